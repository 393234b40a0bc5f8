// shmArea: creating and mapping the scratch file, the semaphore operations with their
// partner-watching time limits, and cvsIdToVer.
#include "trace/scratch_area.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets cooperating processes share a file-backed memory area and a System V semaphore set, both
// found through the same path. The constructor maps the file and then opens the set, and leaves
// valid at 0 if a step fails. Partners then signal with semInc and wait with semDec, which uses
// timeouts to notice that the other process has gone. The destructor removes the set and the file
// for everyone, which a partner sees as an error from its next semaphore call. limitScale
// stretches or shrinks all waits in semDec.
double shmArea::limitScale = 1.0;

namespace
{
// On Linux the program has to define this union itself to pass the fourth argument of semctl.
union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

bool setExists(int set)
{
    struct semid_ds ds;
    union semun arg;
    arg.buf = &ds;
    return semctl(set, 0, IPC_STAT, arg) == 0;
}

// Writes from the current file offset. write may accept less than asked, so the actual count is
// subtracted; 10000 bytes normally go out as 4096, 4096 and 1808.
bool writeZeros(int fd, long count)
{
    static const char zeros[4096] = {};
    while (count > 0) {
        long piece = count < (long)sizeof zeros ? count : (long)sizeof zeros;
        ssize_t n = write(fd, zeros, (size_t)piece);
        if (n <= 0) return false;
        count -= n;
    }
    return true;
}
} // namespace

shmArea::shmArea(char *p, int length, int semCount)
    : valid(0), area(nullptr), name(p), path(p), key(0), semaphoreSet(-1), semaphoreCount(0), fd(-1),
      partnerPid(-1), firstWait(1)
{
    // Has to be tested before open, which creates a missing file.
    bool existed = access(path.c_str(), R_OK | W_OK) == 0;
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
        perror("shmArea: opening scratch file");
        return;
    }
    if (!existed) {
        if (!writeZeros(fd, length)) {
            perror("shmArea: writing file");
            return;
        }
    } else {
        // A stale file shorter than the area would fault when its tail is touched: extend it.
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size < length) {
            // The descriptor starts at offset 0, so without the seek the zeros would overwrite the
            // existing contents. A 1000-byte file for a 4096-byte area gets 3096 more.
            if (lseek(fd, 0, SEEK_END) < 0 || !writeZeros(fd, length - st.st_size)) {
                perror("shmArea: writing file");
                return;
            }
        }
    }
    void *m = mmap(nullptr, (size_t)length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        perror("shmArea mmap failed");
        return;
    }
    area = m;
    semaphoreCount = semCount;
    if (semaphoreCount != 0) {
        // ftok needs an existing file, hence its place after open. The same file and id give each
        // partner the same key, and semget without IPC_EXCL joins a set that already exists.
        key = ftok(path.c_str(), 1);
        semaphoreSet = semget(key, semaphoreCount, IPC_CREAT | 0777);
        if (semaphoreSet < 0) {
            perror("semget");
            fprintf(stderr, "failed to create %d semas for key %d\n", semaphoreCount, key);
            if (system("ipcs -s") == -1) perror("system");
            return;
        }
    }
    // Set last, so the early returns above all leave the object marked unusable.
    valid = 1;
}

shmArea::~shmArea()
{
    if (semaphoreCount != 0 && semaphoreSet >= 0) semctl(semaphoreSet, 0, IPC_RMID);
    if (fd >= 0) close(fd);
    unlink(path.c_str());
}

// Returns 0 on success and 43 if the set has been removed; interrupted calls are repeated and
// other errors end the process.
int shmArea::semInc(int n)
{
    for (;;) {
        struct sembuf op = {(unsigned short)n, 1, 0};
        if (semop(semaphoreSet, &op, 1) == 0) return 0;
        int e = errno;
        fprintf(stderr, "errno=%d ", e);
        // perror reads errno, which the fprintf before it may have changed.
        errno = e;
        perror("semInc semop");
        if (e == EINTR) continue;
        // Linux reports a set removed before the call as EINVAL, during it as EIDRM.
        if (e == EIDRM || (e == EINVAL && !setExists(semaphoreSet))) return 43;
        exit(1);
    }
}

// Returns 0 once the semaphore is taken and 1 when it gives up. The object's first wait lasts 30
// seconds whatever the caller asked; later ones depend on whether a partner is known, and retries
// use shorter limits.
int shmArea::semDec(int n, int timeoutSeconds)
{
    const pid_t self = getpid();
    for (int attempts = 0;;) {
        double limit;
        if (firstWait) {
            limit = 30;
            firstWait = 0;
        } else if (partnerPid < 0) {
            limit = attempts == 0 ? 300 : 15;
        } else {
            limit = attempts == 0 && timeoutSeconds > 0 ? timeoutSeconds : 3;
        }
        limit *= limitScale;
        struct timespec ts;
        ts.tv_sec = (time_t)limit;
        // The fraction becomes nanoseconds: 2.5 seconds are 2 and 500000000.
        ts.tv_nsec = (long)((limit - (double)ts.tv_sec) * 1e9);
        struct sembuf op = {(unsigned short)n, -1, 0};
        int outcome = 0;
        bool retry = false;
        if (semtimedop(semaphoreSet, &op, 1, &ts) != 0) {
            int e = errno;
            bool timedOut = e == EAGAIN || e == ETIMEDOUT;
            if (!timedOut) {
                fprintf(stderr, "%d errno=%d ", (int)self, e);
                errno = e;
                perror("semDec semop");
            }
            outcome = 1;
            if (e == EINTR) {
                retry = true;
            } else if (timedOut) {
                // A partner that is an exited child still has its /proc entry until it is reaped,
                // so checkPid alone would take it for running. WNOHANG keeps this from blocking.
                pid_t w = waitpid(partnerPid < 0 ? -1 : partnerPid, nullptr, WNOHANG);
                if (w > 0 && w == partnerPid) {
                    fprintf(stderr, "%d semDec waitpid %d returned %d\n", (int)self, (int)w, (int)w);
                } else if (checkPid(partnerPid)) {
                    retry = true;
                } else {
                    fprintf(stderr, "%d semDec checkPid(%d) failed\n", (int)self, partnerPid);
                }
            }
            if (e != EAGAIN) {
                fprintf(stderr, "%d semDec retry=%d count=%d errno=%d\n", (int)self, retry ? 1 : 0, attempts,
                        e);
            }
        }
        attempts++;
        // Bounds the retries even while the partner lives; interrupted waits count as attempts
        // too.
        if (attempts >= 601) {
            fprintf(stderr, "%d semDec stop trying after %d retries\n", (int)self, 601);
            return outcome;
        }
        if (!retry) return outcome;
    }
}

int shmArea::semSet(int n, int value)
{
    union semun arg;
    arg.val = value;
    if (semctl(semaphoreSet, n, SETVAL, arg) != 0) {
        perror("SETVAL");
        exit(1);
    }
    return 0;
}

// Passes on semctl's -1 on failure, unlike semSet, which ends the process.
int shmArea::semGet(int n)
{
    return semctl(semaphoreSet, n, GETVAL);
}

void shmArea::clearSems()
{
    for (int i = 0; i < semaphoreCount; i++)
        semSet(i, 0);
}

int shmArea::checkPid(int pid)
{
    char proc[32];
    snprintf(proc, sizeof proc, "/proc/%d", pid);
    return access(proc, F_OK) == 0 ? 1 : 0;
}

// Reads the version from the third space-separated field: "f x 1.7 y" gives 1 and 7. Text must
// follow that field, or both results stay 0.
void cvsIdToVer(const char *id, int &major, int &minor)
{
    major = minor = 0;
    if (!id) return;
    const char *b1 = strchr(id, ' ');
    if (!b1 || !b1[1]) return;
    const char *b2 = strchr(b1 + 1, ' ');
    if (!b2 || !b2[1]) return;
    const char *b3 = strchr(b2 + 1, ' ');
    if (!b3 || !b3[1]) return;
    // A field with one number would leave major set alone, so both are cleared.
    if (sscanf(b2, "%d.%d ", &major, &minor) != 2) major = minor = 0;
}
