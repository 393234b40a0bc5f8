// Construction and life cycle of the cache hierarchy: the build on the first cached mode, the
// per-thread records and their numbering, the mode-switch bookkeeping and the teardown.
#include "cache/cache_init.h"

#include <algorithm>

#include "cache/cache_config.h"
#include "cache/cache_stat.h"
#include "cache/cache_nodelay.h"
#include "core/processor_unit_services.h"
#include "fabric/bus.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

void *cacheArrays[CACHE_ARRAY_SLOTS];

namespace
{

uint32_t num_tops;

CachesTop *tops()
{
    return static_cast<CachesTop *>(cacheArrays[CACHE_ARRAY_TOPS]);
}

bool built()
{
    return tops() != nullptr;
}

// Hardware threads of a core; machines made without per-core records split the threads evenly.
uint32_t core_threads(GenericMachine *machine, uint32_t core)
{
    if (core >= machine->total_cores) core = 0;
    if (machine->core_configs) return (uint32_t)machine->core_configs[core].num_threads;
    return machine->total_cores ? machine->total_threads / machine->total_cores : machine->total_threads;
}

// Nothing in flight in any unit or bus: the units' own tests come with their machines.
bool hierarchy_alive(GenericMachine *machine)
{
    for (uint32_t chip = 0; chip < machine->num_mcms && chip < BUS_MAX_BUSES; chip++)
        if (busArray[chip] && Bus_alive_trans(busArray[chip])) return true;
    return false;
}

// Lets the other jobs run one cycle at a time until nothing is in flight; outside a job nothing
// else can run, so there is nothing to wait for.
void drain(GenericMachine *machine)
{
    const time_domain *clock = cacheGlobalConfig.clock;
    uint64_t cycle = clock && clock->ticks_per_cycle ? clock->ticks_per_cycle : 1;
    while (current_job_number() >= 0 && hierarchy_alive(machine))
        current_delay_ticks(cycle);
}

} // namespace

CachesTop *CACHE_ID_TO_TOP(uint32_t thread_no)
{
    if (!built() || thread_no >= num_tops) return nullptr;
    return tops() + thread_no;
}

uint32_t Cache_num_tops(void)
{
    return built() ? num_tops : 0;
}

void Cache_fix(GenericMachine *machine)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (g.flags & CACHE_CONFIGURED) return;
    Cache_config_fix(machine);

    PropertyList *list = machine->property_list;
    uint32_t cores_per_l1 = (uint32_t)get_plist_int_wd(list, "cache", 0, "cores_per_l1", 1);
    uint32_t l1s_per_l2 = (uint32_t)get_plist_int_wd(list, "cache", 0, "l1s_per_l2", 2);
    if (cores_per_l1 == 0) cores_per_l1 = 1;

    // Threads of each L1 unit: the threads of its cores, counted from a running core number.
    uint32_t *unit_threads = QUARN_ZALLOC(g.num_l1s ? g.num_l1s : 1, uint32_t);
    for (uint32_t u = 0, core = 0; u < g.num_l1s; u++, core += cores_per_l1)
        for (uint32_t c = 0; c < cores_per_l1; c++)
            unit_threads[u] += core_threads(machine, core + c);

    num_tops = g.num_threads;
    CachesTop *top = QUARN_ZALLOC(num_tops ? num_tops : 1, CachesTop);
    CachesTop **chip_tops = QUARN_ZALLOC(g.num_chips ? g.num_chips : 1, CachesTop *);
    cacheArrays[CACHE_ARRAY_TOPS] = top;
    cacheArrays[CACHE_ARRAY_CHIP_TOPS] = chip_tops;

    uint32_t cores_per_chip = g.num_chips ? g.num_cores / g.num_chips : g.num_cores;
    uint32_t chip = 0, chip_cores = 0, i = 0, u = 0;
    for (uint32_t j = 0; j < g.num_l2s; j++) {
        uint32_t l2_chip = chip;
        if (chip_cores == 0 && chip < g.num_chips && i < num_tops) chip_tops[chip] = top + i;
        uint32_t n = std::min<uint32_t>(l1s_per_l2, g.num_l1s - u);
        chip_cores += n * cores_per_l1;
        if (chip_cores >= cores_per_chip) {
            chip++;
            chip_cores = 0;
        }
        uint32_t l2_thread = 0;
        for (uint32_t m = 0; m < n; m++) {
            CacheConfig *config = g.cache_configs ? g.cache_configs[u + m] : nullptr;
            for (uint32_t t = 0; t < unit_threads[u + m] && i < num_tops; t++, i++) {
                CachesTop *record = top + i;
                record->thread_state = GenericMachine__Thread(machine, (int32_t)i);
                if (!record->thread_state) sim_warning(1, "GenericMachine__ThreadStateS(%d) == NULL", i);
                record->cache_config = config;
                record->thread_no = i;
                record->core_thread = (uint8_t)t;
                record->l2_thread = (uint8_t)l2_thread++;
                record->l2_core = (uint8_t)m;
                record->chip = (uint8_t)l2_chip;
                record->stats = CacheStats_new();
                if (record->thread_state && record->thread_state->memory_client)
                    record->thread_state->memory_client->caches = record;
            }
        }
        u += n;
    }
    // Threads beyond the L1 units' count still get their statistics.
    for (; i < num_tops; i++) {
        top[i].thread_no = i;
        top[i].stats = CacheStats_new();
    }
    QUARN_FREE(unit_threads);
}

void Cache_declare_time_domain(void *, GenericMachine *machine)
{
    cacheGlobalConfig.clock = machine ? machine->base_domain : nullptr;
}

void Cache_undeclare_time_domain(void *, GenericMachine *) {}

void Cache_switch_mode(void *, GenericMachine *machine, uint32_t new_mode)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    uint32_t old_mode = machine->mode;
    bool old_warm = old_mode >= MODE_WARMUP && old_mode <= MODE_NAMELESS;
    bool new_warm = new_mode >= MODE_WARMUP && new_mode <= MODE_NAMELESS;
    if (old_mode <= MODE_SIMPLE && new_mode <= MODE_SIMPLE) return;

    if (new_warm)
        g.flags |= CACHE_NODELAY;
    else
        g.flags &= (uint8_t)~CACHE_NODELAY;

    bool flush = (g.flags & CACHE_FLUSH_AFTER_SWITCH) != 0;
    if (built()) {
        if (old_mode > MODE_NAMELESS) {
            drain(machine);
            Cache_sync_all(machine, CACHE_SYNC_WRITE_BACK, flush);
        } else if (old_warm) {
            if (new_mode > MODE_SIMPLE) {
                // The refresh must load the bytes the caches will keep: restore the data-holding
                // settings first, or warmed lines would keep bytes that were never loaded.
                l1cache_dataless = saved_l1cache_dataless;
                l2cache_dataless = saved_l2cache_dataless;
                Cache_sync_all(machine, CACHE_SYNC_REFRESH, 0);
            } else if (flush) {
                Cache_sync_all(machine, CACHE_SYNC_NONE, 1);
            }
        } else if (flush) {
            Cache_sync_all(machine, CACHE_SYNC_REFRESH, 0);
        }
    } else if (new_mode > MODE_SIMPLE) {
        Cache_fix(machine);
    }

    reset_core_reservations(machine);

    if (old_warm) {
        l1cache_dataless = saved_l1cache_dataless;
        l2cache_dataless = saved_l2cache_dataless;
    }
    if (new_warm) {
        saved_l1cache_dataless = l1cache_dataless;
        saved_l2cache_dataless = l2cache_dataless;
        l1cache_dataless = 1;
        l2cache_dataless = 1;
    }
}

void Cache_quit(void *, GenericMachine *machine)
{
    if (built()) {
        CachesTop *top = tops();
        for (uint32_t i = 0; i < num_tops; i++) {
            ThreadState *thread = top[i].thread_state;
            if (thread && thread->memory_client && thread->memory_client->caches == top + i)
                thread->memory_client->caches = nullptr;
            CacheStats_delete(top[i].stats);
        }
        for (void *&slot : cacheArrays) {
            if (slot) QUARN_FREE(slot);
            slot = nullptr;
        }
        num_tops = 0;
    }
    (void)machine;
    Cache_config_cleanup();
    cacheGlobalConfig.flags &= (uint8_t)~(CACHE_CONFIGURED | CACHE_NODELAY);
}
