// The "processor options" and "tag" tables.
#include "command/processor/processor_option_commands.h"

#include <tcl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "memory/memory_tags.h"
#include "processor/config/processor_options.h"
#include "processor/config/property_lookup.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

namespace
{

// Lists, looks up and changes the on/off options of the selected processor, and reads or writes
// the tag of one memory address. The option commands walk PO_list up to the entry whose index is
// PO_COUNT and send their output through print_option, so list, display and set show an option in
// the same form. The values live in processor->options, found by option->index and not by the
// position in PO_list. The handlers read argv without looking at argc, so the words must be there
// when they are called.
constexpr size_t OPTION_COLUMN = 40;

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. A word with no
// digits or with trailing text is refused, but *value is written even then, which is what the tag
// commands print in their complaint.
bool whole_number(const char *text, uint64_t *value)
{
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    *value = strtoull(text, &end, 0);
    return end != text && *end == '\0' && errno == 0;
}

void print_option(Tcl_Interp *interpreter, const ProcessorState *processor, const ProcessorOption *option)
{
    char line[512];
    PO_print_option(line, sizeof line, processor, option);
    SIM_TCLPRINT(interpreter, "%s", line);
}

} // namespace

size_t PO_print_option(char *out, size_t size, const ProcessorState *processor, const ProcessorOption *option)
{
    // A size of 0 has no room even for the terminator, and size - 1 below would wrap around.
    if (!size) return 0;
    int n = snprintf(out, size, "%s: %s", option->name, processor->options[option->index] ? "TRUE" : "FALSE");
    if (n < 0) n = 0;
    // snprintf answers the length it wanted to write, so a cut text must be counted as size - 1
    // characters.
    size_t used = (size_t)n < size ? (size_t)n : size - 1;
    // The name and value "ABC: TRUE" take 9 characters and get 31 blanks; a text of 40 or more
    // gets none. The second test keeps one byte for the terminator.
    while (used < OPTION_COLUMN && used + 1 < size)
        out[used++] = ' ';
    out[used] = '\0';
    n = snprintf(out + used, size - used, "  (%s)\n", option->help ? option->help : "");
    // The same clamp for the help part: when it is cut, the answer becomes size - 1, the
    // characters really in the buffer.
    if (n > 0) used += (size_t)n < size - used ? (size_t)n : size - used - 1;
    return used;
}

int PO_list_optionCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessorState *processor = select_processor(selector);
    if (!processor) return 1;
    // The entry with index PO_COUNT ends the list. An entry without a name is passed over, not
    // taken as the end.
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++)
        if (option->name) print_option(interpreter, processor, option);
    return 0;
}

int PO_display_optionCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ProcessorState *processor = select_processor(selector);
    if (!processor) return 1;
    // A full name is looked for in a pass of its own, so an option whose name is also part of a
    // longer name is shown alone.
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++) {
        if (option->name && strcasecmp(option->name, argv[1]) == 0) {
            print_option(interpreter, processor, option);
            return 0;
        }
    }
    // With no full match, the word is taken as a part of a name and several options may be
    // printed. No match prints nothing and still answers 0.
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++)
        if (option->name && StrCaseStr(option->name, argv[1]))
            print_option(interpreter, processor, option);
    return 0;
}

int PO_set_optionCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ProcessorState *processor = select_processor(selector);
    if (!processor) return 1;
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++) {
        // Unlike display, set takes a full name only, so a fragment cannot change an option.
        if (!option->name || strcasecmp(option->name, argv[1]) != 0) continue;
        static const char *const words[] = {"off", "0", "no", "false", "on", "1", "yes", "true"};
        int value = -1;
        // The first four words mean off and the last four on, so i / 4 is the value: "no" is word
        // 2 and gives 0, "yes" is word 6 and gives 1. A value still at -1 means no word matched.
        for (int i = 0; i < 8 && value < 0; i++)
            if (strcasecmp(argv[2], words[i]) == 0) value = i / 4;
        if (value < 0) {
            SIM_TCLPRINT(interpreter, "%s %s: \"%s\" is not on or off", argv[0], argv[1], argv[2]);
            return 1;
        }
        processor->options[option->index] = value ? 1 : 0;
        print_option(interpreter, processor, option);
        return 0;
    }
    return 1;
}

int TagDisplayCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t address = 0;
    if (!whole_number(argv[1], &address)) {
        SIM_TCLPRINT(interpreter, "Error reading address got 0x%016lX from %s\n    usage: tag display [address]",
                     address, argv[1]);
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // The mask keeps the low eight bits, so the tag prints as 0 to 255.
    SIM_TCLPRINT(interpreter, "%d", PA_Read_Memory_Tag(thread, address, 0) & 0xFF);
    return 0;
}

int TagSetCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t address = 0;
    if (!whole_number(argv[1], &address)) {
        SIM_TCLPRINT(interpreter, "Error reading address got 0x%016lX from %s\n    usage: tag set [address] [value]",
                     address, argv[1]);
        return 1;
    }
    uint64_t value = 0;
    // Both words are read before the thread is chosen and the tag written, so a bad value leaves
    // the tag as it was.
    if (!whole_number(argv[2], &value)) {
        SIM_TCLPRINT(interpreter, "Error reading value got %d from %s\n  usage: tag set [address] [value]", (int)value,
                     argv[2]);
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    PA_Write_Memory_Tag(thread, address, 1, (int)value);
    // The echo is the value as narrowed to int, not a reading back of the tag.
    SIM_TCLPRINT(interpreter, "%d", (int)value);
    return 0;
}

SimCmdTable *build_ProcessorOptionsCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("processor options");
    add_simcommand(table, "display", PO_display_optionCmd, "PO_display_optionCmd", 1, 0, "{option-name}");
    add_simcommand(table, "set", PO_set_optionCmd, "PO_set_optionCmd", 2, 0, "{option-name} {on/off}");
    add_simcommand(table, "list", PO_list_optionCmd, "PO_list_optionCmd", 0, 0, "(list all processor options)");
    return table;
}

SimCmdTable *build_tagCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("tag");
    add_simcommand(table, "set", TagSetCmd, "TagSetCmd", 2, 0, "{address} {value}");
    add_simcommand(table, "display", TagDisplayCmd, "TagDisplayCmd", 1, 0, "{address}");
    return table;
}
