// Faults on job stacks and job stack traces.
#include "kernel/fault.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include "kernel/hooks/kernel_adapter.h"
#include "kernel/job.h"

// Catches SIGSEGV and SIGFPE, and prints symbolic traces of job stacks. A fault enters
// segv_handler, which finds the job it belongs to and then opens another stack page, lets the
// thread's hook deal with it, or prints a trace and calls give_up. give_up puts back the handling
// that install saved and clears tsim_handlers_installed, so a later tsim_install_fault_handlers
// installs again. Traces follow the chain of saved frame pointers in walk_frames, and
// tsim_print_frame_line names each address through the dynamic loader or the single symbol table
// kept in image.
int tsim_handlers_installed = 0;
// Null in each new thread until tsim_set_handler runs there. A faulting instruction's signal is
// delivered to the thread that executed it, so segv_handler sees that thread's own hook.
thread_local tsim_fault_hook_fn sig11_handler;

namespace
{

// 128 KiB: the whole handler runs here, including the hook and the trace that grow_stack prints.
constexpr size_t ALTERNATE_STACK_SIZE = 0x20000;
alignas(64) char alternate_stack[ALTERNATE_STACK_SIZE];
bool alternate_stack_registered = false;
// The handling found at installation. Both are written after both sigaction calls have succeeded,
// so give_up can restore them as a pair.
struct sigaction previous_segv;
struct sigaction previous_fpe;

// 0 idle, 1 inside the fault handler, 2 given up.
thread_local int recursion_guard;

// Indexed with the REG_ constants of x86-64 Linux. The context is not checked here; callers must
// rule out null first.
inline const greg_t *registers(void *context)
{
    return static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
}

// ---------------------------------------------------------------------------------------------
// Installation

void install(job_s *, void *, void *, void *, void *)
{
    // A fault on a protected stack page leaves no room there for the signal frame, so the handler
    // needs a stack of its own. If registration fails the flag stays false and the next
    // installation tries again.
    if (!alternate_stack_registered) {
        stack_t stack = {};
        stack.ss_sp = alternate_stack;
        stack.ss_size = ALTERNATE_STACK_SIZE;
        if (sigaltstack(&stack, nullptr) != 0)
            perror("Error setting alternate signal stack");
        else
            alternate_stack_registered = true;
    }
    struct sigaction action = {};
    action.sa_sigaction = segv_handler;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO supplies the fault address and the registers that the handler works from. The
    // mask is empty, so a SIGFPE can still arrive while a SIGSEGV is being handled;
    // recursion_guard detects that.
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    struct sigaction old_segv, old_fpe;
    int result = sigaction(SIGSEGV, &action, &old_segv);
    if (result == 0) {
        // Both handlers are installed or neither: when the second call fails, the first is undone.
        result = sigaction(SIGFPE, &action, &old_fpe);
        if (result != 0) sigaction(SIGSEGV, &old_segv, nullptr);
    }
    if (result != 0) {
        tsim_print("Error setting signal handler: %d\n", result);
        return;
    }
    previous_segv = old_segv;
    previous_fpe = old_fpe;
    // A give-up leaves the guard non-zero, so a new installation must return this thread to idle.
    recursion_guard = 0;
    tsim_handlers_installed = 1;
}

// ---------------------------------------------------------------------------------------------
// Debugger check

// Reads the TracerPid of the process (raw system calls only: it may run while the faulting
// thread holds any lock).
void *debugger_check(void *)
{
    // Reads may come back short, so the loop goes on to end of file or 4095 bytes, which keeps one
    // byte for the terminator. The answer travels as the thread's result pointer: -1 when the file
    // cannot be opened, else 0 or 1.
    char text[4096];
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return reinterpret_cast<void *>(intptr_t{-1});
    size_t length = 0;
    for (;;) {
        ssize_t n = read(fd, text + length, sizeof(text) - 1 - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += (size_t)n;
        if (length == sizeof(text) - 1) break;
    }
    close(fd);
    text[length] = '\0';
    return reinterpret_cast<void *>(intptr_t{tsim_tracer_pid(text) != 0});
}

void print_debugger_advice(void)
{
    tsim_print("If you continue from here, the original signal will be raised\n");
    tsim_print("You might want to do things like\n");
    tsim_print("    handle 11 stop\n");
    tsim_print("    handle 11 print\n");
    tsim_print("before you continue\n");
}

// Restores the previous handling and re-raises the signal, or traps into a debugger.
void give_up(int signal, tsim_s *tsim)
{
    // The old handling must be back before the raise, or the signal would enter segv_handler
    // again. The signal being handled is blocked until the handler returns, so raise leaves it
    // pending and the restored handling receives it then.
    if (sigaction(SIGSEGV, &previous_segv, nullptr) != 0) perror("restoring segv");
    if (sigaction(SIGFPE, &previous_fpe, nullptr) != 0) perror("restoring fpe");
    tsim_print("Restored previous handler.\n");
    tsim_handlers_installed = 0;
    if (tsim && tsim->signal_action) {
        // A check that could not run (-1) counts as no debugger, so the signal is raised again
        // instead of trapping.
        if (tsim_debugger_attached() <= 0) {
            raise(signal);
            return;
        }
        print_debugger_advice();
        raise(SIGTRAP);
        return;
    }
    // On Linux sa_handler and sa_sigaction share storage, so this test also recognises a previous
    // handler that was installed with SA_SIGINFO.
    if (previous_segv.sa_handler != SIG_DFL) {
        raise(signal);
        return;
    }
    print_debugger_advice();
    raise(SIGTRAP);
}

// ---------------------------------------------------------------------------------------------
// The handler

// The running job; else the job a running service interrupted; else the job whose stack holds
// the stack pointer.
job_s *faulting_job(tsim_s *tsim, void *context)
{
    if (tsim_active_job) return tsim_active_job;
    if (tsim_active_proxy && tsim_active_proxy->is_service && tsim_active_proxy->interrupted)
        return tsim_active_proxy->interrupted;
    // This is the stack pointer of the interrupted code; the handler itself is on the alternate
    // stack. The range is half open: a stack at 0x10000 of size 0x4000 holds 0x13fff but not
    // 0x14000.
    auto sp = reinterpret_cast<uintptr_t>(get_fault_stack_pointer(context));
    auto holds = [sp](job_s *job) {
        auto base = reinterpret_cast<uintptr_t>(job->stack);
        return job->stack && sp >= base && sp < base + job->stack_size;
    };
    for (job_s *job = tsim->dynamic_head; job; job = job->dynamic_next)
        if (holds(job)) return job;
    for (job_s *job = tsim->static_head; job; job = job->static_next)
        if (holds(job)) return job;
    return nullptr;
}

// Makes the page holding the address usable; 1 when the access can be retried.
bool grow_stack(tsim_s *tsim, job_s *job, uintptr_t address, void *context)
{
    if (!job->guarded_pages) return false; // only guarded stacks grow
    // Rounds down to the page start, which requires a power-of-two page size: with 4096-byte
    // pages, 0x12345 becomes 0x12000.
    void *page = reinterpret_cast<void *>(address & ~(uintptr_t)(tsim->page_size - 1));
    if (mprotect(page, tsim->page_size, PROT_READ | PROT_WRITE) != 0) {
        tsim_print("can't un-protect @ %p", page);
        return false;
    }
    // walk_frames derives the lowest readable address from this count, so it must rise with each
    // page opened.
    job->guarded_pages++;
    auto &stats = tsim->stack_stats;
    // The maximum covers all jobs of the kernel, so a job that grows without passing it prints
    // nothing. strncpy does not terminate a name that fills the buffer, hence the explicit zero.
    if (job->guarded_pages > stats.biggest_pages) {
        stats.biggest_pages = job->guarded_pages;
        strncpy(stats.biggest_name, job_name(job), sizeof(stats.biggest_name) - 1);
        stats.biggest_name[sizeof(stats.biggest_name) - 1] = '\0';
        tsim_print("New stack fault usage maximum (%d pages) by job '%s'\n", (int)job->guarded_pages,
                   job_name(job));
        tsim_fault_stack_trace(tsim, job, context);
    }
    return true;
}

// 1 when the thread's hook handled the fault.
bool call_hook(int signal, siginfo_t *information, void *context)
{
    return sig11_handler && sig11_handler(signal, information, context) != 0;
}

} // namespace

// Returning makes the processor retry the faulting instruction. Paths that cured the fault
// therefore reset recursion_guard to 0 and return, while the rest end in give_up with the guard
// still set.
void segv_handler(int signal, siginfo_t *information, void *context)
{
    void *address = get_fault_address(information);
    tsim_s *tsim = tsim_current();
    // Each nested fault does less: the second prints its location without walking any stack, and a
    // later one goes straight to give_up, since the printing itself may be what faulted.
    if (recursion_guard == 1) {
        recursion_guard = 2;
        tsim_print("Recursive segmentation fault in segv_handler on addres %p. Giving up.\n", address);
        tsim_fault_print_location(context);
        give_up(signal, tsim);
        return;
    }
    if (recursion_guard == 2) {
        give_up(signal, tsim);
        return;
    }
    // Set before the job lists are searched, because following a damaged list can fault too.
    recursion_guard = 1;

    // A job is found only with a non-null tsim, so the code after the null check may use tsim
    // freely.
    job_s *job = tsim ? faulting_job(tsim, context) : nullptr;
    if (!job) {
        if (signal == SIGSEGV) {
            if (sig11_handler) {
                if (call_hook(SIGSEGV, information, context)) {
                    recursion_guard = 0;
                    return;
                }
                tsim_print("no job sig11_handler non-null");
            } else {
                tsim_print("no job sig11_handler null\n");
            }
            tsim_print("No tsim_active_job (or _proxy). Segmentation fault on address %p\n", address);
        } else {
            tsim_print("Received signal %d\n", signal);
        }
        tsim_fault_print_location(context);
        give_up(signal, tsim);
        return;
    }

    auto where = reinterpret_cast<uintptr_t>(address);
    auto base = reinterpret_cast<uintptr_t>(job->stack);
    // The accessed address decides here, not the stack pointer. With base 0x100000, size 0x10000
    // and 4 KiB pages, 0x100800 is an overflow, 0x105010 opens the page at 0x105000, and 0x110000
    // lies outside and goes to the hook.
    if (signal == SIGSEGV && job->stack && where >= base && where < base + job->stack_size) {
        // The lowest page is the guard page and is never opened. An overflow, like a page that
        // could not be opened, falls through to the trace and give_up without asking the hook.
        if (where < base + tsim->page_size) {
            tsim_print("Stack overflow in job '%s'\n", job_name(job));
        } else if (grow_stack(tsim, job, where, context)) {
            recursion_guard = 0;
            return;
        }
    } else if (signal == SIGSEGV || signal == SIGFPE) {
        // Inside a job the hook is offered both signals; with no job found it is offered SIGSEGV
        // alone.
        if (sig11_handler) {
            if (call_hook(signal, information, context)) {
                recursion_guard = 0;
                return;
            }
            tsim_print("job sig11_handler non-null");
        } else {
            tsim_print("job sig11_handler null\n");
        }
    } else {
        tsim_print("Not signal 11\n");
    }
    tsim_print("unhandled signal (%d) in job '%s'\n", signal, job_name(job));
    tsim_fault_stack_trace(tsim, job, context);
    give_up(signal, tsim);
}

void tsim_install_fault_handlers(void)
{
    if (tsim_handlers_installed) return;
    // The registration runs on an ordinary host stack even when a job creates the kernel.
    current_call(install, nullptr, nullptr, nullptr, nullptr);
}

tsim_fault_hook_fn tsim_set_handler(tsim_fault_hook_fn hook)
{
    tsim_fault_hook_fn previous = sig11_handler;
    sig11_handler = hook;
    return previous;
}

void tsim_set_signal_action(tsim_s *tsim, int action)
{
    if (tsim) tsim->signal_action = action;
}

void *get_fault_address(siginfo_t *information)
{
    return information ? information->si_addr : nullptr;
}

void *get_fault_stack_pointer(void *context)
{
    return context ? reinterpret_cast<void *>(registers(context)[REG_RSP]) : nullptr;
}

// Takes the first match and skips blanks, so "TracerPid:\t4321" gives 4321. The limit is tested
// before each multiplication, so the result is at most 999999999 and fits an int.
int tsim_tracer_pid(const char *status_text)
{
    const char *field = status_text ? strstr(status_text, "TracerPid:") : nullptr;
    if (!field) return 0;
    field += strlen("TracerPid:");
    while (*field == ' ' || *field == '\t')
        field++;
    int pid = 0;
    while (*field >= '0' && *field <= '9' && pid < 100000000)
        pid = pid * 10 + (*field++ - '0');
    return pid;
}

int tsim_debugger_attached(void)
{
    pthread_t thread;
    // The join waits for the answer, so this blocks until the check is done. Failing to create or
    // join the thread gives the same -1 as an unreadable status file.
    if (pthread_create(&thread, nullptr, debugger_check, nullptr) != 0) return -1;
    void *result = nullptr;
    if (pthread_join(thread, &result) != 0) return -1;
    return (int)reinterpret_cast<intptr_t>(result);
}

// ---------------------------------------------------------------------------------------------
// Symbols

namespace
{

// The object file read for its own symbol table, at most once per process.
struct SymbolImage {
    // Set as soon as a load starts, so it is also true after a failed one; test failed before
    // using the tables.
    bool loaded;
    bool failed; // for good
    char path[4096];
    // The whole file. symbols and strings point into this buffer, so it must live as long as they
    // are used.
    char *data;
    bool relocatable; // position-independent: symbol values are offsets from the load base
    const Elf64_Sym *symbols;
    size_t symbol_count;
    const char *strings;
    size_t strings_size;
} image;

bool fail_image(void)
{
    image.failed = true;
    return false;
}

bool load_image(const char *path)
{
    // Keeps the name as reported, not /proc/self/exe, because tsim_print_frame_line compares it
    // with the loader's name. The last byte is still zero from static initialisation, so a cut
    // name stays terminated.
    strncpy(image.path, path, sizeof(image.path) - 1);
    image.loaded = true;
    // The main program is reported under the name it was started with, which need not be a
    // path from here.
    const char *file = strcmp(path, program_invocation_name) == 0 ? "/proc/self/exe" : path;
    struct stat status;
    if (stat(file, &status) != 0) {
        tsim_print("Unable to stat image file : %s\n", path);
        return fail_image();
    }
    size_t size = (size_t)status.st_size;
    image.data = static_cast<char *>(TD_get_internal(tsim_current(), size + 1, __FILE__, __LINE__));
    if (!image.data) {
        tsim_print("Unable to malloc %d bytes to load file : %s\n", (int)size, path);
        return fail_image();
    }
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        tsim_print("Unable to open image file : %s\n", path);
        return fail_image();
    }
    size_t length = 0;
    while (length < size) {
        ssize_t n = read(fd, image.data + length, size - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += (size_t)n;
    }
    close(fd);
    if (length != size) {
        tsim_print("Unable to read entire file: %s\n", path);
        return fail_image();
    }
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.data);
    // The size test comes first so that a file shorter than an ELF header is rejected before any
    // header field is read.
    bool elf64 = size >= sizeof(Elf64_Ehdr) && memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
                 header->e_ident[EI_CLASS] == ELFCLASS64;
    int machine = size >= sizeof(Elf64_Ehdr) ? header->e_machine : 0;
    if (!elf64 || machine != EM_X86_64) {
        tsim_print("Found e_machine (target machine type) of %d instead of %d.\n", machine, EM_X86_64);
        return fail_image();
    }
    image.relocatable = header->e_type == ET_DYN;
    const Elf64_Shdr *sections = nullptr;
    size_t count = header->e_shnum;
    // Dividing the space left avoids an overflowing product: with 10000 bytes and a table at 9000,
    // at most 1000 / 64 = 15 headers fit.
    if (header->e_shentsize == sizeof(Elf64_Shdr) && header->e_shoff <= size &&
        count <= (size - header->e_shoff) / sizeof(Elf64_Shdr))
        sections = reinterpret_cast<const Elf64_Shdr *>(image.data + header->e_shoff);
    // The offset is compared first, so the subtraction cannot wrap below zero.
    auto inside = [size](const Elf64_Shdr &section) {
        return section.sh_offset <= size && section.sh_size <= size - section.sh_offset;
    };
    const Elf64_Shdr *symbols = nullptr;
    for (size_t i = 0; sections && i < count; i++)
        if (sections[i].sh_type == SHT_SYMTAB && inside(sections[i])) {
            symbols = &sections[i];
            break;
        }
    if (!symbols) {
        tsim_print("DID NOT FIND SYMBOL TABLE\n");
        return fail_image();
    }
    // For a symbol table, sh_link is the section index of its string table. It comes from the
    // file, so it is bounded before use.
    if (symbols->sh_link >= count || !inside(sections[symbols->sh_link])) {
        tsim_print("DID NOT FIND SYMBOL STRING TABLE\n");
        return fail_image();
    }
    const Elf64_Shdr &strings = sections[symbols->sh_link];
    image.symbols = reinterpret_cast<const Elf64_Sym *>(image.data + symbols->sh_offset);
    image.symbol_count = symbols->sh_size / sizeof(Elf64_Sym);
    image.strings = image.data + strings.sh_offset;
    image.strings_size = strings.sh_size;
    return true;
}

} // namespace

void tsim_fault_load_symbols(void)
{
    Dl_info info;
    if (image.loaded || image.failed) return;
    // The address of segv_handler identifies the object that contains this code, and that object
    // becomes the one image.
    if (dladdr(reinterpret_cast<void *>(&segv_handler), &info) && info.dli_fname) load_image(info.dli_fname);
}

void tsim_print_frame_line(int number, void *address)
{
    Dl_info info;
    // dladdr fails when the address lies in no loaded object, such as generated code or a damaged
    // return address.
    if (!dladdr(address, &info)) {
        tsim_fatal("#%d\t%p in < ????? > ", number, address);
        return;
    }
    if (info.dli_sname) {
        tsim_fatal("#%d\t%p in <%s>:%s", number, address, info.dli_sname, info.dli_fname);
        return;
    }
    const char *path = info.dli_fname ? info.dli_fname : "";
    if (!image.loaded && !image.failed) load_image(path);
    if (image.failed) {
        tsim_fatal("#%d\t%p in <%s + 0x%0X> ", number, address, "???", 0u);
        return;
    }
    const char *name = "????";
    unsigned offset = 0;
    if (strcmp(image.path, path) == 0) { // only the image read can be searched
        uintptr_t at = reinterpret_cast<uintptr_t>(address);
        // Example: load base 0x555555554000 and address 0x555555555139 give 0x1139; a function at
        // 0x1130 of size 0x20 contains it, so the line shows offset 0x9.
        if (image.relocatable) at -= reinterpret_cast<uintptr_t>(info.dli_fbase);
        for (size_t i = 0; i < image.symbol_count; i++) {
            const Elf64_Sym &symbol = image.symbols[i];
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_size == 0) continue;
            if (at < symbol.st_value || at - symbol.st_value >= symbol.st_size) continue;
            offset = (unsigned)(at - symbol.st_value);
            if (symbol.st_name < image.strings_size) {
                name = image.strings + symbol.st_name;
            } else {
                name = "BAD-STRING-INDEX";
                offset = 0;
            }
            break;
        }
    }
    tsim_fatal("#%d\t%p in <%s + 0x%0X> ", number, address, name, offset);
}

// ---------------------------------------------------------------------------------------------
// Traces

namespace
{

// Prints the return addresses of the frames from frame upwards, numbered from number, while
// the frames lie in the usable part of the job's stack and rise. Returns the next number.
int walk_frames(job_s *job, uintptr_t frame, int number)
{
    if (!job || !job->stack) return number;
    uintptr_t page = job->tsim->page_size;
    uintptr_t high = reinterpret_cast<uintptr_t>(job->stack) + job->stack_size;
    uintptr_t low = reinterpret_cast<uintptr_t>(job->stack) + page; // above the guard page
    // Pages below the opened ones are still protected, and reading them would fault again. With a
    // stack end of 0x110000, 4 KiB pages and 3 opened, low is 0x10d000.
    if (job->guarded_pages && job->guarded_pages * page < job->stack_size)
        low = high - job->guarded_pages * page; // the pages touched so far
    // A frame holds the caller's frame pointer and then the return address, so both words must fit
    // below high. Code built without frame pointers breaks the chain and ends or shortens the
    // trace.
    while (frame >= low && frame <= high - 2 * sizeof(uintptr_t) && frame % sizeof(uintptr_t) == 0) {
        auto *words = reinterpret_cast<const uintptr_t *>(frame);
        uintptr_t link = words[0], address = words[1];
        if (link && address) tsim_print_frame_line(number++, reinterpret_cast<void *>(address));
        // Callers lie at higher addresses, so a link that does not rise is damaged or the end.
        // Stopping here also keeps a looping chain from running forever.
        if (link <= frame) break;
        frame = link;
    }
    return number;
}

void list_traces(bool all, int number)
{
    tsim_s *tsim = tsim_current();
    if (!tsim) return;
    auto show = [](job_s *job, const char *kind) {
        // Other jobs are walked from the frame pointer in saved_frame; the active one gets just
        // this notice.
        if (job == tsim_active_job) {
            tsim_print("Trace for %s job (%d) '%s' cannot be shown for the active job.\n", kind, job->number,
                       job_name(job));
            return;
        }
        tsim_print("Trace for %s job (%d) '%s'\n", kind, job->number, job_name(job));
        tsim_job_stack_trace(job, nullptr);
    };
    for (job_s *job = tsim->dynamic_head; job; job = job->dynamic_next)
        if (all || job->number == number) show(job, "dynamic");
    for (job_s *job = tsim->static_head; job; job = job->static_next)
        if (all || job->number == number) show(job, "static");
}

} // namespace

void tsim_job_stack_trace(job_s *job, void *)
{
    if (!job) return;
    // A running job's saved frame is out of date, so it is replaced by this function's own frame.
    // The first line printed is then the return address into the caller.
    if (job == tsim_active_job) job->saved_frame = __builtin_frame_address(0);
    walk_frames(job, reinterpret_cast<uintptr_t>(job->saved_frame), 0);
    __asm__ volatile("" ::: "memory"); // the frame must outlive the walk: no tail call
}

void tsim_calling_job_stack_trace(void)
{
    job_s *job = tsim_active_job;
    if (!job) return;
    job->saved_frame = __builtin_frame_address(0);
    walk_frames(job, reinterpret_cast<uintptr_t>(job->saved_frame), 0);
    __asm__ volatile("" ::: "memory"); // the frame must outlive the walk: no tail call
}

void tsim_jobs_stack_trace(void)
{
    // The number is ignored when all jobs are listed.
    list_traces(true, 0);
}

void tsim_jobnum_stack_trace(int number)
{
    list_traces(false, number);
}

void tsim_fault_print_location(void *context)
{
    void *bp = nullptr, *sp = nullptr, *ip = nullptr;
    // Without a context the line is still printed, with three null pointers.
    if (context) {
        const greg_t *gregs = registers(context);
        bp = reinterpret_cast<void *>(gregs[REG_RBP]);
        sp = reinterpret_cast<void *>(gregs[REG_RSP]);
        ip = reinterpret_cast<void *>(gregs[REG_RIP]);
    }
    tsim_fatal("Segmentation info> BP: %p, SP: %p, IP: %p", bp, sp, ip);
}

void tsim_fault_stack_trace(tsim_s *, job_s *job, void *context)
{
    tsim_fault_print_location(context);
    if (!context) return;
    const greg_t *gregs = registers(context);
    // A jump through a null pointer leaves RIP at zero, so there is no instruction to name and the
    // trace ends after the location line.
    if (!gregs[REG_RIP]) return;
    tsim_print_frame_line(0, reinterpret_cast<void *>(gregs[REG_RIP]));
    // Return addresses are numbered from 1, after the faulting instruction. If the fault came
    // before the function set up its frame, RBP still belongs to the caller, whose own line is
    // then skipped. A null job prints no further frames.
    walk_frames(job, (uintptr_t)gregs[REG_RBP], 1);
}

// ---------------------------------------------------------------------------------------------
// Assertions

namespace
{

void report_text(const char *format, va_list arguments)
{
    char text[4096];
    // Longer text is cut to 4095 characters. The result is passed on as a "%s" argument, so
    // percent signs in it are not read as a format again.
    vsnprintf(text, sizeof(text), format, arguments);
    tsim_fatal("%s\n", text);
}

} // namespace

void current_assert(int condition, const char *file, int line, const char *format, ...)
{
    if (condition) return;
    tsim_fatal("Assertion failure in %s line %d:    \n", file, line);
    va_list arguments;
    va_start(arguments, format);
    report_text(format, arguments);
    va_end(arguments);
}

// Tests no condition: the caller has already decided. The argument list stays the caller's to end,
// and it must not be read again after this call.
void simple_assert_failure(const char *format, va_list arguments)
{
    tsim_fatal("Assertion failure:\n");
    report_text(format, arguments);
}
