// The twin-ring layout from its configuration strings: ring positions of the agents and latches
// from "twinring_topology_string", sub-bus names from "twinring_sub_bus_names_string".
#pragma once

struct BusModel;

// Reads both strings of the bus's configuration into its agents, latches and sub-buses. Every
// malformed string, and one beyond what the parser holds (20 groups of at most 99 characters,
// latches 0 to 49, names of at most 31 characters), is a fatal internal error.
void Bus_twinring_layout(BusModel *bus);
