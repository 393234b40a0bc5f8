// The timed L1 data cache through the rig: load hits and misses through the entry point, the
// load-miss queue's merge and reject rules, and reloads serving merged requests.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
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
    const L2CConfig *l2 = top->l2->config;
    for (uint64_t t : first_ticks)
        EXPECT_EQ(t, l2->core.dir_latency + l2->core.data_latency);
    for (uint64_t t : second_ticks)
        EXPECT_EQ(t, 0u);
    EXPECT_EQ(L1Cache_alive_trans(top->l1), 0u);
}
