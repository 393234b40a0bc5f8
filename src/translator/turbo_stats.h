// Process-wide statistics of the translator: exits per reason, "unknown" exits per operation kind,
// sim-support codes, "unknown" mfspr and mtspr exits per SPR number and words of no kind per row. Each table has a twin that
// the periodic report keeps for its deltas. Raised without locks (they are statistics).
#pragma once

#include <cstdint>

#include "decode/row_ids.h"
#include "translator/crack.h"
#include "translator/turbo_reason.h"

constexpr int TURBO_SUPPORT_CODES = 200;
constexpr int TURBO_SPR_NUMBERS = 1024;

struct turbo_counts_s {
    uint32_t reasons[TURBO_EXIT_REASONS];
    uint32_t unknown_kinds[CRACK_KINDS];
    uint32_t support_codes[TURBO_SUPPORT_CODES];
    uint32_t mfspr[TURBO_SPR_NUMBERS];
    uint32_t mtspr[TURBO_SPR_NUMBERS];
    uint32_t unknown_rows[NUM_II_ENTRIES]; // words of no operation kind, by the interpreter's row
};

struct turbo_stats_s {
    turbo_counts_s counts;
    turbo_counts_s previous; // as of the last report
};

extern turbo_stats_s turbo_stats;

// Zeroes both the counts and their twins.
void turbo_stats_clear(void);
// Counts one exit for the reason (numbers outside 0 to 52 are not counted).
void turbo_count_reason(int32_t reason);
// Adds one to a count of the tables: a locked add while a dispatch of the parallel mode shares its
// tasks between host threads (they count at the same time), a plain one otherwise, where the
// calling host thread is the only one running guest code.
void turbo_count_one(uint32_t *count);
struct ThreadState;
struct emat_s;
// Counts the interpreter's row of the word at pc, an "unknown" exit of a word with no operation kind,
// read from the translation the fetch map holds for it (nothing when it holds none).
void turbo_count_unknown_word(ThreadState *thread, emat_s *fetch_map, uint64_t pc);
