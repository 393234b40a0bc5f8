// Scalar floating-point emitters over SSE2 and x87.
#include "translator/x86/fp_emitters.h"

#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "translator/jit_stubs.h"
#include "translator/run_boundary.h"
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

// The register number of the pending record that names no FPR (fcmpu's difference).
constexpr int NO_FPR = 33;

enum : uint8_t {
    OP_SQRT = 0x51,
    OP_ADD = 0x58,
    OP_MUL = 0x59,
    OP_CVT = 0x5A,
    OP_SUB = 0x5C,
    OP_DIV = 0x5E,
};

// a = FPR fra; a = a op FPR fb; optionally rounded to single; FRT = a with the pending record.
void binary(xframe *x, uint8_t op, int frt, int fra, int frb, int single)
{
    sink *s = xframe_sink(x);
    const int a = emit_fpr_to_xmm(x, fra);
    const int b = emit_fpr_to_xmm(x, frb);
    if (a < 0 || b < 0) return;
    emit_sse_rr(s, SSE_F2, op, a, b);
    if (single) {
        emit_sse_rr(s, SSE_F2, OP_CVT, a, a); // cvtsd2ss
        emit_sse_rr(s, SSE_F3, OP_CVT, a, a); // cvtss2sd
    }
    emit_set_FPR_from_xmm(x, frt, a, 1);
}

// rax = FPR frb; r9 = mask; rax op= r9 (21 and, 09 or, 31 xor); FRT = rax.
void sign_op(xframe *x, uint8_t op, uint64_t mask, int frt, int frb)
{
    sink *s = xframe_sink(x);
    jit_get_FPR(x, HOST_RAX, frb);
    emit_mov_imm64(s, HOST_R9, mask);
    sink_emit1(s, 0x4C); // REX.W R: r9 as the source
    sink_emit1(s, op);
    sink_emit1(s, 0xC8); // ModRM 11 001 000
    jit_set_FPR(x, frt, HOST_RAX, 0);
}

// The high word of fctiwz's result, as the interpreter forms it from the processor options.
enum class WordHigh { SIGN, ONES_FFF8, ONES_7FF8, DOUBLED, UNKNOWN };

// The machine's processors must agree, since a translation serves all of them; an option that
// makes the high word depend on the operand's sign (TARVIS_FLOAT) is left to the interpreter.
WordHigh word_high(xframe *x)
{
    MCM *chip = xframe_mcm(x);
    GenericMachine *machine = chip ? chip->machine : nullptr;
    const int32_t count = GenericMachine__ProcessorCount(machine);
    WordHigh shape = WordHigh::UNKNOWN;
    for (int32_t n = 0; n < count; n++) {
        const ProcessorState *processor = GenericMachine__Processor(machine, n);
        if (!processor || processor->options[PO_TARVIS_FLOAT]) return WordHigh::UNKNOWN;
        WordHigh mine = processor->options[PO_FCTIW_SETS_RT0_31]   ? WordHigh::ONES_FFF8
                        : processor->options[PO_FCTIW_SETS_RT1_31] ? WordHigh::ONES_7FF8
                        : processor->options[PO_FCTIW_DOUBLES]     ? WordHigh::DOUBLED
                                                                   : WordHigh::SIGN;
        if (n > 0 && mine != shape) return WordHigh::UNKNOWN;
        shape = mine;
    }
    return shape;
}

// Conversion toward zero to a signed integer of 32 or 64 bits in rax, saturating as the
// architecture does: cvttsd2si answers the "integer indefinite" (the most negative integer) for a
// NaN and for every value out of range, which is right for a NaN and values below the range;
// values at or above 2^31 (2^63) take the largest integer instead. A word is left in eax.
void truncate(xframe *x, int frb, int wide)
{
    sink *s = xframe_sink(x);
    const int b = emit_fpr_to_xmm(x, frb);
    const int limit = xmm_reserve();
    if (b < 0 || limit < 0) return;
    emit_sse_rr(s, SSE_F2, 0x2C, HOST_RAX, b, wide);                                  // cvttsd2si
    emit_mov_imm64(s, HOST_R9, wide ? 0x43E0000000000000ull : 0x41E0000000000000ull); // 2^63 or 2^31
    emit_movq_to_xmm(s, limit, HOST_R9, 1);
    emit_sse_rr(s, SSE_66, 0x2F, b, limit); // comisd b, limit: CF clear when b >= limit (not NaN)
    emit_mov_imm64(s, HOST_R9, wide ? 0x7FFFFFFFFFFFFFFFull : 0x7FFFFFFFull);
    emit_cmov_reg(s, 0x3, HOST_RAX, HOST_R9, wide); // cmovae
}

// FRA x FRC + FRB or FRA x FRC - FRB (subtract), rounded once by the host's fused multiply-add in
// the rounding mode of the run, then negated for fnmadd and fnmsub (after the rounding, as the
// architecture does, so that a directed rounding mode rounds the magnitude the same way). A NaN
// result (a NaN operand or an invalid operation, whose NaN the architecture chooses and quiets by
// its own rules) leaves for the interpreter before anything is written. A single form rounds the
// double result to single: that gives the once-rounded single unless the double is exactly halfway
// between two singles (the exact value may lie on either side of it) or below the smallest normal
// single (where the single's spacing is coarser); those leave for the interpreter too.
void fused(xframe *x, int frt, int fra, int frb, int frc, int single, bool subtract, bool negate)
{
    sink *s = xframe_sink(x);
    if (!turbo_host_has_FMA) {
        emit_jmp(s, exit_fp);
        return;
    }
    const int t = emit_fpr_to_xmm(x, frb);
    const int a = emit_fpr_to_xmm(x, fra);
    const int c = emit_fpr_to_xmm(x, frc);
    if (t < 0 || a < 0 || c < 0) return;
    emit_vex_fma231(s, subtract ? FMA_SD_SUB : FMA_SD_ADD, t, a, c);
    emit_sse_rr(s, SSE_66, 0x2E, t, t); // ucomisd t, t: PF for a NaN
    emit_jcc(s, CC_P, exit_fp);
    if (single) {
        emit_movq_from_xmm(s, HOST_RAX, t, 1);
        emit_mov_reg(s, HOST_RCX, HOST_RAX, 0);
        emit_and_imm32(s, HOST_RCX, 0x1FFFFFFF, 0); // the 29 fraction bits a single drops
        emit_cmp_imm32(s, HOST_RCX, 0x10000000, 0); // exactly half a single's unit
        emit_jcc(s, CC_E, exit_fp);
        sink_emit_bytes(s, {0x48, 0x01, 0xC0});                       // add rax, rax: the magnitude, shifted
        sink_emit_bytes(s, {0x48, 0x83, 0xE8, 0x01});                 // sub rax, 1: zero wraps to the top
        emit_mov_imm64(s, HOST_R9, (0x3810000000000000ull << 1) - 1); // below 2^-126
        sink_emit_bytes(s, {0x4C, 0x39, 0xC8});                       // cmp rax, r9
        emit_jcc(s, CC_B, exit_fp);
        emit_sse_rr(s, SSE_F2, OP_CVT, t, t); // cvtsd2ss
        emit_sse_rr(s, SSE_F3, OP_CVT, t, t); // cvtss2sd
    }
    if (negate) {
        emit_mov_imm64(s, HOST_R9, 0x8000000000000000ull);
        emit_movq_to_xmm(s, a, HOST_R9, 1);
        emit_sse_rr(s, SSE_66, 0x57, t, a); // xorpd t, a
    }
    emit_set_FPR_from_xmm(x, frt, t, 1);
}

} // namespace

void jit_fadd(xframe *x, int frt, int fra, int frb, int single)
{
    binary(x, OP_ADD, frt, fra, frb, single);
}

void jit_fsub(xframe *x, int frt, int fra, int frb, int single)
{
    binary(x, OP_SUB, frt, fra, frb, single);
}

void jit_fmul(xframe *x, int frt, int fra, int frc, int single)
{
    binary(x, OP_MUL, frt, fra, frc, single);
}

void jit_fdiv(xframe *x, int frt, int fra, int frb)
{
    binary(x, OP_DIV, frt, fra, frb, 0);
}

void jit_fsqrt(xframe *x, int frt, int frb)
{
    const int b = emit_fpr_to_xmm(x, frb);
    if (b < 0) return;
    emit_sse_rr(xframe_sink(x), SSE_F2, OP_SQRT, b, b);
    emit_set_FPR_from_xmm(x, frt, b, 1);
}

void jit_fre(xframe *x, int frt, int frb)
{
    sink *s = xframe_sink(x);
    const int b = emit_fpr_to_xmm(x, frb);
    const int t = xmm_reserve();
    if (b < 0 || t < 0) return;
    emit_movq_state_load(s, t, disp_turbo(one));
    emit_sse_rr(s, SSE_F2, OP_DIV, t, b);
    emit_set_FPR_from_xmm(x, frt, t, 1);
}

void jit_frsp(xframe *x, int frt, int frb)
{
    sink *s = xframe_sink(x);
    const int b = emit_fpr_to_xmm(x, frb);
    if (b < 0) return;
    emit_sse_rr(s, SSE_F2, OP_CVT, b, b);
    emit_sse_rr(s, SSE_F3, OP_CVT, b, b);
    emit_set_FPR_from_xmm(x, frt, b, 1);
}

void jit_fcfid(xframe *x, int frt, int frb)
{
    sink *s = xframe_sink(x);
    const int t = xmm_reserve();
    if (t < 0) return;
    jit_get_FPR(x, HOST_RAX, frb);
    emit_sse_rr(s, SSE_F2, 0x2A, t, HOST_RAX, 1); // cvtsi2sd t, rax
    emit_set_FPR_from_xmm(x, frt, t, 1);
}

bool jit_fctiwz_translates(xframe *x)
{
    return word_high(x) != WordHigh::UNKNOWN;
}

void jit_fctiwz(xframe *x, int frt, int frb)
{
    sink *s = xframe_sink(x);
    truncate(x, frb, 0);
    switch (word_high(x)) {
    case WordHigh::ONES_FFF8:
    case WordHigh::ONES_7FF8: // eax is zero-extended: or in the high word
        emit_mov_imm64(s, HOST_R9,
                       word_high(x) == WordHigh::ONES_FFF8 ? 0xFFF8000000000000ull : 0x7FF8000000000000ull);
        sink_emit_bytes(s, {0x4C, 0x09, 0xC8}); // or rax, r9
        break;
    case WordHigh::DOUBLED:
        emit_mov_reg(s, HOST_R9, HOST_RAX, 1);
        jit_rotate_left_imm(x, HOST_R9, 32, 1);
        sink_emit_bytes(s, {0x4C, 0x09, 0xC8}); // or rax, r9
        break;
    default:
        jit_extend_32_to_64(x, HOST_RAX);
        break;
    }
    jit_set_FPR(x, frt, HOST_RAX, 0);
}

void jit_fctidz(xframe *x, int frt, int frb)
{
    truncate(x, frb, 1);
    jit_set_FPR(x, frt, HOST_RAX, 0);
}

void jit_fmadd(xframe *x, int frt, int fra, int frb, int frc, int single)
{
    fused(x, frt, fra, frb, frc, single, false, false);
}

void jit_fmsub(xframe *x, int frt, int fra, int frb, int frc, int single)
{
    fused(x, frt, fra, frb, frc, single, true, false);
}

void jit_fnmadd(xframe *x, int frt, int fra, int frb, int frc, int single)
{
    fused(x, frt, fra, frb, frc, single, false, true);
}

void jit_fnmsub(xframe *x, int frt, int fra, int frb, int frc, int single)
{
    fused(x, frt, fra, frb, frc, single, true, true);
}

void jit_fcmpu(xframe *x, int bf, int fra, int frb)
{
    sink *s = xframe_sink(x);
    const int a = emit_fpr_to_xmm(x, fra);
    const int b = emit_fpr_to_xmm(x, frb);
    if (a < 0 || b < 0) return;
    emit_sse_rr(s, SSE_66, 0x2E, a, b); // ucomisd
    sink_emit1(s, 0x0F);                // setnp al
    sink_emit1(s, 0x9B);
    sink_emit1(s, 0xC0);
    const int32_t lt = disp_CR_bit(4 * bf), gt = lt + 1, eq = lt + 2, so = lt + 3;
    emit_setcc_state(s, 0x2, lt); // setb
    emit_setcc_state(s, 0x7, gt); // seta
    emit_setcc_state(s, 0x4, eq); // sete
    emit_setcc_state(s, 0xA, so); // setp
    emit_and_state_byte(s, lt, HOST_RAX);
    emit_and_state_byte(s, gt, HOST_RAX);
    emit_and_state_byte(s, eq, HOST_RAX);
    emit_sse_rr(s, SSE_F2, OP_SUB, a, b);
    set_fprf_from_xmm(x, NO_FPR, a);
}

void jit_fsel(xframe *x, int frt, int fra, int frb, int frc)
{
    sink *s = xframe_sink(x);
    const int a = emit_fpr_to_xmm(x, fra);
    const int b = emit_fpr_to_xmm(x, frb);
    const int c = emit_fpr_to_xmm(x, frc);
    const int m = xmm_reserve();
    if (a < 0 || b < 0 || c < 0 || m < 0) return;
    emit_sse_rr(s, SSE_66, 0x57, m, m);       // xorpd m, m
    emit_sse_rr_ib(s, SSE_F2, 0xC2, m, a, 2); // cmplesd m, a: 0.0 <= FRA
    emit_sse_rr(s, SSE_66, 0x54, c, m);       // andpd c, m
    emit_sse_rr(s, SSE_66, 0x55, m, b);       // andnpd m, b
    emit_sse_rr(s, SSE_66, 0x56, c, m);       // orpd c, m
    emit_set_FPR_from_xmm(x, frt, c, 0);
}

void jit_fabs(xframe *x, int frt, int frb)
{
    sign_op(x, 0x21, 0x7FFFFFFFFFFFFFFFull, frt, frb);
}

void jit_fnabs(xframe *x, int frt, int frb)
{
    sign_op(x, 0x09, 0x8000000000000000ull, frt, frb);
}

void jit_fneg(xframe *x, int frt, int frb)
{
    sign_op(x, 0x31, 0x8000000000000000ull, frt, frb);
}

void jit_fmr(xframe *x, int frt, int frb)
{
    jit_get_FPR(x, HOST_RAX, frb);
    jit_set_FPR(x, frt, HOST_RAX, 0);
}

void jit_mffs(xframe *x, int frt)
{
    sink *s = xframe_sink(x);
    jit_callout(s, -1, reinterpret_cast<const void *>(&turbo_update_FPSCR));
    emit_mov_load(s, HOST_RAX, disp_FPSCR(), JIT_THREAD, 0);
    jit_set_FPR(x, frt, HOST_RAX, 0);
}

void jit_lfs(xframe *x, int frt)
{
    sink *s = xframe_sink(x);
    jit_xlate_read(x, 3);
    jit_get_umem32(x, HOST_RAX, jit_temp1());
    const int t = xmm_reserve();
    if (t < 0) return;
    emit_movq_to_xmm(s, t, HOST_RAX, 0);  // movd t, eax
    emit_sse_rr(s, SSE_F3, OP_CVT, t, t); // cvtss2sd
    emit_set_FPR_from_xmm(x, frt, t, 0);
}

void jit_stfs(xframe *x, int addr, int frs)
{
    sink *s = xframe_sink(x);
    emit_x87_mem(s, 0xDD, 0, disp_FPR(frs), JIT_THREAD); // fld qword
    emit_x87_mem(s, 0xD9, 3, 0, addr);                   // fstp dword [addr + 0]
    // The host-order word into the page's byte order.
    insn_template t{};
    t.opcode[0] = 0x8B;
    set_modrm_base_indirect(&t, HOST_RAX, addr, 0);
    emit_insn(&t, s);
    swap_emitter(s, HOST_RAX, 0);
    t = insn_template{};
    t.opcode[0] = 0x89;
    set_modrm_base_indirect(&t, HOST_RAX, addr, 0);
    emit_insn(&t, s);
}
