// What the guest services and the device tree ask of the cache model: its configuration (the
// first L1 instruction, L1 data, L2 and L3 caches), the dump of its contents and the locality
// hints guests give.
#pragma once

#include <cstdint>

struct GenericMachine;
struct MemoryClient;

// One configured cache: zeros when the machine has none of that kind.
struct CacheLevelConfig {
    uint64_t size;          // whole cache, bytes
    uint32_t associativity; // ways
    uint32_t sets;          // size / (associativity x line size), 0 when unknown
    uint32_t line_size;     // bytes
    uint32_t num_slices;    // 1 unless configured
};

// The first configured cache of the kind "cache/l1i", "cache/l1d", "cache/l2" or "cache/l3".
void Cache_Global_Config(GenericMachine *machine, const char *kind, CacheLevelConfig *config);
// Prints the contents of the machine's cache arrays: `select` bits 0x1 instruction caches, 0x2 L1
// data caches, 0x4 L2 slices, 0x8 L3 slices, 0x10 the L4; with_data adds the bytes.
void Cache_dump_contents(GenericMachine *machine, uint64_t select, uint64_t with_data);
// Registers [address, address + length) as good-reuse (flags 1) or no-reuse (0); other flags
// add nothing.
void Cache_set_locality(MemoryClient *client, uint64_t address, uint64_t length, uint64_t flags);
