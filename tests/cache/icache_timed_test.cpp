// The timed instruction cache through the rig: fetch misses and hits, next-line prefetches and
// their refusals, "one_miss_a_thread" overwrites, reloads into fresh victims, instruction kills of
// every alias and copy, and the cancel errors.
#include <gtest/gtest.h>

#include <memory>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/icache.h"
#include "cache/l2cache.h"
#include "cache_fixture.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/run/modes.h"
#include "rig.h"

namespace
{

constexpr uint64_t CODE = 0x300000;

std::unique_ptr<CacheRig> full_rig(CacheRig::Keys extra = {})
{
    CacheRig::Keys keys{{"cache/prefetch", "OFF"}};
    for (auto &k : extra)
        keys.push_back(k);
    auto rig = std::make_unique<CacheRig>(keys);
    rig->mode(MODE_FULL);
    return rig;
}

uint32_t fetch(CacheRig &rig, uint64_t pa)
{
    AXD a = CacheRig::axd(pa, 4, AXD_KIND_FETCH);
    uint32_t word = 0;
    EXPECT_EQ(PA_Read_inst_Cached(rig.client(), &a, &word), 0u);
    return word;
}

// A fetch miss that does not wait (the core's kind).
int miss(CacheRig &rig, uint64_t ea, uint64_t pa)
{
    AXD a = CacheRig::axd(pa, 4, AXD_KIND_FETCH);
    a.ea = ea;
    return ICache_handle_miss(rig.top(), &a, nullptr, 0);
}

CacheStatCell &fetches(CachesTop *top, uint32_t hit)
{
    return top->stats->half[0].by_hit[CACHE_REQ_INSTRUCTION][CACHE_OP_LOAD][hit];
}

// Ways of the set of ea that hold pa's line.
int copies(ICache *ic, uint64_t ea, uint64_t pa)
{
    const CacheCoreConfig *c = ic->array->config;
    CacheLine *lines = Cache_set_lines(ic->array, ea);
    int n = 0;
    for (uint32_t w = 0; w < c->set_lines; w++)
        if (lines[w].state >= 2 && lines[w].tag == pa >> c->tag_shift) n++;
    return n;
}

} // namespace

// A miss waits for its line and prefetches the next one (the L2 fetches both from memory); both
// then hit.
TEST(ICacheTimed, MissPrefetchesTheNextLineAndThenHits)
{
    auto rig = full_rig();
    CachesTop *top = rig->top();
    ICache *ic = top->icache;
    ASSERT_EQ(ic->config->prefetch_distance, 1);
    uint32_t word = 0x7C0802A6;
    memcpy(rig->memory(CODE + 128), &word, 4);
    rig->in_job([&] {
        fetch(*rig, CODE);
        EXPECT_EQ(fetches(top, HIT_LMEM).count, 1u);
        EXPECT_EQ(ic->stats.pref_issued, 1u);
        current_delay_ticks(1000);
        uint64_t t = tsim_now();
        EXPECT_EQ(fetch(*rig, CODE + 128), __builtin_bswap32(word));
        fetch(*rig, CODE + 4);
        EXPECT_EQ(tsim_now(), t);
    });
    EXPECT_EQ(fetches(top, HIT_L1).count, 2u);
    EXPECT_EQ(top->stats->half[0].by_hit[CACHE_REQ_INSTRUCTION][CACHE_OP_DCBT][HIT_LMEM].count, 1u);
    EXPECT_EQ(rig->alive(), 0u);
}

// The next-line prefetch is not sent when the next line is present, in flight, its set busy, the
// queue full or the core interface unit's prefetch queue full; each outcome is counted.
TEST(ICacheTimed, NextLinePrefetchRefusals)
{
    struct Case {
        const char *name;
        CacheRig::Keys keys;
        uint64_t ICacheStats::*counter;
    } cases[] = {
        {"present", {}, &ICacheStats::pref_hit_idirs},
        // A second miss of the thread would drop the first: keep both.
        {"in flight", {{"cache/l1i/one_miss_a_thread", "false"}}, &ICacheStats::pref_hit_lmqs},
        {"queue full", {{"cache/l1i/lmq_size", "1"}}, &ICacheStats::pref_lmq_full},
        {"set busy",
         {{"cache/l1i/one_miss_per_set", "true"}, {"cache/l1i/one_miss_a_thread", "false"}},
         &ICacheStats::pref_set_busy},
        {"prefetch queue full", {{"ciu/clq_ipq_size", "0"}}, &ICacheStats::pref_ciu_full},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = full_rig(c.keys);
        ICache *ic = rig->top()->icache;
        std::string name = c.name;
        if (name == "present") ICache_preload(rig->top(), CODE + 128, CODE + 128);
        uint64_t way = 1ull << ic->array->config->way_shift;
        rig->in_job([&] {
            if (name == "in flight") {
                EXPECT_EQ(miss(*rig, CODE + 128, CODE + 128), 1);
            } else if (name == "set busy") {
                EXPECT_EQ(miss(*rig, CODE + 128 + way, CODE + 128 + way), 1);
            }
            ICache_stats_reset(&ic->stats, ic->config);
            EXPECT_EQ(miss(*rig, CODE, CODE), 1);
            EXPECT_EQ(ic->stats.*c.counter, 1u);
            EXPECT_EQ(ic->stats.pref_issued, 0u);
        });
        EXPECT_EQ(rig->alive(), 0u);
    }
}

// "one_miss_a_thread": a newer miss of the thread drops its older one, which completes without
// installing its line.
TEST(ICacheTimed, NewerMissOfTheThreadOverwritesTheOlder)
{
    auto rig = full_rig({{"cache/l1i/prefetch_distance", "0"}});
    ICache *ic = rig->top()->icache;
    rig->in_job([&] {
        EXPECT_EQ(miss(*rig, CODE, CODE), 1);
        current_delay_ticks(1);
        EXPECT_EQ(miss(*rig, CODE + 1024, CODE + 1024), 1);
        EXPECT_EQ(ic->stats.overwrites, 1u);
        EXPECT_EQ(ic->lmq->busy, 1);
    });
    EXPECT_EQ(copies(ic, CODE, CODE), 0);
    EXPECT_EQ(copies(ic, CODE + 1024, CODE + 1024), 1);
    EXPECT_EQ(rig->alive(), 0u);
}

// A reload installs into a fresh victim even when the line is present, so two ways may hold it;
// an instruction kill removes every copy, under every effective address the line may have (a
// 16 KB cache of 8 KB ways: four tried, one 4 KB apart lands in another set).
TEST(ICacheTimed, InstructionKillRemovesEveryCopyAndAlias)
{
    auto rig = full_rig({{"cache/l1i/size", "16K"}, {"cache/l1i/prefetch_distance", "0"}});
    ICache *ic = rig->top()->icache;
    ASSERT_EQ(1u << ic->array->config->way_shift, 8192u);
    ICache_preload(rig->top(), CODE, CODE);
    rig->in_job([&] { EXPECT_EQ(miss(*rig, CODE, CODE), 1); });
    EXPECT_EQ(copies(ic, CODE, CODE), 2);
    ICache_preload(rig->top(), CODE + 4096, CODE); // the same line under another page's address
    ASSERT_NE(Cache_set_of(ic->array, CODE + 4096), Cache_set_of(ic->array, CODE));
    ASSERT_EQ(copies(ic, CODE + 4096, CODE), 1);
    rig->in_job([&] { ICache_do_icbi(ic, CODE); });
    EXPECT_EQ(copies(ic, CODE, CODE), 0);
    EXPECT_EQ(copies(ic, CODE + 4096, CODE), 0);
}

TEST(ICacheTimedDeathTest, CancelErrors)
{
    auto rig = full_rig();
    CachesTop *top = rig->top();
    auto request = [&](uint16_t type, uint8_t state) {
        CacheTrans *r = Cache_trans_get(top->l2->trans_pool);
        r->req_type = type;
        r->state |= state;
        r->ea = r->pa = CODE;
        return r;
    };
    EXPECT_FATAL(ICache_cancel_ifetch(top, request(CACHE_REQ_DATA, 0)), "ICache_cancel_ifetch: not IFETCH");
    EXPECT_FATAL(ICache_cancel_ifetch(top, request(CACHE_REQ_INSTRUCTION, CTRANS_BLOCKED)),
                 "sync IFETCH is cancelled");
    CacheTrans *merged = request(CACHE_REQ_INSTRUCTION, 0);
    LMQEntry *entry = Cache_lmq_take(top->icache->lmq, CODE, merged);
    Cache_lmq_merge(top->icache->lmq, entry, request(CACHE_REQ_INSTRUCTION, 0));
    merged->miss_entry = entry;
    EXPECT_FATAL(ICache_cancel_ifetch(top, merged), "ICache_cancel_ifetch: merged");
}
