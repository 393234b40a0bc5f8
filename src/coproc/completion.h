// Request completion: the status-block write-back, the completion method, the credit debit and
// the engines' record of an outcome.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct CSB_s;
struct EngineState;

void Write_CSB_to_Memory(EngineState *engine, COP_CRB *crb);
void completion_method(EngineState *engine, COP_CRB *crb);
// Debits one credit of the coprocessor's TCR credit register of the channel.
void Decrement_TCR(COProcessorState *cop, int32_t channel);
// Records an engine's outcome in the status record and sets V.
void UpdateCSB_byResult(CSB_s *csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint8_t ce);

// Calls of the completion steps so far (tests check that the engine loop completes each request
// once, and never one of kind 2 or 3).
struct CompletionCalls {
    uint64_t write_csb;
    uint64_t completion_method;
    uint64_t decrement_tcr;
    uint64_t update_csb;
};
extern CompletionCalls completion_calls;
