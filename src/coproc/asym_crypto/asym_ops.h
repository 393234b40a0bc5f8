// The asymmetric engine's operand model and arithmetic, shared by the in-process engine and its
// external-engine client: function groups and families, the operand length table with its row
// choice, the operand layout of each group in the operand area (CSB address + 32), the integer
// acceptance tests, the computation of each function code and the CRT exponentiation.
#pragma once

#include "coproc/host_crypto.h"

#include <cstdint>
#include <vector>

// Length columns of a row.
enum AsymColumn : int {
    COL_A,
    COL_B,
    COL_N,
    COL_RESULT,
    COL_HALF,
    COL_HALF1,
    COL_EXTRA1,
    COL_EXTRA2,
    COL_COUNT
};

struct RC_OP_Row {
    uint8_t size_code;
    int16_t bits[COL_COUNT]; // -1 absent
    int8_t family;
};
extern const RC_OP_Row RC_OP_Length[16];

constexpr uint32_t ASYM_MAX_FC = 20;
constexpr uint64_t ASYM_OPERAND_AREA_OFFSET = 32;
constexpr uint64_t ASYM_OPERAND_AREA_BYTES = 4064;

// The group of a function code (0 for a code above 20) and the family of a group.
int asym_group(uint32_t fc);
int asym_family(int group);
// The row serving the size code for the function code, or null.
const RC_OP_Row *asym_row(uint8_t size_code, uint32_t fc);
// The lengths in bits of the request (all 0 without a row).
struct AsymLengths {
    int32_t bits[COL_COUNT];
    uint32_t bytes(AsymColumn c) const { return bits[c] > 0 ? (uint32_t)(bits[c] + 7) / 8 : 0; }
    uint32_t slot(AsymColumn c) const { return (bytes(c) + 15) / 16 * 16; }
};
AsymLengths asym_lengths(uint8_t size_code, uint32_t fc);

// One operand of a group: its name (for warnings), its column and its place in the operand area.
struct AsymOperand {
    const char *name;
    AsymColumn column;
    uint64_t offset; // of the value's first byte from the operand area's start
    uint32_t length; // bytes
};
// The operands the group reads, in order (none for groups 8 to 13).
std::vector<AsymOperand> asym_operands(int group, const AsymLengths &lengths);

// The operand values of a request, owned.
struct AsymValues {
    std::vector<BIGNUM *> v;
    AsymValues() = default;
    AsymValues(const AsymValues &) = delete;
    AsymValues &operator=(const AsymValues &) = delete;
    ~AsymValues();
    BIGNUM *operator[](size_t i) const { return i < v.size() ? v[i] : nullptr; }
};

// The context and result number of one request's computation.
struct AsymContext {
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *M = BN_new();
    AsymContext() = default;
    AsymContext(const AsymContext &) = delete;
    AsymContext &operator=(const AsymContext &) = delete;
    ~AsymContext()
    {
        BN_free(M);
        BN_CTX_free(ctx);
    }
};

// Reads length bytes at address into buffer; true when read.
typedef bool (*AsymReadFunction)(void *context, uint64_t address, uint8_t *buffer, uint64_t length);
// Reads the group's operands from the operand area at base; the index of the operand whose read
// failed, or -1 when all were read.
int asym_read_operands(AsymReadFunction read, void *context, uint64_t base, int group,
                       const AsymLengths &lengths, AsymValues *values);
// The warning of the operand (index in the group's list) that could not be read from the area.
void asym_warn_unread(int group, int index, const AsymLengths &lengths, uint64_t area);

// The integer acceptance test of a function code (groups 1 to 3) on A, B (may be null) and N.
bool asym_integer_test(uint32_t fc, const BIGNUM *A, const BIGNUM *B, const BIGNUM *N);

// Computes the function code's result into M; false when the code has no operation in the group.
// An operation that libcrypto refuses (a zero or even modulus, no inverse) leaves M zero.
bool asym_compute(uint32_t fc, const AsymValues &values, BIGNUM *M, BN_CTX *context);
// result = CRT exponentiation of A with (Np, Nq, Dp, Dq, U); 0.
int mod_exp_crt_sw(BIGNUM *result, const BIGNUM *A, const BIGNUM *Np, const BIGNUM *Nq, const BIGNUM *Dp,
                   const BIGNUM *Dq, const BIGNUM *U, BN_CTX *context);
// Writes the number big-endian and right-aligned into buffer of length bytes (zero before it);
// false (nothing written) when it does not fit.
bool ConvertBn2bin(const BIGNUM *number, uint8_t *buffer, uint32_t length);
