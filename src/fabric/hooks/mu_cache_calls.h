// The cache model's entries that the memory units use: an atomic memory operation sent through the
// hierarchy (the guest call-through) and the huge-page registry (the translation unit). Declared
// here for the memory unit; defined by the cache model (cache/cache_top.cpp).
#pragma once

#include <cstdint>

struct IOPDesc;
struct MemoryClient;

// Sends the 16-byte atomic-operation descriptor `data` (`size` bytes) for the effective address
// `address` at `pa` through the non-cacheable unit to memory as an "AMO_OP"; 0.
int Cache_hph_op(MemoryClient *client, IOPDesc *iop, uint64_t address, uint64_t pa, uint8_t *data,
                 uint32_t size);

// 1 when the physical address lies in a huge page.
int Cache_is_PA_huge_page(uint64_t address);
