// Multiply and divide: exact products and high halves, overflow of the "o" forms, the high-word
// options, the defined results of division by zero and of quotients that do not fit, the word
// result options, CR0 of the record forms and the gates.
#include "exec_word.h"
#include "isa/integer_workers.h"

namespace multiply_divide_test
{

namespace
{

// Tables of operands and expected results drive the multiply and divide words through ExecWord.
// run_cases executes each row in 64-bit and in 32-bit mode on a new thread and expects the same RT
// and XER in both, so behaviour that depends on the mode is tested separately, in the CR0 and gate
// tests. Those compare per-mode CR0 values, or check that a refused word leaves its registers
// alone. The last test calls a semantic routine directly, with operands and results held in the
// instruction descriptor.
constexpr uint32_t OE = 512;
// These are extended opcodes without the overflow bit. Adding OE gives the "o" form, so mullwo is
// 235 + 512 = 747.
enum : uint32_t { MULLW = 235, MULHW = 75, MULHWU = 11, MULLD = 233, MULHD = 73, MULHDU = 9 };
enum : uint32_t {
    DIVW = 491,
    DIVWU = 459,
    DIVD = 489,
    DIVDU = 457,
    DIVWE = 427,
    DIVWEU = 395,
    DIVDE = 425,
    DIVDEU = 393
};

// XO-form words RT 3, RA 4, RB 5.
uint32_t xo(uint32_t code, uint32_t rc = 0)
{
    return XO_FORM(code, 3, 4, 5, rc);
}

constexpr uint64_t ONES = ~0ull;
// An overflow sets the sticky SO together with OV, and since XER starts at 0 both must appear.
constexpr uint64_t OV = XER_SO | XER_OV;

struct Case {
    const char *mnemonic;
    uint32_t word;
    uint64_t ra, rb;
    uint64_t rt;
    uint64_t xer; // XER afterwards (from 0)
};

// A row has one expected RT and XER for both modes, so an instruction whose result depended on the
// mode could not be listed here. The options are applied again for every run because each run
// builds its own ExecWord.
void run_cases(const Case *cases, size_t count,
               std::initializer_list<std::pair<uint32_t, uint32_t>> options = {})
{
    for (size_t i = 0; i < count; i++) {
        const Case &c = cases[i];
        for (bool mode64 : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.mnemonic << " #" << i << (mode64 ? " 64" : " 32"));
            // A new thread per run keeps XER at 0 to begin with; otherwise the sticky SO of one
            // overflow row would show up in the next.
            ExecWord ew;
            for (auto [option, value] : options)
                ew.option(option, value);
            if (!mode64) ew.mode32();
            ew.gpr(4) = c.ra;
            ew.gpr(5) = c.rb;
            // A filler value, so that an expected RT of 0 proves the register was written.
            ew.gpr(3) = 0x5A5A;
            EXPECT_EQ(ew.run(c.word), 1);
            EXPECT_STREQ(ew.mnemonic(), c.mnemonic);
            EXPECT_EQ(ew.gpr(3), c.rt);
            EXPECT_EQ(ew.xer(), c.xer);
            // Holds for the overflow and zero-divisor rows as well: they complete and step on, and
            // raise nothing.
            EXPECT_EQ(ew.t->PC.value, 0x1004u);
        }
    }
}

// ---- multiply ----

TEST(Multiply, ProductsAndOverflowDoNotDependOnTheMode)
{
    // Word forms use the low words as signed values: 0x12345678FFFFFFFF x 2 is -1 x 2 = -2. On
    // overflow RT still receives the full product: 0x10000 x 0x10000 = 2^32 does not fit in a
    // signed word, so OV is set and RT is 0x100000000. The doubleword rows sit on the same edge:
    // 2^32 x 2^31 = 2^63 overflows, while -2^32 x 2^31 = -2^63 fits and has the same bit pattern.
    // The mulhw rows show the high word in both halves of RT.
    const Case cases[] = {
        {"mulli", D_FORM(7, 3, 4, 0xFFFD), 0x100000000, 0, 0xFFFFFFFD00000000, 0},
        {"mullw", xo(MULLW), 0xFFFFFFFF, 2, 0xFFFFFFFFFFFFFFFE, 0},
        {"mullwo", xo(MULLW + OE), 0x12345678FFFFFFFF, 2, 0xFFFFFFFFFFFFFFFE, 0},
        {"mullwo", xo(MULLW + OE), 0x10000, 0x10000, 0x0000000100000000, OV},
        {"mullwo", xo(MULLW + OE), 0x80000000, 1, 0xFFFFFFFF80000000, 0},
        {"mullwo", xo(MULLW + OE), 0x80000000, 0xFFFFFFFF, 0x0000000080000000, OV},
        {"mulhw", xo(MULHW), 0x80000000, 0x80000000, 0x4000000040000000, 0},
        {"mulhw", xo(MULHW), 0xFFFFFFFF, 1, ONES, 0},
        {"mulhwu", xo(MULHWU), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFEFFFFFFFE, 0},
        {"mulld", xo(MULLD), 0x123456789, 0x100000000, 0x2345678900000000, 0},
        {"mulldo", xo(MULLD + OE), 0x8000000000000000, ONES, 0x8000000000000000, OV},
        {"mulldo", xo(MULLD + OE), 0x8000000000000000, 1, 0x8000000000000000, 0},
        {"mulldo", xo(MULLD + OE), 0x100000000, 0x80000000, 0x8000000000000000, OV},
        {"mulldo", xo(MULLD + OE), 0xFFFFFFFF00000000, 0x80000000, 0x8000000000000000, 0},
        {"mulhd", xo(MULHD), 0x8000000000000000, 0x8000000000000000, 0x4000000000000000, 0},
        {"mulhd", xo(MULHD), ONES, 1, ONES, 0},
        {"mulhd", xo(MULHD), 0, (uint64_t)-5, 0, 0},
        {"mulhd", xo(MULHD), 0x8000000000000000, 3, 0xFFFFFFFFFFFFFFFE, 0},
        {"mulhdu", xo(MULHDU), ONES, ONES, 0xFFFFFFFFFFFFFFFE, 0},
    };
    run_cases(cases, std::size(cases));
}

TEST(Multiply, HighWordOptions)
{
    // With doubling the high word fills both halves of RT; with both options off it is
    // sign-extended; with zeros on the upper half is 0, even if doubling is on too. The product -1
    // x 1 gives all ones both when doubled and when sign-extended, so it takes the 0x40000000
    // product to tell those two apart.
    struct Option {
        uint32_t doubles, zeros;
        uint64_t min_squared, minus_one;
    } settings[] = {
        {1, 0, 0x4000000040000000, ONES},
        {0, 0, 0x0000000040000000, ONES},
        {0, 1, 0x0000000040000000, 0x00000000FFFFFFFF},
        {1, 1, 0x0000000040000000, 0x00000000FFFFFFFF},
    };
    for (const Option &o : settings) {
        const Case cases[] = {
            {"mulhw", xo(MULHW), 0x80000000, 0x80000000, o.min_squared, 0},
            {"mulhw", xo(MULHW), ONES, 1, o.minus_one, 0},
        };
        // Both options are passed even when they are 0, so the rows do not depend on the defaults.
        run_cases(cases, std::size(cases), {{PO_MULHW_DOUBLES, o.doubles}, {PO_MULHW_ZEROS, o.zeros}});
    }
}

TEST(Multiply, RecordFormsSetCr0FromTheModesView)
{
    // CR0 compares the whole RT in 64-bit mode but only its low word in 32-bit mode. The last row
    // shows both: 0x8000000000000000 is negative as a whole while its low word is 0, and its
    // overflow adds SO in either mode.
    struct RecordCase {
        uint32_t word;
        uint64_t ra, rb;
        uint32_t cr0_64, cr0_32;
    } cases[] = {
        // mulhw. with the doubled high word 0xFFFFFFFF_FFFFFFFF; in 32-bit mode the low word.
        {xo(MULHW, 1), ONES, 1, CR_LT, CR_LT},
        // mulhwu.: 0x00000001_00000001 doubled is positive; its low word too.
        {xo(MULHWU, 1), 0x80000000, 2, CR_GT, CR_GT},
        // mullw. of 0x10000 x 0x10000 = 2^32: positive in 64-bit, zero in 32-bit mode.
        {xo(MULLW, 1), 0x10000, 0x10000, CR_GT, CR_EQ},
        {xo(MULLD + OE, 1), 0x8000000000000000, ONES, CR_LT | CR_SO, CR_EQ | CR_SO},
    };
    for (const RecordCase &c : cases) {
        for (bool mode64 : {true, false}) {
            ExecWord ew;
            if (!mode64) ew.mode32();
            ew.gpr(4) = c.ra;
            ew.gpr(5) = c.rb;
            EXPECT_EQ(ew.run(c.word), 1);
            // CR0 is the top four bits of the 32-bit CR.
            EXPECT_EQ(ew.cr() >> 28, mode64 ? c.cr0_64 : c.cr0_32) << ew.mnemonic() << " " << mode64;
        }
    }
}

TEST(Multiply, DoublewordRowsAreGatedIn32BitMode)
{
    // The casts give the list a single element type: MULLD + OE is already a uint32_t, while a
    // bare enumerator is not, and the type could not be deduced from a mix.
    for (uint32_t code : {(uint32_t)MULLD, MULLD + OE, (uint32_t)MULHD, (uint32_t)MULHDU}) {
        ExecWord ew;
        ew.option(PO_NO_64BIT_OPS_IN_32BIT_MODE);
        ew.mode32();
        ew.gpr(3) = 0x5A;
        // The record form is used so that an untouched CR shows the refusal came before CR0 was
        // set.
        EXPECT_EQ(ew.run(xo(code, 1)), 0);
        ASSERT_NE(ew.raised(), nullptr);
        EXPECT_EQ(ew.raised()->subtype, 220);
        EXPECT_EQ(ew.gpr(3), 0x5Au);
        EXPECT_EQ(ew.cr(), 0u);
    }
    // The word form has to run under the same option and mode.
    ExecWord ew;
    ew.option(PO_NO_64BIT_OPS_IN_32BIT_MODE);
    ew.mode32();
    EXPECT_EQ(ew.run(xo(MULHW)), 1);
}

// ---- divide ----

TEST(Divide, WordRowsWithTheErvikDefaults)
{
    // Quotients truncate toward zero: 7 / -2 = -3, stored as 0x00000000FFFFFFFD. A zero divisor or
    // a quotient that does not fit gives 0, and only the "o" form reports it in XER. The extended
    // rows divide RA x 2^32: 1 by 4 gives 0x40000000, and 1 by 2 gives 2^31, too large for divweo
    // but not for divweu. Unsigned, the quotient fits exactly when RA is below RB, so 2 by 2
    // overflows.
    const Case cases[] = {
        {"divw", xo(DIVW), 7, (uint64_t)-2, 0x00000000FFFFFFFD, 0},
        {"divw", xo(DIVW), 0x1234567800000007, 0xFFFFFFFF00000002, 3, 0},
        {"divw", xo(DIVW), 7, 0, 0, 0},
        {"divwo", xo(DIVW + OE), 7, 0, 0, OV},
        {"divwo", xo(DIVW + OE), 0x80000000, ONES, 0, OV},
        {"divwo", xo(DIVW + OE), 0x80000000, 1, 0x80000000, 0},
        {"divwu", xo(DIVWU), 0xFFFFFFFF, 2, 0x7FFFFFFF, 0},
        {"divwuo", xo(DIVWU + OE), 0x80000000, 0xFFFFFFFF, 0, 0},
        {"divwuo", xo(DIVWU + OE), 5, 0, 0, OV},
        {"divwe", xo(DIVWE), 1, 4, 0x40000000, 0},
        {"divweo", xo(DIVWE + OE), 1, 2, 0, OV},
        {"divweo", xo(DIVWE + OE), (uint64_t)-1, 2, 0x80000000, 0},
        {"divweo", xo(DIVWE + OE), 0x80000000, ONES, 0, OV},
        {"divweo", xo(DIVWE + OE), 1, 0, 0, OV},
        {"divweu", xo(DIVWEU), 1, 2, 0x80000000, 0},
        {"divweuo", xo(DIVWEU + OE), 2, 2, 0, OV},
        {"divweuo", xo(DIVWEU + OE), 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE, 0},
    };
    run_cases(cases, std::size(cases));
}

TEST(Divide, WordResultOptions)
{
    // Without DIVW_CLEARS_RT0_31 a signed word result stays sign-extended; a copied RA is whole.
    const Case sign_extended[] = {
        {"divw", xo(DIVW), 7, (uint64_t)-2, 0xFFFFFFFFFFFFFFFD, 0},
        {"divwe", xo(DIVWE), (uint64_t)-1, 2, 0xFFFFFFFF80000000, 0},
    };
    run_cases(sign_extended, std::size(sign_extended), {{PO_DIVW_CLEARS_RT0_31, 0}});

    // The word row still clears the upper half at this setting, so only the low word 0x87654321 of
    // RA arrives. Copying changes RT alone; OV is reported as before.
    const Case copies_ra[] = {
        {"divwo", xo(DIVW + OE), 0x1234567887654321, 0, 0x87654321, OV},
        {"divduo", xo(DIVDU + OE), 0x1234567887654321, 0, 0x1234567887654321, OV},
        {"divweo", xo(DIVWE + OE), 0x1234567887654321, 0, 0, OV}, // not for the extended rows
        {"divdeo", xo(DIVDE + OE), 0x1234567887654321, 0, 0, OV},
    };
    run_cases(copies_ra, std::size(copies_ra), {{PO_DIV_BY_ZERO_COPIES_RA, 1}});
    const Case copies_whole_ra[] = {
        {"divwuo", xo(DIVWU + OE), 0x1234567887654321, 0, 0x1234567887654321, OV},
    };
    run_cases(copies_whole_ra, std::size(copies_whole_ra),
              {{PO_DIV_BY_ZERO_COPIES_RA, 1}, {PO_DIVW_CLEARS_RT0_31, 0}});

    // divwuo of 0x80000000 by 0xFFFFFFFF reports overflow only without the update option.
    const Case update[] = {
        {"divwuo", xo(DIVWU + OE), 0x80000000, 0xFFFFFFFF, 0, OV},
        {"divduo", xo(DIVDU + OE), 0x8000000000000000, ONES, 0, 0},
        {"divduo", xo(DIVDU + OE), 1, 0, 0, OV},
    };
    // The option affects the word row only: the matching divduo still reports nothing, and a zero
    // divisor still sets OV.
    run_cases(update, std::size(update), {{PO_DIVIDE_W_UPDATE_DO_NOT_SET_XER_OV, 0}});
}

TEST(Divide, DoublewordRows)
{
    // The extended rows divide RA x 2^64, so the dividend needs 128 bits. 1 by 4 gives 2^62; 1 by
    // 2 gives 2^63, which overflows as signed, while -1 by 2 gives -2^63 and fits. 1 by
    // 0x8000000000000000 is 2^64 / -2^63 = -2. A zero divisor counts as overflow even with a zero
    // dividend. The last divisors, 2^63 + 1, need a quotient exact to the lowest bit: 2^64 / (2^63
    // + 1) is just under 2 and gives 1.
    const Case cases[] = {
        {"divd", xo(DIVD), (uint64_t)-7, 2, (uint64_t)-3, 0},
        {"divdo", xo(DIVD + OE), 0x8000000000000000, ONES, 0, OV},
        {"divdo", xo(DIVD + OE), 5, 0, 0, OV},
        {"divdu", xo(DIVDU), ONES, 2, 0x7FFFFFFFFFFFFFFF, 0},
        {"divduo", xo(DIVDU + OE), 0x8000000000000000, ONES, 0, 0},
        {"divduo", xo(DIVDU + OE), 5, 0, 0, OV},
        {"divde", xo(DIVDE), 1, 4, 0x4000000000000000, 0},
        {"divdeo", xo(DIVDE + OE), 1, 2, 0, OV},
        {"divdeo", xo(DIVDE + OE), ONES, 2, 0x8000000000000000, 0},
        {"divdeo", xo(DIVDE + OE), 0x8000000000000000, 0x8000000000000000, 0, OV},
        {"divdeo", xo(DIVDE + OE), 0x8000000000000000, 3, 0, OV},
        {"divdeo", xo(DIVDE + OE), 1, 0x8000000000000000, 0xFFFFFFFFFFFFFFFE, 0},
        {"divdeo", xo(DIVDE + OE), 0, 0, 0, OV},
        {"divdeu", xo(DIVDEU), 1, 2, 0x8000000000000000, 0},
        {"divdeuo", xo(DIVDEU + OE), 7, 7, 0, OV},
        {"divdeuo", xo(DIVDEU + OE), 0xFFFFFFFFFFFFFFFE, ONES, 0xFFFFFFFFFFFFFFFE, 0},
        {"divdeuo", xo(DIVDEU + OE), 1, 0x8000000000000001, 1, 0},
        {"divdeuo", xo(DIVDEU + OE), 0x8000000000000000, 0x8000000000000001, 0xFFFFFFFFFFFFFFFE, 0},
    };
    run_cases(cases, std::size(cases));
}

TEST(Divide, RecordFormsTakeCr0FromTheWholeRtIn64BitMode)
{
    // In the first row -6 / 3 = -2 is stored as 0x00000000FFFFFFFE, which is positive as a
    // doubleword and negative as a word. The second and third rows differ only in OE: the same
    // overflow reaches CR0 as SO only when the "o" form records it in XER.
    struct RecordCase {
        uint32_t word;
        uint64_t ra, rb, xer_in;
        uint32_t cr0_64, cr0_32;
    } cases[] = {
        {xo(DIVW, 1), (uint64_t)-6, 3, 0, CR_GT, CR_LT}, // RT 0x00000000FFFFFFFE
        {xo(DIVW, 1), 0x80000000, ONES, 0, CR_EQ, CR_EQ},
        {xo(DIVW + OE, 1), 0x80000000, ONES, 0, CR_EQ | CR_SO, CR_EQ | CR_SO},
        {xo(DIVDU, 1), 5, 0, XER_SO, CR_EQ | CR_SO, CR_EQ | CR_SO},
        {xo(DIVDE, 1), ONES, 2, 0, CR_LT, CR_EQ},
    };
    for (const RecordCase &c : cases) {
        for (bool mode64 : {true, false}) {
            ExecWord ew;
            if (!mode64) ew.mode32();
            ew.gpr(4) = c.ra;
            ew.gpr(5) = c.rb;
            // Starting with SO set shows that CR0 copies the sticky bit even when the instruction
            // reports no overflow of its own, as in the divdu. by zero.
            ew.xer() = c.xer_in;
            EXPECT_EQ(ew.run(c.word), 1);
            EXPECT_EQ(ew.cr() >> 28, mode64 ? c.cr0_64 : c.cr0_32) << ew.mnemonic() << " " << mode64;
        }
    }
}

// The extended rows need their option, then, in problem state, no version 2.05 compatibility;
// the doubleword rows pass the 64-bit check. Nothing is read or written when refused.
TEST(Divide, GatesComeBeforeAnyRead)
{
    struct GateCase {
        const char *what;
        uint32_t word;
        // 0 means that no option is switched off.
        uint32_t option_off;
        bool problem_pcr, no64;
        // The expected subtype of the refusal, or 0 for a word that must complete. divweu with
        // only the divde option off completes, since word and doubleword extended rows have
        // separate options. divde also completes in the 32-bit row, unlike divd.
        int subtype;
    } cases[] = {
        {"divde off", xo(DIVDE), PO_DIVDE_SUPPORTED, false, false, 221},
        {"divdeuo. off", xo(DIVDEU + OE, 1), PO_DIVDE_SUPPORTED, false, false, 221},
        {"divwe off", xo(DIVWE), PO_DIVWE_SUPPORTED, false, false, 221},
        {"divweu with divde off", xo(DIVWEU), PO_DIVDE_SUPPORTED, false, false, 0},
        {"divwe pcr", xo(DIVWE), 0, true, false, 221},
        {"divde pcr", xo(DIVDE), 0, true, false, 221},
        {"divw pcr", xo(DIVW), 0, true, false, 0},
        {"divd 32-bit", xo(DIVD), 0, false, true, 220},
        {"divduo. 32-bit", xo(DIVDU + OE, 1), 0, false, true, 220},
        {"divde 32-bit", xo(DIVDE), 0, false, true, 0},
        {"divw 32-bit", xo(DIVW), 0, false, true, 0},
    };
    for (const GateCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before ew, so it is destroyed after it.
        TclRecorder tcl;
        ExecWord ew;
        if (c.option_off) ew.option(c.option_off, 0);
        if (c.problem_pcr) {
            ew.t->MSR.value |= MSR_PR;
            // The compatibility bit is combined with problem state, and divw is listed with the
            // same pair to show that the plain rows ignore it.
            ew.core.core->PCR.value = 0x2;
        }
        if (c.no64) {
            ew.option(PO_NO_64BIT_OPS_IN_32BIT_MODE);
            ew.mode32();
        }
        // Counts reads of RA. The assignment to gpr(4) below does not count, as the totals of 0
        // and 1 at the end rely on.
        Attach_Read_Trigger(&ew.t->GPR[4].trigger, "GPR4", "record");
        ew.gpr(3) = 0x5A;
        ew.gpr(4) = 8;
        ew.gpr(5) = 2;
        EXPECT_EQ(ew.run(c.word), c.subtype ? 0 : 1);
        if (c.subtype) {
            ASSERT_NE(ew.raised(), nullptr);
            EXPECT_EQ(ew.raised()->subtype, c.subtype);
            EXPECT_EQ(tcl.count("GPR4"), 0);
            EXPECT_EQ(ew.gpr(3), 0x5Au);
            EXPECT_EQ(ew.xer(), 0u);
            EXPECT_EQ(ew.cr(), 0u);
            EXPECT_EQ(ew.t->PC.value, 0x1000u);
        } else {
            // Exactly one read on success also proves that the trigger works, without which the
            // zero count of a refused word would mean little.
            EXPECT_EQ(tcl.count("GPR4"), 1);
        }
    }
}

TEST(Divide, InFlightFormUsesTheSlots)
{
    ExecWord ew;
    IOPDesc *iop = ew.prepare(xo(DIVWU + OE));
    // The operands now come from the slots, so GPR 4 and 5 are not set in this test.
    iop->use_slots = 1;
    iop->defer_side_effects = 1;
    iop->operand_slot1[0] = 100;
    iop->operand_slot2[0] = 0;
    EXPECT_EQ(iop->row->semantic(iop), 1);
    // 100 / 0 gives 0 here as well, but the value is held in the descriptor and not written to GPR
    // 3.
    EXPECT_EQ(iop->result_gpr1.value[0], 0u);
    EXPECT_EQ(iop->result_xer.value[0] & XER_OV, XER_OV);
    // The overflow travels as a pending SO value plus a mark that this instruction produced it,
    // while the thread's own XER and PC stay as they were.
    EXPECT_EQ(iop->so_value, 1 | SO_PRODUCED);
    EXPECT_EQ(ew.xer() & XER_SO, 0u); // set when the core commits the instruction
    EXPECT_EQ(ew.t->PC.value, 0x1000u);
}

} // namespace

} // namespace multiply_divide_test
