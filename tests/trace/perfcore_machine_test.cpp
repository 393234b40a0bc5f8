// A machine in PerfCore mode: one chip, one core played by a test driver against the real cache
// hierarchy. Loads, non-cacheable loads, barriers and stores go in through the signal block and
// come back as reload and store-queue signals; the driver's life cycle and the drop rules.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l2cache.h"
#include "cache/ncu.h"
#include "command/perfcore_commands.h"
#include "command/language/selector.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/tsim.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "support/built_machine.h"
#include "trace/perfcore_support.h"
#include "trace/perfcore/perfcore.h"
#include "trace/perfcore/perfcore_nuvar.h"

namespace
{

// Reads the first two bytes of the record through memcpy, which avoids the aliasing trouble of a
// pointer cast. The record must be at least that long, and anything beyond two bytes is not looked
// at.
uint16_t raw_word(const LoadReloadRequest &r)
{
    uint16_t v;
    std::memcpy(&v, &r, sizeof v);
    return v;
}

// Empty means that all seven fields listed here are zero. A field added to the record has to be
// added here as well, or a stray value in it would pass unnoticed.
bool reload_empty(const LoadReloadRequestPlus3 &r)
{
    return !r.mEarly && !r.mDataValid && !r.mThread && !r.mBeat && !r.mKind && !r.mTag && !r.mSource;
}

LoadReq load_request(uint64_t addr, uint8_t tag, bool noncacheable = false, uint8_t size = 0)
{
    // Value initialization zeroes the fields not set below, among them mKind and mCancel.
    // DropRules relies on this and sets mKind afterwards.
    LoadReq q{};
    q.mRequest = 1;
    q.mAddr = addr;
    q.mTag = tag;
    q.mNoncacheable = noncacheable;
    q.mSize = size;
    return q;
}

TEST_F(PerfCoreMachine, BuiltFromItsConfiguration)
{
    build();
    PerfCoreTop &t = globalPerfCoreTop;
    EXPECT_EQ(perfCoreType, 1);
    EXPECT_EQ(machine()->mode, MODE_CYCLE);
    EXPECT_EQ(t.cores, 1u);
    EXPECT_EQ(t.chips, 1u);
    EXPECT_EQ(t.threadsPerCore, 1u);
    EXPECT_EQ(t.blockSize, 128u);
    // All ones leaves the run without a practical limit. Setting 0 instead gives no driver cycle
    // at all, as NoDriverOrNoCyclesStopsAfterStopDelay shows.
    EXPECT_EQ(t.cycles_to_run, ~0ull);
    EXPECT_EQ(t.ifetch_sectors, 4u);
    EXPECT_EQ(memoryDataless, 1);
    EXPECT_EQ(standalone_mode, 1);
    ASSERT_NE(cb(), nullptr);
    EXPECT_EQ(cb()->get_caches(), CACHE_ID_TO_TOP(0));
    // Building attaches no running driver; the callback becomes active only once drive has been
    // called.
    EXPECT_FALSE(cb()->active());
    quit();
    EXPECT_EQ(perfCoreType, 0);
}

// Where each load's reports came: the cycle of mEarly, the cycles of mDataValid.
struct LoadReports {
    // The numbers are positions in log.seen, that is, driver cycles counted from 0 since the log
    // was last cleared.
    std::vector<int> early, data;
    std::vector<uint32_t> beats;
    // Both are taken from the first early report and stay 0 if there was none, so a test should
    // check that early is not empty before trusting them.
    uint32_t source = 0, tag = 0;
};

class PerfCoreLoads : public PerfCoreMachine
{
  protected:
    // Writes one request in driver cycle 2, runs to the end and then works out the reports from
    // the logged signals. The log is not cleared here, so a second load in the same test needs a
    // fresh Log first, or the positions of the first run would be counted again.
    LoadReports load(const LoadReq &request)
    {
        // The driver never sets mDone, so all 3000 cycles are run and a late or repeated report
        // would still be caught.
        drive(3000, [&](PerfCoreCB &cb, int n) {
            if (n == 2) cb.mLoadReq[0] = request;
        });
        run();
        LoadReports r;
        r.early = cycles_where([](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mEarly != 0; });
        r.data = cycles_where([](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mDataValid != 0; });
        for (int i : r.data)
            r.beats.push_back(log.seen[i].mLoadReloadPlus3.mBeat);
        if (!r.early.empty()) {
            r.source = log.seen[r.early[0]].mLoadReloadPlus3.mSource;
            r.tag = log.seen[r.early[0]].mLoadReloadPlus3.mTag;
        }
        // Nothing in any other cycle; the plain reload record is never written.
        for (size_t i = 0; i < log.seen.size(); i++) {
            EXPECT_EQ(raw_word(log.seen[i].mLoadReload), 0u) << "cycle " << i;
            // A cycle counts as reported if it is in either list. In the others the whole record
            // has to be zero, which also catches a tag or source left standing without its valid
            // bit.
            bool reported = std::count(r.early.begin(), r.early.end(), (int)i) ||
                            std::count(r.data.begin(), r.data.end(), (int)i);
            if (!reported) {
                EXPECT_TRUE(reload_empty(log.seen[i].mLoadReloadPlus3)) << "cycle " << i;
            }
        }
        return r;
    }
};

TEST_F(PerfCoreLoads, L2HitDeliversEarlyThenFourBeatsInSectorOrder)
{
    build();
    // True means that the set still has a free way after the load;
    // LoadL2ReportsTheSetFullAfterTheLastFreeWay covers the false case.
    EXPECT_TRUE(cb()->loadL2(0, 0, 0, 0x1040, cL2_M, 0, {}, 0));
    LoadReports r = load(load_request(0x1040, 3));
    EXPECT_EQ(perfcore_requests, 1u);
    ASSERT_EQ(r.early.size(), 1u);
    EXPECT_EQ(r.tag, 3u);
    EXPECT_EQ(r.source, (uint32_t)PCsrc_L2);
    ASSERT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.data, (std::vector<int>{r.early[0] + 1, r.early[0] + 2, r.early[0] + 3, r.early[0] + 4}));
    // The 128-byte block has four 32-byte sectors, and 0x1040 lies at offset 0x40, in sector 2.
    // The beats follow as 2 xor 0, 1, 2 and 3, which gives 2, 3, 0, 1.
    EXPECT_EQ(r.beats, (std::vector<uint32_t>{2, 3, 0, 1}));
}

TEST_F(PerfCoreMachine, TwoLoadsShareTheReloadRecordWithoutLosingABeat)
{
    build();
    cb()->loadL2(0, 0, 0, 0x1040, cL2_M, 0, {}, 0);
    cb()->loadL2(0, 0, 0, 0x2060, cL2_S, 0, {}, 0);
    drive(3000, [&](PerfCoreCB &cb, int n) {
        if (n != 2) return;
        // Both requests go out in the same cycle through separate slots, but they share one reload
        // record for their reports. The tags 3 and 4 are what tells the reports apart.
        cb.mLoadReq[0] = load_request(0x1040, 3);
        cb.mLoadReq[1] = load_request(0x2060, 4);
    });
    run();
    EXPECT_EQ(perfcore_requests, 2u);
    std::map<uint32_t, std::vector<uint32_t>> beats;
    std::map<uint32_t, int> early;
    for (const PerfCoreSignals &s : log.seen) {
        const LoadReloadRequestPlus3 &r = s.mLoadReloadPlus3;
        // An early report and a data beat never share a cycle, even when the two loads overlap.
        EXPECT_FALSE(r.mEarly && r.mDataValid);
        if (r.mEarly) early[r.mTag]++;
        if (r.mDataValid) beats[r.mTag].push_back(r.mBeat);
    }
    // Comparing the whole map also rules out an early report with a tag that was never requested.
    EXPECT_EQ(early, (std::map<uint32_t, int>{{3, 1}, {4, 1}}));
    EXPECT_EQ(beats[3], (std::vector<uint32_t>{2, 3, 0, 1}));
    // 0x2060 lies at offset 0x60, in sector 3, so the xor order gives 3, 2, 1, 0. Collecting beats
    // by tag keeps this check independent of how the two loads interleave.
    EXPECT_EQ(beats[4], (std::vector<uint32_t>{3, 2, 1, 0}));
}

TEST_F(PerfCoreLoads, MissComesFromMemoryAndTakesLonger)
{
    build();
    cb()->loadL2(0, 0, 0, 0x1040, cL2_M, 0, {}, 0);
    LoadReports hit = load(load_request(0x1040, 3));
    quit();
    // The positions in the reports are indices into the log, so the entries of the first run must
    // go before the second load is measured.
    log = Log{};
    build();
    LoadReports miss = load(load_request(0x1040, 5)); // the same load without the preload
    ASSERT_EQ(miss.early.size(), 1u);
    EXPECT_EQ(miss.source, (uint32_t)PCsrc_mem1);
    EXPECT_EQ(miss.tag, 5u);
    EXPECT_EQ(miss.data.size(), 4u);
    ASSERT_EQ(hit.early.size(), 1u);
    // Both loads are issued in driver cycle 2 of their own run, so the two positions can be
    // compared directly.
    EXPECT_GT(miss.early[0], hit.early[0]);
}

TEST_F(PerfCoreLoads, NoncacheableLoadHasOneBeat)
{
    build();
    LoadReports r = load(load_request(0x1040, 7, true, 2));
    ASSERT_EQ(r.early.size(), 1u);
    EXPECT_EQ(r.tag, 7u);
    EXPECT_EQ(r.data, std::vector<int>{r.early[0] + 1});
    // The expected beat is read from the callback's own table, so the test follows a change in
    // that table.
    EXPECT_EQ(r.beats, std::vector<uint32_t>{PerfCoreCBQuarn::l2RA2Sector[2][3]});
    // The load must have left the NCU's queue by the end, not just have been reported.
    EXPECT_EQ(caches()->ncu->load_q->count, 0);
}

TEST_F(PerfCoreMachine, BarriersGoToTheNCUAndEverySlice)
{
    struct Case {
        uint32_t mtype;
        bool reported;
    };
    const Case cases[] = {{10, true}, {6, false}, {8, false}, {7, false}};
    build();
    uint32_t n = 0;
    drive(600, [&](PerfCoreCB &cb, int cycle) {
        // Requests go out in cycles 1, 101, 201 and 301. The check on n keeps cycles 401 and 501
        // from reading past the end of the table.
        if (cycle % 100 != 1 || n >= 4) return;
        // The record is reset before each barrier so that nothing carries over from the one
        // before.
        cb.mStoreRequest = StoreRequest{};
        // Setting both the cacheable and the non-cacheable bit sends the barrier both ways, to the
        // L2 slices and to the NCU; mtype then picks the kind of barrier.
        cb.mStoreRequest.mCacheable = 1;
        cb.mStoreRequest.mNoncacheable = 1;
        cb.mStoreRequest.mtype = cases[n++].mtype;
    });
    run();
    std::vector<int> kinds =
        cycles_where([](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mDataValid != 0; });
    // This has to be an ASSERT, because kinds[0] is read right after it.
    ASSERT_EQ(kinds.size(), 1u) << "only the SYNC is reported";
    const LoadReloadRequestPlus3 &rec = log.seen[kinds[0]].mLoadReloadPlus3;
    EXPECT_EQ(rec.mKind, 7u);
    EXPECT_EQ(rec.mBeat, 0u);
    EXPECT_EQ(rec.mEarly, 0u);
    EXPECT_GT(kinds[0], 1);
    EXPECT_LT(kinds[0], 101) << "the SYNC completed before the next barrier was issued";
    // Each was handed to the NCU and is seen outstanding in the following cycle.
    EXPECT_EQ(cycles_where([](const PerfCoreSignals &s) { return s.mNoncacheableStorePopThisCycle[0] != 0; }),
              (std::vector<int>{2, 102, 202, 302}));
    // A barrier counts as one request, although it goes to several places.
    EXPECT_EQ(perfcore_requests, 4u);
    EXPECT_EQ(caches()->ncu->store_q->count, 0);
    // The NCU had room throughout: a driver may issue non-cacheable stores.
    EXPECT_EQ(cycles_where([](const PerfCoreSignals &s) { return !(s.mNoncacheableStoreReady & 4); }).size(),
              0u);
}

TEST_F(PerfCoreMachine, NoncacheableStoreIsOutstandingThenDone)
{
    build();
    drive(3000, [&](PerfCoreCB &cb, int cycle) {
        if (cycle != 1) return;
        cb.mStoreRequest.mNoncacheable = 1;
        cb.mStoreRequest.mAddr = 0x7000;
        cb.mStoreRequest.mByteMask = 0xf;
        cb.mStoreRequest.mData[0] = 0x0102030405060708ull;
    });
    run();
    EXPECT_EQ(perfcore_requests, 1u);
    // The store is written in cycle 1 and its signal shows in cycle 2, as for the barriers above.
    EXPECT_EQ(cycles_where([](const PerfCoreSignals &s) { return s.mNoncacheableStorePopThisCycle[0] != 0; }),
              std::vector<int>{2});
    // A non-cacheable store leaves the reload record untouched; a driver learns of it only through
    // the store signals.
    EXPECT_TRUE(
        cycles_where([](const PerfCoreSignals &s) { return !reload_empty(s.mLoadReloadPlus3); }).empty());
    EXPECT_EQ(caches()->ncu->store_q->count, 0);
    // With the store queue empty and no transaction alive in the CIU, the finished store has left
    // nothing behind.
    EXPECT_EQ(CIU_alive_trans(caches()->ciu), 0u);
}

TEST_F(PerfCoreMachine, StoresCompletingTogetherArePoppedOnePerCycle)
{
    build();
    drive(30, [&](PerfCoreCB &cb, int cycle) {
        if (cycle != 3) return;
        auto &quarn = static_cast<PerfCoreCBQuarn &>(cb);
        // Three plain stores to separate 128-byte lines, 0x2000, 0x2080 and 0x2100, complete
        // within one driver cycle. The hierarchy is bypassed: PerfCore_store_done is called
        // directly, so the cycles of the pops are exact.
        for (int i = 0; i < 3; i++)
            PerfCore_store_done(quarn.get_caches(),
                                quarn.create_ctrans(0x2000 + 128 * i, 0, CACHE_REQ_DATA, CACHE_OP_STORE));
        CacheTrans *gathered = quarn.create_ctrans(0x3000, 0, CACHE_REQ_DATA, CACHE_OP_STORE);
        // This flag marks the store as gathered. It is reported by the gather signal and takes no
        // turn among the pops, so it shows in cycle 4 together with the first of them.
        gathered->flags |= CTRANS_F_STQ;
        PerfCore_store_done(quarn.get_caches(), gathered);
    });
    run();
    // Completed in cycle 3, the pops come out in 4, 5 and 6. The signal holds one pop a cycle, so
    // the other two must be kept and not lost.
    EXPECT_EQ(cycles_where([](const PerfCoreSignals &s) { return s.mCacheableStorePopThisCycle != 0; }),
              (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(cycles_where([](const PerfCoreSignals &s) { return s.mCacheableStoreGatherThisCycle != 0; }),
              (std::vector<int>{4}));
}

TEST_F(PerfCoreMachine, CacheableStoreThroughTheHierarchyIsPopped)
{
    build();
    drive(3000, [&](PerfCoreCB &cb, int cycle) {
        if (cycle != 1) return;
        cb.mStoreRequest.mCacheable = 1;
        cb.mStoreRequest.mAddr = 0x4000;
        cb.mStoreRequest.mByteMask = 0xff;
        cb.mStoreRequest.mData[0] = 0x1122334455667788ull;
    });
    run();
    EXPECT_EQ(perfcore_requests, 1u);
    // Only the number of pops is checked, because the cycle depends on the timing of the
    // hierarchy.
    EXPECT_EQ(
        cycles_where([](const PerfCoreSignals &s) { return s.mCacheableStorePopThisCycle != 0; }).size(), 1u);
}

TEST_F(PerfCoreMachine, DriverLifeCycle)
{
    build({{"perfcore/stop_delay", "7"}});
    drive(5);
    // The driver is initialized and counted as active by drive itself, before run has clocked
    // anything.
    EXPECT_TRUE(cb()->active());
    EXPECT_EQ(globalPerfCoreTop.activeDrivers, 1);
    EXPECT_EQ(log.inits, 1);
    run();
    EXPECT_TRUE(stop_simulation & STOP_END_OF_TRACE);
    EXPECT_EQ(log.cycles, 5);
    EXPECT_FALSE(cb()->active());
    EXPECT_EQ(globalPerfCoreTop.activeDrivers, 0);
    EXPECT_EQ(log.reports, 1);
    EXPECT_EQ(log.ends, 1);
    // Cycle numbers count on from the domain's cycle; the stop comes stop_delay cycles after.
    uint64_t per = globalPerfCoreTop.ticksPerCycle;
    // Five driver cycles must have consecutive numbers, so the last is the first plus 4.
    EXPECT_EQ(log.seen[4].mCycle, log.seen[0].mCycle + 4);
    // If the first cycle is c, the last is c + 4. It ends at c + 5, and with a stop delay of 7 the
    // simulation stops at c + 12, here converted to ticks.
    EXPECT_EQ(tsim_now(), ((uint64_t)log.seen[4].mCycle + 1 + 7) * per);
    quit();
    // Quit reports and ends the finished driver once more, and nothing else.
    EXPECT_EQ(log.reports, 2);
    EXPECT_EQ(log.ends, 2);
    EXPECT_EQ(log.cycles, 5);
    EXPECT_EQ(log.inits, 1);
}

TEST_F(PerfCoreMachine, NoDriverOrNoCyclesStopsAfterStopDelay)
{
    for (bool started : {false, true}) {
        log = Log{};
        // With cycles_to_run at 0 the result is the same whether or not a driver was started: no
        // driver cycle, and a stop after exactly 30 cycles from time 0. The log is reset and the
        // machine quit on each pass because the loop builds a new one.
        build({{"perfcore/stop_delay", "30"}, {"perfcore/cycles_to_run", "0"}});
        if (started) drive(10);
        run();
        EXPECT_TRUE(stop_simulation & STOP_END_OF_TRACE);
        EXPECT_EQ(log.cycles, 0);
        EXPECT_EQ(tsim_now(), 30 * (uint64_t)globalPerfCoreTop.ticksPerCycle);
        quit();
    }
}

TEST_F(PerfCoreMachine, CancelWithoutRequestIsFatal)
{
    build();
    // Only mCancel is set and mRequest stays 0. The slot is 1, not 0, so the check must cover the
    // second load slot too.
    cb()->mLoadReq[1].mCancel = 1;
    EXPECT_FATAL(cb()->after_driver_cycle(), "mLoadReq.mCancel not handled.");
}

// Requests the callback must drop: the record is cleared and counted all the same.
TEST_F(PerfCoreMachine, DropRules)
{
    // This test never calls run(). It calls before_driver_cycle and after_driver_cycle by hand, so
    // queue counts change only through those calls and its own writes.
    build();
    CIU *ciu = caches()->ciu;
    NCU *ncu = caches()->ncu;

    // An instruction fetch while the instruction demand queue is full.
    int saved = ciu->idq->count;
    // The count is forced to capacity without real entries behind it, so it must be put back
    // before anything works on the queue.
    ciu->idq->count = ciu->idq->capacity;
    cb()->mIFetchReq.mFetch = 1;
    cb()->mIFetchReq.mAddr = 0x100;
    cb()->mIFetchReq.mTag = 9;
    cb()->after_driver_cycle();
    EXPECT_EQ(ciu->idq->count, ciu->idq->capacity);
    ciu->idq->count = saved;
    // The dropped fetch is counted as a request. With the three touches the count becomes 4, and
    // the combined fetch and prefetch below adds one more, making 5.
    EXPECT_EQ(perfcore_requests, 1u);
    EXPECT_EQ(cb()->mIFetchReq.mFetch + cb()->mIFetchReq.mAddr + cb()->mIFetchReq.mTag, 0u);

    // Touches cannot go to the NCU.
    for (uint8_t kind : {4, 5, 1}) {
        LoadReq q = load_request(0x200, 1, true);
        q.mKind = kind;
        cb()->mLoadReq[0] = q;
        cb()->after_driver_cycle();
        EXPECT_EQ(ncu->load_q->count, 0) << (int)kind;
        EXPECT_EQ(cb()->mLoadReq[0].mRequest, 0u);
    }
    EXPECT_EQ(perfcore_requests, 4u);

    // Fetch and prefetch together issue only the fetch.
    uint32_t alive = CIU_alive_trans(ciu);
    int ipq = ciu->ipq->count;
    cb()->mIFetchReq.mFetch = 1;
    cb()->mIFetchReq.mPrefetch = 1;
    cb()->mIFetchReq.mAddr = 0x300;
    cb()->after_driver_cycle();
    // One more live transaction and an unchanged prefetch queue show together that the prefetch
    // half was discarded, not queued for later.
    EXPECT_EQ(CIU_alive_trans(ciu), alive + 1);
    EXPECT_EQ(ciu->ipq->count, ipq);
    EXPECT_EQ(cb()->mIFetchReq.mFetch + cb()->mIFetchReq.mPrefetch, 0u);
    EXPECT_EQ(perfcore_requests, 5u);

    // mNoncacheableStoreReady is raised while the NCU's store queue has room.
    for (bool full : {false, true}) {
        int before = ncu->store_q->count;
        if (full) ncu->store_q->count = ncu->store_q->capacity;
        cb()->before_driver_cycle();
        EXPECT_EQ(cb()->mNoncacheableStoreReady, full ? 0u : 4u);
        // The true count is restored before after_driver_cycle, so that call works on the queue as
        // it really is. The signal lasts for a single driver cycle and is cleared there.
        ncu->store_q->count = before;
        cb()->after_driver_cycle();
        EXPECT_EQ(cb()->mNoncacheableStoreReady, 0u);
    }

    // mPrefetchBusy tells whether the data-prefetch queue is full.
    for (bool full : {false, true}) {
        int before = ciu->dpq->count;
        if (full) ciu->dpq->count = ciu->dpq->capacity;
        cb()->before_driver_cycle();
        // The sense is the opposite of the store signal above: it is 1 when the queue is full and
        // 0 while there is room.
        EXPECT_EQ(cb()->mPrefetchBusy, full ? 1u : 0u);
        ciu->dpq->count = before;
        cb()->after_driver_cycle();
        EXPECT_EQ(cb()->mPrefetchBusy, 0u);
    }
}

// set_signals hands each due pending request to the report of its kind.
TEST_F(PerfCoreMachine, PendingReportsRoutedByRequestType)
{
    build();
    auto *nuvar = static_cast<PerfCoreCBNuvar *>(cb());
    struct Case {
        const char *name;
        uint16_t type;
        uint32_t op;
        // Brings a newly created request into the state that selects its report.
        std::function<void(CacheTrans *)> mark;
        std::function<bool(const PerfCoreSignals &)> reported;
        // Tells whether set_signals gives the request back after this one report. It is false
        // where beats are still to come, so the request stays on the list.
        bool released;
    };
    // Some kinds share type and operation and are told apart only by what mark sets. Squash and
    // ifetch differ in their phase, and nc fetch differs from nc load by the placeholder mark.
    // Rows with a beat count of 1 are on their last beat and so are released.
    const Case cases[] = {
        {"load", CACHE_REQ_DATA, CACHE_OP_LOAD, [](CacheTrans *r) { PerfCore_set_phase(r, PC_PHASE_FIRST); },
         [](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mEarly == 1; }, false},
        {"store-conditional", CACHE_REQ_DATA, CACHE_OP_STORE,
         [](CacheTrans *r) {
             r->state |= CTRANS_RESERVATION;
             r->itag = 2;
         },
         [](const PerfCoreSignals &s) { return s.mStcxDone && s.mLoadReloadPlus3.mKind == 2; }, true},
        {"squash", CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD,
         [](CacheTrans *r) { PerfCore_set_phase(r, PC_PHASE_SQUASH); },
         [](const PerfCoreSignals &s) { return s.mIFetchSquashPlus1.mSquash && s.mIFetchSquashPlus1.mValid; },
         true},
        {"ifetch", CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD,
         [](CacheTrans *r) { PerfCore_set_phase(r, PC_PHASE_FIRST); },
         [](const PerfCoreSignals &s) { return s.mIFetchDataPlus3.mEarly == 1; }, false},
        {"translate", CACHE_REQ_TRANSLATE, CACHE_OP_LOAD, [](CacheTrans *r) { PerfCore_set_beats(r, 1); },
         [](const PerfCoreSignals &s) { return s.mXlateDataPlus2.mDataValid == 1; }, true},
        {"nc fetch", CACHE_REQ_UNCACHED, CACHE_OP_UC_LD,
         [](CacheTrans *r) {
             PerfCore_set_placeholder(r, true);
             PerfCore_set_beats(r, 1);
         },
         [](const PerfCoreSignals &s) {
             return s.mIFetchDataPlus3.mDataValid && s.mIFetchDataPlus3.mNoncacheable;
         },
         true},
        {"nc load", CACHE_REQ_UNCACHED, CACHE_OP_UC_LD, [](CacheTrans *r) { PerfCore_set_beats(r, 1); },
         [](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mDataValid == 1; }, true},
        {"sync", CACHE_REQ_UNCACHED, CACHE_OP_SYNC, [](CacheTrans *r) { r->itag = 10; },
         [](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mKind == 7; }, true},
        {"cancelled", CACHE_REQ_DATA, CACHE_OP_LOAD, [](CacheTrans *r) { r->flags |= CTRANS_F_CANCELLED; },
         [](const PerfCoreSignals &) { return true; }, true},
    };
    for (const Case &c : cases) {
        // Without this a record left by the previous case could satisfy the next case's check.
        cb()->after_driver_cycle(); // clears the one-cycle records
        CacheTrans *r = cb()->create_ctrans(0x5000, 0, c.type, c.op);
        c.mark(r);
        // A delay of 0 makes the request due at the current tick, so set_signals picks it up
        // although simulated time stands still in this test.
        nuvar->add_signal(r, 0);
        nuvar->set_signals();
        EXPECT_TRUE(c.reported(*cb())) << c.name;
        // The state is read after a possible release, which relies on released requests staying
        // readable in their pool with the in-use bit cleared.
        EXPECT_EQ((r->state & CTRANS_IN_USE) == 0, c.released) << c.name;
        // A report with beats still to come waits on the list for the next cycle.
        CacheTrans *pending = PerfCoreTestAccess::pending(cb());
        EXPECT_EQ(pending == r, !c.released) << c.name;
        if (pending) {
            // The next report is due one core cycle later, so beats come out one per cycle.
            EXPECT_EQ(pending->ready_tick, tsim_now() + globalPerfCoreTop.cycleTicks) << c.name;
            // The request must come off the list before it is released, or the list would still
            // point to a freed request.
            PerfCoreTestAccess::forget_pending(cb());
            cb()->release(pending);
        }
    }
    // A non-cacheable store is dropped from the list without a report.
    cb()->after_driver_cycle();
    CacheTrans *store = cb()->create_ctrans(0x5000, 0, CACHE_REQ_UNCACHED, CACHE_OP_UC_STR);
    nuvar->add_signal(store, 0);
    nuvar->set_signals();
    EXPECT_EQ(PerfCoreTestAccess::pending(cb()), nullptr);
    EXPECT_TRUE(reload_empty(cb()->mLoadReloadPlus3));
    // Dropping the store from the list does not release it, so the test still owns it and gives it
    // back.
    cb()->release(store);
}

TEST_F(PerfCoreMachine, LoadL2ReportsTheSetFullAfterTheLastFreeWay)
{
    build();
    L2Cache *l2 = caches()->l2;
    const uint64_t pa = 0x1040;
    // The set belongs to one slice, chosen by the address, so the slice has to be looked up before
    // its array is used.
    CacheCore *array = l2->slices[L2Cache_pa2slice(l2->config, pa)].array;
    // Every way of the set valid but the one the replacement picks next.
    CacheLine *lines = Cache_set_lines(array, pa);
    for (uint32_t w = 0; w < array->config->assoc; w++) {
        // Each way gets a valid state and its own tag, 0x7000 plus the way number, so that none of
        // them matches the address under test.
        lines[w].state = 3;
        lines[w].tag = 0x7000 + w;
    }
    // The only free way is the one the replacement would choose next, so the load below fills the
    // set completely.
    Cache_find_victim(array, pa, 0)->state = 0;
    // False does not mean that the load failed: the line is found in the array right after. It
    // says that the set has no free way left.
    EXPECT_FALSE(cb()->loadL2(0, 0, 0, pa, cL2_M, 0, {}, 0));
    EXPECT_EQ(Cache_search_data(array, pa, pa)->state, 9); // M
    EXPECT_TRUE(cb()->canPurgeL2CongClass(0, 0, 0, pa));
    EXPECT_TRUE(cb()->purgeL2CongClass(0, 0, 0, pa));
    EXPECT_EQ(Cache_search_data(array, pa, pa), nullptr);
    EXPECT_TRUE(cb()->loadL2(0, 0, 0, pa, cL2_Tn, 0, {}, 1));
    EXPECT_EQ(Cache_search_data(array, pa, pa)->state, 7); // Tn
}

// Cores of a machine of 2 chips x 4 cores, and operations naming a core outside it.
TEST(PerfCoreCores, CoreIndexAndInvalidCores)
{
    // The top is filled in by hand and no machine is built, so only index arithmetic and refusals
    // can be tested here.
    PerfCoreTop top{};
    top.nodes = 1;
    top.chips = top.chipsPerNode = 2;
    top.cores = 8;
    top.coresPerChip = 4;
    top.threadsPerCore = 1;
    top.driver = PERFCORE_DRIVER_FILE;
    CachesTop records[8]{};
    PerfCoreCBQuarn *callbacks[8];
    top.callbacks = callbacks;
    // Indices run over all chips: callback 5 is on chip 5 / 4 = 1 and keeps 5 as its mCore.
    for (unsigned i = 0; i < 8; i++)
        callbacks[i] = new PerfCoreCBNuvar(&top, i, &records[i]);
    PerfCoreCBQuarn *cb = callbacks[0];
    EXPECT_EQ(callbacks[5]->mChip, 1);
    EXPECT_EQ(callbacks[5]->mCore, 5u);
    EXPECT_EQ(cb->CoreID2Cache(0, 1, 0), &records[4]);
    // Chip 1 and core 3 give 1 * 4 + 3 = 7, the last record. Chip 2 and node 1 are each one past
    // the end and give a null pointer.
    EXPECT_EQ(cb->CoreID2Cache(0, 1, 3), &records[7]);
    EXPECT_EQ(cb->CoreID2Cache(0, 2, 0), nullptr);
    EXPECT_EQ(cb->CoreID2Cache(1, 0, 0), nullptr);
    const std::pair<const char *, std::function<void()>> ops[] = {
        {"probeL2", [&] { cb->probeL2(0, 2, 0, 0, cL2_S, 0); }},
        {"probeL3", [&] { cb->probeL3(0, 2, 0, 0, cL3_S); }},
        {"loadL2", [&] { cb->loadL2(0, 2, 0, 0, cL2_S, 0, {}, 0); }},
        {"loadL3", [&] { cb->loadL3(0, 2, 0, 0, cL3_S, {}, 0); }},
        {"canPurgeL2CongClass", [&] { cb->canPurgeL2CongClass(0, 2, 0, 0); }},
        {"purgeL2CongClass", [&] { cb->purgeL2CongClass(0, 2, 0, 0); }},
        {"canPurgeL3CongClass", [&] { cb->canPurgeL3CongClass(0, 2, 0, 0); }},
        {"purgeL3CongClass", [&] { cb->purgeL3CongClass(0, 2, 0, 0); }},
    };
    // A request file may name any location: the callback refuses it with a message, once, and the
    // operation does nothing.
    for (auto &[name, op] : ops) {
        // The failure text of the previous operation is cleared first, so each message is known to
        // come from the operation just called.
        PerfCoreTestAccess::reset_failure(*cb);
        op();
        EXPECT_EQ(cb->failure(), std::string("PerfCoreCBQuarn::") + name + ": invalid node/chip/core 0/2/0");
    }
    // The callbacks were created by this test and belong to no machine, so they are deleted here.
    for (PerfCoreCBQuarn *c : callbacks)
        delete c;
}

} // namespace

namespace
{

// L2 imitation with the nest clock at half the core clock.
TEST_F(PerfCoreMachine, L2ImitationAlternatesNestCyclesAndSleepsWithoutDrivers)
{
    build({{"perfcore/imitate", "L2"}, {"perfcore/driver", "Tovel"}, {"cache/l2/frequency", "1/2"}});
    PerfCoreTop &t = globalPerfCoreTop;
    EXPECT_EQ(perfCoreType, 2);
    ASSERT_EQ(t.clockRatio, 2u);
    std::vector<bool> nest;
    std::vector<uint64_t> ticks;
    // No driver yet: the job finds nothing to clock and sleeps.
    run_ticks(machine(), 1000 * (uint64_t)t.ticksPerCycle + 3);
    EXPECT_EQ(log.cycles, 0);
    drive(6, [&](PerfCoreCB &, int) {
        nest.push_back(t.nestCycle);
        ticks.push_back(tsim_now());
    });
    run();
    EXPECT_TRUE(stop_simulation & STOP_END_OF_TRACE) << "the last end stops the run";
    ASSERT_EQ(log.cycles, 6);
    EXPECT_EQ(nest, (std::vector<bool>{true, false, true, false, true, false}));
    // Realigned to the nest clock when started, then one core cycle at a time.
    EXPECT_EQ(ticks[0] % t.ticksPerCycle, 0u);
    // ticksPerCycle spans one nest cycle, which is two core cycles at this clock ratio. The driver
    // runs every core cycle, so the step is half of it.
    for (size_t i = 1; i < ticks.size(); i++)
        EXPECT_EQ(ticks[i] - ticks[i - 1], t.ticksPerCycle / 2) << i;
    EXPECT_EQ(log.seen[5].mCycle, log.seen[0].mCycle + 5);
}

} // namespace

namespace
{

// Instruction fetches, translations and data prefetches through the hierarchy.
class PerfCoreRequests : public PerfCoreMachine
{
  protected:
    // Builds the machine, lets write fill in the request in driver cycle 2 and runs to the end.
    // The tests then read the reports from the log.
    void issue(const std::function<void(PerfCoreCB &)> &write)
    {
        build();
        drive(3000, [&](PerfCoreCB &cb, int n) {
            if (n == 2) write(cb);
        });
        run();
    }
};

TEST_F(PerfCoreRequests, InstructionFetchReportsEarlyThenBeats)
{
    issue([](PerfCoreCB &cb) {
        cb.mIFetchReq.mFetch = 1;
        cb.mIFetchReq.mAddr = 0x1040;
        cb.mIFetchReq.mTag = 9;
    });
    auto early = cycles_where([](const PerfCoreSignals &s) { return s.mIFetchDataPlus3.mEarly != 0; });
    auto data = cycles_where([](const PerfCoreSignals &s) { return s.mIFetchDataPlus3.mDataValid != 0; });
    ASSERT_EQ(early.size(), 1u);
    const IFetchDataRequestPlus3 &first = log.seen[early[0]].mIFetchDataPlus3;
    EXPECT_EQ(first.mTag, 9u);
    EXPECT_EQ(first.mNoncacheable, 0u);
    EXPECT_EQ(first.mSource, (uint32_t)PCsrc_mem1);
    // An ASSERT because the loop below reads the log at these positions.
    ASSERT_EQ(data, (std::vector<int>{early[0] + 1, early[0] + 2, early[0] + 3, early[0] + 4}));
    std::vector<uint32_t> beats;
    for (int i : data)
        beats.push_back(log.seen[i].mIFetchDataPlus3.mBeat);
    // 0x1040 is in sector 2 of its block, so the fetch returns its beats in the same order as a
    // load of that address.
    EXPECT_EQ(beats, (std::vector<uint32_t>{2, 3, 0, 1}));
    EXPECT_EQ(perfcore_requests, 1u);
}

TEST_F(PerfCoreRequests, NoncacheableFetchGoesThroughTheNCU)
{
    issue([](PerfCoreCB &cb) {
        cb.mIFetchReq.mFetch = 1;
        cb.mIFetchReq.mNoncacheable = 1;
        cb.mIFetchReq.mAddr = 0x1000;
        cb.mIFetchReq.mTag = 4;
    });
    auto early = cycles_where([](const PerfCoreSignals &s) { return s.mIFetchDataPlus3.mEarly != 0; });
    auto data = cycles_where([](const PerfCoreSignals &s) { return s.mIFetchDataPlus3.mDataValid != 0; });
    ASSERT_EQ(early.size(), 1u);
    // A single beat follows the early report, against four for a cacheable fetch.
    EXPECT_EQ(data, std::vector<int>{early[0] + 1});
    EXPECT_EQ(log.seen[data[0]].mIFetchDataPlus3.mNoncacheable, 1u);
    EXPECT_EQ(log.seen[data[0]].mIFetchDataPlus3.mTag, 4u);
    // The NCU serves loads as well, so this makes sure that the fetch is not also reported on the
    // load record.
    EXPECT_TRUE(
        cycles_where([](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mEarly != 0; }).empty());
}

TEST_F(PerfCoreRequests, TranslationReportsOnTheLoadRecordThenItsOwn)
{
    issue([](PerfCoreCB &cb) {
        cb.mPrefetchReq.mTranslate = 1;
        cb.mPrefetchReq.mXlateTag = 1;
        cb.mPrefetchReq.mAddr = 0x2000;
    });
    auto early = cycles_where([](const PerfCoreSignals &s) { return s.mLoadReloadPlus3.mEarly != 0; });
    auto data = cycles_where([](const PerfCoreSignals &s) { return s.mXlateDataPlus2.mDataValid != 0; });
    ASSERT_EQ(early.size(), 1u);
    // The translation has its tag on both records, so a driver can join the early report on the
    // load record with the data that follows on the translation record.
    EXPECT_EQ(log.seen[early[0]].mLoadReloadPlus3.mTag, 1u);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0], early[0] + 1);
    EXPECT_EQ(log.seen[data[0]].mXlateDataPlus2.mTag, 1u);
    // 0x2000 starts its block, so the first beat is sector 0.
    EXPECT_EQ(log.seen[data[0]].mXlateDataPlus2.mBeat, 0u); // sector 0 first
}

TEST_F(PerfCoreRequests, DataPrefetchFillsTheL2WithoutAReport)
{
    issue([](PerfCoreCB &cb) {
        cb.mPrefetchReq.mPrefetch = 1;
        cb.mPrefetchReq.mAddr = 0x6000;
    });
    EXPECT_EQ(perfcore_requests, 1u);
    EXPECT_TRUE(cycles_where([](const PerfCoreSignals &s) {
                    return s.mLoadReloadPlus3.mEarly || s.mLoadReloadPlus3.mDataValid;
                }).empty());
    L2Cache *l2 = caches()->l2;
    // With no report to look at, the line's presence in the L2 array is the evidence that the
    // prefetch was carried out.
    EXPECT_NE(Cache_search_data(l2->slices[L2Cache_pa2slice(l2->config, 0x6000)].array, 0x6000, 0x6000),
              nullptr);
}

// Keeps the argument map its callback starts it with.
class ArgsDriver : public PerfCoreBase
{
  public:
    // The map is borrowed and must outlive the driver; the test keeps it in a local variable.
    explicit ArgsDriver(std::map<std::string, std::string> *seen) : seen_(seen) {}
    void init(PerfCoreCB *, std::ostream *, std::map<std::string, std::string> args) override
    {
        *seen_ = args;
    }
    void cycle() override {}
    void end() override {}
    void report(std::ostream &) override {}

  private:
    std::map<std::string, std::string> *seen_;
};

TEST_F(PerfCoreMachine, LoadCommandGivesTheExternalModelItsMap)
{
    build({{"perfcore/imitate", "L2"}, {"perfcore/driver", "Tovel"}, {"perfcore/instrs_to_run", "77"}});
    std::map<std::string, std::string> args;
    // The recording driver has to be in place before the load command runs, because the command
    // passes the map to whichever driver the callback holds at that point.
    PerfCoreTestAccess::set_driver(cb(), new ArgsDriver(&args));
    Tcl_Interp *interp = Tcl_CreateInterp();
    Selector selector;
    Initialize_Selector(&selector);
    Define_Selected_Machine(&selector, machine());
    // Argument 1 becomes procNo, and argument 2 supplies file, TestName and the name inside
    // watt_arg. The casts are needed because the command takes non-const strings.
    char *argv[] = {(char *)"load", (char *)"0", (char *)"w.lumo"};
    EXPECT_EQ(PerfCore_load_cmd(&selector, interp, 3, argv), 0);
    // The maps are compared as a whole, so an extra key fails the test as surely as a missing one.
    // The configured 77 instructions appear inside watt_arg, after cm.parms.
    const std::map<std::string, std::string> expected = {
        {"file", "w.lumo"},
        {"procNo", "0"},
        {"TestName", "w.lumo"},
        {"Debug", "0"},
        {"DebugAfter", "0"},
        {"longestLatency", "25000"},
        {"ormoTrace", "1"},
        {"NumLmqTags", "8"},
        {"coresPerChip", "1"},
        {"chipsPerNode", "1"},
        {"remapInvarBits", "5242752"},
        {"remapPageSize", "12"},
        {"remapPrivateOffset", "0"},
        {"maxAddr", std::to_string(machine()->total_memory)},
        {"randomSeed", "3133078222"},
        {"Tovelinterface", "L3"},
        {"Toveldir", "."},
        {"watt_arg", "--WORKLOAD -format lumo -name w.lumo --DRIVER -name dravo cm.parms 77 none 100000"},
        {"wrapTovel", "./wrapTovel"},
    };
    EXPECT_EQ(args, expected);
    // Without this, a machine with no memory would still pass, since maxAddr is compared with the
    // same value.
    EXPECT_NE(machine()->total_memory, 0u);
    Tcl_DeleteInterp(interp);
}
} // namespace
