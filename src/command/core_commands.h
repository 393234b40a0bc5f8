// The cycle-level core's commands: the "core" table (statistics, dumps, chicken switch, settings),
// the public "core" table with the statistics alone, and the statistics-bucket commands added to a
// table's "stats" sub-table. Nothing in the simulator attaches them; a host or plug-in does.
#pragma once

#include "core/hooks/core_commands.h"

SimCmdTable *CycleCore_build_public_cmd_table(void *argument);
