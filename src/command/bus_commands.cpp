// The bus model's "bus" command table: statistics, dumps, the bus clock, status and settings.
#include "fabric/hooks/bus_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/cache_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/bus.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// Carries out the words of the "bus" command and builds the table that leads to them. Handlers
// that need a machine take it from the selector, and answers go out through the Tcl interpreter,
// with 0 for success and 1 for a refusal made here. The words "on" and "off" are accepted and
// change nothing: the status shown follows from the machine's mode alone. Statistics go through
// the helper shared with the cache commands, which is given the bus's own print and reset
// functions.
int Bus_tcl_cmd_on(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

int Bus_tcl_cmd_off(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

int Bus_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv, "{on|off|print|reset|verbose_print}",
                                Bus_stats_print, Bus_stats_reset);
}

int Bus_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    int64_t id = (int64_t)STRING2INT_rc(argv[1], &ok);
    // A word that is no number, or one that is negative as a signed 64-bit value, selects the dump
    // without an id.
    if (ok && id >= 0)
        Bus_dump_one((int)id);
    else
        Bus_dump();
    SIM_TCLPRINT(interpreter, ":::BUS DUMP DONE!:::");
    return 0;
}

// Sets the clock of the first bus configuration (a frequency or a ratio of the base clock).
int Bus_tcl_cmd_frequency(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    // Both the array and its first entry may be null, and the address of that entry's freq is
    // taken below.
    if (!busGlobalConfig.config || !busGlobalConfig.config[0]) {
        SIM_TCLPRINT(interpreter, "Bus is not configured");
        return 1;
    }
    // Without a selected machine there is no base clock to point at, so null is passed in its
    // place.
    return Set_frequency(interpreter, "bus", &busGlobalConfig.config[0]->freq, argv[1],
                         machine ? &machine->base_freq : nullptr);
}

int Bus_tcl_cmd_status(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    // Modes from MODE_WARMUP upwards count as on; having no machine reads as off.
    SIM_TCLPRINT(interpreter, "Bus %s", machine && machine->mode >= MODE_WARMUP ? "on" : "off");
    return 0;
}

int Bus_tcl_cmd_setting(Selector *selector, Tcl_Interp *, int, char **)
{
    Bus_config_print(nullptr, select_machine(selector));
    return 0;
}

// Builds two levels: "frequency" sits under "set", "status" and "setting" under "display", so the
// clock is reached as "bus set frequency". The dump and frequency handlers read argv[1] without
// looking at argc, so the argument count registered for them must stay at 1.
SimCmdTable *Bus_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("bus");
    add_simcommand(table, "on", Bus_tcl_cmd_on, "Bus_tcl_cmd_on", 0, 0, nullptr);
    add_simcommand(table, "off", Bus_tcl_cmd_off, "Bus_tcl_cmd_off", 0, 0, nullptr);
    add_simcommand(table, "stats", Bus_tcl_cmd_stats, "Bus_tcl_cmd_stats", 1, 0,
                   "{on|off|print|reset|verbose_print}");
    add_simcommand(table, "dump", Bus_tcl_cmd_dump, "Bus_tcl_cmd_dump", 1, 0, "{bus-id}");
    SimCmdTable *set = Init_SimCmdTable("bus");
    add_simcommand(set, "frequency", Bus_tcl_cmd_frequency, "Bus_tcl_cmd_frequency", 1, 0, "{bus-frequency}");
    connect_subtable(table, "set", set, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("bus");
    add_simcommand(display, "status", Bus_tcl_cmd_status, "Bus_tcl_cmd_status", 0, 0, nullptr);
    add_simcommand(display, "setting", Bus_tcl_cmd_setting, "Bus_tcl_cmd_setting", 0, 0,
                   "(Show the setting of the bus)");
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
