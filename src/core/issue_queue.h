// What the register model asks of the issue queues: waking an instruction's entry at a tick,
// taking it off the wake and ready lists, issuing a split store's data, and freeing a second entry.
#pragma once

#include <cstdint>

struct IOPDesc;
struct IssueQElm;

// Wakes the entry at tick (its instruction is then ready to be selected).
void IssueQ_wakeq_insert(IssueQElm *elm, uint64_t tick);
// Removes the entry from the wake list and from the ready list when it is on them.
void IssueQ_unwake(IssueQElm *elm);
// Issues the data half of a dual-issued store that has no second entry.
void IssueQ_issue_data(IOPDesc *iop);
// Returns a second issue-queue entry to its queue.
void IssueQueueElms_free(IssueQElm *elm);
// Whether the store's memory entry has captured its data.
bool IOP_store_data_captured(const IOPDesc *iop);
