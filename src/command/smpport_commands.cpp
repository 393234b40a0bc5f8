// The second SMP-port model's "smpport" command table: statistics, dumps and settings.
#include "fabric/hooks/smpport_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/cache_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/smpport.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// The on, off, print, dump and reset words are handled by the shared cache statistics command;
// this model only supplies its print and reset functions and the selected machine.
int SMPPort_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv, "{on|off|print|dump|reset}",
                                SMPPort_stats_print, SMPPort_stats_reset);
}

int SMPPort_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // Without a configuration of at least two chips the command succeeds silently, so the DONE
    // line is missing too.
    if (!smpGlobalConfig.configured || smpGlobalConfig.chips < 2) return 0;
    int ok = 0;
    // argv[1] is read without looking at argc, which relies on the one word registered for "dump"
    // in the table below.
    int64_t id = (int64_t)STRING2INT_rc(argv[1], &ok);
    // A number of 0 or more dumps that one port; a negative number or a word that is no number,
    // such as "all", dumps them all.
    if (ok && id >= 0)
        SMPPort_dump_one((int)id, 1);
    else
        SMPPort_dump();
    SIM_TCLPRINT(interpreter, ":::SPORT DUMP DONE!:::");
    return 0;
}

int SMPPort_tcl_cmd_setting(Selector *selector, Tcl_Interp *, int, char **)
{
    SMPPort_config_print(nullptr, select_machine(selector));
    return 0;
}

SimCmdTable *SMPPort_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("sport");
    add_simcommand(table, "stats", SMPPort_tcl_cmd_stats, "SMPPort_tcl_cmd_stats", 1, 0,
                   "{on|off|print|dump|reset}");
    add_simcommand(table, "dump", SMPPort_tcl_cmd_dump, "SMPPort_tcl_cmd_dump", 1, 0, "{sport-id}");
    // This second table makes the settings reachable as "display setting"; it has the same name as
    // its parent but is a separate table.
    SimCmdTable *display = Init_SimCmdTable("sport");
    add_simcommand(display, "setting", SMPPort_tcl_cmd_setting, "SMPPort_tcl_cmd_setting", 0, 0,
                   "(Show the setting of SMP Port)");
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
