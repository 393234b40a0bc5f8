// The twin-ring layout from its configuration strings: ring positions of the agents and latches
// from "twinring_topology_string", sub-bus names from "twinring_sub_bus_names_string", common
// segments from "twinring_common_segment_string" and each agent's segments from
// "twinring_segment_string"; and the data route over those segments.
#pragma once

#include <cstdint>

#include "fabric/bus_data.h"

struct BusModel;

// Reads the four strings of the bus's configuration into its agents, latches and sub-buses. Every
// malformed string, and one beyond what the parser holds (20 groups of at most 99 characters,
// latches 0 to 49, names of at most 31 characters), is a fatal internal error.
void Bus_twinring_layout(BusModel *bus);

// Latch positions in [min(a, b), max(a, b)).
uint32_t Bus_twinring_latches_between(const BusModel *bus, uint32_t a, uint32_t b);

// Routes a transfer of `duration` from agent `sender` to agent `receiver` over the configured
// segments: finds the candidate routes step by step, takes the one free first (raising S), marks
// its segments busy and computes A (critical-word rule included). Inconsistent segment strings
// are fatal internal errors.
BusSubGrant Bus_twinring_route(BusModel *bus, uint32_t sender, uint32_t receiver, SimCycle now, SimCycle start,
                               SimCycle duration);
