// What the spine asks of the pipeline stages: the flush and stall of a thread's pipeline, the
// store-queue drain of a mode switch and the instruction-table adjustment of a core. Defined by
// the stage parts of the core model.
#pragma once

#include <cstdint>

struct CCoreState;
struct CThreadState;
struct CCoreConfig;
struct DispatchQ;
struct IDNamePair;
struct InstGroup;
struct IOPDesc;

// Flush kinds (the ids of ipFlushTypeSName) used by the stages.
enum : uint8_t {
    FLUSH_BR = 1,
    FLUSH_NPC = 2,
    FLUSH_SO = 3,
    FLUSH_FPSCR = 4,
    FLUSH_INTR = 5,
    FLUSH_SRZ = 10,
    FLUSH_UCODE = 12,
    FLUSH_RETRY = 13,
    FLUSH_DSPTCH = 14,
    FLUSH_XFAULT = 15,
    FLUSH_XMISS = 16,
    FLUSH_QUARN = 19
};

// The names of the thread stall codes ({id, name}, ended by a row without a name).
extern const IDNamePair threadStallTypeName[];

// Requests a flush of every instruction of the thread whose sequence number is at least seq,
// restarting fetch at restart_pc: at once, or after the kind's start delay in the thread's "flush"
// job. 0 when a pending flush from an older IOP, or from the same IOP with a kind number not
// above this one, wins.
int IPipe_flush(CThreadState *cthread, uint64_t seq, uint64_t restart_pc, uint8_t reason);
// The body of the thread's "flush" job: performs the pending flush when scheduled.
void IPipe_flush_func(void *cthread);
// The two halves of a flush: lanes and issue queues; fetch, dispatch queues, completion table,
// commit block, unstall and refetch.
void IPipe_flush_backend(CThreadState *cthread, uint64_t seq, uint8_t reason);
void IPipe_flush_frontend(CThreadState *cthread, uint64_t seq, uint64_t restart_pc, uint8_t reason);
// Removes the thread's IOPs from seq on from the dispatch queue; the IOPs removed.
uint32_t DispatchQueue_flush(DispatchQ *ddq, CThreadState *thread, uint64_t seq);
// Removes the group's IOPs from seq on, adding them to count; 1 when the group keeps IOPs.
int InstGroup_flush(InstGroup *group, uint64_t seq, uint32_t *count);
// Stops the thread's fetch with the stall reason.
void IPipe_stall_thread(CThreadState *cthread, uint8_t reason);
// Clears the stall and resumes the thread after delay ticks.
void IPipe_unstall(CThreadState *cthread, uint64_t delay);
// Ends a stall whose cause is gone once the thread's pipeline is empty (1), restarting fetch at
// address; a held fetch or decode exception is delivered. 0 while the stall must go on.
int IPipe_try_unstall(CThreadState *cthread, uint64_t address, int deliver);
// The oldest architected instruction of the thread in its completion table whose targets hold
// rename mappings, or none; noted tells whether an architected instruction without mappings was
// passed over.
IOPDesc *GCT_first_renamed_iop(CThreadState *cthread, bool *noted);
// The first architected instruction of the thread waiting in a dispatch queue of its core, or none.
IOPDesc *DispatchQ_first_iop(CThreadState *cthread);
// Drains the thread's store queue on behalf of the instruction record.
void MMU_SRQ_drain(CThreadState *cthread, IOPDesc *iop);
// Builds the core's private instruction table with its cracking bits.
void CycleCore_init_ii(CCoreState *core);
// Sets the core's instruction-table micro-operation counts for CYCLE mode (entering 1) or back.
void CycleCore_adjust_ii_iops(CCoreState *core, int entering);
// Whether the branch's prediction entry fused it with the instruction after it.
bool CycleCore_branch_fused(const IOPDesc *iop);
// Performs a flush of the thread at once: the back end, then the front end.
void IPipe_flush_now(CThreadState *cthread, uint64_t seq, uint64_t restart_pc, uint8_t reason);
// A front-end flush (kind DSPTCH) from an IOP that never left dispatch.
void IPipe_dispatch_flush(IOPDesc *iop);
// Marks the IOP finished at tick and tells its completion table when its group can commit.
void IOP_finish(IOPDesc *iop, const CCoreConfig *config, uint64_t tick);
// Removes one IOP from everything it holds and gives the record up.
void IOP_flush(IOPDesc *iop);
// Gives the record up: its sequence number moves on, so that stale holders can tell.
void IOP_free(IOPDesc *iop);
// Job bodies of the lanes' execute and write-back stages and of a completion table's commit.
void IPipe_execute(void *lane);
// The in-order pipeline's "ieq" job: executes and completes the group in-order dispatch handed to
// its thread's execute queue.
void IOPipe_execute(void *ieq);
void IPipe_wb(void *lane);
void IPipe_commit(void *gct);
