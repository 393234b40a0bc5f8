// The call-out of the instructions translated code runs through their semantic routines: vector
// instructions that read and write vector registers alone and whose host code would be long (a
// gather of bits by byte indices, shifts of each byte by its own amount), and moves of special
// registers whose routines check facilities (the event-based branch registers, TAR, VRSAVE, DSCR);
// and floating-point instructions whose FPSCR results translated code does not compute.
#include <xmmintrin.h>

#include "decode/instr_info.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "translator/callouts.h"
#include "translator/run_boundary.h"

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

uint64_t jit_do_fp_semantic(ThreadState *thread, uint64_t row, uint64_t word, uint64_t) noexcept
{
    // An enabled exception with MSR[FE0] or MSR[FE1] set may interrupt after the routine wrote its
    // results, which the interpreter could not redo: left to it before anything is written.
    constexpr uint64_t ENABLES = 0xF8, FE0 = 0x800, FE1 = 0x100;
    if ((thread->FPSCR.value & ENABLES) && (thread->MSR.value & (FE0 | FE1))) return 0;
    // The routine reads and writes the FPSCR itself: the result class a translated instruction
    // left pending goes in first, or it would later overwrite the routine's.
    turbo_update_FPSCR(thread, 0, 0, 0);
    // The routine computes under the host's own rounding controls; the guest's, from the FPSCR's
    // rounding mode (which mtfsf may have changed), hold again for the rest of the pass.
    turbo_s &turbo = thread->turbo;
    _mm_setcsr(turbo.host_mxcsr);
    __asm__ volatile("fldcw %0" : : "m"(turbo.host_fpucw));
    const uint64_t done = jit_do_semantic(thread, row, word, 0);
    const uint32_t rn = (uint32_t)thread->FPSCR.value & 3;
    const uint16_t fpucw = (uint16_t)turbo.fpucw_by_rn[rn];
    _mm_setcsr(turbo.mxcsr_by_rn[rn]);
    __asm__ volatile("fldcw %0" : : "m"(fpucw));
    return done;
}
