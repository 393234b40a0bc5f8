// Issue queues: insertion of dispatched IOPs, the wake list ("iq-wake") and the ready list sorted
// by age, select ("inst-select") onto the lanes with the load-lane fallback and the issue bypass,
// the per-unit write-back port ring, the result signals that wake or cancel consumers, register
// read ("inst-rfq") with rejection, re-insertion and re-issue, the entry releaser ("IQRelease")
// and the flushes of queues and register-read rings.
#pragma once

#include <cstdint>

struct CCoreConfig;
struct CCoreState;
struct CThreadState;
struct ExecuteQ;
struct FunctionUnit;
struct IOPDesc;
struct IssueQ;
struct IssueQElm;
struct IssueQReleaser;
struct counter_s;

// Insertion and removal.
void IssueQ_insert(IOPDesc *iop);
// Appends the entry to the queue's order list (it occupies the queue).
void IssueQ_order_append(IssueQ *iq, IssueQElm *elm);
// Takes the entry out of the order list, returns its credit and frees it when free is 1.
void IssueQ_remove(IssueQ *iq, IssueQElm *elm, int free);
// Returns the entry to its queue's free list (fatal when it is free already).
void IssueQueueElms_free(IssueQElm *elm);

// Wake and ready lists.
void IssueQ_wakeq_insert(IssueQElm *elm, uint64_t tick);
void IssueQ_wakeq_remove(IssueQ *iq, IssueQElm *elm);
void IssueQ_readyq_insert(IssueQ *iq, IssueQElm *elm);
void IssueQ_readyq_remove(IssueQ *iq, IssueQElm *elm);
// Takes the entry off the wake and ready lists (a source it waited for was cancelled).
void IssueQ_unwake(IssueQElm *elm);
// Wakes an IOP whose sources are known at its ready tick less its lane's issue-to-execute time.
void IssueQ_schedule_wakeup(IssueQ *iq, IssueQElm *elm, IOPDesc *iop);
// Takes a second entry for the data half of a dual-issued store and wakes it at tick.
void IssueQ_issue_data(IOPDesc *iop, uint64_t tick);
// Whether the store's memory entry has captured its data.
bool IOP_store_data_captured(const IOPDesc *iop);
// Whether the IOP's memory entry is a store-conditional: its CR is known only once the store is
// sent, so select does not wake its readers (the store path does).
bool IOP_is_atomic_store(const IOPDesc *iop);

// The body of a job that repeats a pass: the pass answers the tick it should run again, ~0 when
// it has nothing left, and the job then sleeps on idle until someone clears it. peek, when given,
// tells without side effects what the pass would find (kernel/delay.h, job_set_peek), so that
// turns which would only wait are taken without running the job.
void CycleCore_run_passes(counter_s *idle, uint64_t (*pass)(void *), void *argument,
                          uint64_t (*peek)(void *) = nullptr);

// Jobs, and their single passes for callers that drive a queue by hand.
void IPipe_wakeup(void *iq);
void IPipe_select(void *iq);
// Moves every due head of the wake list to the ready list; the next wake tick, ~0 when empty.
uint64_t IssueQ_wake_due(IssueQ *iq);
// One select pass over the queue's ports.
void IssueQ_select_once(IssueQ *iq);
// Whether a select pass can take nothing until an entry joins the ready list or the bypass ring,
// the list empties, or a memory operation gets its real credit: every ready entry is a memory
// operation without one (and may not fall back to a load lane), the bypass ring is empty. The
// select job then parks instead of polling each cycle.
bool IssueQ_select_waits_for_credits(const IssueQ *iq);
// A real credit was granted to a memory operation of the core: its parked select jobs run again at
// their next turn.
void IssueQ_credit_granted(CCoreState *core);

// Lane rings.
void ToRFQ_insert(ExecuteQ *lane, IssueQElm *elm, uint64_t tick);
void ToEXEQ_insert(ExecuteQ *lane, IssueQElm *elm, uint64_t tick);
void ToRFQ_flush(ExecuteQ *lane, CThreadState *thread, uint64_t seq);
void IPipe_rf(void *lane);
// One register-read pass: the tick the job should run next, ~0 when its ring is empty.
uint64_t IPipe_rf_once(ExecuteQ *lane);
// The issue-to-execute time of a lane: issue and register-read stages plus a cycle.
uint64_t ExecuteQ_to_ex(const ExecuteQ *lane);

// Write-back port rings.
void IPipe_set_wb_cycle(FunctionUnit *unit, uint64_t tick);
int IPipe_check_wb_cycle(FunctionUnit *unit, uint64_t tick);
int IPipe_test_wb_cycle(FunctionUnit *unit, IssueQElm *elm, uint64_t tick);

// Result signals.
void IOP_signal_ready(IOPDesc *iop, uint64_t tick, const CCoreConfig *config);
void IOP_signal_load_ready(IOPDesc *iop, uint64_t tick, const CCoreConfig *config);
void IOP_signal_load_done(IOPDesc *iop, uint64_t tick, const CCoreConfig *config);
void IOP_signal_load_cancellation(IOPDesc *iop);
void IOP_signal_cancellation(IOPDesc *iop);

// Rejection, re-insertion and re-issue.
void IssueQ_reject(IOPDesc *iop, IssueQElm *elm, uint64_t delay, const CCoreConfig *config);
void IssueQ_reinsert(IOPDesc *iop, IssueQElm *elm, uint64_t delay);
void IssueQ_reissue(IOPDesc *iop, uint64_t delay, uint8_t kind);

// Flushes of a thread's entries with sequence numbers from seq on.
void IssueQ_flush(IssueQ *iq, CThreadState *thread, uint64_t seq);
void IssueQ_wakeq_flush(IssueQ *iq, CThreadState *thread, uint64_t seq);
void IssueQ_readyq_flush(IssueQ *iq, CThreadState *thread, uint64_t seq);
void IssueQ_bypass_flush(IssueQ *iq, CThreadState *thread, uint64_t seq);

// The entry releaser.
void IssueQ_releaser_init(IssueQReleaser *releaser, CCoreState *core);
void IssueQ_releaser_cleanup(IssueQReleaser *releaser);
void IssueQ_releaser_schedule(CCoreState *core, IssueQElm *elm, uint64_t tick, int free);
void IssueQ_releaser_adjust(IOPDesc *iop, ExecuteQ *lane, uint64_t tick);
void IssueQ_releaser_job(void *releaser);
// Releases every due bucket; the tick of the next bucket, ~0 when none is left.
uint64_t IssueQ_releaser_run(IssueQReleaser *releaser);
// Records pending in the releaser (its buckets' chains).
uint32_t IssueQ_releaser_pending(const IssueQReleaser *releaser);
