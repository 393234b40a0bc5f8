// The machine's top command table: run commands, mode, display and quit.
#include <string>

#include "command_fixture.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "machine/machine_lifecycle.h"
#include "processor/time/time_domain.h"

namespace
{

class SimtopTest : public CommandLanguageTest
{
  protected:
    GenericMachine *define_alpha()
    {
        EXPECT_EQ(ok("define machine myrrin alpha"), "alpha");
        return Find_Machine_By_Name("alpha");
    }
};

TEST_F(SimtopTest, CycleAndToCycleCountStepDomainCycles)
{
    GenericMachine *alpha = define_alpha();
    ASSERT_NE(alpha, nullptr);
    time_domain step{};
    step.ticks_per_cycle = 4;
    alpha->step_domain = &step;
    EXPECT_EQ(ok("alpha cycle 10"), "");
    EXPECT_EQ(alpha->tsim->now, 40u);
    EXPECT_EQ(stop_simulation, (uint32_t)STOP_CYCLE_COUNT);

    Start_The_Simulation();
    ok("alpha to_cycle 10"); // at the current cycle: nothing runs
    ok("alpha to_cycle 5");
    EXPECT_EQ(alpha->tsim->now, 40u);
    EXPECT_EQ(stop_simulation, 0u);
    ok("alpha to_cycle 0x10");
    EXPECT_EQ(alpha->tsim->now, 64u);
    ok("alpha tick 3");
    EXPECT_EQ(alpha->tsim->now, 67u);
    // Not a number: refused with the usage, nothing runs.
    EXPECT_EQ(fails("alpha cycle nonsense"), "alpha cycle: \"nonsense\" is not a number; usage: alpha cycle {number}");
    EXPECT_EQ(alpha->tsim->now, 67u);
    // Display counts base cycles, rounded up (the processors' time-base domain sets the tick rate).
    uint64_t per_cycle = alpha->base_domain->ticks_per_cycle;
    EXPECT_EQ(ok("alpha display cycles"), std::to_string((67 + per_cycle - 1) / per_cycle));
    alpha->step_domain = nullptr;
    EXPECT_NE(fails("alpha cycle"), ""); // the dispatcher wants one word
}

uint32_t stop_bits = 0;
void stopping_job(void *)
{
    Stop_The_Simulation(stop_bits);
}

TEST_F(SimtopTest, GoFailsOnlyForAUserInterrupt)
{
    GenericMachine *alpha = define_alpha();
    ASSERT_NE(alpha, nullptr);
    // No thread can run: "go" is refused before anything runs.
    EXPECT_EQ(fails("alpha go"), "alpha go: no thread can run: no program is loaded, or every thread is stopped or stalled");
    EXPECT_EQ(alpha->tsim->now, 0u);
    // A model that drives the machine without threads (as a trace-driven one does) lets it run.
    alpha->trace_driven = 1;
    stop_bits = STOP_USER_INTERRUPT;
    job_new(alpha->tsim, "interrupt", stopping_job, nullptr);
    EXPECT_EQ(fails("alpha go"), "alpha go: the run was stopped by a user interrupt");
    EXPECT_NE(sink.text().find("INFO: ** Execution stopped: user interrupt,  **"), std::string::npos);
    stop_bits = STOP_USER_INTERRUPT | STOP_QUARN_ERROR | STOP_EXIT_SYSCALL;
    job_new(alpha->tsim, "interrupt", stopping_job, nullptr);
    EXPECT_EQ(fails("alpha go"),
              "alpha go: the run was stopped by a user interrupt (other stop causes: Quarn Error, exit syscall)");

    stop_bits = STOP_RTAS | STOP_USER_TCL;
    job_new(alpha->tsim, "rtas", stopping_job, nullptr);
    EXPECT_EQ(eval("alpha go"), TCL_OK);
    EXPECT_NE(sink.text().find("INFO: ** Execution stopped: user (tcl), RTAS,  **"), std::string::npos);
}

TEST_F(SimtopTest, ModeAndDisplayCommands)
{
    GenericMachine *alpha = define_alpha();
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(ok("alpha display mode"), "Simulator is in mode SIMPLE");
    alpha->tsim->now = 5;
    ok("alpha mode fastest");
    EXPECT_EQ(ok("alpha display mode"), "Simulator is in mode SIMPLE, but it is switching to mode TURBO");
    // The error names every mode; the usage is the table's own.
    const std::string names = "loose, fast, simple, warmup, cache_only, full, cycle, turbo, pturbo, simple_warmup, fastest";
    EXPECT_EQ(fails("alpha mode foo"), "Unrecognized mode: foo\n(the modes: " + names + ")");
    EXPECT_NE(fails("alpha mode").find("alpha mode {turbo|simple}"), std::string::npos);
    // CYCLE mode is accepted like any other; a request before the switch began replaces it.
    EXPECT_EQ(ok("alpha mode cycle"), "");
    EXPECT_EQ(ok("alpha display mode"), "Simulator is in mode SIMPLE, but it is switching to mode CYCLE");
    EXPECT_EQ(ok("alpha display features"), "FLOATING_POINT VMX ");
    EXPECT_EQ(ok("alpha display number_of_MCMs"), "1");
    EXPECT_EQ(ok("alpha display memory_size"), "0x0000000004000000");
    EXPECT_EQ(ok("alpha display instruction_count"), "0");
    std::string list = ok("alpha display memorymap LISTFORMAT");
    EXPECT_EQ(list.rfind("{NAME {MEMORY-REGION-0} START 0x0000000000000000 END 0x0000000003FFFFFF} ", 0), 0u);
    std::string dump = ok("alpha display memorymap listformat dump");
    EXPECT_NE(dump.find("LIST: "), std::string::npos);
    EXPECT_NE(dump.find("{NAME {PPCIC_0}"), std::string::npos);
    EXPECT_EQ(ok("alpha display memorymap whatever"), ok("alpha display memorymap"));
}

TEST_F(SimtopTest, QuitInTurboModeTearsTheMachineDown)
{
    GenericMachine *alpha = define_alpha();
    ASSERT_NE(alpha, nullptr);
    ok("alpha mode turbo");
    EXPECT_EQ(alpha->mode, (uint32_t)MODE_TURBO);
    EXPECT_EQ(ok("alpha exit"), "");
    EXPECT_FALSE(command_exists("alpha"));
    EXPECT_EQ(Quarn_Machine_List, nullptr);
}

} // namespace
