// The debug categories of the accelerator attach unit and its AFUs, and the trace macro that
// prints a message only while its category's level is above 0.
#pragma once

#include "runtime/debug.h"

enum : int {
    KEPL_DBG = 30,
    KEPL_DBG_MMIO = 31,
    KEPL_DBG_SSTE = 32,
    KEPL_DBG_NOSUP = 33,
    KEPL_DBG_AUX2 = 34,
    KEPL_DBG_RESERVATIONS = 35,
    KEPL_DBG_VERBOSE = 36,
    KEPL_DBG_REG_SUPPORT = 37,
    KEPL_DBG_FN = 38,
    AFU_DBG = 39,
    AFU_DBG_INSTRUCTIONS = 40,
    AFU_DBG_PSL = 41,
    AFU_DBG_GATHER = 42,
    AFU_DBG_GATHER_REASON = 43,
    AFU_DBG_QUEUE = 44,
    AFU_DBG_REGISTER = 45,
    AFU_DBG_REG_SUPPORT = 46,
    PSL_FN_DBG = 49,
};

inline bool kepl_debug_on(int category)
{
    return debug_state[category] > 0;
}

#define KEPL_TRACE(category, ...)                                                                            \
    do {                                                                                                     \
        if (kepl_debug_on(category)) sim_do_debug(debug_name[category].name, nullptr, nullptr, __VA_ARGS__); \
    } while (0)
