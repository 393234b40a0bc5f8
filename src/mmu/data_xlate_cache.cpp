// The data translation cache of SIMPLE's plain loads and stores: the fill, the flush and the
// look-up of plain memory pages.
#include "mmu/data_xlate_cache.h"

#include "memory/memory_bus.h"
#include "memory/memory_region.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/regs/reg_accessors.h"

thread_local constinit DataXlateEntry data_xlate_cache[DATA_XLATE_ENTRIES] = {};

namespace
{

constexpr uint64_t PAGE_4K = 0x1000;
// The secure-boot window of real mode, whose attributes follow SIM_CTRL (written without a signal).
constexpr uint64_t SECURE_WINDOW_START = 0x3FFFFC0000000ull;

} // namespace

void Data_Xlate_Cache_Flush(void)
{
    Watch_Changed();
}

uint8_t *Plain_Memory_Host_Page(ThreadState *thread, uint64_t pa_page)
{
    MCM *chip = thread->memory_client ? thread->memory_client->mcm : nullptr;
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    // The one element the whole page lies in (none when another element shares the page), and
    // only a memory region, whose reads and writes are the bytes of its host chunks.
    MapListElement *element = map ? MapList_SearchForUniqueByAddr(map->map_list, pa_page, PAGE_4K) : nullptr;
    if (!element || !element->ops || element->ops->read != MEMORY_READ_MMAPI_FUNCTION ||
        element->ops->write != MEMORY_WRITE_MMAPI_FUNCTION || !element->instance ||
        pa_page < element->start || element->end - pa_page < PAGE_4K - 1)
        return nullptr;
    return region_host_address(static_cast<sim_memory *>(element->instance), pa_page - element->start,
                               PAGE_4K, false);
}

void Data_Xlate_Fill(IOPDesc *iop, AXD *axd)
{
    using namespace data_xlate;
    ThreadState *thread = iop->thread;
    // Real mode outside the virtual real mode area, cache-enabled, offsets kept within the page.
    if (axd->xlate_mode != 1 || axd->vrma != 0 || (axd->wimg & AXD_WIMG_I) ||
        ((axd->pa ^ axd->ea) & (PAGE_4K - 1)) || axd->pa >= SECURE_WINDOW_START ||
        !eligible_access(iop, axd) || !eligible_state(iop))
        return;
    if (((tRAW_GET_RMOR(thread) | tRAW_GET_HRMOR(thread)) & (PAGE_4K - 1)) != 0) return;
    uint64_t msr = thread->MSR.value;
    if (!(msr & MSR_HV) && ha_tracking_enabled(thread)) return;
    uint64_t pa_page = axd->pa & ~(PAGE_4K - 1);
    uint8_t *host = Plain_Memory_Host_Page(thread, pa_page);
    if (!host) return;
    uint64_t ea_page = axd->ea & ~(PAGE_4K - 1);
    DataXlateEntry &entry = data_xlate_cache[slot(thread, ea_page, axd->kind)];
    entry.thread = thread;
    entry.ea_page = ea_page;
    entry.msr = msr;
    entry.version = current_xlate_version;
    entry.map_changes = MapList_Changes;
    entry.epoch = Watch_Epoch;
    entry.host = host;
    entry.pa_page = pa_page;
    entry.wimg = axd->wimg;
    entry.le = axd->le;
    entry.kind = axd->kind;
    // Real mode's storage control sets the protection bits outside standalone mode.
    entry.sets_perm = !standalone_mode && thread->processor->options[PO_SUPPORTS_RMSC];
    entry.perm = axd->perm;
}
