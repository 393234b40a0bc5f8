// The data prefetch engine through the rig: stream detection and the stream table driven by direct
// calls, what a step schedules, the dcbt stream descriptions, out-of-bound streams and scoring,
// the L1's prefetch receipt with its drop window, and a sweep in FULL mode with the engine on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/dprefetch.h"
#include "cache/dprefetch_internal.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/records/instruction_record.h"
#include "processor/run/modes.h"
#include "rig.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t BASE = 0x200000; // page-aligned
constexpr uint64_t LINE = 128;

struct Engine {
    CacheRig rig;
    PrefEngine *e;
    explicit Engine(const CacheRig::Keys &keys = {}) : rig(keys)
    {
        rig.mode(MODE_FULL);
        e = rig.top()->pe;
    }
    uint64_t n(uint32_t index) const { return e->stats->counter[index]; }
    PRQEntry *stream(uint32_t id) { return e->streams + id; }
    // A demand load miss at pa (EA = PA) as the L1 reports it.
    void miss(uint64_t pa, uint32_t op = CACHE_OP_LOAD)
    {
        AXD a = CacheRig::axd(pa, 8);
        PE_recv_l1c_miss(e, &a, op);
    }
    int access(uint64_t pa, uint32_t op = CACHE_OP_LOAD)
    {
        AXD a = CacheRig::axd(pa, 8);
        return PE_recv_l1c_access(e, &a, op);
    }
    // The first active stream, or null.
    PRQEntry *active()
    {
        for (uint32_t i = 0; i < e->stream_count; i++)
            if (e->streams[i].state) return e->streams + i;
        return nullptr;
    }
    // A dcbt stream form with operand address `operand` touching pa.
    void dcbt(uint32_t th, uint64_t operand, uint64_t pa = BASE)
    {
        IOPDesc iop{};
        iop.word = 0x7C00022Cu | (th << 21);
        AXD a = CacheRig::axd(pa, 1, AXD_KIND_CACHE_TOUCH);
        a.orig_ea = operand;
        a.iop = &iop;
        PE_recv_dcbt_variant(e, &a, th & 0x18);
    }
};

} // namespace

// Two misses on consecutive lines start a unit-stride stream whose state follows the parity of
// the line it expects; its first step owes one L1 line at distance 0 and one L2 line at 1.
TEST(PrefetchDetection, TwoMissesStartAHardwareStreamByParity)
{
    for (uint64_t n : {4ull, 5ull}) {
        Engine t;
        uint64_t a = BASE + n * LINE + 0x10;
        t.miss(a);
        PFQEntry *x = t.e->pfq_sets[0].mru;
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->key, BASE + (n + 1) * LINE);
        EXPECT_EQ(x->stream_id, PE_NO_STREAM);
        EXPECT_EQ(t.active(), nullptr);
        t.miss(a + LINE);
        PRQEntry *s = t.active();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->state, ((n + 2) & 1) ? 6 : 5) << n;
        EXPECT_EQ(s->exp_pa, BASE + (n + 2) * LINE);
        EXPECT_EQ(s->stride, (int32_t)LINE);
        EXPECT_EQ(t.n(PES_STREAMS + 3 + PE_HW), 1u);
        if (s->state == 5) {
            EXPECT_EQ(s->l1_owed, 1);
            EXPECT_EQ(s->next_l1_pa, s->exp_pa);
            EXPECT_EQ(s->l2_owed, 1);
            EXPECT_EQ(s->next_l2_pa, s->exp_pa + LINE);
        }
        // The next access on the expected line confirms it.
        EXPECT_EQ(t.access(s->exp_pa + 8), 1);
        EXPECT_EQ(t.n(PES_S_STREAM_HITS), 1u);
        EXPECT_EQ(s->exp_pa, BASE + (n + 3) * LINE);
    }
}

TEST(PrefetchDetection, LastQuarterOfABlockPredictsADescendingStream)
{
    Engine t;
    t.miss(BASE + 8 * LINE + 0x68);
    EXPECT_EQ(t.e->pfq_sets[0].mru->key, BASE + 7 * LINE);
    EXPECT_EQ(t.e->pfq_sets[0].mru->stride[0], -(int32_t)LINE);
    t.miss(BASE + 7 * LINE);
    ASSERT_NE(t.active(), nullptr);
    EXPECT_EQ(t.active()->exp_pa, BASE + 6 * LINE);
}

// A detection entry whose next line is in the next page goes back to its free list, and the
// stream linked to it is fully stopped.
TEST(PrefetchDetection, PredictionIntoTheNextPageStopsTheLinkedStream)
{
    Engine t;
    uint64_t last = BASE + 4096 - LINE;
    t.miss(last - 2 * LINE);
    t.miss(last - LINE); // the stream expects `last`; its entry's key is `last` too
    ASSERT_NE(t.active(), nullptr);
    t.miss(last);
    EXPECT_EQ(t.n(PES_OUT_OF_BOUNDS), 1u);
    EXPECT_EQ(t.n(PES_FULL_STOPS + PE_HW), 1u);
    EXPECT_EQ(t.active(), nullptr);
    EXPECT_EQ(t.e->reserved_count, 0u);
    EXPECT_EQ(t.e->pfq_sets[0].mru, nullptr); // every entry is free again
}

TEST(PrefetchDetection, AStreamThatReachesAnotherStreamsLineIsADuplicate)
{
    Engine t;
    t.miss(BASE);
    t.miss(BASE + LINE); // A expects line 2
    t.miss(BASE + 10 * LINE);
    t.miss(BASE + 11 * LINE); // B expects line 12
    uint32_t a = t.e->pfq_sets[0].lru->stream_id;
    ASSERT_EQ(t.stream(a)->exp_pa, BASE + 2 * LINE);
    for (uint64_t k = 2; k < 12; k++)
        t.access(BASE + k * LINE);
    EXPECT_EQ(t.n(PES_DUPLICATES), 1u);
    EXPECT_EQ(t.stream(a)->state, 0);
    ASSERT_NE(t.active(), nullptr);
    EXPECT_EQ(t.active()->current_line, (BASE + 12 * LINE) >> 7);
}

// With every slot reserved, a kept PFQ starts nothing; without keeping entries ("not_keep_pfqe",
// or no PFQ at all) the least recent stream is victimised.
TEST(PrefetchDetection, FullStreamTableStartsNothingOrVictimises)
{
    struct Case {
        const char *not_keep;
        uint64_t no_ids, victimised, started;
    } cases[] = {{"off", 1, 0, 2}, {"on", 0, 1, 3}};
    for (const Case &c : cases) {
        Engine t(CacheRig::Keys{{"cache/prefetch/prq_entries", "2"},
                                {"cache/prefetch/not_keep_pfqe", c.not_keep}});
        for (uint64_t page = 0; page < 3; page++) {
            t.miss(BASE + page * 4096);
            t.miss(BASE + page * 4096 + LINE);
        }
        EXPECT_EQ(t.n(PES_NO_STREAM_IDS), c.no_ids) << c.not_keep;
        EXPECT_EQ(t.n(PES_VICTIMIZED + PE_HW), c.victimised) << c.not_keep;
        EXPECT_EQ(t.n(PES_STREAMS + 3 + PE_HW), c.started) << c.not_keep;
    }
}

TEST(PrefetchDetection, NoPfqMeansEntriesAreNotKept)
{
    Engine t(CacheRig::Keys{{"cache/prefetch/pfq_entries", "0"}});
    EXPECT_TRUE(t.e->config->flags_a & PE_NOT_KEEP_PFQE);
    EXPECT_EQ(t.e->pfq_sets, nullptr);
}

// Table-only detection: every miss starts an ascending stream; a miss on the line below a new
// one reverses it.
TEST(PrefetchDetection, TableOnlyReversalIntoADescendingStream)
{
    Engine t(CacheRig::Keys{{"cache/prefetch/pfq_entries", "0"}});
    t.miss(BASE + 8 * LINE);
    PRQEntry *s = t.active();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, 5);
    EXPECT_EQ(s->exp_pa, BASE + 9 * LINE);
    t.miss(BASE + 7 * LINE);
    EXPECT_EQ(t.n(PES_SHADOW_HITS), 1u);
    EXPECT_EQ(s->stride, -(int32_t)LINE);
    EXPECT_EQ(s->exp_pa, BASE + 6 * LINE);
    EXPECT_EQ(s->state, 6);
}

// A delivered interrupt half-stops every stream: they keep what they owe, hold no slot, and
// take it back (with a new detection entry) at their next access.
TEST(PrefetchDetection, InterruptHalfStopsAndTheNextAccessReReserves)
{
    Engine t;
    t.miss(BASE);
    t.miss(BASE + LINE);
    PRQEntry *s = t.active();
    ASSERT_NE(s, nullptr);
    int16_t owed = s->l2_owed;
    PE_recv_interrupt(t.rig.thread());
    EXPECT_EQ(t.n(PES_HALF_STOP_ALLS), 1u);
    EXPECT_EQ(t.n(PES_HALF_STOPS + PE_HW), 1u);
    EXPECT_EQ(s->released, 1);
    EXPECT_EQ(s->l2_owed, owed);
    EXPECT_TRUE(s->flags & PRQ_IN_L2);
    EXPECT_EQ(t.e->reserved_count, 0u);
    EXPECT_EQ(s->pfq, nullptr);
    t.access(s->exp_pa);
    EXPECT_EQ(s->released, 0);
    EXPECT_EQ(t.e->reserved_count, 1u);
    EXPECT_EQ(t.n(PES_PFQ_REFILLS), 1u);
    ASSERT_NE(s->pfq, nullptr);
    EXPECT_EQ(s->pfq->stream, s);
}

// Owed lines never exceed the distances; the excess counts as bumped. A length-described stream
// with 3 lines left schedules no L2 prefetch from L2 start distance 5.
TEST(PrefetchSchedule, OwedLinesAreCappedAndLengthClipsTheL2)
{
    Engine t;
    t.miss(BASE);
    t.miss(BASE + LINE);
    PRQEntry *s = t.active();
    for (uint64_t k = 2; k < 30; k++)
        t.access(BASE + k * LINE); // nothing issues: the kernel does not run
    EXPECT_LE(s->l1_owed, 1);
    EXPECT_LE(s->l2_owed, 10);
    EXPECT_GT(t.n(PES_L1_BUMPED), 0u);
    EXPECT_GT(t.n(PES_L2_BUMPED), 0u);

    PE_stop_a_stream(t.e, s->id, 1);
    EXPECT_FALSE(s->flags & (PRQ_IN_L1 | PRQ_IN_L2));
    EXPECT_EQ(counter_get(t.e->l1_work), 1);
    EXPECT_EQ(counter_get(t.e->l2_work), 1);
    s->state = 11; // BOSK row 11: L2 start D2/2 + 1 (5 zero-based)
    s->remaining = 4;
    s->page = ~0ull;
    s->exp_pa = BASE + 64 * LINE;
    PE_step_stream(t.e, s);
    EXPECT_EQ(s->l2_owed, 0);
    EXPECT_FALSE(s->flags & PRQ_IN_L2);
    EXPECT_EQ(PE_alive_trans(t.e), (s->flags & PRQ_IN_L1) ? 1u : 0u);
}

TEST(PrefetchSchedule, DepthToDistance)
{
    Engine t;
    const int32_t expected[8] = {9, 0, 2, 4, 6, 8, 10, 11};
    for (uint32_t d = 0; d < 8; d++)
        EXPECT_EQ(PE_depth_to_dist(t.e, d), expected[d]) << d;
}

// "l2_hit_stop_l2": a demand fill from the L2 on the line below a stream stops its L2
// prefetching; an L1 prefetch of its expected line filled from beyond the L2 resumes it.
TEST(PrefetchSchedule, L2HitStopsAndAnL1PrefetchResumes)
{
    Engine t(CacheRig::Keys{{"cache/prefetch/l2_hit_stop_l2", "on"}});
    t.miss(BASE);
    t.miss(BASE + LINE);
    PRQEntry *s = t.active();
    PE_recv_l1c_miss_return(t.e, s->exp_pa + LINE + 4); // the demand ran one line ahead
    EXPECT_EQ(s->l2_stopped, 1);
    t.access(s->exp_pa);
    EXPECT_GT(t.n(PES_L2_STOPPED), 0u);
    PE_l1c_done(t.e, s->id, s->exp_pa, nullptr, 0, HIT_L3);
    EXPECT_EQ(s->l2_stopped, 1);
    PE_l1c_done(t.e, s->id, s->exp_pa, nullptr, 0, HIT_LMEM);
    EXPECT_EQ(s->l2_stopped, 0);
    EXPECT_EQ(t.n(PES_L2_STOP_RESUME), 1u);
}

TEST(PrefetchSchedule, LatenessBelowTheCutOffChangesNothing)
{
    Engine t(CacheRig::Keys{{"cache/prefetch/distance_adjustment", "on"},
                            {"cache/prefetch/late_l1_cutoff_cycles", "50"}});
    t.miss(BASE);
    t.miss(BASE + LINE);
    PRQEntry *s = t.active();
    t.rig.in_job([&] {
        current_delay_ticks(100000);
        uint64_t cutoff = t.e->config->late_l1_cutoff_cycles; // ticks
        PE_distance_adjustment(t.e, s->id, s->exp_pa, tsim_now() - (cutoff - 1), HIT_L2);
        EXPECT_EQ(t.n(PES_LATE), 0u);
        EXPECT_EQ(s->late_count, 0);
        PE_distance_adjustment(t.e, s->id, s->exp_pa, tsim_now() - cutoff, HIT_L2);
        EXPECT_EQ(t.n(PES_LATE), 1u);
        EXPECT_EQ(s->late_count, 1);
    });
}

namespace
{

// What the L2 issuer offered to the core interface unit: each offer's line and tick. The first
// `refusals` offers of every line are refused; an accepted request goes straight back to its
// engine as a finished prefetch.
struct Offers {
    std::vector<std::pair<uint64_t, uint64_t>> seen; // (pa, tick)
    uint32_t refusals = 0;
    uint32_t refused_this = 0;
};
Offers *offers;

int record_offer(CIU *, CacheTrans *r)
{
    if (offers->seen.empty() || offers->seen.back().first != r->pa) offers->refused_this = 0;
    offers->seen.emplace_back(r->pa, tsim_now());
    if (offers->refused_this < offers->refusals) {
        offers->refused_this++;
        return 0;
    }
    PE_l2_prefetch_return(r->top->pe, r);
    return 1;
}

CacheRig::Keys issue_keys(const char *key, const char *value)
{
    return {
        {"cache/prefetch/l2_issue_cycles", "40"}, {"cache/prefetch/l2_reissue_cycles", "10"}, {key, value}};
}

// A stream that owes four L2 lines from an even line on and no L1 lines; the L2 issuer runs until
// it has served them.
Offers issue_four(Engine &t, uint32_t refusals)
{
    Offers result;
    result.refusals = refusals;
    offers = &result;
    t.e->l2_offer = record_offer;
    t.miss(BASE);
    t.miss(BASE + LINE);
    PRQEntry *s = t.active();
    pe::leave_l1(t.e, s);
    s->l2_owed = 4;
    s->next_l2_ea = s->next_l2_pa = BASE + 8 * LINE;
    t.rig.in_job([&] {
        for (int i = 0; i < 1000 && (s->flags & PRQ_IN_L2); i++)
            current_delay_ticks(10);
        current_delay_ticks(1000);
    });
    offers = nullptr;
    return result;
}

} // namespace

// "issue_l2_in_pair": the odd line of an even/odd pair follows its even line at once; without it
// every request waits "l2_issue_cycles" after the one before.
TEST(PrefetchSchedule, IssueL2InPair)
{
    for (const char *pair : {"off", "on"}) {
        SCOPED_TRACE(pair);
        Engine t(issue_keys("cache/prefetch/issue_l2_in_pair", pair));
        Offers o = issue_four(t, 0);
        ASSERT_EQ(o.seen.size(), 4u);
        uint64_t gap = t.e->config->l2_issue_cycles;
        ASSERT_GT(gap, 0u);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(o.seen[i].first, BASE + (8 + i) * LINE);
        for (uint32_t i = 1; i < 4; i++) {
            uint64_t step = o.seen[i].second - o.seen[i - 1].second;
            bool odd = (i & 1) != 0;
            EXPECT_EQ(step, pair[1] == 'n' && odd ? 0 : gap) << i;
        }
        EXPECT_EQ(t.n(PES_L2_ISSUED), 4u);
        EXPECT_EQ(PE_alive_trans(t.e), 0u);
    }
}

// A refused request: with "drop_l2_retry" it is dropped at once (its record back in the pool, its
// gate unit free) and still counts "issued"; without, it is offered again "l2_reissue_cycles"
// later until accepted.
TEST(PrefetchSchedule, DropL2Retry)
{
    for (const char *drop : {"off", "on"}) {
        SCOPED_TRACE(drop);
        Engine t(issue_keys("cache/prefetch/drop_l2_retry", drop));
        Offers o = issue_four(t, 2);
        bool dropping = drop[1] == 'n';
        ASSERT_EQ(o.seen.size(), dropping ? 4u : 12u);
        EXPECT_EQ(t.n(PES_L2_RETRIED), dropping ? 4u : 8u);
        EXPECT_EQ(t.n(PES_L2_ISSUED), 4u);
        EXPECT_EQ(t.e->l2_gate->count, 0);
        EXPECT_EQ(PE_alive_trans(t.e), 0u);
        if (!dropping) {
            uint64_t again = t.e->config->l2_reissue_cycles;
            EXPECT_EQ(o.seen[1].first, o.seen[0].first);
            EXPECT_EQ(o.seen[1].second - o.seen[0].second, again);
        }
    }
}

// dcbt TH 10: S 3 stops every stream, S 1 changes nothing, an unlimited length gives the
// largest count; TH 8 with the start bit starts a SW_P stream at once; TH 8, a length and GO
// start it with the dcbt depth as its L2 distance.
TEST(PrefetchDcbt, StreamDescriptions)
{
    Engine t;
    t.miss(BASE);
    t.miss(BASE + LINE);
    ASSERT_NE(t.active(), nullptr);
    t.dcbt(10, 1ull << 29); // S 1
    EXPECT_NE(t.active(), nullptr);
    t.dcbt(10, 3ull << 29); // S 3
    EXPECT_EQ(t.active(), nullptr);
    EXPECT_EQ(t.n(PES_FULL_STOP_ALLS), 1u);

    t.dcbt(10, 0x3 | 0x20); // id 3, unlimited length
    EXPECT_EQ(t.stream(3)->remaining, 2147483647);
    EXPECT_TRUE(t.stream(3)->flags & PRQ_LENGTH_DESCRIBED);

    t.dcbt(8, 0x5 | 0x20, BASE + 0x1000); // id 5, start now
    EXPECT_EQ(t.stream(5)->origin, PE_SW_P);
    EXPECT_NE(t.stream(5)->state, 0);
    EXPECT_EQ(t.n(PES_STREAMS + 3 + PE_SW_P), 1u);

    t.dcbt(8, 0x7, BASE + 0x2000);                 // id 7: start described
    t.dcbt(10, 0x7 | (7ull << 25) | (20ull << 7)); // depth 7, 20 lines
    EXPECT_EQ(t.stream(7)->state, 0);
    t.dcbt(10, 1ull << 31); // GO
    EXPECT_NE(t.stream(7)->state, 0);
    EXPECT_EQ(t.stream(7)->origin, PE_SW_P);
    EXPECT_EQ(t.stream(7)->l2_dist, 11);
    EXPECT_EQ(t.stream(7)->flags & PRQ_DESCRIBED, 0);
    EXPECT_EQ(t.stream(7)->page, ~0ull); // described by length: crosses pages
    EXPECT_EQ(t.n(PES_DCBT_VARIANTS), 7u);
}

// A stream that runs off its page is only stopped without an out-of-bound queue; with one, an
// access at its next address restarts it in the saved next state with the saved amounts.
TEST(PrefetchOutOfBound, SaveAndReactivate)
{
    for (const char *poq : {"0", "2"}) {
        Engine t(CacheRig::Keys{{"cache/prefetch/poq_entries", poq}});
        uint64_t page_end = BASE + 4096;
        t.miss(page_end - 4 * LINE);
        t.miss(page_end - 3 * LINE); // expects the page's last line but one
        t.access(page_end - 2 * LINE);
        PRQEntry *s = t.active();
        ASSERT_NE(s, nullptr);
        uint8_t state = s->state;
        t.access(page_end - LINE); // its next line would leave the page
        EXPECT_EQ(t.n(PES_OUT_OF_BOUNDS), 1u);
        EXPECT_EQ(t.active(), nullptr);
        EXPECT_EQ(t.n(PES_OOB_SAVE), poq[0] == '0' ? 0u : 1u);
        EXPECT_EQ(t.access(page_end), poq[0] == '0' ? 0 : 1);
        if (poq[0] == '0') continue;
        const PEStateRow &r = t.e->config->rows[state];
        PRQEntry *back = t.active();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(t.n(PES_OOB_USES), 1u);
        EXPECT_EQ(back->state, t.e->config->rows[r.next].next == 0 ? r.next : back->state);
        EXPECT_EQ(back->exp_pa, page_end + LINE);
        EXPECT_EQ(back->l2_owed, r.l2_start + r.l2_count - 1);
    }
}

// Scoring through the L1 lines: a prefetched line replaced unused is non-harmful; a miss to the
// line it displaced counts harmful once and marks it.
TEST(PrefetchScoring, ReplacedAndHarmful)
{
    Engine t;
    CacheLine line{};
    line.state = 3;
    line.tag = 0x1234;
    line.prefetched = 1;
    PE_l1c_replaced(t.e, &line);
    EXPECT_EQ(t.n(PES_L1_HARMFUL + PES_NONHARMFUL_REPLACED), 1u);
    EXPECT_EQ(line.pref_addr, 0x1234u);
    EXPECT_EQ(line.prefetched, 0);

    CacheCore *array = t.rig.top()->l1->array;
    uint64_t pa = BASE + 5 * LINE;
    CacheLine *way = Cache_set_lines(array, pa);
    way->state = 3;
    way->prefetched = 1;
    way->busy = 0;
    way->pref_addr = (BASE + 0x2000 + 5 * LINE) >> array->config->tag_shift;
    PE_l1c_miss(t.e, pa, BASE + 0x2000 + 5 * LINE);
    way->pref_addr = (BASE + 0x2000 + 5 * LINE) >> array->config->tag_shift;
    PE_l1c_miss(t.e, pa, BASE + 0x2000 + 5 * LINE);
    EXPECT_EQ(t.n(PES_L1_HARMFUL + PES_HARMFUL_TOTAL), 1u);
    EXPECT_TRUE(way->busy & 0x08);
    PE_l1c_replaced(t.e, way);
    EXPECT_EQ(t.n(PES_L1_HARMFUL + PES_HARMFUL_REPLACED), 1u);
}

// A record shared by several cores is fixed once; deleting an engine built from it turns it off.
TEST(PrefetchConfig, SharedRecordAndNeverUsedReport)
{
    CacheRig rig{{{"cpus", "2"}}};
    rig.mode(MODE_FULL);
    ASSERT_NE(rig.top(0)->pe, nullptr);
    {
        SinkCapture capture;
        PE_stats_print(nullptr, rig.machine(), 0, 1);
        std::string text = capture.text();
        EXPECT_NE(text.find("PE-summary"), std::string::npos);
        EXPECT_NE(text.find("!!!Never used!!!"), std::string::npos);
    }
    PEConfig *config = rig.top(0)->pe->config;
    CachesTop *second = nullptr;
    for (uint32_t t = 1; t < Cache_num_tops(); t++)
        if (rig.top((int)t)->pe && rig.top((int)t)->pe != rig.top(0)->pe) second = rig.top((int)t);
    if (second) {
        EXPECT_EQ(second->pe->config, config);
    }
    EXPECT_EQ(config->max_l2_pref_dist, 21); // zero-based once
    PE_delete(PE_new(rig.machine(), config, nullptr, rig.top(0)));
    EXPECT_EQ(config->mode, 0);
    EXPECT_EQ(PE_new(rig.machine(), config, nullptr, rig.top(0)), nullptr);
}

namespace
{

// The L1's prefetch receipt with a full load-miss queue, driven from a job that stands in for
// the issuer; one real demand miss frees an entry when its reload returns.
struct DropWindow {
    uint64_t full, stalls, issued;
};

DropWindow drop_window(const char *window)
{
    CacheRig rig{{{"cache/prefetch/l1_pref_drop_window", window}}};
    rig.mode(MODE_FULL);
    PrefEngine *e = rig.top()->pe;
    L1Cache *l1 = rig.top()->l1;
    CacheLMQ *lmq = l1->lmq;
    DropWindow out{};
    rig.in_job([&] {
        job_s *issuer = l1->pref_issuer;
        l1->pref_issuer = tsim_active_job;
        l1->restart_mark = (uint16_t)lmq->size;
        struct Demand {
            CacheRig *rig;
        } demand{&rig};
        job_new(
            rig.machine()->tsim, "demand",
            [](void *a) {
                uint64_t value = 0;
                AXD x = CacheRig::axd(BASE + 0x8000, 8);
                Cache_PA_Read_Memory_Data(static_cast<Demand *>(a)->rig->client(), &x, &value, 1, 1);
            },
            &demand);
        current_delay_ticks(1); // the demand miss takes its entry
        int32_t fake = lmq->size - lmq->busy;
        lmq->busy += fake;
        for (int i = 0; i < 5 && !e->stats->counter[PES_L1_ISSUED]; i++)
            L1Cache_recv_prefetch(rig.top(), e, 0, 0, BASE + LINE * (uint64_t)(i + 1),
                                  BASE + LINE * (uint64_t)(i + 1),
                                  12); // sets other than the demand's
        lmq->busy -= fake;
        l1->pref_issuer = issuer;
        out = {e->stats->counter[PES_L1_LMQ_FULL], e->stats->counter[PES_L1_LMQ_STALL],
               e->stats->counter[PES_L1_ISSUED]};
    });
    EXPECT_EQ(rig.alive(), 0u);
    return out;
}

} // namespace

// A window of 3 drops three prefetches and blocks on the fourth until the queue drains to the
// restart mark; a window of 0 blocks at once and is woken the same way instead of hanging.
TEST(PrefetchL1Receipt, DropWindowThenStall)
{
    DropWindow three = drop_window("3");
    EXPECT_EQ(three.full, 3u);
    EXPECT_EQ(three.stalls, 1u);
    EXPECT_EQ(three.issued, 1u);
    DropWindow zero = drop_window("0");
    EXPECT_EQ(zero.full, 0u);
    EXPECT_EQ(zero.stalls, 1u);
    EXPECT_EQ(zero.issued, 1u);
}

// A 64 KB sweep of one load per line, twice, in FULL mode: with the engine on, streams start and
// issue L1 and L2 prefetches, part of the second pass is served by lines the L1 prefetched, the
// data are right and nothing is left in flight; with "OFF" no engine exists.
TEST(PrefetchSweep, FullModeSweepIssuesAndUsesPrefetches)
{
    for (const char *mode : {"ON", "OFF"}) {
        CacheRig rig{{{"cache/prefetch", mode}}};
        rig.mode(MODE_FULL);
        CachesTop *top = rig.top();
        if (mode[1] == 'F') {
            EXPECT_EQ(top->pe, nullptr);
            continue;
        }
        for (uint64_t i = 0; i < 512; i++)
            memcpy(rig.memory(BASE + i * LINE), &i, 8);
        bool right = true;
        rig.in_job([&] {
            for (int pass = 0; pass < 2; pass++)
                for (uint64_t i = 0; i < 512; i++) {
                    uint64_t value = 0;
                    AXD a = CacheRig::axd(BASE + i * LINE, 8);
                    Cache_PA_Read_Memory_Data(rig.client(), &a, &value, 1, 1);
                    right = right && __builtin_bswap64(value) == i;
                }
        });
        EXPECT_TRUE(right);
        const uint64_t *n = top->pe->stats->counter;
        EXPECT_GT(n[PES_STREAMS + 3 + PE_HW], 0u);
        EXPECT_GT(n[PES_S_STREAM_HITS], 0u);
        EXPECT_GT(n[PES_L1_ISSUED], 0u);
        EXPECT_GT(n[PES_L2_ISSUED], 0u);
        auto &cells = top->stats->half[0].by_hit[CACHE_REQ_DATA][CACHE_OP_LOAD];
        EXPECT_GT(cells[HIT_L1].count + cells[HIT_L1_M].count, 0u);
        EXPECT_EQ(rig.alive(), 0u);
        EXPECT_EQ(PE_alive_trans(top->pe), 0u);
    }
}
