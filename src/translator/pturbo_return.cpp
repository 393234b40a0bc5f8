// The way out of translated code in parallel mode: the exit stub suspends the thread's task, or
// leaves turbo_go when the task interprets the instruction the pass left undone.
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "translator/callouts.h"
#include "translator/ptask.h"
#include "translator/pturbo_engine.h"
#include "translator/turbo_reason.h"

uint64_t jit_do_pturbo_return(ThreadState *thread, uint64_t, uint64_t, uint64_t) noexcept
{
    turbo_s &turbo = thread->turbo;
    ptask_s *task = turbo.ptask ? turbo.ptask : current_ptask;
    if (!task) return 0;
    const int code = turbo.reason == EXIT_MFTB ? 3 : turbo.reason == EXIT_LIMIT ? 2 : 1;
    // An instruction the task interprets itself: the stub leaves turbo_go for the task's body, which
    // interprets it and starts another pass, without a trip through the service.
    if (code == 1 && pturbo_interprets_here(thread)) {
        turbo.pturbo_interpret = 1;
        return 1;
    }
    // The time base at once while the task runs alone: the mftb runs again and takes it.
    if (code == 3 && turbo.reason == EXIT_MFTB && pturbo_time_base_here(task)) {
        turbo.trace_address = 1;
        turbo.pturbo_tb_supplied = 1;
        return 0;
    }
    const uint64_t pc = turbo.pc;
    ptask_suspend(task, code);
    // Resumed: the stub goes on at the same guest PC with the budget now in the thread.
    if (turbo.pc != pc) sim_error("PC HAS CHANGED!");
    // The stub enters the instruction's prologue again, which writes the pending instruction record
    // (this very instruction, not yet run) once more: the address 1 keeps that record from the
    // libraries, as at the start of a pass.
    turbo.trace_address = 1;
    turbo.pturbo_tb_supplied = code == 3 && turbo.reason == EXIT_MFTB ? 1 : 0;
    return 0;
}
