// The resumable DEFLATE decoder of the decompression engine: raw DEFLATE (stored, fixed and
// dynamic blocks) taken one input byte at a time, with all progress kept in one fixed-size record
// that can be copied away between requests and copied back later. The record holds no pointers,
// so any copy of it is a valid state.
#pragma once

#include <cstdint>

struct CSB_s;

constexpr uint32_t INFLATE_WINDOW_BYTES = 32768;
constexpr int32_t INFLATE_MAX_BITS = 15;
constexpr int32_t INFLATE_LITLEN_SYMBOLS = 288;
constexpr int32_t INFLATE_DIST_SYMBOLS = 32;
constexpr int32_t INFLATE_CODELEN_SYMBOLS = 19;

// Decoder statuses.
enum : int32_t { INFLATE_WORKING = 0, INFLATE_ERROR = 1, INFLATE_DONE = 4 };
// Completion codes the decoder records itself.
constexpr uint32_t INFLATE_CC_BLOCK_TYPE = 71;
constexpr uint32_t INFLATE_CC_DISTANCE = 73;

// A canonical Huffman code: the number of codes of each length and the symbols in code order.
struct InflateCode {
    uint16_t count[INFLATE_MAX_BITS + 1];
    uint16_t symbol[INFLATE_LITLEN_SYMBOLS];
};

// The fixed literal/length and distance codes.
struct InflateFixed {
    InflateCode litlen;
    InflateCode dist;
};

struct InflateHdr {
    int32_t state;
    int32_t stop_position;
    int32_t lengths_read;
    int32_t litlen_count;
    int32_t dist_count;
    int32_t codelen_count;
    uint32_t bit_buffer;
    int32_t bit_count;
    int32_t length;
    int32_t distance;
    int32_t extra_bits;
    int32_t status;
    uint8_t last_block;
    uint8_t fixed_codes; // the current block uses the fixed codes
    uint16_t code_lengths[320];
    InflateCode codelen; // the code-length code of a dynamic header
    InflateCode litlen;
    InflateCode dist;
    uint32_t first_pass; // bytes written to the window, up to its size
    uint32_t wrapped;    // write index once the window has been filled
    uint32_t copy_source;
    uint32_t flushed;
    uint32_t end;
    uint8_t window[INFLATE_WINDOW_BYTES];
    // The caller's trailer bytes held over from earlier requests.
    int32_t trailer_partial;
    uint8_t trailer[8];
    int32_t trailer_count;
};

// The caller's output buffer; position -1 marks an overflow.
struct InflateOutput {
    uint8_t *buffer;
    uint32_t size;
    int32_t position;
};

void InflateInitialize(InflateFixed *fixed);
// A zeroed state record on the heap (QUARN_FREE it through DeleteInflateHdr).
InflateHdr *NewInflateHdr(void);
void DeleteInflateHdr(InflateHdr *state);
// Clears everything but the window bytes: a new stream.
void InflateHdrReset(InflateHdr *state);

// Builds a canonical code from the lengths; 0 built, -1 refused (no length in use, over-subscribed,
// or incomplete except for a lone literal/length code or a lone distance code of length 1). Kind
// 0 code lengths, 1 literals/lengths, 2 distances.
int inflate_build_table(int kind, const uint16_t *lengths, int32_t symbols, InflateCode *code);

// Decodes the input into the output; answers the status. consumed counts the input bytes taken;
// the state's stop position is the input length when all was used, else the stopping byte's
// index. Codes 71 and 73 are recorded in the CSB record (when given).
int32_t ParseInflate(CSB_s *csb, const InflateFixed *fixed, InflateHdr *state, InflateOutput *out,
                     const uint8_t *input, uint32_t length, uint32_t *consumed);
// Appends a piece of decoded bytes to the output buffer.
void outputdata(const uint8_t *bytes, uint32_t length, InflateOutput *out);
