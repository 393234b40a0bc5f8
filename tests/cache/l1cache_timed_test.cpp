// The timed L1 data cache through the rig: load hits and misses through the entry point, the
// load-miss queue's merge and reject rules, and reloads serving merged requests.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l2cache.h"
#include "decode/instr_info.h"
#include "cache/l1cache.h"
#include "cache_fixture.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "mmu/hooks/cache_data_path.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/run/modes.h"
#include "runtime/tables.h"
#include "rig.h"

namespace l1cache_timed_test
{

namespace
{

constexpr uint64_t BUFFER = 0x100000;

CacheStatCell &data_cell(CachesTop *top, uint32_t op, uint32_t hit)
{
    return top->stats->half[0].by_hit[CACHE_REQ_DATA][op][hit];
}

// One timed load through the entry point; returns the ticks it took.
uint64_t timed_load(CacheRig &rig, uint64_t pa, uint64_t *value)
{
    AXD a = CacheRig::axd(pa, 8);
    uint64_t start = tsim_now();
    EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, value, 1, 1), 0u);
    return tsim_now() - start;
}

struct Full : ::testing::Test {
    CacheRig rig{{{"cache/prefetch", "OFF"}}};
    void SetUp() override { rig.mode(MODE_FULL); }
};

} // namespace

// The L2 holds the lines beforehand, so that every first-pass miss is an L2 hit.
TEST_F(Full, SweepHitsTheL1OnTheSecondPassAndMissesCostTheL2Latency)
{
    CachesTop *top = rig.top();
    for (uint64_t i = 0; i < 128; i++) {
        memcpy(rig.memory(BUFFER + i * 128), &i, 8);
        L2Cache_preload(top, BUFFER + i * 128, BUFFER + i * 128, 0);
    }
    std::vector<uint64_t> first_ticks, second_ticks;
    rig.in_job([&] {
        for (int pass = 0; pass < 2; pass++) {
            current_delay_ticks(100000); // the last reload installs its line before the next pass
            for (uint64_t i = 0; i < 128; i++) {
                uint64_t value = ~0ull;
                uint64_t ticks = timed_load(rig, BUFFER + i * 128, &value);
                EXPECT_EQ(__builtin_bswap64(value), i); // memory is big-endian
                (pass ? second_ticks : first_ticks).push_back(ticks);
            }
        }
    });
    EXPECT_EQ(data_cell(top, CACHE_OP_LOAD, HIT_L2).count, 128u);
    EXPECT_EQ(data_cell(top, CACHE_OP_LOAD, HIT_L1).count, 128u);
    // A miss waits in the slice load queue, then the L2's directory and data latency.
    const L2CConfig *l2 = top->l2->config;
    for (uint64_t t : first_ticks)
        EXPECT_EQ(t, top->ciu->config->slq_delay + l2->core.dir_latency + l2->core.data_latency);
    for (uint64_t t : second_ticks)
        EXPECT_EQ(t, 0u);
    EXPECT_EQ(L1Cache_alive_trans(top->l1), 0u);
}

namespace
{

int fake_requester; // a core load-queue entry: the miss path returns without blocking

int miss(CacheRig &rig, AXD *a, uint32_t op = CACHE_OP_LOAD)
{
    static uint8_t sink[8];
    return L1Cache_handle_miss(rig.top(), a, sink, op, &fake_requester, 1, 0);
}

} // namespace

// The load-miss queue's rules for a second access to a line in flight.
TEST_F(Full, MissesToALineInFlightMergeOrAreRefused)
{
    L1Cache *l1 = rig.top()->l1;
    AXD a = CacheRig::axd(BUFFER, 8);
    AXD b = CacheRig::axd(BUFFER + 8, 8);
    rig.in_job([&] {
        EXPECT_EQ(miss(rig, &a), -1);
        EXPECT_EQ(miss(rig, &b), L1_REJECT_LMQ_SAME_CYCLE);
        EXPECT_EQ(miss(rig, &b, CACHE_OP_DCBT), L1_REJECT_LMQ_SAME_CYCLE);
        current_delay_ticks(1);
        EXPECT_EQ(miss(rig, &b, CACHE_OP_DCBT), -1); // already on its way: nothing sent
        EXPECT_EQ(miss(rig, &b), -1);                // merges into the one slot ("max_coals" 1)
        EXPECT_EQ(miss(rig, &b), L1_REJECT_LMQ_NO_ROOM);
        EXPECT_EQ(l1->stats.coalesced, 1u);
        EXPECT_EQ(l1->lmq->busy, 1);
    });
    // The reload (the L2 missed to memory) served both and freed the entry; the line is installed.
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
    EXPECT_EQ(l1->stats.merged_data[HIT_LMEM], 1u);
    EXPECT_NE(rig.l1_line(BUFFER), nullptr);
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L1_M).count, 1u);
    EXPECT_EQ(L2Cache_alive_trans(rig.l2()), 0u);
}

TEST_F(Full, LoadAndReserveNeverMergesAndNeverInstalls)
{
    InstrInfo row{};
    row.class_flags = II_RESERVE;
    AXD larx = CacheRig::axd(BUFFER, 8);
    larx.row = &row;
    AXD load = CacheRig::axd(BUFFER, 8);
    rig.in_job([&] {
        uint64_t value = 0;
        EXPECT_EQ(L1Cache_do_load(rig.top(), &larx, (uint8_t *)&value, CACHE_OP_LOAD), 0);
        EXPECT_EQ(miss(rig, &larx), -1);
        current_delay_ticks(1);
        EXPECT_EQ(miss(rig, &load), L1_REJECT_LMQ_ON_LARX);
        AXD other = CacheRig::axd(BUFFER + 128, 8), other_larx = other;
        other_larx.row = &row;
        EXPECT_EQ(miss(rig, &other), -1);
        current_delay_ticks(1);
        EXPECT_EQ(miss(rig, &other_larx), L1_REJECT_LHR); // never merges into a plain load
    });
    EXPECT_EQ(rig.l1_line(BUFFER), nullptr);
    EXPECT_EQ(rig.top()->stats->misc[0], 1u);
    EXPECT_EQ(L1Cache_alive_trans(rig.top()->l1), 0u);
}

// Default "lmq_size" 8: the ninth line in flight is refused, a store meeting a reload in flight
// makes it install nothing and refuses later misses to the line.
TEST_F(Full, FullQueueAndWriteCollision)
{
    L1Cache *l1 = rig.top()->l1;
    rig.in_job([&] {
        for (uint64_t i = 0; i < 8; i++) {
            AXD a = CacheRig::axd(BUFFER + i * 128, 8);
            EXPECT_EQ(miss(rig, &a), -1) << i;
        }
        AXD ninth = CacheRig::axd(BUFFER + 8 * 128, 8);
        EXPECT_EQ(miss(rig, &ninth), L1_REJECT_LMQ_FULL);
        current_delay_ticks(1);
        AXD st = CacheRig::axd(BUFFER, 8, AXD_KIND_STORE);
        uint64_t value = 0;
        EXPECT_EQ(L1Cache_do_store(rig.top(), &st, (const uint8_t *)&value, CACHE_OP_STORE), 0);
        EXPECT_EQ(l1->stats.store_hit_reload, 1u);
        AXD again = CacheRig::axd(BUFFER + 16, 8);
        EXPECT_EQ(miss(rig, &again), L1_REJECT_LMQ_WRITE_COLL);
    });
    EXPECT_EQ(rig.l1_line(BUFFER), nullptr);
    EXPECT_NE(rig.l1_line(BUFFER + 128), nullptr);
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
}

TEST(FullDeathTest, LoadOfZeroBytesStops)
{
    CacheRig rig{{{"cache/prefetch", "OFF"}}};
    rig.mode(MODE_FULL);
    AXD a = CacheRig::axd(BUFFER, 0);
    uint64_t value = 0;
    EXPECT_FATAL(L1Cache_do_load(rig.top(), &a, (uint8_t *)&value, CACHE_OP_LOAD),
                 "L1Cache_do_load: load 0 bytes?!");
}

// The first request of a reload is served on arrival; a request that merges while the line waits
// to be installed is served with the merged ones instead of being left in its slot.
TEST_F(Full, RequestMergedWhileTheReloadWaitsIsServed)
{
    L1Cache *l1 = rig.top()->l1;
    rig.in_job([&] {
        uint64_t value = 0;
        timed_load(rig, BUFFER, &value);
        AXD b = CacheRig::axd(BUFFER + 8, 8);
        EXPECT_EQ(l1->lmq->busy, 1); // the line is not installed yet
        EXPECT_EQ(miss(rig, &b), -1);
    });
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L1_M).count, 1u);
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
    EXPECT_EQ(L2Cache_alive_trans(rig.l2()), 0u);
}

namespace
{

// A touch whose instruction word carries the hint.
struct Touch {
    IOPDesc iop{};
    AXD axd;
    Touch(uint64_t pa, uint32_t th) : axd(CacheRig::axd(pa, 8, AXD_KIND_CACHE_TOUCH))
    {
        iop.word = th << 21;
        axd.iop = &iop;
    }
};

} // namespace

// TH 8 to 15 complete without a look-up; TH 24 that misses goes to the L2 as a prefetch and takes
// no load-miss-queue entry.
TEST_F(Full, TouchHints)
{
    L1Cache *l1 = rig.top()->l1;
    Touch stream(BUFFER, 10), l2(BUFFER, 24);
    rig.in_job([&] {
        EXPECT_EQ(L1Cache_do_load(rig.top(), &stream.axd, nullptr, CACHE_OP_DCBT), 1);
        EXPECT_EQ(L1Cache_do_load(rig.top(), &l2.axd, nullptr, CACHE_OP_DCBT), 0);
        EXPECT_EQ(miss(rig, &l2.axd, CACHE_OP_DCBT), -1);
        EXPECT_EQ(l1->lmq->busy, 0);
        FifoQ *slq = rig.top()->ciu->slices[L2Cache_pa2slice(rig.top()->l2->config, BUFFER)].slq;
        ASSERT_EQ(slq->count, 1);
        auto *sent = static_cast<CacheTrans *>(slq->items[slq->head]);
        EXPECT_EQ(sent->req_type, CACHE_REQ_L2_PREFETCH);
        EXPECT_EQ(sent->op, CACHE_OP_DCBTP);
        EXPECT_EQ(sent->pref_tag, -1);
    });
    EXPECT_EQ(rig.l1_line(BUFFER), nullptr);
    EXPECT_EQ(L2Cache_alive_trans(rig.l2()), 0u);
}

// Default keys: the stored reload delay is "reload2use_delay" 4 plus 3 more beats of a 128-byte
// line on a 32-byte bus; the first request is served on arrival, the merged ones one cycle apart.
TEST_F(Full, ReloadServesTheFirstRequestAtOnceAndTheMergedLater)
{
    CachesTop *top = rig.top();
    L1Cache *l1 = top->l1;
    uint64_t cycle =
        l1->config->domain && l1->config->domain->ticks_per_cycle ? l1->config->domain->ticks_per_cycle : 1;
    EXPECT_EQ(l1->config->reload2use_delay, 7 * cycle);
    EXPECT_EQ(l1->config->merged2use_delay, 1 * cycle);
    rig.in_job([&] {
        CacheTrans *first = Cache_trans_get(top->l2->trans_pool);
        first->top = top;
        first->ea = first->pa = BUFFER;
        first->req_type = CACHE_REQ_DATA;
        first->op = CACHE_OP_LOAD;
        first->xfer_size = first->part_size = 128;
        first->hit_type = HIT_L2;
        first->start_tick = tsim_now();
        LMQEntry *entry = Cache_lmq_take(l1->lmq, BUFFER, first);
        first->miss_entry = entry;
        CacheTrans *merged = Cache_trans_get(top->l2->trans_pool);
        *merged = *first;
        merged->size = 8;
        Cache_lmq_merge(l1->lmq, entry, merged);
        uint64_t t0 = tsim_now();
        L1Cache_reload_return(l1, first);
        EXPECT_EQ(tsim_now(), t0 + 8 * cycle); // installed after 7 cycles, the merged one 1 later
        EXPECT_NE(rig.l1_line(BUFFER), nullptr);
        EXPECT_EQ(top->stats->half[0].by_hit[CACHE_REQ_DATA][CACHE_OP_LOAD][HIT_L1_M].ticks, 8 * cycle);
    });
    EXPECT_EQ(l1->stats.merged_data[HIT_L2], 1u);
}

// A partial line with two merged requests: the first request is served, the first merged request
// takes the entry over and is sent again by the entry's "LMQ" job; the full line then serves it
// and the remaining merged request.
TEST(FullPartial, PartialReloadHandsTheEntryToTheFirstMergedRequest)
{
    CacheRig rig{{{"cache/prefetch", "OFF"}, {"cache/l1d/max_coals", "2"}}};
    rig.mode(MODE_FULL);
    CachesTop *top = rig.top();
    L1Cache *l1 = top->l1;
    rig.in_job([&] {
        CacheTrans *r[3];
        for (auto &t : r) {
            t = Cache_trans_get(top->l2->trans_pool);
            t->top = top;
            t->ea = t->pa = BUFFER;
            t->req_type = CACHE_REQ_DATA;
            t->op = CACHE_OP_LOAD;
            t->size = 8;
            t->xfer_size = 128;
            t->slice = (uint8_t)L2Cache_pa2slice(top->l2->config, BUFFER);
        }
        LMQEntry *entry = Cache_lmq_take(l1->lmq, BUFFER, r[0]);
        r[0]->miss_entry = entry;
        Cache_lmq_merge(l1->lmq, entry, r[1]);
        Cache_lmq_merge(l1->lmq, entry, r[2]);
        r[0]->part_size = 64;
        r[0]->hit_type = HIT_L3;
        L1Cache_reload_return(l1, r[0]);
        EXPECT_EQ(entry->first, r[1]);
        EXPECT_EQ(entry->busy, 1);
        EXPECT_EQ(entry->free_slots, 1);
        EXPECT_EQ(entry->merged[1], r[2]);
        EXPECT_NE(entry->job, nullptr);
    });
    EXPECT_EQ(l1->stats.partial_loaded, 1u);
    EXPECT_EQ(l1->stats.partial_merged, 1u);
    // r[2], served by the full reload of r[1], which the L2 fetched from memory
    EXPECT_EQ(l1->stats.merged_data[HIT_LMEM], 1u);
    EXPECT_EQ(L1Cache_alive_trans(l1), 0u);
    EXPECT_NE(rig.l1_line(BUFFER), nullptr);
}

TEST(FullDeathTest, TouchOfAnL2BeyondTheLastStops)
{
    CacheRig rig{{{"cache/prefetch", "OFF"}, {"cache/have_dcbto", "true"}}};
    rig.mode(MODE_FULL);
    Touch dcbto(BUFFER + 5, 28); // destination 5 of one L2
    EXPECT_FATAL(miss(rig, &dcbto.axd, CACHE_OP_DCBT), "Bad DCBTO destination: 5");
}

// Set prediction ("virtual_tag"), its six cases and counters. Two lines A and B of one set are
// installed by reloads (both-miss cases), which give them their virtual tags ta and tb; each case
// then sets the tags and thread masks and looks A (or B) up.
TEST(FullSetPrediction, VirtualTagCases)
{
    CacheRig rig{{{"cache/prefetch", "OFF"}, {"cache/l1d/virtual_tag", "true"}}};
    rig.mode(MODE_FULL);
    CachesTop *top = rig.top();
    L1Cache *l1 = top->l1;
    const uint64_t a_pa = BUFFER, b_pa = BUFFER + (8ull << l1->array->config->way_shift);
    rig.in_job([&] {
        uint64_t value;
        timed_load(rig, a_pa, &value);
        timed_load(rig, b_pa, &value);
    });
    EXPECT_EQ(l1->stats.setp_both_misses, 2u);
    CacheLine *a = rig.l1_line(a_pa), *b = rig.l1_line(b_pa);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->aux2, 1);
    const uint32_t ta = a->aux, tb = b->aux;
    ASSERT_NE(ta, tb);
    struct Case {
        const char *name;
        uint32_t a_tag, b_tag;
        uint16_t a_mask;
        bool drop_b; // B leaves the directory but keeps its tags
        uint64_t pa;
        int result;
        uint64_t L1CacheStats::*counter;
    } cases[] = {
        {"both agree", ta, tb, 1, false, a_pa, 1, &L1CacheStats::setp_match_hits},
        {"hit without prediction", ta, tb, 0, false, a_pa, 0, &L1CacheStats::setp_vtag_misses},
        {"hit on another way", tb, ta, 1, false, a_pa, -1, &L1CacheStats::setp_mismatch_hits},
        {"two predicted", ta, ta, 1, false, a_pa, -1, &L1CacheStats::setp_vtag_aliases},
        {"directory miss, one predicted", ta, tb, 1, true, b_pa, -1, &L1CacheStats::setp_dir_misses},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L1Cache_stats_reset(&l1->stats, l1->config);
        a->aux = c.a_tag;
        a->aux2 = c.a_mask;
        b->aux = c.b_tag;
        b->aux2 = 1;
        if (c.drop_b) Cache_invalidate(l1->array, b_pa, b_pa);
        AXD probe = CacheRig::axd(c.pa, 8);
        uint64_t value = 0;
        rig.in_job(
            [&] { EXPECT_EQ(L1Cache_do_load(top, &probe, (uint8_t *)&value, CACHE_OP_LOAD), c.result); });
        EXPECT_EQ(l1->stats.*c.counter, 1u);
    }
    EXPECT_EQ(Cache_set_of(l1->array, a_pa)->flag, 0); // cleared by the alias case
}

// The load/store unit books a directory read port of the line's bank for each L1 access: a port
// serves one access a cycle (the second booking of a cycle is refused, the other port is free),
// and a port number past the last port (of two) wraps.
TEST_F(Full, ReadPortsOfTheLoadStoreUnitServeOneAccessACycle)
{
    CachesTop *top = rig.top();
    const uint64_t pa = BUFFER;
    ASSERT_EQ(top->l1->config->core.dir_ports, 2);
    rig.in_job([&] {
        current_delay_ticks(10);
        EXPECT_EQ(Cache_LSU_mark_read_port(top, pa, 0), 1);
        EXPECT_EQ(Cache_LSU_mark_read_port(top, pa, 0), 0);
        EXPECT_EQ(Cache_LSU_mark_read_port(top, pa, 1), 1);
        EXPECT_EQ(Cache_LSU_mark_read_port(top, pa, 3), 0) << "port 3 is port 1 of two";
        current_delay_ticks(1);
        EXPECT_EQ(Cache_LSU_mark_read_port(top, pa, 0), 1);
        EXPECT_EQ(Cache_LSU_mark_read_port(top, pa, 1), 1);
    });
}

} // namespace l1cache_timed_test
