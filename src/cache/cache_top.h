// The processor-facing entry points of the hierarchy: data reads and writes, instruction
// fetches, page-table entries, cache-management operations, barriers and invalidations, atomic
// and near-memory operations, and the memory-area lists. Each access takes one of four roads:
// the timed units, the untimed warm-up updates, the no-effect read or write, or a hand-over to
// the out-of-order core (status 7).
#pragma once

#include <cstdint>

struct AXD;
struct CachesTop;
struct GenericMachine;
struct IOPDesc;
struct MemoryClient;
struct ThreadState;

// Accesses that reached an L1, non-cacheable or special-operation path.
extern uint64_t cache_access_count;

// Entry statuses.
enum : uint32_t {
    CACHE_DONE = 0,
    CACHE_FAILED = 1, // a device outside memory did not answer
    CACHE_STORE_REFUSED = 5,
    CACHE_LEFT_TO_CORE = 7,
};

// The senders behind the data and fetch entries (`through`: the access goes through the model).
uint32_t LSU_send_load(MemoryClient *client, AXD *axd, uint8_t *buffer, int through, uint32_t op = 1);
uint32_t LSU_send_store(MemoryClient *client, AXD *axd, const uint8_t *bytes, int through, uint32_t op = 2);
uint32_t LSU_send_inst_load(MemoryClient *client, AXD *axd, uint8_t *buffer);

// Timed page-table accesses: 1 accepted (a load complete), 0 not now.
int Cache_recv_pte_load(CachesTop *top, AXD *axd, uint8_t *buffer);
int Cache_recv_pte_store(CachesTop *top, AXD *axd, const uint8_t *bytes);

// Barriers and translation invalidations (0 always).
int Cache_lwsync(MemoryClient *client, IOPDesc *iop);
int Cache_tlbi(MemoryClient *client, AXD *axd);
int Cache_tlbia(MemoryClient *client, AXD *axd);
int Cache_isync(void *context, IOPDesc *iop, int extra);

// Atomic and near-memory operations of the memory units (0 always).
int Cache_hph_op(MemoryClient *client, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size);
int Cache_nmp_op(MemoryClient *client, IOPDesc *iop, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size);

// Memory areas: physical huge-page ranges and the guest's locality hints ([start, end)).
struct MemoryArea {
    MemoryArea *next;
    uint64_t start;
    uint64_t end;
};
extern MemoryArea *PAhugePageAreas;
extern MemoryArea *goodReuseMemoryAreas;
extern MemoryArea *noReuseMemoryAreas;

void Cache_set_PA_hugepage(uint64_t address, uint64_t length);
int Cache_is_PA_huge_page(uint64_t address);
int Cache_search_memory_areas(const MemoryArea *list, uint64_t address);
void Cache_print_hugepages(const MemoryArea *list);
// Frees every area of the three lists.
void Cache_free_memory_areas(void);
