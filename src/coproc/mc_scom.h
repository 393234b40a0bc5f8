// The memory controllers' SCOM records, which describe their dirty-address tables.
#pragma once

#include <cstdint>

#include "mmu/data_path_hooks.h"
#include "mmu/hooks/mc_scom.h"

// STAND-IN: the memory controllers are not built; the record holds only what the dirty-table
// touch reads (its name and the consumer masks of chips 0 to 5), and nothing creates one yet.
struct mc_scom_registers_s {
    char name[32];             // "mcm%u.MC%u.MCS%u"
    uint64_t consumer_mask[6]; // registers 0x0E to 0x13: the cores of chip n that may use the table
};
