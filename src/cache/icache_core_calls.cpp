// The cache model's instruction side as the fetch stage of the core model calls it: the thread's
// instruction cache when the hierarchy is built, else the newest copy of the bytes untimed.
#include "core/hooks/icache_calls.h"

#include <cstring>

#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/icache.h"
#include "core/ifetch.h"
#include "isa/hooks/cache_entries.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/thread_state.h"

namespace
{

CachesTop *top_of(ThreadState *thread)
{
    CachesTop *top = thread && thread->memory_client ? thread->memory_client->caches : nullptr;
    return top && top->icache ? top : nullptr;
}

void read_noeffect(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    memset(buffer, 0, (size_t)axd->size);
    Cache_noeffect_load(thread->memory_client, axd, buffer, CACHE_OP_LOAD);
}

} // namespace

void ICache_nodelay_load(ThreadState *thread, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *buffer)
{
    if (CachesTop *top = top_of(thread)) {
        ICache_nodelay_load(top, ea, pa, length, buffer);
        return;
    }
    AXD axd = INITIAL_AXD;
    axd.ea = ea;
    axd.pa = pa;
    axd.size = (int16_t)length;
    read_noeffect(thread, &axd, buffer);
}

int ICache_do_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    if (CachesTop *top = top_of(thread)) return ICache_do_load(top, axd, buffer);
    read_noeffect(thread, axd, buffer);
    return 1;
}

int ICache_handle_miss(ThreadState *thread, AXD *axd)
{
    if (CachesTop *top = top_of(thread)) return ICache_handle_miss(top, axd, nullptr, 0);
    IPipe_icache_miss_return(thread, axd->pa);
    return 1;
}
