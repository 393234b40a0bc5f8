// Cache-model entries the trace-driven core framework uses that the units do not offer yet:
// probes of every L2 and L3 for a line, the L3's untimed insert, the L4's build and the trace
// type.
#pragma once

#include <cstdint>

struct CachesTop;
struct GenericMachine;
struct CacheLine;
struct L3Cache;

// 0 as soon as one L2 (L3) of the machine holds the line in flight or in a state that conflicts
// with placing it in `state` at the record's core, else 1.
int L2Cache_probe(CachesTop *record, uint64_t pa, uint8_t state);
int L3Cache_probe(CachesTop *record, uint64_t pa, uint8_t state);
// Installs the line untimed into the slice that holds pa (the matching line or the victim), as
// least recently used when lru is set; the line, or null.
CacheLine *L3Cache_backdoor_insert(L3Cache *l3, uint64_t pa, uint8_t state, int lru);

// Builds the L4 at once.
void L4Cache_fix(GenericMachine *machine);

// The trace type: 0 none, 1 core, 2 "l1c", 3 "l2c".
extern int vuxoType;
