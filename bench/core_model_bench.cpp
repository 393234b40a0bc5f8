// Building the cycle-level core model (CycleCore_fix) for machines of 1 to 16 cores of four
// threads: the time it takes, the stage jobs per core, and the resident memory it adds per core
// (job stacks are reserved, not touched, until a job runs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/core_config.h"
#include "core/core_model.h"
#include "kernel/tsim.h"
#include "machine/default_values.h"
#include "machine/machine_lifecycle.h"
#include "processor/records/generic_machine.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/property_list.h"
#include "runtime/psv.h"

namespace
{

// Measures what CycleCore_fix adds to a machine that already exists. Each iteration creates a
// machine with the timer stopped, samples its job count and resident memory, times only the fix,
// samples again and destroys the machine. The differences are divided by the number of cores.
long resident_kb()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size in pages; with 4 KB pages, 1,000 pages
        // give 4,000 KB. A failed read yields 0.
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int count_jobs(GenericMachine *machine)
{
    int n = 0;
    for (job_s *job = machine->tsim->dynamic_head; job; job = job->dynamic_next)
        n++;
    return n;
}

GenericMachine *new_machine(int cores)
{
    // The serial number gives each property list a name of its own, as a new one is made per
    // iteration.
    static int serial = 0;
    regress_mode = 1;
    useXterms = 0;
    if (!PSV_List) Init_PSV_Table();
    std::string name = "core-bench-" + std::to_string(++serial);
    PropertyList *list = PropertyList__New(name.c_str());
    auto set = [&](const char *key, const char *value) {
        PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
    };
    set("machine_type", "myrrin");
    set("processor/type", "Ervik");
    // The machine and processor types are set before the defaults are added, the thread and core
    // counts after them, so that these values stand.
    base_Add_Default_Values(list, "");
    set("processor/number_of_threads", "4");
    set("cpus", std::to_string(cores).c_str());
    CycleCore_create_default_property_list(nullptr, list);
    return GenericMachine_Create("bench", list);
}

void BM_CoreModelBuild(benchmark::State &state)
{
    int cores = (int)state.range(0);
    // This registration is process-wide, so it is cleared after the loop.
    Callbacks_register_cycle_core();
    double jobs_per_core = 0, kb_per_core = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GenericMachine *machine = new_machine(cores);
        int jobs_before = count_jobs(machine);
        long rss_before = resident_kb();
        state.ResumeTiming();
        CycleCore_fix(machine);
        state.PauseTiming();
        // Each iteration overwrites these two figures, so the counters report the last one.
        jobs_per_core = (double)(count_jobs(machine) - jobs_before) / cores;
        kb_per_core = (double)(resident_kb() - rss_before) / cores;
        Machine_Quit(machine);
        state.ResumeTiming();
    }
    Callback_Clear_function("CycleCore");
    state.counters["jobs_per_core"] = jobs_per_core;
    state.counters["resident_kb_per_core"] = kb_per_core;
}
BENCHMARK(BM_CoreModelBuild)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace
