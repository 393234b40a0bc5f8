// The timed L1 data cache through the rig: load hits and misses through the entry point, the
// load-miss queue's merge and reject rules, and reloads serving merged requests.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l2cache.h"
#include "decode/instr_info.h"
#include "cache/l1cache.h"
#include "cache_fixture.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "mmu/hooks/cache_data_path.h"
#include "kernel/tsim.h"
#include "processor/run/modes.h"
#include "rig.h"

namespace
{

constexpr uint64_t BUFFER = 0x100000;

CacheStatCell &data_cell(CachesTop *top, uint32_t op, uint32_t hit)
{
    return top->stats->half[0].by_hit[CACHE_REQ_DATA][op][hit];
}

// One timed load through the entry point; returns the ticks it took.
uint64_t timed_load(CacheRig &rig, uint64_t pa, uint64_t *value)
{
    AXD a = CacheRig::axd(pa, 8);
    uint64_t start = tsim_now();
    EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, value, 1, 1), 0u);
    return tsim_now() - start;
}

struct Full : ::testing::Test {
    CacheRig rig{{{"cache/prefetch", "OFF"}}};
    void SetUp() override { rig.mode(MODE_FULL); }
};

} // namespace

TEST_F(Full, SweepHitsTheL1OnTheSecondPassAndMissesCostTheL2Latency)
{
    for (uint64_t i = 0; i < 128; i++)
        memcpy(rig.memory(BUFFER + i * 128), &i, 8);
    CachesTop *top = rig.top();
    std::vector<uint64_t> first_ticks, second_ticks;
    rig.in_job([&] {
        for (int pass = 0; pass < 2; pass++) {
            current_delay_ticks(100000); // the last reload installs its line before the next pass
            for (uint64_t i = 0; i < 128; i++) {
                uint64_t value = ~0ull;
                uint64_t ticks = timed_load(rig, BUFFER + i * 128, &value);
                EXPECT_EQ(__builtin_bswap64(value), i); // memory is big-endian
                (pass ? second_ticks : first_ticks).push_back(ticks);
            }
        }
    });
    EXPECT_EQ(data_cell(top, CACHE_OP_LOAD, HIT_L2).count, 128u);
    EXPECT_EQ(data_cell(top, CACHE_OP_LOAD, HIT_L1).count, 128u);
    // A miss waits in the slice load queue, then the L2's directory and data latency.
    const L2CConfig *l2 = top->l2->config;
    for (uint64_t t : first_ticks)
        EXPECT_EQ(t, top->ciu->config->slq_delay + l2->core.dir_latency + l2->core.data_latency);
    for (uint64_t t : second_ticks)
        EXPECT_EQ(t, 0u);
    EXPECT_EQ(L1Cache_alive_trans(top->l1), 0u);
}

namespace
{

int fake_requester; // a core load-queue entry: the miss path returns without blocking

int miss(CacheRig &rig, AXD *a, uint32_t op = CACHE_OP_LOAD)
{
    static uint8_t sink[8];
    return L1Cache_handle_miss(rig.top(), a, sink, op, &fake_requester, 1, 0);
}

} // namespace

// The load-miss queue's rules for a second access to a line in flight.
TEST_F(Full, MissesToALineInFlightMergeOrAreRefused)
{
    L1Cache *l1 = rig.top()->l1;
    AXD a = CacheRig::axd(BUFFER, 8);
    AXD b = CacheRig::axd(BUFFER + 8, 8);
    rig.in_job([&] {
        EXPECT_EQ(miss(rig, &a), -1);
        EXPECT_EQ(miss(rig, &b), L1_REJECT_LMQ_SAME_CYCLE);
        EXPECT_EQ(miss(rig, &b, CACHE_OP_DCBT), L1_REJECT_LMQ_SAME_CYCLE);
        current_delay_ticks(1);
        EXPECT_EQ(miss(rig, &b, CACHE_OP_DCBT), -1); // already on its way: nothing sent
        EXPECT_EQ(miss(rig, &b), -1);                // merges into the one slot ("max_coals" 1)
        EXPECT_EQ(miss(rig, &b), L1_REJECT_LMQ_NO_ROOM);
        EXPECT_EQ(l1->stats.coalesced, 1u);
        EXPECT_EQ(l1->lmq->busy, 1);
    });
    // The reload served both and freed the entry; the line is installed.
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
    EXPECT_EQ(l1->stats.merged_data[HIT_L2], 1u);
    EXPECT_NE(rig.l1_line(BUFFER), nullptr);
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L1_M).count, 1u);
    EXPECT_EQ(L2Cache_alive_trans(rig.l2()), 0u);
}

TEST_F(Full, LoadAndReserveNeverMergesAndNeverInstalls)
{
    InstrInfo row{};
    row.class_flags = II_RESERVE;
    AXD larx = CacheRig::axd(BUFFER, 8);
    larx.row = &row;
    AXD load = CacheRig::axd(BUFFER, 8);
    rig.in_job([&] {
        uint64_t value = 0;
        EXPECT_EQ(L1Cache_do_load(rig.top(), &larx, (uint8_t *)&value, CACHE_OP_LOAD), 0);
        EXPECT_EQ(miss(rig, &larx), -1);
        current_delay_ticks(1);
        EXPECT_EQ(miss(rig, &load), L1_REJECT_LMQ_ON_LARX);
        AXD other = CacheRig::axd(BUFFER + 128, 8), other_larx = other;
        other_larx.row = &row;
        EXPECT_EQ(miss(rig, &other), -1);
        current_delay_ticks(1);
        EXPECT_EQ(miss(rig, &other_larx), L1_REJECT_LHR); // never merges into a plain load
    });
    EXPECT_EQ(rig.l1_line(BUFFER), nullptr);
    EXPECT_EQ(rig.top()->stats->misc[0], 1u);
    EXPECT_EQ(L1Cache_alive_trans(rig.top()->l1), 0u);
}

// Default "lmq_size" 8: the ninth line in flight is refused, a store meeting a reload in flight
// makes it install nothing and refuses later misses to the line.
TEST_F(Full, FullQueueAndWriteCollision)
{
    L1Cache *l1 = rig.top()->l1;
    rig.in_job([&] {
        for (uint64_t i = 0; i < 8; i++) {
            AXD a = CacheRig::axd(BUFFER + i * 128, 8);
            EXPECT_EQ(miss(rig, &a), -1) << i;
        }
        AXD ninth = CacheRig::axd(BUFFER + 8 * 128, 8);
        EXPECT_EQ(miss(rig, &ninth), L1_REJECT_LMQ_FULL);
        current_delay_ticks(1);
        AXD st = CacheRig::axd(BUFFER, 8, AXD_KIND_STORE);
        uint64_t value = 0;
        EXPECT_EQ(L1Cache_do_store(rig.top(), &st, (const uint8_t *)&value, CACHE_OP_STORE), 0);
        EXPECT_EQ(l1->stats.store_hit_reload, 1u);
        AXD again = CacheRig::axd(BUFFER + 16, 8);
        EXPECT_EQ(miss(rig, &again), L1_REJECT_LMQ_WRITE_COLL);
    });
    EXPECT_EQ(rig.l1_line(BUFFER), nullptr);
    EXPECT_NE(rig.l1_line(BUFFER + 128), nullptr);
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
}

TEST(FullDeathTest, LoadOfZeroBytesStops)
{
    CacheRig rig{{{"cache/prefetch", "OFF"}}};
    rig.mode(MODE_FULL);
    AXD a = CacheRig::axd(BUFFER, 0);
    uint64_t value = 0;
    EXPECT_FATAL(L1Cache_do_load(rig.top(), &a, (uint8_t *)&value, CACHE_OP_LOAD),
                 "L1Cache_do_load: load 0 bytes?!");
}

// The first request of a reload is served on arrival; a request that merges while the line waits
// to be installed is served with the merged ones instead of being left in its slot.
TEST_F(Full, RequestMergedWhileTheReloadWaitsIsServed)
{
    L1Cache *l1 = rig.top()->l1;
    rig.in_job([&] {
        uint64_t value = 0;
        timed_load(rig, BUFFER, &value);
        AXD b = CacheRig::axd(BUFFER + 8, 8);
        EXPECT_EQ(l1->lmq->busy, 1); // the line is not installed yet
        EXPECT_EQ(miss(rig, &b), -1);
    });
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L1_M).count, 1u);
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
    EXPECT_EQ(L2Cache_alive_trans(rig.l2()), 0u);
}
