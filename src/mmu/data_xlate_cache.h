// The recent data translations of SIMPLE's plain loads and stores: per thread, access kind and MSR
// value, an effective 4 KB page that real mode put in plain memory maps to its physical page and
// the page's host bytes, with the descriptor fields translation sets. A hit stands for translation
// and the physical access when both would do nothing else: no trigger, watchpoint, checker,
// trace, transaction, cache model, dirty-address tracking or translation narration is active, and
// the access is aligned within its page. Entries hold while the translation version, the memory
// maps, the MSR and the watch epoch are unchanged; every command raises the epoch (options and
// registers it writes raise no change signal), and so do the debug-category setters, memory
// trigger changes and the first register trigger, whose states are tested when an entry is made.
// Once any register trigger exists the cache is off (the full path's register reads may fire read
// triggers).
#pragma once

#include <cstdint>

#include "decode/instr_info.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "mmu/data_path_hooks.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/register_file.h"
#include "processor/regs/shared_msr_text.h"
#include "processor/regs/value_ops.h"
#include "processor/translation/xlate_version.h"
#include "runtime/debug.h"
#include "runtime/triggers.h"
#include "runtime/watch_epoch.h"

struct DataXlateEntry {
    const ThreadState *thread;
    uint64_t ea_page;
    uint64_t msr;
    uint64_t version;     // current_xlate_version at the fill
    uint64_t map_changes; // MapList_Changes at the fill
    uint64_t epoch;       // Watch_Epoch at the fill
    uint8_t *host;        // the host bytes of the physical page
    uint64_t pa_page;
    uint32_t wimg;
    int32_t le;
    uint16_t kind;
    uint8_t perm; // set when sets_perm: real-mode storage control outside standalone mode
    uint8_t sets_perm;
};

constexpr uint32_t DATA_XLATE_ENTRIES = 256;
// Per host thread, like the interpreter's other caches.
extern thread_local constinit DataXlateEntry data_xlate_cache[DATA_XLATE_ENTRIES];
// Empties every host thread's cache: entries of an older watch epoch never hit, and this raises it.
void Data_Xlate_Cache_Flush(void);

// The host bytes of a 4 KB physical page lying whole in one plain memory region (reads and writes
// of its bytes do nothing else); null for any other page.
uint8_t *Plain_Memory_Host_Page(ThreadState *thread, uint64_t pa_page);

// Records the translation the full path just made for a successful access, when it may stand for
// later ones.
void Data_Xlate_Fill(IOPDesc *iop, AXD *axd);

namespace data_xlate
{

// Rows whose accesses have rules of their own (alignment, reservations, storage attributes,
// transactions, fault addresses): never through the cache.
constexpr uint64_t SPECIAL_ROWS = II_CACHE | II_RESERVE | II_MULTIPLE | II_STRING | II_DCBZ | II_FP_PAIR |
                                  II_QUAD | II_CACHE_INHIBITED | II_VSX | II_VMX | II_ICSWX | II_PBT | II_TM |
                                  (1ull << 63);
constexpr int DEBUG_XLATE_TEXT = 27;
constexpr int DEBUG_MEM_REFS = 77;
constexpr uint64_t DAWRX_DW_DR = 0x60;

// Loads and stores in halves of their own; in each, consecutive pages of a thread in consecutive
// entries.
inline uint32_t slot(const ThreadState *thread, uint64_t ea_page, uint16_t kind)
{
    constexpr uint32_t HALF = DATA_XLATE_ENTRIES / 2;
    return ((uint32_t)((ea_page >> 12) ^ ((uintptr_t)thread >> 8)) & (HALF - 1)) | (kind & 1u) * HALF;
}

// The access and the state around it that may change between accesses (from guest instructions
// or state no change signal covers) let a cached translation stand for the full path.
[[gnu::always_inline]] inline bool eligible_access(const IOPDesc *iop, const AXD *axd)
{
    const ThreadState *thread = iop->thread;
    const GenericMachine *machine = thread->machine;
    const InstrInfo *row = iop->row;
    int size = axd->size;
    if (iop->addr_only || iop->exceptions || axd->access_origin != 0 || axd->probe != 0 || !row ||
        (row->class_flags & SPECIAL_ROWS) || size <= 0 || size > 8 || (size & (size - 1)) ||
        (axd->ea & (uint64_t)(size - 1)) || axd->ea2 != axd->ea || (axd->size2 >= 1 && axd->size2 != size) ||
        axd->align >= 1) [[unlikely]]
        return false;
    if (!machine || machine->mode != MODE_SIMPLE || machine->threads_in_transaction != 0) [[unlikely]]
        return false;
    if (thread->is_assist_thread || thread->emat_fill_request != 0 || (thread->DAWRX0.value & DAWRX_DW_DR) ||
        (thread->mcm && thread->mcm->mc_dirty_check_enabled)) [[unlikely]]
        return false;
    return true;
}

// The state that changes only with a raised watch epoch (commands, debug-category setters, memory
// trigger changes, the first register trigger): tested when an entry is made, whose epoch then
// stands for it.
inline bool eligible_state(const IOPDesc *iop)
{
    const ThreadState *thread = iop->thread;
    const GenericMachine *machine = thread->machine;
    if (machine->cache_contained_checker || machine->page_cache_mode_checker ||
        (machine->trigger_table && machine->trigger_table->memory_enabled != 0) || thread->xlate_debug ||
        Reg_Triggers_Ever_Added || memoryDataless || debug_state[DEBUG_MEM_REFS] > 0 ||
        debug_state[DEBUG_XLATE_TEXT] > 0)
        return false;
    return true;
}

} // namespace data_xlate

// The host address of the access's bytes when a cached translation stands for translation and
// the physical access, with the descriptor completed as translation completes it; null sends the
// access down the full path.
[[gnu::always_inline]] inline uint8_t *Data_Xlate_Lookup(IOPDesc *iop, AXD *axd)
{
    using namespace data_xlate;
    ThreadState *thread = iop->thread;
    uint64_t ea_page = axd->ea & ~0xFFFull;
    DataXlateEntry &entry = data_xlate_cache[slot(thread, ea_page, axd->kind)];
    uint64_t msr = thread->MSR.value;
    if (entry.thread != thread || entry.ea_page != ea_page || entry.kind != axd->kind || entry.msr != msr ||
        entry.version != current_xlate_version || entry.map_changes != MapList_Changes ||
        entry.epoch != Watch_Epoch || !eligible_access(iop, axd))
        return nullptr;
    // Dirty-address tracking outside hypervisor state sees every cache-enabled access.
    if (!(msr & MSR_HV) && ha_tracking_enabled(thread)) [[unlikely]]
        return nullptr;
    Note_MSR_Deferred(msr);
    uint64_t offset = axd->ea & 0xFFF;
    axd->xlate_ea = (msr & MSR_SF) ? axd->ea : (axd->ea & 0xFFFFFFFFull);
    axd->pa = entry.pa_page | offset;
    axd->vrma = 0;
    axd->vsid = 0;
    axd->xlate_mode = 1;
    axd->page_shift = 12;
    axd->wimg = entry.wimg;
    axd->le = entry.le;
    if (entry.sets_perm) {
        axd->perm = entry.perm;
        axd->llp = 0;
        axd->seg_b = 0;
    }
    return entry.host + offset;
}

// IOP_Advance_NIA after a cached access. An entry holds only while no register trigger exists
// (adding the first one raises the watch epoch), and the caller has noted this MSR value, so the
// MSR read the advance makes would fire nothing and note nothing new.
[[gnu::always_inline]] inline void Data_Xlate_Advance(IOPDesc *iop)
{
    if (iop->defer_side_effects) [[unlikely]]
        return;
    ThreadState *thread = iop->thread;
    uint64_t nia = thread->PC.value + iop->length;
    if (!(thread->MSR.value & MSR_SF)) nia &= 0xFFFFFFFFull;
    thread->next_pc = nia;
    thread->PC.value = nia & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
}

// Load_Plain_Cached (mmu/load_store_path.h), inline for the plain loads' semantic routines.
[[gnu::always_inline]] inline int Data_Xlate_Load(IOPDesc *iop, uint32_t rt)
{
    AXD *data = &iop->data;
    data->kind = AXD_KIND_LOAD;
    const uint8_t *host = Data_Xlate_Lookup(iop, data);
    if (!host) return 0;
    int size = data->size;
    uint64_t value = load_big_endian(host, size);
    uint64_t msr = iop->thread->MSR.value;
    if (((msr & MSR_LE) != 0) != ((msr & MSR_SLE) != 0)) value = Reverse_RegValue(value, size);
    iop->thread->GPR[rt].value = value;
    Data_Xlate_Advance(iop);
    return 1;
}
