// The timed side of the instruction cache: fetch look-ups, misses through the load-miss queue with
// next-line prefetches and "one_miss_a_thread" overwrites, reloads that install the line and
// complete the fetches, cancelled fetches and instruction kills.
#include <cstring>

#include "cache/hooks/perfcore_hooks.h"
#include "cache/cache_basic.h"
#include "cache/cache_debug.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "cache/l2cache.h"
#include "cache/perfcore_needs.h"
#include "cache/shared/cmiss_classifier.h"
#include "core/ifetch.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/records/thread_state.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{

// Carries instruction fetches through simulated time. A look-up that misses is followed by a miss
// call, which merges into a load-miss-queue entry for the line or takes a new one and sends a
// request to the core interface unit. The returning reload finds its entry through the request,
// installs the line, completes the first fetch and the merged ones, and frees the entry. Queue
// entries and the per-set pending mark are shared by misses, prefetches, reloads and cancels, so
// they must be released together. Requests go back to the L2's pool when done, and a request
// without an entry completes without installing.
uint32_t half_of(const CachesTop *top)
{
    return top->thread_state && top->thread_state->problem_state ? 1 : 0;
}

bool debugging()
{
    // The instruction side traces under the data cache's debug flag.
    return get_debug_flag(CACHE_DEBUG_DCACHE) > 0;
}

uint64_t line_size(const ICache *ic)
{
    return ic->config->core.line_size;
}

// Callers count before taking an entry, so a miss into an empty queue adds to bucket 0. The bound
// keeps the index inside the lmq_size buckets.
void count_histogram(ICache *ic)
{
    if (ic->stats.lmq_histogram && ic->lmq->busy < ic->config->lmq_size)
        ic->stats.lmq_histogram[ic->lmq->busy]++;
}

// A request of the thread for (ea, pa): the fields every fetch and next-line prefetch carries.
CacheTrans *draw(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t op)
{
    ICache *ic = top->icache;
    CacheTrans *r =
        Cache_trans_for(top, ea, pa, 0, CACHE_REQ_INSTRUCTION, op, L2Cache_pa2slice(top->l2->config, pa));
    r->pc = ea;
    // The transfer is a whole line here, whatever the number of bytes the fetch asked for.
    r->xfer_size = (uint16_t)line_size(ic);
    // Latency is later measured from this moved tick, so the start delay is not part of the
    // counted time.
    r->start_tick += ic->config->start_miss_delay;
    return r;
}

// Without the one-miss-per-set option the mark stays 0, and misses to the same set do not hold
// each other back.
uint8_t miss_pending_mark(const ICache *ic)
{
    return (ic->array->config->options & CCORE_ONE_MISS_PER_SET) ? 1 : 0;
}

// Delivers a completed fetch: its bytes, then the blocked fetcher is woken or the core told; the
// request is released unless `keep` (a reload whose bytes its merged fetches still need).
void complete(CachesTop *top, ICache *ic, const uint8_t *line_bytes, CacheTrans *r, bool keep = false)
{
    // Prefetches carry another operation and deliver no bytes. Without line bytes or array data
    // the fetch is served from memory.
    if (r->data && r->op == CACHE_OP_LOAD) {
        if (l1cache_dataless || !line_bytes)
            Cache_read_from_mem(top, r->pa, r->size, r->data);
        else
            Cache_load(ic->array, line_bytes, r->pa, r->size, r->data);
    }
    // Zeroing the job's counter ends the wait that ICache_handle_miss began by setting it to 1.
    if (r->state & CTRANS_BLOCKED) {
        if (r->requester) counter_set(job_counter(static_cast<job_s *>(r->requester)), 0);
    } else {
        // The operation is not tested here, so the arrival of a prefetched line is reported to the
        // core too.
        IPipe_icache_miss_return(top->thread_state, r->pa);
    }
    if (!keep) Cache_trans_put(top->l2->trans_pool, r);
}

// Must run before complete, which may return the request to the pool.
void count(CachesTop *top, const CacheTrans *r, uint64_t bytes)
{
    Cache_count_by_hit(top->stats, (r->state & CTRANS_PROBLEM_STATE) ? 1 : 0, r->req_type, r->op, r->hit_type,
                       bytes, tsim_now() - r->start_tick);
    if (debugging()) Cache_debug_l1_miss(const_cast<CacheTrans *>(r));
}

} // namespace

int ICache_do_load(CachesTop *top, AXD *axd, uint8_t *destination)
{
    ICache *ic = top->icache;
    uint64_t start = tsim_now();
    ic->stats.last_ea = axd->ea;
    if (vuxoType == 2) sim_panic("ICache_do_load: L1C VUXO?.");
    CacheLine *line = Cache_search_data(ic->array, axd->ea, axd->pa);
    // A miss changes nothing but the last address; it is counted when its reload returns.
    if (!line) return 0;
    if (destination) {
        if (l1cache_dataless || !line->data)
            Cache_read_from_mem(top, axd->pa, (uint32_t)axd->size, destination);
        else
            Cache_load(ic->array, line->data, axd->pa, (uint32_t)axd->size, destination);
    }
    Cache_mark_used(ic->array, line);
    Cache_count_by_hit(top->stats, half_of(top), CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, HIT_L1, 0,
                       tsim_now() - start);
    if (debugging()) Cache_debug_l1i_hit(top, axd->ea, axd->size, destination, start);
    return 1;
}

// A return of 0 means no request was created, so the caller can simply try again. Dropped older
// misses stay dropped even then.
int ICache_handle_miss(CachesTop *top, AXD *axd, uint8_t *destination, int blocking)
{
    ICache *ic = top->icache;
    CacheLMQ *lmq = ic->lmq;
    uint64_t ls = line_size(ic);
    // The mask needs a power-of-two line size: with 128-byte lines, 0x12B4 becomes 0x1280.
    uint64_t line = axd->pa & ~(ls - 1);
    CacheSet *set = Cache_set_of(ic->array, axd->ea);
    LMQEntry *entry = Cache_lmq_find(lmq, line);
    if (entry) {
        // A merge sends nothing new, so it needs a free slot but no queue, set or interface room.
        if (entry->free_slots == 0) return 0;
    } else {
        if (ic->config->one_miss_a_thread) {
            // A newer miss of the thread drops its older misses that nothing merged into; their
            // requests stay in flight and complete without installing.
            for (int32_t i = 0; i < lmq->size; i++) {
                LMQEntry *e = lmq->entries + i;
                if (!e->busy || !e->first || e->first->thread != top->core_thread ||
                    e->free_slots != lmq->slots)
                    continue;
                // The null entry is what tells ICache_reload_return not to install. The first
                // request is read here and for the set mark before the entry is released.
                e->first->miss_entry = nullptr;
                Cache_set_of(ic->array, e->first->ea)->miss_pending = 0;
                Cache_lmq_release(lmq, e);
                ic->stats.overwrites++;
            }
        }
        // Tested after the drops above, so an entry or set they freed can admit this miss.
        if (lmq->busy >= lmq->size || set->miss_pending ||
            (!blocking && !CIU_can_recv_i_demand(top->ciu, top->core_thread)))
            return 0;
    }
    CacheTrans *r = draw(top, axd->ea, axd->pa, CACHE_OP_LOAD);
    r->data = destination;
    r->size = (uint16_t)axd->size;
    // A blocking fetcher is marked before the hand-over, so that an early reload cannot be lost.
    bool block = blocking && axd->size > 0 && tsim_active_job;
    counter_s *wait = block ? job_counter(tsim_active_job) : nullptr;
    if (block) {
        r->state |= CTRANS_BLOCKED;
        r->requester = tsim_active_job;
        counter_set(wait, 1);
    }
    if (entry) {
        Cache_lmq_merge(lmq, entry, r);
        ic->stats.coalesces++;
    } else {
        count_histogram(ic);
        LMQEntry *taken = Cache_lmq_take(lmq, line, r);
        r->miss_entry = taken;
        set->miss_pending = miss_pending_mark(ic);
        if (!CIU_recv_i_demand(top->ciu, r)) sim_panic("CIU_recv_i_demand: full.");
    }
    // Runs for merged misses as well, and before any wait. For a line at 0x1280 with 128-byte
    // lines and distance 2, it tries 0x1300 and 0x1380.
    for (uint32_t k = 1; k <= ic->config->prefetch_distance; k++)
        ICache_start_prefetch(top, (axd->ea & ~(ls - 1)) + k * ls, line + k * ls);
    // The counter is checked again because a completion may already have zeroed it; stopping then
    // would wait for a wake-up that has passed.
    if (block && counter_get(wait) > 0) counter_stop(wait);
    return 1;
}

// Each call raises exactly one prefetch counter, and the first matching condition decides which. A
// prefetch that cannot start is dropped, not retried.
void ICache_start_prefetch(CachesTop *top, uint64_t ea, uint64_t pa)
{
    ICache *ic = top->icache;
    CacheLMQ *lmq = ic->lmq;
    ICacheStats &s = ic->stats;
    uint64_t line = pa & ~(line_size(ic) - 1);
    CacheSet *set = Cache_set_of(ic->array, ea);
    if (Cache_search_data(ic->array, ea, pa)) {
        s.pref_hit_idirs++;
    } else if (Cache_lmq_find(lmq, line)) {
        s.pref_hit_lmqs++;
    } else if (lmq->busy >= lmq->size) {
        s.pref_lmq_full++;
    } else if (set->miss_pending) {
        s.pref_set_busy++;
    } else if (!CIU_can_recv_i_prefetch(top->ciu)) {
        s.pref_ciu_full++;
    } else {
        s.pref_issued++;
        CacheTrans *r = draw(top, ea, pa, CACHE_OP_DCBT);
        count_histogram(ic);
        // Once the entry is taken, a demand fetch of the same line finds it and merges instead of
        // sending a second request.
        r->miss_entry = Cache_lmq_take(lmq, line, r);
        set->miss_pending = miss_pending_mark(ic);
        CIU_recv_i_prefetch(top->ciu, r);
    }
}

void ICache_reload_return(ICache *ic, CacheTrans *r)
{
    if (perfCoreType) return PerfCore_ifetch_done(r->top, r);
    CachesTop *top = ic->top + r->thread;
    const ICConfig *c = ic->config;
    // The entry is read only after this delay, since a newer miss of the thread may drop it in the
    // meantime.
    current_delay_ticks(c->reload2use_delay);
    auto *entry = static_cast<LMQEntry *>(r->miss_entry);
    if (!entry) {
        // With no destination, completion copies nothing but still signals the fetch's end and
        // releases the request.
        r->data = nullptr;
        complete(top, ic, nullptr, r);
        return;
    }
    // The line goes into a fresh victim without a look-up first.
    CacheLine *victim = Cache_find_victim(ic->array, r->ea, 0);
    // Without a victim nothing is installed, but the fetches below are still served from the
    // reload's bytes.
    if (victim) {
        victim->state = 3;
        victim->line_ea = r->ea & ~(uint64_t)(r->xfer_size - 1);
        // The tag comes from the physical address while the set is chosen by the effective one, so
        // one physical line can sit under several aliases. ICache_do_icbi searches for them.
        victim->tag = r->pa >> ic->array->config->tag_shift;
        if (!l1cache_dataless && victim->data) std::memcpy(victim->data, r->line_data, r->xfer_size);
        int kind = Cache_mark_installed(ic->array, victim, 0, 0);
        if (kind > 0 && kind < CMISS_KINDS) ic->stats.misses[kind]++;
    }
    count(top, r, r->xfer_size);
    complete(top, ic, r->line_data, r, true);
    LMQEntry *e = entry;
    // Occupied slots run from free_slots to the top: with 4 slots and free_slots at 2, entries 3
    // and 2 are served.
    for (int s = ic->lmq->slots - 1; s >= (int)e->free_slots; s--) {
        CacheTrans *m = e->merged[s];
        e->merged[s] = nullptr;
        if (!m) continue;
        m->hit_type = HIT_L1_M;
        // A merged fetch may belong to another thread, so its counts and wake-up go through that
        // thread's own record.
        CachesTop *mt = ic->top + m->thread;
        count(mt, m, m->xfer_size);
        complete(mt, ic, r->line_data, m);
    }
    e->free_slots = (uint8_t)ic->lmq->slots;
    // Saved because the request goes back to the pool next, while the bank and set are still to be
    // found.
    uint64_t ea = r->ea;
    Cache_trans_put(top->l2->trans_pool, r);
    const CacheCoreConfig *cc = ic->array->config;
    // The fetches are already complete, so waiting for the data write does not delay them; it only
    // holds the queue entry and the set mark longer.
    if (cc->data_ports && cc->data_latency && ic->array->data_bank_array) {
        uint32_t banks = cc->data_banks ? cc->data_banks : 1;
        // The mask needs a power-of-two bank count: with a shift of 7 and 4 banks, 0x1280 gives 37
        // and so bank 1.
        CacheBank *bank = ic->array->data_bank_array + ((ea >> cc->bank_shift) & (banks - 1));
        uint64_t start = Cache_port_write_nodelay(bank, cc->data_ports, c->domain);
        current_delay_to_tick(start + (bank->last ? bank->last->latency : 0));
    }
    Cache_set_of(ic->array, ea)->miss_pending = 0;
    Cache_lmq_release(ic->lmq, e);
}

// Accepts only an instruction request that nobody waits on and nothing has merged into; the checks
// panic otherwise. The request is released here, so the caller must not use it again.
void ICache_cancel_ifetch(CachesTop *top, CacheTrans *r)
{
    if (r->req_type != CACHE_REQ_INSTRUCTION) sim_panic("ICache_cancel_ifetch: not IFETCH");
    if (r->state & CTRANS_BLOCKED) sim_panic("sync IFETCH is cancelled");
    if (perfCoreType) return PerfCore_ifetch_squashed(top, r);
    ICache *ic = top->icache;
    ic->stats.cancels++;
    Cache_set_of(ic->array, r->ea)->miss_pending = 0;
    if (auto *entry = static_cast<LMQEntry *>(r->miss_entry)) {
        if (entry->free_slots != ic->lmq->slots) sim_panic("ICache_cancel_ifetch: merged");
        Cache_lmq_release(ic->lmq, entry);
    }
    Cache_trans_put(top->l2->trans_pool, r);
}

void ICache_do_icbi(ICache *ic, uint64_t pa)
{
    const ICConfig *c = ic->config;
    const CacheCoreConfig *cc = ic->array->config;
    if (cc->dir_ports && cc->dir_latency && ic->array->dir_bank_array) {
        uint32_t banks = cc->dir_banks ? cc->dir_banks : 1;
        CacheBank *bank = ic->array->dir_bank_array + ((pa >> cc->bank_shift) & (banks - 1));
        // The kill waits for its directory read to finish before it touches lines.
        if (bank->last) {
            CachePortBooking booking = Cache_port_read_nodelay(bank->last, c->domain);
            current_delay_to_tick(booking.start + bank->last->latency);
        }
    }
    uint64_t l2_line = pa & ~(uint64_t)(c->l2_line_size - 1);
    // Only the low 12 bits are the same in both addresses, so every 4096-byte step within the
    // cache size is tried. A 32768-byte cache gives 8 aliases: offset 0x680 is looked up at 0x680,
    // 0x1680 and so on to 0x7680.
    uint64_t offset = l2_line & 0xFFF;
    uint64_t ls = line_size(ic);
    uint64_t size = (uint64_t)cc->size;
    uint64_t aliases = (size + 4095) / 4096;
    // An L2 line smaller than this cache's line gives a ratio of 0, which is raised to 1 so that a
    // line is still tried.
    uint32_t ratio = c->l2_ratio ? c->l2_ratio : 1;
    for (uint64_t a = 0; a < aliases; a++) {
        uint64_t ea = offset + a * 4096;
        for (uint32_t k = 0; k < ratio; k++)
            // A reload installs without a look-up, so a line may sit in two ways: kill every copy.
            while (Cache_invalidate(ic->array, ea + k * ls, l2_line + k * ls)) {
            }
    }
    // The core is told even if no copy was found, through the first thread's record.
    IPipe_icache_icbi(ic->top ? ic->top->thread_state : nullptr, l2_line);
}

// A dropped miss has already given up its entry, so it is not counted although its request is
// still in flight. A null cache or queue gives 0.
uint32_t ICache_alive_trans(ICache *ic)
{
    return ic && ic->lmq ? (uint32_t)ic->lmq->busy + (Cache_port_busy(ic->array) ? 1 : 0) : 0;
}
