// The "mu" and "dram" command tables that the memory unit registers in the build_simcmd callback
// list. Declared here for the memory unit, which registers them; defined by the command language
// (command/mu_commands.cpp, command/dram_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *MU_build_cmd_table(void *argument);
SimCmdTable *DRAM_build_cmd_table(void *argument);
