// Keys of the configuration store: hashing, equality and order of key texts without regard to
// ASCII case (as strcasecmp in the C locale), for indexes that need no folded copy of a key;
// FoldedKeyTable, keys numbered without regard to case; and KeyText, a key composed from texts and
// numbers ("prefix/3/name") without a printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <vector>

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

// A multiplicative hash over the key's n bytes folded, eight bytes at a time (the last ones padded
// with zeros, the length mixed in).
inline uint64_t fold_key_hash(const char *key, size_t n)
{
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
    return h ^ h >> 32;
}

// Whether the n bytes of a and of b are the same when folded, eight at a time.
inline bool fold_key_equal(const char *a, const char *b, size_t n)
{
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        uint64_t wa, wb;
        memcpy(&wa, a, 8);
        memcpy(&wb, b, 8);
        if (wa != wb && fold_key_word(wa) != fold_key_word(wb)) return false;
    }
    uint64_t wa = 0, wb = 0;
    memcpy(&wa, a, n);
    memcpy(&wb, b, n);
    return fold_key_word(wa) == fold_key_word(wb);
}

struct FoldedKeyHash {
    size_t operator()(const char *key) const { return (size_t)fold_key_hash(key, strlen(key)); }
};

struct FoldedKeyEqual {
    bool operator()(const char *a, const char *b) const { return strcasecmp(a, b) == 0; }
};

struct FoldedKeyLess {
    bool operator()(const char *a, const char *b) const { return strcasecmp(a, b) < 0; }
};

// Keys numbered without regard to case, in one array probed from the folded hash: a look-up hashes
// the key once and compares texts only where the whole hash and the length agree, and a key that
// is not there ends at the first empty slot. The key texts are the caller's and must outlive it.
class FoldedKeyTable {
public:
    static constexpr uint32_t none = UINT32_MAX;

    // The number of the key in any case, or none.
    uint32_t find(const char *key) const
    {
        const size_t n = strlen(key);
        return find(key, n, fold_key_hash(key, n));
    }

    // Numbers a key the table does not hold in any case; false (nothing done) where it does.
    bool add(const char *key, uint32_t number)
    {
        const size_t n = strlen(key);
        const uint64_t hash = fold_key_hash(key, n);
        if (find(key, n, hash) != none) return false;
        if (2 * (count + 1) > slots.size()) grow();
        place({hash, key, (uint32_t)n, number});
        count++;
        return true;
    }

    size_t size() const { return count; }

private:
    struct Slot {
        uint64_t hash;
        const char *text; // null in an empty slot
        uint32_t length;
        uint32_t number;
    };
    std::vector<Slot> slots; // a power of 2 of them, at most half full
    size_t count = 0;

    uint32_t find(const char *key, size_t n, uint64_t hash) const
    {
        if (slots.empty()) return none;
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = slots[i];
            if (!slot.text) return none;
            if (slot.hash == hash && slot.length == n && fold_key_equal(slot.text, key, n)) return slot.number;
        }
    }

    void place(const Slot &slot)
    {
        const size_t mask = slots.size() - 1;
        size_t i = slot.hash & mask;
        while (slots[i].text)
            i = (i + 1) & mask;
        slots[i] = slot;
    }

    void grow()
    {
        std::vector<Slot> old(slots.empty() ? 64 : 2 * slots.size(), Slot{0, nullptr, 0, 0});
        old.swap(slots);
        for (const Slot &slot : old)
            if (slot.text) place(slot);
    }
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
