// The CDM register block: the six queues' register sets and one plain register, behind the
// window G_MMAPI_CDM.
#include "coproc/cdm.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "kernel/counter.h"
#include "memory/memory_map.h"
#include "runtime/message.h"

namespace
{
// Serves 8-byte MMIO accesses to a coprocessor's CDM block and applies the side effects of queue
// register writes. The window callbacks check size and alignment, take the coprocessor from the
// engine passed as instance, and hand over to CDM_read_reg or CDM_write_reg. Those index
// cop->cdm_regs by offset / 8, the same storage that the queue views point into. A queue register
// write is masked per register, and a read pointer write then wakes engines and runs the interrupt
// step.
constexpr uint64_t QUEUE_FIRST = 0x098;
constexpr uint64_t QUEUE_STRIDE = 0x38;
constexpr uint64_t QUEUE_LAST = QUEUE_FIRST + QUEUE_STRIDE * CDM_QUEUES - 8; // 0x1E0
constexpr uint64_t PLAIN_REG = 0x290;

// Writable bits of a queue's registers, in view order; the seventh is read-only.
constexpr uint64_t WRITABLE[IMQ_VIEW_REGISTERS] = {
    0x7FFULL,                                                // interrupt data
    0x3FFFFFFFF00ULL,                                        // queue base, bits 41-8
    0x3FFF00ULL,                                             // queue mask, bits 21-8
    IMQ_CTL_REPORT_AF | 0x3F00ULL | 0x1FFFF0000ULL,          // control: 0, 13-8, 32-16
    ~0x3FULL,                                                // read pointer, bits 63-6
    1ULL,                                                    // interrupt enable
    0,
};

// Callers must have checked cdm_regs for null. The result is indexed by byte offset / 8, so offset
// 0x098 is element 19.
uint64_t *block(COProcessorState *cop)
{
    return reinterpret_cast<uint64_t *>(cop->cdm_regs);
}

bool is_register(uint64_t offset)
{
    return (offset >= QUEUE_FIRST && offset <= QUEUE_LAST) || offset == PLAIN_REG;
}

EngineState *first_engine(COProcessorState *cop)
{
    EngineState *first = cop->engines;
    for (EngineState *e = first; e; e = e->next)
        first = e; // newest first: the last one was created first
    return first;
}

// Software freed space: wake every CDM coprocessor's first engine (a producer may wait on a full
// queue), then see whether the queue still asks for its interrupt.
void read_pointer_written(COProcessorState *cop, int32_t queue)
{
    // The loop covers the coprocessors on the same PBIC, not just cop, and passes over those
    // without a CDM block.
    for (COProcessorState *c = cop->pbic ? cop->pbic->cops : nullptr; c; c = c->next) {
        if (!c->cdm_regs || !Has_CDM_Register(c->type)) continue;
        EngineState *engine = first_engine(c);
        if (engine && engine->wake.tsim) counter_set(&engine->wake, 0);
    }
    IMQ_View view;
    // The new pointer is already in the block at this point, so the interrupt step works on the
    // updated queue state.
    cdm_queue_view(cop, queue, &view);
    cop_raise_int(cop, &view);
}

bool aligned_8(const char *what, uint64_t offset, int length)
{
    if (length == 8 && (offset & 7) == 0) return true;
    sim_warning(1,
                "CDM MMIO: Only %s 8 Byte aligned address with 8 Byte length supported. Address 0x%016lX and length "
                "%d not supported",
                what, (unsigned long)offset, length);
    return false;
}

COProcessorState *cop_of(void *instance)
{
    EngineState *engine = static_cast<EngineState *>(instance);
    return engine ? engine->cop : nullptr;
}

int cdm_window_read(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t *value, int length)
{
    if (!aligned_8("reading", offset, length)) return 0;
    COProcessorState *cop = cop_of(instance);
    return cop ? CDM_read_reg(access, cop, offset, value, length) : 0;
}

int cdm_window_write(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t value, int length)
{
    if (!aligned_8("writing", offset, length)) return 0;
    COProcessorState *cop = cop_of(instance);
    return cop ? CDM_write_reg(access, cop, offset, value, length) : 0;
}
} // namespace

MMAPIentry_s G_MMAPI_CDM = {MMAPI_VERSION,    nullptr, nullptr, cdm_window_read,
                            cdm_window_write, nullptr, nullptr, nullptr};

int CDM_read_reg(MMAPI_Access *, COProcessorState *cop, uint64_t offset, uint64_t *value, int32_t)
{
    if (!cop->cdm_regs || !is_register(offset)) {
        // An unsupported read counts as served: it warns, yields 0 and answers 1, whereas an
        // unsupported write answers 0.
        sim_warning(1, "Attempt to read CDM unsupported reg 0x%016lX", (unsigned long)offset);
        *value = 0;
        return 1;
    }
    *value = block(cop)[offset >> 3];
    return 1;
}

int CDM_write_reg(MMAPI_Access *, COProcessorState *cop, uint64_t offset, uint64_t value, int32_t)
{
    if (!cop->cdm_regs || !is_register(offset)) {
        sim_warning(1, "CDM MMIO: Attempt to write unimplemented reg 0x%016lX", (unsigned long)offset);
        return 0;
    }
    uint64_t &reg = block(cop)[offset >> 3];
    if (offset == PLAIN_REG) {
        reg = value;
        return 1;
    }
    // Offset 0x0F0 is 0x58 past QUEUE_FIRST: 0x58 / 0x38 gives queue 1, and the remainder 0x20 / 8
    // gives index 4, its read pointer.
    const int32_t queue = (int32_t)((offset - QUEUE_FIRST) / QUEUE_STRIDE);
    const int32_t index = (int32_t)((offset - QUEUE_FIRST) % QUEUE_STRIDE / 8);
    if (index == IMQ_VIEW_REGISTERS - 1) {
        sim_warning(1, "CDM MMIO: Attempt to write read-only reg 0x%016lX", (unsigned long)offset);
        return 1;
    }
    // Bits outside the mask keep their stored value: writing all ones to a zero interrupt data
    // register stores 0x7FF.
    reg = (reg & ~WRITABLE[index]) | (value & WRITABLE[index]);
    // The seen bits lie outside the writable mask, and a write to the control register clears both
    // whatever its value.
    if (index == IMQ_CONTROL) reg &= ~(IMQ_CTL_FULL_SEEN | IMQ_CTL_AF_SEEN);
    if (index == IMQ_READ_POINTER) read_pointer_written(cop, queue);
    return 1;
}
