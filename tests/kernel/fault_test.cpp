// Faults on job stacks and job stack traces.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

#include "app/startup.h"
#include "kernel/fault.h"
#include "kernel/hooks/kernel_adapter.h"
#include "kernel_fixture.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"

// Frame-pointer functions for the trace tests; one exported (found by the dynamic loader), one
// local (found in the executable's own symbol table).
extern "C" __attribute__((noinline, optimize("no-omit-frame-pointer"))) void fault_test_traced_outer(void);

namespace
{

// Being kept out of line and built with a frame pointer gives this function a frame of its own,
// which the trace can report as number 0.
__attribute__((noinline, optimize("no-omit-frame-pointer"))) void traced_inner(void)
{
    tsim_calling_job_stack_trace();
    __asm__ volatile("" ::: "memory"); // not a tail call
}

// Only the address of this function is used: the symbol test looks up a point four bytes into its
// code. The asm statement hides x from the optimizer, so the body cannot be folded to a constant.
__attribute__((noinline)) int local_function(int x)
{
    __asm__ volatile("" : "+r"(x));
    return x * 3 + 1;
}

// Restores the stop word that fatal reports set.
class FaultTest : public KernelTest
{
  protected:
    void SetUp() override
    {
        saved_stop = stop_simulation;
        KernelTest::SetUp();
    }
    // The stop word is put back after the base class has finished, so a fatal report during its
    // teardown is undone too. Clearing the hook keeps it from answering faults of later tests.
    void TearDown() override
    {
        KernelTest::TearDown();
        stop_simulation = saved_stop;
        tsim_set_handler(nullptr);
    }
    uint32_t saved_stop = 0;
};

} // namespace

// Defined outside the unnamed namespace with C linkage, so the name is visible to the dynamic
// loader and is printed unmangled. The attributes on the declaration above apply here as well.
extern "C" void fault_test_traced_outer(void)
{
    traced_inner();
    __asm__ volatile("" ::: "memory");
}

namespace
{

// The third text has a blank instead of a tab and no final newline, and must still give 12. A text
// without the field counts as not traced and gives 0.
TEST(FaultSymbols, TracerPidOfAStatusText)
{
    const std::pair<const char *, int> cases[] = {
        {"Name:\tquarn\nTracerPid:\t0\nUid:\t1\n", 0},
        {"Name:\tquarn\nTracerPid:\t4711\nUid:\t1\n", 4711},
        {"TracerPid: 12", 12},
        {"Name:\tquarn\n", 0},
    };
    for (auto [text, pid] : cases)
        EXPECT_EQ(tsim_tracer_pid(text), pid) << text;
}

// Compares two ways of asking the same question, so the test holds both with and without a
// debugger attached.
TEST(FaultSymbols, DebuggerCheckAgreesWithTheProcessStatus)
{
    FILE *file = fopen("/proc/self/status", "r");
    ASSERT_NE(file, nullptr);
    // The buffer starts zeroed and the read leaves out its last byte, so the text is terminated
    // whatever its length.
    char text[8192] = {};
    fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    EXPECT_EQ(tsim_debugger_attached(), tsim_tracer_pid(text) != 0 ? 1 : 0);
}

TEST(FaultSymbols, FrameLinesNameTheSymbol)
{
    char buffer[32];
    struct Case {
        const char *name;
        void *address;
        std::string pattern;
    };
    auto address_text = [&](void *address) {
        snprintf(buffer, sizeof buffer, "%p", address);
        return std::string(buffer);
    };
    // One byte past the entry, so the lookup has to find the symbol that contains the address and
    // not one that starts exactly there.
    void *exported = reinterpret_cast<char *>(&fault_test_traced_outer) + 1;
    void *local = reinterpret_cast<char *>(&local_function) + 4;
    void *nowhere = reinterpret_cast<void *>(0x10);
    const Case cases[] = {
        {"exported", exported,
         "#3\t" + address_text(exported) + " in <fault_test_traced_outer>:.*kernel_test"},
        {"local", local, "#4\t" + address_text(local) + " in <.*local_function.* \\+ 0x4> "},
        {"no object", nowhere, "#5\t0x10 in < \\?\\?\\?\\?\\? > "},
    };
    // The patterns contain #3, #4 and #5, so the order of the table must match this running
    // number.
    int number = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SinkCapture out;
        tsim_print_frame_line(number++, c.address);
        EXPECT_TRUE(text_contains(out.text(), "FATAL ERROR: jobs : " + c.pattern + "\n")) << out.text();
    }
    // Frame lines are written as fatal errors, which set the stop word. This test has no FaultTest
    // fixture to restore it, so it is cleared by hand.
    stop_simulation = 0;
}

TEST_F(FaultTest, CallingJobTraceWalksTheFramePointers)
{
    SinkCapture out;
    spawn("traced", [] { fault_test_traced_outer(); });
    run();
    std::string text = out.text();
    // Frame 0 is the function that asked for the trace, not the tracing code itself. It is a local
    // symbol and so is printed with an offset, while the exported outer function is printed
    // without one.
    TextPattern inner("#0\t0x[0-9a-f]+ in <.*traced_inner.* \\+ 0x[0-9A-F]+> \n");
    TextPattern outer("#1\t0x[0-9a-f]+ in <fault_test_traced_outer>:");
    EXPECT_TRUE(inner.found_in(text)) << text;
    EXPECT_TRUE(outer.found_in(text)) << text;
    // Nothing outside a job.
    SinkCapture none;
    tsim_calling_job_stack_trace();
    EXPECT_EQ(none.text(), "");
}

// A hook that makes a protected page usable and claims the fault.
struct HookRecord {
    int signal = 0;
    void *address = nullptr;
    void *page = nullptr;
};
// Global because the hook is a plain function with no argument through which the test could pass
// its own data.
HookRecord hook_record;
// Records what it was called with, then repairs the cause. Once the page is writable the
// interrupted store is executed again and succeeds; a raised SIGFPE has nothing to repair and
// simply returns. The page field must be set before the fault.
int fixing_hook(int signal, siginfo_t *information, void *)
{
    hook_record.signal = signal;
    hook_record.address = get_fault_address(information);
    if (signal == SIGSEGV) mprotect(hook_record.page, 4096, PROT_READ | PROT_WRITE);
    return 1;
}

TEST_F(FaultTest, HookThatHandlesTheFaultContinuesSilently)
{
    ASSERT_TRUE(tsim_handlers_installed);
    struct Case {
        const char *name;
        bool in_job;
        int signal;
    };
    const Case cases[] = {
        {"job, SIGSEGV", true, SIGSEGV}, {"job, SIGFPE", true, SIGFPE}, {"no job, SIGSEGV", false, SIGSEGV}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hook_record = {};
        // Mapped without any access rights, so the first store to it is certain to fault.
        hook_record.page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(hook_record.page, MAP_FAILED);
        // Twelve bytes into the page, so that the address check below can tell the exact fault
        // address from the start of the page.
        auto *cell = static_cast<volatile int *>(hook_record.page) + 3;
        // The call returns the hook it replaces: none here, and fixing_hook when it is removed
        // after the fault.
        EXPECT_EQ(tsim_set_handler(fixing_hook), nullptr);
        SinkCapture out;
        // SIGFPE is raised rather than caused by a division, because a faulting division would be
        // executed again after the hook returned and would fault without end.
        auto fault = [&] {
            if (c.signal == SIGSEGV)
                *cell = 42;
            else
                raise(SIGFPE);
        };
        if (c.in_job) {
            spawn("translated", fault);
            run();
        } else {
            fault();
        }
        EXPECT_EQ(tsim_set_handler(nullptr), fixing_hook);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(hook_record.signal, c.signal);
        // Finding 42 in the cell shows that the store was really repeated after the hook, not
        // skipped.
        if (c.signal == SIGSEGV) {
            EXPECT_EQ(hook_record.address, (void *)cell);
            EXPECT_EQ(*cell, 42);
        }
        EXPECT_TRUE(tsim_handlers_installed);
        munmap(hook_record.page, 4096);
    }
}

TEST_F(FaultTest, StartUpSignalHandlersLeaveTheKernelsHandlersAlone)
{
    ASSERT_TRUE(tsim_handlers_installed);
    const int signals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGABRT, SIGTERM, SIGFPE, SIGILL, SIGTRAP, SIGSEGV};
    // Signal actions belong to the whole process, so the current ones are saved here and put back
    // at the end for the tests that follow.
    struct sigaction saved[std::size(signals)];
    for (size_t i = 0; i < std::size(signals); i++)
        sigaction(signals[i], nullptr, &saved[i]);
    Setup_Signal_Handlers(); // also what the start-up handler does after every signal
    for (int number : {SIGSEGV, SIGFPE}) {
        struct sigaction now;
        sigaction(number, nullptr, &now);
        // The flag says which of the two handler members is in use. They may share storage, so
        // sa_sigaction means something only when SA_SIGINFO is set.
        EXPECT_TRUE(now.sa_flags & SA_SIGINFO) << number;
        EXPECT_EQ(now.sa_sigaction, segv_handler) << number;
    }
    struct sigaction interrupt;
    sigaction(SIGINT, nullptr, &interrupt);
    EXPECT_EQ(interrupt.sa_handler, Sigusr); // the others are taken
    for (size_t i = 0; i < std::size(signals); i++)
        sigaction(signals[i], &saved[i], nullptr);
}

// A job starts with one usable stack page, and each touch of the next lower page faults once and
// makes that page usable. With the stack check flag on, each new maximum is reported.
TEST_F(FaultTest, GuardedStackGrowsPageByPageAndReportsNewMaxima)
{
    if (tsim_page_size() != 4096) GTEST_SKIP() << "the pages below are 4096 bytes";
    int saved_level = get_debug_flag(DEBUG_CATEGORY_STACK_CHECK);
    set_debug_flag(DEBUG_CATEGORY_STACK_CHECK, 1);
    SinkCapture out;
    spawn("grower", [&] {
        job_s *self = tsim_active_job;
        EXPECT_EQ(self->guarded_pages, 1u);
        char *top = self->stack + self->stack_size;
        // Pages are touched strictly in turn, counted from the top. For page 2 the write lands at
        // top - 8192 + 64, which is 64 bytes above the lower end of the second page.
        for (int page = 2; page <= 5; page++)
            *reinterpret_cast<volatile char *>(top - page * 4096 + 64) = 1;
        EXPECT_EQ(self->guarded_pages, 5u);
    });
    run();
    // Freed while the output is still being captured, so that whatever the kernel prints on its
    // way out is part of the text checked below. The pointer is cleared because the fixture's
    // kernel is gone.
    tsim_free(tsim);
    tsim = nullptr;
    set_debug_flag(DEBUG_CATEGORY_STACK_CHECK, saved_level);
    std::string text = out.text();
    size_t at = 0;
    for (int pages = 2; pages <= 5; pages++) {
        std::string line =
            "New stack fault usage maximum (" + std::to_string(pages) + " pages) by job 'grower'\n";
        // Each search starts behind the previous match, so the reports must come in the order 2,
        // 3, 4, 5 and not merely be present.
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << text;
        // each followed by the fault stack trace
        EXPECT_EQ(text.compare(found + line.size(), 43, "FATAL ERROR: jobs : Segmentation info> BP: "), 0);
        at = found + line.size();
    }
    EXPECT_NE(text.find("STACK Utilization. Total Stack Pages Used: 5, Observed Job Count: 1, Biggest Stack "
                        "Size: 5 (by Job: 'grower'), (Exec) Stack Pages: 16, Page Size: 4096\n"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------------------------
// Unrecoverable faults end the process.

__attribute__((noinline)) int recurse(int depth)
{
    // Each call takes at least 256 bytes of stack. Reading the volatile array after the recursive
    // call keeps the compiler from turning the recursion into a loop, which would never overflow.
    volatile char frame[256];
    frame[0] = (char)depth;
    if (depth == INT32_MAX) return 0; // never: the guard page comes first
    return recurse(depth + 1) + frame[0];
}

// An address no process maps.
volatile int *bad_address(uintptr_t value)
{
    // The pointer itself is volatile, so the compiler cannot see the constant behind it and has to
    // make the access as written.
    volatile int *volatile address = reinterpret_cast<volatile int *>(value);
    return address;
}

// Used as a fault hook that faults itself: the read of 0x10 raises SIGSEGV while the handler is
// still busy with the first signal.
int faulting_hook(int, siginfo_t *, void *)
{
    // The fault handler leaves SIGSEGV open while it runs; ThreadSanitizer runs every handler with
    // all signals blocked, where the fault would end the process before the handler saw it.
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
    return *bad_address(0x10);
}

// Base for tests whose process must die. EXPECT_EXIT runs its statement in a child process and
// matches the child's standard error, so handlers and kernel state changed in the statement do not
// reach the parent. The preparation therefore belongs inside the statement.
class FaultDeathTest : public FaultTest
{
  protected:
    void SetUp() override
    {
        // In this style the test binary is started again for each death test instead of just being
        // forked, so the child reaches the statement from a fresh start.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_THREAD__)
        // The handler of a fault that ends the process reads the symbol table and asks for a
        // debugger with library calls a signal handler should not make: ThreadSanitizer is told
        // not to report them in the dying processes these tests start (they see their environment).
        const char *options = getenv("TSAN_OPTIONS");
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned. An unset variable counts as empty.
        saved_options_ = options ? options : "";
        setenv("TSAN_OPTIONS", (saved_options_ + " report_signal_unsafe=0").c_str(), 1);
#endif
        FaultTest::SetUp();
    }
#if defined(__SANITIZE_THREAD__)
    void TearDown() override
    {
        FaultTest::TearDown();
        setenv("TSAN_OPTIONS", saved_options_.c_str(), 1);
    }
    std::string saved_options_;
#endif
    // The kernel's messages on the standard error, and the handlers installed over the default
    // actions (a sanitizer's own handlers would otherwise be what a give-up restores).
    void prepare(int signal_action)
    {
        // EXPECT_EXIT matches only the standard error, so the kernel's messages have to go there.
        Quarn_Output_File = stderr;
        signal(SIGSEGV, SIG_DFL);
        signal(SIGFPE, SIG_DFL);
        // Clearing the flag makes the next call install the handlers again, this time with the
        // default actions set above as the previous ones. Without this, a give-up would restore
        // whatever was there before.
        tsim_handlers_installed = 0;
        tsim_install_fault_handlers();
        tsim_set_signal_action(tsim, signal_action);
    }
    // Runs the body in a job.
    void die_in_job(const char *name, std::function<void()> body, int signal_action)
    {
        // Runs in the dying child, so in the tests here run() is not expected to return.
        prepare(signal_action);
        spawn(name, std::move(body));
        run();
    }
};

// The pattern also fixes the order: the overflow message, the unhandled signal, the registers, a
// trace whose frame 0 is in recurse, and the restored handler last. The access then faults again
// under the default action, which is what ends the process with SIGSEGV.
TEST_F(FaultDeathTest, StackOverflowIsReportedWithATraceAndEndsTheProcess)
{
    EXPECT_EXIT(
        die_in_job(
            "deep", [] { recurse(0); }, 1),
        testing::KilledBySignal(SIGSEGV),
        "Stack overflow in job 'deep'\n.*unhandled signal \\(11\\) in job 'deep'\n.*Segmentation info> "
        "BP: 0x[0-9a-f]+, SP: 0x[0-9a-f]+, IP: 0x[0-9a-f]+\n.*#0\t0x[0-9a-f]+ in <.*recurse.*Restored "
        "previous handler\\.\n");
}

// The only death test that passes signal action 0. It expects the debugger advice after the
// handler is restored, with the number of the original signal, 11, filled in.
TEST_F(FaultDeathTest, WithoutDebuggerCheckADefaultPreviousActionTrapsFirst)
{
    // SIGTRAP ignored: the faulting access then runs again under the restored default action.
    EXPECT_EXIT(
        {
            signal(SIGTRAP, SIG_IGN);
            die_in_job(
                "deep", [] { recurse(0); }, 0);
        },
        testing::KilledBySignal(SIGSEGV),
        "Restored previous handler\\.\n.*If you continue from here, the original signal will be "
        "raised\n.*You "
        "might want to do things like\n.*    handle 11 stop\n.*    handle 11 print\n.*before you continue\n");
}

// With no hook set, the signal is reported by its number, 8, and the process ends by SIGFPE
// itself, not by a signal of the handler's own.
TEST_F(FaultDeathTest, FloatingPointSignalWithoutHookIsUnhandled)
{
    EXPECT_EXIT(die_in_job(
                    "fpe", [] { raise(SIGFPE); }, 1),
                testing::KilledBySignal(SIGFPE),
                "job sig11_handler null\n.*unhandled signal \\(8\\) in job 'fpe'\n");
}

// The hook is set before the handlers are installed, and prepare() leaves it in place. SIGFPE
// enters the handler, the hook then faults at 0x10, and the process ends by the second signal,
// SIGSEGV, not by the first.
TEST_F(FaultDeathTest, FaultInsideTheHandlerGivesUp)
{
    EXPECT_EXIT(
        {
            tsim_set_handler(faulting_hook);
            die_in_job(
                "fpe", [] { raise(SIGFPE); }, 1);
        },
        testing::KilledBySignal(SIGSEGV),
        "Recursive segmentation fault in segv_handler on addres 0x10\\. Giving up\\.\n.*Segmentation info> "
        ".*Restored previous handler\\.\n");
}

// Calls prepare() directly instead of die_in_job, so no job is active at the time of the store.
// The message must name the address written, 0x18.
TEST_F(FaultDeathTest, FaultOutsideAnyJob)
{
    EXPECT_EXIT(
        {
            prepare(1);
            *bad_address(0x18) = 1;
        },
        testing::KilledBySignal(SIGSEGV),
        "no job sig11_handler null\n.*No tsim_active_job \\(or _proxy\\)\\. Segmentation fault on address "
        "0x18\n.*Segmentation info> ");
}

} // namespace
