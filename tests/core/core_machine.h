// A machine built from the default configuration with the core model registered: the thread count
// (and other keys that the defaults depend on) set before the defaults are added, further keys
// after, and the model's callbacks removed again with the machine.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/core_model.h"
#include "machine/default_values.h"
#include "machine/machine_lifecycle.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/property_list.h"
#include "runtime/psv.h"
#include "runtime/stop.h"

class CoreMachine
{
  public:
    using Keys = std::vector<std::pair<const char *, const char *>>;

    explicit CoreMachine(int threads = 4, const Keys &keys = {}, const Keys &before_defaults = {})
    {
        static int serial = 0;
        saved_regress_ = regress_mode;
        saved_xterms_ = useXterms;
        regress_mode = 1;
        useXterms = 0;
        if (!PSV_List) Init_PSV_Table();
        std::string name = "core-config-" + std::to_string(++serial);
        list = PropertyList__New(name.c_str());
        set("machine_type", "myrrin");
        set("processor/type", "Ervik");
        set("processor/number_of_threads", std::to_string(threads).c_str());
        for (const auto &key : before_defaults)
            set(key.first, key.second);
        base_Add_Default_Values(list, "");
        // The processor defaults set their own thread count: the test's count wins, and the core's
        // defaults follow it as they would for a processor type of that many threads.
        set("processor/number_of_threads", std::to_string(threads).c_str());
        CycleCore_create_default_property_list(nullptr, list);
        Callbacks_register_cycle_core();
        for (const auto &key : keys)
            set(key.first, key.second);
        machine = GenericMachine_Create("m", list);
    }
    CoreMachine(const CoreMachine &) = delete;
    CoreMachine &operator=(const CoreMachine &) = delete;

    ~CoreMachine()
    {
        if (machine)
            Machine_Quit(machine);
        else if (list)
            PropertyList__Delete(list);
        Callback_Clear_function("CycleCore");
        Start_The_Simulation();
        regress_mode = saved_regress_;
        useXterms = saved_xterms_;
    }

    void set(const char *key, const char *value)
    {
        PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
    }

    // Quits the machine now.
    void quit()
    {
        if (machine) Machine_Quit(machine);
        machine = nullptr;
        list = nullptr;
    }
    // Builds the model.
    void fix() { CycleCore_fix(machine); }
    CCoreConfig *config(int core = 0)
    {
        return ccoreGlobalConfig.core_config ? ccoreGlobalConfig.core_config[core] : nullptr;
    }
    CCoreState *core(int n = 0) { return ccoreArray.cores ? ccoreArray.cores[n] : nullptr; }
    ThreadState *thread(int core, int n)
    {
        ProcessorState *processor = GenericMachine__Processor(machine, core);
        return processor ? &processor->threads[n] : nullptr;
    }

    PropertyList *list = nullptr;
    GenericMachine *machine = nullptr;

  private:
    int saved_regress_ = 0;
    int saved_xterms_ = 1;
};
