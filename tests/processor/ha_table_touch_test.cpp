/*
 * Checks the messages reported when a core touches the table of dirty addresses without being set
 * up as a consumer. Two places must both hold the core's bit for its chip: the core's own EX
 * registers and the memory controller's record. Each test builds these by hand, calls
 * ha_table_touch and compares the captured text exactly, so an extra or reordered message fails
 * too. A line that is being flushed ends the check first, then a chip number above 5 does, and
 * only after that are the consumer bits looked at.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "coproc/nest/mc_scom_regs.h"
#include "mmu/ha_dirty_table.h"
#include "mmu/ha_table_touch.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/spr/scom_blocks.h"
#include "support/sink_capture.h"

namespace
{

// The "0:3" here is the core's name and "mcm0.MC1.MCS0" below is the record's name, both set by
// the fixture, so the three have to change together.
const std::string EX_ERROR = "FATAL ERROR: CPU 0:3 not configured as an HA Consumer in EX SCOM register but "
                             "accessed Dirty Address Table\n";
const std::string TABLE_ERROR = "FATAL ERROR: CPU 0:3 not configured as an HA Consumer in mcm0.MC1.MCS0 SCOM "
                                "register but accessed Dirty Address Table\n";

// Core 3 of a chip, one thread, and a memory controller's record; the consumer bit of core 3 is
// 0x1000000000000000.
class HaTableTouch : public ::testing::Test
{
  protected:
    // Core numbers count from the most significant bit, so core 3 is the top bit moved down by
    // three.
    static constexpr uint64_t CORE3 = 0x8000000000000000ULL >> 3;

    void SetUp() override
    {
        core.name = name;
        core.number_in_chip = 3;
        core.mcm = &chip;
        core.ex_scom_regs = &ex;
        thread.processor = &core;
        thread.mcm = &chip;
        snprintf(table.name, sizeof table.name, "mcm0.MC1.MCS0");
    }
    // A missing bit is written as all the other bits set, so code that tested another core's bit,
    // or just a nonzero word, would miss the expected error.
    void consumer(int on_chip, bool in_ex, bool in_table)
    {
        ex.regs[EX_SCOM_HA_CONSUMER_0 + on_chip] = in_ex ? CORE3 : ~CORE3;
        table.consumer_mask[on_chip] = in_table ? CORE3 : ~CORE3;
    }

    char name[8] = "0:3";
    MCM chip{};
    ProcessorState core{};
    ThreadState thread{};
    ex_scom_registers_s ex{};
    mc_scom_registers_s table{};
    ha_dirty_table_entry_s busy{};
};

TEST_F(HaTableTouch, ReportsEachMissingConsumerBitOfTheChip)
{
    const struct {
        int chip;
        bool in_ex;
        bool in_table;
        std::string messages;
    } cases[] = {
        {0, true, true, ""},
        {0, false, true, EX_ERROR},
        {0, true, false, TABLE_ERROR},
        {0, false, false, EX_ERROR + TABLE_ERROR}, // the EX error does not end the check
        {5, true, true, ""},
        {5, false, false, EX_ERROR + TABLE_ERROR},
    };
    for (const auto &c : cases) {
        chip.number = c.chip;
        // Both sets of masks are cleared so that no word from the previous case remains.
        ex = {};
        table.consumer_mask[0] = table.consumer_mask[5] = 0;
        consumer(c.chip, c.in_ex, c.in_table);
        // The words of other chips grant nothing.
        consumer(c.chip == 0 ? 5 : 0, true, true);
        SinkCapture sink;
        ha_table_touch(&thread, 0x5000, &table);
        EXPECT_EQ(sink.text(), c.messages)
            << "chip " << c.chip << " ex " << c.in_ex << " table " << c.in_table;
    }
}

TEST_F(HaTableTouch, ChipsAboveFiveOnlyReportTheLimit)
{
    for (int number : {6, 7}) {
        chip.number = number;
        SinkCapture sink;
        ha_table_touch(&thread, 0x5000, &table);
        EXPECT_EQ(sink.text(), "FATAL ERROR: HA not supported for more than 6 MCMs\n") << number;
    }
}

TEST_F(HaTableTouch, ALineBeingFlushedIsNotChecked)
{
    chip.number = 0;                           // no consumer bit anywhere
    // The entry and the access below differ above bit 52 (0x12 against 0x34) and in the low bits
    // (8 against 0x58), so the match rests on the address bits between them.
    busy.word = (0x12ULL << 52) | 0x40000 | 8; // an entry for line 0x40000
    busy.busy = 1;
    chip.ha_dirty_table = &busy;
    {
        SinkCapture sink;
        ha_table_touch(&thread, (0x34ULL << 52) | 0x40058, &table); // same line, other LPID and flag bits
        EXPECT_EQ(sink.text(), "");
    }
    {
        SinkCapture sink;
        // Chip 9 would otherwise report the limit, so the empty text shows which check runs first.
        chip.number = 9;
        ha_table_touch(&thread, 0x40000, &table); // the flush answer comes before the chip limit
        EXPECT_EQ(sink.text(), "");
    }
    // Only the busy flag changes; the same entry for the same line no longer excuses the access.
    busy.busy = 0; // written out already: the access is checked
    chip.number = 0;
    SinkCapture sink;
    ha_table_touch(&thread, 0x40000, &table);
    EXPECT_EQ(sink.text(), EX_ERROR + TABLE_ERROR);
    chip.ha_dirty_table = nullptr;
}

} // namespace
