// The PerfCore model: configuration, the build that takes the machine over, the job "perfcore"
// that clocks the started drivers, quit and the configuration listing.
#include "trace/perfcore/perfcore.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/l2cache.h"
#include "cache/perfcore_needs.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/stop.h"
#include "runtime/tcl_output.h"
#include "trace/hooks/perfcore_commands.h"
#include "trace/perfcore/perfcore_l2.h"
#include "trace/perfcore/perfcore_drivers.h"
#include "trace/perfcore/perfcore_nuvar.h"

// Sets up, builds, clocks and tears down the trace-driven core model around one shared record,
// globalPerfCoreTop. PerfCore_config_init reads the settings into it and rejects imitation and
// driver pairs that do not fit. PerfCore_fix then fixes the caches, derives geometry and clock,
// and creates one callback per core plus the job that runs one of the two driver loops. Each loop
// takes the active callbacks through a cycle, then advances currentCycle. The enable and fixed
// flags enforce the order: PerfCore_fix works once per configuration, and PerfCore_quit only after
// it.
PerfCoreTop globalPerfCoreTop{};
// 0 while no model is built, 1 when cores are imitated, 2 when L2s are. PerfCore_config_fix sets
// it, PerfCore_quit clears it, and PerfCore_prefetch_done tests it to choose the L2 form of the
// completion.
int perfCoreType = 0;
uint64_t perfcore_requests = 0;

namespace
{
const char *const SECTION = "perfcore";

uint64_t int_key(PropertyList *list, const char *key, uint64_t value)
{
    return get_plist_int_wd(list, SECTION, 0, key, value);
}

void wait_cycles(uint64_t ticks)
{
    if (ticks) current_delay_ticks(ticks);
}

// Waits to the next cycle boundary of the domain and takes its cycle count and tick.
void align(PerfCoreTop *t)
{
    // Without a domain, or with a zero period, one tick counts as a cycle, which keeps the modulo
    // below defined. With a period of 8 at tick 13, the remainder is 5, so the job waits 3 ticks
    // and goes on at tick 16.
    uint64_t per = t->timeDomain ? t->timeDomain->ticks_per_cycle : 1;
    if (!per) per = 1;
    uint64_t now = tsim_now();
    if (now % per) current_delay_ticks(per - now % per);
    t->currentCycle = TD_get_current_cycles(t->timeDomain, nullptr);
    t->currentTick = tsim_now();
}

// One cycle of a started callback; true when its driver finished.
bool clock(PerfCoreTop *t, PerfCoreCBQuarn *cb)
{
    // The order is what makes signals visible: before_driver_cycle() fills the records, the driver
    // reads them and leaves its requests, and after_driver_cycle() clears the records and takes
    // the requests away.
    cb->mCycle = (uint32_t)t->currentCycle;
    cb->before_driver_cycle();
    cb->get_driver()->cycle();
    cb->after_driver_cycle();
    // A driver that met a fatal error has stopped the run and is done.
    return cb->mDone != 0 || !cb->failure().empty();
}
} // namespace

// The format pads to 20 columns on the left, so the leading blanks are skipped before the text is
// returned. It keeps six significant digits: 1234567 comes back as 1.23457e+06.
std::string double2str(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%20g", value);
    const char *p = text;
    while (*p == ' ')
        p++;
    return p;
}

std::string int2str(long value)
{
    char text[32];
    snprintf(text, sizeof text, "%ld", value);
    return text;
}

void tclPrint(Tcl_Interp *interp, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    SIM_TCLVPRINT(interp, format, args);
    va_end(args);
}

// Clearing fixed here is what lets PerfCore_fix run for this configuration. When the model is
// disabled, the return comes before the other settings are read, so they keep their earlier values
// and must not be relied on.
void PerfCore_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    PerfCoreTop &t = globalPerfCoreTop;
    t.outStream = nullptr;
    t.fixed = false;
    t.enable = get_plist_bit_wd(list, nullptr, -1, "perfcore", 0) != 0;
    if (!t.enable) return;

    const char *imitate = get_plist_string(list, SECTION, 0, "imitate");
    if (!imitate) imitate = "core";
    if (strcmp(imitate, "core") == 0)
        t.imitate = PERFCORE_IMITATE_CORE;
    else if (strcmp(imitate, "L2") == 0)
        t.imitate = PERFCORE_IMITATE_L2;
    else
        sim_panic("Bad value perfcore/imitate %s", imitate);

    const char *driver = get_plist_string(list, SECTION, 0, "driver");
    if (!driver) driver = "default";
    // The default follows the imitation: the file driver for a core, Tovel for an L2. An explicit
    // name is taken as given and has to pass the pair checks below.
    if (strcmp(driver, "default") == 0)
        t.driver = t.imitate == PERFCORE_IMITATE_CORE ? PERFCORE_DRIVER_FILE : PERFCORE_DRIVER_TOVEL;
    else if (strcmp(driver, "fileInput") == 0)
        t.driver = PERFCORE_DRIVER_FILE;
    else if (strcmp(driver, "Tovel") == 0)
        t.driver = PERFCORE_DRIVER_TOVEL;
    else if (strcmp(driver, "synCore") == 0)
        t.driver = PERFCORE_DRIVER_SYNCORE;
    else
        sim_panic("Bad value perfcore/driver %s", driver);
    // After these three checks a core is driven by the file or synCore driver and an L2 by Tovel.
    // The callback constructors depend on this, since they panic on a driver they do not know.
    if (t.driver == PERFCORE_DRIVER_FILE && t.imitate == PERFCORE_IMITATE_L2)
        sim_panic("fileInput does not support L2 interface, only core");
    if (t.driver == PERFCORE_DRIVER_TOVEL && t.imitate == PERFCORE_IMITATE_CORE)
        sim_panic("Tovel core model does not currently support core interface, only L2");
    if (t.driver == PERFCORE_DRIVER_SYNCORE && t.imitate == PERFCORE_IMITATE_L2)
        sim_panic("synCore does not support L2 interface, only core");
    if (t.driver == PERFCORE_DRIVER_SYNCORE) {
        fputs("using synCore\n", stdout);
        fflush(stdout);
    }

    t.debug = (uint8_t)int_key(list, "debug", 0);
    t.debugAfter = int_key(list, "debugAfter", 0);
    t.ormoTrace = (uint8_t)get_plist_bit_wd(list, SECTION, 0, "ormoTrace", 1);
    t.lmq_tags = (uint16_t)int_key(list, "lmq_tags", 8);
    const char *testname = get_plist_string(list, SECTION, 0, "testname");
    t.testname = testname ? testname : "";
    const char *outfile = get_plist_string(list, SECTION, 0, "outfile");
    t.outfile = outfile ? outfile : "";
    t.start_delay = int_key(list, "start_delay", 0);
    t.stop_delay = int_key(list, "stop_delay", 0);
    // The default is the largest 64-bit value, so the loops' comparison with currentCycle in
    // practice sets no limit.
    t.cycles_to_run = int_key(list, "cycles_to_run", ~0ull);
    t.instrs_to_run = int_key(list, "instrs_to_run", 100000000);
    t.print_interval = int_key(list, "print_interval", 100000);
    // The sector tables have four entries: a beat count outside 1-4 would read past a row.
    uint64_t sectors[2] = {int_key(list, "ifetch_sectors", 4), int_key(list, "load_sectors", 4)};
    const char *sector_keys[2] = {"ifetch_sectors", "load_sectors"};
    // A negative setting becomes a huge unsigned number and fails the upper bound, so both ends
    // are covered. The casts in the message turn it back into the signed value the user wrote.
    for (int i = 0; i < 2; i++)
        if (sectors[i] < 1 || sectors[i] > 4)
            sim_panic("Bad value perfcore/%s %d", sector_keys[i], (int)(int64_t)sectors[i]);
    t.ifetch_sectors = (uint32_t)sectors[0];
    t.load_sectors = (uint32_t)sectors[1];
    t.longestLatency = int_key(list, "longestLatency", 25000);

    // These are global settings outside the record, written only past the enable test, so a
    // disabled model leaves them as they were.
    memoryDataless = 1;
    vuxoType = 2;
    standalone_mode = 1;

    // The generator's values of this configuration only, not those of a machine built before.
    t.args.clear();
    t.args["memLocalBlockSize"] = std::to_string(machine ? machine->memory_per_chip : 0);
    // synCoreParams ends with a null pointer. Only keys present in the property list are copied;
    // an absent one gets no entry in args.
    if (t.driver == PERFCORE_DRIVER_SYNCORE)
        for (const char *const *name = synCoreParams; *name; name++)
            if (const char *text = get_plist_string(list, SECTION, 0, *name)) t.args[*name] = text;
}

// Derives geometry and clock from the finished machine. It must run before the callbacks are
// built, because their number and the choice of their type come from here and from the
// configuration.
void PerfCore_config_fix(GenericMachine *machine)
{
    PerfCoreTop &t = globalPerfCoreTop;
    t.fixed = true;
    t.nodes = 1;
    // A machine that reports no chips counts as one, which also keeps the division for
    // coresPerChip defined.
    t.chips = machine->num_mcms ? machine->num_mcms : 1;
    t.cores = machine->total_cores;
    t.blockSize = (uint32_t)machine->coherence_block_size;
    t.chipsPerNode = t.chips;
    t.coresPerChip = t.cores / t.chips;
    if (t.imitate == PERFCORE_IMITATE_L2) {
        perfCoreType = 2;
        // The nest clock: the L2s' domain.
        L2CConfig *l2 = cacheGlobalConfig.l2_configs ? cacheGlobalConfig.l2_configs[0] : nullptr;
        t.timeDomain = l2 && l2->domain ? l2->domain : cacheGlobalConfig.clock;
    } else {
        perfCoreType = 1;
        t.timeDomain = machine->base_domain;
    }
    // ticksPerCycle belongs to the chosen domain, and clockRatio says how many base cycles fit in
    // it. With 8 ticks for the nest and 4 for the base the ratio is 2. A domain faster than the
    // base would divide to 0, so the ratio is raised to 1.
    uint64_t ticks = t.timeDomain ? t.timeDomain->ticks_per_cycle : 1;
    uint64_t base = machine->base_domain ? machine->base_domain->ticks_per_cycle : 1;
    t.ticksPerCycle = t.cycleTicks = (uint32_t)(ticks ? ticks : 1);
    t.clockRatio = base ? (uint32_t)(t.ticksPerCycle / base) : 1;
    if (!t.clockRatio) t.clockRatio = 1;
    perfcoreIFetchPlaceholderTag = -1;
}

void PerfCore_fix(void *, GenericMachine *machine)
{
    PerfCoreTop &t = globalPerfCoreTop;
    if (!t.enable || t.fixed) return;
    machine->mode = MODE_CYCLE;
    machine->trace_driven = 1;
    counter_set(machine->functional_mode, 1);
    counter_set(machine->cycle_mode, 1);
    Cache_fix(machine);
    L4Cache_fix(machine);
    PerfCore_config_fix(machine);
    t.activeDrivers = 0;
    // The count starts at the start delay instead of 0. PerfCore_core_driver turns this value into
    // its initial wait.
    t.currentCycle = t.start_delay;
    t.currentTick = (uint64_t)t.cycleTicks * t.start_delay;
    int32_t threads = DeviceMgr__GetDeviceCount(
        machine->device_manager, DeviceMgr__GetDeviceMajorNum(machine->device_manager, "Thread"));
    // Eight threads on two cores give 4. The loop below multiplies by this to find the cache top
    // of a core's first thread, so core 1 takes id 4.
    t.threadsPerCore = t.cores ? (uint32_t)threads / t.cores : 1;
    if (!t.threadsPerCore) t.threadsPerCore = 1;
    t.callbacks = QUARN_ZALLOC(t.cores ? t.cores : 1, PerfCoreCBQuarn *);
    bool l2 = t.imitate == PERFCORE_IMITATE_L2;
    t.job =
        job_new_exec(machine->tsim, "perfcore", nullptr, l2 ? PerfCore_L2_driver : PerfCore_core_driver, &t);
    for (uint32_t i = 0; i < t.cores; i++) {
        CachesTop *caches = CACHE_ID_TO_TOP(i * t.threadsPerCore);
        if (l2)
            t.callbacks[i] = new PerfCoreCBL2(&t, i, caches);
        else
            t.callbacks[i] = new PerfCoreCBNuvar(&t, i, caches);
    }
    job_set_priority(t.job, (int)0x8000000a);
}

// Clocks core-imitating drivers, one pass per cycle of the base domain, until none is active or
// the cycle limit is reached. Both cases then wait the stop delay and stop the simulation.
void PerfCore_core_driver(void *argument)
{
    auto *t = static_cast<PerfCoreTop *>(argument);
    if (t->currentCycle) current_delay_ticks(t->currentCycle * t->ticksPerCycle);
    for (;;) {
        align(t);
        t->nestCycle = true;
        while (t->activeDrivers != 0 && t->currentCycle < t->cycles_to_run) {
            for (uint32_t i = 0; i < t->cores; i++) {
                PerfCoreCBQuarn *cb = t->callbacks[i];
                if (!cb || !cb->active()) continue;
                if (clock(t, cb)) {
                    // The flag is cleared and the count lowered before end(), which calls
                    // deactivate() on its own account.
                    cb->clear_active();
                    t->activeDrivers--;
                    cb->end();
                }
            }
            t->currentTick += t->cycleTicks;
            t->currentCycle += 1;
            current_delay_ticks(t->ticksPerCycle);
            if (t->activeDrivers == 0) break;
        }
        wait_cycles(t->stop_delay * t->ticksPerCycle);
        Stop_The_Simulation(STOP_END_OF_TRACE);
        // Reaching the cycle limit ends the job. If the drivers merely ran out, it sleeps on its
        // counter, rechecking activeDrivers after each wakeup, and then aligns again because time
        // has passed.
        if (t->currentCycle >= t->cycles_to_run) return;
        // A driver loaded after the run ended wakes the job for the next run.
        while (t->activeDrivers == 0)
            counter_stop(job_counter(t->job));
    }
}

// Clocks L2-imitating drivers at the core rate while marking which of those cycles are also nest
// cycles. With 8 ticks per nest cycle and a ratio of 2, a pass lasts 4 ticks.
void PerfCore_L2_driver(void *argument)
{
    auto *t = static_cast<PerfCoreTop *>(argument);
    uint32_t ratio = t->clockRatio ? t->clockRatio : 1;
    uint64_t core_ticks = t->ticksPerCycle / ratio;
    if (!core_ticks) core_ticks = 1;
    if (t->start_delay) current_delay_ticks(core_ticks * t->start_delay);
    align(t);
    for (;;) {
        t->nestCycle = true;
        uint32_t count = 0;
        for (;;) {
            if (t->currentCycle >= t->cycles_to_run) return;
            if (t->activeDrivers == 0) break;
            for (uint32_t i = 0; i < t->cores; i++) {
                PerfCoreCBQuarn *cb = t->callbacks[i];
                if (!cb || !cb->active()) continue;
                // Unlike the core loop, this one leaves the active flag and the count alone;
                // PerfCoreCBL2::end() calls deactivate().
                if (clock(t, cb)) cb->end();
            }
            uint64_t step = t->cycleTicks / ratio;
            t->currentTick += step ? step : 1;
            t->currentCycle += 1;
            // With a ratio of 2, nestCycle goes true, false, true, false. With a ratio of 1 the
            // count reaches the ratio on each pass, so it stays true.
            if (++count == ratio) {
                t->nestCycle = true;
                count = 0;
            } else {
                t->nestCycle = false;
            }
            current_delay_ticks(core_ticks);
        }
        // With no active driver the job sleeps until something sets it, as PerfCoreCBL2::start()
        // does, and then realigns before clocking again.
        counter_stop(job_counter(t->job));
        align(t);
    }
}

// Undoes PerfCore_fix. The callbacks go first, since their end() may still write a report to the
// shared output stream, which is deleted last.
void PerfCore_quit(void *, GenericMachine *)
{
    PerfCoreTop &t = globalPerfCoreTop;
    if (!t.enable || !t.fixed) return;
    t.fixed = false;
    perfCoreType = 0;
    for (uint32_t i = 0; i < t.cores; i++) {
        PerfCoreCBQuarn *cb = t.callbacks[i];
        if (!cb) continue;
        cb->end();
        delete cb;
        t.callbacks[i] = nullptr;
    }
    if (t.job) job_free(t.job);
    t.job = nullptr;
    QUARN_FREE(t.callbacks);
    t.callbacks = nullptr;
    if (t.outStream) {
        delete t.outStream;
        t.outStream = nullptr;
    }
}

void PerfCore_config_print(GenericMachine *)
{
    PerfCoreTop &t = globalPerfCoreTop;
    if (!t.fixed) return;
    Config_print("\n:::PerfCore Model Configuration:::");
    Config_print("-------------------------------------");
    Config_print("Number_of_Nodes:%d", t.nodes);
    Config_print("Number_of_Chips:%d", t.chips);
    Config_print("Number_of_Cores:%d", t.cores);
    Config_print("Block_size:     %d", t.blockSize);
    Config_print("Imitator:       %s", t.imitate == PERFCORE_IMITATE_L2 ? "L2" : "core");
    // The cast to a signed type makes the default limit print as -1.
    Config_print("Cycles_to_run:  %ld", (long)t.cycles_to_run);
    Config_print("Instructions_to_run:  %ld", (long)t.instrs_to_run);
    Config_print("Start_delay:    %ld", (long)t.start_delay);
    Config_print("Stop_delay:     %ld", (long)t.stop_delay);
}

// Registration does not depend on the enable setting, which is read only when the configuration
// hook runs. That is why the fix and quit hooks test it themselves.
void Callbacks_register_perfcore_model(void)
{
    const int32_t id = CALLBACK_ID_PERFCORE;
    const char *name = "PerfCore";
    Callback_register_config_init(id, name, (CallbackFunction)PerfCore_config_init, nullptr);
    Callback_register_fix(id, name, (CallbackFunction)PerfCore_fix, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)PerfCore_quit, nullptr);
    Callback_register_build_simcmd(id, name, (CallbackFunction)PerfCore_build_cmd_table, "perfcore");
}
