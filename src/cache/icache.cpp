// The instruction cache's configuration, construction, teardown and statistics.
#include "cache/icache.h"

#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "memory/memory_map.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/l2cache.h"
#include "processor/config/config_getters.h"
#include "runtime/alloc.h"
#include "runtime/stat_print.h"

namespace
{

// Sets up the L1 instruction cache and keeps its counters. Each unit's settings are read from the
// property list in cycles, then a fix step turns them into ticks and derives the values that
// depend on thread count and L2 line size. The cache is built from the fixed settings: a line
// array, a load-miss queue and a statistics block. Statistics are reset, summed and printed with
// the same configuration that sized their histogram. The untimed entry points at the end tolerate
// a hierarchy that does not exist, except the direct load.
const char *const SECTION = "cache/l1i";

} // namespace

void ICache_config_init(ICConfig **configs, PropertyList *list, int32_t unit)
{
    // A non-zero result ends the read here, so the lookups below run only when no other unit's
    // data was taken over.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    ICConfig *c = QUARN_ZALLOC(1, ICConfig);
    configs[unit] = c;
    c->unit = (uint16_t)unit;
    // The "cache" section supplies the default and the unit's own section can override it; with
    // neither present the value is 1.
    uint64_t cores = get_plist_int_wd(list, "cache", 0, "cores_per_l1", 1);
    c->cores_per_l1 = (uint16_t)get_plist_int_wd(list, SECTION, unit, "cores_per_l1", cores);
    CacheCore_config_init(&c->core, list, SECTION, unit);
    c->lmq_size = (uint16_t)get_plist_int_wd(list, SECTION, unit, "lmq_size", 4);
    c->max_coals = (uint16_t)get_plist_int_wd(list, SECTION, unit, "max_coals", 0);
    c->prefetch_distance = (uint8_t)get_plist_int_wd(list, SECTION, unit, "prefetch_distance", 1);
    c->one_miss_a_thread = (uint8_t)get_plist_bit_wd(list, SECTION, unit, "one_miss_a_thread", 1);
    c->reissue_delay = (uint32_t)get_plist_int_wd(list, SECTION, unit, "reissue_delay", 2);
    c->reload2use_delay = (uint32_t)get_plist_int_wd(list, SECTION, unit, "reload2use_delay", 3);
    c->start_miss_delay = (uint32_t)get_plist_int_wd(list, SECTION, unit, "start_miss_delay", 2);
}

// Must run once per configuration, because the delays are scaled in place and a second pass would
// multiply them again. The domain and thread count have to be set before it.
void ICache_config_fix(cacheGlobalConfig_s *, CacheConfig *unit, ICConfig *c)
{
    CacheCore_config_fix(&c->core, c->domain);
    // A missing domain or a zero tick count scales by 1, leaving the delays as they were read.
    uint64_t ticks = c->domain && c->domain->ticks_per_cycle ? c->domain->ticks_per_cycle : 1;
    c->reissue_delay = (uint32_t)(c->reissue_delay * ticks);
    c->reload2use_delay = (uint32_t)(c->reload2use_delay * ticks);
    c->start_miss_delay = (uint32_t)(c->start_miss_delay * ticks);
    // This overrides whatever max_coals was configured, including its default of 0.
    if (c->one_miss_a_thread) c->max_coals = 1;
    // Prefetching shrinks as threads share a core: 8 threads on 2 cores give 4 per core and
    // distance 0, while 4 threads on 2 cores cap a configured 3 at 1. With one thread per core the
    // configured distance stands.
    uint32_t per_core = c->cores_per_l1 ? c->threads / c->cores_per_l1 : c->threads;
    if (per_core > 2)
        c->prefetch_distance = 0;
    else if (per_core == 2 && c->prefetch_distance)
        c->prefetch_distance = 1;
    // Without an L2 the cache's own line size is used, which makes the ratio 1. With 128-byte L2
    // lines and 64-byte lines here the ratio is 2, the number of lines an instruction kill visits
    // per alias.
    const CacheCoreConfig *l2 = unit && unit->l2 ? &unit->l2->core : nullptr;
    c->l2_line_size = l2 ? l2->line_size : c->core.line_size;
    c->l2_ratio = (uint16_t)(c->core.line_size ? c->l2_line_size / c->core.line_size : 1);
}

// Needs a fixed configuration: the queue takes max_coals now, so a later fix would not reach it.
// The top pointer is not set here, yet the timed reload path indexes it by thread.
void ICache_init(ICache *ic, ICConfig *config, uint32_t num_l1s)
{
    ic->config = config;
    uint32_t flags = CACHE_CORE_LEVEL(0);
    if (l1cache_dataless) flags |= CACHE_CORE_DATALESS;
    if (num_l1s > 1) flags |= CACHE_CORE_DETECT_COH;
    ic->array = Cache_core_new(&config->core, ic, config->domain, flags);
    ic->lmq = Cache_lmq_new(ic, config->lmq_size, config->max_coals);
    ICache_stats_init(&ic->stats, config);
}

void ICache_cleanup(ICache *ic)
{
    ICache_stats_cleanup(&ic->stats);
    if (ic->array) Cache_core_delete(ic->array);
    Cache_lmq_delete(ic->lmq);
    // With the queue pointer cleared, ICache_alive_trans reports 0 for this cache.
    ic->array = nullptr;
    ic->lmq = nullptr;
}

// Overwrites the histogram pointer without freeing it, so live statistics must go through
// ICache_stats_reset instead.
void ICache_stats_init(ICacheStats *stats, const ICConfig *config)
{
    memset(stats, 0, sizeof *stats);
    stats->lmq_histogram = Cache_stats_q_new(config->lmq_size);
}

void ICache_stats_reset(ICacheStats *stats, const ICConfig *config)
{
    // The histogram is saved around the memset, so its allocation survives and only its buckets
    // are cleared.
    uint64_t *histogram = stats->lmq_histogram;
    memset(stats, 0, sizeof *stats);
    stats->lmq_histogram = histogram;
    if (histogram) Cache_stats_q_reset(histogram, config->lmq_size);
}

void ICache_stats_cleanup(ICacheStats *stats)
{
    if (stats->lmq_histogram) Cache_stats_q_delete(stats->lmq_histogram);
    stats->lmq_histogram = nullptr;
}

// The last fetch address is left out, being an address and not a count. Both histograms must have
// been sized with this configuration's lmq_size.
void ICache_stats_add(ICacheStats *sum, const ICacheStats *s, const ICConfig *config)
{
    Cache_misses_add(sum->misses, s->misses);
    if (sum->lmq_histogram && s->lmq_histogram)
        Cache_stats_q_add(sum->lmq_histogram, s->lmq_histogram, config->lmq_size);
    sum->invalidations += s->invalidations;
    sum->coalesces += s->coalesces;
    sum->cancels += s->cancels;
    sum->overwrites += s->overwrites;
    sum->pref_hit_idirs += s->pref_hit_idirs;
    sum->pref_hit_lmqs += s->pref_hit_lmqs;
    sum->pref_lmq_full += s->pref_lmq_full;
    sum->pref_set_busy += s->pref_set_busy;
    sum->pref_ciu_full += s->pref_ciu_full;
    sum->pref_issued += s->pref_issued;
}

void ICache_stats_print(const ICacheStats *s, const ICConfig *config)
{
    Cache_misses_print(s->misses);
    if (s->lmq_histogram) Cache_stats_q_print(s->lmq_histogram, config->lmq_size, "LMQ");
    Stat_print(25, "invalidations:   %ld", (long)s->invalidations);
    Stat_print(25, "coalesces:       %ld", (long)s->coalesces);
    Stat_print(25, "cancels:         %ld", (long)s->cancels);
    Stat_print(25, "overwrites:      %ld", (long)s->overwrites);
    Stat_print(25, "IPref hit IDIRs: %ld", (long)s->pref_hit_idirs);
    Stat_print(25, "IPref hit LMQs:  %ld", (long)s->pref_hit_lmqs);
    Stat_print(25, "IPref LMQ full:  %ld", (long)s->pref_lmq_full);
    Stat_print(25, "IPref set busy:  %ld", (long)s->pref_set_busy);
    Stat_print(25, "IPref CIU full:  %ld", (long)s->pref_ciu_full);
    Stat_print(25, "IPref issued:    %ld", (long)s->pref_issued);
}

void ICache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *destination)
{
    Cache_nodelay_ic_fetch(top, ea, pa, length);
    // The bytes come from memory and not from the filled line, so the result does not depend on
    // the array holding data.
    Cache_read_from_mem(top, pa, length, destination);
}

void ICache_nodelay_mode_load(MemoryClient *client, uint64_t ea, uint64_t pa, uint32_t length)
{
    CachesTop *top = client ? client->caches : nullptr;
    if (top && Cache_memory_host(client->machine, pa, 1)) Cache_nodelay_ic_fetch(top, ea, pa, length);
}

void ICache_preload(CachesTop *top, uint64_t ea, uint64_t pa)
{
    if (top && top->icache) Cache_nodelay_preload(top, top->icache->array, ea, pa);
}

uint32_t ICACHE_GET_LINE_SIZE(CachesTop *top)
{
    // Callers that divide by the size or build a mask from it must handle the 0.
    return top && top->icache && top->icache->config ? top->icache->config->core.line_size : 0;
}

extern "C" uint32_t Cache_GetICacheLineSize(MemoryClient *client)
{
    return ICACHE_GET_LINE_SIZE(client ? client->caches : nullptr);
}
