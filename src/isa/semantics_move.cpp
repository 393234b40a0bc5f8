// Register moves: mfcr/mfocrf, mtcrf/mtocrf, mfxer, mtxer, mcrxr, mcrxrt, mflr/mtlr,
// mfctr/mtctr, mfmsr, mftb, mfbhrbe, mftgpr, the next-address rule of mtspr, and the MSR-commit
// routines of the MSR moves and interrupt returns.
//
// Cycle-model form: a GPR source arrives in operand slot S, LR, CTR or the MSR in operand slot A,
// the CR and XER as the CR and XER operands; RT goes to the first GPR result slot (mftb's to the
// second), CR and XER results to their result slots, a new LR or CTR to the second result slot.
#include <cstring>

#include "decode/semantics.h"
#include "interrupts/instruction_raisers.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/hooks/msr_with_pc.h"
#include "isa/register_moves.h"
#include "isa/semantics_helpers.h"
#include "processor/hooks/spr_interrupts.h"
#include "processor/hooks/vsr_access.h"
#include "processor/records/instruction_record.h"
#include "processor/regs/facility_bits.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/reg_accessors.h"
#include "processor/run/run_control.h"
#include "processor/spr/spr_moves.h"
#include "runtime/plugin_events.h"

namespace
{

constexpr uint32_t MTOCRF_FORM = 0x100000; // word bit 20: the one-field forms mfocrf and mtocrf
constexpr uint64_t XER_BITS_28_31 = 0xF0000000ull;
constexpr uint64_t TSRL_MEDIUM_PRIORITY = 0x0010000000000000ull;
constexpr uint64_t MMCR0_BHRB_AVAILABLE = 0x200000;
constexpr int32_t SPR_IAR = 882;

// The SPR (or TBR) number of a move: the two 5-bit halves of word bits 11-20 swapped.
inline int32_t spr_number(uint32_t word)
{
    // The low half of the number comes from word bits 11-15 and the high half from bits 16-20. For
    // 268, which is 8 * 32 + 12, the word holds 12 then 8: the first term gives 12, the second
    // moves the 8 up to 256, and together they make 268.
    return (int32_t)(((word >> 16) & 0x1F) | ((word >> 6) & 0x3E0));
}

inline uint32_t field_mask(uint32_t field)
{
    // Field 0 is the leftmost nibble, so field 2 gives 0x00F00000 and field 7 gives 0x0000000F.
    // The field must be 0 to 7, since 8 would shift a 32-bit value by its whole width.
    return 0xF0000000u >> (4 * field);
}

inline bool option_gate(IOPDesc *iop, uint32_t option, const char *name)
{
    // On failure the interrupt has already been raised here, so a caller must just return 0 and
    // not raise another.
    if (IOP_Option(iop, option)) return true;
    interrupt_IllegalInstruction(iop, name);
    return false;
}

[[gnu::always_inline]] inline int complete(IOPDesc *iop, int (*worker)(IOPDesc *))
{
    // A worker that returns 0 has not completed the instruction, so the next-instruction address
    // must stay as the worker left it; advancing here would overwrite an address set for an
    // interrupt.
    if (!worker(iop)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

inline const char *mnemonic(IOPDesc *iop)
{
    return iop->row && iop->row->mnemonic ? iop->row->mnemonic : "no instruction";
}

// Stores a CR value masked by its implemented bits after its write triggers.
void store_cr(IOPDesc *iop, uint32_t value)
{
    Reg32 *cr = &iop->thread->CR;
    // The triggers run before the store, so they see the old CR and the new value as given, before
    // the implemented-bits mask is applied.
    if (Reg_Write_Triggers_Armed(cr->trigger))
        Maybe_Invoke_Reg_Write_Triggers(iop, cr->trigger, cr->value, value);
    cr->value = value & (uint32_t)Register_Entry_Mask(cr->rfe);
}

// The XER for a move: the XER operand in the cycle-model form, else the slot with its read
// triggers; the bits read are marked.
uint64_t read_xer(IOPDesc *iop, uint64_t bits)
{
    XER_Mark_Read(iop, bits);
    if (iop->use_slots) return iop->xer_operand;
    Reg64 *xer = &iop->thread->XER;
    if (Reg_Read_Triggers_Armed(xer->trigger)) Maybe_Invoke_Reg_Read_Triggers(iop, xer->trigger, xer->value);
    return xer->value;
}

} // namespace

// ---- CR ----

int core_mfcr(IOPDesc *iop)
{
    // The one-field form is built in steps: the FXM bits give a mask of CR fields, the index of
    // one field and a count of selected fields, then the processor options decide what the rest of
    // RT holds. The option check comes first, so an unsupported form leaves RT unwritten.
    const uint32_t word = iop->word;
    const uint32_t cr = IOP_Read_CR(iop);
    const bool one_field_form = (word & MTOCRF_FORM) != 0;
    if (one_field_form && !IOP_Option(iop, PO_MFOCRF_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "mfcr: bit 11 = 1");
        return 0;
    }
    const uint32_t rt = FIELD_RT(word);
    // Here RT gets all 32 CR bits, zero-extended, and FXM is not looked at.
    if (!one_field_form || IOP_Option(iop, PO_OMFCR_IGNORE)) {
        IOP_Write_GPR(iop, rt, cr);
        return 1;
    }

    const uint32_t fxm = (word >> 12) & 0xFF;
    const bool allow_multiple = IOP_Option(iop, PO_OMFCR_ALLOW_MULTIPLE_FIELDS) != 0;
    uint32_t mask = 0, index = 0, selected = 0;
    // With FXM zero the count stays 0. Unless the option picks field 7, the mask is also 0, so no
    // CR field is merged into RT below.
    if (fxm == 0) {
        if (IOP_Option(iop, PO_OMFCR_CRM_EQ_0_MOVES_CR8)) {
            mask = field_mask(7);
            index = 7;
        }
    } else {
        for (uint32_t field = 0; field < 8; field++) {
            if (!(fxm & (0x80u >> field))) continue;
            // Without allow_multiple just the leftmost field enters the mask, yet the scan runs on
            // to a second set bit so that the count can show more than one. FXM 0x28 selects
            // fields 2 and 4: mask 0x00F00000 and index 2, or with allow_multiple mask 0x00F0F000
            // and index 4.
            if (selected == 0 || allow_multiple) {
                mask |= field_mask(field);
                index = field;
            }
            if (++selected > 1 && !allow_multiple) break;
        }
    }
    if (selected > 1) {
        // These options change the index alone, not the mask, so they matter only to the
        // replicating and nibble-doubling steps below. The hash is the OR of the selected field
        // numbers: fields 2 and 4 give 6.
        if (IOP_Option(iop, PO_OMFCR_USES_HASHED_FIELD)) {
            index = 0;
            // FXM is scanned again from the start because the loop above may have stopped at the
            // second set bit.
            for (uint32_t field = 0; field < 8; field++)
                if (fxm & (0x80u >> field)) index |= field;
        } else if (IOP_Option(iop, PO_OMFCR_REUSES_CR0)) {
            index = 0;
        }
    }

    uint64_t value = cr;
    // The indexed nibble is copied to all eight fields: index 2 shifts by 20, and a nibble of 0xA
    // becomes 0xAAAAAAAA with the upper word zero.
    if (IOP_Option(iop, PO_OMFCR_REPLICATES_VALUE)) value = ((cr >> (28 - 4 * index)) & 0xF) * 0x11111111ull;
    if (!IOP_Option(iop, PO_OMFCR_DEFINES_ALL_FIELDS)) {
        // The old RT is a source here, so it arrives in operand slot S. The mask is widened before
        // it is inverted; inverting it as 32 bits would clear the upper word of the old RT.
        uint64_t rest =
            IOP_Option(iop, PO_OMFCR_BITS_ZERO) ? 0 : IOP_Read_GPR(iop, rt, OPERAND_S) & ~(uint64_t)mask;
        value = (mask & value) | rest;
    }
    // Fields pair up as even and odd neighbours. An odd index copies to the left and an even one
    // to the right: with the other bits zero, 0x00A00000 at index 2 and 0x000A0000 at index 3 both
    // become 0x00AA0000.
    if (IOP_Option(iop, PO_OMFCR_DOUBLES_NIBBLE)) value |= (index & 1) ? value << 4 : value >> 4;
    // If FXM does not select exactly one field, the read is marked only when one of these options
    // accepts such a form.
    if (selected == 1 || allow_multiple || IOP_Option(iop, PO_OMFCR_IGNORE_INVALID))
        RegBits_Mark(&iop->thread->CR.bits_read, mask);
    IOP_Write_GPR(iop, rt, value);
    return 1;
}

int core_mtcrf(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    const uint32_t d = (uint32_t)IOP_Read_GPR(iop, FIELD_RS(word), OPERAND_S);
    const bool one_field_form = (word & MTOCRF_FORM) != 0;
    if (one_field_form && !IOP_Option(iop, PO_MTOCRF_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "mtcrf: bit 11 = 1");
        return 0;
    }
    const uint32_t fxm = (word >> 12) & 0xFF;
    // The one-field form stops after the leftmost FXM bit unless the option allows more; the plain
    // mtcrf form takes every selected field.
    const bool first_only = one_field_form && !IOP_Option(iop, PO_MTCRF_ALLOW_MULTIPLE_FIELDS);
    uint32_t bits = 0;
    for (uint32_t field = 0; field < 8; field++) {
        if (!(fxm & (0x80u >> field))) continue;
        bits |= field_mask(field);
        // In the cycle-model form each field is delivered and marked on its own inside the loop,
        // which is why the function returns right after it without touching the thread's CR.
        if (iop->use_slots) {
            IOP_Write_CR_Bits(iop, field_mask(field), d);
            CR_Mark_Written(iop, field_mask(field));
        }
        if (first_only) break;
    }
    if (iop->use_slots) return 1;
    if (bits == 0xFFFFFFFFu) {
        store_cr(iop, d);
        return 1;
    }
    uint32_t old = IOP_Read_CR(iop);
    // Unselected fields keep their old value: with FXM 0x80, an old CR of 0x12345678 and a source
    // of 0xABCDEF01 give 0xA2345678. With FXM zero the old CR is stored back, and armed write
    // triggers still run.
    store_cr(iop, (old & ~bits) | (d & bits));
    CR_Mark_Written(iop, bits);
    return 1;
}

int semantic_mfcr(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    return complete(iop, core_mfcr);
}

int semantic_mtcrf(IOPDesc *iop)
{
    return complete(iop, core_mtcrf);
}

// ---- XER ----

int core_mfxer(IOPDesc *iop)
{
    uint64_t value = read_xer(iop, ~0ull);
    // The mask keeps bits 0-19 and 29-31 and also clears the upper word, so a low word of
    // 0xFFFFFFFF reads as 0xE00FFFFF. The bits were marked as read above even where they are
    // dropped here.
    if (!IOP_Option(iop, PO_TGCC_EVEN_IF_NOT_TAGS_ACTIVE) && !Tags_Active(iop) &&
        !(iGET_SIM_CTRL(iop) & 0x40))
        value &= 0xE00FFFFFull; // no TGCC, bit 23, FXCC or bit 28 outside tags-active mode
    IOP_Write_GPR(iop, FIELD_RT(iop->word), value);
    return 1;
}

int core_mtxer(IOPDesc *iop)
{
    uint64_t value = IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S);
    // When the FXCC bits do not count as written, they are taken from the current XER, so the
    // source register cannot change them.
    if (!FXCC_Is_Written(iop)) value = (value & ~XER_FXCC) | (IOP_XER_Value(iop) & XER_FXCC);
    ThreadState *thread = iop->thread;
    // The result slot receives a value already cut to the implemented bits, while the direct path
    // hands the triggers and Thread_Store_XER the uncut one.
    if (iop->use_slots) {
        IOP_Write_XER_Whole(iop, value & Register_Entry_Mask(thread->XER.rfe));
    } else {
        Reg64 *xer = &thread->XER;
        if (Reg_Write_Triggers_Armed(xer->trigger))
            Maybe_Invoke_Reg_Write_Triggers(iop, xer->trigger, xer->value, value);
        Thread_Store_XER(thread, value);
    }
    XER_Mark_Written(iop, ~0ull);
    return 1;
}

int core_mcrxr(IOPDesc *iop)
{
    uint64_t xer = read_xer(iop, XER_BITS_28_31);
    // The four bits must be copied to the CR field before they are cleared in the XER. An XER low
    // word of 0xA0000000 gives a field value of 0xA and leaves those bits zero.
    IOP_Write_CR_Field(iop, FIELD_BF(iop->word), (uint32_t)(xer >> 28) & 0xF);
    IOP_Write_XER_Field(iop, XER_BITS_28_31, 0);
    XER_Mark_Written(iop, XER_BITS_28_31);
    return 1;
}

int core_mcrxrt(IOPDesc *iop)
{
    uint64_t xer = read_xer(iop, XER_TGCC);
    // TGCC is the three bits 20-22, so the leftmost bit of the target CR field is always 0. Unlike
    // mcrxr, the XER is left unchanged.
    IOP_Write_CR_Field(iop, FIELD_BF(iop->word), (uint32_t)(xer >> 20) & 0x7);
    return 1;
}

int semantic_mfxer(IOPDesc *iop)
{
    return complete(iop, core_mfxer);
}

int semantic_mtxer(IOPDesc *iop)
{
    return complete(iop, core_mtxer);
}

int semantic_mcrxr(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE() || !option_gate(iop, PO_MCRXR_SUPPORTED, "mcrxr")) return 0;
    return complete(iop, core_mcrxr);
}

// Only in tags-active state.
int semantic_mcrxrt(IOPDesc *iop)
{
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "mcrxrt");
        return 0;
    }
    return complete(iop, core_mcrxrt);
}

// ---- LR, CTR ----

int core_mflr(IOPDesc *iop)
{
    IOP_Write_GPR(iop, FIELD_RT(iop->word), iop->use_slots ? iop->operand_slot1[0] : iGET_LR(iop));
    return 1;
}

int core_mfctr(IOPDesc *iop)
{
    IOP_Write_GPR(iop, FIELD_RT(iop->word), iop->use_slots ? iop->operand_slot1[0] : iGET_CTR(iop));
    return 1;
}

int core_mtlr(IOPDesc *iop)
{
    uint64_t value = IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S);
    if (iop->use_slots)
        IOP_Deliver_Result(iop, &iop->result_gpr2, value);
    else
        iSET_LR(iop, value);
    return 1;
}

int core_mtctr(IOPDesc *iop)
{
    uint64_t value = IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S);
    if (iop->use_slots)
        IOP_Deliver_Result(iop, &iop->result_gpr2, value);
    else
        iSET_CTR(iop, value);
    return 1;
}

int semantic_mflr(IOPDesc *iop)
{
    return complete(iop, core_mflr);
}
int semantic_mfctr(IOPDesc *iop)
{
    return complete(iop, core_mfctr);
}
int semantic_mtlr(IOPDesc *iop)
{
    return complete(iop, core_mtlr);
}
int semantic_mtctr(IOPDesc *iop)
{
    return complete(iop, core_mtctr);
}

// ---- MSR, time base, SPRs ----

int core_mfmsr(IOPDesc *iop)
{
    uint64_t msr = iop->use_slots ? iop->operand_slot1[0] : iGET_MSR(iop);
    // The processor's extra bit is added to the value that RT receives; the MSR itself is not
    // changed. The privilege check is in semantic_mfmsr, so a direct caller of this worker gets
    // none.
    IOP_Write_GPR(iop, FIELD_RT(iop->word), msr | iop->thread->processor->sim_msr_bit);
    return 1;
}

int semantic_mfmsr(IOPDesc *iop)
{
    if (iGET_MSR(iop) & MSR_PR) {
        interrupt_PrivilegedInstruction(iop);
        return 0;
    }
    return complete(iop, core_mfmsr);
}

int core_mftb(IOPDesc *iop)
{
    const int32_t tbr = spr_number(iop->word);
    if (tbr != 268 && tbr != 269) {
        interrupt_IllegalInstruction(iop, "unsupported mftb");
        return 0;
    }
    ThreadState *thread = iop->thread;
    // In chunk mode the thread's time is brought up to date first, because the time base is read
    // just below.
    if (THREAD_IN_CHUNK_MODE(thread)) Thread_sync_time(thread, "mftb");
    int32_t leave_target = 0;
    uint64_t value = GET_spr(iop, tbr, &leave_target);
    // RT keeps its old value in this case, but the instruction still completes and the
    // next-instruction address advances.
    if (leave_target) return 1;
    Write_GPR_For_Instruction(iop, FIELD_RT(iop->word), value);
    return 1;
}

int semantic_mftb(IOPDesc *iop)
{
    if (!option_gate(iop, PO_MFTB_SUPPORTED, "mftb")) return 0;
    return complete(iop, core_mftb);
}

void MTSPR_Advance_NIA(IOPDesc *iop)
{
    if (IOP_Option(iop, PO_IAR) && spr_number(iop->word) == SPR_IAR) return;
    IOP_Advance_NIA(iop);
}

int semantic_mfspr(IOPDesc *iop)
{
    return complete(iop, core_mfspr);
}

// With option IAR a move to SPR 882 sets the next-instruction address itself.
int semantic_mtspr(IOPDesc *iop)
{
    if (!core_mtspr(iop)) return 0;
    MTSPR_Advance_NIA(iop);
    return 1;
}

int semantic_mfbhrbe(IOPDesc *iop)
{
    if (!PCR_Gate_v2_06(iop)) return 0;
    const char *name = mnemonic(iop);
    if (!Facility_Gate(iop, FACILITY_BHRB, name)) return 0;
    // This last check applies to problem state alone; other states pass whatever MMCR0 holds.
    if ((iGET_MSR(iop) & MSR_PR) && !(iGET_MMCR0(iop) & MMCR0_BHRB_AVAILABLE)) {
        interrupt_FacilityUnavailable(iop, FACILITY_BHRB, name);
        return 0;
    }
    return complete(iop, core_mfbhrbe);
}

int core_mftgpr(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    IOP_Write_GPR(iop, FIELD_RT(word), READ_FPR_SIMPLE(iop, FIELD_RB(word), "B"));
    return 1;
}

int semantic_mftgpr(IOPDesc *iop)
{
    if (!option_gate(iop, PO_POWERPC_V202, "mftgpr")) return 0;
    return complete(iop, core_mftgpr);
}

int core_mffgpr(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    const uint64_t value = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
    if (iop->use_slots) {
        // The slot is filled by hand, value and ready time first, and its waiting readers are
        // released last so that they find it complete.
        IOPResultSlot *slot = IOP_Result_Target(iop, &iop->result_gpr2);
        slot->value[0] = value;
        slot->value[1] = 0;
        slot->ready_time = iop->time_stamp;
        FPRegReaderQ_release(slot, iop->cthread);
    } else {
        WRITE_FPR_SIMPLE(iop, FIELD_RT(word), value, "T");
    }
    return 1;
}

int semantic_mffgpr(IOPDesc *iop)
{
    if (!option_gate(iop, PO_POWERPC_V202, "mffgpr")) return 0;
    return complete(iop, core_mffgpr);
}

// ---- committing a new MSR ----

void Write_MSR_And_NIA(IOPDesc *iop, uint64_t msr, uint64_t cia, uint64_t nia)
{
    // The row's mnemonic tells the MSR moves from the interrupt returns. Only the latter record
    // their address in CFAR, and a missing row counts as a return.
    const char *row = iop->row ? iop->row->mnemonic : nullptr;
    bool msr_move = row && (std::strcmp(row, "mtmsr") == 0 || std::strcmp(row, "mtmsrd") == 0);
    if (!msr_move) IOP_Write_CFAR(iop, cia);
    // The address stays whole if the new MSR has SF, or has TA without LE under TAGS_ACTIVE. The
    // second test matters for callers whose MSR has not had SF set from TA. Otherwise 0x100001000
    // is cut to 0x1000.
    bool whole = (msr & MSR_SF) || (IOP_Option(iop, PO_TAGS_ACTIVE) && (msr & MSR_TA) && !(msr & MSR_LE));
    if (!whole) nia &= 0xFFFFFFFFull;
    IOP_Set_NIA(iop, nia);
    WRITE_MSR_WITH_PC(iop, msr, cia, nia);
}

uint64_t Read_TSRL_For_Instruction(IOPDesc *iop)
{
    return iGET_TSRL(iop);
}

uint64_t Drop_Thread_Priority_To_Medium(IOPDesc *iop)
{
    // The value written has 4 in the field that priority_drop reads with a shift by 50.
    return iSET_TSRL(iop, TSRL_MEDIUM_PRIORITY);
}

namespace
{

uint32_t privilege_mode(uint64_t msr)
{
    // PR is tested first, so an MSR with both PR and HV set counts as problem state.
    if (msr & MSR_PR) return 0;
    return (msr & MSR_HV) ? 2 : 1;
}

} // namespace

void Signal_Core_Mode_Change(ThreadState *thread, uint64_t old_msr, uint64_t new_msr)
{
    if (!AnyoneListening("Event_Core_Mode_Change")) return;
    uint32_t mode = privilege_mode(new_msr);
    if (mode != privilege_mode(old_msr)) Event_Core_Mode_Change(thread, mode, 0);
}

void Write_GPR_For_Instruction(IOPDesc *iop, uint32_t n, uint64_t value)
{
    // The register number n is not used in the cycle-model form, where the result goes to the
    // second slot.
    if (iop->use_slots)
        IOP_Deliver_Result(iop, &iop->result_gpr2, value);
    else
        SET_GPR(iop, n, value);
}
