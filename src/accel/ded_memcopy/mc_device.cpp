// The copy engine of the memory-copy AFU (see mc_device.h).
#include "accel/ded_memcopy/mc_device.h"

#include <cstring>
#include <new>

#include "accel/ded_memcopy/ded_memcopy.h"
#include "accel/psl_interface.h"
#include "runtime/message.h"
#include "runtime/stop.h"

namespace
{

constexpr uint32_t READ_CL_NA = 0x0A00, READ_CL_LCK = 0x0A6B, WRITE_NA = 0x0D00, WRITE_UNLOCK = 0x0D6B,
                   INTREQ = 0x0000;
// The top two bits of a tag give the kind and the low six a slot, so 0x85 is a write of slot 5.
// The tag is also the index of its line in afu->buffers.
constexpr uint32_t TAG_WED = 0x00, TAG_READ = 0x40, TAG_WRITE = 0x80, TAG_INTERRUPT = 0xC0;
constexpr uint32_t NO_CREDITS = 0x200;
constexpr uint64_t REGISTER0_STARTED = 0x6D656D636F707900ULL; // "memcopy" and a zero byte

struct StateText {
    uint32_t bit;
    const char *text;
};
constexpr StateText STATE_TEXTS[] = {
    {MC_LOAD_WED, "DEBUG: AFU STATE: Loading WED\n"},
    {MC_WAIT_WED, "DEBUG: AFU STATE: Waiting for WED\n"},
    {MC_COPYING, "DEBUG: AFU STATE: Copying data\n"},
    {MC_DRIVE_INTERRUPT, "DEBUG: AFU STATE: Drive interrupt\n"},
    {MC_WAIT_INTERRUPT, "DEBUG: AFU STATE: Wait for interrupt to complete\n"},
    {MC_READ_LOCK, "DEBUG: AFU STATE: Read with lock\n"},
    {MC_WAIT_UNLOCK, "DEBUG: AFU STATE: Wait for write unlock\n"},
    {MC_WRITE_UNLOCK, "DEBUG: AFU STATE: Write unlock\n"},
};

uint64_t big_endian(const uint8_t *bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = value << 8 | bytes[i];
    return value;
}

// Maps an address to one of 64 slots by its 128-byte line; 0x80 and 0x2080, 8,192 bytes apart,
// both give slot 1.
uint32_t slot_of(uint64_t address)
{
    return (uint32_t)((address / 128) % 64);
}

} // namespace

McDevice *McDevice::create(DedMemcopyAFU *owner)
{
    McDevice *device = new (std::nothrow) McDevice;
    if (!device) {
        sim_warning(1, "Unable to allocate memory for dedicated memcopy AFU device!\n\n");
        return nullptr;
    }
    device->afu = owner;
    device->reset();
    return device;
}

void McDevice::reset()
{
    size = read_left = write_left = 0;
    state = MC_IDLE;
    write_count = 0;
    error = 0;
    memset(read_state, 0, sizeof read_state);
    memset(line_state, 0, sizeof line_state);
}

void McDevice::start(uint64_t address)
{
    wed_address = address;
}

void McDevice::set_state(uint32_t value)
{
    state = value;
}

void McDevice::print_state()
{
    if (!afu || !afu->debug_level) return;
    if (state == MC_IDLE) SIM_PRINT("DEBUG: AFU STATE: Idle\n");
    for (const StateText &row : STATE_TEXTS)
        if (state & row.bit) SIM_PRINT("%s", row.text);
}

// Register 0 holds the byte count and starts the copy; a write is ignored while a copy is active.
// The count is taken before the register is overwritten with the started marker.
void McDevice::mmio_write(uint32_t index)
{
    if (index != 0 || afu->copy_active) return;
    afu->copy_active = 1;
    size = read_left = write_left = afu->mmio_reg;
    if (size == 0) Sim_Breakpoint();
    state = MC_LOAD_WED;
    print_state();
    afu->mmio_reg = REGISTER0_STARTED;
}

// Takes one credit per accepted command. On failure nothing changes here, so the caller leaves its
// own state alone and repeats the step on a later cycle.
int McDevice::command(uint32_t tag, uint32_t tag_parity, uint32_t code, uint32_t code_parity,
                      uint64_t address, uint32_t address_parity, uint32_t bytes, uint32_t extra_a,
                      uint32_t extra_b)
{
    if (afu->credits == 0) return NO_CREDITS;
    const int status = psl_afu_command(afu->event, tag, tag_parity, code, code_parity, address,
                                       address_parity, bytes, extra_a, extra_b);
    if (status == PSL_SUCCESS) afu->credits--;
    return status;
}

void McDevice::move_memory(uint8_t *to, const uint8_t *from, uint32_t length)
{
    memmove(to, from, length);
    if (!afu->debug_level) return;
    SIM_PRINT("Moved from 0x%016lX to 0x%016lX", (unsigned long)(uintptr_t)from,
              (unsigned long)(uintptr_t)to);
    for (uint32_t i = 0; i < length; i++)
        SIM_PRINT("%s%02X", i % 32 == 0 ? "\n0x" : i % 8 == 0 ? " 0x" : "", to[i]);
    SIM_PRINT("\n");
}

// c is the next destination address and room the bytes left in its line. Line states: 0 free, 1
// partly filled, 2 ready to write, 4 plain write sent, 8 locked sequence.
void McDevice::write_step(uint64_t c, uint32_t line, uint64_t room)
{
    const uint64_t n = write_left < room ? write_left : room;
    uint8_t *buffer = afu->buffers[TAG_WRITE + line];
    // True when n is a power of two and c a multiple of it. c = 0x1000 with n = 128 passes; n = 24
    // gives 23 & 0x1018 = 16, and c = 0x1004 with n = 8 gives 7 & 0x100C = 4, so both take the
    // locked path.
    if (((n - 1) & (c | n)) == 0) {
        if (command(TAG_WRITE + line, 0, WRITE_NA, 0, c, 0, (uint32_t)n, 0, 0) != PSL_SUCCESS) return;
        line_state[line] = 4;
        written += n;
        write_left -= n;
        if (write_left == 0) Sim_Breakpoint();
        write_count++;
        return;
    }
    // A partial line: read it locked, overlay the new bytes, write it back with unlock.
    memcpy(lock_line, buffer, 128);
    // The bytes went to lock_line first because the locked read comes back under the same tag and
    // replaces the buffer. One locked sequence runs at a time; otherwise the line stays at 2 and
    // is tried again.
    if (!(state & (MC_READ_LOCK | MC_WAIT_UNLOCK)) &&
        command(TAG_WRITE + line, 0, READ_CL_LCK, 0, c & ~127ULL, 0, 128, 0, 0) == PSL_SUCCESS) {
        line_state[line] = 8;
        state |= MC_READ_LOCK;
    }
    print_state();
}

void McDevice::read_step()
{
    // Holds the read while its destination slot has a full line not yet written, which response()
    // would overwrite.
    if (line_state[slot_of(dst + read_issued)] == 2) return;
    const uint64_t a = src + read_issued;
    const uint32_t s = slot_of(a);
    if (read_state[s]) {
        Sim_Breakpoint();
        return;
    }
    if (command(TAG_READ + s, 0, READ_CL_NA, 0, a & ~127ULL, 0, 128, 0, 0) == PSL_SUCCESS) {
        read_state[s] = 4;
        // The first read may start inside a line: src = 0x1010 yields at most 112 bytes, and later
        // reads are aligned. Offset and length are kept so that response() can place the data from
        // the tag alone.
        const uint64_t room = 128 - (a % 128);
        const uint64_t n = read_left < room ? read_left : room;
        read_offset[s] = read_issued;
        read_len[s] = (uint32_t)n;
        read_issued += n;
        read_left -= n;
    }
    if (write_left == 0) Sim_Breakpoint();
}

// Makes one step per AFU cycle, issuing at most one command. An unlocking write goes first, then a
// ready line, then a new read, so slots are emptied before more are filled.
void McDevice::advance()
{
    if (state == MC_IDLE || state == MC_WAIT_WED) return;
    if (state == MC_LOAD_WED) {
        if (command(TAG_WED, 0, READ_CL_NA, 0, wed_address & ~127ULL, 0, 128, 0, 0) == PSL_SUCCESS)
            state = MC_WAIT_WED;
        print_state();
        return;
    }
    const uint64_t c = dst + written;
    const uint32_t line = slot_of(c);
    const uint64_t room = 128 - (c % 128);
    if (state & MC_WRITE_UNLOCK) {
        const uint64_t n = write_left < room ? write_left : room;
        // The buffer now holds the line from memory and the new bytes go over it: c = 0x1004 with
        // 8 left replaces bytes 4 to 11. A refused command repeats the copy with the same result.
        memcpy(afu->buffers[TAG_WRITE + line] + c % 128, lock_line + c % 128, n);
        if (command(TAG_WRITE + line, 0, WRITE_UNLOCK, 0, c & ~127ULL, 0, 128, 0, 0) == PSL_SUCCESS) {
            // Adding the bit equals OR-ing it: write_step() issues no locked read while
            // MC_WAIT_UNLOCK is set, so it is clear here.
            state = (state & ~MC_WRITE_UNLOCK) + MC_WAIT_UNLOCK;
            line_state[line] = 8;
            written += n;
            write_left -= n;
            write_count++;
        }
        print_state();
        return;
    }
    if (state & MC_COPYING) {
        if (write_left && line_state[line] == 2) {
            write_step(c, line, room);
            return;
        }
        if (read_left) {
            read_step();
            return;
        }
    }
    if (state == MC_DRIVE_INTERRUPT) {
        if (command(TAG_INTERRUPT, 0, INTREQ, 0, 1, 0, 0, 0, 0) == PSL_SUCCESS) state = MC_WAIT_INTERRUPT;
        print_state();
        return;
    }
    Sim_Breakpoint();
}

void McDevice::response(uint32_t tag, uint32_t)
{
    tag &= 0xFF;
    const uint32_t slot = tag % 64;
    switch (tag & 0xC0) {
    case TAG_READ: {
        if (read_state[slot] != 4) {
            sim_error("Unexpected READ tag 0x%02X\n", tag);
            state = MC_DRIVE_INTERRUPT;
            error = MC_ERROR_READ_TAG;
            break;
        }
        const uint64_t o = read_offset[slot], d = dst + o;
        const uint32_t line = slot_of(d), s = (uint32_t)((src + o) % 128), len = read_len[slot];
        const uint32_t start = line_state[line] == 1 ? line_fill[line] : (uint32_t)(d % 128);
        const uint32_t k = 128 - start < len ? 128 - start : len;
        move_memory(afu->buffers[TAG_WRITE + line] + start, afu->buffers[tag] + s, k);
        // A second piece completes a line, since 128 destination bytes span at most two source
        // lines.
        if (line_state[line] == 1 || o + k >= size || start + k == 128) {
            line_state[line] = 2;
        } else {
            line_state[line] = 1;
            line_fill[line] = start + k;
        }
        if (len > k) {
            const uint32_t r = len - k, next = slot_of(d + 128);
            move_memory(afu->buffers[TAG_WRITE + next], afu->buffers[tag] + s + k, r);
            if (line_state[next] == 1 || o + len >= size) {
                line_state[next] = 2;
            } else {
                line_state[next] = 1;
                line_fill[next] = r;
            }
        }
        read_state[slot] = 0;
        break;
    }
    case TAG_WRITE:
        if (line_state[slot] == 4) {
            line_state[slot] = 0;
            write_count--;
            // The interrupt waits until no bytes are left to issue and no write is unanswered.
            if (write_left == 0 && write_count == 0) state = MC_DRIVE_INTERRUPT;
        } else if (line_state[slot] == 8) {
            // State 8 covers both the locked read and the unlocking write; the bits of state tell
            // which answer this is.
            if (state & MC_READ_LOCK) {
                state = (state & ~MC_READ_LOCK) | MC_WRITE_UNLOCK;
            } else if (state & MC_WAIT_UNLOCK) {
                state &= ~MC_WAIT_UNLOCK;
                write_count--;
                if (write_left == 0 && write_count == 0) state = MC_DRIVE_INTERRUPT;
            } else {
                sim_error("Unexpected WRITE locked tag 0x%02X\n", tag);
                state = MC_DRIVE_INTERRUPT;
                error = MC_ERROR_LOCK_TAG;
            }
        } else {
            sim_error("Unexpected WRITE tag 0x%02X\n", tag);
            state = MC_DRIVE_INTERRUPT;
            error = MC_ERROR_WRITE_TAG;
        }
        break;
    case TAG_WED: {
        if (!(state & MC_WAIT_WED)) {
            state = MC_DRIVE_INTERRUPT;
            error = MC_ERROR_WED;
            break;
        }
        // The line was read from the rounded-down address, so the WED sits at its offset within
        // it: source at byte 0, destination at byte 8, both big-endian.
        const uint8_t *wed = &afu->buffers[tag][0] + wed_address % 128;
        src = big_endian(wed);
        dst = big_endian(wed + 8);
        read_issued = 0;
        written = 0;
        // Nothing to copy: the job completes at once.
        state = size == 0 ? MC_DRIVE_INTERRUPT : MC_COPYING;
        break;
    }
    default:
        if (state == MC_WAIT_INTERRUPT) {
            state = MC_IDLE;
            done();
        } else {
            sim_error("Unexpected INT tag 0x%02X\n", tag);
            state = MC_DRIVE_INTERRUPT;
            error = MC_ERROR_INT_TAG;
        }
        break;
    }
    print_state();
}

// Clearing copy_active lets the next write to register 0 start a copy. If the slot refuses the
// posting, check_psl_interface() repeats it while the status differs from the record.
void McDevice::done()
{
    afu->copy_active = 0;
    afu->running = 0;
    afu->done = 1;
    afu->ack_llcmd = 0;
    afu->error = error;
    afu->yield = afu->tb_request = afu->par_enable = 0;
    afu->post_aux2();
}
