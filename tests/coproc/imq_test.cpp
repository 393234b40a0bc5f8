// Interrupt message queues of a CDM register block: geometry, toggle and entry bits, routing to
// the channel queues, the unmatched queue and the hypervisor queue, hypervisor events, the
// interrupt step, the stop on entries, a producer held back by a full queue, and the CDM registers.
#include <gtest/gtest.h>

#include <cstring>

#include "coproc/cdm.h"
#include "coproc/completion.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc_fixture.h"
#include "devices/interrupt_hook.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace imq_test
{

namespace
{
using Bytes = std::vector<uint8_t>;

constexpr uint64_t RING_MASK = 0xFFFFFFFFFFFFF000ULL; // 64 entries
constexpr uint64_t SMALL_MASK = 0xFFFFFFFFFFFFFF00ULL; // 4 entries

uint64_t reg_offset(int32_t queue, int32_t index)
{
    return 0x98 + 0x38 * (uint64_t)queue + 8 * (uint64_t)index;
}

struct Messages {
    int count = 0;
    uint64_t last = 0;
};

int record_message(void *data, int32_t operation, int32_t, uint64_t argument)
{
    Messages *m = static_cast<Messages *>(data);
    if (operation == INT_MESSAGE) {
        m->count++;
        m->last = argument;
    }
    return 1;
}

class Imq : public ::testing::Test
{
  protected:
    explicit Imq(const BuiltMachine::Configure &configure = {}) : m(configure) {}

    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        pbic = m.pbic();
        ASSERT_NE(pbic, nullptr);
        // The configuration defaults clear the flag at chip start; set it for this test.
        table_entry = Search_Global_Coprocessor_Table_by_CT(COP_TYPE_SYM_CRYPTO);
        ASSERT_NE(table_entry, nullptr);
        table_entry->has_cdm = 1;
        cop = new_cop(pbic, COP_TYPE_SYM_CRYPTO, 1, 0);
        ASSERT_NE(cop, nullptr);
        ASSERT_NE(cop->cdm_regs, nullptr);
        engine = cop->engines;
        saved_hook = m.chip->int_handler;
        hook = IntHandler__New("imq-test");
        IntHandler__Set(hook, record_message, &messages);
        m.chip->int_handler = hook;
    }
    void TearDown() override
    {
        if (table_entry) table_entry->has_cdm = 0;
        if (hook) {
            m.chip->int_handler = saved_hook;
            IntHandler__Delete(hook);
        }
    }

    int write(uint64_t offset, uint64_t value)
    {
        return G_MMAPI_CDM.write(nullptr, engine, offset, value, 8);
    }
    uint64_t read(uint64_t offset)
    {
        uint64_t value = 0xDEAD;
        EXPECT_EQ(G_MMAPI_CDM.read(nullptr, engine, offset, &value, 8), 1);
        return value;
    }
    void setup_queue(int32_t q, uint64_t base, uint64_t mask, uint64_t control = 0)
    {
        ASSERT_EQ(write(reg_offset(q, IMQ_BASE), base), 1);
        ASSERT_EQ(write(reg_offset(q, IMQ_MASK), mask), 1);
        ASSERT_EQ(write(reg_offset(q, IMQ_READ_POINTER), base), 1);
        ASSERT_EQ(write(reg_offset(q, IMQ_CONTROL), control), 1);
    }
    IMQ_View view(int32_t q)
    {
        IMQ_View v;
        set_IMQ_reg(cop, q, &v);
        return v;
    }
    // An entry from issuer (pid, lpid) with a marker in byte 2.
    static Bytes entry(uint32_t pid, uint32_t lpid, uint8_t marker)
    {
        Bytes e(IMQ_ENTRY_BYTES, 0);
        const uint32_t ids = (pid & 0x3FFF) << 8 | (lpid & 0xFF);
        for (int i = 0; i < 4; i++)
            e[4 + i] = (uint8_t)(ids >> (24 - 8 * i));
        e[2] = marker;
        return e;
    }
    void deliver(uint32_t pid, uint32_t lpid, uint8_t marker)
    {
        Bytes e = entry(pid, lpid, marker);
        write_IMQE_buf(engine, e.data());
    }
    Bytes get(uint64_t address, size_t length = IMQ_ENTRY_BYTES)
    {
        Bytes out(length);
        EXPECT_EQ(PA_copy_buffer_directly_from_memory(pbic->client, address, out.data(), (int64_t)length, 1), 1);
        return out;
    }

    CoprocMachine m;
    PBICState *pbic = nullptr;
    COProcessorState *cop = nullptr;
    EngineState *engine = nullptr;
    COP_Table_Entry *table_entry = nullptr;
    IntHandler *saved_hook = nullptr;
    IntHandler *hook = nullptr;
    Messages messages;
};

TEST_F(Imq, RingFillsWrapsAndMarksEntries)
{
    // Queue 4 (unmatched issuers) reports almost full to the hypervisor queue; no interrupts.
    setup_queue(4, 0x40000, RING_MASK, IMQ_CTL_REPORT_AF | 63ULL << 8);
    setup_queue(5, 0x50000, RING_MASK, 63ULL << 8);
    IMQ_View q4 = view(4);
    ASSERT_FALSE(imq_view_empty(&q4));
    EXPECT_EQ(imq_size(&q4), 64u);

    for (int i = 0; i < 63; i++) {
        EXPECT_FALSE(IMQ_FULL(cop, &q4, 64)) << i;
        deliver(0x123, 0x45, (uint8_t)i);
    }
    EXPECT_TRUE(IMQ_FULL(cop, &q4, 64));
    for (int i : {0, 31, 32, 62}) {
        const Bytes e = get(0x40000 + 64 * (uint64_t)i);
        EXPECT_EQ(e[0], i < 32 ? 0 : IMQ_FLAG_ALMOST_FULL) << i; // fill before the write >= 32
        EXPECT_EQ(e[1], 4 << 4) << i;
        EXPECT_EQ(e[2], i) << i;
        EXPECT_EQ(e[7], 0x45) << i;
    }
    // One almost-full event, carrying the entry that first saw it, queue number 4, kind 1.
    EXPECT_NE(*q4.regs[IMQ_CONTROL] & IMQ_CTL_AF_SEEN, 0u);
    IMQ_View q5 = view(5);
    EXPECT_EQ(*q5.write_position, 1u);
    const Bytes event = get(0x50000);
    EXPECT_EQ(event[0], IMQ_FLAG_ALMOST_FULL);
    EXPECT_EQ(event[1], 4 << 4);
    EXPECT_EQ(event[2], 32);

    // Software consumes 40 entries; the 64th entry wraps the ring and the next ones are toggled.
    ASSERT_EQ(write(reg_offset(4, IMQ_READ_POINTER), 0x40000 + 40 * 64), 1);
    deliver(0x123, 0x45, 63);
    EXPECT_EQ(*q4.write_position, 0u);
    EXPECT_EQ(*q4.toggle, 1);
    deliver(0x123, 0x45, 64);
    EXPECT_EQ(get(0x40000 + 63 * 64)[0] & 0x80, 0);
    const Bytes wrapped = get(0x40000);
    EXPECT_EQ(wrapped[0] & 0x80, 0x80);
    EXPECT_EQ(wrapped[2], 64);
    EXPECT_EQ(imq_entry_address(&q4), 0x40000u + 64);
}

TEST_F(Imq, EntryAddressKeepsTheBaseBitsOutsideTheMask)
{
    setup_queue(0, 0x123456700, SMALL_MASK);
    IMQ_View q0 = view(0);
    *q0.write_position = 3;
    // The low bits come from W x 64 inside the ring, the rest from the base.
    EXPECT_EQ(imq_entry_address(&q0), (0xC0ULL & ~SMALL_MASK) | (0x123456700ULL & (SMALL_MASK | 0x3FFFFC00000ULL)));
    EXPECT_EQ(imq_entry_address(&q0), 0x1234567C0ULL);
}

TEST_F(Imq, EntriesGoToTheMatchingChannelUnmatchedOrHypervisorQueue)
{
    // TCR 2 matches PID 0x77 with LPID 0x12 (mode 3).
    engine->tcr_regs[2] = 3ULL << 30 | 0x77ULL << 10 | 0x12;
    setup_queue(2, 0x40000, SMALL_MASK);
    setup_queue(4, 0x41000, SMALL_MASK);
    setup_queue(5, 0x42000, SMALL_MASK);
    deliver(0x77, 0x12, 1);
    deliver(0x77, 0x13, 2);
    EXPECT_EQ(get(0x40000)[2], 1);
    EXPECT_EQ(get(0x40000)[1], 2 << 4);
    EXPECT_EQ(get(0x41000)[2], 2);
    EXPECT_EQ(get(0x41000)[1], 4 << 4);

    // Queue 2 bypassed: its entries go to the hypervisor queue with queue number 2.
    ASSERT_EQ(write(reg_offset(2, IMQ_CONTROL), IMQ_CTL_BYPASS), 1);
    deliver(0x77, 0x12, 3);
    const Bytes hv = get(0x42000);
    EXPECT_EQ(hv[2], 3);
    EXPECT_EQ(hv[1], 2 << 4);
    EXPECT_EQ(*view(2).write_position, 1u);
}

TEST_F(Imq, ControlWritesClearSeenBitsAndRegistersKeepTheirWritableBits)
{
    struct Case {
        int32_t index;
        uint64_t all_ones_reads;
    };
    const Case cases[] = {
        {IMQ_INT_DATA, 0x7FF},
        {IMQ_BASE, 0x3FFFFFFFF00ULL},
        {IMQ_MASK, 0x3FFF00},
        {IMQ_CONTROL, 0x1FFFF3F01ULL}, // 39 and 40 cleared by the write itself
        {IMQ_READ_POINTER, ~0x3FULL},
        {IMQ_INT_ENABLE, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(write(reg_offset(3, c.index), ~0ULL), 1) << c.index;
        EXPECT_EQ(read(reg_offset(3, c.index)), c.all_ones_reads) << c.index;
    }
    // Writing 1 or 0 to the seen bits clears them.
    IMQ_View q3 = view(3);
    for (uint64_t written : {(uint64_t)(IMQ_CTL_FULL_SEEN | IMQ_CTL_AF_SEEN), (uint64_t)0}) {
        *q3.regs[IMQ_CONTROL] |= IMQ_CTL_FULL_SEEN | IMQ_CTL_AF_SEEN;
        ASSERT_EQ(write(reg_offset(3, IMQ_CONTROL), written), 1);
        EXPECT_EQ(read(reg_offset(3, IMQ_CONTROL)) & (IMQ_CTL_FULL_SEEN | IMQ_CTL_AF_SEEN), 0u);
    }
    // The seventh register is read-only but the write counts as done.
    *q3.regs[6] = 0x55;
    EXPECT_EQ(write(reg_offset(3, 6), ~0ULL), 1);
    EXPECT_EQ(read(reg_offset(3, 6)), 0x55u);
    EXPECT_EQ(write(0x290, 0x0123456789ABCDEFULL), 1);
    EXPECT_EQ(read(0x290), 0x0123456789ABCDEFULL);
    // Other offsets: reads give 0, writes fail; only aligned 8-byte accesses pass the window.
    EXPECT_EQ(read(0x090), 0u);
    EXPECT_EQ(read(0x1E8), 0u);
    EXPECT_EQ(write(0x1E8, 1), 0);
    EXPECT_EQ(write(0x090, 1), 0);
    uint64_t value = 0;
    EXPECT_EQ(G_MMAPI_CDM.read(nullptr, engine, 0x098, &value, 4), 0);
    EXPECT_EQ(G_MMAPI_CDM.write(nullptr, engine, 0x09C, 1, 8), 0);
}

TEST_F(Imq, ReadPointerWriteWakesTheEngineAndRaisesOnlyWhenEnabledAndNotEmpty)
{
    setup_queue(1, 0x40000, RING_MASK);
    ASSERT_EQ(write(reg_offset(1, IMQ_INT_DATA), 0xFA5), 1);
    IMQ_View q1 = view(1);

    counter_set(&engine->wake, 1);
    ASSERT_EQ(write(reg_offset(1, IMQ_READ_POINTER), 0x40000), 1); // empty, disabled
    EXPECT_EQ(counter_get(&engine->wake), 0);
    *q1.write_position = 3;
    ASSERT_EQ(write(reg_offset(1, IMQ_READ_POINTER), 0x40040), 1); // not empty, disabled
    EXPECT_EQ(messages.count, 0);
    ASSERT_EQ(write(reg_offset(1, IMQ_INT_ENABLE), 1), 1);
    ASSERT_EQ(write(reg_offset(1, IMQ_READ_POINTER), 0x400C0), 1); // empty, enabled
    EXPECT_EQ(messages.count, 0);
    ASSERT_EQ(write(reg_offset(1, IMQ_READ_POINTER), 0x40080), 1); // not empty, enabled
    EXPECT_EQ(messages.count, 1);
    EXPECT_EQ(messages.last, 0x7A5u);

    // Without a connected hook nothing is raised.
    m.chip->int_handler = saved_hook;
    IntHandler *unconnected = IntHandler__New("none");
    m.chip->int_handler = unconnected;
    EXPECT_EQ(cop_raise_int(cop, &q1), 0);
    m.chip->int_handler = hook;
    IntHandler__Delete(unconnected);
}

TEST_F(Imq, ThresholdDecidesTheInterruptAfterAnEntry)
{
    setup_queue(4, 0x40000, RING_MASK, 1ULL << 8); // T = 1
    ASSERT_EQ(write(reg_offset(4, IMQ_INT_ENABLE), 1), 1);
    deliver(1, 1, 0); // fill 1: not above T
    EXPECT_EQ(messages.count, 0);
    deliver(1, 1, 1); // fill 2
    EXPECT_EQ(messages.count, 1);
}

TEST_F(Imq, CoprocessorWithoutQueueRegistersDropsTheEntry)
{
    COProcessorState *plain = new_cop(pbic, COP_TYPE_RNG, 2, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->cdm_regs, nullptr);
    IMQ_View v;
    set_IMQ_reg(plain, 4, &v);
    EXPECT_TRUE(imq_view_empty(&v));
    Bytes e = entry(1, 1, 9);
    write_IMQE_buf(plain->engines, e.data()); // must neither crash nor write
    EXPECT_EQ(get(0, 64), Bytes(64, 0));
}

class ImqStop : public Imq
{
  protected:
    ImqStop() : Imq([](BuiltMachine &b) { b.set("COP/stop_on_IMQ", "TRUE"); }) {}
};

TEST_F(ImqStop, EveryEntryStopsTheSimulationOnce)
{
    setup_queue(4, 0x40000, RING_MASK, 63ULL << 8);
    for (int i = 0; i < 2; i++) {
        Start_The_Simulation();
        SinkCapture sink;
        deliver(1, 1, (uint8_t)i);
        const std::string text = sink.text();
        EXPECT_NE(text.find("Stopping on COP IMQ"), std::string::npos) << text;
        EXPECT_EQ(text.find("Stopping on COP IMQ"), text.rfind("Stopping on COP IMQ"));
        EXPECT_NE(stop_simulation & 0x200000u, 0u);
        EXPECT_EQ(get(0x40000 + 64 * (uint64_t)i)[2], i); // delivery goes on
    }
    Start_The_Simulation();
}

// A producer job that delivers its entries one after another.
struct Producer {
    EngineState *engine;
    int count;
    int delivered;
};

TEST_F(Imq, FullQueueHoldsTheProducerUntilTheReadPointerMoves)
{
    setup_queue(4, 0x40000, SMALL_MASK, 63ULL << 8); // holds 3
    setup_queue(5, 0x41000, RING_MASK, 63ULL << 8);
    Producer producer{engine, 5, 0};
    job_new(
        m.machine->tsim, "producer",
        [](void *argument) {
            Producer *p = static_cast<Producer *>(argument);
            for (int i = 0; i < p->count; i++) {
                Bytes e = Imq::entry(1, 1, (uint8_t)(0x10 + i));
                write_IMQE_buf(p->engine, e.data());
                p->delivered++;
            }
        },
        &producer);
    m.run_ticks(20);
    EXPECT_EQ(producer.delivered, 3);
    IMQ_View q4 = view(4);
    EXPECT_NE(*q4.regs[IMQ_CONTROL] & IMQ_CTL_FULL_SEEN, 0u);
    // The full event went to the hypervisor queue with kind 3 (after the almost-full flag).
    const Bytes event = get(0x41000);
    EXPECT_EQ(event[0] & 0xF, IMQ_FLAG_FULL);
    EXPECT_EQ(event[2], 0x13);

    // Software consumes two entries: the held entry and the last one follow.
    ASSERT_EQ(write(reg_offset(4, IMQ_READ_POINTER), 0x40080), 1);
    m.run_ticks(20);
    EXPECT_EQ(producer.delivered, 5);
    const Bytes held = get(0x40000 + 3 * 64);
    EXPECT_EQ(held[2], 0x13);
    EXPECT_EQ(held[0] & 0xF, IMQ_FLAG_FULL);
    EXPECT_EQ(get(0x40000)[2], 0x14); // wrapped
    EXPECT_EQ(get(0x40000)[0] & 0x80, 0x80);
}
} // namespace

} // namespace imq_test
