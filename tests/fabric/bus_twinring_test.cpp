// Twin-ring segments from the configuration strings: parsing and its messages, and data routes
// over sub-bus and common segments with their latch offsets and occupancy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fabric/bus.h"
#include "fabric/bus_data.h"
#include "fabric/bus_twinring.h"
#include "runtime/message.h"
#include "support/test_machine.h"

namespace
{

// C-0 at 0, latch 0 at 1, C-1 at 2, latch 1 at 3, MC-0 at 4; sub-buses E0 and W0, common X.
// MC-0 reaches C-1 over W0 or over X.
const char *const TOPOLOGY = "C-0,L-0,C-1,L-1,MC-0";
const char *const SEGMENTS = "C-0:E0.E>C-1|C-1:E0.E>MC-0|MC-0:W0.W>C-1,X.W>C-1|C-1:W0.W>C-0";

BusConfig twin(const char *segments, const char *common = "X")
{
    BusConfig c;
    Bus_config_defaults(&c);
    c.type = BUS_TYPE_TWIN_RING;
    c.sub_buses = 2;
    c.cores = c.cpus = 2;
    c.l3cs = c.l4cs = c.sports = c.ious = 0;
    c.mc_isr_in_middle = 0;
    c.twinring_string_config = 1;
    c.stage_cycles = 1;
    std::snprintf(c.twinring_topology, sizeof c.twinring_topology, "%s", TOPOLOGY);
    std::snprintf(c.twinring_sub_bus_names, sizeof c.twinring_sub_bus_names, "E0,W0");
    std::snprintf(c.twinring_common_segments, sizeof c.twinring_common_segments, "%s", common);
    std::snprintf(c.twinring_segments, sizeof c.twinring_segments, "%s", segments);
    return c;
}

class TwinRingSegments : public ::testing::Test
{
  protected:
    void SetUp() override { m.create_chips(); }
    void TearDown() override
    {
        if (bus) Bus_free(bus);
    }
    TestMachine m{"twinseg", 1, 2};
    BusModel *bus = nullptr;
};

TEST_F(TwinRingSegments, ParsedSegmentsBelongToTheirAgents)
{
    bus = Bus_new_from(&m.machine, 0, 0, 0x1000, twin(SEGMENTS), 1);
    ASSERT_EQ(bus->num_common_segs, 1u);
    EXPECT_STREQ(bus->common_segs[0].name, "X");
    ASSERT_EQ(bus->total_segs, 5u);
    const BusAgent &mc = bus->agent_array[2];
    ASSERT_EQ(mc.segs, 2u);
    EXPECT_EQ(mc.seg[0].common, 0u);
    EXPECT_EQ(mc.seg[0].owner, &bus->subs[1]);
    EXPECT_EQ(mc.seg[0].direction, 1u);
    EXPECT_EQ(mc.seg[1].common, 1u);
    EXPECT_EQ(mc.seg[1].owner, &bus->common_segs[0]);
    EXPECT_EQ(mc.seg[1].dst, 1u);
    // Numbered in agent order: C-0's one, C-1's two (from two groups), then MC-0's.
    EXPECT_EQ(bus->segs[1]->src, 1u);
    EXPECT_EQ(bus->segs[2]->src, 1u);
    EXPECT_EQ(bus->segs[3], &mc.seg[0]);
    EXPECT_EQ(mc.seg[1].number, 4u);
}

TEST_F(TwinRingSegments, RoutesOverSegmentsWithLatchOffsets)
{
    bus = Bus_new_from(&m.machine, 0, 0, 0x1000, twin(SEGMENTS), 1);
    const SimCycle D = 16;
    EXPECT_EQ(Bus_twinring_latches_between(bus, 4, 0), 2u);
    EXPECT_EQ(Bus_twinring_latches_between(bus, 2, 4), 1u);
    EXPECT_EQ(Bus_twinring_latches_between(bus, 2, 3), 0u);

    // C-0 -> MC-0 in two steps over E0, each crossing one latch.
    BusSubGrant g = Bus_twinring_route(bus, 0, 2, 100, 100, D);
    EXPECT_EQ(g.start, 100u);
    EXPECT_EQ(g.sub, 0);
    EXPECT_EQ(bus->subs[0].seg[0], 116u);
    EXPECT_EQ(bus->subs[0].seg[2], 117u);
    EXPECT_EQ(g.last_data_end, 117u);
    EXPECT_EQ(g.told, 102u - 1 + D); // told when the whole line is in
    // The same route again waits for its first segment.
    g = Bus_twinring_route(bus, 0, 2, 100, 100, D);
    EXPECT_EQ(g.start, 115u);
    EXPECT_EQ(bus->subs[0].seg[0], 131u);

    // MC-0 -> C-1: two candidate routes, W0 first on ties, then the common segment.
    g = Bus_twinring_route(bus, 2, 1, 200, 200, D);
    EXPECT_EQ(g.sub, 1);
    EXPECT_EQ(bus->subs[1].seg[4], 216u);
    g = Bus_twinring_route(bus, 2, 1, 200, 200, D);
    EXPECT_EQ(g.sub, -1);
    EXPECT_EQ(g.start, 200u);
    EXPECT_EQ(bus->common_segs[0].busy_until, 216u);
    // Both busy until 216: the offset of one latch lets the third start at 215.
    g = Bus_twinring_route(bus, 2, 1, 200, 200, D);
    EXPECT_EQ(g.start, 215u);
    EXPECT_EQ(g.sub, 1);

    // MC-0 -> C-0: W0 to C-1 (same parity as C-0), then C-1's direct segment.
    g = Bus_twinring_route(bus, 2, 0, 300, 300, D);
    EXPECT_EQ(bus->subs[1].seg[4], 316u);
    EXPECT_EQ(bus->subs[1].seg[2], 317u);
    EXPECT_EQ(g.direction, -1);
}

TEST_F(TwinRingSegments, CriticalWordFirstTellsAfterTheFirstBeat)
{
    BusConfig c = twin(SEGMENTS);
    c.critical_word_1st = 1;
    bus = Bus_new_from(&m.machine, 0, 0, 0x1000, c, 1);
    BusSubGrant g = Bus_twinring_route(bus, 0, 2, 100, 100, 16);
    EXPECT_EQ(g.told, 102u);
}

TEST_F(TwinRingSegments, MalformedSegmentStringsAreFatal)
{
    const std::string long_name = "C-0:E0.E>C-1" + std::string(40, '1');
    struct Case {
        std::string segments, message;
    };
    const Case cases[] = {
        {"C-0", "Error parsing segment group C-0 in bus twinring_segment_string = C-0 \\(should have 2"},
        {"C0:E0.E>C-1", "segment src name C0 in bus twinring_segment_string = C0:E0.E>C-1 cannot be parsed"},
        {"Q-0:E0.E>C-1", "segment src type Q in bus twinring_segment_string"},
        {"L-0:E0.E>C-1", "segment src type L in bus twinring_segment_string"},
        // One past the configured count is out of range too.
        {"C-2:E0.E>C-1", "segment src num 2 in segment src name C-2 in bus twinring_segment_string"},
        {"C-0:", "Segment group C-0: in bus twinring_segment_string = C-0: cannot be parsed"},
        {"C-0:E0.E>C-1,,E0.E>C-1", "Segment name group E0.E>C-1,,E0.E>C-1 in bus twinring_segment_string"},
        {"C-0:E0E>C-1", "segment name E0E>C-1 in bus twinring_segment_string = C-0:E0E>C-1 cannot be parsed"},
        {"C-0:E0.E", "segment name E0.E in bus twinring_segment_string"},
        {long_name, "segment name E0.E>C-1111.* cannot be parsed"},
        {"C-0:Z.E>C-1", "common segment or sub bus name Z in bus twinring_segment_string = C-0:Z.E>C-1 unrecognized"},
        {"C-0:E0.N>C-1", "Unrecognized bus direction N in bus name E0.N>C-1 in bus twinring_segment_string C-0"},
        {"C-0:E0.E>C1", "segment dest name C1 in bus twinring_segment_string"},
        {"C-0:E0.E>IOU-0", "segment agent num 0 in segment agent name IOU-0 in bus twinring_segment_string"},
        {"C-0:E0.E>X-0", "segment dest type X in bus twinring_segment_string"},
    };
    for (const Case &c : cases) {
        BusConfig config = twin(c.segments.c_str());
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                Bus_new_from(&m.machine, 0, 0, 0x1000, config, 1);
            },
            c.message)
            << c.segments;
    }
    BusConfig config = twin(SEGMENTS, "X,");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            Bus_new_from(&m.machine, 0, 0, 0x1000, config, 1);
        },
        "common segment name  in bus twinring_common_segment_string = X, cannot be parsed");
}

TEST_F(TwinRingSegments, RoutesThatCannotBeFoundAreFatal)
{
    struct Case {
        const char *segments;
        uint32_t from, to;
        const char *message;
    };
    const Case cases[] = {
        {"C-0:E0.E>C-1", 0, 2, "Couldn't find any candidate bus segments at agent C-1 to get to MC-0\\."},
        // Segments that lead round in circles.
        {"C-0:E0.E>C-1|C-1:E0.E>C-0", 0, 2, "Couldn't find any candidate bus segments at agent C-. to get to MC-0"},
        {"MC-0:W0.W>C-1,X.W>C-1|C-1:W0.W>C-1", 2, 0, "Couldn't find any candidate"},
        // Two candidates in one step, three in the next.
        {"C-0:E0.E>C-1,W0.E>C-1|C-1:E0.E>MC-0,W0.E>MC-0,X.E>MC-0", 0, 2,
         "Wrong number of candidate bus segments 2 for step 0"},
    };
    for (const Case &c : cases) {
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                BusModel *b = Bus_new_from(&m.machine, 0, 0, 0x1000, twin(c.segments), 1);
                Bus_twinring_route(b, c.from, c.to, 0, 0, 16);
            },
            c.message)
            << c.segments;
    }
}

} // namespace
