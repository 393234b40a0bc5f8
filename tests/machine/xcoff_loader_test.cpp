// The XCOFF loader and its host calls, with XCOFF files built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader_machine.h"
#include "loaders/xcoff_loader.h"
#include "processor/regs/msr_rules.h"
#include "runtime/debug.h"

namespace
{

// Hidden symbols (107) anchor the section relocations, external ones (2) carry names to look up,
// and a file symbol (103) is one that extraction passes over.
constexpr uint8_t C_EXT = 2, C_HIDEXT = 107, C_FILE = 103;
constexpr uint8_t R_POS = 0, R_RBR = 0x1A;
// All ones means that the caller gives no address. With no address for text, the program goes to
// the default 0x10000, and data and bss without one follow the text.
constexpr uint64_t NONE = ~0ull;
const uint64_t NO_ADDRESSES[3] = {NONE, NONE, NONE};

// Symbol-table indexes of the program below (each symbol has one aux entry).
enum : uint32_t {
    // The values must follow the order of x.symbols in xcoff_program: entry n of that list has
    // index 2n, so main, at position 2, is 4. Reordering the list without these makes relocations
    // point at the wrong symbols.
    SYM_TEXT = 0,
    SYM_DATA = 2,
    SYM_MAIN = 4,
    SYM_PRINTF = 6,
    SYM_MYSTERY = 8,
    SYM_SNPRINTF = 10
};

// A program: text (link 0, 0x200 bytes) with calls at 0x104 (printf), 0x108 (an unknown
// routine) and 0x10C (snprintf); data (link 0x1000) holding main's descriptor {0x100, TOC
// 0x1800}, both words relocated; bss (link 0x2000, 0x100 bytes).
XcoffBuilder xcoff_program(bool wide)
{
    XcoffBuilder x;
    x.wide = wide;
    // The relocation size field holds the number of bits minus one, so 63 asks for a 64-bit word
    // and 31 for a 32-bit one. The branches use 0x19, which is 25, for 26 bits.
    uint8_t pos = wide ? 63 : 31;
    uint64_t p = wide ? 8 : 4;
    Bytes text;
    // 0x80 no-op words make the 0x200 bytes of text. The calls at 0x104 to 0x10C start as no-ops
    // too, so a host-call word found there later was put there by the loader.
    for (int i = 0; i < 0x80; i++)
        put_field(text, text.size(), 4, 0x60000000);
    x.sections.push_back({0x20,
                          0,
                          text,
                          0,
                          {{0x104, SYM_PRINTF, 0x19, R_RBR},
                           {0x108, SYM_MYSTERY, 0x19, R_RBR},
                           {0x10C, SYM_SNPRINTF, 0x19, R_RBR}}});
    // The TOC value 0x1800 is data's link address plus 0x800, beyond the section's 0x40 bytes. It
    // is only an address to relocate and nothing is stored there.
    Bytes data = wide ? be64_words({0x100, 0x1800}) : be32_words({0x100, 0x1800});
    data.resize(0x40);
    // The two words move by different distances: the code address is relocated against .text and
    // the TOC against .data. With the default load, 0x100 grows by 0x10000 and 0x1800 by 0x11000.
    x.sections.push_back(
        {0x40, 0x1000, data, 0, {{0x1000, SYM_TEXT, pos, R_POS}, {0x1000 + p, SYM_DATA, pos, R_POS}}});
    x.sections.push_back({0x80, 0x2000, {}, 0x100, {}});
    // main's value is the address of its descriptor in data, not of its code. Section 0 marks the
    // three library routines as undefined, which is what turns calls to them into host calls.
    x.symbols = {{".text", 0, 1, C_HIDEXT}, {".data", 0x1000, 2, C_HIDEXT}, {"main", 0x1000, 2, C_EXT},
                 {".printf", 0, 0, C_EXT},  {".mystery", 0, 0, C_EXT},      {".snprintf", 0, 0, C_EXT}};
    return x;
}

// Where the program lands with the default load address 0x10000.
constexpr uint64_t TEXT_AT = 0x10000, STUB_AT = 0x11000, DATA_AT = 0x12000, BSS_AT = 0x13000;
// In a normal load each part starts on a new 4 KiB page: bss ends at 0x13100, so the heap begins
// at 0x14000. The stack top lies 0x2000 below the end of the 64 MiB memory.
constexpr uint64_t HEAP_AT = 0x14000, STACK_TOP = 0x3FFE000;

// Builds a program file, loads it into one simulated machine and lets a test inspect guest memory
// and registers. Several loads in one test share that machine, so whatever an earlier load left
// stays until it is overwritten.
class XcoffLoaderTest : public ::testing::Test
{
  protected:
    // The words become the rest of the command line after the command and the file name. Load
    // addresses travel separately in the array, so a word such as "10000" in the list does not
    // place anything here. A null entry name leaves the choice to the auxiliary header or main.
    int load(XcoffBuilder &x, std::vector<const char *> words = {}, const uint64_t *addresses = NO_ADDRESSES,
             int raw = 0, int relocate = 1, const char *entry = nullptr)
    {
        // The path is kept in a member because argv points into its characters, and because tests
        // compare it with the program name the guest receives.
        path = write_file("prog.xcoff", x.build());
        std::vector<char *> argv = {const_cast<char *>("xcoff"), const_cast<char *>(path.c_str())};
        for (const char *w : words)
            argv.push_back(const_cast<char *>(w));
        return Load_XCOFF(m.thread, raw, path.c_str(), entry, addresses, relocate, 1, (int)argv.size(),
                          argv.data());
    }
    std::string guest_text(uint64_t address)
    {
        // The length collected so far is also the offset of the next byte, and the zero byte ends
        // the loop without being added. The guest string must therefore be terminated.
        std::string text;
        for (uint64_t c; (c = m.read(address + text.size(), 1)) != 0;)
            text += (char)c;
        return text;
    }
    // Puts a string into guest memory and gives its address.
    uint64_t put_string(uint64_t address, const std::string &text)
    {
        // The loop runs one step past the last character, and that step writes the terminating
        // zero.
        for (size_t i = 0; i <= text.size(); i++)
            m.write(address + i, 1, i < text.size() ? (uint8_t)text[i] : 0);
        return address;
    }

    LoaderMachine m;
    std::string path;
};

TEST_F(XcoffLoaderTest, SixtyFourBitProgramIsPlacedRelocatedAndStarted)
{
    XcoffBuilder x = xcoff_program(true);
    // Filling bss with ones first makes the later check for zeros prove that the loader cleared
    // it.
    for (int i = 0; i < 0x100; i += 8)
        m.write(BSS_AT + i, 8, ~0ull);
    ASSERT_EQ(load(x), 1) << m.sink.text();
    ThreadState *t = m.thread;
    EXPECT_EQ(m.read(TEXT_AT, 4), 0x60000000u);
    // The stub is a page of its own between text and data, holding the host-call word that ends
    // the run when main returns.
    EXPECT_EQ(m.read(STUB_AT, 4), XCOFF_CALL_MAIN_RETURN);
    EXPECT_EQ(m.read(DATA_AT, 8), TEXT_AT + 0x100);               // descriptor words moved with
    EXPECT_EQ(m.read(DATA_AT + 8, 8), DATA_AT - 0x1000 + 0x1800); // their sections
    EXPECT_EQ(m.read_bytes(BSS_AT, 0x100), Bytes(0x100, 0));
    // Calls to library routines became host-call words; an unknown routine the invalid word.
    EXPECT_EQ(m.read(TEXT_AT + 0x104, 4), XCOFF_CALL_PRINTF);
    EXPECT_EQ(m.read(TEXT_AT + 0x108, 4), XCOFF_CALL_INVALID);
    EXPECT_EQ(m.read(TEXT_AT + 0x10C, 4), XCOFF_CALL_SNPRINTF);
    // A result of 0 means that the word was not handled as a host call, so calling an unknown
    // routine is not silently accepted.
    EXPECT_EQ(xcoff_host_call(t, XCOFF_CALL_INVALID), 0);

    // The start address and the TOC in GPR2 are the two words of main's relocated descriptor:
    // 0x10100 and 0x12800.
    EXPECT_EQ(t->PC.value, TEXT_AT + 0x100);
    EXPECT_EQ(t->GPR[2].value, DATA_AT + 0x800);
    EXPECT_EQ(t->GPR[1].value, STACK_TOP);
    // The link register points at the stub, so an ordinary return from the entry routine runs the
    // main-return call.
    EXPECT_EQ(t->LR.value, STUB_AT);
    EXPECT_EQ(t->MSR.value, 0x9000000000001000ull);
    // Without a dash among the words the guest gets just its program name, so argc is 1. The argv
    // array is the first thing placed on the heap, hence GPR4 equals the heap start.
    EXPECT_EQ(t->GPR[3].value, 1u);
    EXPECT_EQ(t->GPR[4].value, HEAP_AT);
    EXPECT_EQ(t->host_call_hook, xcoff_host_call);
    auto *image = static_cast<XcoffImage *>(t->loader_state);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->heap_start, HEAP_AT);
    EXPECT_EQ(image->stack_top, STACK_TOP);
    // The file is no longer mapped once loading is done, so the image that stays with the thread
    // must not be used to read symbols or relocations.
    EXPECT_EQ(image->mapping, nullptr);
    EXPECT_EQ(t->processor->x_cpuState, (uint32_t)CPU_RUNNING);
    EXPECT_EQ(m.sink.text(), "");
}

// A stand-alone program's MSR (its facilities on) is the one its further threads start in.
TEST_F(XcoffLoaderTest, AStandaloneProgramsMsrIsKeptForItsFurtherThreads)
{
    XcoffBuilder x = xcoff_program(true);
    standalone_mode = 1;
    // The result is held back until the global mode is switched off again. An ASSERT that failed
    // earlier would leave the test with the mode still on for the tests after it.
    const int loaded = load(x);
    standalone_mode = 0;
    ASSERT_EQ(loaded, 1) << m.sink.text();
    EXPECT_EQ(m.thread->MSR.value & MSR_FP, MSR_FP);
    EXPECT_EQ(m.machine->program_msr, m.thread->MSR.value);
}

TEST_F(XcoffLoaderTest, ThirtyTwoBitProgramUsesFourBytePointersAndInlineNames)
{
    XcoffBuilder x = xcoff_program(false);
    // Each of the two words has a role: the dash starts the program's arguments and "one" becomes
    // argv[1].
    ASSERT_EQ(load(x, {"-", "one"}), 1) << m.sink.text();
    ThreadState *t = m.thread;
    EXPECT_EQ(m.read(DATA_AT, 4), TEXT_AT + 0x100);
    EXPECT_EQ(m.read(DATA_AT + 4, 4), DATA_AT + 0x800);
    // ".snprintf" has nine characters and an inline name field holds eight, so this name alone
    // comes from the string table.
    EXPECT_EQ(m.read(TEXT_AT + 0x10C, 4), XCOFF_CALL_SNPRINTF); // a name from the string table
    EXPECT_EQ(t->PC.value, TEXT_AT + 0x100);
    // The same value as for the 64-bit program, except that the top bit, which selects 64-bit
    // mode, is clear.
    EXPECT_EQ(t->MSR.value, 0x1000000000001000ull);
    EXPECT_EQ(t->GPR[3].value, 2u);
    // argv entries are four bytes apart here, so argv[1] is at offset 4 and the closing null at
    // offset 8.
    EXPECT_EQ(guest_text(m.read(t->GPR[4].value + 4, 4)), "one");
    EXPECT_EQ(m.read(t->GPR[4].value + 8, 4), 0u);
}

TEST_F(XcoffLoaderTest, ProgramArgumentsFollowALoneDash)
{
    // Words before the dash are not passed on, so "10000" is dropped in the last case. A dash with
    // nothing after it gives the same result as no dash.
    const struct {
        std::vector<const char *> words;
        std::vector<std::string> expected; // after the program name
    } cases[] = {
        {{"-", "a", "b"}, {"a", "b"}},
        {{"-"}, {}},
        {{}, {}},
        {{"10000", "-", "x"}, {"x"}},
    };
    for (const auto &c : cases) {
        XcoffBuilder x = xcoff_program(true);
        ASSERT_EQ(load(x, c.words), 1) << m.sink.text();
        uint64_t argv = m.thread->GPR[4].value;
        // argc counts the program name too. It is asserted because the loop below reads that many
        // argv entries.
        ASSERT_EQ(m.thread->GPR[3].value, c.expected.size() + 1);
        EXPECT_EQ(guest_text(m.read(argv, 8)), path);
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(guest_text(m.read(argv + 8 * (i + 1), 8)), c.expected[i]);
        // The array ends with a null pointer after the last argument, as C programs expect.
        EXPECT_EQ(m.read(argv + 8 * (c.expected.size() + 1), 8), 0u);
        // The heap pointer is rounded up after the argument strings, whose lengths vary, so that
        // the first block given to the guest is aligned.
        EXPECT_EQ(static_cast<XcoffImage *>(m.thread->loader_state)->heap % 16, 0u);
    }
}

TEST_F(XcoffLoaderTest, EntryComesFromTheAuxiliaryHeaderOrTheMainSymbol)
{
    // An auxiliary-header entry wins over main.
    XcoffBuilder x = xcoff_program(true);
    x.has_aux = true;
    // 0x1010 is 16 bytes into data, the link address of the second descriptor {0x180, 0x1900}. The
    // entry section number 2 counts from one and names data.
    x.o_entry = 0x1010;
    x.o_snentry = 2;
    Bytes data = be64_words({0x100, 0x1800, 0x180, 0x1900});
    data.resize(0x40);
    // Only the bytes are replaced. The section keeps its two relocations, which cover the first
    // descriptor and leave the second with its link values.
    x.sections[1].data = data;
    ASSERT_EQ(load(x), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, 0x180u); // the second descriptor is not relocated
    EXPECT_EQ(m.thread->GPR[2].value, 0x1900u);

    // A named entry routine that does not exist falls back to main.
    XcoffBuilder named = xcoff_program(true);
    {
        // The inner scope ends this capture before the next part of the test makes its own.
        SinkCapture sink;
        ASSERT_EQ(load(named, {}, NO_ADDRESSES, 0, 1, "start"), 1);
        EXPECT_EQ(sink.text(), "LOAD XCOFF : cannot find \"start\" entry point; trying \"main\"\n");
        EXPECT_EQ(m.thread->PC.value, TEXT_AT + 0x100);
    }

    // Without main, and with an o_snentry outside the three sections, there is no entry.
    XcoffBuilder none = xcoff_program(true);
    none.has_aux = true;
    none.o_entry = 0x1000;
    none.o_snentry = 7;
    // Position 2 of the list is main. With it renamed and the entry section invalid, neither way
    // of finding an entry is left.
    none.symbols[2].name = "not_main";
    // A recognisable value in the stack register shows that a failed load does not set up the
    // registers.
    m.preset_gpr(1, 0x77);
    SinkCapture sink;
    EXPECT_EQ(load(none), 0);
    EXPECT_EQ(sink.text(), "LOAD XCOFF : cannot find \"main\" entry point\n");
    EXPECT_EQ(m.thread->GPR[1].value, 0x77u);             // the registers are not set
    EXPECT_EQ(m.thread->host_call_hook, xcoff_host_call); // the hook stays after a failed load
}

TEST_F(XcoffLoaderTest, SymbolsOutsideTheThreeSectionsAreUndefined)
{
    // main names section 5 (there are three): it is undefined at address 0, where its
    // "descriptor" is read.
    m.write(0, 8, 0xABCDE0);
    XcoffBuilder x = xcoff_program(true);
    // main keeps its value 0x1000, but an undefined symbol is taken to be at address 0. The load
    // still succeeds, and the start address is the word written there.
    x.symbols[2].section = 5;
    ASSERT_EQ(load(x), 1) << m.sink.text();
    EXPECT_EQ(m.thread->PC.value, 0xABCDE0u);
}

TEST_F(XcoffLoaderTest, RawLoadPlacesAndRelocatesOnly)
{
    m.preset_gpr(1, 0x55);
    XcoffBuilder x = xcoff_program(true);
    const uint64_t at[3] = {0x20000, NONE, NONE};
    // Raw mode is on and relocation is on, with only the text address given.
    ASSERT_EQ(load(x, {}, at, 1, 1), 1) << m.sink.text();
    EXPECT_EQ(m.read(0x20000, 4), 0x60000000u);
    // A raw load has no stub and no page rounding: data starts at 0x20000 + 0x200, and its first
    // word becomes 0x100 + 0x20000.
    EXPECT_EQ(m.read(0x20200, 8), 0x20100u);  // data right after text, relocated
    EXPECT_EQ(m.thread->GPR[1].value, 0x55u); // registers are not touched

    // Without relocation a 64-bit file goes where its headers say.
    XcoffBuilder fixed = xcoff_program(true);
    fixed.sections[0].address = 0x30000;
    // The 0x20000 from the array is still passed but has no effect, since without relocation the
    // header's 0x30000 decides.
    ASSERT_EQ(load(fixed, {}, at, 1, 0), 1);
    EXPECT_EQ(m.read(0x30000, 4), 0x60000000u);

    write_file("plain.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    SinkCapture sink;
    char *argv[] = {const_cast<char *>("xcoff"), const_cast<char *>("plain.txt")};
    // A raw load reports a file of another format but returns 1. The normal load of the same file
    // below returns 0.
    EXPECT_EQ(Load_XCOFF(m.thread, 1, "plain.txt", nullptr, NO_ADDRESSES, 1, 1, 2, argv), 1);
    EXPECT_EQ(sink.text(), "LOAD XCOFF : plain.txt is not an XCOFF file\n");
    EXPECT_EQ(Load_XCOFF(m.thread, 0, "plain.txt", nullptr, NO_ADDRESSES, 1, 1, 2, argv), 0);
}

TEST_F(XcoffLoaderTest, FailuresPrintTheirLine)
{
    char *argv[] = {const_cast<char *>("xcoff"), const_cast<char *>("absent.xcoff")};
    // One capture serves all three failures, so the final comparison also checks their order and
    // that none prints more than its line.
    SinkCapture sink;
    EXPECT_EQ(Load_XCOFF(m.thread, 0, "absent.xcoff", nullptr, NO_ADDRESSES, 1, 1, 2, argv), 0);
    EXPECT_EQ(sink.text(), "LOAD XCOFF : cannot open file absent.xcoff\n");
    // An empty file can be opened but not mapped, because mmap refuses a length of zero. It
    // therefore fails one step later than the absent file.
    write_file("empty.xcoff", Bytes{});
    argv[1] = const_cast<char *>("empty.xcoff");
    EXPECT_EQ(Load_XCOFF(m.thread, 0, "empty.xcoff", nullptr, NO_ADDRESSES, 1, 1, 2, argv), 0);
    XcoffBuilder x = xcoff_program(true);
    // 0x8000000 is 128 MiB, beyond the last byte 0x3FFFFFF of the 64 MiB memory.
    const uint64_t far[3] = {0x8000000, NONE, NONE};
    EXPECT_EQ(load(x, {}, far), 0);
    EXPECT_EQ(sink.text(), "LOAD XCOFF : cannot open file absent.xcoff\n"
                           "LOAD XCOFF : cannot mmap file empty.xcoff\n"
                           "LOAD XCOFF : load address(0x0000000008000000) not within memory region"
                           "(0x0000000000000000 to 0x0000000003FFFFFF)\n");
}

// The whole image is checked first: the text and data before a refused bss are not written
// either, by the normal and the raw load.
TEST_F(XcoffLoaderTest, ABssLargerThanMemoryIsRefusedWithoutClearingIt)
{
    for (int raw : {0, 1})
        for (uint64_t size : {0x80000000ull, 0xC0000000ull}) {
            SCOPED_TRACE(raw);
            XcoffBuilder x = xcoff_program(true);
            x.sections[2].bss_size = size;
            // Ones at the places of text, stub and data, and at address 0, reveal any write made
            // before the refusal.
            for (uint64_t at : {TEXT_AT, STUB_AT, DATA_AT, uint64_t(0)})
                m.write(at, 8, ~0ull);
            SinkCapture sink;
            EXPECT_EQ(load(x, {}, NO_ADDRESSES, raw), 0) << size;
            for (uint64_t at : {TEXT_AT, STUB_AT, DATA_AT, uint64_t(0)})
                EXPECT_EQ(m.read(at, 8), ~0ull) << std::hex << at;
            EXPECT_NE(sink.text().find("LOAD XCOFF : .bss section of prog.xcoff"), std::string::npos)
                << sink.text();
            EXPECT_NE(sink.text().find("does not lie in memory"), std::string::npos) << sink.text();
        }
}

TEST_F(XcoffLoaderTest, OffsetsOutsideTheFileNeverReadPastIt)
{
    XcoffBuilder layout = xcoff_program(true);
    // Building also fills in the positions of the headers and the symbol table, which the patches
    // below rely on.
    Bytes good = layout.build();
    uint64_t size = good.size();
    // Each case gets its own copy of the good file with a single field changed, so its result can
    // be traced to that field.
    auto patched = [&](uint64_t at, int width, uint64_t value) {
        Bytes b = good;
        put_field(b, at, width, value);
        return b;
    };
    uint64_t text_header = layout.scnhdr;
    // A 64-bit section header takes 72 bytes, so data's header follows text's at that distance.
    uint64_t data_header = layout.scnhdr + 72;
    // A bad section extent refuses the load, a bad relocation table still lets it succeed, and a
    // bad symbol table fails later because main is not found. A pointer of size - 4 starts inside
    // the file but leaves only four bytes.
    const struct {
        const char *what;
        Bytes bytes;
        int result;
        const char *message; // part of the output
    } cases[] = {
        {"section headers past the end", patched(2, 2, 0x7FFF), 0, "section header"},
        {"section data past the end", patched(text_header + 32, 8, size - 4), 0, "lies outside the file"},
        {"section size past the end", patched(text_header + 24, 8, 0xFFFFFFFF), 0, "lies outside the file"},
        {"relocations past the end", patched(text_header + 40, 8, size - 4), 1, ""},
        {"relocation count too large", patched(data_header + 56, 4, 0xFFFFFFFF), 1, ""},
        {"symbol table past the end", patched(8, 8, size + 100), 0, "cannot find \"main\""},
        {"symbol count too large", patched(20, 4, 0xFFFFFFFF), 0, "cannot find \"main\""},
        {"file header cut short", Bytes(good.begin(), good.begin() + 10), 0, "is not an XCOFF file"},
    };
    for (const auto &c : cases) {
        write_file("bad.xcoff", c.bytes);
        char *argv[] = {const_cast<char *>("xcoff"), const_cast<char *>("bad.xcoff")};
        SinkCapture sink;
        EXPECT_EQ(Load_XCOFF(m.thread, 0, "bad.xcoff", nullptr, NO_ADDRESSES, 1, 1, 2, argv), c.result)
            << c.what;
        // An empty expected message is found in any output, so the two relocation cases check just
        // the result.
        EXPECT_NE(sink.text().find(c.message), std::string::npos) << c.what << ": " << sink.text();
    }

    // A name offset outside the string table ends the symbol walk: main is not found.
    XcoffBuilder x = xcoff_program(true);
    Bytes b = x.build();
    // main is entry 4 of the symbol table, entries are 18 bytes long and the name offset is 8
    // bytes into one: 4 * 18 + 8 = 80 bytes from the table's start.
    put_field(b, x.symptr + 4 * 18 + 8, 4, 0x7FFFFFF0); // main's name offset
    write_file("bad-name.xcoff", b);
    char *argv[] = {const_cast<char *>("xcoff"), const_cast<char *>("bad-name.xcoff")};
    SinkCapture sink;
    EXPECT_EQ(Load_XCOFF(m.thread, 0, "bad-name.xcoff", nullptr, NO_ADDRESSES, 1, 1, 2, argv), 0);
    EXPECT_EQ(sink.text(), "LOAD XCOFF : cannot find \"main\" entry point\n");
}

TEST_F(XcoffLoaderTest, SymbolAndRelocationExtraction)
{
    XcoffBuilder x = xcoff_program(true);
    // This seventh symbol gets index 12, so 14 becomes the first index past the table.
    x.symbols.push_back({"file.c", 0, -2, C_FILE});
    Bytes bytes = x.build();
    // Extraction works from the raw file bytes alone, so an image with just its mapping and length
    // is enough and no machine memory is involved.
    XcoffImage image{};
    image.mapping = bytes.data();
    image.length = bytes.size();
    XcoffSymbol symbol;
    // The result is the number of table entries used, the symbol and its aux entry, which is the
    // step to the next symbol.
    EXPECT_EQ(xcoff_extract_symbol(&symbol, &image, SYM_MAIN), 2);
    EXPECT_STREQ(symbol.name, "main");
    EXPECT_EQ(symbol.value, 0x1000u);
    EXPECT_EQ(symbol.section, 2);
    EXPECT_EQ(symbol.csect_alignment, 2u);
    EXPECT_EQ(symbol.csect_symbol_type, 1u);
    // A negative result still tells the distance, two entries, but says that no symbol was
    // delivered. Zero, below, means that the index is outside the table.
    EXPECT_EQ(xcoff_extract_symbol(&symbol, &image, 12), -2); // the file symbol's class is not kept
    EXPECT_EQ(xcoff_extract_symbol(&symbol, &image, 14), 0);
    EXPECT_EQ(xcoff_extract_symbol(&symbol, &image, -1), 0);

    XcoffReloc reloc;
    // Sections and relocations count from zero here, unlike the section numbers in symbols:
    // section 1 is data, and its relocation 1 is the TOC word at 0x1000 + 8.
    ASSERT_EQ(xcoff_extract_reloc(&reloc, &image, 1, 1), 1);
    EXPECT_EQ(reloc.address, 0x1008u);
    EXPECT_EQ(reloc.symbol_index, (int32_t)SYM_DATA);
    // The stored 63 is returned as a count of 64 bits.
    EXPECT_EQ(reloc.length, 64);
    EXPECT_EQ(reloc.type, R_POS);
    EXPECT_EQ(xcoff_extract_reloc(&reloc, &image, 1, 2), 0);
    EXPECT_EQ(xcoff_extract_reloc(&reloc, &image, 3, 0), 0);

    EXPECT_EQ(xcoff_get_field_unsigned(bytes.data(), 2), 0x01F7u);
    // A width that is not supported gives 0 and no partial value.
    EXPECT_EQ(xcoff_get_field_unsigned(bytes.data(), 3), 0u);
    const uint8_t negative[2] = {0xFF, 0xFE};
    EXPECT_EQ(xcoff_get_field_signed(negative, 2), -2);
}

TEST_F(XcoffLoaderTest, HexParsingAndNameLookups)
{
    // Parsing takes an optional 0x and stops at the first character that is no hex digit: "1fz"
    // gives 0x1f, which is 31, and a bare "0x" gives 0.
    const struct {
        const char *text;
        uint64_t value;
    } hex[] = {{"0x1f", 31}, {"1fz", 31}, {"ab", 171}, {"0x", 0}, {"FFFF", 0xFFFF}, {"0x10000", 0x10000}};
    for (const auto &h : hex)
        EXPECT_EQ(xcoff_get_hex(h.text), h.value) << h.text;
    EXPECT_STREQ(xcoff_reloc_description(0x1A), "branch relative");
    EXPECT_STREQ(xcoff_reloc_description(0xD), "positive");
    // Codes without a name still give printable text, so callers can print the result directly.
    EXPECT_STREQ(xcoff_reloc_description(7), "*unknown*");
    EXPECT_STREQ(xcoff_storage_class_name(107), "unnamed external symbol");
    EXPECT_STREQ(xcoff_storage_class_name(255), "function end");
    EXPECT_STREQ(xcoff_storage_mapping_class_name(17), "SV64");
    EXPECT_STREQ(xcoff_storage_mapping_class_name(12), "*unknown*");
    EXPECT_STREQ(xcoff_symbol_type_name(9), "SD");
    EXPECT_STREQ(xcoff_symbol_type_name(6), "??");
}

TEST_F(XcoffLoaderTest, DumpAndDebugListing)
{
    // Bytes 1 to 20 fill one dump row of sixteen and leave one word for a second, shorter row.
    for (int i = 0; i < 20; i++)
        m.write(0x50000 + i, 1, (uint64_t)i + 1);
    {
        SinkCapture sink;
        xcoff_dump(m.thread, "title", 0x50000, 20);
        EXPECT_EQ(sink.text(), "title                    addr 0x50000      length 0x14\n"
                               "    0x           50000  01020304 05060708 090A0B0C 0D0E0F10\n"
                               "    0x           50010  11121314 \n");
    }
    set_debug_flag(140, 1);
    XcoffBuilder x = xcoff_program(true);
    SinkCapture sink;
    int result = load(x);
    // The flag is global, so it is cleared before the first assertion can leave the test.
    set_debug_flag(140, 0);
    ASSERT_EQ(result, 1);
    std::string out = sink.text();
    EXPECT_NE(out.find("LOAD XCOFF : file prog.xcoff load successful\n"
                       "         .text at       0x0000000000010000, len 0x200\n"
                       "         .data at       0x0000000000012000, len 0x40\n"
                       "         .bss  at       0x0000000000013000, len 0x100\n"
                       "         TOC   at       0x0000000000012800\n"),
              std::string::npos)
        << out;
    // The numbers in brackets are not symbol-table indexes: .snprintf is index 10 in the table but
    // [0] here, and main is index 4 but [3].
    EXPECT_NE(out.find("  [0] .snprintf (old 0x0, new 0x0) UNDEFINED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  [3] main (old 0x1000, new 0x12000) \n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Additional code        addr 0x11000      length 0x4\n"
                       "    0x           11000  000000FE \n"),
              std::string::npos)
        << out;
}

// Loads the 64-bit program before each test and then calls xcoff_host_call directly, with
// arguments placed in registers as a guest call would leave them. No guest instruction is run.
class XcoffHostCallTest : public XcoffLoaderTest
{
  protected:
    void SetUp() override
    {
        XcoffBuilder x = xcoff_program(true);
        ASSERT_EQ(load(x), 1) << m.sink.text();
        image = static_cast<XcoffImage *>(m.thread->loader_state);
    }
    void set_gprs(int first, std::initializer_list<uint64_t> values)
    {
        for (uint64_t v : values)
            m.thread->GPR[first++].value = v;
    }
    // The floating-point register is one doubleword of the vector register, at index 1 of the host
    // array. The double's bits are copied unconverted.
    void set_fpr(int n, double value) { memcpy(&m.thread->VSR[n].value[1], &value, sizeof value); }
    // Belongs to the thread's loader state, so tests may change it but not free it.
    XcoffImage *image = nullptr;
};

TEST_F(XcoffHostCallTest, MallocBumpsSixteenByteAlignedBlocksAndCallocClears)
{
    // A request for 10 bytes uses 16, so the next block starts exactly 16 further on.
    m.thread->GPR[3].value = 10;
    ASSERT_EQ(xcoff_host_call(m.thread, XCOFF_CALL_MALLOC), 1);
    uint64_t first = m.thread->GPR[3].value;
    m.thread->GPR[3].value = 1;
    xcoff_host_call(m.thread, XCOFF_CALL_MALLOC);
    EXPECT_EQ(m.thread->GPR[3].value, first + 16);
    EXPECT_EQ(first % 16, 0u);

    uint64_t next = image->heap;
    // Six doublewords of ones start where the next block will begin. calloc(4, 8) must clear 32
    // bytes of them and leave the doubleword after those alone.
    for (int i = 0; i < 48; i += 8)
        m.write(((next + 15) & ~15ull) + i, 8, ~0ull);
    set_gprs(3, {4, 8});
    xcoff_host_call(m.thread, XCOFF_CALL_CALLOC);
    uint64_t block = m.thread->GPR[3].value;
    EXPECT_EQ(m.read_bytes(block, 32), Bytes(32, 0));
    EXPECT_EQ(m.read(block + 32, 8), ~0ull);
    EXPECT_EQ(image->heap, block + 32);
    EXPECT_EQ(xcoff_host_call(m.thread, XCOFF_CALL_FREE), 1);
}

TEST_F(XcoffHostCallTest, PrintfFormatsFromGuestMemoryAndRegisters)
{
    constexpr uint64_t FORMAT = 0x60000, STRING = 0x61000;
    put_string(STRING, "hi");
    // %d takes the low 32 bits of its register and %ld all 64, so 0x100000005 prints as 5 and
    // 4294967301. A double comes from FPR1 but also uses up a general register, which is why 99 is
    // skipped and 7 printed. Unsupported or cut-off conversions are copied as they stand.
    const struct {
        const char *format;
        std::initializer_list<uint64_t> arguments; // GPR4 onwards
        double fpr1;
        const char *printed;
    } cases[] = {
        {"100%%", {}, 0, "100%"},
        {"%d|%ld", {0x100000005ull, 0x100000005ull}, 0, "5|4294967301"},
        {"%d %u", {0xFFFFFFFFull, 0xFFFFFFFFull}, 0, "-1 4294967295"},
        {"%x|%5s|%c", {255, STRING, 'z'}, 0, "ff|   hi|z"},
        {"%p", {0x1234}, 0, "0x1234"},
        {"%5.2f and %d", {99, 7}, 3.14159, " 3.14 and 7"},
        {"%n%hd %*d", {1, 2}, 0, "%n%hd %*d"},
        {"tail %", {}, 0, "tail %"},
        {"tail %-5l", {}, 0, "tail %-5l"},
    };
    for (const auto &c : cases) {
        put_string(FORMAT, c.format);
        m.thread->GPR[3].value = FORMAT;
        set_gprs(4, c.arguments);
        set_fpr(1, c.fpr1);
        SinkCapture sink;
        ASSERT_EQ(xcoff_host_call(m.thread, XCOFF_CALL_PRINTF), 1);
        EXPECT_EQ(sink.text(), c.printed) << c.format;
    }

    // At most 511 characters.
    put_string(FORMAT, std::string(600, 'x'));
    m.thread->GPR[3].value = FORMAT;
    SinkCapture sink;
    xcoff_host_call(m.thread, XCOFF_CALL_PRINTF);
    EXPECT_EQ(sink.text(), std::string(511, 'x'));
}

TEST_F(XcoffHostCallTest, ThirtyTwoBitProgramsPairRegistersForLongLongAndDoubles)
{
    // Switching the loaded image to 32 bits changes how arguments are fetched, without loading
    // another program.
    image->bits = 32;
    put_string(0x60000, "%lld %f %d");
    // %lld joins GPR4 and GPR5 into 1 * 2^32 + 2 = 4294967298. The double comes from FPR1 and
    // passes over GPR6 and GPR7, so %d finds 7 in GPR8.
    set_gprs(3, {0x60000, 1, 2, 0xAAAA, 0xBBBB, 7});
    set_fpr(1, 1.5);
    SinkCapture sink;
    xcoff_host_call(m.thread, XCOFF_CALL_PRINTF);
    EXPECT_EQ(sink.text(), "4294967298 1.500000 7");
}

TEST_F(XcoffHostCallTest, SprintfAndSnprintfWriteTheTextAndItsZero)
{
    constexpr uint64_t DEST = 0x62000, FORMAT = 0x60000;
    // The pattern shows where writing stops: "n=42" and its zero take five bytes, so the byte at
    // offset 5 keeps 0xEE.
    for (int i = 0; i < 16; i += 8)
        m.write(DEST + i, 8, 0xEEEEEEEEEEEEEEEEull);
    put_string(FORMAT, "n=%d");
    set_gprs(3, {DEST, FORMAT, 42});
    xcoff_host_call(m.thread, XCOFF_CALL_SPRINTF);
    EXPECT_EQ(guest_text(DEST), "n=42");
    EXPECT_EQ(m.read(DEST + 5, 1), 0xEEu);

    put_string(FORMAT, "abcdef");
    // A size of 4 leaves room for three characters and the zero. The fifth byte checked below is
    // the zero that ended the earlier "n=42".
    set_gprs(3, {DEST, 4, FORMAT});
    xcoff_host_call(m.thread, XCOFF_CALL_SNPRINTF);
    EXPECT_EQ(m.read_bytes(DEST, 5), Bytes({'a', 'b', 'c', 0, 0}));

    put_string(DEST, "keep");
    for (uint64_t size : {0ull, 0xFFFFFFFFull}) { // 0 and -1: nothing is written
        set_gprs(3, {DEST, size, FORMAT});
        xcoff_host_call(m.thread, XCOFF_CALL_SNPRINTF);
        EXPECT_EQ(guest_text(DEST), "keep");
    }
    EXPECT_EQ(m.thread->GPR[3].value, DEST); // only malloc and calloc change GPR3
}

TEST_F(XcoffHostCallTest, ExitAndMainReturnStopTheRun)
{
    EXPECT_EQ(xcoff_host_call(m.thread, XCOFF_CALL_EXIT), 1);
    EXPECT_EQ(stop_simulation, (uint32_t)STOP_EXIT_SYSCALL);
    // Clears the stop reason, so the next check sees one set by its own call.
    Start_The_Simulation();
    // The stub word at the link register is what a returning entry routine executes.
    uint32_t word = (uint32_t)m.read(m.thread->LR.value, 4);
    EXPECT_EQ(xcoff_host_call(m.thread, word), 1);
    EXPECT_EQ(stop_simulation, (uint32_t)STOP_MAIN_RETURNED);
    EXPECT_STREQ(SimStopText(), "Main program returned, ");
    Start_The_Simulation();
    // An unknown word is reported as unhandled and leaves the stop reason at 0.
    EXPECT_EQ(xcoff_host_call(m.thread, 0x12345), 0);
    EXPECT_EQ(stop_simulation, 0u);
}

} // namespace
