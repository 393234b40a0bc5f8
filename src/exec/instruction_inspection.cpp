// The instruction inspection interface.
#include "exec/instruction_inspection.h"

#include <cstdio>
#include <cstring>

#include "processor/hooks/vsr_access.h"
#include "processor/hooks/disassembler.h"
#include "processor/regs/reg_triggers.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/spr/spr_moves.h"
#include "processor/spr/spr_table.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

// Answers a tool's questions about one instruction record: its identity, addresses, class,
// progress, and the registers it reads and writes. Most answers come straight from the record or
// from the class bits of its row, and a null record gives a neutral value. The register lists are
// filled through Lists by a routine chosen by class and, for results, by the form of the record. A
// cycle-form record carries its operands and results in its own slots, whereas a functional one
// has already changed the thread, so its results are read from the live registers. Those answers
// hold only until the thread's next instruction changes the registers.
bool Inst_Has_Operand(const IOPDesc *iop, const char *name)
{
    const char *tmpl = iop->row ? iop->row->template_ : nullptr;
    return tmpl && strstr(tmpl, name);
}

namespace
{

// Class bits of a row as this interface reads them.
constexpr uint64_t CLASS_BRANCH = 0x2;
constexpr uint64_t CLASS_CACHE = 0x4;
constexpr uint64_t CLASS_FP = 0x40;
constexpr uint64_t CLASS_SYSTEM = 0x80;
constexpr uint64_t CLASS_LOAD = 0x100;
constexpr uint64_t CLASS_SPR = 0x800;
constexpr uint64_t CLASS_STORE = 0x1000;
constexpr uint64_t CLASS_VMX = 0x8000;
constexpr uint64_t CLASS_STRING = 0x200000;
constexpr uint64_t CLASS_STORE_2 = 0x800000;

constexpr uint64_t MSR_PR_BIT = 0x4000;
constexpr uint64_t MSR_IR_BIT = 0x20;
constexpr uint64_t MSR_DR_BIT = 0x10;
constexpr uint64_t MSR_SF_BIT = 0x8000000000000000ull;
constexpr uint64_t XER_STRING_BITS_READ = 0x808FFFFF;
constexpr uint64_t NO_FETCH_TRANSLATION = 1;

// Operand-usage bits.
constexpr uint32_t USE_RA = 0x1, USE_RB = 0x2, USE_RC = 0x4, USE_RS = 0x8, USE_CTR = 0x20, USE_LR = 0x40,
                   USE_SPR = 0x80, USE_XER = 0x1F00, USE_FPSCR = 0x2000, USE_CR = 0xFF0000;

// Architected numbers of the SPRs named here.
constexpr int SPR_XER = 1, SPR_LR = 8, SPR_CTR = 9, SPR_SRR0 = 26, SPR_SRR1 = 27;

// Gives 0 for a null record or one without a row, which is why the class predicates below need no
// null test of their own.
uint64_t class_of(const IOPDesc *iop)
{
    return iop && iop->row ? iop->row->class_flags : 0;
}

// Cycle form means that side effects are deferred: the thread's registers need not show the
// results yet, so callers must take them from the record.
bool cycle_form(const IOPDesc *iop)
{
    return iop->defer_side_effects != 0;
}

// The name is found as a case-sensitive substring anywhere in the row's template; a row without a
// template has no operands.
bool has_operand(const IOPDesc *iop, const char *name)
{
    return Inst_Has_Operand(iop, name);
}

uint32_t field_ra(uint32_t word)
{
    return (word >> 16) & 0x1F;
}
uint32_t field_rb(uint32_t word)
{
    return (word >> 11) & 0x1F;
}
uint32_t field_rs(uint32_t word)
{
    return (word >> 21) & 0x1F;
}
uint32_t field_rc(uint32_t word)
{
    return (word >> 6) & 0x1F;
}
// The two five-bit halves are stored swapped. In mfspr r3,268 (0x7C6C42A6) the field at bit 16 is
// 12 and the one at bit 11 is 8, so the result is 12 | 256 = 268.
int field_spr(uint32_t word)
{
    return (int)(((word >> 16) & 0x1F) | ((word >> 6) & 0x3E0));
}

bool is_load_store_or_cache(uint64_t c)
{
    return c & (CLASS_LOAD | CLASS_STORE | CLASS_STORE_2 | CLASS_CACHE);
}

// A register read by this interface, offered to the register's read triggers.
uint64_t read64(IOPDesc *iop, const Reg64 &slot)
{
    // The triggers run before the value is returned. Code that reads .value directly, such as
    // Is_Mode_Kernel, bypasses them.
    Maybe_Invoke_Reg_Read_Triggers(iop, slot.trigger, slot.value);
    return slot.value;
}

uint64_t thread_msr(IOPDesc *iop)
{
    return read64(iop, iop->thread->MSR);
}

// The number of an SPR of the processor's table by name, else its architected number.
int spr_by_name(const IOPDesc *iop, const char *name, int architected)
{
    int32_t spr = Find_SPR_Number(iop->thread ? iop->thread->processor : nullptr, name);
    return spr == SPR_NONE ? architected : spr;
}

// Appending to the lists; a full list takes no more.
struct Lists {
    // Borrowed from the caller. The counts serve as write indexes, so they must be zeroed before
    // the first append.
    InstRegisterList *l;

    bool has_gpr(int n) const
    {
        for (int i = 0; i < l->gpr_count; i++)
            if (l->gpr_numbers[i] == n) return true;
        return false;
    }
    bool has_fpr(int n) const
    {
        for (int i = 0; i < l->fpr_count; i++)
            if (l->fpr_numbers[i] == n) return true;
        return false;
    }
    bool has_vr(int n) const
    {
        for (int i = 0; i < l->vr_count; i++)
            if (l->vr_numbers[i] == n) return true;
        return false;
    }
    void gpr(int n, uint64_t value)
    {
        if (l->gpr_count >= 32) return;
        l->gpr_numbers[l->gpr_count] = n;
        l->gpr_values[l->gpr_count++] = value;
    }
    void fpr(int n, uint64_t value)
    {
        if (l->fpr_count >= 4) return;
        l->fpr_numbers[l->fpr_count] = n;
        l->fpr_values[l->fpr_count++] = value;
    }
    void spr(int n, uint64_t value)
    {
        if (l->spr_count >= 6) return;
        l->spr_numbers[l->spr_count] = n;
        l->spr_values[l->spr_count++] = value;
    }
    void vr(int n, const uint64_t halves[2])
    {
        if (l->vr_count >= 4) return;
        l->vr_numbers[l->vr_count] = n;
        l->vr_values[l->vr_count][0] = halves[0];
        // The count moves only with the second half, so that both halves land in the same entry.
        l->vr_values[l->vr_count++][1] = halves[1];
    }
};

void input_vector(IOPDesc *iop, Lists &out, uint64_t c)
{
    const uint32_t w = iop->word;
    const int ra = (int)field_ra(w), rb = (int)field_rb(w);
    // In an indexed access an rA field of 0 means a zero base, not r0, while an rB field of 0 does
    // mean r0. With both fields 5, r5 is listed once; with both 0, only the rB use of r0 is
    // listed.
    if (c & (CLASS_LOAD | CLASS_STORE)) {
        if (ra != 0) out.gpr(ra, iop->operand_slot1[0]);
        if (rb != ra || rb == 0) out.gpr(rb, iop->operand_slot2[0]);
        if (c & CLASS_STORE) out.vr((int)field_rs(w), iop->operand_slot4);
        return;
    }
    struct {
        const char *name;
        int n;
        const uint64_t *halves;
    } operands[] = {{"vA", ra, iop->operand_slot1},
                    {"vB", rb, iop->operand_slot2},
                    {"vC", (int)field_rc(w), iop->operand_slot3}};
    // A register named by two fields is listed once: with vA and vB both 4, the second finds v4
    // already present.
    for (auto &o : operands)
        if (has_operand(iop, o.name) && !out.has_vr(o.n)) out.vr(o.n, o.halves);
}

void input_system(IOPDesc *iop, Lists &out, uint64_t c)
{
    const uint32_t w = iop->word;
    ThreadState *t = iop->thread;
    // The return-from-interrupt row takes its target and new MSR from SRR0 and SRR1, which no
    // operand field names, so they are listed explicitly.
    if (iop->row->id == ROW_RFID) {
        out.spr(SPR_SRR0, read64(iop, t->SRR0));
        out.spr(SPR_SRR1, read64(iop, t->SRR1));
        return;
    }
    const int ra = (int)field_ra(w), rb = (int)field_rb(w);
    // In cycle form the operands come from the record, limited to the sources that src_read marks
    // as used.
    if (cycle_form(iop)) {
        const uint32_t u = iop->src_read;
        if ((u & USE_RA) && has_operand(iop, "rA")) out.gpr(ra, iop->operand_slot1[0]);
        if ((u & USE_RB) && has_operand(iop, "rB")) out.gpr(rb, iop->operand_slot2[0]);
        if (u & USE_SPR) out.spr(field_spr(w), iop->operand_slot1[0]);
        return;
    }
    // The functional form reads the GPRs as they are at the time of the call, so ask before
    // anything overwrites them. The SPR value still comes from the record's first operand slot.
    if (has_operand(iop, "rA")) out.gpr(ra, read64(iop, t->GPR[ra]));
    if (has_operand(iop, "rB")) out.gpr(rb, read64(iop, t->GPR[rb]));
    if (c & CLASS_SPR) out.spr(field_spr(w), iop->operand_slot1[0]);
}

void input_other(IOPDesc *iop, Lists &out, uint64_t c)
{
    const uint32_t w = iop->word;
    const char *mnemonic = iop->row->mnemonic ? iop->row->mnemonic : "";
    const int ra = (int)field_ra(w), rb = (int)field_rb(w), rs = (int)field_rs(w), rc = (int)field_rc(w);
    // The preferred no-op encodes r0 as source and target but depends on no register, so it
    // reports no inputs.
    if (w == NOP_INSTRUCTION_WORD) return;
    // addi with an rA field of 0 loads the immediate alone; r0 is not read.
    if (strcmp(mnemonic, "addi") == 0 && ra == 0) return;
    if (strcmp(mnemonic, "or") == 0 && rs == rb) return;
    const uint32_t u = iop->src_read;
    if (u & USE_RA) {
        if (has_operand(iop, "rA")) {
            // For storage accesses an rA field of 0 stands for the value zero, so lwz r3,8(0)
            // lists no base. Other rows that use rA do read r0.
            if (!(ra == 0 && is_load_store_or_cache(c))) out.gpr(ra, iop->operand_slot1[0]);
        } else if (has_operand(iop, "fA")) {
            // Operand slots hold a general register in element 0 and a floating-point register in
            // element 1; the same split applies to the slots below.
            out.fpr(ra, iop->operand_slot1[1]);
        }
    }
    if (u & USE_RS) {
        if (has_operand(iop, "rS")) {
            if (!out.has_gpr(rs)) out.gpr(rs, iop->operand_slot4[0]);
        } else if (has_operand(iop, "fS")) {
            if (!out.has_fpr(rs)) out.fpr(rs, iop->operand_slot4[1]);
        }
    }
    if (u & USE_RB) {
        // Repeated sources are dropped here: add r3,r4,r4 lists r4 for rA and finds it present for
        // rB.
        if (has_operand(iop, "rB")) {
            if (!out.has_gpr(rb)) out.gpr(rb, iop->operand_slot2[0]);
        } else if (has_operand(iop, "fB")) {
            if (!out.has_fpr(rb)) out.fpr(rb, iop->operand_slot2[1]);
        }
    }
    if ((u & USE_RC) && has_operand(iop, "fC") && !out.has_fpr(rc)) out.fpr(rc, iop->operand_slot3[1]);
    if (u & USE_XER) out.spr(spr_by_name(iop, "XER", SPR_XER), iop->xer_operand);
    // LR arrives in the second operand slot and CTR in the first, which is also where a moved SPR
    // arrives.
    if (u & USE_LR) out.spr(spr_by_name(iop, "LR", SPR_LR), iop->operand_slot2[0]);
    if (u & USE_CTR) out.spr(spr_by_name(iop, "CTR", SPR_CTR), iop->operand_slot1[0]);
    if (u & USE_SPR) out.spr(field_spr(w), iop->operand_slot1[0]);
    if (u & USE_FPSCR) out.spr(INST_REG_FPSCR, iop->fpscr_operand);
    // The CR mask covers several bits, but any of them adds just one entry holding the record's
    // whole CR operand.
    if (u & USE_CR) out.spr(INST_REG_CR, iop->cr_operand);
}

// Rows whose FPSCR result slot is not reported: fabs, fcpsgn, fmr, fnabs and fneg with their
// record forms.
bool skips_fpscr_result(uint16_t id)
{
    switch (id) {
    case ROW_FABS:
    case ROW_FABS_DOT:
    case ROW_FCPSGN:
    case ROW_FCPSGN_DOT:
    case ROW_FMR:
    case ROW_FMR_DOT:
    case ROW_FNABS:
    case ROW_FNABS_DOT:
    case ROW_FNEG:
    case ROW_FNEG_DOT:
        return true;
    default:
        return false;
    }
}

// One result slot of a cycle-form record; which=1 the first slot, 2 the second, 0 any other.
void output_slot(IOPDesc *iop, Lists &out, const IOPResultSlot &slot, int which)
{
    const uint32_t w = iop->word;
    switch (slot.kind) {
    case IOP_RESULT_GPR:
    case IOP_RESULT_FPR: {
        // A register result needs a slot position to tell which field names it; without one it
        // ends in the warning below and is not listed.
        if (which == 0) break;
        // The first slot's register is named by the rA field, the second's by the rS/rT field. For
        // the fields of lwzu r3,8(r4) that is r4 for which=1 and r3 for which=2.
        const int n = (int)(which == 1 ? field_ra(w) : field_rs(w));
        if (slot.kind == IOP_RESULT_GPR)
            out.gpr(n, slot.value[0]);
        else
            out.fpr(n, slot.value[1]);
        return;
    }
    case IOP_RESULT_CTR:
        out.spr(SPR_CTR, slot.value[0]);
        return;
    case IOP_RESULT_LR:
        out.spr(SPR_LR, slot.value[0]);
        return;
    case IOP_RESULT_CR:
        out.spr(INST_REG_CR, slot.value[0]);
        return;
    case IOP_RESULT_XER:
        out.spr(SPR_XER, slot.value[0]);
        return;
    case IOP_RESULT_FPSCR:
        out.spr(INST_REG_FPSCR, slot.value[0]);
        return;
    case IOP_RESULT_SPR:
        out.spr(field_spr(w), slot.value[0]);
        return;
    default:
        break;
    }
    // Reached by unknown kinds as well as by register kinds without a position; the list stays as
    // it was.
    sim_warning(2, "Get_Inst_One_Output_Register with bad type: %d", slot.kind);
}

void output_cycle(IOPDesc *iop, Lists &out)
{
    if (iop->word == NOP_INSTRUCTION_WORD) return;
    const uint64_t seq = iop->sequence_number;
    const struct {
        const IOPResultSlot *slot;
        int which;
    } order[] = {{&iop->result_cr, 0}, {&iop->result_xer, 0}, {&iop->result_gpr2, 2}, {&iop->result_gpr1, 1}};
    // A slot counts only if this instruction produced its value, which the sequence number proves;
    // otherwise a value from another producer would be reported. The array order is the order of
    // the entries in the list.
    for (auto &o : order)
        if (o.slot->producer_seq == seq) output_slot(iop, out, *o.slot, o.which);
    // FPSCR is kept out of the loop because the move and sign rows must not report it even when
    // the sequence number matches.
    if (iop->result_fpscr.producer_seq == seq && !skips_fpscr_result(iop->row->id))
        output_slot(iop, out, iop->result_fpscr, 0);
}

void output_functional(IOPDesc *iop, Lists &out, uint64_t c)
{
    const uint32_t w = iop->word;
    ThreadState *t = iop->thread;
    if (w == NOP_INSTRUCTION_WORD) return;
    if (has_operand(iop, "rT")) {
        // Reads the target after execution and without invoking read triggers.
        out.gpr((int)field_rs(w), t->GPR[field_rs(w)].value);
    } else if ((c & CLASS_SPR) && field_spr(w) != 0) {
        // Reached by an SPR move without an rT operand, so the SPR itself is reported, read back
        // from the thread. The flag GET_spr fills in is not used, and SPR number 0 is left out.
        int32_t leave = 0;
        out.spr(field_spr(w), GET_spr(iop, field_spr(w), &leave));
    }
    if (c & CLASS_FP) {
        // The floating-point registers are the first 32 VSRs, with their value in element 1.
        if (has_operand(iop, "fT")) out.fpr((int)field_rs(w), t->VSR[field_rs(w)].value[1]);
        // Listed for the whole floating-point class; the row exclusions of the cycle form do not
        // apply here.
        out.spr(INST_REG_FPSCR, t->FPSCR.value);
    }
    if (c & CLASS_BRANCH) {
        // The low bit is LK, which makes a branch save its return address in LR.
        if (w & 1) out.spr(SPR_LR, t->LR.value);
        // Opcode 18 is the plain branch, which has no BO field. In the others 0x800000 is the BO
        // bit worth 4, which leaves CTR alone: bdnz with BO 16 lists CTR, blr with BO 20 does not.
        if ((w >> 26) != 18 && !(w & 0x800000)) out.spr(SPR_CTR, t->CTR.value);
    }
}

} // namespace

uint32_t Get_Thread_Id(ThreadState *thread)
{
    // The 0 for a null thread cannot be told from a device number of 0.
    return thread ? (uint32_t)thread->device_number : 0;
}

int In_Cycle_Mode(IOPDesc *iop)
{
    return iop && cycle_form(iop) ? 1 : 0;
}

uint64_t Get_Inst_SeqNumber(IOPDesc *iop)
{
    return iop ? iop->sequence_number : 0;
}

uint32_t Get_Inst_Instbody(IOPDesc *iop)
{
    return iop ? iop->word : 0;
}

const char *Get_Inst_PrintFormat(IOPDesc *iop)
{
    if (!iop) return "no iop";
    return iop->row && iop->row->template_ ? iop->row->template_ : "no instruction";
}

const char *Get_Inst_Name(IOPDesc *iop)
{
    if (!iop) return "no iop";
    return iop->row && iop->row->mnemonic ? iop->row->mnemonic : "no instruction";
}

uint64_t Get_Inst_PC(IOPDesc *iop)
{
    return iop ? iop->fetch.ea : 0;
}

uint64_t Get_Inst_PC_VSID(IOPDesc *iop)
{
    return iop ? iop->fetch.vsid : 0;
}

uint64_t Get_Inst_PC_RPN(IOPDesc *iop)
{
    // The page number counts 4 KB units whatever the page size: address 0x12345678 gives 0x12345.
    // The data address below is treated the same way.
    return iop ? iop->fetch.pa >> 12 : 0;
}

uint8_t Get_Inst_PC_PageSize(IOPDesc *iop)
{
    return iop ? iop->fetch.page_shift : 0;
}

uint64_t Get_Inst_NPC(IOPDesc *iop)
{
    if (!iop) return 0;
    if (cycle_form(iop)) return iop->next_address;
    // A functional record has no next address of its own, so this is the thread's current PC and
    // is meaningful only until the thread moves on.
    return iop->thread ? iop->thread->PC.value : 0;
}

uint64_t Get_Inst_NPC_Predicted(IOPDesc *iop)
{
    if (!iop) return 0;
    // Only cycle form keeps a prediction; otherwise the prediction equals the actual next address.
    return cycle_form(iop) ? iop->expected_next_address : Get_Inst_NPC(iop);
}

uint32_t Get_Inst_ThreadId(IOPDesc *iop)
{
    return iop ? Get_Thread_Id(iop->thread) : 0;
}

int Is_Inst_SimSupport(IOPDesc *iop)
{
    if (!iop || !iop->row || !iop->thread || !iop->thread->machine) return 0;
    // With support switched off in the machine, even the two support rows answer 0.
    if (!iop->thread->machine->enable_sim_support) return 0;
    return iop->row->id == ROW_SUPPORT || iop->row->id == ROW_SUPPORT_HALT;
}

int Is_Inst_Done(IOPDesc *iop)
{
    if (!iop) return 0;
    // Functional records count as done from the start, which the taken and address-valid tests
    // below rely on.
    return cycle_form(iop) ? iop->finished != 0 : 1;
}

int Is_Inst_Branch(IOPDesc *iop)
{
    return (class_of(iop) & CLASS_BRANCH) != 0;
}

int Is_Inst_Unconditional_Branch(IOPDesc *iop)
{
    if (!Is_Inst_Branch(iop)) return 0;
    // BO bits 0x10 and 0x4 together mean that neither the condition nor CTR is tested. BO 20 gives
    // 0x14 and is unconditional; BO 12, a branch on condition true, gives 4 and is not.
    return (iop->word >> 26) == 18 || ((iop->word >> 21) & 0x14) == 0x14;
}

int Is_Inst_Branch_Taken(IOPDesc *iop)
{
    if (!Is_Inst_Branch(iop)) return 0;
    // Opcode 18 is taken by definition, even before it finishes; the outcome of any other branch
    // counts only once the instruction is done.
    return (iop->word >> 26) == 18 || (Is_Inst_Done(iop) && iop->branch_taken == 1);
}

int Is_Inst_VMX(IOPDesc *iop)
{
    return (class_of(iop) & CLASS_VMX) != 0;
}

int Is_Inst_Load(IOPDesc *iop)
{
    return (class_of(iop) & CLASS_LOAD) != 0;
}

int Is_Inst_Store(IOPDesc *iop)
{
    return (class_of(iop) & (CLASS_STORE | CLASS_STORE_2)) != 0;
}

int Is_Inst_Cache(IOPDesc *iop)
{
    return (class_of(iop) & CLASS_CACHE) != 0;
}

int Is_Inst_String(IOPDesc *iop)
{
    return (class_of(iop) & CLASS_STRING) != 0;
}

int Is_Inst_Exception(IOPDesc *iop)
{
    // Looks only at the records still attached to the instruction. FlushException moves them to
    // the thread, so ask before that call.
    return iop && iop->exceptions != nullptr;
}

int Is_Inst_Data_EA_Valid(IOPDesc *iop)
{
    if (!iop) return 0;
    // A finished instruction answers 1 whatever its class, so combine this with the load and store
    // tests before using the address. Until then only loads and stores can have a valid one.
    if (Is_Inst_Done(iop)) return 1;
    if (Is_Inst_Load(iop) || Is_Inst_Store(iop)) return iop->data_ea_valid != 0;
    return 0;
}

int Is_Inst_Data_PA_Valid(IOPDesc *iop)
{
    // A raised exception may mean that translation failed, so the physical address is not offered
    // then.
    return Is_Inst_Data_EA_Valid(iop) && !Is_Inst_Exception(iop);
}

uint64_t Get_Inst_Data_EA(IOPDesc *iop)
{
    return iop ? iop->data.ea : 0;
}

uint64_t Get_Inst_Data_VSID(IOPDesc *iop)
{
    return iop ? iop->data.vsid : 0;
}

uint64_t Get_Inst_Data_RPN(IOPDesc *iop)
{
    return iop ? iop->data.pa >> 12 : 0;
}

uint8_t Get_Inst_Data_PageSize(IOPDesc *iop)
{
    return iop ? iop->data.page_shift : 0;
}

int Is_Mode_Kernel(IOPDesc *iop)
{
    if (!iop || !iop->thread) return 0;
    // Reads MSR without invoking its read triggers, unlike the two relocation tests below.
    // Hypervisor state counts as kernel too, since only PR is tested.
    return (iop->thread->MSR.value & MSR_PR_BIT) == 0;
}

int Is_Data_Relocated(IOPDesc *iop)
{
    if (!iop || !iop->thread) return 0;
    return (thread_msr(iop) & MSR_DR_BIT) != 0;
}

int Is_Inst_Relocated(IOPDesc *iop)
{
    if (!iop || !iop->thread) return 0;
    // A fetch address of 1 marks a fetch without translation. It cannot be mistaken for a real
    // one, because instructions are word aligned.
    return (thread_msr(iop) & MSR_IR_BIT) != 0 && iop->fetch.pa != NO_FETCH_TRANSLATION;
}

uint64_t Get_Inst_SDR1(IOPDesc *iop)
{
    if (!iop || !iop->thread) return 0;
    // The shared processor, where there is one, takes precedence over the thread's own for SDR1.
    ProcessorState *partition =
        iop->thread->shared_processor ? iop->thread->shared_processor : iop->thread->processor;
    return partition ? read64(iop, partition->SDR1) : 0;
}

char *Get_Inst_Name_And_Operand(IOPDesc *iop, char *buffer, int length)
{
    if (!buffer || length <= 0) return buffer;
    // Terminated before the record is tested, so a null record leaves an empty string. A null
    // buffer or a length below 1 is returned untouched.
    buffer[0] = '\0';
    if (!iop) return buffer;
    char text[256] = "";
    const bool wide = iop->thread && (thread_msr(iop) & MSR_SF_BIT);
    disassemble(text, sizeof text, iop, wide ? 1 : 0);
    // Copies through %s so that a percent sign in the text is not taken as a format, and cuts the
    // text to length - 1 characters.
    snprintf(buffer, (size_t)length, "%s", text);
    return buffer;
}

int16_t Get_String_Length(IOPDesc *iop, int read_xer)
{
    if (!Is_Inst_String(iop)) return -1;
    if (iop->row->attributes & II_ATTR_IMMEDIATE_COUNT) {
        int16_t nb = (int16_t)((iop->word >> 11) & 0x1F);
        // The five-bit count cannot express 32, so 0 stands for it; 5 means 5 bytes.
        return nb == 0 ? 32 : nb;
    }
    // Here the length is in XER. A caller that passes 0 for read_xer gets -1, and XER is not
    // marked as read.
    if (!read_xer || !iop->thread) return -1;
    Reg64 &xer = iop->thread->XER;
    // The read is marked even when the value then comes from the record's own XER operand.
    RegBits_Mark(&xer.bits_read, XER_STRING_BITS_READ);
    const uint64_t value = iop->use_slots ? iop->xer_operand : xer.value;
    // The low seven bits hold the byte count, so the result ranges from 0 to 127 and 0 is a real
    // length here.
    return (int16_t)(value & 0x7F);
}

void Get_Inst_Input_Registers(IOPDesc *iop, InstRegisterList *list)
{
    if (!list) return;
    // Cleared before the record is checked, so an unusable record yields an empty list, not the
    // caller's old entries. This also sets up the indexes that Lists needs.
    list->gpr_count = list->fpr_count = list->spr_count = list->vr_count = 0;
    if (!iop || !iop->row || !iop->thread) return;
    Lists out{list};
    const uint64_t c = iop->row->class_flags;
    // The vector class is tested first, so a row that also has the system bit is handled as a
    // vector row.
    if (c & CLASS_VMX)
        input_vector(iop, out, c);
    else if (c & CLASS_SYSTEM)
        input_system(iop, out, c);
    else
        input_other(iop, out, c);
}

void Get_Inst_Output_Registers(IOPDesc *iop, InstRegisterList *list)
{
    if (!list) return;
    list->gpr_count = list->fpr_count = list->spr_count = list->vr_count = 0;
    if (!iop || !iop->row || !iop->thread) return;
    Lists out{list};
    const uint64_t c = iop->row->class_flags;
    if (c & CLASS_VMX) {
        // A vector load always has a target; other rows need a vT operand and must not be stores.
        // Vector rows report this register and nothing else.
        if ((c & CLASS_LOAD) || (has_operand(iop, "vT") && !(c & (CLASS_STORE | CLASS_STORE_2)))) {
            const int n = (int)field_rs(iop->word);
            // The choice here follows use_slots, not the deferred side effects that select the
            // routine for the other classes.
            if (iop->use_slots) {
                out.vr(n, iop->result_gpr2.value);
            } else {
                const Vec128 v = READ_VMXR_SIMPLE(iop, (uint32_t)n, "vT");
                // Element 0 takes the low half and element 1 the high half.
                const uint64_t halves[2] = {v.low, v.high};
                out.vr(n, halves);
            }
        }
        return;
    }
    if (cycle_form(iop))
        output_cycle(iop, out);
    else
        output_functional(iop, out, c);
}
