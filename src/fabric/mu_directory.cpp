// The memory unit's block hash (one outstanding read per block, writes under "write_retry_read",
// the tick a block's request was first seen) from a fixed pool of elements, and its memory
// directory: a few bits per block in 4096-byte pages made only for touched memory.
#include "fabric/mu_directory.h"

#include <cstring>

#include "fabric/fabric_util.h"
#include "fabric/memory_unit.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// An element sits in one bucket chain or on the free list, and next serves both. hits counts later
// inserts that found this entry first for their key, whether or not they were then admitted.
struct MuHashElm {
    MuHashElm *next;
    uint64_t key;
    int32_t hits;
    uint8_t write;
    uint64_t tick;
};

// The used count plus the length of the free list equals size. MU_hash_insert relies on this when
// it takes an element from free without a null check.
struct MuHashTable {
    uint32_t size; // a power of two
    MuHashElm **buckets;
    MuHashElm *pool;
    MuHashElm *free;
    uint32_t used;
};

// The shifts 12 and 22 in MU_dir_new_with are tied to these sizes: 12 bits select a byte of a page
// and 10 more select a bucket. Changing either constant means changing them too.
constexpr uint32_t MU_DIR_BUCKETS = 1024;
constexpr uint32_t MU_DIR_PAGE = 4096;

struct MuDirHashElm {
    MuDirHashElm *next;
    uint64_t tag;
    uint8_t *entries; // MU_DIR_PAGE bytes
};

struct MuDirTable {
    uint32_t block_shift, bits, per_byte, byte_shift, bucket_shift, tag_shift;
    uint8_t mask;
    MuDirHashElm *buckets[MU_DIR_BUCKETS];
};

MuHashTable *MU_hash_new(uint32_t size)
{
    if (!size) return nullptr;
    uint32_t s = 1;
    // A power of two lets key & (size - 1) pick the bucket; a size of 100 gives 128 buckets and
    // 128 elements.
    while (s < size)
        s <<= 1;
    MuHashTable *t = QUARN_ZALLOC(1, MuHashTable);
    t->size = s;
    t->buckets = QUARN_ZALLOC(s, MuHashElm *);
    t->pool = QUARN_ZALLOC(s, MuHashElm);
    for (uint32_t i = 0; i < s; i++)
        t->pool[i].next = i + 1 < s ? &t->pool[i + 1] : nullptr;
    t->free = t->pool;
    return t;
}

void MU_hash_free(MuHashTable *table)
{
    if (!table) return;
    QUARN_FREE(table->buckets);
    QUARN_FREE(table->pool);
    QUARN_FREE(table);
}

// A key has at most two entries. A mode 2 write passes an entry made by another mode and goes to
// the front of the chain, where it blocks further inserts of the key. A mode 0 write that finds no
// entry is admitted without being recorded.
int MU_hash_insert(MuHashTable *table, uint64_t key, int mode, uint64_t tick)
{
    if (!table) return 1;
    // A full table refuses even a mode 0 write that would need no element, and does not count a
    // hit.
    if (table->used >= table->size) return 0;
    MuHashElm **bucket = &table->buckets[key & (table->size - 1)];
    for (MuHashElm *e = *bucket; e; e = e->next) {
        if (e->key != key) continue;
        e->hits++;
        if (mode != 2 || e->write) return 0;
        break;
    }
    bool found = false;
    for (MuHashElm *e = *bucket; e && !found; e = e->next)
        found = e->key == key;
    if (!found && mode == 0) return 1;
    MuHashElm *e = table->free;
    table->free = e->next;
    e->key = key;
    e->hits = 0;
    e->write = mode == 2;
    e->tick = tick;
    e->next = *bucket;
    *bucket = e;
    table->used++;
    return 1;
}

namespace
{

MuHashElm *first_of(MuHashTable *table, uint64_t key)
{
    for (MuHashElm *e = table->buckets[key & (table->size - 1)]; e; e = e->next)
        if (e->key == key) return e;
    return nullptr;
}

} // namespace

uint32_t MU_hash_search_hits(MuHashTable *table, uint64_t key)
{
    MuHashElm *e = table ? first_of(table, key) : nullptr;
    return e ? (uint32_t)e->hits : 0;
}

uint64_t MU_hash_search_scycle(MuHashTable *table, uint64_t key)
{
    MuHashElm *e = table ? first_of(table, key) : nullptr;
    if (!e) {
        sim_warning(3, "No match for key 0x%016lX", (unsigned long)key);
        return 0;
    }
    return e->tick;
}

// Walks the links rather than the elements, so the chain's head needs no special case. When a key
// has two entries, the newer one, the mode 2 write, goes first.
uint64_t MU_hash_delete(MuHashTable *table, uint64_t key)
{
    if (table)
        for (MuHashElm **link = &table->buckets[key & (table->size - 1)]; *link; link = &(*link)->next) {
            MuHashElm *e = *link;
            if (e->key != key) continue;
            *link = e->next;
            e->next = table->free;
            table->free = e;
            table->used--;
            return e->tick;
        }
    sim_warning(3, "MU_hash_delete: no matching entry for 0x%016lX", (unsigned long)key);
    return 0;
}

uint32_t MU_hash_used(const MuHashTable *table)
{
    return table ? table->used : 0;
}

MuDirTable *MU_dir_new(MuModel *unit)
{
    const MuConfig *c = unit ? unit->config : nullptr;
    if (!c || !c->has_directory) return nullptr;
    return MU_dir_new_with(c->dir_block_size, c->dir_bits);
}

// For 128-byte blocks and 2 bits, per_byte is 4, byte_shift 2, mask 3, bucket_shift 14 and
// tag_shift 24, so one page covers 16384 blocks, or 2 MiB.
MuDirTable *MU_dir_new_with(uint32_t block_size, uint32_t bits)
{
    MuDirTable *t = QUARN_ZALLOC(1, MuDirTable);
    t->block_shift = Fabric_log2(block_size ? block_size : 128);
    t->bits = bits ? bits : 1;
    t->per_byte = 8 / t->bits;
    t->byte_shift = Fabric_log2(t->per_byte);
    t->mask = (uint8_t)((1u << t->bits) - 1);
    t->bucket_shift = t->byte_shift + 12;
    t->tag_shift = t->byte_shift + 22;
    return t;
}

void MU_dir_delete(MuDirTable *table)
{
    if (!table) return;
    for (MuDirHashElm *&head : table->buckets)
        while (MuDirHashElm *e = head) {
            head = e->next;
            QUARN_FREE(e->entries);
            QUARN_FREE(e);
        }
    QUARN_FREE(table);
}

namespace
{

// The byte holding the block's entry (its page made on first touch) and the entry's shift in it.
uint8_t *entry_of(MuDirTable *t, uint64_t address, uint32_t *shift)
{
    // With that layout, address 0x1234580 is block 149131: bucket 9, tag 0, byte 418 of the page
    // and shift 6.
    uint64_t b = address >> t->block_shift;
    MuDirHashElm **head = &t->buckets[(b >> t->bucket_shift) & (MU_DIR_BUCKETS - 1)];
    uint64_t tag = b >> t->tag_shift;
    MuDirHashElm *e = *head;
    while (e && e->tag != tag)
        e = e->next;
    if (!e) {
        e = QUARN_ZALLOC(1, MuDirHashElm);
        e->tag = tag;
        e->entries = QUARN_ZALLOC(MU_DIR_PAGE, uint8_t);
        e->next = *head;
        *head = e;
    }
    *shift = (uint32_t)(b & (t->per_byte - 1)) * t->bits;
    return &e->entries[(b >> t->byte_shift) & (MU_DIR_PAGE - 1)];
}

} // namespace

// Bits accumulate, because the value is ORed in: setting 1 and then 2 leaves 3, and a value of 0
// clears nothing. MU_dir_clear is the way to drop an entry.
void MU_dir_set(MuDirTable *table, uint64_t address, uint64_t value)
{
    if (!table) return;
    uint32_t shift = 0;
    uint8_t *byte = entry_of(table, address, &shift);
    *byte = (uint8_t)(*byte | ((value & table->mask) << shift));
}

// Even a check makes the page when it is missing, so MU_dir_pages counts pages that were only
// looked up.
int MU_dir_check(MuDirTable *table, uint64_t address)
{
    if (!table) return 0;
    uint32_t shift = 0;
    uint8_t *byte = entry_of(table, address, &shift);
    return ((*byte >> shift) & table->mask) != 0;
}

void MU_dir_clear(MuDirTable *table, uint64_t address)
{
    if (!table) return;
    uint32_t shift = 0;
    uint8_t *byte = entry_of(table, address, &shift);
    *byte = (uint8_t)(*byte & ~(table->mask << shift));
}

uint32_t MU_dir_pages(const MuDirTable *table)
{
    uint32_t n = 0;
    if (table)
        for (const MuDirHashElm *e : table->buckets)
            for (; e; e = e->next)
                n++;
    return n;
}

const uint8_t *MU_dir_byte(MuDirTable *table, uint64_t address)
{
    uint32_t shift = 0;
    return table ? entry_of(table, address, &shift) : nullptr;
}
