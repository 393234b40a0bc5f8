// The decode stage: thread selection, bundle forming over the fetch buffer, the hand-over of
// each bundle to dispatch, fetch-buffer retirement and the illegal instruction at decode.
#include "core/decode.h"

#include <algorithm>

#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/crack.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "core/misal_ucode.h"
#include "core/processor_unit_services.h"
#include "decode/instr_info.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/hooks/interrupt_hooks.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

namespace
{

bool eligible(const CThreadState *t, uint64_t now)
{
    const IFB *ifb = t->ifb;
    return ifb && ifb->used && ifb->entries[ifb->head].ready <= now;
}

// The illegal instruction at decode: an IOP carries the interrupt, the thread stalls until the
// pipeline behind it has drained, and the front end is flushed.
void decode_illegal(CThreadState *t, DecodedInst *di, uint32_t word)
{
    IOPDesc *iop = nullptr;
    if (!t->exception_iop) iop = get_Instruction_Cycle(t->thread);
    if (iop) {
        iop->cthread = t;
        iop->sequence_number = CycleCore_new_seq();
        iop->valid = 1;
        iop->defer_side_effects = 1;
        iop->addr_only = 1;
        iop->finished = iop->keep = iop->skip_semantics = iop->use_slots = 0;
        iop->mem_op = nullptr;
        iop->exceptions = nullptr;
        iop->word = word;
        iop->row = di->row;
        iop->fetch_group = di->fetch_seq;
        iop->stats = di->stats;
        iop->closes_eat = di->flags & 1;
        iop->eat_index = di->eat_index;
        iop->fetch.ea = di->pc;
        iop->iid = 0;
        iop->ucode_id = 0;
    }
    IPipe_stall_thread(t, STALL_DECODE_ILLEGAL);
    if (iop) {
        t->exception_iop = iop;
        interrupt_IllegalInstruction(iop, "decode illegal instruction");
    }
    IFU_flush(t);
    IPipe_try_unstall(t, 0, 1);
}

// The IOPs of one instruction at slot c (c advances); false when a micro-code expansion was cut
// short by a flush.
bool start_iops(CThreadState *t, InstrInfo *r, uint32_t w, DecodedInst *di, uint32_t &c, uint32_t &d)
{
    CCoreConfig *config = t->config;
    IOPDesc **slots = t->decode_slots;
    uint32_t n = r->iops;
    uint32_t o = r->optype;
    bool cr_same = n == 2 && o == OPTYPE_CR && ((w >> 21) & 31) == ((w >> 11) & 31);
    if (n <= 1 || cr_same) {
        slots[c++] = IOP_start(t, w, di, 0, 0);
        d++;
        return true;
    }
    if (n == 2) {
        int16_t iop2 = II_iop(r, 2);
        if (iop2 > 0) {
            slots[c] = IOP_start(t, w, di, -1, 0);
            InstrInfo *second = &config->ii_table[iop2];
            bool split = config->flag[CF_st_data_tracked] && o == OPTYPE_STORE && IOP_split_store(r, config);
            di->row = second;
            slots[c + 1] = IOP_start(t, w, di, 0, split ? 2 : 1);
            di->row = r;
            if (second->class_flags & II_STORE_DATA) {
                IOPDesc *first = slots[c];
                if (first->store_part == 3) {
                    first->store_part = 2;
                    first->dual_issue = 0;
                }
                slots[c + 1]->store_part = 1;
                slots[c + 1]->partner = first;
            }
        } else {
            uint32_t saved = r->optype;
            if (o != OPTYPE_CR) r->optype = OPTYPE_FX;
            slots[c] = IOP_start(t, w, di, 1, 0);
            r->optype = saved;
            slots[c + 1] = IOP_start(t, w, di, 0, 1);
        }
        c += 2;
        d += 2;
        return true;
    }
    if (c != 0) VANTOR_PANIC(nullptr, "IPipe_udecode: slot_id != 0");
    c = IDU_udecode(t, w, di, r->attributes);
    return c != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thread selection

CThreadState *IFU_decode_select_ST(IFU *ifu, uint64_t now)
{
    CThreadState *t = ifu->n_threads ? ifu->threads[0] : nullptr;
    return t && !t->decode_stall && eligible(t, now) ? t : nullptr;
}

CThreadState *IFU_decode_select_RR(IFU *ifu, uint64_t now)
{
    uint32_t n = ifu->n_threads;
    for (uint32_t k = 1; k <= n; k++) {
        uint32_t at = (ifu->decode_index + k) % n;
        CThreadState *t = ifu->threads[at];
        if (!t->decode_stall && eligible(t, now)) {
            ifu->decode_index = (uint16_t)at;
            return t;
        }
    }
    return nullptr;
}

CThreadState *IFU_decode_select_SMT(IFU *ifu, uint64_t now)
{
    uint32_t n = ifu->n_threads;
    for (uint32_t tries = 0; tries < n; tries++) {
        if (ifu->decode_index < ifu->decode_list_len) {
            CThreadState *t = ifu->decode_list[ifu->decode_index++];
            if (eligible(t, now)) return t;
            continue;
        }
        ifu->decode_list_len = 0;
        for (uint32_t k = 0; k < n; k++) {
            CThreadState *t = ifu->threads[k];
            if (t->weight_left) t->weight_left--;
            if (t->weight_left == 0) {
                t->weight_left = t->weight;
                if (!t->decode_stall && ifu->decode_list_len < 16)
                    ifu->decode_list[ifu->decode_list_len++] = t;
            }
        }
        if (!ifu->decode_list_len) {
            bool top = false;
            for (uint32_t k = 0; k < n; k++)
                if (ifu->threads[k]->smt_priority == ifu->core->max_smt_priority) top = true;
            if (!top) {
                for (uint32_t k = 0; k < n; k++) {
                    CThreadState *t = ifu->threads[k];
                    if (t->smt_priority > 1) {
                        t->smt_priority++;
                        t->weight = t->weight_left = (uint16_t)(t->weight / 2);
                    }
                }
            }
            return nullptr;
        }
        ifu->decode_index = 0;
    }
    return nullptr;
}

void IPipe_unstall_decode(CThreadState *thread)
{
    thread->decode_stall = 0;
}

// ---------------------------------------------------------------------------------------------
// Fetch-buffer retirement and delays

void IFB_RETIRE(CThreadState *thread, IFBEntry *entry)
{
    IFB *ifb = thread->ifb;
    if (!ifb->used || entry != &ifb->entries[ifb->head]) sim_panic("IFB_RETIRE: out of order.");
    IFB_pop(thread, ifb);
}

int IDU_do_delay(CThreadState *thread, CCoreConfig *, uint64_t ticks)
{
    thread->decode_delaying = 1;
    current_delay_ticks(ticks);
    return thread->decode_delaying;
}

// ---------------------------------------------------------------------------------------------
// One decode cycle

int IDU_decode_cycle(IFU *ifu, CThreadState *t)
{
    CCoreConfig *config = t->config;
    IFB *ifb = t->ifb;
    uint64_t now = now_of(t), T = cycle_of(config);
    IFBEntry *f = &ifb->entries[ifb->head];
    if (f->max == 0) {
        IFB_pop(t, ifb);
        return 1;
    }
    // The instruction limit of the bundle.
    uint32_t W = config->decode_width;
    uint32_t start = f->idx;
    uint32_t A = config->count[CC_group_pc_align] ? config->count[CC_group_pc_align] : 1;
    uint32_t end = (start + W) / A * A;
    if (end <= start) end = start + W;
    uint32_t limit;
    IFBEntry *v = nullptr;
    if (end <= f->max) {
        limit = end - start;
    } else {
        IFBEntry *next = ifb->used >= 2 ? &ifb->entries[(ifb->head + 1) & ifb->mask] : nullptr;
        bool stop = (f->end_kind == 1 && !config->flag[CF_taken_br_in_middle]) ||
                    (f->end_kind == 3 && !config->flag[CF_uncond_br_in_middle]);
        if (next && next->max && next->ready <= now && !stop) {
            v = next;
            uint32_t reach = f->max + v->max - v->idx;
            limit = (end < reach ? end : reach) - start;
        } else {
            limit = f->max - start;
        }
    }
    // A misaligned access flushed for micro-code is replayed through the thread's request.
    if (t->ucode_flush) {
        DecodedInst *head = &f->insts[start];
        InstrInfo *own = head->row;
        if (own && own != &t->misal_row && own->semantic != t->misal_row.semantic) {
            sim_warning(2, "Misaligned: PC=0x%016lX %s != %s", (unsigned long)head->pc,
                        own->mnemonic ? own->mnemonic : "no instruction",
                        t->misal_row.mnemonic ? t->misal_row.mnemonic : "no instruction");
            IDU_misal_copy_row(t, own);
        }
        if (own) head->row = &t->misal_row;
        t->ucode_flush = 0;
    }
    // The walk.
    IOPDesc **slots = t->decode_slots;
    for (uint32_t s = 0; s < 16; s++)
        slots[s] = nullptr;
    IFBEntry *g = f;
    uint32_t k = start, c = 0, j = 0, i = 0, d = 0;
    uint8_t b = 0;
    // crossed: the walk moved on to the next entry; used_v: the bundle took an instruction from it.
    bool crossed = false, used_v = false, last_taken = false;
    uint64_t next_pc = f->pc + 4ull * k;
    uint32_t brs = config->count[CC_brs_per_group];
    uint32_t U = (uint32_t)config->delay[CD_ucode_bubbles];
    // A group commits as a whole and its loads and stores keep their queue entries until then: a
    // group with more loads (stores) than the real queue, or than its thread's share of the
    // queue, has entries could never dispatch or commit.
    const uint32_t max_loads = std::min(config->count[CC_lrq_rsize], config->count[CC_lrq_vsize]);
    const uint32_t max_stores = std::min(config->count[CC_srq_rsize], config->count[CC_srq_vsize]);
    uint32_t loads = 0, stores = 0;
    while (c < W && k < g->max) {
        DecodedInst *di = &g->insts[k];
        InstrInfo *r = di->row;
        uint32_t w = g->words[k];
        uint32_t bits = r ? r->attributes : 0;
        if (!(bits & 0x20000)) t->ucode_wait = 0;
        bool illegal = !r || !r->semantic;
        if ((bits & 0x10) || illegal) {
            if (c > 0) {
                t->ucode_wait = 0;
                break;
            }
            if (illegal) {
                decode_illegal(t, di, w);
                return 0;
            }
            if ((bits & 0x20000) && U) {
                if (t->ucode_wait != U && !IDU_do_delay(t, config, U - t->ucode_wait)) return 0;
                t->ucode_wait = U;
            }
        }
        uint32_t o = op_index(r->optype);
        bool br = r->class_flags & II_BRANCH;
        bool cr_same = r->iops == 2 && o == OPTYPE_CR && ((w >> 21) & 31) == ((w >> 11) & 31);
        bool two = r->iops == 2 && !cr_same;
        uint32_t s;
        if (br) {
            if (i >= brs) break;
            s = c;
        } else {
            bool fp = r->class_flags & II_FP;
            bool vsx_ls = (r->class_flags & II_VSX) && (r->class_flags & (II_LOAD | II_STORE));
            if (i > 0 && ((fp && config->flag[CF_no_fp_after_br]) || (vsx_ls && config->flag[CF_my_special])))
                break;
            if (c - i >= config->nonbr_width || (two && c - i + 1 >= config->nonbr_width)) break;
            s = c - i;
        }
        uint32_t o2 = o;
        if (two) {
            int16_t iop2 = II_iop(r, 2);
            if (iop2 > 0 && config->ii_table) o2 = op_index(config->ii_table[iop2].optype);
        }
        while (c < W) {
            bool ok = (config->slot_ops[o] >> s) & 1;
            if (two) ok = ok && ((config->slot_ops[o2] >> (s + 1)) & 1);
            if (ok) break;
            c++;
            s++;
        }
        if (c >= W) break;
        uint32_t ld = (o == OPTYPE_LOAD ? 1u : 0u) + (two && o2 == OPTYPE_LOAD ? 1u : 0u);
        uint32_t st = r->class_flags & II_STORE ? 1u : 0u;
        if (c > 0 && (loads + ld > max_loads || stores + st > max_stores)) break;
        if (!start_iops(t, r, w, di, c, d)) return 0;
        loads += ld;
        stores += st;
        used_v = used_v || crossed;
        j++;
        k++;
        if (j < limit && k >= g->max && v && g == f) {
            g = v;
            k = v->idx;
            crossed = true;
            next_pc = v->pc + 4ull * k;
        } else {
            next_pc += 4;
        }
        b |= (uint8_t)(bits & 0xF);
        last_taken = false;
        bool end_after = false;
        if (br) {
            BIQInfo *biq = t->biq;
            BIQEntry *entry = biq ? biq->active_head : nullptr;
            if (entry) {
                biq->active_head = entry->next;
                if (!biq->active_head) biq->active_tail = nullptr;
                entry->next = nullptr;
                biq->actives++;
                IOPDesc *iop = c ? slots[c - 1] : nullptr;
                if (iop) {
                    iop->biq_entry = entry;
                    iop->expected_next_address = entry->target;
                    iop->biq_pred_taken = entry->pred_taken;
                }
                if (entry->pred_taken) {
                    next_pc = entry->target;
                    last_taken = true;
                }
            }
            i++;
            if (brs > 1 && i == brs) end_after = true;
            if (config->flag[CF_my_special] && v && f->block_end) {
                for (uint32_t x = v->idx; x < v->max; x++)
                    if (v->insts[x].row && (v->insts[x].row->class_flags & II_FP)) end_after = true;
            }
        }
        if ((bits & 0x20) || (di->flags & 4) || j >= limit) end_after = true;
        if (end_after) break;
    }
    if (!j) return 0;
    // Hand the bundle over.
    CThreadStats *bucket = f->insts[start].stats;
    count_in(bucket, t, CST_DECODED_INSTRS, j);
    if (d) count_in(bucket, t, CST_DECODED_GROUPS_BASE + (int)(d < 16 ? d : 16));
    for (uint32_t s = c; s < W; s++)
        slots[s] = nullptr;
    if (c && !IPipe_to_dispatch(t, slots, c, b, config)) return 0;
    for (uint32_t s = 0; s < W; s++)
        slots[s] = nullptr;
    // The fetch stage keeps its next fetch address in the thread's PC, ahead of decode: decode's
    // next address is its own, or fetch would be sent back to instructions it already fetched.
    t->decode_next_pc = next_pc;
    g->idx = (uint16_t)k;
    // The next entry is done with only when the bundle took instructions from it: a predicted-taken
    // branch that ends the bundle at the end of the current entry leaves its target's entry whole.
    bool last_from_v = used_v && g == v;
    if (crossed || last_taken || (g == f && k >= f->max)) IFB_RETIRE(t, f);
    if (last_from_v && (k >= v->max || last_taken)) {
        if (config->count[CC_ifb_retire_rate] > 1) {
            IFB_RETIRE(t, v);
        } else if (ifu && ifu->decode_in_pass) {
            // The decode job's next pass, a cycle later, retires the entry.
            t->decode_delaying = 1;
            ifu->retire_thread = t;
            ifu->retire_entry = v;
            ifu->retire_tick = now;
            return 1;
        } else if (IDU_do_delay(t, config, T)) {
            if (t->ifb->used && &t->ifb->entries[t->ifb->head] == v) IFB_RETIRE(t, v);
        }
    }
    t->last_decode_tick = now;
    return 1;
}

namespace
{

// The steps of the decode job's loop, each after a wait.
enum DecodePhase : uint8_t {
    DECODE_TOP,      // the tick the waits begin, the wait for a fetch buffer entry
    DECODE_NOT_FULL, // the wait for room in the unit's dispatch queue
    DECODE_CYCLE,    // one decode cycle
    DECODE_RETIRE,   // a cycle later, the retirement of the entry the bundle ended in
};

// Whether a decode cycle of one of the unit's threads may wait within itself: micro-code and
// string instructions take extra cycles, an illegal instruction or a micro-code replay is rare,
// and a full dispatch queue holds the bundle.
bool decode_may_wait(const IFU *ifu)
{
    const CCoreConfig *config = ifu->core->config;
    if (config->flag[CF_in_order_pipeline] && config->count[CC_num_ddqs] > 1) return true;
    for (uint32_t k = 0; k < ifu->n_threads; k++) {
        const CThreadState *t = ifu->threads[k];
        const IFB *ifb = t->ifb;
        if (!ifb || !ifb->used) continue;
        const IFBEntry *f = &ifb->entries[ifb->head];
        if (f->max == 0) continue;
        if (t->ucode_flush) return true;
        const InstrInfo *r = f->insts[f->idx].row;
        if (!r || !r->semantic || (r->attributes & II_ATTR_GROUP_FIRST) || r->iops > 2) return true;
        if (t->dispatch_q && t->dispatch_q->not_full->value > 0) return true;
    }
    return false;
}

// One pass of the decode job: its loop's steps up to the next wait, which the pass answers.
uint64_t decode_pass(IFU *ifu)
{
    CCoreConfig *config = ifu->core->config;
    uint64_t T = cycle_of(config);
    uint32_t n_ifus = config->count[CC_num_ifus] ? config->count[CC_num_ifus] : 1;
    bool one_queue = config->count[CC_num_ddqs] / n_ifus == 1;
    tsim_s *tsim = ifu->core->tsim;
    switch (ifu->decode_phase) {
    case DECODE_RETIRE: {
        CThreadState *t = ifu->retire_thread;
        IFBEntry *v = ifu->retire_entry;
        ifu->retire_entry = nullptr;
        // Unless a flush came meanwhile.
        if (t->decode_delaying && t->ifb->used && &t->ifb->entries[t->ifb->head] == v) IFB_RETIRE(t, v);
        t->last_decode_tick = ifu->retire_tick;
        ifu->decode_phase = DECODE_TOP;
        return tsim->now + T;
    }
    case DECODE_TOP:
        ifu->decode_before = tsim->now;
        ifu->decode_phase = DECODE_NOT_FULL;
        if (ifu->ifbs_not_empty->value > 0) return job_pass_sync(ifu->ifbs_not_empty);
        [[fallthrough]];
    case DECODE_NOT_FULL:
        ifu->decode_phase = DECODE_CYCLE;
        if (one_queue && ifu->ddq && ifu->ddq->not_full->value > 0) return job_pass_sync(ifu->ddq->not_full);
        [[fallthrough]];
    default:
        break;
    }
    // A cycle that may wait within itself goes on the job's own stack.
    if (job_pass_on_dispatcher() && decode_may_wait(ifu)) return JOB_PASS_OWN_STACK;
    uint64_t now = tsim->now, before = ifu->decode_before;
    if (!config->flag[CF_decode_bubble_stealable] && now > before)
        ifu->decode_index = (uint16_t)((ifu->decode_index + (now - before) / T) & ifu->threads_minus_one);
    CThreadState *t = ifu->decode_select(ifu, now);
    if (t) {
        ifu->decode_in_pass = 1;
        IDU_decode_cycle(ifu, t);
        ifu->decode_in_pass = 0;
    }
    ifu->decode_phase = ifu->retire_entry ? DECODE_RETIRE : DECODE_TOP;
    return tsim->now + T;
}

} // namespace

void IPipe_decode(void *argument)
{
    IFU *ifu = static_cast<IFU *>(argument);
    CCoreConfig *config = ifu->core->config;
    if (ifu->n_threads == 1)
        ifu->decode_select = IFU_decode_select_ST;
    else
        ifu->decode_select =
            config->flag[CF_decode_round_robin] ? IFU_decode_select_RR : IFU_decode_select_SMT;
    counter_sync(ifu->ifbs_not_empty);
    ifu->decode_phase = DECODE_TOP;
    ifu->decode_in_pass = 0;
    ifu->retire_entry = nullptr;
    CycleCore_run_passes(
        ifu->ifbs_not_empty, [](void *u) { return decode_pass(static_cast<IFU *>(u)); }, ifu);
}
