// The PerfCore model: drivers stand in for every core (or every core's L2) in front of the cache
// hierarchy. Its configuration (section "perfcore"), the build that takes the machine over, the
// job "perfcore" that clocks every started driver cycle by cycle, quit and the listing.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "cache/hooks/perfcore_hooks.h"

struct GenericMachine;
struct PropertyList;
struct time_domain;
struct job_s;
struct Tcl_Interp;
class PerfCoreCBQuarn;

enum : uint8_t {
    PERFCORE_IMITATE_CORE = 0,
    PERFCORE_IMITATE_L2 = 1,
};
enum : uint8_t {
    PERFCORE_DRIVER_FILE = 1,
    PERFCORE_DRIVER_TOVEL = 2,
    PERFCORE_DRIVER_SYNCORE = 3,
};

struct PerfCoreTop {
    std::string testname;
    bool enable;
    uint8_t imitate;
    uint8_t driver;
    uint8_t debug;
    std::string outfile;
    uint8_t ormoTrace;
    uint16_t lmq_tags;
    uint32_t ifetch_sectors, load_sectors;
    uint64_t start_delay, stop_delay;
    uint64_t cycles_to_run; // compared unsigned: -1 is no limit
    uint64_t instrs_to_run;
    uint64_t debugAfter;
    uint64_t print_interval;
    uint64_t longestLatency;
    uint32_t nodes;
    uint32_t chips, cores;
    uint32_t blockSize;
    uint32_t chipsPerNode;
    uint32_t coresPerChip;
    uint32_t threadsPerCore;
    uint32_t ticksPerCycle;
    uint32_t clockRatio;
    uint32_t cycleTicks;
    std::map<std::string, std::string> args;
    time_domain *timeDomain;
    bool fixed;
    bool nestCycle;
    int32_t activeDrivers;
    uint64_t currentCycle;
    uint64_t currentTick;
    job_s *job;
    std::ostream *outStream;
    PerfCoreCBQuarn **callbacks;
};

extern PerfCoreTop globalPerfCoreTop;

void Callbacks_register_perfcore_model(void);
void PerfCore_config_init(void *data, GenericMachine *machine, PropertyList *config);
void PerfCore_fix(void *data, GenericMachine *machine);
void PerfCore_config_fix(GenericMachine *machine);
void PerfCore_quit(void *data, GenericMachine *machine);
void PerfCore_config_print(GenericMachine *machine);
// Bodies of the job "perfcore", given globalPerfCoreTop.
void PerfCore_core_driver(void *top);
void PerfCore_L2_driver(void *top);

// The text of "%20g" without its leading blanks; the text of "%ld".
std::string double2str(double value);
std::string int2str(long value);
// Appends the formatted text to the interpreter's result.
void tclPrint(Tcl_Interp *interp, const char *format, ...) __attribute__((format(printf, 2, 3)));
