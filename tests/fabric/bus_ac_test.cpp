// The address/command network ("ac" 1): the address conflict table serialising transactions to
// one line, cancellation of external requests that meet a write, requests that never enter the
// table, and the retry decision of the global combination.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trans_fixture.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace
{

// A core agent: answers snoops (holding the first snoop `hold` ticks), records what it heard.
struct Node {
    BusAgent *agent = nullptr;
    uint32_t answer = RESP_NULL;
    uint64_t hold = 0;
    std::vector<uint64_t> snoop_ticks, cresp_ticks;
};
void on_snoop(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    n->snoop_ticks.push_back(tsim_now());
    if (n->snoop_ticks.size() == 1 && n->hold) current_delay_ticks(n->hold);
    BusTrans_resp(trans, n->agent->bus, n->agent->number) = n->answer;
}
void on_cresp(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    n->cresp_ticks.push_back(tsim_now());
    if (trans->bus == n->agent->bus && trans->agent == n->agent->number) job_set(trans->job, 0);
}
void on_data(void *, BusTrans *, uint32_t) {}

// A stand-in SMP port on bus 0: the other chip's partial response arrives at once, with the
// response given; external requests' responses are recorded.
struct Port {
    BusAgent *agent = nullptr;
    uint32_t remote = RESP_NULL;
    std::vector<uint32_t> external_cresps;
};
void port_snoop(void *unit, BusTrans *trans)
{
    Port *p = static_cast<Port *>(unit);
    trans->rec[1].combined = p->remote;
    trans->rec[1].winner = -1;
    trans->rec[1].flags = 0;
    counter_down(trans->cresp_counter);
}
void port_cresp(void *unit, BusTrans *trans)
{
    Port *p = static_cast<Port *>(unit);
    if (trans->bus != p->agent->bus) p->external_cresps.push_back(trans->rec[p->agent->bus->number].combined);
}

struct Request {
    BusModel *bus; // the requester's
    port_s *to;
    uint16_t agent;
    uint16_t breq;
    uint64_t addr;
    uint64_t at;
    bool external = false; // its own chip is not modelled: the test holds it a while
    uint32_t retry = 0, cresp = 0;
};
void request_body(void *argument)
{
    Request *r = static_cast<Request *>(argument);
    if (r->at > tsim_now()) current_delay_to_tick(r->at);
    BusTrans *t = new_trans(r->bus, r->agent, r->breq, r->addr, 128);
    t->flags = 0;
    t->job = tsim_active_job;
    t->start = tsim_now();
    counter_set(t->done_counter, 0);
    port_send_ptr(r->to, nullptr, t);
    if (r->external)
        current_delay_ticks(500);
    else
        counter_stop(&t->job->counter);
    r->retry = t->retry;
    r->cresp = t->cresp;
    Bus_release_trans(t);
}

// Two chips with "ac" 1 and no bus delays; bus 0 has two cores and, when asked, an SMP port.
class BusAcTest : public ::testing::Test
{
  protected:
    void build(bool with_port)
    {
        m.create_chips();
        m.set("bus/cores", "2");
        m.set("bus/ac", "1");
        m.set("bus/max_ex_reqs", "4");
        m.set("bus/timing", "0");
        Bus_config_init(nullptr, &m.machine, nullptr);
        Bus_fix(nullptr, &m.machine);
        bus = busArray[0];
        for (Node &n : nodes)
            Bus_register_core(bus, &n, "C", 1, 1, &n.agent, on_snoop, 0, on_cresp, 0, on_data, 0, nullptr);
        if (with_port)
            Bus_register_sport(bus, &port, "SP", 1, 1, &port.agent, port_snoop, 0, port_cresp, 0, on_data, 0,
                               nullptr);
    }
    void TearDown() override { Bus_quit(nullptr, &m.machine); }
    Request internal(int node, uint16_t breq, uint64_t addr, uint64_t at)
    {
        return Request{bus, nodes[node].agent->cmd_port, nodes[node].agent->number, breq, addr, at};
    }
    void run(std::vector<Request> &requests)
    {
        for (Request &r : requests)
            job_new(m.machine.tsim, "request", request_body, &r);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    TestMachine m{"ac", 2, 4};
    BusModel *bus = nullptr;
    Node nodes[2];
    Port port;
};

TEST_F(BusAcTest, SecondRequestToALineWaitsForTheFirst)
{
    build(false);
    nodes[1].hold = 50;
    std::vector<Request> r = {internal(0, BREQ_READ, 0x1000, 0), internal(0, BREQ_READ, 0x1010, 1),
                              internal(0, BREQ_READ, 0x2000, 2)};
    run(r);
    // Node 1 holds the first snoop 50 ticks; the same line waits for that request to leave, the
    // other line does not.
    ASSERT_EQ(nodes[1].snoop_ticks.size(), 3u);
    EXPECT_EQ(nodes[1].snoop_ticks[0], 0u);
    EXPECT_LT(nodes[1].snoop_ticks[1], 50u); // line 0x2000
    EXPECT_GE(nodes[1].snoop_ticks[2], 50u); // line 0x1000 again
    EXPECT_EQ(bus->bus_stats->req[BREQ_READ][BUS_STAT_CONFLICTS], 1u);
    EXPECT_EQ(bus->ac->paam_used, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);

    // Requests from SYNC on never enter the table: two at once are not serialised.
    nodes[1].snoop_ticks.clear();
    std::vector<Request> syncs = {internal(0, BREQ_SYNC, 0x1000, 100), internal(0, BREQ_SYNC, 0x1000, 101)};
    run(syncs);
    ASSERT_EQ(nodes[1].snoop_ticks.size(), 2u);
    EXPECT_LT(nodes[1].snoop_ticks[1], 150u);
    EXPECT_EQ(bus->bus_stats->req[BREQ_SYNC][BUS_STAT_CONFLICTS], 0u);
}

TEST_F(BusAcTest, ExternalReadMeetingACastoutIsCancelled)
{
    build(true);
    nodes[1].hold = 50;
    Request castout = internal(0, BREQ_CASTOUT, 0x3000, 0);
    Request read{busArray[1], port.agent->cmd_port, 0, BREQ_READ, 0x3040, 5, true};
    std::vector<Request> r = {castout, read};
    run(r);
    ASSERT_EQ(port.external_cresps.size(), 1u);
    EXPECT_EQ(port.external_cresps[0], (uint32_t)RESP_RTY_OTHER);
    EXPECT_EQ(nodes[1].snoop_ticks.size(), 1u); // the read was never snooped here
    EXPECT_EQ(bus->bus_stats->cancels, 1u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
    SinkCapture out;
    Bus_stats_print(nullptr, &m.machine, 0, 0);
    for (const char *text : {"PAAM     ", "Cancels  : 1"})
        EXPECT_NE(out.text().find(text), std::string::npos) << text << "\n" << out.text();
}

// The maximum of the combined responses would hide a remote cancel or a retry answer: either
// retries the request.
TEST_F(BusAcTest, CancelsAndRetryAnswersRetryTheRequest)
{
    struct Case {
        const char *what;
        uint32_t remote, local;
        uint32_t retry, cresp;
    };
    const Case cases[] = {
        {"served", RESP_NULL, RESP_LPC_ACK, 0, RESP_LPC_ACK},
        {"remote cancel", RESP_RTY_OTHER, RESP_LPC_ACK, 1, RESP_RTY_OTHER},
        {"local retry answer", RESP_NULL, RESP_RTY_LPC, 1, RESP_RTY_OTHER},
    };
    build(true);
    for (const Case &k : cases) {
        port.remote = k.remote;
        nodes[1].answer = k.local;
        uint64_t retries = bus->bus_stats->req[BREQ_READ][BUS_STAT_RETRIES];
        std::vector<Request> r = {internal(0, BREQ_READ, 0x4000, 0)};
        run(r);
        EXPECT_EQ(r[0].retry, k.retry) << k.what;
        EXPECT_EQ(r[0].cresp, k.cresp) << k.what;
        EXPECT_EQ(bus->bus_stats->req[BREQ_READ][BUS_STAT_RETRIES] - retries, k.retry) << k.what;
    }
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

} // namespace

namespace
{

struct LocalSnoop {
    BusModel *bus;
    BusTrans *trans;
};
void local_snoop_body(void *argument)
{
    LocalSnoop *s = static_cast<LocalSnoop *>(argument);
    Bus_ac_snoop_local_chip(s->bus, s->trans);
}

// The older arrangement's snoop of one chip: every agent answers, the best answer wins and makes
// the chip the data source; without a sourcing answer the chip sources nothing.
TEST_F(BusAcTest, SnoopOfOneChipCombinesAndChoosesTheDataSource)
{
    build(true);
    const struct {
        uint32_t first, second;
        int16_t winner, source;
    } cases[] = {
        {RESP_NULL, RESP_L2ACK, 1, 0},
        {RESP_NULL, RESP_NULL, -1, -1},
    };
    for (const auto &k : cases) {
        nodes[0].answer = k.first;
        nodes[1].answer = k.second;
        BusTrans *t = new_trans(bus, (uint16_t)nodes[0].agent->number, BREQ_READ, 0x5000, 128);
        LocalSnoop s{bus, t};
        job_new(m.machine.tsim, "local", local_snoop_body, &s);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
        EXPECT_EQ(t->rec[bus->number].winner, k.winner == 1 ? (int16_t)nodes[1].agent->number : k.winner);
        EXPECT_EQ(t->ds_bus, k.source);
        EXPECT_EQ(port.external_cresps.size(), 0u); // nothing left the chip
        Bus_release_trans(t);
    }
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

} // namespace
