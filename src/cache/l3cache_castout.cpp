// The L3 as the L2's victim cache: read misses looked up in the L3, L2 castouts installed into it,
// cleans and flushes passed through it; and the lines that leave the L3 through its castout
// machine (write-backs, partial castouts, lateral castouts to another L3 of the chip), with the
// L3's answer to another agent's castout.
#include <cstdlib>
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/cache_init.h"
#include "cache/dprefetch.h"
#include "cache/shared/pe.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/l4cache.h"
#include "cache/shared/edram.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/message.h"

namespace
{

// A castout in one of these states leaves memory up to date, so L3Cache_send_out_co gives it a
// retry limit and L3Cache_snoop_castout flags its hits. The range test depends on the numeric
// order of the CSTATE values; CSTATE_Me lies outside the range and is tested by itself.
bool clean(uint8_t state)
{
    return (state >= CSTATE_S && state <= CSTATE_Te) || state == CSTATE_Me;
}

// The state and the valid bit live in different records: the state in the sector's own, the bit in
// the mask kept by the way's first record. Both must change together, because sector_valid looks
// at the mask alone.
void drop_sector(CacheLine *first, uint32_t member)
{
    first[member].state = CSTATE_I;
    first->valid_sectors &= (uint8_t) ~(1u << member);
}

// Accepts a null way, so callers can pass the result of Cache_sector_search unchecked.
bool sector_valid(const CacheLine *first, uint32_t member)
{
    return first && (first->valid_sectors & (1u << member));
}

// A request the L3's own prefetch engine issued (an L2 prefetch with a prefetch level).
bool engine_prefetch(const CacheTrans *r)
{
    return r->req_type == CACHE_REQ_L2_PREFETCH && r->byte_mask[0] != 0;
}

bool is_write(uint32_t op)
{
    return op == CACHE_OP_STORE || op == CACHE_OP_DCBTST || op == CACHE_OP_DCBZ;
}

// An L2 read that hits in the L3 trains the core group's data prefetch engine and the L3's generic
// engine, its own (every read and write) or its L2's (writes only, with "pe_use_l3_write").
void report_hit(L3Cache *l3, CacheTrans *r, CacheLine *sector)
{
    if (!r) return;
    if (r->top && r->top->pe) PE_l2c_hit(r->top->pe, r, sector);
    auto *gpe = static_cast<GenericPE *>(l3->pe);
    if (!gpe || engine_prefetch(r)) return;
    bool write = is_write(r->op);
    // An engine of the L3's own learns from loads, DCBT and the three write operations. A borrowed
    // engine gets just STORE and DCBZ, and those only if its L2's configuration asks for them;
    // DCBTST is left out there.
    if (l3->gpe_stats) {
        if (!write && r->op != CACHE_OP_LOAD && r->op != CACHE_OP_DCBT) return;
    } else if (!(r->op == CACHE_OP_STORE || r->op == CACHE_OP_DCBZ) || !l3->l2 ||
               !l3->l2->config->pe_use_l3_write) {
        return;
    }
    if (sector->pref_aux2[0]) GPE_record_hit(gpe, sector);
    GPE_recv_hit(gpe, r->l2_thread, r->pa, r->page_shift, write ? 1 : 0);
}

// An L2 read that misses in the L3 scores the core group's data prefetch engine on the L3's
// shadow tags and trains the L3's generic engine.
void report_miss(L3Cache *l3, CacheCore *array, CacheTrans *r)
{
    // The core group's engine is scored before the filter, so it also sees misses of the L3
    // engine's own prefetches. The generic engine below must not train on requests it issued
    // itself.
    if (r && r->top && r->top->pe && r->top->l2) PE_l2c_miss(r->top->l2, array, r->pa);
    auto *gpe = static_cast<GenericPE *>(l3->pe);
    if (!gpe || !r || engine_prefetch(r)) return;
    if (!is_write(r->op) && r->op != CACHE_OP_LOAD && r->op != CACHE_OP_DCBT) return;
    GPE_record_miss(gpe, array, r->pa);
    GPE_recv_miss(gpe, r->l2_thread, r->pa, r->page_shift, r->req_type, r->op);
}

// A snarfed castout displaces a line: the data prefetch engine of the chip's L2 with this L3's
// index keeps its shadow, and the L3's generic engine scores it when it was its prefetch.
void report_snarf_victim(L3Cache *l3, CacheLine *victim)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    uint32_t chips = g.num_chips ? g.num_chips : 1;
    // L2s are numbered chip after chip. With 8 L2s on 2 chips, the L3 at index 2 of chip 1 pairs
    // with L2 number 1 * 4 + 2 = 6.
    uint32_t k = l3->chip * (g.num_l2s / chips) + l3->index_in_chip;
    if (l2s && k < g.num_l2s && l2s[k].num_cores && l2s[k].l1caches[0] && l2s[k].l1caches[0]->top &&
        l2s[k].l1caches[0]->top->pe)
        PE_l2c_replaced(l2s[k].l1caches[0]->top->pe, victim);
    if (l3->pe && victim->pref_aux2[0]) GPE_record_victim(static_cast<GenericPE *>(l3->pe), victim);
}

} // namespace

// Returns 0 if a full read queue, a conflicting queue entry or a busy line stops the request;
// nothing in the directory has changed by then, so it can be repeated. Returns 1 when the L3 is
// finished with it, hit or miss, and 2 when the request has gone to the L4. On a hit entry->state
// carries the line's state; on a plain miss it is left as it was.
int L3Cache_vc_load(L3Cache *l3, CacheQEntry *entry, CacheTrans *r)
{
    const L3CConfig *c = l3->config;
    uint64_t pa = L3Cache_sector_pa(l3, entry->pa);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    CacheCore *array = slice->array;
    // 1.
    if (!(c->flags & L3_IN_PARALLEL_W_L2)) {
        // With L3_IN_PARALLEL_W_L2 the trip and the directory read are not charged here.
        L3Cache_wait(c->l2_to_l3_delay);
        L3Cache_dir_read(array, pa, 0);
    }
    // 3.
    if (slice->rdq->used >= (uint32_t)slice->rdq->size || Cache_q_search(slice->pfq, pa) ||
        Cache_q_search(slice->wiq, pa) || Cache_q_search(slice->snpq, pa) ||
        L3Cache_search_coq(l3, slice, pa))
        return 0;
    // 4.
    uint32_t member = L3Cache_sector_index(l3, pa);
    CacheLine *first = Cache_sector_search(array, pa);
    CacheLine *sector = first ? first + member : nullptr;
    // A valid sector in CSTATE_Ig holds no usable data, so for a load it counts as a miss.
    bool hit = sector_valid(first, member) && sector->state > CSTATE_Ig;
    uint64_t read_time = c->rd_bus_time;
    uint32_t half_bits = 0;
    if (hit) {
        if (first->busy & CLINE_BUSY) return 0;
        // These requests take over the state without a data transfer: the L3 gives up its copy at
        // once and no read machine is started. The state has to be copied into the entry before
        // the sector is dropped.
        if (entry->breq >= BREQ_DCLAIM) {
            entry->resp = RESP_L3ACK;
            entry->state = sector->state;
            drop_sector(first, member);
            return 1;
        }
        if (sector->aux3) {
            // A nonzero aux3 marks a sector with partial data: bit 0 stands for the lower half,
            // bit 1 for the upper. With 128-byte sectors the shift is 6, so address 0x1040 gives
            // upper = 1 and needs aux3 & 2.
            uint32_t upper = (uint32_t)(entry->pa >> (Log_2(l3->sector_size) - 1)) & 1u;
            uint16_t op = r ? r->op : 0;
            if (!(sector->aux3 & (1u << upper)) || op == CACHE_OP_DCBTST || op == CACHE_OP_DCBZ) {
                drop_sector(first, member);
                return 1;
            }
            if (r && (r->state & CTRANS_RESERVATION) && sector->state == CSTATE_Me) sector->state = CSTATE_Te;
            // The requester is told that just half a sector comes back, and the bus time is halved
            // to match: an rd_bus_time of 8 becomes 4.
            if (r) r->part_size = (uint16_t)(l3->sector_size / 2u);
            if (r && r->op == CACHE_OP_LOAD) entry->breq = BREQ_READP;
            read_time /= 2;
            half_bits = L3E_HALF;
        }
        // Marked before this job sleeps, since other jobs run in the meantime and could otherwise
        // pick the way while it is being read.
        first->busy |= L3LINE_BUSY;
        report_hit(l3, r, sector);
        entry->state = sector->state;
    } else if (!(c->flags & L3_L2MISS_FILL_L3)) {
        // 5. A miss: the L2 goes to the bus, or first to the victim L4.
        report_miss(l3, array, r);
        if (!l3->l4) return 1;
        L3Cache_ask_l4(l3, entry);
        return 2;
    } else {
        // With L3_L2MISS_FILL_L3 a miss goes on to the read machine as well. It then gets a null
        // line and CSTATE_I, which tells it apart from a hit.
        first = nullptr;
    }
    // 6. The read machine serves the L2 entry; this job sleeps until it does.
    CacheQEntry *rd = Cache_q_alloc(slice->rdq, l3->stats->queues[0]);
    rd->pa = pa;
    rd->line = hit ? first : nullptr;
    rd->member = (uint8_t)member;
    rd->link = entry;
    rd->breq = entry->breq;
    rd->state = hit ? entry->state : (uint8_t)CSTATE_I;
    rd->resp = RESP_INVALID;
    rd->trans = r;
    rd->scyc = tsim_now();
    rd->bus_tag = entry->bus_tag;
    rd->ebits = half_bits;
    // The cell is armed before the machine starts, so the machine has something to wake from its
    // first step on.
    rd->cell = L3Cache_arm();
    Cache_q_start_job(rd, L3Cache_rd_machine);
    L3Cache_sleep();
    // 7. The transfer to the L2.
    uint64_t start = tsim_now() > l3->l2_read_bus_free ? tsim_now() : l3->l2_read_bus_free;
    // The bus is reserved for the full transfer, but this job waits just for the start plus the
    // delay. At tick 100 with the bus free at 110, a read time of 8 and a delay of 5, the bus is
    // taken until 118 and the job goes on at 115.
    l3->l2_read_bus_free = start + read_time;
    uint64_t until = start + c->l3_to_l2_delay;
    if (until > tsim_now()) current_delay_to_tick(until);
    return 1;
}

// The state has to be in the entry before L3Cache_do_ci runs, as the entry is what the install
// works from. The line argument is not used.
int L3Cache_vc_recv_co(L3Cache *l3, CacheQEntry *entry, CacheLine *, uint8_t state)
{
    L3Cache_wait(l3->config->l2_to_l3_delay);
    entry->state = state;
    L3Cache_do_ci(l3, entry, L3CI_L2_CO, BREQ_CASTOUT);
    return 1;
}

// Returns 0 if the request must be repeated, -1 if the L3 has nothing to write back, and 1 if a
// castout machine now carries the dirty sector out. In the last case the job does not wait for the
// write-back to finish.
int L3Cache_vc_flush(L3Cache *l3, CacheQEntry *entry)
{
    const L3CConfig *c = l3->config;
    uint64_t pa = L3Cache_sector_pa(l3, entry->pa);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    // 1.
    if (!(c->flags & L3_IN_PARALLEL_W_L2)) {
        L3Cache_wait(c->l2_to_l3_delay);
        L3Cache_dir_read(slice->array, pa, CACHE_OO_PORT);
    }
    // 2.
    if (L3Cache_in_flight(l3, slice, pa)) return 0;
    // 3.
    uint32_t member = L3Cache_sector_index(l3, pa);
    CacheLine *first = Cache_sector_search(slice->array, pa);
    if (!sector_valid(first, member)) return -1;
    if (first->busy & CLINE_BUSY) return 0;
    // 4.
    bool is_clean = entry->breq == BREQ_CLEAN || entry->breq == BREQ_WR_CLEAN;
    uint8_t state = first[member].state;
    // Taken from the old state, before the directory update below overwrites it.
    bool write_back = L3Cache_dirty(state);
    if (is_clean && (state == CSTATE_Ig || state == CSTATE_Sl)) return -1;
    // A full castout queue has to be noticed before the directory changes; otherwise the repeated
    // request would find the sector already clean or gone and the write-back would be lost.
    if (write_back && slice->coq->used >= (uint32_t)slice->coq->size) return 0;
    // 5.
    if (is_clean)
        first[member].state = CSTATE_S;
    else
        drop_sector(first, member);
    if (!write_back) return -1;
    // 6.
    CacheQEntry *co = Cache_q_alloc(slice->coq, l3->stats->queues[4]);
    co->member = (uint8_t)member;
    // No job waits for this way, so the castout machine leaves the sector as set here and merely
    // releases the busy bit.
    co->link = nullptr;
    co->breq = is_clean ? BREQ_WR_CLEAN : BREQ_WR_KILL;
    first->busy |= L3LINE_BUSY;
    // The old state is handed over explicitly, since the directory now shows CSTATE_S or CSTATE_I.
    // The busy bit keeps the way in place until the machine has read its data.
    co->state = state;
    L3Cache_start_co(l3, slice->array, first, co);
    return 1;
}

// Finds a castout that covers pa, even if the machine is still working on an earlier sector of the
// same victim. With 256-byte lines and 128-byte sectors, an entry at 0x1000 also matches 0x1080
// while sector 1 is valid in its line; a sector already given up no longer matches.
CacheQEntry *L3Cache_search_coq(L3Cache *l3, L3CSlice *slice, uint64_t pa)
{
    CacheQ *q = slice->coq;
    if (!q->used) return nullptr;
    uint64_t line_mask = ~(uint64_t)(l3->line_size - 1);
    uint32_t member = L3Cache_sector_index(l3, pa);
    for (int i = 0; i < q->size; i++) {
        CacheQEntry *e = &q->entries[i];
        if (!e->busy || (e->pa & line_mask) != (pa & line_mask)) continue;
        if (e->pa == pa || sector_valid(e->line, member)) return e;
    }
    return nullptr;
}

// Returns the number of the first sector to cast out plus one, or 0 if the way can be reused
// without a castout. Sectors passed on the way are dropped: if sector 0 is not dirty, sector 1 is
// and co_policy is not 1, sector 0 is dropped and the result is 2. CSTATE_Ig sectors are cast out
// too, as an address-only request.
int L3Cache_do_castout(L3Cache *l3, CacheLine *first)
{
    const CacheCoreConfig &cc = l3->config->core;
    for (uint32_t s = 0; s < cc.sectors; s++) {
        uint8_t state = first[s].state;
        if (state == CSTATE_Ig && sector_valid(first, s)) return (int)s + 1;
        if (!sector_valid(first, s) || state < CSTATE_Ig) continue;
        if (L3Cache_dirty(state) || l3->config->co_policy == 1) return (int)s + 1;
        drop_sector(first, s);
    }
    return 0;
}

// The caller sets member, breq and link first; a state of 0 means that the directory's state is
// used.
void L3Cache_start_co(L3Cache *l3, CacheCore *array, CacheLine *first, CacheQEntry *co)
{
    const CacheCoreConfig *c = array->config;
    // No set index is added, so the tag must hold the address bits from tag_shift up. Tag 0x12
    // with a shift of 12 and member 1 of 128 bytes gives 0x12080.
    co->pa = (first->tag << c->tag_shift) + (uint64_t)l3->sector_size * co->member;
    if (co->state == 0) co->state = first[co->member].state;
    co->line = first;
    co->scyc = tsim_now();
    co->bus_tag = 0;
    Cache_q_start_job(co, L3Cache_co_machine);
}

// A job that does not return: one pass of the outer loop handles one queue entry, then it sleeps
// until the entry is started again. A set link means that a job waits for the victim's way, and
// the inner loop then empties the line sector by sector.
void L3Cache_co_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    const L3CConfig *c = l3->config;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        uint64_t start = tsim_now();
        CacheLine *first = entry->line;
        for (;;) {
            uint32_t member = entry->member;
            // 1.
            if (entry->state != CSTATE_Ig)
                L3Cache_sector_read(l3, slice->array, entry, first + member, CACHE_OO_PORT, EDRAM_LO_RD);
            // 3. (before the sector is given up: its bytes leave with the castout)
            if (entry->state != CSTATE_Ig && !l2cache_dataless && entry->data && first[member].data)
                memcpy(entry->data, first[member].data, l3->sector_size);
            // Packs the half mask into the low byte and the line's flags into the high byte: aux3
            // = 2 with flags 0x10 gives 0x1002. It must be saved here, as the way may belong to
            // another line by the time L3Cache_send_out_co needs them.
            entry->bank = (uint16_t)(first[member].aux3 | first[member].busy << 8);
            // 2.
            if (entry->link) {
                drop_sector(first, member);
                if (!first->valid_sectors) {
                    // With the last sector copied out, the waiting job gets the way now, before
                    // the slow bus transfer. Clearing link also ends the inner loop, which must
                    // not touch the line again.
                    job_set(entry->link->job, 0);
                    entry->link = nullptr;
                }
            } else {
                first->busy &= (uint8_t)~L3LINE_BUSY;
            }
            // 4.
            if (c->flags & L3_DATA_OFFCHIP) {
                uint64_t from = tsim_now() > l3->read_data_bus_free ? tsim_now() : l3->read_data_bus_free;
                l3->read_data_bus_free = from + c->rd_bus_time;
                current_delay_to_tick(l3->read_data_bus_free);
            }
            // 5.
            L3Cache_send_out_co(l3, entry);
            // 6. The victim's further sectors.
            if (!entry->link || !first->valid_sectors) break;
            uint32_t next = member + 1;
            bool found = false;
            for (; next < c->core.sectors; next++) {
                // Advances for skipped sectors too, so the address keeps step with the member:
                // from sector 0 at 0x1000 to sector 2 with 128 bytes is 0x1100.
                entry->pa += l3->sector_size;
                if (!sector_valid(first, next)) continue;
                uint8_t state = first[next].state;
                if (L3Cache_dirty(state) || c->co_policy == 1 || state == CSTATE_Ig) {
                    entry->state = state;
                    entry->member = (uint8_t)next;
                    found = true;
                    break;
                }
                drop_sector(first, next);
            }
            // The rest of the line needed no castout and was dropped, so the waiting job has not
            // been woken yet and is woken here.
            if (!found) {
                first->valid_sectors = 0;
                if (entry->link) job_set(entry->link->job, 0);
                entry->link = nullptr;
                break;
            }
        }
        // 7.
        uint64_t *w = l3->stats->words;
        w[L3S_CO]++;
        w[L3S_CO + 1] += tsim_now() - start;
        entry->line = nullptr;
        // Zero makes the next L3Cache_start_co on this entry read the state from the directory,
        // unless its caller sets one.
        entry->state = 0;
        Cache_q_free(slice->coq, entry);
        counter_stop(wake);
    }
}

namespace
{

// Sends a castout's bytes after the acceptance and waits for the end of the transfer.
void send_castout_data(L3Cache *l3, BusTrans *trans)
{
    // Data follows only a castout that was accepted by a response within this range and has a data
    // bus assigned.
    if (trans->retry || !trans->size || trans->cresp < RESP_LPC_ACK || trans->cresp > RESP_L2ACK ||
        trans->ds_bus < 0)
        return;
    L3Cache_wait(l3->config->data2bus_delay);
    // Cleared before the send; clearing it afterwards could wipe out the completion and leave the
    // job asleep. The loop tests the flag again after each wake-up, since the job's counter may be
    // stopped on for other reasons.
    trans->flags &= ~L3BT_DATA_SENT;
    Bus_send_data(l3->ports, trans, trans->size);
    while (!(trans->flags & L3BT_DATA_SENT))
        counter_stop(job_counter(tsim_active_job));
}

} // namespace

void L3Cache_send_out_co(L3Cache *l3, CacheQEntry *entry)
{
    const L3CConfig *c = l3->config;
    uint32_t sector = l3->sector_size;
    uint8_t half_mask = (uint8_t)(entry->bank & 0xFF);
    uint8_t flags_byte = (uint8_t)(entry->bank >> 8);
    // 1. A castout with data goes into the victim L4 and not on the bus. A sector that holds only
    // half its data is written back instead: the L4 would take the stale half as valid.
    if (l3->l4 && entry->breq == BREQ_CASTOUT && entry->state != CSTATE_Ig && !half_mask) {
        auto *l4 = static_cast<L4Cache *>(l3->l4);
        // The L4 may refuse for the moment, so the castout is offered again a cycle later until it
        // is taken.
        while (!L4Cache_vc_recv_co(l4, entry))
            L3Cache_wait(L3Cache_cycle(l3));
        return;
    }
    // 2. The request: a partial castout writes back its valid half at the half's own address.
    uint16_t breq = entry->breq;
    uint64_t addr = entry->pa;
    uint32_t size = sector;
    if (half_mask && entry->state != CSTATE_Ig) {
        l3->stats->words[L3S_PARTIAL_COS]++;
        breq = BREQ_WR_CLEAN;
        size = sector / 2u;
        if (!(half_mask & 1u)) {
            // For a 128-byte sector at 0x1000 with half mask 2, the request becomes 64 bytes at
            // 0x1040. The bytes move to the front of the buffer because the copies below start at
            // its first byte.
            addr += size;
            if (entry->data) memmove(entry->data, entry->data + size, size);
        }
    } else if (breq == BREQ_CASTOUT && entry->state == CSTATE_Ig) {
        size = 0;
    }
    // Without a bus the write-back goes straight to memory.
    if (!l3->bus) {
        bool data = size && breq != BREQ_CLEAN && breq != BREQ_FLUSH && L3Cache_dirty(entry->state);
        if (data && !l2cache_dataless && entry->data)
            if (uint8_t *host = Cache_memory_host(l3->machine, addr, size)) memcpy(host, entry->data, size);
        return;
    }
    // 3.
    BusTrans *trans =
        Cache_create_btrans(l3->bus, (uint32_t)l3->agent, breq, addr, (uint16_t)size, entry->bus_tag);
    trans->flags |= BTRANS_FROM_L3;
    if (flags_byte & L3LINE_LATERAL) trans->flags |= L3BT_LATERAL;
    // 4. The lateral target.
    L3CoTarget *target = L3Cache_co_target(trans);
    // The default mask has all bits set, so a castout without a lateral target is aimed at every
    // L3 that snoops it.
    target->index = -1;
    target->mask = ~0u;
    if (size && (c->flags & L3_SNARF_CASTOUTS) && l3->l3s_per_chip > 1) {
        int32_t t = L3Cache_next_lateral_target(l3);
        target->index = (int16_t)t;
        target->mask = 1u << t;
    }
    // 5.
    bool with_data = size && breq != BREQ_CLEAN && breq != BREQ_FLUSH;
    if (with_data && !l2cache_dataless && entry->data && trans->data) memcpy(trans->data, entry->data, size);
    // 6.
    int limit = -1;
    if (breq == BREQ_CASTOUT) {
        // Bits 4 to 7 of the flags carry the castout's state, from which L3Cache_snoop_castout
        // reads it back. A state of 5 is stored as 0x50.
        trans->flags = (trans->flags & ~(uint64_t)0xF0) | ((uint64_t)(entry->state & 0xF) << 4);
        if (clean(entry->state)) {
            trans->flags |= L3BT_CLEAN_CASTOUT;
            // A clean castout can be given up without losing data, so it gets a limit; others keep
            // -1.
            limit = (int)c->clean_co_retries;
        }
        if (c->co_pace_step)
            L3CPacer_run(&l3->co_pacer, c->co_pace_step, c->co_decr_intrvl, c->co_min_intrvl);
    }
    // 7.
    L3Cache_send_to_bus(l3, trans, BUS_PRIORITY_CASTOUT, limit);
    // The transaction must stay open until the data has left, since the wait tests its flags.
    if (with_data) send_castout_data(l3, trans);
    Cache_end_btrans(l3->bus, (uint32_t)l3->agent, trans);
}

// Goes round the chip's L3s and skips this one; the caller makes sure there are at least two. With
// four L3s and this one at index 3, a stored target of 3 becomes 4, wraps to 0, and 1 is stored
// for next time.
int32_t L3Cache_next_lateral_target(L3Cache *l3)
{
    int32_t t = l3->lateral_target;
    if (t >= (int32_t)l3->l3s_per_chip) t = 0;
    if (t == (int32_t)l3->index_in_chip) {
        t++;
        if (t >= (int32_t)l3->l3s_per_chip) t = 0;
    }
    if (tsim_now() >= l3->lateral_reset) {
        // The random restart takes effect on the next call. It may name this L3 itself, which the
        // skip above then corrects.
        l3->lateral_target = (int32_t)(random() % l3->l3s_per_chip);
        l3->lateral_reset = tsim_now() + l3->config->lco_reset_cycle;
    } else {
        l3->lateral_target = t + 1;
    }
    return t;
}

uint32_t L3Cache_snoop_castout(L3Cache *l3, L3CSlice *slice, BusTrans *trans, CacheQEntry *pref,
                               uint8_t in_flight, CacheLine *first, uint8_t state)
{
    const L3CConfig *c = l3->config;
    L3CoTarget *target = L3Cache_co_target(trans);
    bool from_l3 = (trans->flags & BTRANS_FROM_L3) != 0;
    uint32_t mask = from_l3 ? target->mask : ~0u;
    // Bit n of the mask stands for the L3 at index n of the chip: mask 4 aims at index 2 alone.
    bool aimed = (mask >> l3->index_in_chip) & 1u;
    // 1.
    if (in_flight) {
        if (in_flight <= CSTATE_Sl) return RESP_RTY_NHPC;
        return aimed ? RESP_REJECT : RESP_NULL;
    }
    // 2.
    uint8_t e = (uint8_t)((trans->flags >> 4) & 0xF);
    uint32_t member = L3Cache_sector_index(l3, trans->addr);
    bool holds = sector_valid(first, member) && state >= CSTATE_Ig;
    if (holds) {
        if (aimed) l3->stats->words[L3S_CO_HITTING + (e < CSTATE_COUNT ? e : 0)]++;
        if (clean(e)) trans->flags |= L3BT_CLEAN_CO_HIT;
        if (c->flags & L3_SQUASH_HIT_CO) {
            // A line held in CSTATE_S is not used to squash the castout while other L3s are aimed
            // at too; in that case the code goes on to the snarf.
            bool others = (mask & ~(1u << l3->index_in_chip)) != 0;
            if (aimed && !(state == CSTATE_S && others)) {
                // The copy here takes over the castout's state if that is numerically higher, so
                // that the squashed castout's rights are not lost.
                if (e > state) first[member].state = e;
                return RESP_REJECT;
            }
            if (!aimed && e <= state && (c->flags & L3_SNOOP_CASTOUTS)) return RESP_REJECT;
        }
    }
    // 3.
    if (!aimed || !(c->flags & L3_SNARF_CASTOUTS) || pref) return RESP_NULL;
    // 4. Snarf.
    if (slice->wiq->used >= (uint32_t)slice->wiq->size) return RESP_RTY_NHPC;
    if (from_l3) l3->stats->words[L3S_SNARF_ACKED]++;
    // The new state depends on both the castout's state and the one held here, with CSTATE_I
    // standing for no copy.
    uint8_t next = e < CSTATE_COUNT ? l3cCastoutSnpTable[e][holds ? state : (uint8_t)CSTATE_I].state : e;
    CacheQEntry *inject = L3Cache_prepare_inject(slice, trans->addr, trans, next, holds ? first : nullptr);
    if (holds) return (uint32_t)RESP_L3_Sl;
    CacheLine *victim = Cache_find_victim_for_snarf(slice->array, trans->addr, c->snarf_castout_options);
    if (!victim) {
        // The inject entry was taken before a victim was known, so it has to be given back when no
        // way can be freed.
        L3Cache_cancel_inject(slice, inject);
        return RESP_NULL;
    }
    report_snarf_victim(l3, victim);
    // Reserves the way for the inject entry until the castout's data arrives; the victim was
    // reported first, while its record still described the old line.
    victim->busy |= L3LINE_BUSY;
    inject->line = victim;
    return RESP_L3ACK;
}
