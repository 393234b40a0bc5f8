// Instruction-table columns edited and shown from the command line.
#include "command/language/instruction_commands.h"

#include <cstring>

#include "command/language/cmd_table.h"
#include "command/language/tcl_numbers.h"
#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

namespace
{

// Edits and prints columns of an instruction table on behalf of command handlers. Both edit
// families end in modify_rows: the plain handlers pass table 0 and lenient checking, while the
// keyed ones go through modify_keyed, which reads a table id from the first argument and asks for
// strict checking. modify_rows works in two passes over the column, first checking the value and
// then writing it to the row find_row returns, so a rejected value leaves the table untouched.
// Edits go straight into the table rows, so display_itimes_Cmd shows the latencies that earlier
// edits of table 0 stored.
enum class Column { Throughput, Iops, Optype, Iflags, Attributes };

// The first row from row 1 on whose mnemonic is the name (case-sensitive), or null.
InstrInfo *find_row(InstrInfo *table, const char *mnemonic)
{
    uint32_t size = InstrInfo_Table_Size();
    // Row 0 is never matched, and rows without a mnemonic are skipped because strcmp needs a
    // string.
    for (uint32_t i = 1; i < size; i++)
        if (table[i].mnemonic && strcmp(table[i].mnemonic, mnemonic) == 0) return &table[i];
    return nullptr;
}

// Edits one column of the rows named by the mnemonic. "strict" is the "modify instruction" form,
// which reports bad values where the plain "modify" form fails silently or corrects them.
int modify_rows(Tcl_Interp *interpreter, InstrInfo *table, const char *mnemonic, const char *text,
                Column column, bool strict)
{
    if (!table) return 1;
    uint32_t size = InstrInfo_Table_Size();
    int value = 0;
    // This first switch only validates and converts the text, apart from the group words, which
    // finish here. Nothing is written to a single row until the value has passed.
    switch (column) {
    case Column::Throughput:
        if (!tclstr_to_int(interpreter, text, &value, "instruction time")) return 1;
        if (value < 0) {
            SIM_TCLPRINT(interpreter, "Can't set throughput time for %s to negative (%d)", mnemonic, value);
            return 1;
        }
        // The group words are tested before the row lookup, because find_row would look for a
        // mnemonic spelled "all" or "branches". Only those two words get this far, so the first
        // letter is enough to tell them apart.
        if (strcmp(mnemonic, "all") == 0 || strcmp(mnemonic, "branches") == 0) {
            bool branches_only = mnemonic[0] == 'b';
            // A group edit also reaches rows that have no mnemonic, and it prints no confirmation,
            // unlike the edit of a single row.
            for (uint32_t i = 1; i < size; i++)
                if (!branches_only || (table[i].class_flags & II_BRANCH))
                    table[i].latency = (uint32_t)value;
            return 0;
        }
        break;
    case Column::Iops:
        if (!tclstr_to_int(interpreter, text, &value, "number of internal operations")) return 1;
        if (value < 0) {
            if (strict) {
                SIM_TCLPRINT(interpreter, "Can't set iops for %s to negative (%d)", mnemonic, value);
                return 1;
            }
            // The plain form turns a negative count into 0, so -5 is stored as 0. The strict form
            // has already returned with a message.
            value = 0;
        }
        if (strcmp(mnemonic, "all") == 0) {
            for (uint32_t i = 1; i < size; i++)
                table[i].iops = (uint8_t)value;
            return 0;
        }
        break;
    case Column::Optype:
        // A negative result means that the text names no operation type. Both forms then fail, but
        // only the strict one says why.
        value = Name2ID(opTypeName, text);
        if (value < 0) {
            if (strict)
                SIM_TCLPRINT(interpreter, "Can't set optype for %s to unknown type (%s)", mnemonic, text);
            return 1;
        }
        break;
    case Column::Iflags:
        // FX_IN_LSU is the one flag accepted. The edit below can set it, and no text given here
        // clears it.
        if (strcmp(text, "FX_IN_LSU") != 0) {
            if (strict) SIM_TCLPRINT(interpreter, "Unsupported flag %s for %s", text, mnemonic);
            return 1;
        }
        break;
    case Column::Attributes:
        break;
    }

    // If several rows share a mnemonic, only the first is edited.
    InstrInfo *row = find_row(table, mnemonic);
    // An unknown mnemonic is reported, yet the command returns 0 and so counts as successful. A
    // bad value returns 1 instead.
    if (!row) {
        SIM_TCLPRINT(interpreter, "instruction \"%s\" is not found for this processor", mnemonic);
        return 0;
    }
    switch (column) {
    case Column::Throughput:
        row->latency = (uint32_t)value;
        SIM_TCLPRINT(interpreter, "throughput time for %s is set to %d", mnemonic, value);
        break;
    case Column::Iops:
        row->iops = (uint8_t)value;
        break;
    case Column::Optype:
        row->optype = (uint32_t)value;
        break;
    case Column::Iflags:
        // The bit is ORed in so that the row's other attributes, such as the fusable one, survive.
        row->attributes |= II_ATTR_FX_IN_LSU;
        break;
    case Column::Attributes:
        // Any text other than "fusable" changes nothing and still returns 0, without a message.
        if (strcmp(text, "fusable") == 0) row->attributes |= II_ATTR_FUSABLE;
        break;
    }
    return 0;
}

// "modify instruction <column> {table_id} {mnemonic} {value}".
int modify_keyed(Tcl_Interp *interpreter, char **argv, Column column)
{
    // The keyed handlers drop argc, so argv must reach at least argv[3]: table id, mnemonic,
    // value.
    int id = 0;
    if (!tclstr_to_int(interpreter, argv[1], &id, "instruction table id")) return 1;
    return modify_rows(interpreter, InstrInfo__id2table(id), argv[2], argv[3], column, true);
}

int instruction_itimes_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_keyed(interpreter, argv, Column::Throughput);
}

int instruction_iops_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_keyed(interpreter, argv, Column::Iops);
}

int instruction_optype_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_keyed(interpreter, argv, Column::Optype);
}

int instruction_iflags_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_keyed(interpreter, argv, Column::Iflags);
}

int instruction_attributes_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_keyed(interpreter, argv, Column::Attributes);
}

} // namespace

// The plain handlers have no table id, so the mnemonic is argv[1] and the value argv[2], one place
// earlier than in the keyed form.
int itimes_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_rows(interpreter, InstrInfo__id2table(0), argv[1], argv[2], Column::Throughput, false);
}

int iops_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_rows(interpreter, InstrInfo__id2table(0), argv[1], argv[2], Column::Iops, false);
}

int optype_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_rows(interpreter, InstrInfo__id2table(0), argv[1], argv[2], Column::Optype, false);
}

int iflags_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_rows(interpreter, InstrInfo__id2table(0), argv[1], argv[2], Column::Iflags, false);
}

int attributes_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return modify_rows(interpreter, InstrInfo__id2table(0), argv[1], argv[2], Column::Attributes, false);
}

int display_itimes_Cmd(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    InstrInfo *table = InstrInfo__id2table(0);
    if (!table) return 1;
    bool first = true;
    // The newline goes in front of each line except the first, so the output does not end with an
    // empty line.
    auto print = [&](const InstrInfo *row) {
        SIM_TCLPRINT(interpreter, "%s%s: throughput %d", first ? "" : "\n", row->mnemonic,
                     (int)row->latency);
        first = false;
    };
    // Without names, each row from 1 on that has a mnemonic is listed.
    if (argc <= 1) {
        uint32_t size = InstrInfo_Table_Size();
        for (uint32_t i = 1; i < size; i++)
            if (table[i].mnemonic) print(&table[i]);
        return 0;
    }
    // Names that match no row are skipped silently, and the result is still 0.
    for (int i = 1; i < argc; i++)
        if (InstrInfo *row = find_row(table, argv[i])) print(row);
    return 0;
}

// The argument is unused, since each command carries its own table id.
SimCmdTable *build_instructionCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("instruction");
    add_simcommand(table, "itimes", instruction_itimes_Cmd, "instruction_itimes_Cmd", 3, 0,
                   "{table_id} {mnemonic} {throughput}");
    add_simcommand(table, "iops", instruction_iops_Cmd, "instruction_iops_Cmd", 3, 0,
                   "{table_id} {mnemonic} {num_internal_ops}");
    add_simcommand(table, "optype", instruction_optype_Cmd, "instruction_optype_Cmd", 3, 0,
                   "{table_id} {mnemonic} {optype}");
    add_simcommand(table, "iflags", instruction_iflags_Cmd, "instruction_iflags_Cmd", 3, 0,
                   "{table_id} {mnemonic} {flagtype}");
    add_simcommand(table, "attributes", instruction_attributes_Cmd, "instruction_attributes_Cmd", 3, 0,
                   "{table_id} {mnemonic} {attributes}");
    return table;
}
