// The thread job and its chunk loop.
#include "exec/thread_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "exec/fast_interpreter.h"
#include "exec/hooks/engines.h"
#include "exec/instruction_hooks.h"
#include "exec/interpreter.h"
#include "exec/interpreter_inline.h"
#include "exec/step_share.h"
#include "interrupts/interrupt_delivery.h"
#include "interrupts/interrupt_queue.h"
#include "interrupts/interrupt_raisers.h"
#include "interrupts/msr_write.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "mmu/data_path_hooks.h"
#include "mmu/hooks/pc_triggers.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/htm.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/run_control.h"
#include "processor/run/run_gate.h"
#include "processor/run/smt.h"
#include "processor/spr/spr_services.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_domain.h"
#include "processor/time/time_registers.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"
#include "runtime/watch_epoch.h"

int32_t chunk_instruction_limit = -1;

namespace
{

// The thread whose job has just found that it can run without waiting: the first instruction of
// its next SIMPLE step needs no second look (nothing runs in between).
thread_local ThreadState *checked_thread = nullptr;

constexpr int DEBUG_CATEGORY_INSTRUCTIONS = 12, DEBUG_CATEGORY_INSTRUCTIONS_ALSO = 14;
constexpr uint32_t INTERPRETED_CHUNK = 500;
// The fewest cycles a FAST chunk is cut to by a job due later than now.
constexpr uint32_t FAST_LEAST_CHUNK = 64;
constexpr int32_t EXIT_REASON_TRANSACTION = 51;
constexpr uint64_t MSR_TS_BITS = 0x0000000600000000ull;
constexpr int COVERAGE_LINE = 200;

uint64_t ticks_per_cycle(const ProcessorState *core)
{
    return core && core->core_domain && core->core_domain->ticks_per_cycle
               ? core->core_domain->ticks_per_cycle
               : 1;
}

uint32_t stop_word()
{
    return __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST);
}

bool chunky_mode_allowed(uint32_t mode)
{
    return chunk_instruction_limit > 0 &&
           (mode == MODE_TURBO || mode == MODE_SIMPLE || mode == MODE_NAMELESS);
}

uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

bool mode_has_engine(uint32_t mode)
{
    switch (mode) {
    case MODE_TURBO:
    case MODE_PTURBO:
    case MODE_LOOSE:
    case MODE_FAST:
    case MODE_WARMUP:
    case MODE_NAMELESS:
        return true;
    default:
        return false;
    }
}

// The chunk's instruction count; *engine says whether an engine may take it, *wait that the
// thread runs nothing now: its share of the machine's step is done while other threads still run
// theirs.
uint32_t chunk_size(ThreadState *thread, bool *engine, bool *wait)
{
    GenericMachine *machine = thread->machine;
    uint32_t mode = machine->mode;
    uint32_t n = 0;
    *engine = true;
    *wait = false;

    switch (mode) {
    case MODE_TURBO:
    case MODE_PTURBO:
    case MODE_NAMELESS:
        n = (uint32_t)machine->turbo_maximum;
        break;
    case MODE_LOOSE:
    case MODE_FAST:
    case MODE_WARMUP:
        n = INTERPRETED_CHUNK;
        break;
    default:
        n = 0;
        break;
    }
    if (chunky_mode_allowed(mode)) n = (uint32_t)chunk_instruction_limit;

    // The instructions left before the thread's stop count or the machine's instruction limit.
    uint64_t deficit = ~0ull, step_deficit = ~0ull;
    if (thread->stop_after_instructions > thread->Instruction_Number)
        deficit = thread->stop_after_instructions - thread->Instruction_Number;
    if (machine->instruction_limit > machine->instruction_count)
        step_deficit = machine->instruction_limit - machine->instruction_count;
    deficit = std::min(deficit, step_deficit);
    if (n > 1 && deficit < n) n = (uint32_t)deficit;
    // An engine runs a thread many instructions at a time: under a step of the machine with several
    // threads, each thread's chunks end where its share of the step ends (PTURBO's tasks end there
    // too, pturbo_service.cpp), and the step's last cycle is left to the interpreter (one
    // instruction a chunk, the threads in the kernel's order), so that the step stops where SIMPLE
    // stops it.
    if (n >= 1 && mode_has_engine(mode)) {
        bool last = false;
        const uint64_t share = Step_Share_Now(thread, &last);
        if (share != ~0ull) {
            const uint64_t passes = last ? share - 1 : share;
            if (passes > 0) {
                n = (uint32_t)std::min<uint64_t>(n, passes);
            } else if (last) {
                *engine = false;
                return 1;
            } else {
                *wait = true;
                return 0;
            }
        }
    }
    // The fast interpreter counts a run's instructions before their time passes: a chunk that would
    // reach the end of the machine's step stops one short, and the interpreter runs the instruction
    // that ends the step in its own cycle, as SIMPLE does. With a cycles-per-instruction setting the
    // engine's time is its own, and a thread's own stop count is no step: nothing is handed over.
    const bool counted_first =
        (mode == MODE_LOOSE || mode == MODE_FAST || mode == MODE_WARMUP) && machine->cpi <= 0.0f;
    if (n >= 1 && counted_first && step_deficit <= n && step_deficit == deficit) {
        n = (uint32_t)deficit - 1;
        if (n == 0) {
            *engine = false;
            return 1;
        }
    }
    if (n > 1) {
        uint64_t cycle = GenericMachine__BaseCycles(machine);
        if (cycle <= machine->cycle_limit + 1) n = min_u32(n, (uint32_t)(machine->cycle_limit - cycle + 1));
    }
    if (n > 1) {
        uint32_t capped = ThreadState__DecLimits(thread, 0, n);
        if (capped < n) n = capped;
    }
    if (n > 1 && mode == MODE_FAST) {
        uint64_t t = ticks_until_next_event();
        if (t == 0) {
            *engine = false;
            return 1;
        }
        // All ones: no other event is scheduled, so nothing caps the chunk (the rounding-up
        // division would wrap to 0 there).
        if (t != ~0ull) {
            uint64_t tpc = ticks_per_cycle(thread->processor);
            uint32_t c = (uint32_t)((t + tpc - 1) / tpc);
            // A job due a few cycles on (most often another hardware thread's next chunk) cuts
            // the chunk to no fewer than FAST_LEAST_CHUNK cycles: threads that reach the same
            // cycle would otherwise go on in step, one instruction, one call of the engine and
            // one job switch each at a time, for as long as both run.
            if (c < FAST_LEAST_CHUNK) c = FAST_LEAST_CHUNK;
            if (c < n) n = c;
        }
    }
    if (n > 1 && thread->smt_delay_factor != 0) {
        n = (uint32_t)(n / (thread->smt_delay_factor + 1));
        if (n == 0) {
            *engine = false;
            return 1;
        }
    }
    if (n == 0) {
        *engine = false;
        return 1;
    }
    return n;
}

// A thread whose share of the machine's step is done waits for the others: behind the other jobs
// of its cycle, or until the passes of the others in flight end (their counts end the step).
void wait_for_step(ThreadState *thread)
{
    GenericMachine *machine = thread->machine;
    const uint64_t tick = tsim_current() ? tsim_current()->now : 0;
    // What the threads did: counted, or in passes whose time is being charged, or in PTURBO tasks.
    uint64_t work = 0;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *other = GenericMachine__Thread(machine, (int32_t)i);
        if (!other) continue;
        work += other->Instruction_Number + other->turbo.not_reported;
        if (pturbo_uncounted_since(other) != ~0ull) work += (uint64_t)other->turbo.pturbo_done;
    }
    // Each waiting thread remembers its own last look: several wait in one cycle, taking turns.
    if (thread->step_wait_work != work + 1 || thread->step_wait_tick != tick) {
        thread->step_wait_tick = tick;
        thread->step_wait_work = work + 1;
        current_delay_ticks(0);
        return;
    }
    // Nothing else ran in this cycle: the passes that end the step end later.
    uint64_t until = 0;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *other = GenericMachine__Thread(machine, (int32_t)i);
        if (other && other != thread && other->turbo.not_reported != 0 && other->turbo.delay_to_cycle > until)
            until = other->turbo.delay_to_cycle;
    }
    const ProcessorState *core = thread->processor;
    const uint64_t now = core && core->core_domain ? TD_get_current_cycles(core->core_domain) : 0;
    Thread_delay_cycles(thread, until > now ? until - now : 1);
}

// Translations made without the check of the words they run ("turbo/standalone" over memory in
// one piece) hear of every instruction the loop interprets in a translating mode: one made from
// older code than the instruction just run must not be entered by the thread again.
void tell_unchecked_translations(ThreadState *thread, GenericMachine *machine, IOPDesc *iop)
{
    if (!machine->turbo_standalone || machine->memory_alloc_size != 0) return;
    const uint8_t *page = interp::fetch_host_page(thread, iop->fetch.pa & interp::PAGE_MASK_4K);
    if (page)
        turbo_interpreted(thread, reinterpret_cast<uint64_t>(page) + (iop->fetch.pa & ~interp::PAGE_MASK_4K));
}

void write_coverage_line(IOPDesc *iop)
{
    char line[COVERAGE_LINE + 1];
    PrintArchitecturalCoverage(line, COVERAGE_LINE, iop, (iGET_MSR(iop) & MSR_SF) ? 1 : 0);
    line[COVERAGE_LINE] = '\0';
    fprintf(Quarn_Architectural_Coverage_File, "%s\n", line);
}

bool coverage_on(const ProcessorState *core)
{
    return core->options[PO_ARCHITECTURAL_COVERAGE_SCHEMA1] && Quarn_Architectural_Coverage_File;
}

// The switches of SIMPLE's loop whose tests a quiet step skips, all off: interpret_one's, the
// instruction debug prints and the coverage lines.
bool loop_quiet(const ThreadState *thread)
{
    return quiet_switches(thread) && debug_state[DEBUG_CATEGORY_INSTRUCTIONS] <= 0 &&
           debug_state[DEBUG_CATEGORY_INSTRUCTIONS_ALSO] <= 0 && !coverage_on(thread->processor);
}

// Tracing, profiling and instruction mix of an interpreted instruction, and the already-counted
// address; false when a trace record was written (it may have changed any switch).
[[gnu::noinline]] bool record_interpreted(ThreadState *thread, IOPDesc *iop)
{
    bool quiet = true;
    prof_entry *entry = nullptr;
    bool profiling = prof_is_on_inline();
    if (profiling)
        entry = prof_lookup(iop->word, (uint32_t)((iop->fetch.pa & 0xFFF) >> 2), iop->fetch.pa & ~0xFFFull);
    if (trc_is_on_inline() && !iop->fail) {
        quiet = false;
        trc_smt(thread);
        if (iop->data.size != -1) trc_mem(iop->data.ea, entry);
        trc_ins(iop->word, iop->fetch.ea, entry);
    }
    if (thread->turbo.current_pc != iop->fetch.ea) {
        if (!iop->fail) {
            if (imix_is_on_inline()) {
                uint64_t *mix = SelectImixTable(thread, iop->msr);
                if (mix) mix[turbo_id(iop->word)]++;
            }
            if (profiling && entry) {
                entry->count++;
                entry->last_address = iop->fetch.ea;
            }
        }
        thread->turbo.current_pc = ~0ull;
    }
    return quiet;
}

// An instruction descriptor emptied before the next instruction is fetched into it.
[[gnu::always_inline]] inline void clear_iop(ThreadState *thread, IOPDesc *iop)
{
    iop->row = nullptr;
    iop->word = 0;
    iop->length = 0;
    iop->fetch.le = 0;
    iop->cycles = 0;
    thread->htm_failure_reason = 0;
}

// Counting, tracing and profiling of an interpreted instruction, then interrupts, triggers, the
// instruction counts and their stops. Inlined: it runs after every interpreted instruction.
// quiet: the instruction debug prints and instruction triggers are known off; false is returned
// when something ran that may have changed them (trace records, interrupts).
[[gnu::always_inline]] inline bool after_instruction(ThreadState *thread, IOPDesc *iop, bool quiet = false)
{
    GenericMachine *machine = thread->machine;
    if (!quiet && (debug_state[DEBUG_CATEGORY_INSTRUCTIONS] > 0 ||
                   debug_state[DEBUG_CATEGORY_INSTRUCTIONS_ALSO] > 0)) [[unlikely]]
        CheckDebugInstruction(iop);

    // Without profile, trace and instruction mix only the already-counted address is kept: it
    // stays when it is this instruction's and is cleared otherwise.
    if (prof_is_on_inline() | trc_is_on_inline() | imix_is_on_inline()) [[unlikely]] {
        if (!record_interpreted(thread, iop)) quiet = false;
    } else {
        uint64_t counted = thread->turbo.current_pc;
        thread->turbo.current_pc = counted == iop->fetch.ea ? counted : ~0ull;
    }

    if (iop->exceptions) [[unlikely]] {
        if (We_are_Assist_Thread(thread)) {
            Stop_One_Assist_Thread(thread, thread);
            return false;
        }
        FlushException(iop);
        quiet = false;
    }
    int delivered = 0;
    if (thread->interrupt_queue.head) [[unlikely]] {
        delivered = CheckInterrupts(iop, 1);
        quiet = false;
    }
    // Without instruction-address triggers (known in a quiet step) the check only marks the next
    // address.
    TriggerTable *triggers = machine->trigger_table;
    if (!quiet && triggers && triggers->pc_count != 0) [[unlikely]]
        Check_For_Triggers_Before_Next_Instr(iop);
    else
        thread->pc_trigger_mark =
            __builtin_expect(iop->defer_side_effects, 0) ? iop->fetch.ea : thread->PC.value;

    thread->Instruction_Number++;
    machine->instruction_count++;
    if (thread->Instruction_Number == thread->stop_after_instructions) [[unlikely]] {
        Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
        thread->stop_after_instructions = ~0ull;
    } else if (machine->instruction_count == machine->instruction_limit) [[unlikely]] {
        Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
        machine->instruction_limit = ~0ull;
    }
    if (delivered == 1 && stop_word() != 0) Stop_The_Simulation(STOP_INSTRUCTION_EXCEPTION);
    return quiet;
}

// The transaction pre-check before an interpreted instruction, for a thread with a failure
// pending: the failure is handled first unless the thread single-steps "tresume." (the row of the
// instruction executed last).
[[gnu::cold]] [[gnu::noinline]] void htm_pre_check(ThreadState *thread, IOPDesc *iop)
{
    if (thread->htm_failure_stage != 0 && (iGET_MSR(iop) & MSR_TS_BITS) == MSR_TS_TRANSACTIONAL &&
        thread->machine->threads_in_transaction != 0 &&
        !((thread->MSR.value & MSR_SE) && iop->row && iop->row->id == ROW_TRESUME_DOT))
        htm_handle_failure(iop);
}

// The ticks of a cycle of the core's clock domain (its frequency may change).
inline uint64_t domain_tpc(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// The thread's delay by an instruction's cycles, as Thread_delay_cycles makes it. When the kernel
// would only move its clock (no other job is due by the wake tick, no stop and no dispatch
// controller), the clock is moved here without the calls; everything else takes the full path.
// tsim and job are the kernel and job running the loop: they stay while it runs (a job that blocks
// resumes in its own kernel as the active job). direct: the ticks of a cycle of the thread's
// delay, (smt_delay_factor + 1) times the domain's ticks per cycle, as the loop read them at its
// watch epoch, having found that both are set, the job is the thread's, neither is in chunk mode
// and the core has its clock domain; 0 when not. False when the delay went through the kernel
// (other jobs may have run meanwhile).
inline bool simple_delay_cycles(ThreadState *thread, tsim_s *tsim, job_s *job, const time_domain *domain,
                                uint64_t direct, uint64_t cycles)
{
    if (direct != 0) [[likely]] {
        uint64_t ticks = cycles * direct;
        if ((ticks != 0) & !tsim_dispatch_controller & !*tsim->stop) [[likely]] {
            uint64_t now = tsim->now;
            uint64_t wake = now + ticks;
            jobq_s *queue = tsim->ready;
            if (wake > now && (!queue || (queue->first && queue->tick > wake))) [[likely]] {
                job->proxy.tick = wake; // as the kernel's own fast path keeps it
                tsim->now = wake;
                return true;
            }
        }
        Thread_cover_program_end(thread, ticks);
        Thread_delay_ticks(thread, ticks);
        return false;
    }
    uint64_t ticks = cycles * (thread->smt_delay_factor + 1) * domain_tpc(domain);
    if (ticks != 0 && !thread->chunk_mode && !tsim_dispatch_controller) {
        if (tsim && job && !job->chunky && !*tsim->stop) {
            uint64_t wake = tsim->now + ticks;
            jobq_s *queue = tsim->ready;
            if (wake > tsim->now && (!queue || (queue->first && queue->tick > wake))) {
                job->proxy.tick = wake;
                tsim->now = wake;
                return job == thread->job;
            }
        }
    }
    Thread_cover_program_end(thread, ticks);
    Thread_delay_ticks(thread, ticks);
    return false;
}

// The run gate's switches whose setters raise the watch epoch (a pending mode switch, the
// processor's run state, the thread's enables), all letting the thread run.
bool gate_switches_open(const ThreadState *thread)
{
    return !thread->machine->pending_mode && thread->processor->x_cpuState == CPU_RUNNING &&
           !thread->manual_disable && thread->x_smt_enable;
}

// SIMPLE without chunks: one instruction after another in this loop, each step doing exactly
// what a chunk of one instruction does, for as long as the thread may run on and the mode stays.
// Returns when the thread must wait or the mode changes.
void simple_loop(ThreadState *thread)
{
    GenericMachine *machine = thread->machine;
    ProcessorState *core = thread->processor;
    IOPDesc *iop = thread->current_iop;
    bool just_checked = checked_thread == thread;
    checked_thread = nullptr;
    tsim_s *const tsim = tsim_current();
    job_s *const job = tsim_active_job;
    // The core's clock domain is set when the processor is built; its ticks per cycle may change
    // (a frequency command, which raises the watch epoch).
    const time_domain *const domain = core->core_domain;
    // The watched switches as read at watch epoch seen (0: read them before the next step). They are
    // read again when the epoch moves, and after a step that called out or let other jobs run.
    // Read with them: the ticks of a cycle when the delay may move the clock itself (direct, else
    // 0), whether the run gate's switches that raise the epoch let the thread run (open), and the
    // processor's decode key.
    uint64_t seen = 0, direct = 0;
    bool quiet = false, open = false;
    interp::DecodeKey dkey = {};
    interp::FetchPage fetch_memo = {};
    auto read_switches = [&] {
        seen = Watch_Epoch;
        quiet = loop_quiet(thread);
        direct = tsim && job && job == thread->job && domain && !thread->chunk_mode && !job->chunky
                     ? (thread->smt_delay_factor + 1) * domain_tpc(domain)
                     : 0;
        open = job && gate_switches_open(thread);
        dkey = interp::decode_key(core);
    };
    read_switches();
    do {
        clear_iop(thread, iop);
        // The clock moved without the kernel, which the delay does only for the thread's own job
        // out of chunk mode: the chunk tests below then have nothing to do.
        bool moved = false;

        if (just_checked || Check_Can_Run_Now(thread, job)) {
            if (thread->interrupt_check_pending) [[unlikely]] {
                CheckInterrupts(iop, 1);
                thread->interrupt_check_pending = 0;
            }
            if (thread->htm_failure_pending) [[unlikely]]
                htm_pre_check(thread, iop);

            bool still = false;
            int r;
            if (quiet) [[likely]] {
                r = interpret_one<true>(iop, seen, &still, &fetch_memo, &dkey);
            } else {
                // A step that is not quiet may have called out without moving the epoch: it reads
                // the domain's ticks per cycle afresh.
                if (direct != 0) direct = (thread->smt_delay_factor + 1) * domain_tpc(domain);
                r = interpret_one<false>(iop, seen, &still, &fetch_memo, &dkey);
            }
            if (!still && coverage_on(core)) [[unlikely]]
                write_coverage_line(iop);
            uint64_t cycles = 0;
            if (r != 0) {
                still = after_instruction(thread, iop, still);
                cycles = (uint64_t)(iop->cycles > 0 ? iop->cycles : 0);
                iop->cycles = 0;
            }
            moved = simple_delay_cycles(thread, tsim, job, domain, direct, cycles);
            seen = (moved & !(quiet & !still)) ? seen : 0;
        }
        if (!moved && (thread->chunk_mode || (thread->job && thread->job->chunky))) [[unlikely]] {
            // The cap of a chunk of one instruction; only the time sync of a chunky job reads it.
            thread->chunk_delay_cap = (thread->smt_delay_factor + 1) * domain_tpc(domain);
            Thread_sync_time(thread, "end of chunk");
            seen = 0;
        }
        if (thread->ha_flush_pending) [[unlikely]] {
            ha_walk(iop);
            seen = 0;
        }

        // With the epoch unmoved, of the gate's tests only those of the counters remain (their
        // changes raise no epoch).
        const counter_s *functional = machine->functional_mode;
        if (seen == Watch_Epoch) [[likely]] {
            just_checked = (open && !(functional && functional->value > 0) && job->counter.value == 0) ||
                           Check_Can_Run_Now(thread, job);
        } else {
            just_checked = Check_Can_Run_Now(thread, job);
            read_switches();
        }
    } while (just_checked && machine->mode == MODE_SIMPLE && !chunky_mode_allowed(MODE_SIMPLE));
    if (just_checked) checked_thread = thread;
}

// A thread restored from a checkpoint taken while it waited out the halt of an instruction runs
// that instruction again when its job is first due, at the halt's end, without the halt: the
// instruction then finishes and is counted as in the saved run.
[[gnu::cold]] [[gnu::noinline]] void rerun_halted_instruction(ThreadState *thread)
{
    IOPDesc *iop = thread->current_iop;
    clear_iop(thread, iop);
    const int r = run_one_instruction(iop);
    thread->halt_served = 0;
    if (r == 0) return;
    after_instruction(thread, iop);
    const uint64_t cycles = (uint64_t)(iop->cycles > 0 ? iop->cycles : 0);
    iop->cycles = 0;
    Thread_delay_cycles(thread, cycles);
}

} // namespace

int Interpret_Handed_Over(ThreadState *thread, uint64_t *cycles)
{
    GenericMachine *machine = thread->machine;
    IOPDesc *iop = thread->current_iop;
    // Anything the chunk loop does between an engine's return and the next instruction, other than
    // the checks that find nothing to do, makes the engine return instead.
    int32_t number = thread->device_number;
    bool ipi = number >= 0 && number < 32 && (z93_pending_IPIs & (1u << (31 - number)));
    if (stop_word() != 0 || ipi || thread->interrupt_queue.head || thread->interrupt_check_pending ||
        thread->htm_failure_pending || thread->htm_failure_stage != 0 ||
        machine->threads_in_transaction > 0 || iop->exceptions || single_step_enabled(iop) ||
        coverage_on(thread->processor) || !Check_Can_Run_Now(thread))
        return -1;
    iop->cycles = 0;
    thread->htm_failure_reason = 0;
    if (run_one_instruction(iop) == 0) return 0;
    after_instruction(thread, iop);
    *cycles = (uint64_t)(iop->cycles > 0 ? iop->cycles : 0);
    iop->cycles = 0;
    return 1;
}

void PPC_Advance_Job(void *argument)
{
    auto *thread = static_cast<ThreadState *>(argument);
    job_check_for_reinitialization();
    for (;;) {
        // A thread that can run at once needs no second look before its first instruction; one
        // that had to wait is looked at again (it may have been stopped or switched meanwhile).
        if (Check_Can_Run(thread, 0))
            checked_thread = thread;
        else
            Check_Can_Run(thread, 1);
        if (thread->halt_served) [[unlikely]] {
            checked_thread = nullptr;
            rerun_halted_instruction(thread);
            continue;
        }
        if (thread->machine->mode == MODE_SIMPLE && !chunky_mode_allowed(MODE_SIMPLE))
            simple_loop(thread);
        else
            Simple_Advance_PPC(thread);
    }
}

void Simple_Advance_PPC(ThreadState *thread)
{
    GenericMachine *machine = thread->machine;
    ProcessorState *core = thread->processor;
    IOPDesc *iop = thread->current_iop;
    uint32_t mode = machine->mode;

    bool chunky = chunky_mode_allowed(mode);
    if (chunky) {
        thread->chunk_mode = 1;
        if (thread->job) thread->job->chunky = 1;
        thread->chunk_delay = 0;
    }
    iop->row = nullptr;
    iop->word = 0;
    iop->length = 0;
    iop->fetch.le = 0;

    bool just_checked = checked_thread == thread && mode == MODE_SIMPLE && !chunky;
    checked_thread = nullptr;

    bool engine = true, wait = false;
    uint32_t n = chunk_size(thread, &engine, &wait);
    if (wait) {
        wait_for_step(thread);
        return;
    }
    if (engine) {
        if (machine->threads_in_transaction > 0) {
            thread->turbo.reason = EXIT_REASON_TRANSACTION;
            engine = false;
        } else {
            engine = mode_has_engine(mode);
        }
    }
    uint64_t delay = thread->smt_delay_factor;
    uint64_t tpc = ticks_per_cycle(core);
    thread->chunk_delay_cap = (uint64_t)n * (delay + 1) * tpc;

    do {
        iop->cycles = 0;
        thread->htm_failure_reason = 0;

        if (engine && !single_step_enabled(iop)) {
            uint32_t k = 0;
            if (mode == MODE_TURBO || mode == MODE_NAMELESS) {
                uint64_t before = thread->chunk_delay;
                k = turbo_go(thread, n);
                n -= k;
                if (chunky && thread->chunk_delay - before != (uint64_t)k * (delay + 1) * tpc)
                    sim_warning(2, "cnt/remainder missmatch.");
            } else if (mode == MODE_PTURBO) {
                k = pturbo_go(thread);
                n = thread->turbo.pturbo_togo;
            } else {
                k = fast_go(thread, n);
                n -= k;
            }
            if (k != 0) {
                // An interpreted instruction is counted after these checks: the engine's last one
                // is left out of the counts meanwhile, so a trigger sees the same count in every
                // mode.
                thread->Instruction_Number--;
                machine->instruction_count--;
                CheckInterrupts(iop, 1);
                Check_For_Triggers_Before_Next_Instr(iop);
                thread->Instruction_Number++;
                machine->instruction_count++;
            }
            if (chunky ? (!thread->chunk_mode || n == 0) : n == 0) break;
        } else if (n == 0) {
            break;
        }

        bool can_run = just_checked || Check_Can_Run(thread, 0);
        just_checked = false;
        if (can_run) {
            if (thread->interrupt_check_pending) {
                CheckInterrupts(iop, 1);
                thread->interrupt_check_pending = 0;
            }
            if (thread->htm_failure_pending && thread->htm_failure_stage != 0 &&
                (iGET_MSR(iop) & MSR_TS_BITS) == MSR_TS_TRANSACTIONAL &&
                machine->threads_in_transaction != 0 &&
                !((thread->MSR.value & MSR_SE) && iop->row && iop->row->id == ROW_TRESUME_DOT))
                htm_handle_failure(iop);

            int r = run_one_instruction(iop);
            if (coverage_on(core)) write_coverage_line(iop);
            if (r == 0) {
                Thread_delay_cycles(thread, 0);
            } else {
                if (mode == MODE_TURBO || mode == MODE_PTURBO || mode == MODE_NAMELESS)
                    tell_unchecked_translations(thread, machine, iop);
                after_instruction(thread, iop);
                uint64_t cycles =
                    (chunky || mode == MODE_PTURBO) ? 1 : (uint64_t)(iop->cycles > 0 ? iop->cycles : 0);
                iop->cycles = 0;
                n--;
                Thread_delay_cycles(thread, cycles);
            }
        }
        uint32_t word = stop_word();
        if (!(n > 0 && thread->chunk_mode && thread->chunk_delay < thread->chunk_delay_cap &&
              (word == 0 || word == STOP_USER_INTERRUPT) && Check_Can_Run(thread, 0)))
            break;
    } while (true);

    Thread_sync_time(thread, "end of chunk");
    if (thread->ha_flush_pending) ha_walk(iop);
}
