// The "core" command table that the core model registers in the build_simcmd and add_simcmd
// callback lists. Declared here for the core model, which registers them; defined by the command
// language (command/core_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *CycleCore_build_cmd_table(void *argument);
// Adds bucket_create, bucket_start and bucket_stop to the table's "stats" sub-table, when it has one.
void CycleCore_add_simcmds(void *component, SimCmdTable *table);
