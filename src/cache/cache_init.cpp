// Construction and life cycle of the cache hierarchy: the build on the first cached mode, the
// per-thread records and their numbering, the mode-switch bookkeeping and the teardown.
#include "cache/cache_init.h"

#include <algorithm>

#include "cache/cache_config.h"
#include "cache/cache_debug.h"
#include "cache/cache_top.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_posted.h"
#include "cache/cache_stat.h"
#include "cache/ciu.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/shared/edram.h"
#include "cache/ncu.h"
#include "isa/hooks/cache_entries.h"
#include "fabric/bus.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/config/config_getters.h"
#include "processor/hooks/model_config_hooks.h"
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

// Nothing in flight in any L1 unit (its caches and core interface unit), L2, L3 or bus.
bool hierarchy_alive(GenericMachine *machine)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
    auto *ics = static_cast<ICache *>(cacheArrays[CACHE_ARRAY_ICACHES]);
    auto *cius = static_cast<CIU *>(cacheArrays[CACHE_ARRAY_CIUS]);
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        if (l1s && L1Cache_alive_trans(l1s + u)) return true;
        if (ics && ICache_alive_trans(ics + u)) return true;
        if (cius && CIU_alive_trans(cius + u)) return true;
    }
    if (auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]))
        for (uint32_t k = 0; k < g.num_l2s; k++)
            if (l2s[k].config && L2Cache_alive_trans(l2s + k)) return true;
    if (auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]))
        for (uint32_t j = 0; j < g.num_l3s; j++)
            if (L3Cache_alive_trans(l3s + j)) return true;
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

int32_t Cache_thread_unit(GenericMachine *machine, uint32_t thread_no)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (!machine || !g.l1_configs) return -1;
    // The units take the threads of their cores in order, as the build hands them out.
    for (uint32_t u = 0, core = 0, first = 0; u < g.num_l1s; u++) {
        uint32_t cores = g.l1_configs[u]->cores_per_l1 ? g.l1_configs[u]->cores_per_l1 : 1;
        for (uint32_t c = 0; c < cores; c++)
            first += core_threads(machine, core + c);
        core += cores;
        if (thread_no < first) return (int32_t)u;
    }
    return -1;
}

int Cache_build(GenericMachine *machine, char *why, size_t size)
{
    if (!(cacheGlobalConfig.flags & CACHE_CONFIGURED) && Cache_config_refusal(machine, why, size)) return 0;
    Cache_fix(machine);
    return 1;
}

void Cache_fix(GenericMachine *machine)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (g.flags & CACHE_CONFIGURED) return;
    Cache_config_fix(machine);
    tsim_s *tsim = machine ? machine->tsim : nullptr;

    // 2. The records of every unit.
    uint32_t l1s = g.num_l1s ? g.num_l1s : 1;
    num_tops = g.num_threads;
    CachesTop *top = QUARN_ZALLOC(num_tops ? num_tops : 1, CachesTop);
    CachesTop **chip_tops = QUARN_ZALLOC(g.num_chips ? g.num_chips : 1, CachesTop *);
    auto *icaches = QUARN_ZALLOC(l1s, ICache);
    auto *l1caches = QUARN_ZALLOC(l1s, L1Cache);
    auto *cius = QUARN_ZALLOC(l1s, CIU);
    auto *ncus = QUARN_ZALLOC(l1s, NCU);
    auto *l2s = QUARN_ZALLOC(g.num_l2s ? g.num_l2s : 1, L2Cache);
    auto *l3s = g.num_l3s ? QUARN_ZALLOC(g.num_l3s, L3Cache) : nullptr;
    cacheArrays[CACHE_ARRAY_TOPS] = top;
    cacheArrays[CACHE_ARRAY_ICACHES] = icaches;
    cacheArrays[CACHE_ARRAY_L1S] = l1caches;
    cacheArrays[CACHE_ARRAY_L2S] = l2s;
    cacheArrays[CACHE_ARRAY_L3S] = l3s;
    cacheArrays[CACHE_ARRAY_NCUS] = ncus;
    cacheArrays[CACHE_ARRAY_CIUS] = cius;
    cacheArrays[CACHE_ARRAY_CHIP_TOPS] = chip_tops;

    // Threads of each L1 unit: the threads of its cores, counted from a running core number.
    uint32_t *unit_threads = QUARN_ZALLOC(l1s, uint32_t);
    for (uint32_t u = 0, core = 0; u < g.num_l1s; u++) {
        uint32_t cores = g.l1_configs[u]->cores_per_l1 ? g.l1_configs[u]->cores_per_l1 : 1;
        for (uint32_t c = 0; c < cores; c++)
            unit_threads[u] += core_threads(machine, core + c);
        core += cores;
    }
    // Per L2: its first CachesTop and its thread count (for the L3 links).
    uint32_t *l2_first = QUARN_ZALLOC(g.num_l2s ? g.num_l2s : 1, uint32_t);
    uint32_t *l2_threads = QUARN_ZALLOC(g.num_l2s ? g.num_l2s : 1, uint32_t);

    // 3-4. The L2s with their L1 units and threads.
    uint32_t chips = g.num_chips ? g.num_chips : 1;
    uint32_t nodes = machine && machine->num_nodes ? machine->num_nodes : 1;
    uint32_t chips_per_node = chips / nodes ? chips / nodes : 1;
    uint32_t cores_per_chip = g.num_cores / chips;
    uint32_t chip = 0, chip_cores = 0, i = 0, u = 0;
    for (uint32_t j = 0; j < g.num_l2s; j++) {
        L2Cache *l2 = l2s + j;
        L2CConfig *l2c = g.l2_configs[j];
        uint32_t l2_chip = chip;
        l2->index = j;
        l2->chip = (uint16_t)l2_chip;
        l2->node = (uint16_t)(l2_chip / chips_per_node);
        if (chip_cores == 0 && chip < g.num_chips && i < num_tops) chip_tops[chip] = top + i;
        uint32_t n = Cache_l1s_of_l2(l2c->l1s_per_l2, u);
        uint32_t threads = 0;
        for (uint32_t m = 0; m < n; m++) {
            uint32_t cores = g.l1_configs[u + m]->cores_per_l1 ? g.l1_configs[u + m]->cores_per_l1 : 1;
            chip_cores += cores;
            threads += unit_threads[u + m];
        }
        if (chip_cores >= cores_per_chip) {
            chip++;
            chip_cores = 0;
        }
        L2Cache_init(machine, l2, l2c, n, threads);
        l2->l3 = nullptr;
        l2_first[j] = i;
        l2_threads[j] = threads;
        uint32_t l2_thread = 0;
        for (uint32_t m = 0; m < n; m++, u++) {
            CacheConfig *config = g.cache_configs[u];
            ICache *ic = icaches + u;
            L1Cache *l1 = l1caches + u;
            CIU *ciu = cius + u;
            NCU *ncu = ncus + u;
            l2->icaches[m] = ic;
            l2->l1caches[m] = l1;
            l2->cius[m] = ciu;
            l2->ncus[m] = ncu;
            CachesTop *first = i < num_tops ? top + i : nullptr;
            ICache_init(ic, g.ic_configs[u], g.num_l1s);
            ic->top = first;
            L1Cache_init(l1, g.l1_configs[u], g.num_l1s);
            l1->top = first;
            ciu->l2 = l2;
            ciu->top = first;
            CIU_init(ciu, g.ciu_configs[u], l2c->num_slices, tsim);
            for (uint32_t s = 0; s < l2c->num_slices; s++)
                ciu->slices[s].slice = l2->slices + s;
            ncu->core_index = m;
            ncu->top = first;
            NCU_init(ncu, g.ncu_configs[u], tsim);
            ncu->bus = l2->bus;
            ncu->bus_agent = l2->bus_side.agent;
            ncu->pacer = &l2->bus_side.pacer;
            ncu->cmd_port = l2->bus_side.cmd_port;
            ncu->l2_config = l2c;
            PrefEngine *pe = PE_new(machine, g.pe_configs[u], l1, first);
            for (uint32_t t = 0; t < unit_threads[u] && i < num_tops; t++, i++) {
                CachesTop *record = top + i;
                record->thread_state = GenericMachine__Thread(machine, (int32_t)i);
                if (!record->thread_state) sim_warning(1, "GenericMachine__ThreadStateS(%d) == NULL", i);
                record->cache_config = config;
                record->thread_no = i;
                record->core_thread = (uint8_t)t;
                record->l2_thread = (uint8_t)l2_thread++;
                record->l2_core = (uint8_t)m;
                record->chip = (uint8_t)l2_chip;
                record->icache = ic;
                record->l1 = l1;
                record->l2 = l2;
                record->ncu = ncu;
                record->ciu = ciu;
                record->pe = pe;
                record->stats = CacheStats_new();
                if (record->thread_state && record->thread_state->memory_client)
                    record->thread_state->memory_client->caches = record;
            }
        }
    }
    // Threads beyond the L1 units' count still get their statistics.
    for (; i < num_tops; i++) {
        top[i].thread_no = i;
        top[i].stats = CacheStats_new();
    }

    // 5. The L3s and their links.
    uint32_t l3s_per_chip = g.num_l3s / chips ? g.num_l3s / chips : 1;
    for (uint32_t j = 0, k = 0; j < g.num_l3s; j++) {
        L3Cache *l3 = l3s + j;
        L3CConfig *l3c = g.l3_configs[j];
        l3->index = (int16_t)j;
        l3->index_in_chip = (uint16_t)(j % l3s_per_chip);
        l3->chip = (uint16_t)(j / l3s_per_chip);
        l3->node = (int16_t)(l3->chip / chips_per_node);
        L3Cache_init(machine, l3, l3c);
        for (uint32_t p = 0; p < l3c->l2s_per_l3 && k < g.num_l2s; p++, k++) {
            L2Cache *l2 = l2s + k;
            if (!l2->config->has_L3) continue;
            for (uint32_t t = 0; t < l2_threads[k] && l2_first[k] + t < num_tops; t++)
                top[l2_first[k] + t].l3 = l3;
            if (l3c->shared == 0) {
                l2->l3 = l3;
                l3->l2 = l2;
                // An L2 whose engine learns of misses from the L3 lends it to an L3 without one.
                if (l2->config->pe_use_l3_miss && !l3->pe) l3->pe = l2->gpe;
            }
        }
    }
    QUARN_FREE(l2_first);
    QUARN_FREE(l2_threads);
    QUARN_FREE(unit_threads);
    Cache_start_access_monitor(machine);
}

void Cache_declare_time_domain(void *, GenericMachine *machine)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    g.clock = machine ? machine->base_domain : nullptr;
    if (!machine) return;
    machine_time_domains *set = &machine->time_domains;
    auto declare = [&](const char *name, FreqSpec *spec) {
        // A ratio read before the machine had its base clock is a ratio of the processor clock.
        if (!spec->is_absolute && !spec->base) spec->base = &machine->base_freq;
        return TD_declare_time_domain(name, set, spec);
    };
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        if (g.ic_configs[u]->unit == u)
            g.ic_configs[u]->domain = declare("L1I", &g.ic_configs[u]->core.frequency);
        if (g.l1_configs[u]->unit == u)
            g.l1_configs[u]->domain = declare("L1D", &g.l1_configs[u]->core.frequency);
        if (g.ciu_configs[u]->unit == u)
            g.ciu_configs[u]->domain = declare("CIU", &g.ciu_configs[u]->frequency);
        if (g.ncu_configs[u]->index == u)
            g.ncu_configs[u]->domain = declare("NCU", &g.ncu_configs[u]->frequency);
    }
    for (uint32_t k = 0; k < g.num_l2s; k++) {
        L2CConfig *c = g.l2_configs[k];
        if (c->unit != k) continue;
        c->domain = declare("L2C", &c->core.frequency);
        if (c->edram) c->edram->time_domain = declare("L2C-edram", &c->edram->frequency);
    }
    uint32_t l3_slots = g.num_l3s ? g.num_l3s : 1;
    for (uint32_t j = 0; j < l3_slots; j++) {
        L3CConfig *c = g.l3_configs[j];
        if (c->unit != j) continue;
        c->domain = declare("L3C", &c->core.frequency);
        if (c->edram) c->edram->time_domain = declare("L3C-edram", &c->edram->frequency);
    }
}

void Cache_undeclare_time_domain(void *, GenericMachine *)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    auto undeclare = [](time_domain *&domain) {
        if (domain) TD_undeclare_time_domain(domain);
        domain = nullptr;
    };
    for (uint32_t u = 0; g.ic_configs && u < g.num_l1s; u++) {
        if (g.ic_configs[u]->unit == u) undeclare(g.ic_configs[u]->domain);
        if (g.l1_configs[u]->unit == u) undeclare(g.l1_configs[u]->domain);
        if (g.ciu_configs[u]->unit == u) undeclare(g.ciu_configs[u]->domain);
        if (g.ncu_configs[u]->index == u) undeclare(g.ncu_configs[u]->domain);
    }
    for (uint32_t k = 0; g.l2_configs && k < g.num_l2s; k++) {
        if (g.l2_configs[k]->unit != k) continue;
        undeclare(g.l2_configs[k]->domain);
        if (g.l2_configs[k]->edram) undeclare(g.l2_configs[k]->edram->time_domain);
    }
    uint32_t l3_slots = g.num_l3s ? g.num_l3s : 1;
    for (uint32_t j = 0; g.l3_configs && j < l3_slots; j++) {
        if (g.l3_configs[j]->unit != j) continue;
        undeclare(g.l3_configs[j]->domain);
        if (g.l3_configs[j]->edram) undeclare(g.l3_configs[j]->edram->time_domain);
    }
}

namespace
{

// Copies each thread's reservation from its memory client to its L2's table (to_l2), or back.
void hand_over_reservations(bool to_l2)
{
    CachesTop *top = tops();
    for (uint32_t i = 0; i < num_tops; i++) {
        L2Cache *l2 = top[i].l2;
        ThreadState *thread = top[i].thread_state;
        MemoryClient *client = thread ? thread->memory_client : nullptr;
        if (!l2 || !client || top[i].l2_thread >= l2->num_reservations) continue;
        CacheReservation &held = l2->reservations[top[i].l2_thread];
        uint64_t line_mask = ~(uint64_t)(l2->line_size - 1);
        if (to_l2) {
            held.valid = 0;
            // The timed store-conditional needs the line in the L2, where the load-and-reserve
            // would have brought it.
            if (client->reservation_valid)
                L2Cache_nodelay_load(top + i, client->reservation_address, client->reservation_address,
                                     (uint32_t)client->reservation_length, CACHE_OP_LOAD, 1, 0);
        } else if (held.valid) {
            // A timed load-and-reserve notes its own address and length in the client too.
            if (!client->reservation_valid || (client->reservation_address & line_mask) != held.line)
                create_reservation(client, held.line, (int32_t)l2->line_size);
        } else {
            clear_reservation_bit(client);
        }
    }
}

} // namespace

void Cache_reservations_to_clients(void)
{
    if (built()) hand_over_reservations(false);
}

void Cache_reservations_to_caches(void)
{
    if (built()) hand_over_reservations(true);
}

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
            Cache_posted_clear();          // the drained stores are performed; memory holds their bytes
            hand_over_reservations(false); // the synchronisation below clears the L2's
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
        } else if (flush || new_mode > MODE_NAMELESS) {
            // The functional modes wrote memory behind the caches' back: a timed mode that keeps
            // data starts from what memory holds, not from bytes the lines kept or never loaded.
            Cache_sync_all(machine, CACHE_SYNC_REFRESH, 0);
        }
    } else if (new_mode > MODE_SIMPLE) {
        Cache_fix(machine);
    }

    // A reservation stays with its thread across the switch, as it would across any other
    // instruction: dropping it would fail a store-conditional the program's own path lets succeed.
    // The timed modes' store-conditionals are decided by the L2's reservation table, the untimed
    // modes' by the thread's memory client: leaving a timed mode hands the L2's to the client
    // (above), entering one hands the client's to the L2.
    if (built() && new_mode > MODE_NAMELESS) hand_over_reservations(true);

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
    Cache_posted_clear();
    if (built()) {
        cacheGlobalConfig_s &g = cacheGlobalConfig;
        if (auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]))
            for (uint32_t j = 0; j < g.num_l3s; j++)
                L3Cache_cleanup(l3s + j);
        CachesTop *top = tops();
        for (uint32_t i = 0; i < num_tops; i++)
            if (top[i].pe && (i == 0 || top[i - 1].pe != top[i].pe)) PE_delete(top[i].pe);
        auto *ncus = static_cast<NCU *>(cacheArrays[CACHE_ARRAY_NCUS]);
        auto *cius = static_cast<CIU *>(cacheArrays[CACHE_ARRAY_CIUS]);
        auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
        auto *ics = static_cast<ICache *>(cacheArrays[CACHE_ARRAY_ICACHES]);
        for (uint32_t u = 0; u < g.num_l1s; u++) {
            if (ncus && ncus[u].config) NCU_cleanup(ncus + u);
            if (cius && cius[u].config) CIU_cleanup(cius + u);
            if (l1s && l1s[u].config) L1Cache_cleanup(l1s + u);
            if (ics && ics[u].config) ICache_cleanup(ics + u);
        }
        if (auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]))
            for (uint32_t k = 0; k < g.num_l2s; k++)
                L2Cache_cleanup(l2s + k);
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
    Cache_free_l2_gate();
    Cache_forget_access_monitor();
    Cache_free_memory_areas();
    Cache_config_cleanup();
    cacheGlobalConfig.flags &= (uint8_t) ~(CACHE_CONFIGURED | CACHE_NODELAY);
}
