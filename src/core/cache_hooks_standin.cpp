// What the cache model tells the out-of-order core about its L1 lines (declared by the cache
// model, cache/l1cache.h).
#include <cstdint>

struct ThreadState;

// STAND-IN: the core's load/store unit keeps no copies of L1 lines yet, so an invalidated line
// concerns nothing.
__attribute__((weak)) void MMU_l1cache_line_invalidated(ThreadState *, uint64_t) {}
