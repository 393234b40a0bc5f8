// Statistics buckets of the core model: which bucket counts, named buckets, the merge by position
// into accumulators, the print and the reset.
#include <gtest/gtest.h>

#include <string>

#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/core_switch.h"
#include "processor/hooks/cycle_core_smt.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"
#include "core_machine.h"

namespace
{

TEST(CoreStats, ActiveBucketFollowsProblemStateUntilANamedOneStarts)
{
    CoreMachine m(1);
    ThreadState *thread = m.thread(0, 0);
    thread->problem_state = 1;
    m.fix();
    CThreadState *c = thread->cthread;
    EXPECT_STREQ(c->cur_stats->name, "user");

    m.machine->mode = MODE_CYCLE; // the notice acts only in CYCLE mode
    thread->problem_state = 0;
    CycleCore_set_user_mode(thread);
    EXPECT_STREQ(c->cur_stats->name, "kernel");

    CThreadStats_bucket_create(c, "foo");
    EXPECT_EQ(CThreadStats_bucket_start(c, "bar"), 0);
    EXPECT_EQ(CThreadStats_bucket_start(c, "foo"), 1);
    thread->problem_state = 1;
    CycleCore_set_user_mode(thread);
    EXPECT_STREQ(c->cur_stats->name, "foo"); // a started bucket stays across privilege changes
    EXPECT_EQ(CThreadStats_bucket_stop(c, "kernel"), 0);
    EXPECT_EQ(CThreadStats_bucket_stop(c, "foo"), 1);
    EXPECT_STREQ(c->cur_stats->name, "user");
    m.machine->mode = MODE_SIMPLE;
}

TEST(CoreStats, ElapsedTimeGoesToTheActiveBucketWhileTheTimeRuns)
{
    // Time runs from entering CYCLE mode to leaving it; every change of the active bucket (MSR[PR],
    // a named bucket's start and stop) and every reading (a print, the sums) books the ticks so far.
    CoreMachine m(1);
    ThreadState *thread = m.thread(0, 0);
    m.fix();
    CThreadState *c = thread->cthread;
    CThreadStats_bucket_create(c, "foo");
    CThreadStats *kernel = CThreadStats_find(c, "kernel"), *user = CThreadStats_find(c, "user"),
                 *foo = CThreadStats_find(c, "foo");
    uint64_t &now = m.machine->tsim->now;
    m.machine->mode = MODE_CYCLE;
    now = 100;
    CThreadStats_timing(c, true);
    now = 250;
    thread->problem_state = 1;
    CycleCore_set_user_mode(thread);
    now = 400;
    ASSERT_EQ(CThreadStats_bucket_start(c, "foo"), 1);
    now = 450;
    uint64_t sums[CSTATS_COUNTERS];
    ASSERT_TRUE(CycleCore_counter_sums(sums));
    EXPECT_EQ(sums[CST_ELAPSED_TICKS], 350u); // read in the middle: foo's 50 ticks so far
    now = 1000;
    CThreadStats_timing(c, false);
    now = 5000; // outside CYCLE mode nothing runs
    ASSERT_EQ(CThreadStats_bucket_stop(c, "foo"), 1);
    EXPECT_EQ(kernel->counter[CST_ELAPSED_TICKS], 150u);
    EXPECT_EQ(user->counter[CST_ELAPSED_TICKS], 150u);
    EXPECT_EQ(foo->counter[CST_ELAPSED_TICKS], 600u);
    CThreadStats_timing(c, true);
    now = 5070;
    CycleCore_stats_reset(nullptr, m.machine); // a reset starts the time again from its tick
    now = 5100;
    ASSERT_TRUE(CycleCore_counter_sums(sums));
    EXPECT_EQ(sums[CST_ELAPSED_TICKS], 30u);
    EXPECT_EQ(user->counter[CST_ELAPSED_TICKS], 30u);
    m.machine->mode = MODE_SIMPLE;
}

TEST(CoreStats, PrintMergesBucketsByPositionAcrossThreads)
{
    CoreMachine m(2);
    m.fix();
    CThreadState *t0 = m.thread(0, 0)->cthread, *t1 = m.thread(0, 1)->cthread;
    for (CThreadState *c : {t0, t1})
        CThreadStats_bucket_create(c, "foo");
    auto bucket = [](CThreadState *c, int k) {
        CThreadStats *b = c->buckets;
        while (k-- > 0)
            b = b->next;
        return b;
    };
    uint64_t T = m.config()->ticks_per_cycle;
    bucket(t0, 0)->counter[CST_ELAPSED_TICKS] = 30 * T; // kernel
    bucket(t0, 2)->counter[CST_ELAPSED_TICKS] = 10 * T; // foo
    bucket(t1, 0)->counter[CST_ELAPSED_TICKS] = 5 * T;
    bucket(t0, 0)->counter[CST_COMMITTED_BY_TYPE + (int)OPTYPE_FX] = 12;
    bucket(t1, 0)->counter[CST_COMMITTED_BY_TYPE + (int)OPTYPE_FX] = 3;

    SinkCapture out;
    CycleCore_stats_print(nullptr, m.machine, 0, 0);
    std::string text = out.text();
    size_t head = text.find("******Start of core statistics******");
    ASSERT_NE(head, std::string::npos);
    EXPECT_LT(head, text.find("::::::Core-summary stats:::::::"));
    // Thread 0's 40 cycles are the most any thread spent.
    EXPECT_TRUE(text_contains(text, "\nCore-summary:: Total_cycles +40\n")) << text;
    size_t kernel = text.find("::::::Thread-kernel stats:::::::");
    size_t user = text.find("::::::Thread-user stats:::::::");
    size_t foo = text.find("::::::Thread-foo stats:::::::");
    size_t summary = text.find("::::::Thread-summary stats:::::::");
    ASSERT_NE(kernel, std::string::npos);
    ASSERT_NE(user, std::string::npos);
    ASSERT_NE(foo, std::string::npos);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(kernel, user);
    EXPECT_LT(user, foo);
    EXPECT_LT(foo, summary);
    // The kernel accumulator holds both threads' kernel buckets; "user" has no ticks and prints
    // no lines; the summary adds all three accumulators.
    std::string kernel_block = text.substr(kernel, user - kernel);
    EXPECT_TRUE(text_contains(kernel_block, "\nThread-kernel:: Elapsed_cycles +35\n")) << kernel_block;
    EXPECT_TRUE(text_contains(kernel_block, "\nThread-kernel::   FX +15 +100.00%\n")) << kernel_block;
    EXPECT_EQ(text.substr(user, foo - user).find("Elapsed"), std::string::npos);
    EXPECT_TRUE(text_contains(text.substr(summary), "Thread-summary:: Elapsed_cycles +45\n"));
    EXPECT_NE(text.find("******End of core statistics******"), std::string::npos);
}

TEST(CoreStats, ResetKeepsNamesAndTheActiveBucket)
{
    CoreMachine m(1);
    m.fix();
    CThreadState *c = m.thread(0, 0)->cthread;
    CThreadStats_bucket_create(c, "region");
    ASSERT_EQ(CThreadStats_bucket_start(c, "region"), 1);
    CThreadStats *region = c->cur_stats;
    region->counter[CST_ELAPSED_TICKS] = 7;
    region->hist_gct[1] = 4;
    region->row_count[3] = 2;
    CycleCore_stats_reset(nullptr, m.machine);
    EXPECT_EQ(c->cur_stats, region);
    EXPECT_STREQ(c->buckets->name, "kernel");
    EXPECT_STREQ(c->buckets->next->next->name, "region");
    EXPECT_EQ(region->counter[CST_ELAPSED_TICKS], 0u);
    EXPECT_EQ(region->hist_gct[1], 0u);
    EXPECT_EQ(region->row_count[3], 0u);
}

TEST(CoreStats, HeterogeneousMachinesMergeNoHistograms)
{
    CoreMachine m(1);
    m.fix();
    const CCoreConfig *config = m.config();
    for (int heterogeneous : {0, 1}) {
        SCOPED_TRACE(heterogeneous);
        ccoreGlobalConfig.heterogeneous = (uint8_t)heterogeneous;
        CThreadStats *a = CThreadStats_new(config), *b = CThreadStats_new(config);
        b->hist_dq[0] = 3;
        b->counter[CST_ELAPSED_TICKS] = 9;
        b->counter[CSTATS_COUNTERS - 1] = 1; // the last counter is merged too
        b->name = "x";
        CThreadStats_merge(a, b, config);
        b->name = nullptr;
        EXPECT_EQ(a->hist_dq[0], heterogeneous ? 0u : 3u);
        EXPECT_EQ(a->counter[CST_ELAPSED_TICKS], 9u);
        EXPECT_EQ(a->counter[CSTATS_COUNTERS - 1], 1u);
        EXPECT_STREQ(a->name, "x");
        CThreadStats_delete(a);
        CThreadStats_delete(b);
    }
    ccoreGlobalConfig.heterogeneous = 0;
}

TEST(CoreStats, NothingPrintsBeforeTheModelIsBuiltOrWithStatisticsOff)
{
    CoreMachine m(1, {{"core/stats", "off"}});
    SinkCapture out;
    CycleCore_stats_print(nullptr, m.machine, 1, 1);
    m.fix();
    CycleCore_stats_print(nullptr, m.machine, 1, 1);
    EXPECT_EQ(out.text(), "");
}

} // namespace
