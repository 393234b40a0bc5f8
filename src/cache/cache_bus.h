// The caches' side of the bus: the bus fields of a cache unit, creating, sending (gated and
// paced), retrying and releasing bus transactions, and the diagnostic check of one line's states
// across the L2s.
#pragma once

#include <cstdint>

#include "fabric/bus.h"

struct pgate_s;

// The command pacer: the unit's command gate and the tick at which its last command passed.
struct CachePacer {
    pgate_s *gate;
    uint64_t last;
};

// The bus side of an L2, L3 or L4 slice.
struct CacheBusSide {
    BusModel *bus;
    uint32_t agent;           // the number registration returned
    BusAgent *cmd_port;       // the agent's bus-side record with its command port
    CachePacer pacer;         // its gate orders the unit's jobs competing to send
    uint64_t send_breq_delay; // ticks every command takes to send
    uint64_t min_breq_gap;    // least ticks between two commands
    uint32_t min_retry_delay; // cycles
    uint32_t max_retry_delay; // the retry mask left by the configuration fix
    uint64_t cycle;           // the unit's cycle in ticks
    uint64_t retries;         // bus retries counted
};

// flags of a BusTrans set by the cache side.
enum : uint64_t {
    BTRANS_CHIP_PUMP = 0x2,
    BTRANS_NODE_PUMP = 0x4,
    BTRANS_LOCAL_SUPPLIER = 0x100, // an L3 or L4 of the requester's chip supplied the data
    BTRANS_NCU = 0x800,
    BTRANS_RESENT = 0x8000,
    BTRANS_FROM_L2 = 0x10000,
    BTRANS_FROM_L3 = 0x20000,
};

// Priorities of the command gate.
enum : uint32_t {
    BUS_PRIORITY_NCU = 1,
    BUS_PRIORITY_CASTOUT = 3,
    BUS_PRIORITY_PUSH = 4,
    BUS_PRIORITY_READ = 5,
};

// The agent an injection or castout is aimed at (-1: any) and the mask of the agents it may go to,
// kept in the requester's area of the transaction; a new transaction aims at any agent.
inline int32_t BusTrans_target(const BusTrans *t)
{
    return (int16_t)(t->requester_area[0] | (t->requester_area[1] << 8));
}
inline uint32_t BusTrans_target_mask(const BusTrans *t)
{
    return (uint32_t)t->requester_area[4] | (uint32_t)t->requester_area[5] << 8 |
           (uint32_t)t->requester_area[6] << 16 | (uint32_t)t->requester_area[7] << 24;
}
inline void BusTrans_set_target(BusTrans *t, int32_t agent, uint32_t mask)
{
    t->requester_area[0] = (uint8_t)agent;
    t->requester_area[1] = (uint8_t)((uint32_t)agent >> 8);
    for (int i = 0; i < 4; i++)
        t->requester_area[4 + i] = (uint8_t)(mask >> (8 * i));
}

BusTrans *Cache_create_btrans(BusModel *bus, uint32_t agent, uint16_t breq, uint64_t addr, uint16_t size,
                              uint8_t tag);
BusTrans *L3Cache_create_btrans(CacheBusSide *l3_slice, uint16_t breq, uint64_t addr, uint16_t size,
                                uint8_t tag);
// Sends the transaction and blocks the creating job until its combined response or end arrives;
// returns the retry indication.
uint32_t Cache_send_bus_cmd(CacheBusSide *unit, BusTrans *btrans, uint32_t priority);
// Delays the running job so that commands pass at least `gap` ticks apart, each `delay` ticks
// after it passes.
void Cache_pbi_cmd_pacer(CachePacer *pacer, uint64_t gap, uint64_t delay);
// The random back-off before a retried command is sent again; counts the retry.
void Cache_send_bus_try_delay(CacheBusSide *unit);
// The creator's release: the last holder returns the transaction to its bus's pool and adds it to
// the bus's statistics. A second release of a released transaction changes nothing.
void Cache_end_btrans(BusModel *bus, uint32_t agent, BusTrans *btrans);

// The consistency rule over the states of one line in every L2 that holds it.
int Cache_check_states(const uint8_t *states, uint32_t count, uint32_t breq, int c);
// 1 when the states of the line in all L2s are consistent, else 0.
int Cache_check_state(uint64_t addr, uint32_t breq, int c);
// Runs the check and warns about a line whose states are wrong.
void Cache_validate_state(uint64_t addr, uint32_t breq, int c);

// The state of the line in every L2 slice that owns the address (up to `max` states); the
// number of L2s.
uint32_t L2Cache_line_states(uint64_t addr, uint8_t *states, uint32_t max);
