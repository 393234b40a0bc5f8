// The core model's vocabularies: internal operation types (with the unit type of each), unit
// types and register classes; the operation-set texts ("ALL|!CR") parsed into 24-bit masks and
// printed back; and the ready order of the pipeline-stage jobs within a tick.
#pragma once

#include <cstdint>

#include "decode/instr_info.h"
#include "runtime/utils.h"

constexpr int CORE_NUM_OP_TYPES = 24;
constexpr uint32_t CORE_ALL_OPS = 0xFFFFFF;
constexpr int CORE_NUM_FU_TYPES = 6;
constexpr int CORE_NUM_REG_TYPES = 13;

enum CoreFuType : int { FU_FPU = 0, FU_FXU = 1, FU_LSU = 2, FU_BRU = 3, FU_CRU = 4, FU_VMU = 5 };

// A unit type as an index of the per-unit tables: a value past the types wraps round (tested
// first: the division costs more than the test).
inline uint32_t fu_index(uint32_t fu)
{
    return __builtin_expect(fu < (uint32_t)CORE_NUM_FU_TYPES, 1) ? fu : fu % CORE_NUM_FU_TYPES;
}

// An operation type as an index of the per-type tables, in the same way.
inline uint32_t op_index(uint32_t op)
{
    return __builtin_expect(op < (uint32_t)CORE_NUM_OP_TYPES, 1) ? op : op % CORE_NUM_OP_TYPES;
}

enum CoreRegType : int {
    REG_GPR = 0,
    REG_FPR = 1,
    REG_VMR = 2,
    REG_VSR = 3,
    REG_CTR = 4,
    REG_LR = 5,
    REG_CR = 6,
    REG_XER = 7,
    REG_FPSCR = 8,
    REG_SPR = 9,
    REG_IBIT = 10,
    REG_VOXAR = 11,
    REG_ER = 12,
};

// The operation types are OPTYPE_* with their names in opTypeName (decode/instr_info.h).
extern const IDNamePair fuTypeName[];
extern const IDNamePair regTypeName[];
// The unit type of each operation type.
extern const uint8_t opType2FuType[CORE_NUM_OP_TYPES];

// Ready order of the core's jobs within one tick: a higher value runs first.
enum CoreJobPriority : int {
    PRIO_CREDIT_RELEASE = -98, // "IQRelease", "LRTags", "SRTags"
    PRIO_COMMIT = -109,
    PRIO_LRQ_SF = -118,
    PRIO_LRQ_SRQ = -119,
    PRIO_LSQ = -120,
    PRIO_SRREMOVE = -121,
    PRIO_WRITEBACK = -129, // "inst-wb", "ieq"
    PRIO_EXECUTE = -130,
    PRIO_REGFILE = -131,
    PRIO_IQ_WAKE = -137,
    PRIO_SELECT = -138, // "inst-select", "rename pool manager"
    PRIO_DISPATCH = -139,
    PRIO_DECODE = -149,
    PRIO_LINK_UPDATER = -153,
    PRIO_BRSCAN = -154,
    PRIO_IFETCH = -159,
    PRIO_TABLE_UPDATER = -160,
};

// The set of operation types named by a text of "|"-separated tokens: each token adds every
// type one of whose names begins with it (case ignored), "!" removes them, a token starting
// with "all" selects all 24. An empty or over-long text is a fatal internal error.
uint32_t CycleCore_parse_ops_spec(const char *text);
// "ALL" for all 24 types, else the first names of the set bits joined by "|" (empty for 0).
// The text lives in one static buffer that the next call replaces.
const char *CycleCore_mask_to_string(uint32_t mask);
