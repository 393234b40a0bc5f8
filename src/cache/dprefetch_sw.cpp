// The data prefetch engine beside stream detection: the dcbt stream descriptions (start, length,
// stride, GO and stops), the out-of-bound queue that continues a stream in its next page, and the
// scoring of prefetched lines through their prefetch mark and the shadow tag of their way.
#include "cache/dprefetch.h"
#include "cache/dprefetch_internal.h"

#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "isa/hooks/cache_entries.h"
#include "processor/records/axd.h"

using namespace pe;

namespace
{

constexpr uint8_t HARMFUL = 0x08; // CacheLine busy bit: the prefetch displaced a line used since

// The operand address of a dcbt form: the unrounded sum of its operands.
uint64_t operand_ea(const AXD *axd)
{
    // The description fields lie partly in the lowest address bits, which rounding would lose. An
    // orig_ea of 0 counts as not set, and ea is used instead.
    return axd->orig_ea ? axd->orig_ea : axd->ea;
}

// A described stream with start and length: no length past its page.
void page_check(PRQEntry *s)
{
    if ((s->flags & (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED)) !=
        (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED))
        return;
    // With a start of 0x1000, 4 KiB pages and a stride of 128, a length of 31 ends at 0x1F80 and
    // is kept, while 32 ends at 0x2000 and is set to 0. The stream then runs to the end of its
    // page, as one without a length does.
    uint64_t end = s->exp_pa + (uint64_t)((int64_t)s->stride * s->remaining);
    if ((end >> s->page_shift) != s->page) s->remaining = 0;
}

} // namespace

// Gives a PFQ entry to a stream that has none, after a revival or a move to a new page. The
// stream's expected addresses, page and page shift must be set first, because the set, the key and
// the entry are derived from them.
void PE_attach_pfq(PrefEngine *e, PRQEntry *s)
{
    const PEConfig *c = e->config;
    PFQSet *set = pfq_set_of(e, s->exp_pa, s->page_shift);
    PFQEntry *x = PE_pfq_alloc(e, set);
    uint64_t line_mask = ~(uint64_t)(e->line_size - 1);
    uint32_t shift = c->pfq_index_shift < s->page_shift ? c->pfq_index_shift : s->page_shift;
    // The key has to take the form the active detector searches for: the region for stride
    // detection, the expected line for sequential detection.
    x->key = (c->flags_a & PE_HW_STRIDE) ? s->exp_pa & ~((1ull << shift) - 1) : s->exp_pa;
    x->ea = s->exp_ea & line_mask;
    x->pa = s->exp_pa & line_mask;
    x->page = s->page;
    x->page_shift = s->page_shift;
    x->stream_id = s->id;
    x->stride[0] = s->stride;
    x->transient = s->transient;
    x->access_kinds = s->access_kinds;
    x->stream = s;
    s->pfq = x;
    set_push_mru(set, x);
}

namespace
{

// Prefetches the line beside pa in the L1 ("l1d_based"): the previous one when descending.
void neighbour(PrefEngine *e, uint64_t ea, uint64_t pa, uint32_t page_shift, int descending)
{
    uint32_t l1_line = e->l1->config->core.line_size;
    int64_t step = descending ? -(int64_t)l1_line : (int64_t)l1_line;
    uint64_t base = pa & ~(uint64_t)(l1_line - 1);
    uint64_t next = base + (uint64_t)step;
    uint32_t ps = page_shift ? page_shift : 12;
    // With 128-byte lines, the line below 0x2000 is 0x1F80, in another 4 KiB page. Such a prefetch
    // is counted and dropped, as the physical neighbour belongs to an unrelated page.
    if ((next >> ps) != (base >> ps)) {
        count(e, PES_OUT_OF_BOUNDS, 1);
        return;
    }
    uint64_t next_ea = (ea & ~(uint64_t)(l1_line - 1)) + (uint64_t)step;
    L1Cache_recv_prefetch(e->owner, e, descending, 0, next_ea, next, ps);
}

// Runs while the line still holds its old tag. That tag is kept in pref_addr as the way's shadow,
// with the old prefetch mark in pref_aux, so that shadow_of can recognise a later miss on the
// displaced line.
void replaced(PrefEngine *e, CacheLine *line, uint32_t base)
{
    if (line->state > 2) {
        line->pref_addr = line->tag;
        line->pref_aux = line->prefetched;
    } else {
        line->pref_addr = ~0ull;
    }
    // A first use clears the mark, so a mark still set here means the prefetched line leaves
    // unused. base selects the L1 or the L2 group of counters.
    if (!line->prefetched) return;
    count(e, base + ((line->busy & HARMFUL) ? PES_HARMFUL_REPLACED : PES_NONHARMFUL_REPLACED), 1);
    line->prefetched = 0;
}

// The way of the set that shadows the missing line, or null.
CacheLine *shadow_of(CacheCore *array, uint64_t index, uint64_t pa)
{
    // The index and the tag address are separate because the L1 is looked up by effective address
    // and the L2 by physical address, while the tag is physical in both.
    CacheSetWays lines = Cache_set_ways(array, index);
    uint64_t tag = pa >> array->config->tag_shift;
    for (uint32_t w = 0; w < array->config->set_lines; w++)
        if (lines.peek(w).state > 2 && lines.peek(w).pref_addr == tag) return lines.take(w);
    return nullptr;
}

} // namespace

// Prepares the entry from which PE_start_a_stream starts a software stream. The caller still has
// to set the effective address, the stride, the transient mark and the access kinds.
PFQEntry *PE_dcbt_pfq_entry(PrefEngine *e, uint64_t pa, uint32_t page_shift, uint32_t id)
{
    const PEConfig *c = e->config;
    PFQEntry *x;
    uint32_t shift = c->pfq_index_shift < page_shift ? c->pfq_index_shift : page_shift;
    if (e->pfq_sets) {
        PFQSet *set = pfq_set_of(e, pa, page_shift);
        x = PE_pfq_alloc(e, set);
        set_push_mru(set, x);
        reserve(e, id);
        to_mru(e, e->streams + id);
    } else {
        // Without a PFQ the one spare entry is used. The next call overwrites it, so the stream
        // must be started before another entry is asked for.
        x = &e->spare;
        x->stream = nullptr;
    }
    x->pa = pa;
    x->key = (c->flags_a & PE_HW_STRIDE) ? pa & ~((1ull << shift) - 1) : pa;
    x->stream_id = (uint16_t)id;
    x->page_shift = (uint8_t)page_shift;
    x->page = pa >> page_shift;
    return x;
}

void PE_recv_dcbt_variant(PrefEngine *e, AXD *axd, uint32_t)
{
    const PEConfig *c = e->config;
    if (!(c->mode & 1) || (c->flags_b & PE_L1D_BASED)) return;
    count(e, PES_DCBT_VARIANTS, 1);
    uint64_t E = operand_ea(axd);
    // The stream id is the low four bits, folded onto the slots present. With 8 streams, id 10
    // uses slot 2, and so does id 2.
    uint32_t id = (uint32_t)((E & 0xF) % e->stream_count);
    PRQEntry *s = e->streams + id;
    uint64_t line = (uint64_t)e->line_size;
    switch (touch_hint(axd)) {
    case 10: {
        // S asks for a stop: 2 ends this stream and 3 ends all of them. Any S other than 0
        // finishes the touch, so GO and the length fields count only when S is 0.
        uint32_t S = (uint32_t)((E >> 29) & 3), go = (uint32_t)((E >> 31) & 1);
        if (S == 2)
            PE_stop_a_stream(e, id, 1);
        else if (S == 3)
            PE_stop_all_streams(e, 1);
        if (S != 0) return;
        if (!go) {
            // Describes the length and depth without starting anything. The stream running in the
            // slot is stopped first, and the slot then moves to the MRU end so that it is not the
            // next victim while it waits for GO.
            PE_stop_a_stream(e, id, 1);
            to_mru(e, s);
            s->flags |= PRQ_LENGTH_DESCRIBED;
            s->transient = (uint8_t)((E >> 6) & 1);
            s->l2_dist = (int16_t)PE_depth_to_dist(e, (uint32_t)((E >> 25) & 7));
            // Bit 5 means no limit and is stored as the largest 32-bit count; otherwise a ten-bit
            // count of up to 1023 is taken. page_check then cuts a length that leaves the page, if
            // the start is already known.
            s->remaining = ((E >> 5) & 1) ? 2147483647 : (int32_t)((E >> 7) & 0x3FF);
            page_check(s);
            return;
        }
        // GO starts each slot that has both a start and a length, whatever id the touch itself
        // names.
        for (uint32_t i = 0; i < e->stream_count; i++) {
            PRQEntry *d = e->streams + i;
            if ((d->flags & (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED)) !=
                (PRQ_START_DESCRIBED | PRQ_LENGTH_DESCRIBED))
                continue;
            PFQEntry *x = PE_dcbt_pfq_entry(e, d->exp_pa, d->page_shift, i);
            // Page ~0 tells PE_start_a_stream to keep the described count. A count of 0 leaves the
            // real page in place, and the stream is bound to it.
            if (d->remaining > 0) x->page = ~0ull;
            x->ea = d->exp_ea;
            x->stride[0] = d->stride;
            x->transient = d->transient;
            x->access_kinds = 1;
            PE_start_a_stream(e, x, PE_SW_P, axd);
            // Cleared after the start, since PE_start_a_stream reads these flags to keep the
            // described l2_dist. Left set, they would make the next GO start the stream again.
            d->flags &= (uint8_t)~PRQ_DESCRIBED;
        }
        return;
    }
    case 11: {
        PE_stop_a_stream(e, id, 1);
        s->flags |= PRQ_STRIDE_DESCRIBED;
        s->access_kinds = 1;
        // Offset and stride are both multiples of 4 bytes, the offset up to 252 and the stride up
        // to 0xFFFFC.
        uint64_t O = (E >> 6) & 0xFC;
        int32_t T = (int32_t)((E >> 12) & 0xFFFFC);
        // Start and stride may come in either order. After a start, the offset is added to it and
        // the stride takes the direction already stored; before one, both are kept in the stream's
        // fields until the start arrives.
        if (s->flags & PRQ_START_DESCRIBED) {
            s->exp_ea += O;
            s->exp_pa += O;
            s->stride = s->stride <= 0 ? -T : T;
        } else {
            s->exp_ea = s->exp_pa = O;
            s->stride = T;
        }
        page_check(s);
        return;
    }
    case 8: {
        PE_stop_a_stream(e, id, 1);
        to_mru(e, s);
        uint64_t L = axd->pa & ~(line - 1), LE = axd->ea & ~(line - 1);
        int32_t dir = ((E >> 6) & 1) ? -1 : 1;
        uint32_t ps = page_shift_of(axd);
        // Bit 5 starts the stream at once, without a length or a GO. It moves one line per step,
        // downwards when bit 6 is set, and ends with its page.
        if ((E >> 5) & 1) {
            PFQEntry *x = PE_dcbt_pfq_entry(e, L, ps, id);
            s->remaining = 0;
            x->ea = LE;
            x->transient = 0;
            x->access_kinds = 1;
            x->stride[0] = dir * e->line_size;
            PE_start_a_stream(e, x, PE_SW_P, axd);
            return;
        }
        s->flags |= PRQ_START_DESCRIBED;
        // The stride came first, so exp_ea and exp_pa hold its offset and the direction just sets
        // the sign: a stored stride of 0x300 with bit 6 set becomes -0x300. Without one, the
        // stream moves line by line.
        if (s->flags & PRQ_STRIDE_DESCRIBED) {
            s->exp_ea |= LE;
            s->exp_pa |= L;
            s->stride *= dir;
        } else {
            s->exp_ea = LE;
            s->exp_pa = L;
            s->stride = dir * e->line_size;
        }
        s->page_shift = (uint8_t)ps;
        s->transient = 0;
        s->access_kinds = 1;
        s->page = L >> ps;
        page_check(s);
        return;
    }
    default:
        return; // unsupported TH: ignored
    }
}

// Called just before a stream is stopped at its page end, while its state is still valid. It keeps
// what is needed to go on in the next page; a state without a successor, or one that would owe no
// L2 prefetches, is not worth a queue entry.
void PE_save_oob_stream(PrefEngine *e, PRQEntry *s)
{
    const PEStateRow &r = e->config->rows[s->state];
    if (!r.next || !e->oob) return;
    bool stable = s->state == 12 || s->state == 13;
    // States 12 and 13 use the stream's own adjusted distances; the other states take the fixed
    // ones of their row.
    int32_t l1 = (stable ? s->l1_dist : r.l1_start) + r.l1_count;
    int32_t l2 = (stable ? s->l2_dist : r.l2_start) + r.l2_count;
    if (l2 <= 0) return;
    PRQEntry *q = e->oob_lru;
    list_remove(e->oob_mru, e->oob_lru, q);
    list_push_mru(e->oob_mru, e->oob_lru, q);
    // The least recent entry is reused even if it is still waiting. The count grows only when an
    // empty entry is filled, which keeps it equal to the entries in use, as PE_search_oob_streams
    // expects.
    if (q->state == 0) e->saved_count++;
    q->state = r.next;
    // The stream waits for the effective address in the next page, since the physical one is
    // unknown until an access brings it. From 0x1F80 with a stride of 0x80 it waits for 0x2000.
    q->exp_ea = s->exp_ea + (uint64_t)(int64_t)s->stride;
    q->stride = s->stride;
    q->l1_dist = s->l1_dist;
    q->l2_dist = s->l2_dist;
    q->l1_owed = (int16_t)l1;
    q->l2_owed = (int16_t)l2;
    q->transient = s->transient;
    q->origin = s->origin;
    q->kind = s->kind;
    count(e, PES_OOB_SAVE, 1);
}

int PE_search_oob_streams(PrefEngine *e, const AXD *axd, uint32_t op)
{
    const PEConfig *c = e->config;
    if (!e->saved_count || !e->oob) return 0;
    for (uint32_t i = 0; i < c->poq_entries; i++) {
        PRQEntry *q = e->oob + i;
        if (!q->state) continue;
        // The access must be rounded as the stream's addresses were: by addr_alignment for unit
        // strides and by pfql_addr_alignment for the rest. An alignment of 0 compares all bits.
        uint64_t align = q->kind ? c->addr_alignment : c->pfql_addr_alignment;
        uint64_t mask = ~(align ? align - 1 : 0);
        if (q->exp_ea != (axd->ea & mask)) continue;
        // The entry's state is cleared afterwards because the new stream takes its state from it.
        PE_reactivate_oob_stream(e, q, axd, op, axd->pa & mask);
        q->state = 0;
        e->saved_count--;
        return 1;
    }
    return 0;
}

// Rebuilds a saved stream in the new page around the access that matched it. The slot is taken in
// turn, and its former stream is detached from its work and its PFQ entry before being
// overwritten.
void PE_reactivate_oob_stream(PrefEngine *e, PRQEntry *q, const AXD *axd, uint32_t op, uint64_t aligned_pa)
{
    const PEConfig *c = e->config;
    uint32_t slot = e->next_slot;
    e->next_slot = (uint8_t)((slot + 1) % e->stream_count);
    reserve(e, slot);
    PRQEntry *s = e->streams + slot;
    to_mru(e, s);
    leave_l1(e, s);
    leave_l2(e, s);
    if (s->pfq && s->pfq->stream == s) s->pfq->stream = nullptr;
    s->pfq = nullptr;
    s->stride = q->stride;
    s->transient = q->transient;
    s->origin = q->origin;
    s->kind = q->kind;
    count_started(e, s);
    count(e, PES_OOB_USES, 1);
    s->l1_dist = q->l1_dist;
    s->l2_dist = q->l2_dist;
    s->access_kinds = op == CACHE_OP_STORE ? 2 : 1;
    s->l2_stopped = 0;
    uint32_t ps = page_shift_of(axd);
    s->page_shift = (uint8_t)ps;
    s->l1_change = s->l2_change = 0;
    s->released = 0;
    s->remaining = 0;
    s->flags = 0;
    s->late_count = s->early_count = 0;
    s->early_tick = 0;
    s->window = c->distance_adjust_window;
    s->page = axd->pa >> ps;
    // The matching access is the address the entry waited for, so the stream now expects the one
    // after it. The physical address comes from the access itself, which has the new page's
    // translation.
    s->exp_ea = q->exp_ea + (uint64_t)(int64_t)q->stride;
    s->exp_pa = aligned_pa + (uint64_t)(int64_t)q->stride;
    s->state = q->state;
    if (e->pfq_sets && !(c->flags_a & PE_NOT_KEEP_PFQE)) PE_attach_pfq(e, s);
    // This is the value a step would leave from 0. The step's work is done by hand here because
    // the owed prefetches come from the saved entry rather than from PE_schedule.
    s->remaining = -1;
    s->current_line = s->exp_pa >> e->line_shift;
    for (uint32_t i = 0; i < e->stream_count; i++) {
        PRQEntry *o = e->streams + i;
        if (o != s && active(o) && o->current_line == s->current_line && o->stride == s->stride) {
            count(e, PES_DUPLICATES, 1);
            sync_match(e, s);
            PE_stop_a_stream(e, s->id, 1);
            return;
        }
    }
    sync_match(e, s);
    to_mru(e, s);
    count(e, PES_STATE_BREAKDOWN + 14u * s->kind + s->state, 1);
    bool owes_l1 = false;
    // A stream started by a store owes nothing to the L1; its prefetches go to the L2 alone.
    if (s->access_kinds != 2) {
        s->l1_owed = q->l1_owed;
        if (s->l1_owed >= 1) {
            s->next_l1_ea = s->exp_ea;
            s->next_l1_pa = s->exp_pa;
            join_l1(e, s);
            count(e, PES_L1_DIST_HIST, 1);
            owes_l1 = true;
        } else {
            s->l1_owed = 0;
        }
    }
    s->l2_owed = (int16_t)(q->l2_owed - 1);
    if (s->l2_owed >= 1) {
        // The L2 starts one stride later when the L1 already takes the first address. With a saved
        // l1_owed of 1 and l2_owed of 4, a load gives the L1 the expected address and the L2 the
        // three after it.
        int64_t ahead = owes_l1 ? s->stride : 0;
        s->next_l2_ea = s->exp_ea + (uint64_t)ahead;
        s->next_l2_pa = s->exp_pa + (uint64_t)ahead;
        join_l2(e, s);
        count(e, PES_L2_DIST_HIST + 1, 1);
    } else {
        s->l2_owed = 0;
    }
}

void PE_l1c_replaced(PrefEngine *e, CacheLine *line)
{
    replaced(e, line, PES_L1_HARMFUL);
}

// A miss on a displaced line scores the prefetch that displaced it. If that prefetch is still
// unused it did harm, and the HARMFUL bit keeps it from being counted twice.
void PE_l1c_miss(PrefEngine *e, uint64_t ea, uint64_t pa)
{
    CacheLine *line = shadow_of(e->l1->array, ea, pa);
    if (!line) return;
    if (line->prefetched && !(line->busy & HARMFUL)) {
        count(e, PES_L1_HARMFUL + PES_HARMFUL_TOTAL, 1);
        line->busy |= HARMFUL;
    }
    // The displaced line was itself an unused prefetch, so it was fetched and thrown out before
    // its use. Clearing pref_addr afterwards lets a replacement be scored once only.
    if (line->pref_aux) count(e, PES_L1_HARMFUL + PES_REPLACED_THEN_USED, 1);
    line->pref_addr = ~0ull;
}

// Clearing the mark keeps replaced() from counting the line as unused later. With PE_L1D_BASED a
// hit also carries the chain on by prefetching the next neighbour in the direction held in
// pref_aux2[0].
void PE_l1c_hit(PrefEngine *e, CacheLine *line, uint64_t ea, uint64_t pa, uint32_t page_shift)
{
    count(e, (line->busy & HARMFUL) ? PES_L1_HARMFUL + PES_HARMFUL_USED : PES_L1_USED, 1);
    line->prefetched = 0;
    if (!(e->config->flags_b & PE_L1D_BASED)) return;
    count(e, PES_S_STREAM_HITS, 1);
    neighbour(e, ea, pa, page_shift, line->pref_aux2[0] ? 1 : 0);
}

// Handles an access that meets a miss still in progress. pref_triggered limits an entry to one
// neighbour prefetch.
void PE_lmq_hit(CachesTop *top, LMQEntry *entry, uint64_t ea, uint64_t pa, uint32_t page_shift)
{
    PrefEngine *e = top->pe;
    if (!e || entry->pref_triggered) return;
    int descending;
    CacheTrans *first = entry->first;
    // The line was already on its way as an L1 prefetch, so the prefetch was right but late. The
    // chain continues in the direction that request carries.
    if (first && first->req_type == CACHE_REQ_L1_PREFETCH) {
        count(e, PES_LATE, 1);
        count(e, PES_S_STREAM_HITS, 1);
        descending = first->pref_tag ? 1 : 0;
    } else {
        uint64_t line = pa & ~(uint64_t)(e->l1->config->core.line_size - 1);
        // A second access to the same L1 line shows no direction, so the entry stays open for a
        // later one. With 128-byte lines, an entry for 0x1100 met by an access to 0x1080 is
        // descending, and 0x1000 is prefetched.
        if (line == entry->line) return;
        count(e, PES_STREAMS + PE_SW_U, 1);
        descending = line < entry->line ? 1 : 0;
    }
    neighbour(e, ea, pa, page_shift, descending);
    entry->pref_triggered = 1;
}

void PE_l2c_hit(PrefEngine *e, CacheTrans *r, CacheLine *line)
{
    // An L2 prefetch that finds its line in the L3 was not needed. (One that hits in the L2 is
    // counted at its completion; the L2 does not report it here, so it counts once.)
    if (r->req_type == CACHE_REQ_L2_PREFETCH) {
        count(e, PES_L2_NOTNEEDED, 1);
        return;
    }
    if (!line || !line->prefetched) return;
    count(e, (line->busy & HARMFUL) ? PES_L2_HARMFUL + PES_HARMFUL_USED : PES_L2_USED, 1);
    line->prefetched = 0;
}

void PE_l2c_replaced(PrefEngine *e, CacheLine *line)
{
    replaced(e, line, PES_L2_HARMFUL);
}

void PE_l2c_miss(L2Cache *l2, CacheCore *array, uint64_t pa)
{
    CacheLine *line = shadow_of(array, pa, pa);
    if (!line) return;
    // An L2 mark is the number of the prefetching core plus one, with 0 for no prefetch, so the
    // score goes to the engine of that core. A mark without a matching core or engine is not
    // counted.
    auto engine = [l2](uint32_t mark) -> PrefEngine * {
        if (!mark || mark > l2->num_cores || !l2->l1caches[mark - 1]) return nullptr;
        CachesTop *top = l2->l1caches[mark - 1]->top;
        return top ? top->pe : nullptr;
    };
    if (line->prefetched && !(line->busy & HARMFUL)) {
        if (PrefEngine *e = engine(line->prefetched)) count(e, PES_L2_HARMFUL + PES_HARMFUL_TOTAL, 1);
        line->busy |= HARMFUL;
    }
    if (line->pref_aux)
        if (PrefEngine *e = engine(line->pref_aux)) count(e, PES_L2_HARMFUL + PES_REPLACED_THEN_USED, 1);
    line->pref_addr = ~0ull;
}

// Clears the prefetch marks in the L2 and L3 slices and in the L1 data and instruction caches.
// Arrays that do not exist are skipped, and the instruction caches are walked with the count of
// L1s.
void PE_clear_all_pref_bit(void)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]))
        for (uint32_t k = 0; k < g.num_l2s; k++)
            for (uint32_t s = 0; l2s[k].config && s < l2s[k].config->num_slices; s++)
                if (l2s[k].slices[s].array) Cache_clear_all_pref_bit(l2s[k].slices[s].array);
    if (auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]))
        for (uint32_t k = 0; k < g.num_l3s; k++)
            for (uint32_t s = 0; l3s[k].config && s < l3s[k].config->num_slices; s++)
                if (l3s[k].slices[s].array) Cache_clear_all_pref_bit(l3s[k].slices[s].array);
    auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
    auto *ics = static_cast<ICache *>(cacheArrays[CACHE_ARRAY_ICACHES]);
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        if (l1s && l1s[u].array) Cache_clear_all_pref_bit(l1s[u].array);
        if (ics && ics[u].array) Cache_clear_all_pref_bit(ics[u].array);
    }
}
