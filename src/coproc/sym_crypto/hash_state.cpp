// The low-level hash contexts are deprecated in favour of EVP, which cannot set a chaining value
// or a bit count; they are used in this file only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "coproc/sym_crypto/hash_state.h"

#include "coproc/host_crypto.h"

#include <cstring>
#include <vector>

// Holds one library context per hash kind and switches on kind to drive the matching one. A state
// goes from hash_new through an optional hash_set_chaining and any hash_update calls to either
// hash_get_chaining, for a message that continues later, or hash_final. The caller supplies the
// total bit count at the end because a resumed state has not seen the earlier parts of its
// message. hmac_run builds both HMAC passes from these same calls.
struct HashState {
    HashKind kind;
    SHA_CTX sha1;
    SHA256_CTX sha256;
    SHA512_CTX sha512;
    MD5_CTX md5;
};

namespace
{
// Assembling the word from single bytes makes the result independent of host byte order and
// alignment.
uint32_t get_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
} // namespace

// The delete has to sit where HashState is complete; the header only declares the type, so other
// files hold it through this deleter.
void HashStateDeleter::operator()(HashState *state) const
{
    delete state;
}

HashStatePtr hash_new(HashKind kind)
{
    HashStatePtr state(new HashState{});
    state->kind = kind;
    hash_init(state.get());
    return state;
}

int hash_digest_bytes(HashKind kind)
{
    switch (kind) {
    case HashKind::SHA1: return 20;
    case HashKind::SHA256: return 32;
    case HashKind::SHA512: return 64;
    case HashKind::MD5: return 16;
    }
    return 0;
}

int hash_block_bytes(HashKind kind)
{
    return kind == HashKind::SHA512 ? 128 : 64;
}

void hash_init(HashState *s)
{
    switch (s->kind) {
    case HashKind::SHA1: SHA1_Init(&s->sha1); break;
    case HashKind::SHA256: SHA256_Init(&s->sha256); break;
    case HashKind::SHA512: SHA512_Init(&s->sha512); break;
    case HashKind::MD5: MD5_Init(&s->md5); break;
    }
}

void hash_update(HashState *s, const uint8_t *data, uint64_t length)
{
    switch (s->kind) {
    case HashKind::SHA1: SHA1_Update(&s->sha1, data, length); break;
    case HashKind::SHA256: SHA256_Update(&s->sha256, data, length); break;
    case HashKind::SHA512: SHA512_Update(&s->sha512, data, length); break;
    case HashKind::MD5: MD5_Update(&s->md5, data, length); break;
    }
}

// Replaces only the state words and the count of buffered bytes. The library's own bit count keeps
// its old value, which does no harm because hash_final overwrites it. For SHA-1, bytes 01 23 45 67
// load h0 as 0x67452301.
void hash_set_chaining(HashState *s, const uint8_t *v)
{
    switch (s->kind) {
    case HashKind::SHA1: {
        SHA_CTX &c = s->sha1;
        c.h0 = get_le32(v);
        c.h1 = get_le32(v + 4);
        c.h2 = get_le32(v + 8);
        c.h3 = get_le32(v + 12);
        c.h4 = get_le32(v + 16);
        c.num = 0;
        break;
    }
    case HashKind::SHA256:
        for (int i = 0; i < 8; i++)
            s->sha256.h[i] = get_le32(v + 4 * i);
        s->sha256.num = 0;
        break;
    case HashKind::SHA512:
        // The high half comes first but each half is little-endian: 04 03 02 01 08 07 06 05 loads
        // as 0x0102030405060708.
        for (int i = 0; i < 8; i++)
            s->sha512.h[i] = (uint64_t)get_le32(v + 8 * i) << 32 | get_le32(v + 8 * i + 4);
        s->sha512.num = 0;
        break;
    case HashKind::MD5:
        s->md5.A = get_le32(v);
        s->md5.B = get_le32(v + 4);
        s->md5.C = get_le32(v + 8);
        s->md5.D = get_le32(v + 12);
        s->md5.num = 0;
        break;
    }
}

// The words cover whole processed blocks only. Bytes still waiting in a partial block are not
// included, so the data fed in must be a multiple of the block size for the value to be resumable.
void hash_get_chaining(const HashState *s, uint8_t *v)
{
    switch (s->kind) {
    case HashKind::SHA1: {
        const SHA_CTX &c = s->sha1;
        const uint32_t h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
        for (int i = 0; i < 5; i++)
            put_le32(v + 4 * i, h[i]);
        break;
    }
    case HashKind::SHA256:
        for (int i = 0; i < 8; i++)
            put_le32(v + 4 * i, s->sha256.h[i]);
        break;
    case HashKind::SHA512:
        for (int i = 0; i < 8; i++) {
            put_le32(v + 8 * i, (uint32_t)(s->sha512.h[i] >> 32));
            put_le32(v + 8 * i + 4, (uint32_t)s->sha512.h[i]);
        }
        break;
    case HashKind::MD5:
        put_le32(v, s->md5.A);
        put_le32(v + 4, s->md5.B);
        put_le32(v + 8, s->md5.C);
        put_le32(v + 12, s->md5.D);
        break;
    }
}

// The library appends its count fields as the message length, so setting them just before the
// final call decides the length that is hashed. The contexts with 64-bit counts split bits_low and
// ignore bits_high: 0x100000200 becomes Nh = 1, Nl = 0x200.
void hash_final(HashState *s, uint64_t bits_high, uint64_t bits_low, uint8_t *digest)
{
    switch (s->kind) {
    case HashKind::SHA1:
        s->sha1.Nl = (uint32_t)bits_low;
        s->sha1.Nh = (uint32_t)(bits_low >> 32);
        SHA1_Final(digest, &s->sha1);
        break;
    case HashKind::SHA256:
        s->sha256.Nl = (uint32_t)bits_low;
        s->sha256.Nh = (uint32_t)(bits_low >> 32);
        SHA256_Final(digest, &s->sha256);
        break;
    case HashKind::SHA512:
        s->sha512.Nl = bits_low;
        s->sha512.Nh = bits_high;
        SHA512_Final(digest, &s->sha512);
        break;
    case HashKind::MD5:
        s->md5.Nl = (uint32_t)bits_low;
        s->md5.Nh = (uint32_t)(bits_low >> 32);
        MD5_Final(digest, &s->md5);
        break;
    }
}

void hmac_run(HashKind kind, const uint8_t *key_block, const uint8_t *chain_in, const uint8_t *data,
              uint64_t length, uint64_t bits_high, uint64_t bits_low, bool intermediate, uint8_t *out)
{
    const int block = hash_block_bytes(kind);
    std::vector<uint8_t> pad(block);
    for (int i = 0; i < block; i++)
        pad[i] = key_block[i] ^ 0x36;
    HashStatePtr inner = hash_new(kind);
    hash_update(inner.get(), pad.data(), block);
    // A resumed value already covers the inner key block, so it replaces the state that the pad
    // has just produced. It must be set before the data is added.
    if (chain_in) hash_set_chaining(inner.get(), chain_in);
    hash_update(inner.get(), data, length);
    // An intermediate result stops at the inner state; the outer pass belongs to the final
    // request, which needs the key block again.
    if (intermediate) {
        hash_get_chaining(inner.get(), out);
        return;
    }
    // The inner count covers the key block as well as the message, carrying into the high half
    // (for the 64-bit counts of SHA-1, SHA-256 and MD5 the split into halves is hash_final's).
    const uint64_t low = bits_low + (uint64_t)block * 8;
    // The sum wrapped if it is smaller than bits_low. For a 3-byte message under SHA-256, low is
    // 24 + 512 = 536 and nothing carries.
    const uint64_t high = bits_high + (low < bits_low ? 1 : 0);
    uint8_t d[64];
    hash_final(inner.get(), high, low, d);
    for (int i = 0; i < block; i++)
        pad[i] = key_block[i] ^ 0x5c;
    HashStatePtr outer = hash_new(kind);
    hash_update(outer.get(), pad.data(), block);
    hash_update(outer.get(), d, hash_digest_bytes(kind));
    // The outer message is always one pad block plus the inner digest, for SHA-256 (64 + 32) * 8 =
    // 768 bits.
    hash_final(outer.get(), 0, (uint64_t)(block + hash_digest_bytes(kind)) * 8, out);
}
