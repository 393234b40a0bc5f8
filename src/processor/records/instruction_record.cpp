// Instruction records: the free list, hand-out and return, blank no-op records, the next
// address and the program-counter write.
#include "processor/records/instruction_record.h"

#include <cstring>

#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "processor/hooks/pturbo_locks.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Hands out instruction records, takes them back on a global last-in, first-out list, and moves
// the program counter on their behalf. A record comes from the list or, when that is empty, from a
// zeroed allocation, and gets the next global sequence number. Returned records stay allocated for
// reuse. The address functions depend on the record's flags: an instruction with deferred effects
// keeps its results in the record, otherwise they go straight to the thread.
IOPDesc *IOP_Free_List = nullptr;
uint64_t IOP_Global_Sequence_Number = 0;
InstrInfo *IOP_Nop_Row = nullptr;

namespace
{

constexpr uint64_t MSR_SF = 0x8000000000000000ull;

// What a new record holds besides zeros: its length, its access descriptors and its own links.
void prepare_new(IOPDesc *iop)
{
    // Expects an already zeroed record. Each descriptor is first overwritten as a whole from
    // INITIAL_AXD, so its back pointer, kind and size have to be set afterwards.
    iop->length = 4;
    iop->fetch = INITIAL_AXD;
    iop->fetch.iop = iop;
    iop->fetch.kind = AXD_KIND_FETCH;
    iop->fetch.size = 4;
    iop->data = INITIAL_AXD;
    iop->data.iop = iop;
    iop->result_gpr1.owner = iop;
    iop->result_gpr2.owner = iop;
    iop->result_cr.owner = iop;
    iop->result_xer.owner = iop;
    iop->result_fpscr.owner = iop;
    // Linked to itself, the record forms a ring of one.
    iop->core_next = iop;
    iop->core_prev = iop;
}

IOPDesc *new_record(ThreadState *thread)
{
    // The allocation lock is taken only for a thread running in pturbo; a null thread allocates
    // without it.
    bool parallel = thread && thread->turbo.in_pturbo;
    if (parallel) pturbo_acquire_malloc_lock();
    IOPDesc *iop = QUARN_ZALLOC(1, IOPDesc);
    if (parallel) pturbo_release_malloc_lock();
    if (iop) prepare_new(iop);
    return iop;
}

} // namespace

uint64_t New_IOP_Global_Sequence_Number(void)
{
    return IOP_Global_Sequence_Number++;
}

IOPDesc *get_Instruction(ThreadState *thread)
{
    IOPDesc *iop = IOP_Free_List;
    if (iop) {
        IOP_Free_List = iop->next_free;
    } else {
        iop = new_record(thread);
        if (!iop) {
            sim_error("Could not allocate an instruction record.");
            return nullptr;
        }
    }
    // Only the fields below are reset. A recycled record keeps whatever its last user left in the
    // others, so a caller that needs them zero must use get_Blank_Instruction.
    iop->next_free = nullptr;
    iop->thread = thread;
    iop->update_form = 0;
    iop->partial_done = 0;
    iop->addr_only = 0;
    iop->core_walk = 0;
    iop->algebraic = 0;
    iop->byte_reversed = 0;
    iop->counter = 0;
    iop->cthread = thread ? thread->cthread : nullptr;
    iop->finished = 0;
    iop->sequence_number = New_IOP_Global_Sequence_Number();
    iop->aux_word = 0;
    return iop;
}

IOPDesc *get_Blank_Instruction(ThreadState *thread)
{
    IOPDesc *iop = get_Instruction(thread);
    if (!iop) return nullptr;
    // Saved across the memset so that the blank record keeps the number it was just given and does
    // not use up a second one.
    CThreadState *cthread = iop->cthread;
    uint64_t sequence = iop->sequence_number;
    memset(iop, 0, sizeof *iop);
    prepare_new(iop);
    iop->thread = thread;
    iop->cthread = cthread;
    iop->sequence_number = sequence;
    return iop;
}

// The contents are not cleared. A record must be returned only once: a second return in a row
// would link it to itself, and the list would keep handing out the same record.
void return_Instruction(IOPDesc *iop)
{
    if (!iop) return;
    iop->next_free = IOP_Free_List;
    IOP_Free_List = iop;
}

// Fills storage the caller provides, without using the free list or taking a sequence number,
// which stays 0.
void INITIAL_IOP(IOPDesc *iop, ThreadState *thread)
{
    memset(iop, 0, sizeof *iop);
    iop->thread = thread;
    iop->cthread = thread ? thread->cthread : nullptr;
    iop->word = NOP_INSTRUCTION_WORD;
    if (IOP_Nop_Row) {
        iop->row = IOP_Nop_Row;
        return;
    }
    // Decoded once and kept; a row decoded before any decoder was selected (row 0) is not kept.
    iop->row = Processor_Decode_Instruction(thread ? thread->processor : nullptr, NOP_INSTRUCTION_WORD);
    if (DecodeInstr) IOP_Nop_Row = iop->row;
}

uint64_t iGET_NEXT_PC(IOPDesc *iop)
{
    // With deferred effects the thread's PC may not be this instruction's address, so its own
    // fetch address is used: 0x1000 with length 4 gives 0x1004.
    uint64_t current = iop->defer_side_effects ? iop->fetch.ea : iop->thread->PC.value;
    return current + iop->length;
}

void IOP_Write_CFAR(IOPDesc *iop, uint64_t address)
{
    if (iop->use_slots) {
        iop->cfar_value = address;
        // The flag marks the value as held, so that even a held address of 0 can be told from
        // none.
        iop->cfar_held = 1;
    } else {
        iSET_CFAR(iop, address);
    }
}

void iSET_PC(IOPDesc *iop, uint64_t address)
{
    ThreadState *thread = iop->thread;
    // The MSR's read triggers run at once, also for an instruction in flight.
    uint64_t msr = thread->MSR.value;
    if (Reg_Read_Triggers_Armed(thread->MSR.trigger)) Invoke_Reg_Read_Triggers(iop, thread->MSR.trigger, msr);
    // Outside 64-bit mode the target is cut to its low 32 bits: 0x100002000 becomes 0x2000.
    if (!(msr & MSR_SF)) address &= 0xFFFFFFFFull;
    // Must come before the PC is written below, because it records the address being left.
    iSET_CFAR(iop, iop->defer_side_effects ? iop->fetch.ea : thread->PC.value);
    // Branch-unit rows (the branches, isel_rslv and the power-saving instructions) read MSR again.
    if (iop->row && (iop->row->optype == OPTYPE_BR || (iop->row->class_flags & II_POWER))) iGET_MSR(iop);
    if (iop->defer_side_effects) {
        // The thread's PC and next_pc stay untouched; the target waits in the record.
        iop->next_address = address;
        return;
    }
    thread->next_pc = address;
    // The PC register takes only the bits its entry mask allows, while next_pc above keeps the
    // address without that mask.
    thread->PC.value = address & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
}
