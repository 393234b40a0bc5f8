// The core-imitating PerfCore callback: issuing the driver's requests to the core's CIU and NCU,
// the completion entries the cache model calls, and the reports of the signal block.
#include "trace/perfcore/perfcore_nuvar.h"
#include "trace/perfcore/perfcore_l2.h"

#include <bit>
#include <iostream>

#include "cache/cache_init.h"
#include "cache/ciu.h"
#include "cache/l2cache.h"
#include "cache/ncu.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "runtime/message.h"
#include "runtime/tables.h"
#include "trace/perfcore/perfcore_drivers.h"

namespace
{
// A missing queue counts as full, so callers turn the request away instead of following a null
// pointer. A queue of capacity 0 is full too.
bool full(const FifoQ *q)
{
    return !q || q->count >= q->capacity;
}

// Appends to the ring without testing for room, so the caller must have checked full() first. In a
// ring of 4, an item stored at slot 3 moves the tail back to slot 0.
void push(FifoQ *q, void *item)
{
    q->items[q->tail] = item;
    q->tail = (q->tail + 1) % q->capacity;
    q->count++;
}

// The data of a non-cacheable store, most significant byte first in memory.
void put_data(CacheTrans *r, const uint64_t data[2], uint32_t length)
{
    uint8_t bytes[16];
    // The shift runs from 56 down to 0 within each word. A first word of 0x0102030405060708
    // therefore puts 0x01 in byte 0 and 0x08 in byte 7, whatever the byte order of the host.
    for (int w = 0; w < 2; w++)
        for (int b = 0; b < 8; b++)
            bytes[w * 8 + b] = (uint8_t)(data[w] >> (56 - 8 * b));
    // The two words hold 16 bytes, so a longer request leaves the rest of line_data untouched.
    for (uint32_t i = 0; i < length && i < 16; i++)
        r->line_data[i] = bytes[i];
}
} // namespace

// The driver object is created here and owned by the callback, whose destructor deletes it. It is
// not usable yet: start() has to initialise it first.
PerfCoreCBNuvar::PerfCoreCBNuvar(PerfCoreTop *t, unsigned core, CachesTop *c) : PerfCoreCBQuarn(t, core, c)
{
    switch (t->driver) {
    case PERFCORE_DRIVER_FILE:
        driver = new PerfCoreFileInput();
        break;
    case PERFCORE_DRIVER_SYNCORE:
        driver = createPerfCore();
        break;
    default:
        sim_panic("unexpected cfg.driver %d", t->driver);
    }
}

PerfCoreCBNuvar::~PerfCoreCBNuvar()
{
    delete driver;
    driver = nullptr;
}

void PerfCoreCBNuvar::start(std::map<std::string, std::string> args)
{
    flags |= PCB_ACTIVE | PCB_STARTED;
    if (!top->outfile.empty()) {
        // The output file is shared: the first core to start opens and truncates it, and later
        // cores write to the same stream. PerfCore_quit deletes it.
        if (!top->outStream) {
            auto *file = new std::ofstream(top->outfile.c_str(), std::ios::out | std::ios::trunc);
            if (!file->is_open()) {
                delete file;
                // Both flags are taken back because out is not set and the driver is not
                // initialised. end() tests PCB_STARTED and so uses neither.
                flags &= (uint8_t) ~(PCB_ACTIVE | PCB_STARTED);
                failureText = "Could not open perfcore outfile " + top->outfile;
                return;
            }
            top->outStream = file;
        }
        out = top->outStream;
    } else {
        out = &std::cout;
    }
    init_driver(args);
}

// PerfCore_quit calls this for cores that never started as well. For them only deactivate() runs.
void PerfCoreCBNuvar::end()
{
    deactivate();
    if (flags & PCB_STARTED) {
        driver->report(*out);
        driver->end();
    }
}

uint32_t PerfCoreCBNuvar::thread_of(const CacheTrans *r) const
{
    uint32_t per_core = top->threadsPerCore ? top->threadsPerCore : 1;
    // The mask gives a thread's number within its core and needs a power of two: thread 5 with 4
    // threads per core becomes 1. A request without a cache top counts as thread 0.
    return (r->top ? r->top->thread_no : 0) & (per_core - 1);
}

// Translates the cache model's hit type into the source code the driver sees. The names do not
// line up for the L4 group: HIT_L4 gives PCsrc_L41, HIT_L41 gives PCsrc_L45 and HIT_L45 gives
// PCsrc_L475. An unlisted type gives PCsrc_invalid, and the report still goes out.
PCsrcEnum PerfCoreCBNuvar::convert_data_src(uint32_t hit)
{
    switch (hit) {
    case HIT_L2_M:
    case HIT_L2:
        return PCsrc_L2;
    case HIT_L21:
        return PCsrc_L21_ed;
    case HIT_L25:
        return PCsrc_L25_ed;
    case HIT_L275:
        return PCsrc_L275_ed;
    case HIT_L3:
        return PCsrc_L3;
    case HIT_L31:
        return PCsrc_L31_ed;
    case HIT_L35:
        return PCsrc_L35_ed;
    case HIT_L375:
        return PCsrc_L375_ed;
    case HIT_L4:
    case HIT_LMCA:
        return PCsrc_L41;
    case HIT_L41:
    case HIT_RMCA:
        return PCsrc_L45;
    case HIT_L45:
        return PCsrc_L475;
    case HIT_OMEM:
    case HIT_LMEM:
        return PCsrc_mem1;
    case HIT_RMEM:
        return PCsrc_mem5;
    default: // L475, L1, L1_M, MIP, Inv
        return PCsrc_invalid;
    }
}

// One cycle: before the driver.
void PerfCoreCBNuvar::before_driver_cycle()
{
    // Reports held back earlier are placed in the records now, so that the driver can see them in
    // this cycle.
    if (pendingFirst) set_signals();
    mPrefetchBusy = full(caches->ciu->dpq) ? 1 : 0;
    // The signal is a single flag, so finished stores are handed out one per cycle: a popsPending
    // of 3 raises it in three successive cycles. Gathers below work the same way.
    if (popsPending > 0) {
        popsPending--;
        mCacheableStorePopThisCycle = 1;
    }
    if (gathersPending > 0) {
        gathersPending--;
        mCacheableStoreGatherThisCycle = 1;
    }
    // A non-cacheable store or barrier can leave the driver while the NCU's store queue has room.
    if (!full(caches->ncu->store_q)) mNoncacheableStoreReady |= PERFCORE_NC_STORE_READY;
}

// One cycle: after the driver; clears the one-cycle signals and consumes the requests.
void PerfCoreCBNuvar::after_driver_cycle()
{
    mPrefetchBusy = 0;
    mStcxDone = 0;
    mCacheableStorePopThisCycle = 0;
    mCacheableStoreGatherThisCycle = 0;
    // This has to come before the stores are issued further down, because report_nc_store() sets
    // these flags in the same call and they must last until the driver's next cycle.
    for (int t = 0; t < 4; t++)
        mNoncacheableStorePopThisCycle[t] = mNoncacheableStoreGatherThisCycle[t] = 0;
    mNoncacheableStoreReady = 0;
    // Emptying the records frees them for completions that arrive before the next driver cycle. A
    // report that finds its record taken is put back in the pending list.
    mLoadReloadPlus3 = LoadReloadRequestPlus3{};
    mXlateDataPlus2 = TranslateDataRequestPlus2{};
    mIFetchDataPlus3 = IFetchDataRequestPlus3{};
    mIFetchSquashPlus1 = IFetchSquashRequestPlus1{};

    if (mIFetchReq.mFetch || mIFetchReq.mPrefetch) {
        // A demand fetch wins if both flags are set, since the argument is true only when mFetch
        // is clear. mBit7 is carried over the reset below.
        issue_ifetch(!mIFetchReq.mFetch);
        uint8_t bit7 = mIFetchReq.mBit7;
        mIFetchReq = IFetchReq{};
        mIFetchReq.mBit7 = bit7;
        perfcore_requests++;
    }
    for (LoadReq &port : mLoadReq) {
        if (port.mRequest) {
            issue_load(port);
            port = LoadReq{};
            perfcore_requests++;
        } else if (port.mCancel) {
            // A cancel is accepted only together with a request on the same port, which is then
            // issued as a normal load; a cancel alone stops the run.
            sim_panic("mLoadReq.mCancel not handled.");
        }
    }
    if (mStoreRequest.mCacheable || mStoreRequest.mNoncacheable) {
        // A cacheable request goes to the CIU unless store_to_ciu() declines its type, and then
        // takes the NCU path. Type 10, for instance, is declined there and becomes a sync in
        // special_op_to_ncu().
        if (!mStoreRequest.mCacheable || !store_to_ciu(mStoreRequest)) {
            if (mStoreRequest.mtype == 0)
                store_to_ncu(mStoreRequest);
            else
                special_op_to_ncu(mStoreRequest);
        }
        mStoreRequest = StoreRequest{};
    }
    if (mPrefetchReq.mPrefetch || mPrefetchReq.mTranslate) {
        // When both flags are set, the prefetch is issued and the translate request is discarded
        // with the reset.
        if (mPrefetchReq.mPrefetch)
            issue_data_prefetch();
        else
            issue_translate();
        mPrefetchReq = PrefetchReq{};
        perfcore_requests++;
    }
}

void PerfCoreCBNuvar::ncu_append_load(CacheTrans *r)
{
    NCU *ncu = caches->ncu;
    push(ncu->load_q, r);
    // The NCU job serves both queues, so it is woken only when this load is the sole entry in
    // either. With entries already waiting, it was woken by the first of them.
    if (ncu->load_q->count + ncu->store_q->count == 1) job_set(ncu->lsq_job, 0);
}

void PerfCoreCBNuvar::ncu_append_store(CacheTrans *r)
{
    NCU *ncu = caches->ncu;
    push(ncu->store_q, r);
    // The same test as for loads, over both queues together.
    if (ncu->load_q->count + ncu->store_q->count == 1) job_set(ncu->lsq_job, 0);
}

// Room is tested before a request is created, so nothing has to be given back when the queue is
// full. Non-cacheable fetches travel as uncached loads through the NCU; the others go to the CIU's
// prefetch or demand queue.
void PerfCoreCBNuvar::issue_ifetch(bool prefetch)
{
    const IFetchReq &q = mIFetchReq;
    CIU *ciu = caches->ciu;
    if (q.mNoncacheable) {
        if (full(caches->ncu->load_q)) return;
        CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_UNCACHED, CACHE_OP_UC_LD);
        r->state &= (uint8_t)~CTRANS_BLOCKED;
        // One instruction word: the bus refuses a transfer of no bytes.
        r->size = 4;
        r->itag = q.mTag;
        PerfCore_set_beats(r, 1);
        // The placeholder mark is what later tells this fetch from an uncached data load.
        // PerfCore_load_done() and set_signals() both use it to choose the fetch report.
        PerfCore_set_placeholder(r, true);
        ncu_append_load(r);
        return;
    }
    if (full(prefetch ? ciu->ipq : ciu->idq)) return;
    CacheTrans *r =
        create_ctrans(q.mAddr, q.mThread, CACHE_REQ_INSTRUCTION, prefetch ? CACHE_OP_DCBT : CACHE_OP_LOAD);
    r->itag = q.mTag;
    PerfCore_set_beats(r, top->ifetch_sectors);
    if (prefetch) {
        // Room was checked above, so a refusal here means the queue state is inconsistent.
        if (!CIU_recv_i_prefetch(ciu, r)) sim_panic("CIU_recv_i_prefetch failed");
    } else if (!CIU_recv_i_demand(ciu, r)) {
        sim_panic("CIU_recv_i_demand failed");
    }
}

void PerfCoreCBNuvar::issue_load(const LoadReq &q)
{
    if (q.mNoncacheable) {
        // Only kinds 0 and 2 can be non-cacheable; other kinds are not issued.
        if (full(caches->ncu->load_q) || (q.mKind != 0 && q.mKind != 2)) return;
        CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_UNCACHED, CACHE_OP_UC_LD);
        r->state &= (uint8_t)~CTRANS_BLOCKED;
        // mSize is a power of two: 3 asks for 8 bytes.
        r->size = (uint16_t)(1u << q.mSize);
        r->itag = q.mTag;
        PerfCore_set_beats(r, 1);
        ncu_append_load(r);
        return;
    }
    CIU *ciu = caches->ciu;
    uint32_t slice = L2Cache_pa2slice(caches->l2->config, q.mAddr);
    if (!CIU_can_recv_d_demand(ciu, slice, q.mAddr, top->blockSize)) return;
    // Indexed by mKind, which must be 0 to 7. Kinds 0 and 2 are loads, 4 and 5 are DCBT, and 1, 3,
    // 6 and 7 are DCBTST. Kind 5 differs from 4 by the transient flag set below, and kind 2 from 0
    // by the reservation flag.
    static const CacheOP ops[8] = {CACHE_OP_LOAD, CACHE_OP_DCBTST, CACHE_OP_LOAD,   CACHE_OP_DCBTST,
                                   CACHE_OP_DCBT, CACHE_OP_DCBT,   CACHE_OP_DCBTST, CACHE_OP_DCBTST};
    CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_DATA, ops[q.mKind]);
    r->itag = q.mTag;
    r->size = (uint16_t)top->blockSize;
    PerfCore_set_beats(r, top->load_sectors);
    if (q.mKind == 5)
        r->state |= CTRANS_TRANSIENT;
    else
        r->state &= (uint8_t)~CTRANS_TRANSIENT;
    if (q.mKind == 2) r->state |= CTRANS_RESERVATION;
    if (!CIU_recv_d_demand(ciu, r)) sim_panic("CIU_recv_d_demand failed");
}

void PerfCoreCBNuvar::issue_data_prefetch()
{
    CIU *ciu = caches->ciu;
    if (full(ciu->dpq)) return;
    const PrefetchReq &q = mPrefetchReq;
    // No tag or beat count is set, since signal_prefetch_done() releases the request without a
    // report to the driver.
    CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_L2_PREFETCH, CACHE_OP_DCBT);
    PerfCore_set_prefetch_level(r, 3);
    if (q.mPrefetchKind == 1) r->state |= CTRANS_TRANSIENT;
    if (!CIU_recv_d_prefetch(ciu, r)) sim_panic("CIU_recv_d_prefetch failed");
}

void PerfCoreCBNuvar::issue_translate()
{
    CIU *ciu = caches->ciu;
    const PrefetchReq &q = mPrefetchReq;
    uint32_t slice = L2Cache_pa2slice(caches->l2->config, q.mAddr);
    // With a translate queue of its own, the CIU needs room only there. Without one, the request
    // needs the same room as a demand load, so that test is used instead.
    if (ciu->xlq && ciu->xlq->capacity > 0) {
        if (full(ciu->xlq)) return;
    } else if (!CIU_can_recv_d_demand(ciu, slice, q.mAddr, top->blockSize)) {
        return;
    }
    CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_TRANSLATE, CACHE_OP_LOAD);
    // The tag comes back to the driver unchanged in signal_translate_done().
    r->itag = q.mXlateTag;
    r->size = (uint16_t)top->blockSize;
    PerfCore_set_beats(r, top->load_sectors);
    if (!CIU_recv_translate(ciu, r)) sim_panic("CIU_recv_translate failed");
}

// Returns false, before creating anything, for types the CIU path does not handle, so the caller
// can send the same request to the NCU.
bool PerfCoreCBNuvar::store_to_ciu(const StoreRequest &q)
{
    CacheOP op;
    switch (q.mtype) {
    case 0:
    case 2:
    case 3:
        op = CACHE_OP_STORE;
        break;
    case 4:
        op = CACHE_OP_DCBZ;
        break;
    case 5:
    case 18:
    case 19:
        op = CACHE_OP_DCBF;
        break;
    default:
        return false; // declined: the non-cacheable path takes it
    }
    CIU *ciu = caches->ciu;
    uint32_t slice = L2Cache_pa2slice(caches->l2->config, q.mAddr);
    // A full store side stops the run instead of delaying the store, so the driver must not send
    // more stores than fit.
    if (CIU_store_side_full(ciu, slice)) sim_panic("store_to_ciu: SSQ is full");
    CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_DATA, op);
    // The size is the number of set bits in the byte mask: 0x00ff gives 8. An empty mask also
    // gives 8, so the request has a nonzero size.
    uint32_t length = (uint32_t)std::popcount(q.mByteMask);
    r->size = (uint16_t)(length ? length : 8);
    put_data(r, q.mData, r->size);
    if (q.mGuarded) r->state |= CTRANS_GUARDED;
    // The tag field carries the store type. For a reservation store, signal_atomic_store_done()
    // reads it to report kind 2 or 3.
    r->itag = q.mtype;
    if (q.mtype == 2 || q.mtype == 3) r->state |= CTRANS_RESERVATION;
    if (!CIU_recv_store(ciu, r)) sim_panic("CIU_recv_store failed");
    perfcore_requests++;
    return true;
}

void PerfCoreCBNuvar::store_to_ncu(const StoreRequest &q)
{
    if (full(caches->ncu->store_q)) return;
    CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_UNCACHED, CACHE_OP_UC_STR);
    r->size = (uint16_t)std::popcount(q.mByteMask);
    if (q.mGuarded) r->state |= CTRANS_GUARDED;
    put_data(r, q.mData, r->size);
    ncu_append_store(r);
    // The driver is told as soon as the store is queued. When it later completes,
    // PerfCore_ncu_store_done() just returns it to the pool.
    report_nc_store(r);
    perfcore_requests++;
}

void PerfCoreCBNuvar::special_op_to_ncu(const StoreRequest &q)
{
    NCU *ncu = caches->ncu;
    if (full(ncu->store_q)) return;
    CacheOP op;
    switch (q.mtype) {
    case 6:
        op = CACHE_OP_ICBI;
        break;
    case 7:
    case 11:
    case 16:
        op = CACHE_OP_PTESYN;
        break;
    case 8:
        op = CACHE_OP_EIEIO;
        break;
    case 9:
        op = CACHE_OP_LWSYNC;
        break;
    case 10:
        op = CACHE_OP_SYNC;
        break;
    case 12:
    case 14:
    case 15:
        op = CACHE_OP_TLBIE;
        break;
    default:
        return; // unsupported
    }
    CIU *ciu = caches->ciu;
    bool barrier =
        op == CACHE_OP_PTESYN || op == CACHE_OP_EIEIO || op == CACHE_OP_LWSYNC || op == CACHE_OP_SYNC;
    uint32_t slices = ciu->num_slices;
    // All slices are tested before the first one receives the barrier, so it is not left in some
    // slices and missing from others.
    if (barrier)
        for (uint32_t s = 0; s < slices; s++)
            if (CIU_store_side_full(ciu, s)) return;
    CacheTrans *r = create_ctrans(q.mAddr, q.mThread, CACHE_REQ_UNCACHED, op);
    // The type is kept because several share one operation: 7, 11 and 16 are all PTESYN, but
    // signal_uglyop_done() reports only 11.
    r->itag = q.mtype;
    // The counter belongs to the queue slot at the tail, the slot ncu_append_store() is about to
    // fill, so it must be picked before the append moves the tail. A barrier over 2 slices sets it
    // to 2; other operations set it to 0.
    r->done_counter = ncu->barrier_counters[ncu->store_q->tail];
    counter_set(r->done_counter, barrier ? (int)slices : 0);
    if (barrier)
        for (uint32_t s = 0; s < slices; s++) {
            // One request object serves all the slices, so its slice number is rewritten before
            // each hand-over.
            r->slice = (uint8_t)s;
            if (!CIU_recv_store(ciu, r)) sim_panic("CIU_recv_store failed");
        }
    ncu_append_store(r);
    report_nc_store(r);
    perfcore_requests++;
}

void PerfCoreCBNuvar::report_nc_store(CacheTrans *r)
{
    // The number is relative to the core's first thread. A thread below it wraps to a huge
    // unsigned value and is dropped by the range test, like one above 3.
    uint32_t t = (r->top ? r->top->thread_no : 0) - caches->thread_no;
    if (t >= 4) return;
    if (r->state & CTRANS_IN_USE)
        mNoncacheableStorePopThisCycle[t] = 1;
    else
        mNoncacheableStoreGatherThisCycle[t] = 1;
}

// Completion routines.

bool PerfCoreCBNuvar::early_report(CacheTrans *r, uint32_t &early)
{
    // Turns the first report of a request into an advance notice without data. The phase moves on
    // and the request is queued again one cycle later, when this returns false and the caller
    // delivers data.
    if (PerfCore_phase(r) != PC_PHASE_FIRST) return false;
    PerfCore_set_phase(r, PC_PHASE_DATA);
    early = 1;
    add_signal(r, tsim_now() + top->cycleTicks);
    return true;
}

uint32_t PerfCoreCBNuvar::beat(CacheTrans *r)
{
    // Delivers one sector per report. The request is queued again for the next cycle while beats
    // remain and is released with the last one, so callers must copy what they need from it before
    // calling this.
    uint32_t sector = take_beat(r);
    if (PerfCore_beats(r) == 0)
        release(r);
    else
        add_signal(r, tsim_now() + top->cycleTicks);
    return sector;
}

// Reports a load in stages through one record. A load issued with 4 sectors gives an early notice
// and then four data reports, each in a later cycle. If the record is taken, the request waits in
// the pending list and is tried again.
void PerfCoreCBNuvar::signal_load_done(CacheTrans *r)
{
    LoadReloadRequestPlus3 &rec = mLoadReloadPlus3;
    if (rec.mEarly || rec.mDataValid) {
        add_signal(r, tsim_now());
        return;
    }
    rec.mThread = (uint16_t)(thread_of(r) & 0xf);
    // The record keeps four bits of the tag, so a tag of 0x13 is reported as 3.
    rec.mTag = (uint16_t)(r->itag & 0xf);
    rec.mSource = convert_data_src(r->hit_type);
    if (early_report(r, rec.mEarly)) return;
    rec.mDataValid = 1;
    rec.mBeat = (uint16_t)(beat(r) & 3);
}

// Translations have no early notice: the first report already carries a beat.
void PerfCoreCBNuvar::signal_translate_done(CacheTrans *r)
{
    TranslateDataRequestPlus2 &rec = mXlateDataPlus2;
    if (rec.mDataValid) {
        add_signal(r, tsim_now());
        return;
    }
    rec.mDataValid = 1;
    rec.mThread = thread_of(r);
    rec.mTag = r->itag;
    rec.mSource = convert_data_src(r->hit_type);
    rec.mBeat = beat(r);
}

void PerfCoreCBNuvar::signal_ifetch_done(CacheTrans *r)
{
    IFetchDataRequestPlus3 &rec = mIFetchDataPlus3;
    if (rec.mEarly || rec.mDataValid) {
        add_signal(r, tsim_now());
        return;
    }
    rec.mTag = r->itag;
    rec.mThread = thread_of(r);
    // Fetches from both paths share this record, so the request type is what marks the NCU ones
    // for the driver.
    rec.mNoncacheable = r->req_type == CACHE_REQ_UNCACHED;
    rec.mSource = convert_data_src(r->hit_type);
    if (early_report(r, rec.mEarly)) return;
    rec.mDataValid = 1;
    rec.mBeat = beat(r);
}

// A squash is a single report without data, so the request is released at once instead of going
// through beat().
void PerfCoreCBNuvar::signal_ifetch_squashed(CacheTrans *r)
{
    IFetchSquashRequestPlus1 &rec = mIFetchSquashPlus1;
    if (rec.mSquash) {
        add_signal(r, tsim_now());
        return;
    }
    rec.mSquash = 1;
    rec.mValid = 1;
    rec.mTag = r->itag;
    release(r);
}

// The result of a reservation store goes out through the load record, which is why it has to wait
// while that record holds data.
void PerfCoreCBNuvar::signal_atomic_store_done(CacheTrans *r)
{
    LoadReloadRequestPlus3 &rec = mLoadReloadPlus3;
    if (rec.mDataValid) {
        add_signal(r, tsim_now());
        return;
    }
    mStcxDone = 1;
    rec.mEarly = 0;
    rec.mDataValid = 1;
    rec.mThread = (uint16_t)(thread_of(r) & 0xf);
    rec.mKind = r->itag == 2 ? 2 : 3;
    rec.mBeat = 0;
    release(r);
}

void PerfCoreCBNuvar::signal_uglyop_done(CacheTrans *r)
{
    LoadReloadRequestPlus3 &rec = mLoadReloadPlus3;
    if (rec.mDataValid) {
        add_signal(r, tsim_now());
        return;
    }
    uint16_t kind;
    // Types 9 to 11 report kind 7, types 12 and 15 kind 5, and type 14 kind 6. The rest, such as 6
    // and 8, end without a report.
    switch (r->itag) {
    case 9:
    case 10:
    case 11:
        kind = 7;
        break;
    case 12:
    case 15:
        kind = 5;
        break;
    case 14:
        kind = 6;
        break;
    default:
        release(r); // no report
        return;
    }
    rec.mEarly = 0;
    rec.mDataValid = 1;
    rec.mThread = (uint16_t)(thread_of(r) & 0xf);
    rec.mKind = kind;
    rec.mBeat = 0;
    release(r);
}

void PerfCoreCBNuvar::signal_prefetch_done(CacheTrans *r)
{
    release(r);
}

void PerfCoreCBNuvar::store_done(CacheTrans *r)
{
    // Counters are used because several stores may finish between two driver cycles, while the
    // driver is shown one pop and one gather per cycle. The flag must be read before the request
    // is released below.
    if (r->flags & CTRANS_F_STQ)
        gathersPending++;
    else
        popsPending++;
    if (r->state & CTRANS_RESERVATION)
        signal_atomic_store_done(r);
    else
        release(r);
}

void PerfCoreCBNuvar::set_signals()
{
    drain_pending([this](CacheTrans *r) {
        // A cancelled request is released without reaching the driver.
        if (r->flags & CTRANS_F_CANCELLED) {
            release(r);
            return;
        }
        switch (r->req_type) {
        case CACHE_REQ_DATA:
            // Plain stores are released in store_done() and do not wait here, so apart from
            // reservation stores a data request is reported as a load.
            if (r->op == CACHE_OP_STORE && (r->state & CTRANS_RESERVATION))
                signal_atomic_store_done(r);
            else
                signal_load_done(r);
            break;
        case CACHE_REQ_INSTRUCTION:
            if (PerfCore_phase(r) == PC_PHASE_SQUASH)
                signal_ifetch_squashed(r);
            else
                signal_ifetch_done(r);
            break;
        case CACHE_REQ_TRANSLATE:
            signal_translate_done(r);
            break;
        case CACHE_REQ_UNCACHED:
            if (r->op == CACHE_OP_UC_LD) {
                if (PerfCore_carries_placeholder(r))
                    signal_ifetch_done(r);
                else
                    signal_load_done(r);
            } else if (r->op != CACHE_OP_UC_STR) {
                signal_uglyop_done(r);
            }
            break;
        default:
            break; // dropped from the list
        }
    });
}

// Completion entries.

PerfCoreCBNuvar *PerfCore_nuvar_of(const CacheTrans *r)
{
    PerfCoreTop &t = globalPerfCoreTop;
    // The imitation test protects the cast at the end: only under core imitation does PerfCore_fix
    // fill the table with PerfCoreCBNuvar objects. The table pointer is null again after
    // PerfCore_quit.
    if (!r->top || !t.callbacks || t.imitate != PERFCORE_IMITATE_CORE) return nullptr;
    uint32_t per_core = t.threadsPerCore ? t.threadsPerCore : 1;
    // With 4 threads per core, thread 9 belongs to core 2.
    uint32_t core = r->top->thread_no / per_core;
    if (core >= t.cores) return nullptr;
    return static_cast<PerfCoreCBNuvar *>(t.callbacks[core]);
}

namespace
{
// Requests no callback claims go back to their pool.
void orphan(CacheTrans *r)
{
    r->ready_tick = 0;
    // The pool is reached through the request's own cache top and L2, so both must be present for
    // the request to be returned.
    if (r->top && r->top->l2) Cache_trans_put(r->top->l2->trans_pool, r);
}
} // namespace

void PerfCore_load_done(CachesTop *, CacheTrans *r)
{
    PerfCoreCBNuvar *cb = PerfCore_nuvar_of(r);
    if (!cb) return orphan(r);
    if (r->req_type == CACHE_REQ_UNCACHED && PerfCore_carries_placeholder(r)) {
        // Uncached fetches complete through the load entry because the NCU handled them as loads;
        // the placeholder mark sends them to the fetch record.
        PerfCore_set_phase(r, PC_PHASE_FIRST);
        cb->signal_ifetch_done(r);
        return;
    }
    PerfCore_set_phase(r, PC_PHASE_FIRST);
    cb->signal_load_done(r);
}

void PerfCore_ifetch_done(CachesTop *, CacheTrans *r)
{
    PerfCoreCBNuvar *cb = PerfCore_nuvar_of(r);
    if (!cb) return orphan(r);
    PerfCore_set_phase(r, PC_PHASE_FIRST);
    cb->signal_ifetch_done(r);
}

void PerfCore_ifetch_squashed(CachesTop *, CacheTrans *r)
{
    PerfCoreCBNuvar *cb = PerfCore_nuvar_of(r);
    if (!cb) return orphan(r);
    // The phase is remembered so that, if the squash record is busy, set_signals() retries it as a
    // squash and not as fetched data.
    PerfCore_set_phase(r, PC_PHASE_SQUASH);
    cb->signal_ifetch_squashed(r);
}

void PerfCore_store_done(CachesTop *, CacheTrans *r)
{
    PerfCoreCBNuvar *cb = PerfCore_nuvar_of(r);
    if (!cb) return orphan(r);
    cb->store_done(r);
}

void PerfCore_ncu_store_done(CachesTop *, CacheTrans *r)
{
    PerfCoreCBNuvar *cb = PerfCore_nuvar_of(r);
    // An uncached store was already reported when it was queued, so it goes straight back to its
    // pool; the other NCU operations report now.
    if (!cb || r->op == CACHE_OP_UC_STR) return orphan(r);
    cb->signal_uglyop_done(r);
}

void PerfCore_prefetch_done(CachesTop *, CacheTrans *r)
{
    // This test has to come first: PerfCore_nuvar_of() returns null under L2 imitation, and the
    // request would be returned to its pool without its retirement being reported.
    if (perfCoreType == 2) return PerfCore_L2_prefetch_done(r);
    PerfCoreCBNuvar *cb = PerfCore_nuvar_of(r);
    if (!cb) return orphan(r);
    cb->signal_prefetch_done(r);
}
