// The timed L3 through the rig, on the chip's bus with its memory unit: victim-cache hits handed
// back to the L2, reads of the L3's own, cleans and flushes through the L3, castouts (partial,
// dataless, by policy, lateral), snoops, injections, installs and prefetches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "fabric/bus_stats.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "l2_rig.h"
#include "l3_rig.h"
#include "refcache.h"
#include "processor/run/modes.h"
#include "runtime/message.h"

namespace l3cache_timed_test
{

namespace
{

constexpr uint64_t BUFFER = 0x200000;
// The rig's L2: 64 KB, 8 ways, one slice: lines 8 KB apart share a set.
constexpr uint64_t L2_WAY = 8 * 1024;

struct L3WithData : L3Rig {
    L3WithData() : L3Rig({{"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}}) {}
};

struct L3FillsItself : L3Rig {
    L3FillsItself() : L3Rig({{"cache/l3/l2miss_fill_l3", "true"}}) {}
};

CacheStatCell &data_cell(CachesTop *top, uint32_t op, uint32_t hit)
{
    return top->stats->half[0].by_hit[CACHE_REQ_DATA][op][hit];
}

CacheTrans *request(CacheRig &rig, uint64_t pa, uint16_t op, uint8_t state = 0, int n = 0)
{
    return rig.l2_request(pa, op, n, state);
}

// A load served through the L2, waited for; its hit place.
uint8_t load(CacheRig &rig, uint64_t pa, int n = 0)
{
    CacheTrans *r = request(rig, pa, CACHE_OP_LOAD, 0, n);
    counter_s *wait = job_counter(tsim_active_job);
    r->state |= CTRANS_BLOCKED;
    r->requester = tsim_active_job;
    counter_set(wait, 1);
    while (!L2Cache_recv_trans(L2Cache_slice_of(rig.top(n)->l2, pa), r))
        current_delay_ticks(1);
    if (counter_get(wait) > 0) counter_stop(wait);
    return r->hit_type;
}

// An L2 entry as the L2's machines hand it to the L3.
struct FakeEntry {
    CacheQEntry entry{};
    uint8_t bytes[128]{};
    FakeEntry(uint64_t pa, uint16_t breq)
    {
        entry.pa = pa;
        entry.breq = breq;
        entry.data = bytes;
        entry.resp = RESP_INVALID;
    }
};

} // namespace

// An L2 victim goes into the L3; a later miss of the L2 is served by the L3, with the bytes the
// victim carried, and leaves the L3 copy invalid.
TEST_F(L3WithData, VictimOfTheL2IsServedBackByTheL3WithItsBytes)
{
    ASSERT_EQ(l2()->l3, l3());
    run([&] { load(rig, BUFFER); });
    CacheLine *line = rig.l2_line(0, BUFFER);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->data, nullptr);
    // The L2 copy is made dirty behind the bus's back: only the L3 can return these bytes.
    line->state = CSTATE_M;
    memset(line->data, 0x5A, 128);
    run([&] {
        for (uint64_t k = 1; k <= 8; k++)
            load(rig, BUFFER + k * L2_WAY);
    });
    EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
    CacheLine *held = sector(BUFFER);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->state, CSTATE_M);
    EXPECT_EQ(held->data[7], 0x5A);
    EXPECT_GE(word(L3S_CI + (uint32_t)L3CI_L2_CO), 1u);

    run([&] { load(rig, BUFFER); });
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L3).count, 1u);
    EXPECT_EQ(word(L3S_RD), 1u);
    EXPECT_EQ(sector(BUFFER), nullptr); // the BOSK read table leaves no L3 copy
    line = rig.l2_line(0, BUFFER);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->data[0], 0x5A);
    EXPECT_EQ(line->data[127], 0x5A);
    EXPECT_NE(*rig.memory(BUFFER, 1), 0x5A);
    EXPECT_EQ(L3Cache_alive_trans(l3()), 0u);
}

// With "l2miss_fill_l3" an L2 miss that also misses the L3 is read by the L3 and installed there
// with source LOAD before the L2 gets it.
TEST_F(L3FillsItself, MissIsReadByTheL3AndInstalledAsLoad)
{
    run([&] {
        load(rig, BUFFER);
        load(rig, BUFFER + 128);
    });
    EXPECT_EQ(word(L3S_RD), 2u);
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_LOAD), 2u);
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_L2_CO), 0u);
    EXPECT_EQ(bus_requests(BREQ_READ), 2u);
    EXPECT_NE(rig.l2_line(0, BUFFER), nullptr);
}

// A CLEAN through the L3 of a dirty sector keeps it as S and writes it back with WR_CLEAN, a FLUSH
// invalidates it and writes back with WR_KILL; with the castout queue full both wait (0) and the
// sector stays dirty; a clean sector needs no write-back (-1).
TEST_F(L3Rig, CleanAndFlushThroughTheL3)
{
    struct Case {
        uint16_t breq;
        uint8_t state;
        bool queue_full;
        int answer;
        uint8_t after; // 0: invalid
        uint16_t written;
    };
    const Case cases[] = {
        {BREQ_CLEAN, CSTATE_M, false, 1, CSTATE_S, BREQ_WR_CLEAN},
        {BREQ_FLUSH, CSTATE_M, false, 1, 0, BREQ_WR_KILL},
        {BREQ_CLEAN, CSTATE_M, true, 0, CSTATE_M, 0},
        {BREQ_FLUSH, CSTATE_T, true, 0, CSTATE_T, 0},
        {BREQ_FLUSH, CSTATE_Me, false, -1, 0, 0},
        {BREQ_CLEAN, CSTATE_Sl, false, -1, CSTATE_Sl, 0},
    };
    uint64_t pa = BUFFER;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << ID2Name(breqName, c.breq) << " of state " << (int)c.state);
        pa += 128;
        L3Cache_backdoor_insert(l3(), pa, c.state, 0);
        first_of(pa)->busy = 0;
        L3CSlice *slice = L3Cache_slice_of(l3(), pa);
        int answer = 9;
        uint16_t written = 0;
        run([&] {
            std::vector<CacheQEntry *> taken;
            if (c.queue_full)
                while (CacheQEntry *e = Cache_q_alloc(slice->coq, nullptr))
                    taken.push_back(e);
            FakeEntry fake(pa, c.breq);
            answer = L3Cache_vc_flush(l3(), &fake.entry);
            for (CacheQEntry *e : taken)
                Cache_q_free(slice->coq, e);
            for (int i = 0; i < slice->coq->size; i++)
                if (slice->coq->entries[i].busy) written = slice->coq->entries[i].breq;
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(written, c.written);
        CacheLine *s = sector(pa);
        if (c.after) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->state, c.after);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
    EXPECT_EQ(bus_requests(BREQ_WR_CLEAN), 1u);
    EXPECT_EQ(bus_requests(BREQ_WR_KILL), 1u);
    EXPECT_EQ(L3Cache_alive_trans(l3()), 0u);
}

// A sector that holds only its upper half is written back as WR_CLEAN of that half at the half's
// own address: memory's lower half keeps its bytes.
TEST_F(L3WithData, PartialCastoutWritesTheValidHalfAtItsOwnAddress)
{
    uint64_t pa = BUFFER + 0x1000;
    uint8_t *memory = rig.memory(pa, 128);
    ASSERT_NE(memory, nullptr);
    memset(memory, 0xAA, 128);
    L3Cache_backdoor_insert(l3(), pa, CSTATE_M, 0);
    CacheLine *s = sector(pa);
    ASSERT_NE(s, nullptr);
    first_of(pa)->busy = 0;
    s->aux3 = 2; // the upper half is valid
    memset(s->data, 0x11, 64);
    memset(s->data + 64, 0x77, 64);
    int answer = 0;
    run([&] {
        FakeEntry fake(pa, BREQ_FLUSH);
        answer = L3Cache_vc_flush(l3(), &fake.entry);
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(word(L3S_PARTIAL_COS), 1u);
    EXPECT_EQ(bus_requests(BREQ_WR_CLEAN), 1u);
    EXPECT_EQ(bus_requests(BREQ_WR_KILL), 0u);
    EXPECT_EQ(memory[0], 0xAA);
    EXPECT_EQ(memory[63], 0xAA);
    EXPECT_EQ(memory[64], 0x77);
    EXPECT_EQ(memory[127], 0x77);
}

// An L2 read hitting a half-valid sector in its other half invalidates the sector and misses; in
// the valid half it is served as READP of half a sector, which leaves the L3 state as it was.
TEST_F(L3Rig, HalfValidSectorServesOnlyItsValidHalf)
{
    uint64_t pa = BUFFER + 0x2000;
    int other = -1, same = -1;
    uint8_t other_state = 99, same_state = 0;
    L3Cache_backdoor_insert(l3(), pa, CSTATE_Me, 0);
    first_of(pa)->busy = 0;
    sector(pa)->aux3 = 1; // the lower half
    run([&] {
        FakeEntry upper(pa + 64, BREQ_READ);
        CacheTrans *r = request(rig, pa + 64, CACHE_OP_LOAD);
        other = L3Cache_vc_load(l3(), &upper.entry, r);
        other_state = upper.entry.state;
        Cache_trans_put(l2()->trans_pool, r);
    });
    EXPECT_EQ(other, 1);
    EXPECT_LT(other_state, CSTATE_S);
    EXPECT_EQ(sector(pa), nullptr);

    L3Cache_backdoor_insert(l3(), pa, CSTATE_Me, 0);
    first_of(pa)->busy = 0;
    sector(pa)->aux3 = 1;
    uint16_t breq = 0;
    run([&] {
        FakeEntry lower(pa, BREQ_READ);
        CacheTrans *r = request(rig, pa + 8, CACHE_OP_LOAD);
        same = L3Cache_vc_load(l3(), &lower.entry, r);
        same_state = lower.entry.state;
        breq = lower.entry.breq;
        Cache_trans_put(l2()->trans_pool, r);
    });
    EXPECT_EQ(same, 1);
    EXPECT_GE(same_state, CSTATE_S);
    EXPECT_EQ(breq, BREQ_READP);
    ASSERT_NE(sector(pa), nullptr);
    EXPECT_EQ(sector(pa)->state, CSTATE_Me);
}

namespace
{

// Fills the L3 set of pa with eight lines in state S behind a first one (the LRU) in `state`.
void fill_set(L3Rig &t, uint64_t pa, uint8_t state)
{
    const uint64_t way = 128 * 1024; // 1 MB, 8 ways, 128-byte lines: 1024 sets
    L3Cache_backdoor_insert(t.l3(), pa, state, 0);
    for (uint64_t k = 1; k < 8; k++)
        L3Cache_backdoor_insert(t.l3(), pa + k * way, CSTATE_S, 0);
    for (uint64_t k = 0; k < 8; k++)
        t.first_of(pa + k * way)->busy = 0;
}

} // namespace

// The victim of an install leaves by castout by the castout policy: dirty sectors always (with
// their bytes), clean ones only under "all", a dataless Ig sector with length 0 and no data.
TEST_F(L3Rig, InstallCastsTheVictimOutByThePolicy)
{
    struct Case {
        uint8_t policy; // coTypeName id
        uint8_t state;
        uint64_t castouts;
        uint64_t bytes;
    };
    const Case cases[] = {
        {0, CSTATE_S, 0, 0},   {0, CSTATE_Me, 0, 0},  {0, CSTATE_M, 1, 128},  {2, CSTATE_Me, 0, 0},
        {2, CSTATE_T, 1, 128}, {1, CSTATE_S, 1, 128}, {1, CSTATE_Me, 1, 128}, {0, CSTATE_Ig, 1, 0},
    };
    uint64_t pa = BUFFER;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << (int)c.policy << " state " << (int)c.state);
        pa += 128;
        l3()->config->co_policy = c.policy;
        fill_set(*this, pa, c.state);
        uint64_t castouts = word(L3S_CASTOUTS);
        uint64_t requests = bus_requests(BREQ_CASTOUT);
        uint64_t bytes = l2()->bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_BYTES];
        run([&] {
            FakeEntry co(pa + 8 * 128 * 1024, BREQ_CASTOUT);
            EXPECT_EQ(L3Cache_vc_recv_co(l3(), &co.entry, nullptr, CSTATE_M), 1);
        });
        EXPECT_EQ(word(L3S_CASTOUTS) - castouts, c.castouts);
        EXPECT_EQ(bus_requests(BREQ_CASTOUT) - requests, c.castouts);
        EXPECT_EQ(l2()->bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_BYTES] - bytes, c.bytes);
        EXPECT_EQ(sector(pa), nullptr);
        ASSERT_NE(sector(pa + 8 * 128 * 1024), nullptr);
        EXPECT_EQ(sector(pa + 8 * 128 * 1024)->state, CSTATE_M);
    }
    EXPECT_EQ(L3Cache_alive_trans(l3()), 0u);
}

// An L2 castout onto a sector that came by lateral castout only raises its state; its bytes and
// marks stay.
TEST_F(L3WithData, L2CastoutOntoALateralSectorOnlyRaisesItsState)
{
    uint64_t pa = BUFFER + 0x3000;
    L3Cache_backdoor_insert(l3(), pa, CSTATE_S, 0);
    first_of(pa)->busy = 0;
    CacheLine *s = sector(pa);
    s->busy |= L3LINE_LATERAL;
    memset(s->data, 0x33, 128);
    run([&] {
        FakeEntry co(pa, BREQ_CASTOUT);
        memset(co.bytes, 0x44, sizeof co.bytes);
        L3Cache_vc_recv_co(l3(), &co.entry, nullptr, CSTATE_M);
    });
    s = sector(pa);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, CSTATE_M);
    EXPECT_EQ(s->data[0], 0x33);
    EXPECT_TRUE(s->busy & L3LINE_LATERAL);
}

namespace
{

struct L3OneMissPerSet : L3Rig {
    L3OneMissPerSet() : L3Rig({{"cache/l3/one_miss_per_set", "true"}}) {}
};

struct L3ManyMissesPerSet : L3Rig {
    L3ManyMissesPerSet() : L3Rig({{"cache/l3/one_miss_per_set", "false"}}) {}
};

// Two L2 castouts into one L3 set offered at once, each from its own job; returns when both ended.
void two_installs(L3Rig &t)
{
    struct Install {
        L3Rig *rig;
        uint64_t pa;
        int *done;
    };
    int done = 0;
    t.run([&] {
        for (uint64_t pa : {BUFFER, BUFFER + 128 * 1024})
            job_new(
                t.rig.machine()->tsim, "co",
                [](void *a) {
                    auto *self = static_cast<Install *>(a);
                    FakeEntry co(self->pa, BREQ_CASTOUT);
                    L3Cache_vc_recv_co(self->rig->l3(), &co.entry, nullptr, CSTATE_M);
                    ++*self->done;
                    delete self;
                },
                new Install{&t, pa, &done});
        while (done < 2)
            current_delay_ticks(1);
    });
}

} // namespace

// Two installs into one set: without "one_miss_per_set" they proceed together; with it the second
// waits for the first and its "set" wait counts.
TEST_F(L3ManyMissesPerSet, TwoInstallsIntoOneSetProceedTogether)
{
    ASSERT_FALSE(l3()->slices[0].array->config->options & CCORE_ONE_MISS_PER_SET);
    two_installs(*this);
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_L2_CO), 2u);
    EXPECT_EQ(word(L3S_WAIT_SET + (uint32_t)L3CI_L2_CO), 0u);
}

TEST_F(L3OneMissPerSet, SecondInstallIntoTheSetWaits)
{
    ASSERT_TRUE(l3()->slices[0].array->config->options & CCORE_ONE_MISS_PER_SET);
    two_installs(*this);
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_L2_CO), 2u);
    EXPECT_GT(word(L3S_WAIT_SET + (uint32_t)L3CI_L2_CO), 0u);
}

struct L3Lateral : L3Rig {
    L3Lateral()
        : L3Rig({{"cache/l3s_per_chip", "2"},
                 {"cache/l3/snarf_castouts", "true"},
                 {"cache/l3/lco_reset_cycle", "3"}})
    {
    }
};

// A lateral castout never aims at its own L3: with two L3s per chip, L3 0 always aims at L3 1
// and L3 1 at L3 0, also after the random re-draws.
TEST_F(L3Lateral, TargetIsAlwaysTheOtherL3)
{
    ASSERT_EQ(l3(0)->l3s_per_chip, 2u);
    ASSERT_TRUE(l3(0)->config->flags & L3_SNARF_CASTOUTS);
    srandom(7);
    run([&] {
        for (int i = 0; i < 40; i++) {
            EXPECT_EQ(L3Cache_next_lateral_target(l3(0)), 1);
            EXPECT_EQ(L3Cache_next_lateral_target(l3(1)), 0);
            current_delay_ticks(1 + (uint64_t)(i % 5));
        }
    });
}

// L3 agents that use one numbering: the index in the chip, in the target mask and in the test of
// the receiver, whatever numbers the bus gave them.
TEST_F(L3Lateral, CastoutAimedAtAnotherL3IsNotSnarfedHere)
{
    uint64_t pa = BUFFER + 0x5000;
    uint32_t answers[2] = {99, 99};
    run([&] {
        for (uint32_t target = 0; target < 2; target++) {
            BusTrans *trans =
                Cache_create_btrans(l2()->bus, (uint32_t)l3(1)->agent + 1, BREQ_CASTOUT, pa, 128, 0);
            trans->flags |= BTRANS_FROM_L3 | ((uint64_t)CSTATE_M << 4);
            L3Cache_co_target(trans)->index = (int16_t)target;
            L3Cache_co_target(trans)->mask = 1u << target;
            L3CSlice *slice = L3Cache_slice_of(l3(0), pa);
            answers[target] = L3Cache_snoop_castout(l3(0), slice, trans, nullptr, 0, nullptr, CSTATE_I);
            if (CacheQEntry *inject = Cache_q_search_by_btrans(slice->wiq, trans)) {
                CacheLine *victim = L3Cache_cancel_inject(slice, inject);
                if (victim) victim->busy = 0;
            }
            Bus_release_trans(trans);
        }
    });
    EXPECT_EQ(answers[0], (uint32_t)RESP_L3ACK); // aimed here: snarfed into a victim
    EXPECT_EQ(answers[1], (uint32_t)RESP_NULL);
    EXPECT_EQ(word(L3S_SNARF_ACKED), 1u);
}

namespace
{

// Another agent's transaction on the L2's bus (from the agent after the L2's).
BusTrans *others(L3Rig &t, uint16_t breq, uint64_t pa)
{
    BusTrans *trans = Cache_create_btrans(t.l2()->bus, t.l2()->bus_side.agent + 1, breq, pa, 128, 0);
    L3Cache_co_target(trans)->index = -1;
    L3Cache_co_target(trans)->mask = 0;
    return trans;
}

const CoherenceCell &snoop_cell(uint16_t breq, uint8_t state)
{
    return l3cInDomainSnpTable[breq][state];
}

} // namespace

// Snoops of reads: a half-valid sector is invalidated and answered as a miss; a shared sector whose
// table entry keeps it shared is answered without a push; without early data a snooper that the
// combined response does not choose does not push, and its sector takes the table's state.
TEST_F(L3Rig, SnoopsOfReads)
{
    uint64_t half = BUFFER + 0x100, shared = BUFFER + 0x200, modified = BUFFER + 0x300;
    L3Cache_backdoor_insert(l3(), half, CSTATE_M, 0);
    L3Cache_backdoor_insert(l3(), shared, CSTATE_S, 0);
    L3Cache_backdoor_insert(l3(), modified, CSTATE_M, 0);
    for (uint64_t pa : {half, shared, modified})
        first_of(pa)->busy = 0;
    sector(half)->aux3 = 2;
    const CoherenceCell &s_cell = snoop_cell(BREQ_READ, CSTATE_S);
    const CoherenceCell &m_cell = snoop_cell(BREQ_READ, CSTATE_M);
    ASSERT_EQ(s_cell.state, CSTATE_S) << "the generation's table keeps S for a READ";
    ASSERT_EQ(m_cell.action, COH_NONE);
    ASSERT_GE(m_cell.resp, RESP_LPC_ACK) << "a modified holder supplies the line";
    ASSERT_FALSE(cacheGlobalConfig.flags & CACHE_DO_EARLY_DATA);
    uint32_t answers[3] = {};
    uint32_t pushes_waiting = 0;
    run([&] {
        uint64_t addresses[3] = {half, shared, modified};
        for (int i = 0; i < 3; i++) {
            BusTrans *trans = others(*this, BREQ_READ, addresses[i]);
            answers[i] = L3Cache_recv_snoop(l3(), trans, 0);
            if (i == 2) {
                pushes_waiting = L3Cache_slice_of(l3(), modified)->snpq->used;
                // The combined response names another supplier.
                trans->cresp = (uint16_t)m_cell.resp;
                trans->retry = 0;
                trans->ds_bus = -1;
                L3Cache_recv_cresp(l3(), trans);
            }
            Bus_release_trans(trans);
        }
    });
    EXPECT_EQ(answers[0], (uint32_t)RESP_NULL);
    EXPECT_EQ(sector(half), nullptr);
    EXPECT_EQ(answers[1], (uint32_t)s_cell.resp);
    ASSERT_NE(sector(shared), nullptr);
    EXPECT_EQ(sector(shared)->state, CSTATE_S);
    EXPECT_EQ(answers[2], (uint32_t)m_cell.resp);
    EXPECT_EQ(pushes_waiting, 1u); // only the modified line waited for its combined response
    EXPECT_EQ(word(L3S_SNOOP_PUSHES), 0u);
    EXPECT_EQ(word(L3S_PUSH), 0u);
    EXPECT_EQ(L3Cache_slice_of(l3(), modified)->snpq->used, 0u);
    if (m_cell.state >= CSTATE_Ig) {
        ASSERT_NE(sector(modified), nullptr);
        EXPECT_EQ(sector(modified)->state, m_cell.state);
        EXPECT_FALSE(first_of(modified)->busy & CLINE_BUSY);
    } else {
        EXPECT_EQ(sector(modified), nullptr);
    }
}

// The answer an L2 gives for itself and its L3 ("To-L2"): the L3's where the L2 has none; where
// both answer, the L3 has a say only for a KILL_INJECT, with "l3_vc_keep_S" or with
// "l2miss_fill_l3": the answer that supplies early data fills the slot, and a retry of the other
// goes into the chip's retry bits. The L2 waits "snoop2L3_delay" after asking its L3.
TEST_F(L3Rig, L2AndL3AnswersCombine)
{
    const CoherenceCell &m_cell = snoop_cell(BREQ_READ, CSTATE_M);
    ASSERT_GE(m_cell.resp, RESP_LPC_ACK);
    ASSERT_FALSE(cacheGlobalConfig.flags & CACHE_DO_EARLY_DATA);
    const uint32_t l2_holds = (uint32_t)RESP_L2_Sl;
    enum Setup { IN_FLIGHT_S, LINE_BUSY, HOLDS_M_EARLY };
    enum Say { NONE, KEEP_S, FILL };
    struct Case {
        const char *what;
        Setup setup;
        uint16_t breq;
        Say say;
        uint32_t l2_answer;
        uint32_t answer;
        uint16_t retry_bits;
    };
    const uint32_t m = (uint32_t)m_cell.resp;
    const Case cases[] = {
        {"L2 has none", IN_FLIGHT_S, BREQ_READ, NONE, RESP_NULL, RESP_RTY_NHPC, 0},
        {"L3 not asked", IN_FLIGHT_S, BREQ_READ, NONE, l2_holds, l2_holds, 0},
        {"keep_S: L3 retry kept", IN_FLIGHT_S, BREQ_READ, KEEP_S, l2_holds, l2_holds, 1u << RESP_RTY_NHPC},
        {"fill: L3 retry kept", IN_FLIGHT_S, BREQ_READ, FILL, l2_holds, l2_holds, 1u << RESP_RTY_NHPC},
        {"KILL_INJECT", LINE_BUSY, BREQ_KILL_INJECT, NONE, RESP_L2ACK, RESP_L2ACK, 1u << RESP_RTY_RWITM},
        {"early data wins", HOLDS_M_EARLY, BREQ_READ, FILL, RESP_RTY_OTHER, m, 1u << RESP_RTY_OTHER},
        {"early data unheard", HOLDS_M_EARLY, BREQ_READ, NONE, RESP_RTY_OTHER, RESP_RTY_OTHER, 0},
    };
    uint8_t attrib = respAttrib[m];
    uint8_t flags1 = cacheGlobalConfig.flags1;
    uint8_t flags = l3()->config->flags;
    l3()->config->snoop2L3_delay = 7;
    uint64_t pa = BUFFER + 0xA00;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pa += 128;
        L3CSlice *slice = L3Cache_slice_of(l3(), pa);
        if (c.say == KEEP_S) cacheGlobalConfig.flags1 |= CACHE_L3_VC_KEEP_S;
        if (c.say == FILL) l3()->config->flags |= L3_L2MISS_FILL_L3;
        if (c.setup == HOLDS_M_EARLY) respAttrib[m] |= RESP_ATTR_EARLY_DATA;
        if (c.setup != IN_FLIGHT_S) {
            L3Cache_backdoor_insert(l3(), pa, CSTATE_M, 0);
            first_of(pa)->busy = c.setup == LINE_BUSY ? L3LINE_BUSY : 0;
        }
        uint32_t answer = 99;
        uint16_t bits = 0xFFFF;
        uint64_t waited = 0;
        run([&] {
            CacheQEntry *read = nullptr;
            if (c.setup == IN_FLIGHT_S) {
                read = Cache_q_alloc(slice->rdq, nullptr);
                read->pa = pa;
                read->state = CSTATE_S;
            }
            BusTrans *trans = others(*this, c.breq, pa);
            trans->rec[l2()->bus->number].flags = 0;
            uint64_t start = tsim_now();
            answer = L3Cache_l2_snoop(l3(), trans, c.l2_answer);
            waited = tsim_now() - start;
            bits = trans->rec[l2()->bus->number].flags;
            if (CacheQEntry *push = Cache_q_search_by_btrans(slice->snpq, trans)) {
                // The combined response retries: the waiting push ends unused.
                trans->retry = 1;
                L3Cache_recv_cresp(l3(), trans);
                EXPECT_EQ(push->busy, 0);
            }
            Bus_release_trans(trans);
            if (read) Cache_q_free(slice->rdq, read);
        });
        cacheGlobalConfig.flags1 = flags1;
        l3()->config->flags = flags;
        respAttrib[m] = attrib;
        if (c.setup == LINE_BUSY) first_of(pa)->busy = 0;
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(bits, c.retry_bits);
        EXPECT_EQ(waited, 7u);
    }
    EXPECT_EQ(L3Cache_alive_trans(l3()), 0u);
}

// Bit 1 of a castout marks it clean and means no pump scope: an own clean castout acknowledged
// without a data source is neither retried nor widened, while an own scoped read answered without
// one changes its scope and goes again.
TEST_F(L3Rig, CleanCastoutBitIsNoScopeAtTheCombinedResponse)
{
    struct Case {
        uint16_t breq;
        uint64_t flags;
        uint16_t retry;
    };
    const Case cases[] = {
        {BREQ_CASTOUT, L3BT_CLEAN_CASTOUT | ((uint64_t)CSTATE_S << 4), 0},
        {BREQ_RWNITC, BTRANS_CHIP_PUMP, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(ID2Name(breqName, c.breq));
        BusTrans *trans = nullptr;
        run([&] {
            trans = Cache_create_btrans(l3()->bus, (uint32_t)l3()->agent, c.breq, BUFFER, 128, 0);
            trans->flags |= BTRANS_FROM_L3 | c.flags;
            trans->job = nullptr;
            trans->retry = 0;
            trans->cresp = RESP_LPC_ACK;
            trans->ds_bus = -1;
            trans->resp_flags = 0;
            L3Cache_process_cresp(l3(), trans);
            EXPECT_EQ(trans->retry, c.retry);
            EXPECT_EQ((trans->resp_flags & L3OUT_SCOPE_CHANGE) != 0, c.retry != 0);
            Bus_release_trans(trans);
        });
    }
}

// The L3's probe asks every L2 before the L3s: work of an L2 on the line refuses it as work of
// an L3 does.
TEST_F(L3Rig, ProbeAsksTheL2sFirst)
{
    uint64_t pa = BUFFER + 0xC00;
    L2CSlice *l2_slice = L2Cache_slice_of(l2(), pa);
    L3CSlice *l3_slice = L3Cache_slice_of(l3(), pa);
    struct Case {
        const char *what;
        CacheQ *busy;
        int answer;
    };
    const Case cases[] = {
        {"nothing in flight", nullptr, 1},
        {"an L2 snoop", l2_slice->snpq, 0},
        {"an L3 snoop", l3_slice->snpq, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CacheQEntry *e = c.busy ? Cache_q_alloc(c.busy, nullptr) : nullptr;
        if (e) e->pa = pa;
        EXPECT_EQ(L3Cache_probe(l3(), pa, CSTATE_M), c.answer);
        if (e) Cache_q_free(c.busy, e);
    }
}

// An inject job that served an entry before takes its next one "pbi2L3_delay" ticks after the
// second of the injection's data and confirmation; a new job starts at once.
TEST_F(L3Rig, InjectJobTakesItsNextEntryPbi2L3DelayLater)
{
    L3CSlice *slice = &l3()->slices[0];
    // One injection of pa; returns the ticks from its data to the end of its install.
    auto inject = [&](uint64_t pa) {
        uint64_t ticks = 0;
        run([&] {
            current_delay_ticks(4096);
            BusTrans *trans = others(*this, BREQ_KILL_INJECT, pa);
            trans->cresp = RESP_L3ACK;
            CacheQEntry *e = L3Cache_prepare_inject(slice, pa, trans, CSTATE_M, nullptr);
            L3Cache_confirm_inject(slice, e);
            uint64_t start = tsim_now();
            L3Cache_start_inject(l3(), trans);
            while (slice->wiq->used)
                current_delay_ticks(1);
            ticks = tsim_now() - start;
            Bus_release_trans(trans);
        });
        return ticks;
    };
    l3()->config->pbi2L3_delay = 40;
    uint64_t first = inject(BUFFER + 0xE00);
    l3()->config->pbi2L3_delay = 0;
    uint64_t again = inject(BUFFER + 0xE80);
    l3()->config->pbi2L3_delay = 40;
    uint64_t later = inject(BUFFER + 0xF00);
    EXPECT_EQ(later, again + 40);
    EXPECT_EQ(first, again); // the job was new
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_INJECT), 3u);
}

// A castout snooped while its address is in flight in the L3 is never retried on the bus: NULL,
// or REJECT when aimed here with an in-flight state above Sl. A KILL that meets an address in
// flight while a push entry holds it makes the push invalidate its sector afterwards.
TEST_F(L3Lateral, AddressesInFlightAreNeverRetriedForCastoutsAndKillsMarkThePush)
{
    struct Case {
        uint8_t in_flight;
        uint32_t target;
        uint32_t answer;
    };
    const Case cases[] = {
        {CSTATE_S, 0, RESP_NULL},
        {CSTATE_Sl, 0, RESP_NULL},
        {CSTATE_M, 0, RESP_REJECT},
        {CSTATE_M, 1, RESP_NULL},
    };
    uint64_t pa = BUFFER + 0x400;
    L3CSlice *slice = L3Cache_slice_of(l3(0), pa);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "in flight " << (int)c.in_flight << " aimed at " << c.target);
        uint32_t answer = 99;
        run([&] {
            CacheQEntry *read = Cache_q_alloc(slice->rdq, nullptr);
            read->pa = pa;
            read->state = c.in_flight;
            BusTrans *trans =
                Cache_create_btrans(l2()->bus, l2()->bus_side.agent + 1, BREQ_CASTOUT, pa, 128, 0);
            trans->flags |= BTRANS_FROM_L3 | ((uint64_t)CSTATE_M << 4);
            L3Cache_co_target(trans)->index = (int16_t)c.target;
            L3Cache_co_target(trans)->mask = 1u << c.target;
            answer = L3Cache_l2_snoop(l3(0), trans, RESP_NULL);
            Bus_release_trans(trans);
            Cache_q_free(slice->rdq, read);
        });
        EXPECT_EQ(answer, c.answer);
    }

    uint32_t kill = 99;
    uint32_t marked = 0;
    run([&] {
        CacheQEntry *read = Cache_q_alloc(slice->rdq, nullptr);
        read->pa = pa;
        read->state = CSTATE_M;
        CacheQEntry *push = Cache_q_alloc(slice->snpq, nullptr);
        push->pa = pa;
        push->ebits = 0;
        BusTrans *trans = others(*this, BREQ_KILL, pa);
        kill = L3Cache_recv_snoop(l3(0), trans, 0);
        marked = push->ebits & L3E_INVAL_AFTER;
        Bus_release_trans(trans);
        Cache_q_free(slice->snpq, push);
        Cache_q_free(slice->rdq, read);
    });
    EXPECT_EQ(kill, (uint32_t)RESP_RTY_OTHER);
    EXPECT_TRUE(marked);
}

// An injection answer that the inject table does not know stops the simulation.
TEST_F(L3Rig, UnknownInjectionAnswerStops)
{
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoherenceCell unknown;
            unknown.resp = RESP_LPC_ACK;
            unknown.state = CSTATE_I;
            l3cInjectTable[0][CSTATE_I] = unknown;
            BusTrans trans{};
            trans.bus = l2()->bus;
            trans.breq = BREQ_PREF_INJECT;
            trans.addr = BUFFER;
            L3Cache_co_target(&trans)->index = -1;
            L3Cache_snoop_inject(l3(), L3Cache_slice_of(l3(), BUFFER), &trans, nullptr, 0, nullptr, CSTATE_I);
        },
        "Unknown resp for injection:");
}

struct L3Prefetching : L3Rig {
    L3Prefetching()
        : L3Rig({{"cache/l3/pfq_size", "4"}, {"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}})
    {
    }
};

// Prefetches into the L3: nothing for a line still valid in a castout entry (answer 1); a DCBT of
// a present line promotes it unless transient; a DCBTP reads half a sector with READP and installs
// a half-valid sector.
TEST_F(L3Prefetching, PrefetchesIntoTheL3)
{
    const uint64_t way = 128 * 1024;
    uint64_t leaving = BUFFER + 0x500;
    L3CSlice *slice = L3Cache_slice_of(l3(), leaving);
    int answers[4] = {};
    // A line on its way out.
    L3Cache_backdoor_insert(l3(), leaving, CSTATE_M, 0);
    run([&] {
        CacheQEntry *co = Cache_q_alloc(slice->coq, nullptr);
        co->pa = leaving;
        co->line = first_of(leaving);
        CacheTrans *r = request(rig, leaving, CACHE_OP_DCBT);
        answers[0] = L3Cache_prefetch_start(l3(), r);
        Cache_trans_put(l2()->trans_pool, r);
        Cache_q_free(slice->coq, co);
    });
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(slice->pfq->used, 0u);

    // Promotion: two lines of one set; the older one is the victim unless a DCBT promotes it.
    for (int transient = 0; transient < 2; transient++) {
        uint64_t base = BUFFER + 0x600 + (uint64_t)transient * 128;
        for (uint64_t k = 0; k < 8; k++)
            L3Cache_backdoor_insert(l3(), base + k * way, CSTATE_S, 0);
        run([&] {
            CacheTrans *r = request(rig, base, CACHE_OP_DCBT, transient ? CTRANS_TRANSIENT : 0);
            r->req_type = CACHE_REQ_L2_PREFETCH;
            answers[1 + transient] = L3Cache_prefetch_start(l3(), r);
            Cache_trans_put(l2()->trans_pool, r);
        });
        int hit = 0;
        CacheLine *victim = Cache_sector_find_victim(slice->array, base + 8 * way, &hit);
        SCOPED_TRACE(transient ? "transient" : "promoted");
        EXPECT_EQ(victim == first_of(base), transient == 1);
    }
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(answers[2], 1);

    // Half a sector.
    uint64_t half = BUFFER + 0x900;
    run([&] {
        CacheTrans *r = request(rig, half + 64, CACHE_OP_DCBTP);
        r->req_type = CACHE_REQ_L2_PREFETCH;
        answers[3] = L3Cache_prefetch_start(l3(), r);
    });
    EXPECT_EQ(answers[3], 2);
    EXPECT_EQ(bus_requests(BREQ_READP), 1u);
    EXPECT_EQ(word(L3S_PF), 1u);
    EXPECT_EQ(word(L3S_CI + (uint32_t)L3CI_PREF), 1u);
    CacheLine *s = sector(half);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(word(L3S_READP2READA), 0u); // the memory answers with the half asked for
    EXPECT_EQ(s->aux3, 2);
    EXPECT_EQ(memcmp(s->data + 64, rig.memory(half + 64, 64), 64), 0);
}

// A prefetch job woken for an entry that is not in use stops the simulation.
TEST_F(L3Prefetching, PrefetchJobForAFreeEntryStops)
{
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CacheQEntry *e = &l3()->slices[0].pfq->entries[0];
            run([&] {
                Cache_q_start_job(e, L3Cache_prefetch_machine);
                current_delay_ticks(10);
            });
        },
        "L3Cache_prefetch_machine: invalid entry.");
}

// Live work counts the install, inject, castout and snoop queues, not reads and prefetches.
TEST_F(L3Prefetching, LiveWorkLeavesOutReadsAndPrefetches)
{
    L3CSlice *slice = &l3()->slices[0];
    Cache_q_alloc(slice->rdq, nullptr);
    Cache_q_alloc(slice->pfq, nullptr);
    EXPECT_EQ(L3Cache_alive_trans(l3()), 0u);
    CacheQ *counted[] = {slice->ciq, slice->wiq, slice->coq, slice->snpq};
    for (CacheQ *q : counted)
        Cache_q_alloc(q, nullptr);
    EXPECT_EQ(L3Cache_alive_trans(l3()), 4u);
    for (CacheQ *q : {slice->rdq, slice->pfq, slice->ciq, slice->wiq, slice->coq, slice->snpq})
        Cache_q_free(q, &q->entries[0]);
}

// The scope of the L3's own reads: the pump's bits, none with "smart_pump" for memory of another
// chip, none for a claim.
TEST_F(L3Rig, ReadScopeFollowsThePump)
{
    cacheGlobalConfig_s &g = cacheGlobalConfig;
    uint8_t flags2 = g.flags2;
    uint64_t scope = g.pump_scope;
    BusModel *bus = l3()->bus;
    ASSERT_NE(bus, nullptr);
    struct Case {
        uint8_t flags2;
        uint64_t pa;
        uint16_t breq;
        uint64_t bits;
    };
    const Case cases[] = {
        {CACHE_PUMP_MODE, bus->mem_end + 1, BREQ_READ, BTRANS_CHIP_PUMP},
        {CACHE_PUMP_MODE | CACHE_SMART_PUMP, BUFFER, BREQ_READ, BTRANS_CHIP_PUMP},
        {CACHE_PUMP_MODE | CACHE_SMART_PUMP, bus->mem_end + 1, BREQ_READ, 0},
        {CACHE_PUMP_MODE, BUFFER, BREQ_DCLAIM, 0},
        {0, BUFFER, BREQ_READ, 0},
    };
    g.pump_scope = BTRANS_CHIP_PUMP;
    for (const Case &c : cases) {
        g.flags2 = (uint8_t)((flags2 & ~(CACHE_PUMP_MODE | CACHE_SMART_PUMP)) | c.flags2);
        CacheQEntry entry{};
        entry.pa = c.pa;
        entry.breq = c.breq;
        EXPECT_EQ(L3Cache_read_flags(l3(), &entry, 0) & (BTRANS_CHIP_PUMP | BTRANS_NODE_PUMP), c.bits)
            << "flags2 " << (int)c.flags2 << " at 0x" << std::hex << c.pa;
    }
    g.flags2 = flags2;
    g.pump_scope = scope;
}

struct L3PerL2 : L3Rig {
    L3PerL2()
        : L3Rig({{"cores_per_chip", "2"},
                 {"cache/l1s_per_l2", "1"},
                 {"cache/l3s_per_chip", "2"},
                 {"cache/l1_dataless", "false"},
                 {"cache/l2_dataless", "false"}})
    {
    }
};

// A line modified in one core's L3 is read by the other core: the L3 answers the snoop forwarded
// by its L2, is chosen by the combined response and pushes its bytes; the reader counts an L3
// intervention and the holder's sector takes the snoop table's state.
TEST_F(L3PerL2, ModifiedLineInAnL3IsPushedToAnotherCoresRead)
{
    ASSERT_EQ(cacheGlobalConfig.num_l3s, 2u);
    L2Cache *reader = rig.l2(1);
    ASSERT_EQ(reader->l3, l3(1));
    ASSERT_EQ(l2()->l3, l3(0));
    ASSERT_EQ(l3(0)->agent, (int32_t)l2()->bus_side.agent);
    uint64_t pa = BUFFER + 0x4000;
    L3Cache_backdoor_insert(l3(0), pa, CSTATE_M, 0);
    first_of(pa, 0)->busy = 0;
    memset(sector(pa, 0)->data, 0x6C, 128);
    const CoherenceCell &cell = l3cInDomainSnpTable[BREQ_READ][CSTATE_M];
    run([&] { load(rig, pa, 1); });
    EXPECT_EQ(data_cell(rig.top(1), CACHE_OP_LOAD, HIT_L31).count, 1u);
    CacheLine *line = rig.l2_line(1, pa);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->data[0], 0x6C);
    EXPECT_EQ(line->data[127], 0x6C);
    EXPECT_EQ(word(L3S_SNOOP_PUSHES, 0), 1u);
    EXPECT_EQ(word(L3S_PUSH, 0), 1u);
    if (cell.state >= CSTATE_Ig) {
        ASSERT_NE(sector(pa, 0), nullptr);
        EXPECT_EQ(sector(pa, 0)->state, cell.state);
    } else {
        EXPECT_EQ(sector(pa, 0), nullptr);
    }
    EXPECT_FALSE(first_of(pa, 0)->busy & CLINE_BUSY);
    EXPECT_EQ(L3Cache_alive_trans(l3(0)), 0u);
    EXPECT_EQ(Bus_alive_trans(l2()->bus), 0);
}

namespace
{

// The hit places of the trace's loads, one after the other: each load's L2 victim has entered the
// L3 before the next load, as in the reference.
std::vector<uint8_t> hit_places(L3Rig &t, const std::vector<uint64_t> &trace)
{
    std::vector<uint8_t> got;
    t.run([&] {
        for (uint64_t pa : trace) {
            got.push_back(load(t.rig, pa));
            while (t.busy())
                current_delay_ticks(4);
        }
    });
    return got;
}

} // namespace

// Random single-core loads over four times the L2's capacity (held by the L3 as a whole) give, load
// by load, the hit places of an exclusive victim-cache reference: every L2 victim, clean ones
// included, enters the L3, and an L3 hit moves the line back to the L2. (The order in which an L2
// victim's castout and the miss's L3 look-up reach one L3 set is not fixed, so the trace keeps the
// L3 from evicting.)
TEST_F(L3Rig, RandomLoadsHitWhereTheVictimCacheReferenceDoes)
{
    const uint32_t l2_sets = 64, l3_sets = 1024, ways = 8;
    refcache::Array ref_l2(l2_sets, ways, refcache::Policy::TreeLru);
    refcache::Array ref_l3(l3_sets, ways, refcache::Policy::TreeLru);
    const uint64_t lines = 4 * 64 * 1024 / 128;
    std::mt19937_64 random(4242);
    std::uniform_int_distribution<uint64_t> pick(0, lines - 1);
    std::vector<uint64_t> trace(6000);
    for (uint64_t &pa : trace)
        pa = BUFFER + pick(random) * 128;
    std::vector<uint8_t> got = hit_places(*this, trace);
    ASSERT_EQ(got.size(), trace.size());
    uint32_t counts[3] = {};
    for (size_t i = 0; i < trace.size(); i++) {
        uint64_t pa = trace[i];
        uint8_t want = HIT_LMEM;
        uint32_t set = (uint32_t)((pa >> 7) % l2_sets);
        std::vector<uint64_t> before = ref_l2.resident(set);
        if (ref_l2.access(pa)) {
            want = HIT_L2;
        } else {
            std::vector<uint64_t> after = ref_l2.resident(set);
            for (uint32_t w = 0; w < ways; w++)
                if (before[w] && before[w] != after[w]) ref_l3.access(before[w] << 7);
            if (ref_l3.remove(pa)) want = HIT_L3;
        }
        counts[want == HIT_L2 ? 0 : want == HIT_L3 ? 1 : 2]++;
        ASSERT_EQ(got[i], want) << "load " << i << " of 0x" << std::hex << pa;
    }
    EXPECT_GT(counts[1], 2000u); // the trace exercises the L3
    EXPECT_GT(counts[0], 1000u);
}

namespace
{

struct L3Small : L3Rig {
    L3Small() : L3Rig({{"cache/l3/size", "128K"}}) {}
};

} // namespace

// Random single-core loads over four times the capacity of the L2 and an L3 of 128 KB give, load by
// load, the hit places of the exclusive victim-cache reference while the L3 evicts, and the L3 ends
// holding the reference's lines. An L2 miss's look-up in the L3 and the install of its L2 victim
// into the L3 are not ordered; where the order would matter (the victim's L3 set is the set of an
// L3 hit), the trace draws another address.
TEST_F(L3Small, RandomLoadsWithL3EvictionsHitWhereTheReferenceDoes)
{
    const uint32_t l2_sets = 64, l3_sets = 128, ways = 8;
    ASSERT_EQ(l3()->slices[0].array->config->set_mask + 1, l3_sets);
    refcache::Array ref_l2(l2_sets, ways, refcache::Policy::TreeLru);
    refcache::Array ref_l3(l3_sets, ways, refcache::Policy::TreeLru);
    const uint64_t lines = 4 * (l2_sets + l3_sets) * ways;
    std::mt19937_64 random(977);
    std::uniform_int_distribution<uint64_t> pick(0, lines - 1);
    std::vector<uint64_t> trace;
    std::vector<uint8_t> want;
    uint32_t evictions = 0;
    while (trace.size() < 12000) {
        uint64_t pa = BUFFER + pick(random) * 128;
        uint32_t set = (uint32_t)((pa >> 7) % l2_sets);
        refcache::Array l2_after = ref_l2;
        if (l2_after.access(pa)) {
            ref_l2 = l2_after;
            trace.push_back(pa);
            want.push_back(HIT_L2);
            continue;
        }
        uint64_t victim = 0;
        std::vector<uint64_t> before = ref_l2.resident(set), after = l2_after.resident(set);
        for (uint32_t w = 0; w < ways; w++)
            if (before[w] && before[w] != after[w]) victim = before[w] << 7;
        bool l3_hit = ref_l3.contains(pa);
        if (victim && l3_hit && ((victim >> 7) % l3_sets) == ((pa >> 7) % l3_sets)) continue;
        ref_l2 = l2_after;
        if (l3_hit) ref_l3.remove(pa);
        if (victim) {
            uint32_t l3_set = (uint32_t)((victim >> 7) % l3_sets);
            std::vector<uint64_t> held = ref_l3.resident(l3_set);
            ref_l3.access(victim);
            std::vector<uint64_t> now = ref_l3.resident(l3_set);
            for (uint32_t w = 0; w < ways; w++)
                if (held[w] && held[w] != now[w]) evictions++;
        }
        trace.push_back(pa);
        want.push_back(l3_hit ? HIT_L3 : HIT_LMEM);
    }
    std::vector<uint8_t> got = hit_places(*this, trace);
    ASSERT_EQ(got.size(), trace.size());
    uint32_t l3_hits = 0;
    for (size_t i = 0; i < trace.size(); i++) {
        ASSERT_EQ(got[i], want[i]) << "load " << i << " of 0x" << std::hex << trace[i];
        l3_hits += want[i] == HIT_L3;
    }
    EXPECT_GT(l3_hits, 500u);
    EXPECT_GT(evictions, 2000u);
    for (uint64_t k = 0; k < lines; k++) {
        uint64_t pa = BUFFER + k * 128;
        ASSERT_EQ(sector(pa) != nullptr, ref_l3.contains(pa)) << "line 0x" << std::hex << pa;
    }
}

} // namespace l3cache_timed_test
