// Idle waits of threads and the machine's idle time against the host's clock.
#include "processor/run/idle_wait.h"

#include <algorithm>
#include <ctime>

#include "kernel/hooks/domain_ticks.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/hooks/console_input.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "runtime/stop.h"

namespace
{

constexpr int64_t NS_PER_SECOND = 1000000000;
// The most the machine's simulated time may lag behind the host's clock when it begins to idle:
// a lag left by work (the simulation runs slower than the guest's clock) is made up by idling
// ahead without a pause, but never more than this, so that the guest's clock does not leap ahead
// of the host's by the time all the work before took.
constexpr int64_t MOST_LAG_NS = NS_PER_SECOND;
// A sleep is taken in slices of this, so that a stop request or keyboard input ends it soon.
constexpr int64_t SLEEP_SLICE_NS = 20000000;

int64_t host_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NS_PER_SECOND + now.tv_nsec;
}

// Nanoseconds of `ticks` at the machine's tick rate.
int64_t ticks_to_ns(const GenericMachine *machine, uint64_t ticks)
{
    const uint64_t rate = machine->time_domains.tick_rate;
    if (rate == 0) return 0;
    const unsigned __int128 ns = (unsigned __int128)ticks * NS_PER_SECOND / rate;
    return ns > (unsigned __int128)INT64_MAX ? INT64_MAX : (int64_t)ns;
}

uint64_t ticks_per_cycle(const ThreadState *thread)
{
    return TD_ticks_per_cycle(thread->processor ? thread->processor->core_domain : nullptr);
}

bool idling(const ThreadState *thread)
{
    return thread->idle_until_tick != 0;
}

// A queue entry of another thread's job of the machine.
bool other_thread_job(const proxy_s *proxy, const void *data)
{
    const auto *thread = static_cast<const ThreadState *>(data);
    GenericMachine *machine = thread->machine;
    if (!proxy->job || !machine) return false;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *other = GenericMachine__Thread(machine, (int32_t)i);
        if (other && other != thread && other->job == proxy->job) return true;
    }
    return false;
}

// The machine idles from now to `end`: its simulated time there may not be ahead of the host's
// clock. Sleeps the difference, in slices, until a stop is requested or keyboard input comes:
// input that waits lets the machine run ahead until its guest reads it (a guest that polls its
// console looks again only after some time of its own, seconds for an idle one).
void keep_to_host_clock(GenericMachine *machine, uint64_t now, uint64_t end)
{
    if (Machine_Console_Input_Waiting(machine)) return;
    const int64_t host = host_ns();
    // Where the host's clock says the machine's time now should be: a lag behind it (work took
    // longer than its simulated time) is kept only up to MOST_LAG_NS.
    const int64_t at_now = machine->idle_clock_ns + ticks_to_ns(machine, now - machine->idle_clock_tick);
    if (now < machine->idle_clock_tick || host - at_now > MOST_LAG_NS) {
        machine->idle_clock_tick = now;
        machine->idle_clock_ns = host - MOST_LAG_NS;
    }
    const int64_t target = machine->idle_clock_ns + ticks_to_ns(machine, end - machine->idle_clock_tick);
    int64_t left = target - host;
    while (left > 0 && __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) == 0) {
        const int64_t slice = std::min(left, SLEEP_SLICE_NS);
        timespec pause = {(time_t)(slice / NS_PER_SECOND), (long)(slice % NS_PER_SECOND)};
        nanosleep(&pause, nullptr);
        if (Machine_Console_Input_Waiting(machine)) return;
        left = target - host_ns();
    }
}

} // namespace

bool Thread_others_work(const ThreadState *thread)
{
    const GenericMachine *machine = thread->machine;
    if (!machine) return false;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *other = GenericMachine__Thread(const_cast<GenericMachine *>(machine), (int32_t)i);
        if (other && other != thread && other->x_threadState == CPU_RUNNING && Thread_Can_Run(other) &&
            !idling(other))
            return true;
    }
    return false;
}

uint64_t Thread_idle_wait_limit(const ThreadState *thread)
{
    const GenericMachine *machine = thread->machine;
    const uint64_t cycles = machine && machine->turbo_maximum ? machine->turbo_maximum : 1;
    return cycles * ticks_per_cycle(thread);
}

uint64_t Thread_idle_halt_ticks(const ThreadState *thread, uint64_t delay)
{
    // The other threads' turns are no events of this one's: a working thread's store or message
    // may end the wait at any time (the limit), and a waiting one's wait ends by events of its own.
    // Woken at each of their turns, two idle threads ran their idle loops turn by turn.
    const uint64_t next = ticks_until_next_event_but(other_thread_job, thread);
    const uint64_t idle = Thread_others_work(thread) ? std::min(next, Thread_idle_wait_limit(thread)) : next;
    if (idle == ~0ull || idle <= delay) return delay;
    // Whole cycles of the thread: the event may fall between two.
    const uint64_t tpc = ticks_per_cycle(thread);
    return idle > ~0ull - tpc ? idle : (idle + tpc - 1) / tpc * tpc;
}

void Thread_idle_begin(ThreadState *thread, uint64_t from, uint64_t until)
{
    GenericMachine *machine = thread->machine;
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    if (!tsim) return;
    const uint64_t now = std::max(tsim->now, from);
    if (until <= now) return;
    thread->idle_from_tick = now;
    thread->idle_until_tick = until;
    if (!machine->idle_keeps_host_time || Thread_others_work(thread)) return;
    // The machine idles until the first of this wait's end, the next event (another thread's
    // wait ending among them) and the end of any other thread's wait.
    uint64_t end = until;
    const uint64_t next = ticks_until_next_event();
    if (next != ~0ull && tsim->now + next > now) end = std::min(end, tsim->now + next);
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *other = GenericMachine__Thread(machine, (int32_t)i);
        if (other && other != thread && idling(other) && other->idle_until_tick > now)
            end = std::min(end, other->idle_until_tick);
    }
    keep_to_host_clock(machine, now, end);
}

void Thread_idle_end(ThreadState *thread)
{
    thread->idle_until_tick = 0;
}

void Thread_idle_interrupted(ThreadState *thread)
{
    if (!idling(thread)) return;
    GenericMachine *machine = thread->machine;
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    job_s *job = thread->job;
    // Only the host thread of the event kernel moves jobs (not a worker of the parallel mode).
    if (!tsim || !job || job == tsim_active_job || !pturbo_on_kernel_thread()) return;
    // At the thread's next cycle: it moves in whole cycles.
    const uint64_t tpc = ticks_per_cycle(thread);
    const uint64_t now = std::max(tsim->now, thread->idle_from_tick);
    const uint64_t wake = now > ~0ull - tpc ? now : (now + tpc - 1) / tpc * tpc;
    if (job->proxy.state != PROXY_READY || !job->proxy.queue || job->proxy.tick <= wake) return;
    job_schedule_at(job, wake);
    thread->idle_until_tick = wake;
}

void Machine_idle_clock_start(GenericMachine *machine)
{
    if (!machine) return;
    machine->idle_clock_tick = machine->tsim ? machine->tsim->now : 0;
    machine->idle_clock_ns = host_ns();
}
