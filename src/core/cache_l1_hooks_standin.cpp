// What the cache model tells the out-of-order core about its L1 misses and reloads (declared by
// the cache model, cache/l1cache.h).
#include <cstdint>

struct ThreadState;

// STAND-IN: no core model waits on L1 misses yet; the notices concern nothing.
__attribute__((weak)) void MMU_l1miss_return(ThreadState *, void *, uint64_t, int) {}
__attribute__((weak)) void MMU_l1_reload_returned(ThreadState *, uint64_t) {}
__attribute__((weak)) void MMU_lmq_freed(ThreadState *) {}
