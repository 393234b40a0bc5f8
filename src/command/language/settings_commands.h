// The global "modify" and "display" tables: warning level, quiet, regression and standalone
// modes, the output file, the KIPS intervals, the transactional-memory switch and the instruction
// table's columns.
#pragma once

struct SimCmdTable;

SimCmdTable *build_modifyCmd_table(void);
SimCmdTable *build_displayCmd_table(void);

struct Selector;
struct Tcl_Interp;

// The settings that change what a running machine's instructions do, and the rollback of every
// transaction: refused while a machine runs (command/machine/run_refusals.h).
int set_Standalone_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int htm_set_active_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int htm_rollback_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
