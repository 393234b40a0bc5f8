// The Linux system-call emulation of standalone programs, run on a hand-made thread with RAM at 0,
// a console whose lines reach the message sink, and a system-call trigger double.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "devices/console.h"
#include "isa/exec_word.h"
#include "isa/hooks/linux_syscall.h"
#include "exec/pc_triggers.h"
#include "kernel/tsim.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{
// A system-call trigger that takes the call over.
int trigger_calls = 0;
int32_t take_over(void *, ThreadState *, uint64_t, int64_t, int32_t, uint64_t)
{
    trigger_calls++;
    return 1;
}
} // namespace

namespace
{

constexpr uint32_t SC = 0x44000002;
constexpr uint64_t RAM = 0x40000;
constexpr uint64_t MINUS_ONE = ~0ull;
// Linux's error numbers.
constexpr uint64_t NOENT = 2, BADF = 9, NOMEM = 12, FAULT = 14, NOTDIR = 20, INVAL = 22, ROFS = 30,
                   NAMETOOLONG = 36, NOSYS = 38;
constexpr uint32_t CR0_SO = 0x10000000;
// An address past the end of the test's RAM, where no byte can be read or written.
constexpr uint64_t NOWHERE = 0x700000;

class Syscall : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_stop = stop_simulation;
        own_kernel = machine().tsim;
        stop_simulation = 0;
        trigger_calls = 0;
        ew.memory(RAM);
        GenericMachine &m = machine();
        m.memory_region_count = 1;
        m.memory_region_id_shift = 40;
        m.memory_regions[0] = {0, RAM - 1, RAM};
        m.loader_high_memory = 0x20000;
        print_console_output = 1;
        useInline = 0;
    }
    void TearDown() override
    {
        if (console) Console_Quit(console);
        machine().consoles = nullptr;
        machine().tsim = own_kernel; // a test may have put a kernel of its own in
        stop_simulation = saved_stop;
    }

    GenericMachine &machine() { return ew.core.test_machine.machine; }
    void add_console()
    {
        console = Console_Init("syscall-console", &machine());
        if (!Get_Console(&machine())) Set_Console(&machine(), console);
    }
    // Runs the call with GPR0 and the arguments from GPR3 on; GPR3 is left in the thread.
    void call(uint64_t number, std::initializer_list<uint64_t> args = {})
    {
        ew.gpr(0) = number;
        int n = 3;
        for (uint64_t a : args)
            ew.gpr(n++) = a;
        ew.prepare(SC);
        HandleSystemCall(ew.iop);
    }
    void put_string(uint64_t address, const std::string &text)
    {
        for (size_t i = 0; i <= text.size(); i++)
            ew.write(address + i, 1, i < text.size() ? (uint8_t)text[i] : 0);
    }
    void fill(uint64_t address, uint64_t count, uint8_t byte)
    {
        for (uint64_t i = 0; i < count; i++)
            ew.write(address + i, 1, byte);
    }
    std::string get_bytes(uint64_t address, size_t count)
    {
        std::string s;
        for (size_t i = 0; i < count; i++)
            s += (char)ew.read(address + i, 1);
        return s;
    }

    ExecWord ew;
    ConsoleDevice *console = nullptr;
    uint32_t saved_stop = 0;
    tsim_s *own_kernel = nullptr;
};

TEST_F(Syscall, ExitStopsKeepsTheStatusAndTheInstructionStillAdvances)
{
    standalone_mode = 1;
    for (uint64_t number : {1, 234}) {
        stop_simulation = 0;
        ew.t->PC.value = 0x1000;
        ew.gpr(0) = number;
        ew.gpr(3) = 0xFFFFFFFF00000003ull; // the status is the low word of the argument
        EXPECT_EQ(ew.run(SC), 1);
        EXPECT_TRUE(stop_simulation & STOP_EXIT_SYSCALL);
        EXPECT_STREQ(SimStopText(), "exit syscall, ");
        EXPECT_EQ(ew.gpr(3), 3u);
        EXPECT_EQ(ew.t->PC.value, 0x1004u);
    }
    standalone_mode = 0;
}

TEST_F(Syscall, WriteTakesTheWholeBufferAndPrintsOnTheConsole)
{
    add_console();
    std::string sent;
    for (int i = 0; i < 100000; i++)
        sent += (char)('a' + i % 26);
    for (size_t i = 0; i < sent.size(); i++)
        ew.write(0x1000 + i, 1, (uint8_t)sent[i]);
    SinkCapture sink;
    call(4, {1, 0x1000, sent.size()});
    EXPECT_EQ(ew.gpr(3), sent.size());
    Console_Write(console, '\n');
    Console_Flush(console);
    EXPECT_EQ(sink.text(), sent + "\n");
}

TEST_F(Syscall, WriteOfNothingAndToAnUnsupportedDescriptor)
{
    add_console();
    put_string(0x1000, "abc");
    SinkCapture sink;
    call(4, {2, 0x1000, 0});
    EXPECT_EQ(ew.gpr(3), 0u);
    // A count that is negative as a size of the program's width is an invalid argument.
    for (bool wide : {true, false}) {
        if (!wide) ew.mode32();
        for (uint64_t count : {(uint64_t)-5, MINUS_ONE, wide ? (uint64_t)1 << 63 : (uint64_t)0xFFFFFFFF}) {
            ew.cr() = 0;
            call(4, {2, 0x1000, count});
            EXPECT_EQ(ew.gpr(3), INVAL) << count;
            EXPECT_EQ(ew.cr(), CR0_SO) << count;
        }
    }
    ew.mode64();
    ew.gpr(3) = 0;
    call(4, {0, 0x1000, 3});
    EXPECT_EQ(ew.gpr(3), 0u); // untouched
    EXPECT_TRUE(stop_simulation & STOP_QUARN_ERROR);
    EXPECT_NE(sink.text().find("FATAL ERROR: SYSCALL: write cannot handle fd == 0 yet."), std::string::npos);
    EXPECT_EQ(sink.text().find("abc"), std::string::npos);
}

TEST_F(Syscall, WriteStopsPrintingAtUnreadableMemory)
{
    add_console();
    for (int i = 0; i < 4; i++)
        ew.write(RAM - 4 + i, 1, (uint8_t)"okay"[i]);
    SinkCapture sink;
    call(4, {1, RAM - 4, 10}); // the bytes after the RAM's end are not there: a short write
    EXPECT_EQ(ew.gpr(3), 4u);
    Console_Write(console, '\n');
    Console_Flush(console);
    // The console shows the four readable bytes and nothing more.
    std::string text = sink.text();
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text.substr(text.size() - 5), "okay\n") << text;
}

TEST_F(Syscall, WithoutConsoleWriteStillCountsAndWritevAnswersZero)
{
    call(4, {1, 0x1000, 5000});
    EXPECT_EQ(ew.gpr(3), 5000u);
    call(146, {1, 0x2000, 2});
    EXPECT_EQ(ew.gpr(3), 0u);
}

TEST_F(Syscall, WritevPrintsEachSegmentInTheGuestByteOrder)
{
    add_console();
    put_string(0x3000, "hello, ");
    put_string(0x3100, "vector\n");
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        auto word = [&](uint64_t address, uint64_t value) {
            ew.write(address, 8, little ? __builtin_bswap64(value) : value);
        };
        word(0x2000, 0x3000);
        word(0x2008, 7);
        word(0x2010, 0x3100);
        word(0x2018, 7);
        word(0x2020, 0x3000);
        word(0x2028, 0); // nothing written
        if (little) ew.little_endian();
        SinkCapture sink;
        call(146, {1, 0x2000, 3});
        EXPECT_EQ(ew.gpr(3), 14u);
        EXPECT_EQ(sink.text(), "hello, vector\n");
    }
}

TEST_F(Syscall, WritevOfMoreThan1024EntriesIsInvalidAndWritesNothing)
{
    add_console();
    put_string(0x3000, "x");
    for (uint64_t i = 0; i < 1025; i++) {
        ew.write(0x4000 + 16 * i, 8, 0x3000);
        ew.write(0x4008 + 16 * i, 8, 1);
    }
    SinkCapture sink;
    for (uint64_t count : {1025ull, 0x7FFFFFFFull, 0xFFFFFFFFull}) {
        call(146, {1, 0x4000, count});
        EXPECT_EQ(ew.gpr(3), 22u) << count;
        EXPECT_EQ(ew.cr() & 0x10000000u, 0x10000000u) << count;
    }
    Console_Write(console, '\n');
    Console_Flush(console);
    EXPECT_EQ(sink.text(), "\n");
    call(146, {1, 0x4000, 1024}); // the limit itself is served
    EXPECT_EQ(ew.gpr(3), 1024u);
    EXPECT_EQ(ew.cr() & 0x10000000u, 0u);
}

TEST_F(Syscall, WritevToAnotherDescriptorFails)
{
    add_console();
    SinkCapture sink;
    call(146, {5, 0x2000, 1});
    EXPECT_EQ(ew.gpr(3), MINUS_ONE);
    EXPECT_NE(sink.text().find("FATAL ERROR: SYSCALL: writev cannot handle fd == 5 yet."), std::string::npos);
}

// The program has no file system: the terminal is standard output, any other path does not exist
// (EROFS when the file is to be made); an unreadable path is EFAULT, one too long ENAMETOOLONG.
TEST_F(Syscall, OpenKnowsOnlyTheTerminal)
{
    const std::string longest(4095, 'a');
    struct Case {
        std::string path;
        uint64_t flags, result;
        bool failed;
    } cases[] = {
        {"/dev/tty", 2, 1, false},
        {"/dev/null", 0, NOENT, true},
        {"/dev/tty0", 2, NOENT, true},
        {"", 0, NOENT, true},
        {"out.txt", 0101, ROFS, true},
        {longest, 0, NOENT, true},
        {longest + "b", 0, NAMETOOLONG, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        put_string(0x10000, c.path);
        ew.cr() = c.failed ? 0 : CR0_SO;
        call(5, {0x10000, c.flags});
        EXPECT_EQ(ew.gpr(3), c.result);
        EXPECT_EQ(ew.cr(), c.failed ? CR0_SO : 0u);
    }
    for (uint64_t address : {(uint64_t)0, NOWHERE}) { // no path at all
        call(5, {address, 0});
        EXPECT_EQ(ew.gpr(3), FAULT) << address;
        EXPECT_EQ(ew.cr(), CR0_SO);
    }
    // openat, the C library's way: a relative path goes from the working directory; from any other
    // descriptor it is EBADF, or ENOTDIR from a standard stream.
    const uint64_t here = (uint64_t)-100;
    struct AtCase {
        uint64_t directory;
        std::string path;
        uint64_t result;
    } at_cases[] = {
        {here, "/dev/tty", 1},   {here, "missing", NOENT}, {5, "/dev/tty", 1}, {5, "relative", BADF},
        {1, "relative", NOTDIR}, {5, "/missing", NOENT},   {5, "", NOENT},
    };
    for (const AtCase &c : at_cases) {
        put_string(0x10000, c.path);
        call(286, {c.directory, 0x10000, 0});
        EXPECT_EQ(ew.gpr(3), c.result) << c.directory << " " << c.path;
        EXPECT_EQ(ew.cr(), c.result == 1 ? 0u : CR0_SO) << c.directory << " " << c.path;
    }
}

TEST_F(Syscall, IdentityCallsAnswerOneAndQuietCallsZero)
{
    // getpid, getuid, getgid, geteuid, getegid, and the thread's id (gettid, set_tid_address), the
    // process's number as Linux numbers a process's first thread.
    for (uint64_t number : {20, 24, 47, 49, 50, 207, 232}) {
        ew.gpr(3) = 99;
        call(number);
        EXPECT_EQ(ew.gpr(3), 1u) << number;
    }
    // ioctl of a standard stream with a request outside the terminal's group; mprotect.
    for (uint64_t number : {54, 125}) {
        ew.gpr(3) = 99;
        call(number, {1, 99});
        EXPECT_EQ(ew.gpr(3), 0u) << number;
    }
}

TEST_F(Syscall, BrkOnlyRaisesTheBreakInsideMemory)
{
    struct Case {
        const char *what;
        uint64_t argument, result, brk;
    } cases[] = {
        {"report", 0, 0x20000, 0x20000},
        {"higher", 0x30000, 0x30000, 0x30000},
        {"lower", 0x10000, 0x10000, 0x30000},
        {"outside: the program's break, as Linux answers", RAM + 0x1000, 0x10000, 0x30000},
        {"report again: the lowered break", 0, 0x10000, 0x30000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        call(45, {c.argument});
        EXPECT_EQ(ew.gpr(3), c.result);
        EXPECT_EQ(machine().loader_high_memory, c.brk);
    }
}

// The break never goes below the program's initial break, into its own data: as Linux, the
// unchanged break answers.
TEST_F(Syscall, BrkKeepsOutOfTheProgram)
{
    machine().break_floor = 0x20000;
    struct Case {
        uint64_t argument, result;
    } cases[] = {
        {0x1000, 0x20000}, {0x1FFFF, 0x20000}, {0x24000, 0x24000}, {0x21000, 0x21000}, {0x18000, 0x21000},
    };
    for (const Case &c : cases) {
        call(45, {c.argument});
        EXPECT_EQ(ew.gpr(3), c.result) << c.argument;
    }
}

TEST_F(Syscall, MmapHandsOutTheBreak)
{
    const uint64_t anonymous = 0x22;
    machine().loader_high_memory = 0x10000;
    call(90, {0, 0x10000, 3, anonymous, MINUS_ONE, 0});
    EXPECT_EQ(ew.gpr(3), 0x10000u);
    call(90, {0, 0x10000, 3, anonymous, MINUS_ONE, 0});
    EXPECT_EQ(ew.gpr(3), 0x20000u);
    EXPECT_EQ(machine().loader_high_memory, 0x30000u);
    call(90, {0, 0x10001, 3, anonymous, MINUS_ONE, 0}); // would end outside memory
    EXPECT_EQ(ew.gpr(3), 12u);                          // NOMEM
    EXPECT_EQ(machine().loader_high_memory, 0x30000u);
    call(90, {0, 0x8000, 3, 0x2, 1, 0}); // a mapping of a descriptor the program has takes the break
    EXPECT_EQ(ew.gpr(3), 0x30000u);
    EXPECT_EQ(machine().loader_high_memory, 0x38000u);
    // A file mapping whose length would wrap the mark is refused too: the next mapping does not
    // get memory an earlier one holds.
    call(90, {0, ~0ull - 0x7FFF, 3, 0x2, 1, 0});
    EXPECT_EQ(ew.gpr(3), 12u);
    call(90, {0, 0x8000, 3, anonymous, MINUS_ONE, 0}); // up to the last byte of memory
    EXPECT_EQ(ew.gpr(3), 0x38000u);
    EXPECT_EQ(machine().loader_high_memory, 0x40000u);
}

TEST_F(Syscall, AnonymousMappingsCoverWholePages)
{
    const uint64_t anonymous = 0x22;
    struct Case {
        uint64_t high, length, result, new_high;
    } cases[] = {
        {0x11234, 0x10, 0x12000, 0x13000},   // an unaligned break is rounded up, the length too
        {0x13000, 0x1001, 0x13000, 0x15000}, // an aligned break is the mapping's start
        {0x15000, 0x20000, 0x15000, 0x35000},
        {0x35001, 0xB000, NOMEM, 0x35001},          // would end outside memory
        {0x20000, ~0ull - 0x800, NOMEM, 0x20000},   // the length wraps when rounded
        {0x20000, ~0ull - 0x1FFFF, NOMEM, 0x20000}, // the end wraps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.high);
        machine().loader_high_memory = c.high;
        machine().program_break = machine().mapping_floor = 0;
        call(90, {0, c.length, 3, anonymous, MINUS_ONE, 0});
        EXPECT_EQ(ew.gpr(3), c.result);
        EXPECT_EQ(machine().loader_high_memory, c.new_high);
    }
}

// A fixed mapping lies at its address or fails: anonymous memory there that was handed out before
// reads as zeros, what lies above the mark is left as it is, and neither a later mapping nor the
// break reaches into it.
TEST_F(Syscall, FixedMappingsLieWhereAsked)
{
    const uint64_t fixed = 0x32; // MAP_FIXED | MAP_ANONYMOUS | MAP_PRIVATE
    machine().loader_high_memory = 0x10000;
    call(45, {0});
    fill(0x8000, 0x4000, 0xAA); // 0x8000..0x10000 handed out (the program), 0x10000.. not yet
    fill(0x10000, 0x1000, 0xBB);
    call(90, {0x9000, 0x8000, 3, fixed, MINUS_ONE, 0});
    EXPECT_EQ(ew.gpr(3), 0x9000u);
    EXPECT_EQ(ew.read(0x8FFF, 1), 0xAAu);
    EXPECT_EQ(ew.read(0x9000, 8), 0u);
    EXPECT_EQ(ew.read(0xBFF8, 8), 0u);
    EXPECT_EQ(ew.read(0x10000, 1), 0xBBu); // above the mark: never handed out, not touched
    EXPECT_EQ(machine().loader_high_memory, 0x11000u);
    call(90, {0, 0x1000, 3, 0x22, MINUS_ONE, 0}); // the next mapping comes after it
    EXPECT_EQ(ew.gpr(3), 0x11000u);
    call(45, {0x10800}); // the break may not grow into the fixed mapping
    EXPECT_EQ(ew.gpr(3), 0x10000u);

    call(90, {0x30000, 0x2000, 3, fixed, MINUS_ONE, 0}); // far above the mark
    EXPECT_EQ(ew.gpr(3), 0x30000u);
    EXPECT_EQ(machine().loader_high_memory, 0x32000u);
    struct Case {
        uint64_t start, length, result;
    } refused[] = {
        {0x30800, 0x1000, INVAL},      // not on a page boundary
        {RAM - 0x1000, 0x2000, NOMEM}, // ends outside memory
        {NOWHERE, 0x1000, NOMEM},
    };
    for (const Case &c : refused) {
        ew.cr() = 0;
        call(90, {c.start, c.length, 3, fixed, MINUS_ONE, 0});
        EXPECT_EQ(ew.gpr(3), c.result) << c.start;
        EXPECT_EQ(ew.cr(), CR0_SO) << c.start;
    }
    EXPECT_EQ(machine().loader_high_memory, 0x32000u);
}

TEST_F(Syscall, BrkNeverGrowsIntoMappedMemory)
{
    const uint64_t anonymous = 0x22;
    machine().loader_high_memory = 0x10000;
    call(45, {0});
    EXPECT_EQ(ew.gpr(3), 0x10000u);
    call(45, {0x11800}); // the program's heap grows to 0x11800
    EXPECT_EQ(ew.gpr(3), 0x11800u);
    call(90, {0, 0x4000, 3, anonymous, MINUS_ONE, 0}); // a mapping at 0x12000..0x16000
    EXPECT_EQ(ew.gpr(3), 0x12000u);
    EXPECT_EQ(machine().loader_high_memory, 0x16000u);
    call(45, {0x11F00}); // still below the mapping
    EXPECT_EQ(ew.gpr(3), 0x11F00u);
    for (uint64_t address : {0x12100ull, 0x17000ull}) { // into or over the mapping: refused
        call(45, {address});
        EXPECT_EQ(ew.gpr(3), 0x11F00u) << address;
    }
    EXPECT_EQ(machine().loader_high_memory, 0x16000u);
    call(45, {0x11000}); // the heap may shrink
    EXPECT_EQ(ew.gpr(3), 0x11000u);
    call(45, {0}); // the break reported is the program's, below the mapping
    EXPECT_EQ(ew.gpr(3), 0x11000u);
    call(45, {0x18000}); // and it still may not grow over the mapping
    EXPECT_EQ(ew.gpr(3), 0x11000u);
    EXPECT_EQ(machine().loader_high_memory, 0x16000u);
}

// Pages of mappings given back (munmap) are handed out again, lowest first and cleared, before
// memory above the mappings; the break may grow over them once no mapping lies between, and then
// they are the heap's. Pages that are not the program's mappings (its heap) are left alone.
TEST_F(Syscall, MunmapGivesPagesBackForMmapAndTheBreak)
{
    const uint64_t anonymous = 0x22;
    auto mmap = [&](uint64_t length) {
        call(90, {0, length, 3, anonymous, MINUS_ONE, 0});
        return ew.gpr(3);
    };
    machine().loader_high_memory = machine().break_floor = 0x10000;
    EXPECT_EQ(mmap(0x4000), 0x10000u);
    EXPECT_EQ(mmap(0x4000), 0x14000u);
    EXPECT_EQ(mmap(0x4000), 0x18000u);
    fill(0x10000, 0xC000, 0x5A);
    call(91, {0x10000, 0x4000});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(machine().mapping_floor, 0x14000u); // the lowest mapping left
    call(91, {0x18000, 0x3001});                  // a length rounds up to whole pages
    EXPECT_EQ(machine().loader_high_memory, 0x1C000u);
    EXPECT_EQ(mmap(0x5000), 0x1C000u); // no range given back holds it: above the mappings
    EXPECT_EQ(mmap(0x3000), 0x10000u); // the lowest that holds it, cleared
    EXPECT_EQ(get_bytes(0x10000, 0x3000), std::string(0x3000, '\0'));
    EXPECT_EQ(ew.read(0x13000, 1), 0x5Au); // the rest of the range stays given back, untouched
    EXPECT_EQ(mmap(0x4000), 0x18000u);     // [0x13000, 0x14000) is too short: the next range
    EXPECT_EQ(machine().unmapped_count, 1u);
    EXPECT_EQ(machine().loader_high_memory, 0x21000u);
    // The heap: the break may grow up to the lowest mapping, over the pages given back below it.
    call(91, {0x10000, 0x3000});
    call(45, {0x13800});
    EXPECT_EQ(ew.gpr(3), 0x13800u);
    EXPECT_EQ(mmap(0x3000), 0x21000u); // [0x10000, 0x14000) is now the heap's
    call(91, {0x10000, 0x3000});       // and munmap leaves the heap alone
    EXPECT_EQ(machine().unmapped_count, 0u);
    EXPECT_EQ(mmap(0x1000), 0x24000u);
    // As Linux: an address off a page boundary, no length or a range that wraps is EINVAL.
    for (const auto &[address, length] : {std::pair{0x10001ull, 0x1000ull}, std::pair{0x10000ull, 0ull},
                                          std::pair{0xFFFFFFFFFFFFF000ull, 0x2000ull}}) {
        ew.cr() = 0;
        call(91, {address, length});
        EXPECT_EQ(ew.gpr(3), INVAL) << address;
        EXPECT_EQ(ew.cr(), CR0_SO) << address;
    }
}

// futex with no other thread: a wake finds nobody, a wait on a word that differs answers EAGAIN,
// a timed wait times out, and a wait without a time-out stops the run instead of waiting for ever.
TEST_F(Syscall, FutexWithoutOtherThreads)
{
    constexpr uint64_t AGAIN = 11, TIMEDOUT = 110, WORD = 0x2000, TIMEOUT = 0x2100;
    ew.write(WORD, 4, 5);
    ew.write(TIMEOUT, 8, 0);
    ew.write(TIMEOUT + 8, 8, 1000);
    const struct {
        uint64_t op, value, timeout, result;
    } cases[] = {
        {1, 1, 0, 0},              // FUTEX_WAKE
        {1 | 128, 1, 0, 0},        // private
        {0, 4, 0, AGAIN},          // FUTEX_WAIT on a word that differs
        {0, 5, TIMEOUT, TIMEDOUT}, // that nothing can end, with a time-out
        {9, 5, TIMEOUT, INVAL},    // FUTEX_WAIT_BITSET with no bits
        {1 | 256, 1, 0, NOSYS},    // the real-time clock with a wake
        {6, 0, 0, NOSYS},          // FUTEX_LOCK_PI
        {0, 5, NOWHERE, FAULT},    // a time-out that cannot be read
        {0 | 256, 5, 0, NOSYS},    // the real-time clock is the bitset wait's alone
    };
    for (const auto &c : cases) {
        call(221, {WORD, c.op, c.value, c.timeout, 0, 0});
        EXPECT_EQ(ew.gpr(3), c.result) << c.op << " " << c.value;
    }
    SinkCapture sink;
    stop_simulation = 0;
    call(221, {WORD, 0, 5, 0, 0, 0});
    EXPECT_TRUE(stop_simulation & STOP_QUARN_ERROR);
    EXPECT_NE(
        sink.text().find("futex wait at 0x0000000000002000 for the value 5 it holds, with no other thread to "
                         "change it or to wake this one: the program would wait for ever"),
        std::string::npos)
        << sink.text();
}

// futex's errors in Linux's order: counts, then each word's address (EINVAL off a 4-byte boundary,
// EFAULT outside memory); FUTEX_WAKE_OP does its operation before it looks at the comparison, so an
// unknown comparison answers ENOSYS with the word changed, an unknown operation with it unchanged.
TEST_F(Syscall, FutexErrorsAsLinux)
{
    constexpr uint64_t WORD = 0x2000, WORD2 = 0x2008;
    constexpr uint64_t NEGATIVE = 0xFFFFFFFF; // -1 as the int Linux reads the counts as
    auto wake_op = [](uint64_t op, uint64_t compare, uint64_t argument) {
        return op << 28 | compare << 24 | argument << 12;
    };
    const struct {
        const char *what;
        uint64_t op, value, timeout, address2, value3, address, result, word2;
    } cases[] = {
        {"wake outside memory", 1, 1, 0, 0, 0, NOWHERE, FAULT, 7},
        {"private wake outside memory", 1 | 128, 1, 0, 0, 0, NOWHERE, FAULT, 7},
        {"wake off a word boundary", 1, 1, 0, 0, 0, WORD + 2, INVAL, 7},
        {"requeue of a negative count", 3, 1, NEGATIVE, WORD2, 0, WORD, INVAL, 7},
        {"requeue waking a negative count", 3, NEGATIVE, 1, WORD2, 0, WORD, INVAL, 7},
        {"compare-requeue of a negative count", 4, 1, NEGATIVE, WORD2, 5, WORD, INVAL, 7},
        {"requeue to outside memory", 3, 1, 1, NOWHERE, 0, WORD, FAULT, 7},
        {"compare-requeue to outside memory", 4, 1, 1, NOWHERE, 5, WORD, FAULT, 7},
        {"requeue", 3, 1, 1, WORD2, 0, WORD, 0, 7},
        {"wake-op adding 3, comparison 6", 5, 1, 1, WORD2, wake_op(1, 6, 3), WORD, NOSYS, 10},
        {"wake-op adding 3, comparison 15", 5, 1, 1, WORD2, wake_op(1, 15, 3), WORD, NOSYS, 10},
        {"wake-op of operation 5", 5, 1, 1, WORD2, wake_op(5, 0, 3), WORD, NOSYS, 7},
        {"wake-op to outside memory", 5, 1, 1, NOWHERE, wake_op(1, 0, 3), WORD, FAULT, 7},
        {"wake-op setting 1 << 3", 5, 1, 1, WORD2, wake_op(8, 0, 3), WORD, 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ew.write(WORD, 4, 5);
        ew.write(WORD2, 4, 7);
        call(221, {c.address, c.op, c.value, c.timeout, c.address2, c.value3});
        EXPECT_EQ(ew.gpr(3), c.result);
        EXPECT_EQ(ew.read(WORD2, 4), c.word2);
    }
}

// Neither the break nor a mapping reaches into the stack's reserve, and no fixed mapping replaces
// what the loader placed below the initial break; each case starts from a break at 0x20000.
TEST_F(Syscall, NoBreakOrMappingReachesTheStackOrTheProgram)
{
    const uint64_t anonymous = 0x22, fixed = 0x32;
    struct Case {
        const char *what;
        uint64_t number;
        std::initializer_list<uint64_t> args;
        uint64_t result;
    } cases[] = {
        {"brk up to the reserve", 45, {0x30000}, 0x30000},
        {"brk into the reserve", 45, {0x30001}, 0x20000},
        {"brk near the stack", 45, {0x3F000}, 0x20000},
        {"mmap up to the reserve", 90, {0, 0x10000, 3, anonymous, MINUS_ONE, 0}, 0x20000},
        {"mmap into the reserve", 90, {0, 0x10001, 3, anonymous, MINUS_ONE, 0}, NOMEM},
        {"fixed mapping below the reserve", 90, {0x2F000, 0x1000, 3, fixed, MINUS_ONE, 0}, 0x2F000},
        {"fixed mapping into the reserve", 90, {0x2F000, 0x2000, 3, fixed, MINUS_ONE, 0}, NOMEM},
        {"fixed mapping on the stack", 90, {0x38000, 0x1000, 3, fixed, MINUS_ONE, 0}, NOMEM},
        {"fixed mapping over the program's end", 90, {0xF000, 0x2000, 3, fixed, MINUS_ONE, 0}, NOMEM},
        {"fixed mapping over its auxiliary vector", 90, {0x7000, 0x2000, 3, fixed, MINUS_ONE, 0}, NOMEM},
        {"fixed mapping below it all", 90, {0x6000, 0x1000, 3, fixed, MINUS_ONE, 0}, 0x6000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GenericMachine &m = machine();
        m.break_floor = 0x10000;
        m.loader_high_memory = m.program_break = 0x20000;
        m.mapping_floor = 0;
        m.loader_lowest_address = 0x8000;
        m.stack_floor = 0x30000;
        call(c.number, c.args);
        EXPECT_EQ(ew.gpr(3), c.result);
    }
    machine().loader_lowest_address = ~0ull;
    machine().stack_floor = 0;
}

TEST_F(Syscall, GettimeofdayWritesTheCoreClockTime)
{
    tsim_s kernel{};
    kernel.now = 2500000123ull;
    machine().tsim = &kernel;
    FreqSpec clock;
    Initialize_FreqSpec(&clock);
    Define_FreqSpec_Frequency(&clock, 1000000000);
    ew.core.core->core_freq = &clock;

    ew.gpr(3) = 0x800;
    ew.cr() = 0x10000000; // SO left over from an earlier call
    call(78, {0x800});
    EXPECT_EQ(ew.read(0x800, 8), 2u);
    EXPECT_EQ(ew.read(0x808, 8), 500000u);
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.cr(), 0u);

    ew.mode32();
    call(78, {0x900});
    EXPECT_EQ(ew.read(0x900, 4), 2u);
    EXPECT_EQ(ew.read(0x904, 4), 500000u);

    ew.mode64();
    ew.little_endian();
    call(78, {0xA00});
    EXPECT_EQ(ew.read(0xA00, 8), __builtin_bswap64(2));
    EXPECT_EQ(ew.read(0xA08, 8), __builtin_bswap64(500000));

    // The time zone: Greenwich without daylight saving. Either record may be absent; one outside
    // memory is EFAULT.
    fill(0xB00, 16, 0xAA);
    fill(0, 16, 0xAA);
    call(78, {0, 0xB00});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.read(0xB00, 8), 0u);
    EXPECT_EQ(ew.read(0xB08, 8), 0xAAAAAAAAAAAAAAAAu);
    EXPECT_EQ(ew.read(0, 8), 0xAAAAAAAAAAAAAAAAu); // no time written at 0
    using Records = std::pair<uint64_t, uint64_t>;
    for (auto [time, zone] : {Records{NOWHERE, 0}, Records{0xA00, NOWHERE}, Records{RAM - 8, 0}}) {
        ew.cr() = 0;
        call(78, {time, zone});
        EXPECT_EQ(ew.gpr(3), FAULT);
        EXPECT_EQ(ew.cr(), CR0_SO);
    }
    ew.core.core->core_freq = nullptr;
}

TEST_F(Syscall, TimeOfDayArithmetic)
{
    uint64_t s, us;
    Syscall_Time_Of_Day(2500000123ull, 1000000000, &s, &us);
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(us, 500000u);
    Syscall_Time_Of_Day(1500, 1000, &s, &us); // below 1 MHz: no microseconds
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(us, 0u);
    Syscall_Time_Of_Day(1500, 0, &s, &us); // unknown frequency
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(us, 0u);
}

TEST_F(Syscall, ReadlinkNamesTheProgramWithinTheBuffer)
{
    put_string(0x1000, "/proc/self/exe");
    fill(0x2000, 16, 0xAA);
    call(85, {0x1000, 0x2000, 4096});
    EXPECT_EQ(ew.gpr(3), 8u);
    EXPECT_EQ(get_bytes(0x2000, 9), "/exename\xAA");

    fill(0x2000, 16, 0xAA);
    call(85, {0x1000, 0x2000, 3}); // a short buffer is not overrun
    EXPECT_EQ(ew.gpr(3), 3u);
    EXPECT_EQ(get_bytes(0x2000, 4), "/ex\xAA");

    SinkCapture sink;
    put_string(0x1000, "/etc/passwd");
    call(85, {0x1000, 0x2000, 4096});
    EXPECT_EQ(ew.gpr(3), MINUS_ONE);
    EXPECT_NE(sink.text().find("FATAL ERROR: SYSCALL: readlink cannot handle path != /proc/self/exe yet."),
              std::string::npos);
}

TEST_F(Syscall, UnameWritesExactlyItsRecord)
{
    fill(0x1000, 400, 0xAA);
    call(122, {0x1000});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(get_bytes(0x1000, 6), std::string("Linux\0", 6));
    EXPECT_EQ(get_bytes(0x1000 + 65, 10), std::string("localhost\0", 10));
    EXPECT_EQ(get_bytes(0x1000 + 130, 7), std::string("2.6.32\0", 7));
    EXPECT_EQ(get_bytes(0x1000 + 195, 13), std::string("Quarn-System\0", 13));
    EXPECT_EQ(get_bytes(0x1000 + 260, 4), std::string("ppc\0", 4));
    EXPECT_EQ(ew.read(0x1000 + 324, 1), 0u);
    EXPECT_EQ(ew.read(0x1000 + 325, 1), 0xAAu);
}

TEST_F(Syscall, FileStatusRecordsFromTheHost)
{
    // The program's standard input is the simulator's: the test puts a file of 5 bytes there.
    char path[] = "/tmp/quarn-syscall-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "12345", 5), 5);
    const int saved_input = dup(0);
    ASSERT_EQ(dup2(file, 0), 0);
    const int fd = 0;

    fill(0x1000, 128, 0xAA);
    call(108, {(uint64_t)fd, 0x1000});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.read(0x1000 + 48, 8), 5u); // size
    EXPECT_EQ(ew.read(0x1000 + 24, 4) & 0xF000, 0x8000u); // a regular file
    EXPECT_EQ(ew.read(0x1000 + 36, 4), 0xAAAAAAAAu); // not written
    EXPECT_EQ(ew.read(0x1000 + 120, 8), 0xAAAAAAAAAAAAAAAAu);

    ew.mode32();
    fill(0x1000, 128, 0xAA);
    call(108, {(uint64_t)fd, 0x1000});
    EXPECT_EQ(ew.read(0x1000 + 28, 4), 5u);
    EXPECT_EQ(ew.read(0x1000 + 44, 4), 0xAAAAAAAAu);

    fill(0x1000, 128, 0xAA);
    call(197, {(uint64_t)fd, 0x1000});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.read(0x1000 + 44, 8), 5u);
    EXPECT_EQ(ew.read(0x1000 + 12, 4), 0u);
    EXPECT_EQ(ew.read(0x1000 + 2, 8), 0xAAAAAAAAAAAAAAAAu); // bytes 2..11 are skipped

    // A little-endian guest reads its numbers in its own byte order.
    ew.mode64();
    ew.little_endian();
    fill(0x1000, 128, 0xAA);
    call(108, {(uint64_t)fd, 0x1000});
    EXPECT_EQ(ew.read(0x1000 + 48, 8), __builtin_bswap64(5));
    call(197, {(uint64_t)fd, 0x1000});
    EXPECT_EQ(ew.read(0x1000 + 44, 8), __builtin_bswap64(5));
    ew.t->MSR.value &= ~MSR_LE;

    // stat64: an all-zero record, the path read at a physical address.
    put_string(0x800, "/anything");
    fill(0x1000, 128, 0xAA);
    call(195, {0x800, 0x1000});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.read(0x1000 + 44, 8), 0u);
    EXPECT_EQ(ew.read(0x1000 + 88, 8), 0u);
    EXPECT_EQ(ew.read(0x1000 + 60, 4), 0xAAAAAAAAu);

    dup2(saved_input, 0);
    close(saved_input);
    close(file);
    unlink(path);
}

// newfstatat with an empty path and AT_EMPTY_PATH (the C library's fstat) writes the whole record
// of the standard stream's host status; a named path is not served, and an empty one without the
// flag names nothing. isatty's terminal request on a stream that is no terminal fails with ENOTTY.
TEST_F(Syscall, NewfstatatAndTerminalChecksOfTheStandardStreams)
{
    constexpr uint64_t NOTTY = 25, EMPTY_PATH = 0x1000, TCGETS = 0x402C7413;
    char path[] = "/tmp/quarn-syscall-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "12345", 5), 5);
    const int saved_input = dup(0);
    ASSERT_EQ(dup2(file, 0), 0);
    put_string(0x800, "");
    put_string(0x900, "/etc/passwd");

    fill(0x1000, 160, 0xAA);
    call(291, {0, 0x800, 0x1000, EMPTY_PATH});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.read(0x1000 + 48, 8), 5u);               // size
    EXPECT_EQ(ew.read(0x1000 + 24, 4) & 0xF000, 0x8000u); // a regular file
    EXPECT_EQ(ew.read(0x1000 + 36, 4), 0u);               // the whole record, padding included
    EXPECT_LT(ew.read(0x1000 + 96, 8), 1000000000u);      // modification nanoseconds
    EXPECT_EQ(ew.read(0x1000 + 136, 8), 0u);
    EXPECT_EQ(ew.read(0x1000 + 144, 8), 0xAAAAAAAAAAAAAAAAu); // and no further
    // A 32-bit program's stat64: mode at 16, size at 48, 104 bytes.
    ew.mode32();
    fill(0x1000, 160, 0xAA);
    call(291, {0, 0x800, 0x1000, EMPTY_PATH});
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(ew.read(0x1000 + 16, 4) & 0xF000, 0x8000u);
    EXPECT_EQ(ew.read(0x1000 + 48, 8), 5u);
    EXPECT_EQ(ew.read(0x1000 + 104, 8), 0xAAAAAAAAAAAAAAAAu);
    ew.mode64();

    const struct {
        const char *what;
        std::initializer_list<uint64_t> args;
        uint64_t result;
    } cases[] = {
        {"a named path", {0, 0x900, 0x1000, EMPTY_PATH}, NOSYS},
        {"an empty path without AT_EMPTY_PATH", {0, 0x800, 0x1000, 0}, NOENT},
        {"a descriptor not opened", {5, 0x800, 0x1000, EMPTY_PATH}, BADF},
        {"an unreadable path", {0, NOWHERE, 0x1000, EMPTY_PATH}, FAULT},
        {"a record outside memory", {0, 0x800, NOWHERE, EMPTY_PATH}, FAULT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fill(0x1000, 16, 0xAA);
        ew.cr() = 0;
        call(291, c.args);
        EXPECT_EQ(ew.gpr(3), c.result);
        EXPECT_EQ(ew.cr(), CR0_SO);
        EXPECT_EQ(ew.read(0x1000, 8), 0xAAAAAAAAAAAAAAAAu);
    }

    // isatty(0) on the file: ENOTTY; a descriptor the program does not have: EBADF.
    call(54, {0, TCGETS, 0x1000});
    EXPECT_EQ(ew.gpr(3), NOTTY);
    call(54, {7, TCGETS, 0x1000});
    EXPECT_EQ(ew.gpr(3), BADF);

    dup2(saved_input, 0);
    close(saved_input);
    close(file);
    unlink(path);
}

// kill, tkill and tgkill reach the program alone (process and thread 1): a signal whose default
// action is to do nothing does nothing, another target does not exist, and bad numbers are EINVAL.
// (A signal that ends the program ends the process: the runner's tests see its status.)
TEST_F(Syscall, SignalsToTheProgramItself)
{
    constexpr uint64_t SRCH = 3, SIGCHLD_ = 17, SIGWINCH_ = 28, SIGTSTP_ = 20;
    const struct {
        uint64_t number;
        std::initializer_list<uint64_t> args;
        uint64_t result;
    } cases[] = {
        {37, {1, 0}, 0},             // kill(getpid(), 0): the process exists
        {37, {0, SIGCHLD_}, 0},      // its own group, a signal it ignores
        {250, {1, 1, SIGWINCH_}, 0}, // tgkill
        {208, {1, SIGCHLD_}, 0},     // tkill
        {37, {2, 6}, SRCH},          // no other process
        {37, {MINUS_ONE, 6}, SRCH},  // nor any it may signal beside itself
        {250, {1, 2, 6}, SRCH},      // no other thread
        {208, {0, 6}, INVAL},        // a thread number of 0
        {250, {1, 1, 65}, INVAL},    // a signal number past 64
        {37, {1, MINUS_ONE}, INVAL}, // a negative signal number
        {37, {1, SIGTSTP_}, NOSYS},  // nothing would continue a stopped program
    };
    for (const auto &c : cases) {
        call(c.number, c.args);
        EXPECT_EQ(ew.gpr(3), c.result) << c.number << " " << *(c.args.begin() + 1);
    }
}

// A full table of the ranges given back takes a range that joins one of its own and refuses one that
// would need a place of its own (ENOMEM, as Linux past a process's count of areas), forgetting none.
TEST_F(Syscall, MunmapKeepsEveryRangeOfAFullTable)
{
    constexpr uint64_t PAGE = 0x1000, BASE = 0x100000;
    GenericMachine &m = machine();
    m.break_floor = m.program_break = BASE;
    m.loader_high_memory = BASE + 2 * PAGE * (MAX_UNMAPPED_RANGES + 2);
    m.unmapped_count = MAX_UNMAPPED_RANGES;
    for (uint32_t i = 0; i < MAX_UNMAPPED_RANGES; i++)
        m.unmapped[i] = {BASE + 2 * PAGE * i, BASE + 2 * PAGE * i + PAGE};
    const uint64_t past = BASE + 2 * PAGE * MAX_UNMAPPED_RANGES + PAGE; // apart from every range
    ew.cr() = 0;
    call(91, {past, PAGE});
    EXPECT_EQ(ew.gpr(3), NOMEM);
    EXPECT_EQ(ew.cr(), CR0_SO);
    EXPECT_EQ(m.unmapped_count, MAX_UNMAPPED_RANGES);
    EXPECT_EQ(m.unmapped[MAX_UNMAPPED_RANGES - 1].end, past - 2 * PAGE);
    call(91, {BASE + PAGE, PAGE}); // the gap between the first two ranges: they join
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(m.unmapped_count, MAX_UNMAPPED_RANGES - 1);
    EXPECT_EQ(m.unmapped[0].start, BASE);
    EXPECT_EQ(m.unmapped[0].end, BASE + 3 * PAGE);
    call(91, {past, PAGE}); // now there is room
    EXPECT_EQ(ew.gpr(3), 0u);
    EXPECT_EQ(m.unmapped_count, MAX_UNMAPPED_RANGES);
    // A fixed mapping that would split a range of the full table is refused too, nothing changed.
    call(90, {BASE + PAGE, PAGE, 3, 0x32, MINUS_ONE, 0});
    EXPECT_EQ(ew.gpr(3), NOMEM);
    EXPECT_EQ(m.unmapped[0].end, BASE + 3 * PAGE);
}

TEST_F(Syscall, ATriggerTakesTheCallOver)
{
    add_console();
    put_string(0x1000, "hidden");
    Syscall_Trigger_Entry entry{};
    entry.hash.key0 = 4;
    entry.callback = take_over;
    Trigger_Syscall__Add(&machine(), &entry);
    SinkCapture sink;
    ew.gpr(3) = 1;
    call(4, {1, 0x1000, 6});
    Trigger_Syscall__Remove(&machine(), 4);
    EXPECT_EQ(ew.gpr(3), 1u);
    EXPECT_EQ(trigger_calls, 1);
    Console_Write(console, '\n');
    Console_Flush(console);
    EXPECT_EQ(sink.text(), "\n");
}

TEST_F(Syscall, UnsupportedCallsFailWithENOSYSAndTheLowWordSelects)
{
    constexpr uint32_t SO = 0x10000000;
    for (uint64_t number : {3ull, 174ull, 247ull, 324ull, 325ull, 400ull, 0xFFFFFFFFull}) {
        ew.cr() = 0x80000000; // CR0[LT] stays, SO is set
        call(number, {1234});
        EXPECT_EQ(ew.gpr(3), 38u) << number;
        EXPECT_EQ(ew.cr(), 0x80000000u | SO) << number;
    }
    call(20); // a served call clears SO and keeps the rest of CR0
    EXPECT_EQ(ew.gpr(3), 1u);
    EXPECT_EQ(ew.cr(), 0x80000000u);

    // A 64-bit program's number is the whole register; a 32-bit program's its low word.
    add_console();
    put_string(0x1000, "low");
    SinkCapture sink;
    call((1ull << 32) + 4, {1, 0x1000, 3});
    EXPECT_EQ(ew.gpr(3), NOSYS);
    ew.mode32();
    call((1ull << 32) + 4, {1, 0x1000, 3});
    EXPECT_EQ(ew.gpr(3), 3u);
    Console_Write(console, '\n');
    Console_Flush(console);
    EXPECT_EQ(sink.text(), "low\n");
}

// Calls that cannot be served fail as Linux fails them, with the error number and CR0[SO] set,
// and write nothing; a writev whose lengths pass 2^31 writes what can be read and counts it.
TEST_F(Syscall, FailuresAreReportedWithLinuxErrors)
{
    add_console();
    put_string(0x1000, "/proc/self/exe");
    put_string(0x3000, "data");
    auto vector = [&](uint64_t at, std::initializer_list<std::pair<uint64_t, uint64_t>> entries) {
        for (auto [base, length] : entries) {
            ew.write(at, 8, base);
            ew.write(at + 8, 8, length);
            at += 16;
        }
    };
    vector(0x2000, {{NOWHERE, 4}});                          // an unreadable segment
    vector(0x2100, {{0x3000, 4}, {0x3000, (uint64_t)-2}});   // a negative length
    vector(0x2200, {{RAM - 4, 0x7FFFFFF0}, {0x3000, 0x20}}); // 4 readable bytes, lengths past 2^31
    vector(0x2300, {{RAM - 4, 1ull << 32}});                 // a length of 2^32 is not 0
    for (int i = 0; i < 4; i++)
        ew.write(RAM - 4 + i, 1, (uint8_t) "tail"[i]);
    struct Case {
        const char *what;
        uint64_t number;
        std::initializer_list<uint64_t> args;
        uint64_t result;
        bool failed;
        const char *printed;
    } cases[] = {
        {"write from nowhere", 4, {1, NOWHERE, 10}, FAULT, true, ""},
        {"writev of an unreadable vector", 146, {1, NOWHERE, 2}, FAULT, true, ""},
        {"writev of an unreadable segment", 146, {1, 0x2000, 1}, FAULT, true, ""},
        {"writev with a negative length", 146, {1, 0x2100, 2}, INVAL, true, ""},
        {"writev past 2^31", 146, {1, 0x2200, 2}, 4, false, "tail"},
        {"writev of 2^32 bytes", 146, {1, 0x2300, 1}, 4, false, "tail"},
        {"fstat to nowhere", 108, {1, NOWHERE}, FAULT, true, ""},
        {"fstat across the end of memory", 108, {1, RAM - 16}, FAULT, true, ""},
        {"fstat64 to nowhere", 197, {1, NOWHERE}, FAULT, true, ""},
        {"stat64 to nowhere", 195, {0x3000, NOWHERE}, FAULT, true, ""},
        {"uname to nowhere", 122, {NOWHERE}, FAULT, true, ""},
        {"readlink of an unreadable path", 85, {NOWHERE, 0x4000, 16}, FAULT, true, ""},
        {"readlink to nowhere", 85, {0x1000, NOWHERE, 16}, FAULT, true, ""},
        {"readlink with no room", 85, {0x1000, 0x4000, 0}, INVAL, true, ""},
        {"fstat of a descriptor not opened", 108, {5, 0x4000}, BADF, true, ""},
        {"fstat of a negative descriptor", 108, {MINUS_ONE, 0x4000}, BADF, true, ""},
        {"fstat64 of a descriptor not opened", 197, {3, 0x4000}, BADF, true, ""},
        {"mmap of nothing", 90, {0, 0, 3, 0x22, MINUS_ONE, 0}, INVAL, true, ""},
        {"mmap past memory", 90, {0, RAM, 3, 0x22, MINUS_ONE, 0}, NOMEM, true, ""},
        {"mmap of descriptor -1", 90, {0, 0x1000, 3, 0x2, MINUS_ONE, 0}, BADF, true, ""},
        {"mmap of a descriptor not opened", 90, {0, 0x1000, 3, 0x2, 7, 0}, BADF, true, ""},
        {"mmap neither shared nor private", 90, {0, 0x1000, 3, 0x20, MINUS_ONE, 0}, INVAL, true, ""},
        {"mmap at an unaligned offset", 90, {0, 0x1000, 3, 0x22, MINUS_ONE, 0x800}, INVAL, true, ""},
        {"write of -1 bytes", 4, {1, 0x3000, MINUS_ONE}, INVAL, true, ""},
        {"open of a missing file", 5, {0x3000, 0}, NOENT, true, ""},
        {"a number above 32 bits", (1ull << 32) + 4, {1, 0x3000, 4}, NOSYS, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill(0x4000, 16, 0xAA);
        ew.cr() = c.failed ? 0 : CR0_SO;
        SinkCapture sink;
        call(c.number, c.args);
        EXPECT_EQ(ew.gpr(3), c.result);
        EXPECT_EQ(ew.cr() & CR0_SO, c.failed ? CR0_SO : 0u);
        EXPECT_EQ(ew.read(0x4000, 8), 0xAAAAAAAAAAAAAAAAu); // no record written
        Console_Write(console, '\n');
        Console_Flush(console);
        const std::string text = sink.text();
        if (*c.printed)
            EXPECT_EQ(text.substr(text.size() - strlen(c.printed) - 1), std::string(c.printed) + "\n");
        else
            EXPECT_EQ(text.find("data"), std::string::npos) << text;
    }
}

TEST_F(Syscall, NameTableCheck)
{
    EXPECT_EQ(Syscall_Info_Check(syscall_info, SYSCALL_INFO_ROWS), 0);
    EXPECT_STREQ(syscall_info[126].name, "sigprocmask");
    EXPECT_STREQ(syscall_info[174].name, "rt_sigprocmask");
    EXPECT_STREQ(syscall_info[325].name, "invalid-max");

    syscall_info_entry bad[3] = {{0, 0, "a"}, {7, 0, "b"}, {2, 0, "c"}};
    SinkCapture sink;
    EXPECT_EQ(Syscall_Info_Check(bad, 3), 1);
    EXPECT_NE(sink.text().find("syscall_info tables id (7) differs from index(1)"), std::string::npos);
}

} // namespace
