// The fast CRC-32 gives zlib's crc32 for every length, alignment and starting value.
#include "runtime/crc32_fast.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

TEST(Crc32Fast, EqualsZlibForEveryLengthAndAlignment)
{
    std::vector<unsigned char> bytes(70000);
    std::mt19937 random(7);
    for (unsigned char &b : bytes)
        b = (unsigned char)random();
    // Below, at and around the folded sizes (64 bytes, then 16 at a time), at odd starts.
    for (size_t length = 0; length < 600; length++)
        for (size_t start : {0, 1, 3, 8, 15})
            ASSERT_EQ(CRC32_Fast(0, bytes.data() + start, length),
                      (uint32_t)crc32(0, bytes.data() + start, (uInt)length))
                << length << " bytes from " << start;
    // Long blocks, and a CRC carried on from one block to the next.
    for (size_t length : {4096ul, 65536ul + 7, 69999ul}) {
        EXPECT_EQ(CRC32_Fast(0, bytes.data(), length), (uint32_t)crc32(0, bytes.data(), (uInt)length));
        EXPECT_EQ(CRC32_Fast(0x89ABCDEF, bytes.data(), length),
                  (uint32_t)crc32(0x89ABCDEF, bytes.data(), (uInt)length));
    }
    uint32_t carried = 0;
    for (size_t at = 0; at < bytes.size(); at += 1000)
        carried = CRC32_Fast(carried, bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
    EXPECT_EQ(carried, (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size()));
    // Runs of one byte, as a cache's text mostly is.
    std::vector<unsigned char> zeros(1 << 16, '0');
    EXPECT_EQ(CRC32_Fast(0, zeros.data(), zeros.size()),
              (uint32_t)crc32(0, zeros.data(), (uInt)zeros.size()));
}
