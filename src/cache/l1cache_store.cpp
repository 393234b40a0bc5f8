// The L1 data cache's store side as the untimed roads use it: invalidations of one line, of an
// L2 line and by the L2, the dcbz rule, marking a line the next victim, preloads and the
// untimed load and store entries.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_posted.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/perfcore_needs.h"
#include "isa/hooks/cache_entries.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"

namespace
{

// Carries out the L1's invalidations, dcbz zeroing, victim marking and untimed accesses. An
// invalidation has two halves: spoil_reload keeps a reload in flight from leaving a valid line,
// and invalidate_counted removes a line already present, counts it and reports it. The report
// names the unit's first thread, or null when the unit has no top. Untimed loads and stores go
// through the nodelay layer first and then move their bytes to or from memory.
ThreadState *first_thread(const L1Cache *l1)
{
    return l1->top ? l1->top->thread_state : nullptr;
}

// A reload in flight of the L1 line of (ea, pa) will install the line invalid.
void spoil_reload(L1Cache *l1, uint64_t ea, uint64_t pa)
{
    if (!l1->lmq) return;
    uint64_t mask = ~(uint64_t)(l1->config->core.line_size - 1);
    for (int32_t i = 0; i < l1->lmq->size; i++) {
        LMQEntry *entry = l1->lmq->entries + i;
        // Both addresses must match, the effective one taken from the entry's first request. State
        // 0 is what the install later writes into the line, and it also makes the timed miss path
        // refuse further merges into this entry.
        if (entry->busy && entry->line == (pa & mask) && entry->first &&
            (entry->first->ea & mask) == (ea & mask))
            entry->install_state = 0;
    }
}

// Counts and reports only when a line was really removed, so repeated calls for an absent line
// change no statistics.
bool invalidate_counted(L1Cache *l1, uint64_t ea, uint64_t pa)
{
    if (!Cache_invalidate(l1->array, ea, pa)) return false;
    l1->stats.invalidations++;
    MMU_l1cache_line_invalidated(first_thread(l1), pa);
    Cache_posted_copy_gone(l1, pa, l1->config->core.line_size);
    return true;
}

} // namespace

int L1Cache_invalidate_one_line(L1Cache *l1, uint64_t ea, uint64_t pa)
{
    // Done even when no line is present; the result does not tell whether a reload was spoiled.
    spoil_reload(l1, ea, pa);
    return invalidate_counted(l1, ea, pa) ? 1 : 0;
}

// Reloads in flight are not touched here; the timed DCBF path refuses the operation while one
// exists for the L2 line. With 128-byte L2 and 64-byte L1 lines, pa 0x10C0 is aligned to 0x1080,
// and 0x1080 and 0x10C0 are dropped.
void L1Cache_invalidate_for_L2_line(L1Cache *l1, uint64_t ea, uint64_t pa)
{
    const L1CConfig *c = l1->config;
    if (c->l2_ratio == 0) return;
    uint64_t l2_mask = ~(uint64_t)(c->l2_line_size - 1);
    ea &= l2_mask;
    pa &= l2_mask;
    for (uint32_t i = 0; i < c->l2_ratio; i++)
        invalidate_counted(l1, ea + (uint64_t)i * c->core.line_size, pa + (uint64_t)i * c->core.line_size);
}

void L1Cache_invalidate_by_L2(L1Cache *l1, uint64_t ea, uint64_t pa, int book)
{
    const L1CConfig *c = l1->config;
    // One write is booked, in the bank of the first line, however many lines follow. Its start
    // tick is ignored, so the invalidation itself is not delayed.
    if (book && l1->array->dir_bank_array) {
        uint32_t bank = (uint32_t)(pa >> c->core.bank_shift) & (uint32_t)(c->core.dir_banks - 1);
        Cache_port_write_nodelay(l1->array->dir_bank_array + bank, c->core.dir_ports, l1->array->domain);
    }
    // A ratio of 0 still drops the one L1 line at the given address, unlike
    // L1Cache_invalidate_for_L2_line, which then does nothing.
    uint32_t lines = c->l2_ratio ? c->l2_ratio : 1;
    for (uint32_t i = 0; i < lines; i++) {
        uint64_t e = ea + (uint64_t)i * c->core.line_size, p = pa + (uint64_t)i * c->core.line_size;
        spoil_reload(l1, e, p);
        invalidate_counted(l1, e, p);
    }
}

void L1Cache_dcbz_for_L2_line(CachesTop *top, L1Cache *l1, uint64_t ea, uint64_t pa)
{
    GenericMachine *machine = top && top->thread_state ? top->thread_state->machine : nullptr;
    uint32_t block = machine && machine->cache_block_size ? machine->cache_block_size : 128;
    uint64_t mask = ~(uint64_t)(block - 1);
    ea &= mask;
    pa &= mask;
    // Dataless lines hold no bytes, so the zeroes go to memory and the L1 lines need no change.
    if (l1cache_dataless) {
        Cache_dcbz_to_mem(top, ea, pa, block);
        return;
    }
    uint32_t line = l1->config->core.line_size;
    // A 128-byte block over 64-byte lines takes 2 look-ups; absent lines are skipped, not
    // allocated.
    uint32_t lines = block > line ? block / line : 1;
    for (uint32_t i = 0; i < lines; i++) {
        CacheLine *hit = Cache_search_data(l1->array, ea + (uint64_t)i * line, pa + (uint64_t)i * line);
        if (hit && hit->data) memset(hit->data, 0, line);
    }
}

void L1Cache_mark_LRU_by_ea(CachesTop *top, uint64_t ea, uint64_t pa)
{
    if (!top || !top->l1 || vuxoType == 2) return;
    CacheCore *array = top->l1->array;
    CacheLine *line = Cache_search_data(array, ea, pa);
    if (!line) return;
    // Reloads stamp lines from a clock incremented before use, so 0 ranks as oldest. Other
    // policies keep their order in the set.
    if (array->config->replacement == CACHE_REP_PERFECT_LRU)
        line->stamp = 0;
    else
        CacheSet_mark_LRU(&array->sets[line->set], array->config, line->way);
}

void L1Cache_preload(CachesTop *top, uint64_t ea, uint64_t pa, int for_store)
{
    // Stores do not allocate in the L1, so a line preloaded for one goes to the L2 alone.
    if (for_store)
        L2Cache_preload(top, ea, pa, 1);
    else
        Cache_nodelay_preload(top, top->l1->array, ea, pa);
}

void L1Cache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *destination,
                          uint32_t op, int bypass)
{
    Cache_nodelay_l1_load(top, ea, pa, length, op, bypass);
    // The bytes come from memory, not from the warmed line; for other operations the destination
    // stays untouched.
    if (op == CACHE_OP_LOAD) Cache_read_from_mem(top, pa, length, destination);
}

int L1Cache_nodelay_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t length, const uint8_t *source,
                          uint32_t op, int bypass)
{
    int result = Cache_nodelay_l1_store(top, ea, pa, length, op, bypass);
    // A failed store-conditional returns -1 and must leave memory unchanged.
    if (result > 0) {
        if (op == CACHE_OP_DCBZ) {
            uint8_t *host = top && top->thread_state
                                ? Cache_memory_host(top->thread_state->machine, pa, length)
                                : nullptr;
            if (host) memset(host, 0, length);
        } else if (op == CACHE_OP_STORE && source) {
            Cache_write_to_mem(top, ea, pa, length, source);
        }
    }
    return result;
}
