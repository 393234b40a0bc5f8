// PerfCoreCBNuvar: the callback of one core under core imitation. It turns the driver's core
// requests into requests of the core's interface unit (CIU) and non-cacheable unit (NCU), and the
// cache model's completions into the one-cycle reload, squash and store-queue signals.
#pragma once

#include "trace/perfcore/perfcore_quarn.h"

class PerfCoreCBNuvar : public PerfCoreCBQuarn
{
  public:
    PerfCoreCBNuvar(PerfCoreTop *top, unsigned core, CachesTop *caches);
    ~PerfCoreCBNuvar() override;

    void start(std::map<std::string, std::string> args) override;
    void end() override;
    void set_signals() override;
    void before_driver_cycle() override;
    void after_driver_cycle() override;

    // Completion routines; each defers its report while its record is occupied.
    void signal_load_done(CacheTrans *request);
    void signal_translate_done(CacheTrans *request);
    void signal_ifetch_done(CacheTrans *request);
    void signal_ifetch_squashed(CacheTrans *request);
    void signal_atomic_store_done(CacheTrans *request);
    void signal_uglyop_done(CacheTrans *request);
    void signal_prefetch_done(CacheTrans *request);
    // A cacheable store left the store queue (gathered or popped); reported one per cycle.
    void store_done(CacheTrans *request);

    // The hit type as a data source.
    static PCsrcEnum convert_data_src(uint32_t hitType);

  private:
    void issue_ifetch(bool prefetch);
    void issue_load(const LoadReq &request);
    void issue_data_prefetch();
    void issue_translate();
    // false when the cacheable path declines the store.
    bool store_to_ciu(const StoreRequest &request);
    void store_to_ncu(const StoreRequest &request);
    void special_op_to_ncu(const StoreRequest &request);
    void report_nc_store(CacheTrans *request);
    void ncu_append_load(CacheTrans *request);
    void ncu_append_store(CacheTrans *request);
    // The first report of a request: mEarly now, the data beats from the next cycle on; false when
    // the first report was given.
    bool early_report(CacheTrans *request, uint32_t &early);
    // The sector of one data beat; the request then waits for its next beat or goes back to its pool.
    uint32_t beat(CacheTrans *request);
    // Issuing thread's number within the core.
    uint32_t thread_of(const CacheTrans *request) const;

    uint32_t popsPending = 0;
    uint32_t gathersPending = 0;
};

// The core callback of the request's thread, or null.
PerfCoreCBNuvar *PerfCore_nuvar_of(const CacheTrans *request);
