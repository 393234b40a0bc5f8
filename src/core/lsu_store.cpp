// The load/store unit's store side: executing a store's address with the store-hit-load check,
// capturing its data, retirement, the "SRQ" job that sends ready stores to the cache at the
// configured rate (splitting at the nest boundary), the "SRRemove" job, the store-hit-load table,
// the flush of a thread's entries, the flush shortcuts and the drains.
#include <cstring>
#include <utility>
#include <vector>

#include "core/hooks/dcache_calls.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/dispatch.h"
#include "core/issue_queue.h"
#include "core/lsu.h"
#include "core/lsu_calls.h"
#include "core/lsu_internal.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "fp/format_convert.h"
#include "isa/hooks/cache_entries.h"
#include "isa/hooks/vantor_panic.h"
#include "isa/semantics_reserve.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "memory/reservations.h"
#include "mmu/address_translate.h"
#include "mmu/load_store_path.h"
#include "processor/hooks/vsr_access.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/value_ops.h"
#include "runtime/message.h"
#include "vector/vmx_load_store.h"
#include "vector/vsx_data_placement.h"

using namespace lsu;

namespace
{

constexpr uint8_t FLUSH_SHL = 9;

// The oldest dispatch group of the thread in its completion table.
InstGroup *head_group(CThreadState *t)
{
    for (InstGroup *g = t->gct ? t->gct->head : nullptr; g; g = g->next)
        if (g->thread == t) return g;
    return nullptr;
}

MopQ *ready_list(MMU *mmu, const MemOP *m)
{
    return &mmu->mopq[m->thread->mmu_part & mmu->mopq_mask];
}

void ready_append(MMU *mmu, MemOP *m)
{
    MopQ *q = ready_list(mmu, m);
    m->link = nullptr;
    if (q->last)
        q->last->link = m;
    else
        q->first = m;
    q->last = m;
    counter_set(mmu->srq_some_ready, 0);
}

void ready_unlink(MMU *mmu, MemOP *m)
{
    MopQ *q = ready_list(mmu, m);
    MemOP *prev = nullptr;
    for (MemOP *at = q->first; at; prev = at, at = at->link) {
        if (at != m) continue;
        if (prev)
            prev->link = m->link;
        else
            q->first = m->link;
        if (q->last == m) q->last = prev;
        m->link = nullptr;
        return;
    }
}

// Puts the store on its ready list to leave for the cache after "st_cmp2out_delay".
void make_ready(MMU *mmu, MemOP *m)
{
    m->state |= MOPS_COMMITTED;
    m->ready_tick = now_mmu(mmu) + cfg(mmu)->delay[CD_st_cmp2out_delay];
    ready_append(mmu, m);
}

// Gives a store's record back: the queue's credits, and a committed store's instruction.
void store_free(MMU *mmu, MemOP *m, bool flushed)
{
    CThreadState *t = m->thread;
    pass_waiting(t->srq_waiting, mmu->srtag_waiters, m);
    queue_unlink(mmu->srq_head, mmu->srq_tail, m);
    if (t->sv_tags)
        tagcount_release(t->sv_tags, 1, flushed ? mmu->lvtag_flush_delay : mmu->lvtag_commit_delay);
    mmu->srq_count--;
    if (m->kind & MOP_TAGGED) {
        m->kind &= (uint8_t)~MOP_TAGGED;
        tagcount_release(mmu->srtags, 1, flushed ? mmu->tag_flush_delay : mmu->tag_commit_delay);
        mmu->srtags_held--;
        if (mmu->srtag_waiters) counter_set(mmu->srtags_idle, 0);
    }
    mop_release(mmu, m);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The address

int MMU_SRQ_xlate_done(MMU *mmu, IOPDesc *iop)
{
    CCoreConfig *config = cfg(mmu);
    MemOP *m = iop->mem_op;
    LSExecuteQ *lane = m->lane;
    uint64_t now = now_mmu(mmu);
    if (iop->exceptions || m->xlate_result == XLATE_EXCEPTION) {
        MMU_handle_exception(mmu, iop, m);
        return 1;
    }
    if (m->xlate_result == XLATE_ADDRESS_ONLY) return MMU_derat_miss(mmu, iop, m);
    if (lane && lane->reject_tick == now && lane->reject[0] != REJ_NONE) {
        MMU_reissue(mmu, m, lane->reject[0]);
        return 1;
    }
    bool ci_guarded = (iop->data.wimg & (AXD_WIMG_I | AXD_WIMG_G)) == (AXD_WIMG_I | AXD_WIMG_G);
    if (ci_guarded && is_plain_store(m) && iop->ucode_id == 0) m->kind |= MOP_SERIALIZE;
    if (m->kind & MOP_SERIALIZE) {
        InstGroup *g = iop->group;
        if (g && g->first_iop && g->first_iop != iop && g->first_iop->fetch_group != iop->fetch_group) {
            MMU_FLUSH_IOP(mmu, iop, FLUSH_SRZ);
            return 0;
        }
    }
    if ((m->kind & (MOP_ATOMIC | MOP_SERIALIZE)) && head_group(m->thread) != iop->group) {
        MMU_reissue(mmu, m, REJ_ORDER);
        return 1;
    }
    m->state |= MOPS_TRANSLATED;
    if (iop->data.wimg & AXD_WIMG_I) m->kind |= MOP_INHIBITED;
    m->pa = iop->data.pa;
    m->size = (uint16_t)(iop->data.size > 0 ? iop->data.size : 0);
    if (iop->store_part == 2) MMU_release_iq(m);
    if (m->state & MOPS_DATA_IN) MMU_SRQ_take_data(mmu, m);
    if (!is_plain_store(m) && m->op != MOP_OP_DCBZ) return 1;

    // Store-hit-load: younger executed loads of the thread that read these bytes too early.
    if (!m->overlap || !mmu->lrq_head) return m->kind & MOP_IN_USE;
    MemOP *limit = m->overlap;
    bool limit_live = (limit->kind & MOP_IN_USE) != 0;
    uint32_t hits = 0;
    MemOP *candidate = nullptr;
    bool already_read = false;
    uint64_t mask = config->addr_compare_mask;
    for (MemOP *l = mmu->lrq_tail; l && l->seq > m->seq; l = l->prev) {
        if (limit_live && l->seq > limit->seq) continue;
        if (l->thread != m->thread || !(l->state & MOPS_TRANSLATED) || !is_plain_load(l)) continue;
        if (!ranges_overlap(l->ea, l->size, m->ea, m->size, mask)) continue;
        hits++;
        if (l->bound && (l->bound->kind & MOP_IN_USE) && l->bound->seq >= m->seq) continue;
        if ((l->state & MOPS_DONE) || (l->mark & MOPM_FORWARDED)) {
            candidate = l;
            already_read = true;
            continue;
        }
        int r = MMU_check_load_hit_store(mmu, m, l);
        if (r > 5) {
            candidate = l;
            already_read = false;
        } else if (r >= 2) {
            MMU_unsplit(l);
            l->state &= (uint8_t)~MOPS_TRANSLATED;
            IOP_signal_load_cancellation(l->iop);
            MMU_reissue(mmu, l,
                        r == 2   ? REJ_LHS_DATA_NOT_READY
                        : r == 3 ? REJ_LHS_PA_NOT_CONTAIN
                        : r == 4 ? REJ_LHS_PARTIAL_EA_CMP
                                 : REJ_LHS_OTHER);
        }
    }
    if (!candidate) return m->kind & MOP_IN_USE;
    bool silent = (candidate->state & MOPS_DONE) &&
                  !((m->kind | candidate->kind) & (MOP_ATOMIC | MOP_SERIALIZE)) && candidate->ea == m->ea &&
                  candidate->size == m->size &&
                  (m->size == 1 || m->size == 2 || m->size == 4 || m->size == 8) &&
                  (m->state & MOPS_DATA_IN) && std::memcmp(candidate->data, m->data, m->size) == 0;
    if (silent) {
        mmu->silent_stores++;
        if (hits == 1 && config->flag[CF_shl_use_silent_store]) return m->kind & MOP_IN_USE;
    }
    if (already_read && config->count[CC_shl_table_size]) SHL_table_insert(m->thread, candidate->iop);
    mmu->shl_flushes++;
    // After the store's whole instruction: its data half may still follow the address half.
    if (hits > 1 || config->flag[CF_shl_flush_next_inst])
        MMU_FLUSH_NEXT_IOP(IOP_find_my_last(iop), FLUSH_SHL);
    else
        MMU_FLUSH_IOP(mmu, candidate->iop, FLUSH_SHL);
    return m->kind & MOP_IN_USE;
}

// ---------------------------------------------------------------------------------------------
// The data

namespace
{

// The store's bytes in memory order from the value, as the functional store path orders them.
void value_to_bytes(IOPDesc *iop, uint64_t value, uint32_t length, uint8_t *out)
{
    bool little = IOP_Data_Little_Endian(iop) != 0;
    if (iop->byte_reversed) little = !little;
    if (little) {
        if (length == 2 || length == 4 || length == 8) {
            value = Reverse_RegValue(value, (int32_t)length);
        } else if (length != 1) {
            sim_error("Reverse_RegValue: Unknown length: %d\n", (int)length);
        }
    }
    for (uint32_t k = 0; k < length; k++)
        out[k] = (uint8_t)(value >> (8 * (length - 1 - k)));
}

// The store's source: the data IOP's operand slot for a split store, else its own.
const IOPDesc *data_source(const IOPDesc *iop)
{
    return iop->store_part == 2 && iop->partner ? iop->partner : iop;
}

// A split fixed-point store whose source register is its base register RA (stdu r1,-N(r1)). The
// data IOP reads RS after the address IOP, which renames RA to the new address in an update form,
// so it sees the updated register; the value to store is RS before the instruction, which is the
// RA the address IOP read for the address (operand slot 1).
bool reads_own_base(const IOPDesc *iop)
{
    uint32_t ra = (iop->word >> 16) & 31, rs = (iop->word >> 21) & 31;
    return iop->store_part == 2 && iop->partner && iop->use_slots && ra != 0 && ra == rs && iop->row &&
           !(iop->row->attributes & II_ATTR_MISALIGNED);
}

} // namespace

void MMU_SRQ_take_data(MMU *mmu, MemOP *m)
{
    CCoreConfig *config = cfg(mmu);
    IOPDesc *iop = m->iop;
    uint64_t now = now_mmu(mmu);
    MMU_release_iq(m);
    if (m->op == MOP_OP_STORE) {
        uint32_t length = m->size > sizeof m->data ? (uint32_t)sizeof m->data : m->size;
        const InstrInfo *row = iop->row;
        uint64_t row_class = row ? row->class_flags : 0;
        if (row_class & II_VSX) {
            VSX_Prepare_Store_Data(iop, m->data, (int)length);
        } else if (row_class & II_VMX) {
            VMX_Prepare_Store_Data(iop, m->data, (int)length);
        } else {
            const IOPDesc *source = data_source(iop);
            uint64_t value;
            bool fp = (row_class & II_FP) != 0;
            if (!fp && reads_own_base(iop))
                value = iop->operand_slot1[0];
            else if (source->use_slots)
                value = fp ? source->operand_slot4[1] : source->operand_slot4[0];
            else
                value = fp ? READ_FPR_SIMPLE(iop, (iop->word >> 21) & 31, "FRS")
                           : (uint64_t)iop->thread->GPR[(iop->word >> 21) & 31].value;
            if (fp && length != 8) {
                static const char *stfiwx = "stfiwx";
                bool integer_word = row && row->mnemonic && std::strcmp(row->mnemonic, stfiwx) == 0;
                value = integer_word ? (value & 0xFFFFFFFFull) : store_single_float(iop, value);
            }
            value_to_bytes(iop, value, length, m->data);
        }
    }
    m->data_tick = now + config->delay[CD_store_forward_wait];
    m->state |= MOPS_DATA_IN;
    if (m->kind & (MOP_ATOMIC | MOP_SERIALIZE))
        make_ready(mmu, m);
    else
        MMU_finish_mop(mmu, m);
    // Loads bound to this store get its data.
    if ((is_plain_store(m) || m->op == MOP_OP_DCBZ) && m->bound_loads) {
        uint32_t counted = 0;
        MemOP *first = m->bound;
        if (first && first->bound == m && (first->kind & MOP_IN_USE)) {
            counted++;
            if (first->mark & MOPM_FWD_BOUND) {
                m->bound = nullptr;
                MMU_LRQ_add_store_forwarding(mmu, m, first);
            }
        }
        for (MemOP *l = mmu->lrq_head; l && counted < m->bound_loads; l = l->next) {
            if (l == first || l->bound != m) continue;
            counted++;
            if (l->mark & MOPM_FWD_BOUND) MMU_LRQ_add_store_forwarding(mmu, m, l);
        }
    }
}

void MMU_finish_mop(MMU *mmu, MemOP *m)
{
    IOPDesc *iop = m->iop;
    if (!iop || iop->finished) return;
    uint64_t now = now_mmu(mmu);
    uint64_t at = m->ready_tick + lane_wb(m->lane);
    if (iop->time_stamp > at) at = iop->time_stamp;
    if (at < now) at = now;
    IOP_finish(iop, cfg(mmu), at);
}

void MMU_SRQ_got_data(MMU *mmu, IOPDesc *iop)
{
    MemOP *m = iop ? iop->mem_op : nullptr;
    if (!m || !(m->kind & MOP_STORE)) return;
    if (m->data_tick != ~0ull && (m->state & MOPS_DATA_IN)) return;
    m->data_tick = ~0ull;
    m->state |= MOPS_DATA_IN;
    if (iop->exceptions) {
        if (m->state & MOPS_TRANSLATED) {
            MMU_release_iq(m);
            if (!iop->finished) IOP_finish(iop, cfg(mmu), now_mmu(mmu));
        }
        return;
    }
    if (m->state & MOPS_TRANSLATED) MMU_SRQ_take_data(mmu, m);
}

bool IOP_store_data_captured(const IOPDesc *iop)
{
    const MemOP *m = iop->mem_op;
    return m && (m->kind & MOP_STORE) && (m->state & MOPS_DATA_IN);
}

bool IOP_is_atomic_store(const IOPDesc *iop)
{
    const MemOP *m = iop->mem_op;
    return m && (m->kind & (MOP_STORE | MOP_ATOMIC)) == (MOP_STORE | MOP_ATOMIC);
}

bool MMU_store_performed(const IOPDesc *iop)
{
    const MemOP *m = iop->mem_op;
    return m && m->iop == iop && (m->kind & MOP_STORE) && (m->kind & (MOP_ATOMIC | MOP_SERIALIZE)) &&
           ((m->mark & MOPM_SENT) || (m->misc & MOPX_SENDING));
}

void MMU_SRQ_commit(CThreadState *thread, IOPDesc *iop)
{
    MMU *mmu = thread->mmu;
    MemOP *m = iop->mem_op;
    if (!mmu || !m || !(m->kind & MOP_STORE)) return;
    // The record outlives the instruction's retirement until the store leaves the queue.
    m->mark |= MOPM_FREE_IOP_LATER;
    iop->keep = 1;
    if (m->kind & (MOP_ATOMIC | MOP_SERIALIZE)) return;
    make_ready(mmu, m);
}

// ---------------------------------------------------------------------------------------------
// Sending

int MMU_send_out_special_iop(MemOP *m, const uint8_t *data, const void *)
{
    CThreadState *t = m->thread;
    MMU *mmu = t->mmu;
    CCoreConfig *config = t->config;
    IOPDesc *iop = m->iop;
    ThreadState *thread = t->thread;
    uint32_t generation = m->generation;
    uint16_t op = m->op == MOP_OP_DCBI ? (uint16_t)MOP_OP_DCBF : m->op;
    CachesTop *top = caches_of(m);
    AXD *axd = &iop->data;
    axd->iop = iop;
    switch (op) {
    case 0:
        return 1;
    case MOP_OP_STORE:
    case MOP_OP_DCBST:
    case MOP_OP_DCBF:
    case MOP_OP_DCBZ: {
        int answer = 1;
        bool conditional = (m->kind & MOP_ATOMIC) && op == MOP_OP_STORE;
        if (config->flag[CF_perfect_caches] || !top) {
            if (!top) {
                // No cache model: the reservation is the memory map's, and the bytes go to memory.
                if (conditional && !stcx_has_proper_reservation(thread, axd)) {
                    answer = -1;
                } else if (op == MOP_OP_STORE || op == MOP_OP_DCBZ) {
                    uint8_t zeros[128] = {};
                    uint32_t size = (uint32_t)(axd->size > 0 ? axd->size : 0);
                    if (op == MOP_OP_DCBZ && size > sizeof zeros) size = sizeof zeros;
                    MMU_memory_write(thread, axd->pa, size, op == MOP_OP_DCBZ ? zeros : data);
                    if (thread->mcm)
                        revoke_core_reservations_range(
                            thread->mcm, conditional ? nullptr : thread->memory_client, axd->pa, size);
                }
            } else {
                answer = L1Cache_nodelay_store(top, axd->ea, axd->pa, (uint32_t)axd->size,
                                               op == MOP_OP_STORE ? data : nullptr, op, 0);
            }
        } else if (m->kind & MOP_INHIBITED) {
            if (op != MOP_OP_STORE) VANTOR_PANIC(iop, "This OP cannot be uncached.");
            while (!NCU_recv_store(top, axd, data)) {
                current_delay_ticks(cycle_of(config));
                if (m->generation != generation) return 0;
            }
        } else {
            for (;;) {
                answer = L1Cache_do_store(top, axd, op == MOP_OP_STORE ? data : nullptr, op);
                if (answer) break;
                L1Cache_retry_store_later(top, axd, cycle_of(config));
                if (m->generation != generation) return 0;
            }
        }
        if (answer == 1 && (op == MOP_OP_STORE || op == MOP_OP_DCBZ) && !(m->kind & MOP_INHIBITED))
            MMU_store_visible(t, axd->pa, (uint64_t)(axd->size > 0 ? axd->size : 0));
        if (conditional) {
            // The CR is known now: its readers, not woken at select, are woken for the ready tick
            // before the value reaches them.
            iop->time_stamp = m->ready_tick;
            IOP_signal_ready(iop, m->ready_tick, config);
            stcx_part2(iop, answer == -1);
        } else if (op == MOP_OP_STORE && thread->held_lock_count) {
            Check_lock_release(thread, axd->pa);
        }
        break;
    }
    case MOP_OP_ICBI:
    case MOP_OP_SYNC:
    case MOP_OP_PTESYNC:
    case MOP_OP_LWSYNC:
    case MOP_OP_EIEIO: {
        // The barriers and the instruction-cache invalidation go to the caches themselves: a
        // barrier returns once the core's earlier stores have been performed. The instruction
        // stops being the core's for the call, so that the caches act instead of leaving it to us.
        if (config->flag[CF_perfect_caches] || !top) break;
        MemoryClient *client = thread->memory_client;
        uint64_t seq = iop->sequence_number;
        uint8_t owned = iop->async_iop;
        iop->async_iop = 0;
        if (op == MOP_OP_ICBI)
            Cache_icbi(client, axd);
        else if (op == MOP_OP_SYNC)
            Cache_sync(client, iop);
        else if (op == MOP_OP_PTESYNC)
            Cache_ptesync(client, iop);
        else if (op == MOP_OP_LWSYNC)
            Cache_lwsync(client, iop);
        else
            Cache_eieio(client, iop);
        if (iop->sequence_number == seq) iop->async_iop = owned;
        break;
    }
    default:
        VANTOR_PANIC(iop, "MMU_send_out_special_iop: bad op");
    }
    (void)mmu;
    return m->generation == generation;
}

namespace
{

// The first store of a ready list, to be served; none when the list has nothing ready now.
uint64_t serve_store(MMU *mmu, MopQ *q)
{
    CCoreConfig *config = cfg(mmu);
    uint64_t now = now_mmu(mmu), T = T_of(mmu);
    MemOP *m = q->first;
    IOPDesc *iop = m->iop;
    if (m->kind & (MOP_ATOMIC | MOP_SERIALIZE)) {
        InstGroup *g = iop->group;
        bool older_exception =
            g && g->exception_iop && g->exception_iop->sequence_number <= iop->sequence_number;
        uint8_t need = MOPS_TRANSLATED | MOPS_DATA_IN;
        if (!g || head_group(m->thread) != g || (m->state & need) != need || older_exception) return now + T;
    } else if (iop->exceptions && !(m->state & MOPS_COMMITTED)) {
        ready_unlink(mmu, m);
        MMU_SRQ_remove(mmu, m);
        return now;
    }
    // At most "stores_per_cycle" stores leave in one tick.
    if (mmu->send_tick == now && mmu->sent_in_tick >= config->count[CC_stores_per_cycle]) return now + T;
    if (mmu->send_tick != now) {
        mmu->send_tick = now;
        mmu->sent_in_tick = 0;
    }
    mmu->sent_in_tick++;
    ready_unlink(mmu, m);
    uint32_t generation = m->generation;
    AXD *axd = &iop->data;
    uint32_t first = m->size;
    bool split = false;
    if (is_plain_store(m) && !(m->mark & MOPM_SPLIT) && !(m->misc & MOPX_ZERO_TO_REG) && m->size) {
        uint64_t block =
            config->count[CC_st_nest_align] > m->size ? config->count[CC_st_nest_align] : m->size;
        if (block && (m->ea / block) != ((m->ea + m->size - 1) / block)) {
            if (axd->size != (int32_t)m->size) VANTOR_PANIC(iop, "MMU_split: already split");
            first = (uint32_t)(block - (m->ea % block));
            axd->size = (int32_t)first;
            m->mark |= MOPM_SPLIT;
            split = true;
            mmu->split_sends++;
        }
    }
    axd->ea = m->ea;
    axd->pa = m->pa;
    // An atomic or serialised operation may wait for the cache to take it: meanwhile it is being
    // performed, and a flush (of a mode switch) leaves it and its instruction to complete.
    bool ordered = m->kind & (MOP_ATOMIC | MOP_SERIALIZE);
    if (ordered) m->misc |= MOPX_SENDING;
    bool sent = MMU_send_out_special_iop(m, m->data, config);
    if (ordered && m->generation == generation) m->misc &= (uint8_t)~MOPX_SENDING;
    if (!sent) return now;
    if (split) {
        uint64_t page = 4096;
        axd->ea = m->ea + first;
        axd->size = (int32_t)(m->size - first);
        bool second_page = m->xlate_result == XLATE_CROSSES_PAGE && (m->ea % page) + first >= page;
        axd->pa =
            second_page ? (iop->second_page_pa & ~(page - 1)) + ((m->ea + first) % page) : m->pa + first;
        if (!MMU_send_out_special_iop(m, m->data + first, config)) return now;
        axd->ea = m->ea;
        axd->pa = m->pa;
        axd->size = m->size;
        m->mark &= (uint8_t)~MOPM_SPLIT;
    }
    if (m->generation != generation) return now;
    if (m->kind & (MOP_ATOMIC | MOP_SERIALIZE)) MMU_finish_mop(mmu, m);
    m->mark |= MOPM_SENT;
    m->misc &= 0x0F;
    m->ready_tick = now_mmu(mmu) + config->delay[CD_min_store_delay];
    m->link = nullptr;
    if (mmu->sent_tail)
        mmu->sent_tail->link = m;
    else
        mmu->sent_head = m;
    mmu->sent_tail = m;
    counter_set(mmu->srremove_idle, 0);
    return now;
}

} // namespace

void MMU_SRQ_func(void *argument)
{
    MMU *mmu = static_cast<MMU *>(argument);
    uint64_t T = T_of(mmu);
    for (;;) {
        counter_sync(mmu->srq_some_ready);
        uint64_t now = now_mmu(mmu);
        uint32_t lists = mmu->mopq_mask + 1;
        MopQ *ready = nullptr, *earliest = nullptr;
        for (uint32_t k = 1; k <= lists && !ready; k++) {
            MopQ *q = &mmu->mopq[(mmu->mopq_rr + k) & mmu->mopq_mask];
            if (!q->first) continue;
            if (q->first->ready_tick <= now) {
                ready = q;
                mmu->mopq_rr = (uint32_t)(q - mmu->mopq);
            } else if (!earliest || q->first->ready_tick < earliest->first->ready_tick) {
                earliest = q;
            }
        }
        if (!ready && !earliest) {
            counter_set(mmu->srq_some_ready, 1);
            continue;
        }
        if (!ready) {
            current_delay_to_tick(earliest->first ? earliest->first->ready_tick : now + T);
            continue;
        }
        uint64_t again = serve_store(mmu, ready);
        if (again > now) current_delay_to_tick(again);
    }
}

void MMU_SRRemove_func(void *argument)
{
    MMU *mmu = static_cast<MMU *>(argument);
    CycleCore_run_passes(
        mmu->srremove_idle,
        [](void *a) -> uint64_t {
            MMU *u = static_cast<MMU *>(a);
            uint64_t now = now_mmu(u);
            while (MemOP *m = u->sent_head) {
                if (m->ready_tick > now) return m->ready_tick;
                u->sent_head = m->link;
                if (!u->sent_head) u->sent_tail = nullptr;
                m->link = nullptr;
                MMU_SRQ_remove(u, m);
            }
            return ~0ull;
        },
        mmu);
}

void MMU_SRQ_remove(MMU *mmu, MemOP *m)
{
    if (m != mmu->srq_head && cfg(mmu)->threads == 1) VANTOR_PANIC(m->iop, "MMU_SRQ_remove: out of order.");
    // Loads bound to the store: those without forwarding read the cache again.
    uint32_t counted = 0;
    for (MemOP *l = mmu->lrq_head; l && counted < m->bound_loads; l = l->next) {
        if (l->bound != m) continue;
        counted++;
        bool forwarded = l->mark & MOPM_FWD_BOUND;
        l->bound = nullptr;
        l->mark &= (uint8_t)~MOPM_FWD_BOUND;
        if (!forwarded && (l->state & MOPS_TRANSLATED) && !(l->state & MOPS_DONE))
            MMU_LRQ_missq_insert(mmu, l);
    }
    store_free(mmu, m, false);
}

// ---------------------------------------------------------------------------------------------
// The store-hit-load table

namespace
{

uint32_t shl_tag(const CThreadState *t, uint64_t address)
{
    return (uint32_t)(address & 0x1FFE0) | t->number;
}

SHLTable *shl_entries(const CCoreState *core)
{
    return core->shl_table;
}

} // namespace

void SHL_table_insert(CThreadState *t, IOPDesc *load)
{
    CCoreState *core = t->core;
    uint32_t size = t->config->count[CC_shl_table_size];
    SHLTable *table = shl_entries(core);
    if (!table || !size || !load) return;
    uint64_t address = load->fetch.ea;
    uint32_t tag = shl_tag(t, address);
    int16_t bit = (int16_t)(1 << ((address >> 2) & 7));
    SHLTable *oldest = &table[0];
    for (uint32_t k = 0; k < size; k++) {
        if (table[k].valid && table[k].tag == tag) {
            table[k].words |= bit;
            return;
        }
        if (table[k].stamp < oldest->stamp) oldest = &table[k];
    }
    *oldest = SHLTable{1, bit, tag, now_of(t)};
}

bool SHL_table_lookup(CThreadState *t, IOPDesc *load)
{
    uint32_t size = t->config->count[CC_shl_table_size];
    SHLTable *table = shl_entries(t->core);
    if (!table || !size) return false;
    uint64_t address = load->fetch.ea;
    uint32_t tag = shl_tag(t, address);
    int16_t bit = (int16_t)(1 << ((address >> 2) & 7));
    for (uint32_t k = 0; k < size; k++)
        if (table[k].valid && table[k].tag == tag && (table[k].words & bit)) return true;
    return false;
}

void SHL_table_remove(CThreadState *t, uint64_t address)
{
    uint32_t size = t->config->count[CC_shl_table_size];
    SHLTable *table = shl_entries(t->core);
    if (!table) return;
    uint32_t tag = shl_tag(t, address);
    for (uint32_t k = 0; k < size; k++)
        if (table[k].valid && table[k].tag == tag) table[k] = SHLTable{};
}

// ---------------------------------------------------------------------------------------------
// Drains

void MMU_SRQ_drain(CThreadState *t, IOPDesc *iop)
{
    MMU *mmu = t ? t->mmu : nullptr;
    if (!mmu || !mmu->srq_head || !tsim_active_job) return;
    uint64_t T = T_of(mmu);
    for (uint32_t rounds = 0;; rounds++) {
        uint32_t queued = 0;
        for (MemOP *m = mmu->srq_head; m; m = m->next)
            if (m->thread == t) queued++;
        if (!queued) return;
        if (rounds >= 1000000) VANTOR_PANIC(iop, "MMU_SRQ: unable to drain.");
        current_delay_ticks(queued * T);
    }
}

void MMU_SRQ_wait_until_empty(CThreadState *t, IOPDesc *iop)
{
    uint64_t seq = iop->sequence_number;
    MMU_SRQ_drain(t, iop);
    if (iop->sequence_number != seq) sim_panic("IOP flushed when waiting for SRQ to drain");
}

// ---------------------------------------------------------------------------------------------
// Flushes

void MMU_flush(CThreadState *t, uint64_t seq)
{
    MMU *mmu = t->mmu;
    if (!mmu || !mmu->mop_pool) return;
    // An atomic or serialised operation is marked committed when its data arrives, before its
    // instruction commits: until the caches take it (it is being sent or has been) it is as
    // speculative as its instruction.
    auto flushed = [&](const MemOP *m) {
        if (m->thread != t || m->seq < seq) return false;
        if (!(m->state & MOPS_COMMITTED)) return true;
        return (m->kind & MOP_STORE) && (m->kind & (MOP_ATOMIC | MOP_SERIALIZE)) && !(m->mark & MOPM_SENT) &&
               !(m->misc & MOPX_SENDING);
    };
    // 1, 2: the waiting load and the miss queue.
    for (MemOP *m = mmu->missq_head, *next; m; m = next) {
        next = m->link;
        if (flushed(m)) MMU_LRQ_missq_remove(mmu, m);
    }
    // 3: the load queue from its youngest entry.
    uint32_t freed_atomic = 0;
    for (MemOP *m = mmu->lrq_tail, *prev; m; m = prev) {
        prev = m->prev;
        if (m->thread != t) continue;
        if (!flushed(m)) break;
        if (m->kind & MOP_ATOMIC) freed_atomic++;
        if (m->iop) m->iop->data_ea_valid = (m->state & MOPS_EA_KNOWN) ? 1 : 0;
        MMU_LRQ_delete(mmu, m->iop ? m->iop : nullptr);
    }
    if (freed_atomic) {
        mmu->atomic_loads -= freed_atomic;
        if (mmu->atomic_loads) MMU_release_next_atomic_load(mmu);
    }
    // 4 to 6: the store queue.
    for (MemOP *m = mmu->srq_tail, *prev; m; m = prev) {
        prev = m->prev;
        if (m->thread != t) continue;
        if (!flushed(m)) break;
        ready_unlink(mmu, m);
        MMU_lane_remove(m);
        store_free(mmu, m, true);
    }
    MMU_lanes_flush(t->core, t, seq);
}

// The group-flush mark: after a flush of whole groups the refetched instructions come back in
// dispatch groups of their own, so that an access that must be alone in its group (a split
// misaligned access, a serialised one) is, instead of being flushed with its group again and again.
static void mark_group_flush(CThreadState *thread, int flushed)
{
    if (flushed && thread && !thread->config->flag[CF_partial_group_flush]) thread->single_i_group = 1;
}

// The first IOP still in flight of the IOP's instruction. An instruction's IOPs may straddle a
// group boundary (a store split into its address and data halves): a flush that refetches the
// instruction from its address must take its earlier IOPs too, or the halves left behind would
// wait for ever for the ones flushed.
static IOPDesc *instruction_start(IOPDesc *iop)
{
    if (!iop->ucode_id || !iop->group) return iop;
    for (InstGroup *g = iop->group->prev; g; g = g->prev) {
        if (g->thread != iop->cthread) continue;
        for (IOPDesc *i = g->first_iop; i; i = i->group_next) {
            if (i->fetch.ea != iop->fetch.ea || i->ucode_id >= iop->ucode_id) continue;
            // Only the tail of the group: the instruction's IOPs follow each other.
            IOPDesc *rest = i;
            while (rest && rest->fetch.ea == iop->fetch.ea)
                rest = rest->group_next;
            return rest ? iop : instruction_start(i);
        }
        break;
    }
    return iop;
}

int MMU_FLUSH_IOP(MMU *mmu, IOPDesc *iop, uint8_t reason)
{
    CCoreConfig *config = cfg(mmu);
    IOPDesc *from = iop;
    if (!config->flag[CF_partial_group_flush] && iop->group && iop->group->first_iop)
        from = iop->group->first_iop;
    from = instruction_start(from);
    int flushed = IPipe_flush(iop->cthread, from->sequence_number, from->fetch.ea, reason);
    mark_group_flush(iop->cthread, flushed);
    return flushed;
}

int MMU_FLUSH_NEXT_IOP(IOPDesc *iop, uint8_t reason)
{
    int flushed = IPipe_flush(iop->cthread, iop->sequence_number + 1, iop->next_address, reason);
    mark_group_flush(iop->cthread, flushed);
    return flushed;
}

int MMU_FLUSH_NEXT_INSTR(MMU *mmu, IOPDesc *iop, uint8_t reason)
{
    IOPDesc *at = iop;
    while (at->group_next && at->group_next->fetch.ea == iop->fetch.ea)
        at = at->group_next;
    if (at->group_next) return MMU_FLUSH_IOP(mmu, at->group_next, reason);
    InstGroup *g = iop->group ? iop->group->next : nullptr;
    while (g && g->thread != iop->cthread)
        g = g->next;
    if (g && g->first_iop) return MMU_FLUSH_IOP(mmu, g->first_iop, reason);
    return MMU_FLUSH_NEXT_IOP(iop, reason);
}

// ---------------------------------------------------------------------------------------------
// Memory between runs

namespace
{

// A store whose instruction has committed and which has not been sent to the caches yet. Atomic
// and serialised operations are left out (their instructions commit after the caches took them),
// and so are cache-inhibited ones (a device is written once, when the store is sent).
bool committed_unsent(const MemOP *m)
{
    return (m->kind & MOP_IN_USE) && (m->kind & MOP_STORE) &&
           !(m->kind & (MOP_ATOMIC | MOP_SERIALIZE | MOP_INHIBITED)) && (m->state & MOPS_COMMITTED) &&
           !(m->mark & MOPM_SENT) && (m->op == MOP_OP_STORE || m->op == MOP_OP_DCBZ);
}

// The host byte of a physical address that is plain memory (a memory region, the overflow
// agent's pages) as a thread sees it, none for a device; the last page looked up is kept.
struct HostBytes {
    const ThreadState *thread = nullptr;
    uint64_t page = ~0ull;
    uint8_t *base = nullptr;

    uint8_t *at(ThreadState *who, uint64_t pa)
    {
        const uint64_t size = 4096;
        if ((pa & ~(size - 1)) != page || who != thread) {
            thread = who;
            page = pa & ~(size - 1);
            base = Resolve_Mapped_Memory(who->memory_client, page);
        }
        return base ? base + (pa & (size - 1)) : nullptr;
    }
};

// A byte a store wrote into memory at a stop: what memory held there before the stop wrote any
// store (before) and after it wrote them all (after). The next run puts back the byte before,
// unless something outside the run wrote it meanwhile: a queued store becomes visible to the
// other threads when the caches take it, as in a run that did not stop, and not from the stop on,
// where their loads would read it without the load-hit-load check that its sending does.
struct HeldByte {
    const CCoreState *core;
    MemOP *mop;
    uint32_t generation;
    uint32_t index; // the byte of the store's data, or none (a dcbz's block)
    uint64_t pa;
    uint8_t before, after;
    bool restore; // unchanged since the stop: put back before
};
std::vector<HeldByte> held_bytes;
constexpr uint32_t NO_DATA_BYTE = ~0u;

template <typename Fn> void each_committed_unsent(CCoreState *core, Fn fn)
{
    for (uint32_t u = 0; u < core->config->count[CC_num_mmus]; u++)
        for (MemOP *m = core->mmu[u].srq_head; m; m = m->next)
            if (committed_unsent(m)) fn(m);
}

uint32_t store_length(const MemOP *m)
{
    return m->size > sizeof m->data ? (uint32_t)sizeof m->data : m->size;
}

// The block a dcbz zeroes: its first address and size.
uint64_t dcbz_block(const MemOP *m, uint64_t *size)
{
    GenericMachine *machine = m->thread->thread->machine;
    *size = machine && machine->cache_block_size ? machine->cache_block_size : 128;
    return m->pa & ~(*size - 1);
}

// Calls fn(pa, data byte index) for every byte of plain memory the store writes, in order; a dcbz
// writes its block, when the block lies in the machine's memory.
template <typename Fn> void each_store_byte(const MemOP *m, Fn fn)
{
    if (m->op == MOP_OP_DCBZ) {
        uint64_t block;
        uint64_t start = dcbz_block(m, &block);
        if (!VALID_SYSTEM_PA_ADDRESS(m->thread->thread->machine, start)) return;
        for (uint64_t k = 0; k < block; k++)
            fn(start + k, NO_DATA_BYTE);
        return;
    }
    for (uint32_t k = 0; k < store_length(m); k++)
        fn(piece_pa(m, k), k);
}

bool held_current(const HeldByte &held)
{
    return MMU_mop_current(held.mop, held.generation) && committed_unsent(held.mop);
}

} // namespace

void MMU_SRQ_run_stopped(CCoreState *core)
{
    if (!core || !core->mmu) return;
    MMU_SRQ_run_starting(core);
    size_t first = held_bytes.size();
    HostBytes memory;
    // Every byte's old value first: where stores overlap, each keeps memory's, not an older
    // store's data.
    each_committed_unsent(core, [&](MemOP *m) {
        ThreadState *thread = m->thread->thread;
        each_store_byte(m, [&](uint64_t pa, uint32_t index) {
            if (uint8_t *byte = memory.at(thread, pa))
                held_bytes.push_back(HeldByte{core, m, m->generation, index, pa, *byte, 0, false});
        });
    });
    // In queue order, as they will be sent: a younger store's bytes end up over an older one's.
    for (size_t i = first; i < held_bytes.size(); i++) {
        HeldByte &held = held_bytes[i];
        if (uint8_t *byte = memory.at(held.mop->thread->thread, held.pa))
            *byte = held.index == NO_DATA_BYTE ? 0 : held.mop->data[held.index];
    }
    for (size_t i = first; i < held_bytes.size(); i++) {
        HeldByte &held = held_bytes[i];
        if (uint8_t *byte = memory.at(held.mop->thread->thread, held.pa)) held.after = *byte;
    }
}

void MMU_SRQ_run_starting(CCoreState *core)
{
    // A byte that differs from what the stop left there was written from outside since: it is
    // newer than the store, which takes it over so that its sending does not undo it, and it
    // stays. Every other byte goes back to what it was before the stop; the store writes its own
    // bytes again when it is sent. A store no longer queued (nothing sends it now) leaves its bytes.
    // All bytes are looked at before any is put back: stores that overlap hold one byte each.
    HostBytes memory;
    std::vector<std::pair<uint64_t, uint64_t>> written_blocks; // first address, size
    for (HeldByte &held : held_bytes) {
        if (held.core != core || !held_current(held)) continue;
        uint8_t *byte = memory.at(held.mop->thread->thread, held.pa);
        held.restore = byte && *byte == held.after;
        if (byte && !held.restore && held.index != NO_DATA_BYTE) held.mop->data[held.index] = *byte;
        if (byte && !held.restore && held.index == NO_DATA_BYTE) {
            uint64_t size;
            const uint64_t start = dcbz_block(held.mop, &size);
            if (written_blocks.empty() || written_blocks.back().first != start)
                written_blocks.push_back({start, size});
        }
    }
    // A dcbz cannot carry bytes: when its block was written, memory already holds its zeros with
    // the written bytes over them. The block stays as memory holds it (the queued stores in it
    // take their bytes over, so that sending them keeps it) and the dcbz leaves without sending.
    if (!written_blocks.empty()) {
        auto in_written_block = [&](uint64_t pa) {
            for (const auto &[start, size] : written_blocks)
                if (pa - start < size) return true;
            return false;
        };
        for (HeldByte &held : held_bytes) {
            if (held.core != core || !held_current(held) || !in_written_block(held.pa)) continue;
            held.restore = false;
            uint8_t *byte = memory.at(held.mop->thread->thread, held.pa);
            if (byte && held.index != NO_DATA_BYTE) held.mop->data[held.index] = *byte;
        }
        for (HeldByte &held : held_bytes)
            if (held.core == core && held.index == NO_DATA_BYTE && held_current(held) &&
                in_written_block(held.pa))
                held.mop->op = 0;
    }
    for (HeldByte &held : held_bytes) {
        if (held.core != core || !held.restore || !held_current(held)) continue;
        if (uint8_t *byte = memory.at(held.mop->thread->thread, held.pa)) *byte = held.before;
    }
    size_t kept = 0;
    for (HeldByte &held : held_bytes)
        if (held.core != core) held_bytes[kept++] = held;
    held_bytes.resize(kept);
}
