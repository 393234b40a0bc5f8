// The x86-64 instruction encoder and its fixed emitters.
#include "translator/x86/encoder.h"

#include "isa/hooks/trace_events.h"
#include "translator/x86/prologues.h"
#include "translator/xframe.h"

using encoder_detail::emit_reg_reg;
using encoder_detail::put_reg_ext;
using encoder_detail::rex_if;
using encoder_detail::valid_register;

// The choice goes by the low three bits because rsp and r12, like rbp and r13, differ only in
// REX.B. With reg 1 and base 12, ModRM is 0x4C, SIB 0x24 and REX gains REX_B.
void set_modrm_base_indirect(insn_template *t, int reg, int base, int wide)
{
    t->has_modrm = 1;
    t->rex |= rex_if(wide, reg, base);
    switch (base & 7) {
    case 4: // rsp, r12: needs a SIB byte; mod 01 with a zero displacement
        t->modrm = (uint8_t)(0x40 | (reg & 7) << 3 | 4);
        t->has_sib = 1;
        t->sib = 0x24;
        t->disp_size = 1;
        t->disp = 0;
        break;
    case 5: // rbp, r13: mod 00 would be rip-relative
        t->modrm = (uint8_t)(0x40 | (reg & 7) << 3 | 5);
        t->disp_size = 1;
        t->disp = 0;
        break;
    default:
        t->modrm = (uint8_t)((reg & 7) << 3 | (base & 7));
        break;
    }
}

// The index must not be rsp: index bits 100 without REX.X mean no index. r12 has the same low bits
// but works, since REX_X is set for it.
void set_modrm_base_index(insn_template *t, int reg, int base, int index, int wide)
{
    t->has_modrm = 1;
    t->rex |= rex_if(wide, reg, base) | (index >= 8 ? REX_X : 0);
    t->has_sib = 1;
    t->sib = (uint8_t)((index & 7) << 3 | (base & 7));
    // With mod 00, SIB base bits 101 would mean a disp32 and no base, so rbp and r13 take mod 01
    // with a zero byte.
    if ((base & 7) == 5) {
        t->modrm = (uint8_t)(0x44 | (reg & 7) << 3);
        t->disp_size = 1;
        t->disp = 0;
    } else {
        t->modrm = (uint8_t)((reg & 7) << 3 | 4);
    }
}

void emit_bswap16(sink *s)
{
    sink_emit_bytes(s, {0x86, 0xC4});
}

// The length depends on the distance from the cursor: 5 bytes for rel32, 12 for the far form,
// which overwrites rax.
void emit_jmp(sink *s, uint64_t target)
{
    jit_need_exact_steps();
    sink_bytes o;
    encoder_detail::put_jmp(o, sink_xpc(s), target);
    o.to(s);
}

void jit_get_uimm64(xframe *x, int r, uint64_t imm64)
{
    emit_mov_imm64(xframe_sink(x), r, imm64);
}

// In 64-bit width -1 fills the whole register; in 32-bit width it gives 0x00000000FFFFFFFF.
void jit_get_simm32(xframe *x, int r, int32_t imm32)
{
    emit_mov_imm32(xframe_sink(x), r, (uint32_t)imm32, xframe_machine64(x));
}

void jit_get_simm16(xframe *x, int r, int16_t imm16)
{
    jit_get_simm32(x, r, imm16);
}

void jit_add_simm32(xframe *x, int r, int32_t imm32)
{
    emit_add_imm32(xframe_sink(x), r, (uint32_t)imm32, xframe_machine64(x));
}

void jit_or_uimm16(xframe *x, int r, uint16_t imm16)
{
    if (!valid_register(r)) return;
    sink_bytes o;
    // The accumulator form needs no ModRM byte.
    if (r == HOST_RAX) {
        if (xframe_machine64(x)) o.put(0x48);
        o.put(0x0D);
    } else {
        put_reg_ext(o, 0x81, 1, r, xframe_machine64(x));
    }
    o.put32(imm16); // the immediate zero-extended
    o.to(xframe_sink(x));
}

// The constant goes through t because a 64-bit or would sign-extend an immediate such as
// 0x80000000 into the high word. t is overwritten first, so it must differ from r.
void jit_or_uimm32(xframe *x, int r, uint32_t imm32, int t)
{
    sink *s = xframe_sink(x);
    emit_mov_imm32(s, t, imm32, 0);
    emit_or_reg(s, r, t, xframe_machine64(x));
}

// The mask is loaded into rax before the and, so r must not be rax.
void jit_and_uimm64(xframe *x, int r, uint64_t imm64)
{
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, HOST_RAX, imm64);
    emit_reg_reg(s, 0x21, HOST_RAX, r, 1);
}

// The xor changes the flags, so it cannot stand between a compare and the instruction that reads
// its result.
void jit_get_zero(xframe *x, int r)
{
    emit_reg_reg(xframe_sink(x), 0x31, r, r, xframe_machine64(x));
}

void jit_rotate_left_imm(xframe *x, int r, uint8_t count, int wide)
{
    sink_bytes o;
    put_reg_ext(o, 0xC1, 0, r, wide);
    o.put(count);
    o.to(xframe_sink(x));
}

void jit_mov(xframe *x, int dst, int src)
{
    emit_mov_reg(xframe_sink(x), dst, src, xframe_machine64(x));
}

void jit_add_temps(xframe *x, int dst, int src)
{
    emit_add_reg(xframe_sink(x), dst, src, xframe_machine64(x));
}

void jit_extend_32_to_64(xframe *x, int r)
{
    emit_reg_reg(xframe_sink(x), 0x63, r, r, 1);
}

void jit_gotoi(xframe *x)
{
    sink_emit_bytes(xframe_sink(x), {0x41, 0xFF, 0xE6});
}

void jit_store_barrier(xframe *x)
{
    sink_emit_bytes(xframe_sink(x), {0x0F, 0xAE, 0xF0});
}

void jit_load_barrier(xframe *x)
{
    sink_emit_bytes(xframe_sink(x), {0x0F, 0xAE, 0xE8});
}

void jit_isync(xframe *x)
{
    jit_load_barrier(x);
}

void emit_counter_increment(xframe *x, int counter)
{
    // Tested at translation time: an inactive counter adds no code.
    if (!cnt_is_active(counter)) return;
    sink *s = xframe_sink(x);
    // The cell's address is built into the code; rdx is overwritten, and the inc changes the flags
    // except CF.
    emit_mov_imm64(s, HOST_RDX, reinterpret_cast<uint64_t>(&trc_counts()[counter]));
    // inc qword [rdx + 0]
    emit_base_disp32(s, {0xFF}, 0, 0, HOST_RDX, 1);
}
