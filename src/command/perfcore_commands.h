// The "perfcore" command table's handlers and its display sub-table (perfcore_commands.cpp).
#pragma once

#include "trace/hooks/perfcore_commands.h"

struct Selector;
struct Tcl_Interp;

SimCmdTable *PerfCore_build_display_cmd_table(void *argument);
int PerfCore_display_setting_cmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv);
// "load core_id file[,preloadFile]": starts the core's driver with its argument map.
int PerfCore_load_cmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv);
