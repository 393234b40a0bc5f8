// The machine settings tables "set" and the full "Display" (the machine's "set" and "display"; each ends with
// the chip-level settings of command/machine/mcm_settings_commands.h), and the settings handlers that no
// table holds.
#pragma once

#include <cstdint>

struct Selector;
struct SimCmdTable;
struct Tcl_Interp;

// The fast-mode minimum (read by nothing else).
extern int32_t fast_limit_minimum;

SimCmdTable *build_SetCmd_table(void *argument);
SimCmdTable *build_DisplayCmd_table(void *argument);
int display_setLooseCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// "Maximum SMT Quanta = %d" after storing the number (1 when not above 0); the chip's "mcm_set"
// table holds it too.
int MaxSMTQuanta_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);

// "set instruction_count" and "set loader_high_mem" (the latter moves the break a standalone
// program starts from too).
int Set_ins_count(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int set_LoaderHighMemCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// The settings that change what the machine's instructions do: "set strict", "emulate_floating_point",
// "bit_accurate", "power_saving_mode", "running_hypervisor", "emat_translation_level",
// "PTEG_RA_search_mask", "sim_support_enable", "rtas_support_enable", "breakpt_inst_enable".
int setstrictenableConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setemulateFPConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setbitaccuratemodeCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setWE_bitCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setRunningHypervisorCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setEmatTransCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int set_PTEG_RA_search_mask(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int sim_supportConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int rtas_supportConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int breakpt_instConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);

// Exported handlers that no table holds.
int setTurboWarmupCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_setTurboWarmupCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setTurboSematCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_setTurboSematCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_vmx_fake_mode_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int setlatencyenableConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_setlatencyenableConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_attach_mode_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
int display_setmemstartConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// The machine's clock frequency (scale letters of base 1000, 1 Hz to 10 GHz), then the processor's
// frequency display.
int setfreqConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);
// *result := the number of the text; prints "label: 0x%016lX" into the simulator's interpreter.
int Set_PA_Config_Variable(void *unused, char *text, uint64_t *result, const char *label);
