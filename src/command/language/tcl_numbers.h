// Reading numbers from the words of a command, with a message into the command's result when a
// word is not entirely a number.
#pragma once

#include <cstdint>

struct Tcl_Interp;

// strtol / strtoull with base 0; the value read is stored in every case (an int keeps the low 32
// bits). 1 when the whole text was a number (the empty text reads as 0), else 0 after printing
// "Error: reading <what> got <value> from <text>".
int tclstr_to_int(Tcl_Interp *interpreter, const char *text, int *result, const char *what);
int tclstr_to_uint64_t(Tcl_Interp *interpreter, const char *text, uint64_t *result, const char *what);

// The whole word as an unsigned number in C syntax (decimal, "0x" hexadecimal, leading-0 octal);
// false for an empty word, a sign, or anything left over.
bool command_word_number(const char *word, uint64_t *value);
// command_word_number, else 0 after "<path>: \"<word>\" is not a number; usage: <path> <usage>"
// in the command's result.
int command_number(Tcl_Interp *interpreter, const char *path, const char *usage, const char *word,
                   uint64_t *value);
