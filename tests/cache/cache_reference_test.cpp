// The array's look-up, victim choice and use marking against the reference cache, on random
// traces with a fixed seed.
#include <gtest/gtest.h>

#include <random>

#include "cache/cache_basic.h"
#include "cache_fixture.h"
#include "refcache.h"

namespace
{

// One row pairs a replacement id of the array with the reference policy it must agree with; both
// models are then built with the same sets and ways.
struct Case {
    uint8_t rep;
    refcache::Policy policy;
    uint32_t ways;
};

TEST(CacheReference, RandomTracesGiveTheReferenceHitsAndResidents)
{
    const Case cases[] = {
        {CACHE_REP_TREE_LRU, refcache::Policy::TreeLru, 4},
        {CACHE_REP_TREE_LRU, refcache::Policy::TreeLru, 8},
        {CACHE_REP_TREE_LRU, refcache::Policy::TreeLru, 12},
        {CACHE_REP_TREE_LRU, refcache::Policy::TreeLru, 2},
        {CACHE_REP_TREE_LRU, refcache::Policy::TreeLru, 1},
        {CACHE_REP_PERFECT_LRU, refcache::Policy::PerfectLru, 4},
        {CACHE_REP_PERFECT_LRU, refcache::Policy::PerfectLru, 8},
        {CACHE_REP_PERFECT_LRU, refcache::Policy::PerfectLru, 12},
        {CACHE_REP_FIFO, refcache::Policy::Fifo, 2},
        {CACHE_REP_PSEUDO_LRU, refcache::Policy::PseudoLru, 2},
        {CACHE_REP_ZOLT_SPECIAL, refcache::Policy::Zolt, 10},
    };
    const uint32_t sets = 4;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << ID2Name(cacheReplaceAlgName, k.rep) << " " << k.ways << " ways");
        CacheCoreConfig c = array_config(sets, k.ways, k.rep);
        CacheCore *core = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(3));
        refcache::Array ref(sets, k.ways, k.policy);
        // The seed depends only on the way count, so policies tried with equal ways see the same
        // sequence of lines and a failing access number can be reproduced.
        std::mt19937_64 random(12345 + k.ways);
        // Lines from a pool a little larger than the cache, so that hits and misses both occur.
        std::uniform_int_distribution<uint64_t> pick(0, 2 * sets * k.ways + 3);
        int hits = 0;
        for (int i = 0; i < 10000; i++) {
            // The shift by 7 picks a 128-byte line and the low seven bits of i move the offset
            // inside it, so the look-up has to ignore the offset. With 4 ways the pool has 36
            // lines for 16 places.
            uint64_t address = (pick(random) << 7) + 0x100000 + (i & 0x7F);
            CacheLine *line = Cache_search_tag(core, address, address);
            bool hit = line != nullptr;
            if (!hit) {
                line = Cache_find_victim(core, address, 0);
                ASSERT_NE(line, nullptr);
                // The test does the fill itself: without the tag and a nonzero state the next
                // search could not find this line, and the closing comparison would take the way
                // for empty.
                line->tag = address >> c.tag_shift;
                line->state = 3;
            }
            Cache_mark_used(core, line);
            ASSERT_EQ(hit, ref.access(address)) << "access " << i;
            hits += hit;
        }
        // These bounds reject a trace that almost always hits or almost always misses, since it
        // would say little about victim choice.
        EXPECT_GT(hits, 1000);
        EXPECT_LT(hits, 9000);
        // Residents are compared way by way, so both models must agree on the place of a line and
        // not only on the set's contents; an empty way counts as 0.
        for (uint32_t s = 0; s < sets; s++) {
            std::vector<uint64_t> held = ref.resident(s);
            CacheLine *base = Cache_set_records(core, s);
            for (uint32_t w = 0; w < k.ways; w++)
                EXPECT_EQ(base[w].state ? base[w].tag : 0, held[w]) << s << "/" << w;
        }
        Cache_core_delete(core);
    }
}

} // namespace
