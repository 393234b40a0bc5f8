// The unit-creation words of the machine's top table: the order of their checks and their texts.
#include <string>

#include "command_fixture.h"
#include "coproc/pbic.h"

namespace
{

class UnitCommandsTest : public CommandLanguageTest
{
  protected:
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ASSERT_EQ(ok("define machine myrrin alpha"), "alpha");
    }
    // The name of the PBIC of CI 5 ("PBIC_<counter>_5").
    std::string pbic_name()
    {
        PBICState *pbic = search_pbic_by_ci(Find_Machine_By_Name("alpha"), 5);
        return pbic ? pbic->name : "";
    }
};

TEST_F(UnitCommandsTest, PbicChecksComeInOrder)
{
    EXPECT_EQ(fails("alpha pbic create pbic 0 0 0x1000 0x2000"), "Error: PBIC CI 0 is invalid.");
    EXPECT_EQ(fails("alpha pbic create pbic x 5 0x1000 0x2000"), "Error: chip number x is invalid.");
    EXPECT_EQ(fails("alpha pbic get_number 9"), "Error: chip 9 does not exit.");
    EXPECT_EQ(ok("alpha pbic get_number 0"), "0");
    EXPECT_EQ(fails("alpha pbic display ci 3"), "PBIC index 3 is not created before.");
    EXPECT_EQ(fails("alpha pbic display mmio_start 5"), "PBIC with CI 5 is not created before.");
    EXPECT_EQ(fails("alpha pbic display cop_ct q 1"), "Error: PBIC with ci q is invalid.");
    // PBICs are named after the process-wide PBIC counter and their CI (windows above memory).
    const std::string first = ok("alpha cop create pbic 0 5 0x3F0000001000 0x3F0000002000");
    const std::string second = ok("alpha pbic create pbic 0 6 0x3F0000003000 0x3F0000004000");
    EXPECT_EQ(first.rfind("PBIC_", 0), 0u) << first;
    EXPECT_NE(first.find("_5 created on chip 0."), std::string::npos) << first;
    EXPECT_NE(second.find("_6 created on chip 0."), std::string::npos) << second;
    EXPECT_EQ(ok("alpha pbic create pbic 0 5 0x3F0000005000 0x3F0000006000"),
              "PBIC with CI(5) has been created before.");
    EXPECT_EQ(ok("alpha pbic get_number 0"), "2");
    EXPECT_EQ(ok("alpha pbic display mmio_start 6"), "0x00003F0000003000");
}

TEST_F(UnitCommandsTest, CopCreationChecks)
{
    EXPECT_EQ(fails("alpha cop create cop 5 1"), "Usage: pbic_ci cop_type cop_ci [is_gbif - default: false]");
    EXPECT_EQ(fails("alpha cop create cop 5 1 1 maybe"), "PBIC with CI 5 is not created before.");
    EXPECT_EQ(fails("alpha cop mmio cop 5 1 1 0 0"), "PBIC with CI 5 is not created before.");
    EXPECT_EQ(ok("alpha cop list"), ""); // the listing goes to the simulator's output
    ok("alpha pbic create pbic 0 5 0x3F0000001000 0x3F0000004FFF");
    EXPECT_EQ(ok("alpha cop create cop 5 rngx 1"),
              "Co-Processor rngx created under " + pbic_name() + " and does NOT use GBIF");
    EXPECT_EQ(fails("alpha cop create cop 5 57 1"),
              "Co-Processor of ct(57) and ci(1) has been created before on pbic(ci:5) in chip(0).");
    EXPECT_EQ(fails("alpha cop create cop 5 hfix 2"), "Error: failed to create co-processor of type 58.");
    EXPECT_EQ(ok("alpha pbic display cop_num 5"), "1");
    EXPECT_EQ(ok("alpha pbic display cop_ct 5 0"), "57");
    EXPECT_EQ(ok("alpha pbic display cop_ct 5 1"), "COP1 is not created before.");
}

TEST_F(UnitCommandsTest, KeplWords)
{
    EXPECT_EQ(fails("alpha kepl attach gpu 0 1"),
              "Error reading type: got 'gpu', must be one of (quezil_dedicated | memcopy_dedicated | "
              "memcopy_directed)\n");
    EXPECT_EQ(fails("alpha kepl attach memcopy x 1"), "Error reading slice: got 0 from x\n");
    EXPECT_EQ(ok("alpha kepl enable new on"), "Enabled KEPL new features");
    EXPECT_EQ(ok("alpha kepl display enable"), "on");
    EXPECT_EQ(ok("alpha kepl enable new off"), "Disabled KEPL new features");
    EXPECT_EQ(ok("alpha kepl display ENABLE"), "off");
    // Without a unit the display shows nothing and the translation fails.
    EXPECT_EQ(ok("alpha kepl display p1_base"), "");
    EXPECT_EQ(ok("alpha kepl dtranslate 0 0x1000"), "Translation failed");
    EXPECT_EQ(ok("alpha kepl create 0x3FE000000000 0x3FF000000000 4"), "");
    EXPECT_EQ(ok("alpha kepl display p1_base"), "0x00003FE000000000");
    EXPECT_EQ(ok("alpha kepl display slices"), "4");
    EXPECT_EQ(ok("alpha kepl enable new on"), "Enabled KEPL new features");
    EXPECT_EQ(ok("alpha xscom create 0x800000000"), "");
}

// A unit whose memory-map window would lie over memory, over another device or over its own other
// window, or past the top of the address space, is refused naming both, and the map keeps what it
// had: an accelerator's windows over the program's pages used to turn its code into zeros. The
// same window defined again is no overlap.
TEST_F(UnitCommandsTest, WindowsOverMemoryOrOtherWindowsAreRefused)
{
    const std::string map = ok("alpha display memorymap");
    const struct {
        const char *command, *answer;
    } refused[] = {
        {"alpha kepl create 0x1000 0x2000 2",
         "Address overlap between previous MEMORY-REGION-0 (0x0000000000000000,0x0000000003FFFFFF) and new "
         "KEPL1_p1 (0x0000000000001000,0x0000000000020FFF): the window is refused"},
        {"alpha kepl create 0x3FE000000000 0x3FE000010000 2",
         "Address overlap between previous KEPL1_p1 (0x00003FE000000000,0x00003FE00001FFFF) and new KEPL1_p2 "
         "(0x00003FE000010000,0x00003FE01000FFFF): the window is refused"},
        {"alpha kepl create 0x3FE000000000 0xFFFFFFFFFFFF0000 2",
         "KEPL1_p2 (0xFFFFFFFFFFFF0000,0x000000000FFEFFFF) does not fit the address space: the window is "
         "refused"},
        {"alpha pbic create pbic 0 7 0x3FFFF7FFFF000 0x3FFFF80000FFF",
         "Address overlap between previous PPCIC_0 (0x0003FFFF80000000,0x0003FFFFBFFFFFFF) and new "
         "pbic_mmap_ba "},
        {"alpha pbic create pbic 0 8 0xF0000000 0xF0000FFF",
         "Address overlap between previous ROM (0x00000000F0000000,0x00000000F000007F) and new "
         "pbic_mmap_ba "},
        {"alpha phb create 0x3000",
         "Address overlap between previous MEMORY-REGION-0 (0x0000000000000000,0x0000000003FFFFFF) and new "
         "PHB_p1 (0x0000000000003000,"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.command);
        const std::string answer = fails(c.command);
        EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer);
        EXPECT_EQ(ok("alpha display memorymap"), map);
    }
    EXPECT_EQ(ok("alpha kepl display p1_base"), ""); // no unit was made

    // Windows clear of everything are made; a window over them is refused, one defined again is not.
    EXPECT_EQ(ok("alpha kepl create 0x3FE000000000 0x3FF000000000 4"), "");
    EXPECT_EQ(fails("alpha xscom create 0x3FE000000000").find("Address overlap between previous KEPL1_p1"),
              0u);
    EXPECT_EQ(ok("alpha xscom create 0x800000000"), "");
    EXPECT_EQ(ok("alpha xscom create 0x800000000"), "");
    EXPECT_NE(ok("alpha display memorymap").find("XSCOM"), std::string::npos);
}

} // namespace
