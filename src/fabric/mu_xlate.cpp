// The memory address translation unit of a controller ("do_sw_xlate"): requests wait in a FIFO,
// look their 4 KB page up in a small translation cache and, on a miss, read a translation block
// from the controller's own memory (source "XU"); reads of one block merge. Timing only: no
// address changes. The translation reads wait in the queue sets' own queue for the controller's
// requests (MQ_INTERNAL), never behind the bus requests that may be waiting for them.
#include "fabric/mu_xlate.h"

#include <cstdio>

#include "fabric/hooks/mu_cache_calls.h"
#include "fabric/mcache.h"
#include "fabric/memory_unit.h"
#include "kernel/gate.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Models the time an address translation costs a controller. MU_xlate_start puts a request on the
// wait queue and wakes the unit's job, which takes requests off in arrival order and either
// finishes them through MU_xlate_done or issues a translation read. When that read comes back,
// MU_xlate_miss_return fills the cache, finishes the request that caused the read and then those
// merged behind it. A controller without the unit has a null xlate pointer, which the entry points
// here accept.
struct XlateWay {
    uint64_t last_use;
    int64_t page; // -1 empty
};

// One flat array holds the sets one after another: set s takes ways[s * assoc] up to ways[s *
// assoc + assoc - 1].
struct XlateCache {
    XlateWay *ways;
    uint32_t entries, sets, assoc;
};

struct XlateUnit {
    MuModel *unit;
    XlateCache *cache;
    MuTrans *head, *tail; // the wait queue
    // Requests queued here plus those waiting for a translation read; it goes down in
    // MU_xlate_done or MU_xlate_remove, not when the job dequeues a request.
    uint32_t inside;
    uint64_t wake_at;
    MuJob job;
    uint32_t miss_size;
    MuTrans **miss; // outstanding translation reads
    uint32_t misses;
    gate_s *gate;
};

namespace
{

constexpr uint32_t PAGE_SHIFT = 12;
constexpr int XLATE_JOB_PRIORITY = 1;

void job_body(void *argument);

void start_translation_read(XlateUnit *x, MuTrans *waiting)
{
    MuModel *mu = x->unit;
    const MuConfig *c = mu->config;
    MuTrans *r = MU_trans_new(mu);
    r->source = MU_SRC_XU;
    r->type = MU_READ;
    r->direction = 0;
    r->size = (uint16_t)c->block_size;
    // One byte of table address stands for one page, rounded down to 128, so 128 neighbouring
    // pages share a read: address 0x12345678 is page 0x12345 and reads 0x12300.
    r->address = (waiting->address >> PAGE_SHIFT) & ~uint64_t(0x7F);
    MU_set_location(mu, r);
    MU_set_channel_time(mu, r);
    r->ready = 1;
    r->created = tsim_now();
    r->ready_tick = tsim_now() + c->xlate_lmq_cycles;
    // MU_xlate_miss_return finds the request to finish through origin, for a sent read and a
    // merged one alike.
    r->origin = waiting;
    r->ring_next = nullptr;
    for (uint32_t i = 0; i < x->miss_size; i++) {
        MuTrans *m = x->miss[i];
        if (!m || m->address != r->address) continue;
        // Chained behind the outstanding read of the same block; not sent.
        MuTrans **at = &m->ring_next;
        // Appending at the end of the chain lets merged requests finish in the order they missed.
        while (*at)
            at = &(*at)->ring_next;
        *at = r;
        return;
    }
    uint32_t slot = 0;
    while (slot < x->miss_size && x->miss[slot])
        slot++;
    // Merged reads take no slot, so only distinct outstanding blocks count against miss_size.
    if (slot == x->miss_size) sim_panic("No free miss queue slot.");
    x->miss[slot] = r;
    gate_enter(x->gate);
    MU_occupancy_sample(&mu->stats.xlate_missq, (int32_t)x->misses);
    x->misses++;
    MU_cresp_fifo_add(mu, r);
}

bool cache_hit(XlateUnit *x, uint64_t address)
{
    XlateCache *k = x->cache;
    if (!k) return false;
    int64_t page = (int64_t)(address >> PAGE_SHIFT);
    // With 128 sets of 4 ways, page 0x12345 falls in set 0x45 (69), whose ways start at index 276.
    // cache_fill must use the same formula, or its pages would not be found.
    XlateWay *set = &k->ways[(uint64_t)page % k->sets * k->assoc];
    for (uint32_t w = 0; w < k->assoc; w++)
        if (set[w].page == page) {
            set[w].last_use = tsim_now();
            return true;
        }
    return false;
}

void cache_fill(XlateUnit *x, uint64_t address)
{
    XlateCache *k = x->cache;
    if (!k) return;
    int64_t page = (int64_t)(address >> PAGE_SHIFT);
    XlateWay *set = &k->ways[(uint64_t)page % k->sets * k->assoc];
    XlateWay *victim = &set[0];
    // The least recently used way is replaced; ways not yet filled still have last_use 0 from the
    // zeroed allocation, so they go first.
    for (uint32_t w = 1; w < k->assoc; w++)
        if (set[w].last_use < victim->last_use) victim = &set[w];
    victim->page = page;
    victim->last_use = tsim_now();
}

void job_body(void *argument)
{
    XlateUnit *x = static_cast<XlateUnit *>(argument);
    MuModel *mu = x->unit;
    const MuConfig *c = mu->config;
    for (;;) {
        if (!x->head) {
            MU_job_sleep(&x->job);
            MU_job_wait_until(&x->job, x->wake_at);
            continue;
        }
        MuTrans *m = x->head;
        x->head = m->qnext;
        if (!x->head) x->tail = nullptr;
        m->qnext = nullptr;
        mu->stats.xlate_accesses++;
        // Perfect translation and huge pages skip the cache, and both are counted in hp_accesses.
        if (c->xlate_perfect || Cache_is_PA_huge_page(m->address)) {
            mu->stats.hp_accesses++;
            MU_xlate_done(mu, m, 0);
        } else {
            mu->stats.nonhp_accesses++;
            if (cache_hit(x, m->address)) {
                mu->stats.nonhp_hits++;
                MU_xlate_done(mu, m, 0);
            } else {
                start_translation_read(x, m);
            }
        }
        // Spaces lookups by xlate_throughput cycles, hits and misses alike; perfect translation
        // drains the queue without this wait.
        if (!c->xlate_perfect) MU_job_wait_until(&x->job, tsim_now() + c->xlate_throughput);
    }
}

} // namespace

XlateUnit *XlateUnit_new(MuModel *unit, tsim_s *)
{
    const MuConfig *c = unit->config;
    if (!c->do_sw_xlate) return nullptr;
    XlateUnit *x = QUARN_ZALLOC(1, XlateUnit);
    x->unit = unit;
    if (c->xlate_entries) {
        XlateCache *k = QUARN_ZALLOC(1, XlateCache);
        k->entries = c->xlate_entries;
        k->assoc = c->xlate_associativity ? c->xlate_associativity : 1;
        k->sets = k->entries / k->assoc ? k->entries / k->assoc : 1;
        k->ways = QUARN_ZALLOC(k->entries, XlateWay);
        for (uint32_t i = 0; i < k->entries; i++)
            k->ways[i].page = -1;
        x->cache = k;
    }
    // A limit set on the unit itself wins over the configured one.
    x->miss_size = unit->max_requests ? unit->max_requests : c->max_requests;
    x->miss = QUARN_ZALLOC(x->miss_size ? x->miss_size : 1, MuTrans *);
    x->gate = gate_new(unit->machine->tsim, (int)(c->xlate_max_misses ? c->xlate_max_misses : 1));
    char name[32];
    std::snprintf(name, sizeof name, "xlate-%d-waitq", (int)unit->display);
    MU_job_init(&x->job, unit->machine, name, job_body, x, XLATE_JOB_PRIORITY);
    return x;
}

void XlateUnit_delete(XlateUnit *x)
{
    if (!x) return;
    MU_job_free(&x->job);
    gate_free(x->gate);
    QUARN_FREE(x->miss);
    if (x->cache) {
        QUARN_FREE(x->cache->ways);
        QUARN_FREE(x->cache);
    }
    QUARN_FREE(x);
}

void MU_xlate_start(MuModel *mu, MuTrans *m)
{
    XlateUnit *x = mu->xlate;
    // State 7 marks a request that is already inside, so a second start is ignored; MU_xlate_done
    // sets it back to 0.
    if (!x || m->xlate_state == 7) return;
    m->xlate_state = 7;
    MU_occupancy_sample(&mu->stats.xlate_waitq, (int32_t)x->inside);
    x->inside++;
    m->qnext = nullptr;
    bool was_empty = !x->head;
    if (x->tail)
        x->tail->qnext = m;
    else
        x->head = m;
    x->tail = m;
    // Only a request that finds the queue empty sets the wake time; later ones are reached by the
    // job's own loop.
    if (was_empty) {
        x->wake_at = tsim_now() + mu->config->xlate_latency;
        MU_job_wake(&x->job, x->wake_at);
    }
}

void MU_xlate_done(MuModel *mu, MuTrans *m, int)
{
    const MuConfig *c = mu->config;
    XlateUnit *x = mu->xlate;
    if (x && x->inside) x->inside--;
    if (m->type < 3) mu->stats.sw_xlates[m->type]++;
    m->xlate_state = 0;
    m->ready_tick = tsim_now() + c->xlate_walk_cycles;
    // A request whose source has become MU_SRC_NONE ends here instead of going on to the queues.
    if (m->source == MU_SRC_NONE) {
        MU_cmd_list_delete(mu, m);
        return;
    }
    MU_request_onward(mu, m);
}

// Expects the read that holds the miss slot, not a merged one, since the gate and the miss count
// are given back once per call.
void MU_xlate_miss_return(MuModel *mu, MuTrans *r)
{
    XlateUnit *x = mu->xlate;
    if (!x) return;
    mu->stats.xlate_misses++;
    mu->stats.xlate_miss_time += (int64_t)(tsim_now() - r->created);
    MuTrans *waiting = static_cast<MuTrans *>(r->origin);
    cache_fill(x, waiting->address);
    MU_xlate_done(mu, waiting, 1);
    // Each merged read is unlinked before it is freed, and the head is read again on each pass.
    // The slot is cleared only after this loop, so until then r can still be found as the read to
    // merge behind.
    while (MuTrans *merged = r->ring_next) {
        r->ring_next = merged->ring_next;
        mu->stats.xlate_merges++;
        mu->stats.xlate_merge_time += (int64_t)(tsim_now() - merged->created);
        MU_xlate_done(mu, static_cast<MuTrans *>(merged->origin), 2);
        MU_trans_free(mu, merged);
    }
    for (uint32_t i = 0; i < x->miss_size; i++)
        if (x->miss[i] == r) x->miss[i] = nullptr;
    if (x->misses) x->misses--;
    gate_leave(x->gate);
    MU_trans_free(mu, r);
}

// Only the wait queue is searched: a request the job has already taken, such as one waiting for
// its translation read, gives 0.
int MU_xlate_remove(MuModel *mu, MuTrans *m)
{
    XlateUnit *x = mu->xlate;
    if (!x) return 0;
    MuTrans *prev = nullptr;
    for (MuTrans *e = x->head; e; prev = e, e = e->qnext) {
        if (e != m) continue;
        if (prev)
            prev->qnext = e->qnext;
        else
            x->head = e->qnext;
        // Removing the last entry moves the tail back to its predecessor, or to null when the
        // queue is now empty.
        if (x->tail == e) x->tail = prev;
        e->qnext = nullptr;
        if (x->inside) x->inside--;
        return 1;
    }
    return 0;
}
