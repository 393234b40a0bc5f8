// What the fetch stage asks of the instruction side of the cache model; the cache model defines
// these (it may include the core's headers, the core may not include the cache's).
#pragma once

#include <cstdint>

struct AXD;
struct ThreadState;

// Looks the access up in the thread's L1 instruction cache: 1 on a hit with the bytes in memory
// order in buffer, 0 on a miss.
int ICache_do_load(ThreadState *thread, AXD *axd, uint8_t *buffer);
// Reads length bytes untimed, in memory order.
void ICache_nodelay_load(ThreadState *thread, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *buffer);
// Non-zero when the cache model took the miss; it reports the line later with
// IPipe_icache_miss_return(thread, the line's physical address).
int ICache_handle_miss(ThreadState *thread, AXD *axd);
// Non-zero when the non-cacheable unit took the instruction read; the bytes are then in buffer in
// memory order.
int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer);
