// Dispatch: IOP start, bundles into groups, the dispatch job with its issue-queue choice and
// resource reservation, completion marking and the look-ups over groups.
#include "core/dispatch.h"

#include <algorithm>
#include <emmintrin.h>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/crack.h"
#include "core/decoded_inst.h"
#include "core/issue_queue.h"
#include "core/lsu_calls.h"
#include "core/operand_routines.h"
#include "core/fetch_translation.h"
#include "core/processor_unit_services.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/fpscr_bits.h"
#include "runtime/plugin_events.h"

namespace
{

uint64_t cycle_of(const CCoreConfig *config)
{
    return config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

uint64_t now_of(const CThreadState *thread)
{
    return thread->core->tsim->now;
}

// The store routines without a data register: such a store is not split.
bool store_without_data(const InstrInfo *row, bool with_rs)
{
    static InstrOperandsFn ra0_rb = Operands_lookup("operands__mem__RA0_RB");
    static InstrOperandsFn ra0 = Operands_lookup("operands__mem__RA0");
    static InstrOperandsFn rs_ra0 = Operands_lookup("operands__mem__RS_RA0");
    if (!row->operands) return false;
    return row->operands == ra0_rb || row->operands == ra0 || (with_rs && row->operands == rs_ra0);
}

bool is_branch(const IOPDesc *iop)
{
    return iop->row && (iop->row->class_flags & II_BRANCH);
}

void group_append(InstGroup *g, IOPDesc *iop)
{
    iop->group = g;
    iop->group_next = nullptr;
    if (g->last_iop)
        g->last_iop->group_next = iop;
    else
        g->first_iop = iop;
    g->last_iop = iop;
    g->n_iops++;
    uint32_t kind = opType2InstType[op_index(iop->op_type)];
    g->type_counts[kind < 5 ? kind : kind % 5]++;
}

// A result record made blank, owned by the IOP. Plain vector stores: the compiler would clear
// the record with a string store, whose start-up costs more than the whole record.
inline void blank_result(PhyReg *slot, IOPDesc *owner)
{
    static_assert(std::is_trivially_copyable_v<PhyReg> && sizeof(PhyReg) % 16 == 0);
    auto *bytes = reinterpret_cast<unsigned char *>(slot);
    [bytes]<size_t... at>(std::index_sequence<at...>)
    {
        (_mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + 16 * at), _mm_setzero_si128()), ...);
    }
    (std::make_index_sequence<sizeof(PhyReg) / 16>{});
    slot->owner = owner;
}

} // namespace

namespace
{

// The in-order pipeline runs an instruction as one IOP, its storage access included: a store is
// not split (its execute queue runs and commits a group's first IOP, so a data half would never
// commit, and the instruction would neither count nor close its fetch group).
bool stores_split(const CCoreConfig *config)
{
    return config->flag[CF_st_data_tracked] && !config->flag[CF_in_order_pipeline];
}

} // namespace

bool IOP_split_store(const InstrInfo *row, const CCoreConfig *config)
{
    return stores_split(config) && !store_without_data(row, false);
}

// ---------------------------------------------------------------------------------------------
// IOP start

IOPDesc *IOP_start(CThreadState *thread, uint32_t word, DecodedInst *decoded, int n_uops_after, int depth)
{
    CCoreConfig *config = thread->config;
    IOPDesc *iop = get_Instruction_Cycle(thread->thread);
    if (!iop) return nullptr;
    iop->cthread = thread;
    iop->sequence_number = CycleCore_new_seq();
    iop->valid = 1;
    iop->defer_side_effects = 1;
    iop->addr_only = 1;
    iop->finished = 0;
    iop->keep = 0;
    iop->skip_semantics = 0;
    iop->use_slots = 0;
    iop->mem_op = nullptr;
    iop->exceptions = nullptr;
    iop->word = word;
    iop->row = decoded->row;
    iop->fetch_group = decoded->fetch_seq;
    iop->stats = decoded->stats;
    iop->eat_index = decoded->eat_index;
    iop->iid = (int16_t)n_uops_after;
    iop->ucode_id = (uint8_t)depth;
    const InstrInfo *row = iop->row;
    iop->op_type = (uint8_t)(row ? op_index(row->optype) : 0);
    iop->fu_type = opType2FuType[iop->op_type];
    iop->first_lane = config->first_lane[iop->op_type];
    iop->takes_iq_slot = 1;
    iop->dual_issue = 0;
    iop->partner = nullptr;
    iop->group = nullptr;
    iop->group_next = nullptr;
    iop->iq = nullptr;
    iop->iq_elm = iop->iq_elm2 = nullptr;
    iop->inserted = 0;
    iop->is_bypass = 0;
    iop->iq_release_tick = 0;
    iop->time_stamp = 0;
    iop->src_pending = iop->src_waiting = 0;
    iop->rename_list = nullptr;
    iop->src_read = 0;
    iop->wake_tick = 0;
    iop->xer_so_seen = iop->er_seen = iop->er_expect = 0;
    iop->fpscr_update_all = 0;
    iop->fpscr_update_mask = 0;
    // The floating-point semantics accumulate the exceptions an instruction raises from its start.
    iop->fpscr_new_exc = 0;
    iop->fpscr_exc_mask = row ? row->fpscr_mask & FPSCR_EXC_MASK_BITS : 0;
    iop->fpscr_cache_on = 0;
    // The result records start blank: a record given back by a flush, or by a machine that quit
    // with readers queued on its results, must not carry their queue, marks or counts into this
    // IOP (a result released without a rename of its own must find no one waiting).
    for (PhyReg *slot :
         {&iop->result_gpr1, &iop->result_gpr2, &iop->result_cr, &iop->result_xer, &iop->result_fpscr})
        blank_result(slot, iop);
    iop->biq_entry = nullptr;
    iop->biq_pred_taken = 0;
    iop->csi_flags = 0;
    iop->emask_kind = 0;
    iop->string_bytes = 0;
    iop->misal_total = 0;
    iop->b2b_forward = 0;
    iop->b2b_tick = 0;
    iop->branch_taken = 0;
    iop->data_fu = 0;
    iop->data_lane = 0;
    iop->group_slot = 0;
    // The fetch address, and the next address of the last IOP of the instruction.
    iop->fetch.ea = decoded->pc;
    bool last = n_uops_after == 0;
    iop->expected_next_address = iop->next_address = last ? decoded->pc + 4 : decoded->pc;
    iop->closes_eat = last ? (decoded->flags & 1) : 0;
    iop->data.size = (uint16_t)-1;
    iop->store_part = 0;
    if (row && iop->op_type == OPTYPE_STORE) {
        // A row without a store-data row (a table not prepared for the core) stays one IOP:
        // splitting it would start the same store again, for ever.
        uint16_t data_row = config->ii_table ? II_st_data_iop(row) : 0;
        if (stores_split(config) && !store_without_data(row, true) && data_row) {
            iop->store_part = 2;
            iop->iid = (int16_t)(n_uops_after - 1);
            iop->expected_next_address = iop->next_address = decoded->pc;
            iop->closes_eat = 0;
            InstrInfo *saved = decoded->row;
            decoded->row = &config->ii_table[data_row];
            IOPDesc *data = IOP_start(thread, word, decoded, n_uops_after, depth + 1);
            decoded->row = saved;
            if (data) {
                data->store_part = 1;
                uint64_t fp_classes = 0x8048040ull;
                data->takes_iq_slot = (row->class_flags & fp_classes) ? config->flag[CF_fp_st_take_iq_slot]
                                                                      : config->flag[CF_fx_st_take_iq_slot];
                data->partner = iop;
                iop->partner = data;
            }
        } else {
            iop->store_part = 3;
            iop->dual_issue = config->flag[CF_stores_dual_issued];
        }
    } else if (row && iop->op_type == OPTYPE_STORE_SP && !(row->attributes & II_ATTR_NO_STORE_PART)) {
        iop->store_part = 3;
    }
    if (qtPluginOn) IOP_set_addr_axd(iop, decoded);
    return iop;
}

// ---------------------------------------------------------------------------------------------
// Groups

InstGroup *InstGroup_alloc(CThreadState *thread)
{
    CCoreState *core = thread->core;
    InstGroup *g = core->group_free;
    if (!g) VANTOR_PANIC(nullptr, "InstGroup: no free group.");
    core->group_free = g->next;
    *g = InstGroup{};
    g->thread = thread;
    thread->in_flight++;
    return g;
}

void InstGroup_free(CThreadState *thread, InstGroup *g)
{
    CCoreState *core = thread->core;
    g->first_iop = g->last_iop = nullptr;
    g->thread = nullptr;
    g->next = core->group_free;
    core->group_free = g;
    if (thread->in_flight) thread->in_flight--;
}

int IPipe_to_dispatch(CThreadState *thread, IOPDesc **slots, uint32_t count, uint8_t flags,
                      CCoreConfig *config, DispatchQ **queue)
{
    CCoreState *core = thread->core;
    DispatchQ *ddq = thread->dispatch_q;
    uint32_t n_ddqs = config->count[CC_num_ddqs];
    if (config->flag[CF_in_order_pipeline] && n_ddqs > 1) {
        uint32_t start = thread->number & (n_ddqs - 1);
        IOPDesc *first = nullptr;
        for (uint32_t k = 0; k < count && !first; k++)
            first = slots[k];
        for (uint32_t k = 0; k < n_ddqs; k++) {
            ddq = &core->dispatch_q[(start + k) % n_ddqs];
            if (!first || (ddq->ops & (1u << first->op_type))) break;
        }
    }
    if (queue) *queue = ddq;
    if (ddq->not_full->value > 0) {
        thread->decode_wait = (uint8_t)count;
        thread->decode_held = slots;
        counter_sync(ddq->not_full);
        if (!thread->decode_wait) return 0;
        thread->decode_wait = 0;
    }
    uint64_t now = now_of(thread);
    uint32_t per_group = config->count[CC_insts_per_group];
    uint32_t nonbr = config->count[CC_nonbrs_per_group];
    uint32_t k = 0;
    InstGroup *last = nullptr;
    bool was_empty = !ddq->head;
    // A bundle holds at most "groups_per_cycle" groups, except under the chicken switch, whose
    // groups are narrower than decode's bundle: the bundle then fills as many groups as it needs,
    // as dropping its later IOPs would leave their instruction never completed.
    for (uint32_t g = 0; k < count; g++) {
        if (!slots[k] && per_group == 1) {
            k++;
            continue;
        }
        InstGroup *group = InstGroup_alloc(thread);
        group->flags = flags;
        uint32_t branches = 0;
        for (uint32_t s = 0; s < per_group && k < count; s++, k++) {
            IOPDesc *iop = slots[k];
            if (!iop) continue;
            if (is_branch(iop)) {
                iop->group_slot = (uint8_t)(nonbr + branches++);
            } else {
                iop->group_slot = (uint8_t)(s - branches);
            }
            group_append(group, iop);
            if (iop->store_part == 2 && iop->partner) {
                iop->partner->group_slot = iop->group_slot;
                group_append(group, iop->partner);
            }
        }
        if (!group->n_iops) {
            InstGroup_free(thread, group);
            if (queue) *queue = ddq;
            if (!last) return 1;
            break;
        }
        group->commit_tick = now + config->delay[CD_decode_stages];
        group->unfinished = group->n_iops;
        group->next = nullptr;
        if (ddq->tail)
            ddq->tail->next = group;
        else
            ddq->head = group;
        ddq->tail = group;
        last = group;
    }
    if (!last) return 1;
    last->bundle_end = 1;
    if (thread->cur_stats)
        CThreadStats_sample(thread->cur_stats->hist_dq, ddq->used, config->count[CC_dispatch_buffers] + 1);
    if (was_empty) counter_down_to(ddq->not_empty, last->commit_tick);
    ddq->used++;
    if (ddq->used >= ddq->capacity) {
        counter_set(ddq->not_full, 1);
        if (queue) *queue = nullptr;
    }
    return 1;
}

void DispatchQueue_remove(DispatchQ *ddq, InstGroup *g)
{
    if (ddq->head != g)
        VANTOR_PANIC(g && g->first_iop ? g->first_iop : nullptr, "DispatchQueue_remove: out of order.");
    ddq->head = g->next;
    if (!ddq->head) ddq->tail = nullptr;
    g->next = nullptr;
}

void DispatchQueue_adjust_stall(DispatchQ *ddq, uint64_t stall_start)
{
    InstGroup *g = ddq->head;
    if (!g) return;
    uint64_t now = ddq->core->tsim->now, T = cycle_of(ddq->config);
    if (g->commit_tick <= stall_start + T) return;
    for (; g; g = g->next)
        g->commit_tick += now - stall_start;
}

// ---------------------------------------------------------------------------------------------
// Issue-queue choice

namespace
{

// The queues of the dispatch job's share (numbered from the share's first) whose units take the
// IOP's operation, as a mask.
uint32_t share_taking(const DispatchQ *ddq, const IOPDesc *iop)
{
    const CCoreConfig *config = ddq->config;
    const uint32_t jobs = config->count[CC_dispatch_jobs] ? config->count[CC_dispatch_jobs] : 1;
    const uint32_t n = config->count[CC_num_iqs] / jobs, base = ddq->first_iq->number;
    uint32_t mask = 0;
    for (uint32_t q = 0; q < n && q < 32 && base + q < config->count[CC_num_iqs]; q++)
        if (config->iq_config[base + q].ops & (1u << iop->op_type)) mask |= 1u << q;
    return mask;
}

// "per_thread_issueq": the thread's own queue, the dispatch queue's first queue + the thread's
// number, where that queue is one of its dispatch job's share and takes the operation; otherwise,
// of the share's queues that take it, the one the thread's number picks in turn, so that a
// thread keeps to one queue of each kind. A queue whose units cannot execute the operation (the
// branch queue for an add) would hold it for ever. None when no queue takes it.
IssueQ *per_thread_iq(const DispatchQ *ddq, const IOPDesc *iop)
{
    const uint32_t thread = iop->cthread->number, mask = share_taking(ddq, iop);
    if (thread < 32 && ((mask >> thread) & 1)) return &ddq->first_iq[thread];
    if (!mask) return nullptr;
    for (uint32_t q = 0, k = thread % (uint32_t)__builtin_popcount(mask); q < 32; q++)
        if (((mask >> q) & 1) && k-- == 0) return &ddq->first_iq[q];
    return nullptr;
}

} // namespace

IssueQ *DispatchQ_choose_iq(DispatchQ *ddq, IOPDesc *iop)
{
    CCoreConfig *config = ddq->config;
    CCoreState *core = ddq->core;
    IssueQ *first_iq = ddq->first_iq;
    if (config->flag[CF_per_thread_issueq])
        if (IssueQ *own = per_thread_iq(ddq, iop)) return own;
    const IssueQMap *map = ddq->map;
    if (config->flag[CF_issueq_map_use_slot_id]) map = &ddq->map[iop->group_slot];
    uint32_t entry = map ? map->entry[iop->op_type] : 0;
    uint32_t kind = IssueQMap_kind(entry), a = IssueQMap_first(entry), b = IssueQMap_second(entry);
    uint32_t n_iqs = config->count[CC_num_iqs];
    auto queue = [&](uint32_t n) { return &core->issue_q[n < n_iqs ? n : 0]; };
    uint32_t fu = iop->fu_type % CORE_NUM_FU_TYPES;
    uint8_t &toggle = ddq->toggle[fu == FU_FPU ? 5 : fu];
    if (kind == 1) {
        if (config->flag[CF_iq_balance_toggle] && a <= 1) toggle = (uint8_t)(1 - a);
        return queue(a);
    }
    if (kind == 2) {
        IssueQ *qa = queue(a), *qb = queue(b);
        bool data_part = iop->store_part == 1;
        if (config->sdv_iq1 && !config->flag[CF_crack_vsx_v_stores] && iop->store_part == 2 && iop->row &&
            iop->row->access_size == 16)
            return first_iq;
        if (!config->flag[CF_iq_toggle])
            return tagcount_peek(qb->not_full[0]) < tagcount_peek(qa->not_full[0]) ? qa : qb;
        if (data_part) {
            uint8_t &lsu = ddq->toggle[FU_LSU];
            bool bit = lsu != 0;
            if (!iop->takes_iq_slot) bit = !bit;
            return bit ? qb : qa;
        }
        bool second;
        if (iop->op_type == OPTYPE_LOAD && SHL_table_lookup(iop->cthread, iop))
            second = toggle == 0;
        else
            second = iop->op_type != OPTYPE_INT_SPR && toggle == 1;
        toggle ^= 1;
        return second ? qb : qa;
    }
    // Several queues: the one with the most free credits, the later one on a tie.
    IssueQ *best = nullptr;
    uint32_t best_free = 0;
    for (uint32_t n = 0; n < n_iqs && n < 16; n++) {
        if (!(b & (1u << n))) continue;
        uint32_t free = tagcount_peek(core->issue_q[n].not_full[0]);
        if (!best || free >= best_free) {
            best = &core->issue_q[n];
            best_free = free;
        }
    }
    return best ? best : first_iq;
}

// ---------------------------------------------------------------------------------------------
// The dispatch job

namespace
{

uint32_t iq_slot(const DispatchQ *ddq, const IssueQ *iq)
{
    return (uint32_t)(iq - ddq->core->issue_q) & 7;
}

// The entries of a queue's half: a group takes the credits of each queue it uses at once, so it
// can never put more IOPs into a half than the half holds.
uint32_t half_size(const IssueQ *iq)
{
    uint32_t size = iq->config->iq_config[iq->number].size;
    return iq->eo_split ? size / 2 : size;
}

uint32_t half_of(const IssueQ *iq, const IOPDesc *iop)
{
    return iop->group_slot & iq->eo_split & 1;
}

// A queue chosen for an IOP that takes a slot, where the group's earlier IOPs already fill the
// queue's half: another queue of the dispatch job's share that takes the operation and has room
// (the one with the most free credits, the later on a tie), or the chosen one when none has.
IssueQ *queue_with_room(DispatchQ *ddq, IOPDesc *iop, IssueQ *chosen, const uint8_t taken[8][2])
{
    auto room = [&](const IssueQ *iq) { return taken[iq_slot(ddq, iq)][half_of(iq, iop)] < half_size(iq); };
    if (!iop->takes_iq_slot || room(chosen)) return chosen;
    const uint32_t mask = share_taking(ddq, iop);
    IssueQ *best = nullptr;
    uint32_t best_free = 0;
    for (uint32_t q = 0; q < 32; q++) {
        if (!((mask >> q) & 1)) continue;
        IssueQ *iq = &ddq->first_iq[q];
        if (!room(iq)) continue;
        uint32_t free = tagcount_peek(iq->not_full[half_of(iq, iop)]);
        if (!best || free >= best_free) {
            best = iq;
            best_free = free;
        }
    }
    return best ? best : chosen;
}

void choose_queues(DispatchQ *ddq, InstGroup *g)
{
    CCoreConfig *config = ddq->config;
    for (int k = 0; k < 8; k++)
        g->iq_counts[k] = 0;
    uint8_t taken[8][2] = {};
    for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next) {
        if (iop->row == noop_ii) continue;
        if (!iop->iq) iop->iq = queue_with_room(ddq, iop, DispatchQ_choose_iq(ddq, iop), taken);
        if (iop->takes_iq_slot) taken[iq_slot(ddq, iop->iq)][half_of(iop->iq, iop)]++;
        iop->inserted = 0;
        iop->iq_release_tick = 0;
        g->iq_counts[iq_slot(ddq, iop->iq)]++;
        if (iop->dual_issue && iop->row) {
            uint64_t c = iop->row->class_flags & 0x8048040ull;
            if (!c) {
                iop->data_fu = FU_FXU;
                iop->data_lane = config->first_lane[OPTYPE_SDI];
            } else if (c == 0x40) {
                iop->data_fu = FU_FPU;
                iop->data_lane = config->first_lane[OPTYPE_SDF];
            } else {
                iop->data_fu = FU_VMU;
                iop->data_lane = config->first_lane[OPTYPE_SDV];
            }
        }
    }
}

// The credit waits of a group before it dispatches: every queue and load/store credit it needs
// free (without taking them), in order, and after each queue's and each tag counter's wait a look
// whether the group was flushed meanwhile.
void plan_credit_waits(DispatchQ *ddq, InstGroup *g, IOPDesc *first)
{
    CCoreConfig *config = ddq->config;
    CThreadState *thread = first->cthread;
    uint8_t counts[8];
    for (int k = 0; k < 8; k++)
        counts[k] = g->iq_counts[k];
    if (first->takes_iq_slot) {
        uint32_t nonbr = config->count[CC_nonbrs_per_group];
        uint32_t base = iq_slot(ddq, ddq->first_iq);
        if (config->flag[CF_nuvar_special]) {
            if (counts[base]) counts[base] = (uint8_t)(2 * nonbr);
        } else if (config->flag[CF_uniq_has_two_halves] && config->count[CC_num_iqs] >= 2 &&
                   config->iq_config[0].size == config->iq_config[1].size && (counts[0] || counts[1])) {
            counts[0] = counts[1] = (uint8_t)nonbr;
        }
    }
    // Credits the group's IOPs will take at insertion, per queue and half: the adjusted counts
    // above may be smaller (a split store's data IOP shares its address part's slot, so a group
    // can put more than "nonbrs_per_group" IOPs into one queue, and the halves of a split queue
    // need not be filled evenly), and insertion must never find a half without a credit.
    uint8_t taken[8][2] = {};
    for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
        if (iop->row != noop_ii && iop->takes_iq_slot && iop->iq)
            taken[iq_slot(ddq, iop->iq)][iop->group_slot & iop->iq->eo_split & 1]++;
    uint8_t n_waits = 0;
    auto wait_for = [&](tagcount_s *credits, uint32_t n, bool check) {
        ddq->waits[n_waits++] = DispatchQ::CreditWait{credits, n, (uint8_t)check};
    };
    // A wait for more credits than a half holds would never end (a small queue counted as one of
    // two halves of "nonbrs_per_group" each, a store-data IOP counted without its credit): each
    // waits for what the half holds at most, and always for what the group takes.
    for (uint32_t q = 0; q < 8 && q < config->count[CC_num_iqs]; q++) {
        if (!counts[q]) continue;
        IssueQ *iq = &ddq->core->issue_q[q];
        uint32_t n = counts[q];
        if (iq->eo_split) n = (n + 1) / 2;
        n = std::min(n, half_size(iq));
        wait_for(iq->not_full[0], std::max<uint32_t>(n, taken[q][0]), !iq->eo_split);
        if (iq->eo_split) wait_for(iq->not_full[1], std::max<uint32_t>(n, taken[q][1]), true);
    }
    // The thread's load and store queue entries in the same way: "nonbrs_per_group" of them, or as
    // many as the thread has ("lrq_vsize", "srq_vsize"; decode puts no more into a group).
    uint32_t nonbr = config->count[CC_nonbrs_per_group];
    wait_for(g->type_counts[1] ? thread->lv_tags : nullptr, std::min(nonbr, config->count[CC_lrq_vsize]),
             true);
    wait_for(g->type_counts[2] ? thread->sv_tags : nullptr, std::min(nonbr, config->count[CC_srq_vsize]),
             true);
    ddq->n_waits = n_waits;
    ddq->wait_at = 0;
    ddq->credit_entered = 0;
}

void enter_completion_table(DispatchQ *ddq, InstGroup *g)
{
    CCoreConfig *config = ddq->config;
    CThreadState *thread = g->thread;
    uint64_t now = now_of(thread);
    GCT *gct = thread->gct;
    if (g->bundle_end) {
        if (ddq->used) ddq->used--;
        counter_set(ddq->not_full, 0);
        if (!ddq->used) counter_up(ddq->not_empty);
    }
    const ExecuteQ *lane = &thread->core->execute_q[g->first_iop->first_lane];
    g->completion_start = now + (uint64_t)(lane->is + lane->rf + lane->ex + lane->wb);
    if (g->flags & GROUP_NTC) g->ntc_tick = now + config->delay[CD_dispatch2NTC_delay];
    g->prev = gct->tail;
    g->next = nullptr;
    if (gct->tail)
        gct->tail->next = g;
    else
        gct->head = g;
    gct->tail = g;
    gct->n_groups++;
    if (g->first_iop->stats)
        CThreadStats_sample(g->first_iop->stats->hist_gct, gct->n_groups, config->gct_entries + 1);
    tagcount_alloc(gct->credits, 1);
    g->dispatch_tick = now;
    thread->groups_in_gct++;
}

void dispatch_iops(InstGroup *g)
{
    CThreadState *thread = g->thread;
    CCoreConfig *config = thread->config;
    uint64_t now = now_of(thread), T = cycle_of(config);
    for (IOPDesc *iop = g->first_iop, *next; iop; iop = next) {
        next = iop->group_next;
        if (iop->row == noop_ii) {
            if (iop->emask_kind == 4 && emask_ii) iop->row = emask_ii;
            if (!iop->finished) IOP_finish(iop, config, now);
            continue;
        }
        IssueQ *iq = iop->iq;
        if (iop->is_bypass) {
            if (!iq->bypass_mask || tagcount_peek(iq->not_full[0]) < 4) iop->is_bypass = 0;
            bool load = iop->op_type == OPTYPE_LOAD;
            bool store = iop->store_part != 0;
            if ((load && MMU_LRQ_used(thread) + 3 >= config->count[CC_lrq_rsize]) ||
                (store && MMU_SRQ_used(thread) + 3 >= config->count[CC_srq_rsize])) {
                iop->is_bypass = 0;
                iop->time_stamp += 8 * T;
            }
            static InstrOperandsFn stq = Operands_lookup("operands_stq");
            if ((iop->row && (iop->row->attributes & II_ATTR_NEXT_TO_COMPLETE)) ||
                (iop->row && stq && iop->row->operands == stq))
                iop->is_bypass = 0;
        }
        if (iq->stages) {
            const ExecuteQ *lane = &thread->core->execute_q[iop->first_lane];
            uint64_t ready =
                now + (uint64_t)(lane->is + lane->rf) + T + (iop->is_bypass ? T : (uint64_t)iq->stages);
            if (iop->time_stamp < ready) iop->time_stamp = ready;
        }
        if (iop->op_type == OPTYPE_LOAD) MMU_LRQ_insert(thread, iop);
        if (iop->store_part == 2 || iop->store_part == 3) MMU_SRQ_insert(thread, iop);
        IssueQ_insert(iop);
    }
}

} // namespace

namespace
{

// The steps of the dispatch job's loop, each after a wait.
enum DispatchPhase : uint8_t {
    DISPATCH_TOP,       // the wait for a group
    DISPATCH_HEAD,      // one look at the head group
    DISPATCH_GCT_WAIT,  // the wait for a completion table entry
    DISPATCH_SERIALIZE, // a serialising group's wait
    DISPATCH_CREDITS,   // the waits for the group's queue and load/store credits
    DISPATCH_RENAME,    // renaming and dispatch of the group
};

// Renaming and the dispatch of the head group, after its waits (on the job's own stack: renaming
// may wait for registers). The tick of a wait, or 0 to go on with the loop.
uint64_t rename_and_dispatch(DispatchQ *ddq)
{
    CCoreConfig *config = ddq->config;
    uint64_t T = cycle_of(config);
    DispatchQ *set = ddq->set_first ? ddq->set_first : ddq;
    uint32_t per_cycle = config->count[CC_groups_per_cycle] ? config->count[CC_groups_per_cycle] : 1;
    InstGroup *g = ddq->pass_group;
    IOPDesc *first = ddq->pass_first;
    CThreadState *thread = g->thread;
    uint64_t seq = ddq->pass_seq;
    uint64_t now = ddq->core->tsim->now;
    if (set->last_dispatch_tick != now) thread->oldest_dispatching_seq = seq;
    bool renamed = true;
    uint32_t k = 0;
    for (IOPDesc *iop = first; iop; iop = iop->group_next, k++) {
        if (k < g->renamed) continue;
        if (!IOP_read_rename_regs(iop, config)) {
            renamed = false;
            break;
        }
        g->renamed = (uint16_t)(k + 1);
    }
    if (!renamed || first->sequence_number != seq) return 0;
    if (set != ddq && set->last_dispatch_tick >= now && ddq->groups_this_cycle == 0)
        return ddq->core->tsim->now + T;
    now = ddq->core->tsim->now;
    if (thread->cur_stats) {
        thread->cur_stats->counter[CST_DISPATCHED_GROUPS]++;
        thread->cur_stats->counter[CST_DISPATCHED_IOPS] += g->n_iops;
    }
    set->last_dispatch_tick = now;
    DispatchQueue_remove(ddq, g);
    enter_completion_table(ddq, g);
    dispatch_iops(g);
    if (config->flag[CF_two_cycles_fop_dispatch] && g->type_counts[3] > 2) ddq->busy_until = now + 2 * T;
    ddq->groups_this_cycle++;
    if (config->flag[CF_decode_binds_dispatch] && g->bundle_end) ddq->groups_this_cycle = per_cycle;
    if (ddq->groups_this_cycle < per_cycle) ddq->last_pass_tick = ~0ull; // another group this cycle
    return 0;
}

// One pass of the dispatch job: its loop's steps up to the next wait, which the pass answers.
uint64_t dispatch_pass(DispatchQ *ddq)
{
    CCoreConfig *config = ddq->config;
    uint64_t T = cycle_of(config);
    tsim_s *tsim = ddq->core->tsim;
    for (;;) {
        switch (ddq->pass_phase) {
        case DISPATCH_TOP:
            ddq->pass_phase = DISPATCH_HEAD;
            if (ddq->not_empty->value > 0) return job_pass_sync(ddq->not_empty);
            continue;
        case DISPATCH_HEAD: {
            uint64_t now = tsim->now;
            ddq->pass_phase = DISPATCH_TOP;
            if (now == ddq->last_pass_tick) return now + T;
            ddq->last_pass_tick = now;
            if (ddq->cycle_tick != now) {
                ddq->cycle_tick = now;
                ddq->groups_this_cycle = 0;
            }
            if (ddq->busy_until > now) return ddq->busy_until;
            InstGroup *g = ddq->head;
            if (!g) continue;
            if (now < g->commit_tick) return g->commit_tick;
            IOPDesc *first = g->first_iop;
            ddq->pass_group = g;
            ddq->pass_first = first;
            ddq->pass_seq = first->sequence_number;
            GCT *gct = g->thread->gct;
            if (!tagcount_peek(gct->credits)) {
                if (config->flag[CF_gct_full_trigger_flush] && first->ucode_id == 0) {
                    IPipe_dispatch_flush(first);
                    continue;
                }
                ddq->gct_wait = gct->credits;
                ddq->credit_entered = 0;
                ddq->pass_phase = DISPATCH_GCT_WAIT;
                continue;
            }
            if (g->flags & GROUP_SERIALIZE) {
                ddq->pass_phase = DISPATCH_SERIALIZE;
                continue;
            }
            choose_queues(ddq, g);
            plan_credit_waits(ddq, g, first);
            ddq->pass_phase = DISPATCH_CREDITS;
            continue;
        }
        case DISPATCH_GCT_WAIT:
            if (uint64_t wait = tagcount_sync_step(ddq->gct_wait, 1, &ddq->credit_entered)) return wait;
            ddq->pass_phase = DISPATCH_TOP;
            continue;
        case DISPATCH_SERIALIZE: {
            // A serialising group waits within the step: the job's own stack takes it.
            if (job_pass_on_dispatcher()) return JOB_PASS_OWN_STACK;
            InstGroup *g = ddq->pass_group;
            IOPDesc *first = ddq->pass_first;
            CThreadState *thread = g->thread;
            uint64_t seq = ddq->pass_seq;
            ddq->pass_phase = DISPATCH_TOP;
            if (first->row && first->row->id == ROW_ISYNC) {
                first->csi_flags |= GCT_search_CSI(thread) ? 1 : 0;
                while (MMU_count_undone_mops(thread) && first->sequence_number == seq) {
                    current_delay_ticks(T);
                    first->csi_flags |= 2;
                }
            } else {
                if (thread->groups_in_gct) continue;
                current_delay_ticks(config->flag[CF_my_special] ? 3 * T : T);
            }
            if (first->sequence_number != seq) continue;
            ddq->last_pass_tick = tsim->now;
            choose_queues(ddq, g);
            plan_credit_waits(ddq, g, first);
            ddq->pass_phase = DISPATCH_CREDITS;
            continue;
        }
        case DISPATCH_CREDITS: {
            bool flushed = false;
            while (ddq->wait_at < ddq->n_waits) {
                const DispatchQ::CreditWait &w = ddq->waits[ddq->wait_at];
                if (w.credits)
                    if (uint64_t wait = tagcount_sync_step(w.credits, w.n, &ddq->credit_entered)) return wait;
                ddq->wait_at++;
                if (w.check && ddq->pass_first->sequence_number != ddq->pass_seq) {
                    flushed = true;
                    break;
                }
            }
            ddq->pass_phase = flushed ? DISPATCH_TOP : DISPATCH_RENAME;
            continue;
        }
        case DISPATCH_RENAME:
        default: {
            // Renaming may wait for registers: the job's own stack takes it.
            if (job_pass_on_dispatcher()) return JOB_PASS_OWN_STACK;
            ddq->pass_phase = DISPATCH_TOP;
            if (uint64_t wait = rename_and_dispatch(ddq)) return wait;
            continue;
        }
        }
    }
}

} // namespace

void IPipe_dispatch(void *argument)
{
    DispatchQ *ddq = static_cast<DispatchQ *>(argument);
    ddq->last_pass_tick = ~0ull;
    counter_sync(ddq->not_empty);
    ddq->pass_phase = DISPATCH_TOP;
    CycleCore_run_passes(
        ddq->not_empty, [](void *q) { return dispatch_pass(static_cast<DispatchQ *>(q)); }, ddq);
}

namespace
{

// The dispatch queues a thread's groups may wait in: its own, or, under the in-order pipeline with
// several queues, every queue (its groups go to the queues by op type).
template <typename Visit> void each_thread_ddq(CThreadState *thread, Visit visit)
{
    CCoreState *core = thread->core;
    const CCoreConfig *config = thread->config;
    if (core && core->dispatch_q && config->flag[CF_in_order_pipeline] && config->count[CC_num_ddqs] > 1) {
        for (uint32_t k = 0; k < config->count[CC_num_ddqs]; k++)
            visit(&core->dispatch_q[k]);
    } else if (thread->dispatch_q) {
        visit(thread->dispatch_q);
    }
}

// Under the in-order pipeline a thread's instructions run one at a time, in program order, on
// the architected state. With several dispatch queues its groups are spread over them by op
// type, so a queue's head group of the thread waits while one of the thread's execute queues
// (in any queue) holds a group: that one is returned. Null when none does.
IOPipeExecuteQ *thread_busy_ieq(CThreadState *thread)
{
    IOPipeExecuteQ *busy = nullptr;
    each_thread_ddq(thread, [&](DispatchQ *q) {
        IOPipeExecuteQ *ieq = q->ieqs ? &q->ieqs[thread->number % thread->config->threads] : nullptr;
        if (!busy && ieq && ieq->group) busy = ieq;
    });
    return busy;
}

// Whether an older group of the thread than the IOP's waits in another dispatch queue.
bool older_group_elsewhere(CThreadState *thread, const DispatchQ *ddq, uint64_t seq)
{
    bool older = false;
    each_thread_ddq(thread, [&](DispatchQ *q) {
        if (q == ddq) return;
        for (InstGroup *g = q->head; g && !older; g = g->next)
            if (g->thread == thread && g->first_iop && g->first_iop->sequence_number < seq) older = true;
    });
    return older;
}

} // namespace

void IOPipe_dispatch(void *argument)
{
    // The in-order pipeline: one IOP per group, each handed to its thread's in-order execute
    // queue once the lane that serves its op type (the last matching lane over the ports of the
    // queue's issue queue) is free; the "ieq" job executes and completes it.
    DispatchQ *ddq = static_cast<DispatchQ *>(argument);
    CCoreConfig *config = ddq->config;
    uint64_t T = cycle_of(config);
    ExecuteQ *lane_of[CORE_NUM_OP_TYPES] = {};
    if (IssueQ *iq = ddq->first_iq)
        for (uint32_t p = 0; p < iq->n_ports; p++)
            for (uint32_t l = 0; l < iq->ports[p].n_lanes; l++)
                for (uint32_t o = 0; o < CORE_NUM_OP_TYPES; o++)
                    if (iq->ports[p].lanes[l]->ops & (1u << o)) lane_of[o] = iq->ports[p].lanes[l];
    for (;;) {
        counter_sync(ddq->not_empty);
        InstGroup *g = ddq->head;
        if (!g) {
            current_delay_ticks(T);
            continue;
        }
        IOPDesc *first = g->first_iop;
        CThreadState *thread = g->thread;
        uint64_t seq = first->sequence_number;
        uint64_t now = ddq->core->tsim->now;
        ExecuteQ *lane = lane_of[op_index(first->op_type)];
        uint64_t ready = g->commit_tick;
        if (lane && lane->busy_until > ready) ready = lane->busy_until;
        if (now < ready) {
            current_delay_to_tick(ready);
            continue;
        }
        IOPipeExecuteQ *ieq = &ddq->ieqs[thread->number % config->threads];
        if (IOPipeExecuteQ *busy = thread_busy_ieq(thread)) {
            if (config->flag[CF_stall_trigger_flush] && first->ucode_id == 0) {
                IPipe_dispatch_flush(first);
                continue;
            }
            counter_sync(busy->full);
            continue;
        }
        if (older_group_elsewhere(thread, ddq, seq)) {
            current_delay_ticks(T); // its turn comes after the older group's
            continue;
        }
        if (first->sequence_number != seq) continue;
        DispatchQueue_remove(ddq, g);
        if (g->bundle_end) {
            if (ddq->used) ddq->used--;
            counter_set(ddq->not_full, 0);
            if (!ddq->used) counter_up(ddq->not_empty);
        }
        g->dispatch_tick = now;
        uint64_t wake = now + T;
        if (lane) {
            uint64_t latency = first->row && first->row->latency > T ? first->row->latency : T;
            lane->busy_until = (lane->busy_until > now ? lane->busy_until : now) + latency;
            if (!config->flag[CF_do_reg_dependence]) wake = now + (uint64_t)lane->ex;
        }
        g->commit_tick = wake;
        ieq->group = g;
        counter_set(ieq->full, 1);
        counter_set(ieq->empty, 0); // the job then waits for the group's commit tick
        InstGroup *next = ddq->head;
        current_delay_to_tick(next && next->commit_tick > now + T ? next->commit_tick : now + T);
    }
}

// ---------------------------------------------------------------------------------------------
// Completion table

namespace
{

void mark_group(GCT *gct, InstGroup *g, uint64_t &s)
{
    CCoreConfig *config = gct->config;
    uint64_t now = g->thread ? now_of(g->thread) : 0;
    s = g->completion_start;
    for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next) {
        if (iop->time_stamp > s) {
            if (g->thread && g->thread->cur_stats)
                g->thread->cur_stats->counter[CST_COMPLETION_BY_TYPE + iop->op_type % 8] +=
                    iop->time_stamp - s;
            s = iop->time_stamp;
        }
    }
    g->commit_marked = 1;
    g->commit_tick += config->delay[CD_commit_stages];
    if (g->commit_tick < now) {
        g->commit_tick = now;
        s = now > config->delay[CD_commit_stages] ? now - config->delay[CD_commit_stages] : 0;
    }
}

} // namespace

void GCT_mark_next_commit(GCT *gct)
{
    InstGroup *g = gct->head;
    if (!g) return;
    CCoreConfig *config = gct->config;
    uint64_t T = cycle_of(config);
    uint64_t s = 0;
    InstGroup *last = nullptr;
    uint32_t gpc = config->count[CC_groups_per_cycle];
    if (gpc > 1 && !g->unfinished) {
        uint32_t visited = 0;
        for (; g && visited < gpc - 1 && !g->unfinished; g = g->next, visited++) {
            if (!g->commit_marked) {
                mark_group(gct, g, s);
                last = g;
                if (g->next) g->next->completion_start = s;
            }
            if (g->commit_marked && g->exception_iop) {
                g = nullptr;
                break;
            }
        }
    } else {
        while (g && g->commit_marked) {
            last = g;
            g = g->next;
        }
    }
    if (g && !g->unfinished && !g->commit_marked) {
        mark_group(gct, g, s);
        last = g;
        if (g->next) g->next->completion_start = s + T;
    }
    if (last && last->commit_marked && gct->head_completed)
        counter_reset_to(gct->head_completed, gct->head->commit_tick);
}

bool GCT_search_CSI(CThreadState *thread)
{
    for (InstGroup *g = thread->gct->head; g; g = g->next)
        if (g->thread == thread && (g->flags & GROUP_NTC)) return true;
    return false;
}

IOPDesc *IOP_find_my_last(IOPDesc *iop)
{
    if (iop->iid >= 0) return iop;
    CThreadState *thread = iop->cthread;
    InstGroup *g = iop->group;
    for (IOPDesc *p = iop->group_next; p; p = p->group_next)
        if (p->iid == 0) return p;
    if (g && thread) {
        bool in_gct = false;
        for (InstGroup *h = thread->gct->head; h; h = h->next)
            if (h == g) in_gct = true;
        InstGroup *next = in_gct ? g->next : nullptr;
        for (InstGroup *h = next; h; h = h->next) {
            if (h->thread != thread) continue;
            for (IOPDesc *p = h->first_iop; p; p = p->group_next)
                if (p->iid == 0) return p;
        }
        IOPDesc *found = nullptr;
        each_thread_ddq(thread, [&](DispatchQ *q) {
            for (InstGroup *h = q->head; h; h = h->next) {
                if (h->thread != thread ||
                    (!in_gct && h != g && h->first_iop->sequence_number < iop->sequence_number))
                    continue;
                for (IOPDesc *p = h->first_iop; p; p = p->group_next)
                    if (p->sequence_number > iop->sequence_number && p->iid == 0 &&
                        (!found || p->sequence_number < found->sequence_number))
                        found = p;
            }
        });
        if (found) return found;
    }
    return iop;
}

IOPDesc *IOP_find_thread_last(CThreadState *thread, uint32_t *eat_index)
{
    IOPDesc *last = nullptr;
    auto younger = [&](IOPDesc *iop) {
        if (iop && (!last || iop->sequence_number > last->sequence_number)) last = iop;
    };
    each_thread_ddq(thread, [&](DispatchQ *q) {
        for (InstGroup *g = q->head; g; g = g->next)
            if (g->thread == thread) younger(g->last_iop);
    });
    if (!last && thread->gct)
        for (InstGroup *g = thread->gct->head; g; g = g->next)
            if (g->thread == thread && g->last_iop) last = g->last_iop;
    if (!last) {
        IOPipeExecuteQ *ieq = thread_busy_ieq(thread);
        if (ieq) last = ieq->group->last_iop;
    }
    if (last && eat_index) *eat_index = last->eat_index;
    return last;
}

uint64_t IOP_dispatch_tick(const IOPDesc *iop)
{
    if (iop && iop->group && iop->group->dispatch_tick) return iop->group->dispatch_tick;
    return iop && iop->cthread ? now_of(iop->cthread) : 0;
}

IOPDesc *GCT_first_renamed_iop(CThreadState *thread, bool *noted)
{
    *noted = false;
    for (InstGroup *g = thread->gct ? thread->gct->head : nullptr; g; g = g->next) {
        if (g->thread != thread) continue;
        for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next) {
            if (iop->ucode_id != 0) continue;
            if (iop->use_slots && iop->rename_list) return iop;
            *noted = true;
        }
    }
    return nullptr;
}

IOPDesc *DispatchQ_first_iop(CThreadState *thread)
{
    CCoreState *core = thread->core;
    for (uint32_t k = 0; core->dispatch_q && k < thread->config->count[CC_num_ddqs]; k++)
        for (InstGroup *g = core->dispatch_q[k].head; g; g = g->next)
            if (g->thread == thread && g->first_iop) return g->first_iop;
    return nullptr;
}
