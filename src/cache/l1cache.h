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
    uint8_t read_port_mask; // next power of two >= dir_ports, minus 1
    uint8_t l2_ratio;       // L2 line / L1 line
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
