// The resumable DEFLATE decoder (see inflate.h).
#include "coproc/cmp/inflate.h"

#include <cstddef>
#include <cstring>

#include "coproc/completion.h"
#include "coproc/cop.h"
#include "runtime/alloc.h"

namespace
{
// Decoding states.
enum : int32_t {
    // InflateHdrReset zeroes the record, so the starting state must stay 0. The number is stored
    // in the record between calls.
    S_START = 0,
    S_FINAL_BIT = 1,
    S_BLOCK_TYPE = 2,
    S_STORED_HEADER = 3,
    S_HLIT = 4,
    S_HDIST = 5,
    S_HCLEN = 6,
    S_CODELEN_LENGTHS = 7,
    S_LENGTHS = 8,
    S_END_OF_BLOCK = 9,
    S_LITLEN = 10,
    S_LITERAL = 11,
    S_LENGTH_EXTRA = 12,
    S_DISTANCE = 13,
    S_DISTANCE_EXTRA = 14,
    S_COPY = 15,
    S_STORED_COPY = 16,
};

// Indexed by symbol - 257. Symbol 266 gives index 9: base 13 with one extra bit, so a length of 13
// or 14.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol. Symbol 10 gives base 33 with four extra bits, so distances 33 to
// 48.
constexpr uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// A dynamic header sends the code-length lengths in this order. If it sends only four, they belong
// to symbols 16, 17, 18 and 0.
constexpr uint8_t CODELEN_ORDER[INFLATE_CODELEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Both are negative so that they cannot be taken for a symbol. NEED_BITS means try again with
// another byte, INVALID ends the stream.
constexpr int NEED_BITS = -2;
constexpr int INVALID = -1;

// Decodes one symbol from the pending bits without taking them; used gets its length.
int decode(const InflateCode *code, uint32_t bits, int32_t available, int32_t *used)
{
    // Codes arrive top bit first, so value grows by one bit per length; first is the lowest code
    // of that length and index its place in symbol. With the fixed literal code, bits 01110001
    // reach length 8 with value 113, first 48 and index 24, giving symbol[89], which is 65.
    int32_t value = 0, first = 0, index = 0;
    for (int32_t len = 1; len <= INFLATE_MAX_BITS; len++) {
        // Nothing has been taken yet, so the caller can return and decode the same symbol again
        // from its first bit.
        if (len > available) return NEED_BITS;
        value |= (int32_t)((bits >> (len - 1)) & 1);
        const int32_t count = code->count[len];
        if (value - count < first) {
            *used = len;
            return code->symbol[index + (value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    // Only an incomplete code gets here, for example a lone 1-bit distance code when the other bit
    // value arrives.
    return INVALID;
}

// A view for one ParseInflate call. All progress must live in the record s, because this object is
// gone before the next call.
struct Decoder {
    CSB_s *csb;
    const InflateFixed *fixed;
    InflateHdr *s;
    InflateOutput *out;

    bool have(int32_t n) const { return s->bit_count >= n; }
    uint32_t peek(int32_t n) const { return n ? s->bit_buffer & ((1u << n) - 1) : 0; }
    void drop(int32_t n)
    {
        // Shifting a 32-bit value by 32 is undefined in C++, and the stored-block header drops
        // exactly 32 bits.
        s->bit_buffer = n >= 32 ? 0 : s->bit_buffer >> n;
        s->bit_count -= n;
    }
    uint32_t take(int32_t n)
    {
        const uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // The fixed tables stay with the caller and are chosen by a flag, so the record needs no
    // pointer to them.
    const InflateCode *litlen() const { return s->fixed_codes ? &fixed->litlen : &s->litlen; }
    const InflateCode *dist() const { return s->fixed_codes ? &fixed->dist : &s->dist; }

    // With code 0 the CSB record is left alone and only the status tells of the failure.
    void fail(uint32_t code = 0)
    {
        s->status = INFLATE_ERROR;
        if (code) UpdateCSB_byResult(csb, code, 0, 0, 0);
    }

    void hand_over(uint32_t from, uint32_t to)
    {
        // After fail the last flush writes nothing, though pieces sent earlier by a full window
        // stay in the output.
        if (s->status == INFLATE_WORKING || s->status == INFLATE_DONE)
            outputdata(s->window + from, to - from, out);
    }
    // After one new window byte: a full window of unflushed bytes goes to the output.
    void flush_one()
    {
        // A byte has just been added, so end meeting flushed means 32768 waiting bytes, not none.
        // With both at 100, bytes 100 to 32767 go out first, then 0 to 99. They must leave now, as
        // the next put overwrites the oldest.
        s->end = (s->end + 1) % INFLATE_WINDOW_BYTES;
        if (s->end != s->flushed) return;
        hand_over(s->flushed, INFLATE_WINDOW_BYTES);
        hand_over(0, s->end);
    }
    // At the end of a call: what is left, in one piece or two when it wraps.
    void flush_end()
    {
        // Here equal indexes mean nothing is waiting, since flush_one has already emptied a full
        // window. With flushed 32000 and end 500, 768 bytes go out, then 500.
        if (s->end >= s->flushed) {
            hand_over(s->flushed, s->end);
        } else {
            hand_over(s->flushed, INFLATE_WINDOW_BYTES);
            hand_over(0, s->end);
        }
        // Without this the next call would hand over the same bytes again.
        s->flushed = s->end;
    }
    void put(uint8_t byte)
    {
        // first_pass stops at the window size and wrapped takes over as the write index. Their sum
        // modulo the window size is therefore the next write position in both phases, which S_COPY
        // relies on.
        if (s->first_pass < INFLATE_WINDOW_BYTES) {
            s->window[s->first_pass++] = byte;
        } else {
            s->window[s->wrapped] = byte;
            s->wrapped = (s->wrapped + 1) % INFLATE_WINDOW_BYTES;
        }
        flush_one();
    }

    // Runs the states on the pending bits; false when the call must end.
    bool run()
    {
        // One byte may carry the decoder through several states. A state that lacks bits returns
        // true with its progress in the record, so the next byte, even in a later call, resumes
        // there.
        for (;;) {
            switch (s->state) {
            case S_START:
                s->state = S_FINAL_BIT;
                break;
            case S_FINAL_BIT:
                if (!have(1)) return true;
                s->last_block = (uint8_t)take(1);
                s->state = S_BLOCK_TYPE;
                break;
            case S_BLOCK_TYPE: {
                if (!have(2)) return true;
                const uint32_t type = take(2);
                if (type == 0) {
                    // Stored data starts on a byte boundary. Input is loaded in whole bytes, so
                    // bit_count & 7 is the unused rest of the current byte: 5 bits when the three
                    // header bits came first in it.
                    drop(s->bit_count & 7);
                    s->state = S_STORED_HEADER;
                } else if (type == 1) {
                    s->fixed_codes = 1;
                    s->state = S_LITLEN;
                } else if (type == 2) {
                    s->fixed_codes = 0;
                    s->state = S_HLIT;
                } else {
                    fail(INFLATE_CC_BLOCK_TYPE);
                    return false;
                }
                break;
            }
            case S_STORED_HEADER: {
                if (!have(32)) return true;
                const uint32_t len = peek(16);
                const uint32_t nlen = (s->bit_buffer >> 16) & 0xFFFF;
                // The second half must be the complement of the length: 0x0005 goes with 0xFFFA.
                if (nlen != (~len & 0xFFFF)) {
                    fail();
                    return false;
                }
                drop(32);
                s->length = (int32_t)len;
                s->state = len == 0 ? S_END_OF_BLOCK : S_STORED_COPY;
                break;
            }
            case S_HLIT:
                if (!have(5)) return true;
                // The ranges are 257 to 288 here, 1 to 32 for distances and 4 to 19 for
                // code-length lengths. The first two add up to at most 320, the size of
                // code_lengths.
                s->litlen_count = (int32_t)take(5) + 257;
                s->state = S_HDIST;
                break;
            case S_HDIST:
                if (!have(5)) return true;
                s->dist_count = (int32_t)take(5) + 1;
                s->state = S_HCLEN;
                break;
            case S_HCLEN:
                if (!have(4)) return true;
                s->codelen_count = (int32_t)take(4) + 4;
                s->lengths_read = 0;
                s->state = S_CODELEN_LENGTHS;
                break;
            case S_CODELEN_LENGTHS:
                while (s->lengths_read < s->codelen_count) {
                    if (!have(3)) return true;
                    s->code_lengths[CODELEN_ORDER[s->lengths_read++]] = (uint16_t)take(3);
                }
                // The array still holds the lengths of an earlier block, so the entries that were
                // not sent must be cleared.
                for (int32_t i = s->lengths_read; i < INFLATE_CODELEN_SYMBOLS; i++)
                    s->code_lengths[CODELEN_ORDER[i]] = 0;
                // This table has to be built before S_LENGTHS, which writes its own lengths over
                // the same array.
                if (inflate_build_table(0, s->code_lengths, INFLATE_CODELEN_SYMBOLS, &s->codelen) != 0) {
                    fail();
                    return false;
                }
                s->lengths_read = 0;
                s->state = S_LENGTHS;
                break;
            case S_LENGTHS: {
                // Literal and distance lengths form one sequence, so a repeat may run from the
                // first group into the second.
                const int32_t total = s->litlen_count + s->dist_count;
                while (s->lengths_read < total) {
                    int32_t used = 0;
                    const int symbol = decode(&s->codelen, s->bit_buffer, s->bit_count, &used);
                    if (symbol == NEED_BITS) return true;
                    if (symbol == INVALID) {
                        fail();
                        return false;
                    }
                    if (symbol < 16) {
                        drop(used);
                        s->code_lengths[s->lengths_read++] = (uint16_t)symbol;
                        continue;
                    }
                    const int32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
                    // The symbol is dropped only when its repeat bits are there too. The record
                    // does not keep the symbol, so dropping it earlier would lose it on return.
                    if (!have(used + extra)) return true;
                    drop(used);
                    uint16_t value = 0;
                    // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros
                    // and 18 gives 11 to 138. Symbol 18 with extra bits 5 writes 16 zeros.
                    int32_t repeat = (int32_t)take(extra);
                    if (symbol == 16) {
                        if (s->lengths_read == 0) {
                            fail();
                            return false;
                        }
                        value = s->code_lengths[s->lengths_read - 1];
                        repeat += 3;
                    } else {
                        repeat += symbol == 17 ? 3 : 11;
                    }
                    // Checked before writing, which keeps the repeat loop inside code_lengths.
                    if (s->lengths_read + repeat > total) {
                        fail();
                        return false;
                    }
                    while (repeat--)
                        s->code_lengths[s->lengths_read++] = value;
                }
                if (inflate_build_table(1, s->code_lengths, s->litlen_count, &s->litlen) != 0 ||
                    inflate_build_table(2, s->code_lengths + s->litlen_count, s->dist_count, &s->dist) != 0) {
                    fail();
                    return false;
                }
                s->state = S_LITLEN;
                break;
            }
            case S_END_OF_BLOCK:
                // Fewer than eight bits can be left over here, so whatever follows the stream
                // begins at the next input byte.
                if (s->last_block) {
                    s->status = INFLATE_DONE;
                    return false;
                }
                s->state = S_FINAL_BIT;
                break;
            case S_LITLEN: {
                int32_t used = 0;
                const int symbol = decode(litlen(), s->bit_buffer, s->bit_count, &used);
                if (symbol == NEED_BITS) return true;
                // The fixed code also has codes for 286 and 287, which would index past the 29
                // entries of the length tables.
                if (symbol == INVALID || symbol > 285) {
                    fail();
                    return false;
                }
                drop(used);
                if (symbol < 256) {
                    // length carries the literal byte itself until S_LITERAL writes it.
                    s->length = symbol;
                    s->state = S_LITERAL;
                } else if (symbol == 256) {
                    s->state = S_END_OF_BLOCK;
                } else {
                    s->length = LENGTH_BASE[symbol - 257];
                    s->extra_bits = LENGTH_EXTRA[symbol - 257];
                    s->state = S_LENGTH_EXTRA;
                }
                break;
            }
            case S_LITERAL:
                put((uint8_t)s->length);
                s->state = S_LITLEN;
                break;
            case S_LENGTH_EXTRA:
                if (!have(s->extra_bits)) return true;
                s->length += (int32_t)take(s->extra_bits);
                s->state = S_DISTANCE;
                break;
            case S_DISTANCE: {
                int32_t used = 0;
                const int symbol = decode(dist(), s->bit_buffer, s->bit_count, &used);
                if (symbol == NEED_BITS) return true;
                // Symbols 30 and 31 can be coded but have no entry in the distance tables.
                if (symbol == INVALID || symbol > 29) {
                    fail();
                    return false;
                }
                drop(used);
                s->distance = DIST_BASE[symbol];
                s->extra_bits = DIST_EXTRA[symbol];
                s->state = S_DISTANCE_EXTRA;
                break;
            }
            case S_DISTANCE_EXTRA:
                if (!have(s->extra_bits)) return true;
                s->distance += (int32_t)take(s->extra_bits);
                // Until the window fills, first_pass is the number of bytes produced; after that
                // it stays at 32768, the largest distance possible. The test also keeps a new
                // stream from reading window bytes left by the one before, which InflateHdrReset
                // does not clear.
                if ((uint32_t)s->distance > s->first_pass) {
                    fail(INFLATE_CC_DISTANCE);
                    return false;
                }
                s->state = S_COPY;
                break;
            case S_COPY:
                // Adding the window size keeps the unsigned difference from going below zero. With
                // 10 bytes written and distance 3 the source is index 7.
                s->copy_source = (s->first_pass + s->wrapped + INFLATE_WINDOW_BYTES - (uint32_t)s->distance) %
                                 INFLATE_WINDOW_BYTES;
                // The copy must go byte by byte, as source and target may overlap: distance 1 with
                // length 5 writes the last byte five more times.
                while (s->length > 0) {
                    put(s->window[s->copy_source]);
                    s->copy_source = (s->copy_source + 1) % INFLATE_WINDOW_BYTES;
                    s->length--;
                }
                s->state = S_LITLEN;
                break;
            case S_STORED_COPY:
                // length counts down in the record, so a stored block may be split between calls
                // at any byte.
                while (s->length > 0) {
                    if (!have(8)) return true;
                    put((uint8_t)take(8));
                    s->length--;
                }
                s->state = S_END_OF_BLOCK;
                break;
            default:
                fail();
                return false;
            }
        }
    }
};

void fixed_code(InflateCode *code, int kind)
{
    uint16_t lengths[INFLATE_LITLEN_SYMBOLS];
    if (kind == 1) {
        // All 288 symbols take part, including the two that S_LITLEN refuses, because without them
        // the code would be incomplete and inflate_build_table would reject it. The same holds for
        // the 32 distance symbols.
        for (int i = 0; i < INFLATE_LITLEN_SYMBOLS; i++)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        inflate_build_table(1, lengths, INFLATE_LITLEN_SYMBOLS, code);
    } else {
        for (int i = 0; i < INFLATE_DIST_SYMBOLS; i++)
            lengths[i] = 5;
        inflate_build_table(2, lengths, INFLATE_DIST_SYMBOLS, code);
    }
}
} // namespace

int inflate_build_table(int kind, const uint16_t *lengths, int32_t symbols, InflateCode *code)
{
    if (symbols < 0 || symbols > INFLATE_LITLEN_SYMBOLS) return -1;
    memset(code, 0, sizeof *code);
    int32_t used_symbols = 0, only_length = 0;
    for (int32_t i = 0; i < symbols; i++) {
        // A longer length would index past the end of count.
        if (lengths[i] > INFLATE_MAX_BITS) return -1;
        code->count[lengths[i]]++;
        if (lengths[i]) {
            used_symbols++;
            only_length = lengths[i];
        }
    }
    if (used_symbols == 0) return -1;
    // left is the number of codes still free at the current length. Lengths 1, 2, 2 give 1, then
    // 0, which is complete; three codes of length 1 give -1.
    int32_t left = 1;
    for (int32_t len = 1; len <= INFLATE_MAX_BITS; len++) {
        left <<= 1;
        left -= code->count[len];
        if (left < 0) return -1; // over-subscribed
    }
    const bool lone = kind != 0 && used_symbols == 1 && (kind != 2 || only_length == 1);
    if (left > 0 && !lone) return -1; // incomplete
    // offsets[len] is where the symbols of that length begin. The loop writes up to index 16,
    // hence the two additional entries.
    uint16_t offsets[INFLATE_MAX_BITS + 2] = {};
    for (int32_t len = 1; len <= INFLATE_MAX_BITS; len++)
        offsets[len + 1] = (uint16_t)(offsets[len] + code->count[len]);
    // Going through the symbols in rising order sorts those of equal length as a canonical code
    // needs. Lengths 2, 1, 2 give the symbol order 1, 0, 2.
    for (int32_t i = 0; i < symbols; i++)
        if (lengths[i]) code->symbol[offsets[lengths[i]]++] = (uint16_t)i;
    code->count[0] = 0;
    return 0;
}

void InflateInitialize(InflateFixed *fixed)
{
    fixed_code(&fixed->litlen, 1);
    fixed_code(&fixed->dist, 2);
}

InflateHdr *NewInflateHdr(void)
{
    return (InflateHdr *)quarn_zalloc(sizeof(InflateHdr), 8, "struct InflateHdr", __FILE__, __LINE__);
}

void DeleteInflateHdr(InflateHdr *state)
{
    if (state) QUARN_FREE(state);
}

void InflateHdrReset(InflateHdr *state)
{
    // This clears only the members ahead of window. A member added behind it needs its own line
    // below, or it would carry over into the next stream.
    memset(state, 0, offsetof(InflateHdr, window));
    state->trailer_partial = 0;
    memset(state->trailer, 0, sizeof state->trailer);
    state->trailer_count = 0;
}

void outputdata(const uint8_t *bytes, uint32_t length, InflateOutput *out)
{
    // Once the position is -1, later pieces are ignored. An empty piece is dropped before the size
    // test, so a buffer filled exactly is not marked as overflowed by an empty last flush.
    if (out->position < 0 || length == 0) return;
    const uint32_t position = (uint32_t)out->position;
    if (position == out->size) {
        out->position = -1;
        return;
    }
    const uint32_t room = out->size - position;
    const uint32_t n = room < length ? room : length;
    memcpy(out->buffer + position, bytes, n);
    out->position = (int32_t)(position + n);
}

int32_t ParseInflate(CSB_s *csb, const InflateFixed *fixed, InflateHdr *state, InflateOutput *out,
                     const uint8_t *input, uint32_t length, uint32_t *consumed)
{
    Decoder d{csb, fixed, state, out};
    // A finished or failed record takes no more input and repeats its status until
    // InflateHdrReset.
    if (state->status != INFLATE_WORKING) {
        state->stop_position = 0;
        return state->status;
    }
    uint32_t i = 0;
    bool going = true;
    for (; i < length && going; i++) {
        // Adds to the caller's count, so the caller must set the starting value.
        if (consumed) (*consumed)++;
        // At most 24 bits can be waiting here: only the stored header needs more than 15, and it
        // starts on a byte boundary. The new byte therefore fits in 32 bits.
        state->bit_buffer |= (uint32_t)input[i] << state->bit_count;
        state->bit_count += 8;
        going = d.run();
    }
    d.flush_end();
    // The loop steps i once more after the stopping byte. A stream that ends in byte 6 of 20
    // leaves i at 7 and a stop position of 6.
    state->stop_position = going ? (int32_t)length : (int32_t)(i - 1);
    return state->status;
}
