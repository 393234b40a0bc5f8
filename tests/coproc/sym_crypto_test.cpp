// The symmetric crypto engine: ciphers, pad rules, hashes, HMAC and AES with HMAC, each request
// served by the work function on guest memory, with known answers from independent tools.
#include <gtest/gtest.h>

#include "coproc/sym_crypto/crypto_backend.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "coproc/sym_crypto/sym_request.h"
#include "engine_fixture.h"
#include "support/sink_capture.h"

namespace sym_crypto_test
{

namespace
{
// These are the first four CPB bytes, in this order. ks_ds holds the key size in its high nibble
// and the digest selector in its low one. In fdm the tests use 0x80 to encrypt, 0x30 for the pad
// rule, 0x01 for intermediate data and 0x02 to continue an earlier request.
struct Header {
    uint8_t mode, fdm, ks_ds, pad;
};
} // namespace

// Requests in one test share guest memory: run overwrites only the fields it is given, so keys,
// saved state and old output stay in the CPB and target until something replaces them. Several
// tests rely on this to continue a request, and others must clear the target before checking that
// nothing was written.
class SymCrypto : public EngineTest
{
  protected:
    // Puts the CPB header and fields, the source, and serves one request of the function code.
    void run(uint32_t fc, Header h, const std::vector<std::pair<uint64_t, Bytes>> &cpb, const Bytes &source,
             uint32_t target_bytes = 256)
    {
        put(CPB_AT, {h.mode, h.fdm, h.ks_ds, h.pad, 0, 0, 0, 0});
        // Each pair is a byte offset from the start of the CPB and the bytes to put there. The
        // layout depends on function and mode, for example a key at 16 for AES ECB but at 32
        // behind the IV for CBC.
        for (const auto &field : cpb)
            put(CPB_AT + field.first, field.second);
        put(SOURCE_AT, source);
        crb.source = direct(SOURCE_AT, (uint32_t)source.size());
        crb.target = direct(TARGET_AT, target_bytes);
        // The function code goes into the low bits of the CCW, so fc 2 gives 0x8401000A.
        crb.CCW = 0x84010008u | fc;
        // Clearing the status first means that V still 0 afterwards proves the engine stored no
        // status for this request.
        csb = {};
        COP_Start_SYM_CRYPTO(engine, &crb);
    }
    Bytes target(size_t n) { return get(TARGET_AT, n); }
    Bytes cpb(uint64_t offset, size_t n) { return get(CPB_AT + offset, n); }
    void expect_done() { EXPECT_TRUE(csb.V == 1 && csb.CC == 0) << "V " << (int)csb.V << " CC " << csb.CC; }
    // 512 bytes also cover the second list entry at TARGET_AT + 0x100, which the first 256 would
    // miss.
    void clear_target() { put(TARGET_AT, Bytes(512, 0)); }
};

TEST_F(SymCrypto, AesEcbKnownAnswersForEachKeySize)
{
    const Bytes plain = hex_bytes("00112233445566778899aabbccddeeff");
    const struct {
        uint8_t ks;
        const char *ciphertext;
    } cases[] = {{1, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                 {2, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                 {3, "8ea2b7ca516745bfeafc49904b496089"}};
    // One 32-byte key, 00 to 1f, serves all three sizes: key size 1, 2 or 3 makes the engine use
    // its first 16, 24 or 32 bytes.
    Bytes key(32);
    for (int i = 0; i < 32; i++)
        key[i] = (uint8_t)i;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ks);
        run(0, {0, 0x80, (uint8_t)(c.ks << 4), 0}, {{16, key}}, plain);
        expect_done();
        EXPECT_EQ(to_hex(target(16)), c.ciphertext);
        // And back.
        const Bytes cipher = target(16);
        run(0, {0, 0x00, (uint8_t)(c.ks << 4), 0}, {{16, key}}, cipher);
        expect_done();
        EXPECT_EQ(target(16), plain);
    }
}

TEST_F(SymCrypto, AesEcbPadsTwentyBytesAndScattersThroughAList)
{
    const Bytes key = hex_bytes("000102030405060708090a0b0c0d0e0f");
    const char *expected = "281567ab2f4cf0d73d3198225b8b8393719491bb59e95ac8777fe346e68ce50d";
    // The 20 bytes need 12 more to fill two blocks. fdm 0xB0 is encrypt (0x80) with pad rule 3
    // (0x30), which repeats the pad byte, so twelve 0x0C bytes are added, the same as PKCS#7
    // padding.
    run(0, {0, 0xB0, 0x10, 0x0C}, {{16, key}}, text_bytes("0123456789abcdefghij"), 32);
    expect_done();
    EXPECT_EQ(to_hex(target(32)), expected);

    // The same through a target list of 20 + 12 bytes.
    clear_target();
    put(CPB_AT, {0, 0xB0, 0x10, 0x0C});
    // The split at 20 falls inside the second cipher block, bytes 16 to 31, so one block's output
    // has to straddle two list entries. Key and source are still in place from the run above.
    crb.target = list({direct(TARGET_AT, 20), direct(TARGET_AT + 0x100, 12)});
    // The engine is called directly here, so the status has to be cleared by hand as run does;
    // otherwise the earlier success would satisfy expect_done.
    csb = {};
    COP_Start_SYM_CRYPTO(engine, &crb);
    expect_done();
    Bytes joined = target(20);
    const Bytes rest = get(TARGET_AT + 0x100, 12);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(to_hex(joined), expected);
}

TEST_F(SymCrypto, AesCbcChainsAcrossRequests)
{
    const Bytes key = hex_bytes("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = hex_bytes("000102030405060708090a0b0c0d0e0f");
    const Bytes p1 = hex_bytes("6bc1bee22e409f96e93d7e117393172a");
    const Bytes p2 = hex_bytes("ae2d8a571e03ac9c9eb76fac45af8e51");
    Bytes both = p1;
    both.insert(both.end(), p2.begin(), p2.end());
    run(0, {1, 0x81, 0x10, 0}, {{16, iv}, {32, key}}, both);
    expect_done();
    EXPECT_EQ(to_hex(target(32)), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    // The engine writes the chaining value for the next request to CPB 64. For encryption this is
    // the last ciphertext block, here the second half of the target.
    EXPECT_EQ(to_hex(cpb(64, 16)), "5086cb9b507219ee95db113a917678b2");

    // One block, then a second request continuing from the IV written back.
    run(0, {1, 0x81, 0x10, 0}, {{16, iv}, {32, key}}, p1);
    const Bytes next_iv = cpb(64, 16);
    EXPECT_EQ(to_hex(next_iv), "7649abac8119b246cee98e9b12e9197d");
    // Only the IV is supplied, because the key at CPB 32 is still there from the previous request.
    // The result must equal the second block of the one-pass run.
    run(0, {1, 0x81, 0x10, 0}, {{16, next_iv}}, p2);
    expect_done();
    EXPECT_EQ(to_hex(target(16)), "5086cb9b507219ee95db113a917678b2");

    // Decryption gives the plaintext back and chains from the last ciphertext block.
    run(0, {1, 0x01, 0x10, 0}, {{16, iv}}, hex_bytes("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
    expect_done();
    EXPECT_EQ(target(32), both);
    // When decrypting, the value to chain is the last block of the input and not of the output, so
    // it is the same block as for encryption.
    EXPECT_EQ(to_hex(cpb(64, 16)), "5086cb9b507219ee95db113a917678b2");
}

TEST_F(SymCrypto, PadRules)
{
    // sym_pad is called directly with pad byte 0xFE to fill 4 of 8 bytes. Rule 0 adds zeros, rule
    // 1 the pad byte and then zeros, rule 2 counts up from it and wraps (FE, FF, 00, 01), and rule
    // 3 repeats it.
    const struct {
        uint8_t rule;
        Bytes pad;
    } cases[] = {{0, {0, 0, 0, 0}}, {1, {0xFE, 0, 0, 0}}, {2, {0xFE, 0xFF, 0x00, 0x01}}, {3, {0xFE, 0xFE, 0xFE, 0xFE}}};
    for (const auto &c : cases) {
        SCOPED_TRACE((int)c.rule);
        Bytes data = {1, 2, 3, 4};
        sym_pad(data, 8, c.rule, 0xFE);
        Bytes expected = {1, 2, 3, 4};
        expected.insert(expected.end(), c.pad.begin(), c.pad.end());
        EXPECT_EQ(data, expected);
        // Data that already fills its block is left alone under each rule. Unlike PKCS#7, rule 3
        // adds no extra block, so the length cannot tell whether padding was applied.
        Bytes whole(8, 9);
        sym_pad(whole, 8, c.rule, 0xFE);
        EXPECT_EQ(whole, Bytes(8, 9));
    }
}

TEST_F(SymCrypto, AesStatusWithoutCipherWork)
{
    const Bytes key(16, 1);
    // Intermediate data must be whole blocks.
    run(0, {0, 0x81, 0x10, 0}, {{16, key}}, Bytes(20, 7));
    // The 20 bytes are not a multiple of 16 and fdm has the intermediate bit set, so the request
    // is refused with CC 3 and not padded, and the target stays untouched.
    EXPECT_EQ(csb.CC, 3u);
    EXPECT_EQ(target(32), Bytes(32, 0));
    // Modes 7 and 10 complete without work.
    for (uint8_t mode : {7, 10}) {
        run(0, {mode, 0x80, 0x10, 0}, {{16, key}}, Bytes(16, 7));
        expect_done();
        EXPECT_EQ(target(16), Bytes(16, 0));
        // Success is reported although neither the output nor the chaining value at CPB 64 was
        // written.
        EXPECT_EQ(cpb(64, 16), Bytes(16, 0));
    }
    // Function codes 5 and 7 leave the status alone; an invalid AES key size too.
    for (uint32_t fc : {5u, 7u}) {
        run(fc, {0, 0x80, 0x10, 0}, {{16, key}}, Bytes(16, 7));
        // V is 0 because run cleared it and the engine returned without storing a status, which
        // differs from a refusal that reports a CC.
        EXPECT_EQ(csb.V, 0);
    }
    run(0, {0, 0x80, 0x40, 0}, {{16, key}}, Bytes(16, 7));
    EXPECT_EQ(csb.V, 0);
    EXPECT_EQ(target(16), Bytes(16, 0));
    // With AT clear the CPB cannot be read: no status.
    crb.AT = 0;
    // run does not set crb.AT, so it stays clear from here on; a case added after this one would
    // have to set it again.
    run(0, {0, 0x80, 0x10, 0}, {{16, key}}, Bytes(16, 7));
    EXPECT_EQ(csb.V, 0);
}

TEST_F(SymCrypto, DesAndTripleDes)
{
    const Bytes k = hex_bytes("133457799bbcdff1");
    const Bytes plain = hex_bytes("0123456789abcdef");
    run(1, {0, 0x80, 0, 0}, {{16, k}}, plain);
    expect_done();
    EXPECT_EQ(to_hex(target(8)), "85e813540f0ab405");
    // Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
    // cancel, so mode 2 must give the single DES result.
    Bytes k3 = k;
    k3.insert(k3.end(), k.begin(), k.end());
    k3.insert(k3.end(), k.begin(), k.end());
    run(1, {2, 0x80, 0, 0}, {{16, k3}}, plain);
    expect_done();
    EXPECT_EQ(to_hex(target(8)), "85e813540f0ab405");
    run(1, {0, 0x00, 0, 0}, {{16, k}}, hex_bytes("85e813540f0ab405"));
    EXPECT_EQ(target(8), plain);

    // CBC of 12 bytes padded by rule 1 with 0x80 (reference: the command-line tool over the
    // 16 bytes with three equal keys).
    const Bytes iv = hex_bytes("0001020304050607");
    clear_target();
    // The 12 bytes are filled with 80 00 00 00 to two 8-byte blocks. fdm 0x90 is encrypt (0x80)
    // with rule 1 (0x10), and in CBC the IV takes CPB 16, which moves the key to 32.
    run(1, {1, 0x90, 0, 0x80}, {{16, iv}, {32, k}}, text_bytes("0123456789ab"));
    expect_done();
    EXPECT_EQ(to_hex(target(16)), "b5cd6aa73beb0d4bfb9c784960cb8549");
    // The chaining value is written back even though the intermediate bit is clear; it is the last
    // 8-byte ciphertext block.
    EXPECT_EQ(to_hex(cpb(64, 8)), "fb9c784960cb8549");

    // The previous output has to go, or the final check that the refused mode wrote nothing would
    // fail on old data.
    clear_target();
    SinkCapture sink;
    run(1, {4, 0x80, 0, 0}, {{16, k}}, plain);
    EXPECT_NE(sink.text().find("DES/TDES: invalid mode"), std::string::npos);
    EXPECT_EQ(csb.V, 0);
    EXPECT_EQ(target(8), Bytes(8, 0));
}

TEST_F(SymCrypto, Rc4KeystreamsAndSavedState)
{
    const struct {
        uint8_t ks;
        const char *key, *stream;
    } cases[] = {{1, "0102030405", "b2396305f03dc027ccc3524a0a1118a8"},
                 {2, "0102030405060708", "97ab8a1bf0afb96132f2f67258da15a8"},
                 {3, "0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ks);
        // RC4 XORs its keystream with the source, so a source of zeros puts the bare keystream in
        // the target. Key sizes 1, 2 and 3 take 5, 8 and 16 key bytes.
        run(4, {0, 0, (uint8_t)(c.ks << 4), 0}, {{16, hex_bytes(c.key)}}, Bytes(16, 0), 16);
        expect_done();
        EXPECT_EQ(to_hex(target(16)), c.stream);
    }

    // 40 bytes in one pass, then 24 with the state saved and 16 continuing from it.
    Bytes message(40);
    for (size_t i = 0; i < message.size(); i++)
        message[i] = (uint8_t)(i * 7);
    const Bytes key = hex_bytes("0102030405");
    run(4, {0, 0, 0x10, 0}, {{16, key}}, message, 40);
    const Bytes whole = target(40);
    clear_target();
    // fdm 0x01 makes the engine keep its cipher state in the CPB after byte 24, and 0x02 in the
    // later request resumes from it. Nothing may overwrite that saved state in between.
    run(4, {0, 0x01, 0x10, 0}, {{16, key}}, Bytes(message.begin(), message.begin() + 24), 24);
    expect_done();
    // The first 24 bytes are taken out now because the continuing request writes its output from
    // the start of the same target.
    const Bytes first = target(24);
    // If the engine set itself up from the key again, these bytes would give another keystream and
    // the joined output would differ from the single pass.
    put(CPB_AT + 16, Bytes(16, 0xEE)); // the key is not used when continuing
    run(4, {0, 0x02, 0x10, 0}, {}, Bytes(message.begin() + 24, message.end()), 16);
    expect_done();
    Bytes joined = first;
    const Bytes second = target(16);
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(joined, whole);
}

TEST_F(SymCrypto, Rc4Refusals)
{
    // The target is one byte shorter than the 16-byte source. RC4 output is as long as its input,
    // so the request is refused with CC 13 before even the 15 bytes that fit are written.
    run(4, {0, 0, 0x10, 0}, {{16, Bytes(5, 1)}}, Bytes(16, 0), 15);
    EXPECT_EQ(csb.CC, 13u);
    EXPECT_EQ(target(16), Bytes(16, 0));
    SinkCapture sink;
    run(4, {1, 0, 0x10, 0}, {{16, Bytes(5, 1)}}, Bytes(16, 0), 16);
    EXPECT_EQ(csb.CC, 8u);
    EXPECT_NE(sink.text().find("RC4: invalid mode"), std::string::npos);
    // Key size 4 is outside the valid 1 to 3. Unlike AES, which leaves the status alone for this
    // size, RC4 reports CC 8.
    run(4, {0, 0, 0x40, 0}, {{16, Bytes(5, 1)}}, Bytes(16, 0), 16);
    EXPECT_EQ(csb.CC, 8u);
    EXPECT_NE(sink.text().find("RC4: invalid key"), std::string::npos);
}

namespace
{
// Builds the message length field as a big-endian number in the last 8 bytes, with zeros in front:
// 1024 bits end in 04 00. SHA-512 needs 16 bytes. The size must be at least 8, or the loop would
// index before the buffer.
Bytes bit_length(uint64_t bits, int bytes = 8)
{
    Bytes out(bytes, 0);
    for (int i = 0; i < 8; i++)
        out[bytes - 1 - i] = (uint8_t)(bits >> (8 * i));
    return out;
}
} // namespace

TEST_F(SymCrypto, HashesOfAbc)
{
    // Function 2 selects SHA-1, SHA-256 or SHA-512 by ds 1, 2 or 3, and function 3 is MD5. SHA-512
    // has a 16-byte length field and returns its digest at CPB 128 where the others use 64.
    const struct {
        uint32_t fc;
        uint8_t ds;
        int length_bytes, out_at, digest_bytes;
        const char *digest;
    } cases[] = {
        {2, 1, 8, 64, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {2, 2, 8, 64, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {2, 3, 16, 128, 64,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
         "e80e2a9ac94fa54ca49f"},
        {3, 0, 8, 64, 16, "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digest);
        // "abc" is 3 bytes, so the length given is 24 bits.
        run(c.fc, {0, 0, c.ds, 0}, {{16, bit_length(24, c.length_bytes)}}, text_bytes("abc"));
        expect_done();
        EXPECT_EQ(to_hex(cpb(c.out_at, c.digest_bytes)), c.digest);
        // The padding encodes the length the guest gives.
        run(c.fc, {0, 0, c.ds, 0}, {{16, bit_length(0, c.length_bytes)}}, text_bytes("abc"));
        expect_done();
        EXPECT_NE(to_hex(cpb(c.out_at, c.digest_bytes)), c.digest);
    }
}

TEST_F(SymCrypto, Sha256InTwoRequestsEqualsOnePass)
{
    Bytes message(128);
    for (size_t i = 0; i < message.size(); i++)
        message[i] = (uint8_t)i;
    // No length is passed, since intermediate data is whole blocks and gets no padding. The
    // chaining value comes back at CPB 64.
    run(2, {0, 0x01, 2, 0}, {}, Bytes(message.begin(), message.begin() + 64));
    expect_done();
    const Bytes chain = cpb(64, 32);
    // The chaining value is the state's words, each little-endian: after one block of 00..3f
    // the first word is fc99a2df.
    EXPECT_EQ(to_hex(Bytes(chain.begin(), chain.begin() + 4)), "dfa299fc");
    // The chaining value read from CPB 64 has to be handed in at 32. The length is that of the
    // whole message, 128 * 8 = 1024 bits, and not the 512 bits of this part, because the final
    // padding encodes the total.
    run(2, {0, 0x02, 2, 0}, {{16, bit_length(1024)}, {32, chain}}, Bytes(message.begin() + 64, message.end()));
    expect_done();
    EXPECT_EQ(to_hex(cpb(64, 32)), "471fb943aa23c511f6f72f8d1652d9c880cfa392ad80503120547703e56a2be5");
}

TEST_F(SymCrypto, HmacTestCaseOne)
{
    // The 20-byte key is zero-filled to the hash's block size, as HMAC requires; each case then
    // passes its first 64 or 128 bytes.
    Bytes key(128, 0);
    std::fill(key.begin(), key.begin() + 20, 0x0b);
    const struct {
        uint8_t ds;
        int block, out_at, digest_bytes, length_bytes;
        const char *mac;
    } cases[] = {
        {1, 64, 128, 20, 8, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {2, 64, 128, 32, 8, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {3, 128, 256, 64, 16,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1"
         "702e696c203a126854"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((int)c.ds);
        // The length is 64 bits for the 8 bytes of text alone. HMAC also hashes a key block in
        // front of the message, but the guest does not count it.
        run(2, {1, 0, c.ds, 0}, {{16, bit_length(64, c.length_bytes)}, {32, Bytes(key.begin(), key.begin() + c.block)}},
            text_bytes("Hi There"));
        expect_done();
        EXPECT_EQ(to_hex(cpb(c.out_at, c.digest_bytes)), c.mac);
    }
}

TEST_F(SymCrypto, HmacWithLongKeyAndInTwoRequests)
{
    // A key longer than the block is given by its digest: SHA-256 of 100 bytes of 0xaa.
    Bytes key = hex_bytes("a2d9e521de7743fc225b901446065f62559c93924d807ae82ad8c534b7e2956e");
    // The 32-byte digest takes the key's place and is zero-filled to the 64-byte block like a
    // short key.
    key.resize(64, 0);
    const Bytes message = text_bytes("Test Using Larger Than Block-Size Key - Hash Key First");
    run(2, {1, 0, 2, 0}, {{16, bit_length(message.size() * 8)}, {32, key}}, message);
    expect_done();
    const char *mac = "ae7784e245977b78cd7a9414f496ddbba31ea448bdd61e91c37f002c72f52442";
    EXPECT_EQ(to_hex(cpb(128, 32)), mac);

    // 128 bytes: 64 intermediate, then 64 continuing from the inner chaining value at CPB 96.
    Bytes data(128);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(255 - i);
    run(2, {1, 0, 2, 0}, {{16, bit_length(1024)}, {32, key}}, data);
    const Bytes one_pass = cpb(128, 32);
    // The intermediate request returns the inner chaining value at CPB 128, the place where a
    // finished MAC would be, so it has to be moved to 96 for the continuing request.
    run(2, {1, 0x01, 2, 0}, {{32, key}}, Bytes(data.begin(), data.begin() + 64));
    expect_done();
    const Bytes chain = cpb(128, 32);
    // The key is passed again because the outer hash at the end still needs it. The length covers
    // all 128 data bytes.
    run(2, {1, 0x02, 2, 0}, {{16, bit_length(1024)}, {32, key}, {96, chain}}, Bytes(data.begin() + 64, data.end()));
    expect_done();
    EXPECT_EQ(cpb(128, 32), one_pass);
}

TEST_F(SymCrypto, HashRefusals)
{
    run(2, {0, 0x01, 1, 0}, {}, Bytes(100, 1));
    // 100 bytes are not whole 64-byte blocks, so SHA-1 reports CC 3 as AES does. The same request
    // to MD5 below gives CC 8 instead.
    EXPECT_EQ(csb.CC, 3u);
    run(3, {0, 0x01, 0, 0}, {}, Bytes(100, 1));
    EXPECT_EQ(csb.CC, 8u);
    run(3, {1, 0, 0, 0}, {}, Bytes(3, 1));
    EXPECT_EQ(csb.CC, 8u);
    run(2, {0, 0, 4, 0}, {}, Bytes(3, 1));
    EXPECT_EQ(csb.CC, 8u);
    run(2, {2, 0, 1, 0}, {}, Bytes(3, 1));
    EXPECT_EQ(csb.CC, 8u);
    // CPB 64 is where a digest would be stored; still zero, it shows that none of the refused
    // requests produced one.
    EXPECT_EQ(cpb(64, 20), Bytes(20, 0));
}

TEST_F(SymCrypto, AesWithHmacAuthenticatesThenEncrypts)
{
    Bytes message(40);
    for (size_t i = 0; i < message.size(); i++)
        message[i] = (uint8_t)i;
    Bytes hmac_key(64, 0);
    std::fill(hmac_key.begin(), hmac_key.begin() + 20, 0x0b);
    Bytes iv(16), key(16);
    for (int i = 0; i < 16; i++) {
        iv[i] = (uint8_t)(0xA0 + i);
        key[i] = (uint8_t)(0x40 + i);
    }
    const std::vector<std::pair<uint64_t, Bytes>> fields = {
        {16, bit_length(320)}, {32, hmac_key}, {144, iv}, {160, key}};
    // The target needs 80 bytes: 40 of message and 32 of SHA-256 MAC make 72, and 8 of padding
    // complete five AES blocks. ks_ds 0x12 is key size 1 with digest 2.
    run(6, {9, 0x80, 0x12, 0}, fields, message, 80);
    expect_done();
    EXPECT_EQ(to_hex(cpb(192, 32)), "e85df26e87590a9817db0c96d0ffc91a2ec06934b960d682731c993751f447b8");
    EXPECT_EQ(to_hex(target(80)), "c2d5bf1dfc1ed50aff637ac96b1046be8b6fb25576f1a3157705877580b59818564dadd8df3be54c"
                                   "694599097c63bdd096545d7924b1802e04afdbf03d19a4289ad86441a63849fcd07329d155cf4781");

    clear_target();
    // The MAC of the first request is wiped so that the check below can show that the request with
    // the encrypt bit clear completes without computing one.
    put(CPB_AT + 192, Bytes(32, 0));
    run(6, {9, 0x00, 0x12, 0}, fields, message, 80);
    expect_done();
    EXPECT_EQ(target(80), Bytes(80, 0));
    EXPECT_EQ(cpb(192, 32), Bytes(32, 0));

    SinkCapture sink;
    // Key size 4 is not supported, so the engine prints a message and stores neither status nor
    // output.
    run(6, {9, 0x80, 0x42, 0}, fields, message, 80);
    EXPECT_NE(sink.text().find("Not supported these KS(0x4) and DS(0x2)"), std::string::npos) << sink.text();
    EXPECT_EQ(csb.V, 0);
    EXPECT_EQ(target(80), Bytes(80, 0));
}

} // namespace sym_crypto_test
