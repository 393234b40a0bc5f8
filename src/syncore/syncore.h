// synCore: the synthetic request generator, a PerfCore driver that stands in for one core and
// issues synthetic requests aimed at chosen paths of the cache hierarchy; its registry and its
// per-thread request generators.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "syncore/rstream.h"
#include "trace/missrate_file.h"
#include "trace/perfcore/perfcore_if.h"
#include "trace/scratch_area.h"

// clang-format off
// The 87 path rates, in the order the options are read.
#define SYNCORE_PATH_RATES(X) \
    X(StHitL2Sx) X(StHitL2Tx) X(StMissL2) X(StMissL3) X(StHitL3Mx) X(StHitL3Sx) X(StHitL3Tx) \
    X(StHitL4Mx) X(StHitL4Sx) X(StHitL4Tx) X(StMissHitChipL2Mx) X(StMissHitChipL2Sx) \
    X(StMissHitChipL2Tx) X(StMissHitChipL3Mx) X(StMissHitChipL3Sx) X(StMissHitChipL3Tx) \
    X(StMissHitChipL4Mx) X(StMissHitChipL4Sx) X(StMissHitChipL4Tx) X(StMissHitL2Sx) \
    X(StMissHitL2Tx) X(StMissHitL2Mx) X(StMissHitL3Sx) X(StMissHitL3Tx) X(StMissHitL3Mx) \
    X(StMissHitL4Sx) X(StMissHitL4Tx) X(StMissHitL4Mx) X(StMem) X(dLdMissL2) X(iLdMissL2) \
    X(dLdMissL3) X(iLdMissL3) X(dLdHitL3) X(iLdHitL3) X(dLdMissHitChipL2Mx) X(dLdMissHitChipL2Tx) \
    X(dLdMissHitChipL2Sx) X(iLdMissHitChipL2Mx) X(iLdMissHitChipL2Tx) X(iLdMissHitChipL2Sx) \
    X(dLdMissHitChipL3Mx) X(dLdMissHitChipL3Tx) X(dLdMissHitChipL3Sx) X(iLdMissHitChipL3Mx) \
    X(iLdMissHitChipL3Tx) X(iLdMissHitChipL3Sx) X(dLdMissHitChipL4Mx) X(dLdMissHitChipL4Tx) \
    X(dLdMissHitChipL4Sx) X(iLdMissHitChipL4Mx) X(iLdMissHitChipL4Tx) X(iLdMissHitChipL4Sx) \
    X(dLdMissHitL2Sx) X(iLdMissHitL2Sx) X(dLdMissHitL3Sx) X(iLdMissHitL3Sx) X(dLdMissHitL4Sx) \
    X(iLdMissHitL4Sx) X(dLdMissHitL2Tx) X(iLdMissHitL2Tx) X(dLdMissHitL3Tx) X(iLdMissHitL3Tx) \
    X(dLdMissHitL4Tx) X(iLdMissHitL4Tx) X(dLdMissHitL2Mx) X(iLdMissHitL2Mx) X(dLdMissHitL3Mx) \
    X(iLdMissHitL3Mx) X(dLdMissHitL4Mx) X(iLdMissHitL4Mx) X(dLdMem) X(iLdMem) X(CastoutL2) \
    X(CastoutL2mod) X(CastoutL3) X(CastoutL3mod) X(CastoutL4) X(CastoutL4mod) X(LCO) X(LCOnoData) \
    X(DCBZ) X(Prefetch) X(IOLd) X(IOSt) X(DMALd) X(DMASt)

// The conditional path probabilities ("_per_ref"), in declaration order.
#define SYNCORE_PER_REF(X) \
    X(dLdHitL2) X(dLdMissL2) X(iLdHitL2) X(iLdMissL2) X(StHitL2Mx) X(StHitL2Sx) X(StHitL2Tx) X(StMissL2) \
    SYNCORE_LOAD_MISS_PATHS(X, dLd) SYNCORE_LOAD_MISS_PATHS(X, iLd) SYNCORE_STORE_MISS_PATHS(X) \
    X(ReplaceL2) X(ReplaceL3) X(CastoutL2) X(CastoutL3) X(CastoutL4) X(LCO) X(LCOnoData)

// The 21 paths of an L2 miss of a data or instruction load, in declaration order.
#define SYNCORE_LOAD_MISS_PATHS(X, K) \
    X(K##HitL3) X(K##HitL4) X(K##MissHitChipL2Mx) X(K##MissHitChipL2Tx) X(K##MissHitChipL2Sx) \
    X(K##MissHitChipL3Mx) X(K##MissHitChipL3Tx) X(K##MissHitChipL3Sx) X(K##MissHitChipL4Mx) \
    X(K##MissHitChipL4Tx) X(K##MissHitChipL4Sx) X(K##MissHitL2Sx) X(K##MissHitL3Sx) \
    X(K##MissHitL4Sx) X(K##MissHitL2Tx) X(K##MissHitL3Tx) X(K##MissHitL4Tx) X(K##MissHitL2Mx) \
    X(K##MissHitL3Mx) X(K##MissHitL4Mx) X(K##Mem)

// The 25 paths of an L2 miss of a store, in declaration order.
#define SYNCORE_STORE_MISS_PATHS(X) \
    X(StHitL3Mx) X(StHitL3Sx) X(StHitL3Tx) X(StHitL4Mx) X(StHitL4Sx) X(StHitL4Tx) \
    X(StMissHitChipL2Mx) X(StMissHitChipL2Sx) X(StMissHitChipL2Tx) X(StMissHitChipL3Mx) \
    X(StMissHitChipL3Sx) X(StMissHitChipL3Tx) X(StMissHitChipL4Mx) X(StMissHitChipL4Sx) \
    X(StMissHitChipL4Tx) X(StMissHitL2Sx) X(StMissHitL3Sx) X(StMissHitL4Sx) X(StMissHitL2Tx) \
    X(StMissHitL3Tx) X(StMissHitL4Tx) X(StMissHitL2Mx) X(StMissHitL3Mx) X(StMissHitL4Mx) X(StMem)

// The preload-shaping options: counts ("N") are int, the others probabilities.
#define SYNCORE_PRELOAD_SHAPING(D, I) \
    D(StHitL2DClaimLocSx) I(StHitL2DClaimLocSxN) D(StHitL2DClaimRemSx) I(StHitL2DClaimRemSxN) \
    D(StHitL2DClaimLocTx) D(StHitL2DClaimRemTx) D(StHitL2BGkillLocSx) I(StHitL2BGkillLocSxN) \
    D(StHitL2BGkillRemSx) I(StHitL2BGkillRemSxN) D(LdMissHitShLocTx) D(StMissHitShLocTx) \
    D(StMissHitShRemTx) D(LdMissHitTxLocS) I(LdMissHitTxLocSN) D(StMissHitTxLocS) \
    I(StMissHitTxLocSN) D(StMissHitTxRemS) I(StMissHitTxRemSN) D(pExtraSxIsSl) D(pExtraSxTxInL2) \
    D(IgLocL2_LocMem) D(IgLocL3_LocMem) D(IgNode_LocMem) D(IgLocL2_RemMem) D(IgLocL3_RemMem) \
    D(IgNode_RemMem) D(IgLocL2_RemItvn) D(IgLocL3_RemItvn) D(IgNode_RemItvn)
// clang-format on

// Request kinds.
enum synReqKind {
    TT_UNKNOWN = 0,
    TT_DFETCH = 1,
    TT_DPREFETCH = 2,
    TT_LARX = 3,
    TT_IFETCH = 4,
    TT_IPREFETCH = 5,
    TT_XLATE = 6,
    TT_NCLOAD = 7,
    TT_NCLOADIO = 8,
    TT_NCSTORE = 9,
    TT_NCSTOREIO = 10,
    TT_STORE = 11,
    TT_SYNC = 12,
    TT_STCX = 13,
    TT_DCBZ = 14
};
const char *ttype_str(int ttype);

// A gap in cycles that means "never".
constexpr int32_t SYNCORE_NEVER = 0x70000000;
// Truncates a drawn gap toward zero; NaN and huge values mean never, negative values 0.
int32_t drawToCycles(double v);

class synCore;

class reqGen
{
  public:
    virtual void cycle() {}
    virtual ~reqGen() {}
};

class loadGen : public reqGen
{
  public:
    loadGen(synCore *owner, int kind, int thread, double meanGap, int distribution, double weightL2,
            uint64_t rangeStart, uint64_t rangeEnd);
    void cycle() override;
    // Draws the next gap by the distribution (the first-draw rules included).
    void nextDelta();

    int32_t kind;
    int32_t thread;
    int32_t firstDraw;
    int32_t gap;
    int32_t distribution;
    double meanGap;
    double weightL2;
    synCore *owner;
    uint64_t rangeStart, rangeEnd;
};

class storeGen : public reqGen
{
  public:
    storeGen(synCore *owner, int kind, int thread, double meanGap, int distribution, double weightL2,
             double gatherProb, uint64_t rangeStart, uint64_t rangeEnd);
    void cycle() override;
    void get_next_delta();
    void do_store();

    int32_t kind;
    int32_t thread;
    int32_t burstLeft;
    int32_t gap;
    int32_t distribution;
    int32_t firstDraw;
    double meanGap;
    double gatherProb;
    double weightL2;
    double singleStoreProb;
    double meanBurst;
    double burstGeoP;
    uint64_t prevAddr;
    synCore *owner;
    uint64_t rangeStart, rangeEnd;
};

// One synthetic request.
struct coreReq {
    uint32_t tag : 6;
    uint32_t thread : 8;
    uint32_t ttype : 5;
    uint32_t exp : 3;
    uint32_t rl : 1;
    uint16_t path;
    uint16_t caused_stall : 1;
    uint16_t stallReleased : 1;
    uint16_t usd : 8;
    uint64_t addr;
    int32_t issueCycle;
};

// A thread's stall state: the requests that hold it.
struct synThreadStall {
    int32_t stallStart = 0;
    int32_t stalled = 0;
    std::list<coreReq *> stallCause;
};

// A tag waiting to become free: pool 1 data, 4 instruction, 6 translation.
struct tagIdle {
    int32_t cycle;
    uint8_t pool;
    uint8_t tag;
};

// One latency or stall-time statistic.
struct timeStats {
    bool listed = false;
    double sum = 0, sumsq = 0, min = -1.0, max = -1.0;
    uint64_t count = 0;
    void add(double x);
};

// The statistics of one core, or of all cores together.
struct latStats {
    timeStats stall;
    std::map<int32_t, timeStats> byPath;
    std::map<int32_t, uint64_t> stallsByPath;
    uint64_t loadQFull = 0, dpfxlateQFull = 0, storeQFull = 0;
    uint64_t storesReq = 0, storesGathered = 0, storesPopped = 0, stqFullCycles = 0;
    void output(int id, PerfCoreCB *cb, std::ostream *out, double cycles, double instr, double infL2CPI,
                int threads);
};

// One per process: every synCore of the process by coreID.
struct synCoreRegistry {
    int32_t nRegistered = 0;
    int32_t minCoreID = 0;
    int32_t maxCoreID = 0;
    std::map<int32_t, synCore *> cores;
    latStats allStats;
    double DMALd = 0;
    double DMASt = 0;
};

// Thrown by _fatalError once the callback has the text; init and cycle catch it, and the core stays
// stopped. It never leaves the generator.
struct synCoreFailure {
};

enum reloadkind_e { RELOAD_DATA = 0, RELOAD_INST = 1, RELOAD_XLATE = 2, RELOAD_SQUASH = 3 };

class synCore : public PerfCoreBase
{
  public:
    synCore();
    ~synCore() override;
    void init(PerfCoreCB *cb, std::ostream *out, std::map<std::string, std::string> args) override;
    void cycle() override;
    void initOptions();
    void runCycle();
    void end() override;
    void report(std::ostream &out) override;

    static const char *const synCoreParamNames[];

    long iarg(const char *name, long dflt);
    double darg(const char *name, double dflt);
    bool havearg(const char *name);
    // A new array of the numbers of `text` (null after a message when one does not parse); the
    // number of values goes to `count` when given.
    static double *parseListOfDoubles(const char *text, int *count = nullptr);

    [[noreturn]] void _fatalError(int site, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void dtrace(int site, const char *file, int level, const char *text);
    bool tracing() const;
    // The core met a fatal error: it generates nothing more.
    bool failed = false;

    // Request streams and path choice.
    int genPath(int ttype, double weightL2, double gatherProb);
    int localityPick(int own, int n, double bias);
    uint64_t pickMemBaseAddr(int path);
    uint64_t pickCastoutBaseAddr();
    uint64_t genAddr(int ttype, uint64_t lo, uint64_t hi, int path, int &group, uint64_t ref);
    void loadReq(uint64_t &addr, int ttype, int thread, int path);
    void ifetchReq(uint64_t &addr, int ttype, int thread, int path);
    void dpfxlateReq(uint64_t &addr, int ttype, int thread, int path);
    void storeReq(uint64_t &addr, int ttype, int thread, int path);
    static const char *path_str(int path);
    // Preloading.
    void preloadAddr(uint64_t lo, uint64_t hi, uint64_t &addr, int ttype, int path);
    int preloadL3forCO(int path, int ttype, uint64_t lineAddr, uint64_t coAddr, int node, int chip, int core,
                       eL3_States st);
    void genExtraPreloads(std::map<int, int> *&list, int remote, int kind, int maxN, int chip, int local,
                          int ppath);
    // Queues, dispatch and stalls.
    int checkStall(unsigned thread);
    bool stallTest(int age);
    void endStall(coreReq *req);
    void dispatchLoadQrequest(std::deque<coreReq> &q);
    void dispatchStoreQrequest();
    void checkStoreFlowControl();
    // Reloads.
    void checkDataReload(LoadReloadRequest &reload, LoadReloadRequestPlus3 &plus3);
    void checkInstReload(IFetchDataRequestPlus3 &data, IFetchSquashRequestPlus1 &squash);
    void checkXlatReload(TranslateDataRequestPlus2 &data);
    void reloadSeen(reloadkind_e kind, unsigned thread, unsigned tag, unsigned sector, PCsrcEnum source);
    void squashInst(coreReq *req);
    // Formats a trace line into the process-wide buffer and writes it when tracing is on.
    void trace(int site, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

    std::ostream *out = nullptr;
    PerfCoreCB *cb = nullptr;
    std::map<std::string, std::string> args;
    MMRfile *mmr = nullptr;
    shmArea *shm = nullptr;
    synCoreRegistry *registry = nullptr;

    // Run control and diagnostics.
    int32_t Debug = 0, DebugAfter = 0, stopAfter = 0, reportCycles = 0, quiet = 0;
    int64_t addrANDmask = 0;
    int32_t longestLatency = 0;

    // Topology and identity.
    int32_t coreID = 0, nCores = 0;
    int32_t coresPerChip = 0, chipsPerNode = 0, nodesPerPlane = 0, coresPerLCOgroup = 0;
    int64_t gxBusSelMask = 0, gxAddrSelBit = 0;
    int32_t gxBusSelShift = 0;
    int64_t memLocalBlockSize = 0, memLocalBlockReal = 0;
    int32_t coresPerMemBlock = 0;
    int32_t homeMemBlock = 0, coreInChip = 0, chipInNode = 0, nodeID = 0, nodeInPlane = 0, planeID = 0;
    int32_t nChips = 0, nMemBlocks = 0, nNodes = 0;

    // Locality: chip, node and remote probabilities.
    double itvnLocalityI = 0, memLocalityI = 0, itvnLocalityD = 0, memLocalityD = 0, castoutLocality = 0;
    int32_t localityMode = 0;
    double itvnLocalityDProb[3] = {}, itvnLocalityIProb[3] = {}, memLocalityDProb[3] = {},
           memLocalityIProb[3] = {}, castoutLocalityProb[3] = {};
    int64_t dataRange[2] = {}, instRange[2] = {}, xlateRange[2] = {}, ncRange[2] = {};

    // Cache geometry and preloading.
    int32_t L2STQbytes = 0, L2LineSize = 0, L3LineSize = 0, L3sublines = 0, L2assoc = 0, L3assoc = 0;
    int32_t L2Private = 0;
    int64_t L2SetSelectMask = 0, L3SetSelectMask = 0;
    int32_t preloadL2 = 0, preloadL3 = 0, noRetryProbe = 0, noPreloadI = 0, preloadCOasLRU = 0;

    // Stalls, penalties and queues.
    int32_t stallL2Miss = 0;
    double stallTime = 0;
    int32_t L1DcorePenalty = 0, L1IcorePenalty = 0, L1XcorePenalty = 0;
    int32_t loadQsize = 0, storeQsize = 0, dpfxlateQsize = 0;

    // Tags.
    int32_t reloadBeats = 0;
    uint32_t threadsPerCore = 0;
    int32_t unifiedTags = 0, nDataTags = 0, nInstrTags = 0, nXlateTags = 0;
    int32_t dTagIdleDelay = 0, iTagIdleDelay = 0, xTagIdleDelay = 0;
    std::vector<uint8_t> iTagBusy, dTagBusy, xTagBusy;
    std::deque<tagIdle> tagIdleQueue;
    uint8_t L2STQsize = 0, NCUSTQsize = 0;
    uint8_t L2STQbusy = 0;
    std::vector<uint8_t> NCUSTQbusy;

    // Request mix.
    int32_t reqDistrib = 0;
    double InfL2CPI = 0, CPUutil = 0;
    double dfetchReq = 0, dprefetchReq = 0, larxReq = 0, xlateReq = 0, ifetchReqRate = 0, iprefetchReq = 0;
    double NCloadReq = 0, NCstoreReq = 0, storeReqRate = 0, stcxReq = 0, syncReq = 0;
    double dfetchReqMissL2 = 0, xlateReqMissL2 = 0, ifetchReqMissL2 = 0, iprefetchReqMissL2 = 0,
           storeReqMissL2 = 0, CoreCastoutL2mod = 0;
    double BGkilladjust = 0;
    double dfetchL2weight = 0, dprefetchL2weight = 0, larxL2weight = 0, xlateL2weight = 0, ifetchL2weight = 0,
           iprefetchL2weight = 0, storeL2weight = 0, stcxL2weight = 0;
    int32_t L2MissIncludesIprefetch = 0;
    double storeGatherFrac = 0, pSingleStore = 0, meanStoreBurst = 0;
    double dataL2RefRate = 0, instL2RefRate = 0;
    int32_t DCBZ_BL_PDF_N = 0;
    double DCBZ_BL_PDF_mean = 0, DCBZ_BIAT = 0, dcbzInterBurst = 0;
    std::string DCBZ_BL_PDF_X, DCBZ_BL_PDF_P;
    double *dcbzBLx = nullptr, *dcbzBLcpdf = nullptr;
    double L2ILocFrac = 0, L2DLocFrac = 0, L2XLocFrac = 0;

#define SYNCORE_MEMBER(n) double n = 0;
    SYNCORE_PATH_RATES(SYNCORE_MEMBER)
#undef SYNCORE_MEMBER
    double dLdHitL4 = 0, iLdHitL4 = 0;
#define SYNCORE_DMEMBER(n) double n = 0;
#define SYNCORE_IMEMBER(n) int32_t n = 0;
    SYNCORE_PRELOAD_SHAPING(SYNCORE_DMEMBER, SYNCORE_IMEMBER)
#undef SYNCORE_DMEMBER
#undef SYNCORE_IMEMBER
#define SYNCORE_PER_REF_MEMBER(n) double n##_per_ref = 0;
    SYNCORE_PER_REF(SYNCORE_PER_REF_MEMBER)
#undef SYNCORE_PER_REF_MEMBER

    std::vector<std::list<reqGen *>> threadGens;
    std::vector<synThreadStall> threadStalls;
    std::deque<coreReq> loadQ, ifetchQ, dpfxlateQ, storeQ;
    std::list<coreReq> loadWait, syncWait;
    std::list<coreReq> freeReqs; // list nodes kept for reuse by loadWait and syncWait
    latStats stats;
    rStream *rng = nullptr;

  private:
    void readPathRates();
    void adjustAndDerive();
    void listMissRates();
    void listParameters();
    void computeLocality();
    void makeGenerators();
};
