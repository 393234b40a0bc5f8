// Translation modes and address-map key masks.
#include "translator/emat_modes.h"

#include "processor/config/option.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/message.h"

namespace
{

// Clears the top four address bits, so 0xC000000000001000 is cut to 0x1000.
constexpr uint64_t REAL_ADDRESS_LIMIT = 0x0FFFFFFFFFFFFFFFull;
constexpr uint64_t VRM_MASK = 0xFFFFFFFFFFull;

// Indexed by the XMODE_ values, so the order here and the bound of 8 in EMAT_XLATE_NAME must
// follow the enum.
const char *const xmode_names[] = {"PA", "EA0", "HRMOR0", "RMOR", "RMOR0", "INVALID", "VRM", "EMAT"};

} // namespace

int EMAT_XLATE_ON(ThreadState *, uint64_t msr, int fetch)
{
    return (msr & (fetch ? MSR_IR : MSR_DR)) ? 1 : 0;
}

// The tests run in priority order: relocation hides the real-mode registers, and LPCR is read only
// outside hypervisor state.
int EMAT_XLATE_MODE(ThreadState *thread, int fetch)
{
    IOPDesc *iop = thread->current_iop;
    uint64_t msr = thread->MSR.value;
    if (EMAT_XLATE_ON(thread, msr, fetch)) return XMODE_EMAT;
    if (msr & MSR_HV) return iGET_HRMOR(iop) != 0 ? XMODE_EA0 : XMODE_HRMOR0;
    uint64_t lpcr = iGET_LPCR(iop);
    // Tested before VPM0, so a clear LPES1 gives XMODE_INVALID even when VPM0 is set, unless the
    // option removes the bit.
    if (!option(thread, PO_LPES_1_REMOVED) && !(lpcr & LPCR_LPES1)) return XMODE_INVALID;
    if (lpcr & LPCR_VPM0) return XMODE_VRM;
    return iGET_RMOR(iop) != 0 ? XMODE_RMOR : XMODE_RMOR0;
}

void EMAT_COMPUTE_MASKS(ThreadState *thread, int mode, uint64_t *mask, uint64_t *base)
{
    const uint64_t real = thread->processor->real_mode_mask;
    IOPDesc *iop = thread->current_iop;
    switch (mode) {
    case XMODE_PA:
    case XMODE_INVALID:
        *mask = real;
        *base = 0;
        break;
    case XMODE_EA0:
        *mask = real & REAL_ADDRESS_LIMIT;
        *base = iGET_HRMOR(iop) & real;
        break;
    case XMODE_HRMOR0:
    case XMODE_RMOR0:
        *mask = real & REAL_ADDRESS_LIMIT;
        *base = 0;
        break;
    case XMODE_RMOR:
        *mask = real & REAL_ADDRESS_LIMIT;
        *base = iGET_RMOR(iop) & real;
        break;
    case XMODE_VRM:
        *mask = VRM_MASK;
        *base = 0;
        break;
    case XMODE_EMAT:
        *mask = ~0ull;
        *base = 0;
        break;
    default:
        sim_error("unknown xmode, %s(%d)", EMAT_XLATE_NAME(mode), mode);
        break;
    }
}

const char *EMAT_XLATE_NAME(int mode)
{
    return mode >= 0 && mode < 8 ? xmode_names[mode] : "?";
}

uint64_t emat_fetch_key(ThreadState *thread, uint64_t pc)
{
    const int mode = EMAT_XLATE_MODE(thread, 1);
    // The top bit bypasses HRMOR: with an all-ones real-mode mask, 0x8000000000001000 gives key
    // 0x1000 whatever HRMOR holds.
    if (mode == XMODE_EA0 && (pc >> 63)) return pc & thread->processor->real_mode_mask & REAL_ADDRESS_LIMIT;
    // An unknown mode leaves these as set, and the key is then pc itself.
    uint64_t mask = ~0ull, base = 0;
    EMAT_COMPUTE_MASKS(thread, mode, &mask, &base);
    // The base is ORed, not added: masked pc 0x3000 with base 0x1000 stays 0x3000.
    return (pc & mask) | base;
}
