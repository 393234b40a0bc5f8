// SSE and x87 encodings for the floating-point and vector emitters.
#include "translator/x86/sse.h"

#include "translator/x86/encoder.h"
#include "translator/x86/host_regs.h"

namespace
{

// The template for 0F op, or 0F op op2 when op2 is not negative; last_opcode is the index of the
// final opcode byte, not a count. ModRM and REX stay zero for the caller to fill.
insn_template two_byte(uint8_t op, int op2)
{
    insn_template t{};
    t.opcode[0] = 0x0F;
    t.opcode[1] = op;
    t.last_opcode = 1;
    if (op2 >= 0) {
        t.opcode[2] = (uint8_t)op2;
        t.last_opcode = 2;
    }
    return t;
}

// Goes out before emit_insn because a REX byte counts only directly ahead of the opcode; SSE_NP
// emits nothing.
void prefix(sink *s, uint8_t p)
{
    if (p) sink_emit1(s, p);
}

// In the 0F 73 group ModRM.reg selects the shift and the register sits in rm, so its high bit goes
// to REX.B. For example psllq xmm9, 4 is 66 41 0F 73 F1 04.
void shift_imm(sink *s, int ext, int xmm, uint8_t imm)
{
    insn_template t = two_byte(0x73, -1);
    t.has_modrm = 1;
    t.modrm = (uint8_t)(0xC0 | ext << 3 | (xmm & 7));
    if (xmm & 8) t.rex |= REX_B;
    sink_emit1(s, 0x66);
    emit_insn(&t, s);
    sink_emit1(s, imm);
}

} // namespace

void emit_sse_rr(sink *s, uint8_t p, uint8_t op, int reg, int rm, int rexw, int op2)
{
    insn_template t = two_byte(op, op2);
    t.has_modrm = 1;
    t.modrm = (uint8_t)(0xC0 | (reg & 7) << 3 | (rm & 7));
    if (reg & 8) t.rex |= REX_R;
    if (rm & 8) t.rex |= REX_B;
    if (rexw) t.rex |= REX_W;
    prefix(s, p);
    emit_insn(&t, s);
}

// VEX itself carries the 66 prefix, the 0F 38 map and the REX bits, so emit_insn is bypassed. For
// example FMA_SD_ADD with registers 1, 2, 3 gives C4 E2 E9 B9 CB.
void emit_vex_fma231(sink *s, uint8_t op, int dst, int src2, int src3)
{
    // Three-byte VEX: inverted R and B, X clear (inverted 1), map 0F38; W1, inverted vvvv, L0, pp 66.
    const uint8_t r = (dst & 8) ? 0 : 0x80, b = (src3 & 8) ? 0 : 0x20;
    sink_emit1(s, 0xC4);
    sink_emit1(s, (uint8_t)(r | 0x40 | b | 0x02));
    sink_emit1(s, (uint8_t)(0x80 | (~src2 & 15) << 3 | 0x01));
    sink_emit1(s, op);
    sink_emit1(s, (uint8_t)(0xC0 | (dst & 7) << 3 | (src3 & 7)));
}

void emit_sse_rr_ib(sink *s, uint8_t p, uint8_t op, int reg, int rm, uint8_t imm8)
{
    emit_sse_rr(s, p, op, reg, rm);
    sink_emit1(s, imm8);
}

void emit_sse_mem(sink *s, uint8_t p, uint8_t op, int reg, int32_t disp32, int base, int rexw)
{
    insn_template t = two_byte(op, -1);
    set_modrm_base_disp32(&t, reg, disp32, base, rexw);
    prefix(s, p);
    emit_insn(&t, s);
}

void emit_pslldq(sink *s, int xmm, uint8_t bytes)
{
    shift_imm(s, 7, xmm, bytes);
}

void emit_psrldq(sink *s, int xmm, uint8_t bytes)
{
    shift_imm(s, 3, xmm, bytes);
}

void emit_psllq(sink *s, int xmm, uint8_t bits)
{
    shift_imm(s, 6, xmm, bits);
}

void emit_xmm_zero(sink *s, int xmm)
{
    emit_sse_rr(s, SSE_66, 0xEF, xmm, xmm);
}

// The XMM register takes the reg field in both directions; the opcode, 6E or 7E, decides which way
// the data moves.
void emit_movq_to_xmm(sink *s, int xmm, int reg, int wide)
{
    emit_sse_rr(s, SSE_66, 0x6E, xmm, reg, wide);
}

void emit_movq_from_xmm(sink *s, int reg, int xmm, int wide)
{
    emit_sse_rr(s, SSE_66, 0x7E, xmm, reg, wide);
}

// This form also clears the upper 64 bits of the register.
void emit_movq_state_load(sink *s, int xmm, int32_t disp32)
{
    emit_sse_mem(s, SSE_F3, 0x7E, xmm, disp32, JIT_THREAD);
}

void emit_movq_state_store(sink *s, int xmm, int32_t disp32)
{
    emit_sse_mem(s, SSE_66, 0xD6, xmm, disp32, JIT_THREAD);
}

void emit_movdqu_state_load(sink *s, int xmm, int32_t disp32)
{
    emit_sse_mem(s, SSE_F3, 0x6F, xmm, disp32, JIT_THREAD);
}

// stmxcsr and ldmxcsr share opcode 0F AE; the reg field, 3 or 2, tells them apart.
void emit_stmxcsr(sink *s, int32_t disp32)
{
    emit_sse_mem(s, SSE_NP, 0xAE, 3, disp32, JIT_THREAD);
}

void emit_ldmxcsr(sink *s, int32_t disp32)
{
    emit_sse_mem(s, SSE_NP, 0xAE, 2, disp32, JIT_THREAD);
}

void emit_x87_mem(sink *s, uint8_t op, int ext, int32_t disp32, int base)
{
    insn_template t{};
    t.opcode[0] = op;
    t.last_opcode = 0;
    set_modrm_base_disp32(&t, ext, disp32, base, 0);
    emit_insn(&t, s);
}

void emit_setcc_state(sink *s, int cc, int32_t disp32)
{
    insn_template t = two_byte((uint8_t)(0x90 + cc), -1);
    set_modrm_base_disp32(&t, 0, disp32, JIT_THREAD, 0);
    emit_insn(&t, s);
}

// Without a REX prefix, register numbers 4 to 7 would mean ah, ch, dh and bh. The and also
// overwrites the host flags, so a setcc needing them must come first.
void emit_and_state_byte(sink *s, int32_t disp32, int reg8)
{
    insn_template t{};
    t.opcode[0] = 0x20;
    t.last_opcode = 0;
    set_modrm_base_disp32(&t, reg8, disp32, JIT_THREAD, 0);
    emit_insn(&t, s);
}

// With wide 0 the upper half of dst is cleared even when the condition is false.
void emit_cmov_reg(sink *s, int cc, int dst, int src, int wide)
{
    insn_template t = two_byte((uint8_t)(0x40 + cc), -1);
    t.has_modrm = 1;
    t.modrm = (uint8_t)(0xC0 | (dst & 7) << 3 | (src & 7));
    if (dst & 8) t.rex |= REX_R;
    if (src & 8) t.rex |= REX_B;
    if (wide) t.rex |= REX_W;
    emit_insn(&t, s);
}
