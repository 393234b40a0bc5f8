// Thread priority requests (see isa/hooks/smt_priority.h).
#include "isa/hooks/smt_priority.h"

#include "interrupts/instruction_raisers.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/smt.h"

namespace
{

constexpr uint32_t TSCR_USER_PRIORITIES = 0x8000;
constexpr uint32_t TSCR_SUPERVISOR_PRIORITIES = 0x10000;

} // namespace

// Returns the name of the privilege level that permits the request, or null when it is refused;
// callers here test only for null.
const char *SMTA_Check_Priority(IOPDesc *iop, int32_t priority)
{
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread->processor;
    if (!core || core->num_threads <= 1 || priority <= 0) return nullptr;
    uint64_t msr = iGET_MSR(iop);
    // Hypervisor state needs HV set and PR clear, and gets any positive priority without a look at
    // TSCR.
    if ((msr & MSR_HV) && !(msr & MSR_PR)) return "hypervisor";
    uint32_t tscr = tCOOKED_GET_TSCR(thread, 0);
    // With their TSCR bit set, problem state may ask for 2 to 4 and supervisor state for 1 to 6. A
    // request for 7 therefore passes only in hypervisor state.
    if (msr & MSR_PR)
        return (tscr & TSCR_USER_PRIORITIES) && priority >= 2 && priority <= 4 ? "user" : nullptr;
    return (tscr & TSCR_SUPERVISOR_PRIORITIES) && priority <= 6 ? "supervisor" : nullptr;
}

void SMTA_Adjust_Priorities(IOPDesc *iop, int32_t priority)
{
    if (iop && iop->thread && SMTA_Check_Priority(iop, priority)) smt_SetPriority(iop->thread, priority);
}

void SMTA_Adjust_Priorities_for_NOP(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    const uint32_t rs = (word >> 21) & 0x1F;
    // Only the form with three equal register fields is a hint: "or 1,1,1" goes on, "or 1,2,1"
    // returns.
    if (rs != ((word >> 16) & 0x1F) || rs != ((word >> 11) & 0x1F)) return;
    ProcessorState *core = iop->thread->processor;
    if (!core || core->num_threads < 2) return;
    int32_t priority = SMTA_CONVERT_OR_VALUE(rs);
    if (priority > 0) SMTA_Adjust_Priorities(iop, priority);
}

// Predicts the resulting priority without setting it through the SMT path; -1 means no change.
int32_t SMTA_NOP_Priority(IOPDesc *iop, int32_t priority)
{
    // As core_or runs it: the SMT request of a core of several threads, then the hint's own rule,
    // whose TSRL write has the last word.
    const int32_t hinted = GLENT_Thread_Priority(iop, priority);
    if (hinted > 0) return hinted;
    ProcessorState *core = iop->thread->processor;
    if (core && core->num_threads > 1 && SMTA_Check_Priority(iop, priority)) return priority;
    return -1;
}
