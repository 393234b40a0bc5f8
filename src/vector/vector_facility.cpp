// Availability checks of the vector units.
#include "vector/vector_facility.h"

#include <bitset>
#include <cstring>

#include "decode/row_ids.h"
#include "interrupts/interrupt_raisers.h"
#include "processor/config/option.h"
#include "processor/regs/reg_triggers.h"
#include "decode/instr_info.h"
#include "interrupts/instruction_raisers.h"
#include "processor/regs/facility_bits.h"
#include "processor/records/instruction_record.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/records/thread_state.h"
#include "vector/fp_softpatch.h"
#include "vector/vec_defs.h"

namespace
{

using namespace vec;

const char *label(const IOPDesc *iop)
{
    if (!iop) return "no iop";
    return iop->row ? iop->row->mnemonic : "no instruction";
}

bool problem_state(IOPDesc *iop)
{
    return (iGET_MSR(iop) & MSR_PR) != 0;
}

// The hypervisor facility (outside hypervisor state) and the problem-state facility of facility f.
int facility_step(IOPDesc *iop, int f, const char *text)
{
    const uint64_t msr = iGET_MSR(iop);
    // HV with PR also set is problem state, so both tests below still apply to it.
    if ((msr & MSR_HV) && !(msr & MSR_PR)) return 1;
    // A zero table entry means the facility has no bit here and cannot be blocked. HFSCR is tested
    // first, so when both registers deny the facility only the hypervisor's interrupt is raised.
    if (HFscr_bits[f] && !(iGET_HFSCR(iop) & HFscr_bits[f])) {
        interrupt_HyperFacilityUnavailable(iop, (uint64_t)f, text);
        return 0;
    }
    if (problem_state(iop) && Fscr_bits[f] && !(iGET_FSCR(iop) & Fscr_bits[f])) {
        interrupt_FacilityUnavailable(iop, (uint64_t)f, text);
        return 0;
    }
    return 1;
}

// The soft-patch step and the rule that lets a load or store go on after its interrupt.
int softpatch_step(IOPDesc *iop)
{
    // The answer is dropped because the instruction's exception list decides: a record filed
    // before this step counts as much as one raised by it.
    FP_Softpatch_Check(iop);
    if (!iop->exceptions) return 1;
    return iop->row && (iop->row->class_flags & (CLASS_LOAD | CLASS_STORE)) ? 1 : 0;
}

// The 28 vector-scalar rows of level 2.07, which run their own level test and so pass the
// level-2.05 gate of problem state.
const char *const kLevel207Rows[] = {
    "lxsiwax",   "lxsiwzx",    "lxsspx",     "stxsiwx",    "stxsspx",    "xsaddsp",    "xscvdpspn",
    "xscvspdpn", "xscvsxdsp",  "xscvuxdsp",  "xsdivsp",    "xsmaddasp",  "xsmaddmsp",  "xsmsubasp",
    "xsmsubmsp", "xsmulsp",    "xsnmaddasp", "xsnmaddmsp", "xsnmsubasp", "xsnmsubmsp", "xsresp",
    "xsrsp",     "xsrsqrtesp", "xssqrtsp",   "xssubsp",    "xxleqv",     "xxlnand",    "xxlorc",
};

bool in_level_207_list(const InstrInfo *row)
{
    // Built by name on the first call only; later calls cost one bit test. A listed name that the
    // table lacks sets no bit, and table entry 0 is not searched.
    static const std::bitset<NUM_II_ENTRIES> rows = [] {
        std::bitset<NUM_II_ENTRIES> ids;
        for (const char *name : kLevel207Rows)
            for (uint32_t i = 1; i < NUM_II_ENTRIES; i++)
                if (strcmp(instruction_info_table[i].mnemonic, name) == 0)
                    ids.set(instruction_info_table[i].id);
        return ids;
    }();
    // The bound comes first because bitset::test throws for an index outside the set.
    return row->id < NUM_II_ENTRIES && rows.test(row->id);
}

} // namespace

// The gates run in a fixed order: facility registers, PCR, MSR[VEC], soft patch. The first that
// fails raises its interrupt and returns 0, so later gates are not reached.
int Check_VMX_Available(IOPDesc *iop)
{
    const char *text = label(iop);
    if (!facility_step(iop, FACILITY_VECTOR, text)) return 0;
    if (!option(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS) && problem_state(iop) &&
        (iGET_PCR(iop) & PCR_VMX_OFF)) {
        // Rows with a games class flag get past the PCR bit, unless the option tested next
        // confines them as well.
        if (!iop->row || !(iop->row->class_flags & CLASS_GAMES)) {
            interrupt_IllegalInstruction(iop, TEXT_VMX_PCR);
            return 0;
        }
        if (option(iop, PO_VRLX_LOAD_STORE_IN_GAMES_ONLY)) {
            interrupt_IllegalInstruction(iop, TEXT_GAMES_ONLY);
            return 0;
        }
    }
    if (!(iGET_MSR(iop) & MSR_VEC)) {
        interrupt_VMXUnavailable(iop);
        return 0;
    }
    // Without this option the exception list is not looked at, so records already filed do not
    // change the answer.
    if (!option(iop, PO_VMX_TAKES_SOFTPATCH)) return 1;
    return softpatch_step(iop);
}

int Check_VSX_Available(IOPDesc *iop)
{
    // The option skips more than the MSR[VSX] test: the PCR and facility gates are inside this
    // block too, which leaves only the soft-patch step.
    if (!option(iop, PO_IGNORE_MSR_VSX_BIT)) {
        if (problem_state(iop)) {
            const bool pcr_disables = !option(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS);
            if (pcr_disables && problem_state(iop) && (iGET_PCR(iop) & PCR_VSX_OFF)) {
                interrupt_IllegalInstruction(iop, TEXT_VSX_PCR);
                return 0;
            }
            if (problem_state(iop) && (iGET_PCR(iop) & PCR_V205)) {
                // The row list matters only when the option keeps the PCR from disabling these
                // units. Then xsaddsp passes at level 2.05 while an unlisted row is illegal;
                // without the option every row is illegal.
                if (pcr_disables || !iop->row || !in_level_207_list(iop->row)) {
                    interrupt_IllegalInstruction(iop, TEXT_VSX_PCR);
                    return 0;
                }
            }
        }
        const char *text = iop->row ? iop->row->mnemonic : "no instruction";
        // VSX shares the vector facility's HFSCR and FSCR entries. Here the facility is tested
        // after the PCR, the reverse of Check_VMX_Available, so a PCR denial wins.
        if (!facility_step(iop, FACILITY_VECTOR, text)) return 0;
        if (!(iGET_MSR(iop) & MSR_VSX)) {
            interrupt_VSXUnavailable(iop);
            return 0;
        }
    }
    return softpatch_step(iop);
}

int Check_FP_Facility(IOPDesc *iop)
{
    // Uses entry 0 of the facility tables, so a denied vector facility does not stop
    // floating-point instructions here.
    if (!facility_step(iop, FACILITY_FP, label(iop))) return 0;
    if (!(iGET_MSR(iop) & MSR_FP)) {
        interrupt_FPUnavailable(iop);
        return 0;
    }
    if (!option(iop, PO_FP_VSX_TAKES_SOFTPATCH)) return 1;
    return softpatch_step(iop);
}

int Check_PCR_V206(IOPDesc *iop)
{
    if (!problem_state(iop)) return 1;
    if (!problem_state(iop)) return 1;
    if (iGET_PCR(iop) & PCR_V206) {
        interrupt_IllegalInstruction(iop, TEXT_V206_DISABLED);
        return 0;
    }
    return 1;
}

// Tests the PCR bit alone; callers that also need the facility and MSR gates must call those
// checks separately, as word_merge does with Check_FP_Facility.
int Check_PCR_VSX_Disable(IOPDesc *iop)
{
    if (!problem_state(iop) || option(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS)) return 1;
    if (!problem_state(iop)) return 1;
    if (iGET_PCR(iop) & PCR_VSX_OFF) {
        interrupt_IllegalInstruction(iop, TEXT_VSX_PCR);
        return 0;
    }
    return 1;
}
