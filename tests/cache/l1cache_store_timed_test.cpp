// The timed store side of the L1 data cache through the rig: write-through without allocation,
// refusals while a reload of the line is in flight, DCBF over the L2 line, store pacing by slice,
// store-conditionals answered by the L2, and the latency a miss pays in the core interface unit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "decode/instr_info.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/run/modes.h"
#include "refcache.h"
#include "rig.h"

namespace l1cache_store_timed_test
{

namespace
{

constexpr uint64_t BUFFER = 0x200000;

CacheStatCell &cell(CachesTop *top, uint32_t op, uint32_t hit)
{
    return top->stats->half[0].by_hit[CACHE_REQ_DATA][op][hit];
}

std::unique_ptr<CacheRig> full_rig(CacheRig::Keys extra = {})
{
    CacheRig::Keys keys{
        {"cache/prefetch", "OFF"}, {"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}};
    for (auto &k : extra)
        keys.push_back(k);
    auto rig = std::make_unique<CacheRig>(keys);
    rig->mode(MODE_FULL);
    return rig;
}

uint64_t load(CacheRig &rig, uint64_t pa, InstrInfo *row = nullptr)
{
    AXD a = CacheRig::axd(pa, 8);
    a.row = row;
    uint64_t value = 0;
    EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, &value, 1, 1), 0u);
    return value;
}

uint32_t store(CacheRig &rig, uint64_t pa, uint64_t value, InstrInfo *row = nullptr)
{
    AXD a = CacheRig::axd(pa, 8, AXD_KIND_STORE);
    a.row = row;
    return Cache_PA_Write_Memory_Reg(rig.client(), &a, value, 1);
}

} // namespace

// Stores write through: a miss allocates nothing (a later load goes to the L2), a hit updates the
// L1 copy without changing the replacement state, and the bytes reach the L2's copy of the line
// (the first store misses the L2 and fetches the line from memory; the second hits it there).
TEST(L1Stores, WriteThroughWithoutAllocation)
{
    auto rig = full_rig();
    CachesTop *top = rig->top();
    rig->in_job([&] {
        EXPECT_EQ(store(*rig, BUFFER, 0x1111), 0u);
        current_delay_ticks(1000);
        EXPECT_EQ(rig->l1_line(BUFFER), nullptr);
        EXPECT_EQ(load(*rig, BUFFER), 0x1111u);
        EXPECT_EQ(cell(top, CACHE_OP_LOAD, HIT_L2).count, 1u);
        current_delay_ticks(1000); // the reload installs the line
        CacheLine *line = rig->l1_line(BUFFER);
        ASSERT_NE(line, nullptr);
        uint16_t bits = top->l1->array->sets[line->set].bits;
        EXPECT_EQ(store(*rig, BUFFER + 8, 0x2222), 0u);
        EXPECT_EQ(cell(top, CACHE_OP_STORE, HIT_L1).count, 1u);
        EXPECT_EQ(top->l1->array->sets[line->set].bits, bits);
        EXPECT_EQ(load(*rig, BUFFER + 8), 0x2222u); // from the L1 copy
        EXPECT_EQ(cell(top, CACHE_OP_LOAD, HIT_L1).count, 1u);
    });
    CacheLine *l2 = rig->l2_line(0, BUFFER);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(Cache_big_endian(l2->data, 8), 0x1111u);
    EXPECT_EQ(Cache_big_endian(l2->data + 8, 8), 0x2222u);
    EXPECT_EQ(cell(top, CACHE_OP_STORE, HIT_LMEM).count, 1u);
    EXPECT_EQ(cell(top, CACHE_OP_STORE, HIT_L2).count, 1u);
    EXPECT_EQ(rig->alive(), 0u);
}

// With 64-byte L1 lines (two per L2 line): a DCBF is refused while either line of its L2 line is
// being reloaded, and otherwise drops both lines.
TEST(L1Stores, DcbfCoversTheL2Line)
{
    auto rig = full_rig({{"cache/l1d/line_size", "64"}, {"cache/l1d/sector_size", "64"}});
    CachesTop *top = rig->top();
    ASSERT_EQ(top->l1->config->l2_ratio, 2);
    AXD dcbf = CacheRig::axd(BUFFER, 128, AXD_KIND_CACHE_FLUSH);
    rig->in_job([&] {
        AXD second = CacheRig::axd(BUFFER + 64, 8);
        static int core_entry;
        uint8_t sink[8];
        EXPECT_EQ(L1Cache_handle_miss(top, &second, sink, CACHE_OP_LOAD, &core_entry, 1, 0), -1);
        EXPECT_EQ(L1Cache_do_store(top, &dcbf, nullptr, CACHE_OP_DCBF), 0);
        EXPECT_EQ(top->l1->stats.store_hit_reload, 1u);
    });
    L1Cache_preload(top, BUFFER, BUFFER, 0);
    L1Cache_preload(top, BUFFER + 64, BUFFER + 64, 0);
    ASSERT_NE(rig->l1_line(BUFFER), nullptr);
    ASSERT_NE(rig->l1_line(BUFFER + 64), nullptr);
    rig->in_job([&] { EXPECT_EQ(L1Cache_do_store(top, &dcbf, nullptr, CACHE_OP_DCBF), 1); });
    EXPECT_EQ(rig->l1_line(BUFFER), nullptr);
    EXPECT_EQ(rig->l1_line(BUFFER + 64), nullptr);
    EXPECT_EQ(rig->alive(), 0u);
}

// "same_slice_pace" 3: a store to another line of the last store's slice waits for the pace; one
// to the same line does not; a zero-size store is accepted and sends nothing.
TEST(L1Stores, SameSlicePaceAndZeroSize)
{
    auto rig = full_rig({{"cache/l1d/same_slice_pace", "3"}});
    CachesTop *top = rig->top();
    uint64_t pace = top->l1->config->same_slice_pace;
    ASSERT_GT(pace, 0u);
    uint64_t bytes = 0;
    rig->in_job([&] {
        AXD a = CacheRig::axd(BUFFER, 8, AXD_KIND_STORE), same = CacheRig::axd(BUFFER + 8, 8, AXD_KIND_STORE);
        uint64_t next = BUFFER + 128; // another line of the same slice
        while (L2Cache_pa2slice(top->l2->config, next) != L2Cache_pa2slice(top->l2->config, BUFFER))
            next += 128;
        AXD other = CacheRig::axd(next, 8, AXD_KIND_STORE);
        uint64_t t0 = tsim_now();
        EXPECT_EQ(L1Cache_do_store(top, &a, (uint8_t *)&bytes, CACHE_OP_STORE), 1);
        EXPECT_EQ(L1Cache_do_store(top, &same, (uint8_t *)&bytes, CACHE_OP_STORE), 1);
        uint64_t t1 = tsim_now();
        EXPECT_LT(t1 - t0, pace);
        EXPECT_EQ(L1Cache_do_store(top, &other, (uint8_t *)&bytes, CACHE_OP_STORE), 1);
        EXPECT_EQ(tsim_now(), t0 + pace);
        uint32_t before = rig->alive();
        AXD empty = CacheRig::axd(BUFFER + 256, 0, AXD_KIND_STORE);
        EXPECT_EQ(L1Cache_do_store(top, &empty, (uint8_t *)&bytes, CACHE_OP_STORE), 1);
        EXPECT_EQ(rig->alive(), before);
    });
    EXPECT_EQ(rig->alive(), 0u);
}

// A store-conditional drops its L1 line before it leaves, fails (-1) without a reservation of its
// line and succeeds after a load-and-reserve; a lwarx/stwcx. loop counts exactly.
TEST(L1Stores, StoreConditionalsAnsweredByTheL2)
{
    auto rig = full_rig();
    CachesTop *top = rig->top();
    InstrInfo reserve{};
    reserve.class_flags = II_RESERVE;
    L1Cache_preload(top, BUFFER, BUFFER, 0);
    ASSERT_NE(rig->l1_line(BUFFER), nullptr);
    rig->in_job([&] {
        EXPECT_EQ(store(*rig, BUFFER, 5, &reserve), CACHE_STORE_REFUSED);
        EXPECT_EQ(rig->l1_line(BUFFER), nullptr);
        EXPECT_EQ(top->stats->misc[1], 1u);
        int iterations = 0;
        for (int done = 0; done < 1000 && iterations < 5000; iterations++) {
            uint64_t value = load(*rig, BUFFER, &reserve);
            if (store(*rig, BUFFER, value + 1, &reserve) == 0u) done++;
        }
        EXPECT_EQ(iterations, 1000); // one thread: every reservation holds
    });
    CacheLine *l2 = rig->l2_line(0, BUFFER); // the successful stores wrote the L2's copy
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(Cache_big_endian(l2->data, 8), 1000u);
    EXPECT_EQ(top->stats->misc[2], 1000u);
    EXPECT_EQ(rig->l1_line(BUFFER), nullptr); // load-and-reserve never installs
    EXPECT_EQ(rig->alive(), 0u);
}

// Every L2-served load pays "slq_delay" in the core interface unit: raising it from 2 to 5 cycles
// raises each such load by exactly 3 cycles; an L1 hit costs nothing.
TEST(L1Stores, SliceLoadQueueDelayIsPaidByEveryMiss)
{
    uint64_t miss_ticks[2] = {}, cycle = 0;
    const char *delays[2] = {"2", "5"};
    for (int k = 0; k < 2; k++) {
        auto rig = full_rig({{"ciu/slq_delay", delays[k]}});
        CachesTop *top = rig->top();
        cycle = top->ciu->config->domain && top->ciu->config->domain->ticks_per_cycle
                    ? top->ciu->config->domain->ticks_per_cycle
                    : 1;
        rig->in_job([&] {
            for (uint64_t i = 0; i < 16; i++) {
                uint64_t t = tsim_now();
                load(*rig, BUFFER + i * 128);
                uint64_t ticks = tsim_now() - t;
                if (i == 0) miss_ticks[k] = ticks;
                EXPECT_EQ(ticks, miss_ticks[k]) << i;
            }
            current_delay_ticks(1000);
            uint64_t t = tsim_now();
            load(*rig, BUFFER);
            EXPECT_EQ(tsim_now(), t);
        });
    }
    EXPECT_EQ(miss_ticks[1] - miss_ticks[0], 3 * cycle);
}

// 20,000 random loads and stores of one thread through the timed entry points hit and miss the L1
// exactly as the reference write-through cache without allocation on store misses, and leave the
// same lines in every set.
TEST(L1Stores, RandomTraceFollowsTheReferenceL1)
{
    auto rig = full_rig();
    CachesTop *top = rig->top();
    const CacheCoreConfig *c = top->l1->array->config;
    uint32_t sets = (uint32_t)(c->size / c->assoc / c->line_size);
    refcache::Array ref(sets, c->assoc, refcache::Policy::TreeLru);
    std::mt19937_64 random(2024);
    std::uniform_int_distribution<uint64_t> pick(0, 8 * sets); // twice the lines the cache holds
    int hits = 0;
    rig->in_job([&] {
        for (int i = 0; i < 20000; i++) {
            uint64_t pa = BUFFER + (pick(random) << 7) + ((uint64_t)(i & 15) << 3);
            bool is_store = (random() & 3) == 0;
            CacheStatCell &l1_hits = cell(top, is_store ? CACHE_OP_STORE : CACHE_OP_LOAD, HIT_L1);
            uint64_t before = l1_hits.count;
            if (is_store)
                store(*rig, pa, (uint64_t)i);
            else
                load(*rig, pa);
            bool hit = l1_hits.count != before;
            bool expected = is_store ? ref.contains(pa) : ref.access(pa);
            ASSERT_EQ(hit, expected) << "access " << i << (is_store ? " store" : " load");
            hits += hit;
            // The reload installs its line before the next access.
            current_delay_ticks(top->l1->config->reload2use_delay + 64);
        }
    });
    EXPECT_GT(hits, 2000);
    EXPECT_LT(hits, 18000);
    for (uint32_t s = 0; s < sets; s++) {
        std::vector<uint64_t> held = ref.resident(s);
        CacheLine *lines = Cache_set_records(top->l1->array, s);
        for (uint32_t w = 0; w < c->assoc; w++)
            EXPECT_EQ(lines[w].state >= 2 ? lines[w].tag << c->tag_shift >> 7 : 0, held[w]) << s << "/" << w;
    }
    EXPECT_EQ(rig->alive(), 0u);
}

// Page-table entries go through the core interface unit as translation requests (counted under
// "Translate") and stores: the read misses the L2 and brings the entry from memory, the write then
// hits the L2's copy of the line.
TEST(L1Stores, PageTableEntriesTravelAsTranslations)
{
    auto rig = full_rig();
    CachesTop *top = rig->top();
    Cache_put_big_endian(rig->memory(BUFFER), 8, 0x1122334455667788ull);
    rig->in_job([&] {
        AXD read = CacheRig::axd(BUFFER, 8);
        uint64_t entry[2] = {};
        EXPECT_EQ(PA_Read_pte_Cached(rig->client(), &read, entry, 1), 0u);
        EXPECT_EQ(entry[0], 0x1122334455667788ull);
        AXD write = CacheRig::axd(BUFFER + 8, 8, AXD_KIND_STORE);
        EXPECT_EQ(PA_Write_pte_Cached(rig->client(), &write, 0xAABBull, 1), 0u);
    });
    CacheLine *l2 = rig->l2_line(0, BUFFER);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(Cache_big_endian(l2->data + 8, 8), 0xAABBu);
    EXPECT_EQ(top->stats->half[0].by_hit[CACHE_REQ_TRANSLATE][CACHE_OP_LOAD][HIT_LMEM].count, 1u);
    EXPECT_EQ(top->stats->half[0].by_hit[CACHE_REQ_TRANSLATE][CACHE_OP_STORE][HIT_L2].count, 1u);
    EXPECT_EQ(rig->alive(), 0u);
}

} // namespace l1cache_store_timed_test
