// Random system calls of a standalone program: call numbers served and not, above 32 bits, and
// arguments from inside memory to the top of the address space, in 64-bit and 32-bit mode and
// both byte orders. Each call must answer promptly, a failure only with one of Linux's error numbers
// and CR0[SO], and leave the program's break and mappings inside memory.
#include <gtest/gtest.h>

#include "fuzz/fuzz_support.h"
#include "isa/exec_word.h"
#include "isa/hooks/linux_syscall.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t RAM = 0x100000;
constexpr uint32_t SO = 0x10000000;

TEST(FuzzSystemCalls, RandomNumbersAndArguments)
{
    const uint32_t saved_stop = stop_simulation;
    ExecWord ew;
    ew.memory(RAM);
    GenericMachine &machine = ew.core.test_machine.machine;
    machine.memory_region_count = 1;
    machine.memory_region_id_shift = 40;
    machine.memory_regions[0] = {0, RAM - 1, RAM};
    const uint64_t high = 0x40000;
    // Paths and vectors the calls may be pointed at.
    const char *paths[] = {"/proc/self/exe", "/dev/tty", "/etc/passwd", ""};
    for (size_t i = 0; i < std::size(paths); i++)
        for (size_t c = 0; c <= strlen(paths[i]); c++)
            ew.write(0x1000 + 0x100 * i + c, 1, (uint8_t)paths[i][c]);

    fuzz::Mutator m(fuzz::seed() + 20);
    auto &rng = m.rng;
    static const uint32_t served[] = {1,  4,  5,  20,  24,  45,  47,  49,  50,  54,  78,
                                      85, 90, 91, 108, 122, 125, 146, 195, 197, 234, 286};
    auto number = [&]() -> uint64_t {
        switch (m.below(5)) {
        case 0: return m.below(400);
        case 1: return rng();
        case 2: return (1ull << 32) + served[m.below(std::size(served))];
        default: return served[m.below(std::size(served))];
        }
    };
    auto argument = [&]() -> uint64_t {
        switch (m.below(9)) {
        case 0: return m.below(8);                               // small numbers, descriptors
        case 1: return 0x1000 + 0x100 * m.below(std::size(paths)); // a path
        case 2: return 0x2000 + m.below(0x3E000);                // inside memory
        case 3: return RAM - m.below(64);                        // at memory's end
        case 4: return RAM + m.below(1u << 20);                  // past it
        case 5: return ~0ull - m.below(0x10000);                 // the top, negative numbers
        case 6: return 0x7FFFFFF0ull + m.below(32);              // around 2^31
        case 7:
            return m.below(2) ? 0x22 : 0x32; // anonymous private mapping flags, fixed or not
        default: return rng();
        }
    };
    const int cases = fuzz::cases(3000);
    const long start_kb = fuzz::peak_kb();
    SinkCapture sink; // the calls' messages and refusals are expected; only their ends are checked
    for (int n = 0; n < cases; n++) {
        if (n % 200 == 0) {
            machine.loader_high_memory = high;
            machine.program_break = machine.mapping_floor = 0;
            ew.t->MSR.value = MSR_SF | MSR_HV | (m.below(2) ? MSR_LE : 0);
            if (m.below(4) == 0) ew.t->MSR.value &= ~MSR_SF;
        }
        // Vectors of writev: entries of random bases and lengths at 0x3000.
        for (int e = 0; e < 4; e++) {
            ew.write(0x3000 + 16 * e, 8, argument());
            ew.write(0x3000 + 16 * e + 8, 8, m.below(2) ? m.below(64) : argument());
        }
        const uint64_t call = number();
        ew.gpr(0) = call;
        for (int r = 3; r <= 8; r++)
            ew.gpr(r) = argument();
        if (call % 0x100000000ull == 146 && m.below(2)) ew.gpr(4) = 0x3000;
        ew.cr() = 0;
        stop_simulation = 0;
        ew.prepare(0x44000002);
        HandleSystemCall(ew.iop);
        const uint64_t r3 = ew.gpr(3);
        if (ew.cr() & SO) {
            // A failure names one of the errors the emulation gives.
            const bool known = r3 == 2 || r3 == 9 || r3 == 12 || r3 == 14 || r3 == 20 || r3 == 22 ||
                               r3 == 30 || r3 == 36 || r3 == 38;
            EXPECT_TRUE(known) << "call 0x" << std::hex << call << " r3 " << r3;
        }
        ASSERT_LE(machine.loader_high_memory, RAM) << "call 0x" << std::hex << call;
        ASSERT_LE(machine.program_break, RAM) << "call 0x" << std::hex << call;
        Discard_Instruction_Bound_Exceptions(ew.iop, 0);
    }
    EXPECT_LT(fuzz::peak_kb() - start_kb, fuzz::GROWTH_BOUND_KB);
    stop_simulation = saved_stop;
}

} // namespace
