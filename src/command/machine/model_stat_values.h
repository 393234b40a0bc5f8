// The values of the statistics tables' rows that the timing models hold: the cache hierarchy's L1
// and L2 counts, gathered into the machine's statistics block, and the core model's mix of
// committed instructions, its branches and its translation look-ups.
#pragma once

#include <cstdint>

struct GenericMachine;

// Sets the L1 and L2 hits and misses of the machine's statistics block from the hierarchy's
// request counts: instruction loads at the L1 I-cache, data loads at the L1 D-cache, and the
// instruction and data loads the L1s passed on at the L2 (a request that joined a miss in flight at
// the L2 counts as a miss there). Nothing while the hierarchy is not built.
void Machine_stats_from_caches(GenericMachine *machine);

// The core model's value of a statistics row (StatsList id): a count, or a percentage when
// *is_rate is set. False while the model has not run (not built, or
// no time in CYCLE mode yet), or for a row it does not count.
bool Core_stat_value(int32_t id, double *value, bool *is_rate);
