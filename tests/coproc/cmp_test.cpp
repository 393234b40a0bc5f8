// The compression coprocessor: compression with its trailers, decompression requests over one or
// several requests with their sequence check and CPB target list, and the register window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coproc/cdm.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/cmp/gzip.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "coproc_fixture.h"
#include "devices/interrupt_hook.h"
#include "kernel/counter.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "runtime/debug.h"
#include "support/sink_capture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// CPB_AT follows the 16-byte status block directly, so one request's CSB and CPB share a page.
// SOURCE_AT leaves 0x28000 bytes before LIST_AT, and a longer source written by run() would
// overwrite descriptor lists and then the target.
constexpr uint64_t CSB_AT = 0x20000;
constexpr uint64_t CPB_AT = CSB_AT + 16;
constexpr uint64_t SOURCE_AT = 0x30000;
constexpr uint64_t TARGET_AT = 0x60000;
constexpr uint64_t LIST_AT = 0x58000;

Bytes hex(const std::string &h)
{
    Bytes out;
    // Two digits make one byte, and the bound i + 1 < size drops an odd digit at the end instead
    // of reading past it. An empty string gives an empty vector.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((uint8_t)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::string to_hex(const Bytes &b)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

Bytes random_bytes(size_t n, unsigned seed = 3)
{
    // The fixed seed repeats the same bytes in each run. Different seeds give different data,
    // which the test with two interleaved streams relies on.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)(rng() % 16 + 'a'); // compressible but not trivially
    return b;
}

// Raw DEFLATE at level 6 followed by the Adler-32 trailer (big-endian).
Bytes compress_with_adler(const Bytes &data)
{
    z_stream s{};
    // Window bits of -15 select raw DEFLATE, so zlib writes neither its own header nor its own
    // check value. The trailer therefore has to be appended by hand below.
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case, so a single deflate call with Z_FINISH can reach
    // Z_STREAM_END without a loop.
    Bytes out(deflateBound(&s, data.size()) + 8);
    s.next_in = const_cast<Bytef *>(data.data());
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    // Adler-32 starts from 1, so empty data gives 00000001. For "abc" the low half is 1+97+98+99 =
    // 0x127 and the high half is 98+196+295 = 0x24D, which is pushed below as 02 4d 01 27.
    const uint32_t a = (uint32_t)adler32(1, data.data(), (uInt)data.size());
    for (int i = 3; i >= 0; i--)
        out.push_back((uint8_t)(a >> (8 * i)));
    return out;
}

Bytes inflate_raw(const Bytes &stream, size_t expected)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    // The 16 spare bytes let a stream that decodes to slightly more than expected finish, so the
    // caller sees a wrong length in the result and not only a zlib error.
    Bytes out(expected + 16);
    s.next_in = const_cast<Bytef *>(stream.data());
    s.avail_in = (uInt)stream.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// Fields unpacked by run() from the 16-byte status block in memory: v is the top bit of byte 0, cc
// is byte 2, ce is byte 3 and rbc is bytes 4-7, big-endian.
struct Outcome {
    uint8_t v;
    uint32_t cc;
    uint8_t ce;
    uint32_t rbc;
};

class Cmp : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        pbic = m.pbic();
        ASSERT_NE(pbic, nullptr);
        cop = new_cop(pbic, COP_TYPE_CMP, 1, 0);
        ASSERT_NE(cop, nullptr);
        // Engine number 0 becomes the compressor and an engine with another number the
        // decompressor. Both pointers start as null, so the two asserts below catch a coprocessor
        // that lacks either one.
        for (EngineState *e = cop->engines; e; e = e->next)
            (e->number == 0 ? compressor : decompressor) = e;
        ASSERT_NE(compressor, nullptr);
        ASSERT_NE(decompressor, nullptr);
        // Clears the status block together with the CPB behind it, so a test starts without state
        // from earlier memory contents.
        put(CSB_AT, Bytes(0x1000, 0));
    }

    void put(uint64_t address, const Bytes &bytes)
    {
        // An empty request source reaches this helper, and data() of an empty vector may be null,
        // so nothing is copied. The previous bytes at the address stay in place.
        if (bytes.empty()) return;
        ASSERT_EQ(PA_copy_buffer_directly_to_memory(pbic->client, address, bytes.data(), (int64_t)bytes.size(), 1), 1);
    }
    Bytes get(uint64_t address, size_t length)
    {
        Bytes out(length);
        // EXPECT is used here because the ASSERT macros return without a value and only work in
        // void functions. A failed copy is reported and the zero-filled vector is returned.
        EXPECT_EQ(PA_copy_buffer_directly_from_memory(pbic->client, address, out.data(), (int64_t)length, 1), 1);
        return out;
    }
    static DDE_s direct(uint64_t address, uint32_t length)
    {
        // Value initialisation leaves count at 0, which marks the descriptor as direct. A nonzero
        // count makes it a list, as list() sets it.
        DDE_s d{};
        d.address = address;
        d.byte_count = length;
        return d;
    }
    DDE_s list(const std::vector<DDE_s> &entries, uint64_t at = LIST_AT)
    {
        // Entries are encoded at 16 bytes each and written to memory at once, so a second list at
        // the same address replaces the first. Tests that need two lists together pass a different
        // address.
        Bytes block(16 * entries.size());
        for (size_t i = 0; i < entries.size(); i++)
            encode_dde(&block[16 * i], &entries[i]);
        put(at, block);
        DDE_s d{};
        d.address = at;
        // The count is narrowed to 8 bits, so a list must stay below 256 entries. The byte count
        // is the sum over the entries, for example 100 + 2000 = 2100.
        d.count = (uint8_t)entries.size();
        uint32_t total = 0;
        for (const DDE_s &e : entries)
            total += e.byte_count;
        d.byte_count = total;
        return d;
    }

    // Runs one request as the engine loop does: a fresh status record, the work function, then
    // the status block written back.
    Outcome run(uint32_t fc, uint32_t word, const Bytes &source, DDE_s target, uint64_t csb_at = CSB_AT)
    {
        put(SOURCE_AT, source);
        COP_CRB crb{};
        CSB_s csb{};
        crb.AT = 1;
        crb.RCSB = csb_at;
        crb.csb = &csb;
        crb.cop = cop;
        // The function code fills the low three bits and the bit above them gives instance 1,
        // matching the coprocessor made in SetUp.
        crb.CCW = 0x84000000u | 1u << 3 | fc;
        // The request word is stored big-endian in image bytes 4-7. ONLY, 0x300, becomes 00 00 03
        // 00, so the CH bits land in image[6] and the sequence number in image[7].
        for (int i = 0; i < 4; i++)
            crb.image[4 + i] = (uint8_t)(word >> (24 - 8 * i));
        crb.source = direct(SOURCE_AT, (uint32_t)source.size());
        crb.target = target;
        // Functions 0 and 1 compress, 2 and 3 decompress.
        EngineState *engine = fc < 2 ? compressor : decompressor;
        engine->work(engine, &crb);
        Write_CSB_to_Memory(engine, &crb);
        // The result is read from memory and not from the local record. When a request ends
        // without a result, the memory still holds the old block, and the returned Outcome then
        // describes that old block.
        const Bytes image = get(csb_at, 16);
        return {(uint8_t)(image[0] >> 7), image[2], image[3],
                (uint32_t)image[4] << 24 | (uint32_t)image[5] << 16 | (uint32_t)image[6] << 8 | image[7]};
    }

    void set_csb(uint8_t cc, uint8_t ch, uint8_t cs, uint64_t at = CSB_AT)
    {
        // Builds a valid status block as an earlier request would have left it. CE and the byte
        // count are zeroed too, so set_csb(0, 1, 0) yields 81 00 00 followed by zeros. ch must
        // stay within two bits.
        Bytes image(16, 0);
        image[0] = (uint8_t)(0x80 | ch);
        image[1] = cs;
        image[2] = cc;
        put(at, image);
    }

    CoprocMachine m;
    PBICState *pbic = nullptr;
    COProcessorState *cop = nullptr;
    EngineState *compressor = nullptr;
    EngineState *decompressor = nullptr;
};

// Request words: CH in bits 9-8, CS in 7-0, append 0x2000, resume 0x20000.
constexpr uint32_t ONLY = 0x300, FIRST = 0x200, LAST = 0x100, APPEND = 0x2000, RESUME = 0x20000;

TEST_F(Cmp, CompressesWithTheTrailerOfTheFunction)
{
    struct Case {
        uint32_t fc;
        std::string source;
        uint32_t capacity;
        std::string target;
    };
    // Function 0 adds the four Adler-32 bytes and function 1 does not. Empty input still produces
    // the final empty block 03 00 and then the trailer 00000001. A target that is too small is
    // reported as CC 0 with the shortened length.
    const Case cases[] = {
        {0, "abc", 32, "4b4c4a0600024d0127"},
        {1, "abc", 32, "4b4c4a0600"},
        {0, "", 32, "030000000001"},
        // Deflate fits but the trailer does not: cut at the capacity, nothing written beyond.
        {0, "abc", 7, "4b4c4a0600024d"},
        {1, "abc", 3, "4b4c4a"},
    };
    for (const Case &c : cases) {
        // The 0xEE fill makes an overrun visible: the check below reads one byte more than
        // expected and wants it to be ee still.
        put(TARGET_AT, Bytes(40, 0xEE));
        const Outcome o = run(c.fc, 0, Bytes(c.source.begin(), c.source.end()), direct(TARGET_AT, c.capacity));
        const Bytes expected = hex(c.target);
        EXPECT_EQ(o.v, 1) << c.fc << " " << c.capacity;
        EXPECT_EQ(o.cc, 0u) << c.fc << " " << c.capacity;
        EXPECT_EQ(o.ce, 0x20) << c.fc << " " << c.capacity;
        EXPECT_EQ(o.rbc, expected.size()) << c.fc << " " << c.capacity;
        EXPECT_EQ(to_hex(get(TARGET_AT, expected.size() + 1)), c.target + "ee") << c.fc << " " << c.capacity;
    }
    // The CSB image: V, CC 0, CE 0x20, RBC 9, the rest zero.
    run(0, 0, {'a', 'b', 'c'}, direct(TARGET_AT, 32));
    EXPECT_EQ(to_hex(get(CSB_AT, 16)), "80000020000000090000000000000000");
}

TEST_F(Cmp, CompressedDataRoundTripsThroughZlib)
{
    const Bytes data = random_bytes(20000);
    put(TARGET_AT, Bytes(30000, 0));
    const Outcome o = run(0, 0, data, direct(TARGET_AT, 30000));
    ASSERT_EQ(o.cc, 0u);
    const Bytes out = get(TARGET_AT, o.rbc);
    // The last four output bytes are the trailer and the rest is raw DEFLATE. zlib decodes that
    // part on its own, so the engine's output is checked against an independent decoder.
    const Bytes stream(out.begin(), out.end() - 4);
    EXPECT_TRUE(inflate_raw(stream, data.size()) == data);
    const uint32_t a = (uint32_t)adler32(1, data.data(), (uInt)data.size());
    EXPECT_EQ(to_hex(Bytes(out.end() - 4, out.end())),
              to_hex({(uint8_t)(a >> 24), (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a}));
}

TEST_F(Cmp, CheckFunctionTakesOnlyFunctionsBelowFour)
{
    COP_CRB crb{};
    // Runs through the values of the three-bit function field. An 8 would spill into the instance
    // bit.
    for (uint32_t fc = 0; fc < 8; fc++) {
        crb.CCW = 0x84000000u | 1u << 3 | fc; // instance 1
        EXPECT_EQ(KEPL_CMP_CheckFunction(&crb), fc < 4 ? 1 : 0) << fc;
    }
}

TEST_F(Cmp, HexDumpFormat)
{
    // Each byte holds its own index, so the dumped digits show directly which positions were
    // printed.
    Bytes bytes(101);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)i;
    {
        SinkCapture sink;
        cmp_dump_data(bytes.data(), 3);
        // The dump starts with a newline and puts a space after each complete byte pair. The odd
        // third byte therefore has no space behind it.
        EXPECT_EQ(sink.text(), "\n0001 02\n");
    }
    {
        SinkCapture sink;
        cmp_dump_data(bytes.data(), 18);
        // A row holds 16 bytes and its final pair keeps the trailing space, so 18 bytes give a
        // full row and then "1011 ".
        EXPECT_EQ(sink.text(), "\n0001 0203 0405 0607 0809 0a0b 0c0d 0e0f \n1011 \n");
    }
    {
        SinkCapture sink;
        cmp_dump_data(bytes.data(), 101);
        const std::string text = sink.text();
        EXPECT_EQ(text.rfind("  Only print the first 100B\n\n0001 ", 0), 0u) << text;
        // Byte 96, 0x60, starts the seventh row and byte 99 is 0x63, so the limit of 100 bytes
        // leaves only two pairs there. Byte 100 would have shown as 64.
        EXPECT_NE(text.find("\n6061 6263 \n"), std::string::npos) << text; // byte 99 is the last
    }
}

TEST_F(Cmp, OnlyRequestDecodesAndChecksTheTrailer)
{
    const Bytes abc = hex("4b4c4a0600024d0127");
    // Filling the CPB with 0xEE proves that the request writes all 16 bytes checked below, zeros
    // included.
    put(CPB_AT, Bytes(16, 0xEE));
    put(TARGET_AT, Bytes(8, 0));
    Outcome o = run(2, ONLY, abc, direct(TARGET_AT, 8));
    EXPECT_EQ(o.v, 1);
    EXPECT_EQ(o.cc, 0u);
    EXPECT_EQ(o.ce, 0x20);
    EXPECT_EQ(o.rbc, 3u);
    EXPECT_EQ(to_hex(get(CSB_AT, 8)), "8000002000000003");
    EXPECT_EQ(std::string((const char *)get(TARGET_AT, 3).data(), 3), "abc");
    // The second 32-bit word of the CPB holds the decoded length, 3, and the other words come back
    // as zero.
    EXPECT_EQ(to_hex(get(CPB_AT, 16)), "00000000000000030000000000000000");

    Bytes bad = abc;
    // Only the lowest bit of the trailer changes, 27 to 26. The DEFLATE part stays valid, so the
    // failure can come only from the check.
    bad.back() ^= 1;
    o = run(2, ONLY, bad, direct(TARGET_AT, 8));
    EXPECT_EQ(o.cc, 66u);
    // With a five-byte DEFLATE stream the stop position 4 is the offset of its last byte. The
    // count therefore means something else here than the decoded length of a successful request.
    EXPECT_EQ(o.rbc, 4u); // the stop position
    // Format 4: no check, bytes after the stream ignored.
    o = run(3, ONLY, bad, direct(TARGET_AT, 8));
    EXPECT_EQ(o.cc, 0u);
    EXPECT_EQ(o.rbc, 3u);
}

TEST_F(Cmp, OverflowTruncatesOrFailsByFunction)
{
    const Bytes data = random_bytes(50000);
    const Bytes stream = compress_with_adler(data);
    put(TARGET_AT, Bytes(40001, 0));
    // 50,000 decoded bytes reach a 40,000-byte target in two pieces: truncated, not marked.
    Outcome o = run(3, ONLY, stream, direct(TARGET_AT, 40000));
    EXPECT_EQ(o.cc, 0u);
    EXPECT_EQ(o.rbc, 40000u);
    EXPECT_TRUE(get(TARGET_AT, 40000) == Bytes(data.begin(), data.begin() + 40000));
    // The same stream and target under function 2 fail, because that function also checks the
    // trailer and does not accept the cut output.
    o = run(2, ONLY, stream, direct(TARGET_AT, 40000));
    EXPECT_EQ(o.cc, 66u);
    // A third piece finds the buffer full.
    const Bytes longer = compress_with_adler(random_bytes(70000));
    o = run(3, ONLY, longer, direct(TARGET_AT, 40000));
    EXPECT_EQ(o.cc, 13u);
    EXPECT_EQ(o.rbc, longer.size() - 5); // the stream's last byte
}

TEST_F(Cmp, StreamOverSeveralRequestsAtEverySplitThatMatters)
{
    const Bytes data = random_bytes(3000);
    const Bytes stream = compress_with_adler(data);
    // The offset where the DEFLATE data stops and the four trailer bytes begin. The cuts below are
    // placed around it.
    const size_t end = stream.size() - 4;
    struct Split {
        const char *what;
        std::vector<size_t> cuts; // request boundaries
        uint8_t first_ce;
    };
    // The first request reports CE 0xA0 while the DEFLATE data is unfinished, and 0 once that data
    // has ended, even if trailer bytes are still to come. The last split leaves an empty source
    // for the final request.
    const Split splits[] = {
        {"inside the data", {end / 2}, 0xA0},
        {"three requests", {end / 3, 2 * end / 3}, 0xA0},
        {"at the trailer", {end}, 0x00},
        {"two trailer bytes in the next request", {end + 2}, 0x00},
        {"whole stream in the first", {stream.size()}, 0x00},
    };
    for (const Split &s : splits) {
        put(TARGET_AT, Bytes(data.size() + 16, 0));
        // The CPB carries stream state from one request to the next, so it is cleared before each
        // split to keep the previous stream's values out.
        put(CPB_AT, Bytes(CMP_CPB_BYTES, 0));
        set_csb(0, 1, 0); // the previous stream's last request
        std::vector<size_t> bounds = {0};
        bounds.insert(bounds.end(), s.cuts.begin(), s.cuts.end());
        bounds.push_back(stream.size());
        for (size_t i = 0; i + 1 < bounds.size(); i++) {
            const Bytes part(stream.begin() + (long)bounds[i], stream.begin() + (long)bounds[i + 1]);
            const bool first = i == 0, last = i + 2 == bounds.size();
            // CH is 2 for the first request, 0 for a middle one and 1 for the last, with the index
            // as sequence number. Three requests thus send 0x2200, 0x001 and 0x102.
            const uint32_t word = (first ? FIRST | APPEND : last ? LAST : 0) | (uint32_t)i;
            // Each request names the whole target from its start. The engine has to continue
            // behind the bytes of earlier requests, and the comparison after the loop would fail
            // if it started over.
            const Outcome o = run(2, word, part, direct(TARGET_AT, (uint32_t)data.size()));
            ASSERT_EQ(o.cc, 0u) << s.what << " request " << i;
            if (first) {
                EXPECT_EQ(o.ce, s.first_ce) << s.what;
            }
            if (last) {
                EXPECT_EQ(o.ce, 0x20) << s.what;
                // The count covers the whole stream and not only what this request decoded.
                EXPECT_EQ(o.rbc, data.size()) << s.what;
                const Bytes csb = get(CSB_AT, 2);
                // The status block echoes the CH and sequence number of the request. The next
                // request's sequence check reads them from there.
                EXPECT_EQ(csb[0] & 3, 1) << s.what;
                EXPECT_EQ(csb[1], i) << s.what;
            }
        }
        EXPECT_TRUE(get(TARGET_AT, data.size()) == data) << s.what;
    }
}

TEST_F(Cmp, SequenceCheckDecidesWhetherARequestMayFollow)
{
    const Bytes data = random_bytes(2000);
    const Bytes stream = compress_with_adler(data);
    const Bytes head(stream.begin(), stream.begin() + 100), tail(stream.begin() + 100, stream.end());
    enum Result { PROCEEDS, REFUSED_37, REFUSED_38, NO_RESULT, REPEATS_CC };
    struct Case {
        uint8_t csb_cc, csb_ch, csb_cs;
        uint32_t word;
        Result result;
    };
    // After CC 0 a request may follow CH 2 or 0, and its number must be one higher, else CC 38; CH
    // 1 or 3 has closed the stream, giving CC 37. After 18, 37 or 38 the resume bit is needed as
    // well. A resumed request after 18 is compared with the same CH and number, after 37 or 38
    // with the next number.
    const Case cases[] = {
        {0, 2, 0, LAST | 1, PROCEEDS},
        {0, 0, 4, LAST | 5, PROCEEDS},
        {0, 1, 0, LAST | 1, REFUSED_37},
        {0, 3, 0, 0 | 1, REFUSED_37},
        {0, 2, 0, LAST | 0, REFUSED_38},
        {0, 2, 0, LAST | 2, REFUSED_38},
        {0, 2, 255, LAST | 0, REFUSED_38}, // no wrap after 255
        {18, 0, 1, 0 | 1, NO_RESULT},
        {18, 0, 1, RESUME | 0 | 1, REFUSED_38},
        {18, 1, 1, RESUME | LAST | 1, REFUSED_37},
        {18, 0, 1, RESUME | LAST | 1, NO_RESULT}, // CH differs from the failed request's
        {37, 2, 0, LAST | 1, NO_RESULT},
        {37, 2, 0, RESUME | LAST | 1, PROCEEDS},
        {38, 2, 0, RESUME | LAST | 2, NO_RESULT},
        {38, 0, 3, RESUME | LAST | 4, PROCEEDS},
        {5, 2, 0, LAST | 1, REPEATS_CC},
        {5, 2, 0, ONLY, PROCEEDS}, // an only request skips the check
    };
    for (const Case &c : cases) {
        // A first request opens the stream, then the status block is set to the case's.
        set_csb(0, 1, 0);
        put(TARGET_AT, Bytes(data.size(), 0));
        // Each case opens its stream at the same CSB address, which takes over the slot left by
        // the previous case. Cases that leave a stream unfinished therefore do not use up the
        // slots.
        ASSERT_EQ(run(2, FIRST | APPEND, head, direct(TARGET_AT, (uint32_t)data.size())).cc, 0u);
        // This must come after the opening request, since that request writes its own status block
        // over the same address.
        set_csb(c.csb_cc, c.csb_ch, c.csb_cs);
        const Bytes before = get(CSB_AT, 16);
        // Both CH bits have to be compared, because FIRST and LAST each share one bit with ONLY.
        // An only request gets the whole stream, as it cannot build on the head already decoded.
        const bool only = (c.word & 0x300) == ONLY;
        const Outcome o = run(2, c.word, only ? stream : tail, direct(TARGET_AT, (uint32_t)data.size()));
        const std::string label = std::to_string(c.csb_cc) + "/" + std::to_string(c.csb_ch) + "/" +
                                  std::to_string(c.csb_cs) + " word " + std::to_string(c.word);
        switch (c.result) {
        case PROCEEDS:
            EXPECT_EQ(o.cc, 0u) << label;
            EXPECT_EQ(o.rbc, data.size()) << label;
            break;
        case REFUSED_37:
        case REFUSED_38:
            EXPECT_EQ(o.cc, c.result == REFUSED_37 ? 37u : 38u) << label;
            EXPECT_EQ(o.ce, 0x02) << label;
            EXPECT_EQ(o.rbc, 0u) << label;
            break;
        case NO_RESULT:
            // No result means that the block in memory is untouched byte for byte, so the old
            // status is still there.
            EXPECT_EQ(get(CSB_AT, 16), before) << label;
            break;
        case REPEATS_CC:
            EXPECT_EQ(o.v, 1) << label;
            EXPECT_EQ(o.cc, c.csb_cc) << label;
            EXPECT_EQ(o.rbc, 0u) << label;
            break;
        }
    }
}

TEST_F(Cmp, FirstRequestsNeedAppendAndAFreeSlot)
{
    const Bytes stream = compress_with_adler(random_bytes(500));
    const Bytes head(stream.begin(), stream.begin() + 40);
    set_csb(0, 1, 0);
    const Bytes before = get(CSB_AT, 16);
    // Without the append bit the first request is dropped, and the status block keeps its previous
    // contents.
    run(2, FIRST, head, direct(TARGET_AT, 600));
    EXPECT_EQ(get(CSB_AT, 16), before);

    for (int i = 0; i < CMP_STREAM_SLOTS; i++) {
        // Each stream needs its own CSB address, as the address identifies the slot. The blocks
        // lie 0x400 apart from 0x20400 on, and a slot count of 63 would place the last one on
        // SOURCE_AT.
        const uint64_t at = CSB_AT + 0x400 * (uint64_t)(i + 1);
        set_csb(0, 1, 0, at);
        ASSERT_EQ(run(2, FIRST | APPEND, head, direct(TARGET_AT, 600), at).ce, 0xA0) << i;
    }
    // The address CSB_AT holds no slot yet, so with the others taken this request finds none and
    // leaves the status block unchanged.
    set_csb(0, 1, 0);
    run(2, FIRST | APPEND, head, direct(TARGET_AT, 600));
    EXPECT_EQ(get(CSB_AT, 16), before);
    // A stream that opens again at the same address takes its own slot back.
    const uint64_t again = CSB_AT + 0x400;
    set_csb(0, 1, 0, again);
    EXPECT_EQ(run(2, FIRST | APPEND, head, direct(TARGET_AT, 600), again).ce, 0xA0);
}

TEST_F(Cmp, TargetListRules)
{
    const Bytes data = random_bytes(1000);
    const Bytes stream = compress_with_adler(data);
    const Bytes head(stream.begin(), stream.begin() + 30), tail(stream.begin() + 30, stream.end());

    // Append with three targets listed: CC 14.
    set_csb(0, 1, 0);
    ASSERT_EQ(run(2, FIRST | APPEND, head, direct(TARGET_AT, 2000)).ce, 0xA0);
    // The CPB is read, changed in one byte and written back, because the rest of it holds the
    // state that the next request continues from.
    Bytes cpb = get(CPB_AT, 32);
    cpb[30] = (uint8_t)(3 << 1); // target count 3: bits 21-22 of the word at 28
    put(CPB_AT, cpb);
    Outcome o = run(2, LAST | APPEND | 1, tail, direct(TARGET_AT, 2000));
    EXPECT_EQ(o.cc, 14u);
    EXPECT_EQ(o.ce, 0x02);

    // An indirect slot 0 is walked entry by entry once the CPB lists a further target.
    const DDE_s walked = list({direct(TARGET_AT, 100), direct(TARGET_AT + 0x1000, 2000)});
    put(TARGET_AT, Bytes(0x1000 + 2000, 0));
    set_csb(0, 1, 0);
    o = run(2, FIRST | APPEND, head, walked);
    ASSERT_EQ(o.cc, 0u);
    ASSERT_EQ(o.ce, 0xA0);
    const uint32_t first_part = o.rbc;
    // The head must not fill more than the first entry, so that the step into the second entry
    // happens in the request that walks the list.
    ASSERT_LE(first_part, 100u);
    cpb = get(CPB_AT, 32);
    cpb[30] = (uint8_t)(1 << 1); // one more target listed
    put(CPB_AT, cpb);
    o = run(2, LAST | 1, tail, walked);
    EXPECT_EQ(o.cc, 0u);
    EXPECT_EQ(o.rbc, data.size());
    EXPECT_TRUE(get(TARGET_AT, 100) == Bytes(data.begin(), data.begin() + 100));
    // Of the 1000 decoded bytes the first 100 belong to the first entry, which leaves 900 from
    // offset 100 on for the second.
    EXPECT_TRUE(get(TARGET_AT + 0x1000, data.size() - 100) == Bytes(data.begin() + 100, data.end()));

    // An entry of the list that is itself a list: CC 31.
    DDE_s nested = direct(LIST_AT + 0x100, 2000);
    // A nonzero count turns the entry into a list descriptor. Nothing is stored at its address,
    // since the request is refused for the entry itself.
    nested.count = 1;
    const DDE_s bad = list({direct(TARGET_AT, 100), nested}, LIST_AT + 0x200);
    set_csb(0, 1, 0);
    // The opening request accepts the same list, because the CPB names no further target yet. The
    // refusal comes only after the count is set below.
    ASSERT_EQ(run(2, FIRST | APPEND, head, bad).ce, 0xA0);
    cpb = get(CPB_AT, 32);
    cpb[30] = (uint8_t)(1 << 1);
    put(CPB_AT, cpb);
    o = run(2, LAST | 1, tail, bad);
    EXPECT_EQ(o.cc, 31u);
}

TEST_F(Cmp, EndedFlagIsSharedByTheCoprocessorsStreams)
{
    const Bytes a = random_bytes(800, 1), b = random_bytes(800, 2);
    const Bytes sa = compress_with_adler(a), sb = compress_with_adler(b);
    const uint64_t csb_b = CSB_AT + 0x1000;
    set_csb(0, 1, 0);
    set_csb(0, 1, 0, csb_b);
    // Both streams have to be open before b ends, since it is b's end that changes how the rest of
    // a is read.
    ASSERT_EQ(run(2, FIRST | APPEND, Bytes(sa.begin(), sa.begin() + 50), direct(TARGET_AT, 1000)).ce, 0xA0);
    ASSERT_EQ(run(2, FIRST | APPEND, Bytes(sb.begin(), sb.begin() + 50), direct(TARGET_AT + 0x1000, 1000), csb_b).ce,
              0xA0);
    ASSERT_EQ(run(2, LAST | 1, Bytes(sb.begin() + 50, sb.end()), direct(TARGET_AT + 0x1000, 1000), csb_b).cc, 0u);
    // Stream a's rest is not decoded: its first bytes are taken as the trailer.
    const Outcome o = run(2, LAST | 1, Bytes(sa.begin() + 50, sa.end()), direct(TARGET_AT, 1000));
    EXPECT_EQ(o.cc, 66u);
}

TEST_F(Cmp, RegistersKeepTheirWritableBits)
{
    EngineState *device = cop->engines;
    auto write = [&](uint64_t offset, uint64_t value, int length = 8) {
        return G_MMAPI_CMP.write(nullptr, device, offset, value, length);
    };
    auto read = [&](uint64_t offset, uint64_t *value, int length = 8) {
        return G_MMAPI_CMP.read(nullptr, device, offset, value, length);
    };
    // written is the expected return value of the write, and reads is what the register returns
    // after all ones were written to it. The latter shows the bits that can be stored, such as
    // 0x7FF for the low 11 bits.
    struct Case {
        uint64_t offset;
        int written;
        uint64_t reads;
    };
    const Case cases[] = {
        {0x000, 1, ~0ULL},         {0x020, 1, 0},        {0x060, 1, 0},          {0x078, 1, ~0ULL},
        {0x080, 1, 0x7FF},         {0x088, 1, 0x3FFFFFFFF00ULL}, {0x090, 1, 0x3FFF00}, {0x098, 1, 0x1FFFF3F01ULL},
        {0x0A0, 1, ~0x3FULL},      {0x0A8, 1, 1},        {0x0B0, 1, 0},          {0x0B8, 0, 0},
        {0x1F0, 1, 0},             {0x1F8, 0, 0},        {0x200, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(write(c.offset, ~0ULL), c.written) << std::hex << c.offset;
        // A start value other than the expected ones exposes a read that reports success without
        // storing anything.
        uint64_t value = 0xDEAD;
        EXPECT_EQ(read(c.offset, &value), 1) << std::hex << c.offset;
        EXPECT_EQ(value, c.reads) << std::hex << c.offset;
    }
    // The queue logic's seen bits go on any write.
    IMQ_View view;
    set_IMQ_reg(cop, 0, &view);
    ASSERT_FALSE(imq_view_empty(&view));
    // The view points into the register block itself. Offsets are in bytes and the pointer counts
    // 64-bit words, hence the division by 8.
    EXPECT_EQ(view.regs[0], reinterpret_cast<uint64_t *>(cop->cdm_regs) + 0x080 / 8);
    EXPECT_EQ(view.regs[6], reinterpret_cast<uint64_t *>(cop->cdm_regs) + 0x0B0 / 8);
    *view.regs[IMQ_CONTROL] |= IMQ_CTL_AF_SEEN | IMQ_CTL_FULL_SEEN;
    EXPECT_EQ(write(0x098, 0), 1);
    EXPECT_EQ(*view.regs[IMQ_CONTROL], 0u);
    // Only aligned 8-byte accesses pass the window; the window sits at PBIC base + 0x1000.
    uint64_t value = 0;
    // The first access has a valid offset but only 4 bytes, and the second has 8 bytes but starts
    // at 0x084, which is not a multiple of 8. Each breaks just one of the two conditions.
    EXPECT_EQ(read(0x080, &value, 4), 0);
    EXPECT_EQ(write(0x084, 1, 8), 0);
    EXPECT_EQ(Write_Mapped_Memory_Reg(pbic->client, PBIC_BASE + 0x1000 + 0x080, 8, 0x123, 0), 1);
    EXPECT_EQ(Read_Mapped_Memory_Reg(pbic->client, PBIC_BASE + 0x1000 + 0x080, 8, &value, 0, 1), 1);
    EXPECT_EQ(value, 0x123u);
}

TEST_F(Cmp, DecompressionWithoutAStatusRecordTouchesNothing)
{
    // A request of an external-engine coprocessor reaches the work function without a record.
    const Bytes abc = hex("4b4c4a0600024d0127");
    put(SOURCE_AT, abc);
    put(TARGET_AT, Bytes(8, 0xEE));
    put(CPB_AT, Bytes(16, 0xEE));
    // The request is built by hand because run() attaches a status record. Here crb.csb stays null
    // from the value initialisation.
    COP_CRB crb{};
    crb.AT = 1;
    crb.RCSB = CSB_AT;
    crb.cop = cop;
    crb.CCW = 0x84000000u | 1u << 3 | 2;
    crb.image[6] = 0x03; // only request
    crb.source = direct(SOURCE_AT, (uint32_t)abc.size());
    crb.target = direct(TARGET_AT, 8);
    decompressor->work(decompressor, &crb);
    // The source is a valid stream that would decode to "abc", so the intact 0xEE fill shows that
    // the request stopped before writing output or CPB.
    EXPECT_EQ(get(TARGET_AT, 8), Bytes(8, 0xEE));
    EXPECT_EQ(get(CPB_AT, 16), Bytes(16, 0xEE));
}

TEST(CmpLifetime, StreamStateGoesWithTheCoprocessor)
{
    // A plain TEST is used because the Cmp fixture already creates a CMP coprocessor in SetUp, and
    // its blocks would get in the way of exact counts.
    CoprocMachine m;
    LiveBlocks live;
    ASSERT_NE(new_cop(m.pbic(), COP_TYPE_CMP, 1, 0), nullptr);
    EXPECT_EQ(live.count("Local_Memory"), 1);
    // One header belongs to the coprocessor besides those of the stream slots, so a change to
    // CMP_STREAM_SLOTS carries over to this count.
    EXPECT_EQ(live.count("struct InflateHdr"), 1 + CMP_STREAM_SLOTS);
    EXPECT_EQ(live.count("CMP_REG"), 1);
    PBIC_Quit(m.chip);
    for (const char *type : {"Local_Memory", "struct InflateHdr", "struct Local_State_Array", "CMP_REG"})
        EXPECT_EQ(live.count(type), 0) << type;
}

struct Messages {
    int count = 0;
    uint64_t last = 0;
};

int record_message(void *data, int32_t operation, int32_t, uint64_t argument)
{
    Messages *m = static_cast<Messages *>(data);
    // The handler answers other operations with 1 as well, but counts only messages, so unrelated
    // calls do not disturb the expected number.
    if (operation == INT_MESSAGE) {
        m->count++;
        m->last = argument;
    }
    return 1;
}

TEST_F(Cmp, ReadPointerWriteWakesBothEnginesAndRaisesQueueOne)
{
    Messages messages;
    IntHandler *saved = m.chip->int_handler;
    IntHandler *hook = IntHandler__New("cmp-test");
    IntHandler__Set(hook, record_message, &messages);
    m.chip->int_handler = hook;
    EngineState *device = cop->engines;
    auto write = [&](uint64_t offset, uint64_t value) { return G_MMAPI_CMP.write(nullptr, device, offset, value, 8); };
    ASSERT_EQ(write(0x0C0, 0x123), 1);              // queue 1 interrupt source
    // The mask leaves a 0x1000-byte queue, and with 64-byte entries a read pointer of 0x40 stands
    // for position 1 and 0x80 for position 2. The write positions set below are entry numbers.
    ASSERT_EQ(write(0x0D0, 0xFFFFFFFFFFFFF000ULL), 1); // 64 entries
    IMQ_View q1;
    set_IMQ_reg(cop, 1, &q1);

    // Both counters start at 1 so that the drop to 0 shows the wake-up. It happens even though the
    // queue is empty at that point.
    counter_set(&compressor->wake, 1);
    counter_set(&decompressor->wake, 1);
    ASSERT_EQ(write(0x0E0, 0), 1); // empty
    EXPECT_EQ(counter_get(&compressor->wake), 0);
    EXPECT_EQ(counter_get(&decompressor->wake), 0);
    *q1.write_position = 2;
    ASSERT_EQ(write(0x0E0, 0x40), 1); // not empty, not enabled
    EXPECT_EQ(messages.count, 0);
    // Enabling while position 2 is ahead of read pointer 0x40 sends nothing by itself. The message
    // count is still 0 after the next pointer write has emptied the queue.
    ASSERT_EQ(write(0x0E8, 1), 1);
    ASSERT_EQ(write(0x0E0, 0x80), 1); // empty again
    EXPECT_EQ(messages.count, 0);
    *q1.write_position = 5;
    // The pointer value is the same as before, but the write position is now 5 against 2. Writing
    // the register is what makes the queue state count, and the message carries the 0x123 set as
    // the source.
    ASSERT_EQ(write(0x0E0, 0x80), 1);
    EXPECT_EQ(messages.count, 1);
    EXPECT_EQ(messages.last, 0x123u);
    // The chip gets its own handler back before the hook is deleted, so it never points to a freed
    // one.
    m.chip->int_handler = saved;
    IntHandler__Delete(hook);
}
} // namespace

namespace
{
// Descriptors naming areas past the end of memory or past the engines' limit (up to 4 GB) end the
// request at once with CC 8 at the first byte outside, before a buffer of their size is made; a
// large area inside memory is read quickly.
TEST_F(Cmp, DescriptorsPastMemoryEndTheRequestAtOnce)
{
    const uint64_t end = ram_end(pbic);
    // Memory must reach beyond the limit measured from SOURCE_AT. Otherwise the cases for the
    // engines' limit would stop at the end of memory and report a different address.
    ASSERT_GT(end, (uint64_t)SOURCE_AT + COP_MAX_AREA_BYTES + 1);
    struct Case {
        const char *what;
        DDE_s source, target;
        uint32_t cc;
        uint64_t ad;
    };
    // AD is the address of the first byte outside, not an offset into the list. In the list that
    // runs out, four bytes and then two at end - 2 are valid, so AD is end. The two 0x800000-byte
    // entries put the third one at 0x1000000 bytes, and AD is that entry's own address. The lists
    // use separate addresses because both are written before the first case runs.
    const Case cases[] = {
        {"source of 0xAA2868EB bytes", direct(SOURCE_AT, 0xAA2868EB), direct(TARGET_AT, 32), 8,
         SOURCE_AT + COP_MAX_AREA_BYTES},
        {"target of 0xFFFFFFF0 bytes", direct(SOURCE_AT, 3), direct(TARGET_AT, 0xFFFFFFF0), 8,
         TARGET_AT + COP_MAX_AREA_BYTES},
        {"target past the end of memory", direct(SOURCE_AT, 3), direct(end - 8, 32), 8, end},
        {"source list running out", list({direct(SOURCE_AT, 4), direct(end - 2, 0x10000000)}),
         direct(TARGET_AT, 32), 8, end},
        {"a megabyte inside memory into 32 bytes", direct(SOURCE_AT, 0x100000), direct(TARGET_AT, 32), 0, 0},
        {"a source past the engines' limit", direct(SOURCE_AT, COP_MAX_AREA_BYTES + 1), direct(TARGET_AT, 32), 8,
         SOURCE_AT + COP_MAX_AREA_BYTES},
        {"a source list past the engines' limit",
         list({direct(SOURCE_AT, 0x800000), direct(SOURCE_AT, 0x800000), direct(SOURCE_AT, 2)}, LIST_AT + 0x100),
         direct(TARGET_AT, 32), 8, SOURCE_AT + 0},
    };
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (const Case &c : cases) {
        COP_CRB crb{};
        CSB_s csb{};
        crb.AT = 1;
        crb.RCSB = CSB_AT;
        crb.csb = &csb;
        crb.cop = cop;
        crb.CCW = 0x84000000u | 1u << 3;
        crb.source = c.source;
        crb.target = c.target;
        {
            SinkCapture sink;
            compressor->work(compressor, &crb);
        }
        // The record is checked directly, since this test does not write the status block back to
        // memory.
        EXPECT_EQ(csb.CC, c.cc) << c.what;
        EXPECT_EQ(csb.AD, c.ad) << c.what;
    }
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak in kilobytes on Linux, so the bound is 64 MB. A peak does not fall
    // again, so a huge buffer that was filled and already freed would still be noticed.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB grown";
}
} // namespace
