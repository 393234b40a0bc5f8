/*
 * Fetches instruction blocks for the threads of a core and keeps the records needed to undo a
 * fetch. The fetch job picks a thread, translates its PC and reads one block, keeping its phase in
 * the IFU so that a pass can end at a wait and the next go on from there. When a new EAT entry is
 * due, a slot is reserved first; EAT_fill turns it into an entry with predictor snapshots, which
 * commit frees and a flush restores from. A miss stalls the thread under an address, and the
 * return notice for that address wakes it. Waits end when their counter reaches zero.
 */
#include "core/ifetch.h"

#include <cstring>
#include <initializer_list>

#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/dispatch.h"
#include "core/hooks/icache_calls.h"
#include "core/issue_queue.h"
#include "core/lsu.h"
#include "core/processor_unit_services.h"
#include "core/tlb_manager.h"
#include "decode/instr_info.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/queue_dump.h"
#include "kernel/tsim.h"
#include "memory/memory_map.h"
#include "mmu/address_translate.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_gate.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"


namespace
{

// Read from the lowest bit up, this gives threads 0,1,0,0,0,1,0,0 and then 1,0,1,1,1,0,1,1: eight
// turns each, unevenly spread. The top bit must be set, because the selector reloads the pattern
// when it becomes zero, and with bit 15 set that happens only after all 16 turns.
constexpr uint16_t SMT2_PATTERN = 0xDD22;

uint64_t now_of(const CThreadState *thread)
{
    return thread->core && thread->core->tsim ? thread->core->tsim->now : 0;
}

// A configured cycle of zero counts as one tick, because callers divide by the result and also use
// it as the length of a wait.
uint64_t cycle_of(const CCoreConfig *config)
{
    return config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

// The value that the selectors put in not_all_stalled when no thread can fetch: 1 makes
// FETCH_STALL_WAIT sleep until a wake-up sets it to 0, while 0 leaves the stage polling every
// cycle.
int d_of(const CCoreConfig *config)
{
    return config->flag[CF_dispatch_can_stall] ? 1 : 0;
}

// A thread that only waits for its resume_tick is neither eligible nor blocked. No event announces
// that tick, so the stage has to keep polling for it.
bool eligible(const CThreadState *t, uint64_t now)
{
    return t->stall_reason == 0 && now >= t->resume_tick && !(t->ifb && t->ifb->full);
}

// The thread cannot fetch until an event wakes the stage: a stall, or a full fetch buffer (whose
// first free entry, IFB_pop or IFB_flush, sets "ifu-not-all-stalled" to 0 again).
bool blocked(const CThreadState *t)
{
    return t->stall_reason != 0 || (t->ifb && t->ifb->full);
}

// The fetch buffer stopped being full: the fetch stage may have gone to sleep on it.
void ifb_no_longer_full(CThreadState *thread, IFB *ifb)
{
    // FETCH_FULL_WAIT sleeps while this counter is above zero, so the count must drop exactly once
    // for a buffer that stops being full. Both callers test ifb->full first for that reason.
    if (ifb->not_full) counter_down(ifb->not_full);
    IFU *ifu = thread ? thread->ifu : nullptr;
    if (ifu && ifu->not_all_stalled) counter_set(ifu->not_all_stalled, 0);
}

uint32_t swap32(uint32_t w)
{
    return __builtin_bswap32(w);
}

// Ring sizes come from here so that an index wraps with a mask: 5 gives 8, 8 stays 8, and 0 gives
// 1.
uint32_t power_of_2_at_least(uint32_t value)
{
    uint32_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

void stall(CThreadState *thread, uint8_t reason)
{
    IPipe_stall_thread(thread, reason);
}

bool eat_on(const CThreadState *thread)
{
    return thread->config->count[CC_eat_size] != 0 && thread->eat;
}

// Gives back the entry's credit after the reuse delay. A thread stalled on a full EAT is woken
// with the same delay, so that it does not come back before the credit does. The head and tail are
// left to the caller.
void free_eat_entry(CThreadState *thread, EATEntry *entry)
{
    EAT *eat = thread->eat;
    entry->valid = 0;
    if (eat->used) eat->used--;
    tagcount_release(eat->credits, 1, thread->config->delay[CD_eat_reuse_delay]);
    if (thread->stall_reason == STALL_EAT_FULL)
        IPipe_unstall(thread, thread->config->delay[CD_eat_reuse_delay]);
}

// The physical address counts as memory: a configured region holds it, or a device maps it.
bool is_memory(GenericMachine *machine, uint64_t pa)
{
    if (!machine) return true;
    // The high address bits give a first guess at the region. A shift by 64 or more is undefined
    // in C++, so such a setting falls back to region 0.
    uint32_t id =
        machine->memory_region_id_shift < 64 ? (uint32_t)(pa >> machine->memory_region_id_shift) : 0;
    if (id < machine->memory_region_count && id < MAX_MEMORY_REGIONS) {
        const MemoryRegionDesc &region = machine->memory_regions[id];
        if (region.size && pa >= region.start && pa <= region.end) return true;
    }
    // The guess fails when a region does not sit at the index its address suggests, so the whole
    // table is searched before the device maps are asked. A region's end address is inclusive, and
    // a size of zero marks an unused slot.
    for (uint32_t r = 0; r < machine->memory_region_count && r < MAX_MEMORY_REGIONS; r++) {
        const MemoryRegionDesc &region = machine->memory_regions[r];
        if (region.size && pa >= region.start && pa <= region.end) return true;
    }
    return machine->memory_maps && MemMap_ValidAddr(machine->memory_maps, pa);
}

GenericMachine *machine_of(const CThreadState *thread)
{
    return thread->thread && thread->thread->processor ? thread->thread->processor->machine : nullptr;
}

// A read outside memory: every word of the access reads as zero (an invalid instruction), so no
// word of an earlier fetch is scanned again.
int read_zero(uint32_t *words, uint32_t n)
{
    // The result 1 reads as a hit to the caller, so the thread goes on with zero words instead of
    // waiting for a miss that memory could not answer.
    memset(words, 0, n * sizeof(uint32_t));
    return 1;
}

// Sets up a record that fetch_block uses again from pass to pass for the same thread. It is
// replaced when the thread changes or when a translation miss or fault has taken it over. The
// result is null when no record can be had.
IOPDesc *prepare_fetch_record(IFU *, CThreadState *thread)
{
    IOPDesc *iop = get_Instruction_Cycle(thread->thread);
    if (!iop) return nullptr;
    iop->sequence_number = CycleCore_new_seq();
    iop->valid = 1;
    iop->finished = 0;
    iop->defer_side_effects = 1;
    iop->keep = 0;
    iop->use_slots = 0;
    iop->closes_eat = 0;
    iop->exceptions = nullptr;
    iop->fetch_group = thread->fetch_group_id;
    iop->fetch.kind = AXD_KIND_FETCH;
    iop->fetch.iop = iop;
    iop->mem_op = nullptr;
    iop->core_rec.flags = 0;
    iop->addr_only = thread->config->flag[CF_perfect_erat] ? 0 : 1;
    iop->cthread = thread;
    return iop;
}

// PASS_AT_ONCE means a block was read and its words wait for the branch scan. PASS_WAIT covers
// every other outcome: bubble, miss, fault or refusal.
enum PassEnd { PASS_WAIT, PASS_AT_ONCE };

// A wait of the fetch job until a counter is zero, given up when a mode switch became pending
// meanwhile. Nothing wakes the stage for a switch requested while it sleeps, so each wait ends
// after 1024 cycles at most. One step: the counter is zero (go on), a switch is pending or was
// made meanwhile by another job (back to the top, which waits for CYCLE mode), or the job waits
// again. A unit that went on after a switch it slept through would fetch, and the threads would
// commit, behind the back of the engine now running them.
enum WaitStep { WAIT_DONE, WAIT_SWITCHING, WAIT_MORE };

WaitStep switching_wait_step(counter_s *counter, GenericMachine *machine, bool waited)
{
    // A cycle_mode counter above zero means another engine is running the threads, so this test
    // comes before the counter that the job waits for.
    if (machine && machine->cycle_mode && machine->cycle_mode->value > 0) return WAIT_SWITCHING;
    // A pending switch is looked at only after a sleep. A counter that did reach zero wins over
    // it, and the value is read again because another job may have raised it before this one ran.
    if (waited) {
        if (job_pass_wait_result() && counter->value <= 0) return WAIT_DONE;
        if (machine && machine->pending_mode) return WAIT_SWITCHING;
    }
    return counter->value > 0 ? WAIT_MORE : WAIT_DONE;
}

// A switch whose callbacks are running.
bool switch_under_way(const GenericMachine *machine)
{
    return machine && machine->switching_to;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thread selection

CThreadState *IFU_fetch_select_ST(IFU *ifu, uint64_t now)
{
    CThreadState *t = ifu->threads[0];
    if (eligible(t, now)) return t;
    // With a single thread, blocked means that nothing can be fetched until an event, so the stage
    // may sleep. A thread waiting only for its resume_tick does not set the counter.
    if (blocked(t) && ifu->not_all_stalled) counter_set(ifu->not_all_stalled, d_of(ifu->core->config));
    return nullptr;
}

// Takes threads in the order of the pattern bits. With a fresh pattern the first bit is 0, so
// thread 0 is tried, and if it is not eligible the next bit offers thread 1. Unlike the other
// selectors, this one never puts the stage to sleep, so two stalled threads are polled each cycle.
CThreadState *IFU_fetch_select_SMT2(IFU *ifu, uint64_t now)
{
    uint32_t tried = 0;
    while (tried != 3) {
        if (!ifu->smt2_pattern) ifu->smt2_pattern = SMT2_PATTERN;
        uint32_t n = ifu->smt2_pattern & 1;
        ifu->smt2_pattern >>= 1;
        // A bit naming a thread that was already tried is used up without effect, so a search can
        // consume several turns. The loop ends when both bits of tried are set.
        if (tried & (1u << n)) continue;
        tried |= 1u << n;
        if (eligible(ifu->threads[n], now)) {
            ifu->rr_index = (uint16_t)n;
            return ifu->threads[n];
        }
    }
    return nullptr;
}

// Starts behind the thread served last and tries steal_width threads. The mask needs a power of
// two of threads: with four, index 3 goes on to (3 + 1) & 3 = 0.
CThreadState *IFU_fetch_select_RR(IFU *ifu, uint64_t now)
{
    uint32_t index = ifu->rr_index;
    bool all_stalled = true;
    for (uint32_t i = 0; i < ifu->steal_width; i++) {
        index = (index + 1) & ifu->threads_minus_one;
        CThreadState *t = ifu->threads[index];
        if (eligible(t, now)) {
            ifu->rr_index = (uint16_t)index;
            return t;
        }
        if (!blocked(t)) all_stalled = false;
    }
    // A fruitless search still moves the turn on by steal_width places, so the next one starts
    // with other threads when steal_width is below the number of threads.
    ifu->rr_index = (uint16_t)index;
    // Sleep is allowed only when the search covered every thread and found all of them blocked.
    // With a narrower search, an unseen thread might be able to fetch.
    if (all_stalled && ifu->steal_width == ifu->n_threads && ifu->not_all_stalled)
        counter_set(ifu->not_all_stalled, d_of(ifu->core->config));
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// EAT credits

int IFU_check(CThreadState *thread)
{
    // A block that continues an open entry needs no slot. Only while eat_enabled is set does the
    // next block start a new entry.
    if (!thread->eat_enabled || !eat_on(thread)) return 1;
    // Reservations are not yet taken from the credits, so the free credits must exceed them: 2
    // free with 2 reserved leaves nothing for another block.
    return tagcount_peek(thread->eat->credits) > thread->eat->reserved;
}

// Sets a slot aside before the fetch starts, since the entry itself is filled later by EAT_fill.
// On success the slot must end in EAT_fill, in IFU_unreserved or in a flush.
int IFU_reserve(CThreadState *thread)
{
    if (thread->ifb && thread->ifb->full) return 0;
    if (!thread->eat_enabled || !eat_on(thread)) return 1;
    EAT *eat = thread->eat;
    uint32_t free_credits = tagcount_peek(eat->credits);
    if (free_credits <= eat->reserved) {
        if (thread->stall_reason == 0) stall(thread, STALL_EAT_FULL);
        return 0;
    }
    eat->reserved++;
    // Taking the last slot succeeds, yet it already stalls the thread for the block after this
    // one. With 2 free and 1 reserved, reserved becomes 2, the thread is stalled and the result is
    // still 1.
    if (free_credits == eat->reserved) {
        if (thread->stall_reason == 0) stall(thread, STALL_EAT_FULL);
        uint64_t next = tagcount_peek_next_available_tick(eat->credits);
        uint64_t now = now_of(thread);
        // When a released credit is already on its way, the wake-up is booked for the tick it
        // arrives. Otherwise the thread waits until an entry or a reservation is given back.
        if (next != 0 && next >= now && thread->stall_reason == STALL_EAT_FULL)
            IPipe_unstall(thread, next - now);
    }
    return 1;
}

// Gives back a slot whose fetch came to nothing. It must run while eat_enabled still has the value
// it had in IFU_reserve, or the early return would leave the slot reserved.
void IFU_unreserved(CThreadState *thread)
{
    if (!thread->eat_enabled || !eat_on(thread)) return;
    EAT *eat = thread->eat;
    if (eat->reserved == 0) sim_panic("EAT reserve: no slot reserved");
    eat->reserved--;
    if (thread->stall_reason == STALL_EAT_FULL) IPipe_unstall(thread, 0);
}

// ---------------------------------------------------------------------------------------------
// EAT entries

void EAT_init(CThreadState *thread)
{
    const CCoreConfig *config = thread->core ? thread->core->config : thread->config;
    EAT *eat = QUARN_ZALLOC(1, EAT);
    uint32_t size = config->count[CC_eat_size];
    // The ring holds at least one entry more than there are credits, so the tail cannot run into
    // the head when all credits are in use. A size of 14 gives a ring of 16, and a size of 16
    // gives 32.
    uint32_t ring = power_of_2_at_least(size + 1);
    eat->size = (uint16_t)size;
    eat->mask = (uint16_t)(ring - 1);
    eat->entries = QUARN_ZALLOC(ring, EATEntry);
    tsim_s *tsim = thread->core ? thread->core->tsim : nullptr;
    eat->credits = tsim ? tagcount_new(tsim, "EAT", (int)size) : nullptr;
    thread->eat = eat;
}

// Clears the thread's pointer at the end, so a second call does nothing and eat_on reports that
// the table is off.
void EAT_cleanup(CThreadState *thread)
{
    EAT *eat = thread->eat;
    if (!eat) return;
    if (eat->credits) tagcount_free(eat->credits);
    QUARN_FREE(eat->entries);
    QUARN_FREE(eat);
    thread->eat = nullptr;
}

void EAT_fill(CThreadState *thread, uint64_t address)
{
    EAT *eat = thread->eat;
    // Both checks guard the hand-over from a reservation to a real credit: IFU_reserve must have
    // run before, and the credit it counted on must still be there.
    if (eat->reserved == 0) sim_panic("EAT_start: no slot reserved");
    if (!tagcount_try(eat->credits, 1)) sim_panic("EAT_start: no free slot available");
    eat->reserved--;
    eat->used++;
    // The entry stays open at the tail, which moves only when EAT_last_marked closes the entry.
    // Later blocks can therefore belong to the same entry.
    EATEntry *e = &eat->entries[eat->tail];
    BPred *bp = thread->bpred;
    e->valid = 1;
    e->closed = 0;
    e->start_ea = address;
    e->last_pc = 0;
    // The branch history and the top of the return stack are saved as they stand when the entry
    // opens. A flush goes back to them, so they must be taken before later predictions change
    // them.
    e->ghv = bp ? GHV_snapshot(bp) : 0;
    e->ghv_skip = bp ? (uint8_t)bp->skip : 0;
    e->lr_top = bp ? (uint8_t)bp->stack[0].top : 0;
}

void EAT_last_marked(CThreadState *thread, uint64_t pc)
{
    EAT *eat = thread->eat;
    EATEntry *e = &eat->entries[eat->tail];
    if (!e->valid) sim_panic("EAT_last_marked: invalid.");
    e->last_pc = pc;
    e->closed = 1;
    // Moving the tail is what lets the next EAT_fill take a fresh entry. Without it the entry just
    // closed would be overwritten.
    eat->tail = (uint16_t)((eat->tail + 1) & eat->mask);
}

void EAT_last_committed(CThreadState *thread, uint64_t pc)
{
    EAT *eat = thread->eat;
    EATEntry *e = &eat->entries[eat->head];
    if (!e->valid) sim_panic("EAT_last_commit: invalid.");
    if (!e->closed) sim_panic("EAT_last_commit: not closed.");
    // Entries leave in the order they were filled, so the committed address must be the one
    // recorded when the head entry was closed. A mismatch means the table and the instruction
    // stream have drifted apart.
    if (e->last_pc != pc)
        sim_panic("EAT_last_commit: unmatched pc: last_pc=0x%016lX != 0x%016lX", (unsigned long)e->last_pc,
                  (unsigned long)pc);
    free_eat_entry(thread, e);
    eat->head = (uint16_t)((eat->head + 1) & eat->mask);
}

// Rebuilds the table behind the youngest surviving instruction (address l_pc, fetch group
// l_group, EAT index i) after a flush that restarts fetch at refetch.
void EAT_rebuild_after_flush(CThreadState *thread, uint64_t refetch, IOPDesc *l, uint64_t l_pc,
                             uint64_t l_group, uint32_t i)
{
    EAT *eat = thread->eat;
    BPred *bp = thread->bpred;
    const CCoreConfig *config = thread->config;
    uint8_t k = thread->last_flush_kind;
    int32_t t = thread->flush_tag;
    bool branch = k == 1; // BR
    // The snapshot of the survivor's own entry is used when the flush has no tag, comes from a
    // branch, or is tagged with that same entry. The state saved there is older than the survivor,
    // so the history has to be brought forward.
    if (t < 0 || branch || (uint32_t)t == i) {
        EATEntry *e = &eat->entries[i & eat->mask];
        GHV_restore(thread, e->ghv, e->ghv_skip);
        if (bp) bp->stack[0].top = e->lr_top;
        LRStack_flush_start(thread, branch ? l_group - 1 : l_group);
        // A history of every conditional branch's direction goes on from the mispredicted
        // branch's own snapshot and its resolved direction; a history of fetch blocks is rebuilt
        // block by block up to the refetch.
        bool per_branch = branch && bp && bp->config->ghv_update_per_br && BPred_history_after_branch(thread, l);
        if (!per_branch) {
            uint32_t log2 = config->ifetch_log2;
            // Replays one not-taken step for each block boundary between the entry's start and the
            // survivor. With 32-byte blocks (log2 of 5), start 0x1008 and l_pc 0x1044 give 0x82 -
            // 0x80 = 2 steps.
            uint64_t steps = (l_pc >> log2) - (e->start_ea >> log2);
            for (uint64_t s = 0; s < steps; s++)
                GHV_update(thread, 0);
            // A refetch elsewhere than the next word counts as a taken step. A sequential one adds
            // a not-taken step only if it enters a new block: l_pc 0x105C with refetch 0x1060
            // does, l_pc 0x1044 with refetch 0x1048 does not.
            if (refetch != l_pc + 4)
                GHV_update(thread, 1);
            else if ((refetch >> log2) > (l_pc >> log2))
                GHV_update(thread, 0);
        }
        // The next block will open a new entry, so this one has to end at the survivor. The
        // survivor is marked as the closing instruction, and last_pc is set to match what
        // EAT_last_committed will check.
        if (thread->eat_enabled) {
            if (l) l->closes_eat = 1;
            e->closed = 1;
            e->last_pc = l_pc;
        }
    } else {
        // The flush tag names another entry than the survivor's, so the snapshot of that entry is
        // restored as it is, with no steps replayed.
        EATEntry *e = &eat->entries[(uint32_t)t & eat->mask];
        GHV_restore(thread, e->ghv, e->ghv_skip);
        if (bp) bp->stack[0].top = e->lr_top;
        LRStack_flush_start(thread, l_group);
    }
    // Counts the entries from the head up to and including entry i across the wrap: with mask 15,
    // head 14 and i = 1, ((1 - 14) & 15) + 1 = 4, namely 14, 15, 0 and 1.
    uint32_t keep = ((i - eat->head) & eat->mask) + 1;
    uint32_t index = (i + 1) & eat->mask;
    while (eat->used > keep) {
        EATEntry *e = &eat->entries[index];
        if (e->valid) free_eat_entry(thread, e);
        index = (index + 1) & eat->mask;
        // Invalid entries do not lower eat->used, so the walk also stops on reaching the head.
        // This keeps it from looping for ever and from freeing the entries that survive.
        if (index == (eat->head & eat->mask)) break;
    }
    // An entry that is still open stays at the tail, because EAT_last_marked closes whatever the
    // tail points to. A closed one leaves the tail on the next entry.
    eat->tail = (uint16_t)(eat->entries[i & eat->mask].closed ? (i + 1) & eat->mask : i & eat->mask);
}

void EAT_reset_after_flush(CThreadState *thread, uint64_t refetch)
{
    if (!eat_on(thread)) return;
    EAT *eat = thread->eat;
    // Reservations of fetches in flight are void after a flush, so none of those fetches may call
    // IFU_unreserved later for a slot taken before it.
    eat->reserved = 0;
    uint32_t i = 0;
    IOPDesc *l = IOP_find_thread_last(thread, &i);
    if (l) {
        EAT_rebuild_after_flush(thread, refetch, l, l->fetch.ea, l->fetch_group, i);
        return;
    }
    // No instruction survived, so the oldest entry's snapshot is the state to return to. All
    // credits in use are then released in one call, and the entries are only marked invalid
    // instead of being freed one by one.
    if (eat->used) {
        EATEntry *h = &eat->entries[eat->head];
        GHV_restore(thread, h->ghv, h->ghv_skip);
        if (thread->bpred) thread->bpred->stack[0].top = h->lr_top;
        LRStack_flush_start(thread, 0);
        tagcount_release(eat->credits, eat->used, thread->config->delay[CD_eat_reuse_delay]);
        for (uint32_t n = 0; n <= eat->mask; n++)
            eat->entries[n].valid = 0;
    }
    eat->used = eat->tail = eat->head = 0;
    if (thread->stall_reason == STALL_EAT_FULL)
        IPipe_unstall(thread, thread->config->delay[CD_eat_reuse_delay]);
}

// ---------------------------------------------------------------------------------------------
// Fetch buffer

uint32_t IFB_reserve_entries(const CCoreConfig *config)
{
    // Computes how many entries to hold back for blocks still in the fetch stages when the buffer
    // fills. With 6 stages, 32-byte fetches and 16-byte entries, this is (6 - 2) * 2 = 8 entries;
    // below 3 stages nothing is held back.
    uint64_t T = cycle_of(config);
    uint64_t stages = config->delay[CD_ifetch_stages] / T;
    uint32_t per_entry =
        config->count[CC_ifb_width] ? config->count[CC_ifetch_width] / config->count[CC_ifb_width] : 1;
    uint32_t reserve = stages < 3 ? 0 : (uint32_t)(stages - 2) * per_entry;
    // The reserve must leave at least one usable entry, otherwise IFB_init would set a capacity of
    // zero or wrap below it.
    if (reserve >= config->count[CC_ifb_entries])
        sim_panic("IFB (%d) too few for %d IFU stages", (int)config->count[CC_ifb_entries], (int)stages);
    return reserve;
}

void IFB_init(IFB *ifb, CThreadState *thread)
{
    const CCoreConfig *config = thread->config;
    uint32_t reserve = IFB_reserve_entries(config);
    uint32_t per_fetch = config->count[CC_ifetch_width] / 4;
    uint32_t slots = config->ifb_width_words ? config->ifb_width_words : 1;
    uint32_t ring = power_of_2_at_least(config->count[CC_ifb_entries]);
    ifb->uc_words = QUARN_ZALLOC(per_fetch ? per_fetch : 1, uint32_t);
    // All ones can never equal a block-aligned address, so it stands for "no uncached block held".
    ifb->uc_pa = ~0ull;
    ifb->used = ifb->head = ifb->tail = ifb->full = 0;
    // The buffer counts as full at this lower mark, while the ring still has places for the
    // reserve: 16 entries with a reserve of 8 give a capacity of 8.
    ifb->capacity = (uint8_t)(config->count[CC_ifb_entries] - reserve);
    ifb->mask = (uint8_t)(ring - 1);
    ifb->entries = QUARN_ZALLOC(ring, IFBEntry);
    // One fetch block of spare slots follows the last entry. With 8 ring entries of 4 slots and
    // 32-byte fetches there are 8 + 32 = 40 slots, the last entry starting at slot 28.
    ifb->n_slots = per_fetch + ring * slots;
    ifb->slots = QUARN_ZALLOC(ifb->n_slots, DecodedInst);
    ifb->words = QUARN_ZALLOC(ifb->n_slots, uint32_t);
    for (uint32_t e = 0; e < ring; e++) {
        ifb->entries[e].insts = &ifb->slots[e * slots];
        ifb->entries[e].words = &ifb->words[e * slots];
    }
    if (thread->ifu) {
        // The two counters belong to the IFU and are shared by the buffers of its threads, so each
        // buffer may only change them when its own state changes.
        ifb->not_full = thread->ifu->ifbs_not_full;
        ifb->not_empty = thread->ifu->ifbs_not_empty;
    }
}

void IFB_cleanup(IFB *ifb)
{
    QUARN_FREE(ifb->uc_words);
    QUARN_FREE(ifb->entries);
    QUARN_FREE(ifb->slots);
    QUARN_FREE(ifb->words);
    ifb->uc_words = nullptr;
    ifb->entries = nullptr;
    ifb->slots = nullptr;
    ifb->words = nullptr;
}

void IFB_pop(CThreadState *thread, IFB *ifb)
{
    if (!ifb->used) return;
    ifb->entries[ifb->head].valid = 0;
    ifb->head = (uint8_t)((ifb->head + 1) & ifb->mask);
    ifb->used--;
    // A buffer can hold more than its capacity because of the reserve, so one pop need not end the
    // full state. With capacity 8 and 10 entries in use, the third pop brings it to 7 and clears
    // the flag.
    if (ifb->full && ifb->used < ifb->capacity) {
        ifb->full = 0;
        ifb_no_longer_full(thread, ifb);
    }
    if (!ifb->used && ifb->not_empty) counter_up(ifb->not_empty);
}

void IFB_flush(CThreadState *thread, IFB *ifb)
{
    // The counters are settled before the fields are cleared, because full and used tell whether
    // this buffer was counted. The uncached block in uc_words is not dropped here and can still
    // serve the refetch.
    if (ifb->full) ifb_no_longer_full(thread, ifb);
    if (ifb->used && ifb->not_empty) counter_up(ifb->not_empty);
    for (uint32_t e = 0; e <= ifb->mask; e++)
        ifb->entries[e].valid = 0;
    ifb->used = ifb->head = ifb->tail = ifb->full = 0;
}

void IFB_dump(int indent, IFB *ifb)
{
    if (!ifb->used) return;
    Dump_print(indent, "IFB-%d (used=%d uc_pa=0x%016lX)\n", (int)ifb->index, (int)ifb->used,
               (unsigned long)ifb->uc_pa);
    // Walks from the oldest entry, and within an entry shows only the instructions from idx to
    // max.
    for (uint32_t n = 0; n < ifb->used; n++) {
        uint32_t at = (ifb->head + n) & ifb->mask;
        IFBEntry *e = &ifb->entries[at];
        Dump_print(indent + 1, "%d: idx=%d, max=%d, pc=0x%016lX, ready=%ldt\n", (int)at, (int)e->idx,
                   (int)e->max, (unsigned long)e->pc, (long)e->ready);
        for (uint32_t s = e->idx; s < e->max; s++) {
            const DecodedInst *d = &e->insts[s];
            Dump_print(indent + 1, "   iseq=%ld, %s\n", (long)d->fetch_seq,
                       d->row && d->row->mnemonic ? d->row->mnemonic : "no instruction");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Instruction-cache interface

IFU_IC *IFU_icache_new(CCoreConfig *config, CCoreState *core)
{
    IFU_IC *ic = QUARN_ZALLOC(1, IFU_IC);
    ic->config = config;
    if (core && core->tsim) {
        ic->wake = counter_new(core->tsim, "ifu_icache");
        // A value of 1 lets the miss job sleep. IFU_icache_miss sets it to 0 when a request enters
        // an empty queue.
        if (ic->wake) ic->wake->value = 1;
        ic->job = job_new_exec(core->tsim, "ifu_icache", nullptr, IFU_icache_job, ic);
        // The miss job takes the priority of the job that creates it, or 1 when no job is running.
        if (ic->job) job_set_priority(ic->job, tsim_active_job ? job_get_priority(tsim_active_job) : 1);
    }
    return ic;
}

void IFU_icache_delete(IFU_IC *ic)
{
    if (!ic) return;
    // Request records are recycled through the free list and never given back while the unit
    // lives, so both lists must be released here.
    for (ICMissQElm **list : {&ic->head, &ic->free})
        while (*list) {
            ICMissQElm *next = (*list)->next;
            QUARN_FREE(*list);
            *list = next;
        }
    if (ic->job) job_free(ic->job);
    if (ic->wake) counter_force_free(ic->wake);
    QUARN_FREE(ic);
}

void IFU_icache_dump(int indent, IFU_IC *ic)
{
    Dump_print(indent, "IFU_icache:\n");
    for (ICMissQElm *r = ic->head; r; r = r->next)
        Dump_print(indent + 1, "tid=%d,ea=0x%016lX,pa=0x%016lX,len=%d,uc=%d\n",
                   r->thread ? (int)r->thread->thread_id_in_core : -1, (unsigned long)r->ea,
                   (unsigned long)r->pa, (int)r->len, (int)r->uncached);
    if (ic->job) proxy_dump(&ic->job->proxy);
}

// Fills words with the block in host order and returns 1, or returns 0 on a miss. The bytes arrive
// in memory order and are swapped word by word. The local buffer bounds the access at 128 bytes.
int IFU_icache_load(CThreadState *thread, AXD *axd, uint32_t *words)
{
    const CCoreConfig *config = thread->config;
    GenericMachine *machine = machine_of(thread);
    uint32_t n = (uint32_t)axd->size / 4;
    uint8_t buffer[128];
    if (config->flag[CF_perfect_caches]) {
        if (!is_memory(machine, axd->pa)) return read_zero(words, n);
        ICache_nodelay_load(thread->thread, axd->ea, axd->pa, (uint32_t)axd->size, buffer);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t w;
            memcpy(&w, buffer + 4 * i, 4);
            words[i] = swap32(w);
        }
        return 1;
    }
    uint32_t width = config->count[CC_ifetch_width];
    if (axd->wimg & AXD_WIMG_I) {
        if (!is_memory(machine, axd->pa)) return read_zero(words, n);
        IFB *ifb = thread->ifb;
        // An uncached read is served only from the one block that the miss job left in the fetch
        // buffer. With a 32-byte width, address 0x1014 needs block 0x1000 and starts at word 5.
        // Any other block is forgotten, and the caller asks for the right one.
        if ((axd->pa & ~(uint64_t)(width - 1)) != ifb->uc_pa) {
            ifb->uc_pa = ~0ull;
            return 0;
        }
        memcpy(words, ifb->uc_words + (axd->pa % width) / 4, n * sizeof(uint32_t));
        return 1;
    }
    if (ICache_do_load(thread->thread, axd, buffer)) {
        for (uint32_t i = 0; i < n; i++) {
            uint32_t w;
            memcpy(&w, buffer + 4 * i, 4);
            words[i] = swap32(w);
        }
        return 1;
    }
    // Checked only after the cache has missed, so hits do not pay for the region search. An
    // address outside memory must not go on as a miss, as the thread would wait for a line that
    // does not exist.
    if (!is_memory(machine, axd->pa)) return read_zero(words, n);
    return 0;
}

// Sends a cacheable miss straight to the cache model when nothing is queued; otherwise, or when
// refused, it queues the request for the miss job. Uncached reads always take the queue, since the
// job is what fetches their bytes.
void IFU_icache_miss(CThreadState *thread, IFU *ifu, AXD *axd)
{
    IFU_IC *ic = ifu->icache;
    bool uncached = (axd->wimg & AXD_WIMG_I) != 0;
    if (ic->head) {
        // A thread waits for one block at a time, so a newer miss overwrites its older queued
        // request. The search starts behind the head, because the head may be in service and must
        // not change under the job.
        for (ICMissQElm *r = ic->head->next; r; r = r->next)
            if (r->thread == thread->thread) {
                r->ea = axd->ea;
                r->pa = axd->pa;
                r->flags = axd->wimg;
                r->len = (uint16_t)axd->size;
                r->uncached = uncached;
                return;
            }
        // The head already asks for this address. IPipe_icache_miss_return wakes every thread of
        // the core stalled on it, so a second request is not needed.
        if (axd->pa == ic->head->pa) return;
    } else if (!uncached && ICache_handle_miss(thread->thread, axd)) {
        return;
    }
    ICMissQElm *r = ic->free;
    if (r)
        ic->free = r->next;
    else
        r = QUARN_ZALLOC(1, ICMissQElm);
    r->next = nullptr;
    r->thread = thread->thread;
    r->ea = axd->ea;
    r->pa = axd->pa;
    r->flags = axd->wimg;
    r->len = (uint16_t)axd->size;
    r->uncached = uncached;
    bool first = !ic->head;
    if (ic->tail && ic->head)
        ic->tail->next = r;
    else
        ic->head = r;
    ic->tail = r;
    // Only the first request has to wake the job, which works through the queue until it is empty
    // before it sleeps again.
    if (first && ic->wake) counter_set(ic->wake, 0);
}

// Returns 1 when the head request was taken and 0 when it was refused. A refused request stays at
// the head, so the order is kept for the next try.
int IFU_icache_serve_head(IFU_IC *ic)
{
    ICMissQElm *r = ic->head;
    if (!r) return 0;
    CThreadState *thread = CycleCore_thread(r->thread);
    AXD axd = INITIAL_AXD;
    axd.ea = r->ea;
    axd.pa = r->pa;
    axd.size = (int16_t)r->len;
    axd.wimg = r->flags;
    axd.kind = AXD_KIND_FETCH;
    axd.iop = thread ? thread->placeholder_iop : nullptr;
    if (r->uncached) {
        uint8_t buffer[128];
        if (!NCU_recv_load(r->thread, &axd, buffer)) return 0;
        // The uncached bytes are already here, so they are stored for the retry in IFU_icache_load
        // and the thread is woken at once. For a cacheable line the cache model sends that notice
        // later.
        if (thread && thread->ifb) {
            for (uint32_t i = 0; i < (uint32_t)r->len / 4; i++) {
                uint32_t w;
                memcpy(&w, buffer + 4 * i, 4);
                thread->ifb->uc_words[i] = swap32(w);
            }
            // Set after the words are in place. The address is block aligned by fetch_block, which
            // is the form that IFU_icache_load compares with.
            thread->ifb->uc_pa = r->pa;
        }
        IPipe_icache_miss_return(r->thread, r->pa);
        if (thread && thread->config->count[CC_shl_table_size]) SHL_table_remove(thread, r->ea);
    } else if (!ICache_handle_miss(r->thread, &axd)) {
        return 0;
    }
    ic->head = r->next;
    if (!ic->head) ic->tail = nullptr;
    r->next = ic->free;
    ic->free = r;
    return 1;
}

void IFU_icache_job(void *argument)
{
    IFU_IC *ic = static_cast<IFU_IC *>(argument);
    for (;;) {
        while (ic->head) {
            if (IFU_icache_serve_head(ic)) continue;
            current_delay_ticks(cycle_of(ic->config)); // refused: try again next cycle
        }
        // The queue is empty at this point, so the counter is raised before the sleep, and the
        // next miss brings it back to 0.
        counter_set(ic->wake, 1);
        counter_sync(ic->wake);
    }
}

void IPipe_icache_miss_return(ThreadState *functional, uint64_t pa)
{
    CThreadState *thread = CycleCore_thread(functional);
    if (!thread || !thread->core) return;
    CCoreState *core = thread->core;
    for (uint32_t t = 0; t < core->config->threads; t++) {
        // Threads are matched by the address they stalled under, so one returned line can free
        // several threads. A thread that has been flushed and waits for something else is left
        // alone.
        CThreadState *c = &core->threads[t];
        if (c->stall_reason == STALL_ICACHE_MISS && c->stall_addr == pa)
            IPipe_unstall(c, c->config->delay[CD_icache_latency]);
    }
}

void IPipe_icache_icbi(ThreadState *functional, uint64_t)
{
    CThreadState *thread = CycleCore_thread(functional);
    if (!thread || !thread->core) return;
    CCoreState *core = thread->core;
    // The address is not looked at: the uncached block of every thread in the core is dropped, and
    // the next uncached fetch reads its bytes again.
    for (uint32_t t = 0; t < core->config->threads; t++)
        if (core->threads[t].ifb) core->threads[t].ifb->uc_pa = ~0ull;
}

void IPipe_ierat_miss_return(ThreadState *functional, uint64_t address)
{
    CThreadState *thread = CycleCore_thread(functional);
    if (!thread) return;
    // The address is compared with the effective address that fetch_block stored when the miss
    // began. A notice for a fetch the thread has since left has no effect.
    if (thread->stall_reason == STALL_ITLB_MISS && thread->stall_addr == address)
        IPipe_unstall(thread, thread->config->delay[CD_sw_erat_fill_cycles] +
                                  thread->config->delay[CD_icache_latency]);
}

// ---------------------------------------------------------------------------------------------
// Front-end flush

void IFU_flush(CThreadState *thread)
{
    // Decode's held IOPs (a bundle waiting for room in its dispatch queue) are discarded, and a
    // decode wait learns that its work is gone.
    if (thread->decode_wait && thread->decode_held) {
        for (uint32_t k = 0; k < thread->decode_wait; k++) {
            IOPDesc *iop = thread->decode_held[k];
            if (!iop) continue;
            thread->decode_held[k] = nullptr;
            if (iop->partner && iop->store_part == 2) IOP_flush(iop->partner);
            IOP_flush(iop);
        }
    }
    thread->decode_wait = 0;
    thread->decode_delaying = 0;
    thread->ucode_wait = 0;
    if (thread->ifb) IFB_flush(thread, thread->ifb);
    if (thread->biq) BIQ_flush(thread, thread->biq);
    BTAC_flush(thread, 1);
    // The deep fetch path finds this flag cleared after its wait and selects again, so it does not
    // fetch for a choice made before the flush.
    thread->fetch_pending = 0;
    IFU *ifu = thread->ifu;
    // The fetched words are shared by the threads of the unit, so they are dropped only when the
    // record shows that they belong to the flushed thread.
    if (ifu && ifu->fetched_count && ifu->fetch_iop && ifu->fetch_iop->cthread == thread)
        ifu->fetched_count = 0;
}

// ---------------------------------------------------------------------------------------------
// The fetch stage

namespace
{

// Steps 8 and 9 of a pass: a bubble slot or the fetch of one block.
PassEnd fetch_block(IFU *ifu, CThreadState *thread)
{
    // The caller has reserved an EAT slot with IFU_reserve. On the paths that fetch nothing the
    // slot is given back here; on a hit it stays reserved for EAT_fill.
    CCoreConfig *config = thread->config;
    uint64_t now = now_of(thread);
    thread->last_cycle_tick = now;
    uint32_t width = config->count[CC_ifetch_width];
    // Until last_fetch_tick is reached the slot is a bubble: the predictor is read for consecutive
    // block addresses, but no instruction is fetched and the PC is not used.
    if (now < thread->last_fetch_tick) {
        uint64_t address = thread->bubble_fetch_addr;
        thread->bubble_fetch_addr += width;
        BPred_emulate_read_to_latch(thread, address);
        if (thread->cur_stats) thread->cur_stats->counter[CST_BUBBLE_FETCHES]++;
        IFU_unreserved(thread);
        return PASS_WAIT;
    }
    ThreadState *functional = thread->thread;
    // Instructions are words: the low two bits of a PC set from outside are not part of the fetch
    // address (the functional engines ignore them too). Unmasked, a PC ending in 0b11 left a block
    // of no whole word, and fetch made no progress.
    uint64_t pc = functional->PC.value & ~(uint64_t)3;
    BPred_read_to_latch(thread, pc);
    IOPDesc *iop = ifu->fetch_iop;
    if (!iop || iop->cthread != thread || iop->thread != functional) {
        if (iop) return_Instruction(iop);
        iop = ifu->fetch_iop = prepare_fetch_record(ifu, thread);
    }
    iop->thread = functional;
    iop->cthread = thread;
    iop->fetch.ea = pc;
    // The fetch runs only to the end of the aligned block: with a width of 32, PC 0x1014 leaves 32
    // - 20 = 12 bytes, or 3 words.
    iop->fetch.size = (int16_t)(width - (pc % width));
    iop->stats = thread->cur_stats;
    iop->fetch_group = thread->fetch_group_id;
    iop->core_rec.flags = 0; // the translation's miss marks
    int result = PPC_MMU_AddressTranslate(0, iop, &iop->fetch);
    if (result == 6) {
        // When the miss is accepted, the record goes with it and the unit needs a new one. When it
        // is refused, the thread is not stalled and the same record tries again on a later pass.
        if (ITLB_start_access(thread->core->tlb_manager, iop, 0)) {
            thread->stall_addr = iop->fetch.ea;
            stall(thread, STALL_ITLB_MISS);
            ifu->fetch_iop = prepare_fetch_record(ifu, thread);
        }
        IFU_unreserved(thread);
        return PASS_WAIT;
    }
    if (result != 0) {
        // The EAT slot goes back before the fault is delivered: delivery flushes the front end,
        // which resets the EAT's reservations.
        IFU_unreserved(thread);
        thread->stall_addr = pc;
        // The thread keeps the faulting record for the delivery, which is why fetch_iop is
        // replaced before delivery is attempted.
        thread->exception_iop = iop;
        stall(thread, STALL_XLATE_FAULT);
        ifu->fetch_iop = prepare_fetch_record(ifu, thread);
        IPipe_try_unstall(thread, 0, 1);
        return PASS_WAIT;
    }
    if (IFU_icache_load(thread, &iop->fetch, ifu->fetch_words)) {
        // The lowest MSR bit selects little-endian mode. IFU_icache_load has already swapped the
        // words as big-endian, so a second swap restores their byte order.
        if (functional->MSR.value & 1) {
            for (int i = 0; i < iop->fetch.size / 4; i++)
                ifu->fetch_words[i] = swap32(ifu->fetch_words[i]);
        }
        ifu->fetched_count = (int16_t)(iop->fetch.size / 4);
        // The branch scan learns here whether this block opens a new entry. The flag is then
        // cleared, so the blocks after it continue that entry and need no slot of their own.
        ifu->open_eat = thread->eat_enabled;
        thread->eat_enabled = 0;
        counter_reset_delay(ifu->brscan_stop, cycle_of(config));
        // Raised to hold back the next fetch until the branch scan of this block is done, since
        // the scan decides where fetch goes on. The scan itself is released one cycle later
        // through brscan_stop.
        counter_set(ifu->ifetch_stop, 1);
        ifu->last_thread = functional;
        return PASS_AT_ONCE;
    }
    AXD *axd = &iop->fetch;
    if (axd->wimg & AXD_WIMG_I) {
        // An uncached miss asks for the whole fetch block, because uc_words holds exactly that. A
        // cacheable miss asks for the line instead: with 128-byte lines, 0x10A4 becomes 0x1080.
        axd->ea &= ~(uint64_t)(width - 1);
        axd->pa &= ~(uint64_t)(width - 1);
        axd->size = (int16_t)width;
    } else {
        uint64_t line = config->l1i_line_size ? config->l1i_line_size : 128;
        axd->ea &= ~(line - 1);
        axd->pa &= ~(line - 1);
        axd->size = 1;
    }
    // The stall and its address are set before the miss is sent, because the return notice wakes
    // only threads already stalled on that address. The aligned address is stored, as that is what
    // the notice carries.
    thread->stall_addr = axd->pa;
    stall(thread, STALL_ICACHE_MISS);
    IFU_icache_miss(thread, ifu, axd);
    IFU_unreserved(thread);
    return PASS_WAIT;
}

} // namespace

// Does a single fetch outside the job's loop and returns 1 only when a block was read. It does not
// look at mode switches, stalls or the branch scan, so those are up to the caller.
int IFU_fetch_once(IFU *ifu, CThreadState *thread)
{
    if (!thread || !IFU_check(thread)) return 0;
    if (!IFU_reserve(thread)) return 0;
    return fetch_block(ifu, thread) == PASS_AT_ONCE;
}

namespace
{

// The steps of the fetch job's loop, each after a wait.
enum FetchPhase : uint8_t {
    FETCH_TOP,         // a pending mode switch, then the wait for CYCLE mode
    FETCH_STOP_WAIT,   // (shallow fetch) the wait for the branch scan of the last block
    FETCH_MARK,        // the tick the unit waits from
    FETCH_STALL_WAIT,  // the wait for a thread that is not stalled
    FETCH_FULL_WAIT,   // the wait for room in a fetch buffer
    FETCH_SELECT,      // the thread to fetch for
    FETCH_DEEP_WAIT,   // (deep fetch) a cycle later, the wait for the branch scan
    FETCH_BLOCK,       // the fetch of one block
};

// One pass of the fetch job: its loop's steps up to the next wait, which the pass answers.
uint64_t fetch_pass(IFU *ifu)
{
    CCoreState *core = ifu->core;
    CCoreConfig *config = core->config;
    uint64_t T = cycle_of(config);
    // Fetch counts as deep when its stages take more than two cycles. The wait for the branch scan
    // then comes one cycle after the thread is chosen instead of before.
    bool deep = config->delay[CD_ifetch_stages] > 2 * T;
    GenericMachine *machine = core->processor ? core->processor->machine : nullptr;
    bool stealable = config->flag[CF_ifetch_bubble_stealable];
    // Tells whether this pass resumes a counter wait. The mark is cleared at once, because only
    // the first wait step of the pass may ask for the result of that sleep.
    bool waited = ifu->fetch_resumed;
    ifu->fetch_resumed = 0;
    for (;;) {
        counter_s *counter = nullptr;
        switch (ifu->fetch_phase) {
        case FETCH_TOP:
            if (machine && machine->pending_mode && ifu->last_thread) {
                // The switch may wait: the job's own stack makes it.
                if (job_pass_on_dispatcher()) return JOB_PASS_OWN_STACK;
                Thread_switch_mode(ifu->last_thread);
            }
            // The next phase is stored before the pass may return, so the job resumes behind the
            // wait for CYCLE mode and does not repeat it.
            ifu->fetch_phase = deep ? FETCH_MARK : FETCH_STOP_WAIT;
            if (machine && machine->cycle_mode && machine->cycle_mode->value > 0)
                return job_pass_sync(machine->cycle_mode);
            continue;
        case FETCH_MARK:
            ifu->fetch_before = core->tsim->now;
            ifu->fetch_phase = FETCH_STALL_WAIT;
            continue;
        case FETCH_STOP_WAIT:
        case FETCH_STALL_WAIT:
        case FETCH_FULL_WAIT:
        case FETCH_DEEP_WAIT: {
            FetchPhase phase = (FetchPhase)ifu->fetch_phase;
            counter = phase == FETCH_STALL_WAIT  ? ifu->not_all_stalled
                      : phase == FETCH_FULL_WAIT ? ifu->ifbs_not_full
                                                 : ifu->ifetch_stop;
            WaitStep step = switching_wait_step(counter, machine, waited);
            waited = false;
            if (step == WAIT_MORE) {
                ifu->fetch_resumed = 1;
                return job_pass_wait(counter, 1024 * T);
            }
            // Used only in the deep wait, where FETCH_SELECT has set it. In the earlier waits it
            // may be null or the thread of the last round.
            CThreadState *thread = ifu->fetch_thread;
            if (step == WAIT_SWITCHING) {
                if (phase == FETCH_DEEP_WAIT) thread->fetch_pending = 0;
                ifu->fetch_phase = FETCH_TOP;
                continue;
            }
            if (phase == FETCH_DEEP_WAIT) {
                // A flush cleared the flag during the wait, so the choice of thread is out of date
                // and the round starts again.
                if (!thread->fetch_pending) {
                    ifu->fetch_phase = FETCH_TOP;
                    continue;
                }
                thread->fetch_pending = 0;
            }
            ifu->fetch_phase = phase == FETCH_STOP_WAIT    ? FETCH_MARK
                               : phase == FETCH_STALL_WAIT ? FETCH_FULL_WAIT
                               : phase == FETCH_FULL_WAIT  ? FETCH_SELECT
                                                           : FETCH_BLOCK;
            continue;
        }
        case FETCH_SELECT: {
            uint64_t now = core->tsim->now;
            // Another job leads a mode switch (another core's fetch stage, or a thread's job of
            // the untimed engine that met the request first): it drains the threads one by one,
            // and a block fetched for a thread it has drained would be left in flight, its stores
            // queued, when the switch ends. Fetch waits until the switch is done.
            if (switch_under_way(machine)) {
                ifu->fetch_phase = FETCH_TOP;
                return now + T;
            }
            uint64_t before = ifu->fetch_before;
            // Cycles spent waiting count as turns passed: with four threads, index 1 and 3 cycles
            // waited, the index becomes (1 + 3) & 3 = 0. When bubbles may be stolen, the turn does
            // not move with time.
            if (!stealable && now > before)
                ifu->rr_index = (uint16_t)((ifu->rr_index + (now - before) / T) & ifu->threads_minus_one);
            CThreadState *thread = ifu->select(ifu, now);
            // This only asks whether a slot could be had. The slot is reserved in FETCH_BLOCK, so
            // nothing has to be given back if the round is dropped before then.
            if (!thread || !IFU_check(thread)) {
                ifu->fetch_phase = FETCH_TOP;
                return now + T;
            }
            CThreadStats *stats = thread->cur_stats;
            if (stats) {
                stats->counter[CST_FETCH_SELECTIONS]++;
                // The ticks since the thread's last fetch are charged to the reason it was stalled
                // for, and the mask keeps the index within 16 counters.
                stats->counter[CST_FETCH_IDLE_TICKS + (thread->prev_stall_reason & 15)] +=
                    now - thread->last_cycle_tick;
            }
            thread->prev_stall_reason = 0;
            ifu->fetch_thread = thread;
            if (deep) {
                thread->fetch_pending = 1;
                ifu->fetch_phase = FETCH_DEEP_WAIT;
                return now + T;
            }
            ifu->fetch_phase = FETCH_BLOCK;
            continue;
        }
        case FETCH_BLOCK: {
            CThreadState *thread = ifu->fetch_thread;
            ifu->fetch_phase = FETCH_TOP;
            // Tested again because a deep fetch has waited since the thread was selected, and a
            // switch may have begun meanwhile.
            if (switch_under_way(machine)) {
                thread->fetch_pending = 0;
                return core->tsim->now + T;
            }
            // After a hit the loop goes on without a delay, and the raised ifetch_stop holds it at
            // the next wait for the scan. Without a block, shallow fetch retries a cycle later;
            // deep fetch needs no delay here, as FETCH_SELECT costs a cycle each round.
            if (IFU_reserve(thread) && fetch_block(ifu, thread) == PASS_AT_ONCE) continue;
            if (!deep) return core->tsim->now + T;
            continue;
        }
        }
    }
}

} // namespace

void IPipe_ifetch(void *argument)
{
    IFU *ifu = static_cast<IFU *>(argument);
    CCoreState *core = ifu->core;
    CCoreConfig *config = core->config;
    uint64_t T = cycle_of(config);
    // Delays the first fetch by the configured number of cycles, before the threads or the record
    // are looked at.
    current_delay_ticks(config->count[CC_initial_clock] * T);
    // The selector is chosen once, when the job starts. The fixed pattern serves exactly two
    // threads, and the round-robin flag replaces it with the general selector.
    if (ifu->n_threads == 1)
        ifu->select = IFU_fetch_select_ST;
    else if (ifu->n_threads == 2 && !config->flag[CF_ifetch_round_robin])
        ifu->select = IFU_fetch_select_SMT2;
    else
        ifu->select = IFU_fetch_select_RR;
    ifu->last_thread = ifu->n_threads ? ifu->threads[0]->thread : nullptr;
    if (ifu->n_threads && ifu->threads[0]->thread) {
        // A record left from fetches made before the job started goes back first.
        if (ifu->fetch_iop) return_Instruction(ifu->fetch_iop);
        ifu->fetch_iop = prepare_fetch_record(ifu, ifu->threads[0]);
    }
    ifu->fetch_phase = FETCH_TOP;
    ifu->fetch_resumed = 0;
    ifu->fetch_thread = nullptr;
    // From here the job is a series of fetch_pass calls. What must last between them is kept in
    // the IFU, which is why phase, resume mark and thread are reset just before.
    CycleCore_run_passes(ifu->ifetch_stop, [](void *u) { return fetch_pass(static_cast<IFU *>(u)); }, ifu);
}
