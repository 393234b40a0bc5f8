// The gzip CRC-32 folded 64 bytes at a time with carry-less multiplication, the rest by zlib.
#include "runtime/crc32_fast.h"

#include <immintrin.h>
#include <zlib.h>

namespace
{

// The constants of the bit-reflected CRC-32 polynomial: x^(4*128+32) and x^(4*128-32) mod P (the
// fold of four lanes over 64 bytes), x^(128+32) and x^(128-32) mod P (one lane over 16 bytes),
// x^64 mod P (128 bits to 64), and P with its Barrett quotient (64 bits to 32).
alignas(16) const uint64_t FOLD_BY_FOUR[] = {0x0154442bd4, 0x01c6e41596};
alignas(16) const uint64_t FOLD_BY_ONE[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) const uint64_t FOLD_TO_64[] = {0x0163cd6124, 0x0000000000};
alignas(16) const uint64_t BARRETT[] = {0x01db710641, 0x01f7011641};

// `into` carried 128 bits on and added to the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i into, __m128i next, __m128i k)
{
    const __m128i low = _mm_clmulepi64_si128(into, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(into, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

inline __m128i block(const unsigned char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// The CRC register (not inverted) after `length` bytes, a multiple of 16 of at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold_blocks(const unsigned char *bytes, size_t length,
                                                              uint32_t crc)
{
    __m128i x1 = _mm_xor_si128(block(bytes), _mm_cvtsi32_si128((int)crc));
    __m128i x2 = block(bytes + 16), x3 = block(bytes + 32), x4 = block(bytes + 48);
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(FOLD_BY_FOUR));
    for (bytes += 64, length -= 64; length >= 64; bytes += 64, length -= 64) {
        x1 = fold(x1, block(bytes), k);
        x2 = fold(x2, block(bytes + 16), k);
        x3 = fold(x3, block(bytes + 32), k);
        x4 = fold(x4, block(bytes + 48), k);
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i *>(FOLD_BY_ONE));
    x1 = fold(fold(fold(x1, x2, k), x3, k), x4, k);
    for (; length >= 16; bytes += 16, length -= 16)
        x1 = fold(x1, block(bytes), k);
    // 128 bits to 64, then Barrett's reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(FOLD_TO_64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
    k = _mm_load_si128(reinterpret_cast<const __m128i *>(BARRETT));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), k, 0x00);
    return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x1, q), 1);
}

bool host_folds()
{
    static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return folds;
}

} // namespace

uint32_t CRC32_Fast(uint32_t crc, const unsigned char *bytes, size_t length)
{
    if (length >= 64 && host_folds()) {
        const size_t whole = length & ~(size_t)15;
        crc = ~fold_blocks(bytes, whole, ~crc);
        bytes += whole;
        length -= whole;
    }
    return (uint32_t)crc32_z(crc, bytes, length);
}
