// What the cache model hands back to the traffic models, and the trace type it reads. Declared here
// for the cache model, which calls them; defined by the trace-driven models (trace/vuxo_model.cpp,
// trace/prbb_model.cpp).
#pragma once

#include <cstdint>

// The trace-driven model's level: 0 none, 1 core, 2 "l1c", 3 "l2c".
extern int vuxoType;

struct CachesTop;
struct CacheTrans;
struct L2Cache;

// A completed L2 prefetch of the trace-driven model (while vuxoType is 2): back to its L2's pool.
void Vuxoz_L2_prefetch_return(CachesTop *context, CacheTrans *request);
// The address of the castout the L2 invents for a probability-model request.
uint64_t PrbbModel_fake_co_pa(L2Cache *l2, uint64_t line_address);
