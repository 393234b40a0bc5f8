// Random integer operands for the differential tests of the engines: edge values, small numbers,
// sign-extended words and random doublewords.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>

// Draws once to choose among four equally likely kinds and, in each, once more for the value, so
// boundary cases turn up far more often than in plain random numbers. The caller owns the
// generator: the same seed and calls repeat the same operands.
inline uint64_t random_operand(std::mt19937_64 &random)
{
    static const uint64_t edges[] = {0,
                                     1,
                                     ~0ull,
                                     0x7FFFFFFFull,
                                     0x80000000ull,
                                     0xFFFFFFFFull,
                                     0x7FFFFFFFFFFFFFFFull,
                                     0x8000000000000000ull,
                                     0x00000001FFFFFFFFull,
                                     0xFFFFFFFF80000000ull,
                                     0xFFFFFFFF7FFFFFFFull,
                                     0x0000000100000000ull};
    switch (random() % 4) {
    case 0:
        return edges[random() % std::size(edges)];
    case 1:
        // Gives 0 to 69, which passes both 32 and 64.
        return random() % 70;
    case 2:
        // Keeps the low 32 bits and copies their sign upward: 0x80000000 becomes
        // 0xFFFFFFFF80000000.
        return (uint64_t)(int64_t)(int32_t)random();
    default:
        return random();
    }
}
