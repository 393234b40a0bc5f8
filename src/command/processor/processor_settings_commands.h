// Processor and thread settings and status commands: names, instruction count and sequence, CPI,
// the instruction-rate interval, the simulator MSR bit mask, frequency, run status, cycles,
// instruction throughputs, time base, decrementer and reservation.
#pragma once

// Declares command handlers that share one signature: the selector that picks the object, the Tcl
// interpreter that receives the text, and the command words. Most of them come as a display and
// set pair over the same field. The words follow the argc and argv custom, with the command at
// argv[0] and its first argument at argv[1], and the setters read argv without checking argc. An
// answer of 1 tells that something needed was missing or a word was refused. Both types are
// forward declared, since pointers to them are all that is needed here.
struct Selector;
struct Tcl_Interp;

int display_confignameCmd(Selector *, Tcl_Interp *, int, char **);
int confignameCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_Display_ins_countCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_Set_ins_countCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_Display_ins_seqCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_Set_ins_seqCmd(Selector *, Tcl_Interp *, int, char **);
int display_PPC_CPI_ConfigCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_CPI_ConfigCmd(Selector *, Tcl_Interp *, int, char **);
int display_PPC_configKIPSCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_configKIPSCmd(Selector *, Tcl_Interp *, int, char **);
int display_setMSR_quarn_bitConfigCmd(Selector *, Tcl_Interp *, int, char **);
int setMSR_quarn_bitConfigCmd(Selector *, Tcl_Interp *, int, char **);
int display_setfreqConfigCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_DisplayCurrentThreadCmd(Selector *, Tcl_Interp *, int, char **);
int display_PPC_threadsCmd(Selector *, Tcl_Interp *, int, char **);
int display_PPC_max_threadsCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_Display_statusCmd(Selector *, Tcl_Interp *, int, char **);
int Display_cycles(Selector *, Tcl_Interp *, int, char **);
int display_PPC_itimes_Cmd(Selector *, Tcl_Interp *, int, char **);
int PPC_DisplayTimebaseCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_SetTimebaseCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_DisplayDECCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_SetDECCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_DisplayReservationCmd(Selector *, Tcl_Interp *, int, char **);
int PPC_SetReservationCmd(Selector *, Tcl_Interp *, int, char **);
