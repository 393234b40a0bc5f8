// Thread run states, SMT enable/disable/start, assist-thread stops and split-core switches.
#include "processor/regs/ppc_bits.h"
#include "processor/run/thread_run_state.h"

#include "kernel/counter.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/core_state.h"
#include "processor/hooks/machine_trigger_table.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/handwritten_accessors.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/register_file.h"
#include "processor/run/run_control.h"
#include "processor/run/smt.h"
#include "processor/spr/spr_services.h"
#include "processor/time/time_registers.h"
#include "runtime/callbacks.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"
#include "runtime/triggers.h"
#include "runtime/watch_epoch.h"

namespace
{

// The HID0 masks count bits from the least significant end, so 1 shifted by 36 is the bit the
// header calls HID0 bit 36.
constexpr uint64_t HID0_SMT_SWITCH_ENABLE = 1ull << 36;
constexpr uint64_t HID0_CANCEL_SPLIT = 1ull << 48;
// SPLIT_2 and SPLIT_4 are requests and are cleared once handled. SPLIT_IN_2 and SPLIT_IN_4 record
// the resulting split, and the join tests them.
constexpr uint64_t HID0_SPLIT_4 = 1ull << 51;
constexpr uint64_t HID0_SPLIT_2 = 1ull << 52;
constexpr uint64_t HID0_SPLIT_IN_2 = 1ull << 57;
constexpr uint64_t HID0_SPLIT_IN_4 = 1ull << 61;
// Clears bits 30..27 and 22..16 of the MSR image, which makes room for the wake reason in bits
// 21..18 and the power-saving bits 17..16.
constexpr uint64_t SRR1_WAKE_CLEAR = 0xFFFFFFFF8780FFFFull;
constexpr uint64_t TSCR_DEC_WAKEUP = 1ull << 21;

int smt_mode_error_reported; // the disabled-switch error is reported once per program run

// A thread without a machine counts as not ignoring the bit. When this is true, MSR[WE] changes
// and both SMT disable paths leave the thread as it is.
bool we_bit_ignored(const ThreadState *thread)
{
    return thread->machine && thread->machine->we_bit_ignored;
}

// Runs the thread-state callbacks with (data, thread, old state, new state).
void thread_state_callbacks(ThreadState *thread, uint32_t new_state)
{
    typedef void (*StateFunction)(void *data, ThreadState *thread, int32_t old_state, int32_t new_state);
    // Callers must run this before they store the new state, because the old state passed on is
    // read from x_threadState here.
    for (Callback_Function *f = callBackFunctionLists[CALLBACK_THREAD_SWITCH_STATE].head; f; f = f->next)
        if (f->function)
            reinterpret_cast<StateFunction>(f->function)(f->data, thread, (int32_t)thread->x_threadState,
                                                        (int32_t)new_state);
}

// Fires the machine's run-state trigger with "{sim %s mcm %d cpu %d thread %d}".
void fire_state_trigger(ThreadState *thread, const char *name)
{
    GenericMachine *machine = thread->machine;
    TriggerTable *table = Machine_Trigger_Table(machine);
    // With no table or an empty one, the argument text is never formatted. A missing MCM or
    // processor is reported as number 0.
    if (!table || table->assoc_count == 0) return;
    int chip = thread->mcm ? thread->mcm->number : 0;
    int cpu = thread->processor ? (int)thread->processor->number_in_chip : 0;
    Assoc_Trigger_Fire(table, name, "{sim %s mcm %d cpu %d thread %d}", machine && machine->name ? machine->name : "",
                       chip, cpu, thread->thread_id_in_core);
}

// Shared steps of stalling and waiting: the new state with its reason, unless already in it.
void enter_stopped_state(ThreadState *thread, uint32_t state, int32_t reason, const char *trigger)
{
    // A repeated stall keeps the first reason: a thread stalled with STALL_INSTRUCTION and then
    // stalled by command still reads STALL_INSTRUCTION, which the wake-up checks depend on. The
    // counter and the state notice below are handled either way.
    if (thread->x_threadState != state) {
        thread_state_callbacks(thread, state);
        thread->x_threadState = state;
        thread->stall_reason = reason;
        fire_state_trigger(thread, trigger);
    }
    // The counter is touched only once it is attached to a tsim. It holds 1 while the thread is
    // stopped, and Thread_RunState sets it back to 0.
    if (thread->wake_counter.tsim) counter_set(&thread->wake_counter, 1);
    Thread_changing_state(thread);
}

// The SMT mode for the highest-numbered enabled thread b - 1; 0 for "unchanged".
uint32_t smt_mode_for(uint32_t b)
{
    // Modes exist only for 1, 2, 4 and 8 threads, so b is rounded up: 3 gives SMT4 and 6 gives
    // SMT8. No enabled thread (b = 0) gives SMT1, and more than 8 gives 0.
    if (b <= 1) return SMT_MODE_1;
    if (b == 2) return SMT_MODE_2;
    if (b <= 4) return SMT_MODE_4;
    if (b <= 8) return SMT_MODE_8;
    return 0;
}

// Picks the mode from the highest enabled thread number, not from how many are enabled: with only
// threads 0 and 5 on, b is 6 and the mode SMT8. It is called only when a thread is enabled, so
// disabling one does not lower the mode here.
void smt_DetermineMode(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    uint32_t b = 0;
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++)
        if (core->threads[i].x_smt_enable) b = i + 1;
    uint32_t mode = smt_mode_for(b);
    if (mode == 0) return;
    if (smt_ModeSwitchEnabled(thread)) {
        core->smt_mode = mode;
        return;
    }
    // With switching disabled the mode stays as it is. That is an error only when the enabled
    // threads need a larger mode; a smaller need fits in the current one.
    if (mode > core->smt_mode && !smt_mode_error_reported) {
        smt_mode_error_reported = 1;
        sim_error("smt_DetermineMode: old_mode = %d, and enabled thread %d -> mode %d but switching disabled\n",
                  (int)core->smt_mode, (int)b - 1, (int)mode);
    }
}

// Only sleep and winkle have events; other modes pass through silently. Entry is reported after
// the stall, exit before the thread runs again.
void power_event(ThreadState *thread, int32_t mode, bool enter)
{
    if (mode == POWER_SLEEP)
        enter ? Event_Sleep_Enter_Inst(thread) : Event_Sleep_Exit_Inst(thread);
    else if (mode == POWER_WINKLE)
        enter ? Event_Winkle_Enter_Inst(thread) : Event_Winkle_Exit_Inst(thread);
}

void write_apscr(ThreadState *thread, uint64_t value)
{
    thread->APSCR.value = value & Register_Entry_Mask(thread->APSCR.rfe);
    thread->APSCR.written = 1;
}

// The starter's next_assist is the head of the list and each assist's next_assist is the link to
// the next. Stopped assists may still be linked, so the state is tested and not just the presence
// of an entry.
bool has_running_assist(const ThreadState *starter)
{
    for (const ThreadState *a = starter->next_assist; a; a = a->next_assist)
        if (a->x_threadState == CPU_RUNNING) return true;
    return false;
}

} // namespace

void Thread_RunState(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    // The PURR adjustment, the machine notice and the callbacks come before the assignment, while
    // x_threadState still holds the old state. The trigger fires after it.
    if (thread->x_threadState != CPU_RUNNING) {
        Adjust_PURR_Values(thread);
        GenericMachine__ThreadGoingActive(thread->machine, thread);
        thread_state_callbacks(thread, CPU_RUNNING);
        thread->x_threadState = CPU_RUNNING;
        thread->stall_reason = STALL_NA;
        fire_state_trigger(thread, "THREAD_RUN");
    }
    // Done even for a thread that was already running, so a thread leaves here SMT-enabled
    // whichever path called.
    thread->x_smt_enable = 1;
    Watch_Changed();
    if (thread->wake_counter.tsim) counter_set(&thread->wake_counter, 0);
    // Only a stalled processor is restarted. One in another state, such as not booted, is left
    // alone.
    if (core && core->x_cpuState == CPU_STALLED) CPU_RunState(core, "Thread_RunState");
    if (core && core->x_cpuState != CPU_NOT_BOOTED) Thread_changing_state(thread);
}

void Thread_StallState(ThreadState *thread, const char *, int32_t reason)
{
    // The accounting applies only when leaving the running state, so it must precede
    // enter_stopped_state, which overwrites that state.
    if (thread->x_threadState == CPU_RUNNING) {
        Adjust_PURR_Values(thread);
        GenericMachine__ThreadGoingInactive(thread->machine, thread);
    }
    enter_stopped_state(thread, CPU_STALLED, reason, "THREAD_STALL");
    ProcessorState *core = thread->processor;
    if (!core) return;
    // This thread already counts as stalled here. A single running or waiting sibling keeps the
    // processor up; when all are stalled, the processor stalls too.
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++) {
        uint32_t state = core->threads[i].x_threadState;
        if (state == CPU_RUNNING || state == CPU_WAIT) return;
    }
    CPU_StallState(core, "Thread_StallState");
}

void Thread_WaitState(ThreadState *thread, const char *, int32_t reason)
{
    // Unlike a stall, waiting neither tells the machine that the thread goes inactive nor looks at
    // the siblings.
    if (thread->x_threadState == CPU_RUNNING) Adjust_PURR_Values(thread);
    enter_stopped_state(thread, CPU_WAIT, reason, "THREAD_WAIT");
}

void Thread_StallFromInst(ThreadState *thread, const char *text, int32_t power_mode)
{
    // Stored even if the thread is already stalled. smt_ThreadEnable reads it later to choose the
    // matching exit event.
    thread->power_mode = power_mode;
    Thread_StallState(thread, text, STALL_INSTRUCTION);
}

void wait_lost_reservation_callback(void *data)
{
    auto *thread = static_cast<ThreadState *>(data);
    // The reason is checked as well as the state, because the thread may meanwhile have been
    // stalled for something else, which a lost reservation must not end.
    if (thread && thread->x_threadState == CPU_STALLED && thread->stall_reason == STALL_WAITRSV)
        Thread_RunState(thread);
}

void Update_RunState_for_MSR_change(ThreadState *thread, uint64_t old_msr, uint64_t new_msr)
{
    ProcessorState *core = thread->processor;
    if ((core && core->options[PO_RESERVE_MSR_WE_BIT]) || we_bit_ignored(thread)) return;
    // The exclusive-or finds a change of WE, so an MSR write that leaves the bit as it was neither
    // stalls nor runs the thread.
    if (!((old_msr ^ new_msr) & MSR_WE)) return;
    if (new_msr & MSR_WE)
        Thread_StallState(thread, "MSR[WE]", STALL_MSR_WE);
    else
        Thread_RunState(thread);
}

int smt_ModeSwitchEnabled(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    // Without the option, HID0 is not consulted. The thread must have a processor, as it is
    // dereferenced unchecked.
    if (!core->options[PO_HID_ENABLE_SMT_MODE_SWITCH]) return 1;
    uint64_t hid0 = COOKED_GET_HID0(thread, 0);
    return (hid0 & HID0_SMT_SWITCH_ENABLE) ? 1 : 0;
}

int smt_ThreadEnable(ThreadState *thread)
{
    // A manual disable outranks SMT control and holds until LIBSIM__EnableThread clears it.
    if (thread->manual_disable) {
        sim_warning(0, "Ignoring attempt to turn on thread %s which is manually disabled", thread->name);
        return 0;
    }
    // The exit event must come before Thread_RunState, which replaces the stall reason with
    // STALL_NA and so loses the sign of a power-saving stop.
    if (thread->x_threadState == CPU_STALLED && thread->stall_reason == STALL_INSTRUCTION)
        power_event(thread, thread->power_mode, false);
    // Set before the mode is determined, since that scan reads the flag. Enabling thread 2 beside
    // thread 0 then gives b = 3 and SMT4; without the flag the scan would still see only thread 0.
    thread->x_smt_enable = 1;
    Watch_Changed();
    smt_DetermineMode(thread);
    Thread_RunState(thread);
    smt_SetPriority(thread, 4);
    return 1;
}

int smt_ThreadDisable(ThreadState *thread, IOPDesc *)
{
    // The 0 return means that nothing was changed, including for a thread that was already
    // disabled.
    if (!thread->x_smt_enable || we_bit_ignored(thread)) return 0;
    thread->x_smt_enable = 0;
    Watch_Changed();
    // The cycle-level core hears of the disable through the stall's state change.
    Thread_StallState(thread, "SMT control", STALL_SMT_CONTROL);
    DefineThreadTimeQuantums();
    return 1;
}

void Thread_Stop_At_Program_End(ThreadState *thread)
{
    if (!thread || !Thread_Can_Run(thread)) return;
    // Waiting, not stalled: a core whose threads all stall powers down and loses their registers,
    // which still hold what the program left (its exit status among them).
    Thread_WaitState(thread, "program end", STALL_PROGRAM_END);
    // A thread that waited for an interrupt to wake it (a power-saving instruction) waits no more.
    thread->stall_reason = STALL_PROGRAM_END;
    // Cleared directly because smt_ThreadDisable would stall the thread, or do nothing when the WE
    // bit is ignored. With the flag off, a later smt_ThreadStart reaches its program-end test
    // instead of the priority boost.
    thread->x_smt_enable = 0;
    Watch_Changed();
    DefineThreadTimeQuantums();
}

int SMTA_Stop_Thread(ThreadState *thread)
{
    IOPDesc iop{};
    iop.thread = thread;
    return smt_ThreadDisable(thread, &iop);
}

int smt_InstThreadDisable(IOPDesc *iop, int32_t power_mode)
{
    ThreadState *thread = iop->thread;
    if (!thread->x_smt_enable || we_bit_ignored(thread)) return 0;
    // Must be cleared before the join is tried: the join counts enabled threads and needs exactly
    // one left, not including this one.
    thread->x_smt_enable = 0;
    Watch_Changed();
    smt_PerformLPAR_2_4_To_1(thread);
    Thread_StallFromInst(thread, "Stall instruction", power_mode);
    power_event(thread, power_mode, true);
    DefineThreadTimeQuantums();
    return 1;
}

int SMTA_Inst_Stop_Thread(IOPDesc *iop, int32_t power_mode)
{
    return smt_InstThreadDisable(iop, power_mode);
}

int smt_ThreadStart(ThreadState *thread, int32_t reason, uint64_t address)
{
    // An enabled thread is not redirected: PC, SRR0 and SRR1 stay untouched and only the priority
    // may rise, by reason. Other reasons do nothing.
    if (thread->x_smt_enable) {
        if (reason == WAKE_DECREMENTER)
            smt_BoostPriority(thread, 2);
        else if (reason == WAKE_SYSTEM_RESET)
            smt_BoostPriority(thread, 3);
        else if (reason == WAKE_EXTERNAL)
            smt_BoostPriority(thread, 1);
        return 0;
    }
    // The threads of a program that has ended wake for no interrupt: only a start asked for
    // ("start_thread") runs one again.
    if (thread->stall_reason == STALL_PROGRAM_END && reason != WAKE_START) return 0;
    ProcessorState *core = thread->processor;
    uint64_t lpcr = thread->LPCR.value;
    // The LPCR wake bits mainly gate threads stopped by a power-saving instruction. A thread
    // disabled through SMT control is not held back by them.
    bool power_stall = thread->stall_reason == STALL_INSTRUCTION;
    switch (reason) {
    case WAKE_SYSTEM_RESET:
        break;
    case WAKE_DECREMENTER: {
        bool dec_may_wake = core->options[PO_DEC_CANNOT_WAKEUP_THREAD] || (core->TSCR.value & TSCR_DEC_WAKEUP);
        if (thread->rtas_stopped || !dec_may_wake) return 0;
        // STALL_WAITASEC is gated like a power-saving stop here, but not for external interrupts
        // below.
        if ((power_stall || thread->stall_reason == STALL_WAITASEC) && !(lpcr & LPCR_WAKE_ON_DEC)) return 0;
        break;
    }
    case WAKE_EXTERNAL:
        if (power_stall && !(lpcr & LPCR_WAKE_ON_EXTERNAL)) return 0;
        break;
    case WAKE_MACHINE_CHECK:
        if (power_stall && !(lpcr & LPCR_WAKE_ON_UNSTOPPED)) return 0;
        // WAKE_MACHINE_CHECK is -1, and its low four bits would put 15 in SRR1, so it is recorded
        // as 0. The change comes after the program-end test, so a machine check cannot pass there
        // as a start by command.
        reason = WAKE_START;
        break;
    default:
        break;
    }
    // smt_ThreadEnable would refuse too, but only after SRR0, SRR1 and PC had been overwritten.
    // Testing here leaves a refused thread's registers intact.
    if (thread->manual_disable) {
        sim_warning(0, "Ignoring attempt to turn on thread %s which is manually disabled", thread->name);
        return 0;
    }
    uint64_t pc = thread->PC.value;
    if (core->options[PO_POWERPC_V2]) {
        // Outside 64-bit mode only the low 32 bits form the address: a PC of 0x100001003 becomes
        // 0x1003, then 0x1000 once aligned.
        if (!(thread->MSR.value & MSR_SF)) pc &= 0xFFFFFFFFull;
        pc &= ~3ull;
    }
    thread->SRR0.value = pc & Register_Entry_Mask(thread->SRR0.rfe) & ~3ull;
    thread->SRR0.written = 1;
    // The old MSR is the base, so this must precede Set_Initial_MSR. The reason lands in bits
    // 21..18: a decrementer wake-up (6) contributes 0x180000.
    uint64_t srr1 = (thread->MSR.value & SRR1_WAKE_CLEAR) | ((uint64_t)(reason & 0xF) << 18);
    // Bits 17..16 tell the power-saving modes apart: 2 for nap, 1 for doze, 3 for sleep and
    // winkle. Bit 12 (ME) is set in all of them, while bit 1 (RI) is set for nap and doze but
    // cleared for the deeper two. A decrementer wake-up from nap thus adds 0x1A1002.
    switch (Thread_Power_Mode(thread)) {
    case POWER_NAP:
        srr1 |= 0x21002;
        break;
    case POWER_DOZE:
        srr1 |= 0x11002;
        break;
    case POWER_WINKLE:
    case POWER_SLEEP:
        srr1 = (srr1 | 0x31000) & ~2ull;
        break;
    default:
        break;
    }
    thread->SRR1.value = srr1 & Register_Entry_Mask(thread->SRR1.rfe);
    thread->SRR1.written = 1;
    // Keeps the address as given, while PC receives it cut to the register's mask.
    thread->restart_address = address;
    thread->PC.value = address & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
    Set_Initial_MSR(thread);
    return smt_ThreadEnable(thread);
}

int SMTA_Start_Thread(ThreadState *thread, int32_t reason, uint64_t address)
{
    return smt_ThreadStart(thread, reason, address);
}

extern "C" int32_t LIBSIM__Thread_SetRunMode(ThreadState *thread, int32_t on)
{
    if (on) {
        if (!thread->x_smt_enable) smt_ThreadEnable(thread);
    } else if (thread->x_smt_enable) {
        SMTA_Stop_Thread(thread);
    }
    // Returns the resulting state, not the request: switching on a manually disabled thread still
    // answers 0.
    return (int32_t)thread->x_smt_enable;
}

extern "C" int LIBSIM__DisableThread(ThreadState *thread)
{
    if (!thread->processor || !thread->mcm) return 0;
    thread->manual_disable = 1;
    Watch_Changed();
    // Only a running thread is stalled. x_smt_enable is left set, so the thread still counts when
    // the SMT mode is determined.
    if (thread->x_threadState == CPU_RUNNING) Thread_StallState(thread, "TCL command", STALL_TCL_COMMAND);
    return 1;
}

extern "C" int LIBSIM__EnableThread(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    if (!core || !thread->mcm) return 0;
    thread->manual_disable = 0;
    Watch_Changed();
    ProcessorState_Thaw_Time_Base(core);
    if (core->x_cpuState != CPU_RUNNING) CPU_RunState(core, "LIBSIM__EnableThread");
    if (thread->x_threadState != CPU_RUNNING) {
        // A thread in some other state, such as waiting, passes through stalled first. If that
        // stalls the processor again, Thread_RunState restarts it.
        if (thread->x_threadState != CPU_STALLED) Thread_StallState(thread, "Initial state", STALL_INITIAL_STATE);
        Thread_RunState(thread);
    }
    return 1;
}

int Stop_One_Assist_Thread(ThreadState *stopper, ThreadState *assist)
{
    if (!assist) return 0;
    Thread_StallState(assist, "Stop Assist Thread", STALL_ASSIST_STOPPED);
    ThreadState *starter = assist->assist_parent;
    // Stopping another thread's assist only draws a warning; the stop goes ahead.
    if (stopper != assist && stopper != starter)
        sim_warning(0, "Thread %s is stopping assist thread %s, started by %s", stopper ? stopper->name : "",
                    assist->name, starter ? starter->name : "");
    // The walk holds the address of the link rather than the entry, so removing the head and
    // removing a later assist are the same assignment.
    if (starter) {
        ThreadState **link = &starter->next_assist;
        while (*link && *link != assist) link = &(*link)->next_assist;
        if (!*link) {
            sim_panic("Assist thread lists screwy");
        }
        *link = assist->next_assist;
    }
    // Cleared only after the link before it has taken over the rest of the list.
    assist->next_assist = nullptr;
    assist->assist_parent = nullptr;
    assist->is_assist_thread = 0;
    write_apscr(assist, assist->APSCR.value | 0x20);
    if (starter) {
        // The stopped assist is already unlinked, so this asks about the others. While one still
        // runs, the starter only gets bit 6 (0x40).
        if (has_running_assist(starter)) {
            write_apscr(starter, starter->APSCR.value | 0x40);
        } else {
            starter->assist_thread_running = 0;
            uint64_t pc_bits = (assist->PC.value >> 2) & 0xFFFF; // PC bits 17..2
            // After the last running assist, the mask clears bits 31..16 and bit 6, and the
            // stopped PC fills the upper field. A PC of 0x10001234 gives 0x048D, stored as
            // 0x048D0000.
            write_apscr(starter, (starter->APSCR.value & 0xFFFFFFFF0000FFBFull) | (pc_bits << 16));
        }
    }
    return 0;
}

int Stop_All_Assist_Threads(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // Each round takes the head off, running or not, until no running assist is left. Stopped
    // assists behind the last running one stay linked.
    while (thread->next_assist && has_running_assist(thread)) {
        ThreadState *head = thread->next_assist;
        Stop_One_Assist_Thread(thread, head);
    }
    return 0;
}

int smt_TestPerformLPAR_1_To_2_4_Switch(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    if (!core || !core->options[PO_GLENT_EN_4_LPAR_SYSTEM]) return 0;
    uint64_t hid0 = core->HID0.value;
    // A cancel wins over a split request made in the same value and drops both request bits.
    if (hid0 & HID0_CANCEL_SPLIT) {
        core->HID0.value = hid0 & ~(HID0_SPLIT_2 | HID0_SPLIT_4);
        return 0;
    }
    if (!(hid0 & (HID0_SPLIT_2 | HID0_SPLIT_4))) return 0;
    uint64_t result = Switch_LPAR_Mode_1_To_Multi(core, hid0);
    // The switch returns HID0 with the request still in it. Clearing it here keeps the same
    // request from being carried out again at the next test.
    core->HID0.value = result & ~(HID0_SPLIT_2 | HID0_SPLIT_4);
    return 1;
}

uint64_t Switch_LPAR_Mode_1_To_Multi(ProcessorState *core, uint64_t hid0)
{
    int32_t count;
    uint32_t per_subcore;
    uint64_t split_bit;
    // The two-way request is tested first, so it wins if both are set. Each case gives eight
    // threads in total: 2 groups of 4, or 4 groups of 2.
    if (hid0 & HID0_SPLIT_2) {
        count = 2;
        per_subcore = 4;
        split_bit = HID0_SPLIT_IN_2;
    } else if (hid0 & HID0_SPLIT_4) {
        count = 4;
        per_subcore = 2;
        split_bit = HID0_SPLIT_IN_4;
    } else {
        return 4;
    }
    core->partition_count = count;
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++) {
        ThreadState *t = &core->threads[i];
        // Consecutive threads share a group. Thread 5 becomes thread 1 of group 1 in a two-way
        // split, and thread 1 of group 2 in a four-way split.
        uint32_t g = i / per_subcore;
        ProcessorState *view = g < (uint32_t)PARTITION_VIEW_COUNT ? core->partition_views[g] : nullptr;
        // A group without a view keeps its previous shared processor, though its threads still get
        // their new numbers.
        if (view) t->shared_processor = view;
        t->thread_id_in_partition = (int32_t)(i % per_subcore);
        t->partition_index = (int32_t)g;
        LPAR_CORRECT_RTI(t->shared_processor, t);
    }
    ProcessorState__UpdateTB(core);
    core->HID0.value = hid0 | split_bit;
    core->HID0.written = 1;
    return core->HID0.value;
}

int smt_PerformLPAR_2_4_To_1(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    // The processor is tested first because smt_ModeSwitchEnabled dereferences it.
    if (!core || !core->options[PO_GLENT_EN_4_LPAR_SYSTEM] || !smt_ModeSwitchEnabled(thread)) return 0;
    if (!(core->HID0.value & (HID0_SPLIT_IN_2 | HID0_SPLIT_IN_4))) return 0;
    // Only the joining core's own enabled threads count.
    uint32_t enabled = 0;
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++)
        if (core->threads[i].x_smt_enable) enabled++;
    // If threads 0 and 3 are enabled and thread 3 naps, its flag is already off, the count is 1
    // and the core joins. With two or more left, or none, it stays split.
    if (enabled != 1) return 0;
    Switch_LPAR_Mode_Multi_To_1(core);
    return 1;
}
