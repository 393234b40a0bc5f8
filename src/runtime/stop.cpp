// Stop causes, run start and stop, debugger breakpoint hooks.
#include "runtime/stop.h"

#include <tcl.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kernel/kernel_now.h"
#include "kernel/tsim.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/hooks/console_output.h"
#include "runtime/hooks/trace_end.h"
#include "runtime/message.h"
#include "runtime/terminal.h"
#include "runtime/triggers.h"

uint32_t stop_simulation = STOP_STARTUP;

const stop_cause_entry stop_sim_cause[] = {
    {STOP_STARTUP, "startup"},
    {STOP_USER_TCL, "user (tcl)"},
    {STOP_USER_INTERRUPT, "user interrupt"},
    {STOP_CYCLE_COUNT, "cycle count"},
    {STOP_INSTRUCTION_COUNT, "instruction count"},
    {STOP_QUARN_ERROR, "Quarn Error"},
    {STOP_GDB, "gdb"},
    {STOP_EXIT_SYSCALL, "exit syscall"},
    {STOP_MAIN_RETURNED, "Main program returned"},
    {STOP_MACHINE_RESET, "Machine Reset"},
    {STOP_NO_ACTIVITY, "No activity in 3 secs"},
    {STOP_OF_EXIT, "Open Firmware Exit"},
    {STOP_EVENT_QUEUE_EMPTY, "Event queue is empty"},
    {STOP_RTAS, "RTAS"},
    {STOP_CONTINUOUS_INTERRUPT, "Continuous Interrupt"},
    {STOP_MACHINE_CHECK, "Machine Check Stop"},
    {STOP_END_OF_TRACE, "End of trace file"},
    {STOP_INSTRUCTION_EXCEPTION, "Instruction caused exception"},
    {STOP_EXTERNAL_DRIVER, "External driver told us to stop"},
    {STOP_ATTN, "ATTN signal to service processor"},
    {STOP_COPROCESSOR, "Coprocessor requested stop"},
    {STOP_SIM_SUPPORT_EXIT, "Sim Support exit requested stop"},
    {STOP_NO_RUNNABLE_THREAD, "No thread can run"},
    {STOP_OS_TERM, "OS terminated"},
    {0, "not-stopped"},
};

namespace
{

constexpr size_t STOP_TEXT_SIZE = 512;
char stop_text[STOP_TEXT_SIZE];
int breakpoints_enabled = 0;
Tcl_AsyncHandler stop_async_handler = nullptr;
// Set while "SIM_STOP" runs: a stop requested by the trigger's own command (a fatal error, say)
// adds its causes but does not fire the trigger again.
bool firing_stop_trigger = false;

int fire_stop_trigger()
{
    if (firing_stop_trigger) return 0;
    firing_stop_trigger = true;
    int result = Assoc_Trigger_Fire(quarn_common.trigger_table, "SIM_STOP", "{ sim stop }");
    firing_stop_trigger = false;
    return result;
}

int stop_async_proc(ClientData, Tcl_Interp *, int code)
{
    fire_stop_trigger();
    return code;
}

} // namespace

namespace
{

// The texts of the causes set in the word, in table order, each followed by ", " (the last one too
// when `trailing`), into the buffer; appending stops at its end.
void write_causes(uint32_t word, char *buffer, size_t size, bool trailing)
{
    size_t used = 0;
    buffer[0] = '\0';
    for (const stop_cause_entry *row = stop_sim_cause; row->bit != 0; row++) {
        if (!(word & row->bit) || used >= size - 1) continue;
        const char *separator = used > 0 && !trailing ? ", " : "";
        int n = snprintf(buffer + used, size - used, "%s%s%s", separator, row->text, trailing ? ", " : "");
        used += n > 0 ? (size_t)n : 0;
        if (used > size - 1) used = size - 1;
    }
}

} // namespace

const char *SimStopText(void)
{
    uint32_t word = __atomic_load_n(&stop_simulation, __ATOMIC_RELAXED);
    if (word == 0) {
        snprintf(stop_text, sizeof stop_text, "not-stopped");
        return stop_text;
    }
    write_causes(word, stop_text, sizeof stop_text, true);
    return stop_text;
}

void SimStopCauseList(uint32_t bits, char *buffer, size_t size)
{
    if (size == 0) return;
    write_causes(bits, buffer, size, false);
}

int Stop_The_Simulation(uint32_t bits)
{
    __atomic_fetch_or(&stop_simulation, bits, __ATOMIC_SEQ_CST);
    SimStopText();
    return fire_stop_trigger();
}

void Stop_The_Simulation_From_Signal(uint32_t bits)
{
    __atomic_fetch_or(&stop_simulation, bits, __ATOMIC_SEQ_CST);
    if (stop_async_handler) Tcl_AsyncMark(stop_async_handler);
}

namespace
{
// The interpreter's thread: only there may its standard output channel be flushed.
// Read by the time-limit watchdog thread of sanitizer builds as well.
std::atomic<Tcl_ThreadId> interpreter_thread{};
std::atomic<bool> interpreter_thread_known{false};
} // namespace

void Stop_Async_Init(void)
{
    if (!stop_async_handler) stop_async_handler = Tcl_AsyncCreate(stop_async_proc, nullptr);
    interpreter_thread = Tcl_GetCurrentThread();
    interpreter_thread_known = true;
}

namespace
{

bool on_interpreter_thread()
{
    return interpreter_thread_known && Tcl_GetCurrentThread() == interpreter_thread;
}

void flush_interpreter_output()
{
    if (!on_interpreter_thread()) return;
    for (int which : {TCL_STDOUT, TCL_STDERR})
        if (Tcl_Channel channel = Tcl_GetStdChannel(which)) Tcl_Flush(channel);
}

// An ending that a signal handler (or the terminal's escape) asked for during a run, carried out
// when the run has stopped.
volatile sig_atomic_t ending_requested = 0;
int ending_status = 0;
char ending_text[1024];
const char *ending_prefix = "FATAL ERROR: ";
bool ending_hooks_run = false;

constexpr const char FATAL_PREFIX[] = "FATAL ERROR: ";
// The user's own ending (the terminal's escape) is no error.
constexpr const char USER_PREFIX[] = "quarn: ";

[[noreturn]] void end_process(int status, const char *prefix, const char *text, bool hooks)
{
    // What the script and the guest wrote so far comes first.
    if (hooks) {
        flush_interpreter_output();
        Console_Flush_All();
    } else {
        Console_Flush_All_At_End();
    }
    fflush(stdout);
    auto say = [&](FILE *file) {
        if (strcmp(prefix, FATAL_PREFIX) == 0)
            fprintf(file, "FATAL ERROR: %s\n", text);
        else
            fprintf(file, "%s%s\n", prefix, text);
        fflush(file);
    };
    say(stderr);
    if (Quarn_Output_File && Quarn_Output_File != stdout && Quarn_Output_File != stderr) say(Quarn_Output_File);
    // On the interpreter's thread and outside a signal handler the ending is a fatal error like
    // any other: the trace libraries finish their traces with what ran up to here, then its hooks
    // (a script's FATAL_ERROR trigger) run, and may write what the run measured, before the
    // process ends. An ending within them ends without them.
    if (hooks && on_interpreter_thread() && !ending_hooks_run) {
        ending_hooks_run = true;
        trc_finish_at_end();
        Callback_Run_Message_List(CALLBACK_FATAL_ERROR, text);
        flush_interpreter_output();
        Console_Flush_All();
        fflush(stdout);
        fflush(stderr);
    }
    // The terminal and standard input as quarn found them: no exit handler runs after this.
    Terminal_Restore();
    _exit(status);
}

void request_ending(int status, const char *prefix, const char *text)
{
    snprintf(ending_text, sizeof ending_text, "%s", text);
    ending_status = status;
    ending_prefix = prefix;
    ending_requested = 1;
    Stop_The_Simulation_From_Signal(STOP_USER_TCL);
}

} // namespace

void Sim_End_Process(int status, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    end_process(status, FATAL_PREFIX, text, true);
}

void Sim_End_Process_From_Signal(int status, const char *text)
{
    end_process(status, FATAL_PREFIX, text, false);
}

void Sim_End_Process_After_Run(int status, const char *text)
{
    request_ending(status, FATAL_PREFIX, text);
}

void Sim_Leave_After_Run(int status, const char *text)
{
    request_ending(status, USER_PREFIX, text);
}

void Sim_Leave_From_Thread(int status, const char *text)
{
    end_process(status, USER_PREFIX, text, false);
}

bool Sim_End_Requested(void)
{
    return ending_requested != 0;
}

void Sim_End_If_Requested(void)
{
    if (ending_requested) end_process(ending_status, ending_prefix, ending_text, true);
}

void Start_The_Simulation(void)
{
    __atomic_store_n(&stop_simulation, 0, __ATOMIC_SEQ_CST);
    Assoc_Trigger_Fire(quarn_common.trigger_table, "SIM_START", "{ sim start }");
}

int Sim_Enable_Breakpoints(int flag)
{
    int previous = breakpoints_enabled;
    breakpoints_enabled = flag;
    return previous;
}

void Sim_Breakpoint(void)
{
    if (!breakpoints_enabled) return;
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGUSR1, &ignore, &previous);
    raise(SIGUSR1); // an attached debugger stops here
    sigaction(SIGUSR1, &previous, nullptr);
}

void BreakPoint(const char *text)
{
    SIM_PRINT("%ldt: Reached BreakPoint %s\n", (long)current_kernel_now(), text);
}

void Sim_Quit(int code)
{
    // The terminal as the user had it (not a mode of quarn's choosing).
    Terminal_Restore();
    Tcl_Exit(code);
}
