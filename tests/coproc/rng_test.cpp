// The random-number engine: the generator model's output for fixed C-library seeds, its bit order
// and independence from the previous call, the work function's outcomes, and one request over the
// whole road from the request entry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "coproc/rng/rng.h"
#include "engine_fixture.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{
Bytes generate(unsigned seed, int bits = 64, uint8_t fill = 0)
{
    srand(seed);
    Bytes out(8, fill);
    rnd_generate(out.data(), bits);
    return out;
}

class RngEngine : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        rngx = new_cop(pbic, COP_TYPE_RNG, 1, 0);
        ASSERT_NE(rngx, nullptr);
        crb.cop = rngx;
    }
    COProcessorState *rngx = nullptr;
};
} // namespace

TEST(RngModel, SeedsGiveTheirGoldenBits)
{
    // glibc's rand() sequence is fixed, so each seed gives these 64 bits.
    const std::pair<unsigned, const char *> golden[] = {
        {1, "4a566ecbc2308eff"},
        {42, "b1410d108fa28214"},
    };
    for (const auto &[seed, hex] : golden)
        EXPECT_EQ(to_hex(generate(seed)), hex) << seed;
}

TEST(RngModel, BitsDoNotDependOnThePreviousCall)
{
    // The sample bit carried over from the previous call is only the first half of a pair, so
    // whatever calls came before, the same seed gives the same bits.
    const Bytes reference = generate(7);
    for (unsigned before = 1; before <= 6; before++) {
        generate(before, (int)before * 3);
        EXPECT_EQ(generate(7), reference) << before;
    }
}

TEST(RngModel, BitsGoMostSignificantFirstAndKeepLaterBits)
{
    const Bytes full = generate(9);
    // Three bits fill the top of the first byte and leave its other five bits as they were.
    const Bytes zeros = generate(9, 3, 0x00);
    const Bytes ones = generate(9, 3, 0xFF);
    EXPECT_EQ(zeros[0], full[0] & 0xE0);
    EXPECT_EQ(ones[0], (full[0] & 0xE0) | 0x1F);
    EXPECT_EQ(ones[1], 0xFF);
    // No bits at all: nothing is touched.
    EXPECT_EQ(generate(9, 0, 0x5A), Bytes(8, 0x5A));
}

TEST_F(RngEngine, WorkFunctionOutcomes)
{
    struct Case {
        const char *what;
        uint32_t fc;
        uint32_t byte_count;
        uint8_t at;
        uint32_t cc;
        uint8_t ce;
        uint64_t ad;
        bool written;
    };
    const Case cases[] = {
        {"eight bytes", 0, 8, 1, 0, 0, 0, true},
        {"seven bytes", 0, 7, 1, 13, 0, 0, false},
        {"fc 1", 1, 8, 1, 0, 0, 0, false},
        {"AT clear", 0, 8, 0, 86, 96, TARGET_AT, false},
    };
    for (const Case &c : cases) {
        put(TARGET_AT, Bytes(8, 0xEE));
        csb = {};
        crb.CCW = 2u | c.fc;
        crb.AT = c.at;
        crb.target = direct(TARGET_AT, c.byte_count);
        srand(1);
        COP_Start_RNG(rngx->engines, &crb);
        EXPECT_EQ(csb.V, 1) << c.what;
        EXPECT_EQ(csb.CC, c.cc) << c.what;
        EXPECT_EQ(csb.CE, c.ce) << c.what;
        EXPECT_EQ(csb.AD, c.ad) << c.what;
        EXPECT_EQ(get(TARGET_AT, 8), c.written ? generate(1) : Bytes(8, 0xEE)) << c.what;
    }
    // A failed write: CC 86 with the target address.
    csb = {};
    crb.AT = 1;
    crb.CCW = 2;
    crb.target = direct(PBIC_BASE - 4, 8);
    {
        SinkCapture sink;
        COP_Start_RNG(rngx->engines, &crb);
    }
    Start_The_Simulation();
    EXPECT_EQ(csb.CC, 86u);
    EXPECT_EQ(csb.CE, 96);
    EXPECT_EQ(csb.AD, PBIC_BASE - 4);
}

TEST(RngRoad, RequestFromTheEntryWritesEightBytes)
{
    CoprocMachine m;
    PBICState *pbic = m.pbic();
    ASSERT_NE(new_cop(pbic, COP_TYPE_RNG, 1, 0), nullptr);
    PA_copy_buffer_directly_to_memory(pbic->client, CSB_AT, Bytes(16, 0xAA).data(), 16, 1);
    PA_copy_buffer_directly_to_memory(pbic->client, TARGET_AT, Bytes(8, 0xEE).data(), 8, 1);
    uint8_t block[128] = {};
    for (int i = 0; i < 8; i++) {
        block[8 + i] = (uint8_t)((CSB_AT | 2) >> (56 - 8 * i));
        block[40 + i] = (uint8_t)(TARGET_AT >> (56 - 8 * i));
    }
    block[39] = 8; // target byte count
    EXPECT_EQ(m.signal(0x00390002, block), 0);
    srand(5);
    m.run_ticks(100);
    Bytes out(8), status(4);
    PA_copy_buffer_directly_from_memory(pbic->client, TARGET_AT, out.data(), 8, 1);
    PA_copy_buffer_directly_from_memory(pbic->client, CSB_AT, status.data(), 4, 1);
    EXPECT_EQ(out, generate(5));
    EXPECT_EQ(status, (Bytes{0x80, 0, 0, 0}));
    // Function code 1 is refused at entry.
    EXPECT_EQ(m.signal(0x00390003, block), 2);
}
