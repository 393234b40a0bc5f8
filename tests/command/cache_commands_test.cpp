// The cache model's command tables, attached under the machine's table as a host attaches them:
// statistics, dumps, read_pa, preloads, the monitor period, the settings display, the prefetch
// engines' switches, status and stream-state rows, and the tables nothing registers.
#include <cstdio>
#include <string>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "command/cache_commands.h"
#include "command_fixture.h"
#include "processor/records/generic_machine.h"
#include "runtime/callbacks.h"
#include "runtime/fast_malloc.h"
#include "runtime/hooks/model_callbacks.h"

namespace
{

// Runs the cache commands as script lines such as "alpha cache stats print" and checks the result
// text, what the sink captured and the state of the hierarchy. make() configures and defines the
// machine "alpha" and hangs the cache table under its command table, so it comes before any
// command. Many tests then preload a line, because the preload builds the hierarchy whose tops
// they inspect. The prefetch settings live in the global configuration and can be read before
// that. ok() and fails() check the script's outcome and return its text, which keeps returned
// messages apart from printed reports.
class CacheCommandsTest : public CommandLanguageTest
{
  protected:
    // The hierarchy's callbacks, as the start-up registers them, for the test's machines.
    void SetUp() override
    {
        // The base set-up goes first, so the interpreter and the global command tables exist, and
        // the cache callbacks are in place before any make() defines a machine.
        CommandLanguageTest::SetUp();
        Callbacks_register_cache();
    }
    void TearDown() override
    {
        // The base tear-down quits every machine still on the list, so it has to run while the
        // cache callbacks are registered. Clearing them first would leave those machines to quit
        // without them.
        CommandLanguageTest::TearDown();
        Callback_Clear_function("Cache");
        Callback_Clear_function("PE");
    }
    // A one-core machine of two threads with the prefetch engine off unless `settings` say
    // otherwise; the cache table goes under "cache".
    void make(const std::vector<std::string> &settings = {})
    {
        // The counter gives each configuration its own name, sa0, then sa1 and so on, so a test
        // that calls make() in a loop does not define the same name twice.
        const std::string config = "sa" + std::to_string(configs++);
        ok("define dup myrrin " + config);
        for (const char *s :
             {"memory_size 64M", "cpus 1", "processor/number_of_threads 2", "cache/prefetch OFF"})
            ok(config + " config " + s);
        // The caller's settings follow the defaults, so a test can override one of them, as
        // "cache/prefetch SW_ON" does with the OFF above. All of them must be in place before the
        // machine is defined from the configuration.
        for (const std::string &s : settings)
            ok(config + " config " + s);
        ok("define machine " + config + " alpha");
        machine = Find_Machine_By_Name("alpha");
        // A failed assertion here leaves make() only, before the null machine would be
        // dereferenced for its command table.
        ASSERT_NE(machine, nullptr);
        connect_subtable(machine->command_table, "cache", Cache_build_cmd_table(nullptr), 0, nullptr);
    }
    // The line of `pa` in an array, or null.
    static CacheLine *line(CacheCore *array, uint64_t pa) { return Cache_search_data(array, pa, pa); }
    // The L2 is split into slices with an array each. The address selects the slice through the
    // L2's configuration, so a lookup in any other slice would miss a line that is present.
    static CacheCore *l2_array(CachesTop *top, uint64_t pa)
    {
        return top->l2->slices[L2Cache_pa2slice(top->l2->config, pa)].array;
    }
    PEConfig *pe_config() { return cacheGlobalConfig.pe_configs[0]; }

    GenericMachine *machine = nullptr;
    int configs = 0;
};

TEST_F(CacheCommandsTest, StatisticsWordsChooseTheReport)
{
    make();
    ok("alpha cache preload L1D 0x10000 0x10000 r"); // builds the hierarchy
    // One core with two threads gives two tops, one for each thread, with ids 0 and 1.
    ASSERT_EQ(Cache_num_tops(), 2u);
    // The plain print and dump words give the summary alone, their verbose forms add the sections
    // of single threads, and "verbose" and "on" print nothing at once. The mixed case of the words
    // is part of the test.
    struct Case {
        const char *word;
        bool summary, per_thread;
    } cases[] = {{"print", true, false},        {"DUMP", true, false},     {"VERBOSE_DUMP", true, true},
                 {"verbose_print", true, true}, {"verbose", false, false}, {"on", false, false}};
    for (const Case &c : cases) {
        // The sink gathers text over the whole test, so its length before the command marks where
        // this command's own output starts.
        size_t before = sink.text().size();
        EXPECT_EQ(ok(std::string("alpha cache stats ") + c.word), "");
        std::string printed = sink.text().substr(before);
        EXPECT_EQ(printed.find("Cache-summary::") != std::string::npos, c.summary) << c.word << printed;
        EXPECT_EQ(printed.find("Cache-1::") != std::string::npos, c.per_thread) << c.word << printed;
    }
    // A reset clears the per-thread counts the preload made.
    CachesTop *top = CACHE_ID_TO_TOP(0);
    // The pointer taken here must still be the top's record after the reset, so a reset may not
    // swap in a new record.
    CacheStats *stats = top->stats;
    ok("alpha cache stats Reset");
    EXPECT_EQ(top->stats, stats);
    // In turn: no word at all, -o without a file name, an unknown option, and one word too many
    // after the file name. Each gets the same usage text.
    for (const char *words : {"", " print -o", " print -x file", " print -o a b"})
        EXPECT_EQ(fails(std::string("alpha cache stats") + words),
                  "Usage: alpha cache stats {on|off|print|reset|verbose} [-o file]")
            << words;
}

TEST_F(CacheCommandsTest, StatisticsReportGoesToAFileWithO)
{
    make();
    ok("alpha cache preload L1D 0x10000 0x10000 r");
    const std::string path = testing::TempDir() + "cache_stats_report.txt";
    size_t before = sink.text().size();
    EXPECT_EQ(ok("alpha cache stats verbose_print -o " + path), "");
    // An unchanged length shows that none of the report reached the sink, only the file.
    EXPECT_EQ(sink.text().size(), before) << sink.text().substr(before);
    FILE *file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string report;
    // The character is kept in an int so that EOF stays distinct from every byte value.
    for (int c; (c = fgetc(file)) != EOF;)
        report += (char)c;
    fclose(file);
    EXPECT_NE(report.find("Cache-summary::"), std::string::npos) << report;
    EXPECT_NE(report.find("Cache-1::"), std::string::npos) << report;
    // Messages go back to the output after the report.
    ok("alpha cache stats print");
    // The search starts from before the file report. That report added nothing to the sink, so a
    // match can only come from the last print.
    EXPECT_NE(sink.text().find("Cache-summary::", before), std::string::npos);
    EXPECT_EQ(fails("alpha cache stats print -o /nonexistent-dir/report"),
              "alpha cache stats: cannot write /nonexistent-dir/report");
    remove(path.c_str());
}

TEST_F(CacheCommandsTest, DumpsReadPaAndSettings)
{
    make();
    // Before the hierarchy exists the settings display says when it exists and where the keys are.
    size_t before = sink.text().size();
    EXPECT_NE(ok("alpha cache display setting").find("first enters a cached mode"), std::string::npos);
    // The notice comes back as the command's result and nothing is printed. Once the hierarchy
    // exists it is the other way round: the result is empty and the settings go to the sink.
    EXPECT_EQ(sink.text().size(), before);
    // The answer is the same for the ids of the two threads, for a number beyond them and for a
    // word that is no number, even with no hierarchy built.
    for (const char *id : {"0", "1", "7", "x"})
        EXPECT_EQ(ok(std::string("alpha cache dump ") + id), ":::CACHE DUMP DONE:::");

    EXPECT_EQ(fails("alpha cache read_pa zz"), "Usage: alpha cache read_pa physical-address");
    char expected[64];
    // The host address differs from run to run, so the expected text is formed from the same
    // lookup, with guest address 0x1234 and the machine at hand.
    snprintf(expected, sizeof expected, "Quarn addr: <%p>", (void *)Cache_memory_host(machine, 0x1234, 1));
    EXPECT_EQ(ok("alpha cache read_pa 0x1234"), expected);

    ok("alpha cache preload L1D 0x10000 0x10000 r");
    EXPECT_EQ(ok("alpha cache display setting"), "");
    EXPECT_NE(sink.text().find("::::::::Cache-configuration::::::::", before), std::string::npos);
    EXPECT_EQ(ok("alpha cache display status"), "");
    // The contents dump shows the preloaded line; a bad mask is reported and the dump goes on.
    before = sink.text().size();
    EXPECT_EQ(ok("alpha cache core_dump 2 no"), " ");
    EXPECT_NE(sink.text().find(":::Contents of L1 cache 0:::", before), std::string::npos);
    EXPECT_NE(sink.text().find("0x0000000000010000", before), std::string::npos);
    // Both words are bad here, so the usage text is appended twice with no separator, followed by
    // the single space that a good call returns. The command still counts as a success.
    EXPECT_EQ(ok("alpha cache core_dump mask maybe"),
              "Usage: alpha cache core_dump {on|off}Usage: alpha cache core_dump {on|off} ");
}

TEST_F(CacheCommandsTest, PreloadPlacesTheLineByLevelAndKind)
{
    make({"cache/l3s_per_chip 0"});
    // A read into L1D or L1I leaves the line in that array and in the L2. A write aimed at L1D
    // puts it only in the L2, in a writable state. Each case has its own address, so a line left
    // by an earlier case cannot satisfy a later one.
    struct Case {
        const char *level, *kind;
        uint64_t pa;
        bool in_l1d, in_icache, l2_writable;
    } cases[] = {
        {"L1D", "Write", 0x10000, false, false, true}, {"l1d", "r", 0x20000, true, false, false},
        {"L2", "w", 0x30000, false, false, true},      {"L2", "read", 0x40000, false, false, false},
        {"L1I", "r", 0x50000, false, true, false},
    };
    for (const Case &c : cases) {
        char command[128];
        snprintf(command, sizeof command, "alpha cache preload %s 0x%lx 0x%lx %s", c.level,
                 (unsigned long)c.pa, (unsigned long)c.pa, c.kind);
        EXPECT_EQ(ok(command), "");
        // The top is fetched after the command, inside the loop, because the first preload is what
        // builds the hierarchy.
        CachesTop *top = CACHE_ID_TO_TOP(0);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(line(top->l1->array, c.pa) != nullptr, c.in_l1d) << command;
        EXPECT_EQ(line(top->icache->array, c.pa) != nullptr, c.in_icache) << command;
        CacheLine *l2 = line(l2_array(top, c.pa), c.pa);
        ASSERT_NE(l2, nullptr) << command;
        // States 9 to 11 count as writable here. The cast makes a failure print the state as a
        // number.
        EXPECT_EQ(l2->state >= 9 && l2->state <= 11, c.l2_writable) << command << " state " << (int)l2->state;
    }
    // The two usage texts differ in wording and in the order of the levels: this one answers an
    // unreadable address, the next one a missing word.
    EXPECT_EQ(fails("alpha cache preload L2 0x1000 far r"),
              "Usage: alpha cache preload {L1I|L1D|L2|L3} ea pa {r|w}");
    EXPECT_EQ(fails("alpha cache preload L2 0x1000 0x1000"),
              "Usage: alpha cache preload {L1D|L1I|L2|L3} ea pa {read|write}");
}

// A level the command does not know preloads nothing: the usage comes back as a failure, not as
// the success the usage text alone would have reported.
TEST_F(CacheCommandsTest, PreloadOfAnUnknownLevelFailsRatherThanReportingSuccess)
{
    make({"cache/l3s_per_chip 0"});
    EXPECT_EQ(fails("alpha cache preload L5 0x1000 0x1000 r"),
              "Usage: alpha cache preload {L1I|L1D|L2|L3} ea pa {r|w}");
}

TEST_F(CacheCommandsTest, MonitorPeriodAndTheSetTable)
{
    make();
    // The reply repeats the period as it was typed, which is why 0x0 below comes back as "0x0"
    // although the stored value is 0.
    EXPECT_EQ(ok("alpha cache set monitor_period 100"), "Cache monitor delay: 100\n");
    EXPECT_EQ(cacheGlobalConfig.monitor_period, 100u);
    EXPECT_EQ(ok("alpha cache set monitor_period 0x0"), "Cache monitor delay: 0x0\n");
    EXPECT_EQ(cacheGlobalConfig.monitor_period, 0u);
    EXPECT_EQ(fails("alpha cache set monitor_period soon"), "Usage: alpha cache set monitor_period {cycles}");
    // The refused word leaves the period at the 0 set just before.
    EXPECT_EQ(cacheGlobalConfig.monitor_period, 0u);
    for (const char *word : {"l1i_frequency", "l1d_frequency", "l2_frequency", "l3_frequency"})
        EXPECT_EQ(ok(std::string("alpha cache set ") + word + " 2/1"), "");
}

TEST_F(CacheCommandsTest, UnregisteredTables)
{
    make();
    // The test picks the names these tables hang under, and the name becomes part of the path in
    // messages, as in "Usage: alpha ciu frequency".
    connect_subtable(machine->command_table, "pcache", Cache_build_public_cmd_table(nullptr), 0, nullptr);
    connect_subtable(machine->command_table, "ncu", NCU_build_set_cmd_table(nullptr), 0, nullptr);
    connect_subtable(machine->command_table, "ciu", CIU_build_set_cmd_table(nullptr), 0, nullptr);
    // This one is a handler and not a table, so it is added as a command of its own that takes no
    // words.
    add_simcommand(machine->command_table, "cdisplay", Cache_DisplayCmd, "Cache_DisplayCmd", 0, 0, nullptr);
    EXPECT_EQ(ok("alpha cdisplay"), "Not yet supported");
    EXPECT_EQ(ok("alpha ncu frequency 1/2"), "");
    EXPECT_EQ(fails("alpha ciu frequency"), "Usage: alpha ciu frequency {ciu-frequency}");
    ok("alpha cache preload L2 0x1000 0x1000 r");
    size_t before = sink.text().size();
    EXPECT_EQ(ok("alpha pcache stats print"), "");
    EXPECT_NE(sink.text().find("Cache-summary::", before), std::string::npos);
}

TEST_F(CacheCommandsTest, PrefetchSwitches)
{
    make();
    // Without a hierarchy the switches change nothing.
    EXPECT_EQ(ok("alpha cache prefetch on"), "PrefEngine is ON on both SW and HW streams.\n");
    EXPECT_EQ(pe_config()->mode, 0);
    ok("alpha cache preload L2 0x1000 0x1000 r");
    // The tops exist now but have no engine: the "on" given before the hierarchy was built is not
    // made up for later.
    EXPECT_EQ(CACHE_ID_TO_TOP(0)->pe, nullptr);

    EXPECT_EQ(ok("alpha cache prefetch sw_on"), "PrefEngine SW streams is on.\n");
    // With an engine already running the command gives its usual reply, yet the mode stays 1 and
    // the status below still shows PE-HW as off. The later steps therefore switch the engine off
    // before choosing another mode.
    EXPECT_EQ(ok("alpha cache prefetch hw_on"), "PrefEngine HW streams is on.\n");
    EXPECT_EQ(pe_config()->mode, 1); // the running engine is left alone
    EXPECT_EQ(ok("alpha cache prefetch display status"), "PE-DCBT: off; PE-SW: on; PE-HW: off");
    PrefEngine *engine = CACHE_ID_TO_TOP(0)->pe;
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CACHE_ID_TO_TOP(1)->pe, engine); // both threads of the core share it

    EXPECT_EQ(ok("alpha cache prefetch off"), "PrefEngine is off\n");
    EXPECT_EQ(pe_config()->mode, 0);
    // Both tops have to drop the pointer, since they shared one engine and a pointer left in
    // either would outlive it.
    EXPECT_EQ(CACHE_ID_TO_TOP(0)->pe, nullptr);
    EXPECT_EQ(CACHE_ID_TO_TOP(1)->pe, nullptr);
    EXPECT_EQ(ok("alpha cache prefetch display status"), "PE-DCBT: off; PE-SW: off; PE-HW: off");

    // An engine with a prefetch record out in the hierarchy is not freed under it.
    EXPECT_EQ(ok("alpha cache prefetch sw_on"), "PrefEngine SW streams is on.\n");
    engine = CACHE_ID_TO_TOP(0)->pe;
    // Taking a record from the engine's pool by hand looks to the command like a prefetch in
    // flight, without running any memory access.
    void *record = FastMalloc_Get(engine->pool);
    // The closing line is printed in both outcomes, so the engine pointer and the mode checked
    // below are what show that the engine stayed.
    EXPECT_EQ(ok("alpha cache prefetch off"),
              "PrefEngine of core 0 has prefetches in flight; left on\nPrefEngine is off\n");
    EXPECT_EQ(CACHE_ID_TO_TOP(1)->pe, engine);
    EXPECT_EQ(pe_config()->mode, 1);
    // With the record back in the pool nothing is outstanding, and the same command now removes
    // the engine.
    FastMalloc_Put(engine->pool, record);
    EXPECT_EQ(ok("alpha cache prefetch off"), "PrefEngine is off\n");
    EXPECT_EQ(CACHE_ID_TO_TOP(1)->pe, nullptr);

    EXPECT_EQ(ok("alpha cache prefetch dcbt_on"), "PrefEngine DCBT is on.\n");
    EXPECT_EQ(pe_config()->mode, 4);
    EXPECT_EQ(ok("alpha cache prefetch off"), "PrefEngine is off\n");
    EXPECT_EQ(ok("alpha cache prefetch on"), "PrefEngine is ON on both SW and HW streams.\n");
    // "on" enables DCBT as well, although its reply names only the SW and HW streams.
    EXPECT_EQ(ok("alpha cache prefetch display status"), "PE-DCBT: on; PE-SW: on; PE-HW: on");
    EXPECT_NE(CACHE_ID_TO_TOP(1)->pe, nullptr);

    EXPECT_EQ(fails("alpha cache prefetch stats"),
              "Usage: alpha cache prefetch stats {on|off|print|verbose_print|reset} [-o file]");
}

TEST_F(CacheCommandsTest, SettingOfAnUnfixedEngineLeavesItUnfixed)
{
    make({"cache/prefetch SW_ON"});
    // The whole record is copied before the display, so the final byte comparison notices a change
    // in any field and not just in the flag.
    PEConfig saved = *pe_config();
    // The test means something only if the engine starts out unfixed, so it stops here otherwise.
    ASSERT_FALSE(saved.flags_a & PE_FIXED);
    size_t before = sink.text().size();
    EXPECT_EQ(ok("alpha cache prefetch display setting"), "");
    std::string printed = sink.text().substr(before);
    EXPECT_NE(printed.find("Pref Engine configuration"), std::string::npos) << printed;
    EXPECT_EQ(memcmp(&saved, pe_config(), sizeof saved), 0);
}

TEST_F(CacheCommandsTest, AddStateSetsOneRow)
{
    // In the second row L1 distance 2 drops to 1 because the typed fetch count is 1, and the count
    // is then stored as 0 because L1 prefetching is inactive. L2 distance 4 becomes 3 for its
    // fetch count of 2. In the first row L2 distance 3 stays, as its count is 0.
    struct Case {
        const char *settings;
        const char *words;
        PEStateRow row;
    } cases[] = {
        // l1 distance 5 lowered to 4, then one less for its non-zero fetch count.
        {"cache/prefetch/max_l1_pref_dist 4", "SW-Start 5 1 3 0 Stable", {3, 1, 3, 0, 13}},
        {"cache/prefetch/l1_pref_active false", "sw-start 2 1 4 2 hw-trans7", {1, 0, 3, 2, 12}},
    };
    for (const Case &c : cases) {
        make({c.settings});
        EXPECT_EQ(ok(std::string("alpha cache prefetch add_state ") + c.words), "") << c.words;
        // Row 1 belongs to SW-Start, the current state both cases name in different letter case.
        const PEStateRow &row = pe_config()->rows[1];
        EXPECT_EQ(row.l1_start, c.row.l1_start) << c.words;
        EXPECT_EQ(row.l1_count, c.row.l1_count) << c.words;
        EXPECT_EQ(row.l2_start, c.row.l2_start) << c.words;
        EXPECT_EQ(row.l2_count, c.row.l2_count) << c.words;
        EXPECT_EQ(row.next, c.row.next) << c.words;
        // Each round defines a machine named "alpha" again, so the old one must be gone before the
        // next make() looks that name up.
        Machine_Quit(machine);
    }
}

TEST_F(CacheCommandsTest, AddStateRefusesBadWordsWithoutAChange)
{
    make();
    // This is the row SW-Start names. The comparison after the four refusals shows that the valid
    // words ahead of a bad one were not stored either.
    PEStateRow before = pe_config()->rows[1];
    EXPECT_EQ(fails("alpha cache prefetch add_state Bogus 1 1 1 1 Stable"),
              "Unrecognized current_state: Bogus");
    EXPECT_EQ(fails("alpha cache prefetch add_state SW-Start 1 1 1 1 Later"),
              "Unrecognized next_state: Later");
    // The numbers must fit 0 to 255. A word that is no number and a number above the range get the
    // same message, which quotes the word.
    EXPECT_EQ(fails("alpha cache prefetch add_state SW-Start 1 x 1 1 Stable"),
              "Bad number x: 0 to 255 expected");
    EXPECT_EQ(fails("alpha cache prefetch add_state SW-Start 1 1 1 300 Stable"),
              "Bad number 300: 0 to 255 expected");
    EXPECT_EQ(memcmp(&before, &pe_config()->rows[1], sizeof before), 0);
    std::string usage = fails("alpha cache prefetch add_state SW-Start");
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The rest of the state list stays open except for the Stable line below.
    EXPECT_EQ(usage.rfind("Usage: alpha cache prefetch add_state {current_state l1_distance l1_fetches "
                          "l2_distance l2_fetches next_state}\n\tAvailable states are:\n\t  SW-Start \n",
                          0),
              0u)
        << usage;
    EXPECT_NE(usage.find("\t  Stable   \n"), std::string::npos) << usage;
}

} // namespace
