// Bus statistics records and their report.
#include "fabric/bus_stats.h"

#include <cstring>

// Keeps the bus's counters and turns them into a text report. A record is cleared before use,
// filled elsewhere, and may be summed into a total; the printer then reads it without changing it.
// Times are held in ticks and divided by the bus clock only when printed. Per-agent retries sit in
// one flat array, so the printer needs the configured agent counts to tell which slot belongs to
// which kind.
void Bus_stats_clear(BusStats *stats)
{
    std::memset(stats, 0, sizeof(*stats));
    // Runs after the memset, which would otherwise wipe whatever the initialiser sets up.
    ST_OCCUPANCY_INIT(&stats->occupancy);
}

void Bus_stats_add(BusStats *total, const BusStats *part)
{
    for (uint32_t i = 0; i < BREQ_COUNT; i++)
        for (uint32_t f = 0; f < BUS_STAT_FIELDS; f++)
            total->req[i][f] += part->req[i][f];
    ST_OCCUPANCY_ADD(&total->occupancy, &part->occupancy);
    for (uint32_t a = 0; a < 64; a++)
        total->agent_retries[a] += part->agent_retries[a];
    total->cancels += part->cancels;
    total->external_requests += part->external_requests;
}

namespace
{

// Request ids whose data volume is not shown.
bool no_volume(uint32_t id)
{
    return id == BREQ_DCLAIM || id == BREQ_DCLAIMZ || id >= BREQ_CLEAN;
}

double per(uint64_t ticks, uint64_t clock, uint64_t count)
{
    // Ticks become whole cycles before the average is taken, so a partial cycle is dropped: 1050
    // ticks at clock 100 over 4 requests gives 10 / 4 = 2.50. A zero count yields 0.0 instead of
    // dividing by zero.
    return count ? (double)(ticks / clock) / (double)count : 0.0;
}

} // namespace

void Bus_stats_print_record(const BusStats *s, uint64_t clock, const BusStatsAgents *agents)
{
    if (clock == 0) clock = 1;
    uint64_t used = s->cancels + s->external_requests;
    for (uint32_t i = 0; i < BREQ_COUNT; i++)
        used += s->req[i][BUS_STAT_REQUESTS];
    if (used == 0) {
        Stat_print(0, "Never used");
        return;
    }
    for (uint32_t i = 0; i < BREQ_COUNT; i++) {
        const uint64_t *r = s->req[i];
        uint64_t c = r[BUS_STAT_REQUESTS], retries = r[BUS_STAT_RETRIES];
        if (c == 0) continue;
        // Clamped at zero because the counters are unsigned. The arbitration, data and total
        // averages below divide by this count, while wait and snoop divide by every request.
        uint64_t ok = c > retries ? c - retries : 0;
        Stat_print(0, "%ss:            %ld KB", ID2Name(breqName, (int)i),
                   no_volume(i) ? 0L : (long)(r[BUS_STAT_BYTES] >> 10));
        Stat_print(0, "  Successes:    %ld", (long)ok);
        Stat_print(0, "  Retries:      %ld", (long)retries);
        Stat_print(0, "  Conflicts:    %ld", (long)r[BUS_STAT_CONFLICTS]);
        Stat_print(0, "  wait cycles:  %.2f", per(r[BUS_STAT_WAIT], clock, c));
        Stat_print(0, "  snoop cycles: %.2f", per(r[BUS_STAT_SNOOP] - r[BUS_STAT_WAIT], clock, c));
        Stat_print(0, "  arb cycles:   %.2f", per(r[BUS_STAT_ARB], clock, ok));
        Stat_print(0, "  data cycles:  %.2f", per(r[BUS_STAT_DATA], clock, ok));
        Stat_print(0, "  total cycles: %.2f", per(r[BUS_STAT_TOTAL], clock, ok));
    }
    Stat_print(0, " ");
    ST_OCCUPANCY_PRINT(&s->occupancy, "PAAM     ");
    Stat_print(0, "Cancels  : %ld", (long)s->cancels);
    Stat_print(0, "External requests: %ld", (long)s->external_requests);
    Stat_print(0, "Retries  :");
    // Without agent counts the slots cannot be assigned to kinds, so the report ends after the
    // heading.
    if (!agents) return;
    // Bases of each kind in the agent array: cores, L3, L4, controllers, NMPs, SMP ports,
    // I/O bridges, MIP ports. Printed in the report's own order.
    const uint32_t l3 = agents->cores, l4 = l3 + agents->l3cs, mc = l4 + agents->l4cs, nmp = mc + agents->mcs,
                   sp = nmp + agents->nmps, iou = sp + agents->sports, mip = iou + agents->ious;
    // Each base is the sum of the counts before it: with 2 cores, 1 L3 and no L4, controllers
    // start at slot 3. The bound of 64 matches the size of agent_retries.
    auto kind = [&](uint32_t base, uint32_t count, const char *name) {
        for (uint32_t k = 0; k < count && base + k < 64; k++)
            if (s->agent_retries[base + k])
                Stat_print(0, "  %s-%d: %ld", name, (int)k, (long)s->agent_retries[base + k]);
    };
    kind(0, agents->cores, "CORE");
    kind(l3, agents->l3cs, "L3C");
    kind(mc, agents->mcs, "MU");
    kind(iou, agents->ious, "IOU");
    for (uint32_t k = 0; k < agents->mips && mip + k < 64; k++)
        if (s->agent_retries[mip + k]) Stat_print(0, "  MIP: %ld", (long)s->agent_retries[mip + k]);
    kind(sp, agents->sports, "SMP-Port");
}

uint64_t Bus_sentinel_limit(uint64_t ticks_per_cycle)
{
    // The ULL constant keeps the product in 64 bits: 5000 ticks per cycle gives 5,000,000,000,
    // which 32 bits cannot hold.
    return ticks_per_cycle * 1000000ULL;
}
