// The "sport" command table that the first SMP-port model registers in the build_simcmd callback
// list. Declared here for the port model, which registers it; defined by the command language
// (command/sport_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *SPort_build_cmd_table(void *argument);
