// The AFU event record carried over one TCP connection in lock-step: the handshake of protocol
// levels, the service layer's messages (the simulator, TCP client) and the AFU's answers (an AFU
// program, TCP server), each a header byte naming the signal groups that follow.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "accel/kepl_trace.h"
#include "accel/net_socket.h"
#include "accel/psl_interface.h"

namespace
{

// Carries an AFU_EVENT record between two programs, one message and one answer at a time. The
// service side connects with psl_init_afu_event, then sends flagged groups with
// psl_signal_afu_model and collects the answer with psl_get_afu_events. The AFU side accepts in
// psl_serv_afu_event_notify and polls psl_get_psl_events, which answers through
// psl_signal_psl_model once a header arrives and only then unpacks the message. Both sides run
// exchange_protocol_level before any message. turn_pending tracks the turn, and rbp counts the
// incoming bytes already in rbuf, so 0 means that a header comes next.
constexpr uint8_t PSL_MESSAGE = 0x40, AFU_MESSAGE = 0x10;
// Four bytes of "PSL" with its terminating zero, then three 32-bit numbers: 4 + 3 * 4 = 16.
constexpr int HANDSHAKE_BYTES = 16;

// Writes the most significant byte first (shift 56 for i = 0, shift 0 for i = 7), so the wire
// format does not depend on the byte order of the host.
void put64(uint8_t *at, uint64_t value)
{
    for (int i = 0; i < 8; i++)
        at[i] = (uint8_t)(value >> (56 - 8 * i));
}

// Reverses put64: each step moves the bytes read so far up by eight bits and appends the next one.
uint64_t get64(const uint8_t *at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = value << 8 | at[i];
    return value;
}

void put32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = (uint8_t)(value >> (24 - 8 * i));
}

// The casts come before the shifts because a uint8_t is promoted to signed int, where a byte of
// 0x80 or more shifted by 24 would not fit.
uint32_t get32(const uint8_t *at)
{
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

// Total size of a service-layer message, header included. The group sizes must equal the steps of
// p in psl_signal_afu_model and of at in unpack_message, or the receiver loses its place in the
// stream. Header 0x44 gives 1 + 6 = 7 bytes; all six groups give 166.
uint32_t psl_length(uint8_t header)
{
    return 1 + ((header & 0x20) ? 1 : 0) + ((header & 0x10) ? 10 : 0) + ((header & 0x08) ? 12 : 0) +
           ((header & 0x04) ? 6 : 0) + ((header & 0x02) ? 3 : 0) + ((header & 0x01) ? 133 : 0);
}

// Total size of an AFU answer, tied in the same way to psl_signal_psl_model and unpack_answer.
// Header 0x18 gives 1 + 10 = 11 bytes; all four groups give 165.
uint32_t afu_length(uint8_t header)
{
    return 1 + ((header & 0x08) ? 10 : 0) + ((header & 0x04) ? 9 : 0) + ((header & 0x02) ? 130 : 0) +
           ((header & 0x01) ? 15 : 0);
}

void trace_buffer(const char *function, const char *what, const uint8_t *buffer, int bytes)
{
    // Leaves before the hex text is built, so a run without this trace does not pay for an
    // allocation per message.
    if (!kepl_debug_on(PSL_FN_DBG)) return;
    char *text = data_to_hex_string(buffer, bytes);
    KEPL_TRACE(PSL_FN_DBG, "-> ::%s %s: %s", function, what, text ? text : "");
    free(text);
}

// The flush makes the line appear at once even when stdout is a pipe or a file, which is buffered
// in blocks.
void print_level(const char *prefix, const AFU_EVENT *event)
{
    printf("%sUsing PSL protocol level : %d.%d.%d\n", prefix, (int)event->protocol_major,
           (int)event->protocol_minor, (int)event->protocol_revision);
    fflush(stdout);
}

// Prepares the record for a new connection on either side. Clearing rbp drops any partly received
// message, so the first byte after the handshake is read as a header.
void reset_for_connection(AFU_EVENT *event)
{
    psl_event_reset(event);
    event->room = 64;
    event->rbp = 0;
}

// Receives the rest of a message of length bytes: 1 complete, 0 incomplete, -1 failure.
int receive_rest(AFU_EVENT *event, uint32_t length)
{
    // Without this test a complete message would lead to a request for zero bytes, and a result of
    // 0 is treated as a failure below.
    if (event->rbp >= length) return 1;
    // Asks only for the bytes still missing, so the start of a following message stays in the
    // socket.
    const long got = net_receive(event->socket_fd, event->rbuf + event->rbp, length - event->rbp);
    // Tested ahead of the failure check so that "no data yet" is not reported as a lost
    // connection; rbp keeps the progress for the next call.
    if (got == NET_WOULD_BLOCK) return 0;
    if (got <= 0) return -1;
    event->rbp += (uint32_t)got;
    return event->rbp >= length ? 1 : 0;
}

// The AFU's answer, unpacked into the record (service-layer side).
void unpack_answer(AFU_EVENT *event)
{
    // The header bits are checked in the order in which psl_signal_psl_model packs the groups. An
    // absent group clears its valid flag but leaves its data fields at their earlier values.
    const uint8_t header = event->rbuf[0];
    const uint8_t *at = event->rbuf + 1;
    event->aux2_change = (header & 0x08) ? 1 : 0;
    if (header & 0x08) {
        // The status byte holds done in bit 0, running in bit 1 and read_lat in the upper four
        // bits: 0x32 means running, not done, read_lat 3.
        event->job_done = at[0] & 1;
        event->job_running = (at[0] >> 1) & 1;
        event->read_lat = (at[0] >> 4) & 0xF;
        event->job_error = get64(at + 1);
        event->par_enable = at[9] & 1;
        event->tb_request = (at[9] >> 1) & 1;
        event->job_yield = (at[9] >> 2) & 1;
        event->job_ack_llcmd = (at[9] >> 3) & 1;
        // Moves on only when the group was present, since the groups follow each other without
        // gaps.
        at += 10;
    }
    event->mmio_ack = (header & 0x04) ? 1 : 0;
    if (header & 0x04) {
        event->mmio_rdata = get64(at);
        event->mmio_rdata_parity = at[8];
        at += 9;
    }
    event->buffer_rdata_valid = (header & 0x02) ? 1 : 0;
    if (header & 0x02) {
        memcpy(event->buffer_rdata, at, 128);
        event->buffer_rparity[0] = at[128];
        event->buffer_rparity[1] = at[129];
        at += 130;
    }
    event->command_valid = (header & 0x01) ? 1 : 0;
    if (header & 0x01) {
        event->command_tag = at[0];
        event->command_extra_a = (at[1] >> 4) & 7;
        // The code has 12 bits: the low half of at[1] on top, at[2] below. Bytes 0x1A 0x00 give
        // command_extra_a 1 and code 0xA00.
        event->command_code = (uint32_t)(at[1] & 0xF) << 8 | at[2];
        event->command_tag_parity = (at[3] >> 6) & 1;
        event->command_code_parity = (at[3] >> 5) & 1;
        event->command_address_parity = (at[3] >> 4) & 1;
        // The size is split like the code and shares at[3] with the three parity bits: bytes 0x40
        // 0x80 give tag parity 1 and size 128.
        event->command_size = (uint32_t)(at[3] & 0xF) << 8 | at[4];
        event->command_address = get64(at + 5);
        event->command_extra_b = (uint32_t)at[13] << 8 | at[14];
    }
}

// The service layer's message, unpacked into the record (AFU side).
void unpack_message(AFU_EVENT *event)
{
    // Mirrors psl_signal_afu_model group by group, in the same order. Apart from
    // buffer_rdata_valid, each valid flag is set or cleared to match the header.
    const uint8_t header = event->rbuf[0];
    const uint8_t *at = event->rbuf + 1;
    event->aux1_change = (header & 0x20) ? 1 : 0;
    if (header & 0x20) event->room = *at++;
    event->job_valid = (header & 0x10) ? 1 : 0;
    if (header & 0x10) {
        event->job_code = at[0];
        event->job_address = get64(at + 1);
        event->job_address_parity = (at[9] >> 1) & 1;
        event->job_code_parity = at[9] & 1;
        at += 10;
    }
    event->mmio_valid = (header & 0x08) ? 1 : 0;
    if (header & 0x08) {
        event->mmio_read = at[0] & 1;
        event->mmio_double = (at[0] >> 1) & 1;
        event->mmio_afu_desc = (at[0] >> 2) & 1;
        event->mmio_address_parity = (at[0] >> 3) & 1;
        event->mmio_wdata_parity = (at[0] >> 4) & 1;
        // The MMIO address travels as 24 bits, most significant byte first.
        event->mmio_address = (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
        event->mmio_wdata = get64(at + 4);
        at += 12;
    }
    event->response_valid = (header & 0x04) ? 1 : 0;
    if (header & 0x04) {
        event->response_tag = at[0];
        event->response_tag_parity = at[1];
        event->response_code = at[2];
        // Bytes 3 to 5 pack three values tightly: 13 bits of response_extra_b, 2 bits of
        // response_extra_a and 9 bits of credits. With at[4] = 0x0B and at[3] = 0, extra_b is 1,
        // extra_a is 1 and bit 8 of the credits is set.
        event->response_extra_b = (uint32_t)at[3] << 5 | at[4] >> 3;
        event->response_extra_a = (at[4] >> 1) & 3;
        event->response_credits = (uint32_t)(at[4] & 1) << 8 | at[5];
        at += 6;
    }
    if (header & 0x02) {
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting event->buffer_read", "psl_get_psl_events");
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting event->buffer_rdata_valid", "psl_get_psl_events");
        event->buffer_read = 1;
        // A read request also marks the read data as valid, so the next answer carries
        // buffer_rdata. The answer to this very message has already gone out at its header, so the
        // AFU has until the next message to fill the buffer.
        event->buffer_rdata_valid = 1;
        event->buffer_read_tag = at[0];
        event->buffer_read_tag_parity = at[1];
        // One byte carries both length and address: 0x82 means 128 bytes at address 2, 0x02 means
        // 64 bytes at address 2.
        event->buffer_read_length = (at[2] & 0x80) ? 128 : 64;
        event->buffer_read_address = at[2] & 0x3F;
        KEPL_TRACE(PSL_FN_DBG,
                   event->buffer_read_length == 128 ? "-> ::%s setting event->buffer_read_length to 128"
                                                    : "-> ::%s setting event->buffer_read_length to 64",
                   "psl_get_psl_events");
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting event->buffer_read_address to: 0x%08X", "psl_get_psl_events",
                   event->buffer_read_address);
        at += 3;
    } else {
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s clearing event->buffer_read but not buffer_rdata_valid",
                   "psl_get_psl_events");
        // buffer_rdata_valid is left alone here; psl_signal_psl_model clears it once the data has
        // been packed.
        event->buffer_read = 0;
    }
    event->buffer_write = (header & 0x01) ? 1 : 0;
    if (header & 0x01) {
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting event->buffer_write", "psl_get_psl_events");
        event->buffer_write_tag = at[0];
        event->buffer_write_tag_parity = at[1];
        event->buffer_write_length = (at[2] & 0x80) ? 128 : 64;
        event->buffer_write_address = at[2] & 0x3F;
        KEPL_TRACE(PSL_FN_DBG,
                   event->buffer_write_length == 128 ? "-> ::%s setting event->buffer_write_length to 128"
                                                     : "-> ::%s setting event->buffer_write_length to 64",
                   "psl_get_psl_events");
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting buffer_write_address to: 0x%08X", "psl_get_psl_events",
                   event->buffer_write_address);
        // All 128 data bytes are on the wire even for a length of 64, which keeps the group at a
        // fixed 133 bytes: 3 + 128 + 2 parity bytes.
        memcpy(event->buffer_wdata, at + 3, 128);
        event->buffer_wparity[0] = at[131];
        event->buffer_wparity[1] = at[132];
    } else {
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s clearing event->buffer_write", "psl_get_psl_events");
    }
}

} // namespace

// Replaces the record's protocol level by the given one and warns when that changes it.
void adopt_protocol_level(AFU_EVENT *event, uint32_t major, uint32_t minor, uint32_t revision)
{
    if (event->protocol_major != major || event->protocol_minor != minor ||
        event->protocol_revision != revision) {
        // Printed before the fields are overwritten, so the level shown is the one held until now.
        printf("PSL_SOCKET:WARNING: Adjusting PSL interface protocol level!\n");
        printf("PSL_SOCKET:\tPlease review changes betwen levels.\n");
        printf("PSL_SOCKET:\tSupported PSL protocol level: %d.%d.%d\n", (int)event->protocol_major,
               (int)event->protocol_minor, (int)event->protocol_revision);
        fflush(stdout);
    }
    event->protocol_major = major;
    event->protocol_minor = minor;
    event->protocol_revision = revision;
}

// Agrees on a protocol level with the peer, which runs the same function. Each side sends its
// block before it reads, so neither waits for the other to begin. When the levels differ in one
// number, the higher side comes down: own 2.1.0 against 2.0.0 ends as 2.0.0, while the peer keeps
// its level.
int exchange_protocol_level(AFU_EVENT *event)
{
    uint8_t *out = event->tbuf;
    // The fourth byte copied is the terminating zero, which the memcmp on the receiving side
    // checks too.
    memcpy(out, "PSL", 4);
    put32(out + 4, event->protocol_major);
    put32(out + 8, event->protocol_minor);
    put32(out + 12, event->protocol_revision);
    if (!net_send_all(event->socket_fd, out, HANDSHAKE_BYTES)) return PSL_SEND_ERROR;
    if (!net_wait_readable(event->socket_fd)) return PSL_TRANSMISSION_ERROR;
    // rbp serves as the byte counter of the handshake here, as it does later for messages.
    event->rbp = 0;
    while (event->rbp < HANDSHAKE_BYTES) {
        // Reads byte by byte and stops at the sixteenth, so a message sent right behind the
        // handshake is left for the message functions.
        const long got = net_receive(event->socket_fd, event->rbuf + event->rbp, 1);
        if (got == NET_WOULD_BLOCK) {
            // The socket is non-blocking, so the wait keeps this loop from spinning while the rest
            // of the block is under way.
            if (!net_wait_readable(event->socket_fd)) return PSL_TRANSMISSION_ERROR;
            continue;
        }
        // The peer closing before the whole block arrived ends the handshake.
        if (got <= 0) {
            event->rbp = 0;
            return PSL_TRANSMISSION_ERROR;
        }
        event->rbp++;
    }
    // Must be 0 again before the first message, because the receiving functions would otherwise
    // take the handshake bytes for a message in progress.
    event->rbp = 0;
    const uint8_t *in = event->rbuf;
    if (memcmp(in, "PSL", 4) != 0) return PSL_TRANSMISSION_ERROR;
    const uint32_t major = get32(in + 4), minor = get32(in + 8), revision = get32(in + 12);
    // The side with a lower number keeps its level and leaves the adjustment to the peer.
    if (event->protocol_major < major || event->protocol_minor < minor || event->protocol_revision < revision)
        return PSL_SUCCESS;
    if (event->protocol_major > major || event->protocol_minor > minor || event->protocol_revision > revision)
        adopt_protocol_level(event, major, minor, revision);
    return PSL_SUCCESS;
}

extern "C" {

// Opens the service-layer side: resolves the host, connects, then runs the handshake. The record
// is reset first, so signals set earlier must be set again afterwards.
int psl_init_afu_event(AFU_EVENT *event, const char *host, int port)
{
    reset_for_connection(event);
    // Marks the record as unconnected, so after a failure below psl_signal_afu_model refuses to
    // send.
    event->socket_fd = -1;
    uint32_t address = 0;
    if (!net_lookup_ipv4(host, &address)) {
        perror("gethostbyname failed");
        return PSL_TRANSMISSION_ERROR;
    }
    // The AFU program must run on this machine: only the loopback address is connected to.
    if (!net_is_loopback(address)) {
        fprintf(stderr, "connect psl failed: %s is not the loopback address 127.0.0.1\n", host);
        return PSL_TRANSMISSION_ERROR;
    }
    const int fd = net_connect(address, port);
    if (fd < 0) {
        // EMFILE and ENFILE mean that no descriptor was left to create a socket; other errors are
        // reported as a failed connect.
        perror(errno == EMFILE || errno == ENFILE ? "socket failed" : "connect psl failed");
        return PSL_TRANSMISSION_ERROR;
    }
    // Stored before the handshake, which works on the record. If the handshake fails, the
    // descriptor stays here for psl_close_afu_event.
    event->socket_fd = fd;
    // From here on a receive without data returns NET_WOULD_BLOCK; waiting is done explicitly with
    // net_wait_readable.
    net_set_nonblocking(fd);
    const int status = exchange_protocol_level(event);
    print_level("PSL_SOCKET: ", event);
    return status;
}

// Sends one message with every flagged group and clears the flags as it packs. It is refused while
// the previous message is unanswered, so calls must alternate with psl_get_afu_events.
int psl_signal_afu_model(AFU_EVENT *event)
{
    // Without a connection nothing is packed: the signals stay in their slots.
    if (event->turn_pending || event->socket_fd < 0) return PSL_SEND_ERROR;
    // Stays set until psl_get_afu_events sees the answer's header, which limits the connection to
    // one outstanding message.
    event->turn_pending = 1;
    uint8_t *out = event->tbuf;
    uint8_t header = PSL_MESSAGE;
    // p is the next free byte of tbuf; byte 0 is kept for the header, whose bits are known only
    // after the last group.
    uint32_t p = 1;
    if (event->aux1_change) {
        header |= 0x20;
        out[p++] = (uint8_t)event->room;
        // Cleared once packed, here and in the groups below, so a signal is sent once and not
        // repeated with the next message.
        event->aux1_change = 0;
    }
    if (event->job_valid) {
        header |= 0x10;
        out[p] = (uint8_t)event->job_code;
        put64(out + p + 1, event->job_address);
        out[p + 9] = (uint8_t)((event->job_address_parity & 1) << 1 | (event->job_code_parity & 1));
        p += 10;
        event->job_valid = 0;
    }
    if (event->mmio_valid) {
        header |= 0x08;
        out[p] = (uint8_t)((event->mmio_read & 1) | (event->mmio_double & 1) << 1 |
                           (event->mmio_afu_desc & 1) << 2 | (event->mmio_address_parity & 1) << 3 |
                           (event->mmio_wdata_parity & 1) << 4);
        out[p + 1] = (uint8_t)(event->mmio_address >> 16);
        out[p + 2] = (uint8_t)(event->mmio_address >> 8);
        out[p + 3] = (uint8_t)event->mmio_address;
        put64(out + p + 4, event->mmio_wdata);
        p += 12;
        event->mmio_valid = 0;
    }
    if (event->response_valid) {
        header |= 0x04;
        out[p] = (uint8_t)event->response_tag;
        out[p + 1] = (uint8_t)event->response_tag_parity;
        out[p + 2] = (uint8_t)event->response_code;
        out[p + 3] = (uint8_t)(event->response_extra_b >> 5);
        // The low 5 bits of extra_b, 2 bits of extra_a and the top credit bit share this byte.
        // Credits of 0x101 set bit 0 here and put 0x01 in the next byte.
        out[p + 4] = (uint8_t)((event->response_extra_b & 0x1F) << 3 | (event->response_extra_a & 3) << 1 |
                               ((event->response_credits >> 8) & 1));
        out[p + 5] = (uint8_t)event->response_credits;
        p += 6;
        event->response_valid = 0;
    }
    if (event->buffer_read) {
        header |= 0x02;
        out[p] = (uint8_t)event->buffer_read_tag;
        out[p + 1] = (uint8_t)event->buffer_read_tag_parity;
        // A length above 64 is sent as the 128-byte flag, any other as 64, and the address is cut
        // to six bits.
        out[p + 2] =
            (uint8_t)((event->buffer_read_length > 64 ? 0x80 : 0) | (event->buffer_read_address & 0x3F));
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting buffer_read_address in tbuf to: 0x%08X",
                   "psl_signal_afu_model", out[p + 2]);
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s clear event->buffer_read", "psl_signal_afu_model");
        p += 3;
        event->buffer_read = 0;
    }
    if (event->buffer_write) {
        header |= 0x01;
        out[p] = (uint8_t)event->buffer_write_tag;
        out[p + 1] = (uint8_t)event->buffer_write_tag_parity;
        out[p + 2] =
            (uint8_t)((event->buffer_write_length > 64 ? 0x80 : 0) | (event->buffer_write_address & 0x3F));
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s setting buffer_write_address in tbuf to: 0x%08X",
                   "psl_signal_afu_model", out[p + 2]);
        memcpy(out + p + 3, event->buffer_wdata, 128);
        out[p + 131] = event->buffer_wparity[0];
        out[p + 132] = event->buffer_wparity[1];
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s clearing event->buffer_write", "psl_signal_afu_model");
        p += 133;
        event->buffer_write = 0;
    }
    out[0] = header;
    // The trace covers a fixed 200 bytes, so tbuf must be at least that long, and what follows the
    // first p bytes does not belong to this message.
    trace_buffer("psl_signal_afu_model", "socket-tx -> tbuf[]", out, 200);
    // By now the flags are cleared and the turn is pending, so after a failed send the same
    // signals are not sent again by another call.
    if (!net_send_all(event->socket_fd, out, p)) return PSL_SEND_ERROR;
    return PSL_SUCCESS;
}

// Collects the AFU's answer: 1 when one was taken in, 0 when there is no data yet, -1 when the
// connection failed or the header was not an answer.
int psl_get_afu_events(AFU_EVENT *event)
{
    KEPL_TRACE(PSL_FN_DBG, "-> ::%s", "psl_get_afu_events");
    if (!net_wait_readable(event->socket_fd)) return -1;
    if (event->rbp == 0) {
        const long got = net_receive(event->socket_fd, event->rbuf, 1);
        if (got == NET_WOULD_BLOCK) return 0;
        if (got <= 0) return -1;
        event->rbp = 1;
        trace_buffer("psl_get_afu_events", "socket-rx <- rbuf[]", event->rbuf, 1);
        // Anything but an answer header breaks the lock-step: the connection is given up.
        if ((event->rbuf[0] & 0xF0) != AFU_MESSAGE) {
            event->rbp = 0;
            return -1;
        }
        // The turn ends with the header, before the groups have arrived.
        event->turn_pending = 0;
        // A bare header means the AFU had nothing to report. unpack_answer is not run, so the
        // valid flags in the record keep their values.
        if (event->rbuf[0] == AFU_MESSAGE) {
            event->rbp = 0;
            trace_buffer("psl_get_afu_events", "rbp!=0 and rbuf[0]=-x10: socket-rx <- rbuf[]", event->rbuf,
                         1);
            return 1;
        }
    }
    // The rest of the answer follows the header at once; wait for it so that the turn completes.
    const uint32_t length = afu_length(event->rbuf[0]);
    for (;;) {
        const int complete = receive_rest(event, length);
        if (complete < 0) return -1;
        if (complete) break;
        // Sleeps until more bytes arrive; receive_rest continues from rbp.
        if (!net_wait_readable(event->socket_fd)) return -1;
    }
    trace_buffer("psl_get_afu_events", "socket-rx <- rbuf[]", event->rbuf, (int)length);
    unpack_answer(event);
    // Readies the record for the next header, now that the groups have been copied out of rbuf.
    event->rbp = 0;
    return 1;
}

// The descriptor is forgotten even if closing fails, so the record cannot be used to send on a
// number the system may have handed out again.
int psl_close_afu_event(AFU_EVENT *event)
{
    const int result = net_close(event->socket_fd);
    event->socket_fd = -1;
    return result == 0 ? PSL_SUCCESS : PSL_CLOSE_ERROR;
}

int psl_serv_afu_event(AFU_EVENT *event, int port)
{
    return psl_serv_afu_event_notify(event, port, nullptr, nullptr);
}

// Polls for a service-layer message without waiting: 1 when one is complete, 0 when more bytes are
// needed, -1 on failure. A partial message stays in rbuf and the next call resumes it, so the
// caller can do other work in between.
int psl_get_psl_events(AFU_EVENT *event)
{
    KEPL_TRACE(PSL_FN_DBG, "-> ::%s", "psl_get_psl_events");
    if (event->rbp == 0) {
        const long got = net_receive(event->socket_fd, event->rbuf, 1);
        if (got == NET_WOULD_BLOCK) return 0;
        if (got <= 0) return -1;
        event->rbp = 1;
        if (event->rbuf[0] & PSL_MESSAGE) {
            // Answered once per message, when its header arrives.
            event->turn_pending = 1;
            // The answer carries the signals the AFU set before this message, not a reaction to
            // its contents. It is built in tbuf, so the header in rbuf survives for the length
            // calculation below.
            if (psl_signal_psl_model(event) != PSL_SUCCESS) return -1;
            if (event->rbuf[0] == PSL_MESSAGE) {
                event->rbp = 0;
                KEPL_TRACE(PSL_FN_DBG, "-> ::%s rbuf[0] = 0x40", "psl_get_psl_events");
                return 1;
            }
        }
    }
    // The length is derived again from the stored header on each call, so a resumed message needs
    // no further state than rbp and rbuf.
    const int complete = receive_rest(event, psl_length(event->rbuf[0]));
    if (complete <= 0) return complete;
    unpack_message(event);
    event->rbp = 0;
    return 1;
}

// Sends the AFU's answer if a message is waiting for one. At other times it returns success and
// leaves the signals set, to go out with the next answer.
int psl_signal_psl_model(AFU_EVENT *event)
{
    KEPL_TRACE(PSL_FN_DBG, "-> ::%s", "psl_signal_psl_model");
    if (event->turn_pending != 1) return PSL_SUCCESS;
    // Cleared before packing, so one message gets one answer even if this is called again.
    event->turn_pending = 0;
    uint8_t *out = event->tbuf;
    uint8_t header = AFU_MESSAGE;
    uint32_t p = 1;
    if (event->aux2_change) {
        header |= 0x08;
        out[p] =
            (uint8_t)((event->job_done & 1) | (event->job_running & 1) << 1 | (event->read_lat & 0xF) << 4);
        put64(out + p + 1, event->job_error);
        out[p + 9] = (uint8_t)((event->par_enable & 1) | (event->tb_request & 1) << 1 |
                               (event->job_yield & 1) << 2 | (event->job_ack_llcmd & 1) << 3);
        p += 10;
        event->aux2_change = 0;
    }
    if (event->mmio_ack) {
        header |= 0x04;
        put64(out + p, event->mmio_rdata);
        out[p + 8] = (uint8_t)event->mmio_rdata_parity;
        p += 9;
        event->mmio_ack = 0;
    }
    // Set by unpack_message for a read request; the data sent is whatever buffer_rdata holds at
    // this moment.
    if (event->buffer_rdata_valid) {
        header |= 0x02;
        memcpy(out + p, event->buffer_rdata, 128);
        out[p + 128] = event->buffer_rparity[0];
        out[p + 129] = event->buffer_rparity[1];
        p += 130;
        KEPL_TRACE(PSL_FN_DBG, "-> ::%s clearing event->buffer_rdata_valid", "psl_signal_psl_model");
        event->buffer_rdata_valid = 0;
    }
    if (event->command_valid) {
        header |= 0x01;
        out[p] = (uint8_t)event->command_tag;
        out[p + 1] = (uint8_t)((event->command_extra_a & 7) << 4 | ((event->command_code >> 8) & 0xF));
        out[p + 2] = (uint8_t)event->command_code;
        out[p + 3] = (uint8_t)((event->command_tag_parity & 1) << 6 | (event->command_code_parity & 1) << 5 |
                               (event->command_address_parity & 1) << 4 | ((event->command_size >> 8) & 0xF));
        out[p + 4] = (uint8_t)event->command_size;
        put64(out + p + 5, event->command_address);
        out[p + 13] = (uint8_t)(event->command_extra_b >> 8);
        out[p + 14] = (uint8_t)event->command_extra_b;
        p += 15;
        event->command_valid = 0;
    }
    out[0] = header;
    trace_buffer("psl_signal_psl_model", "socket-tx -> tbuf[]", out, 200);
    return net_send_all(event->socket_fd, out, p) ? PSL_SUCCESS : PSL_SEND_ERROR;
}

} // extern "C"

// Opens the AFU side: listens, accepts one client and runs the handshake. The call blocks in
// net_accept until a client arrives.
int psl_serv_afu_event_notify(AFU_EVENT *event, int port, void (*listening)(int port, void *data), void *data)
{
    reset_for_connection(event);
    event->socket_fd = -1;
    // Starts as the requested port and is passed to net_listen by address; the message and the
    // callback use the result.
    int bound = port;
    const int listener = net_listen(port, 10, &bound);
    if (listener < 0) return PSL_TRANSMISSION_ERROR;
    char host[256] = "localhost";
    if (gethostname(host, sizeof host) != 0) snprintf(host, sizeof host, "localhost");
    // gethostname need not terminate a name that it had to cut, so the last byte is forced to
    // zero.
    host[sizeof host - 1] = 0;
    printf("AFU Server is waiting for connection on %s:%d\n", host, bound);
    fflush(stdout);
    // Called once the port is listening but before the blocking accept, so the callback can start
    // the client that is to connect.
    if (listening) listening(bound, data);
    char peer[256] = "";
    const int fd = net_accept(listener, peer, sizeof peer);
    // Closed before fd is checked, which releases the listener on both paths; a single client is
    // served.
    net_close(listener);
    if (fd < 0) return PSL_TRANSMISSION_ERROR;
    event->socket_fd = fd;
    net_set_nonblocking(fd);
    printf("PSL client connection from %s\n", peer);
    fflush(stdout);
    const int status = exchange_protocol_level(event);
    print_level("", event);
    return status;
}
