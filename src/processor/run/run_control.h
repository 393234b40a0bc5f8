// Run control: one run of a machine's event kernel, the stops after a number of ticks or
// instructions, the run entry points of the commands, the run states of a core with the wake-up
// of its jobs, the way a thread spends simulated time, the cycle-based loops, and the functional
// processor's callbacks.
#pragma once

#include <cstdint>

#include "kernel/arbiter.h"

struct GenericMachine;
struct ProcessorState;
struct ThreadState;
struct timeval;

// Priority of the stop-after-ticks call while it lets the rest of its tick run first.
constexpr int32_t STOP_AFTER_TICKS_PRIORITY = (int32_t)0x80000001;

// Runs the machine's kernel until a stop cause is set ("Event queue is empty" when it runs dry).
void how_to_run(GenericMachine *machine);
// After a run stopped: the machine's time moves on to the latest tick by which the instructions
// counted for its threads have had their time (ThreadState::counted_until_tick), so that no thread
// shows more instructions than its time holds (one that counts a run before charging its time,
// or another thread that saw the run's stores and stopped the simulation meanwhile).
void Machine_cover_counted_time(GenericMachine *machine);
// Non-zero while how_to_run runs a kernel, and the number of runs begun: the signal handlers tell
// runs from other work by them.
extern volatile int simulation_run_active;
extern volatile unsigned long simulation_runs_begun;
// One run, then the report: "** Execution stopped: %s **" for causes other than the counts.
void GenericMachine__Run(GenericMachine *machine);
void SimpleCPURun(GenericMachine *machine);
// Nothing for 0; else arms a stop after that many ticks and runs.
void SimpleCPUTick(GenericMachine *machine, uint64_t ticks);
// A run stopped by an instruction count leaves the time of the threads' last instructions to the
// next run: their jobs wait for it. Outside CYCLE mode, lets that time pass with the threads held
// at the functional-mode gate, so that the machine's clock is where the threads go on (no
// instruction runs); a save does it before it records the time.
void Machine_Settle(GenericMachine *machine);
// Lets ticks of time pass with the threads held at the functional-mode gate (no instruction runs;
// the periodic jobs and the timed models follow the clock); a pending switch to another mode than
// CYCLE is made on the way. False, with nothing done, in CYCLE mode or on the way to it, where the
// cycle-level core runs the threads.
bool Machine_Pass_Time_Held(GenericMachine *machine, uint64_t ticks);
// SimpleCPUTick with the cycles of the machine's step time domain.
void SimpleCPUCycle(GenericMachine *machine, uint64_t cycles);
// Runs until the thread completed n more instructions (0: nothing at all); the instructions it
// completed during the run.
uint64_t ThreadState__Step(ThreadState *thread, uint64_t n);
// Whether the thread runs now or waits for an interrupt that will wake it (a power-saving
// instruction, MSR[WE], a lost reservation): false for a thread of a processor never started, a
// thread stopped by SMT control ("stop_thread") or disabled by hand.
bool Thread_Can_Run(const ThreadState *thread);
// Whether any thread of the machine can run, or a trace-driven model drives it. A run without
// one would only move time from one periodic report to the next.
bool Machine_Has_Runnable_Thread(GenericMachine *machine);
// Stops the run ("No thread can run") when no thread of the machine can run and the run is not one
// for a number of ticks (which ends by itself); true then. Periodic jobs and a thread that parks
// call it, so that nothing keeps a machine without threads running.
bool Stop_If_No_Thread_Can_Run(GenericMachine *machine);
// The domain of "cycle" and "to_cycle": the chosen step domain, else the base domain.
struct time_domain;
time_domain *Machine_Step_Domain(GenericMachine *machine);

// Arms a one-shot stop ("cycle count") after that many ticks, replacing an armed one.
void StopAfterTicks(GenericMachine *machine, uint64_t ticks);
// Cancels and forgets the armed stop.
void ClearAfterTicks(GenericMachine *machine);
void StopAfterInstructions(GenericMachine *machine, uint64_t count);
void StopAfterThreadInstructions(ThreadState *thread, uint64_t count);

// Core run states.
void CPU_InitState(ProcessorState *core);
void CPU_RunState(ProcessorState *core, const char *reason);
void CPU_StallState(ProcessorState *core, const char *reason);
void CPU_CheckStop(ProcessorState *core);
// Tells the cycle-level core of the change and releases every job waiting on the core.
void Schedule_PPU_Advance(ProcessorState *core, const char *reason);
// The largest power mode among the core's threads (0 without threads).
int32_t Determine_CPU_State_Mode(ProcessorState *core);

// Spending simulated time from inside a thread's job. Thread_delay_cycles spends the cycles of an
// instruction the thread has counted (Thread_cover_program_end).
void Thread_delay_ticks(ThreadState *thread, uint64_t ticks);
void Thread_delay_cycles(ThreadState *thread, uint64_t cycles);
// Called with the ticks of an instruction the thread has counted, before it spends them. When that
// instruction ended the program (an exit call stopped the run), the run returns before the delay
// passes and no later run spends it (the program's threads stay stopped): the instruction's end
// goes to the thread's counted_until_tick, so that the run's end (Machine_cover_counted_time)
// gives the machine the cycles of every instruction the program ran. Nothing otherwise: a run
// stopped at a count leaves the cycle of its last instruction in progress, for the next run.
void Thread_cover_program_end(ThreadState *thread, uint64_t ticks);
// Spends a chunk's accumulated delay.
void Thread_sync_time(ThreadState *thread, const char *reason);
inline int THREAD_IN_CHUNK_MODE(const ThreadState *thread);

// Loops whose period is counted in the core's cycles.
loop_s *cycle_loop_new(ProcessorState *core, uint64_t cycles, loop_fn fn, void *data);
void cycle_loop_set(loop_s *loop, ProcessorState *core, uint64_t cycles);
void Schedule_Heartbeat(ThreadState *thread);
void Schedule_PERIODIC_STATS(ThreadState *thread);
void get_time_for_heartbeat(timeval *record);

// Embedding interface.
struct vLIBSIM_data;
extern "C" const char *LIBSIM__GetMode(vLIBSIM_data *handle);
// Runs the handle's machine (no report); the current base cycles after the run.
extern "C" uint64_t LIBSIM__Run(vLIBSIM_data *handle);
// Cycle limit := current base cycles + n, and a stop armed after n base cycles of ticks; the
// current base cycles.
extern "C" uint64_t LIBSIM__CycleLimit(vLIBSIM_data *handle, uint64_t n);
extern "C" uint64_t LIBSIM__Tick_Get(vLIBSIM_data *handle);
// Sets the kernel's tick back to the value; a value above the current tick is ignored.
extern "C" void LIBSIM__Tick_Set(vLIBSIM_data *handle, uint64_t tick);
extern "C" int32_t LIBSIM__GetMode_ID_for_name(const char *name);
extern "C" void LIBSIM__Thread_Restart(void);
void Thread_Restart_Jobs(void);
struct IOPDesc;
int single_step_enabled(IOPDesc *iop);
extern "C" int LIBSIM__Trc_get_mode(void);

// ---- inline ----
#include "processor/records/thread_state.h"
inline int THREAD_IN_CHUNK_MODE(const ThreadState *thread)
{
    return thread->chunk_mode;
}
