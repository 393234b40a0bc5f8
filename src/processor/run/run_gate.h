// The run gate of a thread job and the rendezvous of the thread jobs at a simulation-mode switch.
#pragma once

#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"

// 1 when the thread may run a chunk now: no switch pending, not in CYCLE mode, the processor
// running, the thread enabled and its job not held. With may_block 0 it never blocks and answers
// 0 as soon as anything would make it wait; else it waits until everything allows.
int Check_Can_Run(ThreadState *thread, int may_block);
// Check_Can_Run(thread, 0) for the per-instruction path: answered inline when everything allows,
// else by the call.
// active is the kernel's active job when the caller has read it already.
inline int Check_Can_Run_Now(ThreadState *thread, const job_s *active)
{
    const GenericMachine *machine = thread->machine;
    const counter_s *functional = machine->functional_mode;
    const job_s *job = active ? active : thread->job;
    if (!machine->pending_mode && !(functional && functional->value > 0) &&
        thread->processor->x_cpuState == CPU_RUNNING && !thread->manual_disable && thread->x_smt_enable &&
        !(job && job->counter.value != 0))
        return 1;
    return Check_Can_Run(thread, 0);
}
inline int Check_Can_Run_Now(ThreadState *thread)
{
    return Check_Can_Run_Now(thread, tsim_active_job);
}
// Joins the mode-switch rendezvous when the thread is running; otherwise nothing.
void Thread_switch_mode(ThreadState *thread);
// The rendezvous: the first job to arrive leads (counts the others, waits for them, switches);
// the others wait until it is done. 0.
int Machine_switch_mode(GenericMachine *machine);
