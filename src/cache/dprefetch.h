// The data prefetch engine of each L1 unit: its configuration (section "cache/prefetch"), the
// state rows of its stream state machine, the engine's creation and its statistics callbacks.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct CachesTop;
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

struct PrefEngine;

void PE_config_init(PEConfig **configs, PropertyList *list, int32_t unit);
void PE_config_fix(time_domain *clock, PEConfig *config, uint32_t l1_line, uint32_t engine_line);
void PE_config_print(const PEConfig *config, const time_domain *clock);
// The engine of an L1 data cache (none while the engine is "OFF").
PrefEngine *PE_new(GenericMachine *machine, PEConfig *config, L1Cache *l1, CachesTop *top);
void PE_delete(PrefEngine *engine);

// "stats_print" and "stats_reset" callbacks of the engines (name "PE").
void PE_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void PE_stats_reset(void *data, GenericMachine *machine);

struct CacheTrans;
// A data prefetch that the core interface unit refused because a queued store of its line waits.
void PE_l2_prefetch_squash(CachesTop *top, CacheTrans *request);
