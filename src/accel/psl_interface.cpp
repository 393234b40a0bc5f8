// The AFU event record's signal functions, parity helpers and command names (see psl_interface.h).
#include "accel/psl_interface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accel/kepl_trace.h"

namespace
{

// Passes signals between the two sides of an AFU_EVENT through slots, each guarded by a flag in
// the record. A setter refuses while its flag is up; otherwise it stores the payload with any
// parity and raises the flag last. A getter copies the payload out and lowers the flag, which
// frees the slot. MMIO accesses and buffer reads take a round trip: the request flag stays up
// until the getter has collected the reply, so one of each is outstanding at a time. The functions
// take no lock on the record.
struct CommandName {
    uint32_t code;
    const char *name;
};

constexpr CommandName COMMAND_NAMES[] = {
    {0x0000, "INTREQ"},    {0x0001, "RESTART"},      {0x0140, "PUSH_I"},      {0x0150, "PUSH_S"},
    {0x0200, "FLUSH"},     {0x0210, "CLEAN"},        {0x0240, "TOUCH_I"},     {0x0248, "FLUSH_LCK"},
    {0x0250, "TOUCH_S"},   {0x0260, "TOUCH_M"},      {0x027B, "UNLOCK"},      {0x0290, "TOUCH_LS"},
    {0x02A0, "TOUCH_LM"},  {0x02C0, "INVALIDATE"},   {0x02E0, "CLAIM_M"},     {0x02F0, "CLAIM_U"},
    {0x09C0, "CASTOUT_I"}, {0x09D0, "CASTOUT_S"},    {0x0A00, "READ_CL_NA"},  {0x0A50, "READ_CL_S"},
    {0x0A52, "READ_PE"},   {0x0A60, "READ_CL_M"},    {0x0A67, "READ_CL_RES"}, {0x0A6B, "READ_CL_LCK"},
    {0x0A90, "READ_LS"},   {0x0AA0, "READ_LM"},      {0x0AD0, "RD_GO_S"},     {0x0AE0, "RWITM"},
    {0x0AF0, "RD_GO_M"},   {0x0D00, "WRITE_NA"},     {0x0D10, "WRITE_INJ"},   {0x0D60, "WRITE_MI"},
    {0x0D67, "WRITE_C"},   {0x0D6B, "WRITE_UNLOCK"}, {0x0D70, "WRITE_MS"},    {0x0DA0, "WRITE_LM"},
    {0x0E00, "READ_PNA"},  {0x1160, "ZERO_M"},
};
static_assert(sizeof COMMAND_NAMES / sizeof COMMAND_NAMES[0] == 38);

// Shifting in byte by byte gives the same value on any host: bytes 00 00 00 00 00 00 01 02 become
// 0x0102. All eight bytes must be readable.
uint64_t big_endian_word(const uint8_t *bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = (value << 8) | bytes[i];
    return value;
}

// 128 is the size of both data buffers in AFU_EVENT and of the work array below, so it bounds the
// copies into them.
uint32_t capped(uint32_t length)
{
    return length > 128 ? 128 : length;
}

} // namespace

extern "C" {

// Counts the ones in the low n bits and returns the bit that makes the total odd: with n = 8, 0x80
// has one and gives 0, 0x90 has two and gives 1. No bits at all count as even, hence 1 for n of 0
// or less.
uint32_t genoddParitybitperbits(uint64_t value, int n)
{
    if (n <= 0) return 1;
    // Shifting a 64-bit value by 64 is undefined, so from n = 64 on the value is used unmasked.
    if (n < 64) value &= (1ULL << n) - 1;
    return (__builtin_popcountll(value) & 1) ? 0 : 1;
}

int detectoddParity(uint64_t data, uint64_t parity, uint8_t n, int side)
{
    const uint32_t ones = genoddParitybitperbits(data, n) ^ 1; // XOR of the low n bits
    // Data 0x3 gives ones = 0, so only a parity bit of 1 is good; the higher bits of parity are
    // ignored.
    const int good = (parity & 1) != ones;
    if (kepl_debug_on(KEPL_DBG)) {
        const char *text = side == 0
                               ? (good ? "PSL: Detected good aXh parity for data 0x%016lX and parity 0x%016lX"
                                       : "PSL: Found bad aXh parity for data 0x%016lX and parity 0x%016lX")
                               : (good ? "AFU: Detected good haX parity for data 0x%016lX and parity 0x%016lX"
                                       : "AFU: Found bad haX parity for data 0x%016lX and parity 0x%016lX");
        sim_do_debug(debug_name[KEPL_DBG].name, nullptr, nullptr, text, (unsigned long)data,
                     (unsigned long)parity);
    }
    return good;
}

char *data_to_hex_string(const uint8_t *bytes, int n)
{
    if (n < 0) n = 0;
    // Two characters for the prefix, two per byte and one for the terminator: 2 bytes need 7.
    char *text = (char *)malloc((size_t)n * 2 + 3);
    if (!text) return nullptr;
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < n; i++)
        snprintf(text + 2 + 2 * i, 3, "%02X", bytes[i]);
    text[2 + 2 * n] = '\0';
    return text;
}

void genoddParityBufferInterface(AFU_EVENT *, uint32_t length, const uint8_t *data, uint16_t *parity,
                                 int side)
{
    // The zeroed copy pads a short buffer, and null data counts as zeros. A zero doubleword has
    // parity 1, so 64 zero bytes give 0xFF and 0x00.
    uint8_t work[128] = {};
    length = capped(length);
    if (data) memcpy(work, data, length);
    uint8_t bits[2] = {0, 0};
    // Doubleword 9 sets 0x40 in the second byte. A doubleword that starts below length is included
    // even if length ends inside it.
    for (uint32_t k = 0; k < 16 && 8 * k < length; k++)
        if (genoddParitybitperbits(big_endian_word(work + 8 * k), 64))
            bits[k / 8] |= (uint8_t)(0x80 >> (k % 8));
    // The second byte belongs to the upper 64 bytes and is given only for a full 128-byte buffer.
    if (length < 128) bits[1] = 0;
    if (parity) memcpy(parity, bits, 2);
    if (kepl_debug_on(KEPL_DBG)) {
        char *p = data_to_hex_string(bits, 2), *d = data_to_hex_string(work, 128);
        const char *name = debug_name[KEPL_DBG].name;
        sim_do_debug(name, nullptr, nullptr,
                     side == 0 ? "PSL: AFU Buffer Interface - haX_bwpar generated parity %s"
                               : "AFU: AFU Buffer Interface - aXh_brpar generated parity %s",
                     p ? p : "");
        sim_do_debug(name, nullptr, nullptr, side == 0 ? "....for haX_bwdata %s" : "....for aXh_brdata %s",
                     d ? d : "");
        free(p);
        free(d);
    }
}

// Recomputes the bit of each doubleword and stops at the first mismatch; with length 0 nothing is
// compared and the result is 1. Whole doublewords are read, so data must be readable up to the
// next multiple of 8.
int detectoddParityBufferInterface(AFU_EVENT *, uint32_t length, const uint8_t *data, uint16_t parity,
                                   int side)
{
    uint8_t bits[2];
    // Mirrors the memcpy in genoddParityBufferInterface, so bits[0] covers doublewords 0 to 7
    // whatever the host's byte order.
    memcpy(bits, &parity, 2);
    length = capped(length);
    const char *name = debug_name[KEPL_DBG].name;
    for (uint32_t k = 0; k < 16 && 8 * k < length; k++) {
        const uint64_t word = big_endian_word(data + 8 * k);
        const uint32_t bit = (bits[k / 8] >> (7 - k % 8)) & 1;
        if (bit != genoddParitybitperbits(word, 64)) {
            if (kepl_debug_on(KEPL_DBG))
                sim_do_debug(name, nullptr, nullptr,
                             side == 0 ? "PSL: AFU Buffer Interface - Found bad parity in aXh_brdata 64bit "
                                         "set:[%u] 0x%016lX with aXh_brpar parity 0x%X"
                                       : "AFU: AFU Buffer Interface - Found bad parity in haX_bwdata 64bit "
                                         "set:[%u] 0x%016lX with haX_bwpar parity 0x%X",
                             k, (unsigned long)word, (unsigned)((bits[0] << 8) | bits[1]));
            return 0;
        }
    }
    if (kepl_debug_on(KEPL_DBG)) {
        char *p = data_to_hex_string(bits, 2), *d = data_to_hex_string(data, (int)length);
        sim_do_debug(name, nullptr, nullptr,
                     side == 0 ? "PSL: AFU Buffer Interface - Detected good parity: aXh_brpar %s"
                               : "AFU: AFU Buffer Interface - Detected good parity: haX_bwpar %s",
                     p ? p : "");
        sim_do_debug(name, nullptr, nullptr, side == 0 ? "....on aXh_brdata %s" : "....on haX_bwdata %s",
                     d ? d : "");
        free(p);
        free(d);
    }
    return 1;
}

// A refused call leaves the pending job untouched. Parity covers the low 8 bits of the code and
// all 64 of the address.
int psl_job_control(AFU_EVENT *event, uint32_t code, uint64_t address)
{
    if (event->job_valid) return PSL_DOUBLE_COMMAND;
    event->job_code = code;
    event->job_address = address;
    event->job_code_parity = genoddParitybitperbits(code, 8);
    event->job_address_parity = genoddParitybitperbits(address, 64);
    event->job_valid = 1;
    return PSL_SUCCESS;
}

int psl_mmio_read(AFU_EVENT *event, uint32_t dbl, uint32_t address, uint32_t afu_desc)
{
    // Reads and writes share mmio_valid, so either kind blocks the other until
    // psl_get_mmio_acknowledge lowers it.
    if (event->mmio_valid) return PSL_DOUBLE_COMMAND;
    event->mmio_double = dbl;
    event->mmio_address = address;
    event->mmio_afu_desc = afu_desc;
    event->mmio_address_parity = genoddParitybitperbits(address, 24);
    // The direction is kept for the reply: it tells psl_afu_mmio_ack whether to store data and
    // psl_get_mmio_acknowledge whether to check it.
    event->mmio_read = 1;
    event->mmio_valid = 1;
    return PSL_SUCCESS;
}

int psl_mmio_write(AFU_EVENT *event, uint32_t dbl, uint32_t address, uint64_t data, uint32_t afu_desc)
{
    if (event->mmio_valid) return PSL_DOUBLE_COMMAND;
    event->mmio_double = dbl;
    event->mmio_address = address;
    event->mmio_afu_desc = afu_desc;
    event->mmio_address_parity = genoddParitybitperbits(address, 24);
    event->mmio_wdata = data;
    event->mmio_wdata_parity = genoddParitybitperbits(data, 64);
    event->mmio_read = 0;
    event->mmio_valid = 1;
    return PSL_SUCCESS;
}

int psl_response(AFU_EVENT *event, uint32_t tag, uint32_t code, uint32_t credits, uint32_t extra_a,
                 uint32_t extra_b)
{
    if (event->response_valid) return PSL_DOUBLE_COMMAND;
    event->response_tag = tag;
    event->response_code = code;
    event->response_credits = credits;
    event->response_extra_a = extra_a;
    event->response_extra_b = extra_b;
    event->response_tag_parity = genoddParitybitperbits(tag, 8);
    event->response_valid = 1;
    return PSL_SUCCESS;
}

int psl_buffer_read(AFU_EVENT *event, uint32_t tag, uint32_t address, uint32_t length)
{
    // psl_get_buffer_read_data frees this slot, so a second request is refused until the data of
    // the first has been collected.
    if (event->buffer_read) return PSL_DOUBLE_COMMAND;
    event->buffer_read_tag = tag;
    event->buffer_read_address = address;
    event->buffer_read_length = length;
    event->buffer_read_tag_parity = genoddParitybitperbits(tag, 8);
    event->buffer_read = 1;
    return PSL_SUCCESS;
}

int psl_buffer_write(AFU_EVENT *event, uint32_t tag, uint32_t address, uint32_t length, const uint8_t *data,
                     uint16_t *parity)
{
    if (event->buffer_write) return PSL_DOUBLE_COMMAND;
    event->buffer_write_tag = tag;
    event->buffer_write_tag_parity = genoddParitybitperbits(tag, 8);
    event->buffer_write_address = address;
    event->buffer_write_length = length;
    if (data) memcpy(event->buffer_wdata, data, capped(length));
    uint16_t bits = 0;
    genoddParityBufferInterface(event, length, data, &bits, 0);
    memcpy(event->buffer_wparity, &bits, 2);
    if (parity) *parity = bits;
    event->buffer_write = 1;
    return PSL_SUCCESS;
}

int psl_aux1_change(AFU_EVENT *event, uint32_t room)
{
    if (event->aux1_change) return PSL_DOUBLE_COMMAND;
    event->room = room;
    event->aux1_change = 1;
    return PSL_SUCCESS;
}

// Hands the parity bits over as the AFU side stored them and checks none of them, so that is left
// to the caller. Lowering command_valid lets psl_afu_command accept the next command.
int psl_get_command(AFU_EVENT *event, uint32_t *code, uint32_t *code_parity, uint32_t *tag,
                    uint32_t *tag_parity, uint64_t *address, uint64_t *address_parity, uint32_t *size,
                    uint32_t *extra_a, uint32_t *extra_b)
{
    if (!event->command_valid) return PSL_COMMAND_NOT_VALID;
    *code = event->command_code;
    *code_parity = event->command_code_parity;
    *tag = event->command_tag;
    *tag_parity = event->command_tag_parity;
    *address = event->command_address;
    *address_parity = event->command_address_parity;
    *size = event->command_size;
    *extra_a = event->command_extra_a;
    *extra_b = event->command_extra_b;
    event->command_valid = 0;
    return PSL_SUCCESS;
}

// When the parity check fails, *data is all ones and *parity the bit received. After a write,
// *data is just what mmio_rdata last held.
int psl_get_mmio_acknowledge(AFU_EVENT *event, uint64_t *data, uint32_t *parity)
{
    if (!event->mmio_ack) return PSL_MMIO_ACK_NOT_VALID;
    const bool was_read = event->mmio_read;
    // Both flags drop before the parity check, so a parity error also ends the access and the next
    // MMIO can be issued.
    event->mmio_ack = 0;
    event->mmio_valid = 0;
    if (event->par_enable && was_read &&
        !detectoddParity(event->mmio_rdata, event->mmio_rdata_parity, 64, 0)) {
        *data = ~0ULL;
        *parity = event->mmio_rdata_parity;
        return PSL_MMIO_PARITY_ERROR;
    }
    *data = event->mmio_rdata;
    *parity = event->mmio_rdata_parity;
    return PSL_SUCCESS;
}

int psl_get_buffer_read_data(AFU_EVENT *event, uint8_t *data, uint16_t *parity)
{
    if (!event->buffer_rdata_valid) return PSL_BUFFER_READ_NOT_VALID;
    // The full 128 bytes are copied whatever length the AFU supplied, so data needs room for them;
    // bytes past that length are earlier contents of the record.
    memcpy(data, event->buffer_rdata, 128);
    memcpy(parity, event->buffer_rparity, 2);
    event->buffer_rdata_valid = 0;
    event->buffer_read = 0;
    return PSL_SUCCESS;
}

int psl_get_aux2_change(AFU_EVENT *event, uint32_t *running, uint32_t *done, uint32_t *ack_llcmd,
                        uint64_t *error, uint32_t *yield, uint32_t *tb_request, uint32_t *par_enable,
                        uint32_t *read_lat)
{
    if (!event->aux2_change) return PSL_AUX2_NOT_VALID;
    *running = event->job_running;
    *done = event->job_done;
    *ack_llcmd = event->job_ack_llcmd;
    *error = event->job_error;
    *yield = event->job_yield;
    *tb_request = event->tb_request;
    *par_enable = event->par_enable;
    *read_lat = event->read_lat;
    // Only the flag is cleared: par_enable stays in the record and goes on deciding whether
    // psl_get_mmio_acknowledge checks read data.
    event->aux2_change = 0;
    return PSL_SUCCESS;
}

// Stores the parity bits as the caller gives them, whereas the service-layer setters compute
// theirs.
int psl_afu_command(AFU_EVENT *event, uint32_t tag, uint32_t tag_parity, uint32_t code, uint32_t code_parity,
                    uint64_t address, uint32_t address_parity, uint32_t size, uint32_t extra_a,
                    uint32_t extra_b)
{
    if (event->command_valid) return PSL_DOUBLE_COMMAND;
    event->command_tag = tag;
    event->command_tag_parity = tag_parity;
    event->command_code = code;
    event->command_code_parity = code_parity;
    event->command_address = address;
    event->command_address_parity = address_parity;
    event->command_size = size;
    event->command_extra_a = extra_a;
    event->command_extra_b = extra_b;
    event->command_valid = 1;
    return PSL_SUCCESS;
}

int psl_afu_mmio_ack(AFU_EVENT *event, uint64_t data, uint32_t parity)
{
    if (event->mmio_ack) return PSL_DOUBLE_COMMAND;
    // For a write only the acknowledge is recorded; data and parity are ignored.
    if (event->mmio_read) {
        event->mmio_rdata = data;
        event->mmio_rdata_parity = parity;
    }
    event->mmio_ack = 1;
    return PSL_SUCCESS;
}

int psl_afu_read_buffer_data(AFU_EVENT *event, uint32_t length, const uint8_t *data, const uint8_t *parity)
{
    if (event->buffer_rdata_valid) return PSL_DOUBLE_COMMAND;
    length = capped(length);
    if (data) memcpy(event->buffer_rdata, data, length);
    // One parity byte covers 64 data bytes: length 128 copies two, 64 copies one and anything
    // below 64 none.
    if (parity) memcpy(event->buffer_rparity, parity, length / 64);
    event->buffer_read_length = length;
    event->buffer_rdata_valid = 1;
    return PSL_SUCCESS;
}

int psl_afu_aux2_change(AFU_EVENT *event, uint32_t running, uint32_t done, uint32_t ack_llcmd, uint64_t error,
                        uint32_t yield, uint32_t tb_request, uint32_t par_enable, uint32_t read_lat)
{
    if (event->aux2_change) return PSL_DOUBLE_COMMAND;
    event->job_running = running;
    event->job_done = done;
    event->job_ack_llcmd = ack_llcmd;
    event->job_error = error;
    event->job_yield = yield;
    event->tb_request = tb_request;
    event->par_enable = par_enable;
    event->read_lat = read_lat;
    event->aux2_change = 1;
    return PSL_SUCCESS;
}

// Lowers the flags but leaves most payload fields, the socket and the message buffers as they are.
// With par_enable at 0, MMIO read data goes unchecked until the AFU side turns parity on.
void psl_event_reset(AFU_EVENT *event)
{
    event->job_valid = 0;
    event->turn_pending = 0;
    event->mmio_valid = 0;
    event->mmio_ack = 0;
    event->response_valid = 0;
    event->response_credits = 0;
    event->response_extra_a = 0;
    event->buffer_read = 0;
    event->buffer_rdata_valid = 0;
    event->buffer_write = 0;
    event->command_valid = 0;
    event->aux1_change = 0;
    event->aux2_change = 0;
    event->tb_request = 0;
    event->par_enable = 0;
    event->protocol_major = 0;
    event->protocol_minor = 9908;
    event->protocol_revision = 0;
}

// Searches the table row by row: 0x0A60 gives READ_CL_M. The result is a constant string, never
// null, and must not be freed.
const char *psl_afu_command_name(uint32_t code)
{
    for (const CommandName &row : COMMAND_NAMES)
        if (row.code == code) return row.name;
    return "UNKNOWN";
}

} // extern "C"
