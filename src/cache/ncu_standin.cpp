#include "cache/ncu.h"

#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"

// STAND-IN: the non-cacheable unit's queue and store-gathering machines are not built yet; their
// jobs park on their own counters.
__attribute__((weak)) void NCU_lsq_func(void *)
{
    for (;;)
        counter_stop(job_counter(tsim_active_job));
}

// STAND-IN: see NCU_lsq_func.
__attribute__((weak)) void NCU_stb_func(void *)
{
    for (;;)
        counter_stop(job_counter(tsim_active_job));
}
