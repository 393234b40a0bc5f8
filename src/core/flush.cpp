// Flushes and stalls of a thread's pipeline: requests with their kinds, start delays and the
// "flush" job; the back-end flush (lanes, issue queues) and the front-end flush (fetch, dispatch
// queues, completion table, commit block, refetch); the flush of one group and one IOP; the stall
// codes that keep the fetch stage off a thread and the rules that end them.
#include "core/backend.h"
#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/decode.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "core/lsu_calls.h"
#include "core/reg_mapper.h"
#include "core/tlb_manager.h"
#include "decode/instr_info.h"
#include "interrupts/interrupt_raisers.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"

// Look entries up by id, not by position: 8 stands after 10. The null name marks the end, since id
// 0 is also a real entry.
const IDNamePair threadStallTypeName[] = {
    {0, "Running"},        {1, "Not-running"},    {2, "Xlate-fault"},  {3, "SW-ERAT-fill"},
    {4, "ITLB-miss"},      {5, "ICache-miss"},    {6, "Illegal-Inst"}, {7, "Serializing"},
    {9, "EAT-full"},       {10, "BranchQ-full"},  {8, "Taken-branch"}, {11, "Mispredict"},
    {12, "Branch-others"}, {13, "Dispatch-Busy"}, {14, "Barrier"},     {0, nullptr},
};

namespace
{

void wake_job_at(job_s *job, uint64_t tick)
{
    // The running job is left alone; it cannot be rescheduled from within its own run here.
    if (job && job != tsim_active_job) job_schedule_to(job, tick);
}

// Frees a lane's entry that no longer waits in its issue queue.
void drop_lane_entry(IssueQElm *e)
{
    // The lane lets go first: IOP_flush takes an entry out of its issue queue only when its lane
    // is null. An entry still queued or being released is therefore not freed here.
    e->lane = nullptr;
    if (!e->in_queue && !(e->state & IQE_RELEASING)) IssueQueueElms_free(e);
}

// The write-back list loses the thread's entries from seq on.
void wb_list_flush(ExecuteQ *lane, CThreadState *thread, uint64_t seq, uint64_t now)
{
    for (IssueQElm *e = lane->wb_head, *next; e; e = next) {
        // The link is read before the entry can be unlinked and freed.
        next = e->link;
        // Entries of other threads and those older than seq stay. Age comes from the sequence
        // number stored in the entry, not from the instruction record.
        if (!e->iop || e->iop->cthread != thread || e->iop_seq < seq) continue;
        ExecuteQ_wb_unlink(lane, e);
        drop_lane_entry(e);
    }
    if (!lane->wb_head) {
        counter_set(lane->wb_not_empty, 1);
        lane->busy_until = now;
    } else if (lane->wb_head->tick > now && lane->wb_idle) {
        wake_job_at(lane->wb_job, lane->wb_head->tick);
    }
}

// The group just before g in a singly linked dispatch queue, or none.
InstGroup *ddq_prev(const DispatchQ *ddq, const InstGroup *g)
{
    InstGroup *p = ddq->head;
    if (p == g) return nullptr;
    // Every step back costs a walk from the head. A group that is not in the queue gives null,
    // just as the head does.
    while (p && p->next != g)
        p = p->next;
    return p;
}

} // namespace

// Returns 1 if the request is taken and 0 if the pending flush already covers it. With seq 100 of
// kind 3 pending, seq 120 is refused, as is seq 100 of kind 3 or higher; seq 90 of whatever kind,
// or seq 100 of kind 2, replaces it.
int IPipe_flush(CThreadState *cthread, uint64_t seq, uint64_t restart_pc, uint8_t reason)
{
    FlushState *fs = &cthread->flush_state;
    if (fs->pending_flush_seq < seq || (fs->pending_flush_seq == seq && fs->pending_flush_kind <= reason))
        return 0;
    const CCoreConfig *config = cthread->config;
    // A reason above the bound borrows the timing of kind 0, but the reason itself is passed on
    // unchanged.
    uint8_t kind = reason <= CORE_NUM_FLUSH_TYPES ? reason : 0;
    uint64_t start = config->flush_start[kind];
    uint64_t delay = config->flush_delay[kind];
    uint64_t now = now_of(cthread);
    cthread->refetch_mark = 0;
    // The flush happens at once when its kind has no start delay, when there is no job to defer it
    // to, or when the job itself is asking. The resume tick is set beforehand because the
    // front-end flush only raises it to a minimum.
    if (!start || !fs->job || fs->job == tsim_active_job) {
        cthread->resume_tick = now + delay;
        IPipe_flush_now(cthread, seq, restart_pc, reason);
        return 1;
    }
    cthread->fetch_pending = 0;
    // This takes the old resume tick, so it must come before the new one is stored below.
    cthread->last_decode_tick = cthread->resume_tick;
    IFU *ifu = cthread->ifu;
    // Fetched instructions are dropped only if the fetch unit is currently holding them for this
    // thread.
    if (ifu && ifu->fetched_count && ifu->fetch_iop && ifu->fetch_iop->cthread == cthread)
        ifu->fetched_count = 0;
    fs->pending = 1;
    fs->pending_flush_seq = seq;
    fs->pending_flush_kind = reason;
    fs->pending_flush_addr = restart_pc;
    // The delay counts from the flush, not from the request: at tick 1000 with start 20 and delay
    // 30, the job runs at 1020 and fetch may resume at 1050.
    cthread->resume_tick = now + start + delay;
    job_schedule_to(fs->job, now + start);
    return 1;
}

void IPipe_flush_func(void *argument)
{
    CThreadState *cthread = static_cast<CThreadState *>(argument);
    FlushState *fs = &cthread->flush_state;
    counter_s *wake = job_counter(fs->job);
    for (;;) {
        // Setting the counter to 1 before the sync makes the job sleep until it is scheduled;
        // without it the loop would spin.
        counter_set(wake, 1);
        counter_sync(wake); // a request schedules the job at its start tick
        // An immediate flush may have cleared the request after the job was scheduled, and this
        // wake-up then has nothing to do.
        if (!fs->pending) continue;
        IPipe_flush_now(cthread, fs->pending_flush_seq, fs->pending_flush_addr, fs->pending_flush_kind);
    }
}

void IPipe_flush_now(CThreadState *cthread, uint64_t seq, uint64_t restart_pc, uint8_t reason)
{
    cthread->flushed_instrs = 0;
    cthread->flush_tag = -1;
    cthread->last_flush_kind = reason;
    cthread->ucode_flush = reason == FLUSH_UCODE;
    // The back end goes first: its lane entries still point to instruction records, which the
    // front-end flush frees.
    IPipe_flush_backend(cthread, seq, reason);
    IPipe_flush_frontend(cthread, seq, restart_pc, reason);
    cthread->flush_state.pending = 0;
    // The highest sequence number stands for no pending flush, so the age test in IPipe_flush lets
    // the next request through.
    cthread->flush_state.pending_flush_seq = ~0ull;
}

void IPipe_flush_backend(CThreadState *cthread, uint64_t seq, uint8_t reason)
{
    CCoreState *core = cthread->core;
    const CCoreConfig *config = cthread->config;
    uint64_t now = now_of(cthread);
    // The event names the youngest instruction that survives, which is the one just before seq.
    if (cthread->thread) Event_Pipeline_Flush_Begin(cthread->thread, reason, seq - 1);
    MMU_flush(cthread, seq);
    if (!core->execute_q) return;
    for (uint32_t c = 0; c < config->n_lanes; c++) {
        ExecuteQ *lane = &core->execute_q[c];
        if (lane->rfq_ring) ToRFQ_flush(lane, cthread, seq);
        ToEXEQ_flush(lane, cthread, seq);
        wb_list_flush(lane, cthread, seq, now);
    }
    for (uint32_t q = 0; q < config->count[CC_num_iqs]; q++)
        IssueQ_flush(&core->issue_q[q], cthread, seq);
}

// Walks from the youngest group to the oldest and returns the number of IOPs removed. Groups of
// other threads in the same queue are passed over and keep their places.
uint32_t DispatchQueue_flush(DispatchQ *ddq, CThreadState *thread, uint64_t seq)
{
    uint32_t removed = 0;
    uint32_t bundles = 0;
    for (InstGroup *g = ddq->tail, *prev; g; g = prev) {
        prev = ddq_prev(ddq, g);
        if (g->thread != thread) continue;
        // A group that keeps an IOP ends the walk, since the thread's groups nearer the head are
        // older still. A group without IOPs returns 0 and is removed.
        if (InstGroup_flush(g, seq, &removed)) break;
        if (prev)
            prev->next = g->next;
        else
            ddq->head = g->next;
        if (ddq->tail == g) ddq->tail = prev;
        // Occupancy is counted in bundles, not groups, so only a group that ends a bundle gives
        // back a place.
        if (g->bundle_end) bundles++;
        InstGroup_free(thread, g);
    }
    // The check must precede the subtraction, which would otherwise take the occupancy below zero.
    if (bundles > ddq->used) sim_panic("flushed(%d) > used(%d).", (int)bundles, (int)ddq->used);
    ddq->used -= bundles;
    counter_set(ddq->not_full, 0);
    if (!ddq->used && ddq->not_empty->value <= 0) counter_set(ddq->not_empty, 1);
    return removed;
}

// Returns 1 if older IOPs remain and the group must stay, or 0 if it is now empty and the caller
// has to unlink and free it. With IOPs 10 to 14 and seq 12, the IOPs 14, 13 and 12 go, count grows
// by 3, last_iop becomes 11 and the result is 1.
int InstGroup_flush(InstGroup *g, uint64_t seq, uint32_t *count)
{
    if (g->first_iop && g->first_iop->sequence_number < seq) {
        // Remove from the youngest end; the group's list is singly linked, so find each
        // predecessor from the front.
        while (g->last_iop && g->last_iop->sequence_number >= seq) {
            IOPDesc *iop = g->last_iop;
            IOPDesc *prev = g->first_iop;
            // The walk always finds a predecessor: first_iop is older than seq, so it is never the
            // IOP being removed.
            while (prev->group_next != iop)
                prev = prev->group_next;
            (*count)++;
            if (g->n_iops) g->n_iops--;
            if (!iop->finished && g->unfinished) g->unfinished--;
            if (g->exception_iop == iop) g->exception_iop = nullptr;
            // The IOP is unlinked and the group's counts are settled before IOP_flush, which frees
            // the record.
            prev->group_next = nullptr;
            g->last_iop = prev;
            IOP_flush(iop);
        }
        return 1;
    }
    // The list links only forwards, so the IOPs are gathered first and then flushed from the back.
    // Both branches thus go youngest first, which leaves the oldest flushed IOP as the last to
    // write the thread's flush_tag.
    IOPDesc *doomed[64];
    uint32_t n = 0;
    for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next) {
        if (n == 64) {
            // Flush the oldest batch's younger part later: never more than a group holds.
            sim_panic("InstGroup_flush: group of more than 64 IOPs.");
        }
        doomed[n++] = iop;
    }
    g->first_iop = g->last_iop = nullptr;
    g->exception_iop = nullptr;
    g->n_iops = 0;
    g->unfinished = 0;
    while (n) {
        (*count)++;
        IOP_flush(doomed[--n]);
    }
    return 0;
}

void IOP_flush(IOPDesc *iop)
{
    CThreadState *thread = iop->cthread;
    Event_Instruction_Flush(iop);
    IssueQElm *e = iop->iq_elm;
    // An entry can outlive its instruction and be reused, so both the record and the sequence
    // number must match. Entries that a lane still holds or that are being released are left to
    // those owners.
    if (e && e->iop == iop && e->iop_seq == iop->sequence_number && (e->state & IQE_ALLOCATED) &&
        !(e->state & IQE_RELEASING) && !e->lane) {
        if (e->in_queue) {
            IssueQ_unwake(e);
            IssueQ_remove(e->iq, e, 1);
        } else if (e->iq->config->flag[CF_no_issue_queue]) {
            // Without issue queues the entry left its queue at issue: nothing else frees it.
            IssueQueueElms_free(e);
        }
    }
    IOP_unname_regs(iop);
    if (iop->exceptions) Discard_Instruction_Bound_Exceptions(iop, 0);
    if (iop->row && (iop->row->class_flags & II_BRANCH) && iop->biq_entry && thread) {
        BIQEntry *entry = static_cast<BIQEntry *>(iop->biq_entry);
        // The link stack is repaired from the branch queue entry, so this has to happen before the
        // entry is freed.
        if (entry->link && entry->choice) LRStack_flush_br(thread, entry);
        BIQ_free(thread, entry);
    }
    iop->biq_entry = nullptr;
    // Only the IOP with iid 0, the last of its instruction, is counted, so a micro-coded
    // instruction adds one however many IOPs it has.
    if (thread && iop->iid == 0) thread->flushed_instrs++;
    if (thread) thread->flush_tag = (int32_t)iop->eat_index;
    IOP_free(iop);
}

// Removes the thread's work from seq on out of fetch, dispatch queues and completion table, then
// sets up refetch at restart_pc. IPipe_dispatch_flush also calls it alone, without a back-end
// flush.
void IPipe_flush_frontend(CThreadState *cthread, uint64_t seq, uint64_t restart_pc, uint8_t reason)
{
    CCoreState *core = cthread->core;
    const CCoreConfig *config = cthread->config;
    uint64_t T = cycle_of(config);
    uint64_t now = now_of(cthread);
    uint32_t removed = 0;
    IFU_flush(cthread);
    if (core->dispatch_q)
        for (uint32_t k = 0; k < config->count[CC_num_ddqs]; k++)
            removed += DispatchQueue_flush(&core->dispatch_q[k], cthread, seq);
    GCT *gct = cthread->gct;
    if (gct) {
        uint32_t groups = 0;
        for (InstGroup *g = gct->tail, *prev; g; g = prev) {
            prev = g->prev;
            if (g->thread != cthread) continue;
            // The first group wholly older than seq ends the walk. One that straddles seq is
            // trimmed by InstGroup_flush and keeps its place and its credit.
            if (g->last_iop && g->last_iop->sequence_number < seq) break;
            if (InstGroup_flush(g, seq, &removed)) break;
            if (g->prev)
                g->prev->next = g->next;
            else
                gct->head = g->next;
            if (g->next)
                g->next->prev = g->prev;
            else
                gct->tail = g->prev;
            InstGroup_free(cthread, g);
            groups++;
        }
        if (groups) {
            cthread->groups_in_gct =
                (uint16_t)(cthread->groups_in_gct > groups ? cthread->groups_in_gct - groups : 0);
            gct->n_groups = gct->n_groups > groups ? gct->n_groups - groups : 0;
            // The freed table entries become available to new groups only after the configured
            // delay, not at the flush itself.
            tagcount_release(gct->credits, groups, config->delay[CD_gct_flush2use_delay]);
        }
        if (gct->head) GCT_mark_next_commit(gct);
        // Commit of the table waits out the flush.
        if (reason == FLUSH_BR) {
            // A branch flush holds commit for one cycle beyond the commit stages, other reasons
            // for two, and each has its own completion delay.
            gct->flush_block_tick = now + T + config->delay[CD_commit_stages];
            gct->flush_block_delay = config->delay[CD_brp_flush_cmpl_delay];
        } else {
            gct->flush_block_tick = now + config->delay[CD_commit_stages] + 2 * T;
            gct->flush_block_delay = config->delay[CD_lsu_flush_cmpl_delay];
        }
    }
    if (reason <= CORE_NUM_FLUSH_TYPES) {
        count(cthread, CST_FLUSHES + reason);
        count(cthread, CST_FLUSHED_IOPS + reason, removed);
    }
    TLB_manager_flush(cthread, seq);
    // A thread that is not running stays so. A serializing stall outlasts a flush while
    // instructions are in flight, unless a branch flush shows that fetch was on the wrong path;
    // other stalls end here.
    if (cthread->stall_reason != STALL_NOT_RUNNING &&
        (reason == FLUSH_BR || !cthread->in_flight || cthread->stall_reason != STALL_SERIALIZING))
        IPipe_unstall(cthread, 0);
    // Re-enabled first: the reset closes the entry of the youngest surviving instruction.
    cthread->eat_enabled = config->count[CC_eat_size] != 0;
    EAT_reset_after_flush(cthread, restart_pc);
    // Refetch needs at least one instruction cache access. With now 1000, latency 8 and a resume
    // tick of 1003, fetch resumes at 1008; a later resume tick is kept.
    uint64_t earliest = now + config->delay[CD_icache_latency];
    if (cthread->resume_tick < earliest) cthread->resume_tick = earliest;
    cthread->last_decode_tick = cthread->resume_tick;
    cthread->prev_group_key = 3;
    cthread->last_fetch_tick = 0;
    if (cthread->thread) cthread->thread->PC.value = restart_pc;
    if (config->flag[CF_reset_seq_after_flush]) {
        uint32_t eat_index = 0;
        IOPDesc *last = IOP_find_thread_last(cthread, &eat_index);
        if (last) {
            // Numbering goes on after the youngest survivor. If that survivor is not the last IOP
            // of its instruction, the number is left as it is.
            if (last->iid == 0) cthread->fetch_group_id = last->fetch_group + 1;
        } else if (cthread->last_uops_after == 0) {
            cthread->fetch_group_id = cthread->last_committed_group + 1;
        }
    }
}

void IPipe_dispatch_flush(IOPDesc *iop)
{
    CThreadState *cthread = iop->cthread;
    cthread->flushed_instrs = 0;
    cthread->flush_tag = -1;
    cthread->last_flush_kind = FLUSH_DSPTCH;
    // The IOP's own sequence number is the limit, so it is flushed too and fetched again from its
    // own address. The record must not be used after this call, which can free it.
    IPipe_flush_frontend(cthread, iop->sequence_number, iop->fetch.ea, FLUSH_DSPTCH);
}

void IPipe_stall_thread(CThreadState *cthread, uint8_t reason)
{
    cthread->stall_reason = reason;
    cthread->fetch_pending = 0;
}

void IPipe_unstall(CThreadState *cthread, uint64_t delay)
{
    cthread->prev_stall_reason = cthread->stall_reason;
    cthread->stall_reason = STALL_RUNNING;
    // A held faulting instruction is discarded along with its exceptions. A caller that wants the
    // exception delivered must detach it first, as IPipe_try_unstall does.
    if (IOPDesc *held = cthread->exception_iop) {
        cthread->exception_iop = nullptr;
        if (held->exceptions) Discard_Instruction_Bound_Exceptions(held, 0);
        IOP_free(held);
    }
    uint64_t at = now_of(cthread) + delay;
    // The resume tick only moves later, so a longer delay set by a flush is not cut short.
    if (cthread->resume_tick < at) cthread->resume_tick = at;
    if (cthread->ifu && cthread->ifu->not_all_stalled) counter_set(cthread->ifu->not_all_stalled, 0);
}

// Ends a stall that was waiting for the thread to drain. Returns 1 if fetch may go on and 0 if the
// stall stays, which is also the answer while anything is in flight or waiting for decode.
int IPipe_try_unstall(CThreadState *cthread, uint64_t address, int deliver)
{
    if (cthread->in_flight || cthread->decode_wait) return 0;
    const CCoreConfig *config = cthread->config;
    cthread->decode_stall = 0;
    bool fetch_buffer_holds = cthread->ifb && cthread->ifb->used;
    switch (cthread->stall_reason) {
    case STALL_XLATE_FAULT:
        // Instructions still in the fetch buffer come before the faulting address and must leave
        // it before the fault is taken. An illegal instruction, found at decode, does not wait for
        // the buffer.
        if (fetch_buffer_holds) return 0;
        [[fallthrough]];
    case STALL_DECODE_ILLEGAL: {
        IOPDesc *held = cthread->exception_iop;
        if (!held) sim_panic("IPipe_try_unstall: No exception_iop.");
        // Detached before IPipe_unstall runs, which would otherwise discard and free the record;
        // it is freed below after its last use.
        cthread->exception_iop = nullptr;
        FlushException(held);
        // The exception is delivered here even when the caller did not ask for it: nothing else
        // takes an interrupt moved to the thread while its fetch is stopped, and fetch would
        // otherwise resume after the faulting instruction.
        (void)deliver;
        IPipe_take_exception(cthread, held->fetch.ea, held->sequence_number, held->word);
        if (held->closes_eat && cthread->eat && cthread->eat->size)
            EAT_last_committed(cthread, held->fetch.ea);
        IOP_free(held);
        IPipe_unstall(cthread, config->delay[CD_icache_latency]);
        IFU_flush(cthread);
        cthread->eat_enabled = config->count[CC_eat_size] != 0;
        // The restart address is read from the thread only now, after the exception has been
        // taken, and not from the address argument.
        EAT_reset_after_flush(cthread, cthread->thread ? cthread->thread->PC.value : 0);
        return 1;
    }
    case STALL_SW_ERAT_FILL:
    case STALL_SERIALIZING:
    case STALL_MISPREDICT:
    case STALL_BRANCH_OTHERS:
        if (fetch_buffer_holds) return 0;
        // Fetch resumes at the address the caller gives, once the fetch buffer is empty.
        if (cthread->thread) cthread->thread->PC.value = address;
        IPipe_unstall(cthread, config->delay[CD_icache_latency]);
        return 1;
    // Draining the pipeline does not end these stalls, so they are left untouched.
    case STALL_RUNNING:
    case STALL_NOT_RUNNING:
    case STALL_ITLB_MISS:
    case STALL_ICACHE_MISS:
    case STALL_EAT_FULL:
    case STALL_DISPATCH_BUSY:
    case STALL_BARRIER:
        return 0;
    default:
        sim_panic("IPipe_try_unstall: bad type %d.", (int)cthread->stall_reason);
        return 0;
    }
}
