// The trace-tool classifier's architecture file (lookups, refusals, duplicates, "end"), the
// opcode split of instruction words and displacement decoding.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "trace/itrace_disasm.h"

namespace
{
// mnemonic format ad nb type opcode extopcode, ten register codes, cr_s cr_d xer_s xer_d
// lr_ctr_s lr_ctr_d spr displacement.
const char *const kAddi = "addi 4 0 0 25 14 0   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\n";
// The third register code, 1, becomes gprdmo 21. The fourth, -2, becomes gpra1mo 16 with gpra1neg
// set. The nb value 4 is what get_natural_alignment returns.
const char *const kLwz = "lwz 4 1 4 8 32 0   0 0 1 -2 0 0  0 0 0 0  0 0 0 0 0 0 0 1\n";
const char *const kAdd = "add 6 0 0 25 31 266   2 3 1 0 0 0  0 0 0 0  0 0 0 10 0 0 0 0\n";
const char *const kLfd = "lfd 4 1 8 39 50 0   0 0 0 2 0 0  0 0 0 1  0 0 0 0 0 0 0 1\n";
// An nb of -1 is accepted, unlike the -7 in the refusals below, and the alignment then comes out
// as 8.
const char *const kLswi = "lswi 6 1 -1 15 31 597   0 0 1 2 0 0  0 0 0 0  0 0 0 0 0 0 0 0\n";

void write(const std::string &name, const std::string &text)
{
    std::ofstream(name) << text;
}

class ArchFile : public testing::Test
{
  protected:
    // The tables belong to the library and outlive a test, so they are released here before the
    // next test loads its own file. Passing number_of_threads lets one teardown serve tests that
    // loaded for one thread and the one that loads for two.
    void TearDown() override { freedisassem_mt(number_of_threads); }
};

TEST_F(ArchFile, LookupsAnswerFromTheFile)
{
    // The stw line is incomplete and has no newline, which does no harm because reading stops at
    // "end".
    write("arch.txt",
          std::string(kAddi) + kLwz + kAdd + kLfd + kLswi + "end\n" + "stw 4 1 4 9 36 0 0 0 0 0 0 0 0");
    initdisassem("arch.txt");
    // An icode is the position of the line in the file, counted from 0; the other columns repeat
    // the fields of that line, apart from the alignment of lswi.
    const struct {
        const char *name;
        int icode, opcode, extopcode, alignment;
    } cases[] = {
        {"addi", 0, 14, 0, 0}, {"lwz", 1, 32, 0, 4},    {"add", 2, 31, 266, 0},
        {"lfd", 3, 50, 0, 8},  {"lswi", 4, 31, 597, 8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_icode(c.name), c.icode) << c.name;
        EXPECT_EQ(get_opcode(c.icode), c.opcode) << c.name;
        EXPECT_EQ(get_extopcode(c.icode), c.extopcode) << c.name;
        EXPECT_EQ(get_natural_alignment(c.icode), c.alignment) << c.name;
        ASSERT_NE(get_mnem(c.icode), nullptr);
        EXPECT_STREQ(get_mnem(c.icode)->mnemonic, c.name);
    }
    EXPECT_EQ(get_icode("stw"), -1); // after "end"
    EXPECT_EQ(get_icode("nothere"), -1);
    // Five lines fill the numbers 0 to 4, so 5 is the first without an entry. The opcode lookup
    // answers -1 there, while the alignment lookup answers 0 for a number without an entry.
    EXPECT_EQ(get_opcode(5), -1);
    EXPECT_EQ(get_natural_alignment(349), 0);
    EXPECT_EQ(get_arch_info(31, 266), get_mnem(2));
    // addi is stored with extopcode 0 but is found with -1, the value that get_opcode_extopcode
    // gives for an opcode without an extension.
    EXPECT_EQ(get_arch_info(14, -1), get_mnem(0));
    // Register codes are bit positions; a negative code keeps its sign mark.
    instr_arch_info *lwz = get_mnem(1);
    EXPECT_EQ(lwz->gprdmo, 21);
    EXPECT_EQ(lwz->gpra1mo, 16);
    EXPECT_EQ(lwz->gpra1neg, 1);
    // 39 is the number in the type column of the lfd line.
    EXPECT_STREQ(get_instruction_type((INSTRUCTION_TYPE)39), "fpload");
    EXPECT_STREQ(get_instruction_type((INSTRUCTION_TYPE)55), "slb_cmd");

    // A second initialisation numbers from 0 again.
    freedisassem();
    write("arch2.txt", std::string(kLfd) + "end\n");
    initdisassem("arch2.txt");
    // lfd was number 3 in the first file; as the first line of the second it is 0, and nothing of
    // the first file is left.
    EXPECT_EQ(get_icode("lfd"), 0);
    EXPECT_EQ(get_icode("addi"), -1);
}

TEST_F(ArchFile, DuplicatesWarnAndTheLaterLineWins)
{
    // add and addx share the pair 31 and 266, addi and subi share opcode 14. The names differ, so
    // the clash is found by opcode and not by mnemonic.
    write("dup.txt", std::string(kAdd) + "addx 6 0 0 25 31 266   2 3 1 0 0 0  0 0 0 0  0 0 0 10 0 0 0 0\n" +
                         kAddi + "subi 4 0 0 25 14 0   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\nend\n");
    // The capture has to start before the load, because the warnings are printed while the file is
    // read.
    testing::internal::CaptureStderr();
    initdisassem("dup.txt");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning opcode 31 with extopcode 266 seen twice.\n"), std::string::npos);
    EXPECT_NE(err.find("Warning opcode 14 seen twice.\n"), std::string::npos);
    EXPECT_STREQ(get_arch_info(31, 266)->mnemonic, "addx");
    EXPECT_STREQ(get_arch_info(14, 0)->mnemonic, "subi");
}

TEST_F(ArchFile, RefusalsEndTheProgram)
{
    // The lines follow the shape of kAddi with one thing spoiled in each. The messages are regular
    // expressions, hence the escaped full stops. "6 read" counts the fields from the mnemonic to
    // the opcode; "1 read" means that nothing after the overlong mnemonic could be converted.
    const struct {
        std::string text;
        int status;
        const char *message;
    } cases[] = {
        {"bad 4 0 0 25 64 0   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\nend\n", 3,
         "Invalid value of 64 in 'opcode' field of arch file\\.\n  mnemonic = bad\n"},
        {"bad 4 2 0 25 14 0   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\nend\n", 3,
         "Invalid value of 2 found in 'ad'"},
        {"bad 4 0 -7 25 14 0   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\nend\n", 3,
         "Invalid value of -7 found in 'nb'"},
        {"bad 4 0 0 25 30 16   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\nend\n", 3,
         "Invalid value of 16 in 'extopcode'"},
        {"bad 4 0 0 25 14 0   3 0 1 0 0 0  0 0 0 0  5 0 0 0 0 0 0 1\nend\n", 3,
         "Invalid value of 5 in 'cr_s'"},
        {"bad 4 0 0 25 14 0   3 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 6\nend\n", 3,
         "Invalid value of 6 in 'displacement'"},
        {"bad 4 0 0 25 14\nend\n", 3, "Error in arch file\\. 6 read\\.\nmnemonic = bad, format = 4"},
        {"averyverylongname 4 0 0 25 14 0 3 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\nend\n", 3,
         "Error in arch file\\. 1 read\\."},
    };
    for (const auto &c : cases) {
        write("bad.txt", c.text);
        // EXPECT_EXIT runs the call in a child process, so the exit does not end the tests and
        // whatever the child loaded is not seen here.
        EXPECT_EXIT(initdisassem("bad.txt"), testing::ExitedWithCode(c.status), c.message) << c.text;
    }
    // A file that cannot be opened ends with status 2, whereas bad contents and bad thread counts
    // end with 3.
    EXPECT_EXIT(initdisassem("missing.txt"), testing::ExitedWithCode(2),
                "Can not open 'missing.txt' architecture file\\.");
    write("ok.txt", std::string(kAddi) + "end\n");
    EXPECT_EXIT(initdisassem_mt("ok.txt", 100), testing::ExitedWithCode(3), "Invalid number of threads 100");
    EXPECT_EXIT(initdisassem_mt("ok.txt", 0), testing::ExitedWithCode(3), "Invalid number of threads 0");

    // A register code above 5 only warns, and keeps its raw value.
    write("reg.txt", "odd 4 0 0 25 14 0   7 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\nend\n");
    testing::internal::CaptureStderr();
    initdisassem("reg.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid value of 7 in 'gpr1mo' field of arch file.\n");
    // Valid codes are turned into bit positions, as 1 into 21 for lwz; the 7 is stored
    // untranslated.
    EXPECT_EQ(get_mnem(0)->gpr1mo, 7);
}

TEST(ItraceDisassembler, OpcodeSplits)
{
    // The opcode is the top six bits, and bit 0 below is the least significant. For add,
    // 0x7C642214 >> 26 is 31, and the low bits 0x214 >> 1 give 266. For subfco, 0x410 >> 1 would
    // be 520; without the OE bit, worth 512, it is 8. An opcode with no extension gives -1.
    const struct {
        uint32_t insn;
        int opcode, extopcode;
    } cases[] = {
        {0x38600001, 14, -1},                        // addi
        {0x7C642214, 31, 266},                       // add
        {0x7C6802A6, 31, 339},                       // mfspr
        {0x7C0004AC, 31, 598},                       // sync
        {0x7C221810, 31, 8},                         // subfc: bits 1-5 of 8..11 take bits 1-9
        {0x7C221C10, 31, 8},                         // subfco: the OE bit is not part of it
        {0x7C000038, 31, 28},                        // and: bits 1-10
        {0x7C000048, 31, 36},                        // bits 1-6 = 0x24
        {0x7C000674, 31, 413},                       // bits 2-10 = 0x19D (sradi)
        {0x4E800020, 19, 16},                        // bclr
        {0x44000002, 17, 1},                         // sc
        {0x7800000C, 30, 3},                         // bit 4 clear: bits 2-4
        {0x78000010, 30, 8},                         // bit 4 set: bits 1-4
        {0xE8000001, 58, 1},                         // ldu
        {0xF8000002, 62, 2},   {0xEC00002A, 59, 21}, // fadds
        {0xFC00002A, 63, 21},                        // fadd: bits 1-5 above 17
        {0xFC000090, 63, 72},                        // fmr: bits 1-10
        {0x00000202, 0, 257},
    };
    for (const auto &c : cases) {
        // Both start at 0, so the -1 expected for addi has to be written by the call.
        int opcode = 0, extopcode = 0;
        get_opcode_extopcode(c.insn, &opcode, &extopcode);
        EXPECT_EQ(opcode, c.opcode) << std::hex << c.insn;
        EXPECT_EQ(extopcode, c.extopcode) << std::hex << c.insn;
    }
}

TEST(ItraceDisassembler, DisplacementCodes)
{
    // Code 1 sign-extends the low 16 bits and code 2 takes them unsigned. Codes 3 and 4 first
    // clear the low two or four bits: 0xFFF6 becomes 0xFFF4, which is -12, and 0xFFEE becomes
    // 0xFFE0, which is -32. Code 5 takes the 26-bit branch field, so 0x2000000 is its sign bit and
    // gives the lowest value.
    const struct {
        uint32_t insn;
        int code, displacement;
    } cases[] = {
        {0x3860FFFC, 1, -4},  {0x38600010, 1, 16},    {0x6060FFFC, 2, 0xFFFC}, {0xE860FFF6, 3, -12},
        {0xF860FFEE, 4, -32}, {0x48000100, 5, 0x100}, {0x4BFFFFFC, 5, -4},     {0x4A000000, 5, -0x2000000},
        {0x38600010, 0, 0},   {0x38600010, 9, 0},
    };
    for (const auto &c : cases) {
        // Starting at 7 shows that codes 0 and 9 store a 0 and do not leave the output alone.
        int out = 7;
        get_displacement(c.insn, c.code, &out);
        EXPECT_EQ(out, c.displacement) << std::hex << c.insn << " code " << std::dec << c.code;
    }
}
} // namespace

namespace
{
// The dflt line is the record that unknown instructions receive, so it has to be in the file for
// the last part of the conversion test.
const char *const kConvertArch = "dflt 1 0 0 0 0 0   0 0 0 0 0 0  0 0 0 0  0 0 0 0 0 0 0 0\n"
                                 "addi 4 0 0 25 14 0   2 0 1 0 0 0  0 0 0 0  0 0 0 0 0 0 0 1\n"
                                 "lswi 6 1 -1 15 31 597   0 0 1 2 0 0  0 0 0 0  0 0 0 0 0 0 0 0\n"
                                 "b 1 0 0 1 18 0   0 0 0 0 0 0  0 0 0 0  0 0 0 0 0 0 0 5\n"
                                 "end\n";

DORNIX entry(uint32_t word)
{
    // Fields other than the instruction word stay zero.
    DORNIX d{};
    d.instruction = word;
    return d;
}

TEST_F(ArchFile, ConversionsFillRegistersLengthsAndTargets)
{
    write("conv.txt", kConvertArch);
    initdisassem_mt("conv.txt", 2);
    TRACE tr;

    DORNIX addi = entry(0x3861FFF8); // addi r3,r1,-8
    disassemdx_mt(&addi, &tr, 0);
    EXPECT_STREQ(tr.mnemonic, "addi");
    // Register n is bit 31 - n of the mask: r1 is bit 30 and r3 is bit 28.
    EXPECT_EQ(tr.regs.gpr_s1, 1ull << 30);
    EXPECT_EQ(tr.regs.gpr_d, 1ull << 28);
    EXPECT_EQ(tr.displacement, -8);
    EXPECT_EQ(tr.instruction_number, 1u);
    EXPECT_EQ(tr.iaddr_low, 0u);
    // All ones stands for no address, as addi neither touches storage nor branches.
    EXPECT_EQ(tr.va, ~0ull);
    disassemdx_mt(&addi, &tr, 0);
    EXPECT_EQ(tr.instruction_number, 2u);
    // Each conversion for a thread moves its running address on by 4 and its instruction number by
    // 1.
    EXPECT_EQ(tr.iaddr_low, 4u);

    DORNIX lswi = entry(0x7CA404AA); // lswi r5,r4,0: 32 bytes into eight registers from r5
    disassemdxX(&lswi, &tr);
    EXPECT_EQ(tr.data_length, 32u);
    // Eight registers from r5 are r5 to r12, which are bits 26 down to 19.
    EXPECT_EQ(tr.regs.gpr_d, 0x07F80000u);
    EXPECT_EQ(tr.instruction_number, 0u); // the X forms keep no running address

    // Thread 1 starts at middle part 1, low part 1024: b -2048 borrows from the middle part.
    DORNIX b = entry(0x4BFFF800);
    disassemdx_mt(&b, &tr, 1);
    EXPECT_EQ(tr.branch_kind, 1);
    EXPECT_EQ(tr.displacement, -2048);
    // 1024 - 2048 is -1024, which is 0xFFFFFC00 in 32 bits; the borrow takes the middle part from
    // 1 to 0.
    EXPECT_EQ(tr.va, 0xFFFFFC00u);
    EXPECT_EQ(tr.daddr_middle, 0u);
    EXPECT_EQ(tr.daddr_high, 0u);
    EXPECT_EQ(tr.target_valid, 1);

    // Unknown instructions take the default record; primary 60 silently.
    DORNIX p60 = entry(0xF0000000), p1 = entry(0x04000000);
    testing::internal::CaptureStderr();
    disassemdx_mt(&p60, &tr, 0);
    EXPECT_STREQ(tr.mnemonic, "dflt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    disassemdx_mt(&p1, &tr, 0);
    // Thread 0 has converted addi twice and primary 60 once, so this one is number 4. The silent
    // default was counted, while the X form and thread 1's branch were not.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: no arch info for instr #4, thread#0, 0x04000000: opcode 1 with extension -1.\n"
              "       Unknown instruction will use a default\n");
    EXPECT_STREQ(tr.mnemonic, "dflt");
}
} // namespace
