// SPR routines of the performance monitor: the counters, their control and sampling registers,
// the problem-state aliases gated by MMCR0[PMCC] and HID5, the supervisor counters, and the
// counters' tool accessors.
#include <cstring>

#include "processor/hooks/spr_interrupts.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/spr/pmc_groups.h"
#include "processor/spr/spr_moves.h"
#include "processor/spr/spr_routines.h"

namespace
{

// Implements the performance monitor's registers: six counters, the control and sampling
// registers, and their problem-state aliases. A move first checks that the facility is available
// and passes the assist guard; an alias then consults the PMCC field of MMCR0 and the HID5 bits to
// decide between refusing, masking and allowing. Counters exist twice, as a stored slot in the
// thread and as a live count in the counting model, so instruction writes update both. Writes that
// can change what is counted store the control register first and then choose the group again.
constexpr uint32_t FACILITY_PERFORMANCE_MONITOR = 3;

// Counters are numbered from 1, so n must be 1 to 6; there is no bounds check.
Reg32 *counter_slot(ThreadState *thread, int n)
{
    Reg32 *slots[] = {&thread->PMC1, &thread->PMC2, &thread->PMC3, &thread->PMC4, &thread->PMC5, &thread->PMC6};
    return slots[n - 1];
}

// With this option off, PMCC and the HID5 bits have no influence on access.
bool gated(IOPDesc *iop)
{
    return SPR_Option(iop, PO_GLENT_PMCC_GATED_ACCESSIBLITY) != 0;
}

// Protected and not in hypervisor state: the condition of the supervisor's masked writes.
bool protected_outside_hypervisor(IOPDesc *iop)
{
    return gated(iop) && check_value(iop) && !Is_Hypervisor_State(iop);
}

bool monitor_available(IOPDesc *iop)
{
    return Check_Facility_Available(iop, FACILITY_PERFORMANCE_MONITOR, SPR_Instruction_Name(iop)) != 0;
}

void monitor_unavailable(IOPDesc *iop)
{
    // Raises the interrupt only; the caller must return on its own afterwards.
    interrupt_FacilityUnavailable(iop, FACILITY_PERFORMANCE_MONITOR, SPR_Instruction_Name(iop));
}

uint64_t stop_read(int32_t *leave)
{
    *leave = 1;
    return 0;
}

uint64_t live_or_stored(IOPDesc *iop, int n)
{
    // Counters 5 and 6 give their stored slot while frozen. Counters 1 to 4 are asked of the
    // counting model without this test.
    if (n >= 5 && Frozen_PMC(iop)) return counter_slot(iop->thread, n)->value;
    return PMC_get_counter(iop->thread, (uint32_t)n);
}

// Stores a counter (masked, written, no triggers) and hands it to the counting model.
void store_counter(IOPDesc *iop, int n, uint64_t value)
{
    static const char *const names[] = {"PMC1", "PMC2", "PMC3", "PMC4", "PMC5", "PMC6"};
    // A refusal by the transaction check must come before both updates, or slot and model would
    // disagree.
    if (HTM_NON_CKPT_REG_MODIFIED(iop, names[n - 1])) return;
    Reg32 *slot = counter_slot(iop->thread, n);
    slot->value = (uint32_t)(value & Register_Entry_Mask(slot->rfe));
    slot->written = 1;
    // The model receives the full source value, while the slot holds it masked and cut to 32 bits.
    PMC_set_counter(iop->thread, (uint32_t)n, value);
}

template <int N> uint64_t read_pmc(IOPDesc *iop, int32_t *leave)
{
    // Availability is tested before the guard; if the facility is unavailable the guard is not
    // called.
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    return live_or_stored(iop, N);
}

template <int N> void write_pmc(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop) || SPR_Assist_Write_Guard(iop, 1)) return;
    store_counter(iop, N, value);
}

template <int N> uint64_t read_upmc(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    if (In_Problem_State(iop) && gated(iop)) {
        uint32_t pmcc = Get_MMCR0_PMCC(iop);
        // In problem state PMCC 1 closes all six counters and PMCC 3 closes 5 and 6. So PMCC 3
        // still lets counter 4 be read, and PMCC 0 and 2 allow every counter.
        if (pmcc == 1 || (N >= 5 && pmcc == 3)) {
            monitor_unavailable(iop);
            return stop_read(leave);
        }
    }
    return live_or_stored(iop, N);
}

template <int N> void write_upmc(IOPDesc *iop, uint64_t value)
{
    static const char *const texts[] = {"mtpmc1 and MSR/PR=1", "mtpmc2 and MSR/PR=1", "mtpmc3 and MSR/PR=1",
                                        "mtpmc4 and MSR/PR=1", "mtpmc5 and MSR/PR=1", "mtpmc6 and MSR/PR=1"};
    if (!monitor_available(iop)) return;
    if (In_Problem_State(iop)) {
        uint32_t pmcc = gated(iop) ? Get_MMCR0_PMCC(iop) : 0;
        // Writing is stricter than reading: PMCC 0 permits the read but makes the write illegal,
        // and so does a core without gating.
        if (!gated(iop) || pmcc == 0) {
            interrupt_IllegalInstruction(iop, texts[N - 1]);
            return;
        }
        if (pmcc == 1 || (N >= 5 && pmcc == 3)) {
            monitor_unavailable(iop);
            return;
        }
    }
    // Problem state gets here only with gating on, so this line concerns privileged code: without
    // gating its write through the alias is dropped silently.
    if (!gated(iop)) return;
    store_counter(iop, N, value);
}

template <int N> uint64_t guess_pmc(ThreadState *thread, uint32_t)
{
    if (N >= 5) {
        // The frozen test needs an instruction record. When the thread has no current one, a
        // zeroed record carrying just the thread stands in for the length of this call.
        IOPDesc blank;
        IOPDesc *iop = thread->current_iop;
        if (!iop) {
            memset(&blank, 0, sizeof blank);
            blank.thread = thread;
            iop = &blank;
        }
        return live_or_stored(iop, N);
    }
    // With the freeze option set, counters 1 to 4 come from the stored slot; 5 and 6 have already
    // returned above under their own frozen test.
    if (thread->processor && thread->processor->options[PO_WOLK_FREEZE_PMCS]) return counter_slot(thread, N)->value;
    return PMC_get_counter(thread, (uint32_t)N);
}

template <int N> void force_pmc(ThreadState *thread, uint64_t value, uint32_t)
{
    // Changes the stored slot alone; the counting model is not told, and neither the transaction
    // check nor the triggers run.
    Reg32 *slot = counter_slot(thread, N);
    slot->value = (uint32_t)(value & Register_Entry_Mask(slot->rfe));
    slot->written = 1;
}

// The MMCR0 write after its problem-state rules: the supervisor's protected bits, the transaction
// check, the write and the group choice.
void write_mmcr0(IOPDesc *iop, uint64_t value)
{
    ThreadState *thread = iop->thread;
    // Bits 9 to 11 keep their stored value: writing 0x4FF over 0xA00 gives 0xAFF.
    if (protected_outside_hypervisor(iop)) value = (value & ~0xE00ull) | (thread->MMCR0.value & 0xE00);
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCR0")) return;
    iSET_MMCR0(iop, value);
    // Must follow the store, because the group is chosen for the thread's new control values.
    PMC_set_group_id(thread);
}

void write_mmcr2(IOPDesc *iop, uint64_t value)
{
    // The low ten bits are protected in the same way and keep their stored value.
    if (protected_outside_hypervisor(iop)) value = (value & ~0x3FFull) | (iop->thread->MMCR2.value & 0x3FF);
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCR2")) return;
    iSET_MMCR2(iop, value);
}

void write_mmcra(IOPDesc *iop, uint64_t value)
{
    ThreadState *thread = iop->thread;
    if (protected_outside_hypervisor(iop)) {
        // Bits 6, 11 and 15 and the whole high word are kept from the stored register; the other
        // low-word bits come from the source.
        constexpr uint64_t taken = 0xFFFF77BFull;
        uint64_t merged = (value & taken) | (thread->MMCRA.value & ~taken);
        // The source can still act through bits it may not set: 0x8000 or 0x800 clears bits 16 to
        // 18, and 0x40 clears bit 0. Writing 0x18801 over 0 first merges to 0x10001, then becomes
        // 0x1.
        if (value & (0x8000 | 0x800)) merged &= ~0x70000ull;
        if (value & 0x40) merged &= ~1ull;
        value = merged;
    }
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCRA")) return;
    iSET_MMCRA(iop, value);
    PMC_set_group_id(thread);
}

} // namespace

uint32_t Get_MMCR0_PMCC(IOPDesc *iop)
{
    // PMCC sits in bits 18 and 19, so an MMCR0 of 0x80000 gives 2.
    return (uint32_t)((iGET_MMCR0(iop) >> 18) & 3);
}

int check_value(IOPDesc *iop)
{
    if (!gated(iop)) return 0;
    ThreadState *thread = iop->thread;
    // Each partition slot has its own HID5 bit, counted down from 0x80: slot 2 tests 0x20. A set
    // bit means protection is on.
    return (thread->processor->HID5.value & (0x80u >> SPR_Partition_Slot(thread))) ? 1 : 0;
}

int check_value2(IOPDesc *iop)
{
    if (!gated(iop)) return 0;
    ThreadState *thread = iop->thread;
    // The sense is the reverse of check_value: a set bit gives 0, and a clear bit gives 1, which
    // makes the alias reads mask their result. Slot 1 tests 0x04.
    return (thread->processor->HID5.value & (0x08u >> SPR_Partition_Slot(thread))) ? 0 : 1;
}

int Frozen_PMC(IOPDesc *iop)
{
    uint64_t freeze = 0x80000000;
    if (Is_Hypervisor_State(iop)) freeze |= 0x40000000;
    if (In_Problem_State(iop)) freeze |= 0x20000000;
    // One of the last two freeze bits applies in any state, chosen by MSR bit 0x4. In problem
    // state outside the hypervisor, with that bit clear, the full mask is 0xA8000000, and one
    // matching MMCR0 bit is enough to freeze.
    freeze |= (Fetch_MSR_Value(iop) & 0x4) ? 0x10000000 : 0x08000000;
    return (iGET_MMCR0(iop) & freeze) ? 1 : 0;
}

// The numbered entry points only fix the template argument; the rules live in the shared templates
// above.
uint64_t MF_PMC1(IOPDesc *iop, int32_t *leave) { return read_pmc<1>(iop, leave); }
uint64_t MF_PMC2(IOPDesc *iop, int32_t *leave) { return read_pmc<2>(iop, leave); }
uint64_t MF_PMC3(IOPDesc *iop, int32_t *leave) { return read_pmc<3>(iop, leave); }
uint64_t MF_PMC4(IOPDesc *iop, int32_t *leave) { return read_pmc<4>(iop, leave); }
uint64_t MF_PMC5(IOPDesc *iop, int32_t *leave) { return read_pmc<5>(iop, leave); }
uint64_t MF_PMC6(IOPDesc *iop, int32_t *leave) { return read_pmc<6>(iop, leave); }
void MT_PMC1(IOPDesc *iop, uint64_t value) { write_pmc<1>(iop, value); }
void MT_PMC2(IOPDesc *iop, uint64_t value) { write_pmc<2>(iop, value); }
void MT_PMC3(IOPDesc *iop, uint64_t value) { write_pmc<3>(iop, value); }
void MT_PMC4(IOPDesc *iop, uint64_t value) { write_pmc<4>(iop, value); }
void MT_PMC5(IOPDesc *iop, uint64_t value) { write_pmc<5>(iop, value); }
void MT_PMC6(IOPDesc *iop, uint64_t value) { write_pmc<6>(iop, value); }
// These aliases behave like the plain reads except in problem state with gating on, where PMCC can
// refuse them.
uint64_t MF_UPMC1(IOPDesc *iop, int32_t *leave) { return read_upmc<1>(iop, leave); }
uint64_t MF_UPMC2(IOPDesc *iop, int32_t *leave) { return read_upmc<2>(iop, leave); }
uint64_t MF_UPMC3(IOPDesc *iop, int32_t *leave) { return read_upmc<3>(iop, leave); }
uint64_t MF_UPMC4(IOPDesc *iop, int32_t *leave) { return read_upmc<4>(iop, leave); }
uint64_t MF_UPMC5(IOPDesc *iop, int32_t *leave) { return read_upmc<5>(iop, leave); }
uint64_t MF_UPMC6(IOPDesc *iop, int32_t *leave) { return read_upmc<6>(iop, leave); }
void MT_UPMC1(IOPDesc *iop, uint64_t value) { write_upmc<1>(iop, value); }
void MT_UPMC2(IOPDesc *iop, uint64_t value) { write_upmc<2>(iop, value); }
void MT_UPMC3(IOPDesc *iop, uint64_t value) { write_upmc<3>(iop, value); }
void MT_UPMC4(IOPDesc *iop, uint64_t value) { write_upmc<4>(iop, value); }
void MT_UPMC5(IOPDesc *iop, uint64_t value) { write_upmc<5>(iop, value); }
void MT_UPMC6(IOPDesc *iop, uint64_t value) { write_upmc<6>(iop, value); }
// The second argument has no effect on the result.
uint64_t PGUESS_PMC1(ThreadState *thread, uint32_t argument) { return guess_pmc<1>(thread, argument); }
uint64_t PGUESS_PMC2(ThreadState *thread, uint32_t argument) { return guess_pmc<2>(thread, argument); }
uint64_t PGUESS_PMC3(ThreadState *thread, uint32_t argument) { return guess_pmc<3>(thread, argument); }
uint64_t PGUESS_PMC4(ThreadState *thread, uint32_t argument) { return guess_pmc<4>(thread, argument); }
uint64_t PGUESS_PMC5(ThreadState *thread, uint32_t argument) { return guess_pmc<5>(thread, argument); }
uint64_t PGUESS_PMC6(ThreadState *thread, uint32_t argument) { return guess_pmc<6>(thread, argument); }
void PFORCE_PMC1(ThreadState *thread, uint64_t value, uint32_t argument) { force_pmc<1>(thread, value, argument); }
void PFORCE_PMC2(ThreadState *thread, uint64_t value, uint32_t argument) { force_pmc<2>(thread, value, argument); }
void PFORCE_PMC3(ThreadState *thread, uint64_t value, uint32_t argument) { force_pmc<3>(thread, value, argument); }
void PFORCE_PMC4(ThreadState *thread, uint64_t value, uint32_t argument) { force_pmc<4>(thread, value, argument); }
void PFORCE_PMC5(ThreadState *thread, uint64_t value, uint32_t argument) { force_pmc<5>(thread, value, argument); }
void PFORCE_PMC6(ThreadState *thread, uint64_t value, uint32_t argument) { force_pmc<6>(thread, value, argument); }

// ---- control and sampling registers ----

#define QUARN_PLAIN_MONITOR_READ(routine, reg)                                                               \
    uint64_t routine(IOPDesc *iop, int32_t *leave)                                                           \
    {                                                                                                        \
        if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);                  \
        return iGET_##reg(iop);                                                                              \
    }
// These privileged reads return the register unmasked, even where MMCRA and SIER below would hide
// bits.
QUARN_PLAIN_MONITOR_READ(MF_MMCR0, MMCR0)
QUARN_PLAIN_MONITOR_READ(MF_MMCR1, MMCR1)
QUARN_PLAIN_MONITOR_READ(MF_MMCR2, MMCR2)
QUARN_PLAIN_MONITOR_READ(MF_SIAR, SIAR)
QUARN_PLAIN_MONITOR_READ(MF_SDAR, SDAR)
#undef QUARN_PLAIN_MONITOR_READ

uint64_t MF_MMCRA(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    uint64_t value = iGET_MMCRA(iop);
    // Under protection a supervisor sees the low word alone; the cast clears the high word.
    return protected_outside_hypervisor(iop) ? (uint32_t)value : value;
}

uint64_t MF_SIER(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    uint64_t value = iGET_SIER(iop);
    // Under protection only the low 26 bits are visible outside hypervisor state.
    return protected_outside_hypervisor(iop) ? (value & 0x3FFFFFF) : value;
}

void MT_MMCR0(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop) || SPR_Assist_Write_Guard(iop, 1)) return;
    // Without the option the high word, bits 16 to 21 and bits 8 to 10 are cleared. PMCC lies in
    // that range, so it is stored as 0. This comes before write_mmcr0, which may then restore
    // protected bits from the old value.
    if (!SPR_Option(iop, PO_Ervik_SPR_IMPLEMENTED_MASK)) value &= 0xFFC0F8FFull;
    write_mmcr0(iop, value);
}

void MT_MMCR1(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop)) return;
    if (protected_outside_hypervisor(iop)) {
        // Starts from the stored high word, so a protected supervisor cannot change that half.
        uint64_t merged = iop->thread->MMCR1.value & 0xFFFFFFFF00000000ull;
        for (int shift = 0; shift < 32; shift += 8) {
            uint64_t byte = (value >> shift) & 0xFF;
            // A byte is accepted only if its top three bits are set, otherwise it becomes 0: a low
            // word of 0xE41EFF20 is stored as 0xE400FF00.
            if ((byte & 0xE0) == 0xE0) merged |= byte << shift;
        }
        value = merged;
    }
    if (SPR_Assist_Write_Guard(iop, 1)) return;
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCR1")) return;
    iSET_MMCR1(iop, value);
    PMC_set_group_id(iop->thread);
}

void MT_MMCR2(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop) || SPR_Assist_Write_Guard(iop, 1)) return;
    write_mmcr2(iop, value);
}

void MT_MMCRA(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop) || SPR_Assist_Write_Guard(iop, 1)) return;
    write_mmcra(iop, value);
}

// For registers with no protected bits and no influence on the group choice; the transaction check
// comes last before the store.
#define QUARN_PLAIN_MONITOR_WRITE(routine, reg)                                                              \
    void routine(IOPDesc *iop, uint64_t value)                                                               \
    {                                                                                                        \
        if (!monitor_available(iop) || SPR_Assist_Write_Guard(iop, 1)) return;                               \
        if (HTM_NON_CKPT_REG_MODIFIED(iop, #reg)) return;                                                    \
        iSET_##reg(iop, value);                                                                              \
    }
QUARN_PLAIN_MONITOR_WRITE(MT_SIER, SIER)
QUARN_PLAIN_MONITOR_WRITE(MT_SIAR, SIAR)
QUARN_PLAIN_MONITOR_WRITE(MT_SDAR, SDAR)
#undef QUARN_PLAIN_MONITOR_WRITE

uint64_t MF_SPMC1(IOPDesc *iop, int32_t *) { return iGET_SPMC1(iop); }
// The supervisor counters are read without the facility check or the assist guard.
uint64_t MF_SPMC2(IOPDesc *iop, int32_t *) { return iGET_SPMC2(iop); }
uint64_t MF_MMCRS(IOPDesc *iop, int32_t *) { return iGET_MMCRS(iop); }

void MT_SPMC1(IOPDesc *iop, uint64_t value)
{
    if (SPR_HID0_Write_Gate(iop)) return;
    // Only the low 32 bits are kept.
    iSET_SPMC1(iop, (uint32_t)value);
}

void MT_SPMC2(IOPDesc *iop, uint64_t value)
{
    if (SPR_HID0_Write_Gate(iop)) return;
    iSET_SPMC2(iop, (uint32_t)value);
}

void MT_MMCRS(IOPDesc *iop, uint64_t value)
{
    // Here the transaction check runs before the HID0 gate, and the value is stored at full width.
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCRS")) return;
    if (SPR_HID0_Write_Gate(iop)) return;
    iSET_MMCRS(iop, value);
}

// ---- problem-state aliases of the control and sampling registers ----

uint64_t MF_UMMCR0(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    uint64_t value = iGET_MMCR0(iop);
    // Privileged code, and any code on a core without gating, sees the whole register.
    if (!In_Problem_State(iop) || !gated(iop)) return value;
    switch (Get_MMCR0_PMCC(iop)) {
    case 0:
        // PMCC 0 allows the read but hides bits 9 to 11 when masking applies.
        return check_value2(iop) ? (value & ~0xE00ull) : value;
    case 1:
        monitor_unavailable(iop);
        return stop_read(leave);
    default:
        // For PMCC 2 and 3 the mask leaves just 0x84000080 of the low word; the high word passes
        // through.
        return check_value2(iop) ? (value & ~0x7BFFFF7Full) : value;
    }
}

uint64_t MF_UMMCR1(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    uint64_t value = iGET_MMCR1(iop);
    if (!In_Problem_State(iop) || !gated(iop)) return value;
    // PMCC 0 is the one setting that lets problem state read this register; 1, 2 and 3 all raise
    // the interrupt.
    if (Get_MMCR0_PMCC(iop) == 0) return check_value2(iop) ? (uint32_t)value : value;
    monitor_unavailable(iop);
    return stop_read(leave);
}

uint64_t MF_UMMCR2(IOPDesc *iop, int32_t *leave)
{
    if (SPR_Version_206_Gate(iop)) return stop_read(leave);
    uint64_t value = MF_MMCR2(iop, leave);
    // MF_MMCR2 may have stopped the read or raised an exception, and going on could raise a second
    // one. The flag is set but never cleared here, so it must be 0 on entry.
    if (*leave || iop->exceptions) return value;
    if (!In_Problem_State(iop) || !gated(iop)) return value;
    const bool masked = check_value2(iop) != 0;
    switch (Get_MMCR0_PMCC(iop)) {
    case 0:
        return masked ? (value & ~0x3FFull) : value;
    case 1:
        monitor_unavailable(iop);
        return stop_read(leave);
    case 2:
        // PMCC 2 shows six single bits, nine positions apart from bit 62 down to bit 17; PMCC 3
        // shows the upper four of them.
        return masked ? (value & 0x4020100804020000ull) : value;
    default:
        return masked ? (value & 0x4020100800000000ull) : value;
    }
}

uint64_t MF_UMMCRA(IOPDesc *iop, int32_t *leave)
{
    // Outside the gated problem-state case the privileged read does all the work, including its
    // own checks.
    if (!In_Problem_State(iop) || !gated(iop)) return MF_MMCRA(iop, leave);
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    uint64_t value = iGET_MMCRA(iop);
    const bool masked = check_value2(iop) != 0;
    switch (Get_MMCR0_PMCC(iop)) {
    case 0:
        // The mask has no bits above 31, so it removes the high word as well as the hidden low
        // bits.
        if (masked) value &= 0xFFFB7737ull;
        break;
    case 1:
        monitor_unavailable(iop);
        return stop_read(leave);
    default:
        // Only bits 19 to 29 stay visible for PMCC 2 and 3.
        if (masked) value &= 0x3FF80000ull;
        break;
    }
    // The second HID5 bit acts independently: it drops the high word even when the masks above
    // were not applied.
    return check_value(iop) ? (uint32_t)value : value;
}

uint64_t MF_USIER(IOPDesc *iop, int32_t *leave)
{
    if (SPR_Version_206_Gate(iop)) return stop_read(leave);
    uint64_t value = MF_SIER(iop, leave);
    // Ends here if the inner read already stopped or raised an exception, so that PMCC cannot
    // raise another.
    if (*leave || iop->exceptions) return value;
    if (!In_Problem_State(iop) || !gated(iop)) return value;
    if (Get_MMCR0_PMCC(iop) == 1) {
        monitor_unavailable(iop);
        return stop_read(leave);
    }
    // Masking leaves 23 bits, and applies alike to PMCC 0, 2 and 3.
    return check_value2(iop) ? (value & 0x7FFFFF) : value;
}

uint64_t MF_USIAR(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    // Only PMCC 1 refuses the sampled address; the other settings return it unmasked.
    if (In_Problem_State(iop) && gated(iop) && Get_MMCR0_PMCC(iop) == 1) {
        monitor_unavailable(iop);
        return stop_read(leave);
    }
    return iGET_SIAR(iop);
}

uint64_t MF_USDAR(IOPDesc *iop, int32_t *leave)
{
    if (!monitor_available(iop) || SPR_Assist_Read_Guard(iop)) return stop_read(leave);
    if (In_Problem_State(iop) && gated(iop) && Get_MMCR0_PMCC(iop) == 1) {
        monitor_unavailable(iop);
        return stop_read(leave);
    }
    return iGET_SDAR(iop);
}

void MT_UMMCR0(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop)) return;
    if (In_Problem_State(iop)) {
        // PMCC is read as 0 without gating, so both cases end in the illegal-instruction
        // interrupt.
        uint32_t pmcc = gated(iop) ? Get_MMCR0_PMCC(iop) : 0;
        if (!gated(iop) || pmcc == 0) {
            interrupt_IllegalInstruction(iop, "mtmmcr0 and MSR/PR=1");
            return;
        }
        if (pmcc == 1) {
            monitor_unavailable(iop);
            return;
        }
        // Problem state changes only 0x84000080 in the low word, along with the high word. With
        // 0x80000 stored, writing 0x80000000 gives 0x80080000: PMCC stays 2, so a program cannot
        // widen its own access.
        value = (value & ~0x7BFFFF7Full) | (iop->thread->MMCR0.value & 0x7BFFFF7Full);
    }
    if (!gated(iop)) return;
    write_mmcr0(iop, value);
}

void MT_UMMCR1(IOPDesc *iop, uint64_t)
{
    // The alias never stores; privileged code passes through without effect.
    if (In_Problem_State(iop)) interrupt_IllegalInstruction(iop, "mtmmcr1 and MSR/PR=1");
}

void MT_UMMCR2(IOPDesc *iop, uint64_t value)
{
    if (SPR_Version_206_Gate(iop) || !monitor_available(iop)) return;
    if (In_Problem_State(iop)) {
        uint32_t pmcc = gated(iop) ? Get_MMCR0_PMCC(iop) : 0;
        if (!gated(iop) || pmcc == 0) {
            interrupt_IllegalInstruction(iop, "mtmmcr2 and MSR/PR=1");
            return;
        }
        if (pmcc == 1) {
            monitor_unavailable(iop);
            return;
        }
        // The writable bits match those MF_UMMCR2 shows for the same PMCC; the others keep their
        // stored value.
        uint64_t taken = pmcc == 2 ? 0x4020100804020000ull : 0x4020100800000000ull;
        value = (value & taken) | (iop->thread->MMCR2.value & ~taken);
    }
    if (!gated(iop)) return;
    write_mmcr2(iop, value);
}

void MT_UMMCRA(IOPDesc *iop, uint64_t value)
{
    if (!monitor_available(iop)) return;
    if (In_Problem_State(iop)) {
        uint32_t pmcc = gated(iop) ? Get_MMCR0_PMCC(iop) : 0;
        // Problem state never writes MMCRA. PMCC 1 raises the facility interrupt, PMCC 0 or no
        // gating the illegal-instruction one, and PMCC 2 and 3 drop the write silently.
        if (gated(iop) && pmcc == 1)
            monitor_unavailable(iop);
        else if (!gated(iop) || pmcc == 0)
            interrupt_IllegalInstruction(iop, "mtmmcra and MSR/PR=1");
        return;
    }
    if (!gated(iop)) return;
    // Reached by privileged code with gating on; write_mmcra still keeps the protected bits
    // outside the hypervisor.
    write_mmcra(iop, value);
}

void MT_USIER(IOPDesc *iop, uint64_t)
{
    // The version gate comes first and can end the move before the problem-state test.
    if (SPR_Version_206_Gate(iop)) return;
    if (In_Problem_State(iop)) interrupt_IllegalInstruction(iop, "mtsier and MSR/PR=1");
}

void MT_USIAR(IOPDesc *iop, uint64_t)
{
    // The value is ignored in every state; the same holds for MT_USDAR.
    if (In_Problem_State(iop)) interrupt_IllegalInstruction(iop, "mtsiar and MSR/PR=1");
}

void MT_USDAR(IOPDesc *iop, uint64_t)
{
    if (In_Problem_State(iop)) interrupt_IllegalInstruction(iop, "mtsdar and MSR/PR=1");
}
