// VMX and VSX emitters over SSE2, SSSE3, FMA3 and x87.
#include "translator/x86/vector_emitters.h"

#include <cstddef>
#include <initializer_list>

#include "translator/crack.h"
#include "translator/jit_stubs.h"
#include "translator/x86/branches.h"
#include "translator/x86/encoder.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/memory_access.h"
#include "translator/x86/prologues.h"
#include "translator/x86/sse.h"
#include "translator/x86/state_disp.h"
#include "translator/xframe.h"

namespace
{

inline int32_t disp_VSCR()
{
    return (int32_t)(offsetof(ThreadState, VSCR) + offsetof(decltype(ThreadState::VSCR), value));
}

// Word w (ISA numbering, 0 the most significant) of VSR n.
inline int32_t disp_VSR_word(int n, int w)
{
    return disp_VSR(n) + 12 - 4 * w;
}

enum : uint8_t {
    PAND = 0xDB,
    PANDN = 0xDF,
    POR = 0xEB,
    PXOR = 0xEF,
    PADDD = 0xFE,
    PADDQ = 0xD4,
    PSUBW = 0xF9,
    PSUBB = 0xF8,
    PMINUB = 0xDA,
    PCMPEQB = 0x74,
    PMOVMSKB = 0xD7,
    PUNPCKLWD = 0x61,
    PUNPCKHWD = 0x69,
    PACKSSDW = 0x6B,
    PCMPGTD = 0x66,
    PADDUSW = 0xDD,
    PSUBUSW = 0xD9,
    PCMPEQD = 0x76,
    ANDPD = 0x54,
    ANDNPD = 0x55,
    ORPD = 0x56,
    XORPD = 0x57,
    ADDP = 0x58,
    MULP = 0x59,
    CVT = 0x5A,
    SUBP = 0x5C,
    DIVP = 0x5E,
    CMPP = 0xC2,
    PSHUFD = 0x70,
    SHUFPS = 0xC6,
    PEXTRW = 0xC5,
};

void rr(xframe *x, uint8_t prefix, uint8_t op, int reg, int rm)
{
    emit_sse_rr(xframe_sink(x), prefix, op, reg, rm);
}

bool ok(std::initializer_list<int> regs)
{
    for (int r : regs)
        if (r < 0) return false;
    return true;
}

// SAT when any result halfword of a equals value.
void halfword_sat(xframe *x, int a, uint32_t value);

// a = VR va op VR vb; VR vt = a. With sat_halfword, the saturating halfword forms: SAT when a
// result halfword equals it.
void vr_binary(xframe *x, uint8_t prefix, uint8_t op, int vt, int va, int vb, int sat_halfword = -1)
{
    const int a = from_VR(x, va), b = from_VR(x, vb);
    if (!ok({a, b})) return;
    rr(x, prefix, op, a, b);
    to_VR(x, vt, a);
    if (sat_halfword >= 0) halfword_sat(x, a, (uint32_t)sat_halfword);
}

// EA of an indexed form into r9 (r10 holds GPR[RA] when RA is not 0).
void indexed_ea(xframe *x, int ra, int rb)
{
    emit_get_GPR(x, HOST_R9, rb, 1);
    if (ra) {
        emit_get_GPR(x, HOST_R10, ra, 1);
        emit_add_reg(xframe_sink(x), HOST_R9, HOST_R10, 1);
    }
}

// The address steps of lvx and stvx: EA, the overflow test, the quadword alignment.
void quadword_ea(xframe *x, int ra, int rb)
{
    indexed_ea(x, ra, rb);
    emit_get_GPR(x, HOST_R11, rb, 1);
    jit_eao_test(x, ra != 0, HOST_R10, HOST_R11, HOST_R9);
    emit_and_imm32(xframe_sink(x), HOST_R9, 0xFFFFFFF0u, 1);
}

// The address steps of the VSX accesses: EA and overflow test. Any alignment runs here: the
// architecture raises no alignment interrupt for these forms outside cache-inhibited storage,
// which the translation caches never map, and an access that crosses a page leaves from the
// translation's miss path.
void vsx_ea(xframe *x, int ra, int rb, bool overflow)
{
    indexed_ea(x, ra, rb);
    if (overflow) {
        emit_get_GPR(x, HOST_R11, rb, 1);
        jit_eao_test(x, ra != 0, HOST_R10, HOST_R11, HOST_R9);
    }
}

void next_address(xframe *x, int8_t step)
{
    emit_add_imm8(xframe_sink(x), HOST_R10, step, 1);
}

// A raw 32-bit load or store at [r10] in the page's byte order.
void word_at_r10(xframe *x, int reg, bool store)
{
    if (store)
        jit_put_umem32(x, reg, HOST_R10);
    else
        jit_get_umem32(x, reg, HOST_R10);
}

// The two doublewords of VR or VSR n from or to [r10] and [r10 + 8] (dw0 first); the EA is in r9
// and translated.
void doublewords_at_r10(xframe *x, int n, bool vr, bool store)
{
    for (int dw = 0; dw < 2; dw++) {
        if (dw) next_address(x, 8);
        if (store) {
            if (vr)
                dw ? vr_load_upper_dw(x, HOST_R11, n) : vr_load_lower_dw(x, HOST_R11, n);
            else if (dw)
                emit_vsr_get_dw1(x, HOST_R11, n);
            else
                jit_get_FPR(x, HOST_R11, n);
            jit_put_umem64(x, HOST_R11, HOST_R10);
        } else {
            jit_get_umem64(x, HOST_R11, HOST_R10);
            if (vr)
                dw ? vr_store_upper_dw(x, n, HOST_R11) : vr_store_lower_dw(x, n, HOST_R11);
            else
                dw ? emit_vsr_set_dw1(x, n, HOST_R11) : emit_vsr_set_dw0(x, n, HOST_R11);
        }
    }
}

// The four words of VSR n from or to [r10], [r10 + 4], ...
void words_at_r10(xframe *x, int n, bool store)
{
    for (int w = 0; w < 4; w++) {
        if (w) next_address(x, 4);
        if (store) {
            emit_vsr_get_word(x, HOST_R11, n, w);
            word_at_r10(x, HOST_R11, true);
        } else {
            word_at_r10(x, HOST_R11, false);
            emit_vsr_set_word(x, n, w, HOST_R11);
        }
    }
}

// lvx and stvx: a quadword at the aligned EA. The store's translation is of all 16 bytes, so that
// it ends reservations on each granule of them where granules are smaller.
void vr_quadword(xframe *x, int vr, int ra, int rb, bool store)
{
    quadword_ea(x, ra, rb);
    store ? jit_xlate_write(x, 15) : jit_xlate_read(x, 0);
    doublewords_at_r10(x, vr, true, store);
    if (store) jit_xlate_written(x);
}

// lxvd2x, stxvd2x (doublewords) and lxvw4x, stxvw4x (words).
void vsx_vector_access(xframe *x, int xs, int ra, int rb, bool words, bool store)
{
    vsx_ea(x, ra, rb, true);
    store ? jit_xlate_write(x, 15) : jit_xlate_read(x, 15);
    if (words)
        words_at_r10(x, xs, store);
    else
        doublewords_at_r10(x, xs, false, store);
    if (store) jit_xlate_written(x);
}

// jne rel32 with the displacement left open; returns where it ends.
uint64_t jne_forward(sink *s)
{
    sink_emit1(s, 0x0F);
    sink_emit1(s, 0x85);
    emit_imm32(s, 0);
    return sink_xpc(s);
}

uint64_t jmp_forward(sink *s)
{
    sink_emit1(s, 0xE9);
    emit_imm32(s, 0);
    return sink_xpc(s);
}

// xmm = the 64-bit constant in both halves (through r9).
void broadcast64(xframe *x, int xmm, uint64_t value)
{
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, HOST_R9, value);
    emit_movq_to_xmm(s, xmm, HOST_R9, 1);
    emit_sse_rr_ib(s, SSE_66, PSHUFD, xmm, xmm, 0x44);
}

// The fused family: XA x XB + XC or XA x XB - XC (subtract) rounded once by the host's fused
// multiply-add in the rounding mode of the run, then negated for the nmadd and nmsub forms (after
// the rounding); the scalar forms on doubleword 0 (doubleword 1 of XT set to 0), the vector forms
// on both. A NaN in any result (a NaN operand or an invalid operation, whose NaN the architecture
// chooses and quiets by its own rules) leaves for the interpreter before anything is written.
void fused(xframe *x, int xt, int xa, int xb, int xc, int vector, bool subtract, bool negate)
{
    sink *s = xframe_sink(x);
    if (!turbo_host_has_FMA) {
        emit_jmp(s, exit_fp);
        return;
    }
    int t, a, b;
    if (vector) {
        t = from_VSX(x, xc);
        a = from_VSX(x, xa);
        b = from_VSX(x, xb);
    } else {
        t = xmm_reserve();
        a = xmm_reserve();
        b = xmm_reserve();
        if (!ok({t, a, b})) return;
        emit_movq_state_load(s, t, disp_VSR_dw0(xc));
        emit_movq_state_load(s, a, disp_VSR_dw0(xa));
        emit_movq_state_load(s, b, disp_VSR_dw0(xb));
    }
    const int m = xmm_reserve();
    if (!ok({t, a, b, m})) return;
    if (vector) {
        emit_vex_fma231(s, subtract ? FMA_PD_SUB : FMA_PD_ADD, t, a, b);
        emit_sse_rr(s, SSE_66, 0x28, m, t);        // movapd m, t
        emit_sse_rr_ib(s, SSE_66, 0xC2, m, m, 3);  // cmpunordpd m, m: ones in a NaN's lane
        emit_sse_rr(s, SSE_66, 0x50, HOST_RAX, m); // movmskpd eax, m
        sink_emit_bytes(s, {0x85, 0xC0});          // test eax, eax
        emit_jcc(s, CC_NE, exit_fp);
    } else {
        emit_vex_fma231(s, subtract ? FMA_SD_SUB : FMA_SD_ADD, t, a, b);
        emit_sse_rr(s, SSE_66, 0x2E, t, t); // ucomisd t, t: PF for a NaN
        emit_jcc(s, CC_P, exit_fp);
    }
    if (negate) {
        broadcast64(x, m, 0x8000000000000000ull);
        emit_sse_rr(s, SSE_66, PXOR, t, m);
    }
    if (vector) {
        to_VSX(x, xt, t);
        return;
    }
    emit_movq_state_store(s, t, disp_VSR_dw0(xt));
    emit_mov_imm32(s, HOST_RAX, 0, 1);
    emit_vsr_set_dw1(x, xt, HOST_RAX);
}

// xsadddp/xvadddp family: whole registers for the vector forms.
void vsx_binary(xframe *x, uint8_t op, int xt, int xa, int xb, int vector)
{
    sink *s = xframe_sink(x);
    const int a = from_VSX(x, xa), b = from_VSX(x, xb);
    if (!ok({a, b})) return;
    emit_sse_rr(s, SSE_66, op, a, b);
    if (!vector) {
        emit_psrldq(s, a, 8);
        emit_pslldq(s, a, 8);
    }
    to_VSX(x, xt, a);
}

void halfword_sat(xframe *x, int a, uint32_t value)
{
    sink *s = xframe_sink(x);
    emit_mov_imm32(s, HOST_R10, 1, 0);
    emit_mov_imm32(s, HOST_R11, 0, 0);
    for (int j = 0; j < 8; j++) {
        emit_sse_rr_ib(s, SSE_66, PEXTRW, HOST_R9, a, (uint8_t)j);
        emit_cmp_imm32(s, HOST_R9, value, 0);
        emit_cmov_reg(s, 0x4, HOST_R11, HOST_R10, 0); // cmove
    }
    emit_vscr_or(x, HOST_R11, HOST_R9);
}

void madd_family(xframe *x, int vt, int va, int vb, int vc, bool negate_difference)
{
    sink *s = xframe_sink(x);
    const int a = xmm_reserve(), b = xmm_reserve(), c = xmm_reserve(), d = xmm_reserve();
    if (!ok({a, b, c, d})) return;
    emit_xmm_zero(s, d);
    for (int high = 1; high >= 0; high--) {
        auto pair = [&](int into, int vr) {
            xmm_load(x, a, vr);
            if (high) emit_psrldq(s, a, 8);
            emit_sse_rr(s, SSE_NP, CVT, into, a); // cvtps2pd
        };
        pair(b, va);
        pair(c, vc);
        emit_sse_rr(s, SSE_66, MULP, b, c); // exact
        pair(c, vb);
        emit_sse_rr(s, SSE_66, negate_difference ? SUBP : ADDP, b, c);
        emit_sse_rr(s, SSE_66, CVT, c, b); // cvtpd2ps: one rounding to single
        if (high) emit_pslldq(s, c, 8);
        emit_sse_rr(s, SSE_66, POR, d, c);
    }
    if (negate_difference) {
        broadcast64(x, a, 0x8000000080000000ull);
        emit_sse_rr(s, SSE_66, PXOR, d, a);
    }
    to_VR(x, vt, d);
}

} // namespace

int emit_vsr_dw1_to_xmm(xframe *x, int n)
{
    const int xmm = xmm_reserve();
    if (xmm >= 0) emit_movq_state_load(xframe_sink(x), xmm, disp_VSR_dw1(n));
    return xmm;
}

void emit_vsr_set_word(xframe *x, int n, int w, int reg)
{
    emit_mov_store(xframe_sink(x), disp_VSR_word(n, w), JIT_THREAD, reg, 0);
}

void emit_vsr_get_word(xframe *x, int reg, int n, int w)
{
    emit_mov_load(xframe_sink(x), reg, disp_VSR_word(n, w), JIT_THREAD, 0);
}

void emit_vr_get_word(xframe *x, int reg, int n, int w)
{
    emit_vsr_get_word(x, reg, 32 + n, w);
}

void emit_vscr_or(xframe *x, int flag, int scratch)
{
    sink *s = xframe_sink(x);
    emit_mov_load(s, scratch, disp_VSCR(), JIT_THREAD, 0);
    emit_or_reg(s, scratch, flag, 0);
    emit_mov_store(s, disp_VSCR(), JIT_THREAD, scratch, 0);
}

void jit_lvx(xframe *x, int vrt, int ra, int rb)
{
    vr_quadword(x, vrt, ra, rb, false);
}

void jit_lvxl(xframe *x, int vrt, int ra, int rb)
{
    jit_lvx(x, vrt, ra, rb);
}

void jit_stvx(xframe *x, int vrs, int ra, int rb)
{
    vr_quadword(x, vrs, ra, rb, true);
}

void jit_stvxl(xframe *x, int vrs, int ra, int rb)
{
    jit_stvx(x, vrs, ra, rb);
}

// lvsl and lvsr: the 16 bytes first, first + 1, ... where first is sh = EA & 15 (lvsl) or 16 - sh
// (lvsr), chosen among sixteen constants by sh.
static void shift_vector(xframe *x, int vrt, int ra, int rb, bool right)
{
    sink *s = xframe_sink(x);
    const int a = xmm_reserve(), b = xmm_reserve();
    if (!ok({a, b})) return;
    indexed_ea(x, ra, rb);
    emit_and_imm32(s, HOST_R9, 15, 1);
    uint64_t ends[16];
    for (int k = 0; k < 16; k++) {
        emit_cmp_imm32(s, HOST_R9, (uint32_t)k, 0);
        const uint64_t next = jne_forward(s);
        const int first = right ? 16 - k : k;
        uint64_t high = 0, low = 0;
        for (int i = 0; i < 8; i++) {
            high = high << 8 | (uint64_t)(first + i);
            low = low << 8 | (uint64_t)(first + 8 + i);
        }
        emit_mov_imm64(s, HOST_R10, high);
        emit_movq_to_xmm(s, a, HOST_R10, 1);
        emit_pslldq(s, a, 8);
        emit_mov_imm64(s, HOST_R10, low);
        emit_movq_to_xmm(s, b, HOST_R10, 1);
        emit_sse_rr(s, SSE_66, ORPD, a, b);
        ends[k] = jmp_forward(s);
        resolve_reference_here(s, next);
    }
    for (uint64_t end : ends)
        resolve_reference_here(s, end);
    to_VR(x, vrt, a);
}

void jit_lvsl(xframe *x, int vrt, int ra, int rb)
{
    shift_vector(x, vrt, ra, rb, false);
}

void jit_lvsr(xframe *x, int vrt, int ra, int rb)
{
    shift_vector(x, vrt, ra, rb, true);
}

void jit_vperm(xframe *x, int vrt, int vra, int vrb, int vrc)
{
    if (!turbo_host_has_SSSE3) {
        jit_exit_unknown(x, KIND_VPERM, 0);
        return;
    }
    sink *s = xframe_sink(x);
    const int a = xmm_reserve(), b = xmm_reserve(), c = xmm_reserve();
    if (!ok({a, b, c})) return;
    auto splat_byte = [&](int xmm, uint64_t value) {
        emit_mov_imm64(s, HOST_R9, value);
        emit_movq_to_xmm(s, xmm, HOST_R9, 1);
        emit_sse_rr(s, SSE_F2, 0x12, xmm, xmm); // movddup
    };
    splat_byte(a, 0x1010101010101010ull);
    xmm_load(x, b, vrc);
    rr(x, SSE_66, PAND, b, a); // bit 0x10: VRB
    splat_byte(a, 0x0F0F0F0F0F0F0F0Full);
    xmm_load(x, c, vrc);
    rr(x, SSE_66, PAND, c, a);
    rr(x, SSE_66, PXOR, c, a); // 15 - index: the lane of the ISA byte
    emit_psllq(s, b, 3);       // 0x10 -> 0x80
    rr(x, SSE_66, POR, c, b);
    xmm_load(x, b, vra);
    emit_sse_rr(s, SSE_66, 0x38, b, c, 0, 0x00); // pshufb b, c: VRA bytes, 0 where VRB is chosen
    splat_byte(a, 0x8080808080808080ull);
    rr(x, SSE_66, PXOR, c, a);
    xmm_load(x, a, vrb);
    emit_sse_rr(s, SSE_66, 0x38, a, c, 0, 0x00);
    rr(x, SSE_66, POR, a, b);
    to_VR(x, vrt, a);
}

void jit_vsel(xframe *x, int vrt, int vra, int vrb, int vrc)
{
    const int a = from_VR(x, vra), b = from_VR(x, vrb), c = from_VR(x, vrc);
    if (!ok({a, b, c})) return;
    rr(x, SSE_66, PAND, b, c);
    rr(x, SSE_66, PANDN, c, a);
    rr(x, SSE_66, POR, b, c);
    to_VR(x, vrt, b);
}

void jit_vsldoi(xframe *x, int vrt, int vra, int vrb, int shb)
{
    sink *s = xframe_sink(x);
    const int a = from_VR(x, vra), b = from_VR(x, vrb);
    if (!ok({a, b})) return;
    emit_pslldq(s, a, (uint8_t)shb);
    emit_psrldq(s, b, (uint8_t)(16 - shb));
    rr(x, SSE_66, POR, a, b);
    to_VR(x, vrt, a);
}

void jit_vsplth(xframe *x, int vrt, int uim, int vrb)
{
    sink *s = xframe_sink(x);
    const int b = from_VR(x, vrb), c = xmm_reserve(), d = xmm_reserve();
    if (!ok({b, c, d})) return;
    rr(x, SSE_66, XORPD, d, d);
    emit_psrldq(s, b, (uint8_t)(14 - 2 * uim));
    emit_mov_imm32(s, HOST_R9, 0xFFFF, 0);
    emit_movq_to_xmm(s, c, HOST_R9, 0);
    rr(x, SSE_66, ANDPD, b, c);
    for (int i = 0; i < 8; i++) {
        emit_pslldq(s, d, 2);
        rr(x, SSE_66, ORPD, d, b);
    }
    to_VR(x, vrt, d);
}

void jit_vspltw(xframe *x, int vrt, int uim, int vrb)
{
    const int b = from_VR(x, vrb), a = xmm_reserve();
    if (!ok({a, b})) return;
    emit_sse_rr_ib(xframe_sink(x), SSE_66, PSHUFD, a, b, (uint8_t)((3 - uim) * 0x55));
    to_VR(x, vrt, a);
}

void jit_vspltisw(xframe *x, int vrt, int sim)
{
    sink *s = xframe_sink(x);
    const int b = xmm_reserve(), a = xmm_reserve();
    if (!ok({a, b})) return;
    const int32_t value = (int32_t)((uint32_t)sim << 27) >> 27;
    emit_mov_imm32(s, HOST_R9, (uint32_t)value, 0);
    emit_movq_to_xmm(s, b, HOST_R9, 0);
    emit_sse_rr_ib(s, SSE_66, PSHUFD, a, b, 0);
    to_VR(x, vrt, a);
}

void jit_vspltish(xframe *x, int vrt, int sim)
{
    sink *s = xframe_sink(x);
    const int b = xmm_reserve(), a = xmm_reserve();
    if (!ok({a, b})) return;
    const int32_t value = (int32_t)((uint32_t)sim << 27) >> 27;
    emit_mov_imm32(s, HOST_R9, (uint32_t)value & 0xFFFF, 0);
    emit_movq_to_xmm(s, b, HOST_R9, 0);
    emit_sse_rr_ib(s, SSE_F2, PSHUFD, b, b, 0); // pshuflw: the low four halfwords
    emit_sse_rr_ib(s, SSE_66, PSHUFD, a, b, 0); // and the dword pairs everywhere
    to_VR(x, vrt, a);
}

void jit_vspltisb(xframe *x, int vrt, int sim)
{
    sink *s = xframe_sink(x);
    const int a = xmm_reserve();
    if (!ok({a})) return;
    const uint32_t byte = (uint32_t)((int32_t)((uint32_t)sim << 27) >> 27) & 0xFF;
    emit_mov_imm32(s, HOST_R9, byte * 0x01010101u, 0);
    emit_movq_to_xmm(s, a, HOST_R9, 0);
    emit_sse_rr_ib(s, SSE_66, PSHUFD, a, a, 0);
    to_VR(x, vrt, a);
}

// Byte UIM of VRB (ISA numbering: lane 15 - UIM) in every byte.
void jit_vspltb(xframe *x, int vrt, int uim, int vrb)
{
    sink *s = xframe_sink(x);
    const int b = from_VR(x, vrb), a = xmm_reserve();
    if (!ok({a, b})) return;
    const int lane = 15 - (uim & 15);
    emit_sse_rr_ib(s, SSE_66, PEXTRW, HOST_R9, b, (uint8_t)(lane / 2));
    if (lane & 1) sink_emit_bytes(s, {0x41, 0xC1, 0xE9, 0x08}); // shr r9d, 8
    emit_and_imm32(s, HOST_R9, 0xFF, 0);
    sink_emit_bytes(s, {0x45, 0x69, 0xC9}); // imul r9d, r9d, 0x01010101
    emit_imm32(s, 0x01010101u);
    emit_movq_to_xmm(s, a, HOST_R9, 0);
    emit_sse_rr_ib(s, SSE_66, PSHUFD, a, a, 0);
    to_VR(x, vrt, a);
}

void jit_vor(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, POR, vrt, vra, vrb);
}

void jit_vsububm(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PSUBB, vrt, vra, vrb);
}

void jit_vminub(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PMINUB, vrt, vra, vrb);
}

void jit_vcmpequb(xframe *x, int vrt, int vra, int vrb, int record)
{
    sink *s = xframe_sink(x);
    const int a = from_VR(x, vra), b = from_VR(x, vrb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, PCMPEQB, a, b);
    to_VR(x, vrt, a);
    if (!record) return;
    emit_sse_rr(s, SSE_66, PMOVMSKB, HOST_RAX, a); // a bit per equal byte
    emit_cmp_imm32(s, HOST_RAX, 0xFFFF, 0);
    emit_setcc_state(s, CC_E, disp_CR_bit(24));
    sink_emit_bytes(s, {0x85, 0xC0}); // test eax, eax
    emit_setcc_state(s, CC_E, disp_CR_bit(26));
    emit_mov_imm32(s, HOST_R9, 0, 0);
    emit_base_disp32(s, {0x88}, HOST_R9, disp_CR_bit(25), JIT_THREAD, 0); // mov byte, r9b
    emit_base_disp32(s, {0x88}, HOST_R9, disp_CR_bit(27), JIT_THREAD, 0);
}

void jit_vand(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PAND, vrt, vra, vrb);
}

void jit_vxor(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PXOR, vrt, vra, vrb);
}

void jit_vadduwm(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PADDD, vrt, vra, vrb);
}

void jit_vsubuhm(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PSUBW, vrt, vra, vrb);
}

void jit_vaddudm(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PADDQ, vrt, vra, vrb);
}

// Halfword i of VRA and of VRB (ISA numbering) are lanes 7 - i: the high halfwords of the ISA are
// the upper lanes, and punpckhwd b, a interleaves them with VRA's in the odd (more significant)
// lane of each pair, which is the even ISA element.
void jit_vmrghh(xframe *x, int vrt, int vra, int vrb)
{
    const int a = from_VR(x, vra), b = from_VR(x, vrb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, PUNPCKHWD, b, a);
    to_VR(x, vrt, b);
}

void jit_vmrglh(xframe *x, int vrt, int vra, int vrb)
{
    const int a = from_VR(x, vra), b = from_VR(x, vrb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, PUNPCKLWD, b, a);
    to_VR(x, vrt, b);
}

// The low halfword of each word, VRA's words in the ISA's first four halfwords (the upper lanes):
// each word's low halfword sign-extended over the word (pslld, psrad by 16), so that packssdw
// b, a packs them without saturating.
void jit_vpkuwum(xframe *x, int vrt, int vra, int vrb)
{
    sink *s = xframe_sink(x);
    const int a = from_VR(x, vra), b = from_VR(x, vrb);
    if (!ok({a, b})) return;
    for (int r : {a, b}) {
        emit_sse_rr_ib(s, SSE_66, 0x72, 6, r, 16); // pslld r, 16
        emit_sse_rr_ib(s, SSE_66, 0x72, 4, r, 16); // psrad r, 16
    }
    rr(x, SSE_66, PACKSSDW, b, a);
    to_VR(x, vrt, b);
}

// VRA > VRB per unsigned word: both biased by 2^31 for the signed pcmpgtd.
void jit_vcmpgtuw(xframe *x, int vrt, int vra, int vrb)
{
    const int a = from_VR(x, vra), b = from_VR(x, vrb), m = xmm_reserve();
    if (!ok({a, b, m})) return;
    broadcast64(x, m, 0x8000000080000000ull);
    rr(x, SSE_66, PXOR, a, m);
    rr(x, SSE_66, PXOR, b, m);
    rr(x, SSE_66, PCMPGTD, a, b);
    to_VR(x, vrt, a);
}

void jit_vadduhs(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PADDUSW, vrt, vra, vrb, 0xFFFF);
}

void jit_vsubuhs(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_66, PSUBUSW, vrt, vra, vrb, 0);
}

// Per word: the single widened exactly, scaled by 2^UIM exactly, truncated to 64 bits; values not
// above 0 (and NaN) give 0, values past 0xFFFFFFFF give 0xFFFFFFFF; SAT when a word is
// 0xFFFFFFFF.
void jit_vctuxs(xframe *x, int vrt, int uim, int vrb)
{
    sink *s = xframe_sink(x);
    const int scale = xmm_reserve(), v = xmm_reserve(), zero = xmm_reserve();
    if (!ok({scale, v, zero})) return;
    emit_mov_imm64(s, HOST_R10, (uint64_t)(1023 + uim) << 52); // 2^UIM
    emit_movq_to_xmm(s, scale, HOST_R10, 1);
    emit_xmm_zero(s, zero);
    emit_mov_imm32(s, HOST_R10, 0, 0); // SAT of the instruction
    for (int w = 0; w < 4; w++) {
        emit_sse_mem(s, SSE_66, 0x6E, v, disp_VSR_word(32 + vrb, w), JIT_THREAD); // movd
        emit_sse_rr(s, SSE_F3, CVT, v, v);                                        // cvtss2sd
        emit_sse_rr(s, SSE_F2, MULP, v, scale);                                   // mulsd
        emit_sse_rr(s, SSE_F2, 0x2C, HOST_RAX, v, 1);                             // cvttsd2si rax
        emit_mov_imm32(s, HOST_R11, 0xFFFFFFFFu, 0);
        emit_sse_rr(s, SSE_66, 0x2F, v, zero); // comisd v, 0 (flags only)
        emit_mov_imm32(s, HOST_R9, 0, 0);
        emit_cmov_reg(s, 0x6, HOST_RAX, HOST_R9, 1); // cmovbe: not above 0, or NaN
        sink_emit1(s, 0x4C);                         // cmp rax, r11
        sink_emit1(s, 0x39);
        sink_emit1(s, 0xD8);
        emit_cmov_reg(s, 0x7, HOST_RAX, HOST_R11, 1); // cmova: saturate
        emit_cmp_imm32(s, HOST_RAX, 0xFFFFFFFFu, 0);
        emit_mov_imm32(s, HOST_R9, 1, 0);
        emit_cmov_reg(s, 0x4, HOST_R10, HOST_R9, 0); // cmove: SAT
        emit_mov_store(s, disp_VSR_word(32 + vrt, w), JIT_THREAD, HOST_RAX, 0);
    }
    emit_vscr_or(x, HOST_R10, HOST_R9);
}

void jit_vmaxuh(xframe *x, int vrt, int vra, int vrb)
{
    sink *s = xframe_sink(x);
    const int a = from_VR(x, vra), b = from_VR(x, vrb), c = xmm_reserve(), d = xmm_reserve();
    if (!ok({a, b, c, d})) return;
    rr(x, SSE_66, XORPD, d, d);
    for (int j = 0; j < 8; j++) {
        emit_sse_rr_ib(s, SSE_66, PEXTRW, HOST_R9, a, (uint8_t)j);
        emit_sse_rr_ib(s, SSE_66, PEXTRW, HOST_R11, a, (uint8_t)j);
        emit_sse_rr_ib(s, SSE_66, PEXTRW, HOST_R10, b, (uint8_t)j);
        sink_emit1(s, 0x45); // cmp r9d, r10d
        sink_emit1(s, 0x39);
        sink_emit1(s, 0xD1);
        emit_cmov_reg(s, 0x2, HOST_R11, HOST_R10, 0); // cmovb
        emit_movq_to_xmm(s, c, HOST_R11, 0);
        emit_pslldq(s, c, (uint8_t)(2 * j));
        rr(x, SSE_66, ORPD, d, c);
    }
    to_VR(x, vrt, d);
}

void jit_vmaxsw(xframe *x, int vrt, int vra, int vrb)
{
    sink *s = xframe_sink(x);
    for (int w = 0; w < 4; w++) {
        emit_vr_get_word(x, HOST_R9, vra, w);
        emit_vr_get_word(x, HOST_R10, vrb, w);
        sink_emit1(s, 0x45); // cmp r9d, r10d
        sink_emit1(s, 0x39);
        sink_emit1(s, 0xD1);
        emit_cmov_reg(s, 0xC, HOST_R9, HOST_R10, 0); // cmovl
        emit_vsr_set_word(x, 32 + vrt, w, HOST_R9);
    }
}

void jit_vsrw(xframe *x, int vrt, int vra, int vrb)
{
    sink *s = xframe_sink(x);
    const int a = from_VR(x, vra), b = from_VR(x, vrb), c = xmm_reserve(), d = xmm_reserve();
    if (!ok({a, b, c, d})) return;
    emit_xmm_zero(s, c);
    for (int j = 0; j < 4; j++) {
        emit_movq_from_xmm(s, HOST_RCX, b, 0);
        emit_movq_from_xmm(s, HOST_R9, a, 0);
        emit_and_imm32(s, HOST_RCX, 0x1F, 0);
        sink_emit1(s, 0x41); // shr r9d, cl
        sink_emit1(s, 0xD3);
        sink_emit1(s, 0xE9);
        emit_movq_to_xmm(s, d, HOST_R9, 0);
        emit_pslldq(s, d, (uint8_t)(4 * j));
        rr(x, SSE_66, POR, c, d);
        emit_psrldq(s, b, 4);
        emit_psrldq(s, a, 4);
    }
    to_VR(x, vrt, c);
}

void jit_vaddfp(xframe *x, int vrt, int vra, int vrb)
{
    vr_binary(x, SSE_NP, ADDP, vrt, vra, vrb);
}

void jit_vmaddfp(xframe *x, int vrt, int vra, int vrb, int vrc)
{
    madd_family(x, vrt, vra, vrb, vrc, false);
}

void jit_vnmsubfp(xframe *x, int vrt, int vra, int vrb, int vrc)
{
    madd_family(x, vrt, vra, vrb, vrc, true);
}

// The vector compares without their record forms (which leave through the "unknown" exit):
// b = VRB compared with VRA (pcmpeqd, or cmpltps b, a: VRA > VRB).
static void vector_compare(xframe *x, int vrt, int vra, int vrb, int record, uint32_t kind)
{
    const int a = from_VR(x, vra), b = from_VR(x, vrb);
    if (!ok({a, b})) return;
    if (record) {
        jit_exit_unknown(x, kind, 0);
        return;
    }
    if (kind == KIND_VCMPEQUW)
        rr(x, SSE_66, PCMPEQD, b, a);
    else
        emit_sse_rr_ib(xframe_sink(x), SSE_NP, CMPP, b, a, 1);
    to_VR(x, vrt, b);
}

void jit_vcmpequw(xframe *x, int vrt, int vra, int vrb, int record)
{
    vector_compare(x, vrt, vra, vrb, record, KIND_VCMPEQUW);
}

void jit_vcmpgtfp(xframe *x, int vrt, int vra, int vrb, int record)
{
    vector_compare(x, vrt, vra, vrb, record, KIND_VCMPGTFP);
}

void jit_vrefp(xframe *x, int vrt, int vrb)
{
    const int b = from_VR(x, vrb), a = xmm_reserve();
    if (!ok({a, b})) return;
    rr(x, SSE_NP, 0x53, a, b); // rcpps
    to_VR(x, vrt, a);
}

void jit_lxsdx(xframe *x, int xt, int ra, int rb, int splat)
{
    vsx_ea(x, ra, rb, false);
    jit_xlate_read(x, 15);
    jit_get_umem64(x, HOST_R11, HOST_R10);
    emit_vsr_set_dw0(x, xt, HOST_R11);
    if (splat) emit_vsr_set_dw1(x, xt, HOST_R11);
}

void jit_lxvd2x(xframe *x, int xt, int ra, int rb)
{
    vsx_vector_access(x, xt, ra, rb, false, false);
}

void jit_lxvw4x(xframe *x, int xt, int ra, int rb)
{
    vsx_vector_access(x, xt, ra, rb, true, false);
}

void jit_stxsdx(xframe *x, int xs, int ra, int rb)
{
    vsx_ea(x, ra, rb, false);
    jit_xlate_write(x, 15);
    jit_get_FPR(x, HOST_R11, xs);
    jit_put_umem64(x, HOST_R11, HOST_R10);
    jit_xlate_written(x);
}

void jit_stxvd2x(xframe *x, int xs, int ra, int rb)
{
    vsx_vector_access(x, xs, ra, rb, false, true);
}

void jit_stxvw4x(xframe *x, int xs, int ra, int rb)
{
    vsx_vector_access(x, xs, ra, rb, true, true);
}

void jit_xadddp(xframe *x, int xt, int xa, int xb, int vector)
{
    if (vector) {
        vsx_binary(x, ADDP, xt, xa, xb, 1);
        return;
    }
    sink *s = xframe_sink(x);
    const int a = emit_fpr_to_xmm(x, xa), b = emit_fpr_to_xmm(x, xb);
    if (!ok({a, b})) return;
    emit_sse_rr(s, SSE_F2, ADDP, a, b);
    emit_pslldq(s, a, 8);
    to_VSX(x, xt, a);
}

void jit_xsubdp(xframe *x, int xt, int xa, int xb, int vector)
{
    vsx_binary(x, SUBP, xt, xa, xb, vector);
}

void jit_xmuldp(xframe *x, int xt, int xa, int xb, int vector)
{
    vsx_binary(x, MULP, xt, xa, xb, vector);
}

void jit_xsdivdp(xframe *x, int xt, int xa, int xb)
{
    const int a = emit_fpr_to_xmm(x, xa), b = emit_fpr_to_xmm(x, xb);
    if (!ok({a, b})) return;
    emit_sse_rr(xframe_sink(x), SSE_F2, DIVP, a, b);
    emit_xmm_to_fpr(x, xt, a);
}

void jit_xmadddp(xframe *x, int xt, int xa, int xb, int xc, int vector)
{
    fused(x, xt, xa, xb, xc, vector, false, false);
}

void jit_xmsubdp(xframe *x, int xt, int xa, int xb, int xc, int vector)
{
    fused(x, xt, xa, xb, xc, vector, true, false);
}

void jit_xnmadddp(xframe *x, int xt, int xa, int xb, int xc, int vector)
{
    fused(x, xt, xa, xb, xc, vector, false, true);
}

void jit_xnmsubdp(xframe *x, int xt, int xa, int xb, int xc, int vector)
{
    fused(x, xt, xa, xb, xc, vector, true, true);
}

// xabsdp and the negations: each doubleword of XB with its sign cleared (negate: flipped); the
// scalar forms set doubleword 1 of XT to 0.
static void sign_bits(xframe *x, int xt, int xb, int vector, bool negate)
{
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, HOST_R10, negate ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
    auto apply = [&](int reg) {
        if (!negate) {
            emit_and_reg(s, reg, HOST_R10, 1);
            return;
        }
        sink_emit1(s, 0x4C); // xor reg, r10
        sink_emit1(s, 0x31);
        sink_emit1(s, (uint8_t)(0xD0 | (reg & 7)));
    };
    jit_get_FPR(x, HOST_RCX, xb);
    apply(HOST_RCX);
    if (vector) {
        emit_vsr_get_dw1(x, HOST_RAX, xb); // before doubleword 0 of XT changes
        apply(HOST_RAX);
    } else {
        emit_mov_imm32(s, HOST_RAX, 0, 1);
    }
    emit_vsr_set_dw1(x, xt, HOST_RAX);
    emit_vsr_set_dw0(x, xt, HOST_RCX);
}

void jit_xabsdp(xframe *x, int xt, int xb, int vector)
{
    sign_bits(x, xt, xb, vector, false);
}

void jit_xsnegdp(xframe *x, int xt, int xb)
{
    sign_bits(x, xt, xb, 0, true);
}

void jit_xvnegdp(xframe *x, int xt, int xb)
{
    sign_bits(x, xt, xb, 1, true);
}

void jit_xvcpsgndp(xframe *x, int xt, int xa, int xb)
{
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, HOST_R9, 0x8000000000000000ull);
    emit_mov_imm64(s, HOST_R10, 0x7FFFFFFFFFFFFFFFull);
    for (int dw = 0; dw < 2; dw++) {
        const int32_t a = dw ? disp_VSR_dw1(xa) : disp_VSR_dw0(xa);
        const int32_t b = dw ? disp_VSR_dw1(xb) : disp_VSR_dw0(xb);
        emit_mov_load(s, HOST_RAX, a, JIT_THREAD, 1);
        emit_and_reg(s, HOST_RAX, HOST_R9, 1);
        emit_mov_load(s, HOST_RCX, b, JIT_THREAD, 1);
        emit_and_reg(s, HOST_RCX, HOST_R10, 1);
        emit_or_reg(s, HOST_RAX, HOST_RCX, 1);
        emit_mov_store(s, dw ? disp_VSR_dw1(xt) : disp_VSR_dw0(xt), JIT_THREAD, HOST_RAX, 1);
    }
}

void jit_xscmpudp(xframe *x, int bf, int xa, int xb)
{
    sink *s = xframe_sink(x);
    const int a = emit_fpr_to_xmm(x, xa), b = emit_fpr_to_xmm(x, xb);
    if (!ok({a, b})) return;
    emit_sse_rr(s, SSE_66, 0x2E, a, b); // ucomisd
    emit_jcc(s, 0xA, exit_invalid);     // jp: unordered
    const int32_t lt = disp_CR_bit(4 * bf);
    emit_setcc_state(s, 0x2, lt);
    emit_setcc_state(s, 0x7, lt + 1);
    emit_setcc_state(s, 0x4, lt + 2);
    emit_setcc_state(s, 0xA, lt + 3);
    emit_mov_store_imm32(s, disp_turbo(pending_fpcc_field), JIT_THREAD, (uint32_t)bf, 0);
}

void jit_xxpermdi(xframe *x, int xt, int xa, int xb, int dm)
{
    const int p = (dm & 2) ? emit_vsr_dw1_to_xmm(x, xa) : emit_fpr_to_xmm(x, xa);
    const int q = (dm & 1) ? emit_vsr_dw1_to_xmm(x, xb) : emit_fpr_to_xmm(x, xb);
    if (!ok({p, q})) return;
    emit_movq_state_store(xframe_sink(x), p, disp_VSR_dw0(xt));
    emit_movq_state_store(xframe_sink(x), q, disp_VSR_dw1(xt));
}

void jit_xxsldwi(xframe *x, int xt, int xa, int xb, int shw)
{
    sink *s = xframe_sink(x);
    const int a = from_VSX(x, xa), b = from_VSX(x, xb);
    if (!ok({a, b})) return;
    emit_pslldq(s, a, (uint8_t)(4 * shw));
    emit_psrldq(s, b, (uint8_t)(16 - 4 * shw));
    emit_sse_rr(s, SSE_NP, ORPD, a, b); // orps
    to_VSX(x, xt, a);
}

void jit_xxspltw(xframe *x, int xt, int xb, int uim)
{
    const int a = from_VSX(x, xb);
    if (a < 0) return;
    emit_sse_rr_ib(xframe_sink(x), SSE_NP, SHUFPS, a, a, (uint8_t)((3 - uim) * 0x55));
    to_VSX(x, xt, a);
}

void jit_xxsel(xframe *x, int xt, int xa, int xb, int xc)
{
    const int a = from_VSX(x, xa), b = from_VSX(x, xb), c = from_VSX(x, xc);
    if (!ok({a, b, c})) return;
    rr(x, SSE_66, ANDPD, b, c);
    rr(x, SSE_66, ANDNPD, c, a);
    rr(x, SSE_66, ORPD, b, c);
    to_VSX(x, xt, b);
}

void jit_xxlnor(xframe *x, int xt, int xa, int xb)
{
    const int a = from_VSX(x, xa), b = from_VSX(x, xb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, POR, a, b);
    rr(x, SSE_66, PCMPEQD, b, b); // all ones
    rr(x, SSE_66, PXOR, a, b);
    to_VSX(x, xt, a);
}

void jit_xxlorc(xframe *x, int xt, int xa, int xb)
{
    const int a = from_VSX(x, xa), b = from_VSX(x, xb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, PANDN, a, b);   // ~a & b
    rr(x, SSE_66, PCMPEQD, b, b); // all ones
    rr(x, SSE_66, PXOR, a, b);    // ~(~a & b): a | ~b
    to_VSX(x, xt, a);
}

void jit_xxlxor(xframe *x, int xt, int xa, int xb)
{
    const int a = from_VSX(x, xa);
    if (a < 0) return;
    if (xb == xa) {
        rr(x, SSE_66, PXOR, a, a); // the common way to clear a register
    } else {
        const int b = from_VSX(x, xb);
        if (b < 0) return;
        rr(x, SSE_66, PXOR, a, b);
    }
    to_VSX(x, xt, a);
}

void jit_xxland(xframe *x, int xt, int xa, int xb)
{
    const int a = from_VSX(x, xa), b = from_VSX(x, xb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, ANDPD, a, b);
    to_VSX(x, xt, a);
}

void jit_xxlandc(xframe *x, int xt, int xa, int xb)
{
    const int a = from_VSX(x, xa), b = from_VSX(x, xb);
    if (!ok({a, b})) return;
    rr(x, SSE_66, ANDNPD, b, a); // b = ~b & a
    to_VSX(x, xt, b);
}

void jit_xxlor(xframe *x, int xt, int xa, int xb)
{
    const int a = from_VSX(x, xa);
    if (a < 0) return;
    if (xb != xa) {
        const int b = from_VSX(x, xb);
        if (b < 0) return;
        rr(x, SSE_66, ORPD, a, b);
    }
    to_VSX(x, xt, a);
}

namespace
{

// r11 = r11 as the move's form: unchanged, the low word zero-extended or sign-extended.
void extend_word(xframe *x, int form)
{
    sink *s = xframe_sink(x);
    if (form == DMOVE_WORD_ZERO)
        emit_mov_reg(s, HOST_R11, HOST_R11, 0);
    else if (form == DMOVE_WORD_ALGEBRAIC)
        jit_extend_32_to_64(x, HOST_R11);
}

} // namespace

void jit_mtvsr(xframe *x, int xt, int ra, int form)
{
    emit_get_GPR(x, HOST_R11, ra, 1);
    extend_word(x, form);
    emit_set_FPR(x, xt, HOST_R11, 0);
}

void jit_mfvsr(xframe *x, int ra, int xs, int form)
{
    jit_get_FPR(x, HOST_R11, xs);
    extend_word(x, form);
    emit_set_GPR(x, ra, HOST_R11, 1);
}
