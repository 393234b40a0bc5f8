// Shared scratch areas: creating and re-using the file, the semaphore operations, the partner
// watch of semDec (one real 3-second limit), checkPid and cvsIdToVer.
#include "trace/scratch_area.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Gives -1 when stat fails, so a missing file can be told from an empty one, which gives 0.
long fileSize(const char *p)
{
    struct stat st;
    return stat(p, &st) == 0 ? (long)st.st_size : -1;
}

// Restores the wait limits whatever the test does.
struct LimitScale {
    // limitScale is static, so the scale reaches every shmArea in the process. The destructor puts
    // back 1.0, not the earlier value, so these scopes must not be nested.
    explicit LimitScale(double s) { shmArea::limitScale = s; }
    ~LimitScale() { shmArea::limitScale = 1.0; }
};

TEST(ScratchArea, NewFileIsZeroFilledAndRemovedWithTheArea)
{
    char name[] = "fresh.shm";
    {
        shmArea a(name, 10000, 0);
        ASSERT_EQ(a.valid, 1);
        EXPECT_EQ(fileSize(name), 10000);
        const unsigned char *p = static_cast<const unsigned char *>(a.area);
        bool zero = true;
        for (int i = 0; i < 10000; i++)
            zero = zero && p[i] == 0;
        EXPECT_TRUE(zero);
        EXPECT_EQ(a.key, 0);
        EXPECT_EQ(a.semaphoreCount, 0);
        EXPECT_EQ(a.partnerPid, -1);
        EXPECT_EQ(a.firstWait, 1);
    }
    // The inner scope has ended, so the area's destructor has already run and removed the file.
    EXPECT_EQ(fileSize(name), -1);
}

TEST(ScratchArea, ExistingFileKeepsItsBytesAndShortOneIsExtended)
{
    char name[] = "old.shm";
    {
        std::ofstream f(name);
        f << "partner data";
    }
    shmArea a(name, 8192, 0);
    ASSERT_EQ(a.valid, 1);
    EXPECT_EQ(std::string(static_cast<const char *>(a.area), 12), "partner data");
    EXPECT_EQ(fileSize(name), 8192);
    // In a mapped file, touching a page wholly past the end raises SIGBUS. With 4096-byte pages,
    // offset 8191 is on the second page, which the first 12 bytes alone would not reach.
    static_cast<char *>(a.area)[8191] = 'x'; // the tail is backed by the file
    EXPECT_EQ(static_cast<char *>(a.area)[8191], 'x');
}

TEST(ScratchArea, SemaphoreOperations)
{
    char name[] = "sems.shm";
    shmArea a(name, 4096, 3);
    ASSERT_EQ(a.valid, 1);
    EXPECT_NE(a.key, 0);
    a.semSet(1, 4);
    a.semInc(2);
    EXPECT_EQ(a.semGet(1), 4);
    // Semaphore 2 was never set, so reading 1 after one semInc also shows that a new set starts at
    // zero.
    EXPECT_EQ(a.semGet(2), 1);
    EXPECT_EQ(a.semDec(1, 0), 0);
    EXPECT_EQ(a.semGet(1), 3);
    EXPECT_EQ(a.firstWait, 0);
    a.clearSems();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(a.semGet(i), 0);
}

TEST(ScratchArea, IncrementOnRemovedSetReturns43)
{
    char name[] = "gone.shm";
    shmArea a(name, 4096, 1);
    ASSERT_EQ(a.valid, 1);
    // Removes the kernel's set behind the area's back, so the next semop must fail. semInc reports
    // that through its return value and stderr.
    ASSERT_EQ(semctl(a.semaphoreSet, 0, IPC_RMID), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(a.semInc(0), 43);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("semInc semop"), std::string::npos);
}

TEST(ScratchArea, WaitWithoutPartnerFailsAfterItsLimit)
{
    char name[] = "alone.shm";
    shmArea a(name, 4096, 1);
    ASSERT_EQ(a.valid, 1);
    LimitScale fast(0.001);
    testing::internal::CaptureStderr();
    // Nothing raises the semaphore from 0, so the decrement has to time out. partnerPid was never
    // set, hence the -1 in the message.
    EXPECT_EQ(a.semDec(0, 5), 1); // first wait, then no partner to watch
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" semDec checkPid(-1) failed\n"), std::string::npos) << err;
}

TEST(ScratchArea, WaitNoticesPartnerThatExited)
{
    char name[] = "partner.shm";
    shmArea a(name, 4096, 1);
    ASSERT_EQ(a.valid, 1);
    a.semSet(0, 1);
    ASSERT_EQ(a.semDec(0, 0), 0); // clears the first wait
    pid_t child = fork();
    // Returning instead would run the rest of the test twice and let the child's copy of the area
    // clean up what the parent still uses.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    a.setOtherPid(child);
    testing::internal::CaptureStderr();
    time_t start = time(nullptr);
    EXPECT_EQ(a.semDec(0, 0), 1);
    time_t waited = time(nullptr) - start;
    std::string err = testing::internal::GetCapturedStderr();
    char want[80];
    // An exited child stays a zombie until it is reaped, so a plain existence check would still
    // find it. waitpid returning the child's own pid is what reveals the exit.
    snprintf(want, sizeof want, "%d semDec waitpid %d returned %d\n", (int)getpid(), (int)child, (int)child);
    EXPECT_NE(err.find(want), std::string::npos) << err;
    // time() counts whole seconds, so a 3-second wait can show as 3 or 4; the bounds leave one
    // more on each side.
    EXPECT_GE(waited, 2);
    EXPECT_LE(waited, 5);
}

TEST(ScratchArea, CheckPidAndVersionText)
{
    EXPECT_EQ(shmArea::checkPid(getpid()), 1);
    EXPECT_EQ(shmArea::checkPid(0x7ffffff0), 0);
    // The version is the third word and needs a blank after it: "a b 1.23 c d" gives 1 and 23, but
    // "a b 1.23" gives 0 and 0.
    struct {
        const char *id;
        int major, minor;
    } cases[] = {{"a b 1.23 c d", 1, 23},
                 {"nospaces", 0, 0},
                 {"a b 1.23", 0, 0},
                 {"a b x.y c", 0, 0},
                 {nullptr, 0, 0}};
    for (auto c : cases) {
        // Starting from -1 shows that cvsIdToVer writes both outputs even when it finds no
        // version.
        int major = -1, minor = -1;
        cvsIdToVer(c.id, major, minor);
        EXPECT_EQ(major, c.major) << (c.id ? c.id : "null");
        EXPECT_EQ(minor, c.minor) << (c.id ? c.id : "null");
    }
}
} // namespace
