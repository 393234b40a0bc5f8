// The asymmetric engine's operand model and arithmetic (see asym_ops.h).
#include "coproc/asym_crypto/asym_ops.h"

#include <cstring>

#include "runtime/message.h"

// The bit lengths stand in AsymColumn order. Size code 0 has two rows, told apart by family:
// function code 0 needs family 4 and gets the first, code 14 needs family 1 and gets the second.
// Keep at most one row per size code for any family, because asym_row takes the first match.
const RC_OP_Row RC_OP_Length[16] = {
    {0, {56, 56, 56, 56, 28, 29, 56, 56}, 5},
    {0, {56, 56, 57, 56, 28, 29, 56, 56}, 1},
    {8, {163, 163, 164, 163, -1, -1, 163, 163}, 1},
    {16, {192, 192, 192, 192, 96, 97, 192, 192}, 5},
    {24, {224, 224, 224, 224, 112, 113, 224, 224}, 5},
    {32, {233, 233, 234, 233, -1, -1, 233, 233}, 1},
    {40, {256, 256, 256, 256, 128, 129, 256, 256}, 5},
    {48, {283, 283, 284, 283, -1, -1, 283, 283}, 1},
    {56, {384, 384, 384, 384, 192, 193, 384, 384}, 5},
    {64, {409, 409, 410, 409, -1, -1, 409, 409}, 1},
    {72, {512, 512, 512, 512, 256, 257, -1, -1}, 6},
    {80, {521, 521, 521, 521, 261, 262, 521, 521}, 5},
    {88, {571, 571, 572, 571, -1, -1, 571, 571}, 1},
    {96, {1024, 1024, 1024, 1024, 512, 513, -1, -1}, 4},
    {104, {2048, 2048, 2048, 2048, 1024, 1025, -1, -1}, 4},
    {112, {4096, 4096, 4096, 4096, 2048, 2049, -1, -1}, 4},
};

namespace
{
// Group of function codes 0 to 20.
constexpr int FC_GROUP[ASYM_MAX_FC + 1] = {1, 1, 1, 2, 3, 1, 1, 7, 8, 9, 10, 4, 4, 4, 5, 6, 4, 11, 12, 13, 2};
// Family of groups 1 to 13.
constexpr int GROUP_FAMILY[14] = {0, 4, 4, 3, 1, 1, 1, 4, 2, 2, 2, 1, 1, 1};

// Row families 5 and 6 stand for sets: 5 serves families 2, 3 and 4, and 6 serves 3 and 4. Any
// other row serves its own family alone. So size code 72 serves code 4 of family 3 but not code 8
// of family 2.
bool row_serves(int row_family, int family)
{
    if (row_family == family) return true;
    if (row_family == 5) return family >= 2 && family <= 4;
    if (row_family == 6) return family == 3 || family == 4;
    return false;
}

// Operand lists by group: name and column.
struct OperandSpec {
    const char *name;
    AsymColumn column;
};
// The order fixes both the place in the operand area and the index in AsymValues. Callers use bare
// indexes, such as N at 2 in THREE and at 1 in TWO, so reordering a list means changing them too.
constexpr OperandSpec THREE[] = {{"A", COL_A}, {"B", COL_B}, {"N", COL_N}};
constexpr OperandSpec TWO[] = {{"A", COL_A}, {"N", COL_N}};
constexpr OperandSpec CRT[] = {{"A", COL_A},      {"Dp", COL_HALF1}, {"Dq", COL_HALF},
                               {"Np", COL_HALF1}, {"Nq", COL_HALF},  {"U", COL_HALF1}};

// The value of r, or zero when libcrypto refused the operation.
void settle(int ok, BIGNUM *M)
{
    // Drops whatever a failed operation left in M, so no partial value can be written as a result.
    if (!ok) BN_zero(M);
}
} // namespace

AsymValues::~AsymValues()
{
    // Entries may be null when BN_bin2bn failed; BN_free accepts null.
    for (BIGNUM *b : v)
        BN_free(b);
}

int asym_group(uint32_t fc)
{
    return fc <= ASYM_MAX_FC ? FC_GROUP[fc] : 0;
}

int asym_family(int group)
{
    return group >= 1 && group <= 13 ? GROUP_FAMILY[group] : 0;
}

const RC_OP_Row *asym_row(uint8_t size_code, uint32_t fc)
{
    const int family = asym_family(asym_group(fc));
    if (!family) return nullptr;
    // Both the size code and the family must match. Null means that the combination is not served,
    // and asym_lengths turns that into zero lengths.
    for (const RC_OP_Row &row : RC_OP_Length)
        if (row.size_code == size_code && row_serves(row.family, family)) return &row;
    return nullptr;
}

AsymLengths asym_lengths(uint8_t size_code, uint32_t fc)
{
    // Starts at zero, so a missing row and an absent column (-1) look the same to callers: length
    // 0 and slot 0. Operands of such a request take no room and are read as zero bytes.
    AsymLengths lengths{};
    if (const RC_OP_Row *row = asym_row(size_code, fc))
        for (int c = 0; c < COL_COUNT; c++)
            lengths.bits[c] = row->bits[c] > 0 ? row->bits[c] : 0;
    return lengths;
}

// Lays the operands out back to back in slots rounded up to 16 bytes, each value at the end of its
// slot. For 521 bits a value has 66 bytes in a slot of 80, so in group 1 A starts at 14, B at 94
// and N at 174.
std::vector<AsymOperand> asym_operands(int group, const AsymLengths &lengths)
{
    const OperandSpec *specs = nullptr;
    size_t count = 0;
    if (group == 1) {
        specs = THREE;
        count = 3;
    } else if (group >= 2 && group <= 6) {
        specs = TWO;
        count = 2;
    } else if (group == 7) {
        // The half columns differ by one bit, which can widen the slot. For size code 104, A takes
        // 256 bytes; Dp has 129 bytes in a slot of 144 and starts at 256 + 15 = 271; Dq has 128
        // bytes and starts at 400.
        specs = CRT;
        count = 6;
    }
    std::vector<AsymOperand> operands;
    uint64_t slot_start = 0;
    for (size_t i = 0; i < count; i++) {
        const AsymColumn c = specs[i].column;
        const uint32_t length = lengths.bytes(c);
        const uint32_t slot = lengths.slot(c);
        operands.push_back({specs[i].name, c, slot_start + slot - length, length});
        slot_start += slot;
    }
    return operands;
}

int asym_read_operands(AsymReadFunction read, void *context, uint64_t base, int group,
                       const AsymLengths &lengths, AsymValues *values)
{
    const std::vector<AsymOperand> operands = asym_operands(group, lengths);
    // Stops at the first failed read and returns its index, which asym_warn_unread takes to name
    // the operand. Values read before it stay in the list and are freed by its owner.
    for (size_t i = 0; i < operands.size(); i++) {
        const AsymOperand &op = operands[i];
        std::vector<uint8_t> buffer(op.length + 1, 0);
        if (!read(context, base + op.offset, buffer.data(), op.length)) return (int)i;
        // A null from a failed conversion is stored as well, so that the later operands keep their
        // indexes.
        values->v.push_back(BN_bin2bn(buffer.data(), (int)op.length, nullptr));
    }
    return -1;
}

void asym_warn_unread(int group, int index, const AsymLengths &lengths, uint64_t area)
{
    const std::vector<AsymOperand> ops = asym_operands(group, lengths);
    // Rebuilds the same list as the read did, so the group and lengths must be the same. An index
    // outside the list, such as -1 for success, prints nothing.
    if (index < 0 || (size_t)index >= ops.size()) return;
    const AsymOperand &op = ops[(size_t)index];
    const unsigned long at = (unsigned long)(area + op.offset);
    if (group == 7)
        sim_warning(1, "AAC: error reading %s from cpb mem address. [0x%016lX]", op.name, at);
    else if (group == 1)
        sim_warning(1, "AAC: category#1 Error reading %s from cpb mem address. [0x%016lX]", op.name, at);
    else if (index == 0)
        sim_warning(1, "AAC: category#1 Error reading A from source data address. [0x%016lX]", at);
    else
        sim_warning(1, "AAC: category#1 Error reading N from cpb mem address. [0x%016lX]", at);
}

bool asym_integer_test(uint32_t fc, const BIGNUM *A, const BIGNUM *B, const BIGNUM *N)
{
    if (!A || !N) return false;
    const bool n_set = !BN_is_zero(N);
    const bool a_set = !BN_is_zero(A);
    // False for a null B, so the codes that need B refuse it, and BN_cmp below is not reached with
    // a null.
    const bool b_set = B && !BN_is_zero(B);
    switch (fc) {
    case 0:
        return n_set && a_set && b_set;
    case 1: {
        if (!n_set || !BN_is_odd(N) || !a_set || !b_set) return false;
        // The Montgomery product takes operands up to 2N - 1. For N = 7 a value of 13 passes and
        // 14 is refused.
        BIGNUM *two_n = BN_new();
        const bool ok = two_n && BN_lshift1(two_n, N) && BN_cmp(A, two_n) < 0 && BN_cmp(B, two_n) < 0;
        BN_free(two_n);
        return ok;
    }
    case 2:
        return BN_cmp(A, N) < 0 && n_set && b_set && BN_is_odd(N);
    case 3:
    case 5:
    case 6:
        return n_set;
    case 4:
        // Two even numbers share the factor 2, so A can have no inverse: A = 4, N = 6 is refused.
        // Other common factors are not looked for: A = 3, N = 6 passes, and asym_compute then
        // gives zero.
        return BN_cmp(A, N) < 0 && n_set && a_set && (BN_is_odd(A) || BN_is_odd(N));
    case 20:
        return true;
    default:
        return false;
    }
}

// M is zero from the start and stays so when false is returned. The return value tells whether the
// code has an operation, not whether it succeeded.
bool asym_compute(uint32_t fc, const AsymValues &values, BIGNUM *M, BN_CTX *context)
{
    BN_zero(M);
    const BIGNUM *A = values[0];
    switch (asym_group(fc)) {
    case 1: {
        const BIGNUM *B = values[1], *N = values[2];
        switch (fc) {
        case 0:
            settle(BN_mod_mul(M, A, B, N, context), M);
            return true;
        case 1: {
            BN_MONT_CTX *mont = BN_MONT_CTX_new();
            // An even or zero modulus has no Montgomery form: the result stays zero.
            if (!mont || !BN_is_odd(N) || !BN_MONT_CTX_set(mont, N, context)) {
                sim_warning(
                    1, "ASC: BN_MONT_CTX_set returned an error, probably the modulo has no multiplicative "
                       "inverse");
            } else {
                BIGNUM *a = BN_new(), *b = BN_new();
                // The operands may be as large as 2N - 1, and the Montgomery multiplication wants
                // them below N. They are not converted to Montgomery form, so the result is A * B
                // / R mod N. With 64-bit BN words and N = 7, R = 2^64 is 2 mod 7 and its inverse
                // is 4, so A = 3 and B = 5 give 60 mod 7 = 4.
                const int ok = a && b && BN_nnmod(a, A, N, context) && BN_nnmod(b, B, N, context) &&
                               BN_mod_mul_montgomery(M, a, b, mont, context);
                settle(ok, M);
                BN_free(a);
                BN_free(b);
            }
            BN_MONT_CTX_free(mont);
            return true;
        }
        case 2:
            settle(BN_mod_exp(M, A, B, N, context), M);
            return true;
        case 5:
            settle(BN_mod_add(M, A, B, N, context), M);
            return true;
        case 6:
            settle(BN_mod_sub(M, A, B, N, context), M);
            return true;
        default:
            return false;
        }
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        // All these groups read the two-operand list, so N is at index 1. For codes 14 and 15 A
        // and N are taken as binary polynomials, with N as the reduction polynomial.
        const BIGNUM *N = values[1];
        switch (fc) {
        case 3:
            settle(BN_nnmod(M, A, N, context), M);
            return true;
        case 4:
            settle(BN_mod_inverse(M, A, N, context) != nullptr, M);
            return true;
#ifndef OPENSSL_NO_EC2M
        case 14:
            settle(BN_GF2m_mod(M, A, N), M);
            return true;
        case 15:
            settle(BN_GF2m_mod_inv(M, A, N, context), M);
            return true;
#endif
        default:
            return false;
        }
    }
    case 7:
        // The operand list has Dp and Dq before Np and Nq, while the function takes the moduli
        // first, hence the crossed indexes.
        mod_exp_crt_sw(M, A, values[3], values[4], values[1], values[2], values[5], context);
        return true;
    default:
        return false;
    }
}

// Computes s = A^Dp mod Np and t = A^Dq mod Nq and joins them as t + ((s - t) * U mod Np) * Nq.
// This needs U to be the inverse of Nq mod Np. With Np = 5, Nq = 3, Dp = 3, Dq = 1, U = 2 and A =
// 11: s = 1, t = 2, s becomes 6, h = 4 * 2 mod 5 = 3, and the result is 2 + 3 * 3 = 11.
int mod_exp_crt_sw(BIGNUM *result, const BIGNUM *A, const BIGNUM *Np, const BIGNUM *Nq, const BIGNUM *Dp,
                   const BIGNUM *Dq, const BIGNUM *U, BN_CTX *context)
{
    BN_zero(result);
    BIGNUM *s = BN_new(), *t = BN_new(), *h = BN_new(), *hq = BN_new();
    bool ok = s && t && h && hq && A && Np && Nq && Dp && Dq && U;
    ok = ok && BN_mod_exp(s, A, Dp, Np, context) && BN_mod_exp(t, A, Dq, Nq, context);
    // Adding Np does not change s mod Np. If s is still below t, BN_mod_mul brings the negative
    // difference back into 0 to Np - 1.
    if (ok && BN_cmp(s, t) < 0) ok = BN_add(s, s, Np);
    ok = ok && BN_sub(h, s, t) && BN_mod_mul(h, h, U, Np, context) && BN_mul(hq, h, Nq, context) &&
         BN_add(result, t, hq);
    // A failure at any step gives zero. The return value is 0 either way, so callers cannot tell a
    // failure from a true zero.
    if (!ok) BN_zero(result);
    BN_free(s);
    BN_free(t);
    BN_free(h);
    BN_free(hq);
    return 0;
}

bool ConvertBn2bin(const BIGNUM *number, uint8_t *buffer, uint32_t length)
{
    // Tested before the buffer is touched, so a refused number leaves it as it was. The number
    // 0x0102 in 4 bytes gives 00 00 01 02.
    if (BN_num_bytes(number) > (int)length) return false;
    memset(buffer, 0, length);
    return BN_bn2binpad(number, buffer, (int)length) == (int)length;
}
