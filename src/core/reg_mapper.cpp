// Register renaming: the per-thread mapper with its pools, maps and scoreboard; the rename,
// unname and commit operation of each register class; the rails of multi-pool classes and their
// manager; and the per-IOP entries of dispatch, commit and flush.
#include "core/reg_mapper.h"

#include <cstdio>
#include <cstring>

#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/reg_reader.h"
#include "core/core_stats.h"
#include "core/core_switch.h"
#include "core/core_types.h"
#include "decode/instr_info.h"
#include "mmu/slb_maintenance.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/interrupt_hooks.h"
#include "processor/hooks/reg_reader_queue.h"
#include "processor/regs/reg_triggers.h"
#include "processor/spr/spr_moves.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/smt.h"
#include "processor/regs/fpscr_bits.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/register_file.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

FastMalloc *regReader_pool = nullptr;
RegRecordFn unnameRegFuncs[13];
RegRecordFn commitRegFuncs[13];

namespace
{

// The row of an IOP that carries an exception instead of its work.
InstrInfo make_noop_row()
{
    InstrInfo row{};
    row.mnemonic = "noop";
    row.iops = 1;
    return row;
}
InstrInfo noop_row = make_noop_row();

// A reader entry of the pool; the reader queues own its layout.
struct ReaderEntryStorage {
    void *words[6];
};

constexpr int DEBUG_RENAME = 119;

uint64_t now_tick(const CThreadState *c)
{
    return c->core->tsim->now;
}

RegMapper &mapper_of(IOPDesc *iop)
{
    return iop->cthread->reg_mapper;
}

uint64_t cycle_ticks(const CThreadState *c)
{
    return c->config->ticks_per_cycle ? c->config->ticks_per_cycle : 1;
}

void count_stall(IOPDesc *iop, int reg_class, uint64_t since)
{
    if (!iop->stats) return;
    iop->stats->counter[CST_RENAME_STALLS + reg_class] += 1;
    iop->stats->counter[CST_RENAME_STALL_TICKS + reg_class] += now_tick(iop->cthread) - since;
}

// A pool array is indexed by pool number for the credits and by group slot for the rails: it has a
// rail for every slot a group may have (a slot number is a byte), so that no slot reads or writes
// outside it; rails beyond the pool count are never filled (the checks refuse pool counts below a
// group's slots).
constexpr uint32_t RAIL_SLOTS = 256;

MapperPool *new_pools(tsim_s *tsim, uint32_t n, const char *name, int credits)
{
    MapperPool *pools = QUARN_ZALLOC(n > RAIL_SLOTS ? n : RAIL_SLOTS, MapperPool);
    for (uint32_t i = 0; i < n; i++)
        pools[i].pool = tagcount_new(tsim, name, credits);
    return pools;
}

void free_pools(MapperPool *pools, uint32_t n)
{
    if (!pools) return;
    for (uint32_t i = 0; i < n; i++)
        if (pools[i].pool) tagcount_free(pools[i].pool);
    QUARN_FREE(pools);
}

// An architected mapping takes one credit of its pool; in a pool too small for all of them it holds
// none, and its commit then gives nothing back, so that no pool grows beyond its size.
constexpr uint32_t NO_CREDIT = ~uint32_t(0);

void take_initial(MapperPool *pools, RegMapEntry *entry, uint32_t index, uint32_t count)
{
    uint32_t pool = count ? index % count : 0;
    entry->arch_pool = tagcount_try(pools[pool].pool, 1) ? pool : NO_CREDIT;
}

// Step 1 of every pooled rename: a physical register from pool 0 of the counter, or from the rail
// of the IOP's group slot when the class has several pools. 0: the IOP was flushed meanwhile.
int obtain_register(IOPDesc *iop, tagcount_s *single, MapperPool *pools, uint32_t count, int reg_class)
{
    if (count > 1 && pools) {
        return GET_RENAME(iop, &pools[iop->group_slot]) != GET_RENAME_FLUSHED;
    }
    if (tagcount_try(single, 1)) return 1;
    uint64_t since = now_tick(iop->cthread);
    uint64_t seq = iop->sequence_number;
    tagcount_alloc(single, 1);
    if (iop->sequence_number != seq) {
        tagcount_release_immd(single, 1);
        return 0;
    }
    count_stall(iop, reg_class, since);
    return 1;
}

// Steps 2 and 3: links the record as the entry's youngest and maps it.
void link_record(IOPDesc *iop, PhyReg *s, RegMapEntry *entry, int reg_class)
{
    s->kind = (uint8_t)reg_class;
    s->pool = 0;
    s->producer_seq = iop->sequence_number;
    s->older = entry ? entry->youngest : nullptr;
    if (s->older) s->older_seq = s->older->producer_seq;
    if (entry) entry->youngest = s;
}

void map_record(IOPDesc *iop, PhyReg *s)
{
    s->next = iop->rename_list;
    iop->rename_list = s;
    s->flags |= PHYREG_MAPPED;
    s->pending = 1;
    s->readers = RegReaderQ{};
    s->ready_time = 0;
    s->producer_fu = iop->fu_type;
    s->owner = iop;
}

int rename_pooled(IOPDesc *iop, PhyReg *s, RegMapEntry *entry, tagcount_s *single, MapperPool *pools,
                  uint32_t count, int reg_class)
{
    if (!obtain_register(iop, single, pools, count, reg_class)) return 0;
    link_record(iop, s, entry, reg_class);
    map_record(iop, s);
    return 1;
}

} // namespace

int RegScoreboard_wait(IOPDesc *iop, RegScoreboardSlot *slot)
{
    if (!slot->writer) return 1;
    CThreadState *c = iop->cthread;
    uint64_t since = now_tick(c);
    uint64_t seq = iop->sequence_number;
    while (slot->writer) {
        counter_s *own = job_counter(tsim_active_job);
        if (!slot->waiter) slot->waiter = own;
        counter_set(own, 1);
        counter_sync(own);
        current_delay_ticks(c->config->delay[CD_spr_commit2use_delay]);
        if (iop->sequence_number != seq) return 0;
    }
    count_stall(iop, REG_SPR, since);
    return 1;
}

namespace
{

// Whether the instruction may write CFAR (an operation of the branch unit: the branches and the
// interrupt returns).
bool writes_cfar(const IOPDesc *o)
{
    return o->op_type == OPTYPE_BR;
}

// Whether the instruction is a priority no-op ("or n,n,n" with n asking for a priority): its
// semantic routine sets the thread's priority in PPR without a rename record.
bool writes_priority(const IOPDesc *o)
{
    const uint32_t w = o->word;
    if ((w & 0xFC0007FFu) != 0x7C000378u) return false; // or, no record bit
    const uint32_t rs = (w >> 21) & 0x1F;
    return rs == ((w >> 16) & 0x1F) && rs == ((w >> 11) & 0x1F) && SMTA_CONVERT_OR_VALUE(rs) > 0;
}

// Whether an older instruction of the IOP's thread that writes as `writes` says has dispatched and
// not committed. The IOP's own group is still in dispatch, outside the completion table, and an
// mfspr starts its group.
bool older_writer(const IOPDesc *iop, bool (*writes)(const IOPDesc *))
{
    const CThreadState *c = iop->cthread;
    for (const InstGroup *g = c->gct ? c->gct->head : nullptr; g; g = g->next) {
        if (g->thread != c) continue;
        for (const IOPDesc *o = g->first_iop; o; o = o->group_next)
            if (o->sequence_number < iop->sequence_number && writes(o)) return true;
    }
    return false;
}

// Waits, each cycle, until no older writer is in flight, then "spr_commit2use_delay"; 0 when the
// IOP was flushed meanwhile.
int wait_for_older_writers(IOPDesc *iop, bool (*writes)(const IOPDesc *))
{
    CThreadState *c = iop->cthread;
    if (!older_writer(iop, writes)) return 1;
    uint64_t since = now_tick(c);
    uint64_t seq = iop->sequence_number;
    // Commit is a job of its own; the wait looks again each cycle.
    while (older_writer(iop, writes)) {
        current_delay_ticks(cycle_ticks(c));
        if (iop->sequence_number != seq) return 0;
    }
    current_delay_ticks(c->config->delay[CD_spr_commit2use_delay]);
    if (iop->sequence_number != seq) return 0;
    count_stall(iop, REG_SPR, since);
    return 1;
}

} // namespace

int CFAR_wait_for_writers(IOPDesc *iop)
{
    return wait_for_older_writers(iop, writes_cfar);
}

int PPR_wait_for_writers(IOPDesc *iop)
{
    return wait_for_older_writers(iop, writes_priority);
}

namespace
{

void clear_scoreboard(RegScoreboardSlot *slot)
{
    slot->writer = nullptr;
    if (slot->waiter) {
        counter_set(slot->waiter, 0);
        slot->waiter = nullptr;
    }
}

RegScoreboardSlot *scoreboard_slot(IOPDesc *iop, uint32_t number)
{
    return &mapper_of(iop).scoreboard->slot[RegScoreboard_slot_of(iop->cthread->config, number)];
}

// Several fields (CR) or parts (XER) share one record: only the first one maps it.
int rename_part(IOPDesc *iop, PhyReg *s, RegMapEntry *entry, MapperPool *pools, uint32_t count, int reg_class,
                uint32_t bit)
{
    if (!obtain_register(iop, pools[0].pool, pools, count, reg_class)) return 0;
    s->kind = (uint8_t)reg_class;
    s->pool = 0;
    s->producer_seq = iop->sequence_number;
    s->older = entry->youngest;
    if (s->older) s->older_seq = s->older->producer_seq;
    if (reg_class == REG_XER && bit < 4) {
        iop->xer_part_older[bit] = s->older;
        iop->xer_part_older_seq[bit] = s->older ? s->older_seq : 0;
    }
    entry->youngest = s;
    if (s->arch)
        s->pending++;
    else
        map_record(iop, s);
    s->arch |= (uint16_t)(1u << bit);
    return 1;
}

// The entry goes back to the older producer while that one is still in flight.
void restore_to(CThreadState *c, RegMapEntry *entry, PhyReg *s, PhyReg *older, uint64_t older_seq)
{
    if (entry->youngest != s) return;
    entry->youngest = older && older_seq > c->last_committed_seq ? older : nullptr;
}

void restore_entry(CThreadState *c, RegMapEntry *entry, PhyReg *s)
{
    restore_to(c, entry, s, s->older, s->older_seq);
}

void release_after(tagcount_s *pool, uint64_t delay)
{
    tagcount_release(pool, 1, delay);
}

// --- Unname ----------------------------------------------------------------------------------

void flush_readers(PhyReg *s)
{
    RegReaderQ_flush(s);
}

void unname_gpr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    restore_entry(iop->cthread, &m.gpr_map[s->arch], s);
    release_after(m.gpr_pools[s->pool].pool, iop->cthread->config->reg_flush2use[REG_GPR]);
}

void unname_fpr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    restore_entry(iop->cthread, &m.fpr_map[s->arch], s);
    release_after(m.fpr_pools[s->pool].pool, iop->cthread->config->reg_flush2use[REG_FPR]);
}

void unname_vector(IOPDesc *iop, PhyReg *s, RegMapEntry *entry, int reg_class)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    const CCoreConfig *config = iop->cthread->config;
    restore_entry(iop->cthread, entry, s);
    if (config->flag[CF_vmx_regs_renamed])
        release_after(m.vsx_pools[s->pool].pool, config->reg_flush2use[reg_class]);
    else
        tagcount_release_immd(m.vsx_pools[0].pool, 1);
}

void unname_vmxr(IOPDesc *iop, PhyReg *s)
{
    unname_vector(iop, s, &mapper_of(iop).vmx_map[s->arch], REG_VMR);
}

void unname_vsxr(IOPDesc *iop, PhyReg *s)
{
    unname_vector(iop, s, &mapper_of(iop).vsr_map[s->arch], REG_VSR);
}

void unname_cr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    for (int i = 0; i < 8; i++) {
        if (!(s->arch & (1u << i))) continue;
        restore_entry(iop->cthread, &m.cr_map[i], s);
        release_after(m.cr_pools[0].pool, iop->cthread->config->reg_flush2use[REG_CR]);
    }
    s->arch = 0;
}

void unname_xer(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    for (int p = 0; p < 4; p++) {
        if (!(s->arch & (1u << p))) continue;
        restore_to(iop->cthread, &m.xer_map[p], s, iop->xer_part_older[p], iop->xer_part_older_seq[p]);
        release_after(m.xer_pools[0].pool, iop->cthread->config->reg_flush2use[REG_XER]);
    }
    if (s->arch & (1u << XR_SO_COUNT)) clear_scoreboard(&m.scoreboard->slot[SPR_XER_SLOT]);
    s->arch = 0;
}

void unname_ctr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    restore_entry(iop->cthread, &m.ctr_map, s);
    release_after(m.spr_pool, iop->cthread->config->reg_flush2use[REG_CTR]);
}

void unname_lr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    restore_entry(iop->cthread, &m.lr_map, s);
    release_after(m.spr_pool, iop->cthread->config->reg_flush2use[REG_LR]);
}

void unname_fpscr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    restore_entry(iop->cthread, &m.fpscr_map, s);
    tagcount_release_immd(m.fpscr_pool, 1);
}

void unname_spr(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    clear_scoreboard(scoreboard_slot(iop, s->arch));
}

void unname_ibit(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    RegMapper &m = mapper_of(iop);
    if (m.ibit_map.youngest == s) m.ibit_map.youngest = nullptr;
}

void unname_er(IOPDesc *iop, PhyReg *s)
{
    flush_readers(s);
    restore_entry(iop->cthread, &mapper_of(iop).er_map, s);
}

void unname_voxar(IOPDesc *, PhyReg *) {}

// --- Commit ----------------------------------------------------------------------------------

// The architected register's old physical register goes back to its pool; the record's becomes
// the architected one.
void exchange(RegMapEntry *entry, PhyReg *s, MapperPool *pools, uint64_t delay)
{
    if (entry->youngest == s) entry->youngest = nullptr;
    if (entry->arch_pool != NO_CREDIT) release_after(pools[entry->arch_pool].pool, delay);
    entry->arch_pool = s->pool;
}

void commit_gpr(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    // Doubleword 1 of a GPR record, which no GPR reader takes, keeps the value the result replaces:
    // the register's write triggers fire after commit and compare the two.
    s->value[1] = iop->thread->GPR[s->arch].value;
    iop->thread->GPR[s->arch].value = s->value[0];
    exchange(&m.gpr_map[s->arch], s, m.gpr_pools, iop->cthread->config->reg_comp2use[REG_GPR]);
}

void commit_fpr(IOPDesc *iop, PhyReg *s)
{
    if (s->pending > 0) {
        VANTOR_WARN(iop, "committing un-written FPR-%d", s->arch);
        unname_fpr(iop, s);
        return;
    }
    RegMapper &m = mapper_of(iop);
    Reg128 &vsr = iop->thread->VSR[s->arch & 31];
    vsr.value[1] = s->value[0];
    vsr.value[0] = 0;
    exchange(&m.fpr_map[s->arch], s, m.fpr_pools, iop->cthread->config->reg_comp2use[REG_FPR]);
}

void commit_vector(IOPDesc *iop, PhyReg *s, uint32_t index, RegMapEntry *entry, int reg_class)
{
    RegMapper &m = mapper_of(iop);
    const CCoreConfig *config = iop->cthread->config;
    Reg128 &vsr = iop->thread->VSR[index];
    vsr.value[0] = s->value[1];
    vsr.value[1] = s->value[0];
    if (s == IOP_dst_vector(iop) && iop->sat_pending) iop->thread->VSCR.value |= 0x1;
    if (config->flag[CF_vmx_regs_renamed]) {
        exchange(entry, s, m.vsx_pools, config->reg_comp2use[reg_class]);
    } else {
        if (entry->youngest == s) entry->youngest = nullptr;
        tagcount_release_immd(m.vsx_pools[0].pool, 1);
    }
}

void commit_vmxr(IOPDesc *iop, PhyReg *s)
{
    commit_vector(iop, s, 32 + (s->arch & 31), &mapper_of(iop).vmx_map[s->arch & 31], REG_VMR);
}

void commit_vsxr(IOPDesc *iop, PhyReg *s)
{
    if (s->pending > 0) {
        VANTOR_WARN(iop, "committing un-written VSXR-%d", s->arch);
        unname_vsxr(iop, s);
        return;
    }
    commit_vector(iop, s, s->arch & 63, &mapper_of(iop).vsr_map[s->arch & 63], REG_VSR);
}

void commit_cr(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    uint32_t cr = (uint32_t)iop->thread->CR.value;
    for (int i = 0; i < 8; i++) {
        if (!(s->arch & (1u << i))) continue;
        uint32_t mask = 0xFu << (28 - 4 * i);
        cr = ((uint32_t)s->value[0] & mask) | (cr & ~mask);
        if (m.cr_map[i].youngest == s) m.cr_map[i].youngest = nullptr;
        release_after(m.cr_pools[0].pool, iop->cthread->config->reg_comp2use[REG_CR]);
    }
    iop->thread->CR.value = cr;
    s->arch = 0;
}

void commit_xer(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    Reg64 &xer = iop->thread->XER;
    uint64_t implemented = Register_Entry_Mask(xer.rfe);
    for (int p = 0; p <= XR_SO_COUNT; p++) {
        if (!(s->arch & (1u << p))) continue;
        xer.value = ((s->value[0] & XER_part_mask(p)) | (xer.value & ~XER_part_mask(p))) & implemented;
        xer.written = 1;
        if (p == XR_SO_COUNT) {
            clear_scoreboard(&m.scoreboard->slot[SPR_XER_SLOT]);
            continue;
        }
        if (m.xer_map[p].youngest == s) m.xer_map[p].youngest = nullptr;
        release_after(m.xer_pools[0].pool, iop->cthread->config->reg_comp2use[REG_XER]);
    }
    s->arch = 0;
}

void commit_ctr(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    iop->thread->CTR.value = s->value[0];
    if (m.ctr_map.youngest == s) m.ctr_map.youngest = nullptr;
    release_after(m.spr_pool, iop->cthread->config->reg_comp2use[REG_CTR]);
}

void commit_lr(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    iop->thread->LR.value = s->value[0];
    if (m.lr_map.youngest == s) m.lr_map.youngest = nullptr;
    release_after(m.spr_pool, iop->cthread->config->reg_comp2use[REG_LR]);
}

// VX and FEX as the other FPSCR bits make them.
uint64_t fpscr_summaries(uint64_t f)
{
    const uint64_t vx = (f & FPSCR_INVALID_BITS) ? (uint64_t)FPSCR_VX : 0;
    const bool fex = (vx && (f & FPSCR_VE)) || ((f & FPSCR_OX) && (f & FPSCR_OE)) ||
                     ((f & FPSCR_UX) && (f & FPSCR_UE)) || ((f & FPSCR_ZX) && (f & FPSCR_ZE)) ||
                     ((f & FPSCR_XX) && (f & FPSCR_XE));
    return vx | (fex ? (uint64_t)FPSCR_FEX : 0);
}

void commit_fpscr(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    Reg64 &fpscr = iop->thread->FPSCR;
    uint64_t update = iop->fpscr_update_mask;
    if (update) {
        uint64_t cleared = iop->fpscr_update_all ? update : (update & 0x7F800);
        fpscr.value = ((fpscr.value & ~cleared) | (update & s->value[0])) & Register_Entry_Mask(fpscr.rfe);
    } else {
        // The semantics left the instruction's whole FPSCR in its FPSCR slot, computed from the
        // FPSCR it saw at rename; older instructions may have committed since. The fields it
        // sets (its row's FPSCR mask: result class, FR and FI) or wrote (an FPSCR move) replace
        // the architected ones; the exception bits it raised are added to those already set,
        // whose summaries are then made again. Comparing with the FPSCR it saw would miss a field
        // written with the value it saw but changed since.
        const uint64_t sticky = FPSCR_FX | FPSCR_EXCEPTION_BITS, summaries = FPSCR_VX | FPSCR_FEX;
        uint64_t written = iop->fpscr_written | (iop->fpscr_slot ^ iop->fpscr_seen);
        uint64_t value = fpscr.value;
        if (iop->fpscr_moved) {
            value = (value & ~written) | (iop->fpscr_slot & written);
        } else {
            written |= (iop->row ? iop->row->fpscr_mask : 0) & ~sticky;
            value = (value & ~(written & ~sticky)) | (iop->fpscr_slot & written & ~sticky);
            value |= iop->fpscr_slot & written & sticky & ~summaries;
            value = (value & ~summaries) | fpscr_summaries(value);
        }
        fpscr.value = value & Register_Entry_Mask(fpscr.rfe);
    }
    if (s->readers.head) {
        s->ready_time = now_tick(iop->cthread);
        s->value[0] = fpscr.value;
        RegReaderQ_mark_ready(s, iop->cthread->config);
        RegReaderQ_release(s, iop->cthread);
    }
    if (m.fpscr_map.youngest == s) m.fpscr_map.youngest = nullptr;
    tagcount_release_immd(m.fpscr_pool, 1);
}

void commit_spr(IOPDesc *iop, PhyReg *s)
{
    ThreadState *thread = iop->thread;
    IOPDesc *saved = thread->current_iop;
    thread->current_iop = iop;
    uint32_t number = s->arch;
    if (number == SPR_MSR_NUMBER) {
        Reg64 &msr = thread->MSR;
        if (Reg_Write_Triggers_Armed(msr.trigger))
            Maybe_Invoke_Reg_Write_Triggers(iop, msr.trigger, msr.value, s->value[0]);
        _WriteMSR(thread, s->value[0] & Register_Entry_Mask(msr.rfe), iop->fetch.ea, iop->next_address, __FILE__,
                  __LINE__);
    } else if (number < SPR_SR_BASE) {
        SET_spr(iop, number, s->value[0]);
    } else if (number < SPR_SR_BASE + 16) {
        WriteSR(thread, number - SPR_SR_BASE, (uint32_t)s->value[0], 0);
    } else {
        sim_panic("Unknown spr-%d\n", number);
    }
    thread->current_iop = saved;
    iop->time_stamp = now_tick(iop->cthread);
    if (s->readers.head) {
        s->value[0] = Read_SPR_value(iop, number);
        RegReaderQ_release(s, iop->cthread);
    }
    clear_scoreboard(scoreboard_slot(iop, number));
}

void commit_ibit(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    iop->cthread->ibit_value = (uint16_t)s->value[0];
    if (m.ibit_map.youngest == s) m.ibit_map.youngest = nullptr;
}

void commit_er(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    iop->cthread->er_value = (uint16_t)s->value[0];
    if (m.er_map.youngest == s) m.er_map.youngest = nullptr;
}

void commit_voxar(IOPDesc *, PhyReg *) {}

void fill_tables()
{
    const RegRecordFn unname[13] = {unname_gpr, unname_fpr, unname_vmxr, unname_vsxr, unname_ctr,
                                    unname_lr,  unname_cr,  unname_xer,  unname_fpscr, unname_spr,
                                    unname_ibit, unname_voxar, unname_er};
    const RegRecordFn commit[13] = {commit_gpr, commit_fpr, commit_vmxr, commit_vsxr, commit_ctr,
                                    commit_lr,  commit_cr,  commit_xer,  commit_fpscr, commit_spr,
                                    commit_ibit, commit_voxar, commit_er};
    memcpy(unnameRegFuncs, unname, sizeof unname);
    memcpy(commitRegFuncs, commit, sizeof commit);
}

int pool_count(const CCoreConfig *config, int reg_class)
{
    uint32_t n = config->reg_pools[reg_class];
    return n ? (int)n : 1;
}

// A configuration whose pools cannot hold the initial mappings of their threads, or whose rails no
// manager fills, would make construction or renaming wait forever: it is refused.
void check_limits(const CCoreConfig *config)
{
    uint32_t T = config->threads ? config->threads : 1;
    uint32_t gpr_mappers = config->count[CC_gpr_mappers] ? config->count[CC_gpr_mappers] : 1;
    uint32_t fpr_mappers = config->count[CC_fpr_mappers] ? config->count[CC_fpr_mappers] : 1;
    uint32_t n_gpr = pool_count(config, REG_GPR), n_fpr = pool_count(config, REG_FPR);
    uint32_t n_vmr = pool_count(config, REG_VMR), n_cr = pool_count(config, REG_CR);
    uint32_t n_xer = pool_count(config, REG_XER);
    // A pool below its initial mappings is reported here: entering CYCLE mode refuses such a
    // configuration before the model is built (CCoreConfig_check), so only a model built by other
    // means meets it. Mappings that found no credit hold none (see take_initial).
    auto refuse = [](const char *what, long have, long need) {
        sim_warning(1, "RegMapper_init: %s pools hold %ld registers, %ld needed for the initial mappings", what, have,
                    need);
    };
    uint32_t gpr_size = config->count[CC_num_gpr_phy_regs];
    if (config->flag[CF_fpr_gpr_share_phy_regs]) gpr_size += config->count[CC_num_fpr_phy_regs];
    if (config->flag[CF_br_gpr_share_phy_regs]) gpr_size += config->count[CC_num_br_phy_regs];
    uint32_t gpr_threads = T / gpr_mappers ? T / gpr_mappers : 1;
    uint32_t gpr_per_pool = gpr_size / (gpr_mappers * n_gpr);
    uint32_t gpr_need = gpr_threads * ((REG_GPR_MAP_SIZE + n_gpr - 1) / n_gpr) +
                        (config->flag[CF_br_gpr_share_phy_regs] ? 2 * T : 0);
    if (gpr_per_pool < gpr_need) refuse("GPR", gpr_per_pool, gpr_need);
    uint32_t fpr_threads = (T + fpr_mappers - 1) / fpr_mappers;
    uint32_t vsx_per_pool = config->count[CC_num_vmr_phy_regs] / (fpr_mappers * n_fpr);
    uint32_t vsx_need = fpr_threads * ((32 + n_fpr - 1) / n_fpr + (32 + n_vmr - 1) / n_vmr);
    if (!config->flag[CF_vsxr_shadow_fpr] || config->flag[CF_fpr_gpr_share_phy_regs])
        vsx_need = fpr_threads * ((32 + n_vmr - 1) / n_vmr);
    if (vsx_per_pool < vsx_need) refuse("VSXR", vsx_per_pool, vsx_need);
    if (!config->flag[CF_vsxr_shadow_fpr] && !config->flag[CF_fpr_gpr_share_phy_regs]) {
        uint32_t fpr_per_pool = config->count[CC_num_fpr_phy_regs] / (fpr_mappers * n_fpr);
        uint32_t fpr_need = fpr_threads * ((32 + n_fpr - 1) / n_fpr);
        if (fpr_per_pool < fpr_need) refuse("FPR", fpr_per_pool, fpr_need);
    }
    if (config->count[CC_num_cr_phy_regs] / n_cr < T * ((8 + n_cr - 1) / n_cr))
        refuse("CR", config->count[CC_num_cr_phy_regs] / n_cr, T * ((8 + n_cr - 1) / n_cr));
    if (config->count[CC_num_xer_phy_regs] / n_cr < T * ((4 + n_xer - 1) / n_xer))
        refuse("XER", config->count[CC_num_xer_phy_regs] / n_cr, T * ((4 + n_xer - 1) / n_xer));
    if (!config->flag[CF_br_gpr_share_phy_regs] && config->count[CC_num_br_phy_regs] / n_cr < 2 * T)
        refuse("SPR", config->count[CC_num_br_phy_regs] / n_cr, 2 * T);
    if (n_xer > n_cr) sim_panic("RegMapper_init: %u XER pools exceed the %u CR pools", n_xer, n_cr);
    if (n_vmr > n_fpr) sim_panic("RegMapper_init: %u VMR pools exceed the %u FPR pools", n_vmr, n_fpr);
    // Only the GPR, FPR and VSX rails have a manager, and only with several FPR pools.
    if (n_cr > 1 || n_xer > 1)
        sim_panic("RegMapper_init: %u CR and %u XER pools: their rails are never filled", n_cr, n_xer);
    if (n_gpr > 1 && n_fpr <= 1)
        sim_panic("RegMapper_init: %u GPR pools need a rename pool manager (FPR pools 1)", n_gpr);
}

} // namespace

InstrInfo *noop_ii = &noop_row;

uint32_t RegScoreboard_slot_of(const CCoreConfig *config, uint32_t number)
{
    if (number >= SPR_SR_BASE && config->flag[CF_my_special]) return SPR_SR_BASE;
    return number < REG_SCOREBOARD_SLOTS ? number : SPR_SR_BASE;
}

void RegMapper_init(CThreadState *c)
{
    CCoreConfig *config = c->config;
    CCoreState *core = c->core;
    tsim_s *tsim = core->tsim;
    uint32_t T = config->threads ? config->threads : 1;
    uint32_t t = c->number;
    if (t == 0) check_limits(config);
    if (!regReader_pool) {
        int limit = 8 * (int)(ccoreGlobalConfig.n_threads ? ccoreGlobalConfig.n_threads : 1);
        regReader_pool = FastMalloc_New("regmapper", (int)sizeof(ReaderEntryStorage), 128, limit);
    }
    RegMapper &m = c->reg_mapper;
    m = RegMapper{};
    m.scoreboard = QUARN_ZALLOC(1, RegScoreboard);
    m.fpr_map = &m.vsr_map[0];
    m.vmx_map = &m.vsr_map[32];
    c->oldest_dispatching_seq = ~uint64_t(0);

    if (config->flag[CF_do_reg_dependence]) {
        m.dependence = QUARN_ZALLOC(REG_DEPENDENCE_RECORDS, PhyReg);
        for (int i = 0; i < REG_DEPENDENCE_RECORDS; i++)
            m.dependence[i].producer_seq = ~uint64_t(0);
        RegMapEntry *singles[5] = {&m.fpscr_map, &m.ctr_map, &m.lr_map, &m.ibit_map, &m.er_map};
        auto bind = [&](RegMapEntry *entry, int record, uint16_t arch) {
            m.dependence[record].arch = arch;
            entry->youngest = &m.dependence[record];
        };
        for (int i = 0; i < 36; i++) bind(&m.gpr_map[i], i, (uint16_t)i);
        for (int i = 0; i < 8; i++) bind(&m.cr_map[i], 36 + i, (uint16_t)i);
        for (int i = 0; i < 4; i++) bind(&m.xer_map[i], 44 + i, (uint16_t)i);
        for (int i = 0; i < 64; i++) bind(&m.vsr_map[i], 48 + i, (uint16_t)i);
        for (int i = 0; i < 5; i++) bind(singles[i], 112 + i, 0);
    }

    uint32_t n_gpr = (uint32_t)pool_count(config, REG_GPR), n_fpr = (uint32_t)pool_count(config, REG_FPR);
    uint32_t n_vmr = (uint32_t)pool_count(config, REG_VMR), n_cr = (uint32_t)pool_count(config, REG_CR);
    uint32_t n_xer = (uint32_t)pool_count(config, REG_XER);

    // GPR pools: blocks of G threads share one set.
    uint32_t gpr_mappers = config->count[CC_gpr_mappers] ? config->count[CC_gpr_mappers] : 1;
    uint32_t G = T / gpr_mappers ? T / gpr_mappers : 1;
    if (t % G == 0) {
        uint32_t S = config->count[CC_num_gpr_phy_regs];
        if (config->flag[CF_fpr_gpr_share_phy_regs]) S += config->count[CC_num_fpr_phy_regs];
        if (config->flag[CF_br_gpr_share_phy_regs]) S += config->count[CC_num_br_phy_regs];
        m.gpr_pools = new_pools(tsim, n_gpr, "GPR", (int)(S / (gpr_mappers * n_gpr)));
        m.owns_gpr = 1;
    } else {
        m.gpr_pools = core->threads[G * (t / G)].reg_mapper.gpr_pools;
    }

    // VSX and FPR pools: interleaved sharing among fpr_mappers groups.
    uint32_t fpr_mappers = config->count[CC_fpr_mappers] ? config->count[CC_fpr_mappers] : 1;
    if (t % fpr_mappers != t) {
        RegMapper &owner = core->threads[t % fpr_mappers].reg_mapper;
        m.vsx_pools = owner.vsx_pools;
        m.vmx_pools = owner.vmx_pools;
        m.fpr_pools = owner.fpr_pools;
    } else {
        m.vsx_pools = new_pools(tsim, n_fpr, "VSXR", (int)(config->count[CC_num_vmr_phy_regs] / (fpr_mappers * n_fpr)));
        m.vmx_pools = m.vsx_pools;
        m.owns_vsx = 1;
        if (config->flag[CF_fpr_gpr_share_phy_regs]) {
            m.fpr_pools = m.gpr_pools;
        } else if (config->flag[CF_vsxr_shadow_fpr]) {
            m.fpr_pools = m.vsx_pools;
        } else {
            m.fpr_pools =
                new_pools(tsim, n_fpr, "FPR", (int)(config->count[CC_num_fpr_phy_regs] / (fpr_mappers * n_fpr)));
            m.owns_fpr = 1;
        }
    }

    // CR, XER, SPR and FPSCR pools belong to thread 0 of the core.
    if (t == 0) {
        m.cr_pools = new_pools(tsim, n_cr, "CR", (int)(config->count[CC_num_cr_phy_regs] / n_cr));
        m.xer_pools = new_pools(tsim, n_cr, "XER", (int)(config->count[CC_num_xer_phy_regs] / n_cr));
        m.spr_pool = config->flag[CF_br_gpr_share_phy_regs]
                         ? m.gpr_pools[0].pool
                         : tagcount_new(tsim, "SPR", (int)(config->count[CC_num_br_phy_regs] / n_cr));
        m.fpscr_pool = tagcount_new(tsim, "FPSCR", (int)(config->count[CC_num_fpscr_phy_regs] / n_cr));
        m.owns_core_pools = 1;
    } else {
        RegMapper &first = core->threads[0].reg_mapper;
        m.cr_pools = first.cr_pools;
        m.xer_pools = first.xer_pools;
        m.spr_pool = first.spr_pool;
        m.fpscr_pool = first.fpscr_pool;
    }

    for (uint32_t i = 0; i < REG_GPR_MAP_SIZE; i++) take_initial(m.gpr_pools, &m.gpr_map[i], i, n_gpr);
    for (uint32_t j = 0; j < 32; j++) take_initial(m.fpr_pools, &m.fpr_map[j], j, n_fpr);
    for (uint32_t j = 0; j < 32; j++) take_initial(m.vmx_pools, &m.vmx_map[j], j, n_vmr);
    for (uint32_t f = 0; f < 8; f++) take_initial(m.cr_pools, &m.cr_map[f], f, n_cr);
    for (uint32_t p = 0; p < 4; p++) take_initial(m.xer_pools, &m.xer_map[p], p, n_xer);
    tagcount_try(m.spr_pool, 2);
    fill_tables();
}

void RegMapper_cleanup(CThreadState *c)
{
    RegMapper &m = c->reg_mapper;
    const CCoreConfig *config = c->config;
    uint32_t n_gpr = (uint32_t)pool_count(config, REG_GPR), n_fpr = (uint32_t)pool_count(config, REG_FPR);
    uint32_t n_cr = (uint32_t)pool_count(config, REG_CR);
    if (m.owns_core_pools) {
        if (!config->flag[CF_br_gpr_share_phy_regs] && m.spr_pool) tagcount_free(m.spr_pool);
        if (m.fpscr_pool) tagcount_free(m.fpscr_pool);
        free_pools(m.cr_pools, n_cr);
        free_pools(m.xer_pools, n_cr);
    }
    if (m.owns_fpr) free_pools(m.fpr_pools, n_fpr);
    if (m.owns_vsx) free_pools(m.vsx_pools, n_fpr);
    if (m.owns_gpr) free_pools(m.gpr_pools, n_gpr);
    if (m.dependence) QUARN_FREE(m.dependence);
    if (m.scoreboard) QUARN_FREE(m.scoreboard);
    m = RegMapper{};
    if (regReader_pool) {
        FastMalloc_Free(regReader_pool);
        regReader_pool = nullptr;
    }
}

// --- Rails ---------------------------------------------------------------------------------------

uint32_t GET_RENAME(IOPDesc *iop, MapperPool *rail)
{
    CThreadState *c = iop->cthread;
    uint64_t seq = iop->sequence_number;
    while (rail->top == 0) {
        if (debug_state[DEBUG_RENAME] > 0)
            fprintf(stderr, "iop %d gslot_id %d trace %d STALL for rename at %ldt\n", (int)iop->sequence_number,
                    (int)iop->group_slot, (int)c->number, (long)(now_tick(c) / cycle_ticks(c)));
        current_delay_ticks(cycle_ticks(c));
        if (iop->sequence_number != seq) return GET_RENAME_FLUSHED;
    }
    int32_t top = rail->top;
    rail->top = 0;
    if (debug_state[DEBUG_RENAME] > 0)
        fprintf(stderr, "iop %d gslot_id %d trace %d got rename from pool %d at %ldt\n", (int)iop->sequence_number,
                (int)iop->group_slot, (int)c->number, (int)(top - 1), (long)(now_tick(c) / cycle_ticks(c)));
    return (uint32_t)(top - 1);
}

void RegMapper_promote_renames(MapperPool *pools, uint32_t start, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        MapperPool &rail = pools[i];
        if (rail.top == 0) {
            if (rail.mid) {
                rail.top = rail.mid;
                rail.mid = 0;
            }
            if (rail.low) {
                rail.mid = rail.low;
                rail.low = 0;
            }
        } else if (rail.mid == 0) {
            if (rail.low) {
                rail.mid = rail.low;
                rail.low = 0;
            }
        } else if (rail.low) {
            continue;
        }
        uint32_t p = (start + i) % count;
        rail.low = tagcount_try(pools[p].pool, 1) ? (int32_t)p + 1 : 0;
    }
}

void RegMapper_manage_pools(void *argument)
{
    CCoreState *core = static_cast<CCoreState *>(argument);
    CThreadState *c = &core->threads[0];
    RegMapper &m = c->reg_mapper;
    const CCoreConfig *config = c->config;
    uint32_t n_gpr = (uint32_t)pool_count(config, REG_GPR), n_fpr = (uint32_t)pool_count(config, REG_FPR);
    GenericMachine *machine = core->processor ? core->processor->machine : nullptr;
    for (;;) {
        // Outside CYCLE mode the rails have no users: sleep on the machine's cycle-mode counter.
        if (machine && machine->cycle_mode) counter_sync(machine->cycle_mode);
        // Diagnostics only under the rename debug category; absent rails show as 0.
        if (debug_state[DEBUG_RENAME] > 0) {
            int32_t cell[3][4] = {};
            int free_credits[4] = {};
            for (uint32_t i = 0; i < 4 && i < n_gpr; i++) {
                cell[0][i] = m.gpr_pools[i].top;
                cell[1][i] = m.gpr_pools[i].mid;
                cell[2][i] = m.gpr_pools[i].low;
                free_credits[i] = (int)tagcount_peek(m.gpr_pools[i].pool);
            }
            fprintf(stderr, "GPR Rename Pool State at cycle %ldt:\n\n", (long)(now_tick(c) / cycle_ticks(c)));
            fprintf(stderr, "Rail  0  1  2  3\n");
            fprintf(stderr, "top   %d  %d  %d  %d\n", cell[0][0], cell[0][1], cell[0][2], cell[0][3]);
            fprintf(stderr, "mid   %d  %d  %d  %d\n", cell[1][0], cell[1][1], cell[1][2], cell[1][3]);
            fprintf(stderr, "low   %d  %d  %d  %d\n", cell[2][0], cell[2][1], cell[2][2], cell[2][3]);
            fprintf(stderr, "free  %2d %2d %2d %2d\n", free_credits[0], free_credits[1], free_credits[2],
                    free_credits[3]);
        }
        // Every set of pools of the core: with several mappers the threads of a group share a set
        // of their own, whose rails nothing else fills.
        for (uint32_t t = 0; t < config->threads; t++) {
            RegMapper &o = core->threads[t].reg_mapper;
            if (o.owns_gpr) {
                RegMapper_promote_renames(o.gpr_pools, o.gpr_rail_start, n_gpr);
                o.gpr_rail_start = (o.gpr_rail_start + 1) % n_gpr;
            }
            if (o.owns_fpr && !config->flag[CF_fpr_gpr_share_phy_regs] && !config->flag[CF_vsxr_shadow_fpr]) {
                RegMapper_promote_renames(o.fpr_pools, o.fpr_rail_start, n_fpr);
                o.fpr_rail_start = (o.fpr_rail_start + 1) % n_fpr;
            }
            if (o.owns_vsx) {
                RegMapper_promote_renames(o.vsx_pools, o.vsx_rail_start, n_fpr);
                o.vsx_rail_start = (o.vsx_rail_start + 1) % n_fpr;
            }
        }
        current_delay_ticks(cycle_ticks(c));
    }
}

// --- Rename operations ---------------------------------------------------------------------------

int Rename_GPR(IOPDesc *iop, PhyReg *s, uint32_t reg)
{
    RegMapper &m = mapper_of(iop);
    s->arch = (uint16_t)reg;
    // The register's write triggers fire when the instruction completes, from this record.
    if (Reg_Write_Triggers_Armed(iop->thread->GPR[reg].trigger)) iop->deferred_triggers |= DEFERRED_WRITE_TRIGGER;
    return rename_pooled(iop, s, &m.gpr_map[reg], m.gpr_pools[0].pool, m.gpr_pools,
                         (uint32_t)pool_count(iop->cthread->config, REG_GPR), REG_GPR);
}

int Rename_FPR(IOPDesc *iop, PhyReg *s, uint32_t reg)
{
    RegMapper &m = mapper_of(iop);
    s->arch = (uint16_t)reg;
    // An FPR result leaves doubleword 1 of its VSR 0: a vector reader of the register reads that.
    s->value[1] = 0;
    return rename_pooled(iop, s, &m.fpr_map[reg], m.fpr_pools[0].pool, m.fpr_pools,
                         (uint32_t)pool_count(iop->cthread->config, REG_FPR), REG_FPR);
}

namespace
{

int rename_vector(IOPDesc *iop, PhyReg *s, RegMapEntry *entry, uint32_t reg, int reg_class)
{
    RegMapper &m = mapper_of(iop);
    const CCoreConfig *config = iop->cthread->config;
    iop->sat_pending = 0;
    s->arch = (uint16_t)reg;
    if (config->flag[CF_vmx_regs_renamed])
        return rename_pooled(iop, s, entry, m.vsx_pools[0].pool, m.vsx_pools, (uint32_t)pool_count(config, REG_FPR),
                             reg_class);
    // Serialised: a register with a writer in flight waits until a VSX credit comes back.
    if (entry->youngest) {
        uint64_t since = now_tick(iop->cthread);
        uint64_t seq = iop->sequence_number;
        tagcount_s *pool0 = m.vsx_pools[0].pool;
        pool0->credits = 0;
        tagcount_sync(pool0, 1);
        if (iop->sequence_number != seq) return 0;
        count_stall(iop, reg_class, since);
    }
    link_record(iop, s, entry, reg_class);
    map_record(iop, s);
    return 1;
}

} // namespace

int Rename_VMXR(IOPDesc *iop, PhyReg *s, uint32_t reg)
{
    return rename_vector(iop, s, &mapper_of(iop).vmx_map[reg & 31], reg, REG_VMR);
}

int Rename_VSXR(IOPDesc *iop, PhyReg *s, uint32_t reg)
{
    return rename_vector(iop, s, &mapper_of(iop).vsr_map[reg & 63], reg, REG_VSR);
}

int Rename_CTR(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    s->arch = 9;
    return rename_pooled(iop, s, &m.ctr_map, m.spr_pool, nullptr, 1, REG_CTR);
}

int Rename_LR(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    s->arch = 8;
    return rename_pooled(iop, s, &m.lr_map, m.spr_pool, nullptr, 1, REG_LR);
}

int Rename_CR(IOPDesc *iop, PhyReg *s, uint32_t field)
{
    RegMapper &m = mapper_of(iop);
    return rename_part(iop, s, &m.cr_map[field & 7], m.cr_pools, (uint32_t)pool_count(iop->cthread->config, REG_CR),
                       REG_CR, field & 7);
}

namespace
{

int rename_xer_part(IOPDesc *iop, PhyReg *s, int part)
{
    RegMapper &m = mapper_of(iop);
    return rename_part(iop, s, &m.xer_map[part], m.xer_pools, (uint32_t)pool_count(iop->cthread->config, REG_XER),
                       REG_XER, (uint32_t)part);
}

} // namespace

int Rename_XER_OV(IOPDesc *iop, PhyReg *s)
{
    return rename_xer_part(iop, s, XR_OV);
}

int Rename_XER_CA_OC(IOPDesc *iop, PhyReg *s)
{
    return rename_xer_part(iop, s, XR_CA_OC);
}

int Rename_XER_FXCC(IOPDesc *iop, PhyReg *s)
{
    const ProcessorState *processor = iop->cthread->core->processor;
    const uint32_t *options = processor ? processor->options : nullptr;
    if (!options || !options[PO_FXCC_FIELD_IN_XER]) return 1;
    bool tags = options[PO_TAGS_ACTIVE] && (iop->thread->MSR.value & 0x4000000000000000ull);
    bool flagged = iop->row && (iop->row->class_flags & 0x300000000ull);
    if (!tags && !options[PO_FXCC_ALWAYS_SET] && !flagged) return 1;
    return rename_xer_part(iop, s, XR_FXCC);
}

int Rename_XER_TGCC(IOPDesc *iop, PhyReg *s)
{
    return rename_xer_part(iop, s, XR_TGCC);
}

int Rename_XER_SB(IOPDesc *iop, PhyReg *s)
{
    RegScoreboardSlot *slot = &mapper_of(iop).scoreboard->slot[SPR_XER_SLOT];
    if (!RegScoreboard_wait(iop, slot)) return 0;
    slot->writer = s;
    s->kind = REG_XER;
    s->producer_seq = iop->sequence_number;
    if (s->arch == 0)
        map_record(iop, s);
    else
        s->pending++;
    s->arch |= 1u << XR_SO_COUNT;
    return 1;
}

int Rename_XER_OTHERS(IOPDesc *iop, PhyReg *s)
{
    return Rename_XER_SB(iop, s);
}

int Rename_FPSCR(IOPDesc *iop, PhyReg *s)
{
    RegMapper &m = mapper_of(iop);
    return rename_pooled(iop, s, &m.fpscr_map, m.fpscr_pool, nullptr, 1, REG_FPSCR);
}

int Rename_SPR(IOPDesc *iop, PhyReg *s, uint32_t number)
{
    RegScoreboardSlot *slot = scoreboard_slot(iop, number);
    if (!RegScoreboard_wait(iop, slot)) return 0;
    s->arch = (uint16_t)number;
    s->kind = REG_SPR;
    s->older = nullptr;
    s->producer_seq = iop->sequence_number;
    slot->writer = s;
    map_record(iop, s);
    return 1;
}

int Rename_IOP_BIT(IOPDesc *iop, PhyReg *s, uint32_t value)
{
    s->arch = (uint16_t)value;
    s->kind = REG_IBIT;
    s->producer_seq = iop->sequence_number;
    mapper_of(iop).ibit_map.youngest = s;
    map_record(iop, s);
    return 1;
}

int Rename_ER(IOPDesc *iop, PhyReg *s)
{
    link_record(iop, s, &mapper_of(iop).er_map, REG_ER);
    map_record(iop, s);
    return 1;
}

// --- Per-IOP entries -----------------------------------------------------------------------------

namespace
{

bool is_fp_row(const InstrInfo *row)
{
    return row && (row->class_flags & 0x10000040ull) == 0x40;
}

void no_renaming(IOPDesc *iop)
{
    iop->addr_only = 0;
    iop->use_slots = 0;
    if (iop->stats) iop->stats->counter[CST_NO_RENAME_IOPS] += 1;
}

} // namespace

int IOP_read_rename_regs(IOPDesc *iop, CCoreConfig *config)
{
    CThreadState *c = iop->cthread;
    iop->src_pending = 0;
    iop->src_waiting = 0;
    iop->rename_list = nullptr;
    if (iop->row == noop_ii) return 1;
    const ExecuteQ *lane = c->core->execute_q ? &c->core->execute_q[iop->first_lane] : nullptr;
    iop->time_stamp = now_tick(c) + (lane ? (uint64_t)(lane->is + lane->rf) : 0) + cycle_ticks(c);
    iop->is_bypass = config->flag[CF_allow_is_bypass];
    if (!iop->row || !iop->row->operands) {
        no_renaming(iop);
        return 1;
    }
    iop->use_slots = 1;
    iop->src_read = 0;
    if (iop->iid > 0) return 1;
    iop->xer_so_seen = (iop->thread->XER.value & 0x80000000ull) != 0;
    iop->so_value = iop->xer_so_seen; // the summary bit the semantics see; commit checks it still holds
    iop->fpscr_written = 0; // what the semantics write, for commit
    iop->fpscr_moved = 0;
    if (is_fp_row(iop->row)) {
        Read_FPSCR(iop, &iop->fpscr_seen, 0x2000);
        iop->fpscr_slot = iop->fpscr_seen; // the FPSCR the semantics start from (again on arrival)
    } else {
        // Floating-point moves read no FPSCR but get an FPSCR record below: the record's commit
        // must find it as they left it, not as a record's earlier IOP did.
        iop->fpscr_seen = iop->fpscr_slot = iop->thread->FPSCR.value;
    }
    uint64_t seq = iop->sequence_number;
    iop->row->operands(iop);
    if (iop->sequence_number != seq) return 0;
    if (iop->exceptions) {
        // A read that raised an interrupt (an mfspr's facility or privilege check) ends the IOP
        // here; what the routine renamed before or after the read (its target register, an SPR
        // scoreboard slot) goes back now, as the IOP no longer delivers or commits anything.
        IOP_unname_regs(iop);
        iop->rename_list = nullptr;
        iop->row = noop_ii;
        iop->store_part = 0;
        no_renaming(iop);
        return 1;
    }
    // Floating-point rows of the vector units (scalar VSX arithmetic) update the FPSCR too: they
    // get the same unlinked FPSCR record, or their update would be lost at commit.
    if ((iop->op_type >= OPTYPE_FP && iop->op_type <= OPTYPE_FSQRT) || is_fp_row(iop->row)) {
        iop->fpscr_update_all = 0;
        iop->fpscr_update_mask = 0;
        PhyReg *s = &iop->result_fpscr;
        if (!(s->flags & PHYREG_MAPPED)) {
            if (!obtain_register(iop, mapper_of(iop).fpscr_pool, nullptr, 1, REG_FPSCR)) return 0;
            s->kind = REG_FPSCR;
            s->producer_seq = iop->sequence_number;
            map_record(iop, s);
        }
    }
    if ((iop->row->class_flags & II_BRANCH) && CycleCore_branch_fused(iop)) {
        c->fusion_branch = iop;
        RegReaderQ_flush(&iop->result_cr);
    }
    return 1;
}

void IOP_reread_fpscr(IOPDesc *iop)
{
    if (iop->use_slots && iop->iid == 0 && is_fp_row(iop->row) && (iop->row->attributes & II_ATTR_NEXT_TO_COMPLETE))
        iop->fpscr_seen = iop->fpscr_slot = iop->thread->FPSCR.value;
}

int IOP_commit_regs(IOPDesc *iop)
{
    if (!iop->use_slots || iop->iid > 0 || iop->row == noop_ii) return 0;
    ThreadState *thread = iop->thread;
    if (((thread->XER.value & 0x80000000ull) != 0) != (iop->xer_so_seen != 0)) return 3;
    if (is_fp_row(iop->row) && !iop->fpscr_update_all && (thread->FPSCR.value & 0xFF) != (iop->fpscr_seen & 0xFF))
        return 4;
    iop->use_slots = 0;
    for (PhyReg *s = iop->rename_list; s; s = s->next) {
        s->flags &= (uint8_t)~PHYREG_MAPPED;
        commitRegFuncs[s->kind](iop, s);
    }
    // An overflow sets the sticky SO only now that the instruction is no longer speculative.
    if (iop->so_value & SO_PRODUCED) Thread_Store_XER(thread, thread->XER.value | XER_SO);
    return 0;
}

void IOP_unname_regs(IOPDesc *iop)
{
    if (!iop->use_slots) return;
    iop->use_slots = 0;
    for (PhyReg *s = iop->rename_list; s; s = s->next) {
        s->flags &= (uint8_t)~PHYREG_MAPPED;
        unnameRegFuncs[s->kind](iop, s);
    }
    if (iop->row && (iop->row->class_flags & II_BRANCH) && CycleCore_branch_fused(iop)) RegReaderQ_flush(&iop->result_cr);
}
