// The hub chip's "hub" command table: sub-tables "bus" (statistics, dump, settings of the hub bus)
// and "hfi" (the same for the host fabric interfaces).
#include "fabric/hooks/hub_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/cache_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/hub/hub.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Builds the hub's command tree and answers its words from the global hub state. Both statistics
// commands go through stats_word, which checks the word and then calls the print or reset function
// its caller passed in. Statistics and the bus dump do nothing without hubGlobalArray, the
// interface dump depends on hubGlobalConfig.enabled, and the setting commands print their
// configuration unconditionally. The builders work from the bottom up, each returning a filled
// table for its parent to connect.
constexpr const char *STATS_USAGE = "{on|off|print|reset|verbose_print}";

// The statistics words: print or dump, verbose_print or verbose_dump, reset; on and off change
// nothing; any other word is refused with the usage.
int stats_word(Tcl_Interp *interpreter, char **argv, void (*print)(HubChip *, int, int), void (*reset)(HubChip *))
{
    const char *word = argv[1];
    // The usage text doubles as a list of accepted words, so editing it can change what the
    // command takes. The check comes before the hub test, so a wrong word is refused even when
    // there is no hub.
    if (!Cache_cmd_stats_acts(word) && !SimCmd_Usage_Lists(STATS_USAGE, word))
        return SimCmd_Usage_Refusal(interpreter, argv[0], STATS_USAGE);
    if (!hubGlobalArray) return 0;
    // Case is ignored. The last argument selects the detail: 0 for the plain words, 1 for the
    // verbose ones.
    if (!strcasecmp(word, "print") || !strcasecmp(word, "dump"))
        print(hubGlobalArray, 0, 0);
    else if (!strcasecmp(word, "verbose_print") || !strcasecmp(word, "verbose_dump"))
        print(hubGlobalArray, 0, 1);
    else if (!strcasecmp(word, "reset"))
        reset(hubGlobalArray);
    return 0;
}

} // namespace

int HBus_tcl_cmd_stats(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return stats_word(interpreter, argv, HBus_stats_print, HBus_stats_reset);
}

int HBus_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **)
{
    // Without a hub the command succeeds silently, so the closing line appears only after a dump
    // was made.
    if (!hubGlobalArray) return 0;
    HBus_dump(nullptr);
    SIM_TCLPRINT(interpreter, ":::BUS DUMP DONE!:::");
    return 0;
}

int HBus_tcl_cmd_setting(Selector *, Tcl_Interp *, int, char **)
{
    HBus_config_print(&hubGlobalConfig.hbus);
    return 0;
}

int HFI_tcl_cmd_stats(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    return stats_word(interpreter, argv, HFI_stats_print, HFI_stats_reset);
}

int HFI_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    if (!hubGlobalConfig.enabled) return 0;
    int ok = 0;
    int64_t id = (int64_t)STRING2INT_rc(argv[1], &ok);
    // A word that is not a number, or a number outside 0 to hfis - 1, falls back to HFI_dump
    // instead of failing. With four interfaces, 3 dumps one and 4 takes the fallback. Both sides
    // are compared as signed 64-bit values, before the id is narrowed to int.
    if (ok && id >= 0 && id < (int64_t)hubGlobalConfig.hfis)
        HFI_dump_one((int)id);
    else
        HFI_dump();
    SIM_TCLPRINT(interpreter, ":::HFI DUMP DONE!:::");
    return 0;
}

int HFI_tcl_cmd_setting(Selector *, Tcl_Interp *, int, char **)
{
    HFI_config_print(&hubGlobalConfig.hfi);
    return 0;
}

namespace
{

SimCmdTable *build_hbusDisplayCmd_table(void)
{
    SimCmdTable *display = Init_SimCmdTable("hub bus");
    add_simcommand(display, "setting", HBus_tcl_cmd_setting, "HBus_tcl_cmd_setting", 0, 0,
                   "(Show the setting of the hbus)");
    return display;
}

SimCmdTable *build_hbusCmd_table(void)
{
    SimCmdTable *table = Init_SimCmdTable("hub bus");
    add_simcommand(table, "stats", HBus_tcl_cmd_stats, "HBus_tcl_cmd_stats", 1, 0,
                   STATS_USAGE);
    add_simcommand(table, "dump", HBus_tcl_cmd_dump, "HBus_tcl_cmd_dump", 0, 0, "");
    connect_subtable(table, "display", build_hbusDisplayCmd_table(), 0, nullptr);
    return table;
}

SimCmdTable *build_hfiDisplayCmd_table(void)
{
    SimCmdTable *display = Init_SimCmdTable("hfi modify");
    add_simcommand(display, "setting", HFI_tcl_cmd_setting, "HFI_tcl_cmd_setting", 0, 0,
                   "(Show the setting of the HFI model)");
    return display;
}

SimCmdTable *build_hfiCmd_table(void)
{
    SimCmdTable *table = Init_SimCmdTable("hfi");
    add_simcommand(table, "stats", HFI_tcl_cmd_stats, "HFI_tcl_cmd_stats", 1, 0,
                   STATS_USAGE);
    // One word is required because the handler reads argv[1] without looking at argc; even the
    // fallback dump needs some word there.
    add_simcommand(table, "dump", HFI_tcl_cmd_dump, "HFI_tcl_cmd_dump", 1, 0, "{hfi-id}");
    connect_subtable(table, "display", build_hfiDisplayCmd_table(), 0, nullptr);
    return table;
}

} // namespace

SimCmdTable *HubChip_build_simcmd(void *)
{
    SimCmdTable *table = Init_SimCmdTable("hub");
    connect_subtable(table, "bus", build_hbusCmd_table(), 0, nullptr);
    connect_subtable(table, "hfi", build_hfiCmd_table(), 0, nullptr);
    return table;
}
