// The memory-side cache at work: construction from the cache model's arrays and queues, the
// snoop, requests entering the RD queue (merged, or waiting in the entry job when they find no
// place), the cache machine of each RD entry (hits, misses with victims and fills, prefetch data)
// and the castout machine. The cache keeps no bytes: memory always holds the data, and the cache
// times the accesses and the memory traffic of its fills and castouts.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/shared/cmiss_classifier.h"
#include "fabric/bus.h"
#include "mcache/mcache_model.h"
#include "fabric/memory_unit.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

namespace
{

constexpr uint64_t TF_PREF_FOR_MCACHE = 1ull << 30;
constexpr int ENTRY_JOB_PRIORITY = 1;

void MCache_machine(CacheQEntry *entry);
void MCache_co_machine(CacheQEntry *entry);

uint64_t cycle(const MCache *mc)
{
    return mc->config->core.cycle ? mc->config->core.cycle : 1;
}

void wait_cycle(const MCache *mc)
{
    current_delay_ticks(cycle(mc));
}

uint64_t line_of(const MCache *mc, uint64_t local)
{
    return local & ~(uint64_t)(mc->line_size - 1);
}

MCacheSlice *slice_of(MCache *mc, uint64_t local)
{
    const MCacheCfg *c = mc->config;
    const uint32_t i = c->num_slices == 3 ? Cache_pa2slice_idx(local, c->core.line_shift, c->hash_base)
                                          : (uint32_t)(local >> c->slice_shift) & c->slice_mask;
    return &mc->slices[i];
}

// 0 read, 9 write: the operation of a request in the RD queue.
uint8_t op_of(const MuTrans *m)
{
    return m && m->type != MU_READ ? MCLINE_MODIFIED : 0;
}

uint32_t type_of(const MuTrans *m)
{
    return m->type < 3 ? m->type : 0;
}

MuTrans **merged_of(MCacheSlice *s, CacheQEntry *e)
{
    return s->merged + (size_t)(e - s->rdq->entries) * s->cache->config->merges;
}

// The line of the address that a machine holds (filling, or leaving as a victim), or null.
CacheLine *busy_line(CacheCore *a, uint64_t line)
{
    CacheSetWays ways = Cache_set_ways(a, line);
    const uint64_t tag = line >> a->config->tag_shift;
    for (uint32_t w = 0; w < a->config->assoc; w++)
        if (ways.peek(w).tag == tag && (ways.peek(w).busy & CLINE_BUSY)) return ways.take(w);
    return nullptr;
}

CacheBank *bank_of(CacheBank *banks, uint32_t count, const CacheCoreConfig *cc, uint64_t line)
{
    return banks ? &banks[(line >> cc->bank_shift) & (uint32_t)((count ? count : 1) - 1)] : nullptr;
}

// Books the data array's read port and waits until the data is there.
void read_data(CacheCore *a, uint64_t line)
{
    const CacheCoreConfig *cc = a->config;
    CacheBank *b = cc->data_banks ? bank_of(a->data_bank_array, cc->data_banks, cc, line) : nullptr;
    if (!b || !b->first) return;
    const CachePortBooking k = Cache_port_read_nodelay(b->first, a->domain);
    const uint64_t ready = k.start + cc->data_latency;
    if (ready > tsim_now()) current_delay_to_tick(ready);
}

void write_data(CacheCore *a, uint64_t line)
{
    const CacheCoreConfig *cc = a->config;
    if (CacheBank *b = cc->data_banks ? bank_of(a->data_bank_array, cc->data_banks, cc, line) : nullptr)
        Cache_port_write_nodelay(b, 1, a->domain);
}

// Replacement after a use: most recently used, or least for a RWITM of a whole line unless
// "rd_mark_mru".
void mark_used(MCache *mc, CacheCore *a, CacheLine *line, uint64_t address, const MuTrans *m)
{
    const CacheCoreConfig *cc = a->config;
    const BusTrans *t = m && m->source == MU_SRC_BUS ? static_cast<const BusTrans *>(m->origin) : nullptr;
    const bool lru = !mc->config->rd_mark_mru && t && t->breq == BREQ_RWITM && t->size >= mc->line_size;
    if (cc->replacement == CACHE_REP_FIFO) return;
    if (cc->replacement == CACHE_REP_PERFECT_LRU) {
        line->stamp = lru ? 0 : ++mc->stamp;
        return;
    }
    CacheSet *set = Cache_set_of(a, address);
    if (lru)
        CacheSet_mark_LRU(set, cc, line->way);
    else
        CacheSet_mark_MRU(set, cc, line->way, 0);
}

// The data array's read and write for a machine's entry: through the eDRAM model when there is
// one (the entry's job waits for the access), else on the array's data ports.
void entry_read(MCacheSlice *s, CacheQEntry *e, CacheLine *line, uint64_t address, bool castout)
{
    EDramTop *edram = s->cache->edram;
    if (!edram) return read_data(s->array, address);
    if (castout)
        EDram_recv_lo_rd(edram, e, line);
    else
        EDram_recv_hi_rd(edram, e, line);
}

void entry_write(MCacheSlice *s, CacheQEntry *e, CacheLine *line, uint64_t address)
{
    if (s->cache->edram)
        EDram_recv_wr(s->cache->edram, e, line);
    else
        write_data(s->array, address);
}

// Writes a line into the array: directory and data writes booked, state and tag set, the set's
// fill mark and the line's busy mark cleared.
void install(MCacheSlice *s, CacheQEntry *e, CacheLine *line, uint64_t address, uint8_t state)
{
    CacheCore *a = s->array;
    const CacheCoreConfig *cc = a->config;
    if (CacheBank *b = bank_of(a->dir_bank_array, cc->dir_banks, cc, address))
        Cache_port_write_nodelay(b, 1, a->domain);
    entry_write(s, e, line, address);
    line->state = state;
    line->tag = address >> cc->tag_shift;
    line->busy &= (uint8_t)~CLINE_BUSY_A;
    line->prefetched = 0;
    Cache_set_of(a, address)->miss_pending = 0;
    CMissClassifier_touch(a->classifier, address, 0);
}

// Takes a victim way for the line and holds it; a modified victim is cast out first (the
// caller's job waits until the castout machine has read it).
CacheLine *take_victim(MCache *mc, MCacheSlice *s, uint64_t address)
{
    CacheCore *a = s->array;
    const CacheCoreConfig *cc = a->config;
    CacheSet *set = Cache_set_of(a, address);
    while (set->miss_pending) {
        mc->stats.set_retries++;
        wait_cycle(mc);
    }
    if (cc->options & CCORE_ONE_MISS_PER_SET) set->miss_pending = 1;
    CacheLine *v;
    while (!(v = Cache_find_victim(a, address, 0))) {
        mc->stats.victim_retries++;
        wait_cycle(mc);
    }
    v->busy |= CLINE_BUSY_A;
    if (v->state == MCLINE_MODIFIED) {
        CacheQEntry *co;
        while (!(co = Cache_q_alloc(s->coq, mc->stats.q_hist[3]))) {
            mc->stats.coq_retries++;
            wait_cycle(mc);
        }
        co->pa = v->tag << cc->tag_shift;
        co->state = v->state;
        co->line = v;
        co->scyc = tsim_now();
        co->cell = tsim_active_job;
        Cache_q_start_job(co, MCache_co_machine);
        counter_stop(job_counter(tsim_active_job));
    }
    return v;
}

// Puts a request (or prefetch data, without one) into the slice's RD queue: 1 when done
// (entered, merged, or prefetch data dropped for a line already queued), 0 when it must wait.
int rd_enter(MCache *mc, MCacheSlice *s, MuTrans *m, uint64_t line)
{
    if (CacheQEntry *e = Cache_q_search(s->rdq, line)) {
        if (!m) return 1;
        if (e->coal < mc->config->merges) {
            merged_of(s, e)[e->coal++] = m;
            return 1;
        }
        mc->stats.coal_retries++;
        return 0;
    }
    CacheQEntry *e = Cache_q_alloc(s->rdq, mc->stats.q_hist[0]);
    if (!e) {
        mc->stats.qentry_retries++;
        return 0;
    }
    e->pa = line;
    e->state = op_of(m);
    e->cell = m;
    e->coal = 0;
    e->scyc = tsim_now();
    e->line = nullptr;
    Cache_q_start_job(e, MCache_machine);
    return 1;
}

// A request arriving (or retried by the entry job): 1 when it found its place, 0 to wait.
int accept(MCache *mc, MuTrans *m, uint64_t line)
{
    MCacheSlice *s = slice_of(mc, line);
    if (m) {
        const MCacheCfg *c = mc->config;
        if (!(op_of(m) ? c->write_fill : c->read_fill)) {
            if (busy_line(s->array, line)) {
                mc->stats.line_retries++;
                return 0;
            }
            if (!Cache_search_data(s->array, line, line)) {
                mc->stats.punts[type_of(m)]++;
                MU_request_onward(mc->unit, m);
                return 1;
            }
        }
    }
    return rd_enter(mc, s, m, line);
}

void entry_job(void *argument)
{
    MCache *mc = static_cast<MCache *>(argument);
    MuJob *self = mc->entry_job;
    for (;;) {
        MCacheWaiting *w = mc->wait_head;
        if (!w) {
            MU_job_sleep(self);
            continue;
        }
        MU_job_wait_until(self, tsim_now() + cycle(mc));
        if (!accept(mc, w->request, w->line)) continue;
        mc->wait_head = w->next;
        if (!mc->wait_head) mc->wait_tail = nullptr;
        FastMalloc_Put(mc->wait_pool, w);
    }
}

// Enters at once when nothing waits before it and a place is free; otherwise waits its turn.
void enter(MCache *mc, MuTrans *m, uint64_t local)
{
    const uint64_t line = line_of(mc, local);
    if (!mc->wait_head && accept(mc, m, line)) return;
    if (!mc->wait_pool) mc->wait_pool = FastMalloc_New("MCache-wait", (int)sizeof(MCacheWaiting), 16, 0);
    MCacheWaiting *w = static_cast<MCacheWaiting *>(FastMalloc_Get(mc->wait_pool));
    w->next = nullptr;
    w->request = m;
    w->line = line;
    if (mc->wait_tail)
        mc->wait_tail->next = w;
    else
        mc->wait_head = w;
    mc->wait_tail = w;
    if (!mc->entry_job) {
        mc->entry_job = QUARN_ZALLOC(1, MuJob);
        char name[32];
        std::snprintf(name, sizeof name, "MCache-%d-entry", (int)mc->display);
        MU_job_init(mc->entry_job, mc->unit->machine, name, entry_job, mc, ENTRY_JOB_PRIORITY);
    }
    if (mc->wait_head == w) MU_job_wake(mc->entry_job, tsim_now());
}

void MCache_machine(CacheQEntry *e)
{
    MCacheSlice *s = static_cast<MCacheSlice *>(e->owner);
    MCache *mc = s->cache;
    MCacheStats &st = mc->stats;
    CacheCore *a = s->array;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (!e->busy) sim_panic("MCache_machine: invalid entry.");
        const uint64_t line = e->pa, start = e->scyc;
        MuTrans *m = static_cast<MuTrans *>(e->cell);
        while (busy_line(a, line)) {
            st.line_retries++;
            wait_cycle(mc);
        }
        CacheLine *l = Cache_search_data(a, line, line);
        if (!m) {
            // 1. Prefetch data: fills an absent line without a memory read.
            if (!l) {
                l = take_victim(mc, s, line);
                install(s, e, l, line, MCLINE_VALID);
                mark_used(mc, a, l, line, nullptr);
                st.pf++;
                st.pf_latency += (int64_t)(tsim_now() - start);
            }
        } else if (l) {
            // 2. Hit; the line is held so that no fill takes it as a victim meanwhile.
            l->busy |= CLINE_BUSY_B;
            if (e->state == MCLINE_MODIFIED) {
                l->state = MCLINE_MODIFIED;
                entry_write(s, e, l, line);
            } else {
                entry_read(s, e, l, line, false);
            }
            l->busy &= (uint8_t)~CLINE_BUSY_B;
            st.hits[type_of(m)]++;
            MU_mcache_request_done(mc->unit, m, 1);
            mark_used(mc, a, l, line, m);
        } else {
            // 3. Miss: a read, or a write of less than the line, fetches the line first.
            st.misses[type_of(m)]++;
            l = take_victim(mc, s, line);
            if (e->state != MCLINE_MODIFIED || m->size < mc->line_size) {
                st.mem_reads++;
                MU_recv_mcache_read(mc->unit, line, mc->line_size);
            }
            const uint8_t state = e->state == MCLINE_MODIFIED ? MCLINE_MODIFIED : MCLINE_VALID;
            MU_mcache_request_done(mc->unit, m, 0);
            install(s, e, l, line, state);
            mark_used(mc, a, l, line, m);
            const int64_t latency = (int64_t)(tsim_now() - start);
            if (state == MCLINE_MODIFIED) {
                st.wr++;
                st.wr_latency += latency;
            } else {
                st.ld++;
                st.ld_latency += latency;
            }
        }
        // 4. The merged requests complete as hits.
        MuTrans **merged = merged_of(s, e);
        for (uint32_t i = 0; i < e->coal; i++) {
            MuTrans *x = merged[i];
            merged[i] = nullptr;
            if (op_of(x) == MCLINE_MODIFIED && l) l->state = MCLINE_MODIFIED;
            st.merges[type_of(x)]++;
            MU_mcache_request_done(mc->unit, x, 1);
        }
        // 5.
        e->coal = 0;
        e->cell = nullptr;
        Cache_q_free(s->rdq, e);
        counter_stop(wake);
    }
}

void MCache_co_machine(CacheQEntry *e)
{
    MCacheSlice *s = static_cast<MCacheSlice *>(e->owner);
    MCache *mc = s->cache;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (!e->busy) sim_panic("MCache_co_machine: invalid entry.");
        entry_read(s, e, e->line, e->pa, true);
        e->line->state = MCLINE_INVALID;
        job_set(static_cast<job_s *>(e->cell), 0);
        if (mc->config->to_mu_delay) current_delay_ticks(mc->config->to_mu_delay);
        mc->stats.mem_writes++;
        MU_recv_mcache_write(mc->unit, e->pa, mc->line_size);
        mc->stats.co++;
        mc->stats.co_latency += (int64_t)(tsim_now() - e->scyc);
        e->line = nullptr;
        e->cell = nullptr;
        Cache_q_free(s->coq, e);
        counter_stop(wake);
    }
}

int machine_number(void *owner)
{
    return (int)static_cast<MCacheSlice *>(owner)->gid;
}

} // namespace

MCache *MCache_new(GenericMachine *machine, MuModel *unit, MCacheCfg *c)
{
    if (!c || !c->fixed) return nullptr;
    Cache_q_register_machine(MCache_machine, "MCache-%d-RD", machine_number);
    Cache_q_register_machine(MCache_co_machine, "MCache-%d-CO", machine_number);
    MCache *mc = QUARN_ZALLOC(1, MCache);
    mc->unit = unit;
    mc->config = c;
    mc->id = unit->unit_id;
    mc->display = unit->display;
    mc->line_size = c->core.line_size;
    mc->slices = QUARN_ZALLOC(c->num_slices, MCacheSlice);
    for (uint32_t i = 0; i < c->num_slices; i++) {
        MCacheSlice *s = &mc->slices[i];
        s->lid = i;
        s->gid = i + c->num_slices * mc->display;
        s->cache = mc;
        s->array = Cache_core_new(&c->core, s, c->domain, CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(2));
        s->rdq = Cache_q_new(s, (int)c->rdq_size, 0, 0);
        s->ciq = Cache_q_new(s, (int)c->ciq_size, 0, 0);
        s->pfq = Cache_q_new(s, (int)c->pfq_size, 0, 0);
        s->coq = Cache_q_new(s, (int)c->coq_size, 0, 0);
        s->merged = QUARN_ZALLOC((size_t)c->rdq_size * c->merges, MuTrans *);
    }
    MCache_stats_init(mc);
    if (c->edram) {
        EDram_stats_init(&mc->edram_stats, c->edram);
        mc->edram = EDram_new(c->edram, &mc->edram_stats, machine ? machine->tsim : tsim_current());
    }
    return mc;
}

void MCache_delete(MCache *mc)
{
    if (!mc) return;
    EDram_delete(mc->edram);
    for (uint32_t i = 0; i < mc->config->num_slices; i++) {
        MCacheSlice *s = &mc->slices[i];
        Cache_core_delete(s->array);
        for (CacheQ *q : {s->rdq, s->ciq, s->pfq, s->coq})
            Cache_q_delete(q, 0);
        QUARN_FREE(s->merged);
    }
    QUARN_FREE(mc->slices);
    if (mc->entry_job) {
        MU_job_free(mc->entry_job);
        QUARN_FREE(mc->entry_job);
    }
    if (mc->wait_pool) FastMalloc_Free(mc->wait_pool);
    MCache_stats_cleanup(mc);
    QUARN_FREE(mc);
}

int MCache_do_snoop(MCache *mc, BusTrans *t, uint64_t local)
{
    const uint64_t line = line_of(mc, local);
    MCacheSlice *s = slice_of(mc, line);
    uint64_t tick;
    if (!Cache_port_snoop_nodelay(s->array, line, mc->config->max_snoop_delay, &tick)) return 0;
    if (CacheQEntry *e = Cache_q_search(s->rdq, line))
        if (e->coal >= mc->config->merges) return 0;
    if (t->breq == BREQ_PREF_INJECT && (t->flags & TF_PREF_FOR_MCACHE)) {
        if (CacheLine *l = Cache_search_data(s->array, line, line)) {
            l->prefetched = 1;
            return 0;
        }
    }
    return 1;
}

void MCache_recv_read(MCache *mc, MuTrans *m)
{
    enter(mc, m, m->local);
}

void MCache_recv_write(MCache *mc, MuTrans *m)
{
    enter(mc, m, m->local);
}

void MCache_recv_pref_data(MCache *mc, uint64_t local)
{
    enter(mc, nullptr, local);
}
