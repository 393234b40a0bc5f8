// PerfCoreCBQuarn: the callback interface implemented against the cache hierarchy, common base of
// the core-imitating and L2-imitating callbacks. Per-core state, the list of completion reports
// waiting to be delivered (with their data beats), the factory of cache requests, the line-state
// conversions, the L2-imitation command table, and the untimed probe, warm-up and purge
// operations drivers use to prepare the caches.
#pragma once

#include <cstdint>
#include <string>

#include "cache/cache_trans.h"
#include "kernel/tsim.h"
#include "trace/perfcore/perfcore.h"
#include "trace/perfcore/perfcore_if.h"

struct CachesTop;

typedef uint16_t CReqType; // cacheReqTypeName
typedef uint32_t CacheOP;  // cacheOpName
typedef uint32_t BReqType; // breqName

// Callback flags.
enum : uint8_t {
    PCB_ACTIVE = 0x1,  // started and not yet ended
    PCB_STARTED = 0x2, // core imitation only; never cleared
};

// PerfCore's own words of a cache request (kept in CacheTrans::driver_index).
enum : int8_t {
    PC_PHASE_NORMAL = 0,
    PC_PHASE_FIRST = 1,  // the first report (mEarly) is still to come
    PC_PHASE_DATA = 2,   // the data beats are being delivered
    PC_PHASE_SQUASH = 3, // a squashed instruction fetch
    PC_PHASE_CRESP = -1, // L2 imitation: a combined-response report waits
};
uint32_t PerfCore_beats(const CacheTrans *request);
void PerfCore_set_beats(CacheTrans *request, uint32_t beats);
int8_t PerfCore_phase(const CacheTrans *request);
void PerfCore_set_phase(CacheTrans *request, int8_t phase);
// The request stands for an instruction fetch through the non-cacheable unit.
bool PerfCore_carries_placeholder(const CacheTrans *request);
void PerfCore_set_placeholder(CacheTrans *request, bool on);
uint32_t PerfCore_prefetch_level(const CacheTrans *request);
void PerfCore_set_prefetch_level(CacheTrans *request, uint32_t level);

// The placeholder instruction's tag (-1 once the model is configured: it matches no real tag).
extern int32_t perfcoreIFetchPlaceholderTag;

class PerfCoreCBQuarn : public PerfCoreCB
{
    friend struct PerfCoreTestAccess;

  public:
    PerfCoreCBQuarn(PerfCoreTop *top, unsigned core, CachesTop *caches);
    ~PerfCoreCBQuarn() override;

    bool probeL2(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL2_States state,
                 unsigned inclusivity) override;
    bool probeL3(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL3_States state) override;
    bool loadL2(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL2_States state,
                unsigned inclusivity, std::vector<unsigned long> data, unsigned char asLRU) override;
    bool loadL3(unsigned node, unsigned chip, unsigned core, unsigned long addr, eL3_States state,
                std::vector<unsigned long> data, unsigned char asLRU) override;
    bool canPurgeL2CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) override;
    bool purgeL2CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) override;
    bool canPurgeL3CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) override;
    bool purgeL3CongClass(unsigned node, unsigned chip, unsigned core, unsigned long addr) override;
    void fatalError(const std::string &text) override;

    virtual void start(std::map<std::string, std::string> args) = 0;
    virtual void end() = 0;
    // Appends the request to the pending list, due at dueTick.
    virtual void add_signal(CacheTrans *request, unsigned long dueTick);
    virtual void set_signals() = 0;
    virtual void before_driver_cycle() = 0;
    virtual void after_driver_cycle() = 0;

    // The cache record of a core of the machine, or null when the index names none.
    CachesTop *CoreID2Cache(unsigned node, unsigned chip, unsigned core);
    // A request of the core's thread for addr, drawn from the core's L2 pool.
    CacheTrans *create_ctrans(unsigned long addr, unsigned thread, CReqType type, CacheOP op);
    static void mCmd_to_types(unsigned cmd, unsigned pf, CReqType &type, CacheOP &op, BReqType &busRequest,
                              unsigned &beats);
    // The sector of the request's next data beat; one beat fewer left.
    static uint32_t take_beat(CacheTrans *request);
    // Back to the pool of the core's L2.
    void release(CacheTrans *request);

    bool active() const { return flags & PCB_ACTIVE; }
    // The job ends a finished driver: inactive before its end.
    void clear_active() { flags &= (uint8_t)~PCB_ACTIVE; }
    // An active callback becomes inactive; after the last active one, the run stops stop_delay cycles
    // later with "End of trace file" (outside a job the wait does nothing).
    void deactivate();
    PerfCoreBase *get_driver() const { return driver; }
    // The text of the driver's first fatal error since its start, or empty.
    const std::string &failure() const { return failureText; }
    CachesTop *get_caches() const { return caches; }
    unsigned get_core() const { return coreIndex; }

    static const uint8_t csL2PCore2Quarn[12];
    static const uint8_t csL3PCore2Quarn[12];
    static const uint8_t csQuarn2PCore[12];
    static const uint8_t csPCore2Quarn[15];
    static const uint8_t l2RA2Sector[4][4];
    static const uint8_t l3RA2Sector[4][4];

  protected:
    // Starts the driver with args on the output stream out; a driver whose init met a fatal error
    // is ended again and the callback stays inactive (false).
    bool init_driver(std::map<std::string, std::string> &args);
    // Takes the whole pending list; requests due later go back, the others are handed to deliver.
    template <typename Deliver> void drain_pending(Deliver deliver);

    PerfCoreTop *top;
    CachesTop *caches;
    uint32_t coreIndex;
    uint8_t flags;
    PerfCoreBase *driver;
    std::ostream *out;
    CacheTrans *pendingFirst;
    CacheTrans *pendingLast;
    std::string failureText;
    // The driver's init runs: a fatal error is left to the load command to report.
    bool starting = false;
};

template <typename Deliver> void PerfCoreCBQuarn::drain_pending(Deliver deliver)
{
    CacheTrans *list = pendingFirst;
    pendingFirst = pendingLast = nullptr;
    uint64_t now = tsim_now();
    while (list) {
        CacheTrans *r = list;
        list = r->next;
        if (r->ready_tick > now)
            add_signal(r, r->ready_tick);
        else
            deliver(r);
    }
}
