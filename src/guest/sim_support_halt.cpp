// The sim-support halt.
#include "processor/hooks/sim_support_halt.h"

#include "core/cycle_core_guest.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/run/run_control.h"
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

// The delay of a halt outside CYCLE mode.
uint64_t halt_ticks(ThreadState *thread)
{
    if (THREAD_IN_CHUNK_MODE(thread)) return CHUNKY_HALT_TICKS;
    if (BogusHaltDelay) {
        const ProcessorState *core = thread->processor;
        uint64_t per_cycle = core && core->core_domain && core->core_domain->ticks_per_cycle
                                 ? core->core_domain->ticks_per_cycle
                                 : 1;
        return BogusHaltDelay > ~0ull / per_cycle ? ~0ull : BogusHaltDelay * per_cycle;
    }
    // Until the next scheduled event; with none scheduled there is nothing to wait for.
    const uint64_t ticks = ticks_until_next_event();
    return ticks == ~0ull ? 0 : ticks;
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
    Thread_delay_ticks(thread, halt_ticks(thread));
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
