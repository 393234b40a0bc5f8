// Interrupt message queues: queue arithmetic, entry delivery, hypervisor-queue events and the
// interrupt step.
#include <cstring>

#include "coproc/cdm.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/pbic.h"
#include "devices/interrupt_hook.h"
#include "kernel/counter.h"
#include "memory/memory_map.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "runtime/message.h"
#include "runtime/stop.h"

namespace
{
constexpr uint32_t STOP_CAUSE_COPROCESSOR = 0x200000;
constexpr uint64_t IMQ_SIZE_BITS = 0x3FFF00;
constexpr uint64_t IMQ_BASE_HIGH_BITS = 0x3FFFFC00000ULL;
constexpr uint64_t IMQ_THRESHOLD_SHIFT = 8;
constexpr uint64_t IMQ_THRESHOLD_BITS = 0x3F;
constexpr uint64_t IMQ_INT_DATA_BITS = 0x7FF;

uint64_t reg(const IMQ_View *view, int32_t i)
{
    return *view->regs[i];
}

// Entries waiting between the read and write positions, modulo the queue size. With n = 16, write
// position 2 and read index 14, the difference of -12 becomes 4.
uint32_t fill(const IMQ_View *view, uint32_t n)
{
    const int64_t f = (int64_t)*view->write_position - (int64_t)imq_read_index(view);
    return (uint32_t)(f < 0 ? f + n : f);
}

bool stop_on_imq(COProcessorState *cop)
{
    MCM *chip = cop && cop->pbic ? cop->pbic->chip : nullptr;
    PropertyList *list = chip && chip->machine ? chip->machine->property_list : nullptr;
    return list && get_plist_boolean(list, "COP", -1, "stop_on_IMQ");
}

// Waits on the engine's wake counter until a read-pointer write (or a new request) wakes it;
// false when the engine has no kernel to wait in.
bool wait_for_space(EngineState *engine)
{
    if (!engine || !engine->wake.tsim) return false;
    counter_set(&engine->wake, 1);
    counter_sync(&engine->wake);
    return true;
}

// Runs after an entry has been stored, so that the fill level tested includes that entry.
void raise_if_threshold(COProcessorState *cop, const IMQ_View *view, uint32_t n)
{
    if (reach_imq_threshold(cop, view, n)) cop_raise_int(cop, view);
}
} // namespace

// Number of entries. The mask register has ones above the queue's span, so its negation is the
// size in bytes: a mask with only the low 12 bits clear gives 0x1000 bytes.
uint32_t imq_size(const IMQ_View *view)
{
    return (uint32_t)(((0 - reg(view, IMQ_MASK)) & IMQ_SIZE_BITS) / IMQ_ENTRY_BYTES);
}

// The read pointer register holds a byte address; only its bits below the mask, the offset within
// the queue, count towards the index.
uint32_t imq_read_index(const IMQ_View *view)
{
    return (uint32_t)((~reg(view, IMQ_MASK) & reg(view, IMQ_READ_POINTER)) / IMQ_ENTRY_BYTES);
}

// Expects i below n; the last index, n - 1, wraps to 0.
uint32_t queue_inc(uint32_t i, uint32_t n)
{
    return i + 1 == n ? 0 : i + 1;
}

int IMQ_EMPTY(COProcessorState *, const IMQ_View *view)
{
    return *view->write_position == imq_read_index(view);
}

// One slot always stays unused, because equal positions already mean an empty queue: with n = 16
// the queue is full at 15 entries.
int IMQ_FULL(COProcessorState *, const IMQ_View *view, uint32_t n)
{
    return queue_inc(*view->write_position, n) == imq_read_index(view);
}

int IMQ_ALMOST_FULL(COProcessorState *, const IMQ_View *view, uint32_t n)
{
    return fill(view, n) >= n / 2;
}

// The comparison is strict, so a threshold of 0 is passed by the first waiting entry. The field is
// six bits wide, which limits it to 63.
int reach_imq_threshold(COProcessorState *, const IMQ_View *view, uint32_t n)
{
    return fill(view, n) > ((reg(view, IMQ_CONTROL) >> IMQ_THRESHOLD_SHIFT) & IMQ_THRESHOLD_BITS);
}

// Joins the base with the write position's byte offset, which is cut to the queue's span. Base
// bits 22 to 41 count even where the mask register has no ones. With the low 12 mask bits clear,
// base 0x40001000 and byte offset 0x180 give 0x40001180.
uint64_t imq_entry_address(const IMQ_View *view)
{
    const uint64_t mask = reg(view, IMQ_MASK);
    return (((uint64_t)*view->write_position * IMQ_ENTRY_BYTES) & ~mask) |
           (reg(view, IMQ_BASE) & (mask | IMQ_BASE_HIGH_BITS));
}

// Sends the interrupt message with the low 11 bits of the data register and returns 1. Returns 0
// without sending when the view or the queue is empty, the chip has no handler that is set up, or
// enable bit 0 is clear.
int cop_raise_int(COProcessorState *cop, const IMQ_View *view)
{
    if (imq_view_empty(view) || IMQ_EMPTY(cop, view)) return 0;
    IntHandler *hook = cop && cop->pbic && cop->pbic->chip ? cop->pbic->chip->int_handler : nullptr;
    if (!hook || !IntHandler__isSetup(hook) || !(reg(view, IMQ_INT_ENABLE) & 1)) return 0;
    IntHandler__Message(hook, 0, reg(view, IMQ_INT_DATA) & IMQ_INT_DATA_BITS);
    return 1;
}

// Stamps the entry, stores it and advances the position. Byte 0 gets the toggle in its top bit
// plus the flag, byte 1 the bypass bit and the queue number in bits 4 to 6, so queue 5 adds 0x50.
// The address must be taken before the position moves. The toggle flips on each wrap, which makes
// entries of one lap differ from those of the lap before. The caller must have a pbic.
void write_imqe_data_to_mem_buf(COProcessorState *cop, const IMQ_View *view, int32_t queue, uint8_t flag,
                                uint32_t n, uint8_t *entry)
{
    entry[0] |= (uint8_t)(*view->toggle << 7 | flag);
    entry[1] |= (uint8_t)(((reg(view, IMQ_CONTROL) & IMQ_CTL_BYPASS) ? 0x80 : 0) | (queue & 7) << 4);
    const uint64_t address = imq_entry_address(view);
    if (!PA_copy_buffer_directly_to_memory(cop->pbic->client, address, entry, IMQ_ENTRY_BYTES, 1))
        sim_warning(1, "IMQ entry write failed at 0x%016lX", (unsigned long)address);
    *view->write_position = queue_inc(*view->write_position, n);
    if (*view->write_position == 0) *view->toggle ^= 1;
}

void send_af_event_to_hvq_buf(COProcessorState *cop, const IMQ_View *hv, int32_t queue, uint8_t kind,
                              uint8_t *entry)
{
    if (imq_view_empty(hv)) return;
    const uint32_t n = imq_size(hv);
    write_imqe_data_to_mem_buf(cop, hv, queue, kind, n, entry);
    raise_if_threshold(cop, hv, n);
}

// Delivers to the hypervisor queue on behalf of another queue, whose number stays in the entry.
void send_crb_event_to_hvq_buf(EngineState *engine, const IMQ_View *hv, int32_t queue, uint8_t *entry)
{
    COProcessorState *cop = engine->cop;
    if (imq_view_empty(hv)) {
        sim_warning(1, "IMQ entry of queue %d dropped: no hypervisor queue registers", queue);
        return;
    }
    uint8_t flag;
    // Size and flag are worked out anew after each wait, since the registers may have changed
    // while the engine slept.
    for (;;) {
        const uint32_t n = imq_size(hv);
        flag = 0;
        if (IMQ_ALMOST_FULL(cop, hv, n)) {
            *hv->regs[IMQ_CONTROL] |= IMQ_CTL_AF_SEEN;
            flag = IMQ_FLAG_ALMOST_FULL;
        }
        if (!IMQ_FULL(cop, hv, n)) break;
        *hv->regs[IMQ_CONTROL] |= IMQ_CTL_FULL_SEEN;
        if (!wait_for_space(engine)) {
            sim_warning(1, "IMQ entry of queue %d dropped: the hypervisor queue is full", queue);
            return;
        }
    }
    const uint32_t n = imq_size(hv);
    write_imqe_data_to_mem_buf(cop, hv, queue, flag, n, entry);
    raise_if_threshold(cop, hv, n);
}

void write_IMQE_buf(EngineState *engine, uint8_t *entry)
{
    COProcessorState *cop = engine->cop;
    if (stop_on_imq(cop)) {
        SIM_INFO("Stopping on COP IMQ");
        Stop_The_Simulation(STOP_CAUSE_COPROCESSOR);
    }
    const uint32_t ids = (uint32_t)entry[4] << 24 | (uint32_t)entry[5] << 16 | (uint32_t)entry[6] << 8 | entry[7];
    // The 14-bit mask drops the two flag bits that sit above the process id in this word, at bits
    // 22 and 23.
    const int32_t q = get_VF_channel(cop, (ids >> 8) & 0x3FFF, entry[7]);
    IMQ_View view, hv;
    set_IMQ_reg(cop, q, &view);
    set_IMQ_reg(cop, IMQ_HYPERVISOR_QUEUE, &hv);
    // A coprocessor without queue registers has nowhere to put the entry.
    if (imq_view_empty(&view)) {
        sim_warning(1, "IMQ entry dropped: %s has no queue registers", cop->name ? cop->name : "coprocessor");
        return;
    }
    // A queue in bypass mode is skipped, and its entry goes straight to the hypervisor queue at
    // the end.
    if (!(reg(&view, IMQ_CONTROL) & IMQ_CTL_BYPASS)) {
        const uint32_t n = imq_size(&view);
        uint8_t flag = 0;
        if (IMQ_ALMOST_FULL(cop, &view, n)) {
            flag = IMQ_FLAG_ALMOST_FULL;
            uint64_t &control = *view.regs[IMQ_CONTROL];
            // The seen bit is a latch: the hypervisor gets one almost-full event, and no other
            // until the bit is cleared in the control register.
            if (!(control & IMQ_CTL_AF_SEEN)) {
                control |= IMQ_CTL_AF_SEEN;
                if (control & IMQ_CTL_REPORT_AF) send_af_event_to_hvq_buf(cop, &hv, q, IMQ_FLAG_ALMOST_FULL, entry);
            }
        }
        bool bypass = false;
        while (IMQ_FULL(cop, &view, n)) {
            uint64_t &control = *view.regs[IMQ_CONTROL];
            if (!(control & IMQ_CTL_FULL_SEEN)) {
                control |= IMQ_CTL_FULL_SEEN;
                send_af_event_to_hvq_buf(cop, &hv, q, IMQ_FLAG_FULL, entry);
            }
            // Tested on every pass, because the queue may be switched to bypass while the engine
            // waits; the entry then leaves for the hypervisor queue instead of waiting for space
            // here.
            if (control & IMQ_CTL_BYPASS) {
                bypass = true;
                break;
            }
            if (!wait_for_space(engine)) {
                sim_warning(1, "IMQ entry of queue %d dropped: the queue is full", q);
                return;
            }
            // Reached only after a wait, so the entry that finally goes in tells its reader that
            // the queue had been full.
            flag = IMQ_FLAG_FULL;
        }
        if (!bypass) {
            write_imqe_data_to_mem_buf(cop, &view, q, flag, n, entry);
            raise_if_threshold(cop, &view, n);
            return;
        }
    }
    send_crb_event_to_hvq_buf(engine, &hv, q, entry);
}

// Builds an entry from a CRB and stores it. It neither checks for space nor raises the interrupt,
// so both are left to the caller.
void write_imqe_data_to_mem(COProcessorState *cop, const COP_CRB *crb, const IMQ_View *view, int32_t queue,
                            uint8_t kind, uint8_t flag, uint32_t n)
{
    if (imq_view_empty(view) || !crb) return;
    uint8_t entry[IMQ_ENTRY_BYTES] = {};
    const uint32_t head = (uint32_t)*view->toggle << 31 | (uint32_t)flag << 24 | (uint32_t)kind << 26 |
                          ((reg(view, IMQ_CONTROL) & IMQ_CTL_BYPASS) ? 1u << 23 : 0) | (uint32_t)(queue & 7) << 20;
    // Bit 5 of MSB moves to bit 23, and bit 7 goes inverted to bit 22: an MSB of 0x20 sets both,
    // 0xA0 only bit 23.
    const uint32_t ids = (crb->PID & 0xFFFF) << 8 | (crb->LPID & 0xFF) | (uint32_t)((crb->MSB >> 5) & 1) << 23 |
                         (uint32_t)(((crb->MSB >> 7) & 1) ? 0 : 1) << 22;
    for (int i = 0; i < 4; i++) {
        entry[i] = (uint8_t)(head >> (24 - 8 * i));
        entry[4 + i] = (uint8_t)(ids >> (24 - 8 * i));
    }
    memcpy(entry + 8, crb->image + 8, 8);
    if (crb->csb) memcpy(entry + 16, crb->csb->image, 16);
    if (crb->CCB_present) {
        sim_warning(1, "Copy CCB in CRB to IMQE. However, CCB between CSB and CPB(some cases for RegX) is not "
                       "supported yet");
        memcpy(entry + 32, crb->image + 48, 16);
    }
    // This call ORs in the toggle, flag, bypass and queue bits once more; they equal those already
    // in the head word, so nothing changes.
    write_imqe_data_to_mem_buf(cop, view, queue, flag, n, entry);
}
