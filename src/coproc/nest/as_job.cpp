// The AS job: once per cycle of the unit's domain it walks the message queue, reads messages into
// buffers, writes them to the receive windows one item per cycle, notifies the receivers and
// raises at most one pending inter-processor interrupt (see as.h).
//
// Choices of this unit:
// - Head of line: a message does not start (take a buffer and read its bytes) while an earlier
//   message of the same sending window is unbuffered, and a dot message not while an earlier dot
//   message is; other messages pass it. A non-dot message also waits for its window's expected tag.
// - Notify threshold: the unit counts the messages delivered to a receive window in its block-B
//   0x28 (top byte, saturating) and notifies when that count reaches block-B 0x20's top byte
//   (0x20 = 0 or block-B 0x38 bit 61: at every message). A notify clears the count. Deliveries
//   are never held back for it, so a window whose threshold is not reached yet only misses its
//   notify, never its messages.
// - Credit return of route-C messages: bytes 14-15 carry a 10-bit count (byte 14 bits 0-1 high);
//   it is added to the receive credits of the window of the sending window's receive pointer 0
//   (window 127 when that pointer is not valid), and to the send credits of the window that bytes
//   8-13 name by the route-C match rule: bytes 8-9 the LPID, 10-11 the PID, 12-13 the key. Both
//   fields saturate.
#include <cstring>

#include "coproc/nest/as.h"
#include "interrupts/interrupt_queue.h"
#include "kernel/delay.h"
#include "kernel/hooks/domain_ticks.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/run/smt.h"
#include "processor/run/thread_run_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

constexpr uint64_t TOP_BYTE = 0xFF00000000000000ULL;

uint64_t &reg_a(as_s *as, uint32_t w, uint32_t reg)
{
    return as_reg(as, as_a(w, reg));
}

uint64_t &reg_b(as_s *as, uint32_t w, uint32_t reg)
{
    return as_reg(as, as_b(w, reg));
}

uint8_t next_sequence(uint8_t sequence)
{
    return sequence == 1 ? 0x51 : sequence == 0x51 ? 0xA1 : 1;
}

void release(as_s *as, as_message_s *m)
{
    if (m->buffer) {
        m->buffer->position = 0;
        m->buffer->filled = 0;
        as_buffer_AddBuffer(&as->free_buffers, m->buffer);
        m->buffer = nullptr;
    }
    if (m->counted && as->dot_count) as->dot_count--;
    m->counted = 0;
    if (!m->dot && as->window_count[m->window]) as->window_count[m->window]--;
    as_message_Drop(&as->queue, m);
}

ThreadState *interrupt_target(as_s *as, uint32_t r)
{
    GenericMachine *machine = as->chip->machine;
    const uint32_t chip = (uint32_t)(reg_b(as, r, 0x68) >> 59) & 0x1F;
    const uint32_t core = (uint32_t)(reg_b(as, r, 0x70) >> 60) & 0xF;
    const uint32_t thread = (uint32_t)(reg_b(as, r, 0x78) >> 61) & 7;
    ProcessorState *processor =
        machine ? GenericMachine__Processor(machine, (int32_t)(chip * as->chip->cores_per_chip + core)) : nullptr;
    return processor && thread < processor->num_threads ? &processor->threads[thread] : nullptr;
}

// The thread to wake for receive window r, or none.
ThreadState *wake_target(as_s *as, const as_message_s *m, uint32_t r)
{
    GenericMachine *machine = as->chip->machine;
    if (!machine) return nullptr;
    uint32_t pid = (uint32_t)(reg_b(as, r, 0x48) >> 48) & 0xFFFF;
    const uint32_t key = (uint32_t)(reg_a(as, (uint32_t)m->window, 0x08) >> 52) & 0xFFF;
    if (m->index_mode == 1) pid = (pid & ~0xFu) | key >> 8;
    if (m->index_mode == 2) pid = (pid & ~0xFFu) | key >> 4;
    if (m->index_mode == 3) pid = (pid & ~0xFFFu) | key;
    const uint32_t lpid = (uint32_t)(reg_b(as, r, 0x50) >> 52) & 0xFFF;
    const uint32_t tid = (uint32_t)(reg_b(as, r, 0x58) >> 48) & 0xFFFF;
    for (uint32_t p = 0; p < as->chip->cores_per_chip; p++) {
        ProcessorState *processor = GenericMachine__Processor(machine, (int32_t)p);
        if (!processor) continue;
        for (uint32_t t = 0; t < processor->num_threads; t++) {
            ThreadState *thread = &processor->threads[t];
            if (((uint32_t)tGUESS_LPIDR(thread, 0) & 0xFFF) == lpid && ((uint32_t)tGUESS_PID(thread, 0) & 0xFFFF) == pid &&
                ((uint32_t)tGUESS_TIDR(thread, 0) & 0xFFFF) == tid)
                return thread;
        }
    }
    return nullptr;
}

void notify(as_s *as, const as_message_s *m, uint32_t r)
{
    const uint32_t mode = (uint32_t)(reg_b(as, r, 0x40) >> 60) & 0xF;
    if ((mode & 0xC) == 0xC || (mode & 3) == 3) return;
    uint64_t &count = reg_b(as, r, 0x28);
    if (count >> 56 < 0xFF) count += 1ULL << 56;
    const uint64_t b38 = reg_b(as, r, 0x38);
    if (!((b38 >> 61) & 1) && count >> 56 < reg_b(as, r, 0x20) >> 56) return;
    count = 0;
    ThreadState *thread = b38 & AS_TOP_BIT ? nullptr : wake_target(as, m, r);
    if (thread) {
        if (!SMTA_Check_Thread_Enabled(thread)) {
            Thread_RunState(thread);
            SMTA_Set_Thread_Enabled(thread);
        } else {
            thread->as_notify = 1;
        }
        return;
    }
    if ((b38 >> 62) & 1) return;
    ThreadState *target = interrupt_target(as, r);
    if (!target) return;
    as_interrupt_s *entry = QUARN_ZALLOC(1, as_interrupt_s);
    entry->thread = target;
    entry->key = m->key;
    entry->window = (int32_t)r;
    entry->index_mode = m->index_mode;
    as_interrupt_Add(&as->interrupts, entry);
}

uint64_t add_saturating(uint64_t value, uint32_t shift, uint64_t field_max, uint64_t count)
{
    uint64_t field = (value >> shift) + count;
    if (field > field_max) field = field_max;
    return field << shift;
}

void return_credits(as_s *as, as_message_s *m)
{
    const uint8_t *b = m->buffer->data;
    const uint64_t count = (uint64_t)(b[14] & 3) << 8 | b[15];
    const uint32_t w = (uint32_t)m->window;
    const uint32_t d = (reg_a(as, w, 0x60) & AS_TOP_BIT) ? as_pointer_window(as, w, 0) : AS_WINDOWS - 1;
    reg_a(as, d, 0x58) = add_saturating(reg_a(as, d, 0x58), 48, 0xFFFF, count);
    const uint32_t lpid = (uint32_t)(b[8] << 8 | b[9]) & 0xFFF;
    const uint32_t pid = (uint32_t)(b[10] << 8 | b[11]);
    const uint32_t key = (uint32_t)(b[12] << 8 | b[13]) & 0xFFF;
    int matches = 0;
    uint32_t sender = 0;
    for (uint32_t i = 0; i < AS_WINDOWS; i++) {
        const uint64_t a00 = reg_a(as, i, 0x00);
        if ((a00 & AS_TOP_BIT) && ((a00 >> 60) & 3) == 0 && ((a00 >> 62) & 1) &&
            (uint32_t)(reg_a(as, i, 0x18) >> 48) == pid && (uint32_t)(reg_a(as, i, 0x10) >> 52) == lpid &&
            (uint32_t)(reg_a(as, i, 0x08) >> 52) == key) {
            sender = i;
            matches++;
        }
    }
    if (matches == 1) reg_a(as, sender, 0x50) = add_saturating(reg_a(as, sender, 0x50), 54, 0x3FF, count);
}

enum Start { WAITS, STARTED, DISCARDED };

// Takes a buffer and reads the message.
Start start(as_s *as, as_message_s *m)
{
    const uint32_t w = (uint32_t)m->window;
    if (m->dot ? as->dot_count >= (uint32_t)(as_reg(as, 0x20) >> 57)
               : m->tag != (uint32_t)(reg_a(as, w, 0x40) >> 60))
        return WAITS;
    as_buffer_s *buffer = as->free_buffers;
    if (!buffer) {
        sim_warning(1, "%s: Unexpectedly ran out of available AS buffers!  Check configuration.", as->name);
        if (!m->dot) {
            as_first_error(as, AS_ERR_OUT_OF_BUFFERS);
            as->status[w] |= AS_STAT_NO_BUFFER;
            release(as, m);
            return DISCARDED;
        }
        return WAITS;
    }
    as_buffer_RemoveBuffer(&as->free_buffers, buffer);
    m->buffer = buffer;
    buffer->position = 0;
    if (m->dot) {
        as->dot_count++;
        m->counted = 1;
    }
    as_tree_use(as, 0, w);
    if (!as_buffer_ReadMemory(buffer, m->client, m->access_id, m->source)) {
        buffer->position = 0;
        as_buffer_AddBuffer(&as->free_buffers, buffer);
        m->buffer = nullptr;
        if (m->counted && as->dot_count) as->dot_count--;
        m->counted = 0;
        return WAITS;
    }
    if (m->credit_return) return_credits(as, m);
    return STARTED;
}

// The next target that has work, prepared; false when none is left.
bool prepare(as_s *as, as_message_s *m)
{
    while (m->targets) {
        if (m->prepared) return true;
        const int32_t index = __builtin_clzll(m->targets);
        const uint64_t bit = AS_TOP_BIT >> index;
        const uint32_t r = as_pointer_window(as, (uint32_t)m->pointer_window, index);
        const uint64_t b00 = reg_b(as, r, 0x00);
        if (!(b00 & AS_TOP_BIT)) {
            m->targets &= ~bit;
            continue;
        }
        m->current_bit = bit;
        m->current_index = index;
        m->receive = (int32_t)r;
        m->work = 0;
        if ((m->plain_mask & bit) && !((b00 >> 62) & 1)) m->work |= AS_WORK_PLAIN;
        if (m->extra_mask & bit) {
            m->work |= AS_WORK_EXTRA;
            uint8_t *record = m->buffer->data + 128;
            memset(record, 0, 128);
            record[0] = (uint8_t)(m->index_mode << 6 | ((m->key >> 8) & 0xF));
            record[1] = (uint8_t)m->key;
            if ((reg_a(as, (uint32_t)m->window, 0x30) >> 62) & 3) {
                const uint32_t stamp = m->lpid << 20 | m->pid << 4 | m->tag;
                for (int i = 0; i < 4; i++)
                    record[2 + i] = (uint8_t)(stamp >> (24 - 8 * i));
            }
            record[6] = (uint8_t)r;
        }
        as_receive_address(as, m, r);
        if (m->address2) m->work |= AS_WORK_OFFSET;
        if (m->notify_mask & bit) m->work |= AS_WORK_NOTIFY;
        m->prepared = 1;
        return true;
    }
    return false;
}

// All targets served: deliver the completion message next, or free the message.
void finish(as_s *as, as_message_s *m)
{
    const uint32_t w = (uint32_t)m->window;
    if (m->completion != 2) {
        if (!m->dot) reg_a(as, w, 0x40) = (uint64_t)(((reg_a(as, w, 0x40) >> 60) + 1) & 0xF) << 60;
        uint64_t &delivered = reg_a(as, w, 0x48);
        delivered = (uint64_t)(((delivered >> 56) + 1) & 0xFF) << 56;
    }
    if (m->completion == 1) {
        const uint32_t c = as_pointer_window(as, w, 0);
        m->completion = 2;
        memset(m->buffer->data, 0, sizeof m->buffer->data);
        m->buffer->data[0] = as->sequence[c];
        as->sequence[c] = next_sequence(as->sequence[c]);
        m->targets = m->plain_mask = m->notify_mask = reg_a(as, c, 0x60) & TOP_BYTE;
        m->extra_mask = 0;
        m->pointer_window = (int32_t)c;
        m->prepared = 0;
        return;
    }
    release(as, m);
}

// One cycle of a buffered message: one write item of its current target.
void serve(as_s *as, as_message_s *m)
{
    if (!prepare(as, m)) {
        finish(as, m);
        return;
    }
    bool done = true;
    if (m->work & AS_WORK_PLAIN) {
        done = as_buffer_WriteMemory(m->buffer, m->client, m->access_id, m->address);
        if (done) m->work &= ~AS_WORK_PLAIN;
    } else if (m->work & AS_WORK_EXTRA) {
        done = as_buffer_ExtraWrite(m->buffer, m->client, m->access_id, m->address);
        if (done) m->work &= ~AS_WORK_EXTRA;
    } else if (m->work & AS_WORK_OFFSET) {
        done = as_buffer_WriteOffset(m->buffer, m->client, m->access_id, m->address2, (uint16_t)m->offsets[1]);
        if (done) m->work &= ~AS_WORK_OFFSET;
    }
    if (!done || (m->work & (AS_WORK_PLAIN | AS_WORK_EXTRA | AS_WORK_OFFSET))) return;
    if (m->work & AS_WORK_NOTIFY) notify(as, m, (uint32_t)m->receive);
    m->work = 0;
    m->prepared = 0;
    m->targets &= ~m->current_bit;
    if (!m->targets) finish(as, m);
}

} // namespace

void as_job_cycle(as_s *as)
{
    if (!as->queue && !as->interrupts) return;
    uint64_t held[2] = {0, 0}; // sending windows with an earlier unbuffered message
    bool dot_held = false;
    for (as_message_s *m = as->queue, *next = nullptr; m; m = next) {
        next = m->next;
        if (m->buffer && m->buffer->filled) {
            serve(as, m);
            continue;
        }
        const uint32_t w = (uint32_t)m->window;
        uint64_t &word = held[w / 64];
        const uint64_t bit = 1ULL << (w % 64);
        const bool dot = m->dot;
        if ((word & bit) || (dot && dot_held) || start(as, m) == WAITS) {
            word |= bit;
            if (dot) dot_held = true;
        }
    }
    if (as_interrupt_s *first = as->interrupts) {
        interrupt_IPI(first->thread);
        as_interrupt_Drop(&as->interrupts, first);
    }
}

void as_job(void *unit)
{
    as_s *as = static_cast<as_s *>(unit);
    for (;;) {
        current_delay_ticks(as->domain ? TD_ticks_per_cycle(as->domain) : 1);
        as_job_cycle(as);
    }
}
