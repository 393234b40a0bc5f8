// The L3's prefetch machine: touch requests an L2 passes on (and drivers' prefetches) read their
// line from the bus themselves, paced by the prefetch pacer, and install it in the L3.
#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/hooks/perfcore_hooks.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/dprefetch.h"
#include "cache/shared/cmiss_classifier.h"
#include "cache/shared/pe.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "processor/time/time_domain.h"
#include "kernel/tsim.h"
#include "runtime/message.h"

namespace
{
// The prefetch level of a request the L3's own engine issued (the first byte-mask word).
constexpr uint64_t L3_ENGINE_PREFETCH = 2;
} // namespace

// Returns 0 if the prefetch queue is full, 1 if the line is already present or on its way, and 2
// if a machine was started. With 0 or 1 the request stays the caller's; with 2 the entry holds it
// until L3Cache_prefetch_done.
int L3Cache_prefetch_start(L3Cache *l3, CacheTrans *r)
{
    const L3CConfig *c = l3->config;
    // 1.
    uint64_t pa = L3Cache_sector_pa(l3, r->pa);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    // Tested before the directory port is booked, so a caller that retries every cycle doesn't
    // book the port each time.
    if (slice->pfq->used >= (uint32_t)slice->pfq->size) return 0;
    // 2. The directory look-up's completion, booked without waiting.
    CacheCore *array = slice->array;
    const CacheCoreConfig *cc = array->config;
    uint64_t ready = tsim_now();
    if (array->dir_bank_array) {
        // The bank is picked by masking, which needs a power of two: with a bank_shift of 7 and 4
        // banks, address 0x180 gives bank 3. A count of 0 is taken as 1 and selects the first
        // bank.
        CacheBank *bank =
            &array->dir_bank_array[(pa >> cc->bank_shift) & ((cc->dir_banks ? cc->dir_banks : 1u) - 1)];
        if (bank->first) {
            // The last port is inclusive, hence the plus one. A bank with fewer ports than
            // CACHE_OO_PORT needs falls back to its last port.
            int ports = (int)(bank->last - bank->first) + 1;
            CachePort *port = bank->first + (CACHE_OO_PORT < ports ? CACHE_OO_PORT : ports - 1);
            ready = Cache_port_read_nodelay(port, array->domain).start + port->latency;
        }
    }
    // Requests whose first byte-mask word is 0 pay the trip from the L2; those of the L3's own
    // engine carry a level of 2 and don't.
    if (r->byte_mask[0] == 0) ready += c->l2_to_l3_delay;
    // 3. Under L2 imitation the request is reported at the directory's answer.
    if (L3Cache_in_flight(l3, slice, pa)) {
        if (perfCoreType == 2) r->ready_tick = ready;
        return 1;
    }
    // 4.
    uint32_t member = L3Cache_sector_index(l3, pa);
    CacheLine *first = Cache_sector_search(array, pa);
    // The sector must be valid as well as its line, and its state above CSTATE_Ig; otherwise the
    // line is read from the bus even though its tag is present.
    if (first && (first->valid_sectors & (1u << member)) && first[member].state > CSTATE_Ig) {
        // A transient request leaves the replacement order and the miss classifier untouched.
        if (!(r->state & CTRANS_TRANSIENT)) {
            L3Cache_place(array, first, 0);
            CMissClassifier_touch(array->classifier, pa & ~(uint64_t)(l3->line_size - 1), 0);
        }
        return 1;
    }
    // 5.
    CacheQEntry *e = Cache_q_alloc(slice->pfq, l3->stats->queues[1]);
    e->trans = r;
    e->pa = pa;
    e->member = (uint8_t)member;
    e->state = CSTATE_I;
    e->resp = RESP_INVALID;
    e->bus_tag = 0;
    // DCBT reads with READA and DCBTP with READP, for which the install records the half wanted.
    // Any other operation, DCBTST among them, takes the line with RWITM, ready for a store.
    e->breq = r->op == CACHE_OP_DCBT ? BREQ_READA : r->op == CACHE_OP_DCBTP ? BREQ_READP : BREQ_RWITM;
    // Carries the look-up's completion to the machine, which waits for that tick before going to
    // the bus.
    e->scyc = ready;
    e->line = nullptr;
    e->link = nullptr;
    e->ebits = 0;
    Cache_q_start_job(e, L3Cache_prefetch_machine);
    return 2;
}

// Reads the line from the bus, installs it through L3Cache_do_ci with this entry as parent,
// reports it and frees the entry. The job then stops and is resumed for the entry's next request.
void L3Cache_prefetch_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    const L3CConfig *c = l3->config;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (!entry->busy) sim_panic("L3Cache_prefetch_machine: invalid entry.");
        // The entry's pass starts when its directory look-up completes.
        if (entry->scyc > tsim_now()) current_delay_to_tick(entry->scyc);
        // Latency is counted from the look-up's completion, which may lie before the tick at which
        // this job got to run.
        uint64_t start = entry->scyc;
        // 1.
        uint64_t bus_start = tsim_now();
        L3Cache_bus_load(l3, entry, 1);
        L3Cache_wait(c->bus_trail_cycles);
        l3->stats->words[L3S_PF + 2] += tsim_now() - bus_start;
        // 2.
        L3Cache_do_ci(l3, entry, L3CI_PREF, entry->breq);
        if (entry->trans && (entry->trans->state & CTRANS_TRANSIENT)) entry->ebits |= L3E_SKIP_REPLACE;
        // 3.
        L3Cache_prefetch_done(l3, entry, entry->line);
        if (entry->aux_busy) counter_sync(entry->aux_busy);
        // 4.
        uint64_t *w = l3->stats->words;
        w[L3S_PF]++;
        w[L3S_PF + 1] += tsim_now() - start;
        entry->line = nullptr;
        entry->trans = nullptr;
        Cache_q_free(slice->pfq, entry);
        counter_stop(wake);
    }
}

// Closes a request in one of two ways. One from the L3's own engine is scored and returned to the
// pool here; one from above is reported to its prefetch engine, if it has a tag, and then passed
// to its L2. A null line means there is no sector to report.
void L3Cache_prefetch_done(L3Cache *l3, CacheQEntry *entry, CacheLine *first)
{
    CacheTrans *r = entry->trans;
    if (!r) return;
    if (r->byte_mask[0] == L3_ENGINE_PREFETCH) {
        // The L3's own engine asked for this line: score it and give the request back.
        auto *gpe = static_cast<GenericPE *>(l3->pe);
        if (gpe) {
            if (first) GPE_record_insert(gpe, first + entry->member);
            GPE_record_finish(gpe, r->hit_type, tsim_now() - r->start_tick);
        }
        // Cleared before the request goes back to the pool, so the entry doesn't keep pointing at
        // a request that may be reused.
        entry->trans = nullptr;
        Cache_trans_put(l3->pref_pool, r);
        return;
    }
    CachesTop *top = r->top;
    L2Cache *l2 = top ? top->l2 : nullptr;
    if (r->pref_tag >= 0 && r->byte_mask[0] == 0 && top && top->pe)
        PE_l2c_done(top->pe, r, first ? first + entry->member : nullptr, 0);
    if (l2) L2Cache_finish_prefetch(l2, first, r);
}

// Issues a prefetch for the L3's own engine. Returns 1 if the line was found in the L2 or L3 or is
// already on its way, 0 if a bus read was started. It may block the calling job while the prefetch
// queue is full.
int L3Cache_recv_pref(L3Cache *l3, uint32_t thread, uint64_t pa, int for_store)
{
    const L3CConfig *c = l3->config;
    auto *gpe = static_cast<GenericPE *>(l3->pe);
    pa = L3Cache_sector_pa(l3, pa);
    if ((c->flags & L3_PREF_SNOOP_L2) && l3->l2 && L2Cache_check_via_snoop_port(l3->l2, pa)) {
        if (gpe) GPE_record_finish(gpe, HIT_L2, 0);
        return 1;
    }
    CacheTrans *r = Cache_trans_get(l3->pref_pool);
    r->next = nullptr;
    r->top = nullptr;
    r->size = 0;
    r->ea = r->pa = pa;
    r->state &= (uint8_t) ~(CTRANS_PROBLEM_STATE | CTRANS_RESERVATION);
    r->req_type = CACHE_REQ_L2_PREFETCH;
    r->miss_entry = nullptr;
    r->requester = nullptr;
    r->xfer_size = l3->sector_size;
    r->pc = 0;
    r->start_tick = tsim_now();
    r->bus_tag = 0;
    r->hit_type = HIT_L3;
    // No tag and no top: L3Cache_prefetch_done recognises the request by its byte-mask word alone.
    r->pref_tag = -1;
    r->l2_thread = (uint16_t)thread;
    r->byte_mask[0] = L3_ENGINE_PREFETCH;
    r->op = for_store ? CACHE_OP_DCBTST : CACHE_OP_DCBT;
    int started;
    const time_domain *d = c->domain;
    // A missing or zero cycle length becomes one tick, so that simulated time advances on each
    // retry and the queue can drain.
    uint64_t cycle = d && d->ticks_per_cycle ? d->ticks_per_cycle : 1;
    while ((started = L3Cache_prefetch_start(l3, r)) == 0)
        current_delay_ticks(cycle);
    // Once started, the request belongs to the machine and is given back in L3Cache_prefetch_done;
    // returning it here as well would free it twice. Otherwise it is scored and returned to the
    // pool below.
    if (started == 2) return 0;
    if (gpe) GPE_record_finish(gpe, HIT_L3, tsim_now() - r->start_tick);
    Cache_trans_put(l3->pref_pool, r);
    return 1;
}

int L3Cache_gpe_pref(void *l3, uint32_t source, uint64_t pa, int write)
{
    return L3Cache_recv_pref(static_cast<L3Cache *>(l3), source, pa, write);
}
