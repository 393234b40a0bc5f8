// Operand routines of the micro-coded forms: load and store multiples, strings, FP pairs, the
// stepped mfxer and mfcr, and the steps of the misaligned-access micro-code. The step is the
// IOP's ucode_id; GPRs 32 to 34 are the micro-code's internal registers.
#include <initializer_list>

#include "core/operand_routines_internal.h"

namespace
{
using namespace oproutine;

// A five-bit register field holds 0 to 31, so no instruction word can name these three. Steps pass
// values to later steps through them: one step renames G32 as its target and a later step reads it
// as a source. Rename_GPR treats them like any other GPR, with a map entry of their own, so
// reusing G33 in several steps gives each writer its own record.
constexpr uint32_t G32 = 32, G33 = 33, G34 = 34;

// The slot number also selects the source bit: slot 0 goes with bit 0, slot 1 with bit 1. N is a
// register number, so a call with 0 reads GPR 0 and not a constant zero; the forms where RA = 0
// means no base use rd_ra0 instead.
void rd_gpr(IOPDesc *iop, int s, uint32_t n)
{
    Read_GPR(iop, slot_of(iop, s), n, 1u << s);
}
// A plain (not store-data) read of a moved register into slot S.
void rd_s(IOPDesc *iop, uint32_t n)
{
    Read_GPR(iop, iop->operand_slot4, n, SRC_S3);
}
// Unlike ren_rt this takes the number from the caller, because a step's target is often an
// internal register or one counted up from RT. Call it through RENAME and after the reads:
// renaming makes this IOP's own record the youngest mapping, so a later read of the same register
// would no longer find the older producer.
int ren_main(IOPDesc *iop, uint32_t n)
{
    return Rename_GPR(iop, IOP_dst_main(iop), n);
}
int ren_aux(IOPDesc *iop, uint32_t n)
{
    return Rename_GPR(iop, IOP_dst_aux(iop), n);
}
uint32_t step(const IOPDesc *iop)
{
    return iop->ucode_id;
}
uint32_t primary(uint32_t w)
{
    return w >> 26;
}
// The extended opcode of a primary-31 word, or none (~0).
uint32_t ext31(uint32_t w)
{
    // The field is ten bits wide, so its largest value is 0x3FF and ~0 matches no opcode in the
    // lists below. A word of another primary opcode thus falls through every test on this value.
    return primary(w) == 31 ? (w >> 1) & 0x3FF : ~0u;
}
bool in(uint32_t v, std::initializer_list<uint32_t> set)
{
    for (uint32_t x : set)
        if (v == x) return true;
    return false;
}
// Writes the register a step chose into the word (and the partner's, for a store) so that the
// step's semantic routine sees it.
void rewrite(IOPDesc *iop, uint32_t reg, bool store)
{
    // set_rt keeps only five bits, so the caller must pass an architected register: G33 would be
    // stored as 1. The routines work out their register from RT before this call; running one
    // twice on the same word at a step other than 0 would advance the register twice.
    set_rt(&iop->word, reg);
    if (store && iop->partner) set_rt(&iop->partner->word, reg);
}
// The text must hold exactly one %d, which receives the step. As the function never returns,
// callers may end a branch with it and leave their target or source variables unset there.
[[noreturn]] void wrong_step(const char *text, const IOPDesc *iop)
{
    sim_panic(text, (int)iop->ucode_id);
    __builtin_unreachable();
}

// --- Multiples, strings and pairs --------------------------------------------------------------

int load_multiple(IOPDesc *iop, const char *text)
{
    uint32_t rt = OP_RT(iop->word), ra = OP_RA(iop->word);
    // Every step reads RA for its address, so a form that loads RA cannot run as the other modes
    // run it (they take the address once): it stays illegal when micro-coded. Unless the row is
    // given internal operations, the core runs lmw whole, as the other modes do.
    if (ra >= rt) {
        interrupt_IllegalInstruction(iop, text);
        return 0;
    }
    // One register per step: with RT = 29, steps 0, 1 and 2 load registers 29, 30 and 31.
    uint32_t reg = (rt + step(iop)) & 31;
    rd_ra(iop);
    rewrite(iop, reg, false);
    RENAME(ren_main(iop, reg));
    return 1;
}
int lmw(IOPDesc *iop)
{
    return load_multiple(iop, "lmw: RA >= RT");
}
int lmd(IOPDesc *iop)
{
    return load_multiple(iop, "lmd: RA >= RT");
}
// Two steps serve each register, hence the halved step: with RT = 29, steps 0 and 1 take register
// 29 and steps 4 and 5 take register 31. The data is read with rd_s, so it does not go through the
// store_data rule, and nothing is renamed.
int store_multiple(IOPDesc *iop)
{
    uint32_t reg = (OP_RT(iop->word) + step(iop) / 2) & 31;
    rd_ra(iop);
    rewrite(iop, reg, true);
    rd_s(iop, reg);
    return 1;
}
// Strings wrap from register 31 to 0: with RT = 30, step 3 gives 33, which the mask turns into 1.
// There is no test of RA against the loaded range here, unlike in load_multiple.
int load_string(IOPDesc *iop, bool indexed)
{
    uint32_t reg = (OP_RT(iop->word) + step(iop)) & 31;
    rd_ra(iop);
    if (indexed) rd_rb(iop);
    rewrite(iop, reg, false);
    RENAME(ren_main(iop, reg));
    return 1;
}
int lswi(IOPDesc *iop)
{
    return load_string(iop, false);
}
int lswx(IOPDesc *iop)
{
    return load_string(iop, true);
}
// Steps pair up as in store_multiple and the register wraps as in load_string: with RT = 31, steps
// 2 and 3 store register 0. Only the indexed form reads XER and RB.
int store_string(IOPDesc *iop, bool indexed)
{
    uint32_t reg = (OP_RT(iop->word) + step(iop) / 2) & 31;
    if (indexed) Read_XER_OTHERS(iop, &iop->xer_operand);
    rd_ra(iop);
    if (indexed) rd_rb(iop);
    rewrite(iop, reg, true);
    rd_s(iop, reg);
    return 1;
}
int stswi(IOPDesc *iop)
{
    return store_string(iop, false);
}
int stswx(IOPDesc *iop)
{
    return store_string(iop, true);
}
// The FP pair: FRT' is FRT made even, plus 1 at step 1.
uint32_t pair_reg(const IOPDesc *iop)
{
    // Clearing the low bit makes both steps agree on the pair even for an odd field: FRT = 7 gives
    // 6 at step 0 and 7 at step 1. The result stays within 31, as rewrite needs.
    uint32_t r = OP_RT(iop->word) & ~1u;
    return r + (step(iop) == 1 ? 1 : 0);
}
int fp_pair_load(IOPDesc *iop, bool indexed)
{
    uint32_t reg = pair_reg(iop);
    rd_ra(iop);
    if (indexed) rd_rb(iop);
    rewrite(iop, reg, false);
    // The FPR record lives in the vector target slot, and Rename_FPR also clears its second
    // doubleword, so a vector reader of the register sees 0 there.
    RENAME(Rename_FPR(iop, IOP_dst_vector(iop), reg));
    return 1;
}
int lfdp(IOPDesc *iop)
{
    return fp_pair_load(iop, false);
}
int lfdpx(IOPDesc *iop)
{
    return fp_pair_load(iop, true);
}
int fp_pair_store(IOPDesc *iop, bool indexed)
{
    uint32_t reg = pair_reg(iop);
    rd_ra(iop);
    if (indexed) rd_rb(iop);
    rewrite(iop, reg, true);
    Read_FPR(iop, iop->operand_slot4, reg, SRC_S3);
    return 1;
}
int stfdp(IOPDesc *iop)
{
    return fp_pair_store(iop, false);
}
int stfdpx(IOPDesc *iop)
{
    return fp_pair_store(iop, true);
}

// --- mfxer and mfcr in steps ---------------------------------------------------------------------

int mfxer(IOPDesc *iop)
{
    // The parts are gathered pairwise, with G32 as the running result. Step 0 puts OV in G32 and
    // step 1 puts CA and OC in G33; step 2 reads both and targets G32. Steps 3 and 5 refill G33
    // with further parts, steps 4 and 6 read the pair again, and step 6 targets RT instead of G32.
    // The steps must therefore keep their program order.
    uint64_t *x = &iop->xer_operand;
    switch (step(iop)) {
    case 0:
        Read_XER_OV(iop, x);
        RENAME(ren_aux(iop, G32));
        return 1;
    case 1:
        Read_XER_CA_OC(iop, x);
        RENAME(ren_aux(iop, G33));
        return 1;
    case 3:
        Read_XER_FXCC(iop, x);
        RENAME(ren_aux(iop, G33));
        return 1;
    case 5:
        Read_XER_TGCC(iop, x);
        Read_XER_OTHERS(iop, x);
        RENAME(ren_aux(iop, G33));
        return 1;
    case 2:
    case 4:
    case 6:
        rd_gpr(iop, 0, G32);
        rd_gpr(iop, 1, G33);
        RENAME(ren_aux(iop, step(iop) == 6 ? OP_RT(iop->word) : G32));
        return 1;
    default:
        // Any other step reads and renames nothing and still succeeds, whereas mfcr stops the
        // simulation on an unknown step.
        return 1;
    }
}
// A CR field read into the low word of a GPR operand slot, where the step finds the CR image.
void rd_cr_into(IOPDesc *iop, int s, uint32_t field)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the CR image is the slot's low word");
    // The source is marked with the bit of its CR field, not with that of the GPR slot it lands
    // in. The field is not masked here, so callers must pass 0 to 7.
    Read_CR(iop, reinterpret_cast<uint32_t *>(slot_of(iop, s)), field, SRC_CR_BASE << field);
}
int mfcr(IOPDesc *iop)
{
    // The eight fields are gathered as a tree. Steps 0 and 1 read fields 0 to 3 into RT and G32,
    // and step 2 joins them in RT. Steps 3 and 4 read fields 4 to 7 into G32 and G33, step 5 joins
    // those in G32, and step 6 joins both halves in RT. RT holds a partial result from step 0 on.
    uint32_t rt = OP_RT(iop->word);
    switch (step(iop)) {
    case 0:
        // Checked at step 0 only: a row with fewer than three internal operations would run step 0
        // alone or nearly so and leave RT without the later fields.
        if (!iop->row || iop->row->iops < 3) sim_panic("operands_mfcr: mfcr isn't micro-decoded.");
        rd_cr_into(iop, 0, 0);
        rd_cr_into(iop, 1, 1);
        RENAME(ren_aux(iop, rt));
        return 1;
    case 1:
        rd_cr_into(iop, 0, 2);
        rd_cr_into(iop, 1, 3);
        RENAME(ren_aux(iop, G32));
        return 1;
    case 2:
        // RT is source and target of this step, so it must be read before the rename below
        // replaces its youngest mapping.
        rd_gpr(iop, 0, rt);
        rd_gpr(iop, 1, G32);
        RENAME(ren_aux(iop, rt));
        return 1;
    case 3:
        rd_cr_into(iop, 0, 4);
        rd_cr_into(iop, 1, 5);
        RENAME(ren_aux(iop, G32));
        return 1;
    case 4:
        rd_cr_into(iop, 0, 6);
        rd_cr_into(iop, 1, 7);
        RENAME(ren_aux(iop, G33));
        return 1;
    case 5:
        rd_gpr(iop, 0, G32);
        rd_gpr(iop, 1, G33);
        RENAME(ren_aux(iop, G32));
        return 1;
    case 6:
        rd_gpr(iop, 0, G32);
        rd_gpr(iop, 1, rt);
        RENAME(ren_aux(iop, rt));
        return 1;
    default:
        wrong_step("operands_mfcr: wrong ucode_id=%d", iop);
    }
}

// --- Misaligned-access micro-code ---------------------------------------------------------------

int misal_lbz(IOPDesc *iop)
{
    uint32_t d = step(iop);
    if (d > 20) wrong_step("operands_misal_lbz: wrong ucode_id=%d", iop);
    // Every third step from 2 to 20 takes its address from G32 and targets G33. Step 1 alone uses
    // the instruction's own RA and RB. The remaining steps up to 20, such as 0, 3 and 4, fall
    // through and read and rename nothing.
    if (in(d, {2, 5, 8, 11, 14, 17, 20})) {
        rd_gpr(iop, 0, G32);
        rd_gpr(iop, 1, 0);
        RENAME(ren_main(iop, G33));
    } else if (d == 1) {
        rd_ra0(iop);
        rd_rb(iop);
        RENAME(ren_main(iop, G34));
    }
    return 1;
}
int misal_addi(IOPDesc *iop)
{
    uint32_t d = step(iop), ra = OP_RA(iop->word);
    // Steps 2 to 4 read RA and write it back, and in an update form RA = 0 names no base register,
    // so such a word must not get this far.
    if (d >= 2 && d <= 4 && ra == 0) sim_panic("operands_misal_addi: RA == 0");
    switch (d) {
    case 1:
        rd_ra(iop);
        RENAME(ren_main(iop, G34));
        return 1;
    case 2:
    case 4:
        rd_ra(iop);
        RENAME(ren_aux(iop, ra));
        return 1;
    case 3:
        rd_ra(iop);
        RENAME(ren_main(iop, ra));
        return 1;
    case 5:
        rd_gpr(iop, 0, G34);
        RENAME(ren_aux(iop, ra));
        return 1;
    case 6:
        rd_ra0(iop);
        rd_gpr(iop, 1, G34);
        RENAME(ren_aux(iop, ra));
        return 1;
    default:
        wrong_step("operands_misal_addi: wrong ucode_id=%d", iop);
    }
}
int misal_add_ds(IOPDesc *iop)
{
    uint32_t d = step(iop), w = iop->word, ra = OP_RA(w);
    switch (d) {
    case 1:
        rd_ra0(iop);
        RENAME(ren_main(iop, G34));
        return 1;
    case 2:
        if (primary(w) != 62) sim_panic("operands_misal_add_ds: ucode_id=%d, OPCD=0x%x", (int)d, primary(w));
        // Under primary opcode 62 the low two bits tell the forms apart: 0 is std, 1 is stdu. The
        // update form writes its address back to RA, which therefore may not be 0; the plain form
        // leaves RA alone and targets G33.
        if (w & 3) {
            if (ra == 0) sim_panic("operands_misal_add_ds: RA=0");
            rd_ra(iop);
            RENAME(ren_main(iop, ra));
        } else {
            rd_ra0(iop);
            RENAME(ren_main(iop, G33));
        }
        return 1;
    case 5:
        rd_ra0(iop);
        RENAME(ren_main(iop, ra));
        return 1;
    default:
        wrong_step("operands_misal_add_ds: wrong ucode_id=%d", iop);
    }
}
int misal_add(IOPDesc *iop)
{
    // X and ANY hold the same ten bits, but X is ~0 unless the primary opcode is 31. Tests on ANY
    // can therefore match words of other primary opcodes, and swapping one for the other changes
    // which forms a step accepts.
    uint32_t d = step(iop), w = iop->word, x = ext31(w), any = (w >> 1) & 0x3FF;
    uint32_t target;
    auto ea_sources = [&] {
        rd_ra0(iop);
        rd_rb(iop);
    };
    auto scratch_sources = [&](uint32_t a) {
        rd_gpr(iop, 0, a);
        rd_gpr(iop, 1, 0);
    };
    switch (d) {
    case 0:
        ea_sources();
        target = in(x, {716, 748, 780, 812, 844, 876, 908, 940, 972, 1004}) ? G33 : G32;
        break;
    case 1:
        ea_sources();
        target = in(x, {407, 439, 533, 565, 661, 693}) ? G33 : in(x, {727, 759}) ? G32 : G34;
        break;
    case 2:
        ea_sources();
        target = G32;
        break;
    case 3:
        if (any == 759) {
            scratch_sources(G32);
            target = OP_RA(w);
        } else {
            ea_sources();
            target = in(any, {780, 844}) ? OP_RA(w) : G33;
        }
        break;
    case 4:
        if (in(x, {748, 940, 1004})) {
            ea_sources();
            target = OP_RA(w);
        } else {
            // With RB = 0 slot 0 is not read at all; GPR 0 still goes into slot 1.
            if (OP_RB(w)) rd_gpr(iop, 0, OP_RB(w));
            rd_gpr(iop, 1, 0);
            target = G34;
        }
        break;
    case 5:
        scratch_sources(in(any, {588, 620}) ? G34 : G33);
        target = OP_RA(w);
        break;
    case 6:
        if (in(x, {748, 940, 1004}))
            ea_sources();
        else
            scratch_sources(x == 759 ? G32 : G33);
        target = OP_RA(w);
        break;
    default:
        wrong_step("operands_misal_add: wrong ucode_id=%d", iop);
    }
    // Each case that gets here has chosen a target, and all reads are done. That order matters for
    // the targets equal to RA, since ea_sources reads the same register.
    RENAME(ren_main(iop, target));
    return 1;
}
// Moves between the internal registers and the source register: x into slot S, y into slot B,
// the target z in the aux slot.
int move3(IOPDesc *iop, uint32_t x, uint32_t y, uint32_t z)
{
    rd_s(iop, x);
    // A y of ~0 stands for no second source, as the shift steps use it; slot 1 is then left
    // unread.
    if (y != ~0u) rd_gpr(iop, 1, y);
    RENAME(ren_aux(iop, z));
    return 1;
}
// (RS + d/4 - 1) mod 32: the source register of the d-th step of a string move.
uint32_t string_reg(uint32_t rs, uint32_t d)
{
    // Adding 31 is subtracting 1 modulo 32. Steps 4 to 7 give RS itself; with RS = 30, step 12
    // gives 30 + 3 + 31 = 64, so register 0.
    return (rs + d / 4 + 31) & 31;
}
int misal_or(IOPDesc *iop)
{
    uint32_t d = step(iop), w = iop->word, x31 = ext31(w), rs = OP_RT(w);
    // For these opcodes the target follows the step through the string's registers. The return
    // comes before any test of the step, so an unexpected step number is not caught here.
    if (in(x31, {533, 565})) return move3(iop, G34, G32, string_reg(rs, d));
    if (in(x31, {597, 629})) return move3(iop, G34, G33, string_reg(rs, d));
    // X and z start with the common choice, G33 into RS. Y has no default: each branch below must
    // set it or end in wrong_step.
    uint32_t x = G33, y, z = rs;
    if (d == 3) {
        x = G32;
        y = G33;
    } else if (d == 4 && primary(w) == 31) {
        if (in(x31, {532, 534}))
            y = z = G34;
        else if (in(x31, {588, 620})) {
            x = G32;
            y = G33;
            z = G32;
        } else if (in(x31, {599, 631}))
            y = z = G32;
        else if (x31 == 790)
            y = G34;
        else
            y = G32;
    } else if (d == 4 && (primary(w) == 50 || primary(w) == 51)) {
        y = z = G32;
    } else if (d == 4 || d == 5) {
        y = G32;
    } else if (d == 10 && x31 == 534) {
        // This must come before the list that follows, which also holds 10: there the target would
        // be G34, whereas step 10 of opcode 534 delivers into RS.
        y = G34;
    } else if (in(d, {7, 10, 13, 16, 19})) {
        y = z = G34;
    } else if (d == 22) {
        y = G34;
        // Opcode 532 ends here with RS as target; for the others step 22 leaves its result in G34
        // for a later step.
        if (x31 != 532) z = G34;
    } else {
        wrong_step("operands_misal_or wrong ucode_id=%d", iop);
    }
    return move3(iop, x, y, z);
}
int misal_srw(IOPDesc *iop)
{
    uint32_t d = step(iop), x31 = ext31(iop->word), rs = OP_RT(iop->word);
    // The string opcodes work in place on one internal register whatever the step is; only the
    // other opcodes have their step checked below.
    if (in(x31, {533, 565})) return move3(iop, G32, ~0u, G32);
    if (in(x31, {597, 629})) return move3(iop, G33, ~0u, G33);
    if (in(d, {4, 6, 9, 12, 14, 17, 20})) return move3(iop, rs, ~0u, G33);
    if (d == 0) return move3(iop, rs, ~0u, G32);
    if (d == 2 || d == 3) return move3(iop, G33, ~0u, G33);
    wrong_step("operands_misal_srw: wrong ucode_id=%d", iop);
}
int misal_slw(IOPDesc *iop)
{
    uint32_t d = step(iop), rs = OP_RT(iop->word);
    if (in(d, {3, 6, 9, 12, 15, 18, 21})) return move3(iop, G33, ~0u, G33);
    if (d == 0) return move3(iop, rs, ~0u, G32);
    // Here the source moves along the string: with RS = 31, step 8 reads 31 + 2 + 31 = 64 modulo
    // 32, register 0.
    if (d % 4 == 0) return move3(iop, string_reg(rs, d), ~0u, G32);
    wrong_step("operands_misal_slw: wrong ucode_id=%d", iop);
}
int misal_lswx(IOPDesc *iop)
{
    if (step(iop) != 0) wrong_step("operands_misal_lswx: wrong ucode_id=%d", iop);
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_main(iop, G32));
    return 1;
}
int misal_lsw_ds(IOPDesc *iop)
{
    if (step(iop) != 0) wrong_step("operands_misal_lsw_ds: wrong ucode_id=%d", iop);
    rd_ra0(iop);
    RENAME(ren_main(iop, G32));
    return 1;
}
int misal_lsw(IOPDesc *iop)
{
    uint32_t d = step(iop), x31 = ext31(iop->word);
    // The indexed strings use RA and RB only at step 4, which targets G34. Their later address
    // steps read G33 instead, with XER. The other opcodes start from RA at each of these steps.
    bool indexed = in(x31, {533, 565});
    uint32_t target;
    bool rb_read = false;
    if (d == 0 || d == 1) {
        rd_ra0(iop);
        target = d == 0 ? G32 : G33;
    } else if (d == 2) {
        rd_gpr(iop, 0, G34);
        target = G33;
    } else if (d >= 5 && d % 4 == 1) {
        if (indexed) {
            Read_XER_OTHERS(iop, &iop->xer_operand);
            rd_gpr(iop, 0, G33);
            target = G32;
        } else {
            rd_ra0(iop);
            target = G33;
        }
    } else if (d >= 4 && d % 4 == 0) {
        target = G34;
        if (indexed) {
            Read_XER_OTHERS(iop, &iop->xer_operand);
            if (d == 4) {
                rd_ra0(iop);
                rd_rb(iop);
                rb_read = true;
            } else {
                rd_gpr(iop, 0, G33);
            }
        } else {
            rd_ra0(iop);
        }
    } else {
        wrong_step("operands_misal_lsw: wrong ucode_id=%d", iop);
    }
    // Slot 1 takes one source. Step 4 of an indexed string has already put RB there, and reading
    // GPR 0 as well would replace it.
    if (!rb_read) rd_gpr(iop, 1, 0);
    RENAME(ren_main(iop, target));
    return 1;
}
int misal_lvlx(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_main(iop, G32));
    return 1;
}
int misal_lvrx(IOPDesc *iop)
{
    rd_gpr(iop, 0, G33);
    rd_gpr(iop, 1, 0);
    RENAME(ren_main(iop, G33));
    return 1;
}
void data_gpr(IOPDesc *iop, uint32_t reg)
{
    // The mask of 63 keeps the internal registers: G33 stays 33, where a mask of 31 would make it
    // 1. Going through store_data, the address half of a split store only notes the data source
    // and does not read it.
    rd_store_rs(iop, reg & 63);
}
void data_xs(IOPDesc *iop)
{
    // The word's low bit extends RT to six bits: RT = 3 with that bit set names VSX register 35.
    uint32_t xs = ((iop->word & 1) << 5) | OP_RT(iop->word);
    store_data(iop, [&] { Read_VSXR(iop, iop->operand_slot4, xs, SRC_S3); });
}
int misal_stb(IOPDesc *iop)
{
    uint32_t d = step(iop);
    if (d > 21) wrong_step("operands_misal_stb: wrong ucode_id=%d", iop);
    // Address and data swap roles between steps: these take the address from G32 and the data from
    // G33, step 4 the reverse. Steps 0 and 1 store RS at the instruction's own address, and the
    // steps up to 21 not named here read nothing.
    if (in(d, {5, 8, 10, 13, 16, 18, 21})) {
        rd_gpr(iop, 0, G32);
        rd_gpr(iop, 1, 0);
        data_gpr(iop, G33);
    } else if (d == 4) {
        rd_gpr(iop, 0, G33);
        rd_gpr(iop, 1, 0);
        data_gpr(iop, G32);
    } else if (d <= 1) {
        rd_ra0(iop);
        rd_rb(iop);
        data_gpr(iop, OP_RT(iop->word));
    }
    return 1;
}
int misal_stfd(IOPDesc *iop)
{
    uint32_t d = step(iop), w = iop->word;
    if (d == 0 || d == 1) {
        rd_ra0(iop);
        // Primary opcode 54 is stfd, whose address is RA plus a displacement, so its word has no
        // RB field to read.
        if (d == 0 && primary(w) == 54)
            rd_gpr(iop, 1, 0);
        else
            rd_rb(iop);
    } else if (d == 2) {
        rd_gpr(iop, 0, G32);
        rd_gpr(iop, 1, 0);
    } else {
        wrong_step("operands_misal_stfd: wrong ucode_id=%d", iop);
    }
    store_data(iop, [&] { Read_FPR(iop, iop->operand_slot4, OP_RT(w), SRC_S3); });
    return 1;
}
int misal_stswx(IOPDesc *iop)
{
    uint32_t d = step(iop);
    if (d != 1 && d != 2) wrong_step("operands_misal_stswx: wrong ucode_id=%d", iop);
    rd_ra0(iop);
    rd_rb(iop);
    data_gpr(iop, d == 1 ? OP_RT(iop->word) : G32);
    return 1;
}
int misal_stsw_ds(IOPDesc *iop)
{
    if (step(iop) != 1) wrong_step("operands_misal_stsw_ds: wrong ucode_id=%d", iop);
    rd_ra0(iop);
    data_gpr(iop, OP_RT(iop->word));
    return 1;
}
int misal_stsw(IOPDesc *iop)
{
    uint32_t d = step(iop), w = iop->word, x31 = ext31(w), rs = OP_RT(w);
    auto address = [&] {
        // These opcodes continue from the address kept in G33 and also read XER; the others work
        // from RA each time.
        if (in(x31, {661, 693})) {
            Read_XER_OTHERS(iop, &iop->xer_operand);
            rd_gpr(iop, 0, G33);
        } else {
            rd_ra0(iop);
        }
    };
    if (d == 3) {
        if (primary(w) != 62 || ((w & 3) && OP_RA(w) == 0))
            sim_panic("operands_misal_stsw: ucode_id=%d, OPCD=0x%x", (int)d, primary(w));
        // For a plain std, step 3 is handled as step 4, with its address in G33; the update form
        // goes on to use RA. Only the local copy changes, and the IOP's ucode_id stays 3.
        if (!(w & 3)) d = 4;
    }
    if (d == 1 || d == 2 || d == 3) {
        rd_ra0(iop);
        data_gpr(iop, d == 1 ? rs : G32);
    } else if (d == 4) {
        rd_gpr(iop, 0, G33);
        data_gpr(iop, G32);
    } else if (d >= 5 && d % 4 == 1) {
        address();
        // Steps 5, 9 and 13 store RS, RS + 1 and RS + 2, modulo 32; the steps right after them, 6,
        // 10 and 14, store G32.
        data_gpr(iop, string_reg(rs, d));
    } else if (d >= 6 && d % 4 == 2) {
        address();
        data_gpr(iop, G32);
    } else {
        wrong_step("operands_misal_stsw: wrong ucode_id=%d", iop);
    }
    return 1;
}
int misal_stvlx(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    data_xs(iop);
    return 1;
}
int misal_stvrx(IOPDesc *iop)
{
    rd_gpr(iop, 0, G33);
    data_xs(iop);
    return 1;
}
int misal_stxswx(IOPDesc *iop)
{
    uint32_t d = step(iop);
    if (d == 1) {
        rd_ra(iop);
        rd_rb(iop);
    } else if (d == 3) {
        rd_gpr(iop, 0, G33);
        rd_gpr(iop, 1, 0);
    } else {
        wrong_step("operands_misal_stxswx: wrong ucode_id=%d", iop);
    }
    data_xs(iop);
    return 1;
}
// Not the same as a row without an operand routine: IOP_read_rename_regs turns use_slots off for
// such a row, while one bound to this keeps its slots in use and still passes the checks of
// IOP_commit_regs.
int nothing(IOPDesc *)
{
    return 1;
}

} // namespace

namespace oproutine
{
// Word and doubleword forms share a routine because both choose registers alike. The null name
// must stay last, as it is the list's only end mark. The extern declaration in the header gives
// this const array external linkage; without it the array would be local to this file.
const NamedRoutine OPERANDS_UCODE[] = {
    {"operands_lmw", lmw},
    {"operands_lmd", lmd},
    {"operands_stmw", store_multiple},
    {"operands_stmd", store_multiple},
    {"operands_lswi", lswi},
    {"operands_lsdi", lswi},
    {"operands_lswx", lswx},
    {"operands_lsdx", lswx},
    {"operands_stswi", stswi},
    {"operands_stsdi", stswi},
    {"operands_stswx", stswx},
    {"operands_stsdx", stswx},
    {"operands_lfdp", lfdp},
    {"operands_lfdpx", lfdpx},
    {"operands_stfdp", stfdp},
    {"operands_stfdpx", stfdpx},
    {"operands_mfxer", mfxer},
    {"operands_mfxer_add", mfxer},
    {"operands_mfcr", mfcr},
    {"operands_mfcr_add", mfcr},
    {"operands_misal_lbz", misal_lbz},
    {"operands_misal_addi", misal_addi},
    {"operands_misal_add_ds", misal_add_ds},
    {"operands_misal_add", misal_add},
    {"operands_misal_or", misal_or},
    {"operands_misal_srw", misal_srw},
    {"operands_misal_slw", misal_slw},
    {"operands_misal_lswx", misal_lswx},
    {"operands_misal_lsw_ds", misal_lsw_ds},
    {"operands_misal_lsw", misal_lsw},
    {"operands_misal_lvlx", misal_lvlx},
    {"operands_misal_lvrx", misal_lvrx},
    {"operands_misal_stb", misal_stb},
    {"operands_misal_stfd", misal_stfd},
    {"operands_misal_stswx", misal_stswx},
    {"operands_misal_stsw_ds", misal_stsw_ds},
    {"operands_misal_stsw", misal_stsw},
    {"operands_misal_stvlx", misal_stvlx},
    {"operands_misal_stvrx", misal_stvrx},
    {"operands_misal_stxswx", misal_stxswx},
    {"operands_misal_xxpermdi", nothing},
    {"operands_emask_mv", nothing},
    {"operands_emasksave", nothing},
    {"operands_emaskres", nothing},
    {"operands_msg", nothing},
    {nullptr, nullptr},
};
} // namespace oproutine
