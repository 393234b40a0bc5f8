// The host arithmetic of fp_host.h against the exact reference in round-to-nearest: wherever it
// takes an operation, the result bits, inexactness and rounding direction are the reference's; it
// takes most ordinary operands (cancellation included) and refuses what is not ordinary.
#include <gtest/gtest.h>

#include <random>

#include "fp/fp_host.h"
#include "fp_reference.h"

namespace fp_host_test
{

namespace
{

using fpref::DOUBLE;
using fpref::Exact;

enum class Op { ADD, MUL, DIV, SQRT, FMA, CFID };

Exact value(uint64_t bits)
{
    return fpref::decode(DOUBLE, bits);
}

// The exact result of op on the operands, rounded to nearest.
fpref::Rounded reference(Op op, uint64_t a, uint64_t b, uint64_t c)
{
    switch (op) {
    case Op::ADD:
        return fpref::round(fpref::add(value(a), value(b), 0), DOUBLE, 0);
    case Op::MUL:
        return fpref::round(fpref::multiply(value(a), value(c)), DOUBLE, 0);
    case Op::DIV:
        return fpref::round(fpref::divide(value(a), value(b)), DOUBLE, 0);
    case Op::SQRT:
        return fpref::round(fpref::square_root(value(b)), DOUBLE, 0);
    case Op::FMA:
        return fpref::round(fpref::add(fpref::multiply(value(a), value(c)), value(b), 0), DOUBLE, 0);
    default: {
        Exact x;
        const int64_t i = (int64_t)b;
        x.negative = i < 0;
        x.m = mpz_class((unsigned long)(i < 0 ? 0 - b : b));
        return fpref::round(x, DOUBLE, 0);
    }
    }
}

bool host(Op op, uint64_t a, uint64_t b, uint64_t c, fp_host::Result *r)
{
    switch (op) {
    case Op::ADD:
        return fp_host::add(a, b, r);
    case Op::MUL:
        return fp_host::multiply(a, c, r);
    case Op::DIV:
        return fp_host::divide(a, b, r);
    case Op::SQRT:
        return fp_host::square_root(b, r);
    case Op::FMA:
        return fp_host::multiply_add(a, c, b, r);
    default:
        return fp_host::from_integer(b, r);
    }
}

// An ordinary operand: zero or normal, mostly near 1, sometimes far out.
uint64_t operand(std::mt19937_64 &random)
{
    const uint64_t fraction = random() & 0x800FFFFFFFFFFFFFull;
    switch (random() % 8) {
    case 0:
        return fraction & 0x8000000000000000ull; // a signed zero
    case 1:
        return fraction | (uint64_t)(1 + random() % 2046) << 52;
    case 2: // few significant bits: exact results
        return (fraction & 0x800FF00000000000ull) | (uint64_t)(1013 + random() % 20) << 52;
    default:
        return fraction | (uint64_t)(1013 + random() % 20) << 52;
    }
}

TEST(FpHost, AgreesWithTheExactReference)
{
    struct Case {
        const char *name;
        Op op;
    } cases[] = {{"add", Op::ADD},          {"multiply", Op::MUL},     {"divide", Op::DIV},
                 {"square root", Op::SQRT}, {"multiply-add", Op::FMA}, {"from integer", Op::CFID}};
    std::mt19937_64 random(11);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int taken = 0, inexact = 0, rounded_up = 0;
        constexpr int RUNS = 40000;
        for (int i = 0; i < RUNS; i++) {
            const uint64_t a = operand(random), c = operand(random);
            uint64_t b = operand(random);
            if (k.op == Op::SQRT) b &= ~fp_host::SIGN;
            // Cancellation: b near -a (sums) or near -(a * c) (multiply-add), a few units apart.
            const double product = fp_host::to_double(a) * fp_host::to_double(c);
            if (random() % 3 == 0 && k.op == Op::ADD) b = (a ^ fp_host::SIGN) + random() % 5 - 2;
            if (random() % 3 == 0 && k.op == Op::FMA) b = fp_host::to_bits(-product) + random() % 5 - 2;
            if (k.op == Op::CFID)
                b = random() % 2 ? random() : (uint64_t)(int64_t)(random() % 20000000) - 10000000;
            fp_host::Result got;
            if (!host(k.op, a, b, c, &got)) continue;
            taken++;
            const fpref::Rounded want = reference(k.op, a, b, c);
            ASSERT_FALSE(want.nan || want.overflow || want.tiny || want.invalid || want.divide_zero)
                << std::hex << a << " " << b << " " << c;
            ASSERT_EQ(got.bits, (uint64_t)want.bits) << std::hex << a << " " << b << " " << c;
            ASSERT_EQ(got.inexact, want.inexact) << std::hex << a << " " << b << " " << c;
            ASSERT_EQ(got.rounded_up, want.rounded_up) << std::hex << a << " " << b << " " << c;
            inexact += got.inexact;
            rounded_up += got.rounded_up;
        }
        EXPECT_GT(taken, RUNS / 2);
        EXPECT_GT(inexact, 0);
        EXPECT_GT(rounded_up, 0);
        EXPECT_LT(inexact, taken);
    }
}

TEST(FpHost, RefusesWhatIsNotOrdinary)
{
    const uint64_t one = 0x3FF0000000000000ull, two = 0x4000000000000000ull;
    const uint64_t denormal = 1, infinity = 0x7FF0000000000000ull, nan = 0x7FF8000000000000ull;
    const uint64_t tiny = 0x0010000000000000ull, huge = 0x7FE0000000000000ull;
    struct Case {
        const char *name;
        Op op;
        uint64_t a, b, c;
    } cases[] = {
        {"denormal operand", Op::ADD, denormal, one, 0},
        {"infinite operand", Op::ADD, infinity, one, 0},
        {"NaN operand", Op::FMA, one, nan, one},
        {"sum near overflow", Op::ADD, huge, huge, 0},
        {"product underflows", Op::MUL, tiny, 0, 0x3CB0000000000000ull},
        {"product overflows", Op::MUL, huge, 0, two},
        {"division by zero", Op::DIV, one, 0, 0},
        {"quotient overflows", Op::DIV, huge, 0x3CB0000000000000ull, 0},
        {"square root of a negative", Op::SQRT, 0, 0xBFF0000000000000ull, 0},
        {"multiply-add product underflows", Op::FMA, tiny, one, tiny},
    };
    for (const Case &k : cases) {
        fp_host::Result r;
        EXPECT_FALSE(host(k.op, k.a, k.b, k.c, &r)) << k.name;
    }
}

// The FPSCR of an inexact result: XX (with FX only when XX was clear), FI, FR, FPRF; FEX with
// XE; FPSCR_CHANGE holds the newly raised XX with FX (and FEX when enabled). Bits outside the row's
// mask stay.
TEST(FpHost, OrdinaryStatus)
{
    const uint64_t mask = 0x9B87F000; // FX OX UX XX VXSNAN VXISI FR FI FPRF
    const fp_host::Result inexact_up{0xBFF0000000000000ull, true, true};
    fp_host::Status s = fp_host::ordinary_status(FPSCR_XE, mask, ~0ull, inexact_up, false);
    EXPECT_EQ(s.fpscr, FPSCR_FX | FPSCR_FEX | FPSCR_XX | FPSCR_FR | FPSCR_FI | 0x8000ull | FPSCR_XE);
    EXPECT_EQ(s.change, FPSCR_FX | FPSCR_FEX | FPSCR_XX);
    // XX already set: FX is not set again; an exact zero clears FI and FR, FPRF +zero.
    s = fp_host::ordinary_status(FPSCR_XX | FPSCR_FI | FPSCR_FR | FPSCR_VXCVI, mask, ~0ull,
                                 {0x3FF0000000000000ull, true, false}, false);
    EXPECT_EQ(s.fpscr, FPSCR_XX | FPSCR_FI | FPSCR_VX | FPSCR_VXCVI | 0x4000ull);
    s = fp_host::ordinary_status(FPSCR_XX | FPSCR_FI | FPSCR_FR, mask, ~0ull, {0, false, false}, false);
    EXPECT_EQ(s.fpscr, FPSCR_XX | 0x2000ull);
    EXPECT_EQ(s.change, 0u);
    // force_fx sets FX on every inexact result.
    s = fp_host::ordinary_status(FPSCR_XX, mask, ~0ull, inexact_up, true);
    EXPECT_TRUE(s.fpscr & FPSCR_FX);
}

} // namespace

} // namespace fp_host_test
