// Request completion: the status-block write-back, the completion method, the credit debit and
// the engines' record of an outcome.
#pragma once

#include <cstdint>

struct COP_CRB;
struct COProcessorState;
struct CSB_s;
struct EngineState;

// Builds the 16-byte guest image from the record's fields.
void CSB_build_image(CSB_s *csb);
// Writes the status block back (AT set); 1 written, 0 failed (the access-failure interrupt raised).
int Write_CSB_to_Memory(EngineState *engine, COP_CRB *crb);
// Reads the status block into the record (AT set); 1 read, 0 failed.
int Read_CSB_from_Memory(EngineState *engine, COP_CRB *crb);
void completion_method(EngineState *engine, COP_CRB *crb);
// 1 when the request is the last of its group (compression requests only).
int cop_check_last_crb(EngineState *engine, COP_CRB *crb);
// Kind 0 the completion interrupt; 1, 2 and others an access failure of the CSB, CCB or CRB.
void write_IMQE(EngineState *engine, COP_CRB *crb, int32_t kind);
// The completion interrupt's data, made from CRB bytes 48-55.
uint64_t cop_completion_data(const COP_CRB *crb);
// Debits one credit of the coprocessor's TCR credit register of the channel (0 to 3).
void Decrement_TCR(COProcessorState *cop, int32_t channel);
int Engine_Decrement_Counter(EngineState *engine, void *unused, int32_t channel);
// The first TCR register (0-3) whose match mode matches the identifiers, else 4.
int32_t get_VF_channel(COProcessorState *cop, uint32_t pid, uint32_t lpid);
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
