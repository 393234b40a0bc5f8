// The PBIC register file (see pbic_regs.h).
#include "coproc/pbic_regs.h"

#include "coproc/pbic.h"
#include "memory/memory_map.h"
#include "runtime/message.h"

namespace
{

// Emulates a bank of 64-bit registers that software reaches by byte offset in 4- or 8-byte
// accesses. The window handlers check alignment and pass the access to PBIC_read_reg or
// PBIC_write_reg, which ask rule_of how the register behaves and which bits a write may change.
// Writes to the control and event-select registers also update pmu_state and pmu_event_select, and
// PBIC_PMU_INCREAMENT consults both before it bumps a counter held in the same register array.
// Engines get direct pointers into that array, so they share its contents with the window.
constexpr uint64_t TCR_WRITABLE = 0xFFFFFFFFC0FFFCFFULL;  // bits 63-30, 23-10, 7-0
constexpr uint64_t CONFIG_HIGH = 0xFFFFFFFF80000000ULL;   // bits 63-31
constexpr uint64_t SPILL_ADDRESS = 0xC00003FFFFFFF0FFULL; // bits 63-62, 41-12, 7-0
constexpr uint64_t SPILL_POINTER = 0xFFFFFFFFC000C000ULL; // bits 63-30, 15-14
constexpr uint64_t KIND_REGISTER = 0xC001C0FF00000FFCULL; // bits 63-62, 48-46, 39-32, 11-2
constexpr uint64_t COUNTER_BITS = 0x0000FFFFFFFFFFFFULL;  // bits 47-0
constexpr uint64_t COUNTER_CONTROL = 0xFFFF000000000000ULL;

constexpr uint64_t ERROR_STATUS = 0x038, CAM_WATERMARK = 0x068, EVENT_SELECT_LOW = 0x070,
                   EVENT_SELECT_HIGH = 0x078, CONTROL = 0x080, CLEAR_ON_63 = 0x090;
constexpr uint64_t COUNTERS = 0x3000;

// The kind picks the side effects of an access. None, Plain, Control and ClearOn63 all read back
// the stored word and differ only on writes.
enum class Kind { None, Plain, Alias, EventSelect, Control, ClearOn63, Unknown };

struct RegRule {
    Kind kind;
    // Applies to writes only. Reads return the whole stored word, including bits that no write can
    // change.
    uint64_t writable;
};

// The rule of a register offset (8-byte aligned).
RegRule rule_of(uint64_t offset)
{
    switch (offset) {
    case 0x000:
        return {Kind::None, 0};
    case 0x008:
        return {Kind::Plain, 0xC000C000FF800000ULL};
    case 0x010:
    case 0x020:
        return {Kind::Plain, 0x000003FFFFFF0000ULL};
    case 0x018:
    case 0x028:
        return {Kind::Plain, 0x0000000FFFFF0000ULL};
    case 0x030:
        return {Kind::Plain, 0x000003FFF0000000ULL};
    case ERROR_STATUS:
        return {Kind::Alias, 0xFF};
    case CAM_WATERMARK:
        return {Kind::Plain, 0xFF};
    case EVENT_SELECT_LOW:
    case EVENT_SELECT_HIGH:
        return {Kind::EventSelect, ~0ULL};
    case CONTROL:
        return {Kind::Control, COUNTER_CONTROL};
    case CLEAR_ON_63:
        return {Kind::ClearOn63, 0};
    case 0x0C0:
    case 0x0F0:
        return {Kind::Plain, CONFIG_HIGH};
    default:
        break;
    }
    if ((offset >= 0x0A0 && offset <= 0x0B8) || (offset >= 0x0D0 && offset <= 0x0E8))
        return {Kind::Plain, TCR_WRITABLE};
    // Address and pointer registers alternate every 8 bytes, so bit 3 of the offset tells them
    // apart: 0x150 is an address register and 0x158 the pointer register after it.
    if (offset >= 0x100 && offset <= 0x1C8)
        return {Kind::Plain, (offset & 8) ? SPILL_POINTER : SPILL_ADDRESS};
    if (offset >= 0x1D0 && offset <= 0x1F8) return {Kind::Plain, KIND_REGISTER};
    if (offset >= COUNTERS && offset < COUNTERS + 8 * PBIC_PMU_COUNTERS) return {Kind::Plain, COUNTER_BITS};
    return {Kind::Unknown, 0}; // 0x098 and everything else
}

// Bits of the register that an access of the size at the offset covers.
uint64_t half_mask(uint64_t offset, int32_t size)
{
    if (size == 8) return ~0ULL;
    // The register is big-endian in the window: offset 0x0A0 reaches bits 63-32 and 0x0A4 reaches
    // bits 31-0.
    return (offset & 4) ? 0x00000000FFFFFFFFULL : 0xFFFFFFFF00000000ULL;
}

// Counter i is driven by enable bit 63-i and reset bit 47-i. State 2 counts, state 1 holds the
// value, and state 0 is stopped with the value cleared. Writing 0x8000800000000000 restarts
// counter 0 from zero and puts the others on hold.
void set_counter_control(PBICState *pbic, uint64_t placed)
{
    for (int i = 0; i < PBIC_PMU_COUNTERS; i++) {
        const bool enable = (placed >> (63 - i)) & 1, reset = (placed >> (47 - i)) & 1;
        uint64_t &counter = pbic->regs[(COUNTERS >> 3) + i];
        if (!enable && !reset) {
            pbic->pmu_state[i] = 1;
        } else if (!enable) {
            pbic->pmu_state[i] = 0;
            counter = 0;
        } else {
            pbic->pmu_state[i] = 2;
            if (reset) counter = 0;
        }
    }
}

// PBIC_read_reg and PBIC_write_reg do not repeat this check, so a caller that bypasses the window
// must pass an aligned offset and a size of 4 or 8 itself.
bool window_access_ok(uint64_t offset, int length)
{
    if ((length == 4 && (offset & 3) == 0) || (length == 8 && (offset & 7) == 0)) return true;
    sim_warning(1,
                "Only 4 Byte aligned address with 4 Byte length or 8 Byte aligned address with 8 Byte length "
                "supported. Address 0x%016lX and length %d not supported",
                (unsigned long)offset, length);
    return false;
}

int pbic_window_read(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t *value, int length)
{
    // A refused access returns 0 and leaves the output value untouched.
    if (!window_access_ok(offset, length)) return 0;
    return PBIC_read_reg(access, static_cast<PBICState *>(instance), offset, value, length);
}

int pbic_window_write(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t value, int length)
{
    if (!window_access_ok(offset, length)) return 0;
    return PBIC_write_reg(access, static_cast<PBICState *>(instance), offset, value, length);
}

} // namespace

// Only the read and write handlers are supplied; the remaining hooks stay null.
MMAPIentry_s G_MMAPI_PBIC = {MMAPI_VERSION,     nullptr, nullptr, pbic_window_read,
                             pbic_window_write, nullptr, nullptr, nullptr};

int PBIC_read_reg(MMAPI_Access *, PBICState *pbic, uint64_t offset, uint64_t *value, int32_t size)
{
    const uint64_t reg_offset = offset & ~7ULL;
    uint64_t whole = ~0ULL;
    // The bound comes first because the offset indexes regs. An offset past the end becomes
    // Unknown, which touches no storage.
    const RegRule rule = reg_offset < PBIC_REGISTER_BYTES ? rule_of(reg_offset) : RegRule{Kind::Unknown, 0};
    switch (rule.kind) {
    case Kind::Alias:
        sim_warning(1, "reading PBIC MMIO Error Status Register(0x38) for accERAT CAM Watermark(0x68)");
        whole = pbic->regs[CAM_WATERMARK >> 3];
        break;
    case Kind::EventSelect:
        break; // reserved: reads all ones
    case Kind::Unknown:
        // 0x098 reads its stored word without a warning, although a write to it is reported as
        // unknown.
        if (reg_offset == 0x098) {
            whole = pbic->regs[reg_offset >> 3];
            break;
        }
        sim_warning(1, "Attempt to read reserved reg 0x%016lX", (unsigned long)offset);
        break;
    default:
        whole = pbic->regs[reg_offset >> 3];
        break;
    }
    if (size == 4)
        *value = (offset & 4) ? (whole & 0xFFFFFFFFULL) : (whole >> 32);
    else
        *value = whole;
    return 1;
}

int PBIC_write_reg(MMAPI_Access *, PBICState *pbic, uint64_t offset, uint64_t value, int32_t size)
{
    const uint64_t reg_offset = offset & ~7ULL;
    const RegRule rule = reg_offset < PBIC_REGISTER_BYTES ? rule_of(reg_offset) : RegRule{Kind::Unknown, 0};
    // The written value as placed in the register; the other half counts as zero.
    const uint64_t placed = size == 4 ? ((offset & 4) ? (value & 0xFFFFFFFFULL) : (value << 32)) : value;
    // Only bits that are both writable and inside the accessed half change. Writing 0x12345678 in
    // 4 bytes at 0x0A0 is placed as 0x1234567800000000 and leaves bits 31-0 alone.
    const uint64_t mask = rule.writable & half_mask(offset, size);
    uint64_t *reg = &pbic->regs[reg_offset >> 3];
    switch (rule.kind) {
    case Kind::None:
        break;
    case Kind::Alias:
        sim_warning(1, "writing PBIC MMIO Error Status Register(0x38) for accERAT CAM Watermark(0x68)");
        reg = &pbic->regs[CAM_WATERMARK >> 3];
        *reg = (*reg & ~mask) | (placed & mask);
        break;
    case Kind::EventSelect: {
        *reg = (*reg & ~mask) | (placed & mask);
        // The top byte belongs to the lowest counter. Writing 0x0102030405060708 to 0x070 selects
        // event 1 on counter 0 and event 8 on counter 7; 0x078 serves counters 8 to 15.
        const int first = reg_offset == EVENT_SELECT_LOW ? 0 : 8;
        for (int i = 0; i < 8; i++)
            pbic->pmu_event_select[first + i] = (uint8_t)(placed >> (56 - 8 * i));
        break;
    }
    case Kind::Control:
        *reg = (*reg & ~mask) | (placed & mask);
        // Takes the placed value rather than the register, because the reset bits 47-32 lie
        // outside the writable mask and are never stored.
        set_counter_control(pbic, placed);
        break;
    case Kind::ClearOn63:
        // Clears the whole register whatever the access covers; a write without bit 63 changes
        // nothing.
        if (placed >> 63) *reg = 0;
        break;
    case Kind::Unknown:
        sim_warning(1, "Attempt to write unknown reg 0x%016lX", (unsigned long)offset);
        break;
    case Kind::Plain:
        *reg = (*reg & ~mask) | (placed & mask);
        break;
    }
    return 1;
}

void PBIC_REG_SETUP_FUNCTION(uint64_t *regs)
{
    // Bits 41-36 lie outside the writable mask of 0x018 and 0x028, so these reset values survive
    // later register writes. Registers not named in this function keep what they held.
    regs[0x018 >> 3] = 0x000003F000000000ULL;
    regs[0x028 >> 3] = 0x000003F000000000ULL;
    regs[0x0C0 >> 3] = 0x0000000080000000ULL;
    regs[0x0F0 >> 3] = 0x0000000080000000ULL;
    regs[CONTROL >> 3] = 0;
    for (int i = 0; i < PBIC_PMU_COUNTERS; i++)
        regs[(COUNTERS >> 3) + i] = 0;
}

int32_t PBIC_reg_count(void)
{
    return 17;
}

void PBIC_PMU_INCREAMENT(PBICState *pbic, uint8_t event)
{
    for (int i = 0; i < PBIC_PMU_COUNTERS; i++) {
        // Several counters may select the same event, and each one in state 2 advances.
        if (pbic->pmu_event_select[i] != event || pbic->pmu_state[i] != 2) continue;
        uint64_t &counter = pbic->regs[(COUNTERS >> 3) + i];
        // Counters are 48 bits wide and wrap from 0x0000FFFFFFFFFFFF to 0.
        counter = (counter + 1) & COUNTER_BITS;
    }
}

void engine_set_registers(EngineState *engine, uint32_t spill_address, uint32_t spill_pointer, uint32_t kind,
                          uint32_t first_tcr)
{
    // The engine must already be attached to a coprocessor with a PBIC. Offsets are in bytes, so
    // 0x150 becomes index 42. Accesses through these pointers skip the write masks and side
    // effects of PBIC_write_reg.
    uint64_t *regs = engine->cop->pbic->regs;
    engine->spill_address_reg = &regs[spill_address >> 3];
    engine->spill_pointer_reg = &regs[spill_pointer >> 3];
    engine->kind_reg = &regs[kind >> 3];
    engine->tcr_regs = &regs[first_tcr >> 3];
}
