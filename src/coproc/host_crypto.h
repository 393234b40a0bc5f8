// The host crypto library's functions that the crypto engines call, loaded on the first call (see
// runtime/lazy_library.h) rather than with the program. Include this header instead of the
// library's own headers: after it, a call such as BN_new() goes through the loaded library.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include "runtime/lazy_library.h"

// The library file that matches the headers compiled against.
#define QUARN_CRYPTO_TEXT(v) #v
// The argument is expanded before it reaches the macro that applies #, so the version's value is
// quoted and not its macro name. If OPENSSL_SHLIB_VERSION expands to N, the adjacent literals join
// into "libcrypto.so.N".
#define QUARN_CRYPTO_FILE(v) "libcrypto.so." QUARN_CRYPTO_TEXT(v)
// The name is passed on as a bare token without an argument list, so the function-like macro of
// the same name below does not expand inside it.
#define QUARN_CRYPTO(name) QUARN_LAZY_FUNCTION(QUARN_CRYPTO_FILE(OPENSSL_SHLIB_VERSION), name)

// Each wrapper bears the name of the function it calls. The preprocessor does not expand a macro
// again inside its own expansion, so the inner name still means the library's function. Only a
// name followed by parentheses is replaced: taking a function's address bypasses the loader, and
// so does calling a function that has no line here. The library headers must stay included above
// these lines, or the macros would rewrite their declarations.
#define BN_CTX_free(...) QUARN_CRYPTO(BN_CTX_free)(__VA_ARGS__)
#define BN_CTX_new(...) QUARN_CRYPTO(BN_CTX_new)(__VA_ARGS__)
#define BN_GF2m_mod(...) QUARN_CRYPTO(BN_GF2m_mod)(__VA_ARGS__)
#define BN_GF2m_mod_inv(...) QUARN_CRYPTO(BN_GF2m_mod_inv)(__VA_ARGS__)
#define BN_MONT_CTX_free(...) QUARN_CRYPTO(BN_MONT_CTX_free)(__VA_ARGS__)
#define BN_MONT_CTX_new(...) QUARN_CRYPTO(BN_MONT_CTX_new)(__VA_ARGS__)
#define BN_MONT_CTX_set(...) QUARN_CRYPTO(BN_MONT_CTX_set)(__VA_ARGS__)
#define BN_add(...) QUARN_CRYPTO(BN_add)(__VA_ARGS__)
#define BN_bin2bn(...) QUARN_CRYPTO(BN_bin2bn)(__VA_ARGS__)
#define BN_bn2binpad(...) QUARN_CRYPTO(BN_bn2binpad)(__VA_ARGS__)
#define BN_cmp(...) QUARN_CRYPTO(BN_cmp)(__VA_ARGS__)
#define BN_free(...) QUARN_CRYPTO(BN_free)(__VA_ARGS__)
#define BN_is_odd(...) QUARN_CRYPTO(BN_is_odd)(__VA_ARGS__)
#define BN_is_zero(...) QUARN_CRYPTO(BN_is_zero)(__VA_ARGS__)
#define BN_lshift1(...) QUARN_CRYPTO(BN_lshift1)(__VA_ARGS__)
#define BN_mod_add(...) QUARN_CRYPTO(BN_mod_add)(__VA_ARGS__)
#define BN_mod_exp(...) QUARN_CRYPTO(BN_mod_exp)(__VA_ARGS__)
#define BN_mod_inverse(...) QUARN_CRYPTO(BN_mod_inverse)(__VA_ARGS__)
#define BN_mod_mul(...) QUARN_CRYPTO(BN_mod_mul)(__VA_ARGS__)
#define BN_mod_mul_montgomery(...) QUARN_CRYPTO(BN_mod_mul_montgomery)(__VA_ARGS__)
#define BN_mod_sub(...) QUARN_CRYPTO(BN_mod_sub)(__VA_ARGS__)
#define BN_mul(...) QUARN_CRYPTO(BN_mul)(__VA_ARGS__)
#define BN_new(...) QUARN_CRYPTO(BN_new)(__VA_ARGS__)
#define BN_nnmod(...) QUARN_CRYPTO(BN_nnmod)(__VA_ARGS__)
// The library's BN_num_bytes macro is built on this call, so it goes through the loader too: 521
// bits give (521 + 7) / 8 = 66 bytes.
#define BN_num_bits(...) QUARN_CRYPTO(BN_num_bits)(__VA_ARGS__)
#define BN_sub(...) QUARN_CRYPTO(BN_sub)(__VA_ARGS__)
#define BN_zero_ex(...) QUARN_CRYPTO(BN_zero_ex)(__VA_ARGS__)
#define EVP_CIPHER_CTX_free(...) QUARN_CRYPTO(EVP_CIPHER_CTX_free)(__VA_ARGS__)
#define EVP_CIPHER_CTX_new(...) QUARN_CRYPTO(EVP_CIPHER_CTX_new)(__VA_ARGS__)
#define EVP_CIPHER_CTX_set_padding(...) QUARN_CRYPTO(EVP_CIPHER_CTX_set_padding)(__VA_ARGS__)
#define EVP_CipherInit_ex(...) QUARN_CRYPTO(EVP_CipherInit_ex)(__VA_ARGS__)
#define EVP_CipherUpdate(...) QUARN_CRYPTO(EVP_CipherUpdate)(__VA_ARGS__)
// The cipher getters take no arguments; an empty __VA_ARGS__ leaves a plain () call.
#define EVP_aes_128_cbc(...) QUARN_CRYPTO(EVP_aes_128_cbc)(__VA_ARGS__)
#define EVP_aes_128_ecb(...) QUARN_CRYPTO(EVP_aes_128_ecb)(__VA_ARGS__)
#define EVP_aes_192_cbc(...) QUARN_CRYPTO(EVP_aes_192_cbc)(__VA_ARGS__)
#define EVP_aes_192_ecb(...) QUARN_CRYPTO(EVP_aes_192_ecb)(__VA_ARGS__)
#define EVP_aes_256_cbc(...) QUARN_CRYPTO(EVP_aes_256_cbc)(__VA_ARGS__)
#define EVP_aes_256_ecb(...) QUARN_CRYPTO(EVP_aes_256_ecb)(__VA_ARGS__)
#define EVP_des_ede3_cbc(...) QUARN_CRYPTO(EVP_des_ede3_cbc)(__VA_ARGS__)
#define EVP_des_ede3_ecb(...) QUARN_CRYPTO(EVP_des_ede3_ecb)(__VA_ARGS__)
// The digest contexts are structs that the caller declares with the layout from the headers, which
// is one reason why the loaded file has to match the headers compiled against.
#define MD5_Final(...) QUARN_CRYPTO(MD5_Final)(__VA_ARGS__)
#define MD5_Init(...) QUARN_CRYPTO(MD5_Init)(__VA_ARGS__)
#define MD5_Update(...) QUARN_CRYPTO(MD5_Update)(__VA_ARGS__)
#define SHA1_Final(...) QUARN_CRYPTO(SHA1_Final)(__VA_ARGS__)
#define SHA1_Init(...) QUARN_CRYPTO(SHA1_Init)(__VA_ARGS__)
#define SHA1_Update(...) QUARN_CRYPTO(SHA1_Update)(__VA_ARGS__)
#define SHA256_Final(...) QUARN_CRYPTO(SHA256_Final)(__VA_ARGS__)
#define SHA256_Init(...) QUARN_CRYPTO(SHA256_Init)(__VA_ARGS__)
#define SHA256_Update(...) QUARN_CRYPTO(SHA256_Update)(__VA_ARGS__)
#define SHA512_Final(...) QUARN_CRYPTO(SHA512_Final)(__VA_ARGS__)
#define SHA512_Init(...) QUARN_CRYPTO(SHA512_Init)(__VA_ARGS__)
#define SHA512_Update(...) QUARN_CRYPTO(SHA512_Update)(__VA_ARGS__)
