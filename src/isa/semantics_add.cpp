// Add, subtract and negate, addg6s, the word maximum, and the XER setters.
#include "interrupts/interrupt_raisers.h"
#include "decode/semantics.h"
#include "isa/fixed_point_workers.h"
#include "isa/semantics_helpers.h"
#include "isa/xer_setters.h"
#include "runtime/utils.h"

// ---- XER setters ----

void set_xer_ov(IOPDesc *iop, uint32_t ov)
{
    // SO is marked as written only when it is being set, or when the option asks for it to be
    // reported with OV regardless.
    XER_Mark_Written(iop, (ov || IOP_Option(iop, PO_XER_SET_OV_REPORTS_SO)) ? (XER_SO | XER_OV) : XER_OV);
    // OV is written in both cases, so an operation without overflow clears an earlier OV. SO is
    // sticky: the return below leaves it as it was.
    IOP_Write_XER_Field(iop, xr_mask[XR_OV], ov ? XER_OV : 0);
    if (!ov) return;
    // The operation's SO is 1. An instruction in flight in the cycle-level core may still be
    // flushed: its SO reaches the thread's XER when it commits (SO_PRODUCED), never before.
    if (iop->use_slots) {
        iop->so_value |= 1 | SO_PRODUCED;
        return;
    }
    iop->so_value = 1;
    ThreadState *thread = iop->thread;
    Thread_Store_XER(thread, thread->XER.value | XER_SO);
}

void set_xer_ca(IOPDesc *iop, uint32_t ca)
{
    uint64_t oc;
    // CA and OC are written together below, so the old OC is fetched first and put back. Only
    // under the option is that fetch marked as a read of OC.
    if (IOP_Option(iop, PO_XER_OC_BEHAVIOR)) {
        XER_Mark_Read(iop, XER_OC);
        oc = IOP_XER_Value(iop) & XER_OC;
    } else {
        oc = iop->thread->XER.value & XER_OC;
    }
    IOP_Write_XER_Field(iop, xr_mask[XR_CA_OC], (ca ? XER_CA : 0) | oc);
    XER_Mark_Written(iop, XER_CA | XER_OC);
}

void set_xer_ca_oc(IOPDesc *iop, uint32_t ca, uint32_t oc)
{
    // Without the option the computed oc is dropped and set_xer_ca keeps the old OC.
    if (!IOP_Option(iop, PO_XER_OC_BEHAVIOR)) {
        set_xer_ca(iop, ca);
        return;
    }
    XER_Mark_Written(iop, XER_CA | XER_OC);
    IOP_Write_XER_Field(iop, xr_mask[XR_CA_OC], (ca ? XER_CA : 0) | (oc ? XER_OC : 0));
}

void set_xer_ov_ca(IOPDesc *iop, uint32_t ov, uint32_t ca)
{
    set_xer_ov(iop, ov);
    set_xer_ca(iop, ca);
}

void set_xer_ov_ca_oc(IOPDesc *iop, uint32_t ov, uint32_t ca, uint32_t oc)
{
    set_xer_ov(iop, ov);
    set_xer_ca_oc(iop, ca, oc);
}

// Bit i of the result is the carry out of nibble i, counted from the low end. For x = 0xF, y = 1,
// c = 0, nibble 0 sums to 16 and carries, nibble 1 sums to 1 and does not, so the result is 1.
uint32_t Nibble_Carries(uint64_t x, uint64_t y, uint32_t c)
{
    uint32_t carries = 0;
    uint32_t carry = c;
    for (int i = 0; i < 16; i++) {
        uint32_t sum = (uint32_t)((x >> (4 * i)) & 0xF) + (uint32_t)((y >> (4 * i)) & 0xF) + carry;
        carry = sum > 15;
        carries |= carry << i;
    }
    return carries;
}

void set_xer_nibble_carries(IOPDesc *iop, uint32_t carries)
{
    // The sixteen carries go to bits 32 to 47, plus one summary bit when at least one is set.
    uint64_t bits = ((uint64_t)carries << 32) | (carries ? XER_ANY_NIBBLE_CARRY : 0);
    IOP_Write_XER_Field(iop, xr_mask[XR_NIBBLES], bits);
    XER_Mark_Written(iop, xr_mask[XR_NIBBLES]);
}

// Works out the flags from the addends, not the sum. For 0x7FFFFFFF + 1 in 32-bit mode, the carry
// k into bit 31 is 1 and the carry out is 0, so CA is 0 and OV, their exclusive or, is 1.
AddFlags Add_Flags(uint64_t x, uint64_t y, uint32_t c, uint64_t ra, bool mode64)
{
    const int s = mode64 ? 63 : 31;
    const uint64_t m = (1ull << s) - 1;
    // Masking off the sign bit keeps this sum within 64 bits, even with s = 63 and a carry in.
    uint32_t k = (uint32_t)((((x & m) + (y & m) + c) >> s) & 1);
    uint32_t ca = (uint32_t)(((x >> s) & 1) + ((y >> s) & 1) + k) >> 1;
    // The width for OC depends on RA as read, before any complement: 48 bits when its top 16 bits
    // are zero, else 24.
    const int w = (ra >> 48) == 0 ? 48 : 24;
    const uint64_t mw = (1ull << w) - 1;
    uint32_t oc = (uint32_t)((((x & mw) + (y & mw) + c) >> w) & 1);
    return {ca, k ^ ca, oc};
}

// ---- the add family ----

namespace
{

// RA0 reads register field 0 as the value zero instead of GPR 0.
enum AddX : uint8_t { RA, NOT_RA, RA0 };
enum AddY : uint8_t { RB, ZERO, ONES, SI, SI16 };
enum AddC : uint8_t { C0, C1, CA };
// The two CARRY_IN kinds pick their setter at run time, by whether tags are active.
enum AddXer : uint8_t { NONE, OV, CA_OC, OV_CA_OC, CARRY_IN, CARRY_IN_OV };

// One add or subtract form as data. A subtract is NOT_RA with C1: for RA = 3 and RB = 10, ~3 + 10
// + 1 = 7.
struct AddMember {
    AddX x;
    AddY y;
    AddC c;
    AddXer xer;
    bool nibbles;
    bool record;
};

// Forced inline so that a constant m lets the compiler drop the branches a form does not use.
__attribute__((always_inline)) inline int add_worker(IOPDesc *iop, const AddMember m)
{
    const uint32_t word = iop->word;
    const uint32_t ra_field = FIELD_RA(word);

    // Operands: RA, then RB.
    uint64_t ra = 0;
    if (!(m.x == RA0 && ra_field == 0)) ra = IOP_Read_GPR(iop, ra_field, OPERAND_A);
    uint64_t y;
    switch (m.y) {
    case RB:
        y = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
        break;
    case ZERO:
        y = 0;
        break;
    case ONES:
        y = ~0ull;
        break;
    case SI:
        y = FIELD_SI(word);
        break;
    // This case is SI16: the immediate moves up 16 bits before it is sign-extended.
    default:
        y = EXTS((uint64_t)FIELD_UI(word) << 16, 32);
        break;
    }
    const uint64_t x = m.x == NOT_RA ? ~ra : ra;

    uint32_t c = m.c == C1 ? 1 : 0;
    if (m.c == CA) {
        XER_Mark_Read(iop, XER_CA);
        c = (IOP_XER_Value(iop) & XER_CA) ? 1 : 0;
    }

    // The MSR is read only by forms that set flags. The mode affects the flags alone; the GPR gets
    // the full 64-bit sum either way.
    bool mode64 = true;
    if (m.xer != NONE) mode64 = (iGET_MSR(iop) & MSR_SF) != 0;

    const uint64_t sum = x + y + c;
    // RT may be the same register as RA or RB; the flag steps below use the values already copied.
    IOP_Write_GPR(iop, FIELD_RT(word), sum);

    if (m.xer != NONE) {
        const AddFlags f = Add_Flags(x, y, c, ra, mode64);
        switch (m.xer) {
        case OV:
            set_xer_ov(iop, f.ov);
            break;
        case CA_OC:
            set_xer_ca_oc(iop, f.ca, f.oc);
            break;
        case OV_CA_OC:
            set_xer_ov_ca_oc(iop, f.ov, f.ca, f.oc);
            break;
        // With tags active OC keeps its old value; otherwise it is replaced with the new one.
        case CARRY_IN:
            if (Tags_Active(iop))
                set_xer_ca(iop, f.ca);
            else
                set_xer_ca_oc(iop, f.ca, f.oc);
            break;
        default:
            if (Tags_Active(iop))
                set_xer_ov_ca(iop, f.ov, f.ca);
            else
                set_xer_ov_ca_oc(iop, f.ov, f.ca, f.oc);
            break;
        }
    }
    if (m.nibbles && Tags_Active(iop)) set_xer_nibble_carries(iop, Nibble_Carries(x, y, c));
    // Comes after the XER setters because CR0 holds a copy of SO, which an overflow may have just
    // set.
    if (m.record) SET_CR0(iop, sum, 0);
    return 1;
}

} // namespace

// Each row yields two functions: core_ leaves the next-instruction address alone, while semantic_
// also advances it.
#define QUARN_DEFINE_ADD_MEMBER(name, x, y, c, xer, nibbles, record)                                         \
    int core_##name(IOPDesc *iop)                                                                            \
    {                                                                                                        \
        return add_worker(iop, AddMember{x, y, c, xer, nibbles, record});                                    \
    }                                                                                                        \
    int semantic_##name(IOPDesc *iop)                                                                        \
    {                                                                                                        \
        if (!add_worker(iop, AddMember{x, y, c, xer, nibbles, record})) return 0;                            \
        IOP_Advance_NIA(iop);                                                                                \
        return 1;                                                                                            \
    }
QUARN_ADD_MEMBERS(QUARN_DEFINE_ADD_MEMBER)
#undef QUARN_DEFINE_ADD_MEMBER

// ---- addg6s and max ----

int core_addg6s(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    uint64_t ra = IOP_Read_GPR(iop, FIELD_RA(word), OPERAND_A);
    uint64_t rb = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
    uint32_t carries = Nibble_Carries(ra, rb, 0);
    // Each nibble that did not carry gets a 6, the correction used in decimal addition. For 9 + 8
    // nibble 0 carries, so RT is 0x6666666666666660.
    uint64_t rt = 0;
    for (int i = 0; i < 16; i++)
        if (!((carries >> i) & 1)) rt |= 6ull << (4 * i);
    IOP_Write_GPR(iop, FIELD_RT(word), rt);
    // Unlike in add_worker, this does not depend on tags being active.
    set_xer_nibble_carries(iop, carries);
    return 1;
}

int semantic_addg6s(IOPDesc *iop)
{
    if (!PCR_Gate_v2_05(iop)) return 0;
    if (!core_addg6s(iop)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int core_max(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    // Only the low words are compared, as signed numbers, and the larger is sign-extended to 64
    // bits: -1 against -5 gives all ones.
    int32_t a = (int32_t)IOP_Read_GPR(iop, FIELD_RA(word), OPERAND_A);
    int32_t b = (int32_t)IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
    IOP_Write_GPR(iop, FIELD_RT(word), (uint64_t)(int64_t)(a > b ? a : b));
    return 1;
}

int semantic_max(IOPDesc *iop)
{
    // Without the option the instruction is illegal: RT is not written and the address is not
    // advanced here.
    if (!IOP_Option(iop, PO_MAX_SUPPORTED)) {
        interrupt_IllegalInstruction(iop, "max");
        return 0;
    }
    if (!core_max(iop)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}
