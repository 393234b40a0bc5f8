/*
 * Looks up configuration values in a property list and turns their text into numbers, booleans,
 * ids and cache modes. A lookup for a core tries the core's own key, then the key of its chip,
 * then the plain one; a lookup for a chip starts at the second step. The convert functions return
 * 1 and store the value, or return 0 and leave the target as it was, which is why the tests fill
 * the targets beforehand. The getters build on both parts and replace a missing or refused text by
 * a fallback such as 0, -1 or the caller's default.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "processor/config/config_getters.h"
#include "processor/config/property_lookup.h"
#include "processor/records/mcm.h"
#include "processor/time/time_domain.h"
#include "processor/records/processor_state.h"
#include "processor/records/processor_type.h"
#include "runtime/property_list.h"
#include "support/sink_capture.h"

namespace
{

// Gives each test a new list, two chips and two cores. Both cores start on chip 0, so chip 1 has
// none until a test moves one there.
class Lookups : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        list = PropertyList__New("lookup-test");
        chip0.number = 0;
        chip1.number = 1;
        core2.core_id = 2;
        // A core lookup reaches the "MCM/n/" keys through this pointer, so the chip has to be
        // linked and numbered before any lookup.
        core2.mcm = &chip0;
        core3.core_id = 3;
        core3.mcm = &chip0;
    }
    void TearDown() override { PropertyList__Delete(list); }
    void set(const char *key, const char *value)
    {
        PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
    }

    PropertyList *list = nullptr;
    MCM chip0{}, chip1{};
    ProcessorState core2{}, core3{};
};

TEST_F(Lookups, MostSpecificFormWins)
{
    set("CPU/3/cpus", "cpu3");
    set("MCM/0/cpus", "chip0");
    set("cpus", "plain");
    // Core 3 has a key of its own. Core 2 has none and takes that of chip 0, which beats the plain
    // key.
    EXPECT_STREQ(get_cpu_plist_string(&core3, list, "cpus"), "cpu3");
    EXPECT_STREQ(get_cpu_plist_string(&core2, list, "cpus"), "chip0");
    EXPECT_STREQ(get_mcm_plist_string(&chip0, list, "cpus"), "chip0");
    // Chip 1 has no key, and a null chip or core cannot have one, so all three get the plain
    // value.
    EXPECT_STREQ(get_mcm_plist_string(&chip1, list, "cpus"), "plain");
    EXPECT_STREQ(get_mcm_plist_string(nullptr, list, "cpus"), "plain");
    EXPECT_STREQ(get_cpu_plist_string(nullptr, list, "cpus"), "plain");
    set("cpu/2/cpus", "cpu2 in lower case");
    // The new key now outranks "MCM/0/cpus" for core 2, and its lower-case prefix makes no
    // difference.
    EXPECT_STREQ(get_cpu_plist_string(&core2, list, "cpus"), "cpu2 in lower case");
    EXPECT_EQ(get_cpu_plist_string(&core3, list, "missing"), nullptr);
    EXPECT_STREQ(PropertyList__GetString_Warn(list, "cpus"), "plain");
    EXPECT_EQ(PropertyList__GetString_Warn(list, "missing"), nullptr);
}

TEST_F(Lookups, BooleansWithWordsInAnyCase)
{
    const struct {
        const char *text;
        int result, flag;
    } cases[] = {{"TRUE", 1, 1}, {"Yes", 1, 1}, {"ON", 1, 1},    {"1", 1, 1},       {"off", 1, 0},
                 {"No", 1, 0},   {"0", 1, 0},   {"FALSE", 1, 0}, {"enabled", 0, 7}, {"y", 0, 7}};
    for (const auto &c : cases) {
        // 7 is neither of the two boolean values, so a refused text can be seen to leave the flag
        // alone.
        int flag = 7;
        EXPECT_EQ(convert_plist_boolean("k", c.text, &flag), c.result) << c.text;
        EXPECT_EQ(flag, c.flag) << c.text;
        set("flag", c.text);
        // This getter returns only the value, so a refused text looks the same as false: both give
        // 0.
        EXPECT_EQ(PropertyList__GetBoolean(list, "flag"), c.result ? c.flag : 0) << c.text;
    }
    int flag = 7;
    EXPECT_EQ(convert_plist_boolean("k", nullptr, &flag), 0);
    EXPECT_EQ(flag, 7);

    set("MCM/1/smt", "on");
    set("CPU/3/smt", "off");
    set("smt", "off");
    // Chip 1 has its own "on", while chip 0 falls back to the plain "off".
    EXPECT_EQ(get_mcm_plist_boolean(&chip1, list, "smt"), 1);
    EXPECT_EQ(get_mcm_plist_boolean(&chip0, list, "smt"), 0);
    EXPECT_EQ(get_mcm_plist_boolean_rc(&chip1, list, "absent", &flag), 0);
    // Moving core 2 to chip 1 makes its fallback find "MCM/1/smt". Core 3 keeps its own "off".
    core2.mcm = &chip1;
    EXPECT_EQ(get_cpu_plist_boolean(&core2, list, "smt"), 1);
    EXPECT_EQ(get_cpu_plist_boolean(&core3, list, "smt"), 0);
    EXPECT_EQ(get_cpu_plist_boolean(&core3, list, "absent"), 0);
}

// The null name ends the table. The ids 4 and 9 differ from the row numbers, so returning a
// position by mistake would show.
const IDNamePair policies[] = {{4, "LRU"}, {9, "RANDOM"}, {0, nullptr}};

TEST_F(Lookups, NamesToIds)
{
    // A missing key and an unknown name both give -1, so callers cannot tell the two apart.
    EXPECT_EQ(get_plist_name2id(list, "policy", policies), -1);
    set("policy", "lru");
    EXPECT_EQ(get_plist_name2id(list, "policy", policies), 4);
    set("policy", "sometimes");
    EXPECT_EQ(get_plist_name2id(list, "policy", policies), -1);
    set("CPU/3/policy", "Random");
    EXPECT_EQ(get_cpu_plist_name2id(&core3, list, "policy", policies), 9);
    int32_t id = 42;
    EXPECT_EQ(convert_plist_name2id("policy", nullptr, policies, &id), 0);
    EXPECT_EQ(id, 42);
}

TEST_F(Lookups, CacheReplacementModes)
{
    const struct {
        const char *text;
        int result;
        e_cs_ReplaceMode mode;
    } cases[] = {{"LRU", 1, CS_REPLACE_LRU},
                 {"perfect_lru", 1, CS_REPLACE_LRU},
                 {"FIFO", 1, CS_REPLACE_FIFO},
                 {"Pseudo_LRU", 1, CS_REPLACE_PSEUDO_LRU},
                 {"random", 0, CS_REPLACE_FIFO}};
    for (const auto &c : cases) {
        // Starting from FIFO, the refused "random" must leave FIFO in place, while the LRU and
        // pseudo-LRU rows must change it.
        e_cs_ReplaceMode mode = CS_REPLACE_FIFO;
        EXPECT_EQ(convert_plist_e_cs_ReplaceMode("k", c.text, &mode), c.result) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
    }
    set("MCM/1/repl", "pseudo_lru");
    set("repl", "bogus");
    EXPECT_EQ(get_mcm_plist_cs_ReplaceMode(&chip1, list, "repl"), CS_REPLACE_PSEUDO_LRU);
    // The getter falls back to LRU for the refused "bogus", whereas the convert function leaves
    // the mode untouched.
    EXPECT_EQ(get_mcm_plist_cs_ReplaceMode(&chip0, list, "repl"), CS_REPLACE_LRU);
}

// A text of the wrong form is refused (the machine is, through the count) with an error that starts
// with the reader's own warning for it and then names the key, the text and the form it takes.
TEST_F(Lookups, BadTextsLeadWithTheReadersWarning)
{
    uint64_t u64 = 0;
    int flag = 0;
    int32_t id = 0;
    double d = 0;
    e_cs_ReplaceMode mode = CS_REPLACE_LRU;
    FreqSpec spec{};
    // The readers take different arguments, so each row wraps its call in a function without any.
    // The lambdas write to the locals above, which have to stay alive through the loop.
    const struct {
        std::function<int()> read;
        // The first row holds the entire message; the others stop at the opening bracket, where
        // the explanation of the accepted form begins.
        const char *line;
    } cases[] = {
        {[&] { return convert_plist_int("k/int", "1u", &u64); },
         "1: property list k/int has bad integer value 1u (k/int \"1u\" is not a number "
         "(decimal, 0x hex or 0 octal))"},
        {[&] { return convert_plist_Tick("k/tick", "x", &u64); },
         "2: property list k/tick has bad integer value x ("},
        {[&] { return convert_plist_Cycle("k/cycle", "x", &u64); },
         "3: property list k/cycle has bad integer value x ("},
        {[&] { return convert_plist_scaled_int("k/size", "32KB", 1024, &u64); },
         "4: property list k/size has bad integer value 32KB ("},
        {[&] { return convert_plist_float("k/float", "1.5 ", &d); },
         "property list k/float has bad floating value 1.5  ("},
        {[&] { return convert_plist_PA("k/pa", "0x10 ", &u64); },
         "property list k/pa has bad physical address value 0x10  ("},
        {[&] { return convert_plist_boolean("k/bool", "maybe", &flag); },
         "property list k/bool has bad boolean value maybe ("},
        {[&] { return convert_plist_name2id("k/enum", "sometimes", policies, &id); },
         "property list k/enum has a bad value sometimes ("},
        {[&] { return convert_plist_e_cs_ReplaceMode("k/repl", "random", &mode); },
         "property list k/repl has bad cache replacement mode value random ("},
        {[&] { return convert_plist_frequency(nullptr, "k/freq", "fast", &spec); },
         "property list k/freq has bad frequency value fast ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Nothing resets the count between rows, so each one is compared with the value just
        // before its own call.
        uint64_t before = Config_Bad_Value_Count();
        SinkCapture sink;
        EXPECT_EQ(c.read(), 0);
        EXPECT_EQ(Config_Bad_Value_Count(), before + 1);
        EXPECT_NE(sink.text().find(std::string("FATAL ERROR: ") + c.line), std::string::npos) << sink.text();
    }
}

TEST_F(Lookups, ScaledIntegersWithDefaults)
{
    set("size", "2M");
    set("MCM/0/size", "4k");
    set("bad", "12 k");
    // The scale is what one "k" stands for, and "M" applies it twice: 2 * 1024 * 1024 = 2097152,
    // but 2 * 1000 * 1000 = 2000000 for chip 1 below.
    EXPECT_EQ(get_plist_scaled_int(list, "size", 1024), 2097152u);
    EXPECT_EQ(get_mcm_plist_scaled_int(&chip0, list, "size", 1024), 4096u);
    EXPECT_EQ(get_mcm_plist_scaled_int(&chip1, list, "size", 1000), 2000000u);
    // The blank in "12 k" makes the text invalid, and the default 77 is returned just as it would
    // be for a missing key. Without a default the result is 0.
    EXPECT_EQ(get_mcm_plist_scaled_int_wd(&chip0, list, "bad", 1024, 77), 77u);
    EXPECT_EQ(get_mcm_plist_scaled_int_wd(&chip0, list, "absent", 1024, 78), 78u);
    EXPECT_EQ(get_plist_scaled_int(list, "bad", 1024), 0u);
    uint64_t value = 5;
    // The form that returns a success code reports 0 and keeps the caller's 5.
    EXPECT_EQ(get_mcm_plist_scaled_int_rc(&chip0, list, "bad", 1024, &value), 0);
    EXPECT_EQ(value, 5u);
}

// Names are matched in any case. An unknown or null name gives type 0, and a number without a name
// gives null, so callers have to check before using the text.
TEST(ProcessorTypes, OnlyErvikIsKnown)
{
    EXPECT_EQ(ProcessorName_2_Type("Ervik"), 15);
    EXPECT_EQ(ProcessorName_2_Type("ERVIK"), 15);
    EXPECT_EQ(ProcessorName_2_Type("tarvis"), 0);
    EXPECT_EQ(ProcessorName_2_Type(nullptr), 0);
    EXPECT_STREQ(ProcessorType_2_Name(15), "Ervik");
    EXPECT_EQ(ProcessorType_2_Name(3), nullptr);
}

} // namespace
