// mfspr and mtspr over the SPR table: decoding, move events, level checks, the undefined-SPR
// rules of the processor options, the cycle-level core's entry points, tool access, and the
// guards the SPR routines share.
#include "processor/regs/iop_registers.h"
#include "processor/config/option.h"
#include "processor/spr/spr_moves.h"

#include <cstring>

#include "decode/instr_info.h"
#include "decode/semantics.h"
#include "processor/hooks/htm.h"
#include "processor/hooks/reg_reader_queue.h"
#include "processor/hooks/semantics_hooks.h"
#include "processor/hooks/spr_interrupts.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/handwritten_accessors.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "processor/run/smt.h"
#include "processor/spr/scom_blocks.h"
#include "processor/spr/spr_services.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{

// Carries out mfspr and mtspr by looking the SPR number up in the core's table and following what
// the row says. The core entry points first call a requested event routine, then check privilege,
// and then go through GET_spr or SET_spr, or through the undefined-SPR rules if the row has no
// usable routine. Values travel either directly through the thread's GPRs or, when `use_slots` is
// set, through the instruction's operand and result slots. A return of 0 from an entry point means
// that an interrupt was raised. The guards and state checks in the middle are helpers for the SPR
// routines.
constexpr int32_t HTM_FAILURE_SPR_WRITE = 0x1800000;
// Any enabled category from 222 to 224 turns the messages on, but they are tagged with the name of
// category 224.
constexpr int HTM_DEBUG_CATEGORY_FIRST = 222;
constexpr int HTM_DEBUG_CATEGORY_PRINT = 224;
constexpr uint64_t HA_STAT_NEW_FLUSH_WHILE_PENDING = 0x0800000000000000ull;

// Registers whose mtspr fails a transaction before any routine runs (aliases included).
constexpr bool in_transactional_check_set(int32_t id)
{
    switch (id) {
    case SPR_ID_ACOP: case SPR_ID_AMOR: case SPR_ID_CFAR: case SPR_ID_CTRL: case SPR_ID_DAWR0:
    case SPR_ID_DAWRX0: case SPR_ID_CIABR: case SPR_ID_DAR: case SPR_ID_DEC: case SPR_ID_DSISR:
    case SPR_ID_HACOP: case SPR_ID_HDAR: case SPR_ID_HDEC: case SPR_ID_HDSISR: case SPR_ID_HEIR:
    case SPR_ID_HID0: case SPR_ID_HID1: case SPR_ID_HID4: case SPR_ID_HID5: case SPR_ID_HMEER:
    case SPR_ID_HMER: case SPR_ID_HPMC1: case SPR_ID_HPMC2: case SPR_ID_HPMC3: case SPR_ID_HPMC4:
    case SPR_ID_HRMOR: case SPR_ID_HSPRG0: case SPR_ID_HSPRG1: case SPR_ID_HSRR0: case SPR_ID_HSRR1:
    case SPR_ID_IMC: case SPR_ID_LPCR: case SPR_ID_LPIDR: case SPR_ID_MMCRC: case SPR_ID_MMCRH:
    case SPR_ID_PCR: case SPR_ID_PID: case SPR_ID_PMCR: case SPR_ID_PURR: case SPR_ID_RMOR:
    case SPR_ID_RWMR: case SPR_ID_SCOMC: case SPR_ID_SCOMD: case SPR_ID_SDR1: case SPR_ID_SPRG0:
    case SPR_ID_SPRG1: case SPR_ID_SPRG2: case SPR_ID_SPRG3: case SPR_ID_SPURR: case SPR_ID_SRR0:
    case SPR_ID_SRR1: case SPR_ID_TB: case SPR_ID_TB40: case SPR_ID_TBL: case SPR_ID_TBU:
    case SPR_ID_TFMR: case SPR_ID_TRACE: case SPR_ID_TRIG0: case SPR_ID_TRIG1: case SPR_ID_TRIG2:
    case SPR_ID_TSCR: case SPR_ID_TTR: case SPR_ID_UAMOR: case SPR_ID_TIR: case SPR_ID_APSCR:
    case SPR_ID_CIR: case SPR_ID_FSCR: case SPR_ID_HFSCR: case SPR_ID_IAMR: case SPR_ID_DPDES:
    case SPR_ID_DHDES: case SPR_ID_PSPB: case SPR_ID_RPR: case SPR_ID_ICR: case SPR_ID_VTB:
    case SPR_ID_SPMC1: case SPR_ID_SPMC2: case SPR_ID_LDBAR: case SPR_ID_PMMAR: case SPR_ID_PMICR:
    case SPR_ID_TIDR:
        return true;
    default:
        return false;
    }
}

// The HFSCR and FSCR bits of the facilities 0-9 (an FSCR entry of 0: no FSCR test).
constexpr uint64_t spr_fscr_bits[10] = {0, 0, 0x4, 0, 0, 0, 0x40, 0x80, 0x100, 0x200};

// A thread without a machine counts as not strict. Several undefined-SPR rules raise an
// illegal-instruction interrupt only on a strict machine.
bool strict_machine(ThreadState *thread)
{
    return thread->machine && thread->machine->machine_options[MO_STRICT] != 0;
}

bool htm_debug_on()
{
    for (int category = HTM_DEBUG_CATEGORY_FIRST; category <= HTM_DEBUG_CATEGORY_PRINT; category++)
        if (get_debug_flag(category) > 0) return true;
    return false;
}

const char *htm_debug_tag()
{
    const char *name = debug_name[HTM_DEBUG_CATEGORY_PRINT].name;
    return name ? name : "HTM";
}

// Fails the thread's transaction for a write of a register that transactions do not checkpoint.
void fail_transaction(IOPDesc *iop, uint64_t msr, const char *format, const char *name)
{
    ThreadState *thread = iop->thread;
    // Only the message depends on the debug categories; the failure below is recorded in any case.
    if (htm_debug_on())
        sim_do_debug(htm_debug_tag(), nullptr, thread, format, thread->name ? thread->name : "",
                     htm_transaction_id(thread), name ? name : "");
    htm_record_failure(thread, HTM_FAILURE_SPR_WRITE, iGET_NEXT_PC(iop), 1, 0, msr);
}

// Compares the whole TS field, so a suspended transaction does not count as transactional.
bool is_transactional(uint64_t msr)
{
    return (msr & MSR_TS_MASK) == MSR_TS_TRANSACTIONAL;
}

bool has_alternative_read(const spr_table_entry *row)
{
    return row->rdte && row->rdte->alternative_read_spr;
}
bool has_alternative_write(const spr_table_entry *row)
{
    return row->rdte && row->rdte->alternative_write_spr;
}
// A row without an `rdte` counts as 32-bit, so its values lose their upper half in GET_spr,
// SET_spr and the tool accessors.
bool is_64bit(const spr_table_entry *row)
{
    return row->rdte && row->rdte->size == 8;
}

// The unknown-SPR report: once per number and processor.
void report_unknown(IOPDesc *iop, spr_table_entry *row, int32_t spr, const char *format)
{
    // The flag sits in the row, which limits the report to one for mfspr and mtspr together. A
    // number without a row is not reported.
    if (!row || row->valid || row->unknown_reported) return;
    sim_warning(2, format, spr);
    if (sim_warning_level > 0) PrintInstruction(iop);
    row->unknown_reported = 1;
}

// What an mfspr rule decided: Raised ends the instruction, Zero and AllOnes supply a value for the
// target, and NoChange asks for the target to be left alone.
enum class Outcome { Raised, Zero, NoChange, AllOnes, GoOn };

// The undefined-SPR rules of mfspr; false when an interrupt was raised.
bool undefined_mfspr(IOPDesc *iop, spr_table_entry *row, int32_t spr, uint64_t *value, int32_t *leave)
{
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread->processor;
    report_unknown(iop, row, spr, "Unknown SPR requested in mfspr: %d");
    const bool problem = In_Problem_State(iop) != 0;
    const bool strict = strict_machine(thread);
    // Tests the value 0x10 of the SPR number, which several rules use to tell privileged numbers
    // from others: 284 is 0x11C and has it set, 5 does not.
    const bool bit10 = (spr & 0x10) != 0;

    // The first rule that applies decides, so the order matters: with PO_UNKNOWN_SPR_IGNORE on, no
    // later rule is reached. A rule for certain numbers lets the others pass on to the next one.
    auto decide = [&]() -> Outcome {
        if (option(core, PO_UNKNOWN_SPR_IGNORE)) return Outcome::Zero;
        if (option(core, PO_UNKNOWN_SPR_ERROR)) {
            if (!strict) return Outcome::Zero;
            interrupt_IllegalInstruction(iop, "mfspr unknown spr");
            return Outcome::Raised;
        }
        if (option(core, PO_INVALID_SPR_0_4_5_6) && (spr == 0 || spr == 4 || spr == 5 || spr == 6)) {
            if (!strict) return Outcome::NoChange;
            interrupt_IllegalInstruction(iop, "mfspr 0,4,5, or 6");
            return Outcome::Raised;
        }
        if (option(core, PO_VALID_SPR_284_285) && (spr == 284 || spr == 285)) {
            if (!problem) return Outcome::NoChange;
            interrupt_PrivilegedInstruction(iop);
            return Outcome::Raised;
        }
        if (option(core, PO_INVALID_SPR_1010) && spr == 1010) {
            if (!strict) return Outcome::NoChange;
            interrupt_IllegalInstruction(iop, "mfspr 1010");
            return Outcome::Raised;
        }
        // In problem state with PCR bit 0x4 set this rule does not apply, and the number goes on
        // to the rules below.
        if (option(core, PO_VALID_SPR_808_811) && spr >= 808 && spr <= 811 && !Reserved_SPR_Is_Active(iop))
            return Outcome::NoChange;
        if (option(core, PO_VALID_SPR_912_927) && spr >= 912 && spr <= 927) {
            if (!problem) return Outcome::AllOnes;
            interrupt_PrivilegedInstruction(iop);
            return Outcome::Raised;
        }
        // Settles each number that gets here, so the rules below matter only with this option off.
        // In problem state 700 gives a privileged-instruction interrupt and 300 an
        // illegal-instruction one.
        if (option(core, PO_TOP_HALF_SPRS_PRIVILEGED)) {
            if (!problem) return Outcome::NoChange;
            if (spr > 511)
                interrupt_PrivilegedInstruction(iop);
            else
                interrupt_IllegalInstruction(iop, "mfspr < 512 in user mode");
            return Outcome::Raised;
        }
        if (option(core, PO_UNKNOWN_SPR_BIT10)) {
            if (!problem) return Outcome::NoChange;
            if (bit10)
                interrupt_PrivilegedInstruction(iop);
            else
                interrupt_IllegalInstruction(iop, "mfspr bit 5=0 and user mode");
            return Outcome::Raised;
        }
        // A valid row gets here when it has no way to be read, so a write routine marks it as
        // write-only.
        if (option(core, PO_USER_WRITE_TO_READ_ONLY_SPR_IS_INVALID) && row && row->valid && row->write) {
            if (!problem) return Outcome::Zero;
            if (row->write_level <= SPR_LEVEL_PRIVILEGED)
                interrupt_PrivilegedInstruction(iop);
            else
                interrupt_IllegalInstruction(iop, "mfspr write-only");
            return Outcome::Raised;
        }
        // Unlike the rules above, this one raises an interrupt in supervisor state too, whatever
        // the number.
        if (option(core, PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE)) {
            if (bit10 && problem)
                interrupt_PrivilegedInstruction(iop);
            else
                interrupt_IllegalInstruction(iop, "mfspr of invalid spr");
            return Outcome::Raised;
        }
        return Outcome::NoChange;
    };

    switch (decide()) {
    case Outcome::Raised:
        return false;
    case Outcome::Zero:
        *value = 0;
        *leave = 0;
        return true;
    case Outcome::AllOnes:
        *value = ~0ull;
        *leave = 0;
        return true;
    default:
        *leave = 1;
        return true;
    }
}

// The undefined-SPR rules of mtspr; false when an interrupt was raised (an ignored write is true).
bool undefined_mtspr(IOPDesc *iop, spr_table_entry *row, int32_t spr)
{
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread->processor;
    report_unknown(iop, row, spr, "Unknown SPR requested in mtspr: %d");
    const bool problem = In_Problem_State(iop) != 0;
    const bool strict = strict_machine(thread);
    const bool bit10 = (spr & 0x10) != 0;

    if (option(core, PO_UNKNOWN_SPR_IGNORE)) return true;
    if (option(core, PO_UNKNOWN_SPR_ERROR)) {
        if (!strict) return true;
        interrupt_IllegalInstruction(iop, "mtspr unknown spr");
        return false;
    }
    // Tested earlier than its counterpart in mfspr, so for a valid read-only register it comes
    // ahead of the rules for number ranges.
    if (option(core, PO_USER_WRITE_TO_READ_ONLY_SPR_IS_INVALID) && row && row->valid && row->read) {
        if (!problem) return true;
        if (row->read_level <= SPR_LEVEL_PRIVILEGED)
            interrupt_PrivilegedInstruction(iop);
        else
            interrupt_IllegalInstruction(iop, "mtspr read-only");
        return false;
    }
    // On a machine that is not strict the number goes on to the later rules, whereas the same rule
    // in mfspr ends there with NoChange.
    if (option(core, PO_INVALID_SPR_0_4_5_6) && (spr == 0 || spr == 4 || spr == 5 || spr == 6) && strict) {
        interrupt_IllegalInstruction(iop, "mtspr 0, 4, 5 or 6");
        return false;
    }
    if (option(core, PO_INVALID_SPR_1010) && spr == 1010 && strict) {
        interrupt_IllegalInstruction(iop, "mtspr 1010");
        return false;
    }
    if (option(core, PO_VALID_SPR_808_811) && spr >= 808 && spr <= 811 && !Reserved_SPR_Is_Active(iop))
        return true;
    if (option(core, PO_VALID_SPR_912_927) && spr >= 912 && spr <= 927) {
        if (!problem) return true;
        interrupt_PrivilegedInstruction(iop);
        return false;
    }
    // Applies in problem state only. A supervisor write continues to the rules below, which can
    // still raise an interrupt.
    if (option(core, PO_TOP_HALF_SPRS_PRIVILEGED) && problem) {
        if (spr > 511)
            interrupt_PrivilegedInstruction(iop);
        else
            interrupt_IllegalInstruction(iop, "mtspr < 512 in user mode");
        return false;
    }
    // Numbers without 0x10 fall through to the next rule.
    if (option(core, PO_UNKNOWN_SPR_BIT10) && bit10) {
        if (!problem) return true;
        interrupt_PrivilegedInstruction(iop);
        return false;
    }
    // Looks at the number alone and not at the privilege state: 40 (0x28) has 0x08 set and is
    // ignored, while 36 (0x24) has it clear and raises the interrupt.
    if (option(core, PO_UNKNOWN_SPR_BIT08)) {
        if (spr & 0x08) return true;
        interrupt_IllegalInstruction(iop, "mtspr bit 5=1, bit 4=0");
        return false;
    }
    // With 0x10 set both states raise an interrupt, only of a different kind. With it clear, a
    // supervisor write is ignored and a problem-state write is illegal.
    if (option(core, PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE)) {
        if (bit10) {
            if (problem)
                interrupt_PrivilegedInstruction(iop);
            else
                interrupt_IllegalInstruction(iop, "mtspr of invalid spr in Supervisor mode with bit 0x10=1");
            return false;
        }
        if (!problem) return true;
        interrupt_IllegalInstruction(iop, "mtspr of invalid spr with bit 0x10=0");
        return false;
    }
    return true;
}

// Matches by name, so renaming one of these three in the table would stop core_mtspr from setting
// `wake_send_pending`. A row without a name does not match.
bool is_wake_register(const spr_table_entry *row)
{
    const char *name = SPR_Name(const_cast<spr_table_entry *>(row));
    return name && (strcmp(name, "PID") == 0 || strcmp(name, "TIDR") == 0 || strcmp(name, "LPIDR") == 0);
}

// The HA flushes a HID5 write starts on the writer's partition (see SET_spr).
void start_ha_flushes(IOPDesc *iop, uint64_t value)
{
    ThreadState *writer = iop->thread;
    ProcessorState *core = writer->processor;
    if (!core) return;
    const int32_t writer_slot = SPR_Partition_Slot(writer);
    const uint64_t hid0 = COOKED_GET_HID0(writer, REG_ACCESS_INSTRUCTION);
    const bool four_lpar = option(core, PO_GLENT_EN_4_LPAR_SYSTEM);
    const bool multi = four_lpar && (hid0 & HID0_MULTI_PARTITION);
    // Without an EX block the flushes are still marked pending, and only the status bookkeeping is
    // left out.
    uint64_t *status = core->ex_scom_regs ? &core->ex_scom_regs->regs[EX_SCOM_HA_STAT] : nullptr;

    for (uint32_t i = 0; i < core->num_threads; i++) {
        ThreadState *thread = &core->threads[i];
        // Threads of other partitions must not be flushed by this write.
        if (SPR_Partition_Slot(thread) != writer_slot) continue;
        if (!option(thread->processor, PO_GLENT_PMCC_GATED_ACCESSIBLITY)) continue;
        // The start bit in the HID5 value depends on the slot when there are several partitions:
        // slot 0 uses 0x8000, slot 1 0x2000, slot 2 0x800 and slot 3 0x200. Otherwise it is
        // 0x8000.
        uint64_t start = 0x8000;
        if (multi) {
            static constexpr uint64_t slot_start[4] = {0x8000, 0x2000, 0x800, 0x200};
            start = slot_start[SPR_Partition_Slot(thread) & 3];
        }
        if (!(value & start)) continue;
        // This is bit 59 of HA_STAT, the same bit that a flush request through the EX SCOM command
        // register sets for a thread still pending.
        if (thread->ha_flush_pending && status) *status |= HA_STAT_NEW_FLUSH_WHILE_PENDING;
        // Builds the status bits that belong to the partition. Without several partitions slot 0
        // covers the top four bits (0xF in the top digit), in two-partition mode slot 2 covers 0x2
        // and 0x1, and otherwise a slot has one bit. A SCOM write of ones to HA_STAT clears them.
        uint64_t done = 0x8000000000000000ull >> writer_slot;
        if (!multi)
            done |= done >> 1 | done >> 2 | done >> 3;
        else if (hid0 & HID0_TWO_PARTITIONS)
            done |= done >> 1;
        if (status && (*status & done))
            sim_error("Starting new HA flush but HA_STAT_TPID_DONE bits are asserted already! 0x%016lX",
                      (unsigned long)*status);
        thread->ha_flush_pending = 1;
    }
}

} // namespace

// ---- machine state ----

uint64_t Fetch_MSR_Value(IOPDesc *iop)
{
    return iGET_MSR(iop);
}

uint64_t Fetch_HID0_Value(IOPDesc *iop)
{
    return iGET_HID0(iop);
}

int In_Problem_State(IOPDesc *iop)
{
    return (Fetch_MSR_Value(iop) & MSR_PR) ? 1 : 0;
}

// Problem state wins: with both HV and PR set the thread is not in hypervisor state.
int Is_Hypervisor_State(IOPDesc *iop)
{
    uint64_t msr = Fetch_MSR_Value(iop);
    return (msr & MSR_HV) && !(msr & MSR_PR) ? 1 : 0;
}

// On 0 the interrupt has already been raised, so the caller must give up the access without
// raising another.
int Check_Hypervisor_State(IOPDesc *iop)
{
    if (Is_Hypervisor_State(iop)) return 1;
    interrupt_PrivilegedInstruction(iop);
    return 0;
}

int Check_Supervisor_State(IOPDesc *iop)
{
    if (!In_Problem_State(iop)) return 1;
    interrupt_PrivilegedInstruction(iop);
    return 0;
}

// Outside problem state the answer is 0 whatever the PCR holds, so the PCR is read only for user
// code.
int Reserved_SPR_Is_Active(IOPDesc *iop)
{
    if (!In_Problem_State(iop)) return 0;
    return (iGET_PCR(iop) & 0x4) ? 1 : 0;
}

void Invoke_SPR_Read_Triggers(IOPDesc *iop, Reg_Trigger_Desc *record, uint64_t value)
{
    Maybe_Invoke_Reg_Read_Triggers(iop, record, value);
}

void Invoke_SPR_Write_Triggers(IOPDesc *iop, Reg_Trigger_Desc *record, uint64_t old_value, uint64_t new_value)
{
    Maybe_Invoke_Reg_Write_Triggers(iop, record, old_value, new_value);
}

int SPR_Option(IOPDesc *iop, uint32_t option)
{
    // The parameter hides the function of the same name, hence the global scope qualifier.
    return ::option(iop->thread->processor, option) ? 1 : 0;
}

// ---- guards ----

int32_t SPR_Partition_Slot(ThreadState *thread)
{
    // With two partitions the index is doubled, so partitions 0 and 1 get slots 0 and 2, each the
    // first of a pair. This matches the pair of status bits that start_ha_flushes builds. With
    // four, index and slot are equal.
    ProcessorState *core = thread->processor;
    if (!option(core, PO_GLENT_EN_4_LPAR_SYSTEM)) return 0;
    uint64_t hid0 = COOKED_GET_HID0(thread, REG_ACCESS_INSTRUCTION);
    if (hid0 & HID0_FOUR_PARTITIONS) return thread->partition_index;
    if (hid0 & HID0_TWO_PARTITIONS) return 2 * thread->partition_index;
    return 0;
}

// Returns 1 after stopping the calling thread if it is an assist thread, and 0 for an ordinary
// thread, which is left running.
int SPR_Assist_Read_Guard(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    if (!We_are_Assist_Thread(thread)) return 0;
    Stop_One_Assist_Thread(thread, thread);
    return 1;
}

// The full form first stops the assist threads that are running for this thread; the short form
// skips that. Both then apply the read guard to the writer itself and return its result.
int SPR_Assist_Write_Guard(IOPDesc *iop, int short_form)
{
    ThreadState *thread = iop->thread;
    if (!short_form && Assist_Thread_is_Running(thread)) Stop_All_Assist_Threads(iop);
    return SPR_Assist_Read_Guard(iop);
}

int SPR_Version_206_Gate(IOPDesc *iop)
{
    if (!In_Problem_State(iop) || !In_Problem_State(iop)) return 0;
    if (!(iGET_PCR(iop) & 0x4)) return 0;
    interrupt_IllegalInstruction(iop, "2.0.6  is disabled");
    return 1;
}

// Each path returns a non-null string, so the result can go straight into a message format.
const char *SPR_Instruction_Name(IOPDesc *iop)
{
    if (!iop) return "no iop";
    if (!iop->row || !iop->row->mnemonic) return "no instruction";
    return iop->row->mnemonic;
}

// HFSCR is tested before FSCR, so a facility blocked in both raises the hypervisor's interrupt.
// Facility 2 needs HFSCR bit 0x4 and, in problem state, FSCR bit 0x4 as well; facility 0 needs
// only HFSCR bit 0x1. Numbers from 10 up pass untested.
int Check_Facility_Available(IOPDesc *iop, uint32_t facility, const char *name)
{
    if (Is_Hypervisor_State(iop)) return 1;
    if (facility < 10 && !(iGET_HFSCR(iop) & (1ull << facility))) {
        interrupt_HyperFacilityUnavailable(iop, facility, name);
        return 0;
    }
    if (In_Problem_State(iop) && facility < 10 && spr_fscr_bits[facility] &&
        !(iGET_FSCR(iop) & spr_fscr_bits[facility])) {
        interrupt_FacilityUnavailable(iop, facility, name);
        return 0;
    }
    return 1;
}

// Returns 1 when the write hit an active transaction, whose failure is then already recorded.
int HTM_NON_CKPT_REG_MODIFIED(IOPDesc *iop, const char *name)
{
    uint64_t msr = Fetch_MSR_Value(iop);
    if (!is_transactional(msr)) return 0;
    fail_transaction(iop, msr, "Thread %s, HTMTID_%08X. non TM checkpointed SPR: '%s' modified in Transactional mode.",
                     name);
    return 1;
}

// Returns 1 only outside hypervisor state with bit 58 of HID0 set, counting from the least
// significant bit. It raises no interrupt itself, unlike the Check functions.
int SPR_HID0_Write_Gate(IOPDesc *iop)
{
    if (Is_Hypervisor_State(iop)) return 0;
    return (Fetch_HID0_Value(iop) & 0x0400000000000000ull) ? 1 : 0;
}

int ExecuteMoveToFromThreadIdMatch(IOPDesc *iop)
{
    // Bit 17 turns the match on and bits 18 to 20 hold the thread number: 0xA0000 has bit 17 set
    // and gives (0xA0000 >> 18) & 7 = 2, so it matches thread 2 of the core.
    uint64_t mmcrc = iGET_MMCRC(iop);
    if (!(mmcrc & 0x20000)) return 0;
    return ((mmcrc >> 18) & 7) == (uint64_t)iop->thread->thread_id_in_core ? 1 : 0;
}

void SPR_Write_Target(IOPDesc *iop, uint64_t value)
{
    // The value must be in the slot before the release lets waiting readers go on.
    if (iop->use_slots) {
        IOPResultSlot *target = IOP_Result_Target(iop, &iop->result_gpr2);
        target->value[0] = value;
        RegReaderQ_release(target, iop->cthread);
        return;
    }
    Reg64 *rt = &iop->thread->GPR[(iop->word >> 21) & 0x1F];
    // Triggers run before the store, while the register still holds the old value that they are
    // given.
    Invoke_SPR_Write_Triggers(iop, rt->trigger, rt->value, value);
    rt->value = value;
}

// ---- the moves ----

uint64_t Fetch_New_SPR_Value(IOPDesc *iop)
{
    // In slot mode the source value was delivered with the instruction, so neither the GPR nor its
    // read triggers are touched. Otherwise the register comes from bits 21 to 25 of the
    // instruction word, and the triggers fire on each call.
    if (iop->use_slots) return iop->operand_slot4[0];
    Reg64 *rs = &iop->thread->GPR[(iop->word >> 21) & 0x1F];
    Invoke_SPR_Read_Triggers(iop, rs->trigger, rs->value);
    return rs->value;
}

// Tries the sources in a fixed order: the operand slot, the alternative routine, then the row's
// read routine. Only the last can set `leave_target`, and only its result is cut to 32 bits when
// the register is not 8 bytes wide, so 0x100000005 becomes 5. A register with no source warns and
// reads as 0.
uint64_t GET_spr(IOPDesc *iop, int32_t spr, int32_t *leave_target)
{
    spr_table_entry *row = Index_SPR_Table(iop->thread->processor, spr);
    if (!row || !row->valid) return 0;
    if (iop->use_slots) return iop->operand_slot1[0];
    if (has_alternative_read(row))
        return row->rdte->alternative_read_spr(row->rdte->alternative_read_data, iop->thread, spr,
                                               REG_ACCESS_INSTRUCTION);
    if (row->read) {
        uint64_t value = row->read(iop, leave_target);
        return is_64bit(row) ? value : (uint32_t)value;
    }
    const char *name = SPR_Name(row) ? SPR_Name(row) : "";
    if (row->write)
        sim_warning(2, "Reading from a write only SPR: name=%s, number=%d", name, spr);
    else
        sim_warning(2, "Reading from an unsupported SPR: name=%s, number=%d", name, spr);
    return 0;
}

void SET_spr(IOPDesc *iop, int32_t spr, uint64_t value)
{
    spr_table_entry *row = Index_SPR_Table(iop->thread->processor, spr);
    if (!row) return;
    // Stands ahead of the slot branch because that branch returns early; placed lower, a HID5
    // write in slot mode would start no flushes.
    if (row->register_id == SPR_ID_HID5) start_ha_flushes(iop, value);
    // In slot mode the value is only placed in the result slot, and no write routine runs here.
    // The test keeps `pending` from dropping below 0.
    if (iop->use_slots) {
        IOPResultSlot *target = IOP_Result_Target(iop, &iop->result_gpr2);
        target->value[0] = value;
        if (target->pending > 0) target->pending--;
        return;
    }
    if (iop->defer_side_effects && !row->valid) return;
    // Must come before either kind of write routine, so that a failed transaction leaves the
    // register unchanged.
    if (in_transactional_check_set(row->register_id)) {
        uint64_t msr = Fetch_MSR_Value(iop);
        if (is_transactional(msr)) {
            fail_transaction(iop, msr, "Thread %s, HTMTID_%08X. Unsupported mtspr register: '%s' in Transactional mode.",
                             SPR_Name(row));
            return;
        }
    }
    // An alternative routine takes precedence over the row's own and receives the full 64-bit
    // value, even for a 32-bit register.
    if (has_alternative_write(row)) {
        row->rdte->alternative_write_spr(row->rdte->alternative_write_data, iop->thread, spr, value,
                                         REG_ACCESS_INSTRUCTION);
    } else if (row->write) {
        row->write(iop, is_64bit(row) ? value : (uint32_t)value);
    } else {
        const char *name = SPR_Name(row) ? SPR_Name(row) : "";
        if (row->read)
            sim_warning(2, "Writing to a read only SPR: name=%s, number=%d", name, spr);
        else
            sim_warning(2, "Writing to an unsupported SPR: name=%s, number=%d", name, spr);
    }
}

int core_mfspr(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    const int32_t spr = SPR_Number_Of_Word(iop->word);
    spr_table_entry *row = Index_SPR_Table(thread->processor, spr);
    int32_t leave = 1;
    uint64_t value = 0;

    // The event fires before validity and privilege are checked, so its routine also sees accesses
    // that go on to raise an interrupt.
    if (row && row->mf_event) row->mf_event_routine(thread, spr);

    if (row && row->valid && (row->read || has_alternative_read(row))) {
        // Lower levels are stricter: a hypervisor-level register passes this test and then the
        // next one too, since hypervisor state excludes problem state.
        if (row->read_level <= SPR_LEVEL_HYPERVISOR && !Check_Hypervisor_State(iop)) return 0;
        if (row->read_level <= SPR_LEVEL_PRIVILEGED && In_Problem_State(iop)) {
            interrupt_PrivilegedInstruction(iop);
            return 0;
        }
        if (row->only_64bit && !check_64bit_op_ok(iop)) return 0;
        // From here the target is written by default, unless the read routine sets `leave` again.
        leave = 0;
        value = GET_spr(iop, spr, &leave);
    } else if (!undefined_mfspr(iop, row, spr, &value, &leave)) {
        return 0;
    }

    // In slot mode the target has to be filled and released even when a rule asked for no change,
    // as readers may be waiting on it. The value is then the initial 0.
    if (iop->use_slots) leave = 0;
    // A read routine can raise an exception without a return code, so the count is checked before
    // the target is changed.
    if (iop->exceptions || leave == 1) return 1;
    SPR_Write_Target(iop, value);
    return 1;
}

int core_mtspr(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    const int32_t spr = SPR_Number_Of_Word(iop->word);
    spr_table_entry *row = Index_SPR_Table(thread->processor, spr);

    // The routine is given the new value before any check, so it can be called for a write that
    // never takes place.
    if (row && row->mt_event) row->mt_event_routine(thread, spr, Fetch_New_SPR_Value(iop));

    if (row && row->valid && (row->write || has_alternative_write(row))) {
        if (row->write_level <= SPR_LEVEL_HYPERVISOR && !Check_Hypervisor_State(iop)) return 0;
        if (row->write_level <= SPR_LEVEL_PRIVILEGED && In_Problem_State(iop)) {
            interrupt_PrivilegedInstruction(iop);
            return 0;
        }
        if (row->only_64bit && !check_64bit_op_ok(iop)) return 0;
        // An exception already noted on the instruction suppresses the register write, yet the
        // move still returns 1.
        if (!iop->exceptions) SET_spr(iop, spr, Fetch_New_SPR_Value(iop));
        if (is_wake_register(row)) thread->wake_send_pending = 1;
        return 1;
    }

    // The result slot is completed before the rules run, so it is filled whether they ignore the
    // write or raise an interrupt.
    if (iop->use_slots) {
        IOPResultSlot *target = IOP_Result_Target(iop, &iop->result_gpr2);
        target->value[0] = Fetch_New_SPR_Value(iop);
        if (target->pending > 0) target->pending--;
    }
    return undefined_mtspr(iop, row, spr) ? 1 : 0;
}

// ---- tool access and event requests ----

uint64_t GUESS_spr(ThreadState *thread, int32_t spr, uint32_t argument)
{
    spr_table_entry *row = Index_SPR_Table(thread->processor, spr);
    if (!row || !row->tool_read || !row->rdte) return 0;
    uint64_t value = row->tool_read(thread, argument);
    return is_64bit(row) ? value : (uint32_t)value;
}

// A register without a tool write routine or an `rdte` is skipped silently, so the caller cannot
// tell that nothing was written.
void FORCE_spr(ThreadState *thread, int32_t spr, uint64_t value, uint32_t argument)
{
    spr_table_entry *row = Index_SPR_Table(thread->processor, spr);
    if (!row || !row->tool_write || !row->rdte) return;
    row->tool_write(thread, is_64bit(row) ? value : (uint32_t)value, argument);
}

void Request_MFSPR_Event(ProcessorState *core, int32_t spr, SPRMoveFromEventFn routine)
{
    spr_table_entry *row = Index_SPR_Table(core, spr);
    if (!row) return;
    // Set before the flag, because core_mfspr calls the routine without a null test once the flag
    // is on. A row holds one routine, so a later request replaces the earlier one.
    row->mf_event_routine = routine;
    row->mf_event = 1;
    if (row->rdte) row->rdte->special = 1;
}

// The mtspr counterpart, with its own flag and routine, so both events can be active on one
// register. The row comes from the core's table, so the event covers that core's threads.
void Request_MTSPR_Event(ProcessorState *core, int32_t spr, SPRMoveToEventFn routine)
{
    spr_table_entry *row = Index_SPR_Table(core, spr);
    if (!row) return;
    row->mt_event_routine = routine;
    row->mt_event = 1;
    if (row->rdte) row->rdte->special = 1;
}

// ---- the semantic routines of the two instructions ----

