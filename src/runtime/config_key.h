// Keys of the configuration store: hashing, equality and order of key texts without regard to
// ASCII case (as strcasecmp in the C locale), for indexes that need no folded copy of a key; and
// KeyText, a key composed from texts and numbers ("prefix/3/name") without a printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>

inline unsigned char fold_key_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// Eight bytes with their ASCII upper-case letters folded to lower case, all at once: a byte whose
// low seven bits lie in 'A'..'Z' and whose top bit is clear gains 0x20.
inline uint64_t fold_key_word(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t low7 = w & ~high;
    const uint64_t at_least_A = low7 + ones * (0x80 - 'A');
    const uint64_t above_Z = low7 + ones * (0x7F - 'Z');
    const uint64_t upper = at_least_A & ~above_Z & ~w & high;
    return w | (upper >> 2);
}

// A multiplicative hash over the folded key, eight bytes at a time (the last ones padded with
// zeros, the length mixed in).
struct FoldedKeyHash {
    size_t operator()(const char *key) const
    {
        size_t n = strlen(key);
        uint64_t h = 14695981039346656037ull ^ n;
        for (; n >= 8; key += 8, n -= 8) {
            uint64_t w;
            memcpy(&w, key, 8);
            h = (h ^ fold_key_word(w)) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        uint64_t w = 0;
        memcpy(&w, key, n);
        h = (h ^ fold_key_word(w)) * 0x9E3779B97F4A7C15ull;
        return (size_t)(h ^ h >> 32);
    }
};

struct FoldedKeyEqual {
    bool operator()(const char *a, const char *b) const { return strcasecmp(a, b) == 0; }
};

struct FoldedKeyLess {
    bool operator()(const char *a, const char *b) const { return strcasecmp(a, b) < 0; }
};

// A key built by appending parts; a key that does not fit its 256 bytes is marked too long (such
// a key can name no entry).
struct KeyText {
    char text[256];
    size_t length = 0;
    bool fits = true;

    KeyText() { text[0] = '\0'; }

    KeyText &add(const char *part)
    {
        if (!part) return *this;
        size_t n = strlen(part);
        if (length + n >= sizeof text) {
            fits = false;
            n = sizeof text - 1 - length;
        }
        memcpy(text + length, part, n);
        length += n;
        text[length] = '\0';
        return *this;
    }

    KeyText &add(int64_t number)
    {
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        uint64_t magnitude = number < 0 ? 0 - (uint64_t)number : (uint64_t)number;
        *--p = '\0';
        do {
            *--p = (char)('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (number < 0) *--p = '-';
        return add(p);
    }

    KeyText &add(int number) { return add((int64_t)number); }
};
