// The chip's SCOM register sets through the XSCOM dispatch (write masks, owned indexes), the
// memory-controller records and the dirty-address table check.
#include <gtest/gtest.h>

#include "coproc/nest/mc_scom_regs.h"
#include "coproc/nest/xscom.h"
#include "coproc_fixture.h"
#include "mmu/data_path_hooks.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// With every bit written, the value read back is exactly the register's write mask.
constexpr uint64_t ONES = ~0ULL;
// Other controllers sit 0x100 per MC and 0x80 per MCS above this, with the register index in the
// low bits: 0x38D = 3 * 0x100 + 0x80 + 0x0D is MC 3, MCS 1, index 0x0D.
constexpr uint32_t MC0 = 0x2011800; // MC 0, MCS 0

// GoogleTest builds a new fixture object for each test, so each starts with its own machine and a
// newly created window, and register values or controller records from one test cannot reach the
// next.
class ScomSets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_EQ(xscom_create(m.chip, 0x800000000ULL), 1);
        window = m.chip->xscom;
    }
    // The parameter is a copy, so the address handed to xscom_access is that of a local and the
    // caller's value cannot change.
    bool write(uint32_t scom, uint64_t value) { return xscom_access(window, scom, &value, true) != 0; }
    bool read(uint32_t scom, uint64_t *value) { return xscom_access(window, scom, value, false) != 0; }
    // Two processors are needed because DirtyTableCheck also looks up the table from core 1.
    CoprocMachine m{[](BuiltMachine &b) { b.set("cpus", "2"); }};
    XSCOM_s *window = nullptr;
};

TEST_F(ScomSets, WriteMasks)
{
    // Two writes per register tell replacing from accumulating: MC 0x0D takes ONES, then 0, and
    // must read 0. With ONES twice it reads 0xFFFFFFF000000000, so just the top 28 bits can be
    // stored.
    const struct {
        uint32_t scom;
        uint64_t first, second;
        uint64_t expect;
        const char *what;
    } cases[] = {
        {0x2013040, ONES, ONES, 0x200, "NX 0x040"},
        {0x2013047, ONES, ONES, 0, "NX 0x047 takes nothing"},
        {0x2013810, ONES, ONES, ONES, "NX 0x810"},
        {0x2013053, ONES, ONES, 0x8FFFFFFF80FFFFFFULL, "NX 0x053"},
        {MC0 + 0x0D, ONES, ONES, 0xFFFFFFF000000000ULL, "MC 0x0D"},
        {MC0 + 0x0D, ONES, 0, 0, "MC 0x0D keeps no old bits"},
        {MC0 + 0x13, ONES, ONES, 0xFFFF000000000000ULL, "MC consumer mask of chip 5"},
        {0x2012045, ONES, ONES, 0xF800000000000000ULL, "PHB 0 +0x45"},
        {0x2012845, ONES, ONES, 0xF800000000000000ULL, "PHB 2 +0x45"},
        {0x2012445, 0, 0, 0, "PHB 1 +0x45 written 0"},
        {0x9013C03, ONES, ONES, 0x8000000000000000ULL, "PCIe 0 +3"},
        {0x9013C43, ONES, ONES, 0x8000000000000000ULL, "PCIe 1 +3"},
        {0x9013C82, ONES, ONES, ONES, "PCIe 2 +2"},
        {0x901240B, ONES, ONES, 0xFFFFFFFFFC000000ULL, "PCIe bottom 0x40B"},
        {0x20109CA, ONES, ONES, 0xFFFFFFFE00000000ULL, "ICP 0x9CA"},
        {0x20109C5, ONES, ONES, 0xFFFFFFFFFC000000ULL, "ICP 0x9C5"},
        {0x2013153, ONES, ONES, ONES, "AS 0x153"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(write(c.scom, c.first)) << c.what;
        EXPECT_TRUE(write(c.scom, c.second)) << c.what;
        // No case expects 0x5A5A, so a read that reports success without storing a value is
        // caught, even where 0 is expected.
        uint64_t value = 0x5A5A;
        EXPECT_TRUE(read(c.scom, &value)) << c.what;
        EXPECT_EQ(value, c.expect) << c.what;
    }
    // Indexes a set does not own fail, also inside a set's page.
    for (uint32_t scom : {0x2013041u, 0x2013800u + 0x80A, 0x2012046u, 0x9013C05u, 0x20109C6u, MC0 + 0x14})
        EXPECT_FALSE(write(scom, 1)) << std::hex << scom;
}

TEST_F(ScomSets, AReadCreatesTheMemoryControllerRecord)
{
    EXPECT_EQ(m.chip->mc_scom_list, nullptr);
    // Starting from 7 shows that the 0 checked below came from the read.
    uint64_t value = 7;
    EXPECT_TRUE(read(MC0 + 0x119, &value)); // MC 1, MCS 0, index 0x19
    EXPECT_EQ(value, 0u);
    ASSERT_NE(m.chip->mc_scom_list, nullptr);
    EXPECT_STREQ(m.chip->mc_scom_list->name, "mcm0.MC1.MCS0");
    EXPECT_TRUE(read(MC0 + 0x38D, &value)); // MC 3, MCS 1
    EXPECT_STREQ(m.chip->mc_scom_list->name, "mcm0.MC3.MCS1");
    EXPECT_TRUE(read(MC0 + 0x0D, &value));
    EXPECT_STREQ(m.chip->mc_scom_list->name, "mcm0.MC0.MCS0");
    // New records go to the head of the list. After the reads of MC 1, MC 3 and MC 0 the order is
    // MC0, MC3, MC1, so MC 1 is two links on.
    EXPECT_EQ(mc_scom_find(m.chip, 1, 0), m.chip->mc_scom_list->next->next);
}

TEST_F(ScomSets, DirtyTableCheck)
{
    ThreadState *core0 = m.thread;
    ThreadState *core1 = GenericMachine__Processor(m.machine, 1)->threads;
    ASSERT_NE(core1, nullptr);
    // Table base 0x1000000000: the range is 0x1000000 .. 0x1FFFFFF (size index 0).
    EXPECT_TRUE(write(MC0 + 0x0D, 0x0000001000000000ULL));
    // Writing the base leaves the check off; it takes the top bit of register 0x19 to turn it on
    // for this chip.
    EXPECT_EQ(m.chip->mc_dirty_check_enabled, 0);
    EXPECT_EQ(mc_dirty_table_hit(core0, 0x1000000), nullptr); // not enabled yet
    EXPECT_TRUE(write(MC0 + 0x19, 0x8000000000000000ULL));
    EXPECT_EQ(m.chip->mc_dirty_check_enabled, 1);
    // A hit returns the controller's record itself, so the cases below compare pointers with this
    // one.
    mc_scom_registers_s *table = mc_scom_find(m.chip, 0, 0);
    const struct {
        ThreadState *thread;
        uint64_t pa;
        uint64_t own_store;
        bool hit;
        const char *why;
    } cases[] = {
        {core0, 0x1000000, 0, true, "first byte"},
        {core0, 0x1FFFFFF, 0, true, "last byte"},
        {core0, 0x0FFFFFF, 0, false, "below"},
        {core0, 0x2000000, 0, false, "above"},
        {core0, 0x1000040, 0x1000040, false, "the thread's own dirty-table store"},
        {core1, 0x1000000, 0, true, "core 1 before it is a consumer"},
    };
    for (const auto &c : cases) {
        // The lookup excuses an address that the thread itself has recorded here: 0x1000040 lies
        // in the range but gives no hit when own_store is the same address. It is set back to 0 so
        // that the later lookups are not excused.
        c.thread->ha_table_address = c.own_store;
        EXPECT_EQ(mc_dirty_table_hit(c.thread, c.pa), c.hit ? table : nullptr) << c.why;
        c.thread->ha_table_address = 0;
    }
    EXPECT_TRUE(write(MC0 + 0x0E, 0x8000000000000000ULL)); // core 1 of chip 0 consumes the table
    EXPECT_EQ(mc_dirty_table_hit(core1, 0x1000000), nullptr);
    // Core 0 has no consumer bit (see CoresOfAChip), so the write that exempts core 1 leaves it
    // hitting.
    EXPECT_EQ(mc_dirty_table_hit(core0, 0x1000000), table);
    // A control register enabling another chip only turns the check off for this one.
    EXPECT_TRUE(write(MC0 + 0x19, 0x4000000000000000ULL));
    EXPECT_EQ(m.chip->mc_dirty_check_enabled, 0);
    EXPECT_EQ(mc_dirty_table_hit(core0, 0x1000000), nullptr);
}

TEST_F(ScomSets, AnInvalidTableSizeIsAFatalErrorAndNoHit)
{
    EXPECT_TRUE(write(MC0 + 0x0D, 0));
    // The 5 shifted by 55 goes into the table size field, next to the enable bit. With base 0,
    // address 0x10 is just above the table's start, so the null result comes from the size and not
    // from an address below the range.
    EXPECT_TRUE(write(MC0 + 0x19, 0x8000000000000000ULL | 5ULL << 55));
    SinkCapture sink;
    EXPECT_EQ(mc_dirty_table_hit(m.thread, 0x10), nullptr);
    EXPECT_NE(sink.text().find("HA Table Size value is invalid for mcm0.MC0.MCS0"), std::string::npos);
    // The stop state is shared by the whole process, so it is reset here to keep a stop raised by
    // the error out of later tests.
    Start_The_Simulation();
}

TEST(ScomConsumerBits, CoresOfAChip)
{
    // Cores 1 and 6 shift the top bit by core - 1, while 7, 9 and 14 shift it by core - 3: core 6
    // gives 5, core 7 gives 4 and core 9 gives 6. Cores 0, 15 and 40 have no bit, which the
    // function reports as 0.
    const struct {
        uint32_t core;
        uint64_t bit;
    } cases[] = {
        {0, 0},
        {1, 0x8000000000000000ULL},
        {6, 0x8000000000000000ULL >> 5},
        {7, 0x8000000000000000ULL >> 4},
        {9, 0x8000000000000000ULL >> 6},
        {14, 0x8000000000000000ULL >> 11},
        {15, 0},
        {40, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mc_consumer_bit(c.core), c.bit) << c.core;
}

} // namespace
