// The I/O bridge: the bus agent that answers for device addresses, and its device accesses.
#pragma once

#include <cstdint>

struct GenericMachine;
struct BusModel;
struct BusAgent;
struct MemoryClient;

// One bridge per chip, an agent of that chip's bus.
struct IOBridge {
    GenericMachine *machine;
    BusModel *bus;
    BusAgent *port_set; // the agent record with its port set
    uint32_t agent;
    MemoryClient *client; // register accesses
};

// One bridge pointer per chip; none before the first fix and after quit.
extern IOBridge **iouArray;

// A bridge registered on the bus, and its removal (the bus keeps the agent until it is freed).
IOBridge *IOU_new(GenericMachine *machine, BusModel *bus);
void IOU_free(IOBridge *bridge);
// The fix and quit callbacks: a bridge on every chip's bus, then none.
void IOU_fix(void *data, GenericMachine *machine);
void IOU_quit(void *data, GenericMachine *machine);

// Start and size of the window the bridge leaves alone in standalone mode.
constexpr uint64_t IOU_STANDALONE_WINDOW = 0xf00000ef000000ULL;
constexpr uint64_t IOU_STANDALONE_WINDOW_SIZE = 0xfffffULL;

// The bridge's snoop answer for request `breq` at `address`: NULL for memory and the standalone
// window, then by request: NULL for DCLAIM/DCLAIMZ and ids 15 and up, REJECT for the two
// injections, LPC_ACK for the rest.
uint32_t IOU_snoop_response(GenericMachine *machine, uint64_t address, uint16_t breq);
