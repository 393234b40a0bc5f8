// The cache table's "checkpoint" and "restart" commands: the cache-state file written from and
// read into the selected machine's hierarchy.
#pragma once

struct Selector;
struct SimCmdTable;
typedef struct Tcl_Interp Tcl_Interp;

// "checkpoint {filename}": "Write cache states to %s"; 1 when the file cannot be written.
int Cache_tcl_cmd_checkpoint(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// "restart {filename}": "Restore cache states from %s"; 1 when the file cannot be opened or read.
int Cache_tcl_cmd_restart(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// Adds the two commands to the cache table (one argument each, usage "{filename}").
void Cache_add_checkpoint_cmds(SimCmdTable *table);
