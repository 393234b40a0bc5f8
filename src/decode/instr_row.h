// The instruction table's row as the row file (decode/instructions.def) writes it: named fields with
// the row defaults, the class-bit and attribute-bit names and the operation types. Read by the library,
// the build-time generators and the tests; plain data, no other header.
#pragma once

#include <cstdint>

struct IOPDesc;

typedef int (*InstrSemanticFn)(IOPDesc *iop);

// Class bits (class_flags).
inline constexpr uint64_t II_FIXED = 1ull << 0;
inline constexpr uint64_t II_BRANCH = 1ull << 1;
inline constexpr uint64_t II_CACHE = 1ull << 2;
inline constexpr uint64_t II_COMPARE = 1ull << 3;
inline constexpr uint64_t II_CR = 1ull << 4;
inline constexpr uint64_t II_FP = 1ull << 6;
inline constexpr uint64_t II_SYSTEM = 1ull << 7;
inline constexpr uint64_t II_LOAD = 1ull << 8;
inline constexpr uint64_t II_LOGICAL = 1ull << 9;
inline constexpr uint64_t II_SPECIAL = 1ull << 10;
inline constexpr uint64_t II_SPR = 1ull << 11;
inline constexpr uint64_t II_STORE = 1ull << 12;
inline constexpr uint64_t II_BARRIER = 1ull << 13;
inline constexpr uint64_t II_MMU = 1ull << 14;
inline constexpr uint64_t II_VMX = 1ull << 15;
inline constexpr uint64_t II_POWER = 1ull << 16;
inline constexpr uint64_t II_RESERVE = 1ull << 17;
inline constexpr uint64_t II_ALGEBRAIC = 1ull << 19;
inline constexpr uint64_t II_MULTIPLE = 1ull << 20;
inline constexpr uint64_t II_STRING = 1ull << 21;
inline constexpr uint64_t II_FMA = 1ull << 22;
inline constexpr uint64_t II_DCBZ = 1ull << 23;
inline constexpr uint64_t II_FP_PAIR = 1ull << 24;
inline constexpr uint64_t II_QUAD = 1ull << 25;
inline constexpr uint64_t II_CACHE_INHIBITED = 1ull << 26;
inline constexpr uint64_t II_VSX = 1ull << 27;
inline constexpr uint64_t II_FP_MOVE = 1ull << 28;
inline constexpr uint64_t II_VOXA = 1ull << 29;
inline constexpr uint64_t II_STORE_DATA = 1ull << 30;
inline constexpr uint64_t II_CVT_DPSP = 1ull << 31;
inline constexpr uint64_t II_SETS_FXCC = 1ull << 32;
inline constexpr uint64_t II_SETS_CR0_FXCC = 1ull << 33;
inline constexpr uint64_t II_VSX_VECTOR = 1ull << 36;
inline constexpr uint64_t II_SIMPLE_LS = 1ull << 37;
inline constexpr uint64_t II_BYTE_REVERSE = 1ull << 38;
inline constexpr uint64_t II_ICSWX = 1ull << 39;
inline constexpr uint64_t II_16BYTE = 1ull << 41;
inline constexpr uint64_t II_CRYPTO = 1ull << 43;
inline constexpr uint64_t II_VMX207 = 1ull << 44;
inline constexpr uint64_t II_FP_ARITH = 1ull << 45;
inline constexpr uint64_t II_FP_ESTIMATE = 1ull << 46;
inline constexpr uint64_t II_RFEBB = 1ull << 47;
inline constexpr uint64_t II_SINGLE = 1ull << 49;
inline constexpr uint64_t II_MSR_CHANGE = 1ull << 50;
inline constexpr uint64_t II_TM = 1ull << 51;
inline constexpr uint64_t II_VSR_GPR_MOVE = 1ull << 52;
inline constexpr uint64_t II_PBT = 1ull << 53;
inline constexpr uint64_t II_BHRB = 1ull << 54;
inline constexpr uint64_t II_MTSPR = 1ull << 55;
inline constexpr uint64_t II_MFSPR = 1ull << 56;
inline constexpr uint64_t II_TABORT = 1ull << 57;

// Attribute bits (attributes): the grouping and issue bits of the cycle-level core and the few with a
// meaning outside it.
enum : uint32_t {
    II_ATTR_SERIALIZE_INITIATE = 0x1,  // the core serialises before the instruction ("SI")
    II_ATTR_SERIALIZE_DISPATCH = 0x2,  // barriers: dispatch waits for the older ones ("SD")
    II_ATTR_NEXT_TO_COMPLETE = 0x4,    // issues only when next to complete ("SE"): FP record forms and the like
    II_ATTR_GROUP_FIRST = 0x10,        // first of its dispatch group
    II_ATTR_GROUP_LAST = 0x20,         // last of its dispatch group
    II_ATTR_MUL_DIV_MFSPR = 0x40,      // multiplies, divides, fdiv, fsqrt and the moves from SPRs (mfctr, mflr,
                                       // mfmsr, mfspr, mfbhrbe); no stage reads it
    II_ATTR_FUSABLE = 0x80,            // "fusable", set by the instruction command "attributes"
    II_ATTR_STATUS_MOVE = 0x100,       // "mffs", "mffs.", "mtvscr"
    II_ATTR_IMMEDIATE_COUNT = 0x200,   // string instructions whose count is an immediate (no RB field)
    II_ATTR_SINGLE_RESULT = 0x400,     // a single-precision result
    II_ATTR_DIVIDE_OR_SQRT = 0x800,    // fdiv, fsqrt and the other divides and square roots
    II_ATTR_NO_TRACE_AFTER = 0x1000,   // no single-step trace interrupt follows the instruction
    II_ATTR_NOT_PIPELINED = 0x2000,    // the execution unit takes no other operation meanwhile
    II_ATTR_FX_IN_LSU = 0x10000,       // "FX_IN_LSU", set by the instruction command "iflags"
    II_ATTR_MORE_WB = 0x40000,         // extra write-back stages
    II_ATTR_NO_STORE_PART = 0x80000,   // a STORE_SP operation without a store part; "isync", "mfsr" and the like
    II_ATTR_CONTEXT_SYNC = 0x100000,   // context synchronising at finish: the interrupt returns
    II_ATTR_MISALIGNED = 0x200000,     // the "misal_" internal operations
    II_ATTR_EXTENDED_DIVIDE = 0x20000000, // the extended word divides ("divwe" ...)
};

// Operation types (optype); opTypeName lists their names, several names per value, ended by a null name.
enum : uint32_t {
    OPTYPE_FX = 0, OPTYPE_MULT, OPTYPE_DIV, OPTYPE_LOAD, OPTYPE_STORE, OPTYPE_FP, OPTYPE_FMUL, OPTYPE_FMADD,
    OPTYPE_FDIV, OPTYPE_FSQRT, OPTYPE_BR, OPTYPE_CR, OPTYPE_STORE_SP, OPTYPE_INT_SPR, OPTYPE_VMS, OPTYPE_VMC,
    OPTYPE_VMF, OPTYPE_VPM, OPTYPE_VSP, OPTYPE_SDI, OPTYPE_SDF, OPTYPE_SDV, OPTYPE_LDF, OPTYPE_LDV
};
// How the cycle-level core cracks a record form (a "." row) while it runs: as its form without "." and a
// compare of the result into CR0 (of RA, or of RT), or as one iop; RECORD_PLAIN: no rule of this kind.
enum RecordCrack : uint8_t { RECORD_PLAIN = 0, RECORD_CMP_RA, RECORD_CMP_RT, RECORD_ONE_IOP };

// One row of the row file. A field a row leaves out takes the default here; the row id is the row's
// place in the file.
struct InstrRow {
    const char *mnemonic = nullptr;
    const char *template_ = "M"; // listing template ("template" is reserved in C++)
    uint32_t form = 0;
    uint32_t operand_class = 0;  // the iparameter_table list of the fields the exerciser trace prints
    uint64_t class_flags = 0;    // II_* class bits
    uint32_t attributes = 0;     // II_ATTR_* bits
    uint32_t optype = OPTYPE_FX;
    uint16_t access_size = 0;
    uint16_t tea = 2;            // access class: 0 loads, stores and cache operations, 1 touches, 2 others
    uint8_t internal = 0;        // 1: an internal operation of the cycle-level core, never decoded
    uint8_t iops = 1;
    uint32_t latency = 1;        // cycles: the core's result latency, the interpreter's charge without cpi
    uint32_t fpscr_mask = 0;
    InstrSemanticFn semantic = nullptr;
    const char *operands = nullptr;  // the cycle-level core's operands routine, by name
    const char *softpatch = nullptr; // the soft-patch predicate, by name (decode/softpatch.h)
    uint32_t enc_mask = 0;           // a word matches when (word & enc_mask) == enc_value
    uint32_t enc_value = 0;
    int enc_priority = 0;            // of two matching rows the higher wins
    uint8_t record_crack = RECORD_PLAIN;
};
