// The machine's top command table "simtop": the run commands ("go", "cycle", "to_cycle", "tick"),
// "quit"/"exit", "mode", the machine-level "display" and "set" tables, the unit tables and the chip,
// processor and thread vocabularies hung on it.
#pragma once

#include <cstdint>

#include "machine/hooks/command_hooks.h"

struct Selector;
struct SimCmdTable;
struct Tcl_Interp;

// build_simtopCmd_table: machine/hooks/command_hooks.h (called when a machine is made).
// The limited "Display" table (the read-only facts and the processor display commands).
SimCmdTable *build_DisplayCmd_table_limited(void *argument);
// The machine's "display" table: the full settings display of command/machine/machine_settings_commands.h
// followed by the processor display commands of the limited one.
SimCmdTable *build_machine_display_table(void *argument);

struct GenericMachine;
// 1 after "<path>: no thread can run: ..." in the result when no thread of the machine can run
// (nothing loaded, every thread stopped): the run commands refuse such a run.
int Refuse_Run_Without_Threads(Tcl_Interp *interpreter, GenericMachine *machine, const char *path);
// 1 after "<path>: the run was stopped by a user interrupt" (and the other stop causes) in the
// result when the last run was stopped by an interrupt: the run commands then fail.
int Report_User_Interrupt(Tcl_Interp *interpreter, const char *path);

// Handlers (plain command handlers; the selector names the machine).
int GoCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int CycleCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int ToCycleCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int TickCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int Quit_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int ModeChangeCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// Asks the machine for a mode on behalf of a command; a refusal fails the command with its reason
// as the result ("COMMAND: mode NAME refused: REASON"). 0 when the request was taken.
int Mode_Request(Tcl_Interp *interpreter, GenericMachine *machine, uint32_t mode, const char *command,
                 const char *name);
int Display_machine_cycles(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int Display_ins_count(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// The status the last exit system call of a standalone program gave (its thread's GPR3 as the
// call left it); fails when no thread has made one.
int Display_exit_status(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int Display_features(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int MemMap_DisplayMemoryMapCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_memsizeCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_MCMsConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_ModeChangeCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
