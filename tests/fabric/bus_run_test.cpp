// The running bus: address-phase timing and scope, combination through the snoops, data timing
// on the data network, loopback, release, and buses built from the property list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_data.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trans_fixture.h"
#include "fabric/io_bridge.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "runtime/fast_malloc.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

// Runs small test agents on a simulated bus and checks the ticks at which snoops, combined
// responses and data reach them. A Request runs as a kernel job: request_body sends a transaction
// through the requester's command port and sleeps on its job's counter until that Node's on_cresp
// or on_data wakes it. A Node that wins and may supply sends the data from on_cresp, and on_sent
// returns the hold taken for the transfer. Agents have to be registered after the bus is built and
// before anything is sent, and results are read once the kernel has run dry.
extern int32_t RESP_L2_Sl;
extern int32_t RESP_L3_Sl;
extern IDNamePair respName[];

namespace bus_run_test
{

namespace
{

// A test agent: answers snoops, records when it heard what, supplies data when it wins.
struct Node {
    // Filled in by the register call; the handlers find their bus and slot through it.
    BusAgent *agent = nullptr;
    uint32_t answer = RESP_NULL;
    uint32_t early = 0;  // non-zero: claims early data with this response
    uint16_t piece = 0;  // bytes to send as the winner (0: the whole transaction)
    bool supply = false;
    int snoops = 0, cresps = 0;
    uint64_t snoop_tick = 0, cresp_tick = 0, data_tick = 0, sent_tick = 0;
    uint32_t bytes = 0;
    int cresp_left = -1;    // "bus-cresp" when the combined response came
    uint32_t refs_at_data = 0;
};

void on_snoop(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    n->snoops++;
    n->snoop_tick = tsim_now();
    BusModel *bus = n->agent->bus;
    // The two ways to answer differ: an early claim sets the response, winner and data source of
    // the transaction at once, while a plain answer fills this agent's slot and waits to be
    // combined.
    if (n->early)
        Bus_noac_set_ed_resp(bus, trans, n->agent->number, n->early);
    else
        BusTrans_resp(trans, bus, n->agent->number) = n->answer;
}
void on_cresp(void *unit, BusTrans *trans)
{
    Node *n = static_cast<Node *>(unit);
    n->cresps++;
    n->cresp_tick = tsim_now();
    n->cresp_left = counter_get(trans->cresp_counter);
    BusModel *bus = n->agent->bus;
    // The requester hears its own combined response too. It wakes the sleeping job and returns, so
    // it does not go on to supply data to itself.
    if (trans->agent == n->agent->number) {
        job_set(trans->job, 0);
        return;
    }
    // Data is sent when the request was not retried, this bus was chosen as the source and this
    // agent won on it. The cast matches the signed winner field, where -1 means that nobody won.
    if (n->supply && !trans->retry && trans->ds_bus == bus->number &&
        trans->rec[bus->number].winner == (int16_t)n->agent->number)
        Bus_send_data(n->agent, trans, n->piece ? n->piece : trans->size);
}
void on_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    Node *n = static_cast<Node *>(unit);
    n->bytes += bytes;
    n->data_tick = tsim_now();
    n->refs_at_data = trans->refs;
    trans->received = (uint16_t)(trans->received + bytes);
    // The job is woken when the last byte is in, so data that comes in pieces does not end the
    // wait early.
    if (trans->agent == n->agent->number && trans->received >= trans->size) job_set(trans->job, 0);
}
// The supplier gives back the hold the bus took for its transfer.
void on_sent(void *unit, BusTrans *trans)
{
    static_cast<Node *>(unit)->sent_tick = tsim_now();
    Bus_release_trans(trans);
}

// One request from `from`, sent at tick `at`; waits for the data when `want_data`.
struct Request {
    BusModel *bus;
    Node *from;
    uint16_t breq = BREQ_READ;
    uint64_t addr = 0x1000;
    uint16_t size = 128;
    uint64_t at = 0;
    bool want_data = false;
    // When false, the caller keeps the hold and has to release the transaction itself; tests that
    // look at it after the run need this.
    bool release = true;
    BusTrans *trans = nullptr;
    uint32_t retry = 0, cresp = 0;
    int16_t winning_bus = 0;
};
void request_body(void *argument)
{
    Request *r = static_cast<Request *>(argument);
    // A tick that is already past, such as the default 0, means sending at once.
    if (r->at > tsim_now()) current_delay_to_tick(r->at);
    BusTrans *t = new_trans(r->bus, r->from->agent->number, r->breq, r->addr, r->size);
    r->trans = t;
    // Has to be set before the send, because the handlers wake the requester through trans->job.
    t->job = tsim_active_job;
    t->start = tsim_now();
    port_send_ptr(r->from->agent->cmd_port, nullptr, t);
    counter_stop(&t->job->counter);
    // The outcome is copied out here because the transaction may go back to its pool at the
    // release below.
    r->retry = t->retry;
    r->cresp = t->cresp;
    r->winning_bus = t->ds_bus;
    // The byte count is tested before each sleep, so data that came before this job ran again is
    // not waited for a second time. A retried request gets no data, so it must not wait at all.
    while (r->want_data && !t->retry && t->received < t->size)
        counter_stop(&t->job->counter);
    if (r->release) Bus_release_trans(t);
}

class BusRunTest : public ::testing::Test
{
  protected:
    void SetUp() override { m.create_chips(); }
    void TearDown() override
    {
        // Tests that free their bus themselves set the pointer to null, which avoids a second free
        // here.
        if (bus) Bus_free(bus);
        // These are globals of the whole process, so a value set by one test would otherwise reach
        // the next.
        RESP_L2_Sl = saved_l2_sl;
        RESP_L3_Sl = saved_l3_sl;
    }
    // A default bus (cycle of `ticks`) with `cores` core agents.
    void build(uint32_t cores, uint64_t ticks, void (*tune)(BusConfig &) = nullptr)
    {
        BusConfig c;
        Bus_config_defaults(&c);
        c.cores = c.cpus = cores;
        // The adjustment has to come before the build, which takes the finished configuration.
        if (tune) tune(c);
        // An earlier bus is not freed here, so a test that builds in a loop has to free it first.
        bus = Bus_new_from(&m.machine, 0, 0, 0x100000, c, ticks);
        std::memset(attrib, 0, sizeof attrib);
        // The bus points into the fixture's own array, which therefore has to outlive it; TearDown
        // frees the bus while the array still exists.
        bus->resp_attrib = attrib;
    }
    // The bus is given the Node's address both as the unit and as the place for the agent pointer,
    // so a Node must stay put until the kernel has run dry. Without handlers the agent is
    // registered but not snooped.
    void add(BusRegisterFunc reg, Node &n, bool handlers = true)
    {
        reg(bus, &n, "node", 1, 1, &n.agent, handlers ? on_snoop : nullptr, 0, handlers ? on_cresp : nullptr, 0,
            on_data, 0, on_sent);
    }
    void run(Request &r)
    {
        r.bus = bus;
        // Simulated time carries on from one run to the next, so later requests on the same
        // machine do not start at tick 0.
        job_new(m.machine.tsim, "requester", request_body, &r);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    TestMachine m{"busrun", 1, 4};
    BusModel *bus = nullptr;
    uint8_t attrib[40] = {};
    int32_t saved_l2_sl = RESP_L2_Sl, saved_l3_sl = RESP_L3_Sl;
};

TEST_F(BusRunTest, AddressPhaseTimingOnAOneChipBus)
{
    build(4, 2);
    Node requester, snooper;
    add(Bus_register_core, requester);
    add(Bus_register_core, snooper);
    Request r{};
    r.from = &requester;
    // An odd tick on a bus with a 2-tick cycle, so the request first has to be aligned, from 5 to
    // 6.
    r.at = 5;
    r.breq = BREQ_KILL;
    run(r);
    // aligned 6, arrival 8, slot 10, snooped at 12
    EXPECT_EQ(snooper.snoop_tick, 12u);
    EXPECT_EQ(requester.snoop_tick, 12u);
    // combine 2, global wait 2, delivery (1 + 3 + 2 + 2) cycles = 16
    EXPECT_EQ(requester.cresp_tick, 32u);
    EXPECT_EQ(snooper.cresp_tick, 32u);
    // One chip, no SMP port: chip scope, nothing expected from other buses.
    EXPECT_EQ(requester.cresp_left, 0);
    EXPECT_EQ(bus->bus_stats->req[BREQ_KILL][BUS_STAT_REQUESTS], 1u);
    // The snoop figure is 10 ticks: from the aligned start at 6 to the end of the global wait at
    // 16. The 16 ticks of delivery are left out.
    EXPECT_EQ(bus->bus_stats->req[BREQ_KILL][BUS_STAT_SNOOP], 32u - 6u - 16u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);

    // A second request on the same snoop bus is reflected at least one wire time later.
    Request again{};
    again.from = &requester;
    // Tick 37 is odd like the first one and is aligned to 38.
    again.at = 5 + 32;
    run(again);
    EXPECT_EQ(snooper.snoop_tick, 38u + 2u + 2u + 2u); // aligned 38, arrival 40, slot 42, snoop 44
}

// Combination of the snoop answers, as a table of cases over four cores (agent 0 requests).
TEST_F(BusRunTest, CombinationThroughTheSnoops)
{
    const uint32_t L2_Sl = 21, HOLDER = 20;
    struct Case {
        const char *what;
        uint16_t breq;
        uint32_t answers[3]; // agents 1..3
        uint32_t early_by;   // agent claiming early data (0 none)
        uint32_t l2ack_ptr;
        uint32_t retry, cresp;
        int16_t winner, winning_bus;
        uint32_t ptr_after;
    };
    // In the tie, agents 1 and 3 both answer L2ACK; with the pointer at 2 agent 3 wins, and the
    // pointer then stands at 0. Winner and winning bus are separate results: in the retried holder
    // case agent 2 is named the winner, but the winning bus stays -1 because no data will be sent.
    // The two RTY_GEN cases show that such an answer can be overridden for a READP with L2_Sl, but
    // not for a READ with the holder's response.
    const Case cases[] = {
        {"L2ACK tie", BREQ_READ, {RESP_L2ACK, RESP_NULL, RESP_L2ACK}, 0, 2, 0, RESP_L2ACK, 3, 0, 0},
        {"lone RTY_RWITM", BREQ_READ, {RESP_RTY_RWITM, RESP_NULL, RESP_NULL}, 0, 0, 1, RESP_NULL, -1, -1, 0},
        {"READP, retry 3, L2_Sl", BREQ_READP, {RESP_RTY_GEN, L2_Sl, RESP_NULL}, 0, 0, 0, L2_Sl, 2, 0, 0},
        {"READ, retry 3, holder", BREQ_READ, {RESP_RTY_GEN, HOLDER, RESP_NULL}, 0, 0, 1, HOLDER, 2, -1, 0},
        {"DCLAIM, INVALID", BREQ_DCLAIM, {RESP_INVALID, RESP_NULL, RESP_NULL}, 0, 0, 1, RESP_INVALID, 1, -1, 0},
        {"early data", BREQ_READ, {12, RESP_NULL, HOLDER}, 1, 0, 0, 12, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case gets a new bus, so the pointer, the statistics and the handler counts start
        // afresh.
        build(4, 1);
        // Gives the two globals the values 21 and 22, so the 21 in the table is RESP_L2_Sl and the
        // holder's 20 is neither of them.
        RESP_L2_Sl = (int32_t)L2_Sl;
        RESP_L3_Sl = (int32_t)L2_Sl + 1;
        Node n[4];
        for (Node &node : n)
            add(Bus_register_core, node);
        Node silent;
        add(Bus_register_l3c, silent, false);
        for (int i = 0; i < 3; i++)
            n[i + 1].answer = c.answers[i];
        // Answers start at agent 1, hence the shift by one: with early_by 1, n[1] claims early
        // with answers[0], which is 12. Its plain answer is then not used, as on_snoop takes the
        // early branch.
        if (c.early_by) n[c.early_by].early = c.answers[c.early_by - 1];
        bus->l2ack_ptr = c.l2ack_ptr;
        Request r{};
        r.from = &n[0];
        r.breq = c.breq;
        // The transaction is kept because its bus record is examined after the run.
        r.release = false;
        run(r);
        BusTransBus *rec = &r.trans->rec[0];
        EXPECT_EQ(r.retry, c.retry) << c.what;
        EXPECT_EQ(r.cresp, c.cresp) << c.what;
        EXPECT_EQ(rec->winner, c.winner) << c.what;
        EXPECT_EQ(r.winning_bus, c.winning_bus) << c.what;
        EXPECT_EQ(bus->l2ack_ptr, c.ptr_after) << c.what;
        // Every agent but the silent L3 was snooped and heard the combined response.
        for (const Node &node : n) {
            EXPECT_EQ(node.snoops, 1) << c.what;
            EXPECT_EQ(node.cresps, 1) << c.what;
        }
        EXPECT_EQ(silent.snoops + silent.cresps, 0) << c.what;
        // The slot of an agent that is not snooped stays at RESP_NULL.
        EXPECT_EQ(rec->slots[silent.agent->number], (uint32_t)RESP_NULL) << c.what;
        if (std::string(c.what) == "lone RTY_RWITM") {
            EXPECT_EQ(bus->bus_stats->req[BREQ_READ][BUS_STAT_RETRIES], 1u);
            // The retry is charged to the agent that asked for it, here agent 1, and not to the
            // requester.
            EXPECT_EQ(bus->bus_stats->agent_retries[1], 1u);
        }
        Bus_release_trans(r.trans);
        Bus_free(bus);
        // Keeps TearDown from freeing the same bus again.
        bus = nullptr;
    }
}

TEST_F(BusRunTest, OneEarlyDataClaimPerTransaction)
{
    build(2, 1);
    BusTrans *t = new_trans(bus, 0, BREQ_READ, 0x2340, 128);
    // Called directly, with no job or traffic, since the claim takes effect at once.
    Bus_noac_set_ed_resp(bus, t, 1, 12);
    EXPECT_EQ(t->cresp, 12);
    EXPECT_EQ(t->rec[0].winner, 1);
    EXPECT_EQ(t->ds_bus, 0);
    // The second claim comes from another agent and still dies. It does so in a child process, so
    // the parent's transaction can be released below.
    EXPECT_DEATH((Quarn_Output_File = stderr, Bus_noac_set_ed_resp(bus, t, 0, 12)),
                 "Two early data for 0x0000000000002340");
    Bus_release_trans(t);
}

// Data from the winner to the requester on the default x-bar (2-tick cycle, 16-byte beats).
TEST_F(BusRunTest, DataTiming)
{
    struct Case {
        const char *what;
        uint16_t size;
        bool critical_word;
        uint64_t told_after; // destination told, ticks after the supplier sent
    };
    // Sent at X: granted at X + arb (2), data starts 2 later (S = X + 4); a line of 8 beats takes
    // D = 16 ticks (also the 8-cycle minimum).
    const Case cases[] = {
        {"whole line", 128, false, 4 + 16},
        {"critical word first", 128, true, 4 + 2},
        {"4 bytes take the minimum", 4, false, 4 + 16},
    };
    for (const Case &c : cases) {
        bool critical = c.critical_word;
        // The plus sign turns the lambda into a plain function pointer, which gives both branches
        // of the conditional a common type.
        build(4, 2, critical ? +[](BusConfig &b) { b.critical_word_1st = 1; } : nullptr);
        Node requester, holder;
        add(Bus_register_core, requester);
        add(Bus_register_core, holder);
        // The holder's response wins without a retry, which on_cresp requires before it supplies
        // data.
        holder.answer = 20;
        holder.supply = true;
        Request r{};
        r.from = &requester;
        r.size = c.size;
        r.want_data = true;
        run(r);
        // The clock runs on through the cases, so times are measured from the tick at which the
        // holder heard the combined response and sent.
        uint64_t x = holder.cresp_tick;
        // A whole line is told at X + 20. With the critical word first it is X + 6, one 2-tick
        // beat after the data starts. Four bytes would fit in one beat, but the 8-cycle minimum
        // makes them X + 20 as well.
        EXPECT_EQ(requester.data_tick - x, c.told_after) << c.what;
        EXPECT_EQ(holder.sent_tick - x, 4u + 16u) << c.what; // the sender hears at E = S + D
        EXPECT_EQ(requester.bytes, (uint32_t)c.size) << c.what;
        EXPECT_EQ(bus->bus_stats->req[BREQ_READ][BUS_STAT_ARB], 4u) << c.what;
        // The booked data time runs from the start of the data to the tick at which the
        // destination is told: 16 ticks for a line, 2 with the critical word first.
        EXPECT_EQ(bus->bus_stats->req[BREQ_READ][BUS_STAT_DATA], c.told_after - 4) << c.what;
        EXPECT_EQ(Bus_alive_trans(bus), 0) << c.what;
        Bus_free(bus);
        bus = nullptr;
    }
}

// Two memory controllers sharing one ring position: their data skips arbitration.
TEST_F(BusRunTest, LoopbackDeliversAtOnceWithOneMoreHolder)
{
    build(4, 2, [](BusConfig &b) { b.mcs = 2; });
    Node a, b;
    add(Bus_register_mu, a);
    add(Bus_register_mu, b);
    // The loopback path depends on this shared position, so the test stops here if the layout
    // differs.
    ASSERT_EQ(a.agent->position, b.agent->position);
    b.answer = 20;
    b.supply = true;
    Request r{};
    r.from = &a;
    r.release = false;
    r.want_data = true;
    run(r);
    // Data arrives in the same tick in which the supplier heard the combined response, against 20
    // ticks for a whole line over the data network.
    EXPECT_EQ(a.data_tick, b.cresp_tick);
    EXPECT_EQ(b.sent_tick, b.cresp_tick);
    EXPECT_EQ(a.refs_at_data, 1u); // the transfer's hold was already given back by the sender
    // What remains is the requester's own hold, kept by release = false.
    EXPECT_EQ(r.trans->refs, 1u);
    Bus_release_trans(r.trans);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

TEST_F(BusRunTest, ReleaseBooksOnceOnTheSourceBus)
{
    build(2, 1);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
    BusTrans *t = new_trans(bus, 0, BREQ_RWITM, 0x80, 128);
    t->start = 0;
    // Two holders, so the first release just lowers the count; the 128 bytes are booked when the
    // second one lets go.
    t->refs = 2;
    ASSERT_EQ(Bus_alive_trans(bus), 1);
    Bus_release_trans(t);
    EXPECT_EQ(bus->bus_stats->req[BREQ_RWITM][BUS_STAT_BYTES], 0u);
    Bus_release_trans(t);
    EXPECT_EQ(bus->bus_stats->req[BREQ_RWITM][BUS_STAT_BYTES], 128u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
    Bus_release_trans(t); // released already: ignored
    EXPECT_EQ(bus->bus_stats->req[BREQ_RWITM][BUS_STAT_BYTES], 128u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

TEST_F(BusRunTest, DataOfAWrongSizeIsFatal)
{
    build(2, 1);
    Node a;
    add(Bus_register_core, a);
    // The kernel run is inside the block too, so the size check may fire in the send itself or
    // later in a job.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            BusTrans *t = new_trans(bus, 0, BREQ_CASTOUT, 0x80, 128);
            Bus_send_data(a.agent, t, 129);
            uint32_t stop = 0;
            tsim_run(m.machine.tsim, &stop);
        },
        "Sending 129 bytes; requesting 128 bytes");
}

TEST_F(BusRunTest, DumpLinesAndTheSentinel)
{
    // The responses the bus names, as the protocol tables would fill them.
    const IDNamePair names[] = {{0, "RTY_RWITM"}, {1, "RTY_NHPC"}, {2, "RTY_LPC"}, {4, "RTY_OTHER"},
                                {5, "EARLY_DATA"}, {6, "NULL"},   {7, "LPC_ACK"}, {0, nullptr}};
    // The name table is a global, so its first eight entries, end mark included, are saved and put
    // back at the end.
    IDNamePair saved[8];
    std::memcpy(saved, respName, sizeof saved);
    std::memcpy(respName, names, sizeof names);
    build(2, 2);
    BusTrans *t = new_trans(bus, 1, BREQ_RWITM, 0x1280, 128);
    t->start = 3;
    t->cresp = RESP_LPC_ACK;
    t->ds_bus = 0;
    counter_set(t->cresp_counter, 0);
    counter_set(t->done_counter, 0);
    // The expected line follows from the fields set above: start 3 gives "stime=3t", bus 0 and
    // agent 1 give "src=0/1", the two counters give "done=0/0", and the response with its source
    // bus gives "LPC_ACK/0".
    std::vector<std::pair<int, std::string>> cases = {
        {0, " RWITM stime=3t src=0/1 done=0/0 LPC_ACK/0\n"},
        {17, " RWITM stime=3t src=0/1 done=0/0 LPC_ACK/0\n"},
        {67, "LPC_ACK/0\n"},
    };
    for (auto &[kind, tail] : cases) {
        SinkCapture sink;
        Bus_dump_trans(0, t, kind);
        std::string text = sink.text();
        EXPECT_NE(text.find(": 0x0000000000001280/128 RWITM"), std::string::npos) << text;
        EXPECT_NE(text.find(tail), std::string::npos) << kind << ": " << text;
        if (kind == 67) {
            EXPECT_NE(text.find(" cresp(LPC_ACK) by 0\n"), std::string::npos) << text;
        }
    }
    // Waiting for the combined response of other buses: no combined response shown.
    counter_set(t->cresp_counter, 1);
    {
        SinkCapture sink;
        Bus_dump_trans(0, t, 0);
        // The first number after "done=" is the combined-response counter, now 1, and the line
        // ends without a response.
        EXPECT_NE(sink.text().find("done=1/0\n"), std::string::npos) << sink.text();
    }
    counter_set(t->cresp_counter, 0);

    // The sentinel reports only a transaction older than 1,000,000 bus cycles (2,000,000 ticks).
    struct Wait {
        uint64_t until;
    } w{3 + 2000000};
    // The job does nothing but move simulated time forward. At this tick the transaction is
    // exactly 2,000,000 ticks old, which is not yet over the limit.
    job_new(m.machine.tsim, "wait", [](void *a) { current_delay_to_tick(static_cast<Wait *>(a)->until); }, &w);
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    {
        SinkCapture sink;
        Bus_sentinel();
        EXPECT_EQ(sink.text().find("RWITM"), std::string::npos) << sink.text();
    }
    // One more 2-tick cycle takes the age past the limit.
    w.until += 2;
    job_new(m.machine.tsim, "wait", [](void *a) { current_delay_to_tick(static_cast<Wait *>(a)->until); }, &w);
    tsim_run(m.machine.tsim, &stop);
    {
        SinkCapture sink;
        Bus_sentinel();
        EXPECT_NE(sink.text().find("RWITM stime=3t"), std::string::npos) << sink.text();
    }
    Bus_release_trans(t);
    // Reached even when a check above fails, because the EXPECT checks do not leave the test.
    std::memcpy(respName, saved, sizeof saved);
}

// With an SMP port registered a request without the chip-scope flag goes to the port too, and the
// bus waits for the port's partial response before it combines.
TEST_F(BusRunTest, SystemScopeWaitsForTheSmpPort)
{
    build(2, 1);
    Node requester, other;
    add(Bus_register_core, requester);
    add(Bus_register_core, other);
    struct Port {
        BusAgent *agent = nullptr;
        int snoops = 0, cresps = 0;
        uint64_t snoop_tick = 0;
    } port;
    Bus_register_sport(
        bus, &port, "SP", 1, 1, &port.agent,
        [](void *unit, BusTrans *trans) {
            Port *p = static_cast<Port *>(unit);
            p->snoops++;
            p->snoop_tick = tsim_now();
            current_delay_ticks(50); // the other chips answer late
            // This is the port's partial response: it lowers the counter that the bus waits on,
            // and without it the requester would not be woken.
            counter_down(trans->cresp_counter);
        },
        0, [](void *unit, BusTrans *) { static_cast<Port *>(unit)->cresps++; }, 0, on_data, 0, nullptr);
    struct Wide {
        BusModel *bus;
        Node *from;
        uint64_t cresp_tick = 0;
    } wide{bus, &requester};
    job_new(
        m.machine.tsim, "wide",
        [](void *argument) {
            Wide *w = static_cast<Wide *>(argument);
            BusTrans *t = new_trans(w->bus, w->from->agent->number, BREQ_KILL, 0x100, 128);
            // request_body leaves the flags as new_trans sets them, so this test sends the request
            // from a job of its own.
            t->flags = 0; // system scope
            t->job = tsim_active_job;
            t->start = tsim_now();
            port_send_ptr(w->from->agent->cmd_port, nullptr, t);
            counter_stop(&t->job->counter);
            w->cresp_tick = tsim_now();
            Bus_release_trans(t);
        },
        &wide);
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    EXPECT_EQ(port.snoops, 1);
    EXPECT_EQ(port.cresps, 1);
    EXPECT_EQ(other.snoops, 1);
    EXPECT_EQ(port.snoop_tick, other.snoop_tick);
    // A lower bound, since combining and delivery still follow the port's 50 ticks.
    EXPECT_GE(wide.cresp_tick, port.snoop_tick + 50);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

// Twin-ring layouts from the topology and sub-bus name strings: two cores and a controller.
TEST_F(BusRunTest, TwinRingStrings)
{
    auto twin = [](const char *topology, const char *names) {
        BusConfig c;
        Bus_config_defaults(&c);
        c.type = BUS_TYPE_TWIN_RING;
        c.sub_buses = 2;
        c.cores = c.cpus = 2;
        // With these counts at zero the string has to name just the two cores and the controller;
        // leaving out a configured agent is fatal, as the C-1 case below shows.
        c.l3cs = c.l4cs = c.sports = c.ious = 0;
        c.mc_isr_in_middle = 0;
        c.twinring_string_config = 1;
        std::snprintf(c.twinring_topology, sizeof c.twinring_topology, "%s", topology);
        std::snprintf(c.twinring_sub_bus_names, sizeof c.twinring_sub_bus_names, "%s", names);
        return c;
    };
    bus = Bus_new_from(&m.machine, 0, 0, 0x1000, twin("C-0,L-3,C-1|MC-0,L-1", "E0,W0"), 1);
    // Agents and latches each take one position from left to right, across the bar: C-0 at 0, L-3
    // at 1, C-1 at 2, MC-0 at 3 and L-1 at 4, five in all.
    EXPECT_EQ(bus->agent_array[0].position, 0u);
    EXPECT_EQ(bus->agent_array[1].position, 2u);
    // Core 1 lies behind one latch, so its group is 1.
    EXPECT_EQ(bus->agent_array[1].latch_group, 1u);
    EXPECT_EQ(bus->agent_array[2].position, 3u); // MC-0
    EXPECT_EQ(bus->positions, 5u);
    ASSERT_EQ(bus->num_latches, 2u);
    // Latches are listed by their number and not by their place on the ring, and the numbers may
    // have gaps.
    EXPECT_EQ(bus->latches[0], 4u); // latch 1 first, then latch 3
    EXPECT_EQ(bus->latches[1], 1u);
    EXPECT_STREQ(bus->subs[1].name, "W0");

    const std::string long_group(120, 'C');
    struct Case {
        std::string topology, names, message;
    };
    // The messages are regular expressions, so a bar or question mark from the topology is
    // escaped.
    const Case cases[] = {
        {"", "E0,W0", "bus twinring_topology_string =  cannot be parsed"},
        {"C-0,C-1||MC-0", "E0,W0", "Agent group  in bus twinring_topology_string = C-0,C-1\\|\\|MC-0 cannot be parsed"},
        {"C-0,X-1,MC-0", "E0,W0", "Did not recognize agent type X in bus twinring_topology_string = C-0,X-1,MC-0"},
        {"C-0,?-1,MC-0", "E0,W0", "Did not recognize bus agent \\?-1 in bus twinring_topology_string"},
        {"C-0,C--1,MC-0", "E0,W0", "Agent num -1 in agent C--1 in bus twinring_topology_string"},
        {"C-0,L-2,C-1,L-2,MC-0", "E0,W0", "Latch L-2 is specified more than once"},
        {"C-0,L-50,C-1,MC-0", "E0,W0", "bus twinring_topology_string = C-0,L-50,C-1,MC-0 cannot be parsed"},
        {"C-0,MC-0", "E0,W0", "Did not specify C-1 in bus twinring_topology_string C-0,MC-0"},
        {"C-0,C-1,MC-0", "E0", "Number of sub buses in bus twinring_sub_bus_names_string does not match"},
        {"C-0,C-1," + long_group, "E0,W0", "Agent group C-0,C-1,CCC"},
        {"C-0,C-1,MC-0", "E0,W0W0W0W0W0W0W0W0W0W0W0W0W0W0W0W0", "cannot be parsed"},
    };
    // Each build dies in a child process, so the fixture's bus is still the valid layout from
    // above when TearDown frees it.
    for (const Case &c : cases) {
        BusConfig config = twin(c.topology.c_str(), c.names.c_str());
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                Bus_new_from(&m.machine, 0, 0, 0x1000, config, 1);
            },
            c.message)
            << c.topology;
    }
}

// Buses built from the property list by the machine's creation steps.
TEST(BusFromProperties, SharedRecordsAndCountChecks)
{
    TestMachine m{"busprops", 2, 4};
    m.create_chips();
    m.set("bus/cores", "2");
    // The order matters: the configuration records are read from the properties first, and Bus_fix
    // builds the buses from them last.
    Bus_config_init(nullptr, &m.machine, nullptr);
    Bus_declare_time_domain(nullptr, &m.machine);
    Bus_fix(nullptr, &m.machine);
    ASSERT_NE(busArray[0], nullptr);
    ASSERT_NE(busArray[1], nullptr);
    EXPECT_EQ(busArray[1]->config, busArray[0]->config); // no "configured": bus 0's record
    EXPECT_EQ(busArray[0]->config->cores, 2u);           // 4 cores over 2 chips
    EXPECT_EQ(busArray[0]->config->type, (uint32_t)BUS_TYPE_XBAR);
    // In MODE_SIMPLE the print would just say that the bus is turned off.
    m.machine.mode = MODE_FULL;
    {
        SinkCapture sink;
        Bus_config_print(nullptr, &m.machine);
        EXPECT_NE(sink.text().find(":::Bus-1 is identical to Bus-0:::"), std::string::npos) << sink.text();
        EXPECT_NE(sink.text().find("1/2"), std::string::npos) << sink.text();
    }
    Bus_quit(nullptr, &m.machine);
    EXPECT_EQ(busArray[0], nullptr);
    Bus_undeclare_time_domain(nullptr, &m.machine);

    // A second bus with more agents than bus 0 is fatal.
    m.set("bus/1/configured", "1");
    m.set("bus/1/l3cs", "8");
    Bus_config_init(nullptr, &m.machine, nullptr);
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            Bus_fix(nullptr, &m.machine);
        },
        "Bus-1 has more agents than Bus=0.");
    Bus_config_init(nullptr, &m.machine, nullptr); // frees the records
}

} // namespace

} // namespace bus_run_test
