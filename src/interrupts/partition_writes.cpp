// The instruction-level writes of LPIDR and LPCR that the SPR moves end in, with the interrupt
// re-evaluation an LPCR write needs.
#include "processor/hooks/lpar_writes.h"

#include "interrupts/hooks/partition_trace.h"
#include "interrupts/interrupt_queue.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_accessors.h"
#include "processor/time/time_registers.h"

void WriteLPIDR(IOPDesc *iop, uint32_t value)
{
    ThreadState *thread = iop->thread;
    iGET_LPIDR(iop);
    if (TRC_IS_ON()) {
        ProcessorState *core = thread->processor;
        // The new LPID is traced once for each thread of the core, and the loop is empty when
        // there is no core or thread array. The trc_smt call after it selects the writing thread
        // again for later trace output.
        for (uint32_t i = 0; core && core->threads && i < core->num_threads; i++) {
            trc_smt(&core->threads[i]);
            trc_lpid(value);
        }
        trc_smt(thread);
    }
    iSET_LPIDR(iop, value);
}

void WriteLPCR(IOPDesc *iop, uint64_t value)
{
    // The store must come first: both tests below read the register back, so they follow what it
    // now holds and not the argument.
    iSET_LPCR(iop, value);
    if (iGET_LPCR(iop) & LPCR_MER)
        CheckForMediatedInterrupt(iop);
    else
        CheckForMediatedInterruptOff(iop);
    if (iGET_LPCR(iop) & LPCR_HDICE) CheckForHDECInterrupt_Thread(iop->thread, 0);
}
