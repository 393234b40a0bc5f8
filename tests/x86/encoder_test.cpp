// The code sink and the x86-64 encoder: exact bytes of the fixed emitters and operand builders,
// the jump's reach, the patch of a forward reference and a sink that runs full.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/stop.h"
#include "support/sink_capture.h"
#include "translator/x86/encoder.h"
#include "x86/emit_buffer.h"

namespace
{

// Each test drives emitters into a buffer and compares what lands there with bytes worked out by
// hand or rebuilt from the encoding rules. Table tests pass rows of this type to check_cases,
// which gives each row a buffer of its own, so a row never depends on the one before. The jump and
// patch tests also use the sink's cursor, because their displacements depend on where the code
// lies. The last three tests give a sink less room than it needs, capture the error text and call
// Start_The_Simulation afterwards, since an overflow raises a bit in the shared stop_simulation.
struct Case {
    const char *what;
    // Takes both handles because some emitters want the sink and others the xframe. Both lead to
    // the same buffer, as the sink is obtained from that xframe.
    std::function<void(sink *, xframe *)> emit;
    // An empty list means that the emitter must append nothing, as for register numbers outside 0
    // to 15.
    Bytes expected;
};

// Emits through the sink or the xframe (machine width 64) and compares the bytes.
void check_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // Built inside the loop, so each comparison starts at byte 0 of an empty buffer.
        BufferXframe bx;
        c.emit(xframe_sink(bx.get()), bx.get());
        EXPECT_EQ(bx.bytes(), c.expected) << c.what;
    }
}

TEST(Encoder, ImmediateMovesAndAdditions)
{
    // Only the top byte is set, so in little-endian order 0x80 must come last, after seven zeros.
    // An immediate cut to 32 bits would show up as missing bytes.
    const uint64_t sign = 0x8000000000000000ull;
    // The last argument of the emit_ calls selects the width: 1 sets REX.W, 0 leaves it out. For a
    // 32-bit immediate move this also changes the value: B9 FF FF FF FF zero-extends into rcx,
    // while 48 C7 C1 FF FF FF FF sign-extends to -1. The accumulator has a short form without
    // ModRM, so adding 4 to eax takes five bytes starting with 05, but esi needs 81 C6. The wide
    // OR and AND helpers load the constant into a register first: r10 as passed in, or rax, whose
    // old value is lost.
    check_cases({
        {"mov r9, imm64",
         [&](sink *s, xframe *) { emit_mov_imm64(s, HOST_R9, sign); },
         {0x49, 0xB9, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"mov rbx, imm64",
         [&](sink *s, xframe *) { emit_mov_imm64(s, HOST_RBX, sign); },
         {0x48, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"mov imm64 into register 16", [&](sink *s, xframe *) { emit_mov_imm64(s, 16, sign); }, {}},
        {"mov ecx, imm32",
         [](sink *s, xframe *) { emit_mov_imm32(s, HOST_RCX, 0xFFFFFFFF, 0); },
         {0xB9, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"mov rcx, simm32",
         [](sink *s, xframe *) { emit_mov_imm32(s, HOST_RCX, 0xFFFFFFFF, 1); },
         {0x48, 0xC7, 0xC1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"mov r9d, imm32",
         [](sink *s, xframe *) { emit_mov_imm32(s, HOST_R9, 0x12345678, 0); },
         {0x41, 0xB9, 0x78, 0x56, 0x34, 0x12}},
        {"mov r10, simm32",
         [](sink *s, xframe *) { emit_mov_imm32(s, HOST_R10, 1, 1); },
         {0x49, 0xC7, 0xC2, 1, 0, 0, 0}},
        {"mov imm32 into register -1", [](sink *s, xframe *) { emit_mov_imm32(s, -1, 1, 1); }, {}},
        {"add rax, imm32",
         [](sink *s, xframe *) { emit_add_imm32(s, HOST_RAX, 0x100, 1); },
         {0x48, 0x05, 0x00, 0x01, 0, 0}},
        {"add eax, imm32", [](sink *s, xframe *) { emit_add_imm32(s, HOST_RAX, 4, 0); }, {0x05, 4, 0, 0, 0}},
        {"add esi, imm32",
         [](sink *s, xframe *) { emit_add_imm32(s, HOST_RSI, 4, 0); },
         {0x81, 0xC6, 4, 0, 0, 0}},
        {"add r10d, imm32",
         [](sink *s, xframe *) { emit_add_imm32(s, HOST_R10, 0x10, 0); },
         {0x41, 0x81, 0xC2, 0x10, 0, 0, 0}},
        {"add r10, imm32",
         [](sink *s, xframe *) { emit_add_imm32(s, HOST_R10, 0x10, 1); },
         {0x49, 0x81, 0xC2, 0x10, 0, 0, 0}},
        {"add imm32 to register 16", [](sink *s, xframe *) { emit_add_imm32(s, 16, 1, 1); }, {}},
        {"add edi, -1", [](sink *s, xframe *) { emit_add_imm8(s, HOST_RDI, -1, 0); }, {0x83, 0xC7, 0xFF}},
        {"add r9, 8", [](sink *s, xframe *) { emit_add_imm8(s, HOST_R9, 8, 1); }, {0x49, 0x83, 0xC1, 8}},
        {"and r11d, imm32",
         [](sink *s, xframe *) { emit_and_imm32(s, HOST_R11, 0xFFF, 0); },
         {0x41, 0x81, 0xE3, 0xFF, 0x0F, 0, 0}},
        {"cmp edi, imm32",
         [](sink *s, xframe *) { emit_cmp_imm32(s, HOST_RDI, 20, 0); },
         {0x81, 0xFF, 20, 0, 0, 0}},
        {"or rdx, uimm16",
         [](sink *, xframe *x) { jit_or_uimm16(x, HOST_RDX, 0x8000); },
         {0x48, 0x81, 0xCA, 0x00, 0x80, 0x00, 0x00}},
        {"or rax, uimm16",
         [](sink *, xframe *x) { jit_or_uimm16(x, HOST_RAX, 0xFFFF); },
         {0x48, 0x0D, 0xFF, 0xFF, 0x00, 0x00}},
        {"or r9, uimm16",
         [](sink *, xframe *x) { jit_or_uimm16(x, HOST_R9, 1); },
         {0x49, 0x81, 0xC9, 1, 0, 0, 0}},
        {"or uimm16 into register 16", [](sink *, xframe *x) { jit_or_uimm16(x, 16, 1); }, {}},
        {"or r9, uimm32 through r10",
         [](sink *, xframe *x) { jit_or_uimm32(x, HOST_R9, 0x80000000, HOST_R10); },
         {0x41, 0xBA, 0, 0, 0, 0x80, 0x4D, 0x09, 0xD1}},
        {"and r9, uimm64",
         [](sink *, xframe *x) { jit_and_uimm64(x, HOST_R9, 0xFFull << 56); },
         {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x49, 0x21, 0xC1}},
        {"mov r9, simm16",
         [](sink *, xframe *x) { jit_get_simm16(x, HOST_R9, -2); },
         {0x49, 0xC7, 0xC1, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"mov r11, imm64",
         [](sink *, xframe *x) { jit_get_uimm64(x, HOST_R11, 1); },
         {0x49, 0xBB, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"add r9, simm32",
         [](sink *, xframe *x) { jit_add_simm32(x, HOST_R9, -4); },
         {0x49, 0x81, 0xC1, 0xFC, 0xFF, 0xFF, 0xFF}},
    });
}

TEST(Encoder, RegisterFormsBarriersAndStackOperations)
{
    // The operand direction differs between groups. A move uses 8B with the destination in the
    // ModRM reg field, so mov r9, r10 ends in CA (reg 1, rm 2). The arithmetic forms put the
    // destination in rm, so or rax, r9 ends in C8 (reg 1, rm 0) and needs REX.R, not REX.B. Push
    // and pop are 64-bit without REX.W and take only a 41 prefix for r8 to r15.
    check_cases({
        {"mov r9, r10", [](sink *s, xframe *) { emit_mov_reg(s, HOST_R9, HOST_R10, 1); }, {0x4D, 0x8B, 0xCA}},
        {"mov eax, edi", [](sink *s, xframe *) { emit_mov_reg(s, HOST_RAX, HOST_RDI, 0); }, {0x8B, 0xC7}},
        {"or rax, r9", [](sink *s, xframe *) { emit_or_reg(s, HOST_RAX, HOST_R9, 1); }, {0x4C, 0x09, 0xC8}},
        {"add r10, rcx",
         [](sink *s, xframe *) { emit_add_reg(s, HOST_R10, HOST_RCX, 1); },
         {0x49, 0x01, 0xCA}},
        {"sub ecx, edx", [](sink *s, xframe *) { emit_sub_reg(s, HOST_RCX, HOST_RDX, 0); }, {0x29, 0xD1}},
        {"and r9, rax", [](sink *s, xframe *) { emit_and_reg(s, HOST_R9, HOST_RAX, 1); }, {0x49, 0x21, 0xC1}},
        {"not r10d", [](sink *s, xframe *) { emit_not_reg(s, HOST_R10, 0); }, {0x41, 0xF7, 0xD2}},
        {"add r9, r10", [](sink *, xframe *x) { jit_add_temps(x, HOST_R9, HOST_R10); }, {0x4D, 0x01, 0xD1}},
        {"mov r11, r9", [](sink *, xframe *x) { jit_mov(x, HOST_R11, HOST_R9); }, {0x4D, 0x8B, 0xD9}},
        {"xor r9, r9", [](sink *, xframe *x) { jit_get_zero(x, HOST_R9); }, {0x4D, 0x31, 0xC9}},
        {"xor rax, rax", [](sink *, xframe *x) { jit_get_zero(x, HOST_RAX); }, {0x48, 0x31, 0xC0}},
        {"movsxd r9, r9d", [](sink *, xframe *x) { jit_extend_32_to_64(x, HOST_R9); }, {0x4D, 0x63, 0xC9}},
        {"movsxd rax, eax", [](sink *, xframe *x) { jit_extend_32_to_64(x, HOST_RAX); }, {0x48, 0x63, 0xC0}},
        {"rol r10d, 3",
         [](sink *, xframe *x) { jit_rotate_left_imm(x, HOST_R10, 3, 0); },
         {0x41, 0xC1, 0xC2, 3}},
        {"rol rax, 32",
         [](sink *, xframe *x) { jit_rotate_left_imm(x, HOST_RAX, 32, 1); },
         {0x48, 0xC1, 0xC0, 32}},
        {"bswap r9", [](sink *s, xframe *) { emit_bswap(s, HOST_R9, 1); }, {0x49, 0x0F, 0xC9}},
        {"bswap eax", [](sink *s, xframe *) { emit_bswap(s, HOST_RAX, 0); }, {0x0F, 0xC8}},
        {"xchg al, ah", [](sink *s, xframe *) { emit_bswap16(s); }, {0x86, 0xC4}},
        {"push rbp", [](sink *s, xframe *) { emit_push(s, HOST_RBP); }, {0x55}},
        {"push r15", [](sink *s, xframe *) { emit_push(s, HOST_R15); }, {0x41, 0x57}},
        {"pop r12", [](sink *s, xframe *) { emit_pop(s, HOST_R12); }, {0x41, 0x5C}},
        {"pop rbx", [](sink *s, xframe *) { emit_pop(s, HOST_RBX); }, {0x5B}},
        {"push register 16", [](sink *s, xframe *) { emit_push(s, 16); }, {}},
        {"pop register -1", [](sink *s, xframe *) { emit_pop(s, -1); }, {}},
        {"jmp r14", [](sink *, xframe *x) { jit_gotoi(x); }, {0x41, 0xFF, 0xE6}},
        {"mfence", [](sink *, xframe *x) { jit_store_barrier(x); }, {0x0F, 0xAE, 0xF0}},
        {"lfence", [](sink *, xframe *x) { jit_load_barrier(x); }, {0x0F, 0xAE, 0xE8}},
        {"isync", [](sink *, xframe *x) { jit_isync(x); }, {0x0F, 0xAE, 0xE8}},
        {"counter increment while no trace counter is bound",
         [](sink *, xframe *x) { emit_counter_increment(x, 0); },
         {}},
    });
}

TEST(Encoder, MemoryOperands)
{
    // The low three bits of a base register decide the special cases. 100 (rsp, r12) in rm
    // announces a SIB byte, so r12 as a base needs the extra 24. 101 (rbp, r13) with mod 00 means
    // no base register, so r13 needs a displacement even when it is zero. The state accessors
    // based on rbx keep four displacement bytes even for offset 0.
    check_cases({
        {"mov r9, [rbx + 0x1000]",
         [](sink *s, xframe *) { emit_mov_load(s, HOST_R9, 0x1000, HOST_RBX, 1); },
         {0x4C, 0x8B, 0x8B, 0x00, 0x10, 0x00, 0x00}},
        {"mov eax, [rbx + 0] keeps a 32-bit displacement",
         [](sink *s, xframe *) { emit_mov_load(s, HOST_RAX, 0, HOST_RBX, 0); },
         {0x8B, 0x83, 0, 0, 0, 0}},
        {"mov [rbx - 8], r14",
         [](sink *s, xframe *) { emit_mov_store(s, -8, HOST_RBX, HOST_R14, 1); },
         {0x4C, 0x89, 0xB3, 0xF8, 0xFF, 0xFF, 0xFF}},
        {"mov dword [rbx + 0x40], 27",
         [](sink *s, xframe *) { emit_mov_store_imm32(s, 0x40, HOST_RBX, 27, 0); },
         {0xC7, 0x83, 0x40, 0, 0, 0, 27, 0, 0, 0}},
        {"cmovne r10, [rbx + 0x10]",
         [](sink *s, xframe *) { emit_cmov_load(s, 5, HOST_R10, 0x10, 1); },
         {0x4C, 0x0F, 0x45, 0x93, 0x10, 0, 0, 0}},
        {"mov rax, [r12 + 8]",
         [](sink *s, xframe *) { emit_mov_load(s, HOST_RAX, 8, HOST_R12, 1); },
         {0x49, 0x8B, 0x84, 0x24, 8, 0, 0, 0}},
        {"mov rax, [r13 + 8]",
         [](sink *s, xframe *) { emit_mov_load(s, HOST_RAX, 8, HOST_R13, 1); },
         {0x49, 0x8B, 0x85, 8, 0, 0, 0}},
        {"mov eax, [r13]",
         [](sink *s, xframe *) {
             // Zero initialisation leaves last_opcode at 0, the index of the last opcode byte, so
             // exactly one opcode byte is emitted.
             insn_template t{};
             t.opcode[0] = 0x8B;
             // With mod 00, rm 101 would address relative to rip. The builder therefore picks mod
             // 01 and a zero disp8: ModRM 45, then 00.
             set_modrm_base_indirect(&t, HOST_RAX, HOST_R13, 0);
             emit_insn(&t, s);
         },
         {0x41, 0x8B, 0x45, 0x00}},
        {"mov eax, [r12]",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x8B;
             // rm 100 calls for a SIB byte; 24 says no index, base 100. The expected form also
             // carries a zero disp8, hence 44 24 00.
             set_modrm_base_indirect(&t, HOST_RAX, HOST_R12, 0);
             emit_insn(&t, s);
         },
         {0x41, 0x8B, 0x44, 0x24, 0x00}},
        {"mov eax, [r10]",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x8B;
             // The low bits of r10 are 010, which has no special meaning, so mod 00 suffices:
             // ModRM 02, no SIB and no displacement.
             set_modrm_base_indirect(&t, HOST_RAX, HOST_R10, 0);
             emit_insn(&t, s);
         },
         {0x41, 0x8B, 0x02}},
        {"mov r9, [rax + rcx]",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x8B;
             // ModRM 0C is mod 00, reg 1, rm 100; SIB 08 is scale 1, index 1 (rcx), base 0 (rax).
             // Swapping base and index would address the same memory but give SIB 01.
             set_modrm_base_index(&t, HOST_R9, HOST_RAX, HOST_RCX, 1);
             emit_insn(&t, s);
         },
         {0x4C, 0x8B, 0x0C, 0x08}},
        {"mov eax, [r13 + r9]",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x8B;
             // REX 43 carries X for the index r9 and B for the base r13. The base bits 101 again
             // force mod 01 with a zero disp8, this time after the SIB byte.
             set_modrm_base_index(&t, HOST_RAX, HOST_R13, HOST_R9, 0);
             emit_insn(&t, s);
         },
         {0x43, 0x8B, 0x44, 0x0D, 0x00}},
        {"mov rax, [r8 + r11 * 8 + 0x20]",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x8B;
             // The scale argument is an exponent: 3 means times 8. SIB D8 is scale 11, index 011
             // and base 000, and REX 4B adds the high bits of r11 and r8.
             set_modrm_sib_disp32(&t, HOST_RAX, 0x20, 3, HOST_R11, HOST_R8, 1);
             emit_insn(&t, s);
         },
         {0x4B, 0x8B, 0x84, 0xD8, 0x20, 0, 0, 0}},
        {"prefixed three-byte opcode without ModRM",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x0F;
             t.opcode[1] = 0x01;
             t.opcode[2] = 0xD0;
             // An index and not a count, so 2 sends three opcode bytes. No builder has run on this
             // template, so neither ModRM nor displacement follows.
             t.last_opcode = 2;
             emit_insn(&t, s);
         },
         {0x0F, 0x01, 0xD0}},
        {"no opcode byte at all",
         [](sink *s, xframe *) {
             insn_template t{};
             t.opcode[0] = 0x90;
             // With -1 the opcode loop has nothing to send, even though opcode[0] is filled in.
             t.last_opcode = -1;
             emit_insn(&t, s);
         },
         {}},
    });
}

TEST(Encoder, BaseDisplacementBuilderHandlesTheSpecialBases)
{
    // Looks at the template fields directly, before any byte is emitted. ModRM 84 is mod 10, reg
    // 0, rm 100, and that rm value needs the SIB byte.
    insn_template r12{};
    set_modrm_base_disp32(&r12, HOST_RAX, 4, HOST_R12, 0);
    EXPECT_EQ(r12.modrm, 0x84);
    EXPECT_TRUE(r12.has_sib);
    EXPECT_EQ(r12.sib, 0x24);
    EXPECT_EQ(r12.rex, REX_B);

    insn_template r13{};
    set_modrm_base_disp32(&r13, HOST_RAX, 4, HOST_R13, 0);
    // With mod 10 the bits 101 really mean r13, so unlike the form without displacement this one
    // needs no special treatment.
    EXPECT_EQ(r13.modrm, 0x85);
    EXPECT_FALSE(r13.has_sib);
    EXPECT_EQ(r13.disp_size, 4);

    insn_template rbx{};
    set_modrm_base_disp32(&rbx, HOST_R15, 0, HOST_RBX, 1);
    // r15 leaves 7 in the reg field, so the value is 0x83 | 7 << 3 = 0xBB. Its fourth bit moves to
    // REX.R, checked next.
    EXPECT_EQ(rbx.modrm, 0x83 | (15 & 7) << 3);
    EXPECT_EQ(rbx.rex, REX_W | REX_R);
}

// Emits a jump from a sink at a known address to address + 5 + rel.
Bytes jump_with_displacement(int64_t rel)
{
    BufferSink b;
    // The displacement of a jump counts from the end of its five bytes. A negative rel wraps when
    // cast, so the unsigned addition steps backwards. The cursor must be read before the jump is
    // emitted, because emitting moves it.
    uint64_t target = b.s.cursor + 5 + (uint64_t)rel;
    emit_jmp(&b.s, target);
    return b.bytes();
}

TEST(Encoder, JumpsUseTheShortFormExactlyWithinReach)
{
    // Both ends of the signed 32-bit range still belong to the short form; the loop below goes one
    // step past each.
    EXPECT_EQ(jump_with_displacement(INT32_MAX), cat({{0xE9}, le32(0x7FFFFFFF)}));
    EXPECT_EQ(jump_with_displacement(INT32_MIN), cat({{0xE9}, le32(0x80000000)}));
    EXPECT_EQ(jump_with_displacement(-5), cat({{0xE9}, le32(0xFFFFFFFB)})); // to itself

    for (int64_t rel : {(int64_t)INT32_MAX + 1, (int64_t)INT32_MIN - 1}) {
        BufferSink b;
        uint64_t target = b.s.cursor + 5 + (uint64_t)rel;
        emit_jmp(&b.s, target);
        // Out of reach, the target goes through rax: 48 B8 with eight address bytes, then FF E0,
        // jmp rax. That makes 12 bytes where the short form has 5, and the old value of rax is
        // lost.
        Bytes expected = {0x48, 0xB8};
        // Appends the target's bytes with the lowest first, as the 64-bit immediate is stored.
        for (int i = 0; i < 8; i++)
            expected.push_back((uint8_t)(target >> (8 * i)));
        expected.push_back(0xFF);
        expected.push_back(0xE0);
        EXPECT_EQ(b.bytes(), expected) << rel;
    }
}

TEST(Encoder, ForwardReferencesArePatchedWithTheDistanceToTheCursor)
{
    BufferSink b;
    emit_jmp(&b.s, b.s.cursor + 5); // placeholder: rel32 of 0
    // Taken right after the jump, this is both the address its rel32 counts from and the end of
    // the four bytes to patch.
    uint64_t after_branch = sink_xpc(&b.s);
    emit_push(&b.s, HOST_RAX);
    emit_push(&b.s, HOST_R12);
    // The pushes take one and two bytes, so the cursor is 3 past the reference and the placeholder
    // 0 becomes 3. The code already emitted after the jump stays as it is.
    resolve_reference_here(&b.s, after_branch);
    EXPECT_EQ(b.bytes(), cat({{0xE9}, le32(3), {0x50, 0x41, 0x54}}));

    // At the cursor itself the displacement is 0.
    BufferSink c;
    // No opcode is needed: the patch replaces the four bytes just before the reference, whatever
    // they hold, and adds nothing to them.
    emit_imm32(&c.s, 0xAAAAAAAA);
    resolve_reference_here(&c.s, sink_xpc(&c.s));
    EXPECT_EQ(c.bytes(), le32(0));
}

// The REX, ModRM and SIB rules over every register pair and both widths, against the bytes put
// together field by field.
TEST(Encoder, EveryRegisterPairFollowsTheOperandRules)
{
    // Negative and made of four different bytes (0xEDCBA988 as unsigned), so a wrong byte order or
    // a narrowed displacement cannot pass.
    const int32_t disp = -0x12345678;
    for (int wide = 0; wide <= 1; wide++) {
        for (int reg = 0; reg < 16; reg++) {
            for (int base = 0; base < 16; base++) {
                // Holds only the flag bits. Reg 9 with base 12 at 64 bits gives W, R and B, which
                // becomes 4D once 0x40 is added.
                const uint8_t rex =
                    (uint8_t)((wide ? REX_W : 0) | (reg >= 8 ? REX_R : 0) | (base >= 8 ? REX_B : 0));
                // Builds the expected bytes of a [base + disp32] operand independently of the
                // emitters. For reg 9, base 12, wide, opcode 8B the result is 4D 8B 8C 24 88 A9 CB
                // ED.
                auto memory = [&](Bytes opcode, Bytes tail = {}) {
                    Bytes b;
                    // Without any flag the prefix must be absent; a bare 40 would be an extra
                    // byte.
                    if (rex) b.push_back(0x40 | rex);
                    b.insert(b.end(), opcode.begin(), opcode.end());
                    b.push_back((uint8_t)(0x80 | (reg & 7) << 3 | (base & 7)));
                    // Applies to rsp and r12 alike, because the rule looks only at the low three
                    // bits.
                    if ((base & 7) == 4) b.push_back(0x24);
                    return cat({b, le32((uint32_t)disp), tail});
                };
                // The register form uses mod 11, where rm 100 names a register, so no base needs a
                // SIB byte here.
                Bytes registers;
                if (rex) registers.push_back(0x40 | rex);
                registers.push_back(0x8B);
                registers.push_back((uint8_t)(0xC0 | (reg & 7) << 3 | (base & 7)));
                // Names the combination, as the byte lists alone would not tell which of the 512
                // failed.
                const std::string what = " reg " + std::to_string(reg) + " base " + std::to_string(base) +
                                         " wide " + std::to_string(wide);
                struct Form {
                    const char *name;
                    std::function<void(sink *)> emit;
                    Bytes expected;
                };
                // The lambdas capture the loop variables by reference, so the table is built anew
                // and used up within a single iteration.
                const Form forms[] = {
                    {"mov load", [&](sink *s) { emit_mov_load(s, reg, disp, base, wide); }, memory({0x8B})},
                    {"mov store", [&](sink *s) { emit_mov_store(s, disp, base, reg, wide); }, memory({0x89})},
                    {"imul template",
                     [&](sink *s) {
                         insn_template t{};
                         t.opcode[0] = 0x0F;
                         t.opcode[1] = 0xAF;
                         // Two opcode bytes, 0F AF, hence index 1. The next form must give the
                         // same bytes from one call without a template.
                         t.last_opcode = 1;
                         set_modrm_base_disp32(&t, reg, disp, base, wide);
                         emit_insn(&t, s);
                     },
                     memory({0x0F, 0xAF})},
                    {"imul at once",
                     [&](sink *s) {
                         emit_base_disp32(s, {0x0F, 0xAF}, reg, disp, base, wide);
                     },
                     memory({0x0F, 0xAF})},
                    {"mov reg", [&](sink *s) { emit_mov_reg(s, reg, base, wide); }, registers},
                };
                for (const Form &f : forms) {
                    BufferSink b;
                    f.emit(&b.s);
                    // ASSERT leaves the test at the first mismatch, so one broken rule does not
                    // print a failure for each remaining combination.
                    ASSERT_EQ(b.bytes(), f.expected) << f.name << what;
                }
            }
        }
    }
}

TEST(Encoder, AFullSinkReportsEveryDroppedByteAndKeepsItsBytes)
{
    uint8_t area[8] = {};
    sink s;
    // The sink is told of four of the eight bytes; the other four stay zero and would reveal a
    // write past the limit.
    sink_init(&s, area, 4);
    SinkCapture capture;
    for (uint32_t b : {1, 2, 3, 4})
        sink_emit1(&s, b);
    // Filling the sink to its last byte is not an overflow; only the next byte is.
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(s.overflow, 0);

    sink_emit1(&s, 5);
    sink_emit1(&s, 6);
    // One line per dropped byte. The number in the text is the capacity given to sink_init, not
    // the room left.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"FATAL ERROR: sink_emit1 : sink (4) is full",
                                                         "FATAL ERROR: sink_emit1 : sink (4) is full"}));
    // A flag and not a count: it is 1 after two dropped bytes. Remaining stays at 0 instead of
    // wrapping, and the cursor stops just past the last byte stored.
    EXPECT_EQ(s.overflow, 1);
    EXPECT_EQ(s.remaining, 0u);
    EXPECT_EQ(s.cursor, reinterpret_cast<uint64_t>(area) + 4);
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
    // The error also raises a bit in stop_simulation, which outlives this sink.
    EXPECT_NE(stop_simulation & STOP_QUARN_ERROR, 0u);
    Start_The_Simulation();
}

TEST(Encoder, AnInstructionThatDoesNotFitKeepsTheBytesThatDoAndTouchesNothingBeyond)
{
    // mov rax, [rbx + 0x11223344] is 7 bytes; the sink has room for 5 of them.
    uint8_t area[16];
    memset(area, 0xEE, sizeof area);
    sink s;
    sink_init(&s, area, 5);
    SinkCapture capture;
    // The full encoding is 48 8B 83 44 33 22 11. The last two bytes, 22 and 11, do not fit and
    // each is reported.
    emit_mov_load(&s, HOST_RAX, 0x11223344, HOST_RBX, 1);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"FATAL ERROR: sink_emit1 : sink (5) is full",
                                                         "FATAL ERROR: sink_emit1 : sink (5) is full"}));
    EXPECT_EQ(s.overflow, 1);
    // The instruction stays cut off in the buffer; nothing is rolled back. Code in a sink whose
    // overflow is set must therefore not be run.
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{0x48, 0x8B, 0x83, 0x44, 0x33, 0xEE, 0xEE, 0xEE}));
    Start_The_Simulation();

    // With room to spare, the bytes past the instruction are left as they were.
    memset(area, 0xEE, sizeof area);
    // Initialising the same sink again moves it back to the start of the area and clears overflow,
    // as the last check confirms.
    sink_init(&s, area, sizeof area);
    emit_push(&s, HOST_R12);
    emit_mov_imm32(&s, HOST_RCX, 0x01020304, 0);
    // Two bytes of push and five of mov make seven; the fill from index 7 on shows that no wider
    // write spills over.
    EXPECT_EQ(Bytes(area, area + 10), (Bytes{0x41, 0x54, 0xB9, 4, 3, 2, 1, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(s.overflow, 0);
}

TEST(Encoder, ByteListsAndRunsGoInWholeInChunksAndAShortSinkKeepsWhatFits)
{
    // Twenty bytes, a chunk of sixteen then four, as a list given in place and as a gathered run.
    const std::initializer_list<uint8_t> twenty = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    using Emit = void (*)(sink *, std::initializer_list<uint8_t>);
    const struct {
        const char *what;
        // A plain function pointer, so the lambda in the second row must not capture anything.
        Emit emit;
    } ways[] = {
        {"list", sink_emit_bytes},
        {"run",
         [](sink *s, std::initializer_list<uint8_t> list) {
             // A new run for each call, so bytes gathered for one list cannot turn up again with
             // the next.
             sink_run o;
             o.put(list);
             o.to(s);
         }},
    };
    for (const auto &way : ways) {
        // With room: everything in order, an empty list adds nothing, nothing past the end.
        BufferSink b(64);
        way.emit(&b.s, twenty);
        way.emit(&b.s, {0xAA, 0xBB});
        // Must leave the cursor where it is, otherwise the comparison below would see extra bytes.
        way.emit(&b.s, {});
        Bytes expected(twenty);
        expected.insert(expected.end(), {0xAA, 0xBB});
        EXPECT_EQ(b.bytes(), expected) << way.what;
        // 20 + 2 bytes occupy indexes 0 to 21, so 22 is the first that must be untouched.
        EXPECT_EQ(b.buffer[22], 0) << way.what;

        // Room for eighteen: the first chunk and two bytes of the second go in, the other two are
        // reported and nothing past the room is written.
        uint8_t area[24];
        memset(area, 0xEE, sizeof area);
        sink s;
        // 18 lies inside the second chunk, so its four bytes must be split into two kept and two
        // reported.
        sink_init(&s, area, 18);
        SinkCapture capture;
        way.emit(&s, twenty);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"FATAL ERROR: sink_emit1 : sink (18) is full",
                                                             "FATAL ERROR: sink_emit1 : sink (18) is full"}))
            << way.what;
        EXPECT_EQ(s.overflow, 1) << way.what;
        // Compares two bytes beyond the room; they must still hold the fill value.
        EXPECT_EQ(Bytes(area, area + 20),
                  (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE}))
            << way.what;
        Start_The_Simulation();
    }
}

} // namespace
