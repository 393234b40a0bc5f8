// The L3's configuration (keys, checks, derived slice selection, conversions, listing),
// construction and teardown with its slices, and its counters and report.
#include "cache/l3cache.h"

#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/shared/edram.h"
#include "cache/l3cache_timed.h"
#include "cache/shared/pe.h"
#include "fabric/bus.h"
#include "kernel/gate.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include <cstdio>

#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

// Turns the configuration keys into an L3's working settings, builds and frees the L3, and gathers
// its statistics. L3Cache_config_init reads raw values in cycles, and L3Cache_config_fix then
// checks them, derives shifts and masks, and converts times to ticks; printing and L3Cache_init
// expect the fixed form. Each slice owns an array, six queues and an install gate, while the bus
// side is either the L3's own or borrowed from its L2, which decides what L3Cache_cleanup frees.
// The six queues are kept in one fixed order by the size lookup, the statistics and the report.
const IDNamePair l3PositionName[] = {{1, "To-bus"}, {2, "To-L2"}, {4, "To-Hub"}, {0, nullptr}};
// Value 0 has two spellings and is also a real value, so the null name marks the end of the list,
// not the zero.
const IDNamePair l3ShareTypeName[] = {{0, "Private"}, {0, "No"}, {1, "Local"}, {2, "Global"}, {0, nullptr}};
const IDNamePair l3CISrcName[] = {{0, "L2-CO"},  {1, "PREF"}, {2, "L3-CO"},
                                  {3, "INJECT"}, {4, "LOAD"}, {0, nullptr}};

namespace
{

const char *const SECTION = "cache/l3";
const IDNamePair l3ReservePutName[] = {
    {0, "taken"}, {1, "hit"}, {2, "set_busy"}, {3, "no_line"}, {4, "no_co"}, {0, nullptr},
};
// Must stay in the order of queue_size and of the statistics' queues array, since one index is
// used for all three. WIQ is the queue sized by injectq_size.
const char *const queue_names[6] = {"RDQ", "PFQ", "CIQ", "WIQ", "COQ", "SNPQ"};

// Falls back to 1 for a missing domain or a zero rate, so callers can multiply and divide by the
// result without a test.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

uint64_t integer(PropertyList *list, int32_t unit, const char *key, uint64_t value)
{
    return get_plist_int_wd(list, SECTION, unit, key, value);
}

// Returns the mask itself when the key is on, so results can be ORed together into the flag byte.
uint8_t bit_if(PropertyList *list, int32_t unit, const char *key, int value, uint8_t mask)
{
    return get_plist_bit_wd(list, SECTION, unit, key, value) ? mask : 0;
}

uint16_t queue_size(const L3CConfig *c, uint32_t q)
{
    const uint16_t sizes[6] = {c->rdq_size,     c->pfq_size, c->ciq_size,
                               c->injectq_size, c->coq_size, c->snpq_size};
    return sizes[q];
}

const char *on_off(int value)
{
    return value ? "On" : "Off";
}

} // namespace

// Accepts null. After L3Cache_config_fix the answer can be 0 although the key was on, because an
// L3 alone on its chip loses the flag.
int L3Cache_snarfs(const L3CConfig *l3)
{
    return l3 && (l3->flags & L3_SNARF_CASTOUTS) ? 1 : 0;
}

// A unit that can copy another unit's configuration returns early and reads none of the keys
// below. Otherwise a zeroed record is allocated, so pointers for features that are off stay null.
void L3Cache_config_init(L3CConfig **configs, PropertyList *list, int32_t unit)
{
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    L3CConfig *c = QUARN_ZALLOC(1, L3CConfig);
    configs[unit] = c;
    c->unit = (uint16_t)unit;
    uint64_t l2s = get_plist_int_wd(list, "cache", 0, "l2s_per_l3", 0);
    // The value from the general "cache" section is the default, and the L3's own key overrides
    // it.
    c->l2s_per_l3 = (uint16_t)integer(list, unit, "l2s_per_l3", l2s);
    CacheCore_config_init(&c->core, list, SECTION, unit);
    c->total_size = c->core.size;
    c->num_slices = (uint16_t)integer(list, unit, "num_slices", 3);
    // From here core.size is the size of one slice, and total_size keeps the whole for the
    // listing: 12 MB in 3 slices becomes 4 MB. A zero slice count skips the division here and is
    // rejected in L3Cache_config_fix.
    if (c->num_slices) c->core.size /= c->num_slices;
    c->hash_base = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "hash_base", hashBaseName, 1);
    uint8_t flags = bit_if(list, unit, "interleaved", 1, L3_INTERLEAVED);
    c->rdq_size = (uint16_t)integer(list, unit, "rdq_size", 8);
    c->pfq_size = (uint16_t)integer(list, unit, "pfq_size", 0);
    c->coq_size = (uint16_t)integer(list, unit, "coq_size", 4);
    c->ciq_size = (uint16_t)integer(list, unit, "ciq_size", 8);
    c->snpq_size = (uint16_t)integer(list, unit, "snpq_size", 8);
    c->injectq_size = (uint16_t)integer(list, unit, "injectq_size", 8);
    c->position = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "position", l3PositionName, 2);
    c->shared = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "shared", l3ShareTypeName, 0);
    c->rd_bus_width = (uint16_t)integer(list, unit, "rd_bus_width", 16);
    c->wr_bus_width = (uint16_t)integer(list, unit, "wr_bus_width", 16);
    flags |= bit_if(list, unit, "l2miss_fill_l3", 0, L3_L2MISS_FILL_L3);
    flags |= bit_if(list, unit, "data_offchip", 0, L3_DATA_OFFCHIP);
    c->l2_to_l3_delay = integer(list, unit, "l2_to_l3_delay", 1);
    c->l3_to_l2_delay = integer(list, unit, "l3_to_l2_delay", 1);
    c->miss2PB_delay = integer(list, unit, "miss2PB_delay", 5);
    c->send_breq_delay = integer(list, unit, "send_breq_delay", 1);
    c->max_snoop_breqs = (uint16_t)integer(list, unit, "max_snoop_breqs", 16);
    c->min_breq_gap = integer(list, unit, "min_breq_gap", 4);
    c->no_bus_delay = integer(list, unit, "no_bus_delay", 120);
    c->data2bus_delay = integer(list, unit, "data2bus_delay", 0);
    c->push2bus_delay = integer(list, unit, "push2bus_delay", 0);
    c->pbi2L3_delay = integer(list, unit, "pbi2L3_delay", 0);
    c->snoop2L3_delay = integer(list, unit, "snoop2L3_delay", 0);
    c->cresp2L3_delay = integer(list, unit, "cresp2L3_delay", 0);
    c->bus_trail_cycles = integer(list, unit, "bus_trail_cycles", 0);
    c->max_retry_delay = (uint32_t)integer(list, unit, "max_retry_delay", 47);
    c->min_retry_delay = (uint32_t)integer(list, unit, "min_retry_delay", 16);
    c->co_policy = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "co_policy", coTypeName, 0);
    flags |= bit_if(list, unit, "squash_hit_co", 1, L3_SQUASH_HIT_CO);
    flags |= bit_if(list, unit, "in_parallel_w_l2", 0, L3_IN_PARALLEL_W_L2);
    // These three come from the "cache" section, not the L3's, and are therefore later converted
    // with the global cache clock.
    c->max_snoop_delay = get_plist_int_wd(list, "cache", unit, "max_snoop_delay", 32);
    c->triangle_epsilon = get_plist_int_wd(list, "cache", unit, "triangle_epsilon", 0);
    c->delay_post_cresp = get_plist_int_wd(list, "cache", unit, "delay_post_cresp", 32);
    c->lco_reset_cycle = integer(list, unit, "lco_reset_cycle", 1000);
    c->pref_min_intrvl = integer(list, unit, "pref_min_intrvl", 4);
    c->pref_max_intrvl = integer(list, unit, "pref_max_intrvl", 128);
    c->pref_decr_intrvl = integer(list, unit, "pref_decr_intrvl", 128);
    c->pref_pace_step = integer(list, unit, "pref_pace_step", 0);
    c->pref_pace_window = integer(list, unit, "pref_pace_window", 16);
    c->co_min_intrvl = integer(list, unit, "co_min_intrvl", 4);
    c->co_max_intrvl = integer(list, unit, "co_max_intrvl", 128);
    c->co_decr_intrvl = integer(list, unit, "co_decr_intrvl", 128);
    c->co_pace_step = integer(list, unit, "co_pace_step", 0);
    c->co_pace_window = integer(list, unit, "co_pace_window", 16);
    c->clean_co_retries = (uint32_t)integer(list, unit, "clean_co_retries", 3);
    flags |= bit_if(list, unit, "snoop_castouts", 0, L3_SNOOP_CASTOUTS);
    flags |= bit_if(list, unit, "snarf_castouts", 0, L3_SNARF_CASTOUTS);
    c->snarf_castout_options = (uint8_t)integer(list, unit, "snarf_castout_options", 0);
    c->use_edram = (uint8_t)(get_plist_bit_wd(list, SECTION, unit, "use_edram", 0) ? 1 : 0);
    if (c->use_edram) {
        c->edram = QUARN_ZALLOC(1, EDramConfig);
        EDram_config_init(list, SECTION, unit, c->edram);
    }
    c->use_private_pe = (uint8_t)(get_plist_bit_wd(list, SECTION, unit, "use_private_pe", 0) ? 1 : 0);
    if (c->use_private_pe) {
        flags |= bit_if(list, unit, "pref_snoop_l2", 0, L3_PREF_SNOOP_L2);
        c->gpe_config = GPE_config_init(list, SECTION, unit);
    }
    // The bits are collected in a local and stored only here, so code above this line must not
    // test c->flags.
    c->flags = flags;
}

// Meant to run once per configuration: times are multiplied in place and max_retry_delay changes
// its meaning, so a second pass would scale them again. A size of zero means no L3 and leaves
// everything as read.
void L3Cache_config_fix(cacheGlobalConfig_s *g, L3CConfig *c)
{
    if (c->core.size == 0) return;
    // 1. Position and sharing.
    if (c->position != 1 && c->position != 2) sim_panic("Unsupported L3C position %d.", c->position);
    if (c->position == 2 && c->shared != 0) sim_panic("L3 cannot be shared when connected to L2.");

    // 2. Retry back-off mask.
    uint32_t d = c->max_retry_delay > c->min_retry_delay ? c->max_retry_delay - c->min_retry_delay : 0;
    // Tests that d is a power of two minus 1, as a bit mask needs. The defaults 47 and 16 give 31,
    // which passes; 40 and 16 give 24, which is raised to 31.
    if (((d + 1) & d) != 0) {
        sim_warning(2, "L3 max_retry_delay (%d) != (a power of 2) - 1", d);
        uint32_t p = 1;
        while (p < d + 1)
            p <<= 1;
        d = p - 1;
    }
    // From now on the field holds the mask for the spread above min_retry_delay, no longer the
    // configured maximum.
    c->max_retry_delay = d;

    // 3. Lateral castouts and limits.
    uint32_t chips = g->num_chips ? g->num_chips : 1;
    uint32_t per_chip = g->num_l3s / chips;
    // With no other L3 on the chip there is no neighbour to exchange castouts with. Clearing the
    // flag before the sharing check also means that a lone shared L3 does not panic over it.
    if (per_chip == 1) c->flags &= (uint8_t)~L3_SNARF_CASTOUTS;
    if ((c->flags & L3_SNARF_CASTOUTS) && c->shared != 0)
        sim_panic("L3 snarf_castout can be true only if L3 is private to L2.");
    if (c->clean_co_retries > 15) sim_panic("L3 clean_co_retries(%d) > 15.", c->clean_co_retries);
    // max_snoop_delay is still in cycles here. Step 11 turns it into ticks, so this comparison has
    // to stay ahead of it.
    if (c->core.dir_latency >= c->max_snoop_delay)
        sim_panic("Max snoop delay is smaller than L3 cache access latency.");

    // The slice count is checked before the array (see the L2's fix).
    if (c->num_slices != 3 && (c->num_slices == 0 || (c->num_slices & (c->num_slices - 1)) != 0))
        sim_panic("No clue how to handle %d-slice L3.", c->num_slices);

    // 4. The array; a perfect L3 has no eDRAM.
    CacheCore_config_fix(&c->core, c->domain);
    if (c->core.options & CCORE_PERFECT) c->use_edram = 0;
    // Later code, here and in L3Cache_init, asks whether c->edram is set and not whether use_edram
    // is on, so the two must agree from this point.
    if (!c->use_edram) EDram_config_free(&c->edram);
    if (c->edram) EDram_config_fix(c->edram, c->core.line_size);

    // 5-6. Slices.
    uint32_t line_shift = c->core.line_shift;
    // Interleaved slices are chosen by the address bits just above the line offset, so
    // neighbouring lines go to different slices; with 128-byte lines the shift is 7. Otherwise the
    // bits above one slice's size choose, which is 22 for 4 MB slices.
    c->slice_shift = (c->flags & L3_INTERLEAVED) ? line_shift : (uint32_t)Log_2(c->core.size);
    // Off-chip data is kept only for an L3 attached to its L2; in the other position the key is
    // ignored.
    if (c->position != 2) c->flags &= (uint8_t)~L3_DATA_OFFCHIP;
    uint32_t n = c->num_slices;
    uint32_t slice_bits = 0;
    if (n && (n & (n - 1)) == 0) {
        c->slice_mask = n - 1;
        slice_bits = (uint32_t)Log_2(n);
        // With 4 interleaved slices, 2 address bits already select the slice and are equal for all
        // lines within it. The bank selection moves up past them, or only some of the banks would
        // be used.
        if (c->flags & L3_INTERLEAVED) c->core.bank_shift = (uint8_t)(c->core.bank_shift + slice_bits);
    } else if (n == 3) {
        // The mask 255 marks the three-slice case, which step 8 tests for. Three slices cannot be
        // selected by a plain bit field, so interleaving is switched off and the slice shift is
        // computed again from the slice size.
        c->slice_mask = 255;
        c->flags &= (uint8_t)~L3_INTERLEAVED;
        c->slice_shift = (uint32_t)Log_2(c->core.size);
    } else {
        sim_panic("No clue how to handle %d-slice L3.", n);
    }

    // 7. Bus times from the L2 line.
    const L2CConfig *l2 = c->cache_config ? c->cache_config->l2 : nullptr;
    // Without an L2 configuration the sector size stands in for the L2 line, which also makes the
    // check in step 9 pass.
    uint32_t l2_line = l2 ? l2->core.line_size : c->core.sector_size;
    bool l2_perfect = l2 && (l2->core.options & CCORE_PERFECT);
    // The number of bus beats for one L2 line: 128 bytes over a 16-byte bus take 8 cycles. A zero
    // width or a perfect cache makes the transfer free. Step 11 converts both times to ticks.
    c->rd_bus_time = l2_perfect || !c->rd_bus_width ? 0 : l2_line / c->rd_bus_width;
    c->wr_bus_time = (c->core.options & CCORE_PERFECT) || !c->wr_bus_width ? 0 : l2_line / c->wr_bus_width;

    // 8. Set shift of interleaved slices; a shared L3 spreads over the chip's L3s.
    if ((c->flags & L3_INTERLEAVED) && c->slice_mask != 255)
        c->core.index_shift = (uint8_t)(line_shift + slice_bits);
    // The lowest selecting bits now choose the L3 on the chip, so slice and set selection both
    // move up. With 2 L3s per chip, shifts of 7 and 9 become 8 and 10.
    if (c->shared != 0 && per_chip > 1) {
        uint32_t bits = (uint32_t)Log_2(per_chip);
        c->slice_shift += bits;
        c->core.index_shift = (uint8_t)(c->core.index_shift + bits);
    }

    // 9. Sectors carry one L2 line.
    if (c->core.sector_size != l2_line)
        sim_panic("L3 sector_size(%d) != L2 line_size(%d)", c->core.sector_size, l2_line);
    c->core.sector_mask = (uint8_t)(c->core.sector_size - 1);

    // 10. A private engine must ask the L2 first.
    if (c->use_private_pe && !(c->flags & L3_PREF_SNOOP_L2))
        sim_panic("No support for L3-generated prefetch not snoop L2.");
    // Prefetches into the L3 wait for a prefetch-queue entry: without one they would be refused
    // for ever, and their sender would retry for ever.
    if (c->pfq_size == 0 && c->use_private_pe)
        sim_panic("L3: pfq_size must be at least 1 when use_private_pe is on");
    if (c->pfq_size == 0 && l2 && l2->l2pref_to_l3)
        sim_panic("L3: pfq_size must be at least 1 when the L2's l2pref_to_l3 is on");

    // 11. Cycles to ticks.
    uint64_t cache_ticks = ticks_per_cycle(g->clock);
    c->max_snoop_delay *= cache_ticks;
    c->triangle_epsilon *= cache_ticks;
    c->delay_post_cresp *= cache_ticks;
    uint64_t ticks = ticks_per_cycle(c->domain);
    // A new time key must be added to this list, or it stays in cycles while the others are ticks.
    // The pace steps and retry delays are left out and keep their configured scale.
    uint64_t *own[] = {&c->lco_reset_cycle,  &c->l2_to_l3_delay,   &c->l3_to_l2_delay,   &c->miss2PB_delay,
                       &c->send_breq_delay,  &c->min_breq_gap,     &c->no_bus_delay,     &c->data2bus_delay,
                       &c->push2bus_delay,   &c->pbi2L3_delay,     &c->snoop2L3_delay,   &c->cresp2L3_delay,
                       &c->bus_trail_cycles, &c->rd_bus_time,      &c->wr_bus_time,      &c->pref_min_intrvl,
                       &c->pref_max_intrvl,  &c->pref_decr_intrvl, &c->pref_pace_window, &c->co_min_intrvl,
                       &c->co_max_intrvl,    &c->co_decr_intrvl,   &c->co_pace_window};
    for (uint64_t *value : own)
        *value *= ticks;
}

// Expects a fixed configuration: it divides tick values back into cycles, so the listing shows
// times as they were configured.
void L3Cache_config_print(L3CConfig *c)
{
    uint64_t tpc = ticks_per_cycle(c->domain);
    // Works on a copy, so that the full size can be listed while c->core keeps the size of one
    // slice.
    CacheCoreConfig whole = c->core;
    whole.size = c->total_size;
    CacheCore_config_print(&whole, c->domain, "L3");
    if (c->num_slices == 3) Config_print(" hash base:%s", ID2Name(hashBaseName, c->hash_base));
    Config_print(" number of slices:%d", c->num_slices);
    Config_print(" interleaved:%d", (c->flags & L3_INTERLEAVED) ? 1 : 0);
    Config_print(" position:%s", ID2Name(l3PositionName, c->position));
    Config_print(" Read queue size:%d", c->rdq_size);
    Config_print(" Prefetch queue size:%d", c->pfq_size);
    Config_print(" CI queue size:%d", c->ciq_size);
    Config_print(" CO queue size:%d", c->coq_size);
    Config_print(" Snoop queue size:%d", c->snpq_size);
    Config_print(" Inject queue size:%d", c->injectq_size);
    Config_print(" read bus width:%d", c->rd_bus_width);
    Config_print(" write bus width:%d", c->wr_bus_width);
    Config_print(" l2miss_fill_l3:%s", on_off(c->flags & L3_L2MISS_FILL_L3));
    Config_print(" data_offchip:%s", on_off(c->flags & L3_DATA_OFFCHIP));
    Config_print(" co_policy:%s", ID2Name(coTypeName, c->co_policy));
    Config_print(" clean_co_retries:%d", c->clean_co_retries);
    Config_print(" snarf_castouts:%d", (c->flags & L3_SNARF_CASTOUTS) ? 1 : 0);
    Config_print(" snoop_castouts:%d", (c->flags & L3_SNOOP_CASTOUTS) ? 1 : 0);
    Config_print(" snarf_castout_options:%d", c->snarf_castout_options);
    Config_print(" shared:%s", ID2Name(l3ShareTypeName, c->shared));
    Config_print(" parallel_w_l2:%s", on_off(c->flags & L3_IN_PARALLEL_W_L2));
    uint64_t cache_tpc = ticks_per_cycle(cacheGlobalConfig.clock);
    // One row of the listing: the format, the value in ticks, and the ticks per cycle that undo
    // its conversion. The divisor must be that of the clock used in L3Cache_config_fix, hence
    // cache_tpc for the two general keys.
    struct Line {
        const char *format;
        uint64_t value;
        uint64_t per;
    };
    const Line lines[] = {
        {" l2_to_l3_delay:%ld", c->l2_to_l3_delay, tpc},
        {" l3_to_l2_delay:%ld", c->l3_to_l2_delay, tpc},
        {" miss2PB_delay:%ld", c->miss2PB_delay, tpc},
        {" send_breq_delay:%ld", c->send_breq_delay, tpc},
        {" min_breq_gap  :%ld", c->min_breq_gap, tpc},
        {" data2bus_delay:%ld", c->data2bus_delay, tpc},
        {" push2bus_delay:%ld", c->push2bus_delay, tpc},
        {" pbi2L3_delay:%ld", c->pbi2L3_delay, tpc},
        {" snoop2L3_delay:%ld", c->snoop2L3_delay, tpc},
        {" cresp2L3_delay:%ld", c->cresp2L3_delay, tpc},
        {" bus_trail_cycles:%ld", c->bus_trail_cycles, tpc},
        {" triangle_epsilon:%ld", c->triangle_epsilon, cache_tpc},
        {" delay_post_cresp:%ld", c->delay_post_cresp, cache_tpc},
        {" lco_reset_cycle:%ld", c->lco_reset_cycle, tpc},
        {" pref_min_intrvl:%ld", c->pref_min_intrvl, tpc},
        {" pref_max_intrvl:%ld", c->pref_max_intrvl, tpc},
        {" pref_decr_intrvl:%ld", c->pref_decr_intrvl, tpc},
        {" pref_pace_window:%ld", c->pref_pace_window, tpc},
    };
    for (const Line &l : lines)
        Config_print(l.format, (long)(l.value / l.per));
    Config_print(" pref_pace_step:%d", (int)c->pref_pace_step);
    Config_print(" co_min_intrvl:%ld", (long)(c->co_min_intrvl / tpc));
    Config_print(" co_max_intrvl:%ld", (long)(c->co_max_intrvl / tpc));
    Config_print(" co_decr_intrvl:%ld", (long)(c->co_decr_intrvl / tpc));
    Config_print(" co_pace_window:%ld", (long)(c->co_pace_window / tpc));
    Config_print(" co_pace_step:%d", (int)c->co_pace_step);
    Config_print(" edram:%s", on_off(c->use_edram));
    if (c->edram) EDram_config_print(c->edram, "L3");
    if (c->use_private_pe) {
        Config_print(" pref_snoop_l2:%s", on_off(c->flags & L3_PREF_SNOOP_L2));
        if (c->gpe_config) GPE_config_print(c->gpe_config, "L3");
    }
}

// Sums the used entries of four queues; the read and prefetch queues are not included. An L3
// without a configuration, such as one already cleaned up, gives 0.
uint32_t L3Cache_alive_trans(L3Cache *l3)
{
    uint32_t alive = 0;
    for (uint32_t s = 0; l3->config && s < l3->config->num_slices; s++) {
        const L3CSlice *slice = l3->slices + s;
        for (const CacheQ *q : {slice->ciq, slice->wiq, slice->coq, slice->snpq})
            if (q) alive += q->used;
    }
    return alive;
}

// Starts at the shortest interval, which L3Cache_config_fix has already turned into ticks. The
// zeroed times put no hold on the first request.
void L3CPacer_init(L3CPacer *pacer, uint64_t min_interval)
{
    pacer->interval = (uint32_t)min_interval;
    pacer->hold_until = pacer->next = pacer->last_decay = 0;
}

// The caller must have set chip and index_in_chip, which choose the bus and, in position 2, the
// L2. The configuration must already be fixed.
void L3Cache_init(GenericMachine *machine, L3Cache *l3, L3CConfig *c)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    l3->machine = machine;
    // A chip number beyond the bus table leaves the bus null, and the registration below is then
    // skipped.
    l3->bus = l3->chip < BUS_MAX_BUSES ? busArray[l3->chip] : nullptr;
    l3->config = c;
    l3->slices = QUARN_ZALLOC(c->num_slices ? c->num_slices : 1, L3CSlice);
    uint32_t flags = CACHE_CORE_LEVEL(3);
    if (l2cache_dataless) flags |= CACHE_CORE_DATALESS;
    // Detecting coherence misses is enabled only when there is another L3 that could take a line
    // away.
    if (g.num_l3s > 1) flags |= CACHE_CORE_DETECT_COH;
    uint32_t line = c->core.line_size;
    for (uint32_t s = 0; s < c->num_slices; s++) {
        L3CSlice *slice = l3->slices + s;
        slice->l3 = l3;
        slice->number = (int32_t)s;
        slice->array = Cache_core_new(&c->core, slice, c->domain, flags);
        slice->rdq = Cache_q_new(slice, c->rdq_size, 0, (int)line);
        slice->pfq = Cache_q_new(slice, c->pfq_size, 0, (int)line);
        slice->ciq = Cache_q_new(slice, c->ciq_size, 0, (int)line);
        slice->wiq = Cache_q_new(slice, c->injectq_size, 0, (int)line);
        slice->coq = Cache_q_new(slice, c->coq_size, 0, (int)line);
        // Snoop entries get no line buffer, unlike those of the other five queues. L3Cache_cleanup
        // deletes this queue with a matching 0.
        slice->snpq = Cache_q_new(slice, c->snpq_size, 0, 0);
        // The gate is sized like the CI queue, so its capacity follows ciq_size.
        slice->install_gate = gate_new(tsim, c->ciq_size);
    }
    l3->sector_size = c->core.sector_size;
    l3->line_size = c->core.line_size;
    uint32_t chips = g.num_chips ? g.num_chips : 1;
    l3->l3s_per_chip = g.num_l3s / chips ? g.num_l3s / chips : 1;
    // The lateral target starts at this L3 itself, counted within the chip.
    l3->lateral_target = l3->index_in_chip;
    l3->lateral_reset = c->lco_reset_cycle;
    L3CPacer_init(&l3->pref_pacer, c->pref_min_intrvl);
    L3CPacer_init(&l3->co_pacer, c->co_min_intrvl);
    // Position 1 puts the L3 on the bus as an agent of its own, with its own handlers and its own
    // request pacer. That pacer belongs to the L3 and is freed in L3Cache_cleanup.
    if (c->position == 1) {
        if (l3->bus)
            l3->agent = Bus_register_l3c(l3->bus, l3, "L3", 1, 1, &l3->ports, L3Cache_snoop, 0, L3Cache_cresp,
                                         0, L3Cache_data_arrived, 1, L3Cache_done);
        l3->pbi = QUARN_ZALLOC(1, CachePBI);
        l3->pbi->gate = pgate_new(tsim, c->max_snoop_breqs);
        l3->pbi->last = 0;
    } else if (c->position == 2) {
        L2Cache *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
        uint32_t per_chip = g.num_l2s / chips;
        // Pairs each L3 with the L2 at the same place: with 4 L2s per chip, index 2 on chip 1
        // gives 1 * 4 + 2 = 6.
        uint32_t k = l3->chip * per_chip + l3->index_in_chip;
        if (l2s && k < g.num_l2s) {
            L2Cache *l2 = l2s + k;
            // The L3 acts on the bus under its L2's agent number, pacer and command port. These
            // are copied here, so the L2 must be initialised first, and the pacer stays the L2's
            // property.
            l3->agent = (int32_t)l2->bus_side.agent;
            l3->pbi = &l2->bus_side.pacer;
            l3->ports = l2->bus_side.cmd_port;
        }
    } else {
        sim_panic("Unrecognized L3 position %d\n", c->position);
    }
    // Must precede the eDRAM, which is given a pointer to its counters inside these statistics.
    l3->stats = L3Cache_stats_init(c);
    if (c->edram) l3->edram = EDram_new(c->edram, l3->stats->edram, tsim);
    if (c->use_private_pe && c->gpe_config) {
        // Each pool element holds a transaction followed by room for one line, rounded up to a
        // multiple of 8 bytes: 128 stays 128, and 100 would become 104.
        int trans = (int)(sizeof(CacheTrans) + ((line + 7u) & ~7u));
        l3->pref_pool = FastMalloc_LinkList_New("l3c-trans", trans, 32, 0);
        l3->gpe_stats = QUARN_ZALLOC(1, GPEStats);
        l3->pe = GPE_new(machine, l3, c->gpe_config, l3->gpe_stats, L3Cache_gpe_pref, c->domain);
    }
}

// Does nothing without a configuration, so it may be called on an L3 that was never set up or has
// already been cleaned.
void L3Cache_cleanup(L3Cache *l3)
{
    L3CConfig *c = l3->config;
    if (!c) return;
    // gpe_stats is set only together with the prefetch engine, so it also tells whether there is
    // one. The engine goes first because it was given a pointer to these counters.
    if (l3->gpe_stats) GPE_delete(static_cast<GenericPE *>(l3->pe));
    if (l3->gpe_stats) QUARN_FREE(l3->gpe_stats);
    l3->gpe_stats = nullptr;
    l3->pe = nullptr;
    if (l3->pref_pool) FastMalloc_Free(l3->pref_pool);
    EDram_delete(l3->edram);
    l3->edram = nullptr;
    l3->pref_pool = nullptr;
    L3Cache_stats_cleanup(l3->stats);
    // Only an L3 on the bus owns its pacer. In position 2 the pointer leads into the L2, and
    // freeing it here would damage that L2.
    if (c->position == 1 && l3->pbi) {
        if (l3->pbi->gate) pgate_free(l3->pbi->gate);
        QUARN_FREE(l3->pbi);
    }
    for (uint32_t s = 0; l3->slices && s < c->num_slices; s++) {
        L3CSlice *slice = l3->slices + s;
        if (slice->install_gate) gate_free(slice->install_gate);
        CacheQ *with_data[] = {slice->rdq, slice->pfq, slice->ciq, slice->wiq, slice->coq};
        // The 1 says that these queues were created with line buffers; it has to agree with the
        // sizes given in L3Cache_init.
        for (CacheQ *q : with_data)
            Cache_q_delete(q, 1);
        Cache_q_delete(slice->snpq, 0);
        if (slice->array) Cache_core_delete(slice->array);
    }
    if (l3->slices) QUARN_FREE(l3->slices);
    // Clears chip and index_in_chip as well, so both must be set again before another
    // L3Cache_init.
    memset(l3, 0, sizeof *l3);
}

// Queue statistics are sized from the configuration, so the same configuration must be passed when
// they are reset, added or printed. The eDRAM part exists only when c->edram does.
L3CStats *L3Cache_stats_init(const L3CConfig *c)
{
    L3CStats *stats = QUARN_ZALLOC(1, L3CStats);
    for (uint32_t q = 0; q < 6; q++)
        stats->queues[q] = Cache_stats_q_new(queue_size(c, q));
    if (c->edram) {
        stats->edram = QUARN_ZALLOC(1, EDramStats);
        EDram_stats_init(stats->edram, c->edram);
    }
    return stats;
}

void L3Cache_stats_reset(L3CStats *stats, const L3CConfig *c)
{
    memset(stats->words, 0, sizeof stats->words);
    for (uint32_t q = 0; q < 6; q++)
        Cache_stats_q_reset(stats->queues[q], queue_size(c, q));
    if (stats->edram) EDram_stats_reset(stats->edram, c->edram);
}

// Both records must have been made for the same queue sizes, as one size is used for each pair of
// queues.
void L3Cache_stats_add(L3CStats *sum, const L3CStats *stats, const L3CConfig *c)
{
    for (uint32_t q = 0; q < 6; q++)
        Cache_stats_q_add(sum->queues[q], stats->queues[q], queue_size(c, q));
    // Adds words 6 to 130 and leaves out L3S_BG_KILLS. A new counter outside that range would be
    // missing from the totals.
    for (uint32_t w = 6; w < 131; w++)
        if (w != L3S_BG_KILLS) sum->words[w] += stats->words[w];
    if (sum->edram && stats->edram) EDram_stats_add(sum->edram, stats->edram);
}

// Accepts null. The loop takes the queue pointers by reference, so each is cleared once its
// statistics are deleted.
void L3Cache_stats_cleanup(L3CStats *stats)
{
    if (!stats) return;
    for (uint64_t *&h : stats->queues) {
        Cache_stats_q_delete(h);
        h = nullptr;
    }
    if (stats->edram) QUARN_FREE(stats->edram);
    QUARN_FREE(stats);
}

namespace
{

// Ticks are first cut down to whole cycles: 1000 ticks at 8 per cycle over 50 requests give 125 /
// 50 = 2.5. A count of zero gives 0 and not a division by zero.
double average(uint64_t ticks, uint64_t per_cycle, uint64_t count)
{
    return count ? (double)(ticks / per_cycle) / (double)count : 0.0;
}

// Returns 0 for an empty whole; 1 of 8 gives 12.5.
double percent(uint64_t part, uint64_t whole)
{
    return whole ? 100.0 * (double)part / (double)whole : 0.0;
}

} // namespace

// Expects counts as stored, with times in ticks, and converts them here. For the request kinds,
// the word after the count holds the summed latency, so L3S_RD + 1 belongs to L3S_RD.
void L3Cache_stats_print(const L3CStats *s, const L3CConfig *c)
{
    const uint64_t *w = s->words;
    uint64_t tpc = ticks_per_cycle(c->domain);
    for (uint32_t q = 0; q < 6; q++)
        Cache_stats_q_print(s->queues[q], queue_size(c, q), queue_names[q]);
    Stat_print(25, "RD requests: %ld; latency=%.2f", (long)w[L3S_RD], average(w[L3S_RD + 1], tpc, w[L3S_RD]));
    // Prefetches have a third word, L3S_PF + 2, for their bus time, averaged over the same count.
    Stat_print(25, "PF requests: %ld; latency=%.2f bus=%.2f", (long)w[L3S_PF],
               average(w[L3S_PF + 1], tpc, w[L3S_PF]), average(w[L3S_PF + 2], tpc, w[L3S_PF]));
    Stat_print(25, "CO requests: %ld; latency=%.2f", (long)w[L3S_CO], average(w[L3S_CO + 1], tpc, w[L3S_CO]));
    Stat_print(25, "PUSH requests: %ld; latency=%.2f", (long)w[L3S_PUSH],
               average(w[L3S_PUSH + 1], tpc, w[L3S_PUSH]));
    Stat_print(25, "INJECT requests: %ld; latency=%.2f", (long)w[L3S_INJECT],
               average(w[L3S_INJECT + 1], tpc, w[L3S_INJECT]));
    for (uint32_t src = 0; src < L3_CI_SOURCES; src++) {
        uint64_t n = w[L3S_CI + src];
        // Sources that made no CI requests are left out of the report.
        if (!n) continue;
        char name[32];
        snprintf(name, sizeof name, "%s_CI", ID2Name(l3CISrcName, (int32_t)src));
        Stat_print(25, "%s: %ld; latency=%.2f", name, (long)n, average(w[L3S_CI_LAT + src], tpc, n));
        // Each wait is averaged over all requests of this source, including those that did not
        // wait, so the four figures can be compared with the latency above.
        Stat_print(25, "%s_Wait: arb=%.2f/set=%.2f/line=%.2f/co=%.2f", name,
                   average(w[L3S_WAIT_ARB + src], tpc, n), average(w[L3S_WAIT_SET + src], tpc, n),
                   average(w[L3S_WAIT_LINE + src], tpc, n), average(w[L3S_WAIT_CO + src], tpc, n));
    }
    Stat_print(25, "Pump_changes:%ld", (long)w[L3S_PUMP_CHANGES]);
    Stat_print(25, "ReadP2ReadA:%ld", (long)w[L3S_READP2READA]);
    Stat_print(25, "Snoop_invals:%ld", (long)w[L3S_SNOOP_INVALS]);
    Stat_print(25, "Snoop_pushes:%ld", (long)w[L3S_SNOOP_PUSHES]);
    Stat_print(25, "Bypass reqs: %ld", (long)w[L3S_BYPASS_REQS]);
    // The five counters follow the values of l3ReservePutName, so a new outcome needs a name
    // there, a counter and a higher bound in both of these loops.
    for (uint32_t i = 0; i < 5; i++)
        Stat_print(25, "Bypassed lines %s:%ld", ID2Name(l3ReservePutName, (int32_t)i),
                   (long)w[L3S_BYPASSED + i]);
    Stat_print(25, "Prefetch-requests:%ld", (long)w[L3S_PREF_REQS]);
    for (uint32_t i = 0; i < 5; i++)
        Stat_print(25, "Prefetched lines %s:%ld", ID2Name(l3ReservePutName, (int32_t)i),
                   (long)w[L3S_PREFETCHED + i]);
    Stat_print(25, "Dirty victims:%ld", (long)w[L3S_DIRTY_VICTIMS]);
    Stat_print(25, "Clean victims:%ld", (long)w[L3S_CLEAN_VICTIMS]);
    Stat_print(25, "Castouts:     %ld", (long)w[L3S_CASTOUTS]);
    Stat_print(25, "Partial castouts:%ld", (long)w[L3S_PARTIAL_COS]);
    CacheStats_print_state_array(w + L3S_CO_ACCEPTED, w[L3S_CO_ACCEPTED_LAT] / tpc, "Castouts accepted");
    CacheStats_print_state_array(w + L3S_CO_HITTING, 1, "Castouts hitting L3");
    uint64_t taken = w[L3S_SNARF_TAKEN];
    if (taken) {
        // Lines both accessed locally and snooped are in both counts, so they are subtracted once:
        // 10 local and 6 snooped with 2 in both make 14 used.
        uint64_t used = w[L3S_SNARF_LOCAL] + w[L3S_SNARF_SNOOPED] - w[L3S_SNARF_BOTH];
        Stat_print(1, "Snarfs:");
        Stat_print(25, "  Total acked:       %ld", (long)w[L3S_SNARF_ACKED]);
        Stat_print(25, "  Total kills:       %ld", (long)w[L3S_CASTOUT_KILLS]);
        Stat_print(25, "  Total taken:       %ld", (long)taken);
        Stat_print(25, "  Accessed locally:  %ld; %.2f%%", (long)w[L3S_SNARF_LOCAL],
                   percent(w[L3S_SNARF_LOCAL], taken));
        Stat_print(25, "  Snooped to others: %ld; %.2f%%", (long)w[L3S_SNARF_SNOOPED],
                   percent(w[L3S_SNARF_SNOOPED], taken));
        Stat_print(25, "  Accessed/Snooped:  %ld; %.2f%%", (long)w[L3S_SNARF_BOTH],
                   percent(w[L3S_SNARF_BOTH], taken));
        Stat_print(25, "  Total used:        %ld; %.2f%%", (long)used, percent(used, taken));
    } else {
        // Without snarfed lines the percentages would say nothing, so only the castout kills are
        // shown.
        Stat_print(25, "Castout kills:%ld", (long)w[L3S_CASTOUT_KILLS]);
    }
    const char *titles[2] = {"Prefetch Injects:", "Kill Injects:"};
    for (uint32_t k = 0; k < 2; k++) {
        // The OR is zero only when all three counters are, so a group with no injections prints no
        // heading.
        if (!(w[L3S_OWN_REJECTS + k] | w[L3S_OTHER_REJECTS + k] | w[L3S_ACCEPTS + k])) continue;
        Stat_print(25, "%s", titles[k]);
        Stat_print(25, "  Own rejects:   %ld", (long)w[L3S_OWN_REJECTS + k]);
        Stat_print(25, "  Other rejects: %ld", (long)w[L3S_OTHER_REJECTS + k]);
        Stat_print(25, "  Accepts: %ld; latency=%.2f", (long)w[L3S_ACCEPTS + k],
                   average(w[L3S_ACCEPT_LAT + k], tpc, w[L3S_ACCEPTS + k]));
    }
    if (s->edram) EDram_stats_print(s->edram, c->edram, "L3");
}

// Adds all L3s into a temporary record and prints that once. The first L3's configuration sizes
// and scales the whole sum, so the others need the same queue sizes and clock rate. Nothing is
// printed when there are no L3s or the first has no configuration.
void L3Cache_stats_print_sum(void)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    L3Cache *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    if (!l3s || g.num_l3s == 0 || !l3s[0].config) return;
    const L3CConfig *c = l3s[0].config;
    L3CStats *sum = L3Cache_stats_init(c);
    for (uint32_t i = 0; i < g.num_l3s; i++)
        if (l3s[i].stats) L3Cache_stats_add(sum, l3s[i].stats, c);
    Stat_print_set_tag("L3Cache");
    L3Cache_stats_print(sum, c);
    // The sum was allocated here and belongs to this function; the L3s keep their own counters
    // unchanged.
    L3Cache_stats_cleanup(sum);
}

// The L3 adds nothing to the verbose report.
void L3Cache_stats_print_verbose(void) {}
