// Random streams: the generator against the C library's reentrant one, draw counts and bounds of
// the integer and address draws, the ends of the uniform draws, the tabulated distribution.
#include "syncore/rstream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace rstream_test
{

namespace
{
// Makes the stream's next raw draw equal `value` (type 4: the draw is (T[f] + T[r]) >> 1).
void forceNextDraw(rStream &s, uint32_t value)
{
    *s.rs_front = (value << 1) - *s.rs_rear;
}

TEST(RStream, MatchesReentrantLibraryGenerator)
{
    // The last seed exceeds INT_MAX, so the cast hands the stream a negative int that must still
    // act as the same unsigned seed.
    for (unsigned seed : {0u, 1u, 12345u, 3133078222u}) {
        rStream s((int)seed);
        char state[256];
        random_data data;
        // initstate_r looks at the old state pointer in data and would write through a garbage
        // one, so it must be null.
        memset(&data, 0, sizeof data);
        ASSERT_EQ(initstate_r(seed, state, sizeof state, &data), 0);
        for (int i = 0; i < 20000; i++) {
            int32_t want;
            random_r(&data, &want);
            ASSERT_EQ(s.random(), want) << "seed " << seed << " draw " << i;
        }
    }
    // Seeds 0 and 1 give the same sequence: after three draws from each, the fourth ones agree.
    rStream one(1), zero(0);
    EXPECT_EQ(one.random(), 510644794);
    EXPECT_EQ(one.random(), 625058908);
    EXPECT_EQ(one.random(), 1816371419);
    for (int i = 0; i < 3; i++)
        zero.random();
    EXPECT_EQ(zero.random(), one.random());
}

TEST(RStream, IntegerAndAddressDrawsCountTheirDraws)
{
    rStream a(7), b(7);
    // A range of one value still uses a draw; b mirrors it with a raw draw to stay in step.
    EXPECT_EQ(a.random_int(5, 5), 5);
    b.random();
    EXPECT_EQ(a.random(), b.random()); // one draw used
    for (int i = 0; i < 200; i++) {
        int32_t raw = b.random();
        // A range of two is decided by the top bit of the 31-bit draw: 0x3FFFFFFF gives 0 and
        // 0x40000000 gives 1.
        EXPECT_EQ(a.random_int(0, 1), (raw >> 30) & 1);
    }
    // Lies above 32 bits, so a result cut to 32 bits would fall below low.
    const unsigned long low = 0x100000000ul;
    struct {
        unsigned long span;
        // Raw draws per call: one while the span fits in 31 bits, three from 0x80000000 on.
        int draws;
    } cases[] = {{0x7FFFFFFFul, 1}, {0x80000000ul, 3}, {0xFFFFFFFFFFFFul, 3}};
    for (auto c : cases) {
        for (int i = 0; i < 100; i++) {
            unsigned long v = a.random_addr(low, low + c.span);
            EXPECT_GE(v, low);
            EXPECT_LE(v, low + c.span);
            for (int k = 0; k < c.draws; k++)
                b.random();
        }
        // Equal only if a used exactly 100 * draws raw draws. It takes one from each stream, so
        // the next case starts in step.
        EXPECT_EQ(a.random(), b.random()) << "span " << std::hex << c.span;
    }
}

TEST(RStream, UniformEndsAndExponentialGeometric)
{
    rStream s(3);
    // A forced value lasts for one draw, since drawing moves the front pointer on; hence the call
    // before each check.
    forceNextDraw(s, 0);
    EXPECT_EQ(s.uniform01(), 0.0);
    // The largest draw, 2^31 - 1, maps to exactly 1.0, so both ends of the range can occur.
    forceNextDraw(s, 2147483647u);
    EXPECT_EQ(s.uniform01(), 1.0);
    forceNextDraw(s, 0);
    EXPECT_EQ(s.exponential(10.0), std::numeric_limits<double>::infinity());
    forceNextDraw(s, 2147483647u);
    EXPECT_EQ(s.exponential(10.0), 0.0);
    forceNextDraw(s, 2147483647u);
    EXPECT_EQ(s.geometric(0.25), 0);
    // p above 1 makes the logarithm's argument negative: the result saturates instead of
    // converting a NaN.
    EXPECT_EQ(s.geometric(1.5), 0x70000000);
    for (int i = 0; i < 1000; i++) {
        double u = s.uniform(2.0, 4.0);
        EXPECT_GE(u, 2.0);
        EXPECT_LE(u, 4.0);
        EXPECT_GE(s.pareto(2.0), 1.0);
    }
}

TEST(RStream, PdfrandPicksIntervalsByTheirProbability)
{
    double x[] = {0, 1, 2, 3};
    // Interval i has the probability cpdf[i + 1] - cpdf[i], here 0.2, 0.5 and 0.3.
    double cpdf[] = {0, 0.2, 0.7, 1.0};
    rStream s(12345);
    int hist[3] = {0, 0, 0};
    const int N = 100000;
    for (int i = 0; i < N; i++) {
        double v = s.pdfrand(4, x, cpdf);
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 3.0);
        // A draw of 1.0 may return 3.0 itself, which would index past hist without the min.
        hist[std::min(2, (int)v)]++;
    }
    // The tolerance is over six standard deviations (about 0.0016 at p = 0.5), and the fixed seed
    // makes the counts repeatable.
    EXPECT_NEAR(hist[0] / (double)N, 0.2, 0.01);
    EXPECT_NEAR(hist[1] / (double)N, 0.5, 0.01);
    EXPECT_NEAR(hist[2] / (double)N, 0.3, 0.01);
}

TEST(RStream, BrokenConditionsAreResolvedWithOneLine)
{
    // The table starts at 0.5 instead of 0, so the draw 1000 (about 5e-7) lies below its first
    // entry and yields x[0]. A draw of 1.0 runs off the end and yields the last x; an empty table
    // yields 0.
    double x[] = {10, 20, 30};
    double cpdf[] = {0.5, 0.8, 1.0};
    rStream s(5);
    struct {
        const char *name;
        uint32_t draw;
        int n;
        double want;
        const char *cond;
    } cases[] = {
        {"below cpdf[0]", 1000, 3, 10, "r1 >= cpdf[0]"},
        {"draw of 1.0", 2147483647u, 3, 30, "i < n"},
        {"one entry", 5, 1, 10, "n > 1"},
        {"no entry", 5, 0, 0, "n > 1"},
    };
    for (auto &c : cases) {
        testing::internal::CaptureStderr();
        // Writes the slot that front points to now, so it works whether or not the previous case
        // used its draw.
        forceNextDraw(s, c.draw);
        EXPECT_EQ(s.pdfrand(c.n, x, cpdf), c.want) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.cond), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name;
    }
    testing::internal::CaptureStderr();
    // No value is both >= 9 and <= 3, so the condition is reported and low is returned.
    EXPECT_EQ(s.random_int(9, 3), 9);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("irv >= low && irv <= hi"), std::string::npos);
}

TEST(RStream, PdfvalidateCountsFaults)
{
    double x[] = {0, 1, 2};
    double cpdf[] = {0, 0.5, 1.0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(rStream::pdfvalidate(3, x, cpdf), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // One fault in each table: x falls from 2 to 1, and cpdf rises properly but ends at 0.99. The
    // return value and the number of lines must both be 2.
    double xbad[] = {0, 2, 1};
    double cbad[] = {0, 0.5, 0.99};
    testing::internal::CaptureStderr();
    EXPECT_EQ(rStream::pdfvalidate(3, xbad, cbad), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    EXPECT_NE(err.find("rStream::pdfvalidate: x is not non-decreasing: x[1]=         2 x[2]=         1\n"),
              std::string::npos);
    EXPECT_NE(err.find("rStream::pdfvalidate: cpdf[2] must be 1.0; cpdf[2]="), std::string::npos);
}

TEST(RStream, StateSwitchAndFingerprint)
{
    rStream a(11), b(11);
    EXPECT_EQ(a.cksum(), b.cksum());
    a.random();
    EXPECT_NE(a.cksum(), b.cksum());
    // A second table prepared by initstate; switching away stores its position in its type word,
    // so switching back continues its sequence.
    alignas(8) char other[256];
    // initstate returns the buffer in use until now, here the stream's own, which setstate needs
    // later to go back.
    char *mine = a.initstate(99, other, sizeof other);
    EXPECT_EQ(mine, a.rs_buffer);
    rStream c(99);
    EXPECT_EQ(a.random(), c.random());
    EXPECT_EQ(a.random(), c.random());
    EXPECT_EQ(a.setstate(mine), other);
    // The table starts 4 bytes into the buffer, behind the type word.
    EXPECT_EQ(a.rs_state, reinterpret_cast<uint32_t *>(a.rs_buffer + 4));
    EXPECT_EQ(a.setstate(other), mine);
    // Two draws were made before the switch, so this goes on from the third; 100 draws pass
    // through the whole 63-word table.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(a.random(), c.random());
    int32_t bad = -1; // a type word whose remainder is negative is refused
    char badBuf[8];
    memcpy(badBuf, &bad, sizeof bad);
    EXPECT_EQ(a.setstate(badBuf), nullptr);
    // The refused switch left the stream on its current table and position.
    EXPECT_EQ(a.random(), c.random());
    EXPECT_EQ(a.initstate(1, other, 7), nullptr);
}

TEST(RStreamDeath, OverwrittenMagicAborts)
{
    rStream s(1);
    s.rs_magic = 0;
    // The statement runs in a child process, so the abort does not end the test program; the text
    // is a regex searched for in the child's stderr.
    EXPECT_DEATH(s.random(), "rs_magic == 0x1234567887654321ULL");
}
} // namespace

} // namespace rstream_test
