// The probability traffic model ("PrbbModel"): one job per hardware thread issues requests at
// exponentially distributed gaps, each aimed at a place of the machine (another L2 or L3, a memory
// unit) chosen by miss rates read from a rate file; the line is planted there first, so that the
// request meets its path. The run ends with "End of trace file".
#pragma once

#include <cstdint>
#include <string>

struct GenericMachine;
struct PropertyList;
struct time_domain;
struct job_s;
struct CachesTop;
struct L2Cache;

struct prbbGlobalConfig_s {
    bool enabled;
    bool same_rates;
    bool preload_l2_m;
    bool access_l2;
    int64_t random_seed;
    uint64_t cycles_to_run; // base cycles, ticks after the fix; all ones: no limit
    uint64_t stop_delay;
    uint64_t max_latency;
    double inf_L2_CPI;
    std::string mmr_file;
    bool fixed;
    uint64_t ticksPerCycle;
    time_domain *baseDomain;
    uint32_t threads;
    uint32_t blockSize;
    uint64_t memorySize;
};

// The path rates of one thread, in the rate file's row names (fractions, not percent).
struct PrbbRates {
    double LdMissL2, StMissL2;
    double StHitL2BGkill, StHitL2DClaim;
    double LdMissHitChipL15Mx, LdMissHitChipL15Tx, LdMissHitChipL15Sh;
    double StMissHitChipL15Mx, StMissHitChipL15BGkill, StMissHitChipL15DClaim;
    double LdMissHitChipL2, LdMissHitChipL2T, LdMissHitChipL2Sh;
    double StMissHitChipL2Mx, StMissHitChipL2BGkill, StMissHitChipL2DClaim;
    double LdMissHitL15M, LdMissHitL15T, LdMissHitL15Sh;
    double StMissHitL15M, StMissHitL15T, StMissHitL15Sh;
    double LdMissHitL2M, LdMissHitL2T, LdMissHitL2Sh;
    double StMissHitL2M, StMissHitL2T, StMissHitL2Sh;
    double LdMem, StMem, LdRMem, StRMem;
    double CastoutL2, CastoutL2exc, CastoutL2mod;
    double IOLd, IOSt, DMALd, DMASt;
};

enum : int32_t { PRBB_LEVEL_L2 = 2, PRBB_LEVEL_L3 = 3, PRBB_LEVEL_MEMORY = 4 };

struct PrbbModelDataAgent {
    double loadBound;
    double storeBound;
    int32_t level;
    int32_t lineState;
    void *unit; // L2Cache, L3Cache, or the memory unit's PrbbModelMC
};

struct PrbbModelMC {
    int32_t unit;
    int32_t group;
    uint64_t base;
    uint64_t quarter;
    uint64_t next;
    uint64_t limit;
};

struct PrbbModelCore {
    uint32_t thread;
    CachesTop *context;
    PrbbRates rates;
    job_s *job;
    PrbbModelDataAgent *agents;
    int32_t numAgents;
    int32_t castoutState;
    double total;
    double requestRate; // requests per base cycle
    uint32_t requestNumber;
};

extern prbbGlobalConfig_s prbbGlobalConfig;
// 0: requests enter the L2; 1: through the L1; 2: no probability model runs.
extern int probabilityType;

void Callbacks_register_probability_model(void);
void PrbbModel_config_init(void *data, GenericMachine *machine, PropertyList *config);
void PrbbModel_config_fix(GenericMachine *machine);
void PrbbModel_fix(void *data, GenericMachine *machine);
void PrbbModel_quit(void *data, GenericMachine *machine);
void PrbbModel_config_print(GenericMachine *machine);
uint64_t PrbbModel_fake_co_pa(L2Cache *l2, uint64_t line_address);

// One rate of the rate file (the row's value in that column, divided by 100).
double prbb_read_rate(const char *row, int column);
// Reads every path rate of one column.
void prbb_read_rates(PrbbRates *rates, int column);
// The agent table of a thread: agents from entry 1 on with cumulative bounds; returns their number
// plus one. Shares that do not add up to the totals end the program.
int prbb_build_agents(PrbbModelCore *core);
// The built per-thread records (threads of them), and the memory-unit table.
PrbbModelCore *PrbbModel_core(uint32_t thread);
// The gap before the next request in base cycles for a draw u in (0, 1]: saturates at the largest
// 32-bit count (a thread without traffic waits that long).
uint32_t prbb_gap(double u, double rate);
