// The L3's private generic prefetch engine: its callback asks the attached L2 first, then the L3's
// prefetch machine; L2 reads that miss in the L3 train it, reads that hit score its prefetches.
#include <gtest/gtest.h>

#include <string>

#include "cache/dprefetch.h"
#include "cache/shared/pe.h"
#include "fabric/bus.h"
#include "kernel/gate.h"
#include "cache_fixture.h"
#include "l3_rig.h"
#include "processor/run/modes.h"

using namespace l2rig;

namespace
{

struct L3Engine : L3Rig {
    L3Engine()
        : L3Rig({{"cache/l3/use_private_pe", "1"},
                 {"cache/l3/pfq_size", "4"},
                 {"cache/l3/pref_snoop_l2", "1"},
                 {"cache/l1_dataless", "false"},
                 {"cache/l2_dataless", "false"}})
    {
    }
    GenericPE *engine() { return static_cast<GenericPE *>(l3()->pe); }
    uint64_t n(uint32_t counter) { return l3()->gpe_stats->counter[counter]; }
};

// Two L2 reads of neighbouring lines at a, which miss in the L2 and the L3: a sequential stream
// for a generic engine that learns of the L3's misses.
void two_misses(L3Rig &t, uint64_t a)
{
    t.run([&] {
        load(t.rig, a);
        load(t.rig, a + 128);
    });
}

} // namespace

// The callback's three outcomes: a line the L2 holds ends at once as an L2 hit without a look at
// the L3; a line the L3 holds ends at once as an L3 hit; an absent line is fetched by the
// prefetch machine, installed with the engine's mark, and its request goes back to the pool.
TEST_F(L3Engine, CallbackAsksTheL2ThenTheL3)
{
    ASSERT_NE(engine(), nullptr);
    ASSERT_EQ(l3()->l2, l2());
    const uint64_t held_by_l2 = BUFFER, held_by_l3 = BUFFER + 0x1000, absent = BUFFER + 0x2000;
    run([&] { load(rig, held_by_l2); });
    L3Cache_backdoor_insert(l3(), held_by_l3, CSTATE_S, 0);
    struct Case {
        uint64_t pa;
        int answer;
        uint32_t outcome;
    } cases[] = {{held_by_l2 + 8, 1, HIT_L2}, {held_by_l3 + 8, 1, HIT_L3}, {absent + 8, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pa);
        GPEStats before = *l3()->gpe_stats;
        int answer = -1;
        run([&] { answer = L3Cache_recv_pref(l3(), 0, c.pa, 0); });
        EXPECT_EQ(answer, c.answer);
        if (c.answer) {
            EXPECT_EQ(n(GPES_BY_HIT + c.outcome), before.counter[GPES_BY_HIT + c.outcome] + 1);
        }
    }
    EXPECT_EQ(sector(held_by_l2), nullptr);
    EXPECT_EQ(word(L3S_PF), 1u);
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_PREF), 1u);
    EXPECT_EQ(bus_requests(BREQ_READA), 1u);
    CacheLine *fetched = sector(absent);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->pref_aux2[0], 1);
    EXPECT_EQ(n(GPES_ACCEPTED), 1u);
    uint64_t outcomes = 0;
    for (uint32_t h = 0; h < HIT_TYPES; h++)
        outcomes += n(GPES_BY_HIT + h);
    EXPECT_EQ(outcomes, 3u);
    EXPECT_EQ(l3()->slices[0].pfq->used, 0u);
}

// Two L2 reads of neighbouring lines that miss in the L3 start a sequential stream; its prefetch
// of the next line is fetched into the L3, and the L2's read of that line hits there and counts
// the prefetch used.
TEST_F(L3Engine, L2MissesTrainItAndItsPrefetchServesTheNextRead)
{
    const uint64_t a = 0x400000;
    two_misses(*this, a);
    EXPECT_EQ(n(GPES_SEQ_STREAMS), 1u);
    EXPECT_GE(n(GPES_ISSUED), 1u);
    CacheLine *ahead = sector(a + 256);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->pref_aux2[0], 1);
    run([&] { load(rig, a + 256); });
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L3).count, 1u);
    EXPECT_EQ(n(GPES_USED), 1u);
}

namespace
{

// The core group's data prefetch engine beside the L2 and its L3.
struct L3WithCoreEngine : L3Rig {
    explicit L3WithCoreEngine(CacheRig::Keys extra = {}) : L3Rig(with_engine(std::move(extra))) {}
    static CacheRig::Keys with_engine(CacheRig::Keys extra)
    {
        extra.insert(extra.begin(), {"cache/prefetch", "ON"});
        return extra;
    }
    PrefEngine *pe() { return rig.top()->pe; }
    uint64_t n(uint32_t counter) { return pe()->stats->counter[counter]; }
    // The way size of the L3 slice: addresses that far apart share a set.
    uint64_t way() { return (uint64_t)l3()->config->core.size / l3()->config->core.assoc; }
    // An L2 prefetch of the engine, served by the L2 slice until it has finished.
    void l2_prefetch(uint64_t pa)
    {
        gate_enter(pe()->l2_gate);
        CacheTrans *r = PE_l2_prefetch_start(pe(), pa, pa, 0);
        while (!L2Cache_recv_trans(L2Cache_slice_of(l2(), pa), r))
            current_delay_ticks(1);
    }
};

// Two L3s on the chip that snarf castouts.
struct L3SnarfWithCoreEngine : L3WithCoreEngine {
    L3SnarfWithCoreEngine()
        : L3WithCoreEngine({{"cache/l3s_per_chip", "2"}, {"cache/l3/snarf_castouts", "true"}})
    {
    }
};

} // namespace

// An L2 read that misses in the L3 finds the shadow the L3 kept of a prefetched line it lost, in
// a set whose current line is an unused prefetch: "harmful (total)" and "replaced then used".
// A hit on a prefetched L3 line counts it used; an L2 prefetch is "notneeded" once, whether its
// line was in the L3 or in the L2.
TEST_F(L3WithCoreEngine, L3HitsAndMissesScoreTheCoreEngine)
{
    ASSERT_NE(pe(), nullptr);
    const uint64_t lost = BUFFER + 0x4000, displacer = lost + way(), used = BUFFER + 0x8000;
    CacheLine *d = L3Cache_backdoor_insert(l3(), displacer, CSTATE_S, 0);
    ASSERT_EQ(Cache_set_lines(l3()->slices[0].array, lost),
              Cache_set_lines(l3()->slices[0].array, displacer));
    d->prefetched = 1;                                               // core 0's unused prefetch
    d->pref_addr = lost >> l3()->slices[0].array->config->tag_shift; // the line it displaced
    d->pref_aux = 1;                                                 // was itself a prefetch
    L3Cache_backdoor_insert(l3(), used, CSTATE_S, 0)->prefetched = 1;
    run([&] {
        load(rig, lost);
        load(rig, used);
    });
    EXPECT_EQ(n(PES_L2_HARMFUL + PES_HARMFUL_TOTAL), 1u);
    EXPECT_EQ(n(PES_L2_HARMFUL + PES_REPLACED_THEN_USED), 1u);
    EXPECT_EQ(d->pref_addr, ~0ull);
    EXPECT_EQ(n(PES_L2_USED), 1u);
    EXPECT_EQ(sector(used), nullptr); // handed to the L2

    const uint64_t in_l3 = BUFFER + 0xC000;
    L3Cache_backdoor_insert(l3(), in_l3, CSTATE_S, 0);
    struct Case {
        const char *where;
        uint64_t pa;
    } cases[] = {{"L3", in_l3}, {"L2", used}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        uint64_t before = n(PES_L2_NOTNEEDED);
        run([&] { l2_prefetch(c.pa); });
        EXPECT_EQ(n(PES_L2_NOTNEEDED), before + 1);
        EXPECT_EQ(pe()->l2_gate->count, 0);
    }
}

// A snarfed castout that displaces a prefetched L3 line scores it in the engine of the chip's L2
// and leaves the line's shadow.
TEST_F(L3SnarfWithCoreEngine, SnarfVictimIsReportedToTheCoreEngine)
{
    const uint64_t pa = BUFFER + 0x5000;
    L3CSlice *slice = L3Cache_slice_of(l3(), pa);
    for (uint64_t k = 1; k <= l3()->config->core.assoc; k++)
        L3Cache_backdoor_insert(l3(), pa + k * way(), CSTATE_S, 0)->prefetched = 1;
    uint32_t answer = 0;
    CacheLine *victim = nullptr;
    run([&] {
        BusTrans *trans = Cache_create_btrans(l2()->bus, l2()->bus_side.agent + 1, BREQ_CASTOUT, pa, 128, 0);
        trans->flags |= (uint64_t)CSTATE_M << 4;
        L3Cache_co_target(trans)->index = -1;
        L3Cache_co_target(trans)->mask = 0;
        answer = L3Cache_snoop_castout(l3(), slice, trans, nullptr, 0, nullptr, CSTATE_I);
        if (CacheQEntry *inject = Cache_q_search_by_btrans(slice->wiq, trans)) {
            victim = L3Cache_cancel_inject(slice, inject);
            if (victim) victim->busy = 0;
        }
        Bus_release_trans(trans);
    });
    EXPECT_EQ(answer, (uint32_t)RESP_L3ACK);
    ASSERT_NE(victim, nullptr);
    EXPECT_EQ(n(PES_L2_HARMFUL + PES_NONHARMFUL_REPLACED), 1u);
    EXPECT_EQ(victim->prefetched, 0);
    EXPECT_EQ(victim->pref_addr, victim->tag);
}

namespace
{

// An L2 with its own engine that learns of misses from the L3.
struct L3BorrowsTheL2Engine : L3Rig {
    L3BorrowsTheL2Engine()
        : L3Rig({{"cache/l2/use_private_pe", "1"},
                 {"cache/l2/pe_use_l3_miss", "1"},
                 {"cache/l3/pfq_size", "4"}})
    {
    }
    uint64_t n(uint32_t counter) { return l2()->gpe_stats->counter[counter]; }
};

} // namespace

// The private L3 uses the L2's engine (and does not own it); L2 reads that miss in the L3 train it
// into a stream whose prefetch the L2 fetches.
TEST_F(L3BorrowsTheL2Engine, L3MissesTrainTheL2Engine)
{
    ASSERT_NE(l2()->gpe, nullptr);
    EXPECT_EQ(l3()->pe, l2()->gpe);
    EXPECT_EQ(l3()->gpe_stats, nullptr);
    const uint64_t a = 0x400000;
    two_misses(*this, a);
    EXPECT_EQ(n(GPES_SEQ_STREAMS), 1u);
    EXPECT_GE(n(GPES_ISSUED), 1u);
    const uint64_t ahead = a + 256;
    CacheLine *line = Cache_search_tag(L2Cache_slice_of(l2(), ahead)->array, ahead, ahead);
    ASSERT_NE(line, nullptr);
    EXPECT_GE(line->state, CSTATE_S);
}

// Prefetches into the L3 need a prefetch queue: a configuration that would refuse them for ever
// refuses the first cached mode, and the machine stays in its mode.
TEST(L3EngineConfig, PrefetchersNeedAPrefetchQueue)
{
    auto refusal = [](CacheRig::Keys keys) {
        keys.emplace_back("cache/l3/pfq_size", "0");
        CacheRig rig(l3_keys(keys));
        rig.mode(MODE_FULL);
        EXPECT_EQ(rig.machine()->mode, (uint32_t)MODE_SIMPLE);
        return std::string(Mode_Change_Refusal());
    };
    const std::string why = "cache/l3/pfq_size 0: prefetches into the L3 (cache/l3/use_private_pe, "
                            "cache/l2/l2pref_to_l3) need room for 1";
    EXPECT_EQ(refusal({{"cache/l3/use_private_pe", "1"}, {"cache/l3/pref_snoop_l2", "1"}}), why);
    EXPECT_EQ(refusal({{"cache/l2/l2pref_to_l3", "1"}}), why);
}
