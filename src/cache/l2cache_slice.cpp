// An L2 slice's request side: the multiplexer job that pulls requests from the core interface
// units of its cores, the admission of one request into the slice (markers, L3-bound prefetches,
// coalescing into a miss in flight, castout operations, read/claim entries), the private prefetch
// engine's issue hook and the queries of the read/claim queue.
#include <algorithm>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

namespace
{

bool is_load_like(uint16_t op)
{
    return op == CACHE_OP_LOAD || op == CACHE_OP_DCBT || op == CACHE_OP_DCBTP;
}

uint64_t cycle_of(const L2Cache *l2)
{
    const time_domain *d = l2->config->domain;
    return d && d->ticks_per_cycle ? d->ticks_per_cycle : 1;
}

// 1 when the line address is held by any of the slice's four queues.
bool in_queues(L2CSlice *slice, uint64_t line)
{
    return Cache_q_search(slice->rcq, line) || Cache_q_search(slice->coq, line) ||
           Cache_q_search(slice->snpq, line) || Cache_q_search(slice->ciq, line);
}

bool valid_memory(L2Cache *l2, uint64_t pa)
{
    GenericMachine *m = l2->machine;
    if (!m) return true;
    for (uint32_t i = 0; i < m->memory_region_count; i++)
        if (pa >= m->memory_regions[i].start && pa <= m->memory_regions[i].end) return true;
    return m->memory_region_count == 0;
}

// Step 3 of the admission: an L2 prefetch steered to the L3; 1 accepted, 0 refused.
int prefetch_to_l3(L2Cache *l2, L2CSlice *slice, CacheTrans *request)
{
    uint64_t line = request->pa & ~(uint64_t)(l2->line_size - 1);
    if (!valid_memory(l2, line)) {
        sim_warning(2, "Prefetching invalid address 0x%016lX", (unsigned long)line);
        request->hit_type = HIT_L2;
        L2Cache_finish_prefetch(l2, nullptr, request);
        return 1;
    }
    if (in_queues(slice, line)) {
        request->hit_type = HIT_L2;
        L2Cache_finish_prefetch(l2, nullptr, request);
        return 1;
    }
    if (CacheLine *present = Cache_search_data(slice->array, request->pa, request->pa)) {
        request->hit_type = HIT_L2;
        L2Cache_finish_prefetch(l2, present, request);
        return 1;
    }
    int answer = L3Cache_prefetch_start(l2->l3, request);
    if (answer == 0) return 0;
    if (answer == 1) {
        request->hit_type = HIT_L3;
        L2Cache_finish_prefetch(l2, nullptr, request);
    }
    return 1;
}

// Step 5: a request for a line whose miss is in flight; 1 accepted, 0 refused.
int join_miss(L2Cache *l2, CacheQEntry *entry, CacheTrans *request)
{
    const L2CConfig *c = l2->config;
    CacheTrans *owner = entry->trans;
    if (request->req_type == CACHE_REQ_L2_PREFETCH && c->rcq_squash_pref) {
        request->hit_type = HIT_L2_M;
        L2Cache_finish_prefetch(l2, nullptr, request);
        return 1;
    }
    if ((entry->ebits & L2RC_LOADED) || (request->state & CTRANS_RESERVATION) ||
        (owner && (owner->state & CTRANS_RESERVATION)))
        return 0;
    if (owner && is_load_like(owner->op) && is_load_like(request->op)) {
        int free_slots = entry->coal;
        int usable = owner->req_type == CACHE_REQ_L2_PREFETCH ? free_slots
                     : c->demand_coal_pref                    ? free_slots - 1
                                                              : free_slots;
        if (usable <= 0) return 0;
        entry->trans_list[free_slots - 1] = request;
        entry->coal = (uint8_t)(free_slots - 1);
        l2->stats.coalesceds++;
        return 1;
    }
    if (owner && owner->op == CACHE_OP_STORE && request->op == CACHE_OP_STORE && c->rcq_merge_stores &&
        !(owner->state & CTRANS_RESERVATION)) {
        CacheSTQ_aggregate(request, owner, l2->line_size);
        l2->stats.store_merged++;
        request->hit_type = HIT_L2_M;
        L1Cache_store_done(request->top ? request->top->l1 : nullptr, request);
        return 1;
    }
    return 0;
}

} // namespace

L2CSlice *L2Cache_slice_of(L2Cache *l2, uint64_t pa)
{
    return l2->slices + L2Cache_pa2slice(l2->config, pa);
}

void L2Cache_req_mux_func(void *argument)
{
    auto *slice = static_cast<L2CSlice *>(argument);
    L2Cache *l2 = slice->l2;
    counter_s *wake = job_counter(tsim_active_job);
    uint32_t cores = l2->num_cores ? l2->num_cores : 1;
    uint32_t last = cores - 1;
    for (;;) {
        uint64_t start = tsim_now();
        int idle = 1;
        CacheTrans *found = nullptr;
        bool store = false;
        CIU *from = nullptr;
        // Round robin from the core after the one served last: every core is visited once.
        const uint32_t base = last;
        for (uint32_t i = 1; i <= cores && !found; i++) {
            uint32_t core = base + i < cores ? base + i : base + i - cores;
            CIU *ciu = l2->cius[core];
            last = core;
            if (!ciu) continue;
            int pending = 1, held = 0;
            found = CIU_stq_head(ciu, slice->number, 1, &pending, &held);
            store = found != nullptr;
            if (!found) found = CIU_slq_head(ciu, slice->number, &pending);
            // A store head the urgent look held back is taken after the loads; a look that found
            // none for any other reason would find none again.
            if (!found && held) {
                found = CIU_stq_head(ciu, slice->number, 0, &pending);
                store = found != nullptr;
            }
            if (!pending) idle = 0;
            if (found) from = from ? from : ciu;
        }
        if (found) {
            idle = 0;
            if (store) {
                // A refused store has its ready tick pushed back by the unit; with "stq_ooo" the
                // unit's queue also rotates so that the stores behind it are not held up.
                if (L2Cache_recv_trans(slice, found))
                    CIU_stq_got_pulled(from, found, slice->number);
                else if (from->config->stq_ooo && slice->number < from->num_slices)
                    CacheSTQ_swap_head_tail(&from->slices[slice->number].stq);
            } else {
                found->flags |= CTRANS_F_QUEUED;
                int accepted = L2Cache_recv_trans(slice, found);
                found->flags &= (uint8_t)~CTRANS_F_QUEUED;
                if (accepted)
                    CIU_slq_got_pulled(from, found, slice->number);
                else if (!found->queue)
                    ICache_cancel_ifetch(found->top, found);
            }
        }
        if (idle) {
            counter_stop(wake);
            uint64_t c = cycle_of(l2), t = tsim_now();
            if (t % c) current_delay_ticks(c - t % c);
        } else if (tsim_now() == start) {
            // A zero "rcq_delay" would spin without time passing; one tick keeps the kernel going.
            // The looks that would find nothing are skipped, up to the first tick a head may be
            // taken (a change to the queues shortens the park).
            uint64_t period = l2->config->rcq_delay ? l2->config->rcq_delay : 1, until = ~0ull;
            for (uint32_t core = 0; core < cores; core++)
                if (CIU *ciu = l2->cius[core]) until = std::min(until, CIU_next_pull_tick(ciu, slice->number));
            current_park_ticks(period, until);
        }
    }
}

int L2Cache_recv_trans(L2CSlice *slice, CacheTrans *request)
{
    L2Cache *l2 = slice->l2;
    const L2CConfig *c = l2->config;
    CacheCore *array = slice->array;
    uint64_t pa = request->pa;

    // 1. Directory-bank pacing.
    const CacheCoreConfig *cc = array->config;
    uint32_t banks = cc->dir_banks ? cc->dir_banks : 1;
    CacheBank *bank =
        array->dir_bank_array ? &array->dir_bank_array[(pa >> cc->bank_shift) & (banks - 1)] : nullptr;
    if (bank && bank->first) {
        CachePort *port = bank->first;
        uint64_t now = tsim_now();
        if (now < port->busy_until) return 0;
        port->busy_until = now + port->repeat;
        if (port->latency) current_delay_ticks(port->latency);
    }

    // 2. A marker behind the core's earlier requests.
    if (request->req_type == CACHE_REQ_UNCACHED) {
        counter_s *earlier = slice->core_counters[request->core < l2->num_cores ? request->core : 0];
        while (counter_get(earlier) > 0)
            counter_wait(earlier, ~uint64_t(0));
        if (request->done_counter) counter_down(request->done_counter);
        return 1;
    }

    // 3. L2 prefetches steered to the L3.
    if (request->req_type == CACHE_REQ_L2_PREFETCH && c->l2pref_to_l3) {
        bool private_engine = request->byte_mask[0] == 1;
        if (!private_engine || (request->op == CACHE_OP_DCBTST && c->pe_use_l3_write))
            return prefetch_to_l3(l2, slice, request);
    }

    // 4. The last effective address admitted.
    l2->stats.last_ea = request->ea;

    // 5. A miss for the line in flight.
    uint64_t line_pa = pa & ~(uint64_t)(cc->line_size - 1);
    if (CacheQEntry *entry = Cache_q_search(slice->rcq, line_pa)) return join_miss(l2, entry, request);

    // 6. No room for another read/claim entry.
    if (slice->rcq->used >= (uint32_t)slice->rcq->size) {
        if (c->rcq_full_spawn_pref && (request->state & CTRANS_STQ_SEARCHED))
            request->state &= (uint8_t)~CTRANS_STQ_SEARCHED;
        return 0;
    }

    // 7. A line whose earlier request is queued.
    CacheLine *line = Cache_search_tag(array, pa, pa);
    if (line && (line->busy & L2LINE_QUEUED)) return 0;

    // 8. Castout operations complete at once behind a castout machine.
    if (request->op == CACHE_OP_DCBST || request->op == CACHE_OP_DCBF) {
        CacheQEntry *co = Cache_q_alloc(slice->coq, l2->stats.coq_histogram);
        if (!co) return 0;
        request->hit_type = line ? HIT_L2 : HIT_INV;
        L2Cache_start_co(slice, line, request, request->bus_tag, co);
        L1Cache_store_done(request->top ? request->top->l1 : nullptr, request);
        return 1;
    }

    // 9. A read/claim entry.
    CacheQEntry *entry = Cache_q_alloc(slice->rcq, l2->stats.rcq_histogram);
    entry->ebits = 0;
    entry->breq = 32;
    entry->resp = RESP_INVALID;
    entry->pa = line_pa;
    entry->trans = request;
    entry->line = line;
    entry->link = nullptr;
    entry->coal = (uint8_t)c->max_coals;
    entry->bus_tag = request->bus_tag;
    if (line && line->state > CSTATE_Ig) request->hit_type = HIT_L2;
    if (line) line->busy |= L2LINE_QUEUED;
    counter_up(slice->core_counters[request->core < l2->num_cores ? request->core : 0]);
    Cache_q_start_job(entry, L2Cache_rc_machine);
    return 1;
}

int L2Cache_recv_pref(L2Cache *l2, uint32_t thread, uint64_t pa, int for_store)
{
    CacheTrans *request = Cache_trans_get(l2->trans_pool);
    request->size = 0;
    request->top = l2->cius[0] ? l2->cius[0]->top : nullptr;
    request->state &= (uint8_t) ~(CTRANS_PROBLEM_STATE | CTRANS_RESERVATION);
    request->req_type = CACHE_REQ_L2_PREFETCH;
    request->xfer_size = l2->line_size;
    request->ea = request->pa = pa;
    request->l2_thread = (uint16_t)thread;
    request->start_tick = tsim_now();
    request->hit_type = HIT_INV;
    request->bus_tag = 0;
    request->byte_mask[0] = 1;
    request->pref_tag = -1;
    request->op = for_store ? CACHE_OP_DCBTST : CACHE_OP_DCBT;
    L2CSlice *slice = L2Cache_slice_of(l2, pa);
    while (!L2Cache_recv_trans(slice, request))
        current_delay_ticks(l2->config->reissue_delay ? l2->config->reissue_delay : 1);
    return request->hit_type < HIT_L21;
}

int L2Cache_search_rcq_for_store(L2Cache *l2, CacheTrans *request)
{
    L2CSlice *slice = L2Cache_slice_of(l2, request->pa);
    uint64_t line = request->pa & ~(uint64_t)(l2->line_size - 1);
    CacheQEntry *entry = Cache_q_search(slice->rcq, line);
    if (!entry || !entry->trans) return 0;
    switch (entry->trans->op) {
    case CACHE_OP_STORE:
    case CACHE_OP_DCBTST:
    case CACHE_OP_DCBST:
    case CACHE_OP_DCBF:
    case CACHE_OP_DCBI:
    case CACHE_OP_DCBZ:
        return 1;
    default:
        return 0;
    }
}

int L2Cache_probe_one(L2Cache *l2, uint64_t pa, uint8_t state, uint32_t node, uint32_t l2_number)
{
    L2CSlice *slice = L2Cache_slice_of(l2, pa);
    CacheCore *array = slice->array;
    const CacheCoreConfig *cc = array->config;
    uint64_t line = pa & ~(uint64_t)(l2->line_size - 1);
    uint64_t set_mask = (uint64_t)cc->set_mask << cc->index_shift;
    if (Cache_q_search(slice->snpq, line) || Cache_q_search_w_mask(slice->rcq, pa, set_mask) ||
        Cache_q_search_w_mask(slice->coq, pa, set_mask) || Cache_q_search_w_mask(slice->ciq, pa, set_mask) ||
        Cache_set_of(array, pa)->miss_pending)
        return 0;
    if (l2->index == l2_number) return Cache_can_purge_set(array, pa);
    CacheLine *present = Cache_search_tag(array, pa, pa);
    if (!present) return 1;
    if (present->busy & (L2LINE_REFILL | L2LINE_QUEUED)) return 0;
    return Cache_states_allowed_dravo(present->state, state, node == l2->node);
}

int L2Cache_probe(L2Cache *driver_l2, uint64_t pa, uint8_t state)
{
    L2Cache *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    for (uint32_t k = 0; l2s && k < cacheGlobalConfig.num_l2s; k++)
        if (!L2Cache_probe_one(&l2s[k], pa, state, driver_l2->node, driver_l2->index)) return 0;
    auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    for (uint32_t j = 0; l3s && j < cacheGlobalConfig.num_l3s; j++)
        if (!L3Cache_probe_one(&l3s[j], pa, state, (int)driver_l2->node, (int)driver_l2->index)) return 0;
    return 1;
}

void L2Cache_dump(void) {}
