// The host disassembler: x86-64 instructions of translated code, one text per instruction. It
// decodes the general-purpose forms, the string instructions, the x87 forms, the SSE, SSE2 and
// SSSE3 forms and the VEX fused multiply-adds that the emitters produce. Decoding never reads at or
// beyond the end of the range: an instruction cut by the end gives no text and consumes the rest
// of the range.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "translator/disassembler.h"

extern "C" {
// Columns are byte without REX, byte with REX, 16, 32 and 64 bits, XMM and MMX. The two byte
// columns differ for 4 to 7: register 4 is AH without a REX prefix and SPL with one. Registers 8
// to 15 have "?" in the first column because they can't be named without REX.
const char *const reg_names[16][7] = {
    {"AL", "AL", "AX", "EAX", "RAX", "XMM0", "MMX0"},        {"CL", "CL", "CX", "ECX", "RCX", "XMM1", "MMX1"},
    {"DL", "DL", "DX", "EDX", "RDX", "XMM2", "MMX2"},        {"BL", "BL", "BX", "EBX", "RBX", "XMM3", "MMX3"},
    {"AH", "SPL", "SP", "ESP", "RSP", "XMM4", "MMX4"},       {"CH", "BPL", "BP", "EBP", "RBP", "XMM5", "MMX5"},
    {"DH", "SIL", "SI", "ESI", "RSI", "XMM6", "MMX6"},       {"BH", "DIL", "DI", "EDI", "RDI", "XMM7", "MMX7"},
    {"?", "R8B", "R8W", "R8D", "R8", "XMM8", "MMX8"},        {"?", "R9B", "R9W", "R9D", "R9", "XMM9", "MMX9"},
    {"?", "R10B", "R10W", "R10D", "R10", "XMM10", "MMX10"},  {"?", "R11B", "R11W", "R11D", "R11", "XMM11", "MMX11"},
    {"?", "R12B", "R12W", "R12D", "R12", "XMM12", "MMX12"},  {"?", "R13B", "R13W", "R13D", "R13", "XMM13", "MMX13"},
    {"?", "R14B", "R14W", "R14D", "R14", "XMM14", "MMX14"},  {"?", "R15B", "R15W", "R15D", "R15", "XMM15", "MMX15"},
};
// Indexed by Size. Entry 5 has no enumerator there, and the empty last entry matches SIZE_NONE,
// for which sized() adds no suffix at all.
const char *const sizes[8] = {"b", "w", "l", "q", "_xmm", "_mmx", "_f80", ""};
}

namespace
{

// The values index sizes[], and for SIZE_W to SIZE_Q the value plus one is also the column of
// reg_names, so they can't be renumbered alone.
enum Size { SIZE_B = 0, SIZE_W = 1, SIZE_L = 2, SIZE_Q = 3, SIZE_XMM = 4, SIZE_F80 = 6, SIZE_NONE = 7 };

// Indexed by bits 3 to 5 of the opcode for the forms below 0x40, and by the ModRM reg field for
// the immediate forms 80, 81 and 83; both use the same order.
const char *const alu_names[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// Indexed by the ModRM reg field of the shift group. Value 6 is an alias of 4, hence the second
// "shl".
const char *const shift_names[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar"};
// Indexed by the ModRM reg field of f6 and f7. Both 0 and 1 are "test", the two entries that carry
// an immediate.
const char *const unary_names[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
// Indexed by the low four bits of a jcc, setcc or cmovcc opcode. Flipping the lowest bit negates
// the condition: 4 is "e" and 5 is "ne".
const char *const cc_names[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "p", "np", "l", "ge", "le", "g"};
// One order serves two encodings: bits 3 and 4 of the opcodes 0f a3, ab, b3 and bb, and the ModRM
// reg field less 4 of the group 0f ba.
const char *const bt_names[4] = {"bt", "bts", "btr", "btc"};

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
// A piece longer than 127 characters is cut off, so this is for single operands and numbers; whole
// lines are built by joining strings.
std::string format(const char *f, ...)
{
    char text[128];
    va_list args;
    va_start(args, f);
    vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// The value prints as 64 bits, so a caller that sign-extends first shows -1 as
// $0xffffffffffffffff, and one that passes an unsigned byte shows $0xff.
std::string imm(uint64_t value)
{
    return format("$0x%llx", (unsigned long long)value);
}

// The SSE forms of the 0f map, by mandatory prefix: none, 66, f2, f3 (null: not decoded).
enum SseForm : uint8_t {
    X_NONE,
    X_LOAD,     // xmm, xmm/m
    X_LOAD_IB,  // xmm, xmm/m, imm8
    X_STORE,    // xmm/m, xmm
    X_FROM_GPR, // xmm, r/m (32- or 64-bit by REX.W)
    X_TO_GPR,   // r (32- or 64-bit by REX.W), xmm/m
    X_SHIFT,    // group 0f 71/72/73: xmm, imm8
};
struct SseRow {
    uint8_t op;
    // form and name share the column that decode_sse picks from the prefix; an X_NONE form goes
    // with a null name. An X_SHIFT row has an empty name because the ModRM reg field chooses the
    // mnemonic.
    SseForm form[4];
    const char *name[4];
};

// clang-format off
const SseRow sse_rows[] = {
    {0x10, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"movups", "movupd", "movsd", "movss"}},
    {0x11, {X_STORE, X_STORE, X_STORE, X_STORE}, {"movups", "movupd", "movsd", "movss"}},
    {0x12, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"movlps", "movlpd", "movddup", "movsldup"}},
    {0x13, {X_STORE, X_STORE, X_NONE, X_NONE}, {"movlps", "movlpd", nullptr, nullptr}},
    {0x14, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"unpcklps", "unpcklpd", nullptr, nullptr}},
    {0x15, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"unpckhps", "unpckhpd", nullptr, nullptr}},
    {0x16, {X_LOAD, X_LOAD, X_NONE, X_LOAD}, {"movhps", "movhpd", nullptr, "movshdup"}},
    {0x17, {X_STORE, X_STORE, X_NONE, X_NONE}, {"movhps", "movhpd", nullptr, nullptr}},
    {0x28, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"movaps", "movapd", nullptr, nullptr}},
    {0x29, {X_STORE, X_STORE, X_NONE, X_NONE}, {"movaps", "movapd", nullptr, nullptr}},
    {0x2A, {X_NONE, X_NONE, X_FROM_GPR, X_FROM_GPR}, {nullptr, nullptr, "cvtsi2sd", "cvtsi2ss"}},
    {0x2C, {X_NONE, X_NONE, X_TO_GPR, X_TO_GPR}, {nullptr, nullptr, "cvttsd2si", "cvttss2si"}},
    {0x2D, {X_NONE, X_NONE, X_TO_GPR, X_TO_GPR}, {nullptr, nullptr, "cvtsd2si", "cvtss2si"}},
    {0x2E, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"ucomiss", "ucomisd", nullptr, nullptr}},
    {0x2F, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"comiss", "comisd", nullptr, nullptr}},
    {0x50, {X_TO_GPR, X_TO_GPR, X_NONE, X_NONE}, {"movmskps", "movmskpd", nullptr, nullptr}},
    {0x51, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"sqrtps", "sqrtpd", "sqrtsd", "sqrtss"}},
    {0x52, {X_LOAD, X_NONE, X_NONE, X_LOAD}, {"rsqrtps", nullptr, nullptr, "rsqrtss"}},
    {0x53, {X_LOAD, X_NONE, X_NONE, X_LOAD}, {"rcpps", nullptr, nullptr, "rcpss"}},
    {0x54, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"andps", "andpd", nullptr, nullptr}},
    {0x55, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"andnps", "andnpd", nullptr, nullptr}},
    {0x56, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"orps", "orpd", nullptr, nullptr}},
    {0x57, {X_LOAD, X_LOAD, X_NONE, X_NONE}, {"xorps", "xorpd", nullptr, nullptr}},
    {0x58, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"addps", "addpd", "addsd", "addss"}},
    {0x59, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"mulps", "mulpd", "mulsd", "mulss"}},
    {0x5A, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"cvtps2pd", "cvtpd2ps", "cvtsd2ss", "cvtss2sd"}},
    {0x5B, {X_LOAD, X_LOAD, X_NONE, X_LOAD}, {"cvtdq2ps", "cvtps2dq", nullptr, "cvttps2dq"}},
    {0x5C, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"subps", "subpd", "subsd", "subss"}},
    {0x5D, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"minps", "minpd", "minsd", "minss"}},
    {0x5E, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"divps", "divpd", "divsd", "divss"}},
    {0x5F, {X_LOAD, X_LOAD, X_LOAD, X_LOAD}, {"maxps", "maxpd", "maxsd", "maxss"}},
    {0x60, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpcklbw", nullptr, nullptr}},
    {0x61, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpcklwd", nullptr, nullptr}},
    {0x62, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpckldq", nullptr, nullptr}},
    {0x63, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "packsswb", nullptr, nullptr}},
    {0x64, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pcmpgtb", nullptr, nullptr}},
    {0x65, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pcmpgtw", nullptr, nullptr}},
    {0x66, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pcmpgtd", nullptr, nullptr}},
    {0x67, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "packuswb", nullptr, nullptr}},
    {0x68, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpckhbw", nullptr, nullptr}},
    {0x69, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpckhwd", nullptr, nullptr}},
    {0x6A, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpckhdq", nullptr, nullptr}},
    {0x6B, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "packssdw", nullptr, nullptr}},
    {0x6C, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpcklqdq", nullptr, nullptr}},
    {0x6D, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "punpckhqdq", nullptr, nullptr}},
    {0x6E, {X_NONE, X_FROM_GPR, X_NONE, X_NONE}, {nullptr, "movd", nullptr, nullptr}},
    {0x6F, {X_NONE, X_LOAD, X_NONE, X_LOAD}, {nullptr, "movdqa", nullptr, "movdqu"}},
    {0x70, {X_NONE, X_LOAD_IB, X_LOAD_IB, X_LOAD_IB}, {nullptr, "pshufd", "pshuflw", "pshufhw"}},
    {0x71, {X_NONE, X_SHIFT, X_NONE, X_NONE}, {nullptr, "", nullptr, nullptr}},
    {0x72, {X_NONE, X_SHIFT, X_NONE, X_NONE}, {nullptr, "", nullptr, nullptr}},
    {0x73, {X_NONE, X_SHIFT, X_NONE, X_NONE}, {nullptr, "", nullptr, nullptr}},
    {0x74, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pcmpeqb", nullptr, nullptr}},
    {0x75, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pcmpeqw", nullptr, nullptr}},
    {0x76, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pcmpeqd", nullptr, nullptr}},
    {0x7E, {X_NONE, X_TO_GPR, X_NONE, X_LOAD}, {nullptr, "movd", nullptr, "movq"}},
    {0x7F, {X_NONE, X_STORE, X_NONE, X_STORE}, {nullptr, "movdqa", nullptr, "movdqu"}},
    {0xC2, {X_LOAD_IB, X_LOAD_IB, X_LOAD_IB, X_LOAD_IB}, {"cmpps", "cmppd", "cmpsd", "cmpss"}},
    {0xC4, {X_NONE, X_FROM_GPR, X_NONE, X_NONE}, {nullptr, "pinsrw", nullptr, nullptr}},
    {0xC5, {X_NONE, X_TO_GPR, X_NONE, X_NONE}, {nullptr, "pextrw", nullptr, nullptr}},
    {0xC6, {X_LOAD_IB, X_LOAD_IB, X_NONE, X_NONE}, {"shufps", "shufpd", nullptr, nullptr}},
    {0xD1, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psrlw", nullptr, nullptr}},
    {0xD2, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psrld", nullptr, nullptr}},
    {0xD3, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psrlq", nullptr, nullptr}},
    {0xD4, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddq", nullptr, nullptr}},
    {0xD5, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmullw", nullptr, nullptr}},
    {0xD6, {X_NONE, X_STORE, X_NONE, X_NONE}, {nullptr, "movq", nullptr, nullptr}},
    {0xD7, {X_NONE, X_TO_GPR, X_NONE, X_NONE}, {nullptr, "pmovmskb", nullptr, nullptr}},
    {0xD8, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubusb", nullptr, nullptr}},
    {0xD9, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubusw", nullptr, nullptr}},
    {0xDA, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pminub", nullptr, nullptr}},
    {0xDB, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pand", nullptr, nullptr}},
    {0xDC, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddusb", nullptr, nullptr}},
    {0xDD, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddusw", nullptr, nullptr}},
    {0xDE, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmaxub", nullptr, nullptr}},
    {0xDF, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pandn", nullptr, nullptr}},
    {0xE0, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pavgb", nullptr, nullptr}},
    {0xE1, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psraw", nullptr, nullptr}},
    {0xE2, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psrad", nullptr, nullptr}},
    {0xE3, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pavgw", nullptr, nullptr}},
    {0xE4, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmulhuw", nullptr, nullptr}},
    {0xE5, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmulhw", nullptr, nullptr}},
    {0xE6, {X_NONE, X_LOAD, X_LOAD, X_LOAD}, {nullptr, "cvttpd2dq", "cvtpd2dq", "cvtdq2pd"}},
    {0xE8, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubsb", nullptr, nullptr}},
    {0xE9, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubsw", nullptr, nullptr}},
    {0xEA, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pminsw", nullptr, nullptr}},
    {0xEB, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "por", nullptr, nullptr}},
    {0xEC, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddsb", nullptr, nullptr}},
    {0xED, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddsw", nullptr, nullptr}},
    {0xEE, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmaxsw", nullptr, nullptr}},
    {0xEF, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pxor", nullptr, nullptr}},
    {0xF1, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psllw", nullptr, nullptr}},
    {0xF2, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pslld", nullptr, nullptr}},
    {0xF3, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psllq", nullptr, nullptr}},
    {0xF4, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmuludq", nullptr, nullptr}},
    {0xF5, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "pmaddwd", nullptr, nullptr}},
    {0xF6, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psadbw", nullptr, nullptr}},
    {0xF8, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubb", nullptr, nullptr}},
    {0xF9, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubw", nullptr, nullptr}},
    {0xFA, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubd", nullptr, nullptr}},
    {0xFB, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "psubq", nullptr, nullptr}},
    {0xFC, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddb", nullptr, nullptr}},
    {0xFD, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddw", nullptr, nullptr}},
    {0xFE, {X_NONE, X_LOAD, X_NONE, X_NONE}, {nullptr, "paddd", nullptr, nullptr}},
};
// clang-format on

// The 66 0f 38 map (xmm, xmm/m) and the 66 0f 3a map (xmm, xmm/m, imm8).
struct MapRow {
    uint8_t op;
    const char *name;
};
const MapRow map38_rows[] = {
    {0x00, "pshufb"},  {0x01, "phaddw"},  {0x02, "phaddd"},  {0x04, "pmaddubsw"}, {0x05, "phsubw"},
    {0x06, "phsubd"},  {0x08, "psignb"},  {0x09, "psignw"},  {0x0A, "psignd"},    {0x0B, "pmulhrsw"},
    {0x17, "ptest"},   {0x1C, "pabsb"},   {0x1D, "pabsw"},   {0x1E, "pabsd"},     {0x29, "pcmpeqq"},
    {0x2B, "packusdw"}, {0x37, "pcmpgtq"}, {0x38, "pminsb"}, {0x39, "pminsd"},    {0x3A, "pminuw"},
    {0x3B, "pminud"},  {0x3C, "pmaxsb"},  {0x3D, "pmaxsd"},  {0x3E, "pmaxuw"},    {0x3F, "pmaxud"},
    {0x40, "pmulld"},
};
const MapRow map3a_rows[] = {
    {0x08, "roundps"}, {0x09, "roundpd"}, {0x0A, "roundss"}, {0x0B, "roundsd"}, {0x0C, "blendps"},
    {0x0D, "blendpd"}, {0x0E, "pblendw"}, {0x0F, "palignr"},
};

// A plain scan that gives null for an opcode without a row, which decode_0f turns into an empty
// text.
const char *map_name(const MapRow *rows, size_t n, uint8_t op)
{
    for (size_t i = 0; i < n; i++)
        if (rows[i].op == op) return rows[i].name;
    return nullptr;
}

// The state of one instruction. The prefix loop in decode() fills the flags, then the decoders for
// each opcode group read them while p moves forward over opcode, ModRM, SIB, displacement and
// immediate in that order. A new instruction needs a new Decoder, otherwise prefixes would carry
// over.
struct Decoder {
    const uint8_t *p;
    const uint8_t *end;
    bool cut = false; // a byte was wanted at or beyond the end
    bool rex = false;
    // The four REX bits, each 0 or 1. r, x and b are shifted left by 3 and joined to a three-bit
    // field to reach registers 8 to 15; w selects 64-bit operands.
    int w = 0, r = 0, x = 0, b = 0;
    // opsize16 is kept apart from leading because 66 has two roles: operand size for the general
    // forms, and table column for the SSE forms.
    bool opsize16 = false, addr32 = false;
    uint8_t leading = 0; // the first of 66, 2e, f2, f3

    // Every byte that is consumed comes through here or from the prefix loop, which has its own
    // end test. Past the end it yields 0 and sets cut for good, so decoders can run on without
    // checks and dis_x86_64_range discards their text.
    uint8_t u8()
    {
        if (p >= end) {
            cut = true;
            return 0;
        }
        return *p++;
    }
    // Gives 0 at the end without setting cut. A decoder that chose its path by this 0 finds out
    // when it next calls u8().
    uint8_t peek() const { return p < end ? *p : 0; }
    int32_t s8() { return (int8_t)u8(); }
    // Assembles n bytes, at most 8, with the lowest first: 78 56 34 12 gives 0x12345678.
    uint64_t bytes_le(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            v |= (uint64_t)u8() << (8 * i);
        return v;
    }
    int32_t s32() { return (int32_t)(uint32_t)bytes_le(4); }
    uint64_t u64() { return bytes_le(8); }

    // The order of the tests is the rule: a byte opcode ignores the prefixes, and REX.W wins over
    // 66. With neither prefix the operand has 32 bits.
    int size(bool byte) const
    {
        if (byte) return SIZE_B;
        if (w) return SIZE_Q;
        if (opsize16) return SIZE_W;
        return SIZE_L;
    }
    const char *reg(int n, int s) const
    {
        // Byte registers need to know whether a REX prefix was seen, even one with no bits set. A
        // size whose column would fall outside the table gets the 64-bit name.
        const int column = s == SIZE_B ? (rex ? 1 : 0) : s == SIZE_XMM ? 5 : s + 1;
        return reg_names[n & 15][column > 6 ? 4 : column];
    }
    // Base and index registers have 64 bits unless the 67 prefix was seen, whatever the operand
    // size is.
    const char *address_reg(int n) const { return reg_names[n & 15][addr32 ? 3 : 4]; }

    // The r/m operand of a ModRM byte (with its SIB and displacement) in size s; sets reg_field.
    std::string rm(int s, int *reg_field)
    {
        const uint8_t modrm = u8();
        // The reg field gets REX.R as its fourth bit. Callers that use it as an opcode extension
        // therefore mask it with 7.
        const int mod = modrm >> 6, regf = ((modrm >> 3) & 7) | (r << 3), rmf = modrm & 7;
        *reg_field = regf;
        // Mode 3 names a register and has neither SIB nor displacement; s matters only here, as
        // the memory forms below don't show a size.
        if (mod == 3) return reg(rmf | (b << 3), s);
        std::string inner;
        int32_t disp = 0;
        if (rmf == 4) {
            const uint8_t sib = u8();
            const int scale = 1 << (sib >> 6), index = ((sib >> 3) & 7) | (x << 3), base = (sib & 7) | (b << 3);
            // Base 5 in mode 0 means no base register but a 32-bit displacement. The test uses the
            // three raw bits, so it holds for R13 as well as RBP.
            const bool no_base = (sib & 7) == 5 && mod == 0;
            // Index 4 means no index. It is compared after REX.X is added, so 12 still names R12
            // as an index.
            if (index != 4) inner = format("%s*%d", address_reg(index), scale);
            inner += "+";
            if (!no_base) inner += address_reg(base);
            // This displacement exists only in mode 0, so neither of the reads after the branches
            // can take a second one.
            if (no_base) disp = s32();
        } else if (rmf == 5 && mod == 0) {
            // In 64-bit mode this encoding is relative to the next instruction. The raw
            // displacement is shown, since an immediate may still follow and the instruction's end
            // isn't known yet.
            return format("%d(rip)", s32());
        } else {
            inner = address_reg(rmf | (b << 3));
        }
        if (mod == 1) disp = s8();
        if (mod == 2) disp = s32();
        // For 48 8b 44 8b 10 the SIB byte 8b gives scale 4, index RCX and base RBX, and the
        // operand reads 16(RCX*4+RBX). With no index the plus sign stays, as in 8(+RSP).
        return format("%d(", disp) + inner + ")";
    }
    // The ModRM's reg field without consuming anything.
    int peek_reg_field() const { return (peek() >> 3) & 7; }
};

// Joins mnemonic and size with a dot, as in "mov.q" or "addsd._xmm".
std::string sized(const char *name, int s)
{
    return s == SIZE_NONE ? std::string(name) : std::string(name) + "." + sizes[s];
}

// after must point just past the whole instruction, so callers read the displacement first and
// then pass d.p. For eb fe at address A, d.p is A + 2 and the displacement -2, which gives A
// again. Targets hold for the place where the bytes lie while being decoded.
std::string target(const uint8_t *after, int32_t displacement)
{
    return format("<%p>", (const void *)(after + displacement));
}

// The destination comes first, so the callers for store forms pass the r/m operand as dst and
// those for load forms pass the register.
std::string two_operands(const char *name, int s, const std::string &dst, const std::string &src)
{
    return sized(name, s) + " " + dst + "," + src;
}

// Memory forms of the x87 escape opcodes d8 to df, and the register forms d9 e0 to ff.
std::string decode_x87(Decoder &d, uint8_t op)
{
    // Only looked at here: the register forms consume this byte themselves, while for memory forms
    // rm() must still read it.
    const uint8_t modrm = d.peek();
    int regf = 0;
    if ((modrm >> 6) == 3) {
        // Consumed before any match is tried, so a register form without a name still takes its
        // full two bytes.
        d.u8();
        if (op == 0xD9) {
            static const char *const d9_names[32] = {
                "fchs", "fabs", nullptr, nullptr, "ftst",   "fxam",   nullptr, nullptr,
                "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", nullptr,
                "f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp",
                "fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"};
            // The table covers e0 to ff: d9 fa is entry 0x1A, "fsqrt". Null entries fall through
            // the tests below to the empty text.
            if (modrm >= 0xE0 && d9_names[modrm - 0xE0]) return d9_names[modrm - 0xE0];
            if (modrm >= 0xC0 && modrm < 0xC8) return format("fld ST%d", modrm & 7);
            if (modrm >= 0xC8 && modrm < 0xD0) return format("fxch ST%d", modrm & 7);
            if (modrm == 0xD0) return "fnop";
        }
        if (op == 0xDD && modrm >= 0xD8 && modrm < 0xE0) return format("fstp ST%d", modrm & 7);
        if (op == 0xDD && modrm >= 0xC0 && modrm < 0xC8) return format("ffree ST%d", modrm & 7);
        if (op == 0xDE && modrm == 0xD9) return "fcompp";
        if (op == 0xDE && modrm >= 0xC0 && modrm < 0xC8) return format("faddp ST%d", modrm & 7);
        if (op == 0xDE && modrm >= 0xC8 && modrm < 0xD0) return format("fmulp ST%d", modrm & 7);
        if (op == 0xDF && modrm == 0xE0) return "fnstsw AX";
        if (op == 0xDB && modrm == 0xE2) return "fnclex";
        if (op == 0xDB && modrm == 0xE3) return "fninit";
        return "";
    }
    const int ext = d.peek_reg_field();
    const char *name = nullptr;
    int s = SIZE_L;
    switch (op) {
    case 0xD9: {
        static const char *const names[8] = {"fld", nullptr, "fst", "fstp", "fldenv", "fldcw", "fnstenv", "fnstcw"};
        name = names[ext];
        break;
    }
    case 0xDC: {
        static const char *const names[8] = {"fadd64", "fmul64", "fcom64", "fcomp64",
                                             "fsub64", "fsubr64", "fdiv64", "fdivr64"};
        name = names[ext];
        break;
    }
    case 0xD8: {
        static const char *const names[8] = {"fadd32", "fmul32", "fcom32", "fcomp32",
                                             "fsub32", "fsubr32", "fdiv32", "fdivr32"};
        name = names[ext];
        break;
    }
    case 0xDD: {
        static const char *const names[8] = {"fld", "fisttp", "fst", "fstp", "frstor", nullptr, "fnsave", "fnstsw"};
        name = names[ext];
        // The first four are loads and stores of a 64-bit number; the others handle the
        // environment or status word and get no size suffix.
        s = ext < 4 ? SIZE_Q : SIZE_NONE;
        break;
    }
    case 0xDB: {
        static const char *const names[8] = {"fild", "fisttp", "fist", "fistp", nullptr, "fld", nullptr, "fstp"};
        name = names[ext];
        // Extensions 5 and 7 move the 80-bit format; those below 4 are 32-bit integers.
        s = ext >= 4 ? SIZE_F80 : SIZE_L;
        break;
    }
    case 0xDF: {
        static const char *const names[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, "fild", nullptr, "fistp"};
        name = names[ext];
        s = SIZE_Q;
        break;
    }
    default: break;
    }
    // The operand is read before the name is checked, so that an unnamed form still consumes its
    // ModRM, SIB and displacement and the next instruction starts in the right place.
    const std::string m = d.rm(SIZE_Q, &regf);
    if (!name) return "";
    return sized(name, s) + " " + m;
}

// The SSE forms of the 0f map (op2 read), by the leading prefix.
std::string decode_sse(Decoder &d, uint8_t op2)
{
    // The column order must match SseRow: none, 66, f2, f3. A leading 2e counts as no prefix.
    const int column = d.leading == 0x66 ? 1 : d.leading == 0xF2 ? 2 : d.leading == 0xF3 ? 3 : 0;
    const SseRow *row = nullptr;
    for (const SseRow &candidate : sse_rows)
        if (candidate.op == op2) row = &candidate;
    // Returns before the ModRM byte is read, so an opcode without a form consumes only its
    // prefixes and opcode bytes.
    if (!row || row->form[column] == X_NONE) return "";
    const char *name = row->name[column];
    const int gpr_size = d.w ? SIZE_Q : SIZE_L;
    int regf = 0;
    switch (row->form[column]) {
    case X_LOAD: {
        const std::string m = d.rm(SIZE_XMM, &regf);
        return two_operands(name, SIZE_XMM, d.reg(regf, SIZE_XMM), m);
    }
    case X_LOAD_IB: {
        const std::string m = d.rm(SIZE_XMM, &regf);
        // The immediate lies after the ModRM operand. Reading the operand into m in its own
        // statement fixes that order, which the operands of a + would not guarantee.
        return two_operands(name, SIZE_XMM, d.reg(regf, SIZE_XMM), m) + "," + imm(d.u8());
    }
    case X_STORE: {
        const std::string m = d.rm(SIZE_XMM, &regf);
        return two_operands(name, SIZE_XMM, m, d.reg(regf, SIZE_XMM));
    }
    case X_FROM_GPR: {
        // pinsrw takes its source from a 32-bit register whatever REX.W says; the conversions and
        // movd follow REX.W.
        const std::string m = d.rm(op2 == 0xC4 ? SIZE_L : gpr_size, &regf);
        // The same opcode is movd with a 32-bit register and movq with a 64-bit one, so the name
        // in the table serves only without REX.W.
        std::string text = two_operands(op2 == 0x6E && d.w ? "movq" : name, gpr_size, d.reg(regf, SIZE_XMM), m);
        if (op2 == 0xC4) {
            text += ',';
            text += imm(d.u8());
        }
        return text;
    }
    case X_TO_GPR: {
        if (op2 == 0x7E) { // movd/movq r/m, xmm: the general register is the r/m operand
            const std::string m = d.rm(gpr_size, &regf);
            return two_operands(d.w ? "movq" : name, gpr_size, m, d.reg(regf, SIZE_XMM));
        }
        // The mask moves and pextrw deliver a small number zero-extended into the register, so it
        // is named in its 32-bit form; the conversions use the width from REX.W.
        const int s = (op2 == 0x50 || op2 == 0xD7 || op2 == 0xC5) ? SIZE_L : gpr_size;
        const std::string m = d.rm(SIZE_XMM, &regf);
        std::string text = two_operands(name, s, d.reg(regf, s), m);
        if (op2 == 0xC5) {
            text += ',';
            text += imm(d.u8());
        }
        return text;
    }
    case X_SHIFT: {
        static const char *const names[3][8] = {
            {nullptr, nullptr, "psrlw", nullptr, "psraw", nullptr, "psllw", nullptr},
            {nullptr, nullptr, "psrld", nullptr, "psrad", nullptr, "pslld", nullptr},
            {nullptr, nullptr, "psrlq", "psrldq", nullptr, nullptr, "psllq", "pslldq"}};
        const std::string m = d.rm(SIZE_XMM, &regf);
        const uint8_t count = d.u8();
        // The row is the opcode less 0x71 and the column the ModRM reg field without REX.R. For 66
        // 0f 73 f8 04 that is row 2, column 7: "pslldq._xmm XMM0,$0x4".
        const char *shift = names[op2 - 0x71][regf & 7];
        if (!shift) return "";
        return sized(shift, SIZE_XMM) + " " + m + "," + imm(count);
    }
    default: return "";
    }
}

// The string instructions a4 to af, with their repeat prefix.
std::string decode_string(Decoder &d, uint8_t op)
{
    static const char *const names[6] = {"movs", "cmps", nullptr, "stos", "lods", "scas"};
    // Each pair of opcodes, byte form then wide form, shares a name. The null is a8 and a9, which
    // are test instructions that decode() handles before coming here.
    const char *name = names[(op - 0xA4) >> 1];
    if (!name) return "";
    std::string text;
    // f3 means "repeat while equal" for cmps and scas, but a plain repeat for the others, whose
    // result doesn't depend on the flags.
    const bool compares = op == 0xA6 || op == 0xA7 || op == 0xAE || op == 0xAF;
    if (d.leading == 0xF3) text = compares ? "repe " : "rep ";
    if (d.leading == 0xF2) text = "repne ";
    // An even opcode is the byte form: f3 48 ab is odd with REX.W set, so it reads "rep stos.q".
    return text + sized(name, d.size(!(op & 1)));
}

// The two-byte opcodes 0f xx.
std::string decode_0f(Decoder &d)
{
    const uint8_t op2 = d.u8();
    int regf = 0;
    if (op2 >= 0x80 && op2 <= 0x8F) {
        // The displacement has to be read in a statement of its own, because target() needs d.p
        // after these four bytes.
        const int32_t disp = d.s32();
        return sized((std::string("j") + cc_names[op2 & 15]).c_str(), SIZE_NONE) + " " + target(d.p, disp);
    }
    if (op2 >= 0x90 && op2 <= 0x9F)
        return sized((std::string("set") + cc_names[op2 & 15]).c_str(), SIZE_B) + " " + d.rm(SIZE_B, &regf);
    if (op2 >= 0x40 && op2 <= 0x4F) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        return two_operands((std::string("cmov") + cc_names[op2 & 15]).c_str(), s, d.reg(regf, s), m);
    }
    if (op2 == 0xB6 || op2 == 0xB7 || op2 == 0xBE || op2 == 0xBF) {
        const int s = d.size(false);
        // The source is a byte for even opcodes and 16 bits for odd ones, while the suffix gives
        // the destination size. A memory source therefore doesn't show its width.
        const std::string m = d.rm((op2 & 1) ? SIZE_W : SIZE_B, &regf);
        return two_operands(op2 < 0xBE ? "movzx" : "movsx", s, d.reg(regf, s), m);
    }
    if (op2 == 0xAF || op2 == 0xBC || op2 == 0xBD || op2 == 0xB8) {
        const bool f3 = d.leading == 0xF3;
        // The f3 prefix turns bsf into tzcnt and bsr into lzcnt, which differ in their result for
        // zero. Without f3, b8 has no name, and its operand is consumed before the empty text is
        // returned.
        const char *name = op2 == 0xAF ? "imul" : op2 == 0xB8 ? (f3 ? "popcnt" : nullptr)
                           : op2 == 0xBC             ? (f3 ? "tzcnt" : "bsf")
                                                     : (f3 ? "lzcnt" : "bsr");
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        if (!name) return "";
        return two_operands(name, s, d.reg(regf, s), m);
    }
    if (op2 == 0xA3 || op2 == 0xAB || op2 == 0xB3 || op2 == 0xBB) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        // Bits 3 and 4 of the opcode pick the name: a3 gives 0 for bt, ab 1, b3 2 and bb 3.
        return two_operands(bt_names[(op2 >> 3) & 3], s, m, d.reg(regf, s));
    }
    if (op2 == 0xBA) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        const uint8_t bit = d.u8();
        // Only extensions 4 to 7 are defined. The test comes after the immediate is read, so the
        // others still consume a whole instruction.
        if ((regf & 7) < 4) return "";
        return sized(bt_names[regf & 3], s) + " " + m + "," + imm(bit);
    }
    if (op2 == 0xA4 || op2 == 0xA5 || op2 == 0xAC || op2 == 0xAD) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        std::string text = two_operands(op2 < 0xAC ? "shld" : "shrd", s, m, d.reg(regf, s));
        // Odd opcodes shift by CL and have no immediate, so a byte is read only for the even ones.
        return text + ((op2 & 1) ? ",CL" : "," + imm(d.u8()));
    }
    if (op2 == 0xB0 || op2 == 0xB1 || op2 == 0xC0 || op2 == 0xC1) {
        const int s = d.size(!(op2 & 1));
        const std::string m = d.rm(s, &regf);
        return two_operands(op2 < 0xC0 ? "cmpxchg" : "xadd", s, m, d.reg(regf, s));
    }
    if (op2 == 0xC3) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        return two_operands("movnti", s, m, d.reg(regf, s));
    }
    // Only extension 1 is decoded here. The others go on to decode_sse, which has no row for c7
    // and returns the empty text.
    if (op2 == 0xC7 && d.peek_reg_field() == 1) {
        const std::string m = d.rm(SIZE_Q, &regf);
        return sized(d.w ? "cmpxch16b" : "cmpxch8b", SIZE_NONE) + " " + m;
    }
    // The register number is in the opcode itself, so it is extended by REX.B and not by REX.R.
    if (op2 >= 0xC8 && op2 <= 0xCF) return sized("bswap", d.size(false)) + " " + d.reg((op2 & 7) | (d.b << 3), d.size(false));
    if (op2 == 0xA2) return sized("cpuid", SIZE_NONE);
    if (op2 == 0x18 || op2 == 0x0D) {
        static const char *const hints[4] = {"prefetchnta", "prefetch0", "prefetch1", "prefetch2"};
        // Read before rm() so that it is the plain three-bit extension, without the REX.R bit that
        // regf carries.
        const int ext = d.peek_reg_field();
        const std::string m = d.rm(SIZE_B, &regf);
        if (op2 == 0x0D) return sized(ext == 1 ? "prefetchw" : "prefetch", SIZE_NONE) + " " + m;
        if (ext > 3) return "";
        return sized(hints[ext], SIZE_NONE) + " " + m;
    }
    if (op2 == 0x1F) {
        // This is the multi-byte no-op used as padding. Decoding its operand keeps it on one line:
        // 0f 1f 40 00 is "nop.l 0(RAX)".
        const std::string m = d.rm(d.size(false), &regf);
        return sized("nop", d.size(false)) + " " + m;
    }
    if (op2 == 0xAE) {
        const uint8_t modrm = d.peek();
        // The fences are register-mode encodings with no operand, so they are matched as whole
        // bytes first. The comma consumes the byte that was only peeked at.
        if (modrm == 0xF0) return d.u8(), sized("mfence", SIZE_NONE);
        if (modrm == 0xF8) return d.u8(), sized("sfence", SIZE_NONE);
        if (modrm == 0xE8) return d.u8(), sized("lfence", SIZE_NONE);
        const int ext = d.peek_reg_field();
        const std::string m = d.rm(SIZE_L, &regf);
        // Other register modes are different instructions; they are consumed above but get no
        // name.
        if ((modrm >> 6) == 3) return "";
        if (ext == 2) return sized("ldmxscr", SIZE_L) + " " + m;
        if (ext == 3) return sized("stmxscr", SIZE_L) + " " + m;
        if (ext == 7) return sized("clflush", SIZE_NONE) + " " + m;
        return "";
    }
    // With an f2 prefix these opcodes mean crc32, so they are left to the map lookup below, which
    // names nothing without a 66 prefix.
    if (op2 == 0x38 && (d.peek() == 0xF0 || d.peek() == 0xF1) && d.leading != 0xF2) {
        // movbe: a byte-swapping load (F0) or store (F1); memory operands only.
        const bool store = d.u8() == 0xF1;
        if ((d.peek() >> 6) == 3) return "";
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        return store ? two_operands("movbe", s, m, d.reg(regf, s)) : two_operands("movbe", s, d.reg(regf, s), m);
    }
    if (op2 == 0x38 || op2 == 0x3A) {
        const uint8_t op3 = d.u8();
        // Both maps list only the forms that start with 66; any other leading prefix gives null
        // and an empty text.
        const char *name = d.leading != 0x66 ? nullptr
                           : op2 == 0x38     ? map_name(map38_rows, sizeof map38_rows / sizeof *map38_rows, op3)
                                             : map_name(map3a_rows, sizeof map3a_rows / sizeof *map3a_rows, op3);
        if (!name) return "";
        const std::string m = d.rm(SIZE_XMM, &regf);
        std::string text = two_operands(name, SIZE_XMM, d.reg(regf, SIZE_XMM), m);
        // Only the 3a map has an immediate, and it follows the operand already read into m.
        if (op2 == 0x3A) text += "," + imm(d.u8());
        return text;
    }
    return decode_sse(d, op2);
}

// The three-byte VEX forms the emitters produce: the fused multiply-adds of map 0f38 with
// prefix 66 (vfmadd231/vfmsub231, scalar or packed double, 128 bits).
std::string decode_vex3(Decoder &d)
{
    const uint8_t b1 = d.u8(), b2 = d.u8(), op = d.u8();
    // b1 must select map 0f38. In b2 the low two bits must be 1, standing for prefix 66, bit 2
    // must be clear for 128 bits, and the top bit set for double precision.
    if ((b1 & 0x1F) != 2 || (b2 & 3) != 1 || (b2 & 4) || !(b2 & 0x80)) return "";
    const char *name = op == 0xB8   ? "vfmadd231pd"
                       : op == 0xB9 ? "vfmadd231sd"
                       : op == 0xBA ? "vfmsub231pd"
                       : op == 0xBB ? "vfmsub231sd"
                                    : nullptr;
    if (!name) return "";
    d.rex = true;
    // VEX stores these three bits inverted, hence the negation. They then work in rm() just as the
    // REX bits do.
    d.r = !(b1 & 0x80);
    d.x = !(b1 & 0x40);
    d.b = !(b1 & 0x20);
    int regf = 0;
    const std::string m = d.rm(SIZE_XMM, &regf);
    // The second operand is the inverted four-bit field in b2. For c4 e2 f1 b8 c2, b2 is f1, the
    // field holds 1110 and means 1, so the line reads "vfmadd231pd._xmm XMM0,XMM1,XMM2".
    return sized(name, SIZE_XMM) + " " + d.reg(regf, SIZE_XMM) + "," + d.reg((~b2 >> 3) & 15, SIZE_XMM) +
           "," + m;
}

// Decodes one instruction at d.p; the text is empty when the opcode is not decoded.
std::string decode(Decoder &d)
{
    for (;;) {
        const uint8_t c = d.peek();
        // peek() returns 0 at the end, which could also be a real byte, so the end is tested by
        // position. The u8() below then sets cut for a range that ends in prefixes.
        if (d.p >= d.end) break;
        if (c >= 0x40 && c <= 0x4F) {
            d.rex = true;
            d.w = (c >> 3) & 1;
            d.r = (c >> 2) & 1;
            d.x = (c >> 1) & 1;
            d.b = c & 1;
        } else if (c == 0x66 || c == 0x2E || c == 0xF2 || c == 0xF3) {
            if (c == 0x66) d.opsize16 = true;
            // Only the first such prefix is kept; it chooses the SSE column, the repeat prefix and
            // names such as "pause".
            if (!d.leading) d.leading = c;
        } else if (c == 0x67) {
            d.addr32 = true;
        } else {
            break;
        }
        d.p++;
    }
    const uint8_t op = d.u8();
    int regf = 0;
    // The lock prefix is listed as an instruction of its own, and the one it applies to follows on
    // the next line with a new Decoder.
    if (op == 0xF0) return "lock";
    // The eight operations share one layout: bits 3 to 5 choose the operation and the low three
    // bits the operand form. Low values 6 and 7 are not of this family.
    if (op < 0x40 && (op & 7) < 6) {
        const char *name = alu_names[op >> 3];
        const bool byte = !(op & 1);
        const int s = d.size(byte);
        switch (op & 7) {
        case 0:
        case 1: {
            const std::string m = d.rm(s, &regf);
            return two_operands(name, s, m, d.reg(regf, s));
        }
        case 2:
        case 3: {
            const std::string m = d.rm(s, &regf);
            return two_operands(name, s, d.reg(regf, s), m);
        }
        // The cast drops the sign extension, so a byte of ff shows as $0xff; the wide form below
        // shows its 32-bit immediate extended to 64 bits.
        case 4: return sized(name, SIZE_B) + " AL," + imm((uint8_t)d.s8());
        default: return sized(name, s) + " " + d.reg(0, s) + "," + imm((uint64_t)(int64_t)d.s32());
        }
    }
    if (op == 0x0F) return decode_0f(d);
    // A VEX prefix can't follow REX, 66, f2 or f3, so c4 is taken as one only when none was seen.
    if (op == 0xC4 && !d.rex && !d.leading) return decode_vex3(d);
    // In 64-bit mode push and pop work on 64 bits without REX.W, so the size is fixed; REX.B is
    // still needed to reach R8 to R15.
    if (op >= 0x50 && op <= 0x57) return sized("push", SIZE_Q) + " " + d.reg((op & 7) | (d.b << 3), SIZE_Q);
    if (op >= 0x58 && op <= 0x5F) return sized("pop", SIZE_Q) + " " + d.reg((op & 7) | (d.b << 3), SIZE_Q);
    if (op == 0x63) {
        const std::string m = d.rm(SIZE_L, &regf);
        // The source is a 32-bit operand and the destination the 64-bit register it is
        // sign-extended into, so the two are named in different sizes.
        return two_operands("movsxd", SIZE_Q, d.reg(regf, SIZE_Q), m);
    }
    if (op == 0x68) return sized("push", SIZE_Q) + " " + imm((uint64_t)(int64_t)d.s32());
    if (op == 0x6A) return sized("push", SIZE_Q) + " " + imm((uint64_t)(int64_t)d.s8());
    if (op == 0x69 || op == 0x6B) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        const int64_t value = op == 0x69 ? d.s32() : d.s8();
        return two_operands("imul", s, d.reg(regf, s), m) + "," + imm((uint64_t)value);
    }
    if (op >= 0x70 && op <= 0x7F) {
        const int32_t disp = d.s8();
        return sized((std::string("j") + cc_names[op & 15]).c_str(), SIZE_NONE) + " " + target(d.p, disp);
    }
    if (op == 0x80 || op == 0x81 || op == 0x83) {
        const int s = d.size(op == 0x80);
        const std::string m = d.rm(s, &regf);
        const int64_t value = op == 0x81 ? d.s32() : d.s8();
        // The immediate was read after the operand and extended from 8 bits, or from 32 for 81.
        // For 48 83 ec 08 the ModRM byte has extension 5 and register 4: "sub.q RSP,$0x8".
        return sized(alu_names[regf & 7], s) + " " + m + "," + imm((uint64_t)value);
    }
    if (op >= 0x84 && op <= 0x87) {
        const int s = d.size(!(op & 1));
        const std::string m = d.rm(s, &regf);
        return two_operands(op < 0x86 ? "test" : "xchg", s, m, d.reg(regf, s));
    }
    if (op >= 0x88 && op <= 0x8B) {
        const int s = d.size(!(op & 1));
        const std::string m = d.rm(s, &regf);
        if (op < 0x8A) return two_operands("mov", s, m, d.reg(regf, s));
        // Opcodes 88 and 89 store the register and 8a and 8b load it; the ModRM byte is laid out
        // the same way, so only the operand order changes.
        return two_operands("mov", s, d.reg(regf, s), m);
    }
    if (op == 0x8D) {
        const int s = d.size(false);
        const std::string m = d.rm(s, &regf);
        return two_operands("lea", s, d.reg(regf, s), m);
    }
    if (op == 0x8F) return sized("pop", SIZE_Q) + " " + d.rm(SIZE_Q, &regf);
    if (op == 0x90) {
        // 90 is the exchange of the accumulator with itself, a no-op, but REX.B makes the other
        // register R8 and the exchange real.
        if (d.b) return two_operands("xchg", d.size(false), d.reg(8, d.size(false)), d.reg(0, d.size(false)));
        return sized(d.leading == 0xF3 ? "pause" : "nop", SIZE_NONE);
    }
    if (op > 0x90 && op <= 0x97) {
        const int s = d.size(false);
        return two_operands("xchg", s, d.reg((op & 7) | (d.b << 3), s), d.reg(0, s));
    }
    if (op == 0x98) return sized(d.w ? "cdqe" : d.opsize16 ? "cbw" : "cwde", SIZE_NONE);
    if (op == 0x99) return sized(d.w ? "cqo" : d.opsize16 ? "cwd" : "cdq", SIZE_NONE);
    if (op == 0x9B) return sized("fwait", SIZE_NONE);
    if (op == 0x9C) return sized("pushf", SIZE_Q);
    if (op == 0x9D) return sized("popf", SIZE_Q);
    if (op == 0x9E) return sized("sahf", SIZE_NONE);
    if (op == 0x9F) return sized("lahf", SIZE_NONE);
    if (op == 0xA8) return sized("test", SIZE_B) + " AL," + imm(d.u8());
    if (op == 0xA9) {
        const int s = d.size(false);
        return sized("test", s) + " " + d.reg(0, s) + "," + imm((uint64_t)(int64_t)d.s32());
    }
    if (op >= 0xA4 && op <= 0xAF) return decode_string(d, op);
    if (op >= 0xB0 && op <= 0xB7) return sized("mov", SIZE_B) + " " + d.reg((op & 7) | (d.b << 3), SIZE_B) + "," + imm(d.u8());
    if (op >= 0xB8 && op <= 0xBF) {
        const int s = d.size(false);
        const int n = (op & 7) | (d.b << 3);
        // With REX.W this opcode carries a full 8-byte immediate, which the emitters' code can use
        // for absolute addresses and constants.
        if (s == SIZE_Q) return sized("mov", s) + " " + d.reg(n, s) + format(",0x%llx", (unsigned long long)d.u64());
        return sized("mov", s) + " " + d.reg(n, s) + "," + imm((uint32_t)d.s32());
    }
    if (op == 0xC0 || op == 0xC1 || (op >= 0xD0 && op <= 0xD3)) {
        const int s = d.size(!(op & 1));
        const std::string m = d.rm(s, &regf);
        // c0 and c1 are followed by a count byte, d0 and d1 shift by one, and d2 and d3 by CL. The
        // byte is read only for the first pair, after the operand.
        const std::string count = op <= 0xC1 ? "," + imm(d.u8()) : op <= 0xD1 ? ",1" : ",CL";
        return sized(shift_names[regf & 7], s) + " " + m + count;
    }
    if (op == 0xC3) return sized("ret", SIZE_Q);
    if (op == 0xC2) return sized("ret", SIZE_Q) + " " + imm((uint16_t)d.bytes_le(2));
    if (op == 0xC6 || op == 0xC7) {
        const int s = d.size(op == 0xC6);
        const std::string m = d.rm(s, &regf);
        const int64_t value = op == 0xC6 ? (int64_t)d.u8() : (int64_t)d.s32();
        return sized("mov", s) + " " + m + "," + imm((uint64_t)value);
    }
    if (op == 0xC8) {
        // The 16-bit frame size precedes the nesting level, so it is read first, in its own
        // statement.
        const uint16_t frame = (uint16_t)d.bytes_le(2);
        return sized("enter", SIZE_Q) + " " + imm(frame) + "," + imm(d.u8());
    }
    if (op == 0xC9) return sized("leave", SIZE_Q);
    if (op == 0xCC) return sized("int", SIZE_NONE) + " 3";
    if (op == 0xCD) return sized("int", SIZE_NONE) + " " + imm(d.u8());
    if (op >= 0xD8 && op <= 0xDF) return decode_x87(d, op);
    if (op >= 0xE0 && op <= 0xE3) {
        static const char *const names[4] = {"loopne", "loope", "loop", "jrcxz"};
        const int32_t disp = d.s8();
        // The 67 prefix narrows the counter that is tested from RCX to ECX, and this changes the
        // name.
        const char *name = op == 0xE3 && d.addr32 ? "jecxz" : names[op - 0xE0];
        return sized(name, SIZE_NONE) + " " + target(d.p, disp);
    }
    if (op == 0xE8 || op == 0xE9) {
        // Four bytes relative to the next instruction; they must be consumed before d.p is handed
        // to target().
        const int32_t disp = d.s32();
        return sized(op == 0xE8 ? "call" : "jmp", SIZE_Q) + " " + target(d.p, disp);
    }
    if (op == 0xEB) {
        const int32_t disp = d.s8();
        return sized("jmp", SIZE_Q) + " " + target(d.p, disp);
    }
    if (op == 0xF4) return sized("hlt", SIZE_NONE);
    if (op == 0xF5) return sized("cmc", SIZE_NONE);
    if (op == 0xF6 || op == 0xF7) {
        const int s = d.size(op == 0xF6);
        const std::string m = d.rm(s, &regf);
        std::string text = sized(unary_names[regf & 7], s) + " " + m;
        // Only the two test entries have an immediate. Reading one for not, neg, mul or div would
        // swallow the start of the next instruction.
        if ((regf & 7) < 2) text += "," + imm(op == 0xF6 ? d.u8() : (uint64_t)(int64_t)d.s32());
        return text;
    }
    if (op >= 0xF8 && op <= 0xFD && op != 0xFA && op != 0xFB) {
        // The two empty entries stand for fa and fb, which the condition above keeps out; they
        // hold the places so that the opcode less f8 indexes the table.
        static const char *const flag_ops[6] = {"clc", "stc", "", "", "cld", "std"};
        return sized(flag_ops[op - 0xF8], SIZE_NONE);
    }
    if (op == 0xFE || op == 0xFF) {
        const bool byte = op == 0xFE;
        // Peeked at first because the extension decides the operand size: the calls, jumps and
        // push of ff use 64 bits without REX.W, while inc and dec follow the prefixes.
        const int sub = d.peek_reg_field();
        if (sub >= 2 && sub <= 6 && !byte) {
            const std::string m = d.rm(SIZE_Q, &regf);
            static const char *const names[7] = {"", "", "call", "callf", "jmp", "jmpf", "push"};
            return sized(names[sub], SIZE_Q) + " " + m;
        }
        if (sub > 1) {
            // Called only to consume the operand, so that an undefined extension still takes up
            // its full length.
            d.rm(SIZE_B, &regf);
            return "";
        }
        const int s = d.size(byte);
        const std::string m = d.rm(s, &regf);
        return sized(sub == 0 ? "inc" : "dec", s) + " " + m;
    }
    return ""; // not decoded: the byte is consumed
}

} // namespace

// Walks the range one instruction at a time and hands on address, hex bytes and text. An empty
// text reaches the sink as it is, and becomes "(not decoded)" only when printed.
void dis_x86_64_range(uint64_t start, uint64_t end, dis_line_fn sink, void *data)
{
    const uint8_t *at = reinterpret_cast<const uint8_t *>(start);
    const uint8_t *const stop = reinterpret_cast<const uint8_t *>(end);
    std::string bytes, text;
    while (at < stop) {
        // Each turn starts with clear prefix state. With at below stop, decode() consumes at least
        // one byte, so the loop always advances.
        Decoder d;
        d.p = at;
        d.end = stop;
        text = decode(d);
        if (d.cut) { // the instruction runs past the end: no text, the rest is consumed
            text.clear();
            d.p = stop;
        }
        bytes.clear();
        // Shows just what was consumed, prefixes included; for an instruction cut by the end this
        // is the rest of the range, as d.p was moved to stop.
        for (const uint8_t *q = at; q < d.p; q++)
            bytes += format("%02x ", *q);
        if (sink)
            sink(data, reinterpret_cast<uint64_t>(at), bytes.c_str(), text.c_str());
        else
            printf("%p: %-30s %s\n", (const void *)at, bytes.c_str(), text.empty() ? "(not decoded)" : text.c_str());
        at = d.p;
    }
}

void jit_show_range(uint64_t from, uint64_t to)
{
    // sink and data take the default values from the declaration.
    dis_x86_64_range(from, to);
}
