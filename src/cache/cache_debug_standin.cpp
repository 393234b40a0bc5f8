// The cache hierarchy's dump callback.
#include "cache/cache_debug.h"

// STAND-IN: the debug traces and dumps of the cache units are not built yet; nothing to dump.
__attribute__((weak)) void Cache_dump(void *) {}
