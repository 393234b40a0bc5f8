// Zero-filling of guest pages by effective address.
#include "mmu/ea_zero_page.h"

#include <cstring>

#include "memory/hooks/page_tables.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "mmu/address_translate.h"
#include "mmu/hooks/pc_triggers.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"

// Clears guest pages one at a time through host memory. For each page the order is store
// translation, host lookup, trigger check, memset and the flush of translated code, so a page that
// fails an earlier step is not touched. The local count is the answer, and it is added to the
// global total when the loop ends by a break.
uint32_t total_pages_cleared = 0;

namespace
{
constexpr uint64_t PAGE = 4096;
}

uint32_t EA_zero_page_exception(ThreadState *thread, uint64_t ea, int32_t count, int flag)
{
    IOPDesc iop;
    INITIAL_IOP(&iop, thread);
    AXD axd = INITIAL_AXD;
    axd.ea = axd.orig_ea = ea;
    axd.pa = 0;
    axd.size = 1;
    axd.kind = AXD_KIND_STORE;
    axd.wimg = 0xDEADBEEF;
    axd.iop = &iop;

    uint32_t done = 0;
    // Past this test count is positive, which the unsigned comparison at the end of the loop
    // depends on.
    if (count <= 0) return 0;
    for (;;) {
        int status;
        if (flag == 0) {
            status = PPC_MMU_AddressTranslate(ADDRESS_TRANSLATE_DATA_NOEXCEPTION, &iop, &axd);
            Discard_Instruction_Bound_Exceptions(&iop, 1);
        } else {
            status = PPC_MMU_AddressTranslate(0, &iop, &axd);
        }
        // A failed translation leaves the counter as it was.
        if (status != XLATE_OK) return done;
        // Looked up for each page, because pages adjacent in ea need not be adjacent in physical
        // or host memory.
        uint8_t *host = Resolve_Mapped_Memory(thread->memory_client, axd.pa);
        if (!host) break;
        // A matching memory trigger fires and ends the zeroing before its page.
        if (Trigger_Memory__Check_Addr(thread->machine, thread, axd.pa, (int64_t)PAGE, 0, AXD_KIND_STORE,
                                       thread->object_id, thread->Instruction_Number, 0)) {
            Trigger_Memory__Check_Addr(thread->machine, thread, axd.pa, (int64_t)PAGE, 0, AXD_KIND_STORE,
                                       thread->object_id, thread->Instruction_Number, 1);
            break;
        }
        // The fill starts at the host address of axd.pa and runs a full page, hence the need for
        // an aligned ea: from offset 0x10 it would spill 0x10 bytes past the page.
        memset(host, 0, PAGE);
        // Code translated from the page's old bytes must not run over the zeros.
        if (MemoryMap *map = thread->mcm && thread->mcm->mbus ? thread->mcm->mbus->memory_map : nullptr)
            turbo_xlate_flush_written(axd.pa & ~(PAGE - 1), PAGE, map->page_table, thread->memory_client);
        // Leaving before the step keeps the page after the last from being translated: count 2
        // makes two translations.
        if (++done == (uint32_t)count) break;
        axd.ea += PAGE;
        axd.orig_ea = axd.ea;
        axd.pa = 0;
    }
    total_pages_cleared += done;
    return done;
}
