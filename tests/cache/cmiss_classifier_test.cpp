// The miss classifier: cold, coherence, conflict and capacity misses, the shared and forgetting
// cold detectors, bucket regions, and the classifier as cache arrays use it.
#include <gtest/gtest.h>

#include "cache/cache_basic.h"
#include "cache/shared/cmiss_classifier.h"
#include "cache_fixture.h"

namespace
{

// Equals 1 << 7, the shift that the bucket test (7 + 17) and the tag test (0x40 << 7) write out,
// so another line size has to change all three together.
const uint64_t LINE = 128;

// The tests change the process-wide cmissClassifierConfig, so the fixture copies it whole and puts
// it back. A test must set its flags and memory size before it creates the classifier they are
// meant for.
class Classifier : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved = cmissClassifierConfig;
        cmissClassifierConfig.flags = CMISS_ON;
        cmissClassifierConfig.memory_size = 1ull << 30;
    }
    // Runs even when an ASSERT ended the test early, so a changed flag or memory size cannot leak
    // into the next test.
    void TearDown() override { cmissClassifierConfig = saved; }
    // Line n of set s in an array of `sets` sets.
    static uint64_t addr(uint64_t n, uint64_t s = 0, uint64_t sets = 1) { return (n * sets + s) * LINE; }
    cmissClassifierConfig_s saved;
};

// Without CMISS_ON no object exists at all, and the other calls have to accept the null pointer,
// so that callers need no check of their own.
TEST_F(Classifier, OffMeansNoClassifier)
{
    cmissClassifierConfig.flags = 0;
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    EXPECT_EQ(CMissClassifier_new(&c, 1), nullptr);
    EXPECT_EQ(CMissClassifier_first_touch(nullptr, 0, 0), CMISS_NONE);
    EXPECT_EQ(CMissClassifier_touch(nullptr, 0, 0), 0);
    // These two calls return nothing to compare; they pass by coming back from a null pointer.
    CMissClassifier_invalidate(nullptr, 0);
    CMissClassifier_delete(nullptr);
}

TEST_F(Classifier, ColdThenConflictOrCapacity)
{
    // 2 sets x 1 way: 2 lines.
    CacheCoreConfig c = array_config(2, 1, CACHE_REP_TREE_LRU);
    // With 0 as the second argument a line missed twice in a row counts as a conflict. With 1, as
    // in the next test, there is a coherence detector and the same pattern gives CMISS_COHERENCE.
    CMissClassifier *k = CMissClassifier_new(&c, 0);
    ASSERT_NE(k, nullptr);
    // Addresses 0, 128, 256 and 384: with two sets, A and C fall into set 0, B and D into set 1.
    const uint64_t A = addr(0), B = addr(1), C = addr(2), D = addr(3);
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_COLD);
    EXPECT_EQ(CMissClassifier_first_touch(k, C, 0), CMISS_COLD);     // replaces A in set 0
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_CONFLICT); // 1 other line since
    EXPECT_EQ(CMissClassifier_first_touch(k, B, 0), CMISS_COLD);
    EXPECT_EQ(CMissClassifier_first_touch(k, D, 0), CMISS_COLD);
    // The capacity list is as large as the array, 2 lines. It held A and C until B and D pushed
    // both out, so A is known to the cold detector but no longer listed.
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_CAPACITY); // 2 other lines since
    // Hits keep lines in the fully associative shadow.
    EXPECT_EQ(CMissClassifier_touch(k, A, 0), 1);
    EXPECT_EQ(CMissClassifier_touch(k, C, 0), 0);
    EXPECT_EQ(CMissClassifier_touch(k, A, 0), 1);
    // The touch of C returned 0 but still entered it, in place of D. Without that entry this miss
    // would count as capacity.
    EXPECT_EQ(CMissClassifier_first_touch(k, C, 0), CMISS_CONFLICT);
    CMissClassifier_delete(k);
}

TEST_F(Classifier, CoherenceWhenTheShadowStillHoldsTheLine)
{
    CacheCoreConfig c = array_config(2, 2, CACHE_REP_TREE_LRU);
    CMissClassifier *k = CMissClassifier_new(&c, 1);
    ASSERT_NE(k->coh_det, nullptr);
    const uint64_t A = addr(0, 0, 2), B = addr(1, 0, 2), C = addr(2, 0, 2);
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_COLD);
    // The real cache loses A to a snoop; the shadow keeps it.
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_COHERENCE);
    EXPECT_EQ(CMissClassifier_first_touch(k, B, 0), CMISS_COLD);
    EXPECT_EQ(CMissClassifier_first_touch(k, C, 0), CMISS_COLD); // the shadow replaces A
    // Replaced in the shadow but still within the capacity: a conflict miss (the shadow now
    // holds C and A).
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_CONFLICT);
    // An invalidation empties the shadow's way and the capacity list's entry.
    CMissClassifier_invalidate(k, A);
    // A is now in neither the shadow nor the capacity list, but the cold detector still remembers
    // it, which leaves capacity.
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_CAPACITY);
    // The miss above entered A into both the shadow and the capacity list, so this also shows that
    // coherence is decided before conflict.
    EXPECT_EQ(CMissClassifier_first_touch(k, A, 0), CMISS_COHERENCE);
    CMissClassifier_delete(k);
}

TEST_F(Classifier, SharedColdDetectorAcrossArrays)
{
    cmissClassifierConfig.flags = CMISS_ON | CMISS_ONE_COLD_MISS;
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    CMissClassifier *first = CMissClassifier_new(&c, 0);
    CMissClassifier *second = CMissClassifier_new(&c, 0);
    EXPECT_EQ(first->cold_det, second->cold_det);
    EXPECT_EQ(CMissClassifier_first_touch(first, addr(5), 0), CMISS_COLD);
    // Not cold, because the first array already recorded the line in the shared detector. Not a
    // conflict either, because each classifier keeps its own capacity list and the second has not
    // seen the line.
    EXPECT_EQ(CMissClassifier_first_touch(second, addr(5), 0), CMISS_CAPACITY);
    // The detector lives on with its last user.
    CMissClassifier_delete(first);
    EXPECT_EQ(second->cold_det->users, 1u);
    EXPECT_EQ(CMissClassifier_first_touch(second, addr(6), 0), CMISS_COLD);
    EXPECT_EQ(CMissClassifier_first_touch(second, addr(6), 0), CMISS_CONFLICT);
    CMissClassifier *third = CMissClassifier_new(&c, 0);
    EXPECT_EQ(third->cold_det, second->cold_det);
    CMissClassifier_delete(second);
    CMissClassifier_delete(third);
    // A new classifier after all were deleted starts a new detector.
    CMissClassifier *fresh = CMissClassifier_new(&c, 0);
    EXPECT_EQ(CMissClassifier_first_touch(fresh, addr(5), 0), CMISS_COLD);
    CMissClassifier_delete(fresh);

    cmissClassifierConfig.flags = CMISS_ON;
    CMissClassifier *a = CMissClassifier_new(&c, 0), *b = CMissClassifier_new(&c, 0);
    EXPECT_NE(a->cold_det, b->cold_det);
    EXPECT_EQ(CMissClassifier_first_touch(a, addr(5), 0), CMISS_COLD);
    EXPECT_EQ(CMissClassifier_first_touch(b, addr(5), 0), CMISS_COLD);
    CMissClassifier_delete(a);
    CMissClassifier_delete(b);
}

TEST_F(Classifier, InvalidationForgetsTheLineOnlyWhenAsked)
{
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    for (bool forget : {false, true}) {
        SCOPED_TRACE(forget);
        cmissClassifierConfig.flags = CMISS_ON | (forget ? (uint32_t)CMISS_INVL_COLD_MISS : 0u);
        CMissClassifier *k = CMissClassifier_new(&c, 1);
        EXPECT_EQ(CMissClassifier_first_touch(k, addr(3), 0), CMISS_COLD);
        CMissClassifier_invalidate(k, addr(3));
        // In both passes the invalidation removes the line from the capacity list. Only with
        // CMISS_INVL_COLD_MISS does the cold detector drop it too, which turns the capacity miss
        // into a cold one.
        EXPECT_EQ(CMissClassifier_first_touch(k, addr(3), 0), forget ? CMISS_COLD : CMISS_CAPACITY);
        CMissClassifier_delete(k);
    }
}

TEST_F(Classifier, ColdBucketsCoverRegionsOfTwoToTheSeventeenLines)
{
    CacheCoreConfig c = array_config(4, 2, CACHE_REP_TREE_LRU);
    CMissClassifier *k = CMissClassifier_new(&c, 0);
    ColdMissDetector *cold = k->cold_det;
    // 7 bits for the byte within a line and 17 for the line within a bucket, so one bucket covers
    // 2^24 bytes.
    EXPECT_EQ(cold->shift, 7u + 17u);
    EXPECT_EQ(cold->mask, 63u); // 1 GB / 16 MB per bucket
    // Counts the buckets over all chains. It reads through `cold`, so it must not be called once
    // this classifier is deleted.
    auto buckets = [&] {
        int n = 0;
        for (uint32_t i = 0; i <= cold->mask; i++)
            for (ColdMissBucket *b = cold->buckets[i]; b; b = b->next)
                n++;
        return n;
    };
    const uint64_t region = 1ull << 17; // lines
    EXPECT_EQ(CMissClassifier_first_touch(k, 0, 0), CMISS_COLD);
    EXPECT_EQ(CMissClassifier_first_touch(k, (region - 1) * LINE, 0), CMISS_COLD);
    EXPECT_EQ(buckets(), 1);
    EXPECT_EQ(CMissClassifier_first_touch(k, region * LINE, 0), CMISS_COLD);
    EXPECT_EQ(buckets(), 2);
    // Regions that share a chain stay apart.
    EXPECT_EQ(CMissClassifier_first_touch(k, 64 * region * LINE, 0), CMISS_COLD);
    EXPECT_EQ(buckets(), 3);
    EXPECT_NE(CMissClassifier_first_touch(k, 0, 0), CMISS_COLD);
    CMissClassifier_delete(k);

    // Chain counts: at most 4096, at least 1.
    cmissClassifierConfig.memory_size = 1ull << 50;
    k = CMissClassifier_new(&c, 0);
    // 2^50 / 2^24 would ask for 2^26 chains, so the upper limit of 4096 applies.
    EXPECT_EQ(k->cold_det->mask, 4095u);
    CMissClassifier_delete(k);
    cmissClassifierConfig.memory_size = 0;
    k = CMissClassifier_new(&c, 0);
    EXPECT_EQ(k->cold_det->mask, 0u);
    // With a mask of 0 every region shares the single chain, and lookups there still have to work.
    EXPECT_EQ(CMissClassifier_first_touch(k, 5 * region * LINE, 0), CMISS_COLD);
    CMissClassifier_delete(k);
}

TEST_F(Classifier, ArraysOfTheFirstThreeLevelsClassifyTheirInstalls)
{
    CacheCoreConfig c = array_config(1, 2, CACHE_REP_TREE_LRU);
    CacheCore *l2 = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(2));
    CacheCore *l3 = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(3));
    ASSERT_NE(l2->classifier, nullptr);
    // Levels count from 0, so level 2 is the third and last one with a classifier.
    EXPECT_EQ(l3->classifier, nullptr);
    CacheLine *line = Cache_set_lines(l2, 0);
    line->tag = 0x40;
    line->state = 3;
    EXPECT_EQ(Cache_mark_installed(l2, line, 0, 0), CMISS_COLD);
    EXPECT_EQ(Cache_set_of(l2, 0)->bits, 0); // way 0 is most recent
    line[1].tag = 0x41;
    line[1].state = 3;
    EXPECT_EQ(Cache_mark_installed(l2, &line[1], 1, 0), CMISS_COLD);
    // A two-way tree has a single bit. Had the skipped install updated it, the bit would no longer
    // point to way 0 as most recent.
    EXPECT_EQ(Cache_set_of(l2, 0)->bits, 0); // skipped: not made most recent
    Cache_mark_used(l2, line);
    // With one set the tag is the whole line number, so the classifier knows this line by the
    // address 0x40 << 7 = 0x2000.
    EXPECT_EQ(CMissClassifier_touch(l2->classifier, 0x40ull << 7, 0), 1);
    EXPECT_EQ(Cache_mark_installed(l3, line, 0, 0), CMISS_NONE);
    Cache_core_delete(l2);
    Cache_core_delete(l3);
}

TEST(ClassifierVocabularies, ReportNames)
{
    EXPECT_STREQ(ID2Name(cacheMissName, CMISS_COHERENCE), "Coherence");
    EXPECT_STREQ(ID2Name(cacheMissName, CMISS_BKILL), "Bkill    ");
    // A kind added to the enumeration without a name in the table fails here.
    EXPECT_EQ(IDNamePair_array_size(cacheMissName), CMISS_KINDS);
    EXPECT_STREQ(ID2Name(cacheReqName, 0), "LOAD ");
    EXPECT_STREQ(ID2Name(cacheReqName, 3), "OTHER");
}

} // namespace
