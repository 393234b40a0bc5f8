// What the load/store unit asks of the data side of the cache model; the cache model defines these
// (it may include the core's headers, the core may not include the cache's), and the notices it
// sends back, which the load/store unit defines.
#pragma once

#include <cstdint>

struct AXD;
struct CachesTop;
struct ThreadState;

// Timed look-up: 1 hit (the bytes in buffer, memory order), 0 miss, -1 set-prediction mismatch.
int L1Cache_do_load(CachesTop *top, AXD *axd, uint8_t *buffer, uint32_t op);
// Timed miss: -1 accepted (answered later through MMU_l1miss_return with the requester), else a
// reject reason.
int L1Cache_handle_miss(CachesTop *top, AXD *axd, uint8_t *buffer, uint32_t op, void *requester,
                        uint32_t itag, int check_first);
// Books directory read port `port` (masked by the L1's port mask) of the address's bank now: 1 when
// it was free before now, 0 when busy.
int Cache_LSU_mark_read_port(CachesTop *top, uint64_t pa, uint32_t port);
// Timed store side: 1 accepted, 0 refused (the caller retries), -1 a failed store-conditional.
int L1Cache_do_store(CachesTop *top, AXD *axd, const uint8_t *bytes, uint32_t op);
// From inside the job whose store L1Cache_do_store refused: waits one retry interval (`period`
// ticks), or, while the store side of the store's L2 slice stays full, until its first retry turn
// after a place frees (the turns between would be refused before touching anything).
void L1Cache_retry_store_later(CachesTop *top, const AXD *axd, uint64_t period);
// Untimed roads of "perfect_caches".
void L1Cache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *destination,
                          uint32_t op, int bypass);
int L1Cache_nodelay_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, const uint8_t *source,
                          uint32_t op, int bypass);
// The non-cacheable unit: non-zero when it took the access.
int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer);
// A load that does not wait: 1 taken (answered through MMU_l1miss_return with the requester,
// possibly before the call returns), 0 busy.
int NCU_send_load(ThreadState *thread, AXD *axd, uint8_t *buffer, void *requester);
int NCU_recv_store(CachesTop *top, AXD *axd, const uint8_t *bytes);

// Notices of the cache model to the load/store unit.
void MMU_l1cache_line_invalidated(ThreadState *thread, uint64_t pa);
// A store of the thread that other L1 units saw only as posted became theirs to see: their
// executed loads of the bytes count as having lost their line (an older load that reads the bytes
// afterwards flushes them).
void MMU_store_performed(ThreadState *storer, uint64_t pa, uint64_t size);
void MMU_l1miss_return(ThreadState *thread, void *requester, uint64_t pa, int done);
void MMU_l1_reload_returned(ThreadState *thread, uint64_t line);
void MMU_lmq_freed(ThreadState *thread);
void MMU_l1pref_request_issued(ThreadState *thread, uint32_t lsu);
