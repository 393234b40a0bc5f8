// Inspection commands of processors and threads: the process table, processor options, memory
// tags, effective-address map reset, translation caches, statistics and jobs.
#include <cstring>
#include <string>
#include <vector>

#include "command/processor/processor_cmd_tables.h"
#include "command/processor/processor_option_commands.h"
#include "command/core_commands.h"
#include "command/machine/job_commands.h"
#include "command/machine/statistics_commands.h"
#include "command/processor/translation_cache_commands.h"
#include "command_fixture.h"
#include "core/core_model.h"
#include "exec/pmc_events.h"
#include "machine/hooks/command_hooks.h"
#include "guest/process_tree.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/axd.h"
#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/spr/pmc_groups.h"
#include "processor/translation/erat.h"
#include "processor/translation/tlb.h"
#include "translator/current_emat.h"
#include "translator/emat.h"

namespace
{

// Fixture shared by the tests of this group. SetUp defines a machine named alpha through the
// command language, and the tests then send it command text: ok() yields the text of a command
// expected to succeed, fails() that of one expected to fail. Alongside the text they read or write
// the machine's own structures through the two pointers, so a command is checked against real
// state as well as against its own output.
class InspectionCommandsTest : public CommandLanguageTest
{
  protected:
    // The parent's SetUp has to run first, because the define command on the next line already
    // goes through the command language. The machine is looked up by name afterwards, and thread 0
    // is taken from it.
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ASSERT_EQ(ok("define machine myrrin alpha"), "alpha");
        machine = Find_Machine_By_Name("alpha");
        thread0 = GenericMachine__Thread(machine, 0);
        ASSERT_NE(thread0, nullptr);
    }
    // Attaches an unattached table under a word of thread 0's table.
    void attach(const char *word, SimCmdTable *table)
    {
        // The word becomes part of the command path: a table attached under "options" answers to
        // "alpha thread 0 options list". The same builder can therefore sit under a different word
        // in each fixture, and the word also shows up in the error texts that quote the path.
        connect_subtable(thread0->command_table, word, table, 0, nullptr);
    }
    // Both pointers refer to objects that belong to the defined machine. The fixture fills them in
    // SetUp and does not free them.
    GenericMachine *machine = nullptr;
    ThreadState *thread0 = nullptr;
};

TEST_F(InspectionCommandsTest, ProcessSwitchAndCurrent)
{
    // A successful switch prints nothing, so each switch is followed by "process current" to read
    // back what was really selected.
    EXPECT_EQ(ok("alpha thread 0 process switch 12"), "");
    EXPECT_EQ(ok("alpha thread 0 process current"), "12");
    // Above 0x7fff no slot changes; a word that is not a number fails silently.
    EXPECT_EQ(ok("alpha thread 0 process switch 40000"), "");
    // 40000 is 0x9c40, above 0x7fff. The command still answers success, and the only sign that
    // nothing happened is that 12 is still current.
    EXPECT_EQ(ok("alpha thread 0 process current"), "12");
    EXPECT_EQ(fails("alpha thread 0 process switch abc"), "");
    // 0x7fff is the highest number accepted. It is given in hexadecimal and read back in decimal
    // as 32767.
    EXPECT_EQ(ok("alpha thread 0 process switch 0x7fff"), "");
    EXPECT_EQ(ok("alpha thread 0 process current"), "32767");
}

TEST_F(InspectionCommandsTest, ProcessorOptionLinesArePaddedToFortyCharacters)
{
    attach("options", build_ProcessorOptionsCmd_table(nullptr));
    ProcessorState *core = thread0->processor;
    // The option is written straight into the processor's array, so the displayed value is known
    // and does not depend on the defaults of this machine type.
    core->options[PO_SET_DEAR_BY_2ND_PAGE_ON_PAGE_CROSS] = 1;
    // 34 characters of name: TRUE ends at column 40, no padding.
    EXPECT_EQ(ok("alpha thread 0 options display set_dear_by_2nd_page_on_page_cross"),
              "SET_DEAR_BY_2ND_PAGE_ON_PAGE_CROSS: TRUE  (SET_DEAR_BY_2ND_PAGE_ON_PAGE_CROSS)\n");
    core->options[PO_ICSWX_SUPPORTED] = 0;
    // The name has 15 characters, ": " adds 2 and FALSE adds 5, which makes 22. The padding to
    // column 40 is thus 18 spaces, and the two spaces before the bracketed name come on top of it.
    EXPECT_EQ(ok("alpha thread 0 options display ICSWX_SUPPORTED"),
              "ICSWX_SUPPORTED: FALSE" + std::string(18, ' ') + "  (ICSWX_SUPPORTED)\n");
    // Longer than the column: nothing added.
    core->options[PO_CHECK_RESERVATION_BEFORE_TRANSLATION] = 0;
    // Here 36 characters of name, 2 of separator and 5 of value make 43, already past column 40,
    // so just the two fixed spaces separate the value from the bracket.
    EXPECT_EQ(ok("alpha thread 0 options display CHECK_RESERVATION_BEFORE_TRANSLATION"),
              "CHECK_RESERVATION_BEFORE_TRANSLATION: FALSE  (CHECK_RESERVATION_BEFORE_TRANSLATION)\n");

    // A part of a name lists every option containing it, in index order.
    std::string tlb = ok("alpha thread 0 options display TlB");
    EXPECT_NE(tlb.find("TLBIA_SUPPORTED: "), std::string::npos);
    EXPECT_NE(tlb.find("PERFECT_TLB_LRU: "), std::string::npos);
    // Walks the listing line by line and takes the text before the first colon as the option's
    // name. The loop ends when no further newline is found, so it relies on each line being
    // newline-terminated.
    for (size_t start = 0, end; (end = tlb.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = tlb.substr(start, tlb.find(':', start) - start);
        // The name is folded to upper case before the search, as the match ignores case. The cast
        // to unsigned char matters because toupper is undefined for negative values other than
        // EOF.
        for (char &c : name)
            c = (char)toupper((unsigned char)c);
        EXPECT_NE(name.find("TLB"), std::string::npos) << name;
    }
    // A display that matches nothing is a success with empty text, unlike set, which fails on an
    // unknown name.
    EXPECT_EQ(ok("alpha thread 0 options display no_such_option_text"), "");

    // set: a valid boolean is stored and the line printed; another word fails and changes nothing;
    // an unknown name fails.
    EXPECT_EQ(ok("alpha thread 0 options set icswx_supported yes").substr(0, 21), "ICSWX_SUPPORTED: TRUE");
    EXPECT_EQ(core->options[PO_ICSWX_SUPPORTED], 1u);
    EXPECT_EQ(fails("alpha thread 0 options set icswx_supported maybe"),
              "alpha thread 0 options set icswx_supported: \"maybe\" is not on or off");
    EXPECT_EQ(core->options[PO_ICSWX_SUPPORTED], 1u);
    EXPECT_EQ(ok("alpha thread 0 options set icswx_supported off").substr(0, 22), "ICSWX_SUPPORTED: FALSE");
    EXPECT_EQ(core->options[PO_ICSWX_SUPPORTED], 0u);
    // "icswx" is a part of ICSWX_SUPPORTED and would be enough for display. set wants the whole
    // name, so one command cannot change several options at once.
    EXPECT_EQ(fails("alpha thread 0 options set icswx on"), "");

    // list: one line per named option.
    std::string all = ok("alpha thread 0 options list");
    size_t lines = 0;
    for (char c : all)
        lines += c == '\n';
    size_t named = 0;
    // The option list ends at the entry whose index is PO_COUNT. Entries without a name may occur
    // before it; they are skipped here because the list command prints no line for them.
    for (const ProcessorOption *option = PO_list; option->index != PO_COUNT; option++)
        named += option->name != nullptr;
    EXPECT_EQ(lines, named);
}

TEST_F(InspectionCommandsTest, TagsAreKeptPerGranule)
{
    attach("tag", build_tagCmd_table(nullptr));
    EXPECT_EQ(ok("alpha thread 0 tag display 0x1000"), "0");
    // The address need not be aligned. Setting 0x1008 also changes what 0x1000 shows, while 0x1010
    // stays 0, so one tag covers the 16 bytes from 0x1000 to 0x100f. The last check of this test
    // reads the other end, 0x100f.
    EXPECT_EQ(ok("alpha thread 0 tag set 0x1008 1"), "1");
    EXPECT_EQ(ok("alpha thread 0 tag display 0x1000"), "1");
    EXPECT_EQ(ok("alpha thread 0 tag display 0x1010"), "0");
    // The number is read up to the first bad character and the message shows that part: 0x10g
    // gives 0x10, printed with 16 digits. The command still fails and does not use the partial
    // address.
    EXPECT_EQ(fails("alpha thread 0 tag display 0x10g"),
              "Error reading address got 0x0000000000000010 from 0x10g\n    usage: tag display [address]");
    EXPECT_EQ(fails("alpha thread 0 tag set x 1"),
              "Error reading address got 0x0000000000000000 from x\n    usage: tag set [address] [value]");
    EXPECT_EQ(fails("alpha thread 0 tag set 0x1000 1z"),
              "Error reading value got 1 from 1z\n  usage: tag set [address] [value]");
    EXPECT_EQ(ok("alpha thread 0 tag display 0x1000"), "1");
    EXPECT_EQ(ok("alpha thread 0 tag set 0x1000 0"), "0");
    EXPECT_EQ(ok("alpha thread 0 tag display 0x100f"), "0");
}

TEST_F(InspectionCommandsTest, EmatResetDropsTheThreadsMaps)
{
    attach("fullset", build_ppc_setCmd_table(nullptr));
    // The map is chosen by the thread's present MSR value. The test keeps this pointer across the
    // reset and asks the same map before and after.
    emat_s *map = GET_CURRENT_EMAT(thread0, thread0->MSR.value, 0);
    ASSERT_NE(map, nullptr);
    // A translated page installed as the translator's slow path does.
    const uint64_t ea = 0x0000010000000000ull;
    AXD axd = INITIAL_AXD;
    axd.kind = AXD_KIND_LOAD;
    axd.xlate_mode = 2;
    axd.ea = axd.xlate_ea = ea;
    axd.pa = 0x20000;
    axd.vsid = 0x123ull << 12;
    emat_add(map, thread0, &axd);
    // Without this check the final null test could pass simply because the segment had never been
    // entered.
    ASSERT_NE(emat_get_segment(map, ea), nullptr);
    // Only the five letters of "reset" count.
    EXPECT_EQ(ok("alpha thread 0 fullset emat res"), "");
    EXPECT_NE(emat_get_segment(map, ea), nullptr);
    EXPECT_EQ(ok("alpha thread 0 fullset emat RESETTING"), "");
    // "RESETTING" begins with the five letters and case is ignored, so it resets. "res" is too
    // short: it succeeded above and left the segment in place.
    EXPECT_EQ(emat_get_segment(map, ea), nullptr);
}

// Adds the setting and displaying tables to thread 0, so that a test can write an entry with
// "fullset" and read it back with "fulldisplay". The tests also look into the SLB, TLB and ERAT
// structures directly, since a matching pair of wrong commands would otherwise agree with each
// other.
class TranslationCacheCommandsTest : public InspectionCommandsTest
{
  protected:
    void SetUp() override
    {
        // The parent's SetUp comes first because attach() goes through thread0, which is null
        // until then.
        InspectionCommandsTest::SetUp();
        attach("fullset", build_ppc_setCmd_table(nullptr));
        attach("fulldisplay", build_ppc_displayCmd_table(nullptr));
    }
    std::string t0(const std::string &words) { return "alpha thread 0 " + words; }
};

TEST_F(TranslationCacheCommandsTest, SlbHalvesFollowTheirRules)
{
    EXPECT_EQ(ok(t0("fulldisplay slb valid")), " #        VSID              ESID         Ks Kp N  L  C  V  LP B\n");
    // The ESID half: V is bit 27, the word keeps bits 63..27, the decoded ESID bits 63..28.
    EXPECT_EQ(ok(t0("fullset slbe 0 0x000000001800FFFF")), "0x000000001800FFFF");
    // 0x1800FFFF has bits 28 and 27 set above its low 16 bits. Bit 28 gives the ESID 0x10000000,
    // bit 27 is V, and the low 0xFFFF is dropped. The set command echoes the word as given, so the
    // stored form has to be read back separately, as the next check does.
    EXPECT_EQ(thread0->slb[0].esid_base, 0x10000000u);
    EXPECT_EQ(ok(t0("fulldisplay slbe 0")), "0x0000000018000000");
    // The first 60 characters are the whole ESID line of 49, its newline, and the first 10
    // characters of the VSID half, which is as far as this check goes.
    EXPECT_EQ(ok(t0("fulldisplay slbentry_verbose 0")).substr(0, 60),
              "0x0000000018000000 # esid=0x0000000010000000, V=1\n0x00000000");
    // The VSID half: fields from bits 11..2, both no-access bits kept, the low bits dropped.
    ProcessorState *core = thread0->processor;
    // The value is 0x4000000012345FFF: the top two bits hold segment size 1, the middle holds the
    // VSID, and the low 12 bits are all ones so that each flag field must come out set.
    const uint64_t v = 0x4000000012345000ull | 0xFFF;
    EXPECT_EQ(ok(t0("fullset slbv 1 " + std::to_string(v))), std::to_string(v));
    const SLB &e = thread0->slb[1];
    EXPECT_EQ(e.noa[0], 1);
    EXPECT_EQ(e.noa[1], 1);
    EXPECT_EQ(e.ks + e.kp + e.n + e.l + e.c, 5);
    EXPECT_EQ(e.lp, 3);
    // The expected VSID goes through the processor's own mask, as does the segment size below, so
    // the test holds for a processor that implements fewer bits.
    EXPECT_EQ(e.vsid, 0x4000000012345000ull & core->vsid_mask);
    EXPECT_EQ(e.segment_size, 1 & core->slbe_b_mask);
    // The stored word is rebuilt from the decoded parts: the VSID, the size shifted to bit 62, and
    // 0xFFC for bits 11..2. Bits 1 and 0 of the 0xFFF that was written are gone.
    EXPECT_EQ(e.SLBV.value, e.vsid | ((uint64_t)e.segment_size << 62) | 0xFFC);
    // slbentry clears the entry first, then writes both halves.
    EXPECT_EQ(ok(t0("fullset slbentry 1 0x8000000 0x400")), "");
    EXPECT_EQ(ok(t0("fulldisplay slbentry 1")), "0x0000000008000000 0x0000000000000400");
    // The previous write had set these three flags. They are 0 now because the entry was cleared
    // and 0x400 carries a single bit, which is kp.
    EXPECT_EQ(e.noa[0] + e.noa[1] + e.ks, 0);
    EXPECT_EQ(e.kp, 1);
    std::string valid = ok(t0("fulldisplay slb valid"));
    EXPECT_NE(valid.find("\n 0 0x"), std::string::npos) << valid;
    EXPECT_NE(valid.find("\n 1 0x"), std::string::npos) << valid;
    // Entries 0 and 1 both had bit 27 set in their ESID half, so both are listed. The newline in
    // the searched text ties the number to the start of a row, and row 2 must be absent.
    EXPECT_EQ(valid.find("\n 2 0x"), std::string::npos) << valid;

    // Range and value errors change nothing.
    const std::string n = std::to_string(thread0->slb_entries);
    EXPECT_EQ(fails(t0("fulldisplay slb " + n)), "Error: (alpha thread 0 fulldisplay slb) : Invalid SLB number found:" + n);
    EXPECT_EQ(fails(t0("fulldisplay slbe -1")),
              "Error: (alpha thread 0 fulldisplay slbe) : Invalid slb index found: -1 (slb_index=-1)");
    EXPECT_EQ(fails(t0("fullset slbe 0 12z")), "set slbe: error reading value");
    EXPECT_EQ(fails(t0("fullset slbv 0 zz")), "set slbv: error reading value");
    EXPECT_EQ(fails(t0("fullset slbv " + n + " 1")),
              "Error: (alpha thread 0 fullset slbv) : Invalid slb index found: " + n + " (slb_index=" + n + ")");
    // Entry 0 still holds its first value after the refused writes. "12z" was rejected whole,
    // although it starts with valid digits.
    EXPECT_EQ(thread0->slb[0].SLBE.value, 0x18000000u);
}

TEST_F(TranslationCacheCommandsTest, TlbHalvesRewriteTheEntry)
{
    TLB *tlb = thread0->processor->tlb;
    ASSERT_NE(tlb, nullptr);
    // Upper with V and the large bit; lower with lpid 3 and bit 12: a large page.
    tlb->entries[5].pte_lower = 0x0300000000001000ull;
    EXPECT_EQ(ok(t0("fullset tlbv 5 0x0000000000012345")),
              "0x0000000000012345 for index 5, ea = 0x0000000001234000, L=1, lpid=3");
    // The set command above decoded both doublewords: 0x12345 ends in binary 0101, which gives V
    // from bit 0 and L from bit 2, while the lpid came from the lower doubleword stored
    // beforehand. That is why the lower half is written first.
    const TLB_ENTRY_t &e = tlb->entries[5];
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.lpidr, 3);
    EXPECT_EQ(e.seg_size, 28);
    char text[128];
    // The expected text comes from the formatter itself, so this checks that the command picks
    // entry 5 and prints it unchanged, not the layout. The layout is checked with entry 6 below.
    TLB_Entry_Format(text, sizeof text, &e);
    EXPECT_EQ(ok(t0("fulldisplay tlbentry 5")), text);
    EXPECT_EQ(ok(t0("fulldisplay tlbv 5")), "0x0000000000012345");
    // L shows bit 2 of the upper doubleword.
    EXPECT_EQ(ok(t0("fullset tlbr 5 0x10")), "0x0000000000000010 for index 5, ea = 0x0000000001234000, L=1, lpid=0");
    EXPECT_EQ(ok(t0("fulldisplay tlbr 5")), "0x0000000000000010");

    // The entry text reads back; a short text leaves the later fields as they were.
    EXPECT_EQ(ok(t0("fullset tlbentry 6 1,0x00000000000000AB,2,0x0000000000000001,0x0000000000000002,77")), "");
    EXPECT_EQ(ok(t0("fulldisplay tlbentry 6")), "1,0x00000000000000AB,2,0x0000000000000001,0x0000000000000002,77");
    EXPECT_EQ(ok(t0("fullset tlbentry 6 0,0x00000000000000CD")), "");
    // The two fields given replaced valid and the second field, and the other four kept their
    // values. With valid now 0, entry 6 is missing from the valid listing further down.
    EXPECT_EQ(ok(t0("fulldisplay tlbentry 6")), "0,0x00000000000000CD,2,0x0000000000000001,0x0000000000000002,77");
    EXPECT_EQ(ok(t0("fullset tlbinfo 0x00000010,1")), "");
    EXPECT_EQ(ok(t0("fulldisplay tlbinfo")), "0x00000010,1");

    // Listings: the valid form marks every line.
    std::string valid = ok(t0("fulldisplay tlb valid"));
    EXPECT_EQ(valid, "   #       PTE_upper          PTE_lower       lpid   \n"
                     "   5 V 0x0000000000012345 0x0000000000000010 0\n");
    // The V mark follows the entry's valid field and not bit 0 of the upper doubleword: entry 6
    // has that bit set, yet its line shows no V. The last column is the lpid, 2.
    EXPECT_EQ(ok(t0("fulldisplay tlb 6")), "   #       PTE_upper          PTE_lower       lpid   \n"
                                            "   6   0x0000000000000001 0x0000000000000002 2\n");
    const std::string n = std::to_string(tlb->num_entries);
    EXPECT_EQ(fails(t0("fulldisplay tlb " + n)), "Error: Invalid TLB number found:" + n);
    EXPECT_EQ(fails(t0("fulldisplay tlbv -1")), "Error: (alpha thread 0 fulldisplay tlbv) : Invalid tlb index found:-1");
    EXPECT_EQ(fails(t0("fullset tlbv 1 0x1g")), "set tlbv: error reading value");
    EXPECT_EQ(fails(t0("fullset tlbr " + n + " 1")),
              "Error: (alpha thread 0 fullset tlbr) : Invalid tlb index found:" + n);

    // The processor table's listing groups the valid entries by way.
    std::string listed = ok("alpha cpu 0 tlb display uTLB");
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // listing begins with this prefix. The outer number is the way, the inner one the index, here
    // way 0 and entry 5.
    EXPECT_EQ(listed.rfind("0:0_uTLB {0 {5 {valid 1 tag 0x", 0), 0u) << listed;
    EXPECT_NE(listed.find("pte {0 0x0000000000012345 1 0x0000000000000010} access "), std::string::npos) << listed;
    EXPECT_EQ(ok("alpha cpu 0 tlb display nomatch"), "");
}

TEST_F(TranslationCacheCommandsTest, EratEntriesAndRowCounts)
{
    ProcessorState *core = thread0->processor;
    ERAT_Struct *d = &core->derats[0];
    ASSERT_GE(d->ways, 2);
    EXPECT_EQ(ok(t0("fulldisplay deratc 1")), "0x00000000");
    EXPECT_EQ(ok(t0("fullset deratc 1 0x00000001")), "");
    // A value not starting with 0x and a digit leaves the count.
    EXPECT_EQ(ok(t0("fullset deratc 1 7")), "");
    EXPECT_EQ(ok(t0("fulldisplay deratc 1")), "0x00000001");
    // One text serves as input and as expected output, so reading and printing must agree on the
    // order and the format of the fields, including the -1 values and the "99t" time.
    const std::string entry = "0x0000000000003000,8,-1,1,0,0x0000000000005000,0x0000000000123000,2,-1,12,2,3,65535,-1,"
                              "99t,12,12,1,0";
    EXPECT_EQ(ok(t0("fullset derate 1 0 " + entry)), "");
    EXPECT_EQ(ok(t0("fulldisplay derate 1 0")), entry);
    // The entries lie row after row in one array, so row 1, column 0 is at 1 * ways + 0.
    EXPECT_EQ(d->entries[d->ways].axd.pa, 0x5000u);
    EXPECT_EQ(d->entries[d->ways].last_use, 99u);
    // A short text changes only the fields it holds.
    EXPECT_EQ(ok(t0("fullset derate 1 0 0x0000000000004000,4")), "");
    // The replaced part, "0x0000000000003000,8", is 20 characters long: 18 for the number, the
    // comma and one digit. From there on the old text must be unchanged.
    EXPECT_EQ(ok(t0("fulldisplay derate 1 0")), "0x0000000000004000,4" + entry.substr(20));
    EXPECT_EQ(ok("alpha cpu 0 erat display dERAT"),
              "0:0_dERAT.0 {1 {0 {thread 0 ea 0x0000000000004000 ra 0x0000000000005000 pte {0 0x0000000000000000 "
              "1 0x0000000000000000} access 99}}}");
    // The argument is a regular expression, so "." matches both names. The instruction side comes
    // first and shows empty braces, as it has no entry to list.
    std::string both = ok("alpha cpu 0 erat display .");
    EXPECT_EQ(both.rfind("0:0_iERAT.0 {} 0:0_dERAT.0 {1 ", 0), 0u) << both;

    const std::string rows = std::to_string(d->rows), ways = std::to_string(d->ways);
    EXPECT_EQ(fails(t0("fulldisplay derate " + rows + " 0")),
              "Error: (alpha thread 0 fulldisplay derate): Invalid derat row:" + rows);
    EXPECT_EQ(fails(t0("fullset ierate 0 " + std::to_string(core->ierats[0].ways) + " 1")),
              "Error: (alpha thread 0 fullset ierate): Invalid ierat col:" + std::to_string(core->ierats[0].ways));
    EXPECT_EQ(fails(t0("fullset deratc -1 0x1")), "Error: (alpha thread 0 fullset deratc): Invalid derat row:-1");
    EXPECT_EQ(fails("alpha cpu 0 erat display ("), "couldn't compile regular expression pattern: parentheses () not balanced");
}

// Puts the thread and the machine statistics tables under thread 0. Both work on the process-wide
// display list and counter group tables, which outlive a test's machine, so this fixture also has
// a TearDown.
class StatisticsCommandsTest : public InspectionCommandsTest
{
  protected:
    void SetUp() override
    {
        InspectionCommandsTest::SetUp();
        attach("tstats", build_ThreadStatsCmd_table(nullptr));
        attach("mstats", build_MachineStatsCmd_table(nullptr));
    }
    void TearDown() override
    {
        // The list is process-wide: put back what a test changed.
        for (StatsListRow &row : StatsList)
            row.not_displayed = row.stat_id >= 29 && row.stat_id <= 42 ? 1 : row.stat_id == STATS_LIST_END;
        // Tests here switch the counter base, one of them to a base without groups. This returns
        // to zolt before the parent's TearDown runs.
        PMC_init_tables("zolt");
        InspectionCommandsTest::TearDown();
    }
    std::string t0(const std::string &words) { return "alpha thread 0 " + words; }
};

TEST_F(StatisticsCommandsTest, TheListShowsAndHidesStatistics)
{
    std::string list = ok(t0("mstats list"));
    size_t entries = 0, hidden = 0;
    // Each entry starts with a newline, so counting newlines counts entries. The at++ steps past
    // the match just found; without it the search would find the same one forever.
    for (size_t at = 0; (at = list.find('\n', at)) != std::string::npos; at++)
        entries++;
    for (size_t at = 0; (at = list.find("not displayed", at)) != std::string::npos; at++)
        hidden++;
    EXPECT_EQ(entries, 44u);
    // These 14 are the ids 29 to 42, the same range that TearDown hides again.
    EXPECT_EQ(hidden, 14u);
    EXPECT_EQ(list.rfind("\nClock -- displayed\nALU -- displayed", 0), 0u);
    EXPECT_NE(list.find("\nMEM_W -- not displayed\n"), std::string::npos);
    EXPECT_NE(list.find("\nVMX_FAKE_4DP_FMAS -- not displayed\nHTM -- displayed"), std::string::npos);
    EXPECT_EQ(ok(t0("tstats listconfig")).substr(0, 72),
              "Clock { label \"Clocks\" displayed 1 } \nALU { label \"ALUs\" displayed 1 } \n");

    EXPECT_NE(ok(t0("tstats display cpu")).find("\nALUs  Missing implementation"), std::string::npos);
    // add and remove take the statistic's own name, ALU, while the display prints its label, ALUs.
    // The searches before and after therefore look for the label.
    EXPECT_EQ(ok(t0("tstats remove ALU")), "ALU removed");
    EXPECT_EQ(ok(t0("tstats display CPU")).find("ALUs"), std::string::npos);
    EXPECT_EQ(ok(t0("tstats add ALU")), "ALU added");
    EXPECT_NE(ok(t0("tstats display cpu")).find("\nALUs  "), std::string::npos);
    // Names are case-sensitive here, though the group word works as "cpu" and "CPU". An unknown
    // name in add is reported in the text of a successful command, while display fails with the
    // same wording.
    EXPECT_EQ(ok(t0("tstats add alu")), "alu not an attribute");
    EXPECT_EQ(ok(t0("tstats add NULL")), "NULL not an attribute");
    // A statistic's own name shows nothing on a thread; an unknown word fails.
    EXPECT_EQ(ok(t0("tstats display ALU")), "");
    EXPECT_EQ(fails(t0("tstats display nothing")), "nothing not an attribute");
}

TEST_F(StatisticsCommandsTest, ChipStatisticsPrintTheirValues)
{
    // 5 misses and 15 hits make 20 accesses, a miss rate of 25.0000 percent. The L2 has 9 hits and
    // no miss and must print 0.0000.
    machine->stats.l1d_misses = 5;
    machine->stats.l1d_hits = 15;
    machine->stats.l2_misses = 0;
    machine->stats.l2_hits = 9;
    EXPECT_EQ(ok(t0("mstats display cache")), "\nInst L1 Misses  0\nData L1 Misses  5\nL2 Misses  0"
                                               "\nInst L1 Miss Rate %  0.0000\nData L1 Miss Rate %  25.0000"
                                               "\nL2 Miss Rate %  0.0000\nTransactional Memory  Missing implementation");
    // Asking for one statistic gives its bare value without the label, in contrast to a group.
    EXPECT_EQ(ok(t0("mstats display RT_DL1_M")), "25.0000");
    EXPECT_EQ(ok(t0("mstats display ALU")), "");
    EXPECT_EQ(ok(t0("mstats display Clock")).back(), 't');
    std::string tlb = ok(t0("tstats display tlb"));
    EXPECT_EQ(tlb.rfind("\nClocks  ", 0), 0u) << tlb;
    EXPECT_NE(tlb.find("\nData TLB Miss Rate %  Missing implementation"), std::string::npos) << tlb;
    EXPECT_EQ(fails(t0("mstats display x")), "x not an attribute");
}

TEST_F(StatisticsCommandsTest, CounterGroupsAreChecked)
{
    // The zolt tables hold 144 groups, ids 0 to 143: the commands take the last and refuse the next.
    EXPECT_EQ(ok(t0("mstats pmc_base zolt")), "Starting using zolt PMCs");
    const std::string max = "143", count = "144";
    EXPECT_EQ(ok(t0("mstats pmc_group " + max)), "Enabling PMC group " + max);
    EXPECT_EQ(fails(t0("mstats pmc_group " + count)), "Bad PMC group (" + count + ") > max_id (" + max + ")");
    EXPECT_EQ(fails(t0("mstats pmc_group -1")), "Bad PMC group (-1) > max_id (" + max + ")");
    EXPECT_EQ(ok(t0("mstats pmc_group 3")), "Enabling PMC group 3");
    // The group number is compared only when the thread has counter information; otherwise the
    // command's text is the sole check.
    if (thread0->pmc_info) {
        EXPECT_EQ(thread0->pmc_info->group, 3);
    }

    // dump_pmc_group: six counter indices, each followed by {name count}.
    Tcl_Obj *list = Tcl_NewStringObj(ok(t0("mstats dump_pmc_group 0")).c_str(), -1);
    // A new Tcl object starts with a reference count of 0. The test takes its own reference before
    // handing it to list calls, and the matching decrement after the loop releases it.
    Tcl_IncrRefCount(list);
    int length = 0;
    ASSERT_EQ(Tcl_ListObjLength(interp, list, &length), TCL_OK);
    EXPECT_EQ(length, 12);
    for (int i = 0; i < length; i += 2) {
        // These elements are borrowed from the list and stay valid only while the list is held, so
        // they get no reference of their own. Even positions hold the counter number, hence i / 2,
        // and odd ones the pair.
        Tcl_Obj *index = nullptr, *pair = nullptr;
        Tcl_ListObjIndex(interp, list, i, &index);
        Tcl_ListObjIndex(interp, list, i + 1, &pair);
        EXPECT_EQ(std::string(Tcl_GetString(index)), std::to_string(i / 2));
        int pair_length = 0;
        Tcl_ListObjLength(interp, pair, &pair_length);
        EXPECT_EQ(pair_length, 2);
    }
    Tcl_DecrRefCount(list);
    EXPECT_EQ(fails(t0("mstats dump_pmc_group x")), "expected integer but got \"x\"Invalid group ID 'x'");

    // Each row gives a group and a counter, then the message. A word that is no number yields
    // Tcl's own message followed directly by the command's, while a number out of range yields the
    // command's alone.
    const struct {
        std::string words;
        std::string message;
    } refused[] = {
        {"0 8", "Invalid counter ID 8 out of range [0..7]"},
        {"0 -1", "Invalid counter ID -1 out of range [0..7]"},
        {"0 y", "expected integer but got \"y\"Invalid counter ID 'y'"},
        {"z 0", "expected integer but got \"z\"Invalid group ID 'z'"},
        {"-2 0", "Bad PMC group (-2) > max_id (" + max + ")"},
        {count + " 0", "Bad PMC group (" + count + ") > max_id (" + max + ")"},
    };
    for (const auto &r : refused)
        EXPECT_EQ(fails(t0("mstats dump_pmc_counter ") + r.words), r.message) << r.words;
    // Counter 4 of every group counts event 15; counters 6 and 7 name no event.
    Tcl_Obj *pair = Tcl_NewStringObj(ok(t0("mstats dump_pmc_counter 143 4")).c_str(), -1);
    Tcl_IncrRefCount(pair);
    int pair_length = 0;
    Tcl_ListObjLength(interp, pair, &pair_length);
    EXPECT_EQ(pair_length, 2);
    Tcl_DecrRefCount(pair);
    // The empty name is printed as {} so that the answer is still a Tcl list of two elements.
    EXPECT_EQ(ok(t0("mstats dump_pmc_counter 143 7")), "{} 0");
    EXPECT_EQ(ok(t0("mstats dump_pmc_counter 0 6")), "{} 0");

    // Counter lines: one header and six lines per thread.
    std::string lines = ok(t0("mstats read_pmc_group 56"));
    EXPECT_EQ(lines.rfind("::::::Process-0, Group-56::::::\nPMR0 = ", 0), 0u) << lines;
    EXPECT_NE(lines.find("\nPMR5 = "), std::string::npos);
    EXPECT_EQ(ok(t0("mstats read_pmc_event 15")), "PMR0 =               0  INSTRUCTIONS_COMPLETED\n");
    // An event is chosen by its id or its name (any case); other words are refused.
    EXPECT_EQ(ok(t0("mstats read_pmc_event instructions_completed")), ok(t0("mstats read_pmc_event 15")));
    EXPECT_EQ(ok(t0("mstats read_pmc_event L2_EVENT_200")), "PMR0 =               0  L2_EVENT_200\n");
    // The braces let the empty word reach the command as a real argument. "15x" must be refused
    // although 15 is a valid event.
    for (const char *word : {"99999", "-1", "15x", "NO_SUCH_EVENT", ""})
        EXPECT_EQ(fails(t0("mstats read_pmc_event {") + word + "}"), std::string("Bad PMC event (") + word + ")")
            << word;
    // Without tables no group is valid.
    EXPECT_EQ(ok(t0("mstats pmc_base prell")), "Starting using prell PMCs");
    // This base has no groups, so the highest id is -1 and even group 0 lies above it.
    EXPECT_EQ(fails(t0("mstats pmc_group 0")), "Bad PMC group (0) > max_id (-1)");
    EXPECT_EQ(fails(t0("mstats dump_pmc_counter 0 0")), "Bad PMC group (0) > max_id (-1)");
}

// A base the group tables do not know leaves the selection as it was: the command fails with the
// warning's text instead of reporting "Starting using ... PMCs".
TEST_F(StatisticsCommandsTest, UnknownPmcBaseIsRefusedRatherThanReportedAsStarted)
{
    // A known base is selected first, so that the checks after the refused one have a definite
    // selection to find unchanged.
    EXPECT_EQ(ok(t0("mstats pmc_base zolt")), "Starting using zolt PMCs");
    EXPECT_EQ(fails(t0("mstats pmc_base prnit")), "Unknown PMC base: prnit (the bases: tarvis, prell, bosk, zolt)");
    // The selection is unchanged: zolt's last group is still taken and the one past it refused.
    EXPECT_EQ(ok(t0("mstats pmc_group 143")), "Enabling PMC group 143");
    EXPECT_EQ(fails(t0("mstats pmc_group 144")), "Bad PMC group (144) > max_id (143)");
}

TEST_F(StatisticsCommandsTest, CounterLineNamesItsEvent)
{
    // Every event of the group tables has a name; the three counted ones say what they count, the
    // others which address an overflow samples.
    ok(t0("mstats pmc_base zolt"));
    // The loop at the end of this test indexes this array, so a missing table has to stop the test
    // here.
    ASSERT_NE(pmcGroups, nullptr);
    // The events are chosen around the ends of the name ranges: 30 still has the INSTR prefix and
    // 31 does not, 175 is the last with L1D and 176 is plain, and 230 is the last with a name, as
    // the check of 231 shows.
    const struct {
        int32_t event;
        const char *name;
    } names[] = {{2, "CYCLES"},         {3, "RUN_CYCLES"},     {15, "INSTRUCTIONS_COMPLETED"},
                 {4, "INSTR_EVENT_4"},  {30, "INSTR_EVENT_30"}, {31, "EVENT_31"},
                 {162, "L1D_EVENT_162"}, {175, "L1D_EVENT_175"}, {176, "EVENT_176"},
                 {179, "L2_EVENT_179"}, {214, "L2_EVENT_214"},  {230, "EVENT_230"}};
    for (const auto &n : names)
        EXPECT_EQ(std::string(PMC_Format_Line(thread0, 3, n.event)),
                  std::string("PMR3 =               0  ") + n.name + "\n");
    EXPECT_EQ(std::string(PMC_Format_Line(thread0, 3, 231)), "PMR3 =               0  Name for 231 not found\n");
    // The groups are stored as one flat array with PMC_COUNTERS event ids per group, so this
    // visits each counter of each group.
    for (int32_t i = 0; i < pmcGroupCount * PMC_COUNTERS; i++)
        EXPECT_EQ(std::string(ID2Name(pmcEventName, pmcGroups[i])).find("not found"), std::string::npos)
            << pmcGroups[i];

    // A group's counter lines carry the names: group 56 ends with instructions and cycles.
    std::string lines = ok(t0("mstats read_pmc_group 56"));
    EXPECT_NE(lines.find("PMR4 =               0  INSTRUCTIONS_COMPLETED\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  RUN_CYCLES\n"), std::string::npos) << lines;
}

} // namespace

namespace
{
// Attaches the job and reader tables to thread 0. The jobs used by name, such as 0:0:1, are those
// that the defined machine brings along.
class JobCommandsTest : public InspectionCommandsTest
{
  protected:
    void SetUp() override
    {
        InspectionCommandsTest::SetUp();
        attach("job", build_job_cmd_table(nullptr));
        attach("ereader", build_ereaderCmd_table(nullptr));
    }
};

TEST_F(JobCommandsTest, FreezeThawAndTheListForms)
{
    // 0:0:1 is frozen and 0:0:2 left alone, so the listing must show both states and prove that
    // the freeze hit one job.
    EXPECT_EQ(ok("alpha thread 0 job freeze 0:0:1"), "");
    std::string list = ok("alpha thread 0 job display listformat");
    EXPECT_NE(list.find("{{0:0:1} frozen showing}"), std::string::npos) << list;
    EXPECT_NE(list.find("{{0:0:2} thawed showing}"), std::string::npos) << list;
    std::string full = ok("alpha thread 0 job display");
    EXPECT_NE(full.find("\t\"0:0:1\" ("), std::string::npos);
    EXPECT_NE(full.find(") -> frozen\n\t\tproxy[0]: job_frozen \n"), std::string::npos) << full;
    EXPECT_NE(full.find(") -> active\n\t\tproxy[0]: on ready-queue for time 0t with priority="), std::string::npos);
    // A frozen job leaves the ready queue as well as the active listing. After the thaw below it
    // must be back in the queue.
    EXPECT_EQ(ok("alpha thread 0 job display active").find("\"0:0:1\""), std::string::npos);
    EXPECT_EQ(ok("alpha thread 0 job readyq").find("Job=\"0:0:1\""), std::string::npos);

    // The debug switch is separate from freezing: the job stays frozen and changes from showing to
    // blocking, and 1 changes it back.
    EXPECT_EQ(ok("alpha thread 0 job showdebug 0:0:1 0"), "");
    EXPECT_NE(ok("alpha thread 0 job display listformat").find("{{0:0:1} frozen blocking}"), std::string::npos);
    EXPECT_NE(ok("alpha thread 0 job display").find("-> frozen and blocking debug messages.\n\t\tproxy[0]: job_frozen \n"), std::string::npos);
    EXPECT_EQ(ok("alpha thread 0 job showdebug 0:0:1 1"), "");
    EXPECT_EQ(ok("alpha thread 0 job thaw 0:0:1"), "");
    EXPECT_NE(ok("alpha thread 0 job display listformat").find("{{0:0:1} thawed showing}"), std::string::npos);
    EXPECT_NE(ok("alpha thread 0 job readyq").find("\n\tJob=\"0:0:1\", priority="), std::string::npos);

    EXPECT_EQ(fails("alpha thread 0 job freeze nosuch"), "Job: 'nosuch' was not found.");
    EXPECT_EQ(fails("alpha thread 0 job showdebug nosuch 1"), "Job: 'nosuch' was not found.");
    // Inside a running job (a trigger procedure during a run) the queues are not touched.
    job_s *saved = tsim_active_job;
    tsim_active_job = machine->tsim->dynamic_head;
    EXPECT_EQ(fails("alpha thread 0 job freeze 0:0:1"),
              "The 'job freeze/thaw' commands can only be run from the tcl command prompt.");
    tsim_active_job = saved;
    // The job is still thawed, so the refused freeze had no effect.
    EXPECT_NE(ok("alpha thread 0 job display listformat").find("{{0:0:1} thawed showing}"), std::string::npos);
}

TEST_F(JobCommandsTest, ReaderCommands)
{
    EXPECT_EQ(fails("alpha thread 0 ereader start"), "");
    // The usage text goes to the output sink, not into the command's result, which is empty.
    EXPECT_NE(sink.text().find("usage: start program-name [options] ...\n"), std::string::npos);
    EXPECT_EQ(fails("alpha thread 0 ereader expect 2"), "emitter is not enabled in this simulator.  run emit version.");
    EXPECT_EQ(fails("alpha thread 0 ereader signal x"), "emitter is not enabled in this simulator.  run emit version.");
}

// Job callback that does nothing. The queue tests create jobs and look at their order without
// running the kernel.
void no_work(void *) {}

// A kernel of its own with three jobs queued for one tick, priorities 5, 3 and 3.
class ReadyQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tsim = tsim_new("readyq");
        // The queue functions reach the kernel through a machine, so a zero-initialised one with
        // just this pointer is enough here.
        machine.tsim = tsim;
        const struct {
            const char *name;
            int priority;
        } jobs[] = {{"five", 5}, {"three", 3}, {"also three", 3}};
        for (const auto &j : jobs) {
            job_s *job = job_new(tsim, j.name, no_work, nullptr);
            ASSERT_NE(job, nullptr);
            job_set_priority(job, j.priority);
        }
    }
    void TearDown() override { tsim_free(tsim); }
    // Returns the queued names from first to last and, on request, their positions. The count is
    // fetched first because the caller supplies the buffers: names go into one block with a fixed
    // slot of READYQ_NAME_SLOT bytes each, so name i starts at i * READYQ_NAME_SLOT and ends at
    // its terminator.
    std::vector<std::string> order(std::vector<int> *positions = nullptr)
    {
        int count = 0;
        EXPECT_EQ(readyq_job_count(&machine, &count), 1);
        std::vector<char> names((size_t)count * READYQ_NAME_SLOT);
        std::vector<uint64_t> ticks(count);
        std::vector<int> places(count);
        EXPECT_EQ(readyq_job_positions(&machine, names.data(), ticks.data(), places.data()), count);
        std::vector<std::string> result;
        for (int i = 0; i < count; i++)
            result.push_back(&names[(size_t)i * READYQ_NAME_SLOT]);
        if (positions) *positions = places;
        return result;
    }
    tsim_s *tsim = nullptr;
    GenericMachine machine{};
};

TEST_F(ReadyQueueTest, RepositionGoesBehindEqualPriorities)
{
    std::vector<int> places;
    // Priority 5 comes before 3, and the two jobs of equal priority keep the order in which they
    // were created.
    ASSERT_EQ(order(&places), (std::vector<std::string>{"five", "three", "also three"}));
    EXPECT_EQ(places, (std::vector<int>{0, 1, 2}));
    // The lookup is not read-only: it also puts the job it finds back into the queue, behind
    // others of equal priority. The order below has "three" last although nothing else was called
    // in between.
    job_s *moved = find_job_in_RQ_by_name(&machine, "three");
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved->name, "three");
    EXPECT_EQ(order(&places), (std::vector<std::string>{"five", "also three", "three"}));
    EXPECT_EQ(places[2], 2);
    EXPECT_EQ(find_job_in_RQ_by_name(&machine, "thre"), nullptr);
    // Repositioning answers 0 for an unknown name and 1 for a known one. The tick 9 is noted on
    // the job together with its reinitialize flag, and other jobs keep theirs at 0.
    EXPECT_EQ(readyq_job_reposition(&machine, "nothing", 9), 0);
    EXPECT_EQ(readyq_job_reposition(&machine, "five", 9), 1);
    job_s *five = find_job_in_RQ_by_name(&machine, "five");
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->reinitialize, 1);
    EXPECT_EQ(five->reinitialize_tick, 9u);
    EXPECT_EQ(moved->reinitialize, 0);

    // Without a kernel nothing is answered and the count stays.
    GenericMachine bare{};
    // 41 is an arbitrary mark that would reveal a write to the count.
    int count = 41;
    EXPECT_EQ(readyq_job_count(&bare, &count), 0);
    EXPECT_EQ(count, 41);
    EXPECT_EQ(find_job_in_RQ_by_name(&bare, "five"), nullptr);
}

TEST_F(ReadyQueueTest, LongNamesAreCutToTheirSlot)
{
    const std::string name(200, 'n');
    ASSERT_NE(job_new(tsim, name.c_str(), no_work, nullptr), nullptr);
    std::vector<std::string> names = order();
    ASSERT_EQ(names.size(), 4u);
    // The new job was given no priority and comes last. Its name keeps READYQ_NAME_SLOT - 1
    // characters, which leaves one byte for the terminator.
    EXPECT_EQ(names.back(), name.substr(0, READYQ_NAME_SLOT - 1));
}
// Before CYCLE has built the core the switch goes into the core's configuration as read, for the
// model's fix to apply, rather than doing nothing while answering success.
TEST_F(InspectionCommandsTest, ChickenSwitchBeforeTheCoreIsBuiltGoesIntoItsConfigurationRatherThanNothing)
{
    attach("core", CycleCore_build_cmd_table(nullptr));
    CCoreConfig config{};
    config.count[CC_insts_per_group] = 6;
    CCoreConfig *configs[] = {&config};
    // The global configuration is about to point at locals of this test. The copy is put back at
    // the end, or later code would follow pointers into a dead stack frame.
    const CCoreGlobalConfig saved = ccoreGlobalConfig;
    ccoreGlobalConfig.core_config = configs;
    ccoreGlobalConfig.n_cores = 1;
    // The thread has no core state yet, so the command falls back to the global configuration
    // installed above.
    EXPECT_EQ(ok("alpha thread 0 core set chicken_switch on"), "");
    EXPECT_EQ(config.flag[CF_chicken_switch], 1);
    EXPECT_EQ(config.count[CC_insts_per_group], 6u) << "applied by the fix, not by the command";
    ccoreGlobalConfig = saved;
}

TEST_F(InspectionCommandsTest, CycleCoreCommandsWithoutTheCoreModel)
{
    attach("core", CycleCore_build_cmd_table(nullptr));
    EXPECT_EQ(ok("alpha thread 0 core stats print"), "");
    EXPECT_EQ(fails("alpha thread 0 core stats nonsense"),
              "Usage: alpha thread 0 core stats {print|reset|verbose_print} [-o file]");
    EXPECT_EQ(ok("alpha thread 0 core dump 0"), ":::CCoreState DUMP DONE!:::");
    EXPECT_EQ(ok("alpha thread 0 core display setting"), "");
    // A word that is not on or off is refused; without a core state or a configuration of the
    // model the switch is refused, never ignored.
    EXPECT_EQ(fails("alpha thread 0 core set chicken_switch maybe"),
              "Usage: alpha thread 0 core set chicken_switch {on|off}");
    EXPECT_EQ(fails("alpha thread 0 core set chicken_switch on"),
              "alpha thread 0 core set chicken_switch: the selected thread has no core of the cycle-level model");
    CCoreConfig config{};
    config.count[CC_insts_per_group] = 6;
    CThreadState state{};
    state.config = &config;
    // With a core state present the switch acts at once: the flag is set and the group size falls
    // from 6 to 1. The state is a local, so the pointer has to be cleared again before the test
    // ends.
    thread0->cthread = &state;
    EXPECT_EQ(fails("alpha thread 0 core set chicken_switch maybe"),
              "Usage: alpha thread 0 core set chicken_switch {on|off}");
    EXPECT_EQ(ok("alpha thread 0 core set chicken_switch on"), "");
    EXPECT_EQ(config.flag[CF_chicken_switch], 1);
    EXPECT_EQ(config.count[CC_insts_per_group], 1u); // the switch applied
    EXPECT_EQ(ok("alpha thread 0 core set chicken_switch off"), "");
    EXPECT_EQ(config.flag[CF_chicken_switch], 0);
    thread0->cthread = nullptr;

    // The bucket commands join a table's "stats" sub-table, and only that.
    auto host_table = [] {
        SimCmdTable *host = Init_SimCmdTable("host");
        connect_subtable(host, "stats", Init_SimCmdTable("stats"), 0, nullptr);
        CycleCore_add_simcmds(nullptr, host);
        return host;
    };
    SimCmdTable *plain = Init_SimCmdTable("plain");
    CycleCore_add_simcmds(nullptr, plain);
    EXPECT_EQ(Search_SimCmdTable(plain, "stats"), nullptr);
    // This table was connected to nothing, so it is released by hand.
    Quit_SimCmdTable(plain);
    attach("host", host_table());
    connect_subtable(thread0->mcm->command_table, "host", host_table(), 0, nullptr);
    EXPECT_EQ(fails("alpha thread 0 host stats bucket_start b1"), "Couldn't find bucket: b1");
    EXPECT_EQ(ok("alpha thread 0 host stats bucket_create b1"), "");
    // The bucket was created but not started, and stopping it gives the same text as an unknown
    // one.
    EXPECT_EQ(fails("alpha thread 0 host stats bucket_stop b1"), "Couldn't find bucket: b1");
    // Below the mcm no thread is selected. The command reports this in its text but still counts
    // as successful.
    EXPECT_EQ(ok("alpha mcm 0 host stats bucket_create b1"), "Wrong selector level");
}

} // namespace
