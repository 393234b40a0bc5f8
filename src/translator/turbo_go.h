// The translator's run loop: turbo_go runs a thread's translated code for at most a budget of
// instructions, pass after pass, charging the instructions and their time after each exit and
// carrying out what the exit reason asks; the selection of the thread's translation masks; the
// accounting helpers.
#pragma once

#include <cstdint>

#include "exec/hooks/engines.h"

struct ThreadState;
struct emat_s;
struct xframe;

// The budget of a pass that asks to be continued, and the sim-support code of a halt.
constexpr uint64_t TURBO_SUPPORT_HALT = 126;
constexpr int32_t TURBO_LOW_PRIORITY_COUNT = 20;
constexpr uint32_t TURBO_IDLE_CHUNK = 1000;

// The fetch and data masks (and the instruction-mix table) for the thread's current MSR and modes.
void turbo_update_xlate(ThreadState *thread);
// Whether a stop count of the thread or an instruction limit of the machine is in force (a step).
bool turbo_step_in_force(const ThreadState *thread);
// Whether a "Wait on memory to change" exit idles the rest of its budget: not in chunky mode (time
// charged chunk by chunk), nor under a step, where the loop runs out so that the step stops where
// every other engine stops.
bool turbo_memory_wait_idles(const ThreadState *thread);
// Whether another thread of the machine runs (or may run once its job's turn comes).
bool turbo_others_run(const ThreadState *thread);
// The rounds of spin loops a pass of the thread may go before it ends (poll_loop.h): SPIN_ROUNDS
// while another thread of the machine runs, else no end.
int32_t turbo_spin_rounds(const ThreadState *thread);
// The least a poll that would go round unchanged idles while other threads run: POLL_WAIT_FLOOR
// cycles after a pass that ran more than the poll loop (a wait that begins) or while a hand-over
// goes on (a thread began to work or to wait since this one's last poll: turbo_work_epoch moved),
// twice the last one after a pass that ran only the loop otherwise, up to the budget: a wait that
// goes on idles longer and longer, so that threads which all wait (for an interrupt, say) cost
// little and a wait behind another thread's long work ends within about twice its time, while a
// wait a hand-over may end looks again by the next event or the floor.
constexpr uint32_t POLL_WAIT_FLOOR = 16;
// Counts the times a thread of any machine began to work after a wait or a wait after work (read
// and moved with relaxed atomic operations: PTURBO's host threads share it).
extern uint32_t turbo_work_epoch;
uint64_t turbo_poll_wait_floor(ThreadState *thread, uint64_t pass_instructions);
// A pass or task of the thread ended otherwise than in a wait: its wait is over (a thread that
// waited moves turbo_work_epoch on).
void turbo_wait_ended(ThreadState *thread);
// Whether a pass or task that ended with `reason` (other than "Wait on memory to change") leaves
// its thread waiting: a branch to itself, a lowered priority, a no-op delay or a halt.
bool turbo_exit_waits(const ThreadState *thread, int32_t reason);
// The cycles of `rest` that a poll loop which would go round unchanged idles after a pass of
// `pass_instructions` taking `pass_ticks`: all of them while no other thread runs; otherwise up to
// the kernel's next event (another thread's job, say), after which what it waits for may have
// changed, and at least the wait's floor.
uint64_t turbo_wait_idle_cycles(ThreadState *thread, uint64_t pass_instructions, uint64_t pass_ticks,
                                uint64_t rest);
// The PC after a poll loop that starts at `first` ran `ran_out` more instructions unchanged: rounds
// of the loop's words (turbo.poll_length) but those they go over (turbo.poll_skipped).
uint64_t turbo_poll_ran_out_pc(const ThreadState *thread, uint64_t first, uint64_t ran_out);
// Ticks for n instructions: n x (delay + 1) with a positive delay factor, else n, times the
// ticks per cycle of the processor's domain (1 without one).
uint64_t turbo_calc_delay(ThreadState *thread, uint64_t n, uint64_t delay);
// The share of turbo.not_reported that falls into the cycle window [from, to).
uint64_t turbo_get_delta_instructions(ThreadState *thread, uint64_t from, uint64_t to);
// Prints nothing.
void turbo_show_stats(void);
