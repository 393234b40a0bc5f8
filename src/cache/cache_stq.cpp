// The core store queue of one L2 slice: inserting with gathering into older stores of the same
// block, ordering loads behind older stores (optionally moving the awaited store ahead),
// gathering into a wider block when the L2 takes a store, rotating the oldest store, and writing
// gathered bytes into a line under their byte mask.
#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_posted.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/tsim.h"

namespace
{

// A store with CTRANS_RESERVATION set is not plain: it neither gathers nor is gathered into, and
// it stops the searches and scans below that look for plain stores.
bool plain_store(const CacheTrans *request)
{
    return request->op == CACHE_OP_STORE && !(request->state & CTRANS_RESERVATION);
}

// Sets mask bits o .. o + n - 1 (a run crossing bit 63 continues in word 1).
void set_mask(uint64_t mask[2], uint32_t o, uint32_t n)
{
    for (uint32_t i = o; i < o + n && i < 128; i++)
        mask[i >> 6] |= 1ull << (i & 63);
}

// Places n source bytes at offset o of the request's line data (last byte first, so that a
// request may move its own bytes upwards) and marks them in its byte mask.
void put_bytes(CacheTrans *request, uint32_t o, const uint8_t *source, uint32_t n)
{
    // In dataless mode no bytes move, but the mask is still kept, so gathering behaves the same.
    if (!l1cache_dataless)
        for (uint32_t i = n; i-- > 0;)
            request->line_data[o + i] = source[i];
    set_mask(request->byte_mask, o, n);
}

// The 128-bit mask shifted left by s bits.
void shift_mask(const uint64_t in[2], uint32_t s, uint64_t out[2])
{
    // Zero needs its own case because the last branch would shift a 64-bit word by 64, which is
    // undefined. With s = 72, word 0 becomes empty and word 1 is the old word 0 shifted by 8.
    if (s == 0) {
        out[0] = in[0];
        out[1] = in[1];
    } else if (s >= 64) {
        out[1] = s >= 128 ? 0 : in[0] << (s - 64);
        out[0] = 0;
    } else {
        out[1] = (in[1] << s) | (in[0] >> (64 - s));
        out[0] = in[0] << s;
    }
}

bool mask_bit(const uint64_t mask[2], uint32_t i)
{
    return i < 128 && ((mask[i >> 6] >> (i & 63)) & 1);
}

// Takes e out of the list and repairs the queue's ends. The count and the free elements stay as
// they are, because callers relink e at once.
void unlink(CacheSTQ *stq, STQElm *e)
{
    if (e->newer)
        e->newer->older = e->older;
    else
        stq->newest = e->older;
    if (e->older)
        e->older->newer = e->newer;
    else
        stq->oldest = e->newer;
    e->newer = e->older = nullptr;
}

// Links e just younger than x (x none: e becomes the oldest).
void link_younger_than(CacheSTQ *stq, STQElm *e, STQElm *x)
{
    if (!x) {
        e->older = nullptr;
        e->newer = stq->oldest;
        if (stq->oldest)
            stq->oldest->older = e;
        else
            stq->newest = e;
        stq->oldest = e;
        return;
    }
    e->older = x;
    e->newer = x->newer;
    if (x->newer)
        x->newer->older = e;
    else
        stq->newest = e;
    x->newer = e;
}

} // namespace

// Returns either a store to gather into or the first request that is not plain, which bars
// gathering past it. The caller must therefore test the result with plain_store again.
CacheTrans *CacheSTQ_search_store(CIU *ciu, CacheSTQ *stq, CacheTrans *store)
{
    uint64_t b = ciu->config->stq_buf_size;
    // A store running over its block's end cannot gather: with b = 32, offset 28 and size 8, only
    // 4 bytes remain.
    if (b - (store->pa & (b - 1)) < store->size) return nullptr;
    uint64_t block = store->pa & ~(b - 1);
    for (STQElm *e = stq->newest; e; e = e->older) {
        CacheTrans *r = e->request;
        if (!plain_store(r) || (r->pa & ~(b - 1)) == block) return r;
    }
    return nullptr;
}

// Returns 1 when the request was gathered into an older store and takes no element, 0 when it was
// queued. The caller must make sure that a free element is left.
int CacheSTQ_insert(CIU *ciu, CacheSTQ *stq, CacheTrans *request)
{
    L2Cache *l2 = ciu->l2;
    const CIUConfig *c = ciu->config;
    uint32_t b = c->stq_buf_size;
    if (l2 && l2->config->stq_do_l1_kills)
        for (uint32_t k = 0; k < l2->num_cores; k++)
            if (k != request->core && l2->l1caches[k])
                L1Cache_invalidate_one_line(l2->l1caches[k], request->ea, request->pa);
    request->flags &= (uint8_t)~CTRANS_F_STQ;
    uint8_t single = c->mark_single_store ? CTRANS_SINGLE_STORE : 0;
    if (plain_store(request)) {
        CacheTrans *partner = CacheSTQ_search_store(ciu, stq, request);
        if (partner && plain_store(partner)) {
            if (l2) l2->stats.upgrades++;
            request->flags |= CTRANS_F_STQ;
            // The partner was widened to its whole block when queued, so the block offset indexes
            // its data directly. The younger bytes overwrite the older ones.
            put_bytes(partner, (uint32_t)(request->pa & (b - 1)), request->line_data, request->size);
            Cache_posted_merged(request, partner);
            request->hit_type = HIT_L2_M;
            request->xfer_size = request->size;
            partner->ready_tick = tsim_now();
            if (partner->core != request->core) partner->state &= (uint8_t)~CTRANS_SINGLE_STORE;
            L1Cache *l1 = l2 ? l2->l1caches[request->core] : nullptr;
            L1Cache_store_done(l1, request);
            return 1;
        }
        request->byte_mask[0] = request->byte_mask[1] = 0;
        // The offset must be taken before pa is rounded down. With b = 32, pa 0x1008 and size 4,
        // the bytes move to 8-11, the mask becomes 0xF00, and the request then covers 32 bytes
        // from 0x1000.
        put_bytes(request, (uint32_t)(request->pa & (b - 1)), request->line_data, request->size);
        request->size = (uint16_t)b;
        request->pa &= ~(uint64_t)(b - 1);
    } else {
        request->byte_mask[0] = request->byte_mask[1] = 0;
    }
    request->state = (uint8_t)((request->state & ~CTRANS_SINGLE_STORE) | single);
    // All ones means that no load waits for this request; CacheSTQ_search_load compares these
    // ticks to decide what may be overtaken.
    request->dep_tick = ~0ull;
    // The array works as a stack: entries from index count upwards are free, and
    // CacheSTQ_remove_oldest puts one back at the same boundary.
    STQElm *e = stq->free_elements[stq->count];
    e->request = request;
    e->newer = nullptr;
    e->older = stq->newest;
    if (stq->newest)
        stq->newest->newer = e;
    else
        stq->oldest = e;
    stq->newest = e;
    stq->count++;
    return 0;
}

CacheTrans *CacheSTQ_search_load(CIU *ciu, CacheSTQ *stq, CacheTrans *load)
{
    // The mask works only for a power-of-two xfer_size. With 64, addresses 0x1040 and 0x1060
    // match.
    uint64_t m = ~(uint64_t)(load->xfer_size - 1);
    STQElm *found = nullptr;
    for (STQElm *e = stq->newest; e; e = e->older) {
        CacheTrans *r = e->request;
        if (r->req_type == CACHE_REQ_UNCACHED) continue;
        if ((r->pa & m) == (load->pa & m)) {
            found = e;
            break;
        }
    }
    if (!found) return nullptr;
    CacheTrans *r = found->request;
    // The load records the start tick of the store it waits for, and the store records that of the
    // load. A later load on the same store overwrites the store's value.
    load->dep_tick = r->start_tick;
    r->dep_tick = load->start_tick;
    // Past this test the found store is not the oldest, so its older neighbour exists.
    if (!ciu->config->stq_ooo || found == stq->oldest) return r;
    STQElm *o = found->older;
    // The store stays put if its older neighbour is awaited by a load that started no later, or
    // lies in the same block, where store order must hold.
    if (r->dep_tick >= o->request->dep_tick || (o->request->pa & m) == (load->pa & m)) return r;
    STQElm *from = o->older;
    unlink(stq, found);
    STQElm *x = from;
    // Goes on past the neighbour under the same two conditions. For A, B, C, D from oldest to
    // newest, all in different blocks, a load at tick 100 waiting for D and another at tick 50 for
    // A give A, D, B, C. If nothing stops the walk, D becomes the oldest.
    while (x && !(x->request->dep_tick <= load->start_tick || (x->request->pa & m) == (load->pa & m)))
        x = x->older;
    link_younger_than(stq, found, x);
    return r;
}

// Widens target to an aligned block of l bytes, a power of two, and lays the source's marked bytes
// over it. Both must lie in the same block, since only offsets are compared; where they overlap,
// the source wins.
void CacheSTQ_aggregate(CacheTrans *source, CacheTrans *target, uint32_t l)
{
    if (target->size != l) {
        uint32_t o = (uint32_t)(target->pa & (l - 1));
        if (o > 0) {
            if (!l1cache_dataless)
                for (uint32_t i = target->size; i-- > 0;)
                    if (o + i < l) target->line_data[o + i] = target->line_data[i];
            uint64_t shifted[2];
            // Data and mask must move by the same distance. A 32-byte target at 0x1020 with l =
            // 128 has bytes and bits 0-31 moved to 32-63 before pa becomes 0x1000.
            shift_mask(target->byte_mask, o, shifted);
            target->byte_mask[0] = shifted[0];
            target->byte_mask[1] = shifted[1];
        }
        target->size = (uint16_t)l;
        target->pa &= ~(uint64_t)(l - 1);
    }
    uint32_t a = (uint32_t)(source->pa & (l - 1));
    if (!l1cache_dataless)
        for (uint32_t i = 0; i < source->size && a + i < l; i++)
            if (mask_bit(source->byte_mask, i)) target->line_data[a + i] = source->line_data[i];
    uint64_t shifted[2];
    shift_mask(source->byte_mask, a, shifted);
    target->byte_mask[0] |= shifted[0];
    target->byte_mask[1] |= shifted[1];
    Cache_posted_merged(source, target);
}

// Moves the oldest request behind the run of plain stores that follows it, without passing a
// request that is not plain: H, S1, S2, R, S3 becomes S1, S2, H, R, S3.
void CacheSTQ_swap_head_tail(CacheSTQ *stq)
{
    if (stq->count < 2) return;
    STQElm *head = stq->oldest;
    STQElm *second = head->newer;
    if (!second || !plain_store(second->request)) return;
    STQElm *n = second;
    while (n && plain_store(n->request))
        n = n->newer;
    unlink(stq, head);
    if (!n)
        link_younger_than(stq, head, stq->newest);
    else
        link_younger_than(stq, head, n->older);
}

void CacheSTQ_write_to_cache(CacheCore *array, uint8_t *line_bytes, uint64_t pa, uint32_t n,
                             const uint64_t mask[2], const uint8_t *source)
{
    // Only the line is indexed by o; mask and source both count from pa. Bytes whose bit is clear
    // keep the line's old contents.
    uint32_t o = (uint32_t)(pa & array->config->line_mask);
    for (uint32_t i = 0; i < n; i++)
        if (mask_bit(mask, i)) line_bytes[o + i] = source[i];
}

// Drops the queue's reference without releasing the request, so a caller that still needs it must
// fetch it first. An empty queue is left alone.
void CacheSTQ_remove_oldest(CacheSTQ *stq)
{
    STQElm *e = stq->oldest;
    if (!e) return;
    stq->oldest = e->newer;
    if (stq->oldest)
        stq->oldest->older = nullptr;
    else
        stq->newest = nullptr;
    e->newer = e->older = nullptr;
    e->request = nullptr;
    // The count drops first, so that the element lands in the slot the next insert reads.
    stq->count--;
    stq->free_elements[stq->count] = e;
}
