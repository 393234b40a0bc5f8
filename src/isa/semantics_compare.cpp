// Compares, the tagged compare, the condition-register logical operations, mcrf, and the
// cycle-level core's one-bit CR operations crins and isel_rslv.
#include "interrupts/interrupt_raisers.h"
#include "decode/semantics.h"
#include "isa/semantics_helpers.h"
#include "isa/xer_setters.h"
#include "runtime/message.h"

namespace
{

// Compares register, immediate and tagged operands into a CR field, and combines, copies or
// resolves CR bits. The core_ routines do the work alone, while most semantic_ forms add the
// advance of the next-instruction address once the work has returned 1. The ordinary compares
// share one inline body selected by this kind. The logical operations extract two bits, combine
// them and rebuild the target's four-bit field. The two cycle-level routines at the end return
// without advancing the address.
enum CompareKind : uint8_t { SIGNED_REGISTER, SIGNED_IMMEDIATE, UNSIGNED_REGISTER, UNSIGNED_IMMEDIATE };

// The XER's FXCC field receives a compare result (the bits of the mask) when the rule says so.
void write_fxcc_field(IOPDesc *iop, uint32_t result, uint64_t mask)
{
    // The four-bit result moves to XER bits 24-27, so LT (8) becomes 0x08000000. The mask then
    // decides whether the SO position at 0x01000000 takes part.
    IOP_Write_XER_Field(iop, xr_mask[XR_FXCC], ((uint64_t)result << 24) & mask);
    XER_Mark_Written(iop, XER_FXCC);
}
// The rule's test inline, the write out of line.
[[gnu::always_inline]] inline void write_fxcc(IOPDesc *iop, uint32_t result, uint64_t mask)
{
    if (FXCC_Is_Written(iop)) write_fxcc_field(iop, result, mask);
}

// T decides whether the ordering is signed, so the caller must cast and widen both operands before
// the call.
template <typename T> uint32_t order(T a, T b)
{
    return a < b ? CR_LT : (a > b ? CR_GT : CR_EQ);
}

// Forced inline: each compare routine runs it with its kind known.
[[gnu::always_inline]] inline int compare(IOPDesc *iop, CompareKind kind)
{
    const uint32_t word = iop->word;
    const bool is_signed = kind == SIGNED_REGISTER || kind == SIGNED_IMMEDIATE;
    uint64_t a = IOP_Read_GPR(iop, FIELD_RA(word), OPERAND_A);
    uint64_t b;
    if (kind == SIGNED_REGISTER || kind == UNSIGNED_REGISTER)
        b = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
    else
        b = is_signed ? FIELD_SI(word) : FIELD_UI(word);

    uint32_t result;
    // With L set all 64 bits take part. With L clear only the low words count, so a register
    // holding 0x00000000FFFFFFFF is -1 for a signed compare and gives LT against 0, but GT when L
    // is set.
    if (FIELD_L(word)) {
        result = is_signed ? order((int64_t)a, (int64_t)b) : order(a, b);
    } else if (is_signed) {
        // A register operand is cut to its low word and sign-extended, while the immediate is used
        // at the width FIELD_SI gave it.
        result = order((int64_t)(int32_t)a, kind == SIGNED_IMMEDIATE ? (int64_t)b : (int64_t)(int32_t)b);
    } else {
        result = order((uint64_t)(uint32_t)a, kind == UNSIGNED_IMMEDIATE ? b : (uint64_t)(uint32_t)b);
    }
    result |= IOP_Read_SO(iop);
    IOP_Write_CR_Field(iop, FIELD_BF(word), result);
    // SO has already been merged into the result for the CR field. This mask drops it, so FXCC
    // receives only LT, GT and EQ.
    write_fxcc(iop, result, 0x0E000000);
    return 1;
}

// The CR bit n (architecture numbering) of a CR image.
uint32_t cr_bit(uint32_t cr, uint32_t n)
{
    // Bit 0 is the most significant one, so n = 0 shifts by 31 and n = 31 by 0. n must stay in
    // 0..31.
    return (cr >> (31 - n)) & 1;
}

// Writes CR bit bt: its field rebuilt from the image with the new bit; only the bit is marked.
void write_cr_bit(IOPDesc *iop, uint32_t image, uint32_t bt, uint32_t value)
{
    // For bt = 6 the field is number 1, the shift is 24 and the bit is 0x02000000.
    uint32_t field_shift = 28 - 4 * (bt / 4);
    uint32_t bit = 0x80000000u >> bt;
    // The three neighbouring bits are rewritten from the image, so the caller must pass the
    // current CR or they would revert to stale values.
    uint32_t field = (image & (0xFu << field_shift)) & ~bit;
    if (value) field |= bit;
    IOP_Write_CR_Bits(iop, 0xFu << field_shift, field);
    CR_Mark_Written(iop, bit);
}

enum CrOperation : uint8_t { AND, ANDC, EQV, NAND, NOR, OR, ORC, XOR };

int cr_logical(IOPDesc *iop, CrOperation operation)
{
    const uint32_t word = iop->word;
    const uint32_t bt = FIELD_RT(word), ba = FIELD_RA(word), bb = FIELD_RB(word);
    uint32_t a = cr_bit(IOP_Read_CR(iop), ba);
    // This image supplies the second source bit and also the untouched neighbours of the target
    // bit.
    uint32_t image = IOP_Read_CR(iop);
    uint32_t b = cr_bit(image, bb);
    uint32_t value;
    switch (operation) {
    case AND:
        value = a & b;
        break;
    case ANDC:
        value = a & ~b;
        break;
    case EQV:
        value = ~(a ^ b);
        break;
    case NAND:
        value = ~(a & b);
        break;
    case NOR:
        value = ~(a | b);
        break;
    case OR:
        value = a | b;
        break;
    case ORC:
        value = a | ~b;
        break;
    default:
        value = a ^ b;
        break;
    }
    // The inverting operations set the upper 31 bits as well: NAND of 1 and 1 gives 0xFFFFFFFE.
    // Masking with 1 leaves the wanted 0.
    write_cr_bit(iop, image, bt, value & 1);
    return 1;
}

// A worker that returns 0 leaves the next-instruction address where it was.
[[gnu::always_inline]] inline int complete(IOPDesc *iop, int (*worker)(IOPDesc *))
{
    if (!worker(iop)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

} // namespace

int core_cmp(IOPDesc *iop)
{
    return compare(iop, SIGNED_REGISTER);
}
int core_cmpi(IOPDesc *iop)
{
    return compare(iop, SIGNED_IMMEDIATE);
}
int core_cmpl(IOPDesc *iop)
{
    return compare(iop, UNSIGNED_REGISTER);
}
int core_cmpli(IOPDesc *iop)
{
    return compare(iop, UNSIGNED_IMMEDIATE);
}

int core_cmpla(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    uint64_t a = IOP_Read_GPR(iop, FIELD_RA(word), OPERAND_A);
    uint64_t b = IOP_Read_GPR(iop, FIELD_RB(word), OPERAND_B);
    uint32_t result;
    // Operands are comparable when their top 16 bits agree and are either zero or accompanied by
    // equal bits 24-47. So 0x0001000001000000 and 0x0001000002000000 are unordered, although their
    // tags match.
    if ((a >> 48) != (b >> 48) || ((a >> 48) != 0 && (a >> 24) != (b >> 24)))
        result = CR_SO; // different tags, or different objects of one tag
    else
        result = order(a, b);
    // The XER's SO is not merged here, because in this result the SO position means "not
    // comparable".
    IOP_Write_CR_Field(iop, FIELD_BF(word), result);
    if (FXCC_Is_Written(iop)) sim_warning(1, "cmpla writes all four bits of FXCC");
    // The wider mask keeps the fourth bit, which carries the unordered outcome.
    write_fxcc(iop, result, 0x0F000000);
    return 1;
}

int core_crand(IOPDesc *iop)
{
    return cr_logical(iop, AND);
}
int core_crandc(IOPDesc *iop)
{
    return cr_logical(iop, ANDC);
}
int core_creqv(IOPDesc *iop)
{
    return cr_logical(iop, EQV);
}
int core_crnand(IOPDesc *iop)
{
    return cr_logical(iop, NAND);
}
int core_crnor(IOPDesc *iop)
{
    return cr_logical(iop, NOR);
}
int core_cror(IOPDesc *iop)
{
    return cr_logical(iop, OR);
}
int core_crorc(IOPDesc *iop)
{
    return cr_logical(iop, ORC);
}
int core_crxor(IOPDesc *iop)
{
    return cr_logical(iop, XOR);
}

int core_mcrf(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    uint32_t cr = IOP_Read_CR(iop);
    // Field 0 is the leftmost nibble: BFA = 2 shifts by 20 and BFA = 7 by 0.
    IOP_Write_CR_Field(iop, FIELD_BF(word), (cr >> (28 - 4 * FIELD_BFA(word))) & 0xF);
    return 1;
}

int semantic_cmp(IOPDesc *iop)
{
    if (!compare(iop, SIGNED_REGISTER)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}
int semantic_cmpi(IOPDesc *iop)
{
    if (!compare(iop, SIGNED_IMMEDIATE)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}
int semantic_cmpl(IOPDesc *iop)
{
    if (!compare(iop, UNSIGNED_REGISTER)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}
int semantic_cmpli(IOPDesc *iop)
{
    if (!compare(iop, UNSIGNED_IMMEDIATE)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

int semantic_cmpla(IOPDesc *iop)
{
    // The check precedes the worker, so a refused cmpla changes neither the CR field nor FXCC.
    if (!Tags_Active(iop)) {
        interrupt_IllegalInstruction(iop, "cmpla");
        return 0;
    }
    return complete(iop, core_cmpla);
}

int semantic_crand(IOPDesc *iop)
{
    return complete(iop, core_crand);
}
int semantic_crandc(IOPDesc *iop)
{
    return complete(iop, core_crandc);
}
int semantic_creqv(IOPDesc *iop)
{
    return complete(iop, core_creqv);
}
int semantic_crnand(IOPDesc *iop)
{
    return complete(iop, core_crnand);
}
int semantic_crnor(IOPDesc *iop)
{
    return complete(iop, core_crnor);
}
int semantic_cror(IOPDesc *iop)
{
    return complete(iop, core_cror);
}
int semantic_crorc(IOPDesc *iop)
{
    return complete(iop, core_crorc);
}
int semantic_crxor(IOPDesc *iop)
{
    return complete(iop, core_crxor);
}
int semantic_mcrf(IOPDesc *iop)
{
    return complete(iop, core_mcrf);
}

int semantic_crins(IOPDesc *iop)
{
    const uint32_t bt = FIELD_RT(iop->word);
    uint32_t image = IOP_Read_CR(iop);
    // The bit is written back with its own value. The CR keeps its contents, but the bit still
    // passes through the write path and is marked written.
    write_cr_bit(iop, image, bt, cr_bit(image, bt));
    return 1;
}

int semantic_isel_rslv(IOPDesc *iop)
{
    const uint32_t bc = FIELD_RC(iop->word);
    uint32_t image = IOP_Read_CR(iop);
    // BC picks a CR bit in two steps. For bc = 6 field 1 is taken with a shift of 24, then a shift
    // of 1 isolates its third bit, delivered as 0 or 1.
    uint32_t field = (image >> (28 - 4 * (bc / 4))) & 0xF;
    IOP_Deliver_Result(iop, &iop->result_cr, (field >> (3 - bc % 4)) & 1);
    return 1;
}
