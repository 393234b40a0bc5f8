// Ciphers over EVP: single DES runs as EDE with three equal keys, so the default provider serves
// it; RC4 is our own because resuming a request needs the state as bytes.
#include "coproc/sym_crypto/crypto_backend.h"

#include "coproc/host_crypto.h"

#include <climits>
#include <cstring>

namespace
{
// Runs AES and DES requests through short-lived EVP contexts, and RC4 over a byte state that the
// caller holds. crypto_aes and crypto_des pick a cipher from the key size and from whether an iv
// is given, pass the whole buffer to run_cipher, then leave the next chaining block in iv so that
// a later call can continue the CBC message. rc4_crypt needs a state filled by rc4_set_key or
// restored by the caller.
int run_cipher(const EVP_CIPHER *cipher, const uint8_t *key, const uint8_t *iv, int encrypt, const uint8_t *in,
               uint8_t *out, uint64_t length)
{
    if (length > (uint64_t)INT_MAX) return 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return 0;
    int n = 0;
    // With padding off, whole blocks all come out of the update call, so output length equals
    // input length and no final call is needed.
    const int ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt) == 1 &&
                   EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                   (length == 0 || EVP_CipherUpdate(ctx, out, &n, in, (int)length) == 1);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

int crypto_aes(const uint8_t *key, int key_bytes, uint8_t *iv, int encrypt, const uint8_t *in, uint8_t *out,
               uint64_t length)
{
    const EVP_CIPHER *cipher = nullptr;
    switch (key_bytes) {
    case 16: cipher = iv ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
    case 24: cipher = iv ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
    case 32: cipher = iv ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
    default: return 0;
    }
    if (length % 16) return 0;
    // The input may be the output buffer; keep the last input block for the decrypting chain.
    uint8_t last_in[16] = {};
    if (iv && length >= 16) memcpy(last_in, in + length - 16, 16);
    if (!run_cipher(cipher, key, iv, encrypt, in, out, length)) return 0;
    // The next iv is the last ciphertext block: the output's when encrypting, the saved input's
    // when decrypting. An empty request leaves iv unchanged.
    if (iv && length >= 16) memcpy(iv, encrypt ? out + length - 16 : last_in, 16);
    return 1;
}

int crypto_des(const uint8_t *k1, const uint8_t *k2, const uint8_t *k3, uint8_t *iv, int encrypt,
               const uint8_t *in, uint8_t *out, uint64_t length)
{
    if (length % 8) return 0;
    uint8_t key[24];
    memcpy(key, k1, 8);
    // A missing key becomes k1. With three equal keys the encrypt and decrypt passes cancel, which
    // leaves single DES.
    memcpy(key + 8, k2 ? k2 : k1, 8);
    memcpy(key + 16, k3 ? k3 : k1, 8);
    uint8_t last_in[8] = {};
    if (iv && length >= 8) memcpy(last_in, in + length - 8, 8);
    const EVP_CIPHER *cipher = iv ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
    if (!run_cipher(cipher, key, iv, encrypt, in, out, length)) return 0;
    if (iv && length >= 8) memcpy(iv, encrypt ? out + length - 8 : last_in, 8);
    return 1;
}

void rc4_set_key(RC4_State *state, const uint8_t *key, int key_bytes)
{
    for (int n = 0; n < 256; n++)
        state->S[n] = (uint8_t)n;
    uint8_t j = 0;
    for (int n = 0; n < 256; n++) {
        // Short keys repeat: with 5 bytes, n = 7 takes key[2]. key_bytes must not be 0.
        j = (uint8_t)(j + state->S[n] + key[n % key_bytes]);
        const uint8_t t = state->S[n];
        state->S[n] = state->S[j];
        state->S[j] = t;
    }
    state->i = 0;
    state->j = 0;
}

void rc4_crypt(RC4_State *state, const uint8_t *in, uint8_t *out, uint64_t length)
{
    uint8_t i = state->i, j = state->j;
    for (uint64_t n = 0; n < length; n++) {
        i = (uint8_t)(i + 1);
        j = (uint8_t)(j + state->S[i]);
        const uint8_t t = state->S[i];
        state->S[i] = state->S[j];
        state->S[j] = t;
        // in[n] is read before out[n] is written, so both may be the same buffer.
        out[n] = in[n] ^ state->S[(uint8_t)(state->S[i] + state->S[j])];
    }
    state->i = i;
    state->j = j;
}
