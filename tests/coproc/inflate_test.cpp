// The resumable DEFLATE decoder against zlib as the oracle, with the state record copied out and
// back between calls as the decompression engine does, and its edge cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coproc/cmp/inflate.h"
#include "coproc/cop.h"

namespace inflate_test
{

namespace
{
using Bytes = std::vector<uint8_t>;

// Window bits of -15 make zlib emit a raw DEFLATE stream, with no zlib header or checksum around
// it, which is the form ParseInflate is given throughout these tests.
Bytes deflate_raw(const Bytes &data, int level, int strategy)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound has to be asked after deflateInit2, since its bound depends on the settings.
    // With that much room, a single deflate call with Z_FINISH can reach Z_STREAM_END.
    Bytes out(deflateBound(&s, data.size()) + 16);
    s.next_in = const_cast<Bytef *>(data.data());
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The fixed tables are built once and serve every stream decoded with the same Records, while the
// work record carries the state of one stream and must be reset before the next.
struct Records {
    Records() : work(NewInflateHdr(), DeleteInflateHdr), slot(NewInflateHdr(), DeleteInflateHdr)
    {
        InflateInitialize(&fixed);
    }
    InflateFixed fixed;
    std::unique_ptr<InflateHdr, void (*)(InflateHdr *)> work;
    std::unique_ptr<InflateHdr, void (*)(InflateHdr *)> slot;
};

// Decodes in pieces of k bytes, saving the state to a slot record and back after each call.
int32_t decode_split(Records &r, const Bytes &input, size_t k, Bytes &output, uint32_t capacity)
{
    output.assign(capacity, 0);
    InflateOutput out{output.data(), capacity, 0};
    int32_t status = INFLATE_WORKING;
    // The step is k and not the consumed count, so this relies on a call that returns
    // INFLATE_WORKING having taken its whole piece. Seven bytes with k = 3 go in as 3, 3 and 1. k
    // must not be 0, or the loop would not advance.
    for (size_t at = 0; at < input.size() && status == INFLATE_WORKING; at += k) {
        const uint32_t n = (uint32_t)std::min(k, input.size() - at);
        uint32_t consumed = 0;
        status = ParseInflate(nullptr, &r.fixed, r.work.get(), &out, input.data() + at, n, &consumed);
        // Saving with memcpy requires InflateHdr to stay a plain record that can be copied byte by
        // byte; both copies and the fill cover its full size.
        memcpy(r.slot.get(), r.work.get(), sizeof(InflateHdr));
        memset(r.work.get(), 0xA5, sizeof(InflateHdr));
        memcpy(r.work.get(), r.slot.get(), sizeof(InflateHdr));
    }
    // A negative position is the overflow mark, so the full capacity is kept then; cast to size_t
    // it would ask for an enormous buffer.
    output.resize(out.position < 0 ? capacity : (size_t)out.position);
    return status;
}

Bytes sample(const std::string &kind, size_t size)
{
    Bytes data(size);
    // The constant seed gives the same bytes on every run, so a failing split can be repeated.
    std::mt19937 rng(7);
    if (kind == "text") {
        const std::string words = "the quick brown fox jumps over the lazy dog while seven coprocessors decode ";
        // The index moves by 7, and by 8 at each multiple of 13: i = 12 picks character 84 % 76 =
        // 8, i = 13 picks 92 % 76 = 16. The extra step stretches the repeat from 76 bytes to 247.
        for (size_t i = 0; i < size; i++)
            data[i] = (uint8_t)words[(i * 7 + i / 13) % words.size()];
    } else if (kind == "random") {
        for (auto &b : data)
            b = (uint8_t)rng();
    } else { // long runs with occasional changes
        // Bytes 0 to 2999 are 0 except for a 1 at each multiple of 997; from 3000 the base is 17,
        // so byte 3988 is 18. From 48000 the base 272 wraps to 16 in the cast.
        for (size_t i = 0; i < size; i++)
            data[i] = (uint8_t)((i / 3000) * 17 + ((i % 997) == 0));
    }
    return data;
}

TEST(Inflate, DecodesWhatZlibEncodesAtEverySplit)
{
    struct Input {
        const char *kind;
        size_t size;
    };
    const Input inputs[] = {{"text", 3000}, {"random", 2000}, {"runs", 5000}, {"text", 40000}, {"random", 50000},
                            {"runs", 50000}};
    struct Setting {
        int level;
        int strategy;
    };
    // Level 0 yields stored blocks, Z_FIXED keeps to the fixed codes, Z_HUFFMAN_ONLY uses no
    // matches and Z_RLE only matches at distance 1, so the settings reach different decoder paths.
    const Setting settings[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                                {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},            {6, Z_HUFFMAN_ONLY},
                                {6, Z_RLE},              {6, Z_FILTERED}};
    Records r;
    for (const Input &in : inputs) {
        const Bytes data = sample(in.kind, in.size);
        for (const Setting &s : settings) {
            const Bytes stream = deflate_raw(data, s.level, s.strategy);
            // Byte-by-byte splits on the small inputs, coarser ones on the large.
            const std::vector<size_t> splits = in.size <= 5000 ? std::vector<size_t>{1, 2, 3, 7, 64, stream.size()}
                                                               : std::vector<size_t>{7, 64, 4096, stream.size()};
            for (size_t k : splits) {
                InflateHdrReset(r.work.get());
                Bytes output;
                // The spare byte of capacity lets one surplus output byte show up as a size
                // mismatch in the comparison below.
                const int32_t status = decode_split(r, stream, k, output, (uint32_t)data.size() + 1);
                EXPECT_EQ(status, INFLATE_DONE) << in.kind << " " << in.size << " level " << s.level << " strategy "
                                                << s.strategy << " k " << k;
                EXPECT_TRUE(output == data) << in.kind << " " << in.size << " level " << s.level << " strategy "
                                            << s.strategy << " k " << k;
            }
        }
    }
}

TEST(Inflate, AbcStopsInItsFifthByteAndResumesAcrossASplit)
{
    // The stream has 34 bits: 3 of block header, three 8-bit literals and a 7-bit end code. It
    // therefore ends two bits into the fifth byte, which counts as consumed although stop_position
    // is 4.
    const Bytes abc = {0x4B, 0x4C, 0x4A, 0x06, 0x00};
    Records r;
    Bytes output(16);
    InflateOutput out{output.data(), 16, 0};
    uint32_t consumed = 0;
    // Trailer bytes after the stream are not taken.
    Bytes with_trailer = abc;
    with_trailer.insert(with_trailer.end(), {0x02, 0x4D, 0x01, 0x27});
    EXPECT_EQ(ParseInflate(nullptr, &r.fixed, r.work.get(), &out, with_trailer.data(), 9, &consumed), INFLATE_DONE);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(r.work->stop_position, 4);
    EXPECT_EQ(std::string(output.begin(), output.begin() + out.position), "abc");

    InflateHdrReset(r.work.get());
    out = {output.data(), 16, 0};
    consumed = 0;
    // Two bytes hold the header, all of 'a' and only five bits of 'b'. Those five bits must
    // survive in the record for the next call to finish 'b'.
    EXPECT_EQ(ParseInflate(nullptr, &r.fixed, r.work.get(), &out, abc.data(), 2, &consumed), INFLATE_WORKING);
    EXPECT_EQ(r.work->stop_position, 2);
    EXPECT_EQ(std::string(output.begin(), output.begin() + out.position), "a");
    EXPECT_EQ(ParseInflate(nullptr, &r.fixed, r.work.get(), &out, abc.data() + 2, 3, &consumed), INFLATE_DONE);
    EXPECT_EQ(std::string(output.begin(), output.begin() + out.position), "abc");
}

// Bits least significant first, as DEFLATE packs them; Huffman codes go most significant first.
struct BitWriter {
    Bytes bytes;
    // Number of bits taken in the last byte; 0 means the next bit starts a new one.
    int used = 0;
    void bits(uint32_t value, int n)
    {
        for (int i = 0; i < n; i++) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= (uint8_t)(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    void code(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            bits((value >> i) & 1, 1);
    }
};

TEST(Inflate, RefusesBadStreamsWithTheirStatusAndCode)
{
    BitWriter distance_first; // fixed block: length 3 (code 257 = 0000001), distance code 0 (1)
    distance_first.bits(1, 1);
    distance_first.bits(1, 2);
    distance_first.code(1, 7);
    distance_first.code(0, 5);
    // The 15 bits so far plus these eight zeros give the bytes 0x03, 0x02, 0x00, so input
    // continues past the distance code.
    distance_first.bits(0, 8);
    struct Case {
        const char *what;
        Bytes input;
        uint32_t cc;
    };
    const Case cases[] = {
        {"stored NLEN not ~LEN", {0x01, 0x05, 0x00, 0x00, 0x00, 'a'}, 0},
        {"block type 3", {0x07, 0x00}, INFLATE_CC_BLOCK_TYPE},
        {"distance before any output", distance_first.bytes, INFLATE_CC_DISTANCE},
    };
    for (const Case &c : cases) {
        // Fresh records for each case keep the state of a refused stream out of the next one.
        Records r;
        Bytes output(16);
        InflateOutput out{output.data(), 16, 0};
        CSB_s csb{};
        uint32_t consumed = 0;
        EXPECT_EQ(ParseInflate(&csb, &r.fixed, r.work.get(), &out, c.input.data(), (uint32_t)c.input.size(), &consumed),
                  INFLATE_ERROR)
            << c.what;
        EXPECT_EQ(csb.CC, c.cc) << c.what;
        // The stored-length error is reported by the return status alone, so CC and V both stay 0
        // for it.
        EXPECT_EQ(csb.V, c.cc ? 1 : 0) << c.what;
        EXPECT_EQ(out.position, 0) << c.what;
    }
    // A valid stored block for comparison.
    Records r;
    const Bytes stored = {0x01, 0x01, 0x00, 0xFE, 0xFF, 'z'};
    Bytes output(4);
    InflateOutput out{output.data(), 4, 0};
    uint32_t consumed = 0;
    EXPECT_EQ(ParseInflate(nullptr, &r.fixed, r.work.get(), &out, stored.data(), 6, &consumed), INFLATE_DONE);
    EXPECT_EQ(output[0], 'z');
}

TEST(Inflate, CodeTablesRefuseEmptyOverfullAndIncompleteCodes)
{
    struct Case {
        const char *what;
        int kind;
        std::vector<uint16_t> lengths;
        int answer;
    };
    // A code is complete when the sum of 2^-length is 1: {1, 2, 2} gives 1, {2, 2} gives 1/2 and
    // {1, 1, 1} gives 3/2. Incomplete codes pass only with a single symbol, of any length tried
    // here for literals but only of length 1 for distances.
    const Case cases[] = {
        {"all-zero distance code", 2, std::vector<uint16_t>(30, 0), -1},
        {"incomplete literal/length code, two symbols", 1, {2, 2}, -1},
        {"single literal/length symbol of length 3", 1, {0, 3}, 0},
        {"single distance symbol of length 1", 2, {1}, 0},
        {"single distance symbol of length 2", 2, {2}, -1},
        {"incomplete code-length code", 0, {1}, -1},
        {"over-subscribed", 1, {1, 1, 1}, -1},
        {"complete", 1, {1, 2, 2}, 0},
    };
    for (const Case &c : cases) {
        InflateCode code;
        EXPECT_EQ(inflate_build_table(c.kind, c.lengths.data(), (int32_t)c.lengths.size(), &code), c.answer)
            << c.what;
    }
}

TEST(Inflate, LargeOutputArrivesInWindowPiecesAndMarksOverflowLate)
{
    const Bytes data = sample("random", 50000);
    const Bytes stream = deflate_raw(data, 6, Z_DEFAULT_STRATEGY);
    Records r;
    Bytes output(40000);
    InflateOutput out{output.data(), 40000, 0};
    uint32_t consumed = 0;
    // INFLATE_DONE says that the stream ended, not that all of its output fitted: 10,000 of the
    // 50,000 bytes are dropped here. A position equal to the capacity does not tell the two apart.
    EXPECT_EQ(ParseInflate(nullptr, &r.fixed, r.work.get(), &out, stream.data(), (uint32_t)stream.size(), &consumed),
              INFLATE_DONE);
    // 32,768 bytes, then 7,232 of the second piece: full, but not marked.
    EXPECT_EQ(out.position, 40000);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), data.begin()));
    const uint8_t more = 1;
    // One byte offered to the full buffer turns the position to -1, and the second call shows that
    // the mark stays.
    outputdata(&more, 1, &out);
    EXPECT_EQ(out.position, -1);
    outputdata(&more, 1, &out);
    EXPECT_EQ(out.position, -1);
}
} // namespace

} // namespace inflate_test
