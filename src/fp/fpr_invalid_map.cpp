// The FPR invalid map and the soft-patch predicates.
#include "fp/fpr_invalid_map.h"

#include <cstdarg>

#include "decode/instr_info.h"
#include "fp/fp_options.h"
#include "fp/fpscr.h"
#include "processor/config/option.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"

namespace
{

// Underflow-exception enable; while it is set, only loads can mark a register dirty.
constexpr uint64_t kFpscrUE = 0x20;
constexpr uint64_t kMsrBit5 = 1ull << 58;

// ---- instruction fields (word bits numbered from the most significant) ----

uint32_t field(const IOPDesc *iop, int shift)
{
    // The shift counts from the least significant bit, so 16 picks word bits 11 to 15.
    return (iop->word >> shift) & 0x1F;
}
uint32_t FRA(const IOPDesc *iop)
{
    return field(iop, 16);
}
uint32_t FRB(const IOPDesc *iop)
{
    return field(iop, 11);
}
uint32_t FRC(const IOPDesc *iop)
{
    return field(iop, 6);
}
uint32_t FRT(const IOPDesc *iop)
{
    // The store predicates use this same field as their source register.
    return field(iop, 21);
}
// The vector-scalar registers: the field plus 32 when its extension bit (AX 0x4, BX 0x2, CX 0x8,
// TX 0x1) is set.
uint32_t XA(const IOPDesc *iop)
{
    // Field 3 with the extension bit set names register 35.
    return FRA(iop) + ((iop->word & 0x4) ? 32 : 0);
}
uint32_t XB(const IOPDesc *iop)
{
    return FRB(iop) + ((iop->word & 0x2) ? 32 : 0);
}
uint32_t XC(const IOPDesc *iop)
{
    return FRC(iop) + ((iop->word & 0x8) ? 32 : 0);
}
uint32_t XT(const IOPDesc *iop)
{
    return FRT(iop) + ((iop->word & 0x1) ? 32 : 0);
}

// A row of the load class and DISABLE_FP_SOFTPATCH_LOADS, or any other (or none) and
// DISABLE_FP_SOFTPATCH_SCALARS.
bool exempt(const IOPDesc *iop)
{
    // An instruction without a row counts as no load, so the scalar option decides for it.
    const bool load = iop->row && (iop->row->class_flags & II_LOAD);
    return option(iop, load ? PO_DISABLE_FP_SOFTPATCH_LOADS : PO_DISABLE_FP_SOFTPATCH_SCALARS);
}

bool dirty(const IOPDesc *iop, uint32_t n)
{
    // Register 0 sits in the most significant bit. The range test comes first because 63 - n would
    // wrap above 63; such registers count as clean.
    return n < 64 && !(iop->thread->FPR_INVALID_MAP.value & (1ull << (63 - n)));
}

uint32_t biased_exponent(uint64_t d)
{
    // The mask drops the sign bit, so 1.0 and -1.0 both give 1023.
    return (uint32_t)(d >> 52) & 0x7FF;
}

// Doubleword 0 (the FPR half) of VSR n, or of operand slot A or B in the cycle-model form.
uint64_t doubleword0(const IOPDesc *iop, uint32_t n, int slot)
{
    // In slot form the register number is ignored and the operand position picks the value. Index
    // 1 holds doubleword 0 and index 0 holds doubleword 1.
    if (iop->use_slots) return slot == 0 ? iop->operand_slot1[1] : iop->operand_slot2[1];
    return iop->thread->VSR[n & 63].value[1];
}
uint64_t doubleword1(const IOPDesc *iop, uint32_t n, int slot)
{
    if (iop->use_slots) return slot == 0 ? iop->operand_slot1[0] : iop->operand_slot2[0];
    return iop->thread->VSR[n & 63].value[0];
}

bool glent(const IOPDesc *iop)
{
    return option(iop, PO_SUPPORTS_GLENT_FP_SOFTPATCH);
}

// The dravo divide-test rule on registers a and b: exactly one dirty, then the exponent rule.
int dravo_div(IOPDesc *iop, uint32_t a, uint32_t b, bool vector)
{
    if (exempt(iop)) return 0;
    const bool ad = dirty(iop, a), bd = dirty(iop, b);
    // Two clean registers need no assist, and two dirty ones are not covered by this rule; past
    // this point exactly one is dirty.
    if (ad == bd) return 0;
    if (DirtyAndExponentInRange(ad, bd, doubleword0(iop, a, 0), doubleword0(iop, b, 1))) return 1;
    // The map has one bit per register, so the same dirty flags serve the second doubleword with
    // its own exponents.
    if (vector && DirtyAndExponentInRange(ad, bd, doubleword1(iop, a, 0), doubleword1(iop, b, 1))) return 1;
    return 0;
}

// The store rule: the access of the row's size at the data address, then the source register.
int store_rule(IOPDesc *iop, uint32_t source, bool fpr_form, uint64_t block)
{
    if (!option(iop, PO_FP_UNALIGNED_STORE_TAKES_SOFTPATCH)) return 0;
    // Early exit before DAWRX0 and MSR are read; the closing check applies the exemption to both
    // forms anyway.
    if (fpr_form && exempt(iop)) return 0;
    const uint64_t dawrx = iGET_DAWRX0(iop);
    const uint64_t msr = iGET_MSR(iop);
    // A 16-byte store goes on only when MSR[LE] and bit 5 of the MSR differ.
    if (block == 16 && !(msr & MSR_LE) == !(msr & kMsrBit5)) return 0;
    const uint64_t ea = iop->data.ea;
    const uint64_t size = iop->row ? iop->row->access_size : 0;
    // Address of the last byte touched. A size of 0 gives the start address itself, so nothing is
    // crossed.
    const uint64_t last = ea + (size ? size - 1 : 0);
    // Pages are 4096 bytes. Eight bytes at 0x1FFC end at 0x2003, in the next page, and go straight
    // to the register check. Eight bytes at 0x1004 end at 0x100B, which stays in the page but
    // crosses an 8-byte block, so the DAWRX0 conditions decide.
    if ((ea >> 12) == (last >> 12)) {
        if (ea / block == last / block) return 0;
        if (!(dawrx & 0x40)) return 0;
        // Bit 0x10 has to agree with MSR[DR], unless bit 0x8 switches that comparison off.
        if (!(dawrx & 0x10) != !(msr & MSR_DR) && !(dawrx & 0x8)) return 0;
        // Problem state wins over MSR[HV], so exactly one of problem, hypervisor and neither
        // holds, and each has its own DAWRX0 bit.
        const bool problem = (msr & MSR_PR) != 0;
        const bool hypervisor = (msr & MSR_HV) && !problem;
        const bool privilege = ((dawrx & 0x4) && hypervisor) || ((dawrx & 0x2) && !problem && !hypervisor) ||
                               ((dawrx & 0x1) && problem);
        if (!privilege) return 0;
    }
    return Check_Dirty_FPR_Invalid_Map(iop, 1, source);
}

} // namespace

// ---- the map ----

void Update_FPR_Invalid_Map(IOPDesc *iop, uint32_t n, uint64_t value)
{
    // The limit on n also keeps the shift by 63 - n in range.
    if (!option(iop, PO_SUPPORTS_FP_SOFTPATCH) || n > 63) return;
    bool becomes_dirty = false;
    const InstrInfo *row = iop->row;
    // A write by a row without the single-result attribute leaves becomes_dirty false and so marks
    // the register clean, whatever its value.
    if (row && (row->attributes & II_ATTR_SINGLE_RESULT)) {
        const uint32_t exponent = biased_exponent(value);
        // Exponents of single denormals in double format: the smallest, 2^-149, has 1023 - 149 =
        // 874, and those from 2^-127 up have 896. The smallest normal single, 2^-126, has 897 and
        // stays clean.
        const bool denormal_single = (value << 1) != 0 && exponent >= 874 && exponent <= 896;
        // A load marks the register dirty whatever UE says; an arithmetic result does so only with
        // UE off.
        becomes_dirty = denormal_single && ((row->class_flags & II_LOAD) || !(iGET_FPSCR(iop) & kFpscrUE));
    }
    uint64_t &map = iop->thread->FPR_INVALID_MAP.value;
    const uint64_t bit = 1ull << (63 - n);
    // Only bit n changes; the other registers keep their state.
    map = becomes_dirty ? map & ~bit : map | bit;
}

int Check_Dirty_FPR_Invalid_Map(IOPDesc *iop, int count, ...)
{
    if (count <= 0 || !option(iop, PO_SUPPORTS_FP_SOFTPATCH) || exempt(iop)) return 0;
    va_list registers;
    // The arguments are read back as unsigned int, so count must equal the number of registers
    // passed and each must have that type.
    va_start(registers, count);
    int found = 0;
    for (int i = 0; i < count; i++)
        if (dirty(iop, va_arg(registers, unsigned int))) found = 1;
    va_end(registers);
    return found;
}

// A dirty a is judged by the exponent of b, and a dirty b by that of a. With a dirty, b = 2^877
// has exponent 1900 and answers 1, while b = 1.0 has 1023 and answers 0. With neither dirty the
// answer is 1, so callers must rule that case out first.
int DirtyAndExponentInRange(int a_dirty, int b_dirty, uint64_t a, uint64_t b)
{
    const uint32_t ea = biased_exponent(a), eb = biased_exponent(b);
    if (a_dirty && (eb < 1895 || eb > 1917)) return 0;
    if (b_dirty) return ea >= 1897 && ea <= 1919;
    return 1;
}

// ---- plain predicates ----

int spatchin__FRA(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 1, FRA(iop));
}
int spatchin__FRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 1, FRB(iop));
}
int spatchin__FRA_FRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 2, FRA(iop), FRB(iop));
}
int spatchin__Double_FRA(IOPDesc *iop)
{
    // Clearing and setting the lowest bit gives both halves of the pair whichever half the field
    // names: 4 and 5 each test registers 4 and 5.
    return Check_Dirty_FPR_Invalid_Map(iop, 2, FRA(iop) & ~1u, FRA(iop) | 1u);
}
int spatchin__Double_FRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 2, FRB(iop) & ~1u, FRB(iop) | 1u);
}
int spatchin__Double_FRA_FRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 4, FRA(iop) & ~1u, FRA(iop) | 1u, FRB(iop) & ~1u, FRB(iop) | 1u);
}
int spatchin__FRA_Double_FRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 3, FRA(iop), FRB(iop) & ~1u, FRB(iop) | 1u);
}
int spatchin__VSB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 1, XB(iop));
}
int spatchin__VSA_VSB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 2, XA(iop), XB(iop));
}
int spatchin__VSA_VSB_VST(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 3, XA(iop), XB(iop), XT(iop));
}
int spatchin__VSA_VSB_VSC(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 3, XA(iop), XB(iop), XC(iop));
}
int spatchin__VST(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 1, XT(iop));
}
int spatchin__VRA(IOPDesc *iop)
{
    // The VMX registers are the upper half of the 64 vector-scalar registers, so field 2 tests map
    // entry 34.
    return Check_Dirty_FPR_Invalid_Map(iop, 1, FRA(iop) + 32);
}
int spatchin__VRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 1, FRB(iop) + 32);
}
int spatchin__VRA_VRB(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 2, FRA(iop) + 32, FRB(iop) + 32);
}
int spatchin__VRA_VRB_VRC(IOPDesc *iop)
{
    return Check_Dirty_FPR_Invalid_Map(iop, 3, FRA(iop) + 32, FRB(iop) + 32, FRC(iop) + 32);
}
int spatchin_glent__FRB(IOPDesc *iop)
{
    // Without the option the answer is 0 before the map is looked at.
    return glent(iop) ? spatchin__FRB(iop) : 0;
}
int spatchin_glent__VSB(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VSB(iop) : 0;
}
int spatchin_glent__VST(IOPDesc *iop)
{
    // XS of the GPR moves: the T field with TX.
    return glent(iop) ? Check_Dirty_FPR_Invalid_Map(iop, 1, XT(iop)) : 0;
}
int spatchin_glent__VRA(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VRA(iop) : 0;
}
int spatchin_glent__VRB(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VRB(iop) : 0;
}
int spatchin_glent__VRA_VRB(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VRA_VRB(iop) : 0;
}
int spatchin_glent__VRA_VRB_VRC(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VRA_VRB_VRC(iop) : 0;
}

// ---- compare and divide-test wrappers ----

int spatchin__fcmp_partial_support(IOPDesc *iop)
{
    // Applies when exactly one operand is dirty, both signs agree and the clean operand has an
    // exponent from 1 to 896. A clean 2^-130 has exponent 893 and asks for the assist; a clean 1.0
    // with 1023 does not, nor does a clean zero with exponent 0.
    if (exempt(iop)) return 0;
    const uint32_t a = FRA(iop), b = FRB(iop);
    const bool ad = dirty(iop, a), bd = dirty(iop, b);
    if (ad == bd) return 0;
    const uint64_t va = doubleword0(iop, a, 0), vb = doubleword0(iop, b, 1);
    if ((va >> 63) != (vb >> 63)) return 0;
    // The exponent comes from the operand that is not dirty.
    const uint32_t clean_exponent = biased_exponent(ad ? vb : va);
    return clean_exponent >= 1 && clean_exponent <= 896;
}

int spatchin__fcmp(IOPDesc *iop)
{
    // With the option any dirty operand is enough; the partial rule also weighs signs and
    // exponent.
    return glent(iop) ? spatchin__FRA_FRB(iop) : spatchin__fcmp_partial_support(iop);
}
int spatchin__vcmp(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VSA_VSB(iop) : spatchin__fcmp_partial_support(iop);
}

int spatchin_dravo__FRA_FRB_Scaler_Div(IOPDesc *iop)
{
    return dravo_div(iop, FRA(iop), FRB(iop), false);
}
int spatchin_dravo__VSA_VSB_Scaler_Div(IOPDesc *iop)
{
    return dravo_div(iop, XA(iop), XB(iop), false);
}
int spatchin_dravo__VSA_VSB_Vector_Div(IOPDesc *iop)
{
    // Passing true adds the test of doubleword 1, so either half of the vector can ask for the
    // assist.
    return dravo_div(iop, XA(iop), XB(iop), true);
}
int spatchin__FRA_FRB_Scaler_Div(IOPDesc *iop)
{
    return glent(iop) ? spatchin__FRA_FRB(iop) : spatchin_dravo__FRA_FRB_Scaler_Div(iop);
}
int spatchin__VSA_VSB_Scaler_Div(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VSA_VSB(iop) : spatchin_dravo__VSA_VSB_Scaler_Div(iop);
}
int spatchin__VSA_VSB_Vector_Div(IOPDesc *iop)
{
    return glent(iop) ? spatchin__VSA_VSB(iop) : spatchin_dravo__VSA_VSB_Vector_Div(iop);
}

// ---- store predicates ----

int spatchin__FRS(IOPDesc *iop)
{
    return store_rule(iop, FRT(iop), true, 8);
}
int spatchin__FRS_Word(IOPDesc *iop)
{
    // The word form uses the same 8-byte block; the access length comes from the row, so a 4-byte
    // store at offset 6 of a block crosses it.
    return store_rule(iop, FRT(iop), true, 8);
}
int spatchin__XS(IOPDesc *iop)
{
    return store_rule(iop, XT(iop), false, 8);
}
int spatchin__XS_Word(IOPDesc *iop)
{
    return store_rule(iop, XT(iop), false, 8);
}
int spatchin__XS_Q(IOPDesc *iop)
{
    // The 16-byte block also switches on the MSR condition in store_rule.
    return store_rule(iop, XT(iop), false, 16);
}
