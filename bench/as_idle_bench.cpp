// What the AS message unit's per-cycle job costs while it has nothing to do: a default machine
// with the unit runs its event kernel for a number of the unit's cycles, the threads stopped, so
// the unit's job is what runs at every cycle. The figure is the time per AS cycle.
#include <benchmark/benchmark.h>

#include "../tests/support/built_machine.h"
#include "coproc/nest/as.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/time/time_domain.h"

namespace
{

constexpr uint64_t AS_BASE = 0x7000000000ULL;
constexpr uint64_t AS_HZ = 200000000;
constexpr uint64_t AS_CYCLES = 100000;

void BM_AsIdleCycles(benchmark::State &state)
{
    BuiltMachine built("asb");
    GenericMachine *machine = built.machine;
    if (!machine || as_create(machine->mcms[0], AS_BASE, AS_HZ) != 1) {
        state.SkipWithError("no machine with an AS unit");
        return;
    }
    const time_domain *domain = as_of(machine->mcms[0])->domain;
    const uint64_t ticks = AS_CYCLES * (domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1);
    for (auto _ : state)
        run_ticks(machine, ticks);
    state.counters["as_cycles_per_s"] =
        benchmark::Counter((double)state.iterations() * AS_CYCLES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsIdleCycles)->Unit(benchmark::kMillisecond);

} // namespace
