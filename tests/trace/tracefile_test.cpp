// Binary bus-transaction trace files: the header section's bytes, tag interpretation and its
// refusals, line changes, records written and read back by the header's layout, back-to-back
// traces, printing, the header fix-up (with an editor) and the open-trace table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trace/tracefile_format.h"
#include "trace/tracefile_header.h"
#include "support/text_pattern.h"

namespace tracefile_test
{

namespace
{
// Binary mode keeps zero bytes and line ends as stored, which the byte comparisons below depend
// on. A path that can't be opened gives an empty string.
std::string slurp(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text a stream printer writes.
template <typename F> std::string printed(F print)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    print(out);
    // The buffer and its size are final only after the close, so the text is built after this
    // line; the buffer then belongs to the caller and has to be freed.
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// A 12-byte record: byte 0 holds the bus id in its low four bits and the type in its high four,
// byte 1 the length, bytes 2-3 the delta time and bytes 4-11 the address. Processors use bus ids
// 0-3 and the I/O unit uses 4. The checksum line has to stay first, since the layout test cuts it
// off by its length.
const char *const kBase = "Checksum: 0\n"
                          "Trace Rec Len: 12\n"
                          "CPU I/O Byte: 0\nCPU I/O Mask: 0x0F\nType Byte: 0\nType Mask: 0xF0\n"
                          "Length Byte: 1\ndTime Bytes: 2-3\nAddress Bytes: 4-11\n"
                          "CPU ID: 0-3\nI/O ID: 4\n";

// A header interpreted from text: minimal's status (-1 when a check refuses the text).
int interpret(VuxoHeader &h, const std::string &text)
{
    // Tests pass temporary strings and read the header's values afterwards, so the header must
    // keep its own copy of the text.
    return h.minimal(const_cast<char *>(text.c_str()));
}

// Builds a record that comes from a processor. Only the processor flag is set; the address flag
// seen after reading back is the reader's work. A type above 15 is kept here and loses its high
// bits only when it goes through a four-bit type field.
TraceRecord load(int processor, uint64_t address, int length, int dTime, int type = 2)
{
    TraceRecord r{};
    r.address = address;
    r.length = (uint8_t)length;
    r.type = (uint8_t)type;
    r.dTime = (uint16_t)dTime;
    r.processor = (uint8_t)processor;
    r.validFlags = TREC_PROCESSOR_VALID;
    return r;
}

// Writes a trace of records under a minimal header of four processors (plus extra tag lines).
void write_trace(const char *path, const std::vector<TraceRecord> &records, const char *extra = nullptr,
                 bool fixup = true)
{
    // The stream must be readable as well as writable, because the fix-up works on the records
    // already in the file. A failing ASSERT_ leaves only this helper; the calling test goes on.
    FILE *f = fopen(path, "w+");
    ASSERT_NE(f, nullptr);
    VuxoFormat format;
    format.file = f;
    auto *h = static_cast<VuxoHeader *>(format.newHeader());
    // The two zeros are the CPI and the utilization, for which a zero CPI writes no line; the last
    // two numbers are the processor and bus clocks.
    h->minimal(4, const_cast<char *>(extra), 0, 0, 2000, 500);
    ASSERT_EQ(h->write(f, 0), 0);
    for (TraceRecord r : records)
        ASSERT_EQ(format.writeRecord(r), 0);
    // Without the fix-up the header keeps the "Trace Length: 0" that minimal wrote, which is the
    // state the fix-up test starts from.
    if (fixup) {
        EXPECT_EQ(format.fixupHeader(0), 0);
    }
    fclose(f);
    format.releaseHeaders();
}

// Opens a trace and reads its first header. The format is null when getFormat does not recognise
// the stream; when the format is known but its header is refused, the format exists and its
// currentHeader is null. The stream belongs to this object in all these cases, so a test may use
// it but must not close it.
struct Reader {
    FILE *f;
    VuxoFormat *format;
    explicit Reader(const char *path) : f(fopen(path, "r")), format(nullptr)
    {
        if (f) format = static_cast<VuxoFormat *>(TraceFormat::getFormat(f));
        if (format) format->readHeader();
    }
    ~Reader()
    {
        if (format) {
            format->releaseHeaders();
            delete format;
        }
        if (f) fclose(f);
    }
    std::vector<TraceRecord> all()
    {
        // Reads from the current position until readRecord returns nonzero. One record is reused
        // for all reads, so flags the reader does not manage would carry over from one to the
        // next. The format must not be null.
        std::vector<TraceRecord> out;
        TraceRecord r{};
        while (format->readRecord(r) == 0)
            out.push_back(r);
        return out;
    }
};

TEST(VuxoHeaderWrite, FreshSectionLayoutAndRewriteInTheSameSpace)
{
    VuxoHeader h;
    interpret(h, kBase);
    h.dataLength = 0x0102030405060708ull;
    h.dataChecksum = 0xA1B2C3D4;
    // write makes its own checksum line, so the given one is left out both of the expected text
    // and of the sum. The zero padding adds nothing to the sum.
    std::string body = std::string(kBase).substr(strlen("Checksum: 0\n"));
    uint32_t sum = 0;
    for (unsigned char c : body)
        sum += c;

    FILE *f = fopen("h1.vx", "w+");
    ASSERT_EQ(h.write(f, 0), 0);
    fclose(f);
    std::string bytes = slurp("h1.vx");
    // The checksum line takes 21 bytes ("Checksum: 0x", eight digits, a line end) and 2048 spare
    // zero bytes follow the text. With the 156-byte body this gives 21 + 156 + 2048 = 2225,
    // printed as 0x000008B1.
    size_t length = 21 + body.size() + 2048;
    char head[128];
    snprintf(head, sizeof head, "Vuxo\nHeaderLength: 0x%08X\nChecksum: 0x%08X\n", (unsigned)length, sum);
    // The 30 bytes in front are "Vuxo" with its line end (5) and the length line (25), which the
    // header length does not count. The 12 bytes at the end are the data length (8) and the data
    // checksum (4), so the file has 2267 bytes.
    ASSERT_EQ(bytes.size(), 30 + length + 12);
    EXPECT_EQ(bytes.substr(0, strlen(head)), head);
    EXPECT_EQ(bytes.substr(strlen(head), body.size()), body);
    EXPECT_EQ(bytes.substr(strlen(head) + body.size(), 2048), std::string(2048, '\0'));
    // Both numbers are stored with the most significant byte first, whatever the machine's own
    // order.
    EXPECT_EQ(bytes.substr(30 + length), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xA1\xB2\xC3\xD4", 12));

    f = fopen("h2.vx", "w+");
    // Passing the old length instead of 0 asks for a section of exactly that size. The spare bytes
    // must not be added a second time, or records behind the header would be overwritten.
    ASSERT_EQ(h.write(f, (int)length), 0);
    fclose(f);
    EXPECT_EQ(slurp("h2.vx"), bytes);

    // Read back: the stored checksum matches, the values come back.
    Reader r("h1.vx");
    ASSERT_NE(r.format, nullptr);
    VuxoHeader *back = r.format->header();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->headerLength, length);
    EXPECT_EQ((uint32_t)back->headerChecksum, sum);
    EXPECT_EQ(back->dataLength, 0x0102030405060708ull);
    EXPECT_EQ(back->dataChecksum, 0xA1B2C3D4u);
}

TEST(VuxoHeaderWrite, TooLargeForOldSpaceIsRefused)
{
    VuxoHeader h;
    ASSERT_EQ(interpret(h, kBase), 0);
    FILE *f = fopen("small.vx", "w");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStderr();
    // The checksum line alone needs 21 bytes, so ten can never do. The refusal is the return value
    // 1 and a message, not an end of the process.
    EXPECT_EQ(h.write(f, 10), 1);
    EXPECT_TRUE(text_contains(testing::internal::GetCapturedStderr(),
                              "Vuxo: header is too large \\([0-9]+\\) to fit in old space \\(10\\)\\."));
    fclose(f);
}

TEST(VuxoHeaderMinimal, LinesInOrderAndTheRecordLayout)
{
    VuxoHeader h;
    h.minimal(4, nullptr, 0, 0, 2000, 500);
    std::string text(h.text);
    const char *lines[] = {"Checksum: 00000000\n",
                           "Version: 1.0\n",
                           "CPU/Bus Clk: 2000:500\n",
                           "Time: ",
                           "Date: ",
                           "Description: Probably converted from pellix (VuxoHeader::minimal(4))\n",
                           "Trace Length: 0\n",
                           "Trace Rec Len: 12\n",
                           "CPU I/O Byte: 0\n",
                           "CPU I/O Mask: 0x0F\n",
                           "Type Byte: 0\n",
                           "Type Mask: 0xF0\n",
                           "Length Byte: 1\n",
                           "Length Mask: 0xFF\n",
                           "dTime Bytes: 2-3\n",
                           "Address Bytes: 4-11\n",
                           "Number CPUs: 4\n",
                           "CPU ID: 0-3\n",
                           "Number I/Os: 1\n",
                           "I/O ID: 4\n",
                           "Number I/O Regions: 1\n",
                           "I/O Region: 0000002000000000-ffffffffffffffff  # Kelsor I/O region\n"};
    size_t at = 0;
    for (const char *line : lines) {
        // Each search starts behind the previous match, so the lines must come in this order,
        // though others may stand between them.
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        // The match must begin a line; a tag that is only the tail of a longer one does not count.
        EXPECT_TRUE(found == 0 || text[found - 1] == '\n') << line;
        at = found + strlen(line);
    }
    EXPECT_EQ(text.find("CPU CPI"), std::string::npos);
    EXPECT_EQ(h.recordLength, 12);
    EXPECT_EQ(h.cpuBusId[3], 3);
    EXPECT_EQ(h.ioBusId[0], 4);
    EXPECT_EQ(h.numIORegions, 1);
    EXPECT_EQ(h.ioRegions[0].start, 0x2000000000ull);
    // The shift is the position of the mask's lowest set bit: 0xF0 gives 4.
    EXPECT_EQ(h.typeField.shift, 4);

    VuxoHeader wide;
    // Sixteen processors and one I/O unit need 17 bus ids, more than the four bits shared with the
    // type can hold. The record grows from 12 to 13 bytes and the address moves from byte 4 to
    // byte 5. The extra lines follow the CPI and utilization lines.
    wide.minimal(16, (char *)"Extra: yes\n", 1.25, 50, 1, 1);
    EXPECT_EQ(wide.recordLength, 13);
    EXPECT_EQ(wide.addressField.firstByte, 5);
    EXPECT_NE(std::string(wide.text).find("CPU CPI: 1.250\nCPU Utilization: 50.000\nExtra: yes\n"),
              std::string::npos);
}

TEST(VuxoHeaderTags, ValuesDerivedFromTags)
{
    VuxoHeader h;
    std::string text = kBase;
    // The tags now run 0-3, 0x10, Other, 40, I/O ID. The tag in between splits the processor ids
    // into two runs, and only the first one counts.
    text.insert(text.find("I/O ID"), "CPU ID: 0x10\nOther: x\nCPU ID: 40\n");
    interpret(h, text + "Trace Bus Cyc: 1.5e9\nCPU/Bus Clk: 3000:750\nVersion: 2 # note\n");
    EXPECT_EQ(h.busCycles, 1500000000ull);
    EXPECT_EQ(h.cpuClock, 3000);
    EXPECT_EQ(h.busClock, 750);
    // The value is cut at the "#", so the blank in front of it stays.
    EXPECT_STREQ(h.version, "2 ");
    EXPECT_EQ(h.typeField.shift, 4);
    EXPECT_EQ(h.typeField.mask, 0xF0u);
    // No mask tag was given for this field, which leaves its mask at 0. That does not blank the
    // field: the round-trip test reads 65535 through a delta time without a mask.
    EXPECT_EQ(h.dTimeField.mask, 0u);
    // The first run of "CPU ID" tags: 0-3 and 0x10 (bus 16); the run after "Other" counts nothing.
    EXPECT_TRUE(h.busIdMap[16].used && h.busIdMap[16].processor);
    // Processor numbers go on from tag to tag: ids 0-3 take numbers 0-3, so bus id 16 becomes
    // processor 4. cpuBusId is the same mapping the other way round.
    EXPECT_EQ(h.busIdMap[16].index, 4);
    EXPECT_EQ(h.cpuBusId[4], 16);
    EXPECT_FALSE(h.busIdMap[40].used);
    // The checksum line is not kept as a tag. findtag gives the position of the first match, so
    // "Other" comes two after the first of the two "CPU ID" lines.
    EXPECT_EQ(h.findtag("Checksum"), -1);
    EXPECT_EQ(h.findtag("Other"), h.findtag("CPU ID") + 2);
    EXPECT_TRUE(h.busIdMap[4].used && !h.busIdMap[4].processor);

    VuxoHeader r;
    // A range that runs backwards marks no id at all, and a note after a number does not disturb
    // the number.
    interpret(r, "Checksum: 0\nTrace Rec Len: 12 # note\nCPU ID: 3-1\nI/O ID: 4\n");
    EXPECT_EQ(r.recordLength, 12);
    for (int id = 0; id < 4; id++)
        EXPECT_FALSE(r.busIdMap[id].used) << id;

    // Ranges over all longs are read at once: only ids and numbers 0-255 have entries.
    VuxoHeader huge;
    // Counting from the start of the first range, even bus id 0 would be processor number 2 to the
    // 63rd, far beyond 255, and the later id 7 would come after that. So neither gets an entry as
    // a processor. The I/O range does cover id 7, which is why the check asks for both flags
    // together.
    interpret(huge, "Checksum: 0\nTrace Rec Len: 12\nCPU ID: -9223372036854775808-9223372036854775807\n"
                    "CPU ID: 7\nI/O ID: 0-9223372036854775807\n");
    EXPECT_FALSE(huge.busIdMap[7].used && huge.busIdMap[7].processor);
    VuxoHeader wide;
    // The I/O id 300 lies outside the map and must not disturb the 256 processor entries.
    interpret(wide, "Checksum: 0\nTrace Rec Len: 12\nCPU ID: 0-9223372036854775807\nI/O ID: 300\n");
    EXPECT_TRUE(wide.busIdMap[255].used && wide.busIdMap[255].processor);
    EXPECT_EQ(wide.busIdMap[255].index, 255);
    EXPECT_EQ(wide.cpuBusId[200], 200);
}

TEST(VuxoHeaderTags, RefusalsFailTheHeaderAndTheProcessGoesOn)
{
    // The smallest set of ids that passes the checks, so each text that uses it fails only for the
    // reason its row names.
    const std::string tail = "CPU ID: 0\nI/O ID: 1\n";
    // The limits on both sides are covered: record lengths 0 and 121 against 1 to 120, a field
    // that ends behind its record, a field of nine bytes and one that runs backwards. A count of 2
    // with a single region line behind it is refused with the same message as 10001.
    const struct {
        std::string text;
        // A pattern, not plain text, so brackets and full stops are escaped.
        const char *message;
    } cases[] = {
        {"Checksum: 0\nCPU ID: 0\n", "Vuxo: 'Trace Rec Len' tag is required\\."},
        {"Checksum: 0\n# Trace Rec Len: 12\n" + tail, "Vuxo: 'Trace Rec Len' tag is required\\."},
        {"Checksum: 0\nTrace Rec Len: 12\nI/O ID: 1\n", "Vuxo: at least one 'CPU ID' tag is required\\."},
        {"Checksum: 0\nTrace Rec Len: 12\nCPU ID: 1\n", "Vuxo: at least one 'I/O ID' tag is required\\."},
        {"Checksum: 0\nTrace Rec Len: 121\n" + tail, "'Trace Rec Len' \\(121\\) must be 1 to 120"},
        {"Checksum: 0\nTrace Rec Len: 0\n" + tail, "'Trace Rec Len' \\(0\\) must be 1 to 120"},
        {"Checksum: 0\nTrace Rec Len: 8\nAddress Bytes: 4-11\n" + tail, "'Address Bytes' places bytes 4-11"},
        {"Checksum: 0\nTrace Rec Len: 20\nAddress Bytes: 0-8\n" + tail, "'Address Bytes' places bytes 0-8"},
        {"Checksum: 0\nTrace Rec Len: 20\nStatus Bytes: 5-2\n" + tail, "'Status Bytes' places bytes 5-2"},
        {"Checksum: 0\nTrace Rec Len: 12\n" + tail + "Number I/O Regions: 10001\n",
         "Number of I/O Regions \\(10001\\) out of range\\."},
        {"Checksum: 0\nTrace Rec Len: 12\n" + tail + "Number I/O Regions: 2\nI/O Region: 0-1\n",
         "Number of I/O Regions \\(2\\) out of range\\."},
        {"Checksum: 0\nTrace Rec Len: 12\n" + tail + "Number I/O Regions: 1\nDate: x\n",
         "12: Encountered tag 'Date', not 'I/O Region'\\."},
        {"Checksum: 0\nTrace Rec Len: 12\n" + tail + "Number I/O Regions: 1\nI/O Region: 10\n",
         "Format of 'I/O Region' value should be"},
    };
    for (const auto &c : cases) {
        // A fresh header for each text keeps one refusal from influencing the next.
        VuxoHeader h;
        testing::internal::CaptureStderr();
        EXPECT_EQ(interpret(h, c.text), -1) << c.text;
        EXPECT_TRUE(text_contains(testing::internal::GetCapturedStderr(), c.message)) << c.text;
    }
    // The process goes on: a good header after refused ones is still read.
    VuxoHeader good;
    EXPECT_EQ(interpret(good, kBase), 0);
}

TEST(VuxoHeaderTags, ChangeHeaderFieldAppendsOrReplacesTheLine)
{
    // The first text lacks a final line end, which must be added before the new line is appended.
    // In the second the tag is commented out and does not count as present. In the third the old
    // note goes away with the old value, while the line behind it stays.
    const struct {
        const char *before;
        const char *after;
    } cases[] = {
        {"Checksum: 0\nA: 1", "Checksum: 0\nA: 1\nTrace Bus Cyc: 42\n"},
        {"Checksum: 0\n# Trace Bus Cyc: 7\n", "Checksum: 0\n# Trace Bus Cyc: 7\nTrace Bus Cyc: 42\n"},
        {"Checksum: 0\nTrace Bus Cyc: 7 # old\nB: 2\n", "Checksum: 0\nTrace Bus Cyc: 42\nB: 2\n"},
    };
    for (const auto &c : cases) {
        VuxoHeader h;
        // The length includes the terminating zero, and the check on headerLength below counts it
        // as well.
        h.setText(c.before, (uint32_t)strlen(c.before) + 1);
        EXPECT_EQ(h.changeHeaderField("Trace Bus Cyc", 0, (char *)"42"), 0);
        EXPECT_STREQ(h.text, c.after);
        EXPECT_GE(h.headerLength, strlen(c.after) + 1);
    }
}

TEST(VuxoRecords, RoundTripUnderAMinimalHeader)
{
    // One byte below the I/O region, so this record must come back without the MMIO mark, while
    // the record at the region's last address gets it.
    TraceRecord io = load(0, 0x2000000000ull - 1, 8, 1, 11);
    // Replaces the processor flag that load set, so the writer takes the bus id from the I/O
    // number: unit 0 travels as bus id 4.
    io.validFlags = TREC_IOID_VALID;
    io.ioId = 0;
    write_trace("rt.vx", {load(2, 0x1234, 128, 10), load(3, 0xffffffffffffffffull, 8, 65535, 30), io});
    std::string bytes = slurp("rt.vx");
    // Bus id 2 in the low four bits of the first record's byte 0, type 2 in the high four.
    size_t records = bytes.size() - 36;
    EXPECT_EQ((uint8_t)bytes[records], 0x22);

    Reader r("rt.vx");
    ASSERT_NE(r.format, nullptr);
    EXPECT_EQ(r.format->header()->traceLength, 3u);
    auto all = r.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].processor, 2);
    // load left the address flag unset; the reader sets it because the layout has an address
    // field.
    EXPECT_EQ(all[0].validFlags, TREC_PROCESSOR_VALID | TREC_ADDRESS_VALID);
    EXPECT_EQ(all[0].address, 0x1234u);
    EXPECT_EQ(all[0].length, 128);
    EXPECT_EQ(all[0].dTime, 10);
    EXPECT_EQ(all[1].type, 14);                // 30 does not fit the four type bits
    EXPECT_TRUE(all[1].markFlags & TREC_MMIO); // the region's end
    EXPECT_EQ(all[2].validFlags & TREC_IOID_VALID, TREC_IOID_VALID);
    EXPECT_FALSE(all[2].markFlags & TREC_MMIO);

    TraceRecord odd = all[0];
    // A four-bit field can't deliver this type, so it is set by hand to reach the printer's text
    // for unknown types.
    odd.type = 30;
    odd.markFlags |= TREC_MMIO;
    EXPECT_EQ(printed([&](FILE *out) { r.format->printRecord(out, odd); }),
              "A: 0x0000000000001234 Len: 128 TType: 30 (V_UNK (30)      ) Proc:  2 Dt:    10 MMIO\n");
}

TEST(VuxoRecords, DeltaTimesSpreadOverRecordsWithoutAField)
{
    // Records of four bytes: the type, then a three-byte address. With no delta time field, the
    // times have to come from the bus cycles and the trace length.
    const char *text = "Checksum: 0\nTrace Rec Len: 4\nTrace Bus Cyc: 1000\nTrace Length: 3\n"
                       "Type Byte: 0\nAddress Bytes: 1-3\nCPU ID: 0\nI/O ID: 1\n";
    for (bool zero : {false, true}) {
        FILE *f = fopen("dt.vx", "w+");
        VuxoHeader h;
        std::string t = text;
        if (zero) t.replace(t.find("1000"), 4, "0");
        interpret(h, t);
        h.write(f, 0);
        // The stream stands right behind the header section after write, so the records follow it
        // directly.
        fwrite("\x02\x00\x00\x01\x02\x00\x00\x02\x02\x00\x00\x03", 12, 1, f);
        fclose(f);
        Reader r("dt.vx");
        auto all = r.all();
        ASSERT_EQ(all.size(), 3u);
        std::vector<int> dts = {all[0].dTime, all[1].dTime, all[2].dTime};
        // The shares must add up to the whole: 1000 cycles over three records give running totals
        // of 333, 666 and 1000, hence 333, 333 and 334. A count of zero cycles gives zeros.
        EXPECT_EQ(dts, zero ? std::vector<int>({0, 0, 0}) : std::vector<int>({333, 333, 334}));
        EXPECT_EQ(all[2].address, 3u);
        EXPECT_FALSE(all[0].validFlags & TREC_PROCESSOR_VALID); // no bus-id byte
    }
}

TEST(VuxoRecords, SecondTraceBackToBackTakesOverLayoutAndIPC)
{
    write_trace("a.vx", {load(1, 0x100, 8, 5)}, "CPU CPI: 2.0\n");
    // The second trace: sixteen processors, so 13-byte records.
    {
        FILE *f = fopen("b.vx", "w+");
        VuxoFormat format;
        format.file = f;
        auto *h = static_cast<VuxoHeader *>(format.newHeader());
        // Two CPI lines are wanted, which the single CPI argument can't express, so they come in
        // as extra text.
        h->minimal(16, (char *)"CPU CPI: 4.0\nCPU CPI: 1.0\nCPU Utilization: 25\n", 0, 0, 1, 1);
        h->write(f, 0);
        TraceRecord a = load(15, 0x200, 16, 6), b = load(0, 0x300, 32, 7);
        format.writeRecord(a);
        format.writeRecord(b);
        format.fixupHeader(0);
        fclose(f);
        format.releaseHeaders();
    }
    {
        std::ofstream both("ab.vx", std::ios::binary);
        both << slurp("a.vx") << slurp("b.vx");
    }
    Reader r("ab.vx");
    // IPC is the inverse of the CPI: 1 / 2.0. The first header names no utilization, which counts
    // as full use, 1.0.
    EXPECT_DOUBLE_EQ(r.format->getIPC(), 0.5);
    EXPECT_DOUBLE_EQ(r.format->getUtil(), 1.0);
    TraceRecord rec{};
    rec.markFlags = 0x80; // a caller's mark survives
    ASSERT_EQ(r.format->readRecord(rec), 0);
    EXPECT_EQ(rec.markFlags, 0x80 | TREC_DTIME_VALID);
    // This read meets the end of the first trace, takes in the second header and returns that
    // trace's first record. From here on records are 13 bytes long; with the old layout, processor
    // and address would come out wrong.
    ASSERT_EQ(r.format->readRecord(rec), 0);
    EXPECT_EQ(rec.markFlags, 0x80 | TREC_DTIME_VALID | TREC_NEW_TRACE);
    EXPECT_EQ(rec.processor, 15);
    EXPECT_EQ(rec.address, 0x200u);
    // The inverses are averaged, not the CPIs: (1/4 + 1/1) / 2 = 0.625, where the inverse of the
    // mean CPI 2.5 would be 0.4.
    EXPECT_DOUBLE_EQ(r.format->getIPC(), (0.25 + 1.0) / 2);
    EXPECT_DOUBLE_EQ(r.format->getUtil(), 0.25);
    ASSERT_EQ(r.format->readRecord(rec), 0);
    // The same record goes in with the flag still set from the previous read, so the reader has to
    // clear its own marks each time.
    EXPECT_EQ(rec.markFlags & TREC_NEW_TRACE, 0);
    EXPECT_EQ(rec.length, 32);
    EXPECT_EQ(r.format->readRecord(rec), 1);
    // Headers that have been passed are kept, so the first one can still be printed at the end of
    // the file.
    std::string headers = printed([&](FILE *out) { r.format->printHeaders(out); });
    EXPECT_EQ(headers.find("========= Vuxo header 1 of 2 =========\nChecksum: 0x"), 0u);
    EXPECT_NE(headers.find("========= Vuxo header 2 of 2 ========="), std::string::npos);
}

TEST(VuxoRecords, FixupFillsLengthsAndChecksumWithoutMovingRecords)
{
    write_trace("fx.vx", {load(0, 0x40, 8, 3), load(1, 0x80, 8, 4)}, nullptr, false);
    std::string before = slurp("fx.vx");
    {
        // "r+" keeps the contents, where "w+" would empty the file. This format object has read no
        // header, so the fix-up has to find it in the file itself.
        FILE *f = fopen("fx.vx", "r+");
        VuxoFormat format;
        format.file = f;
        ASSERT_EQ(format.fixupHeader(0), 0);
        fclose(f);
        format.releaseHeaders();
    }
    std::string after = slurp("fx.vx");
    ASSERT_EQ(after.size(), before.size());
    // The two 12-byte records are the last 24 bytes. Their place and contents must stay the same,
    // as the larger text uses up spare bytes of the header section.
    EXPECT_EQ(after.substr(after.size() - 24), before.substr(before.size() - 24));
    Reader r("fx.vx");
    VuxoHeader *h = r.format->header();
    EXPECT_EQ(h->traceLength, 2u);
    EXPECT_EQ(h->dataLength, 24u);
    uint32_t sum = 0;
    for (unsigned char c : before.substr(before.size() - 24))
        sum += c;
    EXPECT_EQ(h->dataChecksum, sum);
    // The leading line end makes sure the tag starts a line and is not part of another one.
    EXPECT_NE(std::string(h->text).find("\nTrace Length: 2\n"), std::string::npos);
    EXPECT_EQ(r.all().size(), 2u);
}

TEST(VuxoRecords, FixupWithAnEditorReinterpretsTheEditedText)
{
    // The command changes the file in place and ends without waiting for input, so the test can
    // run unattended. It only matches the line exactly as minimal writes it.
    setenv("EDITOR", "sed -i -e 's/^Version: 1.0$/Version: edited/'", 1);
    {
        FILE *f = fopen("ed.vx", "w+");
        VuxoFormat format;
        format.file = f;
        static_cast<VuxoHeader *>(format.newHeader())->minimal(4, nullptr, 0, 0, 1, 1);
        format.header()->write(f, 0);
        TraceRecord r = load(0, 0x40, 8, 3);
        format.writeRecord(r);
        // The argument 1 asks for the editor; the other tests pass 0 and never start one.
        ASSERT_EQ(format.fixupHeader(1), 0);
        EXPECT_STREQ(format.header()->version, "edited");
        fclose(f);
        format.releaseHeaders();
    }
    // The environment belongs to the whole process, so the variable is taken away before other
    // tests run.
    unsetenv("EDITOR");
    Reader r("ed.vx");
    EXPECT_STREQ(r.format->header()->version, "edited");
    // The bus cycles are the sum of the delta times, here the single record's 3.
    EXPECT_EQ(r.format->header()->busCycles, 3u);
    EXPECT_EQ(r.all().size(), 1u);
}

TEST(VuxoRecords, HeaderReadFailuresLeaveNoHeader)
{
    // The third text promises 64 bytes and has 12. The fourth and fifth share the same bad text,
    // but the fifth stops inside the data length and reports that instead, so the numbers behind
    // the section are read before the text is checked. In the last one 0x16 is 22, the exact size
    // of its two lines.
    const struct {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"Vuxx\n", "expected 'Vuxo\\\\n' but got 'Vuxx"},
        {"Vuxo\nHeaderLen: 4\n", "Missing HeaderLength: got 'HeaderLen: 4"},
        {"Vuxo\nHeaderLength: 0x40\nChecksum: 0\n", "Got only 12 of 64 bytes"},
        {"Vuxo\nHeaderLength: 4\nabc\n" + std::string(12, '\0'), "Missing Checksum:"},
        {"Vuxo\nHeaderLength: 4\nabc\n" + std::string(3, '\0'), "failed to read 8 bytes"},
        {"Vuxo\nHeaderLength: 0x16\nChecksum: 0\nCPU ID: 0\n" + std::string(12, '\0'),
         "'Trace Rec Len' tag is required"},
    };
    for (const auto &c : cases) {
        {
            std::ofstream out("bad.vx", std::ios::binary);
            out << c.bytes;
        }
        testing::internal::CaptureStderr();
        Reader r("bad.vx");
        std::string err = testing::internal::GetCapturedStderr();
        // Only the first text has an "x" there. No format recognises it, so the header read is
        // tried directly on the Reader's stream to get its message.
        if (c.bytes[3] == 'x') {
            EXPECT_EQ(r.format, nullptr);
            VuxoFormat direct;
            direct.file = r.f;
            testing::internal::CaptureStderr();
            EXPECT_EQ(direct.readHeader(), nullptr);
            err = testing::internal::GetCapturedStderr();
        } else {
            ASSERT_NE(r.format, nullptr);
            // The first line matched, so a format was made, but a header that failed must not stay
            // behind as the current one.
            EXPECT_EQ(r.format->currentHeader, nullptr);
        }
        EXPECT_TRUE(text_contains(err, c.message)) << err;
    }
}

TEST(VuxoRecords, StoredChecksumZeroNeverMismatches)
{
    write_trace("ck.vx", {load(0, 0x40, 8, 3)});
    std::string bytes = slurp("ck.vx");
    // Twelve is the length of "Checksum: 0x", so the position is that of the eight digits.
    size_t at = bytes.find("Checksum: 0x") + 12;
    for (const char *stored : {"00000000", "00000001"}) {
        bytes.replace(at, 8, stored);
        // The temporary stream is closed at the end of this statement, so the Reader sees the
        // complete file.
        std::ofstream("ck2.vx", std::ios::binary) << bytes;
        testing::internal::CaptureStderr();
        Reader r("ck2.vx");
        std::string err = testing::internal::GetCapturedStderr();
        // A stored 0 stands for no checksum and is not compared; 1 is compared and reported. Even
        // then the records are read, as the next check shows.
        EXPECT_EQ(err.find("checksum mismatch") != std::string::npos, stored[7] == '1') << err;
        EXPECT_EQ(r.all().size(), 1u);
    }
}

TEST(VuxoOpenTraces, SlotsRecordsAndRefusals)
{
    // The table is shared by the whole process, so it is emptied first; otherwise the slots below
    // would not start at 0.
    Vuxoz_close_traces();
    write_trace("s.vx", {load(1, 0x40, 8, 3, 2), load(2, 0x80, 16, 4, 3)});
    std::vector<FILE *> streams;
    for (int i = 0; i < VUXO_MAX_TRACES; i++) {
        streams.push_back(fopen("s.vx", "r"));
        EXPECT_EQ(Vuxoz_strip_header(streams.back()), i);
    }
    FILE *eleventh = fopen("s.vx", "r");
    // With every slot taken the call is refused, and the stream remains the caller's to close.
    EXPECT_EQ(Vuxoz_strip_header(eleventh), -1);
    fclose(eleventh);

    uint64_t address = 7;
    int length = 7, type = 7, processor = 7, dTime = 7;
    // This call returns 1 for a record and 0 for none, the reverse of readRecord, where 0 is
    // success. The starting value 7 differs from each value checked below, so a result that was
    // not written would show.
    ASSERT_EQ(Vuxoz_read_record_comp(&address, &length, &type, &processor, &dTime, 9), 1);
    EXPECT_EQ(address, 0x40u);
    EXPECT_EQ(processor, 1);
    ASSERT_EQ(Vuxoz_read_record_comp(&address, &length, &type, &processor, &dTime, 9), 1);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(dTime, 4);
    EXPECT_EQ(Vuxoz_read_record_comp(&address, &length, &type, &processor, &dTime, 9), 0);
    // Slot 10 is one past the last and -1 lies below the first. Both are refused like the end of a
    // trace, without touching the results.
    EXPECT_EQ(Vuxoz_read_record_comp(&address, &length, &type, &processor, &dTime, 10), 0);
    EXPECT_EQ(Vuxoz_read_record_comp(&address, &length, &type, &processor, &dTime, -1), 0);
    EXPECT_EQ(address, 0x80u); // untouched by the refusals
    Vuxoz_close_traces();
    // Closing the table leaves the streams open, so each one is still closed here.
    for (FILE *f : streams)
        fclose(f);

    std::ofstream("trunc.vx") << "Vuxo\nHeaderLength: 0x40\n";
    FILE *bad = fopen("trunc.vx", "r");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vuxoz_strip_header(bad), -1);
    testing::internal::GetCapturedStderr();
    fclose(bad);
    // The failed header must not leave slot 0 in use.
    EXPECT_EQ(Vuxoz_read_record_comp(&address, &length, &type, &processor, &dTime, 0), 0);

    std::ofstream("plain.txt") << "hello\n";
    FILE *plain = fopen("plain.txt", "r");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vuxoz_strip_header(plain), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown format."), std::string::npos);
    fclose(plain);
}
} // namespace

} // namespace tracefile_test
