// Micro-code expansions at decode: instructions of three or four IOPs, the fixed sequences of the
// micro-coded moves, segment moves and quadword loads and stores, and the repeated sequences of
// load/store multiple and string accesses, built bundle by bundle and handed to dispatch.
#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/core_ticks.h"
#include "core/crack.h"
#include "core/decode.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "core/misal_ucode.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "decode/semantics.h"
#include "fp/fp_load_store.h"
#include "isa/internal_operations.h"
#include "isa/ucode_load_store.h"
#include "isa/hooks/vantor_panic.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/config/processor_options.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"

namespace
{

const char *name_of(const InstrInfo *row)
{
    return row && row->mnemonic ? row->mnemonic : "no instruction";
}

// One IOP of the expansion from row (none: the instruction's own), with the instruction's word.
bool add(CThreadState *t, uint32_t w, DecodedInst *di, InstrInfo *own, InstrInfo *row, int after, int depth)
{
    // The row is swapped only for the call, because IDU_add_iop and IOP_start take it from di. It
    // is put back before the result is looked at, so a failed step also leaves the instruction's
    // own row in di.
    di->row = row ? row : own;
    int ok = IDU_add_iop(t, w, di, after, depth);
    di->row = own;
    return ok;
}

// Word 0 makes IDU_add_iop store null. The slot still counts, so a full bundle is handed over here
// just as it is for a real IOP.
bool empty_slot(CThreadState *t, DecodedInst *di)
{
    return IDU_add_iop(t, 0, di, 0, 0);
}

// A name the table doesn't have is fatal, so callers use the returned row without a check.
InstrInfo *named(CThreadState *t, const char *name)
{
    InstrInfo *row = InstrInfo_table_lookup(t->config->ii_table, name);
    if (!row) VANTOR_PANIC(nullptr, "Unsupported ucoded instr %s.", name);
    return row;
}

// In the tables below, after climbs to 0 at the last IOP while depth climbs from 0 at the first. A
// break produces no IOP, and its two numbers are not read.
struct Step {
    const char *row; // null: the instruction's own row; "|" a bundle break
    int after, depth;
};

// Returns the slots used in the last bundle, which is still in decode_slots for the caller to hand
// on, or 0 when an IOP could not be added.
uint32_t run_sequence(CThreadState *t, uint32_t w, DecodedInst *di, const Step *steps, size_t n,
                      int break_counter = 0)
{
    InstrInfo *own = di->row;
    IDU *idu = t->idu;
    for (size_t k = 0; k < n; k++) {
        const Step &s = steps[k];
        if (s.row && s.row[0] == '|') {
            if (break_counter) count_in(di->stats, t, break_counter);
            // Padding only marks the bundle as full; the next add is what sends it to dispatch.
            IDU_fill_group_w_nop(t, di, idu->slot_count);
            continue;
        }
        if (!add(t, w, di, own, s.row ? named(t, s.row) : nullptr, s.after, s.depth)) return 0;
    }
    return idu->slot_count;
}

// n IOPs of the instruction's own row, nonbr_width to a bundle, each bundle padded.
uint32_t repeat(CThreadState *t, uint32_t w, DecodedInst *di, uint32_t n, uint8_t string_bytes)
{
    CCoreConfig *config = t->config;
    InstrInfo *own = di->row;
    IDU *idu = t->idu;
    // Stores and DCBZ space their IOPs two apart in after and depth, others one. With n = 3 a
    // store gets after -4, -2, 0 and depth 0, 2, 4; a load gets -2, -1, 0 and 0, 1, 2.
    int s = (own->class_flags & (II_STORE | II_DCBZ)) ? 2 : 1;
    uint32_t per_bundle = config->nonbr_width ? config->nonbr_width : 1;
    uint32_t in_bundle = 0;
    for (uint32_t m = 0; m < n; m++) {
        if (!add(t, w, di, own, nullptr, -s * (int)(n - 1 - m), s * (int)m)) return 0;
        // The count is read after the add, which may have sent a full bundle and restarted at slot
        // 0, so count - 1 is the slot just filled.
        IOPDesc *iop = t->decode_slots[idu->slot_count - 1];
        if (iop && string_bytes) iop->string_bytes = string_bytes;
        // The last bundle is closed even when short: five IOPs at two to a bundle make bundles of
        // 2, 2 and 1.
        if (++in_bundle == per_bundle || m + 1 == n) {
            count_in(di->stats, t, CST_DECODED_GROUPS_BASE + (int)in_bundle);
            IDU_fill_group_w_nop(t, di, idu->slot_count);
            in_bundle = 0;
        }
    }
    return idu->slot_count;
}

} // namespace

// Puts one IOP, or an empty slot for word 0, into the current bundle. A full bundle leaves only
// when a further slot is needed, so the final one stays in decode_slots for the caller. Returns 0
// when dispatch refuses the bundle or the wait after it is cancelled; the expansion must then
// stop.
int IDU_add_iop(CThreadState *t, uint32_t word, DecodedInst *di, int after, int depth)
{
    CCoreConfig *config = t->config;
    IDU *idu = t->idu;
    uint32_t W = config->decode_width;
    if (idu->slot_count >= W) {
        count_in(di->stats, t, CST_DECODED_GROUPS_BASE + (int)(idu->slot_count < 16 ? idu->slot_count : 16));
        count_in(di->stats, t, CST_DECODED_INSTRS);
        idu->slot_count = 0;
        // The flags come from the row in di at this moment, which is the row of the IOP about to
        // be added, not of those in the outgoing bundle.
        uint8_t flags = di->row ? (uint8_t)(di->row->attributes & 0xF) : 0;
        if (!IPipe_to_dispatch(t, t->decode_slots, W, flags, config)) return 0;
        for (uint32_t s = 0; s < W; s++)
            t->decode_slots[s] = nullptr;
        // decode_wait is raised before the delay and tested after it. If it was cleared meanwhile,
        // the rest of the expansion is dropped.
        t->decode_wait = 1;
        t->decode_held = t->decode_slots;
        current_delay_ticks(cycle_of(config));
        if (!t->decode_wait) return 0;
        t->decode_wait = 0;
    }
    t->decode_slots[idu->slot_count] = word ? IOP_start(t, word, di, after, depth) : nullptr;
    idu->slot_count++;
    return 1;
}

// Empties the slots from the given one on and raises the count to the decode width, so that the
// next IDU_add_iop starts a new bundle. With width 5 and three slots used, slots 3 and 4 become
// null and the count 5. The count is never lowered.
void IDU_fill_group_w_nop(CThreadState *t, DecodedInst *, uint32_t from)
{
    uint32_t W = t->config->decode_width;
    for (uint32_t s = from; s < W; s++)
        t->decode_slots[s] = nullptr;
    if (t->idu->slot_count < W) t->idu->slot_count = (uint16_t)W;
}

// Entry of every expansion: starts an empty bundle, picks a builder and returns the slot count of
// the last bundle, or 0 if the expansion was abandoned. Bundles before the last have already gone
// to dispatch from IDU_add_iop.
uint32_t IDU_udecode(CThreadState *t, uint32_t word, DecodedInst *di, uint32_t)
{
    IDU *idu = t->idu;
    idu->slot_count = 0;
    InstrInfo *row = di->row;
    // The second IOP's table index selects the builder: -1 a fixed or repeated sequence, 0 a fatal
    // error, others an ordinary multi-IOP row. The thread's misal_row is recognised by address
    // before the index is considered.
    int16_t iop2 = II_iop(row, 2);
    uint32_t result;
    if (row == &t->misal_row)
        result = IDU_udecode_misaligned_ldst(t, word, di);
    else if (iop2 == -1)
        result = IDU_udecode_special(t, word, di);
    else if (iop2 == 0)
        result = IDU_udecode_fake(t, word, di);
    else
        result = IDU_udecode_common(t, word, di);
    di->row = row;
    if (!result) return 0;
    // Only the last bundle is counted here; IDU_add_iop counted the earlier ones as it sent them.
    if (idu->slot_count) {
        count_in(di->stats, t, CST_DECODED_GROUPS_BASE + (int)(idu->slot_count < 16 ? idu->slot_count : 16));
        count_in(di->stats, t, CST_DECODED_INSTRS);
    }
    return idu->slot_count;
}

uint32_t IDU_udecode_fake(CThreadState *, uint32_t, DecodedInst *di)
{
    VANTOR_PANIC(nullptr, "IDU_udecode_fake: %s being faked", name_of(di->row));
}

// The first IOP uses the instruction's own row, the others the table rows its IOP indexes name.
// Three IOPs get after -2, -1, 0 and depth 0, 1, 2.
uint32_t IDU_udecode_common(CThreadState *t, uint32_t w, DecodedInst *di)
{
    CCoreConfig *config = t->config;
    InstrInfo *own = di->row;
    uint32_t n = own->iops;
    if (n > 4) VANTOR_PANIC(nullptr, "IDU_udecode_common: %s having %d iops", name_of(own), (int)n);
    // For a split store with tracked data, x moves the later IOPs one deeper, so three IOPs get
    // depth 0, 2, 3.
    int x = config->flag[CF_st_data_tracked] && own->optype == OPTYPE_STORE && IOP_split_store(own, config)
                ? 1
                : 0;
    IDU *idu = t->idu;
    if (!add(t, w, di, own, nullptr, 1 - (int)n, 0)) return 0;
    IOPDesc *first = t->decode_slots[idu->slot_count - 1];
    for (uint32_t m = 1; m < n; m++) {
        InstrInfo *row = &config->ii_table[II_iop(own, (int)m + 1)];
        if (!add(t, w, di, own, row, (int)m + 1 - (int)n, x + (int)m)) return 0;
        IOPDesc *iop = t->decode_slots[idu->slot_count - 1];
        // A store-data IOP is tied to the first IOP: the link runs from the data part to the
        // first, and the first loses dual issue.
        if ((row->class_flags & II_STORE_DATA) && first && iop) {
            first->store_part = 2;
            first->dual_issue = 0;
            iop->store_part = 1;
            iop->partner = first;
        }
    }
    return idu->slot_count;
}

// The semantic function, not the mnemonic, selects the sequence. Load and store forms share a
// builder, and the 4 or 8 passed to the string builders is the bytes each IOP covers.
uint32_t IDU_udecode_special(CThreadState *t, uint32_t w, DecodedInst *di)
{
    InstrSemanticFn f = di->row->semantic;
    if (f == semantic_mfcr_ucode) return IDU_decode_mfcr(t, w, di);
    if (f == semantic_mtcrf_ucode) return IDU_decode_mtcrf(t, w, di);
    if (f == semantic_mfxer_ucode) return IDU_decode_mfxer(t, w, di);
    if (f == semantic_stswi_ucode || f == semantic_lswi_ucode) return IDU_decode_si(t, w, di, 4);
    if (f == semantic_stsdi_ucode || f == semantic_lsdi_ucode) return IDU_decode_si(t, w, di, 8);
    if (f == semantic_stswx_ucode || f == semantic_lswx_ucode) return IDU_decode_sx(t, w, di, 4);
    if (f == semantic_lsdx_ucode || f == semantic_stsdx_ucode) return IDU_decode_sx(t, w, di, 8);
    if (f == semantic_lmw_ucode || f == semantic_lmd_ucode || f == semantic_stmw_ucode ||
        f == semantic_stmd_ucode)
        return IDU_decode_ld_st_mult(t, w, di);
    if (f == semantic_mtsr_ucode || f == semantic_mfsr_ucode || f == semantic_mtsrin_ucode ||
        f == semantic_mfsrin_ucode)
        return IDU_decode_sr(t, w, di);
    if (f == semantic_lq_ucode) return IDU_decode_lq(t, w, di);
    if (f == semantic_stq_ucode) return IDU_decode_stq(t, w, di);
    if (f == semantic_ltptr_ucode) return IDU_decode_ltptr(t, w, di);
    VANTOR_PANIC(nullptr, "Unsupported ucoded instr %s.", name_of(di->row));
}

// Seven IOPs, three before the break and four after it.
uint32_t IDU_decode_mfcr(CThreadState *t, uint32_t w, DecodedInst *di)
{
    static const Step steps[] = {{nullptr, -6, 0}, {nullptr, -5, 1}, {"mfcr_add", -4, 2}, {"|", 0, 0},
                                 {nullptr, -3, 3}, {nullptr, -2, 4}, {"mfcr_add", -1, 5}, {"mfcr_add", 0, 6}};
    return run_sequence(t, w, di, steps, sizeof steps / sizeof steps[0]);
}

uint32_t IDU_decode_mfxer(CThreadState *t, uint32_t w, DecodedInst *di)
{
    static const Step steps[] = {{nullptr, -6, 0}, {nullptr, -5, 1},   {"mfxer_add", -4, 2},
                                 {nullptr, -3, 3}, {"|", 0, 0},        {"mfxer_add", -2, 4},
                                 {nullptr, -1, 5}, {"mfxer_add", 0, 6}};
    return run_sequence(t, w, di, steps, sizeof steps / sizeof steps[0]);
}

// Eight IOPs of the own row in two bundles of four; the counter passed along records the first
// four at the break.
uint32_t IDU_decode_mtcrf(CThreadState *t, uint32_t w, DecodedInst *di)
{
    static const Step steps[] = {{nullptr, -7, 0}, {nullptr, -6, 1}, {nullptr, -5, 2},
                                 {nullptr, -4, 3}, {"|", 0, 0},      {nullptr, -3, 4},
                                 {nullptr, -2, 5}, {nullptr, -1, 6}, {nullptr, 0, 7}};
    return run_sequence(t, w, di, steps, sizeof steps / sizeof steps[0], CST_DECODED_GROUPS_BASE + 4);
}

// The own IOP is followed by three no-ops, the last of which carries after 0 and so ends the
// instruction.
uint32_t IDU_decode_sr(CThreadState *t, uint32_t w, DecodedInst *di)
{
    InstrInfo *own = di->row;
    if (!add(t, w, di, own, nullptr, -3, 0)) return 0;
    for (int m = 1; m <= 3; m++)
        if (!add(t, w, di, own, noop_ii, m - 3, m)) return 0;
    return t->idu->slot_count;
}

// The two halves are two apart in after and depth, the same spacing repeat gives stores.
uint32_t IDU_decode_stq(CThreadState *t, uint32_t w, DecodedInst *di)
{
    static const Step steps[] = {{nullptr, -2, 0}, {nullptr, 0, 2}};
    return run_sequence(t, w, di, steps, 2);
}

// Takes four slots in either case: first half, tag IOP or empty slot, empty slot, second half. The
// second half has depth 2 whether or not the tag IOP is there.
uint32_t IDU_decode_lq(CThreadState *t, uint32_t w, DecodedInst *di)
{
    InstrInfo *own = di->row;
    IDU *idu = t->idu;
    if (!add(t, w, di, own, nullptr, -2, 0)) return 0;
    IOPDesc *first = t->decode_slots[idu->slot_count - 1];
    const ProcessorState *processor = t->thread ? t->thread->processor : nullptr;
    // The tag IOP needs both the processor option and bit 62 of the thread's MSR, counted from the
    // least significant bit.
    bool tags = processor && processor->options[PO_TAGS_ACTIVE] && ((t->thread->MSR.value >> 62) & 1);
    if (tags) {
        if (!add(t, w, di, own, named(t, "lq_tag"), -1, 1)) return 0;
        IOPDesc *tag = t->decode_slots[idu->slot_count - 1];
        if (tag) tag->partner = first;
    } else if (!empty_slot(t, di)) {
        return 0;
    }
    if (!empty_slot(t, di)) return 0;
    if (!add(t, w, di, own, nullptr, 0, 2)) return 0;
    return idu->slot_count;
}

uint32_t IDU_decode_ltptr(CThreadState *t, uint32_t w, DecodedInst *di)
{
    return IDU_decode_lq(t, w, di);
}

uint32_t IDU_decode_ld_st_mult(CThreadState *t, uint32_t w, DecodedInst *di)
{
    // The register field runs up to register 31: 29 gives 3 IOPs and 0 gives 32, so the count is
    // never zero.
    return repeat(t, w, di, 32 - ((w >> 21) & 31), 0);
}

uint32_t IDU_decode_si(CThreadState *t, uint32_t w, DecodedInst *di, uint32_t bytes)
{
    InstrInfo *own = di->row;
    uint32_t W = t->config->decode_width;
    // A whole bundle of no-ops comes first; the first real IOP finds it full and sends it.
    for (uint32_t k = 0; k < W; k++)
        if (!add(t, w, di, own, noop_ii, 1, 0)) return 0;
    uint32_t nb = (w >> 11) & 31;
    // A zero length field means 32 bytes. Partial units round up: 10 bytes at 4 per IOP take 3
    // IOPs.
    if (!nb) nb = 32;
    return repeat(t, w, di, (nb + bytes - 1) / bytes, 0);
}

// Stalls decode a cycle at a time until the XER byte count can be read. The count is the low seven
// bits, 0 to 127, or 0 without a thread. Returns 0 when a delay fails, leaving count unset.
int IDU_wait_string_count(CThreadState *t, uint32_t *count)
{
    CCoreConfig *config = t->config;
    uint64_t T = cycle_of(config);
    // The dispatch queue drains, then the XER's in-flight producers deliver.
    while (t->dispatch_q && t->dispatch_q->head)
        if (!IDU_do_delay(t, config, T)) return 0;
    for (;;) {
        bool pending = false;
        for (const RegMapEntry &e : t->reg_mapper.xer_map)
            if (e.youngest && e.youngest->pending) pending = true;
        if (!pending) break;
        if (!IDU_do_delay(t, config, T)) return 0;
    }
    *count = t->thread ? (uint32_t)(t->thread->XER.value & 0x7F) : 0;
    return 1;
}

uint32_t IDU_decode_sx(CThreadState *t, uint32_t w, DecodedInst *di, uint32_t bytes)
{
    CCoreConfig *config = t->config;
    uint64_t T = cycle_of(config);
    InstrInfo *own = di->row;
    uint32_t bytes_count = 0;
    if (!IDU_wait_string_count(t, &bytes_count)) return 0;
    // The nine extra cycles are skipped only while the global sequence id still equals the one
    // saved after the core's last string expansion. string_seq belongs to the core, so its threads
    // share it.
    if (t->core->string_seq != (uint32_t)global_iop_seq_id && !IDU_do_delay(t, config, 9 * T)) return 0;
    if (!bytes_count) {
        // A zero-length string still yields one no-op, since a result of 0 would tell IDU_udecode
        // that the expansion failed.
        if (!add(t, w, di, own, noop_ii, 0, 0)) return 0;
        return t->idu->slot_count;
    }
    // Each IOP carries the whole string's length, not its own share: 10 bytes at 4 per IOP give
    // three IOPs, all with string_bytes 10. At most 127, the count fits the byte.
    uint32_t result = repeat(t, w, di, (bytes_count + bytes - 1) / bytes, (uint8_t)bytes_count);
    // Saved after the expansion, so the id covers its own IOPs, and only on success.
    if (result) t->core->string_seq = (uint32_t)global_iop_seq_id;
    return result;
}
