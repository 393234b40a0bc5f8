// The cache model's instruction side as the fetch stage of the core model uses it.
#include "core/hooks/icache_calls.h"

#include <cstring>

#include "cache/cache_nodelay.h"
#include "cache/icache.h"
#include "core/ifetch.h"
#include "isa/hooks/cache_entries.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/thread_state.h"

namespace
{

void read_noeffect(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    memset(buffer, 0, (size_t)axd->size);
    Cache_noeffect_load(thread->memory_client, axd, buffer, CACHE_OP_LOAD);
}

} // namespace

void ICache_nodelay_load(ThreadState *thread, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *buffer)
{
    CachesTop *top = thread && thread->memory_client ? thread->memory_client->caches : nullptr;
    if (top) {
        ICache_nodelay_load(top, ea, pa, length, buffer);
        return;
    }
    AXD axd = INITIAL_AXD;
    axd.ea = ea;
    axd.pa = pa;
    axd.size = (int16_t)length;
    read_noeffect(thread, &axd, buffer);
}

// STAND-IN: the timed L1 instruction cache is not built; every lookup hits and reads the newest
// copy of the bytes untimed.
__attribute__((weak)) int ICache_do_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    read_noeffect(thread, axd, buffer);
    return 1;
}

// STAND-IN: without a timed L1 instruction cache a miss is taken and its line arrives at once.
__attribute__((weak)) int ICache_handle_miss(ThreadState *thread, AXD *axd)
{
    IPipe_icache_miss_return(thread, axd->pa);
    return 1;
}

// STAND-IN: the non-cacheable unit is not built; an instruction read is taken and served
// untimed at once.
__attribute__((weak)) int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    read_noeffect(thread, axd, buffer);
    return 1;
}
