/*
 * Runs the decimal class, group, exponent, significance, extract, insert and shift routines over
 * tables of operands with hand-written expected results. For each row a test builds a fresh
 * environment with envOf, calls the routine, then compares the status word and any output value.
 * System 1 and system 2 encode the same outcome differently, so several tables carry one expected
 * column for each. The last test checks that an operand or system the routines do not know ends
 * the process.
 */
#include <gtest/gtest.h>

#include "dfp/decimal_test_ops.h"
#include "dfp_test_util.h"

namespace test_ops_test
{

using namespace dfp_test;

namespace
{

const DecimalFormat &F64 = DFP_FormatDecimal64;

// Value-initialises every other field to zero, so a case depends only on these two numbers. It
// returns by value, and what a routine writes into one environment cannot reach the next case.
DFP_Environment envOf(int32_t system, int32_t operation)
{
    DFP_Environment env{};
    env.system = system;
    env.operation = operation;
    return env;
}

TEST(DfpTests, DataClass)
{
    // System 1 reports sign and match together: 0xA000 is negative and matched, 0x8000 negative
    // without a match, 0x2000 positive and matched, 0x100000 positive without a match. System 2
    // has separate mask bits for the two zeros and reports only 0x8000 for a match and 0x2000 for
    // none. The rows 1E-398 and 1E-383 sit on either side of the subnormal limit: 1E-383 is the
    // smallest normal decimal64 value.
    struct {
        int32_t system;
        DecimalNumber a;
        uint32_t mask, status;
    } cases[] = {
        {1, n64("-0", 0), 0x20, 0xA000},
        {1, n64("-0", 0), 0x10, 0x8000},
        {1, n64("0", 0), 0x10, 0x100000},
        {1, n64("0", 0), 0x20, 0x2000},
        {1, n64("1", -398), 0x10, 0x2000},
        {1, n64("1", -383), 0x08, 0x2000},
        {1, special(F64, Infinity, 1), 0x04, 0xA000},
        {1, special(F64, QNaN), 0x02, 0x2000},
        {1, special(F64, SNaN), 0x01, 0x2000},
        {1, special(F64, SNaN), 0x3E, 0x100000},
        {2, n64("-0", 0), 0x400, 0x8000},
        {2, n64("-0", 0), 0x800, 0x2000},
        {2, n64("0", 0), 0x800, 0x8000},
        {2, n64("-5", 0), 0x40, 0x8000},
        {2, special(F64, SNaN, 1), 0x01, 0x8000},
    };
    for (auto &c : cases) {
        DFP_Environment env = envOf(c.system, 13);
        // Preset to a value no row expects, so a routine that leaves the status unwritten fails
        // the comparison.
        uint32_t status = 0xFFFF;
        DFP_RoundingCase rc;
        DFP_Test_Data_Class(&env, c.mask, &c.a, &status, &rc);
        EXPECT_EQ(status, c.status) << text(c.a) << " mask " << c.mask << " system " << c.system;
    }
    // The Halvo CR field comes from FPCC even without a record form.
    DFP_SystemEnvironment sys{};
    sys.system = 1;
    DFP_Environment env = envOf(1, 13);
    DFP_Status2Halvo(&env, 0xA000, 0, nullptr, &sys);
    // The condition bits are bits 12 to 15 of the status: 0xA000 >> 12 = 0xA. A mask of 15 covers
    // all four bits of the field.
    EXPECT_EQ(sys.crValue, 0xA);
    EXPECT_EQ(sys.crMask, 15);
}

TEST(DfpTests, DataGroup)
{
    // The ends of the decimal64 exponent range, -398 and 369, count as extreme: a zero there gives
    // 0x10 instead of 0x20, and a nonzero number gives 0x08. 5E-390 also gives 0x08 although its
    // exponent is not an end, because its value lies below 1E-383. Otherwise the digit count
    // decides: all 16 digits used gives 0x02, fewer gives 0x04.
    struct {
        DecimalNumber a;
        uint32_t halvo, orvin;
    } cases[] = {
        {n64("0", -398), 0x10, 0x200},
        {n64("0", 369), 0x10, 0x200},
        {n64("0", 5), 0x20, 0x800},
        {n64("1", 0), 0x04, 0x20},
        {n64("1234567890123456", 0), 0x02, 0x08},
        {n64("5", 369), 0x08, 0x80},
        {n64("1234567890123456", -398), 0x08, 0x80},
        {n64("5", -390), 0x08, 0x80},
        {special(F64, Infinity), 0x01, 0x02},
        {special(F64, QNaN), 0x01, 0x02},
    };
    for (auto &c : cases) {
        uint32_t status, code;
        DFP_RoundingCase rc;
        DFP_Environment env = envOf(1, 14);
        DFP_Test_Data_Group(&env, c.halvo, &c.a, &status, &code, &rc);
        EXPECT_EQ(code, c.halvo) << text(c.a);
        EXPECT_EQ(status, 0x2000u) << text(c.a);
        // With an empty mask nothing can match, so 0x2000 here is system 2's answer for no match,
        // while the same number above is system 1's positive match. The group code is returned
        // either way.
        env = envOf(2, 14);
        DFP_Test_Data_Group(&env, 0, &c.a, &status, &code, &rc);
        EXPECT_EQ(code, c.orvin) << text(c.a);
        EXPECT_EQ(status, 0x2000u) << text(c.a);
    }
}

TEST(DfpTests, ExponentAndSignificance)
{
    const DecimalNumber q = special(F64, QNaN), s = special(F64, SNaN), i = special(F64, Infinity);
    // Only exponents are compared, which is why 1E5 and 999E5 are equal (0x2000). 0x4000 means the
    // first exponent is greater, 0x8000 that it is less. Two NaNs of either kind count as equal,
    // as do two infinities; every other pairing with a special operand gives 0x1000.
    struct {
        DecimalNumber a, b;
        uint32_t status;
    } exps[] = {
        {n64("1", 5), n64("999", 5), 0x2000},
        {n64("1", 6), n64("999", 5), 0x4000},
        {n64("1", 4), n64("999", 5), 0x8000},
        {n64("1", 5), i, 0x1000},
        {q, s, 0x2000},
        {q, i, 0x1000},
        {i, i, 0x2000},
        {i, n64("1", 0), 0x1000},
        {s, n64("1", 0), 0x1000},
    };
    for (auto &c : exps) {
        uint32_t status;
        DFP_RoundingCase rc;
        DFP_Environment env = envOf(1, 13);
        DFP_Test_Exponent(&env, &c.a, &c.b, &status, &rc);
        EXPECT_EQ(status, c.status) << text(c.a) << " " << text(c.b);
    }
    // The reference k is compared with the digit count: for 123, k = 2 is less, 3 equal and 4
    // greater. The two systems swap the codes for less and greater. k = 0 is answered as if it
    // were greater, even against three digits, and a zero operand never compares equal. 0x42 &
    // 0x3F = 2, which equals the two digits of 12.
    struct {
        DecimalNumber a;
        uint64_t k;
        uint32_t halvo, orvin;
    } sig[] = {
        {n64("123", 0), 0, 0x4000, 0x8000},
        {n64("123", 0), 3, 0x2000, 0x2000},
        {n64("123", 0), 2, 0x8000, 0x4000},
        {n64("123", 0), 4, 0x4000, 0x8000},
        {n64("0", 0), 3, 0x4000, 0x8000},
        {n64("0", 0), 0, 0x4000, 0x8000},
        {n64("12", 0), 0x42, 0x2000, 0x2000}, // only the low six bits count
        {q, 0, 0x1000, 0x1000},
        {i, 5, 0x1000, 0x1000},
    };
    for (auto &c : sig) {
        uint32_t status;
        DFP_RoundingCase rc;
        DFP_Environment env = envOf(1, 16);
        DFP_Test_Significance(&env, &c.k, &c.a, &status, &rc);
        EXPECT_EQ(status, c.halvo) << text(c.a) << " k " << c.k;
        env = envOf(2, 16);
        DFP_Test_Significance(&env, &c.k, &c.a, &status, &rc);
        EXPECT_EQ(status, c.orvin) << text(c.a) << " k " << c.k;
    }
    // Field 4 is for a NaN, 3 for a zero reference, 2 for a reference above the digit count or a
    // zero operand, 1 for equal and 0 for a reference below the count.
    struct {
        DecimalNumber a;
        uint64_t ref;
        int field;
    } prec[] = {{q, 3, 4},
                {n64("12", 0), 0, 3},
                {n64("0", 0), 1, 2},
                {n64("12", 0), 3, 2},
                {n64("12", 0), 2, 1},
                {n64("123", 0), 2, 0}};
    for (auto &c : prec)
        EXPECT_EQ(DFP_GetPrecCmpField(&c.a, c.ref), c.field) << text(c.a) << " " << c.ref;
}

TEST(DfpTests, ExtractAndInsert)
{
    // Trailing zeros count as digits, so 1200 has four. The biased exponent is the exponent plus
    // 398: 5 gives 403 and -398 gives 0. Negative results stand for the special kinds, and both
    // routines use the same three.
    struct {
        DecimalNumber a;
        int64_t significance, exponent;
    } ex[] = {
        {n64("0", 5), 0, 403},        {n64("1200", 0), 4, 398},
        {n64("1", -398), 1, 0},       {special(F64, Infinity), -1, -1},
        {special(F64, QNaN), -2, -2}, {special(F64, SNaN), -3, -3},
    };
    for (auto &c : ex) {
        int64_t out;
        uint32_t status;
        DFP_RoundingCase rc;
        DFP_Environment env = envOf(1, 17);
        DFP_Extract_Significance(&env, &c.a, &out, &status, &rc);
        EXPECT_EQ(out, c.significance) << text(c.a);
        EXPECT_EQ(status, 0x80000000u);
        DFP_Extract_Biased_Exponent(&env, &c.a, &out, &status, &rc);
        EXPECT_EQ(out, c.exponent) << text(c.a);
    }
    const DecimalNumber a = n64("-123", 0);
    // This reverses the extraction: 767 - 398 = 369 is the largest exponent accepted, and -1, -2
    // and -3 make an infinity, a quiet NaN and a signaling NaN. Anything else outside 0 to 767
    // becomes a quiet NaN.
    struct {
        int64_t e;
        const char *value;
        int32_t exponent;
    } ins[] = {{767, "-123E369", 369}, {0, "-123E-398", -398},     {768, "-NaN123", -398},
               {-1, "-Inf", -398},     {-2, "-NaN123", -398},      {-3, "-sNaN123", -398},
               {-4, "-NaN123", -398},  {-1000000, "-NaN123", -398}};
    for (auto &c : ins) {
        DecimalNumber r;
        uint32_t status;
        DFP_RoundingCase rc;
        DFP_Environment env = envOf(1, 8);
        DFP_Insert_Biased_Exponent(&env, &c.e, &a, &r, &status, &rc);
        EXPECT_EQ(text(r), c.value) << c.e;
        EXPECT_EQ(r.exponent, c.exponent) << c.e;
        // The text of an infinity shows no digits, so the coefficient is read directly to prove
        // that it survives.
        EXPECT_EQ(str(r.coefficient.bcdnumber), "123") << c.e;
        EXPECT_EQ(status, 0x80000000u);
    }
}

TEST(DfpTests, CoefficientShifts)
{
    // Digits move inside the format's fixed width while sign and exponent stay. Shifting 16 digits
    // left by one drops the leading 1; 5 shifted by 15 just fits, and by 16 it is gone. A NaN
    // shifts its payload and keeps its kind.
    struct {
        DecimalNumber a;
        int left;
        uint32_t n;
        const char *value;
    } cases[] = {
        {n64("1234567890123456", 3), 1, 1, "2345678901234560E3"},
        {n64("1234567890123456", 3), 0, 20, "0E3"},
        {n64("1234567890123456", 3), 0, 3, "1234567890123E3"},
        {n64("-5", 0), 1, 15, "-5000000000000000E0"},
        {n64("5", 0), 1, 16, "0E0"},
        {n64("5", 0), 1, 63, "0E0"},
        {num(DFP_FormatDecimal128, "12", 0), 1, 32, "1200000000000000000000000000000000E0"},
        {special(F64, QNaN, 1, "123"), 1, 1, "-NaN1230"},
        {special(F64, SNaN, 0, "123"), 0, 2, "sNaN1"},
    };
    for (auto &c : cases) {
        DecimalNumber r;
        uint32_t status;
        DFP_RoundingCase rc;
        DFP_Environment env = envOf(1, 12);
        if (c.left)
            DFP_Shift_Coefficient_Left(&env, c.n, &c.a, &r, &status, &rc);
        else
            DFP_Shift_Coefficient_Right(&env, c.n, &c.a, &r, &status, &rc);
        EXPECT_EQ(text(r), c.value) << text(c.a) << (c.left ? " << " : " >> ") << c.n;
        EXPECT_EQ(status, 0x80000000u);
    }
    // The payload of 0x7C000000000000A3 shifted left by one is 1230.
    DecimalNumber nan = d64(0x7C000000000000A3), r;
    uint32_t status;
    DFP_RoundingCase rc;
    DFP_Environment env = envOf(1, 12);
    DFP_Shift_Coefficient_Left(&env, 1, &nan, &r, &status, &rc);
    uint64_t w;
    DFP_Pack_Double(&r, &w);
    // 0xA3 is the ten-bit group 001 010 0 011 for 123. The digits 1230 need a second group: 230 is
    // 010 011 0 000, and the leading 1 goes in bit 10, which makes 0x530.
    EXPECT_EQ(w, 0x7C00000000000530ull);
}

TEST(DfpTestsDeathTest, UndefinedOperandsAndSystems)
{
    // Only the format is set, so the kind stays zero, which the routines reject. EXPECT_EXIT runs
    // each call in a child process, so the test carries on after every exit.
    DecimalNumber u{};
    u.format = F64;
    DFP_Environment env = envOf(1, 13);
    uint32_t status, code;
    DFP_RoundingCase rc;
    EXPECT_EXIT(DFP_Test_Data_Class(&env, 1, &u, &status, &rc), testing::ExitedWithCode(129),
                "<Undefined_DFP_Type_in_DFP_Test_Data_Class>, file <common/dfp/DecimalFP_TestDataClass>");
    EXPECT_EXIT(DFP_Test_Data_Group(&env, 1, &u, &status, &code, &rc), testing::ExitedWithCode(129),
                "<Undefined_DFP_Type_in_DFP_Test_Data_Group>");
    int64_t out;
    // The message says DFP_Extract_Exponent, which differs from the name of the function called.
    EXPECT_EXIT(DFP_Extract_Biased_Exponent(&env, &u, &out, &status, &rc), testing::ExitedWithCode(129),
                "<Undefined_DFP_Type_in_DFP_Extract_Exponent>, file <common/dfp/DecimalFP_ExtractExponent>");
    EXPECT_EXIT(DFP_DataClassSetStatusFromSign(0, 3, 1, 1, &status), testing::ExitedWithCode(129),
                "<Undefined_DFP_System_in_DFP_DataClassSetSign>");
}

} // namespace

} // namespace test_ops_test
