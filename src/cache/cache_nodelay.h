// Untimed movement of line data between the hierarchy and memory.
#pragma once

#include <cstdint>

struct GenericMachine;

// Cache_sync_all kinds.
enum : uint32_t {
    CACHE_SYNC_NONE = 0,       // moves no data
    CACHE_SYNC_WRITE_BACK = 1, // dirty lines are written to memory
    CACHE_SYNC_REFRESH = 2,    // valid lines reload their data from memory
};

// Every array of the hierarchy (L3 slices, L2 slices, then each L1 unit's data and instruction
// caches) synchronised with memory by kind; with `invalidate` every line is dropped as well.
void Cache_sync_all(GenericMachine *machine, uint32_t kind, int invalidate);
