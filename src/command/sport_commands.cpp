// The first SMP-port model's "sport" command table: on/off, statistics, dumps, status and settings.
#include "fabric/hooks/sport_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/cache_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/sport.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// The flag set here is the one "display status" reports and "dump" tests, so it takes effect on
// the next command without further steps.
int SPort_tcl_cmd_on(Selector *, Tcl_Interp *interpreter, int, char **)
{
    sportGlobalConfig.on = 1;
    SIM_TCLPRINT(interpreter, "SPort is on");
    return 0;
}

int SPort_tcl_cmd_off(Selector *, Tcl_Interp *interpreter, int, char **)
{
    sportGlobalConfig.on = 0;
    SIM_TCLPRINT(interpreter, "SPort is off");
    return 0;
}

// The shared cache statistics command interprets the word and calls back into this model for
// printing and resetting. Its on and off words go to that command and do not touch
// sportGlobalConfig.on in this function.
int SPort_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv, "{on|off|print|dump|reset}",
                                SPort_stats_print, SPort_stats_reset);
}

int SPort_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // Both flags are needed: after "off", a dump returns success and prints nothing, not even the
    // DONE line.
    if (!sportGlobalConfig.configured || !sportGlobalConfig.on) return 0;
    int ok = 0;
    // The word is read without a check of argc, so the table entry for "dump" must keep asking for
    // one word.
    int64_t id = (int64_t)STRING2INT_rc(argv[1], &ok);
    // Port 0 is a valid id, so "dump 0" dumps one port, while "dump -1" or a word that is no
    // number dumps them all.
    if (ok && id >= 0)
        SPort_dump_one((int)id);
    else
        SPort_dump();
    SIM_TCLPRINT(interpreter, ":::SPORT DUMP DONE!:::");
    return 0;
}

int SPort_tcl_cmd_status(Selector *, Tcl_Interp *interpreter, int, char **)
{
    // Reads the flag that the on and off commands write and changes nothing.
    SIM_TCLPRINT(interpreter, "SPort %s", sportGlobalConfig.on ? "on" : "off");
    return 0;
}

int SPort_tcl_cmd_setting(Selector *selector, Tcl_Interp *, int, char **)
{
    SPort_config_print(nullptr, select_machine(selector));
    return 0;
}

SimCmdTable *SPort_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("sport");
    add_simcommand(table, "on", SPort_tcl_cmd_on, "SPort_tcl_cmd_on", 0, 0, "(Turn on SMP port)");
    add_simcommand(table, "off", SPort_tcl_cmd_off, "SPort_tcl_cmd_off", 0, 0, "(Turn off SMP port)");
    add_simcommand(table, "stats", SPort_tcl_cmd_stats, "SPort_tcl_cmd_stats", 1, 0,
                   "{on|off|print|dump|reset}");
    add_simcommand(table, "dump", SPort_tcl_cmd_dump, "SPort_tcl_cmd_dump", 1, 0, "{sport-id}");
    // Status and setting sit one level down, as "display status" and "display setting", apart from
    // the commands that change or dump the model.
    SimCmdTable *display = Init_SimCmdTable("sport display");
    add_simcommand(display, "status", SPort_tcl_cmd_status, "SPort_tcl_cmd_status", 0, 0,
                   "(Show the status of SMP port)");
    add_simcommand(display, "setting", SPort_tcl_cmd_setting, "SPort_tcl_cmd_setting", 0, 0,
                   "(Show the setting of SMP Port)");
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
