// The I/O bridge: the bus agent that answers for device addresses, and its device accesses.
#pragma once

#include <cstdint>

struct GenericMachine;

// Start and size of the window the bridge leaves alone in standalone mode.
constexpr uint64_t IOU_STANDALONE_WINDOW = 0xf00000ef000000ULL;
constexpr uint64_t IOU_STANDALONE_WINDOW_SIZE = 0xfffffULL;

// The bridge's snoop answer for request `breq` at `address`: NULL for memory and the standalone
// window, then by request: NULL for DCLAIM/DCLAIMZ and ids 15 and up, REJECT for the two
// injections, LPC_ACK for the rest.
uint32_t IOU_snoop_response(GenericMachine *machine, uint64_t address, uint16_t breq);
