// Numbers read from command words.
#include "command/language/tcl_numbers.h"

#include <cstdlib>
#include <cstring>

#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// Turns command words into integers in two ways. The tclstr functions store whatever was read and
// then report whether the text was used up, so a caller must test the result before it trusts the
// number. command_word_number is stricter and silent, and command_number adds the usage message to
// it.
int tclstr_to_int(Tcl_Interp *interpreter, const char *text, int *result, const char *what)
{
    if (!text) text = "";
    char *end = nullptr;
    long value = strtol(text, &end, 0);
    int low = (int)(uint32_t)(uint64_t)value;
    if (result) *result = low;
    // The end pointer rests on the first unread character: "12x" stores 12, stops at the x and
    // returns 0.
    if (*end == '\0') return 1;
    SIM_TCLPRINT(interpreter, "Error: reading %s got 0x%X from %s", what ? what : "", (unsigned)low, text);
    return 0;
}

int tclstr_to_uint64_t(Tcl_Interp *interpreter, const char *text, uint64_t *result, const char *what)
{
    if (!text) text = "";
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 0);
    if (result) *result = (uint64_t)value;
    if (*end == '\0') return 1;
    SIM_TCLPRINT(interpreter, "Error: reading %s got 0x%016lX from %s", what ? what : "",
                 (unsigned long)value, text);
    return 0;
}

bool command_word_number(const char *word, uint64_t *value)
{
    if (!word) return false;
    // The parser would take a sign as strtoull does: -5 would become a huge count.
    if (strchr(word, '-') || strchr(word, '+')) return false;
    int ok = 0;
    uint64_t number = STRING2INT_rc_silent(word, &ok);
    // Nothing is written to value on a refusal, so a caller's preset default survives.
    if (!ok || !*word) return false;
    *value = number;
    return true;
}

int command_number(Tcl_Interp *interpreter, const char *path, const char *usage, const char *word,
                   uint64_t *value)
{
    if (command_word_number(word, value)) return 1;
    SIM_TCLPRINT(interpreter, "%s: \"%s\" is not a number; usage: %s %s", path, word ? word : "", path,
                 usage);
    return 0;
}
