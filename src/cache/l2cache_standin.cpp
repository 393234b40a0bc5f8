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

#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"

// STAND-IN: the slice's request multiplexer is not built yet; its job parks on its own counter.
__attribute__((weak)) void L2Cache_req_mux_func(void *)
{
    for (;;)
        counter_stop(job_counter(tsim_active_job));
}
