// Posted stores of dataless L1s: the bytes memory holds ahead of their stores' coherence, and what
// each L1 unit's timed reads see of them; and the bytes an L1 copy held when another unit's store
// was performed, until that copy is invalidated.
#include "cache/cache_posted.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_trans.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "core/hooks/dcache_calls.h"

namespace
{

constexpr uint32_t BLOCK = 128;

struct PostedStore {
    const L1Cache *unit;
    uint64_t number;
    uint32_t offset, size; // within the block
    uint8_t bytes[BLOCK];
};

// A block with posted stores: the performed bytes where a posted store lies, and the stores,
// oldest first. Memory holds, there, the newest posted store's byte (`newest`, kept to see whether
// memory was written behind the table's back).
struct PostedBlock {
    uint8_t performed[BLOCK];
    uint8_t newest[BLOCK];
    bool tracked[BLOCK];
    std::vector<PostedStore> stores;
};

std::unordered_map<uint64_t, PostedBlock> blocks; // by address / BLOCK
uint64_t last_number;

// The byte b as unit sees it: its own newest posted store's, else the performed one; with no unit,
// the newest posted store's of any unit (what memory holds).
uint8_t seen(const PostedBlock &block, uint32_t b, const L1Cache *unit)
{
    for (auto s = block.stores.rbegin(); s != block.stores.rend(); ++s)
        if ((!unit || s->unit == unit) && b >= s->offset && b < s->offset + s->size)
            return s->bytes[b - s->offset];
    return block.performed[b];
}

// An L1 unit's copy of a block that a store of another unit has passed: the bytes the store
// changed, as the copy held them. A cache keeping data serves them from the copy until the store's
// invalidation reaches it (it comes after the store's combined response).
struct StaleCopy {
    const L1Cache *unit;
    bool held[BLOCK];
    uint8_t bytes[BLOCK];
};
std::unordered_map<uint64_t, std::vector<StaleCopy>> stale; // by address / BLOCK

StaleCopy *stale_copy(uint64_t key, const L1Cache *unit)
{
    auto it = stale.find(key);
    if (it == stale.end()) return nullptr;
    for (StaleCopy &c : it->second)
        if (c.unit == unit) return &c;
    return nullptr;
}

void forget_copy(uint64_t key, const L1Cache *unit)
{
    auto it = stale.find(key);
    if (it == stale.end()) return;
    auto &copies = it->second;
    copies.erase(
        std::remove_if(copies.begin(), copies.end(), [&](const StaleCopy &c) { return c.unit == unit; }),
        copies.end());
    if (copies.empty()) stale.erase(it);
}

// Before the stores of `performer` in [offset, offset + n) of the block are performed: every other
// unit whose L1 holds the line keeps the bytes it saw there in its copy.
void keep_copies(uint64_t at, const PostedBlock &block, const L1Cache *performer, uint64_t ea,
                 const std::vector<PostedStore> &done)
{
    auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
    for (uint32_t u = 0; l1s && u < cacheGlobalConfig.num_l1s; u++) {
        const L1Cache *unit = l1s + u;
        if (unit == performer || !unit->array) continue;
        if (!Cache_search_data(unit->array, ea, at)) continue;
        StaleCopy *copy = stale_copy(at / BLOCK, unit);
        if (!copy) {
            copy = &stale[at / BLOCK].emplace_back();
            copy->unit = unit;
            std::fill(std::begin(copy->held), std::end(copy->held), false);
        }
        for (const PostedStore &s : done)
            for (uint32_t b = s.offset; b < s.offset + s.size; b++)
                if (!copy->held[b]) {
                    copy->held[b] = true;
                    copy->bytes[b] = seen(block, b, unit);
                }
    }
}

GenericMachine *machine_of(const CachesTop *top)
{
    return top && top->l2 ? top->l2->machine : nullptr;
}

// Whether memory still holds what the table put there: a write that did not come through it (a
// system call's, an untimed path's, a dcbz) makes its bytes what every unit sees.
bool intact(const PostedBlock &block, const uint8_t *host)
{
    for (uint32_t b = 0; b < BLOCK; b++)
        if (block.tracked[b] && host[b] != block.newest[b]) return false;
    return true;
}

// The block of the address with its memory, or null (then memory is all there is); a block that
// memory no longer matches is forgotten, with the copies kept of it.
PostedBlock *find(uint64_t key, uint8_t *host)
{
    auto it = blocks.find(key);
    if (it == blocks.end()) return nullptr;
    if (!host || !intact(it->second, host)) {
        blocks.erase(it);
        stale.erase(key);
        return nullptr;
    }
    return &it->second;
}

// Calls piece(block address, offset, size, bytes done before) for the parts of [pa, pa + size)
// in each block.
template <typename Piece> void each_block(uint64_t pa, uint32_t size, Piece piece)
{
    for (uint32_t done = 0; done < size;) {
        uint64_t at = pa + done;
        uint32_t offset = (uint32_t)(at % BLOCK);
        uint32_t n = std::min(size - done, BLOCK - offset);
        piece(at - offset, offset, n, done);
        done += n;
    }
}

} // namespace

bool Cache_posted_tracking(void)
{
    return l1cache_dataless && !(cacheGlobalConfig.flags & CACHE_NODELAY) && cacheGlobalConfig.num_l1s > 1;
}

uint64_t Cache_posted_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, const uint8_t *bytes)
{
    if (!Cache_posted_tracking() || !top || !top->l1) {
        Cache_write_to_mem(top, ea, pa, size, bytes);
        return 0;
    }
    uint64_t number = ++last_number;
    each_block(pa, size, [&](uint64_t at, uint32_t offset, uint32_t n, uint32_t done) {
        uint8_t *host = Cache_memory_host(machine_of(top), at, BLOCK);
        if (!host) {
            Cache_write_to_mem(top, ea + done, pa + done, n, bytes + done);
            return;
        }
        PostedBlock *block = find(at / BLOCK, host);
        if (!block) {
            block = &blocks[at / BLOCK];
            std::fill(std::begin(block->tracked), std::end(block->tracked), false);
        }
        for (uint32_t b = offset; b < offset + n; b++)
            if (!block->tracked[b]) {
                block->performed[b] = host[b];
                block->tracked[b] = true;
            }
        PostedStore &s = block->stores.emplace_back();
        s.unit = top->l1;
        s.number = number;
        s.offset = offset;
        s.size = n;
        memcpy(s.bytes, bytes + done, n);
        memcpy(host + offset, bytes + done, n);
        memcpy(block->newest + offset, bytes + done, n);
        // A store through a copy the unit still holds writes into it, as a store that finds its
        // line in an L1 keeping data does.
        if (StaleCopy *copy = stale_copy(at / BLOCK, top->l1))
            for (uint32_t b = offset; b < offset + n; b++)
                if (copy->held[b]) copy->bytes[b] = bytes[done + b - offset];
    });
    return number;
}

void Cache_posted_write(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t size, const uint8_t *bytes)
{
    if (blocks.empty()) {
        Cache_write_to_mem(top, ea, pa, size, bytes);
        return;
    }
    each_block(pa, size, [&](uint64_t at, uint32_t offset, uint32_t n, uint32_t done) {
        uint8_t *host = Cache_memory_host(machine_of(top), at, BLOCK);
        PostedBlock *block = find(at / BLOCK, host);
        if (!block) {
            Cache_write_to_mem(top, ea + done, pa + done, n, bytes + done);
            return;
        }
        // Performed now, before the posted stores there, which perform later: memory keeps
        // their bytes, which come after these.
        for (uint32_t b = offset; b < offset + n; b++) {
            if (block->tracked[b])
                block->performed[b] = bytes[done + b - offset];
            else
                host[b] = bytes[done + b - offset];
        }
    });
}

void Cache_posted_performed(const CacheTrans *request)
{
    if (!request->posted_seq || request->hit_type == HIT_L2_M || blocks.empty()) return;
    CachesTop *top = request->top;
    if (!top || !top->l2) return;
    uint32_t line_size = top->l2->line_size;
    uint64_t line = request->pa & ~(uint64_t)(line_size - 1);
    each_block(line, line_size, [&](uint64_t at, uint32_t, uint32_t, uint32_t) {
        uint8_t *host = Cache_memory_host(machine_of(top), at, BLOCK);
        PostedBlock *block = find(at / BLOCK, host);
        if (!block) return;
        auto &stores = block->stores;
        auto kept = std::stable_partition(stores.begin(), stores.end(), [&](const PostedStore &s) {
            return s.unit != top->l1 || s.number > request->posted_seq;
        });
        if (kept == stores.end()) return;
        // The unit's stores perform in the order it posted them.
        std::vector<PostedStore> done(std::make_move_iterator(kept), std::make_move_iterator(stores.end()));
        stores.erase(kept, stores.end());
        std::sort(done.begin(), done.end(),
                  [](const PostedStore &a, const PostedStore &b) { return a.number < b.number; });
        keep_copies(at, *block, top->l1, request->ea & ~(uint64_t)(line_size - 1), done);
        for (const PostedStore &s : done)
            memcpy(block->performed + s.offset, s.bytes, s.size);
        MMU_store_performed(top->thread_state, at, BLOCK);
        bool any = false;
        for (uint32_t b = 0; b < BLOCK; b++) {
            if (!block->tracked[b]) continue;
            bool covered = false;
            for (const PostedStore &s : stores)
                covered = covered || (b >= s.offset && b < s.offset + s.size);
            host[b] = block->newest[b] = covered ? seen(*block, b, nullptr) : block->performed[b];
            block->tracked[b] = covered;
            any = any || covered;
        }
        if (!any) blocks.erase(at / BLOCK);
    });
}

void Cache_posted_merged(const CacheTrans *source, CacheTrans *target)
{
    if (source->posted_seq > target->posted_seq) target->posted_seq = source->posted_seq;
}

void Cache_posted_read(CachesTop *top, uint64_t pa, uint32_t size, uint8_t *buffer, bool l1_copy)
{
    Cache_read_from_mem(top, pa, size, buffer);
    if ((blocks.empty() && stale.empty()) || !buffer || !top) return;
    each_block(pa, size, [&](uint64_t at, uint32_t offset, uint32_t n, uint32_t done) {
        if (PostedBlock *block = find(at / BLOCK, Cache_memory_host(machine_of(top), at, BLOCK)))
            for (uint32_t b = offset; b < offset + n; b++)
                if (block->tracked[b]) buffer[done + b - offset] = seen(*block, b, top->l1);
        if (stale.empty()) return;
        // A reload is a new copy: once the unit has seen the newer bytes, its L1 copy must not
        // show it the older ones again.
        if (!l1_copy) {
            forget_copy(at / BLOCK, top->l1);
            return;
        }
        if (const StaleCopy *copy = stale_copy(at / BLOCK, top->l1))
            for (uint32_t b = offset; b < offset + n; b++)
                if (copy->held[b]) buffer[done + b - offset] = copy->bytes[b];
    });
}

void Cache_posted_copy_gone(const L1Cache *l1, uint64_t pa, uint32_t line_size)
{
    if (stale.empty()) return;
    uint64_t line = pa & ~(uint64_t)(line_size - 1);
    each_block(line, line_size,
               [&](uint64_t at, uint32_t, uint32_t, uint32_t) { forget_copy(at / BLOCK, l1); });
}

void Cache_posted_clear(void)
{
    blocks.clear();
    stale.clear();
}

uint64_t Cache_posted_blocks(void)
{
    return blocks.size() + stale.size();
}
