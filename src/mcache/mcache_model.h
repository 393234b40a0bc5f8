// The memory-side cache's records: its configuration (section "mcache") over one cache-array
// geometry of the cache model, the cache with its slices (array and RD, CI, PF and CO queues), the
// requests waiting to enter, and the statistics.
#pragma once

#include <cstdint>

#include "cache/cache_config.h"
#include "cache/shared/edram.h"
#include "fabric/mcache.h"

struct CacheCore;
struct CacheQ;
struct CacheQEntry;
struct FastMalloc;
struct MuJob;

// Line states the cache uses.
enum : uint8_t { MCLINE_INVALID = 0, MCLINE_VALID = 3, MCLINE_MODIFIED = 9 };

struct MCacheCfg {
    CacheCoreConfig core; // one slice's array ("size" / "num_slices" after the fix)
    uint64_t size;        // the whole cache
    uint32_t num_slices;
    uint8_t interleaved, read_fill, write_fill, rd_mark_mru, use_edram, fixed;
    uint32_t rdq_size, ciq_size, pfq_size, coq_size;
    uint32_t rd_bus_width, wr_bus_width;
    uint32_t hash_base;
    uint64_t to_mu_delay, from_mu_delay, max_snoop_delay; // cache cycles, ticks after the fix
    time_domain *domain;                                  // "mcache"
    EDramConfig *edram;                                   // with "use_edram": the data array's timing
    // Derived.
    uint32_t merges; // merge places of an RD entry: coherence blocks per line
    uint32_t slice_shift, slice_mask;
};

struct MCacheStats {
    uint64_t *q_hist[4]; // RD, CI, PF, CO occupancy histograms
    int64_t ld, ld_latency, wr, wr_latency, co, co_latency, pf, pf_latency;
    int64_t punts[3], hits[3], merges[3], misses[3]; // by request type: Read, Write, RMW
    int64_t mem_reads, mem_writes, coal_retries, qentry_retries, line_retries, set_retries, victim_retries,
        coq_retries;
};

struct MCache;

struct MCacheSlice {
    uint32_t lid, gid;
    MCache *cache;
    CacheCore *array;
    CacheQ *rdq, *ciq, *pfq, *coq;
    MuTrans **merged; // merge places: `merges` per RD entry, by entry index
};

// A request (or prefetch data, without a request) that found no place yet; the entry job
// retries it every cache cycle, oldest first.
struct MCacheWaiting {
    MCacheWaiting *next;
    MuTrans *request;
    uint64_t line;
};

struct MCache {
    MuModel *unit;
    MCacheCfg *config;
    MCacheSlice *slices;
    uint32_t id, display;
    uint32_t line_size;
    uint32_t stamp; // age stamps of perfect LRU
    MCacheWaiting *wait_head, *wait_tail;
    FastMalloc *wait_pool;
    MuJob *entry_job; // "MCache-%d-entry", made on first need
    MCacheStats stats;
    EDramTop *edram; // times the data array's reads and writes when configured
    EDramStats edram_stats;
};

void MCache_stats_init(MCache *cache);
void MCache_stats_cleanup(MCache *cache);
