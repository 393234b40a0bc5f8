// The untimed roads of the hierarchy: the warm-up updates of the modes WARMUP and SIMPLE_WARMUP
// (directories and replacement state, no time, no data), the no-effect reads and writes that
// serve the newest copy of a line without disturbing the model, and the movers of bytes between
// caches, simulated memory and devices (dcbz blocks, range flushes, whole-array write-back and
// refresh, the debug print of one address in every cache).
#pragma once

#include <cstdint>

struct AXD;
struct CacheCore;
struct CachesTop;
struct GenericMachine;
struct L2Cache;
struct MemoryClient;

// Cache_sync_all kinds.
enum : uint32_t {
    CACHE_SYNC_NONE = 0,       // moves no data
    CACHE_SYNC_WRITE_BACK = 1, // dirty lines are written to memory
    CACHE_SYNC_REFRESH = 2,    // valid lines reload their data from memory
};

// The big-endian value of count (up to 8) bytes, and its bytes.
inline uint64_t Cache_big_endian(const uint8_t *bytes, uint32_t count)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; i++)
        value = (value << 8) | bytes[i];
    return value;
}
inline void Cache_put_big_endian(uint8_t *bytes, uint32_t count, uint64_t value)
{
    for (int32_t i = (int32_t)count - 1; i >= 0; i--, value >>= 8)
        bytes[i] = (uint8_t)value;
}

// No-effect reads and writes that reached memory.
extern uint64_t cache_noeffect_loads;
extern uint64_t cache_noeffect_stores;

// The host bytes of [pa, pa + size) when the range lies inside one of the machine's memory
// regions (and one host chunk); null otherwise.
uint8_t *Cache_memory_host(GenericMachine *machine, uint64_t pa, uint64_t size);

// Memory movers. Inside memory the bytes are copied as they are (guest order); elsewhere they go
// through the thread's memory client in pieces of at most 8 bytes, each in big-endian order.
void Cache_read_from_mem(CachesTop *top, uint64_t pa, uint32_t size, uint8_t *buffer);
void Cache_write_to_mem(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, const uint8_t *bytes);
// Zeroes the block of `block` bytes holding pa when it lies inside memory.
void Cache_dcbz_to_mem(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t block);
// Bytes between a line's data (at the address's offset in the line) and a buffer.
void Cache_load(CacheCore *array, const uint8_t *line_data, uint64_t address, uint32_t size, uint8_t *buffer);
void Cache_store(CacheCore *array, uint8_t *line_data, uint64_t address, uint32_t size, const uint8_t *bytes);

// No-effect read ("LOAD", "UC_LD") and write ("STORE", "DCBZ", "UC_STR"): the newest copy is
// read, every copy and memory written, reservations on the line cleared; no replacement state
// changes. Other operations do nothing.
void Cache_noeffect_load(MemoryClient *client, AXD *axd, uint8_t *buffer, uint32_t op);
void Cache_noeffect_store(MemoryClient *client, AXD *axd, const uint8_t *bytes, uint32_t op);

// Warm-up updates. The L1 untimed load (flag or DCBTST: the L2 alone; `reservation` sets the
// thread's L2 reservation), the instruction-cache fill, the L1 untimed store (its result is the
// L2's: 1 done, -1 a failed store-conditional) and the preload of one L1 array.
void Cache_nodelay_l1_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint32_t op, int flag,
                           int reservation = 0);
void Cache_nodelay_ic_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size);
// An untimed instruction fetch: the instruction-cache fill, which in WARMUP only the first of a
// thread's fetches in a row from one line takes (in one run).
void Cache_nodelay_ic_fetch(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size);
int Cache_nodelay_l1_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint32_t op, int flag,
                           int conditional = 0);
void Cache_nodelay_preload(CachesTop *top, CacheCore *array, uint64_t ea, uint64_t pa);

// Untimed snoops of the whole system: a clean or flush of every L2 and L3; a load's combined
// response (at least LPC_ACK) from every other L2 and every L3.
void System_nodelay_clean(L2Cache *l2, uint64_t pa, uint32_t breq);
int System_nodelay_load(L2Cache *l2, uint64_t pa, uint32_t breq);

// Range flushes: the lines of [pa, pa + length), one per coherence block, dropped from every L2
// and L3 (Cache_Flush_Lines_For_Range only in modes above SIMPLE).
void Cache_nodelay_flush_a_range(GenericMachine *machine, uint64_t pa, uint64_t length);
void Cache_nodelay_flush_pa(GenericMachine *machine, uint64_t pa);

// Every array of the hierarchy (L3 slices, L2 slices, then each L1 unit's data and instruction
// caches) synchronised with memory by kind; with `invalidate` every line is dropped as well.
void Cache_sync_all(GenericMachine *machine, uint32_t kind, int invalidate);
void Cache_core_sync(GenericMachine *machine, CacheCore *array, uint32_t kind, int invalidate);
// Write back and invalidate everything, in modes above SIMPLE.
void Cache_flushall(GenericMachine *machine);

// Prints the address in memory and in every cache holding it; the host address of its bytes.
uint8_t *Read_memory(GenericMachine *machine, uint64_t pa);
// Prints the L4's copies of the address (nothing when no L4 is built; l4cache.cpp).
void L4Cache_peak(uint64_t pa);
