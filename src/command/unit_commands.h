// The handlers of the unit-creation commands (command/unit_commands.cpp) that place units and
// their memory-map windows: refused while their machine runs (command/machine/run_refusals.h).
#pragma once

struct Selector;
struct Tcl_Interp;

int KEPL_cmd_create(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int KEPL_cmd_connect(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int KEPL_cmd_attach(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int XSCOM_cmd_create(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int AS_cmd_create(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int COP_cmd_create_pbic(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int COP_cmd_create_cop(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
