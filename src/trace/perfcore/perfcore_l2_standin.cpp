// Stand-in of the L2-imitating PerfCore callback.
#include <iostream>

#include "kernel/job.h"
#include "runtime/message.h"
#include "trace/perfcore/perfcore_drivers.h"
#include "trace/perfcore/perfcore_l2.h"

// STAND-IN: L2 imitation is not built. The callback starts and ends its driver and stops the run
// after the last one; it issues no requests and gives no reports.
__attribute__((weak)) PerfCoreCBL2::PerfCoreCBL2(PerfCoreTop *t, unsigned core, CachesTop *c)
    : PerfCoreCBQuarn(t, core, c)
{
    if (t->driver != PERFCORE_DRIVER_TOVEL) sim_panic("unexpected cfg.driver %d", t->driver);
    driver = new Tovel_Driver();
}

__attribute__((weak)) PerfCoreCBL2::~PerfCoreCBL2()
{
    delete driver;
    driver = nullptr;
}

__attribute__((weak)) void PerfCoreCBL2::start(std::map<std::string, std::string> args)
{
    flags |= PCB_ACTIVE | PCB_STARTED;
    out = &std::cout;
    driver->init(this, out, args);
    top->activeDrivers++;
    if (top->job) job_set(top->job, 0);
}

__attribute__((weak)) void PerfCoreCBL2::end()
{
    deactivate();
    // A driver that was never started is not used.
    if (flags & PCB_STARTED) {
        driver->report(std::cout);
        driver->end();
    }
}

__attribute__((weak)) void PerfCoreCBL2::set_signals() {}
__attribute__((weak)) void PerfCoreCBL2::before_driver_cycle() {}
__attribute__((weak)) void PerfCoreCBL2::after_driver_cycle() {}
