// PerfCoreCBL2: the L2-imitating callback. The driver's reads, fabric requests, castouts and L3
// prefetches are issued on nest cycles to the core's L2 machines, L3 and bus; their completions
// come back through the entries the cache model calls and are reported on nest cycles.
#include "trace/perfcore/perfcore_l2.h"

#include <iostream>

#include "cache/cache_q.h"
#include "cache/cache_init.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/hooks/perfcore_hooks.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/perfcore_needs.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "trace/perfcore/perfcore_drivers.h"

namespace
{
// Turns the driver's signal records into cache transactions and their completions back into reply
// records. After a driver cycle that falls on a nest cycle, valid requests go to an L2 machine or
// to the prefetch queue, which a job feeds to the L3. The cache model later calls the PerfCore_L2
// entries at the end, which find the core's callback and signal it. A data, castout or prefetch
// answer that finds its reply record taken, or comes off a nest cycle, waits on the pending list
// until set_signals retries it before a later driver cycle.
void PerfCoreCBL2_prefetch_job(void *cb)
{
    static_cast<PerfCoreCBL2 *>(cb)->send_prefetch_job();
}

// Has two meanings: on a read, that it came through mL3ReadReq and not mFabReq; on a castout, that
// its command was 1.
constexpr uint8_t L3_MARK = CTRANS_F_DRIVER_2;
constexpr uint8_t CANCEL_MARK = CTRANS_F_CANCELLED;
constexpr uint8_t CRESP_SEEN = CTRANS_F_SAW_CRESP;

uint32_t stq_of(const CacheTrans *r)
{
    // The cast matters: fabric requests keep their command in the upper half of aux.
    return (uint32_t)r->aux;
}
} // namespace

PerfCoreCBL2::PerfCoreCBL2(PerfCoreTop *t, unsigned core, CachesTop *c)
    : PerfCoreCBQuarn(t, core, c), l2(c ? c->l2 : nullptr), l3(c ? c->l3 : nullptr)
{
    if (t->driver != PERFCORE_DRIVER_TOVEL) sim_panic("unexpected cfg.driver %d", t->driver);
    driver = new Tovel_Driver();
    tsim_s *tsim = l2 && l2->machine ? l2->machine->tsim : tsim_current();
    // Prefetches need a job of their own because send_prefetch_job waits in simulated time while
    // the L3 is full.
    prefetchJob = job_new_exec(tsim, "pref-to-L3", nullptr, PerfCoreCBL2_prefetch_job, this);
}

PerfCoreCBL2::~PerfCoreCBL2()
{
    if (prefetchJob) job_free(prefetchJob);
    delete driver;
    driver = nullptr;
}

void PerfCoreCBL2::start(std::map<std::string, std::string> args)
{
    flags |= PCB_ACTIVE | PCB_STARTED;
    out = &std::cout;
    init_driver(args);
}

void PerfCoreCBL2::end()
{
    deactivate();
    // A driver that was never started has nothing to report or end.
    if (!(flags & PCB_STARTED)) return;
    driver->report(std::cout);
    driver->end();
}

void PerfCoreCBL2::before_driver_cycle()
{
    // Waiting answers are delivered before the driver runs, so it sees them in this same cycle.
    if (top->nestCycle && pendingFirst) set_signals();
    mL3CastinBusy = L3Cache_perfcore_castin_full(l3) ? 3 : 0;
}

void PerfCoreCBL2::after_driver_cycle()
{
    // Off a nest cycle both requests and replies stay in place. On one, mL3Resp, mFabResp and
    // mL2COResp are not cleared here, and while their mValid is set, defer keeps later answers
    // pending.
    if (!top->nestCycle) return;
    mPrefetchRetired = PrefetchRetired{};
    mCresp = 0;
    mL3CastinBusy = 0;
    if (mL3ReadReq.mRequest) {
        if (mL3ReadReq.mRequest != 2)
            L2_req_to_L3();
        else if (!mL3ReadReq.mCancel)
            sim_warning(2, "PerfCoreCBL2: cancel request without the cancel bit");
        perfcore_requests++;
        mL3ReadReq = L3ReadReq{};
    }
    if (mL2COReq.mValid) {
        L2_co_to_L3();
        perfcore_requests++;
        mL2COReq = L2COReq{};
    }
    if (mFabReq.mValid) {
        L2_req_to_fab();
        perfcore_requests++;
        mFabReq = FabReq{};
    }
}

void PerfCoreCBL2::L2_req_to_L3()
{
    const L3ReadReq &q = mL3ReadReq;
    unsigned beats = top->load_sectors;
    CReqType type;
    CacheOP op;
    BReqType bus;
    mCmd_to_types(q.mCmd, q.mPF, type, op, bus, beats);
    CacheTrans *r = create_ctrans(q.mAddr, 0, type, op);
    // The marks steer the completion path, so a request must start without them; a stale cancel
    // mark would get it released unanswered.
    r->flags &= (uint8_t) ~(L3_MARK | CANCEL_MARK | CRESP_SEEN);
    r->itag = q.mRCid;
    r->aux = q.mSTQid;
    r->byte_mask[0] = 0;
    r->pref_tag = -1;
    PerfCore_set_beats(r, beats);
    // A prefetch leaves before the L3 mark is set and takes no RC machine; its only answer is
    // mPrefetchRetired.
    if (type == CACHE_REQ_L2_PREFETCH) {
        start_prefetch(r);
        return;
    }
    r->flags |= L3_MARK;
    associate_with_L2_RC(r, bus);
}

void PerfCoreCBL2::L2_req_to_fab()
{
    const FabReq &q = mFabReq;
    unsigned beats = top->load_sectors;
    CReqType type;
    CacheOP op;
    BReqType bus;
    mCmd_to_types(q.mCmd, 1, type, op, bus, beats);
    CacheTrans *r = create_ctrans(q.mAddr, 0, type, op);
    r->flags &= (uint8_t) ~(L3_MARK | CANCEL_MARK | CRESP_SEEN);
    r->itag = q.mRCid;
    // Command 8 with STQ id 5 is stored as 0x800000005: signal_fab_data_return shifts the 8 back
    // out, and stq_of keeps the 5.
    r->aux = (uint64_t)q.mCmd << 32 | q.mSTQid;
    r->byte_mask[0] = 0;
    r->pref_tag = -1;
    PerfCore_set_beats(r, beats);
    associate_with_L2_RC(r, bus);
}

void PerfCoreCBL2::associate_with_L2_RC(CacheTrans *r, BReqType bus)
{
    int started = L2Cache_perfcore_start_rc(l2, r, r->itag, bus);
    if (started == 0) sim_panic("associate_with_L2_RC: RC-machine %d already used", (int)r->itag);
    // A machine number past the slice's machines names none: nothing may be read past them.
    if (started < 0) sim_panic("associate_with_L2_RC: no RC-machine %d", (int)r->itag);
}

void PerfCoreCBL2::L2_co_to_L3()
{
    const L2COReq &q = mL2COReq;
    uint8_t state;
    // The 0x100 bit has to be tested before the range check: 0x103 becomes M, while a plain 15
    // stops the run.
    if (q.mCOstate & 0x100)
        state = CSTATE_M;
    else if (q.mCOstate > 14)
        sim_panic("Bad mCOstate value %u", q.mCOstate);
    else
        state = csPCore2Quarn[q.mCOstate];
    // Op 0 is what identifies a castout later: set_signals routes by it and cancel_L2_req skips
    // it.
    CacheTrans *r = create_ctrans(q.mAddr, 0, CACHE_REQ_DATA, 0);
    r->flags &= (uint8_t) ~(L3_MARK | CANCEL_MARK | CRESP_SEEN);
    if (q.mCmd == 1) r->flags |= L3_MARK;
    r->itag = q.mRCid;
    r->aux = 0;
    r->line_state = state;
    // Every castout machine busy: refused rather than overwriting an entry.
    if (!L2Cache_perfcore_start_co(l2, r, state)) sim_panic("L2_co_to_L3: no free castout machine");
}

void PerfCoreCBL2::start_prefetch(CacheTrans *r)
{
    PerfCore_set_prefetch_level(r, 3);
    r->next = nullptr;
    bool wasEmpty = !prefetchFirst;
    if (prefetchLast)
        prefetchLast->next = r;
    else
        prefetchFirst = r;
    prefetchLast = r;
    // Only the append that makes the queue non-empty wakes the job; its loop picks up the later
    // ones.
    if (wasEmpty && prefetchJob) job_set(prefetchJob, 0);
}

void PerfCoreCBL2::send_prefetch_job()
{
    for (;;) {
        while (CacheTrans *r = prefetchFirst) {
            prefetchFirst = r->next;
            // Without this, the next start_prefetch would link its request behind a record that
            // has left the queue.
            if (!prefetchFirst) prefetchLast = nullptr;
            r->next = nullptr;
            if (r->flags & CANCEL_MARK) {
                release(r);
                continue;
            }
            r->hit_type = HIT_L3;
            if (!l3) {
                add_signal(r, tsim_now());
                continue;
            }
            int answer;
            while ((answer = L3Cache_prefetch_start(l3, r)) == 0) {
                sim_warning(2, "L3 prefetch machine is full.");
                // The wait is at least one tick; with a zero ticksPerCycle the loop would
                // otherwise retry forever at the same simulated time.
                current_delay_ticks(top->ticksPerCycle ? top->ticksPerCycle : 1);
            }
            // 1: the L3 holds or is fetching the line; 2: a prefetch machine reports its end.
            if (answer == 1) add_signal(r, r->ready_tick);
        }
        counter_stop(job_counter(prefetchJob));
    }
}

// Marks the request instead of removing it, since a queue, machine or pending list still refers to
// the record; whoever meets the mark later does the release. Returns null after a warning when
// nothing matches.
CacheTrans *PerfCoreCBL2::cancel_L2_req()
{
    const L3ReadReq &q = mL3ReadReq;
    unsigned beats = 0;
    CReqType type;
    CacheOP op;
    BReqType bus;
    mCmd_to_types(q.mCmd, q.mPF, type, op, bus, beats);
    CacheTrans *found = nullptr;
    if (type == CACHE_REQ_L2_PREFETCH) {
        for (CacheTrans *r = prefetchFirst; r && !found; r = r->next)
            if (r->itag == q.mRCid && r->pa == q.mAddr) found = r;
        if (!found && l3) {
            uint64_t pa = L3Cache_sector_pa(l3, q.mAddr);
            CacheQEntry *e = Cache_q_search(L3Cache_slice_of(l3, pa)->pfq, pa);
            if (e && e->trans && (e->trans->itag == q.mRCid || e->trans->pa == q.mAddr)) found = e->trans;
        }
    } else {
        CacheQ *rcq = L2Cache_slice_of(l2, q.mAddr)->rcq;
        // The RC number is an index, so it is bounded before use. The line address must match too,
        // as the machine may be working for another request by now: with 128-byte lines, 0x12c5 is
        // compared as 0x1280.
        if (q.mRCid < (uint32_t)rcq->size) {
            CacheQEntry *e = &rcq->entries[q.mRCid];
            if (e->busy && e->trans && e->pa == (q.mAddr & ~(uint64_t)(l2->line_size - 1))) found = e->trans;
        }
    }
    for (CacheTrans *r = pendingFirst; r && !found; r = r->next)
        if (r->pa == q.mAddr && r->itag == q.mRCid && r->op != 0) found = r;
    if (found)
        found->flags |= CANCEL_MARK;
    else
        sim_warning(2, "cancel_L2_req: no request to cancel");
    return found;
}

// Reports one sector and either queues r again or releases it. Callers must therefore copy what
// they need from r first and call this last.
uint32_t PerfCoreCBL2::next_beat(CacheTrans *r)
{
    uint32_t sector = take_beat(r);
    if (PerfCore_beats(r))
        add_signal(r, tsim_now()); // the next beat on the next nest cycle
    else
        release(r);
    return sector;
}

// True means r is now on the pending list and the caller must return without filling its record.
bool PerfCoreCBL2::defer(CacheTrans *r, bool recordBusy)
{
    if (!recordBusy && top->nestCycle) return false;
    add_signal(r, tsim_now());
    return true;
}

void PerfCoreCBL2::signal_L3_data_return(CacheTrans *r)
{
    if (defer(r, mL3Resp.mValid)) return;
    if (r->line_state > 11) sim_panic("%s: Bad state %d", "L3_data", r->line_state);
    mL3Resp.mValid = 1;
    mL3Resp.mRCid = r->itag;
    mL3Resp.mState = csQuarn2PCore[r->line_state];
    // States below S end the request at once, whatever beats it has left.
    if (r->line_state < CSTATE_S) {
        // A miss: no data.
        mL3Resp.mState = 1;
        mL3Resp.mHit = 0;
        release(r);
        return;
    }
    mL3Resp.mHit = 1;
    mL3Resp.mSector = next_beat(r);
}

void PerfCoreCBL2::signal_fab_data_return(CacheTrans *r)
{
    if (defer(r, mFabResp.mValid)) return;
    uint32_t cmd;
    // Commands 10 and 9 map to 3 and 4, against their numeric order. Any command without a case
    // stops the run, so a new fabric command needs one here.
    switch ((uint32_t)(r->aux >> 32)) {
    case 3:
        cmd = 1;
        break;
    case 8:
        cmd = 2;
        break;
    case 10:
        cmd = 3;
        break;
    case 9:
        cmd = 4;
        break;
    default:
        sim_panic("Unknown mFabResp.cmd: %u", (uint32_t)(r->aux >> 32));
    }
    if (r->line_state > 11) sim_panic("%s: Bad state %d", "Fab_data", r->line_state);
    mFabResp.cmd = cmd;
    mFabResp.mValid = 1;
    mFabResp.mState = csQuarn2PCore[r->line_state];
    mFabResp.mRCid = r->itag;
    // The combined-response mark wins over the hit type: an L3.5 hit that carries it reports 7,
    // not 4.
    if (r->flags & CRESP_SEEN)
        mFabResp.mSource = 7;
    else if (r->hit_type == HIT_L31 || r->hit_type == HIT_L35 || r->hit_type == HIT_L375)
        mFabResp.mSource = 4;
    else
        mFabResp.mSource = 0;
    mFabResp.mSector = next_beat(r);
}

void PerfCoreCBL2::signal_L2_co_done(CacheTrans *r)
{
    if (defer(r, mL2COResp.mValid)) return;
    if (r->line_state > 11) sim_panic("%s: Bad state %d", "L2_CO", r->line_state);
    mL2COResp.mState = csQuarn2PCore[r->line_state];
    // Both values are non-zero, so either one also holds back the next castout answer in defer.
    mL2COResp.mValid = (r->flags & L3_MARK) ? 1 : 2;
    mL2COResp.mRCid = r->itag;
    mL2COResp.mId = (uint32_t)r->aux;
    release(r);
}

void PerfCoreCBL2::signal_prefetch_retired(CacheTrans *r)
{
    // Tested before defer, so a cancelled prefetch neither waits nor takes up the reply record.
    if (r->flags & CANCEL_MARK) {
        release(r);
        return;
    }
    if (defer(r, mPrefetchRetired.mValid)) return;
    mPrefetchRetired.mValid = 1;
    if (r->flags & CRESP_SEEN) mPrefetchRetired.mSTQid = stq_of(r);
    release(r);
}

// Reports the STQ id itself, with zero meaning an empty mCresp. If that is taken, the phase tells
// set_signals that the queued record stands for a combined response. The record is not released
// here, because its data answer is still to come.
void PerfCoreCBL2::signal_cresp(CacheTrans *r)
{
    if (mCresp != 0) {
        PerfCore_set_phase(r, PC_PHASE_CRESP);
        add_signal(r, tsim_now());
        return;
    }
    mCresp = stq_of(r);
    PerfCore_set_phase(r, PC_PHASE_NORMAL);
}

void PerfCoreCBL2::set_signals()
{
    drain_pending([this](CacheTrans *r) {
        // The phase goes first: a request waiting to report its combined response also has an op
        // and would otherwise be signalled as data.
        if (PerfCore_phase(r) == PC_PHASE_CRESP)
            signal_cresp(r);
        else if (r->req_type == CACHE_REQ_L2_PREFETCH)
            signal_prefetch_retired(r);
        else if (r->op != 0)
            (r->flags & L3_MARK) ? signal_L3_data_return(r) : signal_fab_data_return(r);
        else
            signal_L2_co_done(r);
    });
}

// Completion entries.

namespace
{
// Finds the core from the thread number: with two threads per core, thread 5 belongs to core 2.
// The cast holds only because any imitation other than L2 has already returned null.
PerfCoreCBL2 *callback_of(const CacheTrans *r)
{
    PerfCoreTop &t = globalPerfCoreTop;
    if (!r->top || !t.callbacks || t.imitate != PERFCORE_IMITATE_L2) return nullptr;
    uint32_t per_core = t.threadsPerCore ? t.threadsPerCore : 1;
    uint32_t core = r->top->thread_no / per_core;
    if (core >= t.cores) return nullptr;
    return static_cast<PerfCoreCBL2 *>(t.callbacks[core]);
}

// Requests no callback claims go back to their pool.
void orphan(CacheTrans *r)
{
    r->ready_tick = 0;
    if (r->top && r->top->l2) Cache_trans_put(r->top->l2->trans_pool, r);
}
} // namespace

void PerfCore_L2_req_done(CacheTrans *r)
{
    PerfCoreCBL2 *cb = callback_of(r);
    if (!cb) return orphan(r);
    if (r->flags & CANCEL_MARK) return cb->release(r);
    if (PerfCore_phase(r) == PC_PHASE_CRESP) {
        // Its waiting combined-response report now carries the data report instead.
        PerfCore_set_phase(r, PC_PHASE_NORMAL);
        r->flags &= (uint8_t)~CRESP_SEEN;
        // The record is already on the pending list; signalling it here as well could queue it
        // twice.
        return;
    }
    PerfCore_set_phase(r, PC_PHASE_NORMAL);
    if (r->flags & L3_MARK)
        cb->signal_L3_data_return(r);
    else
        cb->signal_fab_data_return(r);
}

void PerfCore_L2_cresp_done(CacheTrans *r, uint32_t cresp, uint32_t busRequest)
{
    PerfCoreCBL2 *cb = callback_of(r);
    if (!cb || (r->flags & CRESP_SEEN)) return;
    // Set even when nothing is reported below, since the mark also selects mFabResp.mSource and
    // makes later responses to this request return early.
    r->flags |= CRESP_SEEN;
    // A zero STQ id cannot be reported, as it would look like an empty mCresp.
    if (busRequest <= 3 && cresp == 7 && stq_of(r) != 0) cb->signal_cresp(r);
}

void PerfCore_L2_co_done(CacheTrans *r)
{
    PerfCoreCBL2 *cb = callback_of(r);
    if (!cb) return orphan(r);
    r->ready_tick = tsim_now();
    PerfCore_set_phase(r, PC_PHASE_NORMAL);
    cb->signal_L2_co_done(r);
}

// Takes the prefetches that an L3 prefetch machine carried out; send_prefetch_job queues the
// report itself when the L3 already holds or is fetching the line.
void PerfCore_L2_prefetch_done(CacheTrans *r)
{
    PerfCoreCBL2 *cb = callback_of(r);
    if (!cb) return orphan(r);
    cb->signal_prefetch_retired(r);
}
