// Stand-ins of the pipeline stages that the spine builds and drives.
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "mmu/address_translate.h"
#include "processor/records/instruction_record.h"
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

// STAND-IN: the load/store unit and the issue-queue releaser keep no state of their own until their
// stages are built.
__attribute__((weak)) void MMU_init(MMU *) {}
__attribute__((weak)) void IssueQ_releaser_init(IssueQReleaser *releaser, CCoreState *core)
{
    releaser->core = core;
}

// STAND-IN: the ERAT miss manager has no queues or jobs yet; only its record exists.
__attribute__((weak)) TLBManager *TLB_manager_new(CCoreState *core)
{
    TLBManager *manager = QUARN_ZALLOC(1, TLBManager);
    manager->core = core;
    return manager;
}

// STAND-IN: decode, dispatch and commit are not built, so only the front end holds instructions and
// none has left it: a flush empties the front end and restarts fetch at its oldest instruction
// (the restart address when it holds none), which is the thread's architected next address.
__attribute__((weak)) void IPipe_flush(CThreadState *cthread, uint64_t, uint64_t restart_pc, uint8_t reason)
{
    IFB *ifb = cthread->ifb;
    if (ifb && ifb->used) {
        const IFBEntry *head = &ifb->entries[ifb->head];
        restart_pc = head->insts[head->idx].pc;
    } else if (cthread->ifu && cthread->ifu->fetched_count && cthread->ifu->fetch_iop &&
               cthread->ifu->fetch_iop->cthread == cthread) {
        restart_pc = cthread->ifu->fetch_iop->fetch.ea;
    }
    IFU_flush(cthread);
    cthread->last_flush_kind = reason;
    cthread->flush_tag = -1;
    EAT_reset_after_flush(cthread, restart_pc);
    cthread->eat_enabled = cthread->config->count[CC_eat_size] != 0;
    cthread->prev_group_key = 3;
    cthread->last_fetch_tick = 0;
    if (cthread->thread) cthread->thread->PC.value = restart_pc;
    cthread->resume_tick = now(cthread);
}

// STAND-IN: the completion table is not built, so no instruction survives a flush.
__attribute__((weak)) IOPDesc *IOP_find_thread_last(CThreadState *, uint32_t *)
{
    return nullptr;
}

// STAND-IN: the ERAT miss manager is not built. The miss is resolved at once by translating again
// with the reload allowed; the request is reported as not taken, so the fetch simply retries in
// the next cycle and then finds the mapping (as with "perfect_erat", without the stall).
__attribute__((weak)) int ITLB_start_access(TLBManager *, IOPDesc *iop, int)
{
    uint8_t addr_only = iop->addr_only;
    iop->addr_only = 0;
    AXD axd = iop->fetch;
    PPC_MMU_AddressTranslate(0, iop, &axd);
    iop->addr_only = addr_only;
    return 0;
}

// STAND-IN: the store-hit-load table is not built; there is nothing to remove.
__attribute__((weak)) void SHL_table_remove(CThreadState *, uint64_t) {}

// STAND-IN: the stall bookkeeping of the flush and stall stage is not built; a stall records its
// reason and drops the fetch stage's hold on the thread.
__attribute__((weak)) void IPipe_stall_thread(CThreadState *cthread, uint8_t reason)
{
    cthread->stall_reason = reason;
    cthread->fetch_pending = 0;
}

// STAND-IN: see IPipe_stall_thread; the thread is marked running from now + delay, and a fetch
// stage asleep because every thread was stalled looks again.
__attribute__((weak)) void IPipe_unstall(CThreadState *cthread, uint64_t delay)
{
    if (cthread->stall_reason != STALL_RUNNING) cthread->prev_stall_reason = cthread->stall_reason;
    cthread->stall_reason = STALL_RUNNING;
    cthread->resume_tick = now(cthread) + delay;
    if (cthread->ifu && cthread->ifu->not_all_stalled) counter_set(cthread->ifu->not_all_stalled, 0);
}

// STAND-IN: the flush and stall stage is not built, so a fetch exception is never delivered here;
// the thread stays stalled with "Xlate-fault" until a flush restarts it.
__attribute__((weak)) void IPipe_try_unstall(CThreadState *, uint64_t, int) {}

// STAND-IN: the store queue is not built, so there is nothing to drain.
__attribute__((weak)) void MMU_SRQ_drain(CThreadState *, IOPDesc *) {}

// STAND-IN: the stages are not built; their jobs wait on a counter that nothing releases.
__attribute__((weak)) void CycleCore_stage_wait(void *argument)
{
    counter_s *counter = static_cast<counter_s *>(argument);
    for (;;)
        counter_sync(counter);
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


// STAND-IN: dispatch is not built, so no group records its dispatch tick; the branch's
// dispatch-to-commit time counts as zero.
__attribute__((weak)) uint64_t IOP_dispatch_tick(const IOPDesc *iop)
{
    return iop && iop->cthread ? now(iop->cthread) : 0;
}
