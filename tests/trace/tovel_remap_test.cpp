// Address remapping of the external core model: translation, collisions, the errors, and the remap
// file.
#include "trace/perfcore/tovel_remap.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The distance between the private areas of neighbouring cores: driver() multiplies it by the
// core's id, so core 0 isn't shifted, core 1 moves by 0x10200 and core 2 by 0x20400.
constexpr uint64_t OFFSET = 0x10200;

// A table and the errors its drivers reported.
struct Remaps {
    // Declared first and so destroyed last: the drivers hold pointers to the table and a callback
    // that writes to errors, and have to go before both. The callback captures this, so a Remaps
    // must stay where it was built.
    TovelRemapTable table;
    std::vector<std::string> errors;
    std::vector<std::unique_ptr<TovelRemap>> drivers;

    // Adds a new driver on the same table with each call, even for an id used before. The returned
    // reference survives later calls, because the vector moves only the owning pointers when it
    // grows.
    TovelRemap &driver(int id, int mode = 0, uint64_t maxAddr = 0x200000000ul, uint64_t offset = OFFSET)
    {
        drivers.push_back(std::make_unique<TovelRemap>(
            &table, id, [this](const std::string &e) { errors.push_back(e); }, nullptr));
        // The last argument replaces a random choice of address with a counter of the driver's
        // own, which yields 0x100080, 0x100100 and so on, so that results are repeatable.
        drivers.back()->configure(1, mode, 0, 128, maxAddr, offset * (uint64_t)id,
                                  [n = (uint64_t)0x100000](uint64_t, uint64_t) mutable { return n += 0x80; });
        return *drivers.back();
    }
    std::string dumpText(const char *file)
    {
        std::ifstream in(file);
        std::string s;
        // With a zero byte as the delimiter, getline() takes the whole text file, line ends
        // included.
        std::getline(in, s, '\0');
        return s;
    }
};

TEST(TovelRemap, OffPassesAddressesThrough)
{
    TovelRemapTable t;
    // The error callback can be null here because, with remapping off, remapAddr() returns the
    // address in all four modes without touching the table.
    TovelRemap r(&t, 3, nullptr, nullptr);
    r.configure(0, 0, 0, 128, 0x1000, OFFSET * 3, nullptr);
    for (int mode = 0; mode < 4; mode++)
        EXPECT_EQ(r.remapAddr(0x123456789ul, mode), 0x123456789ul);
    EXPECT_TRUE(t.addrMap.empty());
}

TEST(TovelRemap, SharedAndPrivatePages)
{
    Remaps m;
    EXPECT_EQ(m.driver(0).remapAddr(0x1234, 0), 0x1234u);
    // Mappings are kept per page of 128 bytes: 0x1234 lies in page 0x1200 at offset 0x34, and the
    // offset is carried over unchanged.
    EXPECT_EQ(m.table.addrMap.at(0x1200).text(),
              "virt=0x0000000000001200 privateMap=0 phys=0x0000000000001200 "
              "privPhys==NULL");
    EXPECT_EQ(m.driver(1).remapAddr(0x1234, 0), 0x1234u); // a second core finds the same mapping
    EXPECT_EQ(m.table.addrMap.size(), 1u);
    EXPECT_EQ(m.table.revMap.size(), 1u);

    // Mode 1 asks for a private page: 0x1234 + 2 * 0x10200 = 0x21634. The table is keyed by the
    // shifted page, 0x21600, so it doesn't meet the shared entry at 0x1200.
    EXPECT_EQ(m.driver(2).remapAddr(0x1234, 1), 0x21634u);
    EXPECT_EQ(m.table.addrMap.at(0x21600).text(),
              "virt=0x0000000000021600 privateMap=1 phys=0x0000000000000000 "
              "privPhys[2:0x0000000000021600]");
    // Castout-like and fabric accesses find the private mapping, then the shared one.
    EXPECT_EQ(m.drivers.back()->remapAddr(0x1234, 3), 0x21634u);
    // 0x1240 was not used before, but it lies in the page that 0x1234 mapped, and mode 2 needs
    // just an existing page.
    EXPECT_EQ(m.drivers[0]->remapAddr(0x1240, 2), 0x1240u);
    EXPECT_TRUE(m.errors.empty());
}

TEST(TovelRemap, CollisionsByMode)
{
    // Below maxAddr 0x10000, core pages 0x1200 and 0x11200 fold onto the same nest page.
    Remaps next;
    TovelRemap &n = next.driver(0, 1, 0x10000);
    EXPECT_EQ(n.remapAddr(0x1234, 0), 0x1234u);
    // Folded below 0x10000 the address becomes 0x1234, whose page 0x1200 is taken. Mode 1 moves on
    // to the next page, 0x1280, and adds the offset 0x34, giving 0x12B4.
    EXPECT_EQ(n.remapAddr(0x11234, 0), 0x12B4u);
    EXPECT_TRUE(next.errors.empty());

    Remaps none;
    // Mode 2 looks for no other page, so the same collision is an error.
    TovelRemap &s = none.driver(0, 2, 0x10000);
    s.remapAddr(0x1234, 0);
    s.remapAddr(0x11234, 0);
    ASSERT_FALSE(none.errors.empty());
    EXPECT_EQ(none.errors[0], "Tovel_Driver::remapAddr: unable to remap addr 0x0000000000011234. "
                              "maxAddr=0x0000000000010000 remapInvarBits=0x0000000000000000");
    EXPECT_EQ(none.table.addrMap.count(0x11200), 1u) << "translated without recording";
    // The reverse table still holds just the first page's entry: the nest page keeps its first
    // owner.
    EXPECT_EQ(none.table.revMap.size(), 1u);
}

TEST(TovelRemap, Errors)
{
    Remaps m;
    // Mode 2 only looks mappings up and never creates one, so an empty table is an error.
    m.driver(0).remapAddr(0x5000, 2);
    ASSERT_FALSE(m.errors.empty());
    EXPECT_EQ(m.errors[0], "Tovel_Driver::remapAddr: expected to find a mapping for 0x0000000000005000");

    Remaps mixed;
    // With an offset of 0 core 1 isn't shifted either, and both cores meet on page 0x1200, first
    // as private and then as shared.
    mixed.driver(0, 0, 0x200000000ul, 0).remapAddr(0x1234, 1);
    mixed.driver(1, 0, 0x200000000ul, 0).remapAddr(0x1234, 0);
    ASSERT_FALSE(mixed.errors.empty());
    EXPECT_EQ(mixed.errors[0], "Tovel_Driver::remapAddr: unable to remap addr 0x0000000000001234, mixed "
                               "private/shared refs.");
}

TEST(TovelRemap, DumpReloadsInAFreshTable)
{
    Remaps m;
    m.driver(0).remapAddr(0x1234, 0);
    m.driver(1).remapAddr(0x1234, 1);
    m.driver(2).remapAddr(0x1234, 1);
    // Unlike mode 2, mode 3 may create a mapping: the untouched page 0x8000 becomes private to
    // core 0, as the dump's third and fourth columns show.
    m.drivers[0]->remapAddr(0x8000, 3);
    ASSERT_TRUE(m.drivers[0]->dumpRemap("remap1.txt"));
    std::string dumped = m.dumpText("remap1.txt");
    // A line holds the core page, the nest page and the private flag, followed by the core's id if
    // the flag is 1. Core 1's page is 0x1200 + 0x10200 = 0x11400, and the lines are in ascending
    // order of address.
    EXPECT_EQ(dumped, "0x0000000000001200 0x0000000000001200 0\n"
                      "0x0000000000008000 0x0000000000008000 1 0\n"
                      "0x0000000000011400 0x0000000000011400 1 1\n"
                      "0x0000000000021600 0x0000000000021600 1 2\n");

    Remaps fresh;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fresh.driver(0).loadRemap("remap1.txt"), 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tovel_Driver: remapAddrs: loaded 4 mappings from remap file remap1.txt\n");
    // Equal sizes are required first: together with the lookups below, which throw on a missing
    // key, they prove that both tables hold the same entries.
    ASSERT_EQ(fresh.table.addrMap.size(), m.table.addrMap.size());
    for (const auto &e : m.table.addrMap)
        EXPECT_EQ(fresh.table.addrMap.at(e.first).text(), e.second.text());
    ASSERT_EQ(fresh.table.revMap.size(), m.table.revMap.size());
    for (const auto &e : m.table.revMap)
        EXPECT_EQ(fresh.table.revMap.at(e.first).text(), e.second.text());
    EXPECT_TRUE(fresh.errors.empty());
    // The reloaded table translates as before.
    EXPECT_EQ(fresh.driver(1).remapAddr(0x1234, 1), 0x11434u);
}

TEST(TovelRemap, RemapFileLinesOntoExistingMappings)
{
    {
        // The temporary stream is closed at the end of its statement, so the text is on disk
        // before loadRemap() opens it. The second file leaves out 0x, and its numbers are still
        // read as hexadecimal.
        std::ofstream("remap2.txt") << "0x1200 0x1200 0\n";
        std::ofstream("remap3.txt") << "1200 4000 1 1\n";
    }
    Remaps m;
    testing::internal::CaptureStdout();
    m.driver(0).loadRemap("remap2.txt");
    m.driver(1).loadRemap("remap2.txt");
    m.driver(2).loadRemap("remap3.txt");
    m.driver(3).loadRemap("missing.txt");
    testing::internal::GetCapturedStdout();
    // The first load adds the page without error. Loading it again gives two errors, one per
    // table, the private line onto the shared page gives the third, and the absent file the
    // fourth. Line numbers in the messages count from 0.
    ASSERT_EQ(m.errors.size(), 4u);
    EXPECT_EQ(m.errors[0],
              "line 0 of remap file: addr 0x0000000000001200 already exists but is not private.");
    EXPECT_EQ(m.errors[1], "line 0 of remap file: addr 0x0000000000001200 already has a revmap.");
    EXPECT_EQ(m.errors[2], "line 0 of remap file: addr 0x0000000000001200 already exists but is shared.");
    EXPECT_EQ(m.errors[3], "Cannot read remap dump file missing.txt");
}

TEST(TovelRemap, ProcessTableLivesFromFirstToLastUser)
{
    TovelRemapTable *a = Tovel_remap_acquire();
    TovelRemapTable *b = Tovel_remap_acquire();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->users, 2);
    Tovel_remap_release();
    // The first release only lowers the count, so the table can still be read through a. After the
    // second release, a and b must not be used any more.
    EXPECT_EQ(a->users, 1);
    Tovel_remap_release();
    TovelRemapTable *c = Tovel_remap_acquire();
    // The new table is judged by its contents and not by its address, since the allocator may hand
    // out the same memory again.
    EXPECT_EQ(c->users, 1);
    EXPECT_TRUE(c->addrMap.empty());
    Tovel_remap_release();
}
} // namespace
