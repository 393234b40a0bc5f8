// Register read ("inst-rfq"), rejection back to waiting, re-insertion and re-issue, the lane
// rings' insertion and flush, and the entry releaser ("IQRelease") with its buckets by tick.
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/issue_queue.h"
#include "core/reg_reader.h"
#include "decode/instr_info.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "runtime/alloc.h"

// Models one lane's register-read stage, the recovery when an instruction cannot go on to execute,
// and the delayed release of issue queue entries. An entry enters a lane's register-read ring with
// the tick at which it is due to execute; a pass takes the head early by the read time and moves
// it to the execute ring or rejects it. A rejected entry goes back to the wake queue, waits for
// its sources or causes a flush. The releaser keeps entries in buckets by tick and gives up their
// queue places when the bucket falls due. An entry can be held by its queue, a lane ring and the
// releaser at once, so the lane pointer and state bits decide who may free it.
IOPDesc *IOP_find_my_last(IOPDesc *iop);

namespace
{

// A configured value of 0 counts as 1, so a retry at now plus one cycle always lies in the future.
uint64_t cycle_of(const CCoreConfig *config)
{
    return config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

uint64_t now_of(const CCoreState *core)
{
    return core->tsim->now;
}

// The running job is left alone: its pass returns the tick at which it next wants to act.
void wake_job_at(job_s *job, uint64_t tick)
{
    if (job && job != tsim_active_job) job_schedule_to(job, tick);
}

// With dual issue, S3 does not hold the instruction back: if it is the only source missing, the
// result is 0 and the entry counts as ready.
uint32_t waiting_sources(const IOPDesc *iop)
{
    uint32_t waiting = iop->src_waiting;
    if (iop->dual_issue) waiting &= ~SRC_S3;
    return waiting;
}

// Earliest wake tick that does not bring the instruction to execute before its time stamp. With
// time stamp 500 and a lead of 60 it is 440; with time stamp 40 it is 0, as the unsigned
// subtraction would wrap.
uint64_t wake_floor(const IOPDesc *iop, const ExecuteQ *lane)
{
    uint64_t lead = ExecuteQ_to_ex(lane);
    return iop->time_stamp > lead ? iop->time_stamp - lead : 0;
}

// A row flagged both as load and store does not count as a load here.
bool is_load(const IOPDesc *iop)
{
    return iop->row && (iop->row->class_flags & II_LOAD) && !(iop->row->class_flags & II_STORE);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lane rings

namespace
{

// When the lane's register read would next look at its ring, as long as it takes nothing before:
// the head's due tick, or a cycle later while it waits (its execute ring full, or a pass came too
// early); ~0 with an empty ring; 0 when it takes the head now.
uint64_t rf_waits_until(const ExecuteQ *lane, uint64_t now)
{
    uint64_t T = cycle_of(lane->core->config);
    if (!lane->rfq_count) return ~0ull;
    if (lane->eq_count >= lane->eq_cap) return now + T;
    const IssueQElm *head = lane->rfq_ring[lane->rfq_head];
    if (head->tick <= now + (uint64_t)lane->rf) return 0;
    uint64_t due = head->tick - (uint64_t)lane->rf;
    return due <= now ? now + T : due;
}

} // namespace

// The tick is when the entry should reach execute, so the read is due earlier by the lane's read
// time: tick 100 with a read time of 20 is due at 80. Entries are taken in ring order, not by
// tick.
void ToRFQ_insert(ExecuteQ *lane, IssueQElm *e, uint64_t tick)
{
    if (!lane->rfq_ring || lane->rfq_count >= lane->rfq_cap) VANTOR_PANIC(e->iop, "ToRFQueue overflowed");
    e->lane = lane;
    e->tick = tick;
    lane->rfq_ring[(lane->rfq_head + lane->rfq_count) & lane->rfq_mask] = e;
    lane->rfq_count++;
    uint64_t due = tick > (uint64_t)lane->rf ? tick - (uint64_t)lane->rf : 0;
    // An idle register-read job wakes when its pass would first act: a turn before would only
    // wait. A job that was not idle is brought forward to the due tick if it would run later.
    bool idle = lane->rfq_used && lane->rfq_used->queue.first;
    // Evaluated after the entry is in the ring, so the empty-ring answer cannot come back here.
    // The head decides, and that may be an older entry than the one just added.
    uint64_t wait = idle ? rf_waits_until(lane, now_of(lane->core)) : 0;
    if (wait)
        counter_reset_when_due(lane->rfq_used, wait);
    else if (lane->rfq_used)
        counter_set(lane->rfq_used, 0);
    if (!idle || wait > due) wake_job_at(lane->rfq_job, due);
}

// Register read takes no entry while this ring is full, so its own inserts stay within the
// capacity.
void ToEXEQ_insert(ExecuteQ *lane, IssueQElm *e, uint64_t tick)
{
    if (lane->eq_count >= lane->eq_cap) VANTOR_PANIC(e->iop, "ToEXEQueue overflowed");
    e->lane = lane;
    e->tick = tick;
    lane->eq_ring[(lane->eq_head + lane->eq_count) & lane->eq_mask] = e;
    lane->eq_count++;
    // An idle execute job wakes when the entry is due: a turn before would only wait for it. A
    // job that was not idle is brought forward to the tick if it would run later.
    if (!lane->eq_used || !counter_reset_when_due(lane->eq_used, tick)) wake_job_at(lane->eq_job, tick);
}

// Drops the thread's entries from the given sequence number on and closes the gaps in place. The
// write position never passes the read position, and the survivors keep their order.
void ToRFQ_flush(ExecuteQ *lane, CThreadState *thread, uint64_t seq)
{
    uint32_t kept = 0;
    for (uint32_t k = 0; k < lane->rfq_count; k++) {
        IssueQElm *e = lane->rfq_ring[(lane->rfq_head + k) & lane->rfq_mask];
        if (e->iop && e->iop->cthread == thread && e->iop_seq >= seq) {
            e->lane = nullptr;
            // An entry still in its queue or with the releaser is only detached from the lane;
            // freeing it here would leave them a dangling pointer.
            if (!e->in_queue && !(e->state & IQE_RELEASING)) IssueQueueElms_free(e);
            continue;
        }
        lane->rfq_ring[(lane->rfq_head + kept++) & lane->rfq_mask] = e;
    }
    lane->rfq_count = kept;
    if (!kept && lane->rfq_used) counter_set(lane->rfq_used, 1);
}

// ---------------------------------------------------------------------------------------------
// Register read

uint64_t IPipe_rf_once(ExecuteQ *lane)
{
    CCoreConfig *config = lane->core->config;
    uint64_t now = now_of(lane->core), T = cycle_of(config);
    if (uint64_t wait = rf_waits_until(lane, now)) return wait;
    uint64_t d = now + (uint64_t)lane->rf;
    IssueQElm *e = lane->rfq_ring[lane->rfq_head];
    lane->rfq_head = (lane->rfq_head + 1) & lane->rfq_mask;
    lane->rfq_count--;
    // The entry has left the ring. A null lane tells the releaser that no ring holds it; moving on
    // to the execute ring sets the lane again.
    e->lane = nullptr;
    IOPDesc *iop = e->iop;
    if (d < lane->busy_until) {
        IssueQ_reject(iop, e, config->delay[CD_fu_reject_delay], config);
    } else if (d < iop->time_stamp) {
        // The source values come too late for this execute tick. Under the flag, the part of the
        // read time beyond one cycle is taken off the delay: with a cycle of 10, a read time of 30
        // and a delay of 100, the retry comes after 80. The result stops at 0.
        uint64_t delay = config->delay[CD_rf_reject_delay];
        if (config->flag[CF_my_special]) {
            uint64_t less = (uint64_t)lane->rf > T ? (uint64_t)lane->rf - T : 0;
            delay = delay > less ? delay - less : 0;
        }
        IssueQ_reject(iop, e, delay, config);
    } else if (config->flag[CF_rf_resolve_wb_conflicts] && !config->flag[CF_is_resolve_wb_conflicts] &&
               lane->unit) {
        // The write-back tick is reserved before the entry moves on, so two results do not claim
        // the same one. A latency below one cycle counts as one: with a cycle of 10, execute at
        // 100, latency 0 and a lane execute time of 20, the result writes back at 130.
        uint64_t latency = iop->row && iop->row->latency > T ? iop->row->latency : T;
        uint64_t wb = d + latency + (uint64_t)lane->ex;
        if (IPipe_check_wb_cycle(lane->unit, wb)) {
            IPipe_set_wb_cycle(lane->unit, wb);
            ToEXEQ_insert(lane, e, d);
        } else {
            // Taken: it waits a cycle and tries again.
            IssueQ_reject(iop, e, T, config);
        }
    } else {
        ToEXEQ_insert(lane, e, d);
    }
    // A next entry that is already due still waits a cycle, which limits the lane to one read per
    // cycle.
    if (!lane->rfq_count) return ~0ull;
    IssueQElm *head = lane->rfq_ring[lane->rfq_head];
    uint64_t due = head->tick > (uint64_t)lane->rf ? head->tick - (uint64_t)lane->rf : 0;
    return due <= now ? now + T : due;
}

void IPipe_rf(void *argument)
{
    ExecuteQ *lane = static_cast<ExecuteQ *>(argument);
    CycleCore_run_passes(
        lane->rfq_used, [](void *l) { return IPipe_rf_once(static_cast<ExecuteQ *>(l)); }, lane,
        [](void *l) {
            const ExecuteQ *q = static_cast<ExecuteQ *>(l);
            return rf_waits_until(q, now_of(q->core));
        });
}

// ---------------------------------------------------------------------------------------------
// Rejection, re-insertion, re-issue

void IssueQ_reject(IOPDesc *iop, IssueQElm *e, uint64_t delay, const CCoreConfig *config)
{
    CThreadState *c = iop->cthread;
    uint64_t now = now_of(c->core);
    if (config->flag[CF_no_issue_queue]) {
        // The first micro-operation can be fetched again, so its entry is given up and the thread
        // restarts at this very instruction.
        if (iop->ucode_id == 0) {
            if (e->in_queue) IssueQ_remove(e->iq, e, 0);
            IssueQueueElms_free(e);
            IPipe_flush(c, iop->sequence_number, iop->fetch.ea, FLUSH_RETRY);
            return;
        }
        if (!e->in_queue) {
            // A later micro-operation cannot restart alone. Everything younger than its
            // instruction is flushed, starting one past the last micro-operation, and this one
            // goes back into the queue for another try after nine cycles.
            IOPDesc *last = IOP_find_my_last(iop);
            IPipe_flush(c, last->sequence_number + 1, last->expected_next_address, FLUSH_RETRY);
            IssueQ_reinsert(iop, e, 9 * cycle_of(config));
            return;
        }
        // A later micro-operation that kept its entry (the data half of a split store holds no
        // rename register) waits in its queue as with issue queues: left as it was, nothing would
        // wake it again and its instruction would never finish.
    }
    // Dependents were already woken on the promise of this result, so the wake is withdrawn.
    // Clearing the mark first keeps a second rejection from cancelling twice.
    if (e->marks & IQM_WOKE) {
        e->marks &= (uint8_t)~IQM_WOKE;
        if (e->kind >= 1) {
            if (is_load(iop) && iop->iid <= 0) IOP_signal_load_cancellation(iop);
        } else if (!IOP_is_atomic_store(iop)) {
            IOP_signal_cancellation(iop);
        }
    }
    const ExecuteQ *lane = &c->core->execute_q[iop->first_lane];
    // With no source outstanding no producer will wake the entry, so it must be put in the wake
    // queue here, at the later of the retry tick and the floor.
    if (!waiting_sources(iop)) {
        uint64_t at = now + delay, floor = wake_floor(iop, lane);
        IssueQ_wakeq_insert(e, at > floor ? at : floor);
        return;
    }
    // The data half of a split instruction gives up its entry while other sources are outstanding;
    // the pointer is cleared with it so that nothing reaches the freed entry.
    if (iop->dual_issue && (e->marks & IQM_DATA)) {
        IssueQueueElms_free(e);
        iop->iq_elm2 = nullptr;
        return;
    }
    // A source is still outstanding, so only the tick is noted and the entry is not queued for
    // waking.
    e->tick = now + delay;
}

// Puts an entry back in its queue, first flushing younger work if the queue has no credit left. An
// entry without a credit mark skips both the check and the accounting.
void IssueQ_reinsert(IOPDesc *iop, IssueQElm *e, uint64_t delay)
{
    IssueQ *iq = e->iq;
    CThreadState *c = iop->cthread;
    CCoreConfig *config = iq->config;
    uint64_t now = now_of(c->core);
    if ((e->marks & IQM_CREDIT) && !tagcount_peek(iq->not_full[0])) {
        if (config->flag[CF_no_issue_queue]) {
            // Without issue queues, the flush starts at the first instruction waiting at the head
            // of each dispatch queue.
            for (uint32_t k = 0; k < config->count[CC_num_ddqs]; k++) {
                DispatchQ *ddq = &c->core->dispatch_q[k];
                if (ddq->head && ddq->head->first_iop) {
                    IOPDesc *first = ddq->head->first_iop;
                    IPipe_flush(first->cthread, first->sequence_number, first->fetch.ea, FLUSH_RETRY);
                }
            }
        } else {
            IOPDesc *last = IOP_find_my_last(iop);
            IPipe_flush(c, last->sequence_number + 1, last->expected_next_address, FLUSH_RETRY);
        }
    }
    if (!e->in_queue) IssueQ_order_append(iq, e);
    e->state &= (uint8_t)~IQE_HALF;
    e->op_bit = 1u << iop->op_type;
    e->kind = iop->iid > 0 ? 1 : 0;
    // Bit 1 records an insertion into the instruction's own queue, bit 2 one into a different
    // queue.
    iop->inserted |= iop->iq == iq ? 1 : 2;
    if (e->marks & IQM_CREDIT) {
        iq->occupancy[0]++;
        tagcount_try(iq->not_full[0], 1);
    }
    // With sources outstanding the entry just sits in the queue until one of them wakes it.
    if (!waiting_sources(iop)) IssueQ_wakeq_insert(e, now + delay);
}

// Wakes the main entry again with the caller's kind, without checking for outstanding sources. It
// does nothing when the instruction no longer has an entry.
void IssueQ_reissue(IOPDesc *iop, uint64_t delay, uint8_t kind)
{
    IssueQElm *e = iop->iq_elm;
    if (!e) return;
    CThreadState *c = iop->cthread;
    uint64_t now = now_of(c->core);
    e->kind = kind;
    uint64_t at = now + delay, floor = wake_floor(iop, &c->core->execute_q[iop->first_lane]);
    e->lane = nullptr;
    IssueQ_wakeq_insert(e, at > floor ? at : floor);
}

// ---------------------------------------------------------------------------------------------
// The releaser

namespace
{

constexpr uint32_t RELEASE_CHUNK = 32;

struct ReleaseChunk {
    ReleaseChunk *next;
    IQReleaseRecord records[RELEASE_CHUNK];
};

// Records come from chunks of 32 and return to a free list; the chunks themselves are freed only
// at cleanup.
IQReleaseRecord *record_alloc(IssueQReleaser *r)
{
    if (!r->free) {
        ReleaseChunk *chunk = QUARN_ZALLOC(1, ReleaseChunk);
        chunk->next = static_cast<ReleaseChunk *>(r->chunks);
        r->chunks = chunk;
        for (uint32_t k = 0; k < RELEASE_CHUNK; k++) {
            chunk->records[k].next = r->free;
            r->free = &chunk->records[k];
        }
    }
    IQReleaseRecord *record = r->free;
    // The link must be read before the record is cleared, as the free list runs through the same
    // field.
    r->free = record->next;
    *record = IQReleaseRecord{};
    return record;
}

void record_free(IssueQReleaser *r, IQReleaseRecord *record)
{
    record->next = r->free;
    r->free = record;
}

// The job sleeps on its idle counter or waits for its next bucket: either way it is rescheduled
// for the new bucket's tick (the idle value is cleared without waking it earlier).
void wake_releaser(IssueQReleaser *r, uint64_t tick)
{
    if (r->idle) r->idle->value = 0;
    wake_job_at(r->job, tick);
}

} // namespace

void IssueQ_releaser_init(IssueQReleaser *releaser, CCoreState *core)
{
    releaser->core = core;
    releaser->config = core->config;
    releaser->idle = counter_new(core->tsim, "iq-release-idle");
    if (releaser->idle) releaser->idle->value = 1;
}

// Freeing the chunks frees every record, queued or not, so the bucket and free lists are dropped
// with them. The entries the records point to are not touched.
void IssueQ_releaser_cleanup(IssueQReleaser *releaser)
{
    ReleaseChunk *chunk = static_cast<ReleaseChunk *>(releaser->chunks);
    while (chunk) {
        ReleaseChunk *next = chunk->next;
        QUARN_FREE(chunk);
        chunk = next;
    }
    releaser->chunks = nullptr;
    releaser->free = releaser->head = releaser->tail = nullptr;
    if (releaser->idle) counter_force_free(releaser->idle);
    releaser->idle = nullptr;
}

// Buckets are sorted by ascending tick, one per tick, and records of equal tick hang on the first
// one's chain. With buckets 100, 120 and 140, a record for 120 joins the chain, one for 130
// becomes a bucket between 120 and 140, and one for 90 becomes the head and reschedules the job.
void IssueQ_releaser_insert(IssueQReleaser *r, IQReleaseRecord *record)
{
    record->chain = nullptr;
    IQReleaseRecord *at = r->tail;
    while (at && at->tick > record->tick)
        at = at->prev;
    if (at && at->tick == record->tick) {
        // Only the bucket's first record keeps a valid chain tail.
        at->chain_tail->chain = record;
        at->chain_tail = record;
        return;
    }
    record->chain_tail = record;
    record->prev = at;
    record->next = at ? at->next : r->head;
    if (record->next)
        record->next->prev = record;
    else
        r->tail = record;
    if (at)
        at->next = record;
    else
        r->head = record;
    if (r->head == record) wake_releaser(r, record->tick);
}

// An entry holding a queue credit keeps it until the tick; one without a credit, or with a tick
// already reached, is removed at once. Scheduling an entry twice is fatal, because two records
// would release it twice.
void IssueQ_releaser_schedule(CCoreState *core, IssueQElm *e, uint64_t tick, int free)
{
    if (e->state & IQE_RELEASING) VANTOR_PANIC(e->iop, "IssueQ_releaser_schedule: already being released.");
    if ((e->marks & IQM_CREDIT) && tick > now_of(core)) {
        e->state |= IQE_RELEASING;
        if (free) e->state |= IQE_FREE_AFTER_RELEASE;
        IQReleaseRecord *record = record_alloc(&core->iq_releaser);
        record->seq = e->iop_seq;
        record->tick = tick;
        record->elm = e;
        IssueQ_releaser_insert(&core->iq_releaser, record);
        return;
    }
    IssueQ_remove(e->iq, e, free);
}

uint64_t IssueQ_releaser_run(IssueQReleaser *r)
{
    uint64_t now = now_of(r->core);
    while (IQReleaseRecord *bucket = r->head) {
        if (bucket->tick > now) return bucket->tick;
        // The bucket is unlinked before its records are handled, since a postponed record is
        // inserted into the same list during the walk.
        r->head = bucket->next;
        if (r->head)
            r->head->prev = nullptr;
        else
            r->tail = nullptr;
        for (IQReleaseRecord *record = bucket, *next; record; record = next) {
            // Read first: re-insertion clears the chain link and freeing reuses the record.
            next = record->chain;
            if (record->postpone) {
                // The postponement is used up here, so the record is released when its new tick
                // comes unless it is postponed again.
                record->tick += record->postpone;
                record->postpone = 0;
                IssueQ_releaser_insert(r, record);
                continue;
            }
            IssueQElm *e = record->elm;
            bool free = e->state & IQE_FREE_AFTER_RELEASE;
            bool flushed = e->state & IQE_FLUSHED_RELEASING;
            e->state &= (uint8_t) ~(IQE_RELEASING | IQE_FREE_AFTER_RELEASE | IQE_FLUSHED_RELEASING);
            // A flushed entry is not removed from its queue here. It is freed only if no lane ring
            // holds it; otherwise the bits cleared above let the lane's flush free it.
            if (flushed) {
                if (!e->lane) IssueQueueElms_free(e);
            } else {
                IssueQ_remove(e->iq, e, free);
            }
            record_free(r, record);
        }
    }
    return ~0ull;
}

// Counts records rather than buckets: two buckets holding three and one records give 4.
uint32_t IssueQ_releaser_pending(const IssueQReleaser *r)
{
    uint32_t n = 0;
    for (const IQReleaseRecord *bucket = r->head; bucket; bucket = bucket->next)
        for (const IQReleaseRecord *record = bucket; record; record = record->chain)
            n++;
    return n;
}

// Postpones the releases one cycle before the given tick for lanes 5 to 8, or two cycles before it
// for lower lanes; higher lanes change nothing. With a cycle of 10 and tick 100, lane 6 marks
// bucket 90 and lane 1 bucket 80, and the marked records move to 130 in both cases.
void IssueQ_releaser_adjust(IOPDesc *, ExecuteQ *lane, uint64_t tick)
{
    CCoreState *core = lane->core;
    IssueQReleaser *r = &core->iq_releaser;
    uint64_t T = cycle_of(core->config);
    if (lane->number > 8) return;
    bool high = lane->number >= 5;
    uint64_t at = high ? tick - T : tick - 2 * T;
    for (IQReleaseRecord *bucket = r->head; bucket; bucket = bucket->next) {
        if (bucket->tick != at) continue;
        for (IQReleaseRecord *record = bucket; record; record = record->chain) {
            ExecuteQ *l = record->elm->lane;
            if (!l) continue;
            // Only a mark is set; the record moves when its bucket falls due. Because the value is
            // assigned, not added, repeated calls do not pile up delay.
            if (high && (l->number == 5 || l->number == 6)) record->postpone = 4 * T;
            if (!high && l->number <= 2) record->postpone = 5 * T;
        }
    }
}

void IssueQ_releaser_job(void *argument)
{
    IssueQReleaser *r = static_cast<IssueQReleaser *>(argument);
    CycleCore_run_passes(
        r->idle, [](void *x) { return IssueQ_releaser_run(static_cast<IssueQReleaser *>(x)); }, r);
}
