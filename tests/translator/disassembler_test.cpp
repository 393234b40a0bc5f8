// The guest disassembler's forms, by instruction word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "translator/disassembler.h"
#include "translator/x86/encoder.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/sink.h"
#include "translator/x86/sse.h"

namespace
{

// The returned string is a copy, so the text outlives the local buffer. The address matters for
// relative branches, whose tests pass their own.
std::string text(uint32_t word, uint64_t address = 0x1000)
{
    char buffer[500];
    dis_instruction(word, buffer, sizeof buffer, address);
    return buffer;
}

} // namespace

TEST(GuestDisassembler, FormsByKind)
{
    struct Case {
        uint32_t word;
        const char *want;
    };
    // Immediates are printed in different ways: addi shows 0xFFF0 extended to 32 bits, cmpwi shows
    // 0xFFFF extended to 64 bits, and loads and stores show a signed decimal displacement. The
    // second rlwinm has a mask that begins at bit 31 and ends at bit 0, so it wraps round to
    // 0x80000001. Words without a decoded form begin with asterisks and include the raw word.
    const Case cases[] = {
        {0x00000000, "**** unknown 0x0, op = 0, xop = 0"},
        {0x3861FFF0, "addi r3,r1,0xFFFFFFF0"},
        {0x2F89FFFF, "cmpwi cr7,r9,0xffffffffffffffff"},
        {0x2FA90005, "cmpdi cr7,r9,0x5"},
        {0x7C642A14, "add r3,r4,r5"},
        {0x7C832378, "or r3,r4,r4"},
        {0x7C6802A6, "mflr r3"},
        {0x7C6102A6, "mfxer,r3"},
        {0x7C7A02A6, "mfspr 26,r3"},
        {0x7C6C42E6, "mftb r3"},
        {0x7C6D42E6, "mftbu r3"},
        {0x7C6803A6, "mtlr r3"},
        {0x5483063E, "rlwinm r3,r4,0,0x000000FF"},
        {0x548307C0, "rlwinm r3,r4,0,0x80000001"},
        {0x7FE00008, "tw >u<u=><,r0,r0"},
        {0x7C2004AC, "lwsync"},
        {0x7C0004AC, "sync"},
        {0x4C00012C, "isync"},
        {0x44000002, "sc 0"},
        {0x8061FFF8, "lwz r3,-8(r1)"},
        {0xE8610010, "ld r3,16(r1)"},
        {0xF821FF81, "stdu r1,-128(r1)"},
        {0x4E800020, "blr"},
        {0x4E800421, "bctrl"},
        {0x4D820020, "beqlr cr0"},
        {0x7C0006AC, "**** eieio (0x7c0006ac)"},
        {0x7C0401CE, "stvx v0,r4,r0"},
        {0x7C6300D0, "neg r3,r3"},
        {0xFC22182A, "fadd f1,f2,f3"},
        {0xFC2208FA, "fmadd f1,f2,f3,f1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(c.word), c.want) << std::hex << c.word;
}

TEST(GuestDisassembler, BranchTargets)
{
    EXPECT_EQ(text(0x48000010, 0x1000), "b <0x1010>");
    EXPECT_EQ(text(0x4BFFFFF1, 0x1000), "bl <0xff0>");
    // The displacement is sign-extended from 26 bits: 0x3800000 stands for -0x800000, and adding
    // 0x1000 gives the 64-bit address shown.
    EXPECT_EQ(text(0x4B800000, 0x1000), "b <0xffffffffff801000>");
    // BI 6 splits into field 6 / 4 = 1 and bit 6 % 4 = 2, the equal bit, hence beq on cr1. The
    // target is 0x2000 + 8.
    EXPECT_EQ(text(0x41860009, 0x2000), "beql cr1,<0x2008>");  // BO 12, BI 6, LK
    // With AA set the displacement is itself the target, so 0x2000 is not added.
    EXPECT_EQ(text(0x4182000B, 0x2000), "beqal cr0,<0x8>");    // BO 12, BI 2, AA, LK
    EXPECT_EQ(text(0x40860010, 0x2000), "bne cr1,<0x2010>");   // BO 4
    EXPECT_EQ(text(0x42800010, 0x2000), "b <0x2010>");         // BO 20
    // BO 16 has no short name in this output, so BO and BI are printed as numbers.
    EXPECT_EQ(text(0x42000010, 0x2000), "bc 16,0,<0x2010>");   // bdnz
}

TEST(GuestDisassembler, ShortBufferGetsTheCutTextAndTheFullLength)
{
    char buffer[8];
    // Eight bytes hold seven characters and the terminator. The return value is the untruncated
    // length, 21, so a caller can detect the cut by comparing it with the buffer size.
    EXPECT_EQ(dis_instruction(0x3861FFF0, buffer, sizeof buffer, 0), (int)strlen("addi r3,r1,0xFFFFFFF0"));
    EXPECT_STREQ(buffer, "addi r3");
}

namespace
{

// The disassembler calls this once for each instruction or undecoded run, and data carries the
// vector passed to dis_x86_64_range. Empty text marks a run that was not decoded.
void collect(void *data, uint64_t, const char *bytes, const char *text)
{
    // A byte run that is not decoded shows as "?" and its bytes.
    static_cast<std::vector<std::string> *>(data)->push_back(*text ? std::string(text) : std::string("?") + bytes);
}

std::vector<std::string> host(std::vector<uint8_t> code)
{
    std::vector<std::string> out;
    // The range is given as integer addresses with an exclusive end. The bytes are read in place,
    // so code has to stay alive during the call.
    dis_x86_64_range(reinterpret_cast<uint64_t>(code.data()), reinterpret_cast<uint64_t>(code.data() + code.size()),
                     collect, &out);
    return out;
}

} // namespace

TEST(HostDisassembler, DecodedFormsAndSkippedOpcodes)
{
    EXPECT_EQ(host({0x48, 0x8b, 0x83, 0x10, 0, 0, 0}), std::vector<std::string>{"mov.q RAX,16(RBX)"});
    EXPECT_EQ(host({0x41, 0xff, 0xe6}), std::vector<std::string>{"jmp.q R14"});
    EXPECT_EQ(host({0xc3}), std::vector<std::string>{"ret.q"});
    EXPECT_EQ(host({0x0f, 0x58}), std::vector<std::string>{"?0f 58 "}) << "a lone 0f 58 gives no text";
    // After the undecoded 0f 0b, decoding has to resume at the next byte and still find the ret.
    EXPECT_EQ(host({0x0f, 0x0b, 0xc3}), (std::vector<std::string>{"?0f 0b ", "ret.q"}));
    // The last instruction uses a scale-index-base byte: 0x8b means scale 4, index RCX and base
    // RBX, followed by the displacement 8.
    EXPECT_EQ(host({0x48, 0x83, 0xc2, 0x20, 0x49, 0x89, 0xb1, 0x10, 0, 0, 0, 0x8b, 0x44, 0x8b, 0x08}),
              (std::vector<std::string>{"add.q RDX,$0x20", "mov.q 16(R9),RSI", "mov.l EAX,8(RCX*4+RBX)"}));
}

namespace
{

// What one emitter call appends, as the disassembler reads it back.
template <typename Emit> std::vector<std::string> emitted(Emit emit)
{
    std::vector<uint8_t> buffer(256);
    sink s;
    sink_init(&s, buffer.data(), buffer.size());
    emit(&s);
    // The cursor is an absolute address, so subtracting the buffer start gives the number of bytes
    // written. Without the cut, the zero bytes left in the buffer would be disassembled too.
    buffer.resize(s.cursor - reinterpret_cast<uint64_t>(buffer.data()));
    return host(buffer);
}

} // namespace

// The emitters' own bytes against the text the disassembler gives them: a form that an emitter
// encodes differently from what the decoder expects shows up here.
TEST(HostDisassembler, EmittersReadBackAsTheirInstructions)
{
    using Emit = void (*)(sink *);
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing.
        Emit emit;
        const char *want;
    };
    // Many cases use registers 8 to 15, which need extra prefix bits that an emitter could easily
    // leave out. For the integer conversions the last argument selects the operand size, 1 giving
    // .q and 0 giving .l. JIT_THREAD shows up as RBX, and the state helpers address from it too,
    // so offset 0x100 reads back as 256(RBX).
    const Case cases[] = {
        {[](sink *s) { emit_sse_rr(s, SSE_F2, 0x58, 12, 13); }, "addsd._xmm XMM12,XMM13"},
        {[](sink *s) { emit_sse_rr(s, SSE_66, 0x5C, 1, 14); }, "subpd._xmm XMM1,XMM14"},
        {[](sink *s) { emit_sse_rr(s, SSE_NP, 0x53, 12, 13); }, "rcpps._xmm XMM12,XMM13"},
        {[](sink *s) { emit_sse_rr(s, SSE_F3, 0x5A, 15, 15); }, "cvtss2sd._xmm XMM15,XMM15"},
        {[](sink *s) { emit_sse_rr(s, SSE_F2, 0x12, 12, 12); }, "movddup._xmm XMM12,XMM12"},
        {[](sink *s) { emit_sse_rr(s, SSE_66, 0x38, 13, 14, 0, 0x00); }, "pshufb._xmm XMM13,XMM14"},
        {[](sink *s) { emit_sse_rr_ib(s, SSE_66, 0x70, 13, 12, 0x55); }, "pshufd._xmm XMM13,XMM12,$0x55"},
        {[](sink *s) { emit_sse_rr_ib(s, SSE_F2, 0x70, 13, 13, 0); }, "pshuflw._xmm XMM13,XMM13,$0x0"},
        {[](sink *s) { emit_sse_rr_ib(s, SSE_F2, 0xC2, 12, 13, 2); }, "cmpsd._xmm XMM12,XMM13,$0x2"},
        {[](sink *s) { emit_sse_rr_ib(s, SSE_NP, 0xC6, 12, 12, 0xAA); }, "shufps._xmm XMM12,XMM12,$0xaa"},
        {[](sink *s) { emit_sse_rr_ib(s, SSE_66, 0xC5, HOST_R9, 12, 3); }, "pextrw.l R9D,XMM12,$0x3"},
        {[](sink *s) { emit_sse_rr(s, SSE_F2, 0x2A, 12, HOST_RAX, 1); }, "cvtsi2sd.q XMM12,RAX"},
        {[](sink *s) { emit_sse_rr(s, SSE_F2, 0x2C, HOST_RAX, 12, 1); }, "cvttsd2si.q RAX,XMM12"},
        {[](sink *s) { emit_sse_rr(s, SSE_F2, 0x2D, HOST_RAX, 3, 0); }, "cvtsd2si.l EAX,XMM3"},
        {[](sink *s) { emit_sse_rr(s, SSE_66, 0x2E, 12, 13); }, "ucomisd._xmm XMM12,XMM13"},
        {[](sink *s) { emit_vex_fma231(s, 0xB9, 12, 3, 13); }, "vfmadd231sd._xmm XMM12,XMM3,XMM13"},
        {[](sink *s) { emit_vex_fma231(s, 0xBA, 1, 14, 2); }, "vfmsub231pd._xmm XMM1,XMM14,XMM2"},
        {[](sink *s) { emit_movq_to_xmm(s, 12, HOST_R9, 1); }, "movq.q XMM12,R9"},
        {[](sink *s) { emit_movq_to_xmm(s, 13, HOST_R11, 0); }, "movd.l XMM13,R11D"},
        {[](sink *s) { emit_movq_from_xmm(s, HOST_RCX, 13, 0); }, "movd.l ECX,XMM13"},
        {[](sink *s) { emit_movq_from_xmm(s, HOST_RAX, 12, 1); }, "movq.q RAX,XMM12"},
        {[](sink *s) { emit_movq_state_load(s, 12, 0x100); }, "movq._xmm XMM12,256(RBX)"},
        {[](sink *s) { emit_movq_state_store(s, 14, 0x108); }, "movq._xmm 264(RBX),XMM14"},
        {[](sink *s) { emit_movdqu_state_load(s, 12, 0x40); }, "movdqu._xmm XMM12,64(RBX)"},
        {[](sink *s) { emit_pslldq(s, 12, 8); }, "pslldq._xmm XMM12,$0x8"},
        {[](sink *s) { emit_psrldq(s, 13, 4); }, "psrldq._xmm XMM13,$0x4"},
        {[](sink *s) { emit_psllq(s, 2, 3); }, "psllq._xmm XMM2,$0x3"},
        {[](sink *s) { emit_xmm_zero(s, 15); }, "pxor._xmm XMM15,XMM15"},
        {[](sink *s) { emit_stmxcsr(s, 0x40); }, "stmxscr.l 64(RBX)"},
        {[](sink *s) { emit_ldmxcsr(s, 0x44); }, "ldmxscr.l 68(RBX)"},
        {[](sink *s) { emit_x87_mem(s, 0xDD, 0, 0x10, JIT_THREAD); }, "fld.q 16(RBX)"},
        {[](sink *s) { emit_x87_mem(s, 0xDC, 1, 0x18, JIT_THREAD); }, "fmul64.l 24(RBX)"},
        {[](sink *s) { emit_x87_mem(s, 0xDC, 5, 0x18, JIT_THREAD); }, "fsubr64.l 24(RBX)"},
        {[](sink *s) { emit_x87_mem(s, 0xDD, 3, 0x20, JIT_THREAD); }, "fstp.q 32(RBX)"},
        {[](sink *s) { emit_x87_mem(s, 0xD9, 3, 0, HOST_R10); }, "fstp.l 0(R10)"},
        {[](sink *s) { emit_setcc_state(s, 4, 0x20); }, "sete.b 32(RBX)"},
        {[](sink *s) { emit_and_state_byte(s, 0x21, HOST_RCX); }, "and.b 33(RBX),CL"},
        {[](sink *s) { emit_cmov_reg(s, 0xC, HOST_R9, HOST_R10, 0); }, "cmovl.l R9D,R10D"},
        {[](sink *s) { emit_mov_imm64(s, HOST_R9, 0x8000000000000000ull); }, "mov.q R9,0x8000000000000000"},
        {[](sink *s) { emit_cmp_imm32(s, HOST_RAX, 0xFFFFFFFFu, 0); }, "cmp.l EAX,$0xffffffffffffffff"},
        {[](sink *s) { emit_bswap(s, HOST_R9, 1); }, "bswap.q R9"},
        {[](sink *s) { emit_bswap16(s); }, "xchg.b AH,AL"},
    };
    // The comparison is with a one-element list, so stray bytes after the instruction fail the
    // case as well.
    for (const Case &c : cases)
        EXPECT_EQ(emitted(c.emit), std::vector<std::string>{c.want});
}

// Forms the emitters write as raw bytes: x87 register forms, string instructions with their
// repeat prefixes, pause, and the prefetch and fence group.
TEST(HostDisassembler, RawForms)
{
    // The 0x9b byte is an instruction of its own, so the wait and the control word store appear as
    // two entries.
    EXPECT_EQ(host({0xd9, 0xe0, 0xd9, 0xee, 0x9b, 0xd9, 0xbb, 0x10, 0, 0, 0}),
              (std::vector<std::string>{"fchs", "fldz", "fwait", "fnstcw.l 16(RBX)"}));
    // Both instructions share opcode 0xdb. The middle three bits of the next byte select the
    // operation: 5 is the 80-bit load and 2 the integer store.
    EXPECT_EQ(host({0xdb, 0xab, 0x08, 0, 0, 0, 0xdb, 0x93, 0x08, 0, 0, 0}),
              (std::vector<std::string>{"fld._f80 8(RBX)", "fist.l 8(RBX)"}));
    // The same 0xf3 prefix reads as rep before movs and stos but as repe before cmps, where the
    // flags can end the repetition.
    EXPECT_EQ(host({0xf3, 0x48, 0xa5, 0xf3, 0xaa, 0xf3, 0xa6, 0xf2, 0xae, 0xac}),
              (std::vector<std::string>{"rep movs.q", "rep stos.b", "repe cmps.b", "repne scas.b", "lods.b"}));
    // 0xf3 turns the nop byte 0x90 into pause, so the prefix must not be printed as a repeat here.
    EXPECT_EQ(host({0xf3, 0x90, 0x90, 0x0f, 0x18, 0x0b, 0x0f, 0xae, 0x38}),
              (std::vector<std::string>{"pause", "nop", "prefetch0 0(RBX)", "clflush 0(RAX)"}));
    // The one-byte immediate 0xf0 is sign-extended to 64 bits, giving -16. Only the first entry is
    // checked; the two bytes after it form another instruction.
    EXPECT_EQ(host({0x49, 0x6b, 0xc1, 0xf0, 0xe2, 0xfe}).at(0), "imul.q RAX,R9,$0xfffffffffffffff0");
    // movbe loads and stores (the translated big-endian accesses); the register form is not one.
    EXPECT_EQ(host({0x0f, 0x38, 0xf0, 0x83, 0x10, 0, 0, 0, 0x4c, 0x0f, 0x38, 0xf1, 0x0c, 0x02}),
              (std::vector<std::string>{"movbe.l EAX,16(RBX)", "movbe.q 0(RAX*1+RDX),R9"}));
    // Only the leading question mark is checked, which leaves open how many bytes the undecoded
    // run covers.
    EXPECT_EQ(host({0x0f, 0x38, 0xf0, 0xc3}).at(0).substr(0, 1), "?");
}

// An instruction cut by the end of the range is not decoded and nothing past the end is read.
TEST(HostDisassembler, CutInstructionConsumesTheRestWithoutReadingPastTheEnd)
{
    // The mov needs seven bytes, but the range stops after four of them. The other three stay in
    // the vector on purpose: a decoder that ignored the end would find them and print a complete
    // mov.q instead of the undecoded run.
    std::vector<uint8_t> code = {0xc3, 0x48, 0x8b, 0x83, 0x10, 0, 0, 0};
    std::vector<std::string> out;
    dis_x86_64_range(reinterpret_cast<uint64_t>(code.data()), reinterpret_cast<uint64_t>(code.data() + 5), collect,
                     &out);
    EXPECT_EQ(out, (std::vector<std::string>{"ret.q", "?48 8b 83 10 "}));
}
