// The device-tree model and the memory claim list.
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "guest/claim_list.h"
#include "guest/device_tree.h"
#include "guestsvc/guest_call.h"
#include "support/sink_capture.h"

namespace
{

// A tree with only its root, of a machine that exists for the claim list.
struct Tree {
    // The root has to be made before anything else, since a later path is attached to its parent
    // entry. It also counts as an entry, which the totals in the tests below include.
    Tree()
    {
        tree.built = 1;
        OF_AddNode(&tree, "/", NONE, 0, nullptr);
    }
    ~Tree()
    {
        // Frees along the creation list, which links nodes and properties alike, so one loop
        // reaches both without walking the tree. The head moves on before the free because
        // entry->next cannot be read afterwards.
        while (OF_DeviceTreeNode *entry = tree.first) {
            tree.first = entry->next;
            of_free_device_node(entry);
        }
        OF_Empty_Device_Tree(&tree);
    }
    // Lists the direct children by full path, in sibling order. A path that is not found gives an
    // empty list, so a missing node shows as a failed comparison and not as a null dereference.
    std::vector<std::string> children(const char *path)
    {
        std::vector<std::string> names;
        OF_DeviceTreeNode *node = of_find_device(&tree, path);
        for (OF_DeviceTreeNode *c = node ? node->first_child : nullptr; c; c = c->sibling)
            names.push_back(c->full_name);
        return names;
    }
    OF_DeviceTree tree{};
};

TEST(DeviceTree, ChildrenSortByNameWithNumericUnitAddresses)
{
    Tree t;
    OF_AddNode(&t.tree, "/cpus", NONE, 0, nullptr);
    // Added in the order 10, 2, 8, which is also their order as plain text. The expected 2, 8, 10
    // can therefore come only from comparing the unit addresses as numbers.
    for (const char *path : {"/cpus/PowerPC@10", "/cpus/PowerPC@2", "/cpus/PowerPC@8"})
        OF_AddNode(&t.tree, path, NONE, 0, nullptr);
    // Properties share the sibling list with child nodes. This one comes last because upper-case
    // "P" sorts before lower-case "n".
    OF_AddNode_Property(&t.tree, "/cpus", "name", STR, 0, "cpus");
    EXPECT_EQ(t.children("/cpus"), (std::vector<std::string>{"/cpus/PowerPC@2", "/cpus/PowerPC@8",
                                                             "/cpus/PowerPC@10", "/cpus/name"}));
    // Unit addresses compare as hexadecimal: "@10" is 16 and comes after "@a", which is 10.
    // Leading zeros do not count, so "@1" equals "@01". When the addresses are equal the rest of
    // the path decides, as with "/x" and "/y".
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"/a@2", "/a@10", -1}, {"/a@10", "/a@a", 1}, {"/a@1/x", "/a@1/y", -1}, {"/ab", "/a", 1},
        {"/a", "/ab", -1},     {"/a@1", "/a", 1},    {"/a@1", "/a@01", 0},
    };
    for (const Case &c : cases) {
        int order = OF_Compare_Names(c.a, c.b);
        // Only the sign of the result is promised to callers, so it is reduced to -1, 0 or 1
        // before the comparison.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST(DeviceTree, ReAddingReplacesTheEntryWithANewHandle)
{
    Tree t;
    OF_DeviceTreeNode *first = OF_AddNode(&t.tree, "/a", NONE, 0, nullptr);
    OF_AddNode(&t.tree, "/b", NONE, 0, nullptr);
    // Gives the first "/a" a child, so that there is something to carry over when the entry is
    // replaced.
    OF_AddNode_Property(&t.tree, "/a", "p", INT, 5, nullptr);
    // Copied out now because the entry it belongs to is replaced by the next call.
    int32_t old_handle = first->handle;
    OF_DeviceTreeNode *second = OF_AddNode(&t.tree, "/a", NONE, 0, nullptr);
    EXPECT_EQ(t.children("/"), (std::vector<std::string>{"/a", "/b"}));
    // A handle is not passed on to the replacement: whoever still holds the old one finds nothing,
    // instead of silently reaching a different entry.
    EXPECT_GT(second->handle, old_handle);
    EXPECT_EQ(of_handle_to_device_node(&t.tree, old_handle), nullptr);
    OF_DeviceTreeNode *p = of_find_property(second, "p");
    ASSERT_NE(p, nullptr); // the children move to the new entry
    // Moving the list is not enough; each child's parent pointer has to follow, or a walk upwards
    // would reach the replaced entry.
    EXPECT_EQ(p->parent, second);
}

TEST(DeviceTree, PathLimitsAndRefusals)
{
    Tree t;
    // 121 characters with the slash. OF_AddNode cuts such a path to 99 characters plus the NUL and
    // still succeeds, whereas the calls on a node below refuse a path that does not fit.
    std::string long_path = "/" + std::string(120, 'x');
    OF_DeviceTreeNode *entry = OF_AddNode(&t.tree, long_path.c_str(), NONE, 0, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(strlen(entry->full_name), 99u);

    std::string path95 = "/" + std::string(94, 'n');
    OF_DeviceTreeNode *node = OF_AddNode(&t.tree, path95.c_str(), NONE, 0, nullptr);
    // 95 characters, a slash and "abcd" make 100, one more than the 99 that fit beside the NUL.
    // With "ab" the path has 98 and is taken.
    EXPECT_EQ(of_add_int_property(node, "abcd", 1), nullptr);
    EXPECT_NE(of_add_int_property(node, "ab", 1), nullptr);
    EXPECT_EQ(of_add_child(node, "cc", "1"), nullptr); // 95 + 2 + 1 + 3 passes 100
    // 95 characters plus "/c@1" make exactly 99, the longest path that fits.
    EXPECT_NE(of_add_child(node, "c", "1"), nullptr);

    // A name with a separator has no parent: an error, never the end of the program.
    SinkCapture sink;
    EXPECT_EQ(OF_AddNode(&t.tree, "/nosuch/x", INT, 1, nullptr), nullptr);
    EXPECT_NE(sink.text().find("OF_AddNode: Didn't find parent for /nosuch/x"), std::string::npos);
    // The stop state outlives this test, and a later one expects its error bit to be clear, so the
    // simulation is started again after the error provoked here.
    Start_The_Simulation();
}

// Collects the command view of a value.
struct TextSink {
    // Must stay the first member: the tree code is handed the address of base, and the callbacks
    // cast the pointer they receive back to TextSink.
    OF_PropertySink base;
    std::vector<std::string> values;
};
void put_string(void *s, const char *text)
{
    // Each callback puts its own letter before the value, so a comparison checks which kind of
    // call was made as well as what it carried.
    static_cast<TextSink *>(s)->values.push_back(std::string("s:") + text);
}
void put_bytes(void *s, const uint8_t *bytes, int32_t length)
{
    // A call with length 0 still records "b:". That tells an empty property, which makes one call
    // without bytes, from a property that makes no call.
    std::string text = "b:";
    for (int32_t i = 0; i < length; i++)
        text += std::to_string(bytes[i]) + ",";
    static_cast<TextSink *>(s)->values.push_back(text);
}
void put_cell(void *s, uint32_t value)
{
    static_cast<TextSink *>(s)->values.push_back("c:" + std::to_string(value));
}
void put_u64(void *s, uint64_t value)
{
    static_cast<TextSink *>(s)->values.push_back("d:" + std::to_string(value));
}
const OF_PropertySinkOps text_ops = {put_string, put_bytes, put_cell, put_u64};

std::vector<std::string> view_of(OF_DeviceTreeNode *property)
{
    TextSink sink{{&text_ops}, {}};
    of_get_property_value(property, &sink.base);
    return sink.values;
}

TEST(DeviceTree, CommandViewLengthsAndValues)
{
    Tree t;
    uint32_t cells[] = {1, 2};
    uint64_t words[] = {7};
    uint8_t bytes[] = {9, 8, 7};
    // Lengths are in bytes: a string counts its NUL, so "okay" is 5 and the 25 characters of the
    // computed map's text give 26. An ADDR shows as one cell with the low 32 bits: 0x1234567890
    // becomes 0x34567890, which is 878082192.
    struct Case {
        OF_DeviceTreeNode *property;
        int32_t length;
        std::vector<std::string> values;
    } cases[] = {
        {OF_AddNode_Property(&t.tree, "/", "s", STR, 0, "okay"), 5, {"s:okay"}},
        {OF_AddNode_Property(&t.tree, "/", "a", ADDR, 0x1234567890ull, nullptr), 4, {"c:878082192"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "c", ARRAY, 0, cells, 2), 8, {"c:1", "c:2"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "w", ARRAY_UINT64, 0, words, 1), 8, {"d:7"}},
        {OF_AddNode_Property_Byte_Array(&t.tree, "/", "b", bytes, 3), 3, {"b:9,8,7,"}},
        {OF_AddNode_Property(&t.tree, "/", "e", EMPTY, 0, nullptr), 0, {"b:"}},
        {OF_AddNode_Property(&t.tree, "/", "m", ENUM, MEMORY_AVAILABLE_MAP, nullptr),
         26,
         {"s:computed-memory-available"}},
        {OF_AddNode_Property(&t.tree, "/", "r", ENUM, PCI_BUS_RANGE, nullptr), 8, {"c:0", "c:15"}},
    };
    for (Case &c : cases) {
        ASSERT_NE(c.property, nullptr);
        SCOPED_TRACE(c.property->full_name);
        TextSink sink{{&text_ops}, {}};
        EXPECT_EQ(of_get_property_length(c.property, nullptr), c.length);
        of_get_property_value(c.property, &sink.base);
        EXPECT_EQ(sink.values, c.values);
    }
    EXPECT_EQ(OF_ENUM_name2id("MEMORY_MAP"), 5);
    EXPECT_EQ(OF_ENUM_id2name(9), nullptr);
}

// A node of many names, some written again: every property is found by name, handle and path,
// and the sibling list stays in name order.
TEST(DeviceTree, ManyNamesFoundByNameHandleAndPath)
{
    Tree t;
    OF_DeviceTreeNode *node = OF_AddNode(&t.tree, "/n", NONE, 0, nullptr);
    constexpr int N = 3000;
    std::vector<std::string> names;
    // 7919 and 3000 have no common factor, so the names are p0 to p2999, each once, in scattered
    // order: p0, p1919, p838 and so on. Inserting them in sorted order would not exercise the
    // sorting.
    for (int i = 0; i < N; i++)
        names.push_back("p" + std::to_string((i * 7919) % N));
    for (const std::string &name : names)
        OF_AddNode_Property(&t.tree, "/n", name.c_str(), INT, 1, nullptr);
    // Writes 1000 of the names a second time. Each replaces its entry, so the totals below must
    // not grow.
    for (int i = 0; i < N; i += 3)
        OF_AddNode_Property(&t.tree, "/n", names[i].c_str(), INT, 2, nullptr);
    int seen = 0;
    const OF_DeviceTreeNode *previous = nullptr;
    for (OF_DeviceTreeNode *c = node->first_child; c; c = c->sibling, seen++) {
        // The three lookups are compared by pointer, not by name: an index that still led to a
        // replaced entry of the same name would fail here.
        EXPECT_EQ(of_find_property(node, c->prop_name), c);
        EXPECT_EQ(of_handle_to_device_node(&t.tree, c->handle), c);
        EXPECT_EQ(of_find_entry(&t.tree, c->full_name), c);
        if (previous) {
            // Strictly less, so this proves that no name appears twice as well as that the order
            // holds.
            EXPECT_LT(OF_Compare_Names(previous->full_name, c->full_name), 0);
        }
        previous = c;
    }
    EXPECT_EQ(seen, N);
    int created = 0;
    for (OF_DeviceTreeNode *e = t.tree.first; e; e = e->next)
        created++;
    // The properties, the root and "/n". The replaced entries must have left the creation list
    // too, not just the sibling list.
    EXPECT_EQ(created, N + 2);
    // Index 3 is a multiple of 3 and was written again with 2; index 4 was not and keeps 1.
    EXPECT_EQ(of_find_property(node, names[3].c_str())->scalar, 2u);
    EXPECT_EQ(of_find_property(node, names[4].c_str())->scalar, 1u);
    EXPECT_EQ(of_find_property(node, "p3000"), nullptr);
}

// Names that name no property are refused before anything is made: the machine runs on.
TEST(DeviceTree, NamesThatNameNoPropertyAreRefused)
{
    Tree t;
    OF_DeviceTreeNode *node = OF_AddNode(&t.tree, "/n", NONE, 0, nullptr);
    const int32_t entries = t.tree.count;
    // The last name is too long by one: "/n/" and 97 characters make 100, where 99 fit.
    for (std::string name :
         {std::string(""), std::string("a/b"), std::string("/"), std::string("../x"), std::string(97, 'n')}) {
        EXPECT_NE(OF_Name_Refusal(node, name.c_str()), nullptr) << name;
        EXPECT_EQ(of_add_int_property(node, name.c_str(), 1), nullptr) << name;
        EXPECT_EQ(of_add_child(node, name.c_str(), ""), nullptr) << name;
    }
    EXPECT_EQ(OF_Name_Refusal(node, "fine"), nullptr);
    // An unchanged count shows that the refused calls left no half-made entry behind.
    EXPECT_EQ(t.tree.count, entries);
    EXPECT_EQ(stop_simulation & STOP_QUARN_ERROR, 0u);
}

// A new value from the command view: the text as the commands read it ("NUL" stands for a text
// holding one), bytes as its characters, numbers as a list.
struct TextSource {
    // First member for the same reason as in TextSink: the callbacks cast the pointer they are
    // given back to TextSource.
    OF_PropertySource base;
    std::string text;
};
const char *text_string(void *s)
{
    const std::string &text = static_cast<TextSource *>(s)->text;
    return text == "NUL" ? nullptr : text.c_str();
}
// Returns the full size whatever the buffer holds, so a caller can measure with a null buffer
// first and can tell when its buffer was too short.
int32_t text_bytes(void *s, uint8_t *buffer, int32_t length)
{
    const std::string &text = static_cast<TextSource *>(s)->text;
    for (int32_t i = 0; buffer && i < length && i < (int32_t)text.size(); i++)
        buffer[i] = (uint8_t)text[i];
    return (int32_t)text.size();
}
// Base 0 takes decimal, 0x and leading-zero octal. A minus sign is accepted and wraps, so "-1"
// gives all 64 bits set. The value is stored even when the result is false, so callers must check
// the result first.
bool number(const std::string &word, uint64_t *value)
{
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    *value = strtoull(word.c_str(), &end, 0);
    // The test for an empty word is needed because there the end pointer also rests on the NUL,
    // which would pass as 0.
    return !word.empty() && *end == '\0' && errno == 0;
}
int text_int(void *s, uint64_t *value)
{
    return number(static_cast<TextSource *>(s)->text, value);
}
// Counts every number but stores no more than capacity, so a null array only measures. One bad
// word makes the whole list -1, even if earlier values were already stored.
int32_t text_numbers(void *s, uint64_t *values, int32_t capacity)
{
    std::istringstream words(static_cast<TextSource *>(s)->text);
    int32_t count = 0;
    for (std::string word; words >> word; count++) {
        uint64_t value;
        if (!number(word, &value)) return -1;
        if (values && count < capacity) values[count] = value;
    }
    return count;
}
const char *text_text(void *s)
{
    return static_cast<TextSource *>(s)->text.c_str();
}
const OF_PropertySourceOps text_source_ops = {text_string, text_bytes, text_int, text_numbers, text_text};

// Each write is done whole, or refused with the reason and the value left as it was.
TEST(DeviceTree, ValuesAreWrittenWholeOrRefused)
{
    Tree t;
    uint64_t reg[] = {0, 0x40000000};
    // One cell too many: 32760 / 4 + 1 is 8191 cells, or 32764 bytes.
    const std::string many_cells = [] {
        std::string text;
        for (int i = 0; i < OF_VALUE_MAX / 4 + 1; i++)
            text += "1 ";
        return text;
    }();
    // Each case has its own property, so no write can disturb another. A new value may be longer
    // or shorter than the old one, as the arrays show. For 32 bits, "-1" is taken as 4294967295
    // although 0x100000000 is refused.
    struct Case {
        OF_DeviceTreeNode *property;
        std::string text;
        const char *refusal; // null: taken
        // For a refused write this is the value the property started with.
        std::vector<std::string> after;
    } cases[] = {
        {OF_AddNode_Property(&t.tree, "/", "s1", STR, 0, "okay"),
         std::string(5000, 'a'),
         nullptr,
         {"s:" + std::string(5000, 'a')}},
        {OF_AddNode_Property(&t.tree, "/", "s2", STR, 0, "okay"),
         std::string(OF_VALUE_MAX, 'a'),
         "/s2 would take 32761 bytes with its NUL; a property's value holds at most 32760",
         {"s:okay"}},
        {OF_AddNode_Property(&t.tree, "/", "s3", STR, 0, "okay"), "NUL", "cannot hold one", {"s:okay"}},
        {OF_AddNode_Property(&t.tree, "/", "i1", INT, 2, nullptr),
         "abc",
         "/i1 takes a number of 32 bits, not \"abc\"",
         {"c:2"}},
        {OF_AddNode_Property(&t.tree, "/", "i2", INT, 2, nullptr), "0x100000000", "32 bits", {"c:2"}},
        {OF_AddNode_Property(&t.tree, "/", "i3", INT, 2, nullptr), "-1", nullptr, {"c:4294967295"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "r", ARRAY_UINT64, 0, reg, 2),
         "0 0x20000000",
         nullptr,
         {"d:0", "d:536870912"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "r2", ARRAY_UINT64, 0, reg, 2),
         "0 x",
         "a list of numbers",
         {"d:0", "d:1073741824"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "a1", ARRAY, 0, nullptr, 1),
         "1 2 3",
         nullptr,
         {"c:1", "c:2", "c:3"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "a2", ARRAY, 0, nullptr, 1),
         "0x1FFFFFFFF",
         "0x1FFFFFFFF is not one",
         {"c:0"}},
        {OF_AddNode_Property_Array(&t.tree, "/", "a3", ARRAY, 0, nullptr, 1),
         many_cells,
         "would take 32764 bytes",
         {"c:0"}},
        {OF_AddNode_Property_Byte_Array(&t.tree, "/", "b1", (const uint8_t *)"abcd", 4),
         "xy",
         nullptr,
         {"b:120,121,"}},
        {OF_AddNode_Property_Byte_Array(&t.tree, "/", "b2", (const uint8_t *)"abcd", 4),
         "",
         "not \"\"",
         {"b:97,98,99,100,"}},
        {OF_AddNode_Property(&t.tree, "/", "e1", EMPTY, 0, nullptr), "@empty", nullptr, {"b:"}},
        {OF_AddNode_Property(&t.tree, "/", "e2", EMPTY, 0, nullptr), "5", "takes no value", {"b:"}},
        {OF_AddNode_Property(&t.tree, "/", "m", ENUM, MEMORY_AVAILABLE_MAP, nullptr),
         "5",
         "computed from the machine (MEMORY_AVAILABLE_MAP)",
         {"s:computed-memory-available"}},
    };
    for (Case &c : cases) {
        ASSERT_NE(c.property, nullptr);
        SCOPED_TRACE(c.property->full_name);
        TextSource source{{&text_source_ops}, c.text};
        const char *why = of_put_property_value(c.property, &source.base);
        if (c.refusal) {
            // Asserted, not just expected, because the next line builds a string from the pointer.
            ASSERT_NE(why, nullptr);
            EXPECT_NE(std::string(why).find(c.refusal), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, nullptr) << why;
        }
        // Checked after refusals too, so a write that failed halfway through would be noticed.
        EXPECT_EQ(view_of(c.property), c.after);
    }
}

TEST(DeviceTree, ClearAndPrint)
{
    Tree t;
    uint32_t one[] = {0x11};
    OF_AddNode(&t.tree, "/x", NONE, 0, nullptr);
    OF_AddNode_Property_Array(&t.tree, "/x", "one", ARRAY, 0, one, 1);
    OF_AddNode_Property_Array(&t.tree, "/x", "none", ARRAY_UINT64, 0, nullptr, 0);
    SinkCapture sink;
    OF_Print_Device_Tree(&t.tree);
    std::string text = sink.text();
    // Position 0 means the output begins with this text. The count of 4 covers the root, "/x" and
    // its two properties.
    EXPECT_EQ(text.find("4 nodes\n  name: /\n"), 0u);
    // Arrays of fewer than two elements show only what they hold.
    EXPECT_NE(text.find("    type: ARRAY\n    size: 1\n    value(s): 0x00000011, ...\n"), std::string::npos);
    EXPECT_NE(text.find("    type: ARRAY_UINT64\n    size: 0\n    value(s): ...\n"), std::string::npos);
    // Clearing does not leave the tree without entries: a new root is in place, and handles start
    // again from 1.
    of_clear_device_tree(&t.tree);
    EXPECT_EQ(t.tree.count, 1);
    ASSERT_NE(t.tree.root, nullptr);
    EXPECT_EQ(t.tree.root->handle, 1);
    EXPECT_EQ(t.tree.first, t.tree.root);
}

// ---- claim list ----

struct Region {
    uint64_t start, size;
    bool operator==(const Region &o) const { return start == o.start && size == o.size; }
};
std::ostream &operator<<(std::ostream &out, const Region &r)
{
    return out << std::hex << "[0x" << r.start << " +0x" << r.size << "]";
}
std::vector<Region> regions(GenericMachine *machine, MCM *chip)
{
    // Sorted first so that the expected lists can be written by ascending address, whatever order
    // the claims and releases left.
    of_sort_region_list(chip);
    std::vector<Region> list;
    for (of_unclaimed_region *r = of_region_list(machine); r; r = r->next)
        list.push_back({r->start, r->size});
    return list;
}

TEST(ClaimList, ClaimsReleasesAndRefusals)
{
    GuestCall g;
    ASSERT_TRUE(g.ok());
    GenericMachine *machine = g.m.machine;
    MCM *chip = machine->mcms[0];
    // Starts from an empty list, so the results depend only on the region added next.
    of_free_region_list(machine);
    // The return values differ by call: adding and releasing give 0 for success, while claiming
    // gives 1 for success and 0 for a refusal.
    EXPECT_EQ(of_add_available_region(chip, 0, 0x10000000), 0);
    EXPECT_EQ(of_add_available_region(chip, 0x1000, 0x10), -1); // inside a region
    EXPECT_EQ(of_claim_region(chip, 0, 0x100000), 1);
    // Taken from the middle, so the region splits: 0x100000 to 0x200000 stays below, and 0x300000
    // to 0x10000000, a size of 0xFD00000, stays above.
    EXPECT_EQ(of_claim_region(chip, 0x200000, 0x100000), 1);
    EXPECT_EQ(regions(machine, chip), (std::vector<Region>{{0x100000, 0x100000}, {0x300000, 0xFD00000}}));
    EXPECT_EQ(of_claim_region(chip, 0x0FF00000, 0x100000), 1); // the tail
    EXPECT_EQ(of_claim_region(chip, 0x180000, 0x100000), 0);   // spans two regions
    EXPECT_EQ(of_claim_region(chip, 0x80000, 0x180000), 0);    // ends where a region ends, starts below it
    EXPECT_EQ(of_claim_region(chip, 0x300000, 0), 1);          // size 0 at a region's start
    // Only the tail claim changed anything, by 0x100000; the refused claims and the one of size 0
    // left the list as it was.
    EXPECT_EQ(regions(machine, chip), (std::vector<Region>{{0x100000, 0x100000}, {0x300000, 0xFC00000}}));
    // Fills the gap between the two regions exactly, so all three join into one from 0x100000 to
    // 0xFF00000.
    EXPECT_EQ(of_release_region(chip, 0x200000, 0x100000), 0);
    EXPECT_EQ(regions(machine, chip), (std::vector<Region>{{0x100000, 0xFE00000}}));
    of_free_region_list(machine);
}

} // namespace
