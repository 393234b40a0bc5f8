// The L4's slice machines: the look-up and castouts of the L3 in chiplet mode, the read machine,
// the install machine with the castout of victims, the castout machine writing dirty sectors
// back, the unit's own bus commands, and the (unstarted) prefetch path.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/coherence.h"
#include "cache/l3cache_timed.h"
#include "cache/l4cache.h"
#include "cache/shared/cmiss_classifier.h"
#include "cache/shared/edram.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "runtime/message.h"
#include "runtime/utils.h"

namespace
{

// Ticks already reached cost nothing, so callers may pass a completion time that lies in the past
// without testing it first.
void advance_to(uint64_t tick)
{
    if (tick > tsim_now()) current_delay_to_tick(tick);
}

// Books one use of a shared path of `beats` ticks from now or from when it is free.
void take_path(uint64_t &free, uint64_t beats)
{
    // The booking is written to `free` before the delay, so a second user arriving during the wait
    // queues behind this one. With now 100, free 130 and 8 beats, `free` becomes 138 and the
    // caller resumes at 138; with free 90 it would resume at 108.
    uint64_t from = tsim_now() > free ? tsim_now() : free;
    free = from + beats;
    advance_to(free);
}

// Books the directory write on the bank's port without delaying the calling machine here. A core
// without bank arrays has no ports to book and is left alone.
void dir_write_nodelay(CacheCore *core, uint64_t pa)
{
    const CacheCoreConfig *c = core->config;
    if (!core->dir_bank_array) return;
    // The mask needs a power-of-two bank count: 4 banks give mask 3. A count of 0 is taken as 1,
    // which gives mask 0 and so bank 0.
    CacheBank *bank = &core->dir_bank_array[(pa >> c->bank_shift) & ((c->dir_banks ? c->dir_banks : 1u) - 1)];
    if (bank->first) Cache_port_write_nodelay(bank, c->dir_ports, core->domain);
}

// The sectors of a line are consecutive CacheLine elements, each with its own state, while the
// valid bits of them all sit in the first element. A sector set to CSTATE_Ig keeps its valid bit,
// so look-ups must test the state as well as the bit.
void set_sector(CacheLine *line, uint32_t member, uint8_t state)
{
    line[member].state = state;
    if (state < CSTATE_Ig) line->valid_sectors &= (uint8_t) ~(1u << member);
}

// Folds the install source into the two per-source counter slots: source 0, used for castouts from
// the L3 or the bus, goes to slot 0 and the prefetch path's source 1 to slot 1.
uint32_t source_slot(uint16_t source)
{
    return source ? 1 : 0;
}

// The flag alone is not enough, since other L4 units set it too; the bus and the agent must match
// as well. The agent id is cut to 16 bits for the comparison with the transaction's field.
bool own(const L4Cache *l4, const BusTrans *trans)
{
    return (trans->flags & L4BT_FROM_L4) && trans->bus == l4->bus && trans->agent == (uint16_t)l4->agent_id;
}

} // namespace

// Runs in the L3's job and blocks it for the look-up and, on a hit, until the read machine has
// filled the L3's entry. A miss also answers 1 but leaves the entry's state, response and data as
// they were.
int L4Cache_vc_load(L4Cache *l4, CacheQEntry *entry)
{
    const L4CConfig *c = l4->config;
    // Rounding down with a mask requires a power-of-two sector size; the queues and the directory
    // are then searched by sector address.
    uint64_t a = entry->pa & ~(uint64_t)(l4->sector_size - 1);
    L4CSlice *slice = L4Cache_slice_of(l4, a);
    // 1. The look-up's cost; a full read queue refuses in either mode.
    if (!c->in_parallel_w_l3) {
        L3Cache_wait(c->l3_to_l4_delay);
        L3Cache_dir_read(slice->core, a, 0);
    }
    // Tested before the line is marked busy, so a refusal leaves nothing to undo, and the
    // allocation further down relies on the free entry found here.
    if (slice->rdq->used >= (uint32_t)slice->rdq->size) return 0;
    // 2. The address in flight here.
    if (Cache_q_search(slice->pfq, a) || Cache_q_search(slice->injectq, a) || Cache_q_search(slice->spq, a) ||
        L4Cache_search_coq(l4, slice, a))
        return 0;
    // 3. A miss.
    CacheLine *line = Cache_sector_search(slice->core, a);
    // The line may be present without this sector, or hold it in CSTATE_Ig with the valid bit
    // still set; both count as a miss.
    uint32_t member = L4Cache_sector_of(l4, a);
    if (!line || !(line->valid_sectors & (1u << member)) || line[member].state <= CSTATE_Ig) return 1;
    // 4.
    if (line->busy & L4LINE_BUSY) return 0;
    // From here the line belongs to the read machine, which clears the bit when done. Other
    // look-ups of the line retry meanwhile, and installs that search for it wait.
    line->busy |= L4LINE_BUSY;
    entry->state = line[member].state;
    // 5. The read machine hands the sector over.
    CacheQEntry *rd = Cache_q_alloc(slice->rdq, l4->stats->queues[0]);
    rd->pa = a;
    rd->member = (uint8_t)member;
    rd->line = line;
    // The link gives the machine the L3's entry to fill in; it must stay allocated until this job
    // is woken.
    rd->link = entry;
    rd->breq = entry->breq;
    rd->state = entry->state;
    rd->resp = RESP_INVALID;
    rd->btrans = nullptr;
    rd->scyc = tsim_now();
    rd->bus_tag = entry->bus_tag;
    // The machine's `cell` holds the job to wake. Arming comes before the machine starts, so a
    // wake that arrives before the sleep below is not lost.
    rd->cell = L3Cache_arm();
    Cache_q_start_job(rd, L4Cache_rd_machine);
    L3Cache_sleep();
    // 6. The transfer to the L3.
    uint64_t from = tsim_now() > l4->l3_rd_free ? tsim_now() : l4->l3_rd_free;
    // The path stays occupied for the whole transfer, but the L3 goes on after the L4-to-L3 delay.
    // With now 1000, path free at 1010, 16 beats and a delay of 6, the path is booked until 1026
    // while the L3 resumes at 1016.
    l4->l3_rd_free = from + c->rd_beats;
    advance_to(from + c->l4_to_l3_delay);
    return 1;
}

// Source 0 marks an L3 castout. The install call returns after the data is in the array, so there
// is no retry answer here; waiting for a line or for the gate happens inside it.
int L4Cache_vc_recv_co(L4Cache *l4, CacheQEntry *entry)
{
    L4Cache_do_ci(l4, entry, 0, BREQ_CASTOUT);
    return 1;
}

// Each pass of the loop serves one request and then parks the job on its own counter. The next
// start of the queue entry reuses the job, so everything taken from the entry is read again at the
// top.
void L4Cache_rd_machine(CacheQEntry *entry)
{
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (!entry->busy) sim_panic("L4Cache_rd_machine: invalid entry.");
        CacheLine *line = entry->line;
        if (!line) sim_panic("L4Cache_rd_machine: null line.");
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        uint32_t member = entry->member;
        // Requests beyond the rows of the state table use the row of BREQ_RWITM, which keeps both
        // table look-ups of this pass in range.
        uint32_t row = entry->breq < COH_L3READ_ROWS ? (uint32_t)entry->breq : (uint32_t)BREQ_RWITM;
        // 1-2.
        if (entry->breq <= BREQ_RWITM) {
            if (l4->edram)
                EDram_recv_hi_rd(l4->edram, entry, line);
            else
                L3Cache_data_read(slice->core, entry->pa, 0);
            // The table is indexed with the sector's current state, so this look-up has to come
            // before set_sector overwrites it.
            uint8_t next = l3cL2Read2State[row][line[member].state].l3_state;
            set_sector(line, member, next);
            L3Cache_place(slice->core, line, 1);
        } else {
            // Requests above BREQ_RWITM take the line away without a timed data read: the L4's
            // copy is simply dropped.
            set_sector(line, member, CSTATE_I);
        }
        // 3.
        line->busy &= (uint8_t)~L4LINE_BUSY;
        CacheQEntry *requester = entry->link;
        requester->resp = RESP_L3ACK;
        // Uses the state saved at look-up time, because the directory's state was already replaced
        // above.
        requester->state = l3cL2Read2State[row][entry->state].l2_state;
        if (!l2cache_dataless && requester->data && line[member].data)
            memcpy(requester->data, line[member].data, l4->sector_size);
        // Wakes the L3's job sleeping in L4Cache_vc_load. The requester's response, state and data
        // must be complete by now, as it reads them once it runs.
        job_set(static_cast<job_s *>(entry->cell), 0);
        // 4.
        l4->stats->words[L4S_RD]++;
        l4->stats->words[L4S_RD + 1] += tsim_now() - entry->scyc;
        entry->line = nullptr;
        entry->link = nullptr;
        Cache_q_free(slice->rdq, entry);
        counter_stop(wake);
    }
}

// Installs the entry's sector and returns when the install machine has finished. The caller's
// entry must stay valid throughout, since the machine copies the data from it and writes the
// chosen line back into it.
void L4Cache_do_ci(L4Cache *l4, CacheQEntry *entry, uint16_t source, uint16_t breq)
{
    uint64_t a = entry->pa & ~(uint64_t)(l4->sector_size - 1);
    L4CSlice *slice = L4Cache_slice_of(l4, a);
    // 1. The line to install into: an L3 castout of chiplet mode (and an entry that brings no line)
    // looks for it.
    CacheLine *victim = entry->line;
    if ((source == 0 && l4cGlobalConfig.in_chiplet) || !victim) {
        for (;;) {
            victim = Cache_sector_search(slice->core, a);
            if (victim && (victim->busy & L4LINE_BUSY)) {
                // The owner of a busy line may change or drop it, so the search starts over after
                // a cycle instead of keeping the pointer.
                L3Cache_wait(L4Cache_cycle(l4));
                continue;
            }
            if (!victim) {
                int hit = 0;
                victim = Cache_sector_find_victim(slice->core, a, &hit);
                if (!victim) {
                    // No victim can be had at the moment; the next cycle searches for the address
                    // again before asking for one, in case another machine has installed it.
                    L3Cache_wait(L4Cache_cycle(l4));
                    continue;
                }
            }
            break;
        }
    }
    // 2.
    uint64_t since = tsim_now();
    // The gate bounds the installs in progress, so the entry allocation behind it must succeed. It
    // is entered in the caller's job but left by the install machine at its end.
    gate_enter(slice->ci_gate);
    l4->stats->words[L4S_CI_GATE_WAIT + source_slot(source)] += tsim_now() - since;
    // 3.
    CacheQEntry *ci = Cache_q_alloc(slice->ciq, l4->stats->queues[2]);
    if (!ci) sim_panic("L4Cache_do_ci: no install entry behind the install gate.");
    ci->link = entry;
    ci->pa = a;
    ci->srcid = source;
    ci->line = victim;
    ci->state = entry->state;
    ci->bus_tag = entry->bus_tag;
    ci->breq = breq;
    ci->scyc = tsim_now();
    ci->cell = L3Cache_arm();
    Cache_q_start_job(ci, L4Cache_ci_machine);
    L3Cache_sleep();
}

void L4Cache_ci_machine(CacheQEntry *entry)
{
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        const L4CConfig *c = l4->config;
        CacheCore *core = slice->core;
        const CacheCoreConfig *cc = core->config;
        uint64_t a = entry->pa;
        uint64_t t0 = tsim_now();
        uint32_t member = L4Cache_sector_of(l4, a);
        uint32_t slot = source_slot(entry->srcid);
        CacheSet *set = Cache_set_of(core, a);
        CacheLine *line = entry->line;
        uint64_t tag = a >> cc->tag_shift;
        for (;;) {
            // 1-2.
            L3Cache_dir_read(core, a, CACHE_OO_PORT);
            // Another install is working on this set. The directory is read again after the wait,
            // so each retry pays for its look-up.
            if (set->miss_pending) {
                l4->stats->words[L4S_CI_SET_WAIT + slot] += tsim_now() - t0;
                L3Cache_wait(L4Cache_cycle(l4));
                continue;
            }
            // With CCORE_ONE_MISS_PER_SET the set is now closed to other installs until this one
            // ends; without the option the flag stays 0 and installs into one set may overlap.
            set->miss_pending = (cc->options & CCORE_ONE_MISS_PER_SET) ? 1 : 0;
            // 3.
            if (line->tag == tag && line->valid_sectors) {
                // The line already holds this address, so its other sectors stay and nothing is
                // cast out. The old copy of the sector is invalidated until the new state is
                // written at the install step.
                if (line->valid_sectors & (1u << member)) set_sector(line, member, CSTATE_I);
                line->busy |= L4LINE_BUSY;
                break;
            }
            // Besides finding the first dirty sector, this call drops the clean ones in front of
            // it. The answer is the sector number plus one, so 0 can mean that nothing is dirty.
            int dirty = L4Cache_do_castout(l4, line);
            if (!dirty) {
                for (uint32_t s = 0; s < cc->sectors; s++)
                    line[s].state = CSTATE_I;
                line->valid_sectors = 0;
                line->busy |= L4LINE_BUSY;
                break;
            }
            if (slice->coq->used >= (uint32_t)slice->coq->size) {
                l4->stats->words[L4S_CI_CO_WAIT + slot] += tsim_now() - t0;
                // The set must be reopened before waiting: the next pass would otherwise find the
                // flag this machine set itself and wait forever.
                set->miss_pending = 0;
                L3Cache_wait(L4Cache_cycle(l4));
                continue;
            }
            CacheQEntry *co = Cache_q_alloc(slice->coq, l4->stats->queues[4]);
            co->breq = BREQ_CASTOUT;
            co->link = entry;
            // Turns the answer back into a sector number: 1 means sector 0.
            co->member = (uint8_t)(dirty - 1);
            line->busy |= L4LINE_BUSY;
            l4->stats->words[L4S_CI_CASTOUTS]++;
            // The castout reads the old data out of the array, so the install sleeps until the
            // castout machine reports through its link that the line is empty. The bus write of
            // the last dirty sector can still be running then.
            L3Cache_arm();
            L4Cache_start_co(l4, slice, line, co, entry->bus_tag);
            L3Cache_sleep();
            line->valid_sectors = 0;
            break;
        }
        // 4-7.
        if (entry->srcid == 0 && l4cGlobalConfig.in_chiplet) take_path(l4->l3_wr_free, c->wr_beats);
        // The directory port is charged here, after the victim is gone; the fields of the line
        // itself change at the install step.
        dir_write_nodelay(core, a);
        if (c->data_offchip) take_path(l4->offchip_wr_free, c->wr_beats);
        if (l4->edram)
            EDram_recv_wr(l4->edram, entry, line);
        else
            L3Cache_data_write(core, a);
        // 8. Install.
        CacheLine *sector = line + member;
        line->tag = tag;
        sector->tag = tag;
        // The state and the valid bit are set after the data write has been timed, so a look-up in
        // the meantime does not hit on a sector whose data is still on its way.
        sector->state = entry->state;
        line->valid_sectors |= (uint8_t)(1u << member);
        sector->aux3 = 0;
        CacheQEntry *requester = entry->link;
        if (!l2cache_dataless && sector->data && requester && requester->data)
            memcpy(sector->data, requester->data, l4->sector_size);
        L3Cache_place(core, line, 0);
        CMissClassifier_first_touch(core->classifier, a & ~(uint64_t)(l4->line_size - 1), 0);
        // 9.
        l4->stats->words[L4S_CI + slot]++;
        l4->stats->words[L4S_CI_TICKS + slot] += tsim_now() - entry->scyc;
        line->busy &= (uint8_t)~L4LINE_BUSY;
        set->miss_pending = 0;
        // Lets the caller find where its sector went, which matters when the line was chosen by
        // the search in L4Cache_do_ci.
        if (requester) requester->line = line;
        job_set(static_cast<job_s *>(entry->cell), 0);
        gate_leave(slice->ci_gate);
        entry->link = nullptr;
        entry->line = nullptr;
        Cache_q_free(slice->ciq, entry);
        counter_stop(wake);
    }
}

// One castout entry stands for a whole line, so the search is by line address and then narrowed.
// With 256-byte lines, 128-byte sectors and a castout at 0x1000, a search for 0x1080 succeeds
// while bit 1 of the line's valid sectors is still set.
CacheQEntry *L4Cache_search_coq(L4Cache *l4, L4CSlice *slice, uint64_t pa)
{
    CacheQEntry *co = Cache_q_search_w_mask(slice->coq, pa, ~(uint64_t)(l4->line_size - 1));
    if (!co) return nullptr;
    if (co->pa == pa) return co;
    uint32_t member = L4Cache_sector_of(l4, pa);
    return co->line && (co->line->valid_sectors & (1u << member)) ? co : nullptr;
}

// Finds the first sector that must be written back and changes the line on the way: clean sectors
// before it lose their valid bit. With sector 0 clean, sector 1 dirty and mask 0b0011, the mask
// becomes 0b0010 and the answer is 2.
int L4Cache_do_castout(L4Cache *l4, CacheLine *line)
{
    const CacheCoreConfig &c = l4->config->core;
    for (uint32_t s = 0; s < c.sectors; s++) {
        if (!(line->valid_sectors & (1u << s))) continue;
        if (L4Cache_dirty(line[s].state)) return (int)s + 1;
        line->valid_sectors &= (uint8_t) ~(1u << s);
    }
    return 0;
}

void L4Cache_start_co(L4Cache *l4, L4CSlice *, CacheLine *line, CacheQEntry *entry, uint8_t tag)
{
    const CacheCoreConfig &c = l4->config->core;
    // Rebuilds the address from the directory. The tag keeps the address bits above tag_shift, set
    // index included: tag 0x40, shift 8, 128-byte sectors and member 1 give 0x4080.
    entry->pa = (line->tag << c.tag_shift) + (uint64_t)l4->sector_size * entry->member;
    entry->line = line;
    entry->state = line[entry->member].state;
    entry->scyc = tsim_now();
    entry->bus_tag = 0;
    (void)tag;
    Cache_q_start_job(entry, L4Cache_co_machine);
}

// Writes back the dirty sectors of one line, using a single queue entry that moves from sector to
// sector. While the link is set an install is waiting for the line, and the machine must clear the
// line of valid sectors before waking it.
void L4Cache_co_machine(CacheQEntry *entry)
{
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        const L4CConfig *c = l4->config;
        CacheLine *line = entry->line;
        uint32_t sectors = c->core.sectors;
        for (;;) {
            CacheLine *sector = line + entry->member;
            // 1.
            if (l4->edram)
                EDram_recv_lo_rd(l4->edram, entry, line);
            else
                L3Cache_data_read(slice->core, entry->pa, CACHE_OO_PORT);
            // 2.
            set_sector(line, entry->member, CSTATE_I);
            line->valid_sectors &= (uint8_t) ~(1u << entry->member);
            // The data has been read out, so with no sector left the install can take the line
            // while the write below is still on the bus. The cleared link also ends the sector
            // loop.
            if (!line->valid_sectors && entry->link) {
                job_set(entry->link->job, 0);
                entry->link = nullptr;
            }
            if (!l2cache_dataless && entry->data && sector->data)
                memcpy(entry->data, sector->data, l4->sector_size);
            // 3-4.
            if (c->data_offchip) take_path(l4->offchip_rd_free, c->rd_beats);
            // The entry was queued as a castout but goes out as a clean write, so
            // L4Cache_data_follows lets the data follow any response other than null or a retry.
            entry->breq = BREQ_WR_CLEAN;
            L4Cache_send_out_co(l4, entry);
            // 5. The line's next dirty sector, while an install waits.
            if (!entry->link) break;
            uint32_t next = entry->member + 1;
            for (; next < sectors; next++) {
                // The address advances for skipped sectors too, which keeps it in step with
                // `next`: going from sector 0 to a dirty sector 2 adds two sector sizes.
                entry->pa += l4->sector_size;
                if (!(line->valid_sectors & (1u << next))) continue;
                if (L4Cache_dirty(line[next].state)) break;
                line->valid_sectors &= (uint8_t) ~(1u << next);
            }
            if (next < sectors) {
                entry->member = (uint8_t)next;
                entry->state = line[next].state;
                continue;
            }
            // The remaining sectors were clean and have just been dropped, so the waiting install
            // may now reuse the line.
            job_set(entry->link->job, 0);
            entry->link = nullptr;
            break;
        }
        // 6.
        l4->stats->words[L4S_CO]++;
        l4->stats->words[L4S_CO + 1] += tsim_now() - entry->scyc;
        entry->line = nullptr;
        Cache_q_free(slice->coq, entry);
        counter_stop(wake);
    }
}

BusTrans *L4Cache_create_btrans(L4Cache *l4, uint16_t breq, uint64_t address, uint8_t tag)
{
    BusTrans *trans = Cache_create_btrans(l4->bus, l4->agent_id, breq, address, l4->sector_size, tag);
    // The assignment replaces whatever flags the creation set. The mark lets the units recognise
    // their own transactions and ignore castouts coming from an L4.
    trans->flags = L4BT_FROM_L4;
    return trans;
}

// Returns when the command has a combined response that is not a retry, with no limit on the
// attempts. The gate is held just while the command enters the port, so the unit's other commands
// can pass during the wait and the back-off.
void L4Cache_send_bus_cmd(L4Cache *l4, BusTrans *trans, uint32_t priority)
{
    const L4CConfig *c = l4->config;
    for (;;) {
        pgate_enter(l4->pbi.gate, priority);
        trans->start = tsim_now();
        port_send_ptr(l4->bus_ports->cmd_port, nullptr, trans);
        pgate_leave(l4->pbi.gate);
        // Sleeps until L4Cache_cresp_handler sets the transaction's job for one of the unit's own
        // commands.
        counter_stop(&trans->job->counter);
        if (!trans->retry) return;
        // The maximum is used as a bit mask on the random number: mask 31 and minimum 8 give 8 to
        // 39 L4 cycles, so colliding senders spread out.
        uint64_t cycles = (Fast_Rand() & c->max_retry_delay) + c->min_retry_delay;
        current_delay_ticks(cycles * L4Cache_cycle(l4));
        trans->flags |= BTRANS_RESENT;
    }
}

bool L4Cache_data_follows(const BusTrans *trans)
{
    if (trans->retry || trans->cresp == RESP_NULL) return false;
    return trans->breq != BREQ_CASTOUT || (trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK);
}

void L4Cache_send_out_co(L4Cache *l4, CacheQEntry *entry)
{
    L4Cache_write_back(l4, entry, BUS_PRIORITY_CASTOUT);
}

// Blocks until the data has left, or until the write turns out to need none. The caller's entry
// must hold the request, address, state and data beforehand, since the transaction is filled from
// it.
void L4Cache_write_back(L4Cache *l4, CacheQEntry *entry, uint32_t priority)
{
    if (!l4->bus) {
        // Without a bus the write goes straight to memory.
        if (!l2cache_dataless && entry->data)
            if (uint8_t *host = Cache_memory_host(l4->machine, entry->pa, l4->sector_size))
                memcpy(host, entry->data, l4->sector_size);
        return;
    }
    BusTrans *trans = L4Cache_create_btrans(l4, entry->breq, entry->pa, entry->bus_tag);
    if (!l2cache_dataless && entry->data && trans->data) memcpy(trans->data, entry->data, l4->sector_size);
    // A castout carries its line state in flag bits 4 to 7, where L4Cache_snoop_castout reads it
    // back: state 5 is stored as 0x50.
    if (entry->breq == BREQ_CASTOUT)
        trans->flags = (trans->flags & ~(uint64_t)0xF0) | ((uint64_t)(entry->state & 0xF) << 4);
    L4Cache_send_bus_cmd(l4, trans, priority);
    if (L4Cache_data_follows(trans)) {
        L3Cache_wait(l4->config->data2bus_delay);
        // Armed before the data is sent, because L4Cache_data_sent does the waking and its signal
        // must not come before this job is ready for it.
        L3Cache_arm();
        Bus_send_data(l4->bus_ports, trans, trans->size);
        L3Cache_sleep();
    }
    Cache_end_btrans(l4->bus, l4->agent_id, trans);
}

// The prefetch path: nothing in this system starts it.

void L4Cache_bg_kill_machine(void *argument)
{
    auto *entry = static_cast<CacheQEntry *>(argument);
    for (;;) {
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        BusTrans *kill = L4Cache_create_btrans(l4, BREQ_KILL, entry->pa, entry->bus_tag);
        L4Cache_send_bus_cmd(l4, kill, BUS_PRIORITY_READ);
        Cache_end_btrans(l4->bus, l4->agent_id, kill);
        l4->stats->words[L4S_BG_KILLS]++;
        counter_set(entry->aux_busy, 0);
        counter_stop(job_counter(tsim_active_job));
    }
}

void L4Cache_bus_load(L4Cache *l4, CacheQEntry *entry, int prefetch)
{
    if (!l4->bus) return;
    BusTrans *trans = L4Cache_create_btrans(l4, entry->breq, entry->pa, entry->bus_tag);
    if (prefetch) trans->flags |= L4BT_PREFETCH;
    entry->btrans = trans;
    const L4CConfig *c = l4->config;
    for (;;) {
        pgate_enter(l4->pbi.gate, BUS_PRIORITY_READ);
        trans->start = tsim_now();
        port_send_ptr(l4->bus_ports->cmd_port, nullptr, trans);
        pgate_leave(l4->pbi.gate);
        counter_stop(&trans->job->counter);
        if (!trans->retry) break;
        l4->stats->words[L4S_BUS_RETRIES]++;
        // A retried claim or RWITM gives up the state recorded in the entry before it is sent
        // again.
        if (entry->breq >= BREQ_RWITM && entry->breq <= BREQ_DCLAIMZ) entry->state = CSTATE_I;
        current_delay_ticks(((Fast_Rand() & c->max_retry_delay) + c->min_retry_delay) * L4Cache_cycle(l4));
        trans->flags |= BTRANS_RESENT;
    }
    if (!l2cache_dataless && entry->data && trans->data) memcpy(entry->data, trans->data, l4->sector_size);
    if (entry->breq >= BREQ_RWITM && entry->breq <= BREQ_DCLAIMZ && (trans->resp_flags & (0x02 | 0x10))) {
        if (!entry->aux_busy) entry->aux_busy = counter_new(tsim_current(), "l4_bk");
        // The counter goes up before the kill job is created or woken; the job lowers it when
        // finished, so the reverse order could leave it raised after the kill is over.
        counter_set(entry->aux_busy, 1);
        if (!entry->aux_job)
            entry->aux_job = job_new(tsim_current(), "l4_bk", L4Cache_bg_kill_machine, entry);
        else
            job_set(entry->aux_job, 0);
    }
    entry->btrans = nullptr;
    Cache_end_btrans(l4->bus, l4->agent_id, trans);
}

void L4Cache_prefetch_machine(CacheQEntry *entry)
{
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        uint64_t start = tsim_now();
        L4Cache_bus_load(l4, entry, 1);
        l4->stats->words[L4S_PF + 2] += tsim_now() - start;
        L3Cache_wait(l4->config->bus_trail_cycles);
        L4Cache_do_ci(l4, entry, 1, entry->breq);
        // The kill job still reads this entry, so the entry must not go back to the queue before
        // that job is done.
        if (entry->aux_busy) counter_sync(entry->aux_busy);
        l4->stats->words[L4S_PF]++;
        l4->stats->words[L4S_PF + 1] += tsim_now() - start;
        Cache_q_free(slice->pfq, entry);
        counter_stop(wake);
    }
}

bool L4Cache_is_own(const L4Cache *l4, const BusTrans *trans)
{
    return own(l4, trans);
}
