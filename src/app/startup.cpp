// Process-wide initialisation and teardown, the signal handlers and the time limit.
#include "app/startup.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>
#include <tcl.h>
#include <x86intrin.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#if defined(__SANITIZE_THREAD__)
#include <ctime>
#include <thread>
#endif

#include "decode/decode_init.h"
#include "decode/decoder.h"
#include "exec/exec_init.h"
#include "interrupts/exception_table.h"
#include "memory/memory_map.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/run/run_control.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/hooks/console_output.h"
#include "runtime/message.h"
#include "runtime/psv.h"
#include "runtime/stop.h"
#include "runtime/tcl_eval.h"
#include "runtime/terminal.h"
#include "runtime/triggers.h"
#include "translator/turbo_callbacks.h"

namespace
{

struct SignalSetting {
    int number;
    const char *perror_text;
};

constexpr SignalSetting handled_signals[] = {
    {SIGINT, "signal(SIGINT)"},   {SIGQUIT, "signal(SIGQUIT)"}, {SIGPIPE, "signal(SIGPIPE)"},
    {SIGABRT, "signal(SIGABRT)"}, {SIGTERM, "signal(SIGTERM)"}, {SIGFPE, "signal(SIGFPE)"},
    {SIGILL, "signal(SIGILL)"},   {SIGTRAP, "signal(SIGTRAP)"},
};

// A SIGFPE or SIGSEGV handler installed by someone else (the event kernel's fault handler) is
// left in place: the start-up handler must not take those signals back.
bool foreign_handler_installed(int number)
{
    struct sigaction current = {};
    if (sigaction(number, nullptr, &current) != 0) return false;
    if (current.sa_flags & SA_SIGINFO) return current.sa_sigaction != nullptr;
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN && current.sa_handler != Sigusr;
}

// Ends the process as the signal's default action does, from its handler: the guest's console
// output that waits and the terminal as quarn found it first.
[[noreturn]] void end_by_signal(int signal_number)
{
    Console_Flush_All_At_End();
    Terminal_Restore();
    signal(signal_number, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    sigprocmask(SIG_UNBLOCK, &own, nullptr); // held off while its handler runs
    raise(signal_number);
    _exit(128 + signal_number);
}

void say(const char *text, size_t length)
{
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}

// An interrupt caught outside a run, and the number of runs begun when it came.
volatile sig_atomic_t interrupt_outside_run;
volatile unsigned long interrupt_runs_begun;

// Outside a run nothing looks at the stop word until the next run (which clears it): the first
// interrupt there only sets it (a run started next stops at once), a second one ends the process.
void end_on_second_interrupt(int signal_number)
{
    if (simulation_run_active) return;
    if (!interrupt_outside_run || interrupt_runs_begun != simulation_runs_begun) {
        interrupt_outside_run = 1;
        interrupt_runs_begun = simulation_runs_begun;
        return;
    }
    static const char text[] = "Second INTERRUPT Signal outside a run. Exiting\n";
    say(text, sizeof text - 1);
    end_by_signal(signal_number);
}

// How long a run that a termination request stopped may take to come back, in wall-clock seconds.
constexpr int TERMINATION_GRACE_SECONDS = 2;
// The run a termination request stopped (the number of runs begun when it came), 0 when none.
volatile sig_atomic_t termination_pending;
volatile unsigned long termination_run;

bool termination_run_goes_on()
{
    return termination_pending && simulation_run_active && termination_run == simulation_runs_begun;
}

// The grace is over: a run that still has not come back (a trigger's procedure or a model that
// loops without looking at the stop word) ends with the process.
void termination_overdue(int)
{
    if (!termination_run_goes_on()) {
        termination_pending = 0;
        return;
    }
    static const char text[] = "Caught TERM Signal: the run did not stop. Exiting\n";
    say(text, sizeof text - 1);
    end_by_signal(SIGTERM);
}

// A termination request ends the process at once outside a run, where nothing would look at the
// stop word. During a run it stops the run, and the process ends when a second request comes, or
// the grace passes, before the run has come back.
void terminate_or_stop_run()
{
    if (!simulation_run_active) end_by_signal(SIGTERM);
    if (termination_run_goes_on()) {
        static const char text[] = "Second TERM Signal during a run. Exiting\n";
        say(text, sizeof text - 1);
        end_by_signal(SIGTERM);
    }
    termination_run = simulation_runs_begun;
    termination_pending = 1;
    struct sigaction action = {};
    action.sa_handler = termination_overdue;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    struct itimerval grace = {};
    grace.it_value.tv_sec = TERMINATION_GRACE_SECONDS;
    setitimer(ITIMER_REAL, &grace, nullptr);
}

// The limit is the user's, not a fault of the simulator: the run ends with a status of its own
// rather than a core dump. Inside a run the run is stopped first and the process ends when it has,
// where a script's hooks may still write what the run measured; a run that has not stopped a
// second later ends at once.
void time_limit_expired(int)
{
    // Inside a run: where the first thread was, and its instruction when it runs untranslated.
    GenericMachine *machine = currentMachine;
    ThreadState *thread = machine && simulation_run_active ? GenericMachine__Thread(machine, 0) : nullptr;
    char text[128] = "Time Limit expired...";
    if (thread) {
        uint64_t pc = thread->PC.value;
        uint64_t word = 0;
        if ((thread->MSR.value & MSR_IR) == 0 && thread->memory_client) {
            Read_Mapped_Memory_Reg(thread->memory_client, pc, 4, &word, 0, 0);
            if (thread->MSR.value & MSR_LE) word = __builtin_bswap32((uint32_t)word);
            snprintf(text, sizeof text, "Time Limit expired... at PC 0x%016lX, instruction 0x%08X", (unsigned long)pc,
                     (unsigned)word);
        } else {
            snprintf(text, sizeof text, "Time Limit expired... at PC 0x%016lX", (unsigned long)pc);
        }
    }
    if (!thread || Sim_End_Requested()) Sim_End_Process_From_Signal(EXIT_STATUS_TIME_LIMIT, text);
    struct itimerval again = {};
    again.it_value.tv_sec = 1;
    setitimer(ITIMER_VIRTUAL, &again, nullptr);
    Sim_End_Process_After_Run(EXIT_STATUS_TIME_LIMIT, text);
}

} // namespace

void Prepare_Host_Heap(void)
{
    // The heap grows by this much beyond a request, and free memory at its top is given back only
    // past twice it. Blocks from 128 KB on keep mappings of their own (zeroed by the host, their
    // pages touched only where used).
    constexpr size_t STEP = 32u << 20;
    constexpr uintptr_t HUGE_PAGE = 2u << 20;
    constexpr size_t OWN_MAPPING = 128u << 10;
    mallopt(M_TOP_PAD, STEP);
    mallopt(M_TRIM_THRESHOLD, 2 * STEP);
    // One block larger than what the heap has free makes it grow now, by the pad (volatile: the
    // pair must not be optimised away).
    mallopt(M_MMAP_THRESHOLD, 4 * OWN_MAPPING);
    void *volatile probe = malloc(2 * OWN_MAPPING);
    free(probe);
    mallopt(M_MMAP_THRESHOLD, OWN_MAPPING);
    uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0));
    if (top < STEP + HUGE_PAGE) return; // no break heap of that size below (another allocator)
    uintptr_t first = (top - STEP + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (first + HUGE_PAGE >= top) return;
    madvise(reinterpret_cast<void *>(first), top - first, MADV_HUGEPAGE);
    // New blocks are cut from the low end of the free top: a block kept up to the first huge page
    // boundary makes the following ones start on huge pages (only its first bytes are touched).
    void *volatile start = malloc(4096);
    free(start);
    uintptr_t at = reinterpret_cast<uintptr_t>(start);
    [[maybe_unused]] static void *volatile filler = nullptr; // kept for the life of the process
    // Only a block cut from that free top (an allocator that grows the break heap) is padded.
    if (at >= top - STEP && at < first && first - at > 256) filler = malloc(first - at - 64);
}

void Setup_Signal_Handlers(void)
{
    for (const SignalSetting &setting : handled_signals) {
        if ((setting.number == SIGFPE || setting.number == SIGSEGV) &&
            foreign_handler_installed(setting.number))
            continue;
        if (signal(setting.number, Sigusr) == SIG_ERR) perror(setting.perror_text);
    }
}

// Runs in signal context: the stop bits are ORed atomically and the "SIM_STOP" trigger is left
// to the interpreter's next safe point. The warnings go to the silent general warning call.
void Sigusr(int signal_number)
{
    switch (signal_number) {
    case SIGINT:
        end_on_second_interrupt(signal_number);
        sim_warning(1, "Caught INTERRUPT Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_USER_INTERRUPT);
        break;
    case SIGQUIT:
        sim_warning(1, "Caught QUIT Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_USER_INTERRUPT);
        break;
    case SIGILL:
        sim_warning(1, "Caught ILLEGAL Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
        break;
    case SIGTRAP:
        sim_warning(1, "Caught TRAP Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
        break;
    case SIGABRT:
        sim_warning(1, "Caught ABORT Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
        break;
    case SIGFPE:
        sim_panic("Caught SIGFPE Signal");
    case SIGSEGV:
        sim_warning(1, "Caught SEGV Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
        break;
    case SIGPIPE:
        sim_warning(1, "Caught PIPE Signal. Ignoring");
        break;
    case SIGTERM:
        terminate_or_stop_run();
        sim_warning(1, "Caught TERM Signal. Stopping Simulation");
        Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
        break;
    case SIGCHLD:
        sim_warning(1, "Caught SIGCHLD Signal. Ignoring");
        break;
    default:
        sim_warning(1, "Caught Signal %d (unknown). Stopping Simulation", signal_number);
        Stop_The_Simulation_From_Signal(STOP_QUARN_ERROR);
        break;
    }
    Setup_Signal_Handlers();
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer holds an asynchronous signal until the thread it interrupts calls into the
// sanitizer's runtime, which a busy script loop never does: under it a watchdog thread also reads
// the process's CPU time and, a grace period after the timer signal was due, ends the run itself.
// It reads none of the guest's state, which another thread owns.
static void Watch_Time_Limit(int seconds)
{
    constexpr int GRACE_SECONDS = 5;
    std::thread([seconds] {
        for (;;) {
            timespec used = {};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            if (used.tv_sec >= seconds + GRACE_SECONDS)
                Sim_End_Process(EXIT_STATUS_TIME_LIMIT, "Time Limit expired...");
            timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }).detach();
}
#endif

void Arm_Time_Limit(void)
{
    if (time_limit <= 0) return;
#if defined(__SANITIZE_THREAD__)
    Watch_Time_Limit(time_limit);
#endif
    if (signal(SIGVTALRM, time_limit_expired) == SIG_ERR) perror("signal(SIGVTALRM)");
    struct itimerval timer = {};
    timer.it_interval.tv_sec = time_limit;
    timer.it_value.tv_sec = time_limit;
    int rc = setitimer(ITIMER_VIRTUAL, &timer, nullptr);
    if (rc != 0) sim_error("setitimer for %d seconds returned %d\n", time_limit, rc);
}

void Initialize_Quarn_Data_Structures(void)
{
    quarn_init_time = __rdtsc();
    Init_Debug_State();
    Global_Assoc_Trigger_Init();
    fast_init();
    turbo_init();
    Init_Instruction_Parameter_Table();
    (*Init_DecodeTable)();
    Init_PSV_Table();
    Init_GlobalExceptionPool();
    Init_ExceptionStructures();
    Stop_Async_Init();
    Setup_Signal_Handlers();
    Callback_Lists_Init();
}

void Quit_Quarn_Data_Structures(void)
{
    Quit_GlobalExceptionPool();
    Callback_Lists_Quit();
}

uint32_t get_quarn_version_info(void)
{
    return 0x01000202;
}

int SelectChannelCloseProc(void *, Tcl_Interp *)
{
    return 22;
}

int SelectChannelOutputProc(void *, const char *, int, int *)
{
    return 22;
}

void SelectChannelWatchProc(void *, int) {}
