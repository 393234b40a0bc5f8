// The L2 as a snooper and the lines that leave it: interventions through snoop entries (at the
// combined response or with early data), pushes to memory, injections through the
// cache-inhibited queue, the castout policy and the castout histories with their report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cache/cache_q.h"
#include "cache/cache_top.h"
#include "cache/l3cache.h"
#include "cache/ncu_timed.h"
#include "fabric/bus_stats.h"
#include "l2_rig.h"
#include "processor/records/axd.h"
#include "runtime/message.h"

using namespace l2rig;

namespace
{

uint64_t bus_requests(L2Cache *l2, uint16_t breq)
{
    return l2->bus->bus_stats->req[breq][BUS_STAT_REQUESTS];
}

struct L2SnoopPair : L2Full {
    explicit L2SnoopPair(const char *early = "1")
        : L2Full({{"cores_per_chip", "2"},
                  {"cache/l1s_per_l2", "1"},
                  {"cache/do_early_data", early},
                  {"cache/l1_dataless", "0"},
                  {"cache/l2_dataless", "0"}})
    {
    }
};
struct L2SnoopPairLate : L2SnoopPair {
    L2SnoopPairLate() : L2SnoopPair("0") {}
};

// A modified line read by the other L2: the holder's snoop entry supplies the bytes (the states
// follow the BOSK tables: reader Sl, holder T). With early data the holder sends them at its
// snoop, otherwise only once the combined response named it.
void modified_line_is_supplied(L2SnoopPair &t, bool early)
{
    CacheRig &rig = t.rig;
    const uint64_t value = 0x0102030405060708ull;
    uint64_t back = 0;
    CacheTrans *reader = nullptr;
    in_machine(rig, [&] {
        CacheTrans *store = request(rig, BUFFER, CACHE_OP_STORE, 0);
        memcpy(store->line_data, &value, 8);
        serve(rig, store);
        reader = request(rig, BUFFER, CACHE_OP_LOAD, 1);
        reader->data = reinterpret_cast<uint8_t *>(&back);
        serve(rig, reader);
        EXPECT_TRUE(Cache_check_state(BUFFER, BREQ_READ, 0));
    });
    L2Cache *holder = rig.l2(0);
    EXPECT_EQ(back, value);
    EXPECT_EQ(data_cell(rig.top(1), CACHE_OP_LOAD, HIT_L21).count, 1u);
    EXPECT_EQ(rig.l2_line(1, BUFFER)->state, CSTATE_Sl);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_T);
    EXPECT_EQ(holder->stats.snoop_pushes, 1u);
    EXPECT_EQ(holder->stats.push_requests, 1u);
    EXPECT_EQ((reader->flags & CTRANS_F_EARLY_DATA) != 0, early);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->busy & L2LINE_QUEUED, 0);
    EXPECT_EQ(L2Cache_alive_trans(holder), 0u);
    EXPECT_EQ(Bus_alive_trans(holder->bus), 0);
}

} // namespace

TEST_F(L2SnoopPair, ModifiedLineIsSuppliedWithEarlyData)
{
    ASSERT_TRUE(respAttrib[l2cInDomainSnpTable[BREQ_READ][CSTATE_M].resp] & RESP_ATTR_EARLY_DATA);
    modified_line_is_supplied(*this, true);
}

TEST_F(L2SnoopPairLate, ModifiedLineIsSuppliedAtTheCombinedResponse)
{
    modified_line_is_supplied(*this, false);
}

// An uncached read of a line another L2 holds modified is retried while that L2 pushes the line
// to memory with a WR_CLEAN; the read then finds the stored bytes, and the holder keeps a clean
// copy.
TEST_F(L2SnoopPair, UncachedReadOfAModifiedLineWaitsForItsPush)
{
    const uint64_t value = 0x1122334455667788ull;
    uint64_t got = 0;
    in_machine(rig, [&] {
        CacheTrans *store = request(rig, BUFFER, CACHE_OP_STORE, 0);
        memcpy(store->line_data, &value, 8);
        serve(rig, store);
        AXD a = CacheRig::axd(BUFFER, 8);
        EXPECT_EQ(NCU_recv_load(rig.thread(1), &a, reinterpret_cast<uint8_t *>(&got)), 1);
    });
    EXPECT_EQ(got, value);
    EXPECT_EQ(bus_requests(rig.l2(0), BREQ_WR_CLEAN), 1u);
    EXPECT_GE(bus_requests(rig.l2(0), BREQ_RWNITC), 2u);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_S);
    EXPECT_EQ(memcmp(rig.memory(BUFFER), &value, 8), 0);
    EXPECT_EQ(Bus_alive_trans(rig.l2(0)->bus), 0);
}

namespace
{

struct L2Inject : L2Full {
    L2Inject() : L2Full({{"cache/l1_dataless", "0"}, {"cache/l2_dataless", "0"}}) {}
    L2CSlice *slice() { return L2Cache_slice_of(l2(), BUFFER); }
    BusTrans *injection(uint16_t breq)
    {
        BusTrans *t = Cache_create_btrans(l2()->bus, 0, breq, BUFFER, l2()->line_size, 0);
        BusTrans_set_target(t, (int32_t)l2()->bus_side.agent, ~0u);
        for (uint32_t i = 0; i < l2()->line_size; i++)
            t->data[i] = (uint8_t)(i + 1);
        return t;
    }
};

} // namespace

// A prefetched line injected with its data arriving before the combined response: the confirmation
// starts the machine at once (its job did not exist) and the line is installed with the bytes.
// A modified line handed over but taken by the L3 (L3ACK) leaves the reserved copy invalid.
TEST_F(L2Inject, DataBeforeConfirmationInstallsAndAnL3AckDropsTheCopy)
{
    BusTrans *t = injection(BREQ_PREF_INJECT);
    l2()->config->pbi2L2_delay = 1000;
    uint64_t confirmed_at = 0, installed_at = 0;
    in_machine(rig, [&] {
        ASSERT_EQ(L2Cache_prepare_inject(slice(), BUFFER, t, CSTATE_Me, nullptr), 1);
        EXPECT_EQ(L2Cache_prepare_inject(slice(), BUFFER, t, CSTATE_Me, nullptr), 0); // the set is busy
        ASSERT_EQ(L2Cache_start_inject(l2(), t), 1);
        CacheQEntry *ci = Cache_q_search_by_btrans(slice()->ciq, t);
        ASSERT_NE(ci, nullptr);
        t->cresp = RESP_NULL;
        confirmed_at = tsim_now();
        L2Cache_confirm_inject(slice(), ci, t);
        while (l2()->stats.put_requests == 0)
            current_delay_ticks(1);
        installed_at = tsim_now();
    });
    CacheLine *line = rig.l2_line(0, BUFFER);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->state, CSTATE_Me);
    EXPECT_EQ(line->data[5], 6);
    EXPECT_EQ(line->busy & (L2LINE_REFILL | L2LINE_QUEUED), 0);
    EXPECT_EQ(l2()->stats.pinject_accepts, 1u);
    EXPECT_LT(installed_at - confirmed_at, 1000u); // no "pbi2L2_delay" for a job made now
    EXPECT_EQ(Cache_set_of(slice()->array, BUFFER)->miss_pending, 0);
    Bus_release_trans(t);

    BusTrans *kill = injection(BREQ_KILL_INJECT);
    in_machine(rig, [&] {
        ASSERT_EQ(L2Cache_prepare_inject(slice(), BUFFER, kill, CSTATE_M, line), 1);
        EXPECT_TRUE(line->busy & L2LINE_QUEUED);
        L2Cache_ack_inject(l2(), slice(), Cache_q_search_by_btrans(slice()->ciq, kill));
    });
    EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
    EXPECT_EQ(l2()->stats.kinject_accepts, 0u);
    EXPECT_EQ(slice()->ciq->used + slice()->coq->used, 0u);
    Bus_release_trans(kill);
}

// An injection aimed here that finds the line queued is answered 0; one aimed elsewhere is
// retried.
TEST_F(L2Inject, InjectionOfAQueuedLineIsRefused)
{
    L2Cache_backdoor_insert(l2(), BUFFER, CSTATE_S, 0);
    CacheLine *line = rig.l2_line(0, BUFFER);
    line->busy |= L2LINE_QUEUED;
    BusTrans *t = injection(BREQ_PREF_INJECT);
    EXPECT_EQ(L2Cache_snoop_inject(l2(), slice(), t, nullptr, nullptr, nullptr, 0), 0u);
    BusTrans_set_target(t, (int32_t)l2()->bus_side.agent + 1, ~0u);
    EXPECT_EQ(L2Cache_snoop_inject(l2(), slice(), t, nullptr, nullptr, nullptr, 0), (uint32_t)RESP_RTY_OTHER);
    line->busy &= (uint8_t)~L2LINE_QUEUED;
    Bus_release_trans(t);
}

TEST_F(L2Inject, InconsistentInjectionsStop)
{
    Quarn_Output_File = stderr;
    EXPECT_DEATH(
        {
            L2Cache_backdoor_insert(l2(), BUFFER, CSTATE_S, 0);
            CacheLine *line = rig.l2_line(0, BUFFER);
            BusTrans *t = injection(BREQ_PREF_INJECT);
            in_machine(rig, [&] {
                L2Cache_prepare_inject(slice(), BUFFER, t, CSTATE_Me, line);
                CacheQEntry *ci = Cache_q_search_by_btrans(slice()->ciq, t);
                L2Cache_confirm_inject(slice(), ci, t);
                line->state = CSTATE_S; // taken back before the machine installs
                L2Cache_start_inject(l2(), t);
            });
        },
        "L2-0: co caught up by CI, state=S \\.");
    EXPECT_DEATH(
        {
            BusTrans *t = injection(BREQ_PREF_INJECT);
            L2Cache_process_data(l2(), t, t->size);
        },
        "L2Cache_process_data: not expecting data.");
}

namespace
{

struct L2Castouts : L2Full {
    L2Castouts(const CacheRig::Keys &extra = {}) : L2Full(with(extra)) {}
    static CacheRig::Keys with(CacheRig::Keys extra)
    {
        for (auto kv : CacheRig::Keys{{"cache/l2/num_slices", "1"},
                                      {"cache/l2/size", "512k"},
                                      {"cache/l2/associativity", "8"},
                                      {"cache/l2/rep_mode", "LRU"}})
            extra.push_back(kv);
        return extra;
    }
    uint64_t stride()
    {
        const CacheCoreConfig *c = l2()->slices[0].array->config;
        return (uint64_t)(c->set_mask + 1) << c->index_shift;
    }
    // Puts a line of the state as the set's least recently used line, then misses in the set.
    void evict(uint8_t state)
    {
        Cache_flush_all(l2()->slices[0].array);
        for (uint32_t w = 1; w < 8; w++)
            L2Cache_backdoor_insert(l2(), BUFFER + w * stride(), CSTATE_S, 0);
        L2Cache_backdoor_insert(l2(), BUFFER, state, 1);
        in_machine(rig, [&] { load(rig, BUFFER + 8 * stride()); });
    }
};

struct L2CleanRetries : L2Castouts {
    L2CleanRetries() : L2Castouts({{"cache/l2/clean_co_retries", "2"}}) {}
};

} // namespace

// The castout policy for the victim of a miss: dirty and Ig lines always leave (an Ig line without
// data), clean ones by "co_policy" and the no-reuse areas.
TEST_F(L2Castouts, VictimsLeaveByTheCastoutPolicy)
{
    MemoryArea no_reuse{nullptr, BUFFER, BUFFER + 128};
    struct Case {
        uint8_t state;
        uint8_t policy; // coTypeName: 0 modified-only, 1 all, 2 modified-and-exclusive
        bool in_no_reuse;
        uint64_t castouts, bytes, clean_not_co, ignored;
    };
    const Case cases[] = {
        {CSTATE_Me, 0, false, 0, 0, 1, 0}, {CSTATE_Me, 2, false, 1, 128, 0, 0},
        {CSTATE_Me, 2, true, 0, 0, 0, 1},  {CSTATE_S, 2, false, 0, 0, 1, 0},
        {CSTATE_M, 0, true, 1, 128, 0, 0}, {CSTATE_Ig, 0, false, 1, 0, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << (int)k.state << " policy " << (int)k.policy << " " << k.in_no_reuse);
        l2()->config->co_policy = k.policy;
        MemoryArea *saved = noReuseMemoryAreas;
        if (k.in_no_reuse) noReuseMemoryAreas = &no_reuse;
        uint64_t castouts = bus_requests(l2(), BREQ_CASTOUT);
        uint64_t bytes = l2()->bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_BYTES];
        uint64_t clean = l2()->stats.clean_not_co, ignored = l2()->stats.ignored_cos;
        evict(k.state);
        noReuseMemoryAreas = saved;
        EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
        EXPECT_EQ(bus_requests(l2(), BREQ_CASTOUT) - castouts, k.castouts);
        EXPECT_EQ(l2()->bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_BYTES] - bytes, k.bytes);
        EXPECT_EQ(l2()->stats.clean_not_co - clean, k.clean_not_co);
        EXPECT_EQ(l2()->stats.ignored_cos - ignored, k.ignored);
    }
}

// A clean castout retried "clean_co_retries" times is given up; with 0 it is retried until it
// passes. Either end counts a castout kill: memory does not take a clean line (its answer is no
// acknowledgement).
TEST_F(L2CleanRetries, CleanCastoutIsAbandonedAfterItsRetries)
{
    Retrier r;
    Retrier_register(r, l2());
    r.addr = BUFFER;
    r.breq = BREQ_CASTOUT;
    struct Case {
        uint32_t limit;
        uint64_t sent;
        uint32_t retries_left;
    };
    for (Case k : {Case{2, 2, 3}, Case{0, 6, 0}}) {
        SCOPED_TRACE(k.limit);
        l2()->config->clean_co_retries = k.limit;
        l2()->config->co_policy = 1;
        r.retries_left = 5;
        uint64_t sent = bus_requests(l2(), BREQ_CASTOUT), kills = l2()->stats.castout_kills;
        evict(CSTATE_S);
        EXPECT_EQ(bus_requests(l2(), BREQ_CASTOUT) - sent, k.sent);
        EXPECT_EQ(r.retries_left, k.retries_left);
        EXPECT_EQ(l2()->stats.castout_kills - kills, 1u);
    }
}

namespace
{

struct L2Histories : L2Full {
    L2Histories() : L2Full({{"cache/l2/co_cache_entries", "4"}, {"cache/l2/co_cache_assoc", "2"}}) {}
};

std::string report_of(L2Cache *l2)
{
    FILE *saved = Quarn_Output_File;
    FILE *f = tmpfile();
    Quarn_Output_File = f;
    L2Cache_co_cache_print_stats(l2, 0);
    Quarn_Output_File = saved;
    std::string text(4096, '\0');
    rewind(f);
    text.resize(fread(text.data(), 1, text.size(), f));
    fclose(f);
    return text;
}

} // namespace

// The two tables: insertion counts per kind, searches and uses, removal and reduction, the
// replacement of a set's least recently used way, and the teardown report's lines.
TEST_F(L2Histories, TablesCountAndReplaceAndReport)
{
    L2Cache *l2 = this->l2();
    const uint64_t line = 128, same_set = 128 * 3; // two sets of two ways: lines 1 and 3 share set 1
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 16), -1);
    EXPECT_EQ(L2Cache_co_cache_insert(l2, line, 16), 0);
    EXPECT_EQ(L2Cache_co_cache_insert(l2, line, 16), 1);
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 16), 2);
    EXPECT_EQ(L2Cache_co_cache_insert(l2, same_set, 16), 0);
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 16), 2);    // line now most recent
    EXPECT_EQ(L2Cache_co_cache_insert(l2, 128 * 5, 16), 0); // replaces line 3
    EXPECT_EQ(L2Cache_co_cache_search(l2, same_set, 16), -1);
    EXPECT_EQ(l2->co_caches[0].replacements, 1);

    EXPECT_EQ(L2Cache_co_cache_used(l2, line, 1), 0); // table 1 is separate
    EXPECT_EQ(L2Cache_co_cache_insert(l2, line, 1), 0);
    EXPECT_EQ(L2Cache_co_cache_used(l2, line, 1), 1);
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 1), 2);
    EXPECT_EQ(L2Cache_co_cache_insert(l2, line, 1), 1); // kind 1 resets the count
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 1), 0);
    EXPECT_EQ(L2Cache_co_cache_reduce(l2, line, 1), 1); // below 0: the way empties
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 1), -1);
    EXPECT_EQ(L2Cache_co_cache_remove(l2, line, 16), 1);
    EXPECT_EQ(L2Cache_co_cache_search(l2, line, 16), -1);

    l2->co_caches[0].correct = 1;
    l2->co_caches[0].wrong = 3;
    std::string report = report_of(l2);
    EXPECT_NE(report.find("WBHT Castout Cache "), std::string::npos) << report;
    EXPECT_NE(report.find("Hits:                  2\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Misses:                3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Replacements:          1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Correct predictions: 25.00 (1 out of 4)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("L2HT Castout Cache "), std::string::npos) << report;
}

// Without tables nothing is recorded, searches give -2, and the snarf offer depends only on the
// line's snarf marks.
TEST_F(L2Full, WithoutHistoriesSearchesGiveMinusTwo)
{
    l2()->config->snarf_castouts = 2;
    EXPECT_EQ(L2Cache_co_cache_insert(l2(), 128, 16), 0);
    EXPECT_EQ(L2Cache_co_cache_search(l2(), 128, 16), -2);
    EXPECT_EQ(L2Cache_co_cache_search(l2(), 128, 1), -2);
    EXPECT_EQ(L2Cache_snarf_offer(l2(), 128, 0), 1);
    EXPECT_EQ(L2Cache_snarf_offer(l2(), 128, L2LINE_CO_SNOOPED), 0);
    l2()->config->snarf_castouts = 0;
}

// The retry monitor: more than 2000 retries in a window of 1,000,000 ticks mark the bus congested
// at the window's end; a quiet window clears the mark.
TEST_F(L2Histories, RetryMonitorMarksACongestedBus)
{
    in_machine(rig, [&] {
        current_delay_ticks(10);
        for (int i = 0; i < 2001; i++)
            L2Cache_update_retries(l2());
        EXPECT_EQ(l2()->bus_congested, 0);
        current_delay_ticks(1000001);
        L2Cache_update_retries(l2());
        EXPECT_EQ(l2()->bus_congested, 1);
        current_delay_ticks(1000001);
        L2Cache_update_retries(l2());
        EXPECT_EQ(l2()->bus_congested, 0);
    });
}

namespace
{

struct L2Partial : L2Full {
    L2Partial() : L2Full({{"cache/l1_dataless", "0"}, {"cache/l2_dataless", "0"}}) {}
    // A read/claim entry holding the line's bytes as the L3 supplied a part of them.
    CacheQEntry *entry_for(uint64_t pa)
    {
        CacheQEntry *e = Cache_q_alloc(L2Cache_slice_of(l2(), pa)->rcq, nullptr);
        e->pa = pa & ~127ull;
        e->bus_tag = 0;
        memcpy(e->data, rig.memory(e->pa, 128), 128);
        return e;
    }
};

} // namespace

// A store into a part of a line supplied by the L3 is written into the part, which goes back to
// memory as a WR_CLEAN of the part's size; the line is not installed.
TEST_F(L2Partial, StoreIntoAPartialLineWritesThePartBack)
{
    const uint64_t value = 0xA1A2A3A4A5A6A7A8ull;
    in_machine(rig, [&] {
        CacheQEntry *e = entry_for(BUFFER);
        CacheTrans *store = request(rig, BUFFER + 40, CACHE_OP_STORE);
        memcpy(store->line_data, &value, 8);
        store->hit_type = HIT_L3;
        store->part_size = 32;
        L2Cache_partial_line_loaded(l2(), L2Cache_slice_of(l2(), BUFFER)->array, store, e);
        Cache_q_free(L2Cache_slice_of(l2(), BUFFER)->rcq, e);
    });
    EXPECT_EQ(memcmp(rig.memory(BUFFER + 40), &value, 8), 0);
    EXPECT_EQ(l2()->bus->bus_stats->req[BREQ_WR_CLEAN][BUS_STAT_BYTES], 32u);
    EXPECT_EQ(l2()->stats.partial_cos, 1u);
    EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
}

TEST_F(L2Partial, PartialLinesThatCannotServeStop)
{
    Quarn_Output_File = stderr;
    struct Case {
        uint16_t op;
        uint8_t state, hit;
        const char *message;
    };
    const Case cases[] = {
        {CACHE_OP_LOAD, 0, HIT_LMEM, "Partial line not from L3\\."},
        {CACHE_OP_STORE, CTRANS_RESERVATION, HIT_L3, "Atomic store hits partial L3 line\\."},
        {CACHE_OP_DCBZ, 0, HIT_L3, "DCBZ hits partial L3 line\\."}};
    for (const Case &k : cases)
        EXPECT_DEATH(
            {
                CacheQEntry *e = entry_for(BUFFER);
                CacheTrans *r = request(rig, BUFFER, k.op, 0, k.state);
                r->hit_type = k.hit;
                r->part_size = 32;
                L2Cache_partial_line_loaded(l2(), L2Cache_slice_of(l2(), BUFFER)->array, r, e);
            },
            k.message);
}

namespace
{

struct L2Probe : L2Full {
    L2Probe() : L2Full({{"cores_per_chip", "2"}, {"cache/l1s_per_l2", "1"}}) {}
};

} // namespace

// The external driver's probe of one L2: an absent line may come, a present one by the state
// rules, one in transition or with a miss in its set not now; the driver's own L2 answers whether
// the set can be purged.
TEST_F(L2Probe, ProbeOneAnswersByPresenceTransitionAndStates)
{
    L2Cache *other = rig.l2(1);
    uint32_t driver = rig.l2(0)->index, node = rig.l2(0)->node;
    EXPECT_EQ(L2Cache_probe_one(other, BUFFER, CSTATE_S, node, driver), 1);
    L2Cache_backdoor_insert(other, BUFFER, CSTATE_M, 0);
    EXPECT_EQ(L2Cache_probe_one(other, BUFFER, CSTATE_M, node, driver), 0);
    L2Cache_backdoor_insert(other, BUFFER + 128, CSTATE_S, 0);
    EXPECT_EQ(L2Cache_probe_one(other, BUFFER + 128, CSTATE_S, node, driver),
              Cache_states_allowed_dravo(CSTATE_S, CSTATE_S, 1));
    rig.l2_line(1, BUFFER + 128)->busy |= L2LINE_QUEUED;
    EXPECT_EQ(L2Cache_probe_one(other, BUFFER + 128, CSTATE_S, node, driver), 0);
    rig.l2_line(1, BUFFER + 128)->busy &= (uint8_t)~L2LINE_QUEUED;
    CacheSet *set = Cache_set_of(L2Cache_slice_of(other, BUFFER + 256)->array, BUFFER + 256);
    set->miss_pending = 1;
    EXPECT_EQ(L2Cache_probe_one(other, BUFFER + 256, CSTATE_S, node, driver), 0);
    set->miss_pending = 0;
    EXPECT_EQ(L2Cache_probe_one(rig.l2(0), BUFFER, CSTATE_M, node, driver), 1); // own: the set can be purged
    EXPECT_EQ(L2Cache_probe(rig.l2(0), BUFFER, CSTATE_M), 0);
    EXPECT_EQ(L2Cache_probe(rig.l2(0), BUFFER + 512, CSTATE_M), 1);
}

namespace
{

struct L2ProbeWithL3 : L2Full {
    L2ProbeWithL3()
        : L2Full({{"cores_per_chip", "2"}, {"cache/l1s_per_l2", "1"}, {"cache/l3s_per_chip", "1"}})
    {
    }
};

} // namespace

// The driver's probe also asks every L3: a copy there that may not coexist with the requested
// state, or the line in an L3 read queue, answers not now.
TEST_F(L2ProbeWithL3, ProbeAsksTheL3sAfterTheL2s)
{
    ASSERT_GE(cacheGlobalConfig.num_l3s, 1u);
    auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    L2Cache *driver = rig.l2(1);
    ASSERT_NE(driver->index, (uint32_t)l3->index);
    EXPECT_EQ(L2Cache_probe(driver, BUFFER, CSTATE_M), 1);
    ASSERT_NE(L3Cache_backdoor_insert(l3, BUFFER, CSTATE_M, 0), nullptr);
    EXPECT_EQ(L2Cache_probe(driver, BUFFER, CSTATE_M), 0);
    uint64_t pa = BUFFER + 4096;
    EXPECT_EQ(L2Cache_probe(driver, pa, CSTATE_S), 1);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    CacheQEntry *e = Cache_q_alloc(slice->rdq, nullptr);
    e->pa = pa & ~(uint64_t)(l3->line_size - 1);
    EXPECT_EQ(L2Cache_probe(driver, pa, CSTATE_S), 0);
    Cache_q_free(slice->rdq, e);
    EXPECT_EQ(L2Cache_probe(driver, pa, CSTATE_S), 1);
}
