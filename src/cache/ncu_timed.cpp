// The non-cacheable unit's timed side: uncached loads and stores, barriers and invalidations,
// memory-side operations, the queue job that sends them in order, store gathering with its drain
// jobs, the bus commands through the L2's bus side, and the unit's snoop answer.
#include <cstring>

#include "cache/hooks/perfcore_hooks.h"
#include "cache/cache_bus.h"
#include "cache/cache_debug.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/icache.h"
#include "cache/l2cache.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "cache/l2cache_timed.h"
#include "cache/ncu.h"
#include "cache/ncu_timed.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/tables.h"
#include "runtime/utils.h"

const uint16_t cacheOp2BReq[21] = {
    BREQ_INVL,  BREQ_INVL,  BREQ_INVL,  BREQ_INVL,   BREQ_INVL,     BREQ_INVL,   BREQ_INVL,
    BREQ_INVL,  BREQ_INVL,  BREQ_INVL,  BREQ_RWNITC, BREQ_WR_FLUSH, BREQ_NMP_OP, BREQ_AMO_OP,
    BREQ_IKILL, BREQ_TLBIE, BREQ_TLBIA, BREQ_SYNC,   BREQ_TLBSYNC,  BREQ_INVL,   BREQ_EIEIO,
};

namespace
{

constexpr uint64_t NCU_HOLDS_LOCK = 0x800000000ull;
constexpr uint64_t HUB_WINDOW = 0xf00000ef000000ull;
constexpr uint64_t BTRANS_DATA_SENT = 0x4000; // the L2's sent notice of an own transfer

// Rings.
void push(FifoQ *q, void *item)
{
    q->items[q->tail] = item;
    q->tail = (q->tail + 1) % q->capacity;
    q->count++;
}
void *head(FifoQ *q)
{
    return q->count ? q->items[q->head] : nullptr;
}
void pop(FifoQ *q)
{
    if (!q->count) return;
    q->head = (q->head + 1) % q->capacity;
    q->count--;
}
bool full(const FifoQ *q)
{
    return q->count >= q->capacity;
}

bool debug_dcache()
{
    return get_debug_flag(CACHE_DEBUG_DCACHE) > 0;
}

GenericMachine *machine_of(const NCU *ncu)
{
    return ncu->top && ncu->top->l2 ? ncu->top->l2->machine : nullptr;
}

L2Cache *l2_of(const NCU *ncu)
{
    return ncu->top ? ncu->top->l2 : nullptr;
}

// 1 when the address is simulated memory (the hub's device window counts as such in standalone
// mode, so that it takes the timed road).
bool simulated_memory(GenericMachine *m, uint64_t pa)
{
    if (standalone_mode && pa >= HUB_WINDOW && pa <= HUB_WINDOW + 0xfffff) return true;
    if (!m) return false;
    for (uint32_t i = 0; i < m->memory_region_count; i++)
        if (pa >= m->memory_regions[i].start && pa <= m->memory_regions[i].end) return true;
    return false;
}

MemoryClient *client_of(const CachesTop *top)
{
    return top && top->thread_state ? top->thread_state->memory_client : nullptr;
}

void wait_own_counter()
{
    counter_s *own = job_counter(tsim_active_job);
    if (counter_get(own) > 0) counter_stop(own);
}

CacheTrans *new_request(NCU *ncu, CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint16_t op)
{
    CacheTrans *r = Cache_trans_get(l2_of(ncu)->trans_pool);
    r->top = top;
    r->ea = ea;
    r->pa = pa;
    r->size = (uint16_t)size;
    r->req_type = CACHE_REQ_UNCACHED;
    r->op = op;
    r->core = top->l2_core;
    r->thread = top->core_thread;
    r->l2_thread = top->l2_thread;
    if (top->thread_state && top->thread_state->problem_state) r->state |= CTRANS_PROBLEM_STATE;
    r->start_tick = tsim_now();
    r->hit_type = HIT_INV;
    r->bus_tag = 0;
    r->done_counter = nullptr;
    r->requester = nullptr;
    return r;
}

uint64_t pc_of(const AXD *axd)
{
    return axd && axd->iop ? axd->iop->fetch.ea : 0;
}

// Wakes the queue job when the two rings together hold exactly one request.
void arrived(NCU *ncu)
{
    if (ncu->load_q->count + ncu->store_q->count == 1) job_set(ncu->lsq_job, 0);
}

// Counts an operation in its thread's uncached cell and traces it.
void record(CacheTrans *r, uint32_t bytes, uint64_t since)
{
    if (r->op >= CACHE_OP_UC_LD && r->op - CACHE_OP_UC_LD < CSTAT_UNCACHED && r->top && r->top->stats) {
        CacheStatCell &cell = r->top->stats->half[(r->state & CTRANS_PROBLEM_STATE) ? 1 : 0]
                                  .uncached_ops[r->op - CACHE_OP_UC_LD];
        cell.count++;
        cell.bytes += bytes;
        cell.ticks += tsim_now() - since;
    }
    if (debug_dcache()) Cache_debug_uc_trans(r);
}

// Whether store_q has a place that no admitted request holds.
bool store_place_free(const NCU *ncu)
{
    return ncu->store_q->count + ncu->places_held < ncu->store_q->capacity;
}

// A barrier or invalidation takes a place in store_q before it pushes, and holds it while it waits
// for the slices' store queues to take its markers: requests that arrived meanwhile and found the
// same place free would push past the ring's capacity, overwriting the oldest entries (a barrier
// lost there is never served). One that finds store_q full waits its turn in arrival order. Offered
// again every retry interval, such a request could lose the freed place to the same other threads
// every time (threads spinning on lwsync while the one they wait for needs the ring would stop it
// for good).
void take_store_turn(NCU *ncu)
{
    if (store_place_free(ncu) && ncu->turn_q->count == 0) {
        ncu->places_held++;
        return;
    }
    FifoQ *q = ncu->turn_q;
    if (full(q)) {
        FifoQ *larger = Fifo_New(2 * q->capacity);
        for (void *job; (job = head(q)) != nullptr; pop(q))
            push(larger, job);
        Fifo_Free(q);
        ncu->turn_q = q = larger;
    }
    push(q, tsim_active_job);
    counter_set(job_counter(tsim_active_job), 1);
    wait_own_counter();
}

// Gives the places store_q has free to the longest waiters, keeping each place until its waiter
// pushes.
void grant_store_turns(NCU *ncu)
{
    while (ncu->turn_q->count && store_place_free(ncu)) {
        auto *job = static_cast<job_s *>(head(ncu->turn_q));
        pop(ncu->turn_q);
        ncu->places_held++;
        counter_set(job_counter(job), 0);
    }
}

// The counter a special operation's markers count down in the slices, one that no request waiting
// in or for store_q holds: requests push in the order their markers were taken, not the order they
// were admitted in, so a counter chosen by the ring's tail could be shared.
counter_s *take_barrier_counter(NCU *ncu)
{
    uint32_t n = ncu->config->sq_size;
    for (uint32_t i = 0; i < n; i++)
        if (!ncu->barrier_counter_held[i]) {
            ncu->barrier_counter_held[i] = 1;
            return ncu->barrier_counters[i];
        }
    // Each held counter holds a place in store_q, and store_q has sq_size places.
    sim_panic("NCU: no barrier counter is free.");
    return nullptr;
}

void give_back_barrier_counter(NCU *ncu, counter_s *counter)
{
    for (uint32_t i = 0; i < ncu->config->sq_size; i++)
        if (ncu->barrier_counters[i] == counter) ncu->barrier_counter_held[i] = 0;
}

void release(NCU *ncu, CacheTrans *r)
{
    Cache_trans_put(l2_of(ncu)->trans_pool, r);
}

void wake_requester(CacheTrans *r)
{
    if (r->requester) counter_set(job_counter(static_cast<job_s *>(r->requester)), 0);
}

void stb_close(NCUSTB *e)
{
    e->closed = 1;
    job_set(e->job, 0);
}

// Closes every open busy entry and waits until the buffer is empty.
void NCU_flush_stb(NCU *ncu)
{
    ncu->stats.flushes++;
    for (uint32_t i = 0; i < ncu->config->sb_entries; i++)
        if (ncu->stb[i].busy && !ncu->stb[i].closed) stb_close(&ncu->stb[i]);
    while (counter_get(ncu->stb_busy) > 0)
        counter_wait(ncu->stb_busy, ~uint64_t(0));
}

void gather(NCU *ncu, CacheTrans *r)
{
    const NCUConfig *c = ncu->config;
    uint64_t now = tsim_now();
    uint64_t block = c->sb_size ? c->sb_size : 64;
    for (uint32_t i = 0; i < c->sb_entries; i++) {
        NCUSTB *e = &ncu->stb[i];
        if (!e->busy || e->closed) continue;
        CacheTrans *t = e->trans;
        if (now >= t->start_tick + (uint64_t)c->sb_timer) {
            stb_close(e);
            continue;
        }
        if (t->pa + t->size != r->pa) continue;
        uint64_t last = t->pa + t->size + r->size - 1;
        if (t->pa / block != last / block) {
            stb_close(e);
            break;
        }
        if (!l1cache_dataless) memcpy(t->line_data + t->size, r->line_data, r->size);
        t->size = (uint16_t)(t->size + r->size);
        if ((t->pa + t->size) % block == 0) stb_close(e);
        ncu->stats.merges++;
        record(r, r->size, r->start_tick);
        release(ncu, r);
        return;
    }
    // A new entry: when all are in use the oldest is closed first, unless one is closing.
    if (gate_try(ncu->stb_gate)) {
        gate_leave(ncu->stb_gate);
    } else {
        ncu->stats.stb_fulls++;
        bool closing = false;
        NCUSTB *oldest = nullptr;
        for (uint32_t i = 0; i < c->sb_entries; i++) {
            NCUSTB *e = &ncu->stb[i];
            if (!e->busy) continue;
            if (e->closed) closing = true;
            if (!oldest || e->trans->start_tick < oldest->trans->start_tick) oldest = e;
        }
        if (!closing && oldest) stb_close(oldest);
    }
    int busy = counter_get(ncu->stb_busy);
    if (ncu->stats.stb && busy >= 0 && busy <= (int)c->sb_entries) ncu->stats.stb[busy]++;
    gate_enter(ncu->stb_gate);
    for (uint32_t i = 0; i < c->sb_entries; i++) {
        NCUSTB *e = &ncu->stb[i];
        if (e->busy) continue;
        e->busy = 1;
        e->closed = 0;
        e->trans = r;
        counter_up(ncu->stb_busy);
        job_schedule_to(e->job, now + (uint64_t)c->sb_timer);
        return;
    }
}

} // namespace

int NCU_in_simulated_memory(NCU *ncu, uint64_t pa)
{
    return simulated_memory(machine_of(ncu), pa);
}

// Loads.

namespace
{

// Queues an uncached load whose bytes go to buffer.
CacheTrans *queue_load(NCU *ncu, CachesTop *top, AXD *axd, uint8_t *buffer)
{
    CacheTrans *r = new_request(ncu, top, axd->ea, axd->pa, (uint32_t)axd->size, CACHE_OP_UC_LD);
    r->pc = pc_of(axd);
    r->data = buffer;
    if (ncu->stats.ldq && ncu->load_q->count < (int)ncu->config->lq_size)
        ncu->stats.ldq[ncu->load_q->count]++;
    push(ncu->load_q, r);
    arrived(ncu);
    return r;
}

} // namespace

int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    MemoryClient *client = thread ? thread->memory_client : nullptr;
    CachesTop *top = client ? client->caches : nullptr;
    NCU *ncu = top ? top->ncu : nullptr;
    if (!ncu || !NCU_in_simulated_memory(ncu, axd->pa)) {
        if (buffer) Cache_noeffect_load(client, axd, buffer, CACHE_OP_LOAD);
        return 1;
    }
    if (full(ncu->load_q)) return 0;
    counter_set(job_counter(tsim_active_job), 1);
    CacheTrans *r = queue_load(ncu, top, axd, buffer);
    r->state |= CTRANS_BLOCKED;
    r->requester = tsim_active_job;
    wait_own_counter();
    NCU_load_done(ncu, r);
    return 1;
}

int NCU_send_load(ThreadState *thread, AXD *axd, uint8_t *buffer, void *requester)
{
    MemoryClient *client = thread ? thread->memory_client : nullptr;
    CachesTop *top = client ? client->caches : nullptr;
    NCU *ncu = top ? top->ncu : nullptr;
    if (!ncu || !NCU_in_simulated_memory(ncu, axd->pa)) {
        // Outside simulated memory (a device): the bytes are there at once, untimed.
        if (buffer) Cache_noeffect_load(client, axd, buffer, CACHE_OP_LOAD);
        MMU_l1miss_return(thread, requester, axd->pa, 0);
        return 1;
    }
    if (full(ncu->load_q)) return 0;
    queue_load(ncu, top, axd, buffer)->requester = requester;
    return 1;
}

void NCU_load_done(NCU *ncu, CacheTrans *r)
{
    if (r->data) {
        if (l1cache_dataless && NCU_in_simulated_memory(ncu, r->pa) &&
            !(standalone_mode && r->pa >= HUB_WINDOW))
            Cache_read_from_mem(r->top, r->pa, r->size, r->data);
        else
            memcpy(r->data, r->line_data, r->size);
    }
    if (r->top && r->top->ciu) CIU_arbitrate_for_reload_bus(r->top->ciu, r);
    bool blocking = r->state & CTRANS_BLOCKED;
    r->state &= (uint8_t)~CTRANS_BLOCKED;
    // A core's load that did not wait is answered here; the core drops an answer it no longer
    // awaits (its load was flushed or sent again).
    if (!blocking && r->requester && r->top) MMU_l1miss_return(r->top->thread_state, r->requester, r->pa, 1);
    release(ncu, r);
}

// Stores and special operations.

int NCU_recv_store(CachesTop *top, AXD *axd, const uint8_t *bytes)
{
    NCU *ncu = top ? top->ncu : nullptr;
    MemoryClient *client = client_of(top);
    if (!ncu) {
        Cache_noeffect_store(client, axd, bytes, CACHE_OP_UC_STR);
        return 1;
    }
    if (!store_place_free(ncu)) return 0;
    if (ncu->config->pre_delay) {
        current_delay_ticks((uint64_t)ncu->config->pre_delay);
        // The place may have gone to another request meanwhile.
        if (!store_place_free(ncu)) return 0;
    }
    bool inside = NCU_in_simulated_memory(ncu, axd->pa);
    if (!inside) {
        Cache_noeffect_store(client, axd, bytes, CACHE_OP_UC_STR);
        return 1;
    }
    CacheTrans *r = new_request(ncu, top, axd->ea, axd->pa, (uint32_t)axd->size, CACHE_OP_UC_STR);
    r->pc = pc_of(axd);
    r->requester = tsim_active_job;
    bool guarded = (axd->wimg & AXD_WIMG_G) != 0;
    if (guarded) r->state |= CTRANS_GUARDED;
    if (bytes) {
        if (l1cache_dataless)
            Cache_noeffect_store(client, axd, bytes, CACHE_OP_UC_STR);
        else
            memcpy(r->line_data, bytes, (size_t)axd->size);
    }
    if (ncu->stats.stq && ncu->store_q->count < (int)ncu->config->sq_size)
        ncu->stats.stq[ncu->store_q->count]++;
    if (!guarded)
        r->requester = nullptr;
    else
        counter_set(job_counter(tsim_active_job), 1);
    push(ncu->store_q, r);
    arrived(ncu);
    if (!guarded) return 1;
    wait_own_counter();
    release(ncu, r);
    return 1;
}

int NCU_recv_special_op(CachesTop *top, AXD *axd, IOPDesc *, uint32_t op)
{
    NCU *ncu = top ? top->ncu : nullptr;
    if (!ncu || !tsim_active_job) return 1;
    take_store_turn(ncu);
    CacheTrans *r = axd ? new_request(ncu, top, axd->ea, axd->pa, (uint32_t)axd->size, (uint16_t)op)
                        : new_request(ncu, top, ~0ull, ~0ull, 0, (uint16_t)op);
    r->pc = pc_of(axd);
    r->requester = tsim_active_job;
    bool barrier = op >= CACHE_OP_SYNC && op <= CACHE_OP_EIEIO;
    r->done_counter = take_barrier_counter(ncu);
    L2Cache *l2 = l2_of(ncu);
    uint32_t slices = l2->config->num_slices;
    counter_set(r->done_counter, barrier ? (int)slices : 0);
    counter_set(job_counter(tsim_active_job), 1);
    if (barrier)
        for (uint32_t s = 0; s < slices; s++) {
            r->slice = (uint8_t)s;
            CIU_recv_store(top->ciu, r);
        }
    if (ncu->stats.stq && ncu->store_q->count < (int)ncu->config->sq_size)
        ncu->stats.stq[ncu->store_q->count]++;
    push(ncu->store_q, r);
    ncu->places_held--;
    arrived(ncu);
    wait_own_counter();
    release(ncu, r);
    return 1;
}

// Memory-side operations.

void NCU_mso_func(CacheQEntry *entry)
{
    auto *ncu = static_cast<NCU *>(entry->owner);
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        CacheTrans *r = entry->trans;
        if (ncu->config->q_delay) current_delay_ticks((uint64_t)ncu->config->q_delay);
        NCU_bus_store(ncu, r);
        record(r, r->size, r->start_tick);
        wake_requester(r);
        release(ncu, r);
        entry->trans = nullptr;
        Cache_q_free(ncu->mso_q, entry);
        counter_stop(wake);
    }
}

int NCU_recv_mem_op(CachesTop *top, IOPDesc *, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size,
                    uint32_t op)
{
    NCU *ncu = top ? top->ncu : nullptr;
    if (!ncu || !tsim_active_job) return 1;
    if (ncu->config->pre_delay) current_delay_ticks((uint64_t)ncu->config->pre_delay);
    if (ncu->mso_q->used >= (uint32_t)ncu->mso_q->size) return 0;
    CacheTrans *r = new_request(ncu, top, ea, pa, size, (uint16_t)op);
    if (data && size) memcpy(r->line_data, data, size < top->l2->line_size ? size : top->l2->line_size);
    CacheQEntry *entry = Cache_q_alloc(ncu->mso_q, ncu->stats.nmpq);
    entry->trans = r;
    if (ncu->config->nmp_stall) {
        r->requester = tsim_active_job;
        counter_set(job_counter(tsim_active_job), 1);
    }
    Cache_q_start_job(entry, NCU_mso_func);
    if (ncu->config->nmp_stall) wait_own_counter();
    return 1;
}

// The queue job.

void NCU_lsq_func(void *argument)
{
    auto *ncu = static_cast<NCU *>(argument);
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (ncu->load_q->count == 0 && ncu->store_q->count == 0) {
            counter_stop(wake);
            continue;
        }
        if (ncu->config->q_delay) current_delay_ticks((uint64_t)ncu->config->q_delay);
        auto *load = static_cast<CacheTrans *>(head(ncu->load_q));
        auto *store = static_cast<CacheTrans *>(head(ncu->store_q));
        if (store && (!load || load->start_tick >= store->start_tick)) {
            if (store->op != CACHE_OP_UC_STR || (store->state & CTRANS_GUARDED)) {
                NCU_flush_stb(ncu);
                if (counter_s *barrier = store->done_counter) {
                    while (counter_get(barrier) > 0)
                        counter_wait(barrier, ~uint64_t(0));
                    give_back_barrier_counter(ncu, barrier);
                    store->done_counter = nullptr;
                }
                NCU_bus_store(ncu, store);
                record(store, store->size, store->start_tick);
                pop(ncu->store_q);
                grant_store_turns(ncu);
                if (perfCoreType)
                    PerfCore_ncu_store_done(store->top, store);
                else
                    wake_requester(store);
            } else {
                pop(ncu->store_q);
                grant_store_turns(ncu);
                gather(ncu, store);
            }
            continue;
        }
        for (uint32_t i = 0; i < ncu->config->sb_entries; i++) {
            NCUSTB *e = &ncu->stb[i];
            if (e->busy && load->pa < e->trans->pa + e->trans->size && e->trans->pa < load->pa + load->size) {
                ncu->stats.conflicts++;
                NCU_flush_stb(ncu);
                break;
            }
        }
        NCU_bus_load(ncu, load);
        record(load, load->size, load->start_tick);
        pop(ncu->load_q);
        if (perfCoreType)
            PerfCore_load_done(load->top, load);
        else if (load->state & CTRANS_BLOCKED)
            wake_requester(load);
        else
            NCU_load_done(ncu, load);
    }
}

void NCU_stb_func(void *argument)
{
    auto *e = static_cast<NCUSTB *>(argument);
    NCU *ncu = e->ncu;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        // Woken by a close, or by the timer the first store armed.
        counter_stop(wake);
        if (!e->busy) continue;
        e->closed = 1;
        CacheTrans *r = e->trans;
        uint32_t left = r->size, total = r->size;
        uint32_t wr = ncu->config->wr_size ? ncu->config->wr_size : 16;
        while (left) {
            uint32_t piece = wr;
            while (piece > left || (r->pa % piece) != 0)
                piece >>= 1;
            r->size = (uint16_t)piece;
            NCU_bus_store(ncu, r);
            left -= piece;
            if (!l1cache_dataless) memmove(r->line_data, r->line_data + piece, left);
            r->pa += piece;
            r->ea += piece;
        }
        e->busy = 0;
        e->closed = 0;
        e->trans = nullptr;
        counter_down(ncu->stb_busy);
        gate_leave(ncu->stb_gate);
        // The entry's whole gathered size, not its last piece, is what it wrote.
        record(r, total, r->start_tick);
        if (perfCoreType)
            PerfCore_ncu_store_done(r->top, r);
        else
            release(ncu, r);
    }
}

// Bus commands.

uint32_t NCU_bus_send(NCU *ncu, BusTrans *trans)
{
    L2Cache *l2 = l2_of(ncu);
    uint32_t retry = Cache_send_bus_cmd(&l2->bus_side, trans, BUS_PRIORITY_NCU);
    uint64_t flags = trans->flags;
    while (retry) {
        trans->flags = flags | BTRANS_RESENT;
        Cache_send_bus_try_delay(&l2->bus_side);
        retry = Cache_send_bus_cmd(&l2->bus_side, trans, BUS_PRIORITY_NCU);
    }
    return retry;
}

namespace
{

BusTrans *ncu_btrans(NCU *ncu, CacheTrans *r, uint16_t breq)
{
    L2Cache *l2 = l2_of(ncu);
    BusTrans *trans = Cache_create_btrans(l2->bus, l2->bus_side.agent, breq, r->pa, r->size, 0);
    trans->flags |= BTRANS_NCU;
    const ThreadState *t = r->top ? r->top->thread_state : nullptr;
    if (t && t->held_lock_count) trans->flags |= NCU_HOLDS_LOCK;
    return trans;
}

} // namespace

void NCU_bus_store(NCU *ncu, CacheTrans *r)
{
    uint16_t breq = r->op < 21 ? cacheOp2BReq[r->op] : (uint16_t)BREQ_INVL;
    if (breq == BREQ_INVL) {
        sim_warning(2, "NCU_bus_store: bad op: %s.", ID2Name(cacheOpName, (int32_t)r->op));
        return;
    }
    L2Cache *l2 = l2_of(ncu);
    if (!l2 || !l2->bus) return;
    BusTrans *trans = ncu_btrans(ncu, r, breq);
    bool inside = NCU_in_simulated_memory(ncu, r->pa);
    bool with_data = r->op == CACHE_OP_UC_STR || r->op == CACHE_OP_NMP || r->op == CACHE_OP_AMO;
    if (r->op == CACHE_OP_UC_STR) {
        if (!inside || (!l1cache_dataless && !l2cache_dataless))
            memcpy(trans->data, r->line_data, r->size);
        else if (!l1cache_dataless && l2cache_dataless)
            Cache_write_to_mem(r->top, r->ea, r->pa, r->size, r->line_data);
    } else if (with_data) {
        memcpy(trans->data, r->line_data, r->size);
    }
    NCU_bus_send(ncu, trans);
    // A write that a unit accepted receives its bytes; the sent notice ends the transfer.
    if (with_data && r->size && trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK) {
        Bus_send_data(l2->bus_side.cmd_port, trans, r->size);
        while (!(trans->flags & BTRANS_DATA_SENT))
            counter_stop(job_counter(tsim_active_job));
    }
    Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
}

void NCU_bus_load(NCU *ncu, CacheTrans *r)
{
    L2Cache *l2 = l2_of(ncu);
    if (!l2 || !l2->bus) {
        if (r->data) Cache_read_from_mem(r->top, r->pa, r->size, r->line_data);
        return;
    }
    if (r->size && r->pa % r->size) sim_warning(2, "NCU_bus_load: pa isn't aligned.");
    BusTrans *trans = ncu_btrans(ncu, r, BREQ_RWNITC);
    NCU_bus_send(ncu, trans);
    // The combined response came; the data follows unless it is already here.
    while (trans->cresp != RESP_NULL && trans->received < trans->size)
        counter_stop(job_counter(tsim_active_job));
    bool inside = NCU_in_simulated_memory(ncu, r->pa);
    if (!l2cache_dataless || !inside)
        memcpy(r->line_data, trans->data, r->size);
    else if (!l1cache_dataless)
        Cache_read_from_mem(r->top, r->pa, r->size, r->line_data);
    Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
}

// Snoops.

uint32_t NCU_recv_snoop(L2Cache *l2, uint32_t breq, uint64_t pa)
{
    if (breq == BREQ_IKILL) {
        for (uint32_t m = 0; m < l2->num_cores; m++)
            if (l2->icaches[m]) ICache_do_icbi(l2->icaches[m], pa);
    } else if (breq != BREQ_TLBIA && breq != BREQ_TLBIE) {
        sim_warning(2, "NCU_recv_snoop: no support for %s", ID2Name(breqName, (int32_t)breq));
    }
    return RESP_NULL;
}

namespace
{

int vuxo_bus(L2Cache *l2, uint32_t breq, uint64_t pa, uint32_t size)
{
    if (!l2->bus) return 0;
    BusTrans *trans = Cache_create_btrans(l2->bus, l2->bus_side.agent, (uint16_t)breq, pa, (uint16_t)size, 0);
    trans->flags |= BTRANS_NCU;
    while (Cache_send_bus_cmd(&l2->bus_side, trans, BUS_PRIORITY_NCU)) {
        trans->flags |= BTRANS_NCU | BTRANS_RESENT;
        Cache_send_bus_try_delay(&l2->bus_side);
    }
    Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
    return 0;
}

} // namespace

int NCU_vuxo_bus_load(L2Cache *l2, uint32_t breq, uint64_t pa, uint32_t size)
{
    return vuxo_bus(l2, breq, pa, size);
}

int NCU_vuxo_bus_store(L2Cache *l2, uint32_t breq, uint64_t pa, uint32_t size)
{
    return vuxo_bus(l2, breq, pa, size);
}
