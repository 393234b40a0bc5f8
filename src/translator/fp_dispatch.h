// The page translation of the floating-point, vector and vector-scalar operation kinds: their
// guards, then their emitters. Kinds of these families that are not translated, record forms
// included, are left to the caller (which gives them the "unknown" exit).
#pragma once

#include <cstdint>

struct xframe;

// Emits the guards and code of the word when its kind is a translated FP, VMX or VSX kind; false
// (nothing emitted) otherwise.
bool translate_fp_vector(xframe *x, uint32_t word, uint32_t kind);
// Whether a word that the crack table gives no kind may be one that translate_fp_vector takes (the
// direct moves between GPRs and VSRs, xvnegdp, xxlnor, vaddudm and vcmpgtuw, and the
// floating-point words run by their routines: fcfidus, fcfids, fcfidu, fctiduz, lfiwzx); every
// other such word gets the "unknown" exit.
bool fp_vector_takes_kindless_word(uint32_t word);
inline bool fp_vector_takes_kindless(uint32_t word)
{
    // Only primary opcodes 4, 31, 59, 60 and 63 hold such words.
    const uint32_t primary = word >> 26;
    return (primary == 4 || primary == 31 || primary == 59 || primary == 60 || primary == 63) &&
           fp_vector_takes_kindless_word(word);
}
