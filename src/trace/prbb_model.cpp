// The probability traffic model: configuration, the rate file, the per-thread agent tables, the
// memory-unit address walk, the per-thread request job, the configuration listing and quit.
#include "trace/prbb_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_trans.h"
#include "cache/hooks/traffic_hooks.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/perfcore_needs.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_config.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/config_getters.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/stop.h"
#include "trace/hooks/traffic_commands.h"
#include "trace/vuxo_model.h"

// Turns a table of miss rates into a stream of simulated memory requests. PrbbModel_config_init
// reads the settings; PrbbModel_fix converts them to ticks, builds the memory-unit table and gives
// each thread its rates, agent table and job. The job then loops: prbb_gap spaces the requests, a
// random draw picks an agent and load or store, place chooses the address and prepares the caches,
// and issue_l2 or issue_l1 hands the request over. The jobs share prbbGlobalConfig and state,
// including the address walk. Order matters in the fix: agents point into the memory-unit table,
// which itself needs the fixed block size.
prbbGlobalConfig_s prbbGlobalConfig{};
int probabilityType = 2;

namespace
{
const char *const SECTION = "probability";

struct PrbbState {
    PrbbModelCore *cores;
    uint32_t threads;
    PrbbModelMC *mcs;
    uint32_t numMCs;
    // Index of the memory unit that lends the next cache-level address; place advances it for all
    // threads together.
    uint32_t roundRobin;
    // Distance between successive addresses of one unit's walk, set at the end of build_mc_table.
    uint64_t step;
    uint32_t mcShift;   // the memory-controller select bits' first bit
    uint64_t mcMask;    // their mask (controllers - 1)
    uint32_t pastShift; // the first bit past them
    // Keeps a second PrbbModel_fix from rebuilding live tables, and PrbbModel_quit from freeing
    // tables that were not built.
    bool built;
    GenericMachine *machine;
};
PrbbState state;
IOPDesc prbbIop;

uint64_t ticks(uint64_t cycles)
{
    return cycles * prbbGlobalConfig.ticksPerCycle;
}

// The floor of the base-2 logarithm (0 for 0 and 1).
int log2_of(uint64_t value)
{
    // Or-ing in bit 0 keeps the argument nonzero, since __builtin_clzll is undefined for 0, and
    // leaves the top set bit of larger values alone: 8 becomes 9, with 60 leading zeros, giving 3.
    return 63 - __builtin_clzll(value | 1);
}

// A share as the model keeps it: computed in double, rounded to single precision.
double share(double rate, double divisor)
{
    return (double)(float)(rate / divisor);
}

// Appends agents to a caller's array. While it runs, loadBound and storeBound hold plain rates;
// prbb_build_agents turns them into cumulative bounds afterwards.
struct Builder {
    PrbbModelDataAgent *agents;
    int count;
    int capacity;
    void add(double load, double store, int32_t level, int32_t lineState, void *unit)
    {
        if (count >= capacity) sim_panic("Too many data agents initialized.");
        agents[count++] = {load, store, level, lineState, unit};
    }
    // Three agents of one unit in the states M, T and Sl, each rate divided by divisor.
    void add3(const double loads[3], const double stores[3], double divisor, int32_t level, void *unit)
    {
        // The order must match the loads and stores arrays: index 0 goes with state 9, index 1
        // with 8, index 2 with 4.
        const int32_t states[3] = {9, 8, 4};
        for (int i = 0; i < 3; i++)
            add(share(loads[i], divisor), share(stores[i], divisor), level, states[i], unit);
    }
};

// Fills a transaction by hand and offers it to the L2 slice that owns the address, waiting one
// cycle after each refusal. It returns on acceptance, so the thread's next gap starts then and not
// at the request's completion.
void issue_l2(PrbbModelCore *core, uint64_t address, bool store)
{
    CachesTop *top = core->context;
    L2Cache *l2 = top->l2;
    CacheTrans *r = Cache_trans_get(l2->trans_pool);
    r->next = nullptr;
    r->top = top;
    r->state |= CTRANS_IN_USE | CTRANS_PROBLEM_STATE;
    r->ea = r->pa = address;
    r->data = nullptr;
    r->size = r->part_size = 1;
    r->req_type = CACHE_REQ_DATA;
    r->op = store ? CACHE_OP_STORE : CACHE_OP_LOAD;
    r->thread = top->core_thread;
    r->l2_thread = top->l2_thread;
    r->core = top->l2_core;
    r->slice = (uint8_t)L2Cache_pa2slice(l2->config, address);
    r->queue = nullptr;
    r->requester = nullptr;
    r->start_tick = tsim_now();
    while (!L2Cache_recv_trans(&l2->slices[r->slice], r))
        current_delay_ticks(ticks(1));
}

// Sends the request through the L1 entry points. A store is repeated each cycle until the call
// returns 1, a load until it returns -1. The static buffers are shared by all calls, so no request
// may rely on their contents.
void issue_l1(PrbbModelCore *core, uint64_t address, bool store)
{
    static uint8_t scratch[128];
    static uint8_t tags[128];
    AXD axd = INITIAL_AXD;
    axd.size = 1;
    axd.iop = &prbbIop;
    axd.ea = axd.pa = address;
    if (store)
        while (L1Cache_do_store(core->context, &axd, scratch, 2) != 1)
            current_delay_ticks(ticks(1));
    else
        while (L1Cache_handle_miss(core->context, &axd, scratch, 1, tags, core->requestNumber, 1) != -1)
            current_delay_ticks(ticks(1));
}

// The address of the next request served by the agent, with the line planted or flushed.
uint64_t place(PrbbModelDataAgent *agent)
{
    // A memory agent needs an address homed at its own unit and absent from the caches, so the
    // chosen address is flushed before it is returned.
    if (agent->level == PRBB_LEVEL_MEMORY) {
        auto *mc = static_cast<PrbbModelMC *>(agent->unit);
        // The random offset falls in the first quarter of the unit's range, while the walk for
        // planted lines starts one quarter further on. A quarter of 0 is replaced by 1, which
        // gives offset 0 instead of a division by zero.
        uint64_t a = mc->base + ((uint64_t)random() * 128) % (mc->quarter ? mc->quarter : 1);
        // The offset may have changed the controller select bits, so they are overwritten with the
        // unit's group. With mcShift 7, mask 3 and group 2, 0x1380 is cleared to 0x1200 and
        // becomes 0x1300.
        a = (a & ~(state.mcMask << state.mcShift)) | ((uint64_t)mc->group << state.mcShift);
        Cache_nodelay_flush_pa(state.machine, a);
        return a;
    }
    // For a cache agent the unit says where the line is planted, not where its memory is: the
    // address comes from the memory units in turn, whichever cache is chosen.
    PrbbModelMC *mc = &state.mcs[state.roundRobin];
    state.roundRobin = (state.roundRobin + 1) % state.numMCs;
    uint64_t a = mc->next;
    mc->next += state.step;
    if (((mc->next >> state.mcShift) & state.mcMask) != (uint64_t)mc->group)
        mc->next += 1ull << state.pastShift;
    // The walk covers the second quarter of the range and then starts again, so long runs plant
    // the same addresses repeatedly.
    if (mc->next >= mc->limit) mc->next = mc->base + mc->quarter;
    if (agent->level == PRBB_LEVEL_L2)
        L2Cache_backdoor_insert(static_cast<L2Cache *>(agent->unit), a, (uint8_t)agent->lineState, 0);
    else
        L3Cache_backdoor_insert(static_cast<L3Cache *>(agent->unit), a, (uint8_t)agent->lineState, 0);
    return a;
}

// Body of one thread's job; the argument is its PrbbModelCore. Each pass tests for the end of the
// run, waits a gap and issues at most one request.
void prbb_core_job(void *argument)
{
    auto *core = static_cast<PrbbModelCore *>(argument);
    prbbGlobalConfig_s &c = prbbGlobalConfig;
    for (;;) {
        // Both sides are in ticks, because PrbbModel_config_fix has scaled the limit. The test is
        // made at the top of the loop alone, so a gap that crosses the limit is still followed by
        // its request.
        if (tsim_now() >= c.cycles_to_run) {
            // This thread issues nothing more during the stop delay, while the simulation goes on
            // until the stop call.
            current_delay_ticks(c.stop_delay);
            Stop_The_Simulation(STOP_END_OF_TRACE);
            return;
        }
        // drand48 has one sequence for the whole process, so adding, removing or moving a draw
        // changes the traffic of all threads for a given seed. A rate of 0 is harmless here: the
        // division gives infinity and the gap saturates.
        uint32_t gap = prbb_gap(drand48(), core->requestRate);
        // A thread without traffic waits for the end of the run, or parks for good without one.
        if (core->requestRate <= 0 || core->numAgents <= 1) {
            // Without a limit there is no end to wait for. The loop around counter_stop parks the
            // job again should it ever be resumed.
            if (c.cycles_to_run == ~0ull) {
                for (;;)
                    counter_stop(job_counter(core->job));
            }
            // The subtraction cannot wrap, as the test at the top of the loop has shown the
            // current time to be below the limit. The next pass then takes the stop branch.
            current_delay_ticks(c.cycles_to_run - tsim_now());
            continue;
        }
        current_delay_ticks(ticks(gap));
        // Scales the draw to the range from 0 up to the total miss rate, the same scale as the
        // agents' cumulative bounds.
        double draw = drand48() * core->total;
        PrbbModelDataAgent *agent = nullptr;
        bool store = false;
        // Entry 0 holds the totals and is skipped. Each agent owns a load interval followed by a
        // store interval: with bounds 0.010 and 0.015 for the first agent, a draw of 0.008 is its
        // load, 0.012 its store, and 0.020 goes on to the next agent.
        for (int i = 1; i < core->numAgents && !agent; i++) {
            if (draw <= core->agents[i].loadBound)
                agent = &core->agents[i];
            else if (draw <= core->agents[i].storeBound)
                agent = &core->agents[i], store = true;
        }
        // The shares are rounded, so the last bound can lie slightly below the total. A draw in
        // that sliver matches no agent, and the thread starts over with a new gap.
        if (!agent) continue;
        uint64_t address = place(agent);
        // The agent's draw is used again instead of a new one, which ties the result to the agent
        // choice. With CastoutL2exc 0.002 and CastoutL2 0.005, a draw of 0.001 gives 9, 0.004
        // gives 3 and 0.010 gives 0.
        core->castoutState = draw <= core->rates.CastoutL2exc ? 9 : draw <= core->rates.CastoutL2 ? 3 : 0;
        vuxo_requests++;
        if (c.access_l2)
            issue_l2(core, address, store);
        else
            issue_l1(core, address, store);
        core->requestNumber++;
    }
}

// Describes the address range of each memory unit. The bit positions come from the first
// configuration and are applied to all units. Needs blockSize, so PrbbModel_config_fix has to run
// first.
void build_mc_table(GenericMachine *machine)
{
    state.numMCs = muGlobalConfig.total_mcs;
    state.mcs = QUARN_ZALLOC(state.numMCs ? state.numMCs : 1, PrbbModelMC);
    MuConfig *first = muGlobalConfig.config && state.numMCs ? muGlobalConfig.config[0] : nullptr;
    state.mcShift = first ? first->mc_shift : 0;
    state.mcMask = first ? first->mc_mask : 0;
    state.pastShift = first ? first->select_shift : 0;
    uint32_t controllers = first && first->mcs ? first->mcs : 1;
    for (uint32_t i = 0; i < state.numMCs; i++) {
        MuModel &mu = muArray[i];
        PrbbModelMC &mc = state.mcs[i];
        mc.unit = mu.unit_id;
        // Units are dealt to controllers in turn: with 2 controllers, units 0 to 3 get groups 0,
        // 1, 0, 1.
        mc.group = (int32_t)(i % controllers);
        mc.base = (uint64_t)(uint32_t)((uint64_t)mc.group << state.mcShift) | mu.first;
        // The last address is inclusive, hence the 1. A range from 0 to 0xFFFF has quarters of
        // 0x4000, so for group 0 the walk runs from 0x4000 up to, but not including, 0x8000.
        mc.quarter = (mu.last - mu.first + 1) / 4;
        mc.next = mc.base + mc.quarter;
        mc.limit = mc.base + 2 * mc.quarter;
    }
    // When controllers interleave at block size, the next block of the same controller is a full
    // round away: with mcShift 7 and 4 controllers the step is 1 << 9, or 512 bytes. Otherwise the
    // walk goes block by block.
    state.step = prbbGlobalConfig.blockSize;
    if (first && first->interlv_factor == prbbGlobalConfig.blockSize)
        state.step = 1ull << (state.mcShift + log2_of(controllers));
    (void)machine;
}
} // namespace

// Inverts the exponential distribution, -ln(u) / rate, and rounds to the nearest whole cycle. For
// u = 0.5 and rate 0.02 that is 34.66, so the gap is 35.
uint32_t prbb_gap(double u, double rate)
{
    double gap = std::floor(0.5 - std::log(u) / rate);
    // Written as a negated comparison so that NaN, which fails every comparison, saturates
    // together with infinity and oversized gaps. Converting such values to uint32_t would be
    // undefined.
    if (!(gap < 4294967295.0)) return 0xffffffffu;
    return gap < 0 ? 0 : (uint32_t)gap;
}

// Rescans the file from its start on each call, so the order of calls does not matter. A missing
// row yields 0; a file that cannot be opened ends the program.
double prbb_read_rate(const char *row, int column)
{
    FILE *f = fopen(prbbGlobalConfig.mmr_file.c_str(), "r");
    if (!f) sim_panic("Couldn't open MMR file: %s", prbbGlobalConfig.mmr_file.c_str());
    char line[512];
    // Holds the latest number read, which serves as the answer when the row has too few columns.
    // For a single row "LdMem = 1.5, 2.0", column 0 gives 0.015 and column 5 gives 0.02.
    double last = 0;
    size_t rowLength = strlen(row);
    while (fgets(line, sizeof line, f)) {
        const char *match = nullptr;
        // The name may stand anywhere in the line, in either case, and may be the start of a
        // longer name: CastoutL2 also matches a CastoutL2exc line. The row with the shorter name
        // therefore has to come first in the file.
        for (const char *p = line; *p && !match; p++)
            if (strncasecmp(p, row, rowLength) == 0) match = p;
        if (!match) continue;
        const char *p = strchr(match + rowLength, '=');
        if (!p) continue;
        p++;
        bool found = false;
        for (int index = 0;; index++) {
            double value;
            int used = 0;
            // The %n count tells how many characters the number took, so the search for the next
            // comma starts right behind it. Text that is not a number ends the row.
            if (sscanf(p, "%lf%n", &value, &used) != 1) break;
            last = value;
            if (index == column) {
                found = true;
                break;
            }
            p = strchr(p + used, ',');
            if (!p) break;
            p++;
        }
        if (found) break;
    }
    fclose(f);
    return last / 100.0;
}

void prbb_read_rates(PrbbRates *r, int column)
{
// The field name is also the text searched for in the file, so renaming a field of PrbbRates
// changes which row it reads.
#define RATE(name) r->name = prbb_read_rate(#name, column)
    RATE(LdMissL2);
    RATE(StMissL2);
    RATE(StHitL2BGkill);
    RATE(StHitL2DClaim);
    RATE(LdMissHitChipL15Mx);
    RATE(LdMissHitChipL15Tx);
    RATE(LdMissHitChipL15Sh);
    RATE(StMissHitChipL15Mx);
    RATE(StMissHitChipL15BGkill);
    RATE(StMissHitChipL15DClaim);
    RATE(LdMissHitChipL2);
    RATE(LdMissHitChipL2T);
    RATE(LdMissHitChipL2Sh);
    RATE(StMissHitChipL2Mx);
    RATE(StMissHitChipL2BGkill);
    RATE(StMissHitChipL2DClaim);
    RATE(LdMissHitL15M);
    RATE(LdMissHitL15T);
    RATE(LdMissHitL15Sh);
    RATE(StMissHitL15M);
    RATE(StMissHitL15T);
    RATE(StMissHitL15Sh);
    RATE(LdMissHitL2M);
    RATE(LdMissHitL2T);
    RATE(LdMissHitL2Sh);
    RATE(StMissHitL2M);
    RATE(StMissHitL2T);
    RATE(StMissHitL2Sh);
    RATE(LdMem);
    RATE(StMem);
    RATE(LdRMem);
    RATE(StRMem);
    RATE(CastoutL2);
    RATE(CastoutL2exc);
    RATE(CastoutL2mod);
    RATE(IOLd);
    RATE(IOSt);
    RATE(DMALd);
    RATE(DMASt);
#undef RATE
}

// Works in two passes: it first lists the candidate places with their plain rates, then drops the
// empty ones and accumulates the rest in place. The rates and the memory-unit table must be ready
// before the call.
int prbb_build_agents(PrbbModelCore *core)
{
    const PrbbRates &r = core->rates;
    CachesTop *top = core->context;
    uint32_t chips = cacheGlobalConfig.num_chips ? cacheGlobalConfig.num_chips : 1;
    uint32_t l2s = cacheGlobalConfig.num_l2s, l3s = cacheGlobalConfig.num_l3s;
    uint32_t l2PerChip = l2s / chips, l3PerChip = l3s / chips;
    auto *l2Array = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    auto *l3Array = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    uint32_t chip = top ? top->chip : 0;
    L2Cache *ownL2 = top ? top->l2 : nullptr;
    L3Cache *ownL3 = top ? top->l3 : nullptr;

    // Three entries for each cache, one for each memory unit, and room for the seven fixed ones:
    // the totals, three for the own L2 and three for the own L3.
    int capacity = (int)(l2s + l3s) * 3 + (int)state.numMCs + 8;
    // Allows a table to be rebuilt. On the first call the pointer is null, because the core
    // records are allocated zeroed, and the delete does nothing.
    delete[] core->agents;
    core->agents = new PrbbModelDataAgent[capacity]();
    Builder b{core->agents, 0, capacity};
    // Entry 0 is no target: it carries the total load and store miss rates, against which the sum
    // of the shares is checked below.
    b.add(r.LdMissL2, r.StMissL2, 0, 0, nullptr);
    for (int32_t s : {9, 8, 4})
        b.add(0, 0, PRBB_LEVEL_L2, s, ownL2);
    // The own L3 gets the two StHitL2 rates as stores, on lines in states 8 and 4. The entries
    // added with zero rates, here and for the own L2, fall out in the second pass.
    b.add(0, 0, PRBB_LEVEL_L3, 9, ownL3);
    b.add(0, share(r.StHitL2BGkill, 1), PRBB_LEVEL_L3, 8, ownL3);
    b.add(0, share(r.StHitL2DClaim, 1), PRBB_LEVEL_L3, 4, ownL3);

    const double chipL2Ld[3] = {r.LdMissHitChipL15Mx, r.LdMissHitChipL15Tx, r.LdMissHitChipL15Sh};
    const double chipL2St[3] = {r.StMissHitChipL15Mx, r.StMissHitChipL15BGkill, r.StMissHitChipL15DClaim};
    const double chipL3Ld[3] = {r.LdMissHitChipL2, r.LdMissHitChipL2T, r.LdMissHitChipL2Sh};
    const double chipL3St[3] = {r.StMissHitChipL2Mx, r.StMissHitChipL2BGkill, r.StMissHitChipL2DClaim};
    const double farL2Ld[3] = {r.LdMissHitL15M, r.LdMissHitL15T, r.LdMissHitL15Sh};
    const double farL2St[3] = {r.StMissHitL15M, r.StMissHitL15T, r.StMissHitL15Sh};
    const double farL3Ld[3] = {r.LdMissHitL2M, r.LdMissHitL2T, r.LdMissHitL2Sh};
    const double farL3St[3] = {r.StMissHitL2M, r.StMissHitL2T, r.StMissHitL2Sh};
    // Groups whose divisor is 0 have no members.
    for (uint32_t u = 0; u < l2s; u++)
        if (&l2Array[u] != ownL2 && u / (l2PerChip ? l2PerChip : 1) == chip)
            b.add3(chipL2Ld, chipL2St, l2PerChip - 1.0, PRBB_LEVEL_L2, &l2Array[u]);
    // The other L3 caches of this chip split their group's rates evenly: with 4 per chip, a rate
    // of 0.03 gives each of the 3 others 0.01.
    for (uint32_t u = chip * l3PerChip; u < (chip + 1) * l3PerChip && u < l3s; u++)
        if (&l3Array[u] != ownL3) b.add3(chipL3Ld, chipL3St, l3PerChip - 1.0, PRBB_LEVEL_L3, &l3Array[u]);
    for (uint32_t u = 0; u < l2s; u++)
        if (u / (l2PerChip ? l2PerChip : 1) != chip)
            b.add3(farL2Ld, farL2St, (double)(l2s - l2PerChip), PRBB_LEVEL_L2, &l2Array[u]);
    for (uint32_t u = 0; u < l3s; u++)
        if (u / (l3PerChip ? l3PerChip : 1) != chip)
            b.add3(farL3Ld, farL3St, (double)l3PerChip * (chips - 1), PRBB_LEVEL_L3, &l3Array[u]);
    // Memory units on this chip are counted first, because the count is the divisor for the local
    // shares and the remainder the divisor for the remote ones.
    uint32_t local = 0;
    for (uint32_t i = 0; i < state.numMCs; i++)
        local += muArray[i].chip == chip;
    for (uint32_t i = 0; i < state.numMCs; i++) {
        bool own = muArray[i].chip == chip;
        // Cannot be 0: the unit being handled belongs to the group whose size is taken.
        double divisor = own ? local : state.numMCs - local;
        b.add(share(own ? r.LdMem : r.LdRMem, divisor), share(own ? r.StMem : r.StRMem, divisor),
              PRBB_LEVEL_MEMORY, 4, &state.mcs[i]);
    }

    PrbbModelDataAgent *a = core->agents;
    a[0].storeBound += a[0].loadBound;
    double sum = 0;
    int kept = 1;
    // Compacts while accumulating; kept never passes i, so no unread entry is overwritten. Rates
    // (0.010, 0.005), (0, 0) and (0.020, 0) become bounds (0.010, 0.015) and (0.035, 0.035), with
    // kept ending at 3.
    for (int i = 1; i < b.count; i++) {
        double load = a[i].loadBound, store = a[i].storeBound;
        if (load == 0 && store == 0) continue;
        a[kept] = a[i];
        a[kept].loadBound = sum + load;
        sum += load + store;
        a[kept].storeBound = sum;
        kept++;
    }
    core->numAgents = kept;
    core->total = a[0].storeBound;
    // Misses per instruction divided by cycles per instruction gives requests per cycle: 0.02 /
    // 0.5 = 0.04, a mean gap of 25 cycles.
    core->requestRate = core->total / prbbGlobalConfig.inf_L2_CPI;
    // The tolerance absorbs the rounding in share. The check also catches rates for places this
    // machine lacks: on a single chip no agent takes the LdMissHitL2M share, so the sum falls
    // short if the total includes it.
    if (std::fabs(sum - core->total) > 1e-5)
        sim_panic("accumulated(%.5f) != miss_rate(%.5f)", sum, core->total);
    return kept;
}

// Returns null before the tables are built, after PrbbModel_quit and for a thread number out of
// range.
PrbbModelCore *PrbbModel_core(uint32_t thread)
{
    return state.cores && thread < state.threads ? &state.cores[thread] : nullptr;
}

void PrbbModel_config_init(void *, GenericMachine *, PropertyList *list)
{
    prbbGlobalConfig_s &c = prbbGlobalConfig;
    // Starts from a blank record, which also clears the fixed flag, so the newly read times will
    // be converted again.
    c = prbbGlobalConfig_s{};
    c.enabled = get_plist_bit_wd(list, nullptr, -1, "probability", 0) != 0;
    c.same_rates = get_plist_bit_wd(list, SECTION, -1, "same_rates", 1) != 0;
    c.preload_l2_m = get_plist_bit_wd(list, SECTION, -1, "preload_l2_m", 0) != 0;
    c.access_l2 = get_plist_bit_wd(list, SECTION, -1, "access_l2", 1) != 0;
    c.random_seed = (int64_t)get_plist_int_wd(list, SECTION, -1, "random_seed", 1234567);
    c.cycles_to_run = get_plist_int_wd(list, SECTION, -1, "cycles_to_run", ~0ull);
    c.stop_delay = get_plist_int_wd(list, SECTION, -1, "stop_delay", 10000);
    c.max_latency = get_plist_int_wd(list, SECTION, -1, "max_latency", 10000);
    c.inf_L2_CPI = get_plist_float_wd(list, SECTION, -1, "inf_L2_CPI", 0.5);
    const char *file = get_plist_string(list, SECTION, -1, "mmr_file");
    c.mmr_file = file ? std::string(file).substr(0, 256) : "";
    if (!c.enabled) {
        probabilityType = 2;
        return;
    }
    // These switches belong to other modules and are touched when the model is enabled, after the
    // early return above.
    memoryDataless = 1;
    vuxoType = 2;
    probabilityType = c.access_l2 ? 0 : 1;
}

void PrbbModel_config_fix(GenericMachine *machine)
{
    prbbGlobalConfig_s &c = prbbGlobalConfig;
    // The conversion multiplies in place, so running it twice would scale the times twice.
    if (c.fixed) return;
    c.fixed = true;
    c.baseDomain = machine->base_domain;
    c.ticksPerCycle = c.baseDomain && c.baseDomain->ticks_per_cycle ? c.baseDomain->ticks_per_cycle : 1;
    // All ones means no limit and must survive unscaled. Other values are multiplied: 1000 cycles
    // at 4 ticks each become 4000.
    if (c.cycles_to_run != ~0ull) c.cycles_to_run *= c.ticksPerCycle;
    c.stop_delay *= c.ticksPerCycle;
    c.max_latency *= c.ticksPerCycle;
    c.threads = Cache_num_tops();
    c.blockSize = (uint32_t)machine->coherence_block_size;
    c.memorySize = machine->total_memory;
}

// Prepares the machine and starts the model. The cache fixes precede PrbbModel_config_fix, which
// asks for the number of cache tops, and the loop that looks each top up.
void PrbbModel_fix(void *, GenericMachine *machine)
{
    prbbGlobalConfig_s &c = prbbGlobalConfig;
    if (!c.enabled || state.built) return;
    state = PrbbState{};
    state.machine = machine;
    // Two generators are in use: random picks memory addresses, drand48 picks gaps and agents.
    // Both take the configured seed, so a run can be repeated.
    srandom((unsigned)c.random_seed);
    srand48(c.random_seed);
    machine->mode = MODE_CYCLE;
    machine->trace_driven = 1;
    counter_set(machine->functional_mode, 1);
    counter_set(machine->cycle_mode, 1);
    Cache_fix(machine);
    L4Cache_fix(machine);
    PrbbModel_config_fix(machine);
    build_mc_table(machine);
    state.threads = c.threads;
    state.cores = QUARN_ZALLOC(state.threads ? state.threads : 1, PrbbModelCore);
    state.built = true;
    for (uint32_t n = 0; n < state.threads; n++) {
        PrbbModelCore *core = &state.cores[n];
        core->thread = n;
        core->context = CACHE_ID_TO_TOP(n);
        // With same_rates all threads read one column, the last thread's: column 7 for 8 threads.
        // Otherwise thread n reads column n.
        prbb_read_rates(&core->rates, c.same_rates ? (int)state.threads - 1 : (int)n);
        char name[32];
        snprintf(name, sizeof name, "Prbb-Core-%d", (int)n);
        core->job = job_new_exec(machine->tsim, name, nullptr, prbb_core_job, core);
        prbb_build_agents(core);
    }
    INITIAL_IOP(&prbbIop, nullptr);
}

// Frees each job before the agent table it reads. The configured times stay in ticks, so
// PrbbModel_config_init has to fill them again before another fix.
void PrbbModel_quit(void *, GenericMachine *)
{
    if (!state.built) return;
    for (uint32_t n = 0; n < state.threads; n++) {
        if (state.cores[n].job) job_free(state.cores[n].job);
        delete[] state.cores[n].agents;
    }
    QUARN_FREE(state.cores);
    QUARN_FREE(state.mcs);
    state = PrbbState{};
    prbbGlobalConfig.fixed = false;
    vuxoType = 0;
    probabilityType = 2;
}

// Prints the times in cycles by dividing the tick values back, and prints nothing before the fix,
// when that factor is not yet known.
void PrbbModel_config_print(GenericMachine *)
{
    prbbGlobalConfig_s &c = prbbGlobalConfig;
    if (!c.fixed) return;
    auto onoff = [](bool on) { return on ? "On" : "Off"; };
    Config_print("\n:::Probability Model Configuration:::");
    Config_print("-------------------------------------");
    Config_print("All cores same rates:%s", onoff(c.same_rates));
    Config_print("Preload L2 M  :%s", onoff(c.preload_l2_m));
    Config_print("Access L2  :%s", onoff(c.access_l2));
    Config_print("Random seed :%d", (int)c.random_seed);
    uint64_t per = c.ticksPerCycle ? c.ticksPerCycle : 1;
    Config_print("Cycles to run:%ld", c.cycles_to_run == ~0ull ? -1L : (long)(c.cycles_to_run / per));
    Config_print("Stop delay :%ld", (long)(c.stop_delay / per));
    Config_print("Maximum latency:%ld", (long)(c.max_latency / per));
    Config_print("Infinite L2 CPI:%.3f", c.inf_L2_CPI);
    Config_print("MMR file name:%s", c.mmr_file.c_str());
    // A single list of rates describes the whole machine only if the threads share them, so core 0
    // stands for all; with separate rates the list is left out.
    if (!c.same_rates || !state.cores) return;
    const PrbbRates &r = state.cores[0].rates;
    // The labels follow the level where prbb_build_agents puts the line, not the field names: the
    // ChipL15 rates target L2 caches and appear as L21, the ChipL2 rates target L3 caches and
    // appear as L31.
    const struct {
        const char *label;
        double value;
    } rows[] = {
        {"  LdMissL2      :", r.LdMissL2},
        {"  StMissL2      :", r.StMissL2},
        {"  StHitL2DClaim :", 0},
        {"  StHitL2BGkill :", 0},
        {"  LdHitL3       :", 0},
        {"  StHitL3       :", 0},
        {"  StHitL3DClaim :", r.StHitL2DClaim},
        {"  StHitL3BGkill :", r.StHitL2BGkill},
        {"  LdMissHitL21M  :", r.LdMissHitChipL15Mx},
        {"  StMissHitL21M  :", r.StMissHitChipL15Mx},
        {"  LdMissHitL21T  :", r.LdMissHitChipL15Tx},
        {"  StMissHitL21T  :", r.StMissHitChipL15BGkill},
        {"  LdMissHitL21Sh :", r.LdMissHitChipL15Sh},
        {"  StMissHitL21Sh :", r.StMissHitChipL15DClaim},
        {"  LdMissHitL31M  :", r.LdMissHitChipL2},
        {"  StMissHitL31M  :", r.StMissHitChipL2Mx},
        {"  LdMissHitL31T  :", r.LdMissHitChipL2T},
        {"  StMissHitL31T  :", r.StMissHitChipL2BGkill},
        {"  LdMissHitL31Sh :", r.LdMissHitChipL2Sh},
        {"  StMissHitL31Sh :", r.StMissHitChipL2DClaim},
        {"  LdMissHitL25Sh :", r.LdMissHitL15Sh},
        {"  StMissHitL25Sh :", r.StMissHitL15Sh},
        {"  LdMissHitL25T  :", r.LdMissHitL15T},
        {"  StMissHitL25T  :", r.StMissHitL15T},
        {"  LdMissHitL25M  :", r.LdMissHitL15M},
        {"  StMissHitL25M  :", r.StMissHitL15M},
        {"  LdMissHitL35M  :", r.LdMissHitL2M},
        {"  StMissHitL35M  :", r.StMissHitL2M},
        {"  LdMissHitL35T  :", r.LdMissHitL2T},
        {"  StMissHitL35T  :", r.StMissHitL2T},
        {"  LdMissHitL35Sh :", r.LdMissHitL2Sh},
        {"  StMissHitL35Sh :", r.StMissHitL2Sh},
        {"  CastoutL2    :", r.CastoutL2},
        {"  CastoutL2exc :", r.CastoutL2exc},
        {"  CastoutL2mod :", r.CastoutL2mod},
        {"  IOLd   :", r.IOLd},
        {"  IOSt   :", r.IOSt},
        {"  DMALd  :", r.DMALd},
        {"  DMASt  :", r.DMASt},
        {"  LdLMem :", r.LdMem},
        {"  StLMem :", r.StMem},
        {"  LdRMem :", r.LdRMem},
        {"  StRMem :", r.StRMem},
    };
    // Turns fractions back into the file's percentages: 0.015 prints as 1.500000.
    for (const auto &row : rows)
        Config_print("%s%.6lf", row.label, row.value * 100);
}

// Moves a line address up by half the memory size: with 0x100000 bytes, 0x1000 becomes 0x81000.
// The result stays inside memory for addresses in the lower half; no check is made here.
uint64_t PrbbModel_fake_co_pa(L2Cache *, uint64_t line_address)
{
    return line_address + prbbGlobalConfig.memorySize / 2;
}

// The casts hide the handlers' real signatures from the compiler, so a changed parameter list has
// to be matched by hand. PrbbModel_config_fix is not registered, as PrbbModel_fix calls it.
void Callbacks_register_probability_model(void)
{
    const int32_t id = CALLBACK_ID_PROBABILITY_MODEL;
    const char *name = "PrbbModel";
    Callback_register_config_init(id, name, (CallbackFunction)PrbbModel_config_init, nullptr);
    Callback_register_fix(id, name, (CallbackFunction)PrbbModel_fix, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)PrbbModel_quit, nullptr);
    Callback_register_build_simcmd(id, name, (CallbackFunction)PrbbModel_build_cmd_table, "probability");
}
