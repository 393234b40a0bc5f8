// The cache model's memory request record (CacheTrans), its pool, and the vocabularies of request
// types, cache operations and hit types in which every trace, statistic and report speaks.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct CachesTop;
struct counter_s;
struct FastMalloc;

// `state` bits.
enum : uint8_t {
    CTRANS_IN_USE = 0x01,
    CTRANS_PROBLEM_STATE = 0x02, // issued in problem state
    CTRANS_BLOCKED = 0x04,       // a functional requester job waits for completion in `requester`
    CTRANS_GUARDED = 0x08,       // non-cacheable unit requests: the G attribute
    CTRANS_RESERVATION = 0x10,   // load-and-reserve or store-conditional
    CTRANS_STQ_SEARCHED = 0x20,  // passed the core's store-queue search
    CTRANS_SINGLE_STORE = 0x40,
    CTRANS_TRANSIENT = 0x80, // the levels do not make the line most recently used
};

// `flags` bits (each owned by the unit that queues the request or by a driver).
enum : uint8_t {
    CTRANS_F_QUEUED = 0x01,
    CTRANS_F_DRIVER_2 = 0x02,
    CTRANS_F_CANCELLED = 0x04,
    CTRANS_F_SAW_CRESP = 0x08,
    CTRANS_F_EARLY_DATA = 0x10,
    CTRANS_F_STQ = 0x20,
};

// Request types (cacheReqTypeName).
enum : uint16_t {
    CACHE_REQ_INSTRUCTION = 0,
    CACHE_REQ_DATA = 1,
    CACHE_REQ_TRANSLATE = 2,
    CACHE_REQ_L1_PREFETCH = 3,
    CACHE_REQ_L2_PREFETCH = 4,
    CACHE_REQ_UNCACHED = 5,
};

// Hit types (cacheHitTypeName): where a request was served.
enum : uint8_t {
    HIT_L1 = 0,
    HIT_L1_M = 1,
    HIT_L2_M = 2,
    HIT_L2 = 3,
    HIT_L21 = 4,
    HIT_L25 = 5,
    HIT_L275 = 6,
    HIT_L3 = 7,
    HIT_L31 = 8,
    HIT_L35 = 9,
    HIT_L375 = 10,
    HIT_L4 = 11,
    HIT_L41 = 12,
    HIT_L45 = 13,
    HIT_L475 = 14,
    HIT_LMCA = 15,
    HIT_RMCA = 16,
    HIT_OMEM = 17,
    HIT_LMEM = 18,
    HIT_RMEM = 19,
    HIT_MIP = 20,
    HIT_INV = 21,
    HIT_TYPES = 22,
};

struct CacheTrans {
    CacheTrans *next; // free-list link in the pool; a unit's chain while in use
    CachesTop *top;   // the hardware thread the request is made for
    uint64_t pc;
    uint64_t ea;
    uint64_t pa;
    uint8_t *data; // where load data is delivered; null when nothing is delivered
    uint16_t size;
    uint16_t xfer_size;
    uint16_t part_size;
    int16_t pref_tag;
    uint16_t req_type;
    uint16_t op;
    uint16_t core;
    uint16_t thread;
    uint16_t l2_thread;
    uint8_t slice;
    uint8_t state;
    uint8_t flags;
    uint8_t page_shift;
    uint8_t hit_type;
    uint8_t line_state;
    uint8_t ciu_queue;
    uint64_t start_tick;
    uint64_t ready_tick;
    uint8_t bus_tag;
    uint64_t aux;
    void *queue;
    void *miss_entry;
    uint64_t dep_tick;
    counter_s *done_counter;
    void *requester;
    uint32_t itag;
    uint32_t driver_index;
    uint64_t byte_mask[2];
    uint64_t posted_seq; // a dataless L1's newest posted store the request performs (cache_posted.h)
    alignas(8) uint8_t line_data[]; // one L2 line
};

extern const IDNamePair cacheReqTypeName[];
extern const IDNamePair cacheOpName[];
extern const IDNamePair cacheHitTypeName[];

// The "cache-trans" pool of an L2: one record plus one L2 line (rounded up to 8 bytes) per
// element, 32 per chunk, at most 8 chunks per L1 cache attached to the L2.
FastMalloc *Cache_trans_pool_new(uint32_t line_size, uint32_t l1_caches);
// Draws a record: `next` and `aux` cleared, `state` = in use (every other state bit clear).
CacheTrans *Cache_trans_get(FastMalloc *pool);
// Releases a record to the pool it came from: `aux` and the in-use bit cleared.
void Cache_trans_put(FastMalloc *pool, CacheTrans *trans);

// Draws a request of the thread from its L2's pool: addresses, size, type and operation, the
// thread's problem state and indices, the slice, and the start now; nothing to deliver, no
// requester, no miss entry.
CacheTrans *Cache_trans_for(CachesTop *top, uint64_t ea, uint64_t pa, uint16_t size, uint16_t req_type,
                            uint32_t op, uint32_t slice);
