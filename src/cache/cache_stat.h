// The hierarchy's request statistics: one CacheStats record per hardware thread (counts, bytes and
// ticks by request type, operation and hit place, split by privilege), the hit place of a
// bus-served request, the hierarchy report and reset, and the query by event code.
#pragma once

#include <cstdint>

#include "runtime/stat_print.h"

struct BusModel;
struct BusTrans;
struct CacheConfig;
struct CacheTrans;
struct CachesTop;
struct GenericMachine;
struct time_domain;

constexpr uint32_t CSTAT_REQ_TYPES = 5;  // cacheReqTypeName 0-4
constexpr uint32_t CSTAT_OPS = 10;       // cacheOpName 0-9
constexpr uint32_t CSTAT_HIT_SLOTS = 23; // cacheHitTypeName 0-21, slot 22 unused
constexpr uint32_t CSTAT_HIT_TYPES = 22;
constexpr uint32_t CSTAT_STATES = 12;   // clineStateName 0-11
constexpr uint32_t CSTAT_UNCACHED = 11; // cacheOpName 10-20
constexpr uint32_t CSTAT_MISC = 7;
constexpr uint32_t CSTAT_MISS_COUNTS = 28; // 4 request kinds x 7 miss kinds

struct CacheStatCell {
    uint64_t count;
    uint64_t bytes;
    uint64_t ticks;
};

// Half 0 supervisor-state requests ("Kernel"), half 1 problem-state requests ("User").
struct CacheStatsHalf {
    CacheStatCell by_hit[CSTAT_REQ_TYPES][CSTAT_OPS][CSTAT_HIT_SLOTS];
    uint64_t by_state[CSTAT_REQ_TYPES][CSTAT_HIT_TYPES][CSTAT_STATES];
    CacheStatCell by_queue[CSTAT_REQ_TYPES][CSTAT_OPS]; // bytes unused
    CacheStatCell uncached_ops[CSTAT_UNCACHED];         // cell = operation id - 10
};

// misc: 0 L1 miss-path count, 1/2 synchronous stores ending -1/1, 3/4 line-crossing loads and
// their extra pieces, 5/6 the same for stores.
struct CacheStats {
    CacheStatsHalf half[2];
    uint64_t misc[CSTAT_MISC];
};
static_assert(sizeof(CacheStats) == 8 * (2 * (5 * 10 * 23 * 3 + 5 * 22 * 12 + 5 * 10 * 3 + 11 * 3) + 7),
              "CacheStats is one flat block of words");

// A zeroed record ("CacheStats") and its release.
CacheStats *CacheStats_new(void);
void CacheStats_delete(CacheStats *stats);
void CacheStats_init(CacheStats *stats);
void CacheStats_reset(CacheStats *stats);
void CacheStats_cleanup(CacheStats *stats);
void CacheStats_add(CacheStats *sum, const CacheStats *stats);

struct CacheStatSum {
    uint64_t total;         // hit types 0-21 (without 0 when skip_l1)
    uint64_t without_first; // total - cells[0].count
};
CacheStatSum Cache_stat_sum_one(const CacheStatCell *cells, int skip_l1);

// One record's report: ":::Kernel:::" and ":::User:::" with their request lines.
void CacheStats_print(CacheConfig *config, const CacheStats *stats, const time_domain *clock);
// Sets the request's hit type (and early-data flag) from the bus transaction that brought its data.
void Cache_determine_hit_type(BusModel *bus, BusTrans *trans, CacheTrans *request);

// "stats_print" and "stats_reset" callbacks of the hierarchy.
void Cache_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void Cache_stats_reset(void *data, GenericMachine *machine);
// The request counts of every thread's record added up, as data: one counter per request type,
// operation and hit type that counted anything, named like "Data-LOAD-L1" (the hit type's name
// without its blanks). Nothing while the hierarchy is not built.
void Cache_stats_counters(Stat_counter_sink put, void *data);

// Counts one completed request in the thread's by_hit cell (count, bytes, ticks).
inline void Cache_count_by_hit(CacheStats *stats, uint32_t half, uint32_t req_type, uint32_t op, uint32_t hit,
                               uint64_t bytes, uint64_t ticks)
{
    if (!stats || req_type >= CSTAT_REQ_TYPES || op >= CSTAT_OPS || hit >= CSTAT_HIT_TYPES) return;
    CacheStatCell &cell = stats->half[half].by_hit[req_type][op][hit];
    cell.count++;
    cell.bytes += bytes;
    cell.ticks += ticks;
}

void Cache_misses_add(uint64_t *sum, const uint64_t *counts);
void Cache_misses_print(const uint64_t *counts);
void CacheStats_print_state_array(const uint64_t *counts, uint64_t weight, const char *label);

// 1 and the count in `out` for a known event code; 0 (out untouched) otherwise or without a record.
extern "C" int Cache_get_stats(CachesTop *top, uint32_t event, uint64_t *out);

// Trace hooks (nothing calls them): kinds above 3 are fatal.
void Cache_emit_hit(void *data, uint32_t kind, uint64_t address);
void Cache_emit_miss(void *data, uint32_t kind, uint64_t address);
const char *Cache_emit_pte(void *data, uint32_t hit_type);
const char *Cache_emit_local_miss(void *data, CacheTrans *request);
