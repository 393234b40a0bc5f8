// Calls of the L2's timed side into units whose timed halves are not built yet.
#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "kernel/counter.h"
#include "kernel/job.h"

namespace
{

// A finished request: its blocked requester is woken, the record goes back to its L2's pool.
void finish(CacheTrans *request)
{
    if ((request->state & CTRANS_BLOCKED) && request->requester) {
        request->state &= (uint8_t)~CTRANS_BLOCKED;
        counter_set(job_counter(static_cast<job_s *>(request->requester)), 0);
    }
    if (request->top && request->top->l2) Cache_trans_put(request->top->l2->trans_pool, request);
}

} // namespace

// STAND-IN: the core interface unit's pull side is not built: it holds nothing for any slice, and
// its reload bus and store-conditional return take no time.
__attribute__((weak)) CacheTrans *CIU_slq_head(CIU *, uint32_t, int *)
{
    return nullptr;
}

__attribute__((weak)) void CIU_slq_got_pulled(CIU *, CacheTrans *, uint32_t) {}

__attribute__((weak)) CacheTrans *CIU_stq_head(CIU *, uint32_t, int, int *)
{
    return nullptr;
}

__attribute__((weak)) void CIU_stq_got_pulled(CIU *, CacheTrans *, uint32_t) {}

__attribute__((weak)) void CIU_arbitrate_for_reload_bus(CIU *, CacheTrans *) {}

__attribute__((weak)) void CIU_send_back_stcx_result(CIU *, CacheTrans *) {}

// STAND-IN: the L1's timed store side is not built: a store the L2 completes wakes its blocked
// requester and returns to the pool.
__attribute__((weak)) void L1Cache_store_done(L1Cache *, CacheTrans *request)
{
    finish(request);
}

// STAND-IN: the instruction cache's timed reload side is not built: a fetch the L2 returns or
// cancels wakes its blocked fetcher and returns to the pool.
__attribute__((weak)) void ICache_reload_return(ICache *, CacheTrans *request)
{
    finish(request);
}

__attribute__((weak)) void ICache_cancel_ifetch(CachesTop *, CacheTrans *request)
{
    finish(request);
}
