// Logical, count and extend instructions: and, andc, or, orc, xor, nor, nand, eqv and their record
// forms, the immediate forms, the cycle-level core's internal andi/andis, cntlzw/cntlzd,
// extsb/extsh/extsw, the population counts, parity, bperm and cmpb.
//
// Encodings that do nothing architecturally carry simulator meaning: "or n,n,n" (SMT and program
// priority hints, the "NOOP" trigger), "ori n,n,0" and "and 0,0,0" (no register access at all
// under the KNOW_* options), "xori 0,0,0" (the idle-loop service) and "xori 1,1,0" / "xori 2,2,0"
// (the machine's bit-accurate mode on and off).
#include "decode/semantics.h"
#include "interrupts/instruction_raisers.h"
#include "interrupts/interrupt_raisers.h"
#include "isa/hooks/smt_priority.h"
#include "isa/integer_workers.h"
#include "isa/semantics_helpers.h"
#include "processor/hooks/machine_trigger_table.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/hooks/sim_support_halt.h"
#include "processor/prints/instruction_prints.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "runtime/triggers.h"

namespace
{

// Selector for logical(). EQV has no case of its own there and is reached through the default.
enum LogicalOp : uint8_t { AND, ANDC, OR, ORC, XOR, NOR, NAND, EQV };

// Works on all 64 bits; no operation truncates to a word. With s = 0xF and b = 0x3, ANDC gives
// 0xC. With s equal to b, EQV and ORC both give all ones.
inline uint64_t logical(LogicalOp op, uint64_t s, uint64_t b)
{
    switch (op) {
    case AND:
        return s & b;
    case ANDC:
        return s & ~b;
    case OR:
        return s | b;
    case ORC:
        return s | ~b;
    case XOR:
        return s ^ b;
    case NOR:
        return ~(s | b);
    case NAND:
        return ~(s & b);
    default:
        // EQV lands here, and so would an enumerator added without its own case, with no runtime
        // error.
        return ~(s ^ b);
    }
}

// RA := the result, then CR0 for a record form.
inline int write_ra(IOPDesc *iop, uint64_t value, bool record)
{
    // CR0 is set from the value passed in, not from a fresh read of RA. The constant 1 tells
    // complete() to advance, so a worker ending here cannot report failure.
    IOP_Write_GPR(iop, FIELD_RA(iop->word), value);
    if (record) SET_CR0(iop, value, 0);
    return 1;
}

inline uint64_t read_rs(IOPDesc *iop)
{
    return IOP_Read_GPR(iop, FIELD_RS(iop->word), OPERAND_S);
}

inline uint64_t read_rb(IOPDesc *iop)
{
    return IOP_Read_GPR(iop, FIELD_RB(iop->word), OPERAND_B);
}

// RA := RS op RB (RS read first).
inline int two_source(IOPDesc *iop, LogicalOp op, bool record)
{
    // Separate locals fix the read order, which C++ leaves unspecified between the arguments of
    // one call. Both reads come before the write, so RA may name the same register as RS or RB.
    uint64_t rs = read_rs(iop);
    uint64_t rb = read_rb(iop);
    return write_ra(iop, logical(op, rs, rb), record);
}

inline uint32_t count_leading_zeros_word(uint64_t value)
{
    // The high word is dropped before counting, so 0x100000000 counts as zero and yields 32, while
    // 0x00010000 yields 15.
    uint32_t word = (uint32_t)value;
    // __builtin_clz is undefined for 0, so zero needs its own answer.
    return word ? (uint32_t)__builtin_clz(word) : 32;
}

inline uint32_t count_leading_zeros_doubleword(uint64_t value)
{
    // The zero test is needed here too, as __builtin_clzll is undefined for 0. A value of 1 gives
    // 63.
    return value ? (uint32_t)__builtin_clzll(value) : 64;
}

// Each group of `bits` bits (8, 16, 32 or 64) := the number of one bits it holds.
inline uint64_t population_count(uint64_t value, int bits)
{
    // Shifting a 64-bit value by 64 is undefined, so the full-width mask is chosen separately.
    const uint64_t group = bits == 64 ? ~0ull : (1ull << bits) - 1;
    uint64_t result = 0;
    // Each count is stored at the bottom of its own group and always fits there: a byte holds at
    // most 8 ones. For 0x0F03 with 8-bit groups the result is 0x0402. With bits 64 the loop runs
    // once.
    for (int shift = 0; shift < 64; shift += bits)
        result |= (uint64_t)__builtin_popcountll((value >> shift) & group) << shift;
    return result;
}

// The XOR of the low bits of the bytes first..last.
inline uint64_t byte_parity(uint64_t value, int first, int last)
{
    // Byte 0 is the least significant. Each shift brings one byte's low bit to position 0; the
    // other bits collected along the way are discarded by the final mask. Over bytes 0..3, 0x0101
    // gives 0 and 0x010101 gives 1.
    uint64_t parity = 0;
    for (int byte = first; byte <= last; byte++)
        parity ^= value >> (8 * byte);
    return parity & 1;
}

// Raises the illegal-instruction interrupt when the option is off; true when the gate passes.
inline bool option_gate(IOPDesc *iop, uint32_t option, const char *name)
{
    // On false the interrupt has already been raised, so the caller must return 0 at once, without
    // touching registers or advancing.
    if (IOP_Option(iop, option)) return true;
    interrupt_IllegalInstruction(iop, name);
    return false;
}

// Runs the register work first and advances the next-instruction address only if the worker
// returned nonzero. The workers never advance it themselves, which leaves that step to their
// caller.
[[gnu::always_inline]] inline int complete(IOPDesc *iop, int (*worker)(IOPDesc *))
{
    if (!worker(iop)) return 0;
    IOP_Advance_NIA(iop);
    return 1;
}

// An enabled associative trigger of that name in the thread's machine.
bool assoc_trigger_enabled(IOPDesc *iop, const char *name)
{
    // A missing or empty table answers false before the search by name is tried.
    TriggerTable *table = Machine_Trigger_Table(iop->thread->machine);
    return table && table->assoc_count != 0 && Assoc_Trigger_Search(table, name) != nullptr;
}

// The bit-accurate mode switch of "xori 1,1,0" and "xori 2,2,0".
void set_bit_accurate(IOPDesc *iop, int32_t on)
{
    // The flag is stored before the flush, so the flush runs with the new mode in place. The old
    // value is not compared: repeating the same switch warns and flushes again.
    GenericMachine *machine = iop->thread->machine;
    if (machine) machine->bit_accurate = on;
    sim_warning(2, on ? "Bit Accurate Mode being turned on!" : "Bit Accurate Mode being turned off!");
    turbo_xlate_flush(machine);
}

} // namespace

// ---- and, or and the other two-source operations ----

int core_and(IOPDesc *iop)
{
    // "and 0,0,0": RS, RA and RB all 0.
    if ((iop->word & 0x03FFF800) == 0 && IOP_Option(iop, PO_KNOW_AND_ZERO_NOP)) return 1;
    // With the option off, "and 0,0,0" also comes here and writes register 0 back to itself.
    return two_source(iop, AND, false);
}

// The priority adjustment runs for every "or", before the registers are compared. The record form
// goes straight to two_source() and has none of these side effects.
int core_or(IOPDesc *iop)
{
    SMTA_Adjust_Priorities_for_NOP(iop);
    const uint32_t word = iop->word;
    const uint32_t rs = FIELD_RS(word);
    // "or n,n,n"; RS != RA (mr and every ordinary or) costs one comparison.
    if (rs == FIELD_RA(word) && rs == FIELD_RB(word)) {
        // The register number itself is the hint, passed on for every n from 0 to 31.
        GLENT_Set_Thread_Priority(iop, rs);
        // The range test comes first, so the trigger table is searched only for n from 10 to 30.
        if (rs >= 10 && rs <= 30 && assoc_trigger_enabled(iop, "NOOP")) iop->deferred_triggers = AFTER_NOOP;
        // The hint and trigger work above happens whether or not this option is set; the option
        // only skips copying the register to itself.
        if (IOP_Option(iop, PO_KNOW_OR_NOP)) return 1;
    }
    return two_source(iop, OR, false);
}

// Defines the worker for an operation that needs nothing beyond two_source(). The "and" and "or"
// workers are written out above because they have special encodings.
#define QUARN_TWO_SOURCE(name, op, record)                                                                   \
    int core_##name(IOPDesc *iop)                                                                            \
    {                                                                                                        \
        return two_source(iop, op, record);                                                                  \
    }
// The third argument alone decides whether CR0 is set, so it must agree with the _dot suffix.
QUARN_TWO_SOURCE(and_dot, AND, true)
QUARN_TWO_SOURCE(andc, ANDC, false)
QUARN_TWO_SOURCE(andc_dot, ANDC, true)
QUARN_TWO_SOURCE(or_dot, OR, true)
QUARN_TWO_SOURCE(orc, ORC, false)
QUARN_TWO_SOURCE(orc_dot, ORC, true)
QUARN_TWO_SOURCE(xor, XOR, false)
QUARN_TWO_SOURCE(xor_dot, XOR, true)
QUARN_TWO_SOURCE(nor, NOR, false)
QUARN_TWO_SOURCE(nor_dot, NOR, true)
QUARN_TWO_SOURCE(nand, NAND, false)
QUARN_TWO_SOURCE(nand_dot, NAND, true)
QUARN_TWO_SOURCE(eqv, EQV, false)
QUARN_TWO_SOURCE(eqv_dot, EQV, true)
#undef QUARN_TWO_SOURCE

// ---- immediate forms ----

int core_andi_dot(IOPDesc *iop)
{
    // The immediate is not sign-extended, so the upper 48 bits of the result are zero. RS
    // 0xFFFF1234 with UI 0x00F0 gives 0x0030.
    return write_ra(iop, read_rs(iop) & FIELD_UI(iop->word), true);
}

int core_andis_dot(IOPDesc *iop)
{
    // Widening before the shift keeps UI 0x8000 as 0x80000000 with a clear high word instead of a
    // sign-extended one.
    return write_ra(iop, read_rs(iop) & ((uint64_t)FIELD_UI(iop->word) << 16), true);
}

int core_ori(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    const uint32_t ra = FIELD_RA(word);
    const uint32_t ui = FIELD_UI(word);
    // PO_KNOW_ORI_NOP covers every register, so "ori 5,5,0" returns early only under it.
    // PO_KNOW_ORI_ZERO_NOP covers register 0 alone. With neither set, the register is read and
    // written back unchanged.
    if (ui == 0 && ra == FIELD_RS(word) &&
        (IOP_Option(iop, PO_KNOW_ORI_NOP) || (ra == 0 && IOP_Option(iop, PO_KNOW_ORI_ZERO_NOP))))
        return 1;
    return write_ra(iop, read_rs(iop) | ui, false);
}

int core_oris(IOPDesc *iop)
{
    // There is no shortcut for a zero immediate here: "oris n,n,0" still reads and writes its
    // register.
    return write_ra(iop, read_rs(iop) | ((uint64_t)FIELD_UI(iop->word) << 16), false);
}

int core_xori(IOPDesc *iop)
{
    const uint32_t word = iop->word;
    // RS is read before any special service runs, so the write at the end uses the value from
    // before it.
    uint64_t rs = read_rs(iop);
    const uint32_t ui = FIELD_UI(word);
    const uint32_t ra = FIELD_RA(word);
    // Only registers 0, 1 and 2 have a service; "xori 3,3,0" is an ordinary exclusive or.
    if (ui == 0 && ra == FIELD_RS(word)) {
        if (ra == 0)
            SimBogusHalt(iop->thread);
        else if (ra == 1)
            set_bit_accurate(iop, 1);
        else if (ra == 2)
            set_bit_accurate(iop, 0);
    }
    // The special encodings fall through to this write too. Their immediate is 0, so RA gets back
    // the value read at the top.
    return write_ra(iop, rs ^ ui, false);
}

int core_xoris(IOPDesc *iop)
{
    return write_ra(iop, read_rs(iop) ^ ((uint64_t)FIELD_UI(iop->word) << 16), false);
}

// ---- counts, extends, population counts, parity, bperm, cmpb ----

int core_cntlzw(IOPDesc *iop)
{
    return write_ra(iop, count_leading_zeros_word(read_rs(iop)), false);
}
int core_cntlzw_dot(IOPDesc *iop)
{
    // CR0 describes the count, not the source register; it reflects zero only when the word's top
    // bit is set.
    return write_ra(iop, count_leading_zeros_word(read_rs(iop)), true);
}
int core_cntlzd(IOPDesc *iop)
{
    // The result ranges from 0 to 64, with 64 only for a zero source.
    return write_ra(iop, count_leading_zeros_doubleword(read_rs(iop)), false);
}
int core_cntlzd_dot(IOPDesc *iop)
{
    return write_ra(iop, count_leading_zeros_doubleword(read_rs(iop)), true);
}

int core_extsb(IOPDesc *iop)
{
    // The narrowing cast keeps the low byte and the signed widening copies its bit 7 upwards: 0x80
    // becomes 0xFFFFFFFFFFFFFF80, and 0x17F becomes 0x7F.
    return write_ra(iop, (uint64_t)(int64_t)(int8_t)read_rs(iop), false);
}
int core_extsb_dot(IOPDesc *iop)
{
    // CR0 sees the extended value, so a source of 0x80 counts as negative.
    return write_ra(iop, (uint64_t)(int64_t)(int8_t)read_rs(iop), true);
}
int core_extsh(IOPDesc *iop)
{
    return write_ra(iop, (uint64_t)(int64_t)(int16_t)read_rs(iop), false);
}
int core_extsh_dot(IOPDesc *iop)
{
    return write_ra(iop, (uint64_t)(int64_t)(int16_t)read_rs(iop), true);
}
int core_extsw(IOPDesc *iop)
{
    // The old high word is ignored: 0x17FFFFFFF becomes 0x7FFFFFFF.
    return write_ra(iop, (uint64_t)(int64_t)(int32_t)read_rs(iop), false);
}
int core_extsw_dot(IOPDesc *iop)
{
    return write_ra(iop, (uint64_t)(int64_t)(int32_t)read_rs(iop), true);
}

int core_popcntb(IOPDesc *iop)
{
    return write_ra(iop, population_count(read_rs(iop), 8), false);
}
int core_popcnth(IOPDesc *iop)
{
    return write_ra(iop, population_count(read_rs(iop), 16), false);
}
int core_popcntw(IOPDesc *iop)
{
    return write_ra(iop, population_count(read_rs(iop), 32), false);
}
int core_popcntd(IOPDesc *iop)
{
    return write_ra(iop, population_count(read_rs(iop), 64), false);
}

int core_prtyw(IOPDesc *iop)
{
    uint64_t rs = read_rs(iop);
    // The shift binds tighter than the OR, so only the upper word's parity moves, to the low bit
    // of the high word. RS 0x0000000100000101 gives 0 for the low word and 1 for the high word, so
    // 0x100000000.
    return write_ra(iop, byte_parity(rs, 0, 3) | byte_parity(rs, 4, 7) << 32, false);
}

int core_prtyd(IOPDesc *iop)
{
    // One parity covers all eight bytes: RS 0x0000000100000101 has three low bits set and gives 1.
    return write_ra(iop, byte_parity(read_rs(iop), 0, 7), false);
}

int core_bperm(IOPDesc *iop)
{
    uint64_t rs = read_rs(iop);
    uint64_t rb = read_rb(iop);
    uint64_t result = 0;
    for (int i = 0; i < 8; i++) {
        // Selectors are taken from the most significant byte of RS downwards, and the first one
        // fills bit 7 of the result.
        uint32_t index = (uint32_t)(rs >> (56 - 8 * i)) & 0xFF;
        // Index 0 means the most significant bit of RB. An index of 64 or more leaves its result
        // bit 0, and the test also keeps the shift count in range. With a top selector of 63, the
        // others 0 and RB = 1, the result is 0x80.
        if (index < 64) result |= ((rb >> (63 - index)) & 1) << (7 - i);
    }
    return write_ra(iop, result, false);
}

int core_cmpb(IOPDesc *iop)
{
    uint64_t rs = read_rs(iop);
    uint64_t rb = read_rb(iop);
    uint64_t result = 0;
    // A byte of the XOR is zero exactly where the operands match. RS 0x1122 and RB 0x1133 differ
    // only in the lowest byte, so the result is 0xFFFFFFFFFFFFFF00; matching zero bytes count as
    // equal.
    for (int shift = 0; shift < 64; shift += 8)
        if (((rs ^ rb) >> shift & 0xFF) == 0) result |= 0xFFull << shift;
    return write_ra(iop, result, false);
}

// ---- semantic routines ----

#define QUARN_PLAIN_ROUTINE(name)                                                                            \
    int semantic_##name(IOPDesc *iop)                                                                        \
    {                                                                                                        \
        return complete(iop, core_##name);                                                                   \
    }
// These routines have no gate before the worker. Instructions that need a check, such as extsw
// beside extsb and extsh, have routines of their own below.
QUARN_PLAIN_ROUTINE(and)
QUARN_PLAIN_ROUTINE(and_dot)
QUARN_PLAIN_ROUTINE(andc)
QUARN_PLAIN_ROUTINE(andc_dot)
QUARN_PLAIN_ROUTINE(or)
QUARN_PLAIN_ROUTINE(or_dot)
QUARN_PLAIN_ROUTINE(orc)
QUARN_PLAIN_ROUTINE(orc_dot)
QUARN_PLAIN_ROUTINE(xor)
QUARN_PLAIN_ROUTINE(xor_dot)
QUARN_PLAIN_ROUTINE(nor)
QUARN_PLAIN_ROUTINE(nor_dot)
QUARN_PLAIN_ROUTINE(nand)
QUARN_PLAIN_ROUTINE(nand_dot)
QUARN_PLAIN_ROUTINE(eqv)
QUARN_PLAIN_ROUTINE(eqv_dot)
QUARN_PLAIN_ROUTINE(andi_dot)
QUARN_PLAIN_ROUTINE(andis_dot)
QUARN_PLAIN_ROUTINE(ori)
QUARN_PLAIN_ROUTINE(oris)
QUARN_PLAIN_ROUTINE(xori)
QUARN_PLAIN_ROUTINE(xoris)
QUARN_PLAIN_ROUTINE(extsb)
QUARN_PLAIN_ROUTINE(extsb_dot)
QUARN_PLAIN_ROUTINE(extsh)
QUARN_PLAIN_ROUTINE(extsh_dot)
#undef QUARN_PLAIN_ROUTINE

// The cycle-level core's internal forms: no CR0, no advance.
int semantic_andi(IOPDesc *iop)
{
    // Returns 1 like the other routines but bypasses complete(), so the caller must move the
    // next-instruction address on.
    return write_ra(iop, read_rs(iop) & FIELD_UI(iop->word), false);
}

int semantic_andis(IOPDesc *iop)
{
    return write_ra(iop, read_rs(iop) & ((uint64_t)FIELD_UI(iop->word) << 16), false);
}

int semantic_cntlzw(IOPDesc *iop)
{
    // A nonzero answer ends the routine before any register is read or the address advances.
    if (CHECK_FOR_UCODE()) return 0;
    return complete(iop, core_cntlzw);
}
int semantic_cntlzw_dot(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE()) return 0;
    return complete(iop, core_cntlzw_dot);
}
int semantic_cntlzd(IOPDesc *iop)
{
    // The 64-bit check is reached only when the microcode check lets the instruction through.
    if (CHECK_FOR_UCODE() || !check_64bit_op_ok(iop)) return 0;
    return complete(iop, core_cntlzd);
}
int semantic_cntlzd_dot(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE() || !check_64bit_op_ok(iop)) return 0;
    return complete(iop, core_cntlzd_dot);
}

int semantic_extsw(IOPDesc *iop)
{
    if (!check_64bit_op_ok(iop)) return 0;
    return complete(iop, core_extsw);
}
int semantic_extsw_dot(IOPDesc *iop)
{
    if (!check_64bit_op_ok(iop)) return 0;
    return complete(iop, core_extsw_dot);
}

int semantic_popcntb(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE() || !option_gate(iop, PO_POPCNTB_SUPPORTED, "popcntb")) return 0;
    return complete(iop, core_popcntb);
}

int semantic_popcntw(IOPDesc *iop)
{
    // The tests short-circuit, so the first to fail decides the outcome and later ones do not run.
    // Reordering them could change which interrupt is raised when several would fail.
    if (!option_gate(iop, PO_POPCNTW_SUPPORTED, "popcntw") || CHECK_FOR_UCODE() || !PCR_Gate_v2_05(iop) ||
        !option_gate(iop, PO_POWERPC_V206, "popcntw"))
        return 0;
    return complete(iop, core_popcntw);
}

int semantic_popcntd(IOPDesc *iop)
{
    // The order differs from popcntw: here the PCR and 64-bit checks come before the microcode
    // check.
    if (!option_gate(iop, PO_POPCNTD_SUPPORTED, "popcntd") || !PCR_Gate_v2_05(iop) ||
        !check_64bit_op_ok(iop) || CHECK_FOR_UCODE() || !option_gate(iop, PO_POWERPC_V206, "popcntd"))
        return 0;
    return complete(iop, core_popcntd);
}

int semantic_popcnth(IOPDesc *iop)
{
    // Unlike the other population counts, this one has no support option of its own.
    if (!PCR_Gate_v2_05(iop) || !option_gate(iop, PO_POWERPC_V206, "popcnth")) return 0;
    return complete(iop, core_popcnth);
}

int semantic_bperm(IOPDesc *iop)
{
    // The name passed on shows which option failed: "bpermd" for the support option, "bperm" for
    // the version option.
    if (!option_gate(iop, PO_BPERMD_SUPPORTED, "bpermd") || CHECK_FOR_UCODE() || !PCR_Gate_v2_05(iop) ||
        !option_gate(iop, PO_POWERPC_V206, "bperm"))
        return 0;
    return complete(iop, core_bperm);
}

int semantic_cmpb(IOPDesc *iop)
{
    if (!option_gate(iop, PO_POWERPC_V202, "cmpb")) return 0;
    return complete(iop, core_cmpb);
}

int semantic_prtyw(IOPDesc *iop)
{
    if (CHECK_FOR_UCODE() || !option_gate(iop, PO_POWERPC_V202, "prtyw")) return 0;
    return complete(iop, core_prtyw);
}

int semantic_prtyd(IOPDesc *iop)
{
    // All three checks must pass before RS is read; prtyw has the same sequence without the 64-bit
    // check.
    if (CHECK_FOR_UCODE() || !check_64bit_op_ok(iop) || !option_gate(iop, PO_POWERPC_V202, "prtyd")) return 0;
    return complete(iop, core_prtyd);
}
