// The "perfcore" command table that the PerfCore model registers in the build_simcmd callback
// list. Declared here for the model, which registers it; defined by the command language
// (command/perfcore_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *PerfCore_build_cmd_table(void *argument);
