// The "hub" command table that the hub chip registers in the build_simcmd callback list. Declared
// here for the hub, which registers it; defined by the command language (command/hub_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *HubChip_build_simcmd(void *argument);
