// The sim-support halt.
#include "processor/hooks/sim_support_halt.h"

#include "core/cycle_core_guest.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/run/idle_wait.h"
#include "processor/run/run_control.h"
#include "processor/run/smt.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_domain.h"

uint64_t BogusHaltDelay = 1000;

namespace
{

int halt_enabled = 1;

constexpr uint64_t CHUNKY_HALT_TICKS = 0x40000000;

} // namespace

int Get_BogusHalt(void)
{
    return halt_enabled;
}

void Set_BogusHalt(int value)
{
    halt_enabled = value;
}

namespace
{

bool idle_halt(const ThreadState *thread)
{
    return thread->x_smt_priority == SMT_PRIORITY_IDLE && !THREAD_IN_CHUNK_MODE(thread);
}

// The delay of a halt outside CYCLE mode.
uint64_t halt_ticks(ThreadState *thread)
{
    if (THREAD_IN_CHUNK_MODE(thread)) return CHUNKY_HALT_TICKS;
    if (!BogusHaltDelay) {
        // Until the next scheduled event; with none scheduled there is nothing to wait for.
        const uint64_t next = ticks_until_next_event();
        return next == ~0ull ? 0 : next;
    }
    const ProcessorState *core = thread->processor;
    uint64_t per_cycle = core && core->core_domain && core->core_domain->ticks_per_cycle
                             ? core->core_domain->ticks_per_cycle
                             : 1;
    const uint64_t delay = BogusHaltDelay > ~0ull / per_cycle ? ~0ull : BogusHaltDelay * per_cycle;
    // A thread at the lowest priority idles (an operating system's idle loop asks for it once it has
    // nothing to run): what it waits for is an interrupt, and none comes before the machine's next
    // event (its decrementer, a device, another thread's work) unless another thread raises it,
    // which ends the wait (Thread_idle_interrupted). An idle loop that halted for the set delay
    // alone ran round after round until its next timer, at the host's full cost.
    if (idle_halt(thread)) return Thread_idle_halt_ticks(thread, delay);
    return delay;
}

} // namespace

int SimBogusHalt(ThreadState *thread)
{
    if (!halt_enabled || !thread) return 0;
    if (thread->pending_decrementer_exception || thread->interrupt_queue.head) return 1;
    // The instruction run again after a restore: its halt passed before the checkpoint was taken.
    if (thread->halt_served) [[unlikely]] {
        thread->halt_served = 0;
        return 0;
    }
    GenericMachine *machine = thread->machine;
    if (machine && machine->mode == MODE_CYCLE) {
        if (BogusHaltDelay) CycleCore_thread_delay(thread, BogusHaltDelay);
        return 0;
    }
    thread->halt_waiting = 1;
    const uint64_t ticks = halt_ticks(thread);
    const bool idle = idle_halt(thread);
    if (idle && machine && machine->tsim) Thread_idle_begin(thread, machine->tsim->now, machine->tsim->now + ticks);
    Thread_delay_ticks(thread, ticks);
    if (idle) Thread_idle_end(thread);
    thread->halt_waiting = 0;
    return 0;
}

uint64_t SimBogusHalt_Longest_Ticks(const ThreadState *thread)
{
    const ProcessorState *core = thread ? thread->processor : nullptr;
    const uint64_t per_cycle = core && core->core_domain && core->core_domain->ticks_per_cycle
                                   ? core->core_domain->ticks_per_cycle
                                   : 1;
    const uint64_t delay = BogusHaltDelay > ~0ull / per_cycle ? ~0ull : BogusHaltDelay * per_cycle;
    return delay > CHUNKY_HALT_TICKS ? delay : CHUNKY_HALT_TICKS;
}

uint64_t SimBogusHalt_Ticks(ThreadState *thread)
{
    if (!halt_enabled || !thread) return 0;
    if (thread->pending_decrementer_exception || thread->interrupt_queue.head) return 0;
    return halt_ticks(thread);
}
