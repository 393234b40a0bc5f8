// Thread control and interrupt injection commands.
#include "command/processor/thread_control_commands.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "command/machine/simtop.h"
#include "devices/interrupt_hook.h"
#include "interrupts/instruction_raisers.h"
#include "interrupts/interrupt_queue.h"
#include "interrupts/interrupt_raisers.h"
#include "mmu/machine_check.h"
#include "mmu/storage_interrupts.h"
#include "processor/hooks/hmi.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "processor/run/smt.h"
#include "processor/run/thread_run_state.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Subtype codes of the interrupts a user generates.
enum : int32_t {
    // Each code is passed as the last argument of its raiser. The page fault and segment fault
    // raisers below get no code from this list.
    EST_ALIGN_USER = 213,
    EST_ISI_USER = 225,
    EST_DSI_USER = 240,
    EST_DSI_WRITE_THRU_RESERVATION_USER = 241,
};

// Unreadable text and a literal zero both come back as 0, so this suits only callers for which 0
// is not a usable number, as with the interrupt source in PIC_InterruptExternal.
uint64_t number_word(const char *word)
{
    int ok = 0;
    uint64_t value = STRING2INT_rc(word, &ok);
    return ok ? value : 0;
}

// How a row raises its interrupt: on the thread, or on the temporary instruction.
using ThreadRaiser = void (*)(ThreadState *);
using InstructionRaiser = void (*)(IOPDesc *);

// Raises on a temporary instruction of the thread, moves the result to the thread's queue and
// reports.
int schedule(Selector *selector, Tcl_Interp *interpreter, char **argv, InstructionRaiser on_instruction,
             ThreadRaiser on_thread)
{
    // Without a thread the command ends here with 1, the Tcl error code, and nothing has been
    // raised yet.
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // The instruction record lives on this stack frame, so whatever a raiser leaves in it has to
    // be flushed to the thread before the function returns.
    IOPDesc iop;
    INITIAL_IOP(&iop, thread);
    // Set after INITIAL_IOP so that the address is 0 whatever the initialiser stores there; these
    // interrupts carry no address word.
    iop.data.ea = 0;
    // The two macros below each fill one of the raisers and pass null for the other, so one of
    // these two calls runs per command. The flush after them is shared by both kinds.
    if (on_instruction) on_instruction(&iop);
    if (on_thread) on_thread(thread);
    FlushException(&iop);
    SIM_TCLPRINT(interpreter, "Scheduled %s Interrupt", argv[0]);
    return 0;
}

// The Load/Store word: 1 for a store, 0 for a load, -1 (after the message) for anything else.
int store_flag(Tcl_Interp *interpreter, const char *word)
{
    // Only the first letter counts, in either case: "load", "L" and "l" all give 0, "Store" gives
    // 1. An empty word has '\0' here and falls through to the message. The cast to unsigned char
    // is needed because toupper is undefined for negative char values other than EOF.
    char c = (char)toupper((unsigned char)word[0]);
    if (c == 'L') return 0;
    if (c == 'S') return 1;
    SIM_TCLPRINT(interpreter, "Error: expected L(oad) or S(tore), got %s", word);
    return -1;
}

// A storage interrupt with a Load/Store word, and optionally an address word before it.
using StorageRaiser = void (*)(IOPDesc *, uint64_t address, uint32_t store);
// Both words are checked before a thread is selected or a record is built, so a mistyped command
// raises nothing. The address reaches the raiser twice, as iop.data.ea and as an argument; without
// an address word both are 0.
int storage_interrupt(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv, bool with_address,
                      StorageRaiser raiser)
{
    uint64_t address = 0;
    if (with_address) {
        char *end = nullptr;
        // Base 0 lets the prefix choose the radix: "0x100" is 256, "010" is 8 and "100" is 100.
        // The test below rejects a word with no digits, where end stays at its start, and one with
        // trailing text, such as "12zz", where end stops at the first 'z'.
        address = strtoull(argv[1], &end, 0);
        if (end == argv[1] || *end) {
            SIM_TCLPRINT(interpreter, "Error: reading address got 0x%016lX from %s", (unsigned long)address, argv[1]);
            return 1;
        }
    }
    // The direction is the last word in both forms: argv[1] when it stands alone, argv[2] when an
    // address comes before it.
    int store = store_flag(interpreter, argv[argc - 1]);
    if (store < 0) return 1;
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    IOPDesc iop;
    INITIAL_IOP(&iop, thread);
    // Has to follow INITIAL_IOP, which prepares the whole record, and come before the raiser, so
    // that the raiser sees the address in the record as well.
    iop.data.ea = address;
    raiser(&iop, address, (uint32_t)store);
    FlushException(&iop);
    SIM_TCLPRINT(interpreter, "Scheduled %s Interrupt", argv[0]);
    return 0;
}

// Defines a complete handler whose call is pasted into a lambda. The lambda must capture nothing,
// because it is converted to a plain function pointer; the call can therefore use only the
// parameter, which has to be spelled iop, and constants.
#define INSTRUCTION_INTERRUPT(handler, call)                                                               \
    int handler(Selector *selector, Tcl_Interp *interpreter, int, char **argv)                             \
    {                                                                                                      \
        return schedule(selector, interpreter, argv, [](IOPDesc *iop) { call; }, nullptr);                \
    }
// The same for raisers that work on the thread itself; here the pasted call has to name its
// parameter thread.
#define THREAD_INTERRUPT(handler, call)                                                                    \
    int handler(Selector *selector, Tcl_Interp *interpreter, int, char **argv)                             \
    {                                                                                                      \
        return schedule(selector, interpreter, argv, nullptr, [](ThreadState *thread) { call; });         \
    }

// Every handler made here also needs a row in the plain table of build_ppc_interruptCmd_table,
// which is where its command word is bound to it. Commas in a call are harmless to the macro
// because they sit inside the call's own parentheses.
THREAD_INTERRUPT(PPCInterruptDecrementer, interrupt_Decrementer(thread))
THREAD_INTERRUPT(PPCInterruptHV_Decrementer, interrupt_HV_Decrementer(thread))
THREAD_INTERRUPT(PPCInterruptSystemError, interrupt_System_Error(thread))
THREAD_INTERRUPT(PPCInterruptIPI, interrupt_IPI(thread))
THREAD_INTERRUPT(PPCInterruptPerfMonitor, interrupt_PerfMonitor(thread, 0))
THREAD_INTERRUPT(PPCInterruptSystemReset, interrupt_SystemReset(thread))
INSTRUCTION_INTERRUPT(PPCInterruptFPUnavailable, interrupt_FPUnavailable(iop))
INSTRUCTION_INTERRUPT(PPCInterruptHvSystemCall, interrupt_HvSystemCall(iop))
INSTRUCTION_INTERRUPT(PPCInterruptMER, interrupt_MER(iop))
INSTRUCTION_INTERRUPT(PPCInterruptIllegalInstruction, interrupt_IllegalInstruction(iop, "user generated"))
INSTRUCTION_INTERRUPT(PPCInterruptInstStorageG1, interrupt_InstStorage_ISI(iop, EST_ISI_USER))
INSTRUCTION_INTERRUPT(PPCInterruptPrivilegedInstruction, interrupt_PrivilegedInstruction(iop))
INSTRUCTION_INTERRUPT(PPCInterruptSystemCall, interrupt_SystemCall(iop))
INSTRUCTION_INTERRUPT(PPCInterruptTrapInstruction, interrupt_TrapInstruction(iop))
INSTRUCTION_INTERRUPT(PPCInterruptVMX_Assist, interrupt_VMX_Assist(iop))
INSTRUCTION_INTERRUPT(PPCInterruptVMXUnavailable, interrupt_VMXUnavailable(iop))
INSTRUCTION_INTERRUPT(PPCInterruptMachineCheck, interrupt_MachineCheck(iop, 0))
INSTRUCTION_INTERRUPT(PPCInterruptPreciseMachineCheck, interrupt_PreciseMachineCheck(iop))
INSTRUCTION_INTERRUPT(PPCInterruptHMI, interrupt_HMI(iop, iop->thread))

int PPCInterruptAlignmentException(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The lambda leaves the address parameter unnamed because this command takes no address word;
    // only the direction is passed on.
    return storage_interrupt(selector, interpreter, argc, argv, false, [](IOPDesc *iop, uint64_t, uint32_t store) {
        interrupt_AlignmentException(iop, 0, 0, store, EST_ALIGN_USER);
    });
}

int PPCInterruptDataStoragePageFault(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // The fault is raised for address 0, with the direction word as the only thing the user
    // chooses.
    return storage_interrupt(selector, interpreter, argc, argv, false, [](IOPDesc *iop, uint64_t, uint32_t store) {
        interrupt_DataStoragePageFault(iop, 0, store);
    });
}

int PPCInterruptDataStorageProtection(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return storage_interrupt(selector, interpreter, argc, argv, false, [](IOPDesc *iop, uint64_t, uint32_t store) {
        interrupt_DataStorageProtection(iop, 0, store, EST_DSI_USER);
    });
}

int PPCInterruptDSRsrvWWT(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // With true, argv[1] is read as the address and argv[2] as the direction, which is why the
    // table asks for two words for this command.
    return storage_interrupt(selector, interpreter, argc, argv, true,
                             [](IOPDesc *iop, uint64_t address, uint32_t store) {
                                 interrupt_DataStorageAccess(iop, address, store, EST_DSI_WRITE_THRU_RESERVATION_USER);
                             });
}

int PPCInterruptDataStorageSegmentFault(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return storage_interrupt(selector, interpreter, argc, argv, true,
                             [](IOPDesc *iop, uint64_t address, uint32_t store) {
                                 interrupt_DataStorageSegmentFault(iop, address, store, 0);
                             });
}

} // namespace

// Runs a number of instructions and leaves the count actually executed as the result. The selector
// decides the scope: from level 2 up a single thread is stepped, below that the whole machine runs
// until its instruction limit.
int PPC_Step(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc != 2) {
        SIM_TCLPRINT(interpreter, "Usage: %s {number of instrs}", argv[0]);
        return 1;
    }
    uint64_t n;
    if (!command_number(interpreter, argv[0], "{number of instructions}", argv[1], &n)) return 1;
    // n is unsigned, so zero is the one value this can catch, and the message can print a constant
    // 0. The command then goes on with one instruction instead of failing.
    if (n == 0) {
        SIM_TCLPRINT(interpreter, "Value (0x%016lX) was less than or equal to 0; treat as 1\n", 0UL);
        n = 1;
    }
    int level = what_selector_level(selector);
    if (level >= 2) {
        ThreadState *thread = select_thread(selector);
        if (!thread) return 1;
        // A thread that cannot run would never complete its instructions.
        if (!Thread_Can_Run(thread)) {
            SIM_TCLPRINT(interpreter, "%s: thread %s cannot run: it was never started (no program is loaded) or it "
                                      "was stopped",
                         argv[0], thread->name);
            return 1;
        }
        long executed = (long)ThreadState__Step(thread, n);
        // An interrupt fails the command as it fails "go": a script does not take the instructions
        // run so far for the ones asked.
        if (Report_User_Interrupt(interpreter, argv[0])) return 1;
        SIM_TCLPRINT(interpreter, "%ld", executed);
        return 0;
    }
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    if (Refuse_Run_Without_Threads(interpreter, machine, argv[0])) return 1;
    // instruction_count is a running total, so it has to be read before the run to report only
    // this command's share: 1000 before and 1050 after gives 50.
    uint64_t before = machine->instruction_count;
    // The limit has to be in place before the run starts, since GenericMachine__Run is given no
    // count of its own.
    StopAfterInstructions(machine, n);
    GenericMachine__Run(machine);
    if (Report_User_Interrupt(interpreter, argv[0])) return 1;
    SIM_TCLPRINT(interpreter, "%ld", (long)(machine->instruction_count - before));
    return 0;
}

// With a thread selected, only that thread is stalled and marked manually disabled; the processor
// is stalled as a whole only when the selector names no thread.
int PPC_stallCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    ProcessorState *processor = thread ? thread->processor : select_processor(selector);
    if (thread) {
        Thread_StallState(thread, "TCL command stall", STALL_TCL_COMMAND);
        Thread_Set_Manual_Disable(thread, 1);
        SIM_TCLPRINT(interpreter, "Thread %s stalled\n", thread->name);
    } else if (processor) {
        CPU_StallState(processor, "TCL command stall");
    } else {
        SIM_TCLPRINT(interpreter, "Must specify a processor");
        return 1;
    }
    // Reports the processor by its state after the stall, so a thread stall adds this line only if
    // its processor is not running at that point.
    if (processor && processor->x_cpuState != CPU_RUNNING) SIM_TCLPRINT(interpreter, "CPU %s stalled", processor->name);
    return 0;
}

// Reverses PPC_stallCmd: it clears the selected thread's manual disable, then sets the processor
// running, and the thread after it.
int PPC_configonCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (thread) Thread_Set_Manual_Disable(thread, 0);
    ProcessorState *processor = thread ? thread->processor : select_processor(selector);
    if (!processor) {
        SIM_TCLPRINT(interpreter, "Must specify a processor to config-on");
        return 1;
    }
    CPU_RunState(processor, "TCL command config-on");
    // A selector that names only a processor falls back to its first thread. A processor with no
    // threads ends in an error here, though it has already been set running above.
    if (!thread) thread = processor->num_threads ? &processor->threads[0] : nullptr;
    if (!thread) return 1;
    Thread_RunState(thread);
    SIM_TCLPRINT(interpreter, "CPU %s set running", thread->name);
    return 0;
}

// The address is parsed before the thread is selected, so a bad number starts nothing. If
// SMTA_Start_Thread returns 0 the command fails and the processor is left as it was.
int Start_Thread_Cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t pc;
    if (!command_number(interpreter, argv[0], "{PC_address}", argv[1], &pc)) return 1;
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    if (!SMTA_Start_Thread(thread, WAKE_START, pc)) return 1;
    // A thread started on a processor that was never booted (another chip's, in a standalone run)
    // would wait for its processor forever: boot the processor with it.
    ProcessorState *processor = thread->processor;
    // Only a processor in the not-booted state is touched; one that was stalled on purpose keeps
    // its state when a thread is started on it.
    if (processor && processor->x_cpuState == CPU_NOT_BOOTED)
        CPU_RunState(processor, "TCL command start_thread");
    return 0;
}

int Stop_Thread_Cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // SMTA_Stop_Thread returns nonzero on success, while a Tcl command returns 0 for success, so
    // the result is inverted.
    return SMTA_Stop_Thread(thread) ? 0 : 1;
}

// Sends, raises or lowers an external interrupt source through the chip's interrupt handler hook.
// The chip and its hook are checked before the arguments, so without a hook that is set up even a
// badly formed command reports the missing handler.
int PIC_InterruptExternal(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    MCM *chip = select_mcm(selector);
    if (!chip) {
        SIM_TCLPRINT(interpreter, "%s: No MCM defined", argv[0]);
        return 1;
    }
    IntHandler *hook = chip->int_handler;
    if (!hook || !IntHandler__isSetup(hook)) {
        SIM_TCLPRINT(interpreter, "%s: Interrupt handler is not setup", argv[0]);
        return 1;
    }
    if (argc != 3) {
        SIM_TCLPRINT(interpreter, "Usage: %s {msi|raise|lower} <isrc>", argv[0]);
        return 1;
    }
    // number_word returns 0 for text it cannot read, so the one test below turns away both "0" and
    // "abc" with the same message.
    uint64_t source = number_word(argv[2]);
    if (source == 0) {
        SIM_TCLPRINT(interpreter, "%s: isrc is out of range: %s", argv[0], argv[2]);
        return 1;
    }
    // The kind must match exactly, in lower case: "Raise" ends in the unknown type message, unlike
    // the Load/Store words, whose case is ignored.
    if (strcmp(argv[1], "msi") == 0) {
        IntHandler__Message(hook, 0, source);
    } else if (strcmp(argv[1], "raise") == 0) {
        IntHandler__Raise(hook, 0, source, "TCL_raise");
    } else if (strcmp(argv[1], "lower") == 0) {
        IntHandler__Lower(hook, 0, source);
    } else {
        SIM_TCLPRINT(interpreter, "%s: unknown interrupt type: %s", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

// Binds each command word to its handler. Commands that take arguments are added one by one with
// their usage text; those without go through the plain table.
SimCmdTable *build_ppc_interruptCmd_table(void *)
{
    SimCmdTable *t = Init_SimCmdTable("ppc_interrupt");
    constexpr const char *LOAD_STORE = "{Load|Store}";
    constexpr const char *DAR_LOAD_STORE = "{dar_value} {Load|Store}";
    // The first number counts the words after the command word: 2 here, matching the argc of 3
    // that PIC_InterruptExternal insists on.
    add_simcommand(t, "External", PIC_InterruptExternal, "PIC_InterruptExternal", 2, 0,
                   "{msi|raise|lower} <interrupt_source_number>");
    add_simcommand(t, "AlignmentException", PPCInterruptAlignmentException, "PPCInterruptAlignmentException", 1, 0,
                   LOAD_STORE);
    add_simcommand(t, "DataStoragePageFault", PPCInterruptDataStoragePageFault, "PPCInterruptDataStoragePageFault",
                   1, 0, LOAD_STORE);
    add_simcommand(t, "DataStorageProtection", PPCInterruptDataStorageProtection,
                   "PPCInterruptDataStorageProtection", 1, 0, LOAD_STORE);
    add_simcommand(t, "DataStorageReservationWithWriteThrough", PPCInterruptDSRsrvWWT, "PPCInterruptDSRsrvWWT", 2,
                   0, DAR_LOAD_STORE);
    add_simcommand(t, "DataStorageSegmentFault", PPCInterruptDataStorageSegmentFault,
                   "PPCInterruptDataStorageSegmentFault", 2, 0, DAR_LOAD_STORE);
    // Commands without arguments. A new one takes a row here and a handler from one of the two
    // macros above.
    static const struct {
        const char *word;
        SimCmdHandler handler;
        const char *name;
    } plain[] = {
        {"Decrementer", PPCInterruptDecrementer, "PPCInterruptDecrementer"},
        {"FPUnavailable", PPCInterruptFPUnavailable, "PPCInterruptFPUnavailable"},
        {"HV_Decrementer", PPCInterruptHV_Decrementer, "PPCInterruptHV_Decrementer"},
        {"HvSystemCall", PPCInterruptHvSystemCall, "PPCInterruptHvSystemCall"},
        {"MER", PPCInterruptMER, "PPCInterruptMER"},
        {"SystemError", PPCInterruptSystemError, "PPCInterruptSystemError"},
        {"IllegalInstruction", PPCInterruptIllegalInstruction, "PPCInterruptIllegalInstruction"},
        {"InstStorageG1", PPCInterruptInstStorageG1, "PPCInterruptInstStorageG1"},
        {"IPI", PPCInterruptIPI, "PPCInterruptIPI"},
        {"PerfMonitor", PPCInterruptPerfMonitor, "PPCInterruptPerfMonitor"},
        {"PrivilegedInstruction", PPCInterruptPrivilegedInstruction, "PPCInterruptPrivilegedInstruction"},
        {"SystemCall", PPCInterruptSystemCall, "PPCInterruptSystemCall"},
        {"TrapInstruction", PPCInterruptTrapInstruction, "PPCInterruptTrapInstruction"},
        {"VMX_Assist", PPCInterruptVMX_Assist, "PPCInterruptVMX_Assist"},
        {"VMXUnavailable", PPCInterruptVMXUnavailable, "PPCInterruptVMXUnavailable"},
        {"MachineCheck", PPCInterruptMachineCheck, "PPCInterruptMachineCheck"},
        {"PreciseMachineCheck", PPCInterruptPreciseMachineCheck, "PPCInterruptPreciseMachineCheck"},
        {"SystemReset", PPCInterruptSystemReset, "PPCInterruptSystemReset"},
        {"HMI", PPCInterruptHMI, "PPCInterruptHMI"},
    };
    // The words and names passed on are string literals, so their pointers stay valid after this
    // function returns.
    for (const auto &row : plain)
        add_simcommand(t, row.word, row.handler, row.name, 0, 0, "");
    return t;
}
