// The hierarchy's construction and life cycle: the per-thread record CachesTop, the global table
// cacheArrays, the build on the first cached mode (Cache_fix), the time domains, what every mode
// switch does to the hierarchy, the teardown and the registration of the cache callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

struct GenericMachine;
struct ThreadState;
struct CacheConfig;
struct ICache;
struct L1Cache;
struct L2Cache;
struct L3Cache;
struct NCU;
struct CIU;
struct PrefEngine;
struct CacheStats;

// One per hardware thread: the thread's L1 unit, its L2 and L3 and its own statistics.
struct CachesTop {
    ThreadState *thread_state; // null when the machine has no such thread
    CacheConfig *cache_config; // of the thread's L1 unit
    uint32_t thread_no;        // in the machine, in construction order
    uint8_t core_thread;       // within its L1 unit
    uint8_t l2_thread;         // among the threads of its L2
    uint8_t l2_core;           // its L1 unit among the L1 units of its L2
    uint8_t chip;              // the chip of its L2
    ICache *icache;
    L1Cache *l1;
    L2Cache *l2;
    L3Cache *l3; // null without L3
    NCU *ncu;
    CIU *ciu;
    PrefEngine *pe;
    CacheStats *stats;
    // WARMUP: the line of the thread's last instruction fetch that reached the L1i and the run
    // (simulation_runs_begun) it came in; a run before the first has number 0.
    uint64_t fetch_line;
    unsigned long fetch_run;
};

// cacheArrays slots.
enum : uint32_t {
    CACHE_ARRAY_TOPS = 0,
    CACHE_ARRAY_ICACHES = 1,
    CACHE_ARRAY_L1S = 2,
    CACHE_ARRAY_L2S = 3,
    CACHE_ARRAY_L3S = 4,
    CACHE_ARRAY_NCUS = 5,
    CACHE_ARRAY_CIUS = 6,
    CACHE_ARRAY_CHIP_TOPS = 7, // per chip, the CachesTop of its first thread
    CACHE_ARRAY_SLOTS = 8,
};
extern void *cacheArrays[CACHE_ARRAY_SLOTS];

// The thread's CachesTop, or null while the hierarchy is not built.
CachesTop *CACHE_ID_TO_TOP(uint32_t thread_no);
// Number of CachesTop records of the built hierarchy (0 when not built).
uint32_t Cache_num_tops(void);

// The L1 unit (the index into the per-unit configurations) that serves the machine's thread, built
// or not; -1 when the configuration has none.
int32_t Cache_thread_unit(GenericMachine *machine, uint32_t thread_no);

// Builds the hierarchy; nothing when the configuration is already marked configured.
void Cache_fix(GenericMachine *machine);
// Builds the hierarchy when it is not built: 1 when it is built, else 0 with the reason its
// configuration is refused (the keys and values at fault) in why. The commands that use the caches
// outside a mode switch (preload, restart) build them through it.
int Cache_build(GenericMachine *machine, char *why, size_t size);
// "declare_time_domain" / "undeclare_time_domain" callbacks.
void Cache_declare_time_domain(void *data, GenericMachine *machine);
void Cache_undeclare_time_domain(void *data, GenericMachine *machine);
// "switch_mode" callback, run while the machine still has its old mode.
void Cache_switch_mode(void *data, GenericMachine *machine, uint32_t new_mode);
// The timed modes decide store-conditionals by the L2s' reservation tables, the untimed modes by
// the threads' memory clients. A checkpoint saved in a timed mode takes the L2s' reservations into
// the clients first (one lost to another thread's store stays lost); one restored into a machine in
// a timed mode hands the clients' to the L2s. Nothing when the hierarchy is not built.
void Cache_reservations_to_clients(void);
void Cache_reservations_to_caches(void);
// "quit_machine" callback: tears the built hierarchy down.
void Cache_quit(void *data, GenericMachine *machine);
