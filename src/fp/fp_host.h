// Double-precision arithmetic on host doubles for the common operations in round-to-nearest, with
// the rounding status the FP160 path reports (FI: inexact, FR: the magnitude rounded up), taken
// only when operands and result are ordinary (zero or normal, far from underflow and overflow);
// and the FPSCR and FPSCR_CHANGE that an ordinary result leaves. Inexactness and its direction come
// from the exact error of the host operation (error-free sums and fused multiply-add residuals),
// so the host's status flags are never read.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "processor/regs/fpscr_bits.h"

namespace fp_host
{

constexpr uint64_t SIGN = 0x8000000000000000ull;
constexpr uint64_t EXPONENT = 0x7FF0000000000000ull;
// Magnitudes from 2^-960 to below 2^1000: every error term of the operations is representable.
constexpr uint64_t LOW = (1023ull - 960) << 52;
constexpr uint64_t HIGH = (1023ull + 1000) << 52;

inline double to_double(uint64_t bits)
{
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}
inline uint64_t to_bits(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}

// A finite operand that is zero or normal.
inline bool ordinary(uint64_t b)
{
    const uint64_t e = b & EXPONENT;
    return e != EXPONENT && (e != 0 || (b << 1) == 0);
}
// Zero, or a magnitude within [2^-960, 2^1000).
inline bool roomy(uint64_t b)
{
    const uint64_t m = b & ~SIGN;
    return m == 0 || (m >= LOW && m < HIGH);
}
inline bool nonzero_roomy(uint64_t b)
{
    const uint64_t m = b & ~SIGN;
    return m >= LOW && m < HIGH;
}

// s + t = a + b exactly.
inline void two_sum(double a, double b, double &s, double &t)
{
    s = a + b;
    const double bb = s - a;
    t = (a - (s - bb)) + (b - bb);
}

// A rounded result: its bits, FI and FR.
struct Result {
    uint64_t bits;
    bool inexact, rounded_up;
};

// The result r of an exact value x, given the sign of x - r (-1, 0, 1); false when r is 0 but x is
// not (an underflow) or r is out of range.
inline bool finish(double r, int error_sign, Result *out)
{
    const uint64_t bits = to_bits(r);
    if (!roomy(bits) || (r == 0 && error_sign != 0)) return false;
    out->bits = bits;
    out->inexact = error_sign != 0;
    // The magnitude went up when the error points back toward zero.
    out->rounded_up = error_sign != 0 && ((r > 0) == (error_sign < 0));
    return true;
}

inline int sign_of(double d)
{
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// a + b (b negated for a subtraction).
inline bool add(uint64_t a, uint64_t b, Result *out)
{
    if (!ordinary(a) || !ordinary(b)) return false;
    double r, e;
    two_sum(to_double(a), to_double(b), r, e);
    return finish(r, sign_of(e), out);
}

// a * c.
inline bool multiply(uint64_t a, uint64_t c, Result *out)
{
    if (!ordinary(a) || !ordinary(c)) return false;
    const double x = to_double(a), y = to_double(c);
    const double r = x * y;
    if (r == 0) return (x == 0 || y == 0) && finish(r, 0, out);
    if (!nonzero_roomy(to_bits(r))) return false;
    return finish(r, sign_of(std::fma(x, y, -r)), out);
}

// a / b: the remainder a - r*b is exact, and the quotient's error has its sign times b's.
inline bool divide(uint64_t a, uint64_t b, Result *out)
{
    if (!ordinary(a) || !nonzero_roomy(b) || !roomy(a)) return false;
    const double x = to_double(a), y = to_double(b);
    const double r = x / y;
    if (x == 0) return finish(r, 0, out);
    if (!nonzero_roomy(to_bits(r))) return false;
    const int remainder = sign_of(std::fma(-r, y, x));
    return finish(r, y > 0 ? remainder : -remainder, out);
}

// The square root of a zero or positive b: the remainder b - r*r has the sign of the error.
inline bool square_root(uint64_t b, Result *out)
{
    if ((b << 1) == 0) {
        out->bits = b;
        out->inexact = out->rounded_up = false;
        return true;
    }
    if ((b & SIGN) || !nonzero_roomy(b)) return false;
    const double x = to_double(b);
    const double r = std::sqrt(x);
    return finish(r, sign_of(std::fma(-r, r, x)), out);
}

// a * c + b, rounded once. The exact value is s + sl + pl with p + pl = a*c and s + sl = p + b;
// its difference from r is summed exactly where Sterbenz's lemma makes s - r exact, and its sign
// read when the last parts cannot outweigh the leading one. Otherwise false.
inline bool multiply_add(uint64_t a, uint64_t c, uint64_t b, Result *out)
{
    if (!ordinary(a) || !ordinary(c) || !ordinary(b)) return false;
    const double x = to_double(a), y = to_double(c), z = to_double(b);
    const double p = x * y;
    if (p == 0 ? (x != 0 && y != 0) : !nonzero_roomy(to_bits(p))) return false;
    const double pl = std::fma(x, y, -p);
    const double r = std::fma(x, y, z);
    double s, sl;
    two_sum(p, z, s, sl);
    const bool sterbenz =
        r == 0 || s == 0 ||
        ((r > 0) == (s > 0) && std::fabs(s) <= 2 * std::fabs(r) && std::fabs(r) <= 2 * std::fabs(s));
    if (!sterbenz) return false;
    const double d = s - r;
    double t, tl, u, ul;
    two_sum(d, sl, t, tl);
    two_sum(t, pl, u, ul); // exact - r = u + ul + tl (ul is 0 when u is)
    int sign;
    if (u == 0)
        sign = sign_of(tl);
    else if (std::fabs(tl) <= std::fabs(u) / 4)
        sign = sign_of(u);
    else
        return false;
    return finish(r, sign, out);
}

// The signed doubleword b converted: exact below 2^53 in magnitude, else the conversion back (2^63
// itself being out of range) tells the direction.
inline bool from_integer(uint64_t b, Result *out)
{
    const int64_t i = (int64_t)b;
    const double r = (double)i;
    int sign;
    if (i > -(1ll << 53) && i < (1ll << 53))
        sign = 0;
    else if (r >= 9223372036854775808.0)
        sign = -1;
    else
        sign = i > (int64_t)r ? 1 : i < (int64_t)r ? -1 : 0;
    return finish(r, sign, out);
}

// The class of an ordinary result in FPRF: zero or normal, by sign.
inline uint32_t fprf_of(uint64_t bits)
{
    if ((bits << 1) == 0) return (bits & SIGN) ? 0x12 : 0x02;
    return (bits & SIGN) ? 0x08 : 0x04;
}

inline bool enabled_exception(uint64_t f)
{
    return ((f & FPSCR_VX) && (f & FPSCR_VE)) || ((f & FPSCR_OX) && (f & FPSCR_OE)) ||
           ((f & FPSCR_UX) && (f & FPSCR_UE)) || ((f & FPSCR_ZX) && (f & FPSCR_ZE)) ||
           ((f & FPSCR_XX) && (f & FPSCR_XE));
}

// VX from the invalid-operation bits and FEX from the enabled exceptions.
inline uint64_t with_summary_bits(uint64_t f)
{
    f = (f & FPSCR_INVALID_BITS) ? f | FPSCR_VX : f & ~(uint64_t)FPSCR_VX;
    return enabled_exception(f) ? f | FPSCR_FEX : f & ~(uint64_t)FPSCR_FEX;
}

// What an instruction leaves in FPSCR and FPSCR_CHANGE.
struct Status {
    uint64_t fpscr, change;
};

// FPSCR_CHANGE of the exceptions newly raised, under the current control bits.
inline uint64_t change_of(uint64_t fpscr, uint64_t raised)
{
    uint64_t s = (fpscr & FPSCR_CONTROL_BITS) | raised;
    if (s & FPSCR_INVALID_BITS) s |= FPSCR_VX;
    if (enabled_exception(s)) s |= FPSCR_FEX;
    s = (s & FPSCR_EXCEPTION_BITS) ? s | FPSCR_FX : s & ~(uint64_t)FPSCR_FX;
    return s & ~(uint64_t)FPSCR_CONTROL_BITS;
}

// An ordinary result delivered under the row's FPSCR mask `mask`: FI (with XX, and FX when XX was
// clear or force_fx), FR, FPRF, VX and FEX, each step kept to the implemented bits; the new
// exceptions are XX alone.
inline Status ordinary_status(uint64_t f, uint64_t mask, uint64_t implemented, const Result &r, bool force_fx)
{
    const uint64_t exceptions = mask & FPSCR_EXC_MASK_BITS;
    uint64_t raised = 0;
    if (r.inexact) {
        if (mask & FPSCR_XX) {
            if ((mask & FPSCR_FX) && (!(f & FPSCR_XX) || force_fx)) f |= FPSCR_FX;
            f |= FPSCR_XX;
            raised |= FPSCR_XX & exceptions;
        }
        f |= mask & FPSCR_FI;
    } else {
        f &= ~(mask & FPSCR_FI);
    }
    f = with_summary_bits(f) & implemented;
    f = r.rounded_up ? f | (mask & FPSCR_FR) : f & ~(mask & FPSCR_FR);
    f = with_summary_bits(f) & implemented;
    if (mask & FPSCR_FPRF) f = ((f & ~(uint64_t)FPSCR_FPRF) | (uint64_t)fprf_of(r.bits) << 12) & implemented;
    f = with_summary_bits(f) & implemented;
    return {f, change_of(f, raised)};
}

// A vector of two ordinary results delivered one element after the other under the row's mask
// (which for the vector forms leaves FI, FR and FPRF alone): the exceptions newly raised by
// either element count.
inline Status vector_status(uint64_t f, uint64_t mask, uint64_t implemented, const Result &first,
                            const Result &second, bool force_fx)
{
    const Status a = ordinary_status(f, mask, implemented, first, force_fx);
    const Status b = ordinary_status(a.fpscr, mask, implemented, second, force_fx);
    const uint64_t raised = (first.inexact || second.inexact) ? FPSCR_XX & mask & FPSCR_EXC_MASK_BITS : 0;
    return {b.fpscr, change_of(b.fpscr, raised)};
}

// An unordered-or-ordered compare without a signalling NaN: FPCC gets the result, nothing is raised.
inline Status compare_status(uint64_t f, uint64_t implemented, uint32_t cc)
{
    f = ((f & ~(uint64_t)FPSCR_FPCC) | (uint64_t)cc << 12) & implemented;
    f = with_summary_bits(f) & implemented;
    return {f, change_of(f, 0)};
}

} // namespace fp_host
