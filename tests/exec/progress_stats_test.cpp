// Progress output: the heartbeat line, the periodic rate line, the scalability analysis and the
// periodic sample's interval.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "exec/progress_stats.h"
#include "exec/thread_loops.h"
#include "kernel/tsim.h"
#include "processor/hooks/periodic_stats.h"
#include "processor/register_fixture.h"
#include "runtime/callbacks.h"
#include "runtime/debug.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// Calls the progress callbacks directly and checks the text they print, so no guest code runs. The
// fixture builds a two-thread core and gives its machine a fresh kernel, whose tick the tests set
// by hand together with the instruction counts. A SinkCapture collects the output of each call.
// The concurrency statistics, the debug flags and stop_simulation are shared by the whole process,
// so the fixture or the test itself puts them back.
TEST(Heartbeat, ElapsedTimeShowsOnlyTheNonZeroParts)
{
    // 3725 is 3600 + 2 * 60 + 5, hence "1h 2m 5s". A zero part is dropped in the middle as well:
    // 3605 has no minutes and 86461 no hours. Zero seconds alone still prints "0s".
    struct Case {
        int64_t seconds;
        const char *text;
    } cases[] = {{0, "0s"}, {5, "5s"}, {3725, "1h 2m 5s"}, {3605, "1h 5s"}, {86400 + 61, "1d 1m 1s"}};
    for (const Case &c : cases) {
        char buffer[64];
        EXPECT_STREQ(Heartbeat_Elapsed_Text(buffer, c.seconds), c.text) << c.seconds;
    }
}

// A two-thread core on a machine with a kernel whose tick the tests set.
class Progress : public ::testing::Test
{
  protected:
    Progress() : core(2)
    {
        core.build();
        machine = &core.test_machine.machine;
        tsim_free(machine->tsim);
        machine->tsim = tsim_new("progress");
        Concurrency_Stats_Clear();
    }
    // The flags and statistics outlive the fixture, so they are cleared here for the next test.
    // The tsim pointer is nulled because the core member is destroyed after this body and must not
    // find a freed kernel.
    ~Progress() override
    {
        Concurrency_Stats_Clear();
        set_debug_flag(208, 0);
        set_debug_flag(210, 0);
        tsim_free(machine->tsim);
        machine->tsim = nullptr;
    }
    ThreadState *t(int i) { return core.thread(i); }
    TestCore core;
    GenericMachine *machine;
};

TEST_F(Progress, HeartbeatLine)
{
    timeval now;
    gettimeofday(&now, nullptr);
    // Backdating the start by 3725 seconds gives the elapsed time without waiting. The
    // microseconds are copied too, so the difference begins at exactly that many whole seconds.
    machine->heartbeat_start_sec = now.tv_sec - 3725;
    machine->heartbeat_start_usec = now.tv_usec;
    t(0)->Instruction_Number = 1234567;
    t(0)->PC.value = 0x1000;
    t(0)->LR.value = 0x2000;
    t(0)->device_number = 3;
    // The hand-made machine lists no threads of its own: driven as a trace-driven model drives a
    // machine, it keeps its heartbeat.
    machine->trace_driven = 1;
    SinkCapture out;
    Heartbeat_Callback(nullptr, t(0));
    machine->trace_driven = 0;
    // rfind from position 0 can match at the start alone, so this is a prefix test; the value
    // after CLOCK= is left open.
    EXPECT_EQ(out.text().rfind("LOG-ENTRY (HEARTBEAT:3) : 1,234,567 instrs, 1h 2m 5s elapsed, "
                               "PC = 0x0000000000001000 LR = 0x0000000000002000 CLOCK=",
                               0),
              0u)
        << out.text();
    EXPECT_EQ(stop_simulation & STOP_NO_RUNNABLE_THREAD, 0u);
}

// With no thread that can run, a heartbeat would only report time moved on: it stops the run
// instead, and prints nothing.
TEST_F(Progress, HeartbeatOfAMachineWithoutARunnableThreadStopsTheRun)
{
    SinkCapture out;
    // Here trace_driven stays 0, so the empty thread list counts as having nothing to run.
    Heartbeat_Callback(nullptr, t(0));
    EXPECT_EQ(out.text(), "");
    EXPECT_NE(stop_simulation & STOP_NO_RUNNABLE_THREAD, 0u);
    // The stop bit is global and would otherwise still be set in later tests.
    stop_simulation &= ~STOP_NO_RUNNABLE_THREAD;
}

TEST_F(Progress, RateLineCountsIoFromTheFirstLineAndSurvivesAnEmptyInterval)
{
    set_debug_flag(208, 1);
    machine->periodic_stats_flags = 1;
    // The 7 operations started before the first line become its baseline and are not reported. The
    // second line sees 10 and prints the difference, 3 I/O.
    machine->stats.io_started = 7;
    machine->tsim->now = 0;
    t(0)->x_smt_priority = 4;
    {
        SinkCapture out;
        Periodic_Rate_Callback(nullptr, t(1), "P ", 0); // no time passed: rates are 0
        std::string text = out.text();
        EXPECT_EQ(text.rfind("P [0:0:1]: (PC:0x", 0), 0u) << text;
        EXPECT_EQ(text.find("I/O"), std::string::npos) << text;
        EXPECT_NE(text.find("Inst/Sec"), std::string::npos) << text;
        EXPECT_NE(text.find(" -off- [0:0:1] pri=0 extra=0\n"), std::string::npos) << text;
    }
    machine->stats.io_started = 10;
    machine->tsim->now = 1000;
    // 2,000,000 instructions over an interval of 1,000,000 microseconds make 2.0 Mega-Inst/Sec.
    t(1)->Instruction_Number = 2000000;
    SinkCapture out;
    Periodic_Rate_Callback(nullptr, t(1), "", 1000000);
    std::string text = out.text();
    EXPECT_NE(text.find("2.0 Mega-Inst/Sec : 3 I/O"), std::string::npos) << text;

    // Off without the debug category or the machine's flags.
    set_debug_flag(208, 0);
    // The machine's flags are still 1, so clearing category 208 is enough to silence the line.
    SinkCapture quiet;
    Periodic_Rate_Callback(nullptr, t(1), "", 1000000);
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(Progress, TwoThreadsAlwaysTogetherScaleByTwo)
{
    machine->enable_scalability_analysis = 1;
    for (int i = 0; i < 2; i++)
        Concurrency_Stats_State_Callback(nullptr, t(i), CPU_NOT_BOOTED, CPU_RUNNING);
    EXPECT_EQ(Concurrency_Active_Threads(), 2);
    // In each of the three steps both threads advance by 100, so a step adds 200 to the total and
    // 100 to the single-threaded maximum. That gives 600 and 300, and a scaling of 600 / 300 =
    // 2.00 from two servers up. One update call for thread 0 accounts for both threads.
    for (uint64_t tick : {10, 20, 30}) {
        machine->tsim->now = tick;
        t(0)->Instruction_Number += 100;
        t(1)->Instruction_Number += 100;
        update_concurrency_stats(t(0));
    }
    SinkCapture out;
    Print_Scalability_Report(nullptr, "");
    std::string text = out.text();
    EXPECT_NE(text.find("Total instructions: 600, Single-threaded: 300 Active Ts: 2."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Instructions with   2 active Threads. total: 600, max-single-threaded: 300, "
                        "(100.000%), [100.000%]"),
              std::string::npos)
        << text;
    // The second search starts just past the first match, so finding nothing proves that a single
    // concurrency level was reported.
    EXPECT_EQ(text.find("active Threads. total", text.find("active Threads. total") + 1), std::string::npos);
    EXPECT_NE(text.find("Servers:   1:, Scaling. dynamic:  1.00, static:  1.00"), std::string::npos) << text;
    for (const char *servers : {"  2", "  4", "  8", " 16", "256"})
        EXPECT_NE(text.find(std::string("Servers: ") + servers + ":, Scaling. dynamic:  2.00, static:  2.00"),
                  std::string::npos)
            << servers;

    // A stalled thread leaves the list.
    Concurrency_Stats_State_Callback(nullptr, t(1), CPU_RUNNING, CPU_STALLED);
    EXPECT_EQ(Concurrency_Active_Threads(), 1);
}

TEST_F(Progress, The257thRunningThreadIsAnError)
{
    machine->enable_scalability_analysis = 1;
    std::vector<ThreadState> threads(257);
    for (ThreadState &thread : threads) {
        thread.machine = machine;
        thread.processor = core.core;
    }
    for (int i = 0; i < 256; i++)
        Concurrency_Stats_State_Callback(nullptr, &threads[i], CPU_NOT_BOOTED, CPU_RUNNING);
    SinkCapture out;
    // The list is full at 256. The extra thread is reported with the count it would have made,
    // 257, but is not added.
    Concurrency_Stats_State_Callback(nullptr, &threads[256], CPU_STALLED, CPU_RUNNING);
    EXPECT_NE(out.text().find("Too many active Threads (257), max is 256.\n"), std::string::npos)
        << out.text();
    EXPECT_EQ(Concurrency_Active_Threads(), 256);
}

TEST_F(Progress, PeriodicSampleWaitsForItsInterval)
{
    // A lambda converts to a plain function pointer only if it captures nothing, so the counter
    // has to be static. It is reset separately because a static keeps its value if the test is
    // repeated in one process.
    static int calls;
    calls = 0;
    Callback_Function *entry = Callback_register_periodic_stats_print(
        1, "progress-test",
        reinterpret_cast<CallbackFunction>(+[](void *, ThreadState *, const char *, uint64_t) { calls++; }),
        nullptr);
    ASSERT_NE(entry, nullptr);
    const uint64_t saved = Default_PERIODIC_STATS_interval;
    Default_PERIODIC_STATS_interval = 1000000; // one second
    Thread_Periodic_Stats_Sample(t(0));        // the first call only starts the clock
    Thread_Periodic_Stats_Sample(t(0));
    EXPECT_EQ(calls, 0);
    // Moving the last sample time back replaces a real wait: two seconds exceed the one-second
    // interval, so the next call fires. Firing restarts the clock, which is why the call right
    // after it adds nothing.
    t(0)->sample_last_usec -= 2000000; // two seconds ago
    Thread_Periodic_Stats_Sample(t(0));
    EXPECT_EQ(calls, 1);
    Thread_Periodic_Stats_Sample(t(0));
    EXPECT_EQ(calls, 1);
    Default_PERIODIC_STATS_interval = saved;
    Callback_Clear_function("progress-test");
}

} // namespace
