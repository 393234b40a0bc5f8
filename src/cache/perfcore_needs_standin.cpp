// Stand-ins of the cache-model entries the trace-driven core framework needs (perfcore_needs.h).
#include "cache/perfcore_needs.h"

#include "cache/cache_basic.h"
#include "cache/l3cache.h"

// STAND-IN: the L2s keep no probe of lines in flight or in conflicting states yet; every line
// may be placed.
__attribute__((weak)) int L2Cache_probe(CachesTop *, uint64_t, uint8_t)
{
    return 1;
}

// STAND-IN: the L3s keep no probe of lines in flight or in conflicting states yet; every line
// may be placed.
__attribute__((weak)) int L3Cache_probe(CachesTop *, uint64_t, uint8_t)
{
    return 1;
}

// STAND-IN: the L3's untimed insert is not built; the line goes into the slice's array as the L2's
// insert places it, without the L3's own line bookkeeping.
__attribute__((weak)) CacheLine *L3Cache_backdoor_insert(L3Cache *l3, uint64_t pa, uint8_t state, int lru)
{
    CacheCore *array = l3->slices[L3Cache_pa2slice(l3->config, pa)].array;
    CacheLine *line = Cache_search_data(array, pa, pa);
    if (!line) line = Cache_find_victim(array, pa, 0);
    if (!line) return nullptr;
    line->tag = pa >> array->config->tag_shift;
    line->state = state;
    line->line_ea = pa & ~(uint64_t)(array->config->line_size - 1);
    Cache_mark_used_or_victim(array, line, 0, lru);
    return line;
}

// STAND-IN: the L4 cache model is not built; there is nothing to build.
__attribute__((weak)) void L4Cache_fix(GenericMachine *) {}

// STAND-IN: the trace-driven traffic model and the cache model's use of the trace type are not
// built; the PerfCore model sets it and nothing reads it yet.
__attribute__((weak)) int vuxoType = 0;
