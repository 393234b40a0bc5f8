// The hierarchy's request statistics, their report and reset, and the query by event code.
#include "cache/cache_stat.h"

#include <cstdio>
#include <cstring>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/ncu.h"
#include "cache/perfcore_needs.h"
#include "cache/shared/cmiss_classifier.h"
#include "cache/shared/pe.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

namespace
{

// Accumulates, reports, resets and answers queries about the hierarchy's request counters. Each
// top keeps a CacheStats with a kernel half (index 0) and a user half (index 1), whose cells are
// indexed by request type, operation and hit type. Cache_determine_hit_type chooses the hit type
// from a bus transaction, and the reports sum the tops into a temporary record before printing.
// The levels' own counters live with their units and are printed and reset through the shared unit
// arrays. Cache_get_stats maps event codes to sums over the cells of one top.
enum : uint32_t {
    OP_LOAD = 1,
    OP_STORE = 2,
    OP_DCBTST = 5,
    OP_DCBST = 6,
    OP_DCBF = 7,
    OP_DCBI = 8,
    OP_DCBZ = 9,
};

// Bus-transaction flags naming the supplier of the data.
constexpr uint64_t BTRANS_L2_INTERVENTION = 0x100000;
constexpr uint64_t BTRANS_L3_INTERVENTION = 0x200000;
constexpr uint64_t BTRANS_L4_INTERVENTION = 0x8000000;
constexpr uint64_t BTRANS_MEMORY_CACHE = 0x80000000;

// The "L1  " cells of stores and of DCBTST to DCBZ are not part of the operation's total.
bool l1_outside_total(uint32_t op)
{
    return op == OP_STORE || op >= OP_DCBTST;
}

// Falls back to 1 without a clock or with a zero rate, so that callers can divide by the result.
uint64_t per_cycle(const time_domain *clock)
{
    return clock && clock->ticks_per_cycle ? clock->ticks_per_cycle : 1;
}

// Adds count and ticks in any case; without with_bytes the sum's bytes stay untouched.
void add_cell(CacheStatCell &sum, const CacheStatCell &cell, bool with_bytes)
{
    sum.count += cell.count;
    if (with_bytes) sum.bytes += cell.bytes;
    sum.ticks += cell.ticks;
}

// Prints each used type and operation pair with its split by hit type. The first percentage is of
// the total, the second of what earlier levels left over: for counts 80, 15 and 5 the first column
// reads 80, 15, 5 and the second 80, 75, 100.
void print_half(const CacheStatsHalf &half, const time_domain *clock)
{
    for (uint32_t type = 0; type < CSTAT_REQ_TYPES; type++) {
        for (uint32_t op = 0; op < CSTAT_OPS; op++) {
            const CacheStatCell *cells = half.by_hit[type][op];
            bool skip = l1_outside_total(op);
            // The total leaves out the L1 cell where skip is set, so a pair whose only counts are
            // such L1 cells prints nothing at all.
            uint64_t total = Cache_stat_sum_one(cells, skip).total;
            if (total == 0) continue;
            // ID2Name keeps one buffer: copy the first name before asking for the second.
            char type_name[32];
            snprintf(type_name, sizeof type_name, "%s", ID2Name(cacheReqTypeName, (int32_t)type));
            Stat_print(0, "%s-%-6s  %ld", type_name, ID2Name(cacheOpName, (int32_t)op), (long)total);
            uint64_t remaining = total;
            for (uint32_t h = 0; h < CSTAT_HIT_TYPES; h++) {
                uint64_t n = cells[h].count;
                if (n == 0) continue;
                // These combinations are reported with zero bytes whatever their cell holds.
                bool no_bytes = op == OP_DCBST || op == OP_DCBF || op == OP_DCBI ||
                                ((op == OP_DCBTST || op == OP_DCBZ) && h == HIT_L2);
                // Ticks become whole cycles before the average is taken: 1000 ticks at 3 per cycle
                // give 333 cycles, and over 10 requests 33.3.
                double cycles = (double)(cells[h].ticks / per_cycle(clock)) / (double)n;
                double bytes = no_bytes ? 0.0 : (double)cells[h].bytes / (double)n;
                Stat_print(0, "  Hit_%s %11ld %6.2f%% %6.2f%% cycles: %6.1f bytes: %.2f",
                           ID2Name(cacheHitTypeName, (int32_t)h), (long)n, 100.0 * (double)n / (double)total,
                           remaining ? 100.0 * (double)n / (double)remaining : 0.0, cycles, bytes);
                // A skipped L1 cell was never part of total. Subtracting it here could wrap the
                // unsigned remainder and spoil the percentages of the levels after it.
                if (!(h == HIT_L1 && skip)) remaining -= n;
            }
        }
    }
}

// Every top reports against the one global clock, so the argument does not matter.
const time_domain *top_clock(const CachesTop *)
{
    return cacheGlobalConfig.clock;
}

} // namespace

CacheStats *CacheStats_new(void)
{
    CacheStats *stats = QUARN_ZALLOC(1, CacheStats);
    CacheStats_init(stats);
    return stats;
}

void CacheStats_delete(CacheStats *stats)
{
    if (!stats) return;
    CacheStats_cleanup(stats);
    QUARN_FREE(stats);
}

void CacheStats_init(CacheStats *stats)
{
    memset(stats, 0, sizeof *stats);
}

void CacheStats_reset(CacheStats *stats)
{
    memset(stats, 0, sizeof *stats);
}

void CacheStats_cleanup(CacheStats *) {}

// Adds every counter of stats into sum, which must have been initialised. Both halves are kept
// apart, so the kernel and user reports can be printed from the same sum.
void CacheStats_add(CacheStats *sum, const CacheStats *stats)
{
    for (int p = 0; p < 2; p++) {
        CacheStatsHalf &s = sum->half[p];
        const CacheStatsHalf &h = stats->half[p];
        for (uint32_t t = 0; t < CSTAT_REQ_TYPES; t++) {
            for (uint32_t o = 0; o < CSTAT_OPS; o++) {
                // Covers all CSTAT_HIT_SLOTS cells, whereas the state counters below exist for
                // CSTAT_HIT_TYPES only.
                for (uint32_t x = 0; x < CSTAT_HIT_SLOTS; x++)
                    add_cell(s.by_hit[t][o][x], h.by_hit[t][o][x], true);
                // Queue cells carry counts and ticks only, so their bytes are not summed.
                add_cell(s.by_queue[t][o], h.by_queue[t][o], false);
            }
            for (uint32_t x = 0; x < CSTAT_HIT_TYPES; x++)
                for (uint32_t st = 0; st < CSTAT_STATES; st++)
                    s.by_state[t][x][st] += h.by_state[t][x][st];
        }
        for (uint32_t u = 0; u < CSTAT_UNCACHED; u++)
            add_cell(s.uncached_ops[u], h.uncached_ops[u], true);
    }
    for (uint32_t m = 0; m < CSTAT_MISC; m++)
        sum->misc[m] += stats->misc[m];
}

// Adds the counts over the hit types; skip_l1 takes cell 0 out of the total. For counts 10, 5 and
// 1 the total is 16, or 6 with skip_l1.
CacheStatSum Cache_stat_sum_one(const CacheStatCell *cells, int skip_l1)
{
    uint64_t all = 0;
    for (uint32_t h = 0; h < CSTAT_HIT_TYPES; h++)
        all += cells[h].count;
    CacheStatSum sum;
    sum.total = skip_l1 ? all - cells[0].count : all;
    sum.without_first = sum.total - cells[0].count;
    return sum;
}

void CacheStats_print(CacheConfig *, const CacheStats *stats, const time_domain *clock)
{
    Stat_print(0, "\n:::Kernel:::");
    print_half(stats->half[0], clock);
    Stat_print(0, "\n:::User:::");
    print_half(stats->half[1], clock);
}

// Sets the request's hit type from who supplied the data and how far away that supplier is.
// Distance is judged between the supplying chip and the bus that carried the transaction, except
// for memory, which is compared with the requester's own bus.
void Cache_determine_hit_type(BusModel *bus, BusTrans *trans, CacheTrans *request)
{
    // The flag is cleared as well as set, so nothing left from an earlier use of the request
    // survives.
    if (trans->early_data)
        request->flags |= CTRANS_F_EARLY_DATA;
    else
        request->flags &= (uint8_t)~CTRANS_F_EARLY_DATA;
    // These two requests count as L2 hits whatever supplier the transaction names, so the rest of
    // the choice is bypassed.
    if (trans->breq == BREQ_DCLAIM || trans->breq == BREQ_DCLAIMZ) {
        request->hit_type = HIT_L2;
        return;
    }
    // A negative ds_chip names no supplying chip; the requester's own chip is then taken.
    uint32_t source = trans->ds_chip >= 0 ? (uint32_t)trans->ds_chip : bus->chip;
    uint32_t carrier = trans->bus ? trans->bus->chip : bus->chip;
    uint32_t carrier_node = trans->bus ? trans->bus->node : bus->node;
    // The bound is checked before the array is indexed. A source without a bus record cannot share
    // a group, so it counts as far unless it is the carrier's own chip.
    BusModel *source_bus = source < BUS_MAX_BUSES ? busArray[source] : nullptr;
    bool same_chip = source == carrier;
    bool one_group = source_bus && source_bus->node == carrier_node;
    // Tests the chip before the group, since a chip also shares its own group. With carrier chip
    // 2, source 2 is local, source 3 on the same node is group, and a source on another node is
    // far.
    auto by_distance = [&](uint8_t local, uint8_t group, uint8_t far) {
        return same_chip ? local : one_group ? group : far;
    };
    uint64_t flags = trans->flags;
    // The order settles transactions carrying several flags: L2 wins over L3, L3 over L4, and
    // memory is what remains when none is set.
    if (flags & BTRANS_L2_INTERVENTION) {
        request->hit_type = by_distance(HIT_L21, HIT_L25, HIT_L275);
    } else if (flags & BTRANS_L3_INTERVENTION) {
        request->hit_type = by_distance(HIT_L31, HIT_L35, HIT_L375);
    } else if (flags & BTRANS_L4_INTERVENTION) {
        request->hit_type = by_distance((bus->config && bus->config->l4c_in_chiplet) ? HIT_L41 : HIT_L4, HIT_L45, HIT_L475);
    } else if (source == bus->chip) {
        // Within local memory the memory-cache flag takes precedence over the path, and only path
        // 1 is told apart from the rest.
        request->hit_type = (flags & BTRANS_MEMORY_CACHE) ? HIT_LMCA : trans->mem_path == 1 ? HIT_OMEM : HIT_LMEM;
    } else {
        request->hit_type = (flags & BTRANS_MEMORY_CACHE) ? HIT_RMCA : HIT_RMEM;
    }
}

namespace
{

// One level's own counters: the sum of its units that have a record under the tag, then, with
// per_unit and more than one such unit, each unit under "<tag>-<n>". `record(i)` is unit i's
// counters (null for none); `report(sum or unit record)` prints them; `sum` adds a record into the
// level's sum, which `open` and `close` make and release.
template <typename Record, typename Open, typename Sum, typename Report, typename Close>
void print_level(const char *tag, uint32_t units, bool per_unit, Record record, Open open, Sum sum,
                 Report report, Close close)
{
    // Units without a record are left out of the count, so a level with no records prints neither
    // tag nor sum.
    uint32_t with = 0;
    for (uint32_t i = 0; i < units; i++)
        if (record(i)) with++;
    if (with == 0) return;
    auto *total = open();
    for (uint32_t i = 0; i < units; i++)
        if (auto *one = record(i)) sum(total, one);
    Stat_print_set_tag("%s", tag);
    report(total);
    close(total);
    // With a single recorded unit the sum already equals its report, so it is not printed twice.
    // Unit tags use the array index, which may therefore have gaps.
    if (!per_unit || with < 2) return;
    for (uint32_t i = 0; i < units; i++)
        if (auto *one = record(i)) {
            Stat_print_set_tag("%s-%d", tag, (int)i);
            report(one);
        }
}

// The units of the hierarchy's levels (null for a level it lacks).
struct LevelArrays {
    // The members' order matters: level_arrays fills them by position and its callers unpack them
    // by position.
    ICache *ics;
    L1Cache *l1s;
    L2Cache *l2s;
    NCU *ncus;
    L3Cache *l3s;
};

// The arrays are stored untyped, so each index must be paired here with the type its array really
// holds.
LevelArrays level_arrays()
{
    return {static_cast<ICache *>(cacheArrays[CACHE_ARRAY_ICACHES]),
            static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]),
            static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]),
            static_cast<NCU *>(cacheArrays[CACHE_ARRAY_NCUS]),
            static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S])};
}

// One level whose units keep their counters in a record of their own beside their configuration
// (`Unit::stats`, `Unit::config`): the record's operations, the sum made with the first unit's
// configuration.
template <typename Unit, typename Stats, typename Config>
void print_unit_level(const char *tag, Unit *units, uint32_t count, bool per_unit,
                      void (*init)(Stats *, const Config *),
                      void (*add)(Stats *, const Stats *, const Config *),
                      void (*report)(const Stats *, const Config *), void (*cleanup)(Stats *, const Config *))
{
    if (!units) return;
    // The first unit's configuration is used to make, add, print and clean up the whole level,
    // including the reports of single units.
    const Config *c = units[0].config;
    // A unit takes part only if it has a configuration; without one its record is treated as
    // absent.
    print_level(
        tag, count, per_unit, [&](uint32_t i) { return units[i].config ? &units[i].stats : nullptr; },
        [&] {
            Stats *s = QUARN_ZALLOC(1, Stats);
            init(s, c);
            return s;
        },
        [&](Stats *sum, const Stats *s) { add(sum, s, c); }, [&](const Stats *s) { report(s, c); },
        [&](Stats *s) {
            cleanup(s, c);
            QUARN_FREE(s);
        });
}

// The private prefetch engines' counters, kept by their L2s or L3s (`Unit::gpe_stats`), summed.
template <typename Unit>
void print_engines(const char *tag, const char *level, Unit *units, uint32_t count, const GPEConfig *config)
{
    // Engines are reported as a sum only, and units with a null gpe_stats are passed over.
    print_level(
        tag, count, false, [&](uint32_t i) { return units[i].gpe_stats; },
        [] { return QUARN_ZALLOC(1, GPEStats); },
        [](GPEStats *sum, const GPEStats *s) { GPE_stats_add(sum, s); },
        [&](const GPEStats *s) { GPE_stats_print(s, config, level); }, [](GPEStats *s) { QUARN_FREE(s); });
}

// The counters the levels keep of their own, after the request report: the instruction caches,
// the L1 data caches, the L2s (with their private prefetch engines), the NCUs and the L3s.
void print_levels(bool per_unit)
{
    // Shared by every level report below; NCUs are counted by num_l1s, as there is one place for
    // each L1 unit.
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    const auto [ics, l1s, l2s, ncus, l3s] = level_arrays();
    print_unit_level<ICache, ICacheStats, ICConfig>(
        "ICache", ics, g.num_l1s, per_unit, ICache_stats_init, ICache_stats_add, ICache_stats_print,
        [](ICacheStats *s, const ICConfig *) { ICache_stats_cleanup(s); });
    print_unit_level<L1Cache, L1CacheStats, L1CConfig>(
        "L1Cache", l1s, g.num_l1s, per_unit, L1Cache_stats_init, L1Cache_stats_add, L1Cache_stats_print,
        [](L1CacheStats *s, const L1CConfig *) { L1Cache_stats_cleanup(s); });
    print_unit_level<L2Cache, L2CStats, L2CConfig>("L2Cache", l2s, g.num_l2s, per_unit, L2Cache_stats_init,
                                                   L2Cache_stats_add, L2Cache_stats_print,
                                                   L2Cache_stats_cleanup);
    // Needs the first L2's configuration for the engine settings, so it is tested before being
    // followed. The report reuses the level's tag and passes the level name separately.
    if (l2s && l2s[0].config) print_engines("L2Cache", "L2", l2s, g.num_l2s, l2s[0].config->gpe_config);
    print_unit_level<NCU, NCUStat, NCUConfig>("NCU", ncus, g.num_l1s, per_unit, NCUStat_init, NCUStat_add,
                                              NCUStat_print,
                                              [](NCUStat *s, const NCUConfig *) { NCUStat_cleanup(s); });
    // The L3 keeps its record behind a pointer and sums it through its own function, so it does
    // not go through print_unit_level.
    if (l3s && g.num_l3s) {
        L3Cache_stats_print_sum();
        if (per_unit && g.num_l3s > 1)
            for (uint32_t j = 0; j < g.num_l3s; j++)
                if (l3s[j].stats) {
                    Stat_print_set_tag("L3Cache-%d", (int)j);
                    L3Cache_stats_print(l3s[j].stats, l3s[j].config);
                }
        if (l3s[0].config) print_engines("L3Cache", "L3", l3s, g.num_l3s, l3s[0].config->gpe_config);
    }
}

} // namespace

// Prints the whole report between the head and tail marks: the sum over all tops, then each top
// when per_thread is set and there are several, then the levels' own counters. Without tops
// nothing is printed, not even the head.
void Cache_stats_print(void *, GenericMachine *machine, int with_config, int per_thread)
{
    uint32_t tops = Cache_num_tops();
    if (tops == 0) return;
    if (with_config) Cache_config_print(nullptr, machine, 0);
    Stat_print_head("cache");
    if (vuxoType == 3) {
        // The trace-driven model at the L2 level: the L3s' report alone.
        L3Cache_stats_print_sum();
        if (per_thread && cacheGlobalConfig.num_l3s > 1) L3Cache_stats_print_verbose();
        Stat_print_tail("cache");
        return;
    }
    Stat_print_set_tag("Cache-summary");
    // The sum lives in a temporary record, so printing leaves the running counters as they are and
    // may be repeated.
    CacheStats *sum = CacheStats_new();
    for (uint32_t i = 0; i < tops; i++)
        CacheStats_add(sum, CACHE_ID_TO_TOP(i)->stats);
    CacheStats_print(CACHE_ID_TO_TOP(0)->cache_config, sum, top_clock(CACHE_ID_TO_TOP(0)));
    CacheStats_delete(sum);
    if (per_thread && tops > 1) {
        for (uint32_t i = 0; i < tops; i++) {
            CachesTop *top = CACHE_ID_TO_TOP(i);
            Stat_print_set_tag("Cache-%d", (int)top->thread_no);
            CacheStats_print(top->cache_config, top->stats, top_clock(top));
        }
    }
    print_levels(per_thread != 0);
    Stat_print_tail("cache");
}

// Hands each non-zero request count to the sink as a named value, with kernel and user added
// together and all tops summed. The names join type, operation and hit type with hyphens.
void Cache_stats_counters(Stat_counter_sink put, void *data)
{
    uint32_t tops = Cache_num_tops();
    if (tops == 0) return;
    CacheStats *sum = CacheStats_new();
    for (uint32_t i = 0; i < tops; i++)
        CacheStats_add(sum, CACHE_ID_TO_TOP(i)->stats);
    for (uint32_t type = 0; type < CSTAT_REQ_TYPES; type++)
        for (uint32_t op = 0; op < CSTAT_OPS; op++)
            for (uint32_t hit = 0; hit < CSTAT_HIT_TYPES; hit++) {
                // The raw cell is reported, so L1 cells of stores appear here even though
                // print_half leaves them out of its totals.
                uint64_t count = sum->half[0].by_hit[type][op][hit].count + sum->half[1].by_hit[type][op][hit].count;
                if (count == 0) continue;
                char name[64];
                snprintf(name, sizeof name, "%s-%s-%s", ID2Name(cacheReqTypeName, (int32_t)type),
                         ID2Name(cacheOpName, (int32_t)op), ID2Name(cacheHitTypeName, (int32_t)hit));
                // The hit types' names are four characters wide, blanks included.
                for (char *end = name + strlen(name); end > name && end[-1] == ' '; end--)
                    end[-1] = '\0';
                // The name lives in a buffer local to this pass of the loop, so a sink that keeps
                // it has to copy the text during the call.
                put(data, name, count);
            }
    CacheStats_delete(sum);
}

// Clears the same counters the report reads: the tops' records first, then each level's. A level
// or unit that is absent is passed over.
void Cache_stats_reset(void *, GenericMachine *)
{
    uint32_t tops = Cache_num_tops();
    if (tops == 0) return;
    for (uint32_t i = 0; i < tops; i++)
        CacheStats_reset(CACHE_ID_TO_TOP(i)->stats);
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    const auto [ics, l1s, l2s, ncus, l3s] = level_arrays();
    // Instruction and data caches share the count num_l1s, but either array may be missing, so
    // each is tested on its own.
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        if (ics && ics[u].config) ICache_stats_reset(&ics[u].stats, ics[u].config);
        if (l1s && l1s[u].config) L1Cache_stats_reset(&l1s[u].stats, l1s[u].config);
    }
    for (uint32_t k = 0; l2s && k < g.num_l2s; k++)
        if (l2s[k].config) L2Cache_stats_reset(&l2s[k].stats, l2s[k].config);
    for (uint32_t u = 0; ncus && u < g.num_l1s; u++)
        if (ncus[u].config) NCUStat_reset(&ncus[u].stats, ncus[u].config);
    // For an L3 the stats pointer decides, not the configuration, because its record is allocated
    // separately.
    for (uint32_t j = 0; l3s && j < g.num_l3s; j++)
        if (l3s[j].stats) L3Cache_stats_reset(l3s[j].stats, l3s[j].config);
    // The private prefetch engines keep their counters beside their L2 or L3.
    for (uint32_t k = 0; l2s && k < g.num_l2s; k++)
        if (l2s[k].gpe_stats) GPE_stats_reset(l2s[k].gpe_stats);
    for (uint32_t j = 0; l3s && j < g.num_l3s; j++)
        if (l3s[j].gpe_stats) GPE_stats_reset(l3s[j].gpe_stats);
}

// Both arrays must hold CSTAT_MISS_COUNTS values; sum is added to, not overwritten.
void Cache_misses_add(uint64_t *sum, const uint64_t *counts)
{
    for (uint32_t i = 0; i < CSTAT_MISS_COUNTS; i++)
        sum[i] += counts[i];
}

void Cache_misses_print(const uint64_t *counts)
{
    if (!(cmissClassifierConfig.flags & CMISS_ON)) return;
    // The counts are joined with OR rather than added: only whether one of them is non-zero
    // matters, and OR cannot wrap back to zero.
    uint64_t any = 0;
    for (uint32_t i = 0; i < CSTAT_MISS_COUNTS; i++)
        any |= counts[i];
    if (!any) return;
    Stat_print(10, "Miss Classification:");
    // The array is laid out as 4 request kinds of 7 miss kinds each, so request 2 with miss 3 is
    // at 2 * 7 + 3 = 17.
    for (uint32_t req = 0; req < 4; req++) {
        Stat_print(10, "  %s:", ID2Name(cacheReqName, (int32_t)req));
        for (uint32_t miss = 0; miss < 7; miss++)
            Stat_print(0, "    %s  %ld", ID2Name(cacheMissName, (int32_t)miss), (long)counts[req * 7 + miss]);
    }
}

// Prints the sum over the states and then each state that occurred. The weight is a total to be
// averaged over that sum: 30 over 12 gives 2.50.
void CacheStats_print_state_array(const uint64_t *counts, uint64_t weight, const char *label)
{
    uint64_t sum = 0;
    for (uint32_t s = 0; s < CSTAT_STATES; s++)
        sum += counts[s];
    // A weight of 1 asks for the plain count without an average.
    if (weight == 1)
        Stat_print(25, "%s: %ld", label, (long)sum);
    else
        Stat_print(25, "%s: %ld; average=%.2f", label, (long)sum, sum ? (double)weight / (double)sum : 0.0);
    for (uint32_t s = 0; s < CSTAT_STATES; s++)
        if (counts[s]) Stat_print(10, "  %s: %ld", ID2Name(clineStateName, (int32_t)s), (long)counts[s]);
}

namespace
{

// First indices into by_hit and by_state, used by the event table below; they have to agree with
// the request types under which the counters are kept.
enum : uint32_t {
    T_INST = 0,
    T_DATA = 1,
    T_XLATE = 2,
    T_P1 = 3,
    T_P2 = 4,
};

// The count of one event in one half; `unit` collects the counts kept once per unit.
bool half_event(const CacheStatsHalf &h, uint32_t event, uint64_t &count)
{
    // Reads one cell, while all below sums an operation over every hit type, its L1 cell included.
    auto hit = [&](uint32_t type, uint32_t op, uint32_t x) { return h.by_hit[type][op][x].count; };
    auto all = [&](uint32_t type, uint32_t op) { return Cache_stat_sum_one(h.by_hit[type][op], 0).total; };
    // Both ends of the range are included: from 9 to 11 adds the states 9, 10 and 11. These
    // counters are not split by operation, so no operation is passed.
    auto states = [&](uint32_t type, uint32_t x, uint32_t from, uint32_t to) {
        uint64_t n = 0;
        for (uint32_t s = from; s <= to; s++)
            n += h.by_state[type][x][s];
        return n;
    };
    const uint32_t LD = OP_LOAD, ST = OP_STORE;
    switch (event) {
    case 18: count = hit(T_INST, LD, 0) + hit(T_INST, LD, 1); return true;
    case 19: count = hit(T_INST, LD, 2) + hit(T_INST, LD, 3); return true;
    case 20: count = hit(T_INST, LD, 4) + hit(T_INST, LD, 5); return true;
    case 22: count = hit(T_INST, LD, 6); return true;
    case 23: count = hit(T_INST, LD, 4) + hit(T_INST, LD, 5) + hit(T_INST, LD, 6); return true;
    case 24: count = hit(T_INST, LD, 7); return true;
    case 25: count = hit(T_INST, LD, 9); return true;
    case 26: count = hit(T_INST, LD, 10); return true;
    case 27: count = hit(T_INST, LD, 18) + hit(T_INST, LD, 19); return true;
    case 28: count = hit(T_INST, LD, 18); return true;
    case 29: count = hit(T_INST, LD, 19); return true;
    // The event is known but has no counter behind it, so the query succeeds with zero instead of
    // being refused.
    case 30: count = 0; return true;
    // Works by subtraction from the total, so a new hit type is counted here without a change.
    // Event 32 goes on to take out hit types 2 and 3 as well.
    case 31: count = all(T_INST, LD) - hit(T_INST, LD, 0) - hit(T_INST, LD, 1); return true;
    case 32:
        count = all(T_INST, LD) - hit(T_INST, LD, 0) - hit(T_INST, LD, 1) - hit(T_INST, LD, 3) - hit(T_INST, LD, 2);
        return true;
    // Two codes share one count: the data loads that did not end in cell 0.
    case 168:
    case 169: count = all(T_DATA, LD) - hit(T_DATA, LD, 0); return true;
    case 170: count = all(T_DATA, LD); return true;
    case 171: count = all(T_DATA, ST) - hit(T_DATA, ST, 0) - hit(T_DATA, ST, 0); return true;
    case 172: count = all(T_DATA, ST) - hit(T_DATA, ST, 0); return true;
    case 174: count = hit(T_DATA, LD, 0); return true;
    // Returns the ticks field of the cell, where the neighbouring events return counts.
    case 175: count = h.by_hit[T_DATA][ST][0].ticks; return true;
    case 176:
        count = (all(T_DATA, LD) - hit(T_DATA, LD, 0)) + (all(T_DATA, ST) - hit(T_DATA, ST, 0)) - hit(T_DATA, ST, 0);
        return true;
    case 177: count = hit(T_P1, LD, 3) + hit(T_DATA, LD, 3) + hit(T_DATA, ST, 3); return true;
    case 178:
        count = all(T_DATA, LD) - hit(T_DATA, LD, 0) - hit(T_DATA, LD, 3) - hit(T_DATA, LD, 1) - hit(T_DATA, LD, 2);
        return true;
    case 179: count = hit(T_P1, LD, 3) + hit(T_DATA, LD, 3) + hit(T_DATA, LD, 2) + hit(T_P1, LD, 2); return true;
    case 180: count = states(T_DATA, 5, 9, 11); return true;
    case 181: count = states(T_DATA, 5, 3, 8); return true;
    case 182: count = states(T_DATA, 6, 9, 11); return true;
    case 183: count = states(T_DATA, 6, 3, 8); return true;
    // Three codes share this count, and the three below it share theirs, so an edit to either
    // changes all of its codes.
    case 188:
    case 194:
    case 200: count = hit(T_DATA, ST, 3); return true;
    case 189:
    case 195:
    case 201: count = (all(T_DATA, ST) - hit(T_DATA, ST, 0)) - hit(T_DATA, ST, 2); return true;
    // The L2 prefetch terms count while the L2 sends its prefetches to itself (no "l2pref_to_l3").
    case 204: count = hit(T_P1, LD, 7) + hit(T_DATA, LD, 7) + hit(T_P2, LD, 7); return true;
    case 205: count = hit(T_P1, LD, 9) + hit(T_DATA, LD, 9) + hit(T_P2, LD, 9); return true;
    case 206: count = states(T_DATA, 9, 9, 11) + states(T_P1, 9, 9, 11) + states(T_P2, 9, 9, 11); return true;
    case 207: count = states(T_DATA, 9, 3, 8) + states(T_P1, 9, 3, 8) + states(T_P2, 9, 3, 8); return true;
    case 208: count = states(T_DATA, 10, 9, 11) + states(T_P1, 10, 9, 11) + states(T_P2, 10, 9, 11); return true;
    case 209: count = states(T_DATA, 10, 3, 8) + states(T_P1, 10, 3, 8) + states(T_P2, 10, 3, 8); return true;
    case 214:
        count = hit(T_P1, LD, 18) + hit(T_DATA, LD, 18) + hit(T_P2, LD, 18) + hit(T_P1, LD, 19) +
                hit(T_DATA, LD, 19) + hit(T_P2, LD, 19);
        return true;
    case 215: count = hit(T_P1, LD, 18) + hit(T_DATA, LD, 18) + hit(T_P2, LD, 18); return true;
    case 216: count = hit(T_P1, LD, 19) + hit(T_DATA, LD, 19) + hit(T_P2, LD, 19); return true;
    case 222:
        count = all(T_XLATE, LD) - hit(T_XLATE, LD, 0) - hit(T_XLATE, LD, 3) - hit(T_XLATE, LD, 1) -
                hit(T_XLATE, LD, 2);
        return true;
    case 223: count = hit(T_XLATE, LD, 3); return true;
    case 224: count = states(T_XLATE, 5, 9, 11); return true;
    case 225: count = states(T_XLATE, 5, 3, 8); return true;
    case 226: count = states(T_XLATE, 6, 9, 11); return true;
    case 227: count = states(T_XLATE, 6, 3, 8); return true;
    case 228: count = hit(T_XLATE, LD, 7); return true;
    case 229: count = hit(T_XLATE, LD, 9); return true;
    case 230: count = states(T_XLATE, 9, 9, 11); return true;
    case 231: count = states(T_XLATE, 9, 3, 8); return true;
    case 232: count = states(T_XLATE, 10, 9, 11); return true;
    case 233: count = states(T_XLATE, 10, 3, 8); return true;
    case 234: count = hit(T_XLATE, LD, 18); return true;
    case 235: count = hit(T_XLATE, LD, 19); return true;
    // The slot is the code less 10, so code 20 reads slot 10 and code 17 in the next case reads
    // slot 7.
    case 313: count = h.uncached_ops[20 - 10].count; return true;
    case 314: count = h.uncached_ops[17 - 10].count; return true;
    // Leaves count unset and lets Cache_get_stats go on to the events that are not split into
    // halves.
    default: return false;
    }
}

} // namespace

// Returns 1 with the value in out, or 0 with out untouched when the top has no counters or the
// event is unknown. Only this one top is read, without summing over the others.
extern "C" int Cache_get_stats(CachesTop *top, uint32_t event, uint64_t *out)
{
    if (!top || !top->stats) return 0;
    const CacheStats &stats = *top->stats;
    uint64_t user = 0, kernel = 0;
    if (half_event(stats.half[1], event, user)) {
        // The result can be ignored: whether an event is known depends on its code alone, and the
        // user half has just accepted the same code.
        half_event(stats.half[0], event, kernel);
        *out = user + kernel;
        return 1;
    }
    switch (event) {
    // These counters are kept once per top and not per half, so they are read directly.
    case 324: *out = stats.misc[0]; return 1;
    case 325: *out = stats.misc[1] + stats.misc[2]; return 1;
    default: return 0;
    }
}

// Records nothing; it only stops the simulation on a kind above 3, and the other arguments are
// ignored.
void Cache_emit_hit(void *, uint32_t kind, uint64_t)
{
    if (kind > 3) sim_panic("UNKNOWN CACHE TYPE IN Cache_emit_hit: %d\n", (int)kind);
}

void Cache_emit_miss(void *, uint32_t kind, uint64_t)
{
    if (kind > 3) sim_panic("UNKNOWN CACHE TYPE IN Cache_emit_miss: %d\n", (int)kind);
}

// The text comes from the single buffer ID2Name keeps, so the caller must use or copy it before
// the next name lookup.
const char *Cache_emit_pte(void *, uint32_t hit_type)
{
    return ID2Name(cacheHitTypeName, (int32_t)hit_type);
}

// Reads the hit type already stored in the request, so it has to be called after that type was
// determined. The returned name has the same short life as that of Cache_emit_pte.
const char *Cache_emit_local_miss(void *, CacheTrans *request)
{
    return ID2Name(cacheHitTypeName, (int32_t)request->hit_type);
}
