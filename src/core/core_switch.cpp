// The core model's mode switch and thread-state hooks.
#include "core/core_switch.h"

#include <cstdarg>
#include <cstdio>

#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/cycle_core_guest.h"
#include "core/cycle_core_tcl.h"
#include "core/ifetch.h"
#include "core/lsu_calls.h"
#include "exec/cycle_reg_triggers.h"
#include "interrupts/hooks/exception_start.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/hooks/core_state.h"
#include "processor/hooks/cycle_core_smt.h"
#include "processor/hooks/disassembler.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/prints/instruction_prints.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

int32_t CycleCore_saved_bogushalt;

namespace
{

bool in_cycle_mode(const GenericMachine *machine)
{
    return machine && machine->mode == MODE_CYCLE;
}

uint64_t now_tick(GenericMachine *machine)
{
    if (!machine || !machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    return machine->tsim->now;
}

uint64_t cycle_ticks(const CThreadState *c)
{
    return CCoreConfig_clock_ticks(c->config);
}

// The last cycle boundary before now and the resume tick one cycle later.
void restart_timing(CThreadState *c, GenericMachine *machine)
{
    uint64_t T = c->config->ticks_per_cycle ? c->config->ticks_per_cycle : 1;
    if (tsim_current()) {
        uint64_t now = now_tick(machine);
        c->last_cycle_tick = now < T ? now : now - T;
    } else {
        c->last_cycle_tick = 0;
    }
    c->resume_tick = c->last_cycle_tick + T;
}

void apply_priority(CThreadState *c)
{
    CycleCore_set_smt_priority(c->thread, c->thread->x_smt_priority);
}

// Where fetch must restart when nothing is dispatched: decode's oldest held IOP, else the fetch
// buffer's oldest instruction, else a block fetched and not yet scanned, else the thread's fetch
// address (the thread's PC runs ahead of what the front end holds).
uint64_t undecoded_address(const CThreadState *c)
{
    if (c->decode_wait && c->decode_held && c->decode_held[0]) return c->decode_held[0]->fetch.ea;
    const IFB *ifb = c->ifb;
    if (ifb && ifb->used) {
        const IFBEntry *head = &ifb->entries[ifb->head];
        if (head->idx < head->max) return head->insts[head->idx].pc;
    }
    const IFU *ifu = c->ifu;
    if (ifu && ifu->fetched_count && ifu->fetch_iop && ifu->fetch_iop->cthread == c)
        return ifu->fetch_iop->fetch.ea;
    return c->thread->PC.value;
}

// The first architected instruction of the thread after the one at iop, in its completion table.
IOPDesc *next_instruction(CThreadState *c, IOPDesc *iop)
{
    IOPDesc *at = iop->group_next;
    for (InstGroup *g = iop->group; g; g = g->next, at = g ? g->first_iop : nullptr) {
        if (g->thread != c) continue;
        for (; at; at = at->group_next)
            if (at->ucode_id == 0 && at->fetch.ea != iop->fetch.ea) return at;
    }
    return nullptr;
}

// Flushes the thread behind the instruction it is executing: the first renamed architected
// instruction of its completion table, else the first of its instructions waiting in a dispatch
// queue, else, when nothing is in flight, everything after the last committed one. An instruction
// the caches have already performed (a store-conditional sent at the head of the table) is left to
// commit: run again, it would find its reservation used and fail.
void flush_behind_current(CThreadState *c)
{
    bool noted = false;
    IOPDesc *from = GCT_first_renamed_iop(c, &noted);
    while (from && MMU_store_performed(from)) {
        noted = true;
        from = next_instruction(c, from);
    }
    if (!from) from = DispatchQ_first_iop(c);
    if (from)
        IPipe_flush(c, from->sequence_number, from->fetch.ea, FLUSH_QUARN);
    else if (!noted)
        IPipe_flush(c, c->last_committed_seq + 1, undecoded_address(c), FLUSH_QUARN);
}

// The thread's PC goes back to fetch's next address, which it showed the architected PC in place
// of between runs; a PC written meanwhile (a command, a checkpoint) stays, and is the architected
// one from then on.
void show_fetch_pc(CThreadState *c)
{
    if (!c->pc_shown) return;
    c->pc_shown = 0;
    ThreadState *thread = c->thread;
    if (thread->PC.value == c->arch_pc)
        thread->PC.value = c->held_fetch_pc;
    else
        c->arch_pc = thread->PC.value;
}

// Between runs a running thread's PC shows the address of its next instruction to commit, as the
// other engines have it at the same instruction count; fetch's own address is kept for the next
// run.
void show_architected_pc(CThreadState *c)
{
    if (c->pc_shown || !c->thread || c->stall_reason == STALL_NOT_RUNNING) return;
    c->held_fetch_pc = c->thread->PC.value;
    c->thread->PC.value = c->arch_pc;
    c->pc_shown = 1;
}

// Calls fn for every core of the model that belongs to the machine.
template <typename Fn> void each_core_of(GenericMachine *machine, Fn fn)
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!global.fixed || !ccoreArray.cores) return;
    for (uint32_t j = 0; j < global.n_cores; j++) {
        CCoreState *core = ccoreArray.cores[j];
        if (core && core->processor && core->processor->machine == machine) fn(core);
    }
}

// Calls fn for every thread of the model that belongs to the machine.
template <typename Fn> void each_thread_of(GenericMachine *machine, Fn fn)
{
    each_core_of(machine, [&](CCoreState *core) {
        for (uint32_t t = 0; t < core->config->threads; t++)
            if (core->threads[t].thread) fn(&core->threads[t]);
    });
}

void drain_and_restart(CThreadState *c, GenericMachine *machine)
{
    IOPDesc local;
    INITIAL_IOP(&local, c->thread);
    if (in_cycle_mode(machine)) flush_behind_current(c);
    uint64_t T = cycle_ticks(c);
    // Wait cycle by cycle for the fetch buffer and the pipeline to empty; only a job can wait.
    while ((c->ifb && c->ifb->used) || c->in_flight) {
        if (!tsim_active_job) break;
        current_delay_ticks(T);
    }
    MMU_SRQ_drain(c, &local);
    IPipe_unstall(c, c->config->delay[CD_icache_latency]);
}

// A switch out of CYCLE leaves every thread between two instructions: nothing fetched, nothing in
// flight. Work left there (a block fetched for a thread after its drain) would go on at the next
// entry into CYCLE, its stores sent over what the other engine stored meanwhile: it is reported.
void report_left_in_flight(const CThreadState *c)
{
    const uint32_t fetched = c->ifb ? c->ifb->used : 0;
    if (!c->in_flight && !fetched) return;
    sim_error("Core model: thread %s left CYCLE mode with %u instructions in flight and %u in its fetch buffer",
              c->thread->name ? c->thread->name : "?", (unsigned)c->in_flight, (unsigned)fetched);
}

} // namespace

void CycleCore_switch_mode(void *, GenericMachine *machine, uint32_t new_mode)
{
    if (!machine) return;
    bool was_cycle = machine->mode == MODE_CYCLE, entering = new_mode == MODE_CYCLE;
    if (!was_cycle && !entering) return;
    CycleCore_fix(machine);
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!global.fixed || !ccoreArray.cores) return;

    if (!global.cycle_mode_bogushalt && global.n_threads > global.n_cores) {
        if (entering && !was_cycle) {
            CycleCore_saved_bogushalt = Get_BogusHalt();
            Set_BogusHalt(0);
        } else if (!entering) {
            Set_BogusHalt(CycleCore_saved_bogushalt);
        }
    }
    uint64_t now = tsim_current() ? now_tick(machine) : 0;
    // The stores the drain below sends keep what was written over them since the last stop.
    for (uint32_t j = 0; j < global.n_cores; j++)
        MMU_SRQ_run_starting(ccoreArray.cores[j]);
    for (uint32_t j = 0; j < global.n_cores; j++) {
        CCoreState *core = ccoreArray.cores[j];
        for (uint32_t t = 0; t < core->config->threads; t++) {
            CThreadState *c = &core->threads[t];
            ThreadState *thread = c->thread;
            if (!thread) continue;
            show_fetch_pc(c);
            // The translator's re-entry marker is not kept by this simulator's translator: its
            // code always re-enters through the thread's PC.
            if (c->stall_reason != STALL_NOT_RUNNING) drain_and_restart(c, machine);
            restart_timing(c, machine);
            c->saved_pc = thread->PC.value;
            c->arch_pc = thread->PC.value;
            // The buckets' elapsed time runs while the machine is in CYCLE mode.
            CThreadStats_timing(c, entering);
            if (!entering) continue;
            CThreadStats_bucket_set_default(c);
            CThreadStats_bucket_activated(c);
            c->last_commit_tick = now;
            apply_priority(c);
            if (c->ifu) c->ifu->smt_decode_counter = 0;
            if (c->ifb) c->ifb->uc_pa = ~0ull;
            c->ucode_redecode_pending = 0;
            c->eat_enabled = c->config->count[CC_eat_size] != 0;
            if (c->config->flag[CF_reset_seq_after_flush]) c->fetch_group_id = 1;
        }
    }
    for (uint32_t j = 0; j < global.n_cores; j++)
        CycleCore_adjust_ii_iops(ccoreArray.cores[j], entering ? 1 : 0);
    if (!entering) each_thread_of(machine, report_left_in_flight);
}


// Weak so that the run-control tests can watch which threads the processor reports.
__attribute__((weak)) void Thread_changing_state(ThreadState *thread)
{
    CThreadState *c = CycleCore_thread(thread);
    if (!c) return;
    switch (thread->x_threadState) {
    case CPU_NOT_BOOTED:
    case CPU_STALLED:
    case CPU_WAIT: // a waiting thread fetches nothing either
        if (c->stall_reason != STALL_NOT_RUNNING) IPipe_stall_thread(c, STALL_NOT_RUNNING);
        break;
    case CPU_RUNNING:
        if (c->stall_reason == STALL_NOT_RUNNING) {
            IPipe_unstall(c, c->config->delay[CD_icache_latency]);
            apply_priority(c);
            restart_timing(c, thread->machine);
            c->arch_pc = thread->PC.value;
        }
        break;
    default:
        sim_panic("Thread_changing_state: unknown state %d", (int)thread->x_threadState);
    }
}

void Processor_changing_state(ProcessorState *processor)
{
    CCoreState *core = CycleCore_core(processor);
    if (!core) return;
    for (uint32_t t = 0; t < core->config->threads; t++)
        if (core->threads[t].thread) Thread_changing_state(core->threads[t].thread);
}

void CycleCore_set_smt_priority(ThreadState *thread, int32_t priority)
{
    CThreadState *c = CycleCore_thread(thread);
    if (!c || !c->core) return;
    CCoreState *core = c->core;
    uint32_t p = priority < 0 ? 0 : priority > 6 ? 6 : (uint32_t)priority;
    uint32_t old = c->smt_priority;
    c->smt_priority = p;
    uint32_t threads = core->config->threads;
    auto recompute_all = [&]() {
        for (uint32_t i = 0; i < threads; i++) {
            CThreadState *other = &core->threads[i];
            other->weight = other->weight_left =
                (uint16_t)(1u << (core->max_smt_priority - other->smt_priority));
        }
    };
    if (p > core->max_smt_priority) {
        core->max_smt_priority = p;
        recompute_all();
    } else if (core->config->flag[CF_hw_adjust_priority] && old > p && old == core->max_smt_priority) {
        uint32_t highest = 0;
        for (uint32_t i = 0; i < threads; i++)
            if (core->threads[i].smt_priority > highest) highest = core->threads[i].smt_priority;
        core->max_smt_priority = highest;
        recompute_all();
    } else {
        c->weight = c->weight_left = (uint16_t)(1u << (core->max_smt_priority - p));
    }
}

void CycleCore_set_user_mode(ThreadState *thread)
{
    CThreadState *c = CycleCore_thread(thread);
    if (!c || !in_cycle_mode(thread->machine)) return;
    CThreadStats_bucket_set_default(c);
}

void CycleCore_thread_delay(ThreadState *thread, uint64_t cycles)
{
    CThreadState *c = CycleCore_thread(thread);
    if (!c) return;
    if (c->cur_stats) c->cur_stats->counter[CST_THREAD_DELAYS]++;
    c->resume_tick = now_tick(thread->machine) + cycles * cycle_ticks(c);
}

void CycleCore_barrier(ThreadState *thread, int32_t participants, int32_t arrived)
{
    CThreadState *c = CycleCore_thread(thread);
    if (!c) return;
    if (arrived < participants) {
        IPipe_stall_thread(c, STALL_BARRIER);
        return;
    }
    for (uint32_t t = 0; t < ccoreGlobalConfig.n_threads; t++) {
        CThreadState *waiting = ccoreArray.threads[t];
        if (waiting->stall_reason == STALL_BARRIER) IPipe_unstall(waiting, 0);
    }
}

void CycleCore_TCL_forced(ThreadState *thread)
{
    CThreadState *c = CycleCore_thread(thread);
    if (!c || !in_cycle_mode(thread->machine)) return;
    bool shown = c->pc_shown;
    show_fetch_pc(c);
    flush_behind_current(c);
    // Between runs the PC goes on showing the architected one; a PC the command writes replaces it.
    if (shown) show_architected_pc(c);
}

void CycleCore_run_starting(GenericMachine *machine)
{
    each_thread_of(machine, show_fetch_pc);
    each_core_of(machine, MMU_SRQ_run_starting);
}

// Between runs the architected state is the other engines' at the same instruction count: each
// thread's PC is its next instruction to commit, and memory holds the committed stores still
// queued for the caches.
void CycleCore_run_stopped(GenericMachine *machine)
{
    if (!in_cycle_mode(machine)) return;
    each_thread_of(machine, show_architected_pc);
    each_core_of(machine, MMU_SRQ_run_stopped);
}

void CycleCore_thread_disabled(IOPDesc *iop)
{
    if (!iop || !iop->thread || !in_cycle_mode(iop->thread->machine)) return;
    CThreadState *c = CycleCore_thread(iop->thread);
    if (c) IPipe_flush(c, iop->sequence_number + 1, iop->next_address, FLUSH_SRZ);
}

void CycleCore_exception_start(ThreadState *, uint64_t) {}
void CycleCore_exception_return(ThreadState *, uint64_t) {}

void CycleCore_inst_complete_trigger(IOPDesc *iop)
{
    if (!iop || !iop->deferred_triggers) return;
    uint8_t flags = iop->deferred_triggers;
    Handle_Trigger_After_Instruction(iop);
    if (flags & 2) Scan_CycleMode_Reg_Read_Triggers(iop);
    if (flags & 4) Scan_CycleMode_Reg_Write_Triggers(iop);
}

namespace
{

// The instruction line of the core's messages: "ins=0x%08X: <disassembly>".
void print_instruction(IOPDesc *iop)
{
    if (!iop) return;
    ThreadState *thread = iop->thread;
    iop->msr = thread ? thread->MSR.value : iop->msr;
    char text[4096];
    text[0] = 0;
    if (iop->row) disassemble(text, sizeof text, iop, thread && thread->address_width == 64);
    Dump_print(0, "ins=0x%08X: %s\n", iop->word, text);
}

} // namespace

int VANTOR_WARN(IOPDesc *iop, const char *format, ...)
{
    print_instruction(iop);
    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    sim_warning(2, "%s", message);
    return 0;
}

void VANTOR_PANIC(IOPDesc *iop, const char *format, ...)
{
    print_instruction(iop);
    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    sim_panic("%s", message);
}
