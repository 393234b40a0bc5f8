// The L3's install machine, through which every line enters a slice (L2 castouts, the L3's own
// reads and prefetches, snarfed lateral castouts, injections), and the injection path that feeds
// it: an inject entry prepared in a snoop answer, its data and its confirmation in either order,
// and the inject machine.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/shared/edram.h"
#include "cache/shared/cmiss_classifier.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/message.h"

namespace
{

// Words of the install machine's wait counters, by cause.
enum WaitCause : uint32_t { WAIT_SET = L3S_WAIT_SET, WAIT_LINE = L3S_WAIT_LINE, WAIT_CO = L3S_WAIT_CO };

constexpr uint64_t BTRANS_DATALESS_INJECT = 0x2000000;

// Adds the ticks from `since` to now to the word at cause plus source, so each cause owns a run of
// words with one per source. A source number outside the table is counted under source 0 instead
// of spilling into the next run.
void count_wait(L3Cache *l3, CacheQEntry *entry, WaitCause cause, uint64_t since)
{
    l3->stats->words[cause + (entry->srcid < L3_CI_SOURCES ? entry->srcid : 0)] += tsim_now() - since;
}

// The half of a sector a READP install keeps: bit 0 the lower, bit 1 the upper.
uint8_t half_mask(const L3Cache *l3, const CacheQEntry *entry)
{
    // An entry's own address is rounded down to its sector, which loses the bit that tells the
    // halves apart, so the parent's request address is preferred when there is one. With 128-byte
    // sectors the bit tested is bit 6: an address ending in 0x40 gives 2, one ending in 0x00 gives
    // 1. Anything but a READP gives 0.
    CacheQEntry *parent = entry->link;
    if (entry->breq != BREQ_READP || !parent) return 0;
    uint64_t pa = parent->trans ? parent->trans->pa : parent->pa;
    return (uint8_t)(((pa >> (Log_2(l3->sector_size) - 1)) & 1u) ? 2 : 1);
}

} // namespace

// Runs one install to its end on behalf of the caller: passes the slice's gate, fills a queue
// entry from the parent, starts L3Cache_ci_machine and sleeps until the machine sets the cell. The
// parent must stay valid throughout, since the machine reads its state, data and line through the
// link. The gate entered here is left by the machine, not by this function.
void L3Cache_do_ci(L3Cache *l3, CacheQEntry *parent, uint16_t source, uint16_t breq)
{
    uint64_t pa = L3Cache_sector_pa(l3, parent->pa);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    uint64_t since = tsim_now();
    gate_enter(slice->install_gate);
    l3->stats->words[L3S_WAIT_ARB + source] += tsim_now() - since;
    CacheQEntry *ci = Cache_q_alloc(slice->ciq, l3->stats->queues[2]);
    if (!ci) sim_panic("L3Cache_do_ci: no install entry behind the install gate.");
    ci->pa = pa;
    ci->link = parent;
    ci->srcid = source;
    ci->state = parent->state;
    ci->bus_tag = parent->bus_tag;
    ci->breq = breq;
    ci->scyc = tsim_now();
    ci->ebits = 0;
    // The cell has to be in the entry before the machine starts, because the machine wakes this
    // job through it.
    ci->cell = L3Cache_arm();
    Cache_q_start_job(ci, L3Cache_ci_machine);
    L3Cache_sleep();
}

// The job belongs to its queue entry and outlives an install: it stops on its counter after
// freeing the entry, and the next start resumes the outer loop. Everything that depends on the
// request is therefore read again at the top of that loop. The inner loop finds and claims a
// place, and each obstacle restarts it from the directory read, since the set may have changed
// during the wait.
void L3Cache_ci_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    const L3CConfig *c = l3->config;
    CacheCore *array = slice->array;
    const CacheCoreConfig *cc = array->config;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        CacheQEntry *parent = entry->link;
        uint64_t pa = entry->pa;
        uint32_t member = L3Cache_sector_index(l3, pa);
        uint16_t source = entry->srcid;
        CacheSet *set = Cache_set_of(array, pa);
        bool one_miss = (cc->options & CCORE_ONE_MISS_PER_SET) != 0;
        CacheLine *first = nullptr;
        bool write = true;
        bool hit = false;
        for (;;) {
            // 1-2.
            uint64_t attempt = tsim_now();
            // Off-chip data shares one write path, booked by moving its free tick forward. If the
            // path is free at tick 100, now is 90 and wr_bus_time is 8, this install waits until
            // 108 and the next one can start no earlier. The booking sits inside the loop, so a
            // retry books the path again.
            if (c->flags & L3_DATA_OFFCHIP) {
                uint64_t from = attempt > l3->write_path_free ? attempt : l3->write_path_free;
                l3->write_path_free = from + c->wr_bus_time;
                current_delay_to_tick(l3->write_path_free);
            }
            L3Cache_dir_read(array, pa, CACHE_OO_PORT);
            // 3.
            if (set->miss_pending) {
                count_wait(l3, entry, WAIT_SET, attempt);
                current_delay_ticks(L3Cache_cycle(l3));
                continue;
            }
            // 4.
            if (source != L3CI_L2_CO && parent && parent->line) {
                first = parent->line;
                hit = first->tag == pa >> cc->tag_shift && first->valid_sectors;
            } else if ((first = Cache_sector_search(array, pa)) != nullptr) {
                if (first->busy & CLINE_BUSY) {
                    count_wait(l3, entry, WAIT_LINE, attempt);
                    current_delay_ticks(L3Cache_cycle(l3));
                    continue;
                }
                hit = true;
                CacheLine *sector = first + member;
                if (first->valid_sectors & (1u << member)) {
                    // The state is only ever raised here. This matters when the write is skipped,
                    // because step 9 otherwise stores the entry's state over it.
                    if (entry->state > sector->state) sector->state = entry->state;
                    // A sector already held as a lateral copy is not written again unless the
                    // newcomer is itself a lateral castout. The install then ends without claiming
                    // the line, touching no data and only counting itself.
                    if (source != L3CI_L3_CO && (sector->busy & L3LINE_LATERAL)) write = false;
                }
            } else {
                int found = 0;
                first = Cache_sector_find_victim(array, pa, &found);
                hit = found != 0;
                if (!first) {
                    count_wait(l3, entry, WAIT_LINE, attempt);
                    current_delay_ticks(L3Cache_cycle(l3));
                    continue;
                }
            }
            if (!write) break;
            // 5.
            if (one_miss) set->miss_pending = 1;
            // 6.
            if (hit) {
                // Only the sector being replaced is withdrawn; the other sectors of the line stay
                // valid. With member 1 and valid bits 0b11, 0b01 remains until step 9 sets the bit
                // again. The busy mark makes other installs that find this line wait meanwhile.
                first[member].state = CSTATE_I;
                first->valid_sectors &= (uint8_t) ~(1u << member);
                first->busy |= L3LINE_BUSY;
                break;
            }
            // The result is the member to write back plus one, so 0 can mean that nothing has to
            // be cast out and the line may be emptied at once.
            int victim = L3Cache_do_castout(l3, first);
            if (!victim) {
                first->valid_sectors = 0;
                first->busy |= L3LINE_BUSY;
                break;
            }
            if (slice->coq->used >= (uint32_t)slice->coq->size) {
                // The claim on the set must be dropped before retrying, or this machine would find
                // its own miss_pending at step 3 and wait for ever. No busy mark has been set yet,
                // so the victim is chosen afresh on the next round.
                set->miss_pending = 0;
                count_wait(l3, entry, WAIT_CO, attempt);
                current_delay_ticks(L3Cache_cycle(l3));
                continue;
            }
            CacheQEntry *co = Cache_q_alloc(slice->coq, l3->stats->queues[4]);
            co->breq = BREQ_CASTOUT;
            co->link = entry;
            co->member = (uint8_t)(victim - 1);
            co->state = first[victim - 1].state;
            l3->stats->words[L3S_CASTOUTS]++;
            l3->stats->words[L3Cache_dirty(co->state) ? L3S_DIRTY_VICTIMS : L3S_CLEAN_VICTIMS]++;
            first->busy |= L3LINE_BUSY;
            // The wake-up is armed before the castout starts, and the valid bits are cleared only
            // after the sleep, so the victim's sectors remain marked valid until the castout
            // machine has let this one go on.
            L3Cache_arm();
            L3Cache_start_co(l3, array, first, co);
            L3Cache_sleep();
            first->valid_sectors = 0;
            break;
        }
        if (write) {
            // 7.
            if (source == L3CI_L2_CO && c->shared == 0) {
                uint64_t from = tsim_now() > l3->l2_write_bus_free ? tsim_now() : l3->l2_write_bus_free;
                l3->l2_write_bus_free = from + c->wr_bus_time;
                current_delay_to_tick(l3->l2_write_bus_free);
            }
            // 8.
            L3Cache_dir_write(array, pa);
            L3Cache_sector_write(l3, array, entry, first + member, pa);
            // 9.
            uint64_t tag = pa >> cc->tag_shift;
            CacheLine *sector = first + member;
            // The tag goes into the line's first entry, which the hit test compares, and into the
            // sector's own entry. The valid bit follows after tag and state.
            first->tag = tag;
            sector->tag = tag;
            sector->state = entry->state;
            sector->prefetched = 0;
            first->valid_sectors |= (uint8_t)(1u << member);
            // A lateral castout marks its sector as both lateral and snarfed, which is what step 4
            // looks at later; any other source clears both marks, so a sector reused for an
            // ordinary install doesn't inherit them.
            if (source == L3CI_L3_CO)
                sector->busy |= (uint8_t)(L3LINE_LATERAL | L3LINE_SNARFED);
            else
                sector->busy &= (uint8_t) ~(L3LINE_LATERAL | L3LINE_SNARFED);
            sector->aux3 = half_mask(l3, entry);
            if (!l2cache_dataless && sector->data && parent && parent->data)
                memcpy(sector->data, parent->data, l3->sector_size);
            if (!(entry->ebits & L3E_SKIP_REPLACE)) L3Cache_place(array, first, 0);
            CMissClassifier_first_touch(array->classifier, pa & ~(uint64_t)(l3->line_size - 1), 0);
            // 10.
            uint64_t *w = l3->stats->words;
            uint32_t k = source < L3_CI_SOURCES ? source : 0;
            w[L3S_CI + k]++;
            w[L3S_CI_LAT + k] += tsim_now() - entry->scyc;
            // Only true injections count as accepts. Snarfed castouts arrive with source
            // L3CI_L3_CO and are left out.
            if (source == L3CI_INJECT && parent && parent->btrans == nullptr) {
                uint32_t kind = entry->breq == BREQ_PREF_INJECT ? 0 : 1;
                w[L3S_ACCEPTS + kind]++;
                w[L3S_ACCEPT_LAT + kind] += tsim_now() - entry->scyc;
            }
            first->busy &= (uint8_t)~L3LINE_BUSY;
            set->miss_pending = 0;
        } else {
            uint64_t *w = l3->stats->words;
            uint32_t k = source < L3_CI_SOURCES ? source : 0;
            w[L3S_CI + k]++;
            w[L3S_CI_LAT + k] += tsim_now() - entry->scyc;
        }
        // 11.
        if (parent && source != L3CI_L2_CO) parent->line = first;
        job_set(static_cast<job_s *>(entry->cell), 0);
        gate_leave(slice->install_gate);
        entry->link = nullptr;
        Cache_q_free(slice->ciq, entry);
        counter_stop(wake);
    }
}

// Reserves an injection while the snoop is being answered. The entry waits, with neither
// L3E_DATA_IN nor L3E_CRESP_SEEN set, until L3Cache_start_inject and L3Cache_confirm_inject have
// both run or L3Cache_cancel_inject drops it. A state below CSTATE_S draws a warning but doesn't
// stop the preparation.
CacheQEntry *L3Cache_prepare_inject(L3CSlice *slice, uint64_t pa, BusTrans *trans, uint8_t state,
                                    CacheLine *first)
{
    L3Cache *l3 = slice->l3;
    if (state < CSTATE_S)
        sim_warning(1, "L3Cache_prepare_inject: an invalid line %s with %s.", ID2Name(clineStateName, state),
                    ID2Name(breqName, trans->breq));
    // Keeps the chosen line from other installs until this one finishes or is cancelled.
    if (first) first->busy |= L3LINE_BUSY;
    CacheQEntry *e = Cache_q_alloc(slice->wiq, l3->stats->queues[3]);
    if (!e) return nullptr;
    e->ebits = 0;
    // The transaction is the key by which L3Cache_start_inject finds this entry when the data
    // arrives.
    e->btrans = trans;
    e->state = state;
    e->line = first;
    e->scyc = 0;
    e->pa = L3Cache_sector_pa(l3, pa);
    e->bus_tag = trans->tag;
    e->srcid = L3CI_INJECT;
    e->breq = trans->breq;
    e->link = nullptr;
    e->trans = nullptr;
    return e;
}

// Undoes a preparation: releases the line's busy mark, frees the entry and returns the line, or
// null if none had been chosen.
CacheLine *L3Cache_cancel_inject(L3CSlice *slice, CacheQEntry *entry)
{
    CacheLine *first = entry->line;
    if (first) first->busy &= (uint8_t)~L3LINE_BUSY;
    entry->line = nullptr;
    entry->btrans = nullptr;
    Cache_q_free(slice->wiq, entry);
    return first;
}

namespace
{

// A job that served an earlier entry takes the next one "pbi2L3_delay" ticks on; a new one starts
// at once.
void start_inject_machine(L3Cache *l3, CacheQEntry *entry)
{
    // Once both halves are in, the entry must no longer be found by its transaction; the install
    // machine's accept count also expects this field to be null.
    entry->btrans = nullptr;
    if (entry->job)
        counter_reset_delay(job_counter(entry->job), l3->config->pbi2L3_delay);
    else
        Cache_q_start_job(entry, L3Cache_inject_machine);
}

} // namespace

// Data half of the handshake: stores the data, sets L3E_DATA_IN and starts the machine only if the
// response was seen first. A transaction with no prepared entry is ignored.
void L3Cache_start_inject(L3Cache *l3, BusTrans *trans)
{
    L3CSlice *slice = L3Cache_slice_of(l3, L3Cache_sector_pa(l3, trans->addr));
    CacheQEntry *entry = Cache_q_search_by_btrans(slice->wiq, trans);
    if (!entry) return;
    if ((trans->flags & BTRANS_DATALESS_INJECT) && l2cache_dataless) {
        // The data goes straight to the simulated memory, at the address rounded down to the
        // transfer size: 0x1048 with size 128 gives 0x1000. A size of 0 leaves the address as it
        // is.
        uint64_t at = trans->size ? trans->addr & ~(uint64_t)(trans->size - 1) : trans->addr;
        if (uint8_t *host = Cache_memory_host(l3->machine, at, trans->size))
            if (trans->data) memcpy(host, trans->data, trans->size);
    } else if (!l2cache_dataless && entry->data && trans->data) {
        uint32_t offset = (uint32_t)(trans->addr & (l3->sector_size - 1));
        // The copy is cut at the sector's end. With 128-byte sectors, an offset of 96 and a size
        // of 64, only 32 bytes are copied.
        uint32_t size = trans->size < l3->sector_size - offset ? trans->size : l3->sector_size - offset;
        memcpy(entry->data + offset, trans->data, size);
    }
    entry->ebits |= L3E_DATA_IN;
    if (entry->ebits & L3E_CRESP_SEEN) start_inject_machine(l3, entry);
}

// Response half of the handshake, the mirror of L3Cache_start_inject: whichever of the two runs
// second starts the machine, so it starts once per entry. The entry's transaction must still be
// set.
void L3Cache_confirm_inject(L3CSlice *slice, CacheQEntry *entry)
{
    L3Cache *l3 = slice->l3;
    BusTrans *trans = entry->btrans;
    entry->breq = trans->breq;
    entry->resp = trans->cresp;
    // An accepted castout from another cache changes its source here, and that is what makes the
    // install mark the sector as lateral.
    if (trans->breq == BREQ_CASTOUT) {
        l3->stats->words[L3S_SNARF_TAKEN]++;
        entry->srcid = L3CI_L3_CO;
    } else {
        entry->srcid = L3CI_INJECT;
    }
    entry->ebits |= L3E_CRESP_SEEN;
    if (entry->ebits & L3E_DATA_IN) start_inject_machine(l3, entry);
}

// Passes the entry to L3Cache_do_ci as the parent, so the install uses the prepared line and the
// entry's data. The time counted includes the wait at the install gate. The entry is wiped and
// freed before the job stops to await its next use.
void L3Cache_inject_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        uint64_t start = tsim_now();
        L3Cache_do_ci(l3, entry, entry->srcid, entry->breq);
        uint64_t *w = l3->stats->words;
        w[L3S_INJECT]++;
        w[L3S_INJECT + 1] += tsim_now() - start;
        entry->line = nullptr;
        entry->ebits = 0;
        Cache_q_free(slice->wiq, entry);
        counter_stop(wake);
    }
}
