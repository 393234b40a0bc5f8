// The cache table's "checkpoint", "restart" and "saved_arrays" commands: the cache-state file
// written from and read into the selected machine's hierarchy, and what a file holds.
#pragma once

struct Selector;
struct SimCmdTable;
typedef struct Tcl_Interp Tcl_Interp;

// "checkpoint {filename}": "Write cache states to %s"; 1 when the file cannot be written.
int Cache_tcl_cmd_checkpoint(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// "restart {filename}": "Restore cache states from %s"; 1 when the file cannot be opened or read.
int Cache_tcl_cmd_restart(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// "saved_arrays {filename}": "1" when the file "restart" would read holds the caches' arrays, "0"
// when its writer's hierarchy was not built; 1 with the texts of "restart" when it cannot be opened
// or its first line is neither.
int Cache_tcl_cmd_saved_arrays(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// Adds the three commands to the cache table (one argument each, usage "{filename}").
void Cache_add_checkpoint_cmds(SimCmdTable *table);
