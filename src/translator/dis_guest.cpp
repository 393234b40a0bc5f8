// The guest disassembler: one line of assembler text per 32-bit instruction word, by the
// translator's operation kinds.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "translator/crack.h"
#include "translator/dis_forms.h"
#include "translator/disassembler.h"

extern "C" {
const char *const cond_names[4] = {"lt", "gt", "eq", "so"};
// Both tables are indexed by the low two bits of BI, and each entry here is the opposite of its
// neighbour above: "ge" for "lt", "nso" for "so".
const char *const negative_cond_names[4] = {"ge", "le", "ne", "nso"};
// Indexed by the five-bit TO field, whose bits add up the conditions: 16 is <, 8 is >, 4 is =, 2
// is <u and 1 is >u. TO 20 is 16 + 4 and gives "=<".
const char *const trap_names[32] = {
    "0",     ">u",     "<u",   ">u<u", "=",      ">u=",    "<u=", ">u<u=", ">",     ">u>",     "<u>",
    ">u<u>", "=>",     ">u=>", "<u=>", ">u<u=>", "<",      ">u<", "<u<",   ">u<u<", "=<",      ">u=<",
    "<u=<",  ">u<u=<", "><",   ">u><", "<u><",   ">u<u><", "=><", ">u=><", "<u=><", ">u<u=><",
};
}

namespace
{


// Written once under dis_done and only read afterwards, so lookups take no lock.
DisForm kind_format[CRACK_KINDS];
std::once_flag dis_done;

// Bits m to n (inclusive, bit 0 the most significant) of the word, right-justified.
uint32_t bits(uint32_t w, int m, int n)
{
    const int width = n - m + 1;
    // A full 32-bit field needs its own mask, because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    return (w >> (31 - n)) & mask;
}

// Flipping the sign bit and subtracting it again extends the sign: for width 16, 0xFFFC becomes
// 0x7FFC, less 0x8000 is -4. The value must have no bits set above the width.
int64_t sext(uint64_t value, int width)
{
    const uint64_t sign = 1ull << (width - 1);
    return (int64_t)((value ^ sign) - sign);
}

// Ones from bit x to bit y, bit 0 being the most significant. When x is above y the mask wraps
// round the ends: 24 to 31 gives 0x000000FF, while 28 to 3 gives 0xF000000F. Both must be 0 to 31.
uint32_t mask32(uint32_t x, uint32_t y)
{
    const uint32_t from = 0xFFFFFFFFu >> x;
    const uint32_t to = 0xFFFFFFFFu << (31 - y);
    return x <= y ? (from & to) : (from | to);
}

uint64_t mask64(uint32_t x, uint32_t y)
{
    const uint64_t from = ~0ull >> x;
    const uint64_t to = ~0ull << (63 - y);
    return x <= y ? (from & to) : (from | to);
}

int out(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Returns vsnprintf's result, the length the whole text needs, so a result of size or more means
// the text was cut short. dis_instruction passes this on to its caller.
int out(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

void *pointer(uint64_t address)
{
    return reinterpret_cast<void *>(address);
}

// The conditional-branch forms; `suffix` is "a"/"" for bc and "lr"/"ctr" for the register forms,
// `target` null for the register forms.
int branch_text(char *b, size_t n, uint32_t w, const char *suffix, const uint64_t *target)
{
    const uint32_t bo = bits(w, 6, 10), bi = bits(w, 11, 15);
    const char *l = (w & 1) ? "l" : "";
    // BO 011xx branches when the CR bit is set and 001xx when it is clear; the two low bits are
    // left out of the test. BI then splits into CR field (bi >> 2) and condition (bi & 3): BO 12
    // with BI 2 lists as "beq cr0".
    if ((bo & 0x1C) == 0x0C || (bo & 0x1C) == 0x04) {
        const char *cond = ((bo & 0x1C) == 0x0C ? cond_names : negative_cond_names)[bi & 3];
        if (target) return out(b, n, "b%s%s%s cr%d,<%p>", cond, suffix, l, bi >> 2, pointer(*target));
        return out(b, n, "b%s%s%s cr%d", cond, suffix, l, bi >> 2);
    }
    // Neither the counter nor a condition is tested, so BO and BI are dropped: BO 20 with the "lr"
    // suffix is plain "blr".
    if ((bo & 0x14) == 0x14) {
        if (target) return out(b, n, "b%s%s <%p>", suffix, l, pointer(*target));
        return out(b, n, "b%s%s", suffix, l);
    }
    // The rest involve the count register and have no short name here, so BO and BI are shown as
    // numbers.
    if (target) return out(b, n, "bc%s%s %d,%d,<%p>", suffix, l, bo, bi, pointer(*target));
    return out(b, n, "bc%s%s %d,%d", suffix, l, bo, bi);
}

// The listing form of every operation kind, as its line of crack_kinds.def names it.
void fill_kind_formats()
{
    // dis_instruction reads crack_table and crack_names directly and relies on this call, made
    // through dis_init, to have filled them.
    crack_init();
    for (int i = 0; i < crack_registration_count; i++)
        kind_format[crack_registrations[i].kind] = (DisForm)crack_registrations[i].dis_form;
}

} // namespace

void dis_init(void)
{
    std::call_once(dis_done, fill_kind_formats);
}

int dis_instruction(uint32_t w, char *b, size_t n, uint64_t address)
{
    dis_init();
    const uint32_t kind = crack_table[crack_index(w)];
    if (kind == 0) return out(b, n, "**** unknown 0x%x, op = %d, xop = %d", w, w >> 26, (w >> 1) & 0x3FF);
    const char *name = crack_names[kind] ? crack_names[kind] : "unknown";
    const DisForm format = kind_format[kind];

    // All fields are cut out before the form is known, so names overlap: rc and mb are the same
    // bits, and bf is the top of rt. Each case below uses only the fields that its form defines.
    const uint32_t rt = bits(w, 6, 10), ra = bits(w, 11, 15), rb = bits(w, 16, 20), rc = bits(w, 21, 25);
    const uint32_t mb = bits(w, 21, 25), me = bits(w, 26, 30), bf = bits(w, 6, 8), bfa = bits(w, 11, 13);
    const uint32_t ui = bits(w, 16, 31);
    const int64_t si = sext(ui, 16);
    // The two low bits of a DS-form word belong to the opcode, so the 14-bit field is scaled by 4
    // before its sign is extended from bit 15.
    const int64_t ds = sext(bits(w, 16, 29) << 2, 16);
    // The two halves of the register number are stored swapped, low five bits first: fields 12 and
    // 8 give 12 + 8 * 32 = 268.
    const uint32_t spr = bits(w, 11, 15) | (bits(w, 16, 20) << 5);
    // VSX register numbers have six bits; the top one sits apart at the end of the word, in bit 31
    // for the target, 29 for A and 30 for B.
    const uint32_t xt = rt + 32 * bits(w, 31, 31), xa = ra + 32 * bits(w, 29, 29),
                   xb = rb + 32 * bits(w, 30, 30);
    // The 64-bit rotates also keep the sixth bit apart, and here too it is the high one. A word
    // with bits 21 to 25 clear and bit 26 set has mb6 = 32, which DIS_RLDICL shows with the mask
    // 0x00000000ffffffff.
    const uint32_t sh6 = rb + 32 * bits(w, 30, 30), mb6 = mb + 32 * bits(w, 26, 26);
    const char *dw = bits(w, 10, 10) ? "d" : "w";

    switch (format) {
    case DIS_RT_RA_RB:
        return out(b, n, "%s r%d,r%d,r%d", name, rt, ra, rb);
    case DIS_RT_RA_SI:
        return out(b, n, "%s r%d,r%d,0x%X", name, rt, ra, (uint32_t)si);
    case DIS_RT_RA:
        return out(b, n, "%s r%d,r%d", name, rt, ra);
    case DIS_RA_RS_RB:
        return out(b, n, "%s r%d,r%d,r%d", name, ra, rt, rb);
    case DIS_RA_RS_UI:
        return out(b, n, "%s r%d,r%d,0x%X", name, ra, rt, ui);
    case DIS_RA_RS:
        return out(b, n, "%s r%d,r%d", name, ra, rt);
    case DIS_CMP:
        return out(b, n, "%s%s cr%d,r%d,r%d", name, dw, bf, ra, rb);
    case DIS_CMPI:
        return out(b, n, "cmp%si cr%d,r%d,0x%lx", dw, bf, ra, (unsigned long)si);
    case DIS_CMPLI:
        return out(b, n, "cmpl%si cr%d,r%d,0x%lx", dw, bf, ra, (unsigned long)ui);
    case DIS_CR:
        return out(b, n, "%s %d,%d,%d", name, rt, ra, rb);
    case DIS_RA_RB:
        return out(b, n, "%s r%d,r%d", name, ra, rb);
    case DIS_D:
        return out(b, n, "%s r%d,%ld(r%d)", name, rt, (long)si, ra);
    case DIS_DS:
        return out(b, n, "%s r%d,%ld(r%d)", name, rt, (long)ds, ra);
    case DIS_LSWI:
        return out(b, n, "%s r%d,r%d,%d", name, rt, ra, rb);
    case DIS_RLDIC:
        return out(b, n, "%s r%d,r%d,%d,%d(0x%016llx)", name, ra, rt, sh6, mb6,
                   (unsigned long long)mask64(mb6, 63 - sh6));
    case DIS_RLDICL:
        return out(b, n, "%s r%d,r%d,%d,%d(0x%016llx)", name, ra, rt, sh6, mb6,
                   (unsigned long long)mask64(mb6, 63));
    // For this form the field in mb6 is the end of the mask, which starts at bit 0: an end of 55
    // gives 0xffffffffffffff00.
    case DIS_RLDICR:
        return out(b, n, "%s r%d,r%d,%d,%d(0x%016llx)", name, ra, rt, sh6, mb6,
                   (unsigned long long)mask64(0, mb6));
    case DIS_RLWINM:
        return out(b, n, "%s r%d,r%d,%d,0x%08X", name, ra, rt, rb, mask32(mb, me));
    case DIS_RLWNM:
        return out(b, n, "%s r%d,r%d,r%d,0x%08X", name, ra, rt, rb, mask32(mb, me));
    case DIS_SRADI:
        return out(b, n, "%s r%d,r%d,%d", name, ra, rt, sh6);
    case DIS_SRAWI:
        return out(b, n, "%s r%d,r%d,%d", name, ra, rt, rb);
    case DIS_TW:
        return out(b, n, "%s %s,r%d,r%d", name, trap_names[rt], ra, rb);
    case DIS_TWI:
        return out(b, n, "%s %s,r%d,%d", name, trap_names[rt], ra, (int)si);
    case DIS_NAME:
        return out(b, n, "%s", name);
    case DIS_SC:
        return out(b, n, "sc %d", bits(w, 20, 26));
    case DIS_SYNC: {
        const uint32_t l = bits(w, 9, 10);
        if (l == 0) return out(b, n, "sync");
        if (l == 1) return out(b, n, "lwsync");
        return out(b, n, "sync %d", l);
    }
    case DIS_MCRF:
        return out(b, n, "mcrf %d,%d", bf, bfa);
    case DIS_MFCR:
        return out(b, n, "mfcr r%d", rt);
    case DIS_MTCRF:
        return out(b, n, "mtcrf 0x%X,r%d", bits(w, 12, 19), rt);
    case DIS_MFTB:
        if (spr == 268) return out(b, n, "mftb r%d", rt);
        if (spr == 269) return out(b, n, "mftbu r%d", rt);
        return out(b, n, "mftb,r%d,%d", rt, spr);
    case DIS_MFSPR:
        if (spr == 1) return out(b, n, "mfxer,r%d", rt);
        if (spr == 8) return out(b, n, "mflr r%d", rt);
        if (spr == 9) return out(b, n, "mfctr r%d", rt);
        return out(b, n, "mfspr %d,r%d", spr, rt);
    case DIS_MTSPR:
        if (spr == 1) return out(b, n, "mtxer r%d", rt);
        if (spr == 8) return out(b, n, "mtlr r%d", rt);
        if (spr == 9) return out(b, n, "mtctr r%d", rt);
        return out(b, n, "mtspr %d,r%d", spr, rt);
    case DIS_B: {
        // The mask keeps the displacement with its two low zero bits and drops AA and LK. A field
        // of 0x03FFFFFC is -4, so with AA clear at address 0x1000 the target is 0xFFC.
        uint64_t target = (uint64_t)sext(w & 0x03FFFFFCu, 26);
        if (!(w & 2)) target += address;
        return out(b, n, "b%s%s <%p>", (w & 1) ? "l" : "", (w & 2) ? "a" : "", pointer(target));
    }
    case DIS_BC: {
        uint64_t target = bits(w, 16, 29) << 2;
        if (!(w & 2)) target = (uint64_t)sext(target, 16) + address;
        return branch_text(b, n, w, (w & 2) ? "a" : "", &target);
    }
    case DIS_BCLR:
        return branch_text(b, n, w, "lr", nullptr);
    case DIS_BCCTR:
        return branch_text(b, n, w, "ctr", nullptr);
    case DIS_FRT_FRB:
        return out(b, n, "%s f%d,f%d", name, rt, rb);
    case DIS_FRT_FRA_FRB:
        return out(b, n, "%s f%d,f%d,f%d", name, rt, ra, rb);
    case DIS_FRT_FRA_FRC:
        return out(b, n, "%s f%d,f%d,f%d", name, rt, ra, rc);
    // The multiplier frC is listed before the addend frB, as assembler syntax has it, though frB
    // comes first in the word.
    case DIS_FMA:
        return out(b, n, "%s f%d,f%d,f%d,f%d", name, rt, ra, rc, rb);
    case DIS_FCMP:
        return out(b, n, "%s %d,f%d,f%d", name, bf, ra, rb);
    case DIS_FD:
        return out(b, n, "%s f%d,%ld(r%d)", name, rt, (long)si, ra);
    case DIS_FX:
        return out(b, n, "%s f%d,r%d,r%d", name, rt, ra, rb);
    case DIS_MFFS:
        return out(b, n, "%s f%d", name, rt);
    case DIS_MCRFS:
        return out(b, n, "%s %d,%d", name, bf, bfa);
    case DIS_MTFSB:
        return out(b, n, "%s %d", name, rt);
    case DIS_MTFSF:
        return out(b, n, "%s 0x%X,f%d", name, bits(w, 7, 14), rb);
    case DIS_MTFSFI:
        return out(b, n, "%s 0x%x,0x%X", name, bf, bits(w, 16, 19));
    case DIS_V_RR:
        return out(b, n, "%s v%d,r%d,r%d", name, rt, ra, rb);
    case DIS_VVVV:
        return out(b, n, "%s v%d,v%d,v%d,v%d", name, rt, ra, rb, rc);
    case DIS_VSPLT: {
        // The element number is as wide as the element count needs: 4 bits for 16 bytes, 3 for 8
        // halfwords and 2 for 4 words, each ending at bit 15.
        const int from = strcmp(name, "vspltb") == 0 ? 12 : strcmp(name, "vsplth") == 0 ? 13 : 14;
        return out(b, n, "%s v%d,v%d,%d", name, rt, rb, bits(w, from, 15));
    }
    case DIS_VSPLTI:
        return out(b, n, "%s v%d,%d", name, rt, ra);
    case DIS_VVV:
        return out(b, n, "%s v%d,v%d,v%d", name, rt, ra, rb);
    case DIS_X_RR:
        return out(b, n, "%s x%d,r%d,r%d", name, xt, ra, rb);
    case DIS_XX:
        return out(b, n, "%s x%d,x%d", name, xt, xb);
    case DIS_XXX:
        return out(b, n, "%s x%d,x%d,x%d", name, xt, xa, xb);
    case DIS_XXPERMDI:
        return out(b, n, "%s x%d,x%d,x%d,0x%x", name, xt, xa, xb, bits(w, 22, 23));
    // Kinds with no listing form leave the switch and get the generic line with their name and raw
    // word.
    case DIS_NONE:
        break;
    }
    return out(b, n, "**** %s (0x%08x)", name, w);
}

// The word is read in place and its host address also serves as the instruction address, so
// relative branch targets are listed as host addresses.
void dis_guest_word(uint64_t host_address, int little_endian)
{
    uint32_t word;
    memcpy(&word, reinterpret_cast<const void *>(host_address), sizeof word);
    // The copy above is in host order, which on x86-64 is little-endian, so a big-endian guest
    // word has to be swapped before decoding.
    if (!little_endian) word = __builtin_bswap32(word);
    char text[512];
    dis_instruction(word, text, 500, host_address);
    printf("%016llx: %08x  %s\n", (unsigned long long)host_address, word, text);
}
