// The data network's timing: transfer duration, ring hops, sub-bus assignment per topology and
// the address phase's reflection timing. Ticks are unsigned 64-bit (SimCycle).
#pragma once

#include <cstdint>

#include "fabric/bus_config.h"

typedef uint64_t SimCycle;

// One sub-bus of the data network.
struct BusSub {
    char name[32];
    uint32_t index;
    SimCycle busy_until; // broadcast
    SimCycle last_grant; // uni-ring
    SimCycle *seg;       // ring types: busy-until of the segment leaving each position
    SimCycle **link;     // p2p: [source position][destination position]
};

// Transfer duration: ceil(size / sub_width) beats of one cycle, at least min_data.
SimCycle Bus_data_duration(uint32_t size, const BusConfig *config, SimCycle cycle);

// Hops between two ring positions counted by the receive-ramp arbiter (topologies without the
// string configuration); `mem_to_core` applies the memory bypass.
uint32_t Bus_hops(const BusConfig *config, uint32_t ps, uint32_t pr, uint32_t positions, bool mem_to_core);

// Network state of one bus's data side.
struct BusDataNet {
    const BusConfig *config;
    BusSub *subs;
    uint32_t num_subs;
    uint32_t positions;
    SimCycle cycle; // one bus cycle in ticks
};

// The outcome of a sub-bus assignment.
struct BusSubGrant {
    SimCycle start;         // S, possibly raised
    SimCycle told;          // A, when the destination is told
    SimCycle last_data_end; // the receive ramp's new last-data-end
    int32_t sub;            // the sub-bus used, -1 none
    int32_t direction;      // ring direction: +1 forward, -1 backward, 0 none
};

// Assigns the sub-bus for a transfer of duration D from position ps to pr starting at S
// (current tick `now`), marks the route busy and computes A (critical-word rule included).
// `sender_agent` picks the sub-bus half on a halved twin ring.
BusSubGrant Bus_arbitrate_subbus(BusDataNet *net, uint32_t ps, uint32_t pr, uint32_t sender_agent,
                                 bool mem_to_core, SimCycle now, SimCycle start, SimCycle duration);

// Marks the ring segments from ps toward pr (excluded) in `direction`, starting at t = S + D;
// returns the tick after the last segment.
SimCycle Bus_update_subbus(BusDataNet *net, BusSub *sub, uint32_t ps, uint32_t pr, int32_t direction,
                           SimCycle start, SimCycle duration);

// Address phase without a command network: the tick at which a request started at `start` is
// snooped, advancing the snoop bus's reflection slot.
SimCycle Bus_noac_snoop_tick(const BusConfig *config, SimCycle cycle, SimCycle start, SimCycle now,
                             SimCycle *slot, SimCycle *aligned_start);
