// Effective-address maps: records and tables, installation, lookup, invalidation, zaps, the mapping
// limit and the listings.
#include "translator/emat.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <cstdarg>
#include <cstdio>

#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/utils.h"
#include "runtime/utils_mmap.h"
#include "translator/frame.h"
#include "translator/jit_stubs.h"
#include "translator/page_tables.h"
#include "translator/pturbo_locks.h"
#include "translator/xframe.h"

emat_s *all_emats = nullptr;
// Guards the links of all_emats.
static pturbo_lock_s all_emats_lock{0, "all_emats"};
segtab *all_segment_tables = nullptr;
long long emat_zaps = 0;
long long emat_pa_zaps = 0;
int64_t utils_leak_baseline = 0;
int64_t utils_leak_printed = 0;
translator_warning_fn translator_warning_hook = nullptr;
uint64_t emat_generation = 1;

namespace
{

constexpr uint64_t EMAT_TOP_BYTES = EMAT_TOP_ENTRIES * sizeof(uint64_t);
constexpr uint64_t EMAT_SECOND_BYTES = EMAT_SECOND_ENTRIES * sizeof(uint64_t);
constexpr uint64_t PAGE_MASK = ~0xFFFull;
constexpr int XLATE_SOURCE_REAL = 1;
constexpr int XLATE_SOURCE_TRANSLATED = 2;
constexpr uint8_t AXD_PERM_KP = 0x4, AXD_PERM_KS = 0x8, AXD_PERM_N = 0x10;

const char *const emat_names[] = {"user_xlate", "user_real",   "super_xlate", "super_real",
                                  "super_real", "hyper_xlate", "hyper_real"};
const char *const access_kind_names[] = {"Load",       "Store",      "Fetch",           "CacheLoad",
                                         "CacheTouch", "CacheFlush", "CacheInvalidate", "CacheStore",
                                         "CacheSet",   "Unknown"};

inline uint64_t top_index(uint64_t ea)
{
    return (ea >> 46) & (EMAT_TOP_ENTRIES - 1);
}
inline uint64_t second_index(uint64_t ea)
{
    return (ea >> 28) & (EMAT_SECOND_ENTRIES - 1);
}
inline uint64_t page_index(uint64_t ea)
{
    return (ea >> 12) & (EMAT_SEGMENT_PAGES - 1);
}

MemoryMap *chip_memory_map(MCM *chip)
{
    return chip && chip->mbus ? chip->mbus->memory_map : nullptr;
}

// The second-level slot of EA's region, made with create; null without one.
uint64_t *second_level_slot(emat_s *map, uint64_t ea, int create)
{
    uint64_t *table = emat_lookup_segs(map, ea, create);
    return table ? &table[second_index(ea)] : nullptr;
}

// Drops the region's segment and moves the record to the spare list.
void drop_region(emat_s *map, emat_entry_s **link)
{
    emat_entry_s *region = *link;
    emat_set_segment(map, region->ea, nullptr);
    *link = region->next;
    region->next = map->free_regions;
    map->free_regions = region;
}

void free_records(emat_entry_s *list)
{
    while (list) {
        emat_entry_s *next = list->next;
        QUARN_FREE(list);
        list = next;
    }
}

void clear_entry(emat_page_entry *entry)
{
    entry->store_frame = entry->read_page = entry->fetch_frame = entry->frame = 0;
}

// The physical page address of a biased frame slot.
uint64_t frame_pa(uint64_t biased)
{
    auto *frame = static_cast<frame_s *>(emat_unbias(biased));
    return frame ? frame->pa : 0;
}

} // namespace

void translator_warning(const char *format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    sim_warning(2, "%s", text);
    if (translator_warning_hook) translator_warning_hook(text);
}

void emat_mapping_changed(void)
{
    __atomic_add_fetch(&emat_generation, 1, __ATOMIC_RELAXED);
    if (turbo_running_thread) emat_xcache_flush(turbo_running_thread);
}

void emat_xcache_flush(ThreadState *thread)
{
    if (thread->turbo.xcache_empty) return;
    turbo_s &turbo = thread->turbo;
    turbo.xcache_empty = 1;
    turbo_xcache_entry *caches[2] = {turbo.xcache_read, turbo.xcache_write};
    for (int slot = 0; slot < 2; slot++) {
        turbo_xcache_entry *cache = caches[slot];
        const uint32_t fills = turbo.xcache_fills[slot];
        if (turbo.xcache_listing && fills < TURBO_XCACHE_FILL_LIST) {
            for (uint32_t k = 0; k < fills; k++)
                cache[turbo.xcache_filled[slot][k] / sizeof(turbo_xcache_entry)].tag = TURBO_XCACHE_EMPTY;
        } else {
            for (int k = 0; k < TURBO_XCACHE_ENTRIES; k++)
                cache[k].tag = TURBO_XCACHE_EMPTY;
        }
        turbo.xcache_fills[slot] = 0;
    }
    turbo.xcache_listing = 1;
}

namespace
{

bool same_key(const turbo_xcache_set &set, const emat_xcache_key &key)
{
    return set.generation == key.generation && set.index == key.index && set.table == key.table &&
           set.mask == key.mask && set.base == key.base && set.amr == key.amr;
}

// The listed entries of the caches into a set: the set already saved under the key the caches are
// filled under, else one that no longer holds (the generation moved), else the least recently
// saved. An entry filled twice is listed twice; its later fill is what the cache holds.
void xcache_save(turbo_s &turbo, uint64_t generation)
{
    const emat_xcache_key key{turbo.xcache_generation, turbo.xcache_index, turbo.xcache_table,
                              turbo.xcache_mask,       turbo.xcache_base,  turbo.xcache_amr};
    turbo_xcache_set *set = nullptr;
    for (turbo_xcache_set &candidate : turbo.xcache_sets)
        if (same_key(candidate, key)) set = &candidate;
    for (turbo_xcache_set &candidate : turbo.xcache_sets)
        if (!set && candidate.generation != generation) set = &candidate;
    if (!set) {
        set = &turbo.xcache_sets[0];
        for (turbo_xcache_set &candidate : turbo.xcache_sets)
            if (candidate.saved_at < set->saved_at) set = &candidate;
    }
    set->generation = key.generation;
    set->index = key.index;
    set->table = key.table;
    set->mask = key.mask;
    set->base = key.base;
    set->amr = key.amr;
    set->saved_at = ++turbo.xcache_saves;
    const turbo_xcache_entry *caches[2] = {turbo.xcache_read, turbo.xcache_write};
    for (int slot = 0; slot < 2; slot++) {
        const uint32_t fills = std::min(turbo.xcache_fills[slot], TURBO_XCACHE_FILL_LIST);
        uint32_t count = 0;
        std::fill(std::begin(set->indexes[slot]), std::end(set->indexes[slot]), 0);
        for (uint32_t k = 0; k < fills; k++) {
            const uint32_t offset = turbo.xcache_filled[slot][k];
            const uint32_t index = offset / sizeof(turbo_xcache_entry);
            const turbo_xcache_entry &entry = caches[slot][index];
            if (entry.tag == TURBO_XCACHE_EMPTY) continue;
            set->entries[slot][count++] = {entry.tag, entry.addend, offset};
            set->indexes[slot][index / 64] |= 1ull << (index % 64);
        }
        set->count[slot] = count;
    }
}

// Entries put back into a cache at most: the rest of its list stays for the fills that follow,
// so that the next emptying still clears the listed entries alone rather than the whole cache.
constexpr uint32_t XCACHE_RESTORED_MAX = TURBO_XCACHE_FILL_LIST / 2;

// The entries saved under the key (the first filled of each cache, up to XCACHE_RESTORED_MAX) into
// the emptied caches, listed as fills; the set is then free (the caches hold its entries, and
// leaving the key saves them again).
void xcache_restore(turbo_s &turbo, const emat_xcache_key &key)
{
    for (turbo_xcache_set &set : turbo.xcache_sets) {
        if (!same_key(set, key)) continue;
        turbo_xcache_entry *caches[2] = {turbo.xcache_read, turbo.xcache_write};
        for (int slot = 0; slot < 2; slot++) {
            set.count[slot] = std::min(set.count[slot], XCACHE_RESTORED_MAX);
            for (uint32_t k = 0; k < set.count[slot]; k++) {
                const turbo_xcache_saved_entry &saved = set.entries[slot][k];
                turbo_xcache_entry &entry = caches[slot][saved.offset / sizeof(turbo_xcache_entry)];
                entry.tag = saved.tag;
                entry.addend = saved.addend;
                turbo.xcache_filled[slot][k] = saved.offset;
            }
            turbo.xcache_fills[slot] = set.count[slot];
            if (set.count[slot]) turbo.xcache_empty = 0;
        }
        set.generation = 0;
        return;
    }
}

// Whether an entry's page, where the walk looks it up in the map ((EA & mask) | base), is one of
// the count pages of a segment from first.
bool page_among(uint64_t tag, uint64_t mask, uint64_t base, uint64_t first, uint64_t count)
{
    return tag != TURBO_XCACHE_EMPTY &&
           ((((tag & mask) | base) >> 12) & (EMAT_SEGMENT_PAGES - 1)) - first < count;
}

// Whether the page of a segment that an entry's EA names under a key's mask and base keeps the EA's
// page bits, so that page P of a segment can only be at cache index P % TURBO_XCACHE_ENTRIES.
bool pages_at_their_index(uint64_t mask, uint64_t base)
{
    constexpr uint64_t page_bits = (EMAT_SEGMENT_PAGES - 1) << 12;
    return (mask & page_bits) == page_bits && (base & page_bits) == 0;
}

// Drops the entries of those pages from a thread's caches and from its saved sets. Where the pages
// lie at their own cache index only their entries are looked at; else the listed entries, or every
// entry once a list ran over, and every entry of a set.
void xcache_drop_pages(turbo_s &turbo, uint64_t first, uint64_t count)
{
    constexpr uint64_t entries = TURBO_XCACHE_ENTRIES;
    if (!turbo.xcache_empty) {
        turbo_xcache_entry *caches[2] = {turbo.xcache_read, turbo.xcache_write};
        for (int slot = 0; slot < 2; slot++) {
            turbo_xcache_entry *cache = caches[slot];
            const uint32_t fills = turbo.xcache_fills[slot];
            auto drop = [&](turbo_xcache_entry &entry) {
                if (page_among(entry.tag, turbo.xcache_mask, turbo.xcache_base, first, count))
                    entry.tag = TURBO_XCACHE_EMPTY;
            };
            if (count < entries && pages_at_their_index(turbo.xcache_mask, turbo.xcache_base)) {
                for (uint64_t k = 0; k < count; k++)
                    drop(cache[(first + k) % entries]);
            } else if (turbo.xcache_listing && fills < TURBO_XCACHE_FILL_LIST) {
                for (uint32_t k = 0; k < fills; k++)
                    drop(cache[turbo.xcache_filled[slot][k] / sizeof(turbo_xcache_entry)]);
            } else {
                for (uint64_t k = 0; k < entries; k++)
                    drop(cache[k]);
            }
        }
    }
    for (turbo_xcache_set &set : turbo.xcache_sets) {
        if (!set.generation) continue;
        for (int slot = 0; slot < 2; slot++) {
            if (count < entries && pages_at_their_index(set.mask, set.base)) {
                bool indexed = false;
                for (uint64_t k = 0; k < count && !indexed; k++) {
                    const uint64_t index = (first + k) % entries;
                    indexed = (set.indexes[slot][index / 64] >> (index % 64)) & 1;
                }
                if (!indexed) continue;
            }
            uint32_t kept = 0;
            for (uint32_t k = 0; k < set.count[slot]; k++)
                if (!page_among(set.entries[slot][k].tag, set.mask, set.base, first, count))
                    set.entries[slot][kept++] = set.entries[slot][k];
            set.count[slot] = kept;
        }
    }
}

} // namespace

void emat_xcache_drop_pages(segtab *table, uint64_t first, uint64_t count)
{
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next) {
        const int32_t threads = GenericMachine__ThreadCount(machine);
        for (int32_t i = 0; i < threads; i++) {
            ThreadState *thread = GenericMachine__Thread(machine, i);
            MemoryMap *memory = thread ? chip_memory_map(thread->mcm) : nullptr;
            if (memory && memory->segment_table == table) xcache_drop_pages(thread->turbo, first, count);
        }
    }
}

void emat_xcache_switch(ThreadState *thread, const emat_xcache_key &key, bool keep)
{
    turbo_s &turbo = thread->turbo;
    // Entries filled under an older generation may be stale; the lists say which entries there are
    // only once the caches were first emptied.
    if (keep && !turbo.xcache_empty && turbo.xcache_listing && turbo.xcache_generation == key.generation)
        xcache_save(turbo, key.generation);
    emat_xcache_flush(thread);
    turbo.xcache_generation = key.generation;
    turbo.xcache_index = key.index;
    turbo.xcache_table = key.table;
    turbo.xcache_mask = key.mask;
    turbo.xcache_base = key.base;
    turbo.xcache_amr = key.amr;
    if (keep && turbo.xcache_listing) xcache_restore(turbo, key);
}

void *EMAT_GET_BIAS(void)
{
    static void *bias = utils_mmap("emat_bias", EMAT_BIAS_SIZE, PROT_NONE, 0, nullptr);
    return bias;
}

uint64_t emat_bias(const void *pointer)
{
    return pointer ? reinterpret_cast<uint64_t>(pointer) - reinterpret_cast<uint64_t>(EMAT_GET_BIAS()) : 0;
}

void *emat_unbias(uint64_t biased)
{
    return biased ? reinterpret_cast<void *>(biased + reinterpret_cast<uint64_t>(EMAT_GET_BIAS())) : nullptr;
}

int EMAT_READ_OFFSET(void)
{
    return (int)offsetof(emat_page_entry, read_page);
}
int EMAT_WRITE_OFFSET(void)
{
    return (int)offsetof(emat_page_entry, store_frame);
}
int EMAT_FETCH_OFFSET(void)
{
    return (int)offsetof(emat_page_entry, fetch_frame);
}

emat_s *emat_new(int32_t kind, MCM *chip)
{
    emat_s *map = QUARN_ZALLOC(1, emat_s);
    map->chip = chip;
    map->kind = kind;
    // Host threads of the parallel mode make the maps of their tasks' threads at the same time.
    pturbo_spin_lock(&all_emats_lock);
    map->next = all_emats;
    all_emats = map;
    pturbo_spin_unlock(&all_emats_lock);
    return map;
}

void emat_prep(emat_s *map)
{
    if (!map->top)
        map->top =
            static_cast<uint64_t *>(utils_mmap("emat", EMAT_TOP_BYTES, PROT_READ | PROT_WRITE, 0, nullptr));
}

// Unmaps the map's second-level tables and its top table (emat_prep makes it again).
static void release_tables(emat_s *map)
{
    while (emat_entry2_s *table = map->tables) {
        map->tables = table->next;
        utils_unmap(table->table, EMAT_SECOND_BYTES);
        QUARN_FREE(table);
    }
    utils_unmap(map->top, EMAT_TOP_BYTES);
    map->top = nullptr;
    map->top_has_bias = 0;
}

void emat_clear(emat_s *map)
{
    emat_mapping_changed();
    while (map->regions)
        drop_region(map, &map->regions);
    // Every segment slot belongs to a region, so the tables are empty now: they stay for the next
    // fills (unmapping and mapping them again at each clear cost more than a short run between two
    // clears). A top slot left pointing at the bias region, for a table that could not be made,
    // would keep that table from being made later: then the tables go.
    if (map->top_has_bias) release_tables(map);
}

void emat_free(emat_s *map)
{
    if (!map) return;
    pturbo_spin_lock(&all_emats_lock);
    for (emat_s **link = &all_emats; *link; link = &(*link)->next) {
        if (*link == map) {
            *link = map->next;
            break;
        }
    }
    pturbo_spin_unlock(&all_emats_lock);
    emat_clear(map);
    release_tables(map);
    free_records(map->free_regions);
    QUARN_FREE(map);
}

uint64_t *emat_lookup_segs(emat_s *map, uint64_t ea, int create)
{
    emat_prep(map);
    if (!map->top) return nullptr;
    uint64_t &slot = map->top[top_index(ea)];
    if (!slot) {
        if (!create) return nullptr;
        void *bias = EMAT_GET_BIAS();
        void *table = utils_mmap("emat_lookup_segs", EMAT_SECOND_BYTES, PROT_READ | PROT_WRITE, 0, bias);
        if (table == bias) {
            // No table: walks through the slot fault in the bias region; nothing is installed.
            slot = emat_bias(bias);
            map->top_has_bias = 1;
            return nullptr;
        }
        emat_entry2_s *record = QUARN_ZALLOC(1, emat_entry2_s);
        record->table = static_cast<uint64_t *>(table);
        record->next = map->tables;
        map->tables = record;
        slot = emat_bias(table);
    }
    void *table = emat_unbias(slot);
    return table == EMAT_GET_BIAS() ? nullptr : static_cast<uint64_t *>(table);
}

segment *emat_get_segment(emat_s *map, uint64_t ea)
{
    if (!map || !map->top) return nullptr;
    uint64_t top = map->top[top_index(ea)];
    if (!top) return nullptr;
    auto *table = static_cast<uint64_t *>(emat_unbias(top));
    if (table == EMAT_GET_BIAS()) return nullptr;
    return static_cast<segment *>(emat_unbias(table[second_index(ea)]));
}

void emat_set_segment(emat_s *map, uint64_t ea, segment *seg)
{
    uint64_t *slot = second_level_slot(map, ea, seg != nullptr);
    if (!slot) return;
    auto *old = static_cast<segment *>(emat_unbias(*slot));
    if (old == seg) return;
    if (old) emat_mapping_changed();
    if (seg) seg->reference_count++;
    *slot = emat_bias(seg);
    if (old && --old->reference_count <= 0 && old->orphaned) utils_unmap(old, sizeof(segment));
}

int emat_add(emat_s *map, ThreadState *thread, AXD *axd)
{
    if (!map || !thread || !axd) return 0;
    uint64_t ea;
    if (axd->xlate_mode == XLATE_SOURCE_REAL) {
        ea = axd->pa & PAGE_MASK;
    } else if (axd->xlate_mode == XLATE_SOURCE_TRANSLATED) {
        ea = axd->xlate_ea & PAGE_MASK;
    } else {
        translator_warning("unknown xsrc(%d)", (int)axd->xlate_mode);
        return 0;
    }
    uint8_t *host = Resolve_Mapped_Memory(thread->memory_client, axd->pa & PAGE_MASK);
    if (!host) return 0;

    GenericMachine *machine = thread->machine;
    if (machine) {
        uint64_t least = 8ull * (uint64_t)GenericMachine__ThreadCount(machine);
        if (machine->turbo_xlimit < least) machine->turbo_xlimit = least;
        utils_check((int64_t)machine->turbo_xlimit);
    }

    MemoryMap *memory = chip_memory_map(thread->mcm);
    if (!memory) return 0;
    frame_s *frame = ipt_lookup(memory->page_table, reinterpret_cast<uint64_t>(host), 1, 0, axd);
    if (!frame) return 0;

    const bool translated = axd->xlate_mode == XLATE_SOURCE_TRANSLATED;
    uint64_t vsid;
    if (translated) {
        vsid = axd->vsid >> 12;
        if (axd->seg_b) vsid |= (ea >> 28) & 0xFFF;
    } else {
        vsid = axd->pa >> 28;
    }
    segment *seg = emat_get_segment(map, ea);
    if (!seg) {
        int k = 0, n = 0, v = 0, b = 0;
        if (translated) {
            k = (axd->perm & ((thread->MSR.value & MSR_PR) ? AXD_PERM_KP : AXD_PERM_KS)) ? 1 : 0;
            n = (axd->perm & AXD_PERM_N) ? 1 : 0;
            v = 1;
            b = axd->seg_b ? 1 : 0;
        }
        seg = segtab_lookup(memory->segment_table, thread, vsid, 0, k, n, v, b, 1);
        if (!seg || !emat_lookup_segs(map, ea, 1)) return 0; // the failed mapping was reported
        emat_set_segment(map, ea, seg);
        emat_entry_s *region = map->free_regions;
        if (region)
            map->free_regions = region->next;
        else
            region = QUARN_ZALLOC(1, emat_entry_s);
        region->ea = ea & EMAT_REGION_MASK;
        region->next = map->regions;
        map->regions = region;
    }
    if (translated) {
        if ((seg->key & SEGMENT_KEY_VSID) != (vsid & SEGMENT_KEY_VSID))
            translator_warning("emat_add : mappped vsid = 0x%016lX, va = 0x%016lX, is_bat = %d",
                               (unsigned long)(seg->key & SEGMENT_KEY_VSID), (unsigned long)axd->vsid, 0);
    } else if (ea != frame->pa) {
        sim_error("emat_add : frm_ea = 0x%016lX, frame->pa = 0x%016lX", (unsigned long)ea,
                  (unsigned long)frame->pa);
    }
    segment_set_frame(seg, frame, ea, axd, (thread->MSR.value & MSR_SF) ? 1 : 0);
    frame_update_for_sm_handling(frame, axd, thread);
    return 0;
}

xframe *emat_xframe(emat_s *map, uint64_t ea, int mode64)
{
    segment *seg = emat_get_segment(map, ea);
    if (!seg) return nullptr;
    auto *frame = static_cast<frame_s *>(emat_unbias(seg->pages[page_index(ea)].fetch_frame));
    return frame ? frame_xlate(frame, mode64) : nullptr;
}

void EMAT_INVALIDATE_EA(ThreadState *thread, uint64_t ea, const char *)
{
    if (!thread) return;
    const uint64_t terabyte = (ea & EMAT_REGION_MASK) >> 40;
    for (emat_s *map : thread->emat) {
        if (!map) continue;
        for (emat_entry_s **link = &map->regions; *link;) {
            if (((*link)->ea >> 40) == terabyte)
                drop_region(map, link);
            else
                link = &(*link)->next;
        }
    }
}

void EMAT_INVALIDATE_ALL(ThreadState *thread, int32_t, const char *)
{
    if (!thread) return;
    for (emat_s *map : thread->emat) {
        if (!map) continue;
        while (map->regions)
            drop_region(map, &map->regions);
    }
}

void EMAT_TLBIA(ThreadState *thread, const char *reason)
{
    if (!thread || !thread->machine) return;
    GenericMachine *machine = thread->machine;
    const int32_t threads = GenericMachine__ThreadCount(machine);
    for (int32_t i = 0; i < threads; i++)
        EMAT_INVALIDATE_ALL(GenericMachine__Thread(machine, i), 0, reason);
    for (MemoryMap *memory = machine->memory_maps; memory; memory = memory->next)
        segtab_remove_segs(memory->segment_table);
}

void segtab_tlbie(segtab *table, ThreadState *thread, uint64_t va, int vsid_bits, int page_shift, int is)
{
    if (is) {
        EMAT_TLBIA(thread, "is != 0");
        return;
    }
    if (!table) return;
    uint64_t first, count;
    if (page_shift < 12) {
        translator_warning("offset_bits = %d", page_shift);
        first = (va >> 12) & (EMAT_SEGMENT_PAGES - 1);
        count = 1;
    } else if (page_shift > 28) {
        translator_warning("offset_bits = %d", page_shift);
        first = 0;
        count = EMAT_SEGMENT_PAGES;
    } else {
        first = ((va & 0x0FFFFFFFull) & ~((1ull << page_shift) - 1)) >> 12;
        count = 1ull << (page_shift - 12);
    }
    const uint64_t mask = vsid_bits >= 52 ? SEGMENT_KEY_VSID : (1ull << vsid_bits) - 1;
    const uint64_t vsid = (va >> 28) & mask;
    // In the parallel mode other host threads may hold the caches at any time: they all go.
    const bool parallel = thread && thread->machine && thread->machine->mode == MODE_PTURBO;
    if (parallel) emat_mapping_changed();
    for (segment *seg = table->buckets[vsid & (SEGTAB_BUCKETS - 1)].first; seg; seg = seg->next) {
        if ((seg->key & SEGMENT_KEY_VSID & mask) != vsid) continue;
        for (uint64_t page = first; page < first + count && page < EMAT_SEGMENT_PAGES; page++)
            clear_entry(&seg->pages[page]);
    }
    // Otherwise the pages' translations leave every cache filled from this table, the rest stay.
    if (!parallel) emat_xcache_drop_pages(table, first, count);
}

void EMAT_ZAP_(const char *, const char *file, int line)
{
    emat_zaps++;
    PrepareFL(file, line);
    // The maps, segments and frames go: no task of the parallel mode may be waiting to walk them.
    pturbo_zap_all_threads_now("EMAT_ZAP");
    // Maps first (no slot keeps a freed segment), segments next, frames last.
    for (emat_s *map = all_emats; map; map = map->next)
        emat_clear(map);
    SEGTAB_REMOVE_SEGS();
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next) {
        for (uint32_t i = 0; i < machine->num_mcms; i++) {
            MemoryMap *memory = chip_memory_map(GenericMachine__GetMCM(machine, (int32_t)i));
            if (memory) ipt_remove_frames(memory->page_table);
        }
    }
}

void EMAT_ZAP_MA_(uint64_t, const char *reason, const char *file, int line)
{
    EMAT_ZAP_(reason, file, line);
}

void EMAT_ZAP_PA_(uint64_t, const char *reason, const char *file, int line)
{
    EMAT_ZAP_(reason, file, line);
}

namespace
{
// The table of the last map freed, every bucket empty, for the next map.
void *spare_segtab = nullptr;

// Removed segments emptied again, for the next ones: a mode switch removes them all, and a short
// run after it fills a few entries of each anew.
constexpr int SEGMENT_SPARES = 16;
void *spare_segments[SEGMENT_SPARES];

segment *new_segment(void)
{
    for (void *&place : spare_segments)
        if (void *seg = utils_spare_take(&place)) return static_cast<segment *>(seg);
    return static_cast<segment *>(utils_mmap("segment", sizeof(segment), PROT_READ | PROT_WRITE, 1, nullptr));
}

// Unmaps a segment or, when its filled entries are known, empties them and keeps it as a spare.
void retire_segment(segment *seg)
{
    if (seg->filled <= SEGMENT_FILL_LOG) {
        for (uint32_t i = 0; i < seg->filled; i++)
            clear_entry(&seg->pages[seg->filled_pages[i]]);
        seg->key = seg->lpidr = seg->amr = seg->sdr1 = 0;
        seg->next = nullptr;
        seg->reference_count = seg->orphaned = 0;
        seg->filled = 0;
        for (void *&place : spare_segments) {
            void *empty = nullptr;
            if (__atomic_compare_exchange_n(&place, &empty, seg, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
        }
    }
    utils_unmap(seg, sizeof(segment));
}
} // namespace

segtab *segtab_new(void)
{
    auto *table = static_cast<segtab *>(utils_spare_take(&spare_segtab));
    if (!table)
        table = static_cast<segtab *>(
            utils_mmap("segment table", sizeof(segtab), PROT_READ | PROT_WRITE, 1, nullptr));
    if (!table) return nullptr;
    table->next = all_segment_tables;
    all_segment_tables = table;
    return table;
}

segment *segtab_lookup(segtab *table, ThreadState *thread, uint64_t vsid, int flag56, int k, int n, int v,
                       int b, int create)
{
    if (!table) return nullptr;
    const uint64_t key = (flag56 ? 1ull << 56 : 0) | (k ? SEGMENT_KEY_K : 0) | (n ? SEGMENT_KEY_N : 0) |
                         (v ? SEGMENT_KEY_V : 0) | (b ? SEGMENT_KEY_B : 0) | (vsid & SEGMENT_KEY_VSID);
    IOPDesc *iop = thread ? thread->current_iop : nullptr;
    const uint64_t lpidr = iop ? (uint64_t)iGET_LPIDR(iop) : 0;
    const uint64_t amr = iop ? iGET_AMR(iop) : 0;
    const uint64_t sdr1 = iop ? iGET_SDR1(iop) : 0;
    segtab_bucket *bucket = &table->buckets[vsid & (SEGTAB_BUCKETS - 1)];
    for (segment *seg = bucket->first; seg; seg = seg->next)
        if (seg->key == key && seg->lpidr == lpidr && seg->amr == amr && seg->sdr1 == sdr1) return seg;
    if (!create) return nullptr;
    segment *seg = new_segment();
    if (!seg) return nullptr;
    seg->key = key;
    seg->lpidr = lpidr;
    seg->amr = amr;
    seg->sdr1 = sdr1;
    if (!bucket->first) {
        bucket->next_nonempty = table->first_nonempty;
        table->first_nonempty = bucket;
    }
    seg->next = bucket->first;
    bucket->first = seg;
    return seg;
}

void segtab_remove_segs(segtab *table)
{
    if (!table) return;
    if (table->first_nonempty) emat_mapping_changed();
    while (segtab_bucket *bucket = table->first_nonempty) {
        table->first_nonempty = bucket->next_nonempty;
        bucket->next_nonempty = nullptr;
        while (segment *seg = bucket->first) {
            bucket->first = seg->next;
            retire_segment(seg);
        }
    }
}

void segtab_free(segtab *table)
{
    if (!table) return;
    while (segtab_bucket *bucket = table->first_nonempty) {
        table->first_nonempty = bucket->next_nonempty;
        bucket->next_nonempty = nullptr;
        while (segment *seg = bucket->first) {
            bucket->first = seg->next;
            if (seg->reference_count > 0)
                seg->orphaned = 1;
            else
                utils_unmap(seg, sizeof(segment));
        }
    }
    for (segtab **link = &all_segment_tables; *link; link = &(*link)->next)
        if (*link == table) {
            *link = table->next;
            break;
        }
    table->next = nullptr;
    utils_spare_keep(&spare_segtab, table, sizeof(segtab));
}

void SEGTAB_REMOVE_SEGS(void)
{
    for (segtab *table = all_segment_tables; table; table = table->next)
        segtab_remove_segs(table);
}

void segment_set_frame(segment *seg, frame_s *frame, uint64_t ea, AXD *axd, int mode64)
{
    if (!seg) return;
    emat_page_entry *entry = &seg->pages[page_index(ea)];
    auto *old = static_cast<frame_s *>(emat_unbias(entry->frame));
    if (old && old != frame) {
        translator_warning("old frame = <%p>, new frame = <%p>, KNVB_vsid = 0x%016lX", (void *)old,
                           (void *)frame, (unsigned long)seg->key);
        translator_warning("    ea = 0x%016lX, axd->ea = 0x%016lX, axd->pa = 0x%016lX, axd->vsid = 0x%016lX",
                           (unsigned long)ea, (unsigned long)(axd ? axd->ea : 0),
                           (unsigned long)(axd ? axd->pa : 0), (unsigned long)(axd ? axd->vsid : 0));
        translator_warning("    old->pa = 0x%016lX, old->ma = <%p>", (unsigned long)old->pa,
                           (void *)old->host);
        translator_warning("    new->pa = 0x%016lX, new->ma = <%p>", (unsigned long)(frame ? frame->pa : 0),
                           (void *)(frame ? frame->host : 0));
        emat_mapping_changed();
        clear_entry(entry);
        return;
    }
    if (!frame) {
        emat_mapping_changed();
        clear_entry(entry);
        return;
    }
    if (!entry->frame) {
        // Every filled entry has its frame: the first fill is logged for retire_segment. Host
        // threads of the parallel mode fill entries of one segment at once: each takes a place of
        // its own (two that fill the same entry log it twice, which empties it twice). A count
        // past the log marks the segment for unmapping.
        uint32_t at = __atomic_load_n(&seg->filled, __ATOMIC_RELAXED);
        if (at <= SEGMENT_FILL_LOG) {
            at = __atomic_fetch_add(&seg->filled, 1, __ATOMIC_RELAXED);
            if (at < SEGMENT_FILL_LOG) seg->filled_pages[at] = (uint32_t)page_index(ea);
        }
    }
    entry->frame = emat_bias(frame);
    const uint64_t page = frame->host ? emat_bias(reinterpret_cast<void *>(frame->host)) : 0;
    const uint16_t kind = axd ? axd->kind : (uint16_t)AXD_KIND_LOAD;
    // A cache-inhibited access maps no data page: every load and store there goes to the
    // interpreter, which applies the storage attributes' alignment rules.
    if (kind != AXD_KIND_FETCH && axd && (axd->wimg & AXD_WIMG_I)) return;
    switch (kind) {
    case AXD_KIND_STORE:
        entry->store_frame = emat_bias(frame);
        entry->read_page = page;
        break;
    case AXD_KIND_FETCH:
        entry->read_page = page;
        entry->fetch_frame = emat_bias(frame);
        frame_xlate(frame, mode64);
        break;
    default:
        if (kind < AXD_KIND_CACHE_SET)
            entry->read_page = page;
        else
            translator_warning(
                "segment_set_frame : function = %s\n",
                access_kind_names[kind <= AXD_KIND_UNKNOWN ? kind : (uint16_t)AXD_KIND_UNKNOWN]);
        break;
    }
}

void utils_check(int64_t limit)
{
    if (utils_mapping_count - utils_leak_baseline > limit) {
        EMAT_ZAP_("utils_check", __FILE__, __LINE__);
        utils_leak_baseline = utils_mapping_count;
    }
}

const char *emat_name(const emat_s *map)
{
    if (map->kind < 0 || map->kind >= (int32_t)(sizeof emat_names / sizeof emat_names[0])) return "?";
    return emat_names[map->kind];
}

int emat_num(const emat_s *map)
{
    return map->kind == EMAT_SUPER_REAL_VRM ? 1 : 0;
}

void EMAT_NL(int indent)
{
    SIM_PRINT("\n|%*s", indent, "");
}

void emat_dump(const emat_s *map, int indent)
{
    EMAT_NL(indent);
    SIM_PRINT("%s#%d:", emat_name(map), emat_num(map));
    for (const emat_entry_s *region = map->regions; region; region = region->next) {
        EMAT_NL(indent + 4);
        SIM_PRINT("ea = 0x%016lX", (unsigned long)region->ea);
        segment_dump(emat_get_segment(const_cast<emat_s *>(map), region->ea), indent + 8);
    }
}

void segment_dump(const segment *seg, int indent)
{
    if (!seg) return;
    EMAT_NL(indent);
    SIM_PRINT("KNVB_vsid = 0x%016lX", (unsigned long)seg->key);
    for (uint64_t page = 0; page < EMAT_SEGMENT_PAGES; page++) {
        const emat_page_entry &entry = seg->pages[page];
        if (!entry.store_frame && !entry.read_page && !entry.fetch_frame && !entry.frame) continue;
        EMAT_NL(indent + 4);
        SIM_PRINT("off = 0x%016lX", (unsigned long)(page << 12));
        if (entry.store_frame) SIM_PRINT(" store_pa = 0x%016lX", (unsigned long)frame_pa(entry.store_frame));
        if (entry.read_page) SIM_PRINT(" load_ma = <%p>", emat_unbias(entry.read_page));
        if (entry.fetch_frame) SIM_PRINT(" fetch_pa = 0x%016lX", (unsigned long)frame_pa(entry.fetch_frame));
        if (entry.frame) SIM_PRINT(" frame_pa = 0x%016lX", (unsigned long)frame_pa(entry.frame));
    }
}

void EMAT_KIPS(void)
{
    if (emat_zaps || emat_pa_zaps) {
        SIM_PRINT(" [%lld Zaps  %lld PA-Zaps]", emat_zaps, emat_pa_zaps);
        emat_zaps = 0;
        emat_pa_zaps = 0;
    }
    UTILS_KIPS();
}

void UTILS_KIPS(void)
{
    if (utils_leak_baseline != utils_leak_printed) {
        SIM_PRINT(" [%d leaks]", (int)utils_leak_baseline);
        utils_leak_printed = utils_leak_baseline;
    }
}
