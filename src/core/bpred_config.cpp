/*
 * Reads the predictor's keys into a BPredConfig, refuses values the predictor cannot be built
 * with, and works out masks, logarithms and tick delays from the rest. BPred_config_init must come
 * first and leaves the derived fields unset. BPred_config_fix then runs BPred_config_check on the
 * raw values before it changes any of them, and calls BPred_config_bht_fix per direction table.
 * The fix multiplies the delays in place, so a second call on the same structure would scale them
 * twice.
 */
#include "core/bpred_config.h"

#include <cstdio>

#include "core/core_config.h"
#include "processor/config/config_getters.h"
#include "runtime/message.h"
#include "runtime/utils.h"

const IDNamePair bpTypeName[] = {{BP_COMBINED, "Combined"}, {BP_LOCAL, "Local"},         {BP_GLOBAL, "Global"},
                                 {BP_TAKEN, "Taken"},       {BP_NOT_TAKEN, "Not-taken"}, {-1, nullptr}};

// Spliced into the property keys and the printed lines, so renaming an entry renames its keys; the
// order must follow BHT_LOCAL, BHT_GLOBAL, BHT_SELECT.
const char *const bhtTableName[BHT_TABLES] = {"local", "global", "select"};

namespace
{

struct BHTDefaults {
    uint32_t size;
};
constexpr BHTDefaults BHT_DEFAULTS[BHT_TABLES] = {{8192}, {16384}, {8192}};

// Per level: the key prefix, and the defaults that differ between the levels.
struct BTACDefaults {
    const char *prefix;
    uint32_t num_sets, tag_bits;
};
constexpr BTACDefaults BTAC_DEFAULTS[2] = {{"btac_L0", 0, 12}, {"btac_table", 64, 11}};

// value & (value - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero needs
// its own test because it would pass the mask.
bool power_of_2(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

void BPred_config_init(BPredConfig *config, const char *section, PropertyList *plist, uint32_t core)
{
    int32_t unit = (int32_t)core;
    config->type = (uint8_t)get_plist_enum_wd(plist, section, unit, "bp_type", bpTypeName, BP_COMBINED);
#define BPRED_READ_FLAG(field, key, def) config->field = (uint8_t)get_plist_bit_wd(plist, section, unit, key, def);
    BPRED_FLAGS(BPRED_READ_FLAG)
#undef BPRED_READ_FLAG
#define BPRED_READ_INT(field, key, def) config->field = (uint32_t)get_plist_int_wd(plist, section, unit, key, def);
    BPRED_INTS(BPRED_READ_INT)
#undef BPRED_READ_INT
#define BPRED_READ_DELAY(field, key, def) config->field = get_plist_int_wd(plist, section, unit, key, def);
    BPRED_DELAYS(BPRED_READ_DELAY)
#undef BPRED_READ_DELAY
    config->btac_coverage = get_plist_float_wd(plist, section, unit, "btac_coverage", 0.0);
    char key[64];
    for (int t = 0; t < BHT_TABLES; t++) {
        BHTConfig *bht = &config->bht[t];
        snprintf(key, sizeof key, "bht_%s_size", bhtTableName[t]);
        bht->size = (uint32_t)get_plist_int_wd(plist, section, unit, key, BHT_DEFAULTS[t].size);
        snprintf(key, sizeof key, "bht_%s_bits", bhtTableName[t]);
        bht->bits = (uint32_t)get_plist_int_wd(plist, section, unit, key, 2);
        snprintf(key, sizeof key, "bht_%s_banks", bhtTableName[t]);
        bht->banks = (uint32_t)get_plist_int_wd(plist, section, unit, key, 16);
        snprintf(key, sizeof key, "bht_%s_reread_table", bhtTableName[t]);
        bht->reread = (uint32_t)get_plist_int_wd(plist, section, unit, key, 4);
        snprintf(key, sizeof key, "bht_%s_init_value", bhtTableName[t]);
        bht->init = (uint32_t)get_plist_int_wd(plist, section, unit, key, 1);
    }
    for (int l = 0; l < 2; l++) {
        BTACLevelConfig *level = &config->btac[l];
        const BTACDefaults &d = BTAC_DEFAULTS[l];
        // Captures key and d by reference: for level 0, read("tag_bits", 12) asks for
        // btac_L0_tag_bits.
        auto read = [&](const char *suffix, uint32_t def) {
            snprintf(key, sizeof key, "%s_%s", d.prefix, suffix);
            return (uint32_t)get_plist_int_wd(plist, section, unit, key, def);
        };
        level->num_sets = read("num_sets", d.num_sets);
        level->set_size = read("set_size", 2);
        level->xor_mask = read("index_xor_mask", 7);
        level->tag_bits = read("tag_bits", d.tag_bits);
        level->target_bits = read("target_bits", 20);
        level->score_bits = read("score_bits", 1);
        level->replacement = read("replacement", 1);
    }
}

// Needs insts_per_fetch, so BPred_config_fix calls it after setting that. With 8 instructions a
// fetch, 8192 counters of 2 bits and 16 banks give 1024 rows, counter_mask 3 and bank_mask 15.
void BPred_config_bht_fix(BHTConfig *table, const BPredConfig *config)
{
    uint32_t per_fetch = config->insts_per_fetch ? config->insts_per_fetch : 1;
    table->rows = table->size / per_fetch;
    // Shifting a 32-bit value by 32 or more is undefined, so such widths get all ones directly.
    table->counter_mask = table->bits >= 32 ? ~0u : (1u << table->bits) - 1;
    table->log2_bits = table->bits ? (uint32_t)Log_2(table->bits) : 0;
    // Zero banks give mask 0 instead of wrapping to all ones; the mask covers the banks exactly
    // only when their number is a power of 2.
    table->bank_mask = table->banks ? table->banks - 1 : 0;
}

// Stops at the first refusal and describes it in why, which stays untouched when the result is 0.
// It expects values as read: after the fix the delays are in ticks and would be compared with
// limits meant for cycles.
int BPred_config_check(const BPredConfig *config, uint32_t ifetch_width, char *why, size_t size)
{
    uint32_t per_fetch = ifetch_width / 4 ? ifetch_width / 4 : 1;
    const double coverage = config->btac_coverage;
    for (int l = 0; l < 2; l++) {
        const BTACLevelConfig &level = config->btac[l];
        // A positive coverage makes the fix drop the sets of both levels, so their number need not
        // be valid then; set_size is still checked.
        uint32_t sets = coverage > 0 ? 0 : level.num_sets;
        const char *prefix = BTAC_DEFAULTS[l].prefix;
        // Each refusal leads with the condition it checks (btac[0] is the L0 level).
        if (sets != 0 && !power_of_2(sets)) {
            snprintf(why, size,
                     "Is_Power_Of_2(cfg->btac[%d].num_sets) (core/%s_num_sets %u is not a power of 2)", l,
                     prefix, sets);
            return 1;
        }
        if (level.set_size >= 256) {
            snprintf(why, size, "cfg->btac[%d].set_size < 256 (core/%s_set_size %u is not below 256)", l,
                     prefix, level.set_size);
            return 1;
        }
    }
    const struct {
        bool ok;
        const char *condition, *key;
        uint64_t value, high;
    } limits[] = {
        {config->lrstack_size <= 32, "cfg->lrstack_size <= 32", "lrstack_size", config->lrstack_size, 32},
        {config->ccache_conf_bits <= 2, "cfg->ccache_conf_bits <= 2", "count_cache_conf_bits",
         config->ccache_conf_bits, 2},
        {config->lrs_bp2write_delay <= 1, "cfg->lrs_write_delay[0] <= 1", "lrs_bp2write_delay",
         config->lrs_bp2write_delay, 1},
        {config->lrs_wb2write_delay <= 2, "cfg->lrs_write_delay[1] <= 2", "lrs_wb2write_delay",
         config->lrs_wb2write_delay, 2},
        {config->lrs_flush2write_delay <= 1, "cfg->lrs_flush2write_delay <= 1", "lrs_flush2write_delay",
         config->lrs_flush2write_delay, 1}};
    for (const auto &limit : limits)
        if (!limit.ok) {
            snprintf(why, size, "%s (core/%s %lu is above %lu)", limit.condition, limit.key,
                     (unsigned long)limit.value, (unsigned long)limit.high);
            return 1;
        }
    // The counters of a row, one per instruction of a fetch, may take 16 bits together: 2 bits
    // times 8 passes, 3 bits times 8 is 24 and is refused.
    for (int t = 0; t < BHT_TABLES; t++)
        if (config->bht[t].bits * per_fetch > 16) {
            snprintf(why, size,
                     "(cfg->bits * insts_per_ifetch) <= 16 (core/bht_%s_bits %u times the %u instructions of "
                     "a fetch "
                     "(core/ifetch_width %u) is above 16)",
                     bhtTableName[t], config->bht[t].bits, per_fetch, ifetch_width);
            return 1;
        }
    return 0;
}

void BPred_config_fix(BPredConfig *config, const CCoreConfig *core)
{
    char why[256];
    if (BPred_config_check(config, core->count[CC_ifetch_width], why, sizeof why))
        sim_panic("Branch predictor configuration refused: %s", why);
    uint64_t T = core->ticks_per_cycle ? core->ticks_per_cycle : 1;
    config->ticks_per_cycle = (uint32_t)T;
    uint32_t width = core->count[CC_ifetch_width];
    config->insts_per_fetch = width / 4 ? width / 4 : 1;
    config->log2_insts_per_fetch = (uint32_t)Log_2(config->insts_per_fetch);
    config->log2_ifetch = (uint32_t)Log_2(width ? width : 4);
    config->ghv_mask = config->ghv_bits >= 32 ? ~0u : (1u << config->ghv_bits) - 1;
    config->ccache_conf_mask = (1u << (config->ccache_conf_bits & 31)) - 1;
    // Tested before the next line can clear the sets, so a second level with sets turns
    // btac_n2_do_n1 off even when coverage is positive.
    if (config->btac[1].num_sets != 0) config->btac_n2_do_n1 = 0;
    if (config->btac_coverage > 0) config->btac[0].num_sets = config->btac[1].num_sets = 0;

    for (int l = 0; l < 2; l++) {
        BTACLevelConfig *level = &config->btac[l];
        level->log2_sets = level->num_sets ? (uint32_t)Log_2(level->num_sets) : 0;
        // Masking with 15 bounds the shift: 1 bit gives a top score of 1, and score_bits 16 counts
        // as 0 and gives 0.
        level->max_score = (1u << (level->score_bits & 15)) - 1;
    }
    for (int t = 0; t < BHT_TABLES; t++)
        BPred_config_bht_fix(&config->bht[t], config);
// Cycles become ticks in place: a delay of 2 with 4 ticks per cycle is stored as 8.
#define BPRED_SCALE_DELAY(field, key, def) config->field *= T;
    BPRED_DELAYS(BPRED_SCALE_DELAY)
#undef BPRED_SCALE_DELAY
}
