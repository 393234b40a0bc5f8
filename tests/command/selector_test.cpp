// Selection context and the path words mcm, cpu/ppc and thread, on small hand-built machines.
#include <gtest/gtest.h>
#include <tcl.h>

#include <deque>
#include <string>
#include <vector>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/device_manager.h"
#include "runtime/stop.h"
#include "runtime/tcl_output.h"
#include "support/sink_capture.h"

namespace
{

// Prints what the command's selector resolves to: the path, the selection level, the processor's
// machine-wide number and the thread's number.
int where_h(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    // Reading it first matters: for "cpu 1" the level is 2 although a thread is printed too,
    // because select_thread fills that one in afterwards.
    int level = what_selector_level(selector); // before the select operations store their defaults
    ProcessorState *processor = select_processor(selector);
    ThreadState *thread = select_thread(selector);
    // The expected lines in the tests start with the whole path, such as "alpha cpu 1 where",
    // because argv[0] holds the words joined up to the command. A selection that comes back null
    // prints as -1.
    SIM_TCLPRINT(interp, "%s: level %d cpu %d thread %d", argv[0], level,
                 processor ? (int)processor->core_id : -1, thread ? thread->thread_id_in_core : -1);
    return 0;
}

// The four levels get the same words, so a path word may follow any other, as in "cpu 0 cpu 1".
// The words cpu and ppc share one handler, which is why both take the same specifiers.
SimCmdTable *level_table(const char *name)
{
    SimCmdTable *table = Init_SimCmdTable(name);
    add_simcommand(table, "where", where_h, "where_h", 0, 0, nullptr);
    add_simtable(table, "mcm", PPC_McmCmd, "PPC_McmCmd", nullptr, nullptr, 0, "{mcm-number}");
    add_simtable(table, "cpu", PPC_CpuCmd, "PPC_CpuCmd", nullptr, nullptr, 0, "{cpu-number}");
    add_simtable(table, "ppc", PPC_CpuCmd, "PPC_CpuCmd", nullptr, nullptr, 4, "{ppc-number}");
    add_simtable(table, "thread", PPC_ThreadCmd, "PPC_ThreadCmd", nullptr, nullptr, 0, "{thread-number}");
    return table;
}

// A machine "alpha" of chips x processors x threads, with one command table per level.
class FakeMachine
{
  public:
    // Processors are numbered across the whole machine: with 2 chips of 2 processors, chip 1 holds
    // numbers 2 and 3. The records point at each other with raw pointers, so an element must not
    // move once it has been added.
    FakeMachine(uint32_t chips, uint32_t cpus_per_chip, uint32_t threads_per_cpu)
    {
        tables = {level_table("simtop"), level_table("mcm"), level_table("processor"), level_table("thread")};
        machine.name = (char *)"alpha";
        machine.num_mcms = chips;
        machine.device_manager = DeviceMgr__New("alpha");
        machine.processor_major = -1;
        machine.thread_major = -1;
        machine.command_table = tables[0];
        for (uint32_t c = 0; c < chips; c++) {
            // The parameter `chips` hides the member of the same name, hence `this->chips` here
            // and below.
            MCM &chip = this->chips.emplace_back();
            chip.machine = &machine;
            chip.number = (int32_t)c;
            chip.name = (char *)"chip";
            chip.cores_per_chip = cpus_per_chip;
            chip.command_table = tables[1];
            chip_table.push_back(&chip);
        }
        // Taken only after the loop, since push_back may move the vector's storage while it grows.
        machine.mcms = chip_table.data();
        int32_t major = DeviceMgr__GetDeviceMajorNum(machine.device_manager, "Processor");
        for (uint32_t p = 0; p < chips * cpus_per_chip; p++) {
            // Created at full size, so threads.data() stays valid for the processor record that
            // keeps it.
            std::vector<ThreadState> &threads = this->threads.emplace_back(threads_per_cpu);
            ProcessorState &processor = processors.emplace_back();
            processor.machine = &machine;
            // Integer division gives the chip: with 2 processors per chip, p = 3 belongs to chip
            // 1.
            processor.mcm = &this->chips[p / cpus_per_chip];
            processor.core_id = p;
            processor.num_threads = threads_per_cpu;
            processor.threads = threads.data();
            processor.command_table = tables[2];
            for (uint32_t t = 0; t < threads_per_cpu; t++) {
                threads[t].processor = &processor;
                threads[t].thread_id_in_core = (int32_t)t;
                threads[t].command_table = tables[3];
            }
            // The device's number is the same p as core_id, so a lookup by number and the printed
            // cpu agree.
            DeviceMgr__AddDevice(machine.device_manager, &processor, major, (int32_t)p, nullptr);
        }
    }
    // The body runs before the members are destroyed, so the processors registered with the device
    // manager still exist when it quits.
    ~FakeMachine()
    {
        DeviceMgr__Quit(machine.device_manager);
        for (SimCmdTable *table : tables)
            Quit_SimCmdTable(table);
    }

    GenericMachine machine = {};
    // A deque keeps references to its elements valid when more are added at the end; a vector
    // would not, and the pointers between the records would dangle.
    std::deque<MCM> chips;
    std::vector<MCM *> chip_table;
    std::deque<ProcessorState> processors;
    std::deque<std::vector<ThreadState>> threads;
    std::vector<SimCmdTable *> tables;
};

// Each test has its own interpreter, and each call of run its own selector, so a selection cannot
// leak from one command line into the next.
class SelectorTest : public ::testing::Test
{
  protected:
    void SetUp() override { interp = Tcl_CreateInterp(); }
    void TearDown() override { Tcl_DeleteInterp(interp); }

    // Runs the words as the machine's Tcl command does; the result text is kept in `out`.
    int run(FakeMachine &fake, std::vector<std::string> words)
    {
        // This has to come before the pointers are collected: inserting moves the strings, and the
        // pointers refer to their characters.
        words.insert(words.begin(), "alpha");
        std::vector<char *> vector;
        for (std::string &w : words)
            vector.push_back(w.data());
        // Only the machine is defined at the start; chip, processor and thread come from the path
        // words or from the defaults.
        Selector selector;
        Initialize_Selector(&selector);
        Define_Selected_Machine(&selector, &fake.machine);
        Tcl_ResetResult(interp);
        int rc = Select_SimCmdTable(fake.machine.command_table, (int)vector.size(), vector.data(), &selector,
                                    interp, (int)vector.size(), vector.data());
        // Copied at once, because the next run resets the interpreter's result.
        out = Tcl_GetStringResult(interp);
        return rc;
    }

    Tcl_Interp *interp = nullptr;
    std::string out;
    SinkCapture sink;
};

TEST_F(SelectorTest, ThreadSpecifiersFollowTheMachinesShape)
{
    // What a part of the specifier means depends on the shape. With one chip and two threads "1:1"
    // is processor and thread; with two chips and one thread it is chip and processor, giving
    // number 1 * 2 + 1 = 3. With one chip and one thread the non-zero part is the processor, so
    // "0:3" and "3:0" agree.
    struct Case {
        uint32_t chips, cpus, threads;
        const char *spec;
        const char *expected; // the "where" line, or null when the specifier is rejected
    } cases[] = {
        {1, 4, 2, "1:1", "alpha cpu 1:1 where: level 3 cpu 1 thread 1"},
        {1, 4, 2, "1", "alpha cpu 1 where: level 2 cpu 1 thread 0"},
        {1, 4, 2, "1:2", nullptr}, // thread beyond the processor's two
        {1, 4, 1, "0:3", "alpha cpu 0:3 where: level 3 cpu 3 thread 0"},
        {1, 4, 1, "3:0", "alpha cpu 3:0 where: level 3 cpu 3 thread 0"},
        {1, 4, 1, "1:2", nullptr}, // both non-zero on a one-thread, one-chip machine
        {1, 4, 1, "0:1:0:7", "alpha cpu 0:1:0:7 where: level 3 cpu 1 thread 0"},
        {1, 4, 1, "1:", "alpha cpu 1: where: level 2 cpu 1 thread 0"},
        {1, 4, 1, "x", nullptr},
        {1, 4, 1, "", nullptr},
        {1, 4, 1, "1x", nullptr},
        {1, 4, 1, "5", nullptr},                                         // no processor 5
        {2, 2, 1, "1:1", "alpha cpu 1:1 where: level 3 cpu 3 thread 0"}, // chip 1, its processor 1
        {2, 2, 1, "2:0", nullptr},                                       // no chip 2
        {2, 2, 2, "1:1:1", "alpha cpu 1:1:1 where: level 3 cpu 3 thread 1"},
    };
    for (const Case &c : cases) {
        // Built anew for each case, because the shape is what the case is about.
        FakeMachine fake(c.chips, c.cpus, c.threads);
        int rc = run(fake, {"cpu", c.spec, "where"});
        if (c.expected) {
            EXPECT_EQ(rc, SIMCMD_OK) << c.spec << ": " << out;
            EXPECT_EQ(out, c.expected);
        } else {
            EXPECT_EQ(rc, SIMCMD_FAILED) << c.spec;
            // The message ends with the specifier as typed, so for the empty one it stops after
            // the colon and space.
            EXPECT_EQ(out, std::string("PPC_CpuCmd: Bad Thread Specifier : ") + c.spec);
        }
    }
}

TEST_F(SelectorTest, PathWordsNarrowTheSelectionAndTheFirstProcessorFoundStays)
{
    // Chip 0 has processors 0 and 1, chip 1 has 2 and 3. A cpu number after "mcm 1" counts within
    // that chip, so "cpu 0" there is 1 * 2 + 0 = 2.
    FakeMachine fake(2, 2, 2);
    EXPECT_EQ(run(fake, {"mcm", "1", "cpu", "0", "thread", "1", "where"}), SIMCMD_OK);
    EXPECT_EQ(out, "alpha mcm 1 cpu 0 thread 1 where: level 3 cpu 2 thread 1");

    // The processor cached while continuing after the first "cpu" is kept.
    EXPECT_EQ(run(fake, {"cpu", "0", "cpu", "1", "where"}), SIMCMD_OK);
    EXPECT_EQ(out, "alpha cpu 0 cpu 1 where: level 2 cpu 0 thread 0");
    EXPECT_EQ(run(fake, {"ppc", "3", "where"}), SIMCMD_OK);
    // Without a chip word the number counts across the machine, so 3 is valid although a chip has
    // only two processors.
    EXPECT_EQ(out, "alpha ppc 3 where: level 2 cpu 3 thread 0");

    EXPECT_EQ(run(fake, {"mcm", "abc", "where"}), SIMCMD_OK); // not a number: chip 0
    EXPECT_EQ(out, "alpha mcm abc where: level 1 cpu 0 thread 0");
    EXPECT_EQ(run(fake, {"mcm", "-1", "where"}), SIMCMD_OK); // back to the machine's table
    EXPECT_EQ(out, "alpha mcm -1 where: level 0 cpu 0 thread 0");
}

TEST_F(SelectorTest, BadPathWords)
{
    // The upper bounds in the usage texts for mcm and thread come from this shape, two of each;
    // the one for cpu is a literal N. A path word with no number after it gives the usage, a
    // number out of range gives an error.
    FakeMachine fake(2, 2, 2);
    struct Case {
        std::vector<std::string> words;
        const char *expected;
    } cases[] = {
        {{"mcm", "7", "where"}, "Error: (alpha mcm) : Invalid mcm number : 7"},
        {{"mcm"}, "Usage: alpha mcm [0 .. 1] ..."},
        {{"thread", "2", "where"}, "Error: (alpha thread) : Invalid thread number : 2"},
        {{"thread"}, "Usage: alpha thread [0 .. 1] ..."},
        {{"cpu"}, "Usage: alpha cpu [0 .. N] ..."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(fake, c.words), SIMCMD_FAILED) << c.expected;
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(SelectorTest, DefaultsOnAOneOfEachMachine)
{
    // Only the machine is set, so select_thread must find the chip, processor and thread by itself
    // and leave index 0 for each in the selector.
    FakeMachine fake(1, 1, 1);
    Selector selector;
    Initialize_Selector(&selector);
    Define_Selected_Machine(&selector, &fake.machine);
    EXPECT_EQ(select_thread(&selector), &fake.threads[0][0]);
    EXPECT_EQ(select_mcm(&selector), fake.chip_table[0]);
    EXPECT_EQ(selector.mcm_index, 0);
    EXPECT_EQ(selector.cpu_index, 0);
    EXPECT_EQ(selector.thread_index, 0);
    // Taking a default is normal and prints nothing, unlike the missing chip table in the next
    // test.
    EXPECT_EQ(sink.text(), "");
    EXPECT_EQ(select_machine(nullptr), nullptr);
    EXPECT_EQ(select_thread(nullptr), nullptr);
}

TEST_F(SelectorTest, OutOfBoundsIndexesFallBackToTheFirstObject)
{
    FakeMachine fake(2, 2, 2);
    Selector selector;
    Initialize_Selector(&selector);
    Define_Selected_Machine(&selector, &fake.machine);
    Define_Selected_MCM(&selector, 1);
    Define_Selected_Processor(&selector, 5); // beyond chip 1's two processors
    Define_Selected_Thread(&selector, 9);
    // The fallback stays within the selected chip: it is machine-wide processor 2, not processor
    // 0.
    EXPECT_EQ(select_processor(&selector), &fake.processors[2]); // processor 0 of chip 1
    EXPECT_EQ(select_thread(&selector), &fake.threads[2][0]);

    // Without a chip table the chip is missing: a fatal error that stops the simulation.
    fake.machine.mcms = nullptr;
    // A selector that has resolved nothing yet, so select_mcm has to go to the missing table.
    Selector bare;
    Initialize_Selector(&bare);
    Define_Selected_Machine(&bare, &fake.machine);
    // Clears the stop causes first, so the bit checked below can only come from select_mcm.
    Start_The_Simulation();
    EXPECT_EQ(select_mcm(&bare), nullptr);
    EXPECT_EQ(sink.text(), "FATAL ERROR: bad mcm number: 0\n");
    EXPECT_TRUE(stop_simulation & STOP_QUARN_ERROR);
    fake.machine.mcms = fake.chip_table.data();
}

} // namespace
