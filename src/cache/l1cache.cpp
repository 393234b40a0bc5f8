// The L1 data cache's configuration, construction, teardown and statistics.
#include "cache/l1cache.h"

#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/l2cache.h"
#include "processor/config/config_getters.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

// Reads the settings of an L1 unit, builds and tears down the unit from them, and keeps its
// counters. Delays are read in cycles; the fix step then turns them into ticks and derives the
// port mask and the line ratio, so it must run after the config init and once only, as a second
// run would scale the delays again. The unit and its histogram take their sizes from the
// configuration, so the statistics functions must be given the same lmq_size throughout.
const char *const SECTION = "cache/l1d";

// A missing domain or a zero rate counts as 1 tick per cycle, which leaves a delay unchanged
// instead of wiping it to 0.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

} // namespace

void L1Cache_config_init(L1CConfig **configs, PropertyList *list, int32_t unit)
{
    // A nonzero result ends the init here, so this unit's configuration is neither allocated nor
    // read from the list.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    // Zeroed memory matters: domain, threads and the derived fields are not set in this function
    // and stay 0 until later steps fill them.
    L1CConfig *c = QUARN_ZALLOC(1, L1CConfig);
    configs[unit] = c;
    c->unit = (uint16_t)unit;
    // The value of the "cache" section serves as default for the unit's own setting: 2 there and
    // nothing in "cache/l1d" gives 2, nothing in either gives 1.
    uint64_t cores = get_plist_int_wd(list, "cache", 0, "cores_per_l1", 1);
    c->cores_per_l1 = (uint16_t)get_plist_int_wd(list, SECTION, unit, "cores_per_l1", cores);
    CacheCore_config_init(&c->core, list, SECTION, unit);
    c->lmq_size = (uint16_t)get_plist_int_wd(list, SECTION, unit, "lmq_size", 8);
    // Must follow lmq_size, its default. With both at 8 a single thread may fill the whole queue.
    c->thread_lmq_size = (uint16_t)get_plist_int_wd(list, SECTION, unit, "thread_lmq_size", c->lmq_size);
    c->max_coals = (uint8_t)get_plist_int_wd(list, SECTION, unit, "max_coals", 1);
    c->reissue_delay = (uint32_t)get_plist_int_wd(list, SECTION, unit, "reissue_delay", 2);
    c->wr_update_lru = (uint8_t)get_plist_bit_wd(list, SECTION, unit, "wr_update_lru", 0);
    c->merge_only_pref = (uint8_t)get_plist_bit_wd(list, SECTION, unit, "merge_only_pref", 0);
    c->virtual_tag = (uint8_t)get_plist_bit_wd(list, SECTION, unit, "virtual_tag", 0);
    c->reload2use_delay = (uint32_t)get_plist_int_wd(list, SECTION, unit, "reload2use_delay", 4);
    c->merged2use_delay = (uint32_t)get_plist_int_wd(list, SECTION, unit, "merged2use_delay", 1);
    c->same_slice_pace = (uint32_t)get_plist_int_wd(list, SECTION, unit, "same_slice_pace", 0);
}

void L1Cache_config_fix(cacheGlobalConfig_s *global, CacheConfig *unit, L1CConfig *c)
{
    CacheCore_config_fix(&c->core, c->domain);
    // With no core count, all threads are taken to share one core, which also avoids a division by
    // zero.
    uint32_t threads_per_core = global->num_cores ? global->num_threads / global->num_cores : global->num_threads;
    // The timed look-up keeps one bit per thread in a 16-bit field (core_thread & 15), so a thread
    // 16 would share the bit of thread 0. 64 threads on 4 cores give 16 and pass.
    if (c->virtual_tag && threads_per_core > 16) sim_panic("No virtual tag for SMT32 and beyond");
    uint64_t ticks = ticks_per_cycle(c->domain);
    // At 4 ticks per cycle the default of 2 cycles becomes 8 ticks. The product is cut to 32 bits.
    c->reissue_delay = (uint32_t)(c->reissue_delay * ticks);
    c->reload2use_delay = (uint32_t)(c->reload2use_delay * ticks);
    c->merged2use_delay = (uint32_t)(c->merged2use_delay * ticks);
    c->same_slice_pace = (uint32_t)(c->same_slice_pace * ticks);
    uint32_t ports = 1;
    // Rounds the port count up to a power of two so that an AND can pick a port: 3 ports give 4
    // and mask 3, while 0 or 1 port gives mask 0. The mask can thus exceed the last real port.
    while (ports < c->core.dir_ports)
        ports <<= 1;
    c->read_port_mask = (uint8_t)(ports - 1);
    const CacheCoreConfig *l2 = unit && unit->l2 ? &unit->l2->core : nullptr;
    c->l2_line_size = l2 ? l2->line_size : c->core.line_size;
    // A 128-byte L2 line over 64-byte L1 lines gives 2, and without an L2 the ratio is 1. An L2
    // line shorter than the L1 line gives 0, which users of the ratio have to handle.
    c->l2_ratio = (uint8_t)(c->core.line_size ? c->l2_line_size / c->core.line_size : 1);
}

void L1Cache_init(L1Cache *l1, L1CConfig *config, uint32_t num_l1s)
{
    // The unit only borrows the configuration; L1Cache_cleanup does not free it.
    l1->config = config;
    uint32_t flags = CACHE_CORE_LEVEL(1);
    if (l1cache_dataless) flags |= CACHE_CORE_DATALESS;
    if (num_l1s > 1) flags |= CACHE_CORE_DETECT_COH;
    l1->array = Cache_core_new(&config->core, l1, config->domain, flags);
    l1->lmq = Cache_lmq_new(l1, config->lmq_size, config->max_coals);
    L1Cache_stats_init(&l1->stats, config);
    // At least one counter is allocated, even when threads is still 0.
    l1->thread_misses = QUARN_ZALLOC(config->threads ? config->threads : 1, uint16_t);
    // No slice has number -1, so the first store is not held back by the same-slice pacing.
    l1->last_store_slice = -1;
}

void L1Cache_cleanup(L1Cache *l1)
{
    if (l1->thread_misses) QUARN_FREE(l1->thread_misses);
    L1Cache_stats_cleanup(&l1->stats);
    if (l1->array) Cache_core_delete(l1->array);
    Cache_lmq_delete(l1->lmq);
    l1->thread_misses = nullptr;
    l1->array = nullptr;
    l1->lmq = nullptr;
}

void L1Cache_stats_init(L1CacheStats *stats, const L1CConfig *config)
{
    // Overwrites the histogram pointer without freeing it, so statistics already in use go through
    // L1Cache_stats_reset instead.
    memset(stats, 0, sizeof *stats);
    stats->lmq_histogram = Cache_stats_q_new(config->lmq_size);
}

void L1Cache_stats_reset(L1CacheStats *stats, const L1CConfig *config)
{
    // The buffer is kept across the memset, which would otherwise lose its only pointer here; its
    // buckets are cleared separately.
    uint64_t *histogram = stats->lmq_histogram;
    memset(stats, 0, sizeof *stats);
    stats->lmq_histogram = histogram;
    if (histogram) Cache_stats_q_reset(histogram, config->lmq_size);
}

void L1Cache_stats_cleanup(L1CacheStats *stats)
{
    if (stats->lmq_histogram) Cache_stats_q_delete(stats->lmq_histogram);
    stats->lmq_histogram = nullptr;
}

// Adds one unit's counters into a sum. last_ea is left out, being an address and not a count.
void L1Cache_stats_add(L1CacheStats *sum, const L1CacheStats *s, const L1CConfig *config)
{
    Cache_misses_add(sum->misses, s->misses);
    // Both histograms need lmq_size buckets; if either is absent, the sum's buckets stay as they
    // are.
    if (sum->lmq_histogram && s->lmq_histogram)
        Cache_stats_q_add(sum->lmq_histogram, s->lmq_histogram, config->lmq_size);
    sum->invalidations += s->invalidations;
    sum->reissues += s->reissues;
    sum->coalesced += s->coalesced;
    sum->store_hit_reload += s->store_hit_reload;
    sum->stuck_lines += s->stuck_lines;
    for (uint32_t i = 0; i < L1_HIT_TYPES; i++) {
        sum->merged_data[i] += s->merged_data[i];
        sum->merged_pref[i] += s->merged_pref[i];
    }
    sum->partial_loaded += s->partial_loaded;
    sum->partial_merged += s->partial_merged;
    sum->setp_match_hits += s->setp_match_hits;
    sum->setp_dir_misses += s->setp_dir_misses;
    sum->setp_vtag_misses += s->setp_vtag_misses;
    sum->setp_both_misses += s->setp_both_misses;
    sum->setp_vtag_aliases += s->setp_vtag_aliases;
    sum->setp_mismatch_hits += s->setp_mismatch_hits;
    sum->dcbto_rejects += s->dcbto_rejects;
    sum->dcbto_issues += s->dcbto_issues;
}

void L1Cache_stats_print(const L1CacheStats *s, const L1CConfig *config)
{
    Cache_misses_print(s->misses);
    if (s->lmq_histogram) Cache_stats_q_print(s->lmq_histogram, config->lmq_size, "LMQ");
    Stat_print(25, "reissues:        %ld", (long)s->reissues);
    Stat_print(25, "invalidations:   %ld", (long)s->invalidations);
    Stat_print(25, "coalesced:       %ld", (long)s->coalesced);
    Stat_print(25, "store-hit-reload:%ld", (long)s->store_hit_reload);
    Stat_print(25, "stuck lines:     %ld", (long)s->stuck_lines);
    Stat_print(25, "partial loaded:  %ld", (long)s->partial_loaded);
    Stat_print(25, "partial merged:  %ld", (long)s->partial_merged);
    for (uint32_t i = 0; i < L1_HIT_TYPES - 1; i++)
        Stat_print(25, "L1_M (data) from %s: %ld", ID2Name(cacheHitTypeName, i), (long)s->merged_data[i]);
    for (uint32_t i = 0; i < L1_HIT_TYPES - 1; i++)
        Stat_print(25, "L1_M (prefetch) from %s: %ld", ID2Name(cacheHitTypeName, i), (long)s->merged_pref[i]);
    // These lines are left out when there was neither a match hit nor a miss in both, as when set
    // prediction is off.
    if (s->setp_match_hits + s->setp_both_misses != 0) {
        Stat_print(25, "SETP match hits:   %ld", (long)s->setp_match_hits);
        Stat_print(25, "SETP mismatch hits:%ld", (long)s->setp_mismatch_hits);
        Stat_print(25, "SETP dir misses:   %ld", (long)s->setp_dir_misses);
        Stat_print(25, "SETP vtag misses:  %ld", (long)s->setp_vtag_misses);
        Stat_print(25, "SETP both misses:  %ld", (long)s->setp_both_misses);
        Stat_print(25, "SETP vtag aliases: %ld", (long)s->setp_vtag_aliases);
    }
    Stat_print(25, "DCBTO rejects:   %ld", (long)s->dcbto_rejects);
    Stat_print(25, "DCBTO issues:    %ld", (long)s->dcbto_issues);
}
