// The PBIC register file through its window: writable bits, reset values, the 4-byte halves, the
// aliases and side effects, reserved and unknown offsets and the access rules.
#include <gtest/gtest.h>

#include "coproc/pbic_regs.h"
#include "coproc_fixture.h"
#include "memory/memory_map.h"

namespace
{

class PbicRegisters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        pbic = m.pbic();
        ASSERT_NE(pbic, nullptr);
    }
    // An access through the window's operations; false when the window refused it.
    bool write(uint64_t offset, uint64_t value, int size = 8)
    {
        return G_MMAPI_PBIC.write(nullptr, pbic, offset, value, size) != 0;
    }
    bool read(uint64_t offset, uint64_t *value, int size = 8)
    {
        return G_MMAPI_PBIC.read(nullptr, pbic, offset, value, size) != 0;
    }
    uint64_t read(uint64_t offset, int size = 8)
    {
        uint64_t value = 0xDEAD;
        EXPECT_TRUE(read(offset, &value, size)) << std::hex << offset;
        return value;
    }
    CoprocMachine m;
    PBICState *pbic = nullptr;
};

TEST_F(PbicRegisters, WritesReadsAndEffects)
{
    constexpr uint64_t ONES = ~0ULL;
    const struct {
        uint64_t write_at;
        uint64_t value;
        int size;
        uint64_t read_at;
        int read_size;
        uint64_t expect;
    } cases[] = {
        {0x000, ONES, 8, 0x0C4, 4, 0x80000000},                             // reset value, lower half
        {0x000, ONES, 8, 0x0C0, 4, 0},                                      // upper half
        {0x0C4, ONES, 4, 0x0C0, 8, 0x0000000080000000ULL},                  // bits 30-0 read-only
        {0x068, ONES, 8, 0x068, 8, 0xFF},                                   // watermark: bits 7-0
        {0x068, ONES, 8, 0x038, 8, 0xFF},                                   // the error status reads it
        {0x038, 0x1234, 8, 0x068, 8, 0x34},                                 // and writes it
        {0x018, ONES, 8, 0x018, 8, 0x000003FFFFFF0000ULL},                  // reset bits stay
        {0x090, 0x7FFFFFFFFFFFFFFFULL, 8, 0x090, 8, 0},                     // no bit 63: unchanged
        {0x080, 0x8000800000000000ULL, 8, 0x080, 8, 0x8000000000000000ULL}, // bit 47 not kept
        {0x070, 0x0102030405060708ULL, 8, 0x070, 8, ONES},                  // reserved on reads
        {0x000, ONES, 8, 0x000, 8, 0},                                      // writes ignored
        {0x200, ONES, 8, 0x200, 8, ONES},                                   // unknown: all ones
        {0x0D0, ONES, 8, 0x0D0, 8, 0xFFFFFFFFC0FFFCFFULL},                  // credits, match, PID, LPID
        {0x0D4, 0x12345678, 4, 0x0D0, 8, 0xFFFFFFFF00345478ULL},            // low half only
        {0x100, ONES, 8, 0x100, 8, 0xC00003FFFFFFF0FFULL},                  // spill-queue address
        {0x108, ONES, 8, 0x108, 8, 0xFFFFFFFFC000C000ULL},                  // spill-queue pointer
        {0x1E8, ONES, 8, 0x1E8, 8, 0xC001C0FF00000FFCULL},                  // per-kind register
        {0x3078, ONES, 8, 0x3078, 8, 0x0000FFFFFFFFFFFFULL},                // counter 15
        {0x098, ONES, 8, 0x098, 8, 0},                                      // unknown for writes, reads 0
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(write(c.write_at, c.value, c.size)) << std::hex << c.write_at;
        EXPECT_EQ(read(c.read_at, c.read_size), c.expect) << std::hex << c.write_at << " -> " << c.read_at;
    }
}

TEST_F(PbicRegisters, ClearOnBit63AndTheCounterControl)
{
    pbic->regs[0x090 / 8] = 0x55;
    EXPECT_TRUE(write(0x090, 0x8000000000000000ULL));
    EXPECT_EQ(read(0x090), 0u);
    for (int i = 0; i < 16; i++)
        pbic->regs[0x3000 / 8 + i] = 7;
    EXPECT_TRUE(write(0x080, 0x8000800000000000ULL));
    EXPECT_EQ(pbic->pmu_state[0], 2); // counting, cleared
    EXPECT_EQ(read(0x3000), 0u);
    for (int i = 1; i < 16; i++) {
        EXPECT_EQ(pbic->pmu_state[i], 1) << i; // frozen, kept
        EXPECT_EQ(read(0x3000 + 8 * i), 7u) << i;
    }
    // The event selects come from the written bytes, most significant first.
    EXPECT_TRUE(write(0x078, 0x0102030405060708ULL));
    EXPECT_EQ(pbic->pmu_event_select[8], 1);
    EXPECT_EQ(pbic->pmu_event_select[15], 8);
    EXPECT_TRUE(write(0x070, 0x2A00000000000000ULL));
    PBIC_PMU_INCREAMENT(pbic, 0x2A);
    EXPECT_EQ(read(0x3000), 1u);
}

TEST_F(PbicRegisters, OnlyAlignedFourAndEightByteAccesses)
{
    uint64_t value = 0x77;
    EXPECT_FALSE(read(0x0C4, &value, 8));
    EXPECT_EQ(value, 0x77u);
    EXPECT_FALSE(read(0x0C2, &value, 4));
    EXPECT_FALSE(read(0x0C0, &value, 2));
    EXPECT_FALSE(write(0x0C4, 0, 8));
    EXPECT_EQ(PBIC_reg_count(), 17);
}

} // namespace
