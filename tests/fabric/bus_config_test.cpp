// Bus configuration: the consistency checks, the derived values and the middle ring layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabric/bus_config.h"
#include "runtime/message.h"

namespace
{

// Returns a separate configuration each time, so one case's edits cannot reach the next.
BusConfig defaults()
{
    BusConfig c;
    Bus_config_defaults(&c);
    return c;
}

// One refusal: edit breaks a default configuration, and message is the full text expected. The
// lambdas capture nothing, which lets them convert to a plain function pointer.
struct CheckCase {
    const char *what;
    void (*edit)(BusConfig *);
    const char *message; // the refusal, naming the keys at fault
};

// Snoop counts 3 and 4 reach different checks: 3 is not a power of two, while 4 is one but exceeds
// the limit. The agents row adds up to 60 + 1 + 1 + 1 + 1 + 3 = 67, over the 64 allowed.
TEST(BusConfig, InconsistentConfigurationsAreRefusedNamingTheirKeys)
{
    // Each refusal leads with the bus fix's own text, then names the keys.
    const CheckCase cases[] = {
        {"p2p", [](BusConfig *c) { c->type = BUS_TYPE_P2P, c->sub_buses = 3; },
         "Bus: Point-to-point has 3 sub buses. (bus/sub_buses 3: a point-to-point bus (bus/type) has at most "
         "2)"},
        {"uni-ring",
         [](BusConfig *c) { c->type = BUS_TYPE_UNI_RING, c->sub_buses = 2, c->reverse_sub_buses = 2; },
         "Bus: Uni-ring cannot have reverse_sub_buses (2) >= sub_buses (2). (bus/reverse_sub_buses must be "
         "below "
         "bus/sub_buses on a uni-ring, bus/type)"},
        {"twin-ring", [](BusConfig *c) { c->type = BUS_TYPE_TWIN_RING, c->sub_buses = 3; },
         "Bus: twin-ring has 3 subbuses. (bus/sub_buses: a twin-ring, bus/type, has an even number)"},
        {"one core", [](BusConfig *c) { c->cores = 1; },
         "Bus: mc_isr_in_middle is set when there is 1 core (bus/mc_isr_in_middle needs 2 cores or more on "
         "the bus, not bus/cores (bus/cpus unless set, and at least chip/cores_per_chip: number_of_MCMs x "
         "cpus / chips unless set) 1)"},
        {"no network",
         [](BusConfig *c) { c->has_cmd_network = c->has_snoop_network = c->has_data_network = 0; },
         "Bus: Request for bus model without cmd, snoop, and data networks. (bus/has_cmd_network, "
         "has_snoop_network and has_data_network are all off)"},
        {"mips", [](BusConfig *c) { c->mips = 2; },
         "Bus: no support for multiple (2) mips ports (bus/mips: at most 1)"},
        {"nmps", [](BusConfig *c) { c->nmps = 2; },
         "Bus: no support for nmps (2) > mcs (1) (bus/nmps is more than bus/mcs)"},
        {"snoop 3", [](BusConfig *c) { c->snoop_buses = 3; },
         "Bus: snoop_buses (3) not a power of two (bus/snoop_buses: 0, 1 or 2)"},
        {"snoop 4", [](BusConfig *c) { c->snoop_buses = 4; },
         "HBus: too many snoop_buses (4) (bus/snoop_buses: 0, 1 or 2)"},
        {"agents", [](BusConfig *c) { c->cores = 60; },
         "Too many bus agents. Increase BUS_MAX_AGENTS_PER_BUS. (a bus serves at most 64 agents, not 67: "
         "bus/cores (bus/cpus unless set, and at least chip/cores_per_chip: number_of_MCMs x cpus / chips "
         "unless set) 60, bus/l3cs 1, bus/l4cs 1, bus/mcs 1, bus/sports 1, bus/ious 3)"},
    };
    for (const CheckCase &k : cases) {
        SCOPED_TRACE(k.what);
        BusConfig c = defaults();
        k.edit(&c);
        // Starting empty makes a refusal that writes no text fail the comparison below instead of
        // reading uninitialised memory.
        char why[512] = "";
        EXPECT_EQ(Bus_config_refusal(&c, why, sizeof why), 1);
        // The whole string is compared, so rewording a message or renaming a key in it means
        // updating the table.
        EXPECT_STREQ(why, k.message);
    }
}

TEST(BusConfigDeathTest, InconsistentConfigurationsAreFatalWhereTheyCanNoLongerBeRefused)
{
    BusConfig c = defaults();
    c.mips = 2;
    // EXPECT_DEATH matches its pattern against the child process's stderr, so the output file is
    // redirected there first. The assignment happens in the child and does not affect later tests.
    // The pattern is a regular expression, hence the escaped brackets.
    EXPECT_DEATH((Quarn_Output_File = stderr, Bus_config_check(&c)),
                 "Bus: no support for multiple \\(2\\) mips ports \\(bus/mips: at most 1\\)");
    BusConfig many = defaults();
    many.cores = 60;
    // Counting the agents enforces the limit by itself, without a prior Bus_config_check.
    EXPECT_DEATH((Quarn_Output_File = stderr, Bus_total_agents(&many)),
                 "Too many bus agents\\. Increase BUS_MAX_AGENTS_PER_BUS\\.");
}

TEST(BusConfig, AcceptedEdgesAndDerivedValues)
{
    BusConfig c = defaults();
    c.snoop_buses = 0; // passes the check and behaves as one snoop bus
    c.sub_width = 24;
    // An inconsistent configuration would be fatal here, so returning at all is part of what is
    // tested.
    Bus_config_check(&c);
    Bus_config_derive(&c, 128, 2);
    // A width of 24 is rounded up to the next power of two, 32, which gives the shift of 5 that
    // the transfer time below relies on.
    EXPECT_EQ(c.sub_width, 32u);
    EXPECT_EQ(c.log2_sub_width, 5u);
    EXPECT_EQ(c.snoop_bus_mask, 0u);
    EXPECT_EQ(c.line_shift, 7u);
    EXPECT_EQ(c.line_transfer, 4u * 2); // 128 >> 5 beats of 2 ticks
    EXPECT_EQ(c.min_data_cycles, 16u);  // 8 cycles of 2 ticks
    EXPECT_EQ(c.one_cycle, 2u);
    EXPECT_EQ(c.ac_processing_cycles, 0u); // 0 stays 0

    BusConfig p2p = defaults();
    p2p.type = BUS_TYPE_P2P;
    p2p.sub_buses = 2;
    Bus_config_check(&p2p);
    // Two sub-buses is the most a point-to-point bus accepts, and they count as one here.
    EXPECT_EQ(Bus_num_subs(&p2p), 1u);
    EXPECT_STREQ(ID2Name(busTypeName, (int)defaults().type), "x-bar");
}

TEST(BusConfig, MiddleLayout)
{
    BusConfig c = defaults();
    c.cores = 4, c.l3cs = 4, c.l4cs = 1, c.mcs = 2, c.sports = 2, c.ious = 3;
    // One entry per agent, grouped by kind: 4 + 4 + 1 + 2 + 2 + 3 = 16. The layout writes through
    // a bare pointer, so the vector must already have its full size.
    std::vector<uint32_t> pos(Bus_total_agents(&c));
    // The result is the number of positions, not agents: 0 to 10 makes 11. Half the cores and L3s
    // sit on either side of the middle, where both controllers share 4 and the SMP ports and I/O
    // bridges share 5.
    EXPECT_EQ(Bus_layout_middle(&c, pos.data()), 11u);
    // cores, L3, L4, controllers, SMP ports, I/O bridges
    EXPECT_EQ(pos, (std::vector<uint32_t>{0, 1, 6, 7, 2, 3, 8, 9, 10, 4, 4, 5, 5, 5, 5, 5}));

    // Own positions for every controller and port; L4 slices sharing the cores' chiplets.
    c.mcs_share_a_port = 0, c.isr_uses_a_port = 0, c.ioport_in_sport = 0, c.l4c_in_chiplet = 1, c.l4cs = 2;
    c.ious = 1;
    // The agent count is now 15, so the vector is resized; 99 is no valid position and would
    // expose an entry left unwritten.
    pos.assign(Bus_total_agents(&c), 99);
    // The middle grows from two positions to five, 4 to 8, which moves the upper cores from 6 and
    // 7 to 9 and 10. The L4 slices reuse 0 and 1 and add none, giving 13.
    EXPECT_EQ(Bus_layout_middle(&c, pos.data()), 13u);
    EXPECT_EQ(pos, (std::vector<uint32_t>{0, 1, 9, 10, 2, 3, 11, 12, 0, 1, 4, 5, 6, 7, 8}));
}

} // namespace
