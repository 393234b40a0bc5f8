// The external-engine proxy's inbound entries: a client of a coprocessor engine hands packets of
// the proxy's protocol back to the framework (memory reads and writes, MMIO read answers).
#pragma once

#include <cstdint>

#include "coproc/nest_units.h"

// A packet is a 288-byte record, zeroed before use; its type is the 32-bit value at offset 0.
constexpr int GBIF_PACKET_BYTES = 288;

// Receives the framework's answer packet: (answer data, packet) -> 0 on success.
typedef int (*GBIF_Answer_Function)(void *answer_data, uint8_t *packet);

// Packets of types 3 (memory write), 6 (MMIO read answer) and 8 (write answer): 0 or -1.
int Engine_Inbound_Write(GBIF_Client *engine, PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer,
                         void *answer_data);
// Packets of type 1 (memory read), answered with a type 2 packet: 0 or -1.
int Engine_Inbound_Read(PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer, void *answer_data);
