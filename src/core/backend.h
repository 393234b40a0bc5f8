// The back end of the pipeline: execute and write-back of the lanes (with the instruction's
// semantic routine), finishing, branch resolution, commit of the completion tables and the
// delivery of interrupts at instruction boundaries.
#pragma once

#include <cstdint>

struct CCoreConfig;
struct CThreadState;
struct ExecuteQ;
struct IOPDesc;
struct IssueQElm;

// Joins the lane's write-back list in tick order (after entries of the same tick); unlinks.
void ExecuteQ_wb_insert(ExecuteQ *lane, IssueQElm *elm);
void ExecuteQ_wb_unlink(ExecuteQ *lane, IssueQElm *elm);
// Extra write-back time of the rows that take it (mtmsr and the like).
void add_more_wb_stages(CThreadState *thread, IOPDesc *iop, const CCoreConfig *config);
// Resolves a branch at write-back: a misprediction flushes its successors and trains the predictor.
void IPipe_resolve_branch(CThreadState *thread, IOPDesc *iop, const CCoreConfig *config);
// Finishes a fixed-point IOP that ran in a load/store lane.
void IPipe_finish_fx_in_lsu(IssueQElm *elm, IOPDesc *iop, const CCoreConfig *config);
// Removes the thread's entries from seq on from the lane's execute ring; removes one entry.
void ToEXEQ_flush(ExecuteQ *lane, CThreadState *thread, uint64_t seq);
int ToEXEQ_remove(ExecuteQ *lane, IssueQElm *elm);
// Releases a lane entry after write-back: freed, removed from its queue, or freed when its release
// ends.
void ExecuteQ_release_entry(IssueQElm *elm);
// Commits one IOP: 0, or the flush kind with which it and its successors must be refetched.
int IOP_commit(IOPDesc *iop);
// Delivers the thread's first deliverable pending interrupt to its architected state; the type
// delivered, or 0.
int32_t IPipe_deliver_exception(CThreadState *thread);
// Takes the interrupt that the instruction at address (seq its last IOP in flight, word its
// instruction word, which a program's end in standalone mode names) raised, its
// exceptions already moved to the thread: delivered from that address, and counted as an
// instruction as the other modes count it (with the instruction stops, and "Instruction caused
// exception" added to a stop raised meanwhile).
void IPipe_take_exception(CThreadState *thread, uint64_t address, uint64_t seq, uint32_t word);
// The job "stall watch" of a core (argument the CCoreState): a thread with instructions in flight
// that commits nothing for "stall_stop_cycles" cycles stops the run with an error that names the
// thread, its oldest instruction in flight and what that instruction waits for.
void IPipe_stall_watch(void *argument);
// The text of what an instruction in flight waits for (the stall watch's message).
void IOP_wait_text(IOPDesc *iop, char *text, unsigned long size);
