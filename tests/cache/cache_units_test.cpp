// The units' configuration halves: reading every L1 unit's, L2's and L3's records, sharing them,
// linking them with the special rules, the checks and derived values of each level, the build
// of the units and the configuration report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/ciu.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/ncu.h"
#include "cache_fixture.h"
#include "processor/hooks/model_config_hooks.h"
#include "runtime/property_list.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace
{

using Keys = std::vector<std::pair<const char *, const char *>>;

// Small arrays so that a build allocates little: the units under test override what they need.
const Keys small = {{"cache/l3/size", "36M"}};

// The text with every run of blanks made one blank (the printers align keys and values).
std::string squeeze(const std::string &text)
{
    // Only a blank that follows a blank is dropped. Newlines stay, and an indented line keeps one
    // leading blank, which is why some expected texts begin with a blank or end in a newline.
    std::string out;
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

// Fixture around one test machine and the global cache configuration. make() reads the records,
// fix() checks them and derives values, and tests that need built units call Cache_fix instead. As
// the configuration is global, a test that loops over cases must call Cache_quit and reset test_
// before the next make().
class Units : public ::testing::Test
{
  protected:
    void make(int chips, int cores, int threads_per_core, const Keys &keys = {})
    {
        test_ = std::make_unique<TestMachine>("m", chips, cores);
        GenericMachine *m = machine();
        // The thread total has no factor for chips, so cores is the count for the whole machine:
        // two chips with two cores each are passed as 2 and 4.
        m->total_threads = (uint32_t)(cores * threads_per_core);
        // The small defaults go in first, so a key given by the test overwrites the same key here.
        // All values must be in the list before Cache_config_init reads it.
        for (const Keys *set : {&small, &keys})
            for (auto &[key, value] : *set)
                PropertyList__UpdatePropertyValue(m->property_list, key, value, nullptr, 1);
        Cache_config_init(nullptr, m, m->property_list);
    }
    void TearDown() override
    {
        // A test that has already quit its machine leaves test_ null, and the guard then prevents
        // a second Cache_quit. The call is also made for machines whose units were never built.
        if (test_) Cache_quit(nullptr, machine());
    }
    GenericMachine *machine() { return &test_->machine; }
    cacheGlobalConfig_s &g() { return cacheGlobalConfig; }
    CacheConfig *unit(int i) { return g().cache_configs[i]; }
    // This runs the configuration stage only. No CachesTop may be expected after it; tests that
    // use CACHE_ID_TO_TOP call Cache_fix.
    void fix() { Cache_config_fix(machine()); }
    std::string report()
    {
        SinkCapture capture;
        Cache_config_print(nullptr, machine(), 0);
        return capture.text();
    }
    std::unique_ptr<TestMachine> test_;
};

TEST_F(Units, DefaultsOfTwoCoresShareUnitZerosRecords)
{
    make(1, 2, 4);
    EXPECT_EQ(g().num_l1s, 2);
    EXPECT_EQ(g().num_l2s, 1);
    EXPECT_EQ(g().num_l3s, 1);
    const char *l2s_per_l3 = PropertyList__GetString(machine()->property_list, "cache/l2s_per_l3");
    ASSERT_NE(l2s_per_l3, nullptr);
    EXPECT_STREQ(l2s_per_l3, "1");
    // The comparisons are of pointers: core 1 has no settings of its own, so it refers to unit 0's
    // records. A change made through one index is therefore seen through the other.
    EXPECT_EQ(unit(1), unit(0));
    EXPECT_EQ(g().ic_configs[1], g().ic_configs[0]);
    EXPECT_EQ(g().l1_configs[1], g().l1_configs[0]);
    EXPECT_EQ(g().ciu_configs[1], g().ciu_configs[0]);
    EXPECT_EQ(g().ncu_configs[1], g().ncu_configs[0]);
    EXPECT_EQ(g().pe_configs[1], g().pe_configs[0]);
    // The linked record and the threads of its unit (one core of 4 threads).
    EXPECT_EQ(unit(0)->l1, g().l1_configs[0]);
    EXPECT_EQ(unit(0)->l2, g().l2_configs[0]);
    EXPECT_EQ(unit(0)->l3, g().l3_configs[0]);
    EXPECT_EQ(g().l2_configs[0]->cache_config, unit(0));
    EXPECT_EQ(g().l1_configs[0]->threads, 4);
    EXPECT_EQ(g().ic_configs[0]->threads, 4);
}

TEST_F(Units, NoL3PerChipStillReadsOneL3Record)
{
    make(1, 1, 1, {{"cache/l3s_per_chip", "0"}});
    EXPECT_EQ(g().num_l3s, 0);
    // The record exists even though the count is 0, so a non-null pointer does not prove that
    // there is an L3. The report has to leave its L3 block out all the same.
    ASSERT_NE(g().l3_configs[0], nullptr);
    fix();
    std::string text = report();
    EXPECT_EQ(text.find("---L3---"), std::string::npos);
    EXPECT_NE(text.find("---L2---"), std::string::npos);
}

TEST_F(Units, ReloadBeatsAndCoreInterfaceLatencies)
{
    make(1, 1, 1);
    // Rule a: 4 + 128/32 - 1 (the L1D) and 3 + 128/32 - 1 (the L1I).
    EXPECT_EQ(g().l1_configs[0]->reload2use_delay, 7u);
    EXPECT_EQ(g().ic_configs[0]->reload2use_delay, 6u);
    // Rule b: 4 beats per reload kind and the L2's 2 + 6 cycles.
    CIUConfig *ciu = g().ciu_configs[0];
    // A 128-byte line over a 32-byte bus takes 128/32 = 4 beats, the same for instructions, data
    // and page table entries.
    EXPECT_EQ(ciu->reload_beats[CIU_RBUS_INST], 4u);
    EXPECT_EQ(ciu->reload_beats[CIU_RBUS_DATA], 4u);
    EXPECT_EQ(ciu->reload_beats[CIU_RBUS_PTE], 4u);
    EXPECT_EQ(ciu->l2_hit_latency, 8u);
    fix();
    std::string text = report();
    size_t l1d = text.find("---L1-D---");
    ASSERT_NE(l1d, std::string::npos);
    // The search starts at the L1-D heading so that an equal key in an earlier block cannot match.
    // The report shows the delay without the extra beats: the stored 7 less 128/32 - 1 = 3 gives
    // 4.
    EXPECT_NE(text.find(" reload2use", l1d), std::string::npos);
    EXPECT_NE(text.find("4", text.find(" reload2use", l1d)), std::string::npos);
    // A 7 within the 40 characters from the key would mean that the stored value was printed
    // instead of the configured one.
    EXPECT_EQ(text.substr(text.find(" reload2use", l1d), 40).find("7"), std::string::npos);
}

// A case holds the keys to set and a check on the global configuration. The check is a plain
// function pointer, so its lambda cannot capture anything and gets the configuration as its
// argument.
struct RuleCase {
    const char *name;
    Keys keys;
    void (*check)(cacheGlobalConfig_s &g);
};

TEST_F(Units, PerfectRulesSetTheirFields)
{
    // The checks run after make() alone, without fix(), so these rules must already take effect
    // while the records are read and linked. Setting one level perfect also changes its
    // neighbours, so the checks look at the records of several units.
    const RuleCase cases[] = {
        {"d: global perfect",
         {{"cache/perfect", "true"}},
         [](cacheGlobalConfig_s &g) {
             EXPECT_TRUE(g.flags & CACHE_NODELAY);
             EXPECT_TRUE(g.l1_configs[0]->core.options & CCORE_PERFECT);
             EXPECT_TRUE(g.ic_configs[0]->core.options & CCORE_PERFECT);
             EXPECT_EQ(g.l1_configs[0]->reissue_delay, 0u);
         }},
        {"e: perfect L1 data makes the instruction cache and the L2 perfect",
         {{"cache/l1d/perfect", "true"}, {"cache/l1d/dir_ports", "1"}},
         [](cacheGlobalConfig_s &g) {
             EXPECT_TRUE(g.ic_configs[0]->core.options & CCORE_PERFECT);
             EXPECT_FALSE(g.flags1 & CACHE_DO_EARLY_DATA);
             // The key asked for one directory port; the perfect rule raises it to 2.
             EXPECT_EQ(g.l1_configs[0]->core.dir_ports, 2);
             EXPECT_EQ(g.l1_configs[0]->reload2use_delay, 0u);
             EXPECT_EQ(g.ciu_configs[0]->clq_delay, 0u);
             EXPECT_EQ(g.ciu_configs[0]->one_cycle, 1u);
             EXPECT_EQ(g.ciu_configs[0]->l2_hit_latency, 0u);
             EXPECT_EQ(g.ncu_configs[0]->sb_timer, 0);
             EXPECT_EQ(g.pe_configs[0]->l2_issue_cycles, 1u);
             EXPECT_TRUE(g.l2_configs[0]->core.options & CCORE_PERFECT);
             EXPECT_EQ(g.l2_configs[0]->core.data_latency, 0u);
         }},
        {"f: perfect L2 and the L3 behind it",
         {{"cache/l2/perfect", "true"}},
         [](cacheGlobalConfig_s &g) {
             L2CConfig *l2 = g.l2_configs[0];
             EXPECT_FALSE(l2->core.options & CCORE_ONE_MISS_PER_SET);
             EXPECT_EQ(l2->max_retry_delay, 1u);
             EXPECT_EQ(l2->min_retry_delay, 0u);
             EXPECT_EQ(l2->miss2PB_delay, 0u);
             EXPECT_EQ(l2->delay_post_cresp, 0u);
             EXPECT_TRUE(g.l3_configs[0]->core.options & CCORE_PERFECT);
             EXPECT_EQ(g.l3_configs[0]->core.data_latency, 0u);
         }},
        {"g: perfect L3 and the L2 in front",
         {{"cache/l3/perfect", "true"}, {"cache/l2/l2pref_to_l3", "true"}},
         [](cacheGlobalConfig_s &g) {
             L3CConfig *l3 = g.l3_configs[0];
             EXPECT_TRUE(l3->flags & L3_L2MISS_FILL_L3);
             EXPECT_EQ(l3->pref_decr_intrvl, 0xffffu);
             EXPECT_EQ(l3->co_max_intrvl, 0u);
             EXPECT_EQ(l3->max_retry_delay, 1u);
             EXPECT_TRUE(g.l2_configs[0]->core.options & CCORE_PERFECT);
             EXPECT_EQ(g.l2_configs[0]->l2pref_to_l3, 0);
             EXPECT_EQ(CACHE_OO_PORT, 1);
         }},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // CACHE_OO_PORT lives outside the configuration record and the perfect L3 case sets it to
        // 1. It is cleared before each case and once after the loop, so that neither a later case
        // nor a later test inherits it.
        CACHE_OO_PORT = 0;
        make(1, 1, 1, c.keys);
        c.check(g());
        // The quit needs the machine alive, so it comes before the reset; the next make() then
        // starts from a released configuration.
        Cache_quit(nullptr, machine());
        test_.reset();
    }
    CACHE_OO_PORT = 0;
}

TEST_F(Units, AlignmentsBecomeCappedMasks)
{
    make(1, 1, 1, {{"cache/read_alignment", "256"}, {"cache/write_alignment", "128"}});
    // Reading turns the alignment into a mask, 256 - 1 = 255, but does not cap it yet. The cap
    // needs the other units' sizes and is applied by fix().
    EXPECT_EQ(unit(0)->read_align_mask, 255);
    fix();
    // The 256 asked for is capped at the 128-byte line, giving mask 127 and shift 7. Writes go
    // from 128 down to the 64-byte store buffer entry, giving mask 63 and shift 6.
    EXPECT_EQ(unit(0)->read_align_mask, 127); // the L1D line
    EXPECT_EQ(unit(0)->write_align_mask, 63); // "stq_buf_size" 64
    EXPECT_EQ(unit(0)->read_align_shift, 7);
    EXPECT_EQ(unit(0)->write_align_shift, 6);
    EXPECT_EQ(unit(0)->l3_line_shift, 7);
}

// chips defaults to 1, so only a row about spreading units over chips has to name it.
struct FatalCase {
    Keys keys;
    const char *message;
    int chips = 1;
};

TEST_F(Units, ConfigurationErrorsStopTheBuild)
{
    // Each row leaves the other keys at their defaults, so the message expected is the one for the
    // values it sets. Several sit just past a limit, such as 16 retries against 15; the 256-byte
    // L1D line is within the size range but breaks the order, being larger than the L2's 128.
    const FatalCase cases[] = {
        {{{"cache/l1d/line_size", "256"}},
         "Cache line must be within [4, 4096] and l1's <= L2's <= L3's: L1I's=128, L1D's=256, L2's=128, "
         "L3's=128"},
        {{{"cache/l2/num_slices", "5"}}, "No clue how to handle 5-slice L2."},
        {{{"cache/l3/sector_size", "64"}}, "L3 sector_size(64) != L2 line_size(128)"},
        {{{"ciu/two_levels", "false"}}, "CIU must have more than one level if L2 has more than one slices."},
        {{{"ciu/inst_bus_width", "24"}}, "Inst reload bus width (24) (0x18) must be a power of 2."},
        {{{"ciu/slq_size", "0"}}, "CIU slq_size (0) must be at least 1 with two_levels."},
        {{{"cache/l2/clean_co_retries", "16"}}, "L2 clean_co_retries(16) > 15."},
        {{{"cache/l2/dir_latency", "32"}}, "Max snoop delay is smaller than L2 cache access latency."},
        {{{"cache/l3/num_slices", "6"}}, "No clue how to handle 6-slice L3."},
        {{{"cache/l3/position", "To-Hub"}}, "Unsupported L3C position 4."},
        {{{"cache/l3s_per_chip", "2"},
          {"cache/l2s_per_l3", "1"},
          {"cache/num_l2s", "2"},
          {"cache/l3/position", "To-bus"},
          {"cache/l3/shared", "Local"},
          {"cache/l3/snarf_castouts", "1"}},
         "L3 snarf_castout can be true only if L3 is private to L2."},
        {{{"cache/num_l2s", "3"}}, "L2s (3) not a multiple of chips (2)", 2},
    };
    for (const FatalCase &c : cases) {
        SCOPED_TRACE(c.message);
        // Every case has two cores per chip. The last one gets 2 chips and 4 cores, and its 3 L2s
        // cannot be divided evenly between the chips.
        make(c.chips, 2 * c.chips, 1, c.keys);
        // make() has to succeed with the bad values; the error is raised only when the
        // configuration is fixed.
        EXPECT_FATAL(Cache_fix(machine()), c.message);
        Cache_quit(nullptr, machine());
        test_.reset();
    }
}

TEST_F(Units, PerfectL1NeedsDatalessL1)
{
    make(1, 1, 1);
    test_.reset();
    test_ = std::make_unique<TestMachine>("m", 1, 1);
    machine()->total_threads = 1;
    PropertyList__UpdatePropertyValue(machine()->property_list, "cache/l1i/perfect", "true", nullptr, 1);
    PropertyList__UpdatePropertyValue(machine()->property_list, "cache/l1_dataless", "false", nullptr, 1);
    Cache_config_init(nullptr, machine(), machine()->property_list);
    char why[256];
    // The refusal query reports the conflict through its return value and writes the reason into
    // the caller's buffer, so it can be asked without stopping the simulation.
    EXPECT_EQ(Cache_config_refusal(machine(), why, sizeof why), 1);
    EXPECT_STREQ(why, "L1 Cache must be dataless when simulating perfect L1 caches. (cache/perfect, "
                      "cache/l1i/perfect and cache/l1d/perfect need cache/l1_dataless on)");
}

// Level checks.

TEST_F(Units, L1DataCacheCheck)
{
    struct {
        int ports;
        int mask;
    } ports[] = {{1, 0}, {2, 1}, {3, 3}, {4, 3}};
    for (auto p : ports) {
        L1CConfig c{};
        c.core = array_config(64, 4, CACHE_REP_TREE_LRU);
        c.core.dir_ports = (uint8_t)p.ports;
        c.core.size = 0; // the array is checked elsewhere
        cacheGlobalConfig_s global{};
        global.num_cores = 1;
        global.num_threads = 1;
        L1Cache_config_fix(&global, nullptr, &c);
        EXPECT_EQ(c.read_port_mask, p.mask) << p.ports;
    }
    L1CConfig c{};
    c.virtual_tag = 1;
    cacheGlobalConfig_s global{};
    global.num_cores = 1;
    global.num_threads = 16;
    L1Cache_config_fix(&global, nullptr, &c); // 16 threads per core pass
    // The limit is on threads per core: with one core, 16 threads pass and 32 stop. The same
    // record is used for both calls, so the thread count is the only difference.
    global.num_threads = 32;
    EXPECT_FATAL(L1Cache_config_fix(&global, nullptr, &c), "No virtual tag for SMT32 and beyond");
}

TEST_F(Units, InstructionCacheCheck)
{
    // In each row the expected distance is the configured one divided by the threads, rounded
    // down: 3 over 2 threads gives 1, and 1 over 4 gives 0, so no distance is left.
    struct {
        uint16_t threads;
        uint8_t distance;
        uint8_t expected;
    } rows[] = {{1, 3, 3}, {2, 3, 1}, {2, 0, 0}, {4, 1, 0}};
    for (auto r : rows) {
        ICConfig c{};
        c.cores_per_l1 = 1;
        c.threads = r.threads;
        c.prefetch_distance = r.distance;
        c.one_miss_a_thread = 1;
        // A coalescing limit of 0 is set on purpose; the check raises it to 1.
        c.max_coals = 0;
        cacheGlobalConfig_s global{};
        ICache_config_fix(&global, nullptr, &c);
        EXPECT_EQ(c.prefetch_distance, r.expected) << r.threads;
        EXPECT_EQ(c.max_coals, 1);
    }
}

TEST_F(Units, CoreInterfaceRefusesWideStoreBlocks)
{
    CIUConfig c{};
    // The other fields get values that pass their own checks, bus widths that are powers of 2 and
    // a nonzero slq_size for two levels, so that only the 256-byte store block can be refused.
    c.inst_bus_width = c.data_bus_width = c.pte_bus_width = 32;
    c.slq_size = 9;
    c.two_levels = 1;
    c.stq_buf_size = 256;
    cacheGlobalConfig_s global{};
    EXPECT_FATAL(CIU_config_fix(&global, nullptr, &c), "Cache storeq entry size (256) is larger than 128.");
}

// L2.

TEST_F(Units, L2SliceSelection)
{
    make(1, 1, 1,
         {{"cache/l2/num_slices", "4"},
          {"cache/l2/size", "1M"},
          {"cache/l2/associativity", "8"},
          {"cache/l2/rep_mode", "TREE_LRU"}});
    fix();
    L2CConfig *l2 = g().l2_configs[0];
    // Four slices are chosen by the two address bits above the 128-byte line offset, bits 7 and 8.
    // The set index must start above them, at bit 9, or sets in a slice would go unused.
    EXPECT_EQ(l2->slice_mask, 3u);
    EXPECT_EQ(l2->slice_shift, 7u);
    EXPECT_EQ(l2->core.index_shift, 9);
    // Worked values: 0x180 >> 7 is 3, slice 3; 0x200 >> 7 is 4, which wraps to slice 0; 0x12380 >>
    // 7 is 0x247, slice 3 again.
    for (uint64_t pa : {0x0ull, 0x80ull, 0x100ull, 0x180ull, 0x200ull, 0x12380ull})
        EXPECT_EQ(L2Cache_pa2slice(l2, pa), (pa >> 7) & 3) << pa;
}

TEST_F(Units, L2OfThreeSlicesIsHashed)
{
    make(1, 1, 1);
    fix();
    L2CConfig *l2 = g().l2_configs[0];
    // Three slices cannot be selected by masking address bits, so the choice goes through a hash
    // and slice_mask no longer equals the slice count less 1.
    EXPECT_EQ(l2->slice_mask, 255u);
    EXPECT_EQ(l2->interleaved, 0);
    // core.size is the size of one slice, not of the whole L2: three slices of 640K make 1920K.
    EXPECT_EQ(l2->core.size, 640u * 1024);
    EXPECT_EQ(l2->slice_shift, (uint32_t)Log_2(640u * 1024));
    // No address bits are set aside for the slice here, so the index starts right above the line
    // offset, unlike the 9 of the four-slice case.
    EXPECT_EQ(l2->core.index_shift, 7);
    for (uint64_t pa : {0x0ull, 0x80ull, 0x4000ull, 0x123480ull})
        EXPECT_EQ(L2Cache_pa2slice(l2, pa), Cache_pa2slice_idx(pa, 7, 1)) << pa;
}

TEST_F(Units, RetryMasks)
{
    // After the fix max_retry_delay is no longer a delay but a mask, the smallest 2^n - 1 that
    // covers max - min. 47 - 16 = 31 stays 31, 40 - 10 = 30 becomes 31, 50 - 16 = 34 becomes 63,
    // and equal limits give 0.
    struct {
        const char *min, *max;
        uint32_t l2_mask;
    } rows[] = {{"16", "47", 31}, {"10", "40", 31}, {"16", "50", 63}, {"0", "0", 0}};
    for (auto r : rows) {
        make(1, 1, 1,
             {{"cache/l2/min_retry_delay", r.min},
              {"cache/l2/max_retry_delay", r.max},
              {"cache/l3/min_retry_delay", r.min},
              {"cache/l3/max_retry_delay", r.max}});
        fix();
        EXPECT_EQ(g().l2_configs[0]->max_retry_delay, r.l2_mask) << r.max;
        EXPECT_EQ(g().l3_configs[0]->max_retry_delay, r.l2_mask) << r.max;
        Cache_quit(nullptr, machine());
        test_.reset();
    }
}

TEST_F(Units, L2OfThreeCoresIsRefused)
{
    make(1, 1, 1);
    fix();
    // The configuration itself has passed its checks. The counts of 3 are handed straight to the
    // initialisation of an empty L2, so the refusal must come from there.
    L2Cache l2{};
    EXPECT_FATAL(L2Cache_init(machine(), &l2, g().l2_configs[0], 3, 3),
                 "L1s_per_L2 (3) (0x3) must be a power of 2.");
}

TEST_F(Units, L2ReportWithoutSnarfs)
{
    make(1, 1, 1);
    fix();
    // The record is declared without an initialiser, so the init call has to come before any
    // counter is set or printed.
    L2CStats stats;
    L2Cache_stats_init(&stats, g().l2_configs[0]);
    stats.castout_kills = 5;
    stats.rc_requests = 4;
    stats.rc_latency = 40;
    std::string text;
    {
        SinkCapture capture;
        L2Cache_stats_print(&stats, g().l2_configs[0]);
        text = capture.text();
    }
    text = squeeze(text);
    EXPECT_NE(text.find("castoutKills 5"), std::string::npos) << text;
    EXPECT_EQ(text.find("Snarfs"), std::string::npos);
    EXPECT_NE(text.find("RC_requests 4 latency: 10.00"), std::string::npos) << text;
    // Taken snarfs switch the report: with none it prints castoutKills and no snarf lines, with
    // some it prints the snarf lines and drops castoutKills. The local share is 2 of 4, or 50%.
    stats.snarf_taken = 4;
    stats.snarf_local = 2;
    {
        SinkCapture capture;
        L2Cache_stats_print(&stats, g().l2_configs[0]);
        text = capture.text();
    }
    text = squeeze(text);
    EXPECT_NE(text.find("Snarfs"), std::string::npos);
    EXPECT_NE(text.find(" Accessed_locally 2 50.00%"), std::string::npos) << text;
    EXPECT_EQ(text.find("castoutKills"), std::string::npos);
    L2Cache_stats_cleanup(&stats, g().l2_configs[0]);
}

// L3.

TEST_F(Units, L3Checks)
{
    // Two rules meet here: three slices force hashing, as in the L2, and a request for snarfed
    // castouts is dropped quietly with a single L3. With two L3s per chip and local sharing the
    // same request is an error, as the table of configuration errors shows.
    make(1, 1, 1, {{"cache/l3/num_slices", "3"}, {"cache/l3/snarf_castouts", "1"}});
    fix();
    L3CConfig *l3 = g().l3_configs[0];
    EXPECT_FALSE(l3->flags & L3_INTERLEAVED);
    EXPECT_EQ(l3->slice_mask, 255u);
    EXPECT_FALSE(l3->flags & L3_SNARF_CASTOUTS); // one L3 per chip
    EXPECT_EQ(l3->rd_bus_time, 8u);              // 128 / 16, 1 tick per cycle
}

TEST_F(Units, NoL3PrintsNoL3Report)
{
    make(1, 1, 1, {{"cache/l3s_per_chip", "0"}});
    Cache_fix(machine());
    SinkCapture capture;
    // The summary is printed after a full build without an L3, so it has to cope with having no L3
    // to add up and print nothing at all.
    L3Cache_stats_print_sum();
    EXPECT_EQ(capture.text(), "");
}

// Prefetch engine.

PEConfig *read_pe(PropertyList *list)
{
    // The record for engine 0 is placed in this one-element table and handed to the caller, who
    // must release it with QUARN_FREE.
    PEConfig *configs[1] = {};
    PE_config_init(configs, list, 0);
    return configs[0];
}

TEST_F(Units, PrefetchEngineQueues)
{
    // Entries over associativity give the sets, rounded up to a power of two: 20 over 8 makes 2
    // whole sets, mask 1, and stays 20, while 24 over 8 makes 3, raised to 4 sets and 32 entries.
    // For pfql both numbers are first multiplied by the matrix size: 16 and 8 become 32 and 16,
    // hence ring mask 15 and set mask 1. In the last row 16 ways are cut to 4, then doubled to 8.
    struct {
        Keys keys;
        uint16_t pfq_entries, pfq_mask, pfql_entries, pfql_assoc, ring_mask, pfql_mask;
    } rows[] = {
        {{}, 12, 0, 0, 16, 0, 0},
        {{{"cache/prefetch/pfq_entries", "20"}, {"cache/prefetch/pfq_associativity", "8"}},
         20,
         1,
         0,
         16,
         0,
         0},
        {{{"cache/prefetch/pfq_entries", "24"}, {"cache/prefetch/pfq_associativity", "8"}},
         32,
         3,
         0,
         16,
         0,
         0},
        {{{"cache/prefetch/pfql_entries", "16"},
          {"cache/prefetch/pfql_associativity", "8"},
          {"cache/prefetch/pfql_matrix_size", "2"}},
         12,
         0,
         32,
         16,
         15,
         1},
        // The associativity is lowered to the entries: the ring follows it.
        {{{"cache/prefetch/pfql_entries", "4"},
          {"cache/prefetch/pfql_associativity", "16"},
          {"cache/prefetch/pfql_matrix_size", "2"}},
         12,
         0,
         8,
         8,
         7,
         0},
    };
    for (auto &r : rows) {
        // Each row has its own machine and reads only the prefetch record, bypassing the fixture,
        // so keys from one row cannot reach the next.
        TestMachine m;
        for (auto &[key, value] : r.keys)
            PropertyList__UpdatePropertyValue(m.machine.property_list, key, value, nullptr, 1);
        PEConfig *c = read_pe(m.machine.property_list);
        // The default mode, base and remaining queue sizes must hold in every row, because none of
        // the rows sets their keys.
        EXPECT_EQ(c->mode, 7);
        EXPECT_EQ(c->base, PE_BASE_BOSK);
        EXPECT_EQ(c->prq_entries, 12);
        EXPECT_EQ(c->poq_entries, 0);
        PE_config_fix(nullptr, c, 128, 128);
        EXPECT_EQ(c->pfq_entries, r.pfq_entries);
        EXPECT_EQ(c->pfq_set_mask, r.pfq_mask);
        EXPECT_EQ(c->pfql_entries, r.pfql_entries);
        EXPECT_EQ(c->pfql_associativity, r.pfql_assoc);
        EXPECT_EQ(c->pfql_ring_mask, r.ring_mask);
        EXPECT_EQ(c->pfql_set_mask, r.pfql_mask);
        QUARN_FREE(c);
    }
}

TEST_F(Units, PrefetchEngineClockAndErrors)
{
    TestMachine m;
    PEConfig *c = read_pe(m.machine.property_list);
    time_domain clock{};
    clock.ticks_per_cycle = 2;
    PE_config_fix(&clock, c, 128, 128);
    // Delays are stored in ticks: 8 cycles at 2 ticks per cycle are 16. The report divides by the
    // same clock and shows 8 again, so it must be given the clock used for the fix.
    EXPECT_EQ(c->l2_issue_cycles, 16u);
    {
        SinkCapture capture;
        PE_config_print(c, &clock);
        std::string text = squeeze(capture.text());
        EXPECT_NE(text.find(" L2_Issue_cycles 8\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" PE_based_on BOSK\n"), std::string::npos);
        EXPECT_NE(text.find("State_machine"), std::string::npos);
    }
    QUARN_FREE(c);

    PropertyList__UpdatePropertyValue(m.machine.property_list, "cache/prefetch/base", "BOSK", nullptr, 1);
    PropertyList__UpdatePropertyValue(m.machine.property_list, "cache/prefetch/prq_entries", "40", nullptr,
                                      1);
    // The first record was read before the keys changed, so a new one is read. Reading accepts the
    // 40; only the fix checks the range.
    PEConfig *bad = read_pe(m.machine.property_list);
    EXPECT_FATAL(PE_config_fix(nullptr, bad, 128, 128), "PRQ entries (40) is out of range [2, 32]");
    QUARN_FREE(bad);
}

// The build.

TEST_F(Units, BuildLinksEveryUnit)
{
    make(1, 2, 2);
    Cache_fix(machine());
    // With two threads per core, ids 0 and 1 belong to the first core and ids 2 and 3 to the
    // second. Hence 0 and 1 share an L1, 0 and 2 do not, and all of them meet in one L2.
    CachesTop *t0 = CACHE_ID_TO_TOP(0), *t2 = CACHE_ID_TO_TOP(2);
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_NE(t0->l1, nullptr);
    EXPECT_NE(t0->icache, nullptr);
    EXPECT_EQ(t0->l1, CACHE_ID_TO_TOP(1)->l1);
    EXPECT_NE(t0->l1, t2->l1);
    EXPECT_EQ(t0->l2, t2->l2);
    ASSERT_NE(t0->l3, nullptr);
    // The L2 and the L3 point at each other, so both directions are checked.
    EXPECT_EQ(t0->l2->l3, t0->l3);
    EXPECT_EQ(t0->l3->l2, t0->l2);
    EXPECT_EQ(t0->l2->num_cores, 2);
    // There is one reservation per thread behind this L2: 2 cores with 2 threads each make 4.
    EXPECT_EQ(t0->l2->num_reservations, 4);
    EXPECT_EQ(t0->l2->l1caches[1], t2->l1);
    EXPECT_EQ(t0->l1->top, t0);
    EXPECT_EQ(t2->l1->top, t2);
    ASSERT_NE(t0->ciu->slices, nullptr);
    EXPECT_EQ(t0->ciu->num_slices, 3u);
    // The core interface's slice entries follow the L2's numbering, entry 2 pointing at L2 slice
    // 2, so an index can be used on both sides.
    EXPECT_EQ(t0->ciu->slices[2].slice, t0->l2->slices + 2);
    EXPECT_EQ(t0->ciu->slices[0].stq.size, 8);
    EXPECT_EQ(t0->l1->lmq->size, 8);
    EXPECT_EQ(t2->ncu->core_index, 1u);
    EXPECT_EQ(t0->l2->slices[1].rcq->size, 8);
    EXPECT_EQ(t0->l3->slices[0].snpq->size, 8);
    EXPECT_EQ(L2Cache_alive_trans(t0->l2), 0u);
    EXPECT_EQ(t0->l2->co_caches[0].tags, nullptr); // no history tables by default
}

TEST_F(Units, CastoutHistoryTablesStartEmpty)
{
    make(1, 1, 1, {{"cache/l2/co_cache_entries", "64"}, {"cache/l2/co_cache_assoc", "4"}});
    Cache_fix(machine());
    L2Cache *l2 = CACHE_ID_TO_TOP(0)->l2;
    for (const L2CoCache &table : l2->co_caches) {
        ASSERT_NE(table.tags, nullptr);
        // An unused tag is all ones and an unused recency is -1. With 64 entries, index 63 is the
        // last one, which shows that the fill covers the whole table.
        EXPECT_EQ(table.tags[63], ~0ull);
        EXPECT_EQ(table.recency[0], -1);
        EXPECT_EQ(table.counts[5], 0u);
    }
    // A drawn request counts as alive until it goes back to the pool.
    CacheTrans *request = Cache_trans_get(l2->trans_pool);
    // The count follows the pool: drawing a record raises it without the L2 being told, so a
    // request that is never put back stays counted as alive.
    EXPECT_EQ(L2Cache_alive_trans(l2), 1u);
    Cache_trans_put(l2->trans_pool, request);
    EXPECT_EQ(L2Cache_alive_trans(l2), 0u);
}

TEST_F(Units, CastoutHistoryReportAtTeardown)
{
    // One L1 per L2 gives the two cores an L2 each. Every L2 has two tables, index 0 reported as
    // WBHT and index 1 as L2HT.
    make(1, 2, 1,
         {{"cache/l1s_per_l2", "1"}, {"cache/l2/co_cache_entries", "64"}, {"cache/l2/co_cache_assoc", "4"}});
    Cache_fix(machine());
    L2Cache *first = CACHE_ID_TO_TOP(0)->l2, *second = CACHE_ID_TO_TOP(1)->l2;
    ASSERT_NE(first, second);
    auto set = [](L2CoCache &t, int hits, int misses, int replacements, int insertions, int correct,
                  int wrong) {
        t.hits = hits;
        t.misses = misses;
        t.replacements = replacements;
        t.insertions = insertions;
        t.removals = 2;
        t.correct = correct;
        t.wrong = wrong;
    };
    set(first->co_caches[0], 3, 1, 1, 4, 1, 3);
    set(first->co_caches[1], 0, 5, 0, 5, 0, 0); // no hit: no block, but counted in the summary
    set(second->co_caches[0], 1, 1, 0, 0, 0, 0);
    set(second->co_caches[1], 2, 2, 1, 2, 0, 0);
    std::string text;
    {
        SinkCapture capture;
        // The report is printed by the teardown itself, so the capture has to surround Cache_quit.
        // The counters must be set before this, and the L2 pointers are not used after it.
        Cache_quit(nullptr, machine());
        text = capture.text();
    }
    test_.reset();
    EXPECT_NE(text.find("WBHT Castout Cache 0\n=================\n"
                        "Hits:                  3\n"
                        "Misses:                1\n"
                        "Replacements:          1\n"
                        "Insertions:            4\n"
                        "Removals:              2\n"
                        "Hit rate:            75.00\n"
                        "Replacement rate:    25.00\n\n\n"
                        "Correct predictions: 25.00 (1 out of 4)\n"),
              std::string::npos)
        << text;
    // Rates without a denominator are 0, never "nan".
    EXPECT_NE(text.find("WBHT Castout Cache 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Replacement rate:    0.00\n\n\nCorrect predictions: 0.00 (0 out of 0)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    // Numbers are given to printed blocks only. The first L2's L2HT has no hit and takes no
    // number, so the second L2's becomes 2, after WBHT 0 and 1, and no block 3 appears.
    EXPECT_NE(text.find("L2HT Castout Cache 2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("L2HT Castout Cache 3"), std::string::npos) << text;
    // Each summary adds up its own table kind only, over both L2s.
    size_t wbht = text.find("WBHT Castout Cache Summary\n=====================\nHits:                  4\n"
                            "Misses:                2\n");
    size_t l2ht = text.find("L2HT Castout Cache Summary\n=====================\nHits:                  2\n"
                            "Misses:                7\n");
    EXPECT_NE(wbht, std::string::npos) << text;
    EXPECT_NE(l2ht, std::string::npos) << text;
    EXPECT_LT(text.find("L2HT Castout Cache 2"), wbht);
    // Starting at the WBHT summary finds its own prediction line, 1 correct and 3 wrong; it has to
    // come before the L2HT summary starts.
    EXPECT_LT(text.find("Correct predictions: 25.00 (1 out of 4)", wbht), l2ht) << text;
}

TEST_F(Units, CastoutHistoryReportSilentWithoutHits)
{
    make(1, 1, 1, {{"cache/l2/co_cache_entries", "64"}, {"cache/l2/co_cache_assoc", "4"}});
    Cache_fix(machine());
    // Nine misses without a hit are not enough to print anything. The text searched for is part of
    // the table headings and of the summary headings, so both must be missing.
    CACHE_ID_TO_TOP(0)->l2->co_caches[0].misses = 9;
    std::string text;
    {
        SinkCapture capture;
        Cache_quit(nullptr, machine());
        text = capture.text();
    }
    test_.reset();
    EXPECT_EQ(text.find("Castout Cache"), std::string::npos) << text;
}

TEST_F(Units, ReportBlocks)
{
    make(1, 1, 1, {{"cache/l1d/size", "16K"}});
    Cache_fix(machine());
    std::string text = report();
    const char *blocks[] = {"::::::::Cache-configuration::::::::",
                            "---L1-I---",
                            "---L1-D---",
                            "---L2---",
                            "---CIU---",
                            "---NCU---",
                            "---L3---",
                            ":::::::: Pref Engine configuration ::::::::"};
    size_t at = 0;
    for (const char *block : blocks) {
        // Each search starts where the last block was found, so the order is tested along with the
        // presence. A missing block leaves the position alone, and the following ones are still
        // looked for.
        size_t next = text.find(block, at);
        EXPECT_NE(next, std::string::npos) << block;
        if (next != std::string::npos) at = next;
    }
    size_t l1d = text.find("---L1-D---");
    ASSERT_NE(l1d, std::string::npos);
    // 16K is 0x4000. The search begins at the L1-D heading so that a size from the L1-I block
    // before it is not taken.
    EXPECT_NE(text.find("0x0000000000004000", l1d), std::string::npos);
    size_t l2 = text.find("---L2---");
    // The report multiplies the slice size back: 3 * 640K = 1920K, which is 0x1E0000.
    EXPECT_NE(text.find("0x00000000001E0000", l2), std::string::npos); // all three slices
    EXPECT_NE(text.find("To-L2"), std::string::npos);
    EXPECT_NE(text.find("Private"), std::string::npos);
}

} // namespace

namespace
{

TEST_F(Units, StatisticsResetReachesEveryUnit)
{
    make(1, 1, 1);
    Cache_stats_reset(nullptr, machine()); // nothing built: nothing to reset
    Cache_fix(machine());
    CachesTop *top = CACHE_ID_TO_TOP(0);
    // A nonzero count is planted in every unit checked below, so a unit the reset does not reach
    // keeps its value and fails.
    top->l1->stats.coalesced = 3;
    top->l1->stats.lmq_histogram[2] = 4;
    top->icache->stats.cancels = 1;
    top->l2->stats.castouts = 2;
    top->ncu->stats.merges = 5;
    top->l3->stats->words[L3S_CASTOUTS] = 6;
    Cache_stats_reset(nullptr, machine());
    EXPECT_EQ(top->l1->stats.coalesced, 0u);
    ASSERT_NE(top->l1->stats.lmq_histogram, nullptr); // kept, zeroed
    EXPECT_EQ(top->l1->stats.lmq_histogram[2], 0u);
    EXPECT_EQ(top->icache->stats.cancels, 0u);
    EXPECT_EQ(top->l2->stats.castouts, 0u);
    EXPECT_EQ(top->ncu->stats.merges, 0u);
    EXPECT_EQ(top->l3->stats->words[L3S_CASTOUTS], 0u);
}

} // namespace

namespace
{

TEST_F(Units, PrefetchEngineModeIsTheSectionsValue)
{
    // The mode is read from the value of the section key itself, not from a key below it. The last
    // row uses the numbered section of engine 0, which must work as the common one does.
    struct {
        const char *key, *value;
        uint8_t mode;
    } rows[] = {
        {"cache/prefetch", "OFF", 0}, {"cache/prefetch", "SW_ON", 1}, {"cache/prefetch/0", "HW_ON", 2}};
    for (auto r : rows) {
        TestMachine m;
        PropertyList__UpdatePropertyValue(m.machine.property_list, r.key, r.value, nullptr, 1);
        PEConfig *c = read_pe(m.machine.property_list);
        EXPECT_EQ(c->mode, r.mode) << r.key << " " << r.value;
        QUARN_FREE(c);
    }
    // An engine that is off is never fixed, so the report leaves its block out.
    make(1, 1, 1, {{"cache/prefetch", "OFF"}});
    // The full build is used because the report depends on whether the engine was fixed; with the
    // default mode the same steps do print its block.
    Cache_fix(machine());
    EXPECT_EQ(report().find("Pref Engine"), std::string::npos);
}

} // namespace
