// The privileged windows: the register tables with their write masks, the unmodelled and reserved
// areas, unattached and invalid slices, the side effects of PSL_SPAP_An and PSL_LLCMD_An, the
// sticky PSL_TFC_An, the PSL_PEHANDLE_An/PSL_IVTE_An switch and the memory-copy class's write.
#include <gtest/gtest.h>

#include <string>

#include "accel/kepl_trace.h"
#include "accel_fixture.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// Writes and reads both privileged windows of a unit by offset and compares the result with the
// register fields and the trace text. Writing all ones makes the value read back equal to the
// register's write mask, and zero where nothing is kept. In the privileged-1 window the slice
// blocks start at 0x10000 and are 0x100 apart; in the privileged-2 window they are 0x10000 apart
// from offset 0. Fields are also read directly, because a zero answer alone does not tell a
// dropped write from a hidden register.
constexpr uint64_t ALL = ~0ULL;

// Unit 2 with slices 0 and 1 attached (unit 1 only ever holds the chip's first AFU, slice 0).
class TwoSlices : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create());
        ASSERT_TRUE(m.create());
        // Three attachments are needed for two slices: the first AFU goes to unit 1, and the next
        // two become slices 0 and 1 of unit 2.
        ASSERT_TRUE(m.attach(0));
        ASSERT_TRUE(m.attach(0));
        ASSERT_TRUE(m.attach(1));
        unit = m.unit(2);
    }
    void TearDown() override { Start_The_Simulation(); }
    // back starts as 0xBAD, so a read that succeeds without delivering a value cannot pass for a
    // location that reads zero.
    uint64_t write_read_p1(uint64_t offset, uint64_t value)
    {
        EXPECT_TRUE(m.p1_write(offset, value, 8, 2));
        uint64_t back = 0xBAD;
        EXPECT_TRUE(m.p1_read(offset, &back, 8, 2));
        return back;
    }
    uint64_t write_read_p2(uint64_t offset, uint64_t value)
    {
        EXPECT_TRUE(m.p2_write(offset, value, 8, 2));
        uint64_t back = 0xBAD;
        EXPECT_TRUE(m.p2_read(offset, &back, 8, 2));
        return back;
    }
    AccelMachine m;
    KEPL *unit = nullptr;
};

TEST_F(TwoSlices, Priv1RegistersKeepTheirMaskedBitsAndUnmodelledAreasReadZero)
{
    // A non-zero value planted behind the implementation area. The window must read 0 there and
    // the later write of all ones must leave the 5 in place.
    unit->PSL_TIMEBASE = 5;
    struct Case {
        uint64_t offset;
        uint64_t back;
    } cases[] = {
        {0x00000, 0x00FF00FF00000000}, // PSL_CtxTime
        {0x00020, 0x0000000D00000001}, // PSL_CONTROL
        {0x00088, 0xFFFFFFFFFF000003}, // PSL_SLBIE
        {0x00100, ALL},                // PSL_FIR1: read-only by name, stored all the same
        {0x00108, 0xDFF000FF00000000}, // PSL_FIR2
        {0x00028, 0},                  // reserved
        {0x000B8, 0},                  // reserved
        {0x00110, 0},                  // implementation area hides PSL_TIMEBASE
        {0x00120, 0},                  // ... and PSL_DEBUG
        {0x07EF8, 0},                  // last doubleword of the implementation area
        {0x07F00, 0},                  // MSI-X area
        {0x0FFF8, 0},                  // MSI-X area
        {0x10000, 0xD000000000007BB3}, // PSL_SR_An, slice 0
        {0x10100, 0xD000000000007BB3}, // PSL_SR_An, slice 1
        {0x10040, 0},                  // reserved in a slice block
        {0x10088, 0x0FFFFFFFFFFFFFF1}, // PSL_SPAP_An, SIZE 255
        {0x10090, 0xFFFF00000000FFFF}, // PSL_LLCMD_An
        {0x101E0, 0xF00FCFFFFC000000}, // PSL_RXCTL_An
        {0x100E8, 0},                  // slice 0's implementation tail
        {0x101E8, ALL},                // PSL_TRACERD_SLICE_An of slice 1
        {0x100F0, 0},                  // slice 0's implementation tail
        {0x101F0, 0},                  // reserved in slice 1
        {0x102A0, 0},                  // PSL_SCNTL_An of unattached slice 2
        {0x103A0, 0},                  // PSL_SCNTL_An of unattached slice 3
    };
    // Each offset is read straight after its own write, so a row does not depend on what later
    // rows store.
    for (const Case &c : cases)
        EXPECT_EQ(write_read_p1(c.offset, ALL), c.back) << std::hex << c.offset;
    EXPECT_EQ(unit->PSL_TIMEBASE, 5u);
    // Offset 0xE8 is hidden in slice 0 but a real register in slice 1, so only slice 1 may have
    // kept the all-ones write.
    EXPECT_EQ(unit->p1[0].PSL_TRACERD_SLICE_An, 0u);
    // The write to an unattached slice was dropped, not stored and then masked on reading.
    EXPECT_EQ(unit->p1[2].PSL_SCNTL_An, 0u);
    EXPECT_EQ(unit->p1[0].PSL_SR_An, 0xD000000000007BB3u);
}

TEST_F(TwoSlices, Priv1WordAccessesAndInvalidSlices)
{
    ASSERT_TRUE(m.p1_write(0x10000, 0xD000000000000001, 8, 2));
    uint64_t value = 0xBAD;
    EXPECT_TRUE(m.p1_read(0x10004, &value, 4, 2));
    EXPECT_EQ(value, 0u) << "offset+4 of a register is a reserved location";
    EXPECT_TRUE(m.p1_read(0x10000, &value, 4, 2));
    EXPECT_EQ(value, 0xD000000000000001u) << "a word access at the register reads all of it";
    // The upper half of a register has no storage of its own, so this write succeeds but must not
    // clear any part of PSL_SR_An.
    ASSERT_TRUE(m.p1_write(0x10004, 0, 4, 2));
    EXPECT_EQ(unit->p1[0].PSL_SR_An, 0xD000000000000001u);

    // The slice number is (offset - 0x10000) / 0x100: 0x10400 gives 4, the first invalid slice,
    // and 0x1FFF8 gives 255, the last one in the window.
    for (uint64_t offset : {0x10400ULL, 0x1FFF8ULL}) {
        SinkCapture sink;
        value = 0xBAD;
        EXPECT_FALSE(m.p1_read(offset, &value, 8, 2));
        // A refused read leaves the caller's variable alone.
        EXPECT_EQ(value, 0xBADu);
        EXPECT_FALSE(m.p1_write(offset, ALL, 8, 2));
        EXPECT_NE(sink.text().find(offset == 0x10400 ? "FATAL ERROR: KEPL: Invalid slice 4!"
                                                     : "Invalid slice 255!"),
                  std::string::npos)
            << sink.text();
        Start_The_Simulation();
    }
}

TEST_F(TwoSlices, Priv1SpapSizeCheckAndLowLevelCommand)
{
    {
        SinkCapture sink;
        DebugLevel on(KEPL_DBG, 1);
        // SIZE sits in bits 4 to 11 of the value: 0x0F1 holds 15 with V set, while 0x021 in the
        // next block holds 2.
        ASSERT_TRUE(m.p1_write(0x10088, 0x12340F1, 8, 2)); // SIZE 15, V
        EXPECT_NE(sink.text().find("KEPL: Process Elements specified by PSL_SPAP[SIZE]: 476"),
                  std::string::npos)
            << sink.text();
        EXPECT_EQ(sink.text().find("FATAL"), std::string::npos);
    }
    {
        SinkCapture sink;
        // The access itself still returns true; the illegal size shows only in the error text.
        ASSERT_TRUE(m.p1_write(0x10088, 0x1234021, 8, 2)); // SIZE 2 is not in the table
        EXPECT_NE(
            sink.text().find("FATAL ERROR: KEPL: Illegal PSL_SPAP[Size]!!!; see VEMO 0.11 spec. page 98."),
            std::string::npos)
            << sink.text();
        EXPECT_EQ(unit->p1[0].PSL_SPAP_An, 0x1234021u) << "the value stays stored";
        Start_The_Simulation();
    }
    SinkCapture sink;
    DebugLevel mmio(KEPL_DBG_MMIO, 1), support(KEPL_DBG_REG_SUPPORT, 1);
    // PSL_SCNTL_An has not been written in this test, so the low-level command is refused. That is
    // only traced, and the register write still succeeds.
    ASSERT_TRUE(m.p1_write(0x10090, 0x0005000000000000, 8, 2));
    ASSERT_TRUE(m.p1_write(0x10100, ALL, 8, 2));
    ASSERT_TRUE(m.p1_write(0x00100, 1, 8, 2));
    uint64_t value = 0;
    ASSERT_TRUE(m.p1_read(0x10108, &value, 8, 2));
    ASSERT_TRUE(m.p1_read(0x00028, &value, 8, 2));
    // One copy of the whole trace, searched for each text separately, so the order of the messages
    // is not checked here.
    const std::string all = sink.text();
    for (const char *text : {
             "KEPL asked to write priv1 0x0000000000010090",
             "Processing of LLCMD returned FALSE, check AFU Type in PSL_SCNTL[PM]",
             "KEPL_PRIV1_PSL_SR_A1[KEPL2]: write 0xFFFFFFFFFFFFFFFF",
             "KEPL_PRIV1_PSL_FIR1: Not Functional",
             "KEPL_PRIV1_PSL_FIR1: Attempting to Write a Read Only Register; Register will update.",
             "KEPL_PRIV1_PSL_FIR1[KEPL2]: write 0x0000000000000001",
             "KEPL_PRIV1_PSL_LPID_An: Not Functional",
             "KEPL_PRIV1_PSL_LPID_A1[KEPL2]: read 0x0000000000000000",
             "KEPL_PRIV1_RegAddr_0x0000000000000028_A0[KEPL2]: read 0x0000000000000000",
         })
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    EXPECT_EQ(all.find("KEPL_PRIV1_PSL_LLCMD_An: Not Functional"), std::string::npos)
        << "noted on reads only";
}

TEST_F(TwoSlices, Priv2RegistersAreasAndUnattachedSlices)
{
    struct Case {
        uint64_t offset;
        uint64_t back;
    } cases[] = {
        {0x00000, ALL},                // PSL_PID_TID_An
        {0x00010, 0xFFC0000000003FFF}, // AURP0_An
        {0x00018, 0xFFFFFFFFFFFFFF01}, // AURP1_An
        {0x00048, 0x000000000000001F}, // SLBIA_An
        {0x00060, 0xFC0000004E000000}, // PSL_DSISR_An
        {0x00068, ALL},                // PSL_DAR_An
        {0x00070, 0xFFFFFFFFFFFFFFF0}, // PSL_DSR_An
        {0x00098, 1},                  // AFU_ERR_An
        {0x000A0, ALL},                // PSL_WED_An
        {0x100A0, ALL},                // PSL_WED_An of slice 1
        {0x00038, 0},                  // reserved
        {0x00058, 0},                  // reserved
        {0x000A8, 0},                  // reserved
        {0x000C0, 0},                  // implementation area
        {0x00FF8, 0},                  // implementation area
        {0x01000, 0},                  // reserved
        {0x100C0, 0},                  // reserved in slice 1
        {0x200A0, 0},                  // slice 2 unattached
        {0x40000, 0},                  // reserved area
        {0x0FFFFF8, 0},                // reserved area
        {0xA000000, 0},                // reserved problem-state area
        {0xFFFFFF8, 0},                // reserved problem-state area
    };
    // The zero rows cover three different cases: reserved offsets, the implementation area and a
    // slice without an AFU. All of them accept the access and drop the value.
    for (const Case &c : cases)
        EXPECT_EQ(write_read_p2(c.offset, ALL), c.back) << std::hex << c.offset;
    EXPECT_EQ(unit->p2[2].PSL_WED_An, 0u);

    SinkCapture sink;
    uint64_t value = 0xBAD;
    // Calls the window's own read function with the first offset past its end, 0x10000000. The
    // access fails, and the value stays as it was.
    EXPECT_FALSE(G_MMAPI_KEPL_PRIV2.read(nullptr, unit, 0x10000000, &value, 8));
    EXPECT_EQ(value, 0xBADu);
    EXPECT_NE(sink.text().find("FATAL ERROR: KEPL: Priv2 PA of 0x0000000010000000 is out of bounds: "),
              std::string::npos);
}

TEST_F(TwoSlices, Priv2ImplementationAreaOfSliceZeroAgainstReservedLocationsOfOthers)
{
    SinkCapture sink;
    DebugLevel mmio(KEPL_DBG_MMIO, 1);
    // The same relative offset 0xC0 in two slices: in slice 0 it belongs to the implementation
    // area and is not traced as a register, in slice 1 it is a reserved location and is. The trace
    // prints the offset within the slice, with the slice number after the A.
    ASSERT_TRUE(m.p2_write(0x000C0, 7, 8, 2));
    ASSERT_TRUE(m.p2_write(0x100C0, 7, 8, 2));
    const std::string all = sink.text();
    EXPECT_EQ(all.find("KEPL_PRIV2_RegAddr_0x00000000000000C0_A0"), std::string::npos) << all;
    EXPECT_NE(all.find("KEPL_PRIV2_RegAddr_0x00000000000000C0_A1[KEPL2]: write 0x0000000000000007"),
              std::string::npos)
        << all;
}

TEST_F(TwoSlices, Priv2FaultCommandBitsAreSticky)
{
    EXPECT_EQ(write_read_p2(0x78, 0x0000000100000000), 0x0000000100000000u);
    // Written bits are added to those already held: 1 | 4 gives 5, and the write of 0 below
    // removes nothing.
    EXPECT_EQ(write_read_p2(0x78, 0x0000000400000000), 0x0000000500000000u);
    EXPECT_EQ(write_read_p2(0x78, 0), 0x0000000500000000u);
    // Slice 1 has its own register, which starts empty and so shows the mask without the bits
    // collected in slice 0.
    EXPECT_EQ(write_read_p2(0x10078, ALL), 0x0000000F00000000u) << "only the four command bits";
    SinkCapture sink;
    DebugLevel mmio(KEPL_DBG_MMIO, 1);
    // 0xA sets the two command bits not yet held. The restart bit is already in the register from
    // the first write, yet no restart may be traced, because the trace follows the written value
    // and not the merged one.
    ASSERT_TRUE(m.p2_write(0x78, 0x0000000A00000000, 8, 2));
    const std::string all = sink.text();
    const size_t head = all.find("KEPL_PRIV2_PSL_TFC_A:0[KEPL2]: write 0x0000000A00000000");
    const size_t error = all.find("Setting Address Error"), ack = all.find("Setting Acknowledge Interrupt");
    ASSERT_NE(head, std::string::npos) << all;
    // A text that is not found gives npos, the largest size_t, so the chain of comparisons fails
    // for a missing error text, and the last term catches a missing acknowledge text.
    EXPECT_TRUE(head < error && error < ack && ack != std::string::npos) << all;
    EXPECT_EQ(all.find("Sent Restart"), std::string::npos);
}

TEST_F(TwoSlices, Priv2OffsetEightyFollowsTheSpec011Switch)
{
    kepl_vemo_spec_011 = 0;
    // With the switch off the offset is PSL_IVTE_An and keeps all of 0x12345. With it on, the
    // offset acts as PSL_PEHANDLE_An and keeps only the low 16 bits, 0x2345.
    EXPECT_EQ(write_read_p2(0x80, 0x12345), 0x12345u);
    SinkCapture sink;
    DebugLevel mmio(KEPL_DBG_MMIO, 1), support(KEPL_DBG_REG_SUPPORT, 1);
    kepl_vemo_spec_011 = 1;
    EXPECT_EQ(write_read_p2(0x80, 0x12345), 0x2345u);
    // Both names share one field, so changing the switch changes the mask and the trace name but
    // not where the value is stored.
    EXPECT_EQ(unit->p2[0].PSL_IVTE_An, 0x2345u);
    const std::string all = sink.text();
    EXPECT_NE(all.find("KEPL_PRIV2_PSL_PEHANDLE_An: Not Functional"), std::string::npos) << all;
    EXPECT_NE(all.find("KEPL_PRIV2_PSL_PEHANDLE_A0[KEPL2]: read 0x0000000000002345"), std::string::npos)
        << all;
}

TEST(KeplPriv2Memcopy, WriteKeepsOnlyControlAndWorkElementReadServesTheRegisters)
{
    AccelMachine m;
    ASSERT_TRUE(m.create());
    ASSERT_TRUE(m.attach(0, 2));
    KEPL *unit = m.unit(1);
    // Confirms that type 2 selected the memory-copy class; otherwise the checks below would
    // exercise the ordinary write path.
    ASSERT_NE(dynamic_cast<KEPL_DedMemcopyAFU *>(unit->current_afu), nullptr);
    // Writes to registers this class does not keep still report success, so the loss shows only in
    // the fields checked below.
    EXPECT_TRUE(m.p2_write(0x18, ALL));
    EXPECT_TRUE(m.p2_write(0x78, ALL));
    EXPECT_TRUE(m.p2_write(0xA0, 0x1000));
    EXPECT_EQ(unit->p2[0].AURP1_An, 0u);
    EXPECT_EQ(unit->p2[0].PSL_TFC_An, 0u);
    EXPECT_EQ(unit->p2[0].PSL_WED_An, 0x1000u);
    // Set in the field itself, so that the read path is tested without relying on this class's
    // write.
    unit->p2[0].PSL_DSISR_An = 0x0800000000000000;
    EXPECT_EQ(m.p2(0x60), 0x0800000000000000u);
    EXPECT_EQ(m.p2(0xA0), 0x1000u);
    EXPECT_TRUE(m.p2_write(0x90, 0x1000000000000000));
    // The written E (0x1000000000000000) plus STARTING (0x4000000000000000): the control write
    // still runs the state machine in this class.
    EXPECT_EQ(m.p2(0x90), 0x5000000000000000u);
}

} // namespace
