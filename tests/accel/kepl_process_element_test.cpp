// Process elements: the programming mode, the SIZE table, the fetch from guest memory with its
// fault registers, the register loading of dedicated and AFU-directed slices, and the software
// command/status word.
#include <gtest/gtest.h>

#include <string>

#include "accel/kepl_trace.h"
#include "accel_fixture.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// The first address without memory behind it. Tests place accesses on or across it to make a read
// or an update fail.
constexpr uint64_t RAM_END = 0x20000000; // 512 MB
constexpr uint64_t DSISR_READ_FAULT = 0x0800000000000000ULL;

// Every test gets its own machine with slice 0 attached. Tests write the slice registers directly
// through unit and then call the unit's methods, so a test must set the mode or area register
// before a call that depends on it.
class ProcessElements : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create());
        ASSERT_TRUE(m.attach(0));
        unit = m.unit(1);
    }
    void TearDown() override { Start_The_Simulation(); }
    // Replaces the whole register, so its low word becomes 0. Other bits have to be ORed in after
    // this call, not before.
    void set_pm(uint64_t pm) { unit->p1[0].PSL_SCNTL_An = pm << 32; }
    // Element words i = 0x1000 + i, as 16 big-endian doublewords at address.
    void store_element(uint64_t address)
    {
        // The even-numbered word goes in the upper half: doubleword 1 holds 0x1002 and 0x1003. The
        // 16 doublewords make 32 words, or 128 bytes.
        for (uint32_t i = 0; i < 16; i++)
            m.store(address + 8 * i, ((uint64_t)(0x1000 + 2 * i) << 32) | (0x1000 + 2 * i + 1));
    }
    // The value expected from words i and i + 1. An odd i is allowed and straddles two stored
    // doublewords: pair(9) is 0x000010090000100A.
    static uint64_t pair(uint32_t i) { return ((uint64_t)(0x1000 + i) << 32) | (0x1000 + i + 1); }
    AccelMachine m;
    KEPL *unit = nullptr;
};

TEST_F(ProcessElements, SizeCodesGiveElementCounts)
{
    // The nonzero counts equal ((size + 1) * 512 - 96) / 17 rounded down: code 3 gives 1952 / 17 =
    // 114. Codes that are not one less than a power of two, such as 2, 16 and 254, give 0.
    struct Case {
        uint64_t size;
        uint32_t elements;
    } cases[] = {{0, 24},    {1, 54},     {3, 114},    {7, 235}, {15, 476}, {31, 958},
                 {63, 1921}, {127, 3849}, {255, 7704}, {2, 0},   {16, 0},   {254, 0}};
    for (const Case &c : cases) {
        // The code sits above the low four bits and the valid flag is bit 0. Even code 255 reaches
        // only 0xFF0, clear of the area address.
        unit->p1[0].PSL_SPAP_An = 0x40000 | c.size << 4 | 1;
        EXPECT_EQ(unit->get_psl_spap_pes(0), c.elements) << c.size;
    }
    unit->p1[0].PSL_SPAP_An = 0x40000;
    EXPECT_EQ(unit->check_psl_spap_v(0), 0);
    unit->p1[0].PSL_SPAP_An = 0x40001;
    EXPECT_EQ(unit->check_psl_spap_v(0), 1);
}

TEST_F(ProcessElements, ProgrammingModes)
{
    // The mode is matched as a whole number, not bit by bit: 3 is neither dedicated although 1 and
    // 2 are, and 5 is not directed although it contains 4. 0x8001 shows that a high bit is not
    // masked away.
    struct Case {
        uint64_t pm;
        int dedicated;
        int directed;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 1}, {5, 0, 0}, {0x8001, 0, 0}};
    for (const Case &c : cases) {
        set_pm(c.pm);
        EXPECT_EQ(unit->check_AFUDEDMode(0), c.dedicated) << c.pm;
        EXPECT_EQ(unit->check_AFUDIRMode(0), c.directed) << c.pm;
    }
    unit->p1[0].PSL_SCNTL_An = 0x80000000; // bit 32, just below the PM field
    EXPECT_EQ(unit->check_AFUDEDMode(0), 0);
    unit->p1[0].PSL_SR_An = 0x20;
    EXPECT_EQ(unit->check_LEMode(0), 1);
    unit->p1[0].PSL_SR_An = 0x8000000000000000;
    EXPECT_EQ(unit->check_LEMode(0), 0);
}

TEST_F(ProcessElements, DedicatedSliceLoadsItsRegistersFromTheElement)
{
    store_element(0x10000);
    ASSERT_EQ(unit->fetch_Process_Element(0, 0, 0, 0x10000), 1);
    for (uint32_t i = 0; i < 32; i++)
        ASSERT_EQ(unit->process_elements[0][i], 0x1000 + i) << i;
    set_pm(1);
    unit->p1[0].PSL_SCNTL_An |= 0x77; // kept: loading does not touch PSL_SCNTL_An
    unit->current_afu->populate_process_element_registers(0, 0);
    const KEPL_Priv1Slice &r1 = unit->p1[0];
    const KEPL_Priv2Slice &r2 = unit->p2[0];
    EXPECT_EQ(r1.PSL_SR_An, pair(0));
    EXPECT_EQ(r1.PSL_SPOFFSET_An, pair(2));
    EXPECT_EQ(r1.PSL_SDR_An, pair(4));
    EXPECT_EQ(r1.HAURP_An, pair(6));
    // A single word, so the doubleword register after it starts at the odd word 9.
    EXPECT_EQ(r1.PSL_CtxTime_An, 0x1008u);
    EXPECT_EQ(r1.PSL_IVTE_Offset_An, pair(9));
    EXPECT_EQ(r1.PSL_IVTE_Limit_An, pair(11));
    EXPECT_EQ(r1.PSL_LPID_An, 0x100Eu);
    EXPECT_EQ(r2.PSL_PID_TID_An, pair(14));
    EXPECT_EQ(r2.CSRP_An, pair(16));
    EXPECT_EQ(r2.AURP0_An, pair(18));
    EXPECT_EQ(r2.AURP1_An, pair(20));
    EXPECT_EQ(r2.SSTP0_An, pair(22));
    EXPECT_EQ(r2.SSTP1_An, pair(24));
    EXPECT_EQ(r2.PSL_AMR_An, pair(26));
    EXPECT_EQ(r2.PSL_WED_An, pair(29));
    EXPECT_EQ(r1.PSL_SCNTL_An & 0xFF, 0x77u);
}

TEST_F(ProcessElements, DirectedSliceLoadsOnlyTheWorkElement)
{
    store_element(0x10000);
    ASSERT_EQ(unit->fetch_Process_Element(0, 0, 0, 0x10000), 1);
    set_pm(4);
    // A marker that differs from the element's words 0 and 1, so an unwanted load would show.
    unit->p1[0].PSL_SR_An = 0x55;
    unit->current_afu->populate_process_element_registers(0, 0);
    EXPECT_EQ(unit->p2[0].PSL_WED_An, pair(29));
    EXPECT_EQ(unit->p1[0].PSL_SR_An, 0x55u);
    EXPECT_EQ(unit->p2[0].CSRP_An, 0u);
    EXPECT_EQ(unit->p1[0].PSL_LPID_An, 0u);
}

TEST_F(ProcessElements, FetchFailingAtDoublewordFiveKeepsWhatWasRead)
{
    // Five doublewords fit below the end of memory, and the sixth read falls exactly on RAM_END.
    const uint64_t address = RAM_END - 5 * 8;
    for (uint32_t i = 0; i < 5; i++)
        m.store(address + 8 * i, ((uint64_t)(0x1000 + 2 * i) << 32) | (0x1000 + 2 * i + 1));
    // The filler tells words that were never reached from words that were loaded or cleared.
    for (uint32_t &word : unit->process_elements[3])
        word = 0xEEEEEEEE;
    EXPECT_EQ(unit->fetch_Process_Element(0, 3, 0, address), 0);
    // Five good doublewords fill words 0 to 9; the failure neither undoes them nor clears the
    // rest.
    for (uint32_t i = 0; i < 32; i++)
        EXPECT_EQ(unit->process_elements[3][i], i < 10 ? 0x1000 + i : 0xEEEEEEEE) << i;
    // The address is 0x1FFFFFD8, so the register holds 0x1FFFFFDD, while the failing read was at
    // 0x20000000.
    EXPECT_EQ(unit->p2[0].PSL_DAR_An, address + 5) << "the doubleword index, not its byte offset";
    EXPECT_EQ(unit->p2[0].PSL_DSISR_An, DSISR_READ_FAULT);
}

TEST_F(ProcessElements, SoftwareCommandStatusWord)
{
    // 3456 is 24 elements of 128 bytes plus 384, or 0xD80, which gives the 0x40D80 seen in the
    // trace texts.
    const uint64_t area = 0x40000, word_at = area + 3456; // SIZE 0: 24 elements
    // The write call is given no address and finds the word through this register, whereas the
    // read call is handed the address.
    unit->p1[0].PSL_SPAP_An = area | 1;
    // The top 16 bits are the command, the next 16 the status. The low 32 bits are a pattern that
    // must survive the status update.
    m.store(word_at, 0x0005000012345678);
    SinkCapture sink;
    {
        DebugLevel on(KEPL_DBG, 1);
        EXPECT_EQ(unit->read_SoftwareCmdStatus(0, 24, word_at), 0x0005000012345678u);
        EXPECT_EQ(unit->write_SoftwareCmdStatus(0, 5), 1);
    }
    EXPECT_EQ(m.load(word_at), 0x0005000512345678u);
    const std::string all = sink.text();
    for (const char *text : {
             "Software Command / Status Field - Addr: 0x0000000000040D80 Value: 0x0005000012345678",
             "Directed Command is - Add Element.",
             "Read of Software Status Field - Operation Pending...",
             "Update Software Status Field - PSL Ack of Added PE.",
             "Writing Software Command / Status memory location: addr:0x0000000000040D80 size:8 "
             "value:0x0005000512345678",
             "Write to Software Command / Status memory location successfull",
         })
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;

    // A word of 0 (no command, operation pending) is updated like any other.
    m.store(word_at, 0);
    EXPECT_EQ(unit->write_SoftwareCmdStatus(0, 2), 1);
    EXPECT_EQ(m.load(word_at), 0x0000000200000000u);
    // Status 7 is refused with 0, and the word keeps the status 2 written before.
    EXPECT_EQ(unit->write_SoftwareCmdStatus(0, 7), 0);
    EXPECT_EQ(m.load(word_at), 0x0000000200000000u);

    // An unreadable word: 0 and the fault registers.
    EXPECT_EQ(unit->read_SoftwareCmdStatus(0, 24, RAM_END + 8), 0u);
    // Here the register holds the exact address of the word, with no index added.
    EXPECT_EQ(unit->p2[0].PSL_DAR_An, RAM_END + 8);
    EXPECT_EQ(unit->p2[0].PSL_DSISR_An, DSISR_READ_FAULT);
    unit->p1[0].PSL_SPAP_An = RAM_END | 1; // SIZE 0: the word lies at RAM_END + 3456
    EXPECT_EQ(unit->write_SoftwareCmdStatus(0, 4), 0);
}

TEST_F(ProcessElements, StatusTextsOfCommandsAndStatuses)
{
    // The word is passed by address, so this test needs no area in PSL_SPAP_An.
    const uint64_t at = 0x50000;
    struct Case {
        uint64_t word;
        const char *command;
        const char *status;
    } cases[] = {
        {0x0000000000000000, "Read of Directed Command is - No Command...", "Operation Pending..."},
        {0x0001000100000000, "Directed Command is - Terminate Element.", "PE has been Suspended."},
        {0x0002000200000000, "Directed Command is - Remove Element.", "Remove PE from LL."},
        {0x0004000400000000, "Directed Command is - Resume Element.", "PE has been Resumed."},
        {0x0006000600000000, "Directed Command is - Update Element.", "PSL Ack of Updated PE."},
        {0x0009000900000000, "Directed Command is - Not a valid command: 0x0000000000000009",
         "Not a valid status: 0x0000000000000009"},
    };
    for (const Case &c : cases) {
        m.store(at, c.word);
        // A new capture for each case keeps texts of an earlier word from satisfying a later
        // search.
        SinkCapture sink;
        DebugLevel on(KEPL_DBG, 1);
        unit->read_SoftwareCmdStatus(0, 24, at);
        EXPECT_NE(sink.text().find(c.command), std::string::npos) << sink.text();
        EXPECT_NE(sink.text().find(std::string("Read of Software Status Field - ") + c.status),
                  std::string::npos)
            << sink.text();
    }
    set_pm(4);
    EXPECT_EQ(unit->process_LLCmd(0), 0);
    set_pm(1);
    EXPECT_EQ(unit->process_LLCmd(0), 0);
}

} // namespace
