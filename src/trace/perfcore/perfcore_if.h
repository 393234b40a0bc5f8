// The two sides of a PerfCore run: the driver (PerfCoreBase) that plays a core or an L2, and the
// callback (PerfCoreCB) through which it sees the simulator, with the per-cycle signal block of
// request and reply records, the drivers' line states and the data sources of a reload.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// The drivers' line states (request files, preload files, cache-initialisation files).
enum eL2_States {
    cL2_I = 0,
    cL2_Ig = 1,
    cL2_In = 2,
    cL2_S = 3,
    cL2_Sl = 4,
    cL2_T = 5,
    cL2_Te = 6,
    cL2_Tn = 7,
    cL2_Ten = 8,
    cL2_M = 9,
    cL2_Me = 10,
    cL2_Mu = 11,
};
enum eL3_States {
    cL3_I = 0,
    cL3_Ig = 1,
    cL3_In = 2,
    cL3_S = 3,
    cL3_Sl = 4,
    cL3_T = 5,
    cL3_Te = 6,
    cL3_Tn = 7,
    cL3_Ten = 8,
    cL3_M = 9,
    cL3_Me = 10,
    cL3_Mu = 11,
};

// Where the data of a reload came from.
enum PCsrcEnum : uint32_t {
    PCsrc_invalid = 0,
    PCsrc_L2 = 1,
    PCsrc_L3 = 2,
    PCsrc_L21 = 3,
    PCsrc_L21_ed = 4,
    PCsrc_L25 = 5,
    PCsrc_L25_ed = 6,
    PCsrc_L275 = 7,
    PCsrc_L275_ed = 8,
    PCsrc_L31 = 9,
    PCsrc_L31_ed = 10,
    PCsrc_L35 = 11,
    PCsrc_L35_ed = 12,
    PCsrc_L375 = 13,
    PCsrc_L375_ed = 14,
    PCsrc_L41 = 15,
    PCsrc_L45 = 16,
    PCsrc_L475 = 17,
    PCsrc_mem1 = 18,
    PCsrc_mem5 = 19,
    PCsrc_mem75 = 20,
    PCsrc_count = 21,
};
// The names the drivers print, indexed by PCsrcEnum.
extern const char *const PCsrcName[PCsrc_count];

// One load port of the core interface.
struct LoadReq {
    uint32_t mRequest : 1;
    uint64_t mAddr;
    uint8_t mThread : 4;
    uint8_t mNoncacheable : 1;
    uint8_t mKind : 3;
    uint8_t mSize : 3;
    uint8_t mTag : 4;
    uint8_t mCancel : 1;
};

struct PrefetchReq {
    uint16_t mPrefetch : 1;
    uint16_t mTranslate : 1;
    uint16_t mThread : 4;
    uint16_t mPrefetchKind : 4; // 1 transient
    uint16_t mXlateTag : 1;
    uint64_t mAddr;
};

struct IFetchReq {
    uint8_t mFetch : 1;
    uint8_t mPrefetch : 1;
    uint8_t mThread : 4;
    uint8_t mNoncacheable : 1;
    uint8_t mBit7 : 1; // left alone by the simulator side
    uint64_t mAddr;
    uint32_t mTag : 5;
};

// Reload headers: one 16-bit word of thread, beat (sector), kind and tag.
struct LoadReloadRequest {
    uint16_t mThread : 4;
    uint16_t mBeat : 2;
    uint16_t mKind : 3;
    uint16_t mTag : 4;
};

struct LoadReloadRequestPlus3 {
    uint32_t mEarly;
    uint16_t mThread : 4;
    uint16_t mBeat : 2;
    uint16_t mKind : 3;
    uint16_t mTag : 4;
    PCsrcEnum mSource;
    uint32_t mDataValid : 1;
};

struct TranslateDataRequestPlus2 {
    uint32_t mThread;
    uint32_t mBeat;
    uint32_t mTag;
    PCsrcEnum mSource;
    uint32_t mDataValid;
};

struct IFetchDataRequestPlus3 {
    uint32_t mEarly;
    uint32_t mTag;
    uint32_t mBeat;
    uint32_t mThread;
    uint32_t mNoncacheable;
    PCsrcEnum mSource;
    uint32_t mDataValid;
};

struct IFetchSquashRequestPlus1 {
    uint32_t mValid;
    uint32_t mTag;
    uint32_t mSquash;
};

struct StoreRequest {
    uint32_t mCacheable;
    uint32_t mNoncacheable;
    uint32_t mThread;
    uint32_t mGuarded;
    uint32_t mtype;
    uint64_t mAddr;
    uint32_t mByteMask;
    uint64_t mData[2];
};

struct L3ReadReq {
    uint32_t mRequest; // 0 nothing, 2 cancel, else a request
    uint32_t mCmd;
    uint64_t mAddr;
    uint32_t mRCid;
    uint32_t mCancel;
    uint32_t mSTQid;
    uint32_t mPF;
};

struct L2COReq {
    uint32_t mValid;
    uint32_t mCmd;
    uint64_t mAddr;
    uint32_t mRCid;
    uint32_t mCOstate;
};

struct FabReq {
    uint32_t mValid;
    uint32_t mCmd;
    uint64_t mAddr;
    uint32_t mRCid;
    uint32_t mSTQid;
};

struct PrefetchRetired {
    uint32_t mValid;
    uint32_t mSTQid;
};

struct L3Resp {
    uint32_t mValid;
    uint32_t mRCid;
    uint32_t mHit;
    uint32_t mSector;
    uint32_t mState;
};

struct L2COResp {
    uint32_t mValid;
    uint32_t mRCid;
    uint32_t mId;
    uint32_t mState;
};

struct FabResp {
    uint32_t mValid;
    uint32_t cmd;
    uint32_t mState;
    uint32_t mRCid;
    uint32_t mSector;
    uint32_t mSource;
};

// The signal block exchanged once per cycle. "D" fields are written by the driver and consumed by
// the simulator side, "S" fields written by the simulator side for the driver.
struct PerfCoreSignals {
    // Header.
    uint32_t mCycle; // S
    uint32_t mCore;  // S
    int32_t mChip;   // S
    int32_t mNode;   // S
    uint32_t mDone;  // D: the driver has finished

    // Core imitation, driver to simulator.
    LoadReq mLoadReq[2];
    PrefetchReq mPrefetchReq;
    IFetchReq mIFetchReq;

    // Core imitation, simulator to driver (one cycle each).
    uint32_t mPrefetchBusy;
    uint32_t mStcxDone;
    uint32_t mCacheableStorePopThisCycle;
    uint32_t mCacheableStoreGatherThisCycle;
    uint32_t mNoncacheableStorePopThisCycle[4];
    uint32_t mNoncacheableStoreGatherThisCycle[4];
    uint32_t mNoncacheableStoreReady; // bit 2: a non-cacheable store or barrier may be issued
    LoadReloadRequest mLoadReload;    // never written
    LoadReloadRequestPlus3 mLoadReloadPlus3;
    TranslateDataRequestPlus2 mXlateDataPlus2;
    IFetchDataRequestPlus3 mIFetchDataPlus3;
    IFetchSquashRequestPlus1 mIFetchSquashPlus1;

    StoreRequest mStoreRequest; // D

    // L2 imitation, driver to simulator.
    L3ReadReq mL3ReadReq;
    L2COReq mL2COReq;
    FabReq mFabReq;

    // L2 imitation, simulator to driver.
    PrefetchRetired mPrefetchRetired;
    uint32_t mCresp;
    uint32_t mL3CastinBusy;
    L3Resp mL3Resp;
    L2COResp mL2COResp;
    FabResp mFabResp;
};

// Bit 2 of mNoncacheableStoreReady.
constexpr uint32_t PERFCORE_NC_STORE_READY = 0x4;

class PerfCoreCB;

// A driver: built by the simulator side, started once with init, clocked with cycle, finished
// with report and end (both may come more than once). It ends its run by setting mDone.
class PerfCoreBase
{
  public:
    virtual ~PerfCoreBase() {}
    virtual void init(PerfCoreCB *cb, std::ostream *out, std::map<std::string, std::string> args) = 0;
    virtual void cycle() = 0;
    virtual void end() = 0;
    virtual void report(std::ostream &out) = 0;
};

// What a driver sees of the simulator: cache probing, warm-up and purging for any core of the
// machine, the results file, fatal errors, input streams and the signal block.
class PerfCoreCB : public PerfCoreSignals
{
  public:
    PerfCoreCB();
    virtual ~PerfCoreCB();
    virtual bool probeL2(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL2_States state,
                         unsigned inclusivity) = 0;
    virtual bool probeL3(unsigned node, unsigned chip, unsigned core, unsigned long addr,
                         eL3_States state) = 0;
    virtual bool loadL2(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL2_States state,
                        unsigned inclusivity, std::vector<unsigned long> data, unsigned char asLRU) = 0;
    virtual bool loadL3(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL3_States state,
                        std::vector<unsigned long> data, unsigned char asLRU) = 0;
    virtual bool canPurgeL2CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) = 0;
    virtual bool purgeL2CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) = 0;
    virtual bool canPurgeL3CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) = 0;
    virtual bool purgeL3CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) = 0;
    // Appends "mTestName:key:value" to the results file and flushes it.
    virtual void outputResult(const std::string &key, const std::string &value);
    virtual void outputResult(const std::string &key, float value);
    virtual void fatalError(const std::string &text) = 0;
    // A new input stream on path (the caller owns it; failed state when the open failed).
    virtual std::ifstream *openStream(const std::string &path);
    virtual void closeStream(std::ifstream *s);

    // Every field of the signal block to zero.
    void clearAll() { *static_cast<PerfCoreSignals *>(this) = PerfCoreSignals{}; }

    std::string mTestName;

  protected:
    std::ofstream mResults; // "PerfCoreCB.result" in the working directory, appended to
};
