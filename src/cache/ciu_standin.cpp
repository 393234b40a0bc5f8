// The core interface unit's data-demand side as the L1 data cache hands misses to it.
#include <cstring>

#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"

namespace
{

// Serves one demand as an L2 hit: the L2's directory and data latency, then the reload.
void serve_demand(void *argument)
{
    auto *request = static_cast<CacheTrans *>(argument);
    CachesTop *top = request->top;
    const L2CConfig *c = top->l2->config;
    current_delay_ticks(c->core.dir_latency + c->core.data_latency);
    if (!l1cache_dataless) {
        uint64_t line = request->pa & ~(uint64_t)(request->xfer_size - 1);
        Cache_read_from_mem(top, line, request->xfer_size, request->line_data);
    }
    request->hit_type = HIT_L2;
    request->part_size = request->xfer_size;
    L1Cache_reload_return(top->l1, request);
}

} // namespace

// STAND-IN: the core interface unit's queues and the L2 slices' request machines are not built;
// every data demand is taken at once and served by a job of its own as an L2 hit after the L2's
// directory and data latency.
__attribute__((weak)) int CIU_can_recv_d_demand(CIU *, uint32_t)
{
    return 1;
}

__attribute__((weak)) int CIU_recv_d_demand(CIU *, CacheTrans *request)
{
    job_s *job = job_new(tsim_current(), "l2-standin", serve_demand, request);
    job_detach(job);
    return 1;
}
