// The guest memory, console, host-file, time and start services of the sim-support call.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "guest/guest_io.h"
#include "processor/hooks/sim_support_halt.h"
#include "guestsvc/guest_call.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "devices/console.h"
#include "support/sink_capture.h"

namespace
{

// Copies the whole file into one string through the stream's buffer. A file that cannot be opened
// gives an empty string, so a missing file shows up as a failed comparison in the test and not as
// an error here.
std::string file_text(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes the machine's console writes, through a file channel.
class ConsoleFile
{
  public:
    // A machine without a console gets no file channel. The caller has to check that console is
    // not null before text(), which flushes it without a check of its own.
    explicit ConsoleFile(GenericMachine *machine)
    {
        console = Get_Console(machine);
        if (console) Console_Create_File_IO(console, "test", "console.out", FDS_OUTPUT);
    }
    std::string text()
    {
        // The flush has to come before the read, or characters still queued in the console would
        // be absent from the file.
        Console_Flush(console); // what waits to leave
        return file_text("console.out");
    }
    ConsoleDevice *console;
};

// Every write lands in the same console.out, which is read only once at the end, so the final
// comparison checks the order of the writes as well as their text.
TEST(ConsoleWrite, RealAndEffectiveAddressesAndThePrefix)
{
    // Two processors of three threads: the call comes from thread 0:1:2.
    GuestCall g([](BuiltMachine &b) {
        b.set("cpus", "2");
        b.set("processor/number_of_threads", "3");
    });
    ASSERT_TRUE(g.ok());
    g.prepare(&GenericMachine__Processor(g.m.machine, 1)->threads[2]);
    ASSERT_STREQ(g.t->name, "0:1:2");
    ConsoleFile out(g.m.machine);
    ASSERT_NE(out.console, nullptr);
    SinkCapture sink;
    g.put_string(0x2000, "hi there");
    EXPECT_EQ(g.call(0, 0x2000, 2, 0), 1); // real address, cut to 2 characters
    EXPECT_EQ(g.result(), 0);              // GPR3 is not written
    EXPECT_EQ(g.call(0, 0x2003, 5, 1), 1); // effective address with interrupts
    // Code 187 puts the numbers of the thread name before the text: 0:1:2 gives "<01:02> ". GPR3
    // still holds the call's code afterwards, as it did with 0 above.
    EXPECT_EQ(g.call(187, 0x2000, 2, 1), 1);
    EXPECT_EQ(g.result(), 187);
    // 4096 bytes without a zero byte all reach the console; the length is cut to 4096.
    for (int i = 0; i < 4100; i++)
        g.write(0x10000 + (uint64_t)i, 1, 'a' + i % 26);
    EXPECT_EQ(g.call(0, 0x10000, 100000, 0), 1);
    std::string text = out.text();
    // This has to stop the test on failure: with a shorter text, size() - 4096 would wrap to a
    // huge position and substr would throw.
    ASSERT_GE(text.size(), 4096u);
    // The three short writes in order: "hi" from 0x2000, "there" from 0x2003, then the prefixed
    // "hi".
    EXPECT_EQ(text.substr(0, text.size() - 4096), "hithere<01:02> hi");
    EXPECT_EQ(text.substr(text.size() - 4096, 3), "abc");
    // The last byte has index 4095, and 4095 % 26 is 13, so it is 'n'; one byte more would end in
    // 'o'.
    EXPECT_EQ(text.back(), 'a' + 4095 % 26);
}

TEST(ConsoleWrite, ThreadNamePrefixNumbers)
{
    ThreadState thread{};
    char name[] = "0:1:2";
    thread.name = name;
    // Neither start value is a valid answer, so an output left unwritten is noticed. The null name
    // below must likewise replace the 1 and 2 of the first call with zeros.
    int processor = -1, number = -1;
    SimSupport_Name_Numbers(&thread, &processor, &number);
    EXPECT_EQ(processor, 1);
    EXPECT_EQ(number, 2);
    thread.name = nullptr;
    SimSupport_Name_Numbers(&thread, &processor, &number);
    EXPECT_EQ(processor, 0);
    EXPECT_EQ(number, 0);
}

TEST(PhysicalMemory, CopyWithOverlapRepeatsTheFirstBytesAndFillChecksTheRange)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    g.put(0x4000, "ABCDEFGH", 8);
    // The destination comes first, then the source and the count. Bytes move upwards one after the
    // other, so the "AB" stored at 0x4002 is read again as source; a copy that guarded against
    // overlap would leave "ABABCDEF".
    EXPECT_EQ(g.call(34, 0x4002, 0x4000, 6), 1);
    EXPECT_EQ(g.result(), 6);
    EXPECT_EQ(g.get_string(0x4000, 8), "ABABABAB");

    EXPECT_EQ(g.call(71, 0x5000, 0x5A, 3), 1);
    EXPECT_EQ(g.result(), 3);
    // The fourth byte is still zero, so the fill wrote exactly 3 bytes. The next fill starts one
    // byte later and must leave the 0x5A at 0x5000 alone.
    EXPECT_EQ(g.read(0x5000, 4), 0x5A5A5A00u);
    g.call(71, 0x5001, 0, 2);
    EXPECT_EQ(g.read(0x5000, 4), 0x5A000000u);

    // A range that leaves memory, or wraps around, is refused before anything is touched.
    uint64_t size = g.m.machine->total_memory;
    // The first two bytes would still fit in memory and the last two would not. The call itself
    // completes with 1; the refusal is in GPR3, as 0 bytes copied.
    EXPECT_EQ(g.call(34, size - 2, 0x4000, 4), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_NE(sink.text().find("Bad address for copy: 4 bytes from 0x0000000000004000 to"),
              std::string::npos);
    // Clears stop_simulation, so the error flag tested below can only come from the fill.
    Start_The_Simulation();
    // 0x5000 plus this length wraps to 0x4EFF, below the start, so comparing only the end address
    // with the memory size would accept it.
    EXPECT_EQ(g.call(71, 0x5000, 1, ~0ull - 0x100), 1);
    EXPECT_EQ(g.result(), 0);
    EXPECT_NE(stop_simulation & STOP_QUARN_ERROR, 0u);
}

TEST(HostFiles, ImplicitFile)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    // Without an open file read and write answer -1.
    g.call(18, 0x3000);
    EXPECT_EQ(g.result(), -1);
    g.put_string(0x2000, "implicit.txt");
    g.put_string(0x2100, "written by the guest");
    // The mode is passed as a character: 0x77 is 'w', like the 'r' used further down.
    EXPECT_EQ(g.call(16, 0x2000, 0x77), 1);
    EXPECT_EQ(g.result(), 0);
    g.call(19, 0x2100, 7);
    EXPECT_EQ(g.result(), 7);
    // Continues 7 bytes into the guest string, just as the file continues after its first 7 bytes:
    // 7 + 4096 gives the size of 4103, and the text joins up again. Zero bytes behind the string
    // do not end the write.
    g.call(19, 0x2100 + 7, 100000); // capped at 4096 bytes
    EXPECT_EQ(g.result(), 4096);
    g.call(17);
    EXPECT_EQ(g.result(), 0);
    std::string text = file_text("implicit.txt");
    EXPECT_EQ(text.size(), 4103u);
    EXPECT_EQ(text.substr(0, 20), "written by the guest");

    g.call(16, 0x2000, 'r');
    g.call(18, 0x8000);
    EXPECT_EQ(g.result(), 4096); // one host buffer's worth
    EXPECT_EQ(g.get_string(0x8000, 20), "written by the guest");
    g.put_string(0x2000, "no/such/dir/file");
    g.call(16, 0x2000, 'r');
    EXPECT_EQ(g.result(), -1);
}

TEST(HostFiles, NumberedFiles)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    g.put_string(0x2000, "numbered.txt");
    g.put_string(0x2100, "w+");
    g.put_string(0x2200, "0123456789");
    g.call(53, 0x2000, 0x2100);
    int64_t file = g.result();
    ASSERT_GE(file, 0);
    // The call passes GPR4 to GPR6, so the file number, fourth argument of the numbered read and
    // write, is placed in GPR7 by hand.
    g.gpr(7) = (uint64_t)file;
    g.call(56, 0x2200, 2, 5); // five items of two bytes
    EXPECT_EQ(g.result(), 5);
    // Offset 2 from the start (whence 0) leaves 8 of the 10 bytes, which is why the read below
    // finds two items of 4.
    g.call(57, (uint64_t)file, 2, 0);
    EXPECT_EQ(g.result(), 0);
    g.call(189, (uint64_t)file);
    EXPECT_EQ(g.result(), 2);
    // Reading 4 items of 4 bytes finds 2 items; the whole 16-byte buffer reaches the guest, the
    // part not read as zeros.
    for (int i = 0; i < 16; i++)
        g.write(0x3000 + (uint64_t)i, 1, 0xEE);
    g.gpr(7) = (uint64_t)file;
    g.call(55, 0x3000, 4, 4);
    EXPECT_EQ(g.result(), 2);
    EXPECT_EQ(g.get_string(0x3000, 16), "23456789");
    EXPECT_EQ(g.read(0x3008, 8), 0u);
    g.call(58, (uint64_t)file);
    EXPECT_NE(g.result(), 0);
    // A size x count that overflows, or passes the limit, is refused.
    g.gpr(7) = (uint64_t)file;
    // The product is 2 to the power 80, which is 0 in 64 bits, so a limit check on the product
    // alone would let it through.
    g.call(55, 0x3000, 1ull << 40, 1ull << 40);
    EXPECT_EQ(g.result(), 0);
    g.gpr(7) = (uint64_t)file;
    g.call(56, 0x3000, SIM_FILE_TRANSFER_LIMIT + 1, 1);
    EXPECT_EQ(g.result(), 0);
    // These refusals are told to the guest through the result only; the simulation is not stopped.
    EXPECT_EQ(stop_simulation, 0u);

    g.call(57, (uint64_t)file, 0, 3);
    EXPECT_EQ(g.result(), -1);
    EXPECT_NE(sink.text().find("FATAL ERROR: SimFileSeek: Bad fseek(whence=3)"), std::string::npos);
    Start_The_Simulation();
    // The file is closed before its text is compared, so that buffered bytes have reached the
    // host. The unchanged ten digits also show that the refused write added nothing.
    g.call(54, (uint64_t)file);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(file_text("numbered.txt"), "0123456789");
    for (uint64_t code : {54, 57, 58, 189}) {
        g.call(code, (uint64_t)file);
        EXPECT_EQ(g.result(), -1);
    }
    g.gpr(7) = 100;
    g.call(55, 0x3000, 1, 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_NE(sink.text().find("SIMSUPPORT: SimFileRead (100): No such file"), std::string::npos);
}

TEST(HostFiles, TheHundredAndFirstFileIsClosedAgain)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    g.put_string(0x2000, "many.txt");
    g.put_string(0x2100, "w");
    int opened = 0;
    // Both conditions are needed: the table is global and may already hold entries, and the bound
    // on i ends the loop if opens keep failing.
    for (int i = 0; i < SIM_FILE_COUNT && FileTable.count < SIM_FILE_COUNT; i++) {
        g.call(53, 0x2000, 0x2100);
        if (g.result() >= 0) opened++;
    }
    ASSERT_EQ(FileTable.count, SIM_FILE_COUNT);
    g.call(54, 1);
    g.call(53, 0x2000, 0x2100);
    EXPECT_EQ(g.result(), 1); // the first free entry
    g.call(53, 0x2000, 0x2100);
    // One past the last valid number, since entries run from 0 to SIM_FILE_COUNT - 1.
    EXPECT_EQ(g.result(), SIM_FILE_COUNT);
    EXPECT_NE(sink.text().find("Too many sim_support files open. Quarn cannot handle"), std::string::npos);
    // Empties the global table, so that later tests in the same process can open files.
    for (int i = 0; i < SIM_FILE_COUNT; i++)
        g.call(54, (uint64_t)i);
    EXPECT_EQ(FileTable.count, 0);
}

TEST(TimeStamps, FiveBigEndianDoublewords)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    // The first call only sets the base for the second one, whose difference is 1250 - 1000 = 250.
    g.t->Instruction_Number = 1000;
    g.call(30, 0x6000);
    EXPECT_EQ(g.result(), 0);
    g.t->Instruction_Number = 1250;
    g.call(30, 0x6000);
    EXPECT_EQ(g.result(), 0);
    EXPECT_EQ(g.read(0x6000, 8), 1250u);
    EXPECT_EQ(g.read(0x6008, 8), 250u);
    EXPECT_LE(g.read(0x6010, 8), 2u);
    uint64_t seconds = g.read(0x6018, 8);
    // The subtraction is unsigned, so a stamp later than the host's clock wraps to a huge value
    // and fails as well.
    EXPECT_LE((uint64_t)time(nullptr) - seconds, 2u);
    EXPECT_EQ(g.read(0x6020, 8), 0u);            // tick 0
    EXPECT_EQ(g.read(0x6018, 1), seconds >> 56); // the first byte is the most significant
}

TEST(StartAndHalt, StartOwnProcessorAndHaltSwitchedOff)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    SinkCapture sink;
    EXPECT_EQ(g.call(64, 0, 0x1000, 5), 1);
    EXPECT_EQ(g.result(), -1);
    EXPECT_NE(sink.text().find("FATAL ERROR: SimStartCPU for your own cpu (0)"), std::string::npos);
    Start_The_Simulation();
    g.call(64, 7, 0x1000, 5);
    EXPECT_EQ(g.result(), -1);
    EXPECT_NE(sink.text().find("you are not simulating enough processors"), std::string::npos);

    // Chunk mode also lets the halt return here, where no kernel job is running that it could
    // block.
    g.t->chunk_mode = 1; // a halt of a thread in chunk mode adds 0x40000000 ticks to its delay
    g.t->chunk_delay = 0;
    g.call(126);
    EXPECT_EQ(g.t->chunk_delay, 0x40000000u);
    g.call(169);
    EXPECT_EQ(Get_BogusHalt(), 0);
    // The delay stays at its earlier value and does not double, so the halt did nothing while
    // switched off.
    g.call(126);
    EXPECT_EQ(g.t->chunk_delay, 0x40000000u);
    // The switch is global and has to be on again for the tests that follow.
    Set_BogusHalt(1);
    g.t->chunk_mode = 0;
}

TEST(MachineInformation, BlockOfSeventyTwoBytes)
{
    // The caches as configured (the hierarchy need not be built): size, sets (size / (ways x
    // line)) and line size of each level; the L2 and L3 sizes are the whole caches.
    struct CacheModel {
        // Declared ahead of g, the model is registered before the machine is built and cleared
        // after the machine is gone, also when an ASSERT leaves the test early.
        CacheModel() { Callbacks_register_cache(); }
        ~CacheModel()
        {
            Callback_Clear_function("Cache");
            Callback_Clear_function("PE");
        }
    } cache_model;
    GuestCall g([](BuiltMachine &b) {
        b.set("cache/l1d/size", "16K");
        b.set("cache/l1i/line_size", "64");
        b.set("cache/l2/size", "512K");
        b.set("cache/l2/num_slices", "2");
        b.set("cache/l2/associativity", "8");
        b.set("cache/l2/rep_mode", "TREE_LRU");
        b.set("cache/l3/size", "4M");
        b.set("cache/l3/num_slices", "1");
    });
    ASSERT_TRUE(g.ok());
    // With all bits set beforehand, a field the call leaves out reads as 0xFFFFFFFF and cannot
    // pass for a value.
    for (int i = 0; i < 72; i += 8)
        g.write(0x7000 + (uint64_t)i, 8, ~0ull);
    EXPECT_EQ(g.call(84, 0x7000), 1);
    EXPECT_EQ(g.read(0x7000, 4), 1u);
    EXPECT_EQ(g.read(0x7004, 4), 2000u); // MHz of the default processor clock
    EXPECT_EQ(g.read(0x7008, 8), g.m.machine->total_memory);
    // Sets are rounded down: L1D 16384 / (4 x 128) = 32, L2 524288 / (8 x 128) = 512 over both
    // slices, L3 4194304 / (12 x 128) = 2730.
    const uint64_t expected[] = {16384, 32, 128, 128,           // L1D: 4 ways of 128-byte lines
                                 32768, 256, 64, 64,            // L1I: 2 ways of 64-byte lines
                                 512 * 1024, 512, 128,          // L2: 8 ways
                                 4 * 1024 * 1024, 2730, 128};   // L3: 12 ways
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(g.read(0x7010 + 4 * (uint64_t)i, 4), expected[i]) << "offset " << 16 + 4 * i;
}

TEST(StartAndHalt, ThreadStartedAtAFunctionDescriptor)
{
    GuestCall g([](BuiltMachine &b) { b.set("processor/number_of_threads", "2"); });
    ASSERT_TRUE(g.ok());
    ThreadState *second = &g.core->threads[1];
    g.core->threads[0].x_threadState = CPU_RUNNING;
    // The descriptor is two doublewords: the entry address, which becomes the PC, and the value
    // for GPR2. The started thread also takes over the caller's GPR30.
    g.write(0x5000, 8, 0x6000);
    g.write(0x5008, 8, 0x7000);
    g.gpr(30) = 0x3030;
    SinkCapture sink;
    EXPECT_EQ(g.call(115, 0x5000, 0x10000, 0x42), 1);
    EXPECT_EQ(g.result(), 115);
    EXPECT_EQ(second->PC.value, 0x6000u);
    EXPECT_EQ(second->GPR[2].value, 0x7000u);
    EXPECT_EQ(second->GPR[3].value, 0x42u);
    EXPECT_EQ(second->GPR[30].value, 0x3030u);
    // The stack pointer starts 112 bytes below a multiple of 0x10000; the test leaves open which
    // multiple it is.
    EXPECT_EQ(second->GPR[1].value % 0x10000, 0x10000u - 112);
    EXPECT_EQ(second->x_threadState, (uint32_t)CPU_RUNNING);
    EXPECT_NE(sink.text().find("Setting Thread 0:1 to be in running state"), std::string::npos);
}

TEST(StartAndHalt, StartAnotherProcessor)
{
    GuestCall g([](BuiltMachine &b) { b.set("cpus", "2"); });
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(GenericMachine__ProcessorCount(g.m.machine), 2);
    ProcessorState *second = GenericMachine__Processor(g.m.machine, 1);
    EXPECT_EQ(g.call(64, 1, 0x2003, 0x55), 1);
    EXPECT_EQ(g.result(), 1);
    ThreadState *started = &second->threads[0];
    // The two low bits of 0x2003 are dropped, as instructions lie on 4-byte boundaries.
    EXPECT_EQ(started->PC.value, 0x2000u);
    EXPECT_EQ(started->GPR[3].value, 0x55u);
    // Both bits of the mask must be set; the other MSR bits are not checked.
    EXPECT_EQ(started->MSR.value & 0x8000000000000002ull, 0x8000000000000002ull);
    EXPECT_EQ(started->x_threadState, (uint32_t)CPU_RUNNING);
}

} // namespace
