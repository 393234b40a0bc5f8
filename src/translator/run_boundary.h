// What turbo_go does around each pass of translated code: split and merge CR and XER, the
// deferred FPSCR result class, the SMT priority, the store-routine flag and instruction debugging.
#pragma once

#include <cstdint>

struct ThreadState;
struct xframe;

// Splits CR and XER into the flag bytes that translated code works on.
void jit_before(ThreadState *thread, xframe *x);
// XER from its copy and flag bytes (masked, marked written); the value written.
uint64_t jit_merge_xer(ThreadState *thread);
// Folds them back; returns left unchanged.
uint32_t jit_after(ThreadState *thread, uint32_t left);
// Rebuilds FPSCR[FPRF] from the pending result-class record.
int64_t turbo_update_FPSCR(ThreadState *thread, uint64_t a, uint64_t b, uint64_t c);
// The priority the thread has once the priorities asked for in the pass or task are applied, and
// TSRL as the interpreter reads it then (0 while the thread's SMT is off). Reads the thread alone,
// so that a task of the parallel mode may ask while other threads run.
int32_t turbo_pending_priority(const ThreadState *thread);
uint64_t turbo_pending_tsrl(const ThreadState *thread);
// Takes a priority that translated code gives the thread (nothing for 0 or less) into
// turbo.smt_priority, applied at the pass's or task's end: 1 when it is lowered below 3 (the pass
// ends there, for its halt), 2 at the twentieth priority-2 request in a row
// (turbo.low_priority_count), else 0.
uint64_t turbo_take_priority(ThreadState *thread, int32_t given);
// Applies a changed turbo.smt_priority to the thread; returns the priority. The halt of a lowered
// priority is not made here: its ticks go to turbo.halt_ticks, which the pass or task charges.
int32_t turbo_update_smt_priority(ThreadState *thread);
// turbo.halt_ticks, cleared.
uint64_t turbo_take_halt_ticks(ThreadState *thread);
// True when no thread but this one holds a reservation on the chip's memory map: its stores then
// revoke nothing.
bool turbo_stores_revoke_nothing(ThreadState *thread);
// turbo.simple_stores from the reservations held on the chip's memory map.
void turbo_update_simple_store_flag(ThreadState *thread);
// turbo.writer for the thread's data mode, width and the simple-store flag.
void turbo_update_writer(ThreadState *thread);
// Bits of turbo.xcache_index beside the data routine's index: the parallel mode's routines, and
// the simple writer (the only writer that fills the write cache outside parallel mode).
constexpr int32_t XCACHE_PTURBO_ROUTINES = 64;
constexpr int32_t XCACHE_SIMPLE_WRITER = 128;
// The loaded libraries' instruction counter (counter 0) less one when the exit left the pass's
// last counted instruction to the interpreter, which counts it again.
void trc_uncount_unfinished(int32_t reason);
// Instruction debugging before and after a pass.
void INSTR_DEBUG_BEFORE(ThreadState *thread);
void INSTR_DEBUG_AFTER(ThreadState *thread);
