// The data prefetch engine's life (creation with its tables, jobs, gate and request pool, and
// release) and its statistics report.
#include "cache/dprefetch.h"
#include "cache/dprefetch_internal.h"

#include <cstring>

#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "kernel/counter.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/stat_print.h"

using namespace pe;

namespace
{

// `n` entries cut into sets of `assoc`, each set's entries chained as its free list.
PFQSet *make_sets(PFQEntry **storage, uint32_t n, uint32_t assoc)
{
    // With 32 entries and assoc 4 this makes 8 sets, and set 3 starts at entry 12. When either
    // value is zero, *storage is left as the caller had it.
    if (!n || !assoc) return nullptr;
    uint32_t sets = n / assoc;
    auto *entries = QUARN_ZALLOC(n, PFQEntry);
    auto *set = QUARN_ZALLOC(sets, PFQSet);
    for (uint32_t s = 0; s < sets; s++) {
        set[s].entries = entries + s * assoc;
        for (uint32_t k = 0; k < assoc; k++) {
            PFQEntry *x = set[s].entries + k;
            // PE_NO_STREAM and an all-ones page mark an entry as empty. PE_new gives the spare
            // entry the same two marks.
            x->stream_id = PE_NO_STREAM;
            x->page = ~0ull;
            x->next = k + 1 < assoc ? x + 1 : nullptr;
        }
        set[s].free = set[s].entries;
    }
    *storage = entries;
    return set;
}

// Stream records chained in slot order: slot 0 most recent.
PRQEntry *make_streams(uint32_t n, PRQEntry **mru, PRQEntry **lru)
{
    // Each id equals its slot, so a stream id carried by a request can index the table directly
    // when the fill comes back. The tail is taken as slot n - 1, so n must be at least 1.
    auto *s = QUARN_ZALLOC(n, PRQEntry);
    for (uint32_t i = 0; i < n; i++) {
        s[i].id = (uint16_t)i;
        s[i].prev = i ? s + i - 1 : nullptr;
        s[i].next = i + 1 < n ? s + i + 1 : nullptr;
    }
    *mru = s;
    *lru = s + n - 1;
    return s;
}

// The engines of the built hierarchy, once each.
template <typename F> void each_engine(F f)
{
    PrefEngine *last = nullptr;
    for (uint32_t t = 0; t < Cache_num_tops(); t++) {
        PrefEngine *e = CACHE_ID_TO_TOP(t)->pe;
        // Only the last engine seen is remembered, so tops that share an engine must have
        // neighbouring ids for it to be visited once.
        if (!e || e == last) continue;
        last = e;
        f(e);
    }
}

} // namespace

PrefEngine *PE_new(GenericMachine *machine, PEConfig *c, L1Cache *l1, CachesTop *top)
{
    // A null engine is the normal result when prefetching is switched off. PE_delete and
    // PE_alive_trans accept it.
    if (!c || c->mode == 0) return nullptr;
    uint32_t l1_line = l1 && l1->config ? l1->config->core.line_size : 128;
    // The engine works in L2 lines when the L1 configuration gives their size, otherwise in L1
    // lines, with 128 bytes as the last resort.
    uint32_t line = l1 && l1->config && l1->config->l2_line_size ? l1->config->l2_line_size : l1_line;
    // This runs before any size is read from c, so the tables, gate and pool below are built from
    // the values it leaves there.
    PE_config_fix(cacheGlobalConfig.clock, c, l1_line, line);
    auto *e = QUARN_ZALLOC(1, PrefEngine);
    e->config = c;
    e->owner = top;
    e->l1 = l1;
    e->line_size = (int32_t)line;
    // Finds the shift for the line size, counting up from zero: 128 bytes give 7. Address masks
    // elsewhere use line_size - 1, so the size has to be a power of two.
    while ((1u << e->line_shift) < line)
        e->line_shift++;
    e->pfq_sets = make_sets(&e->pfq_entries, c->pfq_entries, c->pfq_associativity);
    e->pfql_sets = make_sets(&e->pfql_entries, c->pfql_entries, c->pfql_associativity);
    // The count is stored in eight bits, and PE_recv_l1c_miss_return uses it to walk match_line,
    // so prq_entries must not exceed 255 or PE_MAX_STREAMS.
    e->stream_count = (uint8_t)c->prq_entries;
    e->streams = make_streams(c->prq_entries, &e->mru, &e->lru);
    // All ones means that no line is expected. A real line number has been shifted right by
    // line_shift and so cannot equal it.
    for (uint32_t i = 0; i < PE_MAX_STREAMS; i++)
        e->match_line[i] = ~0ull;
    // Without poq_entries the out-of-bounds table and both its list ends stay null.
    if (c->poq_entries) e->oob = make_streams(c->poq_entries, &e->oob_mru, &e->oob_lru);
    e->spare.stream_id = PE_NO_STREAM;
    e->spare.page = ~0ull;
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    e->l1_work = counter_new(tsim, "pe-l1-streams");
    e->l2_work = counter_new(tsim, "pe-l2-streams");
    // A work counter of 1 means idle: the issuers sleep while it is above zero, and PE_alive_trans
    // reports 1 minus its value as waiting work.
    counter_set(e->l1_work, 1);
    counter_set(e->l2_work, 1);
    // The gate and the record pool get the same limit, at least 1. Each L2 prefetch in flight
    // holds one of each, so a job that has passed the gate can expect a free record. Change both
    // limits together.
    e->l2_gate = gate_new(tsim, c->max_l2_prefs ? c->max_l2_prefs : 1);
    // Each element has room for the record and one line of data, rounded up to a multiple of 8
    // bytes.
    int element = (int)(sizeof(CacheTrans) + ((line + 7u) & ~7u));
    e->pool = FastMalloc_LinkList_New("pe-etrans", element, c->max_l2_prefs ? c->max_l2_prefs : 1, 0);
    // PE_ctrans_init receives e and reads its line_size, which must therefore be set by now.
    FastMalloc_Set_Init_Func(e->pool, PE_ctrans_init, e);
    e->stats = QUARN_ZALLOC(1, PEStats);
    // The issuer jobs use the streams, counters, gate and pool, so they are created after them.
    // Both start by blocking on a work counter that stands at 1.
    e->l1_issuer = PE_issuer_new(e, tsim, 1);
    e->l2_issuer = PE_issuer_new(e, tsim, 2);
    e->l2_offer = CIU_recv_d_prefetch;
    if (l1) {
        l1->restart_mark = c->l1_pref_restart_mark;
        l1->drop_countdown = 0;
        // A configured window is stored one higher, so 8 becomes 9, while 0 stays 0 and remains
        // distinct from a real window.
        l1->drop_window = (uint16_t)(c->l1_pref_drop_window ? c->l1_pref_drop_window + 1 : 0);
        l1->pref_issuer = e->l1_issuer;
    }
    return e;
}

void PE_delete(PrefEngine *e)
{
    if (!e) return;
    // The configuration outlives the engine. With mode 0, PE_new builds nothing from it and
    // PE_stats_print stays silent if it is the first configuration.
    e->config->mode = 0;
    // The L1 may have been given another issuer since, so its pointer is cleared only if it still
    // names this engine's job.
    if (e->l1 && e->l1->pref_issuer == e->l1_issuer) e->l1->pref_issuer = nullptr;
    // The jobs go first because they wait on the counters and gate and walk the streams released
    // below.
    job_free(e->l1_issuer);
    job_free(e->l2_issuer);
    counter_free(e->l1_work);
    counter_free(e->l2_work);
    gate_free(e->l2_gate);
    FastMalloc_Free(e->pool);
    QUARN_FREE(e->stats);
    QUARN_FREE(e->pfq_sets);
    QUARN_FREE(e->pfq_entries);
    QUARN_FREE(e->pfql_sets);
    QUARN_FREE(e->pfql_entries);
    QUARN_FREE(e->oob);
    QUARN_FREE(e->streams);
    QUARN_FREE(e);
}

// Tick totals and event counts are summed separately, so an average printed from the sum is
// weighted by events and is not an average of averages.
void PE_stats_add_one(PEStats *sum, const PEStats *stats)
{
    for (uint32_t i = 0; i < PES_COUNTERS; i++)
        sum->counter[i] += stats->counter[i];
}

void PE_stats_reset_one(PEStats *stats)
{
    memset(stats, 0, sizeof *stats);
}

void PE_stats_reset(void *, GenericMachine *)
{
    // The first configuration decides for every engine, here and in PE_stats_print.
    PEConfig *c = cacheGlobalConfig.pe_configs ? cacheGlobalConfig.pe_configs[0] : nullptr;
    if (!c || !(c->flags_a & PE_FIXED) || !(c->flags_a & PE_STATS)) return;
    each_engine([](PrefEngine *e) { PE_stats_reset_one(e->stats); });
    PE_clear_all_pref_bit();
}

void PE_stats_print(void *, GenericMachine *, int with_config, int per_engine)
{
    PEConfig *c = cacheGlobalConfig.pe_configs ? cacheGlobalConfig.pe_configs[0] : nullptr;
    if (!c || !(c->flags_a & PE_FIXED) || c->mode == 0 || !(c->flags_a & PE_STATS)) return;
    const time_domain *clock = cacheGlobalConfig.clock;
    if (with_config) PE_config_print(c, clock);
    PEStats sum{};
    int engines = 0;
    each_engine([&](PrefEngine *e) {
        PE_stats_add_one(&sum, e->stats);
        engines++;
    });
    Stat_print_head("PE");
    Stat_print_set_tag("PE-summary");
    PE_stats_print_one(&sum, c, clock);
    // With a single engine the summary already shows its numbers, so the separate report is left
    // out. The tags number engines in visiting order, not by top id.
    if (per_engine && engines > 1) {
        int i = 0;
        each_engine([&](PrefEngine *e) {
            Stat_print_set_tag("PE-%d", i++);
            PE_stats_print_one(e->stats, c, clock);
        });
    }
    Stat_print_tail("PE");
}

void PE_stats_print_one(const PEStats *stats, const PEConfig *c, const time_domain *clock)
{
    const uint64_t *n = stats->counter;
    bool used = false;
    // The test uses raw positions 5 to 12 of the counter array, so moving the PES_ indexes changes
    // what counts as used. An engine with PE_L1D_BASED set is printed in full even if these are
    // all zero.
    for (uint32_t i = 5; i <= 12; i++)
        used = used || n[i];
    if (!used && !(c->flags_b & PE_L1D_BASED)) {
        Stat_print(25, "!!!Never used!!!");
        return;
    }
    uint64_t tpc = clock && clock->ticks_per_cycle ? clock->ticks_per_cycle : 1;
    // The total is cut to whole cycles before averaging: 1005 ticks at 10 per cycle over 8 events
    // give 100 / 8 = 12.50. No events give 0.
    auto cycles = [tpc](uint64_t ticks, uint64_t count) {
        return count ? (double)(ticks / tpc) / (double)count : 0.0;
    };
    auto line = [&](const char *format, uint64_t value) { Stat_print(25, format, (long)value); };
    line("DCBTs:          %ld", n[PES_DCBTS]);
    line("DCBT variants:  %ld", n[PES_DCBT_VARIANTS]);
    line("PFQ allocates:  %ld", n[PES_PFQ_ALLOCATES]);
    line("PFQ hits:       %ld", n[PES_PFQ_HITS]);
    line("No_stream_ids:  %ld", n[PES_NO_STREAM_IDS]);
    line("PFQ refills:    %ld", n[PES_PFQ_REFILLS]);
    // The PES_STREAMS block holds the m counts first, indexed by kind, and the s counts three
    // places further on.
    line("SW_P s streams: %ld", n[PES_STREAMS + 3 + PE_SW_P]);
    line("SW_U s streams: %ld", n[PES_STREAMS + 3 + PE_SW_U]);
    line("SW_P m streams: %ld", n[PES_STREAMS + PE_SW_P]);
    line("SW_U m streams: %ld", n[PES_STREAMS + PE_SW_U]);
    line("HW s streams:   %ld", n[PES_STREAMS + 3 + PE_HW]);
    line("HW m streams:   %ld", n[PES_STREAMS + PE_HW]);
    line("Shadow hits:    %ld", n[PES_SHADOW_HITS]);
    line("S stream hits:  %ld", n[PES_S_STREAM_HITS]);
    line("M stream hits:  %ld", n[PES_M_STREAM_HITS]);
    line("Victimized SW_P:%ld", n[PES_VICTIMIZED + PE_SW_P]);
    line("Victimized SW_U:%ld", n[PES_VICTIMIZED + PE_SW_U]);
    line("Victimized HW:  %ld", n[PES_VICTIMIZED + PE_HW]);
    line("Out of bounds:  %ld", n[PES_OUT_OF_BOUNDS]);
    line("OutOfBound save:%ld", n[PES_OOB_SAVE]);
    line("OutOfBound uses:%ld", n[PES_OOB_USES]);
    line("Duplicates:     %ld", n[PES_DUPLICATES]);
    line("Expired SW_P:   %ld", n[PES_EXPIRED + PE_SW_P]);
    line("Expired SW_U:   %ld", n[PES_EXPIRED + PE_SW_U]);
    line("Expired HW:     %ld", n[PES_EXPIRED + PE_HW]);
    line("SW_P half stops:%ld", n[PES_HALF_STOPS + PE_SW_P]);
    line("SW_U half stops:%ld", n[PES_HALF_STOPS + PE_SW_U]);
    line("HW half stops:  %ld", n[PES_HALF_STOPS + PE_HW]);
    line("SW_P full stops:%ld", n[PES_FULL_STOPS + PE_SW_P]);
    line("SW_U full stops:%ld", n[PES_FULL_STOPS + PE_SW_U]);
    line("HW full stops:  %ld", n[PES_FULL_STOPS + PE_HW]);
    line("Full stop alls: %ld", n[PES_FULL_STOP_ALLS]);
    line("Half stop alls: %ld", n[PES_HALF_STOP_ALLS]);
    line("L2_hit_stop_L2: %ld", n[PES_L2_HIT_STOP_L2]);
    line("L2_stop_resume: %ld", n[PES_L2_STOP_RESUME]);
    Stat_print(25, "Late prefetches: %ld; cycles=%.2f", (long)n[PES_LATE],
               cycles(n[PES_LATE_TICKS], n[PES_LATE]));
    Stat_print(25, "Early prefetches:%ld; cycles=%.2f", (long)n[PES_EARLY],
               cycles(n[PES_EARLY_TICKS], n[PES_EARLY]));
    line("Early early        :%ld", n[PES_EARLY_EARLY]);
    line("L1 up adjustments:  %ld", n[PES_L1_UP]);
    line("L2 up adjustments:  %ld", n[PES_L2_UP]);
    line("L1 down adjustments:%ld", n[PES_L1_DOWN]);
    line("L2 down adjustments:%ld", n[PES_L2_DOWN]);
    // The statistics are const, so the histogram is copied before its last slot is replaced by the
    // LMQ hits. late_bucket yields only 0 to 100, which leaves slot 101 free for them.
    uint64_t late[102];
    memcpy(late, n + PES_L1_LATE_HIST, sizeof late);
    late[101] = n[PES_L1_LMQ_HIT];
    Cache_stats_q_print(n + PES_STRIDE_HIST, 64, "Stride");
    Cache_stats_q_print(n + PES_L1_DIST_HIST, c->max_l1_pref_dist, "L1 distance");
    Cache_stats_q_print(n + PES_L2_DIST_HIST, c->max_l2_pref_dist, "L2 distance");
    Cache_stats_q_print(late, 102, "L1 lateness");
    Cache_stats_q_print(n + PES_L2_LATE_HIST, 102, "L2 lateness");
    Stat_print(25, "\nStream state breakdown:");
    // States whose row has no next are skipped. The first column comes from the second half of the
    // breakdown block, 14 places on, and the second column from the first half.
    for (uint32_t s = 1; s < PE_STATES; s++) {
        if (!c->rows[s].next) continue;
        Stat_print(25, "  %s %10ld %ld", ID2Name(prqStateName, (int32_t)s),
                   (long)n[PES_STATE_BREAKDOWN + 14 + s], (long)n[PES_STATE_BREAKDOWN + s]);
    }
    Stat_print(25, "\nL1 prefetches:");
    line("  LMQ hit:  %ld", n[PES_L1_LMQ_HIT]);
    line("  LMQ full: %ld", n[PES_L1_LMQ_FULL]);
    Stat_print(25, "  LMQ stall:%ld; cycles=%.2f", (long)n[PES_L1_LMQ_STALL],
               cycles(n[PES_L1_STALL_TICKS], n[PES_L1_LMQ_STALL]));
    line("  set busy: %ld", n[PES_L1_SET_BUSY]);
    line("  bumped:   %ld", n[PES_L1_BUMPED]);
    line("  catchups: %ld", n[PES_L1_CATCHUPS]);
    // One counter serves both outcomes of a refused L1 prefetch, and the flag selects the label
    // that fits.
    line((c->flags_a & PE_DROP_L1_RETRY) ? "  squashed: %ld" : "  retried:  %ld", n[PES_L1_SQUASHED]);
    line("  issued:   %ld", n[PES_L1_ISSUED]);
    line("  notneeded:%ld", n[PES_L1_NOTNEEDED]);
    line("  fetched:  %ld", n[PES_L1_FETCHED]);
    line("  used:     %ld", n[PES_L1_USED]);
    line("  mark LRU :%ld", n[PES_L1_MARK_LRU]);
    // The L1 and L2 scoring blocks share one layout, so the same five offsets work from either
    // base.
    auto scoring = [&](uint32_t base) {
        line("  harmful (total):     %ld", n[base + PES_HARMFUL_TOTAL]);
        line("  harmful used:        %ld", n[base + PES_HARMFUL_USED]);
        line("  harmful replaced:    %ld", n[base + PES_HARMFUL_REPLACED]);
        line("  non-harmful replaced:%ld", n[base + PES_NONHARMFUL_REPLACED]);
        line("  replaced then used:  %ld", n[base + PES_REPLACED_THEN_USED]);
    };
    scoring(PES_L1_HARMFUL);
    Stat_print(25, "\nL2 prefetches:");
    line("  stopped:  %ld", n[PES_L2_STOPPED]);
    line("  bumped:   %ld", n[PES_L2_BUMPED]);
    line("  catchups: %ld", n[PES_L2_CATCHUPS]);
    line("  waited:   %ld", n[PES_L2_WAITED]);
    line("  squashed: %ld", n[PES_L2_SQUASHED]);
    line("  retried:  %ld", n[PES_L2_RETRIED]);
    line("  issued:   %ld", n[PES_L2_ISSUED]);
    line("  notneeded:%ld", n[PES_L2_NOTNEEDED]);
    line("  fetched:  %ld", n[PES_L2_FETCHED]);
    line("  used:     %ld", n[PES_L2_USED]);
    scoring(PES_L2_HARMFUL);
}
