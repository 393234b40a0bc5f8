// Stand-ins of the pipeline stages that the spine builds and drives.
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_gate.h"
#include "runtime/alloc.h"

namespace
{

uint64_t now(const CThreadState *cthread)
{
    return cthread->core && cthread->core->tsim ? cthread->core->tsim->now : 0;
}

} // namespace

// STAND-IN: the stage records (effective-address table, fetch buffer, branch predictor, rename
// load/store unit, issue-queue releaser) keep no state of their own until their stages
// are built.
__attribute__((weak)) void EAT_init(CThreadState *) {}
__attribute__((weak)) void IFB_init(IFB *, CThreadState *) {}
__attribute__((weak)) void BPred_init(CThreadState *, int) {}
__attribute__((weak)) void MMU_init(MMU *) {}
__attribute__((weak)) void IssueQ_releaser_init(IssueQReleaser *releaser, CCoreState *core)
{
    releaser->core = core;
}

// STAND-IN: the branch predictor keeps no statistics pointers yet, so there is nothing to point at
// the active bucket.
__attribute__((weak)) void CThreadStats_bucket_activated(CThreadState *) {}

// STAND-IN: the ERAT miss manager has no queues or jobs yet; only its record exists.
__attribute__((weak)) TLBManager *TLB_manager_new(CCoreState *core)
{
    TLBManager *manager = QUARN_ZALLOC(1, TLBManager);
    manager->core = core;
    return manager;
}

// STAND-IN: no stage holds instructions yet, so a flush only restarts the thread's timing.
__attribute__((weak)) void IPipe_flush(CThreadState *cthread, uint64_t, uint64_t, uint8_t)
{
    cthread->resume_tick = now(cthread);
}

// STAND-IN: the fetch stage does not exist; the stall reason is only recorded.
__attribute__((weak)) void IPipe_stall_thread(CThreadState *cthread, uint8_t reason)
{
    cthread->stall_reason = reason;
}

// STAND-IN: see IPipe_stall_thread; the thread is marked running from now + delay.
__attribute__((weak)) void IPipe_unstall(CThreadState *cthread, uint64_t delay)
{
    cthread->stall_reason = STALL_RUNNING;
    cthread->resume_tick = now(cthread) + delay;
}

// STAND-IN: the store queue is not built, so there is nothing to drain.
__attribute__((weak)) void MMU_SRQ_drain(CThreadState *, IOPDesc *) {}

// STAND-IN: the stages are not built; their jobs wait on a counter that nothing releases.
__attribute__((weak)) void CycleCore_stage_wait(void *argument)
{
    counter_s *counter = static_cast<counter_s *>(argument);
    for (;;)
        counter_sync(counter);
}

// STAND-IN: the fetch stage fetches nothing yet. It keeps only its first duty: in CYCLE mode it
// takes part in a pending mode switch for its first thread, so that the machine can leave CYCLE
// mode, and it sleeps on the machine's "cycle-mode" counter in every other mode. With nothing to
// fetch it looks once every 1024 cycles instead of every cycle.
__attribute__((weak)) void IFU_fetch_job(void *argument)
{
    IFU *ifu = static_cast<IFU *>(argument);
    CCoreState *core = ifu->core;
    GenericMachine *machine = core->processor ? core->processor->machine : nullptr;
    ThreadState *thread = ifu->n_threads ? ifu->threads[0]->thread : nullptr;
    for (;;) {
        if (machine && machine->pending_mode && thread) Thread_switch_mode(thread);
        if (machine && machine->cycle_mode) counter_sync(machine->cycle_mode);
        current_delay_ticks(1024 * CCoreConfig_clock_ticks(core->config));
    }
}

// STAND-IN: dispatch does not exist, so no completion table or dispatch queue holds instructions.
__attribute__((weak)) IOPDesc *GCT_first_renamed_iop(CThreadState *, bool *noted)
{
    *noted = false;
    return nullptr;
}

// STAND-IN: see GCT_first_renamed_iop.
__attribute__((weak)) IOPDesc *DispatchQ_first_iop(CThreadState *)
{
    return nullptr;
}

// STAND-IN: the branch predictor keeps no prediction entries yet, so no branch is fused.
__attribute__((weak)) bool CycleCore_branch_fused(const IOPDesc *)
{
    return false;
}
