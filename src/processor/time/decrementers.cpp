// The lazy decrementer and hypervisor decrementer, their kernel jobs, the chunk caps they impose
// and the decrementer interrupt checks.
#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/interrupt_hooks.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ppc_bits.h"
#include "processor/run/smt.h"
#include "processor/run/thread_run_state.h"
#include "processor/spr/spr_services.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_domain.h"
#include "processor/time/time_registers.h"
#include "runtime/message.h"

namespace
{

constexpr int32_t HV_DECREMENTER_TYPE = 26;
// In time-base cycles, one more than the largest positive DEC (0x7FFFFFFF). A frozen DEC does not
// count down, so the job needs no deadline taken from its value.
constexpr uint32_t FROZEN_DEC_SLEEP = 0x80000000u;

uint64_t ticks_per_tb_cycle(const ProcessorState *core)
{
    return core && core->timebase_domain && core->timebase_domain->ticks_per_cycle
               ? core->timebase_domain->ticks_per_cycle
               : 1;
}

// The current cycle of the core's time-base domain: 0 at tick 0; the error and 0 without a kernel.
uint64_t tb_now(ProcessorState *core)
{
    GenericMachine *machine = core ? core->machine : nullptr;
    if (!machine || !machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    uint64_t tick = machine->tsim->now;
    if (tick == 0) return 0;
    uint64_t per_cycle = ticks_per_tb_cycle(core);
    // Rounds up without forming tick + per_cycle - 1, which could overflow: tick 10 at 4 ticks per
    // cycle gives 2 + 1 = 3.
    return tick / per_cycle + (tick % per_cycle != 0);
}

bool time_frozen_by_option(const ProcessorState *core)
{
    return core && core->options[PO_FREEZE_TIME_BASE_AND_DEC];
}

// HDEC brought up to date.
int32_t current_hdec(ProcessorState *core)
{
    if (time_frozen_by_option(core)) return core->hdec_value;
    uint64_t now = tb_now(core);
    // The counter is stored as a value plus the cycle it was valid at. Arithmetic modulo 2^32
    // gives the wrap of a 32-bit register: value 5 stamped at cycle 100 and read at 108 becomes
    // -3. Value and stamp must change together, or elapsed cycles are counted twice or lost.
    core->hdec_value = (int32_t)((uint32_t)core->hdec_value + (uint32_t)(core->hdec_last_cycle - now));
    core->hdec_last_cycle = now;
    return core->hdec_value;
}

int hdec_interrupt_enabled(ThreadState *thread)
{
    uint64_t msr = thread->MSR.value;
    // MSR[EE] masks the interrupt only in hypervisor state; with MSR[HV] clear it may be taken
    // even when EE is 0.
    bool ee_ok = (msr & MSR_EE) || !(msr & MSR_HV);
    return (thread->LPCR.value & LPCR_HDICE) && ee_ok && thread->pending_HDEC;
}

// Cycles of the time-base domain in cycles of the core's domain.
uint64_t tb_to_core_cycles(ThreadState *thread, uint64_t cycles)
{
    ProcessorState *core = thread->processor;
    return TD_Cross_Domain_Convert(cycles, core->timebase_domain, core->core_domain);
}

// What is left of e after the cycles already spent, at most limit. The first test keeps the
// unsigned subtraction from wrapping: (100, 30, 50) gives 50, (100, 80, 50) gives 20, (100, 120,
// 50) gives 0.
uint64_t cap(uint64_t e, uint64_t spent, uint64_t limit)
{
    if (spent >= e) return 0;
    return e - spent < limit ? e - spent : limit;
}

} // namespace

uint32_t ThreadState__GetDEC(ThreadState *thread)
{
    if (We_are_Assist_Thread(thread)) {
        Stop_One_Assist_Thread(thread, thread);
        return 0;
    }
    DECREMENTER *dec = thread->decrementer;
    if (!dec) return 0;
    // The stamp stays untouched while frozen; ProcessorState_Thaw_Time_Base restamps the
    // decrementer so that the frozen interval is not subtracted later.
    if (time_frozen_by_option(thread->processor) || dec->frozen) return (uint32_t)dec->value;
    uint64_t now = tb_now(thread->processor);
    dec->value = (int32_t)((uint32_t)dec->value + (uint32_t)(dec->last_cycle - now));
    dec->last_cycle = now;
    return (uint32_t)dec->value;
}

void ThreadState__SetDEC(ThreadState *thread, uint32_t value)
{
    if (We_are_Assist_Thread(thread)) {
        Stop_One_Assist_Thread(thread, thread);
        return;
    }
    DECREMENTER *dec = thread->decrementer;
    if (!dec) return;
    int32_t old = (int32_t)ThreadState__GetDEC(thread);
    int32_t v = (int32_t)value;
    // The job may sleep on when a positive DEC is raised, say from 100 to 500: it wakes at the old
    // deadline, finds DEC still positive and sleeps for the rest. Every other write has to cut the
    // sleep short, since the new deadline may be earlier.
    bool wake = !(old > 0 && v > 0 && v > old);
    dec->value = v;
    dec->last_cycle = tb_now(thread->processor);
    // Runs after the store because the check reads DEC again; a negative value written here can
    // interrupt at once.
    CheckForDECInterrupt(thread);
    if (wake && thread->dec_job) job_set(thread->dec_job, 0);
}

void Reset_Decrementer(ThreadState *thread)
{
    if (!thread) return;
    if (DECREMENTER *dec = thread->decrementer) {
        dec->frozen = 0;
        dec->value = 0;
        // With DEC at 0 and stamped now, ThreadState__SetDEC sees an old value that is not
        // positive and therefore wakes the job to take up the new deadline.
        dec->last_cycle = tb_now(thread->processor);
    }
    ThreadState__SetDEC(thread, 0x7FFFFFFF);
}

int enabled_DEC_Interrupt(ThreadState *thread, int may_start)
{
    // The condition is the sign of DEC, so 0 does not count yet and -1 does. This is more than a
    // query: it can enable or start the thread on the way.
    if ((int32_t)ThreadState__GetDEC(thread) >= 0) return 0;
    bool disabled = !SMTA_Check_Thread_Enabled(thread);
    // A thread stopped by a power-saving instruction resumes at 0x100 instead of taking the
    // decrementer interrupt, hence the answer 0 even after a successful start.
    if (disabled && thread->stall_reason == STALL_INSTRUCTION) {
        if (may_start) {
            SMTA_Start_Thread(thread, WAKE_DECREMENTER, 0x100);
            (void)SMTA_Check_Thread_Enabled(thread);
        }
        return 0;
    }
    // This stall ends by enabling the thread where it stands, without a new start address, and
    // does so whatever may_start says.
    if (disabled && thread->stall_reason == STALL_WAITASEC)
        SMTA_Set_Thread_Enabled(thread);
    else if (may_start)
        SMTA_Start_Thread(thread, WAKE_DECREMENTER, 0x100);
    // Read last, because starting a thread replaces its MSR.
    return (thread->MSR.value & MSR_EE) ? 1 : 0;
}

int CheckForDECInterrupt(ThreadState *thread)
{
    if (enabled_DEC_Interrupt(thread, 1) != 1) return 0;
    return interrupt_Decrementer(thread) != nullptr;
}

void ereg_dec_callback(void *argument)
{
    auto *thread = static_cast<ThreadState *>(argument);
    job_s *self = tsim_active_job;
    for (;;) {
        // The sum is made in 64 bits and is the time until DEC reaches -1. DEC 5 sleeps 6 cycles;
        // DEC -1 (0xFFFFFFFF) sleeps 2^32 cycles, a full wrap, where a 32-bit sum would give 0.
        uint64_t cycles = time_frozen_by_option(thread->processor) ? FROZEN_DEC_SLEEP
                                                                    : (uint64_t)ThreadState__GetDEC(thread) + 1;
        // Must precede the wait: a register write sets the job to 0 to break the sleep, and the
        // loop then computes a new deadline.
        job_set(self, 1);
        if (job_wait(self, cycles * ticks_per_tb_cycle(thread->processor))) continue; // re-armed by a write
        if ((int32_t)ThreadState__GetDEC(thread) <= 0) CheckForDECInterrupt(thread);
    }
}

uint64_t ThreadState__GetDecCyclesToInterrupt(ThreadState *thread, uint64_t spent, uint64_t limit)
{
    int32_t d = (int32_t)ThreadState__GetDEC(thread);
    // A negative DEC has already met its interrupt condition, so it sets no further bound on the
    // chunk.
    if (d < 0) return limit;
    return cap(tb_to_core_cycles(thread, (uint64_t)d), spent, limit);
}

uint64_t ThreadState__GetHDecCyclesToInterrupt(ThreadState *thread, uint64_t spent, uint64_t limit)
{
    if (!(thread->LPCR.value & LPCR_HDICE) || !thread->processor) return limit;
    int32_t h = current_hdec(thread->processor);
    if (h < 0) return limit;
    // HDEC interrupts on reaching -1, which is h + 1 time-base cycles away; spent and limit are in
    // core cycles, so the distance is converted first.
    return cap(tb_to_core_cycles(thread, (uint64_t)h + 1), spent, limit);
}

uint32_t ThreadState__DecLimits(ThreadState *thread, uint32_t spent, uint32_t limit)
{
    // The DEC result becomes the limit of the HDEC query, which yields the smaller of both: limit
    // 1000 with DEC 400 and HDEC 250 cycles away gives 250. Neither result exceeds the 32-bit
    // limit, so the casts lose nothing.
    uint32_t dec_cap = (uint32_t)ThreadState__GetDecCyclesToInterrupt(thread, spent, limit);
    return (uint32_t)ThreadState__GetHDecCyclesToInterrupt(thread, spent, dec_cap);
}

uint32_t ProcessorState__GetHDEC(ProcessorState *core)
{
    return (uint32_t)current_hdec(core);
}

void ProcessorState__SetHDEC(ProcessorState *core, uint32_t value)
{
    int32_t v = (int32_t)value;
    // Must come before the store, as the edge is judged against the previously stored value: from
    // non-negative to negative is an edge, from negative to negative is not.
    if (v < 0) CheckForHDECInterrupt(core, core->hdec_value >= 0 ? 1 : 0);
    core->hdec_value = v;
    core->hdec_last_cycle = tb_now(core);
    if (core->hdec_job) job_set(core->hdec_job, 0);
}

void Init_HDecrementer(ProcessorState *core)
{
    if (!core) return;
    // A repeated call keeps the existing job. With time frozen by option no job is made, as HDEC
    // would not move.
    if (!time_frozen_by_option(core) && !core->hdec_job && core->machine && core->machine->tsim) {
        core->hdec_job = job_new(core->machine->tsim, "hdec", h_decrementer_callback, core);
        if (core->hdec_job) job_set(core->hdec_job, 0);
    }
    Reset_HDecrementer(core);
}

void Reset_HDecrementer(ProcessorState *core)
{
    if (!core) return;
    core->hdec_value = 0;
    core->hdec_last_cycle = tb_now(core);
    ProcessorState__SetHDEC(core, 0x7FFFFFFF);
}

void h_decrementer_callback(void *argument)
{
    auto *core = static_cast<ProcessorState *>(argument);
    job_s *self = tsim_active_job;
    for (;;) {
        uint32_t h = (uint32_t)current_hdec(core);
        job_set(self, 1);
        if (job_wait(self, ((uint64_t)h + 1) * ticks_per_tb_cycle(core))) continue;
        // Saved first because current_hdec overwrites the stored value. HDEC 5 sleeps 6 cycles,
        // then stored 5 and current -1 make an edge; a value that was already negative makes none.
        int32_t stored = core->hdec_value;
        int edge = stored >= 0 && current_hdec(core) < 0 ? 1 : 0;
        CheckForHDECInterrupt(core, edge);
    }
}

void CheckForHDECInterrupt(ProcessorState *core, int edge)
{
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++)
        CheckForHDECInterrupt_Thread(&core->threads[i], edge);
}

// pending_HDEC latches the edge, so an interrupt masked at that moment can still be raised by a
// later check with edge 0. A thread that is not SMT-enabled at the edge does not latch it. Nothing
// here clears the latch.
void CheckForHDECInterrupt_Thread(ThreadState *thread, int edge)
{
    if (!thread->pending_HDEC) {
        if (edge != 1 || !SMTA_Check_Thread_Enabled(thread)) return;
        thread->pending_HDEC = 1;
        if (hdec_interrupt_enabled(thread)) interrupt_HV_Decrementer(thread);
        return;
    }
    // An HDEC exception already recorded for the thread must not be raised a second time.
    if (FindException_ByType(thread, HV_DECREMENTER_TYPE)) return;
    if (hdec_interrupt_enabled(thread)) interrupt_HV_Decrementer(thread);
}
