// The load/store unit's records, queues and lanes, and its load side: MemOP records and the real
// queue credits, the hand-over of executed addresses to the load/store lanes with the overlap
// search, the lane job, rejects and reissue, load execution with the load-hit-store check and
// store forwarding, the load-miss queue and its returns, delivery into the target register and
// the load-hit-load check.
#include "core/lsu.h"

#include <cstring>
#include <initializer_list>

#include "core/hooks/dcache_calls.h"
#include "core/backend.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/dispatch.h"
#include "core/issue_queue.h"
#include "core/lsu_calls.h"
#include "core/lsu_internal.h"
#include "core/misal_ucode.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "fp/fp_load_store.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "mmu/address_translate.h"
#include "mmu/load_store_path.h"
#include "mmu/machine_check.h"
#include "mmu/physical_access.h"
#include "processor/records/generic_machine.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "vector/vmx_load_store.h"
#include "vector/vsx_data_placement.h"

using namespace lsu;

namespace
{

constexpr uint8_t FLUSH_LHL = 7, FLUSH_LHS = 8, FLUSH_ALIGN = 11;

uint8_t pieces(const MemOP *m)
{
    return m->misc >> 4;
}

void set_pieces(MemOP *m, uint32_t n)
{
    m->misc = (uint8_t)((m->misc & 0x0F) | ((n & 15) << 4));
}

// The tick the operation reaches its L1 access: the lane's length from issue to register file.
uint64_t lane_is_rf(const LSExecuteQ *lane)
{
    return lane ? (uint64_t)(lane->is + lane->rf) : 0;
}

uint64_t lane_agen(const LSExecuteQ *lane)
{
    return lane && lane->agen > 0 ? (uint64_t)lane->agen : 0;
}

// The load lane latency: a load's execute length in its lane (one cycle plus the extra of the
// first load lane).
uint64_t load_lane_latency(const MMU *mmu)
{
    return T_of(mmu) + cfg(mmu)->ld_ex_extra;
}

// Adds a block of records when parked ones (waiting for the cache's answers) took the last free
// one; the block's first record only chains the blocks.
void mop_grow(MMU *mmu)
{
    uint32_t n = mmu->pool_size ? mmu->pool_size : 16;
    MemOP *block = QUARN_ZALLOC(n + 1, MemOP);
    block[0].link = mmu->extra_pools;
    mmu->extra_pools = block;
    for (uint32_t k = n; k >= 1; k--) {
        block[k].link = mmu->free_mops;
        mmu->free_mops = &block[k];
    }
}

MemOP *mop_take(MMU *mmu)
{
    if (!mmu->free_mops) mop_grow(mmu);
    MemOP *m = mmu->free_mops;
    if (!m) return nullptr;
    mmu->free_mops = m->link;
    uint32_t generation = m->generation + 1;
    std::memset(static_cast<void *>(m), 0, sizeof *m);
    m->generation = generation;
    m->kind = MOP_IN_USE;
    return m;
}

void queue_append(MemOP *&head, MemOP *&tail, MemOP *m)
{
    m->next = nullptr;
    m->prev = tail;
    if (tail)
        tail->next = m;
    else
        head = m;
    tail = m;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Memory without a cache model

void MMU_memory_read(ThreadState *thread, uint64_t pa, uint32_t size, uint8_t *buffer)
{
    IOPDesc local;
    INITIAL_IOP(&local, thread);
    AXD axd = INITIAL_AXD;
    axd.ea = axd.pa = pa;
    axd.size = (int32_t)size;
    axd.iop = &local;
    PA_Read_Memory_BigEndian_Buffer(&local, buffer, &axd, 0);
}

void MMU_memory_write(ThreadState *thread, uint64_t pa, uint32_t size, const uint8_t *buffer)
{
    IOPDesc local;
    INITIAL_IOP(&local, thread);
    AXD axd = INITIAL_AXD;
    axd.ea = axd.pa = pa;
    axd.size = (int32_t)size;
    axd.iop = &local;
    axd.kind = AXD_KIND_STORE;
    PA_Write_Memory_BigEndian_Buffer(&local, buffer, &axd, 0);
}

// ---------------------------------------------------------------------------------------------
// Construction

void MMU_init(MMU *mmu)
{
    CCoreState *core = mmu->core;
    CCoreConfig *config = core->config;
    tsim_s *tsim = core->tsim;
    mmu->lvtag_commit_delay = mmu->tag_commit_delay = config->delay[CD_lstags_comp2use_delay];
    mmu->lvtag_flush_delay = mmu->tag_flush_delay = config->delay[CD_lstags_flush2use_delay];
    auto job = [&](const char *name, int priority, job_entry_fn fn) {
        job_s *j = job_new_exec(tsim, name, nullptr, fn, mmu);
        if (j) job_set_priority(j, priority);
        return j;
    };
    auto counter = [&](const char *name, int value) {
        counter_s *c = counter_new(tsim, name);
        if (c) c->value = value;
        return c;
    };
    mmu->lrq_some_ready = counter("lrq-some-ready", 1);
    mmu->srq_some_ready = counter("srq-some-ready", 1);
    mmu->lrtags_idle = counter("LRTags-idle", 1);
    mmu->srtags_idle = counter("SRTags-idle", 1);
    mmu->lrq_sf_idle = counter("LRQ-SF-idle", 1);
    mmu->srremove_idle = counter("SRRemove-idle", 1);
    mmu->lrtags = tagcount_new(tsim, "LRTags", (int)config->count[CC_lrq_rsize]);
    mmu->srtags = tagcount_new(tsim, "SRTags", (int)config->count[CC_srq_rsize]);
    mmu->lrq_job = job("LRQ", PRIO_LRQ_SRQ, MMU_LRQ_func);
    mmu->lr_tags_job = job("LRTags", PRIO_CREDIT_RELEASE, MMU_LRTags_func);
    mmu->lrq_sf_job = job("LRQ-SF", PRIO_LRQ_SF, MMU_LRQ_SF_func);
    mmu->srq_job = job("SRQ", PRIO_LRQ_SRQ, MMU_SRQ_func);
    mmu->sr_tags_job = job("SRTags", PRIO_CREDIT_RELEASE, MMU_SRTags_func);
    mmu->srremove_job = job("SRRemove", PRIO_SRREMOVE, MMU_SRRemove_func);
    // Up to "lrq_rsize" loads may wait in the ring at once: one entry more than that, rounded
    // up to a power of two, so that the full test never trips on a legal load.
    uint32_t ring = 1;
    while (ring <= config->count[CC_lrq_rsize])
        ring <<= 1;
    mmu->fwd_ring = QUARN_ZALLOC(ring, TaggedMOP);
    mmu->fwd_mask = ring - 1;
    uint32_t per_mmu = config->threads / (config->count[CC_num_mmus] ? config->count[CC_num_mmus] : 1);
    if (!per_mmu) per_mmu = 1;
    uint32_t lists = config->flag[CF_one_srq_readyq] ? 1 : mmu->thread_mask + 1;
    mmu->mopq = QUARN_ZALLOC(lists, MopQ);
    mmu->mopq_mask = lists - 1;
    // Every thread of the MMU may hold its full share of both queues.
    mmu->pool_size = per_mmu * (config->count[CC_lrq_vsize] + config->count[CC_srq_vsize]);
    mmu->mop_pool = QUARN_ZALLOC(mmu->pool_size, MemOP);
    for (uint32_t k = mmu->pool_size; k-- > 0;) {
        mmu->mop_pool[k].link = mmu->free_mops;
        mmu->free_mops = &mmu->mop_pool[k];
    }
}

void MMU_cleanup(MMU *mmu)
{
    // Committed stores still queued hold their instruction records.
    for (MemOP *m = mmu->srq_head; m; m = m->next)
        if ((m->mark & MOPM_FREE_IOP_LATER) && m->iop) {
            m->iop->keep = 0;
            return_Instruction(m->iop);
            m->iop = nullptr;
        }
    for (job_s **j : {&mmu->lrq_job, &mmu->lr_tags_job, &mmu->lrq_sf_job, &mmu->srq_job, &mmu->sr_tags_job,
                      &mmu->srremove_job}) {
        if (*j) job_free(*j);
        *j = nullptr;
    }
    for (counter_s **c : {&mmu->lrq_some_ready, &mmu->srq_some_ready, &mmu->lrtags_idle, &mmu->srtags_idle,
                          &mmu->lrq_sf_idle, &mmu->srremove_idle}) {
        if (*c) counter_force_free(*c);
        *c = nullptr;
    }
    if (mmu->lrtags) tagcount_free(mmu->lrtags);
    if (mmu->srtags) tagcount_free(mmu->srtags);
    mmu->lrtags = mmu->srtags = nullptr;
    QUARN_FREE(mmu->fwd_ring);
    QUARN_FREE(mmu->mopq);
    QUARN_FREE(mmu->mop_pool);
    while (MemOP *block = mmu->extra_pools) {
        mmu->extra_pools = block->link;
        QUARN_FREE(block);
    }
    mmu->free_mops = nullptr;
    mmu->lrq_head = mmu->lrq_tail = mmu->srq_head = mmu->srq_tail = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Entering loads and the real credits

namespace
{

// Takes a real credit for the new entry or makes it the thread's waiting one. Credits go to the
// queue's entries in its order over all threads: an entry takes one at once only while no entry
// waits. Otherwise a younger entry of one thread could take the last credit from an older one of
// another thread, and hold it while it waits for that one (a load-and-reserve waits for the older
// ones, a group for all its loads): with few real entries the threads would stop for good.
void take_real_credit(MMU *mmu, CThreadState *thread, MemOP *m, bool store)
{
    void *&waiting = store ? thread->srq_waiting : thread->lrq_waiting;
    if (waiting) return;
    uint32_t &waiters = store ? mmu->srtag_waiters : mmu->lrtag_waiters;
    tagcount_s *tags = store ? mmu->srtags : mmu->lrtags;
    if (!waiters && tags && tagcount_try(tags, 1)) {
        m->kind |= MOP_TAGGED;
        IssueQ_credit_granted(mmu->core);
        (store ? mmu->srtags_held : mmu->lrtags_held)++;
        return;
    }
    waiting = m;
    waiters++;
    counter_set(store ? mmu->srtags_idle : mmu->lrtags_idle, 0);
}

// One pass of a credit job: grants up to four credits to the waiting entries, oldest first (the
// entries without a credit are the waiting ones: each thread's from its waiting entry on).
uint64_t grant_credits(MMU *mmu, bool store)
{
    uint32_t &waiters = store ? mmu->srtag_waiters : mmu->lrtag_waiters;
    if (!waiters) return ~0ull;
    tagcount_s *tags = store ? mmu->srtags : mmu->lrtags;
    uint32_t free = tagcount_peek(tags);
    if (!free) return now_mmu(mmu) + T_of(mmu);
    CCoreState *core = mmu->core;
    uint32_t grants = free < 4 ? free : 4;
    for (MemOP *m = store ? mmu->srq_head : mmu->lrq_head; m && grants; m = m->next) {
        if (m->kind & MOP_TAGGED) continue;
        if (!tagcount_try(tags, 1)) break;
        m->kind |= MOP_TAGGED;
        IssueQ_credit_granted(core);
        (store ? mmu->srtags_held : mmu->lrtags_held)++;
        grants--;
        // The oldest waiting entry of the queue is its thread's waiting one.
        CThreadState *t = m->thread;
        void *&waiting = store ? t->srq_waiting : t->lrq_waiting;
        if (waiting != m) continue;
        MemOP *next = m->next;
        while (next && (next->thread != t || (next->kind & MOP_TAGGED)))
            next = next->next;
        waiting = next;
        if (!next) waiters--;
    }
    return waiters ? now_mmu(mmu) : ~0ull;
}

void release_real_credit(MMU *mmu, MemOP *m, bool store, uint64_t delay)
{
    if (!(m->kind & MOP_TAGGED)) return;
    m->kind &= (uint8_t)~MOP_TAGGED;
    tagcount_release(store ? mmu->srtags : mmu->lrtags, 1, delay);
    (store ? mmu->srtags_held : mmu->lrtags_held)--;
    if (store ? mmu->srtag_waiters : mmu->lrtag_waiters)
        counter_set(store ? mmu->srtags_idle : mmu->lrtags_idle, 0);
}

} // namespace

namespace
{

// A credit job: a pass each cycle while threads wait for credits. A pass that finds none free
// changes nothing, so the passes before the first credit comes free (a pending release, or one the
// queue's tagcount reports when it is made) are passed over.
[[noreturn]] void run_credit_job(MMU *mmu, bool store)
{
    counter_s *idle = store ? mmu->srtags_idle : mmu->lrtags_idle;
    tagcount_s *tags = store ? mmu->srtags : mmu->lrtags;
    tags->poller = tsim_active_job;
    for (;;) {
        uint64_t next = grant_credits(mmu, store);
        if (next == ~0ull) {
            counter_set(idle, 1);
            counter_sync(idle);
            continue;
        }
        uint64_t now = now_mmu(mmu);
        if (next > now && !tagcount_peek(tags)) {
            uint64_t due = tagcount_peek_next_available_tick(tags);
            current_park_ticks(next - now, due ? due : ~0ull);
            continue;
        }
        current_delay_to_tick(next);
    }
}

} // namespace

void MMU_LRTags_func(void *argument)
{
    run_credit_job(static_cast<MMU *>(argument), false);
}

void MMU_SRTags_func(void *argument)
{
    run_credit_job(static_cast<MMU *>(argument), true);
}

// Enters a memory operation of either queue at dispatch.
static MemOP *enter_mop(CThreadState *thread, IOPDesc *iop, bool store)
{
    MMU *mmu = thread->mmu;
    MemOP *m = mmu ? mop_take(mmu) : nullptr;
    if (!m) VANTOR_PANIC(iop, "MMU: no free MemOP record.");
    m->iop = iop;
    m->thread = thread;
    m->seq = iop->sequence_number;
    m->lane = nullptr;
    iop->mem_op = m;
    // A new access: the prefetch engine has not seen it (a reissue looks the same access up again).
    iop->data.stream_hit = 0;
    // The cache model leaves the instruction's accesses to the unit.
    iop->async_iop = 1;
    iop->update_form = iop->byte_reversed = iop->algebraic = 0;
    iop->core_rec = IOPCoreRecord{};
    iop->partial_done = 0;
    const InstrInfo *row = iop->row;
    if (store) {
        m->kind |= MOP_STORE;
        m->op = 0;
        if (row && (row->class_flags & II_RESERVE)) m->kind |= MOP_ATOMIC;
        if (row && (row->attributes & II_ATTR_NEXT_TO_COMPLETE)) m->kind |= MOP_SERIALIZE;
        queue_append(mmu->srq_head, mmu->srq_tail, m);
        mmu->srq_count++;
        if (thread->cur_stats && thread->cur_stats->hist_srq) {
            uint32_t at = mmu->srq_count - 1;
            if (at < thread->config->count[CC_srq_vsize]) thread->cur_stats->hist_srq[at]++;
        }
        if (thread->sv_tags) tagcount_try(thread->sv_tags, 1);
    } else {
        m->op = MOP_OP_LOAD;
        if (row && (row->class_flags & II_RESERVE)) {
            m->kind |= MOP_ATOMIC;
            if (mmu->atomic_loads) m->mark |= MOPM_LARX_WAIT;
            mmu->atomic_loads++;
        }
        queue_append(mmu->lrq_head, mmu->lrq_tail, m);
        mmu->lrq_count++;
        if (thread->cur_stats && thread->cur_stats->hist_lrq) {
            uint32_t at = mmu->lrq_count - 1;
            if (at < thread->config->count[CC_lrq_vsize]) thread->cur_stats->hist_lrq[at]++;
        }
        if (thread->lv_tags) tagcount_try(thread->lv_tags, 1);
    }
    take_real_credit(mmu, thread, m, store);
    return m;
}

void MMU_LRQ_insert(CThreadState *thread, IOPDesc *iop)
{
    enter_mop(thread, iop, false);
}

void MMU_SRQ_insert(CThreadState *thread, IOPDesc *iop)
{
    enter_mop(thread, iop, true);
}

uint32_t MMU_LRQ_used(CThreadState *thread)
{
    return thread->mmu ? thread->mmu->lrq_count : 0;
}

uint32_t MMU_SRQ_used(CThreadState *thread)
{
    return thread->mmu ? thread->mmu->srq_count : 0;
}

uint32_t MMU_count_undone_mops(CThreadState *thread)
{
    MMU *mmu = thread->mmu;
    return mmu && (mmu->lrq_head || mmu->srq_head) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Leaving the load queue

namespace
{

void mop_free(MMU *mmu, MemOP *m)
{
    mop_release(mmu, m);
}

void leave_lrq(MMU *mmu, MemOP *m, bool flushed)
{
    CThreadState *t = m->thread;
    // The waiting entry passes on before the unlink clears its link to the younger entries.
    pass_waiting(t->lrq_waiting, mmu->lrtag_waiters, m);
    queue_unlink(mmu->lrq_head, mmu->lrq_tail, m);
    if (t->lv_tags)
        tagcount_release(t->lv_tags, 1, flushed ? mmu->lvtag_flush_delay : mmu->lvtag_commit_delay);
    mmu->lrq_count--;
    release_real_credit(mmu, m, false, flushed ? mmu->tag_flush_delay : mmu->tag_commit_delay);
    mop_free(mmu, m);
}

} // namespace

void MMU_LRQ_commit(CThreadState *thread, IOPDesc *iop)
{
    MMU *mmu = thread->mmu;
    MemOP *m = iop->mem_op;
    if (!mmu || !m || (m->kind & MOP_STORE)) return;
    if (m != mmu->lrq_head && thread->config->threads == 1)
        VANTOR_PANIC(iop, "MMU_LRQ_commit: out of order.");
    if (m->state & MOPS_IN_MISSQ) MMU_LRQ_missq_remove(mmu, m);
    bool atomic = m->kind & MOP_ATOMIC;
    leave_lrq(mmu, m, false);
    if (atomic) {
        mmu->atomic_loads--;
        if (mmu->atomic_loads) MMU_release_next_atomic_load(mmu);
    }
}

void MMU_LRQ_delete(MMU *mmu, IOPDesc *iop)
{
    MemOP *m = iop->mem_op;
    if (!m) return;
    if (m->state & MOPS_IN_MISSQ) VANTOR_PANIC(iop, "MMU_LRQ_delete: in miss queue.");
    MMU_lane_remove(m);
    leave_lrq(mmu, m, true);
}

void MMU_release_next_atomic_load(MMU *mmu)
{
    MemOP *m = mmu->lrq_head;
    while (m && !(m->kind & MOP_ATOMIC))
        m = m->next;
    if (!m || !(m->mark & MOPM_LARX_WAIT)) return;
    m->mark &= (uint8_t)~MOPM_LARX_WAIT;
    if (!(m->state & MOPS_TRANSLATED)) return;
    m->state &= (uint8_t)~MOPS_TRANSLATED;
    MMU_unsplit(m);
    m->bound = nullptr;
    m->ready_tick = now_mmu(mmu) + cfg(mmu)->pipe_depth;
    MMU_reissue(mmu, m, REJ_ATOMIC);
}

// ---------------------------------------------------------------------------------------------
// The issue-queue entry and rejects

void MMU_release_iq(MemOP *m)
{
    if (m->state & MOPS_IQ_RELEASED) return;
    m->state |= MOPS_IQ_RELEASED;
    IOPDesc *iop = m->iop;
    if (!iop || !iop->iq_elm) return;
    IssueQElm *e = iop->iq_elm;
    if (e->state & IQE_RELEASING) return;
    if (!e->in_queue) {
        // Without issue queues the entry left its queue at issue: nothing else frees it.
        if (e->iq->config->flag[CF_no_issue_queue] && !e->lane && (e->state & IQE_ALLOCATED))
            IssueQueueElms_free(e);
        return;
    }
    CThreadState *t = iop->cthread;
    uint64_t now = now_of(t);
    // The entry left its lanes when the unit took it over: it is freed once released.
    IssueQ_releaser_schedule(t->core, e, iop->iq_release_tick > now ? iop->iq_release_tick : now, 1);
}

void MMU_reissue(MMU *mmu, MemOP *m, uint8_t reason)
{
    CCoreConfig *config = cfg(mmu);
    IOPDesc *iop = m->iop;
    m->misc |= MOPX_REJECTED;
    mmu->reject_count[reason & 31]++;
    // A load that executes again forgets the misses it sent: their returns are stale.
    if (!(m->kind & MOP_STORE)) {
        if (m->state & MOPS_IN_MISSQ) MMU_LRQ_missq_remove(mmu, m);
        set_pieces(m, 0);
        m->mark &= (uint8_t)~MOPM_SENT;
    }
    if (config->flag[CF_no_issue_queue]) {
        MMU_release_iq(m);
        MMU_FLUSH_IOP(mmu, iop, FLUSH_RETRY);
        return;
    }
    if (m->state & MOPS_IQ_RELEASED) VANTOR_PANIC(iop, "MMU_reissue: not_in_issueq should never be true.");
    uint64_t bit = 1ull << reason;
    if (reason < 32 && (config->reject_track_mask & bit)) {
        m->reject_wait |= bit;
        mmu->reject_stop |= bit;
        return;
    }
    uint64_t now = now_mmu(mmu);
    uint64_t delay = (m->ready_tick > now ? m->ready_tick - now : 0) + config->delay[CD_ls_reject_delay];
    IssueQ_reissue(iop, delay, (uint8_t)(iop->iid > 0 || iop->exceptions ? 1 : 0));
}

void MMU_clear_reject_stop(MMU *mmu, uint64_t mask)
{
    mmu->reject_stop &= ~mask;
    for (MemOP *head : {mmu->lrq_head, mmu->srq_head})
        for (MemOP *m = head; m; m = m->next) {
            if (!(m->reject_wait & mask)) continue;
            m->reject_wait &= ~mask;
            if (!m->reject_wait && !(m->state & MOPS_TRANSLATED) && m->iop)
                IssueQ_reissue(m->iop, 0, (uint8_t)(m->iop->iid > 0 || m->iop->exceptions ? 1 : 0));
        }
}

void MMU_lmq_freed(ThreadState *thread)
{
    CThreadState *t = thread ? thread->cthread : nullptr;
    if (!t || !t->core) return;
    for (uint32_t k = 0; k < t->config->count[CC_num_mmus]; k++) {
        MMU *mmu = &t->core->mmu[k];
        if (mmu->reject_stop & lmq_reject_mask) MMU_clear_reject_stop(mmu, lmq_reject_mask);
    }
}

void MMU_l1_reload_returned(ThreadState *thread, uint64_t)
{
    CThreadState *t = thread ? thread->cthread : nullptr;
    if (!t || !t->core || !t->config->flag[CF_reload_insert_reject]) return;
    uint64_t now = now_of(t);
    for (uint32_t n = 0; n < t->config->lsu_lanes; n++) {
        t->core->ls_execute_q[n].reject[0] = REJ_L1TAG;
        t->core->ls_execute_q[n].reject_tick = now;
    }
}

// The data prefetch engine took the lane's address-generation slot for an L1 prefetch: with
// "pref_insert_reject" the lane's operation reaching its L1 access then is rejected.
void MMU_l1pref_request_issued(ThreadState *thread, uint32_t lane)
{
    CThreadState *t = thread ? thread->cthread : nullptr;
    if (!t || !t->core || lane >= t->config->lsu_lanes) return;
    if (t->config->flag[CF_perfect_caches] || !t->config->flag[CF_pref_insert_reject]) return;
    LSExecuteQ *q = &t->core->ls_execute_q[lane];
    q->reject[0] = REJ_PREF;
    q->reject_tick = now_of(t) + lane_is_rf(q);
}

// ---------------------------------------------------------------------------------------------
// Hand-over to the lanes

void MMU_lane_remove(MemOP *m)
{
    LSExecuteQ *lane = m->lane;
    if (!lane || !(m->state & MOPS_IN_LANE)) return;
    IssueQElm *prev = nullptr;
    for (IssueQElm *e = lane->handed; e; prev = e, e = e->link) {
        if (!e->iop || e->iop->mem_op != m) continue;
        if (prev)
            prev->link = e->link;
        else
            lane->handed = e->link;
        if (lane->handed_tail == e) lane->handed_tail = prev;
        e->link = nullptr;
        break;
    }
    m->state &= (uint8_t)~MOPS_IN_LANE;
    if (!lane->handed) counter_set(lane->not_empty, 1);
}

void MMU_lanes_flush(CCoreState *core, CThreadState *thread, uint64_t seq)
{
    for (uint32_t n = 0; n < core->config->lsu_lanes; n++) {
        LSExecuteQ *lane = &core->ls_execute_q[n];
        IssueQElm *prev = nullptr;
        for (IssueQElm *e = lane->handed, *next; e; e = next) {
            next = e->link;
            IOPDesc *iop = e->iop;
            bool stale = !iop || iop->sequence_number != e->iop_seq;
            if (stale || (iop->cthread == thread && iop->sequence_number >= seq)) {
                if (prev)
                    prev->link = next;
                else
                    lane->handed = next;
                if (lane->handed_tail == e) lane->handed_tail = prev;
                e->link = nullptr;
                if (iop && iop->mem_op) iop->mem_op->state &= (uint8_t)~MOPS_IN_LANE;
                continue;
            }
            prev = e;
        }
        if (!lane->handed) counter_set(lane->not_empty, 1);
    }
}

namespace
{

// The overlap search at address generation (the youngest relevant entry of the other queue).
void find_overlaps(MMU *mmu, MemOP *m)
{
    uint64_t mask = cfg(mmu)->addr_compare_mask;
    if (m->kind & MOP_STORE) {
        if (m->op != MOP_OP_STORE && m->op != MOP_OP_DCBZ) return;
        // A younger store of the thread that contains this one bounds the search.
        uint64_t bound = ~0ull;
        for (MemOP *s = m->next; s; s = s->next)
            if (s->thread == m->thread && (s->state & MOPS_EA_KNOWN) && (s->ea & mask) <= (m->ea & mask) &&
                (s->ea & mask) + s->size >= (m->ea & mask) + m->size) {
                bound = s->seq;
                break;
            }
        for (MemOP *l = mmu->lrq_tail; l && l->seq > m->seq; l = l->prev) {
            if (l->thread != m->thread || l->seq > bound || !(l->state & MOPS_EA_KNOWN) || !is_plain_load(l))
                continue;
            if (!ranges_overlap(l->ea, l->size, m->ea, m->size, mask)) continue;
            if (l->bound && l->bound->seq >= m->seq) continue;
            if ((l->state & MOPS_IN_LANE) && l->ready_tick <= m->ready_tick)
                l->overlap = m;
            else if (!m->overlap)
                m->overlap = l;
        }
        return;
    }
    if (!is_plain_load(m)) return;
    MemOP *s = mmu->srq_tail;
    while (s && s->seq > m->seq)
        s = s->prev;
    for (; s && s != m->bound; s = s->prev) {
        if (s->thread != m->thread || !(s->state & MOPS_EA_KNOWN)) continue;
        if (s->op != MOP_OP_STORE && s->op != MOP_OP_DCBZ) continue;
        if (ranges_overlap(s->ea, s->size, m->ea, m->size, mask)) {
            m->overlap = s;
            return;
        }
    }
}

} // namespace

void MMU_got_ea(MMU *mmu, IssueQElm *e, uint32_t lane_index)
{
    CCoreState *core = mmu->core;
    CCoreConfig *config = core->config;
    uint64_t now = now_mmu(mmu), T = T_of(mmu);
    IOPDesc *iop = e->iop;
    MemOP *m = iop->mem_op;
    bool store = m && (m->kind & MOP_STORE);
    uint32_t n_lanes = config->lsu_lanes ? config->lsu_lanes : 1;
    LSExecuteQ *lane;
    uint64_t ready;
    if (config->flag[CF_lsu_agen]) {
        lane = &core->ls_execute_q[lane_index < n_lanes ? lane_index : 0];
        ready = now + lane_agen(lane);
    } else {
        uint32_t index;
        if (config->flag[CF_lsu_shared_ldst]) {
            index = mmu->lane_rr;
            mmu->lane_rr = (mmu->lane_rr + 1) % n_lanes;
        } else if (store) {
            index = config->first_st_lane + mmu->store_lane_rr;
            mmu->store_lane_rr = (mmu->store_lane_rr + 1) % (config->st_lanes_minus_one + 1u);
        } else {
            index = config->first_ld_lane + mmu->load_lane_rr;
            mmu->load_lane_rr = (mmu->load_lane_rr + 1) % (config->ld_lanes_minus_one + 1u);
        }
        lane = &core->ls_execute_q[index < n_lanes ? index : 0];
        if (*lane->next_free < now) *lane->next_free = now;
        ready = *lane->next_free + lane_agen(lane);
        *lane->next_free += T;
    }
    e->tick = ready;
    if (m) {
        m->lane = lane;
        m->state |= MOPS_IN_LANE;
        m->ready_tick = ready;
        // What the semantic routine's translation recorded (nothing while the ERAT miss manager
        // holds the operation: the semantic routine did not run and the record keeps its miss).
        if (!iop->skip_semantics) {
            m->xlate_result = (int16_t)iop->core_rec.result;
            if (iop->core_rec.flags & 0x40) m->kind |= MOP_ERAT_MISS;
            // The cache operation the semantic routine recorded; 0 for an operation that reaches
            // no storage (a barrier), which completes without a cache access.
            if (iop->core_rec.operation)
                m->op = iop->core_rec.operation;
            else if (iop->core_rec.kind == 1)
                m->op = MOP_OP_LOAD;
            else if (iop->core_rec.kind == 2)
                m->op = MOP_OP_STORE;
            else if (!iop->exceptions)
                m->op = 0;
            if (m->op) count(m->thread, store ? CST_DERAT_ST_LOOKUPS : CST_DERAT_LD_LOOKUPS);
            iop->core_rec = IOPCoreRecord{};
        }
        if (ready == lane->agen_tick && lane->reject[1] != REJ_NONE) {
            IOP_signal_load_cancellation(iop);
            m->state &= (uint8_t)~MOPS_IN_LANE;
            MMU_reissue(mmu, m, lane->reject[1]);
            return;
        }
        m->state |= MOPS_EA_KNOWN;
        m->ea = iop->data.ea;
        // In 32-bit mode the address is the low word: the high word of the registers that formed
        // it must not part the accesses of one address (forwarding offsets, overlaps).
        if (!(iop->thread->MSR.value & 0x8000000000000000ull)) m->ea &= 0xFFFFFFFFull;
        m->size = (uint16_t)(iop->data.size > 0 ? iop->data.size : 0);
        m->overlap = nullptr;
        find_overlaps(mmu, m);
    }
    e->link = nullptr;
    if (lane->handed_tail)
        lane->handed_tail->link = e;
    else
        lane->handed = e;
    lane->handed_tail = e;
    counter_set(lane->not_empty, 0);
}

// The body of a load/store lane's "lsq" job: executes the operations handed over, each at its tick.
void MMU_after_agen_func(void *argument)
{
    LSExecuteQ *lane = static_cast<LSExecuteQ *>(argument);
    for (;;) {
        IssueQElm *e = lane->handed;
        if (!e) {
            counter_set(lane->not_empty, 1);
            counter_sync(lane->not_empty);
            continue;
        }
        CCoreState *core = lane->lane->core;
        uint64_t now = core->tsim->now;
        if (e->tick > now) {
            current_delay_to_tick(e->tick);
            continue;
        }
        lane->handed = e->link;
        if (!lane->handed) lane->handed_tail = nullptr;
        e->link = nullptr;
        IOPDesc *iop = e->iop;
        if (!iop || iop->sequence_number != e->iop_seq || !iop->mem_op) continue;
        MemOP *m = iop->mem_op;
        CThreadState *t = iop->cthread;
        MMU *mmu = t->mmu;
        CCoreConfig *config = core->config;
        m->state &= (uint8_t)~MOPS_IN_LANE;
        if (config->flag[CF_perfect_erat] && m->xlate_result == XLATE_ADDRESS_ONLY && !iop->exceptions &&
            iop->addr_only) {
            iop->addr_only = 0;
            AXD axd = iop->data;
            m->xlate_result = (int16_t)PPC_MMU_AddressTranslate(0, iop, &axd);
            if (m->xlate_result == XLATE_OK || m->xlate_result == XLATE_CROSSES_PAGE) {
                iop->data.pa = axd.pa;
                iop->data.wimg = axd.wimg;
            }
            iop->addr_only = 1;
        }
        uint64_t seq = iop->sequence_number;
        if (m->kind & MOP_STORE) {
            MMU_SRQ_xlate_done(mmu, iop);
            if (iop->sequence_number == seq && iop->valid && iop->mem_op == m && iop->store_part == 3 &&
                !iop->dual_issue)
                MMU_SRQ_got_data(mmu, iop);
        } else {
            m->misc &= (uint8_t)~MOPX_REJECTED;
            MMU_LRQ_xlate_done(mmu, iop);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Load execution

int MMU_split(MemOP *m, uint32_t boundary)
{
    IOPDesc *iop = m->iop;
    uint32_t size = m->size;
    if ((m->misc & MOPX_ZERO_TO_REG) || size == 0) return 1;
    uint64_t block = boundary > size ? boundary : size;
    if ((m->ea / block) == ((m->ea + size - 1) / block)) return 1;
    CThreadState *t = m->thread;
    CCoreConfig *config = t->config;
    MMU *mmu = t->mmu;
    InstGroup *g = iop->group;
    bool same_fetch =
        !g || !g->first_iop || !g->last_iop || g->first_iop->fetch_group == g->last_iop->fetch_group;
    if (same_fetch || config->flag[CF_partial_group_flush]) {
        // A row with a misaligned micro-code sequence is replayed through decode; every other
        // crossing access is split into two pieces, which always completes.
        if (config->flag[CF_ucode_misaligned] && IDU_misal_replays(iop)) {
            IDU_misal_request(t, iop->row, m->ea, size);
            MMU_FLUSH_IOP(mmu, iop, FLUSH_UCODE);
            return 0;
        }
        if ((m->mark & MOPM_SPLIT) || (int32_t)size != iop->data.size)
            VANTOR_PANIC(iop, "MMU_split: already split");
        uint32_t first = (uint32_t)(block - (m->ea % block));
        iop->data.size = (int32_t)first;
        m->first_bytes = (uint16_t)first;
        m->mark |= MOPM_SPLIT;
        if (iop->ucode_id > 0) return 1;
        uint64_t T = cycle_of(config);
        m->ready_tick +=
            config->delay[CD_ucode_bubbles] + config->pipe_depth + T * ((m->ea % 4) ? size : size / 2);
        IOPDesc *last = IOP_find_my_last(iop);
        if (last) MMU_FLUSH_NEXT_IOP(last, FLUSH_ALIGN);
        t->resume_tick += size * T;
        return 1;
    }
    MMU_FLUSH_IOP(mmu, iop, FLUSH_ALIGN);
    return 0;
}

void MMU_unsplit(MemOP *m)
{
    if (!(m->mark & MOPM_SPLIT)) return;
    IOPDesc *iop = m->iop;
    if (iop) {
        if (iop->data.ea != m->ea) {
            iop->data.ea = m->ea;
            iop->data.pa = m->pa;
        }
        iop->data.size = m->size;
    }
    m->mark &= (uint8_t)~MOPM_SPLIT;
}

namespace
{

bool same_group(const MemOP *a, const MemOP *b)
{
    return a->iop && b->iop && a->iop->group && a->iop->group == b->iop->group;
}

void reject_lhs(MMU *mmu, MemOP *load, uint8_t reason)
{
    IOP_signal_load_cancellation(load->iop);
    MMU_reissue(mmu, load, reason);
}

void unbind(MemOP *load)
{
    MemOP *s = load->bound;
    if (s && (s->kind & MOP_IN_USE) && s->bound_loads) s->bound_loads--;
    if (s && s->bound == load) s->bound = nullptr;
    load->bound = nullptr;
    load->mark &= (uint8_t)~MOPM_FWD_BOUND;
}

bool store_gone(const MemOP *s)
{
    return (s->state & MOPS_COMMITTED) && (s->mark & MOPM_FREE_IOP_LATER);
}

} // namespace

int MMU_check_load_hit_store(MMU *mmu, MemOP *store, MemOP *load)
{
    CCoreConfig *config = cfg(mmu);
    uint64_t mask = config->addr_compare_mask;
    bool contains = (store->ea & mask) <= (load->ea & mask) &&
                    (store->ea & mask) + store->size >= (load->ea & mask) + load->size;
    bool forwardable = config->flag[CF_do_store_forwarding] &&
                       !((store->kind | load->kind) & (MOP_ATOMIC | MOP_SERIALIZE)) &&
                       store->op != MOP_OP_DCBZ && store->size <= 8 && contains;
    mmu->lhs_checks++;
    if (!store_gone(store) && same_group(store, load) &&
        (!forwardable || !config->flag[CF_same_group_forward]))
        return 6;
    if (load->state & MOPS_IN_MISSQ) MMU_LRQ_missq_remove(mmu, load);
    load->generation++;
    bool ready = forwardable && is_plain_store(store) && (store->state & MOPS_TRANSLATED) &&
                 (store->state & MOPS_DATA_IN) && now_mmu(mmu) >= store->data_tick;
    if (ready) {
        if (!config->flag[CF_reissue_conflict_ld]) {
            store->bound_loads++;
            load->bound = store;
            load->mark |= MOPM_FWD_BOUND;
        }
        MMU_LRQ_add_store_forwarding(mmu, store, load);
        return 1;
    }
    if (config->flag[CF_reissue_conflict_ld]) {
        if (load->state & MOPS_IQ_RELEASED) return 7;
        if (!forwardable) return 4;
        if (is_plain_store(store) && (store->state & MOPS_TRANSLATED)) return 2;
        return 3;
    }
    store->bound_loads++;
    load->bound = store;
    if (forwardable) load->mark |= MOPM_FWD_BOUND;
    store->bound = load;
    // A store that captured its data already forwards at once: nothing else would.
    if (forwardable && (store->state & MOPS_DATA_IN) && store->data_tick != ~0ull) {
        store->bound = nullptr;
        MMU_LRQ_add_store_forwarding(mmu, store, load);
        uint64_t now = now_mmu(mmu);
        if (store->data_tick > now && load->ready_tick < store->data_tick)
            load->ready_tick = store->data_tick;
    }
    return 1;
}

void MMU_LRQ_add_store_forwarding(MMU *mmu, MemOP *store, MemOP *load)
{
    CCoreConfig *config = cfg(mmu);
    uint64_t now = now_mmu(mmu), T = T_of(mmu);
    IOPDesc *iop = load->iop;
    load->mark &= (uint8_t)~MOPM_LINE_LOST;
    if (load->mark & MOPM_SPLIT) {
        if (iop) iop->data.size = load->size;
        load->mark &= (uint8_t)~MOPM_SPLIT;
    }
    if (iop && iop->iq_release_tick >= T) iop->iq_release_tick -= T;
    MMU_release_iq(load);
    uint64_t offset = load->ea - store->ea;
    if (offset + load->size <= sizeof store->data) std::memcpy(load->data, store->data + offset, load->size);
    load->ready_tick = now;
    mmu->forwarded++;
    if (!config->flag[CF_store_forward_thru_pipe]) {
        MMU_deliver_load_data(mmu, load);
        MMU_load_done(mmu, load);
        return;
    }
    LSExecuteQ *lane = load->lane;
    load->mark |= MOPM_FORWARDED;
    load->ready_tick = now + lane_agen(lane) + lane_is_rf(lane) + T;
    if (lane) {
        lane->agen_tick = load->ready_tick;
        lane->reject[1] = REJ_FRWRD;
    }
    if (iop && iop->rename_list) {
        IOP_signal_load_cancellation(iop);
        uint64_t at = load->ready_tick;
        if (iop->row && (iop->row->class_flags & (II_FP | II_VSX | II_VMX))) at += T;
        IOP_signal_load_done(iop, at, config);
    }
    if (mmu->fwd_count >= mmu->fwd_mask) VANTOR_PANIC(iop, "MMU_LRQ_add_store_forwarding: FULL");
    mmu->fwd_ring[mmu->fwd_tail] = TaggedMOP{load, load->generation, 0};
    mmu->fwd_tail = (mmu->fwd_tail + 1) & mmu->fwd_mask;
    mmu->fwd_count++;
    counter_set(mmu->lrq_sf_idle, 0);
    if (store->ready_tick < load->ready_tick) store->ready_tick = load->ready_tick;
}

namespace
{

uint64_t forwarded_pass(MMU *mmu)
{
    uint64_t now = now_mmu(mmu);
    while (mmu->fwd_count) {
        TaggedMOP &head = mmu->fwd_ring[mmu->fwd_head];
        MemOP *m = head.mop;
        if (MMU_mop_current(m, head.generation)) {
            if (m->ready_tick > now) return m->ready_tick;
            if (m->lane) {
                m->lane->reject_tick = m->ready_tick;
                m->lane->reject[0] = REJ_FRWRD;
            }
            MMU_deliver_load_data(mmu, m);
            MMU_load_done(mmu, m);
        }
        mmu->fwd_head = (mmu->fwd_head + 1) & mmu->fwd_mask;
        mmu->fwd_count--;
    }
    return ~0ull;
}

} // namespace

void MMU_LRQ_SF_func(void *argument)
{
    MMU *mmu = static_cast<MMU *>(argument);
    CycleCore_run_passes(
        mmu->lrq_sf_idle, [](void *m) { return forwarded_pass(static_cast<MMU *>(m)); }, mmu);
}

namespace
{

bool in_memory(ThreadState *thread, uint64_t pa)
{
    MCM *chip = thread ? thread->mcm : nullptr;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    return !map || MemMap_ValidAddr(map, pa);
}

// Reads the whole access untimed: straight from memory, or through the untimed L1 road.
void read_untimed(MemOP *m)
{
    CachesTop *top = caches_of(m);
    uint32_t size = m->size > sizeof m->data ? (uint32_t)sizeof m->data : m->size;
    uint32_t first = (m->mark & MOPM_SPLIT) ? m->first_bytes : size;
    if (m->xlate_result == XLATE_CROSSES_PAGE && !(m->mark & MOPM_SPLIT)) {
        uint64_t page = 4096;
        uint64_t left = page - (m->ea % page);
        if (left < size) first = (uint32_t)left;
    }
    for (uint32_t k = 0; k < size;) {
        uint32_t n = k == 0 ? first : size - k;
        uint64_t pa = piece_pa(m, k);
        if (top && m->op == MOP_OP_LOAD)
            L1Cache_nodelay_load(top, m->ea + k, pa, n, m->data + k, m->op, 0);
        else if (m->op == MOP_OP_LOAD)
            MMU_memory_read(m->thread->thread, pa, n, m->data + k);
        k += n;
    }
}

// A machine check on the instruction when its physical address reaches no memory or device.
bool machine_check_if_unmapped(MMU *mmu, MemOP *m)
{
    if (in_memory(m->thread->thread, m->pa)) return false;
    interrupt_MachineCheck(m->iop, 0);
    MMU_handle_exception(mmu, m->iop, m);
    return true;
}

int send_l1miss_once(MMU *mmu, MemOP *m)
{
    CachesTop *top = caches_of(m);
    IOPDesc *iop = m->iop;
    iop->data.iop = iop;
    // The piece's place in the operation's bytes. The operation's address is the low word in
    // 32-bit mode while the instruction's keeps the high word of its registers (a kernel's
    // 0xC000... address in real mode, before it sets MSR[SF]): the difference is taken in the low
    // word, where both agree.
    uint32_t offset = (uint32_t)(iop->data.ea - m->ea);
    if (offset >= sizeof m->data) offset = 0;
    uint8_t *buffer = m->data + offset;
    if (m->kind & MOP_INHIBITED) {
        // To the non-cacheable unit, which may answer before it returns (outside simulated
        // memory): the piece is in flight before the call.
        m->in_flight++;
        if (!NCU_send_load(m->thread->thread, &iop->data, m->op == MOP_OP_LOAD ? buffer : nullptr, m)) {
            m->in_flight--;
            return REJ_NCU_BUSY;
        }
        mmu->l1_misses++;
        return -1;
    }
    int answer = L1Cache_handle_miss(top, &iop->data, buffer, m->op, m, m->generation, 1);
    if (answer == -1) {
        mmu->l1_misses++;
        m->in_flight++;
    }
    return answer;
}

bool atomic_blocked_by_store(MMU *mmu, const MemOP *load)
{
    uint64_t line = mmu->core->config->l1d_line_size ? mmu->core->config->l1d_line_size : 128;
    for (MemOP *s = mmu->srq_head; s && s->seq < load->seq; s = s->next) {
        if (s->thread != load->thread) continue;
        if (s->kind & MOP_ATOMIC) return true;
        if ((s->state & MOPS_EA_KNOWN) && s->ea / line == load->ea / line) return true;
    }
    return false;
}

// Loads do not pass the thread's barriers: a load younger than a sync (or ptesync) waits until
// the caches have performed it, when the thread's earlier stores are visible to every thread, and
// a load younger than an lwsync waits until the lwsync commits, when the loads before it have their
// values. A sync not executed yet does not know its kind: it counts as a sync.
bool held_by_barrier(const MMU *mmu, const MemOP *load)
{
    for (const MemOP *s = mmu->srq_head; s && s->seq < load->seq; s = s->next) {
        if (s->thread != load->thread) continue;
        switch (s->op) {
        case MOP_OP_SYNC:
        case MOP_OP_PTESYNC:
            if (!(s->mark & MOPM_SENT)) return true;
            break;
        case MOP_OP_LWSYNC:
            if (!(s->state & MOPS_COMMITTED)) return true;
            break;
        case 0:
            if (s->iop && s->iop->row && s->iop->row->id == ROW_SYNC) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// The load-hit-load check after a plain load executed: a younger completed overlapping load of
// the thread whose line was lost is flushed. Returns the load's in_use flag after a flush.
int load_hit_load(MMU *mmu, MemOP *m)
{
    CCoreConfig *config = cfg(mmu);
    for (MemOP *y = m->next; y; y = y->next) {
        if (y->thread != m->thread || !is_plain_load(y)) continue;
        uint8_t need = MOPS_TRANSLATED | MOPS_DONE;
        if ((y->state & need) != need || !(y->mark & MOPM_LINE_LOST)) continue;
        if (!ranges_overlap(y->ea, y->size, m->ea, m->size, config->addr_compare_mask)) continue;
        if (config->flag[CF_lhl_flush_next_inst])
            MMU_FLUSH_NEXT_INSTR(mmu, m->iop, FLUSH_LHL);
        else
            MMU_FLUSH_IOP(mmu, y->iop, FLUSH_LHL);
        return m->kind & MOP_IN_USE;
    }
    return 1;
}

} // namespace

int MMU_LRQ_xlate_done(MMU *mmu, IOPDesc *iop)
{
    CCoreConfig *config = cfg(mmu);
    MemOP *m = iop->mem_op;
    uint64_t now = now_mmu(mmu);
    LSExecuteQ *lane = m->lane;
    bool plain = is_plain_load(m);
    // 1, 2: exceptions and ERAT misses.
    if (iop->exceptions || m->xlate_result == XLATE_EXCEPTION) {
        MMU_handle_exception(mmu, iop, m);
        return 1;
    }
    if (m->xlate_result == XLATE_ADDRESS_ONLY) return MMU_derat_miss(mmu, iop, m);
    // 3: a cache-inhibited guarded load runs only at the head of its dispatch group.
    bool ci_guarded = (iop->data.wimg & (AXD_WIMG_I | AXD_WIMG_G)) == (AXD_WIMG_I | AXD_WIMG_G);
    if (ci_guarded && plain && iop->ucode_id == 0 && !(m->kind & MOP_SERIALIZE)) {
        InstGroup *g = iop->group;
        if (g && g->first_iop && g->first_iop != iop && g->first_iop->fetch_group != iop->fetch_group) {
            MMU_FLUSH_IOP(mmu, iop, FLUSH_SRZ);
            return 0;
        }
        m->kind |= MOP_SERIALIZE;
    }
    // 4: the lane's reject mark.
    if (lane && lane->reject_tick == now && lane->reject[0] != REJ_NONE) {
        MMU_reissue(mmu, m, lane->reject[0]);
        return 1;
    }
    // 5: ordering.
    if (plain && held_by_barrier(mmu, m)) {
        MMU_reissue(mmu, m, REJ_ORDER);
        return 1;
    }
    if (plain) {
        if (m->kind & MOP_SERIALIZE) {
            InstGroup *head = nullptr;
            for (InstGroup *g = m->thread->gct ? m->thread->gct->head : nullptr; g && !head; g = g->next)
                if (g->thread == m->thread) head = g;
            if (head != iop->group || (mmu->srq_head && mmu->srq_head->seq < m->seq)) {
                MMU_reissue(mmu, m, REJ_ORDER);
                return 1;
            }
        }
        if (m->kind & MOP_ATOMIC) {
            if (m->mark & MOPM_LARX_WAIT) {
                MMU_reissue(mmu, m, REJ_ATOMIC_LARX_WAITS_ON_LARX);
                return 1;
            }
            for (MemOP *s = mmu->srq_head; s && s->seq < m->seq; s = s->next)
                if (s->thread == m->thread && (s->kind & MOP_ATOMIC)) {
                    MMU_reissue(mmu, m, REJ_ATOMIC_LOAD_HIT_STCX);
                    return 1;
                }
            if (atomic_blocked_by_store(mmu, m)) {
                MMU_reissue(mmu, m, REJ_ATOMIC);
                return 1;
            }
        }
    }
    // 6: translated; the alignment split.
    m->state |= MOPS_TRANSLATED;
    if (iop->data.wimg & AXD_WIMG_I) m->kind |= MOP_INHIBITED;
    m->pa = iop->data.pa;
    if (plain && !MMU_split(m, config->count[CC_ld_align])) return 0;
    // 7: an older overlapping store.
    MemOP *s = m->overlap;
    if (s && (s->kind & MOP_IN_USE) && s->seq < m->seq && s->thread == m->thread) {
        if (s->mark & MOPM_SENT) {
            if (config->flag[CF_my_special] &&
                s->ready_tick + config->delay[CD_st2nest_delay] >= now + config->delay[CD_min_store_delay]) {
                unbind(m);
                MMU_unsplit(m);
                m->state &= (uint8_t)~MOPS_TRANSLATED;
                reject_lhs(mmu, m, REJ_LHS_OTHER);
                return 1;
            }
            m->overlap = nullptr;
        } else {
            int r = MMU_check_load_hit_store(mmu, s, m);
            if (r >= 2 && r <= 5) {
                unbind(m);
                MMU_unsplit(m);
                m->state &= (uint8_t)~MOPS_TRANSLATED;
                static const uint8_t reasons[] = {0,
                                                  0,
                                                  REJ_LHS_DATA_NOT_READY,
                                                  REJ_LHS_PA_NOT_CONTAIN,
                                                  REJ_LHS_PARTIAL_EA_CMP,
                                                  REJ_LHS_OTHER};
                reject_lhs(mmu, m, reasons[r]);
                return 1;
            }
            if (r >= 6) {
                mmu->lhs_flushes++;
                MMU_unsplit(m);
                MMU_FLUSH_IOP(mmu, iop, FLUSH_LHS);
                return 0;
            }
            return 1;
        }
    }
    // 8, 9: the data, through one of the L1's read ports.
    iop->data.iop = iop;
    if (!m->op) {
        MMU_load_done(mmu, m);
        return 1;
    }
    CachesTop *top = caches_of(m);
    if (top && !config->flag[CF_perfect_caches] && lane &&
        !Cache_LSU_mark_read_port(top, m->pa, lane->number)) {
        MMU_unsplit(m);
        m->state &= (uint8_t)~MOPS_TRANSLATED;
        MMU_reissue(mmu, m, REJ_BUS_BUSY);
        return 1;
    }
    if (config->flag[CF_perfect_caches] || !top) {
        if (machine_check_if_unmapped(mmu, m)) return 1;
        read_untimed(m);
        m->xlate_result = 0;
        if (m->op == MOP_OP_LOAD) MMU_deliver_load_data(mmu, m);
        MMU_load_done(mmu, m);
    } else {
        // 10: the L1 look-up, or the miss path.
        // A cache-inhibited access takes the miss path to the non-cacheable unit.
        int hit = 0;
        if (!(m->kind & MOP_INHIBITED) && !(m->mark & MOPM_SPLIT)) {
            hit = L1Cache_do_load(top, &iop->data, m->op == MOP_OP_LOAD ? m->data : nullptr, m->op);
            if (hit < 0) {
                MMU_unsplit(m);
                m->state &= (uint8_t)~MOPS_TRANSLATED;
                MMU_reissue(mmu, m, REJ_SETP);
                return 1;
            }
        }
        if (hit) {
            m->xlate_result = 0;
            if (m->op == MOP_OP_LOAD) MMU_deliver_load_data(mmu, m);
            MMU_load_done(mmu, m);
        } else {
            if (m->xlate_result == 0) m->xlate_result = 7;
            if (machine_check_if_unmapped(mmu, m)) return 1;
            if (plain && !(m->mark & MOPM_SPLIT) && !MMU_split(m, config->count[CC_ld_miss_align])) return 0;
            if (m->state & MOPS_IN_MISSQ) {
                counter_set(mmu->lrq_some_ready, 0);
            } else if ((m->mark & MOPM_SPLIT) || config->delay[CD_ld_miss2lmq_delay]) {
                MMU_LRQ_missq_insert(mmu, m);
            } else {
                set_pieces(m, 1);
                int answer = send_l1miss_once(mmu, m);
                if (answer == REJ_FLUSH) return 0;
                if (answer != -1) {
                    set_pieces(m, 0);
                    MMU_unsplit(m);
                    m->state &= (uint8_t)~MOPS_TRANSLATED;
                    MMU_reissue(mmu, m, (uint8_t)answer);
                    return 1;
                }
                m->mark |= MOPM_SENT;
                if (!plain) MMU_load_done(mmu, m);
            }
        }
    }
    // 11, 12.
    if (!(m->state & MOPS_IN_MISSQ) && (m->kind & MOP_IN_USE)) MMU_release_iq(m);
    if (plain && (m->kind & MOP_IN_USE)) return load_hit_load(mmu, m);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The load-miss queue

void MMU_LRQ_missq_insert(MMU *mmu, MemOP *m)
{
    if (m->mark & MOPM_LARX_WAIT) return;
    if (m->state & MOPS_IN_MISSQ) {
        counter_set(mmu->lrq_some_ready, 0);
        return;
    }
    m->generation++;
    m->state |= MOPS_IN_MISSQ;
    m->mark &= (uint8_t)~MOPM_SENT;
    MemOP **at = &mmu->missq_head;
    while (*at && (*at)->seq < m->seq)
        at = &(*at)->link;
    m->link = *at;
    *at = m;
    if (!m->link) mmu->missq_tail = m;
    m->ready_tick = now_mmu(mmu) + cfg(mmu)->delay[CD_ld_miss2lmq_delay];
    counter_set(mmu->lrq_some_ready, 0);
}

void MMU_LRQ_missq_remove(MMU *mmu, MemOP *m)
{
    if (!(m->state & MOPS_IN_MISSQ)) return;
    MemOP **at = &mmu->missq_head, *prev = nullptr;
    while (*at && *at != m) {
        prev = *at;
        at = &(*at)->link;
    }
    if (*at) *at = m->link;
    if (mmu->missq_tail == m) mmu->missq_tail = prev;
    m->link = nullptr;
    m->state &= (uint8_t)~MOPS_IN_MISSQ;
    counter_set(mmu->lrq_some_ready, mmu->missq_head ? 0 : 1);
}

namespace
{

// Sends one piece every cycle until the cache takes it; 0 when the load changed meanwhile.
bool send_piece(MMU *mmu, MemOP *m, uint32_t generation)
{
    for (;;) {
        int answer = send_l1miss_once(mmu, m);
        if (answer == -1) return true;
        current_delay_ticks(T_of(mmu));
        if (!MMU_mop_current(m, generation)) return false;
    }
}

void serve_miss(MMU *mmu, MemOP *m)
{
    MMU_LRQ_missq_remove(mmu, m);
    IOPDesc *iop = m->iop;
    bool plain = is_plain_load(m);
    if (cfg(mmu)->flag[CF_perfect_caches] || !caches_of(m)) {
        read_untimed(m);
        if (plain) MMU_deliver_load_data(mmu, m);
        MMU_load_done(mmu, m);
        return;
    }
    if (!(m->mark & MOPM_SPLIT)) {
        set_pieces(m, 1);
        int answer = send_l1miss_once(mmu, m);
        if (answer != -1) {
            set_pieces(m, 0);
            m->state &= (uint8_t)~MOPS_TRANSLATED;
            MMU_unsplit(m);
            MMU_reissue(mmu, m, (uint8_t)answer);
            return;
        }
        m->mark |= MOPM_SENT;
        if (!plain) MMU_load_done(mmu, m);
    } else {
        uint32_t generation = m->generation;
        m->mark |= MOPM_SENT;
        set_pieces(m, 2);
        uint32_t first = m->first_bytes;
        if (!send_piece(mmu, m, generation) || !(m->mark & MOPM_SENT)) return;
        iop->data.ea = m->ea + first;
        iop->data.size = (int32_t)(m->size - first);
        iop->data.pa = piece_pa(m, first);
        mmu->split_sends++;
        bool sent = send_piece(mmu, m, generation);
        if (!MMU_mop_current(m, generation)) return;
        iop->data.ea = m->ea;
        iop->data.pa = m->pa;
        iop->data.size = (int32_t)first;
        if (!sent) return;
        if (!plain) MMU_load_done(mmu, m);
    }
    if (m->kind & MOP_IN_USE) MMU_release_iq(m);
}

} // namespace

void MMU_LRQ_func(void *argument)
{
    MMU *mmu = static_cast<MMU *>(argument);
    uint64_t T = T_of(mmu);
    for (;;) {
        counter_sync(mmu->lrq_some_ready);
        if (!mmu->missq_head) {
            counter_set(mmu->lrq_some_ready, 1);
            current_delay_ticks(T);
            continue;
        }
        uint64_t now = now_mmu(mmu);
        MemOP *serve = nullptr;
        bool stalled = false;
        for (MemOP *m = mmu->missq_head; m; m = m->link) {
            if ((m->state & MOPS_DONE) || (m->mark & MOPM_SENT)) {
                stalled = true;
                break;
            }
            if ((m->kind & MOP_ATOMIC) && atomic_blocked_by_store(mmu, m)) continue;
            if (m->ready_tick > now) continue;
            serve = m;
            break;
        }
        if (!serve || stalled) {
            current_delay_ticks(T);
            continue;
        }
        serve_miss(mmu, serve);
    }
}

void MMU_l1miss_return(ThreadState *thread, void *requester, uint64_t pa, int critical)
{
    CThreadState *t = thread ? thread->cthread : nullptr;
    MemOP *m = static_cast<MemOP *>(requester);
    (void)pa;
    if (!t || !m) return;
    if (m->in_flight) m->in_flight--;
    if (m->parked) {
        if (m->in_flight) return;
        m->parked = 0;
        MMU *owner = m->thread ? m->thread->mmu : nullptr;
        if (!owner) return;
        m->link = owner->free_mops;
        owner->free_mops = m;
        return;
    }
    // An answer to a miss sent before the load executed again: the pieces now awaited are answered
    // by the latest sends.
    if (!(m->kind & MOP_IN_USE) || (m->kind & MOP_STORE) || !pieces(m) || m->in_flight >= pieces(m)) return;
    MMU *mmu = m->thread->mmu;
    set_pieces(m, (pieces(m) - 1u) & 15);
    if (pieces(m) || m->bound || (m->state & MOPS_DONE)) return;
    IOPDesc *iop = m->iop;
    uint64_t now = now_mmu(mmu), T = T_of(mmu);
    if (iop) iop->data.size = m->size;
    m->mark &= (uint8_t)~MOPM_SPLIT;
    m->ready_tick = now + load_lane_latency(mmu);
    if (is_plain_load(m)) {
        // The critical data comes through the lane's pipe: what reaches its L1 access next cycle
        // is rejected.
        if (critical && m->lane) {
            m->lane->reject[0] = REJ_CDF;
            m->lane->reject_tick = now + T;
        }
        if (cfg(mmu)->flag[CF_reload_thru_pipe]) m->ready_tick += lane_agen(m->lane) + lane_is_rf(m->lane);
        MMU_deliver_load_data(mmu, m);
    }
    MMU_load_done(mmu, m);
    // The load read its value only now: a younger load of the address that read it earlier and
    // whose line was written since has an older value.
    if (is_plain_load(m) && (m->kind & MOP_IN_USE)) load_hit_load(mmu, m);
}

// ---------------------------------------------------------------------------------------------
// Completion

void MMU_deliver_load_data(MMU *mmu, MemOP *m)
{
    IOPDesc *iop = m->iop;
    if (!iop) return;
    CCoreConfig *config = cfg(mmu);
    if (iop->data.ea != m->ea) {
        iop->data.ea = m->ea;
        iop->data.pa = m->pa;
    }
    iop->data.size = m->size;
    iop->time_stamp = m->ready_tick;
    if (iop->rename_list) IOP_signal_load_done(iop, m->ready_tick, config);
    uint32_t length = m->size > sizeof m->data ? (uint32_t)sizeof m->data : m->size;
    const InstrInfo *row = iop->row;
    uint64_t row_class = row ? row->class_flags : 0;
    if (row_class & II_VSX) {
        VSX_Load_Data_To_Reg(iop, m->data, (int)length);
        return;
    }
    if (row_class & II_VMX) {
        VMX_Load_Data_To_Reg(iop, m->data, (int)length);
        return;
    }
    // A piece of a misaligned replay brings its bytes at the top of the whole access.
    if (iop->misal_total > length && iop->misal_total <= sizeof m->data) {
        std::memset(m->data + length, 0, iop->misal_total - length);
        length = iop->misal_total;
    }
    uint64_t value = 0;
    if (length == 1 || length == 2 || length == 4 || length == 8)
        for (uint32_t k = 0; k < length; k++)
            value = (value << 8) | m->data[k];
    if (row_class & II_FP)
        Load_Value_To_FRT(iop, (iop->word >> 21) & 31, value);
    else
        Load_Value_To_GRT(iop, value);
    // A load-and-reserve takes its reservation with its value: the store-conditional's when no
    // cache model keeps it, else a note of its address and length for the functional modes, to
    // which the L2's reservation is handed when the machine leaves CYCLE mode.
    if ((m->kind & MOP_ATOMIC) && iop->thread && iop->thread->memory_client)
        create_reservation(iop->thread->memory_client, m->pa, m->size);
}

void MMU_load_done(MMU *mmu, MemOP *m)
{
    if (m->state & MOPS_IN_MISSQ) MMU_LRQ_missq_remove(mmu, m);
    m->state |= MOPS_DONE;
    MMU_release_iq(m);
    IOPDesc *iop = m->iop;
    if (!iop || iop->finished) return;
    uint64_t now = now_mmu(mmu);
    uint64_t at = (m->ready_tick > now ? m->ready_tick : now) + lane_wb(m->lane);
    IOP_finish(iop, cfg(mmu), at);
}

void MMU_LRQ_data_consumed(MMU *mmu, IOPDesc *iop)
{
    MemOP *m = iop->mem_op;
    if (!m) return;
    uint64_t now = now_mmu(mmu);
    m->ready_tick = now;
    MMU_deliver_load_data(mmu, m);
    if (!iop->finished) IOP_finish(iop, cfg(mmu), now + lane_wb(m->lane));
}

void MMU_l1cache_line_invalidated(ThreadState *thread, uint64_t pa)
{
    CThreadState *t = thread ? thread->cthread : nullptr;
    if (!t || !t->mmu) return;
    uint64_t line = t->config->l1d_line_size ? t->config->l1d_line_size : 128;
    uint64_t start = pa & ~(line - 1);
    uint8_t need = MOPS_TRANSLATED | MOPS_DONE;
    for (MemOP *m = t->mmu->lrq_head; m; m = m->next)
        if ((m->state & need) == need && m->pa < start + line && start < m->pa + m->size)
            m->mark |= MOPM_LINE_LOST;
}

void MMU_store_performed(ThreadState *storer, uint64_t pa, uint64_t size)
{
    if (storer && storer->cthread) MMU_store_visible(storer->cthread, pa, size);
}

void MMU_store_visible(const CThreadState *storer, uint64_t pa, uint64_t size)
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!size || !ccoreArray.cores || !storer->core) return;
    if (global.n_cores == 1 && storer->config->threads == 1) return;
    const ProcessorState *processor = storer->core->processor;
    GenericMachine *machine = processor ? processor->machine : nullptr;
    uint8_t need = MOPS_TRANSLATED | MOPS_DONE;
    for (uint32_t j = 0; j < global.n_cores; j++) {
        CCoreState *core = ccoreArray.cores[j];
        if (!core || !core->mmu || !core->processor || core->processor->machine != machine) continue;
        uint64_t line = core->config->l1d_line_size ? core->config->l1d_line_size : 128;
        uint64_t first = pa & ~(line - 1), last = (pa + size - 1) | (line - 1);
        for (uint32_t k = 0; k < core->config->count[CC_num_mmus]; k++)
            for (MemOP *m = core->mmu[k].lrq_head; m; m = m->next)
                if (m->thread != storer && (m->state & need) == need && m->pa <= last &&
                    first < m->pa + m->size)
                    m->mark |= MOPM_LINE_LOST;
    }
}

// ---------------------------------------------------------------------------------------------
// Exceptions and ERAT misses

void MMU_handle_exception(MMU *mmu, IOPDesc *iop, MemOP *m)
{
    m->xlate_result = XLATE_EXCEPTION;
    if (iop->iid < 0 && iop->ucode_id > 0 && iop->row && (iop->row->attributes & II_ATTR_MISALIGNED)) {
        m->mark |= MOPM_LINE_LOST;
        return;
    }
    const bool in_order_lanes = cfg(mmu)->flag[CF_no_issue_queue];
    if (m->kind & MOP_STORE) {
        if ((m->state & MOPS_DATA_IN) || in_order_lanes) {
            m->state |= MOPS_DATA_IN;
            MMU_release_iq(m);
            if (!iop->finished) IOP_finish(iop, cfg(mmu), now_mmu(mmu));
        } else if (iop->store_part == 2) {
            MMU_release_iq(m);
        }
        m->state |= MOPS_TRANSLATED;
    } else {
        // A touch never faults.
        if (m->op == MOP_OP_DCBT || m->op == MOP_OP_DCBTST) {
            if (iop->exceptions) Discard_Instruction_Bound_Exceptions(iop, 0);
        }
        MMU_load_done(mmu, m);
    }
    // Without issue queues the younger instructions go on to the lanes in order behind this one:
    // they are fetched again after the fault, which commit delivers.
    if (in_order_lanes && iop->exceptions) MMU_FLUSH_NEXT_INSTR(mmu, iop, FLUSH_XFAULT);
}
