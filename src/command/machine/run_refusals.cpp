// The commands refused while their machine runs, and the refusal.
#include "command/machine/run_refusals.h"

#include <algorithm>
#include <iterator>

#include "command/cache_checkpoint_commands.h"
#include "command/guest/load_commands.h"
#include "command/language/selector.h"
#include "command/language/settings_commands.h"
#include "command/machine/config_commands.h"
#include "command/machine/machine_settings_commands.h"
#include "command/machine/phb_commands.h"
#include "command/machine/save_restore_commands.h"
#include "command/machine/simtop.h"
#include "command/processor/thread_control_commands.h"
#include "command/server/plugin_commands.h"
#include "command/unit_commands.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "runtime/tcl_output.h"

namespace
{

// Keep the README's list ("Commands during a run") with this table.
const SimCmdHandler refused_while_running[] = {
    // Runs: a run cannot start inside the machine's own.
    GoCmd,
    PPC_Step,
    CycleCmd,
    TickCmd,
    ToCycleCmd,
    // The machine's end ("quit", "exit"), and new machines and processors ("define machine",
    // "define cpu"), which take over the time machine and the kernel's bookkeeping.
    Quit_Cmd,
    CreateMachine_Cmd,
    CreateCPU_Cmd,
    // Restores ("ram ...", "cache restart") and snapshots ("save ...", "cache checkpoint").
    ramRegistersCmd,
    ramMemoryCmd,
    ramBothCmd,
    Cache_tcl_cmd_restart,
    saveRegistersCmd,
    saveMemoryCmd,
    saveBothCmd,
    Cache_tcl_cmd_checkpoint,
    // Programs loaded (the loaders reset the threads) and their argument vector rewritten.
    Load_Elf_Cmd,
    Load_Vmlinux_Cmd,
    Load_XCOFF_Cmd,
    Load_Linux_Cmd,
    Load_Plan9_Cmd,
    setargsConfigCmd,
    // The counts and marks a checkpoint keeps ("set instruction_count", "set loader_high_mem").
    Set_ins_count,
    set_LoaderHighMemCmd,
    // Settings that change what the instructions do ("set strict", "emulate_floating_point", ...):
    // changed during a run they would take effect at whatever instruction the request met.
    setstrictenableConfigCmd,
    setemulateFPConfigCmd,
    setbitaccuratemodeCmd,
    setWE_bitCmd,
    setRunningHypervisorCmd,
    setEmatTransCmd,
    set_PTEG_RA_search_mask,
    sim_supportConfigCmd,
    rtas_supportConfigCmd,
    breakpt_instConfigCmd,
    // Global settings that change what instructions do: the system calls a standalone program
    // makes ("modify standalone_mode") and the transactional instructions ("modify htm_status"),
    // and the rollback of every transaction ("modify htm_abort_transactions"), a snapshot's step.
    set_Standalone_Cmd,
    htm_set_active_Cmd,
    htm_rollback_Cmd,
    // Units placed in the machine and its memory map (accelerators, SCOM and switchboard windows,
    // PBICs and coprocessors, the PCI host bridge, a plug-in's devices): made or taken away under
    // the running program, they would change the map its accesses go through.
    KEPL_cmd_create,
    KEPL_cmd_connect,
    KEPL_cmd_attach,
    XSCOM_cmd_create,
    AS_cmd_create,
    COP_cmd_create_pbic,
    COP_cmd_create_cop,
    PHB_cmd_create,
    PluginNewDevice_Cmd,
    PluginDeleteDevice_Cmd,
    // Plug-ins: their listeners are changed without locks.
    PluginLoad_Cmd,
    PluginUnload_Cmd,
};

bool running(const GenericMachine *machine)
{
    return machine->tsim && machine->tsim->running;
}

} // namespace

int Refuse_While_Running(Selector *selector, Tcl_Interp *interpreter, SimCmdHandler handler, const char *path)
{
    if (std::find(std::begin(refused_while_running), std::end(refused_while_running), handler) ==
        std::end(refused_while_running))
        return 0;
    GenericMachine *machine = select_machine(selector);
    if (!machine)
        for (GenericMachine *m = Quarn_Machine_List; m && !machine; m = m->next)
            if (running(m)) machine = m;
    if (!machine || !running(machine)) return 0;
    SIM_TCLPRINT(interpreter, "%s: machine %s is running; refused until it stops", path, machine->name);
    return 1;
}
