// The PerfCore model's "perfcore" command table.
#include "trace/hooks/perfcore_commands.h"

#include "command/cmd_table.h"

// STAND-IN: the PerfCore commands (its display and "load") are not built yet; the table is empty.
__attribute__((weak)) SimCmdTable *PerfCore_build_cmd_table(void *)
{
    return Init_SimCmdTable("perfcore");
}
