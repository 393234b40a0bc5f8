// What the dirty-table touch reads of a memory controller's SCOM record: its consumer-mask
// registers and its name. Declared here for the storage path; defined by the nest units
// (coproc/nest/mc_scom_regs.cpp).
#pragma once

#include <cstdint>

struct mc_scom_registers_s;

// Register index of chip 0's consumer mask; chips 1 to 5 follow.
constexpr uint32_t MC_SCOM_CONSUMER_MASK_0 = 0x0E;

// (set, register index, out) -> 1 with the register in *value, or 0 (out untouched) when the set
// is missing or does not own the index.
int mc_scom_read(mc_scom_registers_s *set, uint32_t index, uint64_t *value);
// The record's name, "mcm%u.MC%u.MCS%u"; "" for no record.
const char *mc_scom_name(const mc_scom_registers_s *set);
