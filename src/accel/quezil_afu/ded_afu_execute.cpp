// The programmable AFU's execute stage: performs the head of the issue queue on the register
// objects, moves load and store data through the gathered commands, writes one listing line and
// retires the instruction; raises the illegal-instruction, alignment, system-call and step
// interrupts.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accel/quezil_afu/ded_afu.h"
#include "accel/quezil_afu/psl.h"

namespace
{

// The values index executors[], so a new kind must be added at the same position in both. The
// static_assert behind the table compares just the number of entries and would miss a swapped
// pair.
enum Kind {
    K_ADD,
    K_SUBF,
    K_NEG,
    K_OR,
    K_XOR,
    K_AND,
    K_ROTATE,
    K_COMPARE,
    K_CR_LOGIC,
    K_MTSPR,
    K_MFSPR,
    K_MTMSR,
    K_MFMSR,
    K_LOAD,
    K_STORE,
    K_LVX,
    K_STVX,
    K_CACHE,
    K_BRANCH,
    K_SYNC,
    K_SC,
    K_ATTN,
};

// The six-bit shift count is split in the word: its top bit is bit 1, its low five bits are bits
// 11 to 15. A count of 33 is stored as 1 in both places.
uint32_t get_sh_shift(uint32_t w)
{
    return (w >> 1 & 1) << 5 | (w >> 11 & 31);
}
// Here too the top bit is stored apart, in bit 5, with the low five in bits 6 to 10. A value of 48
// has bit 5 set and 16 in the five-bit field: 32 + 16.
uint32_t get_mb_mask(uint32_t w)
{
    return (w >> 5 & 1) << 5 | (w >> 6 & 31);
}
// rldicr keeps its mask end in the same field in which rldicl keeps its mask begin.
uint32_t get_me_mask(uint32_t w)
{
    return get_mb_mask(w);
}

// The executor of a word and its mnemonic; false for words rejected before any executor runs.
struct Choice {
    Kind kind;
    // Points to a string literal, so it needs no freeing.
    const char *mnemonic;
};

// Decides what is legal: a false return becomes the illegal-instruction interrupt in execute(),
// and *c is then not filled in. Decode accepts some words that are refused here, so the two stages
// have to be changed together.
bool choose(const DedAFU *afu, uint32_t w, Choice *c)
{
    const uint32_t primary = w >> 26;
    const uint32_t x = w >> 1 & 0x3FF;
    const bool rc = w & 1;
    const uint32_t aa_lk = w & 3;
    // Returns true so that a condition can be put in front with &&. If the condition fails, set()
    // does not run and the word is rejected.
    auto set = [c](Kind k, const char *m) {
        c->kind = k;
        c->mnemonic = m;
        return true;
    };
    switch (primary) {
    case 0:
        if (w == 0x00000100) return set(K_ATTN, "stop");
        if (w == 0x00000200) return set(K_ATTN, "attn");
        return false;
    case 8:
        return set(K_SUBF, "subfic");
    case 10:
        return set(K_COMPARE, "cmpli");
    case 11:
        return set(K_COMPARE, "cmpi");
    case 12:
        return set(K_ADD, "addic");
    case 14:
        return set(K_ADD, "addi");
    case 15:
        return set(K_ADD, "addis");
    case 16: {
        static const char *const names[] = {"bc", "bcl", "bca", "bcla"};
        // The index is bit 1 (absolute) and bit 0 (link) together: 1 gives bcl, 2 gives bca.
        return set(K_BRANCH, names[aa_lk]);
    }
    case 17:
        // Bit 1 has to be set, the same test as in build_pause_instruction.
        return (w & 2) && set(K_SC, "sc");
    case 18: {
        static const char *const names[] = {"b", "bl", "ba", "bla"};
        return set(K_BRANCH, names[aa_lk]);
    }
    case 19:
        switch (x) {
        case 16:
            return set(K_BRANCH, (w & 1) ? "bclrl" : "bclr");
        case 560:
            return set(K_BRANCH, (w & 1) ? "bctarl" : "bctar");
        case 150:
            return set(K_SYNC, "isync");
        case 257:
            return set(K_CR_LOGIC, "crand");
        case 449:
            return set(K_CR_LOGIC, "cror");
        default:
            return false;
        }
    case 24:
        return set(K_OR, "ori");
    case 25:
        return set(K_OR, "oris");
    case 26:
        return set(K_XOR, "xori");
    case 28:
        return set(K_AND, "andi.");
    case 30:
        // Bit 1 belongs to the shift count, so the form is taken from bits 2 to 4.
        switch (w >> 2 & 7) {
        case 0:
            return set(K_ROTATE, rc ? "rldicl." : "rldicl");
        case 1:
            return set(K_ROTATE, rc ? "rldicr." : "rldicr");
        default:
            return false;
        }
    case 31:
        switch (x) {
        case 0:
            return set(K_COMPARE, "cmp");
        case 32:
            return set(K_COMPARE, "cmpl");
        case 19:
            return set(K_MFSPR, "mfocrf");
        case 339:
            return set(K_MFSPR, "mfspr");
        case 144:
            return set(K_MTSPR, "mtocrf");
        case 467:
            return set(K_MTSPR, "mtspr");
        case 28:
            return set(K_AND, rc ? "and." : "and");
        case 316:
            return set(K_XOR, rc ? "xor." : "xor");
        case 444:
            return set(K_OR, rc ? "or." : "or");
        case 23:
            return set(K_LOAD, "lwzx");
        case 21:
            return set(K_LOAD, "ldx");
        case 87:
            return set(K_LOAD, "lbzx");
        case 279:
            return set(K_LOAD, "lhzx");
        case 20:
            // For the reserve loads bit 0 must be clear; for the conditional stores further down
            // it must be set.
            return !rc && set(K_LOAD, "lwarx");
        case 84:
            return !rc && set(K_LOAD, "ldarx");
        case 52:
            return !rc && set(K_LOAD, "lbarx");
        case 116:
            return !rc && set(K_LOAD, "lharx");
        case 151:
            return set(K_STORE, "stwx");
        case 149:
            return set(K_STORE, "stdx");
        case 215:
            return set(K_STORE, "stbx");
        case 407:
            return set(K_STORE, "sthx");
        case 150:
            return rc && set(K_STORE, "stwcx.");
        case 214:
            return rc && set(K_STORE, "stdcx.");
        case 694:
            return rc && set(K_STORE, "stbcx.");
        case 726:
            return rc && set(K_STORE, "sthcx.");
        case 103:
            return set(K_LVX, "lvx");
        case 231:
            return set(K_STVX, "stvx");
        case 54:
            return set(K_CACHE, "dcbst");
        case 86:
            return set(K_CACHE, "dcbf");
        case 278:
            return set(K_CACHE, "dcbt");
        case 246:
            return set(K_CACHE, "dcbtst");
        case 1014:
            return set(K_CACHE, "dcbz");
        case 83:
            // Moves to and from the MSR are legal only while the configuration makes them no-ops.
            // Decode tests the same setting before it lets them flow on.
            return afu_config_mxmsr_nop(afu->AFU_CONFIG) && set(K_MFMSR, "mfmsr");
        case 146:
            return afu_config_mxmsr_nop(afu->AFU_CONFIG) && set(K_MTMSR, "mtmsr");
        case 178:
            return afu_config_mxmsr_nop(afu->AFU_CONFIG) && set(K_MTMSR, "mtmsrd");
        case 598:
            return set(K_SYNC, "sync");
        default:
            if (w >> 10 & 1) return false; // OE = 1
            switch (w >> 1 & 0x1FF) {
            case 8:
                return set(K_SUBF, rc ? "subfc." : "subfc");
            case 10:
                return set(K_ADD, rc ? "addc." : "addc");
            case 104:
                return set(K_NEG, rc ? "neg." : "neg");
            case 266:
                return set(K_ADD, rc ? "add." : "add");
            default:
                return false;
            }
        }
    case 32:
        return set(K_LOAD, "lwz");
    case 33:
        return set(K_LOAD, "lwzu");
    case 34:
        return set(K_LOAD, "lbz");
    case 35:
        return set(K_LOAD, "lbzu");
    case 40:
        return set(K_LOAD, "lhz");
    case 41:
        return set(K_LOAD, "lhzu");
    case 36:
        return set(K_STORE, "stw");
    case 37:
        return set(K_STORE, "stwu");
    case 38:
        return set(K_STORE, "stb");
    case 39:
        return set(K_STORE, "stbu");
    case 44:
        return set(K_STORE, "sth");
    case 45:
        return set(K_STORE, "sthu");
    case 58:
        // Values 2 and 3 of the low bits are rejected, so the choice of name can treat a nonzero
        // value as the update form.
        return (w & 3) <= 1 && set(K_LOAD, (w & 3) ? "ldu" : "ld");
    case 62:
        return (w & 3) <= 1 && set(K_STORE, (w & 3) ? "stdu" : "std");
    default:
        return false;
    }
}

// The attribute lets the compiler check arguments against the format. The text buffer must hold
// AFU_LISTING_MAX bytes, since that bound is used whatever is passed; longer output is cut off.
void put(char *text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void put(char *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(text, AFU_LISTING_MAX, format, args);
    va_end(args);
}

// An immediate as the listing shows it (signed or unsigned hexadecimal of the field width).
struct Hex {
    Hex(uint64_t value, uint32_t width, bool is_signed)
        : text(is_signed ? uint_to_signed_hex_output(value, width)
                         : uint_to_unsigned_hex_output(value, width))
    {
    }
    // The conversion functions hand over a heap string, and each Hex frees its own. A copy would
    // free the same text twice, so pass a Hex by reference or build it in place.
    ~Hex() { free(text); }
    const char *c_str() const { return text ? text : ""; }
    char *text;
};

uint64_t gpr(DedAFU *afu, uint32_t n)
{
    return reg_get_uint64(afu->GPR[n & 31]);
}

// Writes a GPR and clears its pending-writer entry when the instruction is still the writer.
void set_gpr(DedAFU *afu, const Instruction *i, uint32_t n, uint64_t value)
{
    reg_set_uint64(afu->GPR[n & 31], value);
    // If a younger instruction also writes the register, the entry names that one and must stay.
    // With two queued adds to r5, the first leaves the entry alone, and decode keeps stalling on
    // r5 until the second has written.
    if (afu->gpr_writer[n & 31] == i) afu->gpr_writer[n & 31] = nullptr;
}

// Compares the result with zero as a signed number and replaces the whole CR with one bit:
// 0x80000000 for negative, 0x40000000 for positive, 0x20000000 for zero. A branch with BI = 2
// reads the last of these.
void cr_from(DedAFU *afu, uint64_t value)
{
    const int64_t v = static_cast<int64_t>(value);
    reg_set_uint64(afu->CR, v < 0 ? 0x80000000 : v > 0 ? 0x40000000 : 0x20000000);
}

// An executor must not have called this when it returns EXEC_WAIT or EXEC_ERROR. After a wait the
// same instruction runs again, and after an error execute() advances IAR itself.
void advance(DedAFU *afu)
{
    iar_increment_address(afu->IAR);
}

// Sets the bit but does not clear it: a false condition leaves what earlier instructions recorded.
void status_flag(DedAFU *afu, uint32_t bit, bool condition)
{
    if (condition) reg_set_bit(afu->STATUS, bit, 0);
}

// Size 0 counts as aligned, which also keeps the remainder from dividing by zero. Address 0x1006
// with size 4 leaves 2 and is misaligned.
bool misaligned(uint64_t address, uint32_t size)
{
    return size && address % size;
}

// These codes end an access without data, so access_start must test them before an executor waits
// for data.
bool no_data_response(const Gather_Group *g)
{
    return g->response_code >= 6 && g->response_code <= 8;
}

// Listing of loads and stores: D/DS-forms with displacement, X-forms with RA,RB.
void memory_listing(const Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (primary == 31) {
        char operands[32];
        snprintf(operands, sizeof operands, "r%u,r%u", field_ra(w), field_rb(w));
        // Reserve forms show bit 0 as a fourth operand.
        if (is_reserve_form(w))
            put(text, "%s\tr%u,%s,%u", mnemonic, field_rt(w), operands, w & 1);
        else
            put(text, "%s\tr%u,%s", mnemonic, field_rt(w), operands);
        return;
    }
    // In DS-forms the two low bits are part of the opcode and must not appear in the displacement:
    // for stdu with -32 the low half is 0xFFE1 and the listing shows 0xFFE0 as a signed number.
    const uint64_t d = (primary == 58 || primary == 62) ? (w & 0xFFFC) : (w & 0xFFFF);
    Hex disp(d, 16, true);
    // Without a base register the operand is left out, in line with effective_address, which takes
    // RA = 0 as zero.
    if (field_ra(w))
        put(text, "%s\tr%u,%s(r%u)", mnemonic, field_rt(w), disp.c_str(), field_ra(w));
    else
        put(text, "%s\tr%u,%s", mnemonic, field_rt(w), disp.c_str());
}

// Completes an instruction in flush mode without its effects: it is listed and IAR moves on, but
// no register is written. Text already written by the caller is kept; otherwise the bare mnemonic
// is listed. The pending-writer entries are cleared when the instruction is retired.
int flushed(DedAFU *afu, char *text, const char *mnemonic)
{
    if (text[0] == 0) put(text, "%s", mnemonic);
    advance(afu);
    return EXEC_DONE;
}

// Both sources are read before set_gpr, so RT may be the same register as RA or RB.
int execute_add(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    const uint32_t rt = field_rt(w), ra = field_ra(w), rb = field_rb(w);
    if (primary == 31) {
        put(text, "%s\tr%u,r%u,r%u", mnemonic, rt, ra, rb);
        const uint64_t b = gpr(afu, rb), sum = gpr(afu, ra) + b;
        // An unsigned sum is smaller than its addend exactly when it wrapped: ~0 + 1 gives 0, and
        // 0 < 1 sets bit 55. Extended opcode 10, addc, is the one register form that records this.
        status_flag(afu, 55, (w >> 1 & 0x1FF) == 10 && sum < b);
        status_flag(afu, 54, static_cast<int64_t>(sum) < static_cast<int64_t>(b));
        set_gpr(afu, i, rt, sum);
        if (w & 1) cr_from(afu, sum);
    } else {
        Hex imm(w & 0xFFFF, 16, true);
        put(text, "%s\tr%u,r%u,%s", mnemonic, rt, ra, imm.c_str());
        const int64_t si = EXTS64(w & 0xFFFF, 16, 0);
        // The cast comes before the shift so that no negative number is shifted. addis with 0x8000
        // has si = -32768 and gives 0xFFFFFFFF80000000.
        const uint64_t s = primary == 15 ? static_cast<uint64_t>(si) << 16 : static_cast<uint64_t>(si);
        // For addi and addis RA = 0 means the value zero, which is how constants are loaded; addic
        // (12) reads GPR 0 like other registers.
        if (ra != 0 || primary == 12) {
            const uint64_t sum = gpr(afu, ra) + s;
            status_flag(afu, 55, primary == 12 && sum < s);
            status_flag(afu, 54, si > static_cast<int64_t>(sum));
            set_gpr(afu, i, rt, sum);
        } else {
            set_gpr(afu, i, rt, s);
        }
    }
    advance(afu);
    return EXEC_DONE;
}

// Subtracts RA from the other operand, not the other way round: subfic r3,r4,10 with r4 = 3 gives
// 7, and an immediate of 0 negates r4.
int execute_subf(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    const uint32_t rt = field_rt(w), ra = field_ra(w), rb = field_rb(w);
    const uint64_t a = gpr(afu, ra);
    uint64_t from;
    if (primary == 8) {
        Hex imm(w & 0xFFFF, 16, true);
        put(text, "%s\tr%u,r%u,%s", mnemonic, rt, ra, imm.c_str());
        from = static_cast<uint64_t>(EXTS64(w & 0xFFFF, 16, 0));
    } else {
        put(text, "%s\tr%u,r%u,r%u", mnemonic, rt, ra, rb);
        from = gpr(afu, rb);
    }
    const uint64_t result = from - a;
    status_flag(afu, 55, from < a);
    status_flag(afu, 54, static_cast<int64_t>(from) < static_cast<int64_t>(result));
    set_gpr(afu, i, rt, result);
    // In subfic bit 0 belongs to the immediate and must not be taken as the record bit.
    if (primary == 31 && (w & 1)) cr_from(afu, result);
    advance(afu);
    return EXEC_DONE;
}

int execute_neg(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    put(text, "%s\tr%u,r%u", mnemonic, field_rt(w), field_ra(w));
    // Unsigned arithmetic wraps by definition, so negating the smallest signed value is well
    // defined and gives the same value back.
    const uint64_t a = gpr(afu, field_ra(w)), result = 0 - a;
    status_flag(afu, 54, a == result);
    set_gpr(afu, i, field_rt(w), result);
    if (w & 1) cr_from(afu, result);
    advance(afu);
    return EXEC_DONE;
}

// ori, oris, xori, andi. (immediate) and or, xor, and (register) share their operand handling.
int execute_bitwise(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic,
                    uint64_t (*op)(uint64_t, uint64_t))
{
    const uint32_t w = i->word;
    const uint32_t rs = field_rt(w), ra = field_ra(w), rb = field_rb(w);
    uint64_t operand;
    bool record;
    if (primary == 31) {
        put(text, "%s\tr%u,r%u,r%u", mnemonic, ra, rs, rb);
        operand = gpr(afu, rb);
        record = w & 1;
    } else {
        Hex imm(w & 0xFFFF, 16, false);
        put(text, "%s\tr%u,r%u,%s", mnemonic, ra, rs, imm.c_str());
        // Immediates are zero-extended here, unlike in the arithmetic forms, and oris alone moves
        // its own up: 0x1234 becomes 0x12340000.
        operand = primary == 25 ? (w & 0xFFFFULL) << 16 : (w & 0xFFFFULL);
        // andi. has no record bit to test; it records unconditionally.
        record = primary == 28;
    }
    const uint64_t result = op(gpr(afu, rs), operand);
    set_gpr(afu, i, ra, result);
    if (record) cr_from(afu, result);
    advance(afu);
    return EXEC_DONE;
}

int execute_or(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    return execute_bitwise(afu, i, primary, text, mnemonic, [](uint64_t a, uint64_t b) { return a | b; });
}

int execute_xor(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    return execute_bitwise(afu, i, primary, text, mnemonic, [](uint64_t a, uint64_t b) { return a ^ b; });
}

// Without the record bit, an and of one register with itself is a hint and leaves GPRs and CR
// alone. Registers 0 to 3 raise an interrupt, 4 resumes decoding, and higher numbers do nothing
// but advance.
int execute_and(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    const uint32_t w = i->word, n = field_rt(w);
    if (primary == 31 && !(w & 1) && n == field_ra(w) && n == field_rb(w)) {
        put(text, "%s\tr%u,r%u,r%u", mnemonic, n, n, n);
        if (n <= 3) {
            // Each register has a code of its own: r0 raises 8, r1 raises 4, r2 raises 2 and r3
            // raises 1.
            afu->irc_interrupt(8u >> n, 1);
        } else if (n == 4) {
            // build_logic_instruction paused decode behind this word, so decoding and prefetching
            // are started again at the next address.
            afu->decode_state = DECODE_GO;
            advance(afu);
            afu->set_prefetch_address(iar_get_address(afu->IAR));
            return EXEC_DONE;
        }
        advance(afu);
        return EXEC_DONE;
    }
    return execute_bitwise(afu, i, primary, text, mnemonic, [](uint64_t a, uint64_t b) { return a & b; });
}

int execute_rotate(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    const uint32_t sh = get_sh_shift(w), m = get_mb_mask(w);
    put(text, "%s\tr%u,r%u,%u,%u", mnemonic, field_ra(w), field_rt(w), sh, m);
    const uint64_t rs = gpr(afu, field_rt(w));
    // A count of 0 would need a right shift by 64, which is undefined, so it is handled apart.
    uint64_t r = sh ? (rs << sh | rs >> (64 - sh)) : rs;
    // Form 0 clears the m highest bits: m = 48 keeps the low 16. The other form keeps the bits
    // from the top through position m: m = 47 shifts the ones up by 16 and clears the low 16.
    if ((w >> 2 & 7) == 0)
        r &= ~0ULL >> m;
    else
        r &= ~0ULL << (63 - get_me_mask(w));
    set_gpr(afu, i, field_ra(w), r);
    if (w & 1) cr_from(afu, r);
    advance(afu);
    return EXEC_DONE;
}

int execute_compare(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    // The target field must be 0, because the result replaces the whole CR and goes to its first
    // field.
    if (w >> 23 & 7) return EXEC_ERROR;
    const uint32_t l = w >> 21 & 1, ra = field_ra(w);
    const bool is_signed = primary == 11 || (primary == 31 && (w >> 1 & 0x3FF) == 0);
    uint64_t a = gpr(afu, ra), b;
    if (primary == 31) {
        put(text, "%s\t%u,%u,r%u,r%u", mnemonic, 0u, l, ra, field_rb(w));
        b = gpr(afu, field_rb(w));
    } else {
        Hex imm(w & 0xFFFF, 16, is_signed);
        put(text, "%s\t%u,%u,r%u,%s", mnemonic, 0u, l, ra, imm.c_str());
        b = is_signed ? static_cast<uint64_t>(EXTS64(w & 0xFFFF, 16, 0)) : (w & 0xFFFF);
    }
    // With L = 0 only the low 32 bits count: unsigned, 0x100000005 compares as 5; signed, low bits
    // of 0xFFFFFFFF compare as -1.
    if (!l) {
        a = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)))
                      : (a & 0xFFFFFFFF);
        // An immediate was extended from 16 bits above and already lies in the 32-bit range, so
        // just a register operand is narrowed.
        if (primary == 31)
            b = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(b)))
                          : (b & 0xFFFFFFFF);
    }
    const bool less = is_signed ? static_cast<int64_t>(a) < static_cast<int64_t>(b) : a < b;
    const bool greater = is_signed ? static_cast<int64_t>(a) > static_cast<int64_t>(b) : a > b;
    reg_set_uint64(afu->CR, less ? 0x80000000 : greater ? 0x40000000 : 0x20000000);
    advance(afu);
    return EXEC_DONE;
}

int execute_cr_logic(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, bt = field_rt(w), ba = field_ra(w), bb = field_rb(w);
    put(text, "%s\tb%u,b%u,b%u", mnemonic, bt, ba, bb);
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    // With three equal fields crand and cror give the bit they started from, so accepting this
    // case alone means CR never has to be written here.
    if (bt != ba || bt != bb) return EXEC_ERROR;
    advance(afu);
    return EXEC_DONE;
}

// The named SPR of a move, or null.
reg *named_spr(DedAFU *afu, uint32_t spr, bool from)
{
    switch (spr) {
    case 8:
        return afu->LR;
    case 9:
        return afu->CTR;
    case 259:
    case 275:
        return afu->SPRG3;
    case 268:
        // SPR 268 can be read but not written, so a move to it ends as an illegal instruction.
        return from ? afu->TBR : nullptr;
    case 815:
        return afu->TAR;
    default:
        return nullptr;
    }
}

int execute_mtspr(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, rs = field_rt(w);
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if ((w >> 1 & 0x3FF) == 144) {
        put(text, "%s\t0x%02X,r%u", mnemonic, w >> 12 & 0xFF, rs);
        // Replaces the top three bits of the first CR field and keeps the rest. The mask in the
        // instruction word is listed but does not select fields.
        reg_set_uint64(afu->CR, (reg_get_uint64(afu->CR) & ~0xE0000000ULL) | (gpr(afu, rs) & 0xE0000000ULL));
        advance(afu);
        return EXEC_DONE;
    }
    const uint32_t spr = get_spr(w);
    if (reg *r = named_spr(afu, spr, false)) {
        put(text, "%s\t%s,r%u", mnemonic, r->name, rs);
        // This covers LR, CTR, SPRG3 and TAR; a missing register falls through to the no-op
        // numbers or the error.
        reg_set_uint64(r, gpr(afu, rs));
    } else if (spr == 260 || spr == 276 || (spr == 1 && afu_config_mxxer_nop(afu->AFU_CONFIG))) {
        put(text, "%s\t0x%02X,r%u", mnemonic, w >> 12 & 0xFF, rs);
    } else {
        return EXEC_ERROR;
    }
    advance(afu);
    return EXEC_DONE;
}

int execute_mfspr(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, rt = field_rt(w);
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if ((w >> 1 & 0x3FF) == 19) {
        put(text, "%s\tr%u,0x%02X", mnemonic, rt, w >> 12 & 0xFF);
        // RT is a source as well: its other bits survive, and just the three bits under the mask
        // come from CR.
        set_gpr(afu, i, rt, (gpr(afu, rt) & ~0xE0000000ULL) | (reg_get_uint64(afu->CR) & 0xE0000000ULL));
        advance(afu);
        return EXEC_DONE;
    }
    const uint32_t spr = get_spr(w);
    if (reg *r = named_spr(afu, spr, true)) {
        put(text, "%s\tr%u,%s", mnemonic, rt, r->name);
        set_gpr(afu, i, rt, reg_get_uint64(r));
    } else if (spr == 260 || spr == 263 || spr == 276 || spr == 279 ||
               (spr == 1 && afu_config_mxxer_nop(afu->AFU_CONFIG))) {
        put(text, "%s\tr%u,0x%02X", mnemonic, rt, w >> 12 & 0xFF);
        // RT keeps its old value on this path, so set_gpr is not called and the writer entry is
        // cleared by hand.
        if (afu->gpr_writer[rt] == i) afu->gpr_writer[rt] = nullptr;
    } else {
        return EXEC_ERROR;
    }
    advance(afu);
    return EXEC_DONE;
}

int execute_mtmsr(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if ((w >> 1 & 0x3FF) == 83) {
        put(text, "%s\tr%u", mnemonic, field_rt(w));
        if (afu->gpr_writer[field_rt(w)] == i) afu->gpr_writer[field_rt(w)] = nullptr;
    } else {
        // The bit printed as second operand has no effect here; the move is listed and skipped.
        put(text, "%s\tr%u,%u", mnemonic, field_rt(w), w >> 16 & 1);
    }
    advance(afu);
    return EXEC_DONE;
}

// Must differ from the EXEC_ results, because callers pass on whatever else access_start returns
// as their own result.
constexpr int PROCEED = -1;

// The common start of loads and stores: flush mode lists only; no command is illegal; a command
// ended with response code 6, 7 or 8 completes at once without data, listing or IAR advance.
int access_start(DedAFU *afu, Instruction *i, char *text, const char *mnemonic)
{
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if (!i->group) return EXEC_ERROR;
    if (no_data_response(i->group)) {
        text[0] = 0;
        return EXEC_DONE;
    }
    return PROCEED;
}

// The common end: update forms write RA, IAR advances, reserve and conditional forms restart
// fetching, and a misaligned address raises the alignment machine check after the access.
int access_end(DedAFU *afu, Instruction *i, bool restart, uint32_t size, uint64_t code)
{
    // The base is written last, so the access has already used the old register values.
    if (is_update_form(i->word)) set_gpr(afu, i, field_ra(i->word), i->address);
    advance(afu);
    // Has to follow advance(), so that fetching restarts behind this instruction and not at it.
    if (restart) afu->set_prefetch_address(iar_get_address(afu->IAR));
    if (misaligned(i->address, size)) afu->irc_interrupt(code, 1);
    return EXEC_DONE;
}

// May run several times for one load: EXEC_WAIT leaves it at the head of the queue and the next
// pass starts over. Nothing but the listing text may change before the data has been read.
int execute_load(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, rt = field_rt(w), ra = field_ra(w);
    memory_listing(i, primary, text, mnemonic);
    const int early = access_start(afu, i, text, mnemonic);
    if (early != PROCEED) return early;
    Gather_Group *g = i->group;
    if (!(g->flags & GG_DATA_COMPLETE)) return EXEC_WAIT;
    // The update would overwrite the loaded value if RA were RT, and RA = 0 names no base to
    // update.
    if (is_update_form(w) && (ra == 0 || ra == rt)) return EXEC_ERROR;
    uint8_t bytes[8] = {};
    const uint32_t size = i->size <= 8 ? i->size : 8;
    // The data goes to the end of the zeroed eight-byte buffer, which zero-extends it when read as
    // big-endian: a halfword 12 34 lands in bytes 6 and 7 and gives 0x1234.
    if (!psl_read_bytes(afu->psl, &i->group, i->address, bytes + 8 - size, size)) return EXEC_WAIT;
    set_gpr(afu, i, rt, data_to_uint64(bytes, AFU_BIG_ENDIAN));
    return access_end(afu, i, is_reserve_form(w), size, 0x24000);
}

int execute_store(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, ra = field_ra(w);
    memory_listing(i, primary, text, mnemonic);
    const int early = access_start(afu, i, text, mnemonic);
    if (early != PROCEED) return early;
    Gather_Group *g = i->group;
    // RA equal to RS is allowed, unlike for loads: stdu r1,-32(r1) stores the old r1, because
    // access_end updates the register after the write.
    if (is_update_form(w) && ra == 0) return EXEC_ERROR;
    uint8_t bytes[8];
    const uint32_t size = i->size <= 8 ? i->size : 8;
    uint64_to_data(gpr(afu, field_rt(w)), bytes, AFU_BIG_ENDIAN);
    // The low-order bytes sit at the end of the big-endian buffer, so sth of 0x11223344 writes 33
    // 44. A refused write waits and is tried again on the next pass.
    if (!psl_write_bytes(afu->psl, g, i->address, bytes + 8 - size, size)) return EXEC_WAIT;
    return access_end(afu, i, execute_is_stcx(w), size, 0x28000);
}

// Moves the 16 bytes as they are, with no byte-order conversion. Decode cleared the low four
// address bits, so the alignment check in access_end finds nothing to report.
int execute_vector(DedAFU *afu, Instruction *i, bool load, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, vr = field_rt(w);
    put(text, "%s\tvr%u,r%u,r%u", mnemonic, vr, field_ra(w), field_rb(w));
    const int early = access_start(afu, i, text, mnemonic);
    if (early != PROCEED) return early;
    Gather_Group *g = i->group;
    reg *v = afu->VECTOR[vr];
    if (load) {
        if (!(g->flags & GG_DATA_COMPLETE)) return EXEC_WAIT;
        uint8_t bytes[16] = {};
        if (!psl_read_bytes(afu->psl, &i->group, i->address, bytes, 16)) return EXEC_WAIT;
        memcpy(v->value, bytes, 16);
        // Vector registers have no counterpart of set_gpr, so the entry is cleared here, again
        // only if it still names this instruction.
        if (afu->vector_writer[vr] == i) afu->vector_writer[vr] = nullptr;
    } else if (!psl_write_bytes(afu->psl, g, i->address, v->value, 16)) {
        return EXEC_WAIT;
    }
    return access_end(afu, i, false, 16, load ? 0x24000 : 0x28000);
}

// The command itself was gathered when the instruction was issued. What remains is the listing,
// whose third operand depends on the form, and restarting the prefetch.
int execute_cache(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, x = w >> 1 & 0x3FF;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if (x == 86)
        put(text, "%s\tr%u,r%u,%u", mnemonic, field_ra(w), field_rb(w), w >> 22 & 1);
    else if (x == 278 || x == 246)
        put(text, "%s\tr%u,r%u,%u", mnemonic, field_ra(w), field_rb(w), w >> 21 & 31);
    else
        put(text, "%s\tr%u,r%u", mnemonic, field_ra(w), field_rb(w));
    advance(afu);
    afu->set_prefetch_address(iar_get_address(afu->IAR));
    return EXEC_DONE;
}

// Decides whether the target computed at decode is used, updates CTR, LR and IAR, and ends the
// pause that build_branch_instruction started, for branches not taken too.
int execute_branch(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    const uint32_t w = i->word, bo = w >> 21 & 31, bi = w >> 16 & 31;
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if (primary == 18) {
        // Both arms are temporaries, so t is built in place and its text is freed once. An
        // absolute branch lists the target, a relative one the signed displacement.
        Hex t = (w & 2) ? Hex(i->address, 64, false)
                        : Hex(static_cast<uint64_t>(EXTS64(w >> 2 & 0xFFFFFF, 24, 2)), 64, true);
        put(text, "%s\t%s", mnemonic, t.c_str());
    } else if (primary == 16) {
        Hex t = (w & 2) ? Hex(i->address, 64, false)
                        : Hex(static_cast<uint64_t>(EXTS64(w >> 2 & 0x3FFF, 14, 2)), 16, true);
        put(text, "%s\t%u, cr%u, %s", mnemonic, bo, bi, t.c_str());
    } else {
        put(text, "%s\t%u, %u, %u", mnemonic, bo, bi, w >> 11 & 3);
    }
    bool taken = true;
    if (primary != 18) {
        // Bit 0x04 of BO leaves CTR alone. Otherwise CTR is decremented first and then compared
        // with zero, and bit 0x02 tells whether zero or nonzero is wanted. BO = 16 thus loops
        // while the decremented CTR is not zero.
        bool ctr_ok = bo & 0x04;
        if (!ctr_ok) {
            reg_decrement(afu->CTR, 1);
            ctr_ok = ((bo & 0x02) != 0) == (reg_get_uint64(afu->CTR) == 0);
        }
        // BI counts from the top of the 32-bit CR: BI = 2 shifts by 29 and picks 0x20000000, the
        // bit that compares set for equal.
        const bool cr_bit = reg_get_uint64(afu->CR) >> (31 - bi) & 1;
        // Bit 0x10 skips the CR test; without it the CR bit has to match bit 0x08. BO = 12 leaves
        // CTR alone and branches when the bit is 1.
        taken = (bo & 0x10) ? ctr_ok : ctr_ok && (((bo & 0x08) != 0) == cr_bit);
    }
    advance(afu);
    // The link address is that of the next instruction, so this comes after advance() and before
    // IAR may be set to the target. It is written whether or not the branch is taken. A bclrl
    // still goes to the old LR, since its target was read at decode.
    if (w & 1) reg_set_uint64(afu->LR, iar_get_address(afu->IAR));
    if (taken) reg_set_uint64(afu->IAR, i->address);
    afu->decode_state = DECODE_GO;
    afu->set_prefetch_address(iar_get_address(afu->IAR));
    return EXEC_DONE;
}

int execute_attn(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    put(text, "%s", mnemonic);
    // Outstanding fetches have to end before the unit stops; until then the instruction waits and
    // is run again.
    if (!afu->execute_scrub_fetches()) return EXEC_WAIT;
    if (i->word == 0x00000100)
        afu->stop();
    else
        afu->attn();
    advance(afu);
    return EXEC_PAUSE;
}

// As a no-op it still sets SRR0 but raises nothing and does not pause. Otherwise it waits for
// outstanding fetches, then interrupts and pauses with SRR0 holding the address behind the sc.
int execute_sc(DedAFU *afu, Instruction *, uint32_t, char *text, const char *mnemonic)
{
    put(text, "%s", mnemonic);
    if (afu->flush_flag) return flushed(afu, text, mnemonic);
    if (afu_config_sc_nop(afu->AFU_CONFIG)) {
        advance(afu);
        reg_set_uint64(afu->SRR0, iar_get_address(afu->IAR));
        return EXEC_DONE;
    }
    if (!afu->execute_scrub_fetches()) return EXEC_WAIT;
    advance(afu);
    reg_set_uint64(afu->SRR0, iar_get_address(afu->IAR));
    afu->irc_interrupt(0x200000, 1);
    afu->pause();
    return EXEC_PAUSE;
}

int execute_lvx(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    return execute_vector(afu, i, true, text, mnemonic);
}

int execute_stvx(DedAFU *afu, Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    return execute_vector(afu, i, false, text, mnemonic);
}

int execute_sync(DedAFU *afu, Instruction *i, uint32_t primary, char *text, const char *mnemonic)
{
    return afu->execute_sync(i, primary, text, mnemonic);
}

using Executor = int (*)(DedAFU *, Instruction *, uint32_t, char *, const char *);
// By Kind.
constexpr Executor executors[] = {
    execute_add,    execute_subf,    execute_neg,      execute_or,    execute_xor,   execute_and,
    execute_rotate, execute_compare, execute_cr_logic, execute_mtspr, execute_mfspr, execute_mtmsr,
    execute_mtmsr,  execute_load,    execute_store,    execute_lvx,   execute_stvx,  execute_cache,
    execute_branch, execute_sync,    execute_sc,       execute_attn,
};
static_assert(sizeof executors / sizeof executors[0] == K_ATTN + 1);

// Compares pointers and does not read through g, so it can be asked about a group that may already
// have been deleted.
bool holds(const Gather_Group *queue, const Gather_Group *g)
{
    for (; queue; queue = queue->next)
        if (queue == g) return true;
    return false;
}

} // namespace

// Ignores bit 0, as is_reserve_form does; choose() demands it later. Decode uses the answer to
// wait for an empty queue and pause, execute to restart fetching.
bool execute_is_stcx(uint32_t w)
{
    const uint32_t x = w >> 1 & 0x3FF;
    return w >> 26 == 31 && (x == 150 || x == 214 || x == 694 || x == 726);
}

// Deletes fetches that are still being gathered; dispatched ones cannot be taken back and are
// waited for. Returns 1 once none is pending, so callers answer 0 with EXEC_WAIT and call again on
// the next pass.
int DedAFU::execute_scrub_fetches()
{
    for (Gather_Group *g = psl->gather_queue; g;) {
        // The successor is saved first, because g may be gone after the deletion.
        Gather_Group *next = g->next;
        if (g->gather_type == GATHER_FETCH) {
            // fetch_group must not go on pointing to a deleted entry.
            if (g == fetch_group) fetch_group = nullptr;
            psl_delete_entry(psl, &g, 0);
        }
        g = next;
    }
    return gather_group_find_pending_fetch(psl->dispatched_queue) ? 0 : 1;
}

// Holds the queue until no store is left in either command queue and no fetch is pending, then
// resumes decoding and prefetching behind itself.
int DedAFU::execute_sync(Instruction *i, uint32_t, char *text, const char *mnemonic)
{
    put(text, "%s", mnemonic);
    if (flush_flag) return flushed(this, text, mnemonic);
    const bool stores =
        gather_group_find_any_write(psl->gather_queue) || gather_group_find_any_write(psl->dispatched_queue);
    // The scrub comes first in the condition, so it runs on each waiting pass even while stores
    // hold the instruction back.
    if (!execute_scrub_fetches() || stores) return EXEC_WAIT;
    if ((i->word >> 26) == 19) // isync drops the fetched lines
        while (Gather_Group *g = gather_group_find_any_fetch(psl->dispatched_queue)) {
            if (g == fetch_group) fetch_group = nullptr;
            psl_delete_entry(psl, &g, 0);
        }
    decode_state = DECODE_GO;
    advance(this);
    set_prefetch_address(iar_get_address(IAR));
    return EXEC_DONE;
}

// Has to run before an instruction is deleted, or decode would follow a dangling pointer in
// decode_gpr_update_check. It catches the entries no executor cleared, as after a flush or an
// illegal word.
void DedAFU::forget_writer(const Instruction *instruction)
{
    for (Instruction *&w : gpr_writer)
        if (w == instruction) w = nullptr;
    for (Instruction *&w : vector_writer)
        if (w == instruction) w = nullptr;
}

void DedAFU::retire_head()
{
    Instruction *head = issue_queue;
    if (!head) return;
    // Unlinked before it is deleted, because next lives in the instruction itself.
    issue_queue = head->next;
    // The test keeps the counter from wrapping below zero.
    if (issue_queue_length) issue_queue_length--;
    forget_writer(head);
    Instruction::completed(head);
}

// Empties the queue; with keep_head set, the instruction at the head stays: of A, B and C, only B
// and C are freed. An empty queue is left as it is in both cases.
void DedAFU::free_issue_queue(int keep_head)
{
    Instruction **from = keep_head && issue_queue ? &issue_queue->next : &issue_queue;
    while (Instruction *i = *from) {
        *from = i->next;
        forget_writer(i);
        Instruction::completed(i);
        if (issue_queue_length) issue_queue_length--;
    }
}

// Runs one pass on the instruction at *head. *line stays null if nothing was completed; otherwise
// it receives a string from strdup, which the caller has to free.
void execute(DedAFU *afu, Instruction **head, char **line)
{
    *line = nullptr;
    Instruction *i = *head;
    if (!i) {
        afu->execute_state = EXECUTE_WAIT;
        // With decode halted and the queue empty no further instruction will complete, so the step
        // interrupt is raised from here.
        if (afu->decode_state == DECODE_HALT && reg_get_bit(afu->AFU_STEP, 62))
            afu->irc_interrupt(0x100000, 1);
        return;
    }
    // A group the service layer has already deleted is no longer the instruction's.
    if (i->group && !holds(afu->psl->dispatched_queue, i->group) && !holds(afu->psl->gather_queue, i->group))
        i->group = nullptr;
    // The address and the tag are taken before the executor runs: it moves IAR on, and
    // psl_read_bytes gets the address of the group pointer and can change it.
    const uint64_t at = iar_get_address(afu->IAR);
    const bool has_group = i->group != nullptr;
    const uint32_t tag = has_group ? i->group->tag : 0;
    const uint32_t primary = i->word >> 26;
    char text[AFU_LISTING_MAX] = {};
    Choice c;
    int result = EXEC_ERROR;
    // If choose() refuses the word, no executor runs and the result stays EXEC_ERROR.
    if (choose(afu, i->word, &c)) result = executors[c.kind](afu, i, primary, text, c.mnemonic);
    // An error state set earlier is kept. Otherwise the result is stored unconverted, so the EXEC_
    // values also have to serve as EXECUTE_ states.
    if (afu->execute_state != EXECUTE_ERROR) afu->execute_state = result;
    char out[AFU_LISTING_MAX + 64];
    const unsigned long address = static_cast<unsigned long>(at);
    switch (result) {
    case EXEC_WAIT:
        // Leaves the instruction at the head to be run again, without a line and without a step
        // interrupt.
        return;
    case EXEC_ERROR:
        // SRR0 gets the address of the illegal word itself, so it is set from the saved value and
        // before IAR moves on.
        reg_set_uint64(afu->SRR0, at);
        afu->irc_interrupt(0x80000, 1);
        iar_increment_address(afu->IAR);
        afu->set_prefetch_address(iar_get_address(afu->IAR));
        afu->pause();
        snprintf(out, sizeof out, "AFX-%d Addr:\t0x%016lX:\tIllegal Instruction: 0x%08X", afu->slice_number,
                 address, i->word);
        break;
    default:
        if (has_group)
            snprintf(out, sizeof out, "AFX-%d Addr:\t0x%016lX:\t%s\tTag:%u", afu->slice_number, address, text,
                     tag);
        else
            snprintf(out, sizeof out, "AFX-%d Addr:\t0x%016lX:\t%s", afu->slice_number, address, text);
        break;
    }
    *line = strdup(out);
    // Completing an instruction may have freed what decode stopped for, such as a queue place or a
    // pending register, so the held word can be tried again.
    if (afu->decode_state == DECODE_STOP) afu->decode_state = DECODE_GO;
    // The interrupts and pauses above may have changed the queue, so the instruction is retired
    // only if it is still at the head.
    if (*head == i) {
        // The unit's own queue also keeps a length, which retire_head maintains; another list is
        // just unlinked.
        if (head == &afu->issue_queue) {
            afu->retire_head();
        } else {
            *head = i->next;
            afu->forget_writer(i);
            Instruction::completed(i);
        }
    }
    // In step mode a completed instruction raises the interrupt with SRR0 at the next address to
    // execute, the target in the case of a taken branch.
    if (reg_get_bit(afu->AFU_STEP, 62)) {
        reg_set_uint64(afu->SRR0, iar_get_address(afu->IAR));
        afu->irc_interrupt(0x100000, 1);
    }
}
