// The commands of the traffic models that their callbacks register: "load vuxo" (add_simcmd list)
// and the "vuxo" and "probability" tables (build_simcmd list). Declared here for the models, which register
// them; defined by the command language (command/traffic_commands.cpp).
#pragma once

struct SimCmdTable;

// Adds "vuxo" to the machine's "load" table.
void Vuxoz_add_simcmds(void *component, SimCmdTable *table);
SimCmdTable *PrbbModel_build_cmd_table(void *argument);
// The trace model's "vuxo" table ("set steps" and the "display" of its settings).
SimCmdTable *Vuxoz_build_cmd_table(void *argument);
