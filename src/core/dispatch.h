// Dispatch and the completion table: the start of every IOP's cycle-model life (IOP_start, with
// the split of stores into address and data halves), the hand-over of decode bundles into
// dispatch groups (IPipe_to_dispatch), the "inst-dq" job that reserves a group's resources,
// chooses issue queues, enters the group into its completion table and inserts its IOPs, the
// in-order variant, completion marking and the look-ups over groups and queues.
#pragma once

#include <cstdint>

struct CCoreConfig;
struct CThreadState;
struct DecodedInst;
struct DispatchQ;
struct GCT;
struct InstGroup;
struct IOPDesc;
struct InstrInfo;
struct IssueQ;

// Whether a store row is split into address and data IOPs ("st_data_tracked" and a data register).
bool IOP_split_store(const InstrInfo *row, const CCoreConfig *config);
IOPDesc *IOP_start(CThreadState *thread, uint32_t word, DecodedInst *decoded, int n_uops_after, int depth);
// Status 0: the thread was flushed while the bundle waited for room (the bundle is gone); 1: the
// bundle was queued (queue: the dispatch queue, or none when it has just become full).
int IPipe_to_dispatch(CThreadState *thread, IOPDesc **slots, uint32_t count, uint8_t flags,
                      CCoreConfig *config, DispatchQ **queue = nullptr);
void IPipe_dispatch(void *ddq);
void IOPipe_dispatch(void *ddq);
// Unlinks the head group of the queue (fatal when it is not the head).
void DispatchQueue_remove(DispatchQ *ddq, InstGroup *group);
void DispatchQueue_adjust_stall(DispatchQ *ddq, uint64_t stall_start);
// The issue queue for an IOP of the queue (toggles flip as a side effect).
IssueQ *DispatchQ_choose_iq(DispatchQ *ddq, IOPDesc *iop);

void GCT_mark_next_commit(GCT *gct);
bool GCT_search_CSI(CThreadState *thread);
IOPDesc *IOP_find_my_last(IOPDesc *iop);
IOPDesc *IOP_find_thread_last(CThreadState *thread, uint32_t *eat_index);

// Groups from the core's free list.
InstGroup *InstGroup_alloc(CThreadState *thread);
void InstGroup_free(CThreadState *thread, InstGroup *group);
