// Instruction-trace files: header and records round trip (plain, gzip, bzip2), statistics, data
// fields, register groups, node reconstruction, the writer's refusals and opening failures.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trace/itrace_file.h"

namespace
{
// Binary mode keeps the bytes as they are, since the tests compare exact offsets. A file that
// cannot be opened gives an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t matching(const std::string &pattern)
{
    glob_t g{};
    // glob reports "no match" as a nonzero result, so that case counts as 0. The zeroed structure
    // keeps globfree valid on this path too.
    size_t n = glob(pattern.c_str(), 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
    globfree(&g);
    return n;
}

std::unique_ptr<LUMO_RECORD> record()
{
    // The braces zero the record, so a test sets just the flags and fields it wants written, and
    // the others count as absent.
    return std::unique_ptr<LUMO_RECORD>(new LUMO_RECORD{});
}

// Handles are chosen by the caller of LUMO_Open and have to stay below 256, which is refused
// further down.
const int W = 200; // the handle of the writes
const int R = 201; // the handle of the reads

void write_plain(const std::string &path, int records)
{
    ASSERT_EQ(LUMO_Open(const_cast<char *>(path.c_str()), LUMO_WRITE, W), 0);
    LUMO_FILE_HEADER h{};
    h.flags = LUMO_H_START_EA | LUMO_H_VERSION | LUMO_H_COMMENT;
    // The writer does not keep this version: the round trip finds 0x000EAEB0 in the file.
    h.version = 0x12345678;
    h.start_ea = 0x10000000;
    // The length counts the two letters without the terminator; the reader still hands back a
    // terminated string.
    h.comment_length = 2;
    h.comment = const_cast<char *>("hi");
    EXPECT_EQ(LUMO_FwriteFileHeader(W, &h), 0);
    for (int i = 0; i < records; i++) {
        auto r = record();
        r->instruction = 0x38600000u + (uint32_t)i; // addi
        r->control = LUMO_C_NEXT_EA;
        // Every record names the address 4 bytes on, so the path has no jumps and the reader
        // should report branch kind 0.
        r->next_instruction_ea = 0x10000004u + 4u * (uint32_t)i;
        EXPECT_EQ(LUMO_FwriteRecord(W, r.get()), 0);
    }
    unsigned stats[2];
    // The statistics belong to the open handle, so they are fetched before LUMO_Close.
    LUMO_FgetStats(W, stats);
    // Header: 4 + 2 + 2 + flags 2 + version 4 + address 8 + comment 2 + 2; records 14 bytes plus 6.
    EXPECT_EQ(stats[0], (unsigned)records);
    EXPECT_EQ(stats[1], 26u + 20u * (unsigned)records);
    EXPECT_EQ(LUMO_Close(W), 0);
}

TEST(InstructionTrace, RoundTripPlainGzipAndBzip2)
{
    // The process number keeps the /tmp patterns below from matching files of another run.
    std::string plain = "lumo_rt_" + std::to_string(getpid());
    write_plain(plain, 3);
    std::string bytes = slurp(plain);
    // Multi-byte fields are stored with the high byte first: four zero bytes, control 0x0001 for
    // the extender, extender 0x0002 for a file header, flags 0x6002. The explicit length is needed
    // because the text contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\0\0\0\0\0\x01\0\x02\x60\x02", 10));
    EXPECT_EQ(bytes.substr(10, 4), std::string("\x00\x0E\xAE\xB0", 4)); // whatever the header asked for
    EXPECT_EQ(bytes.size(), 26u + 3 * 14);

    write_plain(plain + ".gz", 3);
    // The plain file stays in place, as the loop reads it as well.
    ASSERT_EQ(system(("bzip2 -k -c " + plain + " > " + plain + ".bz2").c_str()), 0);

    for (const std::string &path : {plain, plain + ".gz", plain + ".bz2"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(LUMO_Open(const_cast<char *>(path.c_str()), LUMO_READ, R), 0);
        bool bz2 = path.size() > 4 && path.substr(path.size() - 4) == ".bz2";
        // While a .bz2 trace is open, one file with the trace's name and a six-character suffix
        // exists in /tmp; LUMO_Close removes it. Plain and gzip traces make none.
        EXPECT_EQ(matching("/tmp/" + plain + ".??????"), bz2 ? 1u : 0u);
        auto r = record();
        // The file header arrives as a record of its own, marked by a non-null header pointer. The
        // following reads set the pointer back to null.
        ASSERT_EQ(LUMO_FnextRecord(R, r.get()), 0);
        ASSERT_NE(r->header, nullptr);
        EXPECT_EQ(r->header->version, 0x000EAEB0u);
        EXPECT_EQ(r->header->start_ea, 0x10000000u);
        EXPECT_STREQ(r->header->comment, "hi");
        for (uint64_t i = 0; i < 3; i++) {
            ASSERT_EQ(LUMO_FnextRecord(R, r.get()), 0);
            EXPECT_EQ(r->header, nullptr);
            // A record does not store its own address. The first takes start_ea from the header
            // and each later one the next address of the record before, so record 1 gets
            // 0x10000004.
            EXPECT_EQ(r->ea, 0x10000000u + 4 * i);
            EXPECT_EQ(r->valid, 1);
            EXPECT_EQ(r->branch_kind, 0);
            EXPECT_EQ(r->next_instruction_ea, 0x10000004u + 4 * i);
            // Positions count uncompressed bytes, so the same values hold for the three files:
            // record 2 starts at 26 + 28 = 54.
            EXPECT_EQ(r->position, (int64_t)(26 + 14 * i));
        }
        // 1 means the end of the trace; errors give -1.
        EXPECT_EQ(LUMO_FnextRecord(R, r.get()), 1);
        unsigned stats[2];
        LUMO_FgetStats(R, stats);
        EXPECT_EQ(stats[0], 3u);
        // The reader counts like the writer, 20 bytes for a record that takes 14 in the file.
        EXPECT_EQ(stats[1], 26u + 60u);
        EXPECT_EQ(LUMO_Close(R), 0);
        EXPECT_EQ(matching("/tmp/" + plain + ".??????"), 0u);
    }
}

TEST(InstructionTrace, DataFieldsLongLengthsAndByteOrder)
{
    ASSERT_EQ(LUMO_Open(const_cast<char *>("data.trc"), LUMO_WRITE, W), 0);
    uint32_t word = 0x11223344; // host order
    auto small = record();
    small->control = LUMO_C_LENGTH | LUMO_C_DATA;
    small->len = 4;
    small->data = reinterpret_cast<uint8_t *>(&word);
    ASSERT_EQ(LUMO_FwriteRecord(W, small.get()), 0);
    std::vector<uint8_t> big(300, 0xAB);
    auto large = record();
    large->control = LUMO_C_LENGTH | LUMO_C_DATA;
    large->len = 300;
    large->data = big.data();
    ASSERT_EQ(LUMO_FwriteRecord(W, large.get()), 0);
    // The caller did not ask for the extender: the writer adds it, and its control bit, to the
    // caller's record when the length does not fit in one byte.
    EXPECT_EQ(large->extender, LUMO_X_LONG_DATA);
    EXPECT_EQ(large->control & LUMO_C_EXTENDER, LUMO_C_EXTENDER);
    LUMO_Close(W);

    std::string bytes = slurp("data.trc");
    // After the instruction come control 0x0180, the length 4 and the data word with its high byte
    // first, whatever the host's order.
    EXPECT_EQ(bytes.substr(0, 11), std::string("\0\0\0\0\x01\x80\x04\x11\x22\x33\x44", 11));
    // Control is now 0x0181, the extender 0x0400 follows, and the length byte holds 300 - 256 =
    // 44.
    EXPECT_EQ(bytes.substr(11, 9), std::string("\0\0\0\0\x01\x81\x04\x00\x2C", 9)); // length byte 44

    ASSERT_EQ(LUMO_Open(const_cast<char *>("data.trc"), LUMO_READ, R), 0);
    auto r = record();
    ASSERT_EQ(LUMO_FnextRecord(R, r.get()), 0);
    EXPECT_EQ(r->len, 4);
    // The record was handed over with a null data pointer, so the reader provides the storage
    // behind it.
    EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(LUMO_FnextRecord(R, r.get()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL ERROR: not enough buffer space for data\n");
    // The length is already rebuilt as 256 + 44 when the data turn out not to fit, so it is set
    // although the read failed.
    EXPECT_EQ(r->len, 300);
    LUMO_Close(R);
}

TEST(InstructionTrace, RegisterGroupsTravelInTheSixByteLayout)
{
    ASSERT_EQ(LUMO_Open(const_cast<char *>("regs.trc"), LUMO_WRITE, W), 0);
    auto w = record();
    w->control = LUMO_C_REGS;
    w->reg_counts[0] = 1;
    // Group 1 stores one byte of the number, so 0x103 goes out as 0x03 and is read back as 3.
    // Groups 4 and 8 store two bytes and keep theirs.
    w->regs[0][0] = {0x103, 0x1111, 0};
    w->reg_counts[3] = 1;
    w->regs[3][0] = {0x0204, 0x4444, 0};
    w->reg_counts[7] = 2;
    w->regs[7][0] = {0x0801, 0x8888, 0};
    w->regs[7][1] = {0x0802, 0x9999, 0};
    ASSERT_EQ(LUMO_FwriteRecord(W, w.get()), 0);
    LUMO_Close(W);
    // Counts 8,7,6,5,4,3 = 2,0,0,0,1,0; group 1: number 0x03 and value; group 4: 2-byte number.
    std::string bytes = slurp("regs.trc");
    EXPECT_EQ(bytes.substr(6, 6), std::string("\x02\0\0\0\x01\0", 6));
    // Instruction and control take 6 bytes and the counts 6. One entry of group 1 is 1 + 8 bytes;
    // entries of groups 4 and 8 are 2 + 8 each.
    EXPECT_EQ(bytes.size(), 6u + 6 + 9 + 10 + 2 * 10);

    ASSERT_EQ(LUMO_Open(const_cast<char *>("regs.trc"), LUMO_READ, R), 0);
    auto r = record();
    // The six count bytes cover groups 8 down to 3, so nothing in the file says how many entries
    // of group 1 follow. Without this count the bytes after it would be read at the wrong offset.
    r->reg_counts[0] = 1; // the caller supplies the counts of groups 1 and 2
    ASSERT_EQ(LUMO_FnextRecord(R, r.get()), 0);
    EXPECT_EQ(r->regs[0][0].number, 3);
    EXPECT_EQ(r->regs[0][0].value, 0x1111u);
    EXPECT_EQ(r->reg_counts[3], 1);
    EXPECT_EQ(r->regs[3][0].number, 0x0204);
    EXPECT_EQ(r->reg_counts[7], 2);
    EXPECT_EQ(r->regs[7][1].value, 0x9999u);
    LUMO_Close(R);

    // A count beyond what a record holds is refused, not read into it.
    std::ofstream("many.trc", std::ios::binary) << std::string("\0\0\0\0\0\x08\xC8\0\0\0\0\0", 12);
    ASSERT_EQ(LUMO_Open(const_cast<char *>("many.trc"), LUMO_READ, R), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LUMO_FnextRecord(R, r.get()), -1);
    // 0xC8 in the first count byte is 200. The message numbers groups from 1, so its group 8 is
    // reg_counts[7].
    EXPECT_NE(testing::internal::GetCapturedStderr().find("register group 8 holds 200 entries"),
              std::string::npos);
    LUMO_Close(R);
}

TEST(InstructionTrace, NodesSaveAndRestoreContexts)
{
    ASSERT_EQ(LUMO_Open(const_cast<char *>("nodes.trc"), LUMO_WRITE, W), 0);
    LUMO_FILE_HEADER h{};
    h.flags = LUMO_H_START_EA;
    h.start_ea = 0x1000;
    LUMO_FwriteFileHeader(W, &h);
    // One traced instruction. A node record carries two ways on: one becomes the path, the other
    // is saved under the node number until a termination record names that node.
    struct Step {
        uint32_t instruction;
        uint16_t control;
        uint8_t node;
        uint64_t next;
        uint8_t terminationNode;
    } steps[] = {
        {0x41820010, LUMO_C_NODE | LUMO_C_NEXT_EA | LUMO_C_BRANCH_TAKEN_NODE, 5, 0x5000,
         0},                                                      // bc, taken later
        {0x41820010, LUMO_C_NODE | LUMO_C_NEXT_EA, 6, 0x6000, 0}, // bc, taken now
        {0x48000100, LUMO_C_NODE | LUMO_C_NEXT_EA, 7, 0x7000, 0}, // b
        {0x60000000, LUMO_C_TERMINATION, 0, 0, 5},                // back to node 5
        {0x60000000, LUMO_C_TERMINATION, 0, 0, 0},                // back to node 0
        {0x60000000, 0, 0, 0, 0},
    };
    for (const Step &s : steps) {
        auto r = record();
        r->instruction = s.instruction;
        r->control = s.control;
        r->node = s.node;
        r->next_instruction_ea = s.next;
        r->termination_node = s.terminationNode;
        // A termination with code 0 would be refused by the writer; in the steps without the
        // termination flag the value plays no part.
        r->termination_code = 1;
        ASSERT_EQ(LUMO_FwriteRecord(W, r.get()), 0);
    }
    LUMO_Close(W);

    ASSERT_EQ(LUMO_Open(const_cast<char *>("nodes.trc"), LUMO_READ, R), 0);
    auto r = record();
    // The first read delivers the file header, which sets the address to 0x1000.
    ASSERT_EQ(LUMO_FnextRecord(R, r.get()), 0);
    // The kind is 1 for the two bc, 2 for b and 0 for the rest. previous_node is 0 on the first
    // record, since no node came before it, and 1 until the return to node 0. No step saves an
    // address for node 0, so the last record is at 0.
    const struct {
        uint64_t ea;
        uint8_t kind, previousNode;
    } want[] = {
        {0x1000, 1, 0}, // node 5 gets 0x5000, the path goes on at 0x1004
        {0x1004, 1, 1}, // node 6 gets 0x1008, the path goes to 0x6000
        {0x6000, 2, 1}, // both the path and node 7 go to 0x7000
        {0x7000, 0, 1}, // then node 5's 0x5000
        {0x5000, 0, 1}, // then node 0, which clears the node flag
        {0x0000, 0, 0},
    };
    for (const auto &w : want) {
        ASSERT_EQ(LUMO_FnextRecord(R, r.get()), 0);
        EXPECT_EQ(r->ea, w.ea);
        EXPECT_EQ(r->branch_kind, w.kind) << std::hex << w.ea;
        EXPECT_EQ(r->previous_node, w.previousNode) << std::hex << w.ea;
    }
    LUMO_Close(R);
}

TEST(InstructionTrace, InconsistentRecordsAreRefusedAndNothingIsWritten)
{
    ASSERT_EQ(LUMO_Open(const_cast<char *>("bad.trc"), LUMO_WRITE, W), 0);
    // Several cases lack a partner that makes the flag acceptable elsewhere: LUMO_C_DATA needs
    // LUMO_C_LENGTH, the node flags need LUMO_C_NEXT_EA, and a termination needs a code other than
    // 0.
    const struct {
        uint16_t control, extender;
        uint8_t terminationCode;
    } cases[] = {
        {LUMO_C_RESERVED, 0, 0},
        {0, LUMO_X_SECONDARY_EXTENDER, 0},
        {LUMO_C_BRANCH_TAKEN_NODE | LUMO_C_NODE, 0, 0},
        {LUMO_C_DATA, 0, 0},
        {LUMO_C_TERMINATION, 0, 0},
        {LUMO_C_NODE, 0, 0},
        {LUMO_C_DATA_RPN, 0, 0},
        {LUMO_C_INSTRUCTION_RPN, 0, 0},
    };
    for (const auto &c : cases) {
        auto r = record();
        r->control = c.control;
        r->extender = c.extender;
        r->termination_code = c.terminationCode;
        testing::internal::CaptureStderr();
        EXPECT_EQ(LUMO_FwriteRecord(W, r.get()), -1) << std::hex << c.control;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("inconsistent trace record"),
                  std::string::npos);
    }
    unsigned stats[2];
    LUMO_FgetStats(W, stats);
    EXPECT_EQ(stats[0], 0u);
    LUMO_Close(W);
    // The check comes before any output, so not even the leading fields of a refused record reach
    // the file.
    EXPECT_EQ(slurp("bad.trc").size(), 0u);

    std::ofstream("sec.trc", std::ios::binary) << std::string("\0\0\0\0\0\x01\0\x01", 8);
    ASSERT_EQ(LUMO_Open(const_cast<char *>("sec.trc"), LUMO_READ, R), 0);
    auto r = record();
    testing::internal::CaptureStderr();
    // The reader refuses on its own as well: control 0x0001 announces an extender, and extender
    // 0x0001 is the secondary one.
    EXPECT_EQ(LUMO_FnextRecord(R, r.get()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("secondary extender"), std::string::npos);
    LUMO_Close(R);
}

TEST(InstructionTrace, OpeningFailuresAndTheHandleCounter)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(LUMO_Open(const_cast<char *>("no/such/file"), LUMO_READ, R), -1);
    EXPECT_EQ(LUMO_Open(const_cast<char *>("no/such/file"), LUMO_WRITE, R), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: could not open file no/such/file for reading (No such file or directory)\n"),
              std::string::npos);
    EXPECT_NE(err.find("for writing"), std::string::npos);
    // Handles end at 255, so 256 is refused although the file itself could be created.
    EXPECT_EQ(LUMO_Open(const_cast<char *>("x.trc"), LUMO_WRITE, 256), -1);

    // A path with blanks and shell characters reaches bzip2 as one argument.
    std::ofstream("odd name;true.trc") << "";
    // The quotes keep the test's own shell from splitting the name at the blank and the semicolon.
    ASSERT_EQ(system("bzip2 -k 'odd name;true.trc'"), 0);
    ASSERT_EQ(LUMO_Open(const_cast<char *>("odd name;true.trc.bz2"), LUMO_READ, R), 0);
    EXPECT_EQ(LUMO_Close(R), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(LUMO_Fopen(const_cast<char *>("no/such/file"), LUMO_READ), -1);
    testing::internal::GetCapturedStderr();
    int first = LUMO_Fopen(const_cast<char *>("f1.trc"), LUMO_WRITE);
    // The starting number is not fixed here; the test relies on the distance between two
    // successful opens.
    ASSERT_GE(first, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LUMO_Fopen(const_cast<char *>("no/such/file"), LUMO_READ), -1);
    testing::internal::GetCapturedStderr();
    // The failed open in between used up no handle, so the second success gets the number right
    // after the first.
    EXPECT_EQ(LUMO_Fopen(const_cast<char *>("f2.trc"), LUMO_WRITE), first + 1);
    LUMO_Close(first);
    LUMO_Close(first + 1);
}
} // namespace

namespace
{
// A 22-byte file whose header claims 0xFFFFFFF0 bytes of application data ends short, without the
// reader allocating what the header claims first.
TEST(InstructionTrace, HeaderLengthsAreBoundByTheFile)
{
    std::ofstream("long.trc", std::ios::binary)
        << std::string("\0\0\0\0\0\x01\0\x02\0\x01\xFF\xFF\xFF\xF0", 14) << std::string(8, 'a');
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    ASSERT_EQ(LUMO_Open(const_cast<char *>("long.trc"), LUMO_READ, R), 0);
    auto r = record();
    // Either result is accepted here, end of file or error, as long as no record is reported.
    EXPECT_NE(LUMO_FnextRecord(R, r.get()), 0);
    LUMO_Close(R);
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak, so a large buffer that was filled and freed again would still show.
    // The limit is 64 MiB, against nearly 4 GiB claimed by the header.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB grown";
}
} // namespace

namespace
{
// The outcome of one pass over a trace. cut keeps its -1 when the trace could not be opened.
struct Reading {
    int records = 0;
    std::vector<int64_t> starts; // where each instruction record started
    int cut = -1;
    uint64_t counted = 0;
};

// Reads the bytes, as the file `name`, record by record to the end.
Reading read_all(const std::string &bytes, const std::string &name = "reading.trc")
{
    // The temporary stream is destroyed at the end of the statement, so the bytes are on file
    // before LUMO_Open looks at them.
    std::ofstream(name, std::ios::binary) << bytes;
    Reading reading;
    if (LUMO_Open(const_cast<char *>(name.c_str()), LUMO_READ, R) != 0) return reading;
    auto r = record();
    // The end and an error both stop the loop; the bound stops a reader that would go on reporting
    // records.
    for (int k = 0; k < 1000000 && LUMO_FnextRecord(R, r.get()) == 0; k++) {
        // The file header and the end record both carry this flag, so records and starts cover
        // instructions alone.
        if (r->extender & LUMO_X_FILE_HEADER) continue;
        reading.records++;
        reading.starts.push_back(r->position);
    }
    // The question is put after the last read, which decides the answer, and before LUMO_Close
    // gives up the handle.
    reading.cut = LUMO_FcutShort(R, &reading.counted);
    LUMO_Close(R);
    return reading;
}

// Writes a trace whose header announces its end record, of records of several shapes, and the end.
void write_announced(const std::string &path, int records)
{
    ASSERT_EQ(LUMO_Open(const_cast<char *>(path.c_str()), LUMO_WRITE, W), 0);
    LUMO_FILE_HEADER h{};
    h.flags = LUMO_H_VALUE32 | LUMO_H_VERSION | LUMO_H_START_EA;
    // This value, made present by LUMO_H_VALUE32, is the announcement: it obliges the writer to
    // call LUMO_FwriteEnd, or the trace reads as cut.
    h.value32 = LUMO_ENDS_WITH_COUNT;
    h.start_ea = 0x10000000;
    ASSERT_EQ(LUMO_FwriteFileHeader(W, &h), 0);
    for (int i = 0; i < records; i++) {
        auto r = record();
        r->instruction = 0x38600000u + (uint32_t)i;
        // Remainder 0 gives a bare record, 1 adds a data address, and 2 adds node, next address
        // and termination. Cutting at every byte therefore falls inside each of these fields.
        if (i % 3 == 1) {
            r->control = LUMO_C_DATA_EA;
            r->data_ea = 0x20000000u + 8u * (uint32_t)i;
        } else if (i % 3 == 2) {
            r->control = LUMO_C_NODE | LUMO_C_NEXT_EA | LUMO_C_TERMINATION;
            r->next_instruction_ea = 0x10000100u;
            r->termination_code = 1;
        }
        ASSERT_EQ(LUMO_FwriteRecord(W, r.get()), 0);
    }
    // The end record has to follow the last instruction, since it holds their number and the
    // reader stops at it.
    ASSERT_EQ(LUMO_FwriteEnd(W), 0);
    ASSERT_EQ(LUMO_Close(W), 0);
}

// A trace whose header announces its end record reads whole only up to that record: cut after any
// byte short of it, the reading tells how (inside a record, the header included, or between
// records before the end), and an end record that counts other instructions is told too. A trace
// without the announcement (of older making) reads whole to its last byte, and tells a record cut
// inside. Compressed traces alike.
TEST(InstructionTrace, ACutTraceIsToldFromAWholeOne)
{
    write_announced("announced.trc", 12);
    const std::string whole = slurp("announced.trc");
    const Reading full = read_all(whole);
    EXPECT_EQ(full.records, 12);
    EXPECT_EQ(full.cut, LUMO_WHOLE);
    EXPECT_EQ(full.counted, 12u);
    // The end record: a header record with the two values.
    const size_t end = whole.size() - 22;
    // The start of the first instruction is also the end of the header, so a cut there lies
    // between records. The start of the end record is added by hand, because read_all skips that
    // record.
    std::vector<int64_t> boundaries = full.starts;
    boundaries.push_back((int64_t)end);
    for (size_t length = 0; length < whole.size(); length++) {
        // An empty file counts as cut before the end, although it has no header to announce one.
        const bool between = length == 0 || std::find(boundaries.begin(), boundaries.end(),
                                                      (int64_t)length) != boundaries.end();
        const Reading cut = read_all(whole.substr(0, length));
        EXPECT_EQ(cut.cut, between ? LUMO_CUT_BEFORE_END : LUMO_CUT_INSIDE_RECORD) << "cut after " << length;
        EXPECT_LE(cut.records, 12) << length;
    }
    std::string miscounted = whole;
    // The count is the last field, high byte first, so changing the last byte turns 12 into 13.
    miscounted.back() = 13;
    const Reading other = read_all(miscounted);
    EXPECT_EQ(other.cut, LUMO_CUT_COUNT_DIFFERS);
    EXPECT_EQ(other.counted, 13u);
    // Bytes after the end record are not read.
    EXPECT_EQ(read_all(whole + std::string(7, 'x')).cut, LUMO_WHOLE);

    write_plain("old.trc", 5);
    const std::string old = slurp("old.trc");
    EXPECT_EQ(read_all(old).cut, LUMO_WHOLE);
    // 14 bytes are exactly one record. Without an announcement its loss cannot be noticed, whereas
    // losing 3 bytes leaves a started record.
    EXPECT_EQ(read_all(old.substr(0, old.size() - 14)).cut, LUMO_WHOLE); // a record's boundary
    EXPECT_EQ(read_all(old.substr(0, old.size() - 3)).cut, LUMO_CUT_INSIDE_RECORD);

    write_announced("announced.trc.gz", 2000);
    const std::string packed = slurp("announced.trc.gz");
    // The bytes are written under a name that also ends in .gz, to be read as a compressed trace.
    EXPECT_EQ(read_all(packed, "reading.trc.gz").cut, LUMO_WHOLE);
    // A cut in the compressed bytes has no fixed place among the records, so either kind of cut is
    // accepted, but not a whole trace.
    for (size_t length : {packed.size() / 2, packed.size() - 30}) {
        testing::internal::CaptureStderr();
        const int cut = read_all(packed.substr(0, length), "reading.trc.gz").cut;
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(cut == LUMO_CUT_INSIDE_RECORD || cut == LUMO_CUT_BEFORE_END) << length << ": " << cut;
    }
}
} // namespace
