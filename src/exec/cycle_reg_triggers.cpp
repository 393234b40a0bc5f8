// The register triggers that an instruction in flight in the cycle-level core deferred to its
// completion, fired from its operand and result slots.
#include "exec/cycle_reg_triggers.h"

#include <initializer_list>

#include "exec/instruction_inspection.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_triggers.h"

namespace
{

// Operand-usage bits of the source operands the core read (src_read).
constexpr uint32_t READ_RA = 0x1, READ_RB = 0x2, READ_RS = 0x8;

// True when slot is one of the records the core renamed for this instruction.
bool renamed(const IOPDesc *iop, const IOPResultSlot *slot)
{
    for (const IOPResultSlot *s = iop->rename_list; s; s = s->next)
        if (s == slot) return true;
    return false;
}

} // namespace

void Scan_CycleMode_Reg_Read_Triggers(IOPDesc *iop)
{
    if (!iop || !iop->thread) return;
    ThreadState *thread = iop->thread;
    const uint32_t word = iop->word, used = iop->src_read;
    const struct {
        uint32_t bit;
        const char *operand;
        uint32_t reg;
        const uint64_t *slot;
    } reads[] = {
        {READ_RA, "rA", (word >> 16) & 31, iop->operand_slot1},
        {READ_RB, "rB", (word >> 11) & 31, iop->operand_slot2},
        {READ_RS, "rS", (word >> 21) & 31, iop->operand_slot4},
    };
    for (const auto &read : reads) {
        if (!(used & read.bit) || !Inst_Has_Operand(iop, read.operand)) continue;
        Reg_Trigger_Desc *record = thread->GPR[read.reg].trigger;
        if (Reg_Read_Triggers_Armed(record)) Invoke_Reg_Read_Triggers(iop, record, read.slot[0]);
    }
}

void Scan_CycleMode_Reg_Write_Triggers(IOPDesc *iop)
{
    if (!iop || !iop->thread) return;
    ThreadState *thread = iop->thread;
    // The commit of a GPR result keeps the value it replaced in doubleword 1 of its record: a
    // WRITE or CHANGE trigger fires, as in the other modes, only when the value changes.
    for (IOPResultSlot *slot : {&iop->result_gpr1, &iop->result_gpr2}) {
        if (slot->kind != IOP_RESULT_GPR || slot->arch >= 32 || !renamed(iop, slot)) continue;
        Reg_Trigger_Desc *record = thread->GPR[slot->arch].trigger;
        if (!Reg_Write_Triggers_Armed(record)) continue;
        uint64_t old_value = slot->value[1];
        Invoke_Reg_Write_Triggers(iop, record, &old_value, slot->value[0]);
    }
}
