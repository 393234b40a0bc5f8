/*
 * Checks how settings stored as text under slash-separated keys are found and turned into numbers,
 * flags, enums, frequencies and ratios. A test fills a property list with keys, then asks the
 * getters for a value by prefix, index and name. The lookup tries the most specific key first and
 * falls back to more general ones, and the text it finds goes through a converter that either
 * accepts all of it or refuses it. On refusal the plain getters give zero, the ones taking a
 * default give that default, and the converters leave the caller's variable alone. The fixture's
 * list is the only state shared between a test's steps, so the order of its set and delete calls
 * matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "processor/config/config_getters.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"

namespace
{

// Gives each test a new, empty property list, so keys set in one test cannot answer a lookup in
// another.
class Getters : public ::testing::Test
{
  protected:
    void SetUp() override { list = PropertyList__New("getters-test"); }
    void TearDown() override { PropertyList__Delete(list); }
    void set(const char *key, const char *value)
    {
        PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
    }
    PropertyList *list = nullptr;
};

// The order is "prefix/n/name", then the entry that "prefix/n/dup" points to, then "prefix/name".
// Processor 3 has both its own value and a redirect to 0, and its own 48 wins over 16. Processor 1
// has neither, so it takes the general 64.
TEST_F(Getters, IndexedLookupOrderWithDupRedirect)
{
    set("processor/number_of_SLB_Entries", "64");
    set("processor/0/number_of_SLB_Entries", "16");
    set("processor/2/dup", "0");
    set("processor/3/number_of_SLB_Entries", "48");
    set("processor/3/dup", "0");
    EXPECT_STREQ(get_plist_string(list, "processor", 3, "number_of_SLB_Entries"), "48");
    EXPECT_STREQ(get_plist_string(list, "processor", 2, "number_of_SLB_Entries"), "16");
    EXPECT_STREQ(get_plist_string(list, "processor", 1, "number_of_SLB_Entries"), "64");
    // A negative index means no instance, so the general key answers.
    EXPECT_STREQ(get_plist_string(list, "processor", -1, "number_of_SLB_Entries"), "64");
    // Processor 2 redirects to 0; without 0's own key the general one is taken.
    PropertyList__DeleteValue(list, "processor/0/number_of_SLB_Entries");
    EXPECT_STREQ(get_plist_string(list, "processor", 2, "number_of_SLB_Entries"), "64");
    // Without a name: "prefix/n", then "prefix".
    set("mu/1", "one");
    set("mu", "any");
    EXPECT_STREQ(get_plist_string(list, "mu", 1, nullptr), "one");
    EXPECT_STREQ(get_plist_string(list, "mu", 2, nullptr), "any");
    // Without a prefix: "n/dup" redirects, then the plain name.
    set("plain", "p");
    EXPECT_STREQ(get_plist_string(list, nullptr, 5, "plain"), "p");
    EXPECT_EQ(get_plist_string(list, nullptr, 5, "absent"), nullptr);
}

// Keys are at most 255 characters: one that fits is looked up whole; a longer one names nothing,
// even where its first 255 characters are a key of the list.
TEST_F(Getters, KeysLongerThanTheLimitFindNothing)
{
    // A five-letter name makes 255 characters, the longest key allowed; a six-letter one makes 256
    // and is too long.
    const std::string prefix(247, 'p'); // prefix + "/7/" + name: 250 + name length
    set((prefix + "/7/abcde").c_str(), "fits");
    EXPECT_STREQ(get_plist_string(list, prefix.c_str(), 7, "abcde"), "fits");
    set((prefix + "/7/abcde").c_str(), "cut");
    set((prefix + "/abcdef").c_str(), "general");
    // The indexed key has 256 characters, and its first 255 are the key just set to "cut". Cutting
    // the key to fit would return that wrong value. The general key, without "/7", has only 254
    // characters and is found.
    EXPECT_STREQ(get_plist_string(list, prefix.c_str(), 7, "abcdef"), "general");
    const std::string long_name(260, 'n');
    set((prefix + "/" + long_name.substr(0, 255 - prefix.size() - 1)).c_str(), "cut");
    // The full key would have 247 + 1 + 260 = 508 characters. The key set above is its first 255,
    // made from the prefix, a slash and seven letters of the name.
    EXPECT_EQ(get_plist_string(list, prefix.c_str(), -1, long_name.c_str()), nullptr);
    // The message label of a too-long key is cut, not overrun: the default stands.
    EXPECT_EQ(get_plist_int_wd(list, prefix.c_str(), -1, long_name.c_str(), 42), 42u);
}

// Entries 0 and 1 point at each other and entry 2 points at itself, so following redirects without
// a stop would never return. A loop only ends the indexed part of the search: once "cache/size"
// exists, it is still found.
TEST_F(Getters, DupLoopsEndAsNotFound)
{
    set("cache/0/dup", "1");
    set("cache/1/dup", "0");
    set("cache/2/dup", "2");
    EXPECT_EQ(get_plist_string(list, "cache", 0, "size"), nullptr);
    EXPECT_EQ(get_plist_string(list, "cache", 2, "size"), nullptr);
    set("cache/size", "1M");
    EXPECT_STREQ(get_plist_string(list, "cache", 0, "size"), "1M");
    EXPECT_STREQ(get_plist_string(list, "cache", 2, "size"), "1M");
}

TEST_F(Getters, ProcessorOptionLookupThroughCpuPrefix)
{
    set("processor_option/POWERPC_V2", "TRUE");
    set("cpu/processor_option/POWERPC_V2", "FALSE");
    set("CPU/1/processor_option/POWERPC_V2", "TRUE");
    // Two lookups are chained: the plain option supplies the default for the one under "cpu". Core
    // 1 finds its own key, although that is spelled "CPU", so key case does not matter. Core 0
    // gets FALSE from the general "cpu" key, and once that is deleted it falls through to the
    // plain TRUE.
    auto option = [&](int core) {
        int fallback = get_plist_bit_wd(list, nullptr, 0, "processor_option/POWERPC_V2", 0);
        return get_plist_bit_wd(list, "cpu", core, "processor_option/POWERPC_V2", fallback);
    };
    EXPECT_EQ(option(1), 1);
    EXPECT_EQ(option(0), 0);
    PropertyList__DeleteValue(list, "cpu/processor_option/POWERPC_V2");
    EXPECT_EQ(option(0), 1);
}

TEST_F(Getters, TypedIndexedGettersFallBackToTheirDefaults)
{
    // The row with a null name ends the table. A text that matches no name gives 0, or the
    // caller's default in the _wd form; "lru" matches "LRU" whatever the case.
    const IDNamePair policies[] = {{4, "LRU"}, {0, nullptr}};
    set("u/count", "0x10");
    set("u/bad", "1u");
    set("u/size", "0x10k");
    set("u/ratio", "2.5e1");
    set("u/flag", "On");
    set("u/nope", "y");
    set("u/policy", "lru");
    EXPECT_EQ(get_plist_int(list, "u", 0, "count"), 16u);
    EXPECT_EQ(get_plist_int(list, "u", 0, "bad"), 0u);
    EXPECT_EQ(get_plist_int_wd(list, "u", 0, "bad", 9), 9u);
    EXPECT_EQ(get_plist_int_wd(list, "u", 0, "absent", 8), 8u);
    // The k suffix multiplies by the 1024 passed in: 16 * 1024 = 16384. The last argument is the
    // default, used only when the text is refused.
    EXPECT_EQ(get_plist_scaled_int_wd(list, "u", 0, "size", 1024, 1), 16384u);
    // Without a suffix the factor is not applied, so 0x10 stays 16.
    EXPECT_EQ(get_plist_scaled_int_wd(list, "u", 0, "count", 1024, 1), 16u);
    EXPECT_EQ(get_plist_scaled_int_wd(list, "u", 0, "bad", 1024, 3), 3u);
    EXPECT_DOUBLE_EQ(get_plist_float_wd(list, "u", 0, "ratio", 1.0), 25.0);
    EXPECT_DOUBLE_EQ(get_plist_float_wd(list, "u", 0, "flag", 1.5), 1.5);
    EXPECT_EQ(get_plist_boolean(list, "u", 0, "flag"), 1);
    EXPECT_EQ(get_plist_bit(list, "u", 0, "flag"), 1);
    EXPECT_EQ(get_plist_boolean(list, "u", 0, "nope"), 0);
    EXPECT_EQ(get_plist_bit_wd(list, "u", 0, "nope", 1), 1);
    // A bit getter answers 0 or 1 even for its default, so 7 comes back as 1.
    EXPECT_EQ(get_plist_bit_wd(list, "u", 0, "absent", 7), 1);
    EXPECT_EQ(get_plist_enum(list, "u", 0, "policy", policies), 4);
    EXPECT_EQ(get_plist_enum(list, "u", 0, "flag", policies), 0);
    EXPECT_EQ(get_plist_enum_wd(list, "u", 0, "flag", policies, -2), -2);
}

// The converters return 1 and store the value, or return 0 and leave the target as it was; that is
// why v is still 5 after three refusals. The whole text must be a number, so trailing characters
// are an error and not ignored.
TEST_F(Getters, Converters)
{
    uint64_t v = 5;
    // A C suffix or a blank after the number is no form of a setting's value.
    EXPECT_EQ(convert_plist_int("k", "1ull", &v), 0);
    EXPECT_EQ(convert_plist_int("k", "1 ", &v), 0);
    EXPECT_EQ(convert_plist_int("k", "1u", &v), 0);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(convert_plist_int("k", "-1", &v), 1);
    // A negative number is accepted and wraps to 64 bits, so -1 becomes all ones.
    EXPECT_EQ(v, ~0ull);
    EXPECT_EQ(convert_plist_int("k", nullptr, &v), 0);
    EXPECT_EQ(convert_plist_Cycle("k", "x", &v), 0);
    // A leading 0 means octal: 7 * 8 + 7 = 63.
    EXPECT_EQ(convert_plist_Tick("k", "077", &v), 1);
    EXPECT_EQ(v, 63u);
    EXPECT_EQ(convert_plist_PA("k", "0x10 ", &v), 0);
    EXPECT_EQ(convert_plist_PA("k", "0x10", &v), 1);
    EXPECT_EQ(v, 16u);
    double d = 2.0;
    EXPECT_EQ(convert_plist_float("k", "1.6e1", &d), 1);
    EXPECT_DOUBLE_EQ(d, 16.0);
    // The float form is narrower than that of strtod, which would read hexadecimal floats, "inf"
    // and a leading plus sign.
    for (const char *text : {"0x1p4", "inf", "+1", "1.5 ", ""})
        EXPECT_EQ(convert_plist_float("k", text, &d), 0) << text;
    EXPECT_DOUBLE_EQ(d, 16.0);
}

TEST_F(Getters, PlainKeysAndPairs)
{
    set("a", "0x10");
    set("b", "0x20");
    set("c", "junk");
    set("ROM_file", "rom.bin");
    set("processor/initial/PVR", "0x004B0100");
    EXPECT_EQ(PropertyList__GetUint64(list, "a"), 16u);
    EXPECT_EQ(PropertyList__GetUint64(list, "c"), 0u);
    EXPECT_EQ(PropertyList__GetUint64(list, "absent"), 0u);
    EXPECT_DOUBLE_EQ(get_plist_float(list, "absent"), 0.0);
    EXPECT_EQ(Default_PVR_Value(nullptr, list), 0x004B0100u);

    uint64_t x = 1, y = 2;
    EXPECT_EQ(PropertyList__GetU64Pair(list, "a", &x, "b", &y), 1);
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 32u);
    x = y = 9;
    EXPECT_EQ(PropertyList__GetU64Pair(list, "a", &x, "absent", &y), 0);
    EXPECT_EQ(x, 9u); // only one exists: nothing touched
    EXPECT_EQ(PropertyList__GetU64Pair(list, "c", &x, "b", &y), 0);
    EXPECT_EQ(x, 0u); // both exist: cleared, the bad first stops the second
    EXPECT_EQ(y, 0u);
    // With neither key present the pair also counts as not found.
    EXPECT_EQ(PropertyList__GetU64Pair(list, "n1", &x, "n2", &y), 0);

    // The older-style plain key answers only until "ROM/file_name" is set, which then takes
    // precedence.
    EXPECT_STREQ(ROM_file_name(list, nullptr, -1), "rom.bin");
    set("ROM/file_name", "named.bin");
    EXPECT_STREQ(ROM_file_name(list, nullptr, -1), "named.bin");
}

// Chip getters try "MCM/number/key" before the plain key, and a null chip goes straight to the
// plain one. Core getters put "CPU/core_id/key" in front of that same chain.
TEST_F(Getters, ChipAndProcessorGetters)
{
    MCM chip{};
    chip.number = 1;
    ProcessorState core{};
    core.core_id = 4;
    core.mcm = &chip;
    set("MCM/1/ppcic/start", "0x1000");
    set("ppcic/start", "0x2000");
    set("ppcic/end", "junk");
    set("CPU/4/n", "44");
    set("big", "0x123456789");
    set("t", "2.5");

    uint64_t v = 7;
    EXPECT_EQ(get_conditional_mcm_property_uint64_t_rc(&chip, list, "ppcic/start", &v), 1);
    EXPECT_EQ(v, 0x1000u);
    EXPECT_EQ(get_conditional_mcm_property_uint64_t_rc(nullptr, list, "ppcic/start", &v), 1);
    EXPECT_EQ(v, 0x2000u);
    // The key exists but its text is junk, so the call fails and v keeps the value of the previous
    // call.
    EXPECT_EQ(get_conditional_mcm_property_uint64_t_rc(&chip, list, "ppcic/end", &v), 0);
    EXPECT_EQ(v, 0x2000u);
    EXPECT_EQ(get_conditional_mcm_property_Cycle_rc(&chip, list, "ppcic/start", &v), 1);
    EXPECT_EQ(get_conditional_mcm_property_Tick_rc(&chip, list, "absent", &v), 0);
    EXPECT_EQ(get_mcm_plist_int(&chip, list, "big"), 0x123456789u);
    // The _wd form returns 32 bits, so the top digit of 0x123456789 is lost, while the getter
    // above returns the value whole.
    EXPECT_EQ(get_mcm_plist_int_wd(&chip, list, "big", 5), 0x23456789);
    EXPECT_EQ(get_mcm_plist_int_wd(&chip, list, "ppcic/end", 5), 5);
    int32_t i = 3;
    EXPECT_EQ(get_mcm_plist_int_rc(&chip, list, "absent", &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(get_conditional_mcm_property_int_rc(&chip, list, "ppcic/start", &i), 1);
    EXPECT_EQ(i, 0x1000);
    double d = 0;
    EXPECT_EQ(get_mcm_plist_float_rc(&chip, list, "t", &d), 1);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(get_cpu_plist_int(&core, list, "n"), 44u);
    // Core 4 has no such key of its own, so its chip's 0x1000 is taken before the general 0x2000.
    EXPECT_EQ(get_cpu_plist_int(&core, list, "ppcic/start"), 0x1000u);
    EXPECT_EQ(get_cpu_plist_int(&core, list, "absent"), 0u);
}

// A number with a suffix is an absolute rate, with M for 1,000,000 and G for 1,000,000,000; a text
// with a slash is a ratio, stored in lowest terms, so 6/4 becomes 3/2. The is_absolute field tells
// which of the other fields hold the result.
TEST_F(Getters, FrequenciesInHzOrRatios)
{
    FreqSpec spec;
    Initialize_FreqSpec(&spec);
    set("core/cpu_frequency", "3200M");
    set("core/bad", "3.2G");
    set("core/ratio", "6/4");
    EXPECT_EQ(get_plist_frequency(list, "core", 0, "cpu_frequency", &spec), 1);
    EXPECT_EQ(spec.is_absolute, 1);
    EXPECT_EQ(spec.hz, 3200000000u);
    // A fraction before the suffix is refused, and the spec keeps the result of the last
    // successful call.
    EXPECT_EQ(get_plist_frequency(list, "core", 0, "bad", &spec), 0);
    EXPECT_EQ(spec.hz, 3200000000u);
    EXPECT_EQ(get_plist_frequency(list, "core", 0, "absent", &spec), 0);
    EXPECT_EQ(get_plist_frequency(list, "core", 0, "ratio", &spec), 1);
    EXPECT_EQ(spec.is_absolute, 0);
    EXPECT_EQ(spec.numerator, 3);
    EXPECT_EQ(spec.denominator, 2);
    EXPECT_EQ(get_plist_frequency_wd(list, "core", 0, "absent", &spec, "1/1"), 1);
    EXPECT_EQ(spec.numerator, 1);
    EXPECT_EQ(spec.denominator, 1);
    // The default text is parsed like a setting, and it also replaces a value that is present but
    // malformed.
    EXPECT_EQ(get_plist_frequency_wd(list, "core", 0, "bad", &spec, "2G"), 1);
    EXPECT_EQ(spec.is_absolute, 1);
    EXPECT_EQ(spec.hz, 2000000000u);
}

TEST(Ratios, ConvertRatioReducesAndRefusesBadTerms)
{
    // A lone number gets the denominator 1, and text after a star is ignored, while other trailing
    // characters, a missing term or a zero term are refused. On refusal both outputs become 1, so
    // the caller never keeps the -1 they start with here.
    const struct {
        const char *text;
        int result, n, d;
    } cases[] = {{"3/6", 1, 1, 2}, {"7", 1, 7, 1},       {"6/4*x", 1, 3, 2}, {"2*", 1, 2, 1},
                 {"7/", 0, 1, 1},  {"x", 0, 1, 1},       {"3/2x", 0, 1, 1},  {"0/5", 0, 1, 1},
                 {"5/0", 0, 1, 1}, {"0x10/0x4", 1, 4, 1}};
    for (const auto &c : cases) {
        int32_t n = -1, d = -1;
        EXPECT_EQ(ConvertRatio(c.text, &n, &d), c.result) << c.text;
        EXPECT_EQ(n, c.n) << c.text;
        EXPECT_EQ(d, c.d) << c.text;
    }
    EXPECT_EQ(gcd(12, 18), 6u);
    EXPECT_EQ(gcd(18, 12), 6u);
    // Zero as the second argument returns the first unchanged, which is where Euclid's method
    // ends.
    EXPECT_EQ(gcd(7, 0), 7u);
}

} // namespace
