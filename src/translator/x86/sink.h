// The code sink: an append-only byte buffer with a write cursor over memory it does not own.
// Generated host code goes through sink_emit1 byte by byte, through sink_emit a whole
// instruction at a time (one room check) or through sink_emit_bytes from a list given in place. A
// sink that runs out of room reports the fatal error once per dropped byte and remembers that it
// overflowed, so that what was written into it is never entered.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

struct sink {
    uint64_t cursor;    // host address of the next byte
    uint64_t remaining; // bytes that may still be appended
    uint64_t size;      // the size given at initialisation (for the overflow message)
    int32_t overflow;   // set when a byte found no room; the cursor no longer moves
};

void sink_init(sink *s, void *start, uint64_t size);

// The host address at which the next byte goes.
inline uint64_t sink_xpc(const sink *s)
{
    return s->cursor;
}

// Reports "sink_emit1 : sink (%lld) is full" and marks the sink overflowed.
void sink_full(sink *s);

// Appends the low 8 bits of byte; a full sink drops it (see sink_full).
inline void sink_emit1(sink *s, uint32_t byte)
{
    if (__builtin_expect(s->remaining == 0, 0)) {
        sink_full(s);
        return;
    }
    *reinterpret_cast<uint8_t *>(s->cursor) = (uint8_t)byte;
    s->cursor++;
    s->remaining--;
}

// Appends bytes one at a time through sink_emit1: what sink_emit does when the sink is short of
// room, so that the bytes that fit go in and every dropped one is reported.
void sink_emit_each(sink *s, const uint8_t *bytes, unsigned n);

// Appends n bytes (at most 16) with one room check; writes nothing past the n bytes.
inline void sink_emit(sink *s, const uint8_t *bytes, unsigned n)
{
    if (__builtin_expect(s->remaining < n, 0)) {
        sink_emit_each(s, bytes, n);
        return;
    }
    uint8_t *d = reinterpret_cast<uint8_t *>(s->cursor);
    // Two overlapping copies cover any length from 4 to 16 without a loop.
    if (n >= 8) {
        memcpy(d, bytes, 8);
        memcpy(d + n - 8, bytes + n - 8, 8);
    } else if (n >= 4) {
        memcpy(d, bytes, 4);
        memcpy(d + n - 4, bytes + n - 4, 4);
    } else {
        for (unsigned i = 0; i < n; i++)
            d[i] = bytes[i];
    }
    s->cursor += n;
    s->remaining -= n;
}

// Appends bytes given in place: up to 16 with one room check, a longer list 16 at a time.
inline void sink_emit_bytes(sink *s, std::initializer_list<uint8_t> list)
{
    const uint8_t *p = list.begin();
    unsigned n = (unsigned)list.size();
    for (; n > 16; p += 16, n -= 16)
        sink_emit(s, p, 16);
    sink_emit(s, p, n);
}

// Bytes gathered before they go to the sink at once: one instruction (sink_bytes), or a short
// sequence of them (sink_run, 16 bytes to a room check).
template <unsigned N> struct sink_bytes_n {
    uint8_t b[N];
    unsigned n = 0;
    void put(uint32_t byte) { b[n++] = (uint8_t)byte; }
    void put32(uint32_t value)
    {
        memcpy(b + n, &value, 4); // little-endian host
        n += 4;
    }
    void put64(uint64_t value)
    {
        memcpy(b + n, &value, 8);
        n += 8;
    }
    void put(std::initializer_list<uint8_t> list)
    {
        // An empty list's begin() may be null, which memcpy must not be given.
        if (list.size() != 0) memcpy(b + n, list.begin(), list.size());
        n += (unsigned)list.size();
    }
    void to(sink *s) const
    {
        unsigned at = 0;
        if constexpr (N > 16)
            for (; n - at > 16; at += 16)
                sink_emit(s, b + at, 16);
        sink_emit(s, b + at, n - at);
    }
};
using sink_run = sink_bytes_n<64>;

// One instruction (up to 16 bytes) gathered in a pair of registers rather than in memory: the
// bytes go to the sink as whole words built from them, so that no wide load reads back narrow
// stores just made (which would stall the host for each instruction emitted).
struct sink_bytes {
    unsigned __int128 bits = 0; // byte k in bits 8k .. 8k + 7
    unsigned n = 0;
    void put(uint32_t byte)
    {
        bits |= (unsigned __int128)(uint8_t)byte << (8 * n);
        n++;
    }
    void put32(uint32_t value)
    {
        bits |= (unsigned __int128)value << (8 * n);
        n += 4;
    }
    void put64(uint64_t value)
    {
        bits |= (unsigned __int128)value << (8 * n);
        n += 8;
    }
    void put(std::initializer_list<uint8_t> list)
    {
        for (uint8_t byte : list)
            put(byte);
    }
    void to(sink *s) const
    {
        if (__builtin_expect(s->remaining < n, 0)) {
            uint8_t b[16];
            for (unsigned i = 0; i < n; i++)
                b[i] = (uint8_t)(bits >> (8 * i));
            sink_emit_each(s, b, n);
            return;
        }
        uint8_t *d = reinterpret_cast<uint8_t *>(s->cursor);
        // Two overlapping stores cover any length from 4 to 16, as in sink_emit.
        if (n >= 8) {
            const uint64_t first = (uint64_t)bits, last = (uint64_t)(bits >> (8 * (n - 8)));
            memcpy(d, &first, 8);
            memcpy(d + n - 8, &last, 8);
        } else if (n >= 4) {
            const uint32_t first = (uint32_t)bits, last = (uint32_t)(bits >> (8 * (n - 4)));
            memcpy(d, &first, 4);
            memcpy(d + n - 4, &last, 4);
        } else {
            for (unsigned i = 0; i < n; i++)
                d[i] = (uint8_t)(bits >> (8 * i));
        }
        s->cursor += n;
        s->remaining -= n;
    }
};
