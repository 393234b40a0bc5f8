// The Linux system-call emulation of standalone programs.
#include "isa/hooks/linux_syscall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/console.h"
#include "exec/standalone_exit.h"
#include "interrupts/hooks/trace_fault.h"
#include "isa/hooks/syscall_trigger.h"
#include "isa/semantics_helpers.h"
#include "memory/memory_map.h"
#include "mmu/ea_access.h"
#include "mmu/ea_copy.h"
#include "mmu/ea_zero_page.h"
#include "mmu/load_store_path.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/instruction_setters.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/value_ops.h"
#include "processor/run/run_control.h"
#include "processor/time/time_base.h"
#include "processor/time/time_domain.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/stop.h"

const syscall_info_entry syscall_info[SYSCALL_INFO_ROWS] = {
    {0, 0, "invalid"}, {1, 0, "exit"}, {2, 0, "fork"}, {3, 0, "read"}, {4, 0, "write"}, {5, 0, "open"},
    {6, 0, "close"}, {7, 0, "waitpid"}, {8, 0, "creat"}, {9, 0, "link"}, {10, 0, "unlink"}, {11, 0, "execve"},
    {12, 0, "chdir"}, {13, 0, "time"}, {14, 0, "mknod"}, {15, 0, "chmod"}, {16, 0, "lchown"},
    {17, 0, "break"}, {18, 0, "oldstat"}, {19, 0, "lseek"}, {20, 0, "getpid"}, {21, 0, "mount"},
    {22, 0, "umount"}, {23, 0, "setuid"}, {24, 0, "getuid"}, {25, 0, "stime"}, {26, 0, "ptrace"},
    {27, 0, "alarm"}, {28, 0, "oldfstat"}, {29, 0, "pause"}, {30, 0, "utime"}, {31, 0, "stty"},
    {32, 0, "gtty"}, {33, 0, "access"}, {34, 0, "nice"}, {35, 0, "ftime"}, {36, 0, "sync"}, {37, 0, "kill"},
    {38, 0, "rename"}, {39, 0, "mkdir"}, {40, 0, "rmdir"}, {41, 0, "dup"}, {42, 0, "pipe"}, {43, 0, "times"},
    {44, 0, "prof"}, {45, 0, "brk"}, {46, 0, "setgid"}, {47, 0, "getgid"}, {48, 0, "signal"},
    {49, 0, "geteuid"}, {50, 0, "getegid"}, {51, 0, "acct"}, {52, 0, "umount2"}, {53, 0, "lock"},
    {54, 0, "ioctl"}, {55, 0, "fcntl"}, {56, 0, "mpx"}, {57, 0, "setpgid"}, {58, 0, "ulimit"},
    {59, 0, "oldolduname"}, {60, 0, "umask"}, {61, 0, "chroot"}, {62, 0, "ustat"}, {63, 0, "dup2"},
    {64, 0, "getppid"}, {65, 0, "getpgrp"}, {66, 0, "setsid"}, {67, 0, "sigaction"}, {68, 0, "sgetmask"},
    {69, 0, "ssetmask"}, {70, 0, "setreuid"}, {71, 0, "setregid"}, {72, 0, "sigsuspend"},
    {73, 0, "sigpending"}, {74, 0, "sethostname"}, {75, 0, "setrlimit"}, {76, 0, "getrlimit"},
    {77, 0, "getrusage"}, {78, 0, "gettimeofday"}, {79, 0, "settimeofday"}, {80, 0, "getgroups"},
    {81, 0, "setgroups"}, {82, 0, "select"}, {83, 0, "symlink"}, {84, 0, "oldlstat"}, {85, 0, "readlink"},
    {86, 0, "uselib"}, {87, 0, "swapon"}, {88, 0, "reboot"}, {89, 0, "readdir"}, {90, 0, "mmap"},
    {91, 0, "munmap"}, {92, 0, "truncate"}, {93, 0, "ftruncate"}, {94, 0, "fchmod"}, {95, 0, "fchown"},
    {96, 0, "getpriority"}, {97, 0, "setpriority"}, {98, 0, "profil"}, {99, 0, "statfs"}, {100, 0, "fstatfs"},
    {101, 0, "ioperm"}, {102, 0, "socketcall"}, {103, 0, "syslog"}, {104, 0, "setitimer"},
    {105, 0, "getitimer"}, {106, 0, "stat"}, {107, 0, "lstat"}, {108, 0, "fstat"}, {109, 0, "olduname"},
    {110, 0, "iopl"}, {111, 0, "vhangup"}, {112, 0, "idle"}, {113, 0, "vm86"}, {114, 0, "wait4"},
    {115, 0, "swapoff"}, {116, 0, "sysinfo"}, {117, 0, "ipc"}, {118, 0, "fsync"}, {119, 0, "sigreturn"},
    {120, 0, "clone"}, {121, 0, "setdomainname"}, {122, 0, "uname"}, {123, 0, "modify_ldt"},
    {124, 0, "adjtimex"}, {125, 0, "mprotect"}, {126, 0, "sigprocmask"}, {127, 0, "create_module"},
    {128, 0, "init_module"}, {129, 0, "delete_module"}, {130, 0, "get_kernel_syms"}, {131, 0, "quotactl"},
    {132, 0, "getpgid"}, {133, 0, "fchdir"}, {134, 0, "bdflush"}, {135, 0, "sysfs"}, {136, 0, "personality"},
    {137, 0, "afs_syscall"}, {138, 0, "setfsuid"}, {139, 0, "setfsgid"}, {140, 0, "llseek"},
    {141, 0, "getdents"}, {142, 0, "newselect"}, {143, 0, "flock"}, {144, 0, "msync"}, {145, 0, "ready"},
    {146, 0, "writev"}, {147, 0, "getsid"}, {148, 0, "fdatasync"}, {149, 0, "_sysctl"}, {150, 0, "mlock"},
    {151, 0, "munlock"}, {152, 0, "mlockall"}, {153, 0, "munlockall"}, {154, 0, "sched_setparam"},
    {155, 0, "sched_getparam"}, {156, 0, "sched_setscheduler"}, {157, 0, "sched_getscheduler"},
    {158, 0, "sched_yield"}, {159, 0, "sched_get_priority_max"}, {160, 0, "sched_get_priority_min"},
    {161, 0, "sched_rr_get_interval"}, {162, 0, "nanosleep"}, {163, 0, "mremap"}, {164, 0, "setresuid"},
    {165, 0, "getresuid"}, {166, 0, "query_module"}, {167, 0, "poll"}, {168, 0, "nfsservctl"},
    {169, 0, "setresgid"}, {170, 0, "getresgid"}, {171, 0, "prctl"}, {172, 0, "rt_sigreturn"},
    {173, 0, "rt_sigaction"}, {174, 0, "rt_sigprocmask"}, {175, 0, "rt_sigpending"},
    {176, 0, "rt_sigtimedwait"}, {177, 0, "rt_sigqueueinfo"}, {178, 0, "rt_sigsuspend"}, {179, 0, "pread"},
    {180, 0, "pwrite"}, {181, 0, "chown"}, {182, 0, "getcwd"}, {183, 0, "capget"}, {184, 0, "capset"},
    {185, 0, "sigaltstack"}, {186, 0, "sendfile"}, {187, 0, "getpmsg"}, {188, 0, "putpmsg"},
    {189, 0, "vfork"}, {190, 0, "ugetrlimit"}, {191, 0, "invalid2"}, {192, 0, "mmap2"},
    {193, 0, "truncate64"}, {194, 0, "ftruncate64"}, {195, 0, "stat64"}, {196, 0, "lstat64"},
    {197, 0, "fstat64"}, {198, 0, "pciconfig_read"}, {199, 0, "pciconfig_write"},
    {200, 0, "pciconfig_iobase"}, {201, 0, "multiplexer"}, {202, 0, "getdents64"}, {203, 0, "pivot_root"},
    {204, 0, "fcntl64"}, {205, 0, "madvise"}, {206, 0, "mincore"}, {207, 0, "gettid"}, {208, 0, "tkill"},
    {209, 0, "setxattr"}, {210, 0, "lsetxattr"}, {211, 0, "fsetxattr"}, {212, 0, "getxattr"},
    {213, 0, "lgetxattr"}, {214, 0, "fgetxattr"}, {215, 0, "listxattr"}, {216, 0, "llistxattr"},
    {217, 0, "flistxattr"}, {218, 0, "removexattr"}, {219, 0, "lremovexattr"}, {220, 0, "fremovexattr"},
    {221, 0, "futex"}, {222, 0, "sched_setaffinity"}, {223, 0, "sched_getaffinity"}, {224, 0, "not assigned"},
    {225, 0, "tuxcall"}, {226, 0, "sendfile64"}, {227, 0, "io_setup"}, {228, 0, "io_destroy"},
    {229, 0, "io_getevents"}, {230, 0, "io_submit"}, {231, 0, "io_cancel"}, {232, 0, "set_tid_address"},
    {233, 0, "fadvise64"}, {234, 0, "exit_group"}, {235, 0, "lookup_dcookie"}, {236, 0, "epoll_create"},
    {237, 0, "epoll_ctl"}, {238, 0, "epoll_wait"}, {239, 0, "remap_file_pages"}, {240, 0, "timer_create"},
    {241, 0, "timer_settime"}, {242, 0, "timer_gettime"}, {243, 0, "timer_getoverrun"},
    {244, 0, "timer_delete"}, {245, 0, "clock_settime"}, {246, 0, "clock_gettime"}, {247, 0, "clock_getres"},
    {248, 0, "clock_nanosleep"}, {249, 0, "swapcontext"}, {250, 0, "tgkill"}, {251, 0, "utimes"},
    {252, 0, "statfs64"}, {253, 0, "fstatfs64"}, {254, 0, "fadvise64_64"}, {255, 0, "rtas"},
    {256, 0, "sys_debug_setcontext"}, {257, 0, "not assigned"}, {258, 0, "migrate_pages"}, {259, 0, "mbind"},
    {260, 0, "get_mempolicy"}, {261, 0, "set_mempolicy"}, {262, 0, "mq_open"}, {263, 0, "mq_unlink"},
    {264, 0, "mq_timedsend"}, {265, 0, "mq_timedreceive"}, {266, 0, "mq_notify"}, {267, 0, "mq_getsetattr"},
    {268, 0, "kexec_load"}, {269, 0, "add_key"}, {270, 0, "request_key"}, {271, 0, "keyctl"},
    {272, 0, "waitid"}, {273, 0, "ioprio_set"}, {274, 0, "ioprio_get"}, {275, 0, "inotify_init"},
    {276, 0, "inotify_add_watch"}, {277, 0, "inotify_rm_watch"}, {278, 0, "spu_run"}, {279, 0, "spu_create"},
    {280, 0, "pselect6"}, {281, 0, "ppoll"}, {282, 0, "unshare"}, {283, 0, "splice"}, {284, 0, "tee"},
    {285, 0, "vmsplice"}, {286, 0, "openat"}, {287, 0, "mkdirat"}, {288, 0, "mknodat"}, {289, 0, "fchownat"},
    {290, 0, "futimesat"}, {291, 0, "newfstatat"}, {292, 0, "unlinkat"}, {293, 0, "renameat"},
    {294, 0, "linkat"}, {295, 0, "symlinkat"}, {296, 0, "readlinkat"}, {297, 0, "fchmodat"},
    {298, 0, "faccessat"}, {299, 0, "get_robust_list"}, {300, 0, "set_robust_list"}, {301, 0, "move_pages"},
    {302, 0, "getcpu"}, {303, 0, "epoll_pwait"}, {304, 0, "utimensat"}, {305, 0, "signalfd"},
    {306, 0, "timerfd_create"}, {307, 0, "eventfd"}, {308, 0, "sync_file_range2"}, {309, 0, "fallocate"},
    {310, 0, "subpage_prot"}, {311, 0, "timerfd_settime"}, {312, 0, "timerfd_gettime"},
    {313, 0, "pfm_create_context"}, {314, 0, "pfm_write_pmcs"}, {315, 0, "pfm_write_pmds"},
    {316, 0, "pfm_read_pmds"}, {317, 0, "pfm_load_context"}, {318, 0, "pfm_start"}, {319, 0, "pfm_stop"},
    {320, 0, "pfm_restart"}, {321, 0, "pfm_create_evtsets"}, {322, 0, "pfm_getinfo_evtsets"},
    {323, 0, "pfm_delete_evtsets"}, {324, 0, "pfm_unload_context"}, {325, 0, "invalid-max"},
};

namespace
{

constexpr uint32_t SYSCALL_BUFFER = 4096;   // path buffers
constexpr uint32_t OUTPUT_PIECE = 1u << 16; // the most of a write or writev passed to the host at once
constexpr uint32_t STAT64_PATH = 1024;
constexpr uint32_t RECORD_WIMG_MARKER = 0xDEADBEEF;
constexpr uint32_t MMAP_SHARED_PRIVATE_MASK = 0xF; // the mapping type: shared (1), private (2), validated (3)
constexpr uint32_t MMAP_FIXED = 0x10;
constexpr uint32_t MMAP_ANONYMOUS = 0x20;
constexpr uint64_t PAGE_SIZE = 4096;
constexpr uint64_t OPEN_CREATE = 0100;
constexpr int32_t AT_WORKING_DIRECTORY = -100; // openat's descriptor of the working directory
constexpr int32_t IOV_MAX = 1024;              // the most vector entries one writev takes
constexpr uint64_t AT_EMPTY_PATH = 0x1000;     // newfstatat: the status of the descriptor itself
constexpr uint32_t IOCTL_TERMINAL_GROUP = 't'; // the type byte of the terminal requests (TCGETS, ...)

// Linux error numbers of the calls that fail with CR0[SO] set.
constexpr uint64_t ENOENT = 2;
constexpr uint64_t EIO = 5;
constexpr uint64_t ESRCH = 3;
constexpr uint64_t EBADF = 9;
constexpr uint64_t EAGAIN = 11;
constexpr uint64_t ENOMEM = 12;
constexpr uint64_t EFAULT = 14;
constexpr uint64_t EINVAL = 22;
constexpr uint64_t ENOTDIR = 20;
constexpr uint64_t ENOTTY = 25;
constexpr uint64_t EROFS = 30;
constexpr uint64_t ENAMETOOLONG = 36;
constexpr uint64_t EPIPE = 32;
constexpr uint64_t ENOSYS = 38;
constexpr uint64_t ETIMEDOUT = 110;
// The most one writev moves, as Linux caps it.
constexpr uint64_t MAX_RW_COUNT = 0x7FFFF000;
constexpr uint32_t CR0_SO = 0x10000000;
constexpr const char *SELF_EXE = "/proc/self/exe";
constexpr const char EXE_NAME[8] = {'/', 'e', 'x', 'e', 'n', 'a', 'm', 'e'};

int table_checked = 0;

enum : uint32_t {
    SYS_exit = 1,
    SYS_write = 4,
    SYS_open = 5,
    SYS_getpid = 20,
    SYS_getuid = 24,
    SYS_kill = 37,
    SYS_brk = 45,
    SYS_getgid = 47,
    SYS_geteuid = 49,
    SYS_getegid = 50,
    SYS_ioctl = 54,
    SYS_gettimeofday = 78,
    SYS_readlink = 85,
    SYS_mmap = 90,
    SYS_munmap = 91,
    SYS_fstat = 108,
    SYS_uname = 122,
    SYS_mprotect = 125,
    SYS_writev = 146,
    SYS_stat64 = 195,
    SYS_fstat64 = 197,
    SYS_gettid = 207,
    SYS_tkill = 208,
    SYS_futex = 221,
    SYS_set_tid_address = 232,
    SYS_exit_group = 234,
    SYS_tgkill = 250,
    SYS_openat = 286,
    SYS_newfstatat = 291,
};

// An address inside the machine's directly backed memory: its region index (address shifted by the
// region shift, as a 32-bit number) exists and the address lies between the region's bounds.
bool inside_memory(const GenericMachine *machine, uint64_t address)
{
    uint32_t index = (uint32_t)(address >> machine->memory_region_id_shift);
    if (index >= machine->memory_region_count || index >= MAX_MEMORY_REGIONS) return false;
    const MemoryRegionDesc &region = machine->memory_regions[index];
    return address >= region.start && address <= region.end;
}

// The Linux convention for a call's outcome: CR0[SO] clear for a result in GPR3, set with the
// error number in GPR3 for a failure.
void call_served(IOPDesc *iop)
{
    IOP_Write_CR_Bits(iop, CR0_SO, 0);
    CR_Mark_Written(iop, CR0_SO);
}

void call_failed(IOPDesc *iop, uint64_t error)
{
    SET_GPR(iop, 3, error);
    IOP_Write_CR_Bits(iop, CR0_SO, CR0_SO);
    CR_Mark_Written(iop, CR0_SO);
}

// In expect mode the program's standard streams are quarn's own: one that was closed when quarn
// started (the command language's start-up then opened /dev/null in its place) is a descriptor the
// program does not have.
bool stream_closed(int32_t fd)
{
    return useInline && Console_Standard_Stream_Closed_At_Start(fd);
}

// The descriptors a standalone program has: its standard streams (it opens nothing else). Only
// these reach the host's calls, on the simulator's own standard streams.
bool program_descriptor(int32_t fd)
{
    return fd >= 0 && fd <= 2 && !stream_closed(fd);
}

// Whether a call's buffer piece lies in the machine's memory. The program's addresses are
// physical while data relocation is off; addresses outside memory would otherwise reach the
// overflow agent's pages, which read as zeros. With relocation on the copies' translation answers.
bool in_program_memory(IOPDesc *iop, const GenericMachine *machine, uint64_t ea, uint32_t count)
{
    if (iop->thread->MSR.value & MSR_DR) return true;
    return count == 0 ||
           (ea + count - 1 >= ea && inside_memory(machine, ea) && inside_memory(machine, ea + count - 1));
}

// Guest bytes [ea, ea + count) into buffer: the number of bytes actually copied (the copy stops
// at the first byte that cannot be read).
uint32_t copy_guest_bytes(IOPDesc *iop, uint64_t ea, uint8_t *buffer, uint32_t count)
{
    const GenericMachine *machine = iop->thread->machine;
    uint32_t done = 0;
    while (done < count) {
        uint32_t piece = std::min<uint32_t>(count - done, 4096 - (uint32_t)((ea + done) & 0xFFF));
        if (in_program_memory(iop, machine, ea + done, piece) &&
            EA_copy_buffer_from_memory(iop, ea + done, buffer + done, piece)) {
            done += piece;
            continue;
        }
        // Find the bytes of the failing piece that can be read.
        while (done < count && in_program_memory(iop, machine, ea + done, 1) &&
               EA_copy_buffer_from_memory(iop, ea + done, buffer + done, 1))
            done++;
        break;
    }
    return done;
}

// Copies a record into guest memory; 0 when it does not lie in the program's memory (the copy
// itself lets writes to nowhere pass silently), so that the call fails with EFAULT unwritten.
int copy_record_to_guest(IOPDesc *iop, uint64_t ea, const void *record, uint32_t size)
{
    return in_program_memory(iop, iop->thread->machine, ea, size) &&
           EA_copy_buffer_to_memory(iop, ea, record, size);
}

// The program's output on descriptor 1 or 2: the bytes the host took, or minus the host's error
// number when it took none (EPIPE when the stream is a pipe that nobody reads any more). In expect
// mode the console is quarn's own standard output, written in the pieces the program wrote: the
// program's standard error then goes to quarn's standard error, so that the two stay apart as
// they would on a host. Otherwise both reach the console, which takes every byte. A write of no
// bytes on a host stream asks the host, whose answer it is.
int64_t program_output(ConsoleDevice *console, int32_t fd, const uint8_t *bytes, uint32_t count)
{
    if (fd == 2 && useInline) return Console_Standard_Error_Write(bytes, count);
    if (!console) return count;
    return Console_Write_Bytes(console, bytes, count);
}

// Linux ends a program that writes to a pipe nobody reads with SIGPIPE, whose default action ends
// the process; the emulation serves no signal calls, so the program cannot have ignored it. The
// run ends the same way, with the status a shell shows for that signal.
[[noreturn]] void end_by_broken_pipe(IOPDesc *iop, int32_t fd)
{
    const ThreadState *thread = iop->thread;
    trc_ending_instruction(iop, 1); // a trace of the run ends with this system call
    Sim_End_Process(EXIT_STATUS_SIGNAL_BASE + SIGPIPE,
                    "%s: the program wrote to its standard %s, a pipe that nobody reads any more: it ends "
                    "by SIGPIPE (%s), as under Linux",
                    thread->name ? thread->name : "", fd == 1 ? "output" : "error", strsignal(SIGPIPE));
}

// A number as the guest reads it: byte-reversed over its width for a little-endian data access.
uint64_t guest_order(IOPDesc *iop, uint64_t value, int width)
{
    return IOP_Data_Little_Endian(iop) ? Reverse_RegValue(value, width) : value;
}

// One field of a record: width, offset, value.
struct RecordField {
    int width;
    uint32_t offset;
    uint64_t value;
};

// Stores the fields at the record address as stores of the instruction (each translated like a
// store and able to raise its storage interrupts). 1 when every field was written, 0 when a store
// raised its interrupt, RECORD_OUTSIDE (nothing written) when the record does not lie in the
// program's memory.
constexpr int RECORD_OUTSIDE = -1;
int store_record(IOPDesc *iop, uint64_t address, const RecordField *fields, int count)
{
    uint32_t extent = 0;
    for (int i = 0; i < count; i++)
        extent = std::max(extent, fields[i].offset + (uint32_t)fields[i].width);
    if (!in_program_memory(iop, iop->thread->machine, address, extent)) return RECORD_OUTSIDE;
    AXD *data = &iop->data;
    data->wimg = RECORD_WIMG_MARKER;
    for (int i = 0; i < count; i++) {
        data->ea = address + fields[i].offset;
        data->orig_ea = data->ea;
        data->size = (int16_t)fields[i].width;
        int status = EA_Write_Memory_Reg_Part1(iop, 1);
        uint64_t value = guest_order(iop, fields[i].value, fields[i].width);
        uint32_t result = EA_Write_Memory_Reg_Part2(iop, value, 1, status);
        if (result != 0 && result != 4) return 0;
    }
    return 1;
}

// The host status of one of the simulator's descriptors; zeros when the host call fails.
struct stat host_status(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0) memset(&status, 0, sizeof status);
    return status;
}

int store_stat64(IOPDesc *iop, uint64_t address, const struct stat &s)
{
    const RecordField fields[] = {
        {2, 0, (uint64_t)s.st_dev & 0xFFFF},
        {4, 12, 0},
        {4, 16, (uint32_t)s.st_mode},
        {4, 20, (uint32_t)s.st_nlink},
        {4, 24, (uint32_t)s.st_uid},
        {4, 28, (uint32_t)s.st_gid},
        {2, 32, (uint64_t)s.st_rdev & 0xFFFF},
        {8, 44, (uint64_t)s.st_size},
        {4, 52, (uint32_t)s.st_blksize},
        {4, 56, (uint32_t)s.st_blocks},
        {4, 64, (uint32_t)s.st_atime},
        {4, 72, (uint32_t)s.st_mtime},
        {4, 80, (uint32_t)s.st_ctime},
        {8, 88, (uint64_t)s.st_ino},
    };
    return store_record(iop, address, fields, (int)(sizeof fields / sizeof fields[0]));
}

int store_fstat(IOPDesc *iop, uint64_t address, const struct stat &s, bool wide)
{
    if (wide) {
        const RecordField fields[] = {
            {8, 0, (uint64_t)s.st_dev},     {8, 8, (uint64_t)s.st_ino},      {8, 16, (uint64_t)s.st_nlink},
            {4, 24, (uint32_t)s.st_mode},   {4, 28, (uint32_t)s.st_uid},     {4, 32, (uint32_t)s.st_gid},
            {8, 40, (uint64_t)s.st_rdev},   {8, 48, (uint64_t)s.st_size},    {8, 56, (uint64_t)s.st_blksize},
            {8, 64, (uint64_t)s.st_blocks}, {8, 72, (uint64_t)s.st_atime},   {8, 88, (uint64_t)s.st_mtime},
            {8, 104, (uint64_t)s.st_ctime},
        };
        return store_record(iop, address, fields, (int)(sizeof fields / sizeof fields[0]));
    }
    const RecordField fields[] = {
        {4, 0, (uint32_t)s.st_dev},     {4, 4, (uint32_t)s.st_ino},     {4, 8, (uint32_t)s.st_nlink},
        {4, 12, (uint32_t)s.st_mode},   {4, 16, (uint32_t)s.st_uid},    {4, 20, (uint32_t)s.st_gid},
        {4, 24, (uint32_t)s.st_rdev},   {4, 28, (uint32_t)s.st_size},   {4, 32, (uint32_t)s.st_blksize},
        {4, 36, (uint32_t)s.st_blocks}, {4, 40, (uint32_t)s.st_atime},  {4, 48, (uint32_t)s.st_mtime},
        {4, 56, (uint32_t)s.st_ctime},
    };
    return store_record(iop, address, fields, (int)(sizeof fields / sizeof fields[0]));
}

// The status record of newfstatat, whole as Linux writes it (nanoseconds and unused words as well):
// the 144-byte stat of a 64-bit program, or the 104-byte stat64 of a 32-bit one.
int store_full_stat(IOPDesc *iop, uint64_t address, const struct stat &s, bool wide)
{
    if (wide) {
        const RecordField fields[] = {
            {8, 0, (uint64_t)s.st_dev},
            {8, 8, (uint64_t)s.st_ino},
            {8, 16, (uint64_t)s.st_nlink},
            {4, 24, (uint32_t)s.st_mode},
            {4, 28, (uint32_t)s.st_uid},
            {4, 32, (uint32_t)s.st_gid},
            {4, 36, 0},
            {8, 40, (uint64_t)s.st_rdev},
            {8, 48, (uint64_t)s.st_size},
            {8, 56, (uint64_t)s.st_blksize},
            {8, 64, (uint64_t)s.st_blocks},
            {8, 72, (uint64_t)s.st_atim.tv_sec},
            {8, 80, (uint64_t)s.st_atim.tv_nsec},
            {8, 88, (uint64_t)s.st_mtim.tv_sec},
            {8, 96, (uint64_t)s.st_mtim.tv_nsec},
            {8, 104, (uint64_t)s.st_ctim.tv_sec},
            {8, 112, (uint64_t)s.st_ctim.tv_nsec},
            {8, 120, 0},
            {8, 128, 0},
            {8, 136, 0},
        };
        return store_record(iop, address, fields, (int)(sizeof fields / sizeof fields[0]));
    }
    const RecordField fields[] = {
        {8, 0, (uint64_t)s.st_dev},
        {8, 8, (uint64_t)s.st_ino},
        {4, 16, (uint32_t)s.st_mode},
        {4, 20, (uint32_t)s.st_nlink},
        {4, 24, (uint32_t)s.st_uid},
        {4, 28, (uint32_t)s.st_gid},
        {8, 32, (uint64_t)s.st_rdev},
        {8, 40, 0},
        {8, 48, (uint64_t)s.st_size},
        {4, 56, (uint32_t)s.st_blksize},
        {4, 60, 0},
        {8, 64, (uint64_t)s.st_blocks},
        {4, 72, (uint32_t)s.st_atim.tv_sec},
        {4, 76, (uint32_t)s.st_atim.tv_nsec},
        {4, 80, (uint32_t)s.st_mtim.tv_sec},
        {4, 84, (uint32_t)s.st_mtim.tv_nsec},
        {4, 88, (uint32_t)s.st_ctim.tv_sec},
        {4, 92, (uint32_t)s.st_ctim.tv_nsec},
        {8, 96, 0},
    };
    return store_record(iop, address, fields, (int)(sizeof fields / sizeof fields[0]));
}

// A guest number of SIZE bytes in memory order: big-endian, or little-endian when MSR[LE] is set.
uint64_t iovec_field(const uint8_t *bytes, uint32_t size, bool little_endian)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; i++)
        value = (value << 8) | bytes[little_endian ? size - 1 - i : i];
    return value;
}

// How a call ended: its result is in GPR3 (CR0[SO] is cleared), it failed with an error number
// in GPR3 (CR0[SO] already set), or it stopped on a fatal error and leaves CR0 alone.
enum CallOutcome { CALL_SERVED, CALL_FAILED, CALL_STOPPED };

CallOutcome fail(IOPDesc *iop, uint64_t error)
{
    call_failed(iop, error);
    return CALL_FAILED;
}

// The outcome of a status call by how its record was stored: 0 in GPR3, EFAULT for a record
// outside the program's memory (as Linux), or stopped when a store raised its storage interrupt.
CallOutcome record_stored(IOPDesc *iop, int stored)
{
    if (stored == RECORD_OUTSIDE) return fail(iop, EFAULT);
    if (!stored) return CALL_STOPPED;
    SET_GPR(iop, 3, 0);
    return CALL_SERVED;
}

// What writing a range of the program's memory came to: the bytes written and, when that is not
// all of them, why (EFAULT at a byte that cannot be read, else the host's error number; 0 when the
// host took a piece only in part).
struct OutputResult {
    uint64_t written;
    uint64_t error;
};

// Writes [base, base + length) of the program's memory on descriptor 1 or 2 in pieces of the output
// buffer, each passed on to the host whole; stops at the first byte that cannot be read or that the
// host does not take. A pipe nobody reads any more ends the program (SIGPIPE).
OutputResult output_guest_bytes(IOPDesc *iop, ConsoleDevice *console, int32_t fd, uint64_t base,
                                uint64_t length)
{
    static thread_local std::vector<uint8_t> bytes;
    if (bytes.size() < OUTPUT_PIECE) bytes.resize(OUTPUT_PIECE);
    OutputResult result = {0, 0};
    while (result.written < length) {
        const uint32_t piece = (uint32_t)std::min<uint64_t>(length - result.written, OUTPUT_PIECE);
        const uint32_t copied = copy_guest_bytes(iop, base + result.written, bytes.data(), piece);
        if (copied == 0) {
            result.error = EFAULT;
            break;
        }
        const int64_t written = program_output(console, fd, bytes.data(), copied);
        if (written == -(int64_t)EPIPE) end_by_broken_pipe(iop, fd);
        if (written < 0) {
            result.error = (uint64_t)-written;
            break;
        }
        result.written += (uint64_t)written;
        if ((uint64_t)written < copied) break;
        if (copied < piece) {
            result.error = EFAULT;
            break;
        }
    }
    return result;
}

CallOutcome do_write(IOPDesc *iop, GenericMachine *machine)
{
    int32_t fd = (int32_t)iGET_GPR(iop, 3);
    uint64_t buffer = iGET_GPR(iop, 4);
    // The count is a size of the program's width; as Linux, one that is negative as a signed size
    // is an invalid argument.
    const bool wide = (iop->thread->MSR.value & MSR_SF) != 0;
    int64_t count = wide ? (int64_t)iGET_GPR(iop, 5) : (int64_t)(int32_t)iGET_GPR(iop, 5);
    if (fd != 1 && fd != 2) {
        sim_error("SYSCALL: write cannot handle fd == %d yet.", fd);
        return CALL_STOPPED;
    }
    if (stream_closed(fd)) return fail(iop, EBADF);
    if (count < 0) return fail(iop, EINVAL);
    ConsoleDevice *console = Get_Console(machine);
    if (count == 0) {
        // Linux answers a write of nothing with 0, or the error the stream gives even to that (a
        // full device).
        int64_t written = program_output(console, fd, nullptr, 0);
        if (written < 0 && written != -(int64_t)EPIPE) return fail(iop, (uint64_t)-written);
        SET_GPR(iop, 3, 0);
        return CALL_SERVED;
    }
    // The whole buffer, as Linux takes it, up to the most one call moves.
    OutputResult result =
        output_guest_bytes(iop, console, fd, buffer, std::min<uint64_t>((uint64_t)count, MAX_RW_COUNT));
    if (result.written == 0) return fail(iop, result.error ? result.error : EIO);
    SET_GPR(iop, 3, result.written);
    return CALL_SERVED;
}

// open, and openat (the C library's way to open): only "/dev/tty" is served (as standard output);
// the program has no file system, so any other path is one that does not exist (EROFS when it asks
// for a file to be made). As Linux, an unreadable path is EFAULT, one longer than 4095 characters
// ENAMETOOLONG, and openat's relative path from a descriptor other than the working directory's
// EBADF, or ENOTDIR for a standard stream.
CallOutcome do_open(IOPDesc *iop, bool at)
{
    char path[SYSCALL_BUFFER] = {};
    const int first = at ? 4 : 3; // the path's register; the flags follow it
    uint64_t address = iGET_GPR(iop, first), flags = iGET_GPR(iop, first + 1);
    const GenericMachine *machine = iop->thread->machine;
    if (!address || !in_program_memory(iop, machine, address, 1) ||
        !EA_copy_string_from_memory(iop, address, path, SYSCALL_BUFFER))
        return fail(iop, EFAULT);
    if (strlen(path) == SYSCALL_BUFFER - 1) {
        char next = 0;
        if (in_program_memory(iop, machine, address + SYSCALL_BUFFER - 1, 1) &&
            EA_copy_buffer_from_memory(iop, address + SYSCALL_BUFFER - 1, &next, 1) && next != 0)
            return fail(iop, ENAMETOOLONG);
    }
    if (at && path[0] != '/' && path[0] != '\0') {
        int32_t directory = (int32_t)iGET_GPR(iop, 3);
        if (directory != AT_WORKING_DIRECTORY)
            return fail(iop, program_descriptor(directory) ? ENOTDIR : EBADF);
    }
    if (strcmp(path, "/dev/tty") == 0) {
        sim_warning(1, "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning 1 (stdout)", path,
                    (unsigned)flags);
        SET_GPR(iop, 3, 1);
        return CALL_SERVED;
    }
    sim_warning(1, "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning -1", path, (unsigned)flags);
    return fail(iop, (flags & OPEN_CREATE) ? EROFS : ENOENT);
}

CallOutcome do_writev(IOPDesc *iop, GenericMachine *machine, bool little_endian)
{
    int32_t fd = (int32_t)iGET_GPR(iop, 3);
    uint64_t vector = iGET_GPR(iop, 4);
    int32_t entries = (int32_t)iGET_GPR(iop, 5);
    if (fd != 1 && fd != 2) {
        SET_GPR(iop, 3, ~0ull);
        sim_error("SYSCALL: writev cannot handle fd == %d yet.", fd);
        return CALL_STOPPED;
    }
    if (stream_closed(fd)) return fail(iop, EBADF);
    // As Linux: more entries than one call takes is an invalid argument, and nothing is written.
    if (entries > IOV_MAX || entries < 0) return fail(iop, EINVAL); // a negative count is a huge one to Linux
    ConsoleDevice *console = Get_Console(machine);
    if ((!console && !(fd == 2 && useInline)) || entries <= 0) {
        SET_GPR(iop, 3, 0);
        return CALL_SERVED;
    }
    // As Linux, the whole vector is read and checked before anything is written: an unreadable
    // vector is EFAULT, a length negative as a signed size EINVAL. An entry is an address and a
    // length of the program's width: two 64-bit words, or two 32-bit words with MSR[SF] clear.
    struct Segment {
        uint64_t base;
        int64_t length;
    };
    const uint32_t width = (iop->thread->MSR.value & MSR_SF) ? 8 : 4;
    std::vector<Segment> segments((size_t)entries);
    for (int32_t i = 0; i < entries; i++) {
        uint8_t entry[16];
        if (copy_guest_bytes(iop, vector + 2ull * width * (uint64_t)i, entry, 2 * width) != 2 * width)
            return fail(iop, EFAULT);
        uint64_t length = iovec_field(entry + width, width, little_endian);
        segments[(size_t)i] = {iovec_field(entry, width, little_endian),
                               width == 8 ? (int64_t)length : (int64_t)(int32_t)length};
        if (segments[(size_t)i].length < 0) return fail(iop, EINVAL);
    }
    // Each segment whole, in pieces of the output buffer; the call ends at the first byte that
    // cannot be read (EFAULT when nothing was written) or that the host refuses (its error when
    // nothing was written), and the result counts what was written.
    uint64_t total = 0;
    for (const Segment &segment : segments) {
        const uint64_t wanted = std::min<uint64_t>((uint64_t)segment.length, MAX_RW_COUNT - total);
        if (wanted == 0) {
            if (segment.length > 0) break;
            continue;
        }
        OutputResult result = output_guest_bytes(iop, console, fd, segment.base, wanted);
        if (result.written == 0 && result.error && result.error != EFAULT && total == 0)
            return fail(iop, result.error);
        total += result.written;
        if (result.written < (uint64_t)segment.length) break;
    }
    if (total == 0 &&
        std::any_of(segments.begin(), segments.end(), [](const Segment &g) { return g.length > 0; }))
        return fail(iop, EFAULT);
    SET_GPR(iop, 3, total);
    return CALL_SERVED;
}

// Whether a record at a physical address lies in the machine's memory.
bool physical_record_fits(const GenericMachine *machine, uint64_t address, uint64_t size)
{
    return address + size - 1 >= address && inside_memory(machine, address) &&
           inside_memory(machine, address + size - 1);
}

// gettimeofday: the time of day at the first address, the time zone (Greenwich, no daylight
// saving: two 4-byte zeros) at the second; as Linux, either may be null and is then left alone,
// and one outside memory is EFAULT.
CallOutcome do_gettimeofday(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    const GenericMachine *machine = thread->machine;
    uint64_t address = iGET_GPR(iop, 3), zone = iGET_GPR(iop, 4);
    bool wide = (iGET_MSR(iop) & MSR_SF) != 0;
    int width = wide ? 8 : 4;
    if (address) {
        if (!physical_record_fits(machine, address, 2 * (uint64_t)width)) return fail(iop, EFAULT);
        FreqSpec *clock = thread->processor ? thread->processor->core_freq : nullptr;
        uint64_t hz = clock ? evaluate_frequency_ratio(clock, nullptr) : 0;
        uint64_t seconds = 0, microseconds = 0;
        Syscall_Time_Of_Day(Thread_Current_Cycle(thread), hz, &seconds, &microseconds);
        Write_Mapped_Memory_Reg(thread->memory_client, address, width, guest_order(iop, seconds, width), 0);
        Write_Mapped_Memory_Reg(thread->memory_client, address + (uint64_t)width, width,
                                guest_order(iop, microseconds, width), 0);
    }
    if (zone) {
        if (!physical_record_fits(machine, zone, 8)) return fail(iop, EFAULT);
        Write_Mapped_Memory_Reg(thread->memory_client, zone, 8, 0, 0);
    }
    SET_GPR(iop, 3, 0);
    return CALL_SERVED;
}

// The break as the program last set it; the loader's mark until the program's first brk or mmap.
uint64_t program_break(const GenericMachine *machine)
{
    return machine->program_break ? machine->program_break : machine->loader_high_memory;
}

// Whether memory up to end (exclusive) stays below the stack's reserve: the room the loader kept at
// the top of memory for the program's stack and what it placed there (the argument vector). No
// break and no mapping reaches into it.
bool below_stack(const GenericMachine *machine, uint64_t end)
{
    return !machine->stack_floor || end <= machine->stack_floor;
}

// Whether [start, end) overlaps what the loader placed below the program's initial break: the
// program's image and its auxiliary vector.
bool over_program(const GenericMachine *machine, uint64_t start, uint64_t end)
{
    uint64_t lowest = machine->loader_lowest_address;
    return machine->break_floor && lowest < machine->break_floor && start < machine->break_floor &&
           end > lowest;
}

// Zeros [start, end) of memory, as a fresh anonymous mapping reads: whole pages in host memory at
// once, the code translated from their old bytes dropped (as the kernel clears pages, neither timed
// nor counted as the program's stores), a part of a page through the copy.
void zero_memory(IOPDesc *iop, uint64_t start, uint64_t end)
{
    static const uint8_t zeros[PAGE_SIZE] = {};
    uint64_t at = start;
    while (at < end) {
        const uint64_t whole = (at & (PAGE_SIZE - 1)) ? 0 : (end - at) / PAGE_SIZE;
        if (whole) {
            uint32_t pages =
                EA_zero_page_exception(iop->thread, at, (int32_t)std::min<uint64_t>(whole, 1u << 30), 0);
            if (pages) {
                at += (uint64_t)pages * PAGE_SIZE;
                continue;
            }
        }
        const uint64_t piece = std::min<uint64_t>(PAGE_SIZE - (at & (PAGE_SIZE - 1)), end - at);
        EA_copy_buffer_to_memory(iop, at, zeros, (uint32_t)piece);
        at += piece;
    }
}

uint64_t page_up(uint64_t address)
{
    return (address + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
}

// The ranges of its mappings the program gave back (machine->unmapped), kept ascending and joined
// where they meet. A table that cannot hold them all is left as it was (false): no range is ever
// forgotten, so that memory given back stays the program's to take again.
bool keep_unmapped(GenericMachine *machine, std::vector<AddressRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const AddressRange &a, const AddressRange &b) { return a.start < b.start; });
    std::vector<AddressRange> merged;
    for (const AddressRange &range : ranges) {
        if (range.start >= range.end) continue;
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    if (merged.size() > MAX_UNMAPPED_RANGES) return false;
    machine->unmapped_count = (uint32_t)merged.size();
    std::copy(merged.begin(), merged.end(), machine->unmapped);
    return true;
}

std::vector<AddressRange> unmapped_ranges(const GenericMachine *machine)
{
    return {machine->unmapped, machine->unmapped + std::min(machine->unmapped_count, MAX_UNMAPPED_RANGES)};
}

// [start, end) is in use again (the heap's, or a mapping's): no longer handed out. False, with
// nothing changed, when that would split a range of a full table.
bool unmapped_remove(GenericMachine *machine, uint64_t start, uint64_t end)
{
    std::vector<AddressRange> kept;
    for (const AddressRange &range : unmapped_ranges(machine)) {
        if (range.end <= start || range.start >= end) {
            kept.push_back(range);
            continue;
        }
        kept.push_back({range.start, start});
        kept.push_back({end, range.end});
    }
    return keep_unmapped(machine, kept);
}

// The lowest range given back that holds length bytes and ends at or below limit; 0 when none.
uint64_t unmapped_fit(const GenericMachine *machine, uint64_t length, uint64_t limit)
{
    for (const AddressRange &range : unmapped_ranges(machine))
        if (range.end - range.start >= length && range.start + length - 1 <= limit) return range.start;
    return 0;
}

// The first address from `from` on that lies in no range given back.
uint64_t past_unmapped(const GenericMachine *machine, uint64_t from)
{
    for (const AddressRange &range : unmapped_ranges(machine))
        if (range.start <= from && from < range.end) from = range.end;
    return from;
}

// brk: reports the break (0), or moves it to the address, which the result then holds. As Linux,
// a break below the program's initial break (into its own data), outside memory, into the stack's
// reserve, or one that would grow into memory that mmap handed out is refused with the program's
// unchanged break as the result (below the address asked for, which the C library reads as ENOMEM,
// or above it, which it takes as its break). Pages the heap gets back after a lower break read as
// zeros again, as Linux maps them afresh; memory given back is not handed out again by mmap.
void do_brk(IOPDesc *iop, GenericMachine *machine)
{
    uint64_t address = iGET_GPR(iop, 3), current = program_break(machine);
    if (address == 0 || address < machine->break_floor || !inside_memory(machine, address) ||
        !below_stack(machine, address) || (machine->mapping_floor && address > machine->mapping_floor)) {
        SET_GPR(iop, 3, current);
        return;
    }
    uint64_t reused = std::min(address, machine->loader_high_memory);
    uint64_t first_page = (current + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    if (reused > first_page) zero_memory(iop, first_page, reused);
    if (address > machine->loader_high_memory) machine->loader_high_memory = address;
    machine->program_break = address;
    // Pages given back that the heap now covers are the heap's: mmap no longer hands them out.
    unmapped_remove(machine, 0, page_up(address));
}

// Notes a mapping that lies above the break, from lowest on: the break may not grow past it.
void keep_break_below(GenericMachine *machine, uint64_t lowest)
{
    if (!machine->mapping_floor || lowest < machine->mapping_floor) machine->mapping_floor = lowest;
}

// mmap: pages the program gave back (munmap), cleared, the lowest that hold the mapping, else memory
// from the break, which rises past it; page-aligned and of whole pages. Only the
// program's own descriptors (its standard streams) can be mapped, and nothing is read from them.
// As Linux: an offset not on a page boundary, no length, or neither a shared nor a private mapping
// is EINVAL, a descriptor the program does not have EBADF, and a mapping that would end outside
// memory (or wrap the address space) or reach the stack's reserve ENOMEM; the break then stays. A
// fixed mapping (MAP_FIXED) lies at its page-aligned address or fails (ENOMEM over the program's
// image or the stack's reserve, which are not the program's to replace): anonymous memory there
// reads as zeros, and neither mmap nor brk hands that memory out again.
CallOutcome do_mmap(IOPDesc *iop, GenericMachine *machine)
{
    // A 32-bit program's address, length and offset are the low words of its registers, and every
    // mapping it gets lies in the low 4 GiB, which is all it addresses.
    const bool wide = (iop->thread->MSR.value & MSR_SF) != 0;
    const uint64_t width_mask = wide ? ~0ull : 0xFFFFFFFFull;
    uint64_t start = iGET_GPR(iop, 3) & width_mask, length = iGET_GPR(iop, 4) & width_mask;
    uint32_t protection = (uint32_t)iGET_GPR(iop, 5), flags = (uint32_t)iGET_GPR(iop, 6);
    int32_t fd = (int32_t)iGET_GPR(iop, 7);
    uint64_t offset = iGET_GPR(iop, 8) & width_mask;
    sim_warning(1, "mmap(start=0x%016lX, size=0x%016lX, prot=0x%08X, flags=0x%08X, fd=%d, offset=0x%016lX)",
                (unsigned long)start, (unsigned long)length, protection, flags, fd, (unsigned long)offset);
    const bool anonymous = (flags & MMAP_ANONYMOUS) != 0, fixed = (flags & MMAP_FIXED) != 0;
    if (offset & (PAGE_SIZE - 1)) return fail(iop, EINVAL);
    if (!anonymous && !program_descriptor(fd)) return fail(iop, EBADF);
    if (length == 0) return fail(iop, EINVAL);
    uint64_t pages = (length + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    if (pages < length) return fail(iop, ENOMEM);
    if (fixed && (start & (PAGE_SIZE - 1))) return fail(iop, EINVAL);
    uint64_t high = machine->loader_high_memory;
    // Pages the program gave back come first, the lowest that hold the mapping.
    const uint64_t reused = fixed ? 0 : unmapped_fit(machine, pages, width_mask);
    uint64_t base = fixed ? start : reused ? reused : page_up(high);
    uint64_t end = base + pages;
    if ((!fixed && !reused && base < high) || end < base || !inside_memory(machine, base) ||
        !inside_memory(machine, end - 1) || !below_stack(machine, end) ||
        (fixed && over_program(machine, base, end)) || (!wide && end - 1 > 0xFFFFFFFFull))
        return fail(iop, ENOMEM);
    uint32_t type = flags & MMAP_SHARED_PRIVATE_MASK;
    if (type < 1 || type > 3) return fail(iop, EINVAL);
    // As Linux when a mapping would make more areas than a process may have: ENOMEM, nothing
    // changed (a fixed mapping inside a range given back splits it).
    if (!unmapped_remove(machine, base, end)) return fail(iop, ENOMEM);
    uint64_t brk = program_break(machine);
    if (!machine->program_break) machine->program_break = brk;
    if (reused) {
        zero_memory(iop, base, end);
        keep_break_below(machine, base);
    } else if (fixed) {
        // Memory handed out before (the heap, earlier mappings) is cleared; above what was handed
        // out it has never been.
        if (anonymous) zero_memory(iop, base, std::min(end, std::max(high, base)));
        if (end > brk) keep_break_below(machine, std::max(base, brk));
        if (end > high) machine->loader_high_memory = end;
    } else {
        keep_break_below(machine, base);
        machine->loader_high_memory = end;
    }
    SET_GPR(iop, 3, base);
    return CALL_SERVED;
}

// futex, for a program whose threads the simulator did not start through clone: no thread ever
// sleeps in a wait, so a wake finds nobody (0 woken, nothing requeued). A wait whose word differs
// from the value answers EAGAIN. One whose word holds the value returns at once while another
// thread of the machine can run (a wake-up the caller must take as possibly spurious, so it looks at
// the word again); with no other thread nothing could change the word or wake it: a timed wait ends
// at its time-out (ETIMEDOUT), and a wait without one stops the run, which would otherwise wait for
// ever. The priority-inheritance operations answer ENOSYS, as a kernel without them does.
enum : uint32_t {
    FUTEX_WAIT = 0,
    FUTEX_WAKE = 1,
    FUTEX_REQUEUE = 3,
    FUTEX_CMP_REQUEUE = 4,
    FUTEX_WAKE_OP = 5,
    FUTEX_WAIT_BITSET = 9,
    FUTEX_WAKE_BITSET = 10,
    FUTEX_PRIVATE_FLAG = 128,
    FUTEX_CLOCK_REALTIME = 256,
};

// The 32-bit word of the program at the address, in its byte order; false when it cannot be read.
bool read_guest_word(IOPDesc *iop, uint64_t address, uint32_t *word)
{
    uint8_t bytes[4];
    if (copy_guest_bytes(iop, address, bytes, 4) != 4) return false;
    *word = (uint32_t)iovec_field(bytes, 4, IOP_Data_Little_Endian(iop) != 0);
    return true;
}

bool write_guest_word(IOPDesc *iop, uint64_t address, uint32_t word)
{
    uint8_t bytes[4];
    const bool little = IOP_Data_Little_Endian(iop) != 0;
    for (int i = 0; i < 4; i++)
        bytes[little ? i : 3 - i] = (uint8_t)(word >> (8 * i));
    return copy_record_to_guest(iop, address, bytes, 4);
}

// Whether a thread of the machine other than this one runs, or waits for an interrupt that will
// wake it: one that could change a futex word or wake a waiter.
bool another_thread_can_run(GenericMachine *machine, const ThreadState *self)
{
    for (uint32_t n = 0; n < machine->total_threads; n++) {
        const ThreadState *thread = GenericMachine__Thread(machine, (int32_t)n);
        if (thread && thread != self && Thread_Can_Run(thread)) return true;
    }
    return false;
}

int32_t twelve_bits_signed(uint32_t field)
{
    return (int32_t)(field << 20) >> 20;
}

// FUTEX_WAKE_OP's operation on the word at the second address (before the wakes, which find
// nobody), as Linux orders it: ENOSYS for an operation it does not know (the word unchanged),
// EFAULT for a word that cannot be read or written, then ENOSYS for a comparison it does not know,
// with the word already changed.
uint64_t futex_wake_op(IOPDesc *iop, uint64_t address, uint32_t encoded)
{
    uint32_t op = (encoded >> 28) & 0xF, compare = (encoded >> 24) & 0xF;
    int32_t argument = twelve_bits_signed((encoded >> 12) & 0xFFF);
    if (op & 8) { // FUTEX_OP_OPARG_SHIFT: the argument is a shift count
        argument = (int32_t)(1u << (argument & 31));
        op &= 7;
    }
    if (op > 4) return ENOSYS;
    uint32_t old = 0;
    if (!read_guest_word(iop, address, &old)) return EFAULT;
    const uint32_t operand = (uint32_t)argument;
    const uint32_t results[] = {operand, old + operand, old | operand, old & ~operand, old ^ operand};
    if (!write_guest_word(iop, address, results[op])) return EFAULT;
    return compare > 5 ? ENOSYS : 0;
}

// A futex word's address as Linux checks it before it uses the word: EINVAL off a 4-byte boundary,
// EFAULT outside the program's memory (no address the program could ever map, as an address
// outside a process's user space is to Linux); 0 when it may be used.
uint64_t futex_address_error(IOPDesc *iop, uint64_t address)
{
    if (address & 3) return EINVAL;
    uint32_t word = 0;
    return read_guest_word(iop, address, &word) ? 0 : EFAULT;
}

CallOutcome do_futex(IOPDesc *iop, GenericMachine *machine)
{
    const bool wide = (iop->thread->MSR.value & MSR_SF) != 0;
    const uint64_t width_mask = wide ? ~0ull : 0xFFFFFFFFull;
    const uint64_t address = iGET_GPR(iop, 3) & width_mask;
    const uint32_t op = (uint32_t)iGET_GPR(iop, 4), value = (uint32_t)iGET_GPR(iop, 5);
    const uint64_t timeout = iGET_GPR(iop, 6) & width_mask, address2 = iGET_GPR(iop, 7) & width_mask;
    const uint32_t value3 = (uint32_t)iGET_GPR(iop, 8);
    const uint32_t command = op & ~(FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME);
    const bool wait = command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET;
    // As Linux, the real-time clock is for the bitset wait alone (a plain wait's time-out is relative).
    if ((op & FUTEX_CLOCK_REALTIME) && command != FUTEX_WAIT_BITSET) return fail(iop, ENOSYS);
    // As Linux, a wait reads its time-out first: seconds and nanoseconds of the program's width.
    if (wait && timeout) {
        uint8_t bytes[16];
        const uint32_t width = wide ? 8 : 4;
        if (copy_guest_bytes(iop, timeout, bytes, 2 * width) != 2 * width) return fail(iop, EFAULT);
        const bool little = IOP_Data_Little_Endian(iop) != 0;
        int64_t seconds = (int64_t)iovec_field(bytes, width, little);
        int64_t nanoseconds = (int64_t)iovec_field(bytes + width, width, little);
        if (!wide) {
            seconds = (int32_t)seconds;
            nanoseconds = (int32_t)nanoseconds;
        }
        if (seconds < 0 || nanoseconds < 0 || nanoseconds >= 1000000000) return fail(iop, EINVAL);
    }
    const bool bitset = command == FUTEX_WAIT_BITSET || command == FUTEX_WAKE_BITSET;
    if (bitset && value3 == 0) return fail(iop, EINVAL);
    switch (command) {
    case FUTEX_WAIT:
    case FUTEX_WAIT_BITSET: {
        if (address & 3) return fail(iop, EINVAL);
        uint32_t word = 0;
        if (!read_guest_word(iop, address, &word)) return fail(iop, EFAULT);
        if (word != value) return fail(iop, EAGAIN);
        if (another_thread_can_run(machine, iop->thread)) break;
        if (timeout) return fail(iop, ETIMEDOUT);
        sim_error("SYSCALL: futex wait at 0x%016lX for the value %u it holds, with no other thread to change "
                  "it or to wake this one: the program would wait for ever",
                  (unsigned long)address, (unsigned)value);
        return CALL_STOPPED;
    }
    case FUTEX_WAKE:
    case FUTEX_WAKE_BITSET:
        if (uint64_t error = futex_address_error(iop, address)) return fail(iop, error);
        break;
    case FUTEX_REQUEUE:
    case FUTEX_CMP_REQUEUE: {
        // The counts to wake and to requeue (the latter in the time-out's register, as an int) may
        // not be negative; then both words' addresses are checked.
        if ((int32_t)value < 0 || (int32_t)(uint32_t)timeout < 0) return fail(iop, EINVAL);
        if (uint64_t error = futex_address_error(iop, address)) return fail(iop, error);
        if (uint64_t error = futex_address_error(iop, address2)) return fail(iop, error);
        if (command == FUTEX_REQUEUE) break;
        uint32_t word = 0;
        if (!read_guest_word(iop, address, &word)) return fail(iop, EFAULT);
        if (word != value3) return fail(iop, EAGAIN);
        break;
    }
    case FUTEX_WAKE_OP: {
        if (uint64_t error = futex_address_error(iop, address)) return fail(iop, error);
        if (uint64_t error = futex_address_error(iop, address2)) return fail(iop, error);
        if (uint64_t error = futex_wake_op(iop, address2, value3)) return fail(iop, error);
        break;
    }
    default:
        return fail(iop, ENOSYS);
    }
    SET_GPR(iop, 3, 0);
    return CALL_SERVED;
}

// munmap: the pages of [address, address + length) that lie among the program's mappings (from its
// break up to the high-memory mark) are given back, and a later mmap may hand them out again,
// reading as zeros. As Linux: an address off a page boundary, no length or a range that wraps is
// EINVAL, and pages that are not the program's mappings (its heap, its image, the stack's reserve)
// are left as they are while the call succeeds.
CallOutcome do_munmap(IOPDesc *iop, GenericMachine *machine)
{
    const bool wide = (iop->thread->MSR.value & MSR_SF) != 0;
    const uint64_t width_mask = wide ? ~0ull : 0xFFFFFFFFull;
    uint64_t start = iGET_GPR(iop, 3) & width_mask, length = iGET_GPR(iop, 4) & width_mask;
    uint64_t end = start + page_up(length);
    if ((start & (PAGE_SIZE - 1)) || length == 0 || page_up(length) < length || end < start ||
        end - 1 > width_mask)
        return fail(iop, EINVAL);
    uint64_t low = std::max(start, page_up(program_break(machine)));
    uint64_t high = std::min(end, machine->loader_high_memory & ~(PAGE_SIZE - 1));
    if (machine->stack_floor) high = std::min(high, machine->stack_floor);
    if (low < high) {
        // As Linux, which refuses an unmapping that would leave more areas than a process may have
        // (ENOMEM, nothing given back): a full table takes no range that joins none of its own.
        std::vector<AddressRange> ranges = unmapped_ranges(machine);
        ranges.push_back({low, high});
        if (!keep_unmapped(machine, ranges)) return fail(iop, ENOMEM);
        // The lowest mapping above the break may be gone: the break may grow up to the next.
        if (machine->mapping_floor) {
            uint64_t next = past_unmapped(machine, machine->mapping_floor);
            machine->mapping_floor = next < machine->loader_high_memory ? next : 0;
        }
    }
    SET_GPR(iop, 3, 0);
    return CALL_SERVED;
}

// newfstatat (the C library's fstat and stat): with an empty path and AT_EMPTY_PATH, the status of
// the descriptor, one of the program's standard streams (EBADF for any other, or one closed when
// quarn started), as the host gives it. As Linux, an unreadable path is EFAULT and an empty one
// without AT_EMPTY_PATH ENOENT. The program has no file system: the status of a named file is not
// served (ENOSYS).
CallOutcome do_newfstatat(IOPDesc *iop)
{
    const int32_t fd = (int32_t)iGET_GPR(iop, 3);
    const uint64_t path_address = iGET_GPR(iop, 4), address = iGET_GPR(iop, 5), flags = iGET_GPR(iop, 6);
    char first = 0;
    if (!path_address || copy_guest_bytes(iop, path_address, (uint8_t *)&first, 1) != 1)
        return fail(iop, EFAULT);
    if (first != 0) return fail(iop, ENOSYS);
    if (!(flags & AT_EMPTY_PATH)) return fail(iop, ENOENT);
    if (!program_descriptor(fd)) return fail(iop, EBADF);
    const bool wide = (iGET_MSR(iop) & MSR_SF) != 0;
    return record_stored(iop, store_full_stat(iop, address, host_status(fd), wide));
}

// ioctl: a terminal request (TCGETS, by which the C library's isatty asks, and the others of its
// group) on a standard stream that is no terminal on the host fails with ENOTTY, as Linux answers
// it; a descriptor the program does not have with EBADF. Other requests, and terminal requests on
// a terminal, are accepted and do nothing (the record a request would fill is left as it was).
CallOutcome do_ioctl(IOPDesc *iop)
{
    const int32_t fd = (int32_t)iGET_GPR(iop, 3);
    const uint64_t request = iGET_GPR(iop, 4);
    sim_warning(1, "ioctl(d=%ld, request=0x%016lX, argp=0x%016lX) NOT HANDLED", (long)iGET_GPR(iop, 3),
                (unsigned long)request, (unsigned long)iGET_GPR(iop, 5));
    if (!program_descriptor(fd)) return fail(iop, EBADF);
    if (((request >> 8) & 0xFF) == IOCTL_TERMINAL_GROUP && !isatty(fd)) return fail(iop, ENOTTY);
    SET_GPR(iop, 3, 0);
    return CALL_SERVED;
}

// kill, tkill and tgkill: the program is one process, number 1, whose threads all answer 1 to gettid;
// kill's 0 names its own process group. A signal it sends itself does what the signal's default
// action does, since the program can set no handler and block nothing (those calls are not served):
// nothing for SIGCHLD, SIGCONT, SIGURG and SIGWINCH and for signal 0 (which asks whether the
// target exists), and the end of the process with the status a shell shows for the signal for the
// rest (the C library's abort() sends SIGABRT: status 134). As Linux: a signal number above 64 or
// negative is EINVAL, as are tkill's and tgkill's numbers of 0 or less, and another process or
// thread is one that does not exist (ESRCH). The stop signals are not served (ENOSYS): nothing
// could continue the program.
CallOutcome do_signal(IOPDesc *iop, uint32_t number)
{
    const int32_t first = (int32_t)iGET_GPR(iop, 3), second = (int32_t)iGET_GPR(iop, 4);
    int32_t signal = second;
    bool self = false;
    if (number == SYS_kill) {
        self = first == 1 || first == 0;
    } else if (number == SYS_tkill) {
        if (first <= 0) return fail(iop, EINVAL);
        self = first == 1;
    } else {
        signal = (int32_t)iGET_GPR(iop, 5);
        if (first <= 0 || second <= 0) return fail(iop, EINVAL);
        self = first == 1 && second == 1;
    }
    if (signal < 0 || signal > 64) return fail(iop, EINVAL);
    if (!self) return fail(iop, ESRCH);
    switch (signal) {
    case 0:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
        SET_GPR(iop, 3, 0);
        return CALL_SERVED;
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return fail(iop, ENOSYS);
    default:
        break;
    }
    const ThreadState *thread = iop->thread;
    trc_ending_instruction(iop, 1); // a trace of the run ends with this system call
    Sim_End_Process(EXIT_STATUS_SIGNAL_BASE + signal,
                    "%s: the program sent itself signal %d (%s), which ends it, as under Linux for a "
                    "signal without a handler",
                    thread->name ? thread->name : "", (int)signal, strsignal(signal));
}

CallOutcome do_uname(IOPDesc *iop)
{
    uint64_t address = iGET_GPR(iop, 3);
    char record[325] = {};
    strcpy(record + 0, "Linux");
    strcpy(record + 65, "localhost");
    strcpy(record + 130, "2.6.32");
    strcpy(record + 195, "Quarn-System");
    strcpy(record + 260, "ppc");
    if (!copy_record_to_guest(iop, address, record, sizeof record)) return fail(iop, EFAULT);
    SET_GPR(iop, 3, 0);
    return CALL_SERVED;
}

} // namespace

int Syscall_Info_Check(const syscall_info_entry *table, int rows)
{
    int bad = 0;
    for (int i = 0; i < rows; i++) {
        if (table[i].id == i) continue;
        sim_error("syscall_info tables id (%d) differs from index(%d)", table[i].id, i);
        bad++;
    }
    return bad;
}

void Syscall_Time_Of_Day(uint64_t cycle, uint64_t hz, uint64_t *seconds, uint64_t *microseconds)
{
    *seconds = 0;
    *microseconds = 0;
    if (hz == 0) return;
    *seconds = cycle / hz;
    uint64_t per_microsecond = hz / 1000000;
    if (per_microsecond) *microseconds = (cycle - *seconds * hz) / per_microsecond;
}

int64_t HandleSystemCall(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    GenericMachine *machine = thread->machine;
    const bool little_endian = (thread->MSR.value & MSR_LE) != 0;

    if (!table_checked) {
        Syscall_Info_Check(syscall_info, SYSCALL_INFO_ROWS - 1);
        table_checked = 1;
    }

    const uint64_t number = iGET_GPR(iop, 0);
    Thread_sync_time(thread, "system-call");
    if (Trigger_Syscall__Check(machine, thread, number)) return 0;

    CallOutcome outcome = CALL_SERVED;
    // A 64-bit program's call number is the whole register (Linux knows none above 32 bits); a
    // 32-bit program's is its low word.
    const bool wide = (thread->MSR.value & MSR_SF) != 0;
    switch (wide && number > 0xFFFFFFFFull ? ~0u : (uint32_t)number) {
    case SYS_exit:
    case SYS_exit_group:
        // The program's exit status stays in GPR3 for whoever looks after the run.
        Stop_The_Simulation(STOP_EXIT_SYSCALL);
        SET_GPR(iop, 3, iGET_GPR(iop, 3) & 0xFFFFFFFFull);
        Standalone_Exit_Record(machine, thread, (uint32_t)iGET_GPR(iop, 3));
        break;
    case SYS_write:
        outcome = do_write(iop, machine);
        break;
    case SYS_open:
    case SYS_openat:
        outcome = do_open(iop, (uint32_t)number == SYS_openat);
        break;
    case SYS_futex:
        outcome = do_futex(iop, machine);
        break;
    // The program's one process and its threads' id: as Linux gives a process's first thread the
    // process's number, the number getpid answers.
    case SYS_set_tid_address:
    case SYS_gettid:
    case SYS_getpid:
    case SYS_getuid:
    case SYS_getgid:
    case SYS_geteuid:
    case SYS_getegid:
        SET_GPR(iop, 3, 1);
        break;
    case SYS_brk:
        do_brk(iop, machine);
        break;
    case SYS_ioctl:
        outcome = do_ioctl(iop);
        break;
    case SYS_newfstatat:
        outcome = do_newfstatat(iop);
        break;
    case SYS_gettimeofday:
        outcome = do_gettimeofday(iop);
        break;
    case SYS_readlink: {
        char path[SYSCALL_BUFFER] = {};
        uint64_t path_address = iGET_GPR(iop, 3), buffer = iGET_GPR(iop, 4);
        int32_t size = (int32_t)iGET_GPR(iop, 5);
        // As Linux: an unreadable path or buffer is EFAULT, a size of 0 or less EINVAL.
        if (!path_address || !EA_copy_string_from_memory(iop, path_address, path, SYSCALL_BUFFER)) {
            outcome = fail(iop, EFAULT);
            break;
        }
        if (strcmp(path, SELF_EXE) != 0) {
            SET_GPR(iop, 3, ~0ull);
            sim_error("SYSCALL: readlink cannot handle path != %s yet.", SELF_EXE);
            return 0;
        }
        if (size <= 0) {
            outcome = fail(iop, EINVAL);
            break;
        }
        // Never past the guest's buffer.
        uint32_t count = std::min<uint32_t>((uint32_t)size, sizeof EXE_NAME);
        if (!copy_record_to_guest(iop, buffer, EXE_NAME, count)) {
            outcome = fail(iop, EFAULT);
            break;
        }
        SET_GPR(iop, 3, count);
        break;
    }
    case SYS_mmap:
        outcome = do_mmap(iop, machine);
        break;
    case SYS_munmap:
        outcome = do_munmap(iop, machine);
        break;
    case SYS_mprotect:
        SET_GPR(iop, 3, 0);
        break;
    case SYS_fstat: {
        int32_t fd = (int32_t)iGET_GPR(iop, 3);
        uint64_t address = iGET_GPR(iop, 4);
        sim_warning(1, "fstat(fid=%d, statbuf =0x%016lX)", fd, (unsigned long)address);
        bool wide = (iGET_MSR(iop) & MSR_SF) != 0;
        if (!program_descriptor(fd))
            outcome = fail(iop, EBADF);
        else
            outcome = record_stored(iop, store_fstat(iop, address, host_status(fd), wide));
        break;
    }
    case SYS_uname:
        outcome = do_uname(iop);
        break;
    case SYS_kill:
    case SYS_tkill:
    case SYS_tgkill:
        outcome = do_signal(iop, (uint32_t)number);
        break;
    case SYS_writev:
        outcome = do_writev(iop, machine, little_endian);
        break;
    case SYS_stat64: {
        uint64_t path_address = iGET_GPR(iop, 3), address = iGET_GPR(iop, 4);
        // A path outside memory is EFAULT, as Linux answers an unreadable one.
        if (!inside_memory(machine, path_address)) {
            outcome = fail(iop, EFAULT);
            break;
        }
        char path[STAT64_PATH];
        PA_read_string_NoEffect(iop, path_address, path, STAT64_PATH, path_address);
        sim_warning(1, "stat64(fname = %s, statbuf =0x%016lX)", path, (unsigned long)address);
        struct stat zero;
        memset(&zero, 0, sizeof zero);
        outcome = record_stored(iop, store_stat64(iop, address, zero));
        break;
    }
    case SYS_fstat64: {
        int32_t fd = (int32_t)iGET_GPR(iop, 3);
        uint64_t address = iGET_GPR(iop, 4);
        sim_warning(1, "fstat64(fid=%d, statbuf =0x%016lX)", fd, (unsigned long)address);
        if (!program_descriptor(fd))
            outcome = fail(iop, EBADF);
        else
            outcome = record_stored(iop, store_stat64(iop, address, host_status(fd)));
        break;
    }
    default:
        if (number <= 324)
            sim_warning(1, "1: Unsupported system call %ld - %s", (long)number, syscall_info[number].name);
        else
            sim_warning(1, "2: Unsupported system call %ld", (long)number);
        // What Linux answers for a call it does not have.
        call_failed(iop, ENOSYS);
        outcome = CALL_FAILED;
        break;
    }
    if (outcome == CALL_SERVED) call_served(iop);
    return 0;
}
