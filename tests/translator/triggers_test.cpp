// Triggers in translated code: PC-trigger guards and exits, the system-call exit, the memory-trigger
// routines (the 16-byte window, real and effective phases, the dense-span rule) and when they are
// made and chosen.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "exec/memory_triggers.h"
#include "exec/pc_triggers.h"
#include "processor/regs/reg_triggers.h"
#include "runtime/alloc.h"
#include "translator/jit_stubs.h"
#include "translator/page_rig.h"
#include "translator/tt_triggers.h"
#include "translator/x86/memory_access.h"

namespace
{

using namespace ppc;

// Runs short PowerPC sequences through the translator with memory, PC, system-call and MSR write
// triggers set, then checks which exit is taken, how much budget is left and where the PC stands.
// Tests place instructions with word, set triggers through watch or directly, and run them through
// enter, or through enter_frame once adding a PC trigger has dropped the rig's own frame.
// range_tests executes nothing and counts the tests in freshly emitted code instead. Triggers live
// in the rig's machine and affect every later entry, so several tests free them between steps.
class TranslatedTriggers : public PageRig
{
  public:
    static constexpr uint64_t DATA_PA = 0x20000;

    // Runs before the base class is destroyed, so the rig's machine and its trigger table still
    // exist while the triggers are released.
    ~TranslatedTriggers() override
    {
        Trigger_Memory__Free_All(r.m.machine->trigger_table);
        Trigger_PC__Clear_All(r.m.machine);
        Trigger_RealPC__Clear_All(r.m.machine);
    }
    // Both ends of the range are inclusive. A failed assertion returns from this helper only, so
    // the calling test carries on.
    void watch(uint64_t start, uint64_t end, int effective, uint32_t kinds)
    {
        ASSERT_NE(Trigger_Memory__Add(r.m.machine, start, end, effective, kinds, 0, nullptr, nullptr),
                  nullptr);
    }
    // enter() on a frame installed after the rig's own was dropped.
    uint32_t enter_frame(frame_s *f, int slot, uint32_t budget)
    {
        // Starts as the full budget, so a missing frame or translation reads as nothing executed.
        // The assertion inside the lambda leaves only the lambda.
        uint32_t left = budget;
        EXPECT_NE(f, nullptr);
        if (!f) return left;
        in_job([&] {
            emat_s *data = GET_CURRENT_EMAT(t, t->MSR.value, 0);
            emat_s *fetch = GET_CURRENT_EMAT(t, t->MSR.value, 1);
            // Selects the access routines for the current triggers, making them first if triggers
            // changed since the last selection. It has to precede the entry, or the code would run
            // with the earlier routines.
            turbo_update_xlate(t);
            xframe *x = frame_xlate(f, 1);
            ASSERT_NE(x, nullptr);
            t->turbo.pc = pc_of(slot);
            jit_before(t, x);
            // The fault handler and turbo_running_thread are set only around the entry, and both
            // are undone before jit_after does its accounting.
            old_sig11_handler = tsim_set_handler(turbo_handler);
            turbo_running_thread = t;
            left = xframe_entry(x, t, pc_of(slot), budget, data, EMAT_GET_BIAS(), fetch);
            tsim_set_handler(old_sig11_handler);
            turbo_running_thread = nullptr;
            left = jit_after(t, left);
        });
        return left;
    }
    // How many range tests gen_memtrigger_tests emits for the phase and reason: each ends in a jump
    // to the trigger stub, whose address appears once per test.
    int range_tests(int phase, int reason)
    {
        EXPECT_EQ(tt_has_memtriggers(t->mcm), 1);
        tt_handle_memtriggers(t->mcm);
        std::vector<uint8_t> code(4096);
        sink s;
        sink_init(&s, code.data(), code.size());
        gen_memtrigger_tests(&s, 0, phase, 1, reason);
        const uint64_t stub = phase ? ea_memtrigger_stub : pa_memtrigger_stub;
        int n = 0;
        // The stub address is an immediate at no particular alignment, so every byte offset of the
        // emitted part is compared. Adding 8 to i, rather than subtracting it from the length,
        // keeps the unsigned bound right when fewer than 8 bytes were emitted.
        for (size_t i = 0; i + 8 <= code.size() - s.remaining; i++)
            if (memcmp(&code[i], &stub, 8) == 0) n++;
        return n;
    }
};

TEST_F(TranslatedTriggers, TheSixteenByteWindowOfAnAccessDecidesTheExit)
{
    // The data pages are installed first so that an access without a matching trigger completes
    // and reaches the zero word, instead of leaving for a missing translation.
    install(DATA_PA, AXD_KIND_LOAD);
    install(DATA_PA + 0x1000, AXD_KIND_LOAD);
    install(DATA_PA, AXD_KIND_STORE);
    word(0, lwz(3, 4, 0)); // each followed by a zero word, which leaves "unknown"
    word(2, ld(3, 4, 0));
    word(4, stw(5, 4, 0));
    struct Case {
        int slot;
        uint64_t start, end, address;
        int effective;
        uint32_t kinds;
        int32_t reason;
    };
    const uint64_t S = DATA_PA + 0x800;
    // The test covers address to address + 15 whatever the access width. With S = 0x20800, a load
    // at S - 15 = 0x207F1 has a window ending at 0x20800 and leaves, although lwz itself reads
    // only up to 0x207F4. At S - 16 the window ends at 0x207FF and misses, and at S + 4 it starts
    // just past the last watched byte.
    const Case cases[] = {
        {0, S, S + 3, S - 15, 1, MEMORY_TRIGGER_READ, EXIT_EA_MEMTRIGGER},
        {0, S, S + 3, S - 16, 1, MEMORY_TRIGGER_READ, EXIT_UNKNOWN},
        {0, S, S + 3, S + 4, 1, MEMORY_TRIGGER_READ, EXIT_UNKNOWN},
        {0, S, S + 3, S - 15, 0, MEMORY_TRIGGER_READ, EXIT_PA_MEMTRIGGER},
        {0, S, S + 3, S - 16, 0, MEMORY_TRIGGER_READ, EXIT_UNKNOWN},
        // [0x1000, 0x1FFF] of the page pair: 8 bytes at 0xFF8 reach it, at 0xFF0 they do not.
        {2, DATA_PA + 0x1000, DATA_PA + 0x1FFF, DATA_PA + 0xFF8, 1, MEMORY_TRIGGER_READ, EXIT_EA_MEMTRIGGER},
        {2, DATA_PA + 0x1000, DATA_PA + 0x1FFF, DATA_PA + 0xFF0, 1, MEMORY_TRIGGER_READ, EXIT_UNKNOWN},
        // Loads do not see write triggers, stores do not see read triggers.
        {0, S, S + 3, S, 1, MEMORY_TRIGGER_WRITE, EXIT_UNKNOWN},
        {4, S, S + 3, S, 1, MEMORY_TRIGGER_WRITE, EXIT_EA_MEMTRIGGER},
        {4, S, S + 3, S, 0, MEMORY_TRIGGER_WRITE, EXIT_PA_MEMTRIGGER},
        {4, S, S + 3, S, 1, MEMORY_TRIGGER_READ, EXIT_UNKNOWN},
    };
    for (const Case &c : cases) {
        watch(c.start, c.end, c.effective, c.kinds);
        t->GPR[4].value = c.address;
        t->GPR[5].value = 0x77;
        const uint32_t left = enter(c.slot, 100);
        EXPECT_EQ(t->turbo.reason, c.reason) << "slot " << c.slot << " at " << std::hex << c.address;
        if (c.reason != EXIT_UNKNOWN) {
            EXPECT_EQ(left, 100u) << "the instruction is undone for the interpreter";
            EXPECT_EQ(t->turbo.pc, pc_of(c.slot));
        }
        // Each case must see its own trigger only.
        Trigger_Memory__Free_All(r.m.machine->trigger_table);
    }
    // The stores that left were not made; the last one, without a write trigger, was.
    EXPECT_EQ(r.read(S, 4), 0x77u);
}

TEST_F(TranslatedTriggers, DenseSpansCollapseIntoOneTest)
{
    // The span 0x1000 to 0x11FF has 0x1100 to 0x117F uncovered, exactly 128 bytes, which still
    // collapses into one test.
    watch(0x1000, 0x10FF, 1, MEMORY_TRIGGER_READ);
    watch(0x1180, 0x11FF, 1, MEMORY_TRIGGER_READ);
    EXPECT_EQ(range_tests(1, EXIT_READ), 1); // a 128-byte gap
    EXPECT_EQ(range_tests(0, EXIT_READ), 0); // no real-address trigger
    EXPECT_EQ(range_tests(1, EXIT_WRITE), 0);
    EXPECT_EQ(range_tests(1, EXIT_FETCH), 0);
    Trigger_Memory__Free_All(r.m.machine->trigger_table);

    watch(0x1000, 0x10FF, 1, MEMORY_TRIGGER_READ);
    // Starting one byte later leaves 129 bytes uncovered, so each trigger keeps its own test.
    watch(0x1181, 0x11FF, 1, MEMORY_TRIGGER_READ);
    EXPECT_EQ(range_tests(1, EXIT_READ), 2); // 129 bytes
    EXPECT_EQ(tt_mtrig_span_is_dense(1, 1, 0x1000, 0x11FF), 0);
    Trigger_Memory__Free_All(r.m.machine->trigger_table);

    // Overlapping ranges count their bytes once; one trigger spanning it all is dense at once.
    watch(0x0, 0x1FF, 1, MEMORY_TRIGGER_WRITE);
    // The first two ranges together cover 0x0 to 0x2FF, which leaves only 0x300 to 0x37F, 128
    // bytes, uncovered up to 0x3FF.
    watch(0x100, 0x2FF, 1, MEMORY_TRIGGER_WRITE);
    watch(0x380, 0x3FF, 1, MEMORY_TRIGGER_WRITE);
    EXPECT_EQ(range_tests(1, EXIT_WRITE), 1);
    // The span now also misses 0x400 to 0x4FF, 384 uncovered bytes in all. The collapse is all or
    // nothing: the first three triggers do not keep their shared test, and four are emitted.
    watch(0x500, 0x5FF, 1, MEMORY_TRIGGER_WRITE);
    EXPECT_EQ(range_tests(1, EXIT_WRITE), 4);
    // With this fifth trigger no byte of the span is uncovered, so one test stands for all five.
    watch(0x0, 0x5FF, 1, MEMORY_TRIGGER_WRITE);
    EXPECT_EQ(range_tests(1, EXIT_WRITE), 1);
    // Disabled triggers take no part.
    EXPECT_EQ(tt_get_num_memtriggers(1, 0), 5);
    // Setting the flag unlinks nothing, so the flag alone accounts for the count going from 5 to
    // 4.
    tt_mtrig_iter(1, 0)->disabled = 1;
    EXPECT_EQ(tt_get_num_memtriggers(1, 0), 4);
}

TEST_F(TranslatedTriggers, AnAccessInTheGapOfADenseSpanLeavesAndOneOutsideItDoesNot)
{
    install(DATA_PA, AXD_KIND_LOAD);
    word(0, lbz(3, 4, 0));
    // The two ranges leave 0x110 to 0x17F uncovered, 112 bytes, so they are tested as the single
    // span 0x100 to 0x18F.
    watch(DATA_PA + 0x100, DATA_PA + 0x10F, 0, MEMORY_TRIGGER_READ);
    watch(DATA_PA + 0x180, DATA_PA + 0x18F, 0, MEMORY_TRIGGER_READ);
    // 0x140 touches neither trigger but lies inside the merged span, so it leaves. The window of
    // 0xF0 ends at 0xFF and misses, that of 0xF1 ends at 0x100 and hits, and 0x190 is the first
    // byte past the span.
    const struct {
        uint64_t offset;
        int32_t reason;
    } cases[] = {
        {0x140, EXIT_PA_MEMTRIGGER}, {0x190, EXIT_UNKNOWN}, {0xF0, EXIT_UNKNOWN}, {0xF1, EXIT_PA_MEMTRIGGER}};
    for (const auto &c : cases) {
        t->GPR[4].value = DATA_PA + c.offset;
        enter(0, 100);
        EXPECT_EQ(t->turbo.reason, c.reason) << std::hex << c.offset;
    }
}

TEST_F(TranslatedTriggers, TheRoutinesAreMadeAtTheNextSelectionAndDroppedWithTheLastTrigger)
{
    turbo_update_xlate(t);
    // Kept to show at the end that removing the last trigger brings back this very routine.
    const void *plain = t->turbo.reader;
    const uint64_t made = tt_memtrigger_generations();

    watch(0x5000, 0x5007, 1, MEMORY_TRIGGER_READ);
    EXPECT_FALSE(tt_memtriggers_current());
    EXPECT_EQ(tt_memtrigger_generations(), made) << "made lazily";
    turbo_update_xlate(t);
    EXPECT_EQ(tt_memtrigger_generations(), made + 1);
    EXPECT_TRUE(tt_memtriggers_current());
    EXPECT_NE(t->turbo.reader, plain);
    bool found = false;
    // Entries 32 to 63 of jit_readers are the routines with trigger tests, so the selected reader
    // has to be one of them.
    for (int i = 32; i < 64; i++)
        found |= reinterpret_cast<void *>(jit_readers[i]) == t->turbo.reader;
    EXPECT_TRUE(found) << "a routine of the set with triggers";
    turbo_update_xlate(t);
    EXPECT_EQ(tt_memtrigger_generations(), made + 1) << "still current";

    // Any added trigger makes the set stale, so a write trigger causes a new generation even
    // though a read trigger is already in place.
    watch(0x6000, 0x6007, 1, MEMORY_TRIGGER_WRITE);
    turbo_update_xlate(t);
    EXPECT_EQ(tt_memtrigger_generations(), made + 2);

    // Removal names the same inclusive range and kind as the watch calls above, hence start + 7.
    for (auto [start, kind] : {std::pair{0x5000ull, MEMORY_TRIGGER_READ}, std::pair{0x6000ull, MEMORY_TRIGGER_WRITE}}) {
        Memory_Trigger *gone = Trigger_Memory__Remove(r.m.machine, start, start + 7, kind);
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->count, 0);
        Trigger_Memory__Delete(gone); // the caller's once its count is 0
    }
    turbo_update_xlate(t);
    EXPECT_EQ(t->turbo.reader, plain);
}

TEST_F(TranslatedTriggers, AnEffectiveAddressPcTriggerGuardsEverySlotAtItsOffset)
{
    // Slot 140. The four instructions at slots 138 to 141 put two before the trigger, one on it
    // and one after.
    const int slot = 0x230 / 4;
    for (int i = 0; i < 4; i++)
        word(slot - 2 + i, ori(3, 3, 1));
    // Adding a PC trigger drops every frame: the page is installed again.
    Trigger_PC__Add(r.m.machine, 0xC000000000000230ull, nullptr, nullptr);
    // An effective address can map to any page, so translation matches only the offset within the
    // page. 0x7000230 therefore matches as well, while 0x234 does not, and comparing the full PC
    // is left to the guard.
    EXPECT_EQ(tt_has_pctriggers(t->mcm, PAGE_PA + 0x230), 1);
    EXPECT_EQ(tt_has_pctriggers(t->mcm, 0x7000230), 1);
    EXPECT_EQ(tt_has_pctriggers(t->mcm, PAGE_PA + 0x234), 0);
    // The guard is there but the PC is not the trigger's: the instructions run.
    t->GPR[3].value = 0;
    // All four instructions run before the exit, 100 - 4 = 96.
    EXPECT_EQ(enter_frame(install(PAGE_PA), slot - 2, 100), 96u);
    EXPECT_EQ(t->GPR[3].value, 1u);

    Trigger_PC__Add(r.m.machine, PAGE_PA + 0x230, nullptr, nullptr);
    // This trigger is at the PC actually running, so the guard fires after the two instructions
    // ahead of it, 100 - 2 = 98.
    EXPECT_EQ(enter_frame(install(PAGE_PA), slot - 2, 100), 98u);
    EXPECT_EQ(t->turbo.reason, EXIT_EA_PCTRIGGER);
    EXPECT_EQ(t->turbo.pc, pc_of(slot));
}

TEST_F(TranslatedTriggers, ARealAddressPcTriggerMakesTheInstructionAnExit)
{
    for (int i = 0; i < 6; i++)
        word(i, ori(3, 3, 1));
    // The whole address is compared here, so slot 4 of the same page does not match. Slots 0 to 2
    // run and slot 3 leaves unexecuted, 100 - 3 = 97.
    Trigger_RealPC__Add(r.m.machine, pc_of(3), nullptr, nullptr);
    EXPECT_EQ(tt_has_pctriggers(t->mcm, pc_of(3)), 1);
    EXPECT_EQ(tt_has_pctriggers(t->mcm, pc_of(4)), 0);
    EXPECT_EQ(enter_frame(install(PAGE_PA), 0, 100), 97u);
    EXPECT_EQ(t->turbo.reason, EXIT_PA_PCTRIGGER);
    EXPECT_EQ(t->turbo.pc, pc_of(3));
}

TEST_F(TranslatedTriggers, ARealAddressPcTriggerOnAZeroWordTakesItsExit)
{
    for (int i = 0; i < 3; i++)
        word(i, ori(3, 3, 1));
    // A zero word would otherwise leave as "unknown", so the trigger has to be considered before
    // the instruction is decoded.
    word(3, 0);
    Trigger_RealPC__Add(r.m.machine, pc_of(3), nullptr, nullptr);
    EXPECT_EQ(enter_frame(install(PAGE_PA), 0, 100), 97u);
    EXPECT_EQ(t->turbo.reason, EXIT_PA_PCTRIGGER);
    EXPECT_EQ(t->turbo.pc, pc_of(3));
}

TEST_F(TranslatedTriggers, SystemCallAndMsrWriteTriggersMakeTheirInstructionsExits)
{
    // mtmsrd is primary opcode 31 with extended opcode 178 and source register 5, and rfid is 19
    // with 18. All three instructions write the MSR, which is why one exit reason serves them.
    const uint32_t sc = 0x44000002, mtmsrd = 31u << 26 | 5u << 21 | 178u << 1, rfid = 19u << 26 | 18u << 1;
    for (uint32_t w : {sc, mtmsrd, rfid}) {
        word(0, w);
        // Dropping the translation makes the next entry translate the word just written.
        frame_drop_xlate(&frame);
        enter(0, 100);
        EXPECT_NE(t->turbo.reason, EXIT_MSR_W_REGTRIGGER) << std::hex << w << " without triggers";
        EXPECT_EQ(frame.regtrigger_flush, 0);
    }

    // The entry stays the test's own: removal by key 20 hands back the same pointer, and only then
    // is it freed.
    auto *entry = QUARN_ZALLOC(1, Syscall_Trigger_Entry);
    entry->hash.key0 = 20;
    EXPECT_EQ(tt_has_sctrigger(t->mcm), 0);
    Trigger_Syscall__Add(r.m.machine, entry);
    // The query takes no call number, so a single entry is enough to turn sc into an exit.
    EXPECT_EQ(tt_has_sctrigger(t->mcm), 1);
    word(0, sc);
    frame_drop_xlate(&frame);
    EXPECT_EQ(enter(0, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_MSR_W_REGTRIGGER);
    EXPECT_EQ(frame.regtrigger_flush, 1) << "dropped with the register-trigger flush";
    EXPECT_EQ(Trigger_Syscall__Remove(r.m.machine, 20), entry);
    QUARN_FREE(entry);

    // A write trigger on the MSR of any thread of the machine.
    Reg_Trigger_Desc desc{};
    // Only supplies an address for the list entry.
    int marker = 0;
    Reg_Trigger_Append(&desc.enabled_write, &marker);
    t->MSR.trigger = &desc;
    EXPECT_EQ(tt_has_msr_w_regtrigger(t->mcm), 1);
    for (uint32_t w : {sc, mtmsrd, rfid}) {
        word(0, w);
        frame_drop_xlate(&frame);
        EXPECT_EQ(enter(0, 100), 100u);
        EXPECT_EQ(t->turbo.reason, EXIT_MSR_W_REGTRIGGER) << std::hex << w;
    }
    // Detached before the list is freed and desc goes out of scope, so the thread is not left
    // pointing at either.
    t->MSR.trigger = nullptr;
    EXPECT_EQ(tt_has_msr_w_regtrigger(t->mcm), 0);
    QUARN_FREE(desc.enabled_write.head);
}

} // namespace
