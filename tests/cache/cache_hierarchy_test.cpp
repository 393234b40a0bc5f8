// Building the hierarchy (per-thread records, their numbering, the per-chip table), the mode-switch
// bookkeeping (nodelay, dataless settings) and teardown, and the request statistics: report lines,
// the query by event code and the hit place of bus-served requests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace
{

using Keys = std::vector<std::pair<const char *, const char *>>;

// A machine of chips x cores with threads per core, its configuration read and quit on exit.
class Hierarchy : public ::testing::Test
{
  protected:
    // Only reads the configuration; the per-thread records do not exist until switch_to() enters a
    // cached mode. Cores are the total over all chips, so 4 cores with 2 threads each give 8
    // threads. The thread total and the keys must be in place before Cache_config_init(), which
    // takes them from the machine and its list.
    void make(int chips, int cores, int threads_per_core, const Keys &keys = {})
    {
        test_ = std::make_unique<TestMachine>("m", chips, cores);
        GenericMachine *m = machine();
        m->total_threads = (uint32_t)(cores * threads_per_core);
        for (auto &[key, value] : keys)
            PropertyList__UpdatePropertyValue(m->property_list, key, value, nullptr, 1);
        Cache_config_init(nullptr, m, m->property_list);
    }
    // A test that never called make() has no machine to quit. A test may also have called
    // Cache_quit() itself, so quitting must work a second time. The machine outlives this call,
    // being a member of the fixture.
    void TearDown() override
    {
        if (test_) Cache_quit(nullptr, machine());
    }
    // The machine's mode is updated after the call, so that during the switch the old mode is
    // still in the machine while the new one comes as the argument.
    void switch_to(uint32_t mode)
    {
        Cache_switch_mode(nullptr, machine(), mode);
        machine()->mode = mode;
    }
    GenericMachine *machine() { return &test_->machine; }
    std::unique_ptr<TestMachine> test_;
};

TEST_F(Hierarchy, BuiltOnlyOnTheFirstCachedMode)
{
    make(1, 2, 1);
    EXPECT_EQ(CACHE_ID_TO_TOP(0), nullptr);
    switch_to(MODE_FAST);
    EXPECT_EQ(CACHE_ID_TO_TOP(0), nullptr);
    EXPECT_EQ(cacheArrays[CACHE_ARRAY_TOPS], nullptr);
    switch_to(MODE_WARMUP);
    ASSERT_NE(CACHE_ID_TO_TOP(0), nullptr);
    EXPECT_NE(CACHE_ID_TO_TOP(1), nullptr);
    // Two cores with one thread each fill entries 0 and 1; the entry after the last thread stays
    // null.
    EXPECT_EQ(CACHE_ID_TO_TOP(2), nullptr);
    EXPECT_TRUE(cacheGlobalConfig.flags & CACHE_CONFIGURED);
    Cache_quit(nullptr, machine());
    EXPECT_EQ(CACHE_ID_TO_TOP(0), nullptr);
    EXPECT_EQ(cacheArrays[CACHE_ARRAY_CHIP_TOPS], nullptr);
}

TEST_F(Hierarchy, ThreadNumberingAcrossChipsAndL2s)
{
    // 2 chips x 2 cores x 2 threads: one L2 per chip serving both cores.
    make(2, 4, 2);
    switch_to(MODE_WARMUP);
    struct Row {
        uint8_t core_thread, l2_thread, l2_core, chip;
    };
    // The columns are the thread within its core, the thread within its L2, the core within its
    // L2, and the chip. Thread 3 is the second thread of the second core, so its L2 number is 1 *
    // 2 + 1 = 3. Thread 4 starts again from 0 because chip 1 has an L2 of its own.
    const Row expected[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 2, 1, 0}, {1, 3, 1, 0},
                            {0, 0, 0, 1}, {1, 1, 0, 1}, {0, 2, 1, 1}, {1, 3, 1, 1}};
    for (uint32_t i = 0; i < 8; i++) {
        CachesTop *top = CACHE_ID_TO_TOP(i);
        ASSERT_NE(top, nullptr) << i;
        EXPECT_EQ(top->thread_no, i);
        EXPECT_EQ(top->core_thread, expected[i].core_thread) << i;
        EXPECT_EQ(top->l2_thread, expected[i].l2_thread) << i;
        EXPECT_EQ(top->l2_core, expected[i].l2_core) << i;
        EXPECT_EQ(top->chip, expected[i].chip) << i;
        EXPECT_NE(top->stats, nullptr);
    }
    CachesTop **chips = static_cast<CachesTop **>(cacheArrays[CACHE_ARRAY_CHIP_TOPS]);
    // The per-chip table points at the record of the first thread on each chip. With four threads
    // per chip that is thread 0 and thread 4.
    EXPECT_EQ(chips[0], CACHE_ID_TO_TOP(0));
    EXPECT_EQ(chips[1], CACHE_ID_TO_TOP(4));
}

TEST_F(Hierarchy, SecondL2ServesTheOddUnit)
{
    make(1, 3, 1, {{"cache/l1s_per_l2", "2"}});
    // Three L1s at two per L2 need a second L2 for the one left over, so the count is rounded up.
    // The odd unit is alone there and its numbers start again from 0.
    EXPECT_EQ(cacheGlobalConfig.num_l2s, 2);
    switch_to(MODE_WARMUP);
    EXPECT_EQ(CACHE_ID_TO_TOP(1)->l2_core, 1);
    EXPECT_EQ(CACHE_ID_TO_TOP(2)->l2_core, 0);
    EXPECT_EQ(CACHE_ID_TO_TOP(2)->l2_thread, 0);
}

TEST_F(Hierarchy, WarmUpMakesCachesDatalessAndTimedModesRestoreThem)
{
    make(1, 1, 1, {{"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}});
    switch_to(MODE_WARMUP);
    EXPECT_TRUE(cacheGlobalConfig.flags & CACHE_NODELAY);
    // The keys ask for caches that hold data, but warm-up overrides both levels. The configured
    // values have to be remembered, since the switch to the timed mode brings them back.
    EXPECT_EQ(l1cache_dataless, 1);
    EXPECT_EQ(l2cache_dataless, 1);
    switch_to(MODE_FULL);
    EXPECT_FALSE(cacheGlobalConfig.flags & CACHE_NODELAY);
    EXPECT_EQ(l1cache_dataless, 0);
    EXPECT_EQ(l2cache_dataless, 0);
    switch_to(MODE_SIMPLE); // nothing in flight: returns without waiting
    EXPECT_EQ(l1cache_dataless, 0);
    EXPECT_NE(CACHE_ID_TO_TOP(0), nullptr);
}

TEST_F(Hierarchy, TooFewL2sForTheChipsIsRefused)
{
    make(2, 2, 1, {{"cache/num_l2s", "3"}});
    // make() has accepted the three L2s, as the check first runs when a cached mode is entered.
    // The output is sent to stderr because that is where the death test looks for the message. The
    // hierarchy is built, if at all, in the child process.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            switch_to(MODE_WARMUP);
        },
        "FATAL INTERNAL ERROR: .*L2s \\(3\\) not a multiple of chips \\(2\\)");
}

// Report and query.

CacheStats *fill_loads(CacheStats *stats)
{
    // Half 1 is the part reported as User, and index 1 is the load operation. A cell holds a
    // count, the bytes and the ticks: three L2 hits of 8 bytes and 20 ticks each are {3, 24, 60}.
    // The loads add up to 10.
    CacheStatCell *cells = stats->half[1].by_hit[CACHE_REQ_DATA][1];
    cells[HIT_L1] = {6, 6 * 8, 0};
    cells[HIT_L2] = {3, 3 * 8, 3 * 20};
    cells[HIT_LMEM] = {1, 8, 300};
    return stats;
}

TEST(CacheStatsReport, LoadLinesShowShareOfTotalAndOfRemaining)
{
    CacheStats *stats = fill_loads(CacheStats_new());
    SinkCapture capture;
    CacheStats_print(nullptr, stats, nullptr);
    std::string out = capture.text();
    CacheStats_delete(stats);
    EXPECT_NE(out.find("Data-LOAD    10"), std::string::npos) << out;
    // The first share is of all 10 loads, the second of those not served by a nearer level. After
    // the six L1 hits four remain, so the three L2 hits are 30% and 75%. Cycles and bytes are
    // averages per request: 60 / 3 = 20 and 48 / 6 = 8.
    EXPECT_NE(out.find("Hit_L1             6  60.00%  60.00% cycles:    0.0 bytes: 8.00"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Hit_L2             3  30.00%  75.00% cycles:   20.0"), std::string::npos) << out;
    EXPECT_NE(out.find("Hit_LMEM           1  10.00% 100.00% cycles:  300.0"), std::string::npos) << out;
    // Problem-state requests only: the Kernel section is empty.
    size_t kernel = out.find(":::Kernel:::"), user = out.find(":::User:::");
    ASSERT_NE(kernel, std::string::npos);
    ASSERT_NE(user, std::string::npos);
    // Searching from either heading finds the same first hit line, which means that there is none
    // between the two headings.
    EXPECT_EQ(out.find("Hit_", kernel), out.find("Hit_", user));
}

TEST(CacheStatsReport, StoreL1LineIsOutsideTheTotal)
{
    CacheStats *stats = CacheStats_new();
    // Index 2 is the store operation. The total is the 4 stores at the L2; the 2 at the L1 are
    // shown as a share of it, 50%, but are not taken off the remainder, so the L2 line still reads
    // 100%.
    CacheStatCell *cells = stats->half[0].by_hit[CACHE_REQ_DATA][2];
    cells[HIT_L1] = {2, 16, 0};
    cells[HIT_L2] = {4, 32, 0};
    SinkCapture capture;
    CacheStats_print(nullptr, stats, nullptr);
    std::string out = capture.text();
    CacheStats_delete(stats);
    EXPECT_NE(out.find("Data-STORE   4"), std::string::npos) << out;
    EXPECT_NE(out.find("Hit_L1             2  50.00%  50.00%"), std::string::npos) << out;
    EXPECT_NE(out.find("Hit_L2             4 100.00% 100.00%"), std::string::npos) << out;
}

TEST(CacheStatsQuery, EventsAddBothHalvesAndUnknownLeavesOutAlone)
{
    CacheStats *stats = fill_loads(CacheStats_new());
    stats->half[0].by_hit[CACHE_REQ_DATA][1][HIT_L1].count = 4;
    stats->half[0].by_hit[CACHE_REQ_DATA][2][HIT_L1].count = 5;
    stats->half[1].by_hit[CACHE_REQ_DATA][2][HIT_L2].count = 7;
    stats->misc[1] = 2;
    stats->misc[2] = 3;
    CachesTop top{};
    top.stats = stats;
    struct Case {
        uint32_t event;
        uint64_t count;
    };
    // The counts add the two halves: 174 gives 4 + 6 = 10 loads at the L1, 170 gives those plus
    // the other four, 14, and 168 gives the four loads beyond the L1. The starting value of 99
    // would show up if an event did not store its result.
    const Case cases[] = {{174, 10}, {172, 7}, {171, 2}, {168, 4}, {170, 14}, {325, 5}};
    for (const Case &c : cases) {
        uint64_t out = 99;
        EXPECT_EQ(Cache_get_stats(&top, c.event, &out), 1) << c.event;
        EXPECT_EQ(out, c.count) << c.event;
    }
    uint64_t out = 99;
    EXPECT_EQ(Cache_get_stats(&top, 1000, &out), 0);
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(Cache_get_stats(nullptr, 174, &out), 0);
    CacheStats_delete(stats);
}

TEST(CacheStatsQuery, AddSumsEveryPart)
{
    CacheStats *a = fill_loads(CacheStats_new());
    CacheStats *sum = CacheStats_new();
    a->half[0].by_state[1][5][9] = 2;
    a->half[0].uncached_ops[7] = {1, 0, 4};
    a->misc[6] = 3;
    CacheStats_add(sum, a);
    // Adding the same record twice tells a sum from a copy: 60 ticks must become 120, where an
    // assignment would leave 60.
    CacheStats_add(sum, a);
    EXPECT_EQ(sum->half[1].by_hit[CACHE_REQ_DATA][1][HIT_L2].ticks, 120u);
    EXPECT_EQ(sum->half[1].by_hit[CACHE_REQ_DATA][1][HIT_L2].bytes, 48u);
    EXPECT_EQ(sum->half[0].by_state[1][5][9], 4u);
    EXPECT_EQ(sum->half[0].uncached_ops[7].ticks, 8u);
    EXPECT_EQ(sum->misc[6], 6u);
    CacheStats_delete(a);
    CacheStats_delete(sum);
}

TEST(CacheHitType, BusServedRequestsNamedBySupplierAndDistance)
{
    BusModel local{}, same_node{}, far{};
    local.chip = 0;
    same_node.chip = 1;
    far.chip = 2;
    far.node = 1;
    // The bus table is global, so its first three entries are saved here and put back at the end;
    // the replacements are locals that must not stay in it.
    BusModel *saved[3] = {busArray[0], busArray[1], busArray[2]};
    busArray[0] = &local;
    busArray[1] = &same_node;
    busArray[2] = &far;
    struct Case {
        uint16_t breq;
        uint64_t flags;
        int16_t source;
        uint8_t mem_path;
        uint8_t hit;
    };
    // Source 0 is the requester's own chip, 1 another chip of the same node, 2 a chip of another
    // node. The flag bit tells the kind of supplier and the distance then picks the name, so
    // 0x100000 gives HIT_L21, HIT_L25 or HIT_L275. With no bit set the data came from memory. A
    // DCLAIM is counted as HIT_L2 even with a distant source.
    const Case cases[] = {
        {BREQ_DCLAIM, 0x100000, 2, 0, HIT_L2},
        {0, 0x100000, 0, 0, HIT_L21},
        {0, 0x100000, 1, 0, HIT_L25},
        {0, 0x100000, 2, 0, HIT_L275},
        {0, 0x200000, 1, 0, HIT_L35},
        {0, 0x8000000, 0, 0, HIT_L4},
        {0, 0x8000000, 2, 0, HIT_L475},
        {0, 0x80000000, 0, 0, HIT_LMCA},
        {0, 0, 0, 1, HIT_OMEM},
        {0, 0, 0, 0, HIT_LMEM},
        {0, 0x80000000, 1, 0, HIT_RMCA},
        {0, 0, 2, 0, HIT_RMEM},
    };
    for (const Case &c : cases) {
        BusTrans *trans = new BusTrans{};
        trans->bus = &local;
        trans->breq = c.breq;
        trans->flags = c.flags;
        trans->ds_chip = c.source;
        trans->mem_path = c.mem_path;
        // Set in each case, to check that the mark is carried over to the request whatever the
        // supplier is.
        trans->early_data = 1;
        CacheTrans request{};
        Cache_determine_hit_type(&local, trans, &request);
        EXPECT_EQ(request.hit_type, c.hit) << c.flags << " from " << c.source;
        EXPECT_TRUE(request.flags & CTRANS_F_EARLY_DATA);
        delete trans;
    }
    for (int i = 0; i < 3; i++)
        busArray[i] = saved[i];
}

} // namespace
