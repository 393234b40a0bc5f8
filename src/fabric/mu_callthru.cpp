// The memory units' guest call-through: code 153 asks the cache hierarchy for an atomic memory
// operation on a doubleword (GPR4 the operation, GPR5 the effective address, GPR6 the operand).
#include <cstring>

#include "fabric/hooks/mu_cache_calls.h"
#include "fabric/memory_unit.h"
#include "mmu/address_translate.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/iop_registers.h"

int (*MU_cache_hph_op)(MemoryClient *, IOPDesc *, uint64_t, uint64_t, uint8_t *, uint32_t) = Cache_hph_op;

int MU_callthru(IOPDesc *iop, uint64_t code)
{
    if (code != 153) return 0;
    const uint64_t operation = iGET_GPR(iop, 4);
    const uint64_t ea = iGET_GPR(iop, 5);
    const uint64_t operand = iGET_GPR(iop, 6);

    // The address is translated as a doubleword load. The call completes the instruction, so a
    // failed translation raises nothing: it only ends the call.
    AXD *axd = &iop->data;
    axd->ea = axd->orig_ea = axd->xlate_ea = ea;
    axd->size = 8;
    axd->kind = AXD_KIND_LOAD;
    axd->iop = iop;
    if (PPC_MMU_AddressTranslate(ADDRESS_TRANSLATE_DATA_NOEXCEPTION, iop, axd) != XLATE_OK) return 1;

    // The descriptor in host order: operation, element size, operand.
    uint8_t descriptor[16];
    const uint32_t op32 = (uint32_t)operation, element = 8;
    std::memcpy(descriptor, &op32, 4);
    std::memcpy(descriptor + 4, &element, 4);
    std::memcpy(descriptor + 8, &operand, 8);
    MU_cache_hph_op(iop->thread->memory_client, iop, ea, axd->pa, descriptor, sizeof descriptor);
    return 1;
}
