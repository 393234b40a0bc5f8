// The memory unit: configuration and address decoding, DRAM timing, request injection, the bus
// path of reads, writes and atomic operations, dummy mode and the statistics report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_trans_fixture.h"
#include "cache/cache_basic.h"
#include "cache/cache_top.h"
#include "mcache/mcache_model.h"
#include "fabric/byte_memory_fixture.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_directory.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "memory/memory_map.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

extern int32_t l2cache_dataless;

namespace
{

const uint64_t MEMORY = 0x400000; // 4 MB

// A requester on the bus.
struct Node {
    BusAgent *agent = nullptr;
};
void node_snoop(void *unit, BusTrans *t)
{
    Node *n = static_cast<Node *>(unit);
    BusTrans_resp(t, n->agent->bus, n->agent->number) = RESP_NULL;
}
void node_cresp(void *unit, BusTrans *t)
{
    Node *n = static_cast<Node *>(unit);
    if (t->agent == n->agent->number) job_set(t->job, 0);
}
void node_data(void *unit, BusTrans *t, uint32_t bytes)
{
    Node *n = static_cast<Node *>(unit);
    t->received = (uint16_t)(t->received + bytes);
    if (t->agent == n->agent->number && t->received >= t->size) job_set(t->job, 0);
}
void node_sent(void *unit, BusTrans *t)
{
    Node *n = static_cast<Node *>(unit);
    if (t->agent == n->agent->number) job_set(t->job, 0);
}

// One bus command; writes send `payload` after the combined response.
struct Command {
    BusModel *bus;
    Node *from;
    uint16_t breq;
    uint64_t addr;
    uint16_t size;
    uint64_t at = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> got;
    uint32_t retry = 0, resp = 0;
    uint64_t cresp_tick = 0, data_tick = 0;
    bool retry_until_accepted = false;
    uint64_t flags = 0; // transaction flags set before sending
};
void command_body(void *argument)
{
    Command *c = static_cast<Command *>(argument);
    if (c->at > tsim_now()) current_delay_to_tick(c->at);
    for (;;) {
        BusTrans *t = new_trans(c->bus, (uint16_t)c->from->agent->number, c->breq, c->addr, c->size);
        t->job = tsim_active_job;
        t->start = tsim_now();
        t->flags |= c->flags;
        port_send_ptr(c->from->agent->cmd_port, nullptr, t);
        counter_stop(&t->job->counter);
        c->retry = t->retry;
        c->cresp_tick = tsim_now();
        if (t->retry) {
            Bus_release_trans(t);
            if (!c->retry_until_accepted) return;
            current_delay_ticks(50);
            continue;
        }
        if (!c->payload.empty()) {
            std::memcpy(t->data, c->payload.data(), c->payload.size());
            Bus_send_data(c->from->agent, t, t->size);
            counter_stop(&t->job->counter);
        } else if (c->breq <= BREQ_RWNITC) {
            while (t->received < t->size)
                counter_stop(&t->job->counter);
            c->data_tick = tsim_now();
            c->got.assign(t->data, t->data + t->size);
        }
        Bus_release_trans(t);
        return;
    }
}

class MuTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_dataless = l2cache_dataless;
        l2cache_dataless = 0;
        saved_machine = currentMachine;
        currentMachine = &m.machine; // the memory-side cache's arrays read the current machine's clock
        std::memcpy(saved_types, btype2mtype, sizeof saved_types);
        m.set("memory_size", "0x400000");
        for (const char *clock : {"mu/frequency", "mu/pin_frequency", "dram/frequency", "bus/frequency"})
            m.set(clock, "1/1");
    }
    void TearDown() override
    {
        MU_quit(nullptr, &m.machine);
        if (bus) Bus_free(bus);
        MU_config_init(nullptr, &m.machine, nullptr); // frees the records
        std::memcpy(btype2mtype, saved_types, sizeof saved_types);
        l2cache_dataless = saved_dataless;
        currentMachine = saved_machine;
    }
    // A chip with memory, a bus with one core agent, and the unit built from the settings.
    void build()
    {
        m.create_chips();
        MemMap_Define(m.chip(), "MEMORY", &BYTES, 0, MEMORY - 1, nullptr);
        bus = Bus_new(&m.machine, 0, 0, MEMORY, 1, 0, 0);
        Bus_register_core(bus, &node, "L2", 1, 1, &node.agent, node_snoop, 0, node_cresp, 0, node_data, 1,
                          node_sent);
        MU_config_init(nullptr, &m.machine, nullptr);
        MU_fix(nullptr, &m.machine);
        mu = &muArray[0];
    }
    void config_only()
    {
        MU_config_init(nullptr, &m.machine, nullptr);
        MU_config_fix(&m.machine);
    }
    void run_all(std::vector<Command> &commands)
    {
        for (Command &c : commands) {
            c.bus = bus;
            c.from = &node;
            job_new(m.machine.tsim, "requester", command_body, &c);
        }
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    // One read of the 128-byte line at addr, run to its end.
    std::vector<Command> read_line(uint64_t addr)
    {
        std::vector<Command> cmds(1);
        cmds[0].breq = BREQ_READ;
        cmds[0].addr = addr;
        cmds[0].size = 128;
        run_all(cmds);
        return cmds;
    }
    // The units' counters as the "counters" command gives them.
    std::map<std::string, uint64_t> counters()
    {
        std::map<std::string, uint64_t> got;
        MU_stats_counters(
            [](void *d, const char *name, uint64_t value) {
                (*static_cast<std::map<std::string, uint64_t> *>(d))[name] = value;
            },
            &got);
        return got;
    }
    uint8_t memory_byte(uint64_t a)
    {
        uint8_t b = 0;
        MU_memory_read(mu, a, 1, &b);
        return b;
    }

    TestMachine m{"mu", 1, 1};
    BusModel *bus = nullptr;
    MuModel *mu = nullptr;
    Node node;
    int32_t saved_dataless = 1;
    uint8_t saved_types[sizeof btype2mtype];
    GenericMachine *saved_machine = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Configuration

TEST_F(MuTest, DefaultDecodingPutsChannelRankBankAndRowInTheirBits)
{
    config_only();
    const MuConfig *c = muGlobalConfig.config[0];
    // 8 channels, 2 ports x 1 rank, 4 banks, 128-byte granules, 16 KB rows.
    EXPECT_EQ(c->channel_shift, 7u);
    EXPECT_EQ(c->rank_shift, 10u);
    EXPECT_EQ(c->bank_shift, 11u);
    EXPECT_EQ(c->row_shift, 20u);
    MuLocation l = MU_decode(c, (5u << 7) | (1u << 10) | (3u << 11) | (7u << 20));
    EXPECT_EQ(l.channel, 5u);
    EXPECT_EQ(l.rank, 1u);
    EXPECT_EQ(l.port, 1u);
    EXPECT_EQ(l.bank, 3u);
    EXPECT_EQ(l.row, 7u);
    EXPECT_EQ(c->max_requests, 64);
}

TEST_F(MuTest, PatternTimingOffAndLimitDefaults)
{
    m.set("mu/interlv_pattern", "cb");
    m.set("mu/max_requests", "0");
    m.set("mu/timing", "0");
    config_only();
    const MuConfig *c = muGlobalConfig.config[0];
    EXPECT_EQ(std::vector<uint32_t>(c->pattern, c->pattern + 4), (std::vector<uint32_t>{0, 2, 1, 3}));
    EXPECT_EQ(c->interlv_policy & 0x1F, 0x1Fu);
    // Timing off: dummy mode, every delay 0.
    EXPECT_EQ(c->dummy, 1);
    EXPECT_EQ(c->dummy_rd_delay, 0u);
    EXPECT_EQ(c->enqueue_cycles, 0u);
    EXPECT_EQ(c->rmw_cycles, 0u);
    EXPECT_EQ(c->max_requests, 32);
    // max_cmds 0 and implicit_rmw off make claims, flushes and atomics writes.
    EXPECT_EQ(btype2mtype[BREQ_DCLAIM], MU_WRITE);
    EXPECT_EQ(btype2mtype[BREQ_DCLAIMZ], MU_WRITE);
    EXPECT_EQ(btype2mtype[BREQ_WR_FLUSH], MU_WRITE);
    EXPECT_EQ(btype2mtype[BREQ_AMO_OP], MU_WRITE);
}

TEST_F(MuTest, TwoChipsWithoutGlobalInterleavingSplitTheMemory)
{
    TestMachine two{"mu2", 2, 2};
    two.set("memory_size", "0x400000");
    two.create_chips();
    BusModel *b0 = Bus_new(&two.machine, 0, 0, MEMORY / 2, 1, 0, 0);
    BusModel *b1 = Bus_new(&two.machine, 1, MEMORY / 2, MEMORY, 1, 0, 0);
    MU_config_init(nullptr, &two.machine, nullptr);
    MU_fix(nullptr, &two.machine);
    EXPECT_EQ(muUnits, 2u);
    EXPECT_EQ(muArray[0].first, 0u);
    EXPECT_EQ(muArray[0].last, MEMORY / 2 - 1);
    EXPECT_EQ(muArray[1].first, MEMORY / 2);
    EXPECT_EQ(GET_CHIP_MC(1, 0), &muArray[1]);
    MU_quit(nullptr, &two.machine);
    Bus_free(b0);
    Bus_free(b1);
    MU_config_init(nullptr, &m.machine, nullptr);
}

TEST_F(MuTest, ConfigurationChecksStopWithTheirMessages)
{
    const struct {
        const char *key, *value, *message;
    } cases[] = {
        {"mu/interlv_policy", "0", "not interleaved at MC level"},
        {"mu/interlv_factor", "64", "MU cannot handle block_size \\(128\\) > interlv_factor \\(64\\)"},
        {"mu/mc_interlv_factor", "64", "MC interleave factor smaller than MU's"},
        {"mu/read_ports", "5", "too many load ports: 5 > 4"},
        {"mu/do_amo_in_mc", "0", "AMO can only be done in the MC"},
        {"mu/min_burst_length", "1", "min_burst_length \\(1\\) < data_bus_rate \\(2\\)"},
        {"mu/interlv_pattern", "CCPRBBB", "Too many bits in interlv_pattern CCPRBBB"},
    };
    for (const auto &k : cases) {
        TestMachine t{"bad", 1, 1};
        t.set(k.key, k.value);
        EXPECT_DEATH((Quarn_Output_File = stderr, MU_config_init(nullptr, &t.machine, nullptr),
                      MU_config_fix(&t.machine)),
                     k.message)
            << k.key;
    }
    TestMachine t{"bad", 1, 1};
    t.set("mu/per_port_reorderq", "1");
    t.set("mu/arrays_per_channel", "2");
    EXPECT_DEATH(
        (Quarn_Output_File = stderr, MU_config_init(nullptr, &t.machine, nullptr), MU_config_fix(&t.machine)),
        "No support for \\(per_port_rq==on\\) while \\(arrays_per_channel>1\\)");
    TestMachine three{"three", 1, 1};
    three.set("chip/memory_controllers", "3");
    EXPECT_DEATH((Quarn_Output_File = stderr, MU_config_init(nullptr, &three.machine, nullptr),
                  MU_config_fix(&three.machine)),
                 "Total # of MCs \\(3\\) isn't a power-of-two.");
}

TEST_F(MuTest, ConfigurationPrint)
{
    m.set("mu/frequency", "1/4");
    build();
    SinkCapture out;
    MU_config_print(nullptr, &m.machine);
    const std::string text = out.text();
    for (const char *line : {":::MU-0 configuration:::", " Frequency                 1/4",
                             "::DRAM timing params::", " Type                      DDR2",
                             " Max_writess               64", " tRC                       16"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// ---------------------------------------------------------------------------------------------
// DRAM timing (all clocks 1/1: one tick per cycle)

class DramTest : public MuTest
{
  protected:
    MuTrans *request(uint64_t address, uint16_t direction)
    {
        MuTrans *r = MU_trans_new(mu);
        r->address = address;
        r->size = 64; // one burst
        r->direction = direction;
        r->created = 1;
        MU_set_location(mu, r);
        return r;
    }
    // The earliest tick from `from` at which the request may start, and its CAS tick.
    uint64_t earliest(MuTrans *r, uint64_t from, uint64_t *cas)
    {
        for (uint64_t t = from; t < from + 1000; t++) {
            MuAvail a = MU_dram_available(mu, r, t, r->direction);
            if (a.ok) {
                *cas = a.tick;
                return t;
            }
        }
        return ~0ull;
    }
    uint64_t access(MuTrans *r, uint64_t at)
    {
        return MU_dram_access(MU_rank_of(mu, r), MU_bank_of(mu, r), r->size, r->row, r->direction, 1, at);
    }
};

TEST_F(DramTest, ReadLatenciesOfClosedOpenAndMissedRows)
{
    build();
    const uint64_t row = 1ull << 20; // same bank, next row
    MuTrans *a = request(0, 0);
    uint64_t cas = 0;
    uint64_t t0 = earliest(a, 100, &cas);
    ASSERT_NE(t0, ~0ull);
    EXPECT_EQ(a->row_state, 1);         // closed row: activate first
    EXPECT_EQ(access(a, t0) - t0, 11u); // tRCD 4 + tRL 7
    const uint64_t first_cas = t0 + 4;
    MuTrans *b = request(0, 0);
    uint64_t t1 = earliest(b, t0 + 1, &cas);
    EXPECT_EQ(b->row_state, 0);
    EXPECT_EQ(t1, first_cas + 2); // tCCD after the first CAS
    uint64_t hit = access(b, t1) - t1;
    MuTrans *c = request(row, 0);
    uint64_t t2 = earliest(c, 1000, &cas);
    EXPECT_EQ(c->row_state, 2);
    EXPECT_EQ(access(c, t2) - t2, hit + 4 + 4); // tRP + tRCD more than a hit
    // The page statistics count open rows only: the read of the closed row is neither a hit nor a
    // miss, so read hits plus read misses stay below the reads when rows were closed.
    EXPECT_EQ(MU_bank_of(mu, a)->hits[0], 1u);
    EXPECT_EQ(MU_bank_of(mu, a)->misses[0], 1u);
    for (MuTrans *r : {a, b, c})
        MU_trans_free(mu, r);
}

TEST_F(DramTest, ActivatesOfOneRankAreTRRDApartAndGddr5RunsOnTheDdr2Table)
{
    m.set("dram/type", "GDDR5");
    build();
    EXPECT_EQ(mu->config->dram.type, DRAM_GDDR5);
    EXPECT_EQ(mu->config->dram.t[T_RC], 16);
    EXPECT_EQ(mu->config->dram.t[T_RL], 4); // GDDR5 reads after tCL
    MuTrans *a = request(0, 0);
    MuTrans *b = request(1u << 11, 0); // next bank of the same rank
    uint64_t cas = 0;
    uint64_t t0 = earliest(a, 100, &cas);
    access(a, t0);
    uint64_t t1 = earliest(b, t0, &cas);
    EXPECT_EQ(b->row_state, 1);
    EXPECT_GE(t1, t0 + 2);
    MU_trans_free(mu, a);
    MU_trans_free(mu, b);
}

TEST_F(DramTest, LateRefreshClosesTheSkippedRowsAndRefreshesOneBank)
{
    build();
    MemRank *rank = &mu->channels[0].arrays[0].ranks[0];
    MU_rank_populate(rank);
    for (uint32_t i = 0; i < 4; i++) {
        rank->banks[i].open_row = 1;
        rank->banks[i].open_until = 1ull << 40;
    }
    const int64_t refi = mu->config->dram.t[T_REFI];
    rank->next_refresh = refi;
    MU_ddr_refresh(rank, mu->config, (uint64_t)(refi * 3 + 5)); // two intervals skipped
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(rank->banks[i].open_until, 0u) << i;
    EXPECT_EQ(rank->next_refresh, refi * 4);
    EXPECT_EQ(rank->next_refresh_bank, 3u);
    EXPECT_GE(rank->banks[2].data_end, refi * 3 + 20); // the refreshed bank is busy tRFC
    EXPECT_LT(rank->banks[3].data_end, refi * 3 + 20);
}

// ---------------------------------------------------------------------------------------------
// Injection

TEST_F(MuTest, InjectedReadPrintsItsTiming)
{
    build();
    SinkCapture out;
    ASSERT_EQ(MU_dram_inject_request(0, 0x1000, 128, 1, 0), 1);
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    const std::string text = out.text();
    EXPECT_NE(text.find("PA=0x0000000000001000-R(0), took "), std::string::npos) << text;
    EXPECT_NE(text.find(" cycles ("), std::string::npos) << text;
    // Closed row: first data 11 DRAM cycles after the command.
    long v = 0, c = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("(", text.find("cycles")), "(%ld, %ld)", &v, &c), 2);
    EXPECT_EQ(c - v, 11);
}

TEST_F(MuTest, InjectFifoPutsWritesBehindTheReads)
{
    build();
    MU_dram_inject_fifo(1, 1);
    SinkCapture out;
    MU_dram_inject_request(0, 0x1000, 128, 1, 0);
    MU_dram_inject_request(0, 0x8000, 128, 0, 0);
    MemQSet *set = &mu->qsets[0];
    EXPECT_EQ(set->q[MQ_READ].count, 2);
    EXPECT_EQ(set->q[MQ_WRITE].count, 0);
    EXPECT_EQ(set->q[MQ_READ].back->direction, 1);
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    MU_dram_inject_fifo(1, 0);
    const std::string text = out.text();
    EXPECT_LT(text.find("-R("), text.find("-W("));
}

// Injected requests time the DRAM only: a write leaves memory as it was, and sizes beyond a block
// (reads and writes) neither move data nor overrun the request's buffer.
TEST_F(MuTest, InjectedRequestsLeaveMemoryAlone)
{
    build();
    for (uint64_t a = 0x4000; a < 0x4400; a++) {
        uint8_t v = (uint8_t)a;
        MU_memory_write(mu, a, 1, &v);
    }
    SinkCapture out;
    ASSERT_EQ(MU_dram_inject_request(0, 0x4000, 128, 0, 0), 1);
    ASSERT_EQ(MU_dram_inject_request(0, 0x4000, 1024, 0, 0), 1);
    ASSERT_EQ(MU_dram_inject_request(0, 0x4000, 1024, 1, 0), 1);
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    const std::string text = out.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    for (uint64_t a = 0x4000; a < 0x4400; a++)
        ASSERT_EQ(memory_byte(a), (uint8_t)a) << std::hex << a;
    EXPECT_EQ(mu->requests, 0u);
}

// ---------------------------------------------------------------------------------------------
// Selection

// The reorder queues of one queue set, filled by injection and drained by hand the way the
// reorder job drains them: the order of selection as a text of R (read queue) and W (write queue),
// "-" for a call that found nothing.
class SelectTest : public MuTest
{
  protected:
    MuTrans *inject(uint64_t address, int is_read)
    {
        EXPECT_EQ(MU_dram_inject_request(0, address, 128, is_read, 0), 1);
        MemQSet *set = &mu->qsets[0];
        return set->q[is_read ? MQ_READ : MQ_WRITE].back;
    }
    std::string drain(uint32_t calls)
    {
        MemQSet *set = &mu->qsets[0];
        std::string order;
        for (uint32_t i = 0; i < calls && set->count; i++) {
            int kind = -1;
            MuTrans *m = MU_get_a_req(mu, set, &kind, 1000);
            if (!m) {
                order += '-';
                continue;
            }
            order += kind == 1 ? 'W' : 'R';
            MemQ_Remove(&set->q[m->queue], m);
            set->count--;
            m->in_service = 1; // a conflict on it stays live until it is freed
            served.push_back(m);
        }
        return order;
    }
    void TearDown() override
    {
        for (MuTrans *m : served)
            MU_trans_free(mu, m);
        MuTest::TearDown();
    }
    std::vector<MuTrans *> served;
};

TEST_F(SelectTest, ReadsAndWritesAlternateInTheirBursts)
{
    m.set("mu/reads_bundled", "2");
    m.set("mu/writes_bundled", "2");
    build();
    MU_dram_inject_reset(1);
    // One queue set per unit by default; every address below is its own block and bank-row.
    for (uint32_t i = 0; i < 4; i++) {
        inject(0x100000 * (i + 1), 0);
        inject(0x100000 * (i + 1) + 0x80000, 1);
    }
    EXPECT_EQ(drain(20), "RRWWRRWW");
}

struct PolicyCase {
    const char *policy;
    const char *order;
};
class SelectPolicyTest : public SelectTest, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(SelectPolicyTest, AReadBehindAConflictingWriteRaisesItAndWaits)
{
    const PolicyCase &c = GetParam();
    m.set("mu/reorder_policy", c.policy);
    build();
    MU_dram_inject_reset(1);
    MuTrans *w = inject(0x200000, 0);
    MuTrans *blocked = inject(0x200000, 1); // waits for the write
    MuTrans *free_read = inject(0x300000, 1);
    ASSERT_NE(blocked->conflicts, nullptr);
    EXPECT_EQ(drain(10), c.order);
    EXPECT_TRUE(w->priority & MU_PRI_BLOCKS);
    // The blocked read never goes before the write it waits for; under "fifo" it also keeps the
    // free read behind it.
    const auto at = [&](MuTrans *x) { return std::find(served.begin(), served.end(), x) - served.begin(); };
    EXPECT_LT(at(w), at(blocked));
    if (std::string(c.policy) == "fifo") {
        EXPECT_LT(at(blocked), at(free_read));
    } else {
        EXPECT_LT(at(free_read), at(blocked));
    }
}
// Under "priority" the free read goes first; the write burst its scan started is ended by that
// read's own burst step, so the next call only raises the write again and the one after serves it.
INSTANTIATE_TEST_SUITE_P(Policies, SelectPolicyTest,
                         ::testing::Values(PolicyCase{"fifo", "-WRR"}, PolicyCase{"priority", "R-WR"}),
                         [](const ::testing::TestParamInfo<PolicyCase> &info) {
                             return std::string(info.param.policy);
                         });

// ---------------------------------------------------------------------------------------------
// Bus path

TEST_F(MuTest, ReadAtAnUnalignedAddressIsServedAtTheAlignedOne)
{
    build();
    for (uint32_t i = 0; i < 64; i++) {
        uint8_t v = (uint8_t)(0x40 + i);
        MU_memory_write(mu, 0x2040 + i, 1, &v);
    }
    std::vector<Command> cmds(1);
    cmds[0].breq = BREQ_READ;
    cmds[0].addr = 0x2050;
    cmds[0].size = 64;
    run_all(cmds);
    ASSERT_EQ(cmds[0].retry, 0u);
    ASSERT_EQ(cmds[0].got.size(), 64u);
    EXPECT_EQ(cmds[0].got[0], 0x40);
    EXPECT_EQ(cmds[0].got[63], 0x40 + 63);
    EXPECT_GT(cmds[0].data_tick, cmds[0].cresp_tick + 11);
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

TEST_F(MuTest, WriteThenOverlappingReadGetsAConflictAndTheWrittenData)
{
    build();
    std::vector<Command> cmds(2);
    cmds[0].breq = BREQ_WR_KILL;
    cmds[0].addr = 0x3000;
    cmds[0].size = 128;
    cmds[0].payload.assign(128, 0x5A);
    cmds[1].breq = BREQ_READ;
    cmds[1].addr = 0x3000;
    cmds[1].size = 128;
    cmds[1].at = 1;
    run_all(cmds);
    ASSERT_EQ(cmds[1].got.size(), 128u);
    EXPECT_EQ(cmds[1].got[5], 0x5A);
    EXPECT_EQ(memory_byte(0x3000), 0x5A);
    EXPECT_EQ(mu->stats.addr_conflicts, 1);
    EXPECT_EQ(mu->stats.st[MU_SRC_BUS][MU_WRITE].count, 1);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

// Mixed traffic under the paths a configuration switches on: every write lands in memory, every
// read returns what memory holds when it is served, nothing is left in the unit or on the bus, and
// the path shows in its counter.
struct TrafficCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> settings;
    int64_t MuStats::*counter; // null: no counter to check
    bool counter_positive;     // else it must stay 0
};

class MuTrafficTest : public MuTest, public ::testing::WithParamInterface<TrafficCase>
{
};

TEST_P(MuTrafficTest, WritesLandAndReadsReturnTheirData)
{
    const TrafficCase &tc = GetParam();
    for (const auto &[key, value] : tc.settings)
        m.set(key, value);
    build();
    // 16 writes over channels, ranks, banks and rows, each read right behind (same block) and again
    // much later; the reads right behind see the write (conflict) or the memory after it.
    std::vector<Command> cmds;
    const uint32_t N = 16;
    auto address = [](uint32_t i) { return (uint64_t)i * 0x1480 % 0x300000 + 0x10000; };
    for (uint32_t i = 0; i < N; i++) {
        Command w;
        w.breq = BREQ_WR_KILL;
        w.addr = address(i) & ~127ull;
        w.size = 128;
        w.at = i * 3;
        w.payload.assign(128, (uint8_t)(0x30 + i));
        w.retry_until_accepted = true;
        cmds.push_back(w);
        Command r;
        r.breq = BREQ_READ;
        r.addr = w.addr;
        r.size = 128;
        r.at = i * 3 + 1;
        r.retry_until_accepted = true;
        cmds.push_back(r);
        Command late = r;
        late.at = 20000 + i;
        cmds.push_back(late);
    }
    run_all(cmds);
    for (uint32_t i = 0; i < N; i++) {
        const uint8_t v = (uint8_t)(0x30 + i);
        const uint64_t a = address(i) & ~127ull;
        EXPECT_EQ(memory_byte(a + 77), v) << i;
        ASSERT_EQ(cmds[3 * i + 2].got.size(), 128u) << i;
        EXPECT_EQ(cmds[3 * i + 2].got[5], v) << i;
        ASSERT_EQ(cmds[3 * i + 1].got.size(), 128u) << i;
        const uint8_t early = cmds[3 * i + 1].got[5];
        EXPECT_TRUE(early == v || early == 0) << i << " read 0x" << std::hex << (int)early;
    }
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
    if (tc.counter) {
        if (tc.counter_positive)
            EXPECT_GT(mu->stats.*tc.counter, 0) << tc.name;
        else
            EXPECT_EQ(mu->stats.*tc.counter, 0) << tc.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MuTrafficTest,
    ::testing::Values(
        TrafficCase{"defaults", {}, &MuStats::fast_forwards, false},
        TrafficCase{"raw_bypass", {{"mu/raw_bypass", "1"}}, &MuStats::fast_forwards, true},
        TrafficCase{"priority", {{"mu/reorder_policy", "priority"}}, nullptr, false},
        TrafficCase{"early_start", {{"mu/read_early_start", "always"}}, &MuStats::early_starts, true},
        TrafficCase{"early_start_no_reissue",
                    {{"mu/read_early_start", "always"}, {"mu/no_read_reissue", "1"}},
                    &MuStats::early_starts,
                    true},
        TrafficCase{
            "no_specq", {{"mu/read_early_start", "always"}, {"mu/mc_specq_size", "0"}}, nullptr, false},
        TrafficCase{"per_port_queue_sets", {{"mu/per_port_reorderq", "1"}}, nullptr, false},
        TrafficCase{"per_channel_queue_sets", {{"mu/per_channel_reorderq", "1"}}, nullptr, false},
        TrafficCase{"small_bursts", {{"mu/reads_bundled", "1"}, {"mu/writes_bundled", "1"}}, nullptr, false},
        TrafficCase{"hub_write_buffers",
                    {{"mu/hub_wr_buffers", "4"},
                     {"mu/channel_frame_bits", "64"},
                     {"mu/write_data_bits", "16"},
                     {"mu/write_header_bits", "8"},
                     {"mu/cas_command_bits", "8"},
                     {"mu/ras_command_bits", "8"}},
                    &MuStats::unused_frame_bits,
                    true},
        TrafficCase{"hub_writes_over_frames",
                    {{"mu/hub_wr_buffers", "2"},
                     {"mu/channel_frame_bits", "64"},
                     {"mu/write_data_bits", "100"},
                     {"mu/write_header_bits", "8"}},
                    nullptr,
                    false},
        TrafficCase{
            "throttling", {{"mu/MUenCmdThrottling", "1"}, {"mu/MUcmdsPerThrotWindow", "2"}}, nullptr, false},
        TrafficCase{"wr_data_first", {{"mu/wr_data_first", "1"}}, nullptr, false},
        TrafficCase{"close_rows", {{"mu/row_policy", "close"}}, nullptr, false},
        TrafficCase{"block_hash", {{"mu/mem_is_lcp", "1"}, {"mu/write_retry_read", "1"}}, nullptr, false},
        // Writes wait for their translation once their data is there, while the reads right behind
        // them (translated earlier) wait for the writes in the read queue: the translation reads
        // must not queue behind those reads.
        TrafficCase{"software_translation", {{"mu/do_sw_xlate", "1"}}, &MuStats::xlate_misses, true},
        TrafficCase{"translation_without_cache",
                    {{"mu/do_sw_xlate", "1"}, {"mu/xlate_entries", "0"}},
                    &MuStats::xlate_merges,
                    true},
        TrafficCase{"memory_side_cache", {{"mcache/size", "64K"}}, nullptr, false},
        TrafficCase{"memory_side_cache_and_translation",
                    {{"mcache/size", "8K"}, {"mcache/write_fill", "1"}, {"mu/do_sw_xlate", "1"}},
                    &MuStats::xlate_accesses,
                    true},
        TrafficCase{"opportunistic_rows", {{"mu/row_policy", "opportunistic"}}, nullptr, false}),
    [](const ::testing::TestParamInfo<TrafficCase> &info) { return std::string(info.param.name); });

// The unit's handlers called in the order snoop, data, combined response: the write's data is
// there before the request exists, so the request is ready when it is created and goes straight on.
// It is created at tick 0, which must not read as a request already given back.
TEST_F(MuTest, WriteDataBeforeTheCombinedResponseMakesTheRequestReadyAtCreation)
{
    build();
    BusTrans *t = new_trans(bus, (uint16_t)node.agent->number, BREQ_WR_KILL, 0x9000, 128);
    t->refs = 2; // the test's reference and the unit's
    std::memset(t->data, 0xC3, 128);
    MU_process_snoop(mu, t);
    ASSERT_EQ(BusTrans_resp(t, bus, mu->agent_index), (uint32_t)RESP_LPC_ACK);
    MU_process_data(mu, t, 128); // before the combined response: only noted
    EXPECT_EQ(mu->oldest, nullptr);
    t->ds_bus = (int16_t)bus->number;
    t->rec[bus->number].winner = (int16_t)mu->agent_index;
    MU_process_cresp(mu, t);
    ASSERT_NE(mu->oldest, nullptr);
    EXPECT_EQ(mu->oldest->ready, 1);
    EXPECT_EQ(mu->cresp_count, 1u); // already on its way to the queues
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    EXPECT_EQ(memory_byte(0x9000), 0xC3);
    EXPECT_EQ(memory_byte(0x907F), 0xC3);
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(t->refs, 1); // the unit dropped its reference
    Bus_release_trans(t);
}

TEST_F(MuTest, FullCommandListAnswersRetryAndTheRequesterRetries)
{
    m.set("mu/max_reads", "1");
    build();
    std::vector<Command> cmds(3);
    for (uint32_t i = 0; i < 3; i++) {
        cmds[i].breq = BREQ_READ;
        cmds[i].addr = 0x1000 + 0x80 * i;
        cmds[i].size = 128;
        cmds[i].retry_until_accepted = true;
    }
    run_all(cmds);
    for (const Command &c : cmds)
        EXPECT_EQ(c.got.size(), 128u);
    EXPECT_GE(mu->stats.lcp_retries, 1);
    EXPECT_EQ(mu->requests, 0u);
}

TEST_F(MuTest, CastoutOfKindTenAnswersNull)
{
    build();
    BusTrans t{};
    t.breq = BREQ_CASTOUT;
    t.flags = 10u << 4;
    t.size = 128;
    EXPECT_EQ(MU_classify(mu, &t), MU_NOT_MEM);
    t.flags = 1u << 4;
    EXPECT_EQ(MU_classify(mu, &t), MU_WRITE);
}

// The atomic operation's descriptor: operation, element size, operand.
std::vector<uint8_t> amo(uint32_t op, uint32_t size, uint64_t operand)
{
    std::vector<uint8_t> d(16);
    std::memcpy(d.data(), &op, 4);
    std::memcpy(d.data() + 4, &size, 4);
    std::memcpy(d.data() + 8, &operand, 8);
    return d;
}

TEST(AmoTest, StoreAddWrapsAndStoreXorChangesOnlyItsElement)
{
    uint8_t e[8];
    std::memset(e, 0xFF, 8);
    AMO_apply(e, amo(1, 8, 1).data());
    for (uint8_t b : e)
        EXPECT_EQ(b, 0);
    uint8_t x[8] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
    AMO_apply(x, amo(0, 2, 0xFFFF00FFull).data());
    EXPECT_EQ(x[0], 0x12 ^ 0x00);
    EXPECT_EQ(x[1], 0x34 ^ 0xFF);
    EXPECT_EQ(x[2], 0x56);
    uint8_t bad[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    AMO_apply(bad, amo(1, 3, 1).data()); // an invalid size leaves the data
    EXPECT_EQ(bad[0], 1);
    EXPECT_DEATH((Quarn_Output_File = stderr, AMO_apply(bad, amo(7, 8, 1).data())),
                 "Unsupported AMO operation: 7");
}

class AmoBusTest : public MuTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(AmoBusTest, StoreAddThroughTheBus)
{
    m.set("mu/implicit_rmw", GetParam());
    build();
    uint8_t init[8] = {0, 0, 0, 0, 0, 0, 0, 41};
    MU_memory_write(mu, 0x5008, 8, init);
    std::vector<Command> cmds(1);
    cmds[0].breq = BREQ_AMO_OP;
    cmds[0].addr = 0x5008;
    cmds[0].size = 16;
    cmds[0].payload = amo(1, 8, 5);
    run_all(cmds);
    uint8_t after[8];
    MU_memory_read(mu, 0x5008, 8, after);
    EXPECT_EQ(after[7], 46);
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}
INSTANTIATE_TEST_SUITE_P(ImplicitRmw, AmoBusTest, ::testing::Values("0", "1"));

TEST_F(MuTest, DummyModeAnswersAReadItsDelayAfterTheCombinedResponse)
{
    m.set("mu/dummy", "1");
    m.set("mu/dummy_rd_delay", "300");
    build();
    std::vector<Command> cmds = read_line(0x1000);
    ASSERT_EQ(cmds[0].got.size(), 128u);
    EXPECT_GE(cmds[0].data_tick - cmds[0].cresp_tick, 300u);
    EXPECT_LT(cmds[0].data_tick - cmds[0].cresp_tick, 340u);
    EXPECT_EQ(mu->stats.dummy[0].count, 1);
    // The counters give the answered read and none of the DRAM counts a dummy unit does not keep.
    EXPECT_EQ(counters(), (std::map<std::string, uint64_t>{{"dummy_reads", 1}, {"dummy_writes", 0}}));
}

TEST_F(MuTest, TimedUnitsCountersHoldTheirDramCountsAndNoDummyOnes)
{
    build();
    read_line(0x1000);
    std::map<std::string, uint64_t> got = counters();
    EXPECT_EQ(got.count("dummy_reads"), 0u);
    EXPECT_EQ(got["dram_read_requests"], 1u);
    EXPECT_EQ(got["requests"], 1u);
}

// A partial flush is a write of the whole burst's timing with implicit_rmw off, and a
// read-modify-write with it on; either way only its own bytes change in memory.
class FlushTest : public MuTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(FlushTest, PartialFlushChangesOnlyItsBytes)
{
    const bool rmw = GetParam()[0] == '1';
    m.set("mu/implicit_rmw", GetParam());
    build();
    BusTrans t{};
    t.breq = BREQ_WR_FLUSH;
    t.size = (uint16_t)mu->config->burst_bytes;
    EXPECT_EQ(MU_classify(mu, &t), MU_WRITE);
    t.size = (uint16_t)(mu->config->burst_bytes / 2);
    EXPECT_EQ(MU_classify(mu, &t), rmw ? MU_RMW : MU_WRITE);
    t.breq = BREQ_AMO_OP;
    t.size = 16;
    EXPECT_EQ(MU_classify(mu, &t), rmw ? MU_RMW : MU_WRITE);

    for (uint64_t a = 0x6000; a < 0x6080; a++) {
        uint8_t v = (uint8_t)a;
        MU_memory_write(mu, a, 1, &v);
    }
    std::vector<Command> cmds(1);
    cmds[0].breq = BREQ_WR_FLUSH;
    cmds[0].addr = 0x6040;
    cmds[0].size = 32;
    cmds[0].payload.assign(32, 0xEE);
    run_all(cmds);
    for (uint64_t a = 0x6000; a < 0x6080; a++)
        EXPECT_EQ(memory_byte(a), a >= 0x6040 && a < 0x6060 ? 0xEE : (uint8_t)a) << std::hex << a;
    EXPECT_EQ(mu->stats.st[MU_SRC_BUS][rmw ? MU_RMW : MU_WRITE].count, 1);
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}
INSTANTIATE_TEST_SUITE_P(ImplicitRmw, FlushTest, ::testing::Values("0", "1"));

// An early-started read whose DRAM access ends before its combined response is read again, or,
// with "no_read_reissue", waits for the confirmation; its data is right either way.
class EarlyReadTest : public MuTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(EarlyReadTest, FinishedBeforeItsConfirmationItIsReadAgainUnlessTold)
{
    const bool reissue = GetParam()[0] == '0';
    m.set("mu/read_early_start", "always");
    m.set("mu/no_read_reissue", GetParam());
    build();
    bus->config->global_cresp_cycles = 400; // the confirmation comes long after the DRAM
    uint8_t v = 0x77;
    MU_memory_write(mu, 0x7000, 1, &v);
    std::vector<Command> cmds(1);
    cmds[0].breq = BREQ_READ;
    cmds[0].addr = 0x7000;
    cmds[0].size = 128;
    run_all(cmds);
    ASSERT_EQ(cmds[0].got.size(), 128u);
    EXPECT_EQ(cmds[0].got[0], 0x77);
    EXPECT_EQ(mu->stats.early_starts, 1);
    // Read again each time it finishes unconfirmed, or once and kept.
    if (reissue)
        EXPECT_GE(mu->stats.not_ready_retries, 1);
    else
        EXPECT_EQ(mu->stats.not_ready_retries, 0);
    EXPECT_EQ(mu->stats.dram_reqs[0], mu->stats.not_ready_retries + 1);
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}
INSTANTIATE_TEST_SUITE_P(NoReadReissue, EarlyReadTest, ::testing::Values("0", "1"));

// ---------------------------------------------------------------------------------------------
// Statistics

TEST_F(MuTest, StatisticsReportAndReset)
{
    build();
    {
        SinkCapture out;
        MU_stats_print(nullptr, &m.machine, 0, 0);
        EXPECT_NE(out.text().find("Never used"), std::string::npos);
    }
    std::vector<Command> cmds(2);
    for (uint32_t i = 0; i < 2; i++) {
        cmds[i].breq = BREQ_READ;
        cmds[i].addr = 0x1000 + 0x80 * i;
        cmds[i].size = 128;
    }
    run_all(cmds);
    SinkCapture out;
    MU_stats_print(nullptr, &m.machine, 0, 0);
    std::string text = out.text();
    for (const char *line :
         {"******Start of MU statistics******", "::::::MU-summary stats:::::::", "Bus-Reads:2",
          "DRAM page:", "read hits:", "dram read requests  : 2", "Queue occupancy"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    MU_stats_reset(nullptr, &m.machine);
    SinkCapture again;
    MU_stats_print(nullptr, &m.machine, 0, 0);
    EXPECT_NE(again.text().find("Never used"), std::string::npos);
    EXPECT_EQ(again.text().find("Bus-Reads"), std::string::npos);
}

} // namespace

namespace
{

// Memory as the lowest point of coherence: a second read of a block while the first is
// outstanding is retried; once the first is done the block is free again.
TEST_F(MuTest, BlockHashRetriesASecondReadOfABlock)
{
    m.set("mu/mem_is_lcp", "1");
    build();
    ASSERT_NE(mu->hash, nullptr);
    std::vector<Command> cmds(3);
    for (uint32_t i = 0; i < 3; i++) {
        cmds[i].breq = BREQ_READ;
        cmds[i].addr = 0x5000 + 8 * i;
        cmds[i].size = 128;
    }
    cmds[1].at = 1;
    cmds[2].at = 5000;
    run_all(cmds);
    EXPECT_EQ(cmds[0].retry, 0u);
    EXPECT_EQ(cmds[1].retry, 1u);
    EXPECT_EQ(cmds[2].retry, 0u);
    EXPECT_EQ(cmds[2].got.size(), 128u);
    EXPECT_EQ(MU_hash_used(mu->hash), 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------------------------
// Memory-side cache

struct Access {
    uint16_t breq;
    uint64_t addr;
    uint16_t size;
    uint64_t at;
    uint8_t fill = 0; // payload byte of a write
};

class MCacheTest : public MuTest
{
  protected:
    void SetUp() override
    {
        MuTest::SetUp();
        m.set("mcache/size", "64K");
        m.set("mcache/frequency", "1/1");
    }
    // Runs the accesses (memory byte a holds a & 0xFF first; ticks from now, as the clock runs on
    // across runs); returns the commands.
    std::vector<Command> run(const std::vector<Access> &list)
    {
        const uint64_t now = m.machine.tsim ? tsim_now() : 0;
        for (uint64_t a = 0; a < 0x10000; a++) {
            uint8_t v = (uint8_t)a;
            MU_memory_write(mu, a, 1, &v);
        }
        std::vector<Command> cmds(list.size());
        for (size_t i = 0; i < list.size(); i++) {
            cmds[i].breq = list[i].breq;
            cmds[i].addr = list[i].addr;
            cmds[i].size = list[i].size;
            cmds[i].at = now + list[i].at;
            if (list[i].breq != BREQ_READ) cmds[i].payload.assign(list[i].size, list[i].fill);
        }
        run_all(cmds);
        return cmds;
    }
    const MCacheStats &stats() { return mu->mcache->stats; }
};

// The cache's decisions on reads and writes: fills, hits, punts, line reads before partial writes
// and castouts of modified victims. Memory always ends with the written bytes, and reads return
// memory's bytes.
TEST_F(MCacheTest, ReadsAndWritesFillHitPuntAndCastOut)
{
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> keys;
        std::vector<Access> accesses;
        int64_t read_misses, read_hits, read_punts, write_misses, mem_reads, mem_writes;
    };
    const std::vector<Case> cases = {
        {"a read miss fills, the second read hits",
         {},
         {{BREQ_READ, 0x1000, 128, 0}, {BREQ_READ, 0x1000, 128, 4000}},
         1,
         1,
         0,
         0,
         1,
         0},
        {"without read_fill both reads go to memory",
         {{"mcache/read_fill", "0"}},
         {{BREQ_READ, 0x1000, 128, 0}, {BREQ_READ, 0x1000, 128, 4000}},
         0,
         0,
         2,
         0,
         0,
         0},
        {"a partial write miss reads the line first",
         {{"mcache/write_fill", "1"}},
         {{BREQ_WR_KILL, 0x2040, 32, 0, 0xAB}, {BREQ_READ, 0x2000, 128, 4000}},
         0,
         1,
         0,
         1,
         1,
         0},
        {"a full-line write miss reads nothing",
         {{"mcache/write_fill", "1"}},
         {{BREQ_WR_KILL, 0x2000, 128, 0, 0xCD}},
         0,
         0,
         0,
         1,
         0,
         0},
        {"a modified victim is written once before the new line",
         {{"mcache/write_fill", "1"},
          {"mcache/num_slices", "1"},
          {"mcache/associativity", "1"},
          {"mcache/size", "128"}},
         {{BREQ_WR_KILL, 0x3000, 128, 0, 0x5E},
          {BREQ_READ, 0x4000, 128, 4000},
          {BREQ_READ, 0x3000, 128, 8000}},
         2,
         0,
         0,
         1,
         2,
         1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        for (const auto &kv :
             std::vector<std::pair<const char *, const char *>>{{"mcache/read_fill", "1"},
                                                                {"mcache/write_fill", "0"},
                                                                {"mcache/num_slices", "4"},
                                                                {"mcache/associativity", "8"},
                                                                {"mcache/size", "64K"}})
            m.set(kv.first, kv.second);
        for (const auto &kv : k.keys)
            m.set(kv.first, kv.second);
        build();
        ASSERT_NE(mu->mcache, nullptr);
        std::vector<Command> cmds = run(k.accesses);
        for (size_t i = 0; i < cmds.size(); i++) {
            if (k.accesses[i].breq != BREQ_READ) continue;
            ASSERT_EQ(cmds[i].got.size(), 128u);
            for (uint32_t b = 0; b < 128; b++) {
                const uint64_t a = cmds[i].addr + b;
                uint8_t want = (uint8_t)a;
                for (size_t w = 0; w < i; w++)
                    if (k.accesses[w].breq != BREQ_READ && a >= k.accesses[w].addr &&
                        a < k.accesses[w].addr + k.accesses[w].size)
                        want = k.accesses[w].fill;
                ASSERT_EQ(cmds[i].got[b], want) << "access " << i << " byte " << b;
            }
        }
        const MCacheStats &s = stats();
        EXPECT_EQ(s.misses[MU_READ], k.read_misses);
        EXPECT_EQ(s.hits[MU_READ], k.read_hits);
        EXPECT_EQ(s.punts[MU_READ], k.read_punts);
        EXPECT_EQ(s.misses[MU_WRITE], k.write_misses);
        EXPECT_EQ(s.mem_reads, k.mem_reads);
        EXPECT_EQ(s.mem_writes, k.mem_writes);
        EXPECT_EQ(s.co, k.mem_writes);
        EXPECT_EQ(mu->requests, 0u);
        EXPECT_EQ(Bus_alive_trans(bus), 0);
        TearDown();
        SetUp();
        bus = nullptr;
        node = Node{};
    }
}

// With "use_edram" the eDRAM model times the data array: the fill is one write, the hit one
// high-priority read, and the data moves as without it.
TEST_F(MCacheTest, EDramTimesFillsAndHits)
{
    m.set("mcache/use_edram", "1");
    m.set("mcache/edram_num_slices", "1");
    build();
    ASSERT_NE(mu->mcache, nullptr);
    ASSERT_NE(mu->mcache->edram, nullptr);
    std::vector<Command> cmds = run({{BREQ_READ, 0x1000, 128, 0}, {BREQ_READ, 0x1000, 128, 4000}});
    ASSERT_EQ(cmds[1].got.size(), 128u);
    EXPECT_EQ(cmds[1].got[5], (uint8_t)0x05);
    EXPECT_EQ(stats().hits[MU_READ], 1);
    const EDramStats &e = mu->mcache->edram_stats;
    EXPECT_EQ(e.entry[EDRAM_WR].count, 1u);
    EXPECT_EQ(e.entry[EDRAM_HI_RD].count, 1u);
    EXPECT_EQ(e.entry[EDRAM_LO_RD].count, 0u);
}

// A prefetch injection for the cache: refused at snoop for a line already present (and marked
// prefetched), filled without the cache's own memory read when absent.
TEST_F(MCacheTest, PrefetchInjectionFillsAbsentLinesOnly)
{
    build();
    std::vector<Command> cmds(3);
    const uint64_t at[3] = {0, 4000, 8000};
    const uint64_t addr[3] = {0x5000, 0x5000, 0x5000};
    const uint16_t breq[3] = {BREQ_PREF_INJECT, BREQ_READ, BREQ_PREF_INJECT};
    for (int i = 0; i < 3; i++) {
        cmds[i].breq = breq[i];
        cmds[i].addr = addr[i];
        cmds[i].size = 128;
        cmds[i].at = at[i];
        if (breq[i] == BREQ_PREF_INJECT) cmds[i].flags = 1ull << 30;
    }
    run_all(cmds);
    const MCacheStats &s = stats();
    EXPECT_EQ(cmds[0].retry, 0u);
    EXPECT_EQ(s.pf, 1);
    EXPECT_EQ(s.mem_reads, 0);
    EXPECT_EQ(s.hits[MU_READ], 1);
    EXPECT_EQ(cmds[2].retry, 1u); // present: refused
    MCacheSlice *slice = nullptr;
    for (uint32_t i = 0; i < mu->mcache->config->num_slices; i++)
        if (Cache_search_data(mu->mcache->slices[i].array, 0x5000, 0x5000)) slice = &mu->mcache->slices[i];
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(Cache_search_data(slice->array, 0x5000, 0x5000)->prefetched, 1);
    EXPECT_EQ(mu->requests, 0u);
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

// Requests of one line arriving together share one entry: the later ones merge and complete as
// hits, with one fill; a full RD queue makes later lines wait and count their retries.
TEST_F(MCacheTest, RequestsOfOneLineMergeAndAFullQueueMakesOthersWait)
{
    m.set("mcache/rdq_size", "1");
    m.set("mcache/num_slices", "1");
    m.set("mcache/line_size", "256");
    m.set("mcache/sector_size", "256");
    build();
    std::vector<Access> list;
    for (uint64_t a : {0x6000, 0x6080, 0x7000})
        list.push_back({BREQ_READ, a, 128, 0});
    std::vector<Command> cmds = run(list);
    for (const Command &c : cmds) {
        ASSERT_EQ(c.got.size(), 128u);
        EXPECT_EQ(c.got[5], (uint8_t)(c.addr + 5));
    }
    const MCacheStats &s = stats();
    EXPECT_EQ(s.misses[MU_READ], 2);
    EXPECT_EQ(s.merges[MU_READ], 1);
    EXPECT_EQ(s.mem_reads, 2);
    EXPECT_GT(s.qentry_retries, 0);
    EXPECT_EQ(mu->requests, 0u);
}

TEST_F(MCacheTest, ReportAndConfigurationChecks)
{
    build();
    run({{BREQ_READ, 0x1000, 128, 0}, {BREQ_READ, 0x1000, 128, 4000}});
    {
        SinkCapture out;
        MU_stats_print(nullptr, &m.machine, 1, 0);
        const std::string text = out.text();
        for (const char *line :
             {":::MCache configuration:::", " number_of_slices          4", "MCache-summary", "Read hits  :1",
              "Read misses:1", "Memory reads  :1", "LD requests: 1"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    MU_stats_reset(nullptr, &m.machine);
    EXPECT_EQ(stats().hits[MU_READ], 0);
    TestMachine t{"bad", 1, 1};
    t.set("mcache/size", "64K");
    t.set("mcache/num_slices", "5");
    EXPECT_DEATH(
        (Quarn_Output_File = stderr, MU_config_init(nullptr, &t.machine, nullptr), MU_config_fix(&t.machine)),
        "No clue how to handle 5-slice M-Cache.");
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------------------------
// Translation unit

// A table of cases over the translation cache and the huge-page registry; every read still
// returns its data and every request leaves the unit.
TEST_F(MuTest, TranslationUnitMissesMergesAndHugePages)
{
    struct Case {
        const char *what;
        const char *entries;
        bool huge;
        std::vector<std::pair<uint64_t, uint64_t>> reads; // (address, tick from the start of the case)
        int64_t misses, merges, hp;
    };
    const std::vector<Case> cases = {
        {"no cache: every lookup misses", "0", false, {{0x6000, 0}, {0x6080, 2000}, {0x7000, 4000}}, 3, 0, 0},
        {"one page together: one read, one merge; later a hit",
         "256",
         false,
         {{0x8000, 0}, {0x8080, 0}, {0x8100, 30000}},
         1,
         1,
         0},
        {"huge page: no read", "256", true, {{0x9000, 0}}, 0, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        m.set("mu/do_sw_xlate", "1");
        m.set("mu/xlate_entries", k.entries);
        if (k.huge) Cache_set_PA_hugepage(0, MEMORY);
        build();
        ASSERT_NE(mu->xlate, nullptr);
        const uint64_t start = tsim_now();
        std::vector<Command> cmds(k.reads.size());
        for (size_t i = 0; i < cmds.size(); i++) {
            cmds[i].breq = BREQ_READ;
            cmds[i].addr = k.reads[i].first;
            cmds[i].at = start + k.reads[i].second;
            cmds[i].size = 128;
            cmds[i].retry_until_accepted = true;
        }
        run_all(cmds);
        for (const Command &c : cmds)
            EXPECT_EQ(c.got.size(), 128u);
        EXPECT_EQ(mu->stats.xlate_accesses, (int64_t)k.reads.size());
        EXPECT_EQ(mu->stats.xlate_misses, k.misses);
        EXPECT_EQ(mu->stats.xlate_merges, k.merges);
        EXPECT_EQ(mu->stats.hp_accesses, k.hp);
        EXPECT_EQ(mu->stats.sw_xlates[MU_READ], (int64_t)k.reads.size());
        EXPECT_EQ(mu->requests, 0u);
        EXPECT_EQ(Bus_alive_trans(bus), 0);
        while (MemoryArea *a = PAhugePageAreas) {
            PAhugePageAreas = a->next;
            QUARN_FREE(a);
        }
        if (&k == &cases.front()) {
            SinkCapture out;
            MU_stats_print(nullptr, &m.machine, 0, 0);
            EXPECT_NE(out.text().find("Xlate cache misses: 3 (100.00%)"), std::string::npos) << out.text();
        }
        TearDown();
        SetUp();
        bus = nullptr;
        node = Node{};
    }
}

// With as many translation misses as request slots the miss slots could run out in the middle of
// a run: the configuration is refused.
TEST_F(MuTest, TranslationMissesMustStayBelowTheRequestSlots)
{
    m.set("mu/do_sw_xlate", "1");
    m.set("mu/max_requests", "8");
    m.set("mu/xlate_max_misses", "8");
    EXPECT_DEATH((Quarn_Output_File = stderr, config_only()),
                 "xlate_max_misses \\(8\\) must be below max_requests");
}

} // namespace
