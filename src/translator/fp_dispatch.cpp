// Dispatch of the floating-point, VMX and VSX kinds to their guards and emitters.
#include "translator/fp_dispatch.h"

#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "processor/config/processor_options.h"
#include "translator/callouts.h"
#include "translator/crack.h"

#include "translator/page_dispatch.h"
#include "translator/x86/encoder.h"
#include "translator/x86/fixed_point.h"
#include "translator/x86/fp_emitters.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/memory_access.h"
#include "translator/x86/prologues.h"
#include "translator/x86/branches.h"
#include "translator/x86/vector_emitters.h"
#include "translator/xframe.h"
#include "translator/xframe_core.h"

namespace
{

// Primary opcode 60 with the XX2 extended opcode 505 and the reserved field 0 (XT and XB cleared).
constexpr uint32_t XVNEGDP_WORD = 0xF00007E4;

// Other words the crack table gives no kind that are translated here: vaddudm, vcmpgtuw, vbpermq
// and vgbbd (primary opcode 4, VX form; not the record form vcmpgtuw.), xxlnor, xxlxor and xxlorc
// (primary opcode 60, XX3), cmpb and dss/dssall (primary opcode 31, X form).
constexpr uint32_t VX_MASK = 0xFC0007FF, VADDUDM_WORD = 0x100000C0, VCMPGTUW_WORD = 0x10000286,
                   VBPERMQ_WORD = 0x1000054C, VGBBD_WORD = 0x1000050C;
constexpr uint32_t XX3_MASK = 0xFC0007F8, XXLNOR_WORD = 0xF0000510, XXLXOR_WORD = 0xF00004D0,
                   XXLORC_WORD = 0xF0000550;
constexpr uint32_t X_MASK = 0xFC0007FE, CMPB_WORD = 0x7C0003F8, DSS_WORD = 0x7C00066C;

// Floating-point words of no kind that run through their semantic routines (not the record
// forms): fcfidus and fcfids (primary opcode 59), fcfidu and fctiduz (63), lfiwzx (31).
constexpr uint32_t FP_X_MASK = 0xFC0007FF, FCFIDUS_WORD = 0xEC00079C, FCFIDS_WORD = 0xEC00069C,
                   FCFIDU_WORD = 0xFC00079C, FCTIDUZ_WORD = 0xFC00075E, LFIWZX_WORD = 0x7C0006EE;

bool fp_routine_kindless(uint32_t w)
{
    const uint32_t x = w & FP_X_MASK;
    return x == FCFIDUS_WORD || x == FCFIDS_WORD || x == FCFIDU_WORD || x == FCTIDUZ_WORD || x == LFIWZX_WORD;
}

// A floating-point word whose FPSCR results translated code does not compute (the unsigned and
// single conversions, fdivs, mtfsf) or that gates on several options (lfiwzx), run by its semantic
// routine in a call-out: its results and FPSCR bits are the interpreter's, and the pass goes on.
void fp_by_routine(xframe *x, uint32_t w, uint32_t kind)
{
    jit_check_fp(x, 0);
    jit_routine_callout(x, w, kind, 0, reinterpret_cast<const void *>(jit_do_fp_semantic));
}

bool other_kindless(uint32_t w)
{
    const uint32_t vx = w & VX_MASK, xx3 = w & XX3_MASK;
    return vx == VADDUDM_WORD || vx == VCMPGTUW_WORD || vx == VBPERMQ_WORD || vx == VGBBD_WORD ||
           xx3 == XXLNOR_WORD || xx3 == XXLXOR_WORD || xx3 == XXLORC_WORD || (w & X_MASK) == CMPB_WORD ||
           (w & X_MASK) == DSS_WORD;
}

// A vector instruction of vector registers alone run by its semantic routine through a call-out,
// after the availability test; the routine's other gates, when they raise an interrupt, leave the
// instruction to the interpreter.
void vector_by_routine(xframe *x, uint32_t w, uint32_t kind)
{
    jit_check_vmx(x, 0);
    jit_semantic_callout(x, w, kind, 0);
}

void translate_other_kindless(xframe *x, uint32_t w)
{
    const int rt = (int)field_RT(w), ra = (int)field_RA(w), rb = (int)field_RB(w);
    if ((w & X_MASK) == CMPB_WORD) {
        // The C library's string routines compare eight bytes at a time with it; a processor
        // without it (before version 2.02) makes it illegal, which the interpreter says.
        if (option(x, PO_POWERPC_V202))
            jit_cmpb(x, ra, rt, rb);
        else
            jit_exit_unknown(x, KIND_UNKNOWN, 0);
        return;
    }
    if ((w & XX3_MASK) == XXLNOR_WORD || (w & XX3_MASK) == XXLXOR_WORD) {
        jit_check_vsx(x, 1);
        const int xt = rt | (int)(w & 1) << 5, xa = ra | (int)((w >> 2) & 1) << 5, xb = rb | (int)((w >> 1) & 1) << 5;
        if ((w & XX3_MASK) == XXLNOR_WORD)
            jit_xxlnor(x, xt, xa, xb);
        else
            jit_xxlxor(x, xt, xa, xb);
        return;
    }
    if ((w & X_MASK) == DSS_WORD) {
        // The end of data streams, which the C library's string routines issue: its routine, whatever
        // it does, in a call-out.
        jit_semantic_callout(x, w, KIND_UNKNOWN, 0);
        return;
    }
    if ((w & XX3_MASK) == XXLORC_WORD) {
        // Of architecture version 2.07: a PCR that asks for an earlier version leaves it to the
        // interpreter.
        jit_check_pcr_vsx(x);
        jit_check_vsx(x, 1);
        jit_xxlorc(x, rt | (int)(w & 1) << 5, ra | (int)((w >> 2) & 1) << 5, rb | (int)((w >> 1) & 1) << 5);
        return;
    }
    if ((w & VX_MASK) == VBPERMQ_WORD || (w & VX_MASK) == VGBBD_WORD) {
        vector_by_routine(x, w, KIND_UNKNOWN);
        return;
    }
    if ((w & VX_MASK) == VADDUDM_WORD) {
        // An instruction of architecture version 2.07: a PCR that asks for an earlier version
        // leaves it to the interpreter.
        jit_check_pcr_vsx(x);
        jit_check_vmx(x, 0);
        jit_vaddudm(x, rt, ra, rb);
        return;
    }
    jit_check_vmx(x, 0);
    jit_vcmpgtuw(x, rt, ra, rb);
}

// The direct moves between GPRs and VSRs have no kinds of their own either (primary opcode 31;
// the extended opcode in bits 1-10, TX/SX in bit 0).
struct Move {
    uint32_t xo;
    int form;
    bool to_vsr;
};
constexpr Move moves[] = {
    {51, DMOVE_DOUBLEWORD, false},     // mfvsrd
    {115, DMOVE_WORD_ZERO, false},     // mfvsrwz
    {179, DMOVE_DOUBLEWORD, true},     // mtvsrd
    {211, DMOVE_WORD_ALGEBRAIC, true}, // mtvsrwa
    {243, DMOVE_WORD_ZERO, true},      // mtvsrwz
};

const Move *direct_move_of(uint32_t w)
{
    if ((w >> 26) != 31) return nullptr;
    for (const Move &m : moves)
        if (m.xo == ((w >> 1) & 0x3FF)) return &m;
    return nullptr;
}

bool direct_move(xframe *x, uint32_t w)
{
    if (!xframe_machine64(x)) return false;
    const Move *move = direct_move_of(w);
    if (!move) return false;
    // The vector half (VSR 32-63) needs the vector facility, the FPR half the FP facility.
    const int xs = (int)(field_RT(w) | (w & 1) << 5), ra = (int)field_RA(w);
    jit_check_pcr_vsx(x);
    if (w & 1)
        jit_check_vmx(x, 0);
    else
        jit_check_fp(x, 1);
    if (move->to_vsr)
        jit_mtvsr(x, xs, ra, move->form);
    else
        jit_mfvsr(x, ra, xs, move->form);
    return true;
}

// EA into temp0 (r9): GPR[RA] + D (D alone when RA is 0), or GPR[RB] + GPR[RA].
void effective_address(xframe *x, uint32_t w, bool indexed)
{
    const int t0 = jit_temp0(), t1 = jit_temp1();
    const uint32_t ra = field_RA(w);
    if (!indexed) {
        if (ra == 0) {
            jit_get_simm32(x, t0, field_D(w));
        } else {
            jit_get_GPR(x, t0, (int)ra);
            if (field_D(w) != 0) jit_add_simm32(x, t0, field_D(w));
        }
        return;
    }
    jit_get_GPR(x, t0, (int)field_RB(w));
    if (ra) {
        jit_get_GPR(x, t1, (int)ra);
        jit_add_temps(x, t0, t1);
    }
}

// lfs, lfsx, lfsu, lfsux and the stfs forms.
void single_access(xframe *x, uint32_t w, bool store, bool indexed, bool update)
{
    const int t0 = jit_temp0(), t1 = jit_temp1(), t2 = jit_temp2();
    const int rt = (int)field_RT(w), ra = (int)field_RA(w);
    if (update && ra == 0) {
        jit_exit_invalid(x);
        return;
    }
    jit_check_fp(x, 0);
    effective_address(x, w, indexed);
    if (update) jit_mov(x, t2, t0); // the EA for RA; the translation keeps r11
    if (store) {
        jit_xlate_write(x, 7);
        jit_stfs(x, t1, rt);
        if (update) jit_set_GPR(x, ra, t2);
        jit_xlate_written(x);
    } else {
        jit_align_check(x, t0, 3);
        jit_lfs(x, rt);
        if (update) jit_set_GPR(x, ra, t2);
    }
}

bool floating_point(xframe *x, uint32_t w, uint32_t kind)
{
    const int rt = (int)field_RT(w), ra = (int)field_RA(w), rb = (int)field_RB(w), rc = (int)field_RC(w);
    switch (kind) {
    case KIND_LFS:   // lfs
    case KIND_LFSX:  // lfsx
    case KIND_LFSU:  // lfsu
    case KIND_LFSUX: // lfsux
        single_access(x, w, false, kind == KIND_LFSX || kind == KIND_LFSUX,
                      kind == KIND_LFSU || kind == KIND_LFSUX);
        return true;
    case KIND_STFS:   // stfs
    case KIND_STFSX:  // stfsx
    case KIND_STFSU:  // stfsu
    case KIND_STFSUX: // stfsux
        single_access(x, w, true, kind == KIND_STFSX || kind == KIND_STFSUX,
                      kind == KIND_STFSU || kind == KIND_STFSUX);
        return true;
    case KIND_FMR:
        jit_check_fp(x, 1);
        jit_fmr(x, rt, rb);
        return true;
    case KIND_FMADD:
    case KIND_FMADDS:
    case KIND_FNMADD:
    case KIND_FNMADDS:
    case KIND_FMSUB:
    case KIND_FMSUBS:
    case KIND_FNMSUB:
    case KIND_FNMSUBS: {
        jit_check_fmadd(x);
        jit_check_fp(x, 0);
        const int single =
            kind == KIND_FMADDS || kind == KIND_FNMADDS || kind == KIND_FMSUBS || kind == KIND_FNMSUBS;
        if (kind <= KIND_FMADDS)
            jit_fmadd(x, rt, ra, rb, rc, single);
        else if (kind <= KIND_FNMADDS)
            jit_fnmadd(x, rt, ra, rb, rc, single);
        else if (kind <= KIND_FMSUBS)
            jit_fmsub(x, rt, ra, rb, rc, single);
        else
            jit_fnmsub(x, rt, ra, rb, rc, single);
        return true;
    }
    case KIND_FABS:
    case KIND_FNABS:
    case KIND_FNEG:
    case KIND_FRE:
    case KIND_FSQRT:
    case KIND_FCFID:
    case KIND_FCTIDZ:
    case KIND_FRSP:
    case KIND_FADD:
    case KIND_FADDS:
    case KIND_FSUB:
    case KIND_FSUBS:
    case KIND_FMUL:
    case KIND_FMULS:
    case KIND_FDIV:
    case KIND_FSEL:
    case KIND_FCMPU:
    case KIND_MFFS:
        break;
    case KIND_FCTIWZ:
        if (!jit_fctiwz_translates(x)) return false;
        break;
    case KIND_FDIVS:
    case KIND_MTFSF:
        fp_by_routine(x, w, kind);
        return true;
    default:
        return false;
    }
    jit_check_fp(x, 0);
    switch (kind) {
    case KIND_FABS:
        jit_fabs(x, rt, rb);
        break;
    case KIND_FNABS:
        jit_fnabs(x, rt, rb);
        break;
    case KIND_FNEG:
        jit_fneg(x, rt, rb);
        break;
    case KIND_FRE:
        jit_fre(x, rt, rb);
        break;
    case KIND_FSQRT:
        jit_fsqrt(x, rt, rb);
        break;
    case KIND_FCFID:
        jit_fcfid(x, rt, rb);
        break;
    case KIND_FCTIDZ:
        jit_fctidz(x, rt, rb);
        break;
    case KIND_FCTIWZ:
        jit_fctiwz(x, rt, rb);
        break;
    case KIND_FRSP:
        jit_frsp(x, rt, rb);
        break;
    case KIND_FADD:
    case KIND_FADDS:
        jit_fadd(x, rt, ra, rb, kind == KIND_FADDS);
        break;
    case KIND_FSUB:
    case KIND_FSUBS:
        jit_fsub(x, rt, ra, rb, kind == KIND_FSUBS);
        break;
    case KIND_FMUL:
    case KIND_FMULS:
        jit_fmul(x, rt, ra, rc, kind == KIND_FMULS);
        break;
    case KIND_FDIV:
        jit_fdiv(x, rt, ra, rb);
        break;
    case KIND_FSEL:
        jit_fsel(x, rt, ra, rb, rc);
        break;
    case KIND_FCMPU:
        jit_fcmpu(x, rt >> 2, ra, rb);
        break;
    case KIND_MFFS:
        jit_mffs(x, rt);
        break;
    }
    return true;
}

bool vmx(xframe *x, uint32_t w, uint32_t kind)
{
    const int rt = (int)field_RT(w), ra = (int)field_RA(w), rb = (int)field_RB(w), rc = (int)field_RC(w);
    const int record = (int)((w >> 10) & 1);
    switch (kind) {
    case KIND_STVX:
    case KIND_STVXL:
    case KIND_LVX:
    case KIND_LVXL:
    case KIND_LVSL:
    case KIND_VPERM:
    case KIND_VSEL:
    case KIND_VAND:
    case KIND_VMAXSW:
    case KIND_VMAXUH:
    case KIND_VSRW:
    case KIND_VXOR:
    case KIND_VSPLTH:
    case KIND_VSPLTW:
    case KIND_VSPLTISH:
    case KIND_VSPLTISW:
    case KIND_VCMPEQUW:
    case KIND_VSLDOI:
    case KIND_VMRGHH:
    case KIND_VMRGLH:
    case KIND_VSUBUHM:
    case KIND_VPKUWUM:
    case KIND_LVSR:
    case KIND_VSPLTISB:
    case KIND_VSPLTB:
    case KIND_VOR:
    case KIND_VSUBUBM:
    case KIND_VMINUB:
    case KIND_VCMPEQUB:
    case KIND_VCMPEQUB_DOT:
        jit_check_vmx(x, 0);
        break;
    case KIND_VSLB:
    case KIND_MFVSCR: // VSCR moves: translated code reads and ORs VSCR in the thread state
    case KIND_MTVSCR:
        vector_by_routine(x, w, kind);
        return true;
    case KIND_VMADDFP:
    case KIND_VNMSUBFP:
        jit_check_fmadd(x);
        jit_check_vmx(x, 1);
        break;
    case KIND_VADDFP:
    case KIND_VADDUHS:
    case KIND_VADDUWM:
    case KIND_VCFPUXWS:
    case KIND_VSUBUHS:
    case KIND_VCMPGTFP:
        jit_check_vmx(x, 1);
        break;
    default:
        return false;
    }
    switch (kind) {
    case KIND_STVX:
        jit_stvx(x, rt, ra, rb);
        break;
    case KIND_STVXL:
        jit_stvxl(x, rt, ra, rb);
        break;
    case KIND_LVX:
        jit_lvx(x, rt, ra, rb);
        break;
    case KIND_LVXL:
        jit_lvxl(x, rt, ra, rb);
        break;
    case KIND_LVSL:
        jit_lvsl(x, rt, ra, rb);
        break;
    case KIND_VPERM:
        jit_vperm(x, rt, ra, rb, rc);
        break;
    case KIND_VSEL:
        jit_vsel(x, rt, ra, rb, rc);
        break;
    case KIND_VMADDFP:
        jit_vmaddfp(x, rt, ra, rb, rc);
        break;
    case KIND_VNMSUBFP:
        jit_vnmsubfp(x, rt, ra, rb, rc);
        break;
    case KIND_VADDFP:
        jit_vaddfp(x, rt, ra, rb);
        break;
    case KIND_VADDUHS:
        jit_vadduhs(x, rt, ra, rb);
        break;
    case KIND_VADDUWM:
        jit_vadduwm(x, rt, ra, rb);
        break;
    case KIND_VSUBUHM:
        jit_vsubuhm(x, rt, ra, rb);
        break;
    case KIND_VMRGHH:
        jit_vmrghh(x, rt, ra, rb);
        break;
    case KIND_VMRGLH:
        jit_vmrglh(x, rt, ra, rb);
        break;
    case KIND_VPKUWUM:
        jit_vpkuwum(x, rt, ra, rb);
        break;
    case KIND_VCFPUXWS:
        jit_vctuxs(x, rt, ra, rb);
        break;
    case KIND_VSUBUHS:
        jit_vsubuhs(x, rt, ra, rb);
        break;
    case KIND_VAND:
        jit_vand(x, rt, ra, rb);
        break;
    case KIND_VMAXSW:
        jit_vmaxsw(x, rt, ra, rb);
        break;
    case KIND_VMAXUH:
        jit_vmaxuh(x, rt, ra, rb);
        break;
    case KIND_VSRW:
        jit_vsrw(x, rt, ra, rb);
        break;
    case KIND_VXOR:
        jit_vxor(x, rt, ra, rb);
        break;
    case KIND_VSPLTH:
        jit_vsplth(x, rt, (int)((w >> 16) & 7), rb);
        break;
    case KIND_VSPLTW:
        jit_vspltw(x, rt, (int)((w >> 16) & 3), rb);
        break;
    case KIND_VSPLTISH:
        jit_vspltish(x, rt, ra);
        break;
    case KIND_VSPLTISW:
        jit_vspltisw(x, rt, ra);
        break;
    case KIND_VCMPEQUW:
        jit_vcmpequw(x, rt, ra, rb, record);
        break;
    case KIND_VCMPGTFP:
        jit_vcmpgtfp(x, rt, ra, rb, record);
        break;
    case KIND_VSLDOI:
        jit_vsldoi(x, rt, ra, rb, (int)((w >> 6) & 15));
        break;
    case KIND_LVSR:
        jit_lvsr(x, rt, ra, rb);
        break;
    case KIND_VSPLTISB:
        jit_vspltisb(x, rt, ra);
        break;
    case KIND_VSPLTB:
        jit_vspltb(x, rt, (int)((w >> 16) & 15), rb);
        break;
    case KIND_VOR:
        jit_vor(x, rt, ra, rb);
        break;
    case KIND_VSUBUBM:
        jit_vsububm(x, rt, ra, rb);
        break;
    case KIND_VMINUB:
        jit_vminub(x, rt, ra, rb);
        break;
    case KIND_VCMPEQUB:
    case KIND_VCMPEQUB_DOT:
        jit_vcmpequb(x, rt, ra, rb, kind == KIND_VCMPEQUB_DOT);
        break;
    }
    return true;
}

bool vsx(xframe *x, uint32_t w, uint32_t kind)
{
    const int ra = (int)field_RA(w), rb = (int)field_RB(w);
    const int xt = (int)(field_RT(w) | (w & 1) << 5);
    const int xa = (int)(field_RA(w) | ((w >> 2) & 1) << 5);
    const int xb = (int)(field_RB(w) | ((w >> 1) & 1) << 5);
    const int xc = (int)(field_RC(w) | ((w >> 3) & 1) << 5);
    const int two = (int)((w >> 8) & 3);
    // xvnegdp has no kind of its own (the crack table leaves it unknown) but is a plain sign flip
    // of both doublewords, done here rather than by the interpreter.
    if (kind == KIND_UNKNOWN && (w & 0xFC1F07FC) == XVNEGDP_WORD) {
        jit_check_vsx(x, 1);
        jit_xvnegdp(x, xt, xb);
        return true;
    }
    switch (kind) {
    case KIND_LXSDX:
    case KIND_LXVDSX:
    case KIND_LXVD2X:
    case KIND_LXVW4X:
    case KIND_STXSDX:
    case KIND_STXVD2X:
    case KIND_STXVW4X:
    case KIND_XSCMPUDP:
    case KIND_XXPERMDI:
    case KIND_XXSLDWI:
    case KIND_XSNEGDP:
    case KIND_XXLAND:
    case KIND_XXLANDC:
    case KIND_XXLOR:
    case KIND_XXSPLTW:
    case KIND_XXSEL:
        jit_check_vsx(x, 1);
        break;
    case KIND_XSABSDP:
    case KIND_XVABSDP:
    case KIND_XVCPSGNDP:
        jit_check_vsx(x, 0);
        break;
    case KIND_XSADDDP:
    case KIND_XVADDDP:
    case KIND_XSDIVDP:
    case KIND_XSMULDP:
    case KIND_XVMULDP:
    case KIND_XSSUBDP:
    case KIND_XVSUBDP:
        jit_check_vsx(x, 0);
        jit_check_exceptions_disabled(x);
        break;
    default:
        if (kind < KIND_XSMADDADP || kind > KIND_XVNMSUBMDP ||
            (kind > KIND_XSNMSUBMDP && kind < KIND_XVMADDADP))
            return false;
        jit_check_fmadd(x);
        jit_check_vsx(x, 0);
        jit_check_exceptions_disabled(x);
        break;
    }
    switch (kind) {
    case KIND_LXSDX:
    case KIND_LXVDSX:
        jit_lxsdx(x, xt, ra, rb, kind == KIND_LXVDSX);
        return true;
    case KIND_LXVD2X:
        jit_lxvd2x(x, xt, ra, rb);
        return true;
    case KIND_LXVW4X:
        jit_lxvw4x(x, xt, ra, rb);
        return true;
    case KIND_STXSDX:
        jit_stxsdx(x, xt, ra, rb);
        return true;
    case KIND_STXVD2X:
        jit_stxvd2x(x, xt, ra, rb);
        return true;
    case KIND_STXVW4X:
        jit_stxvw4x(x, xt, ra, rb);
        return true;
    case KIND_XSABSDP:
    case KIND_XVABSDP:
        jit_xabsdp(x, xt, xb, kind == KIND_XVABSDP);
        return true;
    case KIND_XSADDDP:
    case KIND_XVADDDP:
        jit_xadddp(x, xt, xa, xb, kind == KIND_XVADDDP);
        return true;
    case KIND_XSCMPUDP:
        jit_xscmpudp(x, (int)field_RT(w) >> 2, xa, xb);
        return true;
    case KIND_XSDIVDP:
        jit_xsdivdp(x, xt, xa, xb);
        return true;
    case KIND_XSMULDP:
    case KIND_XVMULDP:
        jit_xmuldp(x, xt, xa, xb, kind == KIND_XVMULDP);
        return true;
    case KIND_XSSUBDP:
    case KIND_XVSUBDP:
        jit_xsubdp(x, xt, xa, xb, kind == KIND_XVSUBDP);
        return true;
    case KIND_XVCPSGNDP:
        jit_xvcpsgndp(x, xt, xa, xb);
        return true;
    case KIND_XXPERMDI:
        jit_xxpermdi(x, xt, xa, xb, two);
        return true;
    case KIND_XXSLDWI:
        jit_xxsldwi(x, xt, xa, xb, two);
        return true;
    case KIND_XSNEGDP:
        jit_xsnegdp(x, xt, xb);
        return true;
    case KIND_XXSPLTW:
        jit_xxspltw(x, xt, xb, (int)((w >> 16) & 3));
        return true;
    case KIND_XXSEL:
        jit_xxsel(x, xt, xa, xb, xc);
        return true;
    case KIND_XXLAND:
        jit_xxland(x, xt, xa, xb);
        return true;
    case KIND_XXLANDC:
        jit_xxlandc(x, xt, xa, xb);
        return true;
    case KIND_XXLOR:
        jit_xxlor(x, xt, xa, xb);
        return true;
    }
    // The fused families: xsmaddadp to xsnmsubmdp scalar, xvmaddadp to xvnmsubmdp vector, in the
    // order madd, msub, nmadd, nmsub, each as the A form (XT = XA x XB +/- XT) then the M form
    // (XT = XA x XT +/- XB).
    const int vector = kind >= KIND_XVMADDADP;
    const int index = (int)kind - (int)(vector ? KIND_XVMADDADP : KIND_XSMADDADP);
    const int m_form = index & 1;
    const int b = m_form ? xt : xb, c = m_form ? xb : xt;
    switch (index >> 1) {
    case 0:
        jit_xmadddp(x, xt, xa, b, c, vector);
        break;
    case 1:
        jit_xmsubdp(x, xt, xa, b, c, vector);
        break;
    case 2:
        jit_xnmadddp(x, xt, xa, b, c, vector);
        break;
    default:
        jit_xnmsubdp(x, xt, xa, b, c, vector);
        break;
    }
    return true;
}

} // namespace

bool fp_vector_takes_kindless_word(uint32_t w)
{
    return direct_move_of(w) || (w & 0xFC1F07FC) == XVNEGDP_WORD || other_kindless(w) || fp_routine_kindless(w);
}

bool translate_fp_vector(xframe *x, uint32_t w, uint32_t kind)
{
    if (kind == KIND_UNKNOWN && direct_move(x, w)) return true;
    if (kind == KIND_UNKNOWN && other_kindless(w)) {
        translate_other_kindless(x, w);
        return true;
    }
    if (kind == KIND_UNKNOWN && fp_routine_kindless(w)) {
        fp_by_routine(x, w, kind);
        return true;
    }
    return floating_point(x, w, kind) || vmx(x, w, kind) || vsx(x, w, kind);
}
