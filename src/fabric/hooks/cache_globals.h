// The cache model's settings and coherence tables that the interconnect and memory models read:
// whether the caches hold data, and the combined-response names, attributes and the two shared
// "Sl" answers of the active coherence protocol. Declared here for the fabric, which the cache
// model includes (so the fabric cannot include it); defined by the cache model
// (cache/cache_config.cpp, cache/coherence.cpp).
#pragma once

#include <cstdint>

#include "runtime/utils.h"

// Non-zero when the L2 (and the L1) keep no data: loads read and stores write memory directly.
extern int32_t l2cache_dataless;

// The combined responses of the active protocol: their names (ended by a null entry), attribute
// bits, and the responses an L2 and an L3 give for a line they share in "Sl".
extern IDNamePair respName[];
extern uint8_t respAttrib[];
extern int32_t RESP_L2_Sl;
extern int32_t RESP_L3_Sl;
