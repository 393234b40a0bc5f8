// What dispatch, commit and flush ask of the load/store unit: load and store reorder-queue entries,
// their commit and flush, their occupancy, the count of memory operations not yet done, and the
// store-hit-load prediction.
#pragma once

#include <cstdint>

struct CCoreState;
struct CThreadState;
struct IOPDesc;

void MMU_LRQ_insert(CThreadState *thread, IOPDesc *iop);
void MMU_SRQ_insert(CThreadState *thread, IOPDesc *iop);
uint32_t MMU_LRQ_used(CThreadState *thread);
uint32_t MMU_SRQ_used(CThreadState *thread);
uint32_t MMU_count_undone_mops(CThreadState *thread);
bool SHL_table_lookup(CThreadState *thread, IOPDesc *iop);
// Commit retires the IOP's load or store queue entry; a flush drops the thread's entries from seq.
void MMU_LRQ_commit(CThreadState *thread, IOPDesc *iop);
void MMU_SRQ_commit(CThreadState *thread, IOPDesc *iop);
void MMU_flush(CThreadState *thread, uint64_t seq);
// Whether the IOP's store-queue entry is an atomic or serialised operation the caches have already
// performed (it is sent when its group reaches the head, before its instruction commits).
bool MMU_store_performed(const IOPDesc *iop);
// At commit, the access of a thread in a transaction goes through the transactional path in
// program order (after the thread's older stores): a store is written there and sends nothing
// later, a load is read again. True when the load's value differed and was delivered again (the
// younger instructions must run again).
bool MMU_commit_transactional_access(CThreadState *thread, IOPDesc *iop);
// Between runs memory shows the stores that have committed and not yet been sent to the caches:
// a stop writes their bytes (they write them again when sent). Before the next run or mode switch
// a store takes over the bytes written over it from outside meanwhile (a command, a restore), so
// that sending it keeps them, and every other byte gets back what it held before the stop, so
// that the other threads see the store only once it is sent. A dcbz whose block was written
// meanwhile is not sent: memory already holds its zeros under the written bytes, and the block
// stays as it is.
void MMU_SRQ_run_stopped(CCoreState *core);
void MMU_SRQ_run_starting(CCoreState *core);
