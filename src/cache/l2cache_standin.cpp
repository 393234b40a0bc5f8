#include "cache/cache_bus.h"
#include "cache/l2cache.h"

// STAND-IN: the L2's snoop, combined-response, data and done machines are not built yet; an L2
// registered on a bus answers nothing and takes no data.
__attribute__((weak)) void L2Cache_snoop(void *, BusTrans *) {}
__attribute__((weak)) void L2Cache_cresp(void *, BusTrans *) {}
__attribute__((weak)) void L2Cache_data_arrived(void *, BusTrans *, uint32_t) {}
__attribute__((weak)) void L2Cache_done(void *, BusTrans *) {}

#include "cache/l3cache.h"

// STAND-IN: the L3's snoop, combined-response, data and done machines are not built yet.
__attribute__((weak)) void L3Cache_snoop(void *, BusTrans *) {}
__attribute__((weak)) void L3Cache_cresp(void *, BusTrans *) {}
__attribute__((weak)) void L3Cache_data_arrived(void *, BusTrans *, uint32_t) {}
__attribute__((weak)) void L3Cache_done(void *, BusTrans *) {}

#include <cstring>

#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"

namespace
{

// A load-side request served as an L2 hit: the directory and data latency, the reload bus, and
// the return to the instruction or data cache that asked.
void serve_load(void *argument)
{
    auto *request = static_cast<CacheTrans *>(argument);
    CachesTop *top = request->top;
    L2Cache *l2 = top->l2;
    current_delay_ticks(l2->config->core.dir_latency + l2->config->core.data_latency);
    request->hit_type = HIT_L2;
    request->part_size = request->xfer_size;
    if (request->req_type == CACHE_REQ_L2_PREFETCH) {
        Cache_trans_put(l2->trans_pool, request);
        return;
    }
    if (!l1cache_dataless) {
        uint64_t line = request->pa & ~(uint64_t)(request->xfer_size - 1);
        Cache_read_from_mem(top, line, request->xfer_size, request->line_data);
    }
    CIU_arbitrate_for_reload_bus(top->ciu, request);
    if (request->req_type == CACHE_REQ_INSTRUCTION)
        ICache_reload_return(top->icache, request);
    else
        L1Cache_reload_return(top->l1, request);
}

void answer_stcx(void *argument)
{
    auto *request = static_cast<CacheTrans *>(argument);
    CIU_send_back_stcx_result(request->top->ciu, request);
    L1Cache_store_done(request->top->l1, request);
}

uint64_t l2_line(const L2Cache *l2, uint64_t pa)
{
    return pa & ~(uint64_t)(l2->line_size - 1);
}

void take_load(L2Cache *l2, CacheTrans *request)
{
    if (request->op == CACHE_OP_LOAD && (request->state & CTRANS_RESERVATION) &&
        request->l2_thread < l2->num_reservations)
        l2->reservations[request->l2_thread] = {1, l2_line(l2, request->pa)};
    job_detach(job_new(tsim_current(), "l2-standin", serve_load, request));
}

void take_store(L2Cache *l2, CacheTrans *request)
{
    uint64_t line = l2_line(l2, request->pa);
    bool conditional = request->op == CACHE_OP_STORE && (request->state & CTRANS_RESERVATION);
    if (request->req_type == CACHE_REQ_UNCACHED) {
        if (request->done_counter) counter_down(request->done_counter);
        return;
    }
    bool writes = request->op == CACHE_OP_STORE;
    if (conditional) {
        CacheReservation *own =
            request->l2_thread < l2->num_reservations ? l2->reservations + request->l2_thread : nullptr;
        writes = own && own->valid && own->line == line;
        if (own) own->valid = 0;
    }
    if (writes) {
        // A store to the line ends the other threads' reservations of it.
        for (uint32_t t = 0; t < l2->num_reservations; t++)
            if (t != request->l2_thread && l2->reservations[t].line == line) l2->reservations[t].valid = 0;
        if (!l1cache_dataless) {
            GenericMachine *machine = l2->machine;
            if (conditional) {
                if (uint8_t *host = Cache_memory_host(machine, request->pa, request->size))
                    memcpy(host, request->line_data, request->size);
            } else if (uint8_t *host = Cache_memory_host(machine, request->pa, request->size)) {
                for (uint32_t i = 0; i < request->size && i < 128; i++)
                    if ((request->byte_mask[i >> 6] >> (i & 63)) & 1) host[i] = request->line_data[i];
            }
        }
    } else if (request->op == CACHE_OP_DCBZ && !l1cache_dataless) {
        GenericMachine *machine = l2->machine;
        uint32_t block = machine && machine->cache_block_size ? (uint32_t)machine->cache_block_size : 128;
        if (uint8_t *host = Cache_memory_host(machine, request->pa & ~(uint64_t)(block - 1), block))
            memset(host, 0, block);
    }
    if (conditional) {
        request->hit_type = writes ? HIT_L2 : HIT_INV;
        job_detach(job_new(tsim_current(), "l2-standin", answer_stcx, request));
        return;
    }
    request->hit_type = HIT_L2;
    L1Cache_store_done(request->top->l1, request);
}

} // namespace

// STAND-IN: the slice's request multiplexer and read/claim machines are not built yet. The slice
// behaves as an L2 that always hits: each pass offers the cores' urgent stores, then loads, then
// other stores; a load returns after the L2's directory and data latency, a store is written to
// memory at once when the L1 keeps data, and a store-conditional succeeds while the reservation
// of the thread's last load-and-reserve of the line holds. With nothing pending the job sleeps
// until the core interface unit wakes it.
__attribute__((weak)) void L2Cache_req_mux_func(void *argument)
{
    auto *slice = static_cast<L2CSlice *>(argument);
    L2Cache *l2 = slice->l2;
    for (;;) {
        int pending = 1;
        bool served = false;
        for (uint32_t k = 0; k < l2->num_cores; k++) {
            CIU *ciu = l2->cius[k];
            if (!ciu || !ciu->slices) continue;
            if (CacheTrans *r = CIU_stq_head(ciu, slice->number, 1, &pending)) {
                CIU_stq_got_pulled(ciu, r, slice->number);
                take_store(l2, r);
                served = true;
            } else if (CacheTrans *r = CIU_slq_head(ciu, slice->number, &pending)) {
                CIU_slq_got_pulled(ciu, r, slice->number);
                take_load(l2, r);
                served = true;
            } else if (CacheTrans *r = CIU_stq_head(ciu, slice->number, 0, &pending)) {
                CIU_stq_got_pulled(ciu, r, slice->number);
                take_store(l2, r);
                served = true;
            }
        }
        if (served) continue;
        if (pending)
            counter_stop(job_counter(tsim_active_job));
        else
            current_delay_ticks(1);
    }
}
