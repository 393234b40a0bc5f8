// Stand-ins of the pipeline stages that the spine builds and drives.
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "mmu/address_translate.h"
#include "processor/records/instruction_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_gate.h"
#include "runtime/alloc.h"

// STAND-IN: the ERAT miss manager has no queues or jobs yet; only its record exists.
__attribute__((weak)) TLBManager *TLB_manager_new(CCoreState *core)
{
    TLBManager *manager = QUARN_ZALLOC(1, TLBManager);
    manager->core = core;
    return manager;
}

// STAND-IN: the ERAT miss manager is not built. The miss is resolved at once by translating again
// with the reload allowed; the request is reported as not taken, so the fetch simply retries in
// the next cycle and then finds the mapping (as with "perfect_erat", without the stall).
__attribute__((weak)) int ITLB_start_access(TLBManager *, IOPDesc *iop, int)
{
    uint8_t addr_only = iop->addr_only;
    iop->addr_only = 0;
    AXD axd = iop->fetch;
    PPC_MMU_AddressTranslate(0, iop, &axd);
    iop->addr_only = addr_only;
    return 0;
}

// STAND-IN: the stages are not built; their jobs wait on a counter that nothing releases.
__attribute__((weak)) void CycleCore_stage_wait(void *argument)
{
    counter_s *counter = static_cast<counter_s *>(argument);
    for (;;)
        counter_sync(counter);
}
