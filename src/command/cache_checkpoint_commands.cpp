// The cache table's "checkpoint", "restart" and "saved_arrays" commands.
#include "command/cache_checkpoint_commands.h"

#include "cache/cache_checkpoint.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "runtime/tcl_output.h"

namespace
{

// The answer to a whole-file operation's result: the text for success, for a file that could not
// be opened, and for one that could not be written or read; 0 for success, else 1.
int answer(Tcl_Interp *interpreter, int rc, const char *name, const char *const texts[3])
{
    // Picks the text: 0 for success, 1 for the two results where the file was not opened, 2 for
    // whatever else comes back. A file that is not regular takes the open text too, and the reason
    // is printed after it. Each text is a format with a single %s, filled with the file name.
    int index = rc == CACHE_CKPT_OK ? 0 : rc == CACHE_CKPT_NO_FILE || rc == CACHE_CKPT_NOT_REGULAR ? 1 : 2;
    SIM_TCLPRINT(interpreter, texts[index], name);
    if (rc == CACHE_CKPT_NOT_REGULAR) SIM_TCLPRINT(interpreter, ": not a regular file");
    return index ? 1 : 0;
}

} // namespace

int Cache_tcl_cmd_checkpoint(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    static const char *const texts[3] = {"Write cache states to %s", "Could not open %s for write",
                                         "Could not write cache states to %s"};
    return answer(interpreter, Cache_checkpoint_save(select_machine(selector), argv[1]), argv[1], texts);
}

int Cache_tcl_cmd_restart(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    static const char *const texts[3] = {"Restore cache states from %s", "Could not open %s for read",
                                         "Could not read cache states from %s"};
    int rc = Cache_checkpoint_load(select_machine(selector), argv[1]);
    // This result has to be caught before answer(), which would give it index 2 and blame the file
    // for caches that could not be built.
    if (rc == CACHE_CKPT_REFUSED) {
        SIM_TCLPRINT(interpreter, "Cannot build the caches: %s", Cache_checkpoint_refusal());
        return 1;
    }
    return answer(interpreter, rc, argv[1], texts);
}

int Cache_tcl_cmd_saved_arrays(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // The first text only fills its slot, because success does not go through answer().
    static const char *const texts[3] = {"%s", "Could not open %s for read",
                                         "Could not read cache states from %s"};
    int holds = 0;
    const int rc = Cache_checkpoint_holds_arrays(argv[1], &holds);
    if (rc != CACHE_CKPT_OK) return answer(interpreter, rc, argv[1], texts);
    // On success the result is the bare number, so a script can test it directly.
    SIM_TCLPRINT(interpreter, "%d", holds);
    return 0;
}

// The handlers use argv[1] as the file name without checking argc and rely on the count of 1
// registered here.
void Cache_add_checkpoint_cmds(SimCmdTable *table)
{
    add_simcommand(table, "checkpoint", Cache_tcl_cmd_checkpoint, "Cache_tcl_cmd_checkpoint", 1, 0,
                   "{filename}");
    add_simcommand(table, "restart", Cache_tcl_cmd_restart, "Cache_tcl_cmd_restart", 1, 0, "{filename}");
    add_simcommand(table, "saved_arrays", Cache_tcl_cmd_saved_arrays, "Cache_tcl_cmd_saved_arrays", 1, 0,
                   "{filename}");
}
