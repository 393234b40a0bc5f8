// Operand routines: for each instruction form, which registers an IOP reads (into which operand
// slot, with which source bit) and which it renames (into which target slot). Called once per IOP
// at dispatch by IOP_read_rename_regs; the semantic routine finds its operands in the same slots.
#pragma once

#include <cstdint>

#include "decode/instr_info.h"

struct IOPDesc;

// The routine of that name, or none when the core has no routine of that name.
InstrOperandsFn Operands_lookup(const char *name);
// The routine of an instruction-table row whose operands column gives name: the name's routine,
// except for the rows whose name leaves out a target they write, and none for the quadword decimal
// floating-point rows (they work on register pairs, which their names do not rename).
InstrOperandsFn Operands_for_row(const InstrInfo *row, const char *name);

// Instruction-word fields (bit 0 the least significant bit).
inline uint32_t OP_RT(uint32_t w)
{
    return (w >> 21) & 31;
}
inline uint32_t OP_RA(uint32_t w)
{
    return (w >> 16) & 31;
}
inline uint32_t OP_RB(uint32_t w)
{
    return (w >> 11) & 31;
}
inline uint32_t OP_BF(uint32_t w)
{
    return (w >> 23) & 7;
}
inline uint32_t OP_BFA(uint32_t w)
{
    return (w >> 18) & 7;
}
