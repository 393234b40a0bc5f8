// Hash states whose chaining value and message bit count the engine sets directly: SHA-1,
// SHA-256, SHA-512 and MD5, and HMAC composed of an inner and an outer state.
//
// A chaining value in guest form is the state's words, each 32-bit word little-endian; a 64-bit
// word is two such words, the high half first.
#pragma once

#include <cstdint>
#include <memory>

enum class HashKind { SHA1, SHA256, SHA512, MD5 };

struct HashState;

struct HashStateDeleter {
    void operator()(HashState *state) const;
};
using HashStatePtr = std::unique_ptr<HashState, HashStateDeleter>;

HashStatePtr hash_new(HashKind kind);
// Digest (and chaining value) bytes, block bytes.
int hash_digest_bytes(HashKind kind);
int hash_block_bytes(HashKind kind);

void hash_init(HashState *state);
void hash_update(HashState *state, const uint8_t *data, uint64_t length);
// Replaces the chaining value (after hash_init) and drops any buffered bytes.
void hash_set_chaining(HashState *state, const uint8_t *value);
void hash_get_chaining(const HashState *state, uint8_t *value);
// Sets the message bit count to (high, low) and writes the standard digest.
void hash_final(HashState *state, uint64_t bits_high, uint64_t bits_low, uint8_t *digest);

// One HMAC request over a whole key block. With chain_in the inner state continues from that
// value; bits is the message bit length (high, low) without the key block. Intermediate requests
// give the inner chaining value, final ones the HMAC. Writes hash_digest_bytes bytes to out.
void hmac_run(HashKind kind, const uint8_t *key_block, const uint8_t *chain_in, const uint8_t *data,
              uint64_t length, uint64_t bits_high, uint64_t bits_low, bool intermediate, uint8_t *out);
