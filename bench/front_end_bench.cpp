// The cycle-level core's front end on its own: fetch of one block (thread selection, translation,
// instruction-cache read) and its branch scan (prediction of each branch, fetch-buffer push), in
// scanned instructions per host second, over straight-line code and over code with a conditional
// branch every fourth instruction. The fetch buffer and branch queue are emptied before each block
// (that flush is part of the time measured).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/core/core_rig.h"
#include "core/core_pipeline.h"
#include "core/ifetch.h"
#include "processor/records/thread_state.h"

namespace
{

constexpr uint64_t BASE = 0x1000;
constexpr int BLOCKS = 8; // 32-byte blocks fetched per pass

// 64 words: adds, or adds with a forward conditional branch (bne +8) every fourth word.
std::vector<uint32_t> code(bool branchy)
{
    std::vector<uint32_t> words;
    for (int k = 0; k < 4 * BLOCKS * 2; k++)
        words.push_back(branchy && k % 4 == 3 ? 0x40820008 : 0x7c632a14);
    return words;
}

void run_front_end(benchmark::State &state, bool branchy)
{
    // Without an EAT nothing waits for commit; the rig's commit never runs here.
    CoreRig r(CoreMachine::Keys{{"core/eat_size", "0"}});
    CycleCore_adjust_ii_iops(r.core, 1);
    r.write(BASE, code(branchy));
    uint64_t scanned = 0;
    uint64_t failed = 0;
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; b++) {
            IFU_flush(r.t);        // room in the fetch buffer and the branch queue for the block
            r.t->stall_reason = 0; // bubbles a taken branch charged are not waited out here
            if (r.fetch(BASE + 32 * (uint64_t)b))
                scanned += 8;
            else
                failed++;
        }
    }
    if (failed) state.SkipWithError("a fetch found no room or missed");
    CycleCore_adjust_ii_iops(r.core, 0);
    state.counters["MIPS"] = benchmark::Counter((double)scanned / 1e6, benchmark::Counter::kIsRate);
}

void BM_FrontEndStraightLine(benchmark::State &state)
{
    run_front_end(state, false);
}
BENCHMARK(BM_FrontEndStraightLine);

void BM_FrontEndBranchy(benchmark::State &state)
{
    run_front_end(state, true);
}
BENCHMARK(BM_FrontEndBranchy);

} // namespace
