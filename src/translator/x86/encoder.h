// The x86-64 instruction encoder: emit_insn turns one filled-in insn_template into the bytes of one
// instruction on a sink, the operand builders fill templates for [base + disp32],
// [base + index * scale + disp32], [base] and [base + index], and the fixed emitters produce the
// exact encodings of the instructions translated code uses again and again (moves, immediates,
// additions, jumps, byte swaps, pushes and pops, barriers). The jit_ forms take the xframe under
// translation and use its machine width. Legacy prefixes go before emit_insn and immediates after
// it, both appended by the caller. The builders and the common fixed emitters are inline: each
// gathers its instruction's bytes and hands them to the sink at once.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "translator/x86/sink.h"

struct xframe;

// Host registers by encoding number; XMM registers use the same numbers.
enum : int {
    HOST_RAX = 0,
    HOST_RCX = 1,
    HOST_RDX = 2,
    HOST_RBX = 3,
    HOST_RSP = 4,
    HOST_RBP = 5,
    HOST_RSI = 6,
    HOST_RDI = 7,
    HOST_R8 = 8,
    HOST_R9 = 9,
    HOST_R10 = 10,
    HOST_R11 = 11,
    HOST_R12 = 12,
    HOST_R13 = 13,
    HOST_R14 = 14,
    HOST_R15 = 15,
};

// The low nibble of a REX prefix.
enum : uint8_t { REX_B = 1, REX_X = 2, REX_R = 4, REX_W = 8 };

// One instruction to encode; start from a zeroed template (the builders only OR into rex).
struct insn_template {
    uint8_t opcode[4];
    int32_t last_opcode; // index of the last opcode byte emitted; negative: none
    uint8_t rex;
    int32_t has_modrm;
    uint8_t modrm;
    int32_t has_sib;
    uint8_t sib;
    int32_t disp_size; // 1: 8-bit, 4: 32-bit, anything else: none
    int32_t disp;
};

namespace encoder_detail
{
constexpr uint8_t rex_if(int wide, int r_reg, int b_reg)
{
    return (uint8_t)((wide ? REX_W : 0) | (r_reg >= 8 ? REX_R : 0) | (b_reg >= 8 ? REX_B : 0));
}
inline bool valid_register(int r)
{
    return r >= 0 && r <= 15;
}
// jmp target for a jump whose first byte goes at `at`: rel32 within reach, else mov rax, target;
// jmp rax.
template <class Bytes> inline void put_jmp(Bytes &o, uint64_t at, uint64_t target)
{
    const int64_t rel = (int64_t)(target - (at + 5));
    if (rel >= INT32_MIN && rel <= INT32_MAX) {
        o.put(0xE9);
        o.put32((uint32_t)rel);
    } else {
        o.put(0x48);
        o.put(0xB8);
        o.put64(target);
        o.put(0xFF);
        o.put(0xE0);
    }
}
// A REX prefix only when a bit is set.
template <class Bytes> inline void put_rex(Bytes &o, uint8_t bits)
{
    if (bits) o.put(0x40 | bits);
}
// [REX] opcode ModRM(c0 | ext << 3 | low(r)) for the register forms with an opcode extension.
template <class Bytes> inline void put_reg_ext(Bytes &o, uint8_t opcode, int ext, int r, int wide)
{
    put_rex(o, rex_if(wide, 0, r));
    o.put(opcode);
    o.put(0xC0 | ext << 3 | (r & 7));
}
// [REX] opcode ModRM(c0 | low(reg) << 3 | low(rm)).
template <class Bytes> inline void put_reg_reg(Bytes &o, uint8_t opcode, int reg, int rm, int wide)
{
    put_rex(o, rex_if(wide, reg, rm));
    o.put(opcode);
    o.put(0xC0 | (reg & 7) << 3 | (rm & 7));
}
// [REX] opcode ModRM(mod 10, reg, base) [SIB 0x24] disp32.
template <class Bytes>
inline void put_base_disp32(Bytes &o, uint8_t opcode, int reg, int32_t disp, int base, int wide)
{
    put_rex(o, rex_if(wide, reg, base));
    o.put(opcode);
    o.put(0x80 | (reg & 7) << 3 | (base & 7));
    if ((base & 7) == 4) o.put(0x24);
    o.put32((uint32_t)disp);
}
// [REX] 81 /ext r, imm32: the arithmetic group with a 32-bit immediate.
inline void emit_group1_imm32(sink *s, int ext, int r, uint32_t imm32, int wide)
{
    sink_bytes o;
    put_reg_ext(o, 0x81, ext, r, wide);
    o.put32(imm32);
    o.to(s);
}
// [REX] opcode ModRM(c0 | low(reg) << 3 | low(rm)).
inline void emit_reg_reg(sink *s, uint8_t opcode, int reg, int rm, int wide)
{
    sink_bytes o;
    put_reg_reg(o, opcode, reg, rm, wide);
    o.to(s);
}
// [REX] opcode ModRM(mod 10, reg, base) [SIB 0x24] disp32, then an optional 32-bit immediate.
inline void emit_mem(sink *s, uint8_t opcode, int reg, int32_t disp32, int base, int wide, bool imm,
                     uint32_t imm32)
{
    sink_bytes o;
    put_rex(o, rex_if(wide, reg, base));
    o.put(opcode);
    o.put(0x80 | (reg & 7) << 3 | (base & 7));
    if ((base & 7) == 4) o.put(0x24);
    o.put32((uint32_t)disp32);
    if (imm) o.put32(imm32);
    o.to(s);
}
} // namespace encoder_detail

// REX (when any bit is set), opcode bytes, ModRM, SIB, displacement. Checks nothing.
inline void emit_insn(const insn_template *t, sink *s)
{
    sink_bytes o;
    encoder_detail::put_rex(o, t->rex);
    for (int i = 0; i <= t->last_opcode && i < 4; i++)
        o.put(t->opcode[i]);
    if (t->has_modrm) o.put(t->modrm);
    if (t->has_sib) o.put(t->sib);
    if (t->disp_size == 1)
        o.put((uint32_t)t->disp);
    else if (t->disp_size == 4)
        o.put32((uint32_t)t->disp);
    o.to(s);
}

// [base + disp32] with a 32-bit displacement always (mod 10); SIB 0x24 for an rsp or r12 base.
inline void set_modrm_base_disp32(insn_template *t, int reg, int32_t disp32, int base, int wide)
{
    t->has_modrm = 1;
    t->modrm = (uint8_t)(0x80 | (reg & 7) << 3 | (base & 7));
    t->rex |= encoder_detail::rex_if(wide, reg, base);
    if ((base & 7) == 4) {
        t->has_sib = 1;
        t->sib = 0x24;
    }
    t->disp_size = 4;
    t->disp = disp32;
}
// [REX] opcode bytes, ModRM(mod 10, reg, base) disp32: emitted at once.
inline void emit_base_disp32(sink *s, std::initializer_list<uint8_t> opcode, int reg, int32_t disp, int base,
                             int wide)
{
    sink_bytes o;
    encoder_detail::put_rex(o, encoder_detail::rex_if(wide, reg, base));
    int i = 0;
    for (uint8_t b : opcode)
        if (i++ < 4) o.put(b);
    o.put(0x80 | (reg & 7) << 3 | (base & 7));
    if ((base & 7) == 4) o.put(0x24);
    o.put32((uint32_t)disp);
    o.to(s);
}
// [base + index * 2^scale + disp32]; index 4 means none.
inline void set_modrm_sib_disp32(insn_template *t, int reg, int32_t disp32, int scale, int index, int base,
                                 int wide)
{
    t->has_modrm = 1;
    t->modrm = (uint8_t)(0x84 | (reg & 7) << 3);
    t->rex |= encoder_detail::rex_if(wide, reg, base) | (index >= 8 ? REX_X : 0);
    t->has_sib = 1;
    t->sib = (uint8_t)(scale << 6 | (index & 7) << 3 | (base & 7));
    t->disp_size = 4;
    t->disp = disp32;
}
// [base] without displacement: mod 00, or an 8-bit zero displacement for an rbp/r13 base and
// SIB 0x24 with it for an rsp/r12 base.
void set_modrm_base_indirect(insn_template *t, int reg, int base, int wide);
// [base + index] without displacement (scale 1); an rbp/r13 base takes an 8-bit zero displacement.
void set_modrm_base_index(insn_template *t, int reg, int base, int index, int wide);

// Fixed emitters (register numbers 0 to 15).
inline void emit_imm32(sink *s, uint32_t value)
{
    sink_bytes o;
    o.put32(value);
    o.to(s);
}
inline void emit_mov_imm64(sink *s, int r, uint64_t imm64)
{
    if (!encoder_detail::valid_register(r)) return;
    sink_bytes o;
    o.put(r < 8 ? 0x48 : 0x49);
    o.put(0xB8 + (r & 7));
    o.put64(imm64);
    o.to(s);
}
inline void emit_mov_imm32(sink *s, int r, uint32_t imm32, int wide)
{
    if (!encoder_detail::valid_register(r)) return;
    sink_bytes o;
    if (wide) {
        // mov r/m64, imm32: sign-extended to 64 bits
        o.put(r < 8 ? 0x48 : 0x49);
        o.put(0xC7);
        o.put(0xC0 + (r & 7));
    } else {
        // mov r32, imm32: zero-extends into the 64-bit register
        if (r >= 8) o.put(0x41);
        o.put(0xB8 + (r & 7));
    }
    o.put32(imm32);
    o.to(s);
}
inline void emit_add_imm32(sink *s, int r, uint32_t imm32, int wide)
{
    if (!encoder_detail::valid_register(r)) return;
    if (r != HOST_RAX) {
        encoder_detail::emit_group1_imm32(s, 0, r, imm32, wide);
        return;
    }
    sink_bytes o;
    if (wide) o.put(0x48);
    o.put(0x05); // add eax/rax, imm32
    o.put32(imm32);
    o.to(s);
}
inline void emit_add_imm8(sink *s, int r, int8_t imm8, int wide)
{
    sink_bytes o;
    encoder_detail::put_reg_ext(o, 0x83, 0, r, wide);
    o.put((uint8_t)imm8);
    o.to(s);
}
inline void emit_and_imm32(sink *s, int r, uint32_t imm32, int wide)
{
    encoder_detail::emit_group1_imm32(s, 4, r, imm32, wide);
}
inline void emit_cmp_imm32(sink *s, int r, uint32_t imm32, int wide)
{
    encoder_detail::emit_group1_imm32(s, 7, r, imm32, wide);
}
inline void emit_mov_reg(sink *s, int dst, int src, int wide)
{
    encoder_detail::emit_reg_reg(s, 0x8B, dst, src, wide);
}
inline void emit_or_reg(sink *s, int dst, int src, int wide)
{
    encoder_detail::emit_reg_reg(s, 0x09, src, dst, wide);
}
inline void emit_add_reg(sink *s, int dst, int src, int wide)
{
    encoder_detail::emit_reg_reg(s, 0x01, src, dst, wide);
}
inline void emit_sub_reg(sink *s, int dst, int src, int wide)
{
    encoder_detail::emit_reg_reg(s, 0x29, src, dst, wide);
}
// and dst, src; not r.
inline void emit_and_reg(sink *s, int dst, int src, int wide)
{
    encoder_detail::emit_reg_reg(s, 0x21, src, dst, wide);
}
inline void emit_not_reg(sink *s, int r, int wide)
{
    sink_bytes o;
    encoder_detail::put_reg_ext(o, 0xF7, 2, r, wide);
    o.to(s);
}
inline void emit_mov_load(sink *s, int r, int32_t disp32, int base, int wide)
{
    encoder_detail::emit_mem(s, 0x8B, r, disp32, base, wide, false, 0);
}
inline void emit_mov_store(sink *s, int32_t disp32, int base, int r, int wide)
{
    encoder_detail::emit_mem(s, 0x89, r, disp32, base, wide, false, 0);
}
inline void emit_mov_store_imm32(sink *s, int32_t disp32, int base, uint32_t imm32, int wide)
{
    encoder_detail::emit_mem(s, 0xC7, 0, disp32, base, wide, true, imm32);
}
// Conditional load from the thread state: cmovcc r, [rbx + disp32] (cc is the x86 condition 0-15).
inline void emit_cmov_load(sink *s, int cc, int r, int32_t disp32, int wide)
{
    emit_base_disp32(s, {0x0F, (uint8_t)(0x40 + (cc & 15))}, r, disp32, HOST_RBX, wide);
}
inline void emit_bswap(sink *s, int r, int wide)
{
    sink_bytes o;
    encoder_detail::put_rex(o, encoder_detail::rex_if(wide, 0, r));
    o.put(0x0F);
    o.put(0xC8 + (r & 7));
    o.to(s);
}
// xchg al, ah: swaps the two low bytes of rax.
void emit_bswap16(sink *s);
inline void emit_push(sink *s, int r)
{
    if (!encoder_detail::valid_register(r)) return;
    sink_bytes o;
    if (r >= 8) o.put(0x41);
    o.put(0x50 + (r & 7));
    o.to(s);
}
inline void emit_pop(sink *s, int r)
{
    if (!encoder_detail::valid_register(r)) return;
    sink_bytes o;
    if (r >= 8) o.put(0x41);
    o.put(0x58 + (r & 7));
    o.to(s);
}
// jmp rel32 when the target is within reach of the 5-byte form, else mov rax, target; jmp rax.
void emit_jmp(sink *s, uint64_t target);
// Writes (cursor - at) into the four bytes that end at host address at (a forward branch's rel32).
inline void resolve_reference_here(sink *s, uint64_t at)
{
    const uint32_t distance = (uint32_t)(sink_xpc(s) - at);
    memcpy(reinterpret_cast<void *>(at - 4), &distance, 4); // little-endian host
}

// The same in the xframe's machine width.
void jit_get_uimm64(xframe *x, int r, uint64_t imm64);
void jit_get_simm32(xframe *x, int r, int32_t imm32);
void jit_get_simm16(xframe *x, int r, int16_t imm16);
void jit_add_simm32(xframe *x, int r, int32_t imm32);
// or r, imm16 with the immediate zero-extended to 32 bits.
void jit_or_uimm16(xframe *x, int r, uint16_t imm16);
// t = imm32 (zero-extended); or r, t.
void jit_or_uimm32(xframe *x, int r, uint32_t imm32, int t);
// rax = imm64; and r, rax.
void jit_and_uimm64(xframe *x, int r, uint64_t imm64);
void jit_get_zero(xframe *x, int r);
void jit_rotate_left_imm(xframe *x, int r, uint8_t count, int wide);
void jit_mov(xframe *x, int dst, int src);
void jit_add_temps(xframe *x, int dst, int src);
// movsxd r, r32.
void jit_extend_32_to_64(xframe *x, int r);
// jmp r14: continue at the guest PC in rsi through the fetch routine.
void jit_gotoi(xframe *x);
void jit_store_barrier(xframe *x);
void jit_load_barrier(xframe *x);
void jit_isync(xframe *x);
// inc qword [counter cell] through rdx, only when the trace counter is active.
void emit_counter_increment(xframe *x, int counter);
