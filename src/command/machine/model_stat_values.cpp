// The statistics tables' values from the cache hierarchy and the core model.
#include "command/machine/model_stat_values.h"

#include <initializer_list>

#include "cache/cache_init.h"
#include "cache/cache_stat.h"
#include "core/core_stats.h"
#include "decode/instr_info.h"
#include "processor/records/generic_machine.h"
#include "runtime/utils.h"

namespace
{

// Request types and operations of the hierarchy's counts (cacheReqTypeName, cacheOpName).
constexpr uint32_t REQ_INSTRUCTION = 0, REQ_DATA = 1, OP_LOAD = 1;
// Hit places (cacheHitTypeName): the L1, a request merged into an L1 miss, the L2.
constexpr uint32_t HIT_L1 = 0, HIT_L1_MERGED = 1, HIT_L2 = 3;

// Running sums for one kind of request. They start at zero because the counts of every cache top
// and every statistics half are added into the same object.
struct LevelCounts {
    uint64_t l1_hits = 0, l1_misses = 0, l2_hits = 0, l2_misses = 0;
};

// Splits one row of cells by where the requests hit. With 70 in the L1, 10 merged into an L1 miss,
// 15 in the L2 and 5 elsewhere, this adds 70 L1 hits, 30 L1 misses, 15 L2 hits and 5 L2 misses.
// The 10 merged requests are L1 misses but never reach the L2 counts, so L2 hits and misses add up
// to less than the L1 misses.
void add_requests(LevelCounts &counts, const CacheStatCell *cells)
{
    uint64_t all = 0;
    for (uint32_t h = 0; h < CSTAT_HIT_TYPES; h++)
        all += cells[h].count;
    counts.l1_hits += cells[HIT_L1].count;
    counts.l1_misses += all - cells[HIT_L1].count;
    counts.l2_hits += cells[HIT_L2].count;
    // The three cells taken away are all part of the total, so the unsigned difference cannot
    // wrap.
    counts.l2_misses += all - cells[HIT_L1].count - cells[HIT_L1_MERGED].count - cells[HIT_L2].count;
}

// Each type is an offset from CST_COMMITTED_BY_TYPE. A type listed twice would be counted twice.
uint64_t committed(const uint64_t *c, std::initializer_list<int> op_types)
{
    uint64_t sum = 0;
    for (int t : op_types)
        sum += c[CST_COMMITTED_BY_TYPE + t];
    return sum;
}

} // namespace

// Without a machine or cache tops the block keeps its old values. Otherwise the totals are
// assigned, not added, so a repeated call does not count anything twice.
void Machine_stats_from_caches(GenericMachine *machine)
{
    uint32_t tops = Cache_num_tops();
    if (!machine || tops == 0) return;
    LevelCounts instructions, data;
    for (uint32_t i = 0; i < tops; i++) {
        const CachesTop *top = CACHE_ID_TO_TOP(i);
        if (!top || !top->stats) continue;
        for (const CacheStatsHalf &half : top->stats->half) {
            add_requests(instructions, half.by_hit[REQ_INSTRUCTION][OP_LOAD]);
            add_requests(data, half.by_hit[REQ_DATA][OP_LOAD]);
        }
    }
    GenericMachineStats &s = machine->stats;
    s.l1i_hits = instructions.l1_hits;
    s.l1i_misses = instructions.l1_misses;
    s.l1d_hits = data.l1_hits;
    s.l1d_misses = data.l1_misses;
    // Both kinds of request share the L2 row, while the L1 rows stay apart.
    s.l2_hits = instructions.l2_hits + data.l2_hits;
    s.l2_misses = instructions.l2_misses + data.l2_misses;
}

// When the result is false, neither *value nor *is_rate has been written.
bool Core_stat_value(int32_t id, double *value, bool *is_rate)
{
    static uint64_t c[CSTATS_COUNTERS];
    // Nothing to show before the model has run (it is built by a bucket command too).
    if (!CycleCore_counter_sums(c) || c[CST_ELAPSED_TICKS] == 0) return false;
    const uint64_t instrs = CThreadStats_committed_instrs(c);
    // OPTYPE_INT_SPR is left out here, so row 2 is no part of rows 1 and 22.
    const uint64_t alu = committed(c, {OPTYPE_FX, OPTYPE_MULT, OPTYPE_DIV, OPTYPE_CR});
    // Multiply-adds are included, so row 4 is a subset of row 3 and the two must not be summed.
    const uint64_t fp = committed(c, {OPTYPE_FP, OPTYPE_FMUL, OPTYPE_FMADD, OPTYPE_FDIV, OPTYPE_FSQRT});
    // Covers rows 5 to 8 plus OPTYPE_LDV, which has no row of its own.
    const uint64_t memory =
        committed(c, {OPTYPE_LOAD, OPTYPE_STORE, OPTYPE_STORE_SP, OPTYPE_LDF, OPTYPE_LDV});
    const uint64_t branches = c[CST_BR_ALL_COMMITTED], taken = c[CST_BR_TAKEN_COMMITTED];
    // Translations that missed the ERAT look up the TLB: instruction fetches, data loads and stores.
    const uint64_t itlb = c[CST_IERAT_MISSES], itlb_misses = c[CST_TLB_IF_MISSES];
    const uint64_t dtlb = c[CST_DERAT_LD_MISSES] + c[CST_DERAT_ST_MISSES];
    const uint64_t dtlb_misses = c[CST_TLB_LD_MISSES] + c[CST_TLB_ST_MISSES];
    // Both helpers return true, so that a case can set the outputs and report success in one
    // statement.
    auto count = [&](uint64_t n) {
        *value = (double)n;
        *is_rate = false;
        return true;
    };
    auto percent = [&](uint64_t part, uint64_t whole) {
        *value = rate(part, whole);
        *is_rate = true;
        return true;
    };
    switch (id) {
    case 1:
        return count(alu);
    case 2:
        return count(committed(c, {OPTYPE_INT_SPR}));
    case 3:
        return count(fp);
    case 4:
        return count(committed(c, {OPTYPE_FMADD}));
    case 5:
        return count(committed(c, {OPTYPE_LDF}));
    case 6:
        return count(committed(c, {OPTYPE_STORE_SP}));
    case 7:
        return count(committed(c, {OPTYPE_LOAD}));
    case 8:
        return count(committed(c, {OPTYPE_STORE}));
    case 9:
        return count(c[CST_BR_UNCOND_COMMITTED]);
    case 10:
        return count(taken);
    case 11:
        return count(branches - taken);
    case 15:
        // Look-ups that did not miss the TLB: 50 ERAT misses with 8 TLB misses give 42 here and 8
        // in row 16.
        return count(itlb - itlb_misses);
    case 16:
        return count(itlb_misses);
    case 17:
        return count(dtlb - dtlb_misses);
    case 18:
        return count(dtlb_misses);
    case 22:
        return percent(alu, instrs);
    case 23:
        return percent(fp, instrs);
    case 24:
        return percent(memory, instrs);
    case 25:
        return percent(branches, instrs);
    case 26:
        // A share of the committed branches, unlike rows 22 to 25, which are shares of all
        // committed instructions.
        return percent(c[CST_BR_MISPREDICTED_COMMITTED], branches);
    case 27:
        // The base is the TLB look-ups, not all fetches: 8 misses in 50 look-ups is 16 percent.
        return percent(itlb_misses, itlb);
    case 28:
        return percent(dtlb_misses, dtlb);
    // Ids in the gaps, 12 to 14 and 19 to 21, end here too.
    default:
        return false;
    }
}
