// Property-list listings, the library's default configuration, units sharing a configuration,
// and the lookup's guards against endless dup chains and keys that do not fit.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "command/machine/plist_listing.h"
#include "embed/library_config.h"
#include "processor/config/config_getters.h"
#include "processor/config/property_lookup.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "support/sink_capture.h"

namespace
{

// Each test gets a new interpreter and one list named "listing-test", and both are deleted
// afterwards. AllListsOnOneLineInNameOrder counts on that name being among the listed ones.
class Listing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        interpreter = Tcl_CreateInterp();
        list = PropertyList__New("listing-test");
    }
    void TearDown() override
    {
        PropertyList__Delete(list);
        Tcl_DeleteInterp(interpreter);
    }
    // Entries written here, with 1 as the last argument, appear in the listings; the one added
    // through PropertyList__AddDefaultString does not.
    void set(const char *key, const char *value, const char *description = nullptr)
    {
        PropertyList__UpdatePropertyValue(list, key, value, description, 1);
    }
    std::string result()
    {
        // The text is copied before the reset, because the pointer belongs to the interpreter and
        // does not outlive Tcl_ResetResult. The reset keeps one listing's text out of the next
        // check.
        std::string text = Tcl_GetStringResult(interpreter);
        Tcl_ResetResult(interpreter);
        return text;
    }
    Tcl_Interp *interpreter = nullptr;
    PropertyList *list = nullptr;
};

TEST_F(Listing, FilteredListsShowVisibleEntriesContainingTheMatchInAnyCase)
{
    set("processor/number_of_TLB_entries", "512", "number of entries in the TLB");
    set("processor/tlbie_mode", "on");
    set("Atlbx", "1");
    set("memory_size", "1G");
    // The name contains "TLB", so only its being hidden can keep this entry out of the filtered
    // list below.
    PropertyList__AddDefaultString(list, "processor", "TLB_associativity", "4", "hidden default");

    // "Atlbx" was set third but is expected first, so the order is by name and not by insertion.
    // Each entry is its name, a blank, its value and a blank, which leaves a blank at the very
    // end.
    TCL_Print_PropertyList(interpreter, list, "TLB");
    EXPECT_EQ(result(), "Atlbx 1 processor/number_of_TLB_entries 512 processor/tlbie_mode on ");
    // A null match filters nothing, so memory_size joins the other three, while the hidden default
    // still stays out.
    TCL_Print_PropertyList(interpreter, list, nullptr);
    EXPECT_EQ(result(),
              "Atlbx 1 memory_size 1G processor/number_of_TLB_entries 512 processor/tlbie_mode on ");
    TCL_Print_PropertyList(interpreter, list, "nothing-like-it");
    EXPECT_EQ(result(), "");

    // The annotated form starts with the list's own name and adds the bracketed description only
    // for the entry that was given one.
    TCL_Print_PropertyList_Annotated(interpreter, list, "tlb");
    EXPECT_EQ(result(), "listing-test:\n"
                        "    Atlbx = 1\n"
                        "    processor/number_of_TLB_entries = 512  (number of entries in the TLB)\n"
                        "    processor/tlbie_mode = on\n");
}

TEST_F(Listing, AllListsOnOneLineInNameOrder)
{
    // List_All_Property_Lists finds the lists without being handed any, so those made here are
    // remembered and deleted at the end; left alive, they would turn up in later listings.
    std::vector<PropertyList *> made;
    for (const char *name : {"zz-listing", "Aa-listing", "mm-listing"})
        made.push_back(PropertyList__New(name));
    List_All_Property_Lists(interpreter);
    std::string line = result();
    // An empty line ends the test here, since back() on an empty string is undefined.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first newline is also the last character, so the output is a single line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    size_t a = line.find("Aa-listing"), l = line.find("listing-test"), m = line.find("mm-listing"),
           z = line.find("zz-listing");
    // Checking z alone is enough: npos is the largest size_t, so any other missing name would
    // break the chain a < l < m < z.
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(a, l);
    EXPECT_LT(l, m);
    EXPECT_LT(m, z);

    // Many long names: the line stops at 255 characters.
    for (int i = 0; i < 12; i++)
        made.push_back(PropertyList__New((std::string(30, 'q') + std::to_string(i)).c_str()));
    // The twelve new names have 31 or 32 characters, 10 * 31 + 2 * 32 = 374 together, so they
    // cannot all fit. The 255 characters kept and the newline make 256.
    List_All_Property_Lists(interpreter);
    line = result();
    EXPECT_EQ(line.size(), 256u);
    EXPECT_EQ(line.back(), '\n');
    for (PropertyList *p : made)
        PropertyList__Delete(p);

    // Names are compared without regard to case. The last check needs the deletions above, after
    // which "zz-listing" is no longer known.
    EXPECT_EQ(CheckPropertyList("listing-test"), 1);
    EXPECT_EQ(CheckPropertyList("LISTING-TEST"), 1);
    EXPECT_EQ(CheckPropertyList("zz-listing"), 0);
}

TEST_F(Listing, DeletePropertyValueJoinsTheWordsIntoOneKey)
{
    set("processor/mask/DAR", "0xFF");
    set("processor", "plain");
    // The argument vector takes non-const pointers, hence writable arrays instead of literals.
    // Word 0 is the command's own word and is left out of the key; the other three give
    // "processor/mask/DAR".
    char words[][16] = {"delete", "processor", "mask", "DAR"};
    char *argv[] = {words[0], words[1], words[2], words[3]};
    PropertyList__DeletePropertyValue(list, 4, argv);
    EXPECT_EQ(PropertyList__GetString(list, "processor/mask/DAR"), nullptr);
    // "processor" is the first part of the deleted key and has a value of its own, which must
    // survive.
    EXPECT_STREQ(PropertyList__GetString(list, "processor"), "plain");
}

TEST(LibraryConfiguration, DefaultConfigurationOfTheEmbeddingInterface)
{
    // These flags start at 3, and flag 97 at 0, so that the values read at the end can only have
    // been written by LIBSIM_Default_Config.
    for (int category : {208, 0, 71})
        set_debug_flag(category, 3);
    set_debug_flag(97, 0);
    PropertyList *list = LIBSIM_Default_Config();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "MYRRIN");
    const struct {
        const char *key;
        const char *value;
    } visible[] = {{"machine_type", "MYRRIN"},
                   {"processor/type", "Ervik"},
                   {"number_of_MCMs", "1"},
                   {"cpi", "1.0"},
                   {"processor_option/TFMR_CLEAR_STATUS", "true"},
                   {"processor/quarn_msr_bit", "0"},
                   {"processor/number_of_SLB_Entries", "64"},
                   {"turbo/debug", "TRUE"},
                   {"turbo/nop", "TRUE"},
                   {"turbo/mftb", "FALSE"}};
    for (const auto &v : visible) {
        // The entry itself is fetched instead of its string, because the visible mark is checked
        // as well as the value.
        ConfigEntry *entry = PropertyList__FindEntry(list, v.key);
        ASSERT_NE(entry, nullptr) << v.key;
        EXPECT_STREQ(entry->value, v.value) << v.key;
        EXPECT_EQ(entry->visible, 1) << v.key;
    }
    // Every component's defaults are there too (hidden).
    ConfigEntry *maximum = PropertyList__FindEntry(list, "turbo/maximum");
    ASSERT_NE(maximum, nullptr);
    EXPECT_EQ(maximum->visible, 0);
    EXPECT_EQ(get_debug_flag(208), 0);
    EXPECT_EQ(get_debug_flag(0), 0);
    EXPECT_EQ(get_debug_flag(71), 0);
    EXPECT_EQ(get_debug_flag(97), 1);
    // Debug flags are not part of the list and would keep their value after it is deleted, so the
    // one left on is cleared for later tests.
    set_debug_flag(97, 0);
    PropertyList__Delete(list);
}

// units[n] starts out pointing at records[n], so comparing pointers shows whether a unit kept its
// own record or now shares another's. The contents of the records play no part.
class UnitSharing : public ::testing::Test
{
  protected:
    void SetUp() override { list = PropertyList__New("unit-sharing"); }
    void TearDown() override { PropertyList__Delete(list); }
    void set(const char *key, const char *value)
    {
        PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
    }
    PropertyList *list = nullptr;
    int records[4] = {};
    void *units[4] = {&records[0], &records[1], &records[2], &records[3]};
};

TEST_F(UnitSharing, UnitsTakeTheRecordTheirDupOrUnitZeroGives)
{
    set("cache/1/dup", "1");
    set("cache/2/dup", "0");
    set("cache/3/configured", "yes");
    // The result is 0 when the unit keeps its own record and 1 when units[n] has been pointed at
    // another one.
    EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "cache", 0), 0); // unit 0 reads its own
    EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "cache", 1), 0); // dup to itself
    EXPECT_EQ(units[1], &records[1]);
    EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "cache", 2), 1);
    EXPECT_EQ(units[2], &records[0]);
    EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "cache", 3), 0); // configured
    EXPECT_EQ(units[3], &records[3]);

    // Without dup or "configured", unit n >= 1 shares unit 0's record.
    EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "bus", 3), 1);
    // units[3] still held its own record after the "cache" call, so this change comes from "bus",
    // for which no key was set.
    EXPECT_EQ(units[3], &records[0]);
    EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "bus", -1), 0);
}

TEST_F(UnitSharing, DupToALaterUnitIsABadValue)
{
    // A later unit is not read yet: the unit keeps its own record, and the bad value is counted
    // (which refuses the machine) with an error naming the key.
    for (const char *text : {"3", "-1"}) { // -1 wraps to a huge unit number
        SCOPED_TRACE(text);
        set("cache/1/dup", text);
        // The count is compared with its value just before the call, because nothing here resets
        // it between rounds or tests.
        uint64_t before = Config_Bad_Value_Count();
        SinkCapture out;
        EXPECT_EQ(copy_configuration_data_from_another_unit(units, list, "cache", 1), 0);
        EXPECT_EQ(units[1], &records[1]);
        EXPECT_EQ(Config_Bad_Value_Count(), before + 1);
        EXPECT_NE(out.text().find(std::string("cache/1/dup \"") + text + "\" is not the number of an earlier unit"),
                  std::string::npos)
            << out.text();
    }
}

TEST_F(UnitSharing, LookupsEndOnDupCyclesAndOnKeysThatDoNotFit)
{
    set("core/0/dup", "1");
    set("core/1/dup", "2");
    set("core/2/dup", "0");
    set("core/2/width", "6");
    // The three dups form a ring, 0 -> 1 -> 2 -> 0. The width sits at unit 2 and is found before
    // the ring closes.
    EXPECT_STREQ(get_plist_string(list, "core", 0, "width"), "6");  // 0 -> 1 -> 2
    // No unit of the ring has a depth and "core/depth" does not exist yet, so the walk has to stop
    // by itself and give null.
    EXPECT_EQ(get_plist_string(list, "core", 1, "depth"), nullptr); // 1 -> 2 -> 0 -> back to 1
    set("core/depth", "9");
    // Once the ring yields nothing, the key without a unit number is used.
    EXPECT_STREQ(get_plist_string(list, "core", 1, "depth"), "9");
    // A unit's own key or dup added after a look-up that found none, in any case, is found.
    EXPECT_STREQ(get_plist_string(list, "core", 4, "depth"), "9");
    set("CORE/4/Depth", "10");
    EXPECT_STREQ(get_plist_string(list, "core", 4, "depth"), "10");
    // Unit 5 has neither a width nor a dup, and there is no "core/width" to fall back on. The dup
    // set next leads it to unit 2 and its 6.
    EXPECT_EQ(get_plist_string(list, "core", 5, "width"), nullptr);
    set("Core/5/DUP", "2");
    EXPECT_STREQ(get_plist_string(list, "core", 5, "width"), "6");

    // A prefix too long for a key: nothing is found, not even the key of its cut text.
    std::string prefix(300, 'p');
    // This is what would remain of the 300 characters if they were cut to 255. The key really
    // exists, so a lookup that shortened its key would find "cut".
    std::string cut = prefix.substr(0, 255);
    set(cut.c_str(), "cut");
    EXPECT_EQ(get_plist_string(list, prefix.c_str(), -1, nullptr), nullptr);
    EXPECT_EQ(get_plist_string(list, prefix.c_str(), 0, "x"), nullptr);
    // The reader with a default treats the oversized key like a missing one and returns the 5.
    EXPECT_EQ(get_plist_int_wd(list, prefix.c_str(), 0, "x", 5), 5u);
}

} // namespace
