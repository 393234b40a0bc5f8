// Stand-ins of request completion.
#include "coproc/completion.h"

#include "coproc/cop.h"

CompletionCalls completion_calls;

// STAND-IN: the status-block write-back, the completion method and the credit debit are not
// built; each only counts its calls. The outcome is recorded in the status record (V set).
__attribute__((weak)) void Write_CSB_to_Memory(EngineState *, COP_CRB *)
{
    completion_calls.write_csb++;
}
__attribute__((weak)) void completion_method(EngineState *, COP_CRB *)
{
    completion_calls.completion_method++;
}
__attribute__((weak)) void Decrement_TCR(COProcessorState *, int32_t)
{
    completion_calls.decrement_tcr++;
}
__attribute__((weak)) void UpdateCSB_byResult(CSB_s *csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint8_t ce)
{
    completion_calls.update_csb++;
    if (!csb) return;
    csb->CC = cc;
    csb->RBC = rbc;
    csb->AD = ad;
    csb->CE = ce;
    csb->V = 1;
}
