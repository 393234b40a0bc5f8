// Calls of the L2's timed side into units whose timed halves are not built yet.
#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/icache.h"
#include "cache/ncu_timed.h"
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

// Shifts a 128-bit mask left by o bits.
void shift_mask(uint64_t mask[2], uint32_t o)
{
    if (o == 0) return;
    if (o >= 64) {
        mask[1] = o >= 128 ? 0 : mask[0] << (o - 64);
        mask[0] = 0;
        return;
    }
    mask[1] = mask[1] << o | mask[0] >> (64 - o);
    mask[0] <<= o;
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

// STAND-IN: the core interface unit's store path is not built: a barrier copy handed to a slice
// finds no older store there and passes it at once.
__attribute__((weak)) int CIU_recv_store(CIU *, CacheTrans *request)
{
    if (request->req_type == CACHE_REQ_UNCACHED && request->done_counter) counter_down(request->done_counter);
    return 1;
}

// STAND-IN: the instruction cache's timed side is not built: an instruction kill drops the line
// from its array.
__attribute__((weak)) void ICache_do_icbi(ICache *ic, uint64_t pa)
{
    if (ic && ic->array) Cache_invalidate(ic->array, pa, pa);
}

// STAND-IN: the L1's timed store side is not built: a store the L2 completes wakes its blocked
// requester and returns to the pool.
__attribute__((weak)) void L1Cache_store_done(L1Cache *, CacheTrans *request)
{
    finish(request);
}

// STAND-IN: the core store queue's gathering is not built; this is its rule for a store merged
// into a wider one: the target widens to the line, the source's masked bytes and mask join it.
__attribute__((weak)) void CacheSTQ_aggregate(CacheTrans *source, CacheTrans *target, uint32_t line_size)
{
    uint64_t mask = line_size - 1;
    if (target->size != line_size) {
        uint32_t o = (uint32_t)(target->pa & mask);
        if (o > 0) {
            for (int i = (int)target->size - 1; i >= 0; i--)
                if (o + (uint32_t)i < line_size) target->line_data[o + (uint32_t)i] = target->line_data[i];
            shift_mask(target->byte_mask, o);
        }
        target->size = (uint16_t)line_size;
        target->pa &= ~mask;
    }
    uint32_t a = (uint32_t)(source->pa & mask);
    if (!l1cache_dataless)
        for (uint32_t i = 0; i < source->size && a + i < line_size; i++)
            if ((source->byte_mask[i / 64] >> (i % 64)) & 1) target->line_data[a + i] = source->line_data[i];
    uint64_t bits[2] = {source->byte_mask[0], source->byte_mask[1]};
    shift_mask(bits, a);
    target->byte_mask[0] |= bits[0];
    target->byte_mask[1] |= bits[1];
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
