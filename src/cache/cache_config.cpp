// The cache hierarchy's configuration: reading the hierarchy-wide and per-L1 keys, the array keys
// of every level, the checks and derived values of an array, and the array's report block.
#include "cache/cache_config.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/shared/cmiss_classifier.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"

cacheGlobalConfig_s cacheGlobalConfig;
int32_t l1cache_dataless = 1;
int32_t l2cache_dataless = 1;
int32_t mimic_dataless;
int32_t saved_l1cache_dataless = 1;
int32_t saved_l2cache_dataless = 1;
gate_s *globalL2CacheGate;
int32_t CACHE_OO_PORT;

// The coherence protocols (their tables come with the coherence model).
const IDNamePair coherenceProtocolName[] = {
    {0, "AKRP"}, {1, "BOSK"}, {2, "Cirn"}, {3, "Dravo"}, {0, nullptr},
};

namespace
{

const uint64_t KB = 1024;

// The array keys' defaults per level section.
const CacheCoreDefaults array_defaults[] = {
    {"cache/l1i", 32 * KB, 2, 128, 128, CACHE_REP_TREE_LRU, 2, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1,
     "1/1",       0,       0, 0,   0},
    {"cache/l1d", 32 * KB, 4, 128, 128, CACHE_REP_TREE_LRU, 2, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1,
     "1/1",       0,       0, 0,   0},
    {"cache/l2", 1920 * KB, 10, 128, 128, CACHE_REP_ZOLT_SPECIAL, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1,
     "1/1",      2,         2,  6,   4},
    {"cache/l3", 576 * KB *KB, 12, 128, 128, CACHE_REP_TREE_LRU, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, "1/2", 1,
     1,          18,           18},
};

uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain ? domain->ticks_per_cycle : 1;
}

// Geometry values must be powers of two; zero is refused where it would divide or mask.
void require_power_of_2(uint64_t value, const char *name, bool zero_allowed)
{
    if (value == 0 ? zero_allowed : (value & (value - 1)) == 0) return;
    sim_panic("%s (%d) (0x%X) must be a power of 2.", name, (int)value, (unsigned)value);
}

int bit(PropertyList *list, const char *section, int32_t unit, const char *key, int default_value)
{
    return get_plist_bit_wd(list, section, unit, key, default_value) ? 1 : 0;
}

uint64_t integer(PropertyList *list, const char *section, int32_t unit, const char *key,
                 uint64_t default_value)
{
    return get_plist_int_wd(list, section, unit, key, default_value);
}

uint64_t ceiling(uint64_t a, uint64_t b)
{
    return b ? (a + b - 1) / b : 0;
}

// Makes or shares the CacheConfig of L1 unit i.
void read_unit_config(PropertyList *list, int32_t i)
{
    CacheConfig **configs = cacheGlobalConfig.cache_configs;
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, "cache", i))
        return;
    CacheConfig *config = QUARN_ZALLOC(1, CacheConfig);
    configs[i] = config;
    config->index = (uint16_t)i;
    config->fixed = 0;
    config->read_go_T = (uint8_t)bit(list, "cache", i, "read_go_T", 0);
    config->iread_go_M = (uint8_t)bit(list, "cache", i, "iread_go_M", 0);
    config->dread_go_M = (uint8_t)bit(list, "cache", i, "dread_go_M", 1);
    config->read_align_mask = (uint16_t)(integer(list, "cache", i, "read_alignment", 64) - 1);
    config->write_align_mask = (uint16_t)(integer(list, "cache", i, "write_alignment", 64) - 1);
}

struct FlagKey {
    const char *section;
    const char *key;
    int default_value;
    uint8_t cacheGlobalConfig_s::*field;
    uint8_t bit;
};

// The flag keys of the section "cache", in the order they are read.
const FlagKey flag_keys[] = {
    {"cache", "flush_after_switch", 0, &cacheGlobalConfig_s::flags, CACHE_FLUSH_AFTER_SWITCH},
    {"cache", "emit", 0, &cacheGlobalConfig_s::flags, CACHE_EMIT},
    {"cache", "perfect", 0, &cacheGlobalConfig_s::flags, CACHE_PERFECT},
    {"core", "perfect_erat", 0, &cacheGlobalConfig_s::flags, CACHE_PERFECT_ERAT},
    {"cache", "have_dcbto", 0, &cacheGlobalConfig_s::flags, CACHE_HAVE_DCBTO},
    {"cache", "allow_kill_Mx", 0, &cacheGlobalConfig_s::flags, CACHE_ALLOW_KILL_MX},
    {"cache", "instant_wr_inv", 1, &cacheGlobalConfig_s::flags1, CACHE_INSTANT_WR_INV},
    {"cache", "inject_go_T", 0, &cacheGlobalConfig_s::flags1, CACHE_INJECT_GO_T},
    {"cache", "inject_to_only_HPC", 0, &cacheGlobalConfig_s::flags1, CACHE_INJECT_TO_ONLY_HPC},
    {"cache", "SL_do_early_data", 0, &cacheGlobalConfig_s::flags1, CACHE_SL_DO_EARLY_DATA},
    {"cache", "l3_vc_keep_S", 0, &cacheGlobalConfig_s::flags1, CACHE_L3_VC_KEEP_S},
    {"cache", "l3_vc_rwitm_s_miss", 0, &cacheGlobalConfig_s::flags1, CACHE_L3_VC_RWITM_S_MISS},
    {"cache", "do_early_data", 1, &cacheGlobalConfig_s::flags1, CACHE_DO_EARLY_DATA},
    {"cache", "rwnitc_intervention", 0, &cacheGlobalConfig_s::flags1, CACHE_RWNITC_INTERVENTION},
    {"cache", "source_for_inject", 0, &cacheGlobalConfig_s::flags2, CACHE_SOURCE_FOR_INJECT},
    {"cache", "peer_nack_inject", 0, &cacheGlobalConfig_s::flags2, CACHE_PEER_NACK_INJECT},
};

} // namespace

const CacheCoreDefaults *CacheCore_defaults(const char *section)
{
    for (const CacheCoreDefaults &d : array_defaults)
        if (section && strcmp(section, d.section) == 0) return &d;
    return nullptr;
}

void CacheCore_config_read(CacheCoreConfig *config, PropertyList *list, const char *section, int32_t unit,
                           const CacheCoreDefaults *d)
{
    memset(config, 0, sizeof *config);
    config->size = get_plist_scaled_int_wd(list, section, unit, "size", 1024, d->size);
    config->assoc = (uint32_t)integer(list, section, unit, "associativity", d->assoc);
    config->line_size = (uint16_t)integer(list, section, unit, "line_size", d->line_size);
    config->sector_size = (uint16_t)integer(list, section, unit, "sector_size", d->sector_size);
    config->replacement =
        (uint8_t)get_plist_enum_wd(list, section, unit, "rep_mode", cacheReplaceAlgName, d->replacement);
    config->dir_ports = (uint8_t)integer(list, section, unit, "dir_ports", d->dir_ports);
    config->data_ports = (uint8_t)integer(list, section, unit, "data_ports", d->data_ports);
    config->dir_banks = (uint16_t)integer(list, section, unit, "dir_banks", d->dir_banks);
    config->data_banks = (uint16_t)integer(list, section, unit, "data_banks", d->data_banks);
    config->dir_write_port = (uint8_t)integer(list, section, unit, "dir_write_port", d->dir_write_port);
    config->data_write_port = (uint8_t)integer(list, section, unit, "data_write_port", d->data_write_port);
    uint8_t options = 0;
    if (bit(list, section, unit, "perfect", d->perfect)) options |= CCORE_PERFECT;
    if (bit(list, section, unit, "one_miss_per_set", d->one_miss_per_set)) options |= CCORE_ONE_MISS_PER_SET;
    if (bit(list, section, unit, "has_second_mru", d->has_second_mru)) options |= CCORE_HAS_SECOND_MRU;
    if (bit(list, section, unit, "rplc_inv_first", d->rplc_inv_first)) options |= CCORE_RPLC_INV_FIRST;
    if (bit(list, section, unit, "rplc_try_all", d->rplc_try_all)) options |= CCORE_RPLC_TRY_ALL;
    if (strcmp(section, "cache/l2") == 0) {
        if (bit(list, section, unit, "split_i_d", 0)) options |= CCORE_SPLIT_I_D;
        if (bit(list, section, unit, "semi_private", 0)) options |= CCORE_SEMI_PRIVATE;
    }
    config->options = options;
    Initialize_FreqSpec(&config->frequency);
    get_plist_frequency_wd(list, section, unit, "frequency", &config->frequency, d->frequency);
    config->cycle = 1;
    config->dir_latency = integer(list, section, unit, "dir_latency", d->dir_latency);
    config->dir_repeat_rate = integer(list, section, unit, "dir_repeat_rate", d->dir_repeat_rate);
    config->data_latency = integer(list, section, unit, "data_latency", d->data_latency);
    config->data_repeat_rate = integer(list, section, unit, "data_repeat_rate", d->data_repeat_rate);
}

void CacheCore_config_init(CacheCoreConfig *config, PropertyList *list, const char *section, int32_t unit)
{
    const CacheCoreDefaults *defaults = CacheCore_defaults(section);
    if (!defaults) sim_panic("CacheCore_config_init: no array defaults for section %s", section);
    CacheCore_config_read(config, list, section, unit, defaults);
}

void CacheCore_config_fix(CacheCoreConfig *c, time_domain *domain)
{
    if (c->size == 0) return;

    // 1. Geometry.
    if (c->assoc == 0) sim_panic("Cache: associativity must be at least 1.");
    require_power_of_2(c->size / c->assoc, "Cache-size/set-size", false);
    require_power_of_2(c->sector_size, "Sector size", false);
    require_power_of_2(c->line_size, "Line size", false);
    require_power_of_2(c->dir_banks, "Dir banks", false);
    if (c->assoc > 65536) sim_panic("The max cache associativity is 65536.");
    require_power_of_2(c->data_banks, "Data banks", true);

    // 2. Lines and sectors.
    if (c->size < c->line_size) {
        sim_warning(2, "size(0x%016lX) < line_size(%d)", (unsigned long)c->size, c->line_size);
        c->size = c->line_size;
    }
    uint64_t lines = c->size / c->line_size;
    if (lines < c->assoc)
        sim_panic("Cache: associativity (%d) > lines (0x%016lX)!", c->assoc, (unsigned long)lines);
    if (c->sector_size > c->line_size) c->sector_size = c->line_size;
    if (c->line_size / c->sector_size > 8)
        sim_panic("Cache: line_size(%d) / sector_size(%d) > 8", c->line_size, c->sector_size);

    // 3. Replacement.
    c->tree_depth = 0;
    c->tree_leaf = 1;
    if (c->assoc > 2) {
        switch (c->replacement) {
        case CACHE_REP_RANDOM:
        case CACHE_REP_PERFECT_LRU:
            break;
        case CACHE_REP_ZOLT_SPECIAL:
            if (c->assoc != 10) sim_panic("Cache: ZOLT-special replacement is for 10-way caches only.");
            c->options &= (uint8_t)~CCORE_RPLC_TRY_ALL;
            if (c->options & CCORE_SEMI_PRIVATE) {
                // Two trees of 4 ways; the second (ways 4-7) keeps its nodes 4 bits higher.
                Cache_build_tree(c, 4);
                for (uint32_t w = 0; w < 4; w++) {
                    c->tree_set[4 + w] = (uint16_t)(c->tree_set[w] << 4);
                    c->tree_keep[4 + w] = (uint16_t) ~((uint16_t)(~c->tree_keep[w] & 0xF) << 4);
                }
            } else {
                Cache_build_tree(c, 8);
            }
            break;
        case CACHE_REP_TREE_LRU:
            Cache_build_tree(c, c->assoc);
            break;
        default:
            sim_panic("Cache: I don't know replacement algorithm: %s.",
                      ID2Name(cacheReplaceAlgName, c->replacement));
        }
    }

    // 4. Cycles to ticks.
    uint64_t ticks = ticks_per_cycle(domain);
    c->cycle *= ticks;
    c->dir_latency *= ticks;
    c->dir_repeat_rate *= ticks;
    c->data_latency *= ticks;
    c->data_repeat_rate *= ticks;

    // 5. Derived fields.
    c->sectors = (uint8_t)(c->line_size / c->sector_size);
    c->set_lines = c->assoc * c->sectors;
    c->line_shift = (uint8_t)Log_2(c->line_size);
    c->sector_shift = (uint8_t)Log_2(c->sector_size);
    c->line_mask = (uint16_t)(c->line_size - 1);
    c->sector_mask = (uint8_t)(c->sectors - 1);
    c->sectors_shift = (uint8_t)Log_2(c->sectors);
    c->tag_shift = c->line_shift;
    c->index_shift = c->line_shift;
    c->bank_shift = c->line_shift;
    c->way_shift = (uint8_t)Log_2(c->size / c->assoc);
    c->set_mask = (uint32_t)(c->size / ((uint64_t)c->assoc * c->line_size) - 1);
    c->way_bytes = 0;
}

void CacheCore_config_print(CacheCoreConfig *c, time_domain *domain, const char *title)
{
    uint64_t ticks = domain ? ticks_per_cycle(domain) : 1;
    if (ticks == 0) ticks = 1;
    Config_print("\n---%s---", title);
    Config_print(" frequency:%s", Prepare_FreqSpec(&c->frequency));
    Config_print(" total_size:0x%016lX", (unsigned long)c->size);
    Config_print(" associativity:%d", c->assoc);
    Config_print(" line_size:%d", c->line_size);
    Config_print(" sector_size:%d", c->sector_size);
    Config_print(" dir_ports:%d", c->dir_ports);
    Config_print(" dir_latency:%ld", (long)(c->dir_latency / ticks));
    Config_print(" dir_repeat_rate:%ld", (long)(c->dir_repeat_rate / ticks));
    Config_print(" dir_write_port: %d", c->dir_write_port);
    Config_print(" dir_banks: %d", c->dir_banks);
    Config_print(" data_ports:%d", c->data_ports);
    Config_print(" data_latency:%ld", (long)(c->data_latency / ticks));
    Config_print(" data_repeat_rate:%ld", (long)(c->data_repeat_rate / ticks));
    Config_print(" data_write_port: %d", c->data_write_port);
    Config_print(" data_banks:%d", c->data_banks);
    Config_print(" one_miss_per_set:%s", Bit2String(c->options & CCORE_ONE_MISS_PER_SET));
    Config_print(" has_second_mru:%s", Bit2String(c->options & CCORE_HAS_SECOND_MRU));
    Config_print(" replacement:%s", ID2Name(cacheReplaceAlgName, c->replacement));
    Config_print(" replace_invalid_first:%s", Bit2String(c->options & CCORE_RPLC_INV_FIRST));
    Config_print(" replace_all_lines:%s", Bit2String(c->options & CCORE_RPLC_TRY_ALL));
}

void Cache_Add_Default_Values(void *, PropertyList *) {}

void Cache_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    Cache_config_cleanup();

    // 1. Dataless settings and the flag keys.
    l1cache_dataless = bit(list, "cache", 0, "l1_dataless", 1);
    l2cache_dataless = bit(list, "cache", 0, "l2_dataless", 1);
    mimic_dataless = bit(list, "cache", 0, "mimic_dataless", 0);
    g.flags &= (uint8_t)~CACHE_CONFIGURED;
    for (const FlagKey &k : flag_keys) {
        uint8_t &field = g.*k.field;
        if (bit(list, k.section, 0, k.key, k.default_value))
            field |= k.bit;
        else
            field &= (uint8_t)~k.bit;
        if (k.bit == CACHE_HAVE_DCBTO && k.field == &cacheGlobalConfig_s::flags)
            g.flags &= (uint8_t)~CACHE_NODELAY;
    }

    // 2. Protocol and pump mode.
    g.coherence_protocol =
        (uint16_t)get_plist_enum_wd(list, "cache", 0, "coherence_protocol", coherenceProtocolName, 1);
    // The chips are made after the configuration is read: count them from the topology then.
    uint32_t chips = machine ? (machine->num_mcms ? machine->num_mcms : machine->num_chip_configs) : 1;
    if (chips == 0) chips = 1;
    uint32_t nodes = machine ? machine->num_nodes : 1;
    if (bit(list, "cache", 0, "chip_pump", 0) && chips > 1) {
        g.flags2 |= CACHE_PUMP_MODE;
        g.pump_scope = 2;
    } else if (bit(list, "cache", 0, "node_pump", 0) && nodes > 1) {
        g.flags2 |= CACHE_PUMP_MODE;
        g.pump_scope = 4;
    } else {
        g.flags2 &= (uint8_t)~CACHE_PUMP_MODE;
        g.pump_scope = 0;
    }
    if (bit(list, "cache", 0, "smart_pump", 0))
        g.flags2 |= CACHE_SMART_PUMP;
    else
        g.flags2 &= (uint8_t)~CACHE_SMART_PUMP;

    // 3. Machine shape.
    g.num_chips = (uint16_t)chips;
    g.num_cores = (uint16_t)(machine ? machine->total_cores : 1);
    g.num_threads = (uint16_t)(machine ? machine->total_threads : 1);

    // 4. L1 and L2 units.
    uint64_t cores_per_l1 = integer(list, "cache", 0, "cores_per_l1", 1);
    g.num_l1s = (uint16_t)integer(list, "cache", 0, "num_l1s", ceiling(g.num_cores, cores_per_l1));
    uint64_t l1s_per_l2 = integer(list, "cache", 0, "l1s_per_l2", 2);
    g.num_l2s = (uint16_t)integer(list, "cache", 0, "num_l2s", ceiling(g.num_l1s, l1s_per_l2));

    // 5. L3 units.
    uint64_t l2s_per_l3 = integer(list, "cache", 0, "l2s_per_l3", 0);
    uint64_t l3s_per_chip = integer(list, "cache", 0, "l3s_per_chip", 1);
    uint64_t l3_default;
    if (l3s_per_chip == 0) {
        l3_default = 0;
    } else if (l2s_per_l3 != 0) {
        l3_default = ceiling(g.num_l2s, l2s_per_l3);
    } else {
        l3_default = l3s_per_chip * g.num_chips;
        if (l3_default) {
            char text[32];
            snprintf(text, sizeof text, "%lu", (unsigned long)(g.num_l2s / l3_default));
            PropertyList__AddDefaultString(list, "cache", "l2s_per_l3", text, "");
        }
    }
    g.num_l3s = (uint16_t)integer(list, "cache", 0, "num_l3s", l3_default);

    // 6. Global cycle values.
    g.reissue_delay = (uint32_t)integer(list, "cache", 0, "core_reissue_delay", 1);
    g.monitor_period = (uint32_t)integer(list, "cache", 0, "monitor_period", 0);

    // 7. Per-unit record arrays.
    uint32_t l1s = g.num_l1s ? g.num_l1s : 1;
    uint32_t l2s = g.num_l2s ? g.num_l2s : 1;
    uint32_t l3s = g.num_l3s ? g.num_l3s : 1;
    g.cache_configs = QUARN_ZALLOC(l1s, CacheConfig *);
    g.ic_configs = QUARN_ZALLOC(l1s, ICConfig *);
    g.l1_configs = QUARN_ZALLOC(l1s, L1CConfig *);
    g.pe_configs = QUARN_ZALLOC(l1s, PEConfig *);
    g.l2_configs = QUARN_ZALLOC(l2s, L2CConfig *);
    g.ciu_configs = QUARN_ZALLOC(l1s, CIUConfig *);
    g.ncu_configs = QUARN_ZALLOC(l1s, NCUConfig *);
    g.l3_configs = QUARN_ZALLOC(l3s, L3CConfig *);

    // The per-L1 link records (the level records follow with the levels).
    for (int32_t i = 0; i < g.num_l1s; i++)
        read_unit_config(list, i);

    // 12. The miss classifier.
    uint32_t classifier = 0;
    if (bit(list, "cache", 0, "miss_classification", 0)) classifier |= CMISS_ON;
    if (bit(list, "cache", 0, "one_cold_miss", 0)) classifier |= CMISS_ONE_COLD_MISS;
    if (bit(list, "cache", 0, "invl_cold_miss", 0)) classifier |= CMISS_INVL_COLD_MISS;
    cmissClassifierConfig.flags = classifier;
}

void Cache_config_fix(GenericMachine *machine)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (g.flags & CACHE_CONFIGURED) return;
    g.flags |= CACHE_CONFIGURED;
    if ((g.flags & CACHE_PERFECT_ERAT) && !l1cache_dataless)
        sim_panic("Perfect ERAT works only with dataless L1 caches.");
    if (g.num_chips == 0 || g.num_l2s % g.num_chips != 0)
        sim_panic("L2s (%d) not a multiple of chips (%d)", g.num_l2s, g.num_chips);
    if (l1cache_dataless) l2cache_dataless = 1;
    saved_l1cache_dataless = l1cache_dataless;
    saved_l2cache_dataless = l2cache_dataless;
    g.clock = machine ? machine->base_domain : nullptr;
    g.reissue_delay = (uint32_t)(g.reissue_delay * ticks_per_cycle(g.clock));
    if (machine) cmissClassifierConfig.memory_size = machine->total_memory;
}

void Cache_config_cleanup(void)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (g.cache_configs) {
        // Units share the record of a lower-numbered unit: find every owner before freeing any,
        // so that no shared record is read after its owner freed it.
        std::vector<CacheConfig *> owned;
        for (uint32_t i = 0; i < g.num_l1s; i++) {
            CacheConfig *config = g.cache_configs[i];
            if (config && config->index == i) owned.push_back(config);
        }
        for (CacheConfig *config : owned) QUARN_FREE(config);
    }
    void *arrays[] = {g.cache_configs, g.ic_configs,  g.l1_configs,  g.pe_configs,
                      g.l2_configs,    g.ciu_configs, g.ncu_configs, g.l3_configs};
    for (void *array : arrays)
        if (array) QUARN_FREE(array);
    g.cache_configs = nullptr;
    g.ic_configs = nullptr;
    g.l1_configs = nullptr;
    g.pe_configs = nullptr;
    g.l2_configs = nullptr;
    g.ciu_configs = nullptr;
    g.ncu_configs = nullptr;
    g.l3_configs = nullptr;
}

namespace
{

const char *on_off(int value)
{
    return value ? "On" : "Off";
}

} // namespace

int Cache_config_print(void *, GenericMachine *, int previous)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (!(g.flags & CACHE_CONFIGURED)) return previous;
    Config_print("\n::::::::Cache-configuration::::::::");
    Config_print(" num_chips:%d", g.num_chips);
    Config_print(" num_cores:%d", g.num_cores);
    Config_print(" num_threads:%d", g.num_threads);
    Config_print(" num_l1s:%d", g.num_l1s);
    Config_print(" num_l2s:%d", g.num_l2s);
    Config_print(" num_l3s:%d", g.num_l3s);
    Config_print(" coherence_base:%s", ID2Name(coherenceProtocolName, g.coherence_protocol));
    if (g.flags2 & CACHE_PUMP_MODE)
        Config_print(" pump_mode:%s, SYSTEM", g.pump_scope == 2 ? "CHIP" : "NODE");
    else
        Config_print(" pump_mode:SYSTEM");
    Config_print(" inject_go_T:%s", on_off(g.flags1 & CACHE_INJECT_GO_T));
    Config_print(" inject_to_only_HPC:%s", on_off(g.flags1 & CACHE_INJECT_TO_ONLY_HPC));
    Config_print(" SL_do_early_data:%s", on_off(g.flags1 & CACHE_SL_DO_EARLY_DATA));
    Config_print(" rwnitc_intervention:%s", on_off(g.flags1 & CACHE_RWNITC_INTERVENTION));
    Config_print(" source_for_inject:%s", on_off(g.flags2 & CACHE_SOURCE_FOR_INJECT));
    Config_print(" peer_nack_inject:%s", on_off(g.flags2 & CACHE_PEER_NACK_INJECT));
    Config_print(" instant_wr_inv:%s", on_off(g.flags1 & CACHE_INSTANT_WR_INV));
    Config_print(" l3_keep_S:%s", on_off(g.flags1 & CACHE_L3_VC_KEEP_S));
    Config_print(" l3_vc_rwitm_s_miss:%s", on_off(g.flags1 & CACHE_L3_VC_RWITM_S_MISS));
    Config_print(" do_early_data:%s", on_off(g.flags1 & CACHE_DO_EARLY_DATA));
    Config_print(" allow_kill_Mx:%s", on_off(g.flags & CACHE_ALLOW_KILL_MX));
    Config_print(" flush_after_switch:%s", on_off(g.flags & CACHE_FLUSH_AFTER_SWITCH));
    const CacheConfig *unit = g.cache_configs && g.num_l1s ? g.cache_configs[0] : nullptr;
    if (unit) {
        Config_print(" read_alignment:%d", unit->read_align_mask + 1);
        Config_print(" write_alignment:%d", unit->write_align_mask + 1);
        Config_print(" read_go_T:%s", on_off(unit->read_go_T));
        Config_print(" iread_go_M:%s", on_off(unit->iread_go_M));
        Config_print(" dread_go_M:%s", on_off(unit->dread_go_M));
    }
    return previous;
}
