// L2 imitation against the real cache hierarchy: requests taken on nest cycles, the combined
// response and data reports, castouts, L3 prefetches, the refusals, and the external model's
// infinite-L3 preload through a direct start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/hooks/perfcore_hooks.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "trace/perfcore/perfcore_l2.h"
#include "trace/perfcore_support.h"

namespace
{

class PerfCoreL2 : public PerfCoreMachine
{
  protected:
    // The L2 settings go in behind whatever the caller passes, so a test names only what differs
    // from them.
    void buildL2(Keys extra = {})
    {
        extra.push_back({"perfcore/imitate", "L2"});
        extra.push_back({"perfcore/driver", "Tovel"});
        build(extra);
    }
    // The cast is unchecked and holds only for a machine built by buildL2, which selects the L2
    // imitation.
    PerfCoreCBL2 *l2cb() { return static_cast<PerfCoreCBL2 *>(cb()); }
    // A fabric read of the core's pool as the callback makes it (store-queue id stq, machine rc).
    CacheTrans *fabric_read(uint32_t stq, uint32_t rc)
    {
        CacheTrans *r = l2cb()->create_ctrans(0x10000, 0, CACHE_REQ_DATA, CACHE_OP_LOAD);
        // CTRANS_F_SAW_CRESP has to start clear, since the tests check that the first response
        // sets it and that a later one is then ignored.
        r->flags &= (uint8_t) ~(CTRANS_F_DRIVER_2 | CTRANS_F_SAW_CRESP | CTRANS_F_CANCELLED);
        // The store-queue id sits in the low word and 3 in the high word: id 5 gives 0x300000005.
        // The ull suffix is needed, as shifting a 32-bit 3 by 32 is undefined.
        r->aux = 3ull << 32 | stq;
        r->itag = rc;
        r->line_state = CSTATE_S;
        r->hit_type = HIT_LMEM;
        PerfCore_set_beats(r, 1);
        PerfCore_set_phase(r, PC_PHASE_NORMAL);
        return r;
    }
};

TEST_F(PerfCoreL2, ReadOnAnOddCycleIsIssuedAtTheEndOfTheNextEvenCycle)
{
    buildL2({{"cache/l2/frequency", "1/2"}});
    std::vector<uint64_t> issued;
    std::vector<uint32_t> waiting;
    // Both samples are taken before the request is written, so entry n shows what cycle n-1 left
    // behind. With the half-speed nest clock cycle 1 is odd: the request written there is still
    // waiting in cycle 2, is taken when that cycle ends, and shows as issued from entry 3 on.
    drive(6, [&](PerfCoreCB &cb, int n) {
        issued.push_back(perfcore_requests);
        waiting.push_back(cb.mL3ReadReq.mRequest);
        if (n == 1) cb.mL3ReadReq = {1, 3, 0x10000, 1, 0, 5, 0};
    });
    run();
    EXPECT_EQ(waiting, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(issued, (std::vector<uint64_t>{0, 0, 0, 1, 1, 1}));
}

TEST_F(PerfCoreL2, CombinedResponseWaitsForItsRecordAndGivesWayToData)
{
    buildL2();
    PerfCoreCBL2 *cb = l2cb();
    // No run() clocks the machine in this test, so the nest cycle is set by hand and the report
    // functions are called directly.
    globalPerfCoreTop.nestCycle = true;

    // Only a first code-7 response of a read-type request with a store-queue id is reported.
    struct {
        uint32_t stq, cresp, breq;
        uint32_t reported;
    } rows[] = {{5, 7, BREQ_READ, 5},
                {5, 7, BREQ_RWITM, 5},
                {5, 6, BREQ_READ, 0},
                {5, 7, BREQ_DCLAIM, 0},
                {0, 7, BREQ_READ, 0}};
    // The second response would qualify by itself, so in the row with response 6 a result of 0
    // shows that the first response used up the chance to report.
    for (const auto &row : rows) {
        CacheTrans *r = fabric_read(row.stq, 1);
        cb->mCresp = 0;
        PerfCore_L2_cresp_done(r, row.cresp, row.breq);
        PerfCore_L2_cresp_done(r, 7, BREQ_READ); // a later response is not reported
        EXPECT_EQ(cb->mCresp, row.reported) << row.cresp << " " << row.breq;
        EXPECT_TRUE(r->flags & CTRANS_F_SAW_CRESP);
        cb->release(r);
    }

    // Busy: reported on a later cycle.
    CacheTrans *r = fabric_read(5, 2);
    // Any non-zero value stands for a report the driver has not taken yet. It must survive the new
    // response, which then waits until the record is cleared and set_signals runs.
    cb->mCresp = 9;
    PerfCore_L2_cresp_done(r, 7, BREQ_READ);
    EXPECT_EQ(cb->mCresp, 9u);
    cb->mCresp = 0;
    cb->set_signals();
    EXPECT_EQ(cb->mCresp, 5u);
    // Its data then carries source 7.
    PerfCore_L2_req_done(r);
    EXPECT_EQ(cb->mFabResp.mValid, 1u);
    EXPECT_EQ(cb->mFabResp.mSource, 7u);
    EXPECT_EQ(cb->mFabResp.cmd, 1u);
    cb->mFabResp = FabResp{};

    // Busy, and the data comes first: the data report takes its place.
    r = fabric_read(6, 3);
    r->hit_type = HIT_L31;
    PerfCore_L2_cresp_done(r, 7, BREQ_READ);
    PerfCore_L2_req_done(r);
    // The data record is free, yet the data is not written at once: the request is already waiting
    // on the pending list, and set_signals delivers it from there.
    EXPECT_EQ(cb->mFabResp.mValid, 0u);
    cb->mCresp = 0;
    cb->set_signals();
    // The waiting response was replaced, not queued beside the data, so mCresp stays empty even
    // though it is free again.
    EXPECT_EQ(cb->mCresp, 0u);
    EXPECT_EQ(cb->mFabResp.mValid, 1u);
    EXPECT_EQ(cb->mFabResp.mRCid, 3u);
    EXPECT_EQ(cb->mFabResp.mSource, 4u);
    EXPECT_EQ(PerfCoreTestAccess::pending(cb), nullptr);
}

TEST_F(PerfCoreL2, L3ReadMissAndFabricReadThroughTheMachines)
{
    buildL2();
    std::vector<L3Resp> l3;
    std::vector<FabResp> fab;
    // Each report is copied and its record emptied in the same cycle, so that one report cannot be
    // counted twice. The run ends at the fourth fabric report; 3000 cycles is only the upper
    // bound.
    drive(3000, [&](PerfCoreCB &cb, int n) {
        if (n == 0) cb.mL3ReadReq = {1, 3, 0x10000, 1, 0, 5, 0};
        if (n == 1) cb.mFabReq = {1, 3, 0x10000, 2, 6};
        if (cb.mL3Resp.mValid) l3.push_back(cb.mL3Resp);
        if (cb.mFabResp.mValid) fab.push_back(cb.mFabResp);
        cb.mL3Resp = L3Resp{};
        cb.mFabResp.mValid = 0;
        if (fab.size() == 4) cb.mDone = 1;
    });
    run();
    ASSERT_EQ(l3.size(), 1u);
    EXPECT_EQ(l3[0].mRCid, 1u);
    EXPECT_EQ(l3[0].mHit, 0u);
    EXPECT_EQ(l3[0].mState, 1u);
    ASSERT_EQ(fab.size(), 4u);
    std::vector<uint32_t> sectors;
    for (const FabResp &f : fab) {
        EXPECT_EQ(f.mRCid, 2u);
        EXPECT_EQ(f.cmd, 1u);
        sectors.push_back(f.mSector);
    }
    EXPECT_EQ(sectors, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(PerfCoreL2, ModifiedCastoutIsWrittenInStateM)
{
    buildL2();
    std::vector<L2COResp> done;
    drive(3000, [&](PerfCoreCB &cb, int n) {
        // The last field is the castout state. 0x100 is accepted and comes back as state 12, while
        // the 15 used in RefusedRequestsEndTheProgram is refused.
        if (n == 0) cb.mL2COReq = {1, 2, 0x20000, 3, 0x100};
        if (cb.mL2COResp.mValid) {
            done.push_back(cb.mL2COResp);
            cb.mDone = 1;
        }
        cb.mL2COResp = L2COResp{};
    });
    run();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].mValid, 2u); // command 2: not through the L3 mark
    EXPECT_EQ(done[0].mRCid, 3u);
    EXPECT_EQ(done[0].mState, 12u); // M
}

TEST_F(PerfCoreL2, RefusedRequestsEndTheProgram)
{
    buildL2();
    EXPECT_FATAL(
        {
            drive(20, [&](PerfCoreCB &cb, int n) {
                if (n == 0) cb.mL2COReq = {1, 2, 0x20000, 3, 15};
            });
            run();
        },
        "Bad mCOstate value 15");
    EXPECT_FATAL(
        {
            drive(20, [&](PerfCoreCB &cb, int n) {
                // The two reads name different lines, 0x10000 and 0x10080, but the same RC machine
                // 1, which the first still holds one cycle later.
                if (n == 0 || n == 1) cb.mFabReq = {1, 3, 0x10000 + 0x80 * (uint64_t)n, 1, 6};
            });
            run();
        },
        "associate_with_L2_RC: RC-machine 1 already used");
}

TEST_F(PerfCoreL2, CastoutWithEveryMachineBusyIsRefused)
{
    buildL2({{"cache/l2/coq_size", "1"}});
    EXPECT_FATAL(
        {
            drive(20, [&](PerfCoreCB &cb, int n) {
                // Line and RC machine both differ between the two castouts, so the only thing they
                // compete for is the single castout machine configured above.
                if (n < 2) cb.mL2COReq = {1, 2, 0x20000 + 0x80 * (uint64_t)n, (uint32_t)n, 9};
            });
            run();
        },
        "L2_co_to_L3: no free castout machine");
}

TEST_F(PerfCoreL2, PrefetchOfAHeldLineRetiresWithoutAMachine)
{
    buildL2({{"cache/l3/pfq_size", "4"}});
    L3Cache *l3 = caches()->l3;
    ASSERT_NE(l3, nullptr);
    cb()->loadL3(0, 0, 0, 0x30000, cL3_M, {}, 0);
    int retired = -1;
    uint32_t busy = 0;
    drive(50, [&](PerfCoreCB &cb, int n) {
        if (n == 0) cb.mL3ReadReq = {1, 5, 0x30000, 4, 0, 7, 1};
        // The sum runs over all slices and all driver cycles, so one prefetch machine seen in use
        // in a single cycle is enough to fail the final check.
        for (uint32_t s = 0; s < l3->config->num_slices; s++)
            busy += l3->slices[s].pfq->used;
        if (cb.mPrefetchRetired.mValid && retired < 0) retired = n;
    });
    run();
    // The request is written in cycle 0, so its retirement can show in cycle 1 at the earliest.
    // The initial -1 fails here too, which covers a prefetch that never retires.
    EXPECT_GT(retired, 0);
    EXPECT_LT(retired, 10);
    EXPECT_EQ(busy, 0u);
}

// The external model started directly, with a map the load command cannot give.
TEST_F(PerfCoreL2, InfiniteL3TurnsTheReadIntoAHit)
{
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/perfcore_l2_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The workload is named s.txt without a directory, so it is found only while the working
    // directory is the temporary one. The old directory is restored before the temporary one is
    // removed.
    ASSERT_EQ(chdir(tmpl), 0);
    FILE *f = fopen("s.txt", "w");
    fputs("2 L3 3 0x10000 1 5 0\n400 DONE 10\n", f);
    fclose(f);
    buildL2();
    testing::internal::CaptureStdout();
    cb()->start({{"Tovelinterface", "L3"},
                 {"wrapTovel", WRAPTOVEL},
                 {"watt_arg", "--WORKLOAD -name s.txt"},
                 {"infL3", "1"},
                 {"coresPerChip", "1"},
                 {"chipsPerNode", "1"}});
    run();
    std::string out = testing::internal::GetCapturedStdout();
    quit();
    int hits = 0;
    // Stepping one character past each match keeps find from returning the same position again.
    // The read is reported once for each of the four sectors.
    for (size_t at = 0; (at = out.find("wrapTovel: L3 reload RCid=1 hit=1", at)) != std::string::npos; at++)
        hits++;
    EXPECT_EQ(hits, 4) << out;
    EXPECT_NE(out.find("sector=3"), std::string::npos);
    EXPECT_EQ(out.find("hit=0"), std::string::npos);
    EXPECT_EQ(chdir(here), 0);
    std::string rm = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(system(rm.c_str()), 0);
}

} // namespace

namespace
{
TEST_F(PerfCoreL2, QuitLeavesADriverThatNeverStartedAlone)
{
    buildL2();
    // Starting from 0 makes a stray decrement in quit visible as a changed count.
    globalPerfCoreTop.activeDrivers = 0;
    testing::internal::CaptureStdout();
    quit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(globalPerfCoreTop.activeDrivers, 0);
}
} // namespace
