// The data prefetch engine's stream side: the detectors that watch the L1's demand misses
// (sequential, stride, table-only, long-stride), the stream table's slots and recency list, and
// the start, confirmation, step (with the prefetches a step schedules) and stop of a stream.
#include "cache/dprefetch.h"
#include "cache/dprefetch_internal.h"

#include "cache/cache_init.h"
#include "cache/cache_trans.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "memory/memory_map.h"
#include "processor/records/thread_state.h"

namespace pe
{

void count(PrefEngine *e, uint32_t index, uint64_t n)
{
    e->stats->counter[index] += n;
}

// A zero page_shift means the access carries no page size, and the 4 KiB page (shift 12) is
// assumed. The page limits of the detectors rest on this value.
uint32_t page_shift_of(const AXD *axd)
{
    return axd->page_shift ? axd->page_shift : 12;
}

// Takes the five bits 21 to 25 of the instruction word. Without an instruction the result is 0,
// which qualifying_touch rejects and PE_recv_dcbt_variant ignores.
uint32_t touch_hint(const AXD *axd)
{
    return axd->iop ? (axd->iop->word >> 21) & 0x1F : 0;
}

// match_line is a flat copy of the expected line of each slot, so that an L1 look-up compares
// plain numbers. An inactive slot holds all ones, which no shifted address equals. Call this after
// any change to a stream's state or current_line, or look-ups will match a stale line.
void sync_match(PrefEngine *e, PRQEntry *s)
{
    e->match_line[s->id] = active(s) ? s->current_line : ~0ull;
}

void set_state(PrefEngine *e, PRQEntry *s, uint8_t state)
{
    s->state = state;
    sync_match(e, s);
}

// Unlinks s and repairs whichever end it stood at. The ends are passed by reference because the
// stream table and the out-of-bound queue share this code. s must be on the list: with both links
// null and others listed, the two ends would be set to null and the list lost.
void list_remove(PRQEntry *&mru, PRQEntry *&lru, PRQEntry *s)
{
    if (s->prev)
        s->prev->next = s->next;
    else
        mru = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else
        lru = s->prev;
    s->prev = s->next = nullptr;
}

void list_push_mru(PRQEntry *&mru, PRQEntry *&lru, PRQEntry *s)
{
    s->prev = nullptr;
    s->next = mru;
    if (mru) mru->prev = s;
    mru = s;
    if (!lru) lru = s;
}

void list_push_lru(PRQEntry *&mru, PRQEntry *&lru, PRQEntry *s)
{
    s->next = nullptr;
    s->prev = lru;
    if (lru) lru->next = s;
    lru = s;
    if (!mru) mru = s;
}

void to_mru(PrefEngine *e, PRQEntry *s)
{
    if (e->mru == s) return;
    list_remove(e->mru, e->lru, s);
    list_push_mru(e->mru, e->lru, s);
}

// PE_prq_victim takes its slot from this end, so a stream moved here is the next to be replaced.
void to_lru(PrefEngine *e, PRQEntry *s)
{
    if (e->lru == s) return;
    list_remove(e->mru, e->lru, s);
    list_push_lru(e->mru, e->lru, s);
}

// The bit test keeps reserved_count equal to the number of set bits in reserved_mask even when an
// id is reserved twice. PE_alloc_stream_id relies on that equality. The mask is 32 bits wide, so
// ids must stay below 32.
void reserve(PrefEngine *e, uint32_t id)
{
    if (e->reserved_mask & (1u << id)) return;
    e->reserved_mask |= 1u << id;
    e->reserved_count++;
}

void unreserve(PrefEngine *e, uint32_t id)
{
    if (!(e->reserved_mask & (1u << id))) return;
    e->reserved_mask &= ~(1u << id);
    e->reserved_count--;
}

// The flag makes the work counter move once per stream, however often the stream is scheduled.
// leave_l1 makes the opposite move, so the two must be used in pairs through this flag.
void join_l1(PrefEngine *e, PRQEntry *s)
{
    if (s->flags & PRQ_IN_L1) return;
    s->flags |= PRQ_IN_L1;
    counter_down(e->l1_work);
}

// The owed prefetches are dropped even when the stream had not joined, so a slot can be reused
// after this call without inheriting old work.
void leave_l1(PrefEngine *e, PRQEntry *s)
{
    s->l1_owed = 0;
    if (!(s->flags & PRQ_IN_L1)) return;
    s->flags &= (uint8_t)~PRQ_IN_L1;
    counter_up(e->l1_work);
}

void join_l2(PrefEngine *e, PRQEntry *s)
{
    if (s->flags & PRQ_IN_L2) return;
    s->flags |= PRQ_IN_L2;
    counter_down(e->l2_work);
}

void leave_l2(PrefEngine *e, PRQEntry *s)
{
    s->l2_owed = 0;
    if (!(s->flags & PRQ_IN_L2)) return;
    s->flags &= (uint8_t)~PRQ_IN_L2;
    counter_up(e->l2_work);
}

// Sorts a stride by its size in lines, ignoring its sign; the 64-bit widening lets the most
// negative stride be negated. Strides of 1 to 31 lines take buckets 0 to 30, and a stride below
// one line shares bucket 0.
void count_stride(PrefEngine *e, int32_t stride)
{
    uint64_t n = (uint64_t)(stride < 0 ? -(int64_t)stride : stride) >> e->line_shift;
    uint32_t bucket;
    if (n == 0)
        bucket = 0;
    else if (n < 32)
        bucket = (uint32_t)n - 1;
    else {
        // From 32 lines on, a bucket covers a power of two: 100 lines give 100 / 32 = 3, so log is
        // 1 and the bucket 31. The cap keeps the index at 62 or below.
        uint32_t log = 0;
        for (uint64_t v = n / 32; v > 1; v >>= 1)
            log++;
        bucket = log + 30 > 62 ? 62 : log + 30;
    }
    count(e, PES_STRIDE_HIST + bucket, 1);
}

void count_started(PrefEngine *e, const PRQEntry *s)
{
    count_stride(e, s->stride);
    count(e, PES_STREAMS + 3u * s->kind + s->origin, 1);
}

// A stream without a length has remaining at 0 or below, and PE_step_stream only lowers it, so it
// stays bound to its page. A described length of 3 with page ~0 drops to 2 at the start, then to 1
// and 0 on two confirmations; on the third, no address lies in page ~0 and the stream stops.
bool page_bounded(const PRQEntry *s)
{
    return s->remaining <= 0;
}

bool outside_page(const PRQEntry *s, uint64_t pa)
{
    return (pa >> s->page_shift) != s->page;
}

// The shift is capped at the page shift: with a configured shift of 16 and 4 KiB pages, 12 is
// used. PE_attach_pfq and PE_dcbt_pfq_entry apply the same cap to their keys, so the index and the
// key agree on the region.
PFQSet *pfq_set_of(PrefEngine *e, uint64_t pa, uint32_t page_shift)
{
    const PEConfig *c = e->config;
    uint32_t s = c->pfq_index_shift < page_shift ? c->pfq_index_shift : page_shift;
    return e->pfq_sets + ((pa >> s) & c->pfq_set_mask);
}

void set_remove(PFQSet *set, PFQEntry *x)
{
    if (x->prev)
        x->prev->next = x->next;
    else
        set->mru = x->next;
    if (x->next)
        x->next->prev = x->prev;
    else
        set->lru = x->prev;
    x->prev = x->next = nullptr;
}

void set_push_mru(PFQSet *set, PFQEntry *x)
{
    x->prev = nullptr;
    x->next = set->mru;
    if (set->mru) set->mru->prev = x;
    set->mru = x;
    if (!set->lru) set->lru = x;
}

// Free entries form a singly linked list through next, apart from the recency list, so x must be
// taken off the recency list first. The stream link and page are reset so that no old stream is
// reached through a free entry.
void set_free(PFQSet *set, PFQEntry *x)
{
    x->stream = nullptr;
    x->stream_id = PE_NO_STREAM;
    x->page = ~0ull;
    x->prev = nullptr;
    x->next = set->free;
    set->free = x;
}

// Guards the push at the end of sequential_detector. Pushing an entry that is already at the head
// would link it to itself, and later walks of the set would not end.
bool in_set_list(const PFQSet *set, const PFQEntry *x)
{
    for (const PFQEntry *p = set->mru; p; p = p->next)
        if (p == x) return true;
    return false;
}

} // namespace pe

using namespace pe;

namespace
{

// The values are bits that are merged into access_kinds, so 3 means both loads and stores were
// seen. A value of exactly 2 is a stream of stores alone, for which PE_reactivate_oob_stream owes
// no L1 prefetches.
uint8_t access_kind(uint32_t op)
{
    return op == CACHE_OP_STORE ? 2 : 1;
}

// A touch that hints a stream: TH not 0, its bit 0 set and bit 3 clear; the stride from bit 1.
bool qualifying_touch(const AXD *axd, uint32_t op, int32_t line, int32_t *stride)
{
    if (op != CACHE_OP_DCBT) return false;
    uint32_t th = touch_hint(axd);
    // TH 1 gives an ascending stride and TH 3 a descending one. Values with bit 3 set, such as 8,
    // 10 and 11, are the stream descriptions that PE_recv_dcbt_variant decodes. *stride is written
    // only when the touch qualifies.
    if (th == 0 || !(th & 1) || (th & 8)) return false;
    *stride = (th & 2) ? -line : line;
    return true;
}

// The sequential detector of the PFQ; true when a stream was made.
bool sequential_detector(PrefEngine *e, const AXD *axd, uint32_t op)
{
    const PEConfig *c = e->config;
    uint64_t line = (uint64_t)e->line_size;
    uint32_t ps = page_shift_of(axd);
    uint64_t L = axd->pa & ~(line - 1);
    PFQSet *set = pfq_set_of(e, axd->pa, ps);
    int32_t stride = 0;
    PFQEntry *match = nullptr;
    bool touch = op == CACHE_OP_DCBT;
    if (touch) {
        if (!qualifying_touch(axd, op, e->line_size, &stride)) return false;
    } else {
        // An entry's key is the line it expects next, not the line that created it. A match
        // therefore means that an earlier prediction came true.
        for (PFQEntry *x = set->mru; x; x = x->next)
            if (x->key == L) {
                match = x;
                break;
            }
        // A known entry keeps its direction. For a first miss the direction is guessed from the
        // position in the 128-byte block: offsets 0x60 to 0x7F suggest a descending walk, so
        // offset 0x68 predicts the line below and offset 0x20 the line above.
        if (match)
            stride = match->stride[0];
        else
            stride = (axd->pa & 0x60) == 0x60 ? -e->line_size : e->line_size;
    }
    uint64_t N = L + (uint64_t)(int64_t)stride;
    // A prediction may not leave the page, since the next physical page is unrelated. With 4 KiB
    // pages and 128-byte lines, a miss at 0x1F80 going up predicts 0x2000, which lies in page 2
    // and not 1, so the entry and its stream end here.
    if ((N >> ps) != (L >> ps)) {
        if (match) {
            if (match->stream_id != PE_NO_STREAM) {
                count(e, PES_OUT_OF_BOUNDS, 1);
                PE_stop_a_stream(e, match->stream_id, 1);
            }
            set_remove(set, match);
            set_free(set, match);
        }
        return false;
    }
    // The entry is off the recency list while its key changes and returns at the MRU end below,
    // which also records its use.
    if (match) set_remove(set, match);
    uint64_t NE = (axd->ea & ~(line - 1)) + (uint64_t)(int64_t)stride;
    uint8_t bit = access_kind(op);
    bool made = false;
    if (touch) {
        count(e, PES_DCBTS, 1);
        if (!match) match = PE_pfq_alloc(e, set);
        match->key = match->pa = N;
        match->ea = NE;
        // A qualifying touch starts its stream at once, without waiting for confirmations. It
        // takes slots in turn through next_slot rather than by recency, so with 8 streams slot 7
        // is followed by slot 0.
        if (match->stream_id == PE_NO_STREAM) {
            match->page_shift = (uint8_t)ps;
            match->stride[0] = stride;
            match->page = L >> ps;
            uint32_t slot = e->next_slot;
            e->next_slot = (uint8_t)((slot + 1) % e->stream_count);
            reserve(e, slot);
            to_mru(e, e->streams + slot);
            match->stream_id = (uint16_t)slot;
            match->transient = 0;
            match->access_kinds = 1;
            PE_start_a_stream(e, match, PE_SW_U, axd);
            made = true;
        }
    } else if (!match) {
        // Another entry already expects the same line. A second one would start the same stream
        // twice, so this miss is dropped.
        for (PFQEntry *x = set->mru; x; x = x->next)
            if (x->key == N) return false;
        PFQEntry *x = PE_pfq_alloc(e, set);
        x->key = x->pa = N;
        x->ea = NE;
        x->page_shift = (uint8_t)ps;
        x->stride[0] = stride;
        x->stream_id = PE_NO_STREAM;
        x->stream = nullptr;
        x->transient = 0;
        x->page = L >> ps;
        x->access_kinds = bit;
        // The miss that creates the entry is its first confirmation.
        x->confirmations = 1;
        match = x;
    } else {
        count(e, PES_PFQ_HITS, 1);
        match->key = match->pa = N;
        match->ea = NE;
        if (match->stream_id == PE_NO_STREAM) {
            // With misses_to_start_stream at 2, the first miss leaves 1 and a miss on the
            // predicted line makes 2, which starts the stream. If no id is free, the count stays
            // at the limit and the next hit on the entry tries again.
            if (match->confirmations < c->misses_to_start_stream) match->confirmations++;
            if (match->confirmations >= c->misses_to_start_stream) {
                uint16_t id = PE_alloc_stream_id(e);
                match->access_kinds |= bit;
                if (id != PE_NO_STREAM) {
                    match->stream_id = id;
                    PE_start_a_stream(e, match, PE_HW, axd);
                    made = true;
                }
            }
        }
    }
    if (!in_set_list(set, match)) set_push_mru(set, match);
    return made;
}

// The stride detector on a set of the PFQ or the PFQL; true when a stream was made. `shift` is
// the set index shift, `align` the address alignment; `unit_shortcut` enables "old_unit_stride".
bool stride_detector(PrefEngine *e, PFQSet *set, const AXD *axd, uint32_t op, uint32_t shift, uint32_t align,
                     bool unit_shortcut)
{
    const PEConfig *c = e->config;
    uint64_t line = (uint64_t)e->line_size;
    uint32_t ps = page_shift_of(axd);
    // The key is the whole region of 1 << shift bytes, unlike the expected line used by
    // sequential_detector, so misses at any distance within one region meet in the same entry. An
    // align of 0 leaves all address bits in place.
    uint64_t R = axd->pa & ~((1ull << shift) - 1);
    uint64_t amask = ~(uint64_t)(align ? align - 1 : 0);
    uint64_t A = axd->pa & amask, AE = axd->ea & amask;
    uint8_t bit = access_kind(op);
    PFQEntry *x = nullptr;
    for (PFQEntry *p = set->mru; p; p = p->next)
        if (p->key == R) {
            x = p;
            break;
        }
    // The first miss in a region has nothing to compare with, so it only records its address with
    // stride 0.
    if (!x) {
        x = PE_pfq_alloc(e, set);
        x->key = R;
        x->ea = AE;
        x->pa = A;
        x->stride[0] = 0;
        x->transient = 0;
        x->confirmations = 1;
        x->access_kinds = bit;
        x->stream_id = PE_NO_STREAM;
        x->stream = nullptr;
        set_push_mru(set, x);
        return false;
    }
    x->access_kinds |= bit;
    // Another miss to the same line says nothing about the stride. Returning before the address is
    // updated keeps the recorded position, so the next delta is still measured from the first
    // access to the line.
    if ((A & ~(line - 1)) == (x->pa & ~(line - 1))) return false;
    set_remove(set, x);
    bool start = false, reload = false;
    int64_t delta = (int64_t)(A - x->pa);
    // The entry already has a stream, which is stepped by PE_confirm_stream. The entry just
    // follows the latest address.
    if (x->stream_id != PE_NO_STREAM) {
        x->ea = AE;
        x->pa = A;
    } else {
        int64_t lines = (int64_t)(A & ~(line - 1)) - (int64_t)(x->pa & ~(line - 1));
        // The shortcut starts on the second miss when the lines are neighbours, using the line
        // distance instead of the raw delta. With 128-byte lines, misses at 0x1010 and 0x10F8
        // differ by 0xE8, but their lines differ by 0x80, so the stride becomes 128.
        if (unit_shortcut && (c->flags_a & PE_OLD_UNIT_STRIDE) &&
            (lines == (int64_t)line || lines == -(int64_t)line)) {
            x->stride[0] = (int32_t)lines;
            start = true;
        } else if (delta == x->stride[0]) {
            // With misses_to_start_stream at 2 and 128-byte lines, misses at 0x1000, 0x1300 and
            // 0x1600 give a first delta of 0x300, which is stored, and then the same delta again,
            // which starts the stream. A repeated delta below one line starts none.
            if (x->confirmations < c->misses_to_start_stream) x->confirmations++;
            if (x->confirmations < c->misses_to_start_stream)
                reload = true;
            else if (delta >= (int64_t)line || delta <= -(int64_t)line)
                start = true;
            else
                reload = true;
        } else {
            reload = true;
        }
    }
    if (start) {
        int32_t stride = x->stride[0];
        // The stream expects the address one stride beyond this miss, and the page is taken from
        // that address. These fields must be set before PE_start_a_stream copies them.
        x->ea = AE + (uint64_t)(int64_t)stride;
        x->pa = A + (uint64_t)(int64_t)stride;
        x->page_shift = (uint8_t)ps;
        x->page = x->pa >> ps;
        uint16_t id = PE_alloc_stream_id(e);
        if (id != PE_NO_STREAM) {
            x->stream_id = id;
            PE_start_a_stream(e, x, PE_HW, axd);
        }
        // The entry has no stream either because no id was free or because PE_NOT_KEEP_PFQE made
        // PE_start_a_stream detach it. It then goes back to the free list.
        if (x->stream_id == PE_NO_STREAM)
            set_free(set, x);
        else
            set_push_mru(set, x);
        return true;
    }
    if (reload) {
        x->ea = AE;
        x->pa = A;
        x->stride[0] = (int32_t)delta;
        x->confirmations = 1;
    }
    set_push_mru(set, x);
    return false;
}

// The table-only detector (no PFQ); true when a stream was made.
bool table_detector(PrefEngine *e, const AXD *axd, uint32_t op)
{
    uint64_t line = (uint64_t)e->line_size;
    uint64_t L = axd->pa & ~(line - 1);
    // A state 5 stream also watches the line below the miss that made it. A miss at 0x1000 with
    // 128-byte lines expects 0x1080 and sets shadow_line to 0xF80; a miss there shows a descending
    // walk, so the stride is turned and PE_confirm_stream moves on to 0xF00.
    for (uint32_t i = 0; i < e->stream_count; i++) {
        PRQEntry *s = e->streams + i;
        if (s->state != 5 || s->shadow_line != L) continue;
        s->exp_pa = L;
        s->exp_ea = axd->ea & ~(line - 1);
        // 1 is not a line-aligned address, so it equals no miss and the stream can turn round once
        // only.
        s->shadow_line = 1;
        s->stride = -e->line_size;
        count(e, PES_SHADOW_HITS, 1);
        count(e, PES_STREAMS + 3u * s->kind + s->origin, 1);
        count(e, PES_STRIDE_HIST, 1);
        PE_confirm_stream(e, s, axd);
        return true;
    }
    int32_t stride = e->line_size;
    if (op == CACHE_OP_DCBT && !qualifying_touch(axd, op, e->line_size, &stride)) return false;
    uint32_t ps = page_shift_of(axd);
    uint64_t N = L + (uint64_t)(int64_t)stride;
    if ((N >> ps) != (L >> ps)) return false;
    // The slot comes from the LRU end, where an active stream is fully stopped first. Its fields
    // are then rewritten one by one, since the old stream's values are still in place.
    PRQEntry *s = PE_prq_victim(e);
    if (s->flags & PRQ_IN_L1) leave_l1(e, s);
    if (s->flags & PRQ_IN_L2) leave_l2(e, s);
    s->kind = 1;
    s->origin = PE_HW;
    s->transient = 0;
    s->l2_stopped = 0;
    s->access_kinds = access_kind(op);
    s->l1_dist = 1;
    s->l2_dist = 0;
    s->l1_change = s->l2_change = 0;
    s->late_count = s->early_count = 0;
    s->early_tick = 0;
    s->released = 0;
    s->window = e->config->distance_adjust_window;
    s->page_shift = (uint8_t)ps;
    s->page = axd->pa >> ps;
    s->stride = stride;
    s->exp_pa = N;
    s->exp_ea = (axd->ea & ~(line - 1)) + (uint64_t)(int64_t)stride;
    s->shadow_line = N - 2 * line;
    s->l1_owed = s->l2_owed = 0;
    s->remaining = 0;
    s->flags = 0;
    set_state(e, s, 5);
    count_started(e, s);
    PE_step_stream(e, s);
    return true;
}

// The matrix form of the long-stride detector; true when a stream was made.
bool matrix_detector(PrefEngine *e, PFQSet *set, const AXD *axd, uint32_t op)
{
    // Each recorded miss keeps its address and its deltas to the m misses before it. When the new
    // miss lies at a delta that a record already holds, the same step was seen twice, even with
    // other misses in between.
    const PEConfig *c = e->config;
    uint32_t m = c->pfql_matrix_size;
    uint32_t assoc = c->pfql_associativity;
    uint32_t ring = c->pfql_ring_mask < assoc ? c->pfql_ring_mask : assoc - 1;
    uint64_t amask = ~(uint64_t)(c->pfql_addr_alignment ? c->pfql_addr_alignment - 1 : 0);
    uint64_t A = axd->pa & amask, AE = axd->ea & amask;
    uint32_t ps = page_shift_of(axd);
    int32_t deltas[4] = {0, 0, 0, 0};
    // k = 0 is the newest record and higher k are older ones. With 0x10000 and 0x11000 recorded,
    // the latter holds delta 0x1000; a miss at 0x12000 gives 0x1000 again and starts a stream
    // expecting 0x13000, if that stride is within the limits.
    for (uint32_t k = 0; k < m; k++) {
        PFQEntry *x = set->entries + ((set->rotation + k) & ring);
        int64_t delta = (int64_t)(A - x->pa);
        deltas[k] = (int32_t)delta;
        int64_t mag = delta < 0 ? -delta : delta;
        // Deltas below one line or above the maximum start nothing, but they stay in deltas[] for
        // the new record. This also keeps unused stride slots, which hold 0, from matching.
        if (mag < e->line_size || mag > c->pfql_max_stride) continue;
        for (uint32_t j = 0; j < m; j++) {
            if (x->stride[j] != delta) continue;
            x->pa = A + (uint64_t)delta;
            x->ea = AE + (uint64_t)delta;
            x->page_shift = (uint8_t)ps;
            x->page = axd->pa >> ps;
            x->access_kinds = access_kind(op);
            x->transient = 0;
            PRQEntry *victim = PE_prq_victim(e);
            x->stream_id = victim->id;
            // The matching delta is swapped into stride[0], the one place PE_start_a_stream reads
            // the stride from.
            x->stride[j] = x->stride[0];
            x->stride[0] = (int32_t)delta;
            PE_start_a_stream(e, x, PE_HW, axd);
            // This must follow PE_start_a_stream, which copies x->pa into the stream as its
            // expected address.
            x->pa = 1;
            return true;
        }
    }
    // Stepping the rotation down by one makes the new record k = 0 at the next miss and ages the
    // others by one, so the oldest record is the one overwritten.
    set->rotation = (set->rotation + assoc - 1) % assoc;
    PFQEntry *x = set->entries + (set->rotation & ring);
    x->pa = A;
    for (uint32_t k = 0; k < 4; k++)
        x->stride[k] = k < m ? deltas[k] : 0;
    return false;
}

// Picks the set for large strides with its own shift and mask. A matrix size of 2 or more selects
// matrix_detector; otherwise the common stride_detector runs on this set without the unit-stride
// shortcut.
bool long_stride_detector(PrefEngine *e, const AXD *axd, uint32_t op)
{
    const PEConfig *c = e->config;
    uint32_t ps = page_shift_of(axd);
    uint32_t s = c->pfql_index_shift < ps ? c->pfql_index_shift : ps;
    PFQSet *set = e->pfql_sets + ((axd->pa >> s) & c->pfql_set_mask);
    if (c->pfql_matrix_size >= 2) return matrix_detector(e, set, axd, op);
    return stride_detector(e, set, axd, op, s, c->pfql_addr_alignment, false);
}

// An out-of-order core looks the loads of a sweep up slightly out of order (two loads of one
// cycle either way round, a load executed again after a reject), so a look-up may miss the one
// moment its line is a stream's expected line. Within the page of a unit-stride stream, a look-up
// of the line just beyond the expected one catches the stream up to it, and a look-up of a line
// the stream has passed counts as a stream hit, so that its miss starts no new detection.
int reordered_access(PrefEngine *e, const AXD *axd, uint64_t line)
{
    for (uint32_t i = 0; i < e->stream_count; i++) {
        PRQEntry *s = e->streams + i;
        if (!active(s) || !s->kind || !page_bounded(s) || outside_page(s, axd->pa)) continue;
        // The distance is counted in the stream's own direction, so positive means still to come
        // for descending streams too. A distance of 0 was already handled by the match_line search
        // in PE_recv_l1c_access.
        int64_t ahead = (int64_t)(line - s->current_line) * (s->stride > 0 ? 1 : -1);
        if (ahead == 1) {
            PE_confirm_stream(e, s, axd);
            if (e->match_line[i] == line) PE_confirm_stream(e, s, axd);
            return 1;
        }
        if (ahead < 0) return 1;
    }
    return 0;
}

} // namespace

// Returns 1 when a stream accounts for the access. The exact match is tried first, then the
// reordered one, and last the streams waiting for a new page. With PE_L1D_BASED the stream table
// is bypassed, and PE_l1c_hit prefetches the neighbouring line instead.
int PE_recv_l1c_access(PrefEngine *e, AXD *axd, uint32_t op)
{
    if (e->config->flags_b & PE_L1D_BASED) return 1;
    uint64_t line = axd->pa >> e->line_shift;
    for (uint32_t i = 0; i < e->stream_count; i++)
        if (e->match_line[i] == line) {
            PE_confirm_stream(e, e->streams + i, axd);
            return 1;
        }
    if (reordered_access(e, axd, line)) return 1;
    return PE_search_oob_streams(e, axd, op);
}

void PE_recv_l1c_miss(PrefEngine *e, AXD *axd, uint32_t op)
{
    const PEConfig *c = e->config;
    // A stream already accounted for this access, so it must not feed the detectors, or a second
    // stream could grow on the same lines.
    if (axd->stream_hit) {
        if (!(c->flags_a & PE_PREF_WRITE)) return;
        uint64_t line = axd->pa >> e->line_shift;
        for (uint32_t i = 0; i < e->stream_count; i++)
            if (e->match_line[i] == line) {
                e->streams[i].access_kinds |= access_kind(op);
                break;
            }
        return;
    }
    if (c->flags_b & PE_L1D_BASED) return;
    // Bit 4 of mode lets touches start detection and bit 2 lets the other accesses do so.
    if (!(c->mode & (op == CACHE_OP_DCBT ? 4 : 2))) return;
    // A stream waiting for its next page is tried before the detectors, so it goes on without
    // being confirmed anew.
    bool made = PE_search_oob_streams(e, axd, op) != 0;
    if (!made) {
        if (!c->pfq_entries)
            made = table_detector(e, axd, op);
        else if (c->flags_a & PE_HW_STRIDE) {
            uint32_t ps = page_shift_of(axd);
            uint32_t s = c->pfq_index_shift < ps ? c->pfq_index_shift : ps;
            made = stride_detector(e, pfq_set_of(e, axd->pa, ps), axd, op, s, c->addr_alignment, true);
        } else {
            made = sequential_detector(e, axd, op);
        }
    }
    // The long-stride detector runs beside the others. With PE_CASCADED_DETECTION it sees only the
    // misses for which nothing was made above.
    if (c->pfql_entries && page_shift_of(axd) >= c->pfql_min_page_size &&
        (!made || !(c->flags_b & PE_CASCADED_DETECTION)))
        long_stride_detector(e, axd, op);
}

uint16_t PE_alloc_stream_id(PrefEngine *e)
{
    const PEConfig *c = e->config;
    if (c->pfq_entries && !(c->flags_a & PE_NOT_KEEP_PFQE)) {
        // Takes the lowest free id: a mask of 1011 in binary gives 2. The count test comes first
        // because __builtin_ctz is undefined for 0. When all ids are reserved the request is
        // refused rather than an active stream stopped.
        if (e->reserved_count < e->stream_count) {
            uint32_t id = (uint32_t)__builtin_ctz(~e->reserved_mask);
            reserve(e, id);
            return (uint16_t)id;
        }
        count(e, PES_NO_STREAM_IDS, 1);
        return PE_NO_STREAM;
    }
    PRQEntry *s = PE_prq_victim(e);
    reserve(e, s->id);
    return s->id;
}

// Returns the least recent slot, ready for a new stream. Its other fields keep their old values,
// so the caller must set them; the origin in particular survives the stop and is used to count the
// victim.
PRQEntry *PE_prq_victim(PrefEngine *e)
{
    PRQEntry *s = e->lru;
    if (active(s)) {
        PE_stop_a_stream(e, s->id, 1);
        count(e, PES_VICTIMIZED + s->origin, 1);
    }
    return s;
}

// Returns an entry that is on no list, so the caller must fill it in and push it to the set. Free
// entries go first; otherwise the least recent one is evicted.
PFQEntry *PE_pfq_alloc(PrefEngine *e, PFQSet *set)
{
    count(e, PES_PFQ_ALLOCATES, 1);
    PFQEntry *x = set->free;
    if (x) {
        set->free = x->next;
        x->next = x->prev = nullptr;
    } else {
        x = set->lru;
        set_remove(set, x);
        if (x->stream_id != PE_NO_STREAM && x->stream_id < e->stream_count) {
            PRQEntry *s = e->streams + x->stream_id;
            // Losing its entry does not stop a stream. A hardware stream gives up its reserved id
            // and moves to the LRU end, so its slot is soon reused; a software stream keeps both.
            // Either way its pointer to the entry is cleared before the entry is reused.
            if (s->origin != PE_HW) {
                if (s->pfq == x) s->pfq = nullptr;
            } else {
                unreserve(e, s->id);
                to_lru(e, s);
                if (s->pfq == x) s->pfq = nullptr;
            }
        }
    }
    x->stream = nullptr;
    x->stream_id = PE_NO_STREAM;
    x->confirmations = 0;
    return x;
}

// The caller has chosen the slot and stored it in x->stream_id, along with the stride, the
// addresses, the page and the page shift. Work left from the slot's previous stream is dropped
// before the fields are overwritten.
void PE_start_a_stream(PrefEngine *e, PFQEntry *x, uint8_t origin, const AXD *)
{
    const PEConfig *c = e->config;
    PRQEntry *s = e->streams + x->stream_id;
    if (s->flags & PRQ_IN_L1) leave_l1(e, s);
    if (s->flags & PRQ_IN_L2) leave_l2(e, s);
    int32_t stride = x->stride[0];
    s->kind = (stride == e->line_size || stride == -e->line_size) ? 1 : 0;
    s->origin = origin;
    s->stride = stride;
    count_started(e, s);
    bool odd = ((x->pa >> e->line_shift) & 1) != 0;
    // Hardware streams begin at state 5 and software ones at state 1. With PE_BASE_BOSK an odd
    // line number adds one, giving 6 or 2.
    uint8_t state = origin == PE_HW ? 5 : 1;
    if (c->base == PE_BASE_BOSK && odd) state++;
    s->transient = x->transient;
    s->access_kinds = x->access_kinds;
    s->page_shift = x->page_shift;
    s->exp_ea = x->ea;
    s->exp_pa = x->pa;
    s->l2_stopped = 0;
    s->released = 0;
    s->l1_dist = (int16_t)(c->l1_pref_dist - 1);
    // When both start and length were described, l2_dist already holds the described depth and
    // must be kept.
    if ((s->flags & (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED)) !=
        (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED))
        s->l2_dist = (int16_t)(c->l2_pref_dist - 1);
    s->l1_change = s->l2_change = 0;
    s->late_count = s->early_count = 0;
    s->early_tick = 0;
    s->l1_owed = s->l2_owed = 0;
    s->window = c->distance_adjust_window;
    // A page of ~0 marks a stream with a described length, whose remaining count was set earlier
    // and stays. Otherwise the count is cleared, which binds the stream to its page.
    if (x->page != ~0ull) {
        s->remaining = 0;
        s->page = x->page;
    } else {
        s->page = ~0ull;
    }
    s->state = state;
    PE_step_stream(e, s);
    if (c->flags_a & PE_NOT_KEEP_PFQE) {
        x->stream_id = PE_NO_STREAM;
        x->confirmations = 0;
        x->stream = nullptr;
        if (s->pfq == x) s->pfq = nullptr;
    } else {
        x->stream = s;
        s->pfq = x;
    }
}

void PE_confirm_stream(PrefEngine *e, PRQEntry *s, const AXD *)
{
    const PEConfig *c = e->config;
    count(e, s->kind ? PES_S_STREAM_HITS : PES_M_STREAM_HITS, 1);
    uint64_t next_pa = s->exp_pa + (uint64_t)(int64_t)s->stride;
    // The page test precedes the advance, so the addresses still name the last line in the page.
    // Saving must come before the stop, because PE_save_oob_stream needs the state that a full
    // stop sets to 0.
    if (page_bounded(s) && outside_page(s, next_pa)) {
        count(e, PES_OUT_OF_BOUNDS, 1);
        if (e->oob) PE_save_oob_stream(e, s);
        PE_stop_a_stream(e, s->id, 1);
        return;
    }
    // A half-stopped stream keeps its expected line, so a hit can revive it here. It takes back
    // its id and recency, and a new PFQ entry where those are kept.
    if (s->released) {
        s->released = 0;
        reserve(e, s->id);
        to_mru(e, s);
        if (!s->pfq && e->pfq_sets && !(c->flags_a & PE_NOT_KEEP_PFQE)) {
            PE_attach_pfq(e, s);
            count(e, PES_PFQ_REFILLS, 1);
        }
    }
    s->exp_ea += (uint64_t)(int64_t)s->stride;
    s->exp_pa = next_pa;
    // A next state of 0 means the row has no successor, and the stream stays where it is.
    uint8_t next = c->rows[s->state].next;
    if (next) s->state = next;
    if (c->distance_adjustment && (s->state == 12 || s->state == 13)) {
        if (!PE_stable_adjustment(e, s)) return;
    }
    PE_step_stream(e, s);
}

void PE_step_stream(PrefEngine *e, PRQEntry *s)
{
    s->remaining--;
    s->current_line = s->exp_pa >> e->line_shift;
    for (uint32_t i = 0; i < e->stream_count; i++) {
        PRQEntry *o = e->streams + i;
        if (o == s || !active(o)) continue;
        // Two streams expecting the same line with the same stride would prefetch the same data.
        // The one being stepped gives way and the other carries on.
        if (o->current_line == s->current_line && o->stride == s->stride) {
            count(e, PES_DUPLICATES, 1);
            sync_match(e, s);
            PE_stop_a_stream(e, s->id, 1);
            return;
        }
    }
    sync_match(e, s);
    to_mru(e, s);
    count(e, PES_STATE_BREAKDOWN + 14u * s->kind + s->state, 1);
    PE_schedule(e, s);
}

// A full stop frees the slot's state and drops its owed prefetches. A half stop leaves state and
// expected line in place, so PE_confirm_stream can revive the stream. Both give back the id and
// make the slot the next victim.
void PE_stop_a_stream(PrefEngine *e, uint32_t id, int full)
{
    if (id >= e->stream_count) return;
    PRQEntry *s = e->streams + id;
    // An idle slot is left untouched, including its description flags. PE_recv_dcbt_variant
    // depends on this: its touches begin with a stop, yet a description collected over several of
    // them must survive.
    if (s->state == 0 || s->state > 13) return;
    s->flags &= (uint8_t)~PRQ_DESCRIBED;
    if (full) {
        count(e, PES_FULL_STOPS + s->origin, 1);
        set_state(e, s, 0);
        leave_l1(e, s);
        leave_l2(e, s);
    } else {
        count(e, PES_HALF_STOPS + s->origin, 1);
        s->released = 1;
    }
    if (s->pfq) {
        // The entry may already belong to another stream, so its link is cleared only if it still
        // points here.
        if (s->pfq->stream == s) s->pfq->stream = nullptr;
        s->pfq = nullptr;
    }
    unreserve(e, id);
    to_lru(e, s);
}

void PE_stop_all_streams(PrefEngine *e, int full)
{
    if (!e || e->config->mode == 0) return;
    count(e, full ? PES_FULL_STOP_ALLS : PES_HALF_STOP_ALLS, 1);
    for (uint32_t i = 0; i < e->stream_count; i++)
        PE_stop_a_stream(e, i, full);
}

// Uses a half stop, so streams that are hit again after the interrupt can resume. A thread without
// a memory client, caches or engine is ignored.
void PE_recv_interrupt(ThreadState *thread)
{
    MemoryClient *client = thread ? thread->memory_client : nullptr;
    CachesTop *top = client ? client->caches : nullptr;
    if (top && top->pe) PE_stop_all_streams(top->pe, 0);
}
