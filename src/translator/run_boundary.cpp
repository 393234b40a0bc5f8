// CR, XER, the deferred FPSCR result class and the SMT priority around a pass of translated code.
#include "translator/run_boundary.h"

#include <cstring>

#include "fp/fp160.h"
#include "isa/hooks/smt_priority.h"
#include "isa/hooks/trace_events.h"
#include "processor/hooks/fpscr_text.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/run/smt.h"
#include "runtime/debug.h"
#include "translator/callouts.h"
#include "translator/turbo_go.h"
#include "translator/turbo_reason.h"

namespace
{

constexpr uint64_t FPSCR_FPRF_MASK = 0x1F000;
constexpr uint64_t XER_FLAG_BITS = 0xFF000000;
constexpr int32_t SMT_PRIORITY_LOW = 2;
// The debug category that renders FPSCR on every write; the text is only worth making when it is on.
constexpr int FPSCR_DEBUG = 16;

// Eight flag bytes (0 or 1) for each byte value, the most significant bit first in memory.
struct FlagBytes {
    uint64_t of[256];
    constexpr FlagBytes() : of()
    {
        for (int n = 0; n < 256; n++)
            for (int i = 0; i < 8; i++)
                of[n] |= (uint64_t)((n >> (7 - i)) & 1) << (8 * i);
    }
};
constexpr FlagBytes flag_bytes;

// The byte value of eight flag bytes (the first in memory the most significant bit): one multiply
// gathers the low bit of every byte into the top byte.
inline uint32_t pack_flags(const uint8_t *bytes)
{
    uint64_t v;
    memcpy(&v, bytes, 8);
    return (uint32_t)(((v & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

inline void unpack_flags(uint8_t *bytes, uint32_t value)
{
    memcpy(bytes, &flag_bytes.of[value & 0xFF], 8);
}

} // namespace

void jit_before(ThreadState *thread, xframe *)
{
    turbo_s &turbo = thread->turbo;
    const uint32_t cr = thread->CR.value;
    for (int i = 0; i < 4; i++)
        unpack_flags(&turbo.cr[8 * i], cr >> (24 - 8 * i));
    turbo.in_callout = 0;
    turbo.xer = thread->XER.value;
    unpack_flags(turbo.xer_flags, (uint32_t)(turbo.xer >> 24));
}

uint64_t jit_merge_xer(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    const uint64_t xer = (turbo.xer & ~XER_FLAG_BITS) | (uint64_t)pack_flags(turbo.xer_flags) << 24;
    return tCOOKED_SET_XER(thread, xer, 0);
}

uint32_t jit_after(ThreadState *thread, uint32_t left)
{
    jit_merge_xer(thread);
    uint32_t cr = 0;
    for (int i = 0; i < 4; i++)
        cr = cr << 8 | pack_flags(&thread->turbo.cr[8 * i]);
    tCOOKED_SET_CR(thread, cr, 0);
    return left;
}

int64_t turbo_update_FPSCR(ThreadState *thread, uint64_t, uint64_t, uint64_t)
{
    turbo_s &turbo = thread->turbo;
    if (turbo.pending_fprf_register != -1) {
        uint64_t fpscr = thread->FPSCR.value & ~FPSCR_FPRF_MASK;
        fpscr |= (uint64_t)(micro_DBL_FPRF(turbo.pending_fprf_value, 3) & 0x1F) << 12;
        thread->FPSCR.value = fpscr;
        if (debug_state[FPSCR_DEBUG] > 0) Prepare_FPSCR(fpscr);
        turbo.pending_fprf_register = -1;
    } else if (turbo.pending_fpcc_field != -1) {
        const int f = turbo.pending_fpcc_field & 7;
        uint64_t fpcc = 0;
        for (int i = 0; i < 4; i++)
            fpcc = fpcc << 1 | (turbo.cr[4 * f + i] & 1);
        uint64_t fpscr = (thread->FPSCR.value & ~FPSCR_FPRF_MASK) | fpcc << 12;
        thread->FPSCR.value = fpscr;
        if (debug_state[FPSCR_DEBUG] > 0) Prepare_FPSCR(fpscr);
    }
    turbo.pending_fpcc_field = -1;
    return 0;
}

int32_t turbo_update_smt_priority(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    // The pass asked for priorities in turn and ended at the one that halts it: the one before is
    // the thread's first (it raised the priority or kept it at 3 and above: no halt), so that the
    // halt is measured from it, as the interpreter measures it.
    if (turbo.priority_before > 0 && turbo.priority_before != (int32_t)thread->x_smt_priority &&
        smt_SetPriority_Halt_Left(thread, turbo.priority_before))
        turbo.halt_ticks += SimBogusHalt_Ticks(thread);
    turbo.priority_before = -1;
    if (turbo.smt_priority != (int32_t)thread->x_smt_priority) {
        // A priority lowered below 3 halts the thread. Its delay follows the pass once its
        // instructions are counted (ends the task in the parallel mode): a delay here would let
        // other jobs run in the middle of the pass's accounting, or delay whatever job harvests
        // the task. Requests were checked when made.
        if (turbo.smt_priority > 0 && smt_SetPriority_Halt_Left(thread, turbo.smt_priority))
            turbo.halt_ticks += SimBogusHalt_Ticks(thread);
        turbo.smt_priority = thread->x_smt_priority;
    }
    return turbo.smt_priority;
}

uint64_t turbo_take_halt_ticks(ThreadState *thread)
{
    const uint64_t ticks = thread->turbo.halt_ticks;
    thread->turbo.halt_ticks = 0;
    return ticks;
}

int32_t turbo_pending_priority(const ThreadState *thread)
{
    const turbo_s &turbo = thread->turbo;
    if (turbo.smt_priority > 0 && turbo.smt_priority != (int32_t)thread->x_smt_priority) return turbo.smt_priority;
    return thread->x_smt_internal_priority;
}

uint64_t turbo_pending_tsrl(const ThreadState *thread)
{
    if (!thread->x_smt_enable) return 0;
    return (uint64_t)(turbo_pending_priority(thread) & 7) << TSRL_PRIORITY_SHIFT;
}

uint64_t turbo_take_priority(ThreadState *thread, int32_t given)
{
    turbo_s &turbo = thread->turbo;
    if (given <= 0) return 0;
    if (given == SMT_PRIORITY_LOW)
        turbo.low_priority_count--;
    else
        turbo.low_priority_count = TURBO_LOW_PRIORITY_COUNT;
    const int32_t before = turbo.smt_priority;
    turbo.smt_priority = given;
    // A priority lowered below 3 halts the thread where it is lowered, as in the interpreter: the
    // pass ends after the instruction and charges the halt. Left to the pass's end, a halt came
    // after the rest of the pass, or never where the pass raised the priority again (an idle loop
    // lowers it and raises it again each round: it ran as many instructions as a working thread).
    // In the parallel mode the task ends there, and its harvest applies the priority and the halt.
    if (given < before && given < 3) {
        turbo.priority_before = before;
        return 1;
    }
    if (turbo.low_priority_count <= 0) {
        turbo.low_priority_count = TURBO_LOW_PRIORITY_COUNT;
        return 2;
    }
    return 0;
}

uint64_t jit_set_priority(ThreadState *thread, uint64_t priority, uint64_t, uint64_t) noexcept
{
    IOPDesc record;
    INITIAL_IOP(&record, thread);
    // The priority the no-op gives the thread in the interpreter, on a core of one thread too.
    return turbo_take_priority(thread, SMTA_NOP_Priority(&record, (int32_t)priority));
}

void trc_uncount_unfinished(int32_t reason)
{
    switch (reason) {
    case EXIT_BRANCH_SELF:
    case EXIT_MFTB:
    case EXIT_LIMIT:
    case EXIT_FETCH:
    case EXIT_PRIORITY_CHANGE:
    case EXIT_PRIORITY_LOW_LOW:
    case EXIT_DELAY_1000:
    case EXIT_MSR_DONE:
    case EXIT_XFLUSH:
        break;
    default:
        trc_counts()[0]--;
        break;
    }
}
