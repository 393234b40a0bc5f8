// Issue queues: insertion, the wake and ready lists, select with its fallbacks and the bypass
// ring, the write-back port rings, the result signals and the queue flushes.
#include "core/issue_queue.h"

#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/lsu.h"
#include "core/reg_reader.h"
#include "decode/instr_info.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"

namespace
{

// The simulator's current tick; all times in this code are in such ticks, not in cycles.
uint64_t now_of(const IssueQ *iq)
{
    return iq->core->tsim->now;
}

// A configured zero counts as one tick, so code that adds or subtracts a cycle never works with a
// length of zero.
uint64_t cycle_of(const CCoreConfig *config)
{
    return config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

// A count in the bucket the IOP was fetched in (else its thread's current one).
void count_iop(const IOPDesc *iop, int index)
{
    CThreadStats *bucket = iop->stats ? iop->stats : iop->cthread ? iop->cthread->cur_stats : nullptr;
    if (bucket) bucket->counter[index]++;
}

// An operation flagged both load and store does not count as a load here. is_load_result below
// looks at II_LOAD alone.
bool is_load(const IOPDesc *iop)
{
    return iop->row && (iop->row->class_flags & II_LOAD) && !(iop->row->class_flags & II_STORE);
}

// The row's latency in ticks (at least one cycle).
uint64_t row_latency(const IOPDesc *iop, uint64_t T)
{
    // A row with latency 0, or no row at all, yields T, so L - T in issue() cannot underflow.
    uint64_t latency = iop->row ? iop->row->latency : 0;
    return latency > T ? latency : T;
}

// Sources still missing; a dual-issued store's data does not hold back its main entry.
uint32_t waiting_sources(const IOPDesc *iop)
{
    uint32_t waiting = iop->src_waiting;
    if (iop->dual_issue) waiting &= ~SRC_S3;
    return waiting;
}

// The running job is left alone: the value its own pass returns sets its next turn.
void wake_job_at(job_s *job, uint64_t tick)
{
    if (job && job != tsim_active_job) job_schedule_to(job, tick);
}

// Takes the head of the free list; an empty list is fatal. The sequence number is copied because
// the IOP descriptor may come to stand for another instruction, and later checks compare the copy
// with the descriptor.
IssueQElm *elm_alloc(IssueQ *iq, IOPDesc *iop)
{
    IssueQElm *e = iq->free;
    if (!e) VANTOR_PANIC(iop, "IssueQ_insert: no more tags left.");
    iq->free = e->next;
    *e = IssueQElm{};
    e->iq = iq;
    e->iop = iop;
    e->iop_seq = iop->sequence_number;
    e->state = IQE_ALLOCATED;
    return e;
}

} // namespace

// Entries must be appended in program order for each thread: IssueQ_flush walks back from the tail
// and stops at the thread's first entry older than the flush point.
void IssueQ_order_append(IssueQ *iq, IssueQElm *e)
{
    e->next = nullptr;
    e->prev = iq->order_tail;
    if (iq->order_tail)
        iq->order_tail->next = e;
    else
        iq->order_head = e;
    iq->order_tail = e;
    e->in_queue = 1;
}

namespace
{

void order_unlink(IssueQ *iq, IssueQElm *e)
{
    if (e->prev)
        e->prev->next = e->next;
    else
        iq->order_head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        iq->order_tail = e->prev;
    e->next = e->prev = nullptr;
    e->in_queue = 0;
}

// Unlinks e from a doubly linked sorted list through link/link_prev.
void list_unlink(IssueQElm *&head, IssueQElm *&tail, IssueQElm *e)
{
    if (e->link_prev)
        e->link_prev->link = e->link;
    else
        head = e->link;
    if (e->link)
        e->link->link_prev = e->link_prev;
    else
        tail = e->link_prev;
    // Clearing the links means a loop that removes entries must fetch its next element before the
    // removal, as the flushes do.
    e->link = e->link_prev = nullptr;
}

// With no `at` the entry becomes the new head; otherwise it goes directly behind `at`. The caller
// picks `at` so that the list stays sorted.
void list_insert_after(IssueQElm *&head, IssueQElm *&tail, IssueQElm *at, IssueQElm *e)
{
    e->link_prev = at;
    e->link = at ? at->link : head;
    if (e->link)
        e->link->link_prev = e;
    else
        tail = e;
    if (at)
        at->link = e;
    else
        head = e;
}

// The flush point is inclusive: with seq 50, entries 50 and 51 go and 49 stays. A freed element
// has no IOP and never matches.
bool belongs(const IssueQElm *e, const CThreadState *thread, uint64_t seq)
{
    return e->iop && e->iop->cthread == thread && e->iop_seq >= seq;
}

// A flushed entry that no list holds any more: its credit goes back, and it is freed unless a
// lane still holds it or the releaser owns it.
void drop_flushed(IssueQ *iq, IssueQElm *e)
{
    if (e->in_queue) order_unlink(iq, e);
    // Clearing the mark together with the release keeps a credit from going back twice, since
    // IssueQ_remove tests the same mark. A flush uses its own reuse delay, separate from that of a
    // normal removal.
    if (e->marks & IQM_CREDIT) {
        e->marks &= (uint8_t)~IQM_CREDIT;
        uint32_t half = e->state & IQE_HALF;
        if (iq->occupancy[half]) iq->occupancy[half]--;
        tagcount_release(iq->not_full[half], 1, iq->config->delay[CD_iq_flush2use_delay]);
    }
    // The element stays allocated; the extra state bit tells the releaser that the entry was
    // flushed meanwhile.
    if (e->state & IQE_RELEASING) {
        e->state |= IQE_FLUSHED_RELEASING;
        return;
    }
    if (e->lane) return;
    IssueQueueElms_free(e);
}

ExecuteQ *lane_of(const IssueQ *iq, const IOPDesc *iop)
{
    return &iq->core->execute_q[iop->first_lane];
}

} // namespace

// Ticks from select to execute on this lane. issue() adds it to get the execute tick, and the
// wake-up code subtracts it to find when select must see the entry.
uint64_t ExecuteQ_to_ex(const ExecuteQ *lane)
{
    return lane->to_ex;
}

// The allocated bit catches a double free. The caller must first take the entry off the order,
// wake and ready lists, because nothing here unlinks it.
void IssueQueueElms_free(IssueQElm *e)
{
    if (!(e->state & IQE_ALLOCATED)) VANTOR_PANIC(e->iop, "IssueQueueElms_free: already free'd");
    IssueQ *iq = e->iq;
    IOPDesc *iop = e->iop;
    // The IOP's pointers are cleared only while the descriptor still holds the same instruction;
    // otherwise they belong to a newer one.
    if (iop && iop->sequence_number == e->iop_seq) {
        if (iop->iq_elm == e) iop->iq_elm = nullptr;
        if (iop->iq_elm2 == e) iop->iq_elm2 = nullptr;
    }
    e->state = 0;
    e->marks = 0;
    e->lane = nullptr;
    e->iop = nullptr;
    // The free list reuses `next`, which also links the order list, so freeing an entry still in
    // the queue would break that list.
    e->next = iq->free;
    iq->free = e;
}

// Puts the IOP on the order list, charges a queue slot if it takes one, and then sends it down one
// of two paths: the bypass ring, or the wake list once its sources are known.
void IssueQ_insert(IOPDesc *iop)
{
    IssueQ *iq = iop->iq;
    CCoreConfig *config = iq->config;
    uint64_t now = now_of(iq), T = cycle_of(config);
    IssueQElm *e = elm_alloc(iq, iop);
    iop->iq_elm = e;
    iop->inserted |= 1;
    e->op_bit = 1u << iop->op_type;
    // With eo_split 1 the low bit of the group slot picks the half: slot 2 goes to half 0, slot 3
    // to half 1. With eo_split 0 everything lands in half 0.
    e->state |= (uint8_t)(iop->group_slot & iq->eo_split & 1);
    // Kind decides what issue() wakes: kind 0 may signal all its results, kind 1 at most the
    // loaded value.
    e->kind = iop->iid > 0 || iop->exceptions ? 1 : 0;
    IssueQ_order_append(iq, e);
    if (iop->takes_iq_slot) {
        e->marks |= IQM_CREDIT;
        uint32_t half = e->state & IQE_HALF;
        iq->occupancy[half]++;
        // Insertion does not wait for a slot, so one must be available by now; failing to get it
        // is fatal.
        if (!tagcount_try(iq->not_full[half], 1)) VANTOR_PANIC(iop, "IssueQ_insert: no more tags left.");
        if (iop->stats && iq->number < 8)
            CThreadStats_sample(iop->stats->hist_iq[iq->number], iq->occupancy[0] + iq->occupancy[1],
                                config->iq_config[iq->number].size + 1);
    }
    if (iop->is_bypass && iq->bypass_mask) {
        // The tick at which a bypass entry is due. With stages 12, T 4 and insertion at tick 100
        // it is 108: the pass at 104 may already take it as one cycle early, the pass at 108 takes
        // it on time, and the pass at 112 retires it to the normal path.
        e->bypass_tick = now + (uint64_t)iq->stages - T;
        iq->bypass_iops[iq->bypass_tail] = e;
        iq->bypass_tail = (uint16_t)((iq->bypass_tail + 1) & iq->bypass_mask);
        // The select job may be asleep on readyq_free or skipping parked turns, so both kinds of
        // waiting are cut short.
        if (iq->readyq_free) counter_reset_to(iq->readyq_free, now + T);
        job_park_shorten(iq->select_job, now);
        return;
    }
    iop->is_bypass = 0;
    // An entry with missing sources stays on the order list alone until a later call schedules its
    // wake-up.
    if (!waiting_sources(iop)) IssueQ_schedule_wakeup(iq, e, iop);
}

// Gives up the queue slot. With `free` 0 the element itself stays allocated, which issue() needs
// because the lane goes on using it.
void IssueQ_remove(IssueQ *iq, IssueQElm *e, int free)
{
    if (e->state & IQE_RELEASING) VANTOR_PANIC(e->iop, "IssueQ_remove: being released already.");
    if (e->in_queue) order_unlink(iq, e);
    if (e->marks & IQM_CREDIT) {
        e->marks &= (uint8_t)~IQM_CREDIT;
        uint32_t half = e->state & IQE_HALF;
        if (iq->occupancy[half]) iq->occupancy[half]--;
        tagcount_release(iq->not_full[half], 1, iq->config->delay[CD_iq_comp2use_delay]);
    }
    if (free) IssueQueueElms_free(e);
}

// Wakes the entry early enough to reach execute at its time stamp: time stamp 120 and a lead of 16
// give tick 104. A stamp not beyond the lead gives 0, which means ready at once.
void IssueQ_schedule_wakeup(IssueQ *iq, IssueQElm *e, IOPDesc *iop)
{
    uint64_t lead = ExecuteQ_to_ex(lane_of(iq, iop));
    uint64_t tick = iop->time_stamp > lead ? iop->time_stamp - lead : 0;
    IssueQ_wakeq_insert(e, tick);
    // A dual-issued store gets its data entry here, once: a set iq_elm2 shows that it already
    // exists.
    if (iop->dual_issue && !iop->iq_elm2 && !IOP_store_data_captured(iop)) IssueQ_issue_data(iop, tick);
}

// Makes the second element of a dual-issued store. It joins neither the order list nor the slot
// count, so only the wake and ready lists, and later a lane, hold it. Kind 1 keeps its issue from
// signalling the store's results.
void IssueQ_issue_data(IOPDesc *iop, uint64_t tick)
{
    IssueQ *iq = iop->iq;
    if (!iq) return;
    IssueQElm *e = elm_alloc(iq, iop);
    e->marks = IQM_DATA;
    e->kind = 1;
    e->op_bit = 1u << futype2stdtype[iop->data_fu % CORE_NUM_FU_TYPES];
    iop->iq_elm2 = e;
    IssueQ_wakeq_insert(e, tick);
}

// ---------------------------------------------------------------------------------------------
// Wake and ready lists

void IssueQ_wakeq_insert(IssueQElm *e, uint64_t tick)
{
    // An entry that holds a lane has been issued and must not be queued again; issue() therefore
    // clears the lane before it sends a rejected entry back here.
    if (!e || e->lane) return;
    IssueQ *iq = e->iq;
    uint64_t now = now_of(iq);
    e->tick = tick;
    if (e->iop) e->iop->wake_tick = tick;
    // It must leave the ready list first, because inserting it there a second time is fatal.
    if (e->state & IQE_IN_READYQ) IssueQ_readyq_remove(iq, e);
    if (tick <= now) {
        if (e->state & IQE_IN_WAKEQ) IssueQ_wakeq_remove(iq, e);
        IssueQ_readyq_insert(iq, e);
        return;
    }
    if (e->state & IQE_IN_WAKEQ) {
        // It keeps its place while the order holds; an earlier tick moves it forward.
        if ((!e->link_prev || e->link_prev->tick <= tick) && (!e->link || e->link->tick >= tick)) {
            wake_job_at(iq->wake_job, tick);
            return;
        }
        IssueQ_wakeq_remove(iq, e);
    }
    // The search runs from the latest tick backwards and stops at the first entry not later than
    // the new one, so equal ticks keep their arrival order: 20 inserted into 10, 20, 30 lands
    // behind the old 20.
    IssueQElm *at = iq->wake_tail;
    while (at && at->tick > tick)
        at = at->link_prev;
    list_insert_after(iq->wake_head, iq->wake_tail, at, e);
    e->state |= IQE_IN_WAKEQ;
    // Only a new head can make the wake job's next turn earlier; behind the head the turn already
    // planned is soon enough.
    if (iq->wake_head == e) {
        // An idle wake job wakes when the entry is due: a turn before would only wait for it. A
        // job that was not idle is brought forward to the tick if it would run later.
        if (!iq->wake_idle || !counter_reset_when_due(iq->wake_idle, tick)) wake_job_at(iq->wake_job, tick);
    }
}

void IssueQ_wakeq_remove(IssueQ *iq, IssueQElm *e)
{
    if (!(e->state & IQE_IN_WAKEQ)) return;
    list_unlink(iq->wake_head, iq->wake_tail, e);
    e->state &= (uint8_t)~IQE_IN_WAKEQ;
}

// Keeps the list sorted by sequence number, oldest first, so that select meets older work before
// younger. The counters raised here must be lowered by IssueQ_readyq_remove with the same indices.
void IssueQ_readyq_insert(IssueQ *iq, IssueQElm *e)
{
    if (e->lane) return;
    if (e->state & IQE_IN_READYQ) VANTOR_PANIC(e->iop, "Already in readyq.");
    iq->ready_per_fu[fu_index(e->iop->fu_type)]++;
    uint32_t attributes = e->iop->row ? e->iop->row->attributes : 0;
    // The row's select bits are cached in the entry, so select need not reach for the row and the
    // removal lowers exactly what was raised.
    e->row_select = (uint8_t)(((attributes & II_ATTR_NEXT_TO_COMPLETE) ? IQR_NTC : 0) | ((attributes & II_ATTR_FX_IN_LSU) ? IQR_FX_IN_LSU : 0));
    // The bit number of op_bit, for example 3 for 0x8. Zero is handled apart because the builtin
    // is undefined for it.
    e->ready_op = (uint8_t)(e->op_bit ? __builtin_ctz(e->op_bit) : 0);
    if (iq->ready_per_op[e->ready_op]++ == 0) iq->ready_ops |= 1u << e->ready_op;
    if (e->row_select & IQR_FX_IN_LSU) iq->ready_fx_in_lsu++;
    uint64_t seq = e->iop_seq;
    IssueQElm *at;
    // Youngest and oldest arrivals are placed without a search. An equal number goes behind, which
    // happens when both elements of a dual-issued store are ready.
    if (!iq->ready_tail || seq >= iq->ready_tail->iop_seq)
        at = iq->ready_tail;
    else if (seq < iq->ready_head->iop_seq)
        at = nullptr;
    else {
        at = iq->ready_tail;
        while (at && at->iop_seq > seq)
            at = at->link_prev;
    }
    list_insert_after(iq->ready_head, iq->ready_tail, at, e);
    e->state |= IQE_IN_READYQ;
    if (iq->readyq_free) counter_set(iq->readyq_free, 0);
    job_park_shorten(iq->select_job, now_of(iq));
}

void IssueQ_readyq_remove(IssueQ *iq, IssueQElm *e)
{
    if (!(e->state & IQE_IN_READYQ)) return;
    // The index is computed again from the IOP, so its fu_type must not change while the entry is
    // listed, and the entry must leave the list before IssueQueueElms_free clears its IOP.
    uint8_t &count = iq->ready_per_fu[fu_index(e->iop->fu_type)];
    if (count) count--;
    if (--iq->ready_per_op[e->ready_op] == 0) iq->ready_ops &= ~(1u << e->ready_op);
    if (e->row_select & IQR_FX_IN_LSU) iq->ready_fx_in_lsu--;
    list_unlink(iq->ready_head, iq->ready_tail, e);
    e->state &= (uint8_t)~IQE_IN_READYQ;
    // An emptied list: the select job's next pass lets it sleep until an entry comes.
    if (!iq->ready_head) job_park_shorten(iq->select_job, now_of(iq));
}

// Takes the entry off whichever of the two lists holds it. Its place on the order list and its
// slot are kept, so it can be scheduled again later.
void IssueQ_unwake(IssueQElm *e)
{
    if (!e || !e->iq) return;
    IssueQ_wakeq_remove(e->iq, e);
    IssueQ_readyq_remove(e->iq, e);
}

// Moves all due entries to the ready list and returns the tick of the first one that is not due,
// or all ones when none is left. An entry due exactly now still moves in this pass.
uint64_t IssueQ_wake_due(IssueQ *iq)
{
    uint64_t now = now_of(iq);
    while (IssueQElm *e = iq->wake_head) {
        if (e->tick > now) return e->tick;
        IssueQ_wakeq_remove(iq, e);
        IssueQ_readyq_insert(iq, e);
    }
    return ~0ull;
}

void CycleCore_run_passes(counter_s *idle, uint64_t (*pass)(void *), void *argument, uint64_t (*peek)(void *))
{
    current_run_passes(idle, pass, argument, peek);
}

void IPipe_wakeup(void *argument)
{
    IssueQ *iq = static_cast<IssueQ *>(argument);
    CycleCore_run_passes(
        iq->wake_idle, [](void *q) { return IssueQ_wake_due(static_cast<IssueQ *>(q)); }, iq,
        [](void *q) -> uint64_t {
            // IssueQ_wake_due's answer while it would move nothing.
            const IssueQ *iq = static_cast<IssueQ *>(q);
            if (!iq->wake_head) return JOB_PEEK_IDLE;
            return iq->wake_head->tick > now_of(iq) ? iq->wake_head->tick : JOB_PEEK_RUN;
        });
}

// ---------------------------------------------------------------------------------------------
// Write-back port rings

int IPipe_check_wb_cycle(FunctionUnit *unit, uint64_t tick)
{
    // The ring holds reserved ticks in rising order, the largest at wb_ring_index. Walking back
    // from there, an equal tick is a conflict and a smaller one ends the search: with 40, 32, 24
    // reserved, 32 is refused and 36 is free.
    uint32_t mask = unit->wb_ring_mask;
    uint32_t head = unit->wb_ring_index;
    if (tick > unit->wb_ring[head]) return 1;
    for (uint32_t k = 0; k < mask; k++) {
        uint64_t cell = unit->wb_ring[(head - k) & mask];
        if (cell < tick) break;
        if (cell == tick) return 0;
    }
    return 1;
}

void IPipe_set_wb_cycle(FunctionUnit *unit, uint64_t tick)
{
    uint32_t mask = unit->wb_ring_mask;
    // The index moves onto the oldest cell, whose reservation is dropped. Adding 36 to 40, 32, 24
    // copies 40 into that cell and writes 36 where 40 was.
    uint32_t at = unit->wb_ring_index = (unit->wb_ring_index + 1) & mask;
    // Larger ticks move one cell up; the new one is written in order over the oldest cell.
    for (uint32_t k = 0; k < mask; k++) {
        uint64_t below = unit->wb_ring[(at - 1) & mask];
        if (below <= tick) break;
        unit->wb_ring[at] = below;
        at = (at - 1) & mask;
    }
    unit->wb_ring[at] = tick;
}

// Check and reservation in one step: 0 means the tick was taken and the ring is unchanged.
int IPipe_test_wb_cycle(FunctionUnit *unit, IssueQElm *, uint64_t tick)
{
    if (!IPipe_check_wb_cycle(unit, tick)) return 0;
    IPipe_set_wb_cycle(unit, tick);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Result signals

namespace
{

uint64_t first_load_lane_ex(const CCoreConfig *config)
{
    if (!config->lane_config || !config->lsu_lanes) return cycle_of(config);
    return (uint64_t)config->lane_config[config->first_ld_lane].ex;
}

// Only the main destination carries the loaded value; other results of the same IOP are signalled
// like those of any operation.
bool is_load_result(const IOPDesc *iop, const PhyReg *reg)
{
    return iop->row && (iop->row->class_flags & II_LOAD) && reg == IOP_dst_main(iop);
}

// Marks the register ready and clears the matching missing-source bit in its readers. It also
// pushes their earliest queue release to at least the reuse delay after `ready`; a later release
// tick already set is kept.
void release_load_readers(PhyReg *reg, uint64_t ready, const CCoreConfig *config)
{
    reg->ready_time = ready;
    for (RegReaderEntry *e = reg->readers.head; e; e = e->next) {
        IOPDesc *reader = e->reader;
        // The reader's descriptor has since been given to another instruction, which must not be
        // touched.
        if (reader->sequence_number != e->reader_seq) continue;
        reader->src_waiting &= ~e->bit;
        uint64_t release = ready + config->delay[CD_iq_reuse_ldd_delay];
        if (reader->iq_release_tick < release) reader->iq_release_tick = release;
        IOP_got_src_regs(reader, e->bit, PhyReg_use_tick(reg, reader, e->bit, config), config);
    }
}

// The reverse of a ready signal: the sources count as missing again, and ready time 0 marks the
// register as not ready, which IOP_signal_load_done tests for.
void take_back(PhyReg *reg)
{
    reg->ready_time = 0;
    for (RegReaderEntry *e = reg->readers.head; e; e = e->next) {
        IOPDesc *reader = e->reader;
        if (reader->sequence_number != e->reader_seq) continue;
        reader->src_waiting |= e->bit;
        IOP_lost_src_regs(reader, e->bit);
    }
}

} // namespace

void IOP_signal_ready(IOPDesc *iop, uint64_t tick, const CCoreConfig *config)
{
    for (PhyReg *reg = iop->rename_list; reg; reg = reg->next) {
        if (reg->kind == REG_FPSCR) continue;
        if (is_load_result(iop, reg)) {
            // Loaded data comes later than other results: for tick 100, a load lane ex of 12 and a
            // cycle of 4 its readers are given 108.
            release_load_readers(reg, tick + first_load_lane_ex(config) - cycle_of(config), config);
            continue;
        }
        reg->ready_time = tick;
        RegReaderQ_mark_ready(reg, config);
    }
}

void IOP_signal_load_ready(IOPDesc *iop, uint64_t tick, const CCoreConfig *config)
{
    iop->b2b_forward = 0;
    PhyReg *reg = IOP_dst_main(iop);
    // No cycle is subtracted here, unlike in IOP_signal_ready: tick 100 and ex 12 give 112. An
    // unmapped destination has nobody to wake.
    if (reg->flags & PHYREG_MAPPED) release_load_readers(reg, tick + first_load_lane_ex(config), config);
}

void IOP_signal_load_done(IOPDesc *iop, uint64_t tick, const CCoreConfig *config)
{
    PhyReg *reg = IOP_dst_main(iop);
    // Acts only while no ready time stands, so readers already released early are not released
    // again; after a cancellation the time is 0 and they are released here.
    if ((reg->flags & PHYREG_MAPPED) && !reg->ready_time) release_load_readers(reg, tick, config);
}

void IOP_signal_load_cancellation(IOPDesc *iop)
{
    count_iop(iop, CST_LOAD_CANCELLATIONS);
    PhyReg *reg = IOP_dst_main(iop);
    if (reg->flags & PHYREG_MAPPED) take_back(reg);
}

void IOP_signal_cancellation(IOPDesc *iop)
{
    // Takes back the same registers that IOP_signal_ready announces; the FPSCR is left out of
    // both.
    count_iop(iop, CST_CANCELLATIONS);
    for (PhyReg *reg = iop->rename_list; reg; reg = reg->next)
        if (reg->kind != REG_FPSCR) take_back(reg);
}

// ---------------------------------------------------------------------------------------------
// Select

namespace
{

bool ntc_allows(const IssueQElm *e, uint64_t now)
{
    const IOPDesc *iop = e->iop;
    if (!iop->row || !(iop->row->attributes & II_ATTR_NEXT_TO_COMPLETE)) return true;
    const InstGroup *g = iop->group;
    if (!g || !iop->cthread) return false;
    // The group must be the oldest of its thread in the completion table.
    for (InstGroup *h = iop->cthread->gct->head; h; h = h->next) {
        // The table mixes threads, so foreign groups are skipped. The thread's first group decides
        // alone: it must be this one, and its ntc_tick must have come.
        if (h->thread != iop->cthread) continue;
        return h == g && now >= g->ntc_tick;
    }
    return false;
}

bool lane_has_room(const ExecuteQ *lane)
{
    // A lane with a register-file queue ring is limited by that queue, a lane without one by its
    // execute queue.
    if (lane->rfq_ring) return lane->rfq_count < lane->rfq_cap;
    return lane->eq_count < lane->eq_cap;
}

// Lane order within the port is the priority. Callers test only this first match, so a busy first
// lane is not replaced by a second one serving the same op type.
ExecuteQ *first_lane_for(const IssueQPort *port, uint32_t op_bit)
{
    for (uint32_t l = 0; l < port->n_lanes; l++)
        if (port->lanes[l]->ops & op_bit) return port->lanes[l];
    return nullptr;
}

ExecuteQ *first_load_lane(const IssueQPort *port)
{
    for (uint32_t l = 0; l < port->n_lanes; l++)
        if (port->lanes[l]->fu_type == FU_LSU && (port->lanes[l]->ops & (1u << OPTYPE_LOAD)))
            return port->lanes[l];
    return nullptr;
}

// A memory operation issues only while its load or store queue entry holds a real credit.
bool holds_real_credit(const IOPDesc *iop)
{
    return !iop->mem_op || (iop->mem_op->kind & MOP_TAGGED);
}

bool lane_free(const ExecuteQ *lane, uint64_t now)
{
    // The lane is judged at the tick the entry would arrive: at now 100 with 16 ticks to execute,
    // a lane busy until 116 is free.
    return lane && lane_has_room(lane) && lane->busy_until <= now + ExecuteQ_to_ex(lane);
}

// Whether a bypass entry of a foreign op type may use the port's first load lane.
bool bypass_load_lane_ok(const IssueQElm *e, const IssueQPort *port)
{
    const IOPDesc *iop = e->iop;
    if (!iop->row || !(iop->row->attributes & II_ATTR_FX_IN_LSU) || !(port->ops & (1u << OPTYPE_LOAD))) return false;
    // Only group slots above 2 qualify. Then a type count of four is enough, while three needs the
    // group's first fixed-point IOP outside slot 0: fixed-point IOPs in slots 1, 2, 3 pass, those
    // in 0, 2, 3 do not.
    if (iop->group_slot <= 2 || !iop->group) return false;
    uint32_t fx = iop->group->type_counts[0];
    if (fx == 4) return true;
    if (fx != 3) return false;
    for (IOPDesc *p = iop->group->first_iop; p; p = p->group_next)
        if (p->op_type == OPTYPE_FX) return p->group_slot != 0;
    return false;
}

// Whether the IOP, issued to reach execute at t, may hand its results to fixed-point consumers of
// its own queue without the unit-to-unit delay: not when it holds an XER result and is not a plain
// fixed-point operation, nor while other fixed-point entries are ready in the queue and no load or
// store entry is. With "my_special" an IOP that itself got a source that way on an FXU lane (its
// b2b_tick is the tick it reaches execute) does not pass the forward on.
void set_b2b_forward(const IssueQ *iq, const ExecuteQ *lane, IOPDesc *iop, uint64_t t)
{
    if (iq->config->flag[CF_my_special] && lane->fu_type == FU_FXU && iop->b2b_tick == t) {
        count_iop(iop, CST_B2B_DENIED);
        iop->b2b_forward = 0;
        return;
    }
    bool plain_fx = iop->op_type == OPTYPE_FX;
    bool has_xer = false;
    for (PhyReg *reg = iop->rename_list; reg; reg = reg->next)
        if (reg->kind == REG_XER) has_xer = true;
    // Select has already taken this IOP off the ready list, so the counts cover only the other
    // entries.
    iop->b2b_forward = (!has_xer || plain_fx) && (iq->ready_per_fu[FU_LSU] || !iq->ready_per_fu[FU_FXU]);
}

// `now` and `T`: the tick and the cycle of the select pass.
void issue(IssueQ *iq, IssueQElm *e, ExecuteQ *lane, uint64_t now, uint64_t T)
{
    CCoreConfig *config = iq->config;
    IOPDesc *iop = e->iop;
    // t is the execute tick, R the base result tick. For now 100, 16 to execute, ex 4, cycle 4 and
    // latency 20: t is 116, R is 120, and the write-back slot is 120 + 16 = 136.
    uint64_t t = now + ExecuteQ_to_ex(lane);
    uint64_t R = t + (uint64_t)lane->ex;
    uint64_t L = row_latency(iop, T);
    uint32_t flags = iop->row ? iop->row->attributes : 0;
    // Claims the write-back slot. Load-lane fallback and bypass entries were not checked by
    // select, so they can be turned away here.
    if (config->flag[CF_is_resolve_wb_conflicts] && lane->unit &&
        !IPipe_test_wb_cycle(lane->unit, e, R + (L - T))) {
        // A refused entry comes back no earlier than the reject delay and no earlier than its own
        // time stamp allows, whichever is later.
        uint64_t ready = iop->time_stamp > ExecuteQ_to_ex(lane) ? iop->time_stamp - ExecuteQ_to_ex(lane) : 0;
        uint64_t again = now + config->delay[CD_is_reject_delay];
        e->lane = nullptr;
        IssueQ_wakeq_insert(e, ready > again ? ready : again);
        return;
    }
    // Only with this attribute bit does the latency beyond one cycle delay the consumers' wake-up,
    // from 120 to 136 in the example; the write-back slot above includes it in either case. If the
    // next bit is set too, both shifts add up.
    if (flags & 0x4000) R += L - T;
    if (flags & 0x8000) R = R - T + (uint64_t)iq->stages;
    e->marks |= IQM_WOKE;
    // Speculative wake-up of the consumers at R; a store-conditional's readers wait for the store
    // path, which wakes them when the cache has answered.
    bool atomic_store = IOP_is_atomic_store(iop);
    // With CF_no_spec_ld_hit set, no memory operation signals its readers at issue; only kind 0
    // entries without a memory operation do.
    if (!config->flag[CF_no_spec_ld_hit]) {
        if (e->kind >= 1) {
            if (is_load(iop) && iop->iid <= 0) IOP_signal_load_ready(iop, R, config);
        } else if (!atomic_store) {
            set_b2b_forward(iq, lane, iop, t);
            IOP_signal_ready(iop, R, config);
        }
    } else if (e->kind == 0 && !iop->mem_op) {
        set_b2b_forward(iq, lane, iop, t);
        IOP_signal_ready(iop, R, config);
    }
    if (config->flag[CF_my_special]) {
        IOPDesc *next = iop->group_next;
        // Holds back the following IOP of the group when it takes no slot of its own and has not
        // been issued: with t 116 and a cycle of 4 it may not execute before 128. If it is not yet
        // on a list, raising the time stamp is enough, since IssueQ_schedule_wakeup reads it
        // later.
        if (next && !next->takes_iq_slot && !next->finished && next->iq_elm && !next->iq_elm->lane) {
            uint64_t at_least = t + 3 * T;
            if (next->time_stamp < at_least) {
                next->time_stamp = at_least;
                IssueQElm *n = next->iq_elm;
                if (n->state & (IQE_IN_WAKEQ | IQE_IN_READYQ)) {
                    uint64_t lead = ExecuteQ_to_ex(lane_of(iq, next));
                    IssueQ_wakeq_insert(n, at_least > lead ? at_least - lead : 0);
                }
            }
        }
    }
    if (config->flag[CF_no_issue_queue]) {
        if (iop->rename_list && e->in_queue) IssueQ_remove(iq, e, 0);
    } else if (config->flag[CF_iq_release_at_is]) {
        iop->iq_release_tick = now;
        // The slot is released at issue only when no source is pending, not counting a store's
        // separately issued data. The main entry of a memory operation keeps its slot here.
        uint32_t pending = iop->src_pending;
        if (iop->dual_issue && !(e->marks & IQM_DATA)) pending &= ~SRC_S3;
        if (!pending && (!iop->mem_op || (e->marks & IQM_DATA)) && e->in_queue) IssueQ_remove(iq, e, 0);
    }
    if (config->flag[CF_no_rfq])
        ToEXEQ_insert(lane, e, t);
    else
        ToRFQ_insert(lane, e, t);
}

// Step 3 of select: the bypass ring. Returns the entry taken (with its lane), or none.
IssueQElm *select_bypass(IssueQ *iq, const IssueQPort *port, ExecuteQ **chosen, uint64_t now, uint64_t T)
{
    // Once an entry that is not yet due has been passed over, the detour to the load lane is
    // closed for the rest of the scan.
    bool due_only = true;
    for (uint16_t at = iq->bypass_head; at != iq->bypass_tail; at = (uint16_t)((at + 1) & iq->bypass_mask)) {
        IssueQElm *e = iq->bypass_iops[at];
        if (!e) {
            if (at == iq->bypass_head) iq->bypass_head = (uint16_t)((at + 1) & iq->bypass_mask);
            continue;
        }
        if (e->bypass_tick > now) {
            // Bypass ticks rise along the ring, because each is the insertion tick plus the same
            // offset, so nothing further on can be within a cycle either.
            if (e->bypass_tick > now + T) break;
            due_only = false;
        }
        ExecuteQ *lane = nullptr;
        if ((port->ops & e->op_bit) && holds_real_credit(e->iop)) {
            ExecuteQ *l = first_lane_for(port, e->op_bit);
            if (lane_free(l, now)) lane = l;
        } else if (due_only && bypass_load_lane_ok(e, port)) {
            ExecuteQ *l = first_load_lane(port);
            if (lane_free(l, now)) lane = l;
        }
        if (!lane) continue;
        // An entry taken from the middle leaves an empty cell, which is skipped until the head
        // moves past it.
        iq->bypass_iops[at] = nullptr;
        if (at == iq->bypass_head) iq->bypass_head = (uint16_t)((at + 1) & iq->bypass_mask);
        count_iop(e->iop, CST_BYPASS_ISSUES);
        e->iop->is_bypass = 0;
        *chosen = lane;
        return e;
    }
    return nullptr;
}

} // namespace

void IssueQ_select_once(IssueQ *iq)
{
    // Each port takes at most one entry per pass: the oldest ready one that fits, else a load-lane
    // fallback, else one from the bypass ring.
    CCoreConfig *config = iq->config;
    uint64_t now = now_of(iq), T = cycle_of(config);
    bool wb_check = config->flag[CF_is_resolve_wb_conflicts];
    bool fx_in_lsu = config->flag[CF_do_fx_in_lsu];
    for (uint32_t p = 0; p < iq->n_ports; p++) {
        const IssueQPort *port = &iq->ports[p];
        IssueQElm *taken = nullptr, *fallback = nullptr;
        ExecuteQ *lane = nullptr;
        // A port that serves no op type on the ready list takes nothing there (but a load-lane
        // fallback).
        IssueQElm *first = (port->ops & iq->ready_ops) || (fx_in_lsu && iq->ready_fx_in_lsu) ? iq->ready_head : nullptr;
        for (IssueQElm *e = first; e; e = e->link) {
            uint8_t row_select = e->row_select;
            if ((row_select & IQR_NTC) && !ntc_allows(e, now)) continue;
            ExecuteQ *l = (port->ops & e->op_bit) && holds_real_credit(e->iop) ? first_lane_for(port, e->op_bit) : nullptr;
            if (!l || !lane_free(l, now)) {
                // Later candidates overwrite earlier ones, so the fallback ends up as the
                // youngest. It is used only if the whole list yielded nothing.
                if (row_select & IQR_FX_IN_LSU) fallback = e;
                continue;
            }
            if (wb_check && l->unit) {
                // This must stay the same sum that issue() reserves. Here the slot is only tested,
                // so an entry that is passed over leaves no reservation behind.
                uint64_t wb = now + ExecuteQ_to_ex(l) + (uint64_t)l->ex + (row_latency(e->iop, T) - T);
                if (!IPipe_check_wb_cycle(l->unit, wb)) continue;
            }
            taken = e;
            lane = l;
            break;
        }
        if (!taken && fallback && fx_in_lsu) {
            ExecuteQ *l = first_load_lane(port);
            if (lane_free(l, now)) {
                taken = fallback;
                lane = l;
                count_iop(taken->iop, CST_FX_IN_LSU);
            }
        }
        if (taken) {
            // The removal comes before issue(), which reads the ready counts for the forward
            // decision and may put the entry back on a list.
            IssueQ_readyq_remove(iq, taken);
        } else if (iq->bypass_mask && iq->bypass_head != iq->bypass_tail) {
            taken = select_bypass(iq, port, &lane, now, T);
        }
        if (!taken) continue;
        // From here on the entry counts as issued: list insertions ignore it and a flush leaves
        // its element to the lane.
        taken->lane = lane;
        issue(iq, taken, lane, now, T);
    }
    // Retire the bypass cells whose time has passed: they wait for their sources normally.
    while (iq->bypass_mask && iq->bypass_head != iq->bypass_tail) {
        IssueQElm *e = iq->bypass_iops[iq->bypass_head];
        // An entry due at this very tick stays for one more pass; only a later pass retires it.
        if (e && e->bypass_tick >= now) break;
        iq->bypass_iops[iq->bypass_head] = nullptr;
        iq->bypass_head = (uint16_t)((iq->bypass_head + 1) & iq->bypass_mask);
        if (!e) continue;
        e->iop->is_bypass = 0;
        if (!waiting_sources(e->iop)) IssueQ_schedule_wakeup(iq, e, e->iop);
    }
}

// True only if the list is not empty and every entry on it lacks its load or store queue credit.
// An entry that may use a load lane, or a bypass ring in use, needs further passes as time goes
// on, so the job must not park.
bool IssueQ_select_waits_for_credits(const IssueQ *iq)
{
    if (!iq->ready_head || iq->bypass_head != iq->bypass_tail) return false;
    for (const IssueQElm *e = iq->ready_head; e; e = e->link)
        if (holds_real_credit(e->iop) || (e->row_select & IQR_FX_IN_LSU)) return false;
    return true;
}

// Ends the parked turns of all queues' select jobs, because the call does not say which queue
// holds the operation that got the credit.
void IssueQ_credit_granted(CCoreState *core)
{
    if (!core || !core->issue_q) return;
    for (uint32_t k = 0; k < core->config->count[CC_num_iqs]; k++)
        job_park_shorten(core->issue_q[k].select_job, core->tsim->now);
}

void IPipe_select(void *argument)
{
    IssueQ *iq = static_cast<IssueQ *>(argument);
    // No real tick equals this value, so the first pass of a turn does select. Further passes at
    // the same tick then skip it, which keeps to one selection per tick.
    iq->last_select_tick = ~0ull;
    counter_sync(iq->readyq_free);
    CycleCore_run_passes(
        iq->readyq_free,
        [](void *q) -> uint64_t {
            // One select pass a cycle; an emptied list lets the job sleep until an entry comes.
            IssueQ *iq = static_cast<IssueQ *>(q);
            if (iq->core->tsim->now != iq->last_select_tick) {
                iq->last_select_tick = iq->core->tsim->now;
                IssueQ_select_once(iq);
                if (!iq->ready_head && iq->bypass_head == iq->bypass_tail) return ~0ull;
            }
            // A pass that could take nothing would poll each cycle: the job keeps its turns but
            // skips them until what it waits for happens. Otherwise the next pass is a cycle later.
            if (IssueQ_select_waits_for_credits(iq)) return job_pass_park(cycle_of(iq->config), ~0ull);
            return iq->core->tsim->now + cycle_of(iq->config);
        },
        iq);
}

// ---------------------------------------------------------------------------------------------
// Flushes

void IssueQ_wakeq_flush(IssueQ *iq, CThreadState *thread, uint64_t seq)
{
    for (IssueQElm *e = iq->wake_head, *next; e; e = next) {
        next = e->link;
        if (!belongs(e, thread, seq)) continue;
        // Unlinking has to come first: drop_flushed may free the element and reuse its fields.
        IssueQ_wakeq_remove(iq, e);
        drop_flushed(iq, e);
    }
}

void IssueQ_readyq_flush(IssueQ *iq, CThreadState *thread, uint64_t seq)
{
    for (IssueQElm *e = iq->ready_head, *next; e; e = next) {
        next = e->link;
        if (!belongs(e, thread, seq)) continue;
        IssueQ_readyq_remove(iq, e);
        drop_flushed(iq, e);
    }
    // Entries of other threads or older ones remain, so the select job must not be left asleep.
    if (iq->ready_head && iq->readyq_free) counter_set(iq->readyq_free, 0);
}

void IssueQ_bypass_flush(IssueQ *iq, CThreadState *thread, uint64_t seq)
{
    if (!iq->bypass_mask) return;
    for (uint16_t at = iq->bypass_head; at != iq->bypass_tail; at = (uint16_t)((at + 1) & iq->bypass_mask)) {
        IssueQElm *e = iq->bypass_iops[at];
        if (!e || !belongs(e, thread, seq)) continue;
        iq->bypass_iops[at] = nullptr;
        drop_flushed(iq, e);
    }
    // Moves the head past the cells just emptied, so that head equal to tail again means an empty
    // ring.
    while (iq->bypass_head != iq->bypass_tail && !iq->bypass_iops[iq->bypass_head])
        iq->bypass_head = (uint16_t)((iq->bypass_head + 1) & iq->bypass_mask);
}

void IssueQ_flush(IssueQ *iq, CThreadState *thread, uint64_t seq)
{
    // The wake, ready and bypass structures go first. The order walk then handles what is left,
    // entries waiting for sources or held by a lane; run first, it could free elements that those
    // lists still link.
    IssueQ_wakeq_flush(iq, thread, seq);
    IssueQ_readyq_flush(iq, thread, seq);
    IssueQ_bypass_flush(iq, thread, seq);
    for (IssueQElm *e = iq->order_tail, *prev; e; e = prev) {
        prev = e->prev;
        if (!e->iop || e->iop->cthread != thread) continue;
        // The thread's entries are in program order, so everything of this thread further towards
        // the head is older and survives.
        if (e->iop_seq < seq) break;
        drop_flushed(iq, e);
    }
}
