// SMT state, thread priorities and thread run-state names.
#include "processor/run/smt.h"

#include "processor/config/option.h"
#include "processor/hooks/cycle_core_smt.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/register_file.h"
#include "runtime/message.h"
#include "runtime/watch_epoch.h"

namespace
{

// Exception types that boost a thread's priority.
enum : int32_t {
    EXC_PERF_MONITOR = 5,
    EXC_SYSTEM_RESET = 6,
    EXC_MACHINE_CHECK = 7,
    EXC_EXTERNAL = 17,
    EXC_DECREMENTER = 18,
    EXC_HV_DECREMENTER = 26,
    EXC_HMI = 39,
};

constexpr uint32_t TSCR_BOOST_ENABLE = 0x80000; // bit 19
constexpr uint64_t HID0_SPLIT_IN_TWO = 1ull << 57;
constexpr uint64_t HID0_SPLIT_IN_FOUR = 1ull << 61;
constexpr uint64_t TST_MASK = 0xFFFFF;
// Thread k uses CTRL bits 15-k and 23-k, so k may go up to 7: a ninth thread's enable bit would be
// 23-8 = 15, the run latch bit of thread 0.
constexpr int MAX_CTRL_THREADS = 8;

} // namespace

// The store neither stops nor parks a job itself. Check_Can_Run reads the flag, so a disable takes
// effect when the thread's job next passes that gate.
void Thread_Set_Manual_Disable(ThreadState *thread, uint32_t flag)
{
    thread->manual_disable = flag;
    Watch_Changed();
}

uint32_t Thread_Check_Manual_Disable(ThreadState *thread)
{
    return thread->manual_disable;
}

extern "C" int32_t LIBSIM__Thread_GetRunMode(ThreadState *thread)
{
    return thread->manual_disable ? 0 : (int32_t)thread->x_smt_enable;
}

// The 0 for other run states equals STALL_NA, which Thread_StallReasonName turns into "NA".
int32_t Thread_StallReason(ThreadState *thread)
{
    if (thread->x_threadState == CPU_STALLED || thread->x_threadState == CPU_WAIT)
        return thread->stall_reason;
    return 0;
}

int32_t Thread_Power_Mode(ThreadState *thread)
{
    return thread->stall_reason == STALL_INSTRUCTION ? thread->power_mode : POWER_ACTIVE;
}

const char *Thread_StallReasonName(int32_t reason, int32_t power_mode)
{
    // Indexed directly by the stall reason, so the order must follow the STALL_ enum from 0
    // (STALL_NA) to 14 (STALL_SCOM_THRCTL): entry 12 is "wait instruction".
    static const char *const names[] = {
        "NA",   "Initial state", "TCL command",      "End of trace",        "MSR[WE]",
        "CCR0", "ACS de-select", "SMT control",      "Stop command",        "ATTN instruction",
        "RTAS", "TEN register",  "wait instruction", "waitrsv instruction", "SCOM THRCTL",
    };
    if (reason >= 0 && reason < (int32_t)(sizeof names / sizeof names[0])) return names[reason];
    if (reason == STALL_WAITASEC) return "waitasec instruction";
    if (reason == STALL_PROGRAM_END) return "program ended";
    if (reason != STALL_INSTRUCTION) return "Unknown";
    // Only STALL_INSTRUCTION gets here. A power mode without a case of its own still gives the
    // general text, so the result is never null.
    switch (power_mode) {
    case POWER_WINKLE:
        return "Stall instruction: winkle";
    case POWER_SLEEP:
        return "Stall instruction: sleep";
    case POWER_NAP:
        return "Stall instruction: nap";
    case POWER_DOZE:
        return "Stall instruction: doze";
    default:
        return "Stall instruction";
    }
}

const char *Power_Mode_Name(int32_t mode)
{
    switch (mode) {
    case POWER_OFF:
        return "POWER_OFF";
    case POWER_WINKLE:
        return "WINKLE";
    case POWER_SLEEP:
        return "SLEEP";
    case POWER_NAP:
        return "NAP";
    case POWER_DOZE:
        return "DOZE";
    case POWER_ACTIVE:
        return "ACTIVE_POWER";
    default:
        return "Unknown";
    }
}

const char *Thread_State_Name(int32_t state)
{
    switch (state) {
    case CPU_NOT_BOOTED:
        return "not booted";
    case CPU_CHECKSTOP:
        return "checkstop";
    case CPU_STALLED:
        return "stalled";
    case CPU_RUNNING:
        return "running";
    default:
        return "unknown";
    }
}

// Takes the mode code, not a thread count: code 3 is SMT_MODE_4 and gives "SMT4".
const char *Prepare_SMT_Mode(uint32_t mode)
{
    switch (mode) {
    case SMT_MODE_0:
        return "SMT0";
    case SMT_MODE_1:
        return "SMT1";
    case SMT_MODE_2:
        return "SMT2";
    case SMT_MODE_4:
        return "SMT4";
    case SMT_MODE_8:
        return "SMT8";
    default:
        return "unknown SMT_mode";
    }
}

int We_are_Assist_Thread(ThreadState *thread)
{
    return thread->is_assist_thread ? 1 : 0;
}

int Assist_Thread_is_Running(ThreadState *thread)
{
    return thread->assist_thread_running ? 1 : 0;
}

// Sets one of the two conditions the run gate checks on a thread. A manual disable is separate and
// still holds the thread back.
void SMTA_Set_Thread_Enabled(ThreadState *thread)
{
    thread->x_smt_enable = 1;
    Watch_Changed();
}

void SMTA_Set_Thread_Disabled(ThreadState *thread)
{
    thread->x_smt_enable = 0;
    Watch_Changed();
}

uint32_t SMTA_Check_Thread_Enabled(ThreadState *thread)
{
    return thread->x_smt_enable;
}

void SMTA_Init_Thread_Data_Structures(ThreadState *) {}

// Level 4 is also what an interrupt boost gives, so smt_BoostPriority has nothing to do for a
// thread still at this priority.
void SMTA_Set_Power_On_Thread_Priority(ThreadState *thread)
{
    thread->x_smt_priority = 4;
    thread->x_smt_internal_priority = 4;
}

int SMTA_Start_Thread_On_Interrupt(void)
{
    return 1;
}

// Looks at the register number alone, with no privilege check: "or 3,3,3" asks for 6, "or
// 31,31,31" for 1. The -1 for other numbers can go straight to smt_SetPriority, which ignores it.
int32_t SMTA_CONVERT_OR_VALUE(uint32_t register_number)
{
    switch (register_number) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 6;
    case 5:
        return 5;
    case 6:
        return 3;
    case 7:
        return 7;
    case 31:
        return 1;
    default:
        return -1;
    }
}

// For modes 1 to 4 the result is 16 >> mode, so the bit falls as the thread count rises:
// SMT_MODE_4 (code 3) gives 2. Read_CTRL places it in CTRL bits 4 to 7.
uint32_t SMT_2_BITS(uint32_t mode)
{
    switch (mode) {
    case SMT_MODE_1:
        return 8;
    case SMT_MODE_2:
        return 4;
    case SMT_MODE_4:
        return 2;
    case SMT_MODE_8:
        return 1;
    default:
        return 0;
    }
}

// Inverse of SMT_2_BITS. Exactly one bit must be set: 3, for instance, gives 0, which is also the
// code of SMT_MODE_0.
uint32_t BITS_2_SMT(uint32_t bits)
{
    switch (bits) {
    case 1:
        return SMT_MODE_8;
    case 2:
        return SMT_MODE_4;
    case 4:
        return SMT_MODE_2;
    case 8:
        return SMT_MODE_1;
    default:
        return 0;
    }
}

uint32_t smt_InitialMode(ProcessorState *core)
{
    // With the option on, a HID0 split decides the mode whatever num_threads says: split in two
    // gives four threads, split in four gives two, as for an eight-thread core. When both bits are
    // set, the split in two wins.
    if (option(core, PO_GLENT_EN_4_LPAR_SYSTEM)) {
        if (core->HID0.value & HID0_SPLIT_IN_TWO) return SMT_MODE_4;
        if (core->HID0.value & HID0_SPLIT_IN_FOUR) return SMT_MODE_2;
    }
    switch (core->num_threads) {
    case 1:
        return SMT_MODE_1;
    case 2:
        return SMT_MODE_2;
    case 4:
        return SMT_MODE_4;
    case 8:
        return SMT_MODE_8;
    // A count that is no SMT mode, such as 3 or 6, draws a warning and starts the core in SMT4
    // instead of failing.
    default:
        sim_warning(2, "Illegal SMT mode: number of threads = %d", (int)core->num_threads);
        return SMT_MODE_4;
    }
}

ThreadState *OTHER_THREAD(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    if (core->num_threads != 2)
        sim_warning(2, "calling OTHER_THREAD when threads/cpu = %d", (int)core->num_threads);
    // Only the low bit of the id counts: thread 0 gets 1, thread 1 gets 0, and on a larger core
    // thread 5 also gets 0. On a one-thread core the sibling index 1 is out of range, so callers
    // must expect null.
    uint32_t other = (thread->thread_id_in_core & 1) ? 0 : 1;
    return other < core->num_threads ? &core->threads[other] : nullptr;
}

ThreadState *Select_Idle_Thread(IOPDesc *iop)
{
    ProcessorState *core = iop->thread->processor;
    if (!core) return nullptr;
    for (uint32_t i = 0; i < core->num_threads; i++) {
        ThreadState *candidate = &core->threads[i];
        if (candidate->is_assist_thread) continue;
        bool running = candidate->x_threadState == CPU_RUNNING;
        bool enabled = candidate->x_smt_enable != 0;
        if (running && enabled) continue;
        if (!running && !enabled) return candidate;
        // Run state and SMT enable disagree here, so the thread is neither clearly busy nor
        // clearly idle. It is reported and passed over, and the search goes on.
        sim_warning(2, "Thread %s is %s running or x_smt_enable = %s", candidate->name, running ? "" : "not",
                    enabled ? "TRUE" : "FALSE");
    }
    return nullptr;
}

uint32_t Read_CTRL(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread->processor;
    // In this style the stored register is returned as it is, the same for every thread of the
    // core. Otherwise the value is built afresh at each read from the threads' state.
    if (option(core, PO_GLENT_STYLE_CTRL)) return core->CTRL.value;
    uint32_t value = thread->x_smt_run_latch ? 1u : 0u;
    uint32_t count = core->num_threads < MAX_CTRL_THREADS ? core->num_threads : MAX_CTRL_THREADS;
    // Example: thread 1 of a two-thread core in SMT_MODE_2, both threads enabled with run latches
    // set. Own latch 0x1, latches 0xC000, enables 0xC00000, thread bit 30 0x40000000, mode 4 << 4
    // = 0x40: together 0x40C0C041.
    for (uint32_t k = 0; k < count; k++) {
        if (core->threads[k].x_smt_run_latch) value |= 1u << (15 - k);
        if (core->threads[k].x_smt_enable) value |= 1u << (23 - k);
    }
    if (thread->thread_id_in_core >= 0 && thread->thread_id_in_core < 32)
        value |= 1u << (31 - thread->thread_id_in_core);
    value |= SMT_2_BITS(core->smt_mode) << 4;
    return value;
}

uint64_t smt_ReadTSRL(ThreadState *thread, int32_t, int32_t force)
{
    if (!thread->x_smt_enable && !force) return 0;
    // Built from the internal priority, so a boost shows here although TSRL.value is not touched
    // by it. Priority 4 reads as 4 << 50, that is bit 52.
    return (uint64_t)(thread->x_smt_internal_priority & 7) << TSRL_PRIORITY_SHIFT;
}

void smt_WriteTSRL(ThreadState *thread, uint64_t value)
{
    int32_t priority = (int32_t)((value >> TSRL_PRIORITY_SHIFT) & 7);
    if (priority == 0) return;
    smt_SetPriority(thread, priority);
    thread->TSRL.value = value & Register_Entry_Mask(thread->TSRL.rfe);
    thread->TSRL.written = 1;
}

bool smt_SetPriority_Halt_Left(ThreadState *thread, int32_t priority)
{
    // -1 is the answer of SMTA_CONVERT_OR_VALUE for a register number that requests no priority.
    if (priority == -1) return false;
    int32_t old = thread->x_smt_priority;
    thread->x_smt_priority = (uint8_t)priority;
    // Overwriting the internal priority ends an earlier interrupt boost.
    thread->x_smt_internal_priority = (uint8_t)priority;
    CycleCore_set_smt_priority(thread, priority);
    DefineThreadTimeQuantums();
    // Compared with the previous requested priority, not the boosted one: 4 to 2 and 2 to 1 yield,
    // 4 to 3 does not, nor does a rise from 1 to 2.
    return priority < old && priority < 3;
}

void smt_SetPriority(ThreadState *thread, int32_t priority)
{
    if (smt_SetPriority_Halt_Left(thread, priority)) SimBogusHalt(thread);
}

void smt_BoostPriority(ThreadState *thread, int32_t reason)
{
    // A boost only raises: a thread already at 4 or more keeps its level.
    if (thread->x_smt_internal_priority > 3) return;
    if (reason < 0 || reason > 7) {
        sim_warning(2, "Unknown boost reason %d.   Ignoring SMT boost.", reason);
        return;
    }
    // Reason 0 (system reset) boosts unconditionally; the others also need the TSCR enable bit and
    // the MSR condition below.
    bool boost = reason == 0;
    ProcessorState *core = thread->processor;
    if (!boost && core && (core->TSCR.value & TSCR_BOOST_ENABLE)) {
        uint64_t msr = thread->MSR.value;
        switch (reason) {
        case 1:
        case 2:
        case 4:
            boost = (msr & MSR_EE) != 0;
            break;
        case 3:
        case 5:
        case 7:
            // Refused only in hypervisor state (HV set, PR clear) with EE off. With HV clear the
            // boost is given even when EE is off, unlike reasons 1, 2 and 4.
            boost = !((msr & MSR_HV) && !(msr & MSR_PR) && !(msr & MSR_EE));
            break;
        case 6:
            boost = (msr & MSR_ME) != 0;
            break;
        }
    }
    if (!boost) return;
    // x_smt_priority keeps the level last requested, so the next smt_SetPriority still judges a
    // lowering against that and not against the boost.
    thread->x_smt_internal_priority = 4;
    DefineThreadTimeQuantums();
}

// Translates exception types to boost reasons: a decrementer (18) becomes reason 2 and so needs
// MSR[EE]. Types not listed leave the priority alone.
void smt_BoostPriorityForException(ThreadState *thread, int32_t exception_type)
{
    switch (exception_type) {
    case EXC_PERF_MONITOR:
        smt_BoostPriority(thread, 4);
        break;
    case EXC_SYSTEM_RESET:
        smt_BoostPriority(thread, 0);
        break;
    case EXC_MACHINE_CHECK:
        smt_BoostPriority(thread, 6);
        break;
    case EXC_EXTERNAL:
        smt_BoostPriority(thread, 1);
        break;
    case EXC_DECREMENTER:
        smt_BoostPriority(thread, 2);
        break;
    case EXC_HV_DECREMENTER:
        smt_BoostPriority(thread, 3);
        break;
    case EXC_HMI:
        smt_BoostPriority(thread, 7);
        break;
    default:
        break;
    }
}

void DefineThreadTimeQuantums(void) {}
void DefineThreadTimeQuantums_SMT_RoundRobin(void) {}

void WriteTST(ThreadState *thread, uint64_t value)
{
    // The register belongs to the core, so a write by one thread is what its siblings read.
    // Writing 0x123456 leaves 0x23456.
    Reg64 *tst = &thread->processor->TST;
    tst->value = value & TST_MASK;
    tst->written = 1;
}

void smt_WriteTST(ThreadState *thread, uint64_t value)
{
    WriteTST(thread, value);
}

uint64_t ReadTST(ThreadState *thread)
{
    return thread->processor->TST.value;
}
