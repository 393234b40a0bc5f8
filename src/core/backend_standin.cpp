// Stand-ins of the back end that decode, dispatch and the issue queues hand their IOPs to:
// execute and write-back, commit, the flush of a thread's pipeline, and the load/store unit's
// queue credits.
#include "core/backend.h"
#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "core/lsu_calls.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"

namespace
{

uint64_t now_of(const CThreadState *thread)
{
    return thread->core && thread->core->tsim ? thread->core->tsim->now : 0;
}

// The load and store reorder-queue credits a dispatched IOP took.
void release_ls_credits(IOPDesc *iop, uint64_t delay)
{
    CThreadState *thread = iop->cthread;
    if (!(iop->inserted & 1) || !thread) return;
    if (iop->op_type == OPTYPE_LOAD && thread->lv_tags) tagcount_release(thread->lv_tags, 1, delay);
    if ((iop->store_part == 2 || iop->store_part == 3) && thread->sv_tags)
        tagcount_release(thread->sv_tags, 1, delay);
}

} // namespace

// STAND-IN: the flush's statistics, plug-in events, pending requests and commit block are not
// built; the flush happens at once.
__attribute__((weak)) void IPipe_flush(CThreadState *cthread, uint64_t seq, uint64_t restart_pc,
                                       uint8_t reason)
{
    IPipe_flush_now(cthread, seq, restart_pc, reason);
}

// STAND-IN: see IPipe_flush; one IOP gives up its issue-queue entry, its rename registers and its
// prediction entry.
__attribute__((weak)) void IOP_flush(IOPDesc *iop)
{
    IssueQElm *e = iop->iq_elm;
    if (e && e->iop == iop && (e->state & IQE_ALLOCATED) && !(e->state & IQE_RELEASING) && !e->lane) {
        IssueQ_unwake(e);
        IssueQ_remove(e->iq, e, 1);
    }
    if (iop->cthread) release_ls_credits(iop, iop->cthread->config->delay[CD_lstags_flush2use_delay]);
    IOP_unname_regs(iop);
    if (iop->biq_entry && iop->cthread) BIQ_free(iop->cthread, static_cast<BIQEntry *>(iop->biq_entry));
    iop->biq_entry = nullptr;
    IOP_free(iop);
}

namespace
{

// Removes the group's IOPs from seq on, youngest first; true when the group keeps IOPs.
bool group_flush(InstGroup *g, uint64_t seq)
{
    IOPDesc *kept_last = nullptr;
    IOPDesc *doomed[64];
    uint32_t n = 0;
    for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next) {
        if (iop->sequence_number < seq)
            kept_last = iop;
        else if (n < 64)
            doomed[n++] = iop;
    }
    while (n) {
        IOPDesc *iop = doomed[--n];
        if (g->n_iops) g->n_iops--;
        if (!iop->finished && g->unfinished) g->unfinished--;
        if (g->exception_iop == iop) g->exception_iop = nullptr;
        IOP_flush(iop);
    }
    g->last_iop = kept_last;
    if (kept_last) kept_last->group_next = nullptr;
    if (!kept_last) g->first_iop = nullptr;
    return kept_last != nullptr;
}

void dispatch_queue_flush(DispatchQ *ddq, CThreadState *thread, uint64_t seq)
{
    uint32_t bundles = 0;
    InstGroup *prev = nullptr;
    InstGroup *kept = nullptr;
    for (InstGroup *g = ddq->head, *next; g; g = next) {
        next = g->next;
        if (g->thread != thread || !g->first_iop || g->last_iop->sequence_number < seq) {
            prev = g;
            continue;
        }
        if (group_flush(g, seq)) {
            kept = g;
            prev = g;
            continue;
        }
        if (prev)
            prev->next = next;
        else
            ddq->head = next;
        if (ddq->tail == g) ddq->tail = prev;
        if (g->bundle_end) bundles++;
        InstGroup_free(thread, g);
    }
    (void)kept;
    ddq->used = bundles > ddq->used ? 0 : ddq->used - bundles;
    if (ddq->used < ddq->capacity) counter_set(ddq->not_full, 0);
    if (!ddq->used && !ddq->head && ddq->not_empty->value <= 0) counter_set(ddq->not_empty, 1);
}

void gct_flush(CThreadState *thread, uint64_t seq)
{
    GCT *gct = thread->gct;
    uint32_t removed = 0;
    for (InstGroup *g = gct->tail, *prev; g; g = prev) {
        prev = g->prev;
        if (g->thread != thread) continue;
        if (g->last_iop && g->last_iop->sequence_number < seq) break;
        if (group_flush(g, seq)) break;
        if (g->prev)
            g->prev->next = g->next;
        else
            gct->head = g->next;
        if (g->next)
            g->next->prev = g->prev;
        else
            gct->tail = g->prev;
        InstGroup_free(thread, g);
        removed++;
    }
    if (removed) {
        thread->groups_in_gct =
            (uint16_t)(thread->groups_in_gct > removed ? thread->groups_in_gct - removed : 0);
        gct->n_groups = gct->n_groups > removed ? gct->n_groups - removed : 0;
        tagcount_release(gct->credits, removed, gct->config->delay[CD_gct_flush2use_delay]);
    }
    GCT_mark_next_commit(gct);
}

void lane_flush(ExecuteQ *lane, CThreadState *thread, uint64_t seq)
{
    if (lane->rfq_ring) ToRFQ_flush(lane, thread, seq);
    uint32_t kept = 0;
    for (uint32_t k = 0; k < lane->eq_count; k++) {
        IssueQElm *e = lane->eq_ring[(lane->eq_head + k) & lane->eq_mask];
        if (e->iop && e->iop->cthread == thread && e->iop_seq >= seq) {
            e->lane = nullptr;
            if (!e->in_queue && !(e->state & IQE_RELEASING)) IssueQueueElms_free(e);
            continue;
        }
        lane->eq_ring[(lane->eq_head + kept++) & lane->eq_mask] = e;
    }
    lane->eq_count = kept;
    for (IssueQElm *e = lane->wb_head, *next; e; e = next) {
        next = e->link;
        if (!e->iop || e->iop->cthread != thread || e->iop_seq < seq) continue;
        ExecuteQ_wb_unlink(lane, e);
        e->lane = nullptr;
        if (!e->in_queue && !(e->state & IQE_RELEASING)) IssueQueueElms_free(e);
    }
}

} // namespace

// STAND-IN: see IPipe_flush. The back end (lanes, then issue queues) and the front end (fetch
// buffer and decode, dispatch queues, completion table, EAT, next fetch address) lose the
// thread's IOPs from seq on.
__attribute__((weak)) void IPipe_flush_now(CThreadState *cthread, uint64_t seq, uint64_t restart_pc,
                                           uint8_t reason)
{
    CCoreState *core = cthread->core;
    CCoreConfig *config = cthread->config;
    cthread->last_flush_kind = reason;
    cthread->flush_tag = -1;
    cthread->ucode_flush = reason == FLUSH_UCODE;
    if (reason != FLUSH_DSPTCH && core->execute_q) {
        for (uint32_t c = 0; c < config->n_lanes; c++)
            lane_flush(&core->execute_q[c], cthread, seq);
        for (uint32_t q = 0; q < config->count[CC_num_iqs]; q++)
            IssueQ_flush(&core->issue_q[q], cthread, seq);
    }
    // The front end: with nothing dispatched from seq on, the fetch buffer's oldest instruction
    // is where fetch restarts.
    bool back_end_holds = false;
    for (InstGroup *g = core->dispatch_q ? cthread->dispatch_q->head : nullptr; g; g = g->next)
        if (g->thread == cthread && g->last_iop && g->last_iop->sequence_number >= seq) back_end_holds = true;
    for (InstGroup *g = cthread->gct ? cthread->gct->head : nullptr; g; g = g->next)
        if (g->thread == cthread && g->last_iop && g->last_iop->sequence_number >= seq) back_end_holds = true;
    if (!back_end_holds && cthread->decode_wait == 0) {
        IFB *ifb = cthread->ifb;
        if (ifb && ifb->used) {
            const IFBEntry *head = &ifb->entries[ifb->head];
            if (head->idx < head->max) restart_pc = head->insts[head->idx].pc;
        } else if (cthread->ifu && cthread->ifu->fetched_count && cthread->ifu->fetch_iop &&
                   cthread->ifu->fetch_iop->cthread == cthread) {
            restart_pc = cthread->ifu->fetch_iop->fetch.ea;
        }
    }
    IFU_flush(cthread);
    if (core->dispatch_q)
        for (uint32_t k = 0; k < config->count[CC_num_ddqs]; k++)
            dispatch_queue_flush(&core->dispatch_q[k], cthread, seq);
    if (cthread->gct) gct_flush(cthread, seq);
    EAT_reset_after_flush(cthread, restart_pc);
    cthread->eat_enabled = config->count[CC_eat_size] != 0;
    cthread->prev_group_key = 3;
    cthread->last_fetch_tick = 0;
    if (cthread->thread) cthread->thread->PC.value = restart_pc;
    cthread->resume_tick = now_of(cthread);
}

__attribute__((weak)) void IPipe_dispatch_flush(IOPDesc *iop)
{
    IPipe_flush_now(iop->cthread, iop->sequence_number, iop->fetch.ea, FLUSH_DSPTCH);
}

// STAND-IN: the load/store unit is not built: commit gives the queue credits of the IOP back.
__attribute__((weak)) void MMU_LRQ_commit(CThreadState *thread, IOPDesc *iop)
{
    if (iop->op_type == OPTYPE_LOAD && (iop->inserted & 1))
        tagcount_release(thread->lv_tags, 1, thread->config->delay[CD_lstags_comp2use_delay]);
}

__attribute__((weak)) void MMU_SRQ_commit(CThreadState *thread, IOPDesc *iop)
{
    if ((iop->store_part == 2 || iop->store_part == 3) && (iop->inserted & 1))
        tagcount_release(thread->sv_tags, 1, thread->config->delay[CD_lstags_comp2use_delay]);
}

// STAND-IN: the load/store unit is not built: the load and store reorder queues take the thread's
// "LVTags"/"SVTags" credits only, hold nothing and count no undone operation.
__attribute__((weak)) void MMU_LRQ_insert(CThreadState *thread, IOPDesc *)
{
    if (thread->lv_tags) tagcount_try(thread->lv_tags, 1);
}

__attribute__((weak)) void MMU_SRQ_insert(CThreadState *thread, IOPDesc *)
{
    if (thread->sv_tags) tagcount_try(thread->sv_tags, 1);
}

__attribute__((weak)) uint32_t MMU_LRQ_used(CThreadState *)
{
    return 0;
}

__attribute__((weak)) uint32_t MMU_SRQ_used(CThreadState *)
{
    return 0;
}

__attribute__((weak)) uint32_t MMU_count_undone_mops(CThreadState *)
{
    return 0;
}

// STAND-IN: the store-hit-load table is not built; no load is predicted to hit a store.
__attribute__((weak)) bool SHL_table_lookup(CThreadState *, IOPDesc *)
{
    return false;
}

// STAND-IN: the load/store queue is not built; no store has captured its data.
__attribute__((weak)) bool IOP_store_data_captured(const IOPDesc *)
{
    return false;
}
