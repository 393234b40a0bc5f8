// The cache hierarchy's configuration: reading the hierarchy-wide and per-L1 keys, the array keys
// of every level, the checks and derived values of an array, and the array's report block.
#include "cache/cache_config.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_config_check.h"
#include "cache/ciu.h"
#include "cache/coherence.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/ncu.h"
#include "cache/cache_services.h"
#include "cache/shared/cmiss_classifier.h"
#include "cache/shared/edram.h"
#include "kernel/gate.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/machine_chips.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"

// Turns the cache keys of the property list into configuration records, one slot per L1, L2 and L3
// unit, kept in cacheGlobalConfig. Cache_config_init drops the previous records, reads the keys,
// links each L1 unit's levels together and applies the rules for perfect caches. Cache_config_fix
// must follow it: it checks the levels against each other, derives masks and shifts, and converts
// cycles to ticks in place. Cache_config_print then reports the result, turning ticks back into
// cycles. Units may share one record, and a slot owns its record when the unit number stored there
// equals the slot's index; that test decides who derives and who frees.
cacheGlobalConfig_s cacheGlobalConfig;
// Non-zero means the level keeps no line bytes. Cache_config_fix forces the L2 setting on whenever
// the L1 setting is on, so an L2 with data needs L1 caches with data.
int32_t l1cache_dataless = 1;
int32_t l2cache_dataless = 1;
int32_t mimic_dataless;
// Copies taken in Cache_config_fix once the L2 setting has been adjusted, so they hold the
// effective values and not the raw keys.
int32_t saved_l1cache_dataless = 1;
int32_t saved_l2cache_dataless = 1;
// Made by rule e of apply_unit_rules for perfect L1 caches, and bound to the simulation kernel of
// the machine being configured. It stays null while no L1 is perfect or the machine has no kernel.
gate_s *globalL2CacheGate;
// Set to 1 by perfect_l3 when a perfect L3 is configured.
int32_t CACHE_OO_PORT;

// The coherence protocols (their tables come with the coherence model).
const IDNamePair coherenceProtocolName[] = {
    {0, "AKRP"}, {1, "BOSK"}, {2, "Cirn"}, {3, "Dravo"}, {0, nullptr},
};

namespace
{

// The constant is 64 bits wide, so the sizes built from it in the defaults table are computed in
// 64 bits too.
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

// A missing domain counts as one tick per cycle, which leaves cycle values unchanged when they are
// multiplied. A domain's own value is returned as it is, so code that divides by the result must
// handle zero itself, as CacheCore_config_print does.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain ? domain->ticks_per_cycle : 1;
}

// Geometry values must be powers of two; zero is refused where it would divide or mask.
void require_power_of_2(uint64_t value, const char *name, bool zero_allowed)
{
    // A power of two has a single bit set, so clearing the lowest set bit leaves nothing: 128 &
    // 127 is 0 and passes, while 96 & 95 is 64 and panics. Zero would pass that test as well,
    // hence the separate branch.
    if (value == 0 ? zero_allowed : (value & (value - 1)) == 0) return;
    sim_panic("%s (%d) (0x%X) must be a power of 2.", name, (int)value, (unsigned)value);
}

// Folds the answer to exactly 0 or 1, so callers can store it in a narrow field or test it without
// caring which non-zero value the list returned.
int bit(PropertyList *list, const char *section, int32_t unit, const char *key, int default_value)
{
    return get_plist_bit_wd(list, section, unit, key, default_value) ? 1 : 0;
}

uint64_t integer(PropertyList *list, const char *section, int32_t unit, const char *key,
                 uint64_t default_value)
{
    return get_plist_int_wd(list, section, unit, key, default_value);
}

// Rounds a division up: 5 cores with 2 per unit give (5 + 1) / 2 = 3 units. A divisor of zero
// yields 0 instead of trapping, so a zero sharing key leads to a default of no units.
uint64_t ceiling(uint64_t a, uint64_t b)
{
    return b ? (a + b - 1) / b : 0;
}

// Makes or shares the CacheConfig of L1 unit i.
void read_unit_config(PropertyList *list, int32_t i)
{
    CacheConfig **configs = cacheGlobalConfig.cache_configs;
    // On success the slot refers to the record of a lower-numbered unit, whose index differs from
    // i. Linking, fixing and cleanup recognise a shared record by that difference, and so handle
    // it once, through its owner.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, "cache", i))
        return;
    CacheConfig *config = QUARN_ZALLOC(1, CacheConfig);
    configs[i] = config;
    config->index = (uint16_t)i;
    // Cache_config_fix sets this mark when it has derived the record's values, so the record is
    // not processed a second time.
    config->fixed = 0;
    config->read_go_T = (uint8_t)bit(list, "cache", i, "read_go_T", 0);
    config->iread_go_M = (uint8_t)bit(list, "cache", i, "iread_go_M", 0);
    config->dread_go_M = (uint8_t)bit(list, "cache", i, "dread_go_M", 1);
    // The alignment is kept as a mask of its low bits: 64 becomes 63. Cache_config_fix adds the
    // one back, limits the alignment to the line size and stores the final mask.
    config->read_align_mask = (uint16_t)(integer(list, "cache", i, "read_alignment", 64) - 1);
    config->write_align_mask = (uint16_t)(integer(list, "cache", i, "write_alignment", 64) - 1);
}

// Hardware threads of a core; a core beyond the machine's counts as core 0.
uint32_t threads_of_core(GenericMachine *machine, uint32_t core)
{
    if (!machine) return 1;
    if (core >= machine->total_cores) core = 0;
    // Per-core records give exact counts. Without them the threads are spread evenly: 8 threads on
    // 4 cores make 2 each. With no cores at all, the machine's whole thread count is returned.
    if (machine->core_configs) return (uint32_t)machine->core_configs[core].num_threads;
    return machine->total_cores ? machine->total_threads / machine->total_cores : machine->total_threads;
}

// Adds up the hardware threads behind each L1 unit by walking the cores in order. With two
// 4-thread cores per unit, unit 0 covers cores 0 and 1 and gets 8 threads, and unit 1 starts at
// core 2. The L1 records must have been read before, since cores_per_l1 comes from them.
void count_unit_threads(GenericMachine *machine)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    uint32_t core = 0;
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        uint32_t cores = g.l1_configs[u]->cores_per_l1;
        uint32_t threads = 0;
        for (uint32_t c = 0; c < cores; c++)
            threads += threads_of_core(machine, core + c);
        // A shared record takes the count of its owner; the other units using it must not
        // overwrite it. The two L1 caches are tested separately because one may be shared while
        // the other is not.
        if (g.ic_configs[u]->unit == u) g.ic_configs[u]->threads = (uint16_t)threads;
        if (g.l1_configs[u]->unit == u) g.l1_configs[u]->threads = (uint16_t)threads;
        // A unit with zero cores counts no threads but still moves one core ahead.
        core += cores ? cores : 1;
    }
}

// Number of bus transfers needed for a line: 128 bytes over a 16-byte bus take 8. A width of zero
// gives 0 beats rather than a division by zero.
uint32_t beats(uint32_t line, uint32_t width)
{
    return width ? line / width : 0;
}

// Raises the port count of a perfect array to two; a larger configured count is kept.
void at_least_2(uint8_t &ports)
{
    if (ports < 2) ports = 2;
}

// Clears the four access times of an array. It runs before CacheCore_config_fix, and zero stays
// zero when that converts cycles to ticks.
void zero_array_latencies(CacheCoreConfig &c)
{
    c.dir_latency = c.dir_repeat_rate = c.data_latency = c.data_repeat_rate = 0;
}

// Rule f: a perfect L2 and the L3 behind it.
void perfect_l2(GenericMachine *machine, L2CConfig *l2, L3CConfig *l3)
{
    // This may run several times for one L2, once for every L1 unit linked to it. Each step
    // assigns a fixed value or sets or clears a bit, so repeating it changes nothing; an added
    // increment would break that.
    at_least_2(l2->core.dir_ports);
    at_least_2(l2->core.data_ports);
    if (machine) Define_FreqSpec_Ratio(&l2->core.frequency, 1, 1, &machine->base_freq);
    // One cycle, not yet in ticks: CacheCore_config_fix multiplies it by the domain's ticks per
    // cycle.
    l2->core.cycle = 1;
    l2->core.options &= (uint8_t)~CCORE_ONE_MISS_PER_SET;
    l2->max_retry_delay = 1;
    l2->min_retry_delay = 0;
    l2->use_edram = 0;
    uint64_t *zero[] = {&l2->miss2PB_delay,    &l2->send_breq_delay,  &l2->min_breq_gap,
                        &l2->triangle_epsilon, &l2->delay_post_cresp, &l2->no_bus_delay,
                        &l2->data2bus_delay,   &l2->push2bus_delay,   &l2->pbi2L2_delay,
                        &l2->l3c_trail_cycles, &l2->bus_trail_cycles, &l2->reload2use_delay};
    for (uint64_t *v : zero)
        *v = 0;
    // Marking the L3 perfect here makes rule g fire right after rule f in the same pass of
    // apply_unit_rules, and that rule clears the remaining L3 delays.
    if (l3) {
        l3->core.cycle = 1;
        zero_array_latencies(l3->core);
        l3->use_edram = 0;
        l3->core.options |= CCORE_PERFECT;
    }
}

// Rule g: a perfect L3 and the L2 in front of it.
void perfect_l3(L3CConfig *l3, L2CConfig *l2)
{
    // Like perfect_l2 this uses assignments and bit operations alone, so it can run again for
    // every L1 unit that reaches the same L3.
    at_least_2(l3->core.dir_ports);
    at_least_2(l3->core.data_ports);
    l3->flags |= L3_L2MISS_FILL_L3;
    l3->core.cycle = 1;
    l3->max_retry_delay = 1;
    l3->min_retry_delay = 0;
    l3->core.options &= (uint8_t)~CCORE_ONE_MISS_PER_SET;
    uint64_t *zero[] = {
        &l3->triangle_epsilon, &l3->delay_post_cresp, &l3->l2_to_l3_delay, &l3->l3_to_l2_delay,
        &l3->miss2PB_delay,    &l3->send_breq_delay,  &l3->min_breq_gap,   &l3->no_bus_delay,
        &l3->data2bus_delay,   &l3->push2bus_delay,   &l3->pbi2L3_delay,   &l3->snoop2L3_delay,
        &l3->cresp2L3_delay,   &l3->bus_trail_cycles, &l3->pref_pace_step, &l3->pref_min_intrvl,
        &l3->pref_max_intrvl,  &l3->co_pace_step,     &l3->co_min_intrvl,  &l3->co_max_intrvl};
    for (uint64_t *v : zero)
        *v = 0;
    // The two decrement intervals are set to 0xffff, unlike the steps and the minimum and maximum
    // intervals next to them, which become zero.
    l3->pref_decr_intrvl = 0xffff;
    l3->co_decr_intrvl = 0xffff;
    // The L2 in front becomes perfect as well and loses its bus and miss delays. The list is
    // shorter than the one in perfect_l2: l3c_trail_cycles and reload2use_delay keep their values
    // here.
    if (l2) {
        l2->core.options |= CCORE_PERFECT;
        uint64_t *l2_zero[] = {&l2->miss2PB_delay,    &l2->send_breq_delay,  &l2->min_breq_gap,
                               &l2->triangle_epsilon, &l2->delay_post_cresp, &l2->no_bus_delay,
                               &l2->data2bus_delay,   &l2->push2bus_delay,   &l2->pbi2L2_delay,
                               &l2->bus_trail_cycles};
        for (uint64_t *v : l2_zero)
            *v = 0;
        l2->l2pref_to_l3 = 0;
    }
    CACHE_OO_PORT = 1;
}

// Rules a to h for L1 unit i, whose link record is its own.
void apply_unit_rules(GenericMachine *machine, PropertyList *list, uint32_t i, CacheConfig *cc)
{
    // The order of the rules matters. Rules a and b add to configured delays, and the later ones
    // overwrite those sums with zero. Perfection also travels downwards: rule e marks the L2
    // perfect, which triggers rule f, which marks the L3 perfect, which triggers rule g. Moving a
    // rule ahead of the one that sets its condition would stop this chain.
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    ICConfig *ic = cc->ic;
    L1CConfig *l1 = cc->l1;
    CIUConfig *ciu = cc->ciu;
    NCUConfig *ncu = cc->ncu;
    PEConfig *pe = cc->pe;
    L2CConfig *l2 = cc->l2;
    L3CConfig *l3 = cc->l3;

    // a. Reload beats beyond the first delay the line's installation.
    if (l1->unit == i) {
        // With a 128-byte line and a 16-byte bus, 8 beats arrive, so 7 are added to the delay. The
        // test for zero keeps n - 1 from wrapping when the line is narrower than the bus. Since
        // this adds to the stored delay, it must run once per record, which the ownership test
        // ensures. The report subtracts the beats again to show the configured delay.
        uint32_t n = beats(l1->core.line_size, ciu->data_bus_width);
        l1->reload_beats = n ? n - 1 : 0;
        l1->reload2use_delay += l1->reload_beats;
    }
    if (ic->unit == i) {
        uint32_t n = beats(ic->core.line_size, ciu->inst_bus_width);
        ic->reload_beats = n ? n - 1 : 0;
        ic->reload2use_delay += ic->reload_beats;
    }
    // b. The core interface's reload beats and L2 hit latency.
    if (ciu->unit == i) {
        // Indexed by the kind of reload bus. Page-table reloads are sized by the L1 data line,
        // like data reloads, but over their own bus width.
        ciu->reload_beats[CIU_RBUS_NONE] = 0;
        ciu->reload_beats[CIU_RBUS_INST] = beats(ic->core.line_size, ciu->inst_bus_width);
        ciu->reload_beats[CIU_RBUS_DATA] = beats(l1->core.line_size, ciu->data_bus_width);
        ciu->reload_beats[CIU_RBUS_PTE] = beats(l1->core.line_size, ciu->pte_bus_width);
        // Directory plus data access time, still in cycles: link_units runs during initialisation,
        // before the arrays' latencies are converted to ticks.
        ciu->l2_hit_latency = (uint32_t)(l2->core.dir_latency + l2->core.data_latency);
        // Both store delays are stored with the minimum delay included: a configured 5 with a
        // minimum of 3 becomes 8. print_ciu takes the minimum off again, so a change here needs
        // the matching change there.
        ciu->stq_delay += ciu->st_min_delay;
        ciu->st_pri_delay += ciu->st_min_delay;
    }
    // c. Either L1 perfect makes both perfect.
    if ((l1->core.options | ic->core.options) & CCORE_PERFECT) {
        l1->core.options |= CCORE_PERFECT;
        ic->core.options |= CCORE_PERFECT;
    }
    // d. Global perfect.
    bool global_perfect = (g.flags & CACHE_PERFECT) != 0;
    // The hierarchy-wide key acts through the L1 caches: once they are marked perfect, rule e does
    // the rest and reaches the lower levels.
    if (global_perfect) {
        g.flags |= CACHE_NODELAY;
        l1->core.options |= CCORE_PERFECT;
        ic->core.options |= CCORE_PERFECT;
        zero_array_latencies(l1->core);
        zero_array_latencies(ic->core);
        l1->reissue_delay = 0;
        ic->reissue_delay = 0;
    }
    // e. Perfect L1 caches.
    if ((l1->core.options & CCORE_PERFECT) || global_perfect) {
        if (!l1cache_dataless)
            Cache_config_refuse(
                "L1 Cache must be dataless when simulating perfect L1 caches. (cache/perfect, "
                "cache/l1i/perfect and cache/l1d/perfect need cache/l1_dataless on)");
        // The first perfect unit makes the gate and the later ones find it set, so a configuration
        // has at most one. Without a machine or its kernel there is nothing to attach a gate to.
        if (!globalL2CacheGate && machine && machine->tsim) globalL2CacheGate = gate_new(machine->tsim, 1);
        // This overrides the do_early_data key, which is on by default. It takes effect because
        // linking happens after the flag keys have been read.
        g.flags1 &= (uint8_t)~CACHE_DO_EARLY_DATA;
        at_least_2(l1->core.dir_ports);
        at_least_2(l1->core.data_ports);
        at_least_2(ic->core.dir_ports);
        at_least_2(ic->core.data_ports);
        if (machine) {
            // A ratio of 1 to 1 puts the caches and both interfaces at the machine's base
            // frequency, whatever their frequency keys said.
            Define_FreqSpec_Ratio(&ic->core.frequency, 1, 1, &machine->base_freq);
            Define_FreqSpec_Ratio(&l1->core.frequency, 1, 1, &machine->base_freq);
            Define_FreqSpec_Ratio(&ciu->frequency, 1, 1, &machine->base_freq);
            Define_FreqSpec_Ratio(&ncu->frequency, 1, 1, &machine->base_freq);
        }
        // These assignments also cancel the reload beats that rule a has just added, so the rule
        // must come after it.
        ic->reload2use_delay = ic->start_miss_delay = ic->reload_beats = 0;
        l1->reload2use_delay = l1->merged2use_delay = l1->same_slice_pace = l1->reload_beats = 0;
        uint32_t *zero[] = {&ciu->clq_delay,    &ciu->slq_delay,    &ciu->ssq_delay,     &ciu->stq_delay,
                            &ciu->st_min_delay, &ciu->st_group_gap, &ciu->req_spacing,   &ciu->wr_spacing,
                            &ciu->retry_delay,  &ciu->re_arb_delay, &ciu->l2_hit_latency};
        for (uint32_t *v : zero)
            *v = 0;
        for (uint32_t &b : ciu->reload_beats)
            b = 0;
        // The one-cycle values stay at 1 while the delays around them go to zero; rule h, by
        // contrast, clears the core interface's value too.
        ciu->one_cycle = 1;
        pe->l1_issue_cycles = pe->l1_reissue_cycles = pe->l2_issue_cycles = pe->l2_reissue_cycles = 1;
        pe->one_cycle = 1;
        ncu->pre_delay = ncu->q_delay = ncu->sb_timer = 0;
        zero_array_latencies(l2->core);
        l2->rcq_delay = l2->reissue_delay = 0;
        // This bit makes the very next test true, so the L2 record gets the full treatment of rule
        // f and not just the few fields cleared here.
        l2->core.options |= CCORE_PERFECT;
        l2->use_edram = 0;
    }
    // f. Perfect L2.
    if ((l2->core.options & CCORE_PERFECT) && cc->l2 == l2) perfect_l2(machine, l2, l3);
    // g. Perfect L3.
    if (l3 && (l3->core.options & CCORE_PERFECT)) perfect_l3(l3, l2);
    // h. The trace-driven L1 mode.
    const char *type = get_plist_string(list, "vuxo", -1, "type");
    // Applies when the switch is on and the type key is exactly "l1c"; a missing type is caught
    // before the comparison. Being last, its values replace those of the earlier rules, including
    // the reload beats of rule a.
    if (get_plist_bit_wd(list, nullptr, -1, "vuxo", 0) && type && strcmp(type, "l1c") == 0) {
        ic->max_coals = 0;
        zero_array_latencies(ic->core);
        ic->reload2use_delay = ic->start_miss_delay = ic->reload_beats = 0;
        l1->lmq_size = (uint16_t)get_plist_int_wd(list, "vuxo", -1, "loads", 2);
        l1->max_coals = 0;
        zero_array_latencies(l1->core);
        l1->reload2use_delay = l1->merged2use_delay = l1->same_slice_pace = l1->reload_beats = 0;
        uint32_t *zero[] = {&ciu->one_cycle,   &ciu->clq_delay,    &ciu->slq_delay,    &ciu->ssq_delay,
                            &ciu->stq_delay,   &ciu->st_min_delay, &ciu->st_group_gap, &ciu->req_spacing,
                            &ciu->retry_delay, &ciu->re_arb_delay};
        for (uint32_t *v : zero)
            *v = 0;
        // Store-queue entries and both alignments cover a whole L1 data line, so a 128-byte line
        // gives masks of 127. With the entry as large as the line, the limits in Cache_config_fix
        // leave these masks as they are.
        ciu->stq_buf_size = l1->core.line_size;
        cc->read_align_mask = (uint16_t)(l1->core.line_size - 1);
        cc->write_align_mask = (uint16_t)(l1->core.line_size - 1);
        ncu->q_delay = 0;
    }
}

// Walks the L2s in order, handing each the next run of L1 units: i is the next unit, j the current
// L3 and position the number of L2s already placed under it. With 4 L2s and 2 per L3, L2s 0 and 1
// go to L3 0, and 2 and 3 to L3 1.
void link_units(GenericMachine *machine, PropertyList *list)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    // One L3 record exists even when no L3 is configured, so the index below has a slot to land
    // on.
    uint32_t l3_slots = g.num_l3s ? g.num_l3s : 1;
    uint32_t i = 0, j = 0, position = 0;
    for (uint32_t k = 0; k < g.num_l2s; k++) {
        L2CConfig *l2 = g.l2_configs[k];
        // Once the L3s are used up, the remaining L2s stay with the last one instead of running
        // past the array.
        L3CConfig *l3 = g.l3_configs[j < l3_slots ? j : l3_slots - 1];
        if (i < g.num_l1s) {
            // The L2 and L3 records point back to the link record of an L1 unit, here the first
            // unit of the current L2. An L3 serving several L2s has this pointer rewritten for
            // each of them.
            if (l2->unit == k) l2->cache_config = g.cache_configs[i];
            if (l3->unit == j) l3->cache_config = g.cache_configs[i];
        }
        // The count stops at the chip boundary, so the last L2 of a chip may serve fewer units
        // than its key allows.
        uint32_t l1s = Cache_l1s_of_l2(l2->l1s_per_l2, i);
        for (uint32_t m = 0; m < l1s && i < g.num_l1s; m++, i++) {
            CacheConfig *cc = g.cache_configs[i];
            // A shared link record has been linked through its owner. Going on would apply the
            // adding rules to it again; the loop still advances i, so the unit counts towards this
            // L2.
            if (cc->index != i) continue;
            cc->ic = g.ic_configs[i];
            cc->l1 = g.l1_configs[i];
            cc->pe = g.pe_configs[i];
            cc->ciu = g.ciu_configs[i];
            cc->ncu = g.ncu_configs[i];
            cc->l2 = l2;
            cc->l3 = l3;
            apply_unit_rules(machine, list, i, cc);
        }
        // With l2s_per_l3 at zero the test holds after every L2, so each one moves on to the next
        // L3 until the limit above takes hold.
        if (++position >= l3->l2s_per_l3) {
            j++;
            position = 0;
        }
    }
    // L1 units beyond the L2s' reach still get their own records linked.
    for (; i < g.num_l1s; i++) {
        // Records that are shared or already linked are left alone. The others fall back to the
        // last L2 and the first L3, because Cache_config_fix follows both pointers to compare line
        // sizes.
        CacheConfig *cc = g.cache_configs[i];
        if (cc->index != i || cc->l2) continue;
        cc->ic = g.ic_configs[i];
        cc->l1 = g.l1_configs[i];
        cc->pe = g.pe_configs[i];
        cc->ciu = g.ciu_configs[i];
        cc->ncu = g.ncu_configs[i];
        cc->l2 = g.l2_configs[g.num_l2s ? g.num_l2s - 1 : 0];
        cc->l3 = g.l3_configs[0];
    }
}

// One row per on/off key. The member pointer selects which of the flag bytes in cacheGlobalConfig
// holds the bit, so a new key needs just a row and a free bit in its byte.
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

// Finds the defaults by exact section name. A null or unknown section gives null, which
// CacheCore_config_init turns into a panic.
const CacheCoreDefaults *CacheCore_defaults(const char *section)
{
    for (const CacheCoreDefaults &d : array_defaults)
        if (section && strcmp(section, d.section) == 0) return &d;
    return nullptr;
}

// Reads the raw keys of one array. Latencies are still in cycles, and the masks, shifts and
// replacement trees stay zero until CacheCore_config_fix derives them, so the array is not usable
// before that.
void CacheCore_config_read(CacheCoreConfig *config, PropertyList *list, const char *section, int32_t unit,
                           const CacheCoreDefaults *d)
{
    // Clears everything first, so that derived fields from an earlier use of the record cannot
    // survive.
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
    // These two keys are looked up for the L2 section alone; in other arrays the bits stay clear
    // even if such a key is present.
    if (strcmp(section, "cache/l2") == 0) {
        if (bit(list, section, unit, "split_i_d", 0)) options |= CCORE_SPLIT_I_D;
        if (bit(list, section, unit, "semi_private", 0)) options |= CCORE_SEMI_PRIVATE;
    }
    config->options = options;
    // The frequency record is initialised before the list fills it in.
    Initialize_FreqSpec(&config->frequency);
    get_plist_frequency_wd(list, section, unit, "frequency", &config->frequency, d->frequency);
    // One cycle of the array's own clock; it becomes the number of ticks per cycle when the
    // configuration is fixed.
    config->cycle = 1;
    config->dir_latency = integer(list, section, unit, "dir_latency", d->dir_latency);
    config->dir_repeat_rate = integer(list, section, unit, "dir_repeat_rate", d->dir_repeat_rate);
    config->data_latency = integer(list, section, unit, "data_latency", d->data_latency);
    config->data_repeat_rate = integer(list, section, unit, "data_repeat_rate", d->data_repeat_rate);
}

// Reads an array using the built-in defaults of its section. Callers with other defaults can pass
// them straight to CacheCore_config_read.
void CacheCore_config_init(CacheCoreConfig *config, PropertyList *list, const char *section, int32_t unit)
{
    const CacheCoreDefaults *defaults = CacheCore_defaults(section);
    if (!defaults) sim_panic("CacheCore_config_init: no array defaults for section %s", section);
    CacheCore_config_read(config, list, section, unit, defaults);
}

// Checks an array's geometry and derives what lookups need. It must run exactly once per record,
// because the cycle and latency fields are multiplied in place and a second run would scale them
// again. A size of zero means there is no array, and the record is left untouched.
void CacheCore_config_fix(CacheCoreConfig *c, time_domain *domain)
{
    if (c->size == 0) return;

    // 1. Geometry.
    if (c->assoc == 0) sim_panic("Cache: associativity must be at least 1.");
    // Checks the size of one way rather than the total, so associativities such as 10 or 12 are
    // possible: 640 KB in 10 ways gives 64 KB per way. With the line size also a power of two, the
    // number of sets becomes one too, which set_mask depends on.
    require_power_of_2(c->size / c->assoc, "Cache-size/set-size", false);
    require_power_of_2(c->sector_size, "Sector size", false);
    require_power_of_2(c->line_size, "Line size", false);
    require_power_of_2(c->dir_banks, "Dir banks", false);
    if (c->assoc > 65536) sim_panic("The max cache associativity is 65536.");
    // Unlike the directory banks, the data banks may be zero.
    require_power_of_2(c->data_banks, "Data banks", true);

    // 2. Lines and sectors.
    if (c->size < c->line_size) {
        // The size is raised to a single line with a warning. The check below then accepts only an
        // associativity of 1, since a lone line cannot fill more ways.
        sim_warning(2, "size(0x%016lX) < line_size(%d)", (unsigned long)c->size, c->line_size);
        c->size = c->line_size;
    }
    uint64_t lines = c->size / c->line_size;
    if (lines < c->assoc)
        sim_panic("Cache: associativity (%d) > lines (0x%016lX)!", c->assoc, (unsigned long)lines);
    // A sector cannot exceed its line. Clamping before the division below guarantees a quotient of
    // at least 1.
    if (c->sector_size > c->line_size) c->sector_size = c->line_size;
    // At most 8 sectors per line: 128-byte lines with 16-byte sectors just pass, and 256-byte
    // lines with the same sectors panic.
    if (c->line_size / c->sector_size > 8)
        sim_panic("Cache: line_size(%d) / sector_size(%d) > 8", c->line_size, c->sector_size);

    // 3. Replacement.
    c->tree_depth = 0;
    // These values stand for having no tree. They remain for one or two ways, where the
    // replacement mode is not examined at all, and for the modes that use no tree.
    c->tree_leaf = 1;
    if (c->assoc > 2) {
        switch (c->replacement) {
        case CACHE_REP_RANDOM:
        case CACHE_REP_PERFECT_LRU:
            break;
        case CACHE_REP_ZOLT_SPECIAL:
            // The tree built for this mode covers 8 of the 10 ways, either as one tree or as two
            // halves of 4; ways 8 and 9 lie outside it.
            if (c->assoc != 10) sim_panic("Cache: ZOLT-special replacement is for 10-way caches only.");
            c->options &= (uint8_t)~CCORE_RPLC_TRY_ALL;
            if (c->options & CCORE_SEMI_PRIVATE) {
                // Two trees of 4 ways; the second (ways 4-7) keeps its nodes 4 bits higher.
                Cache_build_tree(c, 4);
                // The second tree is the first one moved up four bits, so both fit in one word
                // without disturbing each other. A set mask of 0x3 becomes 0x30. The keep mask has
                // to be inverted before and after the shift so that the other bits stay 1: 0xFFFC
                // has the cleared bits 0x3, these move to 0x30, and the result is 0xFFCF.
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
    // From here on the times are in ticks: a latency of 2 cycles in a domain with 4 ticks per
    // cycle becomes 8.
    c->cycle *= ticks;
    c->dir_latency *= ticks;
    c->dir_repeat_rate *= ticks;
    c->data_latency *= ticks;
    c->data_repeat_rate *= ticks;

    // 5. Derived fields.
    c->sectors = (uint8_t)(c->line_size / c->sector_size);
    // Every sector of every way counts as an entry of its own: 4 ways with 2 sectors each make 8
    // entries per set.
    c->set_lines = c->assoc * c->sectors;
    c->line_shift = (uint8_t)Log_2(c->line_size);
    c->sector_shift = (uint8_t)Log_2(c->sector_size);
    c->line_mask = (uint16_t)(c->line_size - 1);
    c->sector_mask = (uint8_t)(c->sectors - 1);
    c->sectors_shift = (uint8_t)Log_2(c->sectors);
    // Tag, index and bank selection all start directly above the line offset, which is bit 7 for
    // 128-byte lines.
    c->tag_shift = c->line_shift;
    c->index_shift = c->line_shift;
    c->bank_shift = c->line_shift;
    c->way_shift = (uint8_t)Log_2(c->size / c->assoc);
    // Sets minus one, usable as a mask because the set count is a power of two. For 32 KB, 4 ways
    // and 128-byte lines there are 32768 / 512 = 64 sets, so the mask is 63; way_shift is 13, for
    // 8 KB per way.
    c->set_mask = (uint32_t)(c->size / ((uint64_t)c->assoc * c->line_size) - 1);
    c->way_bytes = 0;
}

// Prints an array in the units of its keys: latencies are divided by the domain's ticks per cycle,
// undoing the conversion of CacheCore_config_fix. The domain must therefore be the one the array
// was fixed with.
void CacheCore_config_print(CacheCoreConfig *c, time_domain *domain, const char *title)
{
    uint64_t ticks = domain ? ticks_per_cycle(domain) : 1;
    // A domain may report zero ticks per cycle; the divisions below must not see it.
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

// Registers nothing in advance: the defaults are passed along with each key as it is read. The one
// default added to the list itself, l2s_per_l3, depends on the unit counts and is set in
// Cache_config_init.
void Cache_Add_Default_Values(void *, PropertyList *) {}

// Summarises one level for other parts of the simulator, taking unit 0 as the example for the
// whole level. If the machine or kind is null, the kind is unknown or the level has no record, the
// result is all zero except for one slice, so callers can detect an absent level by its size.
void Cache_Global_Config(GenericMachine *machine, const char *kind, CacheLevelConfig *config)
{
    *config = CacheLevelConfig{};
    config->num_slices = 1;
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (!machine || !kind) return;
    const CacheCoreConfig *core = nullptr;
    uint32_t slices = 1;
    if (!strcmp(kind, "cache/l1i")) {
        if (g.ic_configs && g.num_l1s && g.ic_configs[0]) core = &g.ic_configs[0]->core;
    } else if (!strcmp(kind, "cache/l1d")) {
        if (g.l1_configs && g.num_l1s && g.l1_configs[0]) core = &g.l1_configs[0]->core;
    } else if (!strcmp(kind, "cache/l2")) {
        if (g.l2_configs && g.num_l2s && g.l2_configs[0]) {
            core = &g.l2_configs[0]->core;
            slices = g.l2_configs[0]->num_slices;
        }
    } else if (!strcmp(kind, "cache/l3")) {
        if (g.l3_configs && g.num_l3s && g.l3_configs[0]) {
            core = &g.l3_configs[0]->core;
            slices = g.l3_configs[0]->num_slices;
        }
    }
    if (!core) return;
    // The sliced levels keep one slice's size.
    if (slices == 0) slices = 1;
    config->num_slices = slices;
    // The whole level is reported, not one slice: three slices of 640 KB make 1920 KB. With 10
    // ways of 128 bytes a set takes 1280 bytes, which gives 1536 sets over all the slices.
    config->size = core->size * slices;
    config->associativity = core->assoc;
    config->line_size = core->line_size;
    uint64_t way_bytes = (uint64_t)core->assoc * core->line_size;
    config->sets = way_bytes ? (uint32_t)(config->size / way_bytes) : 0;
}

// Tells how many L1 units the L2 starting at unit first serves, without crossing a chip boundary.
// With 6 units on 2 chips and 2 units per L2, the L2 starting at unit 2 gets just that unit, and
// the next one starts at unit 3 with two. If the units do not divide evenly among the chips, the
// end of all the units is the limit.
uint32_t Cache_l1s_of_l2(uint32_t l1s_per_l2, uint32_t first)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    uint32_t end = g.num_l1s;
    if (g.num_chips > 1 && g.num_l1s >= g.num_chips && g.num_l1s % g.num_chips == 0) {
        uint32_t per_chip = g.num_l1s / g.num_chips;
        end = (first / per_chip + 1) * per_chip;
    }
    // A first unit at or past the end leaves none; without the test the unsigned difference would
    // wrap.
    uint32_t left = end > first ? end - first : 0;
    return l1s_per_l2 < left ? l1s_per_l2 : left;
}

// Rebuilds the configuration from scratch and can be called again for a new machine. The stages
// depend on each other: unit counts size the record arrays, the records must exist before threads
// are counted, and linking needs all levels read. Everything stays in cycles until
// Cache_config_fix.
void Cache_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    // A gate made for this machine's kernel by an earlier configuration is still the kernel's own:
    // it is freed rather than forgotten.
    if (globalL2CacheGate && machine && globalL2CacheGate->tsim == machine->tsim) Cache_free_l2_gate();
    // Must come before any count is changed, since it uses the old numbers of units to walk the
    // old arrays. It also forgets the gate pointer, which is why the gate is freed ahead of it.
    Cache_config_cleanup();
    Cache_config_refusal_reset();

    // 1. Dataless settings and the flag keys.
    l1cache_dataless = bit(list, "cache", 0, "l1_dataless", 1);
    l2cache_dataless = bit(list, "cache", 0, "l2_dataless", 1);
    mimic_dataless = bit(list, "cache", 0, "mimic_dataless", 0);
    // Reopens the configuration: Cache_config_fix returns at once, and the report prints nothing
    // new, depending on this bit.
    g.flags &= (uint8_t)~CACHE_CONFIGURED;
    for (const FlagKey &k : flag_keys) {
        // Bits are set or cleared one at a time, so a repeated configuration overwrites its old
        // answers without touching other bits of the same byte.
        uint8_t &field = g.*k.field;
        if (bit(list, k.section, 0, k.key, k.default_value))
            field |= k.bit;
        else
            field &= (uint8_t)~k.bit;
        // The no-delay bit has no key of its own, so it is cleared at this fixed point of the
        // list, and rule d sets it again for a perfect hierarchy. The field is compared as well as
        // the bit, because a bit value alone does not identify a flag across several bytes.
        if (k.bit == CACHE_HAVE_DCBTO && k.field == &cacheGlobalConfig_s::flags)
            g.flags &= (uint8_t)~CACHE_NODELAY;
    }

    // 2. Protocol and pump mode.
    g.coherence_protocol =
        (uint16_t)get_plist_enum_wd(list, "cache", 0, "coherence_protocol", coherenceProtocolName, 1);
    uint32_t chips = GenericMachine_Chips(machine);
    uint32_t nodes = machine ? machine->num_nodes : 1;
    // The chip setting wins when both keys are on. Each needs more than one chip or node to
    // matter; otherwise the mode falls back to system-wide and the scope to 0. The report tests
    // the scope against 2 to print CHIP and prints NODE for the rest.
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
    // An L2 serves the units of one chip: when the units divide evenly among the chips, each chip
    // has its own L2s.
    uint64_t l1s_per_l2 = integer(list, "cache", 0, "l1s_per_l2", 2);
    uint64_t l2_default = ceiling(g.num_l1s, l1s_per_l2);
    // The same condition as in Cache_l1s_of_l2, and the two must stay in step. For 6 units on 2
    // chips with 2 per L2, each chip needs 2 L2s, 4 in total, whereas dividing all the units at
    // once would give 3 and leave units without an L2.
    if (g.num_chips > 1 && g.num_l1s >= g.num_chips && g.num_l1s % g.num_chips == 0)
        l2_default = g.num_chips * ceiling(g.num_l1s / g.num_chips, l1s_per_l2);
    g.num_l2s = (uint16_t)integer(list, "cache", 0, "num_l2s", l2_default);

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
            // Writes the derived sharing back as a default: 4 L2s and 2 L3s give "2". This has to
            // happen before the L3 records are read in stage 9, as link_units takes the sharing
            // from them.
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

    // 8. Per L1 unit: its link record and the records of its levels.
    for (int32_t i = 0; i < g.num_l1s; i++) {
        read_unit_config(list, i);
        ICache_config_init(g.ic_configs, list, i);
        L1Cache_config_init(g.l1_configs, list, i);
        CIU_config_init(g.ciu_configs, list, i);
        NCU_config_init(g.ncu_configs, list, i);
        PE_config_init(g.pe_configs, list, i);
    }
    // 9. L2 and L3 records (one L3 record even without L3s).
    for (int32_t k = 0; k < g.num_l2s; k++)
        L2Cache_config_init(g.l2_configs, list, k);
    for (int32_t j = 0; j < (int32_t)l3s; j++)
        L3Cache_config_init(g.l3_configs, list, j);

    // 10. Threads per L1 unit.
    count_unit_threads(machine);
    // 11. Linking and the special rules.
    link_units(machine, list);

    // 12. The miss classifier.
    uint32_t classifier = 0;
    if (bit(list, "cache", 0, "miss_classification", 0)) classifier |= CMISS_ON;
    if (bit(list, "cache", 0, "one_cold_miss", 0)) classifier |= CMISS_ONE_COLD_MISS;
    if (bit(list, "cache", 0, "invl_cold_miss", 0)) classifier |= CMISS_INVL_COLD_MISS;
    // Assigned whole, so modes from an earlier configuration disappear. The memory size the
    // classifier also needs is filled in by Cache_config_fix.
    cmissClassifierConfig.flags = classifier;
}

// Completes what Cache_config_init has read. The configured bit makes repeated calls harmless;
// without it every delay would be multiplied by the ticks per cycle again. Inside a pass, the
// rules between levels run before the levels' own fix functions, which then see the final line
// sizes, queue entry sizes and alignments.
void Cache_config_fix(GenericMachine *machine)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (g.flags & CACHE_CONFIGURED) return;
    g.flags |= CACHE_CONFIGURED;
    if ((g.flags & CACHE_PERFECT_ERAT) && !l1cache_dataless)
        sim_panic("Perfect ERAT works only with dataless L1 caches.");
    // Testing for zero chips first protects the remainder operation from a zero divisor.
    if (g.num_chips == 0 || g.num_l2s % g.num_chips != 0)
        sim_panic("L2s (%d) not a multiple of chips (%d)", g.num_l2s, g.num_chips);
    // L2 data without L1 data is not supported, so this setting follows the L1's. The saved copies
    // below have to be taken after it.
    if (l1cache_dataless) l2cache_dataless = 1;
    saved_l1cache_dataless = l1cache_dataless;
    saved_l2cache_dataless = l2cache_dataless;
    // The base clock also serves the report, for delays that are not counted in a level's own
    // domain. Without a machine it is null, and a cycle then equals a tick.
    g.clock = machine ? machine->base_domain : nullptr;
    g.reissue_delay = (uint32_t)(g.reissue_delay * ticks_per_cycle(g.clock));
    if (machine) cmissClassifierConfig.memory_size = machine->total_memory;

    // 6. Per L1 unit: the rules between the levels, then the unit's own level records.
    for (uint32_t i = 0; i < g.num_l1s; i++) {
        CacheConfig *cc = g.cache_configs[i];
        // Skips slots that borrow a record and records already done, so shared values are derived
        // once.
        if (cc->index != i || cc->fixed) continue;
        cc->fixed = 1;
        uint32_t l1i = cc->ic->core.line_size, l1d = cc->l1->core.line_size;
        uint32_t l2 = cc->l2->core.line_size, l3 = cc->l3->core.line_size;
        // Lines may not shrink on the way down and must stay between 4 and 4096 bytes. Checking
        // the L3's upper and the L1s' lower limit is enough, since the ordering bounds everything
        // in between.
        if (l2 < l1i || l2 < l1d || l3 < l2 || l3 > 4096 || l1i < 4 || l1d < 4)
            sim_panic(
                "Cache line must be within [%d, %d] and l1's <= L2's <= L3's: L1I's=%d, L1D's=%d, L2's=%d, "
                "L3's=%d",
                4, 4096, l1i, l1d, l2, l3);
        CIUConfig *ciu = cc->ciu;
        // This has to precede the write alignment below, which is limited by the entry size.
        if (ciu->stq_buf_size > l2) {
            sim_warning(2, "Cache storeq entry size (%d) is larger than %d.", ciu->stq_buf_size, l2);
            ciu->stq_buf_size = (uint16_t)l2;
        }
        if (!ciu->two_levels && cc->l2->num_slices > 1)
            sim_panic("CIU must have more than one level if L2 has more than one slices.");
        // Back from masks to sizes; the unsigned one keeps the sum in 32 bits. A read alignment of
        // 256 with a 128-byte L1 data line is cut to 128, giving mask 127 and shift 7. Writes are
        // also limited by the store-queue entry: with 64-byte entries they end at mask 63 and
        // shift 6.
        uint32_t read_align = cc->read_align_mask + 1u, write_align = cc->write_align_mask + 1u;
        if (read_align > l1d) read_align = l1d;
        uint32_t write_cap = l1d < ciu->stq_buf_size ? l1d : ciu->stq_buf_size;
        if (write_align > write_cap) write_align = write_cap;
        cc->read_align_mask = (uint16_t)(read_align - 1);
        cc->write_align_mask = (uint16_t)(write_align - 1);
        cc->read_align_shift = (uint8_t)Log_2(read_align);
        cc->write_align_shift = (uint8_t)Log_2(write_align);
        cc->l3_line_shift = (uint8_t)Log_2(l3);
        // L3s on one chip minus one: 4 L3s on 2 chips give 1.
        cc->l3s_per_chip_mask = (uint16_t)(g.num_l3s / (g.num_chips ? g.num_chips : 1) - 1);
        Cache_coherence_protocol_fix(cc);
        // Each level may be shared independently of the link record, so each has its own ownership
        // test. The NCU record keeps its unit number in index rather than unit.
        if (cc->ic->unit == i) ICache_config_fix(&g, cc, cc->ic);
        if (cc->l1->unit == i) L1Cache_config_fix(&g, cc, cc->l1);
        if (ciu->unit == i) CIU_config_fix(&g, cc, ciu);
        if (cc->ncu->index == i) NCU_config_fix(&g, cc, cc->ncu);
    }
    // 7. Each L2 and L3 record of its own.
    for (uint32_t k = 0; k < g.num_l2s; k++)
        if (g.l2_configs[k]->unit == k) L2Cache_config_fix(&g, g.l2_configs[k]);
    // Matches the allocation in Cache_config_init, so the single record kept when there are no L3s
    // is derived as well.
    uint32_t l3_slots = g.num_l3s ? g.num_l3s : 1;
    for (uint32_t j = 0; j < l3_slots; j++)
        if (g.l3_configs[j]->unit == j) L3Cache_config_fix(&g, g.l3_configs[j]);
}

namespace
{

// Frees the records of an array that belong to their own unit (shared ones belong to another).
template <typename Record> void free_own(Record **records, uint32_t count, uint16_t Record::*unit)
{
    if (!records) return;
    // Owners are collected before anything is freed, because the test reads through the pointer.
    // If slots 0 and 1 both hold the record of unit 0, only slot 0 matches and the record is freed
    // once; testing slot 1 after that would read released memory.
    std::vector<Record *> owned;
    for (uint32_t i = 0; i < count; i++)
        if (records[i] && records[i]->*unit == i) owned.push_back(records[i]);
    for (Record *record : owned)
        QUARN_FREE(record);
    // Clears borrowed pointers too, so no slot still refers to a freed record. The array itself is
    // freed by Cache_config_cleanup.
    for (uint32_t i = 0; i < count; i++)
        records[i] = nullptr;
}

} // namespace

// Clearing the pointer matters as much as freeing: rule e makes a new gate only when it finds
// none.
void Cache_free_l2_gate(void)
{
    gate_free(globalL2CacheGate);
    globalL2CacheGate = nullptr;
}

// Releases all records and arrays of the last configuration. The unit counts must still be those
// the arrays were allocated with. Calling it before any configuration, or twice in a row, is
// harmless because null arrays are skipped and the pointers are cleared at the end.
void Cache_config_cleanup(void)
{
    // A gate still known here belongs to a kernel that may be gone: forget it, a later machine
    // with perfect L1s makes its own.
    globalL2CacheGate = nullptr;
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    free_own(g.ic_configs, g.num_l1s, &ICConfig::unit);
    free_own(g.l1_configs, g.num_l1s, &L1CConfig::unit);
    free_own(g.ciu_configs, g.num_l1s, &CIUConfig::unit);
    free_own(g.ncu_configs, g.num_l1s, &NCUConfig::index);
    free_own(g.pe_configs, g.num_l1s, &PEConfig::unit);
    // The embedded DRAM records hang off the L2 and L3 records, so they must go before those are
    // freed. Testing for the owner keeps a shared one from being freed twice.
    for (uint32_t k = 0; g.l2_configs && k < g.num_l2s; k++)
        if (g.l2_configs[k] && g.l2_configs[k]->unit == k) EDram_config_free(&g.l2_configs[k]->edram);
    for (uint32_t j = 0; g.l3_configs && j < (g.num_l3s ? g.num_l3s : 1u); j++)
        if (g.l3_configs[j] && g.l3_configs[j]->unit == j) EDram_config_free(&g.l3_configs[j]->edram);
    free_own(g.l2_configs, g.num_l2s, &L2CConfig::unit);
    free_own(g.l3_configs, g.num_l3s ? g.num_l3s : 1, &L3CConfig::unit);
    if (g.cache_configs) {
        // Units share the record of a lower-numbered unit: find every owner before freeing any,
        // so that no shared record is read after its owner freed it.
        std::vector<CacheConfig *> owned;
        for (uint32_t i = 0; i < g.num_l1s; i++) {
            CacheConfig *config = g.cache_configs[i];
            if (config && config->index == i) owned.push_back(config);
        }
        for (CacheConfig *config : owned)
            QUARN_FREE(config);
    }
    void *arrays[] = {g.cache_configs, g.ic_configs,  g.l1_configs,  g.pe_configs,
                      g.l2_configs,    g.ciu_configs, g.ncu_configs, g.l3_configs};
    for (void *array : arrays)
        if (array) QUARN_FREE(array);
    // Null arrays tell the next cleanup, and readers such as Cache_Global_Config, that there is no
    // configuration.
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

// Accepts any non-zero value, so callers can pass a masked flag byte directly.
const char *on_off(int value)
{
    return value ? "On" : "Off";
}

} // namespace

namespace
{

const char *yes_no(int value)
{
    return value ? "Yes" : "No";
}

// Converts stored ticks back to cycles for the report. A missing domain or one with zero ticks per
// cycle divides by one, and a fraction of a cycle is dropped.
long cycles(uint64_t ticks, const time_domain *domain)
{
    uint64_t per = domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
    return (long)(ticks / per);
}

void print_l2(const L2CConfig *l2)
{
    const time_domain *d = l2->domain;
    // Works on a copy, because the report shows the size of all slices together while the record
    // must keep the size of one.
    CacheCoreConfig whole = l2->core;
    whole.size = l2->core.size * l2->num_slices;
    CacheCore_config_print(&whole, l2->domain, "L2");
    // The hash base is shown for three slices only.
    if (l2->num_slices == 3) Config_print(" slice hash base:%s", ID2Name(hashBaseName, l2->hash_base));
    Config_print(" num_slices:%d", l2->num_slices);
    Config_print(" interleaved:%d", l2->interleaved);
    Config_print(" RC queue size:%d", l2->rcq_size);
    Config_print(" CO queue size:%d", l2->coq_size);
    Config_print(" CI queue size:%d", l2->ciq_size);
    Config_print(" Snoop queue size:%d", l2->snpq_size);
    Config_print(" semi_private:%s", on_off(l2->core.options & CCORE_SEMI_PRIVATE));
    Config_print(" split_i_d:%s", on_off(l2->core.options & CCORE_SPLIT_I_D));
    Config_print(" has_L3:%s", on_off(l2->has_L3));
    Config_print(" clean_co_retries:%d", l2->clean_co_retries);
    Config_print(" max_coals:%d", l2->max_coals);
    Config_print(" merge_stores:%s", on_off(l2->rcq_merge_stores));
    Config_print(" l2pref_to_l3:%s", on_off(l2->l2pref_to_l3));
    Config_print(" demand_coal_pref:%s", on_off(l2->demand_coal_pref));
    Config_print(" rcq_squash_pref:%s", on_off(l2->rcq_squash_pref));
    Config_print(" rcq_full_spawn_pref:%s", on_off(l2->rcq_full_spawn_pref));
    Config_print(" stq_do_l1_kills:%s", on_off(l2->stq_do_l1_kills));
    Config_print(" rcq_delay:%ld", cycles(l2->rcq_delay, d));
    Config_print(" miss2PB_delay:%ld", cycles(l2->miss2PB_delay, d));
    Config_print(" send_breq_delay:%ld", cycles(l2->send_breq_delay, d));
    Config_print(" min_breq_gap  :%ld", cycles(l2->min_breq_gap, d));
    Config_print(" data2bus_delay:%ld", cycles(l2->data2bus_delay, d));
    Config_print(" push2bus_delay:%ld", cycles(l2->push2bus_delay, d));
    Config_print(" pbi2L2_delay:%ld", cycles(l2->pbi2L2_delay, d));
    Config_print(" l3c_trail_cycles:%ld", cycles(l2->l3c_trail_cycles, d));
    Config_print(" bus_trail_cycles:%ld", cycles(l2->bus_trail_cycles, d));
    Config_print(" reload2use_delay:%ld", cycles(l2->reload2use_delay, d));
    // These two delays are converted with the global clock, unlike the others here, which use the
    // L2's own domain.
    Config_print(" triangle_epsilon:%ld", cycles(l2->triangle_epsilon, cacheGlobalConfig.clock));
    Config_print(" delay_post_cresp:%ld", cycles(l2->delay_post_cresp, cacheGlobalConfig.clock));
    Config_print(" co_policy:%s", ID2Name(coTypeName, l2->co_policy));
    Config_print(" co_cache:%d", l2->co_cache_entries);
    Config_print(" snarf_options:%d", l2->snarf_castout_options);
    Config_print(" assoc:%d", l2->co_cache_assoc);
    Config_print(" use wbht:%d", l2->use_wbht);
    Config_print(" wbht policy:%s", l2->use_wbht_oracle ? "oracle" : "no oracle");
    Config_print(" use wbht in replacement:%d", l2->use_wbht_in_replacement);
    if (l2->use_private_pe) {
        Config_print(" pe_use_l3_miss :%s", on_off(l2->pe_use_l3_miss));
        Config_print(" pe_use_l3_write:%s", on_off(l2->pe_use_l3_write));
    }
    if (l2->edram) EDram_config_print(l2->edram, "L2");
}

void print_ciu(const CIUConfig *c)
{
    const time_domain *d = c->domain;
    Config_print("\n---CIU---");
    Config_print(" frequency:%s", Prepare_FreqSpec(&c->frequency));
    Config_print(" clq idq size:%d", c->clq_idq_size);
    Config_print(" clq ipq size:%d", c->clq_ipq_size);
    Config_print(" clq ddq size:%d", c->clq_ddq_size);
    Config_print(" clq dpq size:%d", c->clq_dpq_size);
    Config_print(" clq xlq size:%d", c->clq_xlq_size);
    Config_print(" clq slq size:%d", c->slq_size);
    Config_print(" pref_in_pair:%d", c->pref_in_pair);
    Config_print(" pref_rbus   :%d", c->pref_rbus);
    Config_print(" ssq size:%d", c->ssq_size);
    Config_print(" stq size:%d", c->stq_size);
    Config_print(" stq_buf_size:%d", c->stq_buf_size);
    Config_print(" stq_coals:%d", c->stq_coals);
    Config_print(" stq_drain_threshold:%d", c->stq_drain);
    Config_print(" spacing delay:%ld", cycles(c->req_spacing, d));
    Config_print(" st group gap:%ld", cycles(c->st_group_gap, d));
    Config_print(" clq delay:%ld", cycles(c->clq_delay, d));
    Config_print(" slq delay:%ld", cycles(c->slq_delay, d));
    Config_print(" one_cycle delay:%ld", cycles(c->one_cycle, d));
    Config_print(" ssq delay:%ld", cycles(c->ssq_delay, d));
    // The minimum delay was added to both store delays by rule b and is taken off here, so the
    // report shows the values as configured: a stored 8 with a minimum of 3 prints as 5.
    Config_print(" stq delay:%ld", cycles(c->stq_delay, d) - cycles(c->st_min_delay, d));
    Config_print(" upgrade delay:%ld", cycles(c->st_pri_delay, d) - cycles(c->st_min_delay, d));
    Config_print(" L2 retry delay:%ld", cycles(c->retry_delay, d));
    Config_print(" re_arb delay :%ld", cycles(c->re_arb_delay, d));
    Config_print(" pte_to_ddq:%s", on_off(c->pte_to_ddq));
    Config_print(" data_over_inst:%s", on_off(c->d_over_i));
    Config_print(" two_levels:%s", on_off(c->two_levels));
    Config_print(" stq_ooo:%s", on_off(c->stq_ooo));
    Config_print(" mark_single_store:%d", c->mark_single_store);
    Config_print(" one_if_a_thread:%d", c->one_if_a_thread);
    Config_print(" inst_reload_bus_width:%d", c->inst_bus_width);
    Config_print(" data_reload_bus_width:%d", c->data_bus_width);
    Config_print(" pte_reload_bus_width:%d", c->pte_bus_width);
}

void print_ncu(const NCUConfig *c)
{
    // Delays are printed in cycles of the NCU's own domain; the casts match the unsigned tick
    // argument of cycles.
    const time_domain *d = c->domain;
    Config_print("\n---NCU---");
    Config_print(" frequency:%s", Prepare_FreqSpec(&c->frequency));
    Config_print(" load queue size:%d", c->lq_size);
    Config_print(" store queue size:%d", c->sq_size);
    Config_print(" store buffer slots:%d", c->sb_entries);
    Config_print(" store buffer width:%d", c->sb_size);
    Config_print(" memory-side queue size:%d", c->msoq_size);
    Config_print(" write size:%d", c->wr_size);
    Config_print(" nmp_stall:%s", c->nmp_stall ? "on" : "off");
    Config_print(" pre_delay:%ld", cycles((uint64_t)c->pre_delay, d));
    Config_print(" delay:%ld", cycles((uint64_t)c->q_delay, d));
    Config_print(" sb_timer:%ld", cycles((uint64_t)c->sb_timer, d));
}

// Items 4 to 10 of the report, for the units of L1 unit 0.
void print_units(const CacheConfig *unit)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    const L2CConfig *l2 = unit->l2;
    const L3CConfig *l3 = unit->l3;
    // A unit that was never fully linked has null levels; its details are left out rather than
    // read.
    if (!l2 || !l3 || !unit->ic || !unit->l1 || !unit->ciu || !unit->ncu) return;
    Config_print(" max_snoop_delay:%ld", cycles(l2->max_snoop_delay, g.clock));
    Config_print(" L2_snoop_co:%d", l2->snoop_castouts);
    Config_print(" L2_snarf_co:%d", l2->snarf_castouts);
    Config_print(" L2_squash_co:%s", yes_no(l2->squash_hit_co));
    Config_print(" L3_snoop_co:%d", (l3->flags & L3_SNOOP_CASTOUTS) ? 1 : 0);
    Config_print(" L3_snarf_co:%d", (l3->flags & L3_SNARF_CASTOUTS) ? 1 : 0);
    Config_print(" L3_squash_co:%s", yes_no(l3->flags & L3_SQUASH_HIT_CO));

    const ICConfig *ic = unit->ic;
    // The print function takes a non-const record, so the const is cast away here; it changes
    // nothing in the record.
    CacheCore_config_print(const_cast<CacheCoreConfig *>(&ic->core), ic->domain, "L1-I");
    Config_print(" lmq_size:%d", ic->lmq_size);
    Config_print(" max_coals:%d", ic->max_coals);
    Config_print(" prefetch_distance:%d", ic->prefetch_distance);
    Config_print(" one_miss_per_thread:%s", on_off(ic->one_miss_a_thread));
    Config_print(" reissue delay:%ld", cycles(ic->reissue_delay, ic->domain));
    // Subtracts the beats that rule a added: a stored 9 cycles with 7 extra beats prints as 2. The
    // beats are counted in cycles, so they come off after the conversion.
    Config_print(" reload2use:%ld", cycles(ic->reload2use_delay, ic->domain) - (long)ic->reload_beats);
    Config_print(" start_miss_delay:%ld", cycles(ic->start_miss_delay, ic->domain));

    const L1CConfig *l1 = unit->l1;
    CacheCore_config_print(const_cast<CacheCoreConfig *>(&l1->core), l1->domain, "L1-D");
    Config_print(" lmq size:%d", l1->lmq_size);
    Config_print(" thread lmq size:%d", l1->thread_lmq_size);
    Config_print(" max_coals:%d", l1->max_coals);
    Config_print(" reload2use:%ld", cycles(l1->reload2use_delay, l1->domain) - (long)l1->reload_beats);
    Config_print(" merged2use:%ld", cycles(l1->merged2use_delay, l1->domain));
    Config_print(" same_slice_pace:%ld", cycles(l1->same_slice_pace, l1->domain));
    Config_print(" wr_update_lru:%s", on_off(l1->wr_update_lru));
    Config_print(" merge_only_pref:%s", on_off(l1->merge_only_pref));
    Config_print(" virtual_tag:%s", on_off(l1->virtual_tag));

    print_l2(l2);
    print_ciu(unit->ciu);
    print_ncu(unit->ncu);
    // The L3 record that exists without any L3 is needed for linking but is not reported.
    if (g.num_l3s) L3Cache_config_print(const_cast<L3CConfig *>(l3));
    PE_config_print(unit->pe, g.clock);
}

} // namespace

// Prints the report once the configuration has been fixed, and nothing before. The previous value
// is handed back unchanged either way, so the call has no say in the result it passes on.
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
    // Each step to the L2 of unit 0 is checked, so with no units the pointer is null and the
    // setting below prints as Off.
    const L2CConfig *l2 =
        g.cache_configs && g.num_l1s && g.cache_configs[0] ? g.cache_configs[0]->l2 : nullptr;
    Config_print(" use_bg_kill:%s", on_off(l2 && l2->use_bg_kill));
    Config_print(" rwnitc_intervention:%s", on_off(g.flags1 & CACHE_RWNITC_INTERVENTION));
    Config_print(" source_for_inject:%s", on_off(g.flags2 & CACHE_SOURCE_FOR_INJECT));
    Config_print(" peer_nack_inject:%s", on_off(g.flags2 & CACHE_PEER_NACK_INJECT));
    Config_print(" instant_wr_inv:%s", on_off(g.flags1 & CACHE_INSTANT_WR_INV));
    Config_print(" l3_keep_S:%s", on_off(g.flags1 & CACHE_L3_VC_KEEP_S));
    Config_print(" l3_vc_rwitm_s_miss:%s", on_off(g.flags1 & CACHE_L3_VC_RWITM_S_MISS));
    Config_print(" do_early_data:%s", on_off(g.flags1 & CACHE_DO_EARLY_DATA));
    Config_print(" allow_kill_Mx:%s", on_off(g.flags & CACHE_ALLOW_KILL_MX));
    Config_print(" flush_after_switch:%s", on_off(g.flags & CACHE_FLUSH_AFTER_SWITCH));
    // Unit 0 stands for all units in the report; units configured differently are not shown.
    const CacheConfig *unit = g.cache_configs && g.num_l1s ? g.cache_configs[0] : nullptr;
    if (unit) {
        // Prints the alignment in effect, after Cache_config_fix has limited it, so it can be
        // smaller than the configured key.
        Config_print(" read_alignment:%d", unit->read_align_mask + 1);
        Config_print(" write_alignment:%d", unit->write_align_mask + 1);
        Config_print(" read_go_T:%s", on_off(unit->read_go_T));
        Config_print(" iread_go_M:%s", on_off(unit->iread_go_M));
        Config_print(" dread_go_M:%s", on_off(unit->dread_go_M));
        print_units(unit);
    }
    return previous;
}
