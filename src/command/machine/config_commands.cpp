// Configurations and machine definition.
#include "command/machine/config_commands.h"

#include <tcl.h>

#include <string>

#include "command/language/cmd_table.h"
#include "command/language/global_commands.h"
#include "command/machine/plist_listing.h"
#include "command/language/selector.h"
#include "machine/default_values.h"
#include "machine/machine_lifecycle.h"
#include "machine/processor_lifecycle.h"
#include "processor/prints/trace_text.h"
#include "processor/time/time_domain.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "runtime/triggers.h"

// Creates configurations, machines and processors by name, and gives each configuration and
// machine a Tcl command of that name. The define handlers look up the source configuration, refuse
// a taken name, build the object and then register its command. When that command is typed,
// PropertyList_Cmd or SimTop_Cmd finds the object again by the command word, puts it in a Selector
// and dispatches the remaining words through a table. This pointer is the table shared by the
// configurations; it starts null and must be set before a configuration's command is used.
SimCmdTable *simtopPropertyListCmd_table = nullptr;

namespace
{

PropertyList *selected_list(Selector *selector)
{
    return select_PropertyList(selector);
}

int Config_PropertyList_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // At least a key word and a value must follow the command word, so that
    // PropertyList__InsertPropertyValue has both parts to work with.
    if (argc < 3) {
        SIM_TCLPRINT(interpreter, "Please specify a property name and a value");
        return 1;
    }
    PropertyList__InsertPropertyValue(selected_list(selector), argc, argv);
    return 0;
}

int QueryPropertyList_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 2) {
        SIM_TCLPRINT(interpreter, "Please specify a name");
        return 1;
    }
    // The words after the command are joined with "/" into one key, so "query a b" looks up a/b. A
    // property that is not found gives an empty result, not an error.
    const char *value = PropertyList__GetString(selected_list(selector), SquashArgV(argc, argv));
    if (value) SIM_TCLPRINT(interpreter, "%s", value);
    return 0;
}

int ListPropertyList_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // A null match means that no filter word was given.
    TCL_Print_PropertyList(interpreter, selected_list(selector), argc > 1 ? argv[1] : nullptr);
    return 0;
}

int DisplayPropertyList_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The words go on unparsed, because "-all" may stand before the match, and the listing's own
    // result becomes the command's.
    return TCL_Print_PropertyList_Words(interpreter, selected_list(selector), argc, argv);
}

int QuitPropertyList_Cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    Quit_Property_List(selected_list(selector));
    return 0;
}

} // namespace

namespace
{

// What the name already names ("Name %s already in use as a machine", ...), or null when it is
// free.
const char *name_taken_by(const char *name)
{
    // The machine test comes first because CreateMachine_Cmd gives a machine's own property list
    // the machine's name, and both kinds of object have Tcl commands. In another order a machine
    // would be reported as a property list or a plain command. The returned text is a format with
    // one %s for the name.
    if (Find_Machine_By_Name(name)) return "Name %s already in use as a machine";
    if (Find_PropertyList_By_Name(name)) return "Name %s already in use as a property list";
    Tcl_CmdInfo info;
    // Catches names such as "set", whose built-in command Tcl_CreateCommand would otherwise
    // replace. Without an interpreter there are no commands to clash with.
    if (quarn_common.interpreter && Tcl_GetCommandInfo(quarn_common.interpreter, name, &info))
        return "Name %s is a TCL command";
    return nullptr;
}

// A define command's refusal of a taken name: what the name already names, then the command's own
// line ("new config name %s already in use"); false when the name is free.
bool refuse_taken_name(Tcl_Interp *interpreter, const char *name, const char *line)
{
    const char *taken = name_taken_by(name);
    if (!taken) return false;
    // Both texts are formats that take the name. A second configuration called p gives "Name p
    // already in use as a property list", then "new config name p already in use".
    SIM_TCLPRINT(interpreter, taken, name);
    SIM_TCLPRINT(interpreter, "\n");
    SIM_TCLPRINT(interpreter, line, name);
    return true;
}

} // namespace

int CheckUniqueName(const char *name)
{
    // A name clash is the user's mistake, reported in the result of the command that failed on it
    // (refuse_taken_name): no error line, no stop of a run.
    return name_taken_by(name) ? 0 : 1;
}

// The list starts empty; SimConfig_Cmd adds the defaults and Dup_Property_List adds the copied
// entries. The name is checked before anything is created, so a refusal leaves nothing behind.
PropertyList *Make_Property_List(Tcl_Interp *interpreter, const char *name)
{
    if (!name) return nullptr;
    if (refuse_taken_name(interpreter, name, "new config name %s already in use")) return nullptr;
    PropertyList *list = PropertyList__New(name);
    // No pointer to the list is handed to Tcl. PropertyList_Cmd looks the list up by name on each
    // call, so a list that is gone gives an error message instead of a stale pointer.
    if (list && interpreter) Tcl_CreateCommand(interpreter, name, PropertyList_Cmd, nullptr, nullptr);
    return list;
}

PropertyList *Dup_Property_List(Tcl_Interp *interpreter, PropertyList *list, const char *name)
{
    PropertyList *copy = Make_Property_List(interpreter, name);
    if (copy) PropertyList__Copy(copy, list);
    return copy;
}

// Without an interpreter the command is skipped, but the machine still becomes the one for time
// stamps, so the machine attached last is the one used.
void AttachMachineToTCL(Tcl_Interp *interpreter, const char *name, GenericMachine *machine)
{
    if (interpreter) Tcl_CreateCommand(interpreter, name, SimTop_Cmd, nullptr, nullptr);
    Set_Time_Machine(machine);
}

void PropertyList__Copy(PropertyList *destination, PropertyList *source)
{
    if (!destination || !source) return;
    // The bulk copy is tried first; when it reports that it did not do the work, the entries are
    // set one by one.
    if (PropertyList__Copy_Into_Empty(destination, source)) return;
    for (ConfigEntry *entry = source->entries; entry; entry = entry->next) {
        ConfigEntry *copy =
            PropertyList__UpdatePropertyValue(destination, entry->key, entry->value, entry->description, 1);
        // The update call takes no visibility, so it is carried over separately.
        if (copy) copy->visible = entry->visible;
    }
}

ConfigEntry *PropertyList__InsertPropertyValue(PropertyList *list, int count, char **words)
{
    if (!list || count < 2) return nullptr;
    // The last word is the value and the words between the first and the last form the key. For
    // "config a b 5" count is 4, the key is a/b and the value is words[3], "5".
    return PropertyList__UpdatePropertyValue(list, SquashArgV(count - 1, words), words[count - 1], nullptr,
                                             1);
}

int SimConfig_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    PropertyList *list = Make_Property_List(interpreter, argv[1]);
    if (!list) return 1;
    base_Add_Default_Values(list, "");
    SIM_TCLPRINT(interpreter, "%s", argv[1]);
    return 0;
}

int SimDupConfig_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // The source is looked up before the new name is used, so a missing source creates no list.
    PropertyList *source = Find_PropertyList_By_Name(argv[1]);
    if (!source) {
        SIM_TCLPRINT(interpreter, "property list %s does not exist", argv[1]);
        return 1;
    }
    if (!Dup_Property_List(interpreter, source, argv[2])) return 1;
    SIM_TCLPRINT(interpreter, "%s", argv[2]);
    return 0;
}

int CreateMachine_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    const char *config_name = argv[1], *machine_name = argv[2];
    PropertyList *config = Find_PropertyList_By_Name(config_name);
    if (!config) {
        SIM_TCLPRINT(interpreter, "property list %s does not exist", config_name);
        return 1;
    }
    // Must come before PropertyList__New, because the machine's list takes the same name and would
    // itself make the name look taken.
    if (refuse_taken_name(interpreter, machine_name, "machine name %s already in use")) return 1;
    // The list is made directly and not through Make_Property_List, which would register
    // PropertyList_Cmd under a name that SimTop_Cmd needs. The machine works on this copy, not on
    // the configuration's own list.
    PropertyList *list = PropertyList__New(machine_name);
    if (!list) return 1;
    PropertyList__Copy(list, config);
    // The reasons a machine is refused are said once, in the command's failure.
    Message_Hold_Errors(1);
    GenericMachine *machine = GenericMachine_Create(machine_name, list);
    // The held text is copied into a string while the hold is still on, so both the failure
    // message and the later print can use it after the hold ends.
    std::string why = Message_Held_Errors() ? Message_Held_Errors() : "";
    Message_Hold_Errors(0);
    if (!machine) {
        // The copy would keep the name taken for the rest of the process.
        PropertyList__Delete(list);
        SIM_TCLPRINT(interpreter, "Failed to create %s%s%s", machine_name, why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    // Errors of a machine that was made all the same are the user's to see.
    if (!why.empty()) SIM_PRINT("FATAL ERROR: %s\n", why.c_str());
    // The configuration learns which keys the machine's models read and the defaults they took.
    PropertyList__Copy_Noted_Defaults(config, list);
    AttachMachineToTCL(interpreter, machine_name, machine);
    // Fired after the machine's command exists, so a script run by the trigger can already use
    // that command.
    Assoc_Trigger_Fire(quarn_common.trigger_table, "NEW_MACHINE", "{ machine %s }", machine_name);
    SIM_TCLPRINT(interpreter, "%s", machine_name);
    return 0;
}

// The configuration goes to Processor_Create as it is, without the copy that a machine gets, and
// this handler registers no Tcl command for the processor.
int CreateCPU_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    PropertyList *config = Find_PropertyList_By_Name(argv[1]);
    if (!config) {
        SIM_TCLPRINT(interpreter, "property list %s does not exist", argv[1]);
        return 1;
    }
    if (refuse_taken_name(interpreter, argv[2], "processor name %s already in use")) return 1;
    if (!Processor_Create(config, argv[2])) {
        SIM_TCLPRINT(interpreter, "Failed to create %s", argv[2]);
        return 1;
    }
    SIM_TCLPRINT(interpreter, "%s", argv[2]);
    return 0;
}

SimCmdTable *build_defineCmd_table(void)
{
    SimCmdTable *table = Init_SimCmdTable("define");
    add_simcommand(table, "list", display_machines_Cmd, "display_machines_Cmd", 0, 0, nullptr);
    add_simcommand(table, "config", SimConfig_Cmd, "SimConfig_Cmd", 1, 0, "{config-name}");
    add_simcommand(table, "machine", CreateMachine_Cmd, "CreateMachine_Cmd", 2, 0,
                   "{config-name} {machine-name}");
    add_simcommand(table, "cpu", CreateCPU_Cmd, "CreateCPU_Cmd", 2, 0, "{config-name} {cpu-name}");
    add_simcommand(table, "dup", SimDupConfig_Cmd, "SimDupConfig_Cmd", 2, 0,
                   "{existing-config-name} {new-config-name}");
    return table;
}

// The entries with the count -1 take a varying number of words; where words are required, as for
// "config" and "query", the handler checks argc itself.
SimCmdTable *build_simPropertyListCmd_table(void)
{
    SimCmdTable *table = Init_SimCmdTable("property list");
    add_simcommand(table, "config", Config_PropertyList_Cmd, "Config_PropertyList_Cmd", -1, 0,
                   "{config options}");
    add_simcommand(table, "list", ListPropertyList_Cmd, "ListPropertyList_Cmd", -1, 0, "{match}");
    add_simcommand(table, "display", DisplayPropertyList_Cmd, "DisplayPropertyList_Cmd", -1, 0, "[-all] {match}");
    add_simcommand(table, "query", QueryPropertyList_Cmd, "QueryPropertyList_Cmd", -1, 0,
                   "{full property name}");
    add_simcommand(table, "quit", QuitPropertyList_Cmd, "QuitPropertyList_Cmd", 0, 0, nullptr);
    add_simcommand(table, "exit", QuitPropertyList_Cmd, "QuitPropertyList_Cmd", 0, 0, nullptr);
    return table;
}

int PropertyList_Cmd(void *, Tcl_Interp *interpreter, int argc, const char *argv[])
{
    RepeatCountFlush();
    // argv[0] is the only link from the command to its list, so the command's name and the list's
    // name must stay the same.
    PropertyList *list = Find_PropertyList_By_Name(argv[0]);
    if (!list) {
        SIM_TCLPRINT(interpreter, "No known property list named: %s", argv[0]);
        return TCL_ERROR;
    }
    Selector selector;
    Initialize_Selector(&selector);
    Define_Selected_PropertyList(&selector, list);
    // Tcl passes const words while the table handlers take plain char pointers, so the cast only
    // adapts the type.
    char **words = const_cast<char **>(argv);
    SimCmdContext context;
    Init_SimCmdContext(&context, argc, words);
    int rc = Select_SimCmdTable(simtopPropertyListCmd_table, context.count, context.vector, &selector,
                                interpreter, argc, words);
    // Handlers return 0 or another number; any nonzero result becomes TCL_ERROR, with the printed
    // text as the message.
    return rc == 0 ? TCL_OK : TCL_ERROR;
}

int SimTop_Cmd(void *, Tcl_Interp *interpreter, int argc, const char *argv[])
{
    RepeatCountFlush();
    GenericMachine *machine = Find_Machine_By_Name(argv[0]);
    if (!machine) {
        SIM_TCLPRINT(interpreter, "No known machine named: %s", argv[0]);
        return TCL_ERROR;
    }
    Selector selector;
    Initialize_Selector(&selector);
    Define_Selected_Machine(&selector, machine);
    char **words = const_cast<char **>(argv);
    SimCmdContext context;
    Init_SimCmdContext(&context, argc, words);
    // Dispatches through the machine's own command_table, where PropertyList_Cmd uses one table
    // for all configurations.
    int rc = Select_SimCmdTable(machine->command_table, context.count, context.vector, &selector, interpreter,
                                argc, words);
    return rc == 0 ? TCL_OK : TCL_ERROR;
}
