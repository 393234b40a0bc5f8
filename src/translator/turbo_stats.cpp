// Translator statistics tables.
#include "translator/turbo_stats.h"

#include <cstring>

#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "translator/emat.h"
#include "translator/emat_modes.h"
#include "translator/frame.h"
#include "translator/pturbo_engine.h"
#include "translator/xframe.h"
#include "translator/pturbo_locks.h"

turbo_stats_s turbo_stats;

void turbo_stats_clear(void)
{
    memset(&turbo_stats, 0, sizeof turbo_stats);
}

void turbo_count_one(uint32_t *count)
{
    // The simulating thread sets both flags before it releases the workers and leaves them alone
    // until every worker has reported done; a locked add costs tens of host cycles, and exits that
    // the task hands to the interpreter come millions of times a second.
    if (__atomic_load_n(&pturbo_execution_mode, __ATOMIC_RELAXED) != 0 &&
        __atomic_load_n(&pturbo_solo, __ATOMIC_RELAXED) == 0)
        __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
    else
        __atomic_store_n(count, __atomic_load_n(count, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
}

void turbo_count_reason(int32_t reason)
{
    if (reason >= 0 && reason < TURBO_EXIT_REASONS) turbo_count_one(&turbo_stats.counts.reasons[reason]);
}

void turbo_count_unknown_word(ThreadState *thread, emat_s *fetch_map, uint64_t pc)
{
    if (!fetch_map) return;
    const bool mode64 = (thread->MSR.value & MSR_SF) != 0;
    const xframe *x = emat_xframe(fetch_map, emat_fetch_key(thread, pc), mode64 ? 1 : 0);
    if (!x || !x->frame) return;
    const uint32_t stored = x->words[(pc & 0xFFF) / 4];
    const uint32_t word = x->frame->little_endian ? stored : __builtin_bswap32(stored);
    const InstrInfo *row = Processor_Decode_Instruction(thread->processor, word);
    if (row && row->id < NUM_II_ENTRIES) turbo_count_one(&turbo_stats.counts.unknown_rows[row->id]);
}
