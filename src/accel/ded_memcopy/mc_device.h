// The copy engine of the memory-copy AFU: a state machine that reads the work element descriptor,
// reads source lines and writes destination lines (partial lines by a locked read-modify-write)
// and raises the completion interrupt, one command per cycle.
#pragma once

#include <cstdint>

class DedMemcopyAFU;

// State bits.
enum : uint32_t {
    MC_IDLE = 0,
    MC_LOAD_WED = 0x01,
    MC_WAIT_WED = 0x02,
    MC_COPYING = 0x04,
    MC_DRIVE_INTERRUPT = 0x08,
    MC_WAIT_INTERRUPT = 0x10,
    MC_READ_LOCK = 0x20,
    MC_WAIT_UNLOCK = 0x40,
    MC_WRITE_UNLOCK = 0x80,
};

// Error codes posted at completion.
enum : uint64_t {
    MC_ERROR_WED = 0x21,
    MC_ERROR_READ_TAG = 0x22,
    MC_ERROR_WRITE_TAG = 0x24,
    MC_ERROR_INT_TAG = 0x28,
    MC_ERROR_LOCK_TAG = 0x30,
};

class McDevice
{
  public:
    static McDevice *create(DedMemcopyAFU *afu);
    void reset();
    void start(uint64_t wed_address);
    void mmio_write(uint32_t index);
    void mmio_read() {}
    void buffer_read() {}
    void buffer_write() {}
    // One command to the service layer: 0x200 without credits, else psl_afu_command's status.
    int command(uint32_t tag, uint32_t tag_parity, uint32_t code, uint32_t code_parity, uint64_t address,
                uint32_t address_parity, uint32_t size, uint32_t extra_a, uint32_t extra_b);
    void advance();
    void response(uint32_t tag, uint32_t code);
    void done();
    void move_memory(uint8_t *to, const uint8_t *from, uint32_t length);
    void print_state();
    void set_state(uint32_t value);

    DedMemcopyAFU *afu = nullptr;
    uint64_t wed_address = 0;
    uint32_t state = 0;
    uint64_t src = 0, dst = 0;
    uint64_t size = 0;
    uint64_t read_left = 0, write_left = 0;
    uint32_t read_state[64] = {};
    uint64_t read_offset[64] = {};
    uint32_t read_len[64] = {};
    uint64_t read_issued = 0;
    uint32_t line_state[64] = {};
    uint32_t line_fill[64] = {};
    uint64_t written = 0;
    uint32_t write_count = 0;
    uint64_t error = 0;
    uint8_t lock_line[128] = {};

  private:
    void write_step(uint64_t c, uint32_t line, uint64_t room);
    void read_step();
};
