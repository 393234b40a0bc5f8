// Register moves: mfcr/mfocrf with the one-field options, mtcrf/mtocrf, the XER moves, mcrxr and
// mcrxrt, LR/CTR, mfmsr, mftb, the mtspr next-address rule, mfbhrbe's gates, mftgpr, and the
// MSR-commit routines.
#include "exec_word.h"
#include "decode/semantics.h"
#include "interrupts/exception_types.h"
#include "isa/register_moves.h"
#include "processor/spr/spr_table.h"
#include "runtime/plugin_events.h"

namespace
{

// Filled by mode_change_listener, which has no other way to hand results to a test. It outlives
// each test body, so a test that counts entries must clear it first.
std::vector<std::pair<ThreadState *, uint32_t>> mode_changes;
// Registered through a void pointer cast, so the compiler does not check these parameters against
// what the event passes. The signature must be kept in step with the event by hand.
int mode_change_listener(ThreadState *thread, uint32_t mode, uint64_t)
{
    mode_changes.push_back({thread, mode});
    return 0;
}

// The builders here only OR fields together, so an argument wider than its field runs into its
// neighbour; rt must stay below 32.
uint32_t mfcr(uint32_t rt)
{
    return 0x7C000026 | rt << 21;
}
// FXM is a mask with field 0 at 0x80 and field 7 at 0x01, so 0x24 names fields 2 and 5. The extra
// 0x100000 in the base word is what sets the one-field form apart from mfcr.
uint32_t mfocrf(uint32_t rt, uint32_t fxm)
{
    return 0x7C100026 | rt << 21 | fxm << 12;
}
// A mask above 0xFF would set bit 20 of the word, and mtcrf would become mtocrf.
uint32_t mtcrf(uint32_t fxm, uint32_t rs)
{
    return 0x7C000120 | rs << 21 | fxm << 12;
}
uint32_t mtocrf(uint32_t fxm, uint32_t rs)
{
    return 0x7C100120 | rs << 21 | fxm << 12;
}
// The SPR-number field: the two 5-bit halves swapped.
uint32_t spr_field(uint32_t spr)
{
    // Time base number 268 is 8 * 32 + 12, so 12 goes to bit 16 and 8 to bit 11, giving
    // 0x000C4000.
    return (spr & 0x1F) << 16 | (spr >> 5) << 11;
}
uint32_t mfspr_form(uint32_t base, uint32_t rt, uint32_t spr)
{
    return base | rt << 21 | spr_field(spr);
}
// The XER, LR and CTR words already carry their swapped SPR number: MFLR is MFSPR with 8 << 16.
// MFTB, MTSPR and MFSPR leave that field zero and need mfspr_form to fill it. The other operands
// are ORed in by each test.
constexpr uint32_t MFXER = 0x7C0102A6, MTXER = 0x7C0103A6, MFLR = 0x7C0802A6, MTLR = 0x7C0803A6,
                   MFCTR = 0x7C0902A6, MTCTR = 0x7C0903A6, MFMSR = 0x7C0000A6, MFTB = 0x7C0002E6,
                   MTSPR = 0x7C0003A6, MFSPR = 0x7C0002A6, MCRXR = 0x7C000400, MCRXRT = 0x7C000440,
                   MFBHRBE = 0x7C00025C;

// ---- mfcr, mfocrf ----

TEST(MoveFromCr, OneFieldFormUnderTheOptions)
{
    // Nibble n of this value is n + 1, so each digit in an expected result tells which CR field it
    // was read from.
    constexpr uint32_t CR = 0x12345678;
    struct Case {
        const char *what;
        uint32_t word;
        std::vector<std::pair<uint32_t, uint32_t>> options; // beside the Ervik defaults
        uint64_t rt;
        uint32_t read_mask; // CR read-bits mask afterwards (0: not marked)
    } cases[] = {
        {"mfcr", mfcr(3), {}, CR, 0},
        {"ignored one-field form", mfocrf(3, 0x20), {{PO_OMFCR_IGNORE, 1}}, CR, 0},
        {"fields 2 and 5 hashed to 7, replicated",
         mfocrf(3, 0x24),
         {{PO_OMFCR_USES_HASHED_FIELD, 1},
          {PO_OMFCR_ALLOW_MULTIPLE_FIELDS, 1},
          {PO_OMFCR_REPLICATES_VALUE, 1},
          {PO_OMFCR_DEFINES_ALL_FIELDS, 1},
          {PO_OMFCR_DOUBLES_NIBBLE, 0}},
         0x88888888,
         0x00F00F00},
        {"hashed and replicated inside the mask, doubled up",
         mfocrf(3, 0x24),
         {{PO_OMFCR_USES_HASHED_FIELD, 1},
          {PO_OMFCR_ALLOW_MULTIPLE_FIELDS, 1},
          {PO_OMFCR_REPLICATES_VALUE, 1}},
         0x08808800,
         0x00F00F00},
        {"FXM 0 moves field 7", mfocrf(3, 0), {{PO_OMFCR_DOUBLES_NIBBLE, 0}}, 0x8, 0xF},
        {"FXM 0 moves field 7, doubled", mfocrf(3, 0), {}, 0x88, 0xF},
        {"FXM 0 without the option", mfocrf(3, 0), {{PO_OMFCR_CRM_EQ_0_MOVES_CR8, 0}}, 0, 0},
        {"field 2, doubled down", mfocrf(3, 0x20), {}, 0x00330000, 0x00F00000},
        {"field 5, doubled up", mfocrf(3, 0x04), {}, 0x00006600, 0x00000F00},
        {"fields 2 and 5: the first only",
         mfocrf(3, 0x24),
         {{PO_OMFCR_DOUBLES_NIBBLE, 0}},
         0x00300000,
         0x00F00000},
        {"first only, not marked without IGNORE_INVALID",
         mfocrf(3, 0x24),
         {{PO_OMFCR_DOUBLES_NIBBLE, 0}, {PO_OMFCR_IGNORE_INVALID, 0}},
         0x00300000,
         0},
        {"first only, index reused as 0",
         mfocrf(3, 0x24),
         {{PO_OMFCR_DOUBLES_NIBBLE, 0}, {PO_OMFCR_REUSES_CR0, 1}, {PO_OMFCR_REPLICATES_VALUE, 1}},
         0x00100000,
         0x00F00000},
        {"other bits from the old RT",
         mfocrf(3, 0x80),
         {{PO_OMFCR_DOUBLES_NIBBLE, 0}, {PO_OMFCR_BITS_ZERO, 0}},
         0xAAAAAAAA1AAAAAAA,
         0xF0000000},
    };
    // The option names combine three choices: which field is read, where its nibble lands, and
    // what fills the rest of RT. With FXM 0x24 the hash picks field 7, so the nibble 8 is put in
    // the places of fields 2 and 5. Doubling copies a nibble to a neighbour: field 2 also lands in
    // field 3 (0x00330000), field 5 also in field 4 (0x00006600). With index 7 both copies go up,
    // giving 0x08808800.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        for (auto [option, value] : c.options)
            ew.option(option, value);
        ew.cr() = CR;
        // The pattern makes leftover RT bits visible. Only the row that turns PO_OMFCR_BITS_ZERO
        // off may show it, with just the nibble of field 0 replaced; every other row must
        // overwrite the whole register, high word included.
        ew.gpr(3) = 0xAAAAAAAAAAAAAAAA;
        EXPECT_EQ(ew.run(c.word), 1);
        EXPECT_EQ(ew.gpr(3), c.rt);
        EXPECT_EQ(ew.cr(), CR);
        // The mask counts only while its valid flag is set, so an unmarked read is folded to 0 to
        // compare with the table. The mask follows the fields named by FXM, not the one the value
        // came from: the hashed rows read field 7 but mark 0x00F00F00.
        EXPECT_EQ(ew.t->CR.bits_read.valid ? ew.t->CR.bits_read.mask : 0u, c.read_mask);
        EXPECT_EQ(ew.t->PC.value, 0x1004u);
    }
}

TEST(MoveFromCr, OneFieldFormNeedsItsOption)
{
    ExecWord ew;
    ew.option(PO_MFOCRF_SUPPORTED, 0);
    ew.gpr(3) = 0x5A;
    // A refused instruction returns 0, records an exception and leaves both the target and the PC
    // as they were, which the checks below take one by one.
    EXPECT_EQ(ew.run(mfocrf(3, 0x20)), 0);
    ASSERT_NE(ew.raised(), nullptr);
    EXPECT_EQ(ew.raised()->subtype, 221);
    EXPECT_EQ(ew.gpr(3), 0x5Au);
    EXPECT_EQ(ew.t->PC.value, 0x1000u);
}

// ---- mtcrf, mtocrf ----

TEST(MoveToCr, FieldsSelectedByFxm)
{
    struct Case {
        const char *what;
        uint32_t word;
        bool allow_multiple;
        uint32_t cr;
        uint32_t written_mask; // 0: not marked
    } cases[] = {
        {"all fields", mtcrf(0xFF, 4), false, 0x89ABCDEF, 0},
        {"fields 0 and 7", mtcrf(0x81, 4), false, 0x8234567F, 0xF000000F},
        {"no field", mtcrf(0x00, 4), false, 0x12345678, 0},
        {"mtocrf: the first field only", mtocrf(0x24, 4), false, 0x12A45678, 0x00F00000},
        {"mtocrf with several allowed", mtocrf(0x24, 4), true, 0x12A45D78, 0x00F00F00},
    };
    // Each selected field takes the nibble at the same position in the low word of RS. With
    // 0x89ABCDEF, field 2 receives A and field 5 receives D, so mask 0x24 turns 0x12345678 into
    // 0x12A45D78 when several fields are allowed, and into 0x12A45678 when only the first counts.
    // Selecting all fields or none leaves the written mask unmarked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.option(PO_MTCRF_ALLOW_MULTIPLE_FIELDS, c.allow_multiple);
        ew.cr() = 0x12345678;
        // The high word is all ones to show that it has no influence on the CR.
        ew.gpr(4) = 0xFFFFFFFF89ABCDEF;
        EXPECT_EQ(ew.run(c.word), 1);
        EXPECT_EQ(ew.cr(), c.cr);
        EXPECT_EQ(ew.t->CR.bits_written.valid ? ew.t->CR.bits_written.mask : 0u, c.written_mask);
        EXPECT_EQ(ew.t->PC.value, 0x1004u);
    }
}

TEST(MoveToCr, OneFieldFormNeedsItsOption)
{
    ExecWord ew;
    ew.option(PO_MTOCRF_SUPPORTED, 0);
    ew.cr() = 0x12345678;
    ew.gpr(4) = ~0ull;
    // Mask 0x80 with a source of all ones would change field 0 from 1 to F, so an unwanted write
    // could not go unnoticed.
    EXPECT_EQ(ew.run(mtocrf(0x80, 4)), 0);
    ASSERT_NE(ew.raised(), nullptr);
    EXPECT_EQ(ew.raised()->subtype, 221);
    EXPECT_EQ(ew.cr(), 0x12345678u);
    EXPECT_EQ(ew.t->PC.value, 0x1000u);
}

TEST(MoveToCr, InFlightFormDeliversEachField)
{
    ExecWord ew;
    ew.cr() = 0x12345678;
    // Mask 0x41 selects fields 1 and 7. From the slot value 0xABCDEF01 these are B and 1, so the
    // result slot holds 0x0B000001, with the unselected fields zero rather than filled from the
    // old CR.
    IOPDesc *iop = ew.prepare(mtcrf(0x41, 4));
    iop->use_slots = 1;
    iop->defer_side_effects = 1;
    // RS is delivered in slot 4 here, as it is for mtlr below; GPR 4 is left unset because the
    // slot form does not take the value from it.
    iop->operand_slot4[0] = 0xABCDEF01;
    EXPECT_EQ(iop->row->semantic(iop), 1);
    EXPECT_EQ(iop->result_cr.value[0], 0x0B000001u);
    EXPECT_EQ(ew.cr(), 0x12345678u);
}

// ---- XER ----

TEST(MoveXer, MfxerHidesTheTagFieldsOutsideTagsActiveMode)
{
    // All low bits are set, so the hidden ones show up as zeros. The restricted read gives
    // 0xE00FFFFF: it drops the high word and the bits 0x1FF00000. Any one of the three conditions
    // is enough to get the full 64 bits.
    constexpr uint64_t XER = 0x0000ABCDFFFFFFFF;
    struct Case {
        const char *what;
        bool tags_active, sim_ctrl_bit6, even_if_not;
        uint64_t rt;
    } cases[] = {
        {"tags inactive", false, false, false, 0xE00FFFFF},
        {"SIM_CTRL bit 6", false, true, false, XER},
        {"tags active", true, false, false, XER},
        {"TGCC_EVEN_IF_NOT_TAGS_ACTIVE", false, false, true, XER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        if (c.tags_active) ew.t->MSR.value |= MSR_TA;
        if (c.sim_ctrl_bit6) ew.t->SIM_CTRL.value = 0x40;
        ew.option(PO_TGCC_EVEN_IF_NOT_TAGS_ACTIVE, c.even_if_not);
        ew.xer() = XER;
        EXPECT_EQ(ew.run(MFXER | 3 << 21), 1);
        EXPECT_EQ(ew.gpr(3), c.rt);
        // Hiding affects only the copy in RT; the register itself keeps its fields.
        EXPECT_EQ(ew.xer(), XER);
    }
}

TEST(MoveXer, MtxerKeepsFxccUnlessTheRowSetsIt)
{
    for (bool fxcc_in_xer : {true, false}) {
        SCOPED_TRACE(fxcc_in_xer);
        ExecWord ew;
        ew.option(PO_FXCC_FIELD_IN_XER, fxcc_in_xer);
        // Old and new values differ in bits 24 to 27, 5 against 0. When the field is kept, the
        // result has F5 in that byte, otherwise the F0 of the source.
        ew.xer() = 0x05000000;
        ew.gpr(4) = 0xFFFFFFFFF0FFFFFF;
        EXPECT_EQ(ew.run(MTXER | 4 << 21), 1);
        EXPECT_EQ(ew.xer(), fxcc_in_xer ? 0xFFFFFFFFF0FFFFFFu : 0xFFFFFFFFF5FFFFFFu);
        // The whole register is marked as written in both runs, even when the old 5 survives.
        EXPECT_EQ(ew.t->XER.bits_written.mask, ~0ull);
        EXPECT_EQ(ew.t->PC.value, 0x1004u);
    }
}

TEST(MoveXer, McrxrMovesBits28To31IntoTheField)
{
    ExecWord ew;
    ew.option(PO_MCRXR_SUPPORTED);
    ew.xer() = 0xB0001234;
    ew.cr() = 0x12345678;
    // The target field number sits at bit 23, so this selects CR field 1. The top nibble B of XER
    // replaces the 2 there, and the same four bits are then cleared in XER, leaving 0x1234.
    EXPECT_EQ(ew.run(MCRXR | 1 << 23), 1);
    EXPECT_EQ(ew.cr(), 0x1B345678u);
    EXPECT_EQ(ew.xer(), 0x1234u);
    EXPECT_EQ(ew.t->XER.bits_read.mask, 0xF0000000u);
    EXPECT_EQ(ew.t->XER.bits_written.mask, 0xF0000000u);
    EXPECT_EQ(ew.t->CR.bits_written.mask, 0x0F000000u);

    // The Ervik type has no mcrxr.
    ExecWord refused;
    refused.xer() = 0xB0000000;
    EXPECT_EQ(refused.run(MCRXR | 1 << 23), 0);
    ASSERT_NE(refused.raised(), nullptr);
    EXPECT_EQ(refused.xer(), 0xB0000000u);
}

TEST(MoveXer, McrxrtMovesTheTagField)
{
    ExecWord ew;
    // The tag field is only three bits wide, mask 0x700000. The nibble at bit 20 is D, and
    // dropping its top bit must give 5; a four-bit move would put D into the CR.
    ew.xer() = 0x80800000 | 0x00500000; // bit 23 beside TGCC 5
    ew.cr() = 0xFFFFFFFF;
    IOPDesc *iop = ew.prepare(MCRXRT | 3 << 23);
    EXPECT_STREQ(ew.mnemonic(), "mcrxrt");
    // Calling the core routine directly succeeds although MSR_TA was not set here, so the state
    // check is made before it is reached. The runs below go through the full instruction to cover
    // that check.
    EXPECT_EQ(core_mcrxrt(iop), 1);
    EXPECT_EQ(ew.cr(), 0xFFF5FFFFu);
    EXPECT_EQ(ew.t->XER.bits_read.mask, 0x700000u);
    EXPECT_EQ(ew.t->CR.bits_written.mask, 0x000F0000u);

    // The instruction itself runs only in tags-active state.
    ExecWord tagged;
    tagged.t->MSR.value |= MSR_TA;
    tagged.xer() = 0x00500000;
    EXPECT_EQ(tagged.run(MCRXRT | 3 << 23), 1);
    EXPECT_EQ((tagged.cr() >> 16) & 0xF, 5u);
    ExecWord untagged;
    untagged.xer() = 0x00500000;
    EXPECT_EQ(untagged.run(MCRXRT | 3 << 23), 0);
    ASSERT_NE(untagged.raised(), nullptr);
    EXPECT_EQ(untagged.cr(), 0u);
}

// ---- LR, CTR, MSR ----

TEST(MoveSpecial, LinkAndCountRegisters)
{
    ExecWord ew;
    ew.gpr(4) = 0x1234;
    EXPECT_EQ(ew.run(MTLR | 4 << 21), 1);
    EXPECT_EQ(ew.t->LR.value, 0x1234u);
    EXPECT_EQ(ew.run(MFLR | 5 << 21), 1);
    EXPECT_EQ(ew.gpr(5), 0x1234u);
    ew.gpr(4) = 0x5678;
    EXPECT_EQ(ew.run(MTCTR | 4 << 21), 1);
    EXPECT_EQ(ew.t->CTR.value, 0x5678u);
    EXPECT_EQ(ew.run(MFCTR | 6 << 21), 1);
    EXPECT_EQ(ew.gpr(6), 0x5678u);
    // Four moves have run one after another from 0x1000, each advancing by 4.
    EXPECT_EQ(ew.t->PC.value, 0x1010u);

    IOPDesc *iop = ew.prepare(MTLR | 4 << 21);
    iop->use_slots = 1;
    iop->defer_side_effects = 1;
    // Unlike GPR 4, which still holds 0x5678, the slot holds 0x99, so the result shows which of
    // the two was used. LR must keep the 0x1234 of the first move.
    iop->operand_slot4[0] = 0x99;
    EXPECT_EQ(iop->row->semantic(iop), 1);
    EXPECT_EQ(iop->result_gpr2.value[0], 0x99u);
    EXPECT_EQ(ew.t->LR.value, 0x1234u);
}

TEST(MoveSpecial, MfmsrShowsTheSimulatorBitsAndIsPrivileged)
{
    ExecWord ew;
    ew.core.core->sim_msr_bit = 0x30000000;
    EXPECT_EQ(ew.run(MFMSR | 3 << 21), 1);
    // The simulator bits are ORed into the value read and are not part of the MSR itself.
    EXPECT_EQ(ew.gpr(3), MSR_SF | MSR_HV | 0x30000000);

    ew.t->MSR.value |= MSR_PR;
    ew.gpr(3) = 0x5A;
    EXPECT_EQ(ew.run(MFMSR | 3 << 21), 0);
    ASSERT_NE(ew.raised(), nullptr);
    EXPECT_EQ(ew.raised()->type, 2);
    EXPECT_EQ(ew.raised()->subtype, 218);
    EXPECT_EQ(ew.raised()->srr1_set, 0x40000u);
    EXPECT_EQ(ew.gpr(3), 0x5Au);
    // This is the address left by the first, successful read; the refused one did not move it.
    EXPECT_EQ(ew.t->PC.value, 0x1004u);
}

TEST(MoveSpecial, MftbReadsTheTimeBaseOnly)
{
    struct Case {
        uint32_t tbr;
        bool supported;
        int result;
        uint64_t rt;
    } cases[] = {
        {268, true, 1, 0x0000000123456789},
        {269, true, 1, 0x1},
        {284, true, 0, 0x5A},
        {268, false, 0, 0x5A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tbr);
        ExecWord ew;
        ew.option(PO_MFTB_SUPPORTED, c.supported);
        // The value has its ninth hex digit set, so 269 can be told from 268: it returns the part
        // above the low 32 bits, here 1.
        ew.core.core->tb_value = 0x0000000123456789;
        // The read goes through the SPR table, so the table must exist before the run. The option
        // is set earlier, so it is already in place when the table is built.
        INIT_SPR_Table(ew.core.core, ew.core.test_machine.machine.property_list);
        ew.gpr(3) = 0x5A;
        EXPECT_EQ(ew.run(mfspr_form(MFTB, 3, c.tbr)), c.result);
        // Released before the checks, because a failing ASSERT leaves the test function at once
        // and would skip it.
        QUIT_SPR_Table(ew.core.core);
        EXPECT_EQ(ew.gpr(3), c.rt);
        EXPECT_EQ(ew.t->PC.value, c.result ? 0x1004u : 0x1000u);
        if (!c.result) {
            ASSERT_NE(ew.raised(), nullptr);
            EXPECT_EQ(ew.raised()->subtype, 221);
        }
    }
}

TEST(MoveSpecial, MtsprToTheProgramCounterLeavesTheNextAddressToTheWrite)
{
    struct Case {
        bool iar;
        uint32_t spr;
        uint64_t pc;
    } cases[] = {{true, 882, 0x1000}, {true, 9, 0x1004}, {false, 882, 0x1004}};
    // Only the advance step is called, without the register write. The PC stays put just when the
    // option is on and the target is 882; if it advanced there too, it would disturb an address
    // that the write itself sets.
    for (const Case &c : cases) {
        ExecWord ew;
        ew.option(PO_IAR, c.iar);
        IOPDesc *iop = ew.prepare(mfspr_form(MTSPR, 4, c.spr));
        MTSPR_Advance_NIA(iop);
        EXPECT_EQ(ew.t->PC.value, c.pc) << c.iar << " " << c.spr;
    }
}

// The generic mfspr/mtspr rows move the value through the SPR table and advance like every move.
TEST(MoveSpecial, GenericSprMovesAdvance)
{
    ExecWord ew;
    INIT_SPR_Table(ew.core.core, ew.core.test_machine.machine.property_list);
    ew.gpr(4) = 0x1122334455667788;
    ASSERT_EQ(ew.run(mfspr_form(MTSPR, 4, 272)), 1); // SPRG0
    EXPECT_EQ(ew.t->PC.value, 0x1004u);
    // Put back so that the second move starts from the same address and can be held to the same
    // expected value.
    ew.t->PC.value = 0x1000;
    ASSERT_EQ(ew.run(mfspr_form(MFSPR, 3, 272)), 1);
    EXPECT_EQ(ew.gpr(3), 0x1122334455667788u);
    EXPECT_EQ(ew.t->PC.value, 0x1004u);
    QUIT_SPR_Table(ew.core.core);
}

// mfbhrbe: the compatibility gate, the hypervisor facility bit, then in problem state the
// branch-history-available bit of MMCR0.
TEST(MoveSpecial, MfbhrbeGates)
{
    struct Case {
        const char *what;
        uint64_t msr;
        uint64_t pcr, hfscr, mmcr0;
        int type, subtype; // 0: runs
    } cases[] = {
        {"hypervisor", MSR_SF | MSR_HV, 0, 0, 0, 0, 0},
        {"privileged without HFSCR", MSR_SF, 0, 0, 0, 44, 0},
        {"privileged with HFSCR", MSR_SF, 0, 0x10, 0, 0, 0},
        {"problem state, PCR 2.06", MSR_SF | MSR_PR, 0x4, 0x10, 0x200000, 28, 221},
        {"problem state without MMCR0 bit", MSR_SF | MSR_PR, 0, 0x10, 0, 43, 0},
        {"problem state", MSR_SF | MSR_PR, 0, 0x10, 0x200000, 0, 0},
    };
    // Each refused row fails one gate and passes those before it. The PCR row has both the HFSCR
    // and MMCR0 bits set, so only the compatibility gate can stop it. The hypervisor row runs with
    // all of them zero, and the privileged row shows that the MMCR0 bit is not asked for outside
    // problem state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.t->MSR.value = c.msr;
        ew.core.core->PCR.value = c.pcr;
        ew.t->HFSCR.value = c.hfscr;
        ew.t->MMCR0.value = c.mmcr0;
        // Entry 2 matches the 2 << 11 in the word below, which selects the entry to read.
        ew.t->BHRBE[2].value = 0xABC;
        ew.gpr(3) = 0x5A;
        EXPECT_EQ(ew.run(MFBHRBE | 3 << 21 | 2 << 11), c.type ? 0 : 1);
        if (c.type) {
            ASSERT_NE(ew.raised(), nullptr);
            EXPECT_EQ(ew.raised()->type, c.type);
            // A zero subtype in the table means that it is not compared, not that it is expected
            // to be zero.
            if (c.subtype) {
                EXPECT_EQ(ew.raised()->subtype, c.subtype);
            }
            EXPECT_EQ(ew.gpr(3), 0x5Au);
        } else {
            EXPECT_EQ(ew.gpr(3), 0xABCu);
        }
    }
}

TEST(MoveSpecial, MftgprCopiesTheFprImage)
{
    ExecWord ew;
    // Index 1 is doubleword 0, the half that holds the FPR. The pattern is the double nearest to
    // pi; the move must keep its bits, where a conversion to integer would give 3.
    ew.t->VSR[5].value[1] = 0x400921FB54442D18;
    IOPDesc *iop = ew.prepare(0x7C600000 | 5 << 11); // RT 3, FRB 5
    EXPECT_EQ(semantic_mftgpr(iop), 1);
    EXPECT_EQ(ew.gpr(3), 0x400921FB54442D18u);
    EXPECT_EQ(ew.t->PC.value, 0x1004u);

    ew.option(PO_POWERPC_V202, 0);
    iop = ew.prepare(0x7C600000 | 5 << 11);
    // GPR 3 still holds the image from the first run, so without clearing it a wrongly repeated
    // copy would look the same as none.
    ew.gpr(3) = 0;
    EXPECT_EQ(semantic_mftgpr(iop), 0);
    EXPECT_EQ(ew.gpr(3), 0u);
}

TEST(MoveSpecial, MffgprCopiesAGprIntoTheFpr)
{
    ExecWord ew;
    ew.gpr(4) = 0x400921FB54442D18;
    ew.t->VSR[6].value[0] = 0x77; // doubleword 1
    ew.t->MSR.value &= ~MSR_FP;   // no availability check
    IOPDesc *iop = ew.prepare(0x7CC00000 | 4 << 11); // FRT 6, RB 4
    EXPECT_EQ(semantic_mffgpr(iop), 1);
    EXPECT_EQ(ew.t->VSR[6].value[1], 0x400921FB54442D18u);
    // Writing the FPR also clears the other half of the VSR, so the old 0x77 must be gone.
    EXPECT_EQ(ew.t->VSR[6].value[0], 0u);
    EXPECT_EQ(ew.t->PC.value, 0x1004u);

    // In flight: the value goes to the result slot's high doubleword, not the register.
    iop = ew.prepare(0x7CC00000 | 4 << 11);
    iop->use_slots = 1;
    // The source is RB here, which arrives in slot 2, while moves from RS take slot 4. The result
    // slot is indexed the other way round from the VSR: its index 0 is doubleword 0, which the
    // register keeps at index 1.
    iop->operand_slot2[0] = 0x1234;
    EXPECT_EQ(core_mffgpr(iop), 1);
    EXPECT_EQ(iop->result_gpr2.value[0], 0x1234u);
    EXPECT_EQ(ew.t->VSR[6].value[1], 0x400921FB54442D18u);

    ew.option(PO_POWERPC_V202, 0);
    iop = ew.prepare(0x7CC00000 | 4 << 11);
    EXPECT_EQ(semantic_mffgpr(iop), 0);
    ASSERT_NE(ew.raised(), nullptr);
    EXPECT_EQ(ew.raised()->subtype, EST_ILLEGAL_INSTRUCTION);
}

// ---- MSR commit ----

TEST(MsrCommit, WriteMsrAndNiaByRowAndMode)
{
    struct Case {
        const char *what;
        uint32_t word;
        bool tags_option;
        uint64_t msr;
        uint64_t nia_in, nia, cfar;
    } cases[] = {
        {"rfid to 64-bit", 0x4C000024, true, MSR_SF, 0x123456789ABC, 0x123456789ABC, 0x1000},
        {"rfid to 32-bit", 0x4C000024, true, 0, 0x123456789ABC, 0x56789ABC, 0x1000},
        {"tags active, big-endian", 0x4C000024, true, MSR_TA, 0x123456789ABC, 0x123456789ABC, 0x1000},
        {"tags active without the option", 0x4C000024, false, MSR_TA, 0x123456789ABC, 0x56789ABC, 0x1000},
        {"tags active, little-endian", 0x4C000024, true, MSR_TA | MSR_LE, 0x123456789ABC, 0x56789ABC, 0x1000},
        {"mtmsrd keeps CFAR", 0x7C000164, true, MSR_SF, 0x2000, 0x2000, 0x77},
    };
    // The next address is cut to its low 32 bits, 0x123456789ABC to 0x56789ABC, unless the new MSR
    // has SF, or has TA in big-endian mode with the option on. The MSR is stored as given in every
    // row, even where TA has no effect on the address. The decoded instruction decides about CFAR:
    // rfid records 0x1000, mtmsrd leaves the 0x77 set beforehand.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.option(PO_TAGS_ACTIVE, c.tags_option);
        ew.t->CFAR.value = 0x77;
        IOPDesc *iop = ew.prepare(c.word);
        Write_MSR_And_NIA(iop, c.msr, 0x1000, c.nia_in);
        EXPECT_EQ(ew.t->PC.value, c.nia);
        EXPECT_EQ(ew.t->MSR.value, c.msr);
        EXPECT_EQ(ew.t->CFAR.value, c.cfar);
    }
}

TEST(MsrCommit, PriorityModeEventAndGprWrite)
{
    ExecWord ew;
    IOPDesc *iop = ew.prepare(0x4C000024);
    ew.t->x_smt_enable = 1;
    ew.t->x_smt_priority = ew.t->x_smt_internal_priority = 5; // TSRL reads priority 5
    // The priority is held from bit 50 up: 5 << 50 is 0x0014000000000000, and medium, 4 << 50, is
    // 0x0010000000000000. The drop returns the new image and also stores it in both TSRL and the
    // thread's priority, so this read has to come first.
    EXPECT_EQ(Read_TSRL_For_Instruction(iop), 0x0014000000000000u);
    EXPECT_EQ(Drop_Thread_Priority_To_Medium(iop), 0x0010000000000000u);
    EXPECT_EQ(ew.t->TSRL.value, 0x0010000000000000u);
    EXPECT_EQ(ew.t->x_smt_priority, 4);

    Signal_Core_Mode_Change(ew.t, MSR_HV, MSR_PR); // nobody listens: nothing to do
    ASSERT_TRUE(RegisterListener("Event_Core_Mode_Change", (void *)mode_change_listener, nullptr));
    mode_changes.clear();
    // The second argument is the MSR before the change and the third the one after. Entering
    // problem state reports mode 0, even with HV still set; going from hypervisor to plain
    // privileged state reports 1.
    Signal_Core_Mode_Change(ew.t, MSR_HV, MSR_HV | MSR_PR);
    ASSERT_EQ(mode_changes.size(), 1u);
    EXPECT_EQ(mode_changes[0].first, ew.t);
    EXPECT_EQ(mode_changes[0].second, 0u);
    Signal_Core_Mode_Change(ew.t, MSR_HV, 0);
    ASSERT_EQ(mode_changes.size(), 2u);
    EXPECT_EQ(mode_changes[1].second, 1u);
    Signal_Core_Mode_Change(ew.t, MSR_SF, MSR_EE); // privileged to privileged: no event
    EXPECT_EQ(mode_changes.size(), 2u);
    // The registration is not tied to this test's objects, so leaving it in place would let later
    // mode changes keep adding to the list.
    EXPECT_EQ(UnRegisterListener("Event_Core_Mode_Change", (void *)mode_change_listener), 1);

    Write_GPR_For_Instruction(iop, 7, 0x77);
    EXPECT_EQ(ew.gpr(7), 0x77u);
    // The same descriptor is switched to slots, so the second write must end up in the result slot
    // while GPR 7 keeps the 0x77 of the direct one.
    iop->use_slots = 1;
    Write_GPR_For_Instruction(iop, 7, 0x88);
    EXPECT_EQ(iop->result_gpr2.value[0], 0x88u);
    EXPECT_EQ(ew.gpr(7), 0x77u);
}

} // namespace
