// Bus statistics: per request counters and times, the address-phase occupancy, per-agent
// retries, cancels and external requests; their report and the sentinel's age limit.
#pragma once

#include <cstdint>

#include "fabric/bus_requests.h"
#include "runtime/stat_print.h"

enum : uint32_t {
    BUS_STAT_REQUESTS = 0,
    BUS_STAT_RETRIES,
    BUS_STAT_CONFLICTS,
    BUS_STAT_BYTES,
    BUS_STAT_WAIT,
    BUS_STAT_SNOOP,
    BUS_STAT_ARB,
    BUS_STAT_DATA,
    BUS_STAT_TOTAL,
    BUS_STAT_FIELDS,
};

struct BusStats {
    uint64_t req[BREQ_COUNT][BUS_STAT_FIELDS];
    ST_OCCUPANCY occupancy;
    uint64_t agent_retries[64];
    uint64_t cancels;
    uint64_t external_requests;
};

// Agents of each kind whose retries are reported, in agent-array order.
struct BusStatsAgents {
    uint32_t cores, l3cs, l4cs, mcs, nmps, sports, ious, mips;
};

void Bus_stats_clear(BusStats *stats);
// Adds every counter of `part` to `total`.
void Bus_stats_add(BusStats *total, const BusStats *part);
// Prints one record under the current tag; `clock` is the bus's ticks per cycle.
void Bus_stats_print_record(const BusStats *stats, uint64_t clock, const BusStatsAgents *agents);

// Age above which the sentinel reports a transaction: 1,000,000 bus cycles in ticks, in 64 bits.
uint64_t Bus_sentinel_limit(uint64_t ticks_per_cycle);
