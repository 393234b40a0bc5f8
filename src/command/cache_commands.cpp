// The cache model's "cache" command table.
#include "cache/hooks/cache_commands.h"

#include "command/language/cmd_table.h"

// STAND-IN: the cache model's commands are not built yet; the table is empty.
__attribute__((weak)) SimCmdTable *Cache_build_cmd_table(void *)
{
    return Init_SimCmdTable("cache");
}
