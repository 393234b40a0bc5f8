// The L2: its configuration (section "cache/l2"), the unit with its slices built with the
// hierarchy, its statistics block and report.
#pragma once

#include <cstdint>

#include "cache/cache_bus.h"
#include "cache/cache_config.h"
#include "cache/cache_wbht.h"
#include "runtime/stat_print.h"

struct BusAgent;
struct BusModel;
struct CIU;
struct CacheCore;
struct CacheLine;
struct CachesTop;
struct CacheQ;
struct FastMalloc;
struct GenericMachine;
struct ICache;
struct L1Cache;
struct L3Cache;
struct NCU;
struct PropertyList;
struct counter_s;
struct job_s;
struct pgate_s;
struct tsim_s;

extern const IDNamePair coTypeName[];

struct L2CConfig {
    CacheConfig *cache_config; // an L1 unit this L2 serves
    time_domain *domain;       // "L2C"
    CacheCoreConfig core;      // one slice
    uint16_t unit;
    uint16_t l1s_per_l2;
    uint16_t num_slices;
    uint16_t max_coals;
    uint16_t rcq_size;
    uint16_t coq_size;
    uint16_t snpq_size;
    uint16_t ciq_size;
    uint16_t max_snoop_breqs;
    uint16_t bus_read_ports;
    uint16_t bus_write_ports;
    uint8_t use_bg_kill;
    uint8_t hash_base;
    uint8_t interleaved;
    uint8_t rcq_merge_stores;
    uint8_t l2pref_to_l3;
    uint8_t demand_coal_pref;
    uint8_t rcq_squash_pref;
    uint8_t squash_hit_co;
    uint8_t snarf_castout_options;
    uint8_t rcq_full_spawn_pref;
    uint8_t stq_do_l1_kills;
    uint8_t has_L3;
    uint8_t do_sw_xlate;
    uint8_t wb_init_wr_kill;
    uint8_t wb_init_dclaim;
    uint8_t use_wbht;
    uint8_t use_wbht_oracle;
    uint8_t use_wbht_in_replacement;
    uint8_t co_policy;
    uint8_t snoop_castouts;
    uint8_t snarf_castouts;
    uint8_t snoop_l3_snarf; // castouts are snooped because the L3s snarf
    uint8_t use_edram;
    uint8_t use_private_pe;
    uint8_t pe_use_l3_miss;
    uint8_t pe_use_l3_write;
    struct GPEConfig *gpe_config; // "use_private_pe": the engine's "pe_" keys
    struct EDramConfig *edram;    // "use_edram": the data array's timing
    uint32_t clean_co_retries;
    uint32_t co_cache_entries;
    uint32_t co_cache_assoc;
    uint32_t max_retry_delay; // the retry mask after the fix
    uint32_t min_retry_delay;
    uint32_t slice_mask;
    uint32_t slice_shift;
    uint32_t breq_align;
    // Cycles when read; ticks after the fix (the first three of the cache clock).
    uint64_t max_snoop_delay;
    uint64_t triangle_epsilon;
    uint64_t delay_post_cresp;
    uint64_t reissue_delay;
    uint64_t rcq_delay;
    uint64_t miss2PB_delay;
    uint64_t send_breq_delay;
    uint64_t min_breq_gap;
    uint64_t no_bus_delay;
    uint64_t data2bus_delay;
    uint64_t push2bus_delay;
    uint64_t pbi2L2_delay;
    uint64_t l3c_trail_cycles;
    uint64_t bus_trail_cycles;
    uint64_t reload2use_delay;
    uint64_t dclaim_idle_delay; // "dclaim_chiplet_cresp_to_rc_machine_idle_delay"
    uint64_t pbi_dtag_async_crossing_delay;
};

constexpr uint32_t L2_REFILL_EVENTS = 34;

struct L2CStats {
    uint64_t last_ea;
    uint64_t misses[28];
    uint64_t *ciq_histogram;
    uint64_t *rcq_histogram;
    uint64_t *coq_histogram;
    uint64_t *snpq_histogram;
    struct EDramStats *edram; // with an eDRAM
    ST_CYCLE_EVENT refill[L2_REFILL_EVENTS];
    uint64_t rc_requests, rc_latency;
    uint64_t co_requests, co_latency;
    uint64_t push_requests, push_latency;
    uint64_t put_requests, put_latency;
    uint64_t reissues, coalesceds, store_merged, unmatched_eas, pump_changes, sl_then_retries;
    uint64_t dclaims, dclaim_latency, partial_lines, partial_cos, wr_kills, bg_kills, flush_hits, upgrades;
    uint64_t coh_misses[10];
    uint64_t snoops, snoop_retries, snoop_invals, snoop_pushes;
    uint64_t transitions[12][12];
    uint64_t stuck_lines, clean_not_co, castouts, sw_xlates, ignored_cos, bypassed_cos;
    uint64_t castouts_accepted[12];
    uint64_t castouts_accepted_latency;
    uint64_t castouts_hitting_l3[12];
    uint64_t snarf_acked, castout_kills, snarf_taken, snarf_local, snarf_snooped, snarf_both;
    uint64_t pinject_own_rejects, pinject_other_rejects, pinject_accepts, pinject_delay, pinject_from_mem;
    uint64_t kinject_own_rejects, kinject_other_rejects, kinject_accepts, kinject_delay, kinject_from_mem;
};

struct L2Cache;

struct L2CSlice {
    L2Cache *l2;
    uint32_t number;
    counter_s **core_counters; // "l2-req", one per core served
    job_s *mux_job;            // "slice_mux"
    CacheCore *array;
    CacheQ *rcq;
    CacheQ *coq;
    CacheQ *snpq;
    CacheQ *ciq;
};

struct CacheReservation {
    int32_t valid;
    uint64_t line;
};

struct L2Cache {
    uint32_t index;
    uint16_t chip;
    uint16_t node;
    GenericMachine *machine;
    BusModel *bus;
    ICache **icaches;
    L1Cache **l1caches;
    CIU **cius;
    NCU **ncus;
    L3Cache *l3;
    L2CConfig *config;
    L2CSlice *slices;
    struct EDramTop *edram; // with "use_edram"
    void *gpe;              // GenericPE with "use_private_pe"
    struct GPEStats *gpe_stats;
    CacheReservation *reservations;
    uint16_t dcbz_breq;
    uint16_t line_size;
    uint16_t num_reservations;
    uint16_t num_cores;
    uint16_t bus_congested;
    CacheBusSide bus_side; // agent number, command port, pacer (gate and last tick)
    BusAgent *data_port;
    FastMalloc *trans_pool;
    L2CStats stats;
    L2CoCache co_caches[2]; // write-back history, castout history
};

void L2Cache_config_init(L2CConfig **configs, PropertyList *list, int32_t unit);
void L2Cache_config_fix(cacheGlobalConfig_s *global, L2CConfig *config);
void L2Cache_init(GenericMachine *machine, L2Cache *l2, L2CConfig *config, uint32_t cores, uint32_t threads);
void L2Cache_slice_init(L2Cache *l2, uint32_t slice, L2CConfig *config, uint32_t cores, tsim_s *tsim);
void L2Cache_cleanup(L2Cache *l2);
// The L2's slice for a physical address.
uint32_t L2Cache_pa2slice(const L2CConfig *config, uint64_t pa);

void L2Cache_stats_init(L2CStats *stats, const L2CConfig *config);
void L2Cache_stats_reset(L2CStats *stats, const L2CConfig *config);
void L2Cache_stats_add(L2CStats *sum, const L2CStats *stats, const L2CConfig *config);
void L2Cache_stats_print(const L2CStats *stats, const L2CConfig *config);
void L2Cache_stats_cleanup(L2CStats *stats, const L2CConfig *config);
// Requests of the L2 still alive: records drawn from its pool plus busy queue entries.
uint32_t L2Cache_alive_trans(L2Cache *l2);

// The body of a slice's "slice_mux" job.
void L2Cache_req_mux_func(void *slice);

// The L2's bus-agent handlers (snoop, combined response, data arrival, done notice).
void L2Cache_process_snoop(void *l2, BusTrans *trans);
void L2Cache_process_cresp(void *l2, BusTrans *trans);
void L2Cache_process_data(void *l2, BusTrans *trans, uint32_t bytes);
void L2Cache_process_done_notice(void *l2, BusTrans *trans);

struct L3CConfig;
// 1 when the L3 offers castouts to be snarfed.
int L3Cache_snarfs(const L3CConfig *l3);

// Line flags (CacheLine.busy) the L2 uses besides the busy bits.
enum : uint8_t {
    L2LINE_IN_L1 = 0x01, // an L1 of the L2 may hold the line
    L2LINE_CO_SNOOPED = 0x40,
    L2LINE_CO_LOCAL = 0x80,
};

// Line state changes: a transition counted, I and In invalidate; and the invalidation itself
// (state I, reservations on the line cleared, the L1 copies dropped; `book` passed to the L1s).
void L2Cache_set_line_state(L2Cache *l2, CacheLine *line, uint8_t state);
void L2Cache_invalidate(L2Cache *l2, CacheLine *line, int book);
// A line met under another effective address: the L1 copies under the old one are dropped and
// the line takes the new one.
void L2Cache_unmatched_ea(L2Cache *l2, CacheLine *line, uint64_t ea);
// The physical address of an L2 line.
uint64_t L2Cache_line_pa(const L2Cache *l2, const CacheLine *line);

// Untimed fills.
CacheLine *L2Cache_backdoor_insert(L2Cache *l2, uint64_t pa, uint8_t state, int lru);
void L2Cache_preload(CachesTop *top, uint64_t ea, uint64_t pa, int for_store);

// Where the last untimed L2 load or store was served (a cacheHitTypeName id).
extern uint8_t cache_nodelay_hit_type;
// Untimed paths of the warm-up modes: no time passes, no data moves, the bus is not used.
// 1 hit, 0 miss (the line is then reloaded).
int L2Cache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint32_t op,
                         int reservation, int instruction);
// 1 done, -1 a store-conditional that failed.
int L2Cache_nodelay_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint32_t op,
                          int conditional);
CacheLine *L2Cache_nodelay_reload(L2Cache *l2, L2CSlice *slice, uint64_t ea, uint64_t pa, CacheLine *present,
                                  uint32_t op, int reservation);
void L2Cache_nodelay_co(L2Cache *l2, CacheCore *array, CacheLine *line);
// The response of this L2 to a bus request for pa; never a retry.
int L2Cache_nodelay_snoop(L2Cache *l2, uint64_t pa, uint32_t breq);
