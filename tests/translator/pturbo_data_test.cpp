// The parallel mode's shared block: the active-task table and its limit, the release statistics of
// a dispatch, and the cycle check of run-to ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine_lifecycle.h"
#include "processor/records/thread_state.h"
#include "runtime/callbacks.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"
#include "translator/ptask.h"
#include "translator/pturbo_data.h"
#include "translator/pturbo_stats.h"

namespace
{

class PturboData : public ::testing::Test
{
  public:
    PturboData()
    {
        pturbo_data_init_once();
        clear();
    }
    ~PturboData() override
    {
        clear();
        Start_The_Simulation();
    }
    void clear()
    {
        for (ptask_s *&entry : pturbo_data.active)
            entry = nullptr;
        pturbo_data.active_count = 0;
        pturbo_stats = {};
    }
};

// The start-up of the parallel mode puts the "ParallelTurbo" report on the statistics-print list once,
// however often it runs.
TEST_F(PturboData, TheStatisticsReportIsRegisteredOnce)
{
    pturbo_data_init_once();
    pturbo_stats_register();
    int found = 0;
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_STATS_PRINT].head; entry; entry = entry->next)
        if (entry->name && strcmp(entry->name, "pturbo") == 0) {
            found++;
            EXPECT_EQ(entry->function, reinterpret_cast<CallbackFunction>(pturbo_stats_print));
        }
    EXPECT_EQ(found, 1);
}

TEST_F(PturboData, TheActiveTableHoldsAtMostMaxPtasks)
{
    std::vector<ptask_s> tasks(MAX_PTASKS + 1);
    for (int i = 0; i < MAX_PTASKS; i++)
        EXPECT_EQ(pturbo_add_active_ptask(&tasks[i]), i);
    {
        SinkCapture capture;
        EXPECT_EQ(pturbo_add_active_ptask(&tasks[MAX_PTASKS]), -1);
        EXPECT_NE(capture.text().find("Number of simultaneously active ptasks exceeds MAX_PTASKS (256)"),
                  std::string::npos);
    }
    remove_active_ptask(&tasks[7]);
    EXPECT_EQ(pturbo_add_active_ptask(&tasks[MAX_PTASKS]), 7) << "the first empty entry";
    SinkCapture capture;
    remove_active_ptask(&tasks[7]);
    EXPECT_NE(capture.text().find("remove_active_ptask: failed to find ptask in active_ptasks array."),
              std::string::npos);
}

TEST_F(PturboData, ReleaseStatisticsTakeTheSumTheMaximumAndTheCoTaskShare)
{
    ptask_s a{}, b{}, c{};
    a.instructions = 10;
    b.instructions = 40;
    c.instructions = 25;
    for (ptask_s *task : {&a, &b, &c})
        pturbo_add_active_ptask(task);
    pturbo_data.active_count = 3;
    update_pturbo_release_stats();
    EXPECT_EQ(pturbo_stats.parallel_instructions, 75);
    EXPECT_EQ(pturbo_stats.single_instructions, 40);
    EXPECT_FLOAT_EQ(pturbo_stats.per_co_task, 17.5f);
    EXPECT_EQ(a.instructions + b.instructions + c.instructions, 0u) << "taken and zeroed";

    // A task missing from the table is reported; a lone task adds no co-task share.
    remove_active_ptask(&a);
    remove_active_ptask(&c);
    b.instructions = 5;
    pturbo_data.active_count = 2;
    SinkCapture capture;
    update_pturbo_release_stats();
    EXPECT_NE(capture.text().find(
                  "update_pturbo_release_stats: 2 active ptasks, but couldn't account for 1 of them."),
              std::string::npos);
    pturbo_data.active_count = 1;
    b.instructions = 5;
    update_pturbo_release_stats();
    EXPECT_FLOAT_EQ(pturbo_stats.per_co_task, 17.5f); // (5 - 5) / 1, then nothing
    EXPECT_EQ(pturbo_stats.parallel_instructions, 85);
}

// A task's instructions reach the machine's count only when it finishes, and a task that never
// leaves translated code runs for billions of instructions in one piece. The activity monitor looks
// once per simulated second (2*10^9 cycles at 2 GHz); when each look comes 2 wall seconds after
// the previous one the run used to end at its third look, at cycle 6*10^9, with "No activity in
// 3 secs". Every dispatch in which the task ran marks its machine active; one in which it did
// nothing does not.
TEST_F(PturboData, ATaskStillRunningKeepsItsMachineActiveForTheActivityMonitor)
{
    auto machine = std::make_unique<GenericMachine>();
    auto thread = std::make_unique<ThreadState>();
    thread->machine = machine.get();
    machine->active_processors = 1;
    machine->activity = 1; // the run's start
    machine->instruction_count = 12345;
    ptask_s task{};
    task.thread = thread.get();
    pturbo_add_active_ptask(&task);
    pturbo_data.active_count = 1;
    uint64_t last_count = machine->instruction_count;
    for (int64_t now = 100; now <= 120; now += 2) {
        task.instructions = 80000; // the dispatch just before the look
        update_pturbo_release_stats();
        EXPECT_FALSE(activity_monitor_look(machine.get(), now, &last_count)) << "look at second " << now;
    }
    EXPECT_EQ(machine->instruction_count, 12345u) << "the task is still running";

    // The task waits and does nothing: more than 3 seconds later the run stops.
    update_pturbo_release_stats();
    EXPECT_FALSE(activity_monitor_look(machine.get(), 123, &last_count));
    EXPECT_TRUE(activity_monitor_look(machine.get(), 124, &last_count));
}

TEST_F(PturboData, RunToTicksOffACycleAreReported)
{
    pturbo_data.ticks_per_cycle = 4;
    const struct {
        uint64_t ticks;
        const char *text;
    } cases[] = {{0, ""}, {8, ""}, {9, "check_tick_is_on_cycle. in ticks: 9t. out ticks: 12t.\n"}};
    for (const auto &c : cases) {
        SinkCapture capture;
        check_tick_is_on_cycle(c.ticks);
        EXPECT_EQ(capture.text(), c.text) << c.ticks;
    }
    pturbo_data.ticks_per_cycle = 1;
}

} // namespace
