// A machine built from the default configuration with the core model registered: the thread count
// (and other keys that the defaults depend on) set before the defaults are added, further keys
// after, and the model's callbacks removed again with the machine.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/core_model.h"
#include "interrupts/exception_table.h"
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

    // With core_defaults_for_threads off, the core's defaults stay those of the processor type's
    // own thread count, as when a user changes the count of a configuration.
    explicit CoreMachine(int threads = 4, const Keys &keys = {}, bool core_defaults_for_threads = true)
    {
        static int serial = 0;
        saved_regress_ = regress_mode;
        saved_xterms_ = useXterms;
        regress_mode = 1;
        useXterms = 0;
        if (!PSV_List) Init_PSV_Table();
        // The interrupt vectors and priorities, as the program's start-up fills them: without
        // them an interrupt the core delivers would send the thread to address 0.
        static const bool exceptions_ready = (Init_ExceptionStructures(), true);
        (void)exceptions_ready;
        std::string name = "core-config-" + std::to_string(++serial);
        list = PropertyList__New(name.c_str());
        set("machine_type", "myrrin");
        set("processor/type", "Ervik");
        set("processor/number_of_threads", std::to_string(threads).c_str());
        base_Add_Default_Values(list, "");
        // The processor defaults set their own thread count. The core's defaults follow either the
        // type's count or the test's, as they would for a processor type of that many threads.
        if (!core_defaults_for_threads) CycleCore_create_default_property_list(nullptr, list);
        set("processor/number_of_threads", std::to_string(threads).c_str());
        if (core_defaults_for_threads) CycleCore_create_default_property_list(nullptr, list);
        for (const auto &key : keys)
            set(key.first, key.second);
        Callbacks_register_cycle_core();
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
