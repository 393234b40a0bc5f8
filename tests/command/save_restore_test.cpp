// Register and memory save and restore through the attached "save" and "ram" tables, and the
// interrupt-controller checkpoint handlers.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "command/machine/save_restore_commands.h"
#include "command/language/selector.h"
#include "command_fixture.h"
#include "devices/ppcic.h"
#include "kernel/tsim.h"
#include "memory/memory_region.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/register_file.h"
#include "processor/time/time_registers.h"
#include "support/file_text.h"

namespace
{

// A run state without the threads' schedules, the lines before the version line that files
// written before them lack.
std::string without_schedules(std::string text)
{
    const size_t first = text.find(" : wake_tick = ");
    EXPECT_NE(first, std::string::npos) << text;
    if (first == std::string::npos) return text;
    const size_t start = text.rfind('\n', first) + 1;
    const size_t version = text.find("machine : version = ", start);
    return text.erase(start, (version == std::string::npos ? text.size() : version) - start);
}

class SaveRestoreTest : public CommandLanguageTest
{
  protected:
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        char pattern[] = "/tmp/quarn_save_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        ASSERT_NE(getcwd(home, sizeof home), nullptr);
        ASSERT_EQ(chdir(scratch.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(home), 0);
        std::filesystem::remove_all(scratch);
        CommandLanguageTest::TearDown();
    }

    // A machine of one processor with two threads and 1 MB of memory, with "save" and "ram"
    // attached to its top table; `extra` configures it further.
    void make_machine(const std::string &extra = "")
    {
        ok("define dup myrrin small; small config memory_size 1M; small config cpus 1;"
           "small config processor/number_of_threads 2;" +
           extra + "define machine small alpha");
        machine = machine_with_checkpoints("alpha");
        ASSERT_NE(machine, nullptr);
        core = GenericMachine__Processor(machine, 0);
        ASSERT_NE(core, nullptr);
        ASSERT_EQ(core->num_threads, 2u);
        first = &core->threads[0];
        second = &core->threads[1];
    }
    // A standalone machine of 16 MB with the guest program loaded (linked low, so that it lies in
    // that memory); false when the guest programs were not built.
    bool load_standalone(const std::string &name)
    {
        const std::string program = std::string(QUARN_GUEST_DIR) + "/" + name;
        if (access(program.c_str(), R_OK) != 0) return false;
        ok("define dup myrrin sa; sa config standalone_app true; sa config memory_size 16M;"
           "define machine sa alpha");
        machine = machine_with_checkpoints("alpha");
        EXPECT_NE(machine, nullptr);
        ok("alpha load elf " + program);
        return machine != nullptr;
    }
    uint8_t *memory()
    {
        sim_memory *region = machine->region_instances[0];
        return region_host_address(region, 0, machine->total_memory, false);
    }

    // A distinct value in every kind of state a save covers.
    void scribble(uint64_t seed)
    {
        for (ThreadState *t : {first, second}) {
            t->GPR[3].value = seed + 3;
            t->GPR[31].value = seed + 31;
            t->VSR[1].value[1] = seed + 0x100; // fpr 1
            t->VSR[1].value[0] = seed + 0x101; // doubleword 1 of VSX 1
            t->VSR[32 + 2].value[1] = seed + 0x200;
            t->VSR[32 + 2].value[0] = seed + 0x201;
            t->LR.value = seed + 0x40;
            t->SPRG0.value = seed + 0x50;
            t->CR.value = (uint32_t)(seed + 0x60);
            t->PC.value = (seed + 0x1000) & ~3ull;
            t->next_pc = t->PC.value;
            if (t->slb && t->slb_entries > 0) {
                t->slb[0].SLBE.value = (seed << 28) | 0x8000000;
                t->slb[0].SLBV.value = seed << 12;
            }
        }
        core->SCRATCH0.value = seed + 0x70;
        core->HID1.value = seed + 0x80;
        uint8_t *bytes = memory();
        for (uint64_t i = 0; i < machine->total_memory; i += 4096)
            bytes[i] = (uint8_t)(seed + i / 4096);
    }

    GenericMachine *machine = nullptr;
    ProcessorState *core = nullptr;
    ThreadState *first = nullptr, *second = nullptr;
    std::string scratch;
    char home[4096] = {};
};

TEST_F(SaveRestoreTest, RoundTripRestoresEveryRegisterAndTheMemory)
{
    make_machine();
    scribble(0x1111);
    EXPECT_EQ(ok("alpha save both"), "save written");
    const std::string saved_registers = slurp("save/registers");
    const std::string saved_memory = slurp("save/memory");
    EXPECT_EQ(saved_memory.size(), machine->total_memory);
    EXPECT_NE(saved_registers.find("0:0 : PVR = 0x"), std::string::npos) << saved_registers.substr(0, 200);
    EXPECT_NE(saved_registers.find(" : slb 0 = e 0x"), std::string::npos)
        << saved_registers.substr(saved_registers.find(" : slb 0"), 60);
    EXPECT_NE(saved_registers.find(" : vmx 2 = 0x0000000000001311 0x0000000000001312\n"), std::string::npos);

    scribble(0x2222);
    EXPECT_EQ(first->GPR[3].value, 0x2225u);
    EXPECT_EQ(ok("alpha ram both"), "save restored");

    EXPECT_EQ(first->GPR[3].value, 0x1114u);
    EXPECT_EQ(second->GPR[31].value, 0x1130u);
    EXPECT_EQ(first->VSR[1].value[1], 0x1211u);
    EXPECT_EQ(first->VSR[1].value[0], 0x1212u);
    EXPECT_EQ(second->VSR[1].value[0], 0x1212u);
    EXPECT_EQ(first->VSR[34].value[0], 0x1312u);
    EXPECT_EQ(first->LR.value, 0x1151u);
    EXPECT_EQ(first->PC.value, 0x2110u);
    EXPECT_EQ(core->SCRATCH0.value, 0x1181u);
    EXPECT_EQ(memory()[4096], (uint8_t)0x12);

    // Everything the file holds is as it was: a second save is the same, byte for byte.
    EXPECT_EQ(ok("alpha save both again"), "again written");
    EXPECT_EQ(slurp("again/registers"), saved_registers);
    EXPECT_EQ(slurp("again/memory"), saved_memory);

    // A register file of older making holds doubleword 0 of VSX 0-31 alone (its "fpr" lines):
    // doubleword 1 comes back 0.
    std::istringstream lines(saved_registers);
    std::string older, line;
    while (std::getline(lines, line))
        if (line.find(" : vsx_dw1 ") == std::string::npos) older += line + "\n";
    ASSERT_LT(older.size(), saved_registers.size());
    spit("save/registers", older);
    scribble(0x2222);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(first->VSR[1].value[1], 0x1211u);
    EXPECT_EQ(first->VSR[1].value[0], 0u);
    EXPECT_EQ(first->VSR[34].value[0], 0x1312u);
}

// Every line of the file reaches its register: a file whose every value differs in bit 4 from the
// machine's is restored, and the next save shows the new values, except where the register itself
// decides (unimplemented bits, values composed from other state).
TEST_F(SaveRestoreTest, EveryLineIsApplied)
{
    make_machine();
    scribble(0x1111);
    ok("alpha save registers");
    std::istringstream lines(slurp("save/registers"));
    std::string changed, line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        size_t at = line.find(" = ");
        ASSERT_NE(at, std::string::npos) << line;
        size_t digit = line.size() - 1; // the last hexadecimal digit but one is bit 4
        line[digit - 1] = "0123456789ABCDEF"[std::stoi(line.substr(digit - 1, 1), nullptr, 16) ^ 1];
        changed += line + "\n";
        names.push_back(line.substr(0, at));
    }
    spit("save/registers", changed);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    ok("alpha save registers after");
    std::istringstream again(slurp("after/registers")), expected(changed);
    // Registers whose value another state composes: TB (its halves follow it in the file), CTRL
    // (run latches and SMT request), TFMR (status bits), TIR (the thread's number), TSRL (priority).
    const std::set<std::string> composed = {"TB", "CTRL", "TFMR", "TIR", "TSRL"};
    std::string got, want, missed;
    while (std::getline(expected, want) && std::getline(again, got)) {
        if (got == want) continue;
        const std::string reg = want.substr(want.find(" : ") + 3, want.find(" = ") - want.find(" : ") - 3);
        if (composed.count(reg)) continue;
        const std::string file_name = reg == "PPR32" ? "PPR" : reg == "TST" ? "TTR" : reg;
        Register_File_Entry *entry = Find_Register_By_Name(first, file_name.c_str());
        if (!entry || (Register_Entry_Mask(entry) & 0x10)) missed += want + ";";
    }
    EXPECT_EQ(missed, "");
}

// A running guest, restored to a midpoint and run again, reaches the same registers and memory.
TEST_F(SaveRestoreTest, ARestoredGuestRunsTheSameWayAgain)
{
    if (!load_standalone("fib_low_be64")) GTEST_SKIP() << "no cross-compiled guest programs";
    // Past the C start-up, into the recursion (no system calls until it ends).
    ok("alpha step 200000");
    EXPECT_EQ(ok("alpha save both middle"), "middle written");
    ok("alpha step 100000");
    ok("alpha save both first");
    EXPECT_EQ(ok("alpha ram both middle"), "middle restored");
    ok("alpha step 100000");
    ok("alpha save both second");
    EXPECT_NE(slurp("first/registers"), slurp("middle/registers"));
    std::istringstream a(slurp("first/registers")), b(slurp("second/registers"));
    std::string left, right, differing;
    // The time registers follow the time base, a divided clock: restored at another phase of it,
    // they may differ by one tick.
    const std::set<std::string> timed = {"TB", "TBL", "HDEC", "DEC", "PURR", "SPURR"};
    while (std::getline(a, left) && std::getline(b, right)) {
        if (left == right) continue;
        const size_t name = left.find(" : ") + 3, value = left.find(" = 0x");
        const std::string reg = left.substr(name, value - name);
        if (timed.count(reg) && right.compare(0, value, left, 0, value) == 0) {
            const int64_t x = (int64_t)std::stoull(left.substr(value + 5), nullptr, 16);
            const int64_t y = (int64_t)std::stoull(right.substr(value + 5), nullptr, 16);
            if (x - y <= 1 && y - x <= 1) continue;
        }
        differing += left + " | " + right + "\n";
    }
    EXPECT_EQ(differing, "");
    EXPECT_TRUE(slurp("second/memory") == slurp("first/memory"));
}

TEST_F(SaveRestoreTest, SavesNeverReplaceADirectory)
{
    make_machine();
    EXPECT_EQ(ok("alpha save registers"), "save/registers written");
    EXPECT_EQ(ok("alpha save registers"), "save.0/registers written");
    EXPECT_EQ(ok("alpha save memory"), "save.1/memory written");
    EXPECT_EQ(ok("alpha ram registers save.0"), "save.0/registers restored");
    EXPECT_EQ(fails("alpha ram registers nowhere"), "Error opening save file: nowhere");
}

// Each damaged file is refused as a whole: nothing of it reaches the machine.
TEST_F(SaveRestoreTest, DamagedRegisterFilesChangeNothing)
{
    make_machine();
    scribble(0x1111);
    ok("alpha save registers");
    const std::string good = slurp("save/registers");
    const std::string second_name = std::string(second->name) + " : ";
    ASSERT_NE(good.find(second_name), std::string::npos);

    auto replace_first = [&](const std::string &from, const std::string &to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The refusal names the line the reader wanted, and the line it found in its place (by its
    // number) or the end of the file.
    const std::string first_name = std::string(first->name) + " : ";
    auto found = [](const std::string &text, const std::string &at, const std::string &wanted) {
        const size_t start = text.rfind('\n', text.find(at)) + 1;
        const size_t end = std::min(text.find('\n', start), text.size());
        const size_t number = (size_t)std::count(text.begin(), text.begin() + (long)start, '\n') + 1;
        return "line " + std::to_string(number) + " reads \"" + text.substr(start, end - start) +
               "\" where the line \"" + wanted + " = ...\" belongs";
    };
    auto ends = [](const std::string &text, const std::string &wanted) {
        return "it ends after " + std::to_string(std::count(text.begin(), text.end(), '\n')) +
               " lines, before the line \"" + wanted + " = ...\"";
    };
    const std::string named_as_another = replace_first(second_name + "gpr 0", "9:9 : gpr 0"),
                      cut_in_line =
                          good.substr(0, good.find(second_name + "fpr 7") + second_name.size() + 12),
                      cut_after_thread = good.substr(0, good.find(second_name)),
                      wrong_number = replace_first(" : gpr 4 = ", " : gpr 5 = "),
                      too_wide = replace_first(" : CR = 0x", " : CR = 0x1"),
                      not_a_number = replace_first(" : LR = 0x", " : LR = 0xg"),
                      cut_in_vsx = good.substr(0, good.find(second_name + "vsx_dw1 3"));
    const struct {
        const char *what;
        std::string text, why;
    } cases[] = {
        {"second thread named as another", named_as_another,
         found(named_as_another, "9:9 : gpr 0", second_name + "gpr 0")},
        {"cut inside a line", cut_in_line, found(cut_in_line, second_name + "fpr 7", second_name + "fpr 7")},
        {"cut after the first thread", cut_after_thread, ends(cut_after_thread, second_name + "gpr 0")},
        {"wrong gpr number", wrong_number, found(wrong_number, " : gpr 5 = ", first_name + "gpr 4")},
        {"32-bit register beyond 32 bits", too_wide, found(too_wide, " : CR = 0x1", first_name + "CR")},
        {"not a number", not_a_number, found(not_a_number, " : LR = 0xg", first_name + "LR")},
        {"empty", "", ends("", std::string(core->name) + " : PVR")},
        {"cut in doubleword 1 of the VSX registers", cut_in_vsx, ends(cut_in_vsx, second_name + "vsx_dw1 3")},
    };
    scribble(0x2222);
    for (const auto &c : cases) {
        spit("save/registers", c.text);
        EXPECT_EQ(fails("alpha ram registers"), "save/registers not restored: " + c.why) << c.what;
        EXPECT_EQ(first->GPR[3].value, 0x2225u) << c.what;
        EXPECT_EQ(first->LR.value, 0x2262u) << c.what;
        EXPECT_EQ(core->SCRATCH0.value, 0x2292u) << c.what;
    }
    // Lines after the last block do not matter.
    spit("save/registers", good + "trailing words\n");
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(first->GPR[3].value, 0x1114u);
}

TEST_F(SaveRestoreTest, ThreadsWithoutSlbEntriesHaveNoSlbLines)
{
    make_machine();
    const int32_t entries[2] = {first->slb_entries, second->slb_entries};
    ASSERT_GT(entries[0], 0);
    first->slb_entries = second->slb_entries = 0;
    ok("alpha save registers");
    EXPECT_EQ(slurp("save/registers").find(" : slb "), std::string::npos);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    // A file with slb lines is foreign to threads that have none.
    first->slb_entries = entries[0];
    second->slb_entries = entries[1];
    ok("alpha save registers with_slb");
    first->slb_entries = second->slb_entries = 0;
    EXPECT_EQ(fails("alpha ram registers with_slb").rfind("with_slb/registers not restored: line ", 0), 0u);
    first->slb_entries = entries[0];
    second->slb_entries = entries[1];
}

TEST_F(SaveRestoreTest, ARestoreNeedsEveryProcessorBlock)
{
    make_machine();
    ok("alpha save registers");
    Machine_Quit(machine);
    ok("define dup myrrin pair; pair config memory_size 1M; pair config cpus 2;"
       "pair config processor/number_of_threads 2; define machine pair beta");
    GenericMachine *two = Find_Machine_By_Name("beta");
    ASSERT_NE(two, nullptr);
    connect_subtable(two->command_table, "ram", build_ramCmd_table(nullptr), 0, nullptr);
    EXPECT_EQ(fails("beta ram registers").rfind("save/registers not restored: ", 0), 0u);
}

TEST_F(SaveRestoreTest, MemoryImagesOfTheWrongSizeAreRefused)
{
    make_machine();
    scribble(0x1111);
    ok("alpha save both");
    const std::string image = slurp("save/memory");
    scribble(0x2222);
    for (const std::string &text : {image.substr(0, image.size() / 2), image + "x", std::string()}) {
        spit("save/memory", text);
        const std::string refusal = "save/memory not restored: " + std::to_string(text.size()) +
                                    " bytes, not the machine's " + std::to_string(image.size());
        EXPECT_EQ(fails("alpha ram memory"), refusal);
        // The registers of "both" wait for the memory check as well.
        EXPECT_EQ(fails("alpha ram both"), refusal);
        EXPECT_EQ(memory()[4096], (uint8_t)0x23);
        EXPECT_EQ(first->GPR[3].value, 0x2225u);
    }
}

// What stands in a checkpoint's place of a file is read only when it is a regular file of a
// checkpoint's size, a line at a time of a bounded length: a directory, an endless device, a file
// of one endless line or of more than any machine's registers is refused, naming the file and what
// is wrong, and nothing is applied.
TEST_F(SaveRestoreTest, FilesNoCheckpointWritesAreRefusedNamingTheFile)
{
    make_machine();
    scribble(0x1111);
    ok("alpha save both");
    scribble(0x2222);
    namespace fs = std::filesystem;
    const struct {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *why;
    } cases[] = {
        {"a directory", [](const std::string &path) { fs::create_directory(path); }, "not a regular file"},
        {"an endless device", [](const std::string &path) { fs::create_symlink("/dev/zero", path); },
         "not a regular file"},
        {"a line without end", [](const std::string &path) { spit(path, std::string(5000, '0')); },
         "a line longer than 4096 bytes"},
        {"larger than a checkpoint",
         [](const std::string &path) {
             spit(path, "");
             fs::resize_file(path, (256ull << 20) + 1);
         },
         "larger than 256 MB, more than a checkpoint holds"},
    };
    for (const char *file : {"registers", "run_state", "memory"}) {
        const std::string path = std::string("save/") + file;
        const std::string kept = path + ".good";
        fs::rename(path, kept);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(file) + ", " + c.what);
            c.make(path);
            const bool memory_image = !strcmp(file, "memory");
            // The memory image is raw bytes: any size but the machine's is refused as such.
            const std::string why = !memory_image || !strcmp(c.why, "not a regular file")
                                        ? c.why
                                        : std::to_string(fs::file_size(path)) + " bytes, not the machine's " +
                                              std::to_string(fs::file_size(kept));
            EXPECT_EQ(fails("alpha ram both"), path + " not restored: " + why);
            EXPECT_EQ(first->GPR[3].value, 0x2225u);
            EXPECT_EQ(memory()[4096], (uint8_t)0x23);
            fs::remove_all(path);
        }
        fs::rename(kept, path);
    }
    EXPECT_EQ(ok("alpha ram both"), "save restored");
    EXPECT_EQ(first->GPR[3].value, 0x1114u);
}

// Memory in several chunks and regions is saved as one image of the machine's size, regions one
// after another, that holds on disk only the pages that hold data; a restore puts back every byte,
// clears what was touched after the save and makes no chunk the image leaves empty.
TEST_F(SaveRestoreTest, ChunkedMemoryRoundTripsThroughASparseImage)
{
    const struct {
        const char *config;
        uint32_t regions, chunks;
    } cases[] = {
        {"small config memory_alloc_size 256K;", 1, 4},
        {"small config memory_regions 2;", 2, 1},
    };
    for (const auto &c : cases) {
        make_machine(c.config);
        ASSERT_EQ(machine->memory_region_count, c.regions) << c.config;
        sim_memory *last = machine->region_instances[c.regions - 1];
        ASSERT_EQ(last->num_chunks, (int32_t)c.chunks) << c.config;
        const uint64_t chunk = (uint64_t)last->chunk_size;
        // A byte at each end of the first region, one in the last region's first chunk and one
        // page into its last chunk.
        auto byte_at = [&](sim_memory *region, uint64_t offset) {
            return region_host_address(region, offset, 1, false);
        };
        sim_memory *first_region = machine->region_instances[0];
        *byte_at(first_region, 0) = 0x11;
        *byte_at(first_region, (uint64_t)first_region->size - 1) = 0x22;
        *byte_at(last, 4096 + 5) = 0x33;
        const uint64_t last_chunk = (uint64_t)(c.chunks - 1) * chunk;
        if (c.chunks > 1) *byte_at(last, last_chunk + 4096) = 0x44;
        const int32_t untouched = c.chunks > 2 ? 1 : -1; // a chunk no byte was written to
        if (untouched >= 0) {
            ASSERT_EQ(last->chunks[untouched], nullptr);
        }

        EXPECT_EQ(ok("alpha save memory image"), "image/memory written") << c.config;
        struct stat info {
        };
        ASSERT_EQ(stat("image/memory", &info), 0);
        EXPECT_EQ((uint64_t)info.st_size, machine->total_memory) << c.config;
        // Three or four pages of data, and the file system's own blocks.
        EXPECT_LE((uint64_t)info.st_blocks * 512, 64 * 1024u) << c.config;
        const std::string image = slurp("image/memory");
        const uint64_t last_base = machine->total_memory - (uint64_t)last->size;
        EXPECT_EQ(image[0], 0x11);
        EXPECT_EQ(image[(uint64_t)first_region->size - 1], 0x22);
        EXPECT_EQ(image[last_base + 4096 + 5], 0x33);
        EXPECT_EQ(std::count(image.begin(), image.end(), '\0'), (long)image.size() - 3 - (c.chunks > 1));

        *byte_at(first_region, 0) = 0x55;
        *byte_at(last, 4096 + 5) = 0;
        *byte_at(last, 4096 * 3) = 0x66; // after the save: cleared by the restore
        EXPECT_EQ(ok("alpha ram memory image"), "image/memory restored") << c.config;
        EXPECT_EQ(*byte_at(first_region, 0), 0x11) << c.config;
        EXPECT_EQ(*byte_at(first_region, (uint64_t)first_region->size - 1), 0x22) << c.config;
        EXPECT_EQ(*byte_at(last, 4096 + 5), 0x33) << c.config;
        EXPECT_EQ(*byte_at(last, 4096 * 3), 0) << c.config;
        if (c.chunks > 1) {
            EXPECT_EQ(*byte_at(last, last_chunk + 4096), 0x44) << c.config;
        }
        if (untouched >= 0) {
            EXPECT_EQ(last->chunks[untouched], nullptr) << c.config;
        }
        Machine_Quit(machine);
        ok("small quit");
        std::filesystem::remove_all("image");
    }
}

// The run states and counts travel in a file of their own: a register restore without it (a
// checkpoint of older making) applies the registers alone; a damaged one is refused before
// anything is applied.
TEST_F(SaveRestoreTest, RunStatesAndCountsRoundTrip)
{
    make_machine();
    scribble(0x1111);
    first->Instruction_Number = 1234;
    machine->instruction_count = 1234;
    machine->program_break = 0x60000;
    machine->break_floor = 0x40000;
    machine->stack_floor = 0x80000;
    machine->loader_high_memory = 0x78000;
    machine->unmapped_count = 2;
    machine->unmapped[0] = {0x62000, 0x64000};
    machine->unmapped[1] = {0x70000, 0x78000};
    ok("alpha save registers");
    const std::string good = slurp("save/run_state");
    EXPECT_NE(good.find("machine : program_break = 0x0000000000060000\n"), std::string::npos) << good;
    EXPECT_NE(good.find("machine : unmapped_ranges = 0x0000000000000002\n"
                        "machine : unmapped_start = 0x0000000000062000\n"
                        "machine : unmapped_end = 0x0000000000064000\n"),
              std::string::npos)
        << good;
    EXPECT_NE(good.find("machine : break_floor = 0x0000000000040000\n"), std::string::npos) << good;
    EXPECT_NE(good.find(std::string(first->name) + " : instruction_count = 0x00000000000004D2\n"),
              std::string::npos);

    scribble(0x2222);
    first->Instruction_Number = 99;
    machine->program_break = 0;
    machine->break_floor = 0;
    machine->stack_floor = 0;
    machine->unmapped_count = 0;
    const std::string bad_state = std::string(second->name) + " : run_state = 0x00000009\n";
    std::string damaged = good;
    damaged.replace(damaged.find(std::string(second->name) + " : run_state"), bad_state.size(), bad_state);
    const std::string named_state =
        "save/run_state not restored: " + std::string(second->name) + " run_state = 0x9 (at most 4)";
    for (const auto &[text, refusal] :
         {std::pair{damaged, named_state},
          std::pair{good.substr(0, good.size() / 2), std::string("save/run_state not restored")}}) {
        spit("save/run_state", text);
        EXPECT_EQ(fails("alpha ram registers"), refusal);
        EXPECT_EQ(first->GPR[3].value, 0x2225u);
        EXPECT_EQ(first->Instruction_Number, 99u);
    }
    spit("save/run_state", good);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(first->GPR[3].value, 0x1114u);
    EXPECT_EQ(first->Instruction_Number, 1234u);
    EXPECT_EQ(machine->instruction_count, 1234u);
    EXPECT_EQ(machine->program_break, 0x60000u);
    EXPECT_EQ(machine->break_floor, 0x40000u);
    EXPECT_EQ(machine->stack_floor, 0x80000u);
    ASSERT_EQ(machine->unmapped_count, 2u);
    EXPECT_EQ(machine->unmapped[1].start, 0x70000u);
    EXPECT_EQ(machine->unmapped[1].end, 0x78000u);
    // Ranges given back that munmap never leaves are refused by name, before anything is applied.
    auto with_range = [&](const char *start, const char *end) {
        std::string text = good;
        const size_t at = text.find("machine : unmapped_start = 0x0000000000070000");
        return text.replace(at, text.find('\n', text.find('\n', at) + 1) - at,
                            std::string("machine : unmapped_start = ") + start +
                                "\nmachine : unmapped_end = " + end);
    };
    for (const auto &[text, refusal] : {
             std::pair{with_range("0x70800", "0x78000"), "machine unmapped_start = 0x70800 (a page boundary "
                                                         "from 0x64001 to the loader_high_memory 0x78000)"},
             std::pair{with_range("0x63000", "0x78000"), "machine unmapped_start = 0x63000 (a page boundary "
                                                         "from 0x64001 to the loader_high_memory 0x78000)"},
             std::pair{
                 with_range("0x70000", "0x79000"),
                 "machine unmapped_end = 0x79000 (a page boundary above its start 0x70000, at most 0x78000)"},
         }) {
        machine->unmapped_count = 0;
        spit("save/run_state", text);
        EXPECT_EQ(fails("alpha ram registers"), "save/run_state not restored: " + std::string(refusal));
        EXPECT_EQ(machine->unmapped_count, 0u);
    }
    spit("save/run_state", good);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    // A file written before the floors were kept leaves the machine's own.
    machine->stack_floor = 0x90000;
    spit("save/run_state", good.substr(0, good.rfind("machine : stack_floor")));
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(machine->stack_floor, 0x90000u);
    machine->break_floor = 0x48000;
    spit("save/run_state", good.substr(0, good.rfind("machine : break_floor")));
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(machine->break_floor, 0x48000u);

    scribble(0x2222);
    first->Instruction_Number = 99;
    std::filesystem::remove("save/run_state");
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(first->GPR[3].value, 0x1114u);
    EXPECT_EQ(first->Instruction_Number, 99u);
}

// A standalone program's stack reserve and memory marks as its loader, brk and mmap leave them: a
// file whose initial break is missing or outside memory, whose reserve lies where the loader never
// puts it (nowhere, below the initial break, higher than the loader's bottom: none left at the top
// of memory), whose marks lie below the initial break (brk and mmap would hand out the program's
// code and data) or in the reserve (its stack), or that lacks a line its version holds, is refused
// by name before anything is applied, with or without its version line.
TEST_F(SaveRestoreTest, StackFloorsTheLoaderNeverLeavesAreRefused)
{
    if (!load_standalone("fib_low_be64")) GTEST_SKIP() << "no cross-compiled guest programs";
    ok("alpha step 2000");
    const uint64_t floor = machine->stack_floor, initial = machine->break_floor,
                   high = machine->loader_high_memory;
    ASSERT_EQ(floor, 0x800000u); // 8 MB below the top of the 16 MB
    ASSERT_GT(initial, 0x1000u);
    ASSERT_GE(high, initial);
    ok("alpha save registers");
    const std::string good = slurp("save/run_state");
    ThreadState *thread = &GenericMachine__Processor(machine, 0)->threads[0];

    auto hex = [](uint64_t v) {
        char text[24];
        snprintf(text, sizeof text, "0x%lX", (unsigned long)v);
        return std::string(text);
    };
    // The text with the machine's line of the field set to the value, or without it.
    auto edited = [](std::string text, const std::string &field, const uint64_t *value) {
        const size_t at = text.find("machine : " + field + " = ");
        EXPECT_NE(at, std::string::npos) << field;
        if (at == std::string::npos) return text;
        const size_t end = text.find('\n', at) + 1;
        char line[96] = "";
        if (value)
            snprintf(line, sizeof line, "machine : %s = 0x%0*lX\n", field.c_str(),
                     field == "version" ? 8 : 16, (unsigned long)*value);
        return text.replace(at, end - at, line);
    };
    auto with = [&](const std::string &field, uint64_t value) { return edited(good, field, &value); };
    const std::string reserve =
        " (from the program's initial break " + hex(initial) +
        " to 0x800000, the bottom of the reserve the loader keeps below the stack's end "
        "0x1000000)";
    const std::string breaks = " (the program's initial break, above 0 and below the stack's end 0x1000000)";
    const std::string to_floor =
        " (from the program's initial break " + hex(initial) + " to the stack_floor 0x800000)";
    const uint64_t none = 0, top = 0x1000000, ones = ~0ull, under = initial - 0x1000, inside = floor + 0x1000;
    const std::string no_floors = edited(edited(good, "stack_floor", &none), "break_floor", &none);
    // The file as one of older making would hold it: no version line, no floor, no ranges given
    // back and no schedules (lines the file gained with them).
    auto old_making = [&](const std::string &text) {
        return edited(edited(edited(without_schedules(text), "version", nullptr), "stack_floor", nullptr),
                      "unmapped_ranges", nullptr);
    };
    const struct {
        std::string text, refusal;
    } cases[] = {
        {with("stack_floor", 0), ": machine stack_floor = 0x0" + reserve},
        {with("stack_floor", top), ": machine stack_floor = 0x1000000" + reserve},
        {with("stack_floor", top - 0x1000), ": machine stack_floor = 0xFFF000" + reserve},
        {with("stack_floor", floor + 8), ": machine stack_floor = 0x800008" + reserve},
        {with("stack_floor", 0x80000000), ": machine stack_floor = 0x80000000" + reserve},
        {with("stack_floor", ones), ": machine stack_floor = 0xFFFFFFFFFFFFFFFF" + reserve},
        {with("stack_floor", under), ": machine stack_floor = " + hex(under) + reserve},
        {no_floors, ": machine break_floor = 0x0" + breaks},
        {edited(no_floors, "version", nullptr), ": machine break_floor = 0x0" + breaks},
        {old_making(no_floors), ": machine break_floor = 0x0" + breaks},
        {with("break_floor", 0), ": machine break_floor = 0x0" + breaks},
        {with("break_floor", top), ": machine break_floor = 0x1000000" + breaks},
        {with("loader_high_memory", 0), ": machine loader_high_memory = 0x0" + to_floor},
        {with("loader_high_memory", 0x1000), ": machine loader_high_memory = 0x1000" + to_floor},
        {with("loader_high_memory", under), ": machine loader_high_memory = " + hex(under) + to_floor},
        {with("loader_high_memory", inside), ": machine loader_high_memory = " + hex(inside) + to_floor},
        {with("program_break", 0x1000),
         ": machine program_break = 0x1000 (0, or from the program's initial break " + hex(initial) +
             " to the loader_high_memory " + hex(high) + ")"},
        {with("program_break", high + 0x1000),
         ": machine program_break = " + hex(high + 0x1000) + " (0, or from the program's initial break " +
             hex(initial) + " to the loader_high_memory " + hex(high) + ")"},
        {with("mapping_floor", under), ": machine mapping_floor = " + hex(under) +
                                           " (0, or from the program's initial break " + hex(initial) +
                                           " to the stack_floor 0x800000)"},
        {with("mapping_floor", inside), ": machine mapping_floor = " + hex(inside) +
                                            " (0, or from the program's initial break " + hex(initial) +
                                            " to the stack_floor 0x800000)"},
        // A file of older making, without the floor's line, is held to the loader's reserve.
        {old_making(with("loader_high_memory", inside)),
         ": machine loader_high_memory = " + hex(inside) + to_floor},
        // A new file that lacks the floor's line is not one of older making.
        {edited(good, "stack_floor", nullptr), ": it lacks the line \"machine : stack_floor\""},
        {edited(edited(good, "version", nullptr), "stack_floor", nullptr),
         ": it lacks the line \"machine : stack_floor\""},
        {edited(good, "unmapped_ranges", nullptr), ": it lacks the line \"machine : unmapped_ranges\""},
        {edited(without_schedules(good), "unmapped_ranges", nullptr),
         ": it lacks the line \"machine : unmapped_ranges\", which a file of version 5 holds"},
        {with("version", ones), ": version 18446744073709551615, not 5 (the lines it holds)"},
        {good + "machine : tick = 0x0000000000000000\n", ""},
    };
    ok("alpha step 1000");
    const uint64_t pc = thread->PC.value, count = thread->Instruction_Number;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        spit("save/run_state", c.text);
        EXPECT_EQ(fails("alpha ram registers"), "save/run_state not restored" + c.refusal);
        EXPECT_EQ(thread->PC.value, pc);
        EXPECT_EQ(thread->Instruction_Number, count);
        EXPECT_EQ(machine->stack_floor, floor);
    }
    spit("save/run_state", good);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_NE(thread->PC.value, pc);
    EXPECT_EQ(machine->stack_floor, floor);
}

// Files of older making restore: one written before the version line as it was, and those written
// before the stack floor (and the initial break) were kept with the reserve the loader gives the
// program, which no break or mapping of the resumed program then reaches.
TEST_F(SaveRestoreTest, OlderRunStatesKeepTheLoadersStackReserve)
{
    if (!load_standalone("fib_low_be64")) GTEST_SKIP() << "no cross-compiled guest programs";
    ok("alpha step 2000");
    const uint64_t initial = machine->break_floor;
    ok("alpha save registers");
    const std::string good = slurp("save/run_state");
    auto without = [](std::string text, const std::string &field) {
        const size_t at = text.find("machine : " + field + " = ");
        EXPECT_NE(at, std::string::npos) << field;
        return at == std::string::npos ? text : text.erase(at, text.find('\n', at) + 1 - at);
    };
    // Files of older making end before the lines they never held: the schedules and the version
    // line, the ranges given back, the stack floor, the initial break and the time, each in turn.
    // One of version 4 holds all but the schedules.
    const std::string version4 = [&] {
        std::string text = without_schedules(good);
        const size_t at = text.find("machine : version = 0x00000005");
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos ? text : text.replace(at, 30, "machine : version = 0x00000004");
    }();
    const std::string unversioned = without(without_schedules(good), "version"),
                      no_ranges = without(unversioned, "unmapped_ranges");
    for (const std::string &text :
         {version4, unversioned, no_ranges, without(no_ranges, "stack_floor"),
          without(without(no_ranges, "stack_floor"), "break_floor"),
          without(without(without(no_ranges, "stack_floor"), "break_floor"), "tick")}) {
        SCOPED_TRACE(text.substr(text.rfind("machine : instruction_count")));
        machine->stack_floor = 0;
        spit("save/run_state", text);
        EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
        EXPECT_EQ(machine->stack_floor, 0x800000u);
        EXPECT_EQ(machine->break_floor, initial);
    }
}

// Values a run cannot go on from are refused with the field and the value, and nothing of the
// checkpoint is applied.
TEST_F(SaveRestoreTest, ValuesARunCannotGoOnFromAreRefusedByName)
{
    make_machine();
    scribble(0x1111);
    ok("alpha save registers");
    const std::string registers = slurp("save/registers"), run_state = slurp("save/run_state");
    const std::string thread = second->name;
    // The furthest ahead of the saved time a thread may be due: a pass of the most instructions a
    // pass runs, each of which halts for as long as a halt takes.
    const uint64_t latest = 0x100 + SimBogusHalt_Longest_Ticks(first) * (machine->turbo_maximum + 1);
    char latest_text[160];
    snprintf(latest_text, sizeof latest_text,
             "(from the machine's tick 0x100 to 0x%lX, the longest a thread waits, or all ones)",
             (unsigned long)latest);
    auto hex_text = [](uint64_t value) {
        char text[24];
        snprintf(text, sizeof text, "0x%lX", (unsigned long)value);
        return std::string(text);
    };
    auto due_at = [&](const std::string &text, uint64_t tick) {
        char line[96];
        snprintf(line, sizeof line, "%s : wake_tick = 0x%016lX", first->name, (unsigned long)tick);
        std::string edited = text;
        const size_t at = edited.find("machine : tick");
        edited.replace(at, edited.find('\n', at) - at, "machine : tick = 0x0000000000000100");
        const size_t wake = edited.find(std::string(first->name) + " : wake_tick");
        return edited.replace(wake, edited.find('\n', wake) - wake, line);
    };
    auto replaced = [](std::string text, const std::string &line, const std::string &by) {
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) text.replace(at, text.find('\n', at) - at, by);
        return text;
    };
    const struct {
        const char *file;
        std::string text, refusal;
    } cases[] = {
        // A count a run goes on from leaves room for as many instructions again below the sign.
        {"run_state",
         replaced(run_state, "machine : instruction_count",
                  "machine : instruction_count = 0xFFFFFFFFFFFFFFFF"),
         "machine instruction_count = 0xFFFFFFFFFFFFFFFF (at most 0x4000000000000000)"},
        {"run_state",
         replaced(run_state, "machine : instruction_count",
                  "machine : instruction_count = 0x7FFFFFFFFFFFFFFF"),
         "machine instruction_count = 0x7FFFFFFFFFFFFFFF (at most 0x4000000000000000)"},
        {"run_state",
         replaced(run_state, thread + " : instruction_count",
                  thread + " : instruction_count = 0x7FFFFFFFFFFFFFFF"),
         thread + " instruction_count = 0x7FFFFFFFFFFFFFFF (at most 0x4000000000000000)"},
        {"run_state",
         replaced(run_state, thread + " : instruction_count",
                  thread + " : instruction_count = 0x4000000000000001"),
         thread + " instruction_count = 0x4000000000000001 (at most 0x4000000000000000)"},
        {"run_state", replaced(run_state, thread + " : smt_enable", thread + " : smt_enable = 0xFFFFFFFF"),
         thread + " smt_enable = 0xFFFFFFFF (0 or 1)"},
        {"registers", replaced(registers, thread + " : PC", thread + " : PC = 0x000000001000008A"),
         thread + " PC = 0x1000008A (a multiple of 4)"},
        // The threads' schedules: a thread due before the saved time, a place in line beyond the
        // threads or for a thread not due, a halt of a thread not due, priorities and reservations
        // no instruction sets.
        {"run_state", due_at(run_state, 0xFF), std::string(first->name) + " wake_tick = 0xFF " + latest_text},
        // Due so far ahead that a run would wait without end.
        {"run_state", due_at(run_state, latest + 1),
         std::string(first->name) + " wake_tick = " + hex_text(latest + 1) + " " + latest_text},
        {"run_state", due_at(run_state, 0x400000000057E220ull),
         std::string(first->name) + " wake_tick = 0x400000000057E220 " + latest_text},
        {"run_state", due_at(run_state, 0x7FFFFFFFFFFFFFF0ull),
         std::string(first->name) + " wake_tick = 0x7FFFFFFFFFFFFFF0 " + latest_text},
        {"run_state",
         replaced(run_state, thread + " : wake_place", thread + " : wake_place = 0x0000000000000002"),
         thread +
             " wake_place = 0x2 (below the machine's 2 threads where the wake tick is set, else all ones)"},
        {"run_state",
         replaced(replaced(run_state, thread + " : wake_tick", thread + " : wake_tick = 0xFFFFFFFFFFFFFFFF"),
                  thread + " : wake_place", thread + " : wake_place = 0x0000000000000000"),
         thread +
             " wake_place = 0x0 (below the machine's 2 threads where the wake tick is set, else all ones)"},
        {"run_state",
         replaced(replaced(replaced(run_state, thread + " : wake_tick",
                                    thread + " : wake_tick = 0xFFFFFFFFFFFFFFFF"),
                           thread + " : wake_place", thread + " : wake_place = 0xFFFFFFFFFFFFFFFF"),
                  thread + " : halt_waiting", thread + " : halt_waiting = 0x00000001"),
         thread + " halt_waiting = 0x1 (0, or 1 where the wake tick is set)"},
        {"run_state",
         replaced(run_state, thread + " : smt_priority", thread + " : smt_priority = 0x00000008"),
         thread + " smt_priority = 0x8 (at most 7)"},
        {"run_state",
         replaced(run_state, thread + " : smt_internal_priority",
                  thread + " : smt_internal_priority = 0x000000FF"),
         thread + " smt_internal_priority = 0xFF (at most 7)"},
        {"run_state", replaced(run_state, thread + " : reservation", thread + " : reservation = 0x00000002"),
         thread + " reservation = 0x2 (0 or 1)"},
        {"run_state",
         replaced(run_state, thread + " : reservation_length", thread + " : reservation_length = 0x00000008"),
         thread + " reservation_length = 0x8 (at most 0x1000 where a reservation is held, else 0)"},
        {"run_state",
         replaced(replaced(run_state, thread + " : reservation", thread + " : reservation = 0x00000001"),
                  thread + " : reservation_length", thread + " : reservation_length = 0x00002000"),
         thread + " reservation_length = 0x2000 (at most 0x1000 where a reservation is held, else 0)"},
    };
    scribble(0x2222);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        spit("save/registers", registers);
        spit("save/run_state", run_state);
        spit(std::string("save/") + c.file, c.text);
        EXPECT_EQ(fails("alpha ram registers"),
                  std::string("save/") + c.file + " not restored: " + c.refusal);
        EXPECT_EQ(first->GPR[3].value, 0x2225u);
        EXPECT_EQ(second->PC.value, 0x3220u);
    }
    // A thread due as far ahead as a thread ever waits goes on.
    spit("save/registers", registers);
    std::string furthest = due_at(run_state, latest);
    const size_t place = furthest.find(std::string(first->name) + " : wake_place");
    furthest.replace(place, furthest.find('\n', place) - place,
                     std::string(first->name) + " : wake_place = 0x0000000000000000");
    furthest = replaced(furthest, thread + " : wake_tick", thread + " : wake_tick = 0x0000000000000100");
    spit("save/run_state", furthest);
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
}

// A restore into a fresh machine lets its clock reach the saved machine's time before the time
// registers are applied (the timed models follow the clock); a file without the time (of older
// making) leaves the clock where it is.
TEST_F(SaveRestoreTest, AFreshMachineTakesTheSavedTime)
{
    make_machine();
    ok("alpha cycle 5000");
    const uint64_t tick = machine->tsim->now;
    ASSERT_GT(tick, 0u);
    ok("alpha save registers");
    const std::string saved = slurp("save/registers");
    const std::string run_state = slurp("save/run_state");
    const size_t tick_line = run_state.rfind("machine : tick = ");
    ASSERT_NE(tick_line, std::string::npos) << run_state;

    auto fresh_machine = [&] {
        Machine_Quit(machine);
        ok("define machine small alpha");
        machine = machine_with_checkpoints("alpha");
    };
    fresh_machine();
    EXPECT_EQ(machine->tsim->now, 0u);
    ok("alpha ram registers");
    EXPECT_EQ(machine->tsim->now, tick);
    ok("alpha save registers again");
    EXPECT_EQ(slurp("again/registers"), saved);

    spit("save/run_state", run_state.substr(0, tick_line));
    fresh_machine();
    EXPECT_EQ(ok("alpha ram registers"), "save/registers restored");
    EXPECT_EQ(machine->tsim->now, 0u);
}

class PicCheckpointTest : public CommandLanguageTest
{
  protected:
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ok("define dup myrrin small; small config memory_size 1M; define machine small alpha");
        machine = Find_Machine_By_Name("alpha");
        ASSERT_NE(machine, nullptr);
        pic = PPCIC_Of_Chip(machine->mcms[0]);
        ASSERT_NE(pic, nullptr);
        Initialize_Selector(&selector);
        Define_Selected_Machine(&selector, machine);
    }
    std::string call(SimCmdHandler handler, std::vector<std::string> words)
    {
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        Tcl_ResetResult(interp);
        EXPECT_EQ(handler(&selector, interp, (int)argv.size(), argv.data()), 0);
        return Tcl_GetStringResult(interp);
    }

    GenericMachine *machine = nullptr;
    PPCIC_s *pic = nullptr;
    Selector selector{};
};

TEST_F(PicCheckpointTest, RestartedValuesReadBack)
{
    for (const char *value : {"1,10,1,40", "2,20,1,41", "3,30,0,42"})
        call(pic_restartCmd, {"pic_restart", "ic_src", "0", value, "0"});
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "ic_src", "0", "0", "0"}), "3,30,0,42");
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "ic_src", "2", "0", "0"}), "1,10,1,40");
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "ic_src", "3", "0", "0"}), "null");
    EXPECT_EQ(call(pic_displayCmd, {"pic", "ic_src_num"}), "3");

    call(pic_restartCmd, {"pic_restart", "MFRR", "1", "5", "0"});
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "mfrr", "1", "0", "0"}), "5");
    call(pic_restartCmd, {"pic_restart", "ic_pending", "0", "0,7,99", "7"});
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "ic_pending", "0", "7", "0"}), "0,7,99");
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "ic_pending", "0", "7", "1"}), "null");
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "num_ic_pending", "0", "7", "0"}), "1\n");
    // Threads and priorities outside the controller read and change nothing.
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "mfrr", "600", "0", "0"}), "");
    EXPECT_EQ(call(pic_checkpointCmd, {"pic", "ic_pending", "0", "-1", "0"}), "null");
    call(pic_restartCmd, {"pic_restart", "ic_pending", "-3", "1,1,1", "7"});
}

TEST_F(PicCheckpointTest, DisplayIgnoresCase)
{
    const struct {
        const char *field;
        const char *value;
    } cases[] = {{"max_proc", "512"}, {"MAX_PROC", "512"}, {"Max_Prio", "255"},
                 {"TYPE", "1"},       {"ic_src_num", "0"}, {"other", "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(call(pic_displayCmd, {"pic", c.field}), c.value) << c.field;
}

} // namespace
