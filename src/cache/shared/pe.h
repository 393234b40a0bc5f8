// The generic prefetch engine (GenericPE): a region-based stride prefetcher that an L2 or L3 slice
// may own. Detection tables train on the slice's misses, a stream table steps on misses and hits,
// and the job "pe" hands queued prefetch addresses back to the slice through its callback.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct CacheCore;
struct CacheLine;
struct FastMalloc;
struct GenericMachine;
struct PropertyList;
struct job_s;
struct time_domain;

extern const IDNamePair peStateName[];

// One table's geometry (a detection table, or the stream table).
struct GPEDTableConfig {
    uint32_t entries;
    uint8_t associativity;
    uint8_t start_up_misses;
    uint8_t addr_shift;
    uint8_t tag_shift;
    uint8_t tag_bits;
    uint8_t min_page_bits;
    uint8_t index_shift;
    uint8_t source_shift;
    uint32_t set_mask;
    uint64_t tag_mask;
    uint64_t source_mask;
    uint64_t addr_mask;
};

struct GPEStateRow {
    uint16_t distance;
    uint8_t count;
    uint8_t next;
};
constexpr uint32_t GPE_STATES = 7;

struct GPEConfig {
    const char *name;
    GPEConfig *next;
    uint8_t fixed;
    uint8_t tables_shared;
    uint8_t one_miss_for_unit;
    uint8_t allow_cross_page;
    uint8_t full_queue_bump;
    uint8_t hit_stop_issuer;
    uint8_t ignore_pref_miss;
    uint16_t max_retries;
    uint16_t sources;
    uint16_t line_size;
    uint16_t line_shift;
    uint16_t max_prefs;
    uint16_t distance;
    uint16_t max_distance;
    uint16_t min_distance;
    uint16_t num_dtables;
    GPEDTableConfig *dtables;
    GPEDTableConfig stable;
    uint8_t stable_step;
    time_domain *clock;
    uint32_t one_cycle;
    uint32_t reissue_cycles;
    uint32_t issue_cycles;
    uint32_t histogram_width;
    GPEStateRow rows[GPE_STATES];
};

// Counters of GPEStats.
enum : uint32_t {
    GPES_DT_ALLOCATES = 0,
    GPES_DT_FRESH = 1,
    GPES_DT_HITS = 2,
    GPES_STRIDE_STREAMS = 3,
    GPES_SEQ_STREAMS = 4,
    GPES_REAL_VICTIM = 5,
    GPES_LRU_VICTIM = 6,
    GPES_STRIDE_HITS = 7,
    GPES_SEQ_HITS = 8,
    GPES_OUT_OF_BOUNDS = 9,
    GPES_SALVAGED = 10,
    GPES_DUPLICATES = 11,
    GPES_STATES = 12,    // + 7 x kind + state
    GPES_DIST_HIST = 26, // + zero-based distance
    GPES_STRIDE_HIST = 43,
    GPES_BUMPED = 107,
    GPES_OVERWRITTEN = 108,
    GPES_AGED_OUT = 109,
    GPES_ISSUED = 110,
    GPES_BY_HIT = 111,
    GPES_LATENCY = 133,
    GPES_ACCEPTED = 155,
    GPES_USED = 156,
    GPES_HARMFUL = 157,
    GPES_HARMFUL_USED = 158,
    GPES_NONHARMFUL_REPLACED = 159,
    GPES_REPLACED_THEN_USED = 160,
    GPES_HARMFUL_REPLACED = 161,
    GPES_COUNTERS = 162,
};

struct GPEStats {
    uint64_t counter[GPES_COUNTERS];
};

struct GPEDTEntry {
    uint64_t key; // all ones: invalid
    uint64_t last;
    uint16_t source;
    uint8_t page_shift;
    uint8_t write;
    int32_t stride;
    uint32_t confirmations;
    uint64_t touch; // 0: never
};

struct GPESTEntry {
    uint64_t key;
    uint64_t address;
    uint16_t source;
    uint8_t page_shift;
    uint8_t write;
    int32_t stride;
    uint32_t state;
    uint8_t kind;
    uint8_t stopped;
    uint16_t index;
    uint64_t last;
};

struct GPERequest {
    GPERequest *next;
    GPESTEntry *stream;
    uint64_t address;
    uint32_t source;
    uint8_t write;
};

// The slice's prefetch: nonzero when the line is already present, 0 when a prefetch started.
typedef int (*GPE_pref_fn)(void *slice, uint32_t source, uint64_t address, int write);

struct GPEDTable {
    GPEDTableConfig *config;
    GPEDTEntry *entries;
};

struct GenericPE {
    void *owner;
    GPEConfig *config;
    uint64_t last_write_key;
    GPEDTable *dtables;
    GPESTEntry *streams;
    FastMalloc *pool;
    GPERequest *head, *tail;
    job_s *job;
    uint32_t capacity;
    uint32_t in_flight;
    GPE_pref_fn callback;
    GPEStats *stats;
};

// A record for the slice of `section` number `index` ("pe_" keys), linked in the global list.
GPEConfig *GPE_config_init(PropertyList *list, const char *section, int32_t index);
void GPE_config_fix(GPEConfig *config, time_domain *clock);
void GPE_config_print(const GPEConfig *config, const char *level);
GenericPE *GPE_new(GenericMachine *machine, void *slice, GPEConfig *config, GPEStats *stats,
                   GPE_pref_fn callback, time_domain *clock);
void GPE_delete(GenericPE *engine);
void GPE_recv_miss(GenericPE *engine, uint32_t source, uint64_t pa, uint32_t page_shift, uint32_t req_type,
                   uint32_t op);
void GPE_recv_hit(GenericPE *engine, uint32_t source, uint64_t pa, uint32_t page_shift, int write);
void GPE_record_miss(GenericPE *engine, CacheCore *array, uint64_t pa);
void GPE_record_hit(GenericPE *engine, CacheLine *line);
void GPE_record_victim(GenericPE *engine, CacheLine *line);
void GPE_record_insert(GenericPE *engine, CacheLine *line);
void GPE_record_finish(GenericPE *engine, uint32_t hit_type, uint64_t latency);
void GPE_stats_init(GPEStats *stats);
void GPE_stats_reset(GPEStats *stats);
void GPE_stats_add(GPEStats *sum, const GPEStats *stats);
void GPE_stats_cleanup(void);
void GPE_stats_print(const GPEStats *stats, const GPEConfig *config, const char *level);
void GPE_dump(const GenericPE *engine, const char *level);
