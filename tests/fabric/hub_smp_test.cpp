// The hub on a two-chip machine, reached through the second SMP-port model: the hub's ports
// register on the hub bus, a GET of the fabric interface reads and writes memory on chip 1 over
// the links, and a doorbell store issued on chip 0 crosses the links into the interface's window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_trans_fixture.h"
#include "fabric/hub/hfi.h"
#include "fabric/smpport.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "support/test_machine.h"

namespace
{

// An agent of a chip's bus: as memory it answers "LPC_ACK" below 0x10000, supplies the reads it
// wins and stores writes and atomic updates; as a requester it sends the data of its writes.
struct ChipNode {
    BusAgent *agent = nullptr;
    bool memory = false;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
};

// Ownership is tested on the start address alone: 0xFFFF is this memory's, 0x10000 is not. The
// answer goes into the slot for this bus and this agent, so n->agent must already be set by
// Bus_register_core.
void node_snoop(void *unit, BusTrans *trans)
{
    ChipNode *n = static_cast<ChipNode *>(unit);
    bool mine = n->memory && trans->addr < n->bytes.size();
    BusTrans_resp(trans, n->agent->bus, n->agent->number) = mine ? RESP_LPC_ACK : RESP_NULL;
}

// Plays two parts: the requester finishes its own command here, and the memory that won a read
// supplies the data.
void node_cresp(void *unit, BusTrans *trans)
{
    ChipNode *n = static_cast<ChipNode *>(unit);
    BusModel *bus = n->agent->bus;
    // Both bus and agent number are compared, because the two nodes are registered alike on
    // different buses and a number alone would not tell them apart.
    if (trans->bus == bus && trans->agent == n->agent->number) { // its own request
        // Commands above BREQ_RWNITC carry data from the requester, and a retried one must send
        // none. The job is woken in either case, as it waits in counter_stop.
        if (!trans->retry && trans->breq > BREQ_RWNITC) Bus_send_data(n->agent, trans, trans->size);
        job_set(trans->job, 0);
        return;
    }
    // The winner is recorded per bus, so this memory replies only when its own bus is the data
    // source and its own agent won there.
    if (n->memory && !trans->retry && trans->ds_bus == bus->number &&
        trans->rec[bus->number].winner == (int16_t)n->agent->number && trans->breq <= BREQ_RWNITC) {
        std::memcpy(trans->data, &n->bytes[trans->addr], trans->size);
        Bus_send_data(n->agent, trans, trans->size);
    }
}

void node_data(void *unit, BusTrans *trans, uint32_t size)
{
    ChipNode *n = static_cast<ChipNode *>(unit);
    if (!n->memory) return;
    // The descriptor holds the operation at byte 0, the width at 4 and the operand at 8, in host
    // order, while the element in memory is big-endian.
    if (trans->breq == BREQ_AMO_OP) {
        uint32_t op, width;
        uint64_t value, old = 0;
        std::memcpy(&op, trans->data, 4);
        std::memcpy(&width, trans->data + 4, 4);
        std::memcpy(&value, trans->data + 8, 8);
        for (uint32_t i = 0; i < width; i++)
            old = (old << 8) | n->bytes[trans->addr + i];
        // Operation 0 is XOR and any other value adds. The loop below stores the low byte last and
        // drops the carry beyond the width: with width 2, 0xFFFF + 1 leaves 00 00.
        uint64_t now = op == 0 ? old ^ value : old + value;
        for (uint32_t i = width; i-- > 0; now >>= 8)
            n->bytes[trans->addr + i] = (uint8_t)now;
        return;
    }
    std::memcpy(&n->bytes[trans->addr], trans->data, size);
}

// Releases the transaction here, since the job that issues the doorbell store does not do so
// itself.
void node_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

class HubSmpTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        for (auto kv : {std::pair<const char *, const char *>{"bus/cores", "2"},
                        {"sport/new_model", "1"},
                        {"hub", "1"},
                        {"bus/hub", "1"},
                        {"hub/hfis", "1"},
                        {"hub/bus/cdms", "0"},
                        {"hub/bus/pcis", "0"},
                        {"hub/bus/pbls", "0"},
                        {"hub/bus/nmmus", "0"},
                        {"hub/bus/icses", "0"},
                        {"hub/hfi/getput_options", "1"}})
            m.set(kv.first, kv.second);
        Bus_config_init(nullptr, &m.machine, nullptr);
        Bus_fix(nullptr, &m.machine);
        // Only chip 1 has memory. Node 0 answers RESP_NULL to every snoop, so the descriptor,
        // source and destination are all found across the links.
        nodes[1].memory = true;
        for (int i = 0; i < 2; i++)
            Bus_register_core(busArray[i], &nodes[i], "C", 1, 1, &nodes[i].agent, node_snoop, 0, node_cresp,
                              0, node_data, 0, node_sent);
        HubChip_config_init(nullptr, &m.machine, m.machine.property_list);
        HubChip_Fix(nullptr, &m.machine);
        SMPPort_config_init(nullptr, &m.machine, nullptr);
        SMPPort_fix(nullptr, &m.machine);
        // The GET descriptor at 0x1000 and three source lines at 0x4000, on chip 1.
        std::vector<uint8_t> &mem = nodes[1].bytes;
        // Judged by expect_get_done, 0x1234 lands in the word at 0x2000, and 0x4000 is copied to
        // 0x3000. The words are big-endian: byte 6 of the second one, 0x12, goes to 0x100E.
        const uint64_t words[] = {0x2000, 0x1234, 0x3000, 0x4000};
        for (int w = 0; w < 4; w++)
            for (int i = 0; i < 8; i++)
                mem[0x1000 + 8 * w + i] = (uint8_t)(words[w] >> (56 - 8 * i));
        // 300 is 0x012C, stored as 01 2C. Rounded up to 128-byte lines it makes the 0x180 bytes
        // that are filled below and compared at the end.
        mem[0x1026] = 300 >> 8;
        mem[0x1027] = 300 & 0xff;
        // Because 5 is odd, 256 successive bytes are all different, so a destination left at zero
        // cannot match.
        for (int i = 0; i < 0x180; i++)
            mem[0x4000 + i] = (uint8_t)(i * 5 + 3);
    }
    // Undoes SetUp in reverse: ports, hub, then bus. The hub configuration is a global and is
    // reset so that its settings do not reach the next test.
    void TearDown() override
    {
        SMPPort_quit(nullptr, &m.machine);
        HubChip_Quit();
        hubGlobalConfig = HubGlobalConfig{};
        Bus_quit(nullptr, &m.machine);
    }
    void run()
    {
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    void expect_get_done()
    {
        const std::vector<uint8_t> &mem = nodes[1].bytes;
        EXPECT_EQ(std::memcmp(&mem[0x3000], &mem[0x4000], 0x180), 0);
        EXPECT_EQ(mem[0x2002], 0x12);
        EXPECT_EQ(mem[0x2003], 0x34);
        // The counters lie flat, seven places apart per command. Exactly one GET is expected, so a
        // command started twice fails.
        EXPECT_EQ(hubGlobalArray->hfis[0]->stats->c[HFI_ST_CMD + 7 * HFI_CMD_GET], 1u);
    }

    TestMachine m{"hubsmp", 2, 4};
    ChipNode nodes[2];
};

TEST_F(HubSmpTest, HubPortsRegisterOnTheHubBus)
{
    const SMPGlobalConfig &c = smpGlobalConfig;
    ASSERT_EQ(c.n_buses, 3u);
    HBusModel *h = hubGlobalArray->hbus;
    EXPECT_EQ(h->base.registered[HBUS_AGENT_PBE], c.ports_per_chip);
    // Ports are grouped by bus, and the hub bus is the third, after the two chips; its first port
    // is therefore at 2 * ports_per_chip.
    const SMPPort *hub_port = &smpPortArray[2 * c.ports_per_chip];
    EXPECT_EQ(hub_port->bus, &h->base);
    EXPECT_EQ(hub_port->agent->cmd_port, &h->base.ac->ext_port->port);
    EXPECT_NE(h->base.routing, nullptr);
}

TEST_F(HubSmpTest, GetReadsAndWritesChipMemoryOverTheLinks)
{
    job_new(
        m.machine.tsim, "knock", [](void *) { HFI_cmd_start(hubGlobalArray->hfis[0], 0x1000, HFI_CMD_GET); },
        nullptr);
    run();
    expect_get_done();
}

TEST_F(HubSmpTest, DoorbellStoreFromAChip)
{
    struct Store {
        ChipNode *from;
    } s{&nodes[0]};
    // The job gets a pointer to the local s, which stays valid because run() is called before the
    // test returns.
    job_new(
        m.machine.tsim, "store",
        [](void *a) {
            ChipNode *n = static_cast<Store *>(a)->from;
            BusTrans *t = new_trans(n->agent->bus, n->agent->number, BREQ_WR_FLUSH, HUB_DEVICE_START, 8);
            t->flags = 0; // system scope
            std::memset(t->data, 0, 8);
            // Byte 6 holds bits 8 to 15, so the store carries 0x1000, the descriptor address the
            // other GET test passes directly. The data must be in place before the send, since
            // node_cresp sends it on.
            t->data[6] = 0x10; // 0x1000, big-endian
            t->job = tsim_active_job;
            t->start = tsim_now();
            port_send_ptr(n->agent->cmd_port, nullptr, t);
            // Sleeps until node_cresp calls job_set on this job, which is why t->job is filled in
            // before the command is sent.
            counter_stop(&t->job->counter);
        },
        &s);
    run();
    expect_get_done();
}

} // namespace
