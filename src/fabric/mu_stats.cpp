// Memory unit statistics: reset, the summed report of all units and the per-unit reports, and the
// request dump.
#include <cstring>
#include <initializer_list>

#include "fabric/mcache.h"
#include "fabric/memory_unit.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

// Puts the unit's statistics back to empty in two places: the stats block itself, and the counters
// kept outside it in the queue sets, ranks and banks. add_unit reads from both, so a counter added
// outside the stats block must also be cleared here, or it survives a reset.
void clear_unit(MuModel *mu)
{
    // The memset must come before the ST_OCCUPANCY_INIT calls, since it would wipe whatever they
    // set in the records inside stats.
    std::memset(&mu->stats, 0, sizeof mu->stats);
    MuStats &s = mu->stats;
    for (ST_OCCUPANCY *o : {&s.cmdlist, &s.cl_type[0], &s.cl_type[1], &s.cl_type[2], &s.cresp_fifo,
                            &s.reflect_fifo, &s.outq, &s.xlate_waitq, &s.xlate_missq})
        ST_OCCUPANCY_INIT(o);
    for (ST_OCCUPANCY &o : s.queues)
        ST_OCCUPANCY_INIT(&o);
    // Without a configuration the loop bounds below are unknown, so the work ends with the stats
    // block. The tests on qsets and channels in the loop conditions let a partly built unit
    // through in the same way.
    const MuConfig *c = mu->config;
    if (!c) return;
    for (uint32_t i = 0; mu->qsets && i < c->qsets; i++)
        for (MemQ &q : mu->qsets[i].q)
            ST_OCCUPANCY_INIT(&q.occupancy);
    for (uint32_t n = 0; mu->channels && n < c->channels_per_mc; n++)
        for (uint32_t a = 0; a < c->arrays_per_channel; a++)
            for (uint32_t r = 0; r < c->ranks_per_array; r++) {
                MemRank *k = &mu->channels[n].arrays[a].ranks[r];
                k->wtr = k->rtw = k->b2b_miss = k->b2b_hit = 0;
                // channel_init allocates no banks, so a rank can still have a null bank array
                // here; its turnaround counters are cleared and the bank loop is skipped.
                for (uint32_t b = 0; k->banks && b < c->banks_per_rank; b++) {
                    DramBank *bank = &k->banks[b];
                    bank->hits[0] = bank->hits[1] = bank->misses[0] = bank->misses[1] = 0;
                }
            }
}

// Treats MuStat as a flat array of int64_t that begins at count. This holds only while count is
// the first member and the other members are int64_t too; a new int64_t member is then summed with
// no change here, while a member of another type would be added as raw bits.
void add_stat(MuStat &to, const MuStat &from)
{
    const int64_t *f = &from.count;
    int64_t *t = &to.count;
    for (size_t i = 0; i < sizeof(MuStat) / sizeof(int64_t); i++)
        t[i] += f[i];
}

// Adds one unit into the sum, with its queue, bank and rank counters.
void add_unit(MuStats &sum, const MuModel *mu)
{
    const MuStats &s = mu->stats;
    // Eight values are added from cancels on; print_report shows the first three, indexed by
    // request type.
    const int64_t *f = s.cancels;
    int64_t *t = sum.cancels;
    for (size_t i = 0; i < 8; i++)
        t[i] += f[i];
    for (uint32_t a = 0; a < MU_SOURCES; a++)
        for (uint32_t b = 0; b < MU_TYPES; b++)
            add_stat(sum.st[a][b], s.st[a][b]);
    add_stat(sum.dummy[0], s.dummy[0]);
    add_stat(sum.dummy[1], s.dummy[1]);
    // The plain counters are added through this list of member pointers. The per-unit reports also
    // go through add_unit, so a new scalar counter that is missing here prints as 0 in both the
    // summary and the per-unit reports.
    for (int64_t MuStats::*field :
         {&MuStats::lcp_retries,      &MuStats::cresp_stalls,        &MuStats::cresp_stall_time,
          &MuStats::reflect_stalls,   &MuStats::reflect_stall_time,  &MuStats::addr_conflicts,
          &MuStats::fast_forwards,    &MuStats::not_ready_retries,   &MuStats::outb_full_retries,
          &MuStats::amo_rbuf_retries, &MuStats::rank2rank,           &MuStats::kept_row_opens,
          &MuStats::write_pin_cycles, &MuStats::write_pin_after_cmd, &MuStats::unused_pin_cycles,
          &MuStats::slept_pin_cycles, &MuStats::unused_frame_bits,   &MuStats::early_starts,
          &MuStats::early_unneeded,   &MuStats::early_wasted,        &MuStats::requests,
          &MuStats::xlate_accesses,   &MuStats::xlate_misses,        &MuStats::xlate_miss_time,
          &MuStats::xlate_merges,     &MuStats::xlate_merge_time,    &MuStats::hp_accesses,
          &MuStats::nonhp_accesses,   &MuStats::nonhp_hits})
        sum.*field += s.*field;
    for (uint32_t i = 0; i < 2; i++) {
        sum.dram_bytes[i] += s.dram_bytes[i];
        sum.dram_reqs[i] += s.dram_reqs[i];
    }
    for (uint32_t i = 0; i < 4; i++)
        sum.frames[i] += s.frames[i];
    ST_OCCUPANCY_ADD(&sum.cmdlist, &s.cmdlist);
    for (uint32_t i = 0; i < 3; i++)
        ST_OCCUPANCY_ADD(&sum.cl_type[i], &s.cl_type[i]);
    ST_OCCUPANCY_ADD(&sum.cresp_fifo, &s.cresp_fifo);
    ST_OCCUPANCY_ADD(&sum.reflect_fifo, &s.reflect_fifo);
    ST_OCCUPANCY_ADD(&sum.outq, &s.outq);
    ST_OCCUPANCY_ADD(&sum.xlate_waitq, &s.xlate_waitq);
    ST_OCCUPANCY_ADD(&sum.xlate_missq, &s.xlate_missq);
    for (uint32_t i = 0; i < 3; i++)
        sum.sw_xlates[i] += s.sw_xlates[i];
    // From here on the counters come from outside the stats block. The configuration, queue sets
    // and channels are used without a test, so the unit must have been built and not yet torn
    // down.
    const MuConfig *c = mu->config;
    // Queues of the same kind are merged over the sets: with 2 queue sets in each of 4 units,
    // sum.queues[MQ_READ] ends up covering 8 read queues.
    for (uint32_t i = 0; i < c->qsets; i++)
        for (uint32_t q = 0; q < MQ_COUNT; q++)
            ST_OCCUPANCY_ADD(&sum.queues[q], &mu->qsets[i].q[q].occupancy);
    for (uint32_t n = 0; n < c->channels_per_mc; n++)
        for (uint32_t a = 0; a < c->arrays_per_channel; a++)
            for (uint32_t r = 0; r < c->ranks_per_array; r++) {
                const MemRank *k = &mu->channels[n].arrays[a].ranks[r];
                sum.rank_wtr += (int64_t)k->wtr;
                sum.rank_rtw += (int64_t)k->rtw;
                sum.b2b_miss += (int64_t)k->b2b_miss;
                sum.b2b_hit += (int64_t)k->b2b_hit;
                for (uint32_t b = 0; k->banks && b < c->banks_per_rank; b++) {
                    const DramBank *bank = &k->banks[b];
                    // Index 0 counts reads and index 1 writes, for hits and misses alike.
                    sum.read_hits += (int64_t)bank->hits[0];
                    sum.write_hits += (int64_t)bank->hits[1];
                    sum.read_misses += (int64_t)bank->misses[0];
                    sum.write_misses += (int64_t)bank->misses[1];
                }
            }
    // A plain assignment, not an addition: sum.rank_wtr already holds all units added so far, so
    // += would count the earlier units again on the next call. It has to stay after the rank loop.
    sum.bank_wtr = sum.rank_wtr;
    sum.bank_rtw = sum.rank_rtw;
}

// Turns ticks into whole cycles, rounded up: 10 ticks at 4 ticks a cycle give (10 + 3) / 4 = 3.
// With a cycle of 0 the tick count comes back unchanged, which avoids a division by zero.
double per_cycle(int64_t ticks, uint64_t cycle)
{
    return cycle ? (double)((ticks + (int64_t)cycle - 1) / (int64_t)cycle) : (double)ticks;
}

// Prints one set of sums, for the whole machine or for a single unit. The configuration supplies
// the tick lengths and decides which optional sections appear, so it should belong to the unit or
// units that were summed.
void print_report(const MuStats &s, const MuConfig *c)
{
    // The request count alone decides this; with 0 requests the other counters are not looked at.
    if (s.requests == 0) {
        Stat_print(0, "Never used");
        return;
    }
    Stat_print(0, "Cancellations:");
    for (uint32_t t = 0; t < 3; t++)
        Stat_print(0, "  Cancelled_%ss:%ld", ID2Name(muTypeName, (int32_t)t), (long)s.cancels[t]);
    // Pairs of source and type without a request are left out. The names in muTypeName are used
    // for the first three types, and a higher type prints as "Other".
    for (uint32_t src = 0; src < MU_SOURCES; src++)
        for (uint32_t t = 0; t < MU_TYPES; t++)
            if (s.st[src][t].count)
                MU_stats_one_print(ID2Name(muSrcName, (int32_t)src),
                                   t < 3 ? ID2Name(muTypeName, (int32_t)t) : "Other", &s.st[src][t], c);
    if (s.dummy[0].count) MU_stats_one_print("Dummy", "Read", &s.dummy[0], c);
    if (s.dummy[1].count) MU_stats_one_print("Dummy", "Write", &s.dummy[1], c);
    Stat_print(0, "DRAM page:");
    Stat_print(0, "  read hits:  %ld", (long)s.read_hits);
    Stat_print(0, "  write hits: %ld", (long)s.write_hits);
    Stat_print(0, "  read misses:  %ld", (long)s.read_misses);
    Stat_print(0, "  write misses: %ld", (long)s.write_misses);
    Stat_print(0, "DRAM stats:");
    Stat_print(0, "  bank WTRs: %ld", (long)s.bank_wtr);
    Stat_print(0, "  bank RTWs: %ld", (long)s.bank_rtw);
    Stat_print(0, "  rank WTRs: %ld", (long)s.rank_wtr);
    Stat_print(0, "  rank RTWs: %ld", (long)s.rank_rtw);
    Stat_print(0, "  bank2bank(row-miss): %ld", (long)s.b2b_miss);
    Stat_print(0, "  bank2bank(row-hit) : %ld\n", (long)s.b2b_hit);
    Stat_print(0, "  rank2rank(total)   : %ld\n", (long)s.rank2rank);
    Stat_print(0, "  dram read requests  : %ld", (long)s.dram_reqs[0]);
    Stat_print(0, "  dram write requests : %ld", (long)s.dram_reqs[1]);
    Stat_print(0, "  dram read bandwidth : %.3fMB", (double)s.dram_bytes[0] / 1e6);
    Stat_print(0, "  dram write bandwidth: %.3fMB", (double)s.dram_bytes[1] / 1e6);
    Stat_print(0, "  kept_row_opens: %ld", (long)s.kept_row_opens);
    Stat_print(0, "Queue occupancy");
    ST_OCCUPANCY_PRINT(&s.cmdlist, "  CommandList occupancy");
    ST_OCCUPANCY_PRINT(&s.cl_type[0], "  CL-Read occupancy");
    ST_OCCUPANCY_PRINT(&s.cl_type[1], "  CL-Write occupancy");
    ST_OCCUPANCY_PRINT(&s.cl_type[2], "  CL-AMO occupancy");
    ST_OCCUPANCY_PRINT(&s.cresp_fifo, "  CRESP-FIFO occupancy");
    ST_OCCUPANCY_PRINT(&s.reflect_fifo, "  REFLECT-FIFO occupancy");
    ST_OCCUPANCY_PRINT(&s.queues[MQ_READ], "  ReadQ occupancy");
    ST_OCCUPANCY_PRINT(&s.queues[MQ_WRITE], "  WriteQ occupancy");
    ST_OCCUPANCY_PRINT(&s.queues[MQ_SPEC], "  SpecQ occupancy");
    ST_OCCUPANCY_PRINT(&s.outq, "  OutQ occupancy");
    // A tick length of 0 is replaced by 1, so the divisions below stay defined and the figures are
    // then plain ticks.
    const uint64_t unit = c->unit_tick ? c->unit_tick : 1, pin = c->pin_tick ? c->pin_tick : 1;
    Stat_print(0, "Retries/stalls:");
    Stat_print(0, "  lcp_retries:   %ld", (long)s.lcp_retries);
    // Mean length of a stall in unit cycles: 1200 ticks over 10 stalls, at 4 ticks a cycle, print
    // as 1200 / 4 / 10 = 30.00. With no stalls the mean is given as 0.
    Stat_print(0, "  cresp stalls: %ld; %.2f cycles", (long)s.cresp_stalls,
               s.cresp_stalls ? (double)s.cresp_stall_time / (double)unit / (double)s.cresp_stalls : 0.0);
    Stat_print(0, "  reflect stalls: %ld; %.2f cycles", (long)s.reflect_stalls,
               s.reflect_stalls ? (double)s.reflect_stall_time / (double)unit / (double)s.reflect_stalls
                                : 0.0);
    Stat_print(0, "  not_ready_retries: %ld", (long)s.not_ready_retries);
    Stat_print(0, "  outb_full_retries: %ld", (long)s.outb_full_retries);
    Stat_print(0, "  amo_rbuf_retries: %ld", (long)s.amo_rbuf_retries);
    Stat_print(0, "  addr_conflicts: %ld", (long)s.addr_conflicts);
    Stat_print(0, "  fast_forwards: %ld", (long)s.fast_forwards);
    Stat_print(0, "Pin cycles:");
    // Pin times are gathered in ticks and turned into whole pin cycles, dropping the remainder:
    // 103 ticks at 4 a cycle print as 25.
    Stat_print(0, "  write pin_cycles: %ld", (long)(s.write_pin_cycles / (int64_t)pin));
    // The line shows the part of the write pin time that write_pin_after_cmd does not cover, and
    // appears only when the hub has write buffers.
    if (c->hub_wr_buffers)
        Stat_print(0, "  sneaked pin_cycles: %ld",
                   (long)((s.write_pin_cycles - s.write_pin_after_cmd) / (int64_t)pin));
    Stat_print(0, "  unused pin cycles: %ld", (long)(s.unused_pin_cycles / (int64_t)pin));
    Stat_print(0, "  slept pin cycles: %ld", (long)(s.slept_pin_cycles / (int64_t)pin));
    Stat_print(0, "Total frames: %ld", (long)(s.frames[0] + s.frames[1] + s.frames[2] + s.frames[3]));
    Stat_print(0, "  cmd frames: %ld", (long)s.frames[MU_FRAME_CMD]);
    Stat_print(0, "  data frames: %ld", (long)s.frames[MU_FRAME_DATA]);
    Stat_print(0, "  refresh frames: %ld", (long)s.frames[MU_FRAME_REFRESH]);
    Stat_print(0, "  precharge frames: %ld", (long)s.frames[MU_FRAME_PRECHARGE]);
    Stat_print(0, "  unused frame bytes: %ld", (long)(s.unused_frame_bits / 8));
    // This test also guards the accuracy line, which divides by early_starts. Example: 100 starts,
    // 20 unneeded, 10 wasted, 150 bus reads and 20 bus RMWs give 80 useful, an accuracy of 80% and
    // a coverage of 80 / (170 - 10) = 50%.
    if (s.early_starts) {
        const int64_t useful = s.early_starts - s.early_unneeded;
        const int64_t base =
            s.st[MU_SRC_BUS][MU_READ].count + s.st[MU_SRC_BUS][MU_RMW].count - s.early_wasted;
        Stat_print(0, "Early starts: %ld", (long)s.early_starts);
        Stat_print(0, "  Early starts unneeded: %ld", (long)s.early_unneeded);
        Stat_print(0, "  Early starts wasted: %ld", (long)s.early_wasted);
        Stat_print(0, "  Early starts useful: %ld", (long)useful);
        Stat_print(0, "  Early starts accuracy:%.2f%%", (double)useful * 100.0 / (double)s.early_starts);
        // The base can reach 0 or less when the wasted starts match or outnumber the bus reads and
        // RMWs; coverage is then printed as 0.
        Stat_print(0, "  Early starts coverage:%.2f%%",
                   base > 0 ? (double)useful * 100.0 / (double)base : 0.0);
    }
    if (c->do_sw_xlate) {
        // With no accesses the divisor becomes 1, so the two percentages below do not divide by
        // zero.
        const double accesses = s.xlate_accesses ? (double)s.xlate_accesses : 1.0;
        // Mean time of an event in unit cycles, 0 when there was none. It relies on unit being at
        // least 1, as arranged above.
        auto mean = [&](int64_t ticks, int64_t n) {
            return n ? (double)ticks / (double)unit / (double)n : 0.0;
        };
        Stat_print(0, "HP Accesses:      %ld", (long)s.hp_accesses);
        Stat_print(0, "Non-HP Accesses:  %ld", (long)s.nonhp_accesses);
        Stat_print(0, "Non-HP Hit Xlate Cache:  %ld", (long)s.nonhp_hits);
        Stat_print(0, "SW read xlates: %ld", (long)s.sw_xlates[MU_READ]);
        Stat_print(0, "SW write xlates: %ld", (long)s.sw_xlates[MU_WRITE]);
        Stat_print(0, "SW rmw xlates: %ld", (long)s.sw_xlates[MU_RMW]);
        ST_OCCUPANCY_PRINT(&s.xlate_waitq, "XlateUnit waitq occupancy");
        ST_OCCUPANCY_PRINT(&s.xlate_missq, "XlateUnit missq occupancy");
        Stat_print(0, "Xlate cache accesses: %ld", (long)s.xlate_accesses);
        Stat_print(0, "Xlate cache misses: %ld (%.2f%%); %.2f cycles", (long)s.xlate_misses,
                   (double)s.xlate_misses * 100.0 / accesses, mean(s.xlate_miss_time, s.xlate_misses));
        Stat_print(0, "Xlate cache merges: %ld (%.2f%%); %.2f cycles", (long)s.xlate_merges,
                   (double)s.xlate_merges * 100.0 / accesses, mean(s.xlate_merge_time, s.xlate_merges));
    }
}

} // namespace

// MU_build calls this as its last step, when the queue sets and channels exist, so that their
// counters are initialised along with the stats block.
void MU_stats_init(MuModel *mu)
{
    clear_unit(mu);
}

// Before the units are built there is nothing to reset. The memory cache keeps its own statistics,
// which clear_unit does not touch, so they are reset separately for each unit.
void MU_stats_reset(void *, GenericMachine *)
{
    if (!muGlobalConfig.built) return;
    for (uint32_t u = 0; u < muUnits; u++) {
        clear_unit(&muArray[u]);
        MCacheStat_reset_one(muArray[u].mcache);
    }
}

// Prints the mean latencies of one kind of request in bus cycles. The times from to_fifo to
// to_dram are running totals from a common start, so a stage is shown as the difference from the
// stage before it: to_fifo 40 and to_reorderq 100 ticks over 5 requests, at 4 ticks a cycle, give
// 60 / 4 / 5 = 3.00 nclks.
void MU_stats_one_print(const char *source, const char *type, const MuStat *s, const MuConfig *c)
{
    const uint64_t bus = MU_ticks(c->bus_domain);
    // A count of 0 is replaced by 1, so a caller may pass an empty record and get a report without
    // a division by zero.
    const double n = s->count ? (double)s->count : 1.0;
    // Rounding up happens once on the summed ticks, before dividing by the count, so the mean
    // itself can have a fraction.
    auto avg = [&](int64_t ticks) { return per_cycle(ticks, bus) / n; };
    Stat_print(0, "%s-%ss:%ld", source, type, (long)s->count);
    Stat_print(0, "  to_cmdlist:  %.2f nclks", avg(s->to_cmdlist));
    Stat_print(0, "  to_fifo:     %.2f nclks", avg(s->to_fifo));
    Stat_print(0, "  to_reorderq: %.2f nclks", avg(s->to_reorderq - s->to_fifo));
    Stat_print(0, "  to_sequencer:%.2f nclks", avg(s->to_sequencer - s->to_reorderq));
    Stat_print(0, "  to_dram:     %.2f nclks", avg(s->to_dram - s->to_sequencer));
    Stat_print(0, "  dram:        %.2f nclks", avg(s->dram));
    // to_dram already contains the FIFO, reorder queue and sequencer stages, so those must not be
    // added again. As the sum is rounded once, the total can differ a little from the sum of the
    // printed stages.
    const double sum = avg(s->to_cmdlist + s->to_dram + s->dram + s->to_outb + s->to_bus);
    // The match is on the text of the names, so the values in muSrcName and muTypeName must stay
    // "Bus" and "Read" for bus reads to get the output buffer lines.
    if (!std::strcmp(source, "Bus") && !std::strcmp(type, "Read")) {
        // Two fixed delays from the configuration, not part of the counters, are added at print
        // time. Despite their names they are taken as ticks, since they are divided by the ticks
        // of a bus cycle.
        const double ob = (double)c->chip2ob_cycles / (double)bus,
                     ob2 = (double)c->ob2bus_cycles / (double)bus;
        Stat_print(0, "  to_outb: %.2f nclks", avg(s->to_outb) + ob);
        Stat_print(0, "  to_bus : %.2f nclks", avg(s->to_bus) + ob2);
        Stat_print(0, "  total:   %.2f nclks", sum + ob + ob2);
    } else {
        Stat_print(0, "  total:     %.2f nclks", sum);
    }
    if (s->wr_data_sent || s->wr_data_out) {
        Stat_print(0, "  write data sent: %.2f nclks", avg(s->wr_data_sent));
        Stat_print(0, "  write data out: %.2f nclks", avg(s->wr_data_out));
        // A summed wb_tenure shorter than a single bus cycle counts as not recorded, and the
        // command list tenure stands in: with 4 ticks a cycle, a sum of 3 is replaced and a sum of
        // 4 is kept.
        const int64_t wb = s->wb_tenure < (int64_t)bus ? s->cmdlist_tenure : s->wb_tenure;
        Stat_print(0, "  wb tenure: %.2f nclks", avg(wb + s->to_cmdlist));
    }
    Stat_print(0, "  cmdlist_tenure: %.2f nclks", avg(s->cmdlist_tenure + s->to_cmdlist));
}

// Adds all units into a local sum and prints that first, then the separate units on request. The
// units' own counters are only read, so printing can be repeated without changing the figures.
void MU_stats_print(void *, GenericMachine *machine, int with_config, int verbose)
{
    if (!muGlobalConfig.built || !muArray) return;
    if (with_config) MU_config_print(nullptr, machine);
    Stat_print_head("MU");
    MuStats sum;
    std::memset(&sum, 0, sizeof sum);
    for (uint32_t u = 0; u < muUnits; u++)
        add_unit(sum, &muArray[u]);
    Stat_print_set_tag("MU-summary");
    // The summary takes its tick lengths and optional sections from unit 0, even when other units
    // are configured differently.
    print_report(sum, muArray[0].config);
    MCacheStat_print_sum(muArray, muUnits);
    // With a single unit the summary already shows the same figures, so the per-unit part is left
    // out.
    if (verbose && muUnits > 1)
        for (uint32_t u = 0; u < muUnits; u++) {
            MuStats one;
            // A unit's own stats block lacks the queue, rank and bank counters, so even a single
            // unit is gathered through add_unit into a cleared record.
            std::memset(&one, 0, sizeof one);
            add_unit(one, &muArray[u]);
            Stat_print_set_tag("MU-%d", (int)u);
            print_report(one, muArray[u].config);
            MCacheStat_print_one(muArray[u].mcache);
        }
    Stat_print_tail("MU");
}

// A unit in dummy mode answers every read and write after its fixed delay, without command list,
// queues or DRAM: it keeps the counts of those answers and none of the others. Each group of
// counters is given only when some unit keeps it, so that a count no unit keeps is never a 0.
void MU_stats_counters(Stat_counter_sink put, void *data)
{
    if (!muGlobalConfig.built || !muArray) return;
    MuStats sum;
    std::memset(&sum, 0, sizeof sum);
    bool timed = false, dummy = false;
    for (uint32_t u = 0; u < muUnits; u++) {
        add_unit(sum, &muArray[u]);
        (muArray[u].config->dummy ? dummy : timed) = true;
    }
    if (timed) {
        put(data, "requests", (uint64_t)sum.requests);
        put(data, "dram_read_requests", (uint64_t)sum.dram_reqs[0]);
        put(data, "dram_write_requests", (uint64_t)sum.dram_reqs[1]);
        put(data, "dram_read_bytes", (uint64_t)sum.dram_bytes[0]);
        put(data, "dram_write_bytes", (uint64_t)sum.dram_bytes[1]);
    }
    if (dummy) {
        put(data, "dummy_reads", (uint64_t)sum.dummy[0].count);
        put(data, "dummy_writes", (uint64_t)sum.dummy[1].count);
    }
}

void MU_dump(void) {}
void MU_dump_one(int) {}

// Prints one request on a line. The type name is left blank for types of 3 and above, which
// print_report does not look up in muTypeName either.
void MU_dump_mtrans(MuTrans *m)
{
    Dump_print(0, "<%p>:src=%d/<%p>: %5s 0x%016lX/%d pri=%d iq=%d cmd=%d\n", (void *)m, (int)m->source,
               m->origin, m->type < 3 ? ID2Name(muTypeName, m->type) : "", (unsigned long)m->address,
               (int)m->size, (int)m->priority, (int)m->slot_held, (int)m->direction);
}
