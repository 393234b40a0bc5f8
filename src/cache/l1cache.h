// The L1 data cache of one L1 unit: its configuration (section "cache/l1d"), the unit record
// built with the hierarchy, and its statistics.
#pragma once

#include <cstdint>

#include "cache/cache_config.h"

struct CacheCore;
struct CacheLMQ;
struct CachesTop;
struct PropertyList;
struct job_s;
struct ThreadState;

struct L1CConfig {
    time_domain *domain; // "L1D", declared on core.frequency
    CacheCoreConfig core;
    uint16_t unit;
    uint16_t cores_per_l1;
    uint16_t threads;
    uint16_t l2_line_size;
    uint16_t lmq_size;
    uint16_t thread_lmq_size;
    uint8_t max_coals;
    uint8_t wr_update_lru;
    uint8_t merge_only_pref;
    uint8_t virtual_tag;
    uint8_t read_port_mask;    // next power of two >= dir_ports, minus 1
    uint8_t l2_ratio;          // L2 line / L1 line
    uint32_t reissue_delay;    // cycles, ticks after the fix
    uint32_t reload2use_delay; // cycles plus the reload beats, ticks after the fix
    uint32_t merged2use_delay;
    uint32_t same_slice_pace;
    uint32_t reload_beats; // cycles added to reload2use_delay by the linking (reported apart)
};

constexpr uint32_t L1_HIT_TYPES = 22;

struct L1CacheStats {
    uint64_t last_ea;
    uint64_t misses[28];
    uint64_t *lmq_histogram; // lmq_size buckets
    uint64_t invalidations;
    uint64_t reissues;
    uint64_t coalesced;
    uint64_t store_hit_reload;
    uint64_t stuck_lines;
    uint64_t merged_data[L1_HIT_TYPES];
    uint64_t merged_pref[L1_HIT_TYPES];
    uint64_t partial_loaded;
    uint64_t partial_merged;
    uint64_t setp_match_hits;
    uint64_t setp_dir_misses;
    uint64_t setp_vtag_misses;
    uint64_t setp_both_misses;
    uint64_t setp_vtag_aliases;
    uint64_t setp_mismatch_hits;
    uint64_t dcbto_rejects;
    uint64_t dcbto_issues;
};

struct L1Cache {
    CachesTop *top; // the unit's first thread
    L1CConfig *config;
    CacheCore *array;
    CacheLMQ *lmq;
    L1CacheStats stats;
    job_s *pref_issuer;
    uint16_t restart_mark;
    int16_t drop_countdown;
    uint16_t drop_window;
    int16_t last_store_slice;
    uint16_t *thread_misses; // per thread of the unit
    uint64_t last_store_line;
    uint64_t next_same_slice_tick;
};

void L1Cache_config_init(L1CConfig **configs, PropertyList *list, int32_t unit);
void L1Cache_config_fix(cacheGlobalConfig_s *global, CacheConfig *unit, L1CConfig *config);
void L1Cache_init(L1Cache *l1, L1CConfig *config, uint32_t num_l1s);
void L1Cache_cleanup(L1Cache *l1);

void L1Cache_stats_init(L1CacheStats *stats, const L1CConfig *config);
void L1Cache_stats_reset(L1CacheStats *stats, const L1CConfig *config);
void L1Cache_stats_cleanup(L1CacheStats *stats);
void L1Cache_stats_add(L1CacheStats *sum, const L1CacheStats *stats, const L1CConfig *config);
void L1Cache_stats_print(const L1CacheStats *stats, const L1CConfig *config);

// The store side's invalidations and untimed paths. Every line an invalidation removes is reported
// to the core model (MMU_l1cache_line_invalidated) with the unit's first thread.
// Drops the L1 line of (ea, pa); a reload of it in flight will install nothing. 1 when a line went.
int L1Cache_invalidate_one_line(L1Cache *l1, uint64_t ea, uint64_t pa);
// Drops every L1 line of the L2 line holding (ea, pa), in address order.
void L1Cache_invalidate_for_L2_line(L1Cache *l1, uint64_t ea, uint64_t pa);
// Drops the L1 lines of the L2 line starting at (ea, pa); `book` books a directory write first.
void L1Cache_invalidate_by_L2(L1Cache *l1, uint64_t ea, uint64_t pa, int book);
// Zeroes the machine's cache block of pa: in memory when dataless, else in the present L1 lines.
void L1Cache_dcbz_for_L2_line(CachesTop *top, L1Cache *l1, uint64_t ea, uint64_t pa);
// Makes the present line of (ea, pa) the next victim.
void L1Cache_mark_LRU_by_ea(CachesTop *top, uint64_t ea, uint64_t pa);
// The preload command: the L2 alone (for a store), else the L1 line untimed.
void L1Cache_preload(CachesTop *top, uint64_t ea, uint64_t pa, int for_store);
// Untimed load: warms the L1 (and the L2 below) and, for a LOAD, reads the bytes from memory.
void L1Cache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *destination,
                          uint32_t op, int bypass);
// Untimed store: warms the L1 and the L2; when that succeeds a DCBZ zeroes and a STORE writes
// memory. Returns the untimed store's result (1 done, -1 a failed store-conditional).
int L1Cache_nodelay_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, const uint8_t *source,
                          uint32_t op, int bypass);

// Reject codes of the miss path (the core's reject reasons).
enum : int {
    L1_REJECT_LHR = 4,
    L1_REJECT_CSET = 11,
    L1_REJECT_LMQ_FULL = 12,
    L1_REJECT_LMQ_THREAD_FULL = 13,
    L1_REJECT_LMQ_SAME_CYCLE = 14,
    L1_REJECT_LMQ_NO_ROOM = 15,
    L1_REJECT_LMQ_INVALIDATED = 16,
    L1_REJECT_LMQ_WRITE_COLL = 17,
    L1_REJECT_LMQ_ON_LARX = 18,
    L1_REJECT_CIU_BUSY = 22,
    L1_REJECT_SETP = 28,
};

struct AXD;
struct CacheTrans;
// Timed look-up: 1 hit (data delivered), 0 miss, -1 set-prediction mismatch. It sets the access's
// stream_hit when the look-up confirms a prefetch stream; the sender clears it for a new access.
int L1Cache_do_load(CachesTop *top, AXD *axd, uint8_t *buffer, uint32_t op);
// Timed miss: -1 accepted (a functional load returns once served), else a reject code.
int L1Cache_handle_miss(CachesTop *top, AXD *axd, uint8_t *buffer, uint32_t op, void *requester,
                        uint32_t itag, int check_first);
// A reload that won the reload bus: serves the first request, installs the line, serves the merged.
void L1Cache_reload_return(L1Cache *l1, CacheTrans *request);
// An L1 prefetch's reload: installs the line unless present and serves what merged into it.
void L1Cache_prefetch_return(CachesTop *top, L1Cache *l1, CacheTrans *request);
void L1Cache_finish_load(CachesTop *top, CacheCore *array, const uint8_t *line_bytes, CacheTrans *request);
// Books the directory read port `port` (masked) of the address's bank for the load/store unit's
// access now: 1 when it was free before now, 0 when busy (the load is rejected and comes back).
int Cache_LSU_mark_read_port(CachesTop *top, uint64_t pa, uint32_t port);
// Timed store side: 1 accepted, 0 refused (the caller retries), -1 a failed store-conditional.
int L1Cache_do_store(CachesTop *top, AXD *axd, const uint8_t *bytes, uint32_t op);
// From inside the job whose store L1Cache_do_store refused: one retry interval, or, while the
// store side of its slice stays full, until the first retry turn after a place frees.
void L1Cache_retry_store_later(CachesTop *top, const AXD *axd, uint64_t period);
// A store completed by the L2 or gathered into an older store: counted, then released (a
// store-conditional wakes its issuer instead, which releases it).
void L1Cache_store_done(L1Cache *l1, CacheTrans *request);
// Busy load-miss-queue entries, plus 1 while a port of the array is busy.
uint32_t L1Cache_alive_trans(L1Cache *l1);

// Defined by the core model: a line of the thread's L1 data cache was invalidated.
void MMU_l1cache_line_invalidated(ThreadState *thread, uint64_t pa);
// Defined by the core model: a miss of a load-queue entry delivered its data.
void MMU_l1miss_return(ThreadState *thread, void *requester, uint64_t pa, int done);
// Defined by the core model: a reload of the line arrived, before it is installed.
void MMU_l1_reload_returned(ThreadState *thread, uint64_t line);
// Defined by the core model: a load-miss-queue entry was released.
void MMU_lmq_freed(ThreadState *thread);
// Defined by the core model: the prefetch engine sent an L1 prefetch through load/store unit n.
void MMU_l1pref_request_issued(ThreadState *thread, uint32_t lsu);
