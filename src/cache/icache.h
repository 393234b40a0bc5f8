// The instruction cache of one L1 unit: its configuration (section "cache/l1i"), the unit record
// built with the hierarchy, and its statistics.
#pragma once

#include <cstdint>

#include "cache/cache_config.h"

struct CacheCore;
struct CacheLMQ;
struct CachesTop;
struct PropertyList;
struct MemoryClient;

struct ICConfig {
    time_domain *domain; // "L1I"
    CacheCoreConfig core;
    uint16_t unit;
    uint16_t cores_per_l1;
    uint16_t l2_line_size;
    uint16_t threads;
    uint16_t lmq_size;
    uint16_t max_coals;
    uint16_t l2_ratio;
    uint8_t prefetch_distance;
    uint8_t one_miss_a_thread;
    uint32_t reissue_delay;    // cycles, ticks after the fix
    uint32_t reload2use_delay; // cycles plus the reload beats, ticks after the fix
    uint32_t start_miss_delay;
    uint32_t reload_beats; // cycles added to reload2use_delay by the linking (reported apart)
};

struct ICacheStats {
    uint64_t last_ea;
    uint64_t misses[28];
    uint64_t *lmq_histogram;
    uint64_t invalidations;
    uint64_t coalesces;
    uint64_t cancels;
    uint64_t overwrites;
    uint64_t pref_hit_idirs;
    uint64_t pref_hit_lmqs;
    uint64_t pref_lmq_full;
    uint64_t pref_set_busy;
    uint64_t pref_ciu_full;
    uint64_t pref_issued;
};

struct ICache {
    CachesTop *top;
    ICConfig *config;
    CacheCore *array;
    CacheLMQ *lmq;
    ICacheStats stats;
};

void ICache_config_init(ICConfig **configs, PropertyList *list, int32_t unit);
void ICache_config_fix(cacheGlobalConfig_s *global, CacheConfig *unit, ICConfig *config);
void ICache_init(ICache *ic, ICConfig *config, uint32_t num_l1s);
void ICache_cleanup(ICache *ic);

void ICache_stats_init(ICacheStats *stats, const ICConfig *config);
void ICache_stats_reset(ICacheStats *stats, const ICConfig *config);
void ICache_stats_cleanup(ICacheStats *stats);
void ICache_stats_add(ICacheStats *sum, const ICacheStats *stats, const ICConfig *config);
void ICache_stats_print(const ICacheStats *stats, const ICConfig *config);

// Untimed instruction fill of (ea, pa), then the bytes read from memory into destination.
void ICache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *destination);
// The untimed instruction fill for a thread's memory client, only for addresses inside memory.
void ICache_nodelay_mode_load(MemoryClient *client, uint64_t ea, uint64_t pa, uint32_t length);
// The preload command on the instruction cache.
void ICache_preload(CachesTop *top, uint64_t ea, uint64_t pa);
// The instruction-cache line size of the thread's L1 unit (0 before the hierarchy exists).
extern "C" uint32_t Cache_GetICacheLineSize(MemoryClient *client);
uint32_t ICACHE_GET_LINE_SIZE(CachesTop *top);

struct CacheTrans;
// Drops a queued fetch that a newer fetch of its thread replaced.
void ICache_cancel_ifetch(CachesTop *top, CacheTrans *request);

struct AXD;
// Timed fetch look-up: 1 hit (bytes delivered), 0 miss. Takes no simulated time.
int ICache_do_load(CachesTop *top, AXD *axd, uint8_t *destination);
// Timed fetch miss: 1 accepted, 0 refused (the caller retries). With `blocking` the calling job
// waits for the reload; otherwise the core is told with IPipe_icache_miss_return.
int ICache_handle_miss(CachesTop *top, AXD *axd, uint8_t *destination, int blocking);
// A next-line prefetch into the instruction cache, unless the line is present, in flight, or
// the queue, the set or the core interface unit's prefetch queue is busy (each counted).
void ICache_start_prefetch(CachesTop *top, uint64_t ea, uint64_t pa);
// A reload that won the reload bus: installs the line and completes its fetches.
void ICache_reload_return(ICache *ic, CacheTrans *request);
// Instruction kill: every copy of the L2 line's instruction-cache lines under every alias.
void ICache_do_icbi(ICache *ic, uint64_t pa);
// Busy load-miss-queue entries, plus 1 while a port is busy.
uint32_t ICache_alive_trans(ICache *ic);
