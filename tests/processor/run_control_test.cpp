// Run control, core run states and thread delays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "runtime/stop.h"
#include "support/built_machine.h"
#include "support/sink_capture.h"

// Watches what the cycle-level core is told (replaces the core model's hook).
std::vector<ThreadState *> changed_threads;
// Appends in call order and keeps the pointers until someone clears the list, so a test that
// compares the list has to clear it first.
void Thread_changing_state(ThreadState *thread)
{
    changed_threads.push_back(thread);
}

namespace
{

// An idle kernel is a cause to stop in its own right: how_to_run returns with the empty-queue
// cause set, and GenericMachine__Run prints that cause in its stop message.
TEST(RunControl, AKernelWithoutJobsRunsDry)
{
    GenericMachine machine{};
    machine.tsim = tsim_new("dry");
    SinkCapture sink;
    how_to_run(&machine);
    EXPECT_EQ(stop_simulation, (uint32_t)STOP_EVENT_QUEUE_EMPTY);
    EXPECT_STREQ(SimStopText(), "Event queue is empty, ");
    EXPECT_EQ(machine.activity, 1);
    GenericMachine__Run(&machine);
    // The stop text already ends in a comma and a space, and the message adds its own space before
    // the closing stars, hence the two spaces.
    EXPECT_EQ(sink.text(), "INFO: ** Execution stopped: Event queue is empty,  **\n");
    tsim_free(machine.tsim);
    // The stop flag is a global that outlives this machine; clearing it keeps the cause out of the
    // next test.
    Start_The_Simulation();
}

TEST(RunControl, OnlyTheLastStopAfterTicksFires)
{
    BuiltMachine m("ticks");
    ASSERT_NE(m.machine, nullptr);
    SinkCapture sink;
    StopAfterTicks(m.machine, 100);
    // Replaces the pending stop at tick 100, so the run has to end at 50.
    StopAfterTicks(m.machine, 50);
    GenericMachine__Run(m.machine);
    EXPECT_EQ(m.machine->tsim->now, 50u);
    EXPECT_EQ(stop_simulation, (uint32_t)STOP_CYCLE_COUNT);
    EXPECT_EQ(m.machine->stop_after_ticks, nullptr); // forgotten once fired
    EXPECT_EQ(sink.text(), "");                      // no "Execution stopped" for the count
    ClearAfterTicks(m.machine);                      // harmless now

    StopAfterTicks(m.machine, 30);
    ClearAfterTicks(m.machine);
    // Counted from the current tick: 50 + 80 = 130. Had the cleared stop survived, the run would
    // have ended at 50 + 30 = 80.
    StopAfterTicks(m.machine, 80);
    SimpleCPURun(m.machine);
    EXPECT_EQ(m.machine->tsim->now, 130u);

    SimpleCPUTick(m.machine, 0); // nothing at all
    EXPECT_EQ(m.machine->tsim->now, 130u);
    // The cycles are turned into ticks of the step domain and added to the 130 ticks already run.
    SimpleCPUCycle(m.machine, 20);
    EXPECT_EQ(m.machine->tsim->now, 130u + 20 * Machine_Step_Domain(m.machine)->ticks_per_cycle);
}

TEST(RunControl, InstructionStopsAreAbsoluteCounts)
{
    GenericMachine machine{};
    // A starting count other than zero tells an absolute limit from a relative one: 40 + 5 = 45
    // here, 7 + 3 = 10 for the thread.
    machine.instruction_count = 40;
    StopAfterInstructions(&machine, 5);
    EXPECT_EQ(machine.instruction_limit, 45u);
    ThreadState thread{};
    thread.Instruction_Number = 7;
    StopAfterThreadInstructions(&thread, 3);
    EXPECT_EQ(thread.stop_after_instructions, 10u);
}

// Takes the input of delaying_job in and its results out. The job keeps a pointer to it across the
// delay, so the record has to live until the job ends or its kernel is freed.
struct DelayRecord {
    ThreadState *thread;
    uint64_t cycles;
    int set_stop;
    int finished;
    uint64_t tick_after;
};

void delaying_job(void *argument)
{
    auto *record = static_cast<DelayRecord *>(argument);
    // The flag has to be up before the delay starts, because it decides whether a delay of zero
    // cycles yields.
    if (record->set_stop) Stop_The_Simulation(STOP_USER_TCL);
    Thread_delay_cycles(record->thread, record->cycles);
    record->tick_after = tsim_current()->now;
    // Reached after the delay has returned, so a 0 here means the job is still suspended inside
    // it.
    record->finished = 1;
}

TEST(RunControl, ThreadDelaysCountCyclesOfTheCoreWithTheSmtFactor)
{
    tsim_s *tsim = tsim_new("delays");
    time_domain domain{};
    domain.ticks_per_cycle = 3;
    ProcessorState core{};
    core.core_domain = &domain;
    ThreadState thread{};
    thread.processor = &core;
    thread.smt_delay_factor = 1;

    DelayRecord record{&thread, 1, 0, 0, 0};
    job_new(tsim, "delay", delaying_job, &record);
    Start_The_Simulation();
    tsim_run(tsim, &stop_simulation);
    EXPECT_EQ(record.finished, 1);
    // With a factor of 1 the one cycle counts as two, and 2 times 3 ticks per cycle gives 6.
    EXPECT_EQ(record.tick_after, 6u);

    // No cycles and no stop: no yield, so the job ends within this run.
    DelayRecord quiet{&thread, 0, 0, 0, 0};
    job_new(tsim, "quiet", delaying_job, &quiet);
    Start_The_Simulation();
    tsim_run(tsim, &stop_simulation);
    EXPECT_EQ(quiet.finished, 1);

    // With a stop flag set the zero delay yields, and the kernel returns first.
    DelayRecord stopping{&thread, 0, 1, 0, 0};
    job_new(tsim, "stopping", delaying_job, &stopping);
    Start_The_Simulation();
    tsim_run(tsim, &stop_simulation);
    EXPECT_EQ(stopping.finished, 0);
    // The job is still suspended in its delay; with the flag cleared the next run resumes it there
    // and it finishes.
    Start_The_Simulation();
    tsim_run(tsim, &stop_simulation);
    EXPECT_EQ(stopping.finished, 1);
    tsim_free(tsim);
    Start_The_Simulation();
}

TEST(RunControl, ChunkModeOnlyAccumulates)
{
    ThreadState thread{};
    ProcessorState core{};
    thread.processor = &core;
    thread.chunk_mode = 1;
    Thread_delay_cycles(&thread, 5); // outside any job: must not try to delay
    Thread_delay_ticks(&thread, 7);
    // Cycles and ticks go into the same sum, 5 + 7 = 12, and the core has no clock domain here to
    // convert by.
    EXPECT_EQ(thread.chunk_delay, 12u);
    EXPECT_EQ(THREAD_IN_CHUNK_MODE(&thread), 1);

    SinkCapture sink;
    Thread_sync_time(&thread, "test"); // chunk mode without a chunky job
    EXPECT_NE(sink.text().find("Thread_sync_time. Thread"), std::string::npos);
    Start_The_Simulation();
}

TEST(RunControl, CoreRunStates)
{
    GenericMachine machine{};
    ProcessorState core{};
    ThreadState threads[2]{};
    core.machine = &machine;
    core.threads = threads;
    core.num_threads = 2;
    // The modes differ and the larger one sits in the second thread, so taking the first thread's
    // mode would fail the stall check below.
    threads[0].power_mode = 3;
    threads[1].power_mode = 4;

    CPU_InitState(&core);
    EXPECT_EQ(core.x_cpuState, (uint32_t)CPU_NOT_BOOTED);
    EXPECT_EQ(core.cpu_substate, 5u);

    changed_threads.clear();
    CPU_RunState(&core, "boot");
    EXPECT_EQ(changed_threads, (std::vector<ThreadState *>{&threads[0], &threads[1]}));
    EXPECT_EQ(core.x_cpuState, (uint32_t)CPU_RUNNING);
    EXPECT_EQ(machine.active_processors, 1);
    CPU_RunState(&core, "again"); // already running
    EXPECT_EQ(machine.active_processors, 1);

    CPU_StallState(&core, "stall");
    EXPECT_EQ(core.x_cpuState, (uint32_t)CPU_STALLED);
    EXPECT_EQ(core.cpu_substate, 4u); // the largest power mode of its threads
    EXPECT_EQ(machine.active_processors, 0);

    changed_threads.clear();
    CPU_RunState(&core, "wake");
    EXPECT_TRUE(changed_threads.empty()); // only a core that was not booted tells its threads
    CPU_CheckStop(&core);
    EXPECT_EQ(core.x_cpuState, (uint32_t)CPU_CHECKSTOP);
    // A checkstopped core refuses to run again, and the refused call must not raise the number of
    // active processors.
    CPU_RunState(&core, "no");
    EXPECT_EQ(core.x_cpuState, (uint32_t)CPU_CHECKSTOP);
    EXPECT_EQ(machine.active_processors, 0);
    ProcessorState empty{};
    EXPECT_EQ(Determine_CPU_State_Mode(&empty), 0);
}

} // namespace
