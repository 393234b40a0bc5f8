// Exception records of an instruction, their filing and flushing, and the synchronous raisers.
#include "interrupts/interrupt_raisers.h"

#include <cstdio>
#include <cstring>

#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "decode/row_ids.h"
#include "decode/storage_rows.h"
#include "interrupts/exception_table.h"
#include "interrupts/exception_types.h"
#include "interrupts/instruction_raisers.h"
#include "interrupts/interrupt_msr.h"
#include "interrupts/interrupt_queue.h"
#include "processor/hooks/disassembler.h"
#include "processor/hooks/htm.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/run_control.h"
#include "runtime/message.h"
#include "runtime/stop.h"

namespace
{

// All ones marks an instruction address that is not known. Filing never treats such records as
// duplicates, and the system-call raisers do not add the instruction length to it, since ~0 + 4
// would wrap to 3.
constexpr uint64_t NO_ADDRESS = ~0ull;

// The transactional-memory model's first chance at an exception raised inside a transaction;
// true when it took the exception.
bool taken_by_transaction(IOPDesc *iop, int32_t type)
{
    // False here means the caller goes on and files an ordinary record; true means the raiser must
    // return null without taking a record from the pool.
    if (!iop->thread || OS_SUPPORTS_HTM(iop)) return false;
    if ((iGET_MSR(iop) & MSR_TS) == 0) return false;
    return htm_handle_exception(iop, type) != 0;
}

// Whether x goes before y in an instruction's exception list.
bool goes_before(const PowerPCException *x, const PowerPCException *y, bool by_address)
{
    // Addresses decide only when the option is on, both are valid and they differ. Otherwise the
    // comparison falls through to the priority.
    if (by_address && x->address_valid && y->address_valid && x->address != y->address) {
        // Addresses of the top 2^48 bytes (negative addresses) sort below the low 2^48 bytes.
        auto high = [](uint64_t a) { return a >= 0xFFFF000000000000ull; };
        auto low = [](uint64_t a) { return a < 0x1000000000000ull; };
        if (high(x->address) && low(y->address)) return true;
        if (low(x->address) && high(y->address)) return false;
        // Reached when both addresses lie in the same region or one lies between the two regions;
        // plain unsigned order applies then.
        return x->address < y->address;
    }
    // The lower number goes first. The comparison is strict, so a new record with an equal
    // priority is placed behind the filed ones and arrival order is kept.
    return x->priority < y->priority;
}

uint32_t row_id(const IOPDesc *iop)
{
    return iop->row ? iop->row->id : 0;
}

bool is_data_stream_row(uint32_t id)
{
    // This range test relies on the data-stream row ids being contiguous from ROW_DSS to ROW_DSTT;
    // an id added between them would count as one too.
    return id >= ROW_DSS && id <= ROW_DSTT;
}

const char *thread_name(ThreadState *thread)
{
    return thread && thread->name ? thread->name : "";
}

} // namespace

uint64_t IOP_Current_Instruction_Address(IOPDesc *iop)
{
    // While side effects are deferred the thread's PC is not consulted; the address then comes
    // from the instruction's own fetch.
    if (iop->defer_side_effects || !iop->thread) return iop->fetch.ea;
    return iop->thread->PC.value;
}

PowerPCException *ThreadState__New_Exception(ThreadState *thread, int32_t type, int32_t subtype)
{
    PowerPCException *record = GetException(thread);
    if (!record) return nullptr;
    record->type = type;
    record->subtype = subtype;
    // The priority call receives nothing but the record, so type and subtype have to be stored
    // before it.
    record->priority = PowerPCException__Priority(record);
    // A type outside the table gets vector 0 instead of an out-of-range lookup.
    record->vector = (type >= 0 && type < NUM_EXCEPTION_TYPES) ? ExceptionInterruptAddress(type) : 0;
    record->schedule_cycle = Exception_Current_Cycle(thread);
    record->deliver_cycle = 0;
    record->woke_thread = 0;
    record->no_relocation = 0;
    return record;
}

PowerPCException *IOP_New_Exception(IOPDesc *iop, int32_t type, int32_t subtype)
{
    PowerPCException *record = ThreadState__New_Exception(iop->thread, type, subtype);
    if (!record) return nullptr;
    record->instruction_address = IOP_Current_Instruction_Address(iop);
    // This copies the MSR held in the IOPDesc, not the live register. A caller that needs the
    // current value must refresh iop->msr first, as interrupt_ForceAtAnyAddress does.
    record->msr_at_instruction = iop->msr;
    return record;
}

// Keeps iop->exceptions sorted by goes_before, so that FlushException can simply take the head.
// Once this is called the record belongs to the list or is already freed; callers must use the
// returned pointer, not the one they passed in.
PowerPCException *Take_Care_Of_Exception(IOPDesc *iop, PowerPCException *record, const char *text)
{
    record->detail = text;
    PowerPCException *head = iop->exceptions;
    PowerPCException *filed = record;
    if (!head) {
        record->next = record->prev = nullptr;
        iop->exceptions = record;
    } else {
        ThreadState *thread = record->thread ? record->thread : iop->thread;
        bool by_address = thread && thread->processor &&
                          thread->processor->options[PO_EXCEPTION_ADDRESS_OVERRIDES_PRIORITY];
        if (goes_before(record, head, by_address)) {
            record->prev = nullptr;
            record->next = head;
            head->prev = record;
            iop->exceptions = record;
        } else {
            PowerPCException *after = head;
            // Stops at the last record that the new one does not precede. With priorities 3 and 5
            // filed, a new 4 stops at 3 and goes between them, while a new 5 stops behind the
            // existing 5.
            while (after->next && !goes_before(record, after->next, by_address))
                after = after->next;
            // Only the record directly ahead of the insertion point is compared, so an equal
            // record further up the list is not noticed.
            if (after->type == record->type && after->subtype == record->subtype &&
                after->instruction_address == record->instruction_address &&
                record->instruction_address != NO_ADDRESS) {
                FreeException(record, __FILE__, __LINE__);
                // Null tells the raiser's caller that the record is gone and its fields must not
                // be touched.
                filed = nullptr;
            } else {
                PowerPCException__InsertAfter(record, after);
            }
        }
    }
    // The address reported for the access is the start of the instruction's whole range, aligned
    // to the element for the vector element and quadword loads.
    uint64_t reported = iop->data.ea2;
    // This runs for a dropped duplicate as well, so orig_ea is updated on every call. For
    // ROW_LVEWX, for example, 0x1007 is reported as 0x1004.
    switch (row_id(iop)) {
    case ROW_LVEHX:
        reported &= ~1ull;
        break;
    case ROW_LVEWX:
        reported &= ~3ull;
        break;
    case ROW_LVX:
    case ROW_LVXL:
        reported &= ~15ull;
        break;
    default:
        break;
    }
    iop->data.orig_ea = reported;
    return filed;
}

void FlushException(IOPDesc *iop)
{
    PowerPCException *head = iop->exceptions;
    if (!head) return;
    iop->exceptions = head->next;
    if (head->next) head->next->prev = nullptr;
    // The head is fully unlinked before it goes to the thread's queue, so it carries no links into
    // the instruction's remaining list.
    head->next = head->prev = nullptr;
    // Merging happens while the other records are still on iop->exceptions; the discard at the end
    // must stay behind it.
    if (head->dsisr_valid) Merge_DSISR_Values(iop, head, &head->dsisr, &head->dsisr_merged);
    ThreadState *thread = head->thread ? head->thread : iop->thread;
    ScheduleException(thread, head);
    if (iop->exceptions) Discard_Instruction_Bound_Exceptions(iop, 1);
}

// Leaves the SDAR fields untouched when the instruction has no suitable storage operand: no
// decoded row, a row that is neither a load, store nor cache operation, or one of the exclusions
// below. The two PBT rows skip these filters and the element alignment.
void Exception_Set_DAR_From_Instruction(IOPDesc *iop, PowerPCException *record, uint64_t address)
{
    const InstrInfo *row = iop->row;
    if (!row) return;
    uint32_t id = row->id;
    bool cache_op = (row->class_flags & II_CACHE) != 0;
    if (id != ROW_PBT && id != ROW_PBT_DOT) {
        bool load_store = (row->class_flags & (II_LOAD | II_STORE | II_DCBZ)) != 0;
        if (!load_store && !cache_op) return;
        address = Vector_Element_Align(row, address);
        if (cache_op) {
            // The five-bit TH field of the instruction word; 0x01400000 shifted right by 21 gives
            // 10, which for ROW_DCBT means no SDAR is recorded.
            uint32_t th = (iop->word >> 21) & 0x1F;
            if ((id == ROW_DCBT && (th == 10 || th == 11)) || is_data_stream_row(id) || id == ROW_ICSWX)
                return;
        } else if (Is_String_Row(id) && iop->data.size2 == 0) {
            return;
        }
    }
    record->sdar_valid = 1;
    // Outside 64-bit mode only the low word counts: 0xFFFFFFFF80001000 is recorded as 0x80001000.
    // The mode comes from the instruction's recorded MSR.
    record->sdar = (iop->msr & MSR_SF) ? address : (address & 0xFFFFFFFFull);
}

PowerPCException *interrupt_HypervisorEmulationAssist(IOPDesc *iop, int32_t subtype)
{
    if (taken_by_transaction(iop, EXC_HEA)) return nullptr;
    PowerPCException *record = IOP_New_Exception(iop, EXC_HEA, subtype);
    if (!record) return nullptr;
    record->hypervisor = 1;
    record->srr1_clear = 0x783F0000;
    record->save_to = 1;
    record->heir_valid = 1;
    // The failing instruction word travels with the record, for the HEIR.
    record->heir = iop->word;
    return Take_Care_Of_Exception(iop, record, "Hypervisor Emulation Assist");
}

PowerPCException *interrupt_IllegalInstruction(IOPDesc *iop, const char *)
{
    return interrupt_HypervisorEmulationAssist(iop, EST_ILLEGAL_INSTRUCTION);
}

PowerPCException *interrupt_UnimplementedInstruction(IOPDesc *iop)
{
    return interrupt_HypervisorEmulationAssist(iop, EST_UNIMPLEMENTED_INSTRUCTION);
}

PowerPCException *interrupt_Program(IOPDesc *iop, uint64_t srr1_bits, int32_t subtype)
{
    // The privileged-instruction form (SRR1 0x40000) is raised even inside a transaction.
    if (srr1_bits != 0x40000 && taken_by_transaction(iop, EXC_PROGRAM)) return nullptr;
    PowerPCException *record = IOP_New_Exception(iop, EXC_PROGRAM, subtype);
    if (!record) return nullptr;
    record->srr1_set = srr1_bits;
    return Take_Care_Of_Exception(iop, record, est_string(subtype));
}

PowerPCException *interrupt_PrivilegedInstruction(IOPDesc *iop)
{
    // The value 0x40000 is also what exempts this form from the transaction check in
    // interrupt_Program, so changing it would change that behaviour too.
    return interrupt_Program(iop, 0x40000, EST_PRIVILEGED_INSTRUCTION);
}

PowerPCException *interrupt_TrapInstruction(IOPDesc *iop)
{
    return interrupt_Program(iop, 0x20000, EST_TRAP_INSTRUCTION);
}

PowerPCException *interrupt_HTM_Bad_Thing(IOPDesc *iop, const char *)
{
    return interrupt_Program(iop, 0x200000, EST_TM_BAD_THING);
}

PowerPCException *interrupt_MMUBadThingException(IOPDesc *iop, int32_t subtype)
{
    return interrupt_Program(iop, 0x200000, subtype);
}

PowerPCException *interrupt_HvSystemCall(IOPDesc *iop)
{
    if (taken_by_transaction(iop, EXC_HV_SYSTEM_CALL)) return nullptr;
    PowerPCException *record = IOP_New_Exception(iop, EXC_HV_SYSTEM_CALL, 0);
    if (!record) return nullptr;
    // The saved address is that of the next instruction: a call at 0x1000 with length 4 records
    // 0x1004. The duplicate test in the filing step therefore compares the advanced address.
    if (record->instruction_address != NO_ADDRESS) record->instruction_address += iop->length;
    return Take_Care_Of_Exception(iop, record, "HV SysCall");
}

PowerPCException *interrupt_VectoredSystemCall(IOPDesc *iop, uint32_t lev)
{
    if (taken_by_transaction(iop, EXC_VECTORED_SYSTEM_CALL)) return nullptr;
    // Straight from the pool: no schedule cycle, no recorded MSR.
    PowerPCException *record = GetException(iop->thread);
    if (!record) return nullptr;
    record->type = EXC_VECTORED_SYSTEM_CALL;
    record->subtype = 0;
    // Each level has a 32-byte slot: LEV 1 adds 0x20 and LEV 127 adds 0xFE0. Higher bits of lev
    // are dropped by the mask.
    record->vector = ExceptionInterruptAddress(EXC_VECTORED_SYSTEM_CALL) | ((uint64_t)(lev & 0x7F) * 32);
    uint64_t cia = IOP_Current_Instruction_Address(iop);
    record->instruction_address = cia == NO_ADDRESS ? cia : cia + iop->length;
    return Take_Care_Of_Exception(iop, record, "Vectored Syscall");
}

namespace
{

// Common path for raisers that need no extra record fields. With tm_check false the
// transactional-memory model is not asked first.
PowerPCException *simple_raise(IOPDesc *iop, int32_t type, const char *text, bool tm_check)
{
    if (tm_check && taken_by_transaction(iop, type)) return nullptr;
    PowerPCException *record = IOP_New_Exception(iop, type, 0);
    if (!record) return nullptr;
    return Take_Care_Of_Exception(iop, record, text);
}

} // namespace

PowerPCException *interrupt_FPUnavailable(IOPDesc *iop)
{
    return simple_raise(iop, EXC_FP_UNAVAILABLE, "FP Unavailable", true);
}

PowerPCException *interrupt_VMX_Assist(IOPDesc *iop)
{
    return simple_raise(iop, EXC_VMX_ASSIST, "VMX Assist", true);
}

PowerPCException *interrupt_VSXUnavailable(IOPDesc *iop)
{
    return simple_raise(iop, EXC_VSX_UNAVAILABLE, "VSX Unavailable", true);
}

PowerPCException *interrupt_TMUnavailable(IOPDesc *iop)
{
    return simple_raise(iop, EXC_TM_UNAVAILABLE, "TM Unavailable", false);
}

PowerPCException *interrupt_FacilityUnavailable(IOPDesc *iop, uint64_t cause, const char *text)
{
    if (taken_by_transaction(iop, EXC_FACILITY_UNAVAILABLE)) return nullptr;
    PowerPCException *record = IOP_New_Exception(iop, EXC_FACILITY_UNAVAILABLE, 0);
    if (!record) return nullptr;
    record->fscr_valid = 1;
    record->fscr_cause = cause;
    return Take_Care_Of_Exception(iop, record, text);
}

PowerPCException *interrupt_FloatingPointException(IOPDesc *iop, int kind)
{
    if (taken_by_transaction(iop, EXC_FLOATING_POINT)) return nullptr;
    PowerPCException *record = IOP_New_Exception(iop, EXC_FLOATING_POINT, 0);
    if (!record) return nullptr;
    record->srr1_set = kind == 1 ? 0x110000 : 0x100000;
    // The filed record, or null when it was a duplicate (and is back in its pool).
    return Take_Care_Of_Exception(iop, record, "Floating Point Exception");
}

PowerPCException *interrupt_HTM_Op_Failure(IOPDesc *iop, int32_t code, uint64_t address, int32_t flag,
                                           int32_t reason)
{
    PowerPCException *record = IOP_New_Exception(iop, EXC_TM_OP_FAILURE, EST_TM_OP_FAILURE);
    if (!record) return nullptr;
    record->address = address;
    record->tm_failure_code = code;
    record->tm_failure_flag = flag;
    record->tm_failure_reason = reason;
    return Take_Care_Of_Exception(iop, record, "TM OP FAILURE");
}

PowerPCException *interrupt_PreciseMachineCheck(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread ? thread->processor : nullptr;
    // The live MSR is tested here. A set ME bit or the core option leads straight to an ordinary
    // record; otherwise the error is reported first, and the record is still raised if the machine
    // ignores the WE bit.
    if (!(iGET_MSR(iop) & MSR_ME) && !(core && core->options[PO_MACHINE_CHECK_WHEN_MSR_ME_0])) {
        sim_error("Check Stop: Precise Machine Check with ME bit of MSR off");
        GenericMachine *machine = thread ? thread->machine : nullptr;
        if (!(machine && machine->we_bit_ignored)) {
            // The processor stays check-stopped ("Machine Check with MSR[ME] = 0") until reset.
            if (core) CPU_CheckStop(core);
            Stop_The_Simulation(STOP_MACHINE_CHECK);
            return nullptr;
        }
    }
    PowerPCException *record = IOP_New_Exception(iop, EXC_MACHINE_CHECK, 0);
    if (!record) return nullptr;
    record->srr1_set = 2;
    return Take_Care_Of_Exception(iop, record, "Precise Machine Check");
}

PowerPCException *interrupt_ForceAtAnyAddress(IOPDesc *iop, uint64_t vector, uint32_t flags, int hypervisor,
                                              uint64_t msr_value, uint64_t msr_mask)
{
    // IOP_New_Exception copies iop->msr into the record, so it is refreshed before the record is
    // made.
    iop->msr = iGET_MSR(iop);
    int32_t type;
    int32_t save_to;
    if (flags & 0x1) {
        type = hypervisor ? EXC_IRPT_CTL_EBB_HYPER : EXC_IRPT_CTL_EBB;
        save_to = 2;
    } else {
        type = hypervisor ? EXC_IRPT_CTL_HYPER : EXC_IRPT_CTL;
        save_to = (hypervisor && vector != 0x100 && vector != 0x200) ? 1 : 0;
    }
    PowerPCException *record = IOP_New_Exception(iop, type, EST_IRPT_CTL);
    if (!record) return nullptr;
    record->save_to = save_to;
    if (flags & 0x2) record->no_relocation = 1;
    // Replaces the priority derived from the type, so that in priority order the forced interrupt
    // goes ahead of filed records with higher numbers. The vector from the table is overwritten
    // below in the same way.
    record->priority = 0;
    record->hypervisor = hypervisor;
    record->vector = vector;
    record->msr_override_value = msr_value;
    record->msr_override_mask = msr_mask;
    // The low four bits are ignored here, unlike in the exact comparison above. A control value of
    // 0x105 arrives as vector 0x104 with flag 1 and first gets save_to 2; its base is 0x100, so
    // save_to ends as 0.
    uint64_t base = vector & ~0xFull;
    if (base == 0x100 || base == 0x200) {
        // System reset and machine check always go to the hypervisor through SRR0/SRR1.
        record->hypervisor = 1;
        record->save_to = 0;
    }
    return Take_Care_Of_Exception(iop, record, est_string(EST_IRPT_CTL));
}

int TerminatePendingTransaction(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // The whole TS field is compared, so a suspended transaction is left alone and 0 is returned.
    if ((iGET_MSR(iop) & MSR_TS) != MSR_TS_TRANSACTIONAL) return 0;
    if (htm_failure_recorded(thread)) return 0;
    interrupt_HTM_Op_Failure(iop, 0x1800000, IOP_Current_Instruction_Address(iop), 1, 0);
    return 1;
}

namespace
{

// Indexed by facility number, so its size must match the 0 to 9 bound in Check_Facility_Enabled. A
// zero entry means no FSCR bit guards that facility.
constexpr uint64_t Fscr_bits[10] = {0, 0, 0x4, 0, 0, 0, 0x40, 0x80, 0x100, 0x200};

} // namespace

int Check_Facility_Enabled(IOPDesc *iop, int32_t facility, const char *text)
{
    uint64_t msr = iGET_MSR(iop);
    // Hypervisor state outside problem state bypasses both registers.
    if ((msr & MSR_HV) && !(msr & MSR_PR)) return 1;
    if (facility < 0 || facility > 9) return 1;
    uint64_t hfscr_bit = 1ull << facility;
    // HFSCR is tested before FSCR, so when both deny the facility the hypervisor interrupt is
    // raised. Facility 2, for instance, is tested with bit 0x4.
    if (!(iGET_HFSCR(iop) & hfscr_bit)) {
        interrupt_HyperFacilityUnavailable(iop, (uint64_t)facility, text);
        return 0;
    }
    // FSCR restricts problem state only; privileged code that passed the HFSCR test may use the
    // facility.
    if ((msr & MSR_PR) && Fscr_bits[facility] && !(iGET_FSCR(iop) & Fscr_bits[facility])) {
        interrupt_FacilityUnavailable(iop, (uint64_t)facility, text);
        return 0;
    }
    return 1;
}

void execute_illegal_instruction(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    char text[128];
    if (iop->row && iop->row->template_ && iop->row->template_[0]) {
        char assembly[100];
        disassemble(assembly, sizeof assembly, iop, 1);
        assembly[sizeof assembly - 1] = '\0';
        size_t length = strlen(assembly);
        while (length > 0 && assembly[length - 1] == ' ')
            assembly[--length] = '\0';
        // The longest disassembly is 99 characters, so with the brackets, the space and the
        // terminator it fits the 128-byte buffer.
        snprintf(text, sizeof text, "[%s] ", assembly);
    } else {
        snprintf(text, sizeof text, "[invalid]");
    }
    GenericMachine *machine = thread ? thread->machine : nullptr;
    // Cycle mode leaves out the warnings; the stop option and the interrupt below still apply.
    if (!(machine && machine->mode == MODE_CYCLE)) {
        sim_warning(1, "[%s]: Invalid/unsupported instr 0x%08X%s", thread_name(thread), iop->word, text);
        sim_warning(1, " PC(EA): 0x%016lX PC(RA):0x%016lX MSR: 0x%016lX LR: 0x%016lX",
                    (unsigned long)iop->fetch.ea, (unsigned long)iop->fetch.pa,
                    (unsigned long)(thread ? thread->MSR.value : 0),
                    (unsigned long)(thread ? thread->LR.value : 0));
    }
    ProcessorState *core = thread ? thread->processor : nullptr;
    if (core && core->options[PO_STOP_ON_ILLEGAL_INSTRUCTION]) {
        sim_error("Stopping execution.");
        // With the stop option on, no interrupt is filed for the instruction.
        return;
    }
    interrupt_IllegalInstruction(iop, "cannot decode instruction");
}

int StuffInstr(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // Set before decoding and execution because raisers called on the way copy iop->msr into their
    // records.
    iop->msr = thread ? thread->MSR.value : 0;
    iop->row = Processor_Decode_Instruction(thread ? thread->processor : nullptr, iop->word);
    iop->length = 0;
    iop->data.wimg = 0;
    if (iop->row && iop->row->semantic) {
        // Exactly 1 counts as success; any other result is reported as a failure. Exceptions filed
        // during execution stay on the instruction's list, as nothing is flushed here.
        if (iop->row->semantic(iop) == 1) {
            iop->xlate_message = nullptr;
            return 1;
        }
        iop->xlate_message = "Instruction Failed";
        return 0;
    }
    execute_illegal_instruction(iop);
    iop->xlate_message = "Illegal Instruction";
    return 0;
}

int process_wolk_IRPT_CTL_interrupt(IOPDesc *iop)
{
    uint64_t control = iGET_IRPT_CTL(iop);
    uint64_t msr_value = iGET_IRPT_CTL_MSR(iop);
    if (control == 0) return 0;
    // The request is one-shot: clearing the control before raising keeps it from forcing the same
    // interrupt again at the next instruction. The MSR value was read above, before its register
    // may be cleared.
    iSET_IRPT_CTL(iop, 0);
    uint64_t msr_mask = iGET_IRPT_CTL_MSR_MASK(iop);
    // With a zero mask both MSR override registers are left as they are.
    if (msr_mask != 0) {
        iSET_IRPT_CTL_MSR(iop, 0);
        iSET_IRPT_CTL_MSR_MASK(iop, 0);
    }
    uint64_t vector;
    uint32_t flags;
    int hypervisor;
    // Bit 0 selects the event-based-branch form, whose vector keeps all but the low two bits and
    // which has no hypervisor bit.
    if (control & 0x1) {
        vector = control & ~3ull;
        flags = (uint32_t)(control & 3);
        hypervisor = 0;
    } else {
        // Here the low four bits are control bits: 0x50A gives vector 0x500, flags 2 (no
        // relocation) and hypervisor 1.
        vector = control & ~0xFull;
        flags = (uint32_t)(control & 7);
        hypervisor = (control & 0x8) ? 1 : 0;
    }
    interrupt_ForceAtAnyAddress(iop, vector, flags, hypervisor, msr_value, msr_mask);
    // The result is 1 even if the raiser returned null, because the control has been consumed.
    return 1;
}
