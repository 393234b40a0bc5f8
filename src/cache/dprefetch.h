// The data prefetch engine of each L1 unit: its configuration (section "cache/prefetch"), the
// state rows of its stream state machine, the engine's creation and its statistics callbacks.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct CachesTop;
struct CIU;
struct GenericMachine;
struct L1Cache;
struct PropertyList;
struct time_domain;

extern const IDNamePair peModeName[];
extern const IDNamePair peBaseName[];
extern const IDNamePair prqStateName[];

enum : uint8_t { PE_BASE_AKRP = 0, PE_BASE_BOSK = 1, PE_BASE_DRAVO = 2 };
constexpr uint32_t PE_STATES = 14;

// flags_a
enum : uint8_t {
    PE_FIXED = 0x01,
    PE_STATS = 0x02,
    PE_PREF_WRITE = 0x04,
    PE_HW_STRIDE = 0x08,
    PE_OLD_UNIT_STRIDE = 0x10,
    PE_NOT_KEEP_PFQE = 0x20,
    PE_DROP_L1_RETRY = 0x40,
    PE_DROP_L2_RETRY = 0x80,
};
// flags_b
enum : uint8_t {
    PE_ACCESS_L1_DIRECTORY = 0x01,
    PE_L1_PREF_ACTIVE = 0x02,
    PE_L2_PREF_ACTIVE = 0x04,
    PE_L1D_BASED = 0x08,
    PE_ISSUE_L2_IN_PAIR = 0x10,
    PE_CASCADED_DETECTION = 0x20,
    PE_L2_HIT_STOP_L2 = 0x40,
};

// One row of the stream state machine: distances are one-based when read, zero-based after the
// fix.
struct PEStateRow {
    uint8_t l1_start;
    uint8_t l1_count;
    uint8_t l2_start;
    uint8_t l2_count;
    uint8_t next;
};

struct PEConfig {
    uint16_t unit;
    uint8_t mode;
    uint8_t base;
    uint8_t flags_a;
    uint8_t flags_b;
    uint16_t use_lsu_agen;
    uint16_t pfq_entries;
    uint16_t pfq_associativity;
    uint16_t prq_entries;
    uint16_t poq_entries;
    uint16_t max_l2_prefs;
    uint16_t l1_pref_dist;
    uint16_t l2_pref_dist;
    uint16_t max_l1_pref_dist;
    uint16_t max_l2_pref_dist;
    uint16_t min_l1_pref_dist;
    uint16_t min_l2_pref_dist;
    uint16_t l1_dist_step_size;
    uint16_t l2_dist_step_size;
    uint16_t l1_pref_drop_window;
    uint16_t l1_pref_restart_mark;
    uint16_t misses_to_start_stream;
    uint16_t pfq_set_mask;
    uint16_t addr_alignment;
    uint16_t pfql_entries;
    uint16_t pfql_associativity;
    uint16_t pfql_matrix_size;
    uint16_t pfql_set_mask;
    uint16_t pfql_ring_mask;
    uint16_t pfql_index_shift;
    uint16_t pfql_addr_alignment;
    uint16_t pfql_line;
    uint16_t pfql_min_page_size;
    uint16_t pfql_max_stride;
    uint8_t distance_adjustment;
    uint8_t distance_ramp_down;
    uint8_t pfq_index_shift;
    uint8_t l1_adjustment_factor;
    uint8_t late_l1_cutoff_count;
    uint8_t early_l1_cutoff_count;
    uint8_t distance_adjust_window;
    uint32_t late_l1_cutoff_cycles;
    uint32_t early_l1_cutoff_cycles;
    uint32_t histogram_bucket_width;
    uint32_t l1_issue_cycles;
    uint32_t l1_reissue_cycles;
    uint32_t l2_issue_cycles;
    uint32_t l2_reissue_cycles;
    uint32_t one_cycle;
    time_domain *clock;
    PEStateRow rows[PE_STATES];
};

// Statistics counters of an engine (PEStats cells).
enum : uint32_t {
    PES_DCBTS = 0,
    PES_DCBT_VARIANTS = 1,
    PES_PFQ_ALLOCATES = 2,
    PES_PFQ_HITS = 3,
    PES_PFQ_REFILLS = 4,
    PES_M_STREAM_HITS = 5,
    PES_S_STREAM_HITS = 6,
    PES_STREAMS = 7, // + 3 x kind + origin
    PES_SHADOW_HITS = 13,
    PES_NO_STREAM_IDS = 14,
    PES_OUT_OF_BOUNDS = 15,
    PES_DUPLICATES = 16,
    PES_VICTIMIZED = 17, // + origin
    PES_EXPIRED = 20,    // + origin
    PES_HALF_STOPS = 23, // + origin
    PES_FULL_STOPS = 26, // + origin
    PES_HALF_STOP_ALLS = 29,
    PES_FULL_STOP_ALLS = 30,
    PES_STATE_BREAKDOWN = 31, // + 14 x kind + state
    PES_L2_HIT_STOP_L2 = 59,
    PES_L2_STOP_RESUME = 60,
    PES_L1_UP = 61,
    PES_L1_DOWN = 62,
    PES_L2_UP = 63,
    PES_L2_DOWN = 64,
    PES_LATE = 65,
    PES_LATE_TICKS = 66,
    PES_EARLY = 67,
    PES_EARLY_EARLY = 68,
    PES_EARLY_TICKS = 69,
    PES_L1_LMQ_HIT = 70,
    PES_L1_SET_BUSY = 71,
    PES_L1_LMQ_FULL = 72,
    PES_L1_LMQ_STALL = 73,
    PES_L1_STALL_TICKS = 74,
    PES_L1_BUMPED = 75,
    PES_L1_CATCHUPS = 76,
    PES_L1_SQUASHED = 77,
    PES_L1_ISSUED = 78,
    PES_L1_NOTNEEDED = 79,
    PES_L1_FETCHED = 80,
    PES_L1_USED = 81,
    PES_L1_MARK_LRU = 82,
    PES_L1_HARMFUL = 83, // harmful (total), harmful used, non-harmful replaced, replaced then used,
                         // harmful replaced
    PES_L2_STOPPED = 88,
    PES_L2_CATCHUPS = 89,
    PES_L2_BUMPED = 90,
    PES_L2_WAITED = 91,
    PES_L2_SQUASHED = 92,
    PES_L2_RETRIED = 93,
    PES_L2_ISSUED = 94,
    PES_L2_NOTNEEDED = 95,
    PES_L2_FETCHED = 96,
    PES_L2_USED = 97,
    PES_L2_HARMFUL = 98, // the five scoring counters as for the L1
    PES_STRIDE_HIST = 103,
    PES_L1_DIST_HIST = 167,
    PES_L2_DIST_HIST = 184,
    PES_L1_LATE_HIST = 249,
    PES_L2_LATE_HIST = 351,
    PES_OOB_SAVE = 453,
    PES_OOB_USES = 454,
    PES_COUNTERS = 455,
};
// Offsets of the five scoring counters from PES_L1_HARMFUL / PES_L2_HARMFUL.
constexpr uint32_t PES_HARMFUL_TOTAL = 0, PES_HARMFUL_USED = 1, PES_NONHARMFUL_REPLACED = 2,
                   PES_REPLACED_THEN_USED = 3, PES_HARMFUL_REPLACED = 4;

struct PEStats {
    uint64_t counter[PES_COUNTERS];
};

// Stream origins and PRQEntry flags.
constexpr uint8_t PE_HW = 0, PE_SW_U = 1, PE_SW_P = 2;
enum : uint8_t {
    PRQ_IN_L1 = 0x01,
    PRQ_IN_L2 = 0x02,
    PRQ_START_DESCRIBED = 0x10,
    PRQ_LENGTH_DESCRIBED = 0x20,
    PRQ_STRIDE_DESCRIBED = 0x40,
    PRQ_DESCRIBED = 0x70,
};
constexpr uint16_t PE_NO_STREAM = 255;
constexpr uint32_t PE_MAX_STREAMS = 32;

struct PFQEntry;

// One stream of the stream table (PRQ); the same record holds a saved out-of-bound stream.
struct PRQEntry {
    PRQEntry *prev, *next; // recency list
    PFQEntry *pfq;         // the detection entry tracking the stream
    uint16_t id;
    uint8_t transient;
    uint8_t state;
    uint8_t released;
    uint8_t origin;
    uint8_t page_shift;
    uint8_t flags;
    uint8_t kind;
    uint8_t access_kinds;
    uint8_t l2_stopped;
    int16_t l1_dist, l2_dist;
    int16_t l1_change, l2_change;
    int16_t late_count, early_count;
    int16_t window;
    int32_t stride;
    uint64_t current_line;
    uint64_t exp_ea, exp_pa;
    uint64_t shadow_line;
    uint64_t next_l1_ea, next_l1_pa;
    uint64_t next_l2_ea, next_l2_pa;
    int16_t l1_owed, l2_owed;
    int32_t remaining;
    uint64_t page;
    uint64_t early_tick;
    uint64_t early_addr;
};

// One detection entry of the PFQ or the PFQL.
struct PFQEntry {
    PFQEntry *prev, *next;
    PRQEntry *stream;
    uint64_t key;
    uint64_t ea, pa;
    uint64_t page;
    int32_t stride[4]; // the matrix form of the PFQL remembers up to four
    uint16_t stream_id;
    uint8_t page_shift;
    uint8_t confirmations;
    uint8_t transient;
    uint8_t access_kinds;
};

struct PFQSet {
    PFQEntry *free;
    PFQEntry *mru, *lru;
    uint32_t rotation;
    PFQEntry *entries; // the set's entries in array order (the matrix form's ring)
};

struct counter_s;
struct gate_s;
struct job_s;
struct FastMalloc;
struct CacheTrans;
struct CacheLine;
struct AXD;
struct LMQEntry;
struct ThreadState;

struct PrefEngine {
    CachesTop *owner;
    PEConfig *config;
    int32_t line_size;
    uint32_t line_shift;
    PFQSet *pfq_sets; // null without a PFQ
    PFQSet *pfql_sets;
    uint8_t next_slot;
    uint8_t stream_count;
    uint8_t reserved_count;
    uint32_t reserved_mask;
    PRQEntry *streams;
    PRQEntry *mru, *lru;
    PRQEntry *oob;
    PRQEntry *oob_mru, *oob_lru;
    int32_t saved_count;
    counter_s *l1_work;
    counter_s *l2_work;
    job_s *l1_issuer;
    job_s *l2_issuer;
    gate_s *l2_gate;
    FastMalloc *pool;
    PEStats *stats;
    PFQEntry spare;
    PFQEntry *pfq_entries;
    PFQEntry *pfql_entries;
    L1Cache *l1;
    // Where the L2 issuer offers a request: the core interface unit's data prefetch receipt
    // (nonzero when accepted, zero when refused).
    int (*l2_offer)(CIU *ciu, CacheTrans *request);
    // The stream table's look-up keys, kept beside the records for the scan of every access:
    // the current line of each active stream, all ones for an inactive one.
    uint64_t match_line[PE_MAX_STREAMS];
};

void PE_config_init(PEConfig **configs, PropertyList *list, int32_t unit);
void PE_config_fix(time_domain *clock, PEConfig *config, uint32_t l1_line, uint32_t engine_line);
void PE_config_print(const PEConfig *config, const time_domain *clock);
// The engine of an L1 data cache (none while the engine is "OFF").
PrefEngine *PE_new(GenericMachine *machine, PEConfig *config, L1Cache *l1, CachesTop *top);
void PE_delete(PrefEngine *engine);

// "stats_print" and "stats_reset" callbacks of the engines (name "PE").
void PE_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void PE_stats_reset(void *data, GenericMachine *machine);
void PE_stats_print_one(const PEStats *stats, const PEConfig *config, const time_domain *clock);
void PE_stats_add_one(PEStats *sum, const PEStats *stats);
void PE_stats_reset_one(PEStats *stats);

// Stream detection and the stream table.
int PE_recv_l1c_access(PrefEngine *engine, AXD *axd, uint32_t op);
void PE_recv_l1c_miss(PrefEngine *engine, AXD *axd, uint32_t op);
uint16_t PE_alloc_stream_id(PrefEngine *engine);
PRQEntry *PE_prq_victim(PrefEngine *engine);
PFQEntry *PE_pfq_alloc(PrefEngine *engine, PFQSet *set);
void PE_start_a_stream(PrefEngine *engine, PFQEntry *entry, uint8_t origin, const AXD *axd);
void PE_confirm_stream(PrefEngine *engine, PRQEntry *stream, const AXD *axd);
void PE_step_stream(PrefEngine *engine, PRQEntry *stream);
void PE_stop_a_stream(PrefEngine *engine, uint32_t id, int full);
void PE_stop_all_streams(PrefEngine *engine, int full);
// A thread of the engine's core took an interrupt: every stream is half stopped.
void PE_recv_interrupt(ThreadState *thread);

// Prefetch issue and depth control.
CacheTrans *PE_l2_prefetch_start(PrefEngine *engine, uint64_t ea, uint64_t pa, int32_t stream_id);
// A data prefetch that the core interface unit refused because a queued store of its line waits.
void PE_l2_prefetch_squash(CachesTop *top, CacheTrans *request);
void PE_l2_prefetch_return(PrefEngine *engine, CacheTrans *request);
void PE_l2c_done(PrefEngine *engine, CacheTrans *request, CacheLine *line, uint64_t demand_tick);
void PE_l1c_done(PrefEngine *engine, int32_t stream_id, uint64_t pa, CacheLine *line, uint64_t demand_tick,
                 uint32_t hit_type);
void PE_recv_l1c_miss_return(PrefEngine *engine, uint64_t pa);
void PE_distance_adjustment(PrefEngine *engine, int32_t stream_id, uint64_t pa, uint64_t demand_tick,
                            uint32_t hit_type);
int32_t PE_depth_to_dist(const PrefEngine *engine, uint32_t depth);
void PE_ctrans_init(void *engine, void *record);
uint32_t PE_alive_trans(const PrefEngine *engine);

// Software stream descriptions, out-of-bound streams, scoring.
void PE_recv_dcbt_variant(PrefEngine *engine, AXD *axd, uint32_t th);
PFQEntry *PE_dcbt_pfq_entry(PrefEngine *engine, uint64_t pa, uint32_t page_shift, uint32_t id);
void PE_save_oob_stream(PrefEngine *engine, PRQEntry *stream);
int PE_search_oob_streams(PrefEngine *engine, const AXD *axd, uint32_t op);
void PE_reactivate_oob_stream(PrefEngine *engine, PRQEntry *saved, const AXD *axd, uint32_t op,
                              uint64_t aligned_pa);
void PE_l1c_miss(PrefEngine *engine, uint64_t ea, uint64_t pa);
void PE_l1c_hit(PrefEngine *engine, CacheLine *line, uint64_t ea, uint64_t pa, uint32_t page_shift);
void PE_l1c_replaced(PrefEngine *engine, CacheLine *line);
void PE_lmq_hit(CachesTop *top, LMQEntry *entry, uint64_t ea, uint64_t pa, uint32_t page_shift);
void PE_l2c_hit(PrefEngine *engine, CacheTrans *request, CacheLine *line);
struct L2Cache;
struct CacheCore;
void PE_l2c_miss(L2Cache *l2, CacheCore *array, uint64_t pa);
void PE_l2c_replaced(PrefEngine *engine, CacheLine *line);
void PE_clear_all_pref_bit(void);

// The L1's side of a prefetch (l1cache_timed.cpp): nonzero when the line needs no further attempt.
int L1Cache_recv_prefetch(CachesTop *top, PrefEngine *engine, int32_t stream_id, int transient, uint64_t ea,
                          uint64_t pa, uint32_t page_shift);
