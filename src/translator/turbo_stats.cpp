// Translator statistics tables.
#include "translator/turbo_stats.h"

#include <cstring>

turbo_stats_s turbo_stats;

void turbo_stats_clear(void)
{
    memset(&turbo_stats, 0, sizeof turbo_stats);
}

void turbo_count_reason(int32_t reason)
{
    // Counted by every host thread of the parallel mode.
    if (reason >= 0 && reason < TURBO_EXIT_REASONS)
        __atomic_add_fetch(&turbo_stats.counts.reasons[reason], 1, __ATOMIC_RELAXED);
}
