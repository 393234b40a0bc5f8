// The core interface unit at work: requests received into the core-side queues (CLQs), the
// per-slice load queues and store queues; the heads the L2 slices may pull with their pacing and
// pull reservations; the reload-bus arbitration and the store-conditional result slot.
#include <algorithm>

#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/tables.h"

namespace
{

bool full(const FifoQ *q)
{
    return q->count >= q->capacity;
}

CacheTrans *head(const FifoQ *q)
{
    return q->count ? static_cast<CacheTrans *>(q->items[q->head]) : nullptr;
}

void push(FifoQ *q, CacheTrans *r)
{
    q->items[q->tail] = r;
    q->tail = (q->tail + 1) % q->capacity;
    q->count++;
}

CacheTrans *pop(FifoQ *q)
{
    CacheTrans *r = head(q);
    if (!r) return nullptr;
    q->head = (q->head + 1) % q->capacity;
    q->count--;
    return r;
}

// The i-th item from the oldest.
CacheTrans *&item(FifoQ *q, int i)
{
    return reinterpret_cast<CacheTrans *&>(q->items[(q->head + i) % q->capacity]);
}

// A sender finding its queue full waits until a puller frees a place.
void wait_for_room(FifoQ *q, counter_s *counter)
{
    while (full(q))
        counter_stop(counter);
}

// A parked multiplexer's park ends no later than the first tick the changed queues of the unit
// may give its slice a request.
void repark(CIU *u, const CIUSliceQ *s)
{
    auto *slice = static_cast<L2CSlice *>(s->slice);
    if (slice && slice->mux_job && slice->mux_job->park_until)
        job_park_shorten(slice->mux_job, CIU_next_pull_tick(u, (uint32_t)(s - u->slices)));
}

void wake(CIU *u, CIUSliceQ *s)
{
    L2CSlice *slice = static_cast<L2CSlice *>(s->slice);
    if (slice && slice->mux_job) {
        repark(u, s);
        job_set(slice->mux_job, 0);
    }
}

// A change that any slice's multiplexer may see (a shared core-side queue's head, a reload bus
// booked earlier).
void repark_all(CIU *u)
{
    for (uint32_t i = 0; i < u->num_slices; i++)
        repark(u, u->slices + i);
}

counter_s *counter_of(CIU *u, const FifoQ *q)
{
    if (q == u->idq) return u->idq_counter;
    if (q == u->ddq) return u->ddq_counter;
    if (q == u->ipq) return u->ipq_counter;
    if (q == u->dpq) return u->dpq_counter;
    if (q == u->xlq) return u->xlq_counter;
    return nullptr;
}

void count_queue(CIU *u, const CacheTrans *r)
{
    CachesTop *top = u->top;
    if (!top || !top->stats || r->req_type == CACHE_REQ_UNCACHED || r->op > 9 ||
        r->req_type >= CSTAT_REQ_TYPES)
        return;
    CacheStatCell &cell =
        top->stats->half[(r->state & CTRANS_PROBLEM_STATE) ? 1 : 0].by_queue[r->req_type][r->op];
    cell.count++;
    cell.ticks += tsim_now() - r->start_tick;
}

// The CLQs in pull order.
int clq_order(CIU *u, FifoQ *order[5])
{
    bool d_first = u->config->d_over_i;
    order[0] = d_first ? u->ddq : u->idq;
    order[1] = d_first ? u->idq : u->ddq;
    order[2] = u->xlq;
    order[3] = u->ipq;
    order[4] = u->dpq;
    return 5;
}

// Two levels: a load-side request enters the slice load queue directly when the CLQ it would
// use is empty, otherwise it waits in that CLQ.
void enter_load_side(CIU *u, CIUSliceQ *s, FifoQ *clq, CacheTrans *r)
{
    const CIUConfig *c = u->config;
    r->ready_tick = tsim_now() + c->clq_delay;
    if (c->two_levels) {
        r->ready_tick += c->slq_delay;
        if (s->slq->count) {
            push(clq, r);
        } else {
            push(s->slq, r);
            wake(u, s);
        }
    } else {
        push(clq, r);
        wake(u, s);
    }
}

} // namespace

CacheTrans *Cache_ssq_search(FifoQ *ssq, uint64_t pa, uint32_t size)
{
    uint64_t block = pa & ~(uint64_t)(size - 1);
    for (int i = ssq->count - 1; i >= 0; i--) {
        CacheTrans *r = item(ssq, i);
        if (r->req_type != CACHE_REQ_UNCACHED && (r->pa & ~(uint64_t)(size - 1)) == block) return r;
    }
    return nullptr;
}

int CIU_can_recv_d_demand(CIU *u, uint32_t slice, uint64_t pa, uint32_t size)
{
    CIUSliceQ *s = u->slices + (slice < u->num_slices ? slice : 0);
    return !full(u->ddq) && !Cache_ssq_search(s->ssq, pa, size);
}

namespace
{

// Data demand steps 1 to 3 with the given queue: room, the slice store queue, the core store
// queue's order. 0 when a store of the line waits in the slice store queue.
int demand_prologue(CIU *u, CIUSliceQ *s, FifoQ *q, CacheTrans *r)
{
    wait_for_room(q, counter_of(u, q));
    if (Cache_ssq_search(s->ssq, r->pa, r->xfer_size)) return 0;
    r->next = CacheSTQ_search_load(u, &s->stq, r);
    r->ready_tick = tsim_now();
    return 1;
}

} // namespace

int CIU_recv_d_demand(CIU *u, CacheTrans *r)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + r->slice;
    if (!demand_prologue(u, s, u->ddq, r)) return 0;
    r->state |= CTRANS_STQ_SEARCHED;
    if (c->two_levels) {
        r->ready_tick += c->slq_delay;
        if (u->ddq->count || full(s->slq) || (!c->d_over_i && u->idq->count)) {
            push(u->ddq, r);
            r->ready_tick += c->clq_delay;
        } else {
            push(s->slq, r);
            wake(u, s);
        }
    } else {
        if (u->idq->count || u->ddq->count) r->ready_tick += c->clq_delay;
        push(u->ddq, r);
        wake(u, s);
    }
    r->ciu_queue = CIU_RBUS_DATA;
    r->queue = u->ddq;
    return 1;
}

int CIU_recv_translate(CIU *u, CacheTrans *r)
{
    const CIUConfig *c = u->config;
    if (c->clq_xlq_size == 0) {
        if (!CIU_recv_d_demand(u, r)) return 0;
        r->ciu_queue = CIU_RBUS_PTE;
        return 1;
    }
    CIUSliceQ *s = u->slices + r->slice;
    if (!demand_prologue(u, s, u->xlq, r)) return 0;
    r->state &= (uint8_t)~CTRANS_STQ_SEARCHED;
    enter_load_side(u, s, u->xlq, r);
    r->ciu_queue = CIU_RBUS_PTE;
    r->queue = u->xlq;
    return 1;
}

int CIU_recv_d_prefetch(CIU *u, CacheTrans *r)
{
    CIUSliceQ *s = u->slices + r->slice;
    wait_for_room(u->dpq, u->dpq_counter);
    if (Cache_ssq_search(s->ssq, r->pa, r->xfer_size) || CacheSTQ_search_load(u, &s->stq, r)) {
        PE_l2_prefetch_squash(u->top, r);
        return 1;
    }
    r->state &= (uint8_t)~CTRANS_STQ_SEARCHED;
    enter_load_side(u, s, u->dpq, r);
    r->next = nullptr;
    r->queue = u->dpq;
    r->ciu_queue = u->config->pref_rbus;
    return 1;
}

namespace
{

// The first queued instruction demand of the thread that a newer one may replace: one whose
// miss entry holds no merged request, or that has no miss entry. Its index, or -1.
int replaceable(CIU *u, uint32_t thread)
{
    for (int i = 0; i < u->idq->count; i++) {
        CacheTrans *r = item(u->idq, i);
        if (r->thread != thread) continue;
        auto *entry = static_cast<LMQEntry *>(r->miss_entry);
        if (!entry || !r->top || !r->top->icache || entry->free_slots == r->top->icache->lmq->slots) return i;
    }
    return -1;
}

} // namespace

int CIU_can_recv_i_demand(CIU *u, uint32_t thread)
{
    return !full(u->idq) || (u->config->one_if_a_thread && replaceable(u, thread) >= 0);
}

int CIU_recv_i_demand(CIU *u, CacheTrans *r)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + r->slice;
    uint64_t now = tsim_now();
    r->ready_tick = r->start_tick > now ? r->start_tick : now;
    r->flags &= (uint8_t)~CTRANS_F_QUEUED;
    r->state &= (uint8_t)~CTRANS_STQ_SEARCHED;
    r->next = nullptr;
    r->ciu_queue = CIU_RBUS_INST;
    r->queue = u->idq;
    if (u->idq->count && c->one_if_a_thread) {
        int i = replaceable(u, r->thread);
        if (i >= 0) {
            CacheTrans *old = item(u->idq, i);
            if (old->flags & CTRANS_F_QUEUED)
                old->queue = nullptr; // being offered now: the multiplexer cancels it when refused
            else
                ICache_cancel_ifetch(old->top, old);
            item(u->idq, i) = r;
            r->ready_tick += c->clq_delay;
            repark_all(u);
            return 1;
        }
    }
    if (u->idq->count && full(u->idq)) {
        wait_for_room(u->idq, u->idq_counter);
        r->ready_tick = tsim_now();
    }
    if (c->two_levels) {
        r->ready_tick += c->slq_delay;
        if (!u->idq->count && !full(s->slq) && (!c->d_over_i || !u->ddq->count)) {
            push(s->slq, r);
            wake(u, s);
            return 1;
        }
        r->ready_tick += c->clq_delay;
        push(u->idq, r);
    } else {
        if (u->idq->count) r->ready_tick += c->clq_delay;
        push(u->idq, r);
        wake(u, s);
    }
    return 1;
}

int CIU_can_recv_i_prefetch(CIU *u)
{
    return !full(u->ipq);
}

int CIU_recv_i_prefetch(CIU *u, CacheTrans *r)
{
    CIUSliceQ *s = u->slices + r->slice;
    wait_for_room(u->ipq, u->ipq_counter);
    r->state &= (uint8_t)~CTRANS_STQ_SEARCHED;
    enter_load_side(u, s, u->ipq, r);
    r->next = nullptr;
    r->ciu_queue = CIU_RBUS_INST;
    r->queue = u->ipq;
    return 1;
}

int CIU_store_side_full(CIU *u, uint32_t slice)
{
    CIUSliceQ *s = u->slices + (slice < u->num_slices ? slice : 0);
    return u->config->two_levels ? full(s->ssq) : s->stq.count >= s->stq.size;
}

void CIU_retry_store_later(CIU *u, uint32_t slice, uint64_t period)
{
    CIUSliceQ *s = u->slices + (slice < u->num_slices ? slice : 0);
    job_s *job = tsim_active_job;
    if (!job || !CIU_store_side_full(u, slice) || s->room_waiter_count == CIU_ROOM_WAITERS) {
        current_delay_ticks(period);
        return;
    }
    s->room_waiters[s->room_waiter_count++] = job;
    current_park_ticks(period, ~0ull);
    for (uint32_t i = 0; i < s->room_waiter_count; i++)
        if (s->room_waiters[i] == job) {
            s->room_waiters[i] = s->room_waiters[--s->room_waiter_count];
            break;
        }
}

int CIU_recv_store(CIU *u, CacheTrans *r)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + r->slice;
    r->ciu_queue = CIU_RBUS_NONE;
    if (c->two_levels) {
        wait_for_room(s->ssq, s->ssq_counter);
        r->ready_tick = tsim_now() + c->stq_delay;
        if (s->ssq->count || s->stq.count >= s->stq.size) {
            push(s->ssq, r);
            return 1;
        }
    } else {
        while (s->stq.count >= s->stq.size)
            counter_stop(s->ssq_counter);
        r->ready_tick = tsim_now() + c->stq_delay;
    }
    CacheSTQ_insert(u, &s->stq, r);
    wake(u, s);
    return 1;
}

CacheTrans *CIU_slq_head(CIU *u, uint32_t slice, int *pending)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + slice;
    uint64_t now = tsim_now();
    if (now < s->next_load_pull) {
        *pending = 0;
        return nullptr;
    }
    CacheTrans *r = nullptr;
    if (c->two_levels) {
        r = head(s->slq);
        if (r) *pending = 0;
        if (!r || r->ready_tick > now) return nullptr;
    } else {
        FifoQ *order[5];
        for (int i = 0, n = clq_order(u, order); i < n && !r; i++) {
            CacheTrans *h = head(order[i]);
            if (!h) continue;
            *pending = 0;
            // One level: the CLQs are shared by the slices; a slice takes only its own requests.
            if (h->ready_tick <= now && h->slice == slice) r = h;
        }
        if (!r) return nullptr;
    }
    if (r->next) {
        const CacheTrans *awaited = r->next;
        if ((awaited->state & CTRANS_IN_USE) && awaited->start_tick == r->dep_tick) return nullptr;
        r->next = nullptr;
    }
    uint32_t k = r->ciu_queue < CIU_RBUS_KINDS ? (uint32_t)r->ciu_queue : (uint32_t)CIU_RBUS_NONE;
    uint64_t gap = c->req_spacing;
    if (k != CIU_RBUS_NONE) {
        uint64_t d = now + c->l2_hit_latency;
        if (d < u->pull_reservation[k]) return nullptr;
        u->pull_reservation[k] = d + c->reload_beats[k];
        gap = c->reload_beats[k];
    }
    s->next_load_pull = now + gap;
    r->ready_tick = now + c->retry_delay;
    return r;
}

void CIU_slq_got_pulled(CIU *u, CacheTrans *r, uint32_t slice)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + slice;
    count_queue(u, r);
    if (c->two_levels) {
        pop(s->slq);
        CacheTrans *candidate = nullptr;
        FifoQ *from = nullptr;
        CacheTrans *pair = head(u->dpq);
        if (c->pref_in_pair && pair && ((pair->pa >> c->pref_in_pair) & 1)) {
            candidate = pair;
            from = u->dpq;
        } else {
            FifoQ *order[5];
            for (int i = 0, n = clq_order(u, order); i < n && !candidate; i++)
                if ((candidate = head(order[i]))) from = order[i];
        }
        if (candidate) {
            CIUSliceQ *target = u->slices + candidate->slice;
            if (!full(target->slq)) {
                push(target->slq, candidate);
                pop(from);
                counter_set(counter_of(u, from), 0);
                wake(u, target);
            }
        }
    } else if (FifoQ *q = static_cast<FifoQ *>(r->queue)) {
        pop(q);
        counter_set(counter_of(u, q), 0);
        repark_all(u); // a shared queue's next head may be another slice's
    }
}

CacheTrans *CIU_stq_head(CIU *u, uint32_t slice, int urgent, int *pending, int *held)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + slice;
    uint64_t now = tsim_now();
    if (held) *held = 0;
    if (now < s->next_store_pull) {
        *pending = 0;
        return nullptr;
    }
    if (!s->stq.oldest) return nullptr;
    *pending = 0;
    CacheTrans *r = s->stq.oldest->request;
    if (r->ready_tick > now) return nullptr;
    if (urgent && (uint32_t)c->stq_drain + (uint32_t)s->stq.count < c->stq_size &&
        now - r->ready_tick <= c->st_pri_delay) {
        if (held) *held = 1;
        return nullptr;
    }
    r->dep_tick = 0;
    s->next_store_pull = now + c->wr_spacing;
    r->ready_tick = now + c->retry_delay;
    return r;
}

uint64_t CIU_next_pull_tick(CIU *u, uint32_t slice)
{
    const CIUConfig *c = u->config;
    const CIUSliceQ *s = u->slices + slice;
    uint64_t now = tsim_now(), at = ~0ull;
    // Stores: the oldest store once it is ready and the pacing allows (a ready one is always
    // taken); with none, the pacing tick, after which the store side is idle.
    if (s->stq.oldest)
        at = std::max({s->stq.oldest->request->ready_tick, s->next_store_pull, now});
    else if (now < s->next_store_pull)
        at = s->next_store_pull;
    // Loads: each head of the slice's by its ready tick, the pacing and its reload bus; with none,
    // the pacing tick.
    uint64_t paced = std::max(s->next_load_pull, now);
    auto load_tick = [&](const CacheTrans *r) {
        if (r->next) return paced; // it may wait for another request's end
        uint64_t t = std::max(r->ready_tick, paced);
        uint32_t k = r->ciu_queue < CIU_RBUS_KINDS ? (uint32_t)r->ciu_queue : (uint32_t)CIU_RBUS_NONE;
        if (k != CIU_RBUS_NONE && u->pull_reservation[k] > t + c->l2_hit_latency)
            t = u->pull_reservation[k] - c->l2_hit_latency;
        return t;
    };
    bool any = false;
    if (c->two_levels) {
        if (const CacheTrans *r = head(s->slq)) {
            at = std::min(at, load_tick(r));
            any = true;
        }
    } else {
        FifoQ *order[5];
        for (int i = 0, n = clq_order(u, order); i < n; i++)
            if (const CacheTrans *h = head(order[i])) {
                any = true;
                if (h->slice == slice) at = std::min(at, load_tick(h));
            }
    }
    if (!any && now < s->next_load_pull) at = std::min(at, s->next_load_pull);
    return at;
}

namespace
{

// Removes the oldest element; with two levels the slice store queue refills the core store
// queue in order while its requests gather into queued stores.
void remove_oldest_store(CIU *u, CIUSliceQ *s)
{
    CacheSTQ_remove_oldest(&s->stq);
    if (u->config->two_levels)
        while (s->ssq->count && s->stq.count < s->stq.size)
            if (!CacheSTQ_insert(u, &s->stq, pop(s->ssq))) break;
    counter_set(s->ssq_counter, 0);
    // A place freed: the stores parked on the full side retry at their next turn.
    if (s->room_waiter_count && !CIU_store_side_full(u, (uint32_t)(s - u->slices))) {
        uint64_t now = tsim_now();
        for (uint32_t i = 0; i < s->room_waiter_count; i++)
            job_park_shorten(s->room_waiters[i], now);
    }
}

bool plain_store(const CacheTrans *r)
{
    return r->op == CACHE_OP_STORE && !(r->state & CTRANS_RESERVATION);
}

} // namespace

void CIU_stq_got_pulled(CIU *u, CacheTrans *r, uint32_t slice)
{
    const CIUConfig *c = u->config;
    CIUSliceQ *s = u->slices + slice;
    count_queue(u, r);
    remove_oldest_store(u, s);
    // Gathering at take: plain stores only (a store-conditional keeps its own answer).
    if (!c->stq_coals || !plain_store(r) || !(r->state & CTRANS_IN_USE) || !u->l2) return;
    uint32_t l = u->l2->line_size;
    uint64_t line = r->pa & ~(uint64_t)(l - 1);
    for (uint32_t n = c->stq_coals; n > 0 && s->stq.oldest; n--) {
        CacheTrans *o = s->stq.oldest->request;
        if (!plain_store(o) || (o->pa & ~(uint64_t)(l - 1)) != line || o->ready_tick > tsim_now()) break;
        o->dep_tick = 0;
        CacheSTQ_aggregate(o, r, l);
        u->l2->stats.upgrades++;
        o->hit_type = HIT_L2_M;
        remove_oldest_store(u, s);
        L1Cache_store_done(o->top ? o->top->l1 : nullptr, o);
    }
}

void CIU_arbitrate_for_reload_bus(CIU *u, CacheTrans *r)
{
    const CIUConfig *c = u->config;
    uint32_t k = r->ciu_queue < CIU_RBUS_KINDS ? (uint32_t)r->ciu_queue : (uint32_t)CIU_RBUS_NONE;
    uint64_t start = tsim_now();
    uint64_t b = u->bus_busy[k];
    if (b > start && b <= start + c->re_arb_delay) {
        // The bus frees soon: arbitrate again after the re-arbitration delay.
        current_delay_ticks(c->re_arb_delay);
        start = tsim_now();
    }
    // Wait until the bus frees; another reload may take it meanwhile, so look again each time.
    while (u->bus_busy[k] > start) {
        current_delay_to_tick(u->bus_busy[k]);
        start = tsim_now();
    }
    u->bus_busy[k] = u->pull_reservation[k] = start + c->reload_beats[k];
    repark_all(u); // the reservation may have moved earlier
}

void CIU_send_back_stcx_result(CIU *u, CacheTrans *)
{
    uint64_t now = tsim_now();
    uint64_t &reservation = u->pull_reservation[CIU_RBUS_DATA];
    uint64_t t = (reservation > now ? reservation : now) + u->config->one_cycle;
    reservation = t;
    current_delay_to_tick(t);
}

uint32_t CIU_alive_trans(CIU *u)
{
    if (!u || !u->idq) return 0;
    uint32_t n = (uint32_t)(u->idq->count + u->ipq->count + u->ddq->count + u->dpq->count);
    for (uint32_t i = 0; i < u->num_slices; i++) {
        const CIUSliceQ *s = u->slices + i;
        n += (uint32_t)(s->ssq->count + s->slq->count + s->stq.count);
    }
    return n;
}

void CIU_dump(CIU *) {}
