// MSR rules and machine-state text.
#include "processor/regs/msr_rules.h"

#include <cstdio>
#include <cstring>

#include "processor/config/option.h"
#include "decode/instr_info.h"
#include "processor/hooks/cycle_core_smt.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/register_file.h"

namespace
{

// The exception type that EnabledMediatedExternalInterrupt accepts; it answers 0 for any other
// type.
constexpr int32_t MEDIATED_EXTERNAL = 25;

// Without a core the mask is all ones, so callers that AND with it keep every bit.
uint64_t msr_mask(const ProcessorState *core)
{
    return core ? core->msr_mask : ~0ull;
}

// Both options must be on; the limits option alone changes nothing in micro_mtmsr or micro_mtmsrd.
bool v2_msr_limits(const ProcessorState *core)
{
    return option(core, PO_POWERPC_V2) && option(core, PO_POWERPC_V2_MSR_LIMITS);
}

// The bits of mask in value replaced by those of source.
uint64_t take(uint64_t value, uint64_t source, uint64_t mask)
{
    // For example, value 0xF0, source 0x0F and mask 0x3C give 0xC0 | 0x0C = 0xCC.
    return (value & ~mask) | (source & mask);
}

// The returns from interrupt and mtmsrd, which may not leave SLE set in tags-active mode.
bool clears_sle(const IOPDesc *iop)
{
    // A missing descriptor, row or mnemonic counts as an instruction that leaves SLE alone.
    const InstrInfo *row = iop ? iop->row : nullptr;
    if (!row || !row->mnemonic) return false;
    return !strcmp(row->mnemonic, "hrfid") || !strcmp(row->mnemonic, "mtmsrd") ||
           !strcmp(row->mnemonic, "rfid");
}

// Architecture bit numbers (0 the most significant) and their names.
const char *msr_bit_name(int bit)
{
    // Bit n here is the value bit 63 - n: PR is 0x4000, value bit 14, and so case 49. Bits without
    // a name give nullptr, which Prepare_MSR prints as a number.
    switch (bit) {
    case 0:
        return "SF";
    case 1:
        return "TA";
    case 2:
        return "I64";
    case 3:
        return "HV";
    case 4:
        return "BTAE";
    case 5:
        return "SLE";
    case 29:
        return "TM_T";
    case 30:
        return "TM_S";
    case 31:
        return "TMA";
    case 34:
        return "Sim";
    case 38:
        return "VMX";
    case 40:
        return "VSX";
    case 41:
        return "AT";
    case 45:
        return "WE";
    case 46:
        return "CE";
    case 47:
        return "ILE";
    case 48:
        return "EE";
    case 49:
        return "PR";
    case 50:
        return "FP";
    case 51:
        return "ME";
    case 52:
        return "FE0";
    case 53:
        return "SE";
    case 54:
        return "BE";
    case 55:
        return "FE1";
    case 56:
        return "US";
    case 57:
        return "IP";
    case 58:
        return "IR";
    case 59:
        return "DR";
    case 60:
        return "SO";
    case 61:
        return "PMM";
    case 62:
        return "RI";
    case 63:
        return "LE";
    default:
        return nullptr;
    }
}

} // namespace

uint64_t WriteMSR_fixup(IOPDesc *iop, uint64_t, uint64_t value)
{
    // A null instruction or thread leaves core null, and msr_mask then removes nothing.
    ProcessorState *core = iop && iop->thread ? iop->thread->processor : nullptr;
    uint64_t v = value;
    if (option(core, PO_RESERVE_MSR_WE_BIT)) v &= ~MSR_WE;
    if (option(core, PO_TAGS_ACTIVE)) {
        // The order matters: LE first removes TA, and only a TA that survives forces SF on. A
        // value with both LE and TA therefore ends without TA, and its SF stays as written.
        if (v & MSR_LE) v &= ~MSR_TA;
        if (v & MSR_TA) v |= MSR_SF;
    }
    if ((v & MSR_TA) && clears_sle(iop)) v &= ~MSR_SLE;
    // The mask comes last so that it also limits an SF forced on above.
    return v & msr_mask(core);
}

uint64_t micro_rfid(ProcessorState *core, uint64_t old_msr, uint64_t srr1)
{
    // The constant takes HV, ME and WE, among others, out of the SRR1 bits, so these come from the
    // old MSR unless a later step changes them.
    const uint64_t m = msr_mask(core) & 0xEFFFFFFF87C0EFFFull;
    uint64_t v = (srr1 & m) | (old_msr & ~m);
    if (old_msr & MSR_HV) v = take(v, srr1, MSR_HV | MSR_ME);
    // Runs after the merge so that SRR1 cannot turn these bits off again. With a full mask, old
    // MSR 0x8000000000001000 and SRR1 0xC000 merge to 0xD000, and PR then makes it 0xD030.
    if (srr1 & MSR_PR) v |= MSR_EE | MSR_IR | MSR_DR;
    return v;
}

uint64_t micro_mtmsr(ProcessorState *core, uint32_t l, uint64_t old_msr, uint32_t value)
{
    // This form touches two bits only and returns before the PR rule and the core mask.
    if (l == 1) return take(old_msr, value, MSR_EE | MSR_RI);
    // The 32-bit value replaces the low half only, so SF, HV and the other high bits survive an
    // mtmsr.
    uint64_t c = (old_msr & 0xFFFFFFFF00000000ull) | value;
    if (v2_msr_limits(core)) c = take(c, old_msr, MSR_ME);
    if (c & MSR_PR) c |= MSR_EE | MSR_IR | MSR_DR;
    // LE always comes from the old MSR here, so this form cannot switch byte order. With the V2
    // limits and a full mask, old MSR 0x9000000000001001 and value 0x4000 give 0x900000000000D031:
    // ME and LE kept, EE, IR and DR forced by PR.
    c = take(c, old_msr, MSR_LE);
    return c & msr_mask(core);
}

uint64_t micro_mtmsrd(ProcessorState *core, uint32_t l, uint64_t old_msr, uint64_t value)
{
    // Without the limits the value goes back whole: L, the old MSR and the core mask play no part.
    if (!v2_msr_limits(core)) return value;
    // HV and ME are cleared here so that the OR near the end copies them exactly from the old MSR,
    // whatever the value asked for.
    uint64_t m = value & ~(MSR_HV | MSR_ME);
    if (l == 1) return take(old_msr, m, MSR_EE | MSR_RI);
    bool akra = option(core, PO_AKRA_PLUS);
    if (akra && (m & (MSR_PR | MSR_EE))) m |= MSR_EE;
    m = take(m, old_msr, MSR_LE);
    // TA must go before the next line looks at it; otherwise a TA refused in little-endian state
    // would still force SF on.
    if (old_msr & MSR_LE) m &= ~MSR_TA;
    if (m & (MSR_SF | MSR_TA)) m |= MSR_SF;
    if (m & MSR_PR) {
        m |= MSR_IR | MSR_DR;
        if (akra) m |= MSR_EE;
    }
    m |= old_msr & (MSR_HV | MSR_ME);
    return m & msr_mask(core);
}

// Stores the value as given, with no fix-up and no mask, so the caller must have applied them. The
// flags repeat SF, DR and PR, and a store to the MSR slot that bypasses this function would leave
// them stale.
void Set_New_MSR(ThreadState *thread, uint64_t value)
{
    thread->MSR.value = value;
    thread->MSR.written = 1;
    thread->address_width = (value & MSR_SF) ? 64 : 32;
    thread->data_relocate = (value & MSR_DR) ? 1 : 0;
    thread->problem_state = (value & MSR_PR) ? 1 : 0;
    CycleCore_set_user_mode(thread);
}

uint64_t Stand_Alone_MSR(uint64_t value)
{
    return value | MSR_FP | MSR_VSX | MSR_VMX;
}

void Set_Initial_MSR(ThreadState *thread)
{
    uint64_t c = MSR_SF | MSR_HV;
    if (standalone_mode) {
        // A further thread of a stand-alone program runs the program's code: it takes the state
        // the loader gave the program (byte order, 32- or 64-bit mode, facilities).
        const GenericMachine *machine = thread->machine;
        // A program_msr of zero means that no program state has been given yet, and the
        // stand-alone default applies.
        c = machine && machine->program_msr ? machine->program_msr : Stand_Alone_MSR(c);
    }
    // Reads the thread's present MSR, so it must come before Set_New_MSR replaces it. Either of
    // the two SRR0 bits is enough.
    if ((thread->MSR.value & MSR_ME) || (thread->SRR0.value & 0x30000)) c |= MSR_ME;
    // The register descriptor keeps the value too, because a processor reset reloads the MSR from
    // there.
    if (thread->MSR.rfe && thread->MSR.rfe->desc) thread->MSR.rfe->desc->initial = c;
    Set_New_MSR(thread, c);
}

// Depends on the thread's current MSR, so the MSR must be in place first. It sets the initial
// values only and leaves the PC slot itself unchanged.
void Set_Initial_PC(ThreadState *thread)
{
    uint64_t pc = (thread->MSR.value & MSR_IP) ? 0xFFF00100ull : 0x100ull;
    if (thread->PC.rfe && thread->PC.rfe->desc) thread->PC.rfe->desc->initial = pc;
    thread->pc_initial = pc;
}

int enabled_HDEC_Interrupt(ThreadState *thread)
{
    if (!(thread->LPCR.value & LPCR_HDICE)) return 0;
    uint64_t msr = thread->MSR.value;
    // EE blocks the interrupt only in hypervisor state: with HV clear, a pending interrupt is
    // taken even when EE is 0.
    if ((msr & MSR_HV) && !(msr & MSR_EE)) return 0;
    return thread->pending_HDEC ? 1 : 0;
}

int EnabledMediatedExternalInterrupt(ThreadState *thread, PowerPCException *exception)
{
    if (!exception || exception->type != MEDIATED_EXTERNAL) return 0;
    uint64_t msr = thread->MSR.value;
    return (msr & MSR_EE) && !(msr & MSR_HV) ? 1 : 0;
}

uint64_t *SelectImixTable(ThreadState *thread, uint64_t msr)
{
    // PR is tested first, so an MSR with both PR and HV counts as problem state. The result points
    // into the thread and lives as long as it does.
    if (msr & MSR_PR) return thread->turbo.instruction_mix[IMIX_PROBLEM_STATE];
    if (msr & MSR_HV) return thread->turbo.instruction_mix[IMIX_HYPERVISOR];
    return thread->turbo.instruction_mix[IMIX_PRIVILEGED];
}

char *Prepare_MSR(char *buffer, uint64_t value)
{
    static thread_local char own[MSR_TEXT_SIZE];
    char *text = buffer ? buffer : own;
    int n = snprintf(text, MSR_TEXT_SIZE, "0x%016lX  ", (unsigned long)value);
    auto append = [&](const char *piece) {
        // snprintf returns the length it wanted, so n can pass the buffer size; the test stops
        // further pieces before the remaining size could go negative.
        if (n < MSR_TEXT_SIZE) n += snprintf(text + n, (size_t)(MSR_TEXT_SIZE - n), "%s,", piece);
    };
    if (!(value & MSR_SF)) append("32");
    if (!(value & MSR_PR)) append("OS");
    for (int bit = 0; bit < 64; bit++) {
        // Bit 0 is the most significant, so names appear from SF down to LE.
        if (!((value >> (63 - bit)) & 1)) continue;
        if (const char *name = msr_bit_name(bit)) {
            append(name);
        } else {
            char unnamed[8];
            snprintf(unnamed, sizeof unnamed, "?%d", bit);
            append(unnamed);
        }
    }
    // Drops the last comma. An MSR of 0 ends in "32,OS", and one with only SF set ends in "OS,SF".
    if (n > 0 && n <= MSR_TEXT_SIZE && text[n - 1] == ',') text[n - 1] = '\0';
    return text;
}

const char *Prepare_CR(uint32_t value)
{
    // Indexed by the four bits of a field, LT = 8, GT = 4, EQ = 2, SO = 1; a field with more than
    // one bit set shows "X". 0x84210000 gives "<>=S....".
    static const char field_chars[] = ".S=X>XXX<XXXXXXX";
    // Holds 12 characters of number and spaces, 8 fields and the terminator: 21 bytes.
    static thread_local char text[24];
    int n = snprintf(text, sizeof text, "0x%08X  ", value);
    for (int field = 0; field < 8; field++)
        text[n++] = field_chars[(value >> (28 - 4 * field)) & 0xF];
    text[n] = '\0';
    return text;
}

const char *Prepare_WIMG(uint32_t wimg)
{
    // The longest text, an eight-digit number with all four names, takes 68 characters before the
    // last comma is dropped.
    static thread_local char text[80];
    int n = snprintf(text, sizeof text, "0x%02X", wimg);
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {
        {0x8, " Write-Through,"}, {0x4, " Cache-Inhibited,"}, {0x2, " Coherent-Memory,"}, {0x1, " Guarded,"}};
    for (const auto &entry : names)
        if ((wimg & entry.bit) && n < (int)sizeof text)
            n += snprintf(text + n, sizeof text - (size_t)n, "%s", entry.name);
    // With no bit set the text ends in a digit and stays whole; 0x6 gives "0x06 Cache-Inhibited,
    // Coherent-Memory".
    if (n > 0 && n <= (int)sizeof text && text[n - 1] == ',') text[n - 1] = '\0';
    return text;
}

const char *WIMG_String(uint32_t wimg)
{
    static thread_local char text[8];
    // Only this exact value gives "SAO"; otherwise bits above the low four are ignored, so 0x5
    // gives "0101".
    if (wimg == 0x80000000u) return "SAO";
    text[0] = (wimg & 0x8) ? '1' : '0';
    text[1] = (wimg & 0x4) ? '1' : '0';
    text[2] = (wimg & 0x2) ? '1' : '0';
    text[3] = (wimg & 0x1) ? '1' : '0';
    text[4] = '\0';
    return text;
}
