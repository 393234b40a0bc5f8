// The external core-model driver's cache preparation: the preload file, the preload streams, the
// synthetic preload, the infinite-cache modes and the unloading of a line from every core.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tovel_support.h"
#include "trace/perfcore/tovel_driver.h"

namespace
{
using Load = TovelTestCB::Load;

// init() is not called, so there is neither a wrapper nor a shared block: cache preparation needs
// only the callback, and its progress text goes to a private stream.
struct Preloader {
    Preloader()
    {
        d.mCB = &cb;
        d.out = &out;
    }
    // (level, address, state) of every load, in order.
    std::vector<std::vector<unsigned long>> loads() const
    {
        // Node, chip, core and the inclusive bits are left out; tests that depend on them read
        // cb.loads directly.
        std::vector<std::vector<unsigned long>> v;
        for (const Load &l : cb.loads)
            v.push_back({(unsigned long)l.level, l.addr, l.state});
        return v;
    }
    TovelTestCB cb;
    std::ostringstream out;
    Tovel_Driver d;
};

class TovelPreload : public TovelDir
{
};

TEST_F(TovelPreload, PreloadFileEntries)
{
    // The file is read word by word, not line by line. An L2 entry has one more number than an L3
    // entry, the core inclusive bits. After the bad type L4 reading goes on with the next word, so
    // 0x3000 starts a new entry on the same line.
    write("p", "0x1000 L3 m 0\n0x1000 L2 s 0 3\n0b1000000 L3 me 1\n0x2000 L4 0x3000 L3 bogus 0\n");
    Preloader p;
    testing::internal::CaptureStderr();
    p.d.readPreloadFile("p");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.out.str(), "reading preload file:p\n");
    // The states m, s and me become 9, 3 and 10, and 0b1000000 is read as binary 64. An unknown
    // state is reported but still loaded, as state 0, whereas an unknown type loads nothing.
    EXPECT_EQ(p.loads(), (std::vector<std::vector<unsigned long>>{
                             {3, 0x1000, 9}, {2, 0x1000, 3}, {3, 64, 10}, {3, 0x3000, 0}}));
    EXPECT_EQ(p.cb.loads[1].incl, 3u);
    EXPECT_EQ(err, "bad type of L4\nbad state of bogus\n");
    EXPECT_TRUE(p.cb.fatals.empty());
}

TEST_F(TovelPreload, PreloadFileRefusals)
{
    struct {
        const char *text;
        const char *fatal;
    } rows[] = {
        // A word that is not a number: named as the field after it.
        {"0x1000 L2 s x 3\n",
         "Expected core inclusive bits next on the current preload line, but nothing left"},
        // Entries cut short by the end of the file: named as the missing field, nothing installed.
        {"0x1000 L2 s 0\n",
         "Expected core inclusive bits next on the current preload line, but nothing left"},
        {"0x1000 L3 m\n", "Expected lruorder next on the current preload line, but nothing left"},
        {"0x1000 L3\n", "Expected state next on the current preload line, but nothing left"},
        {"0x1000\n", "Expected type next on the current preload line, but nothing left"},
    };
    for (const auto &r : rows) {
        write("p", r.text);
        Preloader p;
        p.d.readPreloadFile("p");
        ASSERT_EQ(p.cb.fatals.size(), 1u) << r.text;
        EXPECT_EQ(p.cb.fatals[0], r.fatal) << r.text;
        EXPECT_TRUE(p.cb.loads.empty()) << r.text;
    }
    Preloader p;
    testing::internal::CaptureStdout();
    // The name NULL stands for no preload file and gives no complaint, while a file that can't be
    // found is reported on standard output. Neither is fatal.
    p.d.readPreloadFile("NULL");
    p.d.readPreloadFile("missing");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "preload file not found missing\n");
    EXPECT_EQ(p.out.str(), "reading preload file:NULL\nreading preload file:missing\n");
    EXPECT_TRUE(p.cb.loads.empty());
}

TEST_F(TovelPreload, StreamsInterleaveInDescriptionOrder)
{
    Preloader p;
    // A stream is first address, last address, step and state, with the last address included.
    // 0x1000 to 0x1100 by 0x80 gives three lines, and the second stream gives one. The state is
    // accepted in upper or lower case.
    p.d.parsePreloadDesc("  0x1000,0x1100,0x80,S   0x2000,0x2000,0x80,me ");
    p.d.runPreloadStreams();
    // Streams take turns, one line per round. The second is used up after the first round, so the
    // first then runs on alone.
    EXPECT_EQ(p.loads(), (std::vector<std::vector<unsigned long>>{
                             {3, 0x1000, 3}, {3, 0x2000, 10}, {3, 0x1080, 3}, {3, 0x1100, 3}}));

    // The position is -1 when the first stream is already incomplete; in the second row, 24 is the
    // index of the g that ends the number 0x1. Streams parsed before the error are kept, hence the
    // count of 1.
    struct {
        const char *desc;
        const char *err;
        size_t streams;
    } rows[] = {
        {"0x1000,0x1100", "Tovel_driver: error parsing preload description at -1: 0x1000,0x1100\n", 0},
        {"0x1000,0x1100,0x80,s 0x1g",
         "Tovel_driver: error parsing preload description at 24: 0x1000,0x1100,0x80,s 0x1g\n", 1},
    };
    for (const auto &r : rows) {
        Preloader q;
        testing::internal::CaptureStderr();
        q.d.parsePreloadDesc(r.desc);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err);
        EXPECT_EQ(q.d.preloadStreams.size(), r.streams) << r.desc;
    }
}

TEST_F(TovelPreload, SyntheticPreload)
{
    Preloader p;
    // A size of 256 at stride 128 makes two lines, placed right below the end address: 0x10000 -
    // 0x100 = 0xFF00, then 0xFF80. With equal end addresses both fall in one range.
    p.d.args = {{"Tovel_preload_size", "256"},
                {"Tovel_preload_stride", "128"},
                {"Tovel_preload_last1", "0x10000"},
                {"Tovel_preload_last2", "0x10000"}};
    p.d.syntheticPreload();
    EXPECT_EQ(p.loads(), (std::vector<std::vector<unsigned long>>{{3, 0xFF00, 9}, {3, 0xFF80, 10}}));
    // Two halves: the selected lines below last1, the others below last2.
    Preloader q;
    // Four lines are split into two per end address. Each half covers 0x100 bytes, so the second
    // starts at 0x20000 - 0x100 = 0x1FF00, and the loads alternate between the halves.
    q.d.args = {{"Tovel_preload_size", "512"},
                {"Tovel_preload_stride", "128"},
                {"Tovel_preload_last1", "0x10000"},
                {"Tovel_preload_last2", "0x20000"}};
    q.d.syntheticPreload();
    EXPECT_EQ(q.loads(), (std::vector<std::vector<unsigned long>>{
                             {3, 0xFF00, 9}, {3, 0x1FF00, 10}, {3, 0xFF80, 9}, {3, 0x1FF80, 10}}));
}

TEST_F(TovelPreload, InfiniteCacheModes)
{
    // Remote L3s: the other cores of the chip in turn.
    Preloader p;
    p.cb.mCore = 1;
    p.d.myid = 1;
    p.d.coresPerChip = 4;
    p.d.infRemL3 = 1;
    // Six loads make two full rounds over the three other cores, which shows both that core 1 is
    // skipped and that the turn wraps from 3 back to 0.
    for (int i = 0; i < 6; i++)
        p.d.preload(0xF000000000001000ul, 1);
    std::vector<unsigned> targets;
    for (const Load &l : p.cb.loads) {
        targets.push_back(l.core);
        EXPECT_EQ(l.addr, 0x1000u); // the top four bits cleared
        EXPECT_EQ(l.state, 10u);
    }
    EXPECT_EQ(targets, (std::vector<unsigned>{0, 2, 3, 0, 2, 3}));

    // The own L2, unloading every core first when the probe refuses.
    Preloader q;
    q.d.infL2 = 1;
    q.d.nCores = 2;
    q.d.preload(0x2000, 0);
    EXPECT_EQ(q.loads(), (std::vector<std::vector<unsigned long>>{{2, 0x2000, 3}}));
    // The probe now refuses everything except the invalid state. The unloading loads get through,
    // but the line itself is still refused afterwards, so no load with state 3 follows the four
    // invalidations, an L2 and an L3 one for each of the two cores.
    q.cb.refuseL2 = true;
    q.cb.loads.clear();
    q.d.preload(0x2000, 0);
    EXPECT_EQ(q.loads(), (std::vector<std::vector<unsigned long>>{
                             {2, 0x2000, 0}, {3, 0x2000, 0}, {2, 0x2000, 0}, {3, 0x2000, 0}}));
}

TEST_F(TovelPreload, UnloadVisitsEveryCoreOfTheMachine)
{
    // 32 cores at 4 per chip and 4 chips per node make two nodes, so the node number has to change
    // during the walk.
    Preloader p;
    p.d.nCores = 32;
    p.d.coresPerChip = 4;
    p.d.chipsPerNode = 4;
    p.d.unloadcache(0x4000, 0);
    ASSERT_EQ(p.cb.loads.size(), 32u);
    for (unsigned i = 0; i < 32; i++) {
        const Load &l = p.cb.loads[i];
        EXPECT_EQ(l.level, 3);
        // Core 21, for example, is node 21 / 16 = 1, chip (21 / 4) % 4 = 1 and core 21 % 4 = 1.
        EXPECT_EQ(l.node, i / 16) << i;
        EXPECT_EQ(l.chip, (i / 4) % 4) << i;
        EXPECT_EQ(l.core, i % 4) << i;
        EXPECT_EQ(l.state, 0u);
    }
}

} // namespace
