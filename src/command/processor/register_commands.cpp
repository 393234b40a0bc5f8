// Register display and set commands.
#include "command/processor/register_commands.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "core/cycle_core_tcl.h"
#include "fp/format_convert.h"
#include "fp/fp160_text.h"
#include "processor/records/generic_machine.h"
#include "processor/records/htm_user_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/register_file.h"
#include "processor/spr/ex_spr.h"
#include "processor/spr/spr_moves.h"
#include "processor/spr/spr_table.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Shows and sets the registers of the selected thread, and shows its transactional checkpoint and
// SLB, all as text. Floating-point, VMX and VSX commands work on one array, thread->VSR: FPR n is
// value[1] of VSR[n], and VMX register n is VSR[n + 32]. Vector contents pass through a 16-byte
// array, most significant byte first, which vsr_bytes fills and store_vsr writes back. The GPR,
// FPR and vector setters check their words, then call CycleCore_TCL_forced, then write, so a
// refused word changes no register. Checkpoint reads come from thread->htm, with zeros when there
// is none.
constexpr const char *SPR_HINT = "Use 'display spr [list|values]' to see the supported sprs.\n";
constexpr const char *TM_USAGE = "[{name} [{name|number|list|values}]]";

// The number of a register, index or size word: C syntax; a word that is not a number (a sign
// included) reads as all ones, which no register, index or size accepts.
uint64_t number_word(const char *word)
{
    uint64_t value;
    // All ones lets a caller catch a bad word and a number out of range with one upper limit:
    // "abc" and "40" both fail a test for less than 32.
    return command_word_number(word, &value) ? value : ~uint64_t(0);
}

// strtoull base 0 over the whole word.
bool whole_number(const char *word, uint64_t *value)
{
    char *end = nullptr;
    *value = strtoull(word, &end, 0);
    // Values may carry a sign, unlike register numbers: "-1" gives all ones. A word without digits
    // or with trailing text is refused.
    return end != word && *end == 0;
}

// The result of an error whose weight the machine's strict flag decides.
int strict_result(ThreadState *thread)
{
    // A missing thread or machine counts as not strict, so the answer is 0 and the printed message
    // is the sole sign of the error.
    GenericMachine *machine = thread ? thread->machine : nullptr;
    return machine && machine->machine_options[MO_STRICT] ? 1 : 0;
}

// halves[1] is the most significant half and fills bytes 0 to 7: 0x0102030405060708 there gives
// bytes[0] = 0x01 and bytes[7] = 0x08. halves[0] fills bytes 8 to 15 in the same way.
void vsr_bytes(const uint64_t halves[2], uint8_t bytes[16])
{
    for (int i = 0; i < 8; i++) {
        bytes[i] = (uint8_t)(halves[1] >> (56 - 8 * i));
        bytes[8 + i] = (uint8_t)(halves[0] >> (56 - 8 * i));
    }
}

// The inverse of vsr_bytes: the byte taken first is shifted left seven more times and ends at the
// top of its half. Just the two values change; the other fields of the register stay.
void store_vsr(Reg128 *vsr, const uint8_t bytes[16])
{
    uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; i++) {
        high = (high << 8) | bytes[i];
        low = (low << 8) | bytes[8 + i];
    }
    vsr->value[1] = high;
    vsr->value[0] = low;
}

// Writes 16 / size elements of 2 * size hex digits each, so size must be 1, 2, 4, 8 or 16. The
// loop does not look at capacity: the longest text, at size 1, is 16 * 4 + 15 * 2 = 94 characters
// and a terminator, and a buffer must hold that much.
void format_elements(char *out, size_t capacity, const uint8_t bytes[16], int size)
{
    static const char digits[] = "0123456789ABCDEF";
    size_t at = 0;
    for (int element = 0; element < 16 / size; element++) {
        if (element) {
            out[at++] = ',';
            out[at++] = ' ';
        }
        out[at++] = '0';
        out[at++] = 'x';
        for (int i = 0; i < size; i++) {
            uint8_t b = bytes[element * size + i];
            out[at++] = digits[b >> 4];
            out[at++] = digits[b & 15];
        }
    }
    out[at < capacity ? at : capacity - 1] = 0;
}

bool valid_element_size(uint64_t size)
{
    // These sizes divide 16 evenly. Refusing 0 matters because the element count is found by
    // dividing by the size, and the all ones of a bad word fails here too.
    return size == 1 || size == 2 || size == 4 || size == 8 || size == 16;
}

// The register number of a GPR or FPR command (`kind` "gpr" or "fpr"); says so when it is not 0 to 31.
bool scalar_number(Tcl_Interp *interpreter, char **argv, const char *kind, uint64_t *n)
{
    *n = number_word(argv[1]);
    if (*n < 32) return true;
    SIM_TCLPRINT(interpreter, "Error: (%s) : Invalid %s number found:%s", argv[0], kind, argv[1]);
    return false;
}

// The value word of a set command (`kind` "gpr", "fpr" or "spr"); says so when it is not a number.
bool set_value(Tcl_Interp *interpreter, const char *word, const char *kind, uint64_t *value)
{
    if (whole_number(word, value)) return true;
    SIM_TCLPRINT(interpreter, "set %s: error reading value", kind);
    return false;
}

// The number of a VMX register word; says so when it is not 0 to 31.
bool vmx_number(Tcl_Interp *interpreter, const char *word, uint64_t *n)
{
    *n = number_word(word);
    if (*n < 32) return true;
    SIM_TCLPRINT(interpreter, "Error: Invalid vmxr number found:%s", word);
    return false;
}

// The element size word of a VMX command; says so when it is not 1, 2, 4, 8 or 16.
bool vmx_size(Tcl_Interp *interpreter, const char *word, uint64_t *size)
{
    *size = number_word(word);
    if (valid_element_size(*size)) return true;
    SIM_TCLPRINT(interpreter, "Error: Invalid vmxr size found:%s", word);
    return false;
}

// An SPR a command cannot show or set: the complaint (`lead` then the name), the hint, and the
// result the strict flag decides.
int spr_error(Tcl_Interp *interpreter, ThreadState *thread, const char *lead, const char *name)
{
    SIM_TCLPRINT(interpreter, "%s%s\n", lead, name);
    SIM_TCLPRINT(interpreter, "%s", SPR_HINT);
    return strict_result(thread);
}

// Sets a whole vector register from a hex word, as a command does; says `usage` when the word is not
// hex. The new bytes are left in `bytes`.
bool set_whole_vector(Tcl_Interp *interpreter, ThreadState *thread, Reg128 *vsr, const char *word, const char *usage,
                      uint8_t bytes[16])
{
    // The parser has already cleared or filled bytes when it refuses a word, but the register
    // itself has not been touched.
    if (!Parse_vmxr_hex(word, bytes)) {
        SIM_TCLPRINT(interpreter, "%s", usage);
        return false;
    }
    CycleCore_TCL_forced(thread);
    store_vsr(vsr, bytes);
    return true;
}

// The four single-precision elements, or the two double-precision elements, as values.
void print_float_view(Tcl_Interp *interpreter, const uint8_t bytes[16], bool doubles)
{
    char texts[4][64];
    int count = doubles ? 2 : 4;
    // Element 0 is the most significant one, so the values come out in the order of the hex views.
    for (int e = 0; e < count; e++) {
        double value;
        if (doubles) {
            uint64_t bits = 0;
            for (int i = 0; i < 8; i++)
                bits = (bits << 8) | bytes[8 * e + i];
            // The bits are gathered by shifting, which does not depend on the byte order of the
            // host, and memcpy then reads them as a floating-point number without converting them.
            memcpy(&value, &bits, sizeof value);
        } else {
            uint32_t bits = 0;
            for (int i = 0; i < 4; i++)
                bits = (bits << 8) | bytes[4 * e + i];
            float single;
            memcpy(&single, &bits, sizeof single);
            // Going from single to double is exact, so one formatter serves both views: the bytes
            // 3F 80 00 00 become 1.0 either way.
            value = single;
        }
        Prepare_FPDouble(texts[e], sizeof texts[e], value);
    }
    if (doubles)
        SIM_TCLPRINT(interpreter, "%s, %s", texts[0], texts[1]);
    else
        SIM_TCLPRINT(interpreter, "%s, %s, %s, %s", texts[0], texts[1], texts[2], texts[3]);
}

// View of a VMX register: element size, or 0 for the single-precision values.
int display_vmx(Selector *selector, Tcl_Interp *interpreter, const char *word, int size)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t n;
    if (!vmx_number(interpreter, word, &n)) return 1;
    uint8_t bytes[16];
    // VMX registers are the upper half of the VSR array, so VMX register 5 is VSR[37].
    vsr_bytes(thread->VSR[n + 32].value, bytes);
    if (size == 0)
        print_float_view(interpreter, bytes, false);
    else
        SIM_TCLPRINT(interpreter, "%s", Prepare_vmxr(bytes, size));
    return 0;
}

// View of a VSX register, live or of the checkpoint ("TM" as first of two words): element size,
// 0 for single-precision values, -1 for double-precision values.
int display_vsx(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv, int size)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // The checkpoint is meant only when there are exactly three words and the middle one is "TM"
    // in capitals. The number is the last word in both forms, hence argv[argc - 1] below.
    bool checkpoint = argc == 3 && strcmp(argv[1], "TM") == 0;
    const char *word = argv[argc - 1];
    uint64_t n = number_word(word);
    // All 64 registers can be named here, and the all ones of a bad word is refused by the same
    // test.
    if (n > 63) {
        SIM_TCLPRINT(interpreter, "Error: Invalid vsr number found:%s", word);
        return 1;
    }
    uint8_t bytes[16];
    if (checkpoint) {
        static const uint64_t zero[2] = {0, 0};
        // A thread without checkpoint storage shows zeros and not an error.
        const uint64_t *saved = thread->htm ? thread->htm->VSR[n] : zero;
        vsr_bytes(saved, bytes);
    } else {
        vsr_bytes(thread->VSR[n].value, bytes);
    }
    if (size > 0)
        SIM_TCLPRINT(interpreter, "%s", Prepare_vsxr(bytes, size));
    else
        print_float_view(interpreter, bytes, size < 0);
    return 0;
}

// An SPR number for a name: an SPR name, else a whole-word number inside the table; SPR_NONE.
int32_t resolve_spr(ThreadState *thread, const char *name)
{
    ProcessorState *core = thread->processor;
    // Names go first; the word is tried as a number only when no SPR has that name.
    int32_t number = Find_SPR_Number(core, name);
    if (number != SPR_NONE) return number;
    int ok = 0;
    uint64_t value = STRING2INT_rc_silent(name, &ok);
    // The number is checked against the table size alone, so it may name an SPR this processor
    // lacks. Callers must check again, as PPC_SetSPRCmd does with valid_spr_number and spr_value
    // does by answering null.
    if (ok && value < (uint64_t)SPR_TABLE_SIZE) return (int32_t)value;
    return SPR_NONE;
}

// The zeros are shared by all threads without checkpoint storage, so the result is for reading: a
// write through it would show up in later displays of other threads.
uint64_t *checkpoint_gprs(ThreadState *thread)
{
    static uint64_t zeros[32];
    return thread->htm ? thread->htm->GPR : zeros;
}

// Never answers null, so PPC_DisplayTMCmd can read fields without a test. The zero state is
// shared, as in checkpoint_gprs, and must not be written.
htm_user_state *checkpoint(ThreadState *thread)
{
    static htm_user_state zeros;
    return thread->htm ? thread->htm : &zeros;
}

} // namespace

// Reads hex text into the register's byte order, aligned to the right: "0x123" gives bytes[14] =
// 0x01, bytes[15] = 0x23 and zeros before them. The prefix is optional, and a null or empty text
// is accepted as zero. Answers 1 when accepted and 0 when refused; the bytes are cleared in both
// cases.
int Parse_vmxr_hex(const char *text, uint8_t bytes[16])
{
    memset(bytes, 0, 16);
    if (!text || !*text) return 1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    size_t length = strlen(text);
    for (size_t i = 0; i < length; i++)
        if (!isxdigit((unsigned char)text[i])) return 0;
    // More than 32 digits does not fit the register.
    if (length > 32) return 0;
    // Relies on the isxdigit pass above: any other character would give a meaningless digit.
    auto digit = [](char c) { return isdigit((unsigned char)c) ? c - '0' : (tolower((unsigned char)c) - 'a' + 10); };
    int byte = 15;
    // Goes from the last digit to the first, two at a time. The index is signed so that it can
    // fall below 0 and end the loop, and the limit of 32 digits keeps byte from going below 0
    // while it is in use.
    for (ptrdiff_t i = (ptrdiff_t)length - 1; i >= 0; i -= 2, byte--) {
        int low = digit(text[i]);
        // With an odd number of digits the first one stands alone, and its missing upper half is
        // 0.
        int high = i > 0 ? digit(text[i - 1]) : 0;
        bytes[byte] = (uint8_t)(high << 4 | low);
    }
    return 1;
}

// The text lies in a static buffer and lasts until the next call, so print or copy it first.
// Prepare_vsxr has a buffer of its own, and a call there leaves this text alone.
const char *Prepare_vmxr(const uint8_t bytes[16], int size)
{
    static char buffer[128];
    format_elements(buffer, sizeof buffer, bytes, size);
    return buffer;
}

const char *Prepare_vsxr(const uint8_t bytes[16], int size)
{
    static char buffer[128];
    format_elements(buffer, sizeof buffer, bytes, size);
    return buffer;
}

// Maps alternative spellings, in any case, to the names used for the lookups. Any other name comes
// back as the same pointer, so the result must not be freed and lives no longer than the argument.
const char *Translate_SPR_Name(const char *name)
{
    if (strcasecmp(name, "dma_u") == 0) return "dmau";
    if (strcasecmp(name, "dma_l") == 0) return "dmal";
    if (strcasecmp(name, "hid_g") == 0) return "HID2";
    return name;
}

// Answers null for a missing thread or an SPR the processor does not have, and PPC_DisplaySPRCmd
// uses that as its validity test. The text is in a static buffer that the next call overwrites.
const char *spr_value(ThreadState *thread, int32_t number)
{
    // The longest text is "0x" and 16 digits, 19 bytes with the terminator.
    static char buffer[20];
    if (!thread || !valid_spr_number(thread->processor, number)) return nullptr;
    uint64_t value = GUESS_spr(thread, number, 7);
    // An SPR of 4 bytes is shown with 8 digits and the others with 16, so the width of the text
    // tells the size of the register.
    if (SPR_size(thread->processor, number) == 4)
        snprintf(buffer, sizeof buffer, "0x%08X", (uint32_t)value);
    else
        snprintf(buffer, sizeof buffer, "0x%016lX", (unsigned long)value);
    return buffer;
}

// ---- general-purpose and floating-point registers ----

int PPC_DisplayNGPRCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "%d", 32);
    return 0;
}

int PPC_DisplayNFPRCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "%d", 32);
    return 0;
}

int PPC_DisplayGPRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // Must be tested before the number check, which would refuse the word "values".
    if (strcmp(argv[1], "values") == 0) {
        for (int n = 0; n < 32; n++)
            SIM_TCLPRINT(interpreter, "GPR%02d = 0x%016lX\n", n, (unsigned long)thread->GPR[n].value);
        return 0;
    }
    uint64_t n;
    if (!scalar_number(interpreter, argv, "gpr", &n)) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)thread->GPR[n].value);
    return 0;
}

int PPC_DisplayGPRsCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    for (int n = 0; n < 32; n++)
        SIM_TCLPRINT(interpreter, "%5d %016lx\n", n, (unsigned long)thread->GPR[n].value);
    return 0;
}

int PPC_SetGPRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t value, n;
    // The value is checked before the register number, so when both are wrong the complaint is
    // about the value.
    if (!set_value(interpreter, argv[2], "gpr", &value)) return 1;
    if (!scalar_number(interpreter, argv, "gpr", &n)) return 1;
    CycleCore_TCL_forced(thread);
    thread->GPR[n].value = value;
    // Echoes the word as typed: after "10" the answer is 10, not 0x000000000000000A as the FPR
    // setter would show it.
    SIM_TCLPRINT(interpreter, "%s", argv[2]);
    return 0;
}

int PPC_DisplayFPRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t n;
    if (!scalar_number(interpreter, argv, "fpr", &n)) return 1;
    // The floating-point register is the most significant half of the VSR; the other half is not
    // shown.
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)thread->VSR[n].value[1]);
    return 0;
}

int PPC_DisplayFPRasFPCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t n;
    if (!scalar_number(interpreter, argv, "fpr", &n)) return 1;
    // The text is padded on the right to 16 columns, so a short number is followed by blanks.
    SIM_TCLPRINT(interpreter, "%-16.8G", FPR_ConvertFloat(thread->VSR[n].value[1]));
    return 0;
}

int PPC_DisplayFPRsCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    for (int n = 0; n < 32; n++)
        SIM_TCLPRINT(interpreter, "%5d %016lx\n", n, (unsigned long)thread->VSR[n].value[1]);
    return 0;
}

int PPC_SetFPRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t value, n;
    if (!set_value(interpreter, argv[2], "fpr", &value)) return 1;
    if (!scalar_number(interpreter, argv, "fpr", &n)) return 1;
    CycleCore_TCL_forced(thread);
    thread->VSR[n].value[1] = value;
    // Setting an FPR also clears the lower half of the VSR it lies in, so the VSX view of the same
    // register changes as a whole.
    thread->VSR[n].value[0] = 0;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)value);
    return 0;
}

// ---- special-purpose and extended state registers ----

int PPC_DisplaySPRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    ProcessorState *core = thread->processor;
    // Aliases are replaced before any lookup, so "hid_g" is searched for, and named in complaints,
    // as HID2.
    const char *name = Translate_SPR_Name(argv[1]);
    if (strcasecmp(name, "list") == 0) {
        // The extended rows come first and the numbered SPRs after them. Both tables have gaps for
        // a given processor, which the validity tests skip.
        for (int32_t row = 0; row < EX_SPR_ROWS; row++)
            if (Valid_ex_SPR(core, row)) SIM_TCLPRINT(interpreter, "%s\n", Find_ex_SPR_Name(core, row));
        for (int32_t n = 0; n < SPR_TABLE_SIZE; n++)
            if (Valid_SPR(core, n)) SIM_TCLPRINT(interpreter, "%s\n", Find_SPR_Name(core, n));
        return 0;
    }
    if (strcasecmp(name, "values") == 0) {
        for (int32_t row = 0; row < EX_SPR_ROWS; row++)
            if (Valid_ex_SPR(core, row))
                SIM_TCLPRINT(interpreter, "%s = %s\n", Find_ex_SPR_Name(core, row), ex_spr_value(thread, row));
        for (int32_t n = 0; n < SPR_TABLE_SIZE; n++)
            if (Valid_SPR(core, n))
                SIM_TCLPRINT(interpreter, "%d. %s = %s\n", n, Find_SPR_Name(core, n), spr_value(thread, n));
        return 0;
    }
    int32_t number = resolve_spr(thread, name);
    // The numbered SPRs have priority over the extended ones. Once a number is found the extended
    // table is not tried, even if the processor lacks that SPR.
    if (number != SPR_NONE) {
        const char *text = spr_value(thread, number);
        if (text) {
            SIM_TCLPRINT(interpreter, "%s", text);
            return 0;
        }
        return spr_error(interpreter, thread, "Error: Invalid spr value: ", name);
    }
    int32_t row = Convert_ex_SPR_Name_To_Enum(core, name);
    // An unknown name and a row without a value both leave text null and end in the same
    // complaint.
    const char *text = row != EX_SPR_NONE ? ex_spr_value(thread, row) : nullptr;
    if (text) {
        SIM_TCLPRINT(interpreter, "%s", text);
        return 0;
    }
    return spr_error(interpreter, thread, "Display Error: Unknown spr name: ", name);
}

int PPC_SetSPRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t value;
    if (!set_value(interpreter, argv[2], "spr", &value)) return 1;
    const char *name = Translate_SPR_Name(argv[1]);
    int32_t number = resolve_spr(thread, name);
    if (number != SPR_NONE) {
        CycleCore_TCL_forced(thread);
        // A number typed by the user may lie inside the table and still not exist on this
        // processor, because resolve_spr checks just the range.
        if (!valid_spr_number(thread->processor, number)) {
            return spr_error(interpreter, thread, "Error: Invalid spr name: ", name);
        }
        FORCE_spr(thread, number, value, 7);
        // The answer is read back from the SPR after the write, so it shows what the register
        // holds and not the word that was typed.
        SIM_TCLPRINT(interpreter, "%s", spr_value(thread, number));
        return 0;
    }
    int32_t row = Convert_ex_SPR_Name_To_Enum(thread->processor, name);
    if (row == EX_SPR_NONE) {
        return spr_error(interpreter, thread, "Set Error: Unknown spr name: ", name);
    }
    // Reached only when the word is neither an SPR name nor a number inside the table. The answer
    // is again read back, here through ex_spr_value.
    FORCE_ex_spr(thread, row, value);
    SIM_TCLPRINT(interpreter, "%s", ex_spr_value(thread, row));
    return 0;
}

// ---- vector registers ----

int VMX_DisplayVMXRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // Size 16 makes the register one element, printed as a single number of 32 digits.
    return display_vmx(selector, interpreter, argv[1], 16);
}

int VMX_DisplayVMXRasInt8Cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return display_vmx(selector, interpreter, argv[1], 1);
}

int VMX_DisplayVMXRasInt16Cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return display_vmx(selector, interpreter, argv[1], 2);
}

int VMX_DisplayVMXRasInt32Cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return display_vmx(selector, interpreter, argv[1], 4);
}

int VMX_DisplayVMXRasFloatCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // Size 0 is no element size; display_vmx takes it as the request for four single-precision
    // values.
    return display_vmx(selector, interpreter, argv[1], 0);
}

int VMX_DisplayVMXCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t size;
    if (!vmx_size(interpreter, argv[2], &size)) return 1;
    // The cast cannot lose anything, as vmx_size has let through nothing above 16. Size 0 is
    // refused there, so this command cannot reach the floating-point view.
    return display_vmx(selector, interpreter, argv[1], (int)size);
}

int VSX_DisplayVSXRCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The VSX views hand on argc because display_vsx tells the "TM" form by the number of words.
    return display_vsx(selector, interpreter, argc, argv, 16);
}

int VSX_DisplayVSXRasInt8Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return display_vsx(selector, interpreter, argc, argv, 1);
}

int VSX_DisplayVSXRasInt16Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return display_vsx(selector, interpreter, argc, argv, 2);
}

int VSX_DisplayVSXRasInt32Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return display_vsx(selector, interpreter, argc, argv, 4);
}

int VSX_DisplayVSXRasFloatCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return display_vsx(selector, interpreter, argc, argv, 0);
}

int VSX_DisplayVSXRasDoubleCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // A size of -1 asks display_vsx for the two double-precision values.
    return display_vsx(selector, interpreter, argc, argv, -1);
}

int VMX_SetVMXRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t n;
    if (!vmx_number(interpreter, argv[1], &n)) return 1;
    uint8_t bytes[16];
    if (!set_whole_vector(interpreter, thread, &thread->VSR[n + 32], argv[2],
                          "usage: set vmxr [reg-num] [128-bit hex value]", bytes))
        return 1;
    // Prints the parsed bytes, which are the ones just stored, so a short word comes back filled
    // with zeros to 32 digits.
    SIM_TCLPRINT(interpreter, "%s", Prepare_vmxr(bytes, 16));
    return 0;
}

// Replaces one element of a VMX register and keeps the rest. The words are register, size, index
// and value, checked in that order.
int VMX_SetVMXCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t n;
    if (!vmx_number(interpreter, argv[1], &n)) return 1;
    uint64_t size;
    if (!vmx_size(interpreter, argv[2], &size)) return 1;
    uint64_t index = number_word(argv[3]);
    // 15 is the last index at size 1, the smallest size. Larger sizes have fewer elements, which
    // the test against 16 / size below takes care of.
    if (index > 15) {
        SIM_TCLPRINT(interpreter, "Error: Invalid vmxr index found:%s", argv[3]);
        return 1;
    }
    Reg128 *vsr = &thread->VSR[n + 32];
    uint8_t bytes[16];
    // Starts from the present contents so that the bytes outside the chosen element are written
    // back unchanged.
    vsr_bytes(vsr->value, bytes);
    if (size < 16) {
        uint64_t value;
        if (!set_value(interpreter, argv[4], "vmx", &value)) return 1;
        if (index < 16 / size)
            for (uint64_t i = 0; i < size; i++)
                bytes[index * size + i] = (uint8_t)(value >> (8 * (size - 1 - i)));
    } else if (index == 0) {
        // A whole register does not fit in 64 bits, so at size 16 the value goes through the hex
        // parser. It is then read as hex even without a prefix: "10" means 16 here but ten at the
        // smaller sizes.
        if (!Parse_vmxr_hex(argv[4], bytes)) {
            SIM_TCLPRINT(interpreter, "usage: set vmx [reg-num] [size] [index] [value]");
            return 1;
        }
    }
    CycleCore_TCL_forced(thread);
    store_vsr(vsr, bytes);
    // Shows the whole register split at the given size, not just the element that was set.
    SIM_TCLPRINT(interpreter, "%s", Prepare_vmxr(bytes, (int)size));
    return 0;
}

int VSX_SetVSXRCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    uint64_t n = number_word(argv[1]);
    if (n > 63) {
        SIM_TCLPRINT(interpreter, "Error: Invalid vsxr number found:%s", argv[1]);
        return 1;
    }
    uint8_t bytes[16];
    if (!set_whole_vector(interpreter, thread, &thread->VSR[n], argv[2],
                          "usage: set vsxr [reg-num] [128-bit hex value]", bytes))
        return 1;
    // The rfe pointer may be null, so it is tested before the write is marked as made by a
    // command.
    if (thread->VSR[n].rfe) thread->VSR[n].rfe->access_kind = REG_ACCESS_COMMAND;
    SIM_TCLPRINT(interpreter, "%s", Prepare_vsxr(bytes, 16));
    return 0;
}

// ---- transactional-memory checkpoint ----

int PPC_DisplayTMCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    if (argc > 3) {
        SIM_TCLPRINT(interpreter, "Error: too many arguments\n");
        SIM_TCLPRINT(interpreter, "Usage: %s %s", argv[0], TM_USAGE);
        return strict_result(thread);
    }
    if (argc == 1) {
        SIM_TCLPRINT(interpreter, "%s: Available Commands\n", argv[0]);
        static const char *const lines[] = {
            "   gpr {number}\n",          "   gprs\n",
            "   spr {name|list|values}\n", "   vsxr {number}\n",
            "   vsxr.v16_int8 {number}\n", "   vsxr.v2_double {number}\n",
            "   vsxr.v4_float {number}\n", "   vsxr.v4_int32 {number}\n",
            "   vsxr.v8_int16 {number}\n",
        };
        for (const char *line : lines)
            SIM_TCLPRINT(interpreter, "%s", line);
        return 0;
    }
    const char *what = argv[1];
    // Zeros stand in for a missing checkpoint, so the branches below need no null test.
    htm_user_state *saved = checkpoint(thread);
    if (strcasecmp(what, "gpr") == 0) {
        if (argc < 3) {
            SIM_TCLPRINT(interpreter, "Error: must specify GPR number\n");
            SIM_TCLPRINT(interpreter, "Usage: %s %s {number}", argv[0], what);
            return strict_result(thread);
        }
        uint64_t n = number_word(argv[2]);
        if (n > 31) {
            SIM_TCLPRINT(interpreter, "Error: (%s) : Invalid gpr number found:%s", argv[0], argv[2]);
            return strict_result(thread);
        }
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)checkpoint_gprs(thread)[n]);
        return 0;
    }
    if (strcasecmp(what, "spr") == 0) {
        if (argc < 3) {
            SIM_TCLPRINT(interpreter, "Error: must specify SPR name|list|values\n");
            SIM_TCLPRINT(interpreter, "Usage: %s %s {name|list|values}", argv[0], what);
            return 0;
        }
        const char *word = argv[2];
        // The checkpoint's PC is shown from TFHAR by running the ordinary SPR command with words
        // made up here. They are arrays because argv takes char *, which a string literal does not
        // convert to.
        char tfhar_path[] = "display spr";
        char tfhar_name[] = "TFHAR";
        char *tfhar_words[] = {tfhar_path, tfhar_name, nullptr};
        if (strcasecmp(word, "list") == 0) {
            SIM_TCLPRINT(interpreter, "PC\nCR\nXER\nLR\nCTR\n");
            return 0;
        }
        ProcessorState *core = thread->processor;
        if (strcasecmp(word, "values") == 0) {
            SIM_TCLPRINT(interpreter, "PC = ");
            PPC_DisplaySPRCmd(selector, interpreter, 2, tfhar_words);
            SIM_TCLPRINT(interpreter, "\nCR = ");
            SIM_TCLPRINT(interpreter, "0x%08X", saved->CR);
            // The numbers in front of the names are looked up in this processor's table and not
            // written as constants, in the same "number. name = value" layout as the plain SPR
            // command.
            SIM_TCLPRINT(interpreter, "\n%d. XER = ", Find_SPR_Number(core, "xer"));
            SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)saved->XER);
            SIM_TCLPRINT(interpreter, "\n%d. LR = ", Find_SPR_Number(core, "lr"));
            SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)saved->LR);
            SIM_TCLPRINT(interpreter, "\n%d. CTR = ", Find_SPR_Number(core, "ctr"));
            SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)saved->CTR);
            return 0;
        }
        const char *name = Translate_SPR_Name(word);
        // A word that is no known name may be an SPR number. It is replaced by the name of that
        // SPR, so the comparisons below work on names alone: the number that the table gives to LR
        // shows the saved LR.
        if (Find_SPR_Number(core, name) == SPR_NONE && Convert_ex_SPR_Name_To_Enum(core, name) == EX_SPR_NONE) {
            int ok = 0;
            uint64_t number = STRING2INT_rc_silent(name, &ok);
            if (ok && number < (uint64_t)SPR_TABLE_SIZE && Valid_SPR(core, (int32_t)number))
                name = Find_SPR_Name(core, (int32_t)number);
        }
        if (strcasecmp(name, "lr") == 0) {
            SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)saved->LR);
        } else if (strcasecmp(name, "ctr") == 0) {
            SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)saved->CTR);
        } else if (strcasecmp(name, "xer") == 0) {
            SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)saved->XER);
        } else if (strcasecmp(name, "pc") == 0) {
            // PC is the one name here not read from the saved state; it goes through the TFHAR
            // words prepared above.
            PPC_DisplaySPRCmd(selector, interpreter, 2, tfhar_words);
        } else if (strcasecmp(name, "cr") == 0) {
            SIM_TCLPRINT(interpreter, "0x%08X", saved->CR);
        } else {
            // Shows the word as typed, since name may by now be a translated alias or the name
            // found for a number.
            SIM_TCLPRINT(interpreter, "Display Error: Unknown tm spr name: %s\n", word);
            SIM_TCLPRINT(interpreter, "Use '%s spr [list|values]' to see the supported sprs.", argv[0]);
            return strict_result(thread);
        }
        return 0;
    }
    if (strcasecmp(what, "gprs") == 0) {
        // This group takes no register number, so a third word is an error although the general
        // limit allows it.
        if (argc == 3) {
            SIM_TCLPRINT(interpreter, "Error: too many arguments\n");
            SIM_TCLPRINT(interpreter, "Usage: %s %s", argv[0], what);
            return strict_result(thread);
        }
        const uint64_t *gprs = checkpoint_gprs(thread);
        for (int n = 0; n < 32; n++)
            SIM_TCLPRINT(interpreter, "   %2d: %016lx\n", n, (unsigned long)gprs[n]);
        return 0;
    }
    // Maps a view name to the size code of display_vsx: a positive element size, 0 for single
    // precision, -1 for double precision.
    static const struct {
        const char *prefix;
        bool whole;
        int size;
    } views[] = {
        {"vsxr", true, 16},     {"vsxr.v1", false, 1},    {"vsxr.v2", false, -1},
        {"vsxr.v4_f", false, 0}, {"vsxr.v4_i", false, 4}, {"vsxr.v8", false, 2},
    };
    for (const auto &view : views) {
        // "vsxr" must match in full, or it would also catch the longer names. The others match by
        // their beginning: "vsxr.v4_float" begins with "vsxr.v4_f" and gets 0, while
        // "vsxr.v16_int8" begins with "vsxr.v1" and gets size 1.
        bool match = view.whole ? strcasecmp(what, view.prefix) == 0
                                : strncasecmp(what, view.prefix, strlen(view.prefix)) == 0;
        if (!match) continue;
        if (argc < 3) {
            SIM_TCLPRINT(interpreter, "Usage: %s %s {number}", argv[0], what);
            return strict_result(thread);
        }
        char tm_word[] = "TM";
        // Builds the three-word form with "TM" in the middle, which makes display_vsx read the
        // checkpoint. A bad register number then answers 1 whatever the strict flag says.
        char *words[] = {argv[0], tm_word, argv[2], nullptr};
        return display_vsx(selector, interpreter, 3, words, view.size);
    }
    SIM_TCLPRINT(interpreter, "Display Error: Unknown tm name: %s\n", what);
    SIM_TCLPRINT(interpreter, "Use '%s' to see the supported names.", argv[0]);
    return strict_result(thread);
}

// ---- SLB ----

int PPC_DisplaySLBCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    const char *word = argv[1];
    bool all = strcasecmp(word, "all") == 0;
    bool valid = strcasecmp(word, "valid") == 0;
    uint64_t only = 0;
    if (!all && !valid) {
        only = number_word(word);
        // A count of 0 or less is taken as 0, so that a negative one does not become a huge
        // unsigned limit. A word that is not a number reads as all ones and is refused here as
        // well.
        if (only >= (uint64_t)(thread->slb_entries > 0 ? thread->slb_entries : 0)) {
            SIM_TCLPRINT(interpreter, "Error: (%s) : Invalid SLB number found:%s", argv[0], word);
            return 1;
        }
    }
    // The heading is printed before the rows are filtered, so "valid" with no valid row shows the
    // heading alone.
    SIM_TCLPRINT(interpreter, " #        VSID              ESID         Ks Kp N  L  C  V  LP B\n");
    for (int32_t n = 0; n < thread->slb_entries; n++) {
        const SLB &e = thread->slb[n];
        // "valid" drops the unused rows and a number drops all rows but its own; "all" passes both
        // tests. A row asked for by number is shown even when it is not valid.
        if (valid && !e.valid) continue;
        if (!all && !valid && (uint64_t)n != only) continue;
        SIM_TCLPRINT(interpreter, "%2d 0x%016lX 0x%016lX %d  %d  %d  %d  %d  %d  %d  %d\n", n,
                     (unsigned long)e.vsid, (unsigned long)e.esid_base, e.ks, e.kp, e.n, e.l, e.c, e.valid, e.lp,
                     e.segment_size);
    }
    return 0;
}
