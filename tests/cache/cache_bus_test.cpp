// The caches' bus interface on the chip bus: pacing, back-off, the retry loop, release, the
// line-state check, and the bus's combined responses, data sources and data routing with the
// memory agent and the I/O bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cache/cache_bus.h"
#include "cache/coherence.h"
#include "cache/cache_config.h"
#include "cache_fixture.h"
#include "fabric/bus_stats.h"
#include "fabric/io_bridge.h"
#include "fabric/memory_unit.h"
#include "coherence_printer.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "runtime/fast_malloc.h"

namespace
{

// A device keeping its bytes; the "device" instance answers a fixed pattern instead.
struct ByteDevice {
    // Indexed directly by the offset within the region, so its size has to match the region that
    // device_init is given.
    std::vector<uint8_t> bytes;
    // When set, reads return pattern_byte of the offset; writes still land in bytes but no read
    // shows them.
    bool pattern = false;
};
void *device_init(const char *name, PropertyList *, InstanceLink *, uint64_t start, uint64_t end)
{
    ByteDevice *d = new ByteDevice;
    // The end address is inclusive, hence the + 1: memory defined as 0 to 0xFFFF gets 0x10000
    // bytes, which start as zeros.
    d->bytes.resize(end - start + 1);
    d->pattern = std::string(name) == "DEVICE";
    return d;
}
void device_quit(void *instance)
{
    delete static_cast<ByteDevice *>(instance);
}
// A byte computed from the offset alone, so a test can predict it without writing first. Offset
// 0x100 gives 0x75A, cut to 0x5A, and 0x101 gives 0x61; the sequence repeats after 256 offsets.
uint8_t pattern_byte(uint64_t offset)
{
    return (uint8_t)(offset * 7 + 0x5A);
}
int device_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    ByteDevice *d = static_cast<ByteDevice *>(instance);
    uint64_t out = 0;
    // Builds the value big-endian, the lowest offset ending up in the highest byte: bytes 0x12,
    // 0x34 read with length 2 give 0x1234.
    for (int i = 0; i < length; i++)
        out = out << 8 | (d->pattern ? pattern_byte(offset + i) : d->bytes[offset + i]);
    *value = out;
    return 1;
}
int device_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    ByteDevice *d = static_cast<ByteDevice *>(instance);
    // Mirrors device_read's byte order: for length 2 and value 0x1234, i = 0 shifts by 8 and
    // stores 0x12, then i = 1 stores 0x34.
    for (int i = 0; i < length; i++)
        d->bytes[offset + i] = (uint8_t)(value >> (8 * (length - 1 - i)));
    return 1;
}
// Goes through device_read a byte at a time, so the pattern applies to blocks too and the bytes
// keep their address order whatever the host's endianness.
int device_block_read(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t length, void *to)
{
    for (uint64_t i = 0; i < length; i++) {
        uint64_t value = 0;
        device_read(access, instance, offset + i, &value, 1);
        static_cast<uint8_t *>(to)[i] = (uint8_t)value;
    }
    return 1;
}
// One table serves both regions of the fixture; device_init tells them apart by name.
MMAPIentry_s BYTES = {MMAPI_VERSION, device_init,       device_quit, device_read,
                      device_write,  device_block_read, nullptr,     nullptr};

// One past the last memory address. Bus_new takes it as it is, while MemMap_Define wants an
// inclusive end and gets MEMORY_END - 1.
const uint64_t MEMORY_END = 0x10000;
const uint64_t DEVICE_AT = 0x100000;

// A cache-like agent: answers snoops with a fixed response, wakes its own transactions' jobs at
// the combined response, supplies data when chosen as source, and records what it saw.
struct Agent {
    // Empty until BusTest::attach registers the agent, which fills in the bus, the agent number,
    // the command port and the timing values.
    CacheBusSide side{};
    uint32_t answer = RESP_NULL;
    uint32_t answers_left_retry = 0; // answer RTY_OTHER this many times first
    // A copy of the flags at the moment of each snoop. The copy matters because send_body changes
    // the flags of the same transaction between sends; the length also tells how often the command
    // was snooped.
    std::vector<uint64_t> snooped_flags;
    // data_bytes adds up over all deliveries, so a line delivered twice would show as 256.
    uint32_t cresps = 0, last_cresp = 0, data_bytes = 0, dones = 0;
    std::vector<uint8_t> data;
};

// Writes the answer into the transaction's response slot for this bus and agent, from which the
// combined response is formed. Pending retries come before the fixed answer.
void agent_snoop(void *unit, BusTrans *trans)
{
    Agent *a = static_cast<Agent *>(unit);
    a->snooped_flags.push_back(trans->flags);
    // Works on a local copy so that the configured answer returns once the retries run out: with
    // answers_left_retry at 3, snoops one to three get RESP_RTY_OTHER and the fourth gets
    // a->answer.
    uint32_t answer = a->answer;
    if (a->answers_left_retry) {
        a->answers_left_retry--;
        answer = RESP_RTY_OTHER;
    }
    BusTrans_resp(trans, a->side.bus, a->side.agent) = answer;
}
// Plays two roles: the requester wakes its job, while an agent chosen as data source fills and
// sends the line. Any other agent just records the response.
void agent_cresp(void *unit, BusTrans *trans)
{
    Agent *a = static_cast<Agent *>(unit);
    a->cresps++;
    a->last_cresp = trans->cresp;
    BusModel *bus = a->side.bus;
    // The requester is woken for a retry as well, since its job has to see the retry in order to
    // back off and resend.
    if (trans->agent == a->side.agent) {
        job_set(trans->job, 0);
    } else if (!trans->retry && trans->ds_bus == bus->number &&
               trans->rec[bus->number].winner == (int16_t)a->side.agent) {
        // Bytes counting up from 0xC0 mark the data as a cache's: byte 5 is 0xC5, and from byte 64
        // on the value wraps round to 0.
        for (uint32_t i = 0; i < trans->size; i++)
            trans->data[i] = (uint8_t)(0xC0 + i);
        Bus_send_data(a->side.cmd_port, trans, trans->size); // the bus holds it until delivered
    }
}
// Advances trans->received, which the requester's loop in send_body waits on, and wakes the job
// once the full size has arrived. The count must be raised before that comparison.
void agent_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    Agent *a = static_cast<Agent *>(unit);
    a->data_bytes += bytes;
    trans->received = (uint16_t)(trans->received + bytes);
    a->data.assign(trans->data, trans->data + bytes);
    if (trans->agent == a->side.agent && trans->received >= trans->size) job_set(trans->job, 0);
}
// The requester's wake-up for a command that sends data out, such as the castout: send_body sleeps
// after Bus_send_data until this notice.
void agent_done(void *unit, BusTrans *trans)
{
    Agent *a = static_cast<Agent *>(unit);
    a->dones++;
    if (trans->agent == a->side.agent) job_set(trans->job, 0);
}
// A supplier releases the bus's hold once its packet has left.
void supplier_done(void *unit, BusTrans *trans)
{
    // Must run before the release below, because it still reads the transaction.
    agent_done(unit, trans);
    // The requester is left out because send_body releases its own transaction.
    if (trans->agent != static_cast<Agent *>(unit)->side.agent) Cache_end_btrans(trans->bus, 0, trans);
}

// One chip with a bus, a memory unit and an I/O bridge. A test attaches its agents first, then
// drives commands from a simulated job through run. The bus keeps the agents' addresses, so an
// agent must stay alive as long as the bus may call it.
class BusTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        MemMap_Define(m.chip(), "MEMORY", &BYTES, 0, MEMORY_END - 1, nullptr);
        MemMap_Define(m.chip(), "DEVICE", &BYTES, DEVICE_AT, DEVICE_AT + 0xFFF, nullptr);
        coherence_printer::build(COHERENCE_BOSK);
        // The 4, 1 and 0 are the places for cores, L3s and L4s. RegistrationErrors depends on
        // them: the first L3 gets number 4, and a second L3 or a first L4 is refused.
        bus = Bus_new(&m.machine, 0, 0, MEMORY_END, 4, 1, 0);
        // The 100 is memory's latency in ticks, the lower bound that the castout and read-back
        // test checks.
        memory = MU_attach(&m.machine, bus, 100);
        bridge = IOU_new(&m.machine, bus);
        // A global setting shared with other tests, so the old value is kept here and put back in
        // TearDown.
        saved_dataless = l2cache_dataless;
        l2cache_dataless = 0; // the bridge moves device bytes
    }
    void TearDown() override
    {
        l2cache_dataless = saved_dataless;
        Bus_free(bus);
        MU_detach(memory);
        IOU_free(bridge);
        MemMap_DeleteAll(m.map());
    }
    void attach(Agent &a, BusDoneFunc done = agent_done)
    {
        a.side.bus = bus;
        // Registration returns the agent number and sets the command port; both are needed before
        // the agent can send or answer anything.
        a.side.agent = (uint32_t)Bus_register_core(bus, &a, "L2", 1, 1, &a.side.cmd_port, agent_snoop, 0,
                                                   agent_cresp, 0, agent_data, 1, done);
        // The fixture owns the gate, not the agent: agents are locals of the test bodies, so gates
        // is what keeps the pointer for the destructor.
        a.side.pacer.gate = pgate_new(m.machine.tsim, 1);
        a.side.send_breq_delay = 2;
        a.side.min_breq_gap = 4;
        a.side.min_retry_delay = 16;
        // A span added to the minimum, not an upper limit: 16 and 31 give waits of 16 to 47
        // cycles.
        a.side.max_retry_delay = 31;
        a.side.cycle = 1;
        gates.push_back(a.side.pacer.gate);
    }
    // The body runs inside tsim_run, not at job_new, and has finished its work by the time run
    // returns, so callers can pass locals as the argument. Nothing sets stop; the simulation ends
    // by itself.
    void run(void (*body)(void *), void *argument)
    {
        job_new(m.machine.tsim, "driver", body, argument);
        uint32_t stop = 0;
        tsim_run(m.machine.tsim, &stop);
    }
    // Runs after TearDown, so the gates outlive the bus whose agents use them.
    ~BusTest() override
    {
        for (pgate_s *g : gates)
            pgate_free(g);
    }

    // Declared first, so it is destroyed last, after the machine.
    coherence_printer::SavedSettings saved;
    TestMachine m{"bus", 1};
    BusModel *bus = nullptr;
    MuModel *memory = nullptr;
    IOBridge *bridge = nullptr;
    int32_t saved_dataless = 1;
    std::vector<pgate_s *> gates;
};

// One command with the retry loop; returns the combined response and releases the transaction.
struct Send {
    Agent *agent;
    uint16_t breq;
    uint64_t addr;
    // Filled in by send_body. The tests initialise Send by position, so the order of the fields
    // matters: the castout passes 0 here to reach write_data.
    uint32_t cresp = 0;
    bool write_data = false;
};
// The life of one command: create the transaction, send until it is not retried, wait for incoming
// data or send the outgoing line, then release. It has to run in a simulated job, as it sleeps
// along the way.
void send_body(void *argument)
{
    Send *s = static_cast<Send *>(argument);
    CacheBusSide *side = &s->agent->side;
    BusTrans *trans = Cache_create_btrans(side->bus, side->agent, s->breq, s->addr, 128, 0);
    trans->flags |= BTRANS_FROM_L2;
    // A nonzero result means retry. The same transaction is sent again, and the flag is set only
    // after a first failure, so the first snoop sees BTRANS_RESENT clear and later ones see it
    // set.
    while (Cache_send_bus_cmd(side, trans, BUS_PRIORITY_READ)) {
        trans->flags |= BTRANS_RESENT;
        Cache_send_bus_try_delay(side);
    }
    // Copied out now because the transaction may not be read after its release.
    s->cresp = trans->cresp;
    // Request codes up to BREQ_RWNITC are treated as those that bring data back. Testing received
    // before sleeping covers data that has already arrived, and the loop goes back to sleep after
    // a wake-up that left the line incomplete.
    while (trans->breq <= BREQ_RWNITC && trans->received < trans->size)
        counter_stop(&trans->job->counter); // the data handler wakes it
    if (s->write_data) {
        for (uint32_t i = 0; i < 128; i++)
            trans->data[i] = (uint8_t)(0xA0 + i);
        Bus_send_data(side->cmd_port, trans, 128);
        // Releasing before the notice would give back the transaction while its data is still
        // being sent.
        counter_stop(&trans->job->counter); // the sent notice wakes it
    }
    Cache_end_btrans(side->bus, side->agent, trans);
}

TEST_F(BusTest, PacerSpacesCommandsAndAddsTheSendDelay)
{
    struct Result {
        CachePacer pacer{};
        uint64_t start = 0, close_waited = 0, close_passed = 0, far_waited = 0, far_passed = 0;
    } r;
    run(
        [](void *argument) {
            Result *r = static_cast<Result *>(argument);
            r->start = tsim_now();
            // Pretends that a command passed at this very tick, so the next one, a tick later,
            // falls inside the gap of 4.
            r->pacer.last = r->start;
            current_delay_ticks(1);
            uint64_t before = tsim_now();
            Cache_pbi_cmd_pacer(&r->pacer, 4, 2);
            r->close_waited = tsim_now() - before;
            r->close_passed = r->pacer.last - r->start;
            uint64_t previous = r->pacer.last;
            // Ten ticks after the previous slot the gap of 4 is long over, so just the send delay
            // should remain.
            current_delay_to_tick(previous + 10);
            before = tsim_now();
            Cache_pbi_cmd_pacer(&r->pacer, 4, 2);
            r->far_waited = tsim_now() - before;
            r->far_passed = r->pacer.last - previous;
        },
        &r);
    // The call comes at start + 1 and the slot is start + 4, which makes 3 ticks of waiting, plus
    // the send delay of 2. The pacer's last holds the slot without that delay, hence 4 below.
    EXPECT_EQ(r.close_waited, 2u + 3u);
    EXPECT_EQ(r.close_passed, 4u);
    EXPECT_EQ(r.far_waited, 2u);
    EXPECT_EQ(r.far_passed, 10u);
}

TEST_F(BusTest, BackOffStaysWithinTheRetryWindowAndCountsEachRetry)
{
    struct Result {
        CacheBusSide side{};
        // Starting at opposite extremes lets the first sample set both bounds.
        uint64_t low = UINT64_MAX, high = 0;
        bool multiple_of_cycle = true;
    } r;
    r.side.min_retry_delay = 16;
    r.side.max_retry_delay = 31; // 47 - 16 as the configuration fix leaves it
    r.side.cycle = 2;
    run(
        [](void *argument) {
            Result *r = static_cast<Result *>(argument);
            for (int i = 0; i < 1000; i++) {
                uint64_t before = tsim_now();
                Cache_send_bus_try_delay(&r->side);
                uint64_t waited = tsim_now() - before;
                // The window is in cycles of 2 ticks, so waits run from 32 to 94 ticks and are
                // halved before comparing.
                r->multiple_of_cycle &= waited % 2 == 0;
                r->low = std::min(r->low, waited / 2);
                r->high = std::max(r->high, waited / 2);
            }
        },
        &r);
    EXPECT_EQ(r.side.retries, 1000u);
    EXPECT_TRUE(r.multiple_of_cycle);
    // Exact ends, not just bounds: 1000 draws over 32 possible waits are enough for both 16 and 47
    // to turn up.
    EXPECT_EQ(r.low, 16u);
    EXPECT_EQ(r.high, 47u);
}

TEST_F(BusTest, RetriedCommandIsResentWithTheRetryFlagAndReleasedOnce)
{
    Agent requester, snooper;
    attach(requester);
    attach(snooper);
    snooper.answers_left_retry = 3;
    Send s{&requester, BREQ_READ, 0x1000};
    run(send_body, &s);
    // Three retries and the final send. It is an ASSERT because the entries are indexed below.
    ASSERT_EQ(snooper.snooped_flags.size(), 4u);
    EXPECT_FALSE(snooper.snooped_flags[0] & BTRANS_RESENT);
    for (size_t i = 1; i < 4; i++)
        EXPECT_TRUE(snooper.snooped_flags[i] & BTRANS_RESENT) << i;
    EXPECT_TRUE(snooper.snooped_flags[0] & BTRANS_FROM_L2);
    EXPECT_EQ(requester.side.retries, 3u);
    EXPECT_EQ(s.cresp, RESP_LPC_ACK);
    EXPECT_EQ(requester.data_bytes, 128u); // memory answered once
    EXPECT_EQ(Bus_alive_trans(bus), 0);
    EXPECT_EQ(bus->bus_stats->req[BREQ_READ][BUS_STAT_BYTES], 128u); // released exactly once
}

TEST_F(BusTest, ReleasingTwiceChangesNothingMore)
{
    BusTrans *trans = Cache_create_btrans(bus, 0, BREQ_CASTOUT, 0x80, 128, 0);
    trans->start = 0;
    ASSERT_EQ(Bus_alive_trans(bus), 1);
    Cache_end_btrans(bus, 0, trans);
    uint64_t bytes = bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_BYTES];
    uint64_t ticks = bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_TOTAL];
    EXPECT_EQ(bytes, 128u);
    // Taken after the first release, so the comparison shows that the second one does not lower
    // the pool's count again.
    int used = FastMalloc_Used(bus->busTransPool);
    Cache_end_btrans(bus, 0, trans);
    EXPECT_EQ(FastMalloc_Used(bus->busTransPool), used);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_BYTES], bytes);
    EXPECT_EQ(bus->bus_stats->req[BREQ_CASTOUT][BUS_STAT_TOTAL], ticks);
    // The pool still hands out one record per draw.
    BusTrans *a = Cache_create_btrans(bus, 0, BREQ_READ, 0, 128, 0);
    BusTrans *b = Cache_create_btrans(bus, 0, BREQ_READ, 0, 128, 0);
    // Had the second release put the record into the pool twice, these two draws could return the
    // same one.
    EXPECT_NE(a, b);
    Cache_end_btrans(bus, 0, a);
    Cache_end_btrans(bus, 0, b);
}

TEST(CacheCheckState, HoldersOfOneLine)
{
    struct Case {
        std::vector<uint8_t> states;
        uint32_t breq;
        int c;
        int consistent;
    };
    // Several neighbouring rows change a single input, which pins the verdict on it: M beside Mu
    // passes for BREQ_DCLAIMZ but fails for BREQ_DCLAIM.
    const Case cases[] = {
        {{CSTATE_T, CSTATE_Te}, BREQ_RWITM, 0, 0},   // two above Sl
        {{CSTATE_T, CSTATE_Te}, BREQ_DCLAIM, 0, 1},  // claims allow two
        {{CSTATE_M, CSTATE_Me}, BREQ_READ, 0, 0},    // two modified
        {{CSTATE_M, CSTATE_Mu}, BREQ_DCLAIMZ, 0, 1}, // DCLAIMZ allows two
        {{CSTATE_M, CSTATE_Mu}, BREQ_DCLAIM, 0, 0},  // DCLAIM does not
        {{CSTATE_S, CSTATE_S, CSTATE_S, CSTATE_S}, BREQ_RWITM, 0, 1},
        {{CSTATE_Sl, CSTATE_Sl, CSTATE_Sl, CSTATE_Sl}, BREQ_READ, 0, 0}, // more than three not in S
        {{CSTATE_M, CSTATE_S}, BREQ_RWITM, 0, 0},                        // modified beside another holder
        {{CSTATE_M, CSTATE_S}, BREQ_READ, 0, 1},
        {{CSTATE_M, CSTATE_S}, BREQ_RWITM, 1, 1},
        {{CSTATE_I, CSTATE_In, CSTATE_M}, BREQ_RWITM, 0, 1}, // no tag, no holder
    };
    for (const Case &c : cases)
        EXPECT_EQ(Cache_check_states(c.states.data(), (uint32_t)c.states.size(), c.breq, c.c), c.consistent)
            << c.states.size() << " states, breq " << c.breq;
    EXPECT_EQ(Cache_check_state(0x1000, BREQ_READ, 0), 1); // no L2 holds anything yet
}

TEST_F(BusTest, HolderWithTheLargestResponseSuppliesTheData)
{
    Agent requester, holder, other;
    attach(requester);
    // The holder gets supplier_done because sending the line leaves a hold on the transaction that
    // the supplier has to release.
    attach(holder, supplier_done);
    attach(other);
    holder.answer = (uint32_t)Name2ID(respName, "L2_M");
    Send s{&requester, BREQ_READ, 0x2000};
    run(send_body, &s);
    EXPECT_EQ(s.cresp, holder.answer);
    EXPECT_EQ(requester.last_cresp, holder.answer);
    EXPECT_EQ(other.last_cresp, holder.answer);
    ASSERT_EQ(requester.data.size(), 128u);
    EXPECT_EQ(requester.data[5], 0xC5); // the holder's bytes, not memory's
    EXPECT_EQ(holder.dones, 1u);
    // Zero needs both releases, the requester's in send_body and the supplier's in supplier_done.
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

// A retry answer beside a holder: RTY_RWITM always retries; the holder's response settles the
// others (its attribute's bit 3), so the holder supplies the line.
TEST_F(BusTest, RetryAnswersBesideAHolder)
{
    struct Case {
        uint32_t busy;
        uint32_t retry;
        bool holder_wins;
    };
    const Case cases[] = {
        {RESP_RTY_RWITM, 1, false},
        {RESP_RTY_NHPC, 0, true},
        {RESP_RTY_OTHER, 0, true},
    };
    for (const Case &c : cases) {
        Agent requester, holder, busy;
        attach(requester);
        attach(holder, supplier_done);
        attach(busy);
        holder.answer = (uint32_t)Name2ID(respName, "L2_M");
        busy.answer = c.busy;
        // Sends a single time instead of using send_body: the busy agent gives the same answer to
        // every snoop, so with RESP_RTY_RWITM the retry loop would never end.
        struct Once {
            Agent *a;
            uint32_t retry = 0, cresp = 0;
        } once{&requester};
        run(
            [](void *argument) {
                Once *o = static_cast<Once *>(argument);
                CacheBusSide *side = &o->a->side;
                BusTrans *trans = Cache_create_btrans(side->bus, side->agent, BREQ_READ, 0x3000, 128, 0);
                o->retry = Cache_send_bus_cmd(side, trans, BUS_PRIORITY_READ);
                o->cresp = trans->cresp;
                // After a retry no data comes, and waiting for it would leave the job asleep
                // before its release.
                while (!o->retry && trans->received < trans->size)
                    counter_stop(&trans->job->counter);
                Cache_end_btrans(side->bus, side->agent, trans);
            },
            &once);
        EXPECT_EQ(once.retry, c.retry) << c.busy;
        EXPECT_EQ(requester.data_bytes, c.holder_wins ? 128u : 0u) << c.busy;
        if (c.holder_wins) {
            EXPECT_EQ(once.cresp, holder.answer) << c.busy;
        }
        EXPECT_EQ(Bus_alive_trans(bus), 0) << c.busy;
        // A fresh bus for the next case: the agents above go out of scope.
        Bus_free(bus);
        // The memory unit and the bridge were built on the old bus, so all three are replaced
        // together; TearDown frees the last set.
        MU_detach(memory);
        IOU_free(bridge);
        bus = Bus_new(&m.machine, 0, 0, MEMORY_END, 4, 1, 0);
        memory = MU_attach(&m.machine, bus, 100);
        bridge = IOU_new(&m.machine, bus);
    }
}

TEST_F(BusTest, MemoryAndDevicesAnswerWhenNoCacheHoldsTheLine)
{
    Agent requester, other;
    attach(requester);
    attach(other);
    // Outside memory: the I/O bridge acknowledges and sends the device's bytes.
    Send device{&requester, BREQ_READ, DEVICE_AT + 0x100};
    run(send_body, &device);
    EXPECT_EQ(device.cresp, RESP_LPC_ACK);
    ASSERT_EQ(requester.data.size(), 128u);
    for (uint32_t i = 0; i < 128; i++)
        ASSERT_EQ(requester.data[i], pattern_byte(0x100 + i)) << i;

    // A castout writes memory and ends with the done notice; a read then sees the bytes.
    Send castout{&requester, BREQ_CASTOUT, 0x4000, 0, true};
    run(send_body, &castout);
    EXPECT_EQ(castout.cresp, RESP_LPC_ACK);
    // Still 1 after two commands: the device read gave its requester data but no done notice.
    EXPECT_EQ(requester.dones, 1u);
    Send read{&requester, BREQ_READ, 0x4000};
    uint64_t before = m.machine.tsim->now;
    run(send_body, &read);
    EXPECT_GE(m.machine.tsim->now - before, 100u); // memory's latency
    ASSERT_EQ(requester.data.size(), 128u);
    EXPECT_EQ(requester.data[0], 0xA0);
    // 0xA0 + 127 is 0x11F, cut to 0x1F.
    EXPECT_EQ(requester.data[127], (uint8_t)(0xA0 + 127));
    EXPECT_EQ(Bus_alive_trans(bus), 0);
}

TEST_F(BusTest, RegistrationErrors)
{
    BusAgent *place = nullptr;
    EXPECT_FATAL(Bus_register_core(bus, nullptr, "L2", 1, 1, &place, agent_snoop, 0, agent_cresp, 0, nullptr,
                                   0, agent_done),
                 "Bus_register: data_func is NULL.");
    Bus_register_l3c(bus, nullptr, "L3", 1, 1, &place, agent_snoop, 0, agent_cresp, 0, agent_data, 0,
                     agent_done);
    // The cores' places 0 to 3 stay reserved although none was registered here.
    EXPECT_EQ(place->number, 4); // after the 4 cores of the agent array
    EXPECT_FATAL(
        Bus_register_l3c(bus, nullptr, "L3", 1, 1, &place, agent_snoop, 0, agent_cresp, 0, agent_data, 0,
                         agent_done),
        "Bus_register_l3c: registering too many l3c on bus. Use\n    quarn config bus l3cs <number>\n  to "
        "set the number of l3cs attached to a bus.\n  The current value is 1.");
    EXPECT_FATAL(Bus_register_l4c(bus, nullptr, "L4", 1, 1, &place, agent_snoop, 0, agent_cresp, 0,
                                  agent_data, 0, agent_done),
                 "Bus_register_l4c: registering too many l4c on bus.");
}

TEST_F(BusTest, OneEarlyDataResponsePerTransaction)
{
    BusTrans *trans = Cache_create_btrans(bus, 0, BREQ_READ, 0x12340, 128, 0);
    Bus_noac_set_ed_resp(bus, trans, 1, RESP_EARLY_DATA);
    EXPECT_TRUE(trans->resp_flags & BUS_RESP_EARLY_DATA);
    EXPECT_EQ(trans->rec[bus->number].winner, 1);
    EXPECT_EQ(trans->cresp, (uint16_t)RESP_EARLY_DATA);
    EXPECT_EQ(trans->ds_bus, bus->number);
    // Refused even though a different agent, 2, offers the data: the first response has already
    // fixed the source. The message prints the address padded to 16 hexadecimal digits.
    EXPECT_FATAL(Bus_noac_set_ed_resp(bus, trans, 2, RESP_EARLY_DATA),
                 "Two early data for 0x0000000000012340");
    Cache_end_btrans(bus, 0, trans);
}

} // namespace
