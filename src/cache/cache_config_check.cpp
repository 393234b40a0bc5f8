// Checks of the cache hierarchy's configuration as read.
#include "cache/cache_config_check.h"

#include <cstdarg>
#include <cstdio>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/ciu.h"
#include "cache/coherence.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/shared/edram.h"
#include "cache/shared/pe.h"
#include "processor/hooks/model_config_hooks.h"
#include "processor/records/generic_machine.h"

namespace
{

char read_refusal[512];

// The host memory the arrays of the hierarchy may take: far beyond any configuration of a real
// machine, far below what would exhaust a host.
constexpr uint64_t ARRAY_BUDGET = 4ull << 30;

bool power_of_2(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

template <typename... Values> int refuse(char *why, size_t size, const char *format, Values... values)
{
    snprintf(why, size, format, values...);
    return 1;
}

// Whether tree LRU has a tree for n ways: a power of two up to 16, or 3 times one up to 12.
bool tree_ways(uint32_t n)
{
    return (n >= 1 && n <= 16 && power_of_2(n)) || (n % 3 == 0 && n <= 12 && power_of_2(n / 3));
}

// The host bytes of one array: its line records, its sets and, holding data, its bytes.
uint64_t array_bytes(const CacheCoreConfig *c, bool data)
{
    if (c->size == 0 || c->assoc == 0 || c->line_size == 0) return 0;
    uint64_t lines = c->size / c->line_size;
    uint64_t sectors = c->sector_size ? c->line_size / c->sector_size : 1;
    return lines * (sectors ? sectors : 1) * sizeof(CacheLine) + lines / c->assoc * 64 + (data ? c->size : 0);
}

int check_edram(const EDramConfig *e, const char *section, char *why, size_t size)
{
    if (!e) return 0;
    if (!power_of_2(e->banks_per_slice))
        return refuse(why, size, "%s/edram_banks_per_slice %u is not a power of 2", section, e->banks_per_slice);
    const struct {
        uint32_t value;
        const char *key;
    } queues[] = {{e->hi_rd_q_size, "edram_hi_rd_q_size"},
                  {e->lo_rd_q_size, "edram_lo_rd_q_size"},
                  {e->wr_q_size, "edram_wr_q_size"}};
    for (const auto &q : queues)
        if (q.value == 0) return refuse(why, size, "%s/%s 0: the eDRAM's queues need room for 1", section, q.key);
    return 0;
}

int check_gpe(const GPEConfig *g, const char *section, char *why, size_t size)
{
    if (!g) return 0;
    if (g->min_distance == 0 || g->max_distance == 0)
        return refuse(why, size, "%s/pe_min_pref_dist %u and pe_max_pref_dist %u must be at least 1", section,
                      g->min_distance, g->max_distance);
    for (uint32_t i = 0; i < g->num_dtables; i++)
        if (!power_of_2(g->dtables[i].entries) || !power_of_2(g->dtables[i].associativity))
            return refuse(why, size, "%s: the entries (%u) and associativity (%u) of prefetch table %u must be "
                                     "powers of 2",
                          section, g->dtables[i].entries, g->dtables[i].associativity, i);
    if (!power_of_2(g->stable.entries) || !power_of_2(g->stable.associativity))
        return refuse(why, size, "%s/pe_stable_entries %u and pe_stable_associativity %u must be powers of 2",
                      section, g->stable.entries, g->stable.associativity);
    return 0;
}

int check_prefetch(const PEConfig *pe, char *why, size_t size)
{
    if (pe->max_l1_pref_dist < pe->min_l1_pref_dist)
        return refuse(why, size, "cache/prefetch/max_l1_pref_dist %u is below min_l1_pref_dist %u",
                      pe->max_l1_pref_dist, pe->min_l1_pref_dist);
    if (pe->max_l2_pref_dist < pe->min_l2_pref_dist)
        return refuse(why, size, "cache/prefetch/max_l2_pref_dist %u is below min_l2_pref_dist %u",
                      pe->max_l2_pref_dist, pe->min_l2_pref_dist);
    return 0;
}

// The slice count of a sliced level: 3, or a power of 2.
int check_slices(uint32_t slices, const char *section, char *why, size_t size)
{
    if (slices == 3 || power_of_2(slices)) return 0;
    return refuse(why, size, "%s/num_slices %u is neither 3 nor a power of 2", section, slices);
}

int check_l2(const cacheGlobalConfig_s &g, const L2CConfig *c, char *why, size_t size)
{
    if (check_slices(c->num_slices, "cache/l2", why, size)) return 1;
    if (c->core.dir_latency >= c->max_snoop_delay)
        return refuse(why, size, "cache/max_snoop_delay %lu must exceed cache/l2/dir_latency %lu",
                      (unsigned long)c->max_snoop_delay, (unsigned long)c->core.dir_latency);
    if (CacheCore_config_check(&c->core, "cache/l2", why, size)) return 1;
    if (c->use_edram && check_edram(c->edram, "cache/l2", why, size)) return 1;
    if (c->use_private_pe && check_gpe(c->gpe_config, "cache/l2", why, size)) return 1;
    (void)g;
    return 0;
}

int check_l3(const cacheGlobalConfig_s &g, const L3CConfig *c, char *why, size_t size)
{
    if (c->core.size == 0) return 0;
    if (c->position == 2 && c->shared != 0)
        return refuse(why, size, "%s", "cache/l3/shared: an L3 connected to its L2 (cache/l3/position) cannot be shared");
    uint32_t chips = g.num_chips ? g.num_chips : 1;
    if ((c->flags & L3_SNARF_CASTOUTS) && g.num_l3s / chips != 1 && c->shared != 0)
        return refuse(why, size, "%s", "cache/l3/snarf_castouts needs an L3 private to its L2 (cache/l3/shared)");
    if (c->core.dir_latency >= c->max_snoop_delay)
        return refuse(why, size, "cache/max_snoop_delay %lu must exceed cache/l3/dir_latency %lu",
                      (unsigned long)c->max_snoop_delay, (unsigned long)c->core.dir_latency);
    if (check_slices(c->num_slices, "cache/l3", why, size)) return 1;
    if (CacheCore_config_check(&c->core, "cache/l3", why, size)) return 1;
    const L2CConfig *l2 = c->cache_config ? c->cache_config->l2 : nullptr;
    uint32_t l2_line = l2 ? l2->core.line_size : c->core.sector_size;
    // The fix lowers a sector larger than the line to the line.
    uint32_t sector = c->core.sector_size > c->core.line_size ? c->core.line_size : c->core.sector_size;
    if (sector != l2_line)
        return refuse(why, size, "cache/l3/sector_size %u must equal cache/l2/line_size %u", c->core.sector_size,
                      l2_line);
    if (c->use_private_pe && !(c->flags & L3_PREF_SNOOP_L2))
        return refuse(why, size, "%s", "cache/l3/use_private_pe needs cache/l3/pref_snoop_l2 on");
    if (c->pfq_size == 0 && (c->use_private_pe || (l2 && l2->l2pref_to_l3 && g.num_l3s && l2->has_L3)))
        return refuse(why, size, "%s",
                      "cache/l3/pfq_size 0: prefetches into the L3 (cache/l3/use_private_pe, cache/l2/l2pref_to_l3) "
                      "need room for 1");
    if (c->use_edram && !(c->core.options & CCORE_PERFECT) && check_edram(c->edram, "cache/l3", why, size))
        return 1;
    if (c->use_private_pe && check_gpe(c->gpe_config, "cache/l3", why, size)) return 1;
    return 0;
}

// The host memory every array of the hierarchy would take, against the budget.
int check_budget(const cacheGlobalConfig_s &g, char *why, size_t size)
{
    uint64_t total = 0;
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        total += array_bytes(&g.ic_configs[u]->core, false);
        total += array_bytes(&g.l1_configs[u]->core, !l1cache_dataless);
    }
    for (uint32_t k = 0; k < g.num_l2s; k++)
        total += array_bytes(&g.l2_configs[k]->core, !l2cache_dataless) * g.l2_configs[k]->num_slices;
    for (uint32_t j = 0; j < g.num_l3s; j++)
        total += array_bytes(&g.l3_configs[j]->core, !l2cache_dataless) * g.l3_configs[j]->num_slices;
    if (total <= ARRAY_BUDGET) return 0;
    return refuse(why, size,
                  "the caches would take %lu MB of host memory (%u L1 units, %u L2s and %u L3s; cache/num_l1s, "
                  "cache/num_l2s, cache/l3s_per_chip and the levels' size keys), more than the %lu MB allowed",
                  (unsigned long)(total >> 20), g.num_l1s, g.num_l2s, g.num_l3s,
                  (unsigned long)(ARRAY_BUDGET >> 20));
}

} // namespace

void Cache_config_refuse(const char *format, ...)
{
    if (read_refusal[0]) return;
    va_list args;
    va_start(args, format);
    vsnprintf(read_refusal, sizeof read_refusal, format, args);
    va_end(args);
}

void Cache_config_refusal_reset(void)
{
    read_refusal[0] = '\0';
}

int CacheCore_config_check(const CacheCoreConfig *c, const char *section, char *why, size_t size)
{
    if (c->size == 0) return 0;
    if (c->assoc == 0) return refuse(why, size, "%s/associativity 0: a set needs at least one way", section);
    if (c->assoc > 65536) return refuse(why, size, "%s/associativity %u is above 65536", section, c->assoc);
    if (!power_of_2(c->line_size) || !power_of_2(c->sector_size) || !power_of_2(c->dir_banks) ||
        (c->data_banks && !power_of_2(c->data_banks)))
        return refuse(why, size, "%s: line_size %u, sector_size %u, dir_banks %u and data_banks %u must be powers "
                                 "of 2",
                      section, c->line_size, c->sector_size, c->dir_banks, c->data_banks);
    if (!power_of_2(c->size / c->assoc) || c->size % c->assoc)
        return refuse(why, size, "%s/size %lu with associativity %u: the bytes of one way (%lu) must be a power of 2",
                      section, (unsigned long)c->size, c->assoc, (unsigned long)(c->size / c->assoc));
    uint64_t bytes = c->size < c->line_size ? c->line_size : c->size;
    if (bytes / c->line_size < c->assoc)
        return refuse(why, size, "%s/associativity %u is more than the %lu lines of %s/size %lu", section, c->assoc,
                      (unsigned long)(bytes / c->line_size), section, (unsigned long)c->size);
    uint32_t sector = c->sector_size > c->line_size ? c->line_size : c->sector_size;
    if (c->line_size / sector > 8)
        return refuse(why, size, "%s/line_size %u holds more than 8 sectors of %s/sector_size %u", section,
                      c->line_size, section, c->sector_size);
    if (c->assoc > 2) {
        const char *name = ID2Name(cacheReplaceAlgName, c->replacement);
        switch (c->replacement) {
        case CACHE_REP_RANDOM:
        case CACHE_REP_PERFECT_LRU:
            break;
        case CACHE_REP_ZOLT_SPECIAL:
            if (c->assoc != 10)
                return refuse(why, size, "%s/rep_mode %s needs associativity 10, not %u", section, name, c->assoc);
            break;
        case CACHE_REP_TREE_LRU:
            if (!tree_ways(c->assoc))
                return refuse(why, size, "%s/rep_mode %s has no tree for associativity %u (a power of 2 up to 16, or 3 "
                                         "times one up to 12)",
                              section, name, c->assoc);
            break;
        default:
            return refuse(why, size, "%s/rep_mode %s serves only 1 or 2 ways, not associativity %u", section, name,
                          c->assoc);
        }
    }
    return 0;
}

int Cache_config_refusal(GenericMachine *machine, char *why, size_t size)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if ((g.flags & CACHE_CONFIGURED) || !g.cache_configs) return 0;
    if (read_refusal[0]) return refuse(why, size, "%s", read_refusal);
    if ((g.flags & CACHE_PERFECT_ERAT) && !l1cache_dataless)
        return refuse(why, size, "%s", "core/perfect_erat needs dataless L1 caches (cache/l1_dataless on)");
    if (g.num_chips == 0 || g.num_l2s % g.num_chips != 0)
        return refuse(why, size, "cache/num_l2s %u is not a multiple of the %u chips", g.num_l2s, g.num_chips);
    if ((g.flags2 & CACHE_PUMP_MODE) && g.coherence_protocol != COHERENCE_DRAVO)
        return refuse(why, size, "%s", "cache/chip_pump and cache/node_pump need cache/coherence_protocol Dravo");
    uint32_t threads_per_core = g.num_cores ? g.num_threads / g.num_cores : g.num_threads;
    for (uint32_t i = 0; i < g.num_l1s; i++) {
        const CacheConfig *cc = g.cache_configs[i];
        if (!cc || cc->index != i || cc->fixed || !cc->ic || !cc->l1 || !cc->l2 || !cc->l3) continue;
        uint32_t l1i = cc->ic->core.line_size, l1d = cc->l1->core.line_size;
        uint32_t l2 = cc->l2->core.line_size, l3 = cc->l3->core.line_size;
        if (l2 < l1i || l2 < l1d || l3 < l2 || l3 > 4096 || l1i < 4 || l1d < 4)
            return refuse(why, size, "line sizes must be from 4 to 4096 with cache/l1i and cache/l1d <= cache/l2 <= "
                                     "cache/l3: line_size %u, %u, %u and %u",
                          l1i, l1d, l2, l3);
        if (!cc->ciu->two_levels && cc->l2->num_slices > 1)
            return refuse(why, size, "ciu/two_levels off needs an L2 of one slice, not cache/l2/num_slices %u",
                          cc->l2->num_slices);
        if (cc->ciu->two_levels && cc->ciu->slq_size == 0)
            return refuse(why, size, "%s", "ciu/slq_size 0: ciu/two_levels needs room for 1");
        if (cc->ic->unit == i && CacheCore_config_check(&cc->ic->core, "cache/l1i", why, size)) return 1;
        if (cc->l1->unit == i && CacheCore_config_check(&cc->l1->core, "cache/l1d", why, size)) return 1;
        if (cc->l1->virtual_tag && threads_per_core > 16)
            return refuse(why, size, "cache/l1d/virtual_tag serves at most 16 threads a core, not %u",
                          threads_per_core);
        if (cc->pe && check_prefetch(cc->pe, why, size)) return 1;
    }
    for (uint32_t k = 0; k < g.num_l2s; k++)
        if (g.l2_configs[k]->unit == k && check_l2(g, g.l2_configs[k], why, size)) return 1;
    for (uint32_t j = 0; j < (g.num_l3s ? g.num_l3s : 1u); j++)
        if (g.l3_configs[j]->unit == j && check_l3(g, g.l3_configs[j], why, size)) return 1;
    (void)machine;
    return check_budget(g, why, size);
}
