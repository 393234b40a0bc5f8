// Delivery of queued interrupts.
#include "interrupts/interrupt_delivery.h"

#include <csignal>
#include <cstring>

#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "interrupts/exception_table.h"
#include "interrupts/exception_types.h"
#include "interrupts/hooks/exception_start.h"
#include "interrupts/hooks/interrupt_notice.h"
#include "interrupts/hooks/trace_fault.h"
#include "interrupts/interrupt_msr.h"
#include "interrupts/interrupt_queue.h"
#include "interrupts/interrupt_raisers.h"
#include "interrupts/msr_write.h"
#include "interrupts/queue_lock.h"
#include "processor/hooks/htm.h"
#include "processor/hooks/pturbo_locks.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/processor_reset.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "processor/run/run_control.h"
#include "processor/run/smt.h"
#include "processor/run/thread_run_state.h"
#include "processor/time/time_registers.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"
#include "runtime/stop.h"

namespace
{

// Turns a thread's queued interrupt records into processor state. CheckInterrupts is the way in:
// it either only asks whether a record is deliverable or has DeliverException take one.
// DeliverException walks the queue under its lock, writes the fault and return registers from the
// first enabled record, and then calls Set_New_MSR_and_PC_For_Exception to install the handler's
// PC and MSR. The return registers must come first, because they save the MSR that the last step
// replaces. In standalone mode the first enabled record ends the run instead.
constexpr uint64_t NO_ADDRESS = ~0ull;
constexpr uint64_t SAVED_MSR_MASK = 0xFFFFFFFF8780FFFFull; // bits 0x787F0000 never reach SRR1
constexpr uint64_t SIM_CTRL_TM_INIT_FAIL = 0x8000000000ull;

// HV alone is not enough: with PR also set the thread runs in problem state, so HV=1 with PR=1
// gives false.
bool hypervisor_state(uint64_t msr)
{
    return (msr & MSR_HV) && !(msr & MSR_PR);
}

// Gives 2 for hypervisor, 1 for privileged and 0 for problem state.
uint32_t privilege_mode(uint64_t msr)
{
    if (hypervisor_state(msr)) return 2;
    return (msr & MSR_PR) ? 0 : 1;
}

// The signal Linux would send a program for the interrupt: what its shell shows as the status.
int standalone_fault_signal(const PowerPCException *record)
{
    switch (record->type) {
    case EXC_PROGRAM:
        return record->subtype == EST_TRAP_INSTRUCTION ? SIGTRAP : SIGILL;
    case EXC_TRACE:
        return SIGTRAP;
    case EXC_FLOATING_POINT:
        return SIGFPE;
    case EXC_ALIGNMENT:
    case EXC_MACHINE_CHECK:
        return SIGBUS;
    case EXC_HEA: // an instruction word the processor does not define
    case EXC_FP_UNAVAILABLE:
    case EXC_VMX_UNAVAILABLE:
    case EXC_VSX_UNAVAILABLE:
    case EXC_TM_UNAVAILABLE:
    case EXC_FACILITY_UNAVAILABLE:
    case EXC_HYPER_FACILITY_UNAVAILABLE:
        return SIGILL;
    default:
        return SIGSEGV;
    }
}

// A data access in the guard at the bottom of a standalone program's stack reserve: its stack grew
// past the reserve, which Linux ends the same way at the stack's limit. Returns otherwise.
void end_at_stack_guard(IOPDesc *iop, ThreadState *thread, PowerPCException *record, uint64_t pc)
{
    const GenericMachine *machine = thread->machine;
    const uint64_t guard_end = GenericMachine__Stack_Guard_End(machine);
    const uint64_t address = record->dar_valid ? record->dar : record->address;
    // An access that starts up to 63 bytes below stack_floor still counts as a stack overrun. With
    // a floor of 0x10000, address 0xFFC1 is accepted and 0xFFC0 returns here.
    if (!guard_end || !(record->dar_valid || record->address_valid) || address >= guard_end ||
        address + 64 <= machine->stack_floor)
        return;
    // The stack top is rounded up to a 4 KB page first: top 0x7FFFF010 becomes 0x80000000, and
    // with floor 0x7FF00000 the message reports 1024 KB.
    const uint64_t reserve = ((machine->stack_top + 0xFFF) & ~0xFFFull) - machine->stack_floor;
    Sim_End_Process(
        EXIT_STATUS_SIGNAL_BASE + SIGSEGV,
        "%s: the program's stack grew past its reserve of %lu KB (an access at 0x%016lX, below the "
        "stack's lowest usable address 0x%016lX, at PC 0x%016lX, instruction 0x%08X): it ends by "
        "SIGSEGV (%s), as under Linux at the stack's limit; give it a larger stack with the machine's "
        "\"stack_size\" (scripts/run.sh --config stack_size=SIZE)",
        thread->name ? thread->name : "", (unsigned long)(reserve >> 10), (unsigned long)address,
        (unsigned long)guard_end, (unsigned long)pc, (unsigned)iop->word, strsignal(SIGSEGV));
}

// A program running without an operating system has no handler for an interrupt: the run ends
// with the interrupt, where it happened and the instruction, and the process's status tells the
// kind of fault apart (never an abort, which would look like a crash of the simulator).
[[noreturn]] void end_standalone_program(IOPDesc *iop, ThreadState *thread, PowerPCException *record)
{
    uint64_t pc = record->instruction_address != NO_ADDRESS ? record->instruction_address : iop->fetch.ea;
    int signal_number = standalone_fault_signal(record);
    // A trace of the run ends with the faulting instruction.
    trc_ending_instruction(iop, 0);
    // Comes back when the address lies outside the guard, and the general message below then ends
    // the run.
    if (signal_number == SIGSEGV) end_at_stack_guard(iop, thread, record, pc);
    Sim_End_Process(EXIT_STATUS_SIGNAL_BASE + signal_number,
                    "%s: Exception in standalone mode: %s at PC 0x%016lX, instruction 0x%08X (%s)",
                    thread->name ? thread->name : "", Exception_Name(record), (unsigned long)pc,
                    (unsigned)iop->word, strsignal(signal_number));
}

// The record's enablement test; wake is passed to the decrementer's.
bool enabled(ThreadState *thread, IOPDesc *iop, PowerPCException *record, int wake)
{
    // Types without a case here have no mask left to test, so they are deliverable as soon as they
    // are queued.
    switch (record->type) {
    case EXC_EXTERNAL:
        return EnabledExternalInterrupt(thread, iop, record);
    case EXC_DECREMENTER:
        return enabled_DEC_Interrupt(thread, wake);
    case EXC_MEDIATED_EXTERNAL:
        return EnabledMediatedExternalInterrupt(thread, record);
    case EXC_HV_DECREMENTER:
        return enabled_HDEC_Interrupt(thread);
    case EXC_P_DBELL:
    case EXC_H_DBELL:
        return EnabledDoorbellInterrupt(thread, iop, record);
    default:
        return true;
    }
}

// Types that LPCR[AIL] relocates.
bool relocated_type(int32_t type)
{
    return (type >= 1 && type <= 5) || (type >= 8 && type <= 18) || (type >= 20 && type <= 23) ||
           (type >= 26 && type <= 38) || type == 40 || type == 42 || type == 43 || type == 44 ||
           (type >= 49 && type <= 52);
}

// Types whose raiser may force MSR bits.
bool forced_msr_type(int32_t type)
{
    // The same types as relocated_type plus 53 and 54, which may have MSR bits forced but are not
    // moved by AIL.
    return (type >= 1 && type <= 5) || (type >= 8 && type <= 18) || (type >= 20 && type <= 23) ||
           (type >= 26 && type <= 38) || type == 40 || (type >= 42 && type <= 44) ||
           (type >= 49 && type <= 54);
}

bool is_irpt_ctl(int32_t type)
{
    // Relies on the enumerators from EXC_IRPT_CTL to EXC_IRPT_CTL_EBB_HYPER being contiguous.
    return type >= EXC_IRPT_CTL && type <= EXC_IRPT_CTL_EBB_HYPER;
}

bool instruction_is(const IOPDesc *iop, uint32_t id)
{
    return iop->row && iop->row->id == id;
}

uint64_t option(ThreadState *thread, uint32_t index)
{
    // A thread without a processor reads every option as 0.
    return thread->processor ? thread->processor->options[index] : 0;
}

void unschedule_and_free(ThreadState *thread, PowerPCException *record, const char *cause)
{
    // Unlinking has to come first because it still reads the record and its neighbours. A caller
    // walking the queue must have fetched the next pointer before this call.
    UnScheduleException(thread, record, cause);
    FreeException(record, __FILE__, __LINE__);
}

} // namespace

int IOP_In_Hypervisor_State(IOPDesc *iop)
{
    return hypervisor_state(iGET_MSR(iop)) ? 1 : 0;
}

int IOP_In_Problem_State(IOPDesc *iop)
{
    return (iGET_MSR(iop) & MSR_PR) ? 1 : 0;
}

int IOP_Access_Is_Little_Endian(IOPDesc *iop, uint32_t access_kind)
{
    uint64_t msr = iGET_MSR(iop);
    int little = (msr & MSR_LE) ? 1 : 0;
    // SLE flips data accesses only: LE=0 with SLE=1 gives little-endian data while fetches stay
    // big-endian.
    if ((msr & MSR_SLE) && access_kind != AXD_KIND_FETCH) little ^= 1;
    return little;
}

int EnabledExternalInterrupt(ThreadState *thread, IOPDesc *iop, PowerPCException *record)
{
    if (record->type != EXC_EXTERNAL) return 0;
    // Without an instruction the test falls back to the registers held in the thread.
    uint64_t msr = iop ? iGET_MSR(iop) : thread->MSR.value;
    if (msr & MSR_EE) return 1;
    uint64_t lpcr = iop ? iGET_LPCR(iop) : thread->LPCR.value;
    // With EE off, the interrupt still gets through when LPES0 is clear and the thread is not in
    // hypervisor state, since it then goes to the hypervisor.
    return !hypervisor_state(msr) && !(lpcr & LPCR_LPES0) ? 1 : 0;
}

int EnabledDoorbellInterrupt(ThreadState *thread, IOPDesc *iop, PowerPCException *record)
{
    if (record->type != EXC_P_DBELL && record->type != EXC_H_DBELL) return 0;
    uint64_t msr = iop ? iGET_MSR(iop) : thread->MSR.value;
    if (msr & MSR_EE) return 1;
    // With EE off, only a hypervisor doorbell gets through, and only from outside hypervisor
    // state. A privileged doorbell waits for EE.
    return record->type == EXC_H_DBELL && !hypervisor_state(msr) ? 1 : 0;
}

int CheckInterrupts(IOPDesc *iop, int deliver)
{
    ThreadState *thread = iop->thread;
    if (!thread->interrupt_queue.head) return 0;
    if (!deliver) return AnyExceptionDeliverable(iop);
    // In chunk mode with a delay outstanding the thread's time is brought up to date before
    // delivery. The head is then read again, as the queue may have become empty meanwhile.
    if (THREAD_IN_CHUNK_MODE(thread) && thread->chunk_delay) {
        Thread_sync_time(thread, "pending_exception");
        if (!thread->interrupt_queue.head) return 0;
    }
    return DeliverException(iop) ? 1 : 0;
}

int AnyExceptionDeliverable(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    QueueLock lock(thread);
    // Passes wake as 0 and leaves the queue as it is, unlike the walk in DeliverException.
    for (PowerPCException *record = thread->interrupt_queue.head; record; record = record->next)
        if (enabled(thread, iop, record, 0)) return 1;
    return 0;
}

uint64_t Compute_New_PC_For_Exception(IOPDesc *, uint64_t old_msr, int32_t type, uint64_t vector)
{
    // Vector 0x300 becomes 0xFFF00300 when IP is set.
    if ((old_msr & MSR_IP) && type != EXC_VECTORED_SYSTEM_CALL) return vector | 0xFFF00000ull;
    return vector;
}

int32_t DeliverException(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // Held to the end of the delivery, so the chosen record stays linked while its fields are
    // being read.
    QueueLock lock(thread);

    PowerPCException *record = thread->interrupt_queue.head;
    while (record) {
        // Fetched now because the branches below may unlink and free the record.
        PowerPCException *next = record->next;
        // A decrementer record that is no longer enabled is dropped, not left waiting. The pending
        // flag must fall with it, or interrupt_Decrementer would refuse to queue another.
        if (record->type == EXC_DECREMENTER && !enabled_DEC_Interrupt(thread, 1)) {
            unschedule_and_free(thread, record, "DEC got disabled");
            thread->pending_decrementer_exception = 0;
            ThreadState__GetDEC(thread);
        } else if (record->type == EXC_HV_DECREMENTER && !enabled_HDEC_Interrupt(thread)) {
            unschedule_and_free(thread, record, "HDEC Squashed");
            if (thread->processor) ProcessorState__GetHDEC(thread->processor);
        } else if (enabled(thread, iop, record, 1)) {
            break;
        }
        record = next;
    }
    // Records that are merely masked stay queued for a later call.
    if (!record) return 0;

    if (standalone_mode) end_standalone_program(iop, thread, record);

    int32_t type = record->type;
    switch (type) {
    case EXC_EXTERNAL:
    case EXC_MEDIATED_EXTERNAL:
    case EXC_H_DBELL:
        // With the V205 option, a clear LPES0 selects HSRR0/HSRR1 (save_to 1) and a set one
        // selects SRR0/SRR1 (save_to 0). Without the option it is SRR0/SRR1. This replaces
        // whatever the raiser stored.
        record->save_to = option(thread, PO_POWERPC_V205) ? ((iGET_LPCR(iop) & LPCR_LPES0) ? 0 : 1) : 0;
        break;
    default:
        break;
    }
    // Overrides the LPES0 choice just made: a hypervisor doorbell saves to the HSRR pair whatever
    // the LPCR says.
    if (type == EXC_H_DBELL) record->save_to = 1;
    if (type == EXC_P_DBELL) record->save_to = 0;
    if (type == EXC_DECREMENTER) thread->pending_decrementer_exception = 0;
    if (type == EXC_HV_DECREMENTER) {
        thread->pending_HDEC = 0;
        if (thread->processor) ProcessorState__GetHDEC(thread->processor);
    }

    // Must be set before the record is unscheduled: UnScheduleException takes a zero here to mean
    // that it was never delivered.
    record->deliver_cycle = Exception_Current_Cycle(thread);
    iop->delivered_type = type;

    // Done before the MSR is sampled for SRR1, so the saved image reflects the state after this
    // call.
    if (!OS_SUPPORTS_HTM(iop) && (iGET_MSR(iop) & MSR_TS)) htm_handle_interrupt(iop, type);

    // A transactional operation failure is not delivered through a vector. It is recorded, handled
    // at once if the conditions below hold, and the function returns 0 as if nothing had been
    // delivered.
    if (type == EXC_TM_OP_FAILURE) {
        htm_record_failure(thread, record->tm_failure_code, record->address, record->tm_failure_flag,
                           (uint32_t)record->tm_failure_reason, iop->msr);
        uint64_t msr = iGET_MSR(iop);
        // Immediate handling needs a recorded failure and a transaction that is active, not
        // suspended. A single-stepped tresume. is excepted.
        if (htm_failure_recorded(thread) && (msr & MSR_TS) == MSR_TS_TRANSACTIONAL &&
            htm_handles_failures_at_once(thread) && !((msr & MSR_SE) && instruction_is(iop, ROW_TRESUME_DOT)))
            htm_handle_failure(iop);
        record->type = 0;
        unschedule_and_free(thread, record, "Delivered EXCPT_TM_OP_FAILURE");
        return 0;
    }

    // Fault registers the record carries.
    if (record->dar_valid) {
        if (record->hypervisor)
            iSET_HDAR(iop, record->dar);
        else
            iSET_DAR(iop, record->dar);
    }
    // The cause replaces the top byte and the rest is kept: FSCR 0x0200000000000180 with cause 5
    // becomes 0x0500000000000180.
    if (record->fscr_valid)
        iSET_FSCR(iop, (iGET_FSCR(iop) & 0x00FFFFFFFFFFFFFFull) | (record->fscr_cause << 56));
    if (record->hfscr_valid)
        iSET_HFSCR(iop, (iGET_HFSCR(iop) & 0x00FFFFFFFFFFFFFFull) | (record->hfscr_cause << 56));
    if (record->dsisr_valid) {
        if (record->hypervisor)
            iSET_HDSISR(iop, record->dsisr);
        else
            iSET_DSISR(iop, record->dsisr);
    }
    if (record->heir_valid) iSET_HEIR(iop, record->heir);
    if (record->sdar_valid) tCOOKED_SET_SDAR(thread, record->sdar, 0);
    if (record->siar_valid) tCOOKED_SET_SIAR(thread, record->siar, 0);

    // Return addresses: f the interrupted (or next) instruction, e the fetch address.
    bool v2 = option(thread, PO_POWERPC_V2) != 0;
    bool narrow = !(thread->MSR.value & MSR_SF);
    uint64_t f = record->instruction_address != NO_ADDRESS ? record->instruction_address
                                                           : IOP_Current_Instruction_Address(iop);
    uint64_t e = iop->fetch.ea;
    // The traced mtmsrd may itself have changed SF, so e is cut to 32 bits by the MSR the
    // instruction started with, while f follows the MSR in force now.
    bool trace_on_mtmsrd = type == EXC_TRACE && instruction_is(iop, ROW_MTMSRD);
    if (trace_on_mtmsrd) {
        e = f;
        if (v2 && !(iop->start_msr & MSR_SF)) e &= 0xFFFFFFFFull;
    } else if (v2 && narrow) {
        e &= 0xFFFFFFFFull;
    }
    if (v2 && narrow) f &= 0xFFFFFFFFull;
    // Instructions are word aligned, so the low two bits are cleared: 0x1002 is saved as 0x1000.
    f &= ~3ull;
    e &= ~3ull;

    CycleCore_exception_start(thread, f);

    // The MSR before the interrupt, kept because later steps need it after the thread's MSR has
    // been replaced.
    uint64_t g = iGET_MSR(iop);
    // Clearing comes last, so a bit in both srr1_set and srr1_clear ends up 0. For example, MSR
    // 0x8000000000009032 with srr1_set 0x200000 saves 0x8000000000209032.
    uint64_t image = ((g & SAVED_MSR_MASK) | record->srr1_set) & ~record->srr1_clear;

    // The vectored system call returns through LR and CTR and leaves the SRR registers untouched.
    if (type == EXC_VECTORED_SYSTEM_CALL) {
        iSET_LR(iop, f);
        iSET_CTR(iop, image);
    } else if (record->save_to == 1) {
        iSET_HSRR0(iop, trace_on_mtmsrd ? e : f);
        iSET_HSRR1(iop, image);
    } else if (record->save_to == 2) {
        iSET_EBBRR(iop, f);
        // Moves the two TS bits of the old MSR (33 and 34, counted from the low end) into bits 30
        // and 31 of BESCR, so the transaction state survives the branch.
        iSET_BESCR(iop, (iGET_BESCR(iop) & ~0xC0000000ull) | ((g >> 3) & 0xC0000000ull));
    } else {
        iSET_SRR0(iop, trace_on_mtmsrd ? e : f);
        iSET_SRR1(iop, image);
    }

    // System reset empties the queue, this record included: go on with a copy.
    PowerPCException kept = *record;
    if (type == EXC_SYSTEM_RESET) {
        record = &kept;
        if (thread->machine) GenericMachine__SetInitialState(thread->machine);
        if (thread->processor) CPU_RunState(thread->processor, "System Reset");
        Thread_RunState(thread);
    }

    smt_BoostPriorityForException(thread, type);
    Event_Core_Exception(thread, type);

    // Reads the record's override and relocation fields, so it must run before the record is freed
    // below.
    Set_New_MSR_and_PC_For_Exception(iop, record, type, record->hypervisor, f, record->vector);

    // Tests the MSR from before the interrupt, because the new one has already turned an active
    // transaction into a suspended one.
    if ((iGET_SIM_CTRL(iop) & SIM_CTRL_TM_INIT_FAIL) && (g & MSR_TS) == MSR_TS_TRANSACTIONAL)
        htm_record_failure(thread, 0x1010000, record->vector, 1, 20, thread->MSR.value);

    // A persistent record stays queued until lower_persistent_exception removes it. After a system
    // reset, record points to the local copy, which must not be freed.
    if (!record->persistent && type != EXC_SYSTEM_RESET) unschedule_and_free(thread, record, "Delivered");

    PE_recv_interrupt(thread);
    return type;
}

// Works out the PC and MSR from the current MSR, adjusts both for AIL and for the raiser's
// overrides, and then writes the PC before the MSR.
void Set_New_MSR_and_PC_For_Exception(IOPDesc *iop, PowerPCException *record, int32_t type, int hypervisor,
                                      uint64_t return_address, uint64_t vector)
{
    ThreadState *thread = iop->thread;
    uint64_t old_msr = iGET_MSR(iop);
    uint64_t new_pc = Compute_New_PC_For_Exception(iop, old_msr, type, vector);
    uint64_t new_msr = Compute_New_MSR_For_Exception(iop, old_msr, type, hypervisor);

    bool wide = (new_msr & MSR_SF) != 0;
    // With tags active, a big-endian MSR with TA set keeps the full 64-bit PC even when SF is
    // clear.
    if (option(thread, PO_TAGS_ACTIVE) && (new_msr & MSR_TA) && !(new_msr & MSR_LE)) wide = true;
    // The cut comes before the AIL step, so the high bits that AIL 3 adds are not lost.
    if (!wide) new_pc &= 0xFFFFFFFFull;

    bool adjust = true;
    // For the interrupt-control types, vectors 0x100 and 0x200 force HV. Those two and 0xE60 also
    // skip the AIL relocation and the MSR override.
    if (is_irpt_ctl(type)) {
        if (new_pc == 0x100 || new_pc == 0x200) new_msr |= MSR_HV;
        if (new_pc == 0x100 || new_pc == 0x200 || new_pc == 0xE60) adjust = false;
    }
    if (adjust && relocated_type(type)) {
        uint64_t m = iop->msr;
        bool to_hypervisor = !(m & MSR_HV) && (new_msr & MSR_HV);
        // Relocation needs both translations on beforehand, no veto from the raiser, and no move
        // from outside hypervisor mode into it.
        if ((m & MSR_IR) && (m & MSR_DR) && !record->no_relocation && !to_hypervisor) {
            uint64_t ail = (iGET_LPCR(iop) >> 23) & 3;
            // AIL 2 sends vector 0x300 to 0x18300 and AIL 3 sends it to 0xC000000000004300, both
            // with translation left on. Values 0 and 1 change nothing.
            if (ail == 2) {
                new_msr |= MSR_IR | MSR_DR;
                new_pc |= 0x18000;
            } else if (ail == 3) {
                new_msr |= MSR_IR | MSR_DR;
                new_pc |= 0xC000000000004000ull;
            }
        }
    }
    // Only bits in the mask take the raiser's value: mask 0x30 with value 0x10 sets bit 4, clears
    // bit 5 and keeps the rest.
    if (adjust && forced_msr_type(type) && record->msr_override_mask)
        new_msr =
            (new_msr & ~record->msr_override_mask) | (record->msr_override_mask & record->msr_override_value);

    // An interrupt that lands on its own address with an unchanged MSR would repeat forever, so
    // the simulation is stopped.
    if (!option(thread, PO_IGNORE_CONTINUOUS_INTERRUPTS)) {
        uint64_t current = IOP_Current_Instruction_Address(iop);
        if (new_pc == current && new_msr == iGET_MSR(iop)) {
            sim_warning(1, "Interrupt to 0x%016lX from 0x%016lX", (unsigned long)new_pc,
                        (unsigned long)current);
            Stop_The_Simulation(STOP_CONTINUOUS_INTERRUPT);
        }
    }

    // With side effects deferred, the target is left in the instruction record and the thread's PC
    // is not touched here.
    if (iop->defer_side_effects)
        iop->next_address = new_pc;
    else
        tFORCE_PC(thread, new_pc, 0);

    // An event-based branch without an override changes only the PC, so the MSR write and the
    // mode-change event are skipped.
    if (type == EXC_IRPT_CTL_EBB && record->msr_override_mask == 0) return;

    uint64_t masked = thread->MSR.rfe ? new_msr & Register_Entry_Mask(thread->MSR.rfe) : new_msr;
    // The triggers receive the full new value, while _WriteMSR gets the one cut by the register's
    // entry mask.
    Maybe_Invoke_Reg_Write_Triggers(iop, thread->MSR.trigger, old_msr, new_msr);
    _WriteMSR(thread, masked, return_address, new_pc, __FILE__, __LINE__);

    // The event is sent only when the privilege level differs, for example from 0 to 1 when a
    // program enters its kernel.
    if (AnyoneListening("Event_Core_Mode_Change")) {
        uint32_t mode = privilege_mode(new_msr);
        if (mode != privilege_mode(old_msr)) Event_Core_Mode_Change(thread, mode, 0);
    }
}
