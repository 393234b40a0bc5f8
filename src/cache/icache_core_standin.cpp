// Stand-ins of the cache model's instruction side as the fetch stage of the core model uses it.
#include "core/hooks/icache_calls.h"

#include <cstring>

#include "core/ifetch.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"

namespace
{

void read_memory(ThreadState *thread, AXD *source, uint64_t ea, uint64_t pa, uint32_t length, uint8_t *buffer)
{
    AXD axd = source ? *source : INITIAL_AXD;
    axd.ea = ea;
    axd.pa = pa;
    axd.size = (int16_t)length;
    memset(buffer, 0, length);
    IOPDesc local;
    if (!axd.iop) {
        INITIAL_IOP(&local, thread);
        axd.iop = &local;
    }
    PA_Read_Memory_BigEndian_Buffer(axd.iop, buffer, &axd, 0);
}

} // namespace

// STAND-IN: the timed L1 instruction cache is not built; every lookup hits and reads memory.
__attribute__((weak)) int ICache_do_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    read_memory(thread, axd, axd->ea, axd->pa, (uint32_t)axd->size, buffer);
    return 1;
}

// STAND-IN: see ICache_do_load; the untimed read goes to memory directly.
__attribute__((weak)) void ICache_nodelay_load(ThreadState *thread, uint64_t ea, uint64_t pa, uint32_t length,
                                               uint8_t *buffer)
{
    read_memory(thread, nullptr, ea, pa, length, buffer);
}

// STAND-IN: without a timed L1 instruction cache a miss is taken and its line arrives at once.
__attribute__((weak)) int ICache_handle_miss(ThreadState *thread, AXD *axd)
{
    IPipe_icache_miss_return(thread, axd->pa);
    return 1;
}

// STAND-IN: the non-cacheable unit is not built; an instruction read is taken and served from
// memory at once.
__attribute__((weak)) int NCU_recv_load(ThreadState *thread, AXD *axd, uint8_t *buffer)
{
    read_memory(thread, axd, axd->ea, axd->pa, (uint32_t)axd->size, buffer);
    return 1;
}
