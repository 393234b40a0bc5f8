// The core store queue (gathering, load ordering, rotation, widening) and the core interface
// unit's queues, pulls, pacing and reload bus, driven through a built hierarchy in FULL mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/run/modes.h"
#include "runtime/tables.h"
#include "rig.h"

namespace
{

struct Ciu : ::testing::Test {
    CacheRig rig{{{"cache/prefetch", "OFF"}, {"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}}};
    CacheSTQ stq{};
    std::vector<CacheTrans *> drawn;

    void SetUp() override
    {
        rig.mode(MODE_FULL);
        CacheSTQ_init(&stq, 8);
    }
    void TearDown() override { CacheSTQ_cleanup(&stq); }

    CIU *ciu() { return rig.top()->ciu; }

    // A store-side request of thread 0 as the L1 sends it: its bytes at the start of its data.
    CacheTrans *request(uint32_t op, uint64_t pa, uint16_t size, uint8_t fill = 0xAB,
                        bool conditional = false)
    {
        CachesTop *top = rig.top();
        CacheTrans *r = Cache_trans_get(top->l2->trans_pool);
        r->top = top;
        r->ea = r->pa = pa;
        r->size = size;
        r->xfer_size = 128;
        r->req_type = CACHE_REQ_DATA;
        r->op = (uint16_t)op;
        r->core = top->l2_core;
        r->thread = top->core_thread;
        r->slice = (uint8_t)L2Cache_pa2slice(top->l2->config, pa);
        r->start_tick = tsim_now();
        if (conditional) r->state |= CTRANS_RESERVATION;
        memset(r->line_data, fill, size);
        return r;
    }
    CacheTrans *store(uint64_t pa, uint16_t size, uint8_t fill = 0xAB)
    {
        return request(CACHE_OP_STORE, pa, size, fill);
    }

    std::vector<CacheTrans *> order()
    {
        std::vector<CacheTrans *> v;
        for (STQElm *e = stq.oldest; e; e = e->newer)
            v.push_back(e->request);
        return v;
    }
    void put_all()
    {
        for (CacheTrans *r : order())
            Cache_trans_put(rig.top()->l2->trans_pool, r);
        while (stq.oldest)
            CacheSTQ_remove_oldest(&stq);
    }
};

} // namespace

// Gathering at insert ("stq_buf_size" 64): one block, its mask, and the gathered store completed
// at once as an upgrade.
TEST_F(Ciu, StoresToOneBlockGatherIntoTheOlderStore)
{
    CacheTrans *first = store(0x1008, 8, 0x11);
    EXPECT_EQ(CacheSTQ_insert(ciu(), &stq, first), 0);
    EXPECT_EQ(CacheSTQ_insert(ciu(), &stq, store(0x1030, 4, 0x22)), 1);
    ASSERT_EQ(stq.count, 1);
    EXPECT_EQ(first->pa, 0x1000u);
    EXPECT_EQ(first->size, 64);
    EXPECT_EQ(first->byte_mask[0], 0xFF00ull | (0xFull << 48));
    EXPECT_EQ(first->byte_mask[1], 0u);
    EXPECT_EQ(first->line_data[8], 0x11);
    EXPECT_EQ(first->line_data[0x30], 0x22);
    EXPECT_EQ(rig.l2()->stats.upgrades, 1u);
    EXPECT_EQ(rig.top()->stats->half[0].by_hit[CACHE_REQ_DATA][CACHE_OP_STORE][HIT_L2_M].count, 1u);
    put_all();
}

// What a store may gather across: other blocks' stores yes; a non-store or a store-conditional no.
TEST_F(Ciu, GatheringPassesOtherBlocksButNotOtherOperations)
{
    struct Case {
        const char *name;
        uint32_t between_op;
        bool conditional;
        int elements;
    } cases[] = {
        {"store to another block", CACHE_OP_STORE, false, 2},
        {"dcbf of the block", CACHE_OP_DCBF, false, 3},
        {"store-conditional of the block", CACHE_OP_STORE, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CacheSTQ_insert(ciu(), &stq, store(0x2000, 8));
        uint64_t between = c.between_op == CACHE_OP_STORE && !c.conditional ? 0x3000 : 0x2010;
        CacheTrans *middle = request(c.between_op, between, 8, 0xCD, c.conditional);
        CacheSTQ_insert(ciu(), &stq, middle);
        CacheSTQ_insert(ciu(), &stq, store(0x2020, 8));
        EXPECT_EQ(stq.count, c.elements);
        if (c.conditional) {
            // Appended with its own address and size and an empty mask.
            EXPECT_EQ(middle->pa, 0x2010u);
            EXPECT_EQ(middle->size, 8);
            EXPECT_EQ(middle->byte_mask[0] | middle->byte_mask[1], 0u);
        }
        put_all();
    }
}

TEST_F(Ciu, LoadWaitsForTheNewestStoreOfItsLine)
{
    CacheTrans *older = store(0x4000, 8);
    CacheTrans *newer = store(0x4040, 8);
    CacheSTQ_insert(ciu(), &stq, older);
    CacheSTQ_insert(ciu(), &stq, newer);
    CacheTrans *load = request(CACHE_OP_LOAD, 0x4010, 8);
    load->start_tick = 77;
    EXPECT_EQ(CacheSTQ_search_load(ciu(), &stq, load), newer);
    EXPECT_EQ(load->dep_tick, newer->start_tick);
    EXPECT_EQ(newer->dep_tick, 77u);
    CacheTrans *elsewhere = request(CACHE_OP_LOAD, 0x8000, 8);
    EXPECT_EQ(CacheSTQ_search_load(ciu(), &stq, elsewhere), nullptr);
    Cache_trans_put(rig.top()->l2->trans_pool, load);
    Cache_trans_put(rig.top()->l2->trans_pool, elsewhere);
    put_all();
}

// With "stq_ooo" the awaited store overtakes older requests that no earlier load waits for.
TEST_F(Ciu, AwaitedStoreMovesAheadWithStqOoo)
{
    ciu()->config->stq_ooo = 1;
    CacheTrans *a = store(0x5000, 8), *b = store(0x6000, 8), *c = store(0x7000, 8);
    for (CacheTrans *r : {a, b, c})
        CacheSTQ_insert(ciu(), &stq, r);
    CacheTrans *load = request(CACHE_OP_LOAD, 0x7000, 8);
    load->start_tick = 10;
    EXPECT_EQ(CacheSTQ_search_load(ciu(), &stq, load), c);
    EXPECT_EQ(order(), (std::vector<CacheTrans *>{c, a, b}));
    // A load that started earlier and waits for a keeps c behind a.
    CacheTrans *d = store(0x9000, 8);
    CacheSTQ_insert(ciu(), &stq, d);
    a->dep_tick = 5;
    load->start_tick = 20;
    load->pa = 0x9000;
    EXPECT_EQ(CacheSTQ_search_load(ciu(), &stq, load), d);
    EXPECT_EQ(order(), (std::vector<CacheTrans *>{c, a, d, b}));
    ciu()->config->stq_ooo = 0;
    Cache_trans_put(rig.top()->l2->trans_pool, load);
    put_all();
}

TEST_F(Ciu, RotationPutsTheOldestStoreBehindTheRunOfStores)
{
    CacheTrans *s1 = store(0x1000, 8), *s2 = store(0x3000, 8), *sync = request(CACHE_OP_SYNC, 0, 0);
    for (CacheTrans *r : {s1, s2, sync})
        CacheSTQ_insert(ciu(), &stq, r);
    CacheSTQ_swap_head_tail(&stq);
    EXPECT_EQ(order(), (std::vector<CacheTrans *>{s2, s1, sync}));
    put_all();
    // Only stores: the oldest becomes the newest.
    CacheTrans *t1 = store(0x1000, 8), *t2 = store(0x3000, 8);
    CacheSTQ_insert(ciu(), &stq, t1);
    CacheSTQ_insert(ciu(), &stq, t2);
    CacheSTQ_swap_head_tail(&stq);
    EXPECT_EQ(order(), (std::vector<CacheTrans *>{t2, t1}));
    put_all();
}

// Widening to the 128-byte L2 line: a source at offset 64 lands in mask word 1; its bytes and the
// target's are kept; writing the result into a line touches only masked bytes.
TEST_F(Ciu, AggregateIntoAWiderBlockAndWriteUnderTheMask)
{
    CacheTrans *target = store(0x1000, 8, 0x11);
    CacheTrans *source = store(0x1040, 4, 0x22);
    CacheSTQ_insert(ciu(), &stq, target);
    CacheSTQ_insert(ciu(), &stq, source); // another 64-byte block: appended
    ASSERT_EQ(stq.count, 2);
    CacheSTQ_aggregate(source, target, 128);
    EXPECT_EQ(target->size, 128);
    EXPECT_EQ(target->byte_mask[0], 0xFFull);
    EXPECT_EQ(target->byte_mask[1], 0xFull);
    EXPECT_EQ(target->line_data[0], 0x11);
    EXPECT_EQ(target->line_data[64], 0x22);

    uint8_t line[128];
    memset(line, 0x77, sizeof line);
    CacheSTQ_write_to_cache(rig.top()->l2->slices[0].array, line, 0x1000, 128, target->byte_mask,
                            target->line_data);
    EXPECT_EQ(line[7], 0x11);
    EXPECT_EQ(line[8], 0x77);
    EXPECT_EQ(line[67], 0x22);
    EXPECT_EQ(line[68], 0x77);
    put_all();
}

namespace
{

// A rig whose core interface unit is configured by the test; requests are drawn by hand.
struct Queues : ::testing::Test {
    CacheRig::Keys keys{{"cache/prefetch", "OFF"}};
    std::unique_ptr<CacheRig> rig;

    void build(CacheRig::Keys extra)
    {
        for (auto &k : extra)
            keys.push_back(k);
        rig = std::make_unique<CacheRig>(keys);
        rig->mode(MODE_FULL);
    }
    CIU *ciu() { return rig->top()->ciu; }
    // Keeps the slices' multiplexers asleep while the test pulls by hand (true), or gives them
    // back (false).
    void pull_by_hand(bool on)
    {
        L2Cache *l2 = rig->l2();
        if (on) saved_mux.clear();
        for (uint32_t s = 0; s < l2->config->num_slices; s++) {
            if (on) saved_mux.push_back(l2->slices[s].mux_job);
            l2->slices[s].mux_job = on ? nullptr : saved_mux[s];
        }
    }
    std::vector<job_s *> saved_mux;
    CacheTrans *request(uint16_t req_type, uint32_t op, uint64_t pa, uint16_t thread = 0)
    {
        CachesTop *top = rig->top(thread);
        CacheTrans *r = Cache_trans_get(top->l2->trans_pool);
        r->top = top;
        r->ea = r->pa = pa;
        r->size = 8;
        r->xfer_size = 128;
        r->req_type = req_type;
        r->op = (uint16_t)op;
        r->core = top->l2_core;
        r->thread = top->core_thread;
        r->l2_thread = top->l2_thread;
        r->slice = (uint8_t)L2Cache_pa2slice(top->l2->config, pa);
        r->start_tick = tsim_now();
        return r;
    }
};

} // namespace

// A demand to a line whose store waits in the slice store queue is refused; once the store moved
// on into the core store queue the demand is taken but held until the store has gone to the L2.
TEST_F(Queues, DemandWaitsBehindAStoreOfItsLine)
{
    build({{"ciu/stq_size", "1"}, {"ciu/stq_delay", "0"}});
    rig->in_job([&] {
        pull_by_hand(true);
        CIU *u = ciu();
        const L2CConfig *l2 = rig->top()->l2->config;
        uint32_t slice = L2Cache_pa2slice(l2, 0x20000);
        uint64_t other = 0x20080; // another line of the same slice
        while (L2Cache_pa2slice(l2, other) != slice)
            other += 0x80;
        CIU_recv_store(u, request(CACHE_REQ_DATA, CACHE_OP_STORE, 0x20000)); // fills the core store queue
        CacheTrans *st = request(CACHE_REQ_DATA, CACHE_OP_STORE, other);
        CIU_recv_store(u, st); // waits in the slice store queue
        CacheTrans *load = request(CACHE_REQ_DATA, CACHE_OP_LOAD, other + 8);
        EXPECT_EQ(CIU_can_recv_d_demand(u, slice, other + 8, 128), 0);
        EXPECT_EQ(CIU_recv_d_demand(u, load), 0);
        // The L2 takes the first store: the second moves into the core store queue.
        int pending = 1;
        CacheTrans *first = CIU_stq_head(u, slice, 0, &pending);
        ASSERT_NE(first, nullptr);
        CIU_stq_got_pulled(u, first, slice);
        L1Cache_store_done(rig->top()->l1, first);
        EXPECT_EQ(u->slices[slice].stq.oldest->request, st);
        EXPECT_EQ(CIU_recv_d_demand(u, load), 1);
        EXPECT_EQ(load->next, st);
        current_delay_ticks(std::max(u->config->slq_delay, u->config->wr_spacing));
        EXPECT_EQ(CIU_slq_head(u, slice, &pending), nullptr); // the store is still queued
        CacheTrans *second = CIU_stq_head(u, slice, 0, &pending);
        ASSERT_EQ(second, st);
        CIU_stq_got_pulled(u, st, slice);
        L1Cache_store_done(rig->top()->l1, st); // completed: its record is released
        EXPECT_EQ(CIU_slq_head(u, slice, &pending), load);
        CIU_slq_got_pulled(u, load, slice);
        Cache_trans_put(rig->top()->l2->trans_pool, load);
        pull_by_hand(false);
    });
    EXPECT_EQ(rig->alive(), 0u);
}

// Two levels: an empty unit puts a demand straight into the slice load queue ("slq_delay"); with
// that queue full it waits in the data demand queue ("clq_delay" + "slq_delay").
// The multiplexer's urgent store look says when only the urgency test held a ready head back (a
// plain look then takes it); a look that finds no store for any other reason (empty queue, pull
// pacing) says not, and a plain look finds none either.
TEST_F(Queues, UrgentStoreLookSaysWhenOnlyUrgencyHeldTheHead)
{
    build({{"ciu/stq_delay", "0"}});
    rig->in_job([&] {
        pull_by_hand(true);
        CIU *u = ciu();
        uint32_t slice = L2Cache_pa2slice(rig->top()->l2->config, 0x20000);
        int pending = 1, held = 7;
        EXPECT_EQ(CIU_stq_head(u, slice, 1, &pending, &held), nullptr);
        EXPECT_EQ(held, 0) << "empty";
        CacheTrans *first = request(CACHE_REQ_DATA, CACHE_OP_STORE, 0x20000);
        CIU_recv_store(u, first);
        EXPECT_EQ(CIU_stq_head(u, slice, 1, &pending, &held), nullptr);
        EXPECT_EQ(held, 1) << "ready, not yet urgent";
        current_delay_ticks(u->config->st_pri_delay + 1);
        ASSERT_EQ(CIU_stq_head(u, slice, 1, &pending, &held), first) << "urgent once it waited";
        CIU_stq_got_pulled(u, first, slice);
        L1Cache_store_done(rig->top()->l1, first);
        uint64_t other = 0x20080; // another line of the same slice
        while (L2Cache_pa2slice(rig->top()->l2->config, other) != slice)
            other += 0x80;
        CacheTrans *second = request(CACHE_REQ_DATA, CACHE_OP_STORE, other);
        CIU_recv_store(u, second);
        held = 7;
        ASSERT_GT(u->slices[slice].next_store_pull, tsim_now());
        EXPECT_EQ(CIU_stq_head(u, slice, 1, &pending, &held), nullptr);
        EXPECT_EQ(held, 0) << "paced";
        EXPECT_EQ(CIU_stq_head(u, slice, 0, &pending), nullptr);
        current_delay_ticks(u->slices[slice].next_store_pull - tsim_now());
        EXPECT_EQ(CIU_stq_head(u, slice, 1, &pending, &held), nullptr);
        EXPECT_EQ(held, 1) << "ready after the pacing, not yet urgent";
        ASSERT_EQ(CIU_stq_head(u, slice, 0, &pending), second);
        CIU_stq_got_pulled(u, second, slice);
        L1Cache_store_done(rig->top()->l1, second);
        pull_by_hand(false);
    });
    EXPECT_EQ(rig->alive(), 0u);
}

TEST_F(Queues, ReadyTicksOfTheTwoLevels)
{
    build({{"ciu/slq_size", "1"}});
    rig->in_job([&] {
        CIU *u = ciu();
        const CIUConfig *c = u->config;
        uint64_t now = tsim_now();
        CacheTrans *a = request(CACHE_REQ_DATA, CACHE_OP_LOAD, 0x40000);
        CacheTrans *b = request(CACHE_REQ_DATA, CACHE_OP_LOAD, 0x40000 + 128 * 64);
        b->slice = a->slice;
        CIU_recv_d_demand(u, a);
        CIU_recv_d_demand(u, b);
        EXPECT_EQ(a->ready_tick, now + c->slq_delay);
        EXPECT_EQ(u->slices[a->slice].slq->count, 1);
        EXPECT_EQ(b->ready_tick, now + c->clq_delay + c->slq_delay);
        EXPECT_EQ(u->ddq->count, 1);
        // A translation through the data demand path takes the page-table reload bus.
        CacheTrans *x = request(CACHE_REQ_TRANSLATE, CACHE_OP_LOAD, 0x50000);
        EXPECT_EQ(CIU_recv_translate(u, x), 1);
        EXPECT_EQ(x->ciu_queue, CIU_RBUS_PTE);
        EXPECT_EQ(x->queue, u->ddq);
        for (CacheTrans *r : {a, b, x})
            r->req_type = CACHE_REQ_L2_PREFETCH; // the L2 serves these without a reply to the L1
    });
    EXPECT_EQ(rig->alive(), 0u);
}

// "one_if_a_thread" with a one-entry idq: the thread's newer fetch replaces its queued one, which
// is cancelled; another thread cannot enter.
TEST_F(Queues, NewerFetchOfAThreadReplacesItsQueuedOne)
{
    build({{"ciu/one_if_a_thread", "true"}, {"ciu/slq_size", "1"}, {"processor/number_of_threads", "2"}});
    rig->in_job([&] {
        CIU *u = ciu();
        CacheTrans *blocker = request(CACHE_REQ_DATA, CACHE_OP_LOAD, 0x60000);
        CIU_recv_d_demand(u, blocker);
        CacheTrans *f1 = request(CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, 0x60000 + 128 * 64);
        f1->slice = blocker->slice;
        CIU_recv_i_demand(u, f1);
        ASSERT_EQ(u->idq->count, 1);
        EXPECT_EQ(CIU_can_recv_i_demand(u, 0), 1);
        EXPECT_EQ(CIU_can_recv_i_demand(u, 1), 0);
        CacheTrans *f2 = request(CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, 0x60000 + 2 * 128 * 64);
        f2->slice = blocker->slice;
        CIU_recv_i_demand(u, f2);
        EXPECT_EQ(u->idq->count, 1);
        EXPECT_EQ(u->idq->items[u->idq->head], f2);
        EXPECT_EQ(rig->top()->icache->stats.cancels, 1u);
        blocker->req_type = f2->req_type = CACHE_REQ_L2_PREFETCH;
    });
    EXPECT_EQ(rig->alive(), 0u);
}

// "stq_coals" 2: taking a store gathers the next two ready stores of its L2 line.
TEST_F(Queues, StoresGatherWhenTheL2TakesOne)
{
    build({{"ciu/stq_coals", "2"}, {"ciu/stq_delay", "0"}});
    rig->in_job([&] {
        CIU *u = ciu();
        CacheTrans *s[4];
        for (int i = 0; i < 4; i++) {
            // Blocks 0 and 64 of one line, then a third of the line and one of another line.
            uint64_t pa = i == 3 ? 0x80000 : 0x70000 + (i == 1 ? 64 : 0) + (i == 2 ? 72 : 0);
            s[i] = request(CACHE_REQ_DATA, CACHE_OP_STORE, pa);
            s[i]->slice = 0;
        }
        // Stores to another line between them keep the blocks apart at insert.
        CIU_recv_store(u, s[0]);
        CIU_recv_store(u, s[1]);
        CIU_recv_store(u, s[3]);
        CIU_recv_store(u, s[2]); // gathers into s[1] at insert
        int pending = 1;
        CacheTrans *taken = CIU_stq_head(u, 0, 0, &pending);
        ASSERT_EQ(taken, s[0]);
        CIU_stq_got_pulled(u, taken, 0);
        EXPECT_EQ(taken->size, 128);
        EXPECT_EQ(taken->byte_mask[1], 0xFFFFull); // offsets 64 and 72 of the line
        EXPECT_EQ(u->slices[0].stq.count, 1);      // the other line's store stays
        L1Cache_store_done(rig->top()->l1, taken);
    });
    CacheStatCell &gathered = rig->top()->stats->half[0].by_hit[CACHE_REQ_DATA][CACHE_OP_STORE][HIT_L2_M];
    EXPECT_EQ(gathered.count, 2u); // one at insert, one at take
    EXPECT_EQ(rig->l2()->stats.upgrades, 2u);
    EXPECT_EQ(rig->alive(), 0u);
}

// A store refused on a full store side waits for its first retry turn after a place frees. Its
// retries are passed over while the side stays full; the turn it resumes at is the one a store
// polling every retry interval would be taken at: a place freed just before a turn, at a turn's
// tick, and just after, in both the two-level and the one-level unit.
TEST_F(Queues, StoreRetryResumesAtTheTurnAPollingStoreWould)
{
    const uint64_t period = 32;
    struct Waiter {
        CIU *u;
        uint32_t slice;
        uint64_t period;
        bool park;
        uint64_t retries = 0;
        uint64_t resumed = 0;
    };
    for (bool two_levels : {true, false}) {
        for (uint64_t freed_after : {3 * period - 1, 3 * period, 3 * period + 1, 7 * period}) {
            uint64_t resumed[2];
            uint64_t retries[2];
            for (bool park : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "two_levels " << two_levels << " freed after "
                                                  << freed_after << " park " << park);
                rig.reset();
                keys = {{"cache/prefetch", "OFF"}};
                CacheRig::Keys extra{{"ciu/stq_size", "1"}, {"ciu/ssq_size", "1"}, {"ciu/stq_delay", "0"}};
                if (!two_levels) {
                    extra.push_back({"cache/l2/num_slices", "1"});
                    extra.push_back({"cache/l2/size", "512K"});
                    extra.push_back({"cache/l2/associativity", "8"});
                    extra.push_back({"cache/l2/rep_mode", "TREE_LRU"});
                    extra.push_back({"ciu/two_levels", "false"});
                }
                build(extra);
                rig->in_job([&] {
                    pull_by_hand(true);
                    CIU *u = ciu();
                    const L2CConfig *l2 = rig->top()->l2->config;
                    uint32_t slice = L2Cache_pa2slice(l2, 0x20000);
                    uint64_t other = 0x20080;
                    while (L2Cache_pa2slice(l2, other) != slice)
                        other += 0x80;
                    CIU_recv_store(u, request(CACHE_REQ_DATA, CACHE_OP_STORE, 0x20000));
                    if (two_levels) CIU_recv_store(u, request(CACHE_REQ_DATA, CACHE_OP_STORE, other));
                    ASSERT_TRUE(CIU_store_side_full(u, slice));
                    Waiter w{u, slice, period, park};
                    uint64_t start = tsim_now();
                    job_new(
                        rig->machine()->tsim, "waiter",
                        [](void *a) {
                            auto *w = static_cast<Waiter *>(a);
                            while (CIU_store_side_full(w->u, w->slice)) {
                                w->retries++;
                                if (w->park)
                                    CIU_retry_store_later(w->u, w->slice, w->period);
                                else
                                    current_delay_ticks(w->period);
                            }
                            w->resumed = tsim_now();
                        },
                        &w);
                    current_delay_ticks(freed_after);
                    EXPECT_EQ(w.resumed, 0u); // still waiting while the side is full
                    int pending = 1;
                    CacheTrans *head = CIU_stq_head(u, slice, 0, &pending);
                    ASSERT_NE(head, nullptr);
                    CIU_stq_got_pulled(u, head, slice);
                    L1Cache_store_done(rig->top()->l1, head);
                    for (uint64_t t = 0; t < 100 * period && !w.resumed; t++)
                        current_delay_ticks(1);
                    ASSERT_NE(w.resumed, 0u) << "the store never resumed";
                    resumed[park] = w.resumed - start;
                    retries[park] = w.retries;
                    // The other store, once the pull pacing lets it go.
                    for (int i = 0; i < 10000 && u->slices[slice].stq.count; i++) {
                        if (CacheTrans *rest = CIU_stq_head(u, slice, 0, &pending)) {
                            CIU_stq_got_pulled(u, rest, slice);
                            L1Cache_store_done(rig->top()->l1, rest);
                        } else {
                            current_delay_ticks(1);
                        }
                    }
                    pull_by_hand(false);
                });
                EXPECT_EQ(rig->alive(), 0u);
            }
            EXPECT_EQ(resumed[1], resumed[0]) << "two_levels " << two_levels << " freed after " << freed_after;
            EXPECT_GE(resumed[0], freed_after);
            EXPECT_LT(resumed[0], freed_after + period + 1);
            // The parked store ran once to refuse and once to resume, the polling one every turn.
            EXPECT_EQ(retries[1], 1u);
            EXPECT_GE(retries[0], freed_after / period);
        }
    }
}

// A store that the L2 refuses (its line has a queued request) holds up the stores behind it;
// with "stq_ooo" the refusal rotates the queue and the next store goes first.
TEST_F(Queues, RefusedStoreRotatesOnlyWithStqOoo)
{
    for (bool ooo : {false, true}) {
        SCOPED_TRACE(ooo);
        rig.reset();
        keys = {{"cache/prefetch", "OFF"}};
        build({{"ciu/stq_ooo", ooo ? "true" : "false"}, {"ciu/stq_delay", "0"}});
        L2Cache *l2 = rig->l2();
        const uint64_t a = 0xA0000;
        uint64_t b = a + 128; // another line of the same slice
        while (L2Cache_pa2slice(l2->config, b) != L2Cache_pa2slice(l2->config, a))
            b += 128;
        CacheLine *held = L2Cache_backdoor_insert(l2, a, CSTATE_M, 0);
        ASSERT_NE(held, nullptr);
        held->busy |= L2LINE_QUEUED;
        CacheTrans *first = request(CACHE_REQ_DATA, CACHE_OP_STORE, a);
        CacheTrans *second = request(CACHE_REQ_DATA, CACHE_OP_STORE, b);
        rig->in_job([&] {
            CIU_recv_store(ciu(), first);
            CIU_recv_store(ciu(), second);
            current_delay_ticks(5000);
            EXPECT_TRUE(first->state & CTRANS_IN_USE);
            EXPECT_EQ((second->state & CTRANS_IN_USE) == 0, ooo); // served past the refused one
            held->busy &= (uint8_t)~L2LINE_QUEUED;
        });
        EXPECT_FALSE(first->state & CTRANS_IN_USE);
        EXPECT_FALSE(second->state & CTRANS_IN_USE);
        EXPECT_EQ(rig->alive(), 0u);
    }
}

// The data reload bus: a reload arriving as the bus frees takes it at once; one finding it busy
// for less than "re_arb_delay" waits that delay in full; the store-conditional slot follows the
// data reservation.
TEST_F(Queues, ReloadBusArbitration)
{
    build({});
    rig->in_job([&] {
        CIU *u = ciu();
        const CIUConfig *c = u->config;
        uint32_t beats = c->reload_beats[CIU_RBUS_DATA];
        ASSERT_GT(beats, 0u);
        ASSERT_LT(beats, c->re_arb_delay);
        CacheTrans *r = request(CACHE_REQ_DATA, CACHE_OP_LOAD, 0x90000);
        r->ciu_queue = CIU_RBUS_DATA;
        uint64_t t0 = tsim_now();
        CIU_arbitrate_for_reload_bus(u, r);
        EXPECT_EQ(tsim_now(), t0);
        current_delay_ticks(beats);
        CIU_arbitrate_for_reload_bus(u, r);
        EXPECT_EQ(tsim_now(), t0 + beats); // back to back: beats apart
        current_delay_ticks(1);
        uint64_t t1 = tsim_now();
        CIU_arbitrate_for_reload_bus(u, r);
        EXPECT_EQ(tsim_now(), t1 + c->re_arb_delay);
        EXPECT_EQ(u->bus_busy[CIU_RBUS_DATA], t1 + c->re_arb_delay + beats);
        CIU_send_back_stcx_result(u, r);
        EXPECT_EQ(tsim_now(), t1 + c->re_arb_delay + beats + c->one_cycle);
        Cache_trans_put(rig->top()->l2->trans_pool, r);
    });
}
