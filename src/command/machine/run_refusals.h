// The commands refused while the machine they are about runs: the runs themselves, the machine's
// end and the making of machines and processors, restores, snapshots, program loads and argument
// vectors, the settings a checkpoint keeps, the settings that change what instructions do, units
// and memory-map windows placed, and plug-ins. A trigger's procedure or a command-server
// client may ask for them in the middle of a run, where they would change or capture the machine's
// state under it. One table (run_refusals.cpp), which the dispatcher consults.
#pragma once

#include "command/language/cmd_table.h"

struct Selector;
struct Tcl_Interp;

// 1 after "<path>: machine NAME is running; refused until it stops" in the result when the handler
// is one of the table's and the selected machine runs (a command that selects none: any machine);
// else 0.
int Refuse_While_Running(Selector *selector, Tcl_Interp *interpreter, SimCmdHandler handler,
                         const char *path);
