/*
 * Exercises the text-to-value parsers and the property list from outside, through their C-style
 * calls. The parser tests feed tables of texts and check both the returned value and the ok flag.
 * The list tests create a named list, change it by key, and read it back through lookups or by
 * walking its linked entries. Lists also appear in a process-wide chain and in an object registry
 * under their names, so a test must delete what it creates or it stays visible to later ones.
 * Tests that need Tcl swap the shared interpreter pointer and put the old one back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <strings.h>
#include <tcl.h>
#include <vector>

#include "runtime/common.h"
#include "runtime/object_registry.h"
#include "runtime/property_list.h"

namespace
{

// Pins the accepted grammar: hexadecimal, decimal and octal (020 is 16), then either trailing
// blanks or a ull suffix. Blanks may stand before the suffix but not after it, and the suffix must
// be all lower or all upper case, so "12 ull" passes while "12ull " and "12uLL" fail. A minus sign
// wraps modulo 2^64, which makes "-1" ULLONG_MAX.
TEST(Parsers, IntegerAcceptsBasesBlanksAndUllSuffix)
{
    const struct {
        const char *text;
        uint64_t value;
    } good[] = {{"0x10", 16},  {"16", 16},    {"020", 16},    {"12  ", 12},       {"12\t ", 12},
                {"12ull", 12}, {"12ULL", 12}, {"12 ull", 12}, {"-1", ULLONG_MAX}, {"0X1f", 31}};
    for (const auto &c : good) {
        // The flag starts at -1, a value that is neither success nor failure, so the check below
        // also proves that the parser wrote it.
        int ok = -1;
        EXPECT_EQ(STRING2INT_rc(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, 1) << c.text;
    }
    // The last text has twenty nines, about 1e20, which is beyond the 64-bit maximum of about
    // 1.8e19. It must be refused rather than clamped or wrapped.
    const char *bad[] = {"12uLL", "12 x", "12ull ", "12u", "abc", "1.5", "99999999999999999999"};
    for (const char *text : bad) {
        int ok = -1;
        EXPECT_EQ(STRING2INT_rc(text, &ok), 0u) << text;
        EXPECT_EQ(ok, 0) << text;
        EXPECT_EQ(STRING2INT_rc_silent(text, &ok), 0u) << text;
        EXPECT_EQ(ok, 0) << text;
    }
}

// Addresses are parsed more strictly than plain integers: the trailing blank and the ull suffix
// that STRING2INT_rc takes are refused here, and so is a bare "0x" with no digits after it.
TEST(Parsers, PhysicalAddressMustFillTheText)
{
    int ok = 0;
    EXPECT_EQ(STRING2PA_rc("0x0003FFFF80000000", &ok), 0x0003FFFF80000000ULL);
    EXPECT_EQ(ok, 1);
    for (const char *text : {"0x1000 ", "12ull", "0x", " 1x"}) {
        ok = -1;
        EXPECT_EQ(STRING2PA_rc(text, &ok), 0u) << "[" << text << "]";
        EXPECT_EQ(ok, 0) << "[" << text << "]";
    }
}

// Letters after the number multiply it one after another by powers of the given base: k once, M
// twice, G three times, p five times. So "1kk" with base 1000 is 1 * 1000 * 1000, and "16p" with
// base 1024 is 2^4 * 2^50 = 2^54.
TEST(Parsers, ScaledIntegerMultipliesPerLetterAndRefusesOverflow)
{
    const struct {
        const char *text;
        uint64_t base, value;
    } good[] = {{"4k", 1024, 4096},     {"2M", 1024, 2097152},       {"0x10k", 1024, 16384},
                {"1kk", 1000, 1000000}, {"3G", 1000, 3000000000ULL}, {"16p", 1024, 1ULL << 54},
                {"512", 1024, 512}};
    for (const auto &c : good) {
        int ok = -1;
        EXPECT_EQ(STRING2SCALED_INT_rc(c.text, &ok, c.base), c.value) << c.text;
        EXPECT_EQ(ok, 1) << c.text;
    }
    // "16384p" is 2^14 * 2^50 = 2^64, one more than 64 bits can hold, and "1pp" would be 2^100.
    // The others fail on form: a blank before or after the letter, an unknown letter, a fraction.
    const char *bad[] = {"1 k", "1x", "4k ", "16384p", "1pp", "3.2G"};
    for (const char *text : bad) {
        int ok = -1;
        EXPECT_EQ(STRING2SCALED_INT_rc(text, &ok, 1024), 0u) << text;
        EXPECT_EQ(ok, 0) << text;
    }
}

// The parser reads the interpreter from quarn_common, so the test installs its own there. Tcl
// takes unique abbreviations in any case, which is why "tr" counts as true; an unknown word gives
// 0 with ok cleared, so 0 alone does not tell false from failure.
TEST(Parsers, BooleanFollowsTheInterpreter)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tcl_Interp *saved = quarn_common.interpreter;
    quarn_common.interpreter = interp;
    const struct {
        const char *text;
        int value, ok;
    } cases[] = {{"yes", 1, 1}, {"OFF", 0, 1}, {"1", 1, 1}, {"false", 0, 1}, {"tr", 1, 1}, {"maybe", 0, 0}};
    for (const auto &c : cases) {
        int ok = -1;
        EXPECT_EQ(STRING2BOOLEAN_rc(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // Before the interpreter exists the same words are understood.
    quarn_common.interpreter = nullptr;
    int ok = -1;
    EXPECT_EQ(STRING2BOOLEAN_rc("on", &ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(STRING2BOOLEAN_rc("maybe", &ok), 0);
    EXPECT_EQ(ok, 0);
    // quarn_common is shared by the whole process, so the earlier pointer goes back before the
    // test ends; later tests would otherwise run without the interpreter they expect.
    quarn_common.interpreter = saved;
    Tcl_DeleteInterp(interp);
}

// Collects the keys in the order of the next pointers, which is the order the tests check. The
// strings are copies, so a result stays valid after entries or the whole list are deleted.
std::vector<std::string> keys(PropertyList *list)
{
    std::vector<std::string> out;
    for (ConfigEntry *e = list->entries; e; e = e->next)
        out.push_back(e->key);
    return out;
}

TEST(PropertyLists, KeysSortCaseInsensitivelyAndLookUpInAnyCase)
{
    PropertyList *list = PropertyList__New("sort-test");
    PropertyList__UpdatePropertyValue(list, "a/B", "1", nullptr, 1);
    PropertyList__UpdatePropertyValue(list, "a/a", "2", nullptr, 1);
    PropertyList__UpdatePropertyValue(list, "A/c", "3", nullptr, 1);
    // A plain byte comparison would give A/c, a/B, a/a, because upper-case letters come first in
    // ASCII. The expected order shows that case is ignored while each key keeps the spelling it
    // was added with.
    EXPECT_EQ(keys(list), (std::vector<std::string>{"a/a", "a/B", "A/c"}));

    ConfigEntry *entry = PropertyList__FindEntry(list, "A/b");
    ASSERT_NE(entry, nullptr);
    // Finding an entry does not count as using it. Reading its value through
    // PropertyList__GetString does, and sets used on that same entry.
    EXPECT_EQ(entry->used, 0);
    EXPECT_STREQ(PropertyList__GetString(list, "a/b"), "1");
    EXPECT_EQ(entry->used, 1);
    EXPECT_EQ(PropertyList__GetString(list, "a/d"), nullptr);
    EXPECT_EQ(PropertyList__GetString(nullptr, "a/a"), nullptr);

    // Without creation an unknown key is refused.
    EXPECT_EQ(PropertyList__UpdatePropertyValue(list, "a/z", "x", nullptr, 0), nullptr);
    EXPECT_EQ(PropertyList__GetString(list, "a/z"), nullptr);
    PropertyList__Delete(list);
}

// Keys whose case decides their place ('_' lies between the upper- and the lower-case letters),
// prefixes of one another, deleted and added again: the list stays in strcasecmp order and every
// key is found in any case; a list made after another was deleted starts empty.
TEST(PropertyLists, OrderAndLookUpHoldThroughDeletesAndReinserts)
{
    // No two words are equal when case is ignored, and a word added here must keep that true: a
    // second spelling would update the existing entry, and the list would then be shorter than the
    // expected keys.
    const std::vector<std::string> words = {"a_b", "aB", "AbC", "a", "Z", "_", "z_", "A/b", "a/B/c",
                                            "b", "B_", "a[", "A]", "ZZ", "zz0", "m/n/o", "M/N"};
    // The reference order is computed apart from the list. strcasecmp compares lower-case forms,
    // so '_' (95) comes before 'a' (97) and "a_b" sorts before "aB"; folding to upper case would
    // reverse the two.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end(),
                  [](const std::string &p, const std::string &q) { return strcasecmp(p.c_str(), q.c_str()) < 0; });
        return v;
    };
    // Swaps the case of each letter and leaves other characters alone. The casts to unsigned char
    // are required because the ctype functions are undefined for negative char values.
    auto flipped = [](std::string k) {
        for (char &c : k)
            c = isupper((unsigned char)c) ? (char)tolower((unsigned char)c) : (char)toupper((unsigned char)c);
        return k;
    };
    PropertyList *list = PropertyList__New("index-test");
    std::vector<std::string> present;
    for (size_t i = 0; i < words.size(); i++) {
        // Stepping by 7 through 17 words visits each word once, since 7 and 17 share no factor:
        // indexes 0, 7, 14, 4, 11 and so on. If the number of words became a multiple of 7, some
        // would repeat and others would be left out.
        const std::string &k = words[(i * 7) % words.size()]; // a scrambled order
        PropertyList__UpdatePropertyValue(list, k.c_str(), k.c_str(), nullptr, 1);
        present.push_back(k);
    }
    ASSERT_EQ(keys(list), sorted(present));
    for (const std::string &k : present) {
        ConfigEntry *e = PropertyList__FindEntry(list, flipped(k).c_str());
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->key, k);
    }
    // Every other key deleted (named in the other case), then added again in upper case.
    std::vector<std::string> kept;
    // With 17 keys the odd positions 1 to 15 are deleted, eight in all, and nine stay. Each
    // deleted key is looked up at once, so a stale index entry shows before later deletions can
    // cover it.
    for (size_t i = 0; i < present.size(); i++) {
        if (i % 2) {
            PropertyList__DeleteValue(list, flipped(present[i]).c_str());
            EXPECT_EQ(PropertyList__FindEntry(list, present[i].c_str()), nullptr) << present[i];
        } else {
            kept.push_back(present[i]);
        }
    }
    EXPECT_EQ(keys(list), sorted(kept));
    for (size_t i = 1; i < present.size(); i += 2) {
        std::string upper = present[i];
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        PropertyList__UpdatePropertyValue(list, upper.c_str(), "again", nullptr, 1);
        kept.push_back(upper);
    }
    EXPECT_EQ(keys(list), sorted(kept));
    // present[1] is "A/b", which was deleted and came back as "A/B". The original spelling must
    // reach the new entry and its new value.
    EXPECT_STREQ(PropertyList__GetString(list, present[1].c_str()), "again");
    // Updating an existing key in another case keeps its entry and its spelling.
    PropertyList__UpdatePropertyValue(list, "AB", "changed", nullptr, 1);
    EXPECT_EQ(keys(list), sorted(kept));
    EXPECT_STREQ(PropertyList__GetString(list, "ab"), "changed");
    PropertyList__Delete(list);

    // The new list has the name of the deleted one and may get its memory too. Anything still
    // remembered under either would show up here as a found key or a first entry that is not null.
    PropertyList *fresh = PropertyList__New("index-test");
    EXPECT_EQ(PropertyList__FindEntry(fresh, "ab"), nullptr);
    EXPECT_EQ(fresh->entries, nullptr);
    PropertyList__UpdatePropertyValue(fresh, "ab", "1", nullptr, 1);
    EXPECT_EQ(keys(fresh), (std::vector<std::string>{"ab"}));
    PropertyList__Delete(fresh);
}

// A copy into an empty list is indexed like one made entry by entry: later keys go into their
// places, lookups in any case find the copies, and the copies outlive the source (its key and
// description texts stay readable and its values are its own). A destination that is not empty, or immutable, is left to the entry-by-entry path.
TEST(PropertyLists, CopyIntoAnEmptyListKeepsOrderIndexAndVisibility)
{
    // The three entries cover the cases a copy must carry over: a visible one with a description,
    // a hidden default without one, and an entry whose value is null.
    PropertyList *source = PropertyList__New("copy-source");
    PropertyList__UpdatePropertyValue(source, "b/x", "1", "help", 1);
    PropertyList__AddDefaultString(source, "d", "y", "2", nullptr); // hidden
    PropertyList__UpdatePropertyValue(source, "f", nullptr, nullptr, 1);

    PropertyList *copy = PropertyList__New("copy-destination");
    ASSERT_TRUE(PropertyList__Copy_Into_Empty(copy, source));
    EXPECT_EQ(keys(copy), keys(source));
    // The key lists were just found equal, so the two walks stay in step and end together.
    for (ConfigEntry *a = source->entries, *b = copy->entries; a && b; a = a->next, b = b->next) {
        EXPECT_STREQ(a->key, b->key);
        // Values are compared by address to prove that the copy has its own text. Null values are
        // left out because two null pointers are equal and would fail the check.
        if (a->value) {
            EXPECT_NE(a->value, b->value);
        }
        EXPECT_EQ(a->visible, b->visible) << a->key;
        EXPECT_EQ(b->used, 0);
        EXPECT_EQ(a->value == nullptr, b->value == nullptr);
        EXPECT_EQ(a->description == nullptr, b->description == nullptr);
    }
    EXPECT_STREQ(PropertyList__GetString(copy, "B/X"), "1");
    EXPECT_STREQ(PropertyList__FindEntry(copy, "b/x")->description, "help");
    // The additions land at the front (a), between two copied entries (C) and at the end (g), so
    // each kind of insertion meets the copied index. "D/Y" matches the copied "d/y", so it changes
    // the value and keeps the old spelling.
    PropertyList__UpdatePropertyValue(copy, "a", "0", nullptr, 1);
    PropertyList__UpdatePropertyValue(copy, "C", "3", nullptr, 1);
    PropertyList__UpdatePropertyValue(copy, "g", "4", nullptr, 1);
    PropertyList__UpdatePropertyValue(copy, "D/Y", "5", nullptr, 1);
    EXPECT_EQ(keys(copy), (std::vector<std::string>{"a", "b/x", "C", "d/y", "f", "g"}));
    EXPECT_STREQ(PropertyList__GetString(copy, "d/y"), "5");
    // Changing the copy must leave the source at its own value, "2".
    EXPECT_STREQ(PropertyList__GetString(source, "d/y"), "2");
    PropertyList__DeleteValue(copy, "B/x");
    EXPECT_EQ(PropertyList__FindEntry(copy, "b/x"), nullptr);
    EXPECT_EQ(keys(copy), (std::vector<std::string>{"a", "C", "d/y", "f", "g"}));

    // Not empty, or immutable: nothing done.
    EXPECT_FALSE(PropertyList__Copy_Into_Empty(copy, source));
    PropertyList *fixed = PropertyList__New("copy-immutable");
    PropertyList__Set_Immutable(fixed);
    EXPECT_FALSE(PropertyList__Copy_Into_Empty(fixed, source));
    EXPECT_EQ(fixed->entries, nullptr);
    PropertyList__Delete(fixed);
    PropertyList__Delete(source);
    EXPECT_EQ(keys(copy), (std::vector<std::string>{"a", "C", "d/y", "f", "g"}));
    // The old "b/x" was deleted from the copy, so this creates a new entry that takes the new
    // spelling and description. An update of a surviving entry would have kept both.
    PropertyList__UpdatePropertyValue(copy, "b/X", "6", "more help", 1);
    EXPECT_STREQ(PropertyList__FindEntry(copy, "B/x")->key, "b/X");
    EXPECT_STREQ(PropertyList__FindEntry(copy, "B/x")->description, "more help");
    PropertyList__Delete(copy);
}

// The reads and defaults a list's models noted: one note a key in any case (the first kept), visited
// in key order without regard to case; a copy to another list adds only the notes it lacks; a note
// stays where it is while more are noted (a listing holds pointers to them); a deleted list's notes
// go with it, also from a new list at the same address.
TEST(PropertyLists, NotedReadsAndDefaultsPerList)
{
    // Turns the visit into a vector of "key=default" strings, in visiting order. The inner
    // callback captures nothing and gets the vector through its data pointer.
    auto reads = [](const PropertyList *list) {
        std::vector<std::string> seen;
        PropertyList__Reads(
            list,
            [](void *data, const char *key, const ConfigRead &read) {
                static_cast<std::vector<std::string> *>(data)->push_back(std::string(key) + "=" + read.default_text);
            },
            &seen);
        return seen;
    };
    auto defaults = [](const PropertyList *list) {
        std::vector<std::string> seen;
        PropertyList__Noted_Defaults(
            list,
            [](void *data, const char *key, const char *value) {
                static_cast<std::vector<std::string> *>(data)->push_back(std::string(key) + "=" + value);
            },
            &seen);
        return seen;
    };
    PropertyList *machine = PropertyList__New("noted-machine");
    PropertyList__UpdatePropertyValue(machine, "noted/held", "7", nullptr, 1);
    // The last argument separates reads of missing keys from reads of held ones: the two notes
    // made with true show up below among the defaults, those made with false only among the reads.
    // The third call repeats Zeta in upper case and is ignored, so its default stays "1".
    PropertyList__Note_Read(machine, "noted/Zeta", CONFIG_READ_NUMBER, "1", nullptr, true);
    PropertyList__Note_Read(machine, "noted/alpha", CONFIG_READ_FLAG, "on", nullptr, true);
    PropertyList__Note_Read(machine, "NOTED/ZETA", CONFIG_READ_NUMBER, "9", nullptr, true);
    PropertyList__Note_Read(machine, "noted/held", CONFIG_READ_NUMBER, "3", nullptr, false);
    PropertyList__Note_Read(machine, "noted/Beta", CONFIG_READ_SIZE, "4K", nullptr, false);
    // Keeps the address of the first note visited, which is noted/alpha because visits go in key
    // order and not in noting order. It is read again after many more notes have been added.
    const ConfigRead *first = nullptr;
    PropertyList__Reads(
        machine, [](void *data, const char *, const ConfigRead &read) {
            auto **p = static_cast<const ConfigRead **>(data);
            if (!*p) *p = &read;
        },
        &first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reads(machine),
              (std::vector<std::string>{"noted/alpha=on", "noted/Beta=4K", "noted/held=3", "noted/Zeta=1"}));
    // Only the missing keys' defaults, and not one the list holds.
    PropertyList__Note_Default(machine, "noted/held", "5");
    EXPECT_EQ(defaults(machine), (std::vector<std::string>{"noted/alpha=on", "noted/Zeta=1"}));
    // Enough additions to make a growing container move its elements. If the notes were held by
    // value in such storage, the pointer in first would dangle and the next check would read freed
    // memory.
    for (int i = 0; i < 5000; i++)
        PropertyList__Note_Read(machine, ("noted/many/" + std::to_string(i)).c_str(), CONFIG_READ_NUMBER, "0",
                                nullptr, false);
    EXPECT_EQ(first->default_text, "on");
    PropertyList__Note_Model_Default(machine, "Noted/Beta", "8K");
    EXPECT_TRUE(std::find(reads(machine).begin(), reads(machine).end(), "noted/Beta=8K") != reads(machine).end());

    // Has its own note for zeta before the copy, so the copy must leave that one at "2" although
    // the machine noted "1" under another spelling.
    PropertyList *config = PropertyList__New("noted-config");
    PropertyList__Note_Read(config, "noted/zeta", CONFIG_READ_NUMBER, "2", nullptr, true);
    PropertyList__Copy_Noted_Defaults(config, machine);
    EXPECT_EQ(reads(config).size(), reads(machine).size());
    // The machine did not list noted/held as a default because it holds that key itself. The note
    // was kept all the same, and it appears here with the "5" from PropertyList__Note_Default,
    // because config has no such entry.
    EXPECT_EQ(defaults(config), (std::vector<std::string>{"noted/alpha=on", "noted/held=5", "noted/zeta=2"}));
    PropertyList *empty = PropertyList__New("noted-empty");
    PropertyList__Copy_Noted_Defaults(empty, machine);
    EXPECT_EQ(reads(empty), reads(machine));

    PropertyList__Delete(machine);
    PropertyList *again = PropertyList__New("noted-again");
    EXPECT_TRUE(reads(again).empty());
    EXPECT_TRUE(defaults(again).empty());
    PropertyList__Delete(again);
    PropertyList__Delete(empty);
    PropertyList__Delete(config);
}

TEST(PropertyLists, DefaultsAreHiddenUntilUpdatedAndKeepTheirFirstDescription)
{
    PropertyList *list = PropertyList__New("defaults-test");
    // Section and name are joined with a slash into the key. A default starts hidden, and the
    // later update through PropertyList__UpdatePropertyValue makes the entry visible.
    ConfigEntry *e = PropertyList__AddDefaultString(list, "turbo", "maximum", "100000", "first description");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->key, "turbo/maximum");
    EXPECT_EQ(e->visible, 0);

    // A default without a value creates nothing and returns null, so callers cannot count on
    // getting an entry back.
    EXPECT_EQ(PropertyList__AddDefaultString(list, "turbo", "minimum", nullptr, "no value"), nullptr);
    EXPECT_EQ(PropertyList__FindEntry(list, "turbo/minimum"), nullptr);

    // Adding the default again, or updating it under another spelling, returns the same entry.
    // Pointers to an entry therefore stay good across updates, and its first description is not
    // replaced.
    EXPECT_EQ(PropertyList__AddDefaultString(list, "turbo", "maximum", "5", "second description"), e);
    EXPECT_EQ(PropertyList__UpdatePropertyValue(list, "TURBO/Maximum", "7", "third", 1), e);
    EXPECT_EQ(e->visible, 1);
    EXPECT_STREQ(e->value, "7");
    EXPECT_STREQ(e->description, "first description");

    // An empty or a null section leaves out the slash, so the key is the bare name. The hidden and
    // visible variants below act on this existing entry and set its visibility each time.
    e = PropertyList__AddDefaultString_Public(list, "", "plain", "v", nullptr);
    EXPECT_STREQ(e->key, "plain");
    EXPECT_EQ(e->visible, 1);
    EXPECT_EQ(Add_Hidden_Default_Value(list, nullptr, "plain", "w", nullptr)->visible, 0);
    EXPECT_EQ(Add_Visible_Default_Value(list, nullptr, "plain", "w", nullptr)->visible, 1);

    // The stored text depends on the call: defaults are written as TRUE and FALSE, updates as
    // lower-case true. Code that compares the raw value must allow for both.
    EXPECT_STREQ(PropertyList__AddDefaultBoolean(list, "b", "flag", 1, nullptr)->value, "TRUE");
    EXPECT_STREQ(PropertyList__AddDefaultBoolean(list, "b", "off", 0, nullptr)->value, "FALSE");
    EXPECT_STREQ(PropertyList__UpdateValue_Boolean(list, "b", "flag", 1)->value, "true");
    // Unlike the calls that add defaults, an update does not create a missing key; it returns
    // null.
    EXPECT_EQ(PropertyList__UpdateValue_Boolean(list, "b", "missing", 1), nullptr);
    // Numbers are stored as 0x and sixteen hexadecimal digits, padded with zeros, so 255 ends in
    // 00FF.
    EXPECT_STREQ(PropertyList__AddDefaultInt(list, "i", "n", 255, nullptr)->value, "0x00000000000000FF");
    EXPECT_STREQ(PropertyList__UpdateValue_PA(list, "i", "n", 0x1000)->value, "0x0000000000001000");

    PropertyList__Set_Hidden_Value(list, "b", "flag");
    EXPECT_EQ(PropertyList__FindEntry(list, "b/flag")->visible, 0);
    PropertyList__Show_In_Public_Release(list, "b", "flag");
    EXPECT_EQ(PropertyList__FindEntry(list, "b/flag")->visible, 1);
    PropertyList__Hide_In_Public_Release(list, "b", "flag");
    EXPECT_EQ(PropertyList__FindEntry(list, "b/flag")->visible, 0);
    PropertyList__Delete(list);
}

// A refused change is reported by a null result, for an existing key as much as for a new one.
// Deletion has no result to report with, so the test reads the value and counts the keys
// afterwards.
TEST(PropertyLists, ImmutableListsRefuseEveryChange)
{
    PropertyList *list = PropertyList__New("immutable-test");
    PropertyList__UpdatePropertyValue(list, "k", "old", nullptr, 1);
    PropertyList__Set_Immutable(list);
    PropertyList__Set_Immutable(nullptr);
    EXPECT_EQ(PropertyList__UpdatePropertyValue(list, "k", "new", nullptr, 1), nullptr);
    EXPECT_EQ(PropertyList__UpdatePropertyValue(list, "k2", "new", nullptr, 1), nullptr);
    EXPECT_EQ(PropertyList__AddDefaultString(list, nullptr, "k", "new", nullptr), nullptr);
    PropertyList__DeleteValue(list, "k");
    EXPECT_STREQ(PropertyList__GetString(list, "k"), "old");
    EXPECT_EQ(keys(list).size(), 1u);

    // Quitting an immutable list keeps it.
    Quit_Property_List(list);
    EXPECT_EQ(Find_PropertyList_By_Name("immutable-test"), list);
    // Quitting left the list in place, so it still has to be deleted here.
    PropertyList__Delete(list);
}

// An entry is hidden when its key lies under the section and also contains the part, both in any
// case. "core/b_x" and "Core/x/b" match; "core/a" has no x, and "corex/a" is outside the section
// because no slash follows "core".
TEST(PropertyLists, HiddenMatchHidesASectionOptionallyByPart)
{
    PropertyList *list = PropertyList__New("match-test");
    for (const char *k : {"core/a", "core/b_x", "Core/x/b", "corex/a", "core", "mu/q"})
        PropertyList__UpdatePropertyValue(list, k, "1", nullptr, 1);
    PropertyList__Set_Hidden_Value_Match(list, "CORE", "X");
    // Dereferences the lookup directly, so it may only be asked about keys that were added above.
    auto visible = [&](const char *k) { return PropertyList__FindEntry(list, k)->visible; };
    EXPECT_EQ(visible("core/a"), 1);
    EXPECT_EQ(visible("core/b_x"), 0);
    EXPECT_EQ(visible("Core/x/b"), 0);
    EXPECT_EQ(visible("corex/a"), 1);
    // A null part hides the whole section. The key "core" itself stays visible, since only keys
    // with a slash after the section name belong to it.
    PropertyList__Set_Hidden_Value_Match(list, "core", nullptr);
    EXPECT_EQ(visible("core/a"), 0);
    EXPECT_EQ(visible("corex/a"), 1);
    EXPECT_EQ(visible("core"), 1);
    EXPECT_EQ(visible("mu/q"), 1);
    PropertyList__Set_Hidden_Value_Match(list, "", nullptr); // an empty section hides nothing
    EXPECT_EQ(visible("mu/q"), 1);
    PropertyList__Delete(list);
}

TEST(PropertyLists, DeleteValueAndFindRoot)
{
    PropertyList *list = PropertyList__New("delete-test");
    PropertyList__DeleteValue(list, "nothing"); // empty list: nothing happens
    for (const char *k : {"a/b", "a/c/d", "b/x"})
        PropertyList__UpdatePropertyValue(list, k, "1", nullptr, 1);
    // Returns the first entry below the given root, in any case. "a/c" leads to "a/c/d", while "c"
    // finds nothing because a root must match from the start of the key.
    EXPECT_STREQ(PropertyList__FindRoot(list, "A")->key, "a/b");
    EXPECT_STREQ(PropertyList__FindRoot(list, "a/c")->key, "a/c/d");
    EXPECT_EQ(PropertyList__FindRoot(list, "c"), nullptr);
    PropertyList__DeleteValue(list, "A/B");
    PropertyList__DeleteValue(list, "zzz");
    EXPECT_EQ(keys(list), (std::vector<std::string>{"a/c/d", "b/x"}));
    PropertyList__Delete(list);
}

// A prefix is found in any case, only where a key extends it, and the answer follows entries
// added and taken away (the list remembers answers between changes); a copy answers for its own
// entries.
TEST(PropertyLists, KeyPrefixFollowsAddsDeletesAndCopies)
{
    PropertyList *list = PropertyList__New("prefix-test");
    EXPECT_FALSE(PropertyList__Has_Key_Prefix(list, "cpu/")); // no entry at all
    for (const char *k : {"cpu/dup", "cpu0/x", "Core/2/width"})
        PropertyList__UpdatePropertyValue(list, k, "1", nullptr, 1);
    // A complete key counts as its own prefix ("cpu/dup"), but a longer text does not
    // ("cpu/dupe"). The empty prefix is held as soon as there is one entry, and "cpu0/x" must not
    // answer for "cpu/0/".
    const struct {
        const char *prefix;
        bool held;
    } rows[] = {{"cpu/", true},     {"CPU/D", true},    {"cpu/0/", false}, {"cpu0/", true},  {"core/2/", true},
                {"CORE/2/W", true}, {"core/1/", false}, {"core/2/x", false}, {"cpu/dup", true}, {"cpu/dupe", false},
                {"", true},         {"d", false}};
    for (int pass = 0; pass < 2; pass++) // the second from what the list remembered
        for (const auto &row : rows)
            EXPECT_EQ(PropertyList__Has_Key_Prefix(list, row.prefix), row.held) << row.prefix << " pass " << pass;

    // Both passes above answered no for "cpu/0/". Adding this key has to drop that remembered
    // answer, or the next check would still get the old one.
    PropertyList__UpdatePropertyValue(list, "CPU/0/Name", "1", nullptr, 1);
    EXPECT_TRUE(PropertyList__Has_Key_Prefix(list, "cpu/0/"));
    PropertyList *copy = PropertyList__New("prefix-copy");
    ASSERT_TRUE(PropertyList__Copy_Into_Empty(copy, list));
    // The copy was made while the key was present, so after this deletion the two lists must
    // answer differently. The deletion from the copy below tests the same in the other direction.
    PropertyList__DeleteValue(list, "cpu/0/name");
    EXPECT_FALSE(PropertyList__Has_Key_Prefix(list, "cpu/0/"));
    EXPECT_TRUE(PropertyList__Has_Key_Prefix(copy, "Cpu/0/"));
    PropertyList__DeleteValue(copy, "core/2/width");
    EXPECT_FALSE(PropertyList__Has_Key_Prefix(copy, "core/"));
    EXPECT_TRUE(PropertyList__Has_Key_Prefix(list, "core/"));
    PropertyList__Delete(copy);
    PropertyList__Delete(list);
}

TEST(PropertyLists, GlobalListInNameOrderWithRegistryEntries)
{
    PropertyList *z = PropertyList__New("zz-order");
    PropertyList *a = PropertyList__New("AA-order");
    PropertyList *m = PropertyList__New("mm-order");
    std::vector<PropertyList *> mine;
    // Other lists may exist in the process, so the walk picks out just these three and checks
    // their relative order. They were made as zz, AA, mm and must come out as AA, mm, zz.
    for (PropertyList *p = Quarn_PropertyList_List; p; p = p->next)
        if (p == a || p == m || p == z) mine.push_back(p);
    EXPECT_EQ(mine, (std::vector<PropertyList *>{a, m, z}));
    EXPECT_EQ(Find_PropertyList_By_Name("MM-ORDER"), m);
    EXPECT_EQ(Find_PropertyList_By_Name("nope-order"), nullptr);

    int32_t id = BaseObject__Get_By_Name("mm-order");
    // An unknown name gives -1, so a negative id has to stop the test before it is used in the
    // lookups below.
    ASSERT_GE(id, 0);
    EXPECT_EQ(BaseObject__GetType(id), 1);
    EXPECT_EQ(BaseObject__GetObj(id), m);

    PropertyList__Delete(m);
    EXPECT_EQ(Find_PropertyList_By_Name("mm-order"), nullptr);
    EXPECT_EQ(BaseObject__Get_By_Name("mm-order"), -1);
    PropertyList__Delete(a);
    PropertyList__Delete(z);
}

// Names need not be unique. Deleting the second list must take away only its own registration; a
// removal that went by name alone could drop the entry of the first list, which is still alive.
TEST(PropertyLists, DeletingOneOfTwoSameNamedListsKeepsTheOthersRegistryEntry)
{
    PropertyList *first = PropertyList__New("twin-test");
    PropertyList *second = PropertyList__New("twin-test");
    PropertyList__Delete(second);
    int32_t id = BaseObject__Get_By_Name("twin-test");
    ASSERT_GE(id, 0);
    EXPECT_EQ(BaseObject__GetObj(id), first);
    EXPECT_EQ(Find_PropertyList_By_Name("twin-test"), first);
    PropertyList__Delete(first);
    EXPECT_EQ(BaseObject__Get_By_Name("twin-test"), -1);
}

// Does nothing but succeed; it has the string-argument signature that Tcl_CreateCommand asks for.
int noop_command(ClientData, Tcl_Interp *, int, const char **)
{
    return TCL_OK;
}

TEST(PropertyLists, QuittingAMutableListDeletesItsTclCommand)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tcl_Interp *saved = quarn_common.interpreter;
    quarn_common.interpreter = interp;
    PropertyList *list = PropertyList__New("quit-test");
    // The command has the same name as the list, which is how quitting the list finds it. It is
    // made by hand here, and the check below confirms that it exists before the list goes.
    Tcl_CreateCommand(interp, "quit-test", noop_command, nullptr, nullptr);
    Tcl_CmdInfo info;
    ASSERT_EQ(Tcl_GetCommandInfo(interp, "quit-test", &info), 1);
    // Quitting a list that is not immutable deletes it as well, so the pointer must not be used or
    // deleted afterwards. Tcl_GetCommandInfo then returns 0 because the command is gone.
    Quit_Property_List(list);
    EXPECT_EQ(Tcl_GetCommandInfo(interp, "quit-test", &info), 0);
    EXPECT_EQ(Find_PropertyList_By_Name("quit-test"), nullptr);
    // Put back before the interpreter is deleted, so that the shared pointer does not refer to a
    // dead one.
    quarn_common.interpreter = saved;
    Tcl_DeleteInterp(interp);
}

} // namespace
