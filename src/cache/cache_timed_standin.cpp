// The timed roads of the units behind the entry points.
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_top.h"
#include "cache/l1cache.h"
#include "isa/hooks/cache_entries.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/thread_state.h"

namespace
{

MemoryClient *client_of(CachesTop *top)
{
    return top && top->thread_state ? top->thread_state->memory_client : nullptr;
}

} // namespace

// STAND-IN: the non-cacheable unit's store, special and memory-side operations are not built;
// each is taken at once, a store written by the no-effect write.
__attribute__((weak)) int NCU_recv_store(CachesTop *top, AXD *axd, const uint8_t *bytes)
{
    Cache_noeffect_store(client_of(top), axd, bytes, CACHE_OP_UC_STR);
    return 1;
}

__attribute__((weak)) int NCU_recv_special_op(CachesTop *, AXD *, IOPDesc *, uint32_t)
{
    return 1;
}

__attribute__((weak)) int NCU_recv_mem_op(CachesTop *, IOPDesc *, uint64_t, uint64_t, uint8_t *, uint32_t,
                                          uint32_t)
{
    return 1;
}
