// The move to the next instruction.
#include "processor/regs/iop_registers.h"

// A deferring instruction leaves the thread untouched; otherwise next_pc keeps the full target
// while PC gets the masked one.
void IOP_Set_NIA(IOPDesc *iop, uint64_t target)
{
    if (iop->defer_side_effects) {
        iop->next_address = target;
        return;
    }
    ThreadState *thread = iop->thread;
    thread->next_pc = target;
    thread->PC.value = target & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
}
