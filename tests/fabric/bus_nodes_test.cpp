// Buses of a machine with more than one node: the routing table's choice of SMP port and link,
// and how a remote bus passes system-scope requests and their combined responses on to other
// nodes, with and without "hop_local_first". Two chips; the SMP ports are test agents.
#include <gtest/gtest.h>

#include <cstring>

#include "fabric/bus.h"
#include "fabric/bus_fix.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "support/test_machine.h"

namespace
{

struct Port {
    BusAgent *agent = nullptr;
    int snoops = 0, cresps = 0;
    int cresp_raised = -1; // "bus-cresp" when snooped
    int forwarded = -1;    // the record's mark when the combined response came
};

void port_snoop(void *unit, BusTrans *trans)
{
    Port *p = static_cast<Port *>(unit);
    p->snoops++;
    p->cresp_raised = counter_get(trans->cresp_counter);
}
void port_cresp(void *unit, BusTrans *trans)
{
    Port *p = static_cast<Port *>(unit);
    p->cresps++;
    p->forwarded = trans->rec[p->agent->bus->number].forwarded;
}
void port_data(void *, BusTrans *, uint32_t) {}

class BusNodes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        m.set("bus/cores", "2");
        m.set("bus/sports", "2");
        Bus_config_init(nullptr, &m.machine, nullptr);
        Bus_declare_time_domain(nullptr, &m.machine);
        Bus_fix(nullptr, &m.machine);
        source = busArray[0];
        remote = busArray[1];
        for (Port &p : ports)
            Bus_register_sport(remote, &p, "SP", 1, 1, &p.agent, port_snoop, 0, port_cresp, 0, port_data, 0,
                               nullptr);
        // What the SMP-port side tells the buses of a two-node machine: port 0 leads to the own
        // node, port 1 to the other.
        for (BusModel *b : {source, remote}) {
            b->nodes = 2;
            b->own_node_sports = 1;
            b->forward_sports = 1;
        }
    }
    void TearDown() override
    {
        remote->routing = nullptr;
        Bus_quit(nullptr, &m.machine);
        Bus_undeclare_time_domain(nullptr, &m.machine);
    }
    BusTrans *new_trans(uint64_t flags, uint32_t arrival)
    {
        BusTrans *t = static_cast<BusTrans *>(FastMalloc_Get(source->busTransPool));
        t->bus = source;
        t->refs = 1;
        t->flags = flags;
        t->breq = BREQ_READ;
        t->addr = 0x1000;
        t->size = 128;
        t->agent = 0;
        t->resp_flags = 0;
        t->ds_bus = -1;
        t->start = 0;
        t->rec[remote->number].arrival_port = ports[arrival].agent->number;
        counter_set(t->cresp_counter, 0);
        return t;
    }
    // Runs a job that sends the transaction to the port and lets the kernel run dry.
    void send(port_s *port, BusTrans *trans)
    {
        struct Send {
            port_s *port;
            BusTrans *trans;
        } s{port, trans};
        job_new(
            m.machine.tsim, "send",
            [](void *argument) {
                Send *s = static_cast<Send *>(argument);
                port_send_ptr(s->port, nullptr, s->trans);
            },
            &s);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    TestMachine m{"busnodes", 2, 2};
    BusModel *source = nullptr, *remote = nullptr;
    Port ports[2];
};

TEST_F(BusNodes, PassingOnToOtherNodes)
{
    struct Case {
        const char *what;
        uint32_t hop_local_first, remote_node, arrival;
        uint64_t flags;
        int passed_to; // the port that hears the request and its combined response; -1 none
    };
    const Case cases[] = {
        {"hop first, same node: to the other-node port", 1, 0, 0, 0, 1},
        {"hop first, other node: kept", 1, 1, 1, 0, -1},
        {"no hop first, other node, from another node: to the forward ports", 0, 1, 1, 0, 0},
        {"no hop first, other node, from the own node: kept", 0, 1, 0, 0, -1},
        {"no hop first, same node: kept", 0, 0, 1, 0, -1},
        {"node scope: kept", 1, 0, 0, BUS_REQ_NODE_SCOPE, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (Port &p : ports)
            p.snoops = p.cresps = 0, p.cresp_raised = p.forwarded = -1;
        remote->config->hop_local_first = c.hop_local_first;
        source->node = 0;
        remote->node = c.remote_node;
        BusTrans *t = new_trans(c.flags, c.arrival);
        send(ports[c.arrival].agent->cmd_port, t);
        for (uint32_t i = 0; i < 2; i++) {
            bool passed = (int)i == c.passed_to;
            EXPECT_EQ(ports[i].snoops, passed ? 1 : 0) << i;
            if (passed) {
                EXPECT_EQ(ports[i].cresp_raised, 1); // raised before the port is told
            }
        }
        EXPECT_EQ(ports[c.arrival].cresps, 1); // the partial response goes back the way it came
        EXPECT_EQ(counter_get(t->cresp_counter), c.passed_to >= 0 ? 1 : 0);

        for (Port &p : ports)
            p.cresps = 0;
        send(&ports[c.arrival].agent->cresp_in_port->port, t);
        for (uint32_t i = 0; i < 2; i++) {
            bool passed = (int)i == c.passed_to;
            EXPECT_EQ(ports[i].cresps, passed ? 1 : 0) << i;
            if (passed) {
                EXPECT_EQ(ports[i].forwarded, 1);
            }
        }
        EXPECT_EQ(Bus_alive_trans(source), 0); // the in-port released its holder
    }
}

TEST_F(BusNodes, RoutingTableChoosesPortAndLinkInTurn)
{
    uint16_t link = 99;
    // Without a table: the remote-bus shift picks port 0 toward bus 0, link 0.
    EXPECT_EQ(Bus_sport_toward(remote, 0, &link), (int32_t)ports[0].agent->number);

    RoutingTableEntry table[2];
    std::memset(table, 0, sizeof table);
    table[0].last = 1;
    table[0].routes[0] = (1 << 8) | 2;
    table[0].routes[1] = (0 << 8) | 3;
    remote->routing = table;
    const struct {
        uint32_t port;
        uint16_t link;
    } turns[] = {{1, 2}, {0, 3}, {1, 2}};
    for (const auto &turn : turns) {
        EXPECT_EQ(Bus_sport_toward(remote, 0, &link), (int32_t)ports[turn.port].agent->number);
        EXPECT_EQ(link, turn.link);
    }
    // A single route is taken every time.
    table[0].last = 0;
    table[0].next = 0;
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(Bus_sport_toward(remote, 0, &link), (int32_t)ports[1].agent->number);

    table[0].last = BUS_NO_ROUTE;
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            Bus_sport_toward(remote, 0, &link);
        },
        "No routing from chip 1 to 0");
    table[0].last = 0;
    table[0].routes[0] = 5 << 8; // a port the chip does not have
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            Bus_sport_toward(remote, 0, &link);
        },
        "No routing from chip 1 to 0");
}

} // namespace
