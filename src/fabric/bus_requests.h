// The vocabulary of bus requests (breqName) that the caches issue and snoop.
#pragma once

#include "runtime/utils.h"

// Numbers the bus requests. The codes index the per-request statistics and look up names in
// breqName, so a new code needs a row there too. BREQ_COUNT must stay one past the last code,
// because the statistics updates use it as their bound.
enum : uint16_t {
    BREQ_READ = 0,
    BREQ_READA = 1,
    BREQ_READP = 2,
    BREQ_RWITM = 3,
    BREQ_DCLAIM = 4,
    BREQ_DCLAIMZ = 5,
    BREQ_RWNITC = 6,
    BREQ_PREF_INJECT = 7,
    BREQ_KILL_INJECT = 8,
    BREQ_WR_KILL = 9,
    BREQ_WR_CLEAN = 10,
    BREQ_CASTOUT = 11,
    BREQ_WR_FLUSH = 12,
    BREQ_NMP_OP = 13,
    BREQ_AMO_OP = 14,
    BREQ_CLEAN = 15,
    BREQ_FLUSH = 16,
    BREQ_KILL = 17,
    BREQ_SYNC = 18,
    BREQ_EIEIO = 19,
    BREQ_TLBSYNC = 20,
    BREQ_IKILL = 21,
    BREQ_TLBIA = 22,
    BREQ_TLBIE = 23,
    BREQ_NX = 24,
    BREQ_LAR = 25,
    BREQ_NULL = 26,
    BREQ_DDT = 27,
    BREQ_INT = 28,
    BREQ_INT_RE = 29,
    BREQ_RERUN = 30,
    BREQ_NMP_NC = 31,
    BREQ_INVL = 32,
    BREQ_COUNT = 33,
};

extern const IDNamePair breqName[];
