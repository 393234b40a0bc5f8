// The lists a guest grows through firmware calls: N new property names written under one node and
// each read back (as the client interface's setprop and getprop do), and N new interrupt numbers
// configured and read back (as RTAS's set-xive and get-xive do). The counters give the time per
// name and per number, which stays flat as N grows: no look-up walks a list.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../tests/support/built_machine.h"
#include "devices/ppcic.h"
#include "guest/device_tree.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"

namespace
{

void BM_SetPropNewNames(benchmark::State &state)
{
    const int n = (int)state.range(0);
    char name[16];
    const uint8_t value = 1;
    for (auto _ : state) {
        OF_DeviceTree tree{};
        tree.built = 1;
        OF_AddNode(&tree, "/", NONE, 0, nullptr);
        OF_DeviceTreeNode *node = OF_AddNode(&tree, "/options", NONE, 0, nullptr);
        for (int i = 0; i < n; i++) {
            snprintf(name, sizeof name, "p%d", (int)(((int64_t)i * 7919) % n));
            OF_AddNode_Property_Byte_Array(&tree, "/options", name, &value, 1);
            benchmark::DoNotOptimize(of_find_property(node, name));
        }
        state.PauseTiming();
        while (OF_DeviceTreeNode *entry = tree.first) {
            tree.first = entry->next;
            of_free_device_node(entry);
        }
        OF_Empty_Device_Tree(&tree);
        state.ResumeTiming();
    }
    state.counters["per_name"] = benchmark::Counter(
        (double)state.iterations() * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetPropNewNames)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_InterruptNumbers(benchmark::State &state)
{
    const int32_t n = (int32_t)state.range(0);
    BuiltMachine built("fwl");
    ProcessorState *core = built.machine ? GenericMachine__Processor(built.machine, 0) : nullptr;
    ThreadState *thread = core ? &core->threads[0] : nullptr;
    PPCIC_s *controller = thread && thread->mcm ? PPCIC_Of_Chip(thread->mcm) : nullptr;
    if (!controller) {
        state.SkipWithError("no machine with an interrupt controller");
        return;
    }
    for (auto _ : state) {
        for (int32_t irq = 1; irq <= n; irq++)
            set_InterruptSource_Config(thread, irq, 0, (uint32_t)irq & 0xFF);
        uint32_t server = 0, priority = 0;
        for (int32_t irq = 1; irq <= n; irq++)
            get_InterruptSource_Config(thread, irq, &server, &priority);
        benchmark::DoNotOptimize(priority);
        state.PauseTiming();
        PPCIC_Free_Sources(controller);
        state.ResumeTiming();
    }
    state.counters["per_number"] = benchmark::Counter(
        (double)state.iterations() * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterruptNumbers)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
