// The PerfCore job's loop on a one-core machine: per cycle one before_driver_cycle, one driver
// cycle and one after_driver_cycle, with the driver issuing an L2-hit load every 16 cycles (the
// load's reports and beats come back through the pending list). Building the machine is outside
// the timed part; items are PerfCore cycles.
#include <benchmark/benchmark.h>

#include "kernel/tsim.h"
#include "machine/default_values.h"
#include "machine/machine_lifecycle.h"
#include "processor/records/generic_machine.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/property_list.h"
#include "runtime/psv.h"
#include "runtime/stop.h"
#include "trace/perfcore/perfcore_quarn.h"

// The callback's seam for drivers that replace the built one.
struct PerfCoreTestAccess {
    static void set_driver(PerfCoreCBQuarn *cb, PerfCoreBase *driver)
    {
        delete cb->driver;
        cb->driver = driver;
    }
};

namespace
{

class LoadEvery16 : public PerfCoreBase
{
  public:
    explicit LoadEvery16(uint64_t cycles) : left_(cycles) {}
    void init(PerfCoreCB *cb, std::ostream *, std::map<std::string, std::string>) override { cb_ = cb; }
    void cycle() override
    {
        if ((left_ & 15) == 0) {
            cb_->mLoadReq[0].mRequest = 1;
            cb_->mLoadReq[0].mAddr = 0x1040;
            cb_->mLoadReq[0].mTag = (uint8_t)(left_ >> 4);
        }
        if (--left_ == 0) cb_->mDone = 1;
    }
    void end() override {}
    void report(std::ostream &) override {}

  private:
    uint64_t left_;
    PerfCoreCB *cb_ = nullptr;
};

void BM_PerfCoreCycles(benchmark::State &state)
{
    const uint64_t cycles = (uint64_t)state.range(0);
    regress_mode = 1;
    useXterms = 0;
    if (!PSV_List) Init_PSV_Table();
    Callbacks_register_cache();
    Callbacks_register_bus();
    Callbacks_register_memory_unit();
    Callbacks_register_perfcore_model();
    for (auto _ : state) {
        state.PauseTiming();
        PropertyList *list = PropertyList__New("perfcore-bench");
        auto set = [&](const char *k, const char *v) {
            PropertyList__UpdatePropertyValue(list, k, v, nullptr, 1);
        };
        set("machine_type", "myrrin");
        set("processor/type", "Ervik");
        base_Add_Default_Values(list, "");
        set("perfcore", "true");
        set("processor/number_of_threads", "1");
        set("memory_size", "64M");
        GenericMachine *machine = GenericMachine_Create("bench", list);
        PerfCoreCBQuarn *cb = globalPerfCoreTop.callbacks[0];
        cb->loadL2(0, 0, 0, 0x1040, cL2_M, 0, {}, 0);
        PerfCoreTestAccess::set_driver(cb, new LoadEvery16(cycles));
        cb->start({});
        Start_The_Simulation();
        state.ResumeTiming();
        tsim_run(machine->tsim, &stop_simulation);
        state.PauseTiming();
        Machine_Quit(machine);
        currentMachine = nullptr;
        Start_The_Simulation();
        state.ResumeTiming();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * cycles));
    state.counters["requests"] = (double)perfcore_requests;
}
BENCHMARK(BM_PerfCoreCycles)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
