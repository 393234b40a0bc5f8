// The frame of a translated page and the ways out of it: the frame prologue (entry from
// xframe_entry), the page's own 35 exit stubs and its fetch stub, the instruction prologue of each
// slot (trace record, self-modification check, budget test, counting, PC and budget steps,
// debugging), the page end, the exit emitters that jump to a stub, and the guards that test guest
// state and leave when an instruction may not run in translated code.
#pragma once

#include <cstdint>

#include "translator/x86/sink.h"

struct xframe;

// Host addresses of the stubs of the page being translated on this host thread. exit_larx is one
// process-wide variable that every frame prologue overwrites.
extern thread_local uint64_t exit_trap, exit_write, exit_read, exit_align, exit_eao_needed, exit_dcbz,
    exit_bit_accurate, exit_invalid, exit_mode, exit_msr_notdone, exit_delay_1000, exit_priority_low_low,
    exit_priority_change, exit_msr_done, exit_unknown, exit_htm, exit_synch_time, exit_limit, exit_xflush,
    exit_fp, exit_vmx, exit_vsx, exit_little_endian, exit_ta, exit_bogus, exit_load_test_loop_lbz,
    exit_branch_self, exit_interrupt, exit_priv, exit_hyper, exit_fetch, exit_pa_pctrigger, exit_ea_pctrigger,
    exit_msr_w_regtrigger, fetch;
extern uint64_t exit_larx;

// The address of exit_common (the start of the shared stub area).
extern uint64_t exit_common;

// Deferred steps: a slot whose kind keeps to its slot (kind_defers_steps) leaves its PC and budget
// steps to a later slot, which steps for all of them at once; a slot entered from elsewhere with
// steps pending goes through a stub after the page's code that takes them back first, and so does
// a failed self-modification check. steps_deferred is set while such a slot's operation is
// emitted; anything emitted for it that leaves the slot, calls out, reads the PC or budget register
// or translates an address calls jit_need_exact_steps, and the slot is made again with its steps.
extern thread_local int steps_deferred;
extern thread_local int exact_steps_needed;
inline void jit_need_exact_steps(void)
{
    if (steps_deferred) exact_steps_needed = 1;
}

// jcc cc to an exit stub that undoes the slot's step: directly, or in a slot with steps deferred
// through a stub after the page's code that first takes the pending steps and the slot's own.
void jit_exit_jcc(xframe *x, int cc, uint64_t target);
// The steps that code leaving the slot under translation for such a stub takes first: 0 unless the
// slot defers its steps.
int jit_exit_steps(void);
// Adds `add` to the PC step of the current slot's own steps (add rsi, 4n) when they end at
// `at` and the sum fits the step's immediate (a sum of 0 leaves a nop); false when it cannot.
bool jit_fold_into_steps(uint64_t at, int32_t add);

// A compare or record form setting CR field f whose slot's kind ends with that (and leaves rcx
// alone after it), followed in the next slot by a bc that tests a bit of the field and not CTR:
// that bit's number, else -1. The setter then leaves the bit's value in cl (jit_hold_branch_bit),
// and the branch tests cl (jit_take_held_bit says whether it may) instead of the CR byte just
// stored; the branch slot entered other than by falling through loads cl in its entry stub.
int jit_next_branch_bit(xframe *x, int f);
void jit_hold_branch_bit(xframe *x, int bi);
bool jit_take_held_bit(xframe *x, int bi);

// A rarely taken path out of line: jcc cc to code that emit writes after the page's code (given
// data), followed by a jump back to just after the jcc.
using cold_path_emitter = void (*)(xframe *x, int data);
void jit_cold_path(xframe *x, int cc, cold_path_emitter emit, int data);

// The frame prologue, the stubs and the fetch stub; the page's list of in-page jumps starts empty.
void jit_start_frame(xframe *x);
// The instruction prologue of the slot under translation; count is the budget-test limit, or -1
// for no test.
void jit_start_inst(xframe *x, uint32_t word, uint32_t kind, int32_t count);
// The slot of a word that leaves at once with "unknown" (kind 0, detail 0: a zero word, data in
// the page), made while every per-instruction observer is off: the word check and the budget test
// of its prologue, the steps still pending from earlier slots, and a jump to the page's stub of
// such words, which leaves at the word itself (the prologue's steps and the exit's undo cancel and
// are left out). False, with nothing emitted, where the slot needs the general path.
bool jit_unknown_word_slot(xframe *x, uint32_t word, int32_t count);
// Nothing, unless the slot left its steps to a later one and its operation turned out to need them:
// then the slot is made again, stepping.
void jit_end_inst(xframe *x, uint32_t word);
// The steps still pending, the page end (jmp r14), the entry and exit stubs of slots with steps
// pending, and the patching of the page's in-page jumps.
void jit_end_frame(xframe *x);
// Nothing: the no-op ori.
void jit_nop(xframe *x, int ra);

// Exits: a jump to one stub of the page.
void jit_delay_1000(xframe *x);
void jit_branch_self(xframe *x);
void jit_exit_bogus(xframe *x);
void jit_exit_bit_accurate(xframe *x);
void jit_exit_msr_w_regtrigger(xframe *x);
void jit_exit_pa_pctrigger(xframe *x);
void jit_exit_htm(xframe *x);
void jit_exit_invalid(xframe *x);
void jit_exit_mode(xframe *x);
// The jump to "fp" unless the machine's "turbo/fmadd" is on (then nothing).
void jit_check_fmadd(xframe *x);
// The kind and detail into the thread, then the "unknown" exit.
void jit_exit_unknown(xframe *x, uint32_t kind, uint32_t detail);
// After a call-out whose result in r9 decides: 1 goes on, anything else leaves with the "unknown"
// exit of the kind (the call-out changed nothing then).
void jit_unless_one_exit_unknown(xframe *x, uint32_t kind, uint32_t detail);
// The word run by its semantic routine in a call-out (jit_do_semantic), the pass going on when it
// is done; a gate of the routine that raises an interrupt leaves the word to the interpreter with
// the "unknown" exit of the kind and detail (so does a word of no routine, at once).
void jit_semantic_callout(xframe *x, uint32_t word, uint32_t kind, uint32_t detail);
// The same through another call-out of jit_do_semantic's arguments (jit_do_fp_semantic).
void jit_routine_callout(xframe *x, uint32_t word, uint32_t kind, uint32_t detail, const void *callout);
// The budget becomes 0, then the "unknown" exit with kind 0.
void jit_skip(xframe *x);
// The halt code 126 into turbo.support_code, then the "bogus" exit.
void jit_support_halt(xframe *x);
// The support code (GPR3, low word) into turbo.support_code, then the "bogus" exit.
void jit_support(xframe *x);
// An effective-address PC trigger on this slot: with flag, the exit; without, a run-time compare
// of the instruction's own address with ea.
void jit_exit_ea_pctrigger(xframe *x, uint64_t ea, int flag);
// The SMT-priority no-op: the priority call-out and its two done exits; nothing for -1.
void jit_smt_priority(xframe *x, int32_t priority);
// After a priority call-out whose result is in r9: 1 leaves with "priority_change", 2 with
// "priority_low_low" (both done: the instruction has completed).
void jit_priority_exits(xframe *x);

// Guards.
void jit_check_priv(xframe *x);
void jit_check_fp(xframe *x, int flag);
void jit_check_vmx(xframe *x, int flag);
void jit_check_vsx(xframe *x, int flag);
// The processor-compatibility gate of the 2.07 VSX forms: with PCR limiting the level or turning
// VMX or VSX off, the "vsx" exit leaves the instruction (and its problem-state test) to the
// interpreter.
void jit_check_pcr_vsx(xframe *x);
// In problem state, a PCR with any of the bits leaves through the "unknown" exit of the kind (the
// interpreter makes the instruction illegal there).
constexpr uint64_t PCR_V2_05_OFF = 0x2;
void jit_check_pcr_problem_state(xframe *x, uint64_t bits, uint32_t kind);
void jit_check_exceptions_disabled(xframe *x);
void jit_check_ta(xframe *x);
void jit_check_not_ta(xframe *x);
void jit_check_not_le(xframe *x);
void jit_align_check(xframe *x, int reg, uint32_t mask);

// cmp dword [reg], imm32.
void emit_cmp_mem_imm32(sink *s, int reg, uint32_t imm32);
// add rsi, 4n; add edi, -n (n negative: the steps taken back).
void put_steps(sink_bytes &o, int n, int machine64);
