// The "PPC_ProcessTree" table of the thread-level set: the selected thread's current guest
// process in the machine's process tree.
#include <tcl.h>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/language/selector.h"
#include "guest/process_tree.h"
#include "guest/sim_support.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "translator/trace_process.h"

// Reads and switches the guest process that the selected thread is running. Both handlers resolve
// the thread through the selector and reach the process tree through that thread's machine, where
// currentPID is indexed by thread number. One handler hands a new pid to PT_SetCurrentProcess, the
// other prints the thread's slot. The builder at the end binds both words to their handlers.
int PT_ProcessCurrentCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    ProcessTree *tree = thread->machine ? thread->machine->process_tree : nullptr;
    // A missing tree or pid array answers -1 with success, while an unselectable thread returns 1.
    if (!tree || !tree->currentPID) {
        SIM_TCLPRINT(interpreter, "%ld", -1L);
        return 0;
    }
    int32_t number = SimSupport_Thread_Number(thread);
    // A thread number outside 0 to PT_MAX_CORES - 1 reads slot 0, so the array is never indexed
    // beyond that range.
    if (number < 0 || number >= PT_MAX_CORES) number = 0;
    SIM_TCLPRINT(interpreter, "%ld", (long)tree->currentPID[number]);
    return 0;
}

int PT_ProcessSwitchCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    int ok = 0;
    int64_t pid = (int64_t)STRING2INT_rc(argv[1], &ok);
    if (!ok) return 1;
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    ProcessTree *tree = thread->machine ? thread->machine->process_tree : nullptr;
    // The pid is range-checked as a 64-bit value before the cast to mpid_t; only 0 to 32767 reach
    // the tree.
    if (tree && tree->machine && pid >= 0 && pid <= 0x7fff)
        PT_SetCurrentProcess(tree, SimSupport_Thread_Number(thread), (mpid_t)pid);
    TRC_SET_PID(pid);
    return 0;
}

SimCmdTable *build_ppc_ProcessTree_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("PPC_ProcessTree");
    add_simcommand(table, "switch", PT_ProcessSwitchCmd, "PT_ProcessSwitchCmd", 1, 0, "newpid");
    add_simcommand(table, "current", PT_ProcessCurrentCmd, "PT_ProcessCurrentCmd", 0, 0, nullptr);
    return table;
}
