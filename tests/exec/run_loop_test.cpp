// The thread job, its chunk loop and the one-instruction interpreter running guest words from RAM.
#include <gtest/gtest.h>

#include <vector>

#include "exec/memory_triggers.h"
#include "exec/pc_triggers.h"
#include "exec/run_machine.h"
#include "exec/thread_job.h"
#include "kernel/arbiter.h"
#include "kernel/job.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/regs/msr_rules.h"
#include "processor/time/time_domain.h"
#include "runtime/plugin_events.h"
#include "support/sink_capture.h"
#include "translator/imix.h"

namespace
{

constexpr uint32_t LI_R3_5 = 0x38600005;
constexpr uint32_t ADDI_R3_R3_1 = 0x38630001;
constexpr uint32_t B_SELF = 0x48000000;

TEST(RunLoop, ThreeInstructionsInEitherByteOrder)
{
    for (bool le : {false, true}) {
        SCOPED_TRACE(le ? "little-endian" : "big-endian");
        RunMachine r;
        ASSERT_TRUE(r.ok());
        if (le) r.t->MSR.value |= 1;
        r.program(0x100, {LI_R3_5, ADDI_R3_R3_1, B_SELF});
        r.run(3);
        EXPECT_EQ(r.t->GPR[3].value, 6u);
        EXPECT_EQ(r.t->PC.value, 0x108u);
        EXPECT_EQ(stop_simulation, (uint32_t)STOP_INSTRUCTION_COUNT);
        EXPECT_EQ(r.t->stop_after_instructions, ~0ull);
        EXPECT_EQ(r.m.machine->instruction_count, 3u);
        EXPECT_EQ(r.t->Instruction_Number, 3u);
        // Each instruction costs one cycle, and the branch to itself halts the thread for the halt
        // delay: the kernel stopped at the third instruction's start and the thread's job is due
        // one cycle later.
        EXPECT_EQ(r.now(), (2 + BogusHaltDelay) * r.tpc());
        EXPECT_EQ(r.t->job->proxy.tick, (3 + BogusHaltDelay) * r.tpc());
    }
}

// Sets chunk_instruction_limit for one test.
struct ChunkLimit {
    explicit ChunkLimit(int32_t limit) { chunk_instruction_limit = limit; }
    ~ChunkLimit() { chunk_instruction_limit = -1; }
};

TEST(RunLoop, SimpleModeDelaysEachInstructionByItsCycles)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.m.machine->mode, (uint32_t)MODE_SIMPLE);
    r.core->cpi = 5.0f;
    r.program(0x100, {LI_R3_5, ADDI_R3_R3_1, B_SELF});
    r.run(2);
    EXPECT_EQ(r.now(), 5 * r.tpc());
    EXPECT_EQ(r.t->job->proxy.tick, 10 * r.tpc());
}

TEST(RunLoop, ChunkyChunksCostOneCyclePerInstruction)
{
    ChunkLimit limit(10);
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.core->cpi = 5.0f;
    r.program(0x100, {LI_R3_5, ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
    r.run(4);
    EXPECT_EQ(r.t->GPR[3].value, 8u);
    // On a new machine (cycle limit 0) the chunks at cycles 0 and 1 hold one instruction each;
    // the chunk at cycle 2 takes the other two and its time is applied once at its end.
    EXPECT_EQ(r.now(), 2 * r.tpc());
    EXPECT_EQ(r.t->job->proxy.tick, 4 * r.tpc());
    EXPECT_EQ(r.t->chunk_mode, 0);
    EXPECT_EQ(r.t->job->chunky, 0);
}

int interrupt_and_claim(ThreadState *, uint32_t word)
{
    Stop_The_Simulation(STOP_USER_INTERRUPT);
    return word == 0;
}

TEST(RunLoop, OnlyAUserInterruptAloneLetsAChunkyChunkGoOn)
{
    ChunkLimit limit(10);
    {
        RunMachine r;
        ASSERT_TRUE(r.ok());
        r.m.machine->cycle_limit = 1000;
        r.t->host_call_hook = interrupt_and_claim;
        r.program(0x100, {0, LI_R3_5, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
        r.run(4);
        EXPECT_EQ(stop_simulation, (uint32_t)(STOP_USER_INTERRUPT | STOP_INSTRUCTION_COUNT));
        EXPECT_EQ(r.t->Instruction_Number, 4u);
        EXPECT_EQ(r.t->GPR[3].value, 7u);
    }
    {
        RunMachine r;
        ASSERT_TRUE(r.ok());
        r.m.machine->cycle_limit = 1000;
        r.core->options[PO_STOP_ON_ILLEGAL_INSTRUCTION] = 1;
        r.program(0x100, {LI_R3_5, 0, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
        SinkCapture sink;
        r.run(10);
        EXPECT_EQ(stop_simulation, (uint32_t)STOP_QUARN_ERROR);
        EXPECT_EQ(r.t->Instruction_Number, 2u); // the failed word is counted; nothing after it runs
        EXPECT_EQ(r.t->GPR[3].value, 5u);
    }
}

// SIMPLE runs instruction after instruction without leaving the thread's job while nothing else
// is due; the tests below change, in the middle of such a run, what that shortcut depends on.

// What a kernel loop saw each time it ran: the tick, the thread's count and r3.
struct Sighting {
    uint64_t tick, count, r3;
    bool operator==(const Sighting &) const = default;
};
struct Watcher {
    ThreadState *thread;
    std::vector<Sighting> seen;
};
void watch(loop_s *loop, void *argument)
{
    auto *w = static_cast<Watcher *>(argument);
    w->seen.push_back({loop->job.tsim->now, w->thread->Instruction_Number, w->thread->GPR[3].value});
}

TEST(SimpleRun, AnotherJobDueMidRunRunsAtItsTick)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.core->cpi = 1.0f;
    r.program(0x100, {LI_R3_5});
    for (int i = 0; i < 10; i++)
        r.program(0x104 + 4 * i, {ADDI_R3_R3_1});
    r.program(0x12C, {B_SELF});
    uint64_t tpc = r.tpc();
    Watcher w{r.t, {}};
    loop_s *loop = loop_new(r.m.machine->tsim, 3 * tpc, watch, &w);
    ASSERT_NE(loop, nullptr);
    r.run(10);
    // The thread's instruction n ends at tick n; the loop, due at ticks 3, 6 and 9, runs when the
    // thread's delay reaches its tick, before the thread's next instruction.
    std::vector<Sighting> expected = {{3 * tpc, 3, 7}, {6 * tpc, 6, 10}, {9 * tpc, 9, 13}};
    EXPECT_EQ(w.seen, expected);
    EXPECT_EQ(r.t->GPR[3].value, 14u);
    loop_set(loop, 0);
    loop_free(loop);
}

// Host-call hooks on the undecodable word 0 that change the run's inputs in the middle of a run.
struct Probe {
    int calls = 0;
    int chunk_mode_seen = -1;
} probe;
int set_chunk_limit(ThreadState *thread, uint32_t word)
{
    if (probe.calls++ == 0)
        chunk_instruction_limit = 10;
    else
        probe.chunk_mode_seen = thread->chunk_mode;
    return word == 0;
}

TEST(SimpleRun, ChunksSetMidRunTakeOverAtTheNextInstruction)
{
    ChunkLimit limit(-1);
    probe = {};
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.m.machine->cycle_limit = 1000;
    r.t->host_call_hook = set_chunk_limit;
    r.program(0x100, {0, ADDI_R3_R3_1, 0, ADDI_R3_R3_1, B_SELF});
    r.run(4);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.chunk_mode_seen, 1); // the second hook ran inside a chunk
    EXPECT_EQ(r.t->GPR[3].value, 2u);
    EXPECT_EQ(r.t->chunk_mode, 0);
}

int commits = 0;
int count_commit(IOPDesc *)
{
    commits++;
    return 0;
}

TEST(SimpleRun, ListenerAddedBetweenRunsSeesEveryLaterInstruction)
{
    commits = 0;
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.program(0x100, {LI_R3_5, ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
    r.run(2);
    EXPECT_EQ(commits, 0);
    ASSERT_NE(RegisterListener("Event_Instruction_Commit", reinterpret_cast<void *>(count_commit), nullptr),
              nullptr);
    r.run(3);
    EXPECT_EQ(commits, 3);
    ASSERT_EQ(UnRegisterListener("Event_Instruction_Commit", reinterpret_cast<void *>(count_commit)), 1);
    r.run(1);
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(r.t->GPR[3].value, 9u);
}

// Call-outs inside a run, with no command, that switch on per-instruction work: a cost per
// instruction written directly by a host-call hook (an instruction cut short), a commit listener
// from a memory trigger's callback (inside a store's routine).
int switch_on_from_hook(ThreadState *thread, uint32_t word)
{
    thread->processor->cpi = 3.0f;
    return word == 0;
}
int32_t switch_on_from_trigger(void *, ThreadState *, uint64_t, int64_t, int32_t, uint64_t)
{
    RegisterListener("Event_Instruction_Commit", reinterpret_cast<void *>(count_commit), nullptr);
    return 0;
}

TEST(SimpleRun, SwitchesTurnedOnInsideTheRunTakeEffectAtTheNextInstruction)
{
    constexpr uint32_t STW_R3_0X800_R0 = 0x90600800;
    for (bool from_trigger : {false, true}) {
        SCOPED_TRACE(from_trigger ? "memory trigger" : "host-call hook");
        commits = 0;
        RunMachine r;
        ASSERT_TRUE(r.ok());
        r.t->host_call_hook = switch_on_from_hook;
        if (from_trigger) {
            ASSERT_NE(Trigger_Memory__Add(r.m.machine, 0x800, 0x803, 0, MEMORY_TRIGGER_WRITE, 0,
                                          switch_on_from_trigger, nullptr),
                      nullptr);
        }
        r.program(0x100,
                  {ADDI_R3_R3_1, from_trigger ? STW_R3_0X800_R0 : 0, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
        r.run(1);
        uint64_t tick = r.t->job->proxy.tick;
        r.run(3);
        // The store is committed after its routine. The cut-short instruction costs nothing, the
        // two additions after it the new cost.
        EXPECT_EQ(commits, from_trigger ? 3 : 0);
        if (!from_trigger) {
            EXPECT_EQ(r.t->job->proxy.tick - tick, 6 * r.tpc());
        }
        EXPECT_EQ(r.t->GPR[3].value, 3u);
        UnRegisterListener("Event_Instruction_Commit", reinterpret_cast<void *>(count_commit));
        if (from_trigger)
            Trigger_Memory__Delete(Trigger_Memory__Remove(r.m.machine, 0x800, 0x803, MEMORY_TRIGGER_WRITE));
    }
}

// A memory trigger's callback inside a store's routine that sets instruction triggers on the
// next two instructions (effective and real addresses, equal in real mode).
std::vector<uint64_t> pc_hits;
int32_t record_pc(void *, ThreadState *, uint64_t address, int64_t, int32_t, uint64_t)
{
    pc_hits.push_back(address);
    return 0;
}
int32_t add_pc_triggers(void *data, ThreadState *, uint64_t, int64_t, int32_t, uint64_t)
{
    auto *machine = static_cast<GenericMachine *>(data);
    Trigger_PC__Add(machine, 0x108, record_pc, nullptr);
    Trigger_RealPC__Add(machine, 0x10C, record_pc, nullptr);
    return 0;
}

TEST(SimpleRun, InstructionTriggersSetInsideAnInstructionFireAtTheNextOnes)
{
    pc_hits.clear();
    RunMachine r;
    ASSERT_TRUE(r.ok());
    ASSERT_NE(Trigger_Memory__Add(r.m.machine, 0x800, 0x803, 0, MEMORY_TRIGGER_WRITE, 0, add_pc_triggers,
                                  r.m.machine),
              nullptr);
    r.program(0x100, {ADDI_R3_R3_1, 0x90600800 /* stw r3,0x800(0) */, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
    r.run(4);
    EXPECT_EQ(pc_hits, (std::vector<uint64_t>{0x108, 0x10C}));
    EXPECT_EQ(r.t->GPR[3].value, 3u);
    Trigger_PC__Delete(Trigger_PC__Remove(r.m.machine, 0x108));
    Trigger_RealPC__Delete(Trigger_RealPC__Remove(r.m.machine, 0x10C));
    Trigger_Memory__Delete(Trigger_Memory__Remove(r.m.machine, 0x800, 0x803, MEMORY_TRIGGER_WRITE));
}

uint64_t mix_total(ThreadState *thread)
{
    uint64_t *mix = SelectImixTable(thread, thread->MSR.value);
    uint64_t total = 0;
    for (int i = 0; mix && i < NUM_INSTRUCTION_MIX_COUNTERS; i++)
        total += mix[i];
    return total;
}

TEST(SimpleRun, InstructionMixSwitchedOnBetweenRunsCountsTheLaterInstructions)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.program(0x100, {LI_R3_5, ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
    r.run(1);
    trc_imix_on();
    uint64_t before = mix_total(r.t);
    r.run(2);
    EXPECT_EQ(mix_total(r.t) - before, 2u);
    trc_imix_off();
    r.run(1);
    EXPECT_EQ(r.t->GPR[3].value, 8u);
}

// A guest instruction that stops its own thread, with nothing else watched: after a power-saving
// stop the thread is disabled and the processor stalled, and the instruction after it must not run.
TEST(SimpleRun, ThreadStoppedByItsOwnInstructionRunsNoFurther)
{
    constexpr uint32_t STOP = 0x4C000364; // nap
    RunMachine r;
    ASSERT_TRUE(r.ok());
    r.program(0x100, {ADDI_R3_R3_1, ADDI_R3_R3_1, STOP, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
    r.run(5);
    EXPECT_EQ(r.t->x_smt_enable, 0);
    EXPECT_EQ(r.core->x_cpuState, (uint32_t)CPU_STALLED);
    EXPECT_EQ(r.t->Instruction_Number, 3u);
    EXPECT_EQ(r.t->GPR[3].value, 2u);
}

// A commit listener that notes the kernel's clock at every instruction and, at the third, halves
// the core's frequency directly (no command): a step with a listener reads the ticks per cycle at
// its start, so the third instruction still costs the old ticks and the later ones the new (from
// the third on, no other job is due and the loop moves the clock itself).
struct FrequencyProbe {
    ThreadState *thread = nullptr;
    std::vector<uint64_t> ticks;
} frequency_probe;
int halve_frequency_at_third(IOPDesc *)
{
    ThreadState *thread = frequency_probe.thread;
    frequency_probe.ticks.push_back(thread->machine->tsim->now);
    if (frequency_probe.ticks.size() == 3) {
        time_domain *domain = thread->processor->core_domain;
        Define_FreqSpec_Frequency(domain->spec, domain->frequency / 2);
    }
    return 0;
}

TEST(SimpleRun, FrequencyChangedByAListenerCostsFromTheNextInstruction)
{
    RunMachine r;
    ASSERT_TRUE(r.ok());
    frequency_probe = {r.t, {}};
    uint64_t tpc = r.tpc();
    uint64_t frequency = r.core->core_domain->frequency;
    ASSERT_EQ(frequency % 2, 0u);
    r.program(0x100, {ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, ADDI_R3_R3_1, B_SELF});
    ASSERT_NE(RegisterListener("Event_Instruction_Commit", reinterpret_cast<void *>(halve_frequency_at_third),
                               nullptr),
              nullptr);
    r.run(5);
    UnRegisterListener("Event_Instruction_Commit", reinterpret_cast<void *>(halve_frequency_at_third));
    ASSERT_EQ(r.tpc(), 2 * tpc);
    const std::vector<uint64_t> &t = frequency_probe.ticks;
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[3] - t[2], tpc);
    EXPECT_EQ(t[4] - t[3], 2 * tpc);
    Define_FreqSpec_Frequency(r.core->core_domain->spec, frequency);
}

} // namespace
