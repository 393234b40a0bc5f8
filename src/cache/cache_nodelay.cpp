// The untimed roads: memory movers, no-effect reads and writes, warm-up updates, range flushes,
// whole-array synchronisation and the debug print of one address in every cache.
#include "cache/cache_nodelay.h"

#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_flush.h"
#include "cache/cache_init.h"
#include "cache/cache_services.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l4cache.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "runtime/message.h"
#include "translator/hooks/cache_warming.h"

// Serves accesses that take no simulated time by working directly on the cache arrays and on the
// memory behind them. The no-effect routines take bytes from a cached copy or memory, or put them
// into both; the warm-up routines update an L1 and then hand the access to the L2, whose
// cache_nodelay_hit_type is read afterwards for the statistics. Flushes, snoops and whole-array
// synchronisation walk the units through the for_each helpers, which find them in cacheArrays.
// Line bytes are used only while l1cache_dataless and l2cache_dataless are clear, so those two
// flags decide how far a data search goes.
uint64_t cache_noeffect_loads;
uint64_t cache_noeffect_stores;

namespace
{

// The cast is unchecked, so T has to be the type that Cache_fix stored in the slot. The result is
// null for an empty slot, such as the L3 slot of a hierarchy without L3s.
template <typename T> T *units(uint32_t slot)
{
    return static_cast<T *>(cacheArrays[slot]);
}

// One slot answers for all of them, because Cache_fix fills the slots together and Cache_quit
// clears them together.
bool built()
{
    return cacheArrays[CACHE_ARRAY_TOPS] != nullptr;
}

// Null for a record without a thread; Cache_memory_host takes a null machine to mean that there is
// no host memory.
GenericMachine *machine_of(const CachesTop *top)
{
    return top && top->thread_state ? top->thread_state->machine : nullptr;
}

MemoryClient *client_of(const CachesTop *top)
{
    return top && top->thread_state ? top->thread_state->memory_client : nullptr;
}

// Copies straight from host memory when the whole range lies in one region, and otherwise splits
// it into mapped reads of at most 8 bytes: 20 bytes become reads of 8, 8 and 4.
void read_memory(GenericMachine *machine, MemoryClient *client, uint64_t pa, uint32_t size, uint8_t *buffer)
{
    if (!buffer || !size) return;
    if (uint8_t *host = Cache_memory_host(machine, pa, size)) {
        memcpy(buffer, host, size);
        return;
    }
    for (uint32_t done = 0; done < size;) {
        uint32_t count = size - done < 8 ? size - done : 8;
        uint64_t value = 0;
        // A device that does not answer leaves the bytes as they were.
        if (Read_Mapped_Memory_Reg(client, pa + done, (int)count, &value, 0, 0))
            Cache_put_big_endian(buffer + done, count, value);
        done += count;
    }
}

// Splits as read_memory does. Each piece is first made into a number from its big-endian bytes,
// because the mapped write takes a value and not a byte string.
void write_memory(GenericMachine *machine, MemoryClient *client, uint64_t pa, uint32_t size,
                  const uint8_t *bytes)
{
    if (!bytes || !size) return;
    if (uint8_t *host = Cache_memory_host(machine, pa, size)) {
        memcpy(host, bytes, size);
        return;
    }
    for (uint32_t done = 0; done < size;) {
        uint32_t count = size - done < 8 ? size - done : 8;
        Write_Mapped_Memory_Reg(client, pa + done, (int)count, Cache_big_endian(bytes + done, count), 0);
        done += count;
    }
}

// The result is used as a mask (block - 1), so a configured size has to be a power of two; 128
// applies when there is no machine or its size is zero.
uint32_t block_size(GenericMachine *machine)
{
    return machine && machine->cache_block_size ? (uint32_t)machine->cache_block_size : 128;
}

// Every L1 data and instruction cache of the hierarchy (one per L1 unit).
template <typename F> void for_each_l1(F f)
{
    auto *l1s = units<L1Cache>(CACHE_ARRAY_L1S);
    auto *ics = units<ICache>(CACHE_ARRAY_ICACHES);
    // f runs once for each unit, with null in place of a cache that has no array. It must test
    // both pointers, but it can count its calls to get the unit number, as Read_memory does.
    for (uint32_t u = 0; u < cacheGlobalConfig.num_l1s; u++)
        f(ics && ics[u].array ? ics + u : nullptr, l1s && l1s[u].array ? l1s + u : nullptr);
}

// Records without slices are passed over, so f may index the slices without a test of its own.
template <typename F> void for_each_l2(F f)
{
    if (auto *l2s = units<L2Cache>(CACHE_ARRAY_L2S))
        for (uint32_t k = 0; k < cacheGlobalConfig.num_l2s; k++)
            if (l2s[k].slices) f(l2s + k);
}

template <typename F> void for_each_l3(F f)
{
    if (auto *l3s = units<L3Cache>(CACHE_ARRAY_L3S))
        for (uint32_t j = 0; j < cacheGlobalConfig.num_l3s; j++)
            if (l3s[j].slices) f(l3s + j);
}

// The configuration maps an address to one slice, so a search for pa needs to look in that slice's
// array alone.
CacheCore *l2_array(L2Cache *l2, uint64_t pa)
{
    return l2->slices[L2Cache_pa2slice(l2->config, pa)].array;
}

// Drops the reservations of every thread of this L2 on the line, whoever made them. With 128-byte
// lines, a pa of 0x1050 clears those held on 0x1000.
void clear_l2_reservations(L2Cache *l2, uint64_t pa)
{
    uint64_t line = pa & ~(uint64_t)(l2->line_size - 1);
    for (uint32_t i = 0; i < l2->num_reservations; i++)
        if (l2->reservations[i].line == line) l2->reservations[i].valid = 0;
}

// The L3 sector of pa when it holds data.
CacheLine *l3_data(L3Cache *l3, uint64_t pa)
{
    CacheLine *first = nullptr;
    CacheLine *sector = L3Cache_sector_of(l3, pa, &first);
    if (!sector || sector->state < CSTATE_S) return nullptr;
    // The valid mask is kept in the line's first sector, one bit per sector. The state alone is
    // not enough here: flush_pa drops an L3 line by clearing that mask and leaves the sector
    // states as they were.
    uint32_t index = (uint32_t)(sector - first);
    return (first->valid_sectors & (1u << index)) ? sector : nullptr;
}

// Counts an untimed access in the thread's statistics under the place that served it.
void count_untimed(CachesTop *top, uint32_t req_type, uint32_t op, uint32_t hit, uint32_t bytes)
{
    // op indexes the table below, so a value outside it has to be turned away before the cell is
    // formed.
    if (!top->stats || op >= CSTAT_OPS) return;
    const ThreadState *thread = top->thread_state;
    // Accesses in problem state go to half 1; all others, including those of a record without a
    // thread, go to half 0.
    CacheStatCell &cell = top->stats->half[thread && thread->problem_state ? 1 : 0].by_hit[req_type][op][hit];
    cell.count++;
    cell.bytes += bytes;
}

// A matching tag is not yet a hit, since the state must also be above 2. Both addresses are
// needed: allocate_l1_line picks the set by ea but builds the tag from pa.
CacheLine *l1_hit(CacheCore *array, uint64_t ea, uint64_t pa)
{
    CacheLine *line = Cache_search_tag(array, ea, pa);
    return line && line->state > 2 ? line : nullptr;
}

// An L1 miss takes the victim of the set (effective index) for the line, in state S.
CacheLine *allocate_l1_line(CacheCore *array, uint64_t ea, uint64_t pa)
{
    CacheLine *line = Cache_find_victim(array, ea, 0);
    if (!line) return nullptr;
    // Only the state and the addresses are set, and line->data is not loaded. Cache_switch_mode
    // therefore sets the dataless flags for the warm modes and refreshes the lines when a timed
    // mode follows.
    line->state = CSTATE_S;
    // Keeps the effective address of the line's start: with 128-byte lines, 0x2345 becomes 0x2300.
    line->line_ea = ea & ~(uint64_t)(array->config->line_size - 1);
    line->tag = pa >> array->config->tag_shift;
    return line;
}

void flush_pa(uint64_t pa)
{
    for_each_l2([&](L2Cache *l2) {
        CacheLine *line = Cache_search_data(l2_array(l2, pa), pa, pa);
        if (line) L2Cache_invalidate(l2, line, 0);
    });
    for_each_l3([&](L3Cache *l3) {
        CacheLine *first = nullptr;
        // Clearing the mask drops the whole L3 line, the sectors beside the one that holds pa
        // included.
        if (L3Cache_sector_of(l3, pa, &first) && first) first->valid_sectors = 0;
    });
    L4Cache_flush_pa(pa);
}

} // namespace

// Gives the host pointer for [pa, pa + size), or null unless the whole range lies inside one
// memory region. Callers read null as "not plain memory" and use mapped accesses or do nothing.
uint8_t *Cache_memory_host(GenericMachine *machine, uint64_t pa, uint64_t size)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift is refused before
    // it is used.
    if (!machine || !machine->region_instances || machine->memory_region_id_shift >= 64) return nullptr;
    // The high bits of the address number the region: with a shift of 28, 0x30000010 belongs to
    // region 3.
    uint64_t number = pa >> machine->memory_region_id_shift;
    if (number >= machine->memory_region_count) return nullptr;
    sim_memory *region = machine->region_instances[number];
    // region->end is inclusive, so the last byte is compared and not the one after it: 8 bytes at
    // 0x1000 end at 0x1007. A size of zero tests pa itself, and last < pa catches a range that
    // wraps past the top of the address space.
    uint64_t last = pa + (size ? size - 1 : 0);
    if (!region || pa < region->start || last > region->end || last < pa) return nullptr;
    return MEM_PA_OFFSET_TO_SIM_MEMORY(machine, region, pa - region->start, size);
}

void Cache_read_from_mem(CachesTop *top, uint64_t pa, uint32_t size, uint8_t *buffer)
{
    read_memory(machine_of(top), client_of(top), pa, size, buffer);
}

void Cache_write_to_mem(CachesTop *top, uint64_t, uint64_t pa, uint32_t size, const uint8_t *bytes)
{
    write_memory(machine_of(top), client_of(top), pa, size, bytes);
}

// Clears the whole block that holds pa, not the bytes from pa onward: with a block of 128, 0x10A4
// clears 0x1080 to 0x10FF. The block must be a power of two for the mask, and a block without host
// memory is left alone.
void Cache_dcbz_to_mem(CachesTop *top, uint64_t, uint64_t pa, uint32_t block)
{
    if (!block) return;
    uint64_t start = pa & ~(uint64_t)(block - 1);
    if (uint8_t *host = Cache_memory_host(machine_of(top), start, block)) memset(host, 0, block);
}

// The access has to end within the line: only its start is reduced by line_mask, and size bytes
// are copied as given.
void Cache_load(CacheCore *array, const uint8_t *line_data, uint64_t address, uint32_t size, uint8_t *buffer)
{
    if (!buffer || !size || !line_data) return;
    memcpy(buffer, line_data + (address & array->config->line_mask), size);
}

// Has the same precondition as Cache_load, here for the bytes written into the line.
void Cache_store(CacheCore *array, uint8_t *line_data, uint64_t address, uint32_t size, const uint8_t *bytes)
{
    if (!bytes || !size || !line_data) return;
    memcpy(line_data + (address & array->config->line_mask), bytes, size);
}

// ---- no-effect paths ----

void Cache_noeffect_load(MemoryClient *client, AXD *axd, uint8_t *buffer, uint32_t op)
{
    // Other operations return no bytes, so they leave both the buffer and the counter untouched.
    if (op != CACHE_OP_LOAD && op != CACHE_OP_UC_LD) return;
    uint64_t ea = axd->ea, pa = axd->pa;
    uint32_t size = (uint32_t)axd->size;
    CachesTop *top = client ? client->caches : nullptr;
    GenericMachine *machine = client ? client->machine : nullptr;
    // The search runs from the thread's own L1s outward and stops at the first copy, because a
    // modified line can be newer than memory until it is written back. A client without a cache
    // record reads memory at once.
    if (top && built()) {
        if (!l1cache_dataless) {
            for (CacheCore *array :
                 {top->icache ? top->icache->array : nullptr, top->l1 ? top->l1->array : nullptr}) {
                CacheLine *line = array ? l1_hit(array, ea, pa) : nullptr;
                if (line && line->data) {
                    Cache_load(array, line->data, pa, size, buffer);
                    return;
                }
            }
        }
        if (!l2cache_dataless) {
            bool found = false;
            // Every L2 is searched and not just the thread's own, as the line may be held by
            // another one.
            for_each_l2([&](L2Cache *l2) {
                if (found) return;
                CacheCore *array = l2_array(l2, pa);
                CacheLine *line = Cache_search_data(array, pa, pa);
                if (!line || !line->data) return;
                // The line may have been brought in under another effective address; the L2 is
                // told of the new one before the bytes are used.
                if (line->line_ea != (ea & ~(uint64_t)(l2->line_size - 1)))
                    L2Cache_unmatched_ea(l2, line, ea);
                Cache_load(array, line->data, pa, size, buffer);
                found = true;
            });
            for_each_l3([&](L3Cache *l3) {
                if (found) return;
                CacheLine *sector = l3_data(l3, pa);
                if (!sector || !sector->data) return;
                memcpy(buffer, sector->data + (pa & (uint64_t)(l3->sector_size - 1)), size);
                found = true;
            });
            // The L4 lookup fills in l4_sector, which then masks pa down to the offset within the
            // sector.
            uint32_t l4_sector = 0;
            if (CacheLine *sector = found ? nullptr : L4Cache_data_sector(pa, &l4_sector)) {
                memcpy(buffer, sector->data + (pa & (uint64_t)(l4_sector - 1)), size);
                found = true;
            }
            if (found) return;
        }
    }
    read_memory(machine, client, pa, size, buffer);
    // Loads served by a cache have returned by now, so this counts only those that memory served.
    cache_noeffect_loads++;
}

void Cache_noeffect_store(MemoryClient *client, AXD *axd, const uint8_t *bytes, uint32_t op)
{
    if (op != CACHE_OP_STORE && op != CACHE_OP_DCBZ && op != CACHE_OP_UC_STR) return;
    uint64_t ea = axd->ea, pa = axd->pa;
    uint32_t size = (uint32_t)axd->size;
    bool zero = op == CACHE_OP_DCBZ;
    CachesTop *top = client ? client->caches : nullptr;
    GenericMachine *machine = client ? client->machine : nullptr;
    // Unlike a load, which stops at the first copy, a store has to reach every copy and then
    // memory, or a later load could find old bytes at a nearer level. This needs a built hierarchy
    // but no cache record of the storing thread.
    if (built()) {
        if (!l1cache_dataless) {
            for_each_l1([&](ICache *ic, L1Cache *l1) {
                for (CacheCore *array : {ic ? ic->array : nullptr, l1 ? l1->array : nullptr}) {
                    CacheLine *line = array ? l1_hit(array, ea, pa) : nullptr;
                    if (!line || !line->data) continue;
                    if (zero)
                        memset(line->data, 0,
                               size < array->config->line_size ? size : array->config->line_size);
                    else
                        Cache_store(array, line->data, pa, size, bytes);
                }
            });
        }
        for_each_l2([&](L2Cache *l2) {
            if (!l2cache_dataless) {
                CacheCore *array = l2_array(l2, pa);
                CacheLine *line = Cache_search_data(array, pa, pa);
                if (line && line->data) {
                    if (line->line_ea != (ea & ~(uint64_t)(l2->line_size - 1)))
                        L2Cache_unmatched_ea(l2, line, ea);
                    if (zero)
                        memset(line->data, 0, l2->line_size);
                    else
                        Cache_store(array, line->data, pa, size, bytes);
                }
            }
            // Stands outside the dataless test, because a store must break the reservations on its
            // line even when the L2 keeps no bytes.
            clear_l2_reservations(l2, pa);
        });
        if (!l2cache_dataless) {
            for_each_l3([&](L3Cache *l3) {
                CacheLine *sector = l3_data(l3, pa);
                if (!sector || !sector->data) return;
                if (zero)
                    memset(sector->data, 0, l3->sector_size);
                else
                    memcpy(sector->data + (pa & (uint64_t)(l3->sector_size - 1)), bytes, size);
            });
            uint32_t l4_sector = 0;
            if (CacheLine *sector = L4Cache_data_sector(pa, &l4_sector)) {
                if (zero)
                    memset(sector->data, 0, l4_sector);
                else
                    memcpy(sector->data + (pa & (uint64_t)(l4_sector - 1)), bytes, size);
            }
        }
    }
    // For a zeroing, memory is cleared by the machine's block size and not by the size of the
    // access, starting at the block that holds pa.
    if (zero) {
        uint32_t block = block_size(machine);
        if (uint8_t *host = Cache_memory_host(machine, pa & ~(uint64_t)(block - 1), block))
            memset(host, 0, block);
    } else {
        write_memory(machine, client, pa, size, bytes);
    }
    (void)top;
    // Counts each accepted store, whether or not a cache held the line, since memory is written in
    // either case.
    cache_noeffect_stores++;
}

// ---- warm-up paths ----

void Cache_nodelay_l1_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint32_t op, int flag,
                           int reservation)
{
    // These accesses go to the L2 without looking in the L1 or taking a line there. The hit type
    // is set beforehand so that the count below has a value even if the L2 call leaves it alone.
    if (flag || op == CACHE_OP_DCBTST || !top->l1) {
        cache_nodelay_hit_type = HIT_L2;
        L2Cache_nodelay_load(top, ea, pa, size, op, reservation, 0);
        count_untimed(top, CACHE_REQ_DATA, op, cache_nodelay_hit_type, size);
        return;
    }
    CacheCore *array = top->l1->array;
    if (CacheLine *line = l1_hit(array, ea, pa)) {
        Cache_mark_used(array, line);
        // A load-and-reserve that hits the L1 still reserves the line in the L2.
        if (reservation) L2Cache_nodelay_load(top, ea, pa, size, op, reservation, 0);
        // Counted as an L1 hit even when the reservation above also went to the L2.
        count_untimed(top, CACHE_REQ_DATA, op, HIT_L1, size);
        return;
    }
    CacheLine *line = allocate_l1_line(array, ea, pa);
    // Without a victim the access ends here: the L2 is not asked and nothing is counted.
    if (!line) return;
    L2Cache_nodelay_load(top, ea, pa, size, op, reservation, 0);
    // Follows the L2 call, whose hit type then tells the count below which place served the miss.
    Cache_mark_installed(array, line, 0, 0);
    count_untimed(top, CACHE_REQ_DATA, op, cache_nodelay_hit_type, size);
}

void Cache_nodelay_ic_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size)
{
    if (!top->icache) return;
    CacheCore *array = top->icache->array;
    if (CacheLine *line = l1_hit(array, ea, pa)) {
        Cache_mark_used(array, line);
        count_untimed(top, CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, HIT_L1, size);
        return;
    }
    CacheLine *line = allocate_l1_line(array, ea, pa);
    if (!line) return;
    // The closing 1 sets an instruction fetch apart from the data loads, which pass 0 there.
    L2Cache_nodelay_load(top, ea, pa, size, CACHE_OP_LOAD, 0, 1);
    Cache_mark_installed(array, line, 0, 0);
    count_untimed(top, CACHE_REQ_INSTRUCTION, CACHE_OP_LOAD, cache_nodelay_hit_type, size);
}

// WARMUP's engine fetches a line once when a thread's instructions move to it; the one-instruction
// interpreter fetches every instruction it runs: those the engine hands it and those whose address
// maps it fills, which a resume or a mode switch (which empties the maps) makes many more. Told
// once for each line in a row of the thread's fetches, in both, the L1i counts the program's path
// through its lines alone, whatever ran it.
void Cache_nodelay_ic_fetch(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size)
{
    const ThreadState *thread = top->thread_state;
    // Only WARMUP filters repeated lines; in the other modes each call goes on to the L1i.
    if (top->icache && thread && thread->machine && thread->machine->mode == MODE_WARMUP) {
        const uint64_t line = pa & ~(uint64_t)(top->icache->config->core.line_size - 1);
        const unsigned long run = simulation_runs_begun;
        if (line == top->fetch_line && run == top->fetch_run) return;
        top->fetch_line = line;
        top->fetch_run = run;
    }
    Cache_nodelay_ic_load(top, ea, pa, size);
}

int Cache_nodelay_l1_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, uint32_t op, int flag,
                           int conditional)
{
    if (L1Cache *l1 = top->l1) {
        if (flag) {
            L1Cache_invalidate_for_L2_line(l1, ea, pa);
        } else if (op == CACHE_OP_STORE) {
            // A store that hits only refreshes the line's place in the replacement order; one that
            // misses takes no line in the L1.
            if (CacheLine *line = l1_hit(l1->array, ea, pa)) Cache_mark_used(l1->array, line);
        } else if (op == CACHE_OP_DCBF) {
            L1Cache_invalidate_for_L2_line(l1, ea, pa);
        } else if (op == CACHE_OP_DCBZ) {
            L1Cache_dcbz_for_L2_line(top, l1, ea, pa);
        }
    }
    cache_nodelay_hit_type = HIT_L2;
    int result = L2Cache_nodelay_store(top, ea, pa, size, op, conditional);
    // A negative result is counted under HIT_INV in place of the level that was reached, and is
    // still passed back to the caller.
    count_untimed(top, CACHE_REQ_DATA, op, result < 0 ? (uint32_t)HIT_INV : cache_nodelay_hit_type, size);
    return result;
}

// The caller chooses the L1 array, data or instruction. The L2 is preloaded only when the line is
// missing here; in both cases the line ends as the one last used, and no statistics are counted.
void Cache_nodelay_preload(CachesTop *top, CacheCore *array, uint64_t ea, uint64_t pa)
{
    CacheLine *line = l1_hit(array, ea, pa);
    if (!line) {
        line = allocate_l1_line(array, ea, pa);
        if (!line) return;
        L2Cache_preload(top, ea, pa, 0);
    }
    Cache_mark_used(array, line);
}

void Cache_nodelay_mode_load(MemoryClient *client, uint64_t ea, uint64_t pa, uint32_t size)
{
    CachesTop *top = client->caches;
    // Addresses without host memory, such as those of devices, do not enter the caches. One byte
    // is tested, so it is the start of the access that decides.
    if (!top || !Cache_memory_host(client->machine, pa, 1)) return;
    Cache_nodelay_l1_load(top, ea, pa, size, CACHE_OP_LOAD, 0);
}

void Cache_nodelay_mode_store(MemoryClient *client, uint64_t ea, uint64_t pa, uint32_t size)
{
    CachesTop *top = client->caches;
    // Applies the same filter as the load. No bytes are passed on, so this path concerns the
    // model's lines and statistics and not the stored data.
    if (!top || !Cache_memory_host(client->machine, pa, 1)) return;
    Cache_nodelay_l1_store(top, ea, pa, size, CACHE_OP_STORE, 0);
}

uint32_t Cache_nodelay_line_size(GenericMachine *machine)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (g.ic_configs && g.num_l1s && g.ic_configs[0]) return g.ic_configs[0]->core.line_size;
    // Before the per-unit configurations exist, the size is read from the "cache/l1i"
    // configuration, so the question can be answered without building the hierarchy.
    CacheLevelConfig config = {};
    Cache_Global_Config(machine, "cache/l1i", &config);
    return config.line_size;
}

// The requester is not exempt here, unlike in System_nodelay_load, and the answers are dropped.
void System_nodelay_clean(L2Cache *, uint64_t pa, uint32_t breq)
{
    for_each_l2([&](L2Cache *l2) { L2Cache_nodelay_snoop(l2, pa, breq); });
    for_each_l3([&](L3Cache *l3) { L3Cache_nodelay_snoop(l3, pa, breq); });
}

int System_nodelay_load(L2Cache *requester, uint64_t pa, uint32_t breq)
{
    // Answers are combined by taking the largest, so the numeric order of the RESP_ values is
    // their priority. RESP_LPC_ACK stands when no cache answers with more.
    int response = RESP_LPC_ACK;
    for_each_l2([&](L2Cache *l2) {
        // The requester must not answer its own request, or its own state would count as another
        // cache's copy.
        if (l2 == requester) return;
        int answer = L2Cache_nodelay_snoop(l2, pa, breq);
        if (answer > response) response = answer;
    });
    for_each_l3([&](L3Cache *l3) {
        int answer = L3Cache_nodelay_snoop(l3, pa, breq);
        if (answer > response) response = answer;
    });
    int answer = L4Cache_nodelay_snoop(pa, breq);
    if (answer > response) response = answer;
    return response;
}

// ---- flushes ----

void Cache_Flush_Lines_For_Range(GenericMachine *machine, uint64_t address, uint64_t length)
{
    if (!machine || machine->mode <= MODE_SIMPLE) return;
    Cache_nodelay_flush_a_range(machine, address, length);
}

void Cache_nodelay_flush_a_range(GenericMachine *machine, uint64_t pa, uint64_t length)
{
    if (!built() || length == 0) return;
    uint64_t step = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
    // Rounds up so that a partial last block is flushed too: with blocks of 128, a length of 300
    // from 0x1000 gives three flushes, at 0x1000, 0x1080 and 0x1100.
    uint64_t count = (length + step - 1) / step;
    for (uint64_t i = 0; i < count; i++)
        flush_pa(pa + i * step);
}

void Cache_nodelay_flush_pa(GenericMachine *, uint64_t pa)
{
    if (built()) flush_pa(pa);
}

// ---- synchronisation ----

void Cache_core_sync(GenericMachine *machine, CacheCore *array, uint32_t kind, int invalidate)
{
    // Without data and without invalidation nothing changes: the walk is left out, which matters
    // for a program that switches modes often over large caches.
    if (!array || (!invalidate && (kind == CACHE_SYNC_NONE || l2cache_dataless))) return;
    const CacheCoreConfig *c = array->config;
    // A sectored array has one record for each sector, so a single step of the walk copies a
    // sector there and a whole line elsewhere.
    uint32_t bytes = c->sectors > 1 ? c->sector_size : c->line_size;
    Cache_for_each_written(array, [&](uint64_t r, CacheLine *line) {
        // Comes before the state test, so that the mask is cleared even in lines that are already
        // invalid.
        if (invalidate && c->sectors <= 1) line->valid_sectors = 0;
        if (line->state <= CSTATE_Ig) return;
        uint64_t address = line->tag << c->tag_shift;
        // The tag gives only the line's address, so the sector's offset is added: with four
        // sectors of 128 bytes, record 7 is sector 3, at 0x180 into its line.
        if (c->sectors > 1) address += (uint64_t)(r % c->sectors) * c->sector_size;
        // Only these four states are treated as newer than memory; lines in the others are not
        // written.
        if (kind == CACHE_SYNC_WRITE_BACK && !l2cache_dataless && line->data &&
            (line->state == CSTATE_Tn || line->state == CSTATE_T || line->state == CSTATE_M ||
             line->state == CSTATE_Mu)) {
            if (uint8_t *host = Cache_memory_host(machine, address, bytes))
                memcpy(host, line->data, bytes);
            else
                IOU_store(machine, address, bytes, line->data);
        } else if (kind == CACHE_SYNC_REFRESH && !l2cache_dataless && line->data) {
            if (uint8_t *host = Cache_memory_host(machine, address, bytes))
                memcpy(line->data, host, bytes);
            else
                IOU_load(machine, address, bytes, line->data);
        }
        // Has to follow the copying, because the write-back above decides by the state that is
        // erased here.
        if (invalidate) {
            line->state = CSTATE_I;
            if (c->sectors > 1 && r % c->sectors == 0) line->valid_sectors = 0;
        }
    });
}

void Cache_sync_all(GenericMachine *machine, uint32_t kind, int invalidate)
{
    if (!built()) return;
    // The order matters for a write-back: where an L3 and an L2 both hold bytes to write for a
    // line, the L2's are written last and remain in memory.
    for_each_l3([&](L3Cache *l3) {
        for (uint32_t s = 0; s < l3->config->num_slices; s++)
            Cache_core_sync(machine, l3->slices[s].array, kind, invalidate);
    });
    for_each_l2([&](L2Cache *l2) {
        for (uint32_t s = 0; s < l2->config->num_slices; s++)
            Cache_core_sync(machine, l2->slices[s].array, kind, invalidate);
        // Reservations are cleared for every kind of synchronisation, even without invalidation. A
        // caller that wants to keep them must save them first, as Cache_switch_mode does with
        // hand_over_reservations.
        for (uint32_t i = 0; i < l2->num_reservations; i++)
            l2->reservations[i].valid = 0;
    });
    // The L1s are never written back; in that case their lines are only invalidated, if that was
    // asked for.
    uint32_t l1_kind = kind == CACHE_SYNC_WRITE_BACK ? CACHE_SYNC_NONE : kind;
    for_each_l1([&](ICache *ic, L1Cache *l1) {
        if (l1) Cache_core_sync(machine, l1->array, l1_kind, invalidate);
        if (ic) Cache_core_sync(machine, ic->array, l1_kind, invalidate);
    });
}

void Cache_flushall(GenericMachine *machine)
{
    if (machine && machine->mode > MODE_SIMPLE) Cache_sync_all(machine, CACHE_SYNC_WRITE_BACK, 1);
}

// ---- debug print ----

namespace
{

// Outlives the call: Read_memory returns it even when the present address has no host memory, so
// the result can belong to an earlier address.
uint8_t *last_host;

void print_copy(const char *label, int unit, CacheLine *line, uint64_t pa, uint32_t size, bool dataless)
{
    SIM_PRINT("%s-%d: %s <%p>", label, unit, ID2Name(clineStateName, line->state), (void *)line);
    if (!dataless && line->data) {
        uint8_t *bytes = line->data + (pa & (uint64_t)(size - 1));
        uint64_t value;
        // The copy avoids an unaligned 64-bit read; the value is printed in the host's byte order.
        memcpy(&value, bytes, sizeof value);
        SIM_PRINT(" 0x%016lX <%p>", (unsigned long)value, (void *)bytes);
    }
    SIM_PRINT("\n");
}

} // namespace

uint8_t *Read_memory(GenericMachine *machine, uint64_t pa)
{
    if (uint8_t *host = Cache_memory_host(machine, pa, 8)) {
        uint64_t value;
        memcpy(&value, host, sizeof value);
        SIM_PRINT("Mem-0x%016lX: 0x%016lX <%p>\n", (unsigned long)pa, (unsigned long)value, (void *)host);
        last_host = host;
    } else {
        // An address without host memory is read through thread 0's client, as the function is
        // given no thread of its own.
        ThreadState *thread = machine ? GenericMachine__Thread(machine, 0) : nullptr;
        uint64_t value = 0;
        if (thread && Read_Mapped_Memory_Reg(thread->memory_client, pa, 8, &value, 0, 0))
            SIM_PRINT("Non-Mem: addr(0x%016lX) = 0x%016lX\n", (unsigned long)pa, (unsigned long)value);
    }
    if (!built()) return last_host;
    L4Cache_peak(pa);
    for_each_l3([&](L3Cache *l3) {
        if (CacheLine *sector = l3_data(l3, pa))
            print_copy("L3", l3->index, sector, pa, l3->sector_size, l2cache_dataless);
    });
    bool held = false;
    uint64_t ea = 0;
    for_each_l2([&](L2Cache *l2) {
        // Searches by tag alone, so that a matching line is printed whatever its state is.
        CacheLine *line = Cache_search_tag(l2_array(l2, pa), pa, pa);
        if (!line) return;
        print_copy("L2", (int)l2->index, line, pa, l2->line_size, l2cache_dataless);
        held = true;
        // The L1 lookups need an effective address, so one is rebuilt from the line's own and the
        // offset in pa: line_ea 0x7F00 with pa 0x1234 and 128-byte lines gives 0x7F34. If several
        // L2s hold the line, the last one's is used.
        ea = line->line_ea | (pa & (uint64_t)(l2->line_size - 1));
    });
    // With no copy in an L2 there is no effective address to search by, so the L1s are left out.
    if (held) {
        uint32_t unit = 0;
        for_each_l1([&](ICache *ic, L1Cache *l1) {
            if (ic)
                if (CacheLine *line = Cache_search_tag(ic->array, ea, pa))
                    print_copy("L1I", (int)unit, line, pa, ic->config->core.line_size, l1cache_dataless);
            if (l1)
                if (CacheLine *line = Cache_search_tag(l1->array, ea, pa))
                    print_copy("L1D", (int)unit, line, pa, l1->config->core.line_size, l1cache_dataless);
            unit++;
        });
    }
    return last_host;
}
