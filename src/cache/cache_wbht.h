// The L2's castout-history tables: the write-back history (table 0, "WBHT") and the castout
// history used for snarfing (table 1, "L2HT"). Set-associative tables of line numbers with a
// recency order per set and a count per way.
#pragma once

#include <cstdint>

struct L2CoCache {
    uint64_t *tags;   // entries; all ones marks an empty way
    int16_t *recency; // per set, way numbers in order of last use (-1 unused)
    uint32_t *counts; // per way
    uint64_t window_start;
    int32_t hits;
    int32_t misses;
    int32_t replacements;
    int32_t insertions;
    int32_t removals;
    int32_t retries;
    int32_t correct;
    int32_t wrong;
};

// Makes the table empty with `entries` ways in all (no arrays for 0 entries).
void L2CoCache_init(L2CoCache *table, uint32_t entries);
void L2CoCache_cleanup(L2CoCache *table);

struct L2Cache;

// The report printed when an L2 is torn down: one block per table that had a hit, numbered across
// all L2s and both tables. With `summary` (the last L2 of the hierarchy), then the totals of each
// table kind over every L2 reported since the previous summary, when they had a hit; the totals and
// the numbering then start again.
void L2Cache_co_cache_print_stats(L2Cache *l2, int summary);
// Frees both tables of the L2.
void L2Cache_co_cache_free(L2Cache *l2);
