// The cycle-level core's internal operations run by hand: ucode_id, iid, the operand slots and the
// cycle-model flag set on a decoded IOPDesc, on the thread's registers or through the slots.
#include "exec_word.h"
#include "decode/semantics.h"
#include "isa/internal_operations.h"
#include "support/sink_capture.h"

namespace
{

// Calls the routines behind single steps of cracked and microcoded instructions and checks the
// registers, flags and slots they leave. A test seeds an ExecWord, has step() stamp a decoded word
// with its ucode_id and iid, and passes the descriptor straight to a routine, so the test itself
// plays the sequencer. Steps of one sequence must run on the same ExecWord and in order, because
// they hand values on through its registers. Many tests also run the whole instruction and demand
// the same outcome from both.
constexpr uint32_t OE = 512;
// The register fields are zero in these words, so a test ORs its register in at bit 21: MTXER | 4
// << 21 is mtxer r4. The shift binds tighter than the OR.
constexpr uint32_t MFCR = 0x7C000026, MFXER = 0x7C0102A6, MTXER = 0x7C0103A6;

// FXM is a bit map whose leftmost bit stands for CR field 0, so 0x42 names fields 1 and 6.
uint32_t mtcrf(uint32_t fxm, uint32_t rs)
{
    // Nothing is masked, so fxm must stay below 0x100: 0x100 << 12 would set bit 20 and turn the
    // word into the one-field form.
    return (31u << 26) | (rs << 21) | (fxm << 12) | (144u << 1);
}
// The set bit 20 is what tells this form from plain mfcr, which shares the extended opcode 19 and
// has that bit clear.
uint32_t mfocrf(uint32_t rt, uint32_t fxm)
{
    return (31u << 26) | (rt << 21) | (1u << 20) | (fxm << 12) | (19u << 1);
}
// bc is the number of a CR bit, not of a field, so 2 names the EQ bit of CR field 0.
uint32_t isel(uint32_t rt, uint32_t ra, uint32_t rb, uint32_t bc)
{
    return (31u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (bc << 6) | (15u << 1);
}
// The lowest bit, Rc, stays 0. Each register argument must be below 32, or it spills into the
// neighbouring field.
uint32_t x_form(uint32_t xo, uint32_t rt, uint32_t ra, uint32_t rb)
{
    return (31u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (xo << 1);
}

// A step of the word with its place in the sequence.
IOPDesc *step(ExecWord &ew, uint32_t word, uint8_t ucode_id, int16_t iid = 0)
{
    // The two step fields are written after prepare has built the descriptor, so the routine sees
    // the values given here whatever prepare leaves in them.
    IOPDesc *iop = ew.prepare(word);
    iop->ucode_id = ucode_id;
    iop->iid = iid;
    return iop;
}

// The width decides where overflow and carry come out, so it must be set before the instruction
// runs: 0x7FFFFFFF + 1 overflows in 32-bit mode but not in 64-bit mode.
void width(ExecWord &ew, bool mode64)
{
    if (mode64)
        ew.mode64();
    else
        ew.mode32();
    // address_width is a field of its own on the thread and has to agree with the mode just
    // chosen.
    ew.t->address_width = mode64 ? 64 : 32;
}

// An OV of 1 sets SO in the thread's XER, or, for an instruction in flight in the core model, in
// the operation's SO (the core sets the thread's SO when the instruction commits).
TEST(Mtxer, OvStepSetsSo)
{
    // Take the in-flight row: RS holds OV, yet the thread's XER stays 0. The OV bit lands in the
    // result slot, and so_value becomes 1 | SO_PRODUCED instead of the plain 1 of the first row.
    struct Case {
        const char *what;
        uint64_t rs, xer_in;
        // cycle switches the operation to its operand slots. reports_so sets an option that
        // changes just the marked bits: with OV 0, SO joins the written mask although its value is
        // kept.
        bool reports_so, cycle;
        // xer is the thread's register afterwards, result_slot what the operation holds for
        // commit, and marked the mask of XER bits reported as written.
        uint64_t xer, result_slot, marked;
        uint8_t so_value;
    } cases[] = {
        {"OV 1", XER_OV, 0, false, false, XER_SO | XER_OV, 0, XER_SO | XER_OV, 1},
        {"OV 1 in flight", XER_OV, 0, false, true, 0, XER_OV, XER_SO | XER_OV, 1 | SO_PRODUCED},
        {"OV 0 keeps SO", 0, XER_SO | XER_OV, false, false, XER_SO, 0, XER_OV, 0},
        {"OV 0 reports SO", 0, XER_SO | XER_OV, true, false, XER_SO, 0, XER_SO | XER_OV, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.option(PO_XER_SET_OV_REPORTS_SO, c.reports_so);
        ew.xer() = c.xer_in;
        ew.gpr(4) = c.rs;
        IOPDesc *iop = step(ew, MTXER | 4 << 21, 0);
        // In flight the source arrives in operand slot 4, so it has to be filled along with the
        // flag that makes the routine use slots.
        if (c.cycle) {
            iop->use_slots = 1;
            iop->operand_slot4[0] = c.rs;
        }
        EXPECT_EQ(semantic_mtxer0(iop), 1);
        EXPECT_EQ(ew.xer(), c.xer);
        EXPECT_EQ(iop->result_xer.value[0], c.result_slot);
        EXPECT_EQ(ew.t->XER.bits_written.mask, c.marked);
        EXPECT_EQ(iop->so_value, c.so_value);
        // A step leaves the PC where it was; advancing it is not part of the step's work.
        EXPECT_EQ(ew.t->PC.value, 0x1000u);
    }
}

// The mtxer row carries the FXCC class bit, so the gate is open whenever the option is on.
TEST(Mtxer, FourStepsWriteTheGroupsUnderTheFxccGate)
{
    // All ones in the source make each written bit of the low word show up as 1, except where a
    // step forces a 0.
    constexpr uint64_t RS = 0xFFFFFFFF;
    struct Case {
        const char *what;
        bool fxcc_in_xer, tags;
        uint64_t xer;
    } cases[] = {
        {"FXCC option off", false, true, 0xF5FFFFFF},
        {"gate open: lowest FXCC bit 0", true, true, 0xFEFFFFFF},
        {"gate open by the row", true, false, 0xFEFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.option(PO_FXCC_FIELD_IN_XER, c.fxcc_in_xer);
        if (c.tags) ew.t->MSR.value |= MSR_TA;
        // The seed puts 5 in the FXCC nibble. With the option off that 5 survives, giving
        // 0xF5FFFFFF; with the gate open the nibble becomes 0xE, its lowest bit cleared although
        // RS has a 1 there.
        ew.xer() = 0x05000000;
        ew.gpr(4) = RS;
        // All four steps have to run before XER is compared, since each one writes its own part of
        // the register.
        for (uint8_t k = 0; k < 4; k++)
            EXPECT_EQ(semantic_mtxer_ucode(step(ew, MTXER | 4 << 21, k)), 1);
        EXPECT_EQ(ew.xer(), c.xer);
    }
}

TEST(MicroCode, MfcrAndMfxerSequencesEqualThePlainInstructions)
{
    ExecWord ew;
    ew.t->MSR.value |= MSR_TA;
    ew.cr() = 0x9ABCDEF1;
    ew.xer() = 0xF5A5A5A5;
    const uint32_t word = MFCR | 3 << 21;
    for (uint8_t k = 0; k < 7; k++) {
        // The sequence mixes two routines: steps 2, 5 and 6 combine partial results, while 0, 1, 3
        // and 4 go to the other routine. Handing a step to the wrong one is fatal for mfcr.
        IOPDesc *iop = step(ew, word, k);
        // The mfcr steps get the CR through operand slots 1 and 2; the mfxer loop further down
        // fills no slots.
        iop->operand_slot1[0] = ew.cr();
        iop->operand_slot2[0] = ew.cr();
        EXPECT_EQ(k == 2 || k >= 5 ? semantic_mfcr_add(iop) : semantic_mfcr_ucode(iop), 1);
    }
    // The result is saved first because the whole instruction below has the same target, r3, and
    // would overwrite it.
    const uint64_t cracked_cr = ew.gpr(3);
    EXPECT_EQ(ew.run(word), 1);
    EXPECT_EQ(cracked_cr, ew.gpr(3));
    EXPECT_EQ(cracked_cr, 0x9ABCDEF1u);

    // Here the combining steps are 2, 4 and 6. The steps build r5 and the whole instruction writes
    // r6, so both results stay available for comparison.
    for (uint8_t k = 0; k < 7; k++) {
        IOPDesc *iop = step(ew, MFXER | 5 << 21, k);
        EXPECT_EQ(k == 2 || k == 4 || k == 6 ? semantic_mfxer_add(iop) : semantic_mfxer_ucode(iop), 1);
    }
    EXPECT_EQ(ew.run(MFXER | 6 << 21), 1);
    EXPECT_EQ(ew.gpr(5), ew.gpr(6));
    EXPECT_EQ(ew.gpr(5), 0xF5A5A5A5u);

    // A step outside its sequence is only a warning.
    ew.gpr(5) = 7;
    // Step 3 belongs to the other mfxer routine, as step 2 does in the next call. Both calls still
    // report success and leave r5 at 7.
    EXPECT_EQ(semantic_mfxer_add(step(ew, MFXER | 5 << 21, 3)), 1);
    EXPECT_EQ(semantic_mfxer_ucode(step(ew, MFXER | 5 << 21, 2)), 1);
    EXPECT_EQ(ew.gpr(5), 7u);
}

TEST(MicroCode, MtcrfStepsWriteTheirFieldsOnly)
{
    // The three maps cover no field, all eight fields, and two separate ones.
    for (uint32_t fxm : {0x00u, 0xFFu, 0x42u}) {
        SCOPED_TRACE(fxm);
        ExecWord ew;
        ew.cr() = 0x12345678;
        // The high word is all ones so that a step taking its bits from the wrong half of RS would
        // show.
        ew.gpr(4) = 0xFFFFFFFF9ABCDEF0;
        // iid runs up to 0 at the last step while ucode_id counts 0 to 7, one step for each CR
        // field, whether FXM selects that field or not.
        for (int16_t iid = -7; iid <= 0; iid++)
            EXPECT_EQ(semantic_mtcrf_ucode(step(ew, mtcrf(fxm, 4), (uint8_t)(iid + 7), iid)), 1);
        uint32_t mask = 0;
        // For fxm 0x42 the hits are k = 1 and k = 6, which give the mask 0x0F0000F0. CR then goes
        // from 0x12345678 to 0x1A3456F8.
        for (int k = 0; k < 8; k++)
            if (fxm & (0x80u >> k)) mask |= 0xF0000000u >> (4 * k);
        EXPECT_EQ(ew.cr(), (0x12345678u & ~mask) | (0x9ABCDEF0u & mask));
        // With no field selected, CR must not even be flagged as written, so both the valid flag
        // and the mask stay 0.
        EXPECT_EQ(ew.t->CR.bits_written.valid, mask ? 1 : 0);
        EXPECT_EQ(ew.t->CR.bits_written.mask, mask);
    }
}

TEST(MicroCode, CrackedMfcrfGivesTheResultOfTheUncrackedInstruction)
{
    // The processor's rules for the bits outside the field (kept from RT, a doubled nibble) hold
    // for the cracked form too: CYCLE mode must end with the registers the functional run gives.
    for (uint32_t fxm : {0x80u, 0x24u, 0x04u, 0x01u}) {
        SCOPED_TRACE(fxm);
        ExecWord functional;
        // Both machines start with the same non-zero RT, because bits outside the field may be
        // kept from it and would otherwise differ for no good reason.
        functional.gpr(3) = 0xBAD0000;
        functional.t->CR.value = 0x9ABCDEF1;
        IOPDesc *whole = functional.prepare(mfocrf(3, fxm));
        ASSERT_EQ(semantic_mfcr(whole), 1);
        ExecWord ew;
        ew.gpr(3) = 0xBAD0000;
        ew.t->CR.value = 0x9ABCDEF1;
        IOPDesc *iop = step(ew, mfocrf(3, fxm), 0);
        // The step takes the CR image from cr_operand, so it is filled with the value the thread's
        // CR holds.
        iop->cr_operand = 0x9ABCDEF1;
        EXPECT_EQ(semantic_mfcrf_ucode(iop), 1);
        EXPECT_EQ(ew.gpr(3), functional.gpr(3));
        // Equality alone would also hold if neither run wrote RT; this check proves that a result
        // was delivered.
        EXPECT_NE(ew.gpr(3), 0xBAD0000u);
    }
}

TEST(Cracked, IselMoveByTheResolvedCondition)
{
    struct Case {
        const char *what;
        uint32_t ra_field, condition;
        uint64_t rt;
    } cases[] = {
        {"condition 1, RA field 0", 0, 1, 0},
        {"condition 1, RA", 4, 1, 0x4444},
        {"condition 0", 4, 0, 0x5555},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        // GPR 0 is non-zero so that an RA field of 0, which means the value zero, can be told from
        // a read of GPR 0.
        ew.gpr(0) = 0x1111;
        ew.gpr(4) = 0x4444;
        ew.gpr(5) = 0x5555;
        IOPDesc *iop = step(ew, isel(3, c.ra_field, 5, 2), 1);
        // The move gets its condition ready made as 0 or 1; the bit number in the word is not
        // evaluated again here.
        iop->cr_operand = c.condition;
        EXPECT_EQ(semantic_isel_cmov(iop), 1);
        EXPECT_EQ(ew.gpr(3), c.rt);
    }
}

TEST(Cracked, RlwimiPiecesKeepTheBitsOutsideTheMask)
{
    // In the first case the low word 0xAABBCCDD rotated by 8 is 0xBBCCDDAA. The mask of bits 8 to
    // 23 puts its middle into 0x12345678, giving 0x12CCDD78. The case 28 to 3 wraps round the end
    // of the word.
    struct Case {
        uint32_t sh, mb, me;
    } cases[] = {{8, 8, 23}, {0, 0, 31}, {31, 28, 3}, {4, 16, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sh << " " << c.mb << " " << c.me);
        const uint32_t word = M_FORM(20, 4, 3, c.sh, c.mb, c.me);
        ExecWord whole, cracked;
        for (ExecWord *ew : {&whole, &cracked}) {
            ew->gpr(3) = 0xDEADBEEF12345678;
            ew->gpr(4) = 0x01020304AABBCCDD;
        }
        EXPECT_EQ(whole.run(word), 1);
        // Step 0 rotates and masks, step 1 inserts, so the order matters and both need the same
        // machine.
        EXPECT_EQ(semantic_rlwinm_i(step(cracked, word, 0)), 1);
        EXPECT_EQ(semantic_wi(step(cracked, word, 1)), 1);
        EXPECT_EQ(cracked.gpr(3), whole.gpr(3));
        if (c.mb <= c.me) { // a wrapping mask covers the high word
            EXPECT_EQ(cracked.gpr(3) >> 32, 0xDEADBEEFu);
        }
    }
}

TEST(Cracked, OverflowPiecesAgreeWithTheWholeInstructions)
{
    struct Form {
        // Pairs the base opcode of an instruction with the routine that produces just its overflow
        // flags.
        const char *name;
        uint32_t xo;
        int (*piece)(IOPDesc *);
    } forms[] = {
        {"addeo", 138, semantic_adde_ov},  {"subfeo", 136, semantic_subfe_ov},
        {"addmeo", 234, semantic_addm_ov}, {"subfmeo", 232, semantic_subfm_ov},
        {"addzeo", 202, semantic_addz_ov}, {"subfzeo", 200, semantic_subfz_ov},
        {"addco", 10, semantic_addc_ov},   {"subfco", 8, semantic_subfc_ov},
    };
    // The values sit on the signed and unsigned limits of both widths, where overflow changes;
    // every pair is tried with CA clear and set.
    const uint64_t values[] = {
        0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, ~0ull, 0x123456789};
    for (const Form &f : forms) {
        for (bool mode64 : {false, true}) {
            for (uint64_t ca : {(uint64_t)0, XER_CA}) {
                for (uint64_t a : values) {
                    for (uint64_t b : values) {
                        SCOPED_TRACE(testing::Message() << f.name << " mode64 " << mode64 << " CA " << ca
                                                        << " a " << a << " b " << b);
                        ExecWord whole, cracked;
                        for (ExecWord *ew : {&whole, &cracked}) {
                            width(*ew, mode64);
                            ew->gpr(4) = a;
                            ew->gpr(5) = b;
                            ew->xer() = ca;
                        }
                        // Adding OE sets the overflow-enable bit above the nine-bit opcode: addco
                        // is 10 + 512 = 522.
                        const uint32_t word = XO_FORM(f.xo + OE, 3, 4, 5);
                        EXPECT_EQ(whole.run(word), 1);
                        EXPECT_EQ(f.piece(step(cracked, word, 0)), 1);
                        // CA is masked out, because this piece answers for OV and SO alone.
                        EXPECT_EQ(cracked.xer() & (XER_OV | XER_SO), whole.xer() & (XER_OV | XER_SO));
                        EXPECT_EQ(cracked.gpr(3), 0u); // the piece writes no GPR
                    }
                }
            }
        }
    }
}

TEST(Cracked, CarryPiecesAgreeWithAddcAndSubfc)
{
    struct Case {
        uint64_t ra, rb;
    } cases[] = {
        {0x10000000FFFFFF, 1}, // RA >= 2^48: OC from the low 24 bits
        {0xFFFFFF, 1},         // below 2^48: no carry out of 48 bits
        {0xFFFFFFFFFFFF, 1},   // carry out of 48 bits
        {~0ull, 1},            // CA
        {0xFFFFFFFF, 1},       // CA in 32-bit width only
        {5, 5},
        {0x1000000000000, 0x2000000},
    };
    for (bool mode64 : {false, true}) {
        for (const Case &c : cases) {
            for (bool subtract : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "mode64 " << mode64 << " sub " << subtract << " ra " << c.ra);
                const uint32_t word = XO_FORM(subtract ? 8 : 10, 3, 4, 5);
                // Three machines start equal: one runs the whole instruction, one the piece that
                // sets flags only, one the piece that also writes RT.
                ExecWord whole, cracked, with_rt;
                for (ExecWord *ew : {&whole, &cracked, &with_rt}) {
                    width(*ew, mode64);
                    ew->gpr(4) = c.ra;
                    ew->gpr(5) = c.rb;
                }
                EXPECT_EQ(whole.run(word), 1);
                EXPECT_EQ((subtract ? semantic_subfc_caoc : semantic_addc_caoc)(step(cracked, word, 0)), 1);
                EXPECT_EQ((subtract ? semantic_subf_caoc : semantic_add_caoc)(step(with_rt, word, 0)), 1);
                // The complete XER is compared, so a carry flag the piece sets or drops wrongly is
                // caught, whichever flag it is.
                EXPECT_EQ(cracked.xer(), whole.xer());
                EXPECT_EQ(with_rt.xer(), whole.xer());
                EXPECT_EQ(cracked.gpr(3), 0u);
                EXPECT_EQ(with_rt.gpr(3), whole.gpr(3));
            }
        }
    }
    ExecWord ew;
    ew.gpr(4) = 0x10000000FFFFFF;
    ew.gpr(5) = 1;
    EXPECT_EQ(semantic_addc_caoc(step(ew, XO_FORM(10, 3, 4, 5), 0)), 1);
    // An absolute result besides the comparisons: the low 24 bits 0xFFFFFF + 1 carry out, so OC is
    // set, while nothing carries out of bit 31 or 63 and CA stays clear.
    EXPECT_EQ(ew.xer(), XER_OC);
}

TEST(Cracked, LoadSignExtensionAndRecordPieces)
{
    struct Case {
        const char *what;
        uint32_t word;
        uint64_t rt;
    } cases[] = {
        {"lha", D_FORM(42, 3, 4, 0), 0xFFFFFFFFFFFF8001},
        {"lhaux", x_form(375, 3, 4, 5), 0xFFFFFFFFFFFF8001},
        {"lwa", DS_FORM(58, 3, 4, 0, 2), 0x0000000000008001},
        {"lwax", x_form(341, 3, 4, 5), 0x0000000000008001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        // As a halfword the low bits 0x8001 are negative, as a word 0x00008001 is positive. The
        // same register thus gives a sign-filled result for lha and 0x8001 for lwa, with the old
        // high word gone in both.
        ew.gpr(3) = 0x1234567800008001;
        EXPECT_EQ(semantic_ld_exts(step(ew, c.word, 1)), 1);
        EXPECT_EQ(ew.gpr(3), c.rt);
    }
    // In flight: the source is operand A, the result goes to the second result slot.
    ExecWord ew;
    ew.gpr(3) = 0x11;
    IOPDesc *iop = step(ew, D_FORM(42, 3, 4, 0), 1);
    iop->use_slots = 1;
    iop->operand_slot1[0] = 0xFFFF;
    EXPECT_EQ(semantic_ld_exts(iop), 1);
    EXPECT_EQ(iop->result_gpr2.value[0], ~0ull);
    EXPECT_EQ(iop->result_gpr1.value[0], 0u);
    // The thread's register keeps 0x11: an operation in flight leaves its result in the slot.
    EXPECT_EQ(ew.gpr(3), 0x11u);

    // cmpxi_rt / cmpxi_ra: CR0 from RT or RA.
    ExecWord cr;
    cr.gpr(3) = (uint64_t)-5;
    cr.gpr(4) = 7;
    // SO is set beforehand because CR0 takes a copy of it next to the comparison result.
    cr.xer() = XER_SO;
    // RT holds -5, so CR0 reads less-than; the second call tests RA, which holds 7, and replaces
    // CR0 with greater-than.
    EXPECT_EQ(semantic_cmpxi_rt(step(cr, x_form(266, 3, 4, 5), 1)), 1);
    EXPECT_EQ(cr.cr() >> 28, CR_LT | CR_SO);
    EXPECT_EQ(semantic_cmpxi_ra(step(cr, x_form(266, 3, 4, 5), 1)), 1);
    EXPECT_EQ(cr.cr() >> 28, CR_GT | CR_SO);
}

TEST(MisalignedSteps, ShiftSteps)
{
    struct Case {
        const char *what;
        bool left;
        uint32_t word;
        uint8_t step;
        // The shift is size * 8 bits, judged by the low seven bits: 9 bytes are 72, bit 6 is set
        // and the result is 0; 16 bytes are 128, which leaves a shift of 0 and the value
        // unchanged.
        int16_t size;
        uint32_t target;
        uint64_t value;
        int result;
    } cases[] = {
        {"srw step 0 from RT", false, D_FORM(32, 3, 4, 0), 0, 2, 32, 0x0000112233445566, 1},
        {"srw 8 bytes yields 0", false, D_FORM(32, 3, 4, 0), 0, 8, 32, 0, 1},
        {"srw 15 bytes yields 0", false, D_FORM(32, 3, 4, 0), 0, 15, 32, 0, 1},
        {"srw 9 bytes: 72 bits has bit 6 set", false, D_FORM(32, 3, 4, 0), 0, 9, 32, 0, 1},
        {"srw 16 bytes: 128 bits modulo 64", false, D_FORM(32, 3, 4, 0), 0, 16, 32, 0x1122334455667788, 1},
        {"srw step 2 scratch 33", false, D_FORM(32, 3, 4, 0), 2, 1, 33, 0x00AABB0000000000, 1},
        {"srw step 5 nothing", false, D_FORM(32, 3, 4, 0), 5, 1, 32, 0xEEEE, 0},
        {"slw step 0 from RS", true, D_FORM(36, 3, 4, 0), 0, 1, 32, 0x2233445566778800, 1},
        {"slw step 12 scratch 33", true, D_FORM(36, 3, 4, 0), 12, 1, 33, 0xBB00000000000000, 1},
        {"slw step 8 string register", true, D_FORM(36, 3, 4, 0), 8, 1, 32, 0x0000000000000400, 1},
        {"slw step 5 nothing", true, D_FORM(36, 3, 4, 0), 5, 1, 32, 0xEEEE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.gpr(3) = 0x1122334455667788;
        ew.gpr(4) = 4; // RS + 8 / 4 - 1 = GPR 4
        // This seed is the target of the "nothing" rows, which must return 0 and leave it
        // untouched.
        ew.gpr(32) = 0xEEEE;
        ew.gpr(33) = 0xAABB000000000000;
        IOPDesc *iop = step(ew, c.word, c.step);
        iop->data.size = c.size;
        EXPECT_EQ((c.left ? semantic_misal_slw : semantic_misal_srw)(iop), c.result);
        EXPECT_EQ(ew.gpr(c.target), c.value);
    }
}

TEST(MisalignedSteps, AddressAndCombiningSteps)
{
    // The word routes the result: step 0 puts the address in scratch 32 for lwzx and 33 for
    // lxvd2x, and step 1 uses 33 for lswx but 34 for lwzx.
    const uint32_t lwzx = x_form(23, 3, 4, 5), lxvd2x = x_form(844, 3, 4, 5), lswx = x_form(533, 3, 4, 5);
    struct Case {
        const char *what;
        int (*routine)(IOPDesc *);
        uint32_t word;
        // The same step number can have different targets: add_ds step 2 writes RA for the update
        // form and scratch 33 for the plain one.
        uint8_t step;
        uint32_t target;
        uint64_t value;
        int result;
    } cases[] = {
        {"add 0 EA", semantic_misal_add, lwzx, 0, 32, 0x150, 1},
        {"add 0 VSX indexed", semantic_misal_add, lxvd2x, 0, 33, 0x150, 1},
        {"add 0 RA field 0", semantic_misal_add, x_form(23, 3, 0, 5), 0, 32, 0x50, 1},
        {"add 1 lswx", semantic_misal_add, lswx, 1, 33, 0x150, 1},
        {"add 1 other", semantic_misal_add, lwzx, 1, 34, 0x150, 1},
        {"add 4 RB", semantic_misal_add, lwzx, 4, 34, 0x50, 1},
        {"add 5 scratch 33 to RA", semantic_misal_add, lwzx, 5, 4, 0x3333, 1},
        {"add 7 nothing", semantic_misal_add, lwzx, 7, 34, 0x3434, 0},
        {"addi 1", semantic_misal_addi, D_FORM(32, 3, 4, 0xFFF8), 1, 34, 0xF8, 1},
        {"addi 2 RA = RT", semantic_misal_addi, D_FORM(33, 4, 4, 8), 2, 4, 0x100, 0},
        {"addi 2 update", semantic_misal_addi, D_FORM(33, 3, 4, 8), 2, 4, 0x108, 1},
        {"addi 6 RA + scratch 34", semantic_misal_addi, D_FORM(33, 3, 4, 8), 6, 4, 0x3534, 1},
        {"add_ds 1", semantic_misal_add_ds, DS_FORM(62, 3, 4, -8, 0), 1, 34, 0xF8, 1},
        {"add_ds 2 update", semantic_misal_add_ds, DS_FORM(62, 3, 4, 16, 1), 2, 4, 0x110, 1},
        {"add_ds 2 plain", semantic_misal_add_ds, DS_FORM(62, 3, 4, 16, 0), 2, 33, 0x110, 1},
        {"add_ds 3 nothing", semantic_misal_add_ds, DS_FORM(62, 3, 4, 16, 0), 3, 33, 0x3333, 0},
        {"or 3", semantic_misal_or, D_FORM(32, 3, 4, 0), 3, 3, 0x3333 | 0x3232, 1},
        {"or 4 lfd", semantic_misal_or, D_FORM(50, 3, 4, 0), 4, 32, 0x3333 | 0x3232, 1},
        {"or 10 stbrx-like 534", semantic_misal_or, x_form(534, 3, 4, 5), 10, 3, 0x3333 | 0x3434, 1},
        {"or string", semantic_misal_or, lswx, 9, 4, 0x3434 | 0x3232, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.gpr(3) = 0x3;
        ew.gpr(4) = 0x100;
        ew.gpr(5) = 0x50;
        // Each scratch register holds its own number twice, so a result shows which sources were
        // used: 0x100 + 0x3434 = 0x3534 is RA plus scratch 34.
        ew.gpr(32) = 0x3232;
        ew.gpr(33) = 0x3333;
        ew.gpr(34) = 0x3434;
        EXPECT_EQ(c.routine(step(ew, c.word, c.step)), c.result);
        EXPECT_EQ(ew.gpr(c.target), c.value);
    }
}

TEST(MicroCodeDeath, UnknownStepsAreFatalInternalErrors)
{
    ExecWord ew;
    auto dies = [&](int (*routine)(IOPDesc *), uint32_t word, uint8_t k, const char *text) {
        IOPDesc *iop = step(ew, word, k);
        // The routine dies in a child process, so ew stays usable for the next call. Output is
        // turned to stderr inside the child because that is the stream the expected text is
        // searched in.
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                routine(iop);
            },
            text);
    };
    dies(semantic_mfcr_ucode, MFCR, 2, "mfcr_ucode: Wrong ucode_id: 2");
    dies(semantic_mfcr_add, MFCR, 4, "mfcr_add: Wrong ucode_id: 4");
    dies(semantic_misal_or, D_FORM(32, 3, 4, 0), 6, "semantic_misal_or wrong ucode_id=6");
    dies(semantic_misal_add_ds, DS_FORM(58, 3, 4, 0, 0), 2, "semantic_misal_add_ds: OPCD=0x3a");
    dies(semantic_misal_add_ds, DS_FORM(62, 3, 0, 0, 1), 2, "semantic_misal_add_ds: RA=0");
    // The option stays set on ew from here on, so this case comes last.
    ew.option(PO_OMFCR_ALLOW_MULTIPLE_FIELDS);
    dies(semantic_mfcrf_ucode, mfocrf(3, 0x80), 0, "semantic_mfcr: cracked mfcrf encountered");
}

TEST(ListingText, LoadAndStoreMultiples)
{
    struct Case {
        uint32_t word;
        bool store;
        const char *text;
    } cases[] = {
        {D_FORM(46, 3, 4, 0xFFF8), false, "lmw     r3,-8(r4)"},
        {DS_FORM(58, 5, 1, -16, 3), false, "lmd     r5,-16(r1)"},
        {D_FORM(50, 2, 1, 0x10), false, "lfd     f2,16(r1)"},
        {DS_FORM(58, 5, 1, -16, 0), false, "*unrecognized* 0xE8A1FFF0"},
        {D_FORM(47, 30, 1, 8), true, "stmw    r30,8(r1)"},
        {DS_FORM(62, 5, 1, 32, 3), true, "stmd    r5,32(r1)"},
        {D_FORM(54, 2, 1, 0x10), true, "stfd    f2,16(r1)"},
        {D_FORM(46, 3, 4, 0), true, "*unrecognized* 0xB8640000"},
    };
    for (const Case &c : cases) {
        // Only the word is filled in, so the text has to come from the encoding alone.
        // Displacements print signed: 0xFFF8 becomes -8, and a word outside the listed forms
        // prints as raw hex.
        IOPDesc iop{};
        iop.word = c.word;
        char text[64];
        (c.store ? Disassemble_Store_Multiple_Ucode : Disassemble_Load_Multiple_Ucode)(text, sizeof text,
                                                                                       &iop);
        EXPECT_STREQ(text, c.text);
    }
}

} // namespace
