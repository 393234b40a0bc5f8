// Cache-model entries the trace-driven core framework uses: the L4's build (l4cache.cpp) and the
// trace type (defined by the trace-driven traffic model).
#pragma once

#include "cache/hooks/traffic_hooks.h" // the trace type, vuxoType

struct GenericMachine;

// Builds the L4 at once.
void L4Cache_fix(GenericMachine *machine);

struct CacheQEntry;
struct CacheTrans;
struct L2Cache;
struct L3Cache;

// L2 imitation (l2cache_perfcore.cpp). Starts read/claim machine `number` of the L2 slice that
// holds the request's address on it with the bus request: 1 started, 0 the machine is busy, -1
// the slice has no such machine. The request's flag CTRANS_F_DRIVER_2 sends it to the L3 only;
// without it the request goes to the bus.
int L2Cache_perfcore_start_rc(L2Cache *l2, CacheTrans *request, uint32_t number, uint32_t busRequest);
// Starts a castout machine of that slice on the request, in the line state: 1 started, 0 every
// castout machine is busy.
int L2Cache_perfcore_start_co(L2Cache *l2, CacheTrans *request, uint8_t state);
// The programs the two run: each ends by handing the request to PerfCore_L2_req_done or
// PerfCore_L2_co_done, with its line state (and hit type) set.
void L2Cache_perfcore_rc_machine(CacheQEntry *entry);
void L2Cache_perfcore_co_machine(CacheQEntry *entry);
// 1 while the install queue of the L3's first slice is full.
int L3Cache_perfcore_castin_full(L3Cache *l3);
