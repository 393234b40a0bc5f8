// Synchronising every cache array with memory.
#include "cache/cache_nodelay.h"

// STAND-IN: the cache units are not built yet, so no array holds a line to write back, refresh
// or invalidate.
__attribute__((weak)) void Cache_sync_all(GenericMachine *, uint32_t, int) {}
