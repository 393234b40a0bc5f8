// The eDRAM data arrays of the L2 and the L3 through the rig: what the configuration builds and
// drops, the listing, and the L2's machines timed by the model.
#include <gtest/gtest.h>

#include <string>

#include "processor/time/time_domain.h"
#include "cache/cache_config.h"
#include "cache/cache_stat.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/shared/edram.h"
#include "l2_rig.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"

using namespace l2rig;

namespace
{

struct Loads {
    uint64_t miss, hit;
};

Loads miss_then_hit(CacheRig &rig)
{
    Loads t{};
    in_machine(rig, [&] {
        t.miss = load(rig, BUFFER);
        t.hit = load(rig, BUFFER + 8);
    });
    return t;
}

// An L3 of one slice behind a small L2, both with an eDRAM, with the further keys.
CacheRig::Keys with_l3(CacheRig::Keys extra)
{
    CacheRig::Keys all{{"cache/l3s_per_chip", "1"},     {"cache/l3/size", "256K"},
                       {"cache/l3/num_slices", "1"},    {"cache/l3/associativity", "8"},
                       {"cache/l2/size", "64K"},        {"cache/l2/num_slices", "1"},
                       {"cache/l2/associativity", "8"}, {"cache/l2/rep_mode", "TREE_LRU"},
                       {"cache/l2/use_edram", "true"},  {"cache/l3/use_edram", "true"}};
    all.insert(all.end(), extra.begin(), extra.end());
    return keys(all);
}

} // namespace

// An L2 hit waits for the eDRAM (a high-priority read) and the fill is an eDRAM write; without
// "use_edram" nothing is built and the hit is faster.
TEST(L2EDram, HitAndFillAreTimedByTheModel)
{
    BusRegistration registration;
    uint64_t plain_hit = 0;
    {
        CacheRig rig(keys({}));
        rig.mode(MODE_FULL);
        EXPECT_EQ(rig.l2()->edram, nullptr);
        EXPECT_EQ(rig.l2()->config->edram, nullptr);
        plain_hit = miss_then_hit(rig).hit;
    }
    CacheRig rig(keys({{"cache/l2/use_edram", "true"}}));
    rig.mode(MODE_FULL);
    L2Cache *l2 = rig.l2();
    ASSERT_NE(l2->edram, nullptr);
    ASSERT_NE(l2->stats.edram, nullptr);
    ASSERT_NE(l2->config->edram->time_domain, nullptr);
    Loads t = miss_then_hit(rig);
    EXPECT_GT(t.hit, plain_hit);
    const EDramStats &s = *l2->stats.edram;
    EXPECT_EQ(s.entry[EDRAM_HI_RD].count, 1u);
    EXPECT_EQ(s.entry[EDRAM_WR].count, 1u);
    EXPECT_EQ(L2Cache_alive_trans(l2), 0u);
    EXPECT_EQ(data_cell(rig.top(), CACHE_OP_LOAD, HIT_L2).count, 1u);
    // A reset keeps the record and zeroes it.
    L2Cache_stats_reset(&l2->stats, l2->config);
    EXPECT_EQ(l2->stats.edram->entry[EDRAM_HI_RD].count, 0u);
}

// The listing shows each eDRAM under its unit; a perfect L2 drops its own and its L3's.
TEST(L2EDram, ListingAndThePerfectL2)
{
    BusRegistration registration;
    {
        CacheRig rig(with_l3({}));
        rig.mode(MODE_FULL);
        ASSERT_NE(rig.l2()->l3, nullptr);
        EXPECT_NE(rig.l2()->l3->edram, nullptr);
        SinkCapture out;
        Cache_config_print(nullptr, rig.machine(), 0);
        std::string text = out.text();
        // Listing lines print as " key value" in columns.
        EXPECT_TRUE(text_contains(text, " --L2-EDRAM--\n  num_slices +3\n")) << text;
        EXPECT_TRUE(text_contains(text, "\n edram +On\n --L3-EDRAM--\n  num_slices +3\n"));
    }
    CacheRig rig(with_l3({{"cache/l2/perfect", "true"}}));
    rig.mode(MODE_FULL);
    EXPECT_EQ(rig.l2()->edram, nullptr);
    EXPECT_EQ(rig.l2()->config->edram, nullptr);
    ASSERT_NE(rig.l2()->l3, nullptr);
    EXPECT_EQ(rig.l2()->l3->edram, nullptr);
    // The clock of a dropped eDRAM is no clock of the machine: it referred to the freed settings.
    for (time_domain *d = rig.machine()->time_domains.domains; d; d = d->next)
        EXPECT_STRNE(d->name, "L2C-edram");
}
