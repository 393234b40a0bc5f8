// Array configuration (keys, defaults, checks, derived values, report block) and the
// hierarchy-wide read and check steps, each case a property-list fixture with the expected
// record or fatal text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/shared/cmiss_classifier.h"
#include "cache_fixture.h"
#include "processor/config/property_lookup.h"
#include "runtime/property_list.h"
#include "support/sink_capture.h"

namespace
{

using Keys = std::vector<std::pair<const char *, const char *>>;

// Each test gets an empty property list of its own. read() runs just the key-reading step, fixed()
// follows it with the step that checks and derives, so a test can look at the raw values or the
// finished ones. Only the list is shared between the calls of one test.
class ArrayConfig : public ::testing::Test
{
  protected:
    void SetUp() override { list = PropertyList__New("cache-config-test"); }
    void TearDown() override { PropertyList__Delete(list); }
    // The keys go into the fixture's list and stay there, so a second call in the same test still
    // sees the earlier ones unless it overwrites them. Some tests count on this by calling again
    // with no keys. The section picks the defaults and the key prefix, the unit picks which
    // numbered keys take priority.
    CacheCoreConfig read(const Keys &keys, const char *section = "cache/l1d", int unit = 0)
    {
        for (auto &[key, value] : keys)
            PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
        CacheCoreConfig c;
        CacheCore_config_init(&c, list, section, unit);
        return c;
    }
    // Works on unit 0 of "cache/l1d", as read() is called with its default arguments. A null
    // domain means one tick per cycle, so latencies keep the numbers given in the keys. A refused
    // configuration ends the process here.
    CacheCoreConfig fixed(const Keys &keys, time_domain *domain = nullptr)
    {
        CacheCoreConfig c = read(keys);
        CacheCore_config_fix(&c, domain);
        return c;
    }
    PropertyList *list = nullptr;
};

TEST_F(ArrayConfig, LevelDefaultsFollowTheirSections)
{
    struct Case {
        const char *section;
        uint64_t size;
        uint32_t assoc;
        uint8_t rep;
        uint8_t dir_write_port, data_ports;
        uint64_t dir_latency, data_latency, data_repeat;
        const char *frequency;
    };
    // The columns after the replacement are the directory write port, data ports, directory
    // latency, data latency and data repeat rate, in cycles since no check step has run. The L2's
    // 10 ways belong with ZOLT_SPECIAL, which the check step refuses for 8 ways.
    const Case cases[] = {
        {"cache/l1i", 32 * 1024, 2, CACHE_REP_TREE_LRU, 0, 0, 0, 0, 0, "1/1"},
        {"cache/l1d", 32 * 1024, 4, CACHE_REP_TREE_LRU, 1, 0, 0, 0, 0, "1/1"},
        {"cache/l2", 1920 * 1024, 10, CACHE_REP_ZOLT_SPECIAL, 0, 1, 2, 6, 4, "1/1"},
        {"cache/l3", 576ull << 20, 12, CACHE_REP_TREE_LRU, 0, 1, 1, 18, 18, "1/2"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.section);
        CacheCoreConfig c = read({}, k.section);
        EXPECT_EQ(c.size, k.size);
        EXPECT_EQ(c.assoc, k.assoc);
        EXPECT_EQ(c.line_size, 128);
        EXPECT_EQ(c.sector_size, 128);
        EXPECT_EQ(c.replacement, k.rep);
        EXPECT_EQ(c.dir_ports, 2);
        EXPECT_EQ(c.data_ports, k.data_ports);
        EXPECT_EQ(c.dir_write_port, k.dir_write_port);
        // The three options are the same at each of the four levels, so this expectation needs no
        // column in the table.
        EXPECT_EQ(c.options, CCORE_ONE_MISS_PER_SET | CCORE_RPLC_INV_FIRST | CCORE_RPLC_TRY_ALL);
        EXPECT_EQ(c.dir_latency, k.dir_latency);
        EXPECT_EQ(c.data_latency, k.data_latency);
        EXPECT_EQ(c.data_repeat_rate, k.data_repeat);
        EXPECT_STREQ(Prepare_FreqSpec(&c.frequency), k.frequency);
    }
}

TEST_F(ArrayConfig, KeysAreReadPerUnitThenPlainAndOnlyTheL2ReadsItsSplitOptions)
{
    // Reads unit 1. Its associativity exists in both forms and the numbered key wins, giving 8
    // over 4; its size exists only in the plain form, so 64k applies.
    CacheCoreConfig c = read({{"cache/l2/1/associativity", "8"},
                              {"cache/l2/associativity", "4"},
                              {"cache/l2/size", "64k"},
                              {"cache/l2/1/split_i_d", "yes"},
                              {"cache/l2/semi_private", "true"},
                              {"cache/l2/rplc_try_all", "off"},
                              {"cache/l1d/semi_private", "true"}},
                             "cache/l2", 1);
    EXPECT_EQ(c.assoc, 8u);
    EXPECT_EQ(c.size, 64u * 1024);
    // Two defaults survive, "rplc_try_all" is switched off by its key, and the two split options
    // are added, one from a numbered key and one from a plain key.
    EXPECT_EQ(c.options,
              CCORE_ONE_MISS_PER_SET | CCORE_RPLC_INV_FIRST | CCORE_SPLIT_I_D | CCORE_SEMI_PRIVATE);
    // No new keys are passed, but the list still holds those of the first read. Unit 0 has no
    // numbered associativity, so it falls back to the plain 4; the key of unit 1 must not leak
    // into it.
    EXPECT_EQ(read({}, "cache/l2", 0).assoc, 4u);
    // The list does hold "cache/l1d/semi_private" set to true, yet the flag stays clear because
    // this section does not read that key.
    EXPECT_EQ(read({}, "cache/l1d", 0).options & CCORE_SEMI_PRIVATE, 0);
}

TEST_F(ArrayConfig, ReplacementNamesAndAliases)
{
    // "LRU" by itself selects the tree approximation, not the exact order; exact LRU has to be
    // asked for by a name such as "true_lru".
    EXPECT_EQ(read({{"cache/l1d/rep_mode", "LRU"}}).replacement, CACHE_REP_TREE_LRU);
    EXPECT_EQ(read({{"cache/l1d/rep_mode", "true_lru"}}).replacement, CACHE_REP_PERFECT_LRU);
    // The key held "true_lru" just before, so getting TREE_LRU here shows that an unknown name
    // yields the section's default and not the value of the previous read.
    EXPECT_EQ(read({{"cache/l1d/rep_mode", "no-such-thing"}}).replacement,
              CACHE_REP_TREE_LRU); // default kept
    EXPECT_STREQ(ID2Name(cacheReplaceAlgName, 5), "PERFECT_LRU");
    EXPECT_STREQ(ID2Name(cacheReplaceAlgName, 4), "TREE_LRU");
}

TEST_F(ArrayConfig, DerivedGeometry)
{
    // With the default 32 KB, 4 ways and 128-byte lines there are 32768 / (4 * 128) = 64 sets,
    // hence the set mask of 63. A 32-byte sector gives 128 / 32 = 4 sectors per line, hence sector
    // mask 3 and shifts of 5 for the sector size and 2 for the sector count.
    CacheCoreConfig c = fixed({{"cache/l1d/sector_size", "32"}});
    EXPECT_EQ(c.line_shift, 7);
    EXPECT_EQ(c.line_mask, 127);
    EXPECT_EQ(c.sectors, 4);
    EXPECT_EQ(c.sector_shift, 5);
    EXPECT_EQ(c.sector_mask, 3);
    EXPECT_EQ(c.sectors_shift, 2);
    // A set is counted in sector records, not in ways: 4 ways of 4 sectors make 16. Code that
    // steps from set to set must use this number, as record_of() in the fixture does.
    EXPECT_EQ(c.set_lines, 16u);
    EXPECT_EQ(c.tag_shift, 7);
    EXPECT_EQ(c.index_shift, 7);
    EXPECT_EQ(c.bank_shift, 7);
    EXPECT_EQ(c.way_shift, 13); // 32 KB / 4 ways
    EXPECT_EQ(c.set_mask, 63u);
    EXPECT_EQ(c.way_bytes, 0u);
    EXPECT_EQ(c.tree_depth, 2); // 4-way tree of 1-way leaves
    EXPECT_EQ(c.tree_leaf, 1);

    // A sector larger than the line is lowered to the line; a size below a line becomes a line.
    EXPECT_EQ(fixed({{"cache/l1d/sector_size", "256"}}).sector_size, 128);
    // 64 bytes is less than one 128-byte line, so the size is raised to 128. One way of one line
    // leaves a single set, and its index mask is 0.
    CacheCoreConfig small = fixed({{"cache/l1d/size", "64"}, {"cache/l1d/associativity", "1"}});
    EXPECT_EQ(small.size, 128u);
    EXPECT_EQ(small.set_mask, 0u);
}

TEST_F(ArrayConfig, CyclesBecomeTicksOfTheUnitsClock)
{
    const Keys keys = {{"cache/l1d/dir_latency", "0"},
                       {"cache/l1d/dir_repeat_rate", "2"},
                       {"cache/l1d/data_latency", "6"},
                       {"cache/l1d/data_repeat_rate", "1"}};
    time_domain three{};
    // Three ticks per cycle multiply each latency and repeat rate: 2 becomes 6, 6 becomes 18, 1
    // becomes 3, and 0 stays 0. The factor itself is kept in the record as its cycle.
    three.ticks_per_cycle = 3;
    CacheCoreConfig c = fixed(keys, &three);
    EXPECT_EQ(c.dir_latency, 0u);
    EXPECT_EQ(c.dir_repeat_rate, 6u);
    EXPECT_EQ(c.data_latency, 18u);
    EXPECT_EQ(c.data_repeat_rate, 3u);
    EXPECT_EQ(c.cycle, 3u);
    // The same keys are read again into a new record, so the result starts from cycles and carries
    // no factor from the call before.
    CacheCoreConfig plain = fixed(keys, nullptr);
    EXPECT_EQ(plain.data_latency, 6u);
    EXPECT_EQ(plain.cycle, 1u);
}

TEST_F(ArrayConfig, ReplacementAlgorithmsAcceptedPerAssociativity)
{
    struct Case {
        const char *rep;
        uint32_t assoc;
    };
    // Being accepted means that fixed() returns at all, since a refused algorithm is fatal. The
    // sizes tried are specific to each name: TREE_LRU takes 3, 6 and 12 ways besides powers of
    // two, while FIFO and PSEUDO_LRU appear here with 1 and 2 ways and are refused with 4 in the
    // next test.
    const Case cases[] = {
        {"TREE_LRU", 1}, {"TREE_LRU", 2},    {"TREE_LRU", 3},     {"TREE_LRU", 4},      {"TREE_LRU", 6},
        {"TREE_LRU", 8}, {"TREE_LRU", 12},   {"TREE_LRU", 16},    {"RANDOM", 3},        {"RANDOM", 24},
        {"RANDOM", 64},  {"PERFECT_LRU", 5}, {"PERFECT_LRU", 24}, {"PERFECT_LRU", 64},  {"FIFO", 1},
        {"FIFO", 2},     {"PSEUDO_LRU", 1},  {"PSEUDO_LRU", 2},   {"ZOLT_SPECIAL", 10},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.rep) + " " + std::to_string(k.assoc));
        // Size grows with the associativity so that each case has four sets: 10 ways give 10 * 128
        // * 4 = 5120 bytes. Both strings are named locals because Keys stores bare character
        // pointers, which must stay valid during the call.
        std::string size = std::to_string(k.assoc * 128 * 4);
        std::string assoc = std::to_string(k.assoc);
        CacheCoreConfig c = fixed({{"cache/l1d/size", size.c_str()},
                                   {"cache/l1d/associativity", assoc.c_str()},
                                   {"cache/l1d/rep_mode", k.rep}});
        EXPECT_EQ(c.set_mask, 3u);
    }
    CacheCoreConfig twelve = fixed(
        {{"cache/l1d/size", "6144"}, {"cache/l1d/associativity", "12"}, {"cache/l1d/rep_mode", "TREE_LRU"}});
    // Twelve ways are covered by a tree of depth 2, which has four leaves, with three ways in each
    // leaf: 4 * 3 = 12.
    EXPECT_EQ(twelve.tree_depth, 2);
    EXPECT_EQ(twelve.tree_leaf, 3);
    // Zolt-special drops "rplc_try_all" and builds an 8-way tree (4-way when semi-private).
    CacheCoreConfig zolt = fixed({{"cache/l1d/size", "5120"},
                                  {"cache/l1d/associativity", "10"},
                                  {"cache/l1d/rep_mode", "ZOLT_SPECIAL"}});
    // The option is on by default for this section, so finding it clear shows that the check step
    // changes the options it was given.
    EXPECT_EQ(zolt.options & CCORE_RPLC_TRY_ALL, 0);
    EXPECT_EQ(zolt.tree_depth, 3);
}

TEST_F(ArrayConfig, RefusedGeometriesAndAlgorithms)
{
    struct Case {
        Keys keys;
        const char *message;
    };
    // Each geometry is otherwise sound, so that the named check is the one that fires. For example
    // 2048 / (4 * 128) = 4 sets is fine and leaves FIFO as the fault, and 8388736 is exactly 65537
    // lines of 128 bytes, one way above the limit. 1024 bytes hold 8 lines, too few for 16 ways.
    const Case cases[] = {
        {{{"cache/l1d/sector_size", "8"}}, "Cache: line_size(128) / sector_size(8) > 8"},
        {{{"cache/l1d/size", "2048"}, {"cache/l1d/associativity", "4"}, {"cache/l1d/rep_mode", "FIFO"}},
         "Cache: I don't know replacement algorithm: FIFO."},
        {{{"cache/l1d/size", "2048"}, {"cache/l1d/associativity", "4"}, {"cache/l1d/rep_mode", "PSEUDO_LRU"}},
         "Cache: I don't know replacement algorithm: PSEUDO_LRU."},
        {{{"cache/l1d/size", "4096"},
          {"cache/l1d/associativity", "8"},
          {"cache/l1d/rep_mode", "ZOLT_SPECIAL"}},
         "Cache: ZOLT-special replacement is for 10-way caches only."},
        {{{"cache/l1d/size", "12288"}, {"cache/l1d/associativity", "24"}},
         "Cache: no support for 24-way tree LRU."},
        {{{"cache/l1d/size", "16384"}, {"cache/l1d/associativity", "32"}},
         "Cache: no support for 32-way tree LRU."},
        {{{"cache/l1d/size", "3k"}, {"cache/l1d/associativity", "1"}},
         "Cache-size/set-size (3072) (0xC00) must be a power of 2."},
        {{{"cache/l1d/size", "8388736"}, {"cache/l1d/associativity", "65537"}},
         "The max cache associativity is 65536."},
        {{{"cache/l1d/size", "1024"}, {"cache/l1d/associativity", "16"}},
         "Cache: associativity (16) > lines (0x0000000000000008)!"},
        {{{"cache/l1d/line_size", "96"}}, "Line size (96) (0x60) must be a power of 2."},
        {{{"cache/l1d/dir_banks", "3"}}, "Dir banks (3) (0x3) must be a power of 2."},
        {{{"cache/l1d/data_banks", "6"}}, "Data banks (6) (0x6) must be a power of 2."},
        {{{"cache/l1d/associativity", "0"}}, "Cache: associativity must be at least 1."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.message);
        // Keys would pile up in a shared list, and the 8-byte sector of the first case would still
        // be set in the later ones. TearDown() deletes whichever list is current at the end.
        PropertyList__Delete(list);
        list = PropertyList__New("cache-config-test");
        CacheCoreConfig c = read(k.keys);
        // Reading stays outside the death statement, so the refusal must come from the check step.
        // That step runs in a child process and the parent goes on to the next case.
        EXPECT_FATAL(CacheCore_config_fix(&c, nullptr), k.message);
    }
}

TEST_F(ArrayConfig, ReportBlockPrintsLatenciesInCycles)
{
    time_domain two{};
    two.ticks_per_cycle = 2;
    // Five cycles are stored as 10 ticks in the record. The report gets the same clock and must
    // divide by it again, so that the line shows 5.
    CacheCoreConfig c = fixed({{"cache/l1d/data_latency", "5"}}, &two);
    SinkCapture out;
    CacheCore_config_print(&c, &two, "L1-D");
    std::vector<std::string> lines = out.lines();
    // Asserted, not just expected, because the next line indexes the vector.
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[1], "---L1-D---");
    // Finds the first line that begins with the label; rfind() with position 0 is a prefix test.
    // When no line matches it returns an empty string, in which the searches below find nothing,
    // so a missing line fails the test too.
    auto line_with = [&](const std::string &label) {
        for (const std::string &l : lines)
            if (l.rfind(label, 0) == 0) return l;
        return std::string();
    };
    EXPECT_NE(line_with(" total_size").find("0x0000000000008000"), std::string::npos);
    EXPECT_NE(line_with(" data_latency").find("5"), std::string::npos);
    EXPECT_NE(line_with(" replacement").find("TREE_LRU"), std::string::npos);
    EXPECT_NE(line_with(" replace_all_lines").find("On"), std::string::npos);
    EXPECT_NE(line_with(" has_second_mru").find("Off"), std::string::npos);
}

// The hierarchy-wide read and check steps.
class HierarchyConfig : public ::testing::Test
{
  protected:
    // The configuration lives in globals and outlasts the test body, so it is released here. The
    // test's TestMachine is a local and is already destroyed by then, so the cleanup has no
    // machine to work on.
    void TearDown() override { Cache_config_cleanup(); }
    // Stores the keys in the machine's own list and reads them into the global configuration.
    // Tests may call it repeatedly with different machines, and no cleanup is run between the
    // calls.
    void configure(TestMachine &m, const Keys &keys)
    {
        for (auto &[key, value] : keys)
            m.set(key, value);
        Cache_config_init(nullptr, &m.machine, m.machine.property_list);
    }
};

TEST_F(HierarchyConfig, DefaultsOnTwoCoresShareUnitZerosRecord)
{
    TestMachine m("m", 1, 2);
    m.machine.total_threads = 8;
    m.machine.num_nodes = 1;
    configure(m, {});
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    EXPECT_EQ(g.num_l1s, 2);
    EXPECT_EQ(g.num_l2s, 1);
    EXPECT_EQ(g.num_l3s, 1);
    EXPECT_EQ(g.num_threads, 8);
    EXPECT_EQ(g.coherence_protocol, 1); // "BOSK"
    EXPECT_STREQ(PropertyList__GetString(m.machine.property_list, "cache/l2s_per_l3"), "1");
    ASSERT_NE(g.cache_configs[0], nullptr);
    // The comparison is of pointers: with no keys of its own, unit 1 uses the very record of unit
    // 0, so a change made through either is seen by both.
    EXPECT_EQ(g.cache_configs[1], g.cache_configs[0]);
    const CacheConfig *c = g.cache_configs[0];
    EXPECT_EQ(c->index, 0);
    EXPECT_EQ(c->read_go_T, 0);
    EXPECT_EQ(c->dread_go_M, 1);
    // An alignment is stored as a mask, one less than the size: 63 stands for 64 bytes.
    EXPECT_EQ(c->read_align_mask, 63);
    EXPECT_EQ(g.flags1, CACHE_INSTANT_WR_INV | CACHE_DO_EARLY_DATA);
    EXPECT_EQ(l1cache_dataless, 1);
    EXPECT_EQ(g.pump_scope, 0u);
}

TEST_F(HierarchyConfig, UnitCounts)
{
    struct Case {
        int chips, cores;
        Keys keys;
        int l1s, l2s, l3s;
    };
    // Cores are counted over the whole machine, not per chip. By default two L1s share an L2, so 4
    // cores give 4, 2 and 1. Ratios divide downwards, as in 8 L1s / 1 = 8 L2s and 8 / 2 = 4 L3s,
    // while "l3s_per_chip" multiplies by the chips: 2 * 2 = 4. The last row gives counts directly.
    const Case cases[] = {
        {1, 4, {}, 4, 2, 1},
        {1, 4, {{"cache/cores_per_l1", "2"}}, 2, 1, 1},
        {2, 8, {{"cache/l1s_per_l2", "1"}, {"cache/l2s_per_l3", "2"}}, 8, 8, 4},
        {2, 4, {{"cache/l3s_per_chip", "0"}}, 4, 2, 0},
        {2, 4, {{"cache/l3s_per_chip", "2"}}, 4, 2, 4},
        {1, 3, {{"cache/num_l2s", "3"}, {"cache/num_l3s", "2"}}, 3, 3, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.chips << " chips " << k.cores << " cores");
        TestMachine m("m", k.chips, k.cores);
        configure(m, k.keys);
        EXPECT_EQ(cacheGlobalConfig.num_l1s, k.l1s);
        EXPECT_EQ(cacheGlobalConfig.num_l2s, k.l2s);
        EXPECT_EQ(cacheGlobalConfig.num_l3s, k.l3s);
        EXPECT_NE(cacheGlobalConfig.l3_configs, nullptr); // a slot even without L3 units
    }
}

TEST_F(HierarchyConfig, FlagKeysPumpModeAndClassifierSwitches)
{
    TestMachine m("m", 2, 2);
    // The switches are spelled differently on purpose of coverage: "on", "yes", "true" and "1" all
    // set a flag. "no" has to clear one that is on by default, as the early-data flag is.
    configure(m, {{"cache/perfect", "on"},
                  {"core/perfect_erat", "yes"},
                  {"cache/do_early_data", "no"},
                  {"cache/peer_nack_inject", "1"},
                  {"cache/chip_pump", "true"},
                  {"cache/smart_pump", "true"},
                  {"cache/coherence_protocol", "Dravo"},
                  {"cache/miss_classification", "on"},
                  {"cache/invl_cold_miss", "on"},
                  {"cache/0/read_alignment", "32"},
                  {"cache/l2_dataless", "false"}});
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    EXPECT_EQ(g.flags & (CACHE_PERFECT | CACHE_PERFECT_ERAT), CACHE_PERFECT | CACHE_PERFECT_ERAT);
    EXPECT_EQ(g.flags1 & CACHE_DO_EARLY_DATA, 0);
    EXPECT_EQ(g.flags2, CACHE_PEER_NACK_INJECT | CACHE_PUMP_MODE | CACHE_SMART_PUMP);
    // The scope is 2 because chip pump was asked for and the machine has two chips.
    EXPECT_EQ(g.pump_scope, 2u);
    EXPECT_EQ(g.coherence_protocol, 3);
    EXPECT_EQ(cmissClassifierConfig.flags, CMISS_ON | CMISS_INVL_COLD_MISS);
    EXPECT_EQ(g.cache_configs[0]->read_align_mask, 31);
    EXPECT_EQ(l2cache_dataless, 0);
    Cache_free_l2_gate(); // the perfect L1s' gate belongs to m's kernel

    // Chip pump needs more than one chip; node pump more than one node.
    TestMachine one("one", 1, 1);
    one.machine.num_nodes = 2;
    configure(one, {{"cache/chip_pump", "true"}, {"cache/node_pump", "true"}});
    // With one chip the chip pump request has no effect on the scope, and the two nodes let node
    // pump set it to 4.
    EXPECT_EQ(cacheGlobalConfig.pump_scope, 4u);
    // The classifier's switches are a global separate from cacheGlobalConfig, so they are cleared
    // by hand to keep miss classification from reaching later tests.
    cmissClassifierConfig.flags = 0;
}

TEST_F(HierarchyConfig, CopyRuleForTheL1UnitRecords)
{
    TestMachine m("m", 1, 4);
    // Unit 1 gets a record because "dup" names itself, unit 2 because it is marked "configured",
    // and unit 3 shares the record of unit 2. Unit 0 has none of these keys.
    configure(m, {{"cache/1/dup", "1"},
                  {"cache/1/read_go_T", "on"},
                  {"cache/2/configured", "yes"},
                  {"cache/2/write_alignment", "16"},
                  {"cache/3/dup", "2"}});
    CacheConfig **c = cacheGlobalConfig.cache_configs;
    EXPECT_NE(c[1], c[0]); // "dup" naming itself reads the unit
    EXPECT_EQ(c[1]->index, 1);
    EXPECT_EQ(c[1]->read_go_T, 1);
    EXPECT_EQ(c[2]->index, 2);
    EXPECT_EQ(c[2]->write_align_mask, 15);
    EXPECT_EQ(c[3], c[2]);

    // A unit that names a later one reads its own keys; the value is refused (the machine is).
    TestMachine later("later", 1, 2);
    later.set("cache/0/dup", "1");
    // The count runs on over the whole process, so the test compares it with its value before the
    // read.
    uint64_t bad = Config_Bad_Value_Count();
    SinkCapture sink;
    Cache_config_init(nullptr, &later.machine, later.machine.property_list);
    EXPECT_EQ(Config_Bad_Value_Count(), bad + 1);
    EXPECT_NE(sink.text().find(
                  "Cannot dup a later config (cache/0/dup \"1\" is not the number of an earlier unit)"),
              std::string::npos)
        << sink.text();
    ASSERT_NE(cacheGlobalConfig.cache_configs[0], nullptr);
    // Even with its "dup" refused, the unit ends up with a record of its own and not a null
    // pointer, which later code would have to handle.
    EXPECT_EQ(cacheGlobalConfig.cache_configs[0]->index, 0);
}

TEST_F(HierarchyConfig, CheckStep)
{
    TestMachine m("m", 2, 4);
    time_domain clock{};
    clock.ticks_per_cycle = 4;
    m.machine.base_domain = &clock;
    m.machine.total_memory = 1ull << 30;
    configure(m, {{"cache/core_reissue_delay", "3"}, {"cache/l2_dataless", "false"}});
    Cache_config_fix(&m.machine);
    EXPECT_TRUE(cacheGlobalConfig.flags & CACHE_CONFIGURED);
    // Three cycles at 4 ticks per cycle make 12 ticks.
    EXPECT_EQ(cacheGlobalConfig.reissue_delay, 12u);
    EXPECT_EQ(cacheGlobalConfig.clock, &clock);
    EXPECT_EQ(l2cache_dataless, 1); // a dataless L1 forces a dataless L2
    EXPECT_EQ(saved_l2cache_dataless, 1);
    EXPECT_EQ(cmissClassifierConfig.memory_size, 1ull << 30);
    // The delay is already in ticks. Scaling it again would give 48, so the configured flag must
    // stop a second pass.
    Cache_config_fix(&m.machine); // once only
    EXPECT_EQ(cacheGlobalConfig.reissue_delay, 12u);
    // The clock is declared after the machine and is therefore destroyed before it; clearing the
    // pointer keeps the machine from holding a dead address while it is torn down.
    m.machine.base_domain = nullptr;

    struct Case {
        int chips, cores;
        Keys keys;
        const char *message;
    };
    const Case refused[] = {
        {2, 4, {{"cache/num_l2s", "3"}}, "L2s (3) not a multiple of chips (2)"},
        {1,
         1,
         {{"core/perfect_erat", "on"}, {"cache/l1_dataless", "off"}},
         "Perfect ERAT works only with dataless L1 caches."},
    };
    for (const Case &k : refused) {
        SCOPED_TRACE(k.message);
        TestMachine bad("bad", k.chips, k.cores);
        configure(bad, k.keys);
        // The configured flag was set earlier in this test, so reaching the fatal also shows that
        // a new configure() lets the check run again.
        EXPECT_FATAL(Cache_config_fix(&bad.machine), k.message);
    }
}

} // namespace
