// The timed side of the L1 data cache: load look-ups, the miss path through the load-miss queue,
// the reloads that complete the waiting loads and install their lines, and the store side that
// writes through to the core interface unit's store queues.
#include "cache/hooks/perfcore_hooks.h"
#include "cache/cache_basic.h"
#include "cache/cache_debug.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_posted.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/dprefetch.h"
#include "cache/perfcore_needs.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/shared/cmiss_classifier.h"
#include "decode/instr_info.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/debug.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

#include <cstring>

namespace
{

// Request kinds of the miss classification (cacheReqName).
const uint32_t MISS_KIND_LOAD = 0;
const uint32_t MISS_KIND_PREF = 2;

// The "LMQ" job's stack: its body only hands a request to the core interface unit.
const int64_t LMQ_JOB_STACK = 16384;

uint64_t line_of(const L1Cache *l1, uint64_t pa)
{
    return pa & ~(uint64_t)(l1->config->core.line_size - 1);
}

bool reservation(const AXD *axd)
{
    const InstrInfo *row = axd->row ? axd->row : (axd->iop ? axd->iop->row : nullptr);
    return row && (row->class_flags & II_RESERVE);
}

bool debug_dcache()
{
    return get_debug_flag(CACHE_DEBUG_DCACHE) > 0;
}

uint32_t half_of(const CachesTop *top)
{
    return top->thread_state && top->thread_state->problem_state ? 1 : 0;
}

void count_hit(CachesTop *top, uint32_t half, uint32_t req_type, uint32_t op, uint32_t hit, uint64_t bytes,
               uint64_t ticks)
{
    Cache_count_by_hit(top->stats, half, req_type, op, hit, bytes, ticks);
}

// The thread's prefetch engine when it watches the thread's accesses: with data relocation on,
// or in a standalone application.
PrefEngine *watching_engine(const CachesTop *top)
{
    if (!top->pe) return nullptr;
    if (standalone_mode || (top->thread_state && top->thread_state->data_relocate)) return top->pe;
    return nullptr;
}

// The touch hint TH: bits 21 to 25 of the instruction word; 16 marks a transient touch.
uint32_t touch_hint(const AXD *axd)
{
    return axd->iop ? (axd->iop->word >> 21) & 0x1F : 0;
}

// The access's virtual tag for set prediction: an 11-bit hash of the effective address above one
// way whose low bits are the address's own.
uint32_t virtual_tag(const CacheCore *array, uint64_t ea)
{
    const CacheCoreConfig *c = array->config;
    uint64_t v = ea >> c->way_shift;
    uint64_t n = c->assoc;
    uint32_t d = c->tree_depth < 11 ? c->tree_depth : 11;
    return (uint32_t)((v & (n - 1)) | ((v ^ (v >> (11 - d))) & (0 - n) & 0x7FF));
}

// Set prediction: 1 go on (a hit, or a miss the directory also saw), 0 a miss, -1 a mismatch the
// caller retries.
int predict_set(L1Cache *l1, const CachesTop *top, const AXD *axd, CacheLine *hit)
{
    CacheCore *array = l1->array;
    CacheSet *set = Cache_set_of(array, axd->ea);
    CacheSetWays lines = Cache_set_ways(array, axd->ea);
    uint32_t tag = virtual_tag(array, axd->ea);
    uint16_t bit = (uint16_t)(1u << (top->core_thread & 15));
    CacheLine *predicted = nullptr;
    uint32_t count = 0;
    for (uint32_t w = 0; w < array->config->set_lines; w++) {
        if (lines.peek(w).aux != tag || !(lines.peek(w).aux2 & bit)) continue;
        predicted = lines.take(w);
        count++;
    }
    L1CacheStats &s = l1->stats;
    if (count >= 2) {
        for (uint32_t w = 0; w < array->config->set_lines; w++)
            if (lines.peek(w).aux == tag && (lines.peek(w).aux2 & bit)) lines.take(w)->aux2 = 0;
        set->flag = 0;
        s.setp_vtag_aliases += count - 1;
        return -1;
    }
    if (!hit) {
        if (predicted) {
            predicted->aux2 = 0;
            s.setp_dir_misses++;
            return -1;
        }
        s.setp_both_misses++;
        return 0;
    }
    if (!predicted) {
        s.setp_vtag_misses++;
        set->flag = 1;
        return 0;
    }
    if (predicted != hit) {
        predicted->aux2 = 0;
        s.setp_mismatch_hits++;
        return -1;
    }
    s.setp_match_hits++;
    return 1;
}

// A line installed or refreshed by a reload takes the access's virtual tag and the thread's bit
// (every thread's after a set-prediction miss in the set).
void give_virtual_tag(L1Cache *l1, CacheLine *line, const CacheTrans *request)
{
    if (!l1->config->virtual_tag) return;
    line->aux = virtual_tag(l1->array, request->ea);
    line->aux2 = Cache_set_of(l1->array, request->ea)->flag ? 0xFF : (uint16_t)(1u << (request->thread & 15));
}

// A request of the thread for the access: its instruction's address, the page shift, and the
// transfer of one line of the given size.
CacheTrans *draw(CachesTop *top, const AXD *axd, uint16_t size, uint16_t req_type, uint32_t op,
                 uint32_t slice, uint32_t line_size)
{
    CacheTrans *r = Cache_trans_for(top, axd->ea, axd->pa, size, req_type, op, slice);
    r->pc = axd->iop ? axd->iop->fetch.ea : 0;
    r->page_shift = (uint8_t)axd->page_shift;
    r->xfer_size = (uint16_t)line_size;
    return r;
}

// The requester's CachesTop: the unit's first thread advanced by the request's thread number.
CachesTop *requester_top(L1Cache *l1, const CacheTrans *request)
{
    return l1->top + request->thread;
}

} // namespace

LMQEntry *Cache_lmq_find(CacheLMQ *lmq, uint64_t line)
{
    for (int32_t i = 0; i < lmq->size; i++)
        if (lmq->entries[i].busy && lmq->entries[i].line == line) return lmq->entries + i;
    return nullptr;
}

LMQEntry *Cache_lmq_take(CacheLMQ *lmq, uint64_t line, CacheTrans *first)
{
    for (int32_t i = 0; i < lmq->size; i++) {
        LMQEntry *entry = lmq->entries + i;
        if (entry->busy) continue;
        entry->busy = 1;
        entry->line = line;
        entry->first = first;
        entry->write_collision = 0;
        entry->install_state = 3;
        entry->free_slots = (uint8_t)lmq->slots;
        entry->open_tick = tsim_now();
        entry->pref_triggered = 0;
        entry->arrived = 0;
        for (int32_t s = 0; s < lmq->slots; s++)
            entry->merged[s] = nullptr;
        lmq->busy++;
        return entry;
    }
    return nullptr;
}

int Cache_lmq_merge(CacheLMQ *lmq, LMQEntry *entry, CacheTrans *request)
{
    (void)lmq;
    if (entry->free_slots == 0) return 0;
    entry->merged[--entry->free_slots] = request;
    request->miss_entry = entry;
    return 1;
}

void Cache_lmq_release(CacheLMQ *lmq, LMQEntry *entry)
{
    if (!entry->busy) return;
    entry->busy = 0;
    entry->first = nullptr;
    entry->free_slots = (uint8_t)lmq->slots;
    lmq->busy--;
}

int L1Cache_do_load(CachesTop *top, AXD *axd, uint8_t *buffer, uint32_t op)
{
    L1Cache *l1 = top->l1;
    uint64_t start = tsim_now();
    if (axd->size <= 0) sim_panic("L1Cache_do_load: load 0 bytes?!");
    uint32_t th = touch_hint(axd);
    if (op == CACHE_OP_DCBT) {
        // The stream forms (TH 8 to 15) describe streams to a prefetch engine: nothing to load.
        if ((th & 0x18) == 8) {
            if (PrefEngine *pe = watching_engine(top)) PE_recv_dcbt_variant(pe, axd, th & 0x18);
            return 1;
        }
        if (th == 28) return 0; // a touch of another cache: the miss path sends it
    }
    // The flag stays set when the core looks the same access up again (its sender clears it).
    if (PrefEngine *pe = watching_engine(top)) axd->stream_hit |= (uint8_t)PE_recv_l1c_access(pe, axd, op);
    // Load-and-reserve and DCBTST always go to the L2.
    if (op == CACHE_OP_DCBTST || (op == CACHE_OP_LOAD && reservation(axd))) return 0;
    // A trace replayed at the L1 level bypasses the L1: nothing is found, every reload allocates.
    CacheLine *line = vuxoType == 2 ? nullptr : Cache_search_data(l1->array, axd->ea, axd->pa);
    if (l1->config->virtual_tag) {
        int predicted = predict_set(l1, top, axd, line);
        if (predicted <= 0) return predicted;
    }
    if (!line) return 0;
    if (op == CACHE_OP_LOAD && buffer) {
        if (l1cache_dataless || !line->data)
            Cache_posted_read(top, axd->pa, (uint32_t)axd->size, buffer, true);
        else
            Cache_load(l1->array, line->data, axd->pa, (uint32_t)axd->size, buffer);
    }
    if (op == CACHE_OP_LOAD && top->pe && line->prefetched)
        PE_l1c_hit(top->pe, line, axd->ea, axd->pa, axd->page_shift);
    if (op == CACHE_OP_LOAD || !(th & 16)) Cache_mark_used(l1->array, line);
    l1->stats.last_ea = axd->ea;
    count_hit(top, half_of(top), CACHE_REQ_DATA, op, HIT_L1, (uint64_t)axd->size, tsim_now() - start);
    if (debug_dcache()) Cache_debug_l1d_rd_hit(top, axd, buffer, CACHE_REQ_DATA, op, start);
    return 1;
}

namespace
{

// A touch naming another L2 (DCBTO): an L2 prefetch into the destination's L2 through the
// destination's core interface unit. -1 sent, 22 when that unit cannot take it now.
int touch_other_cache(CachesTop *top, AXD *axd, uint32_t op)
{
    L1Cache *l1 = top->l1;
    uint32_t destination = (uint32_t)(axd->ea & 0x7F);
    // The L1 units an L2 serves ("l1s_per_l2", fewer when a chip has fewer).
    uint32_t per_l2 = top->l2->num_cores ? top->l2->num_cores : top->l2->config->l1s_per_l2;
    uint32_t k = destination * l1->config->threads * per_l2;
    if (k >= Cache_num_tops()) sim_panic("Bad DCBTO destination: %u", destination);
    CachesTop *d = CACHE_ID_TO_TOP(k);
    uint32_t line_size = d->l1->config->core.line_size;
    uint32_t slice = L2Cache_pa2slice(d->l2->config, axd->pa);
    if (!CIU_can_recv_d_demand(d->ciu, slice, axd->pa, line_size)) {
        l1->stats.dcbto_rejects++;
        return L1_REJECT_CIU_BUSY;
    }
    CacheTrans *r = draw(d, axd, 0, CACHE_REQ_L2_PREFETCH, op, slice, line_size);
    r->pref_tag = -3;
    // The problem state is the touching thread's; the requester is its CachesTop.
    r->state = (uint8_t)((r->state & ~CTRANS_PROBLEM_STATE) | (half_of(top) ? CTRANS_PROBLEM_STATE : 0));
    r->requester = top;
    if (!CIU_recv_d_demand(d->ciu, r)) sim_panic("CIU is busy.");
    l1->stats.dcbto_issues++;
    return -1;
}

} // namespace

int L1Cache_handle_miss(CachesTop *top, AXD *axd, uint8_t *buffer, uint32_t op, void *requester,
                        uint32_t itag, int check_first)
{
    L1Cache *l1 = top->l1;
    const L1CConfig *c = l1->config;
    CacheLMQ *lmq = l1->lmq;
    uint64_t now = tsim_now();
    uint64_t line = line_of(l1, axd->pa);
    bool reserve = op == CACHE_OP_LOAD && reservation(axd);
    CacheSet *set = Cache_set_of(l1->array, axd->ea);
    uint32_t th = touch_hint(axd);

    if ((cacheGlobalConfig.flags & CACHE_HAVE_DCBTO) && (op == CACHE_OP_DCBT || op == CACHE_OP_DCBTST) &&
        th == 28)
        return touch_other_cache(top, axd, op);

    LMQEntry *entry = Cache_lmq_find(lmq, line);
    if (entry) {
        if (entry->open_tick == now) return L1_REJECT_LMQ_SAME_CYCLE;
        if (op == CACHE_OP_DCBT) return -1;
        if (top->pe && (top->pe->config->flags_b & PE_L1D_BASED))
            PE_lmq_hit(top, entry, axd->ea, axd->pa, axd->page_shift);
        if (entry->free_slots == 0) return L1_REJECT_LMQ_NO_ROOM;
        if (entry->install_state == 0) return L1_REJECT_LMQ_INVALIDATED;
        if (entry->write_collision) return L1_REJECT_LMQ_WRITE_COLL;
        if (entry->first && (entry->first->state & CTRANS_RESERVATION)) return L1_REJECT_LMQ_ON_LARX;
        if (reserve ||
            (c->merge_only_pref && entry->first && entry->first->req_type != CACHE_REQ_L1_PREFETCH))
            return L1_REJECT_LHR;
    } else {
        if (op == CACHE_OP_DCBTST) {
            if (set->miss_pending) return L1_REJECT_CSET;
        } else {
            if (lmq->busy >= lmq->size) return L1_REJECT_LMQ_FULL;
            if (l1->thread_misses[top->core_thread] >= c->thread_lmq_size) return L1_REJECT_LMQ_THREAD_FULL;
        }
        if (check_first && !CIU_can_recv_d_demand(top->ciu, L2Cache_pa2slice(top->l2->config, axd->pa),
                                                  axd->pa, c->core.line_size))
            return L1_REJECT_CIU_BUSY;
    }

    CacheTrans *request = draw(top, axd, (uint16_t)axd->size, CACHE_REQ_DATA, op,
                               L2Cache_pa2slice(top->l2->config, axd->pa), c->core.line_size);
    request->data = buffer;
    if (reserve) request->state |= CTRANS_RESERVATION;

    // A functional load blocks its job until the reload wakes it; the mark is set before the
    // hand-over so that a reload served at once cannot be lost.
    bool functional = !requester && op == CACHE_OP_LOAD;
    counter_s *wait = functional && tsim_active_job ? job_counter(tsim_active_job) : nullptr;
    if (functional) {
        request->state |= CTRANS_BLOCKED;
        request->requester = tsim_active_job;
    } else {
        request->requester = requester;
        request->itag = itag;
    }
    if (wait) counter_set(wait, 1);

    if (entry) {
        Cache_lmq_merge(lmq, entry, request);
        l1->stats.coalesced++;
    } else {
        if (op != CACHE_OP_LOAD && (th & 16)) request->state |= CTRANS_TRANSIENT;
        bool l2_prefetch =
            (op == CACHE_OP_DCBT && th == 24) || (op == CACHE_OP_DCBTST && top->l2->config->l2pref_to_l3);
        if (l2_prefetch) {
            request->req_type = CACHE_REQ_L2_PREFETCH;
            request->pref_tag = op == CACHE_OP_DCBT ? -1 : -2;
            if (op == CACHE_OP_DCBT) request->op = CACHE_OP_DCBTP;
            request->byte_mask[0] = request->byte_mask[1] = 0;
        }
        if (l2_prefetch || op == CACHE_OP_DCBTST) {
            request->miss_entry = nullptr;
        } else {
            if (top->pe) {
                PE_l1c_miss(top->pe, axd->ea, axd->pa);
                if (PrefEngine *pe = watching_engine(top)) PE_recv_l1c_miss(pe, axd, op);
            }
            if (l1->stats.lmq_histogram && lmq->busy < c->lmq_size) l1->stats.lmq_histogram[lmq->busy]++;
            LMQEntry *taken = Cache_lmq_take(lmq, line, request);
            request->miss_entry = taken;
            l1->thread_misses[top->core_thread]++;
            set->miss_pending = (l1->array->config->options & CCORE_ONE_MISS_PER_SET) ? 1 : 0;
        }
        while (!CIU_recv_d_demand(top->ciu, request)) {
            l1->stats.reissues++;
            current_delay_ticks(c->reissue_delay ? c->reissue_delay : 1);
        }
    }
    if (reserve) top->stats->misc[0]++;
    if (wait && counter_get(wait) > 0) counter_stop(wait);
    return -1;
}

void L1Cache_finish_load(CachesTop *top, CacheCore *array, const uint8_t *line_bytes, CacheTrans *request)
{
    // The bytes come from the reload when the caches keep data: memory then need not hold the
    // newest value (a store or store-conditional written into the L2's copy only).
    auto deliver = [&] {
        if (!request->data) return;
        if (l1cache_dataless || !line_bytes)
            Cache_posted_read(top, request->pa, request->size, request->data, false);
        else
            Cache_load(array, line_bytes, request->pa, request->size, request->data);
    };
    if (request->state & CTRANS_BLOCKED) {
        deliver();
        request->state &= (uint8_t)~CTRANS_BLOCKED;
        if (request->requester) counter_set(job_counter(static_cast<job_s *>(request->requester)), 0);
    } else if (request->requester && request->op == CACHE_OP_LOAD) {
        deliver();
        MMU_l1miss_return(top->thread_state, request->requester, request->pa, 1);
    }
    if (debug_dcache()) Cache_debug_l1_miss(request);
}

namespace
{

// The L1 victim for a reload: lines of good-reuse areas are spared (and counted) up to the
// associativity; after that the plain victim is taken. Null when every way is busy.
CacheLine *l1_victim(L1Cache *l1, uint64_t ea)
{
    CacheCore *array = l1->array;
    CacheLine *spared[32];
    uint32_t n = 0;
    uint32_t assoc = array->config->assoc;
    CacheLine *victim = nullptr;
    for (uint32_t tries = 0; tries < assoc && tries < 32; tries++) {
        victim = Cache_find_victim(array, ea, 0);
        if (!victim || victim->state < 2) break;
        uint64_t victim_pa = victim->tag << array->config->tag_shift;
        if (!Cache_search_memory_areas(goodReuseMemoryAreas, victim_pa)) break;
        l1->stats.stuck_lines++;
        victim->busy |= CLINE_BUSY_A;
        spared[n++] = victim;
        victim = nullptr;
    }
    for (uint32_t i = 0; i < n; i++)
        spared[i]->busy &= (uint8_t)~CLINE_BUSY_A;
    if (!victim) victim = Cache_find_victim(array, ea, 0);
    if (victim && victim->state >= 2) {
        uint64_t victim_pa = victim->tag << array->config->tag_shift;
        MMU_l1cache_line_invalidated(l1->top->thread_state, victim_pa);
        Cache_posted_copy_gone(l1, victim_pa, array->config->line_size);
    }
    if (victim && l1->top->pe) PE_l1c_replaced(l1->top->pe, victim);
    return victim;
}

void release_entry(L1Cache *l1, CachesTop *top, LMQEntry *entry)
{
    MMU_lmq_freed(top->thread_state);
    // A prefetch issuer blocked on the full queue resumes once few enough entries are busy.
    if (l1->drop_countdown > 0 && l1->lmq->busy - 1 <= (int32_t)l1->restart_mark) {
        if (l1->drop_countdown == 1 && l1->pref_issuer) job_set(l1->pref_issuer, 0);
        l1->drop_countdown = 0;
    }
    if (l1->thread_misses[top->core_thread]) l1->thread_misses[top->core_thread]--;
    Cache_lmq_release(l1->lmq, entry);
}

// The body of an entry's "LMQ" job: hands the entry's (new) first request to the core interface
// unit each time it is started, retrying while refused.
void lmq_job(void *argument)
{
    auto *entry = static_cast<LMQEntry *>(argument);
    auto *l1 = static_cast<L1Cache *>(entry->owner);
    for (;;) {
        CacheTrans *first = entry->first;
        if (first) {
            while (!CIU_recv_d_demand(first->top->ciu, first)) {
                l1->stats.reissues++;
                current_delay_ticks(l1->config->reissue_delay ? l1->config->reissue_delay : 1);
            }
        }
        counter_stop(job_counter(tsim_active_job));
    }
}

// The way a demand reload will fill, chosen and emptied when the reload arrives, before its first
// request is served: the load that request wakes may look the set up before the line is
// installed, and must not find (and so refresh) the line the reload is about to evict. The way
// stays busy until the install. Null when the line is present or every way is busy.
CacheLine *reserve_way(L1Cache *l1, const CacheTrans *request)
{
    if (vuxoType != 2 && Cache_search_data(l1->array, request->ea, request->pa)) return nullptr;
    CacheLine *way = l1_victim(l1, request->ea);
    if (!way) return nullptr;
    way->state = 0;
    way->busy |= CLINE_BUSY_A;
    // The set's replacement state sees the reload now, in the order of the accesses.
    if (!(request->state & CTRANS_TRANSIENT)) {
        CacheCore *array = l1->array;
        if (array->config->replacement == CACHE_REP_PERFECT_LRU)
            way->stamp = ++array->use_clock;
        else if (array->config->replacement != CACHE_REP_FIFO)
            CacheSet_mark_MRU(&array->sets[way->set], array->config, way->way, 0);
    }
    return way;
}

// Installs (or refreshes) the reload's line unless a store or an invalidation met it in flight,
// in which case the requests are served without installing. The classifier counts the line's
// first touch in the given request kind. A reserved way is filled when the line is still absent.
CacheLine *install(L1Cache *l1, LMQEntry *entry, CacheTrans *request, uint32_t kind, bool *present,
                   CacheLine *reserved = nullptr)
{
    CacheCore *array = l1->array;
    CacheLine *line = vuxoType == 2 ? nullptr : Cache_search_data(array, request->ea, request->pa);
    *present = line != nullptr;
    if (!line) {
        line = reserved ? reserved : l1_victim(l1, request->ea);
        if (!line) return nullptr;
        line->state = entry->install_state;
        line->line_ea = request->ea & ~(uint64_t)(request->xfer_size - 1);
        line->tag = request->pa >> array->config->tag_shift;
    }
    give_virtual_tag(l1, line, request);
    if (*present) {
        if (!(request->state & CTRANS_TRANSIENT)) Cache_mark_used(array, line);
    } else {
        bool marked = reserved || (request->state & CTRANS_TRANSIENT);
        int miss = Cache_mark_installed(array, line, marked ? 1 : 0, 0);
        if (miss > 0 && miss < CMISS_KINDS) l1->stats.misses[kind * CMISS_KINDS + (uint32_t)miss]++;
    }
    if (!l1cache_dataless && line->data) std::memcpy(line->data, request->line_data, request->xfer_size);
    return line;
}

// A reload invalidated on its way (a store of another unit reached the L2 after the L2 sent it)
// carries bytes older than that store when the L1 keeps data: the loads it served count as
// having lost their line, so that an older load that reads the line afterwards flushes them.
// Dataless, the bytes were read at delivery: new enough with one L1 unit, but with several they
// leave out another unit's store the L2 has not performed yet (cache_posted.h).
void lost_in_flight(const LMQEntry *entry, CachesTop *top, uint64_t pa)
{
    if ((!l1cache_dataless || Cache_posted_tracking()) && entry && entry->install_state == 0)
        MMU_l1cache_line_invalidated(top->thread_state, pa);
}

// Serves the entry's merged requests from the first merged down to slot `last`, one every
// "merged2use_delay"; each counts under the hit type of the reload that served it.
void serve_merged(L1Cache *l1, LMQEntry *entry, int last, CacheTrans *reload, uint64_t *by_type)
{
    FastMalloc *pool = l1->top->l2->trans_pool;
    for (int s = l1->lmq->slots - 1; s >= last; s--) {
        CacheTrans *merged = entry->merged[s];
        entry->merged[s] = nullptr;
        if (!merged) continue;
        current_delay_ticks(l1->config->merged2use_delay);
        merged->hit_type = HIT_L1_M;
        if (reload->hit_type < L1_HIT_TYPES) by_type[reload->hit_type]++;
        CachesTop *mt = requester_top(l1, merged);
        count_hit(mt, (merged->state & CTRANS_PROBLEM_STATE) ? 1 : 0, merged->req_type, merged->op, HIT_L1_M,
                  merged->size, tsim_now() - merged->start_tick);
        L1Cache_finish_load(mt, l1->array, reload->line_data, merged);
        lost_in_flight(entry, mt, merged->pa);
        Cache_trans_put(pool, merged);
    }
}

// A partial line: the first request was served; the first merged request takes over the entry
// and is sent again by the entry's "LMQ" job. Without merged requests the entry ends.
void pass_entry_on(L1Cache *l1, CachesTop *top, LMQEntry *entry)
{
    CacheLMQ *lmq = l1->lmq;
    l1->stats.partial_loaded++;
    if (entry->free_slots == lmq->slots) {
        release_entry(l1, top, entry);
        return;
    }
    CacheTrans *next = entry->merged[lmq->slots - 1];
    for (int s = lmq->slots - 1; s > (int)entry->free_slots; s--)
        entry->merged[s] = entry->merged[s - 1];
    entry->merged[entry->free_slots] = nullptr;
    entry->free_slots++;
    entry->first = next;
    next->miss_entry = entry;
    entry->install_state = 3;
    entry->open_tick = tsim_now();
    l1->stats.partial_merged++;
    if (!entry->job) {
        entry->job = job_new_stack(tsim_current(), "LMQ", lmq_job, entry, LMQ_JOB_STACK);
        return; // a new job runs once by itself
    }
    job_set(entry->job, 0);
}

} // namespace

void L1Cache_reload_return(L1Cache *l1, CacheTrans *request)
{
    CachesTop *top = requester_top(l1, request);
    const L1CConfig *c = l1->config;
    FastMalloc *pool = top->l2->trans_pool;
    uint32_t half = (request->state & CTRANS_PROBLEM_STATE) ? 1 : 0;
    count_hit(top, half, request->req_type, request->op, request->hit_type, request->xfer_size,
              tsim_now() - request->start_tick);
    if (perfCoreType) return PerfCore_load_done(top, request);
    if (request->req_type == CACHE_REQ_TRANSLATE) {
        // The translation's owner releases it once woken.
        if (request->requester) counter_set(job_counter(static_cast<job_s *>(request->requester)), 0);
        return;
    }
    if (request->req_type == CACHE_REQ_L1_PREFETCH) {
        if (debug_dcache()) Cache_debug_l1_miss(request);
        L1Cache_prefetch_return(top, l1, request);
        return;
    }
    if (request->req_type != CACHE_REQ_DATA || request->op == CACHE_OP_DCBTST) {
        if (request->op != CACHE_OP_DCBTST) sim_panic("Unresolved case in L1Cache_reload_return.");
        if (debug_dcache()) Cache_debug_l1_miss(request);
        Cache_trans_put(pool, request);
        return;
    }
    auto *entry = static_cast<LMQEntry *>(request->miss_entry);
    bool partial = request->part_size && request->part_size < c->core.line_size;
    bool installs = entry && !partial && !(request->state & CTRANS_RESERVATION);
    CacheLine *reserved = installs && !entry->write_collision ? reserve_way(l1, request) : nullptr;
    L1Cache_finish_load(top, l1->array, request->line_data, request);
    lost_in_flight(entry, top, request->pa);
    if (!entry) {
        Cache_trans_put(pool, request);
        return;
    }
    CacheSet *set = Cache_set_of(l1->array, request->ea);
    if (partial) {
        set->miss_pending = 0;
        pass_entry_on(l1, top, entry);
        Cache_trans_put(pool, request);
        return;
    }
    // Requests that merge while the reload waits are served with the others: the entry stays busy
    // until they are, so they could not have gone anywhere else.
    entry->arrived = 1;
    current_delay_ticks(c->reload2use_delay);
    MMU_l1_reload_returned(top->thread_state, entry->line);
    set->miss_pending = 0;
    if (reserved) reserved->busy &= (uint8_t)~CLINE_BUSY_A;
    bool present = false;
    if (installs && !entry->write_collision) install(l1, entry, request, MISS_KIND_LOAD, &present, reserved);
    if (top->pe && (top->pe->config->flags_b & PE_L2_HIT_STOP_L2) && request->hit_type == HIT_L2)
        PE_recv_l1c_miss_return(top->pe, request->pa);
    serve_merged(l1, entry, (int)entry->free_slots, request, l1->stats.merged_data);
    entry->free_slots = (uint8_t)l1->lmq->slots;
    release_entry(l1, top, entry);
    Cache_trans_put(pool, request);
}

void L1Cache_prefetch_return(CachesTop *top, L1Cache *l1, CacheTrans *request)
{
    auto *entry = static_cast<LMQEntry *>(request->miss_entry);
    FastMalloc *pool = top->l2->trans_pool;
    if (!entry) {
        Cache_trans_put(pool, request);
        return;
    }
    // Requests that merge while the reload waits are served too: the entry stays busy until they
    // are, so nothing else would answer them.
    entry->arrived = 1;
    current_delay_ticks(l1->config->reload2use_delay);
    MMU_l1_reload_returned(top->thread_state, entry->line);
    PrefEngine *pe = top->pe;
    CacheLine *line = nullptr;
    if (vuxoType != 2 && Cache_search_data(l1->array, request->ea, request->pa)) {
        if (pe) pe->stats->counter[PES_L1_NOTNEEDED]++;
    } else {
        bool present = false;
        line = install(l1, entry, request, MISS_KIND_PREF, &present);
    }
    Cache_set_of(l1->array, request->ea)->miss_pending = 0;
    // The demand that waited longest: the first request that merged into the prefetch.
    CacheTrans *first_merged = entry->merged[l1->lmq->slots - 1];
    uint64_t demand_tick = first_merged ? first_merged->start_tick : 0;
    serve_merged(l1, entry, (int)entry->free_slots, request, l1->stats.merged_pref);
    entry->free_slots = (uint8_t)l1->lmq->slots;
    if (pe) PE_l1c_done(pe, request->pref_tag, request->pa, line, demand_tick, request->hit_type);
    Cache_trans_put(pool, request);
    release_entry(l1, top, entry);
}

uint32_t L1Cache_alive_trans(L1Cache *l1)
{
    if (!l1 || !l1->lmq) return 0;
    return (uint32_t)l1->lmq->busy + PE_alive_trans(l1->top ? l1->top->pe : nullptr) +
           (Cache_port_busy(l1->array) ? 1 : 0);
}

namespace
{

// The directory bank of an address.
CacheBank *dir_bank(CacheCore *array, uint64_t address)
{
    const CacheCoreConfig *c = array->config;
    uint32_t banks = c->dir_banks ? c->dir_banks : 1;
    return array->dir_bank_array + ((address >> c->bank_shift) & (banks - 1));
}

// A reload in flight that a store-side operation meets: for DCBF any line of the L2 line, else
// the line itself.
LMQEntry *reload_in_flight(L1Cache *l1, uint64_t line, uint32_t op)
{
    if (op != CACHE_OP_DCBF) return Cache_lmq_find(l1->lmq, line);
    uint64_t l2_mask = ~(uint64_t)((l1->config->l2_line_size ? l1->config->l2_line_size : 128) - 1);
    for (int32_t i = 0; i < l1->lmq->size; i++) {
        LMQEntry *entry = l1->lmq->entries + i;
        if (entry->busy && (entry->line & l2_mask) == (line & l2_mask)) return entry;
    }
    return nullptr;
}

} // namespace

int Cache_LSU_mark_read_port(CachesTop *top, uint64_t pa, uint32_t port)
{
    L1Cache *l1 = top ? top->l1 : nullptr;
    if (!l1) return 1;
    CacheBank *bank = dir_bank(l1->array, pa);
    if (!bank->ports) return 1;
    // The mask rounds the port count up to a power of two: a number past the last port wraps.
    uint32_t ports = (uint32_t)(bank->last - bank->first) + 1;
    CachePort *p = bank->ports + (port & l1->config->read_port_mask) % ports;
    uint64_t now = tsim_now();
    if (p->busy_until >= now && p->busy_until != 0) return 0;
    p->busy_until = now;
    return 1;
}

int L1Cache_do_store(CachesTop *top, AXD *axd, const uint8_t *bytes, uint32_t op)
{
    L1Cache *l1 = top->l1;
    const L1CConfig *c = l1->config;
    if (axd->size <= 0) return 1;
    uint64_t line = line_of(l1, axd->pa);
    uint32_t slice = L2Cache_pa2slice(top->l2->config, axd->pa);
    bool conditional = op == CACHE_OP_STORE && reservation(axd);
    if (CIU_store_side_full(top->ciu, slice)) return 0;

    uint64_t start = Cache_port_write_nodelay(dir_bank(l1->array, line), c->core.dir_ports, c->domain);
    if (start > tsim_now()) current_delay_to_tick(start);
    start = tsim_now();
    if (c->same_slice_pace) {
        if (l1->last_store_slice == (int16_t)slice && l1->last_store_line != line &&
            l1->next_same_slice_tick > tsim_now())
            current_delay_to_tick(l1->next_same_slice_tick);
        l1->last_store_line = line;
        l1->last_store_slice = (int16_t)slice;
        l1->next_same_slice_tick = tsim_now() + c->same_slice_pace;
    }
    // A store waits for a reload of its line. One whose data is still on its way must not
    // install (the store would pass it); one whose data is here installs first, and the store,
    // retried, then finds the line.
    if (LMQEntry *entry = reload_in_flight(l1, line, op)) {
        l1->stats.store_hit_reload++;
        if (!entry->arrived) entry->write_collision = 1;
        return 0;
    }

    bool missed = false;
    if (conditional) {
        L1Cache_invalidate_one_line(l1, axd->ea, axd->pa);
    } else if (op == CACHE_OP_STORE) {
        PrefEngine *pe = watching_engine(top);
        if (pe) axd->stream_hit = (uint8_t)PE_recv_l1c_access(pe, axd, CACHE_OP_STORE);
        // Write-through without allocation: a miss leaves the L1 unchanged.
        CacheLine *hit = vuxoType == 2 ? nullptr : Cache_search_data(l1->array, axd->ea, axd->pa);
        if (hit) {
            if (!l1cache_dataless && hit->data && bytes)
                Cache_store(l1->array, hit->data, axd->pa, (uint32_t)axd->size, bytes);
            count_hit(top, half_of(top), CACHE_REQ_DATA, CACHE_OP_STORE, HIT_L1, (uint64_t)axd->size,
                      tsim_now() - start);
            if (top->pe && hit->prefetched) PE_l1c_hit(top->pe, hit, axd->ea, axd->pa, axd->page_shift);
            if (c->wr_update_lru) Cache_mark_used(l1->array, hit);
        } else {
            missed = true;
            if (pe && (pe->config->flags_a & PE_PREF_WRITE) && !(axd->pa & (uint64_t)(pe->line_size - 1)) &&
                !axd->stream_hit)
                PE_recv_l1c_miss(pe, axd, CACHE_OP_STORE);
        }
    } else if (op == CACHE_OP_DCBF) {
        L1Cache_invalidate_for_L2_line(l1, axd->ea, axd->pa);
    } else if (op == CACHE_OP_DCBZ) {
        L1Cache_dcbz_for_L2_line(top, l1, axd->ea, axd->pa);
    }
    if (debug_dcache()) Cache_debug_l1d_wr(top, axd, bytes, CACHE_REQ_DATA, op, missed ? 1 : 0, start);

    CacheTrans *request = draw(top, axd, (uint16_t)axd->size, CACHE_REQ_DATA, op, slice, c->core.line_size);
    if (conditional) request->state |= CTRANS_RESERVATION;
    request->requester = tsim_active_job;
    request->start_tick = start;
    if (!l1cache_dataless && bytes) std::memcpy(request->line_data, bytes, (size_t)axd->size);
    // A dataless L1 writes a plain store's bytes to memory now; until the L2 performs it, the other
    // L1 units see the line's bytes from before it (cache_posted.h).
    if (l1cache_dataless && bytes && !conditional)
        request->posted_seq = Cache_posted_store(top, axd->ea, axd->pa, (uint32_t)axd->size, bytes);

    // A store-conditional waits for the L2's answer; the mark is set before the hand-over so
    // that an answer given at once is not lost.
    counter_s *wait = conditional && tsim_active_job ? job_counter(tsim_active_job) : nullptr;
    if (wait) counter_set(wait, 1);
    if (!CIU_recv_store(top->ciu, request)) sim_panic("L1Cache: couldn't send out a store.");
    if (conditional) {
        if (wait && counter_get(wait) > 0) counter_stop(wait);
        bool success = request->hit_type == HIT_L2;
        top->stats->misc[success ? 2 : 1]++;
        Cache_trans_put(top->l2->trans_pool, request);
        if (!success) return -1;
    }
    if (l1cache_dataless && bytes && conditional)
        Cache_posted_write(top, axd->ea, axd->pa, (uint32_t)axd->size, bytes);
    return 1;
}

void L1Cache_retry_store_later(CachesTop *top, const AXD *axd, uint64_t period)
{
    CIU_retry_store_later(top->ciu, L2Cache_pa2slice(top->l2->config, axd->pa), period);
}

void L1Cache_store_done(L1Cache *l1, CacheTrans *request)
{
    CachesTop *top = l1 ? requester_top(l1, request) : request->top;
    count_hit(top, (request->state & CTRANS_PROBLEM_STATE) ? 1 : 0, request->req_type, request->op,
              request->hit_type, request->xfer_size, tsim_now() - request->start_tick);
    if (request->req_type != CACHE_REQ_TRANSLATE && debug_dcache()) Cache_debug_l1_miss(request);
    Cache_posted_performed(request);
    if (perfCoreType) return PerfCore_store_done(top, request);
    if (request->op == CACHE_OP_STORE && (request->state & CTRANS_RESERVATION)) {
        // The issuing job releases a store-conditional once woken.
        if (request->requester) counter_set(job_counter(static_cast<job_s *>(request->requester)), 0);
        return;
    }
    Cache_trans_put(top->l2->trans_pool, request);
}

int L1Cache_recv_prefetch(CachesTop *top, PrefEngine *e, int32_t stream_id, int, uint64_t ea, uint64_t pa,
                          uint32_t page_shift)
{
    L1Cache *l1 = top->l1;
    const L1CConfig *c = l1->config;
    const PEConfig *pc = e->config;
    CacheLMQ *lmq = l1->lmq;
    uint64_t *n = e->stats->counter;
    int refused = (pc->flags_a & PE_DROP_L1_RETRY) ? 1 : 0;
    if (pc->flags_b & PE_ACCESS_L1_DIRECTORY) {
        CacheBank *bank = dir_bank(l1->array, pa);
        uint32_t port = (uint32_t)stream_id & c->read_port_mask & 1;
        if (bank->ports) Cache_port_read_nodelay(bank->ports + port, c->domain);
        if (vuxoType != 2 && Cache_search_data(l1->array, ea, pa)) {
            n[PES_L1_NOTNEEDED]++;
            return 1;
        }
    } else if (pc->use_lsu_agen) {
        MMU_l1pref_request_issued(top->thread_state, (uint32_t)stream_id & (pc->use_lsu_agen - 1u));
    }
    if (LMQEntry *entry = Cache_lmq_find(lmq, line_of(l1, pa))) {
        n[PES_L1_LMQ_HIT]++;
        PE_l1c_done(e, stream_id, pa, nullptr, entry->first ? entry->first->start_tick : 0, HIT_INV);
        return 1;
    }
    CacheSet *set = Cache_set_of(l1->array, ea);
    if (set->miss_pending) {
        n[PES_L1_SET_BUSY]++;
        return refused;
    }
    while (lmq->busy >= lmq->size) {
        if ((pc->flags_b & PE_L1D_BASED) || tsim_active_job != l1->pref_issuer) {
            n[PES_L1_LMQ_FULL]++;
            return 1;
        }
        if (l1->drop_countdown == 0)
            l1->drop_countdown = (int16_t)l1->drop_window;
        else
            l1->drop_countdown--;
        if (l1->drop_countdown > 1) {
            n[PES_L1_LMQ_FULL]++;
            return 1;
        }
        // The issuer waits for a reload to free entries down to the restart mark. A window of 0
        // blocks at once; the countdown of 1 lets the release wake it.
        l1->drop_countdown = 1;
        uint64_t from = tsim_now();
        counter_s *wait = job_counter(l1->pref_issuer);
        counter_set(wait, 1);
        counter_stop(wait);
        n[PES_L1_LMQ_STALL]++;
        n[PES_L1_STALL_TICKS] += tsim_now() - from;
    }
    uint32_t slice = L2Cache_pa2slice(top->l2->config, pa);
    if (!CIU_can_recv_d_demand(top->ciu, slice, pa, c->core.line_size)) {
        n[PES_L1_SQUASHED]++;
        return refused;
    }
    CacheTrans *r = Cache_trans_for(top, ea, pa, 0, CACHE_REQ_L1_PREFETCH, CACHE_OP_DCBT, slice);
    r->pref_tag = (int16_t)stream_id;
    r->xfer_size = (uint16_t)c->core.line_size;
    r->page_shift = (uint8_t)page_shift;
    if (l1->stats.lmq_histogram && lmq->busy < c->lmq_size) l1->stats.lmq_histogram[lmq->busy]++;
    LMQEntry *taken = Cache_lmq_take(lmq, line_of(l1, pa), r);
    if (!taken) sim_panic("L1Cache_recv_prefetch: LMQ is full again!");
    r->miss_entry = taken;
    l1->thread_misses[top->core_thread]++;
    set->miss_pending = (l1->array->config->options & CCORE_ONE_MISS_PER_SET) ? 1 : 0;
    if (!CIU_recv_d_demand(top->ciu, r)) sim_panic("L1Cache_recv_prefetch: CIU is full");
    n[PES_L1_ISSUED]++;
    return 1;
}
