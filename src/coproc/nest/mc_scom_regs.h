// The memory controllers' SCOM records, which describe their dirty-address tables, and the check
// of every physical access against those tables.
#pragma once

#include <cstdint>

#include "mmu/hooks/mc_scom.h"

struct MCM;
struct ThreadState;

// Register indexes of a record.
enum : uint32_t {
    MC_SCOM_TABLE_BASE = 0x0D,
    MC_SCOM_TABLE_CONTROL = 0x19,
};

constexpr int32_t MC_SCOM_CONSUMER_CHIPS = 6;

// One (MC, MCS) pair of a chip.
struct mc_scom_registers_s {
    mc_scom_registers_s *next; // the chip's list, newest first
    MCM *chip;
    char name[40]; // "mcm%u.MC%u.MCS%u"
    uint32_t mc;
    uint32_t mcs;
    uint64_t table_base;                            // index 0x0D
    uint64_t consumer_mask[MC_SCOM_CONSUMER_CHIPS]; // indexes 0x0E to 0x13
    uint64_t table_control;                         // index 0x19
};

// A new zeroed record (not linked into the chip's list).
mc_scom_registers_s *mc_scom_init(MCM *chip, uint32_t mc, uint32_t mcs);
// The chip's record for (MC, MCS), created at the head of its list when there is none.
mc_scom_registers_s *mc_scom_find(MCM *chip, uint32_t mc, uint32_t mcs);
// (record, index, value) -> 1 after storing the register's bits of the value, or 0.
int mc_scom_write(mc_scom_registers_s *set, uint32_t index, uint64_t value);
// Releases every record of the chip.
void mc_scom_quit(MCM *chip);
// The bit of the core with that index within its chip in a consumer mask (0: none).
uint64_t mc_consumer_bit(uint32_t core_in_chip);
