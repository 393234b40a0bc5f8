// The load and store data path.
#include "mmu/load_store_path.h"

#include <algorithm>

#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "interrupts/instruction_raisers.h"
#include "interrupts/interrupt_raisers.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "memory/memory_tags.h"
#include "memory/reservations.h"
#include "mmu/address_translate.h"
#include "mmu/data_xlate_cache.h"
#include "mmu/ea_access.h"
#include "mmu/physical_access.h"
#include "mmu/storage_interrupts.h"
#include "mmu/transaction_guard.h"
#include "processor/config/option.h"
#include "processor/hooks/htm.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/value_ops.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{

constexpr int READ_BUFFER_BYTES = 16;
constexpr int QUADWORD_ATTEMPTS = 11;
constexpr int DEBUG_CATEGORY_PAGE_CHECK = 77;
constexpr uint64_t MSR_BTAE = 0x0800000000000000ull;
constexpr uint64_t SIM_CTRL1_TAG_CHECK = 1ull << 61;
constexpr uint64_t XER_TAG_BIT = 0x100000;
constexpr int16_t WHOLE_QUADWORD = 16;
constexpr int16_t SECOND_DOUBLEWORD = -1;

// IOP_Data_Little_Endian's test, inline for this file's paths.
inline int data_little_endian(const IOPDesc *iop)
{
    // The two MSR bits cancel each other: either one alone gives little-endian, both or neither
    // give big-endian.
    uint64_t msr = iop->thread->MSR.value;
    return ((msr & MSR_LE) != 0) ^ ((msr & MSR_SLE) != 0);
}

uint32_t machine_mode(const IOPDesc *iop)
{
    const GenericMachine *machine = iop->thread->machine;
    // A thread without a machine counts as the simple mode.
    return machine ? machine->mode : MODE_SIMPLE;
}

// The value must sit in the low bytes: for 2 bytes, 0x8001 becomes 0xFFFFFFFFFFFF8001. Sizes other
// than 1, 2 and 4 pass through unchanged.
uint64_t sign_extend(uint64_t value, int bytes)
{
    switch (bytes) {
    case 1:
        return (uint64_t)(int64_t)(int8_t)value;
    case 2:
        return (uint64_t)(int64_t)(int16_t)value;
    case 4:
        return (uint64_t)(int64_t)(int32_t)value;
    default:
        return value;
    }
}

// A store's clearing of the memory tags does nothing while the machine keeps the default tag
// functions without a tag region.
bool tags_untouched(const GenericMachine *machine)
{
    return machine->tag_write == Default_Write_Memory_Tag && machine->tag_regions == nullptr;
}

uint64_t big_endian_value(const uint8_t *bytes, int count)
{
    // The bytes 12 34 give 0x1234. With more than 8 bytes the first ones are shifted out, so
    // callers pass at most 8.
    uint64_t value = 0;
    for (int i = 0; i < count; i++)
        value = (value << 8) | bytes[i];
    return value;
}

// The crossing options: a page-crossing piece (status 2), or a translated piece crossing a
// multiple of its own size.
bool crossing_refused(const IOPDesc *iop, int status)
{
    const AXD *data = &iop->data;
    if (status == XLATE_CROSSES_PAGE &&
        option(iop, PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION))
        return TEST_BIT_XUCR0_FLSTA_AFLSTA() != 0;
    if (status == XLATE_OK && data->size > 0 &&
        option(iop, PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION)) {
        uint64_t ea = data->ea, last = ea + (uint64_t)(data->size - 1);
        // Addresses in the same size-aligned block differ only in the bits below the size. With
        // size 4, 0x1006 to 0x1009 differ in 0xF, which leaves 0xC and counts as a crossing;
        // 0x1004 to 0x1007 leave 0. This holds for power-of-two sizes.
        if ((ea ^ last) & ~(uint64_t)(data->size - 1)) return TEST_BIT_XUCR0_FLSTA_AFLSTA() != 0;
    }
    return false;
}

bool is_algebraic_row(const IOPDesc *iop)
{
    return iop->row && (iop->row->class_flags & II_ALGEBRAIC);
}

// Load_Value_To_GRT into any register.
void load_value_to(IOPDesc *iop, uint64_t value, uint32_t target)
{
    int size = iop->data.size;
    if (iop->algebraic) value = sign_extend(value, size);
    // The value arrives in big-endian order. Little-endian mode and a byte-reversed form undo each
    // other, so the bytes are swapped only when exactly one of them applies.
    if (data_little_endian(iop) ^ (iop->byte_reversed != 0)) {
        value = Reverse_RegValue(value, size);
        // The swap brings another byte to the top, so the sign has to be taken again: the halfword
        // 0x0180 turns into 0x8001, which is negative.
        if (iop->algebraic) value = sign_extend(value, size);
    }
    IOP_Write_Load_Target(iop, target, value);
}

// load_single_register into any register; the value as read goes to *raw.
int load_register(IOPDesc *iop, int advance, uint64_t update_base, uint32_t target, uint64_t *raw)
{
    AXD *data = &iop->data;
    uint32_t ra = FIELD_RA(iop->word);
    bool update = iop->update_form != 0;
    bool glent = option(iop, PO_SUPPORTS_GLENT_LD_ST_UPDATE);
    // Kept before the access because the record is shared with the translation and the read; the
    // base update below needs the address of the instruction.
    uint64_t ea = data->ea;

    // With RA and RT both 0 the load still runs, so it can raise its interrupts, but its value is
    // dropped and register 0 receives the address. For 2- and 4-byte algebraic rows that address
    // is sign-extended from the access size.
    if (glent && update && target == 0 && ra == 0) {
        uint64_t address = ea;
        if (is_algebraic_row(iop) && (data->size == 2 || data->size == 4))
            address = sign_extend(address, data->size);
        uint64_t ignored = 0;
        if (!Load_Memory_Value(iop, &ignored)) return 0;
        UPDATE_EA(iop, 0, address);
        if (!PPC_MMU_CheckAlignment(iop, data)) return 0;
        if (advance) IOP_Advance_NIA(iop);
        return 1;
    }
    // In address-only mode Load_Memory_Value ends with 0 after the translation, so the update
    // after the load would not be reached; the base is written here instead.
    if (iop->addr_only && update && (!glent || target != 0 || ra != 0)) UPDATE_EA(iop, ra, ea);

    uint64_t value = 0;
    if (!Load_Memory_Value(iop, &value)) return 0;
    // Handed out before any byte swap or sign extension, so the quadword load can compare it with
    // its own plain reads.
    if (raw) *raw = value;
    load_value_to(iop, value, target);

    if (update && !iop->addr_only) {
        // When RA differs from RT, or without this option, the base gets the address. The update
        // follows the target write, so with RA equal to RT the address is what remains in the
        // register.
        if (!option(iop, PO_SUPPORTS_Dravo_LD_ST_UPDATE) || ra != target) {
            UPDATE_EA(iop, ra, ea);
        } else {
            // RA and RT are the same register here, and it ends up with base plus loaded value:
            // update_base 0x100 and a loaded 0x20 give 0x120. load_value_to changed only its own
            // copy, so the byte order and the sign are applied again.
            uint64_t loaded = value;
            uint64_t msr = iop->thread->MSR.value;
            if (glent && ra != 0 && (((msr & MSR_LE) != 0) ^ ((msr & MSR_SLE) != 0)))
                loaded = Reverse_RegValue(loaded, data->size);
            if (is_algebraic_row(iop) && (data->size == 2 || data->size == 4))
                loaded = sign_extend(loaded, data->size);
            UPDATE_EA(iop, ra, update_base + loaded);
        }
    }
    if (advance) IOP_Advance_NIA(iop);
    return 1;
}

// Null when the thread has no chip or the chip no bus; callers then skip the gate and the
// revocation of reservations.
MemoryMap *reservation_map(const ThreadState *thread)
{
    MCM *chip = thread->mcm;
    return chip && chip->mbus ? chip->mbus->memory_map : nullptr;
}

bool holds_reservation(const ThreadState *thread)
{
    const MemoryClient *client = thread->memory_client;
    // An atomic read, because other threads' stores can revoke this reservation at the same time.
    // The answer is only a hint until it is tested again under the gate.
    return client && __atomic_load_n(&client->reservation_valid, __ATOMIC_ACQUIRE);
}

// A store-conditional that found no reservation while suspended fails the transaction when it
// targets the store footprint.
void failed_stcx_in_suspended_state(IOPDesc *iop)
{
    if (!option(iop, PO_HTM_FAILED_STCX_TO_STORE_FOOTPRINT_FAILS_TRANSACTION)) return;
    uint64_t msr = iop->thread->MSR.value;
    // Only the suspended state counts. The cheap option and MSR tests come first, so the footprint
    // is asked only when its answer matters.
    if ((msr & MSR_TS) != MSR_TS_SUSPENDED) return;
    if (!Is_PA_To_HTM_Store_Footprint(iop, iop->data.pa)) return;
    HTM_Debug_Failure(iop,
                      "Failed Store conditional '%s' to store footprint in Suspend mode kills Transaction.",
                      iop->row ? iop->row->mnemonic : "no instruction");
    htm_record_failure(iop->thread, HTM_FAILURE_STCX_TO_FOOTPRINT, IOP_Current_Address(iop), 0, 0, msr);
}

// A validation read of the doubleword at ea without side effects, on a scratch copy of the
// instruction; its physical address goes to *pa.
bool quiet_doubleword(IOPDesc *iop, uint64_t ea, uint64_t *value, uint64_t *pa)
{
    IOPDesc scratch = *iop;
    // The copy starts with an empty exception list, so whatever the probe raises gathers there and
    // is discarded below, while the list of the real instruction stays as it was.
    scratch.exceptions = nullptr;
    scratch.data.ea = scratch.data.orig_ea = ea;
    scratch.data.size = 8;
    uint32_t result = EA_Read_Memory_Reg(&scratch, value, 0);
    Discard_Instruction_Bound_Exceptions(&scratch, 0);
    // Written even when the read failed; it is meaningful only together with a true result.
    if (pa) *pa = scratch.data.pa;
    return result == 0;
}

// The same read with side effects on the instruction, which raises the interrupt.
bool loud_doubleword(IOPDesc *iop, uint64_t ea, uint64_t *value)
{
    AXD *data = &iop->data;
    // Works on the instruction's own record, so after a success the physical address can be taken
    // from it. The address and size stay changed; the caller sets them again before its next
    // access.
    data->ea = data->orig_ea = ea;
    data->size = 8;
    return EA_Read_Memory_Reg(iop, value, 1) == 0;
}

bool reservation_access(const IOPDesc *iop)
{
    // An access origin of 2 marks the load-reserve and store-conditional accesses; the functions
    // below all branch on this value.
    return iop->data.access_origin == 2;
}

void take_quadword_reservation(IOPDesc *iop, uint64_t pa)
{
    // Does nothing for ordinary quadword loads or in modes above MODE_NAMELESS. The reservation
    // covers 8 bytes from the first doubleword.
    if (!reservation_access(iop) || machine_mode(iop) > MODE_NAMELESS) return;
    if (MemoryClient *client = iop->thread->memory_client) create_reservation(client, pa, 8);
    htm_record_reservation_taken_state(iop, &iop->data);
}

void drop_quadword_reservation(IOPDesc *iop)
{
    if (!reservation_access(iop) || machine_mode(iop) > MODE_NAMELESS) return;
    // With this option a load-reserve that ends in an exception keeps the reservation it had
    // already made.
    if (option(iop, PO_RESERVATION_KEPT_FOR_LOAD_RESERVE_W_EXCEPTION)) return;
    if (MemoryClient *client = iop->thread->memory_client) clear_reservation_bit(client);
}

// The tag-condition field for a quadword whose tag is set, from RT's value.
uint64_t tag_condition(const IOPDesc *iop, uint64_t rt_value)
{
    uint32_t low = iop->word & 0xF;
    uint64_t tgcc = 1;
    // The top two bits of RT choose one of the four low instruction bits, and bit 61 must be
    // clear. Example: low bits 2 and a top byte of 0x80 select mask 2, which matches, so 4 is
    // added to the initial 1 and the result is 5.
    if (((8u >> ((rt_value >> 62) & 3)) & low) && !((rt_value >> 61) & 1)) tgcc |= 4;
    // The top byte must be 0xA0 combined with the low instruction bits: with low bits 3, a top
    // byte of 0xA3 adds 2. Bit 61 is set in that byte, so the 4 above is not added and the result
    // is 3.
    if ((rt_value >> 56) == (uint64_t)(0xA0 | low)) tgcc |= 2;
    return tgcc;
}

void write_tgcc(IOPDesc *iop, uint64_t tgcc)
{
    // The shift moves the condition to its place in the XER: 3 becomes 0x300000.
    IOP_Write_XER_Field(iop, XER_TGCC, tgcc << 20);
    XER_Mark_Written(iop, XER_TGCC);
}

// A store through a cached translation, with what the full path does around the write: the
// byte order, the reservation gate and revocation, the stored value kept for the thread, the tags
// cleared and the held-lock release.
void store_through_cache(IOPDesc *iop, uint8_t *host, uint64_t value, int reverse)
{
    ThreadState *thread = iop->thread;
    AXD *data = &iop->data;
    int size = data->size;
    // A byte-reversed store in little-endian mode swaps twice, which is no swap at all.
    if (data_little_endian(iop)) reverse = !reverse;
    if (reverse) value = Reverse_RegValue(value, size);
    // Drops the bits above the stored bytes, so the value kept for the thread matches what memory
    // receives: 2 bytes keep 0xFFFF. Size 8 is left out because a shift by 64 is undefined.
    if (size < 8) value &= (1ull << (8 * size)) - 1;
    MemoryMap *map = reservation_map(thread);
    // The gate is held from before the write until the revocation is done. Otherwise another
    // thread's store-conditional could pass its reservation test between the two and overwrite
    // this store.
    if (map) gate_enter_inline(&map->gate);
    thread->last_store_value = value;
    store_big_endian(host, value, size);
    if (!tags_untouched(thread->machine)) PA_Write_Memory_Tag_AXD(iop, data, 0, 1);
    if (map) {
        // The count saves the search when nobody holds a reservation. The storing thread's own
        // client is passed so that its reservation can be spared.
        if (map->reservation_count > 0)
            revoke_core_reservations_range(thread->mcm, thread->memory_client, data->pa, (uint64_t)size);
        gate_leave_inline(&map->gate);
    }
    // Runs after the gate is left, and only for a thread that is tracked as holding locks.
    if (thread->held_lock_count) Check_lock_release(thread, data->pa);
}

} // namespace

// ---- byte order and targets ----

int IOP_Data_Little_Endian(const IOPDesc *iop)
{
    return data_little_endian(iop);
}

void IOP_Write_Load_Target(IOPDesc *iop, uint32_t n, uint64_t value)
{
    // In slot mode the value is delivered to the instruction's result slot instead of being
    // written to the register directly.
    if (iop->use_slots)
        IOP_Deliver_Result(iop, IOP_GPR_Result_Slot(iop, n, &iop->result_gpr2), value);
    else
        SET_GPR(iop, n, value);
}

// ---- loads and stores ----

int Load_Memory_Value(IOPDesc *iop, uint64_t *value)
{
    // Gives 1 with the value in *value, or 0 when an interrupt was raised or the access ends
    // without data. A cached translation answers first; otherwise the address is translated, the
    // crossing options are applied and the status selects how the bytes are read. The value is in
    // big-endian order, and load_value_to swaps it.
    AXD *data = &iop->data;
    // Set before the lookup and the translation, since both work from this record.
    data->kind = AXD_KIND_LOAD;
    if (const uint8_t *host = Data_Xlate_Lookup(iop, data)) {
        *value = load_big_endian(host, data->size);
        return 1;
    }
    int status = PPC_MMU_AddressTranslate(0, iop, data);
    if (status == XLATE_EXCEPTION) return 0;
    // A page crossing of a load multiple is handled as an ordinary translated access, so neither
    // the crossing option for pages nor the bytewise read applies to it.
    if (status == XLATE_CROSSES_PAGE && iop->row && (iop->row->class_flags & II_MULTIPLE)) status = XLATE_OK;
    if (crossing_refused(iop, status)) {
        interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_LOAD_CROSSES_PAGE);
        return 0;
    }
    PPC_MMU_CheckAlignment(iop, data);
    // Only the address was wanted. The 0 makes callers stop before any register is written, which
    // is why load_register updates the base beforehand in this mode.
    if (iop->addr_only) {
        iop->core_rec.kind = 1;
        return 0;
    }
    int size = data->size;
    // The size bounds the writes into the stack buffer below, so a larger or negative one must not
    // get past this point.
    if (size < 0 || size > READ_BUFFER_BYTES) {
        sim_error("Load_Memory_Value: unsupported access size %d", size);
        return 0;
    }
    uint8_t buffer[READ_BUFFER_BYTES] = {};
    uint32_t result;
    switch (status) {
    case XLATE_OK:
        // The storage attributes are known only after the translation, so the reservation rules
        // are checked here, before any byte is read.
        if (reservation_access(iop) && !IOP_Check_Reservation_Storage(iop)) return 0;
        result = PA_Read_Memory_BigEndian_Buffer(iop, buffer, data, 1);
        // Only a completed read of a piece translated as a whole is remembered; the bytewise cases
        // span pages or need their own order and go through the translation each time.
        if (result == MEM_DONE) Data_Xlate_Fill(iop, data);
        break;
    case XLATE_CROSSES_PAGE:
        result = Read_Data_One_Byte_at_a_Time(iop, buffer, 1);
        break;
    case XLATE_LE_BYTEWISE:
        result = Read_LE_Data_One_Byte_at_a_Time(iop, buffer, 1);
        break;
    case XLATE_ADDRESS_ONLY:
        return 0;
    default:
        sim_do_error("common/processor/semantics", __LINE__,
                     "Load_Memory_Value_Part2: Unexpected return status of address translation : %d", status);
        return 0;
    }
    *value = size > 8 ? big_endian_value(buffer + size - 8, 8) : big_endian_value(buffer, size);
    return result == 0;
}

int Store_Memory_Value(IOPDesc *iop, uint64_t value, int offset, int reverse)
{
    // Gives 0 when the value was stored, 1 when the instruction stops (interrupt or address-only),
    // and 2 when a store-conditional did not store. Callers must tell 1 and 2 apart, because a
    // failed condition still completes the instruction.
    ThreadState *thread = iop->thread;
    AXD *data = &iop->data;
    uint32_t mode = machine_mode(iop);
    // The piece at offset 8 is stored unconditionally; the reservation test belongs to the piece
    // before it.
    bool conditional = reservation_access(iop) && offset != 8;

    // With this option a store-conditional without a reservation ends before the translation, so
    // it raises no translation interrupt. Only a watchpoint match can still stop it.
    if (conditional && option(iop, PO_CHECK_RESERVATION_BEFORE_TRANSLATION) && mode <= MODE_NAMELESS &&
        !holds_reservation(thread)) {
        if (option(iop, PO_DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES) && CheckDAWR(iop, data->ea, data, 0))
            return 1;
        return 2;
    }
    // Conditional stores skip the cache, since their reservation has to be tested under the gate
    // further down.
    if (!conditional) {
        data->pa = 0;
        data->kind = AXD_KIND_STORE;
        if (uint8_t *host = Data_Xlate_Lookup(iop, data)) {
            store_through_cache(iop, host, value, reverse);
            return 0;
        }
    }
    int status = EA_Write_Memory_Reg_Part1(iop, 1);
    // The translation status is kept for the cycle-level core, and nothing is written.
    if (iop->addr_only) {
        iop->core_rec.kind = 2;
        iop->core_rec.result = status;
        return 1;
    }
    if (status == XLATE_EXCEPTION || status == XLATE_ADDRESS_ONLY) return 1;
    if (crossing_refused(iop, status)) {
        interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_STORE_CROSSES_PAGE);
        return 1;
    }
    // Done after the translation and before the gate; the cached path above makes the same swap
    // itself, so the value must reach it unswapped.
    if (data_little_endian(iop)) reverse = !reverse;
    if (reverse) value = Reverse_RegValue(value, data->size);

    // In the untimed modes the reservation test, the write and the revocation of other
    // reservations on the address are one step for every other job. A store ends the other
    // threads' reservations and spares the storing thread's own (a store-conditional has
    // consumed its own already).
    MemoryMap *map = mode <= MODE_NAMELESS ? reservation_map(thread) : nullptr;
    if (map) {
        gate_enter_inline(&map->gate);
        if (conditional) {
            // The earlier test ran without the gate, so the reservation may be gone by now. The
            // gate must be left on this path too, and before the transaction failure is recorded.
            if (!stcx_has_proper_reservation(thread, data)) {
                gate_leave_inline(&map->gate);
                failed_stcx_in_suspended_state(iop);
                return 2;
            }
            if (map->reservation_count > 0)
                revoke_core_reservations(thread->mcm, thread->memory_client, data->pa);
        }
    }
    uint32_t result = EA_Write_Memory_Reg_Part2(iop, value, 1, status);
    if (map) {
        // The revocation covers the full size of the store, not just its first address, and stays
        // inside the gate with the write.
        if (map->reservation_count > 0 && data->size > 0)
            revoke_core_reservations_range(thread->mcm, thread->memory_client, data->pa,
                                           (uint64_t)data->size);
        gate_leave_inline(&map->gate);
    }
    // A refused store counts as a failed condition, not as an interrupt.
    if (result == MEM_STORE_REFUSED) return 2;
    if (result != MEM_DONE) return 1;
    // The cache takes only plain stores that were translated as one piece and written completely.
    if (status == XLATE_OK && !conditional) Data_Xlate_Fill(iop, data);
    if (thread->held_lock_count && !reservation_access(iop)) Check_lock_release(thread, data->pa);
    return 0;
}

void Store_Revokes_Reservations(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // For stores that write memory by another route than Store_Memory_Value. The record must
    // already hold the physical address and size of the finished write.
    if (machine_mode(iop) > MODE_NAMELESS || iop->data.size <= 0) return;
    MemoryMap *map = reservation_map(thread);
    if (map && map->reservation_count > 0)
        revoke_core_reservations_range(thread->mcm, thread->memory_client, iop->data.pa,
                                       (uint64_t)iop->data.size);
}

int Load_Plain_Cached(IOPDesc *iop, uint32_t rt)
{
    return Data_Xlate_Load(iop, rt);
}

int Store_Plain_Cached(IOPDesc *iop, uint32_t rs)
{
    AXD *data = &iop->data;
    data->pa = 0;
    data->kind = AXD_KIND_STORE;
    uint8_t *host = Data_Xlate_Lookup(iop, data);
    // Nothing has been stored at this point; the 0 tells the caller to take the full store path.
    if (!host) return 0;
    store_through_cache(iop, host, iop->thread->GPR[rs].value, 0);
    Note_MSR_Deferred(iop->thread->MSR.value); // the store's call-outs may have noted another value
    // The instruction is already advanced when this returns 1, so the caller must not advance it
    // again.
    Data_Xlate_Advance(iop);
    return 1;
}

int Load_Value_To_GRT(IOPDesc *iop, uint64_t value)
{
    load_value_to(iop, value, FIELD_RT(iop->word));
    return 1;
}

int load_single_register(IOPDesc *iop, int advance, uint64_t update_base)
{
    return load_register(iop, advance, update_base, FIELD_RT(iop->word), nullptr);
}

int store_single_register(IOPDesc *iop, uint64_t value)
{
    uint32_t ra = FIELD_RA(iop->word);
    bool update = iop->update_form != 0;
    uint64_t ea = iop->data.ea;
    // Stops only if Invalid_Form reports that it took the instruction; otherwise the store goes on
    // and register 0 gets the address.
    if (update && ra == 0 && Invalid_Form(iop, "store with update is invalid when RA=0")) return 0;
    // In address-only mode Store_Memory_Value gives 1 and the function ends early, so the base is
    // updated first.
    if (update && iop->addr_only) UPDATE_EA(iop, ra, ea);
    // Only 1 stops the instruction. A store-conditional that did not store gives 2 and still
    // updates the base and completes.
    if (Store_Memory_Value(iop, value, 0, iop->byte_reversed) == 1) return 0;
    if (update && !iop->addr_only) UPDATE_EA(iop, ra, ea);
    return 1;
}

void UPDATE_EA(IOPDesc *iop, uint32_t reg, uint64_t value)
{
    IOP_Write_GPR(iop, reg, value);
}

// ---- quadwords ----

int Start_Quadword_Access(IOPDesc *iop, uint32_t must_be_even, uint32_t *reg)
{
    if (!option(iop, PO_LQ_STQ_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, iop->row ? iop->row->mnemonic : "no instruction");
        return 0;
    }
    int allowed = 1;
    // Active tags lift the privilege requirement.
    if (!Tags_Active(iop) && option(iop, PO_LQ_STQ_PRIVILEGED) && (iGET_MSR(iop) & MSR_PR)) {
        interrupt_PrivilegedInstruction(iop);
        allowed = 0;
    }
    if (*reg & 1) {
        sim_warning(1, "%s instruction to odd source register RS(%d).",
                    iop->row ? iop->row->mnemonic : "no instruction", (int)*reg);
        if (must_be_even) {
            interrupt_IllegalInstruction(iop, "RS is odd for lq/stq");
            allowed = 0;
        }
        // Example: register 5 becomes 4, so the pair 4 and 5 is used.
        if (option(iop, PO_LQ_STQ_BACKUP_ON_ODD)) *reg -= 1;
    }
    return allowed;
}

// Loads two doublewords so that they appear as one atomic read. Each attempt probes both halves
// quietly, loads them into the registers, then probes them again; the result is accepted when all
// three readings agree. Ends with 1 and the physical address in *first_pa, or 0 once an interrupt
// was raised.
int Actual_QuadWord_Load(IOPDesc *iop, uint32_t rt, uint64_t offset, AXD *data, uint64_t *first_pa)
{
    uint32_t ra = FIELD_RA(iop->word);
    // Register 31 is paired with register 0.
    uint32_t second = (rt + 1) & 31;
    iop->update_form = iop->algebraic = iop->byte_reversed = 0;
    data->size = data->size2 = 16;
    data->kind = AXD_KIND_LOAD;
    data->row_size = 8;
    uint64_t ea = (ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0) + offset;
    data->ea = data->orig_ea = data->ea2 = ea;
    data->row_size = iop->row ? (int16_t)iop->row->access_size : 16;
    // The address check covers all 16 bytes, so it has to come before the size is cut to 8 for the
    // two halves.
    if (!CEA_CHECK_EAO(iop, ra, offset, 16)) return 0;
    data->size = 8;
    data->align = WHOLE_QUADWORD;

    // The register of the lower doubleword: RT in big-endian order, RT + 1 in little-endian.
    bool little = data_little_endian(iop) != 0;
    uint32_t low_register = little ? second : rt;
    uint32_t high_register = little ? rt : second;

    // These receive the raw values from load_register, which stay comparable with the probes even
    // when the registers receive swapped bytes.
    uint64_t low = 0, high = 0;
    for (int attempt = 0; attempt < QUADWORD_ATTEMPTS; attempt++) {
        uint64_t check_low = 0, check_high = 0, pa = 0;
        if (!quiet_doubleword(iop, ea, &check_low, &pa)) {
            // The quiet probe threw its exceptions away, so the read is repeated on the
            // instruction itself to raise the interrupt. Should this read succeed, the attempt
            // goes on with its physical address.
            if (!loud_doubleword(iop, ea, &check_low)) {
                drop_quadword_reservation(iop);
                return 0;
            }
            pa = data->pa;
        }
        // Made before the second half is read, so that a store by another thread to the first
        // doubleword from here on is noticed.
        take_quadword_reservation(iop, pa);
        if (iop->exceptions) {
            drop_quadword_reservation(iop);
            return 0;
        }
        *first_pa = pa;
        // A failed probe of the second half ends the load whatever the repeated read gives; that
        // read is there to raise the interrupt.
        if (!quiet_doubleword(iop, ea + 8, &check_high, nullptr)) {
            loud_doubleword(iop, ea + 8, &check_high);
            drop_quadword_reservation(iop);
            return 0;
        }
        // The probes may have left another address in the record, so it is set again for each of
        // the two loads.
        data->ea = data->orig_ea = ea;
        data->size = 8;
        data->align = WHOLE_QUADWORD;
        if (!load_register(iop, 0, 0, low_register, &low)) {
            drop_quadword_reservation(iop);
            return 0;
        }
        data->ea = data->orig_ea = ea + 8;
        data->align = SECOND_DOUBLEWORD;
        if (!load_register(iop, 0, 0, high_register, &high)) {
            drop_quadword_reservation(iop);
            return 0;
        }
        // Taken again because the reservation may have been lost during the loads; the final
        // probes then run with a reservation in place.
        take_quadword_reservation(iop, pa);
        uint64_t again_low = 0, again_high = 0;
        if (!quiet_doubleword(iop, ea, &again_low, nullptr) ||
            !quiet_doubleword(iop, ea + 8, &again_high, nullptr))
            sim_panic("Assert : %s at line %d, file %s", "status == MMU_SUCCESS", __LINE__, __FILE__);
        // If another thread changes the first doubleword between the probe and the load, low
        // differs from check_low and the whole sequence is repeated.
        if (low == check_low && low == again_low && high == check_high && high == again_high) return 1;
    }
    // After 11 attempts that disagreed the load completes all the same, with the values of the
    // last attempt.
    sim_warning(1, "lq: unable to validate load atomicity");
    sim_warning(1, "lq: 1: 0x%016lX 0x%016lX", (unsigned long)low, (unsigned long)high);
    sim_warning(1, "lq: .: 0x%016lX 0x%016lX", (unsigned long)low, (unsigned long)high);
    sim_warning(1, "lq: 2: 0x%016lX 0x%016lX", (unsigned long)low, (unsigned long)high);
    return 1;
}

void End_Quadword_Load(IOPDesc *iop, uint64_t pa, uint32_t rt)
{
    int tag = PA_Read_Memory_Tag(iop->thread, pa, 0);
    // With this control bit set and tags inactive the XER field keeps its old value.
    if ((iGET_SIM_CTRL1(iop) & SIM_CTRL1_TAG_CHECK) && !Tags_Active(iop)) return;
    // Reads the register back, so both halves must have been loaded before. A quadword without a
    // tag clears the field.
    write_tgcc(iop, tag ? tag_condition(iop, iop->thread->GPR[rt].value) : 0);
}

int End_Quadword_Store(IOPDesc *iop, AXD *data)
{
    // Gives 1 when the tag was taken from the XER and 0 when it was cleared. Memory gets a tag
    // write in both cases, so a plain store does not leave an old tag behind.
    uint64_t msr = iop->thread->MSR.value;
    if (Tags_Active(iop) || (msr & MSR_BTAE) || option(iop, PO_STQ_ALWAYS_STORES_TAG)) {
        XER_Mark_Written(iop, XER_TAG_BIT);
        PA_Write_Memory_Tag_AXD(iop, data, (IOP_XER_Value(iop) & XER_TAG_BIT) ? 1 : 0, 1);
        return 1;
    }
    PA_Write_Memory_Tag_AXD(iop, data, 0, 1);
    return 0;
}

// ---- shared helpers ----

int IOP_Check_Reservation_Storage(IOPDesc *iop)
{
    AXD *data = &iop->data;
    // Ordinary accesses pass at once. The wimg bits tested below are those of a finished
    // translation, so this must be called after it.
    if (data->access_origin != 2) return 1;
    // Write-through is tested before cache-inhibited, so a page with both attributes raises the
    // write-through interrupt when its option is set.
    if ((data->wimg & AXD_WIMG_W) && option(iop, PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION)) {
        if (option(iop, PO_WRITE_THRU_LSWD_ARX))
            interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_WRITE_THRU_RESERVATION);
        else
            interrupt_DataStorageAccess(iop, data->orig_ea, data->kind, EST_DSI_WRITE_THRU_RESERVATION);
        return 0;
    }
    if ((data->wimg & AXD_WIMG_I) && option(iop, PO_CACHE_INHIBITED_LSWD_ARX)) {
        if (option(iop, PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI))
            interrupt_DataStorageAccess(iop, data->orig_ea, data->kind, EST_DSI_CI_RESERVATION);
        else
            interrupt_AlignmentException(iop, data->ea, 0, data->kind, EST_ALIGN_CI_RESERVATION);
        return 0;
    }
    return 1;
}

int Load_String_Length(IOPDesc *iop, int bytes, int ra, int rb, int rt, int unit)
{
    // Shortens a string load so that it does not overwrite its own address registers. Without the
    // option the length is returned unchanged.
    if (!option(iop, PO_LSWX_SHORTENED)) return bytes;
    // A number above 32 stands for no RB operand. RA then takes its place; with RA 0 there is no
    // register to protect.
    if (rb > 32) {
        if (ra == 0) return bytes;
        rb = ra;
    }
    int r = ra ? ra : rb;
    int n = (bytes + unit - 1) / unit;
    int k = n;
    // k counts the registers before the first protected one. Example: 20 bytes in units of 4 from
    // register 5, RA 7 and RB 9 give n 5 and k 2, so 8 bytes remain for registers 5 and 6.
    if (rt <= r && r < rt + n) k = r - rt;
    if (rb >= 0 && rt <= rb && rb < rt + n) k = std::min(k, rb - rt);
    if (k < n) {
        bytes -= (n - k) * unit;
    } else {
        int end = rt + n;
        if (end <= 32) return bytes;
        // The targets run past register 31 and continue at 0, so the wrapped part is checked too.
        // Example: 16 bytes from register 30 with RA 1 and RB 10 give wrapped 2 and m 1, leaving
        // 12 bytes for registers 30, 31 and 0.
        int wrapped = end - 32;
        int m = wrapped;
        if (r >= 0) m = std::min(m, r);
        if (rb >= 0 && rb < wrapped) m = std::min(m, rb);
        if (m == wrapped) return bytes;
        bytes -= (wrapped - m) * unit;
    }
    // Rounds a partly filled last register up to a full one: 6 bytes become 8 with units of 4.
    if (option(iop, PO_LSWX_FINISHS_REGISTERS)) bytes = (bytes + unit - 1) / unit * unit;
    return bytes;
}

void Load_String_Undefined_Targets(IOPDesc *iop, uint32_t first, uint32_t count)
{
    if (!option(iop, PO_GPRS_UNDEFINED_FOR_LOAD_STRING_EXCEPTION) || !iop->row) return;
    uint16_t id = iop->row->id;
    // Relies on the row ids of the string loads being numbered consecutively from ROW_LSDI to
    // ROW_LSWX.
    if (id < ROW_LSDI || id > ROW_LSWX) return;
    // Four registers' worth: 16 bytes for the word strings, 32 for the doubleword strings.
    uint64_t alignment = (id == ROW_LSWI || id == ROW_LSWX) ? 16 : 32;
    // An aligned address leaves the targets alone. Otherwise they are zeroed, wrapping after
    // register 31: first 30 and count 4 clear 30, 31, 0 and 1.
    if (iop->data.ea2 % alignment == 0) return;
    for (uint32_t i = 0; i < count; i++)
        SET_GPR(iop, (first + i) % 32, 0);
}

void PageCheckCacheableAccess(const char *name, AXD *axd)
{
    if (get_debug_flag(DEBUG_CATEGORY_PAGE_CHECK) <= 0) return;
    sim_do_debug(debug_name[DEBUG_CATEGORY_PAGE_CHECK].name, nullptr, nullptr,
                 "%s: cacheable(?) access to 0x%016lX, WIMG = %d", name, (unsigned long)axd->pa,
                 (int)axd->wimg);
}

int Is_EA_Odd_Word_Aligned(uint32_t address)
{
    // Example: 0x1004 gives 1, while 0x1008 and 0x1002 give 0.
    return (address % 4 == 0 && address % 8 != 0) ? 1 : 0;
}

// ---- the cycle-level core's micro-operations ----

int semantic_noop(IOPDesc *)
{
    return 1;
}

namespace
{

bool misaligned_partner(const IOPDesc *partner)
{
    return partner->row && (partner->row->attributes & II_ATTR_MISALIGNED);
}

} // namespace

int semantic_st_data(IOPDesc *iop)
{
    // The partner is the operation that uses the data, so this copy must run before it. Without a
    // partner there is nothing to hand over.
    if (IOPDesc *partner = iop->partner) partner->operand_slot4[0] = iop->operand_slot4[0];
    return 1;
}

int semantic_st_fpdata(IOPDesc *iop)
{
    IOPDesc *partner = iop->partner;
    if (!partner) return 1;
    uint64_t value = iop->operand_slot4[1];
    if (misaligned_partner(partner) && partner->ucode_id == 0) value >>= 4;
    partner->operand_slot4[1] = value;
    return 1;
}

int semantic_st_vmdata(IOPDesc *iop)
{
    if (IOPDesc *partner = iop->partner) {
        partner->operand_slot4[0] = iop->operand_slot4[0];
        partner->operand_slot4[1] = iop->operand_slot4[1];
    }
    return 1;
}

int semantic_st_vsdata(IOPDesc *iop)
{
    IOPDesc *partner = iop->partner;
    if (!partner) return 1;
    uint64_t high = iop->operand_slot4[0], low = iop->operand_slot4[1];
    // For a misaligned partner the low half depends on which micro-operation it is: 4 gets a copy
    // of the high half, and 5 gets the low word moved up, so 0x11223344 becomes
    // 0x1122334400000000.
    if (misaligned_partner(partner)) {
        if (partner->ucode_id == 4) low = high;
        if (partner->ucode_id == 5) low <<= 32;
    }
    partner->operand_slot4[0] = high;
    partner->operand_slot4[1] = low;
    return 1;
}

int semantic_st_voxadata(IOPDesc *)
{
    return 1;
}

int semantic_misal_xxpermdi(IOPDesc *)
{
    return 1;
}

int semantic_x_ls_update(IOPDesc *iop)
{
    uint32_t ra = FIELD_RA(iop->word);
    // The updated address comes from the operand slot in slot mode, else from register entry 32,
    // which lies after the 32 architected registers.
    if (iop->use_slots)
        IOP_Deliver_Result(iop, &iop->result_gpr1, iop->operand_slot2[0]);
    else
        SET_GPR(iop, ra, iop->thread->GPR[32].value);
    return 1;
}

int semantic_lq_tag(IOPDesc *iop)
{
    if (!Tags_Active(iop)) return 1;
    IOPDesc *first = iop->partner;
    if (!first) return 1;
    // The tag is looked up at the physical address that the partner left in its record. A partner
    // with a higher sequence number comes later in order, so its address is in doubt; this is only
    // warned about.
    if (first->sequence_number > iop->sequence_number)
        sim_warning(1, "semantic_lq_tag: PA may have been corrupted.");
    int tag = PA_Read_Memory_Tag(iop->thread, first->data.pa, 0);
    // The same condition as in End_Quadword_Load, but the loaded value is taken from the operand
    // slot instead of the register.
    write_tgcc(iop, tag ? tag_condition(iop, iop->operand_slot4[0]) : 0);
    return 1;
}
