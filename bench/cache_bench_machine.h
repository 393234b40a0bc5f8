// A machine record as the cache hierarchy needs it for benchmarks: one core of 8 threads in
// SIMPLE mode, an empty configuration (every default) and its own event kernel.
#pragma once

#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"

struct CacheBenchMachine {
    explicit CacheBenchMachine(const char *list_name)
    {
        machine.name = const_cast<char *>("bench");
        machine.num_mcms = 1;
        machine.total_cores = 1;
        machine.total_threads = 8;
        machine.processor_major = -1;
        machine.thread_major = -1;
        machine.mode = MODE_SIMPLE;
        machine.property_list = PropertyList__New(list_name);
        Initialize_FreqSpec(&machine.base_freq);
        Initialize_Machine_Time_Domain_Variables(&machine.time_domains);
        machine.tsim = tsim_new("bench");
    }
    ~CacheBenchMachine()
    {
        PropertyList__Delete(machine.property_list);
        tsim_free(machine.tsim);
    }
    CacheBenchMachine(const CacheBenchMachine &) = delete;
    CacheBenchMachine &operator=(const CacheBenchMachine &) = delete;

    GenericMachine machine{};
};
