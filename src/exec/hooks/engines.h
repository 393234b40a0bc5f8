// The translator's engines and statistics hooks as the chunk loop calls them: the translated-code
// engines, the instruction profile, the trace library and the instruction mix.
// Declared here for the floors that call it; defined by the translator (turbo_go.cpp,
// pturbo_engine.cpp, fast_interpreter.cpp, imix.cpp) and the trace libraries (trace/trace_lib.cpp,
// trace/inst_profile.cpp).
#pragma once

#include <cstdint>

#include "isa/hooks/trace_events.h"

struct ThreadState;

// Run up to n instructions of translated code (TURBO, mode 8) or the parallel translator's budget
// (PTURBO); each returns the number executed and leaves the stopping instruction to the interpreter.
uint32_t turbo_go(ThreadState *thread, uint32_t n);
uint32_t pturbo_go(ThreadState *thread);
// The cycle from which a PTURBO task in flight runs the thread's instructions that are not counted
// yet (they are counted when the task is harvested); all ones when the thread has no such task.
uint64_t pturbo_uncounted_since(const ThreadState *thread);
// The fast interpreter of LOOSE, FAST and WARMUP (translator/fast_interpreter.cpp): runs a budget
// of n through the effective-address maps, counts and times what it runs, and returns how much of
// the budget it used: one for each instruction it ran itself, the cycles (at least one) of each
// floating-point or vector instruction it handed to the interpreter on the way
// (Interpret_Handed_Over). The instruction it stopped at is left to the one-instruction
// interpreter.
uint32_t fast_go(ThreadState *thread, uint32_t n);
// The chunk loop of a translating mode has interpreted the instruction whose word lies at the host
// address: a translation of its page made from another word there (older code, which the thread
// must not go back to) is dropped. Translations that check their words need it not; the loop calls
// it for those made without ("turbo/standalone"). Defined in translator/page_tables.cpp.
void turbo_interpreted(ThreadState *thread, uint64_t host_address);
// Instruction profile.
int prof_is_on(void);
// The switches behind prof_is_on, TRC_IS_ON and imix_is_on, read inline on the per-instruction path
// of the interpreter (a call each would cost more than the rest of the check).
extern int prof_profiling;
extern int32_t trc_on_count;
extern int32_t trc_bound_functions;
extern int imix_switch;
inline bool prof_is_on_inline()
{
    return prof_profiling != 0;
}
inline bool trc_is_on_inline()
{
    return trc_on_count >= 1 && trc_bound_functions > 0;
}
inline bool imix_is_on_inline()
{
    return imix_switch != 0;
}
// prof_lookup and prof_entry: isa/hooks/trace_events.h.
// Trace library records.
void trc_smt(ThreadState *thread);
void trc_mem(uint64_t ea, prof_entry *entry);
void trc_ins(uint32_t word, uint64_t ea, prof_entry *entry);
// Instruction mix: on, and the operation-kind index of a word.
int imix_is_on(void);
uint32_t turbo_id(uint32_t word);
