// Stand-ins of the issue queues for the register model.
#include "core/core_model.h"
#include "core/issue_queue.h"
#include "processor/records/instruction_record.h"

// STAND-IN: the issue queues are not built; the requested wake tick is recorded in the entry's
// instruction.
__attribute__((weak)) void IssueQ_wakeq_insert(IssueQElm *elm, uint64_t tick)
{
    if (elm && elm->iop) elm->iop->wake_tick = tick;
}

// STAND-IN: see IssueQ_wakeq_insert; no list holds the entry.
__attribute__((weak)) void IssueQ_unwake(IssueQElm *) {}

// STAND-IN: see IssueQ_wakeq_insert; the data issue is recorded as a wake at the instruction's
// ready tick.
__attribute__((weak)) void IssueQ_issue_data(IOPDesc *iop)
{
    iop->wake_tick = iop->time_stamp;
}

// STAND-IN: see IssueQ_wakeq_insert; the entries belong to no queue.
__attribute__((weak)) void IssueQueueElms_free(IssueQElm *) {}

// STAND-IN: the load/store queue is not built; no store has captured its data.
__attribute__((weak)) bool IOP_store_data_captured(const IOPDesc *)
{
    return false;
}
