// The model's stages run together in their kernel (fetch, scan, decode, dispatch, the issue
// queues and register read, with the stand-in back end): instructions flow to commit in program
// order, independent adds reach the dispatch bandwidth, and the chicken switch narrows it to one.
#include <gtest/gtest.h>

#include <vector>

#include "core/dispatch.h"
#include "decode/instr_info.h"
#include "core_rig.h"
#include "decode/row_ids.h"

namespace pipeline_test
{

namespace
{

constexpr uint32_t ADD = 0x7C642A14;    // add r3,r4,r5
constexpr uint32_t B_SELF = 0x48000000; // b .

// A loop of adds that ends with a branch back to its start.
std::vector<uint32_t> add_loop(size_t adds)
{
    std::vector<uint32_t> words(adds, ADD);
    words.push_back(B_SELF | ((uint32_t)(-4 * (int64_t)adds) & 0x03FFFFFC)); // b back to the first add
    return words;
}

TEST(Pipeline, InstructionsFlowFromFetchToCommit)
{
    CoreRig r;
    r.write(0x1000, add_loop(31));
    r.t->thread->PC.value = 0x1000;
    r.run(200);
    // Everything decoded was dispatched and, but for what is in flight, committed.
    uint64_t committed = r.counter(CST_COMMITTED_IOPS);
    EXPECT_GT(committed, 100u);
    EXPECT_GT(r.counter(CST_DISPATCHED_GROUPS), 20u);
    EXPECT_LE(committed, (uint64_t)global_iop_seq_id);
    EXPECT_EQ(r.t->last_committed_seq > 0, true);
    // The loop's branch redirects fetch: the thread never fetches past it.
    EXPECT_GE(r.t->thread->PC.value, 0x1000u);
    EXPECT_LT(r.t->thread->PC.value, 0x1000u + 4 * 32 + 64);
}

// Per cycle of a stream of adds: the groups dispatched and the IOPs they carried.
struct Sample {
    uint64_t groups, iops;
};

std::vector<Sample> dispatch_by_cycle(CoreMachine::Keys keys, int cycles)
{
    CoreRig r(keys);
    r.write(0x1000, add_loop(255));
    r.t->thread->PC.value = 0x1000;
    std::vector<Sample> samples;
    uint64_t groups = 0, iops = 0;
    for (int k = 0; k < cycles; k++) {
        r.run(1);
        uint64_t g = r.counter(CST_DISPATCHED_GROUPS), n = r.counter(CST_DISPATCHED_IOPS);
        samples.push_back({g - groups, n - iops});
        groups = g;
        iops = n;
    }
    return samples;
}

// The longest run of consecutive cycles that each dispatched exactly `iops` IOPs.
int longest_run(const std::vector<Sample> &samples, uint64_t iops)
{
    int best = 0, run = 0;
    for (const Sample &s : samples) {
        run = s.iops == iops ? run + 1 : 0;
        if (run > best) best = run;
    }
    return best;
}

TEST(Pipeline, IndependentAddsReachTheBundleLimitAtDispatch)
{
    // Four adds to a bundle (a fifth IOP only as the loop's branch), one bundle a cycle while the
    // issue queues have room.
    std::vector<Sample> wide = dispatch_by_cycle({}, 300);
    for (const Sample &s : wide) {
        EXPECT_LE(s.groups, 1u);
        EXPECT_LE(s.iops, 5u);
    }
    EXPECT_GE(longest_run(wide, 4), 5);
    // Sustained, the two fixed-point issue ports set the pace: two adds a cycle.
    uint64_t late = 0;
    for (size_t k = 200; k < wide.size(); k++)
        late += wide[k].iops;
    EXPECT_NEAR((double)late / 100.0, 2.0, 0.1);
}

TEST(Pipeline, ChickenSwitchDispatchesOneIopAGroupAndOneGroupACycle)
{
    // The switch marks every row of the shared table serialising; the table is restored after.
    std::vector<uint32_t> saved(NUM_II_ENTRIES);
    for (size_t k = 0; k < saved.size(); k++)
        saved[k] = instruction_info_table[k].attributes;
    std::vector<Sample> narrow = dispatch_by_cycle({{"core/chicken_switch", "on"}}, 300);
    for (size_t k = 0; k < saved.size(); k++)
        instruction_info_table[k].attributes = saved[k];
    uint64_t total = 0;
    for (const Sample &s : narrow) {
        EXPECT_LE(s.iops, 1u);
        EXPECT_LE(s.groups, 1u);
        total += s.iops;
    }
    EXPECT_GT(total, 5u);
}

} // namespace

} // namespace pipeline_test
