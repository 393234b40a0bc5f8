// The traffic models' commands: "load vuxo", which opens trace files for the trace-driven model, the
// trace model's "vuxo" table, and the probability model's "probability display setting".
#include "trace/hooks/traffic_commands.h"

#include <tcl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "runtime/message.h"
#include "runtime/tcl_output.h"
#include "trace/prbb_model.h"
#include "trace/vuxo_model.h"

// Loads the named trace files in order into the free slots. The messages go to the output file; the
// first file that cannot be opened, read or given a slot ends the command (result 1) and leaves the
// files loaded before it.
int Load_Vuxoz_Cmd(Selector *, Tcl_Interp *, int argc, char **argv)
{
    if (!vuxoGlobalConfig.enabled) {
        SIM_PRINT("Vuxoz must be turned on before loading traces\n");
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        int slot = vuxoNumFiles;
        int loaded = Vuxoz_load_file(argv[i], &slot);
        if (loaded == 0 || slot >= VUXO_MAX_FILES) SIM_PRINT("Unable to open vuxo file %s.\n", argv[i]);
        if (loaded <= 0) {
            SIM_PRINT("Failed to load vuxo file #%d\n", slot);
            return 1;
        }
        SIM_PRINT("Successfully loaded vuxo file #%d\n", vuxoNumFiles);
    }
    return 0;
}

void Vuxoz_add_simcmds(void *, SimCmdTable *table)
{
    if (!table || Search_SimCmdTable(table, "vuxo")) return;
    add_simcommand(table, "vuxo", Load_Vuxoz_Cmd, "Load_Vuxoz_Cmd", -1, 0, "{filename(s)}");
}

int PrbbModel_display_setting_cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    PrbbModel_config_print(select_machine(selector));
    return 0;
}

// Changes nothing; no table holds it.
int PrbbModel_set_xxx_cmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

SimCmdTable *PrbbModel_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("probability");
    SimCmdTable *display = Init_SimCmdTable("probability");
    add_simcommand(display, "setting", PrbbModel_display_setting_cmd, "PrbbModel_display_setting_cmd", 0, 0,
                   nullptr);
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}

// The trace model's "vuxo" table: the step count set, and the settings displayed.
int display_vuxoSetOpMask(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Only processing vuxo commands in mask %d\n", (int)vuxoGlobalConfig.opmask);
    return 0;
}

int display_vuxoStep(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Stepping vuxo processing %d steps\n", (int)vuxoGlobalConfig.steps);
    return 0;
}

int display_vuxoStart(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Starting vuxo processing at %d steps\n", (int)vuxoGlobalConfig.start);
    return 0;
}

int display_vuxoCmdFormat(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Vuxoz format is %s", ID2Name(vuxoFormatName, vuxoGlobalConfig.format));
    return 0;
}

int display_vuxoCmdType(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Vuxoz type is %s", ID2Name(vuxoTypeName, vuxoGlobalConfig.type));
    return 0;
}

int display_vuxoCmdLoad(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Set vuxo loads to %d", vuxoGlobalConfig.loads);
    return 0;
}

int display_vuxoCmdStore(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Set vuxo stores to %d", vuxoGlobalConfig.stores);
    return 0;
}

int display_vuxoCmdUc(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Set vuxo uncacheables to %d", vuxoGlobalConfig.ncs);
    return 0;
}

namespace
{

// A decimal word into `value`; a word that is not one is refused and changes nothing.
int set_decimal(Tcl_Interp *interpreter, const char *word, uint32_t *value)
{
    char *end = nullptr;
    errno = 0;
    unsigned long number = strtoul(word, &end, 10);
    if (!*word || *end || errno || number > UINT32_MAX || word[0] == '-') {
        SIM_TCLPRINT(interpreter, "Bad decimal number %s", word);
        return 1;
    }
    *value = (uint32_t)number;
    return 0;
}

} // namespace

int vuxoStep(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (set_decimal(interpreter, argv[1], &vuxoGlobalConfig.steps)) return 1;
    return display_vuxoStep(selector, interpreter, argc, argv);
}

// No table holds it.
int vuxoSetOpMask(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (set_decimal(interpreter, argv[1], &vuxoGlobalConfig.opmask)) return 1;
    return display_vuxoSetOpMask(selector, interpreter, argc, argv);
}

SimCmdTable *Vuxoz_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("vuxo");
    SimCmdTable *set = Init_SimCmdTable("vuxo");
    add_simcommand(set, "steps", vuxoStep, "vuxoStep", 1, 0, "{number of vuxo records to process}");
    connect_subtable(table, "set", set, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("vuxo");
    add_simcommand(display, "opmask", display_vuxoSetOpMask, "display_vuxoSetOpMask", 0, 0, nullptr);
    add_simcommand(display, "steps", display_vuxoStep, "display_vuxoStep", 0, 0, nullptr);
    add_simcommand(display, "start", display_vuxoStart, "display_vuxoStart", 0, 0, nullptr);
    add_simcommand(display, "format", display_vuxoCmdFormat, "display_vuxoCmdFormat", 0, 0, nullptr);
    add_simcommand(display, "type", display_vuxoCmdType, "display_vuxoCmdType", 0, 0, nullptr);
    add_simcommand(display, "loads", display_vuxoCmdLoad, "display_vuxoCmdLoad", 0, 0, nullptr);
    add_simcommand(display, "stores", display_vuxoCmdStore, "display_vuxoCmdStore", 0, 0, nullptr);
    add_simcommand(display, "ncs", display_vuxoCmdUc, "display_vuxoCmdUc", 0, 0, nullptr);
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
