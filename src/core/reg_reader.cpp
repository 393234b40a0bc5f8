// Register reads, reader queues, the release family of the semantics and the MSR hooks.
#include "core/reg_reader.h"

#include "core/core_model.h"
#include "core/core_switch.h"
#include "core/core_types.h"
#include "core/issue_queue.h"
#include "decode/instr_info.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/tsim.h"
#include "mmu/hooks/msr_with_pc.h"
#include "processor/hooks/interrupt_hooks.h"
#include "processor/hooks/reg_reader_queue.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "processor/spr/spr_moves.h"
#include "processor/translation/tlb_slb_erat.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

namespace
{

// Fills an IOP's operands from the architected registers or, where the mapper holds a rename
// record for the register, from that record. A record still pending takes the reader into its
// queue: src_pending stands until the value arrives, src_waiting until the ready tick is known.
// RegReaderQ_mark_ready therefore has to run before the releases, which store the value, clear
// src_pending and return the entries to regReader_pool. An entry counts for its reader just while
// the sequence numbers agree. The MSR hooks choose between operand slots and architected state by
// use_slots.
constexpr uint64_t ALL_ONES = ~uint64_t(0);

uint64_t cycle(const CCoreConfig *config)
{
    // A configured 0 counts as 1, so that "one cycle later" is at least one tick later for the
    // callers that add it.
    return config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

// Whether the IOP's own issue queue delivers operands by its bypass (issue over several cycles).
// Dispatch chooses every IOP's queue before it renames the group, so reads at rename know it.
bool has_bypass(const IOPDesc *iop)
{
    // An IOP without an issue queue counts as having no bypass and pays the write-to-use delay in
    // apply_timing.
    return iop->iq && iop->iq->multi_cycle;
}

// The source timing rule: the read's use tick t moves the reader's ready tick.
void apply_timing(IOPDesc *iop, PhyReg *r, uint64_t t)
{
    // A source that arrives last sets the ready tick directly. One that arrives earlier has to be
    // fetched after its write, so without a bypass the producer unit's write2use is added first.
    // With time_stamp 100, t 98 and a delay of 5 the tick moves to 103; with a bypass, or with t
    // 100, it stays at 100.
    if (t >= iop->time_stamp) {
        iop->time_stamp = t;
        return;
    }
    if (!has_bypass(iop)) t += iop->cthread->config->write2use[fu_index(r->producer_fu)];
    if (t > iop->time_stamp) iop->time_stamp = t;
}

// Cases 2 and 3 of a renamed read: queue on a pending producer, or copy a written one.
void read_renamed(IOPDesc *iop, PhyReg *r, void *slot, uint32_t bit, uint64_t mask, int words)
{
    const CCoreConfig *config = iop->cthread->config;
    uint64_t *cell = static_cast<uint64_t *>(slot);
    // The words argument selects what is copied: 1 fills doubleword 0, 2 fills doubleword 1, 3
    // fills both, and 0 copies nothing because the caller has stored the value itself.
    if (r->pending != 0) {
        // A ready_time of 0 means that the producer's tick is not known yet. The source then goes
        // into src_waiting, and RegReaderQ_mark_ready applies the tick later.
        if (r->ready_time)
            apply_timing(iop, r, PhyReg_use_tick(r, iop, bit, config));
        else
            iop->src_waiting |= bit;
        iop->src_pending |= bit;
        // A floating-point producer delivers doubleword 0 only: a vector reader's doubleword 1 is
        // then 0, as the architected register's is after an FPR write.
        if (words == 3) cell[0] = 0;
        RegReaderQ_insert_with_mask(iop->cthread, r, iop, slot, bit, mask);
        return;
    }
    if (words == 1) cell[0] = r->value[0];
    if (words == 2) cell[1] = r->value[0];
    if (words == 3) {
        // The record keeps the two doublewords in the opposite order to the slot.
        // VRegReaderQ_release makes the same swap for queued readers, so the two must change
        // together.
        cell[0] = r->value[1];
        cell[1] = r->value[0];
    }
    // The timing rule applies to a written value as well, since its use tick can still lie ahead
    // of the reader's ready tick.
    apply_timing(iop, r, PhyReg_use_tick(r, iop, bit, config));
}

RegMapper &mapper(IOPDesc *iop)
{
    return iop->cthread->reg_mapper;
}

void read_xer(IOPDesc *iop, uint64_t *slot, int part)
{
    // Several XER parts share one operand slot. Each read replaces just the bits of its own part
    // mask and keeps what earlier reads merged in.
    uint64_t M = XER_part_mask(part);
    uint32_t bit = SRC_XER_BASE << part;
    iop->src_read |= bit;
    uint64_t xer = iop->thread->XER.value;
    *slot = (M & xer) | (~M & *slot);
    if (!iop->defer_side_effects) return;
    RegMapper &m = mapper(iop);
    // The XR_SO_COUNT part has no entry of its own in xer_map here: its in-flight writer is found
    // through the scoreboard slot of the XER.
    PhyReg *r = part == XR_SO_COUNT ? m.scoreboard->slot[SPR_XER_SLOT].writer : m.xer_map[part].youngest;
    if (!r) return;
    if (r->pending <= 0) {
        *slot = (M & r->value[0]) | (~M & *slot);
        // XER parts use the plain ready tick at rename, without the unit-to-unit delay that
        // RegReaderQ_mark_ready adds for readers still waiting.
        if (r->ready_time > iop->time_stamp) iop->time_stamp = r->ready_time;
        return;
    }
    if (r->ready_time == 0)
        iop->src_waiting |= bit;
    else if (r->ready_time > iop->time_stamp)
        iop->time_stamp = r->ready_time;
    iop->src_pending |= bit;
    RegReaderQ_insert_with_mask(iop->cthread, r, iop, slot, bit, M);
}

void free_entry(RegReaderEntry *e)
{
    FastMalloc_Put(regReader_pool, e);
}

// Walks the whole queue of a delivered value: current readers take it, every entry is freed.
template <typename Store> void release_all(PhyReg *reg, Store store)
{
    // The list is detached before the walk, so the record already has an empty queue while the
    // entries are delivered and freed.
    RegReaderEntry *e = reg->readers.head;
    reg->readers = RegReaderQ{};
    while (e) {
        // The link is saved first because free_entry hands the entry back to the pool before the
        // loop moves on.
        RegReaderEntry *next = e->next;
        IOPDesc *reader = e->reader;
        // A different sequence number means that the IOP record no longer belongs to the
        // instruction that queued. Its fields are left alone and the entry is just freed.
        if (reader->sequence_number == e->reader_seq) {
            reader->src_pending &= ~e->bit;
            if (e->dest) store(e);
            // The FPSCR seen at rename is also where the semantics start from.
            if (e->dest == &reader->fpscr_seen) reader->fpscr_slot = reader->fpscr_seen;
            // A value must not arrive before its ready tick was announced: a bit left in
            // src_waiting would keep IOP_got_src_regs from waking the reader.
            if ((reader->src_waiting & e->bit) && !reader->finished)
                VANTOR_PANIC(reader, "IOP_src_regs_written: ready_status hasn't be cleared");
        }
        free_entry(e);
        e = next;
    }
}

// The masked releases deliver only on the last of their writes.
bool last_write(PhyReg *reg)
{
    // Several writes can feed one record. A pending count of 2 drops to 1 and reports false, so
    // the readers stay queued; the next call finds 1, leaves 0 and reports true.
    int16_t old = (int16_t)reg->pending;
    reg->pending--;
    return old <= 1;
}

} // namespace

uint64_t *IOP_src(IOPDesc *iop, int slot)
{
    // Any number other than 0, 1 or 2 selects the fourth slot.
    switch (slot) {
    case 0:
        return iop->operand_slot1;
    case 1:
        return iop->operand_slot2;
    case 2:
        return iop->operand_slot3;
    default:
        return iop->operand_slot4;
    }
}

uint64_t PhyReg_use_tick(PhyReg *reg, IOPDesc *consumer, uint32_t bit, const CCoreConfig *config)
{
    uint32_t k = consumer->fu_type;
    // The store data of a dual-issued IOP is consumed by its data unit, so the delay is looked up
    // for that unit and not for the one that handles the address.
    if (bit == SRC_S3 && consumer->dual_issue) k = consumer->data_fu;
    IOPDesc *producer = reg->owner;
    // Back-to-back forward: a producer that select allowed it hands its result to a fixed-point
    // consumer of its own issue queue without the unit-to-unit delay. The consumer notes the
    // tick, so that select does not let it forward in turn when it issues on that very tick.
    if (producer && producer->b2b_forward && k == FU_FXU && producer->iq && producer->iq == consumer->iq) {
        // A forward costs nothing: with ready_time 200 the consumer may use the value at 200,
        // where a pair delay of 4 would give 204.
        consumer->b2b_tick = reg->ready_time;
        return reg->ready_time;
    }
    if (config->flag[CF_my_special]) {
        // Under this flag a compare feeds the branch unit without delay, and a consumer with
        // store_part 1 outside the fixed-point unit waits one cycle, whatever the unit pair.
        if (producer && producer->row && (producer->row->class_flags & II_COMPARE) && k == FU_BRU)
            return reg->ready_time;
        if (k != FU_FXU && consumer->store_part == 1) return reg->ready_time + cycle(config);
    }
    return reg->ready_time + config->pair_delay[fu_index(reg->producer_fu)][fu_index(k)];
}

void Read_GPR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit)
{
    iop->src_read |= bit;
    slot[0] = iop->thread->GPR[n].value;
    // The architected value is final when side effects are not deferred. Otherwise it stands just
    // as long as no rename record exists, since read_renamed overwrites it or queues the reader
    // for it.
    if (!iop->defer_side_effects) return;
    // The register's read triggers fire when the instruction completes, from its operand slot.
    if (Reg_Read_Triggers_Armed(iop->thread->GPR[n].trigger)) iop->deferred_triggers |= DEFERRED_READ_TRIGGER;
    PhyReg *r = mapper(iop).gpr_map[n].youngest;
    if (r) read_renamed(iop, r, slot, bit, ALL_ONES, 1);
}

void Read_FPR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit)
{
    iop->src_read |= bit;
    // A floating-point register is doubleword 1 of its VSR, so the value goes to slot[1] and
    // slot[0] is not written here.
    slot[1] = iop->thread->VSR[n & 31].value[1];
    if (!iop->defer_side_effects) return;
    PhyReg *r = mapper(iop).fpr_map[n & 31].youngest;
    if (r) read_renamed(iop, r, slot, bit, ALL_ONES, 2);
}

namespace
{

void read_vector(IOPDesc *iop, uint64_t *slot, RegMapEntry *entry, uint32_t index, uint32_t bit)
{
    iop->src_read |= bit;
    // Vector reads consult the map whatever defer_side_effects says; the architected register is
    // used when no record exists.
    PhyReg *r = entry->youngest;
    if (!r) {
        slot[0] = iop->thread->VSR[index].value[0];
        slot[1] = iop->thread->VSR[index].value[1];
        return;
    }
    read_renamed(iop, r, slot, bit, ALL_ONES, 3);
}

} // namespace

void Read_VMXR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit)
{
    // Vector register n is VSR 32 + n in the architected file but is renamed through its own map:
    // n = 5 looks up vmx_map[5] and falls back to VSR 37.
    read_vector(iop, slot, &mapper(iop).vmx_map[n & 31], 32 + (n & 31), bit);
}

void Read_VSXR(IOPDesc *iop, uint64_t *slot, uint32_t n, uint32_t bit)
{
    read_vector(iop, slot, &mapper(iop).vsr_map[n & 63], n & 63, bit);
}

void Read_CR(IOPDesc *iop, uint32_t *slot, uint32_t field, uint32_t bit)
{
    field &= 7;
    // Field 0 is the most significant nibble: field 2 shifts by 20 and gives 0x00F00000. The merge
    // keeps the other nibbles, so several field reads can build up one operand.
    uint32_t m = 0xFu << (4 * (7 - field));
    iop->src_read |= bit;
    *slot = ((uint32_t)iop->thread->CR.value & m) | (*slot & ~m);
    if (!iop->defer_side_effects) return;
    PhyReg *r = mapper(iop).cr_map[field].youngest;
    if (!r) return;
    const CCoreConfig *config = iop->cthread->config;
    if (r->pending != 0) {
        if (r->ready_time)
            apply_timing(iop, r, PhyReg_use_tick(r, iop, bit, config));
        else
            iop->src_waiting |= bit;
        iop->src_pending |= bit;
        // The entry carries the field mask, because Reg32ReaderQ_release merges into the same
        // 32-bit cell that other fields may already have filled.
        RegReaderQ_insert_with_mask(iop->cthread, r, iop, slot, bit, m);
        return;
    }
    *slot = ((uint32_t)r->value[0] & m) | (*slot & ~m);
    apply_timing(iop, r, PhyReg_use_tick(r, iop, bit, config));
}

void Read_LR(IOPDesc *iop, uint64_t *slot)
{
    iop->src_read |= SRC_LR;
    slot[0] = iop->thread->LR.value;
    if (!iop->defer_side_effects) return;
    PhyReg *r = mapper(iop).lr_map.youngest;
    if (r) read_renamed(iop, r, slot, SRC_LR, ALL_ONES, 1);
}

void Read_CTR(IOPDesc *iop, uint64_t *slot)
{
    iop->src_read |= SRC_CTR;
    slot[0] = iop->thread->CTR.value;
    if (!iop->defer_side_effects) return;
    PhyReg *r = mapper(iop).ctr_map.youngest;
    if (r) read_renamed(iop, r, slot, SRC_CTR, ALL_ONES, 1);
}

void Read_FPSCR(IOPDesc *iop, uint64_t *slot, uint32_t bit)
{
    iop->src_read |= bit;
    PhyReg *r = mapper(iop).fpscr_map.youngest;
    if (!r) {
        slot[0] = iop->thread->FPSCR.value;
        return;
    }
    read_renamed(iop, r, slot, bit, ALL_ONES, 1);
}

void Read_XER_OV(IOPDesc *iop, uint64_t *slot)
{
    read_xer(iop, slot, XR_OV);
}
void Read_XER_CA_OC(IOPDesc *iop, uint64_t *slot)
{
    read_xer(iop, slot, XR_CA_OC);
}
void Read_XER_FXCC(IOPDesc *iop, uint64_t *slot)
{
    read_xer(iop, slot, XR_FXCC);
}
void Read_XER_TGCC(IOPDesc *iop, uint64_t *slot)
{
    read_xer(iop, slot, XR_TGCC);
}
void Read_XER_SB(IOPDesc *iop, uint64_t *slot)
{
    read_xer(iop, slot, XR_SO_COUNT);
}
// Reads the same part as Read_XER_SB, with the same source bit and mask.
void Read_XER_OTHERS(IOPDesc *iop, uint64_t *slot)
{
    read_xer(iop, slot, XR_SO_COUNT);
}

uint64_t Read_SPR_value(IOPDesc *iop, uint32_t number)
{
    ThreadState *thread = iop->thread;
    if (number == SPR_MSR_NUMBER) {
        uint64_t value = thread->MSR.value;
        // The triggers run at the moment of the read here, unlike those of a GPR, which Read_GPR
        // defers.
        if (Reg_Read_Triggers_Armed(thread->MSR.trigger))
            Maybe_Invoke_Reg_Read_Triggers(iop, thread->MSR.trigger, value);
        return value;
    }
    if (number < SPR_SR_BASE) {
        int32_t leave = 0;
        return GET_spr(iop, (int32_t)number, &leave);
    }
    // The sixteen numbers from SPR_SR_BASE on are segment registers; anything above them is a
    // panic.
    if (number < SPR_SR_BASE + 16) return ReadSR(thread, number - SPR_SR_BASE);
    sim_panic("Unknown spr-%d\n", number);
    return 0;
}

int Read_SPR(IOPDesc *iop, uint64_t *slot, uint32_t number)
{
    const CCoreConfig *config = iop->cthread->config;
    RegScoreboardSlot *sb = &mapper(iop).scoreboard->slot[RegScoreboard_slot_of(config, number)];
    // The waits come before src_read is marked and before the writer is looked up below, because
    // the scoreboard slot can change while the IOP waits. A failed wait returns 0 with the slot
    // untouched.
    if (config->flag[CF_sb_wait_at_dispatch] && sb->writer && !RegScoreboard_wait(iop, sb)) return 0;
    if (number == SPR_CFAR_NUMBER && !CFAR_wait_for_writers(iop)) return 0;
    if (number == SPR_PPR_NUMBER && !PPR_wait_for_writers(iop)) return 0;
    iop->src_read |= SRC_SPR;
    PhyReg *w = sb->writer;
    if (!w) {
        uint8_t saved = iop->use_slots;
        // With use_slots at 0 the hooks reached from this read, such as READ_MSR, take the
        // architected state and not an operand slot that is still to be filled. Afterwards the old
        // value returns, with 0 raised to 1.
        iop->use_slots = 0;
        slot[0] = Read_SPR_value(iop, number);
        iop->use_slots = saved ? saved : 1;
        return 1;
    }
    read_renamed(iop, w, slot, SRC_SPR, ALL_ONES, 1);
    return 1;
}

// The bit lands in a 32-bit operand (the CR operand of the consumer); a pending producer stores it
// there at its release (see RegReaderQ_release).
void Read_IOP_BIT(IOPDesc *iop, uint32_t *slot, uint32_t bit)
{
    RegMapEntry &entry = mapper(iop).ibit_map;
    PhyReg *r = entry.youngest;
    if (!r) {
        VANTOR_PANIC(iop, "No IOP_BIT to read");
        return;
    }
    iop->src_read |= bit;
    // The bit is stored here as 32 bits, and read_renamed is told to copy nothing: a 64-bit store
    // would overwrite the four bytes behind the operand.
    if (r->pending == 0) *slot = (uint32_t)r->value[0];
    read_renamed(iop, r, slot, bit, ALL_ONES, 0);
    // The read consumes the mapping. A second read without a new producer in between ends in the
    // panic above.
    entry.youngest = nullptr;
}

int Read_ER(IOPDesc *iop, uint32_t bit)
{
    iop->src_read |= bit;
    PhyReg *r = mapper(iop).er_map.youngest;
    if (r && r->pending != 0) {
        // With the commit-stall flag set and bit 2 of store_part clear, the IOP does not wait for
        // the mask as a source, though it is still queued on the record.
        if (!(iop->cthread->config->flag[CF_emask_stall_at_commit] && !(iop->store_part & 2))) {
            iop->src_waiting |= bit;
            iop->src_pending |= bit;
        }
        // The reader only waits for the mask: its entry has no destination. It goes in at the head;
        // an empty queue gets its tail too, so that a later append cannot drop it.
        RegReaderEntry *e = static_cast<RegReaderEntry *>(FastMalloc_Get(regReader_pool));
        e->next = r->readers.head;
        e->reader = iop;
        e->reader_seq = iop->sequence_number;
        e->dest = nullptr;
        e->mask = ALL_ONES;
        e->bit = bit;
        r->readers.head = e;
        if (!r->readers.tail) r->readers.tail = e;
        // The mask is not known yet, so the answer is provisional and er_seen is left as it was.
        return 1;
    }
    iop->er_seen = (uint8_t)(r ? r->value[0] : iop->cthread->er_value);
    return iop->er_seen == iop->er_expect;
}

// --- Queues ------------------------------------------------------------------------------------

void RegReaderQ_insert_with_mask(CThreadState *cthread, PhyReg *reg, IOPDesc *reader, void *dest,
                                 uint32_t bit, uint64_t mask)
{
    RegReaderEntry *e = static_cast<RegReaderEntry *>(FastMalloc_Get(regReader_pool));
    e->next = nullptr;
    e->reader = reader;
    e->reader_seq = reader->sequence_number;
    e->dest = dest;
    e->mask = mask;
    e->bit = bit;
    if (reg->readers.tail)
        reg->readers.tail->next = e;
    else
        reg->readers.head = e;
    reg->readers.tail = e;
    // IOP_got_src_regs never wakes an IOP whose is_bypass is set. A reader whose producer is not
    // older than the oldest dispatching sequence number loses the mark and so takes the normal
    // wake path.
    if (reg->producer_seq >= cthread->oldest_dispatching_seq) reader->is_bypass = 0;
}

void RegReaderQ_mark_ready(PhyReg *reg, const CCoreConfig *config)
{
    for (RegReaderEntry *e = reg->readers.head; e; e = e->next) {
        IOPDesc *reader = e->reader;
        if (reader->sequence_number != e->reader_seq) continue;
        // The bit has to be cleared before IOP_got_src_regs, which returns without a wake-up while
        // any source that it counts is still waiting. The entry itself stays queued for the
        // release.
        reader->src_waiting &= ~e->bit;
        uint64_t tick =
            reg->kind == REG_XER
                ? reg->ready_time + config->pair_delay[fu_index(reg->producer_fu)][fu_index(reader->fu_type)]
                : PhyReg_use_tick(reg, reader, e->bit, config);
        IOP_got_src_regs(reader, e->bit, tick, config);
    }
}

void RegReaderQ_flush(PhyReg *reg)
{
    RegReaderEntry *e = reg->readers.head;
    reg->readers = RegReaderQ{};
    while (e) {
        RegReaderEntry *next = e->next;
        free_entry(e);
        e = next;
    }
}

void IOP_got_src_regs(IOPDesc *iop, uint32_t bit, uint64_t tick, const CCoreConfig *config)
{
    // Store data of a dual-issued IOP neither moves its ready tick nor holds back its address
    // pass.
    if (bit == SRC_S3 && iop->dual_issue) return;
    if (tick > iop->time_stamp) iop->time_stamp = tick;
    // Before insertion into the issue queue just the ready tick is recorded.
    if (!(iop->inserted & 1) || iop->is_bypass) return;
    uint32_t waiting = iop->src_waiting;
    if (iop->dual_issue) waiting &= ~SRC_S3;
    if (waiting) return;
    uint64_t lead = 0;
    if (iop->cthread && iop->cthread->core->execute_q) {
        const ExecuteQ *lane = &iop->cthread->core->execute_q[iop->first_lane];
        lead = (uint64_t)(lane->is + lane->rf) + cycle(config);
    }
    // The wake comes early by the lane's issue and register-read stages plus one cycle: with is 2,
    // rf 3, a one-tick cycle and time_stamp 50 it falls on tick 44. A time_stamp below the lead
    // gives 0, since the unsigned subtraction would wrap.
    uint64_t wake = iop->time_stamp > lead ? iop->time_stamp - lead : 0;
    IssueQ_wakeq_insert(iop->iq_elm, wake);
    // Store data not yet captured is woken through its own queue element if there is one, and is
    // otherwise issued directly.
    if (iop->dual_issue && !IOP_store_data_captured(iop)) {
        if (iop->iq_elm2)
            IssueQ_wakeq_insert(iop->iq_elm2, wake);
        else
            IssueQ_issue_data(iop, wake);
    }
}

void IOP_lost_src_regs(IOPDesc *iop, uint32_t bit)
{
    if ((bit == SRC_S3 && iop->dual_issue) || !(iop->inserted & 1)) return;
    IssueQ_unwake(iop->iq_elm);
    if (iop->dual_issue && iop->iq_elm2) {
        IssueQElm *data = iop->iq_elm2;
        IssueQ_unwake(data);
        // A data pass already on its lane stays there: execute rejects it for its missing source
        // and frees it then.
        if (!data->lane) {
            // Clearing the pointer matters beyond the free: the next IOP_got_src_regs sees no data
            // element and takes the IssueQ_issue_data path.
            IssueQueueElms_free(data);
            iop->iq_elm2 = nullptr;
        }
    }
}

// --- Release family ----------------------------------------------------------------------------

void RegReaderQ_release(IOPResultSlot *reg, CThreadState *)
{
    reg->pending = 0;
    // An IOP bit's readers wait with a 32-bit destination.
    if (reg->kind == REG_IBIT)
        release_all(
            reg, [reg](RegReaderEntry *e) { *static_cast<uint32_t *>(e->dest) = (uint32_t)reg->value[0]; });
    else
        release_all(reg, [reg](RegReaderEntry *e) { static_cast<uint64_t *>(e->dest)[0] = reg->value[0]; });
}

void FPRegReaderQ_release(IOPResultSlot *reg, CThreadState *)
{
    reg->pending = 0;
    // The single value goes to doubleword 1, where Read_FPR puts it; read_renamed has already
    // zeroed doubleword 0 for vector readers.
    release_all(reg, [reg](RegReaderEntry *e) { static_cast<uint64_t *>(e->dest)[1] = reg->value[0]; });
}

void VRegReaderQ_release(IOPResultSlot *reg, CThreadState *)
{
    reg->pending = 0;
    release_all(reg, [reg](RegReaderEntry *e) {
        static_cast<uint64_t *>(e->dest)[0] = reg->value[1];
        static_cast<uint64_t *>(e->dest)[1] = reg->value[0];
    });
}

void Reg32ReaderQ_release(IOPResultSlot *reg, CThreadState *)
{
    // Until the last write the readers stay queued, and new readers still find the record pending
    // and join them.
    if (!last_write(reg)) return;
    release_all(reg, [reg](RegReaderEntry *e) {
        uint32_t *cell = static_cast<uint32_t *>(e->dest);
        uint32_t mask = (uint32_t)e->mask;
        *cell = ((uint32_t)reg->value[0] & mask) | (*cell & ~mask);
    });
}

void RegMaskReaderQ_release(IOPResultSlot *reg, CThreadState *, int)
{
    if (!last_write(reg)) return;
    release_all(reg, [reg](RegReaderEntry *e) {
        // A cell of 0xFF00 with mask 0x00F0 and value 0x0050 becomes 0xFF50: the bits outside the
        // mask survive, as an XER operand merged from several parts needs.
        uint64_t *cell = static_cast<uint64_t *>(e->dest);
        *cell = (reg->value[0] & e->mask) | (*cell & ~e->mask);
    });
}

void Write_ER(IOPDesc *, PhyReg *record, uint64_t value)
{
    // The value is in place before pending drops to 0, so a later Read_ER can compare it at once.
    record->value[0] = value;
    record->pending = 0;
    // The entries carry no destination: releasing them only ends their readers' wait and returns
    // them to the pool.
    release_all(record, [](RegReaderEntry *) {});
}

// --- MSR hooks -----------------------------------------------------------------------------------

uint64_t READ_MSR(IOPDesc *iop)
{
    if (iop->use_slots) return iop->operand_slot1[0];
    return Read_SPR_value(iop, SPR_MSR_NUMBER);
}

void WRITE_MSR_WITH_PC(IOPDesc *iop, uint64_t msr, uint64_t cia, uint64_t nia)
{
    // A renamed IOP delivers into its destination record and leaves the architected MSR alone.
    if (iop->use_slots) {
        PhyReg *dst = IOP_dst_main(iop);
        dst->pending -= 1;
        dst->value[0] = msr;
        dst->ready_time = iop->time_stamp;
        return;
    }
    ThreadState *thread = iop->thread;
    Reg64 *slot = &thread->MSR;
    // The triggers see the old value and the unmasked new one before the register changes; the
    // mask for the slot's rfe state is applied just for the write.
    if (Reg_Write_Triggers_Armed(slot->trigger))
        Maybe_Invoke_Reg_Write_Triggers(iop, slot->trigger, slot->value, msr);
    _WriteMSR(thread, msr & Register_Entry_Mask(slot->rfe), cia, nia, __FILE__, __LINE__);
}
