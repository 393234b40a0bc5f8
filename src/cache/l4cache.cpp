// The L4's life cycle: its configuration (keys, checks, derived slice selection, conversions,
// listing), the build of every unit with its slices, queues, eDRAM model and bus agent, the mode
// switch (build, drain, synchronisation), statistics reset, teardown, and the debug views.
#include "cache/l4cache.h"

#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_checkpoint.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/coherence.h"
#include "cache/l3cache.h"
#include "cache/cache_init.h"
#include "cache/shared/edram.h"
#include "fabric/bus.h"
#include "fabric/fabric_util.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/machine_chips.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

// Carries the L4 units from property list to teardown, with unit n numbered chip * l4s_per_chip +
// unit in both the configuration table and l4cacheArray. The records are read first and get their
// time domains; L4Cache_fix then derives masks, shifts and tick counts in place and builds the
// units, so the domains must be declared before it. Units with equal settings can share one
// record, and code that changes a record first checks that the unit owns it. The remaining
// functions walk l4cacheArray, which is null before the build and after quit, to drain, reset,
// search, print, save or restore the slices.
l4cGlobalConfig_s l4cGlobalConfig;
L4Cache *l4cacheArray = nullptr;

namespace
{

const char *const SECTION = "cache/l4";

// The initialiser is positional, so adding or moving a field in CacheCoreDefaults shifts the
// values that follow it.
const CacheCoreDefaults l4_array_defaults = {
    SECTION, 603979776, 12, 128, 128, CACHE_REP_TREE_LRU, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1,
    "1/2",   1,         1,  18,  18,
};

// Falls back to 1 when there is no domain or its tick count is zero. A conversion then leaves the
// value as it is, and the divisions in the listing cannot divide by zero.
uint64_t ticks_of(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// Zero passes this test too, which is why the slice count is checked against zero separately. For
// 12 the result is 12 & 11 = 8, so it fails.
bool power_of_2(uint32_t v)
{
    return (v & (v - 1)) == 0;
}

const char *on_off(int value)
{
    return value ? "On" : "Off";
}

// The order of this list is also the order of the stats->queues histograms, which are created and
// reset by the same number. q must be below 6.
uint16_t queue_size(const L4CConfig *c, uint32_t q)
{
    const uint16_t sizes[6] = {c->rdq_size,     c->pfq_size, c->ciq_size,
                               c->injectq_size, c->coq_size, c->spq_size};
    return sizes[q];
}

// A record keeps the index of the unit that read it. If units 0 and 1 share a record with index 0,
// unit 0 owns it and unit 1 does not; a null record has no owner.
bool owns_record(uint32_t n)
{
    const L4CConfig *c = l4cGlobalConfig.configs ? l4cGlobalConfig.configs[n] : nullptr;
    return c && c->index == n;
}

void read_unit(PropertyList *list, int32_t unit)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    // A nonzero result ends the read before a record is allocated, so the unit then relies on the
    // pointer left in g.configs.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(g.configs), list, SECTION, unit))
        return;
    auto integer = [&](const char *key, uint64_t value) {
        return get_plist_int_wd(list, SECTION, unit, key, value);
    };
    auto flag = [&](const char *key, int value) {
        return (uint8_t)(get_plist_bit_wd(list, SECTION, unit, key, value) ? 1 : 0);
    };
    L4CConfig *c = QUARN_ZALLOC(1, L4CConfig);
    g.configs[unit] = c;
    c->index = (uint16_t)unit;
    CacheCore_config_read(&c->core, list, SECTION, unit, &l4_array_defaults);
    c->size = c->core.size;
    c->num_slices = (uint16_t)integer("num_slices", 3);
    // From here core.size is the size of one slice while c->size keeps that of the whole unit: 512
    // MiB in 4 slices gives 128 MiB each. A zero count skips the division here and is rejected in
    // fix_record.
    if (c->num_slices) c->core.size /= c->num_slices;
    c->rdq_size = (uint16_t)integer("rdq_size", 0);
    c->pfq_size = (uint16_t)integer("pfq_size", 0);
    c->coq_size = (uint16_t)integer("coq_size", 4);
    c->ciq_size = (uint16_t)integer("ciq_size", 8);
    c->spq_size = (uint16_t)integer("spq_size", 8);
    c->injectq_size = (uint16_t)integer("injectq_size", 8);
    c->to_bus_ramps = (uint16_t)integer("to_bus_ramps", 1);
    c->from_bus_ramps = (uint16_t)integer("from_bus_ramps", 1);
    c->rd_bus_width = (uint16_t)integer("rd_bus_width", 16);
    c->wr_bus_width = (uint16_t)integer("wr_bus_width", 16);
    c->interleaved = flag("interleaved", 1);
    c->data_offchip = flag("data_offchip", 0);
    c->not_retry_co = flag("not_retry_co", 0);
    c->in_parallel_w_l3 = flag("in_parallel_w_l3", 0);
    c->squash_hit_co = flag("squash_hit_co", 1);
    c->l3_to_l4_delay = (uint32_t)integer("l3_to_l4_delay", 1);
    c->l4_to_l3_delay = (uint32_t)integer("l4_to_l3_delay", 1);
    c->miss2PB_delay = (uint32_t)integer("miss2PB_delay", 5);
    c->send_breq_delay = (uint32_t)integer("send_breq_delay", 1);
    c->max_snoop_breqs = (uint32_t)integer("max_snoop_breqs", 16);
    c->min_breq_gap = (uint32_t)integer("min_breq_gap", 4);
    c->data2bus_delay = (uint32_t)integer("data2bus_delay", 0);
    c->push2bus_delay = (uint32_t)integer("push2bus_delay", 0);
    c->pbi2L4_delay = (uint32_t)integer("pbi2L4_delay", 0);
    c->snoop2L4_delay = (uint32_t)integer("snoop2L4_delay", 0);
    c->cresp2L4_delay = (uint32_t)integer("cresp2L4_delay", 0);
    c->bus_trail_cycles = (uint32_t)integer("bus_trail_cycles", 0);
    c->max_retry_delay = (uint32_t)integer("max_retry_delay", 47);
    c->min_retry_delay = (uint32_t)integer("min_retry_delay", 16);
    // These three keys come from the "cache" section, not the L4's own, and are later scaled by
    // the base clock instead of the L4's.
    c->max_snoop_delay = (uint32_t)get_plist_int_wd(list, "cache", unit, "max_snoop_delay", 32);
    c->triangle_epsilon = (uint32_t)get_plist_int_wd(list, "cache", unit, "triangle_epsilon", 0);
    c->delay_post_cresp = (uint32_t)get_plist_int_wd(list, "cache", unit, "delay_post_cresp", 32);
    // The pointer doubles as the on/off switch: a null edram means no eDRAM model in the build,
    // the statistics and the listing.
    if (flag("use_edram", 0)) {
        c->edram = QUARN_ZALLOC(1, EDramConfig);
        EDram_config_init(list, SECTION, unit, c->edram);
    }
}

// Derives one owned record (step 1 of the fix).
void fix_record(L4CConfig *c)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    // 1. The retry range becomes a mask.
    uint32_t d = c->max_retry_delay > c->min_retry_delay ? c->max_retry_delay - c->min_retry_delay : 0;
    // A mask needs all its low bits set. A range of 47 - 16 = 31 passes, since 32 & 31 is 0; a
    // range of 20 fails and is rounded up to 31.
    if (((d + 1) & d) != 0) {
        sim_warning(2, "L4 max_retry_delay (%d) != (a power of 2) - 1", d);
        uint32_t p = 1;
        while (p < d + 1)
            p <<= 1;
        d = p - 1;
    }
    // The field now holds the width of the range as a mask, no longer the upper limit. A second
    // pass would subtract the minimum again and turn 31 into 15, so each record must be fixed
    // once.
    c->max_retry_delay = d;
    // 2-3.
    if (c->max_snoop_delay <= c->core.dir_latency)
        sim_panic("Max snoop delay is smaller than L4 cache access latency.");
    // slice_mask is num_slices - 1, which selects every slice just when the count is a power of
    // two.
    if (!power_of_2(c->num_slices)) sim_panic("L4: num_slices not a power of 2");
    // A unit without slices has nowhere to put a line.
    if (c->num_slices == 0) sim_panic("L4: num_slices must be at least 1");
    // The L3 asks its L4 again every cycle until it accepts: without read entries the first L3
    // miss would wait for ever.
    if (g.in_chiplet && c->rdq_size == 0)
        sim_panic("L4: rdq_size must be at least 1 when l4c_in_chiplet is on");
    // 4-5.
    CacheCore_config_fix(&c->core, c->time_domain);
    // In chiplet mode sectors move between the L4 and the entry buffers of the L3 and the L2,
    // which hold one L3 sector.
    const L3CConfig *l3c = cacheGlobalConfig.l3_configs ? cacheGlobalConfig.l3_configs[0] : nullptr;
    if (g.in_chiplet && l3c && l3c->core.sector_size && c->core.sector_size != l3c->core.sector_size)
        sim_panic("L4: sector_size (%d) must equal the L3's (%d) when l4c_in_chiplet is on",
                  (int)c->core.sector_size, (int)l3c->core.sector_size);
    // A 128-byte sector on a 16-byte bus takes 8 beats. A zero width gives 0 beats instead of a
    // division by zero. Both counts are scaled to ticks further down.
    c->rd_beats = c->rd_bus_width ? c->core.sector_size / c->rd_bus_width : 0;
    c->wr_beats = c->wr_bus_width ? c->core.sector_size / c->wr_bus_width : 0;
    c->slice_mask = (uint16_t)(c->num_slices - 1);
    // 6. Slice bits.
    uint32_t slice_bits = Fabric_log2(c->num_slices);
    // Interleaving puts the slice bits right above the line offset, so neighbouring lines go to
    // different slices. With 128-byte lines and 4 slices the slice shift starts at 7 and the index
    // shift at 9; the set index has to skip the slice bits, as they are the same for all lines of
    // a slice.
    if (c->interleaved) {
        c->slice_shift = (uint8_t)Fabric_log2(c->core.line_size);
        c->core.index_shift = (uint8_t)(c->core.line_shift + slice_bits);
        c->core.bank_shift = (uint8_t)(c->core.bank_shift + slice_bits);
    } else {
        // Without interleaving each slice takes one contiguous block, so the shift comes from the
        // size of a slice, not of the unit: 128 MiB gives 27.
        c->slice_shift = (uint8_t)Fabric_log2(c->core.size);
    }
    uint32_t unit_bits = Fabric_log2(g.l4s_per_chip ? g.l4s_per_chip : 1);
    c->slice_shift = (uint8_t)(c->slice_shift + unit_bits);
    c->core.index_shift = (uint8_t)(c->core.index_shift + unit_bits);
    // Despite its name the mask covers a sector, not a line: 127 for 128-byte sectors.
    c->core.line_mask = (uint16_t)(c->core.sector_size - 1);
    // 7. The eDRAM; a perfect array has none.
    if (c->edram && (c->core.options & CCORE_PERFECT)) {
        // The bank table belongs to the eDRAM record and has to go before it. Clearing the pointer
        // afterwards makes the later tests see a unit without eDRAM.
        QUARN_FREE(c->edram->bank_delay);
        QUARN_FREE(c->edram);
        c->edram = nullptr;
    }
    if (c->edram) EDram_config_fix(c->edram, c->core.line_size);
    // 8. Cycles to ticks.
    uint64_t base = ticks_of(g.base_time_domain);
    for (uint32_t *v : {&c->max_snoop_delay, &c->triangle_epsilon, &c->delay_post_cresp})
        *v = (uint32_t)(*v * base);
    uint64_t own = ticks_of(c->time_domain);
    // The cycle counts are overwritten with ticks, so 5 cycles at 8 ticks each become 40. The two
    // retry fields are in neither list and stay unscaled.
    for (uint32_t *v :
         {&c->l3_to_l4_delay, &c->l4_to_l3_delay, &c->miss2PB_delay, &c->send_breq_delay, &c->min_breq_gap,
          &c->data2bus_delay, &c->push2bus_delay, &c->pbi2L4_delay, &c->snoop2L4_delay, &c->cresp2L4_delay,
          &c->bus_trail_cycles, &c->rd_beats, &c->wr_beats})
        *v = (uint32_t)(*v * own);
}

void build_unit(GenericMachine *machine, L4Cache *l4, uint32_t chip, uint32_t unit)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    uint32_t n = chip * g.l4s_per_chip + unit;
    L4CConfig *c = g.configs[n];
    l4->machine = machine;
    // A chip past the bus table gets no bus, and the unit is then not registered as an agent.
    l4->bus = chip < BUS_MAX_BUSES ? busArray[chip] : nullptr;
    l4->config = c;
    l4->unit = unit;
    l4->index = n;
    uint32_t flags = CACHE_CORE_LEVEL(4);
    // The flag depends on the number of units in the whole machine, not on one chip.
    if (g.count >= 2) flags |= CACHE_CORE_DETECT_COH;
    if (l2cache_dataless) flags |= CACHE_CORE_DATALESS;
    uint32_t line = c->core.line_size;
    // The configuration may be shared between units, but the slices, queues and statistics built
    // from it belong to this unit alone.
    l4->slices = QUARN_ZALLOC(c->num_slices, L4CSlice);
    for (uint32_t s = 0; s < c->num_slices; s++) {
        L4CSlice *slice = l4->slices + s;
        slice->owner = l4;
        slice->index = s;
        slice->core = Cache_core_new(&c->core, slice, c->time_domain, flags);
        slice->rdq = Cache_q_new(slice, c->rdq_size, 0, (int)line);
        slice->pfq = Cache_q_new(slice, c->pfq_size, 0, (int)line);
        slice->injectq = Cache_q_new(slice, c->injectq_size, 0, (int)line);
        slice->ciq = Cache_q_new(slice, c->ciq_size, 0, (int)line);
        slice->coq = Cache_q_new(slice, c->coq_size, 0, (int)line);
        // The snoop queue is made with a data size of 0, unlike the five queues above.
        // cleanup_unit passes a different flag for it, so the two places must stay in step.
        slice->spq = Cache_q_new(slice, c->spq_size, 0, 0);
        slice->ci_gate = gate_new(tsim, c->ciq_size);
    }
    l4->line_size = c->core.line_size;
    l4->sector_size = c->core.sector_size;
    // Registration hands the bus this unit and its handlers, and it comes after the slices exist
    // so that a handler finds them built.
    if (l4->bus)
        l4->agent_id = (uint32_t)Bus_register_l4c(
            l4->bus, l4, "L4", c->to_bus_ramps, c->from_bus_ramps, &l4->bus_ports, L4Cache_snoop_handler, 0,
            L4Cache_cresp_handler, 0, L4Cache_data_handler, 1, L4Cache_data_sent);
    // A configured 0 is raised to 1, since a gate without places would let no request through.
    l4->pbi.gate = pgate_new(tsim, (int)(c->max_snoop_breqs ? c->max_snoop_breqs : 1));
    l4->pbi.last = 0;
    L4CStats *stats = QUARN_ZALLOC(1, L4CStats);
    for (uint32_t q = 0; q < 6; q++)
        stats->queues[q] = Cache_stats_q_new(queue_size(c, q));
    l4->stats = stats;
    // The statistics come first because the eDRAM model takes their pointer when it is created.
    if (c->edram) {
        stats->edram = QUARN_ZALLOC(1, EDramStats);
        EDram_stats_init(stats->edram, c->edram);
        l4->edram = EDram_new(c->edram, stats->edram, tsim);
    }
    // Chiplet mode: L4 unit n serves L3 unit n.
    auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    // The link is made from this side, so the L3 array has to exist by now; without it, or with no
    // L3 unit n, nothing is linked.
    if (g.in_chiplet && l3s && n < cacheGlobalConfig.num_l3s) l3s[n].l4 = l4;
}

void cleanup_unit(L4Cache *l4)
{
    const L4CConfig *c = l4->config;
    // build_unit sets the configuration early, so a unit without one was not built and has nothing
    // to release.
    if (!c) return;
    // The model was given the statistics pointer, so it is deleted before the statistics are
    // freed.
    EDram_delete(l4->edram);
    L4CStats *stats = l4->stats;
    if (stats) {
        for (uint64_t *h : stats->queues)
            Cache_stats_q_delete(h);
        if (stats->edram) {
            // The cleanup still reads the eDRAM configuration, as the loop below reads the slice
            // count. The records must therefore outlive the units.
            EDram_stats_cleanup(stats->edram, c->edram);
            QUARN_FREE(stats->edram);
        }
        QUARN_FREE(stats);
    }
    if (l4->pbi.gate) pgate_free(l4->pbi.gate);
    // The null test sits in the loop condition, so a unit without slices skips the loop.
    for (uint32_t s = 0; l4->slices && s < c->num_slices; s++) {
        L4CSlice *slice = l4->slices + s;
        if (slice->ci_gate) gate_free(slice->ci_gate);
        for (CacheQ *q : {slice->rdq, slice->pfq, slice->ciq, slice->injectq, slice->coq})
            Cache_q_delete(q, 1);
        Cache_q_delete(slice->spq, 0);
        if (slice->core) Cache_core_delete(slice->core);
    }
    if (l4->slices) QUARN_FREE(l4->slices);
}

void release_configs(void)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; g.configs && n < g.count; n++)
        if (owns_record(n)) {
            if (L4CConfig *c = g.configs[n]; c->edram) {
                if (c->edram->bank_delay) QUARN_FREE(c->edram->bank_delay);
                QUARN_FREE(c->edram);
            }
            QUARN_FREE(g.configs[n]);
        }
    if (g.configs) QUARN_FREE(g.configs);
    g.configs = nullptr;
}

} // namespace

void L4Cache_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    // This has to run before g.count is recomputed, because the release walks the table with the
    // old count. The records stay while units that point to them exist.
    if (g.configs && !l4cacheArray) release_configs();
    g.chips = (uint16_t)GenericMachine_Chips(machine);
    g.l4s_per_chip = (uint16_t)get_plist_int_wd(list, "cache", -1, "l4s_per_chip", 0);
    g.count = (uint16_t)(g.chips * g.l4s_per_chip);
    g.shared = (uint8_t)(get_plist_bit_wd(list, "cache/L4", -1, "shared", 0) ? 1 : 0);
    g.in_chiplet = (uint8_t)(get_plist_int_wd(list, "chip", -1, "l4c_in_chiplet", 0) ? 1 : 0);
    // With a count of zero the table is not allocated, and the functions below that loop over
    // g.count do nothing.
    if (!g.count) return;
    g.configs = QUARN_ZALLOC(g.count, L4CConfig *);
    for (uint32_t n = 0; n < g.count; n++)
        read_unit(list, (int32_t)n);
}

void L4Cache_fix(GenericMachine *machine)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    // The fix rewrites the records in place and is not repeatable, so this flag holds it to one
    // pass per configuration.
    if (!g.built) {
        g.built = 1;
        if (g.count) {
            g.select_shift = (uint8_t)Fabric_log2(g.configs[0]->size);
            // Units are chosen within a chip: the mask counts the chip's units.
            g.select_mask = (uint16_t)(g.l4s_per_chip - 1);
            // Must be set before the loop, as fix_record scales the base-clock delays with it.
            g.base_time_domain = machine ? machine->base_domain : nullptr;
            for (uint32_t n = 0; n < g.count; n++)
                if (owns_record(n)) fix_record(g.configs[n]);
        }
    }
    // Building has its own test, so a call that finds the units in place leaves them and their
    // contents alone.
    if (l4cacheArray || !g.count) return;
    l4cacheArray = QUARN_ZALLOC(g.count, L4Cache);
    for (uint32_t chip = 0; chip < g.chips; chip++)
        for (uint32_t unit = 0; unit < g.l4s_per_chip; unit++)
            build_unit(machine, l4cacheArray + chip * g.l4s_per_chip + unit, chip, unit);
}

void L4Cache_config_print(void *, GenericMachine *)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    // Before the build the delays are still in cycles, and the divisions below would print them
    // too small.
    if (!l4cacheArray) return;
    for (uint32_t n = 0; n < g.count; n++) {
        L4CConfig *c = g.configs[n];
        if (!owns_record(n)) {
            Config_print("\n:::L4C-%d is identical to L4C-%d:::", (int)n, (int)c->index);
            continue;
        }
        uint64_t tpc = ticks_of(c->time_domain);
        uint64_t base = ticks_of(g.base_time_domain);
        // Works on a copy, because core.size holds one slice and the listing shows the whole unit.
        CacheCoreConfig whole = c->core;
        whole.size = c->size;
        CacheCore_config_print(&whole, c->time_domain, "L4");
        Config_print(" number of slices:%d", c->num_slices);
        Config_print(" interleaved:%d", c->interleaved);
        Config_print(" Read queue size:%d", c->rdq_size);
        Config_print(" Prefetch queue size:%d", c->pfq_size);
        Config_print(" CI queue size:%d", c->ciq_size);
        Config_print(" CO queue size:%d", c->coq_size);
        Config_print(" Snoop queue size:%d", c->spq_size);
        Config_print(" Inject queue size:%d", c->injectq_size);
        Config_print(" read bus width:%d", c->rd_bus_width);
        Config_print(" write bus width:%d", c->wr_bus_width);
        Config_print(" to bus ramps:%d", c->to_bus_ramps);
        Config_print(" from bus ramps:%d", c->from_bus_ramps);
        Config_print(" data_offchip:%s", on_off(c->data_offchip));
        Config_print(" not_retry_co:%s", on_off(c->not_retry_co));
        Config_print(" in_parallel_w_l3:%s", on_off(c->in_parallel_w_l3));
        Config_print(" shared:%s", on_off(g.shared));
        // Each delay is paired with the ticks per cycle that scaled it, so that the division gives
        // back the configured cycles: 40 ticks at 8 per cycle print as 5.
        const struct {
            const char *format;
            uint32_t value;
            uint64_t per;
        } lines[] = {
            {" l3_to_l4_delay:%ld", c->l3_to_l4_delay, tpc},
            {" l4_to_l3_delay:%ld", c->l4_to_l3_delay, tpc},
            {" miss2PB_delay:%ld", c->miss2PB_delay, tpc},
            {" send_breq_delay:%ld", c->send_breq_delay, tpc},
            {" min_breq_gap  :%ld", c->min_breq_gap, tpc},
            {" data2bus_delay:%ld", c->data2bus_delay, tpc},
            {" push2bus_delay:%ld", c->push2bus_delay, tpc},
            {" pbi2L4_delay:%ld", c->pbi2L4_delay, tpc},
            {" snoop2L4_delay:%ld", c->snoop2L4_delay, tpc},
            {" cresp2L4_delay:%ld", c->cresp2L4_delay, tpc},
            {" bus_trail_cycles:%ld", c->bus_trail_cycles, tpc},
            {" triangle_epsilon:%ld", c->triangle_epsilon, base},
            {" delay_post_cresp:%ld", c->delay_post_cresp, base},
        };
        for (const auto &l : lines)
            Config_print(l.format, (long)(l.value / l.per));
        Config_print(" edram:%s", on_off(c->edram != nullptr));
        if (c->edram) EDram_config_print(c->edram, "L4");
    }
}

void L4Cache_declare_time_domain(void *, GenericMachine *machine)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    if (!machine) return;
    for (uint32_t n = 0; n < g.count; n++) {
        // A shared record is declared once, through its owner; the sharing units see the same
        // domain pointer.
        if (!owns_record(n)) continue;
        L4CConfig *c = g.configs[n];
        auto declare = [&](const char *name, FreqSpec *spec) {
            // The L4's ratios are of the machine's base clock.
            if (!spec->is_absolute && !spec->base) spec->base = &machine->base_freq;
            return TD_declare_time_domain(name, &machine->time_domains, spec);
        };
        c->time_domain = declare("L4C", &c->core.frequency);
        // The eDRAM has its own frequency and so its own domain, apart from that of the array.
        if (c->edram) c->edram->time_domain = declare("L4C-edram", &c->edram->frequency);
    }
}

void L4Cache_undeclare_time_domain(void *, GenericMachine *)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; n < g.count; n++) {
        if (!owns_record(n)) continue;
        L4CConfig *c = g.configs[n];
        if (c->time_domain) TD_undeclare_time_domain(c->time_domain);
        // Clearing the pointer makes a second call harmless and lets ticks_of fall back to 1.
        c->time_domain = nullptr;
        if (c->edram && c->edram->time_domain) TD_undeclare_time_domain(c->edram->time_domain);
        if (c->edram) c->edram->time_domain = nullptr;
    }
}

// Adds up the used entries of all six queues in each slice. The mode switch polls this sum and
// takes zero to mean that the L4 has drained; before the build it is zero as well.
uint32_t L4Cache_alive_trans(void)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    uint32_t alive = 0;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        const L4Cache *l4 = l4cacheArray + n;
        for (uint32_t s = 0; s < l4->config->num_slices; s++) {
            const L4CSlice *slice = l4->slices + s;
            for (const CacheQ *q :
                 {slice->rdq, slice->pfq, slice->ciq, slice->injectq, slice->coq, slice->spq})
                alive += q ? q->used : 0;
        }
    }
    return alive;
}

void L4Cache_switch_mode(void *, GenericMachine *machine, uint32_t new_mode)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    uint32_t old_mode = machine->mode;
    // The L4 takes no part in modes up to MODE_SIMPLE, so a change between two of them neither
    // builds nor synchronises.
    if (old_mode <= MODE_SIMPLE && new_mode <= MODE_SIMPLE) return;
    if (!l4cacheArray) {
        // The first mode above MODE_SIMPLE builds the units. They have just been created, so there
        // is nothing to drain or synchronise.
        if (new_mode > MODE_SIMPLE) L4Cache_fix(machine);
        return;
    }
    uint32_t kind = CACHE_SYNC_REFRESH;
    if (old_mode > MODE_NAMELESS) {
        // Leaving a timed mode: the machines finish their work first.
        uint64_t cycle = ticks_of(machine->base_domain);
        // Waiting needs a running job, as the delay suspends the caller for one base cycle while
        // other jobs empty the queues. Outside a job the loop is skipped, even if entries are
        // left.
        while (current_job_number() >= 0 && L4Cache_alive_trans())
            current_delay_ticks(cycle);
        kind = CACHE_SYNC_WRITE_BACK;
    }
    for (uint32_t n = 0; n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        for (uint32_t s = 0; s < l4->config->num_slices; s++)
            Cache_core_sync(machine, l4->slices[s].core, kind, 0);
    }
}

void L4Cache_quit(void *, GenericMachine *)
{
    l4cGlobalConfig_s &g = l4cGlobalConfig;
    if (l4cacheArray) {
        // The units go but their records stay: the undeclaring of time domains still reads them,
        // and the next L4Cache_config_init releases them.
        for (uint32_t n = 0; n < g.count; n++)
            cleanup_unit(l4cacheArray + n);
        QUARN_FREE(l4cacheArray);
        l4cacheArray = nullptr;
    }
    // The next machine fixes its own freshly read configuration.
    g.built = 0;
}

void L4Cache_stats_print(void *, GenericMachine *, int, int) {}

void L4Cache_stats_reset(void *, GenericMachine *)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        L4CStats *s = l4->stats;
        memset(s->words, 0, sizeof s->words);
        // The histogram size is passed again at the reset and must be the one used at creation, so
        // both take it from queue_size with the same number.
        for (uint32_t q = 0; q < 6; q++)
            Cache_stats_q_reset(s->queues[q], queue_size(l4->config, q));
        if (s->edram) EDram_stats_reset(s->edram, l4->config->edram);
    }
}

void L4Cache_dump(void *) {}

L4CSlice *L4Cache_slice_of(L4Cache *l4, uint64_t pa)
{
    const L4CConfig *c = l4->config;
    // With slice_shift 7 and four slices, address 0x280 gives 5 & 3, slice 1.
    return l4->slices + ((pa >> c->slice_shift) & c->slice_mask);
}

uint32_t L4Cache_sector_of(const L4Cache *l4, uint64_t pa)
{
    const CacheCoreConfig &c = l4->config->core;
    // The result is both the offset from the way's first CacheLine and the bit number in
    // valid_sectors. With two 128-byte sectors, address 0x80 gives 1; an unsectored line gives 0.
    return c.sectors > 1 ? (uint32_t)(pa >> c.sector_shift) & (c.sectors - 1u) : 0;
}

uint64_t L4Cache_cycle(const L4Cache *l4)
{
    return ticks_of(l4->config->time_domain);
}

// These four states are the ones treated as holding data newer than memory. Any other state, S and
// Me included, counts as clean.
bool L4Cache_dirty(uint8_t state)
{
    return state == CSTATE_Tn || state == CSTATE_T || state == CSTATE_M || state == CSTATE_Mu;
}

uint32_t L4Cache_owner_unit(uint64_t pa)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    // The number counts within a chip, so it is not an index into l4cacheArray on a machine with
    // several chips. Shift and mask are set by L4Cache_fix.
    return (uint32_t)(pa >> g.select_shift) & g.select_mask;
}

// Searches all units, not just the owner of the address, and returns the first sector that is
// valid, in state S or above, and has bytes. The size is written on a hit alone; on a null result
// the caller's variable is unchanged.
CacheLine *L4Cache_data_sector(uint64_t pa, uint32_t *size)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        CacheLine *line = Cache_sector_search(L4Cache_slice_of(l4, pa)->core, pa);
        uint32_t member = L4Cache_sector_of(l4, pa);
        if (!line || !(line->valid_sectors & (1u << member)) || line[member].state < CSTATE_S) continue;
        if (!line[member].data) continue;
        if (size) *size = l4->sector_size;
        return line + member;
    }
    return nullptr;
}

void L4Cache_flush_pa(uint64_t pa)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        CacheLine *line = Cache_sector_search(L4Cache_slice_of(l4, pa)->core, pa);
        // Clearing the byte drops all sectors of the line, not just the addressed one, and writes
        // nothing back. A busy line is left as it is, because an operation is still working on it.
        if (line && !(line->busy & L4LINE_BUSY)) line->valid_sectors = 0;
    }
}

void L4Cache_peak(uint64_t pa)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        L4CSlice *slice = L4Cache_slice_of(l4, pa);
        CacheLine *line = Cache_sector_search(slice->core, pa);
        uint32_t member = L4Cache_sector_of(l4, pa);
        if (!line || !(line->valid_sectors & (1u << member))) continue;
        CacheLine *sector = line + member;
        SIM_PRINT("L4-%d: %s <%p>", (int)n, ID2Name(clineStateName, sector->state), (void *)sector);
        if (!l2cache_dataless && sector->data) {
            uint64_t word = 0;
            // Rounds down to the 8-byte word inside the sector: for address 0x8D and 128-byte
            // sectors, 0x0D becomes 8. The word then lies wholly inside the sector.
            uint32_t offset = (uint32_t)(pa & (l4->sector_size - 1)) & ~7u;
            memcpy(&word, sector->data + offset, sizeof word);
            SIM_PRINT(" 0x%016lX <%p>", (unsigned long)word, (void *)(sector->data + offset));
        }
        SIM_PRINT("\n");
    }
}

void L4Cache_dump_contents(GenericMachine *machine, int level)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        for (uint32_t s = 0; s < l4->config->num_slices; s++) {
            Dump_print(0, ":::Contents of L4 cache %d (slice %d):::\n", (int)n, (int)s);
            Cache_core_dump_contents(machine, l4->slices[s].core, level, l2cache_dataless);
        }
    }
}

// Writes the slices in unit and slice order and adds no marker of its own between them.
// L4Cache_restart has to walk the same order, so a change to one loop needs the same change in the
// other.
void L4Cache_checkpoint(GenericMachine *, FILE *file)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        for (uint32_t s = 0; s < l4->config->num_slices; s++)
            Cache_core_checkpoint(l4->slices[s].core, l2cache_dataless, file);
    }
}

int L4Cache_restart(GenericMachine *machine, FILE *file)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    // A restore builds what the first cached mode would have built, the L4 with the rest.
    if (!l4cacheArray && g.count) L4Cache_fix(machine);
    for (uint32_t n = 0; l4cacheArray && n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        for (uint32_t s = 0; s < l4->config->num_slices; s++) {
            CacheCore *core = l4->slices[s].core;
            // A slice is good when the restored count equals the sets the core expects. The first
            // mismatch returns 1 and leaves the slices before it already loaded, so the caller
            // must not go on with the contents.
            if (Cache_core_restart(core, l2cache_dataless, file) != Cache_core_checkpoint_sets(core))
                return 1;
        }
    }
    // Zero means success, and is also the result when no L4 is configured; nothing is read from
    // the file then.
    return 0;
}
