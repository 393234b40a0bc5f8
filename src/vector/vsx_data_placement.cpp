// Vector-scalar data placement for the cycle-level core (see vsx_data_placement.h).
#include "vector/vsx_data_placement.h"

#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "fp/format_convert.h"
#include "isa/semantics_helpers.h"
#include "mmu/load_store_path.h"
#include "processor/hooks/reg_reader_queue.h"
#include "processor/hooks/vsr_access.h"
#include "processor/records/instruction_record.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/value_ops.h"
#include "runtime/message.h"

namespace
{

// Converts between byte buffers in memory order and vector-scalar register values, with the row
// and the transfer size together choosing the element layout. Both directions share the same pair
// of steps, a big-endian pack or unpack and an optional byte reversal per element, so a store
// undoes what the matching load did. The last two routines pass a doubleword through general
// register slot 32: one fills it from a vector-scalar register, the other empties it into a
// floating-point or vector-scalar register.
constexpr uint32_t kScratchSlot = 32;

uint32_t vsr_field(const IOPDesc *iop)
{
    // The low instruction bit becomes bit 5 of the register number: field 3 with that bit set
    // selects register 35.
    return ((iop->word >> 21) & 31) | ((iop->word & 1) << 5);
}
uint16_t row_id(const IOPDesc *iop)
{
    // A missing row gives ROW_INVALID, so the row comparisons below fall through to the layouts
    // chosen by size alone.
    return iop && iop->row ? iop->row->id : (uint16_t)ROW_INVALID;
}
uint64_t big_endian(const uint8_t *bytes, int count)
{
    uint64_t value = 0;
    // The result is right-aligned: bytes 12 34 give 0x1234, with the upper bits zero.
    for (int i = 0; i < count; i++)
        value = (value << 8) | bytes[i];
    return value;
}
void put_big_endian(uint8_t *bytes, int count, uint64_t value)
{
    // For four bytes the shifts are 24, 16, 8 and 0; value bits above the count are dropped.
    for (int i = 0; i < count; i++)
        bytes[i] = (uint8_t)(value >> (8 * (count - 1 - i)));
}

// Elements are stored in the data byte order, as the functional loads and stores order them
// (LE_REVERSE_REG undoes the reversal).
bool little_elements(const IOPDesc *iop)
{
    // With the option set the two reversals cancel, so elements are treated as big-endian and
    // neither is performed.
    return IOP_Data_Little_Endian(iop) && !IOP_Option(iop, PO_LE_REVERSE_REG);
}
// One element of count bytes in memory order as a value.
uint64_t element_in(const IOPDesc *iop, const uint8_t *bytes, int count)
{
    // Bytes 01 02 03 04 read as 0x01020304, or as 0x04030201 when elements are little-endian.
    uint64_t value = big_endian(bytes, count);
    return little_elements(iop) ? Reverse_RegValue(value, count) : value;
}
void element_out(const IOPDesc *iop, uint8_t *bytes, int count, uint64_t value)
{
    put_big_endian(bytes, count, little_elements(iop) ? Reverse_RegValue(value, count) : value);
}

} // namespace

// Works out both doublewords first and writes the target once at the end, after the size and row
// checks have passed.
InstrInfo *VSX_Load_Data_To_Reg(IOPDesc *iop, const uint8_t *bytes, int size)
{
    const uint16_t row = row_id(iop);
    uint64_t high = 0, low = 0;
    if (size == 16) {
        if (row != ROW_LXVD2X && row != ROW_LXVW4X) sim_panic("VSX_Load_Data_To_Reg: wrong size %d", size);
        if (row == ROW_LXVW4X) {
            // Each word is reversed on its own, so little-endian mode changes the bytes inside a
            // word but not which word it lands in.
            high = element_in(iop, bytes, 4) << 32 | element_in(iop, bytes + 4, 4);
            low = element_in(iop, bytes + 8, 4) << 32 | element_in(iop, bytes + 12, 4);
        } else {
            high = element_in(iop, bytes, 8);
            low = element_in(iop, bytes + 8, 8);
        }
    } else if (row == ROW_LXVDSX) {
        // The splat reads eight bytes: a shorter buffer is the caller's error.
        if (size != 8) sim_panic("VSX_Load_Data_To_Reg: wrong size %d", size);
        high = low = element_in(iop, bytes, 8);
    } else if (size == 4) {
        // The word loads convert as their functional routines do.
        const uint32_t word = (uint32_t)element_in(iop, bytes, 4);
        // For the word 0xFFFFFFFE, lxsiwax gives 0xFFFFFFFFFFFFFFFE, lxsiwzx 0x00000000FFFFFFFE,
        // and a row not named here 0xFFFFFFFE00000000.
        if (row == ROW_LXSSPX)
            high = load_single_float(iop, word);
        else if (row == ROW_LXSIWAX)
            high = (uint64_t)(int64_t)(int32_t)word;
        else if (row == ROW_LXSIWZX)
            high = word;
        else
            high = (uint64_t)word << 32;
    } else if (size == 8) {
        high = element_in(iop, bytes, 8);
    } else {
        sim_panic("VSX_Load_Data_To_Reg: wrong size %d", size);
    }
    // The second doubleword is still zero here unless a 16-byte or splat load filled it.
    IOP_Write_VSR_T(iop, high, low);
    return iop->row;
}

void VSX_Prepare_Store_Data(IOPDesc *iop, uint8_t *bytes, int size)
{
    if (size != 4 && size != 8 && size != 16) {
        sim_error("VSX_Prepare_Store_Data: bad N = %d", size);
        return;
    }
    const uint16_t row = row_id(iop);
    if (size == 16 && row != ROW_STXVD2X && row != ROW_STXVW4X && row != ROW_MISAL_STVLX &&
        row != ROW_MISAL_STVRX)
        sim_panic("VSX_Prepare_Store_Data: wrong size %d", size);
    // With use_slots the source comes from operand slot 4, high doubleword first; otherwise the
    // register file is read.
    const Vec128 value = iop->use_slots ? Vec128{iop->operand_slot4[0], iop->operand_slot4[1]}
                                        : READ_VSR_SIMPLE(iop, vsr_field(iop), "S");
    if (size == 16 && (row == ROW_STXVD2X || row == ROW_STXVW4X)) {
        const int n = row == ROW_STXVW4X ? 4 : 8;
        for (int offset = 0; offset < 16; offset += n) {
            // For words, offsets 0, 4, 8 and 12 take the upper and lower halves of the high
            // doubleword, then those of the low one.
            const uint64_t dword = offset < 8 ? value.high : value.low;
            element_out(iop, bytes + offset, n,
                        n == 8         ? dword
                        : (offset & 4) ? dword & 0xFFFFFFFFull
                                       : dword >> 32);
        }
    } else if (size == 16) {
        // The misaligned halves are laid out big-endian whatever the data byte order, unlike the
        // other sizes and rows.
        put_big_endian(bytes, 8, value.high);
        put_big_endian(bytes + 8, 8, value.low);
    } else if (size == 8) {
        element_out(iop, bytes, 8, value.high);
    } else {
        // The word stores convert as their functional routines do.
        const uint64_t word = row == ROW_STXSIWX   ? value.high & 0xFFFFFFFFull
                              : row == ROW_STXSSPX ? store_single_float(iop, value.high)
                                                   : value.high >> 32;
        element_out(iop, bytes, 4, word);
    }
}

// Scratch slot to FPR FRT, or to VSR XT for the VSX scalar loads (lxsdx and extended opcode 620).
int semantic_misal_gprtofpr(IOPDesc *iop)
{
    // Only micro-operations 5 to 7 may come here; another id ends the program.
    if (iop->ucode_id < 5 || iop->ucode_id > 7)
        sim_panic("semantic_misal_gprtofpr wrong ucode_id=%d", (int)iop->ucode_id);
    const uint64_t value = IOP_Read_GPR(iop, kScratchSlot, OPERAND_A);
    const uint32_t xo = (iop->word >> 1) & 0x3FF;
    if ((iop->word >> 26) == 31 && (xo == 588 || xo == 620)) {
        // The vector-scalar form also clears doubleword 1, matching the scalar loads above.
        IOP_Write_VSR_T(iop, value, 0);
        return 1;
    }
    const uint32_t frt = (iop->word >> 21) & 31;
    if (iop->use_slots) {
        IOPResultSlot *slot = &iop->result_gpr2;
        // Value and ready time go into the slot before the release call, so that readers it lets
        // go find both filled in.
        slot->value[0] = value;
        slot->ready_time = iop->time_stamp;
        FPRegReaderQ_release(slot, iop->cthread);
    } else {
        WRITE_FPR_SIMPLE(iop, frt, value, "T");
    }
    return 1;
}

// Doubleword 1 of VSR XS to the scratch slot.
int semantic_misal_xxsldwi(IOPDesc *iop)
{
    const uint64_t value =
        iop->use_slots ? iop->operand_slot4[0] : READ_VSR_SIMPLE(iop, vsr_field(iop), "S").low;
    IOP_Write_GPR(iop, kScratchSlot, value);
    return 1;
}
