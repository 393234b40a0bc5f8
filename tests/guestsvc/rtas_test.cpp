// RTAS: the "rtascall" instruction and its functions.
#include <string>
#include <vector>

#include "guest/rtas.h"
#include "guestsvc/guest_call.h"
#include "devices/console.h"
#include "devices/nvram.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint32_t RTASCALL_WORD = 0x7C0007CA;
constexpr uint64_t BLOCK = 0x9000;

// "rtascall" on thread 0 with the block at BLOCK (effective and real address alike).
class Rtas
{
  public:
    explicit Rtas(const BuiltMachine::Configure &configure = {}) : g(configure)
    {
        // A machine that failed to build is left alone here; the test's own check of ok() then
        // reports it.
        if (!g.ok()) return;
        g.iop->word = RTASCALL_WORD;
        // The row holds the function that call() runs, so it has to be decoded from the same word
        // that the instruction carries.
        g.iop->row = Processor_Decode_Instruction(g.core, RTASCALL_WORD);
    }
    // Runs the call; result cells are prefilled with 0x5A5A5A5A.
    int call(int32_t token, std::vector<int32_t> arguments, uint32_t results)
    {
        // The block is a row of 4-byte cells: token, argument count, result count, the arguments,
        // then the results. With one argument and two results, the argument is at 0x900C and the
        // results at 0x9010 and 0x9014.
        g.write(BLOCK, 4, (uint32_t)token);
        g.write(BLOCK + 4, 4, arguments.size());
        g.write(BLOCK + 8, 4, results);
        uint64_t cell = BLOCK + 12;
        for (int32_t value : arguments) {
            g.write(cell, 4, (uint32_t)value);
            cell += 4;
        }
        for (uint32_t i = 0; i < results; i++)
            g.write(cell + 4 * (uint64_t)i, 4, 0x5A5A5A5A);
        // Kept for results(), since the place depends on the number of arguments.
        results_at = cell;
        g.gpr(3) = BLOCK;
        // Reset for each call, so a completed one leaves 0x104 and a refused one leaves 0x100.
        g.t->PC.value = 0x100;
        return g.iop->row->semantic(g.iop);
    }
    // Reads the first n result cells of the latest call(), which must have run before. Values are
    // signed so that error statuses compare as -1 or -3.
    std::vector<int32_t> results(uint32_t n)
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < n; i++)
            out.push_back((int32_t)g.read(results_at + 4 * (uint64_t)i, 4));
        return out;
    }

    GuestCall g;
    uint64_t results_at = 0;
};

TEST(RtasCall, TimeOfDayAndLeftoverResults)
{
    Rtas r;
    ASSERT_TRUE(r.g.ok());
    r.g.m.machine->rtc_base = 0;
    EXPECT_EQ(r.call(1003, {}, 8), 1);
    EXPECT_EQ(r.g.t->PC.value, 0x104u);
    // With a base of 0 the clock stands at the start of 1970. The cells are status, year, month,
    // day, hour, minute, second and nanosecond.
    EXPECT_EQ(r.results(8), (std::vector<int32_t>{0, 1970, 1, 1, 0, 0, 0, 0}));
    // set-time-of-day sets only the status: the other cells keep what the buffer last held.
    r.call(1004, {2000, 2, 3}, 3);
    // The cells in guest memory were prefilled with 0x5A5A5A5A, so 1970 and 1 can only have come
    // from the result buffer of the call before.
    EXPECT_EQ(r.results(3), (std::vector<int32_t>{0, 1970, 1}));
    r.call(1038, {}, 2); // an unnamed token
    EXPECT_EQ(r.results(1), (std::vector<int32_t>{-1}));
    EXPECT_STREQ(RTAS_func_id2name(1038), "Name for 1038 not found");
    EXPECT_EQ(RTAS_func_name2id("get-term-char"), 1055);
}

TEST(RtasCall, ConsoleCharacterSensorsAndCountLimits)
{
    Rtas r;
    ASSERT_TRUE(r.g.ok());
    ConsoleDevice *console = Get_Console(r.g.m.machine);
    ASSERT_NE(console, nullptr);
    Console_Create_File_IO(console, "test", "rtas_console.out", FDS_OUTPUT);
    // Only the low byte is sent: 0x141 reaches the file as 0x41.
    r.call(1013, {0x141}, 1);
    EXPECT_EQ(r.results(1)[0], 0);
    Console_Flush(console); // what waits to leave
    FILE *file = fopen("rtas_console.out", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fgetc(file), 0x41);
    fclose(file);

    r.call(1015, {1}, 2);
    EXPECT_EQ(r.results(2), (std::vector<int32_t>{0, 1}));
    r.call(1015, {2}, 2);
    // Only the status is checked for a sensor that is refused.
    EXPECT_EQ(r.results(1)[0], -3);
    // Counts above the bound answer -1 in the status cell and allocate nothing.
    r.g.write(BLOCK + 12 + 4 * 2000, 4, 0x12345678);
    r.g.write(BLOCK, 4, 1003);
    r.g.write(BLOCK + 4, 4, 2000);
    r.g.write(BLOCK + 8, 4, 1);
    r.g.gpr(3) = BLOCK;
    EXPECT_EQ(r.g.iop->row->semantic(r.g.iop), 1);
    EXPECT_EQ((int32_t)r.g.read(BLOCK + 12 + 4 * 2000, 4), -1);
}

TEST(RtasCall, StopSelfQueryAndStartCpu)
{
    Rtas r([](BuiltMachine &b) { b.set("processor/number_of_threads", "2"); });
    ASSERT_TRUE(r.g.ok());
    ThreadState *second = &r.g.core->threads[1];
    // Cleared first, so that the 1 seen after the call must come from stop-self.
    second->rtas_stopped = 0;
    // The call has to run on the second thread, since stop-self acts on its caller. The word and
    // row are set again after each prepare().
    r.g.prepare(second);
    r.g.iop->word = RTASCALL_WORD;
    r.g.iop->row = Processor_Decode_Instruction(r.g.core, RTASCALL_WORD);
    r.call(1031, {}, 1);
    EXPECT_EQ(r.results(1)[0], 0);
    EXPECT_EQ(second->rtas_stopped, 1);
    r.g.prepare(&r.g.core->threads[0]);
    r.g.iop->word = RTASCALL_WORD;
    r.g.iop->row = Processor_Decode_Instruction(r.g.core, RTASCALL_WORD);
    r.call(1033, {1}, 2);
    // The second cell is the thread's state: 0 while it is stopped, and 2 once start-cpu has
    // released it.
    EXPECT_EQ(r.results(2), (std::vector<int32_t>{0, 0}));
    r.call(1032, {1, 0x3000, 7}, 1);
    EXPECT_EQ(r.results(1)[0], 0);
    // The third argument of start-cpu arrives in GPR3 of the started thread.
    EXPECT_EQ(second->GPR[3].value, 7u);
    r.call(1033, {1}, 2);
    EXPECT_EQ(r.results(2), (std::vector<int32_t>{0, 2}));
    // A thread that does not exist: a hardware error for the query, a parameter error for
    // start-cpu; the machine runs on.
    r.call(1033, {2}, 2);
    EXPECT_EQ(r.results(1)[0], -1);
    // With two threads, 2 is the first number past the end.
    for (int32_t thread : {2, -1, 1000}) {
        r.call(1032, {thread, 0x3000, 7}, 1);
        EXPECT_EQ(r.results(1)[0], -3) << thread;
    }
    EXPECT_EQ(stop_simulation, 0u);
}

// NVRAM copies inside the image, and ranges past it refused whole (-3) before a byte moves.
TEST(RtasCall, NvramRangesAndInterruptNumbers)
{
    Rtas r;
    ASSERT_TRUE(r.g.ok());
    ASSERT_NE(r.g.m.machine->nvram, nullptr);
    const int32_t size = (int32_t)r.g.m.machine->nvram->length;
    r.g.put(0x5000, "abcd", 4);
    // Offset size - 4 with a count of 4 ends exactly at the last byte, the furthest range that is
    // accepted. The second result is the number of bytes copied.
    r.call(1002, {size - 4, 0x5000, 4}, 2);
    EXPECT_EQ(r.results(2), (std::vector<int32_t>{0, 4}));
    // Cleared so that the text found here afterwards must have come from NVRAM.
    r.g.write(0x6000, 4, 0);
    r.call(1001, {size - 4, 0x6000, 4}, 2);
    EXPECT_EQ(r.results(2), (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(r.g.read(0x6000, 4), 0x61626364u);
    struct {
        int32_t token, offset, count;
    } past[] = {{1001, -16, 64}, {1001, size - 3, 4}, {1002, size, 1}, {1002, 0, size + 1}};
    for (const auto &c : past) {
        r.g.write(0x6000, 4, 0x11111111);
        r.call(c.token, {c.offset, 0x6000, c.count}, 2);
        EXPECT_EQ(r.results(2), (std::vector<int32_t>{-3, 0})) << c.token << " " << c.offset;
        // For the reads this is the destination, so an unchanged marker shows that not even the
        // part inside the image was copied.
        EXPECT_EQ(r.g.read(0x6000, 4), 0x11111111u);
    }
    // Interrupt numbers the machine lacks are parameter errors for get-xive and set-xive.
    for (int32_t irq : {-1, 0, 0x20000}) {
        r.call(1050, {irq}, 3);
        EXPECT_EQ(r.results(1)[0], -3) << irq;
        r.call(1051, {irq, 0, 5}, 1);
        EXPECT_EQ(r.results(1)[0], -3) << irq;
    }
    // 0x1FFFF is accepted while 0x20000 was refused just above. Reading it back returns the 0 and
    // 5 stored here, after the status.
    r.call(1051, {0x1FFFF, 0, 5}, 1);
    EXPECT_EQ(r.results(1)[0], 0);
    r.call(1050, {0x1FFFF}, 3);
    EXPECT_EQ(r.results(3), (std::vector<int32_t>{0, 0, 5}));
    EXPECT_EQ(stop_simulation, 0u);
}

// os-term ends the run with the operating system's message (a longer one is marked as cut).
TEST(RtasCall, OsTermStopsTheRunWithItsMessage)
{
    Rtas r;
    ASSERT_TRUE(r.g.ok());
    r.g.put_string(0x5000, "OS panic: no root\n");
    std::string long_text(300, 'x');
    r.g.put_string(0x6000, long_text.c_str());
    // Created before the calls so that it catches both messages.
    SinkCapture sink;
    r.call(1034, {0x5000}, 1);
    EXPECT_EQ(r.results(1)[0], 0);
    EXPECT_NE(stop_simulation & STOP_OS_TERM, 0u);
    // Checked before the second call, while the stop comes from the first message alone.
    EXPECT_STREQ(SimStopText(), "OS terminated, ");
    r.call(1034, {0x6000}, 1);
    EXPECT_NE(sink.text().find("RTAS os-term: \"OS panic: no root\"\n"), std::string::npos);
    // The 300 characters are cut to 256 and followed by three dots. In the shorter message the
    // guest's own newline is dropped before the closing quote.
    EXPECT_NE(sink.text().find("RTAS os-term: \"" + std::string(256, 'x') + "...\""), std::string::npos);
    // The stop flags are global, so they are cleared here; other tests expect them to be 0.
    Start_The_Simulation();
}

TEST(RtasCall, DisabledIsAnIllegalInstructionAndReadsNothing)
{
    Rtas r([](BuiltMachine &b) { b.set("enable_rtas_support", "FALSE"); });
    ASSERT_TRUE(r.g.ok());
    // The return value 0 means the instruction did not complete. An exception is recorded, the
    // address does not advance, and the prefilled result cell keeps its pattern.
    EXPECT_EQ(r.call(1014, {1, 2, 3}, 1), 0);
    EXPECT_NE(r.g.iop->exceptions, nullptr);
    EXPECT_EQ(r.g.t->PC.value, 0x100u);
    EXPECT_EQ((uint32_t)r.results(1)[0], 0x5A5A5A5Au);
}

} // namespace
