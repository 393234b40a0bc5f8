// Tovel_Driver: start-up (the block, the semaphores, the wrapper process), the per-cycle exchange
// with the wrapper, the translation of its requests and replies, the end handshake, the failure
// path and the trace lines.
#include "trace/perfcore/tovel_driver.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "trace/hooks/tovel_random.h"
#include "trace/perfcore/tovel_args.h"
#include "trace/perfcore/tovel_block.h"
#include "trace/perfcore/tovel_remap.h"
#include "trace/scratch_area.h"

// One formatting buffer serves every driver in the process. tracef() overwrites it on each call
// and hands it straight to dtrace(), so its text must not be kept past that call.
char stracebufM[10000];

namespace
{
const char *const TRACE_FILE = "dravo/drivers/Tovel_Driver";
const char *const REVISION_ID = "\n@(#)$Id$";
constexpr int ALWAYS = -1;
constexpr int DRV_RECORD_BYTES = 8192;

// The per-process record's scratch file, held by this process only; its users are the remap
// table's.
shmArea *processArea = nullptr;

// Collects every exited child of the process, not just this driver's wrapper, and stops without
// blocking once waitpid() returns 0 or -1. end() runs it before checkPid() because an exited child
// keeps its pid until it is reaped.
void reapChildren()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}
} // namespace

Tovel_Driver::Tovel_Driver() {}

// Frees the random stream only. The shared block and the process record are given up through
// end(), so destroying a driver does not by itself detach it from them.
Tovel_Driver::~Tovel_Driver()
{
    if (random) Tovel_random_delete(random);
}

long Tovel_Driver::iarg(const std::string &key, long def)
{
    return Tovel_iarg(args, key, def);
}

double Tovel_Driver::darg(const std::string &key, double def)
{
    return Tovel_darg(args, key, def);
}

// Folds the twelve states into three groups: 0 to 2 give 0, 3 and 4 give 1, 5 to 11 give 2. State
// 4 thus yields 1, while -1 or 12 yields -1.
int Tovel_Driver::PerfCoreL3State2TovelState(int state)
{
    static const int states[12] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2};
    return state >= 0 && state < 12 ? states[state] : -1;
}

bool Tovel_Driver::traceOn(int threshold) const
{
    if (threshold == ALWAYS) return true;
    // Both comparisons are strict: a line with threshold 0 needs Debug of at least 1, one with
    // threshold 6 needs at least 7, and with DebugAfter=100 the first traced cycle is 101. Without
    // a callback there is no cycle to compare, so only ALWAYS lines pass.
    return Debug > threshold && mCB && (int)mCB->mCycle > DebugAfter;
}

// The point argument is a fixed number printed where a source line would stand; it does not follow
// the code when lines move. Text beyond the buffer is cut off by vsnprintf().
void Tovel_Driver::tracef(int point, int threshold, const char *fmt, ...)
{
    if (!traceOn(threshold)) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(stracebufM, sizeof stracebufM, fmt, ap);
    va_end(ap);
    dtrace(point, TRACE_FILE, threshold, stracebufM);
}

void Tovel_Driver::dtrace(int line, const char *file, int, const char *text)
{
    // std::cout and stdio may buffer separately, so both are flushed before the line and stdio
    // again after it. Without this, trace lines could land out of order with the wrapper's text
    // that unloadDebugBuf() sends through std::cout.
    std::cout.flush();
    fflush(stdout);
    printf("%16s:%04d: t: %5d.00 cid: %5d         %s\n", file, line, mCB ? (int)mCB->mCycle : 0, myid, text);
    fflush(stdout);
}

// The message is formatted into a local buffer, cut at 1023 characters, before the callback runs,
// so it does not depend on anything the callback tears down. With no callback set it does nothing.
void Tovel_Driver::fatalf(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (mCB) mCB->fatalError(text);
}

// Returns the address unchanged when there is no remapper, which is the case before init() builds
// one and after releaseRecord() drops it.
uint64_t Tovel_Driver::remapAddr(uint64_t a, int mode)
{
    return remap ? remap->remapAddr(a, mode) : a;
}

void Tovel_Driver::unloadDebugBuf()
{
    // After removeBlock() both pointers are null and only the flush remains, so the failure and
    // end paths can call this at any point.
    if (ss && shm) Tovel_unload_debug_buf(*shm, ss, std::cout);
    std::cout.flush();
}

void Tovel_Driver::init(PerfCoreCB *cb, std::ostream *o, std::map<std::string, std::string> a)
{
    // 1-2.
    args = std::move(a);
    mCB = cb;
    out = o;
    coresPerChip = (int)iarg("coresPerChip", 4);
    chipsPerNode = (int)iarg("chipsPerNode", 4);
    nCores = (int)iarg("nCores", 1);
    // Numbers cores consecutively across the whole system. With the defaults of 4 and 4, node 1,
    // chip 2, core 3 gives (1*4+2)*4+3 = 27.
    myid = (mCB->mNode * chipsPerNode + mCB->mChip) * coresPerChip + (int)mCB->mCore;

    // 3. The per-process record: its first user ignores whatever file a former process with this
    // pid left, and its pointers never leave this process.
    TovelRemapTable *table = Tovel_remap_acquire();
    remapTable = table;
    // From here on this driver counts as a user of the process record. end() and releaseRecord()
    // test this flag, so the record is given back once even if they are called again.
    holdsRecord = true;
    // The first driver of the process creates the area and later ones share it; releaseRecord()
    // deletes it with the last user.
    if (!processArea) {
        char name[64];
        snprintf(name, sizeof name, "/tmp/TovelDRVshm%d", (int)getpid());
        processArea = new shmArea(name, DRV_RECORD_BYTES, 0);
    }
    // A null ss is what makes later cycle() calls return at once. The record stays held, so end()
    // still has to run to release it.
    if (!processArea->valid) {
        fprintf(stderr, "core %d Tovel_Driver !drvShm->valid\n", myid);
        coreDone = 1;
        ss = nullptr;
        // Nothing can run: the driver is finished.
        mCB->mDone = 1;
        return;
    }
    remap = std::make_unique<TovelRemap>(
        table, myid, [this](const std::string &text) { mCB->fatalError(text); },
        [this](int point, const std::string &text) {
            if (traceOn(1)) dtrace(point, TRACE_FILE, 1, text.c_str());
        });

    // 4-5.
    mCB->mDone = 0;
    coreDone = 0;
    auto it = args.find("TestName");
    if (it != args.end()) mCB->mTestName = it->second;
    it = args.find("PreloadFile");
    if (it != args.end()) readPreloadFile(it->second);
    it = args.find("loadRemap");
    if (it != args.end()) remap->loadRemap(it->second);

    // 6.
    ormoTrace = (int)iarg("ormoTrace", 0);
    Debug = (int)iarg("Debug", 0);
    DebugAfter = (int)iarg("DebugAfter", 0);
    infL2 = (int)iarg("infL2", 0);
    infL3 = (int)iarg("infL3", 0);
    infRemL3 = (int)iarg("infRemL3", 0);
    remL3Index = 0;
    remapAddrs = (int)iarg("remapAddrs", 0);
    uint64_t maxAddr = (uint64_t)iarg("maxAddr", 0x200000000l);
    uint64_t invar = (uint64_t)iarg("remapInvarBits", 0);
    uint64_t pageSize = (uint64_t)iarg("remapPageSize", 128);
    // Gives each core its own offset: with the default step, core 27 gets 0x10200 * 27 = 0x1B3600.
    uint64_t privateOffset = (uint64_t)iarg("remapPrivateOffset", 0x10200) * (uint64_t)myid;
    int remapMode = (int)iarg("remapMode", 0);
    int seed = (int)iarg("randomSeed", 1);
    // Stays an empty function when remapAddrs is 0; only the branch below binds it to a stream.
    TovelRemap::RandomAddr draw;
    if (remapAddrs) {
        random = Tovel_random_new(seed);
        // The lambda holds a plain pointer to a stream owned by the driver, so the remapper must
        // not draw addresses after the destructor has freed it.
        TovelRandom *stream = random;
        draw = [stream](uint64_t low, uint64_t hi) { return Tovel_random_addr(stream, low, hi); };
        tracef(525, ALWAYS,
               "Tovel_Driver: remapAddrs: randomSeed=%d maxAddr=0x%016lX remapInvarBits=0x%016lX "
               "remapPageSize=%ld remapPageMask=0x%016lX\n",
               seed, (unsigned long)maxAddr, (unsigned long)invar, (long)pageSize,
               (unsigned long)(pageSize - 1));
    }
    remap->configure(remapAddrs, remapMode, invar, pageSize, maxAddr, privateOffset, draw);
    tracef(529, ALWAYS, "Tovel_Driver::init myid=%d mCore=%d mChip=%d mNode=%d debug=%d", myid,
           (int)mCB->mCore, (int)mCB->mChip, (int)mCB->mNode, Debug);

    // 7.
    reloadDelay = (int)iarg("reloadDelay", 1);
    if (reloadDelay != 0 && reloadDelay != 1) {
        mCB->fatalError("reloadDelay can only be set to 0/1.");
        return;
    }

    // 8-9.
    char name[64];
    // The process id and core id keep names apart between simulators and between drivers, and
    // mkstemp() fills in the X characters to settle any clash. Only the name is wanted: the file
    // itself is closed and removed before shmArea is given the path.
    snprintf(name, sizeof name, "/tmp/Tovelshm%d.%d.XXXXXX", (int)getpid(), myid);
    int fd = mkstemp(name);
    if (fd < 0) {
        perror("mkstemp");
        fprintf(stderr, "Failed to successfully make a shm temp file (%s)\n", name);
        releaseRecord();
        exit(1);
    }
    close(fd);
    unlink(name);
    shm = new shmArea(name, (int)TOVEL_BLOCK_SIZE, TOVEL_SEMAPHORES);
    if (!shm->valid) {
        fprintf(stderr, "core %d Tovel_Driver !shm->valid\n", myid);
        delete shm;
        shm = nullptr;
        coreDone = 1;
        ss = nullptr;
        mCB->mDone = 1;
        return;
    }
    // The debug buffer pointer points inside the mapped block, so it is valid only as long as shm
    // exists; removeBlock() clears all three pointers together.
    ss = static_cast<TovelSharedBlock *>(shm->area);
    debugbuf = ss->debugbuf;

    // 10.
    it = args.find("Tovelinterface");
    // A missing argument becomes an empty string and ends in the unsupported branch, so
    // Tovelinterface is mandatory.
    std::string interface = it != args.end() ? it->second : "";
    if (interface == "L2") {
        ss->interface = 1;
        tracef(614, 0, "Tovel_Driver::Tovelinterface=L2");
    } else if (interface == "L3") {
        ss->interface = 0;
        tracef(618, 0, "Tovel_Driver::Tovelinterface=L3");
    } else {
        // exit() does not run end(), so the block and the record are released by hand first.
        removeBlock();
        releaseRecord();
        fprintf(stderr, "Unsupported Tovelinterface type %s\n", interface.c_str());
        exit(1);
    }

    // 11.
    uint32_t kind = ss->interface;
    // Clears the header and both signal records, 984 bytes, but not the megabyte of debug text
    // behind them. That also wipes the interface choice made above, which is why it was saved in
    // kind and is written back by Tovel_init_header().
    memset(ss, 0, TOVEL_DEBUGBUF_OFFSET);
    int major = 0, minor = 0;
    cvsIdToVer(REVISION_ID, major, minor);
    Tovel_init_header(ss, (int)getpid(), myid, Debug, DebugAfter, kind, major, minor);
    // Adding 1 skips the newline that starts the revision string.
    tracef(629, 0, "Tovel_Driver interface version %d.%d %s", major, minor, REVISION_ID + 1);
    fprintf(stderr, "core %d Tovel_Driver debugbufsize=%d debugbuf_ix=%d\n", myid, (int)TOVEL_DEBUGBUF_SIZE,
            0);

    // 12.
    tracef(653, 6, "shm->semInc(sema_nest_read)");
    // Must come before the wrapper is started, because it resets every semaphore and would discard
    // posts the wrapper had already made. Its own posts of sema_core_set and sema_nest_read let
    // the first cycle() go through without waiting for the wrapper.
    Tovel_start_semaphores(*shm);

    // 13-15.
    startWrapper();
    // startWrapper() removes the block when fork() fails, so nothing below may touch it then.
    if (!ss) return;

    // 16.
    cycleCount = 0;
    statsReported = 0;
    it = args.find("Tovel_preload_desc");
    if (it != args.end()) {
        parsePreloadDesc(it->second);
        runPreloadStreams();
    }
    if (iarg("Tovel_preload_enable", 0)) syntheticPreload();
    unloadDebugBuf();
}

// Forks the wrapper and, if a filter is configured, has the child build the filter pipe before it
// executes. The parent then records the pid in the driver, the area and the block. A failed exec
// is not reported back here; cycle() notices the dead process from its second call on.
void Tovel_Driver::startWrapper()
{
    std::vector<std::string> words = Tovel_wrapper_command(args, shm->path);
    // The pointers refer to the strings in words, which must therefore stay unchanged and alive
    // until execvp(); the closing null marks the end of the list.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    auto filter = args.find("Tovelfilter");
    // Text still buffered at fork() would exist in both processes and could be printed twice, so
    // every output stream is emptied first.
    std::cout.flush();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (filter != args.end()) fork_filter(filter->second.c_str());
        execvp(argv[0], argv.data());
        perror("exec failed");
        // With Toveldebugger set, the wrapper is the second word of the command, so the message
        // names word 1 instead of word 0.
        const char *wrapper = words.size() > 0 ? words[args.count("Toveldebugger") ? 1 : 0].c_str() : "";
        fprintf(stderr, "Tovel_Driver failed to exec %s", wrapper);
        printf("Tovel_Driver failed to exec %s", wrapper);
        fflush(stdout);
        for (const std::string &w : words)
            fprintf(stderr, " %s", w.c_str());
        fprintf(stderr, "\n");
        // The block's file goes with the failed start. Its semaphore set stays for the parent,
        // whose first cycle must not fail: the parent's failure path removes it.
        unlink(shm->path.c_str());
        // _exit() skips the exit handlers and static destructors inherited from the simulator,
        // which belong to the parent's state.
        _exit(1);
    }
    if (pid < 0) {
        // errno is saved first because removeBlock() makes calls that may change it before the
        // message is built.
        int e = errno;
        removeBlock();
        coreDead = true;
        mCB->mDone = 1;
        fatalf("Tovel_Driver: cannot start the wrapper %s (fork: %s)", argv[0], strerror(e));
        return;
    }
    child_pid = pid;
    shm->setOtherPid(pid);
    ss->child_pid = pid;
    fprintf(stderr, "Tovel_Driver: ss: debug=%d debugAfter=%d myid=%d child_pid=%d %d\n", Debug, DebugAfter,
            myid, child_pid, (int)pid);
    if (child_pid == 0 || shm->partnerPid == 0) mCB->fatalError("child_pid or otherpid is 0");
}

// Runs command in a shell and connects its stdout to the stdin of the calling process.
// startWrapper() calls it in the forked child, so the wrapper inherits the redirected stdin across
// execvp() and the simulator's own stdin is untouched.
void fork_filter(const char *command)
{
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        fprintf(stderr, "Can't create pipe for output of Tovel filter %s\n", command);
        exit(1);
    }
    // The filter child only closes, duplicates and executes.
    pid_t pid = fork();
    if (pid == 0) {
        if (close(fds[0]) != 0) {
            perror("close");
            fprintf(stderr, "Tovel_driver filter: Can't close read end of pipe.\n");
            _exit(1);
        }
        if (close(1) != 0) {
            perror("close");
            fprintf(stderr, "Tovel_driver filter: Can't close stdout.\n");
            _exit(1);
        }
        if (dup2(fds[1], 1) < 0) {
            perror("dup2");
            fprintf(stderr, "Tovel_driver filter: Can't dup2 pipe to stdout.\n");
            _exit(1);
        }
        execlp("/bin/sh", "sh", "-c", command, (char *)nullptr);
        perror("execlp");
        fprintf(stderr, "Tovel_Driver filter: execlp of /bin/sh -c %s.\n", command);
        _exit(1);
    }
    // The reader must not hold the write end itself; otherwise it would never see end of file
    // after the filter exits.
    if (close(fds[1]) != 0) {
        perror("close");
        fprintf(stderr, "Tovel_Driver: Can't close write end of pipe.\n");
        exit(1);
    }
    if (dup2(fds[0], 0) < 0) {
        perror("dup2");
        fprintf(stderr, "Tovel_Driver: Can't dup2 pipe to stdin.\n");
        exit(1);
    }
}

// Performs one lockstep exchange: wait for the core record, read it, release it, wait until the
// nest record is free, fill it, publish it. The wrapper relies on each post coming after the
// matching copy, so moving a semInc() earlier would let it overwrite or read a record still in
// use.
void Tovel_Driver::cycle()
{
    // 1.
    if (!ss || coreDead || ss->coreDead) return;
    unloadDebugBuf();
    // 2.
    if (cycleCount > 0 && !shmArea::checkPid(child_pid)) {
        coreDead = true;
        ss->coreDead = 1;
        tracef(1362, ALWAYS, "Tovel pid %d has died.", child_pid);
        TovelFAIL("no pid");
        return;
    }
    // 3.
    if (coreDone && !statsReported) {
        // Reported one call after coreDone was seen, since coreDone is refreshed further down.
        // With cycleCount 199 and 100 instructions the result is 200 / 100 = 2.0. statsReported
        // stops end() from writing the result again.
        mCB->outputResult("cycles_per_instruction", (float)(cycleCount + 1) / (float)ss->instructions);
        statsReported = 1;
    }
    // 4.
    if (shm->semDec(sema_core_set, 0) != 0) {
        TovelFAIL("sema_core_set");
        return;
    }
    // The cycle passes through a signed 32-bit value and is then sign-extended, so cycle
    // 0x80000000 appears in the block as 0xFFFFFFFF80000000.
    ss->nestCycle = (uint64_t)(int64_t)(int32_t)mCB->mCycle;
    unloadDebugBuf();
    coreDone = (int)ss->coreDone;
    // 5.
    if (ss->interface == 1)
        read_core_signals_L2();
    else
        read_core_signals_L3();
    if (!ss) return; // a fatal error of the read ended the exchange
    // From this post on the wrapper may overwrite the core record, so nothing after it reads
    // ss->tovel_to_L3fab.
    shm->semInc(sema_core_read);
    // 6.
    tracef(1409, 6, "shm->semDec(sema_nest_read)");
    if (shm->semDec(sema_nest_read, 0) != 0) {
        TovelFAIL("sema_nest_read");
        // TovelFAIL() removes the block, so ss is null here and the nest record can no longer be
        // written.
        if (!ss) return;
    }
    unloadDebugBuf();
    if (ss->interface == 1)
        set_nest_signals_L2();
    else
        set_nest_signals_L3();
    tracef(1424, 6, "shm->semInc(sema_nest_set)");
    shm->semInc(sema_nest_set);
    // 7.
    if (coreDone) {
        if (!mCB->mDone) tracef(1448, 0, "Tovel done reading trace.");
        mCB->mDone = 1;
    }
    // 8.
    if (++cycleCount == 2 && !Tovel_versions_match(ss)) {
        tracef(1458, ALWAYS, "interface version mismatch, Tovel_Driver at %d.%d and wrapTovel at %d.%d",
               (int)ss->driverMajor, (int)ss->driverMinor, (int)ss->wrapperMajor, (int)ss->wrapperMinor);
        TovelFAIL("interface version mismatch");
    }
}

// Prints the wrapper's own address, not the remapped one the nest receives.
void Tovel_Driver::requestLine(const char *name, uint64_t addr, uint32_t rc)
{
    char line[160];
    snprintf(line, sizeof line, "@T%8d.0 %s A0x%016lX I%8ld RC%d\n", (int)mCB->mCycle, name,
             (unsigned long)addr, (long)instrCount, (int)rc);
    fputs(line, stdout);
}

// Replies carry only a machine number, so the address is looked up in the map filled when the
// request was read. A null state leaves out the st field.
void Tovel_Driver::replyLine(const char *name, std::map<int, uint64_t> &byRC, uint32_t rc, const int *state)
{
    uint64_t addr = byRC[(int)rc]; // a machine without a request prints (and records) 0
    char line[160];
    if (state)
        snprintf(line, sizeof line, "@T%8d.0 %s A0x%016lX I%8ld RC%d st%d\n", (int)mCB->mCycle, name,
                 (unsigned long)addr, (long)instrCount, (int)rc, *state);
    else
        snprintf(line, sizeof line, "@T%8d.0 %s A0x%016lX I%8ld RC%d\n", (int)mCB->mCycle, name,
                 (unsigned long)addr, (long)instrCount, (int)rc);
    fputs(line, stdout);
}

// Turns the valid parts of the core record into up to three nest requests: a read, a castout and a
// fabric request. Each request structure is reset before filling so that no field of an earlier
// request survives.
void Tovel_Driver::read_core_signals_L3()
{
    const TovelCoreRecord &c = ss->tovel_to_L3fab;
    instrCount = ss->instructions;
    // 2. The request to the L3.
    if (c.L2_L3_valid) {
        L3ReadReq &q = mCB->mL3ReadReq;
        q = L3ReadReq{};
        q.mRequest = c.L2_L3_valid;
        q.mCmd = c.L2_L3_cmd;
        // Joins the two halves after widening the upper one: hi 0x1 and lo 0x80 give 0x100000080.
        // The raw address is kept for the trace lines, the remapped one goes to the nest.
        uint64_t a = (uint64_t)c.L2_L3_addr_hi << 32 | c.L2_L3_addr_lo;
        int mode = 0;
        // Commands 1 and 2 use mode 1 only when remapAddrs is 2 or more, and mode 0 otherwise;
        // commands 3 to 7 use mode 1 regardless.
        if (c.L2_L3_cmd == 1 || c.L2_L3_cmd == 2)
            mode = remapAddrs >= 2 ? 1 : 0;
        else if (c.L2_L3_cmd >= 3 && c.L2_L3_cmd <= 7)
            mode = 1;
        else
            fatalf("Tovel_Driver::read_core_signals_L3: unexpected L2_L3_cmd %d", (int)c.L2_L3_cmd);
        // If the fatal-error callback ended the driver, the block is gone and c refers to unmapped
        // memory, so the read stops before touching it again.
        if (!ss) return;
        q.mAddr = remapAddr(a, mode);
        q.mRCid = c.L2_L3_RCid;
        q.mSTQid = c.L2_L3_STQid;
        q.mCancel = c.L2_L3_cancel;
        q.mPF = c.L2_L3_PF;
        // Command 5 does not replace the remembered address, so a later reply line for the same
        // machine still shows the request recorded before it.
        if (c.L2_L3_cmd != 5) reqAddrByRC[(int)c.L2_L3_RCid] = a;
        tracef(1056, 0,
               "L2->L3 req cmd=%d Tovel addr=0x%016lX Nest addr=0x%016lX RCid=%d STQid=%d PF=%d valid=%d "
               "cancel=%d",
               (int)c.L2_L3_cmd, (unsigned long)a, (unsigned long)q.mAddr, (int)q.mRCid, (int)q.mSTQid,
               (int)q.mPF, (int)c.L2_L3_valid, (int)c.L2_L3_cancel);
        preload(q.mAddr, mode);
        if (ormoTrace) {
            const char *name = Tovel_L3_cmd_name(c.L2_L3_cmd, c.L2_L3_PF);
            requestLine(name ? name : "NONE", a, c.L2_L3_RCid);
        }
    }
    // 3. The castout.
    if (c.L2_CO_valid) {
        L2COReq &q = mCB->mL2COReq;
        q = L2COReq{};
        q.mValid = c.L2_CO_valid;
        q.mCmd = c.L2_CO_cmd;
        uint64_t a = (uint64_t)c.L2_CO_addr_hi << 32 | c.L2_CO_addr_lo;
        q.mAddr = remapAddr(a, 3);
        q.mRCid = c.L2_CO_RCid;
        // The modified flag travels as bit 8 of the state: state 5 becomes 0x105 when modified and
        // stays 5 otherwise.
        q.mCOstate = c.L2_CO_state | (c.L2_CO_modified ? 0x100u : 0u);
        tracef(1110, 0, "L2->L3 CO req cmd=%d addr=0x%016lX RCid=%d state=%d modified=%d", (int)c.L2_CO_cmd,
               (unsigned long)q.mAddr, (int)q.mRCid, (int)c.L2_CO_state, (int)c.L2_CO_modified);
        // Castouts have their own map, so a castout and a read that use the same RC number do not
        // overwrite each other's address.
        coAddrByRC[(int)c.L2_CO_RCid] = a;
        if (ormoTrace) {
            char line[160];
            snprintf(line, sizeof line, "@T%8d.0 %s A0x%016lX I%8ld RC%d st%d\n", (int)mCB->mCycle,
                     Tovel_CO_cmd_name(c.L2_CO_cmd), (unsigned long)a, (long)instrCount, (int)c.L2_CO_RCid,
                     (int)c.L2_CO_state);
            fputs(line, stdout);
        }
    }
    // 4. The fabric request.
    if (c.L2_FB_valid) {
        FabReq &q = mCB->mFabReq;
        q = FabReq{};
        q.mValid = c.L2_FB_valid;
        int kind = Tovel_FB_cmd_kind(c.L2_FB_cmd);
        // Fabric command 2 is remapped with mode 3, the same as castouts; the others use mode 2.
        int mode = c.L2_FB_cmd == 2 ? 3 : 2;
        if (kind < 0) {
            fatalf("Tovel_Driver::read_core_signals_L3: unexpected L2_FB_cmd %d", (int)c.L2_FB_cmd);
            if (!ss) return;
            kind = 0;
            mode = 2;
        }
        q.mCmd = (uint32_t)kind;
        uint64_t a = (uint64_t)c.L2_FB_addr_hi << 32 | c.L2_FB_addr_lo;
        q.mAddr = remapAddr(a, mode);
        q.mRCid = c.L2_FB_RCid;
        q.mSTQid = c.L2_FB_STQid;
        reqAddrByRC[(int)c.L2_FB_RCid] = a;
        tracef(1170, 0, "L2->FB req cmd=%d addr=0x%016lX RCid=%d STQid=%d", kind, (unsigned long)q.mAddr,
               (int)q.mRCid, (int)q.mSTQid);
        if (ormoTrace) requestLine(Tovel_FB_cmd_name(c.L2_FB_cmd), a, c.L2_FB_RCid);
    }
}

// Moves the nest's pending replies into the block. Each reply is cleared in the callback object
// after the copy, so it is delivered once. Outside the reload part, payload fields are written
// only with a valid reply, so old values remain and the reader has to check the valid word first.
void Tovel_Driver::set_nest_signals_L3()
{
    TovelNestRecord &n = ss->L3fab_to_tovel;
    // 1.
    n.L2_PF_retired = mCB->mPrefetchRetired.mValid;
    n.L2_PF_retired_tag = mCB->mPrefetchRetired.mSTQid;
    n.L2_cresp_tag = mCB->mCresp;
    // The retired tag and the combined response are cleared after the copy, so the next cycle does
    // not send them again.
    mCB->mPrefetchRetired = PrefetchRetired{};
    mCB->mCresp = 0;
    n.L3_queue_full = mCB->mL3CastinBusy;
    // 2. The L3 reload, copied every cycle.
    L3Resp &r = mCB->mL3Resp;
    n.L3_L2_valid = r.mValid;
    n.L3_L2_RCid = r.mRCid;
    n.L3_L2_hit = r.mHit;
    n.L3_L2_state = r.mState;
    // The modified flag is derived from the state: 12, 13 and 14 give 1, while 11 and 15 give 0.
    // The fabric response uses the same range.
    n.L3_L2_modified = r.mState >= 12 && r.mState <= 14;
    n.L3_L2_sector = r.mSector;
    if (r.mValid) {
        if (ormoTrace) replyLine("RLOD", reqAddrByRC, r.mRCid, nullptr);
        tracef(1272, 0, "L3->L2 reload RCid=%d hit=%d state=%d modified=%d sector=%d", (int)r.mRCid,
               (int)r.mHit, (int)r.mState, (int)n.L3_L2_modified, (int)r.mSector);
        r = L3Resp{};
    }
    // 3. The castout response.
    L2COResp &co = mCB->mL2COResp;
    n.L3_L2C_valid = co.mValid;
    if (co.mValid) {
        n.L3_L2C_RCid = co.mRCid;
        n.L3_L2C_tag = co.mId;
        // States above 4 count as a hit: 5 gives 1, 4 gives 0.
        n.L3_L2C_hit = co.mState > 4;
        int state = (int)co.mState;
        if (ormoTrace) replyLine("CORP", coAddrByRC, co.mRCid, &state);
        tracef(1295, 0, "L3->L2C RCid=%d hit=%d", (int)co.mRCid, (int)n.L3_L2C_hit);
        co = L2COResp{};
    }
    // 4. The fabric response.
    FabResp &f = mCB->mFabResp;
    tracef(1299, 6, "ss->L3fab_to_tovel.FB_L2_valid  = mCB->mFabResp.mValid = %u", f.mValid);
    n.FB_L2_valid = f.mValid;
    if (f.mValid) {
        n.FB_L2_modified = f.mState >= 12 && f.mState <= 14;
        n.FB_L2_RCid = f.mRCid;
        n.FB_L2_sector = f.mSector;
        n.FB_L2_source = f.mSource;
        n.FB_L2_state = f.mState;
        n.FB_L2_cmd = f.cmd;
        int state = (int)f.mState;
        if (ormoTrace) replyLine("FBRL", reqAddrByRC, f.mRCid, &state);
        tracef(1330, 0, "FB->L2 reload RCid=%d modified=%d sector=%d source=%d state=%d cmd=%d", (int)f.mRCid,
               (int)n.FB_L2_modified, (int)f.mSector, (int)f.mSource, (int)f.mState, (int)f.cmd);
        f.mValid = f.cmd = f.mState = f.mRCid = f.mSector = 0;
    }
    fflush(stdout);
}

// Ends the exchange for good. The wrapper's remaining text is drained while the block is still
// mapped, then both sides are marked dead so that a callback returning from the fatal error finds
// cycle() inactive.
void Tovel_Driver::TovelFAIL(const std::string &reason)
{
    unloadDebugBuf();
    tracef(1338, ALWAYS, "Tovel failed to respond (%s).", reason.c_str());
    // Only a wrapper this driver started is signalled.
    if (child_pid > 0) kill(child_pid, SIGINT);
    coreDead = true;
    if (ss) ss->coreDead = 1;
    mCB->mDone = 1;
    // The fatal error does not return in the simulator: the block file and the semaphore set
    // (which would outlive the process) go first, and so does the process record's file (its
    // table stays with the process).
    removeBlock();
    delete processArea;
    processArea = nullptr;
    fatalf("Tovel failed to respond (%s).", reason.c_str());
}

// Deletes the area and clears every pointer into it. A null ss is the sign the other methods test
// for a finished exchange, and calling this twice is harmless because deleting null does nothing.
void Tovel_Driver::removeBlock()
{
    delete shm;
    shm = nullptr;
    ss = nullptr;
    debugbuf = nullptr;
}

void Tovel_Driver::releaseRecord()
{
    if (!holdsRecord) return;
    holdsRecord = false;
    remap.reset();
    // Read before the release, which gives up this driver's use of the table; afterwards the
    // pointer must not be followed. The remapper goes first because it works on that table.
    bool last = remapTable->users <= 1;
    remapTable = nullptr;
    Tovel_remap_release();
    if (last) {
        delete processArea; // removes the file
        processArea = nullptr;
    }
}

void Tovel_Driver::report(std::ostream &o)
{
    o << "Tovel_Driver is not finished!" << std::endl;
    o.flush();
}

// Finishes a live wrapper through the end handshake, then gives back the block and the record.
// When the exchange has already failed, or no block was ever made, only the clean-up runs.
void Tovel_Driver::end()
{
    // A driver ends once; at machine quit its callback asks again.
    if (!holdsRecord) return;
    // 1-2.
    reapChildren();
    if (!coreDead && ss) {
        // 3.
        if (!shmArea::checkPid(child_pid)) {
            coreDead = true;
            ss->coreDead = 1;
            tracef(1472, ALWAYS, "Tovel has died.");
            return;
        }
        // 5.
        if (mCB) {
            if (!coreDone) {
                std::cout.flush();
                fflush(stdout);
                auto it = args.find("dumpRemap");
                // The dumped flag lives in the table shared by the drivers of this process, so the
                // first core to get here writes the dump and the others skip it.
                if (it != args.end() && !remapTable->dumped && remap) {
                    remap->dumpRemap(it->second);
                    remapTable->dumped = true;
                }
            }
            if (!statsReported) {
                float instructions = (float)ss->instructions;
                mCB->outputResult("cycles_per_instruction", (float)(cycleCount + 1) / instructions);
                mCB->outputResult("arch_inst_count", instructions);
                statsReported = 1;
            }
        }
        // 6. The end handshake.
        unloadDebugBuf();
        fflush(stdout);
        printf("<Tovel core %d output>\n", myid);
        fflush(stdout);
        // Set before the posts, so a wrapper woken by either of them finds the request. Both
        // semaphores are posted because it may be waiting at either half of the exchange.
        ss->endRequest = 1;
        tracef(1510, 6, "shm->semInc(sema_nest_set)");
        shm->semInc(sema_nest_set);
        shm->semInc(sema_core_read);
        // Both lines before the wrapper may print: its output falls after them, in order.
        tracef(1514, ALWAYS, "semInc sema_core_stats");
        tracef(1519, ALWAYS, "semDec sema_core_done");
        shm->semInc(sema_core_stats);
        // Waits until the wrapper reports that it has finished printing, so that its statistics
        // fall between the opening and closing tags.
        shm->semDec(sema_core_done, 0);
        printf("</Tovel core %d output>\n", myid);
        fflush(stdout);
        reapChildren();
    }
    // 7. Clean-up.
    unloadDebugBuf();
    removeBlock();
    releaseRecord();
}
