// The "smpport" command table that the second SMP-port model registers in the build_simcmd
// callback list. Declared here for the port model, which registers it; defined by the command
// language (command/smpport_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *SMPPort_build_cmd_table(void *argument);
