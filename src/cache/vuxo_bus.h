// The L2 slice's direct bus issue for L2-level trace replay.
#pragma once

#include <cstdint>

struct L2Cache;

// Issues the bus command from the L2 unit's slice that holds the address straight onto the bus.
int L2Cache_vuxo_bus_load(L2Cache *l2, uint32_t breq, uint64_t pa);
int L2Cache_vuxo_bus_store(L2Cache *l2, uint32_t breq, uint64_t pa);
