// The hub chip and its bus: configuration checks and prints, registration, the address phase's
// combination and retry decision through fake agents, the release, the data transport's timing
// per topology, statistics, dumps and the life cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fabric/bus_combine.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trans_fixture.h"
#include "fabric/hub/hub.h"
#include "fabric/printed_text.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "runtime/fast_malloc.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

// Both codes are variables that the combination test overwrites with numbers of its own, which is
// why the fixture saves and restores them.
extern int32_t RESP_L2_Sl;
extern int32_t RESP_L3_Sl;
extern IDNamePair respName[];

namespace
{

using Props = std::vector<std::pair<const char *, const char *>>;

// A fake agent of the hub bus. As a PBe it answers hub commands for chip 0 (writing its answer
// into chip 0's record and counting "bus-cresp" down) and supplies read data it wins from its byte
// memory; as any other kind it answers at its own slot of the hub's record.
struct Fake {
    // Filled in by the register call through the address that add() passes, so it is null until
    // the fake is registered.
    BusAgent *agent = nullptr;
    bool pbe = false;
    uint32_t answer = RESP_NULL;
    int snoops = 0, cresps = 0;
    // Taken before this fake counts down itself: a lone PBe sees 1, the first of two sees 2. It
    // stays -1 if no snoop arrives.
    int cresp_left = -1; // "bus-cresp" when snooped
    uint64_t data_tick = 0, sent_tick = 0;
    uint32_t bytes = 0;
    std::vector<uint64_t> data_ticks;
    uint8_t memory[256] = {};
    // The default matches no address used by these tests, so a fake answers at once unless a test
    // sets both fields.
    uint64_t slow_addr = ~0ull, slow_ticks = 0; // a snoop of this address answers late
};

// Stands in for the snoop side of an agent. A PBe delivers a finished chip record, with slot,
// combined response, winner and retry flag, while any other kind fills just its own slot and
// leaves combining to the hub bus.
void fake_snoop(void *unit, BusTrans *trans)
{
    Fake *f = static_cast<Fake *>(unit);
    f->snoops++;
    f->cresp_left = counter_get(trans->cresp_counter);
    if (f->pbe) {
        BusTransBus *chip = &trans->rec[0];
        chip->slots[0] = f->answer;
        chip->combined = f->answer;
        // An answer above the limit makes slot 0 the winner, and one below it sets the flag bit of
        // its own number instead. An answer equal to the limit does neither.
        chip->winner = f->answer > RESP_RETRY_LIMIT ? 0 : -1;
        if (f->answer < RESP_RETRY_LIMIT) chip->flags |= (uint16_t)(1u << f->answer);
        // Counting down comes after the record is filled, so whoever waits on the counter finds a
        // complete answer.
        counter_down(trans->cresp_counter);
        return;
    }
    // The delay runs before the slot is written, so the answer stays absent until the ticks have
    // passed.
    if (trans->addr == f->slow_addr) current_delay_ticks(f->slow_ticks);
    BusModel *bus = f->agent->bus;
    BusTrans_resp(trans, bus, f->agent->number) = f->answer;
}

// Plays two parts when the combined response arrives: the issuing agent wakes its waiting command
// job, and a PBe whose chip won a read sends the line from its memory.
void fake_cresp(void *unit, BusTrans *trans)
{
    Fake *f = static_cast<Fake *>(unit);
    f->cresps++;
    // An agent number identifies an agent only together with its bus, so both are compared.
    if (trans->agent == f->agent->number && trans->bus == f->agent->bus && !f->pbe) {
        job_set(trans->job, 0);
        return;
    }
    // A retried command moves no data, and ds_bus 0 means that chip 0, for which the PBe answers,
    // was chosen as the source.
    if (f->pbe && !trans->retry && trans->ds_bus == 0 && trans->breq <= BREQ_RWNITC) {
        std::memcpy(trans->data, f->memory, trans->size);
        Bus_send_data(f->agent, trans, trans->size);
    }
}

void fake_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    Fake *f = static_cast<Fake *>(unit);
    f->bytes += bytes;
    f->data_tick = tsim_now();
    f->data_ticks.push_back(tsim_now());
    if (f->pbe) std::memcpy(f->memory, trans->data, bytes);
    // Data may come in several pieces, so the pieces are summed and the requester's job wakes when
    // the full size is in. The job test matters because transfers carry no job and a finished
    // command clears its own.
    trans->received = (uint16_t)(trans->received + bytes);
    if (trans->agent == f->agent->number && trans->job && trans->received >= trans->size)
        job_set(trans->job, 0);
}

// The source drops one reference when its data has gone out. For a Transfer that is the sole
// reference, so tests read the ticks kept in the Fake afterwards and not the transaction.
void fake_sent(void *unit, BusTrans *trans)
{
    static_cast<Fake *>(unit)->sent_tick = tsim_now();
    Bus_release_trans(trans);
}

// One internal command from a hub agent.
struct Command {
    BusModel *bus = nullptr;
    Fake *from = nullptr;
    uint16_t breq = BREQ_READ;
    uint64_t addr = 0x1000;
    uint16_t size = 128;
    bool targeted = false;
    uint8_t target = 0;
    bool want_data = false;
    // Earliest tick at which the command is issued; zero, or a tick already past, means at once.
    uint64_t at = 0;
    // Set by the job when it runs, so a test may read it only after run().
    BusTrans *trans = nullptr;
};

// Body of a simulated job that issues one command as a hub agent would. It sends the transaction
// to the agent's command port, sleeps until fake_cresp wakes it, and if data is wanted sleeps on
// until fake_data reports the whole size.
void command_body(void *argument)
{
    Command *c = static_cast<Command *>(argument);
    if (c->at > tsim_now()) current_delay_to_tick(c->at);
    BusTrans *t = new_trans(c->bus, c->from->agent->number, c->breq, c->addr, c->size);
    c->trans = t;
    // This assignment replaces the chip scope that new_trans put in the flags. The target number
    // is written in either case, but the targeted flag is set only on request.
    t->flags = HBUS_TRANS_HUB | (c->targeted ? uint64_t(HBUS_TRANS_TARGETED) : 0);
    HBus_target(t) = c->target;
    // The job and start tick have to be in place before the send, because the handlers wake the
    // job through the transaction.
    t->job = tsim_active_job;
    t->start = tsim_now();
    port_send_ptr(c->from->agent->cmd_port, nullptr, t);
    counter_stop(&t->job->counter);
    // The condition is checked again after each wake-up. A retried command leaves the loop at
    // once, since no data will come for it.
    while (c->want_data && !t->retry && t->received < t->size)
        counter_stop(&t->job->counter);
    t->job = nullptr; // data arriving later wakes nobody
}

// One data transfer from `from` to the agent `to` (a read issued on the hub by `to`), sent at `at`.
struct Transfer {
    BusModel *bus = nullptr;
    Fake *from = nullptr;
    uint16_t to = 0;
    uint16_t bytes = 128;
    uint64_t at = 0;
    uint64_t sent_at = 0; // when the data was handed to the bus
    BusTrans *trans = nullptr;
};

// Skips the address phase and hands data straight to the bus, which isolates the transport timing.
// The transaction is made in the name of the receiver, as the reader it belongs to, while the data
// leaves from the other agent.
void transfer_body(void *argument)
{
    Transfer *x = static_cast<Transfer *>(argument);
    if (x->at > tsim_now()) current_delay_to_tick(x->at);
    x->sent_at = tsim_now();
    BusTrans *t = new_trans(x->bus, x->to, BREQ_READ, 0x2000, 128);
    x->trans = t;
    t->flags = HBUS_TRANS_HUB;
    t->start = tsim_now();
    t->job = nullptr;
    // The byte count moved is given separately from the transaction's size, which stays 128 even
    // when a test sends 1 byte or none.
    Bus_send_data(x->from->agent, t, x->bytes);
}

class HubBusTest : public ::testing::Test
{
  protected:
    void SetUp() override { m.create_chips(); }
    // Also runs after tests that have already quit the hub themselves. The configuration and the
    // two response codes are globals, so they are put back here to keep one test from affecting
    // the next.
    void TearDown() override
    {
        HubChip_Quit();
        hubGlobalConfig = HubGlobalConfig{};
        RESP_L2_Sl = saved_l2_sl;
        RESP_L3_Sl = saved_l3_sl;
    }
    // Configures and creates the hub. The test's properties are applied last so that they override
    // the two set here. Properties stay in the machine, so a second build in one test inherits
    // those of the first unless it sets them again.
    void build(const Props &props = {})
    {
        m.set("hub", "1");
        m.set("hub/hfis", "0");
        for (const auto &p : props)
            m.set(p.first, p.second);
        HubChip_config_init(nullptr, &m.machine, m.machine.property_list);
        HubChip_Fix(nullptr, &m.machine);
        ASSERT_NE(hubGlobalArray, nullptr);
        h = hubGlobalArray->hbus;
        // Replaces the bus's response attributes with the fixture's all-zero table, which must
        // live as long as the bus uses it.
        h->base.resp_attrib = attrib;
    }
    // Registers a fake through the given function and returns the id it was assigned. Without
    // handlers the agent neither snoops nor hears combined responses, but it still gets the data
    // and sent calls.
    int add(BusRegisterFunc reg, Fake &f, bool handlers = true)
    {
        return reg(&h->base, &f, "fake", 1, 1, &f.agent, handlers ? fake_snoop : nullptr, 0,
                   handlers ? fake_cresp : nullptr, 0, fake_data, 0, fake_sent);
    }
    void run() { tsim_run(m.machine.tsim, &stop); }
    // The job keeps a pointer to the command, not a copy, so the caller's object must outlive
    // run(). The same holds for transfers.
    void start(Command &c)
    {
        c.bus = &h->base;
        job_new(m.machine.tsim, "command", command_body, &c);
    }
    void start(Transfer &x)
    {
        x.bus = &h->base;
        job_new(m.machine.tsim, "transfer", transfer_body, &x);
    }

    TestMachine m{"hub", 1, 1};
    HBusModel *h = nullptr;
    uint8_t attrib[40] = {};
    uint32_t stop = 0;
    // Read when the fixture object is constructed, which is before a test can change the codes.
    int32_t saved_l2_sl = RESP_L2_Sl, saved_l3_sl = RESP_L3_Sl;
};

std::string config_text(HBusConfig *c)
{
    SinkCapture sink;
    HBus_config_print(c);
    return plain(sink.text());
}

TEST_F(HubBusTest, RefusedConfigurations)
{
    struct Case {
        Props props;
        const char *message;
    };
    // Four snoop buses pass the power-of-two check and fail on the upper limit instead, whereas
    // zero is refused as not being a power of two.
    const Case cases[] = {
        {{{"hub/bus/type", "p2p"}, {"hub/bus/sub_buses", "3"}}, "HBus: Point-to-point has 3 subbuses."},
        {{{"hub/bus/sub_buses", "7"}}, "HBus: twin-ring has 7 subbuses."},
        {{{"hub/bus/snoop_buses", "3"}}, "HBus: snoop_buses \\(3\\) not a power of two"},
        {{{"hub/bus/snoop_buses", "0"}}, "HBus: snoop_buses \\(0\\) not a power of two"},
        {{{"hub/bus/snoop_buses", "4"}}, "HBus: too many snoop_buses \\(4\\)"},
        {{{"hub/bus/pbes", "0"}}, "HBus: pbes \\(0\\) must be at least 1"},
        {{{"hub/bus/sub_buses", "2"}}, "twin-ring with halved sub buses needs at least 4"},
        {{{"hub/bus/type", "bi-ring"}, {"hub/bus/sub_buses", "0"}}, "HBus: bi-ring has no subbuses."},
    };
    for (const Case &k : cases) {
        // Each case starts from a twin ring with 8 sub-buses and overrides part of it. The build
        // happens in the death test's child process, so its properties do not carry over to the
        // next case.
        m.set("hub/bus/type", "twin-ring");
        m.set("hub/bus/sub_buses", "8");
        // A death test matches its pattern against stderr, so the message output is redirected
        // there inside the child before the build.
        EXPECT_DEATH((Quarn_Output_File = stderr, build(k.props)),
                     std::string("FATAL INTERNAL ERROR: .*") + k.message)
            << k.message;
    }
}

TEST_F(HubBusTest, FixDerivesWidthsAndTicks)
{
    build({{"hub/bus/sub_width", "24"}});
    const HBusConfig *c = h->config;
    // The configured 24 becomes 32, a power of two, so that the width can be expressed as a shift
    // of 5.
    EXPECT_EQ(c->sub_width, 32);
    EXPECT_EQ(c->log2_sub_width, 5u);
    EXPECT_EQ(c->line_cycles, 4u); // a 128-byte line over 32 bytes per cycle
    EXPECT_EQ(c->snoop_bus_mask, 1u);
    EXPECT_EQ(c->chip_group_shift, 0u);
    // With one chip, whose bus is number 0, the hub's bus is number 1. Its record in a transaction
    // is therefore rec[1], which later tests read.
    EXPECT_EQ(h->base.number, 1);
    EXPECT_EQ(h->base.buses_hub, 2u);
    EXPECT_EQ(h->capacity, 12u);
}

TEST_F(HubBusTest, ConfigurationPrint)
{
    build();
    std::string on = config_text(h->config);
    for (const char *line :
         {":::Velm Bus configuration:::", " Type twin-ring\n", " Loopback bypass On\n", " Sub buses 8\n",
          " Num of snoop buses 2\n", " PBe 0\n", " AC combine delay 18\n", " Min data cycles 8\n"})
        EXPECT_NE(on.find(line), std::string::npos) << line;
    HubChip_Quit();
    // With timing off, the delays and the minimum data duration become zero, but a 128-byte line
    // still takes 8 cycles because that follows from the width alone.
    build({{"hub/bus/timing", "0"}});
    std::string off = config_text(h->config);
    EXPECT_NE(off.find(" AC combine delay 0\n"), std::string::npos);
    EXPECT_NE(off.find(" Min data cycles 0\n"), std::string::npos);
    EXPECT_NE(off.find(" Frequency 1/1\n"), std::string::npos);
    EXPECT_EQ(h->config->line_cycles, 8u); // the width-dependent duration stays
}

TEST_F(HubBusTest, RegistrationOrderAndLimits)
{
    build();
    Fake pbe, hfi, silent, cdm;
    pbe.pbe = true;
    // Ids depend on the kind of agent, not on the order of registration: the PBe comes first yet
    // gets 6, while the HFI after it gets 0.
    EXPECT_EQ(add(HBus_register_pbe, pbe), 6);
    EXPECT_EQ(add(HBus_register_hfi, hfi), 0);
    EXPECT_EQ(add(HBus_register_pci, silent, false), 8);
    EXPECT_EQ(add(HBus_register_cdm, cdm), 2);
    EXPECT_EQ(hfi.agent->position, 1u); // ring positions in registration order
    EXPECT_EQ(pbe.agent->position, 0u);
    BusModel *bus = &h->base;
    // The snoop list fills from both ends. The HFI and the CDM, which snoop, go to the front in
    // order of registration; the PBe and the agent without a snoop handler go to the back, from
    // slot 11 downwards.
    EXPECT_EQ(bus->snoop_front, 2u);
    EXPECT_EQ(bus->snoop_list[0], hfi.agent);
    EXPECT_EQ(bus->snoop_list[1], cdm.agent);
    EXPECT_EQ(bus->snoop_list[11], pbe.agent);
    EXPECT_EQ(bus->snoop_list[10], silent.agent);
    // PBe commands enter through the external port and those of the other hub agents through the
    // internal one. Only the PBe has a port for incoming combined responses.
    EXPECT_EQ(pbe.agent->cmd_port, &bus->ac->ext_port->port);
    EXPECT_EQ(hfi.agent->cmd_port, &bus->ac->int_port->port);
    EXPECT_NE(pbe.agent->cresp_in_port, nullptr);
    EXPECT_EQ(hfi.agent->cresp_in_port, nullptr);

    Fake second, third;
    // The limit is 2 HFIs, so the second still fits and the third is fatal.
    add(HBus_register_hfi, second);
    EXPECT_DEATH(
        (Quarn_Output_File = stderr, add(HBus_register_hfi, third)),
        "HBus_register_HFI: too many being registered. Use\n    quarn config hbus HFIs <number>\n  to "
        "increase the maximum number.\n  The current value is 2.");
    // The data handler is mandatory, unlike the snoop and combined-response handlers, which the
    // PCI agent above does without.
    EXPECT_DEATH((Quarn_Output_File = stderr, HBus_register_cdm(bus, &third, "x", 1, 1, nullptr, nullptr, 0,
                                                                nullptr, 0, nullptr, 0, nullptr)),
                 "HBus_register: data_func is NULL.");
}

TEST_F(HubBusTest, FirstAgentGetsIdAndPositionZero)
{
    build();
    Fake hfi;
    EXPECT_EQ(add(HBus_register_hfi, hfi), 0);
    EXPECT_EQ(hfi.agent->position, 0u);
    // Agent 4's round robin starts at 3, the id below its own. Agent 0 has no lower id and must
    // stay at 0 rather than wrap.
    EXPECT_EQ(hfi.agent->recv[0].rr_start, 0u);
    EXPECT_EQ(hfi.agent->recv[0].last_data_end, h->config->grant2data_cycles);
}

// The combination and retry decision of internal commands: the HFI (agent 0) issues, two CDMs
// (agents 2 and 3) and the PBe (answering for chip 0) respond.
TEST_F(HubBusTest, CombinationAndRetryDecision)
{
    const uint32_t L2_Sl = 21, HOLDER = 20;
    struct Case {
        const char *what;
        uint16_t breq;
        uint32_t cdm[2], chip;
        uint16_t retry, cresp;
        int16_t hub_winner, winning_bus;
    };
    // A retry clears the winning bus to -1 but leaves the combined response and hub winner
    // visible. On equal answers the lowest number wins: with HOLDER from agents 2 and 3 and from
    // chip 0, agent 2 wins on the hub and bus 0 wins overall.
    const Case cases[] = {
        {"only NULL", BREQ_READ, {RESP_NULL, RESP_NULL}, RESP_NULL, 0, RESP_NULL, -1, -1},
        {"LPC_ACK next to RTY_LPC",
         BREQ_READ,
         {RESP_LPC_ACK, RESP_RTY_LPC},
         RESP_NULL,
         1,
         RESP_LPC_ACK,
         2,
         -1},
        {"RTY_NHPC next to LPC_ACK",
         BREQ_READ,
         {RESP_RTY_NHPC, RESP_LPC_ACK},
         RESP_NULL,
         0,
         RESP_LPC_ACK,
         3,
         1},
        {"RTY_NHPC alone", BREQ_READ, {RESP_RTY_NHPC, RESP_NULL}, RESP_NULL, 1, RESP_NULL, -1, -1},
        {"equal strongest", BREQ_READ, {HOLDER, HOLDER}, HOLDER, 0, HOLDER, 2, 0},
        {"RTY_RWITM", BREQ_READ, {RESP_RTY_RWITM, RESP_LPC_ACK}, RESP_NULL, 1, RESP_LPC_ACK, 3, -1},
        {"retry 3, READ, L2_Sl", BREQ_READ, {RESP_RTY_GEN, L2_Sl}, RESP_NULL, 0, L2_Sl, 3, 1},
        {"retry 3, READ, holder", BREQ_READ, {RESP_RTY_GEN, HOLDER}, RESP_NULL, 1, HOLDER, 3, -1},
        {"retry 3, RWITM", BREQ_RWITM, {RESP_RTY_GEN, L2_Sl}, RESP_NULL, 1, L2_Sl, 3, -1},
        {"retry 3, KILL", BREQ_KILL, {RESP_RTY_GEN, RESP_NULL}, RESP_NULL, 0, RESP_NULL, -1, -1},
        {"RTY_OTHER", BREQ_READ, {RESP_RTY_OTHER, RESP_LPC_ACK}, RESP_NULL, 1, RESP_LPC_ACK, 3, -1},
        {"INVALID on DCLAIM", BREQ_DCLAIM, {RESP_INVALID, RESP_RTY_OTHER}, RESP_NULL, 0, RESP_INVALID, 2, 1},
    };
    for (const Case &k : cases) {
        // A fresh hub for each case starts the statistics at zero, so the retry count can be
        // compared directly with the expected 0 or 1.
        build();
        RESP_L2_Sl = (int32_t)L2_Sl;
        RESP_L3_Sl = (int32_t)L2_Sl + 1;
        Fake hfi, cdm[2], pbe;
        pbe.pbe = true;
        // The expected winners 2 and 3 are the ids of the two CDMs, in the order in which they are
        // registered here.
        add(HBus_register_hfi, hfi);
        for (Fake &f : cdm)
            add(HBus_register_cdm, f);
        add(HBus_register_pbe, pbe);
        cdm[0].answer = k.cdm[0];
        cdm[1].answer = k.cdm[1];
        pbe.answer = k.chip;
        Command c;
        c.from = &hfi;
        c.breq = k.breq;
        start(c);
        run();
        BusTrans *t = c.trans;
        ASSERT_NE(t, nullptr) << k.what;
        EXPECT_EQ(t->retry, k.retry) << k.what;
        EXPECT_EQ(t->cresp, k.cresp) << k.what;
        EXPECT_EQ(t->rec[1].winner, k.hub_winner) << k.what;
        EXPECT_EQ(t->ds_bus, k.winning_bus) << k.what;
        EXPECT_EQ(h->base.bus_stats->req[k.breq][BUS_STAT_RETRIES], k.retry) << k.what;
        // Every snooping agent heard the command and its combined response; the PBe was asked once.
        for (Fake *f : {&hfi, &cdm[0], &cdm[1], &pbe}) {
            EXPECT_EQ(f->snoops, 1) << k.what;
            EXPECT_EQ(f->cresps, 1) << k.what;
        }
        EXPECT_EQ(pbe.cresp_left, 1) << k.what;
        // The transaction comes from the bus's pool, so all checks on it precede this call. The
        // pointer h is unusable until the next build sets it.
        HubChip_Quit();
    }
}

// A command whose snoop phase outlasts an earlier one keeps its snoop counter: a later command
// takes the one the earlier command gave back.
TEST_F(HubBusTest, SnoopCountersStayWithTheirCommand)
{
    build();
    Fake hfi, slow, pbe;
    pbe.pbe = true;
    add(HBus_register_hfi, hfi);
    add(HBus_register_cdm, slow);
    add(HBus_register_pbe, pbe);
    slow.answer = RESP_LPC_ACK;
    slow.slow_addr = 0x1080; // on the other snoop bus than 0x1000
    slow.slow_ticks = 300;
    Command fast, late, third;
    // The first two commands start together on different snoop buses, so the slow answer to 0x1080
    // does not hold up 0x1000. The third reuses 0x1000 while the slow command is still being
    // snooped.
    fast.from = late.from = third.from = &hfi;
    late.addr = 0x1080;
    third.at = 100; // after the fast command's snoop phase, during the late one's
    start(fast);
    start(late);
    start(third);
    run();
    // Confirms that the phases really overlapped; without that the checks below would prove
    // nothing.
    EXPECT_LT(third.trans->start, late.trans->start + 300);
    EXPECT_EQ(late.trans->cresp, RESP_LPC_ACK); // it waited for the slow answer
    EXPECT_EQ(late.trans->rec[1].winner, (int16_t)slow.agent->number);
    EXPECT_EQ(fast.trans->cresp, RESP_LPC_ACK);
}

TEST_F(HubBusTest, TargetedCommandReachesOnePbe)
{
    build({{"hub/bus/pbes", "2"}});
    Fake hfi, pbes[2];
    add(HBus_register_hfi, hfi);
    for (Fake &p : pbes) {
        p.pbe = true;
        add(HBus_register_pbe, p);
    }
    Command c;
    c.from = &hfi;
    c.targeted = true;
    c.target = 1;
    start(c);
    run();
    // An agent that is not the target hears neither the snoop nor the combined response, and the
    // counter below was set for one answer instead of two.
    EXPECT_EQ(pbes[0].snoops + pbes[0].cresps, 0);
    EXPECT_EQ(pbes[1].snoops, 1);
    EXPECT_EQ(pbes[1].cresp_left, 1);
    EXPECT_EQ(pbes[1].cresps, 1);

    // Untargeted, both are asked and "bus-cresp" counts both.
    Command all;
    all.from = &hfi;
    start(all);
    run();
    EXPECT_EQ(pbes[0].snoops, 1);
    EXPECT_EQ(pbes[0].cresp_left, 2);
}

// A read the PBe wins: the line comes from its memory to the requesting HFI; the release books
// size and lifetime once, and a second release changes nothing.
TEST_F(HubBusTest, ReadDataAndRelease)
{
    build();
    Fake hfi, pbe;
    pbe.pbe = true;
    // With this answer chip 0 wins the read, which makes fake_cresp send the line from the PBe's
    // memory.
    pbe.answer = RESP_LPC_ACK;
    for (int i = 0; i < 128; i++)
        pbe.memory[i] = (uint8_t)(i * 3);
    add(HBus_register_hfi, hfi);
    add(HBus_register_pbe, pbe);
    Command c;
    c.from = &hfi;
    c.want_data = true;
    start(c);
    run();
    BusTrans *t = c.trans;
    EXPECT_EQ(t->ds_bus, 0);
    EXPECT_EQ(hfi.bytes, 128u);
    EXPECT_EQ(std::memcmp(t->data, pbe.memory, 128), 0);
    // Both on ring stop 0 of the twin ring: the first beat arrives at the data start, the line's
    // 8 cycles end 8 later.
    EXPECT_EQ(pbe.sent_tick, hfi.data_tick + 8);
    // The requester holds one reference plus one per chip from the distribution.
    t->refs = 1;
    // Points into the live statistics, so the same pointer shows the values before and after each
    // release. Bytes stay at 0 until the last reference is dropped.
    const uint64_t *r = h->base.bus_stats->req[BREQ_READ];
    EXPECT_EQ(r[BUS_STAT_BYTES], 0u);
    Bus_release_trans(t);
    EXPECT_EQ(r[BUS_STAT_BYTES], 128u);
    EXPECT_EQ(r[BUS_STAT_TOTAL], tsim_now() - t->start);
    EXPECT_EQ(FastMalloc_Used(h->base.busTransPool), 0);
    uint64_t total = r[BUS_STAT_TOTAL];
    Bus_release_trans(t);
    EXPECT_EQ(r[BUS_STAT_BYTES], 128u);
    EXPECT_EQ(r[BUS_STAT_TOTAL], total);
    EXPECT_EQ(FastMalloc_Used(h->base.busTransPool), 0);
}

// Data timing on a bus of one tick per cycle (arb 2, grant-to-data 1, min data 8): the grant at 2,
// the data start D at 3.
TEST_F(HubBusTest, DataTimingOnBroadcast)
{
    struct Case {
        const char *critical;
        uint16_t bytes;
        uint64_t arrival, sent;
    };
    const Case cases[] = {
        {"1", 128, 4, 11},  // first beat at D + C, the line's 8 cycles end at D + 8
        {"0", 128, 11, 11}, // last beat at D + dc
        {"1", 1, 4, 11},    // one byte still takes min_data_cycles
        {"0", 1, 11, 11},
    };
    for (const Case &k : cases) {
        build({{"hub/bus/type", "broadcast"}, {"hub/bus/critical_word_1st", k.critical}});
        Fake a, b;
        add(HBus_register_hfi, a);
        add(HBus_register_cdm, b);
        Transfer x;
        x.from = &a;
        x.to = (uint16_t)b.agent->number;
        x.bytes = k.bytes;
        start(x);
        run();
        // Arrival and completion are measured from the moment of sending. With critical word
        // first, a line arrives at 3 + 1 = 4 while the source is done at 3 + 8 = 11; without it
        // both fall on 11.
        EXPECT_EQ(b.data_tick - x.sent_at, k.arrival) << k.critical << "/" << k.bytes;
        EXPECT_EQ(a.sent_tick - x.sent_at, k.sent) << k.critical << "/" << k.bytes;
        // Arbitration time runs from the send to the data start, 2 + 1 = 3 ticks, whatever the
        // size or the delivery mode.
        EXPECT_EQ(h->base.bus_stats->req[BREQ_READ][BUS_STAT_ARB], 3u);
        HubChip_Quit();
    }
}

TEST_F(HubBusTest, RoundRobinGrantsAtOneInputPort)
{
    build({{"hub/bus/type", "broadcast"}});
    Fake hfi, x1, x2, dest;
    add(HBus_register_hfi, hfi);
    add(HBus_register_cdm, x1);   // agent 2
    add(HBus_register_cdm, x2);   // agent 3
    add(HBus_register_cdm, dest); // agent 4: its round robin starts at 3
    Transfer first, second;
    first.from = &x1;
    second.from = &x2;
    first.to = second.to = (uint16_t)dest.agent->number;
    start(first);
    start(second);
    run();
    ASSERT_EQ(dest.data_ticks.size(), 2u);
    // Agent 2's job was created first, so plain arrival order would have served it first.
    EXPECT_LT(x2.sent_tick, x1.sent_tick); // agent 3 is at the round-robin start
    const HBusConfig *c = h->config;
    EXPECT_GE(dest.data_ticks[1] - dest.data_ticks[0], c->grant2next_cycles + c->arb_cycles);
}

TEST_F(HubBusTest, BiRingGoesTheShortWay)
{
    build({{"hub/bus/type", "bi-ring"}, {"hub/bus/hfis", "8"}});
    // The eight agents take ids and ring positions 0 to 7. From 1 to 7 the way back over 0 is two
    // segments, against six forwards.
    Fake f[8];
    for (Fake &a : f)
        add(HBus_register_hfi, a);
    Transfer x;
    x.from = &f[1];
    x.to = 7;
    start(x);
    run();
    // Backwards over the segments at 1 and 0: D = 3, dc = 8, S = 1.
    EXPECT_EQ(f[7].data_tick, 3u + 2u);
    const BusSub *sub = &h->base.subs[0];
    // Each segment stays busy for the 8 data cycles, one cycle later per hop: 3 + 8 = 11 at
    // position 1, then 12 at position 0. Segment 7 is not on the path and stays at 0.
    EXPECT_EQ(sub->seg[1], 11u);
    EXPECT_EQ(sub->seg[0], 12u);
    EXPECT_EQ(sub->seg[7], 0u);
    EXPECT_EQ(f[7].agent->recv[0].last_data_end, 3u + 8u + 2u - 1u);
}

TEST_F(HubBusTest, LoopbackAndEmptyTransfers)
{
    build();
    Fake a;
    add(HBus_register_hfi, a);
    Transfer self;
    self.from = &a;
    self.to = 0;
    // A start at tick 5 tells a real delivery apart from the initial 0 of the tick fields. Sender
    // and receiver are the same agent, so the data arrives with no delay and no arbitration or
    // data time is booked.
    self.at = 5;
    start(self);
    run();
    EXPECT_EQ(a.data_tick, 5u);
    EXPECT_EQ(a.sent_tick, 5u);
    EXPECT_EQ(h->base.bus_stats->req[BREQ_READ][BUS_STAT_ARB], 0u);
    EXPECT_EQ(h->base.bus_stats->req[BREQ_READ][BUS_STAT_DATA], 0u);

    Transfer empty;
    empty.from = &a;
    empty.bytes = 0;
    EXPECT_DEATH((Quarn_Output_File = stderr, start(empty), run()), "Send a data request with 0 bytes\n");
}

TEST_F(HubBusTest, StatisticsPrint)
{
    build();
    {
        SinkCapture sink;
        HubChip_stats_print(nullptr, &m.machine, 0, 0);
        std::string text = sink.text();
        size_t head = text.find("******Start of hbus statistics******");
        size_t never = text.find("Never used");
        size_t tail = text.find("******End of hbus statistics******");
        ASSERT_NE(never, std::string::npos);
        EXPECT_LT(head, never);
        EXPECT_LT(never, tail);
    }
    // A request retried on every attempt has no successes to divide by.
    BusStats *s = h->base.bus_stats;
    // Snoop time is averaged over requests, retried ones included, so 10 / 2 = 5.00, while the
    // other averages are over successes and print 0.00. The volume is still shown, 4096 bytes as
    // 4.
    s->req[BREQ_RWITM][BUS_STAT_REQUESTS] = 2;
    s->req[BREQ_RWITM][BUS_STAT_RETRIES] = 2;
    s->req[BREQ_RWITM][BUS_STAT_BYTES] = 4096;
    s->req[BREQ_RWITM][BUS_STAT_SNOOP] = 10;
    s->external_requests = 3;
    SinkCapture sink;
    HBus_stats_print(hubGlobalArray, 0, 0);
    std::string text = plain(sink.text());
    for (const char *part :
         {"RWITMs kilo-bytes 4\n", "Successes 0\n", "Retries 2\n", "snoop cycles 5.00\n", "arb cycles 0.00\n",
          "data cycles 0.00\n", "total cycles 0.00\n", "External requests 3\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(HubBusTest, TransactionDumpLines)
{
    build();
    BusTrans *t = new_trans(&h->base, 3, BREQ_WR_KILL, 0x1234, 128);
    // new_trans does not set the start tick, the combined response or the counter, and the dump
    // prints them, so they are given fixed values here.
    t->start = 7;
    t->cresp = RESP_LPC_ACK;
    t->ds_bus = 1;
    counter_set(t->cresp_counter, 0);
    struct Case {
        int kind;
        const char *tail;
    };
    const Case cases[] = {
        {17, "\n"},
        {33, "\n"},
        {65, "\n"},
        {66, "\n"},
        {51, "\n     cresp(LPC_ACK) by 1\n"},
        {69, "\n     cresp(LPC_ACK) by 1\n"},
        {5, "\n"}, // an unknown kind only warns
    };
    // The response name is looked up in the program's own table and substituted into the expected
    // tails, so the test does not depend on its spelling.
    const std::string name = ID2Name(respName, RESP_LPC_ACK);
    const std::string line = ": 3/0x0000000000001234/128 WR_KILL stime=7t done=0/0 " + name + "/1";
    for (const Case &k : cases) {
        SinkCapture sink;
        HBus_dump_trans(0, t, k.kind);
        std::string text = sink.text();
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        std::string tail = k.tail;
        size_t cresp = tail.find("LPC_ACK");
        if (cresp != std::string::npos) tail.replace(cresp, 7, name);
        EXPECT_EQ(text.substr(at + line.size()), tail) << k.kind;
    }
    Bus_release_trans(t);
}

TEST_F(HubBusTest, LifeCycle)
{
    build();
    EXPECT_NE(MemMap_SearchByName(m.map(0), "HUB"), nullptr);
    MapListElement *device = MemMap_SearchByName(m.map(0), "HUB");
    EXPECT_EQ(device->start, HUB_DEVICE_START);
    EXPECT_EQ(device->end, HUB_DEVICE_END);
    EXPECT_EQ(HubChip_alive_trans(hubGlobalArray), 0);
    // Untimed accesses to the device succeed and move nothing.
    MemoryClient *client = MemoryClientCreate(&m.machine, m.chip(0), "hub-test", 0);
    // The read reports success but must leave this value alone, which shows that the device
    // supplies no data.
    uint64_t value = 0x5555;
    EXPECT_EQ(Read_Mapped_Memory_Reg(client, HUB_DEVICE_START, 8, &value, 0, 1), 1);
    EXPECT_EQ(value, 0x5555u);
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, HUB_DEVICE_START + 8, 8, 0x1234, 0), 1);
    HubChip_Quit();
    EXPECT_EQ(hubGlobalArray, nullptr);
    // After the quit, printing, resetting and dumping must all accept that there is no hub and
    // stay silent.
    SinkCapture sink;
    HubChip_stats_print(nullptr, &m.machine, 1, 0);
    HubChip_stats_reset();
    HBus_dump(nullptr);
    EXPECT_EQ(sink.text(), "");
}

TEST_F(HubBusTest, DisabledHubBuildsNothing)
{
    // build() cannot be used here, since it switches the hub on and asserts that one was created.
    m.set("hub", "0");
    HubChip_config_init(nullptr, &m.machine, m.machine.property_list);
    HubChip_Fix(nullptr, &m.machine);
    EXPECT_EQ(hubGlobalArray, nullptr);
    EXPECT_EQ(MemMap_SearchByName(m.map(0), "HUB"), nullptr);
    SinkCapture sink;
    HubChip_config_print();
    HubChip_stats_print(nullptr, &m.machine, 1, 0);
    EXPECT_EQ(sink.text(), "");
}

TEST(HubChipNoChips, BadMcmNumber)
{
    // Uses its own machine because the fixture's has a chip. With none, the fix step reports the
    // bad number and returns without building a hub, and is not fatal.
    TestMachine none("nochips", 0, 0);
    none.set("hub", "1");
    HubChip_config_init(nullptr, &none.machine, none.machine.property_list);
    SinkCapture sink;
    HubChip_Fix(nullptr, &none.machine);
    EXPECT_NE(sink.text().find("bad mcm number: 0"), std::string::npos);
    EXPECT_EQ(hubGlobalArray, nullptr);
    // No fixture clears the global configuration here, so the test resets it itself.
    hubGlobalConfig = HubGlobalConfig{};
}

} // namespace
