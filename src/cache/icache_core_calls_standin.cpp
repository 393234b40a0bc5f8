// The non-cacheable unit's instruction read as the fetch stage of the core model calls it.
#include "core/hooks/icache_calls.h"

#include <cstring>

#include "cache/cache_nodelay.h"
#include "isa/hooks/cache_entries.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/thread_state.h"

// STAND-IN: the non-cacheable unit is not built; an instruction read is taken and served
// untimed at once.
__attribute__((weak)) int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    memset(buffer, 0, (size_t)axd->size);
    Cache_noeffect_load(thread->memory_client, axd, buffer, CACHE_OP_LOAD);
    return 1;
}
