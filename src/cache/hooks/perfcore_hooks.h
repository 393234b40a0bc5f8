// What the cache model hands to the trace-driven core framework: its switch and request count,
// and the completion entries the units call for its requests while perfCoreType is non-zero.
// Declared here for the cache model, which calls them; defined by the trace-driven models
// (trace/perfcore/perfcore_nuvar.cpp, trace/perfcore/perfcore_l2.cpp, trace/perfcore/perfcore_model.cpp).
#pragma once

#include <cstdint>

struct CachesTop;
struct CacheTrans;

// 0 no framework, 1 core imitation, 2 L2 imitation.
extern int perfCoreType;
// Requests the framework's callbacks handed to the cache model.
extern uint64_t perfcore_requests;

// A data load, translation or non-cacheable load has its data (a non-cacheable load that stands
// for an instruction fetch is passed on as one).
void PerfCore_load_done(CachesTop *record, CacheTrans *request);
// An instruction fetch has its data.
void PerfCore_ifetch_done(CachesTop *record, CacheTrans *request);
// The instruction cache cancelled a fetch.
void PerfCore_ifetch_squashed(CachesTop *record, CacheTrans *request);
// A cacheable store completed in the store path.
void PerfCore_store_done(CachesTop *record, CacheTrans *request);
// The non-cacheable unit finished a store or special operation.
void PerfCore_ncu_store_done(CachesTop *record, CacheTrans *request);
// A data prefetch finished.
void PerfCore_prefetch_done(CachesTop *record, CacheTrans *request);

// L2 imitation (perfCoreType 2). The read/claim program for PerfCore requests has the request's
// data (or claim); an own transaction of such a request has its combined response (with its bus
// request); the castout program for PerfCore requests has written its line.
void PerfCore_L2_req_done(CacheTrans *request);
void PerfCore_L2_cresp_done(CacheTrans *request, uint32_t cresp, uint32_t busRequest);
void PerfCore_L2_co_done(CacheTrans *request);
