// The branch predictor's keys of the "core" section: reading (BPred_config_init), the checks and
// derived values of the fix (delays then in ticks of the core's clock). The print is in
// bpred_stats.h.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

// CCoreConfig holds a BPredConfig as its bpred member, so its header depends on this one; a
// forward declaration avoids a circular include and suffices for the pointer parameters.
struct CCoreConfig;
struct PropertyList;

// Direction predictors, by "bp_type".
enum : uint8_t { BP_COMBINED = 0, BP_LOCAL = 1, BP_GLOBAL = 2, BP_TAKEN = 3, BP_NOT_TAKEN = 4 };
// Declared without a size: a reader walks it to the closing pair of -1 and nullptr, which must
// stay last.
extern const IDNamePair bpTypeName[];

// The three direction tables.
enum : int { BHT_LOCAL = 0, BHT_GLOBAL = 1, BHT_SELECT = 2, BHT_TABLES = 3 };
// Takes a BHT_ value as index, as BPredConfig::bht does, so the names and the tables must keep one
// order.
extern const char *const bhtTableName[BHT_TABLES]; // "local", "global", "select"

// Boolean keys: X(field, key, default).
#define BPRED_FLAGS(X)                                                                                       \
    X(recognize_at_bits, "bp_recognize_at_bits", 1)                                                          \
    X(bcl4_no_push, "bp_bcl4_no_push", 1)                                                                    \
    X(pop_commit_push, "bp_pop_commit_push", 1)                                                              \
    X(bht_always_update, "bht_always_update", 1)                                                             \
    X(conf_estimator_on, "conf_estimator_on", 1)                                                             \
    X(ghv_update_per_br, "bp_ghv_update_per_br", 0)                                                         \
    X(lrstack_shadow_on, "lrstack_shadow_on", 0)                                                             \
    X(btac_update_at_wb, "btac_update_at_wb", 0)                                                             \
    X(btac_for_all_brs, "btac_for_all_brs", 0)                                                               \
    X(btac_pred_plus_2, "btac_pred_plus_2", 1)                                                               \
    X(btac_delayed_hit, "btac_delayed_hit", 1)                                                               \
    X(btac_n2_do_n1, "btac_n2_do_n1", 1)                                                                     \
    X(btac_save_dir, "btac_save_dir", 0)                                                                     \
    X(btac_add_ifb_hole, "btac_add_ifb_hole", 1)

// Integer keys: X(field, key, default).
#define BPRED_INTS(X)                                                                                        \
    X(ghv_bits, "bp_ghv_bits", 11)                                                                           \
    X(ghv_fold_shift, "bp_ghv_fold_shift", 9)                                                                \
    X(ghv_init_count, "bp_ghv_init_count", 100)                                                              \
    X(ghv_compress_bits, "bp_ghv_compress_bits", 1)                                                          \
    X(ccache_size, "count_cache_size", 128)                                                                  \
    X(ccache_pc_shift, "count_cache_pc_shift", 5)                                                            \
    X(ccache_conf_bits, "count_cache_conf_bits", 2)                                                          \
    X(lrstack_size, "lrstack_size", 15)                                                                      \
    X(lrstack_ports, "lrstack_ports", 2)                                                                     \
    X(btac_decrement, "btac_decrement_step", 15)                                                             \
    X(btac_pc_shift, "btac_pc_shift_bits", 2)

// Delays in core cycles, ticks after the fix: X(field, key, default).
#define BPRED_DELAYS(X)                                                                                      \
    X(bht_wb2write_delay, "bht_wb2write_delay", 2)                                                           \
    X(bht_miss_write_cycles, "bht_miss_write_cycles", 2)                                                     \
    X(bht_hit_write_cycles, "bht_hit_write_cycles", 1)                                                       \
    X(lrs_bp2write_delay, "lrs_bp2write_delay", 1)                                                           \
    X(lrs_wb2write_delay, "lrs_wb2write_delay", 2)                                                           \
    X(lrs_flush2write_delay, "lrs_flush2write_delay", 0)                                                     \
    X(ccache_wb2write_delay, "ccache_wb2write_delay", 2)                                                     \
    X(btac_bp2write_delay, "btac_bp2write_delay", 1)                                                         \
    X(btac_miss_bubbles, "btac_miss_bubbles", 1)                                                             \
    X(btac_hit_bubbles, "btac_hit_bubbles", 0)

// The first five fields come from the property list; BPred_config_bht_fix computes the rest and
// must run again if size, bits, banks or insts_per_fetch changes.
struct BHTConfig {
    // size counts counters, not bytes or rows: 16384 with 8 instructions a fetch makes 2048 rows.
    // bits is the width of one counter, and bits times the instructions of a fetch may not exceed
    // 16.
    uint32_t size, bits, banks, reread, init;
    // Derived.
    uint32_t rows, counter_mask, log2_bits, bank_mask;
};

// One BTAC level: 0 the L0 table, 1 the second level.
struct BTACLevelConfig {
    // num_sets is 0 or a power of 2 and set_size stays below 256, or the check refuses the
    // configuration. When btac_coverage is positive the fix sets num_sets to 0, whatever was read.
    uint32_t num_sets, set_size, xor_mask, tag_bits, target_bits, score_bits, replacement;
    // Derived.
    uint32_t log2_sets, max_score;
};

// Has two states: after BPred_config_init the delays are in cycles and the derived fields are
// unset; after BPred_config_fix the delays are in ticks and the derived fields are valid. Nothing
// in the structure records which state it is in, so the caller must keep the order.
struct BPredConfig {
    uint8_t type;
// Turns each entry of the list into a member, so recognize_at_bits becomes a uint8_t. A key added
// to a list is thereby declared, read and, for a delay, scaled, but its printed line has to be
// added to BPred_config_print by hand.
#define BPRED_FLAG_FIELD(field, key, def) uint8_t field;
    BPRED_FLAGS(BPRED_FLAG_FIELD)
#undef BPRED_FLAG_FIELD
#define BPRED_INT_FIELD(field, key, def) uint32_t field;
    BPRED_INTS(BPRED_INT_FIELD)
#undef BPRED_INT_FIELD
#define BPRED_DELAY_FIELD(field, key, def) uint64_t field;
    BPRED_DELAYS(BPRED_DELAY_FIELD)
#undef BPRED_DELAY_FIELD
    double btac_coverage;
    BHTConfig bht[BHT_TABLES];
    BTACLevelConfig btac[2];

    // Derived.
    uint32_t insts_per_fetch, log2_insts_per_fetch, log2_ifetch;
    // Masks of the low ghv_bits and ccache_conf_bits bits: the defaults 11 and 2 give 2047 and 3.
    uint32_t ghv_mask, ccache_conf_mask;
    uint32_t ticks_per_cycle;
};

// core is passed to the property reads as the unit. Integers are stored unsigned, so a negative
// key turns into a very large value: -1 for lrstack_size becomes 4294967295, which the check
// refuses.
void BPred_config_init(BPredConfig *config, const char *section, PropertyList *plist, uint32_t core);
// Derives and checks (BPred_config_check first: a refusal there is a fatal error).
void BPred_config_fix(BPredConfig *config, const CCoreConfig *core);
// Whether the predictor as read can be built for a fetch of ifetch_width bytes: 0, or 1 with the
// keys and values at fault in why.
int BPred_config_check(const BPredConfig *config, uint32_t ifetch_width, char *why, size_t size);
void BPred_config_bht_fix(BHTConfig *table, const BPredConfig *config);
