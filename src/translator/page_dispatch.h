// The code of one guest instruction in a page translation: the operand fields of the word and
// the emitters its operation kind calls, guards first. Kinds without an emitter leave the
// instruction to the interpreter with the "unknown" exit.
#pragma once

#include <cstdint>

struct xframe;

// Emits the operation code of the word at the xframe's cursor (after its instruction prologue).
void translate_operation(xframe *x, uint32_t word, uint32_t kind);

// Whether the kind's code stays within its slot as a rule: fixed-point, condition-register and SPR
// kinds other than the divisions (which may fault on the host), whose code reads neither the PC nor
// the budget register, and the integer loads and stores. Such slots may leave their
// PC and budget steps to a later slot; emitters that leave, call out or translate an address
// through a routine all the same say so (jit_need_exact_steps).
bool kind_defers_steps(uint32_t kind);

// Whether the kind's code ends with setting a CR field and leaves rcx alone after that: the
// compares and the common record forms.
bool kind_hands_cr_to_branch(uint32_t kind);

// Plain integer loads (no update, not floating point): 0 for other kinds, PLAIN_LOAD_DISPLACED for
// the D and DS forms (address from RA, 0 for none, and the displacement), PLAIN_LOAD_INDEXED for the
// X forms (RA, 0 for none, plus RB).
enum : int { PLAIN_LOAD_DISPLACED = 1, PLAIN_LOAD_INDEXED = 2 };
int plain_load_form(uint32_t kind);
// Plain integer stores (no update, not floating point), by the same forms.
int plain_store_form(uint32_t kind);
// The value that the plain integer load w of that kind puts into RT, into temp0 (RT itself is not
// written); its ways out are the load's own.
void jit_load_value(xframe *x, uint32_t w, uint32_t kind);

// Operand fields of an instruction word (bit 0 the most significant).
inline uint32_t field_RT(uint32_t w)
{
    return (w >> 21) & 31;
}
inline uint32_t field_RA(uint32_t w)
{
    return (w >> 16) & 31;
}
inline uint32_t field_RB(uint32_t w)
{
    return (w >> 11) & 31;
}
inline uint32_t field_RC(uint32_t w)
{
    return (w >> 6) & 31;
}
inline int32_t field_D(uint32_t w)
{
    return (int16_t)(w & 0xFFFF);
}
inline uint32_t field_UI(uint32_t w)
{
    return w & 0xFFFF;
}
inline int32_t field_S16(uint32_t w)
{
    return (int32_t)(w << 16);
}
inline int32_t field_DS(uint32_t w)
{
    return (int16_t)(w & 0xFFFC);
}
inline int32_t field_LI(uint32_t w)
{
    return ((int32_t)((w & 0x03FFFFFC) << 6)) >> 6;
}
