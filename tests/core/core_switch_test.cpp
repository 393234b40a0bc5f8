// Entering and leaving CYCLE mode, and the thread-state hooks of the core model: run states, SMT
// priorities and weights, pipeline holds, barriers, bogus halt and the instruction-level errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/core_switch.h"
#include "core/cycle_core_guest.h"
#include "decode/instr_tables.h"
#include "processor/hooks/core_state.h"
#include "processor/hooks/cycle_core_smt.h"
#include "processor/hooks/sim_support_halt.h"
#include "isa/hooks/vantor_panic.h"
#include "processor/records/instruction_record.h"
#include "processor/run/modes.h"
#include "support/sink_capture.h"
#include "core_machine.h"

namespace
{

// A planted value and the core pointer are followed from CYCLE to SIMPLE, and the pointer back
// into CYCLE again. The value also exposes a rebuild that happens to land at the same address.
TEST(CoreSwitch, EnteringCycleModeBuildsTheModelAndLeavingKeepsIt)
{
    CoreMachine m(2);
    ASSERT_NE(m.machine, nullptr);
    SinkCapture out;
    Mode_Change(m.machine, MODE_CYCLE);
    EXPECT_EQ(m.machine->mode, (uint32_t)MODE_CYCLE);
    EXPECT_NE(out.text().find("!!!!!! Simulator now in CYCLE mode !!!!!!"), std::string::npos);
    CCoreState *core = m.core();
    ASSERT_NE(core, nullptr);
    CThreadState *c = m.thread(0, 1)->cthread;
    c->fetch_group_id = 9;
    Mode_Change(m.machine, MODE_SIMPLE);
    EXPECT_EQ(m.machine->mode, (uint32_t)MODE_SIMPLE);
    EXPECT_EQ(m.core(), core); // still built
    EXPECT_EQ(c->fetch_group_id, 9u);
    Mode_Change(m.machine, MODE_CYCLE);
    EXPECT_EQ(m.core(), core);
}

// The expected weight doubles with each priority step below 6: priority 2 gives 1 << 4 = 16,
// priority 4 gives 1 << 2 = 4, and 6 gives 1. The remaining share starts out equal to the weight.
TEST(CoreSwitch, PrioritiesGiveShareWeights)
{
    CoreMachine m(4);
    m.fix();
    const int priorities[] = {2, 4, 4, 6};
    const uint16_t weights[] = {16, 4, 4, 1};
    for (int t = 0; t < 4; t++)
        CycleCore_set_smt_priority(m.thread(0, t), priorities[t]);
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(m.core()->threads[t].weight, weights[t]) << t;
        EXPECT_EQ(m.core()->threads[t].weight_left, weights[t]) << t;
    }
}

// With the adjustment on, the expected weight is 1 << (highest priority - own priority), so one
// thread's call can change the other's weight. With a at 3 and b at 5, a gets 1 << 2 = 4 and b
// gets 1.
TEST(CoreSwitch, HardwareAdjustedPrioritiesFollowTheHighestThread)
{
    CoreMachine m(2, {{"core/hw_adjust_priority", "on"}});
    m.fix();
    ThreadState *a = m.thread(0, 0), *b = m.thread(0, 1);
    CCoreState *core = m.core();
    CThreadState *ca = a->cthread, *cb = b->cthread;
    CycleCore_set_smt_priority(a, 3);
    CycleCore_set_smt_priority(b, 5);
    EXPECT_EQ(core->max_smt_priority, 5u);
    EXPECT_EQ(ca->weight, 4);
    EXPECT_EQ(cb->weight, 1);
    CycleCore_set_smt_priority(b, 3); // the highest thread lowers itself
    EXPECT_EQ(core->max_smt_priority, 3u);
    EXPECT_EQ(ca->weight, 1);
    EXPECT_EQ(cb->weight, 1);
    // A request for 7 is held as 6. The highest priority rises to 6 with it, and b, still at 3,
    // gets 1 << 3 = 8 without a call of its own.
    CycleCore_set_smt_priority(a, 7);
    EXPECT_EQ(ca->smt_priority, 6u);
    EXPECT_EQ(core->max_smt_priority, 6u);
    EXPECT_EQ(cb->weight, 8);
}

TEST(CoreSwitch, TheLastArrivalAtABarrierReleasesTheOthers)
{
    CoreMachine m(4);
    m.fix();
    std::vector<CThreadState *> c;
    for (int t = 0; t < 3; t++) {
        c.push_back(m.thread(0, t)->cthread);
        // Starting from a known running reason means the STALL_BARRIER seen below must come from
        // the barrier call.
        c.back()->stall_reason = STALL_RUNNING;
    }
    CycleCore_barrier(m.thread(0, 0), 3, 1);
    CycleCore_barrier(m.thread(0, 1), 3, 2);
    EXPECT_EQ(c[0]->stall_reason, STALL_BARRIER);
    EXPECT_EQ(c[1]->stall_reason, STALL_BARRIER);
    // The barrier waits for 3 threads although the core has 4, so this third arrival completes it.
    // The arriving thread must not stay stalled either.
    CycleCore_barrier(m.thread(0, 2), 3, 3);
    for (CThreadState *t : c)
        EXPECT_EQ(t->stall_reason, STALL_RUNNING);
}

TEST(CoreSwitch, ADelayHoldsThePipelineForWholeCycles)
{
    CoreMachine m(1);
    m.fix();
    ThreadState *thread = m.thread(0, 0);
    CThreadState *c = thread->cthread;
    m.machine->tsim->now = 100;
    // A delay of 0 moves the resume tick up to the present tick, 100, and adds no cycles.
    CycleCore_thread_delay(thread, 0);
    EXPECT_EQ(c->resume_tick, 100u);
    CycleCore_thread_delay(thread, 2);
    EXPECT_EQ(c->resume_tick, 100u + 2 * CCoreConfig_clock_ticks(c->config));
    // After delays of 0 and 2 cycles the counter holds 2. The index is a bare number, so it has to
    // follow any reordering of the counters.
    EXPECT_EQ(c->cur_stats->counter[24], 2u);
}

TEST(CoreSwitch, RunStatesStallAndRestartThePipeline)
{
    CoreMachine m(2);
    ThreadState *stalled = m.thread(0, 1);
    // Set before the switch, so that the model is built with a thread that is already stalled.
    stalled->x_threadState = CPU_STALLED;
    Mode_Change(m.machine, MODE_CYCLE);
    CThreadState *c = stalled->cthread;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->stall_reason, STALL_NOT_RUNNING); // stays stalled through the switch
    stalled->x_threadState = CPU_RUNNING;
    // The hook receives just the thread and no state, so the new run states have to be in the
    // records before it is called.
    m.thread(0, 1)->processor->x_cpuState = CPU_RUNNING;
    Thread_changing_state(stalled);
    EXPECT_EQ(c->stall_reason, STALL_RUNNING);
    // A waiting thread fetches nothing: its pipeline stalls like a stalled one.
    stalled->x_threadState = CPU_WAIT;
    Thread_changing_state(stalled);
    EXPECT_EQ(c->stall_reason, STALL_NOT_RUNNING);
    // Another running thread with a stall of its own is left alone.
    CThreadState *other = m.thread(0, 0)->cthread;
    other->stall_reason = STALL_BARRIER;
    m.thread(0, 0)->x_threadState = CPU_RUNNING;
    Thread_changing_state(m.thread(0, 0));
    EXPECT_EQ(other->stall_reason, STALL_BARRIER);
}

// Each case starts with bogus halt on. With "off" the value goes 1, 0, 1 across the two switches,
// so leaving CYCLE mode must bring back the earlier setting; with "on" it stays 1.
TEST(CoreSwitch, BogusHaltIsOffInCycleModeWhenThreadsOutnumberCores)
{
    const struct {
        const char *cycle_mode_bogushalt;
        int in_cycle;
    } cases[] = {{"off", 0}, {"on", 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.cycle_mode_bogushalt);
        CoreMachine m(2, {{"cycle_mode_bogushalt", k.cycle_mode_bogushalt}});
        Set_BogusHalt(1);
        Mode_Change(m.machine, MODE_CYCLE);
        EXPECT_EQ(Get_BogusHalt(), k.in_cycle);
        Mode_Change(m.machine, MODE_SIMPLE);
        EXPECT_EQ(Get_BogusHalt(), 1);
    }
}

TEST(CoreSwitchDeathTest, InstructionErrorsNameTheInstruction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The output file is redirected inside the statement because the death test matches what the
    // child process writes to stderr. The (.|\n)* lets other lines stand between the instruction
    // line and the message.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(1);
            m.fix();
            IOPDesc *iop = get_Instruction(m.thread(0, 0));
            iop->word = 0x7C221A14; // add r1,r2,r3
            iop->row = Processor_Decode_Instruction(m.thread(0, 0)->processor, iop->word);
            VANTOR_PANIC(iop, "IOP_finish: already %s.", "done");
        },
        "ins=0x7C221A14: add +r1,r2,r3\n(.|\n)*IOP_finish: already done\\.");
    // State 7 is written directly into the record, and the hook must end the process on it instead
    // of choosing a stall reason.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(1);
            m.fix();
            m.thread(0, 0)->x_threadState = 7;
            Thread_changing_state(m.thread(0, 0));
        },
        "Thread_changing_state: unknown state 7");
}

TEST(CoreSwitch, WarningsPrintTheInstructionAndGoOn)
{
    CoreMachine m(1);
    m.fix();
    IOPDesc *iop = get_Instruction(m.thread(0, 0));
    // This iop was never fetched, so its word and decoded row are filled in by hand for the
    // warning to print.
    iop->word = 0x7C221A14;
    iop->row = Processor_Decode_Instruction(m.thread(0, 0)->processor, iop->word);
    SinkCapture out;
    EXPECT_EQ(VANTOR_WARN(iop, "late %d", 3), 0);
    EXPECT_NE(out.text().find("ins=0x7C221A14: add"), std::string::npos) << out.text();
    EXPECT_EQ(out.text().find("late 3"), std::string::npos); // the warning call is silent
    // Hands back the record taken with get_Instruction above; the death test has no such call
    // because its process ends first.
    return_Instruction(iop);
}

} // namespace
