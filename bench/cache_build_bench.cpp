// Building and tearing down the whole cache hierarchy of the default configuration (one core of
// 8 threads): every unit's arrays (the L3 alone holds about 4.7 million line records), queues,
// pools and statistics. Reading the configuration is outside the timed part.
#include <benchmark/benchmark.h>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"

namespace
{

void BM_BuildDefaultHierarchy(benchmark::State &state)
{
    GenericMachine machine{};
    machine.name = const_cast<char *>("bench");
    machine.num_mcms = 1;
    machine.total_cores = 1;
    machine.total_threads = 8;
    machine.processor_major = -1;
    machine.thread_major = -1;
    machine.mode = MODE_SIMPLE;
    machine.property_list = PropertyList__New("cache-build-bench");
    Initialize_FreqSpec(&machine.base_freq);
    Initialize_Machine_Time_Domain_Variables(&machine.time_domains);
    machine.tsim = tsim_new("bench");
    for (auto _ : state) {
        state.PauseTiming();
        Cache_config_init(nullptr, &machine, machine.property_list);
        state.ResumeTiming();
        Cache_fix(&machine);
        Cache_quit(nullptr, &machine);
    }
    PropertyList__Delete(machine.property_list);
    tsim_free(machine.tsim);
}
BENCHMARK(BM_BuildDefaultHierarchy)->Unit(benchmark::kMillisecond);

} // namespace
