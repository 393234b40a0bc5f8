// The non-cacheable unit's configuration, construction, teardown and statistics.
#include "cache/ncu.h"

#include <cstring>

#include "cache/cache_q.h"
#include "kernel/counter.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "processor/config/config_getters.h"
#include "runtime/alloc.h"
#include "runtime/stat_print.h"
#include "runtime/tables.h"

namespace
{

// Reads each unit's settings from the property list, scales its delays to ticks, then builds and
// tears down the queues, jobs, counters and gate that work from them. The settings must be read
// first, then scaled, then handed to the unit, which keeps the pointer to them. Array lengths are
// stored nowhere else, so teardown and the statistics functions depend on the same sizes that were
// used at allocation.
const char *const SECTION = "ncu";

// The cast keeps only the low 16 bits, so a listed value of 65537 would arrive as 1.
uint16_t u16(PropertyList *list, int32_t unit, const char *key, uint64_t value)
{
    return (uint16_t)get_plist_int_wd(list, SECTION, unit, key, value);
}

} // namespace

void NCU_config_init(NCUConfig **configs, PropertyList *list, int32_t unit)
{
    // A nonzero result means the settings were supplied from another unit, so none of the keys
    // below are read for this one.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    NCUConfig *c = QUARN_ZALLOC(1, NCUConfig);
    configs[unit] = c;
    c->index = (uint16_t)unit;
    Initialize_FreqSpec(&c->frequency);
    get_plist_frequency_wd(list, SECTION, unit, "frequency", &c->frequency, "1/1");
    c->nmp_stall = (uint16_t)(get_plist_bit_wd(list, SECTION, unit, "nmp_stall", 0) ? 1 : 0);
    c->lq_size = u16(list, unit, "lq_size", 1);
    c->sq_size = u16(list, unit, "sq_size", 4);
    c->sb_entries = u16(list, unit, "sb_entries", 4);
    c->sb_size = u16(list, unit, "sb_size", 64);
    c->wr_size = u16(list, unit, "wr_size", 16);
    c->msoq_size = u16(list, unit, "msoq_size", 4);
    // These three are read as cycles; NCU_config_fix turns them into ticks.
    c->sb_timer = (int64_t)get_plist_int_wd(list, SECTION, unit, "sb_timer", 50);
    c->pre_delay = (int64_t)get_plist_int_wd(list, SECTION, unit, "pre_delay", 2);
    c->q_delay = (int64_t)get_plist_int_wd(list, SECTION, unit, "q_delay", 2);
}

// Scales in place, so a second call on the same record would multiply again. With 4 ticks per
// cycle the defaults become pre_delay 8, q_delay 8 and sb_timer 200. A null domain or a zero rate
// counts as 1 and leaves the values unchanged.
void NCU_config_fix(cacheGlobalConfig_s *, CacheConfig *, NCUConfig *c)
{
    int64_t ticks = c->domain && c->domain->ticks_per_cycle ? (int64_t)c->domain->ticks_per_cycle : 1;
    c->pre_delay *= ticks;
    c->q_delay *= ticks;
    c->sb_timer *= ticks;
}

void NCU_init(NCU *ncu, NCUConfig *c, tsim_s *tsim)
{
    ncu->config = c;
    ncu->load_q = Fifo_New(c->lq_size);
    ncu->store_q = Fifo_New(c->sq_size);
    ncu->turn_q = Fifo_New(8);
    // At least one element is allocated even for a size of zero; the loop below then creates no
    // jobs.
    ncu->stb = QUARN_ZALLOC(c->sb_entries ? c->sb_entries : 1, NCUSTB);
    for (uint32_t i = 0; i < c->sb_entries; i++) {
        ncu->stb[i].ncu = ncu;
        // The job holds the address of its own entry, so the array must stay in place as long as
        // the jobs exist.
        ncu->stb[i].job = job_new(tsim, "ncu_sbe", NCU_stb_func, ncu->stb + i);
    }
    ncu->lsq_job = job_new(tsim, "ncu", NCU_lsq_func, ncu);
    ncu->mso_q = Cache_q_new(ncu, c->msoq_size, 0, 0);
    // Both arrays run parallel to the store queue's size, one counter and one held flag per index.
    ncu->barrier_counters = QUARN_ZALLOC(c->sq_size ? c->sq_size : 1, counter_s *);
    ncu->barrier_counter_held = QUARN_ZALLOC(c->sq_size ? c->sq_size : 1, uint8_t);
    for (uint32_t i = 0; i < c->sq_size; i++)
        ncu->barrier_counters[i] = counter_new(tsim, "ncu");
    ncu->stb_busy = counter_new(tsim, "ncu-sbe");
    ncu->stb_gate = gate_new(tsim, c->sb_entries);
    NCUStat_init(&ncu->stats, c);
}

void NCU_cleanup(NCU *ncu)
{
    const NCUConfig *c = ncu->config;
    NCUStat_cleanup(&ncu->stats);
    // The jobs first: a job still waiting on a barrier counter or the gate withdraws its wait from
    // them as it is freed.
    if (ncu->lsq_job) job_free(ncu->lsq_job);
    // Each entry's job is freed before the array, because the job's argument points into it.
    if (ncu->stb) {
        for (uint32_t i = 0; c && i < c->sb_entries; i++)
            if (ncu->stb[i].job) job_free(ncu->stb[i].job);
        QUARN_FREE(ncu->stb);
    }
    if (ncu->stb_busy) counter_free(ncu->stb_busy);
    if (ncu->stb_gate) gate_free(ncu->stb_gate);
    if (ncu->barrier_counters) {
        for (uint32_t i = 0; c && i < c->sq_size; i++)
            counter_free(ncu->barrier_counters[i]);
        QUARN_FREE(ncu->barrier_counters);
    }
    if (ncu->barrier_counter_held) QUARN_FREE(ncu->barrier_counter_held);
    if (ncu->mso_q) Cache_q_delete(ncu->mso_q, 0);
    Fifo_Free(ncu->load_q);
    Fifo_Free(ncu->store_q);
    Fifo_Free(ncu->turn_q);
    // This also wipes fields that NCU_init does not set, such as top, bus and core_index, so they
    // must be filled in again before the unit is reused.
    memset(ncu, 0, sizeof *ncu);
}

// Overwrites the histogram pointers without freeing them, so use NCUStat_reset on statistics that
// are already set up.
void NCUStat_init(NCUStat *stat, const NCUConfig *c)
{
    memset(stat, 0, sizeof *stat);
    stat->ldq = Cache_stats_q_new(c->lq_size);
    stat->stq = Cache_stats_q_new(c->sq_size);
    stat->stb = Cache_stats_q_new(c->sb_entries + 1);
    stat->nmpq = Cache_stats_q_new(c->msoq_size);
}

// Keeps the histograms allocated and passes the same bucket counts as NCUStat_init, including the
// extra one for stb (5 buckets for 4 entries).
void NCUStat_reset(NCUStat *stat, const NCUConfig *c)
{
    Cache_stats_q_reset(stat->ldq, c->lq_size);
    Cache_stats_q_reset(stat->stq, c->sq_size);
    Cache_stats_q_reset(stat->stb, c->sb_entries + 1);
    Cache_stats_q_reset(stat->nmpq, c->msoq_size);
    stat->snoops = stat->merges = stat->stb_fulls = stat->conflicts = stat->flushes = 0;
}

// Both records are walked with the sizes from one configuration, so sum must have been set up with
// matching sizes.
void NCUStat_add(NCUStat *sum, const NCUStat *stat, const NCUConfig *c)
{
    Cache_stats_q_add(sum->ldq, stat->ldq, c->lq_size);
    Cache_stats_q_add(sum->stq, stat->stq, c->sq_size);
    Cache_stats_q_add(sum->stb, stat->stb, c->sb_entries + 1);
    Cache_stats_q_add(sum->nmpq, stat->nmpq, c->msoq_size);
    sum->snoops += stat->snoops;
    sum->merges += stat->merges;
    sum->stb_fulls += stat->stb_fulls;
    sum->conflicts += stat->conflicts;
    sum->flushes += stat->flushes;
}

void NCUStat_print(const NCUStat *stat, const NCUConfig *c)
{
    Cache_stats_q_print(stat->ldq, c->lq_size, "NCLDQ");
    Cache_stats_q_print(stat->stq, c->sq_size, "NCSTQ");
    Cache_stats_q_print(stat->stb, c->sb_entries + 1, "NCSTB");
    Cache_stats_q_print(stat->nmpq, c->msoq_size, "NMPQ");
    Stat_print(25, "snoops:   %ld", (long)stat->snoops);
    Stat_print(25, "merges:   %ld", (long)stat->merges);
    Stat_print(25, "stb fulls:%ld", (long)stat->stb_fulls);
    Stat_print(25, "conflicts:%ld", (long)stat->conflicts);
    Stat_print(25, "flushes:  %ld", (long)stat->flushes);
}

void NCUStat_cleanup(NCUStat *stat)
{
    // Holds the addresses of the members rather than their values, so the loop can null the
    // pointers in the record itself and a repeated call finds nothing to delete.
    uint64_t **histograms[] = {&stat->ldq, &stat->stq, &stat->stb, &stat->nmpq};
    for (uint64_t **h : histograms) {
        if (*h) Cache_stats_q_delete(*h);
        *h = nullptr;
    }
}
