// The state registers by id of the embedding interface: ids 0-178 through the raw register
// accessors, ids 179-199 the processor and thread state words.
#include "embed/libsim_exsr.h"

#include "embed/libsim_api.h"

#include <iterator>
#include <type_traits>

#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/spr/ex_spr.h"
#include "runtime/message.h"

namespace
{

// Maps a register id to a pair of captureless lambdas, one reading and one writing, so that a host
// reaches processor and thread state through a single 64-bit interface. The macros build the pairs
// and exsr_registers lists them, with the array index as the id. The exported functions check the
// id against EXSR_COUNT and then index this table or EXSR_Names. Both tables must keep the same
// order: the static_assert catches a wrong length, but two swapped entries still compile and
// answer under each other's name.
struct ExsrAccess {
    // Widens the state to 64 bits; the macro that built the entry decides how a narrower field is
    // extended.
    uint64_t (*get)(ThreadState *thread);
    // Narrows the value to the type of the state it stores, so bits that do not fit are dropped
    // without a message.
    void (*set)(ThreadState *thread, uint64_t value);
};

// Processor registers: a thread without a processor reads 0 and writes nothing.
#define CORE_REG(R)                                                                                          \
    {[](ThreadState *t) -> uint64_t { return t->processor ? (uint64_t)tRAW_GET_##R(t) : 0; },                 \
     [](ThreadState *t, uint64_t v) {                                                                        \
         if (t->processor) tRAW_SET_##R(t, (decltype(tRAW_GET_##R(t)))v);                                    \
     }}
// Makes no processor check, unlike CORE_REG; both need a non-null thread. The cast takes its type
// from the getter, so a register whose getter returns an unsigned 32-bit type stores 0x100000005
// as 5.
#define THREAD_REG(R)                                                                                        \
    {[](ThreadState *t) -> uint64_t { return (uint64_t)tRAW_GET_##R(t); },                                   \
     [](ThreadState *t, uint64_t v) { tRAW_SET_##R(t, (decltype(tRAW_GET_##R(t)))v); }}
// State words read zero-extended from their own width (core_id sign-extended); the processor's
// words read 0 and ignore writes on a thread without a processor.
#define CORE_WORD_AS(F, READ)                                                                                \
    {[](ThreadState *t) -> uint64_t { return t->processor ? (uint64_t)(READ)t->processor->F : 0; },          \
     [](ThreadState *t, uint64_t v) {                                                                        \
         if (t->processor) t->processor->F = (decltype(t->processor->F))v;                                   \
     }}
// Reading through the field's own unsigned type prevents sign extension: an 8-bit field holding -1
// reads as 0xFF. core_id uses CORE_WORD_AS with int32_t instead, so -1 there reads as
// 0xFFFFFFFFFFFFFFFF. make_unsigned_t rejects bool, so a bool field would need CORE_WORD_AS with
// an explicit type.
#define CORE_WORD(F) CORE_WORD_AS(F, std::make_unsigned_t<decltype(ProcessorState::F)>)
// Assigns the field in the thread record directly, with no accessor in between. Writing 0x1FF to
// an 8-bit field keeps 0xFF, and that reads back as 0xFF whether the field is signed or not.
#define THREAD_WORD(F)                                                                                       \
    {[](ThreadState *t) -> uint64_t { return (uint64_t)(std::make_unsigned_t<decltype(ThreadState::F)>)t->F; }, \
     [](ThreadState *t, uint64_t v) { t->F = (decltype(t->F))v; }}

// clang-format off
const ExsrAccess exsr_registers[] = {
    CORE_REG(PVR),
    CORE_REG(TB),
    CORE_REG(TBL),
    CORE_REG(TBU),
    CORE_REG(HID0),
    CORE_REG(HID1),
    CORE_REG(HID4),
    CORE_REG(HID5),
    CORE_REG(HMEER),
    CORE_REG(MMCRH),
    CORE_REG(RWMR),
    CORE_REG(PMCR),
    CORE_REG(IMC),
    CORE_REG(IMA0),
    CORE_REG(IMA1),
    CORE_REG(IMA2),
    CORE_REG(IMA3),
    CORE_REG(IMA4),
    CORE_REG(IMA8),
    CORE_REG(IMA9),
    CORE_REG(IMA10),
    CORE_REG(IMA11),
    CORE_REG(IMA12),
    CORE_REG(SPR_MODEREG),
    CORE_REG(SDR1),
    CORE_REG(HDEC),
    CORE_REG(RMOR),
    CORE_REG(HRMOR),
    CORE_REG(PCR),
    CORE_REG(TST),
    CORE_REG(LPIDR),
    CORE_REG(HPMC1),
    CORE_REG(HPMC2),
    CORE_REG(HPMC3),
    CORE_REG(HPMC4),
    CORE_REG(TRACE),
    CORE_REG(AMOR),
    CORE_REG(CIR),
    CORE_REG(DPDES),
    CORE_REG(DHDES),
    CORE_REG(RPR),
    CORE_REG(WORC),
    CORE_REG(VTB),
    CORE_REG(TCSCR),
    CORE_REG(TACR),
    CORE_REG(LDBAR),
    CORE_REG(PMMAR),
    CORE_REG(PMICR),
    CORE_REG(PMSR),
    CORE_REG(TSCR),
    CORE_REG(CSIGR),
    CORE_REG(MPPR),
    CORE_REG(MMCRC),
    CORE_REG(AUTOINCREMENT),
    CORE_REG(CHECKSTOP),
    CORE_REG(AVP_OUTPUT),
    CORE_REG(SCRATCH0),
    CORE_REG(SCRATCH1),
    CORE_REG(SCRATCH2),
    CORE_REG(SCRATCH3),
    CORE_REG(SCRATCH4),
    CORE_REG(SCRATCH5),
    CORE_REG(SCRATCH6),
    CORE_REG(SCRATCH7),
    CORE_REG(SPATTN0),
    CORE_REG(SPATTN1),
    CORE_REG(SPATTN2),
    CORE_REG(SPATTN3),
    CORE_REG(SPATTN4),
    CORE_REG(SPATTN5),
    CORE_REG(SPATTN6),
    CORE_REG(SPATTN7),
    CORE_REG(SDI0),
    CORE_REG(SDI1),
    CORE_REG(SDI2),
    CORE_REG(SDI3),
    CORE_REG(SDI4),
    CORE_REG(SDI5),
    CORE_REG(SDI6),
    CORE_REG(SDI7),
    CORE_REG(L2HADSR),
    CORE_REG(L3HARPR),
    CORE_REG(L3HAWPR),
    CORE_REG(L2MVSR0),
    CORE_REG(L2MVSR1),
    CORE_REG(L2QOSR),
    THREAD_REG(LR),
    THREAD_REG(CTR),
    THREAD_REG(XER),
    THREAD_REG(XER_CHANGE),
    THREAD_REG(PIR),
    THREAD_REG(PID),
    THREAD_REG(SRR0),
    THREAD_REG(SRR1),
    THREAD_REG(SPRG0),
    THREAD_REG(SPRG1),
    THREAD_REG(SPRG2),
    THREAD_REG(SPRG3),
    THREAD_REG(VRSAVE),
    THREAD_REG(HDSISR),
    THREAD_REG(HDAR),
    THREAD_REG(DSISR),
    THREAD_REG(DAR),
    THREAD_REG(HSRR0),
    THREAD_REG(HSRR1),
    THREAD_REG(HSPRG0),
    THREAD_REG(HSPRG1),
    THREAD_REG(LPCR),
    THREAD_REG(HEIR),
    THREAD_REG(DAWR0),
    THREAD_REG(DAWRX0),
    THREAD_REG(CIABR),
    THREAD_REG(AMR),
    THREAD_REG(IAMR),
    THREAD_REG(UAMOR),
    THREAD_REG(DEC),
    THREAD_REG(SIAR),
    THREAD_REG(SDAR),
    THREAD_REG(MMCR0),
    THREAD_REG(MMCR1),
    THREAD_REG(PMC1),
    THREAD_REG(PMC2),
    THREAD_REG(PMC3),
    THREAD_REG(PMC4),
    THREAD_REG(MMCRA),
    THREAD_REG(PMC5),
    THREAD_REG(PMC6),
    THREAD_REG(SIER),
    THREAD_REG(MMCR2),
    THREAD_REG(BESCR),
    THREAD_REG(EBBHR),
    THREAD_REG(EBBRR),
    THREAD_REG(PURR),
    THREAD_REG(SPURR),
    THREAD_REG(SCOMC),
    THREAD_REG(SCOMD),
    THREAD_REG(TFMR),
    THREAD_REG(DSCR),
    THREAD_REG(HMER),
    THREAD_REG(CFAR),
    THREAD_REG(TRIG0),
    THREAD_REG(TRIG1),
    THREAD_REG(TRIG2),
    THREAD_REG(PPR32),
    THREAD_REG(TIR),
    THREAD_REG(TSRL),
    THREAD_REG(ACOP),
    THREAD_REG(HACOP),
    THREAD_REG(SIM_CTRL),
    THREAD_REG(SIM_CTRL1),
    THREAD_REG(IRPT_CTL),
    THREAD_REG(IRPT_CTL_MSR),
    THREAD_REG(IRPT_CTL_MSR_MASK),
    THREAD_REG(TFHAR),
    THREAD_REG(TEXASR),
    THREAD_REG(TFIAR),
    THREAD_REG(TDOOMED),
    THREAD_REG(APSCR),
    THREAD_REG(TAR),
    THREAD_REG(FSCR),
    THREAD_REG(HFSCR),
    THREAD_REG(EPID),
    THREAD_REG(ELPIDR),
    THREAD_REG(PSPB),
    THREAD_REG(WORT),
    THREAD_REG(ICR),
    THREAD_REG(MMCRS),
    THREAD_REG(SPMC1),
    THREAD_REG(SPMC2),
    THREAD_REG(TIDR),
    THREAD_REG(MSR),
    THREAD_REG(CR),
    THREAD_REG(FPSCR),
    THREAD_REG(FPSCR_CHANGE),
    THREAD_REG(VSCR),
    THREAD_REG(VSCR_CHANGE),
    THREAD_REG(FPR_INVALID_MAP),
    THREAD_REG(CTRL),
    THREAD_REG(PC),
    CORE_WORD_AS(core_id, int32_t),
    CORE_WORD(processor_type),
    CORE_WORD(x_cpuState),
    CORE_WORD(num_threads),
    CORE_WORD(tfmr_per_processor),
    CORE_WORD(smt_mode),
    CORE_WORD(hypervisor_read_restricted),
    THREAD_WORD(thread_id_in_core),
    THREAD_WORD(wake_me_up_if_my_priority_changes),
    THREAD_WORD(x_threadState),
    THREAD_WORD(manual_disable),
    THREAD_WORD(Instruction_Number),
    THREAD_WORD(inst_xlate_version),
    THREAD_WORD(x_smt_enable),
    THREAD_WORD(x_smt_priority),
    THREAD_WORD(x_smt_internal_priority),
    THREAD_WORD(x_smt_run_latch),
    THREAD_WORD(pending_decrementer_exception),
    THREAD_WORD(tfmr_per_thread),
    THREAD_WORD(pending_HDEC),
    THREAD_WORD(wake_send_pending),
};
// clang-format on
static_assert(std::size(exsr_registers) == EXSR_COUNT, "one accessor pair per id");

#undef CORE_REG
#undef THREAD_REG
#undef CORE_WORD
#undef CORE_WORD_AS
#undef THREAD_WORD

} // namespace

// Gives the exclusive upper bound of the ids, so a host can walk from 0 to the count minus one
// without meeting the unknown-id warning.
int LIBSIM__EXSR_Count(void)
{
    return (int)EXSR_COUNT;
}

// Needs no thread, so names can be listed before one exists. An unknown id yields a literal, not
// null, and the caller must not free either result.
const char *LIBSIM__EXSR_Name(uint32_t id)
{
    // The id is unsigned, so this one comparison also refuses negative numbers: -1 from a host
    // arrives as 4294967295.
    if (id >= (uint32_t)EXSR_COUNT) {
        // The cast back to int makes such an id appear as -1 in the message.
        sim_warning(2, "LIBSIM__EXSR_Name: Unknown EXSR id of %d", (int)id);
        return "Unknown";
    }
    return EXSR_Names[id];
}

// Checks the id but not the thread, which must be valid. A result of 0 may be the register's value
// or may mean that the thread has no processor.
uint64_t LIBSIM__EXSR_Get(ThreadState *thread, uint32_t id)
{
    // Has to precede the table access: an index past the end would call through whatever bytes lie
    // there.
    if (id >= (uint32_t)EXSR_COUNT) {
        sim_warning(2, "LIBSIM__EXSR_Get: Unknown EXSR id of %d", (int)id);
        // All ones can also be a real value, such as a core_id of -1, so a caller that must tell
        // them apart compares the id with LIBSIM__EXSR_Count.
        return ~0ull;
    }
    return exsr_registers[id].get(thread);
}

// Has no result to report failure with: an unknown id shows up as a warning, while a processor
// entry on a thread without a processor is ignored silently.
void LIBSIM__EXSR_Set(ThreadState *thread, uint32_t id, uint64_t value)
{
    if (id >= (uint32_t)EXSR_COUNT) {
        sim_warning(2, "LIBSIM__EXSR_Set: Unknown EXSR id of %d", (int)id);
        return;
    }
    exsr_registers[id].set(thread, value);
}
