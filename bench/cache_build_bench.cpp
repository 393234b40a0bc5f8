// Building and tearing down the whole cache hierarchy of the default configuration (one core of
// 8 threads): every unit's arrays (the L3 alone holds about 4.7 million line records), queues,
// pools and statistics. Reading the configuration is outside the timed part.
#include <benchmark/benchmark.h>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache_bench_machine.h"

namespace
{

void BM_BuildDefaultHierarchy(benchmark::State &state)
{
    CacheBenchMachine bench("cache-build-bench");
    GenericMachine &machine = bench.machine;
    for (auto _ : state) {
        state.PauseTiming();
        Cache_config_init(nullptr, &machine, machine.property_list);
        state.ResumeTiming();
        Cache_fix(&machine);
        Cache_quit(nullptr, &machine);
    }
}
BENCHMARK(BM_BuildDefaultHierarchy)->Unit(benchmark::kMillisecond);

} // namespace
