// The vector-scalar loads and stores (see vsx_load_store.h).
#include "vector/vsx_load_store.h"

#include "decode/semantics.h"
#include "fp/format_convert.h"
#include "interrupts/interrupt_delivery.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/semantics_helpers.h"
#include "mmu/address_translate.h"
#include "mmu/dawr_eao.h"
#include "mmu/ea_access.h"
#include "mmu/load_store_path.h"
#include "processor/records/axd.h"
#include "processor/regs/value_ops.h"
#include "vector/vector_facility.h"
#include "vector/vector_registers.h"

namespace vsx
{

namespace
{

// Executes the indexed vector-scalar loads and stores. Each entry point picks an element width or
// word conversion and hands over to a shared routine, which forms the address, checks overflow and
// facility availability, moves the data, and finishes with the RA update and the next-instruction
// address. The access record in iop->data carries the address, size and kind between these steps,
// and the vector routines move its ea from element to element, so it must be back at the start
// before completion. A return of 1 means the instruction completed; 0 means an interrupt, a failed
// access or an address-only stop.
uint32_t ra_field(const IOPDesc *iop)
{
    return (iop->word >> 16) & 31;
}

// The X-form address of an element access of n bytes and its overflow check: 0 when the check
// raised an interrupt. The address is left in data.ea, orig_ea and ea2.
int address_steps(IOPDesc *iop, uint16_t kind, int n, bool row_size)
{
    AXD *data = &iop->data;
    const uint32_t ra = ra_field(iop);
    const uint64_t rb = IOP_Read_GPR(iop, (iop->word >> 11) & 31, OPERAND_B);
    // With side effects deferred, RB is also kept in operand slot 2, before the overflow check can
    // stop the instruction.
    if (iop->defer_side_effects) iop->operand_slot2[0] = rb;
    // An RA field of 0 stands for the value zero, not for GPR 0. The sum wraps modulo 2^64.
    const uint64_t ea = rb + (ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0);
    data->iop = iop;
    data->row = iop->row;
    data->kind = kind;
    data->size = (int16_t)n;
    // ea2 keeps the first byte of the whole access while ea moves on, which mark_crossing depends
    // on.
    data->ea = data->orig_ea = data->ea2 = ea;
    // Only callers that ask set row_size; it takes the row's access size, or n when there is no
    // row.
    if (row_size) data->row_size = iop->row ? (int16_t)iop->row->access_size : (int16_t)n;
    return CEA_CHECK_EAO(iop, ra, rb, n) != 0;
}

// Element bytes in the data byte order, and the extra reversal of LE_REVERSE_REG.
uint64_t data_order(IOPDesc *iop, uint64_t value, int n)
{
    // The kind takes part in the byte-order test, so address_steps must have filled it in first.
    if (!IOP_Access_Is_Little_Endian(iop, iop->data.kind)) return value;
    value = Reverse_RegValue(value, n);
    // The second reversal cancels the first, leaving the value as it was passed in.
    if (IOP_Option(iop, PO_LE_REVERSE_REG)) value = Reverse_RegValue(value, n);
    return value;
}

// The address-only stop: the update of RA when asked, then the kind (1 load, 2 store) and a
// fresh translation's result for the cycle-level core. Always 0.
int address_only(IOPDesc *iop, uint8_t kind, bool update)
{
    if (update && iop->update_form) UPDATE_EA(iop, ra_field(iop), iop->data.ea);
    iop->core_rec.kind = kind;
    // The translation code is kept as the result for the core to inspect; no data is moved here.
    iop->core_rec.result = PPC_MMU_AddressTranslate(0, iop, &iop->data);
    return 0;
}

int complete(IOPDesc *iop)
{
    // RA receives data.ea as it stands, so a caller that moved ea must restore it before coming
    // here.
    if (iop->update_form) UPDATE_EA(iop, ra_field(iop), iop->data.ea);
    IOP_Advance_NIA(iop);
    return 1;
}

// The element at EA + offset of a 16-byte access whose first byte is ea2 is marked as crossing
// when the access spans two pages and the element is not on the first one.
void mark_crossing(AXD *data)
{
    // With page_shift 12 and ea2 0x1FF8, the last byte is 0x2007: the element at 0x2000 is marked,
    // the one at 0x1FF8 is not. The flag is set here but not cleared.
    const uint64_t page = ~((1ull << data->page_shift) - 1);
    if ((data->ea2 & page) != ((data->ea2 + 15) & page) && (data->ea & page) != (data->ea2 & page))
        data->crosses = 1;
}

// One element of n bytes at data.ea, in the data byte order; non-zero when the read failed.
uint32_t read_element(IOPDesc *iop, int n, uint64_t *value)
{
    // The size is set for each read, and *value is written only when the read succeeds.
    iop->data.size = (int16_t)n;
    uint64_t read = 0;
    uint32_t status = EA_Read_Memory_Reg(iop, &read, 1);
    if (status) return status;
    *value = data_order(iop, read, n);
    return 0;
}

Vec128 store_source(IOPDesc *iop)
{
    return IOP_Read_VSR(iop, VSX_XT(iop->word), VSX_SLOT_D);
}

void set_element(Vec128 *v, int n, int i, uint64_t x)
{
    // Doubleword indexes are 0 and 1, word indexes 0 to 3, both counted from the high end.
    if (n == 8)
        (i == 0 ? v->high : v->low) = x;
    else
        Vec_Set_Word(v, i, (uint32_t)x);
}

uint64_t element(Vec128 v, int n, int i)
{
    return n == 8 ? Vec_Dword(v, i) : Vec_Word(v, i);
}

// The word-scalar forms exist only with EXTENDED_VSX_INSTRUCTIONS_SUPPORTED.
int extended(IOPDesc *iop, const char *name)
{
    // On 0 the interrupt has already been raised with the given mnemonic, so the caller just
    // returns.
    if (IOP_Option(iop, PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED)) return 1;
    interrupt_IllegalInstruction(iop, name);
    return 0;
}

template <typename Routine> int update(IOPDesc *iop, Routine routine)
{
    // The flag must be set before the routine runs, because address_only and complete test it.
    iop->update_form = 1;
    return routine(iop);
}

// lxsspx, lxsiwax, lxsiwzx: one word, converted, into doubleword 0.
template <typename Convert> int load_word(IOPDesc *iop, Convert convert)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    if (!Check_VSX_Available(iop)) return 0;
    (void)store_source(iop); // the target is read once beforehand
    if (!address_steps(iop, AXD_KIND_LOAD, 4, false)) return 0;
    if (iop->addr_only) return address_only(iop, 1, true);
    uint64_t x = 0;
    const uint32_t status = read_element(iop, 4, &x);
    // The conversion runs even after a failed read, on x as it stands; the status test below then
    // drops its result before the target is written.
    const uint64_t value = convert(iop, (uint32_t)x);
    if (status) return 0;
    IOP_Write_VSR_T(iop, value, 0);
    return complete(iop);
}

// stxsiwx, stxsspx: one word of doubleword 0.
template <typename Convert> int store_word(IOPDesc *iop, Convert convert)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    // Stores form and check the address before testing availability, the reverse of the loads, so
    // an overflow interrupt comes first.
    if (!address_steps(iop, AXD_KIND_STORE, 4, false)) return 0;
    if (!Check_VSX_Available(iop)) return 0;
    AXD *data = &iop->data;
    // The trial translation covers a single byte; the real size is put back before the
    // address-only stop or the write uses it.
    data->size = 1;
    if (PPC_MMU_AddressTranslate(0, iop, data) == 1) return 0;
    data->size = 4;
    if (iop->addr_only) return address_only(iop, 2, true);
    const uint32_t word = convert(iop, store_source(iop).high);
    if (store_vsx_value(iop, data_order(iop, word, 4))) return 0;
    return complete(iop);
}

} // namespace

// Writes one element in two parts, the first producing a status that the second needs along with
// the value. Callers treat a non-zero return as a reason to stop before completion.
uint32_t store_vsx_value(IOPDesc *iop, uint64_t value)
{
    int status = EA_Write_Memory_Reg_Part1(iop, 1);
    // Tested after the first part; the return of 7 is non-zero, so the caller does not complete,
    // and a first-part status of zero is recorded as 7.
    if (iop->addr_only) {
        iop->core_rec.kind = 2;
        iop->core_rec.result = status ? status : 7;
        return 7;
    }
    const uint32_t result = EA_Write_Memory_Reg_Part2(iop, value, 1, status);
    // Reservations are revoked according to the first part's status, either for a plain
    // translation or for one that crosses a page.
    if (status == XLATE_OK || status == XLATE_CROSSES_PAGE) Store_Revokes_Reservations(iop);
    return result;
}

// Reads 16 bytes as elements of n bytes, each with its own access, and writes the target only
// after the last one succeeds, so a failure midway leaves the register unchanged.
int SIM_load_vector(IOPDesc *iop, int n)
{
    if (!Check_VSX_Available(iop)) return 0;
    if (!address_steps(iop, AXD_KIND_LOAD, n, true)) return 0;
    AXD *data = &iop->data;
    if (iop->addr_only) {
        // The cycle-level core reads the whole quadword in one access.
        data->size = 16;
        return address_only(iop, 1, true);
    }
    const uint64_t ea = data->ea;
    data->size2 = 16;
    Vec128 value{0, 0};
    for (int offset = 0; offset < 16; offset += n) {
        data->ea = data->orig_ea = ea + (uint64_t)offset;
        mark_crossing(data);
        uint64_t x = 0;
        if (read_element(iop, n, &x)) {
            data->ea = ea;
            return 0;
        }
        // With n = 4, offsets 0, 4, 8 and 12 become word indexes 0 to 3; with n = 8, offsets 0 and
        // 8 become 0 and 1.
        set_element(&value, n, offset / n, x);
    }
    // The start address must be back in place because complete hands data.ea to the RA update.
    data->ea = ea;
    IOP_Write_VSR_T(iop, value.high, value.low);
    return complete(iop);
}

// Stores the elements in ascending address order and stops at the first failure; elements already
// written are not undone here.
int SIM_store_vector(IOPDesc *iop, int n)
{
    if (!address_steps(iop, AXD_KIND_STORE, n, true)) return 0;
    if (!Check_VSX_Available(iop)) return 0;
    AXD *data = &iop->data;
    if (iop->addr_only) {
        data->size = 16;
        return address_only(iop, 2, false);
    }
    const Vec128 value = store_source(iop);
    const uint64_t ea = data->ea;
    data->size2 = 16;
    uint32_t status = 0;
    for (int offset = 0; offset < 16 && !status; offset += n) {
        data->ea = ea + (uint64_t)offset;
        data->size = (int16_t)n;
        mark_crossing(data);
        // Each element is translated before its write. A result of 1 ends the instruction with ea
        // restored and RA untouched.
        if (PPC_MMU_AddressTranslate(0, iop, data) == 1) {
            data->ea = ea;
            return 0;
        }
        status = store_vsx_value(iop, data_order(iop, element(value, n, offset / n), n));
    }
    data->ea = ea;
    if (status) return 0;
    return complete(iop);
}

int SIM_load_scalar(IOPDesc *iop, int n)
{
    if (!Check_VSX_Available(iop)) return 0;
    if (!address_steps(iop, AXD_KIND_LOAD, n, true)) return 0;
    if (iop->addr_only) return address_only(iop, 1, true);
    uint64_t x = 0;
    if (read_element(iop, n, &x)) return 0;
    // A word goes to the upper half of doubleword 0: 0x3F800000 becomes 0x3F80000000000000.
    // Doubleword 1 is cleared.
    IOP_Write_VSR_T(iop, n == 8 ? x : x << 32, 0);
    return complete(iop);
}

int SIM_store_scalar(IOPDesc *iop, int n)
{
    const int address_ok = address_steps(iop, AXD_KIND_STORE, n, true);
    if (!Check_VSX_Available(iop) || !address_ok) return 0;
    if (PPC_MMU_AddressTranslate(0, iop, &iop->data) == 1) return 0;
    iop->data.size = (int16_t)n;
    if (iop->addr_only) return address_only(iop, 2, true);
    const uint64_t dw0 = store_source(iop).high;
    // The four-byte form stores the upper word of doubleword 0, where SIM_load_scalar puts it.
    if (store_vsx_value(iop, data_order(iop, n == 8 ? dw0 : dw0 >> 32, n))) return 0;
    return complete(iop);
}

} // namespace vsx

int semantic_lxvd2x(IOPDesc *iop)
{
    return vsx::SIM_load_vector(iop, 8);
}
int semantic_lxvd2ux(IOPDesc *iop)
{
    return vsx::update(iop, semantic_lxvd2x);
}
int semantic_lxvw4x(IOPDesc *iop)
{
    return vsx::SIM_load_vector(iop, 4);
}
int semantic_lxvw4ux(IOPDesc *iop)
{
    return vsx::update(iop, semantic_lxvw4x);
}
int semantic_lxsdx(IOPDesc *iop)
{
    return vsx::SIM_load_scalar(iop, 8);
}
int semantic_lxsdux(IOPDesc *iop)
{
    return vsx::update(iop, semantic_lxsdx);
}
int semantic_lxswx(IOPDesc *iop)
{
    if (!vsx::extended(iop, "lxswx")) return 0;
    return vsx::SIM_load_scalar(iop, 4);
}
int semantic_lxswux(IOPDesc *iop)
{
    // The option is tested here rather than through the non-update routine, so the interrupt
    // carries this mnemonic and update_form stays untouched on refusal.
    if (!vsx::extended(iop, "lxswux")) return 0;
    iop->update_form = 1;
    return vsx::SIM_load_scalar(iop, 4);
}

int semantic_stxvd2x(IOPDesc *iop)
{
    return vsx::SIM_store_vector(iop, 8);
}
int semantic_stxvd2ux(IOPDesc *iop)
{
    return vsx::update(iop, semantic_stxvd2x);
}
int semantic_stxvw4x(IOPDesc *iop)
{
    return vsx::SIM_store_vector(iop, 4);
}
int semantic_stxvw4ux(IOPDesc *iop)
{
    return vsx::update(iop, semantic_stxvw4x);
}
int semantic_stxsdx(IOPDesc *iop)
{
    return vsx::SIM_store_scalar(iop, 8);
}
int semantic_stxsdux(IOPDesc *iop)
{
    return vsx::update(iop, semantic_stxsdx);
}
int semantic_stxswx(IOPDesc *iop)
{
    if (!vsx::extended(iop, "stxswx")) return 0;
    return vsx::SIM_store_scalar(iop, 4);
}
int semantic_stxswux(IOPDesc *iop)
{
    // As with lxswux, the gate comes first so that its own mnemonic is reported.
    if (!vsx::extended(iop, "stxswux")) return 0;
    iop->update_form = 1;
    return vsx::SIM_store_scalar(iop, 4);
}

// Reads memory once and writes the same doubleword to both halves, so the two copies cannot
// differ.
int semantic_lxvdsx(IOPDesc *iop)
{
    if (!Check_VSX_Available(iop)) return 0;
    if (!vsx::address_steps(iop, AXD_KIND_LOAD, 8, false)) return 0;
    if (iop->addr_only) return vsx::address_only(iop, 1, true);
    uint64_t x = 0;
    if (vsx::read_element(iop, 8, &x)) return 0;
    IOP_Write_VSR_T(iop, x, x);
    return vsx::complete(iop);
}

int semantic_lxsspx(IOPDesc *iop)
{
    return vsx::load_word(iop, [](IOPDesc *i, uint32_t w) { return load_single_float(i, w); });
}
int semantic_lxsiwax(IOPDesc *iop)
{
    // The casts extend the sign: 0x80000000 becomes 0xFFFFFFFF80000000.
    return vsx::load_word(iop, [](IOPDesc *, uint32_t w) { return (uint64_t)(int64_t)(int32_t)w; });
}
int semantic_lxsiwzx(IOPDesc *iop)
{
    return vsx::load_word(iop, [](IOPDesc *, uint32_t w) { return (uint64_t)w; });
}
int semantic_stxsiwx(IOPDesc *iop)
{
    // The cast keeps the lower word of doubleword 0, whereas stxswx stores the upper one.
    return vsx::store_word(iop, [](IOPDesc *, uint64_t dw0) { return (uint32_t)dw0; });
}
int semantic_stxsspx(IOPDesc *iop)
{
    return vsx::store_word(iop, [](IOPDesc *i, uint64_t dw0) { return store_single_float(i, dw0); });
}
