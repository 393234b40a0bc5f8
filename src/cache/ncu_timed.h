// The non-cacheable unit's timed side: its requests from the core side, the queue and gathering
// jobs' helpers, the bus commands, the snoop answer and the trace-replay commands.
#pragma once

#include <cstdint>

struct AXD;
struct BusTrans;
struct CacheQEntry;
struct CacheTrans;
struct CachesTop;
struct ICache;
struct IOPDesc;
struct L2Cache;
struct NCU;
struct ThreadState;
struct CIU;

// The bus request of each cache operation (cacheOpName ids 0-20); INVL (32) for none.
extern const uint16_t cacheOp2BReq[21];

// Core side: 1 accepted, 0 refused (the caller retries after "reissue_delay").
int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer);
// The core's load that does not wait: 1 accepted (answered through MMU_l1miss_return with the
// requester, at once outside simulated memory), 0 refused.
int NCU_send_load(ThreadState *thread, AXD *axd, uint8_t *buffer, void *requester);
int NCU_recv_store(CachesTop *top, AXD *axd, const uint8_t *bytes);
int NCU_recv_special_op(CachesTop *top, AXD *axd, IOPDesc *iop, uint32_t op);
int NCU_recv_mem_op(CachesTop *top, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size,
                    uint32_t op);

// 1 when the address is simulated memory for the unit (the hub window in standalone mode too).
int NCU_in_simulated_memory(NCU *ncu, uint64_t pa);
void NCU_load_done(NCU *ncu, CacheTrans *request);
void NCU_mso_func(CacheQEntry *entry);
uint32_t NCU_bus_send(NCU *ncu, BusTrans *trans);
void NCU_bus_store(NCU *ncu, CacheTrans *request);
void NCU_bus_load(NCU *ncu, CacheTrans *request);
// The unit's answer to a snooped command (always NULL); IKILL invalidates the instruction caches.
uint32_t NCU_recv_snoop(L2Cache *l2, uint32_t breq, uint64_t pa);
int NCU_vuxo_bus_load(L2Cache *l2, uint32_t breq, uint64_t pa, uint32_t size);
int NCU_vuxo_bus_store(L2Cache *l2, uint32_t breq, uint64_t pa, uint32_t size);

