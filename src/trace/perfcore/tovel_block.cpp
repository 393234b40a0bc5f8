// The shared block's encodings and the driver's operations on the block and its semaphores.
#include "trace/perfcore/tovel_block.h"

#include <ostream>

#include "trace/scratch_area.h"

// Prepares the memory block shared with the model's wrapper, names its commands and handles its
// semaphores. The header is filled and the semaphores are started before the exchange; the debug
// text is then drained under its own lock, and at the end a request flag is set and the waiting
// side woken. The semaphore operations return false when a step fails.
const int tovelSemaStart[TOVEL_SEMAPHORES] = {0, 1, 1, 0, 0, 0, 1};
const char *const tovelSemaName[TOVEL_SEMAPHORES] = {
    "sema_nest_set",   "sema_nest_read", "sema_core_set",  "sema_core_read",
    "sema_core_stats", "sema_core_done", "sema_debug_buf",
};

namespace
{
// The debug lock is held only for a copy: the first wait of a held lock is short.
constexpr int DEBUG_LOCK_SECONDS = 3;

struct FabCmd {
    int kind;
    const char *name;
};
// Indexed by command; the kinds are not in command order, for example 3 gives 10 and 4 gives 9.
const FabCmd fabCmds[5] = {{-1, "NONE"}, {3, "FBDF"}, {8, "FBDZ"}, {10, "FBBK"}, {9, "FBDC"}};
const char *const l3CmdNames[8] = {nullptr, "IFCH", "IPFH", "DFCH", "STMS", "DPFH", "LARX", "XLAT"};
const char *const coCmdNames[3] = {"NONE", "COQY", "COUT"};
} // namespace

// Unknown commands give null here, not "NONE" as in the other name functions, so callers must test
// the result. Command 3 is refined by pf: 1 gives "L1PF", 2 gives "NONE".
const char *Tovel_L3_cmd_name(uint32_t cmd, uint32_t pf)
{
    if (cmd == 0 || cmd > 7) return nullptr;
    if (cmd != 3) return l3CmdNames[cmd];
    switch (pf) {
    case 0:
        return "DFCH";
    case 1:
        return "L1PF";
    case 3:
        return "L1PM";
    default:
        return "NONE";
    }
}

int Tovel_FB_cmd_kind(uint32_t cmd)
{
    return cmd <= 4 ? fabCmds[cmd].kind : -1;
}

const char *Tovel_FB_cmd_name(uint32_t cmd)
{
    return cmd <= 4 ? fabCmds[cmd].name : "NONE";
}

const char *Tovel_CO_cmd_name(uint32_t cmd)
{
    return cmd <= 2 ? coCmdNames[cmd] : "NONE";
}

void Tovel_init_header(TovelSharedBlock *b, int parentPid, int myid, int debug, int debugAfter,
                       uint32_t interface, int major, int minor)
{
    b->driverMajor = (uint32_t)major;
    b->driverMinor = (uint32_t)minor;
    b->debugbufOffset = TOVEL_DEBUGBUF_OFFSET;
    b->blockSize = TOVEL_BLOCK_SIZE;
    b->parent_pid = parentPid;
    b->debug = debug;
    // A negative debugAfter is stored as 0.
    b->debugAfter = debugAfter < 0 ? 0 : debugAfter;
    b->debugbufsize = TOVEL_DEBUGBUF_SIZE;
    b->debugbuf_ix = 0;
    b->myid = myid;
    b->interface = interface;
}

bool Tovel_start_semaphores(shmArea &area)
{
    // Everything is zeroed first so that counts left in the area cannot add to the new ones; the
    // three raises then reach the values in tovelSemaStart.
    for (int i = 0; i < TOVEL_SEMAPHORES; i++)
        area.semSet(i, 0);
    return area.semInc(sema_debug_buf) == 0 && area.semInc(sema_nest_read) == 0 &&
           area.semInc(sema_core_set) == 0;
}

bool Tovel_unload_debug_buf(shmArea &area, TovelSharedBlock *b, std::ostream &out)
{
    if (area.semDec(sema_debug_buf, DEBUG_LOCK_SECONDS) != 0) return false;
    uint32_t n = b->debugbuf_ix;
    if (n > 0) {
        // A wrapper that overran its buffer is clipped to it.
        if (n > TOVEL_DEBUGBUF_SIZE) n = TOVEL_DEBUGBUF_SIZE;
        out.write(b->debugbuf, n);
        // Reset while the lock is still held; otherwise text added in between would be lost, or
        // the old text written twice.
        b->debugbuf_ix = 0;
    }
    return area.semInc(sema_debug_buf) == 0;
}

bool Tovel_versions_match(const TovelSharedBlock *b)
{
    // Meaningful only after the wrapper has stored its own numbers, which Tovel_init_header does
    // not touch.
    return b->driverMajor == b->wrapperMajor && b->driverMinor == b->wrapperMinor;
}

bool Tovel_request_end(shmArea &area, TovelSharedBlock *b)
{
    // The flag is set before the semaphores are raised, so a process woken by one of them finds
    // the request already there.
    b->endRequest = 1;
    return area.semInc(sema_nest_set) == 0 && area.semInc(sema_core_read) == 0 &&
           area.semInc(sema_core_stats) == 0;
}
