// The L2's configuration (keys, checks, derived slice selection, conversions), construction and
// teardown with its slices, and its statistics block and report.
#include "cache/l2cache.h"

#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l2cache_timed.h"
#include "cache/shared/edram.h"
#include "cache/shared/pe.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/utils.h"

// Turns the L2's property keys into a checked configuration, builds an L2 unit and its slices from
// it, and gathers and prints the unit's counters. The order matters: L2Cache_config_init reads raw
// values, L2Cache_config_fix checks them and converts cycles to ticks, and only then can
// L2Cache_init size arrays, queues and bus pacing from them. The unit keeps a pointer to its
// L2CConfig, and both teardown and the statistics functions take their sizes from that
// configuration, so it must outlive the unit and keep its queue sizes and slice count.
// L2Cache_cleanup undoes L2Cache_init and leaves the unit zeroed.
const IDNamePair coTypeName[] = {
    {0, "modified-only"},
    {1, "all"},
    {2, "modified-and-exclusive"},
    {0, nullptr},
};

namespace
{

const char *const SECTION = "cache/l2";

// Falls back to 1 for a missing domain or a zero rate, so cycle counts pass through the conversion
// unchanged and the report can divide by the result without a zero check.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

uint64_t integer(PropertyList *list, int32_t unit, const char *key, uint64_t value)
{
    return get_plist_int_wd(list, SECTION, unit, key, value);
}

// Stores exactly 0 or 1, whatever nonzero value the property lookup returns.
uint8_t flag(PropertyList *list, int32_t unit, const char *key, int value)
{
    return (uint8_t)(get_plist_bit_wd(list, SECTION, unit, key, value) ? 1 : 0);
}

// The smallest power of two at or above v, minus 1: a mask that covers 0..v.
uint32_t retry_mask(uint32_t v)
{
    uint32_t p = 1;
    // The bound is v + 1, not v, so that v itself is covered: v = 34 stops at p = 64 and gives 63,
    // v = 32 also gives 63, and v = 0 gives 0.
    while (p < v + 1)
        p <<= 1;
    return p - 1;
}

} // namespace

// Fills configs[unit] with values as the property list states them: delays are still in cycles and
// max_retry_delay is still a plain upper limit. The domain and cache_config pointers are not set
// here, yet L2Cache_config_fix reads both, so they have to be filled in between the two calls.
void L2Cache_config_init(L2CConfig **configs, PropertyList *list, int32_t unit)
{
    // A nonzero result means the unit's configuration has been dealt with by the copy, so no key
    // is read and nothing is allocated here.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    L2CConfig *c = QUARN_ZALLOC(1, L2CConfig);
    configs[unit] = c;
    c->unit = (uint16_t)unit;
    // The value in the general "cache" section, itself 2 by default, serves as the default for the
    // L2's own key, so a setting in "cache/l2" wins over the shared one.
    uint64_t l1s = get_plist_int_wd(list, "cache", 0, "l1s_per_l2", 2);
    c->l1s_per_l2 = (uint16_t)integer(list, unit, "l1s_per_l2", l1s);
    CacheCore_config_init(&c->core, list, SECTION, unit);
    c->num_slices = (uint16_t)integer(list, unit, "num_slices", 3);
    // The configured size is the whole L2; each slice holds an equal share.
    if (c->num_slices) c->core.size /= c->num_slices;
    c->max_coals = (uint16_t)integer(list, unit, "max_coals", 0);
    c->reissue_delay = integer(list, unit, "reissue_delay", 2);
    c->use_bg_kill = flag(list, unit, "use_bg_kill", 1);
    c->hash_base = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "hash_base", hashBaseName, 1);
    c->interleaved = flag(list, unit, "interleaved", 1);
    c->rcq_size = (uint16_t)integer(list, unit, "rcq_size", 8);
    c->coq_size = (uint16_t)integer(list, unit, "coq_size", 8);
    c->snpq_size = (uint16_t)integer(list, unit, "snpq_size", 8);
    c->ciq_size = (uint16_t)integer(list, unit, "ciq_size", 8);
    c->rcq_delay = integer(list, unit, "rcq_delay", 1);
    c->miss2PB_delay = integer(list, unit, "miss2PB_delay", 5);
    c->send_breq_delay = integer(list, unit, "send_breq_delay", 2);
    c->max_snoop_breqs = (uint16_t)integer(list, unit, "max_snoop_breqs", 16);
    c->min_breq_gap = integer(list, unit, "min_breq_gap", 4);
    c->no_bus_delay = integer(list, unit, "no_bus_delay", 120);
    c->data2bus_delay = integer(list, unit, "data2bus_delay", 0);
    c->push2bus_delay = integer(list, unit, "push2bus_delay", 0);
    c->pbi2L2_delay = integer(list, unit, "pbi2L2_delay", 0);
    c->l3c_trail_cycles = integer(list, unit, "l3c_trail_cycles", 0);
    c->bus_trail_cycles = integer(list, unit, "bus_trail_cycles", 0);
    c->reload2use_delay = integer(list, unit, "reload2use_delay", 0);
    c->dclaim_idle_delay = integer(list, unit, "dclaim_chiplet_cresp_to_rc_machine_idle_delay", 11);
    c->pbi_dtag_async_crossing_delay = integer(list, unit, "pbi_dtag_async_crossing_delay", 0);
    c->max_retry_delay = (uint32_t)integer(list, unit, "max_retry_delay", 47);
    c->min_retry_delay = (uint32_t)integer(list, unit, "min_retry_delay", 16);
    c->clean_co_retries = (uint32_t)integer(list, unit, "clean_co_retries", 3);
    // These three delays come from the "cache" section rather than "cache/l2", and
    // L2Cache_config_fix scales them by the global cache clock instead of the L2's domain.
    c->max_snoop_delay = get_plist_int_wd(list, "cache", unit, "max_snoop_delay", 32);
    c->triangle_epsilon = get_plist_int_wd(list, "cache", unit, "triangle_epsilon", 0);
    c->delay_post_cresp = get_plist_int_wd(list, "cache", unit, "delay_post_cresp", 32);
    c->rcq_merge_stores = flag(list, unit, "rcq_merge_stores", 0);
    c->l2pref_to_l3 = flag(list, unit, "l2pref_to_l3", 0);
    c->demand_coal_pref = flag(list, unit, "demand_coal_pref", 0);
    c->rcq_squash_pref = flag(list, unit, "rcq_squash_pref", 1);
    c->squash_hit_co = flag(list, unit, "squash_hit_co", 1);
    c->snarf_castout_options = (uint8_t)integer(list, unit, "snarf_castout_options", 0);
    c->rcq_full_spawn_pref = flag(list, unit, "rcq_full_spawn_pref", 0);
    c->stq_do_l1_kills = flag(list, unit, "stq_do_l1_kills", 0);
    c->has_L3 = flag(list, unit, "has_L3", 1);
    c->do_sw_xlate = (uint8_t)(get_plist_bit_wd(list, "mu", unit, "do_sw_xlate", 0) ? 1 : 0);
    c->co_cache_entries = (uint32_t)integer(list, unit, "co_cache_entries", 0);
    c->co_cache_assoc = (uint32_t)integer(list, unit, "co_cache_assoc", 0);
    c->wb_init_wr_kill = flag(list, unit, "wb_init_wr_kill", 0);
    c->wb_init_dclaim = flag(list, unit, "wb_init_dclaim", 0);
    c->use_wbht = (uint8_t)integer(list, unit, "use_wbht", 0);
    c->use_wbht_oracle = flag(list, unit, "use_wbht_oracle", 0);
    c->use_wbht_in_replacement = flag(list, unit, "use_wbht_in_replacement", 0);
    // The stored number is an id from coTypeName; the default 1 is "all". The null name at the end
    // of that table marks its end, so new policies go before it.
    c->co_policy = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "co_policy", coTypeName, 1);
    c->snoop_castouts = (uint8_t)integer(list, unit, "snoop_castouts", 0);
    c->snarf_castouts = (uint8_t)integer(list, unit, "snarf_castouts", 0);
    c->use_edram = flag(list, unit, "use_edram", 0);
    // The eDRAM block exists only when the flag is set. Later code tests the pointer rather than
    // the flag, so the two have to be kept in step; the fix does this if the flag is cleared after
    // reading.
    if (c->use_edram) {
        c->edram = QUARN_ZALLOC(1, EDramConfig);
        EDram_config_init(list, SECTION, unit, c->edram);
    }
    c->use_private_pe = flag(list, unit, "use_private_pe", 0);
    // Without a private engine these keys are not looked up: both L3 options stay 0 and gpe_config
    // stays null from the zeroed allocation.
    if (c->use_private_pe) {
        c->pe_use_l3_miss = flag(list, unit, "pe_use_l3_miss", 0);
        c->pe_use_l3_write = flag(list, unit, "pe_use_l3_write", 0);
        c->gpe_config = GPE_config_init(list, SECTION, unit);
    }
    c->bus_read_ports = (uint16_t)integer(list, unit, "bus_read_ports", 1);
    c->bus_write_ports = (uint16_t)integer(list, unit, "bus_write_ports", 1);
}

// Checks the raw values, drops options that cannot apply, derives the slice selection and converts
// delays to ticks, all in place. Run it once per configuration: a second run would subtract
// min_retry_delay from the mask, add the slice bits to the shifts again, add another coalescing
// slot and multiply the delays twice.
void L2Cache_config_fix(cacheGlobalConfig_s *g, L2CConfig *c)
{
    // 1. Retry back-off mask.
    uint32_t d = c->max_retry_delay > c->min_retry_delay ? c->max_retry_delay - c->min_retry_delay : 0;
    // A value of the form 2^k - 1 shares no bits with its successor. With a maximum of 50 and a
    // minimum of 16, d is 34 and 35 & 34 is 34, so the warning is issued and the mask is widened
    // to 63.
    if (((d + 1) & d) != 0) {
        sim_warning(2, "L2 max_retry_delay (%d) != (a power of 2) - 1", d);
        d = retry_mask(d);
    }
    c->max_retry_delay = d;

    // 2. Limits.
    if (c->clean_co_retries > 15) sim_panic("L2 clean_co_retries(%d) > 15.", c->clean_co_retries);
    // Both sides are compared before step 8 scales max_snoop_delay to ticks, so the check must
    // stay above that step. Equal values are refused too.
    if (c->core.dir_latency >= c->max_snoop_delay)
        sim_panic("Max snoop delay is smaller than L2 cache access latency.");

    // 3. Options that need a companion.
    uint32_t chips = g->num_chips ? g->num_chips : 1;
    // Castout snooping needs a second L2 on the same chip. Four L2s on four chips give 1 and clear
    // the option, while eight on four chips give 2 and keep it.
    if (g->num_l2s / chips <= 1) c->snoop_castouts = 0;
    if (c->l1s_per_l2 < 2) c->stq_do_l1_kills = 0;
    if (g->num_l3s == 0 || !c->has_L3) c->l2pref_to_l3 = 0;
    const L3CConfig *l3 = c->cache_config ? c->cache_config->l3 : nullptr;
    // With exactly one L3 per chip the flag is 0. Otherwise it follows what L3Cache_snarfs says of
    // the L3 configuration reached through cache_config, and stays 0 when there is none.
    c->snoop_l3_snarf = (uint8_t)(g->num_l3s / chips == 1 ? 0 : (l3 && L3Cache_snarfs(l3)));

    // The slice count is checked before the array: an odd count also leaves a slice size that
    // the array check would refuse with a less telling message.
    uint32_t n = c->num_slices;
    // Accepts three slices or a power of two: n & (n - 1) clears the lowest set bit, so 4 leaves 0
    // while 6 leaves 4 and stops the run.
    if (n != 3 && (n == 0 || (n & (n - 1)) != 0)) sim_panic("No clue how to handle %d-slice L2.", n);

    // 4. The array.
    CacheCore_config_fix(&c->core, c->domain);

    // 5. Slices.
    uint32_t line_shift = (uint32_t)Log_2(c->core.line_size);
    if (n && (n & (n - 1)) == 0) {
        c->slice_mask = n - 1;
        // Interleaving places neighbouring lines in neighbouring slices by taking the slice number
        // from the bits just above the line offset. With 128-byte lines and four slices, the shift
        // is 7 and the mask 3.
        if (c->interleaved) {
            c->slice_shift = line_shift;
            uint32_t bits = (uint32_t)Log_2(n);
            // The slice bits are the same for every line within one slice, so bank and index
            // selection must skip them. Left in, with four slices, a slice would reach only a
            // quarter of its sets. The addition works on the shifts as they stand after
            // CacheCore_config_fix.
            c->core.bank_shift = (uint8_t)(c->core.bank_shift + bits);
            c->core.index_shift = (uint8_t)(c->core.index_shift + bits);
        } else {
            // Without interleaving, the slice number comes from the bits above one slice's size,
            // so each slice takes contiguous address ranges as large as itself. core.size was
            // already divided by the slice count when read.
            c->slice_shift = (uint32_t)Log_2(c->core.size);
        }
    } else if (n == 3) {
        // Three slices cannot be picked with a bit mask. The value 255 is a marker that sends
        // L2Cache_pa2slice to the hash, which does not use slice_shift, and interleaving is
        // switched off so that no later code assumes it.
        c->slice_mask = 255;
        c->interleaved = 0;
        c->slice_shift = (uint32_t)Log_2(c->core.size);
    } else {
        sim_panic("No clue how to handle %d-slice L2.", n);
    }

    // 6. Bus request alignment and coalescing slots.
    c->breq_align = c->core.line_size < 16 ? c->core.line_size : 16;
    // Letting demand requests join prefetches takes one slot beyond the configured number. This
    // must come before L2Cache_slice_init, which sizes the RCQ with max_coals.
    if (c->demand_coal_pref) c->max_coals++;

    // 7. The eDRAM, unless a rule between the levels dropped it.
    if (!c->use_edram) EDram_config_free(&c->edram);
    if (c->edram) EDram_config_fix(c->edram, c->core.line_size);

    // 8. Cycles to ticks.
    uint64_t cache_ticks = ticks_per_cycle(g->clock);
    c->max_snoop_delay *= cache_ticks;
    c->triangle_epsilon *= cache_ticks;
    c->delay_post_cresp *= cache_ticks;
    uint64_t ticks = ticks_per_cycle(c->domain);
    // A new L2 delay read in cycles must be added to this list, or it will be used unscaled. The
    // two retry delays are left out on purpose of the unit: they reach the bus side unscaled,
    // together with the ticks per cycle in side.cycle.
    uint64_t *own[] = {&c->rcq_delay,         &c->reissue_delay,
                       &c->miss2PB_delay,     &c->send_breq_delay,
                       &c->min_breq_gap,      &c->no_bus_delay,
                       &c->data2bus_delay,    &c->push2bus_delay,
                       &c->pbi2L2_delay,      &c->l3c_trail_cycles,
                       &c->bus_trail_cycles,  &c->reload2use_delay,
                       &c->dclaim_idle_delay, &c->pbi_dtag_async_crossing_delay};
    for (uint64_t *value : own)
        *value *= ticks;
}

// With four interleaved slices and 128-byte lines, address 0x180 shifts to 3 and goes to slice 3,
// while 0x200 shifts to 4 and wraps to slice 0. A single slice has mask 0, so every address gives
// 0.
uint32_t L2Cache_pa2slice(const L2CConfig *c, uint64_t pa)
{
    if (c->slice_mask == 255) return Cache_pa2slice_idx(pa, c->core.line_shift, c->hash_base);
    return (uint32_t)(pa >> c->slice_shift) & c->slice_mask;
}

// Builds one element of l2->slices, which must already be allocated. The slice address is handed
// to the array, the queues and the mux job, so the slices must not be moved afterwards.
void L2Cache_slice_init(L2Cache *l2, uint32_t number, L2CConfig *c, uint32_t cores, tsim_s *tsim)
{
    L2CSlice *slice = l2->slices + number;
    slice->l2 = l2;
    slice->number = number;
    uint32_t flags = CACHE_CORE_LEVEL(2);
    if (l2cache_dataless) flags |= CACHE_CORE_DATALESS;
    // Coherence detection in the array is requested only when the system has more than one L2.
    if (cacheGlobalConfig.num_l2s > 1) flags |= CACHE_CORE_DETECT_COH;
    slice->array = Cache_core_new(&c->core, slice, c->domain, flags);
    slice->rcq = Cache_q_new(slice, c->rcq_size, c->max_coals, c->core.line_size);
    slice->coq = Cache_q_new(slice, c->coq_size, 0, c->core.line_size);
    // The snoop queue is created with line size 0, unlike the other three queues. L2Cache_cleanup
    // mirrors this with a 0 in its Cache_q_delete call, so change both together.
    slice->snpq = Cache_q_new(slice, c->snpq_size, 0, 0);
    slice->ciq = Cache_q_new(slice, c->ciq_size, 0, c->core.line_size);
    slice->core_counters = QUARN_ZALLOC(cores ? cores : 1, counter_s *);
    for (uint32_t i = 0; i < cores; i++)
        slice->core_counters[i] = counter_new(tsim, "l2-req");
    slice->mux_job = job_new(tsim, "slice_mux", L2Cache_req_mux_func, slice);
}

// Assembles the unit around a fixed configuration. The caller must have set l2->chip, which
// selects the bus; a chip number beyond the bus table leaves the unit without a bus. A null
// machine is accepted and gives a null simulator pointer and a block size of 0.
void L2Cache_init(GenericMachine *machine, L2Cache *l2, L2CConfig *c, uint32_t cores, uint32_t threads)
{
    Check_power_of_2_int((int)cores, "L1s_per_L2", 1);
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    l2->machine = machine;
    l2->bus = l2->chip < BUS_MAX_BUSES ? busArray[l2->chip] : nullptr;
    l2->num_cores = (uint16_t)cores;
    // Allocations use at least one element, so zero cores still yield valid arrays, while
    // num_cores keeps the real count for loops.
    uint32_t slots = cores ? cores : 1;
    l2->icaches = QUARN_ZALLOC(slots, ICache *);
    l2->l1caches = QUARN_ZALLOC(slots, L1Cache *);
    l2->cius = QUARN_ZALLOC(slots, CIU *);
    l2->ncus = QUARN_ZALLOC(slots, NCU *);
    l2->config = c;
    l2->slices = QUARN_ZALLOC(c->num_slices ? c->num_slices : 1, L2CSlice);
    for (uint32_t s = 0; s < c->num_slices; s++)
        L2Cache_slice_init(l2, s, c, cores, tsim);
    l2->num_reservations = (uint16_t)threads;
    l2->reservations = QUARN_ZALLOC(threads ? threads : 1, CacheReservation);
    uint32_t block = machine ? machine->cache_block_size : 0;
    l2->line_size = c->core.line_size;
    // BREQ_DCLAIMZ is chosen only if the machine's cache block is exactly one L2 line. A 32-byte
    // block with 128-byte lines, or no machine at all, selects BREQ_RWITM.
    l2->dcbz_breq = (uint16_t)(block == l2->line_size ? BREQ_DCLAIMZ : BREQ_RWITM);

    CacheBusSide &side = l2->bus_side;
    side.bus = l2->bus;
    // Registration hands the bus the unit's address and its four handlers, and fills in the
    // command port. Without a bus this is skipped, but the pacing values below are still set.
    if (l2->bus)
        side.agent = (uint32_t)Bus_register_core(
            l2->bus, l2, "L2", c->bus_write_ports, c->bus_read_ports, &side.cmd_port, L2Cache_process_snoop,
            0, L2Cache_process_cresp, 0, L2Cache_process_data, 1, L2Cache_process_done_notice);
    side.pacer.gate = pgate_new(tsim, c->max_snoop_breqs);
    side.pacer.last = 0;
    side.send_breq_delay = c->send_breq_delay;
    side.min_breq_gap = c->min_breq_gap;
    side.min_retry_delay = c->min_retry_delay;
    side.max_retry_delay = c->max_retry_delay;
    side.cycle = ticks_per_cycle(c->domain);
    L2CoCache_init(&l2->co_caches[0], c->co_cache_entries);
    L2CoCache_init(&l2->co_caches[1], c->co_cache_entries);
    l2->trans_pool = Cache_trans_pool_new(c->core.line_size, slots);
    // Statistics come before the eDRAM, because L2Cache_stats_init allocates the eDRAM counters
    // whose pointer EDram_new receives.
    L2Cache_stats_init(&l2->stats, c);
    if (c->edram) l2->edram = EDram_new(c->edram, l2->stats.edram, tsim);
    if (c->use_private_pe && c->gpe_config) {
        l2->gpe_stats = QUARN_ZALLOC(1, GPEStats);
        // The engine is given the global cache clock, not the L2's own domain.
        l2->gpe =
            GPE_new(machine, l2, c->gpe_config, l2->gpe_stats, L2Cache_gpe_pref, cacheGlobalConfig.clock);
    }
}

// Releases what L2Cache_init built, users before the things they use: the eDRAM before its
// statistics, the engine before its counters, and each slice's contents before the slice array. A
// unit without a configuration is left alone, which also makes a second call harmless because the
// first one clears the pointer.
void L2Cache_cleanup(L2Cache *l2)
{
    L2CConfig *c = l2->config;
    if (!c) return;
    EDram_delete(l2->edram);
    l2->edram = nullptr;
    L2Cache_stats_cleanup(&l2->stats, c);
    if (l2->gpe) GPE_delete(static_cast<GenericPE *>(l2->gpe));
    if (l2->gpe_stats) QUARN_FREE(l2->gpe_stats);
    l2->gpe = nullptr;
    l2->gpe_stats = nullptr;
    if (l2->trans_pool) FastMalloc_Free(l2->trans_pool);
    // The second argument is true for the last L2 by index. The call has to come before the
    // co-caches are freed on the next line and before index is wiped at the end.
    L2Cache_co_cache_print_stats(l2, l2->index + 1u == cacheGlobalConfig.num_l2s);
    L2Cache_co_cache_free(l2);
    if (l2->bus_side.pacer.gate) pgate_free(l2->bus_side.pacer.gate);
    if (l2->reservations) QUARN_FREE(l2->reservations);
    for (uint32_t s = 0; l2->slices && s < c->num_slices; s++) {
        L2CSlice *slice = l2->slices + s;
        if (slice->mux_job) job_free(slice->mux_job);
        // The loop relies on num_cores being the count the counters were created with.
        for (uint32_t i = 0; slice->core_counters && i < l2->num_cores; i++)
            counter_free(slice->core_counters[i]);
        if (slice->core_counters) QUARN_FREE(slice->core_counters);
        Cache_q_delete(slice->rcq, 1);
        Cache_q_delete(slice->coq, 1);
        Cache_q_delete(slice->snpq, 0);
        Cache_q_delete(slice->ciq, 1);
        if (slice->array) Cache_core_delete(slice->array);
    }
    void *arrays[] = {l2->slices, l2->icaches, l2->l1caches, l2->cius, l2->ncus};
    for (void *array : arrays)
        if (array) QUARN_FREE(array);
    // This also wipes index, chip and node, so they must be set again before the unit is
    // initialised anew.
    memset(l2, 0, sizeof *l2);
}

uint32_t L2Cache_alive_trans(L2Cache *l2)
{
    uint32_t alive = 0;
    if (FastMalloc *pool = l2->trans_pool) {
        // The pool does not need a count of records in use: the total is chunks times records per
        // chunk, and the free ones are counted. Two chunks of 64 with 100 records on the free list
        // give 28 alive.
        uint64_t total = (uint64_t)pool->chunk_count * (uint64_t)pool->chunk_size, free_elements = 0;
        // The first word of a free record links to the next one. The walk stops at free_tail
        // without following its link, so that word is never relied on to be null. The cost grows
        // with the length of the free list.
        for (void *e = pool->free_head; e; e = (e == pool->free_tail) ? nullptr : *static_cast<void **>(e))
            free_elements++;
        alive += (uint32_t)(total - free_elements);
    }
    for (uint32_t s = 0; l2->config && s < l2->config->num_slices; s++) {
        L2CSlice *slice = l2->slices + s;
        CacheQ *queues[] = {slice->rcq, slice->coq, slice->snpq, slice->ciq};
        // A request that holds both a pool record and a queue entry is counted twice, so use the
        // sum to tell whether work remains rather than as an exact number of requests.
        for (CacheQ *q : queues)
            if (q) alive += q->used;
    }
    return alive;
}

// Expects a block that owns nothing yet: the memset drops any earlier histogram or eDRAM pointers.
// L2Cache_stats_reset is the call for a block already in use.
void L2Cache_stats_init(L2CStats *s, const L2CConfig *c)
{
    memset(s, 0, sizeof *s);
    s->ciq_histogram = Cache_stats_q_new(c->ciq_size);
    s->rcq_histogram = Cache_stats_q_new(c->rcq_size);
    s->coq_histogram = Cache_stats_q_new(c->coq_size);
    s->snpq_histogram = Cache_stats_q_new(c->snpq_size);
    for (ST_CYCLE_EVENT &e : s->refill)
        ST_CYCLE_EVENT_INIT(&e);
    if (c->edram) {
        s->edram = QUARN_ZALLOC(1, EDramStats);
        EDram_stats_init(s->edram, c->edram);
    }
}

void L2Cache_stats_reset(L2CStats *s, const L2CConfig *c)
{
    // The pointers are saved across the memset, since the histograms and eDRAM counters live in
    // separate allocations that are to be cleared, not lost.
    uint64_t *h[] = {s->ciq_histogram, s->rcq_histogram, s->coq_histogram, s->snpq_histogram};
    EDramStats *edram = s->edram;
    memset(s, 0, sizeof *s);
    s->edram = edram;
    if (edram) EDram_stats_reset(edram, c->edram);
    s->ciq_histogram = h[0];
    s->rcq_histogram = h[1];
    s->coq_histogram = h[2];
    s->snpq_histogram = h[3];
    Cache_stats_q_reset(h[0], c->ciq_size);
    Cache_stats_q_reset(h[1], c->rcq_size);
    Cache_stats_q_reset(h[2], c->coq_size);
    Cache_stats_q_reset(h[3], c->snpq_size);
    for (ST_CYCLE_EVENT &e : s->refill)
        ST_CYCLE_EVENT_INIT(&e);
}

// Both blocks must have been set up with the queue sizes in c, because each histogram pair is
// added with one length. last_ea is not summed.
void L2Cache_stats_add(L2CStats *sum, const L2CStats *s, const L2CConfig *c)
{
    Cache_misses_add(sum->misses, s->misses);
    Cache_stats_q_add(sum->ciq_histogram, s->ciq_histogram, c->ciq_size);
    Cache_stats_q_add(sum->rcq_histogram, s->rcq_histogram, c->rcq_size);
    Cache_stats_q_add(sum->coq_histogram, s->coq_histogram, c->coq_size);
    Cache_stats_q_add(sum->snpq_histogram, s->snpq_histogram, c->snpq_size);
    for (uint32_t i = 0; i < L2_REFILL_EVENTS; i++)
        ST_CYCLE_EVENT_ADD(&sum->refill[i], &s->refill[i]);
    if (sum->edram && s->edram) EDram_stats_add(sum->edram, s->edram);
    // Every plain counter from rc_requests to the end of the block is summed word by word.
    const size_t first = offsetof(L2CStats, rc_requests);
    const size_t words = (sizeof(L2CStats) - first) / sizeof(uint64_t);
    uint64_t *to = reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(sum) + first);
    const uint64_t *from = reinterpret_cast<const uint64_t *>(reinterpret_cast<const char *>(s) + first);
    for (size_t i = 0; i < words; i++)
        to[i] += from[i];
}

namespace
{

double average(uint64_t ticks, uint64_t per_cycle, uint64_t count)
{
    // The ticks are first cut down to whole cycles, then averaged: 1000 ticks at 3 per cycle over
    // 10 requests is 333 / 10 = 33.3. A count of zero prints 0 instead of dividing.
    return count ? (double)(ticks / per_cycle) / (double)count : 0.0;
}

double percent(uint64_t part, uint64_t whole)
{
    return whole ? 100.0 * (double)part / (double)whole : 0.0;
}

} // namespace

// Prints one block, which may be a unit's own or a sum from L2Cache_stats_add. Latencies are kept
// in ticks and shown in cycles of the L2's domain.
void L2Cache_stats_print(const L2CStats *s, const L2CConfig *c)
{
    uint64_t tpc = ticks_per_cycle(c->domain);
    Cache_misses_print(s->misses);
    Cache_stats_q_print(s->ciq_histogram, c->ciq_size, "CIQ");
    Cache_stats_q_print(s->rcq_histogram, c->rcq_size, "RCQ");
    Cache_stats_q_print(s->coq_histogram, c->coq_size, "COQ");
    Cache_stats_q_print(s->snpq_histogram, c->snpq_size, "SNPQ");
    Stat_print(0, "Refill events:");
    for (uint32_t i = 0; i < L2_REFILL_EVENTS; i++)
        ST_CYCLE_EVENT_PRINT(&s->refill[i], ID2Name(respName, (int32_t)i), c->domain);
    Stat_print(25, "RC requests: %ld; latency=%.2f", (long)s->rc_requests,
               average(s->rc_latency, tpc, s->rc_requests));
    Stat_print(25, "CO requests: %ld; latency=%.2f", (long)s->co_requests,
               average(s->co_latency, tpc, s->co_requests));
    Stat_print(25, "PUSH requests: %ld; latency=%.2f", (long)s->push_requests,
               average(s->push_latency, tpc, s->push_requests));
    Stat_print(25, "PUT requests: %ld; latency=%.2f", (long)s->put_requests,
               average(s->put_latency, tpc, s->put_requests));
    Stat_print(25, "Reissues:    %ld", (long)s->reissues);
    Stat_print(25, "Coalesceds:  %ld", (long)s->coalesceds);
    Stat_print(25, "Store-merged:%ld", (long)s->store_merged);
    Stat_print(25, "Unmatched-eas:%ld", (long)s->unmatched_eas);
    Stat_print(25, "Pump changes :%ld", (long)s->pump_changes);
    Stat_print(25, "Sl-then-retries:%ld", (long)s->sl_then_retries);
    Stat_print(25, "Dclaims:     %ld", (long)s->dclaims);
    Stat_print(25, "Dclaims latency:%.3f", average(s->dclaim_latency, tpc, s->dclaims));
    Stat_print(25, "Partial lines:%ld", (long)s->partial_lines);
    Stat_print(25, "Partial cos:%ld", (long)s->partial_cos);
    Stat_print(25, "WR kills:   %ld", (long)s->wr_kills);
    Stat_print(25, "BG kills:   %ld", (long)s->bg_kills);
    Stat_print(25, "Flush_hits: %ld", (long)s->flush_hits);
    Stat_print(25, "Upgrades:   %ld", (long)s->upgrades);
    uint64_t coh = 0;
    // The total is not a stored counter; it is added up from the per-operation counts, which are
    // listed below it.
    for (uint64_t n : s->coh_misses)
        coh += n;
    Stat_print(25, "Coh misses:%ld", (long)coh);
    for (uint32_t op = 0; op < 10; op++)
        Stat_print(25, "  %-6s: %ld", ID2Name(cacheOpName, (int32_t)op), (long)s->coh_misses[op]);
    Stat_print(25, "Snoops:       %ld", (long)s->snoops);
    Stat_print(25, "Snoop_retries:%ld", (long)s->snoop_retries);
    Stat_print(25, "Snoop_invals: %ld", (long)s->snoop_invals);
    Stat_print(25, "Snoop_pushes: %ld", (long)s->snoop_pushes);
    Stat_print(1, "State-transitions:");
    for (uint32_t from = 0; from < 12; from++)
        for (uint32_t to = 0; to < 12; to++)
            if (s->transitions[from][to])
                Stat_print(25, "  %s to %s: %ld", ID2Name(clineStateName, (int32_t)from),
                           ID2Name(clineStateName, (int32_t)to), (long)s->transitions[from][to]);
    Stat_print(25, "Stuck lines: %ld", (long)s->stuck_lines);
    Stat_print(25, "Clean not co:%ld", (long)s->clean_not_co);
    Stat_print(25, "Castouts:    %ld", (long)s->castouts);
    Stat_print(25, "SW xlates:   %ld", (long)s->sw_xlates);
    Stat_print(25, "Ignored cos: %ld", (long)s->ignored_cos);
    Stat_print(25, "Bypassed cos:%ld", (long)s->bypassed_cos);
    CacheStats_print_state_array(s->castouts_accepted, s->castouts_accepted_latency / tpc,
                                 "Castouts accepted");
    CacheStats_print_state_array(s->castouts_hitting_l3, 1, "Castouts hitting L3");
    if (s->snarf_taken) {
        // Lines both accessed locally and snooped are in both counts, so the overlap is taken off
        // once: 30 local, 20 snooped and 5 both make 45 used.
        uint64_t used = s->snarf_local + s->snarf_snooped - s->snarf_both;
        Stat_print(0, "Snarfs:");
        Stat_print(25, "  Total acked:       %ld", (long)s->snarf_acked);
        Stat_print(25, "  Total kills:       %ld", (long)s->castout_kills);
        Stat_print(25, "  Total taken:       %ld", (long)s->snarf_taken);
        Stat_print(25, "  Accessed locally:  %ld; %.2f%%", (long)s->snarf_local,
                   percent(s->snarf_local, s->snarf_taken));
        Stat_print(25, "  Snooped to others: %ld; %.2f%%", (long)s->snarf_snooped,
                   percent(s->snarf_snooped, s->snarf_taken));
        Stat_print(25, "  Accessed/Snooped:  %ld; %.2f%%", (long)s->snarf_both,
                   percent(s->snarf_both, s->snarf_taken));
        Stat_print(25, "  Total used:        %ld; %.2f%%", (long)used, percent(used, s->snarf_taken));
    } else {
        Stat_print(25, "castoutKills:%ld", (long)s->castout_kills);
    }
    // The group is left out when all four counts are zero; the OR is nonzero as soon as one of
    // them is.
    if (s->pinject_own_rejects | s->pinject_other_rejects | s->pinject_accepts | s->pinject_from_mem) {
        Stat_print(1, "Prefetch-Injects");
        Stat_print(25, "  Own rejects:   %ld", (long)s->pinject_own_rejects);
        Stat_print(25, "  Other rejects: %ld", (long)s->pinject_other_rejects);
        Stat_print(25, "  Accepts: %ld; delay=%.2f", (long)s->pinject_accepts,
                   average(s->pinject_delay, tpc, s->pinject_accepts));
        // There is no counter for the L3 share; it is the accepted injects minus those from
        // memory, which requires each one from memory to be counted as accepted too.
        Stat_print(25, "  From-L3: %ld", (long)(s->pinject_accepts - s->pinject_from_mem));
        Stat_print(25, "  From-memory: %ld", (long)s->pinject_from_mem);
    }
    if (s->kinject_own_rejects | s->kinject_other_rejects | s->kinject_accepts | s->kinject_from_mem) {
        Stat_print(1, "Kill-Injects:");
        Stat_print(25, "  Own rejects:   %ld", (long)s->kinject_own_rejects);
        Stat_print(25, "  Other rejects: %ld", (long)s->kinject_other_rejects);
        Stat_print(25, "  Accepts: %ld; delay=%.2f", (long)s->kinject_accepts,
                   average(s->kinject_delay, tpc, s->kinject_accepts));
        Stat_print(25, "  From-L3::%ld", (long)(s->kinject_accepts - s->kinject_from_mem));
        Stat_print(25, "  From-memory: %ld", (long)s->kinject_from_mem);
    }
    if (s->edram) EDram_stats_print(s->edram, c->edram, "L2");
}

// Needs the same configuration as L2Cache_stats_init, with c->edram still allocated when eDRAM
// counters exist.
void L2Cache_stats_cleanup(L2CStats *s, const L2CConfig *c)
{
    if (s->edram) {
        EDram_stats_cleanup(s->edram, c->edram);
        QUARN_FREE(s->edram);
    }
    // Addresses of the pointers are collected, not their values, so that the loop can null each
    // histogram member after deleting it.
    uint64_t **h[] = {&s->ciq_histogram, &s->rcq_histogram, &s->coq_histogram, &s->snpq_histogram};
    for (uint64_t **p : h) {
        Cache_stats_q_delete(*p);
        *p = nullptr;
    }
}
