// SMP ports of the first model on buses built from the property list: the MCM layout and ring,
// requests and combined responses forwarded to every chip once, data carried between chips,
// full queues and castouts kept on the chip, slot timing, the checks, print and statistics.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_trans_fixture.h"
#include "fabric/sport.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "runtime/message.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace sport_test
{

namespace
{

// A core agent on one bus: answers snoops, supplies data when it wins, requests when asked.
struct Node {
    // The bus fills this in during registration, so the callbacks can find their own bus and
    // number through it.
    BusAgent *agent = nullptr;
    uint32_t answer = RESP_NULL;
    // Takes effect together with an answer that can win, because on_cresp sends data just when the
    // combined response names this agent.
    bool supply = false;
    int snoops = 0, cresps = 0;
    int arrival_chip = -1; // the chip the request came from, as the bus's record says
    uint64_t snoop_tick = 0;
    uint32_t bytes = 0;
};

// Both parts are needed, since agents on different buses can have the same number.
bool own(const Node *n, const BusTrans *trans)
{
    return trans->bus == n->agent->bus && trans->agent == n->agent->number;
}

void on_snoop(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    BusModel *bus = n->agent->bus;
    n->snoops++;
    n->snoop_tick = tsim_now();
    // The transaction keeps one record per bus, indexed by bus number. On the requester's own bus
    // the request came through no port, which is noted as -1.
    n->arrival_chip = trans->bus == bus ? -1 : trans->rec[bus->number].arrival_chip;
    BusTrans_resp(trans, bus, n->agent->number) = n->answer;
}
void on_cresp(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    BusModel *bus = n->agent->bus;
    n->cresps++;
    // The requester is woken and leaves at once, so it never goes on to the supplier's test below.
    if (own(n, trans)) {
        job_set(trans->job, 0);
        return;
    }
    // Data is sent when the request was not refused, the data source is this bus and the winner on
    // it is this agent. Leaving out the bus test could make an agent with the same number on
    // another chip send as well.
    if (n->supply && !trans->retry && trans->ds_bus == bus->number &&
        trans->rec[bus->number].winner == (int16_t)n->agent->number)
        Bus_send_data(n->agent, trans, trans->size);
}
// The bytes are counted for the node that heard them and for the transaction. The requester is
// woken when the whole size has arrived, 128 bytes for the reads here.
void on_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    Node *n = static_cast<Node *>(unit);
    n->bytes += bytes;
    trans->received = (uint16_t)(trans->received + bytes);
    if (own(n, trans) && trans->received >= trans->size) job_set(trans->job, 0);
}
// Gives up the supplier's hold once its data is out. Without this release a read with data would
// leave a transaction alive.
void on_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

struct Request {
    Node *from;
    uint16_t breq = BREQ_READ;
    uint64_t flags = 0; // system scope
    bool want_data = false;
    // The fields from here on are results, copied from the transaction by request_body for the
    // test to check after the run.
    uint32_t retry = 0, cresp = 0;
    // Stays -1 when no bus was chosen as data source, as when the other chip is left out of the
    // request.
    int16_t winning_bus = -1;
    uint64_t cresp_tick = 0;
};

void request_body(void *argument)
{
    Request *r = static_cast<Request *>(argument);
    BusModel *bus = r->from->agent->bus;
    BusTrans *t = new_trans(bus, r->from->agent->number, r->breq, 0x1000, 128);
    t->flags = r->flags;
    t->job = tsim_active_job;
    t->start = tsim_now();
    port_send_ptr(r->from->agent->cmd_port, nullptr, t);
    counter_stop(&t->job->counter);
    r->cresp_tick = tsim_now();
    // The results are copied while the job still holds the transaction, since it goes back to its
    // pool after the release.
    r->retry = t->retry;
    r->cresp = t->cresp;
    r->winning_bus = t->ds_bus;
    // Waiting for data is optional and is skipped after a retry, when none would come and the job
    // would sleep for good.
    while (r->want_data && !t->retry && t->received < t->size)
        counter_stop(&t->job->counter);
    Bus_release_trans(t);
}

// A machine of `chips` chips, each bus with two core agents (nodes[chip]), and the ports built.
class SPortTest : public ::testing::Test
{
  protected:
    // Each layer is configured, then declares its time domain, then is fixed, with the buses ahead
    // of the ports. TearDown undoes this from the ports back to the buses.
    void build(int chips, const std::vector<std::pair<const char *, const char *>> &settings = {})
    {
        m = std::make_unique<TestMachine>("sport", chips, 2 * chips);
        m->create_chips();
        m->set("bus/cores", "2");
        for (const auto &s : settings)
            m->set(s.first, s.second);
        Bus_config_init(nullptr, &m->machine, nullptr);
        Bus_declare_time_domain(nullptr, &m->machine);
        Bus_fix(nullptr, &m->machine);
        // The vector gets its final size before the buses are handed the addresses of its
        // elements.
        nodes.assign(chips, {});
        for (int i = 0; i < chips; i++)
            Bus_register_core(busArray[i], &nodes[i], "C", 1, 1, &nodes[i].agent, on_snoop, 0, on_cresp, 0,
                              on_data, 0, on_sent);
        SPort_config_init(nullptr, &m->machine, nullptr);
        SPort_declare_time_domain(nullptr, &m->machine);
        SPort_fix(nullptr, &m->machine);
    }
    void TearDown() override
    {
        // The machine is kept when this function ends. A test that calls it directly must
        // therefore also reset m, or the test framework's own call would quit everything a second
        // time.
        if (!m) return;
        SPort_quit(nullptr, &m->machine);
        SPort_undeclare_time_domain(nullptr, &m->machine);
        Bus_quit(nullptr, &m->machine);
        Bus_undeclare_time_domain(nullptr, &m->machine);
    }
    void run(Request &r)
    {
        job_new(m->machine.tsim, "requester", request_body, &r);
        uint32_t stop = 0;
        tsim_run(m->machine.tsim, &stop);
    }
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

TEST_F(SPortTest, EightChipsInTwoMcmsReachEveryChipOnceAroundTheRing)
{
    build(8, {{"sport/chips_per_mcm", "4"}});
    const SPortGlobalConfig &c = sportGlobalConfig;
    EXPECT_EQ(c.n_mcms, 2u);
    SPortInfo *p5 = &sportArray[5];
    // Chip 5 belongs to the second group of four, chips 4 to 7, so its peers are the other three
    // in ascending order.
    ASSERT_EQ(p5->n_peers, 3u);
    EXPECT_EQ(p5->peers[0], &sportArray[4]);
    EXPECT_EQ(p5->peers[1], &sportArray[6]);
    EXPECT_EQ(p5->peers[2], &sportArray[7]);
    // The ring joins chips at the same place in each group: 5 + 4 = 9, which wraps at 8 chips to
    // 1. With two groups the ring leads straight back from 1 to 5.
    EXPECT_EQ(p5->snoop_ring, &sportArray[1]);
    EXPECT_EQ(sportArray[1].snoop_ring, &sportArray[5]);

    Request r{&nodes[5]};
    run(r);
    // Chip 5 reaches 4, 6, 7 and 1 directly; 1 passes it to 0, 2, 3 and not back to MCM 1.
    const int came_from[8] = {1, 5, 1, 1, 5, -1, 5, 5};
    for (int i = 0; i < 8; i++) {
        // Exactly one snoop per chip shows both that the request arrives everywhere and that the
        // ring does not deliver it twice.
        EXPECT_EQ(nodes[i].snoops, 1) << "chip " << i;
        EXPECT_EQ(nodes[i].arrival_chip, came_from[i]) << "chip " << i;
        EXPECT_EQ(nodes[i].cresps, 1) << "chip " << i;
    }
    EXPECT_EQ(r.retry, 0u);
    EXPECT_EQ(alive(), 0);
    // Every queue counter taken on the way was given back.
    for (int i = 0; i < 8; i++)
        for (uint32_t q = 0; q < sportArray[i].n_q; q++)
            EXPECT_EQ(sportArray[i].q[q].used, 0u) << "chip " << i << " queue " << q;
}

TEST_F(SPortTest, TwoChipsReadRemoteDataThroughThePorts)
{
    build(2, {{"sport/chips_per_mcm", "4"}});
    // The setting asks for 4 chips per group, but the machine has 2, so the value is cut to 2. One
    // group remains and no ring is needed.
    EXPECT_EQ(sportGlobalConfig.chips_per_mcm, 2u);
    EXPECT_EQ(sportGlobalConfig.n_mcms, 1u);
    EXPECT_EQ(sportArray[0].has_ring, 0);
    EXPECT_EQ(sportArray[0].peers[0], &sportArray[1]);

    // The acknowledging answer makes chip 1 win the combined response, and supply lets it send the
    // line. Both are needed for the requester to receive its data.
    nodes[1].answer = RESP_LPC_ACK;
    nodes[1].supply = true;
    Request r{&nodes[0]};
    r.want_data = true;
    run(r);
    EXPECT_EQ(r.retry, 0u);
    EXPECT_EQ(r.cresp, RESP_LPC_ACK);
    EXPECT_EQ(r.winning_bus, 1);
    EXPECT_EQ(nodes[0].bytes, 128u);
    // Each port counts what it sends: the request leaves through chip 0's port and the data
    // through chip 1's.
    EXPECT_EQ(sportArray[0].stats->snoops, 1u);
    EXPECT_EQ(sportArray[1].stats->data_transfers, 1u);
    EXPECT_EQ(alive(), 0);

    SinkCapture out;
    SPort_stats_print(nullptr, &m->machine, 1, 1);
    const std::string text = out.text();
    for (const char *line :
         {":::SMP Port configuration:::", "  Chips_per_MCM            2", "  Address_cycles           2",
          "SMPPort-summary", "Snoops:          1", "Data transfers:  1", "SMPPort-1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    SPort_stats_reset(nullptr, &m->machine);
    EXPECT_EQ(sportArray[0].stats->snoops, 0u);
}

// The remote chip hears the request after the port's slot; with "timing" off every hop is free.
TEST_F(SPortTest, SlotsCostTimeOnlyWithTiming)
{
    struct Case {
        const char *timing;
        uint64_t extra; // ticks the remote snoop comes after the local one
    };
    for (const Case &k : {Case{"1", 2}, Case{"0", 0}}) {
        build(2, {{"sport/timing", k.timing}, {"bus/timing", "0"}});
        Request r{&nodes[0]};
        run(r);
        EXPECT_EQ(nodes[1].snoops, 1) << k.timing;
        // Bus timing is off in both cases, so the difference between the snoop ticks comes from
        // the port alone: 2 ticks with its timing on and 0 with it off.
        EXPECT_EQ(nodes[1].snoop_tick - nodes[0].snoop_tick, k.extra) << "timing " << k.timing;
        EXPECT_EQ(alive(), 0);
        TearDown();
        m.reset();
    }
}

// A chip whose queue is full, and castouts kept on the chip, leave the other chips out: nothing
// is snooped there, the request still completes and the transaction goes back to its pool.
TEST_F(SPortTest, ChipsLeftOutOfARequest)
{
    struct Case {
        const char *what;
        const char *xyz_q_size;
        uint16_t breq;
        uint64_t flags;
    };
    const Case cases[] = {
        {"full queue", "0", BREQ_READ, 0},
        {"castout kept on the chip", "32", BREQ_CASTOUT, 3 << 4},
    };
    for (const Case &k : cases) {
        build(2, {{"sport/xyz_q_size", k.xyz_q_size}});
        Request r{&nodes[0]};
        r.breq = k.breq;
        r.flags = k.flags;
        run(r);
        EXPECT_EQ(nodes[1].snoops, 0) << k.what;
        EXPECT_EQ(nodes[1].cresps, 0) << k.what;
        // The requester's chip still gets its combined response, so the job wakes and can release
        // the transaction.
        EXPECT_EQ(nodes[0].cresps, 1) << k.what;
        EXPECT_EQ(r.winning_bus, -1) << k.what;
        EXPECT_EQ(alive(), 0) << k.what;
        TearDown();
        m.reset();
    }
}

TEST_F(SPortTest, ConfigurationsTheModelCannotBuildAreRefused)
{
    const struct {
        int chips;
        const char *key, *value, *message;
    } cases[] = {
        {2, "sport/snoop_mcm_bus", "uni-ring", "Only uni ring inter-MCM snoop connection supported."},
        {2, "sport/snoop_chip_bus", "x-bar", "Only P2P intra-MCM snoop connection supported."},
        {2, "sport/data_mcm_bus", "p2p", "Only ring-type inter-MCM data connection supported."},
        {4, "sport/chips_per_mcm", "3", "chips_per_mcm isn't a power of 2."},
        {2, "sport/xyz_width", "12", "XYZ width isn't a power of 2."},
        {6, "sport/chips_per_mcm", "4", "6 chips do not fill MCMs of 4 chips."},
    };
    for (const auto &k : cases) {
        TestMachine t{"bad", k.chips, k.chips};
        t.set(k.key, k.value);
        // Init and fix run inside one expression in the child process, so the refusal may come
        // from either. The parent's state is untouched and the loop can go on.
        EXPECT_DEATH((Quarn_Output_File = stderr, SPort_config_init(nullptr, &t.machine, nullptr),
                      SPort_config_fix(&t.machine)),
                     k.message)
            << k.key;
    }
}

TEST_F(SPortTest, OneChipOrTheSecondModelBuildsNoPorts)
{
    for (auto settings : {std::vector<std::pair<const char *, const char *>>{},
                          std::vector<std::pair<const char *, const char *>>{{"sport/new_model", "1"}}}) {
        // The empty list is tried with one chip, which has no other chip to reach. The second list
        // uses two chips, so there it is the setting that keeps the ports from being built.
        build(settings.empty() ? 1 : 2, settings);
        EXPECT_EQ(sportArray, nullptr);
        SinkCapture out;
        SPort_stats_print(nullptr, &m->machine, 1, 1);
        // Printing must cope with the null array and write nothing at all, not even a heading.
        EXPECT_EQ(out.text(), "");
        TearDown();
        m.reset();
    }
}

} // namespace

} // namespace sport_test
