// Stand-in of the cache model's atomic-operation entry used by the memory units' call-through.
#include "fabric/hooks/mu_cache_calls.h"

// STAND-IN: the non-cacheable unit's memory-side entry is not built; the operation is accepted and
// has no effect.
__attribute__((weak)) int Cache_hph_op(MemoryClient *, IOPDesc *, uint64_t, uint64_t, uint8_t *, uint32_t)
{
    return 0;
}
