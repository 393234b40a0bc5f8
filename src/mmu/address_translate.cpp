// Effective-to-physical translation: the entry, the first stage (address checks, real mode, the
// segment search), page crossing and the closing step. The ERAT, TLB and page-table stage is the
// page stage's (PPC_MMU_Xlate_Page, xlate_page.cpp), which also completes ERAT hits.
#include "mmu/address_translate.h"

#include "decode/instr_info.h"
#include "memory/memory_map.h"
#include "mmu/ea_access.h"
#include "mmu/erat.h"
#include "mmu/hooks/emat_fill.h"
#include "mmu/hooks/pc_triggers.h"
#include "mmu/page_table.h"
#include "mmu/real_mode.h"
#include "mmu/slb_search.h"
#include "mmu/storage_interrupts.h"
#include "mmu/xlate_debug.h"
#include "mmu/xlate_internal.h"
#include "mmu/xlate_services.h"
#include "processor/config/processor_options.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_triggers.h"
#include "processor/translation/erat.h"
#include "processor/run/run_control.h"
#include "processor/translation/tlb_slb_erat.h"
#include "runtime/common.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"

namespace
{

// First and last byte of a 1 MB window, 0xF00000EF000000 to 0xF00000EF0FFFFF. Both bounds are
// inclusive, so a comparison needs <= at the upper end.
constexpr uint64_t STANDALONE_CI_START = 0xF00000EF000000ull;
constexpr uint64_t STANDALONE_CI_LAST = STANDALONE_CI_START + 0xFFFFF;
constexpr uint64_t PAGE_4K_MASK = ~0xFFFull;
// Put in wimg before the second page of a crossing is translated, in place of the first page's
// storage attributes.
constexpr uint32_t WIMG_CROSSING_MARKER = 0xdeadbeef;
// Flags of the instruction's core record. The first stage sets them only for address-only
// requests, at the point where the ERAT or the segment search gave nothing usable.
constexpr uint8_t CORE_REC_ERAT_MISS = 0x40;
constexpr uint8_t CORE_REC_SEGMENT_MISS = 0x80;

// Indexed by the access kind, so the order must follow the kind numbers. Any kind above 8 is shown
// with entry 9.
const char *const MMUFunctionLabels[] = {"Load",       "Store",      "Fetch",           "CacheLoad",
                                         "CacheTouch", "CacheFlush", "CacheInvalidate", "CacheStore",
                                         "CacheSet",   "Unknown"};

uint32_t stop_word()
{
    return __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST);
}

// The page number of an address for pages of 2^shift bytes (every address in one page from 64 on).
uint64_t page_of(uint64_t address, uint32_t shift)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift is answered
    // before it is tried.
    return shift >= 64 ? 0 : address >> shift;
}

// Compares the pages of the first and the last byte. With 4 KB pages (shift 12), four bytes at
// 0xFFE end at 0x1001 and span pages 0 and 1, while two bytes there end at 0xFFF and stay in page
// 0. Sizes of one, zero or less span nothing and return before the subtraction could wrap.
bool spans_pages(uint64_t start, int64_t size, uint32_t shift)
{
    if (size <= 1) return false;
    return page_of(start, shift) != page_of(start + (uint64_t)(size - 1), shift);
}

// The memory triggers of an address; true when they stopped the simulation.
bool triggers_stopped(IOPDesc *iop, const AXD *axd, uint64_t address, int effective)
{
    ThreadState *thread = iop->thread;
    // No enabled memory trigger: nothing to check (the common case, without the call).
    const TriggerTable *table = thread->machine ? thread->machine->trigger_table : nullptr;
    if (!table || table->memory_enabled == 0) return false;
    // A stop that was already pending must not be credited to this check, or the translation would
    // end early for it. Only a change from zero to non-zero across the call counts.
    uint32_t before = stop_word();
    Trigger_Memory__Check_Addr(thread->machine, thread, address, axd->size, effective, axd->kind,
                               thread->object_id, thread->Instruction_Number, 1);
    return before == 0 && stop_word() != 0;
}

// First stage: 1 finished (the result in *result), 0 the page stage follows with the segment.
int PPC_MMU_Xlate_Segment(int mode, IOPDesc *iop, AXD *axd, SLB *segment, int *result)
{
    ThreadState *thread = iop->thread;
    const uint32_t *options = thread->processor->options;
    bool fetch = axd->kind == AXD_KIND_FETCH;

    // Probing modes, with either bit set, print no start message.
    if (!(mode & (XLATE_NOSIDEEFFECT | XLATE_NOEXCEPTION)))
        XLATE_DEBUG(thread, XLAT_DEBUG_START, axd, "\n%s(%d) Mode:# EA=0x%016lX ",
                    MMUFunctionLabels[axd->kind > 8 ? 9 : axd->kind], axd->size, (unsigned long)axd->ea);

    uint64_t msr = iGET_MSR(iop);
    // No segment is known yet. In 32-bit mode only the low word of the address is translated, so
    // 0x100001000 becomes 0x1000.
    axd->vsid = ~0ull;
    axd->xlate_mode = 0;
    axd->xlate_ea = (msr & MSR_SF) ? axd->ea : (axd->ea & 0xFFFFFFFFull);

    // No page has been found yet, so this uses the page size that the descriptor came in with. The
    // flag is only ever raised here; Xlate_Page_Cross decides again with the shift it is given.
    if ((axd->size2 >= 1 && spans_pages(axd->ea2, axd->size2, axd->page_shift)) ||
        spans_pages(axd->ea, axd->size, axd->page_shift))
        axd->crosses = 1;

    *result = 0;
    if (!(mode & XLATE_NOEXCEPTION)) {
        if (!fetch && CEA_CHECK_EAO_WITH_INTERRUPT(iop) == 0) {
            *result = 1;
            return 1;
        }
        // A watchpoint match sets the result but does not return. Translation goes on without the
        // trigger check, and a zero from the real-mode or page stage leaves this 1 in place.
        if (!fetch && CheckDAWR(iop, axd->ea, axd, 0)) {
            *result = 1;
        } else if (triggers_stopped(iop, axd, axd->xlate_ea, 1)) {
            *result = 1;
            return 1;
        }
    }

    // Instruction fetches and data accesses have separate relocation bits, so one can run in real
    // mode while the other is translated.
    bool relocate = fetch ? (msr & MSR_IR) != 0 : (msr & MSR_DR) != 0;
    if (!relocate) {
        int real_result = 0;
        // A zero return means that real mode still needs the page stage, which then works with the
        // segment filled in here. The separate real_result keeps a zero from wiping out a
        // watchpoint result set above.
        if (!PPC_MMU_Xlate_Real(mode, thread, iop, axd, segment, &real_result)) return 0;
        if (real_result) *result = real_result;
        return 1;
    }

    axd->xlate_mode = 2;
    if (!options[PO_IGNORE_ERATS_FOR_WOLK]) {
        ERAT_Struct *erat = Thread_ERAT(thread, axd->kind);
        ERAT_Entry *hit = erat ? ERAT_FindMapping(thread, erat, axd->xlate_ea, axd->kind) : nullptr;
        // A hit counts only when the adjustment of its page table entry returns non-zero.
        // Otherwise the access goes on to the segment search as if the ERAT had missed.
        if (hit && Adjust_PTE_for_if_we_need_to_set_TS_C_or_R_bit(hit->pte, thread, iop, axd)) {
            *result = Xlate_ERAT_Hit(mode, iop, axd, erat, hit);
            return 1;
        }
    }
    // An address-only request ends at an ERAT miss unless it also asks for the walk. The miss is
    // also recorded when the option above skipped the lookup.
    if (iop->addr_only) {
        iop->core_rec.flags |= CORE_REC_ERAT_MISS;
        if (!iop->core_walk) {
            *result = XLATE_ADDRESS_ONLY;
            return 1;
        }
    }
    if (options[PO_TAGS_ACTIVE] && (msr & MSR_TA)) {
        // With tags active, addresses above 48 bits, from 0x1000000000000 on, take their segment
        // from Tags_Active_Segment and bypass the SLB search. Lower addresses are searched as
        // usual.
        if (axd->xlate_ea > 0xFFFFFFFFFFFFull) {
            Tags_Active_Segment(iop, axd->xlate_ea, segment);
            return 0;
        }
        if (debug_state[DEBUG_CATEGORY_XLATE_TEXT] > 0) {
            Print_Xlate_Registers(iop);
            Xlate_Debug_Printf(thread, XLAT_DEBUG_Ervik_TagsActivePLS, axd, "%s", "");
        }
    }
    int multiple = 0;
    if (SLB *found = PPC_MMU_Search_SLB(iop, axd->xlate_ea, axd->kind, &multiple)) {
        *segment = *found;
        return 0;
    }
    if (iop->addr_only) iop->core_rec.flags |= CORE_REC_SEGMENT_MISS;
    // Without interrupts the result is still 1, so a probing caller learns of the missing segment
    // from the return value and not from a pending exception.
    if (!(mode & XLATE_NOEXCEPTION)) {
        uint64_t address = options[PO_Dravo_VMX] && iop->row && (iop->row->class_flags & (1ull << 63))
                               ? axd->orig_ea
                               : axd->xlate_ea;
        interrupt_DataStorageSegmentFault(iop, address, axd->kind, 0);
    }
    *result = 1;
    return 1;
}

} // namespace

// Gives 1 for little-endian. MSR_SLE inverts the order for data only: with MSR_LE and MSR_SLE both
// set, fetches are little-endian and data accesses big-endian.
int Xlate_Little_Endian(uint64_t msr, const AXD *axd)
{
    int le = (msr & MSR_LE) ? 1 : 0;
    if ((msr & MSR_SLE) && axd->kind != AXD_KIND_FETCH) le ^= 1;
    return le;
}

void Xlate_Inhibited_Adjust(IOPDesc *iop, AXD *axd)
{
    if (axd->kind != AXD_KIND_FETCH && iop->row && (iop->row->class_flags & II_CACHE_INHIBITED))
        axd->wimg |= AXD_WIMG_I | AXD_WIMG_G;
    if (standalone_mode && axd->pa >= STANDALONE_CI_START && axd->pa <= STANDALONE_CI_LAST)
        axd->wimg |= AXD_WIMG_I | AXD_WIMG_G;
}

// Settles whether the access leaves a page of 2^shift bytes. If it stays, the given result is
// returned unchanged. If not, the second page is translated through a nested
// PPC_MMU_AddressTranslate, and the outcome is an alignment interrupt, a failure or
// XLATE_CROSSES_PAGE.
int Xlate_Page_Cross(int mode, IOPDesc *iop, AXD *axd, uint32_t shift, int result, bool end_message)
{
    ThreadState *thread = iop->thread;
    const uint32_t *options = thread->processor->options;
    uint64_t msr = iGET_MSR(iop);

    // String and multiple instructions must also keep their ea2/size2 range in one page, unless
    // the crossing is already marked.
    bool stays =
        !spans_pages(axd->ea, axd->size, shift) && (axd->size2 < 1 || axd->crosses || !iop->row ||
                                                    !(iop->row->class_flags & (II_STRING | II_MULTIPLE)) ||
                                                    !spans_pages(axd->ea2, axd->size2, axd->page_shift));
    // In 32-bit mode an access that runs past 4 GB counts as crossing even when the page is too
    // large to show it. Four bytes at 0xFFFFFFFE end at 0x100000001, whose high word differs.
    if (stays && !(msr & MSR_SF) && axd->size > 1 &&
        ((axd->ea + (uint64_t)(axd->size - 1)) >> 32) != (axd->ea >> 32))
        stays = false;
    if (stays) {
        XLATE_DEBUG(thread, XLAT_DEBUG_INFO, axd, "\nWIMG:%s PA:0x%016lX ", WIMG_String(axd->wimg),
                    (unsigned long)axd->pa);
        if (end_message) XLATE_DEBUG(thread, result ? XLAT_DEBUG_INFO : XLAT_DEBUG_END, axd, " \n ");
        return result;
    }

    axd->crosses = 1;
    if (iop->exceptions) return 1;
    if (options[PO_PAGE_CROSS_ALIGNMENT]) {
        interrupt_AlignmentException(iop, axd->orig_ea, 0, axd->kind, EST_ALIGN_CROSSES_PAGE);
        return 1;
    }
    // The nested translation overwrites the descriptor, so the first page's state is kept for the
    // paths that hand it back.
    AXD saved = *axd;
    // Start of the page that holds the last byte. Four bytes at 0x1FFE with shift 12 end at
    // 0x2001, which gives 0x2000.
    uint64_t next = shift >= 64 ? 0 : ((axd->ea + (uint64_t)(axd->size - 1)) >> shift) << shift;
    axd->ea = axd->orig_ea = next;
    // One byte cannot cross again, and crosses is already set, so a nested call of this function
    // finds that the access stays. That bounds the recursion.
    axd->size = 1;
    axd->wimg = WIMG_CROSSING_MARKER;
    int second = PPC_MMU_AddressTranslate(mode, iop, axd);
    if (second == XLATE_EXCEPTION) {
        *axd = saved;
        return 1;
    }
    if (second == XLATE_ADDRESS_ONLY && iop->addr_only) {
        *axd = saved;
        return XLATE_ADDRESS_ONLY;
    }
    // Kept on the instruction because the descriptor is about to go back to the first page.
    iop->second_page_pa = axd->pa;
    if (options[PO_POWERPC_V2] && PPC_MMU_Check_Access(iop, axd)) {
        *axd = saved;
        return XLATE_CROSSES_PAGE;
    }
    interrupt_AlignmentException(iop, axd->orig_ea, 0, axd->kind, EST_ALIGN_CROSSES_PAGE);
    return 1;
}

// Runs the segment stage, then the page stage if the first did not finish, then the closing step.
// Side effects such as the physical-address trigger and the map fill come only after a result of
// 0, so a failed translation leaves a requested fill pending.
int PPC_MMU_AddressTranslate(int mode, IOPDesc *iop, AXD *axd)
{
    ThreadState *thread = iop->thread;
    axd->xlate_ea = 0;
    axd->pa = ~0ull;
    axd->vrma = 0;
    SLB segment;
    SLBE_Init(&segment, thread);

    int result = 0;
    if (!PPC_MMU_Xlate_Segment(mode, iop, axd, &segment, &result)) {
        int page = PPC_MMU_Xlate_Page(mode, iop, axd, &segment);
        // Only a non-zero page result replaces the earlier one, so a watchpoint's 1 survives a
        // page stage that succeeds.
        if (page) result = page;
    }

    // Closing step.
    axd->le = Xlate_Little_Endian(iGET_MSR(iop), axd);
    if (iop->exceptions) result = 1;
    // In chunk mode a physical page that does not resolve to mapped memory makes the thread
    // synchronise its time and translate again from the start. The repetition ends once the page
    // resolves, the thread has left chunk mode or the translation fails.
    if (result == 0 && THREAD_IN_CHUNK_MODE(thread) &&
        !Resolve_Mapped_Memory(thread->memory_client, axd->pa & PAGE_4K_MASK)) {
        Thread_sync_time(thread, "mmio");
        return PPC_MMU_AddressTranslate(mode, iop, axd);
    }
    if (iop->addr_only) iop->core_rec.result = result;
    if (result) return result;
    if (mode & XLATE_NOSIDEEFFECT) return 0;
    if (!(mode & XLATE_NOEXCEPTION) && triggers_stopped(iop, axd, axd->pa, 0)) return 1;
    // The map fill that translated code asked for when it left for want of this mapping.
    const int32_t request = thread->emat_fill_request;
    const bool fetch = axd->kind == AXD_KIND_FETCH;
    // A request is served only by a translation of its own side, fetch or data. One of the other
    // side leaves it pending.
    if ((request == EMAT_FILL_FETCH && fetch) ||
        ((request == EMAT_FILL_READ || request == EMAT_FILL_WRITE) && !fetch)) {
        // A cache flush uses up the request without adding a mapping.
        if (axd->kind != AXD_KIND_CACHE_FLUSH)
            emat_add(GET_CURRENT_EMAT(thread, thread->MSR.value, fetch ? 1 : 0), thread, axd);
        thread->emat_fill_request = 0;
    }
    return 0;
}
