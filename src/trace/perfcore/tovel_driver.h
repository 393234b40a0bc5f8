// Tovel_Driver: the PerfCore driver that runs the external core model as a child process and
// exchanges its L2's requests and the nest's replies with it once per cycle through the shared
// block (tovel_block.h), translating its addresses (tovel_remap.h) and preparing the caches for it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "trace/perfcore/perfcore_if.h"

class shmArea;
class TovelRemap;
struct TovelRandom;
struct TovelSharedBlock;

// The process-wide trace text buffer of the driver.
extern char stracebufM[10000];

class Tovel_Driver : public PerfCoreBase
{
  public:
    struct PreloadStream {
        uint64_t start;
        uint64_t last;
        uint64_t stride;
        uint32_t state;
        uint64_t current;
    };

    Tovel_Driver();
    ~Tovel_Driver() override;
    void init(PerfCoreCB *cb, std::ostream *out, std::map<std::string, std::string> args) override;
    void cycle() override;
    void end() override;
    void report(std::ostream &out) override;

    void read_core_signals_L3();
    void set_nest_signals_L3();
    void read_core_signals_L2() {}
    void set_nest_signals_L2() {}
    // Fails the exchange: the wrapper is interrupted, the block removed, the driver finished and
    // "Tovel failed to respond (reason)." reported through the callback.
    void TovelFAIL(const std::string &reason);
    void unloadDebugBuf();
    // Writes one trace line (the level is not printed).
    void dtrace(int line, const char *file, int level, const char *text);
    long iarg(const std::string &key, long def);
    double darg(const std::string &key, double def);
    static int PerfCoreL3State2TovelState(int state);

    // Address translation (identity while remapping is off).
    uint64_t remapAddr(uint64_t a, int mode);

    // Preloading and unloading.
    void readPreloadFile(const std::string &name);
    void preload(uint64_t addr, int priv);
    void unloadcache(uint64_t addr, int doL2);
    // Parses "Tovel_preload_desc" into preloadStreams; installs the streams' lines.
    void parsePreloadDesc(const std::string &desc);
    void runPreloadStreams();
    void syntheticPreload();

    uint64_t instrCount = 0;
    int coresPerChip = 4, chipsPerNode = 4;
    int myid = 0;
    int nCores = 1;
    int reloadDelay = 1;
    int ormoTrace = 0;
    std::map<int, uint64_t> reqAddrByRC;
    std::map<int, uint64_t> coAddrByRC;
    TovelSharedBlock *ss = nullptr;
    shmArea *shm = nullptr;
    char *debugbuf = nullptr;
    PerfCoreCB *mCB = nullptr;
    std::ostream *out = nullptr;
    std::map<std::string, std::string> args;
    int coreDone = 0;
    int Debug = 0, DebugAfter = 0;
    int infL2 = 0, infL3 = 0, infRemL3 = 0;
    int remL3Index = 0;
    int remapAddrs = 0;
    std::deque<PreloadStream> preloadStreams;
    uint32_t cycleCount = 0;
    uint8_t statsReported = 0;
    int child_pid = 0;
    // The driver found the wrapper dead or unresponsive (kept here too: the block may be gone).
    bool coreDead = false;

  private:
    // A trace point: threshold -1 writes always, k writes when Debug > k after DebugAfter.
    bool traceOn(int threshold) const;
    void tracef(int point, int threshold, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
    void fatalf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void requestLine(const char *name, uint64_t addr, uint32_t rc);
    void replyLine(const char *name, std::map<int, uint64_t> &byRC, uint32_t rc, const int *state);
    void startWrapper();
    void removeBlock();
    void releaseRecord();

    std::unique_ptr<TovelRemap> remap;
    struct TovelRemapTable *remapTable = nullptr;
    TovelRandom *random = nullptr;
    bool holdsRecord = false; // this driver counts as a user of the process's remap record
};

// In the process about to become the wrapper: feeds its standard input from the shell command.
void fork_filter(const char *command);
