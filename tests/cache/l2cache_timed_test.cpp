// The timed L2 through the rig, on the chip's bus with its memory unit: requests admitted into a
// slice, hits and misses of the read/claim machine, fills, castouts, reservations, the bus
// phase's outcomes and the multiplexer's sleep.
#include <gtest/gtest.h>

#include <functional>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "fabric/bus.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/run/modes.h"
#include "cache/cache_config.h"
#include "kernel/gate.h"
#include "l2_rig.h"
#include "runtime/message.h"

namespace l2cache_timed_test
{

using namespace l2rig;

TEST_F(L2Full, MissGoesToMemoryOverTheBusAndTheSecondLoadHitsTheL2)
{
    ASSERT_NE(l2()->bus, nullptr);
    uint64_t miss = 0, hit = 0;
    in_machine(rig, [&] {
        miss = load(rig, BUFFER);
        hit = load(rig, BUFFER + 8);
    });
    CachesTop *top = rig.top();
    EXPECT_EQ(data_cell(top, CACHE_OP_LOAD, HIT_LMEM).count, 1u);
    EXPECT_EQ(data_cell(top, CACHE_OP_LOAD, HIT_L2).count, 1u);
    EXPECT_GT(miss, hit);
    CacheLine *line = rig.l2_line(0, BUFFER);
    ASSERT_NE(line, nullptr);
    EXPECT_GE(line->state, CSTATE_S);
    EXPECT_EQ(L2Cache_alive_trans(l2()), 0u);
    EXPECT_EQ(Bus_alive_trans(l2()->bus), 0);
    EXPECT_EQ(l2()->stats.rc_requests, 2u);
}

namespace
{

// Offers a request without waiting for it; it ends by itself.
int offer(CacheTrans *r)
{
    return L2Cache_recv_trans(L2Cache_slice_of(r->top->l2, r->pa), r);
}

uint64_t bus_requests(L2Cache *l2, uint16_t breq)
{
    return l2->bus->bus_stats->req[breq][BUS_STAT_REQUESTS];
}

struct L2Coalescing : L2Full {
    L2Coalescing() : L2Full({{"cache/l2/max_coals", "1"}}) {}
};

} // namespace

// A load joins a miss in flight while a slot is free; a store to the line waits for the miss.
TEST_F(L2Coalescing, LoadsJoinAMissInFlightWhileSlotsAreFreeAndStoresWait)
{
    L2Cache *l2 = rig.l2();
    ASSERT_EQ(l2->config->max_coals, 1u);
    int joined = -1, second = -1, store = -1;
    in_machine(rig, [&] {
        ASSERT_EQ(offer(request(rig, BUFFER, CACHE_OP_LOAD)), 1);
        current_delay_ticks(1);
        joined = offer(request(rig, BUFFER + 8, CACHE_OP_LOAD));
        CacheTrans *extra = request(rig, BUFFER + 16, CACHE_OP_LOAD);
        second = offer(extra);
        CacheTrans *st = request(rig, BUFFER + 24, CACHE_OP_STORE);
        store = offer(st);
        Cache_trans_put(l2->trans_pool, extra);
        Cache_trans_put(l2->trans_pool, st);
    });
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(second, 0); // no slot left
    EXPECT_EQ(store, 0);
    EXPECT_EQ(l2->stats.coalesceds, 1u);
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L2_M).count, 1u);
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_LMEM).count, 1u);
    EXPECT_EQ(bus_requests(l2, BREQ_READ), 1u);
    EXPECT_EQ(L2Cache_alive_trans(l2), 0u);
}

// Store-conditionals: without a copy they fail at once and leave the bus alone; on a shared copy
// with the reservation they upgrade with DCLAIM and succeed.
TEST_F(L2Full, StoreConditionalFailsWithoutACopyAndUpgradesASharedOne)
{
    L2Cache *l2 = this->l2();
    CacheReservation &reservation = l2->reservations[rig.top()->l2_thread];
    CacheTrans *failed = nullptr, *won = nullptr;
    in_machine(rig, [&] {
        reservation.valid = 1;
        reservation.line = BUFFER;
        failed = request(rig, BUFFER, CACHE_OP_STORE, 0, CTRANS_RESERVATION);
        serve(rig, failed);
    });
    EXPECT_EQ(failed->hit_type, HIT_INV); // the record is back in the pool, its fields intact
    EXPECT_EQ(reservation.valid, 0);
    EXPECT_EQ(bus_requests(l2, BREQ_DCLAIM) + bus_requests(l2, BREQ_RWITM), 0u);
    EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);

    L2Cache_backdoor_insert(l2, BUFFER + 128, CSTATE_S, 0);
    in_machine(rig, [&] {
        serve(rig, request(rig, BUFFER + 128, CACHE_OP_LOAD, 0, CTRANS_RESERVATION)); // sets it
        EXPECT_EQ(reservation.valid, 1);
        won = request(rig, BUFFER + 128, CACHE_OP_STORE, 0, CTRANS_RESERVATION);
        serve(rig, won);
    });
    EXPECT_EQ(won->hit_type, HIT_L2);
    EXPECT_EQ(bus_requests(l2, BREQ_DCLAIM), 1u);
    EXPECT_EQ(l2->stats.dclaims, 1u);
    EXPECT_EQ(reservation.valid, 0); // cleared by the successful store
    CacheLine *line = rig.l2_line(0, BUFFER + 128);
    ASSERT_NE(line, nullptr);
    EXPECT_GE(line->state, CSTATE_M);
    EXPECT_EQ(L2Cache_alive_trans(l2), 0u);
}

// DCBF of an absent line completes at once as Inv behind a castout machine that flushes it.
TEST_F(L2Full, FlushOfAnAbsentLineCompletesAtOnceBehindACastout)
{
    L2Cache *l2 = this->l2();
    CacheTrans *flush = nullptr;
    int taken = -1;
    uint64_t waited = ~0ull;
    in_machine(rig, [&] {
        flush = request(rig, BUFFER, CACHE_OP_DCBF);
        uint64_t start = tsim_now();
        taken = offer(flush);
        waited = tsim_now() - start;
    });
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(flush->hit_type, HIT_INV);
    EXPECT_EQ(waited, l2->slices[0].array->dir_bank_array[0].first->latency); // only the directory
    EXPECT_EQ(l2->stats.flush_hits, 1u);
    EXPECT_EQ(l2->stats.co_requests, 1u);
    EXPECT_EQ(bus_requests(l2, BREQ_FLUSH), 1u);
}

namespace
{

struct L2Pair : L2Full {
    L2Pair() : L2Full({{"cores_per_chip", "2"}, {"cache/l1s_per_l2", "1"}}) {}
};

} // namespace

// A line modified in one L2 is read by the other: the holder supplies it from its snoop answer
// and the two states follow the tables (BOSK: the reader Sl, the holder T).
TEST_F(L2Pair, ReadOfAModifiedLineIsSuppliedByTheHolder)
{
    ASSERT_EQ(cacheGlobalConfig.num_l2s, 2u);
    L2Cache *holder = rig.l2(0), *reader = rig.l2(1);
    ASSERT_EQ(rig.top(1)->l2, reader);
    in_machine(rig, [&] {
        serve(rig, request(rig, BUFFER, CACHE_OP_STORE, 0));
        EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_M);
        load(rig, BUFFER, 1);
        EXPECT_TRUE(Cache_check_state(BUFFER, BREQ_READ, 0));
    });
    EXPECT_EQ(data_cell(rig.top(1), CACHE_OP_LOAD, HIT_L21).count, 1u);
    EXPECT_EQ(rig.l2_line(1, BUFFER)->state, CSTATE_Sl);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_T);
    EXPECT_EQ(holder->stats.snoop_pushes, 1u);
    EXPECT_EQ(Bus_alive_trans(holder->bus), 0);
    EXPECT_EQ(L2Cache_alive_trans(reader), 0u);
}

namespace
{

struct L2OneSlice : L2Full {
    L2OneSlice(const CacheRig::Keys &extra = {}) : L2Full(with_one_slice(extra)) {}
    static CacheRig::Keys with_one_slice(CacheRig::Keys extra)
    {
        extra.push_back({"cache/l2/num_slices", "1"});
        extra.push_back({"cache/l2/size", "512k"});
        extra.push_back({"cache/l2/associativity", "8"});
        extra.push_back({"cache/l2/rep_mode", "LRU"});
        return extra;
    }
    // The distance between two lines of one set of the slice array.
    uint64_t set_stride()
    {
        const CacheCoreConfig *c = l2()->slices[0].array->config;
        return (uint64_t)(c->set_mask + 1) << c->index_shift;
    }
    uint32_t assoc() { return l2()->slices[0].array->config->assoc; }
};

struct L2WithData : L2OneSlice {
    L2WithData() : L2OneSlice({{"cache/l1_dataless", "0"}, {"cache/l2_dataless", "0"}}) {}
};

// Restores the good-reuse list a test replaced.
struct GoodReuse {
    MemoryArea area{};
    MemoryArea *saved = goodReuseMemoryAreas;
    GoodReuse(uint64_t start, uint64_t end)
    {
        area.start = start;
        area.end = end;
        goodReuseMemoryAreas = &area;
    }
    ~GoodReuse() { goodReuseMemoryAreas = saved; }
};

} // namespace

// Victims inside a good-reuse area are spared and counted; when every way is such a line the
// least recently used of them is taken after all, so that the miss still completes.
TEST_F(L2OneSlice, GoodReuseVictimsAreSparedUnlessNothingElseIsLeft)
{
    const uint64_t stride = set_stride(), area_end = BUFFER + stride * assoc();
    GoodReuse reuse(BUFFER, area_end);
    struct Case {
        uint32_t spared_lines; // lines of the set inside the area
        uint64_t least_stuck, most_stuck;
    };
    for (Case k : {Case{assoc() - 1, 1, assoc() - 1}, Case{assoc(), assoc() + 1, assoc() + 1}}) {
        SCOPED_TRACE(k.spared_lines);
        CacheCore *array = l2()->slices[0].array;
        Cache_flush_all(array);
        l2()->stats.stuck_lines = 0;
        uint64_t outside = area_end + stride * 8; // same set, outside the area, used last
        for (uint32_t w = 0; w < k.spared_lines; w++)
            L2Cache_backdoor_insert(l2(), BUFFER + w * stride, CSTATE_S, 0);
        if (k.spared_lines < assoc()) L2Cache_backdoor_insert(l2(), outside, CSTATE_S, 0);
        uint64_t miss = area_end + stride * 16;
        in_machine(rig, [&] { load(rig, miss); });
        EXPECT_NE(rig.l2_line(0, miss), nullptr);
        EXPECT_GE(l2()->stats.stuck_lines, k.least_stuck);
        EXPECT_LE(l2()->stats.stuck_lines, k.most_stuck);
        if (k.spared_lines < assoc()) {
            EXPECT_EQ(rig.l2_line(0, outside), nullptr);
            for (uint32_t w = 0; w < k.spared_lines; w++)
                EXPECT_NE(rig.l2_line(0, BUFFER + w * stride), nullptr);
        }
        EXPECT_EQ(L2Cache_alive_trans(l2()), 0u);
    }
}

// Two misses to one set: the second waits for the first, retrying every "reissue_delay".
TEST_F(L2OneSlice, SecondMissToABusySetRetries)
{
    ASSERT_TRUE(l2()->slices[0].array->config->options & CCORE_ONE_MISS_PER_SET);
    in_machine(rig, [&] {
        ASSERT_EQ(offer(request(rig, BUFFER, CACHE_OP_LOAD)), 1);
        current_delay_ticks(1);
        ASSERT_EQ(offer(request(rig, BUFFER + set_stride(), CACHE_OP_LOAD)), 1);
    });
    EXPECT_GT(l2()->stats.reissues, 0u);
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_LMEM).count, 2u);
    EXPECT_NE(rig.l2_line(0, BUFFER), nullptr);
    EXPECT_NE(rig.l2_line(0, BUFFER + set_stride()), nullptr);
}

// A stored value survives its line's eviction: the castout writes it to memory, and a later
// miss reads it back.
TEST_F(L2WithData, DirtyVictimIsCastOutToMemoryAndReadBack)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t back[8] = {};
    in_machine(rig, [&] {
        CacheTrans *store = request(rig, BUFFER + 8, CACHE_OP_STORE);
        memcpy(store->line_data, bytes, 8);
        serve(rig, store);
        CacheLine *line = rig.l2_line(0, BUFFER);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(memcmp(line->data + 8, bytes, 8), 0);
        for (uint32_t w = 1; w <= assoc(); w++)
            load(rig, BUFFER + w * set_stride());
        for (int i = 0; i < 1000 && Bus_alive_trans(l2()->bus); i++)
            current_delay_ticks(100); // the castout's data reaches memory
        EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
        EXPECT_EQ(memcmp(rig.memory(BUFFER + 8), bytes, 8), 0);
        CacheTrans *reload = request(rig, BUFFER + 8, CACHE_OP_LOAD);
        reload->data = back;
        serve(rig, reload);
    });
    EXPECT_EQ(memcmp(back, bytes, 8), 0);
    EXPECT_GE(l2()->stats.castouts, 1u);
}

TEST_F(L2Full, CombinedResponseWithoutAValidStateStops)
{
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            L2CSlice *slice = L2Cache_slice_of(l2(), BUFFER);
            CacheQEntry *entry = Cache_q_alloc(slice->rcq, nullptr);
            BusTrans trans{};
            trans.bus = l2()->bus;
            trans.agent = (uint16_t)l2()->bus_side.agent;
            trans.addr = BUFFER;
            trans.breq = BREQ_READ;
            trans.flags = BTRANS_FROM_L2;
            trans.cresp = RESP_NULL;
            entry->btrans = &trans;
            entry->pa = BUFFER;
            L2Cache_process_cresp(l2(), &trans);
        },
        "L2Cache_recv_own_cresp: bad resp NULL for 0x0000000000200000/READ");
}

// With nothing held by any core interface unit the multiplexer sleeps on its counter; a wake-up
// runs one pass and puts it back to sleep.
TEST_F(L2Full, MultiplexerSleepsUntilWoken)
{
    L2CSlice *slice = &l2()->slices[0];
    in_machine(rig, [&] {
        current_delay_ticks(1000);
        EXPECT_EQ(counter_get(job_counter(slice->mux_job)), 1);
        job_set(slice->mux_job, 0);
        current_delay_ticks(100);
        EXPECT_EQ(counter_get(job_counter(slice->mux_job)), 1);
    });
}

// A DCBTST of a line held in T claims it with a background KILL: the requester is served at
// once with state M and hit type L2, and only the end of the fill waits for the KILL.
TEST_F(L2Full, ClaimOfATLineFinishesBeforeItsBackgroundKill)
{
    ASSERT_TRUE(l2()->config->use_bg_kill);
    L2Cache_backdoor_insert(l2(), BUFFER, CSTATE_T, 0);
    in_machine(rig, [&] { ASSERT_EQ(offer(request(rig, BUFFER, CACHE_OP_DCBTST)), 1); });
    CacheStatCell &served = data_cell(rig.top(), CACHE_OP_DCBTST, HIT_L2);
    EXPECT_EQ(served.count, 1u);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_M);
    EXPECT_EQ(bus_requests(l2(), BREQ_KILL), 1u);
    EXPECT_EQ(l2()->stats.bg_kills, 1u);
    EXPECT_LT(served.ticks, l2()->stats.rc_latency); // the machine stayed for the KILL
    EXPECT_EQ(Bus_alive_trans(l2()->bus), 0);
}

// Every retry of a miss backs off (r & 31) + 16 L2 cycles and counts "Snoop_retries".
TEST_F(L2Full, RetriedMissBacksOffAndIsResent)
{
    Retrier r;
    r.l2 = l2();
    r.addr = BUFFER;
    r.retries_left = 3;
    BusAgent *agent = nullptr;
    r.agent = (uint32_t)Bus_register_l3c(l2()->bus, &r, "retrier", 1, 1, &agent, retrier_snoop, 0, nullptr, 0,
                                         retrier_data, 0, nullptr);
    uint64_t plain = 0, retried = 0;
    in_machine(rig, [&] {
        load(rig, BUFFER + 8 * 128); // the memory unit's first access costs more
        plain = load(rig, BUFFER + 4 * 128);
        retried = load(rig, BUFFER);
    });
    EXPECT_EQ(r.retries_left, 0u);
    EXPECT_EQ(l2()->stats.snoop_retries, 3u);
    uint64_t cycle = l2()->bus_side.cycle;
    EXPECT_GE(retried, plain + 3 * 16 * cycle);
    EXPECT_LE(retried, plain + 3 * (47 + 100) * cycle); // the back-offs and three more bus tries
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_LMEM).count, 3u);
}

namespace
{

struct L2MergeAndKill : L2Full {
    L2MergeAndKill() : L2Full({{"cache/l2/rcq_merge_stores", "1"}, {"cache/l2/wb_init_wr_kill", "1"}}) {}
};

void mask_all(CacheTrans *r, uint32_t bytes)
{
    r->byte_mask[0] = r->byte_mask[1] = 0;
    for (uint32_t i = 0; i < bytes; i++)
        r->byte_mask[i / 64] |= 1ull << (i % 64);
    r->size = (uint16_t)bytes;
}

} // namespace

// A store joins a store in flight to its line with "rcq_merge_stores": it is done at once as
// L2_M, and its bytes travel in the first one's mask.
TEST_F(L2MergeAndKill, StoreMergesIntoAStoreInFlight)
{
    CacheTrans *first = nullptr;
    int merged = -1;
    in_machine(rig, [&] {
        first = request(rig, BUFFER + 8, CACHE_OP_STORE);
        ASSERT_EQ(offer(first), 1);
        current_delay_ticks(1);
        CacheTrans *second = request(rig, BUFFER + 64, CACHE_OP_STORE);
        merged = offer(second);
        EXPECT_EQ(second->hit_type, HIT_L2_M);
        EXPECT_EQ(first->pa, BUFFER); // widened to the line
        EXPECT_EQ(first->byte_mask[0], 0xFFull << 8);
        EXPECT_EQ(first->byte_mask[1], 0xFFull);
    });
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(l2()->stats.store_merged, 1u);
    EXPECT_EQ(bus_requests(l2(), BREQ_RWITM), 1u);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_M);
}

// A full-line store to a no-reuse area with "wb_init_wr_kill" never allocates the line: it leaves
// as WR_KILL through the castout queue; the same store elsewhere allocates.
TEST_F(L2MergeAndKill, FullLineStoreToANoReuseAreaLeavesAsWriteKill)
{
    MemoryArea area{nullptr, BUFFER, BUFFER + 0x10000};
    MemoryArea *saved = noReuseMemoryAreas;
    noReuseMemoryAreas = &area;
    in_machine(rig, [&] {
        for (uint64_t pa : {BUFFER, BUFFER + 0x20000}) {
            CacheTrans *store = request(rig, pa, CACHE_OP_STORE);
            mask_all(store, l2()->line_size);
            serve(rig, store);
        }
    });
    noReuseMemoryAreas = saved;
    EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
    EXPECT_NE(rig.l2_line(0, BUFFER + 0x20000), nullptr);
    EXPECT_EQ(l2()->stats.wr_kills, 1u);
    EXPECT_EQ(bus_requests(l2(), BREQ_WR_KILL), 1u);
    EXPECT_EQ(bus_requests(l2(), BREQ_RWITM), 1u);
    EXPECT_EQ(Bus_alive_trans(l2()->bus), 0);
}

namespace
{

struct L2Outcomes : L2Full {
    Retrier r;
    void SetUp() override
    {
        L2Full::SetUp();
        r.l2 = l2();
        r.addr = BUFFER;
        BusAgent *agent = nullptr;
        r.agent = (uint32_t)Bus_register_l3c(l2()->bus, &r, "retrier", 1, 1, &agent, retrier_snoop, 0,
                                             nullptr, 0, retrier_data, 0, nullptr);
    }
};

} // namespace

// Outcomes of a retried claim: a lost copy (RTY_RWITM) makes it an RWITM of an invalid line,
// resent after a back-off; a scope not resolved is resent at once at system scope.
TEST_F(L2Outcomes, RetriedClaimBecomesRwitmOrChangesItsScope)
{
    struct Case {
        uint32_t answer;
        uint64_t rwitm, pump_changes, back_offs;
    };
    for (Case k : {Case{RESP_RTY_RWITM, 1, 0, 1}, Case{RESP_PUMP_SCOPE, 0, 1, 0}}) {
        SCOPED_TRACE(k.answer);
        Cache_flush_all(L2Cache_slice_of(l2(), BUFFER)->array);
        L2Cache_backdoor_insert(l2(), BUFFER, CSTATE_S, 0);
        uint64_t dclaims = bus_requests(l2(), BREQ_DCLAIM), rwitms = bus_requests(l2(), BREQ_RWITM);
        uint64_t pumps = l2()->stats.pump_changes, backs = l2()->stats.snoop_retries;
        r.answer = k.answer;
        r.retries_left = 1;
        in_machine(rig, [&] { serve(rig, request(rig, BUFFER, CACHE_OP_STORE)); });
        EXPECT_EQ(r.retries_left, 0u);
        EXPECT_EQ(bus_requests(l2(), BREQ_RWITM) - rwitms, k.rwitm);
        EXPECT_EQ(bus_requests(l2(), BREQ_DCLAIM) - dclaims, 2 - k.rwitm);
        EXPECT_EQ(l2()->stats.pump_changes - pumps, k.pump_changes);
        EXPECT_EQ(l2()->stats.snoop_retries - backs, k.back_offs);
        EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_M);
    }
}

namespace
{

// An agent that only listens: at every combined response on the bus it checks the line's states
// across the L2s.
struct StateChecker {
    Retrier quiet; // answers NULL
    uint64_t checked = 0, bad = 0;
};

void checker_cresp(void *unit, BusTrans *trans)
{
    auto *c = reinterpret_cast<StateChecker *>(unit);
    if (trans->breq > BREQ_KILL) return;
    c->checked++;
    if (!Cache_check_state(trans->addr & ~127ull, trans->breq, 0)) c->bad++;
}

} // namespace

// Two cores on two L2s load and store at random over 512 lines (fixed seed, 50,000 requests):
// every request ends, every line's states stay consistent across the L2s at every combined
// response and after each request, and nothing is left on the bus.
TEST_F(L2Pair, RandomTrafficKeepsTheLineStatesConsistent)
{
    constexpr int OPS = 25000, LINES = 512;
    StateChecker checker;
    checker.quiet.l2 = rig.l2(0);
    BusAgent *agent = nullptr;
    checker.quiet.agent =
        (uint32_t)Bus_register_l3c(rig.l2(0)->bus, &checker, "checker", 1, 1, &agent, retrier_snoop, 0,
                                   checker_cresp, 0, retrier_data, 0, nullptr);
    struct Driver {
        L2Pair *test;
        int thread;
        uint32_t seed;
        int done = 0, bad_states = 0;
        volatile uint32_t *running;
    };
    volatile uint32_t running = 2;
    Driver drivers[2] = {{this, 0, 12345u, 0, 0, &running}, {this, 1, 777u, 0, 0, &running}};
    for (Driver &d : drivers)
        job_new(
            rig.machine()->tsim, "random-driver",
            [](void *a) {
                auto *d = static_cast<Driver *>(a);
                for (int i = 0; i < OPS; i++) {
                    d->seed = d->seed * 1103515245u + 12345u;
                    uint64_t pa = BUFFER + ((d->seed >> 8) % LINES) * 128 + ((d->seed >> 4) & 7) * 8;
                    uint16_t op = (d->seed >> 20) % 3 == 0 ? CACHE_OP_STORE : CACHE_OP_LOAD;
                    serve(d->test->rig, request(d->test->rig, pa, op, d->thread));
                    if (!Cache_check_state(pa & ~127ull, BREQ_READ, 0)) d->bad_states++;
                    d->done++;
                }
                *d->running = *d->running - 1;
            },
            &d);
    struct Stopper {
        volatile uint32_t *running;
        uint32_t stop;
    } stopper{&running, 0};
    job_new(
        rig.machine()->tsim, "stopper",
        [](void *a) {
            auto *s = static_cast<Stopper *>(a);
            for (int i = 0; i < 2000000 && *s->running; i++)
                current_delay_ticks(1000);
            s->stop = 1;
        },
        &stopper);
    tsim_run(rig.machine()->tsim, &stopper.stop);
    for (Driver &d : drivers) {
        EXPECT_EQ(d.done, OPS);
        EXPECT_EQ(d.bad_states, 0);
    }
    EXPECT_GT(checker.checked, (uint64_t)OPS / 2); // most requests went to the bus
    EXPECT_EQ(checker.bad, 0u);
    for (uint64_t line = 0; line < LINES; line++) {
        uint8_t states[2] = {};
        L2Cache_line_states(BUFFER + line * 128, states, 2);
        EXPECT_TRUE(Cache_check_state(BUFFER + line * 128, BREQ_READ, 0))
            << "line " << line << ": states " << (int)states[0] << ", " << (int)states[1];
    }
    in_machine(rig, [] {});
    EXPECT_EQ(Bus_alive_trans(rig.l2(0)->bus), 0);
}

// Machines with perfect L1s, one after the other: each one's read/claim requests pass a gate of
// its own kernel, and the first machine's gate does not outlive it.
TEST(L2PerfectL1Gate, EachMachineInSequenceHasItsOwnGate)
{
    BusRegistration registration;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(globalL2CacheGate, nullptr);
        {
            CacheRig rig(keys({{"cache/perfect", "on"}}));
            rig.mode(MODE_FULL);
            ASSERT_NE(globalL2CacheGate, nullptr);
            EXPECT_EQ(globalL2CacheGate->tsim, rig.machine()->tsim);
            in_machine(rig, [&] {
                load(rig, BUFFER);
                load(rig, BUFFER + 8);
            });
            EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L2).count, 1u);
            EXPECT_EQ(globalL2CacheGate->count, 0u);
        }
    }
    EXPECT_EQ(globalL2CacheGate, nullptr);
}

} // namespace l2cache_timed_test
