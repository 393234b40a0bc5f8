// The machine's top command table and run control.
#include "command/machine/simtop.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "command/language/cmd_table.h"
#include "command/machine/machine_settings_commands.h"
#include "command/language/machine_vocabulary.h"
#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "exec/standalone_exit.h"
#include "kernel/tsim.h"
#include "machine/machine_lifecycle.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/mcm.h"
#include "processor/run/modes.h"
#include "processor/run/run_control.h"
#include "processor/time/processor_time.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stop.h"
#include "runtime/tcl_output.h"

namespace
{

// Implements the machine-level commands: running for a number of cycles or ticks or until
// something stops the run, changing mode, quitting, and printing facts about the machine. Handlers
// resolve the selector to a machine or chip, call into the run, mode or memory code, and leave
// their text in the Tcl result, with 0 for success and 1 for failure. GoCmd puts its run between
// two checks, one for a runnable thread and one for a user interrupt. The builders at the end bind
// handlers to command words and hang sub-tables beside them.
constexpr const char *MEMORY_MAP_LINE_FORMAT = "NAME: %10s START:0x%016lX END:0x%016lX DESC:%s\n";
// Takes the same leading arguments as the line format (name, start, end), so the two can be
// swapped at run time; a trailing description is simply left unused by printf-style formatting.
// The braces keep a name with spaces as one Tcl list element.
constexpr const char *MEMORY_MAP_LIST_FORMAT = "{NAME {%s} START 0x%016lX END 0x%016lX} ";

// Falls back to 1 when the machine has no step domain or the domain has a zero ratio. A zero here
// would turn each ToCycleCmd target into tick 0, and the command would then do nothing.
uint64_t step_ticks_per_cycle(GenericMachine *machine)
{
    time_domain *domain = Machine_Step_Domain(machine);
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// The current tick of the kernel in use: the running one, else the most recently created one,
// else the machine's own.
uint64_t current_tick(GenericMachine *machine)
{
    // The running kernel comes first because its clock is the one that moves; the machine's own
    // kernel is read only when there is no current one.
    if (tsim_s *tsim = tsim_current()) return tsim->now;
    if (machine->tsim) return machine->tsim->now;
    sim_error("tsim in machine is NULL!!!!");
    return 0;
}

} // namespace

// The nonzero answer means "do not run", and the message is already in the result by then, so the
// caller only has to return.
int Refuse_Run_Without_Threads(Tcl_Interp *interpreter, GenericMachine *machine, const char *path)
{
    if (Machine_Has_Runnable_Thread(machine)) return 0;
    SIM_TCLPRINT(interpreter,
                 "%s: no thread can run: no program is loaded, or every thread is stopped or stalled", path);
    return 1;
}

int Report_User_Interrupt(Tcl_Interp *interpreter, const char *path)
{
    // The causes are read once, atomically, so the interrupt test and the list of other causes
    // below work on the same snapshot even if another cause is raised meanwhile.
    uint32_t causes = __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST);
    if (!(causes & STOP_USER_INTERRUPT)) return 0;
    SIM_TCLPRINT(interpreter, "%s: the run was stopped by a user interrupt", path);
    // Clears the interrupt's own bit, which the message above has already reported. The
    // parenthesis is printed only when other bits remain and SimStopCauseList has words for them.
    if (uint32_t others = causes & ~(uint32_t)STOP_USER_INTERRUPT) {
        char list[512];
        SimStopCauseList(others, list, sizeof list);
        if (list[0]) SIM_TCLPRINT(interpreter, " (other stop causes: %s)", list);
    }
    return 1;
}

// Runs with no limit of its own: SimpleCPURun returns when the simulation stops. A missing machine
// is a failure here, while the counted run commands below treat it as nothing to do.
int GoCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // A run without a thread that can run would only move time from one periodic job to the next.
    if (Refuse_Run_Without_Threads(interpreter, machine, argv[0])) return 1;
    SimpleCPURun(machine);
    // Only an interrupt fails the command: a script then ends with the reason, not a bare error.
    return Report_User_Interrupt(interpreter, argv[0]);
}

int CycleCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t cycles;
    // The number is parsed before the machine is looked up, so a malformed word fails the command
    // without moving time. argv[1] is read without a look at argc, so the caller must supply the
    // word.
    if (!command_number(interpreter, argv[0], "{number}", argv[1], &cycles)) return 1;
    GenericMachine *machine = select_machine(selector);
    if (machine) SimpleCPUCycle(machine, cycles);
    return 0;
}

// Counts raw kernel ticks and not cycles: in a domain with 4 ticks per cycle, "tick 8" covers the
// time of 2 cycles.
int TickCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t ticks;
    if (!command_number(interpreter, argv[0], "{number}", argv[1], &ticks)) return 1;
    GenericMachine *machine = select_machine(selector);
    if (machine) SimpleCPUTick(machine, ticks);
    return 0;
}

// Runs up to an absolute cycle, where CycleCmd runs for a relative count. The cycle is converted
// to ticks and compared with the kernel's present tick: with 4 ticks per cycle, cycle 100 is tick
// 400, so from tick 150 the run lasts 250 ticks.
int ToCycleCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t cycle;
    if (!command_number(interpreter, argv[0], "{number}", argv[1], &cycle)) return 1;
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 0;
    uint64_t target = cycle * step_ticks_per_cycle(machine);
    uint64_t now = current_tick(machine);
    // A target already reached or passed is a successful no-op. The test also protects the
    // unsigned subtraction, which would wrap to a huge tick count if now were larger.
    if (now < target) SimpleCPUTick(machine, target - now);
    return 0;
}

int Quit_Cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 0;
    // These three modes have translations to flush, and that is done while the machine is still
    // up.
    if (machine->mode == MODE_TURBO || machine->mode == MODE_PTURBO || machine->mode == MODE_NAMELESS)
        turbo_xlate_flush(machine);
    // The exit record is looked up by machine, so it is dropped before Machine_Quit shuts that
    // machine down.
    Standalone_Exit_Forget(machine);
    Machine_Quit(machine);
    return 0;
}

// Turns the word into a mode id and leaves the rest to Mode_Request. An unknown word gives a
// negative id, which must be caught before the cast to unsigned.
int ModeChangeCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t mode = Name2ID(modeTypesName, argv[1]);
    if (mode < 0) {
        char names[256];
        Mode_Names(names, sizeof names, ", ");
        SIM_TCLPRINT(interpreter, "Unrecognized mode: %s\n(the modes: %s)", argv[1], names);
        return 1;
    }
    return Mode_Request(interpreter, select_machine(selector), (uint32_t)mode, argv[0], argv[1]);
}

int Mode_Request(Tcl_Interp *interpreter, GenericMachine *machine, uint32_t mode, const char *command,
                 const char *name)
{
    // Mode_Change returns nonzero for a refusal. Without a machine there is nothing to ask, and
    // the request counts as taken.
    if (!machine || !Mode_Change(machine, mode)) return 0;
    const char *why = Mode_Change_Refusal();
    // The colon is printed only when there is a reason, so an empty one leaves "COMMAND: mode NAME
    // refused" with no dangling separator.
    SIM_TCLPRINT(interpreter, "%s: mode %s refused%s%s", command, name, *why ? ": " : "", why);
    return 1;
}

int Display_machine_cycles(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    // The cycle domain is preferred and the base domain stands in for it; with neither, or with no
    // machine, the count printed is 0.
    time_domain *domain =
        machine ? (machine->cycle_domain ? machine->cycle_domain : machine->base_domain) : nullptr;
    SIM_TCLPRINT(interpreter, "%ld", domain ? (long)TD_get_current_cycles(domain) : 0L);
    return 0;
}

int Display_ins_count(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    SIM_TCLPRINT(interpreter, "%ld", machine ? (long)machine->instruction_count : 0L);
    return 0;
}

// The status is printed as unsigned, so an exit value of -1 reads 4294967295. It goes into the
// result only on success; otherwise the text there is the error.
int Display_exit_status(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint32_t status = 0;
    if (!Standalone_Exit_Status(select_machine(selector), &status)) {
        SIM_TCLPRINT(interpreter, "%s: no thread has made an exit system call", argv[0]);
        return 1;
    }
    SIM_TCLPRINT(interpreter, "%u", status);
    return 0;
}

int Display_features(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "FLOATING_POINT ");
    SIM_TCLPRINT(interpreter, "VMX ");
    return 0;
}

// Words are read in a fixed order: an optional "listformat" in any case, then an optional "dump"
// in lower case, then map names. "dump listformat" would therefore look for a map called
// listformat.
int MemMap_DisplayMemoryMapCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    const char *format = MEMORY_MAP_LINE_FORMAT;
    int word = 1;
    if (word < argc && strcasecmp(argv[word], "listformat") == 0) {
        format = MEMORY_MAP_LIST_FORMAT;
        word++;
    }
    if (word < argc && strcmp(argv[word], "dump") == 0) {
        if (word + 1 >= argc) {
            // A null name stands for a dump that is not limited to one map.
            MapList_TCL_Dump_Map_By_Name(interpreter, nullptr, format);
        } else {
            for (int i = word + 1; i < argc; i++)
                MapList_TCL_Dump_Map_By_Name(interpreter, argv[i], format);
        }
        return 0;
    }
    MCM *chip = select_mcm(selector);
    // Any gap on the way from chip to bus to map prints nothing and still succeeds, so an empty
    // result can mean that no map exists.
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    if (map) MapList_TCL_Print(map->map_list, interpreter, format);
    return 0;
}

// Printed as 16 hex digits with leading zeros: 1 GiB reads 0x0000000040000000.
int display_memsizeCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    SIM_TCLPRINT(interpreter, "0x%016lX", machine ? (unsigned long)machine->total_memory : 0UL);
    return 0;
}

int display_MCMsConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    SIM_TCLPRINT(interpreter, "%d", machine ? (int)machine->num_mcms : 0);
    return 0;
}

// Shows the current mode and the changes still waiting, in the order they are held: "Simulator is
// in mode A, but it is switching to mode B, then to mode C".
int display_ModeChangeCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 0;
    SIM_TCLPRINT(interpreter, "Simulator is in mode %s", ID2Name(modeTypesName, (int32_t)machine->mode));
    // Zero means no change is pending, so a pending mode with id 0 would not show here.
    if (machine->pending_mode)
        SIM_TCLPRINT(interpreter, ", but it is switching to mode %s",
                     ID2Name(modeTypesName, (int32_t)machine->pending_mode));
    for (uint32_t i = 0; i < machine->queued_count; i++)
        SIM_TCLPRINT(interpreter, ", then to mode %s",
                     ID2Name(modeTypesName, (int32_t)machine->queued_modes[i]));
    return 0;
}

SimCmdTable *build_DisplayCmd_table_limited(void *argument)
{
    SimCmdTable *table = Init_SimCmdTable("Display");
    add_simcommand(table, "cycles", Display_machine_cycles, "Display_machine_cycles", 0, 0, nullptr);
    add_simcommand(table, "instruction_count", Display_ins_count, "Display_ins_count", 0, 0, nullptr);
    add_simcommand(table, "exit_status", Display_exit_status, "Display_exit_status", 0, 0, nullptr);
    add_simcommand(table, "features", Display_features, "Display_features", 0, 0, nullptr);
    add_simcommand(table, "memorymap", MemMap_DisplayMemoryMapCmd, "MemMap_DisplayMemoryMapCmd", -1, 0,
                   "[listformat]");
    add_simcommand(table, "memory_size", display_memsizeCmd, "display_memsizeCmd", 0, 0, nullptr);
    add_simcommand(table, "number_of_MCMs", display_MCMsConfigCmd, "display_MCMsConfigCmd", 0, 0, nullptr);
    add_simcommand(table, "mode", display_ModeChangeCmd, "display_ModeChangeCmd", 0, 0, nullptr);
    Add_CPU_Display_Cmds_limited(table, argument);
    return table;
}

// Starts from the full settings display and adds the same processor commands that the limited
// table ends with, so those commands are found in both.
SimCmdTable *build_machine_display_table(void *argument)
{
    SimCmdTable *table = build_DisplayCmd_table(argument);
    Add_CPU_Display_Cmds_limited(table, argument);
    return table;
}

// Handlers get their argument limits and usage text here, and sub-tables are registered through
// their builder functions with the same argument passed on. A new handler that reads argv[1]
// unchecked needs a matching argument count in its entry.
SimCmdTable *build_simtopCmd_table(void *argument)
{
    SimCmdTable *table = Init_SimCmdTable("simtop");
    add_simcommand(table, "cycle", CycleCmd, "CycleCmd", 1, 0, "{number}");
    add_simcommand(table, "to_cycle", ToCycleCmd, "ToCycleCmd", 1, 0, "{number}");
    add_simcommand(table, "tick", TickCmd, "TickCmd", 1, 0, "{number}");
    add_simcommand(table, "go", GoCmd, "GoCmd", 0, 0, nullptr);
    add_simcommand(table, "quit", Quit_Cmd, "Quit_Cmd", 0, 0, nullptr);
    add_simcommand(table, "exit", Quit_Cmd, "Quit_Cmd", 0, 0, nullptr);
    // Any name of the mode table is taken; a name it lacks is refused with the list.
    add_simcommand(table, "mode", ModeChangeCmd, "ModeChangeCmd", 1, 0, "{turbo|simple}");
    // The full settings display and the settings table: every run-time setting of the machine is
    // shown and changed from its own command ("m display bit_accurate", "m set heartbeat 1000").
    add_simtable(table, "display", nullptr, "build_machine_display_table", build_machine_display_table,
                 argument, 0, nullptr);
    add_simtable(table, "set", nullptr, "build_SetCmd_table", build_SetCmd_table, argument, 0, nullptr);
    // Listed in the help: the host-tables plug-in is loaded through it.
    add_simtable(table, "plugin", nullptr, "build_plugin_table", build_plugin_table, argument, 0, nullptr);
    add_simtable(table, "kepl", nullptr, "build_kepl_table", build_kepl_table, argument, 0, nullptr);
    add_simtable(table, "phb", nullptr, "build_phb_table", build_phb_table, argument, 4, nullptr);
    add_simtable(table, "xscom", nullptr, "build_xscom_table", build_xscom_table, argument, 4, nullptr);
    add_simtable(table, "cop", nullptr, "build_cop_table", build_cop_table, argument, 4, nullptr);
    add_simtable(table, "pbic", nullptr, "build_pbic_table", build_pbic_table, argument, 4, nullptr);
    // Hangs the chip vocabulary on the finished table, after the machine's own words.
    Add_MCM_Cmds(table, argument);
    return table;
}
