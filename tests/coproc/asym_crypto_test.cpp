// The asymmetric crypto engine: the row choice of the operand length table, the operand layouts,
// every operation against an independent big-number computation, the entry checks and the
// result write with its edge cases, and one request over the whole road from the request entry.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <memory>
#include <tuple>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/asym_crypto/asym_ops.h"
#include "engine_fixture.h"
#include "support/sink_capture.h"

namespace
{
constexpr uint64_t AREA = CSB_AT + 32;

struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn_hex(const char *hex)
{
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

Bn bn_rand(int bits, bool odd)
{
    Bn b(BN_new());
    BN_rand(b.get(), bits, BN_RAND_TOP_ONE, odd ? BN_RAND_BOTTOM_ODD : BN_RAND_BOTTOM_ANY);
    return b;
}

Bytes bn_bytes(const BIGNUM *b, size_t length)
{
    Bytes out(length);
    EXPECT_EQ(BN_bn2binpad(b, out.data(), (int)length), (int)length);
    return out;
}

class AsymEngine : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        aacx = new_cop(pbic, COP_TYPE_ASYM_CRYPTO, 1, 0);
        ASSERT_NE(aacx, nullptr);
        ctx = BN_CTX_new();
    }
    void TearDown() override { BN_CTX_free(ctx); }

    // A request of the function code and size code with its result going to TARGET_AT.
    void request(uint32_t fc, uint8_t size_code, uint64_t target = TARGET_AT)
    {
        crb.CCW = (1u << 5) | fc;
        crb.image[17] = size_code;
        crb.target = direct(target, 0);
        crb.cop = aacx;
        csb = {};
    }
    // Places the operands of the group at their places in the operand area.
    void operands(int group, uint8_t size_code, uint32_t fc, const std::vector<const BIGNUM *> &values)
    {
        const AsymLengths lengths = asym_lengths(size_code, fc);
        const std::vector<AsymOperand> ops = asym_operands(group, lengths);
        ASSERT_EQ(ops.size(), values.size());
        for (size_t i = 0; i < ops.size(); i++)
            put(AREA + ops[i].offset, bn_bytes(values[i], ops[i].length));
    }
    void run() { COP_Start_ASYM_CRYPTO(aacx->engines, &crb); }
    bool check() { return KEPL_ASYM_CRYPTO_CheckFunction(aacx, &crb) != 0; }
    Bn result(size_t block)
    {
        const Bytes got = get(TARGET_AT, block);
        return Bn(BN_bin2bn(got.data(), (int)got.size(), nullptr));
    }

    COProcessorState *aacx = nullptr;
    BN_CTX *ctx = nullptr;
};
} // namespace

TEST(AsymRows, SizeCodeAndFamilyChooseTheRow)
{
    // (size code, function code) -> bits of A, N and Result of the chosen row (0: no row).
    const std::tuple<int, uint32_t, int, int, int> cases[] = {
        {16, 0, 192, 192, 192},     {0, 0, 56, 56, 56}, {0, 14, 56, 57, 56},
        {8, 14, 163, 164, 163},     {8, 0, 0, 0, 0},    {72, 4, 512, 512, 512},
        {80, 4, 521, 521, 521},     {96, 4, 0, 0, 0},   {96, 2, 1024, 1024, 1024},
        {16, 8, 192, 192, 192},     {72, 8, 0, 0, 0},   {4, 0, 0, 0, 0},
        {112, 7, 4096, 4096, 4096}, {16, 21, 0, 0, 0},
    };
    for (const auto &[code, fc, a, n, r] : cases) {
        const AsymLengths l = asym_lengths((uint8_t)code, fc);
        EXPECT_EQ(l.bits[COL_A], a) << code << " fc " << fc;
        EXPECT_EQ(l.bits[COL_N], n) << code << " fc " << fc;
        EXPECT_EQ(l.bits[COL_RESULT], r) << code << " fc " << fc;
    }
}

TEST(AsymRows, OperandLayouts)
{
    // (size code, fc) -> first and last byte of each operand in the operand area.
    struct Case {
        int code;
        uint32_t fc;
        std::vector<std::pair<int, int>> places;
    };
    const Case cases[] = {
        {16, 0, {{8, 31}, {40, 63}, {72, 95}}},
        {96, 7, {{0, 127}, {143, 207}, {208, 271}, {287, 351}, {352, 415}, {431, 495}}},
        {8, 14, {{11, 31}, {43, 63}}},
    };
    for (const Case &c : cases) {
        const std::vector<AsymOperand> ops =
            asym_operands(asym_group(c.fc), asym_lengths((uint8_t)c.code, c.fc));
        ASSERT_EQ(ops.size(), c.places.size()) << c.code;
        for (size_t i = 0; i < ops.size(); i++) {
            EXPECT_EQ(ops[i].offset, (uint64_t)c.places[i].first) << c.code << " " << ops[i].name;
            EXPECT_EQ(ops[i].offset + ops[i].length - 1, (uint64_t)c.places[i].second)
                << c.code << " " << ops[i].name;
        }
    }
}

TEST_F(AsymEngine, IntegerOperationsMatchAnIndependentComputation)
{
    // A prime modulus, so that every A below it has an inverse.
    Bn N(BN_new());
    ASSERT_TRUE(BN_generate_prime_ex(N.get(), 192, 0, nullptr, nullptr, nullptr));
    Bn A = bn_rand(191, false);
    Bn B = bn_rand(190, false);
    Bn expected(BN_new());
    const struct {
        uint32_t fc;
        int (*op)(BIGNUM *, const BIGNUM *, const BIGNUM *, const BIGNUM *, BN_CTX *);
    } three[] = {{0, BN_mod_mul}, {2, BN_mod_exp}, {5, BN_mod_add}, {6, BN_mod_sub}};
    for (const auto &t : three) {
        request(t.fc, 16);
        operands(1, 16, t.fc, {A.get(), B.get(), N.get()});
        ASSERT_TRUE(check()) << t.fc;
        run();
        t.op(expected.get(), A.get(), B.get(), N.get(), ctx);
        EXPECT_EQ(BN_cmp(result(32).get(), expected.get()), 0) << t.fc;
        EXPECT_EQ(get(TARGET_AT, 8), Bytes(8, 0)) << t.fc;
        EXPECT_EQ(csb.V, 1) << t.fc;
        EXPECT_EQ(csb.CC, 0u) << t.fc;
    }
    // Two-operand codes: A mod N and A^-1 mod N.
    Bn big = bn_rand(192, false);
    request(3, 16);
    operands(2, 16, 3, {big.get(), N.get()});
    run();
    BN_nnmod(expected.get(), big.get(), N.get(), ctx);
    EXPECT_EQ(BN_cmp(result(32).get(), expected.get()), 0);
    request(4, 16);
    operands(3, 16, 4, {A.get(), N.get()});
    ASSERT_TRUE(check());
    run();
    Bn product(BN_new());
    BN_mod_mul(product.get(), result(32).get(), A.get(), N.get(), ctx);
    EXPECT_TRUE(BN_is_one(product.get()));
}

TEST_F(AsymEngine, MontgomeryProductUsesRadixOfWholeWords)
{
    // 192 bits: R = 2^192; 521 bits (size code 80): R = 2^576.
    for (const auto &[code, bits, r_bits, block] :
         {std::tuple{16, 192, 192, 32}, std::tuple{80, 521, 576, 80}}) {
        Bn N = bn_rand(bits, true);
        Bn A = bn_rand(bits - 1, false);
        Bn B = bn_rand(bits - 2, false);
        request(1, (uint8_t)code);
        operands(1, (uint8_t)code, 1, {A.get(), B.get(), N.get()});
        ASSERT_TRUE(check()) << code;
        run();
        Bn R(BN_new()), Rinv(BN_new()), expected(BN_new());
        BN_set_bit(R.get(), r_bits);
        BN_mod_inverse(Rinv.get(), R.get(), N.get(), ctx);
        BN_mod_mul(expected.get(), A.get(), B.get(), N.get(), ctx);
        BN_mod_mul(expected.get(), expected.get(), Rinv.get(), N.get(), ctx);
        EXPECT_EQ(BN_cmp(result(block).get(), expected.get()), 0) << code;
    }
}

TEST_F(AsymEngine, CrtExponentiationMatchesThePlainPower)
{
    Bn p(BN_new()), q(BN_new()), n(BN_new()), d(BN_new()), dp(BN_new()), dq(BN_new()), u(BN_new()),
        t(BN_new());
    ASSERT_TRUE(BN_generate_prime_ex(p.get(), 512, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(BN_generate_prime_ex(q.get(), 512, 0, nullptr, nullptr, nullptr));
    BN_mul(n.get(), p.get(), q.get(), ctx);
    // phi = (p-1)(q-1); e = 65537; d = e^-1 mod phi.
    Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new()), e(BN_new());
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mul(phi.get(), p1.get(), q1.get(), ctx);
    BN_set_word(e.get(), 65537);
    ASSERT_NE(BN_mod_inverse(d.get(), e.get(), phi.get(), ctx), nullptr);
    BN_nnmod(dp.get(), d.get(), p1.get(), ctx);
    BN_nnmod(dq.get(), d.get(), q1.get(), ctx);
    BN_mod_inverse(u.get(), q.get(), p.get(), ctx);
    Bn A = bn_rand(1000, false);
    request(7, 96);
    operands(7, 96, 7, {A.get(), dp.get(), dq.get(), p.get(), q.get(), u.get()});
    ASSERT_TRUE(check());
    run();
    BN_mod_exp(t.get(), A.get(), d.get(), n.get(), ctx);
    EXPECT_EQ(BN_cmp(result(128).get(), t.get()), 0);
    EXPECT_EQ(csb.CC, 0u);
}

TEST_F(AsymEngine, CrtResultLongerThanItsLengthIsRefusedWithCode255)
{
    // p of 97 bits and q of 96 bits: with Dp = 0, Dq = 1, A = 2 and U = 1, h = p - 1 and the result
    // 2 + (p - 1) q needs 193 bits, more than the 192 of the result.
    Bn p = bn_hex("1FFFFFFFFFFFFFFFFFFFFFFFF"), q = bn_hex("FFFFFFFFFFFFFFFFFFFFFFFF");
    Bn A = bn_hex("2"), dp = bn_hex("0"), dq = bn_hex("1"), u = bn_hex("1");
    put(TARGET_AT, Bytes(32, 0xEE));
    request(7, 16);
    operands(7, 16, 7, {A.get(), dp.get(), dq.get(), p.get(), q.get(), u.get()});
    run();
    EXPECT_EQ(csb.V, 1);
    EXPECT_EQ(csb.CC, 255u);
    EXPECT_EQ(get(TARGET_AT, 32), Bytes(32, 0xEE));
}

TEST_F(AsymEngine, BinaryFieldInverseOverB163)
{
    // x^163 + x^7 + x^6 + x^3 + 1.
    Bn poly(BN_new());
    for (int bit : {163, 7, 6, 3, 0})
        BN_set_bit(poly.get(), bit);
    Bn A = bn_rand(160, true);
    request(15, 8);
    operands(6, 8, 15, {A.get(), poly.get()});
    run();
    ASSERT_EQ(csb.CC, 0u);
    Bn inverse = result(32), product(BN_new());
    ASSERT_TRUE(BN_GF2m_mod_mul(product.get(), A.get(), inverse.get(), poly.get(), ctx));
    EXPECT_TRUE(BN_is_one(product.get()));
    // A polynomial above the field's degree is reduced: fc 14.
    Bn big = bn_rand(168, false), expected(BN_new());
    request(14, 8);
    operands(5, 8, 14, {big.get(), poly.get()});
    run();
    BN_GF2m_mod(expected.get(), big.get(), poly.get());
    EXPECT_EQ(BN_cmp(result(32).get(), expected.get()), 0);
}

TEST_F(AsymEngine, EntryChecks)
{
    struct Case {
        const char *what;
        uint32_t fc;
        uint8_t code;
        const char *a, *b, *n; // hex; b unused for two-operand codes
        bool accepted;
    };
    const Case cases[] = {
        {"fc 1 even N", 1, 16, "5", "7", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE", false},
        {"fc 1 odd N", 1, 16, "5", "7", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true},
        {"fc 2 A = N", 2, 16, "F1", "3", "F1", false},
        {"fc 2 A < N", 2, 16, "F0", "3", "F1", true},
        {"fc 4 A and N even", 4, 16, "4", "", "A", false},
        {"fc 4 A = 3, N = 9", 4, 16, "3", "", "9", true},
        {"fc 4 at 1024 bits has no row", 4, 96, "3", "", "9", false},
        {"size code 4 has no row", 0, 4, "3", "5", "9", false},
        {"fc 0 zero B", 0, 16, "3", "0", "9", false},
        {"fc 12 has no check", 12, 8, "0", "", "0", true},
    };
    for (const Case &c : cases) {
        put(AREA, Bytes(512, 0));
        request(c.fc, c.code);
        const int group = asym_group(c.fc);
        Bn a = bn_hex(c.a), n = bn_hex(c.n);
        if (asym_lengths(c.code, c.fc).bits[COL_A] > 0) {
            if (group == 1) {
                Bn b = bn_hex(c.b);
                operands(1, c.code, c.fc, {a.get(), b.get(), n.get()});
            } else {
                operands(group, c.code, c.fc, {a.get(), n.get()});
            }
        }
        EXPECT_EQ(check(), c.accepted) << c.what;
    }
    // Codes above 19 are refused except 0xF001 and 0xF002 (which need a mask of 16 bits).
    request(20, 16);
    EXPECT_FALSE(check());
}

TEST_F(AsymEngine, ServiceEdgeCases)
{
    // A = 3 has no inverse modulo 9: the block holds zero.
    Bn three = bn_hex("3"), nine = bn_hex("9");
    put(TARGET_AT, Bytes(32, 0xEE));
    request(4, 16);
    operands(3, 16, 4, {three.get(), nine.get()});
    run();
    EXPECT_EQ(csb.CC, 0u);
    EXPECT_EQ(get(TARGET_AT, 32), Bytes(32, 0));

    // An even N that reaches the work function (changed after the check) gives a zero block.
    Bn even = bn_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE");
    put(TARGET_AT, Bytes(32, 0xEE));
    request(1, 16);
    operands(1, 16, 1, {three.get(), nine.get(), even.get()});
    run();
    EXPECT_EQ(csb.CC, 0u);
    EXPECT_EQ(get(TARGET_AT, 32), Bytes(32, 0));

    // fc 12 reads A and N and then ends with CC 0, writing nothing.
    put(TARGET_AT, Bytes(32, 0xEE));
    request(12, 8);
    run();
    EXPECT_EQ(csb.V, 1);
    EXPECT_EQ(csb.CC, 0u);
    EXPECT_EQ(get(TARGET_AT, 32), Bytes(32, 0xEE));

    // A target that is not 16-byte aligned is still written.
    Bn five = bn_hex("5"), seven = bn_hex("7"),
       n = bn_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    put(0x1000, Bytes(48, 0xEE));
    request(0, 16, 0x1008);
    operands(1, 16, 0, {five.get(), seven.get(), n.get()});
    run();
    EXPECT_EQ(csb.CC, 0u);
    Bytes expected(32, 0);
    expected[31] = 35;
    EXPECT_EQ(get(0x1008, 32), expected);
    EXPECT_EQ(get(0x1000, 8), Bytes(8, 0xEE));

    // AT clear: the operand area is not read and no status is recorded.
    crb.AT = 0;
    request(0, 16);
    run();
    EXPECT_EQ(csb.V, 0);
    crb.AT = 1;
}

TEST_F(AsymEngine, SourceReadersTakeEachValueFromTheStartOfItsSlot)
{
    // Size code 64, fc 14: Extra 1 and Extra 2 are 409 bits (52 bytes, slots of 64).
    Bytes source(5 * 64, 0);
    for (int v = 0; v < 5; v++)
        for (int i = 0; i < 52; i++)
            source[64 * v + i] = (uint8_t)(v + 1);
    put(SOURCE_AT, source);
    request(14, 64);
    crb.source = direct(SOURCE_AT, (uint32_t)source.size());
    Bn x(BN_new()), y(BN_new()), z(BN_new()), p(BN_new()), q(BN_new());
    ASSERT_EQ(op_SetValuepq(aacx, &crb, x.get(), y.get(), z.get(), p.get(), q.get()), 1);
    int v = 1;
    for (BIGNUM *b : {x.get(), y.get(), z.get(), p.get(), q.get()})
        EXPECT_EQ(bn_bytes(b, 52), Bytes(52, (uint8_t)v++));
    Bn only(BN_new());
    ASSERT_EQ(op_SetValuep(aacx, &crb, nullptr, nullptr, only.get()), 1);
    EXPECT_EQ(bn_bytes(only.get(), 52), Bytes(52, 3));
    crb.AT = 0;
    EXPECT_EQ(op_SetValuep(aacx, &crb, x.get(), y.get(), z.get()), 0);
    crb.AT = 1;
}

TEST(AsymRoad, ModularExponentiationFromTheRequestEntry)
{
    CoprocMachine m;
    PBICState *pbic = m.pbic();
    ASSERT_NE(new_cop(pbic, COP_TYPE_ASYM_CRYPTO, 1, 0), nullptr);
    BN_CTX *ctx = BN_CTX_new();
    Bn N = bn_rand(192, true), A = bn_rand(180, false), B = bn_rand(100, false), expected(BN_new());
    Bytes area(96, 0);
    const Bytes a = bn_bytes(A.get(), 24), b = bn_bytes(B.get(), 24), n = bn_bytes(N.get(), 24);
    std::copy(a.begin(), a.end(), area.begin() + 8);
    std::copy(b.begin(), b.end(), area.begin() + 40);
    std::copy(n.begin(), n.end(), area.begin() + 72);
    PA_copy_buffer_directly_to_memory(pbic->client, CSB_AT, Bytes(32, 0xAA).data(), 32, 1);
    PA_copy_buffer_directly_to_memory(pbic->client, AREA, area.data(), (int64_t)area.size(), 1);
    PA_copy_buffer_directly_to_memory(pbic->client, TARGET_AT, Bytes(32, 0xEE).data(), 32, 1);
    uint8_t block[128] = {};
    for (int i = 0; i < 8; i++)
        block[8 + i] = (uint8_t)((CSB_AT | 2) >> (56 - 8 * i)); // CSB address with AT
    block[17] = 0x10;
    for (int i = 0; i < 8; i++)
        block[40 + i] = (uint8_t)(TARGET_AT >> (56 - 8 * i));
    EXPECT_EQ(m.signal(0x00020022, block), 0);
    m.run_ticks(100);
    Bytes out(32), status(4);
    PA_copy_buffer_directly_from_memory(pbic->client, TARGET_AT, out.data(), 32, 1);
    PA_copy_buffer_directly_from_memory(pbic->client, CSB_AT, status.data(), 4, 1);
    BN_mod_exp(expected.get(), A.get(), B.get(), N.get(), ctx);
    EXPECT_EQ(out, bn_bytes(expected.get(), 32));
    EXPECT_EQ(status, (Bytes{0x80, 0, 0, 0}));
    // The same request with an even N is refused at entry.
    area[95] &= 0xFE;
    PA_copy_buffer_directly_to_memory(pbic->client, AREA, area.data(), (int64_t)area.size(), 1);
    block[17] = 0x10;
    EXPECT_EQ(m.signal(0x00020021, block), 2);
    BN_CTX_free(ctx);
}
