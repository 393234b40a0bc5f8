// Stop causes: one global word of cause bits ends a run; its causes as text; run start and stop
// with their "SIM_START"/"SIM_STOP" triggers; debugger breakpoint hooks; the exit routine.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    STOP_STARTUP = 0x1,
    STOP_USER_TCL = 0x2,
    STOP_CYCLE_COUNT = 0x4,
    STOP_INSTRUCTION_COUNT = 0x8,
    STOP_QUARN_ERROR = 0x10,
    STOP_GDB = 0x20,
    STOP_EXIT_SYSCALL = 0x40,
    STOP_MACHINE_RESET = 0x80,
    STOP_NO_ACTIVITY = 0x100,
    STOP_OF_EXIT = 0x200,
    STOP_EVENT_QUEUE_EMPTY = 0x400,
    STOP_RTAS = 0x800,
    STOP_USER_INTERRUPT = 0x1000,
    STOP_CONTINUOUS_INTERRUPT = 0x2000,
    STOP_MACHINE_CHECK = 0x8000,
    STOP_END_OF_TRACE = 0x10000,
    STOP_INSTRUCTION_EXCEPTION = 0x20000,
    STOP_ATTN = 0x40000,
    STOP_MAIN_RETURNED = 0x80000,
    STOP_EXTERNAL_DRIVER = 0x100000,
    STOP_COPROCESSOR = 0x200000,
    STOP_SIM_SUPPORT_EXIT = 0x400000,
    STOP_NO_RUNNABLE_THREAD = 0x800000,
    STOP_OS_TERM = 0x1000000, // the guest's operating system ended itself (RTAS os-term: a kernel's panic)
};

struct stop_cause_entry {
    uint32_t bit;
    const char *text;
};

// The stop word: 0 while running; "startup" (0x1) when the process starts. Change it only with
// Stop_The_Simulation / Start_The_Simulation (one atomic OR, also from signal handlers).
extern uint32_t stop_simulation;
// The causes in the order of the stop text, ended by {0, "not-stopped"}.
extern const stop_cause_entry stop_sim_cause[];

// ORs the bits into the stop word and fires "SIM_STOP"; 1 when the trigger ran successfully.
int Stop_The_Simulation(uint32_t bits);
// The same from a signal handler: one atomic OR; the "SIM_STOP" trigger is requested through
// Tcl's asynchronous handlers and runs at the interpreter's next safe point.
void Stop_The_Simulation_From_Signal(uint32_t bits);
// Creates the asynchronous handler used above (on the interpreter's thread, before any signal).
void Stop_Async_Init(void);
// Clears every cause and fires "SIM_START".
void Start_The_Simulation(void);
// The set causes, each followed by ", ", in table order ("not-stopped" when none); a static buffer.
const char *SimStopText(void);
// The causes of the bits in table order, joined by ", " (nothing after the last), for messages.
void SimStopCauseList(uint32_t bits, char *buffer, size_t size);
// Sets the breakpoint-hook flag; returns its previous value.
int Sim_Enable_Breakpoints(int flag);
// With the flag set, raises SIGUSR1 (ignored unless a debugger catches it).
void Sim_Breakpoint(void);
// Prints "<tick>t: Reached BreakPoint <text>".
void BreakPoint(const char *text);
// Puts the terminal and standard input back as quarn found them and leaves through Tcl's exit
// handlers.
[[noreturn]] void Sim_Quit(int code);
// Ends the process at once with the status, for an ending that is not the simulator's fault (a
// standalone program's unhandled interrupt, the time limit): the interpreter's pending output is
// flushed, "FATAL ERROR: <text>" goes to standard error (and to the output file of -o), and no exit
// handler runs, since the caller may be inside a run or a worker thread. On the interpreter's
// thread the loaded trace libraries first finish their traces with what ran (trc_finish_at_end),
// and the "fatal_error" callbacks run with the text (a script's FATAL_ERROR trigger writes what
// its run measured).
[[noreturn]] void Sim_End_Process(int status, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same from a signal handler, where no callback may run, with the text made.
[[noreturn]] void Sim_End_Process_From_Signal(int status, const char *text);
// From a signal handler during a run: the run is asked to stop, and the process ends as
// Sim_End_Process does once it has (Sim_End_If_Requested, after every run).
void Sim_End_Process_After_Run(int status, const char *text);
// The user's own ending, from the terminal's escape during a run: as Sim_End_Process_After_Run,
// with "quarn: <text>" on standard error in place of the fatal error (the "fatal_error" callbacks
// run all the same, so that a script writes what its run measured).
void Sim_Leave_After_Run(int status, const char *text);
// The same at once, from another thread than the interpreter's, when the run did not stop: no
// callback runs.
[[noreturn]] void Sim_Leave_From_Thread(int status, const char *text);
bool Sim_End_Requested(void);
void Sim_End_If_Requested(void);

// Exit statuses of those endings: a standalone program's fault ends like a process killed by the
// signal Linux would send it (128 + the signal number); the time limit of -T like a process that
// used up its CPU-time limit (128 + SIGXCPU).
constexpr int EXIT_STATUS_SIGNAL_BASE = 128;
constexpr int EXIT_STATUS_TIME_LIMIT = 152;
