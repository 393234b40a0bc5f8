// wrapTovel: a stand-in for the external core model that the tests start in its place. It follows
// the lock-step protocol of the shared block and plays a script of core requests instead of
// modelling a core.
//
//   wrapTovel -shm FILE SIZE NSEMS [-C DIR] [--version M.N] -- words...
//
// The script is the file named by the "-name" word that follows "--WORKLOAD". Its lines are
//   STEP L3 cmd addr rcid stqid pf
//   STEP CO cmd addr rcid state modified
//   STEP FB cmd addr rcid stqid
//   STEP DONE instructions
//   STEP EXIT
// where STEP counts the wrapper's own cycles from 1. EXIT leaves without the handshake. Every
// valid nest record is logged to the block's debug buffer.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/sem.h>
#include <unistd.h>
#include <vector>

#include "trace/perfcore/tovel_block.h"

namespace
{
// The numbers are kept in script order and their meaning depends on kind: v[0] is the command for
// L3, CO and FB but the instruction count for DONE. Numbers left out stay 0.
struct Line {
    unsigned long step;
    std::string kind;
    unsigned long v[5];
};

int semSet = -1;
TovelSharedBlock *ss = nullptr;

// A wait that gives up after a minute: a driver that vanished must not leave the wrapper behind.
bool semWait(int n)
{
    // Only an interrupted wait is repeated, each time with a fresh minute. A timeout or a removed
    // semaphore set returns false, and the caller must then leave the shared data alone.
    for (;;) {
        struct sembuf op = {(unsigned short)n, -1, 0};
        struct timespec ts = {60, 0};
        if (semtimedop(semSet, &op, 1, &ts) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void semPost(int n)
{
    // Adding 1 does not block, so no timeout is needed. An interrupted call is retried; other
    // errors end the loop silently.
    struct sembuf op = {(unsigned short)n, 1, 0};
    while (semop(semSet, &op, 1) != 0 && errno == EINTR) {
    }
}

void logf(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    // vsnprintf returns the length the full text would have had. A 300-character message is
    // therefore cut to the 255 characters actually stored, or memcpy would read past the array.
    if (n >= (int)sizeof text) n = (int)sizeof text - 1;
    // This semaphore serves as the buffer's lock: the fit test, the copy and the index update must
    // happen as one step, and the post below gives it back.
    if (!semWait(sema_debug_buf)) return;
    // An entry that does not fit is dropped whole, so the log never ends in half a line. No
    // terminating zero is stored; debugbuf_ix is the length.
    if (ss->debugbuf_ix + (uint32_t)n <= ss->debugbufsize) {
        memcpy(ss->debugbuf + ss->debugbuf_ix, text, (size_t)n);
        ss->debugbuf_ix += (uint32_t)n;
    }
    semPost(sema_debug_buf);
}

// Does not return. The statistics wait for the driver's go-ahead and are flushed before
// sema_core_done is posted, so the driver finds them complete. If the wait fails, the process
// still exits with 0, but without printing.
void finish(uint64_t instructions)
{
    if (semWait(sema_core_stats)) {
        printf("wrapTovel stats: instructions=%lu\n", (unsigned long)instructions);
        fflush(stdout);
        semPost(sema_core_done);
    }
    exit(0);
}

// The groups are independent, so one record can log up to five lines. The last has no valid flag:
// a nonzero tag marks it, and tag 0 means no response.
void logNest(const TovelNestRecord &n)
{
    if (n.L3_L2_valid)
        logf("wrapTovel: L3 reload RCid=%u hit=%u state=%u sector=%u\n", n.L3_L2_RCid, n.L3_L2_hit,
             n.L3_L2_state, n.L3_L2_sector);
    if (n.FB_L2_valid)
        logf("wrapTovel: FB reload RCid=%u cmd=%u state=%u sector=%u source=%u\n", n.FB_L2_RCid, n.FB_L2_cmd,
             n.FB_L2_state, n.FB_L2_sector, n.FB_L2_source);
    if (n.L3_L2C_valid)
        logf("wrapTovel: CO response RCid=%u hit=%u tag=%u\n", n.L3_L2C_RCid, n.L3_L2C_hit, n.L3_L2C_tag);
    if (n.L2_PF_retired) logf("wrapTovel: PF retired tag=%u\n", n.L2_PF_retired_tag);
    if (n.L2_cresp_tag) logf("wrapTovel: cresp tag=%u\n", n.L2_cresp_tag);
}

bool readScript(const std::string &path, std::vector<Line> &lines)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        Line l = {};
        // Blank lines and lines that do not start with a number and a word are skipped.
        if (!(words >> l.step >> l.kind)) continue;
        std::string w;
        for (unsigned long &v : l.v) {
            if (!(words >> w)) break;
            // Base 0 takes the usual prefixes, so 0x80 is 128 and 010 is 8. The step itself is
            // read as plain decimal.
            v = strtoul(w.c_str(), nullptr, 0);
        }
        lines.push_back(l);
    }
    return true;
}

void split(unsigned long a, uint32_t &lo, uint32_t &hi)
{
    // 0x123456789 becomes lo 0x23456789 and hi 0x1.
    lo = (uint32_t)a;
    hi = (uint32_t)(a >> 32);
}
} // namespace

// Returns 2 when the setup fails and 3 when the driver stops answering; a requested end and a
// scripted EXIT both give 0.
int main(int argc, char **argv)
{
    std::string file, dir, script;
    long size = 0;
    int nsems = 0;
    unsigned major = 0, minor = 0;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (!strcmp(argv[i], "-shm") && i + 3 < argc) {
            file = argv[++i];
            size = atol(argv[++i]);
            nsems = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "-C") && i + 1 < argc) {
            dir = argv[++i];
        } else if (!strcmp(argv[i], "--version") && i + 1 < argc) {
            if (sscanf(argv[++i], "%u.%u", &major, &minor) != 2) major = minor = 0;
        }
    }
    bool workload = false;
    // The first increment steps over "--". Without a "--", i is already at argc and no script is
    // found. A -name after --DRIVER is ignored, and the first one under --WORKLOAD wins.
    for (i++; i < argc; i++) {
        if (!strcmp(argv[i], "--WORKLOAD"))
            workload = true;
        else if (!strcmp(argv[i], "--DRIVER"))
            workload = false;
        else if (workload && !strcmp(argv[i], "-name") && i + 1 < argc && script.empty())
            script = argv[++i];
    }
    if (file.empty() || size < (long)sizeof(TovelSharedBlock) || nsems != TOVEL_SEMAPHORES) {
        fprintf(stderr, "wrapTovel: usage: -shm FILE SIZE NSEMS [-C DIR] -- words\n");
        return 2;
    }
    int fd = open(file.c_str(), O_RDWR);
    void *m = fd < 0 ? MAP_FAILED : mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The key comes from the block file's path and the number 1, so the driver must derive it the
    // same way. Flag 0 opens an existing set and creates none.
    semSet = semget(ftok(file.c_str(), 1), nsems, 0);
    if (m == MAP_FAILED || semSet < 0) {
        perror("wrapTovel: block");
        return 2;
    }
    ss = static_cast<TovelSharedBlock *>(m);
    // The directory changes after the block file has been opened and its key formed, so a relative
    // FILE refers to the starting directory, while a relative script path refers to DIR.
    if (!dir.empty() && chdir(dir.c_str()) != 0) perror("wrapTovel: chdir");
    std::vector<Line> lines;
    if (!script.empty() && !readScript(script, lines))
        fprintf(stderr, "wrapTovel: cannot read %s\n", script.c_str());

    ss->wrapperMajor = major;
    ss->wrapperMinor = minor;
    uint64_t instructions = 0;
    uint32_t done = 0;
    for (unsigned long step = 1;; step++) {
        if (!semWait(sema_nest_set)) return 3;
        // The end request is tested after both waits of a cycle, because the driver may raise it
        // while the wrapper sleeps in either.
        if (ss->endRequest) finish(instructions);
        // The record is copied before sema_nest_read is posted, since the driver may overwrite it
        // from then on. Logging works from the copy.
        TovelNestRecord nest = ss->L3fab_to_tovel;
        semPost(sema_nest_read);
        logNest(nest);

        TovelCoreRecord core = ss->tovel_to_L3fab;
        // Other fields keep their last values, but clearing the valid bits limits each request to
        // the single cycle its line names.
        core.L2_L3_valid = core.L2_CO_valid = core.L2_FB_valid = 0;
        for (const Line &l : lines) {
            // The whole script is scanned every cycle, so lines need no order. Lines of different
            // kinds can share a step; for two of the same kind the later one wins.
            if (l.step != step) continue;
            if (l.kind == "EXIT") return 0;
            if (l.kind == "L3") {
                core.L2_L3_valid = 1;
                core.L2_L3_cmd = (uint32_t)l.v[0];
                split(l.v[1], core.L2_L3_addr_lo, core.L2_L3_addr_hi);
                core.L2_L3_RCid = (uint32_t)l.v[2];
                core.L2_L3_STQid = (uint32_t)l.v[3];
                core.L2_L3_PF = (uint32_t)l.v[4];
                core.L2_L3_cancel = 0;
            } else if (l.kind == "CO") {
                core.L2_CO_valid = 1;
                core.L2_CO_cmd = (uint32_t)l.v[0];
                split(l.v[1], core.L2_CO_addr_lo, core.L2_CO_addr_hi);
                core.L2_CO_RCid = (uint32_t)l.v[2];
                core.L2_CO_state = (uint32_t)l.v[3];
                core.L2_CO_modified = (uint32_t)l.v[4];
            } else if (l.kind == "FB") {
                core.L2_FB_valid = 1;
                core.L2_FB_cmd = (uint32_t)l.v[0];
                split(l.v[1], core.L2_FB_addr_lo, core.L2_FB_addr_hi);
                core.L2_FB_RCid = (uint32_t)l.v[2];
                core.L2_FB_STQid = (uint32_t)l.v[3];
            } else if (l.kind == "DONE") {
                instructions = l.v[0];
                // From here on done stays 1, and the wrapper keeps cycling until the driver
                // requests the end.
                done = 1;
            }
        }

        // The previous core record must have been taken before it is replaced, and all fields are
        // written before sema_core_set announces them.
        if (!semWait(sema_core_read)) return 3;
        if (ss->endRequest) finish(instructions);
        ss->tovel_to_L3fab = core;
        ss->instructions = instructions;
        ss->coreDone = done;
        semPost(sema_core_set);
    }
}
