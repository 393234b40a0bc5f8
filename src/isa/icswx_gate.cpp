// The icswx gate: the test mode's answers from the request's group and state byte, the hypervisor
// requirement, then the chip's request entry.
#include "isa/icswx_gate.h"

#include "isa/hooks/coprocessor.h"
#include "processor/config/processor_options.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"

int signal_cop(IOPDesc *iop, CRB *request)
{
    ProcessorState *processor = iop->thread->processor;
    if (processor->options[PO_WOLK_ICSWX_MODE]) {
        if (iGET_SIM_CTRL(iop) & 0x4000000000ull) return 2;
        // The request group is the top of the directive; the flag byte is the state byte.
        unsigned group = (request->ccw & 0xC000u) >> 14;
        uint8_t b = request->msb;
        if (group < 2) {
            static const int answers[4] = {0, 1, 2, 1};
            return answers[b >> 6];
        }
        if (group == 2) {
            static const int answers[4] = {0, 1, 2, 0};
            return answers[((b & 0x08) ? 1 : 0) + ((b & 0x20) ? 2 : 0)];
        }
        static const int answers[8] = {1, 2, 3, 3, 0, 1, 2, 3};
        return answers[((b & 0x02) ? 1 : 0) + ((b & 0x10) ? 2 : 0) + ((b & 0x04) ? 4 : 0)];
    }
    if (processor->options[PO_ICSWX_REQUIRES_HYPERVISOR_MODE]) {
        uint64_t msr = iGET_MSR(iop);
        if (!(msr & MSR_HV) || (msr & MSR_PR)) return 2;
    }
    return Signal_Coprocessor(iop, request);
}
