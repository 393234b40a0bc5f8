// The timed page-table road: page-table entries read and written by the translation hardware go
// through the core interface unit as translation requests and stores.
#include <cstring>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/tables.h"

namespace
{

// Carries the translation hardware's page-table accesses into the timed hierarchy. Both entry
// points use plain memory at once under CACHE_PERFECT_ERAT; otherwise they test for room, build a
// request with draw and hand it to the core interface unit. A load waits for its answer and then
// returns the request to the pool, while a store is finished for the caller once the unit has
// taken it.
CacheTrans *draw(CachesTop *top, const AXD *axd, uint32_t slice, uint32_t op)
{
    CacheTrans *r =
        Cache_trans_for(top, axd->ea, axd->pa, (uint16_t)axd->size, CACHE_REQ_TRANSLATE, op, slice);
    r->xfer_size = r->size;
    r->page_shift = (uint8_t)axd->page_shift;
    r->requester = tsim_active_job;
    return r;
}

} // namespace

// Returns 1 with the buffer filled, or 0 with nothing queued, so that the caller can present the
// same access again.
int Cache_recv_pte_load(CachesTop *top, AXD *axd, uint8_t *buffer)
{
    if (cacheGlobalConfig.flags & CACHE_PERFECT_ERAT) {
        Cache_read_from_mem(top, axd->pa, (uint32_t)axd->size, buffer);
        return 1;
    }
    CIU *ciu = top->ciu;
    uint32_t slice = L2Cache_pa2slice(top->l2->config, axd->pa);
    // Room is tested before a request is drawn, because a refusal by CIU_recv_translate ends in a
    // panic.
    if (ciu->config->clq_xlq_size ? ciu->xlq->count >= ciu->xlq->capacity
                                  : !CIU_can_recv_d_demand(ciu, slice, axd->pa, (uint32_t)axd->size))
        return 0;
    CacheTrans *r = draw(top, axd, slice, CACHE_OP_LOAD);
    // The reload wakes this job; the mark is set first so that an early answer is not lost.
    counter_s *wait = tsim_active_job ? job_counter(tsim_active_job) : nullptr;
    if (wait) counter_set(wait, 1);
    if (!CIU_recv_translate(ciu, r)) sim_panic("CIU couldn't take PTE load.");
    if (wait && counter_get(wait) > 0) counter_stop(wait);
    // Dataless lines hold no bytes, so memory supplies them. Otherwise the mask, which needs a
    // power-of-two xfer_size, gives the offset: 128 and an address ending in 0xC8 give 0x48.
    if (l1cache_dataless)
        Cache_read_from_mem(top, axd->pa, (uint32_t)axd->size, buffer);
    else
        memcpy(buffer, r->line_data + (axd->pa & (uint64_t)(r->xfer_size - 1)), (size_t)axd->size);
    Cache_trans_put(top->l2->trans_pool, r);
    return 1;
}

int Cache_recv_pte_store(CachesTop *top, AXD *axd, const uint8_t *bytes)
{
    if (cacheGlobalConfig.flags & CACHE_PERFECT_ERAT) {
        Cache_write_to_mem(top, axd->ea, axd->pa, (uint32_t)axd->size, bytes);
        return 1;
    }
    uint32_t slice = L2Cache_pa2slice(top->l2->config, axd->pa);
    if (CIU_store_side_full(top->ciu, slice)) return 0;
    CacheTrans *r = draw(top, axd, slice, CACHE_OP_STORE);
    // The bytes are put in place before the hand-over, since the request belongs to the unit
    // afterwards.
    if (l1cache_dataless)
        Cache_write_to_mem(top, axd->ea, axd->pa, (uint32_t)axd->size, bytes);
    else
        memcpy(r->line_data, bytes, (size_t)axd->size);
    if (!CIU_recv_store(top->ciu, r)) sim_panic("CIU couldn't take PTE store.");
    return 1;
}
