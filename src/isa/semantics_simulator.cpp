// Simulator-only and implementation-specific instructions: breakpt, the reserved no-operations,
// pbt and pbt. (posting a message to the chip's message unit), logmpp, settag, mtsle, ltptr,
// clrbhrb, and the row-less makeitso, dlmzb, dlmzb. and mfapidi. The sim-support instructions are
// with the guest services.
#include "decode/semantics.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/hooks/branch_history.h"
#include "isa/hooks/message_unit.h"
#include "isa/hooks/msr_with_pc.h"
#include "isa/semantics_helpers.h"
#include "isa/simulator_instructions.h"
#include "mmu/address_translate.h"
#include "mmu/ea_access.h"
#include "mmu/physical_access.h"
#include "mmu/storage_interrupts.h"
#include "mmu/transaction_guard.h"
#include "memory/memory_tags.h"
#include "processor/hooks/htm.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "processor/regs/facility_bits.h"
#include "processor/regs/reg_accessors.h"
#include "processor/run/smt.h"
#include "processor/spr/spr_services.h"

namespace
{

// The bit numbers noted here count from the least significant bit: bit 33 is 1 << 33.
constexpr uint64_t SIM_CTRL_MPPR_DISABLE = 0x200000000ull; // bit 33
constexpr uint64_t SIM_CTRL_AS_DISABLE = 0x400000000ull;   // bit 34
constexpr uint64_t SIM_CTRL_PBT_STORAGE = 0x4000000000ull; // bit 38
constexpr uint64_t SIM_CTRL_LTPTR_XER = 0x200000000000ull; // bit 45
constexpr uint64_t MSR_BTAE = 0x0800000000000000ull;       // bit 59
constexpr uint64_t MMCR0_BHRB_AVAILABLE = 0x200000;
constexpr uint64_t L2MVSR_POSTED = 0xF000;
constexpr int PBT_MESSAGE_BYTES = 128;
constexpr int TOUCH_KIND_PBT = 7;
// STORAGE is tested as a single bit, while the other two are compared with the whole status, so a
// mixed value such as 6 matches neither of them.
constexpr uint32_t PBT_STATUS_STORAGE = 1, PBT_STATUS_DATA_STORAGE = 2, PBT_STATUS_BUSY = 4;
constexpr int32_t DSI_REASON_NO_DELIVERY = 281;

// Returns 0 so that a caller can raise and leave in one statement, without advancing the
// next-instruction address.
int illegal(IOPDesc *iop, const char *text)
{
    interrupt_IllegalInstruction(iop, text);
    return 0;
}

int privileged(IOPDesc *iop)
{
    interrupt_PrivilegedInstruction(iop);
    return 0;
}

int advance(IOPDesc *iop)
{
    IOP_Advance_NIA(iop);
    return 1;
}

// True means that the thread was an assist thread and has just been stopped; the caller must then
// leave without completing the instruction.
bool assist_thread_stopped(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    if (!We_are_Assist_Thread(thread)) return false;
    Stop_One_Assist_Thread(thread, thread);
    return true;
}

// XER bits 22:20 cleared, noted as written.
void clear_xer_tags(IOPDesc *iop)
{
    IOP_Write_XER_Field(iop, XER_TGCC, 0);
    XER_Mark_Written(iop, XER_TGCC);
}

// Common body of pbt and pbt.: gate checks, translation, a 128-byte read at the operand address,
// then delivery through as_pbt when a message unit is present. Only the record form reports an
// outcome in CR0; the plain form completes right after the collision check. The interrupt paths
// return 0 before the address advance.
int post_message(IOPDesc *iop, bool record)
{
    ThreadState *thread = iop->thread;
    if (iGET_SIM_CTRL(iop) & SIM_CTRL_AS_DISABLE) return illegal(iop, "SIM_CTRL_AS_disable");
    if (!PCR_Gate_v2_06(iop)) return 0;
    if (!record && !Facility_Gate(iop, FACILITY_PBT, "pbt")) return 0;
    uint32_t status = 0;
    AXD *data = &iop->data;
    // The low four bits of RS seed the status that as_pbt receives and may change; the plain form
    // starts from 0.
    if (record) status = (uint32_t)(IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S) & 0xF);
    if (Transaction_Guard(iop)) return 1;
    data->kind = AXD_KIND_LOAD;
    if (!EA_gen_x_loads_stores(iop)) return 0;
    // The record form is translated as a 4-byte access; the size becomes the full message length
    // only for the read that follows.
    if (record) data->size = 4;
    data->kind = AXD_KIND_LOAD;
    const int translated = PPC_MMU_AddressTranslate(0, iop, data);
    if (translated == XLATE_EXCEPTION || translated == XLATE_ADDRESS_ONLY) return 0;
    uint8_t message[PBT_MESSAGE_BYTES];
    data->size = PBT_MESSAGE_BYTES;
    const uint32_t read = PA_Read_Memory_BigEndian_Buffer(iop, message, data, 1);
    // With no message unit, read results 1 and 4 end the instruction here. Otherwise it goes on
    // with status still holding its starting value. When a unit is present, the read result is
    // handed to as_pbt to judge instead.
    if (!Message_Unit_Present(thread->mcm)) {
        if (read == 1 || read == 4) return 0;
    } else if (!as_pbt(iop, data, read, &status)) {
        if (status & PBT_STATUS_STORAGE) {
            status &= ~PBT_STATUS_STORAGE;
            interrupt_DataStoragePBT(iop, data->ea, data->kind);
            return 0;
        }
        // No delivery and no reason given: raised as a data storage interrupt with its own reason
        // code.
        if (status == 0) {
            interrupt_DataStorageAccess(iop, data->ea, data->kind, DSI_REASON_NO_DELIVERY);
            return 0;
        }
        // Any other answer (4: refused) completes the instruction; without an interrupt it would
        // otherwise run again at once, forever.
    }
    // The collision check uses the message's physical address and comes before the form split, so
    // it covers both forms, and refused posts too. It is skipped when the machine has no thread in
    // a transaction.
    if (thread->machine && HTM_Threads_In_Transaction(thread->machine))
        htm_check_touch_collision(iop, thread->device_number, data->pa, 0, TOUCH_KIND_PBT);
    if (!record) return advance(iop);
    // The control bit forces this interrupt whatever the status; otherwise the status must be
    // exactly 2. It comes before the CR0 write, so CR0 stays unchanged.
    if ((iGET_SIM_CTRL(iop) & SIM_CTRL_PBT_STORAGE) || status == PBT_STATUS_DATA_STORAGE) {
        interrupt_DataStoragePBT(iop, data->ea, data->kind);
        return 0;
    }
    // A busy status of 4 gives GT and whatever else gets here gives LT. The same four bits are
    // copied into the XER field starting at bit 24.
    const uint32_t cr0 = status == PBT_STATUS_BUSY ? CR_GT : CR_LT;
    SET_CR0_value(iop, cr0);
    if (FXCC_Is_Written(iop)) {
        IOP_Write_XER_Field(iop, XER_FXCC, (uint64_t)cr0 << 24);
        XER_Mark_Written(iop, XER_FXCC);
    }
    return advance(iop);
}

// Joins the low words of RS and RB into eight bytes and finds the first zero byte from the left,
// counting from 1. RS = 0x41424300 gives 4 whatever RB holds. A zero only in the last byte and no
// zero at all both give 8; just the record form's CR0 tells them apart, as LT and EQ.
int count_to_zero_byte(IOPDesc *iop, bool record)
{
    const uint32_t word = iop->word;
    const uint64_t rs = IOP_Read_GPR(iop, FIELD_RS(word), OPERAND_S) & 0xFFFFFFFFull;
    const uint64_t rb = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B) & 0xFFFFFFFFull;
    const uint64_t bytes = rs << 32 | rb;
    uint32_t count = 8;
    bool found = false;
    for (uint32_t n = 0; n < 8 && !found; n++) {
        if (((bytes >> (56 - 8 * n)) & 0xFF) == 0) {
            count = n + 1;
            found = true;
        }
    }
    IOP_Write_GPR(iop, FIELD_RA(word), count);
    // The count also goes into the low seven bits of XER, in both forms.
    IOP_Write_XER_Field(iop, 0x7F, count);
    XER_Mark_Written(iop, 0x7F);
    if (record) {
        // GT means the zero byte lies in RS (count 1 to 4), LT that it lies in RB (5 to 8), EQ
        // that there is none.
        const uint32_t where = !found ? CR_EQ : (count <= 4 ? CR_GT : CR_LT);
        SET_CR0_value(iop, where | IOP_Read_SO(iop));
    }
    return advance(iop);
}

} // namespace

int semantic_breakpt(IOPDesc *iop)
{
    GenericMachine *machine = iop->thread->machine;
    // A thread without a machine record counts as enabled.
    if (machine && !machine->enable_breakpoint_instruction) return illegal(iop, "breakpt");
    // Nobody waits for a debugger: the instruction completes like a no-operation.
    return advance(iop);
}

int semantic_nop(IOPDesc *iop)
{
    if (IOP_Option(iop, PO_RESERVED_NOP_GATED_BY_V206) && !PCR_Gate_v2_06(iop)) return 0;
    return advance(iop);
}

int semantic_makeitso(IOPDesc *iop)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    return advance(iop);
}

int semantic_pbt(IOPDesc *iop)
{
    return post_message(iop, false);
}

int semantic_pbt_dot(IOPDesc *iop)
{
    return post_message(iop, true);
}

int semantic_logmpp(IOPDesc *iop)
{
    if (iGET_SIM_CTRL(iop) & SIM_CTRL_MPPR_DISABLE) return illegal(iop, "SIM_CTRL_MPPR_disable");
    const uint64_t msr = iGET_MSR(iop);
    if ((msr & MSR_PR) && (iGET_PCR(iop) & 0x4)) return privileged(iop);
    // Past this point HV is set and PR is clear.
    if (!(msr & MSR_HV) || (msr & MSR_PR)) return privileged(iop);
    if (Transaction_Guard(iop)) return 1;
    ThreadState *thread = iop->thread;
    // Bits 15:8 of RA are taken, and the lowest two of them pick the register: RA = 0x300 posts to
    // L2MVSR1, RA = 0x100 to L2MVSR0. The OR keeps the register's other bits.
    const uint64_t v = (IOP_Read_GPR(iop, FIELD_RA(iop->word), OPERAND_A) >> 8) & 0xFF;
    if ((v & 3) == 3)
        tCOOKED_SET_L2MVSR1(thread, tCOOKED_GET_L2MVSR1(thread, 0) | L2MVSR_POSTED, 0);
    else
        tCOOKED_SET_L2MVSR0(thread, tCOOKED_GET_L2MVSR0(thread, 0) | L2MVSR_POSTED, 0);
    return advance(iop);
}

int semantic_settag(IOPDesc *iop)
{
    // Either tags-active mode or the MSR bit is enough to allow the instruction.
    if (!Tags_Active(iop) && !(iGET_MSR(iop) & MSR_BTAE)) return illegal(iop, "settag");
    XER_Mark_Read(iop, XER_TGCC);
    // The whole three-bit field is rewritten, so its upper two bits must be carried over: 0x400000
    // becomes 0x500000. Only the lowest bit can change, and only it is marked as written.
    const uint64_t kept = IOP_XER_Value(iop) & 0x600000ull;
    IOP_Write_XER_Field(iop, XER_TGCC, kept | 0x100000ull);
    XER_Mark_Written(iop, 0x100000ull);
    return advance(iop);
}

int semantic_mtsle(IOPDesc *iop)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    if (assist_thread_stopped(iop)) return 0;
    if (Tags_Active(iop)) return illegal(iop, "mtsle when TA=1");
    if (Transaction_Guard(iop)) return 1;
    const uint64_t msr = iGET_MSR(iop);
    // Instruction bit 21, counted from the least significant, is the new SLE value; the other MSR
    // bits are kept.
    const uint64_t updated = ((iop->word >> 21) & 1) ? msr | MSR_SLE : msr & ~MSR_SLE;
    WRITE_MSR_WITH_PC(iop, updated, 0, 0);
    return advance(iop);
}

int semantic_ltptr(IOPDesc *iop)
{
    if (!IOP_Option(iop, PO_POWERPC_V202)) return illegal(iop, "ltptr");
    if (!Tags_Active(iop)) return illegal(iop, "ltptr: not tags active");
    const uint32_t word = iop->word;
    const uint32_t ra = FIELD_RA(word);
    const uint64_t base = ra ? IOP_Read_GPR(iop, ra, OPERAND_A) : 0;
    // The low four bits are masked off before sign extension because they are not part of the
    // displacement; bits 3:2 hold pt, used below. A halfword of 0xFFF4 gives -16 with pt = 1.
    const int64_t displacement = (int64_t)(int16_t)(uint16_t)(word & 0xFFF0);
    AXD *data = &iop->data;
    data->ea = base + (uint64_t)displacement;
    data->size = 8;
    data->align = 16;
    data->kind = AXD_KIND_LOAD;
    if (!CEA_CHECK_EAO(iop, ra, base, 16)) return 0;
    // Both the address and, after the first read, the physical address are saved, since the second
    // read reuses the same access record. The tag lookup needs the first doubleword's physical
    // address.
    const uint64_t ea = data->ea;
    uint64_t first = 0, second = 0;
    if (EA_Read_Memory_Reg(iop, &first, 1) != 0) return 0;
    const uint64_t pa = data->pa;
    data->ea = ea + 8;
    data->size = 8;
    if (EA_Read_Memory_Reg(iop, &second, 1) != 0) return 0;
    const int tag = PA_Read_Memory_Tag(iop->thread, pa & ~15ull, 0);
    const uint32_t pt = (word >> 2) & 3;
    // The top two bits of the first doubleword select 4, 2, 1 or 0, matched against pt + 1. So pt
    // = 0 accepts 10, pt = 1 accepts 01, pt = 2 accepts either of those and pt = 3 accepts 00; 11
    // never matches. Bit 61 must also be clear and the memory tag set.
    const bool valid = tag && ((4u >> (first >> 62)) & (pt + 1)) && !((first >> 61) & 1);
    if (valid) {
        // RT is written only after both reads have succeeded, so a failing read leaves it intact.
        IOP_Write_GPR(iop, FIELD_RT(word), second);
        if (iGET_SIM_CTRL(iop) & SIM_CTRL_LTPTR_XER) {
            clear_xer_tags(iop);
            iSET_XER(iop, IOP_XER_Value(iop));
        } else if (IOP_Option(iop, PO_SET_XER_UNDEFINED_BITS_TO_ZEROS)) {
            clear_xer_tags(iop);
        }
    } else {
        // An invalid pointer raises no interrupt: RT becomes 0, the XER tag bits are cleared and
        // the instruction completes.
        clear_xer_tags(iop);
        IOP_Write_GPR(iop, FIELD_RT(word), 0);
    }
    return advance(iop);
}

int semantic_clrbhrb(IOPDesc *iop)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    if (!Facility_Gate(iop, FACILITY_BHRB, "clrbhrb")) return 0;
    // With PR set, the MMCR0 bit is required on top of the facility gate; the check must precede
    // the clearing so that a refused clrbhrb leaves the history intact.
    if ((iGET_MSR(iop) & MSR_PR) && !(iGET_MMCR0(iop) & MMCR0_BHRB_AVAILABLE)) {
        interrupt_FacilityUnavailable(iop, FACILITY_BHRB, "clrbhrb");
        return 0;
    }
    core_clrbhrb(iop);
    return advance(iop);
}

int semantic_dlmzb(IOPDesc *iop)
{
    return count_to_zero_byte(iop, false);
}

int semantic_dlmzb_dot(IOPDesc *iop)
{
    return count_to_zero_byte(iop, true);
}

int semantic_mfapidi(IOPDesc *iop)
{
    if (!PCR_Gate_v2_05(iop)) return 0;
    if (!IOP_Option(iop, PO_POWERPC_V206)) return illegal(iop, "mfapidi");
    // The result is a constant 0; no other state is consulted once the gates pass.
    IOP_Write_GPR(iop, FIELD_RT(iop->word), 0);
    return advance(iop);
}
