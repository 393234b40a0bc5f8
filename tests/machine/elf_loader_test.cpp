// The ELF program loader: cross-compiled guest programs checked against the cross binutils'
// own reading of them, and hand-built images for the relocated, 32-bit, little-endian, standalone
// and malformed cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loader_machine.h"
#include "loaders/elf_loader.h"
#include "processor/regs/msr_rules.h"
#include "processor/run/thread_run_state.h"

namespace
{

// PROGBITS, RELA and NOBITS are section types, while PT_LOAD is a segment type that shares the
// value 1 with PROGBITS. The two belong in different tables of the image.
constexpr uint32_t PROGBITS = 1, RELA = 4, NOBITS = 8, PT_LOAD = 1;
constexpr uint64_t ALLOC = 0x2, EXEC = 0x4, WRITE = 0x1;
// The expected MSR after a 64-bit and a 32-bit start. The first has the top bit, MSR_SF, set and
// the second does not, which is what selects the address width.
constexpr uint64_t MSR_64BIT_START = 0x9000000100001000ull;
constexpr uint64_t MSR_32BIT_START = 0x1000000100000000ull;
// The end of 64 MB of memory, 64 * 0x100000. The initial stack pointers are checked as a distance
// below it: 112 bytes for the first ABI and 32 for the second.
constexpr uint64_t STACK_64M = 0x4000000;

// What the cross binutils read from an image: its entry point and its section table.
struct ReadelfSection {
    std::string name;
    // The address is where the section lies in memory and the offset where its bytes lie in the
    // file. The tests use both to turn a guest address into a file position.
    uint64_t address, offset, size;
};
struct Readelf {
    // Zero means that no entry line was found, and run_readelf then reports failure.
    uint64_t entry = 0;
    uint64_t program_headers = 0;
    std::vector<ReadelfSection> sections;
    // Finds the section that covers an address, with the end exclusive. Sections at address 0 are
    // skipped because unallocated ones have that address and would match low addresses by
    // accident. The result points into the vector, so it is valid only while the vector is
    // unchanged.
    const ReadelfSection *containing(uint64_t address) const
    {
        for (const auto &s : sections)
            if (s.address && address >= s.address && address < s.address + s.size) return &s;
        return nullptr;
    }
};

// Runs the tool through a pipe and picks the fields out of its text. The -W option keeps each
// section on one line, so one sscanf can read a whole entry. Lines that match no pattern are
// passed over.
bool run_readelf(const std::string &tool, const std::string &path, Readelf *out)
{
    std::string command = tool + " -h -S -W " + path + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        unsigned long long entry;
        if (sscanf(line, " Entry point address: %llx", &entry) == 1) out->entry = entry;
        unsigned long long count;
        if (sscanf(line, " Number of program headers: %llu", &count) == 1) out->program_headers = count;
        const char *bracket = strchr(line, ']');
        if (line[0] == ' ' && line[1] == ' ' && line[2] == '[' && bracket) {
            char name[128], type[64];
            unsigned long long address, offset, size;
            // Requires all five fields. The table's heading line also starts with a bracket, but
            // it fails here: "Address" yields a hex number from its first letters and the next
            // field then meets "ress", so the count stops at 3.
            if (sscanf(bracket + 1, " %127s %63s %llx %llx %llx", name, type, &address, &offset, &size) == 5)
                out->sections.push_back({name, address, offset, size});
        }
    }
    // A missing tool makes the shell end with a nonzero status, so it counts as failure just as
    // output without an entry point does.
    return pclose(pipe) == 0 && out->entry != 0;
}

// Reads the whole file unchanged; binary mode and the stream buffer iterators keep white space and
// line ends. A file that cannot be opened gives an empty result.
Bytes file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the bytes from the most significant down and shifts each in from the right. For the bytes
// 12 34 and width 2, big-endian order gives 0x1234, while little-endian order reads index 1 first
// and gives 0x3412. The caller must keep offset + width within the file.
uint64_t file_word(const Bytes &file, uint64_t offset, int width, bool little_endian)
{
    uint64_t value = 0;
    for (int i = 0; i < width; i++) {
        int at = little_endian ? width - 1 - i : i;
        value = value << 8 | file[offset + at];
    }
    return value;
}

// A big-endian 64-bit program: an empty first segment at 0x10000000 (where the program headers
// go), two instructions at 0x10000100, the entry descriptor {0x10000100, TOC 0x10018000} at
// 0x10010000.
ElfBuilder be64_program()
{
    ElfBuilder e;
    // ELF reserves section index 0 for a null entry, so the program's own sections start at index
    // 1.
    e.sections.push_back({0, 0, 0, {}});
    // The two words are the PowerPC instructions li r3,1 and blr. Tests that read 0x38600001 back
    // are looking for the first of them.
    e.sections.push_back({PROGBITS, ALLOC | EXEC, 0x10000100, be32_words({0x38600001, 0x4E800020})});
    // A descriptor has three doublewords: the code address, the TOC pointer and an environment
    // pointer, which is 0 here.
    e.sections.push_back({PROGBITS, ALLOC | WRITE, 0x10010000, be64_words({0x10000100, 0x10018000, 0})});
    // The segment carries no file bytes but spans 0x10000000 to 0x100001FF, so the text at
    // 0x10000100 lies inside it.
    e.segments.push_back({PT_LOAD, 0x10000000, {}, 0x200, 5});
    // The entry names the descriptor, which is data, and not the first instruction.
    e.entry = 0x10010000;
    return e;
}

// A little-endian second-ABI program with its text at 0x10000100 (the entry) and an allocated
// relocation section at 0x10020000.
ElfBuilder le64_program()
{
    ElfBuilder e;
    e.little_endian = true;
    // The value 2 in e_flags marks the second ABI, in which the entry is the code address itself.
    e.e_flags = 2;
    e.sections.push_back({0, 0, 0, {}});
    // These bytes are the instruction word 0x38600001 in little-endian order.
    e.sections.push_back({PROGBITS, ALLOC | EXEC, 0x10000100, {0x01, 0x00, 0x60, 0x38}});
    e.sections.push_back({RELA, ALLOC, 0x10020000, {0xAA, 0xBB, 0xCC, 0xDD}});
    e.segments.push_back({PT_LOAD, 0x10000000, {}, 0x200, 5});
    e.entry = 0x10000100;
    return e;
}

class ElfLoaderTest : public ::testing::Test
{
  protected:
    // Builds the image, writes it to a file and loads it on the fixture's thread with the reset
    // flag set. The builder is taken by reference, since tests read its offsets, such as phoff,
    // after the build.
    int load(ElfBuilder &image, const char *name, int relocate = 0, uint64_t address = 0)
    {
        return Load_Elf_Processor(m.thread, write_file(name, image.build()).c_str(), relocate, 1, address);
    }
    LoaderMachine m;
};

TEST_F(ElfLoaderTest, GuestBigEndianProgramStartsAtItsFunctionDescriptor)
{
    std::string path = guest_program("elf_be64");
    if (path.empty()) GTEST_SKIP() << "guest programs not built (no PowerPC cross compiler)";
    Readelf elf;
    ASSERT_TRUE(run_readelf("powerpc64-linux-gnu-readelf", path, &elf));
    Bytes file = file_bytes(path);
    const ReadelfSection *opd = elf.containing(elf.entry);
    ASSERT_NE(opd, nullptr);
    // The entry's distance from the start of its section is the same in the file as in memory, so
    // adding it to the section's file offset finds the descriptor.
    uint64_t descriptor = opd->offset + (elf.entry - opd->address);
    uint64_t pc = file_word(file, descriptor, 8, false);
    uint64_t toc = file_word(file, descriptor + 8, 8, false);

    ASSERT_EQ(Load_Elf_Processor(m.thread, path.c_str(), 0, 1, 0), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, pc);
    EXPECT_EQ(m.thread->next_pc, pc);
    EXPECT_EQ(m.thread->GPR[2].value, toc);
    EXPECT_EQ(m.thread->MSR.value, MSR_64BIT_START);
    // The first ABI's smallest stack frame is 112 bytes, so the pointer is 0x4000000 - 0x70 =
    // 0x3FFFF90, the value in the startup line checked below.
    EXPECT_EQ(m.thread->GPR[1].value, STACK_64M - 112);
    EXPECT_EQ(m.thread->byte_order, THREAD_BIG_ENDIAN);
    EXPECT_EQ(m.machine->loader_lowest_address, 0x10000000u);

    // The first instruction in memory is the file's word at the entry.
    const ReadelfSection *text = elf.containing(pc);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(m.read(pc, 4), file_word(file, text->offset + (pc - text->address), 4, false));
    // Recomputes the mark from the section table. Adding 4096 before masking gives the page
    // strictly above the highest end, so an end exactly on a page boundary still moves up by one
    // page.
    uint64_t highest = 0;
    for (const auto &s : elf.sections)
        highest = std::max(highest, s.address + s.size);
    EXPECT_EQ(m.machine->loader_high_memory, (highest + 4096) & ~4095ull);

    char line[128];
    snprintf(line, sizeof line, "LOAD : ELF startup: PC=0x%016lX, msr=0x9000000100001000\n",
             (unsigned long)pc);
    std::string text_out = m.sink.text();
    EXPECT_NE(text_out.find("LOAD : Opening ELF image file: " + path + "\n"), std::string::npos);
    EXPECT_NE(text_out.find("Elf text start address saved is 0x0000000010000000\n"), std::string::npos);
    EXPECT_NE(text_out.find(line), std::string::npos) << text_out;
    snprintf(line, sizeof line, "LOAD :              gpr[1]=0x0000000003FFFF90, gpr[2]=0x%016lX\n",
             (unsigned long)toc);
    EXPECT_NE(text_out.find(line), std::string::npos) << text_out;

    // The processor runs with thread 0; the post-firmware settings and the ROM address are set.
    EXPECT_EQ(m.thread->processor->x_cpuState, (uint32_t)CPU_RUNNING);
    EXPECT_EQ(m.thread->x_threadState, (uint32_t)CPU_RUNNING);
    EXPECT_EQ(m.thread->processor->HID1.value, 0u);
    EXPECT_EQ(m.thread->processor->HID4.value, 0x8800000000000000ull);
    uint64_t rom = MemMap_StartByName(m.map(), "ROM");
    // Checked first because a ROM address of 0 would let the two register checks pass on registers
    // that were never set.
    EXPECT_NE(rom, 0u);
    EXPECT_EQ(m.thread->GPR[5].value, rom);
    EXPECT_EQ(m.thread->GPR[22].value, rom);
}

TEST_F(ElfLoaderTest, GuestLittleEndianSecondAbiProgramStartsAtItsEntry)
{
    std::string path = guest_program("elf_le64");
    if (path.empty()) GTEST_SKIP() << "guest programs not built (no PowerPC cross compiler)";
    Readelf elf;
    ASSERT_TRUE(run_readelf("powerpc64le-linux-gnu-readelf", path, &elf));
    Bytes file = file_bytes(path);

    ASSERT_EQ(Load_Elf_Processor(m.thread, path.c_str(), 0, 1, 0), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, elf.entry);
    // Second-ABI code works out its TOC pointer from GPR 12, which therefore has to hold the entry
    // address when the program starts.
    EXPECT_EQ(m.thread->GPR[12].value, elf.entry);
    EXPECT_EQ(m.thread->GPR[1].value, STACK_64M - 32);
    EXPECT_EQ(m.thread->MSR.value, MSR_64BIT_START | MSR_LE);
    EXPECT_EQ(m.thread->byte_order, THREAD_LITTLE_ENDIAN);
    const ReadelfSection *text = elf.containing(elf.entry);
    ASSERT_NE(text, nullptr);
    // Compared as raw bytes and not as a number: the file's bytes must reach memory in their own
    // order, whatever the thread's byte order.
    Bytes expected(file.begin() + (long)(text->offset + (elf.entry - text->address)),
                   file.begin() + (long)(text->offset + (elf.entry - text->address) + 4));
    EXPECT_EQ(m.read_bytes(elf.entry, 4), expected);
    char line[128];
    snprintf(line, sizeof line, "LOAD :              gpr[1]=0x0000000003FFFFE0, gpr[12]=0x%016lX\n",
             (unsigned long)elf.entry);
    EXPECT_NE(m.sink.text().find(line), std::string::npos) << m.sink.text();
}

TEST_F(ElfLoaderTest, HandBuiltProgramLoadsSectionsAndProgramHeaders)
{
    ElfBuilder image = be64_program();
    ASSERT_EQ(load(image, "be64.elf"), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, 0x10000100u);
    EXPECT_EQ(m.thread->GPR[2].value, 0x10018000u);
    EXPECT_EQ(m.read(0x10000100, 4), 0x38600001u);
    EXPECT_EQ(m.read(0x10010008, 8), 0x10018000u);
    // The program headers sit at the first segment's address plus their file offset.
    EXPECT_EQ(m.read(0x10000000 + image.phoff, 4), PT_LOAD);
    // Offset 16 in a 64-bit program header is p_vaddr, after the 4-byte type, the 4-byte flags and
    // the 8-byte file offset.
    EXPECT_EQ(m.read(0x10000000 + image.phoff + 16, 8), 0x10000000u);
}

// The ABI comes from e_flags in either byte order: 2 starts at e_entry with GPR12 = e_entry; 0 and 1
// start through the function descriptor at e_entry.
TEST_F(ElfLoaderTest, SecondAbiIsTakenFromTheFlagsInBothByteOrders)
{
    struct Case {
        bool little_endian;
        uint32_t flags;
        bool second_abi;
    } cases[] = {{false, 0, false}, {false, 1, false}, {false, 2, true}, {true, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.little_endian ? "little" : "big") + "-endian, e_flags " +
                     std::to_string(c.flags));
        // Each case starts from a fresh builder, so the flags and entry set for one case do not
        // carry over to the next.
        ElfBuilder image = c.little_endian ? le64_program() : be64_program();
        image.e_flags = c.flags;
        // A second-ABI image's entry is its code; a first-ABI image's is the descriptor.
        image.entry = c.second_abi ? 0x10000100 : 0x10010000;
        ASSERT_EQ(load(image, "abi.elf"), 1) << m.sink.text();
        EXPECT_EQ(m.thread->PC.value, 0x10000100u);
        if (c.second_abi) {
            EXPECT_EQ(m.thread->GPR[12].value, 0x10000100u);
            EXPECT_EQ(m.thread->GPR[1].value, STACK_64M - 32);
        } else {
            EXPECT_EQ(m.thread->GPR[2].value, 0x10018000u);
            EXPECT_EQ(m.thread->GPR[1].value, STACK_64M - 112);
        }
        EXPECT_EQ(m.thread->MSR.value, MSR_64BIT_START | (c.little_endian ? MSR_LE : 0));
    }
}

TEST_F(ElfLoaderTest, RelocatedKernelStartsAtTheLoadAddressInThirtyTwoBitMode)
{
    ElfBuilder image = be64_program();
    // A relocated start does not go through the descriptor, so GPR 2 has to keep this marker
    // instead of receiving the TOC pointer 0x10018000.
    m.preset_gpr(2, 0x5A5A);
    ASSERT_EQ(load(image, "kernel.elf", 1, 0x200000), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, 0x200000u);
    EXPECT_EQ(m.thread->MSR.value, MSR_32BIT_START);
    EXPECT_EQ(m.thread->GPR[2].value, 0x5A5Au);
    // Everything moved by the distance from the lowest program section to the load address.
    EXPECT_EQ(m.read(0x200000, 4), 0x38600001u);
    // The descriptor was linked 0x10010000 - 0x10000100 = 0xFF00 above the text and stays that far
    // above it. Its content is not adjusted: the first doubleword is still the linked address
    // 0x10000100.
    EXPECT_EQ(m.read(0x200000 + 0xFF00, 8), 0x10000100u);
    // The mark follows the segment and not the text. The segment starts at 0x10000000, which is
    // 0x100 below the text, and so ends up at 0x1FFF00.
    EXPECT_EQ(m.machine->loader_lowest_address, 0x200000u - 0x100);
}

// Every allocated section with file bytes reaches memory, whatever its type (relocations, string
// and symbol tables, hash tables, the dynamic section, notes), in both byte orders and both
// classes; NOBITS and unallocated sections write nothing.
TEST_F(ElfLoaderTest, EveryAllocatedSectionWithFileBytesIsLoaded)
{
    constexpr uint32_t STRTAB = 3, HASH = 5, DYNAMIC = 6, NOTE = 7, DYNSYM = 11, GNU_HASH = 0x6ffffff6;
    const uint32_t loaded[] = {RELA, STRTAB, HASH, DYNAMIC, NOTE, DYNSYM, GNU_HASH};
    struct Case {
        const char *name;
        ElfBuilder image;
    } cases[] = {{"be64", be64_program()}, {"le64", le64_program()}, {"be32", ElfBuilder()}};
    // A reference to the table's own entry, so the changes below fill in the 32-bit case. This
    // image has sections but no segments, unlike the other two.
    ElfBuilder &be32 = cases[2].image;
    be32.wide = false;
    be32.machine = 20;
    be32.entry = 0x10000100;
    be32.sections.push_back({0, 0, 0, {}});
    be32.sections.push_back({PROGBITS, ALLOC | EXEC, 0x10000100, be32_words({0x38600001, 0x4E800020})});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t address = 0x10040000;
        for (uint32_t type : loaded) {
            // The last byte is the low byte of the type, for instance 0xF6 for GNU_HASH, so a
            // section loaded at another one's address is noticed.
            c.image.sections.push_back({type, ALLOC, address, {0x11, 0x22, 0x33, (uint8_t)type}});
            address += 0x100;
        }
        // This section has an address and file bytes but no ALLOC flag. The one after it has the
        // flag but no file bytes. Neither may change the words set to all ones below.
        c.image.sections.push_back({PROGBITS, 0, 0x10050000, {0xAA, 0xBB, 0xCC, 0xDD}});
        c.image.sections.push_back({NOBITS, ALLOC | WRITE, 0x10050100, {}, 16});
        for (uint64_t a : {0x10050000ull, 0x10050100ull})
            m.write(a, 8, ~0ull);
        ASSERT_EQ(load(c.image, "sections.elf"), 1) << m.sink.text();
        address = 0x10040000;
        for (uint32_t type : loaded) {
            EXPECT_EQ(m.read_bytes(address, 4), Bytes({0x11, 0x22, 0x33, (uint8_t)type})) << "type " << type;
            // The cases share one machine and use the same addresses, so the bytes are cleared;
            // otherwise the next case could pass on what this one left behind.
            m.write(address, 4, 0);
            address += 0x100;
        }
        EXPECT_EQ(m.read(0x10050000, 8), ~0ull) << "unallocated section";
        EXPECT_EQ(m.read(0x10050100, 8), ~0ull) << "NOBITS section";
    }
}

// A relocating kernel load moves its other allocated sections by the same offset, which its
// program sections alone decide: the dynamic section of a kernel linked at 0xC000000000000000 lands
// at its distance from the kernel's start above the load address.
TEST_F(ElfLoaderTest, RelocatedKernelKeepsItsDynamicSectionAtTheSameOffset)
{
    constexpr uint32_t DYNAMIC = 6, DYNSYM = 11;
    constexpr uint64_t LINKED = 0xC000000000000000ull;
    ElfBuilder image;
    image.little_endian = true;
    image.e_flags = 2;
    image.entry = LINKED;
    image.sections.push_back({0, 0, 0, {}});
    // The text is the lowest program section, so with load address 0 everything moves down by
    // 0xC000000000000000. The symbols at LINKED + 0x2000 come to rest at 0x2000 and the dynamic
    // section at 0x3000.
    image.sections.push_back({PROGBITS, ALLOC | EXEC, LINKED, {0x01, 0x00, 0x60, 0x38}});
    image.sections.push_back({DYNSYM, ALLOC, LINKED + 0x2000, {1, 2, 3, 4}});
    image.sections.push_back({DYNAMIC, ALLOC | WRITE, LINKED + 0x3000, {5, 6, 7, 8}});
    image.segments.push_back({PT_LOAD, LINKED, {}, 0x4000, 7});
    ASSERT_EQ(load(image, "vmlinux", 1, 0), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, 0u);
    // The image's bytes 01 00 60 38 read back as 0x01006038, since m.read takes the first byte as
    // the most significant. The load itself did not swap anything.
    EXPECT_EQ(m.read(0, 4), 0x01006038u);
    EXPECT_EQ(m.read_bytes(0x2000, 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(m.read_bytes(0x3000, 4), Bytes({5, 6, 7, 8}));
}

TEST_F(ElfLoaderTest, ThirtyTwoBitSegmentsGetZerosBeyondFileSizeAndFileEnd)
{
    // Segment 1 holds 8 file bytes but declares 4 of them: the other 4 are its bss. Segment 2,
    // the last, runs 60 bytes past the end of the file.
    ElfBuilder image;
    image.wide = false;
    image.machine = 20;
    image.entry = 0x10000000;
    // The fields after the data are the memory size 16, the flags and a declared file size of 4.
    // The word 0x22222222 is in the file but outside the declared size, so it must not reach
    // memory, and bytes 4 to 15 become zero.
    image.segments.push_back({PT_LOAD, 0x10000000, be32_words({0x11111111, 0x22222222}), 16, 5, 4});
    image.segments.push_back({PT_LOAD, 0x10001000, be32_words({0x33333333}), 64, 6});
    // Set to all ones beforehand, so that the zeros checked below have to come from the loader.
    for (uint64_t a : {0x10000000ull, 0x10001000ull})
        for (int i = 0; i < 64; i += 8)
            m.write(a + i, 8, ~0ull);
    ASSERT_EQ(load(image, "be32.elf"), 1) << m.sink.text();
    EXPECT_EQ(m.read_bytes(0x10000000, 16),
              Bytes({0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.read(0x10001000, 4), 0x33333333u);
    EXPECT_EQ(m.read_bytes(0x10001004, 60), Bytes(60, 0));
    EXPECT_EQ(m.thread->PC.value, 0x10000000u);
    EXPECT_EQ(m.thread->MSR.value, MSR_32BIT_START);
    // The second segment ends at 0x10001000 + 64 = 0x10001040, and the page above that starts at
    // 0x10002000.
    EXPECT_EQ(m.machine->loader_high_memory, 0x10002000u);
    // The segment path lowers the mark without a line.
    EXPECT_EQ(m.machine->loader_lowest_address, 0x10000000u);
    EXPECT_EQ(m.sink.text().find("Elf text start address saved"), std::string::npos);
}

TEST_F(ElfLoaderTest, HighMemoryMarkIsThePageAboveTheHighestSectionEnd)
{
    // With size 0x345 the section ends at 0x10012345, and (0x10012345 + 0x1000) & ~0xFFF =
    // 0x10013000. With 0x1000 it ends exactly at 0x10013000, and the mark is still one page
    // higher, at 0x10014000.
    const struct {
        uint64_t size;
        uint64_t mark;
    } cases[] = {{0x345, 0x10013000}, {0x1000, 0x10014000}};
    for (const auto &c : cases) {
        ElfBuilder image = be64_program();
        image.sections.push_back({NOBITS, ALLOC | WRITE, 0x10012000, {}, c.size});
        ASSERT_EQ(load(image, "mark.elf"), 1) << m.sink.text();
        EXPECT_EQ(m.machine->loader_high_memory, c.mark) << std::hex << c.size;
    }
}

TEST(ElfLoaderStandaloneTest, ProgramGetsItsAuxiliaryVectorBelowTheImage)
{
    LoaderMachine alone([](BuiltMachine &b) {
        b.set("standalone_app", "true");
        // The image is linked at 0x10000000, which is 256 MB, so a standalone run needs more
        // memory than the 64 MB the other tests use.
        b.set("memory_size", "512M");
    });
    ElfBuilder image = be64_program();
    std::string path = write_file("alone.elf", image.build());
    ASSERT_EQ(Load_Elf_Processor(alone.thread, path.c_str(), 0, 1, 0), 1) << alone.sink.text();
    ThreadState *t = alone.thread;
    // Without "setargs" the program has argc 1 and argv[0] = the loaded path, its stack below them.
    EXPECT_EQ(t->GPR[3].value, 1u);
    uint64_t argv = t->GPR[4].value, argv0 = alone.read(argv, 8);
    // The argument array ends with a null pointer after its single entry.
    EXPECT_EQ(alone.read(argv + 8, 8), 0u);
    std::string text;
    // Stops one character beyond the path's length, so a string without its terminator makes the
    // comparison fail instead of running on through memory.
    for (uint64_t at = argv0; text.size() <= path.size(); at++) {
        char c = (char)alone.read(at, 1);
        if (!c) break;
        text += c;
    }
    EXPECT_EQ(text, path);
    EXPECT_LT(t->GPR[1].value, argv);
    // The vector is six pairs of doublewords, 96 or 0x60 bytes, and ends where the image begins:
    // 0x10000000 - 0x60 = 0x0FFFFFA0.
    EXPECT_EQ(t->GPR[6].value, 0x0FFFFFA0u);
    EXPECT_EQ(alone.machine->loader_lowest_address, 0x0FFFFFA0u);
    EXPECT_EQ(t->MSR.value & (MSR_FP | MSR_VSX | MSR_VMX), MSR_FP | MSR_VSX | MSR_VMX);
    // Pairs of an ELF auxiliary type and its value: 3 is the address of the program headers, 4
    // their entry size (56), 5 their count, 9 the entry, 6 the page size, and 0 ends the list. The
    // entry is the code address from the descriptor, not the descriptor's own address.
    const uint64_t expected[12] = {3, 0x10000000 + image.phoff, 4, 56, 5, 1, 9, 0x10000100, 6, 4096, 0, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(alone.read(0x0FFFFFA0 + 8 * i, 8), expected[i]) << i;
}

// A 32-bit program gets its vector of 4-byte words wholly below its lowest byte: its first
// instructions stay; an image at address 0 has no room below it and is refused.
TEST(ElfLoaderStandaloneTest, ThirtyTwoBitVectorLiesWhollyBelowTheImage)
{
    // Twelve 4-byte words take 48 bytes. An image at 48 just fits, with the vector at address 0,
    // while one at 44 is 4 bytes short.
    const struct {
        uint64_t at;
        int result;
    } cases[] = {{0x10000000, 1}, {0, 0}, {44, 0}, {48, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        // Each case gets its own machine, so bytes and marks from one load cannot affect the next.
        LoaderMachine alone([](BuiltMachine &b) {
            b.set("standalone_app", "true");
            b.set("memory_size", "512M");
        });
        ElfBuilder image;
        image.wide = false;
        image.machine = 20;
        image.entry = c.at;
        image.segments.push_back({PT_LOAD, c.at, be32_words({0x38600001, 0x4E800020}), 8, 5});
        ASSERT_EQ(Load_Elf_Processor(alone.thread, write_file("alone32.elf", image.build()).c_str(), 0, 1, 0),
                  c.result)
            << alone.sink.text();
        // Checked for the refused cases as well: the image's own bytes are in memory even when
        // there is no room for the vector.
        EXPECT_EQ(alone.read(c.at, 4), 0x38600001u);
        EXPECT_EQ(alone.read(c.at + 4, 4), 0x4E800020u);
        if (!c.result) {
            EXPECT_NE(alone.sink.text().find("no room for the auxiliary vector"), std::string::npos)
                << alone.sink.text();
            continue;
        }
        uint64_t base = c.at - 48;
        EXPECT_EQ(alone.thread->GPR[6].value, base);
        EXPECT_EQ(alone.machine->loader_lowest_address, base);
        const uint64_t expected[12] = {3, 0, 4, 0, 5, 0, 9, c.at, 6, 4096, 0, 0};
        for (int i = 0; i < 12; i++) {
            // Skips indexes 1, 3 and 5, the values for types 3, 4 and 5; the zeros in the table
            // there only fill the places.
            if (i % 2 == 1 && i < 6) continue; // the program-header values of a 32-bit image
            EXPECT_EQ(alone.read(base + 4 * i, 4), expected[i]) << i;
        }
    }
}

TEST_F(ElfLoaderTest, ResetFlagChoosesWhetherTheOtherThreadsAreReset)
{
    ThreadState *other = GenericMachine__Thread(m.machine, 1);
    ASSERT_NE(other, nullptr);
    ElfBuilder image = be64_program();
    std::string path = write_file("reset.elf", image.build());
    // A marker that a reset would replace. The first load passes 0 as the reset flag and must
    // leave it, while the second passes 1 and must put the thread into its 64-bit start state.
    other->MSR.value = 0x1234;
    ASSERT_EQ(Load_Elf_Processor(m.thread, path.c_str(), 0, 0, 0), 1);
    EXPECT_EQ(other->MSR.value, 0x1234u);
    ASSERT_EQ(Load_Elf_Processor(m.thread, path.c_str(), 0, 1, 0), 1);
    EXPECT_EQ(other->MSR.value & (MSR_SF | MSR_HV), MSR_SF | MSR_HV);
}

TEST_F(ElfLoaderTest, FilesThatAreNotLoadableFailWithTheirMessage)
{
    ElfBuilder le32_image;
    le32_image.wide = false;
    le32_image.little_endian = true;
    le32_image.machine = 20;
    Bytes le32 = le32_image.build();
    Bytes be_other = be64_program().build();
    // Offset 18 is e_machine, 2 bytes wide. The little-endian image below needs the field written
    // in its own byte order, or 62 would be read as 0x3E00.
    put_field(be_other, 18, 2, 3);
    Bytes le_other = le64_program().build();
    put_field(le_other, 18, 2, 62, true);
    Bytes bad_order = be64_program().build();
    // Byte 5 of the ELF identification gives the byte order, 1 for little-endian and 2 for
    // big-endian, so 3 is neither.
    bad_order[5] = 3;
    const struct {
        const char *name;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"le32.elf", le32, "FATAL ERROR: 2: Elf_Load32bitLE: Elf32 LSB loading not supported yet...\n"},
        {"text.elf", Bytes{'n', 'o', 't', ' ', 'e', 'l', 'f'},
         "FATAL ERROR: 2: ElfLoadImage: text.elf is not an elf file\n"},
        {"empty.elf", Bytes{}, "FATAL ERROR: 2: ElfLoadImage: empty.elf is not an elf file\n"},
        {"other-be.elf", be_other,
         "FATAL ERROR: 2: ElfLoadImageBE: other-be.elf is not 32 or 64 bit PowerPC Elf, Unknown mcm type 3 "
         "(0x00000003)\n"},
        {"other-le.elf", le_other,
         "FATAL ERROR: 2: ElfLoadImageLE: other-le.elf is not 32 or 64 bit PowerPC Elf, Unknown mcm type 62 "
         "(0x0000003E)\n"},
        {"order.elf", bad_order,
         "FATAL ERROR: 2: ElfLoadImage: order.elf is not little endian or big endian, Unknown endianness 3 "
         "(0x00000003)\n"},
    };
    for (const auto &c : cases) {
        write_file(c.name, c.bytes);
        SinkCapture sink;
        EXPECT_EQ(Load_Elf_Processor(m.thread, c.name, 0, 1, 0), 0) << c.name;
        // Compares the whole output, so any further line, such as a second error, fails the test.
        EXPECT_EQ(sink.text(), std::string("LOAD : Opening ELF image file: ") + c.name + "\n" + c.message);
        EXPECT_NE(stop_simulation & STOP_QUARN_ERROR, 0u);
        // The fatal error has left a stop request in stop_simulation. The simulation is started
        // again so that the next case is judged by its own error.
        Start_The_Simulation();
    }
    SinkCapture sink;
    EXPECT_EQ(Load_Elf_Processor(m.thread, "no-such.elf", 0, 1, 0), 0);
    EXPECT_NE(sink.text().find("FATAL ERROR: Unable to stat image file : no-such.elf\n"), std::string::npos);
}

TEST_F(ElfLoaderTest, OffsetsOutsideTheFileFailTheLoadInsteadOfReadingPastIt)
{
    ElfBuilder layout = be64_program();
    Bytes good = layout.build();
    // Index 0 is the null section, so the header at index 1 is the one for the text.
    uint64_t text_header = layout.shoff + 1 * layout.shent();
    uint64_t size = good.size();
    // Copies the good image and changes one field, so a refusal can be traced to that field alone.
    auto patched = [&](uint64_t at, int width, uint64_t value) {
        Bytes b = good;
        put_field(b, at, width, value);
        return b;
    };
    // In a 64-bit ELF header, offset 32 is e_phoff, 40 e_shoff, 54 e_phentsize, 56 e_phnum and 58
    // e_shentsize; in a section header, 24 is sh_offset and 32 is sh_size. The offset ~0 - 10
    // looks small once a table size is added to it in 64 bits, and the size ~0 wraps in the same
    // way. The count 0xFFFE stays just below 0xFFFF, which stands for extended numbering.
    const struct {
        const char *what;
        Bytes bytes;
        const char *message;
    } cases[] = {
        {"program headers past the end", patched(32, 8, size - 8), "does not fit the file"},
        {"program-header count too large", patched(56, 2, 0xFFFE), "does not fit the file"},
        {"program-header entries too small", patched(54, 2, 8), "does not fit the file"},
        {"section headers past the end", patched(40, 8, size + 64), "does not fit the file"},
        {"section-header offset wraps", patched(40, 8, ~0ull - 10), "does not fit the file"},
        {"section-header entries too small", patched(58, 2, 16), "does not fit the file"},
        {"section data past the end", patched(text_header + 24, 8, size - 2), "lies outside the file"},
        {"section size wraps", patched(text_header + 32, 8, ~0ull), "lies outside the file"},
        {"header cut short", Bytes(good.begin(), good.begin() + 40), "lies outside the file"},
    };
    for (const auto &c : cases) {
        write_file("bad.elf", c.bytes);
        SinkCapture sink;
        EXPECT_EQ(Load_Elf_Processor(m.thread, "bad.elf", 0, 1, 0), 0) << c.what;
        EXPECT_NE(sink.text().find(c.message), std::string::npos) << c.what << ": " << sink.text();
        Start_The_Simulation();
    }
}

TEST_F(ElfLoaderTest, EntryDescriptorPastTheEndOfTheFileFailsTheLoad)
{
    // The descriptor section is the file's last part and holds only the entry word.
    ElfBuilder image;
    image.entry = 0x10010000;
    image.sections.push_back({PROGBITS, ALLOC, 0x10010000, be64_words({0x10000100})});
    Bytes bytes = image.build();
    // Put the section headers first so that the section data ends the file.
    Bytes moved(bytes.begin(), bytes.begin() + 64);
    // Room for the 64-byte ELF header followed by the one section header.
    moved.resize(64 + image.shent());
    std::copy(bytes.begin() + (long)image.shoff, bytes.begin() + (long)(image.shoff + image.shent()),
              moved.begin() + 64);
    // Offset 40 is e_shoff: the section headers now follow the ELF header directly.
    put_field(moved, 40, 8, 64);
    uint64_t data_at = moved.size();
    moved.insert(moved.end(), image.sections[0].data.begin(), image.sections[0].data.end());
    // Offset 24 in the section header is sh_offset. The data lies at 128 and the file ends at 136,
    // so the entry word can be read but the TOC word after it would start past the end.
    put_field(moved, 64 + 24, 8, data_at);
    write_file("short-descriptor.elf", moved);
    SinkCapture sink;
    EXPECT_EQ(Load_Elf_Processor(m.thread, "short-descriptor.elf", 0, 1, 0), 0);
    EXPECT_NE(sink.text().find("entry function descriptor"), std::string::npos) << sink.text();
}

// A further thread of a standalone program, started after the load, runs in the MSR the loader gave
// the program: its byte order, its width and its facilities.
TEST(ElfLoaderStandaloneTest, FurtherThreadsStartInTheProgramsMsr)
{
    ElfBuilder narrow;
    narrow.wide = false;
    narrow.machine = 20;
    narrow.entry = 0x10000100;
    narrow.segments.push_back({PT_LOAD, 0x10000100, be32_words({0x38600001, 0x4E800020}), 8, 5});
    // The first two MSR values differ in the lowest bit, which is set for the little-endian
    // program. The third lacks MSR_SF, so its further thread has to come up with an address width
    // of 32.
    const struct {
        const char *name;
        ElfBuilder image;
        uint64_t msr; // the program's MSR
    } cases[] = {{"be64", be64_program(), 0x9000000102803000ull},
                 {"le64", le64_program(), 0x9000000102803001ull},
                 {"be32", narrow, 0x1000000102802000ull}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoaderMachine alone([](BuiltMachine &b) {
            b.set("standalone_app", "true");
            b.set("memory_size", "512M");
        });
        ElfBuilder image = c.image;
        ASSERT_EQ(Load_Elf_Processor(alone.thread, write_file("threads.elf", image.build()).c_str(), 0, 1, 0),
                  1)
            << alone.sink.text();
        EXPECT_EQ(alone.thread->MSR.value, c.msr);
        ThreadState *other = GenericMachine__Thread(alone.machine, 1);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(SMTA_Start_Thread(other, 0, 0x10000100), 1);
        EXPECT_EQ(other->MSR.value, c.msr);
        EXPECT_EQ(other->address_width, (c.msr & MSR_SF) ? 64 : 32);
        EXPECT_EQ(other->PC.value, 0x10000100u);
    }
}

TEST(ElfLoaderStandaloneTest, GuestProgramGetsItsAuxiliaryVectorBelowItsFirstSegment)
{
    std::string path = guest_program("elf_be64");
    if (path.empty()) GTEST_SKIP() << "guest programs not built (no PowerPC cross compiler)";
    Readelf elf;
    ASSERT_TRUE(run_readelf("powerpc64-linux-gnu-readelf", path, &elf));
    const ReadelfSection *opd = elf.containing(elf.entry);
    ASSERT_NE(opd, nullptr);
    // For a first-ABI program the vector must give the code address, so the expected value is read
    // from the descriptor in the file instead of taken from the ELF entry.
    uint64_t pc = file_word(file_bytes(path), opd->offset + (elf.entry - opd->address), 8, false);

    LoaderMachine alone([](BuiltMachine &b) {
        b.set("standalone_app", "true");
        b.set("memory_size", "512M");
    });
    ASSERT_EQ(Load_Elf_Processor(alone.thread, path.c_str(), 0, 1, 0), 1) << alone.sink.text();
    EXPECT_EQ(alone.thread->GPR[6].value, 0x0FFFFFA0u);
    EXPECT_EQ(alone.machine->loader_lowest_address, 0x0FFFFFA0u);
    // The headers are expected at 0x10000040: the first segment starts with the 64-byte ELF header
    // and the program headers follow it. Their count comes from readelf, as it depends on how the
    // program was linked.
    const uint64_t expected[12] = {3, 0x10000040, 4, 56, 5, elf.program_headers, 9, pc, 6, 4096, 0, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(alone.read(0x0FFFFFA0 + 8 * i, 8), expected[i]) << i;
}

// A standalone program beyond the configured memory (64M here) would run in overflow memory with its
// heap and stack elsewhere: it is refused, naming the address and the memory it needs.
TEST(ElfLoaderStandaloneTest, ProgramBeyondTheMemoryIsRefusedNamingWhatItNeeds)
{
    LoaderMachine alone([](BuiltMachine &b) { b.set("standalone_app", "true"); });
    std::string path = write_file("beyond.elf", be64_program().build());
    SinkCapture sink;
    EXPECT_EQ(Load_Elf_Processor(alone.thread, path.c_str(), 0, 1, 0), 0);
    // The image ends at 0x10010018, a little above 256 MB, and that rounds up to 257 MB. The
    // address named, 0x10000040, is where the program headers would go.
    EXPECT_NE(
        sink.text().find("bytes at 0x0000000010000040 lie beyond the machine's memory of 0x4000000 bytes: "
                         "memory_size must be at least 257M"),
        std::string::npos)
        << sink.text();
    EXPECT_EQ(alone.read(0x10000000, 4), 0u); // nothing written
}

TEST(ElfLoaderStandaloneTest, ProgramThatNeedsADynamicLinkerIsRefusedWithTheAdvice)
{
    // A dynamic section (every dynamically linked or position-independent program has one): there
    // is no dynamic linker in a standalone run. Outside standalone mode the image loads.
    ElfBuilder image = be64_program();
    // Section type 6 is the dynamic section. Its presence is enough for the refusal, even though
    // its one entry is the all-zero terminator.
    image.sections.push_back({6, ALLOC | WRITE, 0x10011000, be64_words({0, 0})});
    std::string path = write_file("dynamic.elf", image.build());
    {
        LoaderMachine alone([](BuiltMachine &b) {
            b.set("standalone_app", "true");
            b.set("memory_size", "512M");
        });
        SinkCapture sink;
        EXPECT_EQ(Load_Elf_Processor(alone.thread, path.c_str(), 0, 1, 0), 0);
        EXPECT_NE(sink.text().find(
                      "FATAL ERROR: Load_Elf: Loading dynamic ELF image in standalone mode (dynamic.elf "
                      "is dynamically linked or position-independent: link it with -static)\n"),
                  std::string::npos)
            << sink.text();
    }
    LoaderMachine system([](BuiltMachine &b) { b.set("memory_size", "512M"); });
    EXPECT_EQ(Load_Elf_Processor(system.thread, path.c_str(), 0, 1, 0), 1);
}

// A compiler's object file (ELF type 1) is named as such in standalone mode, before anything is
// written; the same image as an executable loads.
TEST(ElfLoaderStandaloneTest, RelocatableObjectFileIsRefusedAsOne)
{
    Bytes bytes = be64_program().build();
    // Bytes 16 and 17 hold e_type in big-endian order: 1 is a relocatable file and 2, set further
    // down, an executable. Nothing else differs between the two files.
    bytes[16] = 0;
    bytes[17] = 1;
    std::string path = write_file("object.o", bytes);
    LoaderMachine alone([](BuiltMachine &b) {
        b.set("standalone_app", "true");
        b.set("memory_size", "512M");
    });
    SinkCapture sink;
    EXPECT_EQ(Load_Elf_Processor(alone.thread, path.c_str(), 0, 1, 0), 0);
    // The error is the whole output. There is no "Opening ELF image file" line, so the refusal
    // comes before the loader announces the file.
    EXPECT_EQ(sink.text(),
              "FATAL ERROR: Load_Elf: object.o is a relocatable object file, not a program: link it\n");
    EXPECT_EQ(alone.read(0x10000000, 4), 0u);
    bytes[17] = 2;
    path = write_file("program.elf", bytes);
    EXPECT_EQ(Load_Elf_Processor(alone.thread, path.c_str(), 0, 1, 0), 1);
}

TEST(ElfLoaderBoundedTest, RegionOutsideTheMemoryMapFailsTheLoadWithOneError)
{
    LoaderMachine bounded([](BuiltMachine &b) { b.set("machine_option/MEMORY_OVERFLOW", "false"); });
    ElfBuilder image = be64_program();
    std::string path = write_file("far.elf", image.build());
    SinkCapture sink;
    EXPECT_EQ(Load_Elf_Processor(bounded.thread, path.c_str(), 0, 1, 0), 0);
    // The region named is the first one to be placed: one 56-byte (0x38) program header at file
    // offset 0x40, bound for 0x10000000 + 0x40. The text and the descriptor lie outside memory
    // too, yet add no errors of their own.
    EXPECT_EQ(sink.text(),
              "LOAD : Opening ELF image file: far.elf\nFATAL ERROR: 2: ElfLoadImage: far.elf: 0x38 "
              "bytes at 0x0000000010000040 (file offset 0x40) do not lie in memory\n");
}

TEST_F(ElfLoaderTest, ARegionOutsideMemoryFailsTheLoadBeforeAnythingIsWritten)
{
    // The last section or segment starts in memory that no device covers and ends inside the ROM
    // window, wraps around, or is larger than the machine's memory; what comes before it in the
    // image must not be written either.
    struct Case {
        const char *name;
        bool wide;
        uint64_t address, size;
    } cases[] = {
        {"section into the ROM window", true, 0xEFFFFF80, 0x100},
        {"section wrapping", true, 0xFFFFFFFFFFFFFF00ull, 0x200},
        {"segment into the ROM window", false, 0xEFFFFF80, 0x100},
        {"segment larger than memory", false, 0x100000, 0x4000008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ElfBuilder image;
        if (c.wide) {
            image = be64_program();
            image.sections.push_back({PROGBITS, ALLOC | WRITE, c.address, Bytes(c.size, 0x5A)});
        } else {
            image.wide = false;
            image.machine = 20;
            image.entry = 0x10000100;
            image.segments.push_back({PT_LOAD, 0x10000100, be32_words({0x11111111, 0x22222222}), 8, 5});
            image.segments.push_back({PT_LOAD, c.address, be32_words({0x33333333}), c.size, 6});
        }
        // A marker where the earlier, valid part of the image would go. It survives only if all
        // regions are checked before the first one is copied.
        m.write(0x10000100, 8, ~0ull);
        // The fixture's sink collects output across the cases, so just the text added by this load
        // is searched.
        size_t before = m.sink.text().size();
        EXPECT_EQ(load(image, "outside.elf"), 0);
        EXPECT_EQ(m.read(0x10000100, 8), ~0ull);
        std::string said = m.sink.text().substr(before);
        EXPECT_NE(said.find("do not lie in memory"), std::string::npos) << said;
    }
}

// Headers at odds with themselves, with the file or with the machine are refused with the field
// and its value named, before anything is written: a class that is not the machine's, a segment
// larger than memory, overlapping segments, extended numbering, more file bytes than memory, file
// bytes outside the file, and an entry point outside everything the image loads (which would run
// whatever that memory holds).
TEST_F(ElfLoaderTest, HeadersAtOddsWithThemselvesTheFileOrTheMachineAreRefusedNamingTheField)
{
    // Applies one change to a fresh copy of the 64-bit program, which keeps the images independent
    // of each other.
    auto be64 = [](auto change) {
        ElfBuilder image = be64_program();
        change(image);
        return image;
    };
    ElfBuilder class32 = be64([](ElfBuilder &) {});
    Bytes class32_bytes = class32.build();
    // Byte 4 of the identification is EI_CLASS. Setting it to 1 makes the header claim 32 bits
    // while e_machine still says 64-bit PowerPC; the 32-bit image below gets the opposite change.
    class32_bytes[4] = 1;
    ElfBuilder wide32;
    wide32.wide = false;
    wide32.machine = 20;
    wide32.entry = 0x10000100;
    wide32.segments.push_back({PT_LOAD, 0x10000100, be32_words({0x11111111}), 8, 5});
    Bytes class64_bytes = wide32.build();
    class64_bytes[4] = 2;
    ElfBuilder huge = be64([](ElfBuilder &e) { e.segments[0].memory_size = 1ull << 40; });
    // Segment 0 ends at 0x100001FF, so a second one that starts at 0x100001F8 shares its last 8
    // bytes.
    ElfBuilder overlapping = be64([](ElfBuilder &e) {
        e.segments.push_back({PT_LOAD, 0x100001F8, {}, 0x10, 6});
    });
    ElfBuilder extended = be64([](ElfBuilder &) {});
    Bytes extended_bytes = extended.build();
    // The count 0xFFFF is ELF's sign that the real number of program headers is stored elsewhere.
    put_field(extended_bytes, 56, 2, 0xFFFF);
    // The segment has 0x20 bytes in the file but only 0x10 in memory.
    ElfBuilder more_file = be64([](ElfBuilder &e) {
        e.segments[0] = {PT_LOAD, 0x10000000, Bytes(0x20, 0), 0x10, 5};
    });
    ElfBuilder outside = be64([](ElfBuilder &) {});
    Bytes outside_bytes = outside.build();
    put_field(outside_bytes, outside.phoff + 32, 8, 0x10); // p_filesz 0x10 at the file's end
    // Offset 8 in the program header is p_offset. Starting 8 bytes before the end of the file, the
    // 0x10 bytes declared above run 8 bytes past it.
    put_field(outside_bytes, outside.phoff + 8, 8, outside_bytes.size() - 8);
    ElfBuilder far_entry = le64_program();
    far_entry.entry = 0x20000000; // memory, but nothing the image loads
    ElfBuilder far_entry32 = wide32;
    // The only segment covers 0x10000100 to 0x10000107, so this entry lies outside what is loaded.
    far_entry32.entry = 0x10000200;

    const struct {
        const char *name;
        Bytes bytes;
        int relocate;
        uint64_t address;
        std::string message;
    } cases[] = {
        {"class32.elf", class32_bytes, 0, 0,
         "EI_CLASS 1 (32-bit) does not match e_machine 21 (64-bit PowerPC)"},
        {"class64.elf", class64_bytes, 0, 0,
         "EI_CLASS 2 (64-bit) does not match e_machine 20 (32-bit PowerPC)"},
        {"huge.elf", huge.build(), 0, 0,
         "PT_LOAD segment 0: p_memsz 0x10000000000 at 0x0000000010000000 does not fit the machine's memory"},
        {"overlap.elf", overlapping.build(), 0, 0,
         "PT_LOAD segments 0 (0x0000000010000000-0x00000000100001FF) and 1 (0x00000000100001F8-"
         "0x0000000010000207) overlap"},
        {"xnum.elf", extended_bytes, 0, 0, "e_phnum 0xFFFF (extended numbering"},
        {"filesz.elf", more_file.build(), 0, 0, "PT_LOAD segment 0: p_filesz 0x20 exceeds its p_memsz 0x10"},
        {"outside.elf", outside_bytes, 0, 0, "PT_LOAD segment (0x10 bytes at file offset"},
        {"entry.elf", far_entry.build(), 0, 0,
         "Elf64 Entry point (0x0000000020000000) is not a valid address: e_entry 0x20000000 lies in no "
         "section or segment that entry.elf loads"},
        // Relocated by -0x10000000 (the text to 0x100), the second-ABI entry lands at 0x10000000.
        {"entry-placed.elf", far_entry.build(), 1, 0x100,
         "Elf64 Entry point (0x0000000010000000) is not a valid address: e_entry 0x20000000 lies in no "
         "section or segment that entry-placed.elf placed at 0x100 loads"},
        {"entry32.elf", far_entry32.build(), 0, 0,
         "Elf32 Entry point (0x0000000010000200) is not a valid address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.name, c.bytes);
        // Written again for each case, so that a case is judged on its own effect on memory.
        m.write(0x10000100, 8, ~0ull);
        SinkCapture sink;
        EXPECT_EQ(Load_Elf_Processor(m.thread, c.name, c.relocate, 1, c.address), 0);
        EXPECT_NE(sink.text().find("FATAL ERROR: "), std::string::npos) << sink.text();
        EXPECT_NE(sink.text().find(c.message), std::string::npos) << sink.text();
        // The text of these images belongs at this address, so the marker shows that the refusal
        // came before any copying.
        EXPECT_EQ(m.read(0x10000100, 8), ~0ull);
        Start_The_Simulation();
    }
}

} // namespace
