// Texts of the instruction trace and debug output.
#include "processor/prints/trace_text.h"

#include <cinttypes>
#include <cstdio>

#include "processor/hooks/interrupt_hooks.h"
#include "decode/instr_info.h"
#include "decode/operand_fields.h"
#include "processor/records/generic_machine.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/utils.h"

namespace
{

// CheckDebugInstruction tests the same category number, so switching the exerciser trace on also
// switches on the "INSTRUCTION" debug lines.
constexpr int DEBUG_EXERCISER_TRACE = 14;

const char *mnemonic_of(const IOPDesc *iop)
{
    return iop && iop->row ? iop->row->mnemonic : "no instruction";
}

} // namespace

// The operand class selects a list of field numbers that ends at 0, and each number selects the
// printer that decodes its field from the instruction word. Field number 0 can therefore never
// name a printer.
void print_iparameter(IOPDesc *iop)
{
    if (!iop || !iop->row || iop->row->operand_class >= (uint32_t)IPARAMETER_TABLE_SIZE) return;
    const uint32_t *fields = iparameter_table[iop->row->operand_class];
    if (!fields) return;
    for (; *fields; fields++) {
        // Skipping comes before the space is printed, so a field without a printer leaves no gap.
        if (*fields >= (uint32_t)NIF_TABLE_SIZE || !nif_table[*fields]) continue;
        SIM_PRINT(" ");
        nif_table[*fields](iop->word);
    }
}

// This ordinary definition takes precedence over the weak, empty one when both are linked.
void Print_Spindrel_Trace(IOPDesc *iop)
{
    if (!iop || !iop->thread) return;
    const ThreadState *t = iop->thread;
    SIM_PRINT(" %d, ", t->processor ? (int)t->processor->core_id : 0);
    SIM_PRINT("%d, ", (int)t->thread_id_in_core);
    SIM_PRINT("0x%016lX, ", (unsigned long)iop->fetch.ea);
    SIM_PRINT("0x%016lX, ", (unsigned long)iop->fetch.pa);
    SIM_PRINT("0x%08X, ", iop->word);
    SIM_PRINT("%s", mnemonic_of(iop));
    print_iparameter(iop);
    for (PowerPCException *e = iop->exceptions; e; e = e->next) {
        const char *subtype = est_string(e->subtype);
        // A missing subtype name or detail becomes empty text, because a null pointer must not
        // reach "%s".
        SIM_PRINT(", Exception: (%s, %s, %s)", Exception_Name(e), subtype ? subtype : "",
                  e->detail ? e->detail : "");
    }
    SIM_PRINT("\n");
}

void Set_Spindrel_Trace_Mode(GenericMachine *machine, int32_t mode)
{
    if (machine) machine->exerciser_trace_mode = mode;
    // The flag is set even without a machine, and any nonzero mode, negative ones included, gives
    // level 1.
    set_debug_flag(DEBUG_EXERCISER_TRACE, mode ? 1 : 0);
}

char *Format_Signed_Hex_Immediate(char *buffer, size_t size, int64_t value)
{
    // The negation is done unsigned because the most negative value has no positive counterpart in
    // int64_t. For example, -16 gives "$-0x10" and 0 gives "$+0x0".
    uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    if (size) snprintf(buffer, size, "$%c0x%" PRIX64, value < 0 ? '-' : '+', magnitude);
    return buffer;
}

char *Format_Immediate(char *buffer, size_t size, int32_t value)
{
    if (!size) return buffer;
    // Values up to 30, all negative ones, and larger multiples of 10 stay decimal: 40 gives "40",
    // 31 gives "0x1F" and -100 gives "-100".
    if (value > 30 && value % 10 != 0)
        snprintf(buffer, size, "0x%X", (unsigned)value);
    else
        snprintf(buffer, size, "%d", value);
    return buffer;
}

char *Format_Branch_Coverage_Fields(char *buffer, size_t size, IOPDesc *iop, const char *suffix)
{
    if (!size) return buffer;
    // The lines are appended with safe_strcat, so the buffer must start as an empty string.
    buffer[0] = '\0';
    if (!iop) return buffer;
    const uint32_t w = iop->word;
    const unsigned bo = (w >> 21) & 0x1F, bi = (w >> 16) & 0x1F, bh = (w >> 11) & 3;
    char name[64];
    snprintf(name, sizeof name, "bc%s%s", suffix ? suffix : "", (w & 1) ? "l" : "");
    char line[128];
    // With BO bit 0x10 set no CR bit is tested, so the cr line is left out. The field number is
    // the upper three bits of BI: BI 14 lies in cr 3.
    if (!(bo & 0x10)) {
        snprintf(line, sizeof line, "%s, cr, %u\n", name, (w >> 18) & 7);
        safe_strcat(buffer, line, size);
    }
    snprintf(line, sizeof line, "%s, bo, %u\n", name, bo);
    safe_strcat(buffer, line, size);
    snprintf(line, sizeof line, "%s, bi, %u\n", name, bi);
    safe_strcat(buffer, line, size);
    snprintf(line, sizeof line, "%s, bh, %u\n", name, bh);
    safe_strcat(buffer, line, size);
    return buffer;
}

char *Format_Branch_Mnemonic(char *buffer, size_t size, IOPDesc *iop, const char *suffix)
{
    if (!size) return buffer;
    buffer[0] = '\0';
    if (!iop) return buffer;
    static const char *const true_names[4] = {"lt", "gt", "eq", "so"};
    static const char *const false_names[4] = {"ge", "le", "ne", "ns"};
    const uint32_t w = iop->word;
    const unsigned bo = (w >> 21) & 0x1F, bi = (w >> 16) & 0x1F, bh = (w >> 11) & 3;
    const char *s = suffix ? suffix : "";
    const char *k = (w & 1) ? "l" : "";
    char operands[96];
    snprintf(operands, sizeof operands, "%.40s 0x%X,0x%X,0x%X", mnemonic_of(iop), bo, bi, bh);
    // Index 24 is inside the 96-byte array, and for a shorter text the extra terminator falls
    // behind the real one.
    operands[24] = '\0'; // at most 24 characters
    // The low two bits of BI pick the bit within its CR field, and BO bit 0x08 says whether it
    // must be set: with BI 2, BO 12 gives "beq" and BO 4 gives "bne".
    const char *condition = (bo & 0x08) ? true_names[bi & 3] : false_names[bi & 3];
    char mnemonic[64];
    if (bo & 0x04) {
        if (bo & 0x10)
            snprintf(mnemonic, sizeof mnemonic, "b%s%s", s, k);
        else
            snprintf(mnemonic, sizeof mnemonic, "b%s%s%s", condition, s, k);
    } else {
        // BO bit 0x04 is clear here, so the branch decrements CTR, and bit 0x02 selects the test
        // for zero: BO 16 gives "bdnz", BO 18 "bdz", and BO 8 with BI 2 "bdnzteq".
        const char *counter = (bo & 0x02) ? "z" : "nz";
        if (bo & 0x10)
            snprintf(mnemonic, sizeof mnemonic, "bd%s%s%s", counter, s, k);
        else
            snprintf(mnemonic, sizeof mnemonic, "bd%s%s%s%s%s", counter, (bo & 0x08) ? "t" : "f", s, k,
                     condition);
    }
    if (bo & 0x10) {
        snprintf(buffer, size, "%-7s (%s)", mnemonic, operands);
    } else {
        char field[8];
        snprintf(field, sizeof field, "cr%u", bi >> 2);
        snprintf(buffer, size, "%-7s %s  (%s)", mnemonic, field, operands);
    }
    return buffer;
}

const char *Constrain_Mask2String(const InstrInfo *row)
{
    const uint32_t bits = row ? row->attributes : 0;
    constexpr uint32_t first_last = II_ATTR_GROUP_FIRST | II_ATTR_GROUP_LAST;
    // Both bits must be tested together first, or a row that has both would be reported as "Fx".
    if ((bits & first_last) == first_last) return "FL";
    if (bits & II_ATTR_GROUP_FIRST) return "Fx";
    if (bits & II_ATTR_GROUP_LAST) return "xL";
    return "xx";
}

const char *Serialize_Mask2String(const InstrInfo *row)
{
    const uint32_t bits = row ? row->attributes : 0;
    // Only one mark is returned, so the order of the tests decides for a row with several bits. A
    // null row has none and gives "xx".
    if (bits & II_ATTR_SERIALIZE_INITIATE) return "SI";
    if (bits & II_ATTR_SERIALIZE_DISPATCH) return "SD";
    if (bits & II_ATTR_NEXT_TO_COMPLETE) return "SE";
    return "xx";
}

void Print_Scaled_Value(const char *name, double rate)
{
    const char *prefix = "";
    // The largest unit is tried first, so 2500000 prints as 2.5 with "Mega-". Rates below 1000,
    // negative ones included, are printed unscaled.
    if (rate >= 1e9) {
        rate /= 1e9;
        prefix = "Giga-";
    } else if (rate >= 1e6) {
        rate /= 1e6;
        prefix = "Mega-";
    } else if (rate >= 1e3) {
        rate /= 1e3;
        prefix = "Kilo-";
    }
    SIM_PRINT("%8.1f %s%s", rate, prefix, name ? name : "");
}

const char *SquashArgV(int count, char **words)
{
    // The result lives in one static buffer that the next call overwrites, so a caller must use or
    // copy it before then.
    static char buffer[1024];
    buffer[0] = '\0';
    // The first word is skipped: {"a", "b", "c"} gives "b/c", and a count of 1 or less gives an
    // empty string.
    for (int i = 1; i < count; i++) {
        if (i > 1) safe_strcat(buffer, "/", sizeof buffer);
        safe_strcat(buffer, words[i] ? words[i] : "", sizeof buffer);
    }
    return buffer;
}
