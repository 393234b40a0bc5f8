// The call-out of the instructions translated code runs through their semantic routines: vector
// instructions that read and write vector registers alone and whose host code would be long (a
// gather of bits by byte indices, shifts of each byte by its own amount), and moves of special
// registers whose routines check facilities (the event-based branch registers, TAR, VRSAVE, DSCR).
#include "decode/instr_info.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "translator/callouts.h"

uint64_t jit_do_semantic(ThreadState *thread, uint64_t row, uint64_t word, uint64_t) noexcept
{
    IOPDesc record;
    INITIAL_IOP(&record, thread);
    record.word = (uint32_t)word;
    record.row = reinterpret_cast<InstrInfo *>(row);
    // The routine moves the next-instruction address as the interpreter's step would; the pass
    // keeps its own.
    const uint64_t next_pc = thread->next_pc;
    record.row->semantic(&record);
    thread->next_pc = next_pc;
    if (!record.exceptions) return 1;
    Discard_Instruction_Bound_Exceptions(&record, 0);
    return 0;
}
