// The parallel mode's accounting and report: turbo_report's counts, stops and idle time, the
// instructions of a cycle window, and the "ParallelTurbo" report.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "exec/run_machine.h"
#include "support/built_machine.h"
#include "processor/run/modes.h"
#include "support/sink_capture.h"
#include "translator/ptask.h"
#include "translator/pturbo_engine.h"
#include "translator/pturbo_locks.h"
#include "translator/pturbo_stats.h"
#include "translator/turbo_reason.h"
#include "translator/turbo_stats.h"

namespace
{

// Exit counts raised by several host threads at once, as in a dispatch whose tasks are shared,
// lose none; with one host thread running guest code (between dispatches, or a dispatch served by
// the simulating thread alone) the counts are exact too.
TEST(TurboExitCounts, NoneLostWhileHostThreadsShareADispatch)
{
    // Being constexpr, EXITS can be read inside the lambda below without being captured.
    constexpr int HOSTS = 4, EXITS = 200000;
    struct Case {
        int32_t execution_mode, solo, hosts;
    };
    // The first case has four threads raising the same counters at once, 800000 exits in all. The
    // other two have one thread each, because their settings promise that no second host thread is
    // counting.
    for (const Case c : {Case{1, 0, HOSTS}, Case{1, 1, 1}, Case{0, 0, 1}}) {
        pturbo_execution_mode = c.execution_mode;
        pturbo_solo = c.solo;
        // The exit counts are global and carry over from whatever ran earlier, so the check
        // compares a difference. Unsigned subtraction keeps that difference right even if the
        // counter wraps.
        const uint32_t reasons = turbo_stats.counts.reasons[EXIT_UNKNOWN];
        uint32_t kinds = 0;
        std::vector<std::thread> hosts;
        for (int h = 0; h < c.hosts; h++)
            hosts.emplace_back([&kinds] {
                for (int i = 0; i < EXITS; i++) {
                    turbo_count_reason(EXIT_UNKNOWN);
                    turbo_count_one(&kinds);
                }
            });
        // Joining comes before the reads below, so that every increment is visible to them and no
        // thread still holds a reference to kinds when it goes out of scope.
        for (std::thread &h : hosts)
            h.join();
        EXPECT_EQ(turbo_stats.counts.reasons[EXIT_UNKNOWN] - reasons, (uint32_t)(c.hosts * EXITS))
            << "execution mode " << c.execution_mode << ", solo " << c.solo;
        EXPECT_EQ(kinds, (uint32_t)(c.hosts * EXITS));
    }
    // Both settings are globals, so they go back to zero for the tests that follow.
    pturbo_execution_mode = 0;
    pturbo_solo = 0;
}

TEST(TurboRunAccounting, CountsTheRunAndStopsAtTheThreadsCount)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    ThreadState *t = r.t;
    // Ten instructions remain before the stop: the report of 10 executed takes the count from 90
    // to exactly 100, which raises the stop.
    t->Instruction_Number = 90;
    t->stop_after_instructions = 100;
    t->smt_delay_factor = 0;
    t->turbo.reason = EXIT_LIMIT;
    const uint32_t before = turbo_stats.counts.reasons[EXIT_LIMIT];
    const uint64_t ticks = turbo_report(t, 5, 10, 0);
    EXPECT_EQ(ticks, 10 * r.tpc());
    EXPECT_EQ(t->Instruction_Number, 100u);
    EXPECT_NE(stop_simulation & STOP_INSTRUCTION_COUNT, 0u);
    // All ones means no stop is set: reaching the count uses the request up.
    EXPECT_EQ(t->stop_after_instructions, ~0ull);
    EXPECT_EQ(t->turbo.togo, 5u);
    EXPECT_EQ(turbo_stats.counts.reasons[EXIT_LIMIT], before + 1);
    // Clears the stop raised above; the last check of this test needs stop_simulation to be zero.
    Start_The_Simulation();

    // A halt idles the instructions to go; nothing executed counts nothing.
    const uint64_t count = t->Instruction_Number;
    EXPECT_EQ(turbo_report(t, 7, 0, 1), 7 * r.tpc());
    EXPECT_EQ(t->turbo.togo, 0u);
    EXPECT_EQ(t->Instruction_Number, count);
    EXPECT_EQ(stop_simulation, 0u);
}

TEST(PturboDeltaInstructions, ShareOfTheWindow)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    ThreadState *t = r.t;
    ptask_s task{};
    task.start_cycle = 100;
    t->turbo.ptask = &task;
    // The end of the run is held in ticks while start_cycle is in cycles, hence the factor. The
    // task covers cycles 100 to 200 and did 1000 instructions, which is 10 per cycle.
    t->turbo.pturbo_run_to = 200 * r.tpc();
    t->turbo.pturbo_done = 1000;
    EXPECT_EQ(pturbo_get_delta_instructions(t, 150, 300), 0u) << "outside parallel mode";
    t->turbo.in_pturbo = 1;
    // The window is clipped to the task's cycles before the share is taken: 150..300 leaves 50
    // cycles, so 500 instructions, and 0..1000 leaves the whole run. Windows that only touch an
    // end of the run, or are empty, give 0.
    const struct {
        uint64_t from, to, expected;
    } cases[] = {{150, 300, 500}, {0, 1000, 1000}, {120, 130, 100},
                 {200, 300, 0},   {0, 100, 0},     {150, 150, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(pturbo_get_delta_instructions(t, c.from, c.to), c.expected) << c.from << ".." << c.to;
    {
        SinkCapture capture;
        // A reversed window is reported as an error and yields 0, not a huge unsigned difference.
        EXPECT_EQ(pturbo_get_delta_instructions(t, 180, 150), 0u);
        EXPECT_NE(
            capture.text().find("pturbo_get_delta_instructions: to_cycle 150 less than from_cycle 180."),
            std::string::npos);
    }
    Start_The_Simulation();
    t->turbo.in_pturbo = 0;
    // The task is a local that is destroyed before the machine, so the thread must not keep
    // pointing to it.
    t->turbo.ptask = nullptr;
}

TEST(PturboReport, NeverUsedAndTheDispatchFigures)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.m.machine->mode = MODE_PTURBO;
    r.m.machine->pturbo_workers = 3;
    // With no dispatches recorded, the report prints "Never Used" in place of the dispatch
    // figures.
    pturbo_stats = {};
    {
        SinkCapture capture;
        pturbo_stats_print(nullptr, r.m.machine);
        const std::string text = capture.text();
        EXPECT_NE(text.find("Never Used"), std::string::npos);
        EXPECT_NE(text.find("======== JIT ========"), std::string::npos);
        EXPECT_EQ(text.find("Number of dispatches"), std::string::npos);
    }
    // The expected figures follow from these: 12 / 4 = 3 threads per dispatch; 12 - 4 = 8
    // secondary tasks share 1000 - 400 = 600 instructions, 75 each; the possible speedup is 1000 /
    // 400 = 2.5.
    pturbo_stats.dispatches = 4;
    pturbo_stats.tasks_dispatched = 12;
    pturbo_stats.single_instructions = 400;
    pturbo_stats.parallel_instructions = 1000;
    // The report numbers forecasts from one, so index 1 appears as row 2.
    pturbo_forecast[1] = 77;
    r.t->Instruction_Number = 1000;
    SinkCapture capture;
    pturbo_stats_print(nullptr, r.m.machine);
    const std::string text = capture.text();
    for (const char *line :
         {"Number of dispatches: 4.", "Average number of SMT Threads per dispatch: 3.000",
          "Average instructions per secondary ptask: 75.000",
          "Maximum possible speedup of ParallelTurbo mode: 2.500", "Number of extra threads: 3",
          "Forecasts:", "2      77.", "Instruction count        1000 (100.00%).", "Total Instructions 1000."})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("Never Used"), std::string::npos);
    pturbo_stats = {};
    pturbo_forecast[1] = 0;
}

TEST(PturboThreads, TheWorkerCountOfTheProperty)
{
    const struct {
        const char *value;
        // The simulating thread counts as one of the threads, so the workers are one fewer, and
        // never below zero. The property itself is not capped at the host-thread limit: 100 still
        // gives 99.
        int32_t workers;
    } cases[] = {{"1", 0}, {"4", 3}, {"100", 99}, {"0", 0}, {"-3", 0}};
    for (const auto &c : cases) {
        BuiltMachine m("pturbo", [&](BuiltMachine &b) { b.set("pturbo_threads", c.value); });
        ASSERT_NE(m.machine, nullptr);
        EXPECT_EQ(m.machine->pturbo_workers, c.workers) << c.value;
    }
}

} // namespace
