// Commit: the "commit" job retires the completed groups of its completion tables in program
// order, commits each IOP's rename registers, counts instructions (stopping at the instruction
// limits), returns prediction entries and records, and takes interrupts at instruction boundaries.
#include "core/backend.h"

#include <cstdio>

#include "core/bpred.h"
#include "core/bpred_stats.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/core_switch.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "core/itrace.h"
#include "core/lsu_calls.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "exec/interpreter.h"
#include "exec/pc_triggers.h"
#include "interrupts/interrupt_delivery.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/hooks/disassembler.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"
#include "runtime/triggers.h"
#include "runtime/stop.h"

namespace
{

// Set when the IOP just committed reached an instruction stop: the pass ends after it.
bool stop_reached;

// One more instruction of the thread and the machine (seq its last IOP): a program end held for it
// is raised, or else the thread's or the machine's instruction stop.
void count_instruction(CThreadState *thread, uint64_t seq)
{
    ThreadState *t = thread->thread;
    GenericMachine *machine = t->machine;
    t->Instruction_Number++;
    if (machine) machine->instruction_count++;
    if (thread->held_stop && seq >= thread->held_stop_seq) {
        __atomic_fetch_or(&stop_simulation, thread->held_stop, __ATOMIC_SEQ_CST);
        thread->held_stop = 0;
        stop_reached = true;
    } else if (t->Instruction_Number == t->stop_after_instructions) {
        Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
        t->stop_after_instructions = ~0ull;
        stop_reached = true;
    } else if (machine && machine->instruction_count == machine->instruction_limit) {
        Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
        machine->instruction_limit = ~0ull;
        stop_reached = true;
    }
}

// Takes the head group off its table after every IOP committed.
void gct_remove_head(GCT *gct, InstGroup *g, uint64_t now)
{
    CThreadState *thread = g->thread;
    const CCoreConfig *config = gct->config;
    if (gct->head != g) VANTOR_PANIC(g->first_iop, "GCT_remove: messed up.");
    gct->head = g->next;
    if (gct->head) {
        gct->head->prev = nullptr;
        if (gct->head->flags & GROUP_NTC) {
            uint64_t ntc = now + config->delay[CD_commit2nextNTC_delay];
            if (gct->head->ntc_tick < ntc) gct->head->ntc_tick = ntc;
        }
    } else {
        gct->tail = nullptr;
    }
    if (gct->n_groups) gct->n_groups--;
    tagcount_release(gct->credits, 1, config->delay[CD_gct_comp2use_delay]);
    InstGroup_free(thread, g);
    if (thread->groups_in_gct) thread->groups_in_gct--;
}

// Between the IOPs of one instruction the rest of it is still on its way from decode: refetching
// from the last IOP's address would run the instruction again.
void unstall_after_commit(CThreadState *thread, uint64_t resume)
{
    if (thread->last_uops_after == 0) IPipe_try_unstall(thread, resume, 0);
}

// The end of a pass over a table: its next head's completion starts no earlier than the commit
// stages allow.
void end_table_pass(GCT *gct, uint64_t now)
{
    const CCoreConfig *config = gct->config;
    uint64_t T = cycle_of(config);
    if (gct->head) {
        uint64_t start =
            now + T > config->delay[CD_commit_stages] ? now + T - config->delay[CD_commit_stages] : 0;
        if (gct->head->completion_start < start) gct->head->completion_start = start;
        GCT_mark_next_commit(gct);
    }
}

// Commits up to "groups_per_cycle" groups of the table; the pass ends after it, or waits a cycle
// after an instruction stop (first->resume_table).
void commit_table(GCT *gct, uint64_t now, GCT *first)
{
    const CCoreConfig *config = gct->config;
    uint32_t budget = config->count[CC_groups_per_cycle] ? config->count[CC_groups_per_cycle] : 1;
    while (budget--) {
        InstGroup *g = gct->head;
        if (!g || !g->commit_marked || g->commit_tick > now) break;
        CThreadState *thread = g->thread;
        if (g->last_iop && g->last_iop->sequence_number >= thread->flush_state.pending_flush_seq) return;
        if (g->exception_iop && !config->flag[CF_partial_group_flush] && g->first_iop && g->last_iop &&
            g->first_iop->fetch_group != g->last_iop->fetch_group) {
            IPipe_flush(thread, g->first_iop->sequence_number, g->first_iop->fetch.ea, FLUSH_INTR);
            thread->refetch_mark = 1;
            // The refetched instructions come back in groups of their own: grouped again, the
            // excepting one would be flushed with its group for ever.
            thread->single_i_group = 1;
            return;
        }
        count_in(g->first_iop ? g->first_iop->stats : nullptr, thread, CST_COMMITTED_GROUPS);
        thread->last_commit_tick = now;
        uint64_t resume = g->last_iop ? g->last_iop->next_address : 0;
        uint64_t exception_pc = 0, exception_seq = 0;
        uint32_t exception_word = 0;
        bool excepted = false;
        uint32_t done = 0;
        for (IOPDesc *iop = g->first_iop, *next; iop; iop = next) {
            next = iop->group_next;
            if (iop == g->exception_iop) {
                FlushException(iop);
                g->first_iop = iop;
                g->n_iops = (uint16_t)(g->n_iops - done);
                thread->last_uops_after = 0;
                exception_pc = iop->fetch.ea;
                exception_seq = iop->sequence_number;
                exception_word = iop->word;
                excepted = true;
                break;
            }
            uint64_t seq = iop->sequence_number;
            uint64_t pc = iop->fetch.ea;
            uint64_t next_address = iop->next_address;
            uint64_t msr = thread->thread->MSR.value;
            CThreadStats *bucket = iop->stats; // the record is given up by its commit
            int kind = IOP_commit(iop);
            if (kind) {
                g->first_iop = iop;
                g->n_iops = (uint16_t)(g->n_iops - done);
                IPipe_flush(thread, seq, pc, (uint8_t)kind);
                return;
            }
            done++;
            count_in(bucket, thread, CST_COMMITTED_IOPS);
            // The rest runs again from where a transactional access sent it, or behind a move to
            // the MSR that committed a new value: the instructions behind it ran under the old one
            // (translation, byte order, privilege), and in the other modes the next instruction
            // already runs under the new one. EE and RI change nothing an instruction does.
            uint64_t to = 0;
            uint8_t redirect = 0;
            if (thread->last_uops_after == 0 && thread->tm_redirect) {
                to = thread->tm_redirect;
                thread->tm_redirect = 0;
                redirect = FLUSH_NPC;
            } else if (thread->last_uops_after == 0 && ((msr ^ thread->thread->MSR.value) & ~(MSR_EE | MSR_RI))) {
                to = next_address;
                redirect = FLUSH_SRZ;
            }
            if (redirect) {
                if (next) {
                    g->first_iop = next;
                    g->n_iops = (uint16_t)(g->n_iops - done);
                } else {
                    gct_remove_head(gct, g, now);
                }
                IPipe_flush(thread, seq + 1, to, redirect);
                return;
            }
            if (stop_reached && next) {
                // The instruction stop ends the pass inside the group: the rest commits later.
                stop_reached = false;
                g->first_iop = next;
                g->n_iops = (uint16_t)(g->n_iops - done);
                return;
            }
        }
        // An interrupt made pending by the group (a write of a negative decrementer, an MSR that
        // enables a pending one) is delivered behind its last instruction, as in the other modes,
        // also when nothing follows it in the table: the front end may hold a younger instruction
        // there (an illegal one waiting to raise its interrupt), which the delivery flushes.
        const bool interrupt_due = thread->last_uops_after == 0 && thread->thread->interrupt_queue.head;
        if (!excepted) {
            gct_remove_head(gct, g, now);
            if (!thread->groups_in_gct && !interrupt_due) {
                if (stop_reached || stop_simulation) {
                    // The pass waits a cycle here: the next goes on from this point.
                    stop_reached = false;
                    first->resume_table = gct;
                    first->resume_thread = thread;
                    first->resume_address = resume;
                    first->resume_tick = now;
                    return;
                }
                unstall_after_commit(thread, resume);
                break;
            }
        }
        if (interrupt_due) {
            IPipe_flush(thread, thread->last_committed_seq + 1, excepted ? exception_pc : resume, FLUSH_INTR);
            if (excepted)
                IPipe_take_exception(thread, exception_pc, exception_seq, exception_word);
            else
                IPipe_deliver_exception(thread);
            return;
        }
        if (stop_reached) {
            stop_reached = false;
            break;
        }
    }
    end_table_pass(gct, now);
}

// One pass over the tables of a completion slot: the earliest tick worth waiting for, 0 after a
// commit, ~0 when nothing is due.
uint64_t commit_pass(GCT *first, uint32_t &at)
{
    CCoreConfig *config = first->config;
    GCT *tables = first - first->number;
    uint32_t slots = config->count[CC_completion_slots] ? config->count[CC_completion_slots] : 1;
    uint32_t n = config->count[CC_num_gcts] ? config->count[CC_num_gcts] : 1;
    uint32_t per_slot = n > first->number ? (n - first->number + slots - 1) / slots : 1;
    uint64_t later = ~0ull;
    for (uint32_t v = 0; v < per_slot; v++) {
        uint32_t k = (at + 1 + v) % per_slot;
        GCT *gct = &tables[first->number + k * slots];
        CThreadState *thread = gct->head ? gct->head->thread : nullptr;
        if (!thread || !gct->head->commit_marked) continue;
        uint64_t now = now_of(thread);
        if (gct->flush_block_tick && gct->flush_block_tick <= now) {
            uint64_t end = gct->flush_block_tick + gct->flush_block_delay;
            if (now >= end) {
                gct->flush_block_tick = 0;
            } else {
                if (end < later) later = end;
                continue;
            }
        }
        if (gct->head->commit_tick > now) {
            if (gct->head->commit_tick < later) later = gct->head->commit_tick;
            continue;
        }
        at = k;
        commit_table(gct, now, first);
        return 0;
    }
    return later;
}

// Whether a commit pass may wait within itself: a transactional access waits for the committed
// stores, and triggers run commands. The groups a pass may commit are the first few of each table.
bool commit_may_wait(GCT *first)
{
    GCT *tables = first - first->number;
    const CCoreConfig *config = first->config;
    uint32_t slots = config->count[CC_completion_slots] ? config->count[CC_completion_slots] : 1;
    uint32_t n = config->count[CC_num_gcts] ? config->count[CC_num_gcts] : 1;
    uint32_t per_slot = n > first->number ? (n - first->number + slots - 1) / slots : 1;
    uint32_t budget = config->count[CC_groups_per_cycle] ? config->count[CC_groups_per_cycle] : 1;
    for (uint32_t k = 0; k < per_slot; k++) {
        const GCT *gct = &tables[first->number + k * slots];
        const InstGroup *g = gct->head;
        if (!g || !g->commit_marked) continue;
        const GenericMachine *machine = g->thread ? g->thread->thread->machine : nullptr;
        if (machine && machine->threads_in_transaction > 0) return true;
        const TriggerTable *triggers = machine ? machine->trigger_table : nullptr;
        if (triggers && (triggers->pc_count || triggers->realpc_count)) return true;
        for (uint32_t b = 0; g && b < budget; g = g->next, b++)
            for (const IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
                if (iop->deferred_triggers) return true;
    }
    return false;
}

// One pass of the commit job: the rest of a pass that waited a cycle, then a commit pass over the
// slot's tables; the tick of the next pass, ~0 when nothing is due.
uint64_t commit_job_pass(GCT *first)
{
    if (job_pass_on_dispatcher() && commit_may_wait(first)) return JOB_PASS_OWN_STACK;
    uint64_t T = cycle_of(first->config);
    if (GCT *gct = first->resume_table) {
        first->resume_table = nullptr;
        unstall_after_commit(first->resume_thread, first->resume_address);
        end_table_pass(gct, first->resume_tick);
    }
    tsim_s *tsim = tsim_current();
    for (;;) {
        uint64_t now = tsim ? tsim->now : 0;
        uint64_t later = commit_pass(first, first->commit_at);
        if (later) return later;
        uint64_t after = tsim ? tsim->now : 0;
        // After a commit the next pass comes a cycle later; after a wait within the pass (on the
        // job's own stack) it comes at once.
        if (first->resume_table || after == now) return after + T;
    }
}

} // namespace

void IPipe_commit(void *argument)
{
    GCT *first = static_cast<GCT *>(argument);
    first->commit_at = 0;
    first->resume_table = nullptr;
    CycleCore_run_passes(first->head_completed, [](void *g) { return commit_job_pass(static_cast<GCT *>(g)); }, first);
}

namespace
{

// After an access at commit inside a transaction: a failure it recorded is handed over (rollback
// to the failure handler) and a load delivered again lets the younger instructions run again; the
// instruction continues at tm_redirect once its last IOP commits.
void transaction_after_access(CThreadState *thread, IOPDesc *iop, uint64_t msr_before, bool redelivered)
{
    if (thread->thread->htm_failure_pending && iop->row) {
        uint8_t slots = iop->use_slots, deferred = iop->defer_side_effects;
        iop->use_slots = 0; // the rollback writes the architected registers
        iop->defer_side_effects = 1;
        bool handed_over = !transaction_post_check(iop, thread->thread, iop->row, msr_before) ||
                           !thread->thread->htm_failure_pending;
        iop->use_slots = slots;
        iop->defer_side_effects = deferred;
        if (handed_over) {
            thread->tm_redirect = iop->next_address;
            return;
        }
    }
    if (redelivered && !thread->tm_redirect) thread->tm_redirect = iop->next_address;
}

// A committed branch: taken or not, unconditional (I-form, or BO with both "ignore" bits), and
// mispredicted when it went elsewhere than the front end had fetched.
void count_branch(CThreadStats *bucket, CThreadState *thread, const IOPDesc *iop)
{
    uint32_t opcode = iop->word >> 26, bo = (iop->word >> 21) & 31;
    count_in(bucket, thread, CST_BR_ALL_COMMITTED);
    if (iop->branch_taken) count_in(bucket, thread, CST_BR_TAKEN_COMMITTED);
    if (opcode == 18 || (bo & 0x14) == 0x14) count_in(bucket, thread, CST_BR_UNCOND_COMMITTED);
    if (iop->next_address != iop->expected_next_address)
        count_in(bucket, thread, CST_BR_MISPREDICTED_COMMITTED);
}

} // namespace

int IOP_commit(IOPDesc *iop)
{
    CThreadState *thread = iop->cthread;
    ThreadState *t = thread->thread;
    GenericMachine *machine = t->machine;
    const CCoreConfig *config = thread->config;
    if (machine && machine->trigger_table && machine->trigger_table->pc_count)
        Trigger_PC__Find(machine, iop->fetch.ea, t, 1);
    uint64_t msr_before = t->MSR.value;
    bool redelivered =
        iop->mem_op && !config->flag[CF_in_order_pipeline] && MMU_commit_transactional_access(thread, iop);
    int kind = IOP_commit_regs(iop);
    if (kind) return kind;
    // The CFAR write of a taken branch or an interrupt return, kept since its routine ran.
    if (iop->cfar_held) {
        iop->cfar_held = 0;
        iSET_CFAR(iop, iop->cfar_value);
    }
    if (redelivered || t->htm_failure_pending) transaction_after_access(thread, iop, msr_before, redelivered);
    Event_Instruction_Commit(iop);
    if (iop->closes_eat && thread->eat && thread->eat->size) EAT_last_committed(thread, iop->fetch.ea);
    if (thread->lv_tags && iop->op_type == OPTYPE_LOAD) MMU_LRQ_commit(thread, iop);
    if (thread->sv_tags && iop->store_part >= 2) MMU_SRQ_commit(thread, iop);
    thread->last_committed_group = iop->fetch_group;
    thread->last_committed_seq = iop->sequence_number;
    thread->last_uops_after = iop->iid;
    if (iop->ucode_id == 0) thread->last_instr_op_type = iop->op_type;
    CThreadStats *bucket = iop->stats ? iop->stats : thread->cur_stats;
    if (iop->row && bucket && bucket->row_count) bucket->row_count[iop->row->id]++;
    if (iop->iid == 0) {
        count_in(bucket, thread, CST_COMMITTED_BY_TYPE + op_index(thread->last_instr_op_type));
        thread->arch_pc = iop->next_address;
        count_instruction(thread, iop->sequence_number);
    }
    if (iop->row && (iop->row->class_flags & II_BRANCH)) {
        count_branch(bucket, thread, iop);
        BIQEntry *entry = static_cast<BIQEntry *>(iop->biq_entry);
        if (config->flag[CF_br_stats]) BPred_stats_collect(thread, iop);
        if (entry) {
            if (entry->link == 1) LRStack_commit_push(thread, iop);
            BIQ_free(thread, entry);
            iop->biq_entry = nullptr;
        }
        if (get_debug_flag(ITRACE_DEBUG_BRANCH) > 0) ITrace_branch(iop);
    }
    ITrace_commit(iop);
    if (iop->deferred_triggers) CycleCore_inst_complete_trigger(iop);
    IOP_free(iop);
    return 0;
}

void IOP_free(IOPDesc *iop)
{
    iop->mem_op = nullptr;
    iop->sequence_number++;
    iop->valid = 0;
    iop->defer_side_effects = 0;
    iop->addr_only = 0;
    iop->group = nullptr;
    iop->group_next = nullptr;
    if (!iop->keep) return_Instruction(iop);
}

namespace
{

// Delivers through a record of its own that stands for the instruction (word) the interrupt
// refers to: the architected state takes it, new MSR and PC going to the thread, not to the
// record's next address.
int32_t deliver_for(CThreadState *thread, const uint32_t *word)
{
    IOPDesc iop;
    INITIAL_IOP(&iop, thread->thread);
    iop.defer_side_effects = 0;
    iop.addr_only = 0;
    if (word) iop.word = *word;
    return DeliverException(&iop);
}

} // namespace

int32_t IPipe_deliver_exception(CThreadState *thread)
{
    int32_t delivered = deliver_for(thread, nullptr);
    thread->arch_pc = thread->thread->PC.value;
    return delivered;
}

void IPipe_take_exception(CThreadState *thread, uint64_t address, uint64_t seq, uint32_t word)
{
    // The architected PC is the interrupted instruction's (fetch has moved on), as the other modes
    // have it at delivery: an interrupt that comes back to it with the same MSR stops the run.
    thread->thread->PC.value = address;
    int32_t delivered = deliver_for(thread, &word);
    thread->arch_pc = thread->thread->PC.value;
    count_instruction(thread, seq);
    stop_reached = false; // the pass ends with the delivery anyway
    if (delivered && stop_simulation) Stop_The_Simulation(STOP_INSTRUCTION_EXCEPTION);
}

void IOP_wait_text(IOPDesc *iop, char *text, unsigned long size)
{
    InstGroup *g = iop->group;
    if (!g) {
        snprintf(text, size, "dispatch (it waits in a dispatch queue)");
    } else if (!g->dispatch_tick) {
        // Its group is still in a dispatch queue: waiting for a completion table entry, queue or
        // load/store credits, or rename registers (renaming stops at the first IOP without them).
        snprintf(text, size, "dispatch (its group waits in a dispatch queue, %u of its %u IOPs renamed)",
                 (unsigned)g->renamed, (unsigned)g->n_iops);
    } else if (!iop->finished && (iop->src_waiting || iop->src_pending)) {
        snprintf(text, size, "its source registers (not yet scheduled 0x%X, value still to come 0x%X)",
                 iop->src_waiting, iop->src_pending);
    } else if (!iop->finished && iop->mem_op) {
        const MemOP *m = iop->mem_op;
        snprintf(text, size, "the load/store unit (memory entry kind 0x%X state 0x%X, address 0x%016lX)",
                 m->kind, m->state, (unsigned long)m->ea);
    } else if (!iop->finished) {
        snprintf(text, size, "issue and execution (ready at tick %lu)", (unsigned long)iop->time_stamp);
    } else if (!g->commit_marked) {
        IOPDesc *late = g->first_iop;
        while (late && late->finished)
            late = late->group_next;
        if (!late || late == iop) {
            snprintf(text, size, "the rest of its group to finish");
            return;
        }
        char code[256] = "";
        if (late->row) disassemble(code, sizeof code, late, late->thread->address_width == 64);
        char inner[256];
        IOP_wait_text(late, inner, sizeof inner);
        snprintf(text, size, "its group, whose unfinished IOP at PC=0x%016lX (%s) waits for %s",
                 (unsigned long)late->fetch.ea, code, inner);
    } else {
        snprintf(text, size, "commit (its group may commit at tick %lu)", (unsigned long)g->commit_tick);
    }
}

namespace
{

// The thread's oldest instruction in flight: the first of its completion table's groups, else the
// first waiting in a dispatch queue.
IOPDesc *oldest_in_flight(CThreadState *thread)
{
    for (InstGroup *g = thread->gct ? thread->gct->head : nullptr; g; g = g->next)
        if (g->thread == thread && g->first_iop) return g->first_iop;
    return DispatchQ_first_iop(thread);
}

void report_stall(CThreadState *thread, uint64_t cycles)
{
    IOPDesc *iop = oldest_in_flight(thread);
    if (!iop) {
        sim_error("Core model: thread %s committed nothing for %lu cycles: nothing is in flight and nothing is "
                  "fetched at PC=0x%016lX",
                  thread->thread->name ? thread->thread->name : "?", (unsigned long)cycles,
                  (unsigned long)thread->thread->PC.value);
        return;
    }
    char what[256] = "";
    char text[512] = "";
    if (iop->row) disassemble(text, sizeof text, iop, thread->thread->address_width == 64);
    IOP_wait_text(iop, what, sizeof what);
    sim_error("Core model: thread %s committed nothing for %lu cycles with instructions in flight; the oldest "
              "is at PC=0x%016lX (%s) and waits for %s",
              thread->thread->name ? thread->thread->name : "?", (unsigned long)cycles, (unsigned long)iop->fetch.ea,
              text[0] ? text : "no instruction", what);
}

} // namespace

void IPipe_stall_watch(void *argument)
{
    CCoreState *core = static_cast<CCoreState *>(argument);
    const CCoreConfig *config = core->config;
    const uint64_t bound = config->count[CC_stall_stop_cycles];
    const uint64_t T = cycle_of(config);
    const uint64_t step = (bound / 8 ? bound / 8 : 1) * T;
    const uint32_t n = config->threads;
    GenericMachine *machine = n && core->threads[0].thread ? core->threads[0].thread->machine : nullptr;
    uint64_t previous = 0;
    for (;;) {
        // Outside CYCLE mode the pipeline is drained and the watch waits.
        if (machine && machine->cycle_mode) counter_sync(machine->cycle_mode);
        current_delay_ticks(step);
        for (uint32_t k = 0; k < n; k++) {
            CThreadState *thread = &core->threads[k];
            uint64_t now = now_of(thread);
            // A thread is busy with instructions in flight, or with decoding (or flushing) since the
            // last look: a thread that keeps refetching without committing (an interrupt delivered
            // again and again) is stuck too; one idle since the last look is not.
            bool busy = thread->in_flight || thread->last_decode_tick > previous ||
                        (thread->stall_reason == STALL_RUNNING && thread->thread->stall_reason == 0 &&
                         thread->thread->x_threadState == CPU_RUNNING);
            // Progress is a completed instruction: IOPs of an instruction whose last IOP takes an
            // interrupt commit without completing it.
            uint64_t done = thread->thread->Instruction_Number;
            if (!busy || done != thread->watch_seq || !thread->watch_since) {
                thread->watch_seq = done;
                thread->watch_since = now;
                continue;
            }
            if (now - thread->watch_since < bound * T) continue;
            report_stall(thread, (now - thread->watch_since) / T);
            thread->watch_since = now;
        }
        previous = n ? now_of(&core->threads[0]) : 0;
    }
}
