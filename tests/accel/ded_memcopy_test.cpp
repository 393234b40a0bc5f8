// The memory-copy AFU: on a harness that plays the service layer over a byte array, the commands
// of whole-line, partial-line, sub-line and unaligned copies, credits, register writes, a length
// of 0 and an unexpected tag; then a copy end to end through a unit's windows on a machine.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <tuple>
#include <vector>

#include "accel/ded_memcopy/ded_memcopy.h"
#include "accel/ded_memcopy/mc_device.h"
#include "accel_fixture.h"
#include "afu_player.h"
#include "devices/interrupt_hook.h"
#include "runtime/stop.h"

namespace
{

// Runs the copy AFU against a small service layer that records the commands, answers them and
// keeps the copied data in a byte array. A copy begins with a job that names the WED, which holds
// source and destination, followed by a write of the length to register 0. The AFU then reads the
// WED, reads source lines, writes the destination and sends an interrupt request before it posts
// done. The last test takes the same path through a unit's register windows on a machine, where
// the finished copy also shows as an interrupt.
constexpr uint32_t INTREQ = 0x0000, READ_CL_NA = 0x0A00, READ_CL_LCK = 0x0A6B, WRITE_NA = 0x0D00,
                   WRITE_UNLOCK = 0x0D6B;
constexpr uint64_t WED = 0x5000;
using Command = std::tuple<uint32_t, uint32_t, uint64_t, uint32_t>; // tag, code, address, size

// The service layer over a byte array: one command taken per cycle, responses two cycles later.
class Harness
{
  public:
    Harness() : memory(0x10000), afu(nullptr, "DED_MEMCOPY_AFU", &event)
    {
        afu.device = McDevice::create(&afu);
        for (size_t i = 0; i < memory.size(); i++)
            memory[i] = (uint8_t)(i * 7 + 3);
    }
    // Stores the value with its highest byte first, the order in which the AFU reads the WED:
    // 0x1000 puts 0x10 at offset 6 and 0 elsewhere.
    void put64(uint64_t address, uint64_t value)
    {
        for (int i = 0; i < 8; i++)
            memory[address + i] = (uint8_t)(value >> (56 - 8 * i));
    }
    // Starts the job with the WED (src, dst) and writes register 0.
    void start(uint64_t src, uint64_t dst, uint64_t length)
    {
        // The WED must be in memory and the job taken in before the length is written, since that
        // write sets the copy going. The one cycle between them lets the AFU see the job.
        put64(WED, src);
        put64(WED + 8, dst);
        psl_job_control(&event, 0x90, WED);
        cycle();
        mmio_write(0, length, true);
    }
    void mmio_write(uint32_t word, uint64_t value, bool dbl)
    {
        // A 32-bit value travels in both halves of the 64-bit data: 0x80 becomes
        // 0x0000008000000080, so the AFU can take it from either half. This handles the interface
        // without advancing the copy or the cycle count.
        psl_mmio_write(&event, dbl, word, dbl ? value : (value & 0xFFFFFFFF) | value << 32, 0);
        afu.check_psl_interface();
        uint64_t data;
        uint32_t parity;
        ASSERT_EQ(psl_get_mmio_acknowledge(&event, &data, &parity), PSL_SUCCESS);
    }
    uint64_t mmio_read(uint32_t word)
    {
        psl_mmio_read(&event, 1, word, 0);
        afu.check_psl_interface();
        uint64_t data = 0;
        uint32_t parity;
        // EXPECT is used because the function returns a value; ASSERT can only leave a void
        // function.
        EXPECT_EQ(psl_get_mmio_acknowledge(&event, &data, &parity), PSL_SUCCESS);
        return data;
    }
    // One step of both sides. The AFU moves first, then its done report, write data and next
    // command are collected. A response posted here is therefore seen by the AFU in the following
    // cycle at the earliest.
    void cycle()
    {
        now++;
        afu.check_psl_interface();
        afu.advance();
        uint32_t running, done, ack, yield, tb, par, lat;
        uint64_t error;
        if (psl_get_aux2_change(&event, &running, &done, &ack, &error, &yield, &tb, &par, &lat) ==
                PSL_SUCCESS &&
            done)
            completions.push_back(error);
        // Finishes the write taken earlier. The data is a full 128-byte line, so the bytes start
        // at the address's offset in it: a write of 64 bytes to 0x2040 takes them from offset 64.
        // The response is queued once memory holds them.
        if (writing && event.buffer_rdata_valid) {
            uint8_t data[128];
            uint16_t parity;
            psl_get_buffer_read_data(&event, data, &parity);
            const auto [tag, code, address, size] = *writing;
            memcpy(&memory[address], data + (address & 127), size);
            answer(tag);
            writing.reset();
        }
        // Posts one response at a time, and not while the AFU still has one to take, or the
        // earlier one would be overwritten.
        if (!pending.empty() && pending.front().second <= now && !event.response_valid) {
            psl_response(&event, pending.front().first, 0, 1, 0, 0);
            pending.pop_front();
        }
        uint32_t code, cp, tag, tp, size, xa, xb;
        uint64_t address, ap;
        // No command is taken while a write waits for its data, because writing has room for a
        // single command.
        if (!writing &&
            psl_get_command(&event, &code, &cp, &tag, &tp, &address, &ap, &size, &xa, &xb) == PSL_SUCCESS) {
            commands.emplace_back(tag, code, address, size);
            if (code == READ_CL_NA || code == READ_CL_LCK) {
                uint16_t parity;
                // A read hands over the whole line that contains the address, whatever the offset,
                // before its response is queued.
                psl_buffer_write(&event, tag, (uint32_t)address, 128, &memory[address & ~127ULL], &parity);
                answer(tag);
            } else if (code == WRITE_NA || code == WRITE_UNLOCK) {
                psl_buffer_read(&event, tag, (uint32_t)address, size);
                writing = Command(tag, code, address, size);
            } else {
                // Other commands, such as the interrupt request, carry no data and are just
                // answered.
                answer(tag);
            }
        }
    }
    void run(int cycles)
    {
        for (int i = 0; i < cycles; i++)
            cycle();
    }

    std::vector<uint8_t> memory;
    // Members are built in the order of their declaration, so the event exists, zeroed, before the
    // AFU is given its address.
    AFU_EVENT event{};
    DedMemcopyAFU afu;
    std::vector<Command> commands;
    std::vector<uint64_t> completions; // the error word of every done posting
    uint64_t now = 0;

  private:
    void answer(uint32_t tag) { pending.emplace_back(tag, now + 2); }
    // Entries are due two cycles after they are queued and the cycle count never goes back, so the
    // front is the earliest and checking it alone is enough.
    std::deque<std::pair<uint32_t, uint64_t>> pending; // tag, cycle due
    std::optional<Command> writing;
};

bool same(const Harness &h, uint64_t a, uint64_t b, size_t n)
{
    return std::equal(h.memory.begin() + (long)a, h.memory.begin() + (long)(a + n),
                      h.memory.begin() + (long)b);
}

TEST(MemcopyAfu, WholeLinesInOrder)
{
    Harness h;
    h.start(0x1000, 0x2000, 256);
    // Once the copy is started, a read of register 0 gives a fixed value and not the length
    // written.
    EXPECT_EQ(h.mmio_read(0), 0x6D656D636F707900u) << "register 0 after the start";
    h.run(40);
    // The tag shows the purpose of a command: 0x00 for the WED, from 0x60 for source lines, from
    // 0x80 for destination lines and 0xC0 for the interrupt. 256 bytes make two lines, and both
    // are read before the first is written.
    EXPECT_EQ(h.commands, (std::vector<Command>{{0x00, READ_CL_NA, 0x5000, 128},
                                                {0x60, READ_CL_NA, 0x1000, 128},
                                                {0x61, READ_CL_NA, 0x1080, 128},
                                                {0x80, WRITE_NA, 0x2000, 128},
                                                {0x81, WRITE_NA, 0x2080, 128},
                                                {0xC0, INTREQ, 1, 0}}));
    EXPECT_TRUE(same(h, 0x1000, 0x2000, 256));
    EXPECT_EQ(h.completions, std::vector<uint64_t>{0});
}

TEST(MemcopyAfu, PartialAndShortLines)
{
    struct Case {
        uint64_t src, dst, length;
        std::vector<Command> writes; // the commands after the WED and source reads
    };
    // 100 bytes do not fill the line, so it is read with a lock, merged and written back whole
    // under the same tag, which keeps its last 28 bytes. 64 bytes at 0x2040 go out as one plain
    // write of that size. The third case fills its destination line, so it needs no locked read
    // although its source is unaligned.
    const Case cases[] = {
        {0x1000, 0x2000, 100, {{0x80, READ_CL_LCK, 0x2000, 128}, {0x80, WRITE_UNLOCK, 0x2000, 128}}},
        {0x1000, 0x2040, 64, {{0x80, WRITE_NA, 0x2040, 64}}},
        {0x1010, 0x2000, 128, {{0x80, WRITE_NA, 0x2000, 128}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.src << " " << c.dst << " " << c.length);
        Harness h;
        // Taken before the start, to compare the bytes around the destination with it later.
        const std::vector<uint8_t> before = h.memory;
        h.start(c.src, c.dst, c.length);
        h.run(60);
        std::vector<Command> writes;
        for (const Command &command : h.commands)
            if (std::get<0>(command) >= 0x80 && std::get<0>(command) < 0xC0) writes.push_back(command);
        EXPECT_EQ(writes, c.writes);
        EXPECT_TRUE(same(h, c.src, c.dst, c.length));
        // Checks two lines from the start of the destination line. For 0x2040 and 64 bytes these
        // are 0x2000 to 0x20FF, of which 0x2040 to 0x207F are left out as copied.
        const uint64_t line = c.dst & ~127ULL;
        for (uint64_t a = line; a < line + 256; a++) {
            if (a < c.dst || a >= c.dst + c.length) {
                ASSERT_EQ(h.memory[a], before[a]) << std::hex << a;
            }
        }
        EXPECT_EQ(h.completions, std::vector<uint64_t>{0});
    }
    // The unaligned source reads two lines into the one destination line.
    Harness h;
    h.start(0x1010, 0x2000, 128);
    h.run(60);
    // Command 0 is the WED read. The source 0x1010 to 0x108F crosses 0x1080, so commands 1 and 2
    // read the lines on both sides.
    EXPECT_EQ(std::get<2>(h.commands[1]), 0x1000u);
    EXPECT_EQ(std::get<2>(h.commands[2]), 0x1080u);
}

TEST(MemcopyAfu, CreditsAndRegisterWrites)
{
    Harness h;
    h.start(0x1000, 0x2000, 256);
    // Without credits the copy cannot send its first command, so it stays in the state that loads
    // the WED.
    h.afu.credits = 0;
    h.run(3);
    EXPECT_TRUE(h.commands.empty()) << "no credits, no command";
    EXPECT_EQ(h.afu.device->state, (uint32_t)MC_LOAD_WED);

    // A second register-0 write during the copy changes only the register.
    h.mmio_write(0, 999, true);
    // The length was taken over when the copy started, so the register can change without moving
    // the end of the running copy.
    EXPECT_EQ(h.afu.mmio_reg, 999u);
    EXPECT_EQ(h.afu.device->size, 256u);

    // Register 1 has storage of its own.
    h.mmio_write(2, 0x0102030405060708, true);
    EXPECT_EQ(h.mmio_read(2), 0x0102030405060708u);
    EXPECT_EQ(h.afu.buffers[0][0], 0u);

    // A 32-bit write of word 1 starts a copy of old high half * 2^32 + the word.
    Harness w;
    psl_job_control(&w.event, 0x90, WED);
    w.cycle();
    // Gives register 0 a high half of 2. Word 1 is its low half, so writing 0x80 there makes 2 *
    // 2^32 + 0x80 = 0x200000080 bytes.
    w.afu.mmio_reg = 0x0000000200000000ULL;
    w.mmio_write(1, 0x80, false);
    EXPECT_EQ(w.afu.device->size, 0x200000080u);
}

TEST(MemcopyAfu, NothingToCopyAndUnexpectedTags)
{
    Harness zero;
    zero.start(0x1000, 0x2000, 0);
    zero.run(20);
    // With no bytes to move, the WED is still read and the interrupt still sent. The count is
    // asserted because the next check indexes the second command.
    ASSERT_EQ(zero.commands.size(), 2u);
    EXPECT_EQ(std::get<1>(zero.commands[1]), INTREQ);
    EXPECT_EQ(zero.completions, std::vector<uint64_t>{0}) << "a length of 0 completes";

    Harness h;
    h.start(0x1000, 0x2000, 256);
    h.run(4); // the WED is in; the first source read is out
    // Tag 0x45 belongs to none of the commands sent. The copy ends with the error word 0x22 in a
    // single done report, and the interrupt request is still the last command.
    psl_response(&h.event, 0x45, 0, 1, 0, 0);
    h.run(40);
    Start_The_Simulation();
    ASSERT_FALSE(h.commands.empty());
    EXPECT_EQ(std::get<1>(h.commands.back()), INTREQ);
    EXPECT_EQ(h.completions, std::vector<uint64_t>{0x22});
}

TEST(MemcopyEndToEnd, CopiesThroughTheUnitWindows)
{
    AccelMachine m;
    ASSERT_NE(m.machine, nullptr);
    ASSERT_TRUE(m.create(1));
    ASSERT_TRUE(m.attach(0, 2));
    KEPL *unit = m.unit(1);
    IntHandler *hook = m.chip->int_handler;
    ASSERT_NE(hook, nullptr);
    // Kept so that the handler can be put back at the end: the replacement writes to interrupts,
    // which lives no longer than this test.
    const IntHandler saved = *hook;
    HookCapture interrupts;
    IntHandler__Set(hook, HookCapture::take, &interrupts);
    kepl_vemo_spec_011 = 0;
    // The second 16-bit field is 0x123. The AFU's interrupt request carries the number 1, which
    // selects that field when counting from 0, so 0x123 is the source expected below.
    unit->p2[0].PSL_IVTE_An = 0x0000012300000000ULL;

    for (uint64_t a = 0x1000; a < 0x1100; a += 8)
        m.store(a, 0x1122334455667788ULL + a);
    m.store(WED, 0x1000);
    m.store(WED + 8, 0x2000);
    // The WED address has to be in place before the next write enables the unit.
    ASSERT_TRUE(m.p2_write(0xA0, WED));
    ASSERT_TRUE(m.p2_write(0x90, 0x1000000000000000ULL));
    m.run_ticks(1000);
    // The written 0x1 is still there and the unit has added 0x8. The length is written after this
    // point, as the AFU must be running to take it.
    EXPECT_EQ(m.p2(0x90), 0x9000000000000000u) << "ENABLED";
    // This offset in the window reaches the AFU's register 0, so the read after it returns the
    // same fixed value as on the harness.
    ASSERT_TRUE(m.p2_write(0x2000000, 256));
    EXPECT_EQ(m.p2(0x2000000), 0x6D656D636F707900u);
    m.run_ticks(20000);
    for (uint64_t a = 0; a < 0x100; a += 8)
        ASSERT_EQ(m.load(0x2000 + a), m.load(0x1000 + a)) << a;
    EXPECT_EQ(interrupts.sources, std::vector<uint64_t>{0x123});
    EXPECT_EQ(m.p2(0x90), 0x1800000000000000u) << "E set, ES 0, RS 2";
    *hook = saved;
    Start_The_Simulation();
}

} // namespace
