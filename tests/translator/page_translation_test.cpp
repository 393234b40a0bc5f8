// Page translation end to end: a guest page translated and entered, its slots, budget tests,
// exits, branches, self-modification check and the idle exits through turbo_go.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstring>
#include <string>

#include "processor/records/processor_identity.h"
#include "processor/records/processor_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/msr_rules.h"
#include "runtime/triggers.h"
#include "translator/crack_kind_ids.h"
#include "translator/imix.h"
#include "translator/page_rig.h"
#include "translator/x86/prologues.h"

namespace
{

using namespace ppc;

class PageTranslation : public PageRig
{
  public:
    // Whether the slot's prologue has a budget test of the limit 20 as an entry from elsewhere
    // sees it: cmp edi, imm32 after the self-modification check, where a slot entered with n steps
    // pending goes through a stub (add rsi, -4n; add edi, n; jmp) and its test's limit is 20 + n.
    bool has_budget_test(int slot)
    {
        xframe *x = translation();
        const uint8_t *code = reinterpret_cast<const uint8_t *>(x->entry[slot]);
        uint32_t pending = 0;
        const uint8_t stub[] = {0x48, 0x83, 0xC6};
        if (memcmp(code, stub, sizeof stub) == 0 && code[4] == 0x83 && code[5] == 0xC7 && code[7] == 0xE9) {
            pending = code[6];
            int32_t rel = 0;
            memcpy(&rel, code + 8, 4);
            code += 12 + rel;
        }
        const uint8_t *test = code + 10 + 6;
        uint32_t limit = 0;
        memcpy(&limit, test + 2, 4);
        return test[0] == 0x81 && test[1] == 0xFF && test[6] == 0x0F && test[7] == 0x8C &&
               limit == 20 + pending;
    }
};

TEST_F(PageTranslation, AZeroPageHasOneExitingSlotPerWord)
{
    xframe *x = translation();
    ASSERT_NE(x, nullptr);
    for (int slot = 1; slot <= XFRAME_SLOTS; slot++)
        EXPECT_GT(x->entry[slot], x->entry[slot - 1]) << slot;
    for (int slot : {0, 1, 517, 1023}) {
        t->turbo.unknown_kind = -1;
        EXPECT_EQ(enter(slot, 100), 100u) << slot;
        EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
        EXPECT_EQ(t->turbo.unknown_kind, 0);
        EXPECT_EQ(t->turbo.pc, pc_of(slot));
    }
}

TEST_F(PageTranslation, TheLastSlotFallsThroughToTheFetcher)
{
    word(1023, NOP);
    xframe *x = translation();
    const uint8_t *end = reinterpret_cast<const uint8_t *>(x->entry[1024]);
    EXPECT_EQ(end[0], 0x41);
    EXPECT_EQ(end[1], 0xFF);
    EXPECT_EQ(end[2], 0xE6);
    EXPECT_EQ(enter(1023, 100), 99u);
    EXPECT_EQ(t->turbo.reason, EXIT_FETCH);
    EXPECT_EQ(t->turbo.pc, PAGE_PA + 0x1000);
}

TEST_F(PageTranslation, TheFramePrologueComesFirstAndTheStubsFollowInOrder)
{
    xframe *x = translation();
    const uint8_t *code = reinterpret_cast<const uint8_t *>(xframe_code(x));
    const uint8_t start[] = {0x55, 0x53, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56,
                             0x41, 0x57, 0x48, 0x8B, 0xDF, 0x4C, 0x8B, 0xA3};
    EXPECT_EQ(memcmp(code, start, sizeof start), 0);
    // Each stub's address follows the previous one; the fetch stub is last, before slot 0.
    const uint64_t order[] = {exit_trap,
                              exit_write,
                              exit_read,
                              exit_align,
                              exit_eao_needed,
                              exit_dcbz,
                              exit_bit_accurate,
                              exit_invalid,
                              exit_mode,
                              exit_msr_notdone,
                              exit_delay_1000,
                              exit_priority_low_low,
                              exit_priority_change,
                              exit_msr_done,
                              exit_unknown,
                              exit_htm,
                              exit_synch_time,
                              exit_limit,
                              exit_xflush,
                              exit_fp,
                              exit_vmx,
                              exit_vsx,
                              exit_little_endian,
                              exit_ta,
                              exit_larx,
                              exit_bogus,
                              exit_load_test_loop_lbz,
                              exit_branch_self,
                              exit_interrupt,
                              exit_priv,
                              exit_hyper,
                              exit_fetch,
                              exit_pa_pctrigger,
                              exit_ea_pctrigger,
                              exit_msr_w_regtrigger,
                              fetch};
    EXPECT_GT(order[0], xframe_code(x));
    for (size_t i = 1; i < sizeof order / sizeof order[0]; i++)
        EXPECT_GT(order[i], order[i - 1]) << i;
    EXPECT_EQ(fetch + 3, x->entry[0]);
}

TEST_F(PageTranslation, BudgetTestsComeEveryBlockLengthAndAtBranches)
{
    for (int slot = 0; slot < 45; slot++)
        word(slot, oris(3, 3, 1));
    for (int slot = 0; slot < 45; slot++)
        EXPECT_EQ(has_budget_test(slot), slot == 0 || slot == 20 || slot == 40) << slot;

    frame_drop_xlate(&frame);
    word(25, bc(4, 2, 8)); // a branch carries its own test and restarts the count
    for (int slot = 0; slot < 50; slot++)
        EXPECT_EQ(has_budget_test(slot), slot == 0 || slot == 20 || slot == 25 || slot == 45) << slot;
}

TEST_F(PageTranslation, ABudgetOfTheMinimumRunsOneBlockAndLeavesWithLimit)
{
    for (int slot = 0; slot < 45; slot++)
        word(slot, oris(3, 3, 1));
    t->GPR[3].value = 0;
    EXPECT_EQ(enter(0, 20), 0u);
    EXPECT_EQ(t->turbo.reason, EXIT_LIMIT);
    EXPECT_EQ(t->turbo.pc, pc_of(20));
    EXPECT_EQ(t->GPR[3].value, 0x10000u);
}

TEST_F(PageTranslation, ImmediateFormsComputeTheirResults)
{
    t->GPR[4].value = 0x1234;
    word(0, addis(3, 4, -2));     // r3 = r4 + 0xFFFE0000
    word(1, addis(5, 0, 0x7FFF)); // r5 = 0x7FFF0000
    word(2, ori(6, 4, 0x8001));   // r6 = r4 | 0x8001 (not sign-extended)
    word(3, oris(7, 4, 0x8000));  // r7 = r4 | 0x80000000
    word(4, ori(4, 4, 0));        // the no-op ori
    EXPECT_EQ(enter(0, 100), 95u);
    EXPECT_EQ(t->turbo.pc, pc_of(5));
    EXPECT_EQ(t->GPR[3].value, 0x1234ull - 0x20000ull);
    EXPECT_EQ(t->GPR[5].value, 0x7FFF0000u);
    EXPECT_EQ(t->GPR[6].value, 0x9235u);
    EXPECT_EQ(t->GPR[7].value, 0x80001234u);
    EXPECT_EQ(t->GPR[4].value, 0x1234u);
}

TEST_F(PageTranslation, ABranchToItselfExitsOrIsLeftToTheTriggers)
{
    word(3, b(0));
    EXPECT_EQ(enter(3, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_BRANCH_SELF);
    EXPECT_EQ(t->turbo.pc, pc_of(3));

    frame_drop_xlate(&frame);
    // Activated in place: setting it through Assoc_Trigger_Set would also drop the rig's frame.
    TriggerTable *table = r.m.machine->trigger_table;
    Tcl_HashSearch search;
    Assoc_TriggerEntry *entry = nullptr;
    for (Tcl_HashEntry *e = Assoc_Trigger_First(table, &search); e; e = Assoc_Trigger_Next(table, &search))
        if (strcmp(Assoc_Trigger_Entry(e)->name, "BRANCH_SELF") == 0) entry = Assoc_Trigger_Entry(e);
    ASSERT_NE(entry, nullptr);
    snprintf(entry->command, sizeof entry->command, "noop");
    entry->active = 1;
    table->assoc_count++;
    t->turbo.unknown_kind = -1;
    EXPECT_EQ(enter(3, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
    EXPECT_EQ(t->turbo.unknown_kind, 0);
}

TEST_F(PageTranslation, BranchesInsideThePageJumpAndOthersLeaveThroughTheFetcher)
{
    struct Case {
        const char *what;
        uint32_t branch;
        int slot;
        uint64_t pc; // where execution is left
        int32_t reason;
    };
    t->CR.value = 0x20000000; // CR bit 2 (EQ of field 0) set
    const Case cases[] = {
        {"b forward", b(16), 0, pc_of(4), EXIT_UNKNOWN},
        {"b backward", b(-8), 6, pc_of(4), EXIT_UNKNOWN},
        {"beq taken", bc(12, 2, 40), 0, pc_of(10), EXIT_UNKNOWN},
        {"bne not taken", bc(4, 2, 40), 0, pc_of(1), EXIT_UNKNOWN},
        {"beq to the next page", bc(12, 2, 0x1000 - 8), 2, PAGE_PA + 0x1000, EXIT_FETCH},
        {"beq below the page", bc(12, 2, -16), 2, PAGE_PA - 8, EXIT_FETCH},
        {"b out of the page", b(0x2000), 0, PAGE_PA + 0x2000, EXIT_FETCH},
        {"bc always (BO 0x14) to slot 3", bc(20, 0, 12), 0, pc_of(4), EXIT_UNKNOWN},
        {"ba", b(0x3000, true), 0, 0x3000, EXIT_FETCH},
    };
    for (const Case &c : cases) {
        frame_drop_xlate(&frame);
        memset(page, 0, 4096);
        for (int slot = 0; slot < 20; slot++)
            if (slot != c.slot) word(slot, NOP);
        word(4, 0);
        word(10, 0);
        word(c.slot, c.branch);
        word(1, c.slot == 0 ? 0 : NOP);
        t->CFAR.value = 0x77;
        uint32_t left = enter(c.slot, 100);
        EXPECT_EQ(t->turbo.reason, c.reason) << c.what;
        EXPECT_EQ(t->turbo.pc, c.pc) << c.what;
        EXPECT_LT(left, 100u) << c.what;
        bool taken = c.pc != pc_of(1);
        EXPECT_EQ(t->CFAR.value, taken ? pc_of(c.slot) : 0x77u) << c.what;
    }
}

// A standalone loop's conditional branch back within the page: taken it lands on the target with the
// target's PC, not taken it goes on with the PC after it.
TEST_F(PageTranslation, AStandaloneLoopBranchesBackAndFallsOutWithThePc)
{
    r.m.machine->turbo_standalone = 1;
    r.m.machine->memory_alloc_size = 0;
    frame_drop_xlate(&frame);
    memset(page, 0, 4096);
    word(4, ori(5, 5, 2));
    word(5, addis(3, 3, 1));
    word(6, bc(16, 0, -4)); // bdnz to slot 5
    word(7, ori(4, 4, 1));
    for (uint64_t ctr : {1, 5}) {
        t->GPR[3].value = t->GPR[4].value = t->GPR[5].value = 0;
        t->CTR.value = ctr;
        EXPECT_EQ(enter(4, 100), 100 - 2 * ctr - 2) << ctr;
        EXPECT_EQ(t->turbo.pc, pc_of(8)) << ctr;
        EXPECT_EQ(t->GPR[3].value, ctr << 16);
        EXPECT_EQ(t->GPR[4].value, 1u);
        EXPECT_EQ(t->GPR[5].value, 2u);
        EXPECT_EQ(t->CTR.value, 0u);
    }
    // Out of budget inside the loop: the PC, the count and the registers agree wherever it stops
    // (after k whole turns at the addis, or at the bdnz after one more addis).
    for (uint32_t budget : {30u, 31u, 33u, 36u}) {
        t->GPR[3].value = t->GPR[4].value = t->GPR[5].value = 0;
        t->CTR.value = 100;
        const uint32_t executed = budget - enter(4, budget);
        ASSERT_LT(executed, 150u) << budget;
        const uint64_t turns = (executed - 1) / 2;
        EXPECT_EQ(t->turbo.pc, executed % 2 ? pc_of(5) : pc_of(6)) << budget;
        EXPECT_EQ(t->GPR[3].value, (uint64_t)(executed / 2) << 16) << budget;
        EXPECT_EQ(t->CTR.value, 100 - turns) << budget;
    }
    r.m.machine->turbo_standalone = 0;
}

// A compare or record form followed by a bc on one of its bits hands the bit to the branch in a
// host register; the branch slot entered from elsewhere takes the bit from the CR instead.
TEST_F(PageTranslation, ABranchAfterACompareTestsTheBitTheCompareSet)
{
    struct Case {
        const char *what;
        uint32_t setter, branch;
        uint64_t r3, xer;
        bool taken;
    };
    constexpr uint64_t SO = 0x80000000;
    const Case cases[] = {
        {"cmpwi, beq taken", dform(11, 0, 3, 5), bc(12, 2, 12), 5, 0, true},
        {"cmpwi, beq not taken", dform(11, 0, 3, 5), bc(12, 2, 12), 6, 0, false},
        {"cmpdi cr1, bgt taken", dform(11, 4 | 1, 3, -2), bc(12, 5, 12), 7, 0, true},
        {"cmpldi cr1, bgt not taken", dform(10, 4 | 1, 3, 2), bc(12, 5, 12), 1, 0, false},
        {"cmplwi, bge (LT clear) taken", dform(10, 0, 3, 9), bc(4, 0, 12), 9, 0, true},
        {"cmpwi, bso taken", dform(11, 0, 3, 5), bc(12, 3, 12), 1, SO, true},
        {"cmpwi, bns taken", dform(11, 0, 3, 5), bc(4, 3, 12), 1, 0, true},
        {"or., beq taken", or_(3, 3, 3) | 1, bc(12, 2, 12), 0, 0, true},
        {"or., blt not taken", or_(3, 3, 3) | 1, bc(12, 0, 12), 8, 0, false},
    };
    for (const Case &c : cases) {
        frame_drop_xlate(&frame);
        memset(page, 0, 4096);
        word(0, c.setter);
        word(1, c.branch);
        word(2, ori(4, 4, 1));
        for (int entry : {0, 1}) {
            const uint32_t bit = (c.branch >> 16) & 31;
            for (bool set : {false, true}) {
                // From slot 1 the branch follows the CR as given.
                if (entry == 0 && set) continue;
                t->GPR[3].value = c.r3;
                t->GPR[4].value = 0;
                tCOOKED_SET_XER(t, c.xer, 0);
                tCOOKED_SET_CR(t, set ? 0x80000000u >> bit : ~(0x80000000u >> bit), 0);
                const bool bo_true = (c.branch >> 21) & 8;
                const bool taken = entry == 0 ? c.taken : set == bo_true;
                enter(entry, 100);
                EXPECT_EQ(t->turbo.pc, taken ? pc_of(4) : pc_of(3)) << c.what << " from slot " << entry;
                EXPECT_EQ(t->GPR[4].value, taken ? 0u : 1u) << c.what << " from slot " << entry;
            }
        }
    }
}

// bctr and blr: a target in the branch's own page is entered through the page's slots (the low two
// bits of the address dropped); one in another page, also the page after a branch in the last
// slot, leaves through the fetcher. A conditional one not taken goes on and keeps CFAR.
TEST_F(PageTranslation, IndirectBranchesInsideThePageJumpAndOthersLeaveThroughTheFetcher)
{
    constexpr uint32_t BCTR = 0x4E800420, BLR = 0x4E800020;
    struct Case {
        const char *what;
        uint32_t branch;
        int slot;
        uint64_t target; // CTR or LR
        uint64_t pc;     // where execution is left
        int32_t reason;
        bool taken = true;
    };
    constexpr uint32_t BEQLR = 0x4D820020, BNECTR = 0x4C820420;
    t->CR.value = 0x20000000; // CR bit 2 (EQ of field 0) set
    const Case cases[] = {
        {"bctr forward", BCTR, 0, pc_of(10), pc_of(10), EXIT_UNKNOWN},
        {"beqlr taken", BEQLR, 2, PAGE_PA + 0x1000, PAGE_PA + 0x1000, EXIT_FETCH},
        {"bnectr not taken", BNECTR, 0, PAGE_PA + 0x1000, pc_of(4), EXIT_UNKNOWN, false},
        {"bctr with the low bits set", BCTR, 0, pc_of(10) + 3, pc_of(10), EXIT_UNKNOWN},
        {"blr backward", BLR, 6, pc_of(4), pc_of(4), EXIT_UNKNOWN},
        {"blr to the next page", BLR, 2, PAGE_PA + 0x1000, PAGE_PA + 0x1000, EXIT_FETCH},
        {"bctr below the page", BCTR, 2, PAGE_PA - 8, PAGE_PA - 8, EXIT_FETCH},
        {"bctr from the last slot to the next page", BCTR, 1023, PAGE_PA + 0x1000, PAGE_PA + 0x1000,
         EXIT_FETCH},
        {"blr from the last slot into its page", BLR, 1023, pc_of(10), pc_of(10), EXIT_UNKNOWN},
    };
    for (const Case &c : cases) {
        frame_drop_xlate(&frame);
        memset(page, 0, 4096);
        for (int slot = 0; slot < 20; slot++)
            if (slot != c.slot) word(slot, NOP);
        word(4, 0);
        word(10, 0);
        word(c.slot, c.branch);
        t->CTR.value = c.target;
        t->LR.value = c.target;
        t->CFAR.value = 0x77;
        uint32_t left = enter(c.slot, 100);
        EXPECT_EQ(t->turbo.reason, c.reason) << c.what;
        EXPECT_EQ(t->turbo.pc, c.pc) << c.what;
        EXPECT_LT(left, 100u) << c.what;
        EXPECT_EQ(t->CFAR.value, c.taken ? pc_of(c.slot) : 0x77u) << c.what;
    }
}

TEST_F(PageTranslation, BdnzInThirtyTwoBitModeTestsTheLowWordOfCtr)
{
    t->MSR.value &= ~MSR_SF;
    t->CTR.value = 0x100000001ull;
    word(0, bc(16, 0, 40)); // bdnz
    word(1, 0);
    word(10, 0);
    enter(0, 100);
    EXPECT_EQ(t->CTR.value, 0x100000000ull);
    EXPECT_EQ(t->turbo.pc, PAGE_PA + 4); // not taken

    t->MSR.value |= MSR_SF;
    t->CTR.value = 0x100000001ull;
    enter(0, 100);
    EXPECT_EQ(t->turbo.pc, pc_of(10)); // in 64-bit mode the whole register decides
}

TEST_F(PageTranslation, LinkFormsSetTheLinkRegisterWhetherOrNotTheyBranch)
{
    struct Case {
        const char *what;
        uint32_t branch;
        uint64_t lr_before, ctr;
        uint64_t target; // where execution is left
    };
    // CR bit 2 clear: the "beq" forms do not branch.
    t->CR.value = 0;
    const Case cases[] = {
        {"bcl not taken", bc(12, 2, 40, false, true), 0x500, 0, pc_of(3)},
        {"bcl always", bc(20, 0, 40, false, true), 0x500, 0, pc_of(12)},
        {"bcctrl", bcctr(20, 0, true), 0x500, 0x6000, 0x6000},
        {"bclrl reads the old LR", bclr(20, 0, true), 0x7000, 0, 0x7000},
        {"bclrl not taken", bclr(12, 2, true), 0x7000, 0, pc_of(3)},
    };
    for (const Case &c : cases) {
        frame_drop_xlate(&frame);
        word(2, c.branch);
        t->LR.value = c.lr_before;
        t->CTR.value = c.ctr;
        enter(2, 100);
        EXPECT_EQ(t->LR.value, pc_of(3)) << c.what;
        EXPECT_EQ(t->turbo.pc, c.target) << c.what;
    }
    frame_drop_xlate(&frame);
    word(2, bc(20, 0, 40, true, true)); // bcla
    t->turbo.unknown_kind = -1;
    EXPECT_EQ(enter(2, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
    EXPECT_EQ(t->turbo.unknown_kind, 36);
}

TEST_F(PageTranslation, AChangedWordLeavesWithXflushAndIsRetranslated)
{
    t->GPR[3].value = 0;
    word(0, oris(3, 3, 1));
    word(1, oris(3, 3, 2));
    EXPECT_EQ(enter(0, 100), 98u);
    EXPECT_EQ(t->GPR[3].value, 0x30000u);

    word(1, oris(3, 3, 4));
    t->GPR[3].value = 0;
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(t->turbo.reason, EXIT_XFLUSH);
    EXPECT_EQ(t->turbo.xflush_address, host_of(1));
    EXPECT_EQ(t->turbo.pc, pc_of(1));

    // turbo_go drops the stale translation after the exit; the next entry runs the new word.
    t->GPR[3].value = 0;
    t->PC.value = PAGE_PA;
    EXPECT_EQ(go(100), 1u);
    EXPECT_EQ(t->turbo.reason, EXIT_XFLUSH);
    EXPECT_EQ(t->PC.value, pc_of(1));
    EXPECT_EQ(frame.xframe64, 0u);
    EXPECT_EQ(go(100), 1u);
    EXPECT_EQ(t->GPR[3].value, 0x50000u);
}

// Words of no operation kind (zero words, data) jump to a stub of their own that leaves with
// "unknown" at the word; their slots keep the word check and the budget test, and take the steps
// of a run before them. A kindless word that an emitter takes (a direct move) is translated.
TEST_F(PageTranslation, WordsOfNoKindLeaveAtThemselves)
{
    for (int slot = 0; slot < 19; slot++)
        word(slot, dform(14, 3, 3, 1)); // addi r3, r3, 1: a run that defers its steps
    word(19, 0);
    // Primary opcode 0 but not zero, where a block starts; then mtvsrd vs1, r4 (needs MSR[FP], off).
    word(20, 0x12345678 & 0x03FFFFFF);
    word(21, 31u << 26 | 1u << 21 | 4u << 16 | 179u << 1);
    const struct {
        const char *what;
        int slot;
        uint32_t budget;
        int32_t reason;
        int exit_slot;
        uint32_t left;
    } cases[] = {
        {"after the run", 0, 100, EXIT_UNKNOWN, 19, 81},
        {"entered at the word after the run", 19, 100, EXIT_UNKNOWN, 19, 100},
        {"entered at a word whose block starts there", 20, 100, EXIT_UNKNOWN, 20, 100},
        {"budget below that block", 20, 19, EXIT_LIMIT, 20, 19},
        {"a direct move", 21, 100, EXIT_FP, 21, 100},
    };
    xframe *x = translation();
    ASSERT_NE(x, nullptr);
    {
        // A zero word's slot opens with its word check and ends with a jump to the page's one
        // stub of such words, among the stubs before slot 0: the exit is not emitted in the slot.
        auto jump_target = [&](int slot) {
            const auto *next = reinterpret_cast<const uint8_t *>(x->entry[slot + 1]);
            EXPECT_EQ(next[-5], 0xE9) << "slot " << slot << " ends in a jump";
            int32_t jump;
            memcpy(&jump, next - 4, 4);
            return x->entry[slot + 1] + (int64_t)jump;
        };
        const auto *slot = reinterpret_cast<const uint8_t *>(x->entry[22]);
        EXPECT_EQ(slot[0], 0x81); // cmp dword [rbp + the word's page offset], the word
        EXPECT_EQ(slot[1], 0xBD);
        int32_t offset;
        memcpy(&offset, slot + 2, 4);
        EXPECT_EQ(frame.host + (uint64_t)offset, host_of(22));
        const uint64_t stub = jump_target(22);
        EXPECT_GT(stub, xframe_code(x));
        EXPECT_LT(stub, x->entry[0]);
        EXPECT_EQ(jump_target(19), stub) << "the zero word after the run, its steps taken first";
    }
    for (const auto &c : cases) {
        t->GPR[3].value = 0;
        t->turbo.unknown_kind = -1;
        EXPECT_EQ(enter(c.slot, c.budget), c.left) << c.what;
        EXPECT_EQ(t->turbo.reason, c.reason) << c.what;
        EXPECT_EQ(t->turbo.pc, pc_of(c.exit_slot)) << c.what;
        EXPECT_EQ(t->GPR[3].value, (uint64_t)(c.slot == 0 ? 19 : 0)) << c.what;
        if (c.reason == EXIT_UNKNOWN) {
            EXPECT_EQ(t->turbo.unknown_kind, 0) << c.what;
        }
    }

    // A zero word written over after translation is found by its check.
    word(19, dform(14, 3, 3, 1));
    t->GPR[3].value = 0;
    EXPECT_EQ(enter(0, 100), 81u);
    EXPECT_EQ(t->turbo.reason, EXIT_XFLUSH);
    EXPECT_EQ(t->turbo.xflush_address, host_of(19));
    EXPECT_EQ(t->turbo.pc, pc_of(19));
    EXPECT_EQ(t->GPR[3].value, 19u);
}

TEST_F(PageTranslation, RunsOfFixedPointSlotsStepOnceAndEveryWayOutIsExact)
{
    const uint32_t add1 = dform(14, 3, 3, 1); // addi r3, r3, 1
    for (int slot = 0; slot < 10; slot++)
        word(slot, add1);
    word(10, 0); // leaves with "unknown"
    xframe *x = translation();
    ASSERT_NE(x, nullptr);
    EXPECT_GT(x->entry[5], x->entry[XFRAME_SLOTS]); // entered mid-run through a stub after the code
    for (int start : {0, 1, 7, 9, 10}) {
        t->GPR[3].value = 0;
        EXPECT_EQ(enter(start, 100), 100u - (uint32_t)(10 - start)) << start;
        EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN) << start;
        EXPECT_EQ(t->turbo.pc, pc_of(10)) << start;
        EXPECT_EQ(t->GPR[3].value, (uint64_t)(10 - start)) << start;
    }

    // A word changed in the middle of a run leaves at that word.
    word(4, dform(14, 3, 3, 2));
    t->GPR[3].value = 0;
    EXPECT_EQ(enter(0, 100), 96u);
    EXPECT_EQ(t->turbo.reason, EXIT_XFLUSH);
    EXPECT_EQ(t->turbo.xflush_address, host_of(4));
    EXPECT_EQ(t->turbo.pc, pc_of(4));
    EXPECT_EQ(t->GPR[3].value, 4u);

    // A fixed-point word whose code leaves after all (the delay no-op) steps for the run.
    frame_drop_xlate(&frame);
    word(4, add1);
    word(6, xori(0, 0, 0));
    t->GPR[3].value = 0;
    EXPECT_EQ(enter(0, 100), 93u);
    EXPECT_EQ(t->turbo.reason, EXIT_DELAY_1000);
    EXPECT_EQ(t->turbo.pc, pc_of(7));
    EXPECT_EQ(t->GPR[3].value, 6u);

    // A loop whose head follows a run: five passes over slots 1 to 3, then the exit at slot 4.
    frame_drop_xlate(&frame);
    word(3, bc(16, 0, -8)); // bdnz slot 1
    word(4, 0);
    t->CTR.value = 5;
    t->GPR[3].value = 0;
    EXPECT_EQ(enter(0, 100), 100u - 16u);
    EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
    EXPECT_EQ(t->turbo.pc, pc_of(4));
    EXPECT_EQ(t->GPR[3].value, 11u);
}

TEST_F(PageTranslation, TheInstructionMixSwitchedBetweenTwoTranslationsAppliesFromTheSecond)
{
    const uint32_t add1 = dform(14, 3, 3, 1); // addi r3, r3, 1
    for (int slot = 0; slot < 3; slot++)
        word(slot, add1);
    word(3, 0); // leaves with "unknown"
    auto addi_count = [&] { return SelectImixTable(t, t->MSR.value)[KIND_ADDI]; };
    auto run_from_start = [&] {
        t->GPR[3].value = 0;
        EXPECT_EQ(enter(0, 100), 97u);
        EXPECT_EQ(t->GPR[3].value, 3u);
        EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
    };
    // Without the mix the run steps once, and slot 1 is entered through a stub after the code.
    run_from_start();
    EXPECT_GT(translation()->entry[1], translation()->entry[XFRAME_SLOTS]);

    // With the mix on, the next translation counts every slot and steps each.
    trc_imix_on();
    frame_drop_xlate(&frame);
    run_from_start();
    EXPECT_EQ(addi_count(), 3u);
    EXPECT_LT(translation()->entry[1], translation()->entry[XFRAME_SLOTS]);

    // Switched off again: the translation after that counts nothing.
    trc_imix_off();
    const uint64_t counted = addi_count();
    frame_drop_xlate(&frame);
    run_from_start();
    EXPECT_EQ(addi_count(), counted);
    EXPECT_GT(translation()->entry[1], translation()->entry[XFRAME_SLOTS]);
}

TEST_F(PageTranslation, TheCheckComparesTheWordAsThePageStoresIt)
{
    auto check_word = [&]() {
        xframe *x = translation();
        const uint8_t *code = reinterpret_cast<const uint8_t *>(x->entry[5]);
        EXPECT_EQ(code[0], 0x81); // cmp dword [rbp + the word's page offset], the word
        EXPECT_EQ(code[1], 0xBD);
        int32_t offset;
        memcpy(&offset, code + 2, 4);
        EXPECT_EQ(frame.host + (uint64_t)offset, host_of(5));
        uint32_t compared;
        memcpy(&compared, code + 6, 4);
        return compared;
    };
    word(5, 0x11223344);
    EXPECT_EQ(check_word(), 0x44332211u); // big-endian page: the word byte-reversed

    frame_drop_xlate(&frame);
    frame.little_endian = 1;
    word(5, 0x11223344);
    EXPECT_EQ(check_word(), 0x11223344u); // little-endian page in TURBO: as is
    frame.little_endian = 0;

    // A standalone translation has no check.
    frame_drop_xlate(&frame);
    r.m.machine->turbo_standalone = 1;
    r.m.machine->memory_alloc_size = 0;
    xframe *x = translation();
    const uint8_t *code = reinterpret_cast<const uint8_t *>(x->entry[5]);
    EXPECT_NE(code[1], 0xB8);
    r.m.machine->turbo_standalone = 0;
}

TEST_F(PageTranslation, IdleExitsThroughTurboGo)
{
    // The halt: the support instruction with code 126 is done and the whole budget idles away.
    word(0, NOP);
    word(1, SUPPORT);
    t->GPR[3].value = 126;
    EXPECT_EQ(go(100), 100u);
    EXPECT_EQ(t->PC.value, pc_of(2));
    EXPECT_EQ(t->turbo.support_code, 126u);

    // The branch to itself: the whole budget, the PC on the branch.
    frame_drop_xlate(&frame);
    word(1, b(0));
    t->PC.value = PAGE_PA;
    EXPECT_EQ(go(100), 100u);
    EXPECT_EQ(t->PC.value, pc_of(1));

    // xori 0,0,0 with 5,000 left: 1,000 charged as idle, then a second pass.
    frame_drop_xlate(&frame);
    for (int slot = 0; slot < 1024; slot++)
        word(slot, NOP);
    word(0, xori(0, 0, 0));
    t->PC.value = PAGE_PA;
    uint32_t done = go(5001);
    EXPECT_EQ(t->turbo.reason, EXIT_FETCH); // the second pass ran off the page
    EXPECT_EQ(done, 1u + 1000u + 1023u);    // the no-op, the idle charge, the rest of the page
    EXPECT_EQ(t->PC.value, PAGE_PA + 0x1000);
}

TEST_F(PageTranslation, ParallelModeEmitsNothingForTheDelayNoop)
{
    word(0, xori(0, 0, 0));
    r.m.machine->mode = MODE_PTURBO;
    xframe *x = translation();
    r.m.machine->mode = MODE_TURBO;
    // The slot is its prologue alone, the self-modification check (16 bytes) and the budget test
    // (12), its steps left to the next slot, whose check follows at once.
    const uint8_t *code = reinterpret_cast<const uint8_t *>(x->entry[0]);
    EXPECT_EQ(code[16 + 12], 0x81);
    EXPECT_EQ(code[16 + 12 + 1], 0xBD);
}

TEST_F(PageTranslation, TransactionalKindsAndExternallyDecodedWordsExit)
{
    word(0, 0x7C00051D); // tbegin.
    EXPECT_EQ(enter(0, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_TRANSACTIONAL_MEMORY);

    // A word an external decoder claims is left to the interpreter with "mode".
    frame_drop_xlate(&frame);
    word(0, NOP);
    ThreadState_register_decoder(
        t, [](void *, uint32_t word, uint32_t) -> uint32_t { return word == NOP; }, nullptr);
    EXPECT_EQ(enter(0, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_MODE);
    ThreadState_free_decoders(t);
}

TEST_F(PageTranslation, AnUnusableTranslationIsNotEnteredAndNotRetried)
{
    // A translation whose code overflows its sink is discarded; fetches of the page are left to
    // the interpreter until its translations are dropped.
    xframe *x = xframe_new(t->mcm, &frame, 1, 1, 20);
    ASSERT_NE(x, nullptr);
    xframe_free(x);
    frame.untranslatable = 1;
    EXPECT_EQ(frame_xlate(&frame, 1), nullptr);
    frame_drop_xlate(&frame);
    EXPECT_NE(frame_xlate(&frame, 1), nullptr);
}

} // namespace
