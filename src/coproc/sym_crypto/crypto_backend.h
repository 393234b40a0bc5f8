// The ciphers of the symmetric crypto engine over the host crypto library: AES and DES/triple
// DES in ECB or CBC without padding, and RC4 with an open state that requests save and resume.
#pragma once

#include <cstdint>

// AES of length bytes (a multiple of 16) with a 16/24/32-byte key; CBC when iv is given, which is
// left holding the last ciphertext block. 1 done, 0 failed.
int crypto_aes(const uint8_t *key, int key_bytes, uint8_t *iv, int encrypt, const uint8_t *in, uint8_t *out,
               uint64_t length);
// DES (one key) or triple DES (three keys) of length bytes (a multiple of 8), parity unchecked;
// CBC when iv is given (8 bytes, updated to the last ciphertext block). 1 done, 0 failed.
int crypto_des(const uint8_t *k1, const uint8_t *k2, const uint8_t *k3, uint8_t *iv, int encrypt,
               const uint8_t *in, uint8_t *out, uint64_t length);

struct RC4_State {
    uint8_t S[256];
    uint8_t i, j;
};
void rc4_set_key(RC4_State *state, const uint8_t *key, int key_bytes);
void rc4_crypt(RC4_State *state, const uint8_t *in, uint8_t *out, uint64_t length);
