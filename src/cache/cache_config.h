// The cache hierarchy's configuration: the hierarchy-wide record (cacheGlobalConfig), the per-L1
// link record (CacheConfig), the configuration of one cache array (CacheCoreConfig) with its
// reader, check and report, and the globals the configuration sets.
#pragma once

#include <cstdint>

#include "processor/time/time_domain.h"
#include "runtime/utils.h"

struct GenericMachine;
struct PropertyList;
struct gate_s;
struct ICConfig;
struct L1CConfig;
struct PEConfig;
struct L2CConfig;
struct L3CConfig;
struct CIUConfig;
struct NCUConfig;

// cacheGlobalConfig.flags
enum : uint8_t {
    CACHE_CONFIGURED = 0x01,
    CACHE_FLUSH_AFTER_SWITCH = 0x02,
    CACHE_EMIT = 0x04,
    CACHE_PERFECT = 0x08,
    CACHE_PERFECT_ERAT = 0x10,
    CACHE_NODELAY = 0x20,
    CACHE_HAVE_DCBTO = 0x40,
    CACHE_ALLOW_KILL_MX = 0x80,
};
// cacheGlobalConfig.flags1
enum : uint8_t {
    CACHE_INSTANT_WR_INV = 0x01,
    CACHE_INJECT_GO_T = 0x02,
    CACHE_INJECT_TO_ONLY_HPC = 0x04,
    CACHE_SL_DO_EARLY_DATA = 0x08,
    CACHE_L3_VC_KEEP_S = 0x10,
    CACHE_L3_VC_RWITM_S_MISS = 0x20,
    CACHE_DO_EARLY_DATA = 0x40,
    CACHE_RWNITC_INTERVENTION = 0x80,
};
// cacheGlobalConfig.flags2
enum : uint8_t {
    CACHE_SOURCE_FOR_INJECT = 0x01,
    CACHE_PEER_NACK_INJECT = 0x02,
    CACHE_PUMP_MODE = 0x04,
    CACHE_SMART_PUMP = 0x08,
};

// CacheCoreConfig.options
enum : uint8_t {
    CCORE_PERFECT = 0x01,
    CCORE_ONE_MISS_PER_SET = 0x02,
    CCORE_RPLC_INV_FIRST = 0x04,
    CCORE_RPLC_TRY_ALL = 0x08,
    CCORE_SPLIT_I_D = 0x10,
    CCORE_SEMI_PRIVATE = 0x20,
    CCORE_HAS_SECOND_MRU = 0x40,
};

struct CacheConfig {
    ICConfig *ic;
    L1CConfig *l1;
    PEConfig *pe;
    L2CConfig *l2;
    L3CConfig *l3;
    CIUConfig *ciu;
    NCUConfig *ncu;
    uint16_t index; // the unit the record was made for
    uint8_t fixed;
    uint8_t read_go_T;
    uint8_t iread_go_M;
    uint8_t dread_go_M;
    uint8_t read_align_shift;
    uint8_t write_align_shift;
    uint8_t l3_line_shift;
    uint16_t read_align_mask;
    uint16_t write_align_mask;
    uint16_t l3s_per_chip_mask;
};

struct cacheGlobalConfig_s {
    uint8_t flags;
    uint8_t flags1;
    uint8_t flags2;
    uint16_t coherence_protocol;
    uint16_t num_chips;
    uint16_t num_cores;
    uint16_t num_threads;
    uint16_t num_l1s;
    uint16_t num_l2s;
    uint16_t num_l3s;
    uint32_t monitor_period; // cycles
    uint32_t reissue_delay;  // cycles when read, ticks after the check
    time_domain *clock;      // the machine's processor clock
    uint64_t pump_scope;     // 2 chip pump, 4 node pump, 0 none
    CacheConfig **cache_configs;
    ICConfig **ic_configs;
    L1CConfig **l1_configs;
    PEConfig **pe_configs;
    L2CConfig **l2_configs;
    CIUConfig **ciu_configs;
    NCUConfig **ncu_configs;
    L3CConfig **l3_configs; // at least one slot
};

// The configuration of one cache array. The set index is (index address >> index_shift) &
// set_mask and the stored tag is the tag address >> tag_shift; everything derived is computed once
// by CacheCore_config_fix so that look-ups are shifts and masks only.
struct CacheCoreConfig {
    uint64_t size; // bytes (of one slice for sliced levels)
    uint32_t assoc;
    uint16_t line_size;
    uint16_t sector_size;
    uint16_t dir_banks;
    uint16_t data_banks; // 0: no data ports
    uint8_t dir_ports;
    uint8_t data_ports;
    uint8_t dir_write_port;
    uint8_t data_write_port;
    uint8_t replacement; // cacheReplaceAlgName id
    uint8_t options;     // CCORE_*
    uint8_t line_shift;
    uint8_t sector_shift;
    uint8_t sector_mask;
    uint8_t sectors_shift;
    uint8_t sectors;
    // Records per set (assoc x sectors). Kept 32 bits wide: associativities up to 65536 are
    // accepted, and an 8-bit count would wrap from 256 ways on.
    uint32_t set_lines;
    uint8_t tag_shift;
    uint8_t index_shift;
    uint8_t tree_depth;
    uint8_t tree_leaf;
    uint8_t bank_shift;
    uint8_t way_shift;
    uint16_t line_mask;
    uint32_t set_mask;
    uint32_t way_bytes;
    uint16_t tree_set[16];  // per way: tree bits that marking it used sets
    uint16_t tree_keep[16]; // per way: complement of the tree bits that marking it used clears
    FreqSpec frequency;
    uint64_t cycle;
    uint64_t dir_latency;
    uint64_t dir_repeat_rate;
    uint64_t data_latency;
    uint64_t data_repeat_rate;
};

// Defaults of the array keys of one level's section.
struct CacheCoreDefaults {
    const char *section;
    uint64_t size;
    uint32_t assoc;
    uint32_t line_size;
    uint32_t sector_size;
    int32_t replacement;
    uint32_t dir_ports;
    uint32_t data_ports;
    uint32_t dir_banks;
    uint32_t data_banks;
    uint32_t dir_write_port;
    uint32_t data_write_port;
    int perfect;
    int one_miss_per_set;
    int has_second_mru;
    int rplc_inv_first;
    int rplc_try_all;
    const char *frequency;
    uint64_t dir_latency;
    uint64_t dir_repeat_rate;
    uint64_t data_latency;
    uint64_t data_repeat_rate;
};

extern cacheGlobalConfig_s cacheGlobalConfig;
extern const IDNamePair coherenceProtocolName[];
extern int32_t l1cache_dataless;
extern int32_t l2cache_dataless;
extern int32_t mimic_dataless;
extern int32_t saved_l1cache_dataless;
extern int32_t saved_l2cache_dataless;
// The gate of perfect-L1 machines, made in the machine's kernel at configuration.
extern gate_s *globalL2CacheGate;
// Frees the gate while its kernel still lives (the machine's quit) and forgets it.
void Cache_free_l2_gate(void);
extern int32_t CACHE_OO_PORT;

// The array-key defaults of "cache/l1i", "cache/l1d", "cache/l2" and "cache/l3"; null for any
// other section.
const CacheCoreDefaults *CacheCore_defaults(const char *section);
// Reads the array keys of a level's section for a unit (unit key, "dup", then the plain key).
// The L2 section also gives "split_i_d" and "semi_private".
void CacheCore_config_read(CacheCoreConfig *config, PropertyList *list, const char *section, int32_t unit,
                           const CacheCoreDefaults *defaults);
// The same with the section's own defaults; a section without defaults is a fatal internal error.
void CacheCore_config_init(CacheCoreConfig *config, PropertyList *list, const char *section, int32_t unit);
// Checks one array configuration and derives its shifts, masks and replacement tree; converts its
// cycle values to ticks of the domain (none: 1 tick per cycle). Nothing when `size` is 0.
void CacheCore_config_fix(CacheCoreConfig *config, time_domain *domain);
// One array's block of the configuration report (latencies in cycles when a domain is given).
void CacheCore_config_print(CacheCoreConfig *config, time_domain *domain, const char *title);

// The L1 units an L2 whose first unit is `first` serves: "l1s_per_l2", the units left, and never
// units of the next chip when the units divide evenly among the chips.
uint32_t Cache_l1s_of_l2(uint32_t l1s_per_l2, uint32_t first);

// The "config_init" callback: reads the hierarchy-wide keys, counts the units and makes every L1
// unit's CacheConfig (shared with another unit by the copy rule).
void Cache_config_init(void *data, GenericMachine *machine, PropertyList *list);
// The "create_default_property_list" callback: the hierarchy adds no defaults.
void Cache_Add_Default_Values(void *data, PropertyList *list);
// The check of the hierarchy-wide values, once per configuration read.
void Cache_config_fix(GenericMachine *machine);
// The "config_print" callback: the configuration report once the hierarchy is configured; returns
// `previous`.
int Cache_config_print(void *data, GenericMachine *machine, int previous);
// Releases what Cache_config_init allocated.
void Cache_config_cleanup(void);
