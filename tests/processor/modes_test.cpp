// Simulation modes and mode switching.
#include <gtest/gtest.h>

#include <string>

#include "kernel/counter.h"
#include "kernel/tsim.h"
#include "processor/run/modes.h"
#include "processor/run/run_control.h"
#include "runtime/callbacks.h"
#include "support/built_machine.h"
#include "support/sink_capture.h"

namespace
{

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

uint32_t callback_mode = 0;
void remember_mode(void *, GenericMachine *, uint32_t mode)
{
    callback_mode = mode;
}

TEST(Modes, AtTimeZeroTheSwitchHappensAtOnce)
{
    BuiltMachine m("modes");
    ASSERT_NE(m.machine, nullptr);
    Callback_register_switch_mode(99, "modes-test", reinterpret_cast<CallbackFunction>(remember_mode),
                                  nullptr);
    SinkCapture sink;
    Mode_Change(m.machine, MODE_TURBO);
    EXPECT_EQ(m.machine->mode, (uint32_t)MODE_TURBO);
    EXPECT_EQ(m.machine->pending_mode, 0u);
    EXPECT_EQ(callback_mode, (uint32_t)MODE_TURBO);
    Mode_Change(m.machine, MODE_TURBO); // the current mode: nothing at all
    EXPECT_EQ(count(sink.text(), "!!!!!! Simulator now in TURBO mode !!!!!!"), 1);
    EXPECT_EQ(sink.lines().size(), 1u);

    Mode_Change(m.machine, MODE_NAMELESS);
    EXPECT_NE(sink.text().find("!!!!!! Simulator now in Name for 8 not found mode !!!!!!"),
              std::string::npos);
    Callback_Clear_function("modes-test");
}

TEST(Modes, LaterRequestsWaitAndTheLastOneWins)
{
    BuiltMachine m("pending");
    ASSERT_NE(m.machine, nullptr);
    m.machine->tsim->now = 10;
    SinkCapture sink;
    Mode_Change(m.machine, MODE_FAST);
    Mode_Change(m.machine, MODE_CYCLE);
    EXPECT_EQ(m.machine->mode, (uint32_t)MODE_SIMPLE);
    EXPECT_EQ(m.machine->pending_mode, (uint32_t)MODE_CYCLE);
    Mode_Change(m.machine, MODE_CYCLE); // already pending: nothing
    EXPECT_EQ(sink.text(), "");

    // While the threads meet, a request from inside the run is refused, with the reason.
    counter_set(m.machine->switch_mode_status, 2);
    m.machine->tsim->running = 1;
    EXPECT_EQ(Mode_Change(m.machine, MODE_FULL), 1);
    m.machine->tsim->running = 0;
    EXPECT_STREQ(Mode_Change_Refusal(), "Simulator is switching to CYCLE, cannot switch to FULL now.");
    EXPECT_EQ(m.machine->pending_mode, (uint32_t)MODE_CYCLE);
    EXPECT_EQ(m.machine->queued_count, 0u);
    EXPECT_EQ(sink.text(), "INFO: Simulator is switching to CYCLE, cannot switch to FULL now.\n");
    counter_set(m.machine->switch_mode_status, 0);

    Mode_Switched(m.machine);
    EXPECT_EQ(m.machine->mode, (uint32_t)MODE_CYCLE);
    EXPECT_EQ(counter_get(m.machine->switch_mode_status), 0);
    EXPECT_EQ(counter_get(m.machine->functional_mode), 1);
    EXPECT_EQ(counter_get(m.machine->cycle_mode), 0);
    m.machine->pending_mode = MODE_SIMPLE;
    Mode_Switched(m.machine);
    EXPECT_EQ(counter_get(m.machine->functional_mode), 0);
    EXPECT_EQ(counter_get(m.machine->cycle_mode), 1);
}

// A machine past time 0, where a request waits for the threads to meet; shown() gives its mode,
// pending mode and waiting modes.
class ModeQueue : public ::testing::Test
{
  protected:
    BuiltMachine m{"queue"};
    GenericMachine *machine = m.machine;
    SinkCapture sink;
    void SetUp() override
    {
        ASSERT_NE(machine, nullptr);
        machine->tsim->now = 10;
    }
    std::string shown()
    {
        // By name, so that a row reads as the modes it means; no pending mode shows as "none".
        auto name = [](uint32_t mode) { return std::string(mode ? ID2Name(modeTypesName, mode) : "none"); };
        std::string modes = name(machine->mode) + ">" + name(machine->pending_mode);
        for (uint32_t i = 0; i < machine->queued_count; i++)
            modes += ">" + name(machine->queued_modes[i]);
        return modes;
    }
};

// Requests between runs are all honoured, in order: one made while a switch is under way, or after
// a run that began with a switch pending, waits for that switch; the machine reaches each in turn.
TEST_F(ModeQueue, RequestsBetweenRunsWaitTheirTurn)
{
    EXPECT_EQ(Mode_Change(machine, MODE_CYCLE), 0);
    simulation_runs_begun = simulation_runs_begun + 1; // a run that did not reach the switch
    EXPECT_EQ(Mode_Change(machine, MODE_SIMPLE), 0);   // the current mode, after CYCLE
    EXPECT_EQ(shown(), "SIMPLE>CYCLE>SIMPLE");
    EXPECT_EQ(sink.text(), "INFO: Simulator is switching to CYCLE, then to SIMPLE.\n");
    // Before the next run the latest request is replaced; one asking for the mode the machine
    // heads to anyway drops it.
    EXPECT_EQ(Mode_Change(machine, MODE_FULL), 0);
    EXPECT_EQ(shown(), "SIMPLE>CYCLE>FULL");
    EXPECT_EQ(Mode_Change(machine, MODE_CYCLE), 0);
    EXPECT_EQ(shown(), "SIMPLE>CYCLE");
    EXPECT_EQ(Mode_Change(machine, MODE_FULL), 0);
    simulation_runs_begun = simulation_runs_begun + 1;
    EXPECT_EQ(Mode_Change(machine, MODE_FULL), 0); // already the latest: nothing
    EXPECT_EQ(Mode_Change(machine, MODE_TURBO), 0);
    EXPECT_EQ(shown(), "SIMPLE>CYCLE>FULL>TURBO");

    // The switch under way (its callbacks wait while the core drains) between runs: requests
    // still join the queue.
    machine->switching_to = MODE_CYCLE;
    simulation_runs_begun = simulation_runs_begun + 1;
    EXPECT_EQ(Mode_Change(machine, MODE_SIMPLE), 0);
    machine->switching_to = 0;
    EXPECT_EQ(shown(), "SIMPLE>CYCLE>FULL>TURBO>SIMPLE");

    // Each completed switch makes the next one pending.
    size_t before = sink.text().size();
    Mode_Switched(machine);
    EXPECT_EQ(shown(), "CYCLE>FULL>TURBO>SIMPLE");
    Mode_Switched(machine);
    Mode_Switched(machine);
    Mode_Switched(machine);
    EXPECT_EQ(shown(), "SIMPLE>none");
    std::string switched = sink.text().substr(before);
    EXPECT_EQ(count(switched, "Simulator now in"), 4);
    EXPECT_NE(switched.find("now in FULL mode !!!!!!\nINFO: !!!!!! Simulator now in TURBO"),
              std::string::npos);
}

TEST_F(ModeQueue, AFullQueueRefusesWithItsReason)
{
    Mode_Change(machine, MODE_FULL);
    for (uint32_t i = 0; i < MODE_QUEUE_SIZE; i++) {
        simulation_runs_begun = simulation_runs_begun + 1;
        ASSERT_EQ(Mode_Change(machine, i % 2 ? MODE_FULL : MODE_SIMPLE), 0);
    }
    simulation_runs_begun = simulation_runs_begun + 1;
    EXPECT_EQ(Mode_Change(machine, MODE_FULL), 0); // the latest already
    EXPECT_EQ(Mode_Change(machine, MODE_CYCLE), 1);
    EXPECT_EQ(std::string(Mode_Change_Refusal()),
              "Simulator is switching to FULL with 64 more switches waiting, cannot switch to CYCLE now.");
    EXPECT_EQ(machine->queued_count, MODE_QUEUE_SIZE);
}

TEST(Modes, NamesOfTheModeTable)
{
    EXPECT_EQ(Name2ID(modeTypesName, "fastest"), (int32_t)MODE_TURBO);
    EXPECT_EQ(Name2ID(modeTypesName, "Turbo"), (int32_t)MODE_TURBO);
    EXPECT_STREQ(ID2Name(modeTypesName, MODE_TURBO), "TURBO");
    EXPECT_EQ(Name2ID(modeTypesName, "simple_warmup"), (int32_t)MODE_SIMPLE_WARMUP);
    EXPECT_EQ(Name2ID(modeTypesName, "foo"), -1);
}

} // namespace
