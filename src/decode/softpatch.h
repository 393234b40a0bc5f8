// The soft-patch predicates that rows of the instruction table name (defined by the floating-point
// unit, fp/fpr_invalid_map.cpp), and the routine of such a name, found when the table is compiled:
// the static table holds its routines from the start, with no pass over it at start-up.
#pragma once

#include "decode/instr_info.h"

// Every predicate a row may name; a row naming another keeps a null routine.
#define QUARN_SOFTPATCH_PREDICATES(X)                                                                        \
    X(spatchin__FRA)                                                                                         \
    X(spatchin__FRB)                                                                                         \
    X(spatchin__FRA_FRB)                                                                                     \
    X(spatchin__Double_FRA)                                                                                  \
    X(spatchin__Double_FRB)                                                                                  \
    X(spatchin__Double_FRA_FRB)                                                                              \
    X(spatchin__FRA_Double_FRB)                                                                              \
    X(spatchin__VSB)                                                                                         \
    X(spatchin__VSA_VSB)                                                                                     \
    X(spatchin__VSA_VSB_VST)                                                                                 \
    X(spatchin__VSA_VSB_VSC)                                                                                 \
    X(spatchin__VST)                                                                                         \
    X(spatchin__VRA)                                                                                         \
    X(spatchin__VRB)                                                                                         \
    X(spatchin__VRA_VRB)                                                                                     \
    X(spatchin__VRA_VRB_VRC)                                                                                 \
    X(spatchin_glent__FRB)                                                                                   \
    X(spatchin_glent__VSB)                                                                                   \
    X(spatchin_glent__VST)                                                                                   \
    X(spatchin_glent__VRA)                                                                                   \
    X(spatchin_glent__VRB)                                                                                   \
    X(spatchin_glent__VRA_VRB)                                                                               \
    X(spatchin_glent__VRA_VRB_VRC)                                                                           \
    X(spatchin__fcmp)                                                                                        \
    X(spatchin__vcmp)                                                                                        \
    X(spatchin__FRA_FRB_Scaler_Div)                                                                          \
    X(spatchin__VSA_VSB_Scaler_Div)                                                                          \
    X(spatchin__VSA_VSB_Vector_Div)                                                                          \
    X(spatchin__FRS)                                                                                         \
    X(spatchin__FRS_Word)                                                                                    \
    X(spatchin__XS)                                                                                          \
    X(spatchin__XS_Word)                                                                                     \
    X(spatchin__XS_Q)

// Turns one list entry into a prototype at global scope. The definition elsewhere must keep this
// exact signature, because softpatch_routine returns the function itself as an InstrSoftpatchFn.
#define QUARN_DECLARE_SOFTPATCH(routine) int routine(IOPDesc *iop);
// The declarations have to come before softpatch_routine, which names each function. A declaration
// is enough there: the address of an external function is a constant expression, and the linker
// fills it in later. An entry that a row uses but nobody defines therefore shows up as a link
// error, not a compile error.
QUARN_SOFTPATCH_PREDICATES(QUARN_DECLARE_SOFTPATCH)
#undef QUARN_DECLARE_SOFTPATCH

namespace softpatch_detail
{
// Compares two C strings character by character during compilation, where the library strcmp can't
// be relied on as a constant expression. Both pointers must be non-null and zero-terminated.
consteval bool same_text(const char *a, const char *b)
{
    // Testing only *a for the terminator is enough: if b ends first, its zero differs from the
    // non-zero *a and the loop stops, so neither pointer runs past its end.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // True only when both strings ended together. For "spatchin__FRA" against "spatchin__FRA_FRB"
    // the loop stops with a at its terminator and b at '_', so a name that is merely a prefix of
    // another doesn't match.
    return *a == *b;
}
} // namespace softpatch_detail

// The predicate of that name; null for none or a name no predicate has.
consteval InstrSoftpatchFn softpatch_routine(const char *name)
{
    // Must come before the comparisons, since same_text dereferences its argument and a null read
    // would make the constant evaluation ill-formed.
    if (!name) return nullptr;
// The text compared and the function returned both come from the same macro argument, so a name
// can't be paired with the wrong routine.
#define QUARN_MATCH_SOFTPATCH(routine)                                                                       \
    if (softpatch_detail::same_text(name, #routine)) return routine;
    // Expands to one test per list entry, tried in list order. The linear search costs compile
    // time only, as consteval leaves no call at run time.
    QUARN_SOFTPATCH_PREDICATES(QUARN_MATCH_SOFTPATCH)
#undef QUARN_MATCH_SOFTPATCH
    return nullptr;
}
