// Data-network timing: durations, the moment the destination is told, ring direction choice,
// route occupancy, and the address phase's reflection timing.
#include <gtest/gtest.h>

#include <vector>

#include "fabric/bus_data.h"

namespace
{

// A configuration of a 2-tick bus cycle, fixed for 128-byte lines.
BusConfig fixed(void (*edit)(BusConfig *) = nullptr)
{
    BusConfig c;
    Bus_config_defaults(&c);
    if (edit) edit(&c);
    Bus_config_derive(&c, 128, 2);
    return c;
}

struct Net {
    BusConfig config;
    std::vector<std::vector<SimCycle>> segs;
    std::vector<BusSub> subs;
    BusDataNet net{};
    Net(const BusConfig &c, uint32_t positions)
        : config(c), segs(Bus_num_subs(&c), std::vector<SimCycle>(positions))
    {
        subs.resize(segs.size());
        for (size_t s = 0; s < subs.size(); s++) {
            subs[s] = BusSub{};
            subs[s].index = (uint32_t)s;
            subs[s].seg = segs[s].data();
        }
        net = BusDataNet{&config, subs.data(), (uint32_t)subs.size(), positions, 2};
    }
};

TEST(BusData, DurationAndTheMomentTheDestinationIsTold)
{
    BusConfig c = fixed();
    EXPECT_EQ(Bus_data_duration(128, &c, 2), 16u); // 8 beats of 2 ticks
    EXPECT_EQ(Bus_data_duration(4, &c, 2), 16u);   // still min_data
    BusConfig narrow = fixed([](BusConfig *k) { k->sub_width = 4; });
    EXPECT_EQ(Bus_data_duration(128, &narrow, 2), 64u);

    Net xbar(c, 4);
    BusSubGrant g = Bus_arbitrate_subbus(&xbar.net, 0, 3, 0, false, 100, 100, 16);
    EXPECT_EQ(g.told, 116u);
    EXPECT_EQ(g.last_data_end, 116u);
    Net critical(fixed([](BusConfig *k) { k->critical_word_1st = 1; }), 4);
    g = Bus_arbitrate_subbus(&critical.net, 0, 3, 0, false, 100, 100, 16);
    EXPECT_EQ(g.told, 102u);
}

TEST(BusData, RingDirectionsAndOccupancy)
{
    // Uni-ring, 8 positions, 6 -> 1 with one backward sub-bus: forward 3 hops beats backward 5.
    Net uni(
        fixed([](BusConfig *k) { k->type = BUS_TYPE_UNI_RING, k->sub_buses = 2, k->reverse_sub_buses = 1; }),
        8);
    EXPECT_EQ(Bus_hops(&uni.config, 6, 1, 8, false), 3u);
    BusSubGrant g = Bus_arbitrate_subbus(&uni.net, 6, 1, 0, false, 10, 10, 16);
    EXPECT_EQ(g.direction, 1);
    EXPECT_EQ(g.sub, 1);
    // Segments 6, 7, 0 are busy one stage (2 ticks) after another; the told tick is the end.
    EXPECT_EQ(uni.segs[1][6], 26u);
    EXPECT_EQ(uni.segs[1][7], 28u);
    EXPECT_EQ(uni.segs[1][0], 30u);
    EXPECT_EQ(g.last_data_end, 30u);
    EXPECT_EQ(g.told, 30u); // (32 - 16) - 2 + 16
    // A second transfer over the same segments waits for them.
    g = Bus_arbitrate_subbus(&uni.net, 6, 1, 0, false, 12, 12, 16);
    EXPECT_EQ(g.start, 26u);

    // Bi-ring, 4 positions, 0 -> 2: equal distances go forward.
    Net bi(fixed([](BusConfig *k) { k->type = BUS_TYPE_BI_RING, k->sub_buses = 2; }), 4);
    g = Bus_arbitrate_subbus(&bi.net, 0, 2, 0, false, 0, 0, 16);
    EXPECT_EQ(g.direction, 1);
    EXPECT_EQ(g.sub, 0);
    EXPECT_EQ(bi.segs[0][0], 16u);
    EXPECT_EQ(bi.segs[0][1], 18u);
    // The next transfer on the same route takes the idle sub-bus.
    g = Bus_arbitrate_subbus(&bi.net, 0, 2, 0, false, 0, 0, 16);
    EXPECT_EQ(g.sub, 1);
    // 0 -> 3 goes backward, one hop.
    g = Bus_arbitrate_subbus(&bi.net, 0, 3, 0, false, 0, 0, 16);
    EXPECT_EQ(g.direction, -1);
    EXPECT_EQ(Bus_hops(&bi.config, 0, 3, 4, false), 1u);
    // Memory bypass: one hop and no ring occupancy.
    g = Bus_arbitrate_subbus(&bi.net, 2, 0, 0, true, 50, 50, 16);
    EXPECT_EQ(g.sub, -1);
    EXPECT_EQ(Bus_hops(&bi.config, 2, 0, 4, true), 1u);

    // Broadcast takes the least busy sub-bus.
    Net broadcast(fixed([](BusConfig *k) { k->type = BUS_TYPE_BROADCAST, k->sub_buses = 2; }), 4);
    broadcast.subs[0].busy_until = 40;
    g = Bus_arbitrate_subbus(&broadcast.net, 0, 1, 0, false, 0, 0, 16);
    EXPECT_EQ(g.sub, 1);
    EXPECT_EQ(broadcast.subs[1].busy_until, 16u);
}

TEST(BusData, ReflectionTiming)
{
    BusConfig c = fixed();
    SimCycle slot = 0, aligned = 0;
    // Started at 5: aligned 6, arrival 8, slot 10, snooped at 12.
    EXPECT_EQ(Bus_noac_snoop_tick(&c, 2, 5, 5, &slot, &aligned), 12u);
    EXPECT_EQ(aligned, 6u);
    EXPECT_EQ(slot, 10u);
    // A second request in the same cycle is spaced one reflection later on the same snoop bus.
    EXPECT_EQ(Bus_noac_snoop_tick(&c, 2, 5, 5, &slot, &aligned), 14u);
    // Arrival is never in the past.
    slot = 0;
    EXPECT_EQ(Bus_noac_snoop_tick(&c, 2, 0, 30, &slot, &aligned), 34u);
}

} // namespace
