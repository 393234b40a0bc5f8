// The ERAT miss manager: slots, the "TLB-access" job, the walk port, finishing and flushing misses,
// and the load/store unit's reaction to a data miss.
#include "core/tlb_manager.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/backend.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/decode.h"
#include "core/ifetch.h"
#include "core/lsu.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "mmu/address_translate.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/stat_print.h"

namespace
{

// The translation's marks in the instruction's core record.
constexpr uint8_t REC_ERAT_MISS = 0x40, REC_SEGMENT_MISS = 0x80;

// A message of the walk port.
struct WalkMessage {
    // The message names both slot and operation, so that the walk can check that they still belong
    // together when it starts.
    TlbQElm *slot;
    IOPDesc *iop;
};
static_assert(sizeof(WalkMessage) == 16, "a walk message is two words");

void free_slot(TlbQElm *slot)
{
    // The operation and sequence number stay behind in a free slot, so busy has to be tested
    // before either is used.
    slot->busy = 0;
    slot->in_walk = 0;
}

// The operation's load/store-queue record, none once it has given it up.
MemOP *record_of(IOPDesc *iop)
{
    return iop ? iop->mem_op : nullptr;
}

void clear_queued(IOPDesc *iop)
{
    // With the mark gone, the operation's next call of DTLB_start_access looks for a slot again
    // and does not return early as already queued.
    if (MemOP *m = record_of(iop)) m->mark &= (uint8_t)~MOPM_DERAT_QUEUED;
}

// A younger miss gives its slot to an older one: its next execution translates again.
void give_up_slot(IOPDesc *iop)
{
    clear_queued(iop);
    // TLB_manager_func sets skip_semantics when it starts to serve a miss. It has to be undone
    // here, as the new execution must run the semantics.
    iop->skip_semantics = 0;
}

// The thread's oldest group in its completion table.
InstGroup *oldest_group(CThreadState *thread)
{
    // The table is shared by the threads, so groups of other threads are passed over. The first
    // match is the oldest because the list runs from its head in age order; null means that the
    // thread has no group.
    for (InstGroup *g = thread->gct ? thread->gct->head : nullptr; g; g = g->next)
        if (g->thread == thread) return g;
    return nullptr;
}

// The slot's operation has been flushed or lost its record: it is no longer the one queued.
bool slot_stale(const TlbQElm *slot)
{
    // The sequence number is compared before mem_op is looked at, since a reused record may carry
    // another operation's mem_op. Fetch misses have no such record and are judged by the number
    // alone.
    IOPDesc *iop = slot->iop;
    if (!iop || iop->sequence_number != slot->seq) return true;
    return !slot->is_fetch && !iop->mem_op;
}

// An instruction-side miss that ends without resuming fetch: its record is given up.
void retire_fetch_record(IOPDesc *iop)
{
    // The exceptions bound to the record have to go before the record itself is freed.
    if (iop->exceptions) Discard_Instruction_Bound_Exceptions(iop, 0);
    IOP_free(iop);
}

// Translates the miss again: the fetch descriptor for an instruction miss, the data descriptor
// otherwise. A translation that completes hands its physical address back to the descriptor.
int translate(IOPDesc *iop, bool fetch)
{
    // The translation works on a copy. A failed one leaves the descriptor as it was, and the fetch
    // kind set on the copy never reaches the original.
    AXD axd = fetch ? iop->fetch : iop->data;
    if (fetch) axd.kind = AXD_KIND_FETCH;
    int result = PPC_MMU_AddressTranslate(0, iop, &axd);
    if (result == XLATE_OK || result == XLATE_CROSSES_PAGE) {
        AXD &to = fetch ? iop->fetch : iop->data;
        to.pa = axd.pa;
        to.wimg = axd.wimg;
    }
    return result;
}

// The miss counts of one re-translation, by kind: ERAT, SLB and TLB.
struct MissCounts {
    // A value of -1 means that this kind of miss was not counted, so uncount_misses can take back
    // exactly what count_misses added.
    int erat = -1, slb = -1, tlb = -1;
};

MissCounts count_misses(CThreadState *t, const TlbQElm *slot, uint8_t marks, int result)
{
    MissCounts c;
    // One re-translation can count in several groups: a store marked with an ERAT miss whose
    // result is XLATE_ADDRESS_ONLY adds one to the DERAT store misses and one to the TLB store
    // misses, while slb stays -1.
    int kind = slot->is_fetch ? 2 : slot->is_store ? 1 : 0;
    static const int erat[3] = {CST_DERAT_LD_MISSES, CST_DERAT_ST_MISSES, CST_IERAT_MISSES};
    static const int slb[3] = {CST_SLB_LD_MISSES, CST_SLB_ST_MISSES, CST_SLB_IF_MISSES};
    static const int tlb[3] = {CST_TLB_LD_MISSES, CST_TLB_ST_MISSES, CST_TLB_IF_MISSES};
    if (marks & REC_ERAT_MISS) c.erat = erat[kind];
    if (marks & REC_SEGMENT_MISS) c.slb = slb[kind];
    if (result == XLATE_ADDRESS_ONLY) c.tlb = tlb[kind];
    for (int index : {c.erat, c.slb, c.tlb})
        if (index >= 0) count(t, index);
    return c;
}

void uncount_misses(CThreadState *t, const MissCounts &c)
{
    if (!t || !t->cur_stats) return;
    // A counter already at 0 is left there, because a decrement would wrap or go negative.
    for (int index : {c.erat, c.slb, c.tlb})
        if (index >= 0 && t->cur_stats->counter[index]) t->cur_stats->counter[index]--;
}

// Releases the operations of the thread's MMU parked on "XMISS".
void release_xmiss(MMU *mmu)
{
    if (mmu && (mmu->reject_stop & xmiss_reject_mask)) MMU_clear_reject_stop(mmu, xmiss_reject_mask);
}

// The next slot that waits for service: the instruction slots first, then the data slots, each
// round robin.
TlbQElm *pick_slot(TlbManager *manager)
{
    // The cursors persist between calls and also move past idle slots, so the search resumes
    // behind the slot served last. With 4 data slots and the cursor at 2 the order is 2, 3, 0, 1.
    // Data slots are reached just when no instruction slot waits.
    for (uint32_t k = 0; k < manager->n_ierat; k++) {
        TlbQElm *slot = &manager->ierat_slots[manager->ierat_next];
        manager->ierat_next = (manager->ierat_next + 1) % manager->n_ierat;
        if (slot->busy && !slot->in_walk) return slot;
    }
    for (uint32_t k = 0; k < manager->n_derat; k++) {
        TlbQElm *slot = &manager->derat_slots[manager->derat_next];
        manager->derat_next = (manager->derat_next + 1) % manager->n_derat;
        if (slot->busy && !slot->in_walk) return slot;
    }
    return nullptr;
}

// A walk: the full translation with reloads, walks and exceptions, then the end of the miss.
void TLB_manager_walk(port_s *, void *payload)
{
    WalkMessage *message = static_cast<WalkMessage *>(payload);
    TlbQElm *slot = message->slot;
    IOPDesc *iop = message->iop;
    CThreadState *t = iop->cthread;
    TlbManager *manager = t->core->tlb_manager;
    int result = 0;
    bool fetch = slot->is_fetch != 0;
    // The operation may have been flushed while the message was under way. The translation is then
    // skipped and result stays 0, but the miss is still finished below to settle the slot and the
    // record.
    if (slot->busy && slot->iop == iop && !slot_stale(slot)) {
        // The histogram is indexed by the walks already running, before this one is added.
        if (t->cur_stats && t->cur_stats->hist_tlb_walks)
            t->cur_stats->hist_tlb_walks[manager->walks_in_flight]++;
        manager->walks_in_flight++;
        result = translate(iop, fetch);
        manager->walks_in_flight--;
    }
    if (!fetch) release_xmiss(t->mmu);
    // These two lines undo what TLB_manager_func set when it sent the walk. They must come before
    // TLB_manager_done, which hands back a flushed operation's record only when keep is 0.
    iop->addr_only = 1;
    iop->keep = 0;
    TLB_manager_done(manager, iop, slot, result);
}

// The body of "TLB-access".
void TLB_manager_func(void *argument)
{
    TlbManager *manager = static_cast<TlbManager *>(argument);
    CCoreConfig *config = manager->config;
    CCoreState *core = manager->core;
    for (;;) {
        // The job sleeps on this counter. Starting a miss sets it to 0, and a pass that finds no
        // slot sets it back to 1.
        counter_sync(manager->access_ready);
        TlbQElm *slot = pick_slot(manager);
        if (!slot) {
            // With no miss left to serve, nothing would release operations still parked on XMISS,
            // so the stop is lifted on each MMU before the job sleeps.
            for (uint32_t m = 0; m < config->count[CC_num_mmus]; m++)
                release_xmiss(&core->mmu[m]);
            counter_set(manager->access_ready, 1);
            continue;
        }
        IOPDesc *iop = slot->iop;
        bool fetch = slot->is_fetch != 0;
        if (slot_stale(slot)) {
            free_slot(slot);
            continue;
        }
        MemOP *m = record_of(iop);
        // A data operation whose last result is something other than XLATE_ADDRESS_ONLY no longer
        // needs a reload. The record cannot be null here, as slot_stale has just ruled that out.
        if (!fetch && m->xlate_result != XLATE_ADDRESS_ONLY) {
            m->mark &= (uint8_t)~MOPM_DERAT_QUEUED;
            free_slot(slot);
            continue;
        }
        // The sequence number is kept across the delay below, during which a flush or another miss
        // can take the slot.
        uint64_t seq = slot->seq;
        CThreadState *t = iop->cthread;
        iop->skip_semantics = 1;
        // With software fill configured the instructions after the miss are flushed and the thread
        // is stalled; TLB_manager_done lifts that stall again.
        if (!fetch && config->delay[CD_sw_erat_fill_cycles]) {
            MMU_FLUSH_NEXT_INSTR(t->mmu, iop, FLUSH_XFAULT);
            if (t->stall_reason == STALL_RUNNING) IPipe_stall_thread(t, STALL_SW_ERAT_FILL);
        }
        current_delay_ticks(config->delay[CD_erat_reload_cycles]);
        // The slot now belongs to another miss or to none, so it is left alone. Freeing it here
        // would drop someone else's miss.
        if (!slot->busy || slot->iop != iop || slot->seq != seq) continue;
        if (slot_stale(slot)) {
            free_slot(slot);
            continue;
        }
        // The record is fetched again because the operation may have given it up during the delay.
        m = record_of(iop);
        if (!fetch) release_xmiss(t->mmu);
        // The reload is allowed now; a result of 6 still means that a walk is needed.
        iop->core_rec.flags = 0;
        // The walk permission is raised for this one translation and then put back to its former
        // value.
        uint8_t walk = iop->core_walk;
        iop->core_walk = 1;
        int result = translate(iop, fetch);
        iop->core_walk = walk;
        MissCounts counted = count_misses(t, slot, iop->core_rec.flags, result);
        if (m) m->xlate_result = (int16_t)result;
        // Any result other than XLATE_ADDRESS_ONLY, a fault included, ends the miss here without a
        // walk.
        if (result != XLATE_ADDRESS_ONLY || slot_stale(slot)) {
            TLB_manager_done(manager, iop, slot, result);
            continue;
        }
        // Fetches and non-speculative data misses may walk. A speculative load may do so with
        // CF_spec_tlb_walk set, a speculative store never.
        bool may_walk = fetch || !slot->speculative || (!slot->is_store && config->flag[CF_spec_tlb_walk]);
        if (!may_walk) {
            // Walks of speculative operations are for loads only: the store tries again once older.
            give_up_slot(iop);
            free_slot(slot);
            count(t, CST_SPEC_WALK_REJECTS);
            // The retry translates again and will count the same misses, so this attempt is taken
            // back.
            uncount_misses(t, counted);
            continue;
        }
        WalkMessage *message = static_cast<WalkMessage *>(port_send(manager->walk_port, manager->walks));
        // Without a message no walk can start, and the miss ends with the result it has.
        if (!message) {
            TLB_manager_done(manager, iop, slot, result);
            continue;
        }
        message->slot = slot;
        message->iop = iop;
        // From here the slot belongs to the walk: flushes pass over it and new misses cannot take
        // it until TLB_manager_done frees it.
        slot->in_walk = 1;
        // The walk needs the full translation and not just the address, and keep holds the record
        // for it even if the operation is flushed meanwhile.
        iop->addr_only = 0;
        iop->keep = 1;
        counter_sync(manager->walks);
    }
}

void dump_slots(int indent, const char *title, TlbQElm *slots, uint32_t n)
{
    bool any = false;
    for (uint32_t k = 0; k < n; k++)
        any |= slots[k].busy != 0;
    // The title is printed just when at least one slot is busy, so an idle manager adds no empty
    // heading.
    if (!any) return;
    Dump_print(indent, "%s", title);
    for (uint32_t k = 0; k < n; k++)
        if (slots[k].busy) CycleCore_dump_iop(slots[k].iop, indent);
}

void dump_walk(int indent, void *payload, void *)
{
    CycleCore_dump_iop(static_cast<WalkMessage *>(payload)->iop, indent);
}

} // namespace

TlbManager *TLB_manager_new(CCoreState *core)
{
    CCoreConfig *config = core->config;
    TlbManager *manager = QUARN_ZALLOC(1, TlbManager);
    manager->config = config;
    manager->core = core;
    // At least one slot of each kind exists, as pick_slot and DTLB_start_access divide by these
    // counts.
    manager->n_ierat = config->count[CC_max_ierat_misses] ? config->count[CC_max_ierat_misses] : 1;
    manager->n_derat = config->count[CC_max_derat_misses] ? config->count[CC_max_derat_misses] : 1;
    manager->ierat_slots = QUARN_ZALLOC(manager->n_ierat, TlbQElm);
    manager->derat_slots = QUARN_ZALLOC(manager->n_derat, TlbQElm);
    int walks = (int)config->count[CC_max_tlb_walks];
    if (walks < 1) walks = 1;
    manager->access_ready = counter_new(core->tsim, "tlb-access");
    // Starting at 1 puts the job to sleep until the first miss sets the counter to 0.
    if (manager->access_ready) manager->access_ready->value = 1;
    manager->walks = counter_new(core->tsim, "tlb-walk");
    if (manager->walks) manager->walks->value = -walks;
    manager->walk_port = port_limited_new(core->tsim, TLB_manager_walk, sizeof(WalkMessage), (uint32_t)walks);
    if (manager->walk_port) {
        // The port's own name is freed and replaced by another heap string, so a literal must not
        // be assigned here.
        free(manager->walk_port->name);
        manager->walk_port->name = strdup("tlb-walk");
    }
    // The job is created after the slots, counters and port, which its body uses.
    manager->access_job = job_new_exec(core->tsim, "TLB-access", nullptr, TLB_manager_func, manager);
    if (manager->access_job)
        job_set_priority(manager->access_job, tsim_active_job ? job_get_priority(tsim_active_job) : 1);
    core->tlb_manager = manager;
    return manager;
}

void TLB_manager_delete(CCoreState *core)
{
    TlbManager *manager = core->tlb_manager;
    if (!manager) return;
    // The job goes first because it uses everything freed after it; the slots and the manager go
    // last. A second call finds a null pointer and returns.
    if (manager->access_job) job_free(manager->access_job);
    if (manager->walk_port) port_free(manager->walk_port);
    if (manager->access_ready) counter_force_free(manager->access_ready);
    if (manager->walks) counter_force_free(manager->walks);
    QUARN_FREE(manager->ierat_slots);
    QUARN_FREE(manager->derat_slots);
    QUARN_FREE(manager);
    core->tlb_manager = nullptr;
}

int ITLB_start_access(TlbManager *manager, IOPDesc *iop, int speculative)
{
    if (!manager || !iop->cthread) return 0;
    // The thread number is masked with the count minus one, which reaches each slot just when the
    // count is a power of two: with 4 slots, thread 5 shares slot 1 with thread 1.
    TlbQElm *slot = &manager->ierat_slots[iop->cthread->number & (manager->n_ierat - 1)];
    if (speculative && !manager->config->flag[CF_spec_tlb_hit]) return 0;
    // A new miss displaces one that is not in its walk and is strictly more speculative. With
    // equal values the older occupant stays and the caller gets 0.
    if (slot->busy && (slot->in_walk || slot->speculative <= speculative)) return 0;
    // A more speculative miss gives its slot up; its record goes with it.
    if (slot->busy && slot->iop && slot->iop->sequence_number == slot->seq) retire_fetch_record(slot->iop);
    *slot = TlbQElm{iop, iop->sequence_number, 1, 1, (int16_t)speculative, 0, 0};
    // The slot is filled before the job is woken, so that pick_slot finds it.
    counter_set(manager->access_ready, 0);
    return 1;
}

int DTLB_start_access(TlbManager *manager, IOPDesc *iop, uint32_t lane)
{
    MemOP *m = record_of(iop);
    if (!manager || !m) return 0;
    if (m->mark & MOPM_DERAT_QUEUED) return 1;
    CThreadState *t = iop->cthread;
    CCoreConfig *config = manager->config;
    // With an issue queue, an operation counts as speculative unless it belongs to its thread's
    // oldest group. Without one nothing is speculative here.
    bool speculative = !config->flag[CF_no_issue_queue] && (!iop->group || iop->group != oldest_group(t));
    if (speculative && !config->flag[CF_spec_tlb_hit]) return 0;
    // Misses are matched by 4 KB page: addresses 0x12345 and 0x12FFF both give 0x12 and share one
    // slot.
    uint64_t page = iop->data.ea >> 12;
    TlbQElm *slot = nullptr;
    for (uint32_t k = 0; k < manager->n_derat; k++) {
        TlbQElm *s = &manager->derat_slots[k];
        if (!s->busy || slot_stale(s) || s->iop->cthread != t || (s->iop->data.ea >> 12) != page) continue;
        // The older miss of the page fills the ERAT for both.
        if (s->in_walk || iop->sequence_number >= s->seq) return 1;
        give_up_slot(s->iop);
        slot = s;
        break;
    }
    if (!slot) {
        slot = &manager->derat_slots[lane % manager->n_derat];
        // The lane's slot can be taken when it is free or stale, or when a younger operation holds
        // it outside a walk. A live occupant of the same age or older keeps it, and the caller
        // gets 0.
        if (slot->busy && (slot->in_walk || (!slot_stale(slot) && slot->seq <= iop->sequence_number)))
            return 0;
        if (slot->busy && !slot_stale(slot)) give_up_slot(slot->iop);
    }
    // The mark and the slot are set together: the mark makes a repeated call return early, and
    // clear_queued removes it when the miss ends.
    m->mark |= MOPM_DERAT_QUEUED;
    *slot = TlbQElm{
        iop, iop->sequence_number, 1, 0, (int16_t)speculative, (uint8_t)((m->kind & MOP_STORE) ? 1 : 0), 0};
    counter_set(manager->access_ready, 0);
    return 1;
}

int MMU_derat_miss(MMU *mmu, IOPDesc *iop, MemOP *m)
{
    m->state &= (uint8_t)~MOPS_TRANSLATED;
    DTLB_start_access(mmu->tlb, iop, m->lane ? m->lane->number : 0);
    if (mmu->core->config->flag[CF_no_issue_queue]) {
        // The mark decides here and not the return value of DTLB_start_access. An operation
        // without a slot of its own is flushed itself; a queued one stays, and just the
        // instructions after it are flushed.
        if (!(m->mark & MOPM_DERAT_QUEUED)) {
            MMU_FLUSH_IOP(mmu, iop, FLUSH_XMISS);
            return 0;
        }
        MMU_FLUSH_NEXT_INSTR(mmu, iop, FLUSH_XMISS);
        return 1;
    }
    // With an issue queue the operation is rejected and issued again, whether or not it got a
    // slot.
    MMU_reissue(mmu, m, REJ_XMISS);
    return 1;
}

void TLB_manager_done(TlbManager *manager, IOPDesc *iop, TlbQElm *slot, int result)
{
    CCoreConfig *config = manager->config;
    CThreadState *t = iop->cthread;
    if (slot->is_fetch) {
        // The thread must still be stalled on this very miss, with the same sequence number and
        // address. Otherwise fetch has moved on and the record is simply given up.
        if (slot->seq == iop->sequence_number && t->stall_reason == STALL_ITLB_MISS &&
            t->stall_addr == iop->fetch.ea) {
            iop->skip_semantics = 0;
            if (result == XLATE_OK || result == XLATE_CROSSES_PAGE) {
                // Fetch resumes with the address from the record, so the record is retired after
                // this call.
                IPipe_ierat_miss_return(t->thread, iop->fetch.ea);
                retire_fetch_record(iop);
            } else {
                IPipe_stall_thread(t, STALL_XLATE_FAULT);
                // On a fault the thread takes over the record to raise the exception, so it is not
                // retired on this path.
                t->exception_iop = iop;
                IPipe_try_unstall(t, 0, 1);
            }
        } else {
            retire_fetch_record(iop);
        }
        free_slot(slot);
        return;
    }
    if (t->stall_reason == STALL_SW_ERAT_FILL) IPipe_unstall(t, config->delay[CD_sw_erat_fill_cycles]);
    if (iop->sequence_number != slot->seq) {
        // Flushed during its walk: the flush left the record to the walk.
        if (slot->in_walk) {
            if (iop->exceptions) Discard_Instruction_Bound_Exceptions(iop, 0);
            // A flushed operation's record is returned once nobody keeps it. This is done for a
            // walk alone, since the flush left the record to it.
            if (!iop->keep) return_Instruction(iop);
        }
        IPipe_derat_miss_empty(manager->core);
    } else if (iop->mem_op) {
        // With exceptions pending skip_semantics stays set, and no tag update is announced, since
        // no translation was filled in.
        if (!iop->exceptions) {
            iop->skip_semantics = 0;
            MMU_derat_tag_updated(t);
        }
        IPipe_derat_miss_return(t, iop);
        // The mark is cleared after the return has been signalled and before the slot is freed, so
        // the operation can queue a new miss afterwards.
        clear_queued(iop);
    }
    free_slot(slot);
}

void TLB_manager_flush(CThreadState *thread, uint64_t seq)
{
    TlbManager *manager = thread->core ? thread->core->tlb_manager : nullptr;
    if (!manager) return;
    for (uint32_t k = 0; k < manager->n_ierat; k++) {
        TlbQElm *slot = &manager->ierat_slots[k];
        // A flush from sequence number 40 drops the thread's slots holding 40 and above and keeps
        // 39. Slots in a walk are left for TLB_manager_done to settle.
        if (!slot->busy || slot->in_walk || slot->seq < seq || !slot->iop || slot->iop->cthread != thread)
            continue;
        // The fetch record is given up just while the slot's number still matches it; otherwise it
        // already serves another instruction.
        if (slot->iop->sequence_number == slot->seq) retire_fetch_record(slot->iop);
        free_slot(slot);
    }
    for (uint32_t k = 0; k < manager->n_derat; k++) {
        TlbQElm *slot = &manager->derat_slots[k];
        if (!slot->busy || slot->in_walk || slot->seq < seq || !slot->iop || slot->iop->cthread != thread)
            continue;
        // Just the slot is released for a data miss; the operation's record is not freed here.
        free_slot(slot);
    }
}

void TLB_manager_dump(int indent, ProcessorState *processor)
{
    CCoreState *core = CycleCore_core(processor);
    TlbManager *manager = core ? core->tlb_manager : nullptr;
    if (!manager) return;
    Dump_print(indent, ":::ERAT miss manager:::\n");
    if (manager->access_job) Job_dump(indent + 1, manager->access_job);
    if (manager->access_ready) Counter_dump(indent + 1, manager->access_ready);
    if (manager->walk_port) Port_dump(indent + 1, manager->walk_port, "tlb-walk", dump_walk, nullptr);
    if (manager->walks) Counter_dump(indent + 1, manager->walks);
    dump_slots(indent, "IERAT misses:\n", manager->ierat_slots, manager->n_ierat);
    dump_slots(indent, "DERAT misses:\n", manager->derat_slots, manager->n_derat);
}

void IPipe_derat_miss_return(CThreadState *thread, IOPDesc *iop)
{
    CCoreState *core = thread->core;
    if (!core->config->flag[CF_no_issue_queue]) return;
    // The decode stalls are lifted for each thread of the core, not just for the one whose miss
    // returned.
    for (uint32_t k = 0; k < core->config->threads; k++) {
        CThreadState *other = &core->threads[k];
        if (other->decode_stall == STALL_XLATE_FAULT || other->decode_stall == STALL_SW_ERAT_FILL)
            IPipe_unstall_decode(other);
    }
    if (iop->iq_elm && thread->mmu) MMU_got_ea(thread->mmu, iop->iq_elm, 0);
}

void IPipe_derat_miss_empty(CCoreState *core)
{
    if (!core->config->flag[CF_no_issue_queue]) return;
    // Unlike IPipe_derat_miss_return, this lifts the fault stall alone and leaves a software-fill
    // stall in place.
    for (uint32_t k = 0; k < core->config->threads; k++)
        if (core->threads[k].decode_stall == STALL_XLATE_FAULT) IPipe_unstall_decode(&core->threads[k]);
}

void MMU_derat_tag_updated(CThreadState *thread)
{
    CCoreState *core = thread->core;
    CCoreConfig *config = core->config;
    uint64_t now = now_of(thread);
    for (uint32_t k = 0; k < config->lsu_lanes; k++) {
        LSExecuteQ *lane = &core->ls_execute_q[k];
        // The reject tick lies as far ahead as the lane's stages before execution are long: at
        // tick 100 with is 2, rf 3 and start 1 it is 106.
        lane->reject_tick = now + (uint64_t)(lane->is + lane->rf + lane->start);
        lane->reject[0] = REJ_ETAG;
    }
}
