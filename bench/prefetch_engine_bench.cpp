// The data prefetch engine's cost on the L1's access path: every access is offered to the stream
// table (PE_recv_l1c_access) and a miss that no stream expected goes to the detectors
// (PE_recv_l1c_miss). Eight interleaved ascending streams (each confirmed step schedules its
// prefetches; a stream that reaches the end of its page stops and a new one is detected), and
// accesses with no pattern that only churn the detection queues. The issuer jobs do not run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "cache/dprefetch.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/property_list.h"

namespace
{

constexpr uint64_t kLine = 128;
constexpr uint64_t kStreams = 8;
constexpr uint64_t kSteps = 256; // lines per stream per pass: 8 pages of 4 KB

struct Rig {
    tsim_s *tsim = tsim_new("bench");
    GenericMachine *machine = QUARN_ZALLOC(1, GenericMachine);
    PropertyList *list = PropertyList__New("bench");
    PEConfig *config = nullptr;
    PrefEngine *engine = nullptr;
    Rig()
    {
        machine->tsim = tsim;
        PE_config_init(&config, list, 0);
        engine = PE_new(machine, config, nullptr, nullptr);
    }
    ~Rig()
    {
        PE_delete(engine);
        QUARN_FREE(machine);
        PropertyList__Delete(list);
        tsim_free(tsim);
    }
    // One access as the L1 reports it: offered to the streams, then a miss when none expected it.
    void access(uint64_t pa)
    {
        AXD a = INITIAL_AXD;
        a.ea = a.orig_ea = a.pa = pa;
        a.size = 8;
        if (!PE_recv_l1c_access(engine, &a, CACHE_OP_LOAD)) PE_recv_l1c_miss(engine, &a, CACHE_OP_LOAD);
    }
};

void BM_PrefetchEngineStreams(benchmark::State &state)
{
    Rig rig;
    if (!rig.engine) {
        state.SkipWithError("no engine: the default mode is OFF");
        return;
    }
    uint64_t pass = 0;
    for (auto _ : state) {
        uint64_t base = 0x10000000 + (pass++ % 64) * kStreams * kSteps * kLine;
        for (uint64_t k = 0; k < kSteps; k++)
            for (uint64_t j = 0; j < kStreams; j++)
                rig.access(base + j * kSteps * kLine + k * kLine);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)(kStreams * kSteps));
    const uint64_t *n = rig.engine->stats->counter;
    state.counters["streams"] = (double)n[PES_STREAMS + 3 + PE_HW];
    state.counters["stream_hits"] = (double)n[PES_S_STREAM_HITS];
}
BENCHMARK(BM_PrefetchEngineStreams);

void BM_PrefetchEngineNoPattern(benchmark::State &state)
{
    Rig rig;
    if (!rig.engine) {
        state.SkipWithError("no engine: the default mode is OFF");
        return;
    }
    uint64_t x = 88172645463325252ull;
    for (auto _ : state) {
        for (int i = 0; i < 2048; i++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            rig.access((x & 0x3FFFFFF80ull) | 0x10);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_PrefetchEngineNoPattern);

} // namespace
