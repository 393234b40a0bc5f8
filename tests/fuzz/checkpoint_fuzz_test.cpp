// Mutated run-state files of a checkpoint, restored with "ram registers" into the machine that
// saved them: every case ends in the restore or its refusal, never a crash; a refusal changes
// nothing, and what a restore applies keeps a standalone program's stack reserve where its loader
// puts it, with the break, the mappings and the high-memory mark between the program's initial break
// and the reserve.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "command/command_fixture.h"
#include "fuzz/fuzz_support.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "support/file_text.h"

namespace
{

class FuzzRunState : public CommandLanguageTest
{
};

TEST_F(FuzzRunState, RestoresOfMutatedRunStates)
{
    ok("define dup myrrin sa; sa config standalone_app true; sa config memory_size 16M; define machine sa "
       "alpha");
    GenericMachine *machine = machine_with_checkpoints("alpha");
    ASSERT_NE(machine, nullptr);
    ThreadState *thread = &GenericMachine__Processor(machine, 0)->threads[0];
    // A standalone program's marks as a loader and a few brk and mmap calls leave them.
    machine->break_floor = 0x20000;
    machine->program_break = 0x28000;
    machine->mapping_floor = 0x30000;
    machine->loader_high_memory = 0x38000;
    machine->stack_floor = 0x800000; // the loader's: 8 MB below the top of memory
    thread->Instruction_Number = 77;
    ok("alpha save registers fuzz_ck");
    const std::string good = slurp("fuzz_ck/run_state");

    fuzz::Mutator m(fuzz::seed() + 20);
    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(300);
    int restored = 0;
    for (int i = 0; i < n; i++) {
        spit("fuzz_ck/run_state", m.mutate(good));
        thread->Instruction_Number = 5;
        machine->stack_floor = 0x90000;
        if (eval("alpha ram registers fuzz_ck") != TCL_OK) {
            EXPECT_NE(out.find("fuzz_ck/run_state not restored"), std::string::npos) << out;
            EXPECT_EQ(thread->Instruction_Number, 5u);
            EXPECT_EQ(machine->stack_floor, 0x90000u);
            continue;
        }
        restored++;
        // A file of older making, without the floor, gets the loader's.
        const uint64_t floor = machine->stack_floor, initial = machine->break_floor;
        if (!initial && !machine->loader_high_memory && !machine->program_break && !machine->mapping_floor)
            continue; // no program: no reserve to keep
        EXPECT_GT(initial, 0u);
        EXPECT_GE(floor, initial);
        EXPECT_LE(floor, std::max<uint64_t>(initial, 0x800000));
        EXPECT_GE(machine->loader_high_memory, initial);
        EXPECT_LE(machine->loader_high_memory, floor);
        if (machine->program_break) {
            EXPECT_GE(machine->program_break, initial);
            EXPECT_LE(machine->program_break, machine->loader_high_memory);
        }
        if (machine->mapping_floor) {
            EXPECT_GE(machine->mapping_floor, initial);
            EXPECT_LE(machine->mapping_floor, floor);
        }
    }
    // The mutations leave some files whole enough to restore.
    EXPECT_GT(restored, 0);
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
}

} // namespace
