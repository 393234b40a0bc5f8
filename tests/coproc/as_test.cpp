// The AS message unit: its register window and allocation trees, queue order, receive addresses,
// the pbt service's refusals and targets, and the job's deliveries, notifies and completions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coproc/nest/as.h"
#include "coproc/nest_units.h"
#include "coproc_fixture.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "interrupts/exception_types.h"
#include "processor/records/exception_record.h"
#include "memory/memory_map.h"
#include "processor/records/axd.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/run/smt.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t AS_BASE = 0x7000000000ULL;
constexpr uint64_t TOP = AS_TOP_BIT;
constexpr uint64_t MSG = 0x200000, FIFO = 0x100000;
constexpr uint32_t PID = 0x1234;

int externals(ThreadState *t)
{
    int n = 0;
    for (PowerPCException *e = t->interrupt_queue.head; e; e = e->next)
        n += e->type == EXC_EXTERNAL;
    return n;
}

class AsUnit
{
  public:
    AsUnit()
    {
        EXPECT_EQ(as_create(m.chip, AS_BASE, 200000000), 1);
        as = as_of(m.chip);
        m.thread->PID.value = PID;
        INITIAL_IOP(&m.iop, m.thread);
    }
    uint64_t rd(uint64_t offset)
    {
        uint64_t v = 0;
        EXPECT_EQ(as_mmio_read(as, offset, &v, 8), 1) << std::hex << offset;
        return v;
    }
    void wr(uint64_t offset, uint64_t v) { EXPECT_EQ(as_mmio_write(as, offset, v, 8), 1) << std::hex << offset; }
    void poke(uint64_t pa, uint64_t v) { Write_Mapped_Memory_Reg(m.thread->memory_client, pa, 8, v, 0); }
    uint64_t peek(uint64_t pa)
    {
        uint64_t v = 0;
        Read_Mapped_Memory_Reg(m.thread->memory_client, pa, 8, &v, 0, 0);
        return v;
    }
    // A pbt (dot or not) of the message at pa with RS = rs; the out word.
    uint32_t pbt(uint64_t rs, bool dot, uint64_t pa = MSG)
    {
        m.thread->GPR[3].value = rs;
        m.iop.word = 0x7C00045C | 3u << 21 | (dot ? 1u : 0u);
        AXD axd{};
        axd.pa = pa;
        uint32_t out = 0;
        accepted = as_pbt_post(&m.iop, &axd, &out);
        return out;
    }
    void cycles(int n)
    {
        for (int i = 0; i < n; i++)
            as_job_cycle(as);
    }
    int queued()
    {
        int n = 0;
        for (as_message_s *q = as->queue; q; q = q->next)
            n++;
        return n;
    }
    // Class 0 takes route A; window 1 sends with pointers to the windows given; those receive into
    // FIFOs 0x10000 apart from FIFO.
    void route_a(std::vector<uint32_t> receivers, uint64_t a00 = TOP)
    {
        wr(0x08, TOP);
        wr(0x20, 4ULL << 57);
        wr(as_a(1, 0x00), a00);
        wr(as_a(1, 0x18), (uint64_t)PID << 48);
        wr(as_a(1, 0x20), 8ULL << 58);
        uint64_t valid = 0;
        for (uint32_t i = 0; i < receivers.size(); i++) {
            valid |= TOP >> i;
            wr(as_a(1, 0x80 + 8 * i), (uint64_t)receivers[i] << 56);
            wr(as_b(receivers[i], 0x00), TOP);
            wr(as_b(receivers[i], 0x08), FIFO + 0x10000 * i);
        }
        wr(as_a(1, 0x60), valid);
        for (int i = 0; i < 16; i++)
            poke(MSG + 8 * i, 0x0101010101010101ULL * (uint64_t)(i + 1));
    }
    CoprocMachine m;
    as_s *as = nullptr;
    bool accepted = false;
};

TEST(AsWindow, RegisterAccessRules)
{
    AsUnit u;
    EXPECT_EQ(u.rd(0x30), 0x7F00000000000000ULL);
    u.wr(as_a(127, 0x00), TOP);
    EXPECT_NE(u.rd(0x30) >> 56, 127u);
    u.wr(as_b(9, 0x18), ~0ULL);
    EXPECT_EQ(u.rd(as_b(9, 0x18)), 0x7FFF80u);
    // Masks: a few registers keep only their value bits.
    const struct {
        uint64_t offset, kept;
    } masks[] = {{0x20, 0xFE00000000000000ULL},     {0x100, 0x0003FFFFFFFFF00FULL}, {as_a(3, 0x00), 0xF800000000000000ULL},
                 {as_a(3, 0xC0), 0xFFFFFFFFE0000000ULL}, {as_b(3, 0x08), 0x0003FFFFFFFFF007ULL}, {0x2C0, ~0ULL}};
    for (const auto &c : masks) {
        u.wr(c.offset, ~0ULL);
        EXPECT_EQ(u.rd(c.offset), c.kept) << std::hex << c.offset;
    }
    // The credit pages read block-A 0x48 as stored.
    u.as->regs[as_a(5, 0x48) / 8] = 0x2A00000000000000ULL;
    EXPECT_EQ(u.rd(0x100000 + 0x5000), 0x2A00000000000000ULL);
    uint64_t v = 0;
    EXPECT_EQ(as_mmio_read(u.as, 0x180000, &v, 8), 0);
    EXPECT_EQ(as_mmio_write(u.as, 0x105000, 1, 8), 0);
    EXPECT_EQ(as_mmio_read(u.as, 0x08, &v, 4), 0);
    EXPECT_EQ(as_mmio_write(u.as, 0x08, 0, 4), 0);
    EXPECT_EQ(as_mmio_read(u.as, 0x0C, &v, 8), 0);
    // Holes, read-only and write-only registers.
    EXPECT_EQ(as_mmio_read(u.as, 0x00, &v, 8), 0);
    EXPECT_EQ(as_mmio_read(u.as, as_a(0, 0x68), &v, 8), 0);
    EXPECT_EQ(as_mmio_read(u.as, as_b(0, 0x90), &v, 8), 0);
    EXPECT_EQ(as_mmio_read(u.as, 0x30000, &v, 8), 0);
    EXPECT_EQ(as_mmio_write(u.as, 0x30, 0, 8), 0);
    EXPECT_EQ(as_mmio_read(u.as, 0x40, &v, 8), 0);
    EXPECT_EQ(as_mmio_write(u.as, 0x240, ~0ULL, 8), 0);
    EXPECT_EQ(u.rd(0x240), 0u);
    // The unit is reached through the chip's memory map.
    EXPECT_EQ(MemMap_Define(u.m.chip, u.as->name, &G_MMAPI_AS, AS_BASE, AS_BASE + AS_WINDOW_BYTES - 1, u.as),
              u.as);
}

TEST(AsWindow, CreationRefusesBaseZeroAndRoundsOthers)
{
    CoprocMachine m;
    {
        SinkCapture sink;
        EXPECT_EQ(as_create(m.chip, 0x1FFFFF, 200000000), 0);
        EXPECT_NE(sink.text().find("AS: Invalid base address for AS!"), std::string::npos);
    }
    EXPECT_EQ(as_of(m.chip), nullptr);
    {
        // A window over memory is refused, naming the memory it would cover.
        SinkCapture sink;
        EXPECT_EQ(as_create(m.chip, 0x200000, 200000000), 0);
        EXPECT_NE(sink.text().find("Address overlap between previous MEMORY-REGION-0"), std::string::npos)
            << sink.text();
        EXPECT_NE(
            sink.text().find("and new AS (0x0000000000200000,0x00000000003FFFFF): the window is refused"),
            std::string::npos)
            << sink.text();
    }
    EXPECT_EQ(as_of(m.chip), nullptr);
    EXPECT_EQ(as_create(m.chip, AS_BASE + 0x1234, 200000000), 1);
    EXPECT_EQ(as_of(m.chip)->base, AS_BASE);
}

TEST(AsWindow, AllocationPicksVisitEveryWindowOnce)
{
    AsUnit u;
    std::vector<uint32_t> picks;
    for (int i = 0; i < 128; i++)
        picks.push_back(as_tree_pick(u.as, 1));
    EXPECT_EQ(picks[0], 127u);
    std::sort(picks.begin(), picks.end());
    EXPECT_EQ(std::unique(picks.begin(), picks.end()), picks.end());
    // Marking the next pick used steers the pick away from it.
    as_s fresh{};
    as_tree_use(&fresh, 0, 127);
    EXPECT_NE(as_tree_pick(&fresh, 0), 127u);
}

TEST(AsQueue, NonDotTagsOrderFromTheExpectedTagDotMessagesLast)
{
    const struct {
        uint32_t expected;
        std::vector<int> inserted; // tags; -1 a dot message
        std::vector<int> order;
    } cases[] = {
        {0, {1, 0}, {0, 1}},
        {0, {3, -1, 1, 2}, {1, 2, 3, -1}},
        {5, {4, 6, 5, -1, 15}, {5, 6, 15, 4, -1}},
        {15, {0, 15, 14}, {15, 0, 14}},
    };
    for (const auto &c : cases) {
        as_message_s *queue = nullptr;
        for (int tag : c.inserted) {
            as_message_s *m = QUARN_ZALLOC(1, as_message_s);
            m->window = 4;
            m->dot = tag < 0;
            m->tag = tag < 0 ? 0 : (uint32_t)tag;
            as_message_AddMessage(&queue, c.expected, m);
        }
        std::vector<int> order;
        while (queue) {
            order.push_back(queue->dot ? -1 : (int)queue->tag);
            as_message_Drop(&queue, queue);
        }
        EXPECT_EQ(order, c.order) << "E=" << c.expected;
    }
}

TEST(AsReceive, AddressByIndexModeVariantAndShift)
{
    constexpr uint64_t BASE = 0x1000000000ULL;
    const struct {
        int mode;
        bool local; // variant a
        uint32_t shift_mode;
        uint32_t receiver;
        uint64_t address;
    } cases[] = {
        {0, false, 0, 2, BASE + 0x180},
        {1, true, 0, 2, BASE + 0x255E280},
        {1, false, 0, 2, BASE + 0x525E280},
        {1, true, 3, 2, BASE + 0x25580},
        {2, true, 1, 2, BASE + 0x6957880},
        {2, false, 0, 2, BASE + 0x559A6280},
        {2, true, 3, 2, BASE + 0x1A55E280},  // shift mode 3 refused outside mode 1
        {3, true, 2, 2, BASE + 0x11A55E280}, // shift mode 2 refused in mode 3
        {3, false, 3, 2, BASE + 0x55E11A280},
        {3, true, 0, 127, BASE + 0x180}, // window 127 always mode 0
    };
    for (const auto &c : cases) {
        AsUnit u;
        u.wr(as_a(1, 0x00), TOP | (uint64_t)c.mode << 60 | (c.local ? 1ULL << 62 : 0));
        u.wr(as_b(c.receiver, 0x08), BASE + 0x1000);
        u.wr(as_b(c.receiver, 0x10), 1ULL << 60 | (uint64_t)c.shift_mode << 62);
        u.wr(as_b(c.receiver, 0x18), 0x180);
        as_message_s m{};
        m.window = 1;
        m.index_mode = c.mode;
        m.key = 0xABC;
        m.pid = PID;
        m.tag = 5;
        as_receive_address(u.as, &m, c.receiver);
        EXPECT_EQ(m.address, c.address) << c.mode << c.local << c.shift_mode;
        EXPECT_EQ(m.address2, 0u);
        EXPECT_EQ(u.rd(as_b(c.receiver, 0x18)), 0x200u);
    }
}

TEST(AsReceive, OffsetWriteAddressAndFifoWrap)
{
    AsUnit u;
    u.wr(as_b(2, 0x08), 0x40000000 | 3);
    u.wr(0x218, TOP | 0x2000000000ULL | 1); // offset register 3: 8 KB
    u.wr(as_b(2, 0x18), 0xF80);             // size code 0: the FIFO is 4 KB
    as_message_s m{};
    as_receive_address(u.as, &m, 2);
    EXPECT_EQ(m.address, 0x40000F80u);
    EXPECT_EQ(m.address2, 0x2000000F80ULL);
    EXPECT_EQ(m.offsets[1], 0x1Fu);
    EXPECT_EQ(u.rd(as_b(2, 0x18)), 0u);
    // An offset register without its valid bit gives no second address.
    u.wr(0x218, 0x2000000000ULL);
    as_receive_address(u.as, &m, 2);
    EXPECT_EQ(m.address2, 0u);
    EXPECT_EQ(m.address, 0x40000000u);
}

TEST(AsPbt, RefusalsReportOutFirstErrorAndStatus)
{
    {
        AsUnit u; // the class in no class register
        u.route_a({2});
        EXPECT_EQ(u.pbt(1 << 16, true), AS_OUT_STORAGE);
        EXPECT_EQ(u.queued(), 0);
    }
    {
        AsUnit u; // two matches
        u.route_a({2});
        u.wr(as_a(6, 0x00), TOP);
        EXPECT_EQ(u.pbt(0, true), AS_OUT_STORAGE);
        EXPECT_EQ(u.rd(0x28), AS_ERR_MULTIPLE_MATCH);
    }
    {
        AsUnit u; // no match
        u.route_a({2});
        EXPECT_EQ(u.pbt(0x5, true), AS_OUT_STORAGE);
        EXPECT_EQ(u.rd(0x28), AS_ERR_REJECTED);
    }
    {
        AsUnit u; // the sender's PID differs from the window's
        u.route_a({2});
        u.m.thread->PID.value = 0x99;
        EXPECT_EQ(u.pbt(0, true), AS_OUT_STORAGE);
        EXPECT_FALSE(u.accepted);
    }
    {
        AsUnit u; // no reserved buffers: the status shows once
        u.route_a({2});
        u.wr(as_a(1, 0x20), 0);
        EXPECT_EQ(u.pbt(0, false), AS_OUT_STORAGE);
        EXPECT_EQ(u.rd(as_a(1, 0x48)), AS_STAT_NO_RESERVED);
        EXPECT_EQ(u.rd(as_a(1, 0x48)), 0u);
    }
    {
        AsUnit u; // the window's buffers are used up
        u.route_a({2});
        u.wr(as_a(1, 0x20), 1ULL << 58);
        EXPECT_EQ(u.pbt(0, false), AS_OUT_ACCEPTED);
        EXPECT_EQ(u.pbt(1 << 12, false), AS_OUT_STORAGE);
        EXPECT_EQ(u.rd(as_a(1, 0x48)) & AS_STAT_NO_BUFFER, AS_STAT_NO_BUFFER);
    }
    {
        AsUnit u; // dot at the limit
        u.route_a({2});
        u.wr(0x20, 0);
        EXPECT_EQ(u.pbt(0, true), AS_OUT_REFUSED);
    }
    {
        AsUnit u; // non-dot with an index mode
        u.route_a({2}, TOP | 1ULL << 60);
        u.wr(as_a(1, 0x08), (uint64_t)PID << 48);
        EXPECT_EQ(u.pbt(0, false), AS_OUT_STORAGE);
        EXPECT_EQ(u.rd(0x28), AS_ERR_REJECTED);
    }
    {
        AsUnit u; // route C refuses non-dot requests
        u.wr(0x10, TOP);
        u.wr(as_a(3, 0x00), TOP | 1ULL << 62);
        u.wr(as_a(3, 0x18), (uint64_t)PID << 48);
        EXPECT_EQ(u.pbt(0, false), AS_OUT_STORAGE);
        EXPECT_EQ(u.rd(as_a(3, 0x48)), AS_STAT_ROUTE_C);
    }
    {
        AsUnit u; // route B needs send local
        u.wr(0x18, TOP);
        u.wr(as_a(3, 0x00), TOP | 1ULL << 59);
        u.wr(as_a(3, 0x18), (uint64_t)PID << 48);
        EXPECT_EQ(u.pbt(0, true), AS_OUT_REFUSED);
        u.wr(as_a(3, 0x28), TOP);
        u.wr(0x20, 1ULL << 57);
        EXPECT_EQ(u.pbt(1 << 23, true), AS_OUT_ACCEPTED);
        EXPECT_EQ(u.as->queue->targets, 0x0100000000000000ULL);
        EXPECT_EQ(u.as->queue->notify_mask, 0x0100000000000000ULL);
    }
}

TEST(AsPbt, CompletionChecksRefuseWithOut4)
{
    const struct {
        uint64_t a00;
        uint32_t reg;
        uint64_t value;
    } cases[] = {
        {TOP | 1ULL << 60, 0, 0}, {TOP, 0x38, TOP}, {TOP, 0x30, 1ULL << 62}, {TOP, 0x30, 1ULL << 61}};
    for (const auto &c : cases) {
        AsUnit u;
        u.route_a({2}, c.a00);
        if (c.a00 & 3ULL << 60) u.wr(as_a(1, 0x08), (uint64_t)PID << 48);
        u.wr(as_a(1, 0x80), 4ULL << 56); // completion window 4
        if (c.reg) u.wr(as_a(4, c.reg), c.value);
        EXPECT_EQ(u.pbt(1 << 22, true), AS_OUT_REFUSED) << c.reg;
        EXPECT_EQ(u.rd(0x28), AS_ERR_REJECTED);
        EXPECT_EQ(u.queued(), 0);
    }
}

TEST(AsPbt, RouteATargetsExtraWriteAndCredits)
{
    {
        AsUnit u;
        u.route_a({2, 3, 5});
        u.wr(as_a(1, 0x30), 1ULL << 61);
        EXPECT_EQ(u.pbt(1 << 23, true), AS_OUT_ACCEPTED);
        ASSERT_EQ(u.queued(), 1);
        const as_message_s *m = u.as->queue;
        EXPECT_EQ(m->targets, 0xE000000000000000ULL);
        EXPECT_EQ(m->plain_mask, 0xA000000000000000ULL);
        EXPECT_EQ(m->extra_mask, 0x4000000000000000ULL);
        EXPECT_EQ(m->notify_mask, 0xE000000000000000ULL);
    }
    {
        AsUnit u; // 1:N with credits in FIFO mode gives the buffer back
        u.route_a({2, 3});
        u.wr(as_a(1, 0x38), TOP);
        EXPECT_EQ(u.pbt(0, false), AS_OUT_REFUSED);
        EXPECT_EQ(u.as->window_count[1], 0u);
        EXPECT_EQ(u.rd(0x28), AS_ERR_REJECTED);
    }
    {
        AsUnit u; // a dot request with credits consumes one send and one receive credit
        u.route_a({2});
        u.wr(as_a(1, 0x38), TOP);
        u.wr(as_a(1, 0x50), 2ULL << 54);
        u.wr(as_a(2, 0x58), 1ULL << 48);
        EXPECT_EQ(u.pbt(0, true), AS_OUT_ACCEPTED);
        EXPECT_EQ(u.rd(as_a(1, 0x50)), 1ULL << 54);
        EXPECT_EQ(u.rd(as_a(2, 0x58)), 0u);
        EXPECT_EQ(u.pbt(0, true), AS_OUT_REFUSED); // no receive credit left
    }
}

TEST(AsJob, RouteADotDeliversOneItemPerCycle)
{
    AsUnit u;
    u.route_a({2, 3});
    u.wr(as_a(1, 0x30), 1ULL << 61);           // pointer 1 (window 3) gets the extra write
    u.wr(as_b(2, 0x08), FIFO | 3);             // window 2 also writes offset records
    u.wr(as_b(2, 0x18), 0x100);
    u.wr(0x218, TOP | 0x300000);
    u.wr(as_a(1, 0x08), 0xABCULL << 52);
    EXPECT_EQ(u.pbt(0xABC, true), AS_OUT_ACCEPTED);
    EXPECT_EQ(u.rd(as_b(2, 0x00)) & 0x0100000000000000ULL, 0x0100000000000000ULL);
    u.cycles(1); // the read
    EXPECT_EQ(u.peek(FIFO), 0u);
    u.cycles(1); // window 2's plain write
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(u.peek(FIFO + 0x100 + 8 * i), 0x0101010101010101ULL * (uint64_t)(i + 1));
    EXPECT_EQ(u.peek(0x300100), 0u);
    u.cycles(1); // its offset record: FIFO offset 0x100 / 128
    EXPECT_EQ(u.peek(0x300100), 0x0002000000000000ULL);
    EXPECT_EQ(u.peek(0x300108), 0u);
    EXPECT_EQ(u.peek(0x110000), 0u);
    u.cycles(1); // window 3's extra write: index mode and key, then byte 6 the window
    EXPECT_EQ(u.peek(0x110000), 0x0ABC000000000300ULL);
    EXPECT_EQ(u.peek(0x110008), 0u);
    EXPECT_EQ(u.queued(), 0);
    EXPECT_EQ(u.rd(as_b(2, 0x18)), 0x180u);
    EXPECT_EQ(u.rd(as_a(1, 0x48)) >> 56, 1u);
    EXPECT_EQ(u.as->dot_count, 0u);
    EXPECT_EQ(u.as->sequence[2], 1u);
    int free = 0;
    for (as_buffer_s *b = u.as->free_buffers; b; b = b->next)
        free++;
    EXPECT_EQ(free, AS_BUFFERS);
}

TEST(AsJob, TheJobRunsInTheMachinesKernel)
{
    AsUnit u;
    u.route_a({2});
    u.wr(0x20, 1ULL << 57);
    EXPECT_EQ(u.pbt(0, true), AS_OUT_ACCEPTED);
    u.m.run_ticks(100000);
    EXPECT_EQ(u.peek(FIFO + 0x78), 0x1010101010101010ULL);
    EXPECT_EQ(u.rd(as_b(2, 0x18)), 0x80u);
    EXPECT_EQ(u.rd(as_a(1, 0x48)), 1ULL << 56);
}

// The pbt. instruction itself: accepted (CR0 0b1000), refused (0b0100, completed) and without a
// route (the message-post data-storage interrupt).
TEST(AsJob, GuestPbtDotEndToEnd)
{
    AsUnit u;
    u.route_a({2});
    u.wr(0x20, 1ULL << 57);
    ThreadState *t = u.m.thread;
    auto run = [&](uint64_t rs) {
        t->GPR[3].value = rs;
        t->GPR[4].value = MSG;
        t->CR.value = 0;
        const uint32_t word = 0x7C00045D | 3u << 21 | 4u << 11; // pbt. r3,0,r4
        u.m.iop.word = word;
        u.m.iop.row = DecodeInstr(instruction_info_table, word);
        u.m.iop.exceptions = nullptr;
        return u.m.iop.row->semantic(&u.m.iop);
    };
    ASSERT_EQ(run(0), 1);
    EXPECT_EQ(t->CR.value >> 28, 0b1000u);
    // The dot limit is reached until the job takes the message: refused, yet completed.
    u.as->dot_count = 1;
    ASSERT_EQ(run(0), 1);
    EXPECT_EQ(t->CR.value >> 28, 0b0100u);
    u.as->dot_count = 0;
    u.m.run_ticks(100000);
    EXPECT_EQ(u.peek(FIFO + 0x78), 0x1010101010101010ULL);
    EXPECT_EQ(u.rd(as_b(2, 0x18)), 0x80u);
    EXPECT_EQ(u.rd(as_a(1, 0x48)) >> 56, 1u);
    EXPECT_EQ(run(1 << 16), 0);
    ASSERT_NE(u.m.iop.exceptions, nullptr);
    EXPECT_EQ(u.m.iop.exceptions->type, 29);
    Discard_Instruction_Bound_Exceptions(&u.m.iop, 0); // back to the pool
}

TEST(AsJob, NonDotMessagesFollowTagsAndAdvanceTheExpectedTag)
{
    AsUnit u;
    u.route_a({2});
    EXPECT_EQ(u.pbt(1 << 12, false), AS_OUT_ACCEPTED);
    u.poke(MSG + 0x1000, 0xAAAA);
    EXPECT_EQ(u.pbt(0, false, MSG + 0x1000), AS_OUT_ACCEPTED);
    EXPECT_EQ(u.as->queue->tag, 0u);
    u.cycles(1);
    // Tag 1 waits for the expected tag to reach it.
    EXPECT_EQ(u.rd(as_a(1, 0x48)) & AS_STAT_WAITING, 0u);
    u.cycles(1);
    EXPECT_EQ(u.peek(FIFO), 0xAAAAu);
    EXPECT_EQ(u.rd(as_a(1, 0x40)), 1ULL << 60);
    u.cycles(1);
    EXPECT_EQ(u.peek(FIFO + 0x80), 0x0101010101010101ULL);
    EXPECT_EQ(u.rd(as_a(1, 0x40)), 2ULL << 60);
    EXPECT_EQ(u.as->window_count[1], 0u);
    // A message whose tag is not the expected one shows "waiting".
    EXPECT_EQ(u.pbt(5 << 12, false), AS_OUT_ACCEPTED);
    EXPECT_EQ(u.rd(as_a(1, 0x48)) & AS_STAT_WAITING, AS_STAT_WAITING);
}

TEST(AsJob, CompletionMessagesCarryTheSequenceByte)
{
    AsUnit u;
    u.route_a({2});
    // Window 2's own receive pointer 0 names window 6, which receives the completions.
    u.wr(as_a(2, 0x60), TOP);
    u.wr(as_a(2, 0x80), 6ULL << 56);
    u.wr(as_b(6, 0x00), TOP);
    u.wr(as_b(6, 0x08), 0x180000);
    const uint8_t expected[] = {1, 0x51, 0xA1, 1};
    for (uint8_t sequence : expected) {
        EXPECT_EQ(u.pbt(1 << 22, true), AS_OUT_ACCEPTED);
        u.cycles(4);
        EXPECT_EQ(u.queued(), 0);
        const uint64_t slot = 0x180000 + u.rd(as_b(6, 0x18)) - 0x80;
        EXPECT_EQ(u.peek(slot) >> 56, sequence);
        EXPECT_EQ(u.peek(slot + 8), 0u);
    }
}

TEST(AsJob, NotifyWakesEnablesOrQueuesOneInterruptPerCycle)
{
    AsUnit u;
    u.route_a({2, 3});
    ThreadState *t = u.m.thread;
    t->TIDR.value = 0x77;
    for (uint32_t r : {2u, 3u}) {
        u.wr(as_b(r, 0x48), (uint64_t)PID << 48);
        u.wr(as_b(r, 0x58), 0x77ULL << 48);
    }
    u.wr(as_b(3, 0x58), 0x78ULL << 48); // no thread has TID 0x78
    const bool enabled = SMTA_Check_Thread_Enabled(t) != 0;
    t->as_notify = 0;
    EXPECT_EQ(u.pbt(1 << 23, true), AS_OUT_ACCEPTED);
    u.cycles(2);
    if (enabled)
        EXPECT_EQ(t->as_notify, 1);
    else
        EXPECT_NE(SMTA_Check_Thread_Enabled(t), 0u);
    EXPECT_EQ(u.as->interrupts, nullptr);
    // Window 3 matched nobody: an interrupt entry for its target (chip 0, core 0, thread 0),
    // raised after the walk of that cycle.
    EXPECT_EQ(externals(t), 0);
    u.cycles(1);
    EXPECT_EQ(u.as->interrupts, nullptr);
    EXPECT_EQ(externals(t), 1);
    // Two entries at once: one interrupt per cycle.
    for (int i = 0; i < 2; i++) {
        as_interrupt_s *entry = QUARN_ZALLOC(1, as_interrupt_s);
        entry->thread = t;
        as_interrupt_Add(&u.as->interrupts, entry);
    }
    u.cycles(1);
    ASSERT_NE(u.as->interrupts, nullptr);
    EXPECT_EQ(u.as->interrupts->next, nullptr);
    u.cycles(1);
    EXPECT_EQ(u.as->interrupts, nullptr);
    // No interrupt when block-B 0x38 bit 62 forbids it; none either when the notify mode is off.
    u.wr(as_b(3, 0x38), 1ULL << 62);
    u.wr(as_b(2, 0x40), 0xC000000000000000ULL);
    t->as_notify = 0;
    EXPECT_EQ(u.pbt(1 << 23, true), AS_OUT_ACCEPTED);
    u.cycles(1);
    u.cycles(1);
    EXPECT_EQ(t->as_notify, 0);
    u.cycles(1);
    EXPECT_EQ(u.as->interrupts, nullptr);
    EXPECT_EQ(u.queued(), 0);
}

TEST(AsJob, OutOfBuffersDiscardsNonDotAndFailedReadsRetry)
{
    AsUnit u;
    u.route_a({2});
    as_buffer_s *saved = u.as->free_buffers;
    u.as->free_buffers = nullptr;
    EXPECT_EQ(u.pbt(0, false), AS_OUT_ACCEPTED);
    EXPECT_EQ(u.pbt(0, true), AS_OUT_ACCEPTED);
    u.cycles(1);
    EXPECT_EQ(u.queued(), 1); // the dot message waits
    EXPECT_TRUE(u.as->queue->dot);
    EXPECT_EQ(u.rd(0x28), AS_ERR_OUT_OF_BUFFERS);
    EXPECT_EQ(u.rd(as_a(1, 0x48)) & AS_STAT_NO_BUFFER, AS_STAT_NO_BUFFER);
    EXPECT_EQ(u.as->window_count[1], 0u);
    u.as->free_buffers = saved;
    // A read that fails (offset 0 of the unit's own window is refused) leaves the message queued
    // without a buffer.
    u.as->queue->source = AS_BASE;
    u.cycles(3);
    ASSERT_EQ(u.queued(), 1);
    EXPECT_EQ(u.as->queue->buffer, nullptr);
    EXPECT_EQ(u.as->dot_count, 0u);
    u.as->queue->source = MSG;
    u.cycles(2);
    EXPECT_EQ(u.queued(), 0);
    EXPECT_EQ(u.peek(FIFO), 0x0101010101010101ULL);
}

TEST(AsWindow, SendRouteWriteWithValidPointersIsFatal)
{
    AsUnit u;
    u.wr(as_a(1, 0xC0), ~0ULL);
    u.wr(as_a(1, 0x60), TOP);
    SinkCapture sink;
    u.wr(as_a(1, 0xC0), 0x20000000);
    EXPECT_NE(sink.text().find("AS: Write to Send Route register corrupts Receive Window Pointers currently marked "
                               "valid!"),
              std::string::npos);
    EXPECT_EQ(u.rd(as_a(1, 0xC0)), 0x20000000u);
}

// Overwrites the stack below the caller, where the frames of the calls it made before lay.
__attribute__((noinline)) void overwrite_the_stack()
{
    volatile unsigned char junk[64 * 1024];
    for (size_t i = 0; i < sizeof junk; i++)
        junk[i] = 0x5A;
}

// The unit's time domain runs at the frequency it was made with for as long as the unit lives,
// whatever the stack held since the making call returned; the unit's end takes the domain out of
// the machine's set, which would otherwise keep a domain whose frequency went with the unit.
TEST(AsUnitDomain, KeepsItsFrequencyAndGoesWithTheUnit)
{
    AsUnit u;
    ASSERT_NE(u.as->domain, nullptr);
    const std::string name = u.as->name;
    machine_time_domains *set = &u.m.chip->machine->time_domains;
    ASSERT_EQ(TD_find_time_domain(set, name.c_str()), u.as->domain);
    overwrite_the_stack();
    EXPECT_EQ(evaluate_frequency_ratio(u.as->domain->spec, nullptr), 200000000u);
    EXPECT_EQ(Reevaluate_time_domain(u.as->domain), 1);
    EXPECT_EQ(u.as->domain->frequency, 200000000u);
    as_quit(u.m.chip);
    EXPECT_EQ(TD_find_time_domain(set, name.c_str()), nullptr);
}

} // namespace
