// Idle waits: a thread with nothing to do waits for its next interrupt (a halt at the idle
// priority, a poll or a branch to itself that translated code charges as idle time). Whether
// another thread of the machine still works, the early end of a wait that an interrupt cuts
// short, and the machine's idle time kept to the host's clock.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

// Whether a thread of the machine other than this one works: it may run and waits out no idle
// wait.
bool Thread_others_work(const ThreadState *thread);
// The longest an idle wait of the thread lasts while another thread works, in ticks: a turn of
// translated code ("turbo/maximum" cycles), since the other thread's stores may end the wait too.
uint64_t Thread_idle_wait_limit(const ThreadState *thread);

// The thread waits idle from `from` until `until` (ticks of the kernel; from is the kernel's time,
// or later where an engine charges the work before the wait in one go): an interrupt scheduled for
// it meanwhile ends the wait (Thread_idle_interrupted). When no other thread of the machine works,
// the machine idles, and its simulated time does not run ahead of the host's clock: the host
// thread sleeps until the host time of the machine's next event, so that an idle machine costs
// little host time and its guest's clock keeps the host's pace.
void Thread_idle_begin(ThreadState *thread, uint64_t from, uint64_t until);
// The halt of a thread at the idle priority (SMT_PRIORITY_IDLE): until the machine's next event,
// and while another thread works at most Thread_idle_wait_limit; never shorter than `delay`, the
// halt's set delay (ticks).
uint64_t Thread_idle_halt_ticks(const ThreadState *thread, uint64_t delay);
// The wait is over (served or cut short).
void Thread_idle_end(ThreadState *thread);
// An interrupt was scheduled for the thread: a wait it is idling ends now (its job is rescheduled
// to the kernel's current tick, or to the tick its work reached, whichever is later).
void Thread_idle_interrupted(ThreadState *thread);
// A run begins: the machine's idle time is kept to the host's clock from here on.
void Machine_idle_clock_start(GenericMachine *machine);
