// Small helpers the pipeline stages share: one cycle in ticks, the core's clock as a thread sees
// it, and a count in the thread's current statistics bucket or in an instruction's.
#pragma once

#include <cstdint>

#include "core/core_config.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "kernel/tsim.h"

inline uint64_t cycle_of(const CCoreConfig *config)
{
    return config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

inline uint64_t now_of(const CThreadState *thread)
{
    return thread->core && thread->core->tsim ? thread->core->tsim->now : 0;
}

inline void count(CThreadState *t, int index, uint64_t n = 1)
{
    if (t->cur_stats) t->cur_stats->counter[index] += n;
}

// A count in the bucket an instruction was fetched in (its IOPs' `stats`), else in the thread's
// current one: an instruction counts where it began until it retires.
inline void count_in(CThreadStats *bucket, CThreadState *t, int index, uint64_t n = 1)
{
    if (!bucket) bucket = t->cur_stats;
    if (bucket) bucket->counter[index] += n;
}
