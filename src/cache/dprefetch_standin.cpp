// The data prefetch engines' creation and statistics callbacks.
#include "cache/dprefetch.h"

#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"

// STAND-IN: the prefetch engine itself is not built yet; its configuration is fixed as the engine
// would fix it and no engine is made.
__attribute__((weak)) PrefEngine *PE_new(GenericMachine *, PEConfig *config, L1Cache *l1, CachesTop *)
{
    if (!config || config->mode == 0) return nullptr;
    uint32_t l1_line = l1 && l1->config ? l1->config->core.line_size : 128;
    uint32_t engine_line = l1 && l1->config && l1->config->l2_line_size ? l1->config->l2_line_size : l1_line;
    PE_config_fix(cacheGlobalConfig.clock, config, l1_line, engine_line);
    return nullptr;
}

// STAND-IN: no engine exists to release.
__attribute__((weak)) void PE_delete(PrefEngine *) {}

// STAND-IN: the data prefetch engine is not built yet; it has no statistics to print or reset.
__attribute__((weak)) void PE_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void PE_stats_reset(void *, GenericMachine *) {}

// STAND-IN: no engine issues data prefetches yet; a squashed one goes back to its pool.
__attribute__((weak)) void PE_l2_prefetch_squash(CachesTop *top, CacheTrans *request)
{
    if (top && top->l2) Cache_trans_put(top->l2->trans_pool, request);
}
