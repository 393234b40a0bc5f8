// The L3: its configuration (section "cache/l3"), the unit with its slices built with the
// hierarchy, its counters and report.
#pragma once

#include <cstdint>

#include "cache/cache_bus.h"
#include "cache/cache_config.h"

struct BusAgent;
struct BusModel;
struct BusTrans;
struct CacheCore;
struct CacheQ;
struct FastMalloc;
struct GPEConfig;
struct GPEStats;
struct GenericMachine;
struct L2Cache;
struct PropertyList;
struct gate_s;
struct pgate_s;

extern const IDNamePair l3PositionName[];
extern const IDNamePair l3ShareTypeName[];
extern const IDNamePair l3CISrcName[];

// L3CConfig.flags
enum : uint8_t {
    L3_INTERLEAVED = 0x01,
    L3_SQUASH_HIT_CO = 0x02,
    L3_IN_PARALLEL_W_L2 = 0x04,
    L3_L2MISS_FILL_L3 = 0x08,
    L3_SNOOP_CASTOUTS = 0x10,
    L3_SNARF_CASTOUTS = 0x20,
    L3_PREF_SNOOP_L2 = 0x40,
    L3_DATA_OFFCHIP = 0x80,
};

struct L3CConfig {
    CacheConfig *cache_config;
    time_domain *domain;  // "L3C"
    CacheCoreConfig core; // one slice
    uint64_t total_size;
    uint16_t unit;
    uint16_t l2s_per_l3;
    uint16_t rdq_size;
    uint16_t pfq_size;
    uint16_t coq_size;
    uint16_t ciq_size;
    uint16_t snpq_size;
    uint16_t injectq_size;
    uint16_t rd_bus_width;
    uint16_t wr_bus_width;
    uint16_t num_slices;
    uint32_t slice_mask;
    uint32_t slice_shift;
    uint32_t clean_co_retries;
    uint8_t position;
    uint8_t shared;
    uint8_t flags;
    uint8_t snarf_castout_options;
    uint8_t hash_base;
    uint8_t co_policy;
    uint8_t use_edram;
    struct EDramConfig *edram; // "use_edram": the data array's timing
    uint8_t use_private_pe;
    GPEConfig *gpe_config; // "use_private_pe": the engine's "pe_" keys
    uint16_t max_snoop_breqs;
    uint32_t max_retry_delay; // the retry mask after the fix
    uint32_t min_retry_delay;
    // Cycles when read, ticks after the fix.
    uint64_t l2_to_l3_delay;
    uint64_t l3_to_l2_delay;
    uint64_t miss2PB_delay;
    uint64_t send_breq_delay;
    uint64_t min_breq_gap;
    uint64_t no_bus_delay;
    uint64_t data2bus_delay;
    uint64_t push2bus_delay;
    uint64_t pbi2L3_delay;
    uint64_t snoop2L3_delay;
    uint64_t cresp2L3_delay;
    uint64_t bus_trail_cycles;
    uint64_t max_snoop_delay; // the hierarchy's clock
    uint64_t triangle_epsilon;
    uint64_t delay_post_cresp;
    uint64_t lco_reset_cycle;
    uint64_t rd_bus_time;
    uint64_t wr_bus_time;
    uint64_t pref_min_intrvl;
    uint64_t pref_max_intrvl;
    uint64_t pref_decr_intrvl;
    uint64_t pref_pace_step; // ticks
    uint64_t pref_pace_window;
    uint64_t co_min_intrvl;
    uint64_t co_max_intrvl;
    uint64_t co_decr_intrvl;
    uint64_t co_pace_step; // ticks
    uint64_t co_pace_window;
};

constexpr uint32_t L3_STAT_WORDS = 133;
constexpr uint32_t L3_CI_SOURCES = 5;

// Counter words by their number; words 0-5 are the six queue histograms.
struct L3CStats {
    uint64_t *queues[6];      // RDQ, PFQ, CIQ, WIQ, COQ, SNPQ
    struct EDramStats *edram; // with an eDRAM
    uint64_t words[L3_STAT_WORDS];
};

// Word numbers of L3CStats.
enum : uint32_t {
    L3S_RD = 6,
    L3S_PF = 8,
    L3S_CO = 11,
    L3S_PUSH = 13,
    L3S_INJECT = 15,
    L3S_CI = 17,
    L3S_CI_LAT = 22,
    L3S_WAIT_ARB = 27,
    L3S_WAIT_SET = 32,
    L3S_WAIT_LINE = 37,
    L3S_WAIT_CO = 42,
    L3S_PUMP_CHANGES = 47,
    L3S_READP2READA = 48,
    L3S_CASTOUTS = 49,
    L3S_SNOOP_INVALS = 50,
    L3S_SNOOP_PUSHES = 51,
    L3S_BYPASS_REQS = 52,
    L3S_BYPASSED = 53,
    L3S_PREF_REQS = 58,
    L3S_PREFETCHED = 59,
    L3S_DIRTY_VICTIMS = 64,
    L3S_CLEAN_VICTIMS = 65,
    L3S_SNARF_ACKED = 66,
    L3S_SNARF_TAKEN = 67,
    L3S_SNARF_LOCAL = 68,
    L3S_SNARF_SNOOPED = 69,
    L3S_SNARF_BOTH = 70,
    L3S_CASTOUT_KILLS = 71,
    L3S_BG_KILLS = 72,
    L3S_PARTIAL_COS = 73,
    L3S_CO_HITTING = 98,
    L3S_CO_ACCEPTED = 110,
    L3S_CO_ACCEPTED_LAT = 122,
    L3S_OWN_REJECTS = 123,
    L3S_OTHER_REJECTS = 125,
    L3S_ACCEPTS = 127,
    L3S_ACCEPT_LAT = 129,
};

// The bus command interface: the command gate and the pacing tick (an L3 in position "To-L2"
// uses its L2's).
using CachePBI = CachePacer;

struct L3CPacer {
    uint32_t interval;
    uint64_t hold_until;
    uint64_t next;
    uint64_t last_decay;
};

struct L3Cache;

struct L3CSlice {
    L3Cache *l3;
    int32_t number;
    CacheCore *array;
    CacheQ *rdq;
    CacheQ *pfq;
    CacheQ *ciq;
    CacheQ *wiq;
    CacheQ *coq;
    CacheQ *snpq;
    gate_s *install_gate;
};

struct L3Cache {
    GenericMachine *machine;
    BusModel *bus;
    L3CConfig *config;
    L3CSlice *slices;
    uint64_t read_data_bus_free;
    uint64_t write_path_free;
    L3CPacer pref_pacer;
    L3CPacer co_pacer;
    uint16_t index_in_chip;
    int16_t index;
    uint16_t chip;
    int16_t node;
    uint16_t line_size;
    uint16_t sector_size;
    int32_t agent;
    CachePBI *pbi;
    BusAgent *ports;
    uint64_t l2_read_bus_free;
    uint64_t l2_write_bus_free;
    void *pe;              // GenericPE: the L3's own, or the one its L2 lends
    GPEStats *gpe_stats;   // set only for an engine of the L3's own
    FastMalloc *pref_pool; // "l3c-trans": the engine's prefetch requests
    L2Cache *l2;
    void *l4;
    uint32_t l3s_per_chip;
    int32_t lateral_target;
    uint64_t lateral_reset;
    struct EDramTop *edram; // with "use_edram"
    L3CStats *stats;
};

void L3Cache_config_init(L3CConfig **configs, PropertyList *list, int32_t unit);
void L3Cache_config_fix(cacheGlobalConfig_s *global, L3CConfig *config);
void L3Cache_config_print(L3CConfig *config);
void L3Cache_init(GenericMachine *machine, L3Cache *l3, L3CConfig *config);
void L3Cache_cleanup(L3Cache *l3);
// Live work of the L3: busy entries of its install, inject, castout and snoop queues.
uint32_t L3Cache_alive_trans(L3Cache *l3);
void L3CPacer_init(L3CPacer *pacer, uint64_t min_interval);

L3CStats *L3Cache_stats_init(const L3CConfig *config);
void L3Cache_stats_reset(L3CStats *stats, const L3CConfig *config);
void L3Cache_stats_add(L3CStats *sum, const L3CStats *stats, const L3CConfig *config);
void L3Cache_stats_cleanup(L3CStats *stats);
void L3Cache_stats_print(const L3CStats *stats, const L3CConfig *config);
// The summed report of every L3 under the tag "L3Cache"; nothing without L3s.
void L3Cache_stats_print_sum(void);
void L3Cache_stats_print_verbose(void);

// The L3's bus-agent handlers (position "To-bus").
void L3Cache_snoop(void *l3, BusTrans *trans);
void L3Cache_cresp(void *l3, BusTrans *trans);
void L3Cache_data_arrived(void *l3, BusTrans *trans, uint32_t bytes);
void L3Cache_done(void *l3, BusTrans *trans);

struct CacheLine;
// The slice of the L3 that holds pa.
uint32_t L3Cache_pa2slice(const L3CConfig *config, uint64_t pa);
// Untimed paths of the warm-up modes. The state an L2 reload gets from the L3 (0 a miss), the
// castout table's response to an untimed castout in state co_state, and the untimed snoop's.
uint32_t L3Cache_nodelay_vc_load(L3Cache *l3, uint64_t pa, uint32_t breq);
int L3Cache_nodelay_take_co(L3Cache *l3, uint64_t pa, uint32_t co_state);
int L3Cache_nodelay_snoop(L3Cache *l3, uint64_t pa, uint32_t breq);
// The preload command: the line flushed from the group's caches, then taken as a castout.
int L3Cache_preload(L2Cache *group, uint64_t ignored, uint64_t pa, int exclusive);
// The sector record of pa in its slice (valid or not), and the first record of its way; null when
// no way holds the line.
CacheLine *L3Cache_sector_of(L3Cache *l3, uint64_t pa, CacheLine **first);
