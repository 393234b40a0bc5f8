// Cache arrays: creation, look-ups, replacement and victims (tree, perfect LRU, Zolt-special,
// sectored, snarf), port booking, the slice hash and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cache/cache_basic.h"
#include "cache_fixture.h"
#include "kernel/job.h"
#include "support/sink_capture.h"

namespace
{

// An array built from a configuration it owns.
class Array
{
  public:
    explicit Array(const CacheCoreConfig &config, uint32_t flags = CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(3))
        : config_(config)
    {
        core = Cache_core_new(&config_, nullptr, nullptr, flags);
    }
    ~Array() { Cache_core_delete(core); }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;

    CacheLine *way(uint64_t address, uint32_t w) { return Cache_set_lines(core, address) + w; }
    CacheSet *set(uint64_t address) { return Cache_set_of(core, address); }
    // Fills way w of the address's set with the address in the given state.
    CacheLine *fill(uint64_t address, uint32_t w, uint8_t state = 3)
    {
        CacheLine *line = way(address, w);
        line->tag = address >> config_.tag_shift;
        line->state = state;
        return line;
    }
    void use(uint64_t address, std::initializer_list<uint32_t> ways, uint32_t side = 0)
    {
        for (uint32_t w : ways)
            CacheSet_mark_MRU(set(address), &config_, w, side);
    }
    uint32_t victim(uint64_t address, uint32_t side = 0)
    {
        return CacheSet_find_victim(set(address), &config_, side);
    }
    int victim_way(uint64_t address, uint32_t side = 0)
    {
        CacheLine *line = Cache_find_victim(core, address, side);
        return line ? line->way : -1;
    }

    CacheCoreConfig config_;
    CacheCore *core;
};

const uint64_t LINE = 128;

TEST(CacheArray, CreationLaysOutLinesSetsAndPorts)
{
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU, CCORE_PERFECT);
    c.dir_ports = 3;
    c.dir_write_port = 1;
    c.dir_latency = 5;
    c.dir_repeat_rate = 2;
    Array a(c, CACHE_CORE_LEVEL(1));
    CacheCore *core = a.core;
    EXPECT_EQ(core->level, 1u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(record_of(core, i)->tag, ~0ull);
        EXPECT_EQ(record_of(core, i)->state, 0);
        EXPECT_EQ(record_of(core, i)->set, i / 2);
        EXPECT_EQ(record_of(core, i)->way, i % 2);
        // The data block holds way 0 of every set, then way 1.
        EXPECT_EQ(record_of(core, i)->data, core->data_block + (i % 2 * 4 + i / 2) * LINE);
    }
    CacheBank &bank = core->dir_bank_array[0];
    EXPECT_EQ(bank.first, &bank.ports[0]);
    EXPECT_EQ(bank.last, &bank.ports[2]);
    // A perfect array: only the first read port keeps the configured timing.
    EXPECT_EQ(bank.first->latency, 5u);
    EXPECT_EQ(bank.first->repeat, 2u);
    EXPECT_EQ(bank.last->latency, 0u);
    ASSERT_NE(bank.write, nullptr);
    EXPECT_EQ(bank.write->repeat, 0u);
    ASSERT_NE(core->data_bank_array, nullptr);
    EXPECT_EQ(core->data_bank_array[0].first, core->data_bank_array[0].last);

    Array dataless(array_config(4, 2, CACHE_REP_TREE_LRU));
    EXPECT_EQ(dataless.core->data_block, nullptr);
    EXPECT_EQ(record_of(dataless.core, 3)->data, nullptr);
    EXPECT_EQ(dataless.core->dir_bank_array[0].write, nullptr);

    // A level configured away (size 0) has an array without lines.
    CacheCoreConfig none{};
    none.dir_banks = 1;
    CacheCore_config_fix(&none, nullptr);
    CacheCore *empty = Cache_core_new(&none, nullptr, nullptr, CACHE_CORE_LEVEL(0));
    EXPECT_EQ(empty->data_block, nullptr);
    EXPECT_EQ(empty->classifier, nullptr);
    Cache_core_delete(empty);
}

TEST(CacheArray, LookUpsMatchTagAndStateFromWayZero)
{
    Array a(array_config(4, 4, CACHE_REP_TREE_LRU));
    const uint64_t x = 0x10000, y = x + 4 * LINE; // same set
    a.fill(x, 1, 2);                              // valid tag, no data
    a.fill(x, 3, 3);                              // a second copy with data
    a.fill(y, 0, 1);                              // held and lost
    EXPECT_EQ(Cache_search_tag(a.core, x, x), a.way(x, 1));
    EXPECT_EQ(Cache_search_data(a.core, x, x), a.way(x, 3));
    EXPECT_EQ(Cache_search_tag(a.core, x + LINE, x + LINE), nullptr); // other set
    EXPECT_EQ(Cache_search_tag(a.core, y, y), a.way(y, 0));           // state 1 is a tag
    EXPECT_EQ(Cache_find_coh_miss(a.core, y, y), a.way(y, 0));
    a.way(y, 0)->busy = CLINE_BUSY_A;
    EXPECT_EQ(Cache_find_coh_miss(a.core, y, y), nullptr);

    EXPECT_EQ(Cache_set_is_full(a.core, x), 0);
    a.fill(x + 8 * LINE, 2, 4);
    EXPECT_EQ(Cache_set_is_full(a.core, x), 0); // way 0's state 1 holds no valid tag
    a.way(y, 0)->state = 2;
    EXPECT_EQ(Cache_set_is_full(a.core, x), 1);
    EXPECT_EQ(Cache_can_purge_set(a.core, x), 0); // way 0 is busy with a tag
    a.way(y, 0)->busy = 0;
    EXPECT_EQ(Cache_can_purge_set(a.core, x), 1);

    EXPECT_EQ(Cache_invalidate(a.core, x, x), a.way(x, 1));
    EXPECT_EQ(a.way(x, 1)->state, 0);
    EXPECT_EQ(Cache_search_tag(a.core, x, x), a.way(x, 3));
    Cache_purge_set(a.core, x);
    for (uint32_t w = 0; w < 4; w++)
        EXPECT_EQ(a.way(x, w)->state, 0);
}

TEST(CacheReplacement, TwoWaysFollowTheLastUse)
{
    Array a(array_config(4, 2, CACHE_REP_TREE_LRU, 0));
    a.fill(0, 0);
    a.fill(0, 1);
    a.use(0, {0});
    EXPECT_EQ(a.victim_way(0), 1);
    CacheSet_mark_LRU(a.set(0), &a.config_, 0);
    EXPECT_EQ(a.victim_way(0), 0);
    a.use(0, {1, 0, 1});
    EXPECT_EQ(a.victim_way(0), 0);
}

TEST(CacheReplacement, TreeVictimsAfterUseSequences)
{
    struct Case {
        uint32_t assoc;
        std::vector<uint32_t> uses;
        uint32_t victim;
    };
    const Case cases[] = {
        {8, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
        {8, {0, 1, 2, 3, 4, 5, 6, 7, 0}, 4},
        {8, {7, 6, 5, 4, 3, 2, 1, 0}, 7},
        {4, {0, 2, 1}, 3},
        {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}, 6},
        {12, {1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1},
        {3, {0, 1, 2}, 0},
        {3, {2, 0}, 1},
        {6, {0, 1, 2, 3, 4, 5, 3}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.assoc << " ways, victim " << k.victim);
        Array a(array_config(4, k.assoc, CACHE_REP_TREE_LRU));
        for (uint32_t w : k.uses)
            a.use(0, {w});
        EXPECT_EQ(a.victim(0), k.victim);
        // Making a way the next victim overrides the tree.
        uint32_t other = (k.victim + 1) % k.assoc;
        CacheSet_mark_LRU(a.set(0), &a.config_, other);
        EXPECT_EQ(a.victim(0), other);
    }
}

TEST(CacheReplacement, InvalidFirstTryAllAndBusyLines)
{
    Array a(array_config(4, 4, CACHE_REP_TREE_LRU, CCORE_RPLC_INV_FIRST | CCORE_RPLC_TRY_ALL));
    a.fill(0, 0);
    a.way(0, 1)->busy = CLINE_BUSY_B; // invalid but busy: skipped
    EXPECT_EQ(a.victim_way(0), 2);
    a.way(0, 1)->busy = 0;
    for (uint32_t w = 0; w < 4; w++)
        a.fill(0, w);
    a.use(0, {0, 1, 2, 3});
    EXPECT_EQ(a.victim_way(0), 0);
    a.way(0, 0)->busy = CLINE_BUSY_A;
    EXPECT_EQ(a.victim_way(0), 1); // the next way after the busy victim
    a.way(0, 1)->busy = CLINE_BUSY_A;
    a.way(0, 2)->busy = CLINE_BUSY_B;
    EXPECT_EQ(a.victim_way(0), 3);
    a.way(0, 3)->busy = CLINE_BUSY_B;
    EXPECT_EQ(a.victim_way(0), -1);
    a.way(0, 2)->busy = CLINE_SECOND_MRU; // not a busy bit
    EXPECT_EQ(a.victim_way(0), 2);

    // Without "rplc_try_all" a busy victim gives none.
    Array strict(array_config(4, 4, CACHE_REP_TREE_LRU, 0));
    for (uint32_t w = 0; w < 4; w++)
        strict.fill(0, w);
    strict.use(0, {0, 1, 2, 3});
    strict.way(0, 0)->busy = CLINE_BUSY_A;
    EXPECT_EQ(strict.victim_way(0), -1);
}

TEST(CacheReplacement, PerfectLruTakesTheOldestStampLowestWayOnTies)
{
    Array a(array_config(4, 4, CACHE_REP_PERFECT_LRU, 0));
    for (uint32_t w = 0; w < 4; w++)
        a.fill(0, w);
    EXPECT_EQ(a.victim_way(0), 0);
    uint32_t stamps[] = {5, 3, 3, 7};
    for (uint32_t w = 0; w < 4; w++)
        a.way(0, w)->stamp = stamps[w];
    EXPECT_EQ(a.victim_way(0), 1);
    Cache_mark_used(a.core, a.way(0, 1));
    Cache_mark_used(a.core, a.way(0, 2));
    EXPECT_EQ(a.way(0, 2)->stamp, 2u);
    EXPECT_EQ(a.victim_way(0), 1); // stamp 1 < 2 < 5 < 7
    Cache_mark_used_or_victim(a.core, a.way(0, 3), 0, 1);
    EXPECT_EQ(a.victim_way(0), 3);

    // With "has_second_mru" a marked way 0 hides the later unmarked ways.
    Array second(array_config(4, 4, CACHE_REP_PERFECT_LRU, CCORE_HAS_SECOND_MRU));
    uint32_t s2[] = {9, 1, 4, 8};
    for (uint32_t w = 0; w < 4; w++) {
        second.fill(0, w);
        second.way(0, w)->stamp = s2[w];
    }
    second.way(0, 0)->busy = CLINE_SECOND_MRU;
    second.way(0, 2)->busy = CLINE_SECOND_MRU;
    EXPECT_EQ(second.victim_way(0), 2);
    second.way(0, 0)->busy = 0;
    EXPECT_EQ(second.victim_way(0), 1);
}

TEST(CacheReplacement, FifoKeepsNoReplacementState)
{
    Array a(array_config(4, 2, CACHE_REP_FIFO, 0));
    a.fill(0, 0);
    a.fill(0, 1);
    Cache_mark_used(a.core, a.way(0, 1));
    Cache_mark_used_or_victim(a.core, a.way(0, 0), 0, 1);
    EXPECT_EQ(a.set(0)->bits, 0);
    EXPECT_EQ(a.victim_way(0), 1);
}

TEST(CacheReplacement, ZoltSpecialExtraWaysAndSides)
{
    const uint8_t inv = CCORE_RPLC_INV_FIRST;
    // Plain: side 0 is half 0 (field bits 8-11), side 2 half 1; the field starts at way 0.
    {
        Array a(array_config(4, 10, CACHE_REP_ZOLT_SPECIAL));
        EXPECT_EQ(a.config_.tree_depth, 3);
        a.use(0, {0, 1, 2, 3, 4, 5, 6, 7});
        EXPECT_EQ(a.victim(0, 0), 8u); // the tree's way 0 is the field's way
        EXPECT_EQ(a.victim(0, 2), 9u);
        a.use(0, {8});
        EXPECT_EQ(a.set(0)->bits >> 8 & 0xF, 8);
        EXPECT_EQ(a.victim(0, 0), 0u);
        a.use(0, {0}, 1); // own side: the field follows the tree way
        EXPECT_EQ(a.set(0)->bits >> 8 & 0xF, 0);
        a.use(0, {1, 2, 3, 4, 5, 6, 7});
        EXPECT_EQ(a.victim(0, 1), 8u);
        a.use(0, {9}, 2);
        EXPECT_EQ(a.set(0)->bits >> 12 & 0xF, 9);
    }
    // Split instruction/data: the own side alternates between the extra ways through bit 7.
    {
        Array a(array_config(4, 10, CACHE_REP_ZOLT_SPECIAL, inv | CCORE_SPLIT_I_D));
        EXPECT_EQ(a.victim(0, 1), 9u);
        a.use(0, {9}, 1);
        EXPECT_EQ(a.set(0)->bits & 0x80, 0x80);
        EXPECT_EQ(a.victim(0, 1), 8u);
        a.use(0, {8}, 1);
        EXPECT_EQ(a.victim(0, 1), 9u);
        a.use(0, {0, 1, 2, 3, 4, 5, 6, 7}, 1); // no field updates when split
        EXPECT_EQ(a.victim(0, 0), 0u);
        EXPECT_EQ(a.victim_way(0, 1), 8); // invalid extra way 8 + bit 7 first
        a.fill(0, 8);
        EXPECT_EQ(a.victim_way(0, 1), 9); // then the set's rule
    }
    // Semi-private: two 4-way trees, half 1 in ways 4-7 with masks shifted by 4.
    {
        Array a(array_config(4, 10, CACHE_REP_ZOLT_SPECIAL, inv | CCORE_SEMI_PRIVATE));
        EXPECT_EQ(a.config_.tree_depth, 2);
        // Each half has its own tree.
        a.use(0, {4, 6, 5}, 2);
        EXPECT_EQ(a.victim(0, 2), 7u);
        a.use(0, {0, 2, 1}, 0);
        EXPECT_EQ(a.victim(0, 0), 3u);
        EXPECT_EQ(a.victim(0, 2), 7u);
        a.use(0, {7}, 2);
        EXPECT_EQ(a.victim(0, 2), 4u);
        a.set(0)->bits = 0;
        a.use(0, {4}, 3); // own side of half 1: field 1 = 4
        EXPECT_EQ(a.set(0)->bits >> 12 & 0xF, 4);
        a.use(0, {5, 6, 7}, 2);
        EXPECT_EQ(a.victim(0, 2), 9u);               // the tree's way is the field's: the extra way
        EXPECT_EQ(a.set(0)->bits & 0xFF & ~0x70, 0); // half 0's tree untouched
        a.use(0, {4}, 1);                            // half 0's own side does not take a way of half 1
        EXPECT_EQ(a.set(0)->bits >> 8 & 0xF, 0);
        a.use(0, {9}, 0); // h 0 != 9 & 1: nothing
        EXPECT_EQ(a.set(0)->bits >> 8 & 0xF, 0);
        a.use(0, {9}, 2);
        EXPECT_EQ(a.set(0)->bits >> 12 & 0xF, 9);
        // Invalid-first: the half's extra way, then the half's tree ways.
        EXPECT_EQ(a.victim_way(0, 2), 9);
        a.fill(0, 9);
        EXPECT_EQ(a.victim_way(0, 2), 4);
        EXPECT_EQ(a.victim_way(0, 0), 8);
    }
    // Semi-private and split: the own side takes its half's extra way.
    {
        Array a(array_config(4, 10, CACHE_REP_ZOLT_SPECIAL, CCORE_SPLIT_I_D | CCORE_SEMI_PRIVATE));
        EXPECT_EQ(a.victim(0, 1), 8u);
        EXPECT_EQ(a.victim(0, 3), 9u);
        uint16_t before = a.set(0)->bits;
        a.use(0, {9}, 3);
        EXPECT_EQ(a.set(0)->bits, before);
    }
}

TEST(CacheReplacement, SnarfVictims)
{
    Array a(array_config(4, 4, CACHE_REP_PERFECT_LRU, 0));
    a.fill(0, 0, 9);
    a.fill(0, 1, 0);
    a.fill(0, 2, 0);
    a.fill(0, 3, 7);
    EXPECT_EQ(Cache_find_victim_for_snarf(a.core, 0, 2)->way, 2); // invalid ways from the last
    const uint8_t states[] = {9, 3, 10, 7};
    for (uint32_t w = 0; w < 4; w++)
        a.fill(0, w, states[w]);
    struct Case {
        int option;
        int way;
    };
    const Case cases[] = {{1, 2}, {2, 1}, {3, 3}, {4, 2}, {5, -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.option);
        CacheLine *line = Cache_find_victim_for_snarf(a.core, 0, k.option);
        EXPECT_EQ(line ? line->way : -1, k.way);
    }
    a.way(0, 2)->busy = CLINE_BUSY_A;
    EXPECT_EQ(Cache_find_victim_for_snarf(a.core, 0, 1)->way, 1);
    EXPECT_EQ(Cache_find_victim_for_snarf(a.core, 0, 4), nullptr);
    EXPECT_EQ(Cache_find_victim_for_snarf(a.core, 0, 0)->way, 0); // the ordinary victim

    Array tree(array_config(4, 4, CACHE_REP_TREE_LRU, 0));
    for (uint32_t w = 0; w < 4; w++)
        tree.fill(0, w);
    EXPECT_EQ(Cache_find_victim_for_snarf(tree.core, 0, 0)->way, 0);
    EXPECT_FATAL(Cache_find_victim_for_snarf(tree.core, 0, 1),
                 "Cache_find_victim_for_snarf: works only with perfect LRU.");
}

TEST(CacheArray, LargeSectoredArrayStartsWithEveryRecordBlank)
{
    // 4096 sets of 8 ways of four 32-byte sectors with data: 131072 records (7 MB), large enough for
    // the huge-page backing. Every record must read exactly as a freshly built one; the data block
    // holds way 0 of every set, then way 1, a way's four sectors side by side.
    CacheCoreConfig c = array_config(4096, 8, CACHE_REP_TREE_LRU, CCORE_RPLC_INV_FIRST, 128, 32);
    Array a(c, CACHE_CORE_LEVEL(3));
    ASSERT_NE(a.core->data_block, nullptr);
    const uint64_t records = 4096ull * 8 * 4;
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < records; i++) {
        CacheLine expected{};
        expected.tag = ~0ull;
        expected.set = (uint32_t)(i / 32);
        expected.way = (uint16_t)(i / 4 % 8);
        expected.data = a.core->data_block + ((uint64_t)expected.way * 4096 + expected.set) * 128 + i % 4 * 32;
        wrong += memcmp(record_of(a.core, i), &expected, sizeof expected) != 0;
    }
    EXPECT_EQ(wrong, 0u);
    for (uint64_t s = 0; s < 4096; s++)
        wrong += a.core->sets[s].bits | a.core->sets[s].miss_pending | a.core->sets[s].flag;
    EXPECT_EQ(wrong, 0u);
}

TEST(CacheArray, SectoredSearchInvalidateAndVictim)
{
    // 4 sets of 2 ways, 128-byte lines of four 32-byte sectors.
    Array a(array_config(4, 2, CACHE_REP_TREE_LRU, CCORE_RPLC_INV_FIRST | CCORE_RPLC_TRY_ALL, 128, 32));
    EXPECT_EQ(a.config_.set_lines, 8u);
    const uint64_t x = 0x4000;
    CacheLine *base = Cache_set_lines(a.core, x);
    EXPECT_EQ(base[5].way, 1);
    int hit = -1;
    EXPECT_EQ(Cache_sector_find_victim(a.core, x, &hit), &base[0]);
    EXPECT_EQ(hit, 0);
    CacheLine *first = &base[4]; // way 1
    first->tag = x >> 7;
    first->valid_sectors = 0xF;
    for (int s = 0; s < 4; s++)
        first[s].state = 3;
    EXPECT_EQ(Cache_sector_search(a.core, x + 96), first);
    Cache_sector_invalidate(a.core, x + 64); // sector 2
    EXPECT_EQ(first[2].state, 0);
    EXPECT_EQ(first[1].state, 3);
    EXPECT_EQ(first->valid_sectors, 0xB);
    EXPECT_EQ(Cache_sector_find_victim(a.core, x + 64, &hit), first);
    EXPECT_EQ(hit, 1);
    for (int s : {0, 1, 3})
        Cache_sector_invalidate(a.core, x + 32 * s);
    EXPECT_EQ(Cache_sector_search(a.core, x), nullptr);

    // The L3 keeps a byte mask in sector_mask: the sector's index comes from the sector count, so
    // a line whose address has bits above it set loses its own sector, not a record past the line.
    ASSERT_EQ(a.core->config, &a.config_);
    a.config_.sector_mask = 31;
    const uint64_t y = 0x4180;
    CacheLine *other = Cache_set_lines(a.core, y);
    other->tag = y >> 7;
    other->valid_sectors = 0xF;
    for (int s = 0; s < 4; s++)
        other[s].state = 3;
    Cache_sector_invalidate(a.core, y + 64); // sector 2
    EXPECT_EQ(other[2].state, 0);
    EXPECT_EQ(other->valid_sectors, 0xB);

    // Both ways present with other tags: the set's rule, then the next way when busy.
    base[0].tag = 1;
    base[0].valid_sectors = 1;
    first->tag = 2;
    first->valid_sectors = 1;
    CacheSet_mark_MRU(Cache_set_of(a.core, x), &a.config_, 0, 0);
    EXPECT_EQ(Cache_sector_find_victim(a.core, x, &hit), first);
    EXPECT_EQ(hit, 0);
    first->busy = CLINE_BUSY_A;
    EXPECT_EQ(Cache_sector_find_victim(a.core, x, &hit), &base[0]);
    base[0].busy = CLINE_BUSY_B;
    EXPECT_EQ(Cache_sector_find_victim(a.core, x, &hit), nullptr);
}

TEST(CacheArray, FlushAndPrefetchMarksClearEveryLine)
{
    Array a(array_config(4, 2, CACHE_REP_TREE_LRU, 0, 128, 64));
    for (uint32_t i = 0; i < 16; i++) {
        record_of(a.core, i)->state = 9;
        record_of(a.core, i)->valid_sectors = 3;
        record_of(a.core, i)->prefetched = 1;
    }
    Cache_clear_all_pref_bit(a.core);
    EXPECT_EQ(record_of(a.core, 15)->prefetched, 0);
    EXPECT_EQ(record_of(a.core, 15)->state, 9);
    Cache_flush_all(a.core);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(record_of(a.core, i)->state, 0);
        EXPECT_EQ(record_of(a.core, i)->valid_sectors, 0);
    }
}

// A large array writes its records a chunk of sets at a time, on the first use of a set of the
// chunk; passes over the whole array leave unwritten chunks alone.
TEST(CacheArray, RecordsAreWrittenOnFirstUseOfTheirChunk)
{
    const uint32_t sets = 4096;
    Array a(array_config(sets, 8, CACHE_REP_TREE_LRU), 0);
    auto written = [&] {
        uint32_t n = 0;
        for (uint64_t s = 0; s < sets; s++)
            n += Cache_set_written(a.core, s);
        return n;
    };
    EXPECT_EQ(written(), 0u);
    Cache_flush_all(a.core);
    Cache_clear_all_pref_bit(a.core);
    EXPECT_EQ(written(), 0u);
    // Set 1000 (address 1000 * 128): its chunk is written, with the sets around it, no others.
    const uint64_t address = 1000 * LINE;
    EXPECT_EQ(Cache_search_tag(a.core, address, address), nullptr);
    EXPECT_TRUE(Cache_set_written(a.core, 1000));
    uint32_t chunk = written();
    EXPECT_GE(chunk, 1u);
    EXPECT_LE(chunk * 8 * sizeof(CacheLine), 4096u);
    EXPECT_FALSE(Cache_set_written(a.core, 0));
    EXPECT_FALSE(Cache_set_written(a.core, sets - 1));
    CacheLine *way3 = Cache_set_lines(a.core, address) + 3;
    EXPECT_EQ(way3->set, 1000u);
    EXPECT_EQ(way3->way, 3u);
    EXPECT_EQ(way3->data, a.core->data_block + (3 * sets + 1000) * LINE);
    way3->state = 9;
    way3->tag = address >> a.core->config->tag_shift;
    EXPECT_EQ(Cache_search_tag(a.core, address, address), way3);
    Cache_flush_all(a.core);
    EXPECT_EQ(way3->state, 0);
    EXPECT_EQ(written(), chunk);
}

// An array whose records would take more than 32 MB keeps each way in chunks of its own: a set
// that holds one line costs that way's records; looking through the other ways writes nothing
// (they read as never filled), and the passes over written records number them by set and way.
TEST(CacheArray, ALargeArrayWritesEachWayApart)
{
    const uint32_t sets = 65536, assoc = 12; // 12 x 56-byte records a set: 42 MB in all
    Array a(array_config(sets, assoc, CACHE_REP_TREE_LRU), 0);
    auto chunks = [&] {
        uint64_t n = 0;
        for (uint64_t c = 0; c < a.core->set_chunks * a.core->groups; c++)
            n += a.core->chunk_records[c] != nullptr;
        return n;
    };
    const uint64_t address = 1000 * LINE;
    EXPECT_EQ(Cache_search_tag(a.core, address, address), nullptr);
    EXPECT_EQ(chunks(), 0u);
    EXPECT_FALSE(Cache_set_written(a.core, 1000));
    CacheLine *victim = Cache_find_victim(a.core, address, 0);
    ASSERT_NE(victim, nullptr);
    const uint32_t v = victim->way;
    EXPECT_EQ(victim->set, 1000u);
    EXPECT_EQ(victim->data, a.core->data_block + ((uint64_t)v * sets + 1000) * LINE);
    EXPECT_EQ(chunks(), 1u);
    EXPECT_TRUE(Cache_set_written(a.core, 1000));
    victim->tag = address >> a.core->config->tag_shift;
    victim->state = 9;
    EXPECT_EQ(Cache_search_tag(a.core, address, address), victim);
    EXPECT_EQ(Cache_search_tag(a.core, address + sets * LINE, address + sets * LINE), nullptr);
    EXPECT_EQ(chunks(), 1u); // the look-ups read the other ways without writing them
    const uint32_t other = (v + 1) % assoc;
    EXPECT_EQ(Cache_peek_record(a.core, 1000, other)->tag, ~0ull);
    EXPECT_EQ(Cache_peek_record(a.core, 1000, other)->state, 0);
    // The chunk holds the way of a few neighbouring sets, no more than 256 bytes.
    uint64_t visited = 0;
    bool found = false;
    Cache_for_each_written(a.core, [&](uint64_t r, CacheLine *line) {
        visited++;
        EXPECT_EQ(r % assoc, v);
        EXPECT_EQ(line->way, v);
        EXPECT_EQ(line->set, r / assoc);
        found |= line == victim && r == 1000 * assoc + v;
    });
    EXPECT_TRUE(found);
    EXPECT_GE(visited, 1u);
    EXPECT_LE(visited * sizeof(CacheLine), 256u);
    // A second way of the set: its own chunk, found by the look-ups beside the first.
    CacheLine *second = Cache_take_record(a.core, 1000, other);
    EXPECT_EQ(second->way, other);
    EXPECT_EQ(second->set, 1000u);
    EXPECT_EQ(chunks(), 2u);
    const uint64_t alias = address + (uint64_t)sets * LINE;
    second->tag = alias >> a.core->config->tag_shift;
    second->state = 9;
    EXPECT_EQ(Cache_search_tag(a.core, alias, alias), second);
    EXPECT_EQ(Cache_search_tag(a.core, address, address), victim);
    Cache_flush_all(a.core);
    EXPECT_EQ(Cache_search_tag(a.core, address, address), nullptr);
    EXPECT_EQ(chunks(), 2u);
}

TEST(CachePorts, SnoopBookingRefusesLongWaits)
{
    CurrentMachine m(100);
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    c.dir_repeat_rate = 4;
    c.dir_latency = 3;
    c.dir_banks = 2;
    Array a(c);
    CachePort *port = a.core->dir_bank_array[1].last; // bank of address 128
    port->busy_until = 110;
    uint64_t tick = 0;
    EXPECT_EQ(Cache_port_snoop_nodelay(a.core, 128, 5, &tick), 0);
    EXPECT_EQ(tick, 110u);
    EXPECT_EQ(port->busy_until, 110u);
    EXPECT_EQ(Cache_port_snoop_nodelay(a.core, 128, 10, &tick), 1);
    EXPECT_EQ(tick, 110u);
    EXPECT_EQ(port->busy_until, 114u);
    EXPECT_EQ(a.core->dir_bank_array[0].last->busy_until, 0u);
    EXPECT_EQ(Cache_port_snoop_nodelay(a.core, 0, 0, &tick), 1); // a free port starts now
    EXPECT_EQ(tick, 100u);
}

TEST(CachePorts, ReadWriteBookingAndBusy)
{
    CurrentMachine m(50);
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    c.dir_ports = 3;
    c.dir_repeat_rate = 2;
    Array a(c);
    EXPECT_EQ(Cache_port_busy(a.core), 0);
    CacheBank *bank = &a.core->dir_bank_array[0];
    CachePortBooking b = Cache_port_read_nodelay(bank->first, nullptr);
    EXPECT_EQ(b.start, 50u);
    EXPECT_EQ(b.end, 52u);
    b = Cache_port_read_nodelay(bank->first, nullptr);
    EXPECT_EQ(b.start, 52u);
    EXPECT_EQ(Cache_port_busy(a.core), 1);

    // Without a write port a write takes the first n read ports together.
    bank->ports[1].busy_until = 60;
    EXPECT_EQ(Cache_port_write_nodelay(bank, 2, nullptr), 60u);
    EXPECT_EQ(bank->ports[0].busy_until, 62u);
    EXPECT_EQ(bank->ports[1].busy_until, 62u);
    EXPECT_EQ(bank->ports[2].busy_until, 0u);
    EXPECT_EQ(Cache_port_write_nodelay(bank, 9, nullptr), 62u); // never beyond the bank's ports
    EXPECT_EQ(bank->ports[2].busy_until, 64u);

    CacheCoreConfig w = array_config(4, 2, CACHE_REP_TREE_LRU);
    w.dir_write_port = 1;
    w.dir_repeat_rate = 7;
    Array with_write(w);
    CacheBank *wb = &with_write.core->dir_bank_array[0];
    EXPECT_EQ(Cache_port_write_nodelay(wb, 2, nullptr), 50u);
    EXPECT_EQ(wb->write->busy_until, 57u);
    EXPECT_EQ(wb->first->busy_until, 0u);
    m.set_now(58);
    EXPECT_EQ(Cache_port_busy(a.core), 1); // read ports busy until 64
    m.set_now(65);
    EXPECT_EQ(Cache_port_busy(a.core), 0);
}

TEST(CachePorts, SnoopFromAJobWaitsForTheResult)
{
    CurrentMachine m(0);
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    c.dir_latency = 3;
    c.dir_repeat_rate = 4;
    Array a(c);
    a.core->dir_bank_array[0].last->busy_until = 10;
    struct Run {
        CacheCore *core;
        int accepted[2];
        uint64_t wait[2], after[2];
    } run = {a.core, {}, {}, {}};
    job_new(
        m.machine()->tsim, "snooper",
        [](void *arg) {
            Run *r = static_cast<Run *>(arg);
            r->accepted[0] = Cache_port_snoop(r->core, 0, 2, &r->wait[0]);
            r->after[0] = Cache_now();
            r->accepted[1] = Cache_port_snoop(r->core, 0, 20, &r->wait[1]);
            r->after[1] = Cache_now();
        },
        &run);
    uint32_t stop = 0;
    tsim_run(m.machine()->tsim, &stop);
    EXPECT_EQ(run.accepted[0], 0);
    EXPECT_EQ(run.wait[0], 10u); // busy for 10 more ticks
    EXPECT_EQ(run.after[0], 0u);
    EXPECT_EQ(run.accepted[1], 1);
    EXPECT_EQ(run.after[1], 13u); // booked at 10, result after the latency
}

TEST(CacheSlices, HashBases)
{
    EXPECT_EQ(Cache_pa2slice_idx(0x7F, 7, 0), 1u); // "AKRP": bits above the line all zero
    EXPECT_EQ(Cache_pa2slice_idx(0x7F, 7, 1), 0u); // "BOSK"
    EXPECT_EQ(Cache_pa2slice_idx(0x100, 7, 1), 1u);
    EXPECT_EQ(Cache_pa2slice_idx(0x600, 7, 1), 0u); // (0x600 >> 8) = 6
    EXPECT_EQ(Cache_pa2slice_idx(3ull << 28, 7, 1), (uint32_t)(((3ull << 28) >> 8 & 0xfffff) % 3));
    EXPECT_STREQ(ID2Name(hashBaseName, 0), "AKRP");
    EXPECT_EQ(Name2ID(hashBaseName, "bosk"), 1);

    // "AKRP": T[r][S[k]] over the whole grid of r = line bits, k = the 5 bits 9 lines up.
    const uint32_t S[32] = {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 1, 0, 1, 2, 0,
                            0, 1, 2, 2, 0, 1, 2, 0, 0, 1, 2, 1, 0, 1, 2, 0};
    const uint32_t T[3][3] = {{1, 0, 2}, {2, 1, 0}, {0, 2, 1}};
    for (uint32_t line_shift : {7u, 8u}) {
        for (uint64_t r = 0; r < 32; r++) {
            for (uint64_t k = 0; k < 32; k++) {
                uint64_t address =
                    (r << line_shift) | (k << (line_shift + 9)) | (0x5ull << (line_shift + 14));
                ASSERT_EQ(Cache_pa2slice_idx(address, line_shift, 0), T[r % 3][S[k]])
                    << "r " << r << " k " << k << " shift " << line_shift;
            }
        }
    }
}

TEST(CacheDumps, PortsAndContents)
{
    CurrentMachine m(0);
    CacheCoreConfig c = array_config(1, 2, CACHE_REP_TREE_LRU, 0, 32);
    c.data_ports = 2;
    Array a(c, CACHE_CORE_LEVEL(3));
    a.core->dir_bank_array[0].ports[1].busy_until = 9;
    {
        SinkCapture out;
        Cache_core_dump(1, a.core);
        EXPECT_EQ(out.text(), "  dir_port:bank-0: 0, 9, \n  data_port:ban-0: 0, 0, \n");
    }
    CacheLine *line = a.fill(0x1240, 1, 9);
    line->line_ea = 0x5240;
    for (int b = 0; b < 32; b++)
        line->data[b] = (uint8_t)b;
    SinkCapture out;
    Cache_core_dump_contents(m.machine(), a.core, 1, 0);
    std::vector<std::string> lines = out.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " 0-0: I , 0x0000000000000000, 0xFFFFFFFFFFFFFFE0");
    EXPECT_EQ(lines[1], "  0000000000000000 0000000000000000 0000000000000000 0000000000000000 ");
    EXPECT_EQ(lines[2], " 0-1: M , 0x0000000000005240, 0x0000000000001240");
    EXPECT_EQ(lines[3], "  0001020304050607 08090a0b0c0d0e0f 1011121314151617 18191a1b1c1d1e1f ");

    // Without data, or from memory outside the machine's ranges, only the record lines.
    SinkCapture plain;
    Cache_core_dump_contents(m.machine(), a.core, 1, 1);
    EXPECT_EQ(plain.lines().size(), 2u);
}

} // namespace
