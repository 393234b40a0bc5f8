// VMX loads and stores.
#include "vector/vmx_load_store.h"

#include "interrupts/interrupt_raisers.h"
#include "mmu/load_store_path.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "isa/semantics_helpers.h"
#include "mmu/address_translate.h"
#include "processor/config/option.h"
#include "processor/records/axd.h"
#include "mmu/dawr_eao.h"
#include "mmu/ea_access.h"
#include "processor/records/processor_identity.h"
#include "processor/config/processor_options.h"
#include "processor/regs/value_ops.h"
#include "runtime/message.h"
#include "vector/vec_defs.h"
#include "vector/vector_facility.h"
#include "vector/vector_registers.h"

namespace
{

// (RA|0) + RB, operands from the slots in cycle-level-core mode; the RB value goes to slot B too
// while the instruction runs without side effects.
struct Address {
    // Sum modulo 2^64, not aligned. The routines align it, or split it into quadword address and
    // offset, themselves.
    uint64_t ea;
    // Kept beside the sum because CEA_CHECK_EAO takes the RB operand and the RA field separately.
    uint64_t rb_value;
    uint32_t ra;
};
// Reads RB first, then RA. It raises nothing for an overflowing sum: callers that access memory
// pass ra and rb_value on to CEA_CHECK_EAO.
Address effective_address(IOPDesc *iop)
{
    Address a;
    a.ra = VMX_VA(iop->word);
    a.rb_value = IOP_Read_GPR(iop, VMX_VB(iop->word), OPERAND_B);
    if (iop->defer_side_effects) iop->operand_slot2[0] = a.rb_value;
    a.ea = a.rb_value;
    // An RA field of 0 stands for the value zero, so GPR 0 is not read and the address is RB
    // alone.
    if (a.ra) a.ea += IOP_Read_GPR(iop, a.ra, OPERAND_A);
    return a;
}

// Starts the data descriptor of an access of n bytes at ea.
void start_access(IOPDesc *iop, uint16_t kind, int n, uint64_t ea)
{
    AXD *data = &iop->data;
    data->iop = iop;
    data->row = iop->row;
    data->kind = kind;
    data->size = data->size2 = (int16_t)n;
    // -1 means no alignment hint. games_translate sets 16 for its one translation and then puts -1
    // back.
    data->align = -1;
    // The three addresses start equal and unaligned. The element and quadword routines replace
    // them with the aligned address after the overflow check.
    data->ea = data->orig_ea = data->ea2 = ea;
    data->row_size = iop->row ? (int16_t)iop->row->access_size : -1;
}

// The probe of the cycle-level core: the request kind and the translation status are recorded.
void record_probe(IOPDesc *iop, uint8_t kind)
{
    // Callers pass 1 for a load and 2 for a store. The translation uses the descriptor as it
    // stands, so address, size and hint must be set before the call, and the caller then returns 0
    // without moving data or advancing.
    iop->core_rec.kind = kind;
    iop->core_rec.result = PPC_MMU_AddressTranslate(0, iop, &iop->data);
}

bool little_endian_data(const IOPDesc *iop)
{
    return IOP_Data_Little_Endian(iop) != 0;
}

// One element read from memory at the data descriptor (1..8 bytes), in the data byte order.
uint32_t read_element(IOPDesc *iop, int n, uint64_t *value)
{
    // The memory routine gets no length argument: the size goes through the descriptor, where it
    // stays after the call.
    iop->data.size = (int16_t)n;
    uint64_t read = 0;
    uint32_t status = EA_Read_Memory_Reg(iop, &read, 1);
    // On failure the caller's value is left as it was.
    if (status) return status;
    *value = little_endian_data(iop) ? Reverse_RegValue(read, n) : read;
    return 0;
}

// The 16 bytes at the (aligned) data descriptor address as a register value: byte element i is
// the byte at EA + i, or at EA + 15 - i for little-endian data.
uint32_t read_quadword(IOPDesc *iop, Vec128 *value)
{
    iop->data.size = 16;
    uint8_t buffer[16] = {};
    uint32_t status = EA_Read_Memory(iop, &iop->data, buffer, 1);
    if (status) return status;
    Vec128 v{0, 0};
    // Buffer order is memory order, so filling from element 0 gives the big-endian image.
    // Little-endian data then needs all 16 bytes reversed, not each doubleword on its own.
    for (int i = 0; i < 16; i++)
        Vec_Set_Byte(&v, i, buffer[i]);
    *value = little_endian_data(iop) ? VSU_Reverse_Bytes(v) : v;
    return 0;
}

// Writes one piece (1..8 bytes) of value at the data descriptor address in the data byte order.
uint32_t write_element(IOPDesc *iop, int n, uint64_t value)
{
    iop->data.size = (int16_t)n;
    // Reversed before the write so that the least significant byte lands at the lowest address.
    // The 4-byte value 0x11223344 goes out as 0x44332211, and memory receives 44 33 22 11.
    if (little_endian_data(iop)) value = Reverse_RegValue(value, n);
    return EA_Write_Memory_VMXReg(iop, value);
}

// The register offset of the element of size n at quadword offset k: k itself for big-endian
// data; for little-endian data the mirror image, 16 - n - k, as the quadword forms reverse all 16
// bytes (the element at offset 0 is the register's last one).
uint32_t element_offset(IOPDesc *iop, int n, uint32_t k)
{
    // k must be a multiple of n below 16, or the subtraction would give an offset that is no
    // element. A word at k = 4 gives 16 - 4 - 4 = 8, which is word element 2 instead of 1.
    return little_endian_data(iop) ? 16u - (uint32_t)n - k : k;
}

// The element of size n (1, 2, 4 or 8) that the register offset k selects.
uint64_t element_at(Vec128 v, int n, uint32_t k)
{
    // The byte offset k is divided by the element size to get the element index, so halfword
    // offset 6 is element 3.
    switch (n) {
    case 1:
        return Vec_Byte(v, (int)k);
    case 2:
        return Vec_Half(v, (int)(k / 2));
    case 4:
        return Vec_Word(v, (int)(k / 4));
    default:
        // Offset 0 is the high doubleword and offset 8 the low one, since byte element 0 is the
        // most significant.
        return (k & 8) ? v.low : v.high;
    }
}

// The counterpart of element_at. It changes the selected element and keeps the other bytes, so
// what the caller puts in v beforehand decides the rest of the register.
void set_element_at(Vec128 *v, int n, uint32_t k, uint64_t x)
{
    switch (n) {
    case 1:
        Vec_Set_Byte(v, (int)k, (uint8_t)x);
        break;
    case 2:
        Vec_Set_Half(v, (int)(k / 2), (uint16_t)x);
        break;
    case 4:
        Vec_Set_Word(v, (int)(k / 4), (uint32_t)x);
        break;
    default:
        ((k & 8) ? v->low : v->high) = x;
        break;
    }
}

bool element_row(const IOPDesc *iop)
{
    // An instruction without a row counts as no element load.
    return iop->row && (iop->row->id == ROW_LVEBX || iop->row->id == ROW_LVEHX || iop->row->id == ROW_LVEWX);
}

// The start of every games-mode partial access: the option gate, the availability check, the
// address and its overflow check. Fills the address; 0 when the routine must return 0.
int games_start(IOPDesc *iop, uint16_t kind, Address *a)
{
    // The option is tested before VMX availability, so with it set the illegal-instruction
    // interrupt is raised even if VMX is unavailable. The address is not filled in that case.
    if (option(iop, PO_VRLX_LOAD_STORE_IN_GAMES_ONLY)) {
        interrupt_IllegalInstruction(iop, vec::TEXT_GAMES_ONLY);
        return 0;
    }
    if (!Check_VMX_Available(iop)) return 0;
    *a = effective_address(iop);
    // The descriptor covers 16 bytes at the unaligned address. The later steps narrow the size and
    // move ea for each piece, then restore ea.
    start_access(iop, kind, 16, a->ea);
    return CEA_CHECK_EAO(iop, a->ra, a->rb_value, 16) != 0;
}

// The one translation of the first byte with the partial-vector alignment hint; or the probe.
// 0 when the routine must return 0.
int games_translate(IOPDesc *iop, uint16_t kind)
{
    // The descriptor address must still be the unaligned EA from games_start. Translating here,
    // ahead of the pieces, lets a failing access stop before any of them is transferred.
    AXD *data = &iop->data;
    data->size = 1;
    data->align = 16;
    data->kind = kind;
    if (iop->addr_only) {
        record_probe(iop, kind == AXD_KIND_LOAD ? 1 : 2);
        // The hint is cleared on both paths, so the piecewise accesses that follow do not carry
        // it.
        data->align = -1;
        // A probe returns 0 even when the translation succeeded, which makes the caller stop.
        return 0;
    }
    int status = PPC_MMU_AddressTranslate(0, iop, data);
    data->align = -1;
    return status == 0;
}

// Bytes [first, first + count) of the register value as a big-endian number.
uint64_t bytes_of(Vec128 v, int first, int count)
{
    // count may be at most 8; with more, the first bytes would be shifted out. For first = 8 and
    // count = 3 the result holds elements 8, 9 and 10 in its low 24 bits, with element 8 on top.
    uint64_t x = 0;
    for (int i = 0; i < count; i++)
        x = (x << 8) | Vec_Byte(v, first + i);
    return x;
}

} // namespace

// Reads the kind in the data descriptor, so the descriptor must be set up before the call.
int VMX_LE_Reverse_Active(IOPDesc *iop)
{
    if (!option(iop, PO_LE_REVERSE_VMX)) return 0;
    const uint64_t msr = iGET_MSR(iop);
    const bool sle = (msr & vec::MSR_SLE) && iop->data.kind != AXD_KIND_FETCH;
    // Data is little-endian when exactly one of LE and SLE applies. LE = 1 with SLE = 0 goes on to
    // the last test; with both set, data is big-endian and the answer is 0.
    if (((msr & vec::MSR_LE) != 0) == sle) return 0;
    return option(iop, PO_LE_REVERSE_REG) || PROCESSOR_CHIP_VERSION(iop->thread->processor) >= 0x300;
}

uint32_t EA_Write_Memory_VMXReg(IOPDesc *iop, uint64_t value)
{
    // The write is split in two so that a probe can stop after the first part, before the value is
    // handed over.
    int status = EA_Write_Memory_Reg_Part1(iop, 1);
    if (iop->addr_only) {
        iop->core_rec.kind = 2;
        iop->core_rec.result = status ? status : 7;
        // Non-zero, so callers treat the probe as a write that did not complete and do not
        // advance.
        return 7;
    }
    // Part 2 receives the status of part 1 and runs whatever that status is.
    const uint32_t result = EA_Write_Memory_Reg_Part2(iop, value, 1, status);
    if (status == XLATE_OK || status == XLATE_CROSSES_PAGE) Store_Revokes_Reservations(iop);
    return result;
}

// The overflow check sees the unaligned address, while the probe and the read see the aligned one.
// VT is written and the instruction address advanced only after a successful read.
int vmx::SIM_load_vector(IOPDesc *iop, int n)
{
    if (!Check_VMX_Available(iop)) return 0;
    const Address a = effective_address(iop);
    start_access(iop, AXD_KIND_LOAD, n, a.ea);
    if (!CEA_CHECK_EAO(iop, a.ra, a.rb_value, n)) return 0;

    AXD *data = &iop->data;
    // Clears the low address bits, which works because the accepted sizes are powers of two: n = 4
    // at 0x1006 gives 0x1004.
    const uint64_t aligned = n > 0 ? a.ea & ~(uint64_t)(n - 1) : a.ea;
    data->ea = data->orig_ea = data->ea2 = aligned;
    // Under this option an element load keeps the unaligned address in ea2.
    if (option(iop, PO_Dravo_VMX) && element_row(iop)) data->ea2 = a.ea;

    if (iop->addr_only) {
        record_probe(iop, 1);
        return 0;
    }

    Vec128 value{0, 0};
    uint32_t status;
    if (option(iop, PO_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY) && (n == 1 || n == 2 || n == 4 || n == 16)) {
        // Reads the whole quadword around the element, so the other bytes of VT come from memory.
        // The element needs no placing, because read_quadword already puts each byte where
        // element_offset would.
        data->ea = aligned & ~0xFull;
        status = read_quadword(iop, &value);
    } else if (n == 16) {
        status = read_quadword(iop, &value);
    } else if (n == 1 || n == 2 || n == 4) {
        // Bytes outside the element are zero under the option; otherwise they keep the old VT,
        // taken from the operand slot when slots are in use.
        if (!option(iop, PO_LOAD_Tc_UNDEFINED_BITS_WITH_ZERO))
            value = iop->use_slots ? Vec128{iop->operand_slot4[0], iop->operand_slot4[1]}
                                   : READ_VMXR_SIMPLE(iop, VMX_VT(iop->word), "T");
        uint64_t element = 0;
        status = read_element(iop, n, &element);
        // For lvewx at 0x1006 the aligned offset is 4: big-endian data fills word element 1,
        // little-endian data word element 2.
        if (!status) set_element_at(&value, n, element_offset(iop, n, (uint32_t)(aligned & 0xF)), element);
    } else {
        sim_error("2: SIM_load_vector: bad N = %d", n);
        return 0;
    }
    if (status) return 0;
    // Applied to the complete register after placement, so it also moves the bytes outside the
    // element.
    if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
    IOP_Write_VMXR_T_Load(iop, value.low, value.high);
    IOP_Advance_NIA(iop);
    return 1;
}

int vmx::SIM_store_vector(IOPDesc *iop, int n)
{
    if (!Check_VMX_Available(iop)) return 0;
    const Address a = effective_address(iop);
    start_access(iop, AXD_KIND_STORE, n, a.ea);
    if (!CEA_CHECK_EAO(iop, a.ra, a.rb_value, n)) return 0;

    AXD *data = &iop->data;
    const uint64_t aligned = n > 0 ? a.ea & ~(uint64_t)(n - 1) : a.ea;
    data->ea = data->orig_ea = data->ea2 = aligned;

    // The probe comes before the source register is read, so it does not depend on the store data.
    if (iop->addr_only) {
        record_probe(iop, 2);
        return 0;
    }

    Vec128 value = iop->use_slots ? Vec128{iop->operand_slot4[0], iop->operand_slot4[1]}
                                  : READ_VMXR_SIMPLE(iop, VMX_VT(iop->word), "S");
    if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);

    uint32_t status;
    switch (n) {
    case 1:
    case 2:
    case 4:
        status =
            write_element(iop, n, element_at(value, n, element_offset(iop, n, (uint32_t)(aligned & 0xF))));
        break;
    case 16: {
        data->size = 16;
        // All 16 bytes are translated before the first doubleword goes out, so a failure here
        // leaves both halves unwritten.
        if (PPC_MMU_AddressTranslate(0, iop, data) != 0) return 0;
        // Little-endian data: the quadword's mirror image, doubleword 1 at the lower address.
        const bool little = little_endian_data(iop);
        // write_element reverses the bytes inside each doubleword; swapping the doublewords as
        // well completes the 16-byte mirror image.
        status = write_element(iop, 8, little ? value.low : value.high);
        if (!status) {
            data->ea = aligned + 8;
            status = write_element(iop, 8, little ? value.high : value.low);
            // The second half moved ea, so the descriptor is set back to the start of the quadword
            // whether or not that write succeeded.
            data->ea = aligned;
        }
        break;
    }
    default:
        sim_error("SIM_store_vector: bad N = %d", n);
        return 0;
    }
    if (status) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

// The data address and kind must already be in the descriptor. The instruction address is not
// advanced here.
InstrInfo *VMX_Load_Data_To_Reg(IOPDesc *iop, const uint8_t *bytes, int size)
{
    // The bytes are in memory order: placed as the functional loads place them.
    Vec128 value{0, 0};
    if (size == 16) {
        for (int i = 0; i < 16; i++)
            Vec_Set_Byte(&value, i, bytes[i]);
        if (little_endian_data(iop)) value = VSU_Reverse_Bytes(value);
    } else if (size == 1 || size == 2 || size == 4 || size == 8) {
        uint64_t element = 0;
        for (int i = 0; i < size; i++)
            element = (element << 8) | bytes[i];
        if (little_endian_data(iop)) element = Reverse_RegValue(element, size);
        // The mask 16 - size keeps the offset bits that select an element: for size 4 it is 12, so
        // an address ending in 6 gives offset 4.
        set_element_at(&value, size, element_offset(iop, size, (uint32_t)(iop->data.ea & (16 - size))),
                       element);
    } else {
        sim_panic("VMX_Load_Data_To_Reg: wrong size %d", size);
    }
    if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
    IOP_Write_VMXR_T_Load(iop, value.low, value.high);
    return iop->row;
}

// The buffer must have room for size bytes. For an element store the descriptor address selects
// which part of VS is taken.
void VMX_Prepare_Store_Data(IOPDesc *iop, uint8_t *bytes, int size)
{
    if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16) {
        sim_error("VMX_Prepare_Store_Data: bad N = %d", size);
        return;
    }
    Vec128 value = iop->use_slots ? Vec128{iop->operand_slot4[0], iop->operand_slot4[1]}
                                  : READ_VMXR_SIMPLE(iop, VMX_VT(iop->word), "S");
    if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
    // The bytes in memory order, as the functional stores write them.
    if (size == 16) {
        // After this reversal byte element 15 comes first, matching the swapped doublewords of
        // SIM_store_vector.
        if (little_endian_data(iop)) value = VSU_Reverse_Bytes(value);
        for (int i = 0; i < 16; i++)
            bytes[i] = Vec_Byte(value, i);
        return;
    }
    uint64_t element =
        element_at(value, size, element_offset(iop, size, (uint32_t)(iop->data.ea & (16 - size))));
    if (little_endian_data(iop)) element = Reverse_RegValue(element, size);
    // The most significant byte goes first. For little-endian data the word 0x11223344 has just
    // become 0x44332211, so the buffer gets 44 33 22 11.
    for (int i = 0; i < size; i++)
        bytes[i] = (uint8_t)(element >> (8 * (size - 1 - i)));
}

// ---- the routines ----

int semantic_lvx(IOPDesc *iop)
{
    return vmx::SIM_load_vector(iop, 16);
}
// Takes the same path as lvx; the cache hint of this form has no effect here.
int semantic_lvxl(IOPDesc *iop)
{
    return vmx::SIM_load_vector(iop, 16);
}
int semantic_lvewx(IOPDesc *iop)
{
    return vmx::SIM_load_vector(iop, 4);
}
int semantic_lvehx(IOPDesc *iop)
{
    return vmx::SIM_load_vector(iop, 2);
}
int semantic_lvebx(IOPDesc *iop)
{
    return vmx::SIM_load_vector(iop, 1);
}
int semantic_stvx(IOPDesc *iop)
{
    return vmx::SIM_store_vector(iop, 16);
}
// Takes the same path as stvx; the hint is ignored here too.
int semantic_stvxl(IOPDesc *iop)
{
    return vmx::SIM_store_vector(iop, 16);
}
int semantic_stvewx(IOPDesc *iop)
{
    return vmx::SIM_store_vector(iop, 4);
}
int semantic_stvehx(IOPDesc *iop)
{
    return vmx::SIM_store_vector(iop, 2);
}
int semantic_stvebx(IOPDesc *iop)
{
    return vmx::SIM_store_vector(iop, 1);
}

namespace
{

// lvsl (left) and lvsr: byte element i is sh + i, or 16 - sh + i.
int permute_control(IOPDesc *iop, bool left)
{
    if (!Check_VMX_Available(iop)) return 0;
    // Only the low four address bits matter. Memory is not accessed, so there is no descriptor,
    // overflow check or probe.
    const uint32_t sh = (uint32_t)(effective_address(iop).ea & 0xF);
    Vec128 value{0, 0};
    // With sh = 3, lvsl gives 3 to 18 and lvsr 13 to 28. With sh = 0 they give 0 to 15 and 16 to
    // 31, so every value fits the 5-bit index of vperm.
    for (int i = 0; i < 16; i++)
        Vec_Set_Byte(&value, i, (uint8_t)(left ? sh + i : 16 - sh + i));
    IOP_Write_VMXR_T(iop, value.low, value.high);
    IOP_Advance_NIA(iop);
    return 1;
}

} // namespace

int semantic_lvsl(IOPDesc *iop)
{
    return permute_control(iop, true);
}
int semantic_lvsr(IOPDesc *iop)
{
    return permute_control(iop, false);
}

// ---- games-mode partial accesses ----

int semantic_lvlx(IOPDesc *iop)
{
    Address a;
    if (!games_start(iop, AXD_KIND_LOAD, &a)) return 0;
    const uint32_t off = (uint32_t)(a.ea & 0xF);
    const uint64_t qa = a.ea & ~0xFull;
    // An aligned address skips this hinted translation and goes straight to the reads. Its probe
    // is therefore made separately below, with the 16-byte size from games_start.
    if (off != 0 && !games_translate(iop, AXD_KIND_LOAD)) return 0;
    if (off == 0 && iop->addr_only) {
        record_probe(iop, 1);
        return 0;
    }
    Vec128 memory{0, 0};
    AXD *data = &iop->data;
    // From offset 8 on, all wanted bytes lie in the second doubleword, so the first is not read.
    if (off < 8) {
        data->ea = qa;
        if (read_element(iop, 8, &memory.high)) return 0;
    }
    data->ea = qa + 8;
    if (read_element(iop, 8, &memory.low)) return 0;
    data->ea = a.ea;
    Vec128 value{0, 0};
    // Moves the bytes from EA to the end of the quadword to the left. With off = 5, memory bytes 5
    // to 15 become elements 0 to 10, and elements 11 to 15 stay zero.
    for (uint32_t i = 0; i + off < 16; i++)
        Vec_Set_Byte(&value, (int)i, Vec_Byte(memory, (int)(i + off)));
    if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
    IOP_Write_VMXR_T_Load(iop, value.low, value.high);
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_lvrx(IOPDesc *iop)
{
    Address a;
    if (!games_start(iop, AXD_KIND_LOAD, &a)) return 0;
    const uint32_t off = (uint32_t)(a.ea & 0xF);
    const uint64_t qa = a.ea & ~0xFull;
    Vec128 value{0, 0};
    // An aligned address has no bytes below it in its quadword: no memory is read and VT becomes
    // zero.
    if (off != 0) {
        if (!games_translate(iop, AXD_KIND_LOAD)) return 0;
        Vec128 memory{0, 0};
        AXD *data = &iop->data;
        data->ea = qa;
        if (read_element(iop, 8, &memory.high)) return 0;
        // Up to offset 8 the first doubleword holds all the bytes needed.
        if (off > 8) {
            data->ea = qa + 8;
            if (read_element(iop, 8, &memory.low)) return 0;
        }
        data->ea = a.ea;
        // Right-justifies the bytes below EA. With off = 5, memory bytes 0 to 4 become elements 11
        // to 15; lvlx at the same address fills the other positions, so an OR can join the two
        // parts.
        for (uint32_t i = 0; i < off; i++)
            Vec_Set_Byte(&value, (int)(16 - off + i), Vec_Byte(memory, (int)i));
        if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
    } else if (iop->addr_only) {
        // The probe still translates the aligned address, although the real instruction reads
        // nothing there.
        record_probe(iop, 1);
        return 0;
    }
    IOP_Write_VMXR_T(iop, value.low, value.high);
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_stvlx(IOPDesc *iop)
{
    Address a;
    if (!games_start(iop, AXD_KIND_STORE, &a)) return 0;
    // Unlike the other three partial accesses, this one translates at offset 0 too, so the probe
    // needs no separate branch.
    if (!games_translate(iop, AXD_KIND_STORE)) return 0;
    const uint32_t off = (uint32_t)(a.ea & 0xF);
    Vec128 value = iop->use_slots ? Vec128{iop->operand_slot4[0], iop->operand_slot4[1]}
                                  : READ_VMXR_SIMPLE(iop, VMX_VT(iop->word), "S");
    if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
    AXD *data = &iop->data;
    uint32_t status;
    // Stores the leading 16 - off bytes of the register, from EA to the end of the quadword. With
    // off = 3 that is 8 bytes at EA and 5 at EA + 8. From offset 8 on, one piece of 1 to 8 bytes
    // is enough.
    if (off < 8) {
        data->ea = a.ea;
        status = write_element(iop, 8, bytes_of(value, 0, 8));
        if (!status) {
            data->ea = a.ea + 8;
            status = write_element(iop, (int)(8 - off), bytes_of(value, 8, (int)(8 - off)));
        }
    } else {
        data->ea = a.ea;
        status = write_element(iop, (int)(16 - off), bytes_of(value, 0, (int)(16 - off)));
    }
    data->ea = a.ea;
    if (status) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_stvrx(IOPDesc *iop)
{
    Address a;
    if (!games_start(iop, AXD_KIND_STORE, &a)) return 0;
    const uint32_t off = (uint32_t)(a.ea & 0xF);
    const uint64_t qa = a.ea & ~0xFull;
    // At offset 0 nothing is stored and the instruction only advances, apart from the probe.
    if (off != 0) {
        if (!games_translate(iop, AXD_KIND_STORE)) return 0;
        Vec128 value = iop->use_slots ? Vec128{iop->operand_slot4[0], iop->operand_slot4[1]}
                                      : READ_VMXR_SIMPLE(iop, VMX_VT(iop->word), "S");
        if (VMX_LE_Reverse_Active(iop)) value = VSU_Reverse_Bytes(value);
        // The bytes to store: byte element 16 - off + i goes to qa + i.
        Vec128 placed{0, 0};
        for (uint32_t i = 0; i < off; i++)
            Vec_Set_Byte(&placed, (int)i, Vec_Byte(value, (int)(16 - off + i)));
        AXD *data = &iop->data;
        uint32_t status = 0;
        // With the option, exactly off bytes are written: for off = 11, 8 at qa and 3 at qa + 8.
        if (option(iop, PO_Dravo_VMX)) {
            const uint32_t first = off < 8 ? off : 8;
            data->ea = qa;
            status = write_element(iop, (int)first, bytes_of(placed, 0, (int)first));
            if (!status && off > 8) {
                data->ea = qa + 8;
                status = write_element(iop, (int)(off - 8), bytes_of(placed, 8, (int)(off - 8)));
            }
        } else {
            // Whole doublewords: the partly covered one is merged with memory first.
            for (uint32_t dw = 0; dw < 2 && !status && dw * 8 < off; dw++) {
                data->ea = qa + 8 * dw;
                uint64_t piece = Vec_Dword(placed, (int)dw);
                // How many leading bytes of this doubleword come from the register. The loop
                // condition dw * 8 < off keeps it at 1 or more.
                const uint32_t covered = off - 8 * dw < 8 ? off - 8 * dw : 8;
                if (covered < 8) {
                    uint64_t old = 0;
                    status = read_element(iop, 8, &old);
                    if (status) break;
                    // With off = 11 the second doubleword has covered = 3, so the low 40 bits, its
                    // last five bytes, keep their memory contents. covered is 1 to 7 here, so the
                    // shift stays below 64.
                    const uint64_t kept = ~0ull >> (8 * covered);
                    piece = (piece & ~kept) | (old & kept);
                }
                status = write_element(iop, 8, piece);
            }
        }
        // Restored before the status test, so a failed store also leaves the original EA in the
        // descriptor.
        data->ea = a.ea;
        if (status) return 0;
    } else if (iop->addr_only) {
        record_probe(iop, 2);
        return 0;
    }
    IOP_Advance_NIA(iop);
    return 1;
}
