#include "core/hooks/dcache_calls.h"

// STAND-IN: the load/store unit does not model the address-generation slot that an L1 prefetch
// of the data prefetch engine takes ("use_lsu_agen"); it has nothing to note.
__attribute__((weak)) void MMU_l1pref_request_issued(ThreadState *, uint32_t) {}
