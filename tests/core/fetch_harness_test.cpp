// The front end in its jobs with decode and dispatch consuming the fetch buffers (the stand-in back
// end behind them): the two-thread fetch pattern and round robin over many cycles.
#include <gtest/gtest.h>

#include <vector>

#include "core_rig.h"

namespace
{

constexpr uint32_t ADD = 0x7C642A14; // add r3,r4,r5

// The cycles, counted from the first fetch, in which each thread was selected to fetch.
std::vector<std::vector<int>> fetch_cycles(CoreMachine::Keys keys, int cycles, uint8_t stall_1 = 0)
{
    // Buffers deep enough that fetch, twice as wide as a bundle, never waits for decode here.
    keys.push_back({"core/ifb_entries", "32"});
    CoreRig r(keys, 2);
    std::vector<uint32_t> words(1024, ADD);
    r.write(0x10000, words);
    r.write(0x20000, words);
    r.core->threads[0].thread->PC.value = 0x10000;
    r.core->threads[1].thread->PC.value = 0x20000;
    r.core->threads[1].stall_reason = stall_1;
    std::vector<std::vector<int>> picks(2);
    uint64_t seen[2] = {0, 0};
    int first = -1;
    for (int k = 0; k < cycles + 40 && (first < 0 || k - first < cycles); k++) {
        r.run(1);
        for (int n = 0; n < 2; n++) {
            uint64_t now_seen = r.core->threads[n].cur_stats->counter[CST_FETCH_SELECTIONS];
            if (now_seen > seen[n]) {
                if (first < 0) first = k;
                picks[n].push_back(k - first + 1);
            }
            seen[n] = now_seen;
        }
    }
    return picks;
}

TEST(FetchHarness, TwoThreadsWithoutRoundRobinFollowTheFetchPattern)
{
    std::vector<std::vector<int>> picks = fetch_cycles({{"core/ifetch_round_robin", "off"}}, 16);
    EXPECT_EQ(picks[0], (std::vector<int>{1, 3, 4, 5, 7, 8, 10, 14}));
    EXPECT_EQ(picks[0].size() + picks[1].size(), 16u);
}

TEST(FetchHarness, RoundRobinAlternatesTheThreads)
{
    std::vector<std::vector<int>> picks = fetch_cycles({}, 16);
    EXPECT_EQ(picks[0].size(), 8u);
    EXPECT_EQ(picks[1].size(), 8u);
}

TEST(FetchHarness, AStalledThreadsSlotsGoToTheOtherOnlyWhenStealable)
{
    // Thread 1 waits for an instruction-cache miss that never returns.
    for (bool stealable : {true, false}) {
        SCOPED_TRACE(stealable ? "stealable" : "not stealable");
        std::vector<std::vector<int>> picks =
            fetch_cycles({{"core/ifetch_bubble_stealable", stealable ? "on" : "off"}}, 16, STALL_ICACHE_MISS);
        EXPECT_TRUE(picks[1].empty());
        EXPECT_EQ(picks[0].size(), stealable ? 16u : 8u);
    }
}

} // namespace
