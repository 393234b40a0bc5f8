// shmArea: a scratch file mapped shared with a partner process, with an optional System V
// semaphore set whose waits are time-limited and watch the partner; cvsIdToVer.
#pragma once

#include <string>

class shmArea
{
  public:
    shmArea(char *path, int length, int semaphoreCount);
    ~shmArea();
    shmArea(const shmArea &) = delete;
    shmArea &operator=(const shmArea &) = delete;

    int semInc(int n);
    int semDec(int n, int timeoutSeconds);
    int semSet(int n, int value);
    int semGet(int n);
    void clearSems();
    static int checkPid(int pid);
    void setOtherPid(int pid) { partnerPid = pid; }

    int valid;
    void *area;
    std::string name;
    std::string path;
    int key;
    int semaphoreSet;
    int semaphoreCount;
    int fd;
    int partnerPid;
    int firstWait;

    // Test seam: the wait limits of semDec (30, 300, 15 and 3 seconds) are multiplied by this.
    static double limitScale;
};

void cvsIdToVer(const char *id, int &major, int &minor);
