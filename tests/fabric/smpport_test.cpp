// SMP ports of the second model: built-in and manual topologies, redundant links, routing tables
// with indirect routes, the configuration checks, request forwarding and arbitration, the print
// and the statistics.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_trans_fixture.h"
#include "fabric/smpport.h"
#include "processor/config/property_lookup.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "runtime/message.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace smpport_test
{

namespace
{

using Settings = std::vector<std::pair<const char *, const char *>>;

// A core agent that records the addresses it snooped, in order, with the tick.
struct Node {
    BusAgent *agent = nullptr;
    std::vector<uint64_t> snooped;
    std::vector<uint64_t> ticks;
};
// Address and tick are appended together, so the same index in both lists describes one snoop. The
// null response means this agent claims nothing.
void on_snoop(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    n->snooped.push_back(trans->addr);
    n->ticks.push_back(tsim_now());
    BusTrans_resp(trans, n->agent->bus, n->agent->number) = RESP_NULL;
}
// Wakes the job sleeping in run_request. Agents on the other chips hear the response too, hence
// the test on bus and number.
void on_cresp(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    if (trans->bus == n->agent->bus && trans->agent == n->agent->number) job_set(trans->job, 0);
}
// The nodes answer every snoop with a null response and run_request ends at the combined response,
// so there are no bytes to count.
void on_data(void *, BusTrans *, uint32_t) {}

class SMPPortTest : public ::testing::Test
{
  protected:
    // Settings must be in place before the config calls read them. The buses come before the
    // ports, whose routes are looked up in the bus records. Pass false for agents when the build
    // is expected to end the process.
    void build(int chips, const Settings &settings, bool agents = true)
    {
        m = std::make_unique<TestMachine>("smp", chips, 2 * chips);
        m->create_chips();
        m->set("bus/cores", "2");
        m->set("sport/new_model", "1");
        for (const auto &s : settings)
            m->set(s.first, s.second);
        Bus_config_init(nullptr, &m->machine, nullptr);
        Bus_fix(nullptr, &m->machine);
        // The buses are given the addresses of these elements below, so the vector must have its
        // final size before registration and must not be resized while the machine lives.
        nodes.assign(chips, {});
        if (agents)
            for (int i = 0; i < chips; i++)
                Bus_register_core(busArray[i], &nodes[i], "C", 1, 1, &nodes[i].agent, on_snoop, 0, on_cresp,
                                  0, on_data, 0, nullptr);
        SMPPort_config_init(nullptr, &m->machine, nullptr);
        SMPPort_fix(nullptr, &m->machine);
    }
    void TearDown() override
    {
        // Tests that build several machines call TearDown themselves. Resetting m at the end makes
        // the later call by the test framework return here instead of quitting twice.
        if (!m) return;
        SMPPort_quit(nullptr, &m->machine);
        Bus_quit(nullptr, &m->machine);
        m.reset();
    }
    // The chip that port p's link i leads to (-1 unconnected).
    int far_chip(uint32_t p, uint32_t i)
    {
        const SMPLink &l = smpPortArray[p].link[i];
        return i < smpPortArray[p].n_links && l.far ? l.far->chip : -1;
    }
    std::vector<uint16_t> routes(uint32_t from, uint32_t to)
    {
        // The field last is an index, not a count: last = 0 gives one route and last = 1 gives
        // two. The no-route mark is tested first and becomes an empty list.
        const RoutingTableEntry &e = busArray[from]->routing[to];
        if (e.last == BUS_NO_ROUTE) return {};
        return std::vector<uint16_t>(e.routes, e.routes + e.last + 1);
    }
    // Sends one read from the given chip and runs the simulator until it stops. The request record
    // lives on this stack frame, which works because tsim_run finishes before the function
    // returns. Flags of 0 mean system scope.
    void run_request(uint32_t chip, uint64_t flags)
    {
        struct R {
            Node *from;
            uint64_t flags;
        } r{&nodes[chip], flags};
        job_new(
            m->machine.tsim, "request",
            [](void *a) {
                R *r = static_cast<R *>(a);
                BusTrans *t = new_trans(r->from->agent->bus, r->from->agent->number, BREQ_READ, 0x1000, 128);
                t->flags = r->flags;
                t->job = tsim_active_job;
                t->start = tsim_now();
                port_send_ptr(r->from->agent->cmd_port, nullptr, t);
                // Sleeps until on_cresp sets the job. The release after it gives up the
                // requester's hold, which the checks of alive() depend on.
                counter_stop(&t->job->counter);
                Bus_release_trans(t);
            },
            &r);
        uint32_t stop = 0;
        tsim_run(m->machine.tsim, &stop);
    }
    // Sums the transactions still held by any bus. A result of 0 after a run shows that each hold
    // taken on the way was given back.
    int alive()
    {
        int n = 0;
        for (BusModel *b : busArray)
            n += Bus_alive_trans(b);
        return n;
    }
    std::unique_ptr<TestMachine> m;
    std::vector<Node> nodes;
};

TEST_F(SMPPortTest, BuiltInTopologyLinksEveryChipOfTheNode)
{
    build(4, {});
    ASSERT_NE(smpPortArray, nullptr);
    EXPECT_EQ(smpGlobalConfig.local_links, 3u);
    EXPECT_EQ(smpPortArray[1].n_links, 3u);
    // Links are numbered by far chip with the own chip left out. Chip 1 therefore has chip 0 on
    // link 0, chip 2 on link 1 and chip 3 on link 2.
    EXPECT_EQ(far_chip(1, 0), 0);
    EXPECT_EQ(far_chip(1, 1), 2);
    EXPECT_EQ(far_chip(1, 2), 3);
    EXPECT_EQ(smpPortArray[1].link[0].far_link, 0u); // chip 1 is chip 0's link 0
    EXPECT_EQ(far_chip(0, 0), 1);
    EXPECT_EQ(smpPortArray[3].link[1].far_link, 2u); // chip 3 is chip 1's link 2
    for (uint32_t i = 0; i < 4; i++)
        for (uint32_t j = 0; j < 4; j++)
            if (i != j) {
                EXPECT_EQ(routes(i, j).size(), 1u) << i << "=>" << j;
            }
    // The route is the number of the link to leave by, not of the chip: chip 3 sits behind chip
    // 1's link 2.
    EXPECT_EQ(routes(1, 3), std::vector<uint16_t>{2});

    // A system-scoped request reaches each other chip once and completes.
    run_request(1, 0);
    // The count includes the requester's own chip, whose agent snoops the request as well.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(nodes[i].snooped.size(), 1u) << i;
    // One request counts once at the sending port, although it leaves on three links.
    EXPECT_EQ(smpPortArray[1].stats.node_snoops, 1u);
    EXPECT_EQ(alive(), 0);
}

// A ring given by hand: neighbours only, so the opposite chip is reached in two hops; a chip
// without links cannot be reached.
TEST_F(SMPPortTest, ManualRingGetsTwoHopRoutes)
{
    // A key names port and link on one side and its value names those on the other. Each
    // connection is written from both ends: 0/0 leads to 1/1, and 1/1 leads back to 0/0. Link 0
    // goes to the next chip and link 1 to the previous one.
    const Settings ring = {{"smpport/manual_topology", "1"}, {"smpport/local_links", "2"},
                           {"smpport/link/0/0", "1/1"},      {"smpport/link/0/1", "3/0"},
                           {"smpport/link/1/0", "2/1"},      {"smpport/link/1/1", "0/0"},
                           {"smpport/link/2/0", "3/1"},      {"smpport/link/2/1", "1/0"},
                           {"smpport/link/3/0", "0/1"},      {"smpport/link/3/1", "2/0"}};
    build(4, ring);
    EXPECT_EQ(far_chip(0, 0), 1);
    EXPECT_EQ(far_chip(0, 1), 3);
    EXPECT_EQ(routes(0, 1), std::vector<uint16_t>{0});
    // Chip 2 is equally far through chip 1 or chip 3, yet the table holds a single route, through
    // the lower-numbered chip.
    EXPECT_EQ(routes(0, 2), std::vector<uint16_t>{0}); // the first hop toward chip 1
    EXPECT_EQ(routes(1, 3), std::vector<uint16_t>{1}); // via chip 0, the first chip of the node
    SinkCapture out;
    SMPPort_config_print(nullptr, &m->machine);
    for (const char *text : {"Topology", "links 0/1 => 3/0", "Chip 0=>2 via port/link=0/0"})
        EXPECT_NE(out.text().find(text), std::string::npos) << text << "\n" << out.text();
    TearDown();

    // Keeps the first two entries, manual topology and two links per chip, then joins chips 0 and
    // 1 alone. Chip 2 of the three is left without a connection.
    Settings lonely(ring.begin(), ring.begin() + 2);
    lonely.insert(lonely.end(), {{"smpport/link/0/0", "1/0"}, {"smpport/link/1/0", "0/0"}});
    // A death test matches what the child process writes to stderr, so the message file is pointed
    // there before the build.
    EXPECT_DEATH((Quarn_Output_File = stderr, build(3, lonely, false)), "No routing from chip 0 to 2");
}

TEST_F(SMPPortTest, SecondLinkToTheSameChipIsNotLive)
{
    build(2, {{"smpport/manual_topology", "1"},
              {"smpport/local_links", "2"},
              {"smpport/link/0/0", "1/0"},
              {"smpport/link/0/1", "1/1"},
              {"smpport/link/1/0", "0/0"},
              {"smpport/link/1/1", "0/1"}});
    const SMPPort &p = smpPortArray[0];
    ASSERT_EQ(p.n_links, 2u);
    EXPECT_EQ(p.link[0].live, 1u);
    EXPECT_EQ(p.link[1].live, 0u);
    // Link 0 counts the one further link that leads to the same chip.
    EXPECT_EQ(p.link[0].redundancy, 1u);
    // Both links stay in the routing table although one is not live, so being live does not decide
    // whether a link is a route.
    EXPECT_EQ(routes(0, 1), (std::vector<uint16_t>{0, 1}));
    // Commands take only the live link: chip 1 hears the request once.
    run_request(0, 0);
    EXPECT_EQ(nodes[1].snooped.size(), 1u);
    EXPECT_EQ(alive(), 0);
}

TEST_F(SMPPortTest, ChipScopedRequestsStayOnTheChip)
{
    build(2, {});
    run_request(0, BUS_REQ_CHIP_SCOPE);
    EXPECT_EQ(nodes[0].snooped.size(), 1u);
    EXPECT_EQ(nodes[1].snooped.size(), 0u);
    EXPECT_EQ(alive(), 0);
}

// Two requests reach chip 0's arbiter at the same tick on different links: the system-scoped one
// enters chip 0's bus first, whichever link it came on; the other follows "arb_cycles" later.
TEST_F(SMPPortTest, ArbiterPrefersSystemScopedRequests)
{
    // Chip 1's request is added first and on link 0 in both rounds. When chip 2 holds the
    // system-scoped one it must still win, which rules out order of arrival and link number as the
    // reason.
    for (int system_from : {1, 2}) {
        build(3, {{"smpport/arb_cycles", "4"}, {"bus/timing", "0"}, {"bus/snoop_buses", "1"}});
        ASSERT_NE(smpPortArray[0].arbiters, nullptr);
        std::vector<BusTrans *> sent;
        for (int from : {1, 2}) {
            // These transactions skip the sending bus and port and go straight to the arbiter, so
            // the fields that a forwarded request needs are filled in by hand. The address, 0x1000
            // or 0x2000, tells them apart in the snoop list.
            BusTrans *t = new_trans(busArray[from], nodes[from].agent->number, BREQ_READ, 0x1000 * from, 128);
            t->flags = from == system_from ? uint64_t(0) : uint64_t(BUS_REQ_NODE_SCOPE);
            t->refs = 2; // the test's hold and the far bus's
            counter_set(t->cresp_counter, 1);
            t->rec[0].arrival_chip = (uint8_t)from;
            sent.push_back(t);
        }
        struct Add {
            std::vector<BusTrans *> *sent;
        } add{&sent};
        job_new(
            m->machine.tsim, "add",
            [](void *a) {
                std::vector<BusTrans *> &s = *static_cast<Add *>(a)->sent;
                current_delay_to_tick(10);
                // No delay lies between the two calls, so both requests are in the arbiter at tick
                // 10 before it picks one.
                SMPArbiter_add(&smpPortArray[0], s[0], 0, 10);
                SMPArbiter_add(&smpPortArray[0], s[1], 1, 10);
            },
            &add);
        uint32_t stop = 0;
        tsim_run(m->machine.tsim, &stop);
        ASSERT_EQ(nodes[0].snooped.size(), 2u) << system_from;
        EXPECT_EQ(nodes[0].snooped[0], 0x1000u * system_from) << system_from;
        EXPECT_EQ(nodes[0].ticks[1] - nodes[0].ticks[0], 4u) << system_from;
        for (BusTrans *t : sent)
            while (t->refs)
                Bus_release_trans(t);
        TearDown();
    }
}

TEST_F(SMPPortTest, TimingSetsTheCommandPath)
{
    struct Case {
        const char *timing;
        uint64_t extra; // cmd_delay 2 + cmd_cycles 2 + wire 1 + far cmd_delay 2
    };
    for (const Case &k : {Case{"1", 7}, Case{"0", 0}}) {
        build(2, {{"smpport/timing", k.timing}, {"bus/timing", "0"}, {"bus/snoop_buses", "0"}});
        run_request(0, 0);
        ASSERT_EQ(nodes[1].ticks.size(), 1u);
        // Subtracting the local snoop tick leaves just the path between the chips. With timing on
        // that is 2 + 2 + 1 + 2 = 7 ticks; with it off the two snoops fall on the same tick.
        EXPECT_EQ(nodes[1].ticks[0] - nodes[0].ticks[0], k.extra) << "timing " << k.timing;
        EXPECT_EQ(alive(), 0);
        TearDown();
    }
}

TEST_F(SMPPortTest, ConfigurationErrors)
{
    // A link value has to read as port/link, and the word "one" does not. The parentheses are
    // escaped because the expected text is a regular expression.
    EXPECT_DEATH((Quarn_Output_File = stderr,
                  build(2, {{"smpport/manual_topology", "1"}, {"smpport/link/0/0", "one"}}, false)),
                 "Incorrect config value \\(one\\) for smpport/link/0/0");
    const struct {
        int chips;
        const char *key, *value, *message;
    } cases[] = {
        {8, "bus/sports", "5", "Too many SMP PORTS per chip."},
        {2, "smpport/local_links", "13", "too many SMP links per chip"},
        {2, "smpport/port_0_links", "5", "Too many SMP links per port."},
    };
    // A topology beyond the tables is the user's: the machine is refused by the key at fault, and
    // what is read stays within the tables.
    for (const auto &k : cases) {
        TestMachine t{"bad", k.chips, k.chips};
        t.set(k.key, k.value);
        SinkCapture sink;
        // The count of bad values runs on through the process, so it is compared with its value
        // before the call instead of with zero.
        const uint64_t bad = Config_Bad_Value_Count();
        SMPPort_config_init(nullptr, &t.machine, nullptr);
        EXPECT_GT(Config_Bad_Value_Count(), bad) << k.key;
        EXPECT_NE(sink.text().find(std::string(k.message) + " (" + k.key + " \"" + k.value + "\""), std::string::npos)
            << sink.text();
        const SMPGlobalConfig &c = smpGlobalConfig;
        // The limits are checked after the refusal because the setup call returns and leaves a
        // filled configuration behind.
        EXPECT_LE(c.ports_per_chip, SMP_MAX_PORTS_PER_CHIP);
        for (uint32_t p = 0; p < c.ports_per_chip; p++)
            EXPECT_LE(c.port_links[p], SMP_MAX_PORT_LINKS);
    }
}

TEST_F(SMPPortTest, StatisticsPrintAndReset)
{
    build(2, {});
    run_request(0, 0);
    SinkCapture out;
    SMPPort_stats_print(nullptr, &m->machine, 0, 1);
    // Port 0 sent the request and counts it as a node snoop. Port 1 merely received it and still
    // prints as never used, so receiving does not count as use.
    for (const char *text :
         {"SMPPort-summary", "Node snoops:    1", "Chip snoops:    0", "SMPPort-1:: Never used"})
        EXPECT_NE(out.text().find(text), std::string::npos) << text << "\n" << out.text();
    SMPPort_stats_reset(nullptr, &m->machine);
    EXPECT_EQ(smpPortArray[0].stats.node_snoops, 0u);
}

} // namespace

} // namespace smpport_test
