// The programmable AFU's MMIO register map: reads, whole and assembled partial writes, and the
// writes that start, step, pause and stop the AFU.
#include <cstring>

#include "accel/kepl_trace.h"
#include "accel/quezil_afu/ded_afu.h"
#include "runtime/message.h"

namespace
{

// The value is odd on purpose: find_reg otherwise returns 0x40, 0x80 or an even address, so this
// can't be mistaken for a register it found.
constexpr uint32_t NO_REGISTER = 0xFFFFFF;

// Not-implemented registers: word address (even) and the text printed on access.
struct Missing {
    uint32_t word_address;
    const char *text;
};
constexpr Missing missing_registers[] = {
    {0x00A, "ROM_Load_Address register not implemented!"},
    {0x00C, "ROM_Save_Address register not implemented!"},
    {0x01E, "ICache_Load_Address register not implemented!"},
    {0x10E, "Load/Save_Address register not implemented!"},
    {0x110, "Spare_SPR register not implemented!"},
};

} // namespace

// Turns a 32-bit word address into a register and the index of the addressed word inside it. A
// general register spans two words, a vector register four: 0x045 gives GPR[2], word 1, and 0x087
// gives VECTOR[1], word 3. On failure *found stays null, which is what reg_mmio_write tests
// instead of the return value.
uint32_t DedAFU::find_reg(uint32_t word_address, reg **found, uint32_t *word)
{
    *found = nullptr;
    *word = word_address & 1;
    const uint32_t even = word_address & ~1u;
    if (word_address >= 0x040 && word_address <= 0x07F) {
        *found = GPR[(word_address >> 1) & 31];
        return 0x40;
    }
    if (word_address >= 0x080 && word_address <= 0x0FF) {
        *found = VECTOR[(word_address >> 2) & 31];
        *word = word_address & 3;
        return 0x80;
    }
    const struct {
        uint32_t address;
        reg *r;
    } map[] = {{0x000, PSL_ENABLE}, {0x002, AFU_CONFIG}, {0x004, AFU_CONTROL}, {0x006, AFU_STEP},
               {0x008, AFU_GO},     {0x00E, PRNG_SEED},  {0x010, STATUS},      {0x030, PARITY_ERROR_MASK},
               {0x100, CR},         {0x102, LR},         {0x104, TAR},         {0x106, TBR},
               {0x108, SRR0},       {0x10A, IRC},        {0x10C, SPRG3},       {0x13A, PSL_TYPES},
               {0x13C, CTR},        {0x13E, IAR}};
    for (const auto &row : map)
        if (row.address == even) {
            *found = row.r;
            return even;
        }
    for (const Missing &m : missing_registers)
        if (m.word_address == even) {
            KEPL_TRACE(AFU_DBG_REG_SUPPORT, "%s", m.text);
            return NO_REGISTER;
        }
    // No return here, so these addresses also print the general message below.
    if (word_address >= 0x020 && word_address <= 0x02F)
        KEPL_TRACE(AFU_DBG_REG_SUPPORT, "ICache_Data registers not implemented!");
    KEPL_TRACE(AFU_DBG_REG_SUPPORT, "MMIO access to unsupported offset 0x%X", word_address);
    return NO_REGISTER;
}

// Any size other than 8 is read as 4 bytes. Unknown registers and misaligned offsets read as 0, so
// the caller can't tell them from a register holding zero.
uint64_t DedAFU::reg_mmio_read(uint32_t word_address, uint32_t size)
{
    reg *r;
    uint32_t word;
    if (find_reg(word_address, &r, &word) == NO_REGISTER || !r) return 0;
    const uint32_t bytes = size == 8 ? 8 : 4;
    // An 8-byte read must start on an even word: word 1 gives 4 % 8 = 4 and is refused, while word
    // 2 of a vector gives 8 % 8 = 0 and passes.
    if ((word * 4) % bytes) {
        sim_error("Illegal MMIO read of %d bytes to unaligned offset 0x%X", static_cast<int>(bytes),
                  word_address);
        return 0;
    }
    return data_to_uint(r->value + word * 4, bytes, r->order);
}

// Returns 0 for a refused write, the piece's length for a whole write or a stored piece, and the
// full register width for the piece that completes an assembly.
uint32_t DedAFU::reg_mmio_write(uint32_t word_address, uint32_t length, const uint8_t *data)
{
    reg *r;
    uint32_t word;
    find_reg(word_address, &r, &word);
    if (length != 4 && length != 8 && length != 16) return 0;
    const uint8_t last = data[length - 1];
    if (r && r == AFU_STEP && reg_get_bit(STATUS, 62) != 1) {
        // In the last byte, value 2 under mask 6 asks for a step and 4 for a resume. Only the step
        // is refused while STATUS[62] is clear; with both bits or neither set, the value is stored
        // but nothing starts.
        if ((last & 6) == 2) {
            sim_error("Write to AFU_STEP/RESUME register to Step while AFU not paused! (STATUS[62] != 1)");
            return 0;
        }
        if ((last & 6) == 4) KEPL_TRACE(AFU_DBG, "Write to AFU_STEP/RESUME Register to resume.");
    }
    if (!r) return 0;
    const uint32_t width = r->length;
    uint8_t protect[16] = {};
    // The written data at its place in the register, for the side effects.
    uint8_t image[16] = {};
    // A private copy, because the AFU_GO branch alters the last byte and the caller's data is
    // const.
    uint8_t written[16];
    memcpy(written, data, length);
    if (word * 4 + length <= sizeof image) memcpy(image + word * 4, data, length);
    auto data_bit = [&](uint32_t bit) { return data_get_bit(image, bit, 8, AFU_BIG_ENDIAN); };

    if (r == AFU_CONTROL) {
        // Bit 62 must be set for anything to happen; bit 63 then chooses stop over pause.
        if (data_bit(62)) {
            if (data_bit(63))
                stop();
            else
                pause();
        }
    } else if (r == AFU_STEP) {
        if ((last & 6) == 2 || (last & 6) == 4) {
            KEPL_TRACE(AFU_DBG, (last & 6) == 2 ? "Step" : "Run");
            start();
            set_prefetch_address(iar_get_address(IAR));
        }
    } else if (r == AFU_GO) {
        written[length - 1] |= 1;
        start();
        decode_state = DECODE_WED;
        time_base_seed(static_cast<uint32_t>(reg_get_uint64(PRNG_SEED)));
    } else if (r == STATUS) {
        // Writing 1 to one of these bits clears it. The mask below covers bits 54 and 55 in byte 6
        // and bits 56 to 61 in byte 7.
        for (uint32_t bit : {52u, 54u, 55u, 56u, 57u, 58u, 59u, 60u, 61u})
            if (data_bit(bit)) reg_clear_bit(STATUS, bit, 0);
        protect[6] = 0x03;
        protect[7] = 0xFC;
    } else if (r == PARITY_ERROR_MASK) {
        // check_psl_interface tests this same bit 48 before its parity checks, while par_enable is
        // passed on in the aux2 report.
        if (data_bit(48)) {
            parity_disable(PARITY_ERROR_MASK);
            par_enable = 0;
        } else {
            parity_enable(PARITY_ERROR_MASK);
            par_enable = 1;
        }
    } else if (r == TBR) {
        return 0;
    } else if (r == IAR) {
        protect[7] = 3;
    }

    if ((word * 4) % length) {
        sim_error("Illegal MMIO write of %d bytes to unaligned offset 0x%X", static_cast<int>(length),
                  word_address);
        return 0;
    }
    if (length == width) {
        mmio_target = nullptr;
        reg_set_masked_value(r, written, protect);
        return length;
    }
    if (length > width) return 0;
    // A piece for word 0 begins a new assembly and abandons any unfinished one.
    if (word == 0) {
        mmio_count = 0;
        mmio_target = r;
    }
    // Pieces must follow each other without gaps on one register; mmio_count is the next word
    // expected. Anything else drops the whole assembly, and the sender must begin again at word 0.
    if (word != mmio_count || r != mmio_target) {
        sim_do_warning(1, "MMIO write will be ignored");
        mmio_target = nullptr;
        return 0;
    }
    memcpy(mmio_buffer + word * 4, written, length);
    // For a 16-byte register written in 4-byte pieces, mmio_count goes 0, 1, 2, 3; the last piece
    // gives (1 + 3) * 4 = 16 and the register is set in one go. Until then it keeps its old value.
    if ((length / 4 + mmio_count) * 4 == width) {
        mmio_target = nullptr;
        reg_set_masked_value(r, mmio_buffer, protect);
        return width;
    }
    mmio_count = static_cast<uint8_t>(mmio_count + length / 4);
    return length;
}
