// The L2's machines under L2 imitation: a driver stands in for the L2 and names the read/claim
// machine of each request; the machine reads the line from the L3 or from the bus, and castout
// machines write the driver's castouts into the L3 (or onto the bus without one).
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/hooks/perfcore_hooks.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/perfcore_needs.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"

namespace
{
void retry_wait(const L2Cache *l2)
{
    uint64_t d = l2->config->reissue_delay;
    current_delay_ticks(d ? d : 1);
}

// The machine is free again; its request, with the line state it found, goes to the callback.
void finish(CacheQ *q, CacheQEntry *entry, void (*done)(CacheTrans *))
{
    CacheTrans *r = entry->trans;
    r->line_state = entry->state;
    entry->trans = nullptr;
    Cache_q_free(q, entry);
    done(r);
}

uint64_t line_of(const L2Cache *l2, uint64_t pa)
{
    return pa & ~(uint64_t)(l2->line_size - 1);
}
} // namespace

int L2Cache_perfcore_start_rc(L2Cache *l2, CacheTrans *r, uint32_t number, uint32_t breq)
{
    L2CSlice *slice = L2Cache_slice_of(l2, r->pa);
    CacheQ *q = slice->rcq;
    if (number >= (uint32_t)q->size) return -1;
    CacheQEntry *e = &q->entries[number];
    if (e->busy) return 0;
    e->busy = 1;
    q->used++;
    e->ebits = 0;
    e->breq = (uint16_t)breq;
    e->resp = RESP_INVALID;
    e->state = CSTATE_I;
    e->pa = line_of(l2, r->pa);
    e->trans = r;
    e->line = nullptr;
    e->btrans = nullptr;
    e->bus_tag = 0;
    e->coal = (uint8_t)slice->number;
    Cache_q_start_job(e, L2Cache_perfcore_rc_machine);
    return 1;
}

int L2Cache_perfcore_start_co(L2Cache *l2, CacheTrans *r, uint8_t state)
{
    L2CSlice *slice = L2Cache_slice_of(l2, r->pa);
    // Every castout machine busy: the entries stay as they are.
    CacheQEntry *e = Cache_q_alloc(slice->coq, l2->stats.coq_histogram);
    if (!e) return 0;
    e->resp = RESP_INVALID;
    e->scyc = tsim_now();
    e->trans = r;
    e->breq = BREQ_CASTOUT;
    e->pa = line_of(l2, r->pa);
    e->state = state;
    e->line = nullptr;
    e->bus_tag = 0;
    e->ebits = 0;
    Cache_q_start_job(e, L2Cache_perfcore_co_machine);
    return 1;
}

void L2Cache_perfcore_rc_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L2CSlice *>(entry->owner);
    L2Cache *l2 = slice->l2;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        CacheTrans *r = entry->trans;
        if (r) {
            entry->state = CSTATE_I;
            if (r->flags & CTRANS_F_DRIVER_2) {
                // The L3 alone: a miss there is reported as such, the driver goes to the fabric.
                if (l2->l3) {
                    int answer;
                    while ((answer = L3Cache_vc_load(l2->l3, entry, r)) == 0)
                        retry_wait(l2);
                    if (entry->state >= CSTATE_S) r->hit_type = answer == 1 ? HIT_L3 : HIT_L4;
                }
            } else {
                L2Cache_bus_rcq(l2, entry);
            }
            finish(slice->rcq, entry, PerfCore_L2_req_done);
        }
        counter_stop(wake);
    }
}

void L2Cache_perfcore_co_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L2CSlice *>(entry->owner);
    L2Cache *l2 = slice->l2;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        CacheTrans *r = entry->trans;
        if (r) {
            if (l2->l3) {
                while (!L3Cache_vc_recv_co(l2->l3, entry, nullptr, entry->state))
                    retry_wait(l2);
            } else {
                L2Cache_bus_coq(l2, entry, 0);
            }
            finish(slice->coq, entry, PerfCore_L2_co_done);
        }
        counter_stop(wake);
    }
}

int L3Cache_perfcore_castin_full(L3Cache *l3)
{
    if (!l3 || !l3->slices || !l3->slices[0].ciq) return 0;
    const CacheQ *q = l3->slices[0].ciq;
    return q->used >= (uint32_t)q->size ? 1 : 0;
}
