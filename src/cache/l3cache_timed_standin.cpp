// The L3's timed entry points as the L2 and the bus call them.
#include <cstring>

#include "cache/cache_bus.h"
#include "cache/cache_config.h"
#include "cache/cache_nodelay.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/cache_q.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "processor/records/generic_machine.h"

// STAND-IN: the L3's timed side is not built; the L2 behaves as with an empty L3. A victim-cache
// load finds nothing (the entry's state stays below S), a castout is taken (its data is already
// in memory or in the L2's own copy), a flush has nothing to flush, a prefetch ends at once, and
// the L3 answers no snoop and takes no combined response or data.
__attribute__((weak)) int L3Cache_vc_load(L3Cache *, CacheQEntry *, CacheTrans *)
{
    return 1;
}

__attribute__((weak)) int L3Cache_vc_recv_co(L3Cache *, CacheQEntry *entry, CacheLine *, uint8_t state)
{
    // A dirty line's bytes go to memory, where the empty L3 would have written them back.
    bool dirty = state == CSTATE_Tn || state == CSTATE_T || state == CSTATE_M || state == CSTATE_Mu;
    auto *slice = static_cast<L2CSlice *>(entry->owner);
    if (dirty && !l2cache_dataless && entry->data && slice && currentMachine) {
        uint32_t size = slice->l2->line_size;
        if (uint8_t *host = Cache_memory_host(currentMachine, entry->pa, size))
            memcpy(host, entry->data, size);
    }
    return 1;
}

__attribute__((weak)) int L3Cache_vc_flush(L3Cache *, uint64_t)
{
    return -1;
}

__attribute__((weak)) int L3Cache_prefetch_start(L3Cache *, CacheTrans *)
{
    return 1;
}

__attribute__((weak)) uint32_t L3Cache_recv_snoop(L3Cache *, BusTrans *)
{
    return 6; // NULL
}

__attribute__((weak)) void L3Cache_process_cresp(L3Cache *, BusTrans *) {}
__attribute__((weak)) void L3Cache_process_data(L3Cache *, BusTrans *) {}

// STAND-IN: the L3's snoop, combined-response, data and done machines are not built.
__attribute__((weak)) void L3Cache_snoop(void *, BusTrans *) {}
__attribute__((weak)) void L3Cache_cresp(void *, BusTrans *) {}
__attribute__((weak)) void L3Cache_data_arrived(void *, BusTrans *, uint32_t) {}
__attribute__((weak)) void L3Cache_done(void *, BusTrans *) {}
