// PerfCoreCBL2: the callback of one core under L2 imitation, whose driver (the external core
// model) issues what an L2 sends to the rest of the chip: reads and claims to the L3 and the
// fabric, castouts into the L3 and L3 prefetches. They run on the core's own L2 machines, L3 and
// bus; data returns, combined responses, castout completions and prefetch retirements come back
// on nest cycles through the L2-imitation records of the signal block.
#pragma once

#include <string>

#include "trace/perfcore/perfcore_quarn.h"

struct L2Cache;
struct L3Cache;
struct job_s;

class PerfCoreCBL2 : public PerfCoreCBQuarn
{
    friend struct PerfCoreTestAccess;

  public:
    PerfCoreCBL2(PerfCoreTop *top, unsigned core, CachesTop *caches);
    ~PerfCoreCBL2() override;

    void start(std::map<std::string, std::string> args) override;
    void end() override;
    void set_signals() override;
    void before_driver_cycle() override;
    void after_driver_cycle() override;

    // Issuing.
    void L2_req_to_L3();
    void L2_req_to_fab();
    void associate_with_L2_RC(CacheTrans *request, BReqType busRequest);
    void L2_co_to_L3();
    void start_prefetch(CacheTrans *request);
    // The body of the job "pref-to-L3": starts the waiting prefetches in the L3, in order.
    void send_prefetch_job();
    // Marks the outstanding request named by mL3ReadReq cancelled; null when there is none.
    CacheTrans *cancel_L2_req();

    // Reports (deferred while their record is busy or the coming cycle is not a nest cycle).
    void signal_L3_data_return(CacheTrans *request);
    void signal_fab_data_return(CacheTrans *request);
    void signal_L2_co_done(CacheTrans *request);
    void signal_prefetch_retired(CacheTrans *request);
    void signal_cresp(CacheTrans *request);

  private:
    // The report is held back: its record is still valid or this is not a nest cycle.
    bool defer(CacheTrans *request, bool recordBusy);
    // The sector of the request's next beat; the request waits for its next beat or is released.
    uint32_t next_beat(CacheTrans *request);

    L2Cache *l2;
    L3Cache *l3;
    CacheTrans *prefetchFirst = nullptr;
    CacheTrans *prefetchLast = nullptr;
    job_s *prefetchJob = nullptr;
};

// The L2 form of the prefetch completion: the request's core callback reports its retirement.
void PerfCore_L2_prefetch_done(CacheTrans *request);
