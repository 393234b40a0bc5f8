// The synthetic core's run with a test callback: path text, locality picks, path choice, preloading,
// dispatch and stalls, reloads and squashes, and the report.
#include <functional>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "syncore/syncore.h"
#include "syncore_fixture.h"

namespace
{
using namespace syncore_test;

// Counts the raw draws a call makes on the core's stream, with a copy of the stream's table.
struct DrawCounter {
    synCore &c;
    rStream copy{0};
    explicit DrawCounter(synCore &core) : c(core)
    {
        memcpy(copy.rs_buffer, c.rng->rs_buffer, sizeof copy.rs_buffer);
        copy.rs_front = copy.rs_state + (c.rng->rs_front - c.rng->rs_state);
        copy.rs_rear = copy.rs_state + (c.rng->rs_rear - c.rng->rs_state);
    }
    int draws()
    {
        for (int n = 0; n < 1000; n++) {
            if (memcmp(copy.rs_state, c.rng->rs_state, 63 * 4) == 0 &&
                copy.rs_front - copy.rs_state == c.rng->rs_front - c.rng->rs_state)
                return n;
            copy.random();
        }
        return -1;
    }
};

TEST(SynCorePath, Text)
{
    struct {
        int path;
        const char *text;
    } cases[] = {{0x1008, "Mem Chip"},           {3, "UNK(0x3)"},
                 {0x4055, "L2Mx Rem coL2 coL3"}, {0x4075, "L2Mx Rem coL2 reL2 coL3"},
                 {0x40C, "Gather Loc"},          {0xFB5, "L2Mx Loc Far coL2 reL2 reL3 LCO noData"}};
    for (auto &c : cases)
        EXPECT_STREQ(synCore::path_str(c.path), c.text);
    const char *a = synCore::path_str(5), *b = synCore::path_str(6), *c = synCore::path_str(7),
               *d = synCore::path_str(8);
    EXPECT_STREQ(a, "L2Mx");
    EXPECT_STREQ(b, "L2Tx");
    EXPECT_STREQ(c, "L2Sx");
    EXPECT_STREQ(d, "Mem");
}

TEST_F(SynCoreTest, LocalityPick)
{
    synCore &c = build({});
    int hist[4] = {};
    for (int i = 0; i < 40000; i++) {
        int k = c.localityPick(2, 4, -1);
        ASSERT_NE(k, 2);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 4);
        hist[c.localityPick(0, 4, 0)]++;
    }
    for (int h : hist)
        EXPECT_NEAR(h / 40000.0, 0.25, 0.015);
}

TEST_F(SynCoreTest, PathChoiceDraws)
{
    synCore &one = build({{"dfetchReq", "10"}, {"dLdMissL2", "0"}});
    DrawCounter n1(one);
    EXPECT_EQ(one.genPath(TT_DFETCH, 1.0, 0), 0x405);
    EXPECT_EQ(n1.draws(), 1);

    synCore &two = build({{"coreID", "1"},
                          {"dfetchReq", "10"},
                          {"dLdMissL2", "0"},
                          {"L2Private", "0"},
                          {"L2DLocFrac", "0.5"}});
    DrawCounter n2(two);
    int p = two.genPath(TT_DFETCH, 1.0, 0);
    EXPECT_TRUE(p == 0x405 || p == 0x805) << std::hex << p;
    EXPECT_EQ(n2.draws(), 2);

    // Every miss an L3 hit; the weight 0 makes every load miss the L2.
    synCore &l3 = build({{"coreID", "2"},
                         {"dfetchReq", "1"},
                         {"dLdMissL2", "1"},
                         {"dLdHitL3", "1"},
                         {"dLdMem", "0"},
                         {"dLdMissHitL2Mx", "0"},
                         {"dLdMissHitL2Sx", "0"},
                         {"dLdMissHitL3Mx", "0"},
                         {"dLdMissHitL3Sx", "0"},
                         {"CastoutL2", "0"},
                         {"CastoutL2mod", "0"}});
    EXPECT_EQ(l3.genPath(TT_DFETCH, 1.0, 0), 0x40B);
}

TEST_F(SynCoreTest, MemoryPathsAndAddresses)
{
    synCore &c = build({{"nCores", "4"},
                        {"coresPerChip", "1"},
                        {"coresPerLCOgroup", "1"},
                        {"chipsPerNode", "2"},
                        {"memLocalBlockSize", "0x100000"},
                        {"addrANDmask", "0xFFFFFFFF"}});
    ASSERT_EQ(c.nChips, 4);
    ASSERT_EQ(c.nNodes, 2);
    std::map<int, int> seen;
    for (int i = 0; i < 2000; i++) {
        int p = c.genPath(TT_NCLOAD, 1.0, 0);
        seen[p & 0x7000]++;
        int group;
        uint64_t a = c.genAddr(TT_NCLOAD, 0, 0xFFFFF, p, group, 0);
        EXPECT_EQ(a & 0x1F, 0u);
        if (p & 0x1000) {
            EXPECT_EQ(a >> 20, 0u); // the own home block
        }
        if (p & 0x4000) {
            EXPECT_GE(a >> 20, 2u); // a block of the other node
        }
    }
    // memLocalityD 0 spreads memory over all chips: 1/4 chip, 1/4 node, 1/2 remote.
    EXPECT_NEAR(seen[0x1000] / 2000.0, 0.25, 0.04);
    EXPECT_NEAR(seen[0x2000] / 2000.0, 0.25, 0.04);
    EXPECT_NEAR(seen[0x4000] / 2000.0, 0.5, 0.04);
}

TEST_F(SynCoreTest, PreloadInstallsTheMainCopy)
{
    synCore &c = build({{"noPreloadI", "1"}});
    TestCB &cb = *built.back()->cb;
    struct {
        int path;
        const char *load;
    } cases[] = {{0x405, "loadL2 0,0,0 9"}, {0x407, "loadL2 0,0,0 4"}};
    for (auto &t : cases) {
        cb.calls.clear();
        uint64_t addr;
        c.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, t.path);
        ASSERT_EQ(cb.calls.size(), 2u) << t.path;
        EXPECT_EQ(cb.calls[1], t.load);
    }
    // L2Tx: state 5 when the draw makes Txg 1, state 7 when it makes it 0.
    std::map<std::string, int> states;
    for (int i = 0; i < 200; i++) {
        cb.calls.clear();
        uint64_t addr;
        c.itvnLocalityIProb[0] = 0.5;
        c.itvnLocalityIProb[1] = 0;
        c.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, 0x406);
        states[cb.calls.back()]++;
    }
    EXPECT_EQ(states.size(), 2u);
    EXPECT_GT(states["loadL2 0,0,0 5"], 50);
    EXPECT_GT(states["loadL2 0,0,0 7"], 50);
}

TEST_F(SynCoreTest, PreloadFreeWayAndCastoutFill)
{
    synCore &c = build({{"nCores", "2"}, {"L2assoc", "3"}});
    TestCB &cb = *built.back()->cb;
    uint64_t addr;
    // A memory path without castout bits: an I line in the own L2 set, then room in the L3.
    c.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, 0x1008);
    ASSERT_GE(cb.calls.size(), 2u);
    EXPECT_EQ(cb.calls[0], "probeL2 0,0,0 0");
    EXPECT_EQ(cb.calls[1], "loadL2 0,0,0 0");
    EXPECT_EQ((cb.loadedL2[0] & 0x7F80), (addr & 0x7F80)); // same L2 set
    EXPECT_NE(cb.loadedL2[0], addr & ~0x7Ful);

    // 0x10: L2assoc + 1 modified lines in the set.
    cb.calls.clear();
    c.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, 0x1018);
    EXPECT_EQ(std::count(cb.calls.begin(), cb.calls.end(), "loadL2 0,0,0 9"), 4);

    // With noRetryProbe a refused probe still installs its line and ends the fill.
    synCore &n = build({{"coreID", "1"}, {"nCores", "2"}, {"L2assoc", "3"}, {"noRetryProbe", "1"}});
    TestCB &ncb = *built.back()->cb;
    ncb.probeResult = false;
    n.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, 0x1018);
    EXPECT_EQ(std::count(ncb.calls.begin(), ncb.calls.end(), "loadL2 0,0,1 9"), 1);

    synCore &q = build({{"coreID", "2"}, {"nCores", "2"}, {"noPreloadI", "1"}});
    TestCB &qcb = *built.back()->cb;
    q.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, 0x1008);
    EXPECT_TRUE(qcb.calls.empty());
}

TEST_F(SynCoreTest, ExtraCopiesAvoidTheMainCopysChip)
{
    synCore &c = build({{"nCores", "8"},
                        {"coresPerChip", "1"},
                        {"coresPerLCOgroup", "1"},
                        {"chipsPerNode", "4"},
                        {"LdMissHitShLocTx", "1"},
                        {"pExtraSxTxInL2", "1"},
                        {"noPreloadI", "1"}});
    TestCB &cb = *built.back()->cb;
    for (int i = 0; i < 50; i++) {
        cb.calls.clear();
        uint64_t addr;
        testing::internal::CaptureStdout();
        c.preloadAddr(0, 0xFFFFF, addr, TT_DFETCH, 0x2007);
        testing::internal::GetCapturedStdout();
        // Main copy as Sl in another chip of the node, then one T copy elsewhere in the node.
        ASSERT_EQ(cb.calls.size(), 3u);
        std::string mainCopy = cb.calls[1], extra = cb.calls[2];
        EXPECT_EQ(mainCopy.substr(mainCopy.size() - 2), " 4");
        EXPECT_EQ(extra.substr(extra.size() - 2), " 5");
        EXPECT_NE(mainCopy.substr(7, 5), extra.substr(7, 5));
        EXPECT_NE(mainCopy.substr(7, 3), "0,0");
    }
}

TEST_F(SynCoreTest, DispatchAndStalls)
{
    synCore &c = build({{"loadQsize", "2"}, {"stallTime", "8"}, {"nDataTags", "1"}});
    TestCB &cb = *built.back()->cb;
    coreReq r{};
    r.ttype = TT_DFETCH;
    r.path = 0x405;
    c.loadQ.push_back(r);
    c.loadQ.push_back(r);
    cb.mCycle = 1;
    EXPECT_EQ(c.checkStall(0), 1);
    EXPECT_EQ(c.stats.loadQFull, 1u);
    EXPECT_EQ(c.checkStall(0), 1);
    EXPECT_EQ(c.stats.loadQFull, 2u);

    // One data tag: the second load waits at the front until the tag is free again.
    cb.mCycle = 2;
    c.dispatchLoadQrequest(c.loadQ);
    EXPECT_EQ(cb.mLoadReq[0].mRequest, 1u);
    EXPECT_EQ(c.loadQ.size(), 1u);
    c.dispatchLoadQrequest(c.loadQ);
    EXPECT_EQ(c.loadQ.size(), 1u);
    // Instruction fetches have their own tags.
    coreReq f = r;
    f.ttype = TT_IFETCH;
    c.ifetchQ.push_back(f);
    c.dispatchLoadQrequest(c.ifetchQ);
    EXPECT_TRUE(c.ifetchQ.empty());
    EXPECT_EQ(c.loadWait.back().ttype, (uint32_t)TT_IFETCH);
    c.loadWait.pop_back(); // no data will come for it
    // A dprefetch takes no tag and is not tracked.
    coreReq p = r;
    p.ttype = TT_DPREFETCH;
    c.dpfxlateQ.push_back(p);
    c.dispatchLoadQrequest(c.dpfxlateQ);
    EXPECT_EQ(cb.mPrefetchReq.mPrefetch, 1u);
    EXPECT_EQ(c.loadWait.size(), 1u);

    // The dispatched dfetch (issued at cycle 2) holds its thread once it is 9 cycles old.
    c.loadQ.clear();
    cb.mCycle = 10;
    EXPECT_EQ(c.checkStall(0), 0);
    cb.mCycle = 11;
    EXPECT_EQ(c.checkStall(0), 1);
    EXPECT_EQ(c.threadStalls[0].stallStart, 11);

    // Its four beats: the sector of address 0 is 0; the last beat queues the tag as idle.
    for (int beat = 0; beat < 4; beat++) {
        cb.mCycle = 20 + beat;
        c.reloadSeen(RELOAD_DATA, 0, 0, (unsigned)beat, PCsrc_L2);
    }
    ASSERT_EQ(c.stats.byPath.count(0x405), 1u);
    EXPECT_EQ(c.stats.byPath[0x405].sum, 20 - 2);
    ASSERT_EQ(c.tagIdleQueue.size(), 1u);
    EXPECT_EQ(c.tagIdleQueue.front().cycle, 23 + c.dTagIdleDelay);
    // The stall ends in the first check that finds the core-use delay (from the last beat) run out.
    int cycle = 24;
    while (c.checkStall(0) && cycle < 100)
        cb.mCycle = ++cycle;
    EXPECT_EQ(cycle, 24 + c.L1DcorePenalty);
    // Two stalls: the full load queue (cycles 1 to 10) and the old dfetch.
    EXPECT_EQ(c.stats.stall.count, 2u);
    EXPECT_EQ(c.stats.stall.sum, (10 - 1) + (cycle - 11));
}

TEST_F(SynCoreTest, ReloadsMatchTheirRequest)
{
    synCore &c = build({{"reloadBeats", "4"}});
    TestCB &cb = *built.back()->cb;
    coreReq r{};
    r.ttype = TT_DFETCH;
    r.path = 0x1008;
    r.addr = 0x1040; // sector 2
    c.loadQ.push_back(r);
    cb.mCycle = 4;
    c.dispatchLoadQrequest(c.loadQ);
    const unsigned order[] = {3, 0, 2, 1};
    for (int i = 0; i < 4; i++) {
        cb.mCycle = 100 + i;
        c.reloadSeen(RELOAD_DATA, 0, 0, order[i], PCsrc_mem1);
    }
    ASSERT_EQ(c.stats.byPath[0x1008].count, 1u);
    EXPECT_EQ(c.stats.byPath[0x1008].sum, 102 - 4);
    EXPECT_EQ(c.tagIdleQueue.front().cycle, 103 + c.dTagIdleDelay);
    // A beat that matches nothing changes nothing.
    auto before = c.stats.byPath[0x1008].count;
    c.reloadSeen(RELOAD_DATA, 0, 0, 0, PCsrc_mem1);
    EXPECT_EQ(c.stats.byPath[0x1008].count, before);
    EXPECT_EQ(c.tagIdleQueue.size(), 1u);

    // A squash matches an ifetch of any thread and frees its tag at once.
    coreReq f{};
    f.ttype = TT_IFETCH;
    f.thread = 0;
    f.path = 0x407;
    c.ifetchQ.push_back(f);
    c.dispatchLoadQrequest(c.ifetchQ);
    cb.mCycle = 200;
    c.reloadSeen(RELOAD_SQUASH, 3, 0, 0, PCsrc_invalid);
    EXPECT_EQ(c.tagIdleQueue.back().pool, 4);
    EXPECT_EQ(c.tagIdleQueue.back().cycle, 200 + c.iTagIdleDelay);
    EXPECT_EQ(c.stats.byPath.count(0x407), 0u);
}

TEST_F(SynCoreTest, RunEndsWhenQueuesAreEmptyAfterStopAfter)
{
    synCore &c = build({{"stopAfter", "10"},
                        {"dfetchReq", "50"},
                        {"reqDistrib", "3"},
                        {"dLdMissL2", "0"},
                        {"noPreloadI", "1"}});
    TestCB &cb = *built.back()->cb;
    for (uint32_t cycle = 0; cycle < 10; cycle++) {
        cb.mCycle = cycle;
        c.cycle();
    }
    EXPECT_FALSE(c.loadWait.empty());
    cb.mCycle = 10;
    c.cycle();
    cb.mCycle = 11;
    c.cycle();
    EXPECT_EQ(cb.mDone, 1u);
    EXPECT_FALSE(c.loadWait.empty()); // still waiting for data
}

TEST_F(SynCoreTest, StoreQueueAccounting)
{
    synCore &c = build({{"L2STQsize", "1"}});
    TestCB &cb = *built.back()->cb;
    coreReq s{};
    s.ttype = TT_STORE;
    c.storeQ.push_back(s);
    c.storeQ.push_back(s);
    c.dispatchStoreQrequest();
    EXPECT_EQ(c.L2STQbusy, 1);
    EXPECT_EQ(cb.mStoreRequest.mCacheable, 1u);
    c.dispatchStoreQrequest();
    EXPECT_EQ(c.storeQ.size(), 1u);
    EXPECT_EQ(c.stats.stqFullCycles, 1u);
    cb.mCacheableStorePopThisCycle = 1;
    c.checkStoreFlowControl();
    EXPECT_EQ(c.L2STQbusy, 0);
    EXPECT_EQ(c.stats.storesPopped, 1u);

    // A non-cacheable store waits for the NCU's signal and is taken back by its thread's pop.
    cb.mCacheableStorePopThisCycle = 0;
    c.storeQ.clear();
    coreReq nc{};
    nc.ttype = TT_NCSTORE;
    c.storeQ.push_back(nc);
    c.dispatchStoreQrequest();
    EXPECT_EQ(c.storeQ.size(), 1u);
    cb.mNoncacheableStoreReady = 4;
    c.dispatchStoreQrequest();
    EXPECT_TRUE(c.storeQ.empty());
    EXPECT_EQ(c.NCUSTQbusy[0], 1);
    EXPECT_EQ(c.L2STQbusy, 0);
    cb.mNoncacheableStorePopThisCycle[0] = 1;
    c.checkStoreFlowControl();
    EXPECT_EQ(c.NCUSTQbusy[0], 0);
}

TEST_F(SynCoreTest, SyncCompletesFromItsHeader)
{
    synCore &c = build({});
    TestCB &cb = *built.back()->cb;
    coreReq s{};
    s.ttype = TT_SYNC;
    c.storeQ.push_back(s);
    cb.mNoncacheableStoreReady = 4;
    c.dispatchStoreQrequest();
    EXPECT_EQ(cb.mStoreRequest.mtype, 10u);
    EXPECT_EQ(c.checkStall(0), 1);
    cb.mLoadReloadPlus3.mDataValid = 1;
    cb.mLoadReloadPlus3.mKind = 7;
    cb.mLoadReloadPlus3.mThread = 0;
    c.checkDataReload(cb.mLoadReload, cb.mLoadReloadPlus3);
    EXPECT_TRUE(c.syncWait.empty());
    EXPECT_EQ(c.checkStall(0), 0);
}

TEST_F(SynCoreTest, Report)
{
    synCore &c = build({{"InfL2CPI", "1"}, {"threadsPerCore", "2"}});
    TestCB &cb = *built.back()->cb;
    cb.mCycle = 2000;
    c.stats.stall.add(1000);
    c.registry->allStats.stall.add(1000);
    c.stats.byPath[0x405].add(11);
    c.registry->allStats.byPath[0x405].add(11);
    c.stats.byPath[0x3].add(5);
    std::ostringstream o;
    c.report(o);
    const std::string r = o.str();
    EXPECT_NE(r.find("synCore All per-thread CPI=2.66667\n"), std::string::npos) << r;
    EXPECT_NE(r.find(" stall cycles: 1e+03 instr 2e+03 cycles 4e+03\n"), std::string::npos) << r;
    EXPECT_NE(
        r.find(
            "  L2Mx Loc       11   11.00     11    -nan          1          0    0.00  0.00000 0.000667\n"),
        std::string::npos)
        << r;
    EXPECT_NE(r.find("  UNK(0x3)      3   5    5.00      5    -nan          1          0    0.00  0.00000 "
                     "0.000667 NOT IN "
                     "LIST\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("  synCore0      CPI    2.67                      1500       4000          2.66667\n"),
              std::string::npos)
        << r;
}

// Run-time refusals stop the core: the call unwinds to the core's cycle, which marks it failed.
TEST_F(SynCoreRefusal, RunRefusals)
{
    auto refused = [&](const std::function<void(synCore &)> &call, const char *message) {
        synCore &c = *built.back()->core;
        EXPECT_THROW(call(c), synCoreFailure) << message;
        ASSERT_EQ(fatals().size(), 1u) << message;
        // Each case on a registry of its own.
        endAll();
        EXPECT_NE(fatals()[0].find(message), std::string::npos) << fatals()[0];
    };
    build({{"threadsPerCore", "5"}});
    refused([](synCore &c) { c.checkStoreFlowControl(); },
            "synCore L#1432 C0 current perfCore interface does not support more than 4 threads");
    build({{"preloadL2", "0"}, {"dfetchReq", "10"}, {"dLdMissL2", "0"}, {"CastoutL2", "0"}, {"CastoutL2mod", "0"}});
    refused(
        [](synCore &c) {
            int path = c.genPath(TT_DFETCH, 1.0, 0);
            int group;
            c.genAddr(TT_DFETCH, 0, 0xFFFF, path, group, 0);
        },
        "unknown path=8 (Mem)");
    build({});
    built.back()->cb->probeResult = false;
    refused(
        [](synCore &c) {
            uint64_t a;
            c.preloadAddr(0, 0xFFFF, a, TT_DFETCH, 0x405);
        },
        "Unable to generate a preloadable address");
    build({});
    refused(
        [](synCore &c) {
            c.memLocalityDProb[2] = 0;
            c.memLocalityDProb[0] = c.memLocalityDProb[1] = 0;
            c.genPath(TT_NCLOAD, 1.0, 0);
        },
        "> pRem=0.00000000");
}
} // namespace

namespace
{
using namespace syncore_test;

TEST_F(SynCoreTest, StoreBurstsAndGathers)
{
    // Every store an own-L2 Mx hit; every later store of a stream gathers.
    synCore &c = build({{"storeReq", "5"},
                        {"StMissL2", "0"},
                        {"StHitL2Sx", "0"},
                        {"storeGatherFrac", "1"},
                        {"noPreloadI", "1"}});
    TestCB &cb = *built.back()->cb;
    storeGen *g = static_cast<storeGen *>(*std::next(c.threadGens[0].begin(), 10));
    ASSERT_EQ(g->distribution, 5);
    // A burst of three issues in three consecutive cycles while the gap waits.
    g->gap = 5;
    g->burstLeft = 3;
    cb.calls.clear();
    for (int i = 0; i < 3; i++)
        g->cycle();
    EXPECT_EQ(g->burstLeft, 0);
    EXPECT_EQ(g->gap, 5);
    ASSERT_EQ(c.storeQ.size(), 3u);
    g->cycle();
    EXPECT_EQ(g->gap, 4);
    EXPECT_EQ(c.storeQ.size(), 3u);
    // The first store preloads its line; the others gather into its 32-byte entry, unpreloaded.
    EXPECT_EQ(c.storeQ[0].path, 0x405);
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(c.storeQ[i].path, 12);
        EXPECT_EQ(c.storeQ[i].addr & ~31ul, c.storeQ[0].addr & ~31ul);
    }
    EXPECT_EQ(cb.calls.size(), 2u); // probe and load of the first store's main copy
}

TEST_F(SynCoreTest, DcbzBurstLengthFromTheTable)
{
    synCore &c = build({{"DCBZ", "1"},
                        {"DCBZ_BL_PDF_N", "2"},
                        {"DCBZ_BL_PDF_mean", "4"},
                        {"DCBZ_BL_PDF_X", "4 4"},
                        {"DCBZ_BL_PDF_P", "0 1"},
                        {"DCBZ_BIAT", "2"}});
    storeGen *g = static_cast<storeGen *>(c.threadGens[0].back());
    ASSERT_EQ(g->kind, TT_DCBZ);
    EXPECT_EQ(g->distribution, 7);
    EXPECT_EQ(g->burstLeft, 4); // drawn by pdfrand from a table whose every draw is 4
    EXPECT_DOUBLE_EQ(c.dcbzInterBurst, (100.0 - 2) * 4);
}

TEST_F(SynCoreTest, StallTimeBoundaryAndUnifiedTags)
{
    synCore &c = build({{"stallTime", "8.5"}});
    int held = 0;
    for (int i = 0; i < 2000; i++)
        held += c.stallTest(8);
    EXPECT_NEAR(held / 2000.0, 0.5, 0.05);
    EXPECT_FALSE(c.stallTest(7));
    EXPECT_TRUE(c.stallTest(9));

    synCore &u = build({{"coreID", "1"}, {"unifiedTags", "1"}, {"nDataTags", "1"}});
    coreReq d{}, f{};
    d.ttype = TT_DFETCH;
    f.ttype = TT_IFETCH;
    u.loadQ.push_back(d);
    u.ifetchQ.push_back(f);
    u.dispatchLoadQrequest(u.loadQ);
    u.dispatchLoadQrequest(u.ifetchQ);
    EXPECT_EQ(u.ifetchQ.size(), 1u); // waits for the one data tag
}

TEST_F(SynCoreTest, ExtraCopiesBailOutOnOneCore)
{
    synCore &c = build({});
    std::map<int, int> *list = nullptr;
    testing::internal::CaptureStdout();
    c.genExtraPreloads(list, 1, 6, 1, 0, 1, 0x2006);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("genExtraPreloads bailed out ... couldn't find a node to preload"), std::string::npos)
        << out;
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty()); // the main copy's entry is taken out again
    delete list;
}
} // namespace
