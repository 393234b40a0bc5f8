// The coprocessor request of icswx and the chip's request entry. Declared here for the floors that
// call it: `Signal_Coprocessor` is defined by the coprocessors (coproc/cop.cpp). The gate in front
// of it, `signal_cop`, is isa/icswx_gate.h.
#pragma once

#include <cstdint>

struct IOPDesc;

// What icswx hands on: the 128-byte request block as read from guest memory (in memory order),
// the 32-bit command word (its low 16 bits are the directive, whose top two bits are the request
// group), the machine-state byte placed in the command word's top byte, and the coprocessor type.
struct CRB {
    uint8_t head[8]; // not read by the request entry
    uint8_t image[128];
    uint32_t ccw;
    uint8_t msb; // bit 7 hypervisor, bit 6 problem state, bit 5 data relocation
    uint8_t ct;
};

// The request entry: 0 queued, 1 busy, 2 rejected.
int Signal_Coprocessor(IOPDesc *iop, CRB *request);
