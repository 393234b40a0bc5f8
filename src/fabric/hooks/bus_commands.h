// The "bus" command table that the bus model registers in the build_simcmd callback list.
// Declared here for the bus model, which registers it; defined by the command language
// (command/bus_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *Bus_build_cmd_table(void *argument);
