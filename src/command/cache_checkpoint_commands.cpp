// The cache table's "checkpoint" and "restart" commands.
#include "command/cache_checkpoint_commands.h"

#include "cache/cache_checkpoint.h"
#include "command/language/selector.h"
#include "runtime/tcl_output.h"

int Cache_tcl_cmd_checkpoint(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    const char *name = argv[1];
    switch (Cache_checkpoint_save(select_machine(selector), name)) {
    case CACHE_CKPT_OK:
        SIM_TCLPRINT(interpreter, "Write cache states to %s", name);
        return 0;
    case CACHE_CKPT_NO_FILE:
        SIM_TCLPRINT(interpreter, "Could not open %s for write", name);
        return 1;
    default:
        SIM_TCLPRINT(interpreter, "Could not write cache states to %s", name);
        return 1;
    }
}

int Cache_tcl_cmd_restart(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    const char *name = argv[1];
    switch (Cache_checkpoint_load(select_machine(selector), name)) {
    case CACHE_CKPT_OK:
        SIM_TCLPRINT(interpreter, "Restore cache states from %s", name);
        return 0;
    case CACHE_CKPT_NO_FILE:
        SIM_TCLPRINT(interpreter, "Could not open %s for read", name);
        return 1;
    default:
        SIM_TCLPRINT(interpreter, "Could not read cache states from %s", name);
        return 1;
    }
}
