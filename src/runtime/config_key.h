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

// FNV-1a over the folded bytes.
struct FoldedKeyHash {
    size_t operator()(const char *key) const
    {
        uint64_t h = 14695981039346656037ull;
        for (const unsigned char *p = (const unsigned char *)key; *p; p++)
            h = (h ^ fold_key_char(*p)) * 1099511628211ull;
        return (size_t)h;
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
