// The cycle-level core's speed: simulated instructions committed per host second (MIPS) on a
// one-thread core running a register-only integer loop and a branchy loop whose branches follow an
// LFSR bit, with the instructions per cycle the model reached and the event-kernel dispatches (job switches)
// per simulated cycle.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/core/core_rig.h"
#include "core/core_pipeline.h"
#include "processor/records/thread_state.h"

namespace
{

// Sixteen adds in four chains and a bdnz, counted by CTR from 0x7FFF0000.
const std::vector<uint32_t> INTEGER_LOOP = {
    0x3c807fff, 0x7c8903a6, 0x38a00001, 0x7c632a14, 0x7cc62a14, 0x7ce72a14, 0x7d082a14,
    0x7c633214, 0x7cc63a14, 0x7ce74214, 0x7d081a14, 0x7c632a14, 0x7cc62a14, 0x7ce72a14,
    0x7d082a14, 0x7c633214, 0x7cc63a14, 0x7ce74214, 0x7d081a14, 0x4200ffc0, 0x48000000,
};

// A 16-bit Galois LFSR step and two conditional branches on its bits per iteration.
const std::vector<uint32_t> BRANCHY_LOOP = {
    0x3c807fff, 0x7c8903a6, 0x38601234, 0x7869f842, 0x706a0001, 0x41820008, 0x6929b400,
    0x7d234b78, 0x706b0004, 0x41820008, 0x398c0001, 0x4200ffe0, 0x48000000,
};

void run_program(benchmark::State &state, const std::vector<uint32_t> &words)
{
    const uint64_t cycles = (uint64_t)state.range(0);
    uint64_t instructions = 0, simulated = 0, switches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            CoreRig r;
            CycleCore_adjust_ii_iops(r.core, 1);
            r.write(0x1000, words);
            r.t->thread->PC.value = 0x1000;
            uint64_t before = r.t->thread->Instruction_Number;
            uint64_t dispatched = r.m.machine->tsim->dispatch_count;
            state.ResumeTiming();
            r.run(cycles);
            state.PauseTiming();
            instructions += r.t->thread->Instruction_Number - before;
            switches += r.m.machine->tsim->dispatch_count - dispatched;
            simulated += cycles;
            CycleCore_adjust_ii_iops(r.core, 0);
        }
        state.ResumeTiming();
    }
    state.counters["MIPS"] = benchmark::Counter((double)instructions / 1e6, benchmark::Counter::kIsRate);
    state.counters["IPC"] = (double)instructions / (double)simulated;
    state.counters["dispatches_per_cycle"] = (double)switches / (double)simulated;
}

void BM_CycleCoreIntegerLoop(benchmark::State &state)
{
    run_program(state, INTEGER_LOOP);
}
BENCHMARK(BM_CycleCoreIntegerLoop)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_CycleCoreBranchyLoop(benchmark::State &state)
{
    run_program(state, BRANCHY_LOOP);
}
BENCHMARK(BM_CycleCoreBranchyLoop)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
