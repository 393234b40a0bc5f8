// The "cache" command table that the cache model registers in the build_simcmd callback list.
// Declared here for the cache model, which registers it; defined by the command language
// (command/cache_commands.cpp).
#pragma once

struct SimCmdTable;

SimCmdTable *Cache_build_cmd_table(void *argument);
