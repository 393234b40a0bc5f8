// The compression unit's register block: sixteen general registers and six interrupt-queue
// register sets, behind the window G_MMAPI_CMP.
#include "coproc/cdm.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/pbic.h"
#include "kernel/counter.h"
#include "memory/memory_map.h"
#include "runtime/message.h"

namespace
{
// Implements register access for the compression unit, both through its MMIO window and by direct
// calls with a 4- or 8-byte size. The window callbacks accept aligned 8-byte accesses and pass
// them to CMP_read_reg or CMP_write_reg, which classify the offset and then work on cop->cdm_regs.
// Queue writes go through a per-register mask, and a read pointer write wakes the engines and runs
// the interrupt step. KEPL_CMP_set_IMQ_reg exposes the same storage as a queue view, so its
// address arithmetic must agree with classify.
constexpr uint64_t GENERAL_END = 0x080;
constexpr uint64_t QUEUE_FIRST = 0x080;
constexpr uint64_t QUEUE_STRIDE = 0x40;
constexpr uint64_t BLOCK_END = QUEUE_FIRST + QUEUE_STRIDE * CDM_QUEUES; // 0x200

// Writable bits of a queue set's registers, in view order; the status word takes no write.
constexpr uint64_t QUEUE_WRITABLE[IMQ_VIEW_REGISTERS] = {
    0x7FFULL,    0x3FFFFFFFF00ULL,
    0x3FFF00ULL, IMQ_CTL_AF_SEEN | IMQ_CTL_FULL_SEEN | 0x1FFFF0000ULL | 0x3F00ULL | 1ULL,
    ~0x3FULL,    1ULL,
    0,
};

// GeneralFixed registers read like General ones, but a write to them answers 1 and changes
// nothing.
enum class Reg { General, GeneralFixed, Queue, Unsupported };

// The register kind at an 8-byte-aligned offset, with the queue set and its index.
Reg classify(uint64_t offset, int32_t *queue, int32_t *index)
{
    if (offset < GENERAL_END) {
        const uint64_t n = offset >> 3;
        // Registers 4, 5, 12 and 14 sit at offsets 0x020, 0x028, 0x060 and 0x070.
        return (n == 4 || n == 5 || n == 12 || n == 14) ? Reg::GeneralFixed : Reg::General;
    }
    if (offset >= BLOCK_END) return Reg::Unsupported;
    *queue = (int32_t)((offset - QUEUE_FIRST) / QUEUE_STRIDE);
    *index = (int32_t)((offset - QUEUE_FIRST) % QUEUE_STRIDE / 8);
    // A set spans eight slots but has seven registers: 0x0B8 lies 0x38 into set 0, which gives
    // index 7 and is unsupported.
    return *index < IMQ_VIEW_REGISTERS ? Reg::Queue : Reg::Unsupported;
}

// The 32-bit half an access of 4 bytes addresses: offset bit 2 clear the high half.
uint64_t half_mask(uint64_t offset, int32_t size)
{
    if (size != 4) return ~0ULL;
    return (offset & 4) ? 0xFFFFFFFFULL : 0xFFFFFFFF00000000ULL;
}

uint64_t placed(uint64_t offset, uint64_t value, int32_t size)
{
    // A 4-byte value arrives in the low 32 bits: at offset 0x000 it moves to bits 63-32, at 0x004
    // it stays in bits 31-0, matching half_mask.
    if (size != 4) return value;
    return (offset & 4) ? (value & 0xFFFFFFFFULL) : (value << 32);
}

bool aligned_8(const char *what, uint64_t offset, int length)
{
    if (length == 8 && (offset & 7) == 0) return true;
    sim_warning(
        1,
        "CMP MMIO: Only %s 8 Byte aligned address with 8 Byte length supported. Address 0x%016lX and length "
        "%d not supported",
        what, (unsigned long)offset, length);
    return false;
}

void *cmp_mmio_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    return nullptr;
}

void cmp_mmio_quit(void *) {}

int cmp_mmio_read(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t *value, int length)
{
    if (!aligned_8("reading", offset, length)) return 0;
    // Either engine can serve as the instance, since only its cop is used.
    EngineState *engine = static_cast<EngineState *>(instance);
    return engine && engine->cop ? CMP_read_reg(access, engine->cop, offset, value, length) : 0;
}

int cmp_mmio_write(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t value, int length)
{
    if (!aligned_8("writing", offset, length)) return 0;
    EngineState *engine = static_cast<EngineState *>(instance);
    return engine && engine->cop ? CMP_write_reg(access, engine->cop, offset, value, length) : 0;
}

uint8_t *cmp_mmio_host_pointer(MemoryClient *, void *, uint64_t)
{
    // No direct pointer is offered, as a plain store into the block would bypass the write masks
    // and the wake-up.
    return nullptr;
}
} // namespace

MMAPIentry_s G_MMAPI_CMP = {MMAPI_VERSION,  cmp_mmio_init, cmp_mmio_quit, cmp_mmio_read,
                            cmp_mmio_write, nullptr,       nullptr,       cmp_mmio_host_pointer};

int CMP_read_reg(MMAPI_Access *, COProcessorState *cop, uint64_t offset, uint64_t *value, int32_t size)
{
    // Offsets 0x000 and 0x004 fall in the same register; bit 2 of the original offset later
    // chooses the half.
    const uint64_t reg_offset = offset & ~7ULL;
    int32_t queue = 0, index = 0;
    if (!cop->cdm_regs || classify(reg_offset, &queue, &index) == Reg::Unsupported) {
        sim_warning(1, "Attempt to read CMP unsupported reg 0x%016lX", (unsigned long)offset);
        *value = 0;
        return 1;
    }
    const uint64_t reg = reinterpret_cast<uint64_t *>(cop->cdm_regs)[reg_offset >> 3];
    *value = size == 4 ? ((offset & 4) ? (reg & 0xFFFFFFFFULL) : (reg >> 32)) : reg;
    return 1;
}

int CMP_write_reg(MMAPI_Access *, COProcessorState *cop, uint64_t offset, uint64_t value, int32_t size)
{
    const uint64_t reg_offset = offset & ~7ULL;
    int32_t queue = 0, index = 0;
    const Reg kind = cop->cdm_regs ? classify(reg_offset, &queue, &index) : Reg::Unsupported;
    if (kind == Reg::Unsupported) {
        sim_warning(1, "CMP MMIO: Attempt to write unimplemented reg 0x%016lX", (unsigned long)offset);
        return 0;
    }
    uint64_t &reg = reinterpret_cast<uint64_t *>(cop->cdm_regs)[reg_offset >> 3];
    const uint64_t v = placed(offset, value, size);
    const uint64_t half = half_mask(offset, size);
    switch (kind) {
    case Reg::General:
        reg = (reg & ~half) | (v & half);
        return 1;
    case Reg::GeneralFixed:
        return 1;
    default:
        break;
    }
    if (index == IMQ_VIEW_REGISTERS - 1) {
        sim_warning(1, "CMP MMIO: Attempt to write read-only reg 0x%016lX", (unsigned long)offset);
        return 1;
    }
    // Both limits apply: in a 4-byte write to the low half of a control register, this merge can
    // change only the bits in 0xFFFF3F01 and leaves bit 32 alone.
    const uint64_t writable = QUEUE_WRITABLE[index] & half;
    reg = (reg & ~writable) | (v & writable);
    // The mask lets the seen bits through, but a control write ends with both cleared, even a
    // 4-byte write to the low half.
    if (index == IMQ_CONTROL) reg &= ~(IMQ_CTL_AF_SEEN | IMQ_CTL_FULL_SEEN);
    if (index == IMQ_READ_POINTER) {
        // Software freed space: both engines may be waiting for it.
        for (EngineState *e = cop->engines; e; e = e->next)
            if (e->wake.tsim) counter_set(&e->wake, 0);
        // The interrupt step runs after the store, on the updated pointer, whichever half was
        // written.
        IMQ_View view;
        KEPL_CMP_set_IMQ_reg(cop, queue, &view);
        cop_raise_int(cop, &view);
    }
    return 1;
}

void KEPL_CMP_set_IMQ_reg(COProcessorState *cop, int32_t channel, IMQ_View *view)
{
    if (!view) return;
    view->queue = channel;
    for (uint64_t *&r : view->regs)
        r = nullptr;
    view->write_position = nullptr;
    view->toggle = nullptr;
    if (channel < 0 || channel >= CDM_QUEUES || !cop || !cop->cdm_regs || !cop->cdm_write_position ||
        !cop->cdm_toggle)
        return;
    uint64_t *regs = reinterpret_cast<uint64_t *>(cop->cdm_regs);
    // Channel 1 starts at (0x080 + 0x40) / 8 = element 24 and uses 24 to 30; element 31 is the
    // slot without a register.
    for (int32_t i = 0; i < IMQ_VIEW_REGISTERS; i++)
        view->regs[i] = &regs[(QUEUE_FIRST + QUEUE_STRIDE * (uint64_t)channel) / 8 + (uint64_t)i];
    view->write_position = &cop->cdm_write_position[channel];
    view->toggle = &cop->cdm_toggle[channel];
}
