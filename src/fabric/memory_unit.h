// The memory controller as a bus agent: one per chip, answering for the chip's memory.
#pragma once

#include <cstdint>

struct GenericMachine;
struct BusModel;
struct BusAgent;
struct MemoryClient;

struct MuModel {
    GenericMachine *machine;
    BusModel *bus;
    BusAgent *port_set;
    uint32_t agent;
    MemoryClient *client;
    uint32_t chip;    // the chip whose memory it answers for (the bus may be gone at detach)
    uint64_t latency; // ticks from the combined response to the line leaving
};

extern MuModel **muArray;

// A memory agent on the bus, answering reads after `latency` ticks; and its removal.
MuModel *MU_attach(GenericMachine *machine, BusModel *bus, uint64_t latency);
void MU_detach(MuModel *mu);
