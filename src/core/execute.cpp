// Execute and write-back of the lanes: the "inst-eq" job times an entry on its lane (busy time,
// value-dependent latencies, issue-queue release), the "inst-wb" job runs the instruction's
// semantic routine on its operand slots, checks its next address, resolves branches and finishes
// the IOP; IOP_finish tells the completion table when a group may commit.
#include <cmath>
#include <cstring>
#include <optional>

#include "core/backend.h"
#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/core_switch.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "core/lsu.h"
#include "core/reg_mapper.h"
#include "core/reg_reader.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "exec/interpreter.h"
#include "isa/hooks/vantor_panic.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/internal_operations.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "runtime/plugin_events.h"
#include "runtime/stop.h"

namespace
{

uint64_t now_of(const CCoreState *core)
{
    return core && core->tsim ? core->tsim->now : 0;
}

uint64_t row_latency(const IOPDesc *iop, uint64_t T)
{
    uint64_t latency = iop->row ? iop->row->latency : 0;
    return latency > T ? latency : T;
}

void wake_job_at(job_s *job, uint64_t tick)
{
    if (job && job != tsim_active_job) job_schedule_to(job, tick);
}

// The double-precision value held in an FP operand slot (doubleword 1).
bool zero_inf_nan(const uint64_t slot[2])
{
    double d;
    memcpy(&d, &slot[1], sizeof d);
    return d == 0.0 || std::isinf(d) || std::isnan(d);
}

// The write-back tick of an operation that its operands shorten; 0 when they do not.
uint64_t value_dependent_wb(IOPDesc *iop, const ExecuteQ *lane, uint64_t now, uint64_t T)
{
    switch (iop->op_type) {
    case OPTYPE_DIV:
        if (iop->operand_slot1[0] == 0 || iop->operand_slot2[0] == 0)
            return now + (uint64_t)lane->ex - T + 4 * T;
        return 0;
    case OPTYPE_FDIV:
        if (zero_inf_nan(iop->operand_slot1) || zero_inf_nan(iop->operand_slot2))
            return now + (uint64_t)lane->ex;
        return 0;
    case OPTYPE_FSQRT: {
        double d;
        memcpy(&d, &iop->operand_slot2[1], sizeof d);
        if (zero_inf_nan(iop->operand_slot2) || d < 0) return now + (uint64_t)lane->ex;
        return 0;
    }
    default:
        return 0;
    }
}

// Execute one entry that has reached the head of the lane's ring at its tick.
void execute_entry(ExecuteQ *lane, IssueQElm *e, uint64_t now)
{
    CCoreConfig *config = lane->core->config;
    uint64_t T = cycle_of(config);
    IOPDesc *iop = e->iop;
    e->lane = nullptr;
    if (!iop || iop->sequence_number != e->iop_seq) {
        if (!e->in_queue && !(e->state & IQE_RELEASING) && (e->state & IQE_ALLOCATED)) IssueQueueElms_free(e);
        return;
    }
    bool data = e->marks & IQM_DATA;
    uint32_t pending = iop->src_pending;
    if (!data && iop->dual_issue) pending &= ~(uint32_t)SRC_S3;
    if (now < lane->busy_until || pending) {
        IssueQ_reject(iop, e, config->delay[CD_exe_reject_delay], config);
        return;
    }
    uint64_t L = row_latency(iop, T);
    uint32_t attributes = iop->row ? iop->row->attributes : 0;
    lane->busy_until = now + ((attributes & II_ATTR_NOT_PIPELINED) ? L : T);
    e->state &= (uint8_t)~IQE_LONG_LATENCY;
    uint64_t W = now + (uint64_t)lane->ex - T + L;
    if (config->flag[CF_value_dependent_latency] && !data) {
        uint64_t shortened = value_dependent_wb(iop, lane, now, T);
        if (shortened) {
            W = shortened;
            lane->busy_until = W;
            e->state |= IQE_LONG_LATENCY;
        }
    }
    e->tick = W;
    if (config->flag[CF_rf_resolve_wb_conflicts] && !config->flag[CF_is_resolve_wb_conflicts] && lane->unit)
        IPipe_set_wb_cycle(lane->unit, W);
    // The issue-queue entry's release.
    if (!config->flag[CF_no_issue_queue]) {
        if (config->flag[CF_iq_release_at_is]) {
            iop->iq_release_tick = now;
            if (e->in_queue && (!iop->mem_op || data)) IssueQ_releaser_schedule(lane->core, e, now, 0);
        } else {
            uint64_t F;
            if (e->state & IQE_LONG_LATENCY) {
                F = lane->busy_until + (uint64_t)lane->reuse_delay;
            } else if (lane->reuse_at_wb) {
                F = W + (uint64_t)lane->reuse_delay;
                if (config->flag[CF_iq_release_adjustable] && lane->number <= 8)
                    IssueQ_releaser_adjust(iop, lane, W);
            } else {
                F = L > T ? now + L : now + (uint64_t)lane->reuse_delay;
            }
            if (F > iop->iq_release_tick) iop->iq_release_tick = F;
            if ((!iop->mem_op || data) && e->in_queue && !(e->state & IQE_RELEASING))
                IssueQ_releaser_schedule(lane->core, e, iop->iq_release_tick, 0);
        }
    }
    e->lane = lane;
    if (config->flag[CF_in_order_complete] && lane->wb_tail && lane->wb_tail->tick >= e->tick)
        e->tick = lane->wb_tail->tick + T;
    IssueQElm *old_head = lane->wb_head;
    ExecuteQ_wb_insert(lane, e);
    if (!old_head) {
        // An idle write-back job wakes when the entry is due: a turn before would only wait for it.
        if (lane->wb_idle) {
            if (!counter_reset_when_due(lane->wb_not_empty, e->tick)) wake_job_at(lane->wb_job, e->tick);
        } else {
            counter_set(lane->wb_not_empty, 0);
        }
    } else if (lane->wb_head == e) {
        counter_set(lane->wb_not_empty, 0);
        if (lane->wb_idle || (old_head->iop && old_head->iop->use_slots)) wake_job_at(lane->wb_job, e->tick);
    }
    if (iop->dual_issue && !data && !iop->iq_elm2 && !IOP_store_data_captured(iop))
        IssueQ_issue_data(iop, now);
}

} // namespace

void ExecuteQ_wb_insert(ExecuteQ *lane, IssueQElm *e)
{
    IssueQElm *at = lane->wb_tail;
    while (at && at->tick > e->tick)
        at = at->link_prev;
    e->link_prev = at;
    e->link = at ? at->link : lane->wb_head;
    if (e->link)
        e->link->link_prev = e;
    else
        lane->wb_tail = e;
    if (at)
        at->link = e;
    else
        lane->wb_head = e;
}

void ExecuteQ_wb_unlink(ExecuteQ *lane, IssueQElm *e)
{
    if (e->link_prev)
        e->link_prev->link = e->link;
    else
        lane->wb_head = e->link;
    if (e->link)
        e->link->link_prev = e->link_prev;
    else
        lane->wb_tail = e->link_prev;
    e->link = e->link_prev = nullptr;
}

void IPipe_execute(void *argument)
{
    CycleCore_run_passes(
        static_cast<ExecuteQ *>(argument)->eq_used,
        [](void *l) -> uint64_t {
            // Executes the head entry when it is due; answers when the next one is.
            ExecuteQ *lane = static_cast<ExecuteQ *>(l);
            if (!lane->eq_count) return ~0ull;
            uint64_t now = lane->core->tsim->now;
            IssueQElm *e = lane->eq_ring[lane->eq_head];
            if (e->tick > now) return e->tick;
            lane->eq_head = (lane->eq_head + 1) & lane->eq_mask;
            lane->eq_count--;
            execute_entry(lane, e, now);
            if (!lane->eq_count) return ~0ull;
            uint64_t T = cycle_of(lane->core->config);
            IssueQElm *next = lane->eq_ring[lane->eq_head];
            return next->tick > now + T ? next->tick : now + T;
        },
        argument,
        [](void *l) -> uint64_t {
            // What the pass would find, for the turns the dispatcher takes without running it.
            const ExecuteQ *q = static_cast<ExecuteQ *>(l);
            if (!q->eq_count) return JOB_PEEK_IDLE;
            uint64_t tick = q->eq_ring[q->eq_head]->tick;
            return tick > q->core->tsim->now ? tick : JOB_PEEK_RUN;
        });
}

void ExecuteQ_release_entry(IssueQElm *e)
{
    if (e->state & IQE_RELEASING) {
        e->state |= IQE_FREE_AFTER_RELEASE;
    } else if (e->in_queue) {
        IssueQ_unwake(e);
        IssueQ_remove(e->iq, e, 1);
    } else {
        IOPDesc *iop = e->iop;
        if (iop && iop->iq_elm2 == e) iop->iq_elm2 = nullptr;
        IssueQueueElms_free(e);
    }
}

void add_more_wb_stages(CThreadState *thread, IOPDesc *iop, const CCoreConfig *config)
{
    uint64_t T = cycle_of(config);
    InstrSemanticFn s = iop->row ? iop->row->semantic : nullptr;
    GCT *gct = thread->gct;
    auto block_commit = [&](uint64_t from) {
        if (!gct) return;
        gct->flush_block_tick = from + T + config->delay[CD_commit_stages];
        gct->flush_block_delay = 5 * T;
    };
    if (s == semantic_mcrfs) {
        block_commit(iop->time_stamp);
        iop->time_stamp += 10 * T;
    } else if (s == semantic_mtsr_ucode) {
        iop->time_stamp += 3 * T;
    } else if (s == semantic_mfsr_ucode) {
        iop->time_stamp += 5 * T;
    } else if (s == semantic_mtmsr || s == semantic_mtmsrd) {
        iop->time_stamp += 17 * T;
        block_commit(iop->time_stamp);
    } else {
        VANTOR_PANIC(iop, "Unregonized add_more_wb_stages instruction");
    }
}

void IPipe_resolve_branch(CThreadState *thread, IOPDesc *iop, const CCoreConfig *config)
{
    bool mispredicted = iop->next_address != iop->expected_next_address;
    if (!config->flag[CF_use_bpred]) {
        if (thread->stall_reason == STALL_BRANCH_OTHERS) {
            thread->thread->PC.value = iop->next_address;
            IPipe_unstall(thread, config->delay[CD_icache_latency]);
        }
        return;
    }
    // The prediction entry records the outcome the branch's semantics gave: the tables train on it.
    BIQEntry *entry = static_cast<BIQEntry *>(iop->biq_entry);
    if (entry) entry->taken = iop->branch_taken;
    if (!mispredicted) {
        if (config->flag[CF_update_bht_on_hit]) BPred_update(thread, iop, 0);
        return;
    }
    IPipe_flush(thread, iop->sequence_number + 1, iop->next_address, FLUSH_BR);
    if (config->flag[CF_my_special] && iop->branch_taken && (iop->word >> 26) == 19 && entry && entry->choice)
        thread->resume_tick += config->delay[CD_lr_npc_mispred_delay];
    BPred_update(thread, iop, 1);
}

// An end of the program raised by the semantics (exit system call, sim-support exit, main returned,
// the firmware's exit, an RTAS power-off, reboot or os-term) waits for the instruction's commit,
// which counts it as the other modes do; commit raises it.
static void hold_program_end(IOPDesc *iop, uint32_t before)
{
    constexpr uint32_t ENDS = STOP_EXIT_SYSCALL | STOP_SIM_SUPPORT_EXIT | STOP_MAIN_RETURNED | STOP_OF_EXIT |
                              STOP_RTAS | STOP_OS_TERM;
    uint32_t raised = __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) & ~before & ENDS;
    if (!raised || !iop->cthread) return;
    __atomic_fetch_and(&stop_simulation, ~raised, __ATOMIC_SEQ_CST);
    iop->cthread->held_stop |= raised;
    iop->cthread->held_stop_seq = iop->sequence_number;
}

// Runs the row's semantic routine on the IOP: with renamed operands it reads the operand slots and
// delivers its results to the rename registers.
static void run_semantics(ExecuteQ *lane, IOPDesc *iop)
{
    if (iop->skip_semantics || !iop->row || !iop->row->semantic) return;
    uint8_t idle = lane ? lane->wb_idle : 0;
    if (lane) lane->wb_idle = iop->use_slots;
    IOP_reread_fpscr(iop);
    uint64_t before = now_of(iop->cthread->core);
    uint32_t stops = __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED);
    uint64_t msr_before = iop->thread->MSR.value;
    iop->cfar_held = 0; // a routine run again keeps only its last CFAR write
    iop->row->semantic(iop);
    // A routine that runs on the architected state (the transactional instructions) hands its
    // transaction's failure over at once, as the untimed modes do after the instruction.
    if (iop->thread->htm_failure_pending && !iop->use_slots)
        transaction_post_check(iop, iop->thread, iop->row, msr_before);
    hold_program_end(iop, stops);
    // A move to the MSR takes effect for the next instruction, as in the other modes: what was
    // fetched and executed behind it under the old MSR (translation off, another byte order or
    // privilege) is done again. EE and RI change nothing an instruction does.
    if ((msr_before ^ iop->thread->MSR.value) & ~(MSR_EE | MSR_RI))
        IPipe_flush(iop->cthread, iop->sequence_number + 1, iop->next_address, FLUSH_SRZ);
    if (lane) lane->wb_idle = idle;
    if (now_of(iop->cthread->core) != before && iop->use_slots)
        VANTOR_WARN(iop, "semantic_routine of %s has delay.",
                    iop->row->mnemonic ? iop->row->mnemonic : "no instruction");
}

// After the semantics: a branch resolves, any other IOP with an unexpected next address flushes.
static void check_next_address(CThreadState *thread, IOPDesc *iop, const CCoreConfig *config)
{
    if (iop->row && (iop->row->class_flags & II_BRANCH))
        IPipe_resolve_branch(thread, iop, config);
    else if (iop->next_address != iop->expected_next_address && iop->valid)
        IPipe_flush(thread, iop->sequence_number + 1, iop->next_address, FLUSH_NPC);
}

void IPipe_finish_fx_in_lsu(IssueQElm *e, IOPDesc *iop, const CCoreConfig *config)
{
    CThreadState *thread = iop->cthread;
    run_semantics(nullptr, iop);
    if (config->flag[CF_my_special] && iop->row && (iop->row->attributes & II_ATTR_MORE_WB))
        add_more_wb_stages(thread, iop, config);
    if (!iop->src_pending) Event_Instruction_PreExecution(iop);
    ExecuteQ_release_entry(e);
    check_next_address(thread, iop, config);
    IOP_finish(iop, config, iop->time_stamp);
}

namespace
{

// One pass of the write-back job: the entries that are stale or flushed by their own routine, then
// one that writes back; answers when the next is due.
uint64_t wb_pass(ExecuteQ *lane)
{
    CCoreConfig *config = lane->core->config;
    uint64_t T = cycle_of(config);
    for (;;) {
        IssueQElm *e = lane->wb_head;
        if (!e) return ~0ull;
        uint64_t now = lane->core->tsim->now;
        if (e->tick > now) return e->tick;
        IOPDesc *iop = e->iop;
        bool current = iop && iop->sequence_number == e->iop_seq;
        bool routine = current && !(e->marks & IQM_DATA) && e->kind == 0 && !iop->use_slots && !iop->mem_op;
        // A routine on the architected state may wait for the store queue: the job's own stack runs it.
        if (routine && job_pass_on_dispatcher()) return JOB_PASS_OWN_STACK;
        ExecuteQ_wb_unlink(lane, e);
        e->lane = nullptr;
        if (!current) {
            if (e->state & IQE_ALLOCATED) ExecuteQ_release_entry(e);
            continue;
        }
        CThreadState *thread = iop->cthread;
        iop->time_stamp = now;
        bool data = e->marks & IQM_DATA;
        bool finish = false;
        if (!data && e->kind == 0 && !(e->marks & IQM_WOKE)) IOP_signal_ready(iop, now, config);
        if (data) {
            // The data pass of a dual-issued store: the store queue takes its data.
            MMU_SRQ_got_data(thread->mmu, iop);
        } else if (e->kind == 0 || e->kind == 1) {
            uint64_t seq = iop->sequence_number;
            if (routine) {
                // A routine on the architected state (a system call, a firmware or support call)
                // may read or write memory itself: the thread's committed stores reach memory
                // first.
                MMU_SRQ_wait_until_empty(thread, iop);
                iop->time_stamp = lane->core->tsim->now;
            }
            run_semantics(lane, iop);
            // The wait, and a routine that waits itself (a delay, a lock, a barrier), move the
            // lane's clock on: what follows counts from there, the next entry's tick included.
            if (routine) now = lane->core->tsim->now;
            if (iop->sequence_number != seq) continue; // flushed by its own routine
            check_next_address(thread, iop, config);
            if (iop->sequence_number != seq) continue;
            if (iop->mem_op) {
                // The address is known: the load/store unit performs the access and finishes.
                if (!iop->src_pending) Event_Instruction_PreExecution(iop);
                MMU_got_ea(thread->mmu, e, lane->lsu_lane >= 0 ? (uint32_t)lane->lsu_lane : 0);
                IssueQElm *next = lane->wb_head;
                if (next) return next->tick > now ? next->tick : now + T;
                continue;
            }
            // The data IOP of a split store hands its value to the store's queue entry.
            if (iop->store_part == 1 && iop->partner && iop->partner->mem_op)
                MMU_SRQ_got_data(thread->mmu, iop->partner);
            if (config->flag[CF_my_special] && iop->op_type == OPTYPE_CR && iop->row &&
                (iop->row->class_flags & II_SPR) && config->n_lanes > 9) {
                ExecuteQ *l9 = &lane->core->execute_q[9];
                if (l9->rfq_ring && l9->rfq_count) {
                    IssueQElm *h = l9->rfq_ring[l9->rfq_head];
                    if (h->tick == now + T) {
                        l9->rfq_head = (l9->rfq_head + 1) & l9->rfq_mask;
                        l9->rfq_count--;
                        h->lane = nullptr;
                        IssueQ_wakeq_insert(h, now + 2 * T);
                    }
                }
            }
            iop->time_stamp += (uint64_t)lane->wb;
            if (iop->row && (iop->row->attributes & II_ATTR_MORE_WB)) add_more_wb_stages(thread, iop, config);
            finish = true;
        }
        if (!iop->src_pending) Event_Instruction_PreExecution(iop);
        ExecuteQ_release_entry(e);
        if (finish && !iop->finished) IOP_finish(iop, config, iop->time_stamp);
        IssueQElm *next = lane->wb_head;
        if (next) return next->tick > now ? next->tick : now + T;
    }
}

} // namespace

void IPipe_wb(void *argument)
{
    ExecuteQ *lane = static_cast<ExecuteQ *>(argument);
    lane->wb_idle = 1;
    CycleCore_run_passes(lane->wb_not_empty, [](void *l) { return wb_pass(static_cast<ExecuteQ *>(l)); }, lane);
}

void IOP_finish(IOPDesc *iop, const CCoreConfig *config, uint64_t tick)
{
    CThreadState *thread = iop->cthread;
    uint64_t T = cycle_of(config);
    uint64_t now = now_of(thread ? thread->core : nullptr);
    if (thread && iop->row && (iop->row->attributes & II_ATTR_CONTEXT_SYNC)) {
        uint64_t d = tick > now ? tick - now : 0;
        if (iop->row->id == ROW_ISYNC) {
            if (iop->csi_flags & 1) {
                IPipe_flush(thread, iop->sequence_number, iop->fetch.ea, FLUSH_SRZ);
                thread->resume_tick += d;
                return;
            }
            if (iop->csi_flags & 2) {
                IPipe_flush(thread, iop->sequence_number + 1, iop->next_address, FLUSH_SRZ);
                thread->resume_tick += d + 20 * T;
                thread->refetch_mark = 1;
                tick += 24 * T;
            }
        } else {
            IPipe_flush(thread, iop->sequence_number + 1, iop->next_address, FLUSH_SRZ);
            thread->resume_tick += d;
        }
    }
    if (iop->finished) VANTOR_PANIC(iop, "IOP_finish: already done.");
    iop->finished = 1;
    iop->time_stamp = tick;
    InstGroup *g = iop->group;
    if (!g || !g->unfinished) return;
    g->unfinished--;
    if (tick > g->commit_tick) g->commit_tick = tick;
    if (iop->exceptions && (!g->exception_iop || g->exception_iop->sequence_number > iop->sequence_number))
        g->exception_iop = iop;
    if (g->exception_iop && g->unfinished) {
        bool older_done = true;
        for (IOPDesc *p = g->first_iop; p && p != g->exception_iop; p = p->group_next)
            if (!p->finished) older_done = false;
        if (older_done) g->unfinished = 0;
    }
    if (!g->unfinished && g->thread && g->thread->gct) GCT_mark_next_commit(g->thread->gct);
}

void ToEXEQ_flush(ExecuteQ *lane, CThreadState *thread, uint64_t seq)
{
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
    if (!kept) return;
    uint64_t head = lane->eq_ring[lane->eq_head]->tick;
    if (head > now_of(lane->core)) wake_job_at(lane->eq_job, head);
}

int ToEXEQ_remove(ExecuteQ *lane, IssueQElm *elm)
{
    for (uint32_t k = 0; k < lane->eq_count; k++) {
        if (lane->eq_ring[(lane->eq_head + k) & lane->eq_mask] != elm) continue;
        for (uint32_t j = k; j + 1 < lane->eq_count; j++)
            lane->eq_ring[(lane->eq_head + j) & lane->eq_mask] =
                lane->eq_ring[(lane->eq_head + j + 1) & lane->eq_mask];
        lane->eq_count--;
        return 1;
    }
    return 0;
}

void IOPipe_execute(void *argument)
{
    IOPipeExecuteQ *ieq = static_cast<IOPipeExecuteQ *>(argument);
    for (;;) {
        counter_sync(ieq->empty);
        InstGroup *g = ieq->group;
        if (!g) {
            counter_set(ieq->empty, 1);
            continue;
        }
        CThreadState *thread = g->thread;
        const CCoreConfig *config = thread->config;
        uint64_t T = cycle_of(config);
        uint64_t step = config->flag[CF_ifetch_round_robin] && !config->flag[CF_decode_bubble_stealable]
                            ? T * (config->threads ? config->threads : 1)
                            : T;
        IOPDesc *iop = g->first_iop;
        uint64_t seq = iop->sequence_number;
        tsim_s *tsim = thread->core->tsim;
        if (tsim->now < g->commit_tick) {
            current_delay_to_tick(g->commit_tick);
            if (iop->sequence_number != seq) continue; // flushed meanwhile: the flush took the group
        }
        // The instruction runs alone and in order, on the architected registers and with its
        // storage accesses done; it still carries its own next address (fetch owns the PC) and
        // leaves its triggers to commit.
        iop->addr_only = 0;
        iop->keep = 1;
        uint64_t start = tsim->now;
        if (iop->row && iop->row->semantic && !iop->skip_semantics) iop->row->semantic(iop);
        if (step > T && tsim->now != start) {
            uint64_t taken = tsim->now - start;
            current_delay_ticks((taken + step - 1) / step * step - taken);
        }
        iop->keep = 0;
        uint64_t resume = iop->next_address;
        std::optional<uint64_t> excepted_at;
        uint64_t excepted_seq = 0;
        uint32_t excepted_word = 0;
        if (iop->sequence_number != seq) {
            return_Instruction(iop); // flushed during the routine: the flush left the record to us
            resume = thread->thread->PC.value;
        } else {
            if (iop->row && (iop->row->class_flags & II_BRANCH))
                IPipe_resolve_branch(thread, iop, config);
            else if (iop->next_address != iop->expected_next_address)
                IPipe_flush(thread, seq + 1, iop->next_address, FLUSH_NPC);
            count_in(iop->stats, thread, CST_COMMITTED_GROUPS);
            count_in(iop->stats, thread, CST_COMMITTED_IOPS);
            if (iop->exceptions) {
                thread->last_uops_after = 0;
                FlushException(iop);
                excepted_at = iop->fetch.ea;
                excepted_seq = iop->sequence_number;
                excepted_word = iop->word;
                IOP_free(iop);
            } else {
                IOP_commit(iop);
            }
        }
        // The group was the thread's youngest IOP for the flush above (its EAT entry stays).
        ieq->group = nullptr;
        InstGroup_free(thread, g);
        counter_set(ieq->full, 0);
        // An interrupt the instruction raised or made pending is taken behind it before the front
        // end goes on: unstalled first, a younger illegal instruction held there would raise its
        // own interrupt ahead of it. The delivery's flush unstalls the front end.
        if (thread->last_uops_after == 0 && thread->thread->interrupt_queue.head) {
            IPipe_flush(thread, thread->last_committed_seq + 1, excepted_at ? *excepted_at : resume,
                        FLUSH_INTR);
            if (excepted_at)
                IPipe_take_exception(thread, *excepted_at, excepted_seq, excepted_word);
            else
                IPipe_deliver_exception(thread);
        } else {
            IPipe_try_unstall(thread, resume, 0);
        }
        counter_set(ieq->empty, 1);
    }
}
