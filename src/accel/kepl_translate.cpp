// Translation of an AFU's effective addresses: the slice's storage segment table is searched in
// guest memory, its matching entries are loaded into the SLB of a borrowed hardware thread whose
// MSR and MMU registers are set from the slice's registers, and the processor's translation walks
// the page table. The thread's state is restored afterwards; faults go to the slice's registers.
#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "mmu/address_translate.h"
#include "mmu/physical_access.h"
#include "processor/config/processor_options.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "processor/translation/slb.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// Turns an AFU's effective address into a physical one in stages, using the unit's processor
// thread as the engine. kepl_EA2PA first translates the address of the segment table, then
// searches that table for the segment of the access, then has the processor translate the access
// itself. A stage that fails records its reason with record_fault, describes a segment with
// update_DSR_An and sends an interrupt. Once the thread's SLB and registers have been changed,
// each path must reach the restore at the end, or the processor would go on with the accelerator's
// state.
constexpr uint64_t SR_RELOCATE = 0x10;               // PSL_SR_An bit 59
constexpr uint64_t SR_MSR_BITS = 0xD000000000000000; // PSL_SR_An bits 0, 1, 3
constexpr uint64_t SR_PR = 0x4000;                   // PSL_SR_An bit 49
constexpr uint64_t MSR_TRANSLATE = 0x90;
constexpr uint64_t ESID_VALID = 0x8000000; // bit 36
constexpr uint64_t DSISR_NO_SEGMENT_TABLE = 0x2000000000000000;
constexpr uint64_t DSISR_NO_SSTE = 0x8000000000000000;
constexpr uint64_t DSISR_STORE = 0x2000000;
constexpr uint32_t DSISR32_PAGE = 0x40000000;
constexpr uint64_t DSISR_PAGE = 0x4000000000000000;

// The translation state of the borrowed thread.
struct SavedRegisters {
    // Filled by position in read_registers and kepl_EA2PA, so the order of these fields matters.
    uint64_t msr, sdr1, amor, uamor, amr;
};

// Armed write triggers are called with the old and new value before the register changes.
// Borrowing and restoring both pass through here, so triggers see both changes.
void write_msr(IOPDesc *iop, uint64_t value)
{
    ThreadState *thread = iop->thread;
    uint64_t old = thread->MSR.value;
    if (Reg_Write_Triggers_Armed(thread->MSR.trigger))
        Invoke_Reg_Write_Triggers(iop, thread->MSR.trigger, &old, value);
    tCOOKED_SET_MSR(thread, value, REG_ACCESS_INSTRUCTION);
}

SavedRegisters read_registers(IOPDesc *iop)
{
    return {iGET_MSR(iop), iGET_SDR1(iop), iGET_AMOR(iop), iGET_UAMOR(iop), iGET_AMR(iop)};
}

void write_registers(IOPDesc *iop, const SavedRegisters &r)
{
    write_msr(iop, r.msr);
    iSET_SDR1(iop, r.sdr1);
    iSET_AMOR(iop, r.amor);
    iSET_UAMOR(iop, r.uamor);
    iSET_AMR(iop, r.amr);
}

// Validity is held twice, as a flag and as a bit in SLBE; both change together here and in
// validate. SLBE is rebuilt from esid_base, so its other low bits, such as an index, are lost.
void invalidate(SLB *entry)
{
    entry->valid = 0;
    entry->SLBE.value = entry->esid_base;
}

void validate(SLB *entry)
{
    entry->valid = 1;
    entry->SLBE.value = entry->esid_base | ESID_VALID;
}

// The DSISR of a failed translation: the probe's record, else that of the exception it raised.
uint32_t fault_dsisr(const IOPDesc *iop, const AXD &axd)
{
    if (axd.probe_dsisr) return axd.probe_dsisr;
    return iop->exceptions && iop->exceptions->dsisr_valid ? iop->exceptions->dsisr : 0;
}

// Translates a prepared access; exceptions it left on the unit's record are dropped.
bool translate(IOPDesc *iop, int kind, AXD *axd, uint32_t *dsisr, bool warn)
{
    // The access is marked as a probe, and probe_dsisr is zeroed so that a value found there
    // afterwards comes from this translation.
    axd->probe = 1;
    axd->probe_dsisr = 0;
    const int result = PPC_MMU_AddressTranslate(kind, iop, axd);
    // An exception already on the record at entry would also count as a failure here and be
    // discarded below.
    const bool ok = (result == XLATE_OK || result == XLATE_CROSSES_PAGE) && !iop->exceptions;
    // Must come before the exceptions are discarded, as the DSISR may be taken from one of them.
    // On success the caller's value is left alone.
    if (!ok && dsisr) *dsisr = fault_dsisr(iop, *axd);
    if (iop->exceptions) {
        if (warn) sim_warning(1, "ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION");
        Discard_Instruction_Bound_Exceptions(iop, 0);
    }
    return ok;
}

AXD data_access(IOPDesc *iop, uint64_t ea, uint32_t size, bool store)
{
    AXD axd = INITIAL_AXD;
    axd.ea = axd.orig_ea = ea;
    axd.size = (int16_t)(size & 0xFFFF);
    axd.kind = store ? AXD_KIND_STORE : AXD_KIND_LOAD;
    axd.iop = iop;
    return axd;
}

bool read_physical(IOPDesc *iop, uint64_t pa, uint64_t *value)
{
    AXD axd = data_access(iop, pa, 8, false);
    axd.pa = pa;
    return PA_Read_Memory_Effect(iop, value, &axd, 0) == MEM_DONE;
}

void Debug_Print_SSTE(ThreadState *, const SLB *entry)
{
    KEPL_TRACE(KEPL_DBG,
               "V:%d, vsid_unshifted=0x%016lX, Ks=%d, Kp=%d, N=%d, L=%d, LP=%d, NOI=%d, NOD=%d, B=%d",
               entry->valid, (unsigned long)entry->vsid, entry->ks, entry->kp, entry->n, entry->l, entry->lp,
               entry->noa[0], entry->noa[1], entry->segment_size);
}

// The VSID word of an entry with the given unshifted VSID value and fields.
uint64_t vsid_word(uint64_t b, uint64_t vsid, uint64_t l, uint64_t lp, uint64_t ta)
{
    // The VSID must already stand in its final bit position. With b 1, vsid 0x1234000, l 1, lp 1
    // and ta 0 the word is 0x4000000001234110.
    return b << 62 | vsid | (l ? 0x100 : 0) | (ta ? 0x40 : 0) | (lp & 3) << 4;
}

} // namespace

// Replaces the earlier DSISR and DAR instead of adding to them, so the registers describe the
// latest fault. dsisr32 affects only the trace, and the prefix there tells which stage failed.
void KEPL::record_fault(int32_t n, const char *prefix, uint64_t dsisr, uint64_t dar, uint32_t dsisr32)
{
    KEPL_Priv2Slice &regs = p2[n];
    KEPL_TRACE(KEPL_DBG, "KEPL clearing PSL_DSISR_A%d", n);
    regs.PSL_DSISR_An = 0;
    regs.PSL_DSISR_An = dsisr;
    if (dsisr32)
        KEPL_TRACE(KEPL_DBG, "%sPSL_DSISR_A%d is 0x%08X", prefix, n, dsisr32);
    else
        KEPL_TRACE(KEPL_DBG, "%sPSL_DSISR_A%d is 0x%016lX", prefix, n, (unsigned long)dsisr);
    regs.PSL_DAR_An = dar;
    KEPL_TRACE(KEPL_DBG, "%sPSL_DAR_A%d is 0x%016lX", prefix, n, (unsigned long)dar);
}

// Packs the decoded fields of an entry back into a register word. Segment size 1, VSID 0x123, ks,
// l and lp 1 give 0x4000000000123910.
void KEPL::update_DSR_An(int32_t n, const SLB *entry)
{
    const uint64_t vsid = (uint64_t)(int64_t)(int32_t)(uint32_t)entry->vsid;
    p2[n].PSL_DSR_An = (uint64_t)(entry->segment_size & 3) << 62 | ((vsid << 12) & 0x3FFFFFFFFFFFF000ULL) |
                       (entry->ks ? 0x800 : 0) | (entry->kp ? 0x400 : 0) | (entry->n ? 0x200 : 0) |
                       (entry->l ? 0x100 : 0) | (entry->c ? 0x80 : 0) | (entry->bit57 ? 0x40 : 0) |
                       (uint64_t)(entry->lp & 3) << 4;
}

// Returns 1 with the address in pa, or 0 with pa untouched. A zero does not always come with a
// recorded fault: a bad slice number, a missing thread or SLB, or a failed allocation returns
// quietly as far as the slice's registers go.
extern "C" int kepl_EA2PA(KEPL_s *base, int32_t n, uint64_t ea, uint64_t *pa, uint32_t size, int store)
{
    KEPL *unit = static_cast<KEPL *>(base);
    if (!unit || n < 0 || n >= unit->slices || !unit->iop || !unit->iop->thread) return 0;
    IOPDesc *iop = unit->iop;
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread->processor;
    const KEPL_Priv1Slice &r1 = unit->p1[n];
    const KEPL_Priv2Slice &r2 = unit->p2[n];
    // Only the value 1 counts as a store; the bit is added to each DSISR recorded below.
    const uint64_t store_bit = store == 1 ? DSISR_STORE : 0;

    if (core->options[PO_KEPL_DISABLE_XLATE]) {
        KEPL_TRACE(KEPL_DBG, "KEPL_DISABLE_XLATE is on");
        *pa = ea;
        return 1;
    }
    if (!(r1.PSL_SR_An & SR_RELOCATE)) {
        KEPL_TRACE(KEPL_DBG, "Relocate is off");
        *pa = ea;
        return 1;
    }
    if (!(r2.SSTP1_An & 1)) {
        sim_warning(1, "KEPL: Storage Segment Table virtual address is not valid");
        unit->record_fault(n, "#1 ", DSISR_NO_SEGMENT_TABLE | store_bit, ea);
        unit->send_interrupt(n, 0);
        return 0;
    }
    AXD axd = data_access(iop, ea, size, store == 1);

    // Save the SLB, every entry made invalid.
    if (unit->slb_save_entries != thread->slb_entries) {
        QUARN_FREE(unit->slb_save);
        // Stays zero unless the allocation succeeds, so a failed one is tried again on the next
        // call. The array is kept between calls while the SLB size is unchanged.
        unit->slb_save_entries = 0;
        if (thread->slb_entries > 0) {
            unit->slb_save = QUARN_ZALLOC(thread->slb_entries, SLB);
            if (!unit->slb_save) {
                sim_error("KEPL: Cannot allocate slbsave");
                return 0;
            }
            unit->slb_save_entries = thread->slb_entries;
        }
    }
    // Last exit before the thread is changed, so nothing has to be restored here.
    const int32_t entries = thread->slb ? thread->slb_entries : 0;
    if (entries == 0) return 0;
    for (int32_t i = 0; i < entries; i++) {
        SLB *entry = &thread->slb[i];
        // The copy must be made before invalidate changes the entry, because the restore uses it.
        unit->slb_save[i] = *entry;
        if (entry->valid) {
            KEPL_TRACE(KEPL_DBG_SSTE, "Valid SLB index = %d", i);
            KEPL_TRACE(KEPL_DBG_SSTE, "Valid SLB vsid = 0x%016lX", (unsigned long)entry->SLBV.value);
            KEPL_TRACE(KEPL_DBG_SSTE, "Valid SLB esid = 0x%016lX", (unsigned long)entry->SLBE.value);
        }
        invalidate(entry);
    }
    const SavedRegisters saved = read_registers(iop);
    // Translation is switched on whatever the slice's register holds. A PSL_SR_An of 0x4010 gives
    // 0x4090.
    const uint64_t msr = (r1.PSL_SR_An & SR_MSR_BITS) | ((r1.PSL_SR_An & SR_PR) ? 0x4000 : 0) | MSR_TRANSLATE;
    write_registers(iop, {msr, r1.PSL_SDR_An, r1.PSL_AMOR_An, r1.PSL_AMOR_An, r2.PSL_AMR_An});
    KEPL_TRACE(KEPL_DBG, "SSTP0 slice:%d is 0x%016lX", n, (unsigned long)r2.SSTP0_An);
    KEPL_TRACE(KEPL_DBG, "SSTP1 slice:%d is 0x%016lX", n, (unsigned long)r2.SSTP1_An);

    int result = 0;
    SLB *first = &thread->slb[0];
    // Runs once; the loop exists so that a failure can break out to the restore. A return inside
    // it would leave the thread with the slice's state.
    do {
        // The segment that holds the segment table.
        const uint64_t vsid = (r2.SSTP1_An & 0xFFFFFF0000000000ULL) >> 16 | (r2.SSTP0_An & 0x3FFF) << 48;
        // The same value is used next as the effective address of the table.
        first->esid_base = r2.SSTP1_An & 0xFFFFFFF000ULL;
        // The VSID joins two registers: 0x120000000000 in SSTP1_An gives 0x12000000, and a low
        // field of 5 in SSTP0_An adds 5 at bit position 48, for 0x5000012000000.
        SLB_Set_VSID_Word(first, vsid_word(r2.SSTP0_An >> 62, vsid, (r2.SSTP0_An >> 58) & 1,
                                           (r2.SSTP0_An >> 54) & 3, first->bit57) |
                                     (first->noa[0] ? 0x8 : 0) | (first->noa[1] ? 0x4 : 0));
        validate(first);
        AXD table = data_access(iop, first->esid_base, 8, false);
        if (!translate(iop, ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION, &table, nullptr, true)) {
            KEPL_TRACE(KEPL_DBG, "Storage Segment Table EA to PA failed, sending interrupt.");
            // The address recorded is that of the AFU's access, not that of the table.
            unit->record_fault(n, "#2 ", DSISR_NO_SEGMENT_TABLE | store_bit, ea);
            unit->update_DSR_An(n, first);
            unit->send_interrupt(n, 0);
            invalidate(first);
            break;
        }
        KEPL_TRACE(KEPL_DBG, "Storage Table PA is: 0x%016lX", (unsigned long)table.pa);
        // Slot 0 is given back, so the table's own segment cannot serve the AFU's access and the
        // search can load entries there.
        invalidate(first);

        // The segment table.
        KEPL_TRACE(KEPL_DBG, "Searching Storage Segment Table ..");
        // The field counts groups of 16 entries, less one: 0 means 16 entries and 0xFFF means
        // 65536.
        const uint64_t count = (((r2.SSTP0_An >> 32) & 0xFFF) + 1) * 16;
        const bool tags = core->options[PO_TAGS_ACTIVE] != 0;
        // With the tags option off only entries whose bit57 is 0 can match; with it on, the wanted
        // value follows the MSR just built for the slice.
        const uint8_t want_ta = tags ? ((msr & 0x4000000000000000ULL) ? 1 : 0) : 0;
        int32_t matches = 0;
        SLB *target = first;
        for (uint64_t i = 0; i < count; i++) {
            // Entries are 16 bytes each. Only the start of the table was translated, so the rest
            // is read as physically contiguous.
            const uint64_t at = table.pa + 16 * i;
            uint64_t words[2] = {0, 0};
            for (int w = 0; w < 2; w++) {
                // The format switch decides which doubleword comes first: the ESID word when it is
                // set, the VSID word otherwise. A failed read only warns, and the search goes on.
                const bool is_esid = (w == 0) == (kepl_sste_kyx_format != 0);
                if (!read_physical(iop, at + 8 * (uint64_t)w, &words[w]))
                    sim_warning(1,
                                is_esid ? "KEPL: Error reading esid section of segment table at 0x%016lX\n"
                                        : "KEPL: Error reading vsid section of segment table at 0x%016lX\n",
                                (unsigned long)(at + 8 * (uint64_t)w));
            }
            const uint64_t esid = kepl_sste_kyx_format ? words[0] : words[1];
            const uint64_t vsid_dw = kepl_sste_kyx_format ? words[1] : words[0];
            // The entry is loaded before it is compared, because the comparison needs its decoded
            // segment size and bit57.
            SLB_Set_VSID_Word(target, vsid_dw & ~0xFULL);
            target->esid_base = esid & ~0xFFFFFFFULL;
            if (!(esid & ESID_VALID)) {
                invalidate(target);
                continue;
            }
            target->valid = 1;
            // The table index takes the place of the low 27 bits: ESID word 0x38000000 at index 5
            // becomes 0x38000005.
            target->SLBE.value = (esid & ~0x7FFFFFFULL) | (i & 0x7FFFFFF) | ESID_VALID;
            KEPL_TRACE(KEPL_DBG_SSTE, "SSTE index = %d", (int)i);
            KEPL_TRACE(KEPL_DBG_SSTE, "SSTE vsid = 0x%016lX", (unsigned long)target->SLBV.value);
            KEPL_TRACE(KEPL_DBG_SSTE, "SSTE esid = 0x%016lX", (unsigned long)target->SLBE.value);
            // An odd segment size means 1 TB segments, so the low 12 bits of the 256 MB segment
            // number are ignored. Base 0x10000000000 then matches address 0x10030000000, which it
            // would not as a 256 MB segment.
            const uint64_t mask = (target->segment_size & 1) ? 0xFFFFFF000ULL : 0xFFFFFFFFFULL;
            if (((target->esid_base ^ ea) >> 28) & mask) continue;
            if (target->bit57 != want_ta) {
                KEPL_TRACE(KEPL_DBG_SSTE, "TA mode mismatch");
                continue;
            }
            KEPL_TRACE(KEPL_DBG, "kepl_search_STAB: matching SSTE found index=%d", (int)i);
            Debug_Print_SSTE(thread, target);
            matches++;
            // Every slot is now used, and going on would put the next target past the end of the
            // SLB. The translation still runs with the matches found.
            if (matches == entries) {
                sim_warning(1, "KEPL: more than %d matching SSTEs found", entries);
                break;
            }
            target = &thread->slb[matches];
        }
        if (matches == 0) {
            KEPL_TRACE(KEPL_DBG, "kepl_search_STAB: did not find SSTE for ea=0x%016lX, ea_esid=0x%016lX",
                       (unsigned long)ea, (unsigned long)(ea & ~0xFFFFFFFULL));
            unit->record_fault(n, "#3 ", DSISR_NO_SSTE | store_bit, ea);
            // Without a match the target never left slot 0, so this describes the last table entry
            // examined.
            unit->update_DSR_An(n, first);
            unit->send_interrupt(n, 0);
            break;
        }

        // The page translation.
        uint32_t dsisr = 0;
        if (!translate(iop, 1, &axd, &dsisr, false)) {
            KEPL_TRACE(KEPL_DBG, "address translation failed for 0x%016lX", (unsigned long)ea);
            // The page-fault bit is repeated in the upper half of the register: 0x40000000 becomes
            // 0x4000000040000000 for a load and 0x4000000042000000 for a store.
            const uint64_t value = dsisr | ((dsisr & DSISR32_PAGE) ? DSISR_PAGE : 0) | store_bit;
            unit->record_fault(n, "#4 ", value, ea, dsisr);
            // Slot 0 holds the first matching entry at this point.
            unit->update_DSR_An(n, first);
            unit->send_interrupt(n, 0);
            break;
        }
        KEPL_TRACE(KEPL_DBG, "kepl_EA2PA successful for 0x%016lX to 0x%016lX", (unsigned long)ea,
                   (unsigned long)axd.pa);
        *pa = axd.pa;
        result = 1;
    } while (false);

    // Whole entries are copied back, so the valid flags and SLBE index bits lost in invalidate
    // return too.
    for (int32_t i = 0; i < entries; i++)
        thread->slb[i] = unit->slb_save[i];
    write_registers(iop, saved);
    KEPL_TRACE(KEPL_DBG_VERBOSE, "MSR%d[%s]: set to 0x%016lX", n, unit->name, (unsigned long)msr);
    return result;
}
