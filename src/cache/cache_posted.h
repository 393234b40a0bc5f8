// Stores a dataless L1 has posted: written to memory when the L1 takes them, performed later, when
// their L2 has the line to itself. Until then another L1 unit must not see their bytes through
// memory: its copy of the line, or a reload its L2 serves, holds the bytes the line had before,
// as a cache keeping data would. The table keeps, per 128-byte block with posted stores, the
// bytes as performed and each posted store; the timed reads of an L1 unit see their own unit's
// posted stores and the performed bytes of the others. When a store is performed, another unit's
// L1 copy still keeps the bytes it held until the store's invalidation reaches it (after the
// combined response), as a copy with data would.
#pragma once

#include <cstdint>

struct CachesTop;
struct CacheTrans;
struct L1Cache;

// Whether posted stores are tracked now: a timed mode with dataless L1s, more than one L1 unit.
bool Cache_posted_tracking(void);
// A plain store the thread's L1 takes: its bytes are written to memory and, while tracking,
// recorded as posted. The number the request carries until it is performed (0 when not
// recorded).
uint64_t Cache_posted_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, const uint8_t *bytes);
// A store performed at once (a store-conditional that succeeded at the L2): its bytes are
// written as performed.
void Cache_posted_write(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, const uint8_t *bytes);
// The L2 performed the request's store: it and the older posted stores of its L1 unit in its
// line become what every unit sees. Nothing for a request that merged into another (that one
// carries its number).
void Cache_posted_performed(const CacheTrans *request);
// A merge of the source's bytes into the target: the target performs both.
void Cache_posted_merged(const CacheTrans *source, CacheTrans *target);
// A timed read of the thread's L1 unit: memory, with the bytes of other units' posted stores
// replaced by the performed ones; a read through the unit's L1 copy (a hit) also sees the bytes
// the copy held when another unit's store passed it, a reload (a new copy) no longer does.
void Cache_posted_read(CachesTop *top, uint64_t pa, uint32_t size, uint8_t *buffer, bool l1_copy);
// The L1 unit's copy of the line of pa went away (invalidated or replaced).
void Cache_posted_copy_gone(const L1Cache *l1, uint64_t pa, uint32_t line_size);
// Forgets every posted store (memory holds their bytes): the hierarchy drained, or went away.
void Cache_posted_clear(void);
// Blocks with posted stores or kept copies (tests).
uint64_t Cache_posted_blocks(void);
