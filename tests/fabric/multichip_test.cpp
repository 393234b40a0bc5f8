// Two chips, each with a bus, a memory unit and a requester, joined by SMP ports of either model:
// a requester reads and writes memory homed on the other chip, and the data crosses the ports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trans_fixture.h"
#include "fabric/byte_memory_fixture.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_directory.h"
#include "fabric/smpport.h"
#include "fabric/sport.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "support/test_machine.h"

// Runs real transactions between two simulated chips and checks memory contents, port counters and
// leftovers. A test fills a list of accesses, and each becomes a simulator job that sends a bus
// request and sleeps on its job counter. The node callbacks wake that job when the combined
// response, the data or the end of sending arrives. The fixture must build buses before memory
// units and ports, and it takes them down in the opposite order. It also changes process-wide
// tables, which it saves first and puts back afterwards.
extern int32_t l2cache_dataless;

namespace multichip_test
{

namespace
{

const uint64_t MEMORY = 0x400000; // 2 MB per chip

struct Node {
    BusAgent *agent = nullptr;
};
// Agent numbers repeat from bus to bus, so both the bus and the number must match. Without the bus
// test, the node on the other chip could wake a job that is not its own.
bool own(const Node *n, const BusTrans *t)
{
    return t->bus == n->agent->bus && t->agent == n->agent->number;
}
void node_snoop(void *unit, BusTrans *t)
{
    Node *n = static_cast<Node *>(unit);
    BusTrans_resp(t, n->agent->bus, n->agent->number) = RESP_NULL;
}
void node_cresp(void *unit, BusTrans *t)
{
    if (own(static_cast<Node *>(unit), t)) job_set(t->job, 0);
}
// Bytes are added before the ownership test, and the requester is woken once the total reaches the
// size. For a 128-byte line that is when received reaches 128, however many pieces the data came
// in.
void node_data(void *unit, BusTrans *t, uint32_t bytes)
{
    t->received = (uint16_t)(t->received + bytes);
    if (own(static_cast<Node *>(unit), t) && t->received >= t->size) job_set(t->job, 0);
}
// Ends the writer's second wait in access_body, the one after Bus_send_data. The writer releases
// the transaction itself, so nothing is released here.
void node_sent(void *unit, BusTrans *t)
{
    if (own(static_cast<Node *>(unit), t)) job_set(t->job, 0);
}

// Writes `payload` (when given) or reads a line at `addr`, retrying until accepted.
struct Access {
    Node *from;
    uint16_t breq;
    uint64_t addr;
    uint64_t at;
    // An empty payload makes the access a read and its result lands in got. A payload is copied
    // whole into the transaction, so it must not exceed the 128 bytes requested.
    std::vector<uint8_t> payload, got;
};
void access_body(void *argument)
{
    Access *a = static_cast<Access *>(argument);
    // The delay is taken just for a tick still ahead; with at = 0 the job starts at once.
    if (a->at > tsim_now()) current_delay_to_tick(a->at);
    for (;;) {
        BusTrans *t = new_trans(a->from->agent->bus, (uint16_t)a->from->agent->number, a->breq, a->addr, 128);
        t->flags = 0; // system scope
        t->job = tsim_active_job;
        t->start = tsim_now();
        port_send_ptr(a->from->agent->cmd_port, nullptr, t);
        // Sleeps until node_cresp sets the job. The retry flag is looked at after this wait,
        // because the combined response decides it.
        counter_stop(&t->job->counter);
        // A refused transaction is given back and a fresh one is made on the next turn, so no
        // state of the failed attempt carries over. The 50 ticks let time advance between
        // attempts.
        if (t->retry) {
            Bus_release_trans(t);
            current_delay_ticks(50);
            continue;
        }
        if (!a->payload.empty()) {
            std::memcpy(t->data, a->payload.data(), a->payload.size());
            Bus_send_data(a->from->agent, t, t->size);
            counter_stop(&t->job->counter);
        } else {
            // The loop rechecks the byte count after each wake, so a wake before the line is
            // complete does no harm. The bytes are copied out before the release, after which the
            // transaction may be reused.
            while (t->received < t->size)
                counter_stop(&t->job->counter);
            a->got.assign(t->data, t->data + t->size);
        }
        Bus_release_trans(t);
        return;
    }
}

class MultiChip : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        // These are globals shared by all tests in the process, so the old values are kept for
        // TearDown.
        saved_dataless = l2cache_dataless;
        l2cache_dataless = 0;
        std::memcpy(saved_types, btype2mtype, sizeof saved_types);
        m.set("memory_size", "0x400000");
        for (const char *clock : {"mu/frequency", "mu/pin_frequency", "dram/frequency", "bus/frequency"})
            m.set(clock, "1/1");
        m.set("bus/cores", "2");
        // Both port models are configured and fixed below in either case. This key decides which
        // one builds its array; the other array stays null, as the first test checks.
        if (GetParam()) m.set("sport/new_model", "1");
        if (directory) m.set("cache/chip_pump", "1");
        m.create_chips();
        for (int i = 0; i < 2; i++)
            MemMap_Define(m.chip(i), "MEMORY", &BYTES, 0, MEMORY - 1, nullptr);
        Bus_config_init(nullptr, &m.machine, nullptr);
        Bus_fix(nullptr, &m.machine);
        for (int i = 0; i < 2; i++)
            Bus_register_core(busArray[i], &nodes[i], "C", 1, 1, &nodes[i].agent, node_snoop, 0, node_cresp,
                              0, node_data, 1, node_sent);
        MU_config_init(nullptr, &m.machine, nullptr);
        MU_fix(nullptr, &m.machine);
        SMPPort_config_init(nullptr, &m.machine, nullptr);
        SMPPort_fix(nullptr, &m.machine);
        SPort_config_init(nullptr, &m.machine, nullptr);
        SPort_fix(nullptr, &m.machine);
    }
    void TearDown() override
    {
        SPort_quit(nullptr, &m.machine);
        SMPPort_quit(nullptr, &m.machine);
        MU_quit(nullptr, &m.machine);
        Bus_quit(nullptr, &m.machine);
        MU_config_init(nullptr, &m.machine, nullptr); // frees the records
        std::memcpy(btype2mtype, saved_types, sizeof saved_types);
        l2cache_dataless = saved_dataless;
    }
    // The jobs hold pointers into the vector, so it must not grow or go away until tsim_run
    // returns. Results can be read from the same elements afterwards.
    void run(std::vector<Access> &accesses)
    {
        for (Access &a : accesses)
            job_new(m.machine.tsim, "access", access_body, &a);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    uint64_t requests(int bus)
    {
        uint64_t n = 0;
        for (uint32_t r = 0; r < BREQ_COUNT; r++)
            n += busArray[bus]->bus_stats->req[r][BUS_STAT_REQUESTS];
        return n;
    }
    bool directory = false;
    TestMachine m{"multichip", 2, 2};
    Node nodes[2];
    int32_t saved_dataless = 1;
    uint8_t saved_types[sizeof btype2mtype];
};

TEST_P(MultiChip, RequestersReachTheOtherChipsMemory)
{
    ASSERT_EQ(muUnits, 2u);
    ASSERT_EQ(muArray[1].first, MEMORY / 2);
    // The names are seen from chip 0: 0x201000 lies in chip 1's half and 0x3000 in chip 0's. Node
    // 0 uses the first and node 1 the second, so both accesses cross the ports.
    const uint64_t remote = MEMORY / 2 + 0x1000, local = 0x3000;
    std::vector<Access> writes = {
        {&nodes[0], BREQ_WR_KILL, remote, 0, std::vector<uint8_t>(128, 0xA5), {}},
        {&nodes[1], BREQ_WR_KILL, local, 0, std::vector<uint8_t>(128, 0x3C), {}},
    };
    run(writes);
    uint8_t byte = 0;
    MU_memory_read(&muArray[1], remote + 7, 1, &byte);
    EXPECT_EQ(byte, 0xA5);
    MU_memory_read(&muArray[0], local + 7, 1, &byte);
    EXPECT_EQ(byte, 0x3C);

    std::vector<Access> reads = {
        {&nodes[0], BREQ_READ, remote, 0, {}, {}},
        {&nodes[1], BREQ_READ, local, 0, {}, {}},
    };
    run(reads);
    EXPECT_EQ(reads[0].got, std::vector<uint8_t>(128, 0xA5));
    EXPECT_EQ(reads[1].got, std::vector<uint8_t>(128, 0x3C));

    EXPECT_GT(requests(0), 0u);
    EXPECT_GT(requests(1), 0u);
    if (GetParam()) {
        ASSERT_NE(smpPortArray, nullptr);
        EXPECT_EQ(sportArray, nullptr);
        // Two is the one write and one read that each chip sent to the other.
        EXPECT_EQ(smpPortArray[0].stats.node_snoops, 2u);
        EXPECT_EQ(smpPortArray[1].stats.node_snoops, 2u);
        EXPECT_GT(smpPortArray[0].stats.data_transfers + smpPortArray[1].stats.data_transfers, 0u);
    } else {
        ASSERT_NE(sportArray, nullptr);
        EXPECT_EQ(smpPortArray, nullptr);
        EXPECT_EQ(sportArray[0].stats->snoops, 2u);
        EXPECT_EQ(sportArray[1].stats->snoops, 2u);
        EXPECT_GT(sportArray[0].stats->data_transfers + sportArray[1].stats->data_transfers, 0u);
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Bus_alive_trans(busArray[i]), 0) << i;
        EXPECT_EQ(muArray[i].requests, 0u) << i;
    }
}

// With chip pumps each chip is a pump scope and the units keep a directory: a read from the other
// chip marks the block as having left the scope, an exclusive request from the home chip clears it.
class MultiChipDirectory : public MultiChip
{
  protected:
    void SetUp() override
    {
        // Must be set before the base SetUp, which reads it to choose the chip pump setting before
        // the buses and units are configured.
        directory = true;
        MultiChip::SetUp();
    }
};

TEST_P(MultiChipDirectory, ReadsFromAnotherScopeSetTheEntry)
{
    const uint64_t block = MEMORY / 2 + 0x2000;
    ASSERT_NE(muArray[1].directory, nullptr);
    EXPECT_EQ(MU_dir_check(muArray[1].directory, block), 0);
    std::vector<Access> local_read = {{&nodes[1], BREQ_READ, block, 0, {}, {}}};
    // Each access gets a run of its own, so the entry can be checked between steps: the home read
    // leaves 0, the read from chip 0 makes it 1, and the home RWITM returns it to 0.
    run(local_read);
    EXPECT_EQ(MU_dir_check(muArray[1].directory, block), 0);
    std::vector<Access> remote_read = {{&nodes[0], BREQ_READ, block, 0, {}, {}}};
    run(remote_read);
    EXPECT_EQ(MU_dir_check(muArray[1].directory, block), 1);
    std::vector<Access> home_rwitm = {{&nodes[1], BREQ_RWITM, block, 0, {}, {}}};
    run(home_rwitm);
    EXPECT_EQ(MU_dir_check(muArray[1].directory, block), 0);
    EXPECT_EQ(Bus_alive_trans(busArray[0]) + Bus_alive_trans(busArray[1]), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, MultiChipDirectory, ::testing::Values(false));

INSTANTIATE_TEST_SUITE_P(Models, MultiChip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "second" : "first";
                         });

} // namespace

} // namespace multichip_test
