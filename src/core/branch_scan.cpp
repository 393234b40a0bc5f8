/*
 * Walks a fetched block word by word, predicts its branches, sets the address the thread fetches
 * next and puts the decoded instructions into the fetch buffer. IPipe_brscan runs this as a job
 * made of passes: brscan_pass waits on brscan_stop, calls IPipe_brscan_block, then sets
 * ifetch_stop to 0 and waits again. It shares the IFU with the fetch job: fetched_count and
 * fetch_iop bring the block in, and clearing fetched_count marks it as consumed. A full branch
 * queue leaves the block in place, and the pass tries again a cycle later.
 */
#include "core/branch_scan.h"

#include <cstring>

#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/fetch_translation.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/plugin_events.h"

namespace
{

void charge_bubbles(CThreadState *t, uint64_t now, uint64_t bubbles, uint64_t imitated)
{
    count(t, CST_BUBBLE_TICKS, bubbles);
    t->last_fetch_tick = now + bubbles;
    t->bubble_fetch_addr = imitated;
    if (t->config->flag[CF_ifu_ignore_bubbles]) t->resume_tick = now + bubbles;
}

// e must be the entry at ifb->tail, with its idx and max already set. One block may push several
// entries, so used can reach or pass capacity, hence the >= below.
void push(CThreadState *t, IFB *ifb, IFBEntry *e, uint64_t ready, uint64_t pc, uint64_t now)
{
    e->valid = 1;
    e->ready = ready;
    e->pc = pc;
    // Only the first entry of an empty buffer sets the counter, so the test must precede the
    // increment.
    if (ifb->used == 0 && ifb->not_empty) counter_down_to(ifb->not_empty, ready);
    ifb->used++;
    ifb->tail = (uint16_t)((ifb->tail + 1) & ifb->mask);
    if (ifb->used >= ifb->capacity && !ifb->full) {
        ifb->full = 1;
        if (ifb->not_full) counter_up(ifb->not_full);
    }
    if (t->cur_stats) t->cur_stats->counter[CST_LAST_IFB_WRITE] = now;
}

// Returns null for row id 0 as well as for no row, so callers test one pointer. The memo holds one
// word per slot; the table is compared too, because the same word can have another row in another
// table.
InstrInfo *decode(CThreadState *t, uint32_t word)
{
    ProcessorState *processor = t->thread ? t->thread->processor : nullptr;
    const InstrInfo *table = Processor_Instruction_Table(processor);
    DecodeMemo &memo = t->decode_memo[(word ^ (word >> 8) ^ (word >> 21)) & (DECODE_MEMO_SIZE - 1)];
    InstrInfo *row;
    if (memo.table == table && memo.word == word) {
        row = memo.row;
    } else {
        row = Processor_Decode_Instruction(processor, word);
        if (DecodeInstr) memo = {table, row, word}; // without a decoder every word is row 0
    }
    return row && row->id != 0 ? row : nullptr;
}

} // namespace

BrscanResult IPipe_brscan_block(IFU *ifu)
{
    IOPDesc *r = ifu->fetch_iop;
    CThreadState *T = r->cthread;
    CCoreConfig *config = T->config;
    const BPredConfig *bcfg = &config->bpred;
    uint64_t cyc = cycle_of(config);
    tsim_s *tsim = T->core->tsim;
    uint64_t a = r->fetch.ea;
    uint32_t length = (uint32_t)r->fetch.size;
    uint32_t n = length / 4;
    uint32_t width = config->count[CC_ifetch_width];
    uint32_t ifb_width = config->count[CC_ifb_width];
    uint64_t base = a & ~(uint64_t)(ifb_width - 1);
    BIQInfo *biq = T->biq;
    // Tested before anything is changed, so the caller can repeat the whole scan later.
    if (biq->used >= biq->size) return BRSCAN_RETRY;
    IFB *ifb = T->ifb;
    uint32_t slots = config->ifb_width_words ? config->ifb_width_words : 1;
    IFBEntry *f = &ifb->entries[ifb->tail];
    // The block's first word in its entry: the entry's address is the block's aligned down to
    // "ifb_width", which may hold more than a fetch block.
    f->idx = (uint16_t)((a & (ifb_width - 1)) / 4);
    bool eat = config->count[CC_eat_size] != 0 && T->eat;
    if (ifu->open_eat && eat) EAT_fill(T, a);
    uint64_t s = tsim->now;
    uint64_t btac_target = 0;
    // Below 0 means no hit; 0 is level 0 and other values count as level 1.
    int v = BTAC_get_prediction(T, &btac_target);
    bool coverage = bcfg->btac_coverage != 0;

    // With ifb_width 32 a block at 0x1014 starts in slot 5. i is a slot index and may run past
    // this entry's slots.
    uint32_t i = f->idx;
    uint32_t first_unconsidered = i;
    uint32_t branches = 0;
    uint64_t pc = a;
    uint8_t end_kind = 0;
    bool hole = false;
    bool taken = false;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t w = ifu->fetch_words[k];
        f->words[i] = w;
        InstrInfo *row = decode(T, w);
        DecodedInst *d = &f->insts[i];
        d->pc = pc;
        d->row = row;
        d->stats = r->stats;
        d->eat_index = eat ? T->eat->tail : 0;
        d->fetch_seq = T->fetch_group_id++;
        d->flags = 0;
        d->trace_axd = nullptr;
        if (qtPluginOn) DecodedInst_set_addr_axd(d, &r->fetch);
        i++;
        if (row && (row->class_flags & II_BRANCH)) {
            // With a limit of 2 the third branch waits a cycle and counts as the first of the next
            // batch. If waiting was cleared during that cycle, the block is dropped without
            // reaching the fetch buffer.
            if (++branches > config->count[CC_br_preds_per_cycle]) {
                biq->waiting = 1;
                current_delay_ticks(cyc);
                if (!biq->waiting) {
                    ifu->fetched_count = 0;
                    return BRSCAN_DONE;
                }
                biq->waiting = 0;
                count(T, CST_SCAN_WAIT_TICKS, cyc);
                s += cyc;
                branches = 1;
            }
            // No room for this branch: taking it back ends the block before it, and the
            // fall-through address computed below points at it, so it is fetched again.
            if (biq->used >= biq->size) {
                i--;
                break;
            }
            BIQEntry *e = BIQ_alloc(T);
            // Without prediction the block ends after the branch and the thread stalls.
            if (!config->flag[CF_use_bpred]) {
                e->target = ~0ull;
                IPipe_stall_thread(T, (row->attributes & II_ATTR_SERIALIZE_INITIATE) ? STALL_SERIALIZING
                                                                                     : STALL_BRANCH_OTHERS);
                break;
            }
            BPred_scan(T, w, d, e);
            if (bcfg->btac_for_all_brs) e->btac_record = 1;
            // A fused pair turns the branch into one predicted not taken, with the next word as
            // its target. Both words must lie in this block, hence the test of k + 1.
            if (config->flag[CF_bc_plus_8_fusion] && e->bc8 && k + 1 < n) {
                InstrInfo *next = decode(T, ifu->fetch_words[k + 1]);
                if (next && (next->attributes & II_ATTR_FUSABLE)) {
                    e->fused = 1;
                    e->pred_taken = 0;
                    e->target = pc + 4;
                    pc += 4;
                    continue;
                }
            }
            if (!e->pred_taken) {
                pc += 4;
                continue;
            }
            // Predicted taken: the block ends at this branch.
            uint64_t now = tsim->now;
            // Three cases: no hit pays the taken branch bubbles, a hit on the right target pays
            // btac_hit_bubbles, by default none, and a hit on a wrong target pays as much as no
            // hit.
            uint64_t bubbles, imitated;
            int level = v == 0 ? 0 : 1;
            if (v < 0) {
                bubbles = config->delay[CD_taken_branch_bubbles];
                imitated = base + width;
                hole = false;
            } else if (coverage || btac_target == e->target) {
                count(T, CST_BTAC_TARGET_RIGHT + 2 * level);
                bubbles = bcfg->btac_hit_bubbles;
                imitated = ~0ull;
                hole = bcfg->btac_add_ifb_hole;
            } else {
                count(T, CST_BTAC_TARGET_WRONG + 2 * level);
                bubbles = config->delay[CD_taken_branch_bubbles];
                imitated = btac_target;
                hole = bcfg->btac_add_ifb_hole;
            }
            if (bubbles) {
                BTAC_flush(T, 0);
                charge_bubbles(T, now, bubbles, imitated);
            }
            if (!bcfg->btac_update_at_wb && e->btac_record) BTAC_update(T, a, e->target, 1);
            T->thread->PC.value = e->target;
            count(T, CST_PRED_TAKEN);
            // 3 marks a plain b, opcode 18 with its link bit clear; other taken branches get 1,
            // and a fall-through gets 0.
            end_kind = ((w >> 26) == 18 && !(w & 1)) ? 3 : 1;
            if (eat) {
                d->flags |= 1;
                EAT_last_marked(T, pc);
                T->eat_enabled = 1;
            }
            // Instruction addresses are multiples of 4, so bit 0 is free to record the taken
            // direction.
            T->prev_group_key = a | (bcfg->btac_save_dir ? 1 : 0);
            taken = true;
            break;
        }
        if (row && (row->attributes & II_ATTR_SERIALIZE_INITIATE)) {
            IPipe_stall_thread(T, STALL_SERIALIZING);
            break;
        }
        // An FP instruction flags the branches seen since the previous one: in bc, add, fadd the
        // bc gets 4.
        if (config->flag[CF_my_special] && row && (row->class_flags & II_FP)) {
            for (uint32_t j = first_unconsidered; j < i; j++)
                if (f->insts[j].row && (f->insts[j].row->class_flags & II_BRANCH)) f->insts[j].flags |= 4;
            first_unconsidered = i;
        }
        pc += 4;
    }

    if (!taken) {
        if (eat && i > f->idx) {
            DecodedInst *last = &f->insts[i - 1];
            uint32_t line = config->l1i_line_size ? config->l1i_line_size : 128;
            if ((last->pc + 4) % line == 0) {
                last->flags |= 1;
                EAT_last_marked(T, last->pc);
                T->eat_enabled = 1;
            }
        }
        uint64_t next = a + 4ull * (i - f->idx);
        T->thread->PC.value = next;
        if (v >= 0) {
            int level = v == 0 ? 0 : 1;
            if (coverage) {
                // The coverage model names no target: a hit on a block that falls through counts
                // as a correct fall-through prediction and costs nothing.
                count(T, CST_BTAC_FALLTHRU_RIGHT + 2 * level);
            } else {
                // A hit on a block that falls through costs btac_miss_bubbles unless the BTAC's
                // target is the next address anyway; BTAC_update follows in both cases.
                if (next != btac_target) {
                    BTAC_flush(T, 1);
                    charge_bubbles(T, tsim->now, bcfg->btac_miss_bubbles, btac_target);
                    count(T, CST_BTAC_FALSE_HIT + 2 * level);
                } else {
                    count(T, CST_BTAC_FALLTHRU_RIGHT + 2 * level);
                }
                BTAC_update(T, a, next, 0);
            }
        }
        end_kind = 0;
        hole = false;
        T->prev_group_key = a;
    }

    // Append to the fetch buffer.
    uint64_t ready = s + config->fetch_redirect + (ifb->used ? config->delay[CD_ifb_nobypass_delay] : 0);
    uint64_t now = tsim->now;
    f->max = (uint16_t)(i < slots ? i : slots);
    push(T, ifb, f, ready, base, now);
    if (T->single_i_group) {
        T->single_i_group = 0;
        for (uint32_t j = f->idx; j < f->max; j++)
            f->insts[j].flags |= 4;
    }
    if (i > slots) {
        // The block went on into the slots of the entries after this one, an entry's worth each
        // (the slots of the ring's last entries continue into spare slots, whose part of the block
        // goes to the first entries); each takes its part.
        f->end_kind = 0;
        f->block_end = 0;
        // With 8 slots and i at 12, the first entry keeps 8 and the next gets 4 at base + 32. Only
        // the last part carries end_kind and block_end.
        for (uint32_t from = slots; from < i; from += slots) {
            IFBEntry *g = &ifb->entries[ifb->tail];
            uint32_t part = i - from < slots ? i - from : slots;
            // The slots are already in place when the next entry's follow this one's in memory;
            // after the ring wraps they must be copied.
            if (g->insts != f->insts + from) {
                memcpy(g->insts, f->insts + from, part * sizeof(DecodedInst));
                memcpy(g->words, f->words + from, part * sizeof(uint32_t));
            }
            g->idx = 0;
            g->max = (uint16_t)part;
            bool last = from + part == i;
            g->end_kind = last ? end_kind : 0;
            g->block_end = last ? 1 : 0;
            push(T, ifb, g, ready, base + (uint64_t)from * 4, now);
        }
    } else {
        f->end_kind = end_kind;
        f->block_end = 1;
        // An empty entry, idx and max both 0, takes up a place in the buffer after a block ended
        // by a taken branch that had a BTAC hit.
        if (hole) {
            IFBEntry *g = &ifb->entries[ifb->tail];
            g->idx = 0;
            g->max = 0;
            g->end_kind = 0;
            g->block_end = 0;
            push(T, ifb, g, ready, base + ifb_width, now);
        }
    }
    if (!bcfg->ghv_update_per_br) GHV_update(T, end_kind);
    ifu->fetched_count = 0;
    return BRSCAN_DONE;
}

namespace
{

// The steps of the branch scan job's loop, each after a wait.
enum BrscanPhase : uint8_t {
    BRSCAN_SYNC, // the wait for the fetch job's hand-over
    BRSCAN_SCAN, // the scan of the fetched block
};

// Whether the scan of the fetched block may wait within itself: a block with more branches than
// the thread predicts in a cycle waits a cycle after each such batch (never with the default of
// eight predictions a cycle, as many as a block holds).
bool brscan_may_wait(const IFU *ifu)
{
    // Counts branches past a taken one too, so it may answer true for a scan that ends early; that
    // only costs the use of the job's own stack. A full queue answers false because the scan then
    // returns before any wait.
    const IOPDesc *r = ifu->fetch_iop;
    CThreadState *T = r->cthread;
    uint32_t n = (uint32_t)r->fetch.size / 4;
    uint32_t limit = T->config->count[CC_br_preds_per_cycle];
    if (n <= limit || T->biq->used >= T->biq->size) return false;
    uint32_t branches = 0;
    for (uint32_t k = 0; k < n; k++) {
        const InstrInfo *row = decode(T, ifu->fetch_words[k]);
        if (row && (row->class_flags & II_BRANCH)) branches++;
    }
    return branches > limit;
}

// One pass of the branch scan job: its loop's steps up to the next wait, which the pass answers.
uint64_t brscan_pass(IFU *ifu)
{
    // The phase moves on before the wait is returned, so the pass after it starts at the scan.
    if (ifu->brscan_phase == BRSCAN_SYNC) {
        ifu->brscan_phase = BRSCAN_SCAN;
        if (ifu->brscan_stop->value > 0) return job_pass_sync(ifu->brscan_stop);
    }
    if (ifu->fetched_count && ifu->fetch_iop && ifu->fetch_iop->cthread) {
        // A scan that may wait goes on the job's own stack.
        if (job_pass_on_dispatcher() && brscan_may_wait(ifu)) return JOB_PASS_OWN_STACK;
        if (IPipe_brscan_block(ifu) == BRSCAN_RETRY) {
            ifu->brscan_phase = BRSCAN_SYNC;
            return ifu->core->tsim->now + cycle_of(ifu->core->config);
        }
    }
    // Lets the fetch job go on to the next block. The phase stays BRSCAN_SCAN, so the pass after
    // the wait scans at once.
    counter_set(ifu->ifetch_stop, 0);
    // Then counter_set(brscan_stop, 1) and the wait on it.
    return ~0ull;
}

} // namespace

// The phase is set before the first pass, so the job starts with the wait on brscan_stop and not
// with a scan.
void IPipe_brscan(void *argument)
{
    IFU *ifu = static_cast<IFU *>(argument);
    ifu->brscan_phase = BRSCAN_SYNC;
    CycleCore_run_passes(
        ifu->brscan_stop, [](void *u) { return brscan_pass(static_cast<IFU *>(u)); }, ifu);
}
