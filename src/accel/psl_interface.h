// The AFU event record: one record per accelerator slice with a slot per signal group (job
// control, MMIO, command, response, buffer read, buffer write, aux1 room, aux2 job status), the
// setters and getters that fill and empty the slots in pairs, the odd-parity helpers and the AFU
// command names. Functions named psl_* are the service layer's side, psl_afu_* the AFU's.
#pragma once

#include <cstdint>

struct AFU_EVENT {
    int32_t socket_fd;
    uint32_t protocol_major;
    uint32_t protocol_minor;
    uint32_t protocol_revision;
    uint32_t turn_pending;
    uint8_t tbuf[200];
    uint8_t rbuf[200];
    uint32_t rbp;
    uint64_t job_address;
    uint64_t job_error;
    uint32_t job_valid;
    uint32_t job_code; // 0x42 time base, 0x80 reset, 0x90 start
    uint32_t job_running;
    uint32_t job_done;
    uint32_t job_ack_llcmd;
    uint32_t job_code_parity;
    uint32_t job_address_parity;
    uint32_t job_yield;
    uint32_t tb_request;
    uint32_t par_enable;
    uint32_t mmio_address; // word address (byte offset / 4), 24 bits
    uint64_t mmio_wdata;
    uint64_t mmio_rdata;
    uint32_t mmio_valid;
    uint32_t mmio_read;
    uint32_t mmio_double;
    uint32_t mmio_ack;
    uint32_t mmio_afu_desc;
    uint32_t mmio_address_parity;
    uint32_t mmio_wdata_parity;
    uint32_t mmio_rdata_parity;
    uint32_t response_valid;
    uint32_t response_tag;
    uint32_t response_code;
    uint32_t response_credits;
    uint32_t response_extra_a;
    uint32_t response_extra_b;
    uint32_t response_tag_parity;
    uint32_t buffer_read;
    uint32_t buffer_rdata_valid;
    uint32_t buffer_read_tag;
    uint32_t buffer_read_address;
    uint32_t buffer_read_length;
    uint32_t buffer_write;
    uint32_t buffer_write_tag;
    uint32_t buffer_write_address;
    uint32_t buffer_write_length;
    uint8_t buffer_wdata[128];
    uint8_t buffer_rdata[128];
    uint32_t buffer_write_tag_parity;
    uint32_t buffer_read_tag_parity;
    uint8_t buffer_wparity[2];
    uint8_t buffer_rparity[2];
    uint32_t aux1_change;
    uint32_t room;
    uint64_t command_address;
    uint32_t command_valid;
    uint32_t command_tag;
    uint32_t command_code;
    uint32_t command_size;
    uint32_t command_extra_b;
    uint32_t command_tag_parity;
    uint32_t command_code_parity;
    uint32_t command_address_parity;
    uint32_t command_extra_a;
    uint32_t read_lat;
    uint32_t aux2_change;
};

// Status values of the signal functions.
enum : int {
    PSL_SUCCESS = 0,
    PSL_DOUBLE_COMMAND = 1,        // the slot is still occupied
    PSL_MMIO_PARITY_ERROR = 2,     // MMIO read data failed its parity check
    PSL_MMIO_ACK_NOT_VALID = 4,    // no MMIO acknowledge yet
    PSL_BUFFER_READ_NOT_VALID = 8, // no buffer read data yet
    PSL_TRANSMISSION_ERROR = 16,   // socket set-up or handshake failure
    PSL_COMMAND_NOT_VALID = 32,    // no AFU command
    PSL_SEND_ERROR = 64,           // socket send failure or a turn outstanding
    PSL_CLOSE_ERROR = 128,         // closing the socket failed
    PSL_AUX2_NOT_VALID = 256,      // no aux2 change
};

extern "C" {

// Service-layer setters: 1 while the slot is occupied, else fill it and 0.
int psl_job_control(AFU_EVENT *event, uint32_t code, uint64_t address);
int psl_mmio_read(AFU_EVENT *event, uint32_t dbl, uint32_t address, uint32_t afu_desc);
int psl_mmio_write(AFU_EVENT *event, uint32_t dbl, uint32_t address, uint64_t data, uint32_t afu_desc);
int psl_response(AFU_EVENT *event, uint32_t tag, uint32_t code, uint32_t credits, uint32_t extra_a,
                 uint32_t extra_b);
int psl_buffer_read(AFU_EVENT *event, uint32_t tag, uint32_t address, uint32_t length);
// Copies length bytes (at most 128) and gives the buffer parity in *parity and buffer_wparity.
int psl_buffer_write(AFU_EVENT *event, uint32_t tag, uint32_t address, uint32_t length, const uint8_t *data,
                     uint16_t *parity);
int psl_aux1_change(AFU_EVENT *event, uint32_t room);

// Service-layer getters: their "none" status while the slot is empty, else copy out and 0.
int psl_get_command(AFU_EVENT *event, uint32_t *code, uint32_t *code_parity, uint32_t *tag,
                    uint32_t *tag_parity, uint64_t *address, uint64_t *address_parity, uint32_t *size,
                    uint32_t *extra_a, uint32_t *extra_b);
int psl_get_mmio_acknowledge(AFU_EVENT *event, uint64_t *data, uint32_t *parity);
int psl_get_buffer_read_data(AFU_EVENT *event, uint8_t *data, uint16_t *parity);
int psl_get_aux2_change(AFU_EVENT *event, uint32_t *running, uint32_t *done, uint32_t *ack_llcmd,
                        uint64_t *error, uint32_t *yield, uint32_t *tb_request, uint32_t *par_enable,
                        uint32_t *read_lat);

// AFU-side setters: 1 while the slot is occupied, else fill it and 0.
int psl_afu_command(AFU_EVENT *event, uint32_t tag, uint32_t tag_parity, uint32_t code, uint32_t code_parity,
                    uint64_t address, uint32_t address_parity, uint32_t size, uint32_t extra_a,
                    uint32_t extra_b);
int psl_afu_mmio_ack(AFU_EVENT *event, uint64_t data, uint32_t parity);
// Copies length bytes (at most 128) and length/64 parity bytes.
int psl_afu_read_buffer_data(AFU_EVENT *event, uint32_t length, const uint8_t *data, const uint8_t *parity);
int psl_afu_aux2_change(AFU_EVENT *event, uint32_t running, uint32_t done, uint32_t ack_llcmd, uint64_t error,
                        uint32_t yield, uint32_t tb_request, uint32_t par_enable, uint32_t read_lat);

// Clears every pending slot and sets the protocol level 0.9908.0.
void psl_event_reset(AFU_EVENT *event);
// The name of an AFU command code; "UNKNOWN" outside the table.
const char *psl_afu_command_name(uint32_t code);

// The odd-parity bit of the low n bits (1 when they hold an even number of ones).
uint32_t genoddParitybitperbits(uint64_t value, int n);
// 1 when bit 0 of parity makes the low n bits of data odd (good), else 0. side 0 service layer,
// 1 AFU, for the debug texts.
int detectoddParity(uint64_t data, uint64_t parity, uint8_t n, int side);
// One odd-parity bit per big-endian doubleword of a 128-byte buffer: doubleword k is bit 7-k%8 of
// byte k/8. The two bytes go to *parity in memory order.
void genoddParityBufferInterface(AFU_EVENT *event, uint32_t length, const uint8_t *data, uint16_t *parity,
                                 int side);
// 1 when every doubleword below length matches its parity bit.
int detectoddParityBufferInterface(AFU_EVENT *event, uint32_t length, const uint8_t *data, uint16_t parity,
                                   int side);
// "0x" and two upper-case hex digits per byte, allocated with malloc (the caller frees it).
char *data_to_hex_string(const uint8_t *bytes, int n);

// The protocol over TCP, service-layer side (the simulator is the client; the host must be the
// loopback address): 0 connected and handshaken, 16 set-up or handshake failure, 64 send failure.
int psl_init_afu_event(AFU_EVENT *event, const char *host, int port);
// Sends this cycle's message: 0 sent, 64 a turn is outstanding or the send failed.
int psl_signal_afu_model(AFU_EVENT *event);
// Waits for the AFU's answer: 1 taken into the record, 0 nothing complete, -1 connection failed,
// closed, or a message that is no answer.
int psl_get_afu_events(AFU_EVENT *event);
// 0, or 128 when closing the socket failed.
int psl_close_afu_event(AFU_EVENT *event);

// The AFU side, for an AFU program: listens on 127.0.0.1:port for one service layer and
// handshakes (results as psl_init_afu_event).
int psl_serv_afu_event(AFU_EVENT *event, int port);
// Polls for the service layer's message: 1 taken, 0 nothing complete, -1 failure. Each message is
// answered once, when its header byte arrives.
int psl_get_psl_events(AFU_EVENT *event);
// Answers the outstanding turn: 0 (also with no turn outstanding), 64 on a send failure.
int psl_signal_psl_model(AFU_EVENT *event);
}

// psl_serv_afu_event with port 0 allowed: listening(port, data) is called with the bound port
// once the socket listens.
int psl_serv_afu_event_notify(AFU_EVENT *event, int port, void (*listening)(int port, void *data),
                              void *data);
// The handshake and the adoption of a peer's lower protocol level.
int exchange_protocol_level(AFU_EVENT *event);
void adopt_protocol_level(AFU_EVENT *event, uint32_t major, uint32_t minor, uint32_t revision);
