// The L3's private generic prefetch engine: its callback asks the attached L2 first, then the L3's
// prefetch machine; L2 reads that miss in the L3 train it, reads that hit score its prefetches.
#include <gtest/gtest.h>

#include "cache/shared/pe.h"
#include "l3_rig.h"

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
    run([&] {
        load(rig, a);
        load(rig, a + 128);
    });
    EXPECT_EQ(n(GPES_SEQ_STREAMS), 1u);
    EXPECT_GE(n(GPES_ISSUED), 1u);
    CacheLine *ahead = sector(a + 256);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->pref_aux2[0], 1);
    run([&] { load(rig, a + 256); });
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L3).count, 1u);
    EXPECT_EQ(n(GPES_USED), 1u);
}
