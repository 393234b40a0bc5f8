// Scalar floating-point words in translated code: the edge cases of the SSE and x87 sequences, the
// guards that send words to the interpreter, and a differential run against the interpreter over
// special and random operands in the four rounding modes, with the divergences translated code
// makes on purpose masked where they apply (and shown to go to the interpreter in bit-accurate
// mode).
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "translator/float_rig.h"
#include "translator/jit_stubs.h"

namespace fp_emitters_test
{

namespace
{

using namespace fpw;

uint64_t bits(double d)
{
    return std::bit_cast<uint64_t>(d);
}
[[maybe_unused]] double dbl(uint64_t b)
{
    return std::bit_cast<double>(b);
}

constexpr uint64_t HOST_DEFAULT_NAN = 0xFFF8000000000000ull;
constexpr uint64_t QNAN = 0x7FF8000000000000ull;
[[maybe_unused]] constexpr uint64_t SIG_NAN = 0x7FF4000000000000ull;
constexpr uint64_t INF = 0x7FF0000000000000ull;
constexpr uint32_t FPRF = 0x1F000;

class FpWords : public FloatRig
{
  public:
    FpWords() { base = capture(); }
    // Runs the words from base with FPRs 1..4 set; true when translated code completed them.
    bool run(std::initializer_list<uint32_t> words, std::initializer_list<uint64_t> fprs, uint32_t rn = 0)
    {
        FloatState from = base;
        int n = 1;
        for (uint64_t v : fprs) {
            from.vsr[n][1] = v;
            from.vsr[n][0] = 0x5555AAAA5555AAAAull; // doubleword 1 garbage
            n++;
        }
        from.fpscr = (from.fpscr & ~3u) | rn;
        return translate(words, from, &out);
    }
    uint64_t f(int n) const { return out.vsr[n][1]; }
    uint32_t cr_field(int bf) const { return out.cr >> (28 - 4 * bf) & 0xF; }
    FloatState base{};
    FloatState out{};
};

TEST_F(FpWords, AdditionRoundsInTheGuestRoundingModeAndClearsDoublewordOne)
{
    const uint64_t tiny = bits(std::ldexp(1.0, -60));
    ASSERT_TRUE(run({fadd(3, 1, 2)}, {bits(1.0), tiny}, 2));
    EXPECT_EQ(f(3), bits(1.0) + 1);
    EXPECT_EQ(out.vsr[3][0], 0u);
    ASSERT_TRUE(run({fadd(3, 1, 2)}, {bits(1.0), tiny}, 0));
    EXPECT_EQ(f(3), bits(1.0));
    EXPECT_EQ(out.fpscr & FPRF, 0x4000u); // positive normal

    // fadds: one more rounding, to single, and widened back.
    const double a = 1.0, b = std::ldexp(1.0, -30) * 3;
    ASSERT_TRUE(run({fadds(3, 1, 2)}, {bits(a), bits(b)}, 0));
    EXPECT_EQ(f(3), bits((double)(float)(a + b)));
    EXPECT_EQ(out.vsr[3][0], 0u);
}

TEST_F(FpWords, InvalidOperationGivesTheHostDefaultNaNWithItsClass)
{
    ASSERT_TRUE(run({fsub(3, 1, 2)}, {INF, INF}));
    EXPECT_EQ(f(3), HOST_DEFAULT_NAN);
    EXPECT_EQ(out.fpscr & FPRF, 0x11000u);
}

TEST_F(FpWords, ResultClassComesFromTheLastRecordingWord)
{
    ASSERT_TRUE(run({fadd(5, 1, 2), fsub(6, 1, 2)}, {bits(1.0), bits(2.0)}));
    EXPECT_EQ(out.fpscr & FPRF, 0x8000u); // -1.0: negative normal
    ASSERT_TRUE(run({fsub(6, 1, 2), fadd(5, 1, 2), fmr(7, 6)}, {bits(1.0), bits(2.0)}));
    EXPECT_EQ(out.fpscr & FPRF, 0x4000u); // fmr records nothing
    EXPECT_EQ(f(7), bits(-1.0));
}

TEST_F(FpWords, UnorderedCompareSetsOneCrBitAndTheDifferenceClass)
{
    ASSERT_TRUE(run({fcmpu(3, 1, 2)}, {bits(1.0), QNAN}));
    EXPECT_EQ(cr_field(3), 0x1u);
    ASSERT_TRUE(run({fcmpu(3, 1, 2)}, {bits(1.0), bits(1.0)}));
    EXPECT_EQ(cr_field(3), 0x2u);
    EXPECT_EQ(out.fpscr & FPRF, 0x2000u); // +0
    ASSERT_TRUE(run({fcmpu(6, 1, 2)}, {bits(-4.0), bits(1.0)}));
    EXPECT_EQ(cr_field(6), 0x8u);
    ASSERT_TRUE(run({fcmpu(0, 1, 2)}, {bits(4.0), bits(1.0)}));
    EXPECT_EQ(cr_field(0), 0x4u);
}

TEST_F(FpWords, ConversionsSelectsAndSignOperations)
{
    struct Case {
        const char *what;
        uint32_t w;
        std::initializer_list<uint64_t> fprs;
        uint64_t f3;
    };
    const Case cases[] = {
        {"fctidz NaN", fctidz(3, 1), {QNAN}, 0x8000000000000000ull},
        {"fctidz 9.3e18", fctidz(3, 1), {bits(9.3e18)}, 0x7FFFFFFFFFFFFFFFull},
        {"fctidz 2^63", fctidz(3, 1), {bits(std::ldexp(1.0, 63))}, 0x7FFFFFFFFFFFFFFFull},
        {"fctidz -infinity", fctidz(3, 1), {INF | 1ull << 63}, 0x8000000000000000ull},
        {"fctidz -2^40", fctidz(3, 1), {bits(-std::ldexp(1.0, 40))}, (uint64_t)-(int64_t)(1ll << 40)},
        {"fsel -0.0", fsel(3, 1, 2, 4), {bits(-0.0), bits(7.0), 0, bits(9.0)}, bits(9.0)},
        {"fsel NaN", fsel(3, 1, 2, 4), {QNAN, bits(7.0), 0, bits(9.0)}, bits(7.0)},
        {"fsel -1", fsel(3, 1, 2, 4), {bits(-1.0), bits(7.0), 0, bits(9.0)}, bits(7.0)},
        {"fnmsub exact", fnmsub(3, 1, 2, 4), {bits(2.0), bits(6.0), 0, bits(3.0)}, bits(-0.0)},
        {"fneg SNaN", fneg(3, 1), {0x7FF0000000000001ull}, 0xFFF0000000000001ull},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(run({c.w}, c.fprs)) << c.what;
        EXPECT_EQ(f(3), c.f3) << c.what;
        EXPECT_EQ(out.vsr[3][0], 0u) << c.what;
    }
}

// fctiwz saturates its low word (a NaN gives the most negative word), and its high word, undefined
// in the architecture, is the one the processor options give the interpreter's result; an option
// that makes it depend on the operand's sign leaves the word to the interpreter.
TEST_F(FpWords, FctiwzSaturatesWithTheHighWordOfTheProcessorOptions)
{
    uint32_t *options = t->processor->options;
    const int shapes[] = {PO_FCTIW_DOUBLES, PO_FCTIW_SETS_RT0_31, PO_FCTIW_SETS_RT1_31, PO_TARVIS_FLOAT};
    uint32_t saved[std::size(shapes)];
    for (size_t i = 0; i < std::size(shapes); i++)
        saved[i] = options[shapes[i]];
    const struct {
        uint64_t operand;
        uint32_t low;
    } cases[] = {{bits(-3.7), 0xFFFFFFFDu}, {bits(3e9), 0x7FFFFFFFu}, {bits(-3e10), 0x80000000u},
                 {QNAN, 0x80000000u},       {INF, 0x7FFFFFFFu},       {bits(2147483647.9), 0x7FFFFFFFu}};
    for (int shape = -1; shape < 3; shape++) {
        for (int option : shapes)
            options[option] = 0;
        if (shape >= 0) options[shapes[shape]] = 1;
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "option " << shape << ", operand " << std::hex << c.operand);
            FloatState from = base;
            from.vsr[2][1] = c.operand;
            const FloatState want = interpret(fctiwz(5, 2), from);
            FloatState got{};
            ASSERT_TRUE(translate(fctiwz(5, 2), from, &got));
            EXPECT_EQ((uint32_t)want.vsr[5][1], c.low);
            EXPECT_EQ(got.vsr[5][1], want.vsr[5][1]);
        }
    }
    options[PO_TARVIS_FLOAT] = 1;
    FloatState got{};
    EXPECT_FALSE(translate(fctiwz(5, 2), base, &got));
    for (size_t i = 0; i < std::size(shapes); i++)
        options[shapes[i]] = saved[i];
}

TEST_F(FpWords, MffsAppliesThePendingClassFirst)
{
    base.fpscr = 0x000000F0; // enables, which mffs shows as they are
    ASSERT_TRUE(run({fdiv(3, 1, 2), mffs(5)}, {bits(1.0), bits(-3.0)}));
    EXPECT_EQ(f(5), 0x80F0u); // negative normal, bits 0-31 zero
}

TEST_F(FpWords, GuardsSendWordsToTheInterpreter)
{
    r.m.machine->turbo_fmadd = 0;
    EXPECT_FALSE(run({fmadd(3, 1, 2, 4)}, {bits(1.0), bits(1.0), 0, bits(1.0)}));
    EXPECT_EQ(t->turbo.reason, EXIT_FP);
    r.m.machine->turbo_fmadd = 1;
    EXPECT_EQ(run({fmadd(3, 1, 2, 4)}, {bits(1.0), bits(1.0), 0, bits(1.0)}), turbo_host_has_FMA != 0);

    r.m.machine->bit_accurate = 1;
    EXPECT_FALSE(run({fadd(3, 1, 2)}, {bits(1.0), bits(1.0)}));
    EXPECT_EQ(t->turbo.reason, EXIT_FP);
    base.gpr[9] = DATA_PA;
    memcpy(base.data, "\x40\x00\x00\x00\x00\x00\x00\x00", 8);
    EXPECT_TRUE(run({fpw::lfd(3, 9, 0), fmr(4, 3)}, {}));
    EXPECT_EQ(f(4), bits(2.0));
    r.m.machine->bit_accurate = 0;

    // Without MSR[FP] the load leaves before its address is translated (0x900000 is unmapped).
    base.msr &= ~0x2000ull;
    base.gpr[9] = 0x900000;
    EXPECT_FALSE(run({fpw::lfd(3, 9, 0)}, {}));
    EXPECT_EQ(t->turbo.reason, EXIT_FP);
}

TEST_F(FpWords, SinglePrecisionLoadAndStoreUseThePageByteOrder)
{
    base.gpr[9] = DATA_PA;
    const uint8_t one_and_a_half[4] = {0x3F, 0xC0, 0x00, 0x00};
    memcpy(base.data + 4, one_and_a_half, 4);
    ASSERT_TRUE(run({lfs(3, 9, 4), stfs(3, 9, 8)}, {}));
    EXPECT_EQ(f(3), bits(1.5));
    EXPECT_EQ(0, memcmp(out.data + 8, one_and_a_half, 4));
    EXPECT_FALSE(run({lfs(3, 9, 2)}, {})); // misaligned
    EXPECT_EQ(t->turbo.reason, EXIT_ALIGN);
}

// The fused forms round once, as the interpreter does: a product's rounding error survives its
// own subtraction, a negated form negates after rounding (a directed mode rounds the magnitude the
// same way, an exact zero sum becomes -0), a single form rounds the exact value, not the double.
// What the host could answer otherwise (a NaN result, a double halfway between two singles or
// below the smallest normal single) and every fused form on a host without FMA3 leave for the
// interpreter.
TEST_F(FpWords, FusedFormsRoundOnceOrLeave)
{
    if (!turbo_host_has_FMA) GTEST_SKIP() << "the host has no FMA3";
    const uint64_t u = 0x3FF0000000000001ull, v = 0xBFF0000000000002ull; // 1 + 2^-52, -(1 + 2^-51)
    const uint64_t w = 0x3FF0000000400000ull, h = 0x3E6F000000000000ull; // 1 + 2^-30, 31 x 2^-29
    const uint32_t fmadds = a(59, 29, 5, 1, 2, 3), fnmadds = a(59, 31, 5, 1, 2, 3);
    const uint32_t fmsub = a(63, 28, 5, 1, 2, 3), fnmadd = a(63, 31, 5, 1, 2, 3);
    struct Case {
        const char *what;
        uint32_t w;
        uint64_t fa, fb, fc; // FRA, FRB, FRC
        uint32_t rn;
        bool leaves;
        uint64_t result; // checked against the interpreter's too
    } cases[] = {
        {"fmadd: the product's error", fmadd(5, 1, 2, 3), u, v, u, 0, false, bits(0x1p-104)},
        {"fmsub: the product's error", fmsub, u, v ^ 1ull << 63, u, 0, false, bits(0x1p-104)},
        {"fnmsub: 3 x 2 - 6 is -0", fnmsub(5, 1, 2, 3), bits(3.0), bits(6.0), bits(2.0), 0, false,
         bits(-0.0)},
        {"fnmadd: 1 x 1 - 1 is -0", fnmadd, bits(1.0), bits(-1.0), bits(1.0), 0, false, bits(-0.0)},
        {"fnmadd: 1 x 1 - 1 toward -inf is +0", fnmadd, bits(1.0), bits(-1.0), bits(1.0), 3, false,
         bits(0.0)},
        // A third times 3 is 1 - 2^-54, halfway between two doubles: rounded up, then negated.
        {"fnmadd: a third times 3 toward +inf", fnmadd, 0x3FD5555555555555ull, 0, bits(3.0), 2, false,
         bits(-1.0)},
        {"fnmadd: a third times 3 toward -inf", fnmadd, 0x3FD5555555555555ull, 0, bits(3.0), 3, false,
         0xBFEFFFFFFFFFFFFFull},
        {"fmadds: halfway in double, above it exactly", fmadds, w, h, w, 0, true, 0x3FF0000020000000ull},
        {"fnmadds: the same negated", fnmadds, w, h, w, 0, true, 0xBFF0000020000000ull},
        {"fmadds: ordinary", fmadds, bits(1.5), bits(0.25), bits(3.0), 0, false, bits(4.75)},
        {"fmadds: below the smallest normal single", fmadds, bits(0x1p-140), 0, bits(1.0), 0, true,
         bits(0x1p-140)},
        {"fmadd: a NaN operand", fmadd(5, 1, 2, 3), bits(1.0), 0x7FF0000000000001ull, bits(1.0), 0, true,
         0x7FF8000000000001ull},
        {"fnmadd: infinity times 0", fnmadd, INF, bits(1.0), 0, 0, true, QNAN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FloatState from = base;
        from.vsr[1][1] = c.fa;
        from.vsr[2][1] = c.fb;
        from.vsr[3][1] = c.fc;
        from.fpscr = c.rn;
        const FloatState want = interpret(c.w, from);
        EXPECT_EQ(want.vsr[5][1], c.result) << std::hex << want.vsr[5][1];
        FloatState got{};
        const bool done = translate(c.w, from, &got);
        EXPECT_EQ(done, !c.leaves);
        if (done) {
            EXPECT_EQ(got.vsr[5][1], c.result) << std::hex << got.vsr[5][1];
            EXPECT_EQ(got.vsr[5][0], 0u);
            EXPECT_EQ(got.fpscr & FPRF, want.fpscr & FPRF);
        } else {
            EXPECT_EQ(t->turbo.reason, EXIT_FP);
            EXPECT_EQ(got.vsr[5][1], from.vsr[5][1]); // nothing written
        }
    }
    turbo_host_has_FMA = 0;
    FloatState got{};
    EXPECT_FALSE(translate(fmadd(5, 1, 2, 3), base, &got));
    EXPECT_EQ(t->turbo.reason, EXIT_FP);
    turbo_host_has_FMA = 1;
}

// The differential run. Each word has its divergence rules: what translated code may do
// differently from the interpreter outside bit-accurate mode.
enum Rule : unsigned {
    EXACT = 0,
    NO_FPRF = 1,         // records no class (the interpreter's FPRF is not compared)
    DEFAULT_NAN = 2,     // invalid operations give the host default NaN
    DOUBLE_ROUNDING = 8, // rounded twice (single kinds): one ulp apart
    CORRECT_RECIP = 64,  // fre: the correctly rounded reciprocal
    DIFF_CLASS = 128,    // fcmpu: FPRF is the class of FRA - FRB
    FUSED = 256,         // fused: a NaN result, or a single the double could round wrong, leaves
};

struct Word {
    const char *name;
    uint32_t w;
    unsigned rules;
    int single;
};

const Word words[] = {
    {"fadd", fadd(5, 1, 2), DEFAULT_NAN, 0},
    {"fadds", fadds(5, 1, 2), DEFAULT_NAN | DOUBLE_ROUNDING, 1},
    {"fsub", fsub(5, 1, 2), DEFAULT_NAN, 0},
    {"fsubs", a(59, 20, 5, 1, 2, 0), DEFAULT_NAN | DOUBLE_ROUNDING, 1},
    {"fmul", fmul(5, 1, 3), DEFAULT_NAN, 0},
    {"fmuls", a(59, 25, 5, 1, 0, 3), DEFAULT_NAN | DOUBLE_ROUNDING, 1},
    {"fdiv", fdiv(5, 1, 2), DEFAULT_NAN, 0},
    {"fsqrt", a(63, 22, 5, 0, 2, 0), DEFAULT_NAN, 0},
    {"fre", a(63, 24, 5, 0, 2, 0), CORRECT_RECIP, 0},
    {"frsp", x(12, 5, 0, 2), DEFAULT_NAN, 1},
    {"fcfid", x(846, 5, 0, 2), 0, 0},
    {"fctiwz", fctiwz(5, 2), NO_FPRF, 0},
    {"fctidz", fctidz(5, 2), NO_FPRF, 0},
    {"fmadd", fmadd(5, 1, 2, 3), FUSED, 0},
    {"fmadds", a(59, 29, 5, 1, 2, 3), FUSED, 1},
    {"fmsub", a(63, 28, 5, 1, 2, 3), FUSED, 0},
    {"fmsubs", a(59, 28, 5, 1, 2, 3), FUSED, 1},
    {"fnmadd", a(63, 31, 5, 1, 2, 3), FUSED, 0},
    {"fnmadds", a(59, 31, 5, 1, 2, 3), FUSED, 1},
    {"fnmsubs", a(59, 30, 5, 1, 2, 3), FUSED, 1},
    {"fnmsub", fnmsub(5, 1, 2, 3), FUSED, 0},
    {"fcmpu", fcmpu(5, 1, 2), DIFF_CLASS, 0},
    {"fsel", fsel(5, 1, 2, 3), NO_FPRF, 0},
    {"fabs", x(264, 5, 0, 2), NO_FPRF, 0},
    {"fnabs", x(136, 5, 0, 2), NO_FPRF, 0},
    {"fneg", fneg(5, 2), NO_FPRF, 0},
    {"fmr", fmr(5, 2), NO_FPRF, 0},
};

const uint64_t specials[] = {0, 0x8000000000000000ull, INF, INF | 1ull << 63, QNAN, SIG_NAN, 1,
                             0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                             bits(1.0), bits(-1.0), bits(3e10), bits(-2.5)};

bool is_nan(uint64_t v)
{
    return (v & 0x7FFFFFFFFFFFFFFFull) > INF;
}

// Whether a fused word may leave for the interpreter from these operands: its result is a NaN, or
// (single forms) the double the host's fused multiply-add gives in the word's rounding mode is
// halfway between two singles or below the smallest normal single.
bool fused_leaves(const Word &word, const FloatState &from)
{
    static const int modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    const double a = dbl(from.vsr[1][1]), b = dbl(from.vsr[2][1]), c = dbl(from.vsr[3][1]);
    const bool subtract = strstr(word.name, "sub") != nullptr;
    const int saved = fegetround();
    fesetround(modes[from.fpscr & 3]);
    volatile double va = a, vb = subtract ? -b : b, vc = c;
    const double r = std::fma(va, vc, vb);
    fesetround(saved);
    const uint64_t m = bits(r) & ~(1ull << 63);
    if (is_nan(bits(r))) return true;
    return word.single && ((m & 0x1FFFFFFF) == 0x10000000 || (m != 0 && m < 0x3810000000000000ull));
}

// Ulp distance of two doubles of one sign (as singles for the single kinds).
uint64_t ulps(uint64_t p, uint64_t q, int single)
{
    if (single) {
        p = std::bit_cast<uint32_t>((float)dbl(p));
        q = std::bit_cast<uint32_t>((float)dbl(q));
    }
    return p > q ? p - q : q - p;
}

std::string hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

// The host's result of an SSE operation in rounding mode rn, for the oracles of fre and fcmpu.
__attribute__((noinline)) double host_in_mode(int rn, double (*op)(double, double), double p, double q)
{
    static const int modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    const int saved = fegetround();
    fesetround(modes[rn]);
    volatile double vp = p, vq = q;
    volatile double r = op(vp, vq);
    fesetround(saved);
    return r;
}

// Each difference translated code makes on purpose, from operands that show it: outside
// bit-accurate mode the translated words complete with another result than the interpreter's; in
// bit-accurate mode they give the interpreter's result or leave the word to the interpreter.
TEST_F(FpWords, BitAccurateModeRemovesEachDifference)
{
    struct Case {
        const char *what;
        uint32_t w;
        uint64_t f1, f2;
        uint64_t fpscr;
    } cases[] = {
        {"mffs: upper word", mffs(5), 0, 0, 0x00000001000000F0ull}, // DRN 1 in the upper word
        {"fadd inexact: FPSCR status", fadd(5, 1, 2), bits(1.0), bits(std::ldexp(1.0, -60)), 0},
        {"fdiv by zero: FPSCR status", fdiv(5, 1, 2), bits(1.0), 0, 0},
        // Halfway and a little above between two singles: the store keeps the leading bits.
        {"stfs: rounding", stfs(1, 9, 8), 0x3FF0000030000001ull, 0, 0},
    };
    for (const Case &c : cases) {
        FloatState from = base;
        from.vsr[1][1] = c.f1;
        from.vsr[2][1] = c.f2;
        from.fpscr = c.fpscr;
        from.gpr[9] = DATA_PA;
        const FloatState want = interpret(c.w, from);
        for (int accurate = 0; accurate < 2; accurate++) {
            SCOPED_TRACE(testing::Message() << c.what << (accurate ? ", bit-accurate" : ", fast"));
            r.m.machine->bit_accurate = accurate;
            FloatState got{};
            const bool done = translate(c.w, from, &got);
            const bool same = got.vsr[5][1] == want.vsr[5][1] && got.fpscr == want.fpscr &&
                              got.cr == want.cr && memcmp(got.data, want.data, sizeof got.data) == 0;
            const std::string shown = "FPR5 " + hex(got.vsr[5][1]) + " want " + hex(want.vsr[5][1]) +
                                      ", FPSCR " + hex(got.fpscr) + " want " + hex(want.fpscr) + ", stored " +
                                      hex(got.data[8] * 0x1000000ull + got.data[9] * 0x10000ull +
                                          got.data[10] * 0x100ull + got.data[11]) +
                                      " want " +
                                      hex(want.data[8] * 0x1000000ull + want.data[9] * 0x10000ull +
                                          want.data[10] * 0x100ull + want.data[11]);
            if (!accurate) {
                EXPECT_TRUE(done);
                EXPECT_FALSE(same) << shown;
            } else if (done) {
                EXPECT_TRUE(same) << shown;
            } else {
                EXPECT_EQ(t->turbo.reason, EXIT_FP);
            }
        }
    }
    r.m.machine->bit_accurate = 0;
}

class FpDifferential : public FloatRig, public ::testing::WithParamInterface<int>
{
};

// Operand samples per word and rounding mode. Every sample runs in a job of a kernel of its own,
// and ThreadSanitizer keeps memory for each job's fiber after it ends: its builds draw fewer, so
// the run fits in memory.
#if defined(__SANITIZE_THREAD__)
constexpr int SAMPLES = 10;
#else
constexpr int SAMPLES = 60;
#endif

// Every word from special and random operands in every rounding mode: translated code agrees with
// the interpreter on FPR bits, doubleword 1, the CR and FPRF, except for the listed divergences,
// which exist only outside bit-accurate mode.
TEST_P(FpDifferential, TranslatedWordsAgreeWithTheInterpreter)
{
    const int bit_accurate = GetParam();
    r.m.machine->bit_accurate = bit_accurate;
    std::mt19937_64 random(7);
    auto operand = [&]() -> uint64_t {
        switch (random() % 4) {
        case 0:
            return specials[random() % std::size(specials)];
        case 1:
            return bits((double)std::bit_cast<float>((uint32_t)random())); // a single
        case 2:
            return bits(std::ldexp((double)(int64_t)random(), (int)(random() % 80) - 100));
        default:
            return random();
        }
    };
    FloatState from = capture();
    int compared = 0, translated = 0, left = 0;
    for (const Word &word : words) {
        for (int rn = 0; rn < 4; rn++) {
            for (int i = 0; i < SAMPLES; i++) {
                for (int n = 1; n <= 3; n++) {
                    from.vsr[n][1] = operand();
                    from.vsr[n][0] = random();
                }
                from.vsr[5][0] = random();
                from.fpscr = rn | (uint32_t)(random() % 0x20) << 12; // a previous FPRF
                from.cr = (uint32_t)random();
                const FloatState want = interpret(word.w, from);
                FloatState got{};
                const bool done = translate(word.w, from, &got);
                compared++;
                if (!done) {
                    ASSERT_EQ(t->turbo.reason, EXIT_FP) << word.name;
                    if (!bit_accurate) {
                        EXPECT_TRUE((word.rules & FUSED) && fused_leaves(word, from)) << word.name << " left";
                        left++;
                    }
                    continue;
                }
                translated++;
                const uint64_t a = from.vsr[1][1], b = from.vsr[2][1], c = from.vsr[3][1];
                const uint64_t e = want.vsr[5][1], g = got.vsr[5][1];
                const std::string where = std::string(word.name) + " rn " + std::to_string(rn) + " a " +
                                          hex(a) + " b " + hex(b) + " c " + hex(c) + " want " + hex(e) +
                                          " got " + hex(g);
                const unsigned rules = bit_accurate ? 0 : word.rules;
                bool value_masked = false;
                if (e != g) {
                    const bool default_nan = (rules & DEFAULT_NAN) && g == HOST_DEFAULT_NAN && e == QNAN;
                    const bool twice = (rules & DOUBLE_ROUNDING) && !is_nan(e) && (e >> 63) == (g >> 63) &&
                                       ulps(e, g, word.single) <= 1;
                    const bool recip = (rules & CORRECT_RECIP) &&
                                       g == bits(host_in_mode(
                                                rn, [](double, double q) { return 1.0 / q; }, 0, dbl(b)));
                    value_masked = default_nan || twice || recip;
                    EXPECT_TRUE(value_masked) << where;
                }
                EXPECT_EQ(want.vsr[5][0], got.vsr[5][0]) << where << " (doubleword 1)";
                EXPECT_EQ(want.cr, got.cr) << where;
                if ((rules & DIFF_CLASS) != 0) {
                    const double d = host_in_mode(
                        rn, [](double p, double q) { return p - q; }, dbl(a), dbl(b));
                    EXPECT_EQ(got.fpscr & FPRF, (micro_DBL_FPRF(bits(d), 3) & 0x1F) << 12) << where;
                } else if (!(rules & NO_FPRF) && !value_masked) {
                    // The pending record classifies in double format: a single-precision
                    // denormal result reads as a normal one.
                    const double m = std::fabs(dbl(g));
                    const bool single_denormal = word.single && !bit_accurate && m != 0 && m < 0x1p-126 &&
                                                 (got.fpscr & FPRF) == ((want.fpscr & FPRF) & ~0x10000u);
                    if (!single_denormal) {
                        EXPECT_EQ(want.fpscr & FPRF, got.fpscr & FPRF) << where;
                    }
                }
                EXPECT_EQ(want.fpscr & 3, got.fpscr & 3) << where;
                if (bit_accurate) {
                    EXPECT_EQ(want.fpscr, got.fpscr) << where;
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    // Outside bit-accurate mode every word is translated but the fused forms' few leaves; inside it
    // only the bit moves are.
    EXPECT_EQ(translated, bit_accurate ? 4 * SAMPLES : compared - left);
    EXPECT_LT(left, compared / 20);
}

INSTANTIATE_TEST_SUITE_P(BitAccurate, FpDifferential, ::testing::Values(0, 1));

} // namespace

} // namespace fp_emitters_test
