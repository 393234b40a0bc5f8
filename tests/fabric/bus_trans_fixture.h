// A bus transaction made by hand, as an agent's command port receives it: chip scope, one
// reference, nothing received, answered or retried yet.
#pragma once

#include <cstdint>

#include "fabric/bus.h"
#include "runtime/fast_malloc.h"

inline BusTrans *new_trans(BusModel *bus, uint16_t agent, uint16_t breq, uint64_t addr, uint16_t size)
{
    BusTrans *t = static_cast<BusTrans *>(FastMalloc_Get(bus->busTransPool));
    t->bus = bus;
    t->refs = 1;
    t->flags = BUS_REQ_CHIP_SCOPE;
    t->received = 0;
    t->mem_path = 0;
    t->resp_flags = 0;
    t->early_data = 0;
    t->retry = 0;
    t->ds_bus = -1;
    t->breq = breq;
    t->addr = addr;
    t->size = size;
    t->agent = agent;
    return t;
}
