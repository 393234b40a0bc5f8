// The machine settings tables attached by a host: their bounds, texts and the state they change.
#include <string>

#include "command/machine/machine_settings_commands.h"
#include "command/machine/mcm_settings_commands.h"
#include "command_fixture.h"
#include "exec/thread_job.h"
#include "guest/startup_script.h"
#include "processor/records/generic_machine.h"
#include "runtime/debug.h"
#include "translator/emat_trans_level.h"

namespace
{

class MachineSettingsTest : public CommandLanguageTest
{
  protected:
    // The base class goes first because defining the machine already needs the command language.
    // The table is checked for null before the display table is connected to it.
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ASSERT_EQ(ok("define machine myrrin alpha"), "alpha");
        machine = Find_Machine_By_Name("alpha");
        ASSERT_NE(machine, nullptr);
        SimCmdTable *top = machine_table();
        ASSERT_NE(top, nullptr);
        // The machine has its "set" table and its limited "display" already; the full display table
        // goes under a word of its own.
        connect_subtable(top, "full_display", build_DisplayCmd_table(nullptr), 0, nullptr);
        // These five values live outside the machine, so a new machine does not reset them. They
        // are saved here and put back in TearDown; otherwise a port or chunk limit set by one test
        // would still hold in the next.
        saved_port = sliplane_listen_port;
        saved_limit = chunk_instruction_limit;
        saved_color = colorWanted;
        saved_level = EMAT_TRANS_LEVEL;
        saved_flags = quarn_common.print_flags;
    }
    void TearDown() override
    {
        sliplane_listen_port = saved_port;
        chunk_instruction_limit = saved_limit;
        colorWanted = saved_color;
        EMAT_TRANS_LEVEL = saved_level;
        quarn_common.print_flags = saved_flags;
        CommandLanguageTest::TearDown();
    }
    SimCmdTable *machine_table() { return machine->command_table; }

    GenericMachine *machine = nullptr;
    int saved_port = 0;
    int32_t saved_limit = 0, saved_level = 0, saved_flags = 0;
    char saved_color = 0;
};

TEST_F(MachineSettingsTest, BoundsAndTexts)
{
    // The lower bound is exclusive and the upper one inclusive: 0 and 65536 are refused, while
    // 65535 is accepted.
    fails("alpha set sliplane_port 0");
    EXPECT_EQ(fails("alpha set sliplane_port 65536"), "Sliplane port must be 0 < n <= 65535; is 65536");
    EXPECT_EQ(ok("alpha set sliplane_port 65535"), "Sliplane port is 65535");
    EXPECT_EQ(ok("alpha full_display sliplane_port"), "Sliplane port is 65535");

    // The value is typed in decimal but reported in hexadecimal, so 64 comes back as 0x40, one
    // past the largest accepted value.
    EXPECT_EQ(fails("alpha set console_format 64"), "Console format must be 0x0 < n <= 0x3F; is 0x40");
    // A negative word fails while the number is being read, before the range check, so the message
    // differs from the one for 64.
    EXPECT_EQ(fails("alpha set console_format -1"),
              "alpha set console_format: \"-1\" is not a number; usage: alpha set console_format "
              "{1=ticks|2=instructions|4=time|8=mcmname}");
    // The formats are bits that add up: 5 is 1 (ticks) plus 4 (time), and the sum is stored
    // unchanged in print_flags.
    EXPECT_EQ(ok("alpha set console_format 5"), "Console format is 0x5");
    EXPECT_EQ(quarn_common.print_flags, 5);

    EXPECT_EQ(ok("alpha set power_saving_mode on"), "WE bit has effect");
    EXPECT_EQ(ok("alpha full_display power_saving_mode"), "WE bit has effect");
    EXPECT_EQ(ok("alpha set power_saving_mode off"), "WE bit has no effect");
    EXPECT_EQ(fails("alpha set strict_no_such 1").empty(), false);
    EXPECT_EQ(fails("alpha set bit_accurate maybe"), "Usage: alpha set bit_accurate [on|off]");
}

TEST_F(MachineSettingsTest, ChunkyFollowsTheMode)
{
    // Chunky mode counts as active only in turbo or simple mode, so the mode is chosen first to
    // get the "and active" text.
    ok("alpha mode simple");
    EXPECT_EQ(ok("alpha set chunky 100"), "Chunky mode is enabled (limit: 100) and active");
    EXPECT_EQ(chunk_instruction_limit, 100);
    EXPECT_EQ(ok("alpha set chunky 0"), "Chunky mode is disabled");
    EXPECT_EQ(ok("alpha set chunky -5"), "Chunky mode is disabled");
    // The -5 is not stored as typed; a disabled limit is held as -1.
    EXPECT_EQ(chunk_instruction_limit, -1);
    // The limit of 7 outlives the switch to fast mode. The display still reports it as enabled,
    // but inactive.
    ok("alpha set chunky 7");
    ok("alpha set fast on");
    EXPECT_EQ(ok("alpha full_display chunky"),
              "Chunky mode is enabled (limit: 7) but inactive (only used in turbo/simple modes)");
    EXPECT_EQ(ok("alpha full_display fast"), "on");
    fails("alpha set chunky sometimes");
}

TEST_F(MachineSettingsTest, LevelColourAndCpi)
{
    // The level is set directly so that the command has a known starting point and a change to
    // report. The second command finds the level already at 0 and answers with an empty text.
    EMAT_TRANS_LEVEL = 1;
    EXPECT_EQ(ok("alpha set emat_translation_level erat_tlb"),
              "EMAT translation level is changed from ERAT_TLB to ERAT. Flushed all EMATs. ");
    EXPECT_EQ(EMAT_TRANS_LEVEL, 0);
    EXPECT_EQ(ok("alpha set emat_translation_level erat"), ""); // unchanged
    fails("alpha set emat_translation_level none");

    // The first letter decides, in either case: "dark" is taken as display just as "d" is. The
    // colour goes back to 'n' before each word, so a match cannot be left over from the previous
    // one.
    for (const char *word : {"Display", "d", "dark"}) {
        colorWanted = 'n';
        EXPECT_EQ(ok(std::string("alpha set color ") + word), "display") << word;
    }
    EXPECT_EQ(ok("alpha set color OFF"), "off");
    EXPECT_EQ(ok("alpha set color print"), "print");
    fails("alpha set color blue");

    // The reason for a bad cpi goes to the output sink, not to the command's result, so it has to
    // be captured.
    SinkCapture capture;
    fails("alpha set cpi abc");
    EXPECT_NE(capture.text().find("Expected floating point number; got abc"), std::string::npos);
    std::string shown = ok("alpha set cpi -1");
    EXPECT_EQ(shown.find("Processor 0: cpi is off"), 0u) << shown;
    // Only the first 24 characters are compared, which end right after "1.50"; whatever follows is
    // left open.
    EXPECT_EQ(ok("alpha set cpi 1.5").substr(0, 24), "Processor 0: cpi is 1.50");
}

TEST_F(MachineSettingsTest, FlagsFormatsDomainsAndMasks)
{
    // Each row holds the words to set, the answer expected, the word to display and the text
    // expected from it. A null last entry skips the display step, as in the heartbeat row.
    const struct {
        const char *set, *shown, *display, *displayed;
    } cases[] = {
        {"running_hypervisor on", "on", "running_hypervisor", "on"},
        {"strict off", "off", "strict", "off"},
        {"kips_format 3", "KIPS format is 3", "kips_format", "KIPS format is 3"},
        {"heartbeat 0x100", "256", "loader_high_mem", nullptr},
        {"time_domain_for_display base", "Selected Time Domain is base", "time_domain_for_display",
         "Selected Time Domain is base"},
        {"time_domain_for_step base", "step cycle time domain is base", "time_domain_for_step",
         "step cycle time domain is base"},
        {"PTEG_RA_search_mask 0xFF00", "0x000000000000FF00", "PTEG_RA_search_mask", "0x000000000000FF00"},
    };
    // These three reads check the defaults of a new machine, so they must come before the loop
    // changes the same settings.
    EXPECT_EQ(ok("alpha full_display PTEG_RA_search_mask"), "0xFFFFFFFFFFFFFFFF");
    EXPECT_EQ(ok("alpha full_display kips_format"), "KIPS format is 1");
    EXPECT_EQ(ok("alpha full_display strict"), "on");
    for (const auto &c : cases) {
        EXPECT_EQ(ok(std::string("alpha set ") + c.set), c.shown);
        if (c.displayed) {
            EXPECT_EQ(ok(std::string("alpha full_display ") + c.display), c.displayed) << c.set;
        }
    }
    EXPECT_EQ(machine->machine_options[MO_STRICT], 0);
    // The heartbeat was typed as 0x100, so the prefix is honoured and 256 is stored.
    EXPECT_EQ(machine->heartbeat_interval, 256u);
    // The loader's mark set by hand is the break a standalone program starts from, below which brk
    // does not go.
    EXPECT_EQ(ok("alpha set loader_high_mem 0x10200000"), "0x0000000010200000");
    EXPECT_EQ(machine->break_floor, 0x10200000u);
    // The KIPS format is kept in periodic_stats_flags, which still holds the 3 set in the loop.
    EXPECT_EQ(machine->periodic_stats_flags, 3u);

    EXPECT_EQ(fails("alpha set kips_format 8"), "KIPS format must be 0 < n <= 7; is 8");
    // Reading stops at the first character that is not part of the number. The message quotes both
    // what was read (5) and the whole word (5x).
    EXPECT_EQ(fails("alpha set heartbeat 5x"),
              "Error reading heartbeat got 5 from 5x\nUsage: config heartbeat [cycles-between-heartbeats] ");
    SinkCapture capture;
    fails("alpha set time_domain_for_step nowhere");
    EXPECT_NE(capture.text().find("cannot find time domain called nowhere"), std::string::npos) << capture.text();
    // Without a 0x prefix the mask is read as decimal, so the 12 in "12z" is reported as 0xC.
    EXPECT_EQ(fails("alpha set PTEG_RA_search_mask 12z"),
              "Error reading mask got 0x000000000000000C from 12z\n");
    // Refused commands must leave the machine as it was: the mask, the flags and the heartbeat
    // still hold the values from the loop, not the 12, 8 and 5 that were read.
    EXPECT_EQ(machine->pteg_ra_search_mask, 0xFF00u);
    EXPECT_EQ(machine->periodic_stats_flags, 3u);
    EXPECT_EQ(machine->heartbeat_interval, 256u);
}

TEST_F(MachineSettingsTest, FactsAndChipSettings)
{
    EXPECT_EQ(ok("alpha full_display ticks"), "0t");
    EXPECT_EQ(ok("alpha full_display number_of_threads"),
              std::to_string(GenericMachine__ThreadCount(machine)));
    EXPECT_EQ(ok("alpha full_display number_of_cpus"), "1");
    EXPECT_NE(ok("alpha full_display config_tcl memory_size").find("memory_size"), std::string::npos);
    // An unknown key is not an error; the command succeeds with an empty answer.
    EXPECT_EQ(ok("alpha full_display config_tcl no_such_key_anywhere"), "");
    EXPECT_EQ(ok("alpha full_display phantom_mmio"), "Phantom MMIO access is off");
    EXPECT_EQ(ok("alpha full_display max_smt_quanta"), "Maximum SMT Quanta = 2147483647");

    // Zero, a negative number and a plain word all get the same refusal, with the word joined to
    // the message without a space.
    for (const char *word : {"0", "-5", "soon"})
        EXPECT_EQ(fails(std::string("alpha set RTC ") + word),
                  std::string("Can not understand RTC setting") + word + "\n");
    // The comparison stops after the opening bracket, so the text inside it is not checked.
    EXPECT_EQ(ok("alpha set RTC 1000000000").substr(0, 12), "1000000000 (");
    EXPECT_EQ(ok("alpha full_display RTC").substr(0, 12), "1000000000 (");
    EXPECT_EQ(ok("alpha set RTC FIXED").substr(0, 12), "1024007219 (");
    EXPECT_EQ(ok("alpha set RTC_speedup 4"), "4");
    EXPECT_EQ(machine->rtc_speedup, 4);

    // The machine already has a "set" table, so these two are connected under names of their own.
    connect_subtable(machine_table(), "mcm_set", build_mcm_SetCmd_table(nullptr), 0, nullptr);
    connect_subtable(machine_table(), "mcm_display", build_mcm_DisplayCmd_table(nullptr), 0, nullptr);
    EXPECT_EQ(ok("alpha mcm_set phantom_mmio on"), "Phantom MMIO access is on");
    EXPECT_EQ(machine->phantom_mmio, 1);
    // The usage line repeats the words as typed, including the name the table was connected under.
    EXPECT_EQ(fails("alpha mcm_set phantom_mmio perhaps"), "\nUsage: alpha mcm_set phantom_mmio [on|off]");
    // A quantum count of 0 is raised to 1 and not refused.
    EXPECT_EQ(ok("alpha mcm_set max_smt_quanta 0"), "Maximum SMT Quanta = 1");
    EXPECT_EQ(ok("alpha mcm_display core_based_reservation"), "on");
    EXPECT_EQ(ok("alpha mcm_display number_of_threads"),
              std::to_string(GenericMachine__ThreadCount(machine)));
}

// Handlers no table holds, attached here under words of their own.
TEST_F(MachineSettingsTest, UnattachedHandlers)
{
    SimCmdTable *top = machine_table();
    add_simcommand(top, "vmx_fake", display_vmx_fake_mode_Cmd, "display_vmx_fake_mode_Cmd", 0, 0, nullptr);
    add_simcommand(top, "attach_mode", display_attach_mode_Cmd, "display_attach_mode_Cmd", 0, 0, nullptr);
    add_simcommand(top, "memstart", display_setmemstartConfigCmd, "display_setmemstartConfigCmd", 0, 0,
                   nullptr);
    add_simcommand(top, "latency", setlatencyenableConfigCmd, "setlatencyenableConfigCmd", -1, 0, nullptr);
    add_simcommand(top, "freq", setfreqConfigCmd, "setfreqConfigCmd", 1, 0, nullptr);
    // No command here sets this mode, so the field is written directly; the value 2 is displayed
    // as "4dp".
    machine->vmx_fake_mode = 2;
    EXPECT_EQ(ok("alpha vmx_fake"), "4dp");
    EXPECT_EQ(ok("alpha attach_mode"), "shared");
    EXPECT_EQ(ok("alpha memstart"), "Start address of memory region 0 is 0x0000000000000000");
    EXPECT_EQ(ok("alpha latency on"), "Support for the latency setting is deprecated.\n");
    // The G suffix multiplies by 10^9, so 20G is over the 10GHz limit and 2G is within it.
    EXPECT_EQ(fails("alpha freq 20G"), "CPU frequency must be 1Hz < n <= 10GHz; is 20GHz");
    EXPECT_EQ(ok("alpha freq 2G").find("CPU Frequency is"), 0u);

    uint64_t value = 0;
    // The text is a local array, which gives the function writable characters where a string
    // literal would not. The 0x prefix makes the result 64.
    char text[] = "0x40";
    Set_PA_Config_Variable(nullptr, text, &value, "base");
    EXPECT_EQ(value, 0x40u);
}

} // namespace
