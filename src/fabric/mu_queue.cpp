// Memory request queues: the combined-response and reflect FIFOs, early-started reads with their
// confirmation and squash, the reorder queues with their bursts and conflict rules, and the
// reorder job that hands the next request of a queue set to the sequencer.
#include "fabric/bus.h"
#include "fabric/memory_unit.h"
#include "fabric/mu_xlate.h"
#include "kernel/gate.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

// Keeps a running count, sum and range. The FIFO callers sample before they count the new entry,
// the reorder queues after it.
void MU_occupancy_sample(ST_OCCUPANCY *o, int32_t value)
{
    // The first sample sets both bounds, so a zeroed minimum does not stick at 0.
    if (o->samples == 0 || value > o->maximum) o->maximum = value;
    if (o->samples == 0 || value < o->minimum) o->minimum = value;
    o->samples++;
    o->sum += (uint64_t)value;
}

MemQSet *MU_qset_of(MuModel *mu, const MuTrans *m)
{
    MemChannel *ch = &mu->channels[m->channel];
    MemPort *port = &ch->arrays[m->array].ports[m->port];
    return port->qset ? port->qset : &mu->qsets[0];
}

// ---------------------------------------------------------------------------------------------
// FIFOs

void MU_cresp_fifo_add(MuModel *mu, MuTrans *m)
{
    const uint64_t now = tsim_now();
    mu->stats.st[m->source][m->type].to_fifo += (int64_t)(now - m->created);
    MU_occupancy_sample(&mu->stats.cresp_fifo, (int32_t)mu->cresp_count);
    // The delay runs from the later of the request's own tick and now, so a stale tick cannot make
    // it due in the past.
    m->ready_tick = (m->ready_tick > now ? m->ready_tick : now) + mu->config->cl_to_rq_delay;
    MuTrans **at = &mu->cresp_head;
    MuTrans *before = nullptr;
    // The FIFO is sorted by ready tick; passing equal ticks too keeps arrival order among them.
    while (*at && (*at)->ready_tick <= m->ready_tick) {
        before = *at;
        at = &(*at)->qnext;
    }
    m->qnext = *at;
    *at = m;
    if (!m->qnext) mu->cresp_tail = m;
    (void)before;
    mu->cresp_count++;
    // Only a new head changes when the job must act next, so other inserts leave it waiting.
    if (mu->cresp_head == m) MU_job_wake(&mu->cresp_job, m->ready_tick);
}

// Appends at the tail without sorting, so requests leave in arrival order whatever their ticks.
void MU_reflect_fifo_add(MuModel *mu, MuTrans *m)
{
    mu->stats.st[m->source][m->type].to_fifo += (int64_t)(tsim_now() - m->created);
    MU_occupancy_sample(&mu->stats.reflect_fifo, (int32_t)mu->reflect_count);
    m->ready_tick += mu->config->spec_to_rq_delay;
    m->qnext = nullptr;
    if (mu->reflect_tail)
        mu->reflect_tail->qnext = m;
    else
        mu->reflect_head = m;
    mu->reflect_tail = m;
    mu->reflect_count++;
    if (mu->reflect_head == m) MU_job_wake(&mu->reflect_job, m->ready_tick);
}

namespace
{

// m must be in the list: the walk has no end test. Returns it unlinked.
MuTrans *cresp_take(MuModel *mu, MuTrans *m)
{
    MuTrans **at = &mu->cresp_head;
    MuTrans *prev = nullptr;
    while (*at != m) {
        prev = *at;
        at = &(*at)->qnext;
    }
    *at = m->qnext;
    if (mu->cresp_tail == m) mu->cresp_tail = prev;
    m->qnext = nullptr;
    mu->cresp_count--;
    return m;
}

// Searches the list, and the result tells the caller whether m was there; MU_squash_spec_read uses
// it as a membership test.
bool reflect_remove(MuModel *mu, MuTrans *m)
{
    MuTrans *prev = nullptr;
    for (MuTrans *x = mu->reflect_head; x; prev = x, x = x->qnext) {
        if (x != m) continue;
        if (prev)
            prev->qnext = x->qnext;
        else
            mu->reflect_head = x->qnext;
        if (mu->reflect_tail == x) mu->reflect_tail = prev;
        x->qnext = nullptr;
        mu->reflect_count--;
        return true;
    }
    return false;
}

} // namespace

// Moves due requests into the reorder queues. A request whose queue is full is passed over, so it
// does not hold up requests bound for other queues.
void MU_cresp_fifo_func(void *unit)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    MuJob *self = &mu->cresp_job;
    for (;;) {
        if (!mu->cresp_head) {
            MU_job_sleep(self);
            continue;
        }
        MU_job_wait_until(self, mu->cresp_head->ready_tick);
        const uint64_t now = tsim_now();
        uint32_t moved = 0;
        bool any = true;
        // Each pass restarts at the head because the move unlinked an entry. It ends at the
        // per-tick limit or when no due entry finds a slot.
        while (any && moved < mu->config->cl2rq_speed) {
            any = false;
            for (MuTrans *m = mu->cresp_head; m && m->ready_tick <= now; m = m->qnext) {
                MemQSet *set = MU_qset_of(mu, m);
                const bool internal = m->source == MU_SRC_MCACHE || m->source == MU_SRC_XU;
                MemQ *q = &set->q[internal ? MQ_INTERNAL : m->direction ? MQ_WRITE : MQ_READ];
                // The slot taken here stays with the request until it leaves its reorder queue,
                // where gate_leave gives it back.
                if (!gate_try(q->gate)) continue;
                cresp_take(mu, m);
                m->ready_tick = now;
                mu->stats.st[m->source][m->type].to_reorderq += (int64_t)(now - m->created);
                if (internal)
                    MU_start_internal(mu, set, m);
                else if (m->direction)
                    MU_start_write(mu, set, m);
                else
                    MU_start_read(mu, set, m);
                moved++;
                any = true;
                break;
            }
        }
        // With the next entry due later, the wait at the loop top is enough. Otherwise pause a
        // unit tick, so that the move limit holds and full queues are not polled without time
        // passing.
        if (mu->cresp_head && mu->cresp_head->ready_tick > now) continue;
        MU_job_wait_until(self, now + (mu->config->unit_tick ? mu->config->unit_tick : 1));
    }
}

// Strictly in order: a full target queue blocks the job, and later entries wait behind the head.
void MU_reflect_fifo_func(void *unit)
{
    MuModel *mu = static_cast<MuModel *>(unit);
    MuJob *self = &mu->reflect_job;
    const MuConfig *c = mu->config;
    uint32_t moved = 0;
    for (;;) {
        MuTrans *m = mu->reflect_head;
        if (!m) {
            MU_job_sleep(self);
            continue;
        }
        MU_job_wait_until(self, m->ready_tick);
        // Read the head again, as other jobs ran during the wait; one that is not due yet sends
        // the loop back to waiting.
        m = mu->reflect_head;
        if (!m || m->ready_tick > tsim_now()) continue;
        MemQSet *set = MU_qset_of(mu, m);
        // Confirmed reads go to the read queue; unconfirmed ones go to the speculative queue
        // unless it has no size.
        const bool to_read = m->ready || c->specq_size == 0;
        MemQ *q = &set->q[to_read ? MQ_READ : MQ_SPEC];
        if (!gate_try(q->gate)) {
            const uint64_t from = tsim_now();
            gate_enter(q->gate);
            mu->stats.reflect_stalls++;
            mu->stats.reflect_stall_time += (int64_t)(tsim_now() - from);
            MU_job_wait_until(self, tsim_now() + c->rq_turnaround_time);
        }
        m = mu->reflect_head;
        reflect_remove(mu, m);
        // Squashed while it was the head. The gate slot goes back unused, and MU_mtrans_done
        // deletes the request, since the squash also set ready.
        if (m->source == MU_SRC_NONE) {
            gate_leave(q->gate);
            MU_mtrans_done(mu, m);
        } else {
            const uint64_t now = tsim_now();
            m->ready_tick = now;
            mu->stats.st[m->source][m->type].to_reorderq += (int64_t)(now - m->created);
            if (m->ready || c->specq_size == 0)
                MU_start_read(mu, set, m);
            else
                MU_start_spec(mu, set, m);
        }
        if (++moved >= c->cl2rq_speed) {
            moved = 0;
            MU_job_wait_until(self, tsim_now() + (c->unit_tick ? c->unit_tick : 1));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reorder queues

namespace
{

void link_before(MemQ *q, MuTrans *at, MuTrans *m)
{
    // Insert m before `at` (toward the front); at == null appends at the front.
    if (!at) {
        m->qnext = q->front; // qnext: toward the back
        m->qprev = nullptr;
        if (q->front)
            q->front->qprev = m;
        else
            q->back = m;
        q->front = m;
        return;
    }
    // m goes directly behind `at`, on the side toward the back.
    m->qnext = at->qnext;
    m->qprev = at;
    if (at->qnext)
        at->qnext->qprev = m;
    else
        q->back = m;
    at->qnext = m;
}

// Walks from the back and places m behind the first entry whose priority is not lower.
void place(MemQ *q, MuTrans *m, bool write)
{
    // With priorities 4, 2, 2 from the front, a new 3 passes both 2s and lands behind the 4, while
    // a new 2 goes to the back. A new write does not pass a write whose data transfer has begun.
    MuTrans *at = q->back;
    while (at && at->qpriority < m->qpriority && !(write && at->channel_data))
        at = at->qprev;
    link_before(q, at, m);
}

} // namespace

void MemQ_Insert_Read(MemQ *q, MuTrans *m)
{
    // Callers must hold a gate slot before inserting, so a full queue here is an accounting error
    // and not a reason to wait.
    if (q->count >= q->capacity) sim_panic("MemQ is full.");
    // The mask picks the priority bits this queue honours; with mask 0 all entries compare equal
    // and it is a plain FIFO.
    m->qpriority = m->priority & q->mask;
    place(q, m, false);
    q->count++;
    MU_occupancy_sample(&q->occupancy, q->count);
}

void MemQ_Insert_Write(MemQ *q, MuTrans *m)
{
    if (q->count >= q->capacity) sim_panic("MemQ is full.");
    m->qpriority = m->priority & q->mask;
    place(q, m, true);
    q->count++;
    MU_occupancy_sample(&q->occupancy, q->count);
}

// m must be in q. The set's count and the gate slot are left alone, so callers that take the
// request out for good adjust both.
void MemQ_Remove(MemQ *q, MuTrans *m)
{
    if (m->qprev)
        m->qprev->qnext = m->qnext;
    else
        q->front = m->qnext;
    if (m->qnext)
        m->qnext->qprev = m->qprev;
    else
        q->back = m->qprev;
    m->qnext = m->qprev = nullptr;
    q->count--;
}

// Places m again after its priority changed. With fewer than two entries or no priority bits
// nothing could move, and a write whose data transfer has begun keeps its place.
static void reorder(MemQ *q, MuTrans *m, bool write)
{
    if (q->count < 2 || q->mask == 0) return;
    if (write && m->channel_data) return;
    MemQ_Remove(q, m);
    // Undo the decrement in MemQ_Remove, as place does not count.
    q->count++;
    m->qpriority = m->priority & q->mask;
    place(q, m, write);
}

void MemQ_Reorder_Read(MemQ *q, MuTrans *m)
{
    reorder(q, m, false);
}

void MemQ_Reorder_Write(MemQ *q, MuTrans *m)
{
    reorder(q, m, true);
}

// Finds the entry nearest the front that overlaps the half-open range. A search at 0x100 for 0x80
// bytes misses an entry at 0x180 but hits one at 0x17f.
MuTrans *MemQ_Search(MemQ *q, uint64_t address, uint32_t size)
{
    for (MuTrans *m = q->front; m; m = m->qnext)
        if (m->address < address + size && address < m->address + m->size) return m;
    return nullptr;
}

int MemQ_Lookup(MemQ *q, MuTrans *m)
{
    for (MuTrans *x = q->front; x; x = x->qnext)
        if (x == m) return 1;
    return 0;
}

// Common entry to a reorder queue. It takes no gate slot itself, so the caller must already hold
// one for this queue.
static void enter_set(MuModel *mu, MemQSet *set, MuTrans *m, uint32_t which)
{
    const MuConfig *c = mu->config;
    // An empty set charges the bypass delay, so the count is tested before it goes up.
    m->ready_tick += set->count ? c->reorderq_delay : c->rq_bypass_delay;
    m->ready_tick = MU_round_up(m->ready_tick, c->pin_tick);
    set->count++;
    m->qset = set;
    m->queue = (int8_t)which;
    if (which == MQ_WRITE)
        MemQ_Insert_Write(&set->q[which], m);
    else
        MemQ_Insert_Read(&set->q[which], m);
    MemChannel *ch = &mu->channels[m->channel];
    const uint64_t cmd = *ch->cmd_ptr;
    // Wake no earlier than the channel's command pointer, since the channel takes no new command
    // before that.
    MU_job_wake(set->job, m->ready_tick > cmd ? m->ready_tick : cmd);
}

void MU_start_read(MuModel *mu, MemQSet *set, MuTrans *m)
{
    enter_set(mu, set, m, MQ_READ);
}

void MU_start_write(MuModel *mu, MemQSet *set, MuTrans *m)
{
    // The write half of a read-modify-write is raised, so it can pass ordinary writes if the
    // queue's mask keeps that bit.
    if (m->type == MU_RMW) m->priority |= MU_PRI_RAISED;
    enter_set(mu, set, m, MQ_WRITE);
}

void MU_start_spec(MuModel *mu, MemQSet *set, MuTrans *m)
{
    enter_set(mu, set, m, MQ_SPEC);
}

void MU_start_internal(MuModel *mu, MemQSet *set, MuTrans *m)
{
    enter_set(mu, set, m, MQ_INTERNAL);
}

// Undoes enter_set for a read still waiting: queue link, gate slot, set count and queue mark.
// Returns 0 and changes nothing if the request is not in the queue used for unconfirmed reads.
int MU_remove_spec(MuModel *mu, MemQSet *set, MuTrans *m)
{
    const uint32_t which = mu->config->specq_size ? MQ_SPEC : MQ_READ;
    MemQ *q = &set->q[which];
    if (!MemQ_Lookup(q, m)) return 0;
    MemQ_Remove(q, m);
    gate_leave(q->gate);
    set->count--;
    m->queue = -1;
    return 1;
}

void MU_confirm_spec_read(MuModel *mu, BusTrans *t, uint16_t)
{
    MuTrans *m = MU_cmd_list_search_by_srcptr(mu, t);
    if (!m) sim_panic("MU_confirm_spec_read: no matched transaction.");
    // Confirmation alone does not make a read-modify-write ready: flag bit 13 must be set as well
    // before the merge may go ahead.
    if (m->type == MU_RMW) {
        t->flags |= 1ull << 12;
        if (t->flags & (1ull << 13)) {
            m->ready = 1;
            MU_RMW_data_arrived(mu, m);
        }
        return;
    }
    m->ready = 1;
    // DRAM finished first and MU_mtrans_done left the request parked, so it is completed now.
    if (m->dram_done) MU_mtrans_done(mu, m);
}

// Cancels an early read wherever it stands: in translation, in the reflect FIFO, in a reorder
// queue, or past them. Clearing the source first makes later completion steps drop it without
// answering the bus.
void MU_squash_spec_read(MuModel *mu, BusTrans *t, uint16_t)
{
    MuTrans *m = MU_cmd_list_search_by_srcptr(mu, t);
    if (!m) sim_panic("MU_squash_spec_read: no matched transaction.");
    m->source = MU_SRC_NONE;
    m->origin = nullptr;
    m->ready = 1;
    if (MU_xlate_remove(mu, m)) {
        MU_cmd_list_delete(mu, m);
        return;
    }
    // The head is left in place because the reflect job may be blocked on a gate on its behalf and
    // reads the head again afterwards.
    if (mu->reflect_head != m && reflect_remove(mu, m)) {
        MU_cmd_list_delete(mu, m);
        return;
    }
    if (m->queue >= 0 && MU_remove_spec(mu, m->qset, m)) {
        MU_cmd_list_delete(mu, m);
        return;
    }
    if (mu->reflect_head == m) return; // the reflect job completes it
    // The access can no longer be recalled. If DRAM has not finished, the request stays, and its
    // completion deletes it because the source is now MU_SRC_NONE.
    mu->stats.early_wasted++;
    if (m->dram_done) {
        // The finished read half had taken an output buffer slot in MU_RMW_dram_done.
        if (m->type == MU_RMW && mu->outq_count) mu->outq_count--;
        MU_cmd_list_delete(mu, m);
    }
}

// ---------------------------------------------------------------------------------------------
// Selection

namespace
{

// A conflict counts only while the older request is unreleased, not in service, and still has the
// creation tick saved in the record. A request object reused with another tick therefore blocks
// nobody.
bool live(const MuConflict *r)
{
    return !r->older->released && r->older->created == r->created && !r->older->in_service;
}

void free_conflicts(MuModel *mu, MuTrans *m)
{
    for (MuConflict *r = m->conflicts; r;) {
        MuConflict *next = r->next;
        FastMalloc_Put(mu->conflict_pool, r);
        r = next;
    }
    m->conflicts = m->conflicts_tail = nullptr;
}

// Once no record is live, the whole list is freed, so pointers into it must not be kept past a
// false result. A request that reaches the sequencer with conflicts left was let through by the
// bypass in eligible.
bool blocked(MuModel *mu, MuTrans *m)
{
    if (!m->conflicts) return false;
    for (MuConflict *r = m->conflicts; r; r = r->next)
        if (live(r)) return true;
    free_conflicts(mu, m);
    return false;
}

// The paired set's deferred write burst takes over when this set's burst ends.
void paired_handover(MemQSet *set)
{
    MemQSet *p = set->paired;
    if (p && p->deferred_writes) {
        p->do_writes = p->deferred_writes;
        p->do_reads = 0;
        p->deferred_writes = 0;
    }
}

void end_write_burst(MuModel *mu, MemQSet *set)
{
    set->do_writes = 0;
    set->do_reads = mu->config->reads_bundled;
    paired_handover(set);
}

// If the paired set is already in a write burst, this one is only noted; paired_handover starts it
// when the other ends.
void start_write_burst(MemQSet *set, int32_t n)
{
    if (set->paired && set->paired->do_writes > 0) {
        set->deferred_writes = n;
        return;
    }
    set->do_writes = n;
    set->do_reads = 0;
    set->deferred_writes = 0;
}

// The request blocking `m` at the front of its queue gets raised and served next.
void push_blocker(MuModel *mu, MemQSet *set, MuTrans *m)
{
    const MuConfig *c = mu->config;
    MuTrans *r = nullptr;
    // Follows the first conflict of each request to the end of the chain, for raising a request
    // that is itself blocked would not help. `first` is used only after blocked() has kept the
    // list.
    for (MuTrans *x = m; x && x->conflicts;) {
        MuConflict *first = x->conflicts;
        if (!blocked(mu, x)) break;
        r = first->older;
        x = r;
    }
    if (!r) return;
    r->priority |= MU_PRI_BLOCKS;
    if (r->direction) {
        if (set->do_writes <= 0) {
            // With 8 buffers, 3 of them free, and writes_bundled at 4, 5 are in use and the burst
            // is 4. With none in use it is still 1, so the blocker can go.
            int32_t used =
                c->hub_wr_buffers - mu->channels[r->channel].arrays[r->array].ports[r->port].free_wr_buffers;
            int32_t n = used >= 1 ? (used < c->writes_bundled ? used : c->writes_bundled) : 1;
            set->do_writes = n;
            set->do_reads = 0;
            set->deferred_writes = 0;
        }
        if (r->qset == set && r->queue == MQ_WRITE) MemQ_Reorder_Write(&set->q[MQ_WRITE], r);
    } else {
        if (set->do_reads <= 0) {
            int32_t q = set->q[MQ_READ].count + set->q[MQ_SPEC].count;
            set->do_reads = q < c->reads_bundled ? q : c->reads_bundled;
            set->do_writes = 0;
            paired_handover(set);
        }
        if (r->qset && r->queue >= 0) MemQ_Reorder_Read(&r->qset->q[r->queue], r);
    }
}

// Returns the first request from the front that can be issued now. It may also raise a blocker or
// end a write burst, so a call that returns null can still change the set.
MuTrans *eligible(MuModel *mu, MemQSet *set, uint32_t which, uint64_t now)
{
    const MuConfig *c = mu->config;
    MemQ *q = &set->q[which];
    for (MuTrans *m = q->front; m; m = m->qnext) {
        // A request that is not due ends the search, so those behind it do not overtake it.
        if (m->ready_tick > now) return nullptr;
        if (blocked(mu, m)) {
            MuConflict *r = m->conflicts;
            // A ready read with a single conflict, on a ready write of equal size, may go despite
            // it. Its conflict record stays, which tells MU_sequencer to take the data from that
            // write.
            if (c->raw_bypass && r && !r->next && m->direction == 0 && m->type == MU_READ &&
                r->older->direction && r->older->size == m->size && r->older->ready && m->ready)
                return m;
            if (m == q->front) push_blocker(mu, set, m);
            if (c->reorder_policy == MU_POLICY_FIFO) return nullptr;
            continue;
        }
        MemChannel *ch = &mu->channels[m->channel];
        (void)ch;
        // Reads, and writes with no channel time left, need only a DRAM check at the tick the
        // command would arrive. Without wr_data_first, writes with unsent data qualify too.
        if (m->direction == 0 || m->channel_time == 0 || !c->wr_data_first) {
            uint64_t t = now + c->min_wr_data_frame + m->channel_latency;
            if (MU_dram_available(mu, m, t, m->direction).ok) return m;
            if (c->reorder_policy == MU_POLICY_FIFO) return nullptr;
            continue;
        }
        // The write still has data to send. Ending the burst lets reads use the time meanwhile.
        if (m == q->front) end_write_burst(mu, set);
        return nullptr;
    }
    return nullptr;
}

} // namespace

// Internal requests come first, then writes in a burst or with no reads queued, then reads. The
// burst counters change here, but the caller takes the request out of its queue.
MuTrans *MU_get_a_req(MuModel *mu, MemQSet *set, int *kind, uint64_t now)
{
    const MuConfig *c = mu->config;
    if (set->count == 0) return nullptr;
    if (set->q[MQ_INTERNAL].count) {
        if (MuTrans *x = eligible(mu, set, MQ_INTERNAL, now)) {
            *kind = x->direction ? 1 : 0;
            return x;
        }
    }
    if (set->q[MQ_WRITE].count == 0 && set->do_writes > 0) {
        set->do_writes = 0;
        paired_handover(set);
    }
    if (set->q[MQ_WRITE].count &&
        (set->do_writes > 0 || (set->q[MQ_READ].count == 0 && set->q[MQ_SPEC].count == 0))) {
        MuTrans *w = eligible(mu, set, MQ_WRITE, now);
        if (!w) return nullptr;
        *kind = 1;
        // A burst of 2 returns here at 2, leaving 1; the next write fails the test and ends the
        // burst. A write served outside a burst ends it too, which gives reads the next turn.
        if (set->do_writes-- >= 2) return w;
        end_write_burst(mu, set);
        return w;
    }
    MuTrans *r = eligible(mu, set, MQ_READ, now);
    MuTrans *s = eligible(mu, set, MQ_SPEC, now);
    MuTrans *m = r;
    *kind = 0;
    // On equal priority the read queue wins over the speculative one.
    if (s && (!r || s->qpriority > r->qpriority)) {
        m = s;
        *kind = 3;
    }
    if (!m) return nullptr;
    // The last read of a bundle starts a write burst; a read served outside a bundle opens a new
    // one and is not counted in it.
    if (set->do_reads > 0) {
        if (--set->do_reads == 0) {
            if (set->do_writes < 1) start_write_burst(set, c->writes_bundled);
        }
    } else {
        set->do_writes = 0;
        set->do_reads = c->reads_bundled;
        paired_handover(set);
    }
    return m;
}

// Serves one queue set, or with per-port queues the array of sets starting at home, taking turns.
// When nothing can be issued, the channel time goes to write data.
void MU_reorderq_func(void *argument)
{
    MemQSet *home = static_cast<MemQSet *>(argument);
    MuModel *mu = home->unit;
    const MuConfig *c = mu->config;
    MuJob *self = home->job;
    // The turn wraps with a mask, so the port count must be a power of two.
    const uint32_t P = c->per_port_reorderq ? c->ports_per_array : 1;
    MemQSet *sets = home;
    uint32_t turn = 0;
    for (;;) {
        uint32_t queued = 0;
        for (uint32_t i = 0; i < P; i++)
            queued += sets[i].count;
        if (!queued) {
            MU_job_sleep(self);
            mu->stats.slept_pin_cycles += (int64_t)(tsim_now() - self->slept_since);
            continue;
        }
        const uint64_t now = tsim_now();
        int kind = 0;
        MemQSet *set = &sets[turn];
        MuTrans *m = MU_get_a_req(mu, set, &kind, now);
        if (!m && P > 1) {
            turn = (turn + 1) & (P - 1);
            set = &sets[turn];
            m = MU_get_a_req(mu, set, &kind, now);
        }
        if (m && (!c->en_cmd_throttling || MuNumInRing < c->cmds_per_throt_window)) {
            m->ready_tick = now;
            MemQ *q = &set->q[m->queue];
            MemQ_Remove(q, m);
            set->count--;
            gate_leave(q->gate);
            m->queue = -1;
            // The read half of a read-modify-write is not marked in service, as that would end the
            // conflicts of requests waiting on it.
            if (!(m->type == MU_RMW && m->direction == 0 && !m->dram_done)) m->in_service = 1;
            MU_sequencer(mu, set, m);
            if (P > 1) turn = (turn + 1) & (P - 1);
            continue;
        }
        MemChannel *ch = &mu->channels[set->first_port ? set->first_port->array->channel->number : 0];
        // A frame that carried write data occupies the command channel, so the command pointer
        // moves on by one frame.
        if (MU_fill_frame(mu, ch, now, (int64_t)c->channel_frame_bits)) {
            mu->stats.frames[MU_FRAME_DATA]++;
            *ch->cmd_ptr = now + c->min_wr_data_frame;
            MU_job_wait_until(self, *ch->cmd_ptr);
        } else {
            mu->stats.unused_pin_cycles += (int64_t)(c->unit_tick ? c->unit_tick : 1);
            // The wait is at least 1, or the loop would spin without time advancing.
            MU_job_wait_until(self, now + (c->rq_idle_pin_cycles ? c->rq_idle_pin_cycles : 1));
        }
    }
}
