// Vector and vector-scalar words in translated code: the element-order, saturation and
// conversion edge cases, the guards, and a differential run against the interpreter over random
// lanes with special values, with the deliberate divergences masked where they apply.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "translator/float_rig.h"
#include "translator/jit_stubs.h"

namespace
{

// Places T, A and B at shifts 21, 16 and 11 under primary opcode 4, with xo in the low 11 bits.
// Operands are not masked, so each must fit in five bits. For example vand(3, 4, 5) gives
// 0x10642C04.
constexpr uint32_t vx(int xo, int t, int a, int b)
{
    return 4u << 26 | (uint32_t)t << 21 | (uint32_t)a << 16 | (uint32_t)b << 11 | (uint32_t)xo;
}
// The fourth operand sits at shift 6 above a six-bit xo. It is a register for vperm, but the byte
// count for vsldoi.
constexpr uint32_t va(int xo, int t, int a, int b, int c)
{
    return 4u << 26 | (uint32_t)t << 21 | (uint32_t)a << 16 | (uint32_t)b << 11 | (uint32_t)c << 6 | (uint32_t)xo;
}
// XX3 (and XX2 with a = 0) words of primary 60 with 6-bit register numbers; fixed holds bits 21-28.
constexpr uint32_t xx(uint32_t fixed, int t, int a, int b)
{
    // A 6-bit register number is split: the low five bits go to the usual field and the top bit to
    // the end of the word. For T = 35 the field holds 3 and bit value 1 is set; A and B use bit
    // values 4 and 2.
    return 60u << 26 | (uint32_t)(t & 31) << 21 | (uint32_t)(a & 31) << 16 | (uint32_t)(b & 31) << 11 | fixed |
           (uint32_t)(a >> 5) << 2 | (uint32_t)(b >> 5) << 1 | (uint32_t)(t >> 5);
}
constexpr uint32_t xx4(int t, int a, int b, int c)
{
    // The fourth register is split in the same way, its low five bits at shift 6 and its top bit
    // at bit value 8.
    return xx(0x030, t, a, b) | (uint32_t)(c & 31) << 6 | (uint32_t)(c >> 5) << 3;
}
// Only T can be a 6-bit number here, with its top bit in the lowest bit of the word; A and B are
// GPR numbers. For the VMX loads and stores T is below 32, so that lowest bit stays clear.
constexpr uint32_t x31(uint32_t fixed, int t, int a, int b)
{
    return 31u << 26 | (uint32_t)(t & 31) << 21 | (uint32_t)a << 16 | (uint32_t)b << 11 | fixed | (uint32_t)(t >> 5);
}

constexpr uint32_t vand(int t, int a, int b) { return vx(0x404, t, a, b); }
constexpr uint32_t vperm(int t, int a, int b, int c) { return va(43, t, a, b, c); }
constexpr uint32_t vsldoi(int t, int a, int b, int shb) { return va(44, t, a, b, shb); }
constexpr uint32_t vspltw(int t, int uim, int b) { return vx(0x28C, t, uim, b); }
constexpr uint32_t vsplth(int t, int uim, int b) { return vx(0x24C, t, uim, b); }
constexpr uint32_t vspltisw(int t, int sim) { return vx(0x38C, t, sim, 0); }
constexpr uint32_t vspltish(int t, int sim) { return vx(0x34C, t, sim, 0); }
constexpr uint32_t vadduhs(int t, int a, int b) { return vx(0x240, t, a, b); }
constexpr uint32_t vsubuhs(int t, int a, int b) { return vx(0x640, t, a, b); }
constexpr uint32_t vctuxs(int t, int uim, int b) { return vx(0x38A, t, uim, b); }
constexpr uint32_t vnmsubfp(int t, int a, int b, int c) { return va(47, t, a, b, c); }
constexpr uint32_t vcmpgtfp(int t, int a, int b) { return vx(0x2C6, t, a, b); }
constexpr uint32_t lvx(int t, int a, int b) { return x31(0x0CE, t, a, b); }
constexpr uint32_t stvx(int t, int a, int b) { return x31(0x1CE, t, a, b); }
constexpr uint32_t lvsl(int t, int a, int b) { return x31(0x00C, t, a, b); }
constexpr uint32_t lxvd2x(int t, int a, int b) { return x31(0x698, t, a, b); }
constexpr uint32_t lxvw4x(int t, int a, int b) { return x31(0x618, t, a, b); }
constexpr uint32_t xsadddp(int t, int a, int b) { return xx(0x100, t, a, b); }
constexpr uint32_t xsmuldp(int t, int a, int b) { return xx(0x180, t, a, b); }
constexpr uint32_t xsdivdp(int t, int a, int b) { return xx(0x1C0, t, a, b); }
constexpr uint32_t xsmaddadp(int t, int a, int b) { return xx(0x108, t, a, b); }
constexpr uint32_t xxpermdi(int t, int a, int b, int dm) { return xx(0x050, t, a, b) | (uint32_t)dm << 8; }
// The CR field number fills the upper three bits of the T field, hence the shift by 2. With bf at
// most 7 the value is at most 28 and never spills into the sixth register bit.
constexpr uint32_t xscmpudp(int bf, int a, int b) { return xx(0x118, bf << 2, a, b); }
// Direct moves: XT/XS with 6-bit numbers, RA.
constexpr uint32_t mtvsrd(int xt, int ra) { return x31(0x166, xt, ra, 0); }
// The first operand is the source VSR although it sits in the T field; the result goes to the GPR
// in the A field.
constexpr uint32_t mfvsrd(int xs, int ra) { return x31(0x066, xs, ra, 0); }

uint64_t bits(double d)
{
    return std::bit_cast<uint64_t>(d);
}
uint32_t fbits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Tests edit base, run words from it, and read out. VR n is VSR 32 + n, and index [1] of a VSR
// holds doubleword 0, the more significant half, while [0] holds doubleword 1. The helpers hide
// that reversal so tests can number elements as the ISA does.
class VectorWords : public FloatRig
{
  public:
    VectorWords() { base = capture(); }
    // VR n as ISA words (word 0 the most significant) and halfwords.
    void set_words(FloatState &s, int vr, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    {
        s.vsr[32 + vr][1] = (uint64_t)w0 << 32 | w1;
        s.vsr[32 + vr][0] = (uint64_t)w2 << 32 | w3;
    }
    // Words 0 and 1 come from index [1] and words 2 and 3 from [0]; an even word is the upper
    // half. For w = 3 that is the low 32 bits of [0].
    uint32_t word_of(const FloatState &s, int vr, int w) const
    {
        const uint64_t dw = s.vsr[32 + vr][w < 2 ? 1 : 0];
        return (uint32_t)(w % 2 ? dw : dw >> 32);
    }
    // Byte 0 is the most significant. For i = 9 the doubleword is [0] and the shift is 56 - 8 =
    // 48.
    uint8_t byte_of(const FloatState &s, int vr, int i) const
    {
        const uint64_t dw = s.vsr[32 + vr][i < 8 ? 1 : 0];
        return (uint8_t)(dw >> (56 - 8 * (i % 8)));
    }
    // Reads exactly 16 bytes from b. Shifting left before each insert leaves b[0] as the top byte
    // of the register, whatever the host's byte order.
    void set_bytes(FloatState &s, int vr, const uint8_t *b)
    {
        uint64_t hi = 0, lo = 0;
        for (int i = 0; i < 8; i++) {
            hi = hi << 8 | b[i];
            lo = lo << 8 | b[8 + i];
        }
        s.vsr[32 + vr][1] = hi;
        s.vsr[32 + vr][0] = lo;
    }
    // Returns false when translated code leaves for the interpreter, with the cause in
    // t->turbo.reason. base is only the input, so consecutive runs start from the same state
    // unless the test edits it.
    bool run(std::initializer_list<uint32_t> words) { return translate(words, base, &out); }
    FloatState base{};
    FloatState out{};
};

TEST_F(VectorWords, ShiftsAndPermutesSelectIsaBytes)
{
    uint8_t a[16], b[16];
    for (int i = 0; i < 16; i++) {
        a[i] = (uint8_t)(0xA0 + i);
        b[i] = (uint8_t)(0xB0 + i);
    }
    set_bytes(base, 4, a);
    set_bytes(base, 5, b);
    // A shift of 0 must be a plain copy of VRA. A shift of 4 takes bytes 4 to 15 of VRA and then
    // bytes 0 to 3 of VRB.
    ASSERT_TRUE(run({vsldoi(3, 4, 5, 0), vsldoi(7, 4, 5, 4)}));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(byte_of(out, 3, i), a[i]);
        EXPECT_EQ(byte_of(out, 7, i), i < 12 ? a[i + 4] : b[i - 12]);
    }
    uint8_t low[16], high[16], mixed[16];
    for (int i = 0; i < 16; i++) {
        low[i] = (uint8_t)i;
        high[i] = (uint8_t)(0x10 + i);
        // Selectors 0 to 15 name bytes of VRA and 16 to 31 bytes of VRB. Odd positions pick 0x13,
        // byte 3 of VRB; even positions walk VRA backwards, so position 2 picks byte 13.
        mixed[i] = (uint8_t)(i % 2 ? 0x13 : 15 - i);
    }
    set_bytes(base, 6, low);
    set_bytes(base, 8, high);
    set_bytes(base, 9, mixed);
    ASSERT_TRUE(run({vperm(10, 4, 5, 6), vperm(11, 4, 5, 8), vperm(12, 4, 5, 9)}));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(byte_of(out, 10, i), a[i]);
        EXPECT_EQ(byte_of(out, 11, i), b[i]);
        EXPECT_EQ(byte_of(out, 12, i), i % 2 ? b[3] : a[15 - i]);
    }

    // Without SSSE3 vperm is left to the interpreter.
    const int had = turbo_host_has_SSSE3;
    // This host flag is a global, so it goes back to its old value straight after the one run that
    // needs it cleared. The checks around it are EXPECT and not ASSERT, so the restore is always
    // reached.
    turbo_host_has_SSSE3 = 0;
    EXPECT_FALSE(run({vperm(10, 4, 5, 6)}));
    turbo_host_has_SSSE3 = had;
    EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
    EXPECT_EQ(t->turbo.unknown_kind, 395);
}

TEST_F(VectorWords, SplatsReplicateTheNamedElement)
{
    // Every halfword is different, so a splat that counts elements from the wrong end shows up:
    // halfword 0 is 0x1111 and halfword 5 is 0x6666.
    set_words(base, 5, 0x11112222, 0x33334444, 0x55556666, 0x77778888);
    ASSERT_TRUE(run({vspltw(3, 0, 5), vspltw(4, 3, 5), vsplth(6, 0, 5), vsplth(7, 5, 5), vspltisw(8, 0x1D),
                     vspltish(9, 0x1D)}));
    for (int w = 0; w < 4; w++) {
        EXPECT_EQ(word_of(out, 3, w), 0x11112222u);
        EXPECT_EQ(word_of(out, 4, w), 0x77778888u);
        EXPECT_EQ(word_of(out, 6, w), 0x11111111u);
        EXPECT_EQ(word_of(out, 7, w), 0x66666666u);
        // The immediate is a signed five-bit field: 0x1D is 29, which reads as 29 - 32 = -3 and is
        // extended to the element's width.
        EXPECT_EQ(word_of(out, 8, w), 0xFFFFFFFDu);
        EXPECT_EQ(word_of(out, 9, w), 0xFFFDFFFDu);
    }
}

TEST_F(VectorWords, LoadsFollowTheBigEndianPageAndLvslIgnoresIt)
{
    for (int i = 0; i < 32; i++)
        base.data[i] = (uint8_t)i;
    base.gpr[9] = DATA_PA;
    base.gpr[10] = 0x13;
    // RA = 0 means a base of zero, so the last three words address the start of the data through
    // GPR 9 alone. stvx has to come last, since it overwrites the 16 bytes that both VSX loads
    // read.
    ASSERT_TRUE(run({lvx(3, 9, 10), lvsl(4, 9, 10), lxvd2x(40, 0, 9), lxvw4x(41, 0, 9), stvx(3, 0, 9)}));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(byte_of(out, 3, i), 0x10 + i); // the quadword of 0x13, aligned
        // lvsl only forms a permute control from the low four bits of the address: 0x13 gives 3,
        // hence bytes 3 to 18, with no use of memory.
        EXPECT_EQ(byte_of(out, 4, i), 3 + i);
        // VSRs 40 and 41 are VRs 8 and 9, which is why byte_of is given those numbers.
        EXPECT_EQ(byte_of(out, 8, i), i);
        EXPECT_EQ(byte_of(out, 9, i), i);
        EXPECT_EQ(out.data[i], 0x10 + i);
    }
}

// The 16-byte VSX loads and stores run in translated code at every byte offset (each moves the
// bytes from EA on, element 0 first in a big-endian page); only an access that crosses the page's
// end leaves for the interpreter.
TEST_F(VectorWords, VsxQuadwordsAtEveryOffsetRunTranslated)
{
    constexpr uint32_t stxvd2x = 0x798, stxvw4x = 0x718;
    for (int i = 0; i < 64; i++)
        base.data[i] = (uint8_t)i;
    base.gpr[9] = DATA_PA;
    for (int k = 0; k < 16; k++) {
        // Since 5 is odd, k * 5 + 3 modulo 16 visits each offset once: k = 0 stores at 35, k = 1
        // at 40. Stores stay within bytes 32 to 62 and loads within 0 to 30, so the two never
        // overlap.
        const int to = 32 + ((k * 5 + 3) & 15);
        base.gpr[10] = (uint64_t)k;
        base.gpr[11] = (uint64_t)to;
        for (uint32_t store : {stxvd2x, stxvw4x}) {
            ASSERT_TRUE(run({lxvd2x(40, 9, 10), lxvw4x(41, 9, 10), x31(store, 40, 9, 11)}))
                << "offset " << k << " reason " << t->turbo.reason;
            for (int i = 0; i < 16; i++) {
                EXPECT_EQ(byte_of(out, 8, i), k + i) << "lxvd2x at " << k;
                EXPECT_EQ(byte_of(out, 9, i), k + i) << "lxvw4x at " << k;
            }
            // Bytes outside the 16 stored ones must keep their own index as value, which catches a
            // store that is too wide or rounded down to an aligned address.
            for (int i = 0; i < 64; i++)
                EXPECT_EQ(out.data[i], i >= to && i < to + 16 ? k + i - to : i)
                    << "store at " << to << " byte " << i;
        }
    }
    // Offset 4088 leaves only 8 of the 16 bytes before offset 4096.
    base.gpr[10] = 4096 - 8;
    EXPECT_FALSE(run({lxvd2x(40, 9, 10)}));
    EXPECT_EQ(t->turbo.reason, EXIT_ALIGN);
}

TEST_F(VectorWords, SaturationSetsSat)
{
    struct Case {
        uint32_t w;
        uint32_t a, b; // halfword 0 of VRA and VRB (the others 0)
        uint32_t result;
        uint32_t sat;
    };
    // 0x8000 + 0x8000 and 3 - 5 really pass a bound. 0xFFFE + 1 = 0xFFFF and 5 - 5 = 0 only land
    // on it, yet translated code sets SAT for them too; the differential run admits this as
    // SAT_EXACT.
    const Case cases[] = {
        {vadduhs(3, 4, 5), 0xFFFE, 0x0001, 0xFFFF, 1},
        {vadduhs(3, 4, 5), 0x8000, 0x8000, 0xFFFF, 1},
        {vadduhs(3, 4, 5), 0x1000, 0x0001, 0x1001, 0},
        {vsubuhs(3, 4, 5), 0x0005, 0x0005, 0x0000, 1},
        {vsubuhs(3, 4, 5), 0x0003, 0x0005, 0x0000, 1},
    };
    for (const Case &c : cases) {
        // Words 1 to 3 hold 1 in each halfword against 0 in VRB, so they come out as 1 for both
        // operations and stay clear of either bound.
        set_words(base, 4, c.a << 16, 0x00010001, 0x00010001, 0x00010001);
        set_words(base, 5, c.b << 16, 0x00000000, 0x00000000, 0x00000000);
        // SAT is sticky, so it has to start clear for the run to show whether this word set it.
        base.vscr = 0;
        ASSERT_TRUE(run({c.w}));
        EXPECT_EQ(word_of(out, 3, 0) >> 16, c.result) << c.a << " " << c.b;
        EXPECT_EQ(out.vscr & 1, c.sat) << c.a << " " << c.b;
    }
}

TEST_F(VectorWords, ConvertToUnsignedWordSaturate)
{
    struct Case {
        float value;
        uint32_t result;
        uint32_t sat;
    };
    // 3e9 lies above the signed range but fits in 32 unsigned bits, so it must convert exactly,
    // while 5e9 exceeds 4294967295 and clamps. Negative and NaN inputs give 0 without SAT, the
    // difference that CTUXS_SAT admits in the differential run.
    const Case cases[] = {{1.5f, 1, 0}, {-3.0f, 0, 0}, {5e9f, 0xFFFFFFFF, 1}, {3e9f, 3000000000u, 0},
                          {std::bit_cast<float>(0x7FC00000u), 0, 0}, {-0.0f, 0, 0}};
    for (const Case &c : cases) {
        // The other lanes are ordinary values, showing that a clamped lane does not disturb its
        // neighbours; 0.25 also checks truncation to 0.
        set_words(base, 5, fbits(c.value), fbits(1.0f), fbits(2.0f), fbits(0.25f));
        base.vscr = 0;
        ASSERT_TRUE(run({vctuxs(3, 0, 5)}));
        EXPECT_EQ(word_of(out, 3, 0), c.result) << c.value;
        EXPECT_EQ(word_of(out, 3, 1), 1u);
        EXPECT_EQ(word_of(out, 3, 3), 0u);
        EXPECT_EQ(out.vscr & 1, c.sat) << c.value;
    }
    set_words(base, 5, fbits(1.5f), fbits(0.75f), fbits(3.0f), fbits(-1.0f));
    ASSERT_TRUE(run({vctuxs(3, 2, 5)})); // scaled by 4
    EXPECT_EQ(word_of(out, 3, 0), 6u);
    EXPECT_EQ(word_of(out, 3, 1), 3u);
    EXPECT_EQ(word_of(out, 3, 2), 12u);
    EXPECT_EQ(word_of(out, 3, 3), 0u);
}

TEST_F(VectorWords, SinglePrecisionSignsAndCompares)
{
    const uint32_t nan = 0x7FC00000;
    set_words(base, 4, fbits(2.0f), fbits(2.0f), fbits(1.0f), nan);   // VRA
    set_words(base, 5, fbits(6.0f), fbits(-INFINITY), fbits(0.5f), fbits(1.0f)); // VRB
    set_words(base, 6, fbits(3.0f), fbits(1.0f), fbits(1.0f), fbits(1.0f)); // VRC
    // The product is VRA x VRC and VRB is subtracted from it before the negation. Computing VRB -
    // VRA x VRC instead would give +0 in lane 0, where -0 is required.
    ASSERT_TRUE(run({vnmsubfp(3, 4, 5, 6), vcmpgtfp(7, 4, 5), vcmpgtfp(8, 5, 4)}));
    EXPECT_EQ(word_of(out, 3, 0), 0x80000000u); // -(2 x 3 - 6) = -0
    EXPECT_EQ(word_of(out, 3, 1), fbits(-INFINITY));
    EXPECT_EQ(word_of(out, 3, 2), fbits(-0.5f));
    // A NaN makes the comparison false in both directions, so greater-than cannot be built by
    // inverting the opposite compare.
    EXPECT_EQ(word_of(out, 7, 3), 0u); // NaN
    EXPECT_EQ(word_of(out, 8, 3), 0u);
    EXPECT_EQ(word_of(out, 7, 2), 0xFFFFFFFFu);
    EXPECT_EQ(word_of(out, 8, 2), 0u);
}

TEST_F(VectorWords, ScalarVsxFormsAndTheirDoublewordOne)
{
    // Doubleword 1 of the targets starts as a marker, which tells a result that clears it from one
    // that leaves it alone.
    for (int n : {1, 2, 3, 4, 5})
        base.vsr[n][0] = 0x1234;
    base.vsr[1][1] = bits(3.0);
    base.vsr[2][1] = bits(2.0);
    for (int n : {3, 4, 5})
        base.vsr[n][1] = bits(1.0);
    ASSERT_TRUE(run({xsadddp(3, 1, 2), xsmuldp(4, 1, 2), xsdivdp(5, 1, 2), xsmaddadp(6, 1, 2)}));
    EXPECT_EQ(out.vsr[3][1], bits(5.0));
    EXPECT_EQ(out.vsr[3][0], 0u);
    EXPECT_EQ(out.vsr[4][1], bits(6.0));
    EXPECT_EQ(out.vsr[4][0], 0u);
    EXPECT_EQ(out.vsr[5][1], bits(1.5));
    // Divide keeps the target's old doubleword 1, whereas add and multiply clear it; the xsdivdp
    // row of the differential table carries KEEP_DW1 for this.
    EXPECT_EQ(out.vsr[5][0], 0x1234u);
    EXPECT_EQ(out.vsr[6][1], bits(6.0) + 0 * 1); // 3 x 2 + VSR 6 (0.0 after reset)
    EXPECT_EQ(out.vsr[6][0], 0u);

    // xxpermdi DM 2 with XT the same as XA, then as XB.
    base.vsr[40][1] = 0xA0;
    base.vsr[40][0] = 0xA1;
    base.vsr[41][1] = 0xB0;
    base.vsr[41][0] = 0xB1;
    ASSERT_TRUE(run({xxpermdi(40, 40, 41, 2)}));
    EXPECT_EQ(out.vsr[40][1], 0xA1u);
    EXPECT_EQ(out.vsr[40][0], 0xB0u);
    // DM 2 takes doubleword 1 of XA and doubleword 0 of XB. With XT equal to XB, writing the new
    // doubleword 0 first would destroy 0xB0 before it is read.
    ASSERT_TRUE(run({xxpermdi(41, 40, 41, 2)}));
    EXPECT_EQ(out.vsr[41][1], 0xA1u);
    EXPECT_EQ(out.vsr[41][0], 0xB0u);
}

TEST_F(VectorWords, CompareRecordsFpccAndLeavesUnorderedToTheInterpreter)
{
    base.vsr[1][1] = bits(1.0);
    base.vsr[2][1] = bits(2.0);
    base.cr = 0;
    ASSERT_TRUE(run({xscmpudp(2, 1, 2)}));
    // CR field n sits at shift 28 - 4n, so field 2 is at 20. 1.0 < 2.0 sets the less-than bit, 8,
    // and the same four bits appear in the FPCC as 0x8000.
    EXPECT_EQ(out.cr >> 20 & 0xF, 0x8u);
    EXPECT_EQ(out.fpscr & 0x1F000, 0x8000u); // FPCC from CR field 2, C clear
    base.vsr[2][1] = 0x7FF8000000000000ull;
    EXPECT_FALSE(run({xscmpudp(2, 1, 2)}));
    EXPECT_EQ(t->turbo.reason, EXIT_INVALID);
    // The starting CR was 0, so this shows that the unordered compare left before recording
    // anything; the interpreter can then execute the word from the beginning.
    EXPECT_EQ(out.cr, 0u);
}

TEST_F(VectorWords, GuardsOfTheVectorUnits)
{
    base.msr &= ~0x2000000ull;
    // Each word runs alone, so the exit belongs to that word's own guard and not to an earlier one
    // in the same block. Even a constant splat, which reads no register, must leave.
    for (uint32_t w : {vperm(3, 4, 5, 6), vand(3, 4, 5), lvx(3, 0, 9), vspltisw(3, 1)}) {
        EXPECT_FALSE(run({w}));
        EXPECT_EQ(t->turbo.reason, EXIT_VMX);
    }
    base.msr |= 0x2000000ull;
    base.fpscr = 0x10; // ZE
    EXPECT_FALSE(run({xsdivdp(3, 1, 2)}));
    EXPECT_EQ(t->turbo.reason, EXIT_VSX);
    // A permute only moves doublewords and cannot divide by zero, so the enable that stops xsdivdp
    // does not stop it.
    EXPECT_TRUE(run({xxpermdi(3, 1, 2, 0)}));
}

// A direct move needs the facility of its VSR's half (FP for VSR 0-31, vector for 32-63), not the
// VSX one; with PCR limiting the level or turning a unit off, it is left to the interpreter.
TEST_F(VectorWords, GuardsOfTheDirectMoves)
{
    base.gpr[11] = 0x0123456789ABCDEFull;
    struct Case {
        uint64_t msr_off;
        uint32_t w;
        int exit; // -1: translated
    };
    // Clearing 0x2000 stops VSRs 3 and 4 but not 35; clearing 0x2000000 stops VSRs 35 and 36 but
    // not 4; clearing 0x800000 stops neither half.
    const Case cases[] = {
        {0x2000, mtvsrd(3, 11), EXIT_FP}, {0x2000, mtvsrd(35, 11), -1},
        {0x2000, mfvsrd(4, 11), EXIT_FP}, {0x2000000, mfvsrd(36, 11), EXIT_VMX},
        {0x2000000, mfvsrd(4, 11), -1},   {0x2000000, mtvsrd(35, 11), EXIT_VMX},
        {0x800000, mtvsrd(3, 11), -1},    {0x800000, mfvsrd(36, 11), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w << " MSR off " << c.msr_off);
        // A fresh copy for each case keeps a cleared MSR bit from carrying over to the next one.
        FloatState from = base;
        from.msr &= ~c.msr_off;
        FloatState got{};
        const bool done = translate(c.w, from, &got);
        if (c.exit >= 0) {
            EXPECT_FALSE(done);
            EXPECT_EQ(t->turbo.reason, c.exit);
            continue;
        }
        ASSERT_TRUE(done);
        const FloatState want = interpret(c.w, from);
        // The whole register file is compared, so a write to the wrong VSR or a different
        // doubleword 1 fails too.
        EXPECT_EQ(memcmp(want.vsr, got.vsr, sizeof want.vsr), 0);
        EXPECT_EQ(memcmp(want.gpr, got.gpr, sizeof want.gpr), 0);
    }
    for (uint64_t pcr : {0x4ull, 0x4000000000000000ull, 0x8000000000000000ull}) {
        // The PCR belongs to the shared processor and is not set through the FloatState, so it is
        // written directly here and reset after the loop.
        t->shared_processor->PCR.value = pcr;
        EXPECT_FALSE(run({mtvsrd(3, 11)})) << pcr;
        EXPECT_EQ(t->turbo.reason, EXIT_VSX) << pcr;
    }
    t->shared_processor->PCR.value = 0;
}

// lxvd2ux and stxvd2ux are illegal to the interpreter (no row decodes them, so no kind takes their
// words): translated code leaves them to it as unknown words, changing nothing, and the interpreter raises
// the illegal-instruction interrupt (hypervisor emulation assistance in hypervisor state), in every mode.
TEST_F(VectorWords, VsxQuadwordUpdateFormsAreIllegalInEveryMode)
{
    base.gpr[9] = DATA_PA;
    base.gpr[10] = 16;
    for (uint8_t &b : base.data)
        b = (uint8_t)(&b - base.data);
    base.vsr[3][0] = 0x1111111111111111ull;
    base.vsr[3][1] = 0x2222222222222222ull;
    // The first word is the load form and the second the store form. Together they would change
    // VSR 3, GPR 9 (to DATA_PA + 16) and memory, so the checks below cover each place where an
    // update form could leave a trace.
    for (uint32_t w : {x31(0x6D8, 3, 9, 10), x31(0x7D8, 3, 9, 10)}) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        for (int accurate = 0; accurate < 2; accurate++) {
            r.m.machine->bit_accurate = accurate;
            EXPECT_FALSE(run({w}));
            EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN);
            EXPECT_EQ(out.gpr[9], base.gpr[9]);
            EXPECT_EQ(out.vsr[3][0], base.vsr[3][0]);
            EXPECT_EQ(out.vsr[3][1], base.vsr[3][1]);
            EXPECT_EQ(memcmp(out.data, base.data, sizeof out.data), 0);
        }
        r.m.machine->bit_accurate = 0;
        const FloatState after = interpret(w, base);
        EXPECT_EQ(t->PC.value, 0xE40u); // in hypervisor state: hypervisor emulation assistance
        EXPECT_EQ(after.gpr[9], base.gpr[9]);
        EXPECT_EQ(memcmp(after.data, base.data, sizeof after.data), 0);
    }
}

// The differential run: each word with its target VSR and the divergences translated code makes
// on purpose (outside bit-accurate mode only).
enum Rule : unsigned {
    // The rules are bits and may be combined, as in VMX_FP | TWICE. With no bit set, any differing
    // register fails.
    EXACT = 0,
    VMX_FP = 1,       // single lanes: rounding by FPSCR[RN], NJ ignored, host NaNs
    TWICE = 2,        // the product-sum rounded to double, then to single (or x87 64-bit): one ulp
    SAT_EXACT = 4,    // SAT also on exact 0xFFFF / 0 results
    CTUXS_SAT = 8,    // no SAT for negative and NaN elements
    VSX_FP = 16,      // host default NaN per doubleword, no FPSCR status or FPRF
    VSX_FUSED = 32,   // no FPSCR status or FPRF (a NaN result leaves, so the values are exact)
    FPCC = 64,        // xscmpudp: FPCC through the pending field
    KEEP_DW1 = 128,   // doubleword 1, undefined in the architecture, is left as it was
};

struct VWord {
    const char *name;
    uint32_t w;
    // A VMX word names VR n as 32 + n. Stores list their source register, and -1 marks words that
    // write no VSR, so that no register index can match and be masked.
    int target; // VSR number
    // KEEP_DW1 applies in both modes; the other rules count only outside bit-accurate mode.
    unsigned rules;
};

// Operands mix registers below and above 32 to exercise the split top bits, and the "same", "over"
// and "in place" rows let a target overlap a source, where writing too early would spoil an
// operand. Loads and stores must use GPRs 9 and 10 for their address, because the test loop sets
// up only those.
const VWord vwords[] = {
    {"vand", vand(3, 4, 5), 35, EXACT},
    {"vxor", vx(0x4C4, 3, 4, 5), 35, EXACT},
    {"vsel", va(42, 3, 4, 5, 6), 35, EXACT},
    {"vperm", vperm(3, 4, 5, 6), 35, EXACT},
    {"vperm same", vperm(4, 4, 4, 4), 36, EXACT},
    {"vsldoi 3", vsldoi(3, 4, 5, 3), 35, EXACT},
    {"vspltw 1", vspltw(3, 1, 5), 35, EXACT},
    {"vsplth 5", vsplth(3, 5, 5), 35, EXACT},
    {"vspltisw", vspltisw(3, 0x0B), 35, EXACT},
    {"vspltish", vspltish(3, 0x13), 35, EXACT},
    {"vadduwm", vx(0x080, 3, 4, 5), 35, EXACT},
    {"vadduhs", vadduhs(3, 4, 5), 35, SAT_EXACT},
    {"vsubuhs", vsubuhs(3, 4, 5), 35, SAT_EXACT},
    {"vctuxs 0", vctuxs(3, 0, 5), 35, CTUXS_SAT},
    {"vctuxs 7", vctuxs(3, 7, 5), 35, CTUXS_SAT},
    {"vctuxs 31", vctuxs(3, 31, 5), 35, CTUXS_SAT},
    {"vmaxuh", vx(0x042, 3, 4, 5), 35, EXACT},
    {"vmaxsw", vx(0x182, 3, 4, 5), 35, EXACT},
    {"vmaxsw same", vx(0x182, 4, 4, 5), 36, EXACT},
    {"vsrw", vx(0x284, 3, 4, 5), 35, EXACT},
    {"vaddfp", vx(0x00A, 3, 4, 5), 35, VMX_FP},
    {"vmaddfp", va(46, 3, 4, 5, 6), 35, VMX_FP | TWICE},
    {"vnmsubfp", vnmsubfp(3, 4, 5, 6), 35, VMX_FP | TWICE},
    {"vcmpequw", vx(0x086, 3, 4, 5), 35, EXACT},
    {"vcmpgtuw", vx(0x286, 3, 4, 5), 35, EXACT},
    {"vcmpgtuw same", vx(0x286, 3, 4, 4), 35, EXACT},
    {"vsubuhm", vx(0x440, 3, 4, 5), 35, EXACT},
    {"vaddudm", vx(0x0C0, 3, 4, 5), 35, EXACT},
    {"vmrghh", vx(0x04C, 3, 4, 5), 35, EXACT},
    {"vmrglh", vx(0x14C, 3, 4, 5), 35, EXACT},
    {"vmrglh over VRB", vx(0x14C, 5, 4, 5), 37, EXACT},
    {"vpkuwum", vx(0x04E, 3, 4, 5), 35, EXACT},
    {"vpkuwum same", vx(0x04E, 4, 4, 4), 36, EXACT},
    {"vcmpgtfp", vcmpgtfp(3, 4, 5), 35, VMX_FP},
    {"lvx", lvx(3, 9, 10), 35, EXACT},
    {"lvsl", lvsl(3, 9, 10), 35, EXACT},
    {"stvx", stvx(4, 9, 10), 36, EXACT},
    {"lxsdx", x31(0x498, 35, 9, 10), 35, KEEP_DW1},
    {"lxvdsx", x31(0x298, 3, 9, 10), 3, EXACT},
    {"lxvd2x", lxvd2x(35, 9, 10), 35, EXACT},
    {"lxvw4x", lxvw4x(3, 9, 10), 3, EXACT},
    {"stxsdx", x31(0x598, 36, 9, 10), 36, EXACT},
    {"stxvd2x", x31(0x798, 4, 9, 10), 4, EXACT},
    {"stxvw4x", x31(0x718, 36, 9, 10), 36, EXACT},
    {"xsadddp", xsadddp(35, 4, 37), 35, VSX_FP},
    {"xvadddp", xx(0x300, 35, 4, 37), 35, VSX_FP},
    {"xssubdp", xx(0x140, 3, 36, 5), 3, VSX_FP},
    {"xvsubdp", xx(0x340, 3, 36, 5), 3, VSX_FP},
    {"xsmuldp", xsmuldp(35, 4, 37), 35, VSX_FP},
    {"xvmuldp", xx(0x380, 35, 4, 37), 35, VSX_FP},
    {"xsdivdp", xsdivdp(3, 4, 37), 3, VSX_FP | KEEP_DW1},
    {"xsmaddadp", xsmaddadp(35, 4, 37), 35, VSX_FUSED},
    {"xvmaddmdp", xx(0x348, 35, 4, 37), 35, VSX_FUSED},
    {"xsnmsubadp", xx(0x588, 3, 36, 5), 3, VSX_FUSED},
    {"xvnmaddadp", xx(0x708, 3, 36, 5), 3, VSX_FUSED},
    {"xvmsubmdp", xx(0x3C8, 35, 4, 37), 35, VSX_FUSED},
    {"xsmsubmdp", xx(0x1C8, 3, 36, 5), 3, VSX_FUSED},
    {"xsnmaddmdp", xx(0x548, 35, 35, 4), 35, VSX_FUSED},
    {"xvnmsubmdp", xx(0x7C8, 4, 4, 36), 4, VSX_FUSED},
    {"xvmaddadp over XA", xx(0x308, 4, 4, 36), 4, VSX_FUSED},
    {"xsabsdp", xx(0x564, 35, 0, 37), 35, EXACT},
    {"xvabsdp", xx(0x764, 35, 0, 35), 35, EXACT},
    {"xsnegdp", xx(0x5E4, 3, 0, 37), 3, EXACT},
    {"xvnegdp", xx(0x7E4, 35, 0, 4), 35, EXACT},
    {"xvnegdp in place", xx(0x7E4, 4, 0, 4), 4, EXACT},
    {"xxland", xx(0x410, 35, 4, 37), 35, EXACT},
    {"xxlandc", xx(0x450, 35, 4, 37), 35, EXACT},
    {"xxlandc over XB", xx(0x450, 37, 4, 37), 37, EXACT},
    {"xxlor", xx(0x490, 4, 36, 5), 4, EXACT},
    {"xxlor move", xx(0x490, 35, 4, 4), 35, EXACT},
    {"xxlnor", xx(0x510, 35, 4, 37), 35, EXACT},
    {"xxlnot", xx(0x510, 4, 36, 36), 4, EXACT},
    {"xvcpsgndp", xx(0x780, 35, 4, 35), 35, EXACT},
    {"xxpermdi 1", xxpermdi(35, 4, 37, 1), 35, EXACT},
    {"xxpermdi 3", xxpermdi(4, 4, 37, 3), 4, EXACT},
    {"xxsldwi 1", xx(0x010, 35, 4, 37) | 1u << 8, 35, EXACT},
    {"xxspltw 2", xx(0x290, 35, 2, 37), 35, EXACT},
    {"xxsel", xx4(35, 4, 37, 6), 35, EXACT},
    {"xscmpudp", xscmpudp(3, 4, 37), -1, FPCC},
    {"mtvsrd", mtvsrd(3, 11), 3, EXACT},
    {"mtvsrd VR half", mtvsrd(35, 11), 35, EXACT},
    {"mtvsrwa", x31(0x1A6, 36, 11, 0), 36, EXACT},
    {"mtvsrwz", x31(0x1E6, 4, 11, 0), 4, EXACT},
    {"mfvsrd", mfvsrd(3, 11), -1, EXACT},
    {"mfvsrd VR half", mfvsrd(37, 11), -1, EXACT},
    {"mfvsrwz", x31(0x0E6, 36, 11, 0), -1, EXACT},
    {"mfvsrwz into its source", x31(0x0E6, 5, 5, 0), -1, EXACT},
};

// Uniformly random bits would hardly ever produce zeros, infinities or the limits of the subnormal
// and normal ranges, so these are drawn on purpose.
const uint32_t special_words[] = {0, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7F800001, 1,
                                  0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0x3F800000, 0xFFFF0000, 0x0000FFFF,
                                  0x4F800000, 0xCF000000, 0x3FC00000};
const uint64_t special_dws[] = {0, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
                                0x7FF8000000000000ull, 0x7FF4000000000000ull, 1, 0x000FFFFFFFFFFFFFull,
                                0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull,
                                0xC004000000000000ull};

// With the sign removed, a pattern above 0x7F800000 has a full exponent and a nonzero fraction.
// Infinity itself is equal to the bound and is not counted.
bool nan32(uint32_t v)
{
    return (v & 0x7FFFFFFF) > 0x7F800000;
}
// Subtracts the smaller from the larger, so the unsigned result cannot wrap. For singles of the
// same sign it counts steps in the last place: 0x3F800000 and 0x3F800001 are 1 apart.
uint64_t distance(uint64_t p, uint64_t q)
{
    return p > q ? p - q : q - p;
}

std::string hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

class VectorDifferential : public VectorWords, public ::testing::WithParamInterface<int>
{
};

// Each sample runs one word from the same random state through the interpreter, as reference, and
// through translated code. Registers, memory, CR, VSCR and FPSCR are then compared, and a
// difference passes only if one of the word's rules covers it.
TEST_P(VectorDifferential, TranslatedWordsAgreeWithTheInterpreter)
{
    const int bit_accurate = GetParam();
    r.m.machine->bit_accurate = bit_accurate;
    // The seed is constant, so the word and sample number in a failure message lead back to the
    // same inputs.
    std::mt19937_64 random(11);
    auto dw = [&]() -> uint64_t {
        switch (random() % 4) {
        case 0:
            return special_dws[random() % std::size(special_dws)];
        case 1:
            return (uint64_t)special_words[random() % std::size(special_words)] << 32 |
                   special_words[random() % std::size(special_words)];
        case 2:
            // An integer of magnitude up to 2^63 scaled by 2^-80 to 2^-21 gives finite doubles no
            // larger than 2^42, for which arithmetic really rounds instead of mostly overflowing
            // or yielding NaN.
            return bits(std::ldexp((double)(int64_t)random(), (int)(random() % 60) - 80));
        default:
            return random();
        }
    };
    FloatState from = base;
    // Counts the runs that finished in translated code. Without the check at the end, the test
    // would pass even if every word were left to the interpreter.
    int translated = 0;
    for (const VWord &word : vwords) {
        for (int i = 0; i < 80; i++) {
            for (int n = 0; n < 64; n++) {
                from.vsr[n][0] = dw();
                from.vsr[n][1] = dw();
            }
            for (uint8_t &b : from.data)
                b = (uint8_t)random();
            from.gpr[9] = DATA_PA;
            // A third of the samples use any byte offset from 0 to 47, the rest a multiple of 4 up
            // to 44. A 16-byte access therefore ends by byte 62.
            from.gpr[10] = random() % 3 == 0 ? random() % 48 : 4 * (random() % 12);
            from.gpr[11] = dw(); // the direct moves' source
            const uint32_t rn = (uint32_t)(random() % 4);
            const uint32_t nj = random() % 2 ? 0x10000 : 0;
            // Only the rounding mode is set and the exception enables stay clear, since an enable
            // such as ZE would make arithmetic words leave and go uncompared.
            from.fpscr = rn;
            from.vscr = nj;
            from.cr = (uint32_t)random();
            const FloatState want = interpret(word.w, from);
            FloatState got{};
            // This runs after the interpreter because t->turbo.reason, read just below, must come
            // from this attempt.
            if (!translate(word.w, from, &got)) {
                // Left to the interpreter: the guards of bit-accurate mode, alignment, unordered.
                EXPECT_TRUE(t->turbo.reason == EXIT_FP || t->turbo.reason == EXIT_ALIGN ||
                            t->turbo.reason == EXIT_INVALID)
                    << word.name << " " << t->turbo.reason;
                continue;
            }
            translated++;
            // In bit-accurate mode these rules vanish and translated code has to match the
            // interpreter exactly.
            const unsigned rules = bit_accurate ? 0 : word.rules;
            const std::string where = std::string(word.name) + " rn " + std::to_string(rn) + " nj " +
                                      std::to_string(nj != 0) + " sample " + std::to_string(i);
            for (int n = 0; n < 64; n++) {
                for (int d = 0; d < 2; d++) {
                    const uint64_t e = want.vsr[n][d], g = got.vsr[n][d];
                    if (e == g) continue;
                    bool masked = false;
                    if (n == word.target && (rules & VMX_FP)) {
                        masked = true;
                        for (int half = 0; half < 2; half++) {
                            const uint32_t el = (uint32_t)(e >> 32 * half), gl = (uint32_t)(g >> 32 * half);
                            // A nonzero RN or NJ lets any value pass in the lane, as translated
                            // code ignores both. Otherwise only two NaNs, or one step under TWICE,
                            // are accepted. The sign test matters there: 0x80000000 and 0x7FFFFFFF
                            // are numerically 1 apart, but one is -0 and the other a NaN.
                            const bool lane_ok = el == gl || rn != 0 || nj || (nan32(el) && nan32(gl)) ||
                                                 ((rules & TWICE) && (el >> 31) == (gl >> 31) &&
                                                  distance(el, gl) <= 1);
                            masked = masked && lane_ok;
                        }
                    }
                    // Only this pair is excused: the host's default NaN has the sign bit set and
                    // the interpreter's does not. A NaN with any other payload must still agree.
                    if (n == word.target && (rules & VSX_FP))
                        masked = g == 0xFFF8000000000000ull && e == 0x7FF8000000000000ull;
                    // Index 0 is doubleword 1, which must hold exactly its value from before the
                    // run. The test reads word.rules, so it also works in bit-accurate mode, and
                    // for xsdivdp it replaces the verdict of the line above.
                    if (n == word.target && d == 0 && (word.rules & KEEP_DW1)) masked = g == from.vsr[n][0];
                    EXPECT_TRUE(masked) << where << " ea " << hex(from.gpr[10]) << " ra " << hex(want.gpr[9]) << "/" << hex(got.gpr[9]) << " VSR " << n << " dw" << (1 - d) << " want " << hex(e)
                                        << " got " << hex(g);
                }
            }
            // All of the data area is compared, so a store that touches a neighbouring byte is
            // caught, as is a load that writes memory.
            EXPECT_EQ(0, memcmp(want.data, got.data, sizeof want.data)) << where;
            for (int n = 0; n < 32; n++)
                EXPECT_EQ(want.gpr[n], got.gpr[n]) << where << " GPR " << n;
            EXPECT_EQ(want.cr, got.cr) << where;
            if (want.vscr != got.vscr) {
                // Each allowance goes one way only: SAT_EXACT accepts an extra SAT from translated
                // code, and CTUXS_SAT a missing one. NJ must match in both, for example want
                // 0x10000 and got 0x10001.
                const bool sat_exact = (rules & SAT_EXACT) && got.vscr == (want.vscr | 1);
                const bool ctuxs = (rules & CTUXS_SAT) && want.vscr == (got.vscr | 1);
                EXPECT_TRUE(sat_exact || ctuxs) << where << " VSCR want " << want.vscr << " got " << got.vscr;
            }
            // How much of the FPSCR is compared depends on the word: all of it in bit-accurate
            // mode, the four FPCC bits for xscmpudp, nothing for VSX arithmetic, and all of it for
            // words that have no reason to change it.
            if (bit_accurate) {
                EXPECT_EQ(want.fpscr, got.fpscr) << where;
            } else if (rules & FPCC) {
                EXPECT_EQ(want.fpscr & 0xF000, got.fpscr & 0xF000) << where;
            } else if (!(rules & (VSX_FP | VSX_FUSED))) {
                EXPECT_EQ(want.fpscr, got.fpscr) << where;
            }
            // Stops at the first failing sample, since one wrong word would otherwise repeat its
            // message for many more.
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(translated, 0);
}

// Parameter 0 runs with the deliberate divergences masked, and parameter 1 demands exact
// agreement.
INSTANTIATE_TEST_SUITE_P(BitAccurate, VectorDifferential, ::testing::Values(0, 1));

} // namespace
