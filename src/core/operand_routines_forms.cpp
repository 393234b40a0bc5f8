// Operand routines of the carrying and selecting fixed-point forms, the floating-point, VMX and
// VSX forms, the remaining load, store and address forms, and the CR, XER, MSR and segment moves.
#include <cstring>

#include "core/operand_routines_internal.h"

namespace
{
using namespace oproutine;

// --- Reads and renames by register class -----------------------------------------------------

void rd_gpr(IOPDesc *iop, int s, uint32_t n)
{
    // The index s does double duty: it picks the operand slot and, as 1u << s, the source bit that
    // stands for it, so the two cannot drift apart. Slot 3 for instance goes with bit 8. The FPR,
    // VMX and VSX readers below follow the same rule.
    Read_GPR(iop, slot_of(iop, s), n, 1u << s);
}
void rd_fpr(IOPDesc *iop, int s, uint32_t n)
{
    Read_FPR(iop, slot_of(iop, s), n, 1u << s);
}
void rd_vmx(IOPDesc *iop, int s, uint32_t n)
{
    Read_VMXR(iop, slot_of(iop, s), n, 1u << s);
}
void rd_vsx(IOPDesc *iop, int s, uint32_t n)
{
    Read_VSXR(iop, slot_of(iop, s), n, 1u << s);
}
int ren_gpr_main(IOPDesc *iop, uint32_t n)
{
    return Rename_GPR(iop, IOP_dst_main(iop), n);
}
int ren_gpr_aux(IOPDesc *iop, uint32_t n)
{
    // The second GPR target of an IOP, or a value passed on to a later step. Callers give it RT+1
    // for a register pair, or 32, a number past the 0 to 31 that an instruction word can encode.
    return Rename_GPR(iop, IOP_dst_aux(iop), n);
}
// FP, VMX and VSX targets go to the slot where the floating-point and vector semantics deliver
// them, the second register slot; an RA updated beside them takes the first.
int ren_frt(IOPDesc *iop)
{
    return Rename_FPR(iop, IOP_dst_vector(iop), OP_RT(iop->word));
}
int ren_vrt(IOPDesc *iop)
{
    return Rename_VMXR(iop, IOP_dst_vector(iop), OP_RT(iop->word));
}
int ren_xt(IOPDesc *iop)
{
    // XT comes from OP_XT and not OP_RT because a VSX register number has six bits in the Power
    // ISA, with the sixth held apart from the five-bit field.
    return Rename_VSXR(iop, IOP_dst_vector(iop), OP_XT(iop->word));
}
int ren_ra_beside_vector(IOPDesc *iop)
{
    return Rename_GPR(iop, IOP_dst_main(iop), OP_RA(iop->word));
}
int ren_fpscr(IOPDesc *iop)
{
    // The FPSCR result has a field of its own in the IOP, so this rename can stand beside one that
    // takes a register slot or a CR field.
    return Rename_FPSCR(iop, &iop->result_fpscr);
}
int ren_spr(IOPDesc *iop, uint32_t number)
{
    // SPR targets share the main slot with the GPR target, so a routine that renames an SPR
    // through here has no room for a GPR in that slot.
    return Rename_SPR(iop, IOP_dst_main(iop), number);
}
bool rc(const IOPDesc *iop)
{
    return iop->word & 1;
}

// --- Fixed point with carry, overflow and record -----------------------------------------------

int RT_ca_oc__RA_RB__Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    // Sources are read ahead of the renames here and in the routines below. In an add of r3 and r4
    // into r3, renaming RT first would make the IOP itself the latest producer of r3, and the RA
    // read would then wait on its own result.
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_caoc(iop));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RT_ca__RA_RB_ca__Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_ra(iop);
    rd_rb(iop);
    // The incoming carry has to be read before ren_caoc below makes this IOP the newest producer
    // of it; in a chain of extended adds each link takes the carry of the one before.
    rd_ca(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_caoc(iop));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RT_ca__RA_ca__Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_ra(iop);
    // RB is not read: the carry is the only source beside RA, so whatever the word holds in the RB
    // field creates no dependency.
    rd_ca(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_caoc(iop));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RT_cc0_ca_oc__RA(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_ra(iop);
    RENAME(ren_cr(iop, 0));
    RENAME(ren_rt(iop));
    RENAME(ren_caoc(iop));
    RENAME(ren_fxcc(iop));
    return 1;
}
// A carrying add or subtract with OE run whole (a configured core does not crack it): RT, the
// carry and the overflow, with CR0 and FXCC for the record form.
int RT_ca_oc_ov__RA_RB(IOPDesc *iop)
{
    // This is the form without record, so it leaves out the FXCC check and the CR0 and FXCC
    // renames that the __Rc twin below makes.
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_caoc(iop));
    RENAME(ren_ov(iop));
    return 1;
}
int RT_ca_oc_ov__RA_RB__Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_caoc(iop));
    RENAME(ren_fxcc(iop));
    RENAME(ren_ov(iop));
    return 1;
}
// Carrying forms with OE are always cracked; reaching the core whole is an internal error.
int always_cracked(IOPDesc *iop)
{
    // Six OE names in the table at the end lead here. The return of 0 reports failure to the
    // caller should the panic come back.
    sim_panic("Shouldn't be renamed: %s", mnemonic_of(iop));
    return 0;
}
int unsupported(IOPDesc *iop)
{
    // A null iop is tolerated here, since the mnemonic is looked up only when there is an IOP to
    // ask.
    sim_panic("No support for %s.", iop ? mnemonic_of(iop) : "no iop");
    return 0;
}
int RT_RTPLUS1__RA(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_rt(iop));
    // The second register of the pair wraps around: RT=31 gives (31 + 1) & 31 = 0, so the partner
    // is GPR 0. It goes to the auxiliary slot because the main one already holds RT.
    RENAME(ren_gpr_aux(iop, (OP_RT(iop->word) + 1) & 31));
    return 1;
}
int RA_ca__RS(IOPDesc *iop)
{
    rd_rs(iop);
    rd_ca(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_caoc(iop));
    return 1;
}
int RA_ca__RS__Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_rs(iop);
    rd_ca(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_caoc(iop));
    RENAME(ren_fxcc(iop));
    return 1;
}
int RA_ca__RS_RB(IOPDesc *iop)
{
    rd_rs(iop);
    rd_rb(iop);
    rd_ca(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_caoc(iop));
    return 1;
}
int RA_ca__RS_RB__Rc(IOPDesc *iop)
{
    fxcc_check(iop);
    rd_rs(iop);
    rd_rb(iop);
    rd_ca(iop);
    RENAME(ren_ra(iop));
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    RENAME(ren_caoc(iop));
    return 1;
}

// isel: the CR field of the condition bit (word bits 8-10); cracked, the resolution renames the
// IOP_BIT link (whether or not active) and the move consumes it.
int isel(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    // The condition bit number sits in word bits 6-10, four bits to a CR field, so dropping its
    // low two bits leaves the field. Condition bit 14 gives 14 >> 2 = 3, and CR field 3 is read.
    rd_cr(iop, (iop->word >> 8) & 7);
    RENAME(ren_rt(iop));
    return 1;
}
int isel_cmov(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    // The move does not touch the CR: it waits on the link bit that isel_rslv renames. The bit
    // arrives in cr_operand, where the uncracked form has its CR field, but under its own source
    // bit SRC_IBIT.
    Read_IOP_BIT(iop, &iop->cr_operand, SRC_IBIT);
    RENAME(ren_rt(iop));
    return 1;
}
int isel_rslv(IOPDesc *iop)
{
    rd_cr(iop, (iop->word >> 8) & 7);
    // The link bit is the step's one target, so the result of the rename is returned directly as
    // the result of the routine.
    return Rename_IOP_BIT(iop, &iop->result_cr, 0);
}
int c_caoc(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    // RT is left out on purpose: this step delivers the carry alone, and renaming RT as well would
    // make it a second producer of the register.
    RENAME(ren_caoc(iop));
    return 1;
}
int c_ov(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_ov(iop));
    return 1;
}
int e_ov(IOPDesc *iop)
{
    // The carry is a third source here, which c_ov does without; zm_ov below keeps the carry but
    // drops RB.
    rd_ca(iop);
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_ov(iop));
    return 1;
}
int zm_ov(IOPDesc *iop)
{
    rd_ca(iop);
    rd_ra(iop);
    RENAME(ren_ov(iop));
    return 1;
}
int rlwinm_i(IOPDesc *iop)
{
    rd_rs(iop);
    // The result goes to GPR 32 and not to RA, so the architected RA keeps its old value for wi,
    // which reads both.
    RENAME(ren_gpr_aux(iop, 32));
    return 1;
}
int wi(IOPDesc *iop)
{
    // Slot 3 takes the intermediate value that rlwinm_i left in GPR 32. RA is a source as well as
    // the target, so its old contents are at hand for merging; it must be read before it is
    // renamed.
    rd_gpr(iop, 3, 32);
    rd_ra(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int ld_exts(IOPDesc *iop)
{
    // RT is source and target at once: the step takes what an earlier producer left in RT and
    // replaces it, so the read has to stay above the rename.
    rd_gpr(iop, 0, OP_RT(iop->word));
    RENAME(ren_rt(iop));
    return 1;
}

// The XER part that bit k (word bits 7-10) of a select or txer names.
void rd_xer_part(IOPDesc *iop)
{
    uint32_t k = (iop->word >> 7) & 15;
    // The field counts XER bits from the most significant end, so k becomes a mask by shifting
    // down from bit 31. For k=2 this is 1 << 29 = 0x20000000, which falls in the CA and OC mask
    // below.
    uint32_t bit = 1u << (31 - k);
    uint64_t *slot = &iop->xer_operand;
    // XER is renamed in parts, and the read must name the part that holds the bit. k=1 is OV, 2
    // and 3 are CA and OC, 4 to 7 FXCC, 9 to 11 TGCC; 0, 8 and 12 to 15 fall through to the
    // remaining bits.
    if (bit & 0x30000000)
        Read_XER_CA_OC(iop, slot);
    else if (bit & 0x40000000)
        Read_XER_OV(iop, slot);
    else if (bit & 0x0F000000)
        Read_XER_FXCC(iop, slot);
    else if (bit & 0x00700000)
        Read_XER_TGCC(iop, slot);
    else
        Read_XER_OTHERS(iop, slot);
}
int selrr(IOPDesc *iop)
{
    rd_xer_part(iop);
    rd_rb(iop);
    rd_rs(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int selri(IOPDesc *iop)
{
    rd_xer_part(iop);
    rd_rs(iop);
    RENAME(ren_ra(iop));
    return 1;
}
// The cracked selects read only at their second step; the first clears RA.
int selir(IOPDesc *iop)
{
    if (iop->ucode_id) {
        rd_xer_part(iop);
        rd_ra(iop);
        rd_rb(iop);
    }
    // Both steps rename RA. The second one read RA above, before this rename, so it gets the first
    // step's result and not its own.
    RENAME(ren_ra(iop));
    return 1;
}
int selii(IOPDesc *iop)
{
    if (iop->ucode_id) {
        rd_xer_part(iop);
        rd_ra(iop);
    }
    RENAME(ren_ra(iop));
    return 1;
}
int txer(IOPDesc *iop)
{
    // Only a source is set up: the part of XER under test is read and no register is renamed.
    rd_xer_part(iop);
    return 1;
}

// --- Loads, stores and address generation -----------------------------------------------------

int nothing__RA(IOPDesc *iop)
{
    rd_ra(iop);
    return 1;
}
int nothing__RA_RB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    return 1;
}
int dcbtouch(IOPDesc *iop)
{
    // In the Power ISA's RA|0 addressing a field of 0 stands for the value zero and not for GPR 0.
    // Forms of that kind read their base with rd_ra0; nothing__RA_RB above uses rd_ra instead.
    rd_ra0(iop);
    rd_rb(iop);
    return 1;
}
int nothing__RS(IOPDesc *iop)
{
    rd_rs(iop);
    return 1;
}
int nothing__RS_RA_RB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    rd_rs(iop);
    return 1;
}
int mem__RS_RSPLUS1_RA0(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_store_rs(iop, OP_RT(iop->word));
    // The second half of the pair wraps like RT_RTPLUS1__RA: RS=31 is stored together with GPR 0.
    rd_store_rs(iop, (OP_RT(iop->word) + 1) & 31);
    return 1;
}
void rd_store_frs(IOPDesc *iop)
{
    // The read is handed over as a callable, so store_data decides whether and when it runs. Store
    // data of the FP, VMX and VSX classes goes to slot 3, which keeps it clear of the slots for
    // address operands.
    store_data(iop, [&] { rd_fpr(iop, 3, OP_RT(iop->word)); });
}
void rd_store_vrs(IOPDesc *iop)
{
    store_data(iop, [&] { rd_vmx(iop, 3, OP_RT(iop->word)); });
}
void rd_store_xs(IOPDesc *iop)
{
    store_data(iop, [&] { rd_vsx(iop, 3, OP_XT(iop->word)); });
}
int mem__FRS_RA0(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_store_frs(iop);
    return 1;
}
int mem__FRS_RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    rd_store_frs(iop);
    return 1;
}
int VRS_GRA_GRB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    rd_store_vrs(iop);
    return 1;
}
int VSS_GRA_GRB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    rd_store_xs(iop);
    return 1;
}
int VRS_RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    rd_store_vrs(iop);
    return 1;
}
int VSS_RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    rd_store_xs(iop);
    return 1;
}
int stcx(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    rd_store_rs(iop, OP_RT(iop->word));
    // CR0 is a target although this is a store: a store conditional reports there whether it was
    // performed. FXCC is renamed along with it.
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int pbt(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    // RS is read directly here, whereas stcx sends it through rd_store_rs. The CR0 and FXCC
    // targets are the same; icswx below shares this routine.
    rd_rs(iop);
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int st_fpdata(IOPDesc *iop)
{
    // Data only: no address register is read. The matching address registers are covered by
    // routines such as d_agen and nothing__RA_RB, which in turn read no data.
    rd_store_frs(iop);
    return 1;
}
int st_vmdata(IOPDesc *iop)
{
    rd_store_vrs(iop);
    return 1;
}
int st_vsdata(IOPDesc *iop)
{
    rd_store_xs(iop);
    return 1;
}
int fp_store_update(IOPDesc *iop, bool indexed)
{
    // An update form writes the address back to RA, and the Power ISA makes RA=0 an invalid form
    // because there is no base register to update.
    if (OP_RA(iop->word) == 0) {
        char text[64];
        snprintf(text, sizeof text, "%s: RA=0", mnemonic_of(iop));
        // A nonzero answer ends the routine before anything is read or renamed. On zero the IOP
        // goes on as if the form were valid, and RA is still renamed below.
        if (invalid_form(iop, text)) return 0;
    }
    rd_ra0(iop);
    if (indexed) rd_rb(iop);
    rd_store_frs(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int mem_RA0__FRS_RA0(IOPDesc *iop)
{
    return fp_store_update(iop, false);
}
int mem_RA0__FRS_RA0_RB(IOPDesc *iop)
{
    return fp_store_update(iop, true);
}
int GRA__VSS_GRA_GRB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    rd_store_xs(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int GRA__VST(IOPDesc *iop)
{
    // The VSX source goes through store_data here. RA__VSS further down has the same registers in
    // its name but reads XT directly into slot 3.
    rd_store_xs(iop);
    RENAME(ren_ra(iop));
    return 1;
}
int FRT__RA0(IOPDesc *iop)
{
    rd_ra0(iop);
    RENAME(ren_frt(iop));
    return 1;
}
int FRT__RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_frt(iop));
    return 1;
}
int FRT_RA0__RA0(IOPDesc *iop)
{
    // invalid_form is reached only when RA is 0, thanks to the short circuit, and can then stop
    // the IOP before it reads or renames.
    if (OP_RA(iop->word) == 0 && invalid_form(iop, "FRT_RA0__RA0: RA == 0")) return 0;
    rd_ra0(iop);
    // The IOP has two register targets: the updated base in the main slot and the loaded value in
    // the vector slot. Sending both to one slot would lose a result.
    RENAME(ren_ra_beside_vector(iop));
    RENAME(ren_frt(iop));
    return 1;
}
int FRT_RA0__RA0_RB(IOPDesc *iop)
{
    if (OP_RA(iop->word) == 0 && invalid_form(iop, "FRT_RA0__RA0_RB: RA == 0")) return 0;
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_ra_beside_vector(iop));
    RENAME(ren_frt(iop));
    return 1;
}
int VRT__GRA_GRB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_vrt(iop));
    return 1;
}
int VRT__RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_vrt(iop));
    return 1;
}
int VST__GRA_GRB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_xt(iop));
    return 1;
}
int VST__RA0_RB(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_xt(iop));
    return 1;
}
int VST__GRA(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_xt(iop));
    return 1;
}
int VST_GRA__GRA_GRB(IOPDesc *iop)
{
    rd_ra(iop);
    rd_rb(iop);
    RENAME(ren_ra_beside_vector(iop));
    RENAME(ren_xt(iop));
    return 1;
}
int d_agen(IOPDesc *iop)
{
    rd_ra(iop);
    return 1;
}
int x_ls_update(IOPDesc *iop)
{
    if (OP_RA(iop->word) == 0 && invalid_form(iop, "x_ls_update: RA == 0")) return 0;
    // GPR 32 holds the sum that x_ls_add put there, and this step moves it into RA. It is read
    // into slot 1, and RA's old value is not needed any more.
    rd_gpr(iop, 1, 32);
    RENAME(ren_ra(iop));
    return 1;
}
int x_ls_add(IOPDesc *iop)
{
    // The check is made in both steps, this one and x_ls_update, so the sum is not started for a
    // form that is refused.
    if (OP_RA(iop->word) == 0 && invalid_form(iop, "x_ls_add: RA == 0")) return 0;
    rd_ra0(iop);
    rd_rb(iop);
    // The sum goes to GPR 32 and not to RA, which leaves the base register unchanged until
    // x_ls_update runs.
    RENAME(ren_gpr_aux(iop, 32));
    return 1;
}
int larx(IOPDesc *iop)
{
    rd_ra0(iop);
    rd_rb(iop);
    RENAME(ren_rt(iop));
    return 1;
}
int icswx(IOPDesc *iop)
{
    return pbt(iop);
}

// --- Floating point ----------------------------------------------------------------------------

enum : uint32_t { FA = 1, FB = 2, FC = 4 };
// sources is a mask in which FA, FB and FC have the values 1, 2 and 4, matching the source bits of
// slots 0, 1 and 2. An absent operand leaves its slot empty and the others do not move up: FA | FC
// fills slots 0 and 2.
int fp_form(IOPDesc *iop, uint32_t sources, bool record)
{
    uint32_t w = iop->word;
    if (sources & FA) rd_fpr(iop, 0, OP_RA(w));
    if (sources & FB) rd_fpr(iop, 1, OP_RB(w));
    if (sources & FC) rd_fpr(iop, 2, OP_RC(w));
    RENAME(ren_frt(iop));
    // Floating-point record forms set CR field 1, where the fixed-point ones above set field 0.
    // FXCC is not involved.
    if (record) RENAME(ren_cr(iop, 1));
    return 1;
}
int FRT__FRA(IOPDesc *iop)
{
    return fp_form(iop, FA, false);
}
int FRT__FRB(IOPDesc *iop)
{
    return fp_form(iop, FB, false);
}
int FRT__FRA_FRB(IOPDesc *iop)
{
    return fp_form(iop, FA | FB, false);
}
int FRT__FRA_FRC(IOPDesc *iop)
{
    return fp_form(iop, FA | FC, false);
}
int FRT__FRA_FRB_FRC(IOPDesc *iop)
{
    return fp_form(iop, FA | FB | FC, false);
}
int FRT__FRA__Rc(IOPDesc *iop)
{
    return fp_form(iop, FA, true);
}
int FRT__FRB__Rc(IOPDesc *iop)
{
    return fp_form(iop, FB, true);
}
int FRT__FRA_FRB__Rc(IOPDesc *iop)
{
    return fp_form(iop, FA | FB, true);
}
int FRT__FRA_FRC__Rc(IOPDesc *iop)
{
    return fp_form(iop, FA | FC, true);
}
int FRT__FRA_FRB_FRC__Rc(IOPDesc *iop)
{
    return fp_form(iop, FA | FB | FC, true);
}
int FRT__RB(IOPDesc *iop)
{
    rd_rb(iop);
    RENAME(ren_frt(iop));
    return 1;
}
int RT__FRB(IOPDesc *iop)
{
    // The RB field names an FPR here, although the target is a GPR. It keeps slot 1, the place FB
    // has in fp_form.
    rd_fpr(iop, 1, OP_RB(iop->word));
    RENAME(ren_rt(iop));
    return 1;
}
// Compares and tests write a CR field chosen by the instruction's BF field, not an FPR. FC is not
// looked at, so passing it would have no effect.
int bf_fp(IOPDesc *iop, uint32_t sources)
{
    uint32_t w = iop->word;
    if (sources & FA) rd_fpr(iop, 0, OP_RA(w));
    if (sources & FB) rd_fpr(iop, 1, OP_RB(w));
    RENAME(ren_cr(iop, OP_BF(w)));
    return 1;
}
int BF__FRA(IOPDesc *iop)
{
    return bf_fp(iop, FA);
}
int BF__FRB(IOPDesc *iop)
{
    return bf_fp(iop, FB);
}
int BF__FRA_FRB(IOPDesc *iop)
{
    return bf_fp(iop, FA | FB);
}
int FRB__FPSCR(IOPDesc *iop)
{
    rd_fpr(iop, 1, OP_RB(iop->word));
    RENAME(ren_fpscr(iop));
    // Record is tested in the word at run time here, so one routine serves both variants; the
    // arithmetic forms have a separate __Rc routine for each.
    if (rc(iop)) RENAME(ren_cr(iop, 1));
    return 1;
}
int FPSCR(IOPDesc *iop)
{
    // There is no register source: this form changes the FPSCR from what the instruction word
    // itself says.
    RENAME(ren_fpscr(iop));
    if (rc(iop)) RENAME(ren_cr(iop, 1));
    return 1;
}
int BF__FPSCR(IOPDesc *iop)
{
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    // The FPSCR is a target beside the CR field because a move such as mcrfs also clears the
    // exception bits it copies.
    RENAME(ren_fpscr(iop));
    return 1;
}
int FRT__FPSCR(IOPDesc *iop)
{
    RENAME(ren_frt(iop));
    if (rc(iop)) RENAME(ren_cr(iop, 1));
    return 1;
}

// --- VMX and VSX ---------------------------------------------------------------------------------

int vmx_form(IOPDesc *iop, uint32_t sources)
{
    uint32_t w = iop->word;
    if (sources & FA) rd_vmx(iop, 0, OP_RA(w));
    if (sources & FB) rd_vmx(iop, 1, OP_RB(w));
    if (sources & FC) rd_vmx(iop, 2, OP_RC(w));
    RENAME(ren_vrt(iop));
    return 1;
}
int VRT(IOPDesc *iop)
{
    return vmx_form(iop, 0);
}
int VRT__VRA(IOPDesc *iop)
{
    return vmx_form(iop, FA);
}
int VRT__VRB(IOPDesc *iop)
{
    return vmx_form(iop, FB);
}
int VRT__VRA_VRB(IOPDesc *iop)
{
    return vmx_form(iop, FA | FB);
}
int VRT__VRA_VRB_VRC(IOPDesc *iop)
{
    return vmx_form(iop, FA | FB | FC);
}
int VRT_CR__VRA_VRB(IOPDesc *iop)
{
    rd_vmx(iop, 0, OP_RA(iop->word));
    rd_vmx(iop, 1, OP_RB(iop->word));
    RENAME(ren_vrt(iop));
    // Vector compares keep their record bit at word bit 10, mask 0x400, since the low bits hold
    // the extended opcode; rc() would test the wrong bit. The summary goes to CR field 6.
    if (iop->word & 0x400) RENAME(ren_cr(iop, 6));
    return 1;
}
int BF__VRA_VRB(IOPDesc *iop)
{
    rd_vmx(iop, 0, OP_RA(iop->word));
    rd_vmx(iop, 1, OP_RB(iop->word));
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    return 1;
}
int vsx_form(IOPDesc *iop, uint32_t sources)
{
    uint32_t w = iop->word;
    // XA, XB and XC have their own extractors because each is a six-bit number whose top bit lies
    // outside the five-bit field that OP_RA, OP_RB and OP_RC read.
    if (sources & FA) rd_vsx(iop, 0, OP_XA(w));
    if (sources & FB) rd_vsx(iop, 1, OP_XB(w));
    if (sources & FC) rd_vsx(iop, 2, OP_XC(w));
    RENAME(ren_xt(iop));
    return 1;
}
int VST(IOPDesc *iop)
{
    return vsx_form(iop, 0);
}
int VST__VSB(IOPDesc *iop)
{
    return vsx_form(iop, FB);
}
int VST__VSA_VSB(IOPDesc *iop)
{
    return vsx_form(iop, FA | FB);
}
int VST__VSA_VSB_VSC(IOPDesc *iop)
{
    return vsx_form(iop, FA | FB | FC);
}
int VST__VSA_VSB_VST(IOPDesc *iop)
{
    rd_vsx(iop, 0, OP_XA(iop->word));
    rd_vsx(iop, 1, OP_XB(iop->word));
    // XT is a third source as well as the target, as in multiply-add forms that overwrite an
    // operand. It takes slot 3, not the slot 2 of XC, and must be read before ren_xt.
    rd_vsx(iop, 3, OP_XT(iop->word));
    RENAME(ren_xt(iop));
    return 1;
}
int VST_CR__VSA_VSB(IOPDesc *iop)
{
    rd_vsx(iop, 0, OP_XA(iop->word));
    rd_vsx(iop, 1, OP_XB(iop->word));
    RENAME(ren_xt(iop));
    if (iop->word & 0x400) RENAME(ren_cr(iop, 6));
    return 1;
}
int BF__VSB(IOPDesc *iop)
{
    rd_vsx(iop, 1, OP_XB(iop->word));
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    return 1;
}
int BF__VSA_VSB(IOPDesc *iop)
{
    rd_vsx(iop, 0, OP_XA(iop->word));
    rd_vsx(iop, 1, OP_XB(iop->word));
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    return 1;
}
int RA__VSS(IOPDesc *iop)
{
    // The VSX source is named by the XT field, where other forms have their target, and the result
    // goes to the GPR in the RA field.
    rd_vsx(iop, 3, OP_XT(iop->word));
    RENAME(ren_ra(iop));
    return 1;
}
int misal_xxlor(IOPDesc *iop)
{
    // The two inputs come from GPRs 32 and 33, numbers no instruction word can encode, and are
    // combined into the VSX target.
    rd_gpr(iop, 0, 32);
    rd_gpr(iop, 1, 33);
    RENAME(ren_xt(iop));
    return 1;
}
int misal_xxsldwi(IOPDesc *iop)
{
    rd_vsx(iop, 3, OP_XT(iop->word));
    // GPR 32 is written through the main slot here, while rlwinm_i and x_ls_add use the auxiliary
    // one. Readers find it by number.
    RENAME(ren_gpr_main(iop, 32));
    return 1;
}
// The last steps of a misaligned FP or VSX load move the assembled doubleword into the target.
int misal_gprtofpr(IOPDesc *iop)
{
    // Only steps 5 to 7 may use this routine; any other ucode_id means the step table and this
    // routine disagree.
    if (iop->ucode_id < 5 || iop->ucode_id > 7)
        sim_panic("operands_misal_gprtofpr wrong ucode_id=%d", iop->ucode_id);
    rd_gpr(iop, 0, 32);
    uint32_t ext = (iop->word >> 1) & 0x3FF;
    // Both tests are needed. Outside primary opcode 31 these ten bits can be part of a
    // displacement: a load with displacement 1176 also gives 1176 >> 1 = 588, and its target is
    // still an FPR.
    if ((iop->word >> 26) == 31 && (ext == 588 || ext == 620))
        RENAME(ren_xt(iop));
    else
        RENAME(ren_frt(iop));
    return 1;
}

// --- Condition register, XER and tags --------------------------------------------------------

int crins(IOPDesc *iop)
{
    rd_cr(iop, OP_BF(iop->word));
    // The same field is read and renamed, so bits that the insert leaves alone can be taken from
    // the old value. Swapping the two lines would lose that value.
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    return 1;
}
int cmpxi_rt(IOPDesc *iop)
{
    rd_gpr(iop, 0, OP_RT(iop->word));
    // The result goes to CR field 0 regardless of the word, whose BF bits overlap the RT field
    // read above. cmpxi_ra differs only in taking its register from RA.
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int cmpxi_ra(IOPDesc *iop)
{
    rd_ra(iop);
    RENAME(ren_cr(iop, 0));
    RENAME(ren_fxcc(iop));
    return 1;
}
int mcrxrt(IOPDesc *iop)
{
    Read_XER_TGCC(iop, &iop->xer_operand);
    RENAME(ren_cr(iop, OP_BF(iop->word)));
    return 1;
}
int mfcrf(IOPDesc *iop)
{
    // RT's old value is a source in slot 3, so the field read below can be merged into it.
    rd_gpr(iop, 3, OP_RT(iop->word));
    uint32_t fxm = (iop->word >> 12) & 0xFF;
    // The leftmost mask bit stands for CR field 0, and the scan stops at the first one set. A mask
    // of 0x20 reads field 2, since 0x80 >> 2 is 0x20; 0x28 also reads field 2 alone, and a mask of
    // 0 reads none.
    for (uint32_t f = 0; f < 8; f++)
        if (fxm & (0x80u >> f)) {
            rd_cr(iop, f);
            break;
        }
    RENAME(ren_rt(iop));
    return 1;
}
int emask(IOPDesc *iop)
{
    rd_cr(iop, (iop->word >> 2) & 7);
    return 1;
}
int settag(IOPDesc *iop)
{
    Read_XER_TGCC(iop, &iop->xer_operand);
    // TGCC is read into xer_operand and renamed into result_xer, so the old and new values have
    // separate places.
    RENAME(Rename_XER_TGCC(iop, &iop->result_xer));
    return 1;
}

// --- SPR, MSR and segment registers --------------------------------------------------------------

// The reads marked "active only" read nothing for an inactive IOP and rename after a good read.
int move_from(IOPDesc *iop, uint32_t number)
{
    // Leaving here also skips the rename of RT, and 1 reports success. A failed SPR read returns
    // 0, again with RT not renamed.
    if (!iop->defer_side_effects) return 1;
    if (!Read_SPR(iop, slot_of(iop, 0), number)) return 0;
    RENAME(ren_rt(iop));
    return 1;
}
int mfbhrbe(IOPDesc *iop)
{
    return move_from(iop, (iop->word >> 11) & 0x3FF);
}
int mfmsr(IOPDesc *iop)
{
    return move_from(iop, SPR_MSR_NUMBER);
}
int MSR__RS(IOPDesc *iop)
{
    rd_rs(iop);
    // The MSR is handled as one more SPR under a number of its own, so mfmsr finds this result
    // through the ordinary SPR read.
    RENAME(ren_spr(iop, SPR_MSR_NUMBER));
    return 1;
}
int MSR__nothing(IOPDesc *iop)
{
    RENAME(ren_spr(iop, SPR_MSR_NUMBER));
    return 1;
}
uint32_t segment_of(uint32_t w)
{
    // The sixteen segment registers occupy consecutive SPR numbers from SPR_SR_BASE. An SR field
    // of 5 gives SPR_SR_BASE + 5.
    return SPR_SR_BASE + ((w >> 16) & 15);
}
int mtsr(IOPDesc *iop)
{
    rd_rs(iop);
    RENAME(ren_spr(iop, segment_of(iop->word)));
    return 1;
}
// mtsrin names its segment register by RB's value: taken from RB when it has no producer in
// flight, else from the word's SR field as a plain mtsr would (see the register model's notes).
int mtsrin(IOPDesc *iop)
{
    rd_rs(iop);
    // RB has to be read before the number is chosen: the test below relies on the pending bit and
    // the value that this read leaves in the IOP.
    rd_rb(iop);
    uint32_t number = segment_of(iop->word);
    // The top four bits of RB's low word select the segment register: 0x50000000 >> 28 is 5. While
    // SRC_S1 is pending the slot has no usable value, so the number from the word stays.
    if (!(iop->src_pending & SRC_S1)) number = SPR_SR_BASE + (uint32_t)((iop->operand_slot2[0] >> 28) & 15);
    RENAME(ren_spr(iop, number));
    return 1;
}
int mfsr(IOPDesc *iop)
{
    return move_from(iop, segment_of(iop->word));
}
int mfsrin(IOPDesc *iop)
{
    // The segment read depends on the flag, but unlike move_from the routine then carries on: RB
    // is read and RT renamed either way. The register number comes from the word's SR field, not
    // from RB.
    if (iop->defer_side_effects && !Read_SPR(iop, slot_of(iop, 0), segment_of(iop->word))) return 0;
    rd_rb(iop);
    RENAME(ren_rt(iop));
    return 1;
}
// Each part of XER is renamed on its own, so a reader of the carry need not wait for the overflow.
// Every step reads RS again, because each takes its part from the same source.
int mtxer_part(IOPDesc *iop, int part)
{
    rd_rs(iop);
    switch (part) {
    case 0:
        RENAME(ren_ov(iop));
        break;
    case 1:
        RENAME(ren_caoc(iop));
        break;
    case 2:
        RENAME(ren_fxcc(iop));
        break;
    default:
        // The last step covers what the other three leave, TGCC and the remaining bits, and both
        // renames deliver into result_xer.
        RENAME(Rename_XER_TGCC(iop, &iop->result_xer));
        RENAME(Rename_XER_OTHERS(iop, &iop->result_xer));
        break;
    }
    return 1;
}
int mtxer0(IOPDesc *iop)
{
    return mtxer_part(iop, 0);
}
int mtxer1(IOPDesc *iop)
{
    return mtxer_part(iop, 1);
}
int mtxer2(IOPDesc *iop)
{
    return mtxer_part(iop, 2);
}
int mtxer3(IOPDesc *iop)
{
    return mtxer_part(iop, 3);
}
// A micro-coded mtxer renames one part per step; an mtxer left whole (its row neither cracked nor
// micro-coded) writes the whole XER in its one IOP, so it renames every part.
int mtxer(IOPDesc *iop)
{
    // Both numbers must be 0 for the whole form. A step with ucode_id 0 but a nonzero iid takes
    // the path below and renames the overflow alone.
    if (iop->iid == 0 && iop->ucode_id == 0) {
        rd_rs(iop);
        RENAME(ren_ov(iop));
        RENAME(ren_caoc(iop));
        RENAME(ren_fxcc(iop));
        RENAME(Rename_XER_TGCC(iop, &iop->result_xer));
        RENAME(Rename_XER_OTHERS(iop, &iop->result_xer));
        return 1;
    }
    // Step numbers above 3 are clamped, so ucode_id 5 is treated as part 3.
    return mtxer_part(iop, iop->ucode_id < 3 ? iop->ucode_id : 3);
}

} // namespace

namespace oproutine
{
// Maps table names to routines. Several names may share one routine, as operands_z_ov and
// operands_m_ov do. The null pair marks the end of the array, so new entries belong above it.
const NamedRoutine OPERANDS_FORMS[] = {
    {"operands__RT_ca_oc__RA_RB__Rc", RT_ca_oc__RA_RB__Rc},
    {"operands__RT_ca__RA_RB_ca__Rc", RT_ca__RA_RB_ca__Rc},
    {"operands__RT_ca__RA_ca__Rc", RT_ca__RA_ca__Rc},
    {"operands__RT_cc0_ca_oc__RA", RT_cc0_ca_oc__RA},
    {"operands__RT_ca_oc__RA_RB__OE", always_cracked},
    {"operands__RT_ca_oc__RA_RB__OE_Rc", always_cracked},
    {"operands__RT_ca__RA_RB_ca__OE", always_cracked},
    {"operands__RT_ca__RA_RB_ca__OE_Rc", always_cracked},
    {"operands__RT_ca__RA_ca__OE", always_cracked},
    {"operands__RT_ca__RA_ca__OE_Rc", always_cracked},
    {"operands_unsupported", unsupported},
    {"operands__RT_ca_oc_ov__RA_RB", RT_ca_oc_ov__RA_RB},
    {"operands__RT_ca_oc_ov__RA_RB__Rc", RT_ca_oc_ov__RA_RB__Rc},
    {"operands__RT_RTPLUS1__RA", RT_RTPLUS1__RA},
    {"operands__RA_ca__RS", RA_ca__RS},
    {"operands__RA_ca__RS__Rc", RA_ca__RS__Rc},
    {"operands__RA_ca__RS_RB", RA_ca__RS_RB},
    {"operands__RA_ca__RS_RB__Rc", RA_ca__RS_RB__Rc},
    {"operands_isel", isel},
    {"operands_isel_cmov", isel_cmov},
    {"operands_isel_rslv", isel_rslv},
    {"operands_c_caoc", c_caoc},
    {"operands_c_ov", c_ov},
    {"operands_e_ov", e_ov},
    {"operands_z_ov", zm_ov},
    {"operands_m_ov", zm_ov},
    {"operands_rlwinm_i", rlwinm_i},
    {"operands_wi", wi},
    {"operands_ld_exts", ld_exts},
    {"operands_selrr", selrr},
    {"operands_selri", selri},
    {"operands_selir", selir},
    {"operands_selii", selii},
    {"operands_txer", txer},
    {"operands_d_agen", d_agen},
    {"operands__nothing__RA", nothing__RA},
    {"operands_x_agen", nothing__RA_RB},
    {"operands__nothing__RA_RB", nothing__RA_RB},
    {"operands_dcbtouch", dcbtouch},
    {"operands__nothing__RS", nothing__RS},
    {"operands__nothing__RS_RA_RB", nothing__RS_RA_RB},
    {"operands__mem__RS_RSPLUS1_RA0", mem__RS_RSPLUS1_RA0},
    {"operands__mem__FRS_RA0", mem__FRS_RA0},
    {"operands__mem__FRS_RA0_RB", mem__FRS_RA0_RB},
    {"operands____VRS_GRA_GRB", VRS_GRA_GRB},
    {"operands____VSS_GRA_GRB", VSS_GRA_GRB},
    {"operands_stcx", stcx},
    {"operands_pbt", pbt},
    {"operands_st_fpdata", st_fpdata},
    {"operands_st_vmdata", st_vmdata},
    {"operands_st_vsdata", st_vsdata},
    {"operands__mem_RA0__FRS_RA0", mem_RA0__FRS_RA0},
    {"operands__mem_RA0__FRS_RA0_RB", mem_RA0__FRS_RA0_RB},
    {"operands__GRA__VSS_GRA_GRB", GRA__VSS_GRA_GRB},
    {"operands__GRA__VST", GRA__VST},
    {"operands__FRT__RA0", FRT__RA0},
    {"operands__FRT__RA0_RB", FRT__RA0_RB},
    {"operands__FRT_RA0__RA0", FRT_RA0__RA0},
    {"operands__FRT_RA0__RA0_RB", FRT_RA0__RA0_RB},
    {"operands__VRT__GRA_GRB", VRT__GRA_GRB},
    {"operands__VST__GRA_GRB", VST__GRA_GRB},
    {"operands__VST__GRA", VST__GRA},
    {"operands__VST_GRA__GRA_GRB", VST_GRA__GRA_GRB},
    {"operands_x_ls_update", x_ls_update},
    {"operands_x_ls_add", x_ls_add},
    {"operands__FRT__FRA", FRT__FRA},
    {"operands__FRT__FRB", FRT__FRB},
    {"operands__FRT__FRA_FRB", FRT__FRA_FRB},
    {"operands__FRT__FRA_FRC", FRT__FRA_FRC},
    {"operands__FRT__FRA_FRB_FRC", FRT__FRA_FRB_FRC},
    {"operands__FRT__FRA__Rc", FRT__FRA__Rc},
    {"operands__FRT__FRB__Rc", FRT__FRB__Rc},
    {"operands__FRT__FRA_FRB__Rc", FRT__FRA_FRB__Rc},
    {"operands__FRT__FRA_FRC__Rc", FRT__FRA_FRC__Rc},
    {"operands__FRT__FRA_FRB_FRC__Rc", FRT__FRA_FRB_FRC__Rc},
    {"operands__FRT__RB", FRT__RB},
    {"operands__RT__FRB", RT__FRB},
    {"operands__BF__FRA", BF__FRA},
    {"operands__BF__FRB", BF__FRB},
    {"operands__BF__FRA_FRB", BF__FRA_FRB},
    {"operands__FRB__FPSCR", FRB__FPSCR},
    {"operands__FPSCR", FPSCR},
    {"operands__BF__FPSCR", BF__FPSCR},
    {"operands__FRT__FPSCR", FRT__FPSCR},
    {"operands_misal_gprtofpr", misal_gprtofpr},
    {"operands__VRT", VRT},
    {"operands__VRT__VRA", VRT__VRA},
    {"operands__VRT__VRA_ST_SIX", VRT__VRA},
    {"operands__VRT__VRB", VRT__VRB},
    {"operands__VRT__VRA_VRB", VRT__VRA_VRB},
    {"operands__VRT__VRA_VRB_VRC", VRT__VRA_VRB_VRC},
    {"operands__VRT__VRA_VRB_VRaC", VRT__VRA_VRB_VRC},
    {"operands__VRT_CR__VRA_VRB", VRT_CR__VRA_VRB},
    {"operands__BF__VRA_VRB", BF__VRA_VRB},
    {"operands__VST", VST},
    {"operands__VST__VSB", VST__VSB},
    {"operands__VST__VSA_VSB", VST__VSA_VSB},
    {"operands__VST__VSA_VSB_VSC", VST__VSA_VSB_VSC},
    {"operands__VST__VSA_VSB_VST", VST__VSA_VSB_VST},
    {"operands__VST_CR__VSA_VSB", VST_CR__VSA_VSB},
    {"operands__BF__VSB", BF__VSB},
    {"operands__BF__VSA_VSB", BF__VSA_VSB},
    {"operands_misal_xxlor", misal_xxlor},
    {"operands_misal_xxsldwi", misal_xxsldwi},
    {"operands_crins", crins},
    {"operands_cmpxi_rt", cmpxi_rt},
    {"operands_cmpxi_ra", cmpxi_ra},
    {"operands_mcrxrt", mcrxrt},
    {"operands_mfcrf", mfcrf},
    {"operands_emask", emask},
    {"operands_settag", settag},
    {"operands_mfbhrbe", mfbhrbe},
    {"operands_mfmsr", mfmsr},
    {"operands__MSR__RS", MSR__RS},
    {"operands__MSR__nothing", MSR__nothing},
    {"operands_mtsr", mtsr},
    {"operands_mtsrin", mtsrin},
    {"operands_mfsr", mfsr},
    {"operands_mfsrin", mfsrin},
    {"operands_mtxer0", mtxer0},
    {"operands_mtxer1", mtxer1},
    {"operands_mtxer2", mtxer2},
    {"operands_mtxer3", mtxer3},
    {"operands_mtxer", mtxer},
    // Forms the instruction table names beside the family's own.
    {"operands__RA__VSS", RA__VSS},
    {"operands__VRT__RA0_RB", VRT__RA0_RB},
    {"operands__VST__RA0_RB", VST__RA0_RB},
    {"operands__nothing__VRS_RA0_RB", VRS_RA0_RB},
    {"operands__nothing__VSS_RA0_RB", VSS_RA0_RB},
    {"operands_larx", larx},
    {"operands_icswx", icswx},
    {nullptr, nullptr},
};
} // namespace oproutine
