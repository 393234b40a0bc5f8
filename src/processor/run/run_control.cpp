// Run control, core run states and thread delays.
#include "processor/run/run_control.h"

#include <strings.h>
#include <sys/time.h>

#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "processor/hooks/core_state.h"
#include "processor/hooks/embed_hooks.h"
#include "processor/hooks/periodic_stats.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/register_file.h"
#include "processor/run/idle_wait.h"
#include "processor/run/modes.h"
#include "processor/run/smt.h"
#include "processor/run/thread_run_state.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_domain.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/watch_epoch.h"

namespace
{

// The stop causes of a program's end.
constexpr uint32_t PROGRAM_ENDS = STOP_EXIT_SYSCALL | STOP_MAIN_RETURNED;

// A missing domain or a zero rate counts as one tick per cycle, so callers may divide by the
// result without a check.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// The machine's kernel tick; the error "tsim in machine is NULL!!!!" and 0 without a kernel.
uint64_t machine_tick(GenericMachine *machine)
{
    if (!machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    return machine->tsim->now;
}

// Current base cycles: 0 at tick 0, else the tick in base cycles rounded up.
uint64_t current_base_cycles(GenericMachine *machine)
{
    uint64_t tick = machine_tick(machine);
    if (tick == 0) return 0;
    uint64_t per_cycle = ticks_per_cycle(machine->base_domain);
    // Adding the remainder test instead of per_cycle - 1 rounds up without overflow near the top
    // of the range. At 4 ticks per cycle, tick 8 gives 2 and tick 9 gives 2 + 1 = 3.
    return tick / per_cycle + (tick % per_cycle != 0);
}

// The call of the stop-after-ticks: the rest of its tick runs first, then the run stops.
void stop_after_ticks_fired(void *argument)
{
    auto *machine = static_cast<GenericMachine *>(argument);
    // The call's record goes back to its pool once it returns: forget the handle now.
    machine->stop_after_ticks = nullptr;
    job_s *self = tsim_active_job;
    // The job's former priority is kept and put back after current_nice, since the job outlives
    // this call and goes on to serve others.
    int32_t priority = self ? job_set_priority(self, STOP_AFTER_TICKS_PRIORITY) : 0;
    current_nice();
    if (self) job_set_priority(self, priority);
    Stop_The_Simulation(STOP_CYCLE_COUNT);
}

} // namespace

// A depth count and not a flag: how_to_run raises it before the kernel runs and lowers it
// afterwards.
volatile int simulation_run_active;
// Grows by one with each run. Mode_Change compares it with a request's request_run to learn
// whether a run has begun since that request.
volatile unsigned long simulation_runs_begun;

// The common path of every run here: it marks the run as begun, lets the event kernel work until
// it returns, then brings the machine's time and threads into a state the next run can start from.
// It returns nothing; callers read the cause of the end from stop_simulation.
void how_to_run(GenericMachine *machine)
{
    if (!machine) return;
    Start_The_Simulation();
    machine->activity = 1;
    simulation_runs_begun = simulation_runs_begun + 1;
    simulation_run_active = simulation_run_active + 1;
    CycleCore_run_starting(machine);
    // Restarted for each run, so that host time spent between runs is not taken for a lag of the
    // simulation.
    Machine_idle_clock_start(machine);
    if (machine->tsim) tsim_run(machine->tsim, &stop_simulation);
    turbo_run_stopped(machine);
    Machine_cover_counted_time(machine);
    CycleCore_run_stopped(machine);
    // The program's exit ended the run: its threads stay stopped, so that another run neither
    // goes on past the exit call nor models more time for it.
    // (A sim-support stop, "Sim Support exit requested stop", is no end: the program goes on.)
    if (__atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST) & PROGRAM_ENDS)
        for (uint32_t n = 0; n < machine->total_threads; n++)
            Thread_Stop_At_Program_End(GenericMachine__Thread(machine, (int32_t)n));
    simulation_run_active = simulation_run_active - 1;
    // The time limit stopped the run: the process ends now that it has.
    Sim_End_If_Requested();
    // With no stop cause set, the kernel came back because it had nothing left to do. This is
    // recorded as a cause too, so that callers find a nonzero stop word.
    if (__atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST) == 0) Stop_The_Simulation(STOP_EVENT_QUEUE_EMPTY);
}

// Moves the kernel's time to the furthest tick that Thread_cover_program_end noted for a thread.
// Without this, delays charged while the program's end was stopping the run would be missing from
// the machine's time.
void Machine_cover_counted_time(GenericMachine *machine)
{
    if (!machine || !machine->tsim) return;
    uint64_t until = 0;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *thread = GenericMachine__Thread(machine, (int32_t)i);
        if (thread && thread->counted_until_tick > until) until = thread->counted_until_tick;
    }
    tsim_move_time(machine->tsim, until);
}

// Wraps how_to_run with the heartbeat's start time and the closing messages. The instruction count
// and tick are taken before the run, because the summary depends on how far the run got.
void GenericMachine__Run(GenericMachine *machine)
{
    if (!machine) return;
    uint64_t instructions = machine->instruction_count;
    uint64_t tick = machine_tick(machine);
    timeval now;
    get_time_for_heartbeat(&now);
    machine->heartbeat_start_sec = now.tv_sec;
    machine->heartbeat_start_usec = now.tv_usec;
    how_to_run(machine);
    // Reaching a tick or instruction count is the end the caller asked for and gets no message. If
    // another cause is set as well, the message appears.
    if (__atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST) &
        ~(uint32_t)(STOP_CYCLE_COUNT | STOP_INSTRUCTION_COUNT))
        SIM_INFO("** Execution stopped: %s **", SimStopText());
    // A run of at most one instruction and at most one tick, such as a single step, stays silent.
    // Both must hold: one instruction that took 4 ticks still prints the summary.
    if (machine->instruction_count - instructions <= 1 && machine_tick(machine) - tick <= 1) return;
    if (quarn_common.print_flags & PRINT_FLAG_INSTR_COUNT)
        SIM_PRINT("%s: ** finished running %ld instructions **\n", Prepare_Time(machine),
                  (long)machine->instruction_count);
}

// The core is judged first: not booted or checkstopped rules out all its threads, while a stalled
// core does not. An enabled thread then counts even when it is stalled; one that is not enabled
// counts only when stalled for one of the three reasons below.
bool Thread_Can_Run(const ThreadState *thread)
{
    const ProcessorState *core = thread ? thread->processor : nullptr;
    if (!core || core->x_cpuState == CPU_NOT_BOOTED || core->x_cpuState == CPU_CHECKSTOP) return false;
    if (thread->manual_disable) return false;
    if (thread->x_smt_enable) return true;
    if (thread->x_threadState != CPU_STALLED) return false;
    switch (thread->stall_reason) {
    case STALL_INSTRUCTION:
    case STALL_MSR_WE:
    case STALL_WAITRSV:
        return true;
    default:
        return false;
    }
}

bool Machine_Has_Runnable_Thread(GenericMachine *machine)
{
    if (!machine) return false;
    // A trace-driven machine counts as runnable whatever state its threads are in.
    if (machine->trace_driven) return true;
    for (uint32_t n = 0; n < machine->total_threads; n++)
        if (Thread_Can_Run(GenericMachine__Thread(machine, (int32_t)n))) return true;
    return false;
}

// True only when this call requested the stop.
bool Stop_If_No_Thread_Can_Run(GenericMachine *machine)
{
    // A run for a number of ticks or cycles ends by itself: the time it was asked to pass passes.
    if (!machine || machine->stop_after_ticks || Machine_Has_Runnable_Thread(machine)) return false;
    Stop_The_Simulation(STOP_NO_RUNNABLE_THREAD);
    return true;
}

void SimpleCPURun(GenericMachine *machine)
{
    GenericMachine__Run(machine);
}

// The stop is set before the run starts, and replaces one set earlier. Zero ticks make no run at
// all.
void SimpleCPUTick(GenericMachine *machine, uint64_t ticks)
{
    if (!machine || ticks == 0) return;
    StopAfterTicks(machine, ticks);
    GenericMachine__Run(machine);
}

// Returns the instructions really completed, which may be fewer than n when another cause stops
// the run first. The warnings do not prevent the run.
uint64_t ThreadState__Step(ThreadState *thread, uint64_t n)
{
    if (n == 0) return 0;
    ProcessorState *core = thread->processor;
    if (core && core->x_cpuState != CPU_RUNNING)
        sim_warning(0, "processor %s is not running", core->name ? core->name : "");
    if (!thread->x_smt_enable) sim_warning(0, "thread %s is not smt enabled", thread->name ? thread->name : "");
    StopAfterThreadInstructions(thread, n);
    uint64_t before = thread->Instruction_Number;
    GenericMachine__Run(thread->machine);
    return thread->Instruction_Number - before;
}

// Goes straight to how_to_run, so it prints no messages and leaves the heartbeat's start time
// alone. The result is the machine's total base cycles, not those of this run.
extern "C" uint64_t LIBSIM__Run(vLIBSIM_data *handle)
{
    GenericMachine *machine = LSD_Machine(handle);
    if (!machine) return 0;
    how_to_run(machine);
    return current_base_cycles(machine);
}

// Only sets the limit, without running, and returns the current cycle rather than the limit. At 4
// ticks per cycle and tick 9 the current cycle is 3, so n = 10 gives a limit of 13; the stop comes
// 40 ticks later, at tick 49, which also rounds up to cycle 13.
extern "C" uint64_t LIBSIM__CycleLimit(vLIBSIM_data *handle, uint64_t n)
{
    GenericMachine *machine = LSD_Machine(handle);
    if (!machine) return 0;
    machine->cycle_limit = current_base_cycles(machine) + n;
    StopAfterTicks(machine, n * ticks_per_cycle(machine->base_domain));
    return current_base_cycles(machine);
}

extern "C" uint64_t LIBSIM__Tick_Get(vLIBSIM_data *handle)
{
    GenericMachine *machine = LSD_Machine(handle);
    return machine ? machine_tick(machine) : 0;
}

extern "C" void LIBSIM__Tick_Set(vLIBSIM_data *handle, uint64_t tick)
{
    GenericMachine *machine = LSD_Machine(handle);
    if (!machine) return;
    if (!machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return;
    }
    if (tick <= machine->tsim->now) machine->tsim->now = tick;
}

// May still return null when the machine has neither domain; ticks_per_cycle then takes one tick
// per cycle.
time_domain *Machine_Step_Domain(GenericMachine *machine)
{
    if (!machine) return nullptr;
    return machine->step_domain ? machine->step_domain : machine->base_domain;
}

void SimpleCPUCycle(GenericMachine *machine, uint64_t cycles)
{
    if (!machine || cycles == 0) return;
    SimpleCPUTick(machine, cycles * ticks_per_cycle(Machine_Step_Domain(machine)));
}

// Lets time pass until the last of the threads' scheduled jobs is due, while the functional
// threads are held. With the kernel at tick 100 and jobs due at 104 and 112, 12 ticks pass.
void Machine_Settle(GenericMachine *machine)
{
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    // Any pending mode ends it here, whereas Machine_Pass_Time_Held refuses only a pending CYCLE:
    // a run made now could carry out the waiting switch.
    if (!tsim || !machine->functional_mode || machine->mode == MODE_CYCLE || machine->pending_mode) return;
    // The latest tick a running thread's job waits for.
    uint64_t wake = tsim->now;
    for (uint32_t n = 0; n < machine->total_threads; n++) {
        ThreadState *thread = GenericMachine__Thread(machine, (int32_t)n);
        const job_s *job = thread ? thread->job : nullptr;
        // The tick is read only from a job in the ready state. Starting from the current tick
        // leaves out jobs already due.
        if (job && job->proxy.state == PROXY_READY && job->proxy.tick > wake) wake = job->proxy.tick;
    }
    if (wake == tsim->now) return;
    Machine_Pass_Time_Held(machine, wake - tsim->now);
}

// False means the time cannot be passed this way and no run was made. True after a run does not
// promise that all the ticks passed, since another cause may stop it sooner.
bool Machine_Pass_Time_Held(GenericMachine *machine, uint64_t ticks)
{
    // In CYCLE mode, or on the way to it, the cycle-level core runs the threads past the gate.
    if (!machine || !machine->tsim || !machine->functional_mode || machine->mode == MODE_CYCLE ||
        machine->pending_mode == MODE_CYCLE)
        return false;
    if (ticks == 0) return true;
    // The functional threads wait at the functional-mode gate, as they do in CYCLE mode, while
    // the time passes; they go on from there at the next run.
    counter_set(machine->functional_mode, 1);
    Watch_Changed();
    StopAfterTicks(machine, ticks);
    how_to_run(machine);
    // The gate must open again here: Mode_Switched leaves this counter at 0 for every mode but
    // CYCLE, and the threads could not go on in the next run otherwise.
    counter_set(machine->functional_mode, 0);
    Watch_Changed();
    return true;
}

// A machine has at most one such call, so an earlier one is cancelled first, even when no new one
// can be made for want of a generic_event.
void StopAfterTicks(GenericMachine *machine, uint64_t ticks)
{
    if (!machine) return;
    ClearAfterTicks(machine);
    if (!machine->generic_event) return;
    machine->stop_after_ticks =
        later_call_ticks(machine->generic_event, stop_after_ticks_fired, machine, ticks);
}

// The handle is valid only while the call is outstanding. stop_after_ticks_fired clears it too, so
// a call that has fired is not cancelled after its record went back to the pool.
void ClearAfterTicks(GenericMachine *machine)
{
    if (!machine || !machine->stop_after_ticks) return;
    later_cancel(machine->stop_after_ticks);
    machine->stop_after_ticks = nullptr;
}

void StopAfterInstructions(GenericMachine *machine, uint64_t count)
{
    // The limit is an absolute count: after 1000 instructions, a count of 50 sets it to 1050.
    if (machine) machine->instruction_limit = machine->instruction_count + count;
}

void StopAfterThreadInstructions(ThreadState *thread, uint64_t count)
{
    if (thread) thread->stop_after_instructions = thread->Instruction_Number + count;
}

// The CPU_ state functions call this last, once x_cpuState and cpu_substate hold their new values.
// The reason text is not used.
void Schedule_PPU_Advance(ProcessorState *core, const char *)
{
    if (!core) return;
    Processor_changing_state(core);
    // A counter without a tsim belongs to no kernel yet and is left alone.
    if (core->ppu_counter.tsim) counter_set(&core->ppu_counter, 0);
}

// The highest power_mode among the core's threads, and 0 when none is above 0: modes 2, 5 and 3
// give 5. CPU_StallState uses it as both the substate and the power level.
int32_t Determine_CPU_State_Mode(ProcessorState *core)
{
    if (!core || !core->threads) return 0;
    int32_t mode = 0;
    for (uint32_t i = 0; i < core->num_threads; i++)
        if (core->threads[i].power_mode > mode) mode = core->threads[i].power_mode;
    return mode;
}

void CPU_InitState(ProcessorState *core)
{
    if (!core) return;
    core->x_cpuState = CPU_NOT_BOOTED;
    Watch_Changed();
    core->cpu_substate = 5;
    Schedule_PPU_Advance(core, "CPU_InitState");
}

// Does nothing for a core already running, and does not revive a checkstopped one.
void CPU_RunState(ProcessorState *core, const char *reason)
{
    if (!core || core->x_cpuState == CPU_RUNNING || core->x_cpuState == CPU_CHECKSTOP) return;
    GenericMachine__ProcessorGoingActive(core->machine);
    // This test needs the old state, so it must come before x_cpuState is overwritten. Threads are
    // told of the change when the core leaves the not-booted state, not when it resumes from a
    // stall.
    if (core->x_cpuState == CPU_NOT_BOOTED && core->threads)
        for (uint32_t i = 0; i < core->num_threads; i++)
            Thread_changing_state(&core->threads[i]);
    core->x_cpuState = CPU_RUNNING;
    Watch_Changed();
    core->cpu_substate = 5;
    Schedule_PPU_Advance(core, reason);
}

// Only a running core can stall, so a repeated call does not report the core inactive a second
// time.
void CPU_StallState(ProcessorState *core, const char *reason)
{
    if (!core || core->x_cpuState != CPU_RUNNING) return;
    GenericMachine__ProcessorGoingInactive(core->machine);
    core->x_cpuState = CPU_STALLED;
    Watch_Changed();
    core->cpu_substate = (uint32_t)Determine_CPU_State_Mode(core);
    Lower_Processor_Power_Level(core, (int32_t)core->cpu_substate);
    Schedule_PPU_Advance(core, reason);
}

void CPU_CheckStop(ProcessorState *core)
{
    if (!core || core->x_cpuState == CPU_CHECKSTOP) return;
    GenericMachine__ProcessorGoingInactive(core->machine);
    core->x_cpuState = CPU_CHECKSTOP;
    Watch_Changed();
    core->cpu_substate = 5;
    Schedule_PPU_Advance(core, "CPU_CheckStop");
}

void Thread_delay_ticks(ThreadState *thread, uint64_t ticks)
{
    // In chunk mode the delay is only added up; Thread_sync_time waits for the sum later in one
    // go.
    if (thread->chunk_mode) {
        thread->chunk_delay += ticks;
        return;
    }
    // A zero delay normally costs no trip through the kernel. Once a stop is requested it makes
    // the trip all the same, so that a thread that only asks for zero delays does not run on past
    // the stop.
    if (ticks == 0 && __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) == 0) return;
    // The flag is up only around the wait, so it marks exactly the time in which a priority change
    // concerns this delay.
    thread->wake_me_up_if_my_priority_changes = 1;
    current_delay_ticks(ticks);
    thread->wake_me_up_if_my_priority_changes = 0;
}

void Thread_delay_cycles(ThreadState *thread, uint64_t cycles)
{
    const ProcessorState *core = thread->processor;
    // With a smt_delay_factor of 1 and 8 ticks per cycle, 3 cycles become 3 * 2 * 8 = 48 ticks.
    uint64_t ticks =
        cycles * (thread->smt_delay_factor + 1) * ticks_per_cycle(core ? core->core_domain : nullptr);
    // Must come before the delay: afterwards the kernel's time or chunk_delay may already contain
    // these ticks, and they would be counted twice.
    Thread_cover_program_end(thread, ticks);
    Thread_delay_ticks(thread, ticks);
}

// Notes where a delay would end when the program's end is already stopping the run;
// Machine_cover_counted_time moves the time there after the run. With the kernel at tick 1000, a
// chunk_delay of 40 and 8 ticks more, the note is 1048.
void Thread_cover_program_end(ThreadState *thread, uint64_t ticks)
{
    if (ticks == 0 || !(__atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) & PROGRAM_ENDS)) return;
    const tsim_s *tsim = thread->machine ? thread->machine->tsim : nullptr;
    if (!tsim) return;
    // In chunk mode the thread's time runs ahead of the kernel's by the delay accumulated so far.
    const uint64_t end = tsim->now + (thread->chunk_mode ? thread->chunk_delay : 0) + ticks;
    // The mark only rises, so a shorter delay cannot take back time already counted.
    if (end > thread->counted_until_tick) thread->counted_until_tick = end;
}

// Leaves chunk mode and waits for the delay gathered in it. A thread that is not in chunk mode,
// with a job that is not chunky, passes through unchanged.
void Thread_sync_time(ThreadState *thread, const char *)
{
    if (!thread) return;
    job_s *job = thread->job;
    if (job && job->chunky) {
        uint64_t delay = thread->chunk_delay;
        // The sum and both marks are cleared before the wait, because other jobs may run during it
        // and must not find a delay that is already being served.
        thread->chunk_delay = 0;
        job->chunky = 0;
        thread->chunk_mode = 0;
        // The wait is capped: a gathered delay of 500 with a cap of 200 waits 200 ticks, and the
        // rest is not carried over.
        current_delay_ticks(delay < thread->chunk_delay_cap ? delay : thread->chunk_delay_cap);
    } else if (thread->chunk_mode) {
        sim_error("Thread_sync_time. Thread %s in chunky mode, but job %s not in chunky mode.",
                  thread->name ? thread->name : "", job ? job_name(job) : "(none)");
    }
}

// The period is turned into ticks once, here; a later change goes through cycle_loop_set. Null
// when the core has no machine or the machine no kernel, which cycle_loop_set accepts.
loop_s *cycle_loop_new(ProcessorState *core, uint64_t cycles, loop_fn fn, void *data)
{
    GenericMachine *machine = core ? core->machine : nullptr;
    if (!machine || !machine->tsim) return nullptr;
    return loop_new(machine->tsim, cycles * ticks_per_cycle(core->core_domain), fn, data);
}

void cycle_loop_set(loop_s *loop, ProcessorState *core, uint64_t cycles)
{
    if (loop) loop_set(loop, cycles * ticks_per_cycle(core ? core->core_domain : nullptr));
}

// The interval is common to the machine but counted in cycles of the thread's own core.
void Schedule_Heartbeat(ThreadState *thread)
{
    if (thread && thread->heartbeat_loop && thread->machine)
        cycle_loop_set(thread->heartbeat_loop, thread->processor, thread->machine->heartbeat_interval);
}

void Schedule_PERIODIC_STATS(ThreadState *thread)
{
    if (thread && thread->stats_loop)
        cycle_loop_set(thread->stats_loop, thread->processor, thread->stats_interval);
}

void get_time_for_heartbeat(timeval *record)
{
    if (gettimeofday(record, nullptr) != 0) sim_error("Error calling gettimeofday");
}

// The registry holds one general function type, hence the casts; whoever calls an entry must cast
// it back to its real signature, as Mode_Switched does with its callbacks.
void Callbacks_register_SimpleMode(void)
{
    Callback_register_stats_print(CALLBACK_ID_CORE, "simple",
                                  reinterpret_cast<CallbackFunction>(Concurrency_Stats_Find_Thread_Callback),
                                  nullptr);
    // Nothing to reset, so the callback is empty. The plus sign turns the lambda into a plain
    // function pointer, which the cast needs.
    Callback_register_stats_reset(CALLBACK_ID_CORE, "simple",
                                  reinterpret_cast<CallbackFunction>(+[](void *, GenericMachine *) {}),
                                  nullptr);
    Callback_register_thread_switch_state(
        CALLBACK_ID_CORE, "simple", reinterpret_cast<CallbackFunction>(Concurrency_Stats_State_Callback),
        nullptr);
    Callback_register_periodic_stats_print(
        CALLBACK_ID_CORE, "simple", reinterpret_cast<CallbackFunction>(Concurrency_Stats_Thread_Callback),
        nullptr);
}

void Callbacks_register_ppc_generic(void)
{
    Callback_register_periodic_stats_print(
        CALLBACK_ID_CORE, "KIPS", reinterpret_cast<CallbackFunction>(Periodic_Rate_Callback), nullptr);
}

// The name lies in ID2Name's single buffer, so a caller that keeps it must copy it before the next
// lookup.
extern "C" const char *LIBSIM__GetMode(vLIBSIM_data *handle)
{
    GenericMachine *machine = LSD_Machine(handle);
    return machine ? ID2Name(modeTypesName, (int32_t)machine->mode) : nullptr;
}

// The table lists MODE_TURBO under two names, so "TURBO" and "FASTEST" give the same id.
extern "C" int32_t LIBSIM__GetMode_ID_for_name(const char *name)
{
    return Name2ID(modeTypesName, name);
}

extern "C" void LIBSIM__Thread_Restart(void) {}

void Thread_Restart_Jobs(void) {}

int single_step_enabled(IOPDesc *)
{
    return 0;
}

extern "C" int LIBSIM__Trc_get_mode(void)
{
    return TRC_IS_ON();
}
