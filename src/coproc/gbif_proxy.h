// The external-engine proxy: clients attached to a coprocessor, the inbound entries through which
// a client hands packets of the proxy's protocol back to the framework (memory reads and writes,
// MMIO read answers), and the proxy's hooks in coprocessor creation.
#pragma once

#include <cstdint>

#include "coproc/pbic.h"

struct GenericMachine;
struct MCM;

// A packet is a 288-byte record, zeroed before use; its type is the 32-bit value at offset 0.
constexpr int GBIF_PACKET_BYTES = 288;

// Receives the framework's answer packet: (answer data, packet) -> 0 on success.
typedef int (*GBIF_Answer_Function)(void *answer_data, uint8_t *packet);

// A client attached to a coprocessor's external engine, keyed by its three-word descriptor.
struct GBIF_Client {
    COProcessorState *cop;
    uint64_t descriptor[3];
};
// The connected client of that key on the coprocessor of ci on the chip, or null.
GBIF_Client *COP_connect_gbif_client(GenericMachine *machine, MCM *chip, int32_t ci,
                                     const uint64_t *descriptor);

// Packets of types 3 (memory write), 6 (MMIO read answer) and 8 (write answer): 0 or -1.
int Engine_Inbound_Write(GBIF_Client *engine, PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer,
                         void *answer_data);
// Packets of type 1 (memory read), answered with a type 2 packet: 0 or -1.
int Engine_Inbound_Read(PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer, void *answer_data);

// Declares a coprocessor window [start, end] served by an external engine.
void gbif_MemMap_Define(MCM *chip, const char *name, uint64_t start, uint64_t end, EngineState *engine);
// The work function of an engine served by an external engine.
void start_gbif_proxy(EngineState *engine, COP_CRB *crb);
