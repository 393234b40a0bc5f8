// The memory units' "mu" command table: verbose dumps, statistics, dumps, the unit clock, the row
// policy, and each unit's mode and settings.
#include "fabric/hooks/mu_commands.h"
#include "command/mu_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/cache_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/memory_unit.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// Implements the Tcl commands that dump, print and set the memory units, and builds the table that
// dispatches to them. The handlers work on the process-wide muGlobalConfig or on the first unit's
// configuration, and hand printing to the memory-unit functions. The clock and row-policy setters
// fetch that configuration through MU_cmd_first_config and return 1 when it is null, the message
// having been printed there.
MuConfig *MU_cmd_first_config(Tcl_Interp *interpreter)
{
    MuConfig *c = MU_first_config();
    if (!c) SIM_TCLPRINT(interpreter, "MU is not configured");
    return c;
}

// The clock is set first and the text is kept only when Set_frequency returns 0, so a refused
// value leaves the earlier text in place. Without a selected machine the base frequency is passed
// as null. The copy is bounded by size, so text must be a buffer of at least that many bytes.
int MU_cmd_set_clock(Selector *selector, Tcl_Interp *interpreter, const char *name, FreqSpec *spec,
                     char *text, size_t size, const char *value)
{
    GenericMachine *machine = select_machine(selector);
    int rc = Set_frequency(interpreter, name, spec, value, machine ? &machine->base_freq : nullptr);
    if (rc == 0) snprintf(text, size, "%s", value);
    return rc;
}

int MU_tcl_cmd_verbose_dump(Selector *, Tcl_Interp *, int, char **argv)
{
    int ok = 0;
    // The result says nothing about whether the word was readable; ok does, so it is tested before
    // the global flag is touched.
    int flag = STRING2BOOLEAN_rc(argv[1], &ok);
    if (!ok) return 1;
    muGlobalConfig.verbose = flag ? 1 : 0;
    return 0;
}

int MU_tcl_cmd_dummy(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "No support for turning on/off dummy MU");
    return 1;
}

// Shares the argument handling of the cache statistics commands and supplies only the memory
// units' print and reset functions.
int MU_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv,
                                "{on|off|print|verbose_print|reset} [-o file]", MU_stats_print,
                                MU_stats_reset);
}

int MU_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    // Anything that is not a number from 0 up selects the full dump: "2" dumps unit 2, while "-1"
    // or a word dumps them all.
    int64_t id = (int64_t)STRING2INT_rc_silent(argv[1], &ok);
    if (ok && id >= 0)
        MU_dump_one((int)id);
    else
        MU_dump();
    SIM_TCLPRINT(interpreter, ":::MU DUMP DONE!:::");
    return 0;
}

// Sets the first unit's clock.
int MU_tcl_cmd_frequency(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // Only the first unit is read and changed here, and both its parsed clock and the text form
    // are updated together by MU_cmd_set_clock.
    MuConfig *c = MU_cmd_first_config(interpreter);
    if (!c) return 1;
    return MU_cmd_set_clock(selector, interpreter, "mu", &c->unit_freq, c->frequency, sizeof c->frequency,
                            argv[1]);
}

int MU_tcl_cmd_row_policy(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // The name is looked up before the configuration, so an unknown policy is reported even when
    // no unit is configured. A negative id means that the name was not found, and nothing is
    // stored in that case.
    int32_t policy = Name2ID(muRowPolicyName, argv[1]);
    if (policy < 0) {
        SIM_TCLPRINT(interpreter, "Unknown memory row policy %s", argv[1]);
        return 1;
    }
    MuConfig *c = MU_cmd_first_config(interpreter);
    if (!c) return 1;
    c->row_policy = policy;
    SIM_TCLPRINT(interpreter, "Setting MU row_policy to %s", argv[1]);
    return 0;
}

int MU_tcl_cmd_status(Selector *, Tcl_Interp *interpreter, int, char **)
{
    const MuGlobalConfig &g = muGlobalConfig;
    // The test of g.config sits in the loop condition so that a missing array prints nothing,
    // whatever the count says. Null entries are skipped, and i remains the unit's own index in the
    // message.
    for (uint32_t i = 0; g.config && i < g.total_mcs; i++)
        if (const MuConfig *c = g.config[i])
            SIM_TCLPRINT(interpreter, c->dummy ? "MU-%u is on DUMMY mode" : "MU-%u is on CYCLE mode", i);
    return 0;
}

int MU_tcl_cmd_setting(Selector *selector, Tcl_Interp *, int, char **)
{
    MU_config_print(nullptr, select_machine(selector));
    return 0;
}

int MU_tcl_cmd_counters(Selector *, Tcl_Interp *interpreter, int, char **)
{
    return Cache_cmd_counters(interpreter, MU_stats_counters);
}

// The number after each handler's name is its argument count, with -1 for a variable one. The
// handlers read argv[1] without looking at argc, so a count of 1 must stay in step with them.
SimCmdTable *MU_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("mu");
    add_simcommand(table, "verbose_dump", MU_tcl_cmd_verbose_dump, "MU_tcl_cmd_verbose_dump", 1, 0,
                   "(Turn off the MU model)");
    add_simcommand(table, "dummy", MU_tcl_cmd_dummy, "MU_tcl_cmd_dummy", 1, 0,
                   "{Turn on/off the dummy MU model}");
    add_simcommand(table, "stats", MU_tcl_cmd_stats, "MU_tcl_cmd_stats", -1, 0,
                   "{on|off|print|verbose_print|reset} [-o file]");
    add_simcommand(table, "dump", MU_tcl_cmd_dump, "MU_tcl_cmd_dump", 1, 0, "{id}");
    add_simcommand(table, "counters", MU_tcl_cmd_counters, "MU_tcl_cmd_counters", 0, 0, COUNTERS_USAGE);
    // The setters and the displays live in tables of their own, joined under "set" and "display",
    // so a setter is reached as "set frequency" inside this table.
    SimCmdTable *set = Init_SimCmdTable("mu");
    add_simcommand(set, "frequency", MU_tcl_cmd_frequency, "MU_tcl_cmd_frequency", 1, 0,
                   "{memory-frequency}");
    add_simcommand(set, "row_policy", MU_tcl_cmd_row_policy, "MU_tcl_cmd_row_policy", 1, 0,
                   "{open|close|history|future|fancy}");
    connect_subtable(table, "set", set, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("mu display");
    add_simcommand(display, "status", MU_tcl_cmd_status, "MU_tcl_cmd_status", 0, 0,
                   "(Show whether or not MU is on)");
    add_simcommand(display, "setting", MU_tcl_cmd_setting, "MU_tcl_cmd_setting", 0, 0,
                   "(Show the setting of the memory model)");
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
