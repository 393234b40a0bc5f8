// The gzip (IEEE 802.3) CRC-32 of a block of bytes, as zlib's crc32 computes it, with carry-less
// multiplication where the host has it: several times faster on large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of the bytes continued from `crc` (0 to start), as crc32(crc, bytes, length).
uint32_t CRC32_Fast(uint32_t crc, const unsigned char *bytes, size_t length);
