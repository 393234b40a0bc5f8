// The synthetic core's construction with a test callback and no machine: option readers, the
// registry, topology, locality, path probabilities and listings, miss-rate files, first gaps and
// the refusals.
#include "syncore/syncore.h"
#include "syncore_fixture.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace syncore_test;
// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a core built on the next line reads the complete text. An existing file of that name is
// truncated first.
void writeFile(const char *path, const std::string &text)
{
    std::ofstream(path) << text;
}

// Each fragment must appear, in order.
void expectInOrder(const std::string &text, const std::vector<std::string> &parts)
{
    // The search resumes after the end of the last match, so a fragment listed twice needs two
    // separate occurrences and two fragments cannot share characters.
    size_t at = 0;
    for (auto &p : parts) {
        size_t f = text.find(p, at);
        // The assertion must come before the offset is advanced, because npos plus a size would
        // wrap to a small offset and restart the search. It leaves this helper only; the calling
        // test carries on with its next statement.
        ASSERT_NE(f, std::string::npos) << "missing after offset " << at << ": [" << p << "]\n" << text;
        at = f + p.size();
    }
}

// The expected per-reference figures can be checked by hand. The dLd hit and miss shares add up to
// 1: 0.974512 + 0.025488. For stores, StHitL2Sx 0.0082 divided by storeReq 3 is 0.002733, and
// 0.967300 + 0.002733 + 0.029967 is again 1. A changed built-in rate therefore moves several lines
// of the listing together.
TEST_F(SynCoreTest, ListingWithBuiltInDefaults)
{
    std::string listing;
    build({{"coreID", "0"}, {"quiet", "0"}, {"dfetchReq", "10"}, {"ifetchReq", "5"}, {"storeReq", "3"}},
          &listing);
    expectInOrder(listing, {" using MMR DCBZ rate 0 ppi\n",
                            "Ld i cksum: 0.447034\n",
                            "Ld d cksum: 1.06144\n",
                            "  St cksum: 1\n",
                            " synCore 0 request rate parameters:\n",
                            "            dfetchReq: 10.00000\n",
                            "synCore 0 miss rate parameters:\n",
                            "            StHitL2Sx: 0.008200\n",
                            "   per L2-reference miss rate parameters:\n",
                            "          dLdHitL2_per_ref: 0.974512\n",
                            "          iLdHitL2_per_ref: 0.994336\n",
                            "         dLdMissL2_per_ref: 0.025488\n",
                            "         StHitL2Mx_per_ref: 0.967300\n",
                            "          StMissL2_per_ref: 0.029967\n",
                            "   per L3-miss miss rate parameters:\n",
                            "         ReplaceL2_per_ref: 0.364782\n",
                            "         CastoutL2_per_ref: 0.331815\n",
                            "         ReplaceL3_per_ref: -0.156983\n",
                            "         dfetchL2weight: 1.000000\n",
                            "         debug     =0\n",
                            "          stopAfter=2000000000\n"});
    // With a start position of 0, rfind can match only at offset 0, so this demands that nothing
    // is printed before the DCBZ line, which the in-order search would let pass.
    EXPECT_EQ(listing.rfind(" using MMR DCBZ rate 0 ppi\n", 0), 0u);
}

// The listing needs both coreID 0 and quiet 0. Each core here meets just one of the two
// conditions, so both must leave their text empty.
TEST_F(SynCoreTest, QuietCoresPrintNothing)
{
    std::string a, b;
    build({{"coreID", "1"}, {"quiet", "0"}, {"dfetchReq", "10"}}, &a);
    build({{"coreID", "0"}, {"quiet", "1"}, {"dfetchReq", "10"}}, &b);
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, "");
}

TEST_F(SynCoreTest, OptionReaders)
{
    synCore &c = build({{"L2STQsize", "256"}});
    // 256 must arrive as 0, its value modulo 256, and not be refused or held at a maximum.
    EXPECT_EQ(c.L2STQsize, 0);
    // The readers look options up when they are called, so replacing the map after construction is
    // enough to feed them new text.
    c.args = {{"hex", "0x10"}, {"oct", "010"}, {"exp", "1e3"}, {"blank", "8 "}, {"empty", ""}};
    // Here i is what iarg returns, d what darg returns, and message says whether iarg complains.
    // Both get -7 as default, so -7 in a row means the default was used. "010" is 8 to iarg, which
    // honours the octal prefix, but 10 to darg; "8 " is rejected for its trailing blank; an empty
    // value is 0 without complaint.
    struct {
        const char *name;
        long i;
        double d;
        bool message;
    } cases[] = {{"hex", 16, 16, false},  {"oct", 8, 10, false},  {"exp", -7, 1000, true},
                 {"blank", -7, -7, true}, {"empty", 0, 0, false}, {"absent", -7, -7, false}};
    for (auto &t : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.iarg(t.name, -7), t.i) << t.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!err.empty(), t.message) << t.name << err;
        if (t.message) {
            // Looking up args with [] could add a missing name. The guard keeps the "absent" row
            // away from it, which the later havearg("absent") check depends on.
            EXPECT_EQ(err, std::string("synCore 0 arg ") + t.name + " '" + c.args[t.name] +
                               "' wasn't fully parsed, using default -7.\n");
        }
        // "exp" gets its own darg check after the loop, with default 0, so a result of 1000 can
        // only come from parsing the text.
        if (std::string(t.name) != "exp") {
            testing::internal::CaptureStderr();
            EXPECT_EQ(c.darg(t.name, -7), t.d) << t.name;
            // The captured text is not compared, but the capture has to be closed before the next
            // round opens another, since googletest allows one stderr capture at a time.
            testing::internal::GetCapturedStderr();
        }
    }
    EXPECT_EQ(c.darg("exp", 0), 1000);
    // havearg reports presence, not content: an option with an empty value still counts as given.
    EXPECT_TRUE(c.havearg("empty"));
    EXPECT_FALSE(c.havearg("absent"));

    // Numbers need no blank between them: in "1-2" the first parse stops at the minus sign and the
    // second starts there, giving 1 and -2. An empty text is a valid list of no numbers.
    struct {
        const char *text;
        std::vector<double> values;
    } lists[] = {{"1 -2  3", {1, -2, 3}}, {"1-2", {1, -2}}, {"", {}}};
    for (auto &l : lists) {
        // Starting from -1 shows up a parser that leaves the count unset, as 0 is a legitimate
        // result.
        int n = -1;
        // The caller owns the returned array and frees it with delete[]. An empty list also yields
        // a non-null pointer, because null is the sign of a parse error.
        std::unique_ptr<double[]> v(synCore::parseListOfDoubles(l.text, &n));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(n, (int)l.values.size()) << l.text;
        for (int i = 0; i < n; i++)
            EXPECT_EQ(v[i], l.values[i]);
    }
    testing::internal::CaptureStderr();
    // The comma is not skipped as a separator. Parsing stops at the unread rest ",2", the whole
    // list is dropped, and the call works without a count pointer.
    EXPECT_EQ(synCore::parseListOfDoubles("1,2"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "parseListOfDoubles('1,2') strtod didn't parse ',2'\n");
}

TEST_F(SynCoreTest, DerivedDefaultsAndEarlyMessages)
{
    testing::internal::CaptureStderr();
    synCore &c = build({{"Debug", "x"},
                        {"coreID", "4"},
                        {"nCores", "8"},
                        {"coresPerChip", "4"},
                        {"memLocalBlockSize", "0x5000"}});
    // The message says core 0 although the options name core 4, so Debug is read before coreID has
    // taken effect. Reading coreID earlier would change this text.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("synCore 0 arg Debug 'x' wasn't fully parsed"),
              std::string::npos);
    // memLocalBlockReal is not given and takes the value of memLocalBlockSize. The data range is
    // inclusive, so a block of 0x5000 ends at 0x4FFF.
    EXPECT_EQ(c.memLocalBlockReal, 0x5000);
    EXPECT_EQ(c.coresPerMemBlock, 4);
    EXPECT_EQ(c.dataRange[1], 0x4FFF);
    // The name table ends with a null pointer, and the loop relies on it. Adding or removing an
    // option name means changing the count expected below.
    int names = 0;
    for (const char *const *n = synCore::synCoreParamNames; *n; n++)
        names++;
    EXPECT_EQ(names, 242);
}

TEST_F(SynCoreTest, TopologyAndRanges)
{
    synCore &c = build({{"coreID", "5"},
                        {"nCores", "6"},
                        {"coresPerChip", "4"},
                        {"gxBusSelMask", "0x300"},
                        {"memLocalBlockReal", "0x12345"}});
    // Six cores at four per chip need two chips, the last one partly filled. Core 5 is then core 5
    // % 4 = 1 of chip 5 / 4 = 1.
    EXPECT_EQ(c.nChips, 2);
    EXPECT_EQ(c.coreInChip, 1);
    EXPECT_EQ(c.chipInNode, 1);
    // The shift is the position of the lowest set bit of the mask: 0x300 has bits 8 and 9 set,
    // giving 8, while 0x301 below also has bit 0 and gives 0. Without a mask the shift is 0 too.
    EXPECT_EQ(c.gxBusSelShift, 8);
    for (const int64_t *r : {c.dataRange, c.instRange, c.xlateRange, c.ncRange}) {
        EXPECT_EQ(r[0], 0);
        // 0x12345 is cut down to 0x12000, a multiple of 0x1000, before the inclusive end 0x11FFF
        // is formed. All four ranges share that block.
        EXPECT_EQ(r[1], 0x11FFF);
    }
    EXPECT_EQ(build({{"coreID", "1"}, {"gxBusSelMask", "0x301"}}).gxBusSelShift, 0);
    EXPECT_EQ(build({{"coreID", "2"}}).gxBusSelShift, 0);
}

TEST_F(SynCoreTest, LocalityMode0)
{
    synCore &spread = build({{"coreID", "0"}, {"nCores", "16"}, {"chipsPerNode", "4"}});
    ASSERT_EQ(spread.nChips, 8);
    ASSERT_EQ(spread.nNodes, 2);
    // The three entries are the shares of the core's own chip, the other chips of its node and the
    // other nodes. With 8 chips, 4 to a node, an even spread gives 1/8, 3/8 and 4/8, which add up
    // to 1.
    EXPECT_DOUBLE_EQ(spread.memLocalityDProb[0], 0.125);
    EXPECT_DOUBLE_EQ(spread.memLocalityDProb[1], 0.375);
    EXPECT_DOUBLE_EQ(spread.memLocalityDProb[2], 0.5);
    // memLocalityI defaults to 1: everything on the chip.
    EXPECT_DOUBLE_EQ(spread.memLocalityIProb[0], 1.0);
    EXPECT_DOUBLE_EQ(spread.memLocalityIProb[1], 0.0);
    EXPECT_DOUBLE_EQ(spread.memLocalityIProb[2], 0.0);
}

TEST_F(SynCoreTest, RegistryAcrossCores)
{
    synCore &a = build({{"coreID", "3"}, {"DMALd", "0.5"}});
    synCore &b = build({{"coreID", "1"}, {"DMALd", "0.25"}, {"DMASt", "0.125"}});
    // Cores that are alive together share one registry, so the pointers must match before its
    // totals mean anything.
    ASSERT_EQ(a.registry, b.registry);
    EXPECT_EQ(a.registry->nRegistered, 2);
    EXPECT_EQ(a.registry->minCoreID, 1);
    EXPECT_EQ(a.registry->maxCoreID, 3);
    // Core 1's value wins over the 0.5 that core 3 brought earlier. Core 1 is both the later built
    // and the lowest numbered here.
    EXPECT_EQ(a.registry->DMALd, 0.25);
    EXPECT_EQ(a.registry->DMASt, 0.125);
    // Both cores must end before the registry is given up. The saved pointer serves for comparison
    // only and is not followed afterwards.
    synCoreRegistry *old = a.registry;
    a.end();
    b.end();
    synCore &c = build({{"coreID", "3"}});
    EXPECT_NE(c.registry, old);
    EXPECT_EQ(c.registry->nRegistered, 1);
}

TEST_F(SynCoreTest, FirstGaps)
{
    // No store rate: never, without a draw; the core's stream is seeded with randomSeed + coreID.
    synCore &c = build({{"coreID", "2"}, {"randomSeed", "5"}, {"storeReq", "0"}});
    rStream same(7);
    // randomSeed 5 plus coreID 2 seeds the stream with 7. Equal first numbers also prove that
    // construction took no draw, since one draw would shift the sequence.
    EXPECT_EQ(c.rng->random(), same.random());
    ASSERT_EQ(c.threadGens[0].size(), 14u);
    // Generators are found by position in the thread's list: 2 is the data fetch, 10 the store and
    // 13 the dcbz generator. Inserting one earlier in the list shifts these positions, and the
    // static casts below would then reach the wrong type.
    auto gen = [](synCore &s, int index) {
        auto it = s.threadGens[0].begin();
        std::advance(it, index);
        return *it;
    };
    storeGen *store = static_cast<storeGen *>(gen(c, 10));
    EXPECT_EQ(store->kind, TT_STORE);
    EXPECT_EQ(store->meanGap, -1);
    EXPECT_EQ(store->gap, SYNCORE_NEVER);

    // Distribution 4 staggers the first request of every thread of every core over one gap.
    synCore &d = build({{"coreID", "3"},
                        {"nCores", "4"},
                        {"coresPerChip", "4"},
                        {"threadsPerCore", "2"},
                        {"reqDistrib", "4"},
                        {"dfetchReq", "10"}});
    for (int t = 0; t < 2; t++) {
        loadGen *g = static_cast<loadGen *>(*std::next(d.threadGens[t].begin(), 2));
        ASSERT_EQ(g->kind, TT_DFETCH);
        EXPECT_EQ(g->meanGap, 20);
        // Threads are numbered across cores, so thread t of core 3 is number 2 * 3 + t of 8. Over
        // a mean gap of 20 that gives 6 * 20 / 8 = 15 for the first and 17.5, cut to 17, for the
        // second.
        EXPECT_EQ(g->gap, (int)((2 * 3 + t) * 20.0 / 8));
        EXPECT_EQ(g->firstDraw, 0);
    }

    // meanStoreBurst 1: single stores, mean gap m - 1; a negative DCBZ makes no dcbz generator.
    synCore &e = build({{"coreID", "4"}, {"storeReq", "10"}, {"meanStoreBurst", "1"}, {"DCBZ", "-1"}});
    // The dcbz generator sits last, so leaving it out shortens the list to 13 without moving the
    // store generator from position 10.
    ASSERT_EQ(e.threadGens[0].size(), 13u);
    storeGen *s = static_cast<storeGen *>(gen(e, 10));
    EXPECT_EQ(s->distribution, 5);
    EXPECT_EQ(s->singleStoreProb, 1);
    EXPECT_EQ(s->meanGap, 10 - 1);
    EXPECT_EQ(s->burstLeft, 1);
    synCore &f = build({{"coreID", "5"}, {"DCBZ", "0.5"}});
    EXPECT_EQ(static_cast<storeGen *>(gen(f, 13))->distribution, 1);

    // Same seed and options: identical first gaps.
    Args same1 = {
        {"coreID", "6"}, {"randomSeed", "10"}, {"dfetchReq", "3"}, {"ifetchReq", "2"}, {"storeReq", "1"}};
    Args same2 = same1;
    // Core 7 with seed 9 and core 6 with seed 10 both start their stream at 16. This gives
    // identical draws while the coreIDs stay distinct, as cores alive together require.
    same2["coreID"] = "7";
    same2["randomSeed"] = "9";
    synCore &g1 = build(same1), &g2 = build(same2);
    auto i1 = g1.threadGens[0].begin(), i2 = g2.threadGens[0].begin();
    for (; i1 != g1.threadGens[0].end(); ++i1, ++i2) {
        // The list mixes load and store generators. The cast yields null for a store generator,
        // and equal options put the same type at the same position in both lists, so testing the
        // first is enough.
        loadGen *l1 = dynamic_cast<loadGen *>(*i1), *l2 = dynamic_cast<loadGen *>(*i2);
        if (l1)
            EXPECT_EQ(l1->gap, l2->gap);
        else
            EXPECT_EQ(static_cast<storeGen *>(*i1)->gap, static_cast<storeGen *>(*i2)->gap);
    }
}

TEST_F(SynCoreTest, Probabilities)
{
    synCore &c = build({{"dfetchReq", "10"}, {"storeReq", "3"}, {"Prefetch", "0.7"}, {"CastoutL2", "1.0"}});
    EXPECT_EQ(c.dprefetchReq, 0.7);
    // The rate stays at dfetchReq's 10: neither the 3 stores nor the 0.7 prefetches are added.
    EXPECT_EQ(c.dataL2RefRate, 10);
    // A CastoutL2 option is a factor on the sum of the three L2 miss rates, so 1.0 makes castouts
    // equal to that sum.
    const double T2 = c.dLdMissL2 + c.iLdMissL2 + c.StMissL2;
    EXPECT_DOUBLE_EQ(c.CastoutL2, T2);
    EXPECT_DOUBLE_EQ(c.CastoutL2mod, 0.1238 * T2 / 1.0);
    double S = 0;
// The path list macro applies SUM to each store miss path, so a path added to the list joins the
// sum by itself. The shares must cover every store miss, and the tolerance absorbs the rounding of
// repeated addition.
#define SUM(n) S += c.n##_per_ref;
    SYNCORE_STORE_MISS_PATHS(SUM)
#undef SUM
    EXPECT_NEAR(S, 1.0, 1e-12);
    EXPECT_EQ(c.dLdHitL4_per_ref, 0);

    // With no L2 castouts there is nothing to scale the L3 figures by. They must come out as
    // exactly 0; a 0/0 would give NaN, which fails these comparisons.
    synCore &z = build({{"coreID", "1"}, {"dfetchReq", "10"}, {"storeReq", "3"}, {"CastoutL2", "0"}});
    EXPECT_EQ(z.CastoutL3_per_ref, 0);
    EXPECT_EQ(z.ReplaceL3_per_ref, 0);
    EXPECT_EQ(z.LCO_per_ref, 0);
    EXPECT_EQ(z.LCOnoData_per_ref, 0);
}

// The index line lists core counts, and each row holds one value per count in the same order.
// Leaving out the dLdMissL2 row produces the file that the refusal test expects to be turned down.
std::string mmrText(const char *index, bool withDLd)
{
    std::string t = "<miss rate file>\n<cache specification>\nTest cache 1\n<index>\n";
    t += index;
    t += "\n</index>\n<body>\n";
    if (withDLd) t += "dLdMissL2 = 0.1, 0.2, 0.3;\n";
    t += "StMem = 0.01, 0.02, 0.03;\n</body>\n";
    return t;
}

TEST_F(SynCoreTest, MissRateFileColumnAndOverrides)
{
    writeFile("a.mmr", mmrText("1 2 4", true));
    std::string listing;
    testing::internal::CaptureStderr();
    synCore &c = build({{"quiet", "0"},
                        {"dfetchReq", "10"},
                        {"storeReq", "3"},
                        {"mmrFile", "a.mmr"},
                        {"mmrNcores", "2"},
                        {"StMem", "bad"}},
                       &listing);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(listing.rfind("synCore: using MMR file Test cache 1\n   miss rates (ppi):\n", 0), 0u)
        << listing;
    // mmrNcores 2 selects the second column of "1 2 4", hence 0.2 and 0.02.
    EXPECT_DOUBLE_EQ(c.dLdMissL2, 0.2);
    EXPECT_DOUBLE_EQ(c.StMem, 0.02);
    // The file's value becomes the default of the option, so an unreadable StMem falls back to
    // 0.02 and not to the built-in rate.
    EXPECT_NE(err.find("synCore 0 arg StMem 'bad' wasn't fully parsed, using default 0.02.\n"),
              std::string::npos);
    // A row the file lacks is 0; a path option overrides the file.
    EXPECT_EQ(c.dLdHitL3, 0);
    synCore &d = build({{"coreID", "1"}, {"mmrFile", "a.mmr"}, {"nCores", "4"}, {"dLdMissL2", "0.5"}});
    EXPECT_EQ(d.dLdMissL2, 0.5);
}

TEST_F(SynCoreTest, AdjustmentReportGoesToStandardOutput)
{
    // A file with the rows the adjustment needs, all 0 except two consistent totals.
    std::string body;
    const char *kinds[] = {"dLd", "iLd", "St"};
    std::vector<std::string> rows;
    // Each kind gets 3 totals and 6 * 3 = 18 path rows, 63 in all. The 18 single rows and 9 store
    // hit rows that follow bring the file to 90.
    for (const char *k : kinds) {
        for (const char *t : {"MissL2", "MissL3", "Mem"})
            rows.push_back(std::string(k) + t);
        for (const char *p : {"L2", "L3", "L4", "ChipL2", "ChipL3", "ChipL4"})
            for (const char *s : {"Mx", "Sx", "Tx"})
                rows.push_back(std::string(k) + "MissHit" + p + s);
    }
    for (const char *r : {"dLdHitL3", "iLdHitL3", "dLdHitL4", "iLdHitL4", "CastoutL2", "CastoutL2mod",
                          "CastoutL3", "CastoutL3mod", "CastoutL4", "CastoutL4mod", "LCO", "LCOnoData",
                          "DCBZ", "Prefetch", "IOLd", "IOSt", "DMALd", "DMASt"})
        rows.push_back(r);
    for (const char *l : {"L2", "L3", "L4"})
        for (const char *s : {"Mx", "Sx", "Tx"})
            rows.push_back(std::string("StHit") + l + s);
    // Setting dLdMissL2 and dLdMem both to 0.1 sends every data load miss to memory, so the totals
    // agree while all paths in between are 0.
    for (auto &r : rows)
        body += r + (r == "dLdMissL2" || r == "dLdMem" ? " = 0.1;\n" : " = 0;\n");
    writeFile("adj.mmr", "<cache specification>\nL2 test cache\n<index>\n1\n</index>\n<body>\n" + body + "</body>\n");
    std::string listing;
    // The report is printed during construction, so the capture has to start before the build. The
    // listing is collected separately and must not contain it.
    testing::internal::CaptureStdout();
    build({{"quiet", "0"},
           {"dfetchReq", "10"},
           {"storeReq", "3"},
           {"mmrFile", "adj.mmr"},
           {"mmrAdjustMethod", "1"}},
          &listing);
    std::string stdoutText = testing::internal::GetCapturedStdout();
    EXPECT_NE(stdoutText.find("MMRfile::adj(l2smt=0.000,l2mpl=0.000,l3smt=0.000,l3mpl=0.000,noL3=0)\n"),
              std::string::npos)
        << stdoutText;
    EXPECT_EQ(listing.find("MMRfile::adj("), std::string::npos);
}

TEST_F(SynCoreRefusal, Refusals)
{
    writeFile("r.mmr", mmrText("1 2 4", true));
    writeFile("nod.mmr", mmrText("1 2 4", false));
    writeFile("junk.mmr", "<miss rate file>\nword\n");
    // Each row has one option at odds with the rest and the complete message expected for it. For
    // example, r.mmr has columns for 1, 2 and 4 cores, so asking for 3 finds none.
    struct {
        Args args;
        const char *message;
    } cases[] = {
        {{{"coresPerChip", "1"}, {"coresPerLCOgroup", "2"}},
         "synCore L#2384 C0 coresPerLCOgroup must be less than coresPerChip"},
        {{{"localityMode", "2"}}, "synCore L#2554 C0 unknown localityMode 2"},
        {{{"reqDistrib", "2"}, {"dfetchReq", "1"}},
         "synCore L#477 C0 hyperexponential distribution not implemented"},
        {{{"reqDistrib", "9"}, {"dfetchReq", "1"}}, "synCore L#495 C0 undefined distribution 9 in loadGen"},
        {{{"reqDistrib", "9"}, {"syncReq", "1"}}, "synCore L#495 C0 undefined distribution 9 in loadGen"},
        {{{"mmrFile", "r.mmr"}, {"mmrNcores", "3"}},
         "synCore L#2753 C0 Can't find an entry for 3 cores in mmr file r.mmr.\n"},
        {{{"mmrFile", "nod.mmr"}, {"mmrNcores", "1"}},
         "synCore L#2767 C0 error: dravo/ervik mmr files must have separate i/d"},
        {{{"mmrFile", "r.mmr"}, {"mmrNcores", "1"}, {"mmrAdjustMethod", "2"}},
         "synCore L#2792 C0 adj2 not yet fixed up for Ervik"},
        {{{"chipsPerNode", "0"}}, "synCore L#2396 C0 chipsPerNode must be positive, not 0"},
        {{{"mmrFile", "junk.mmr"}},
         "synCore L#2750 C0 Unexpected token 'word' in MMRfile input. (junk.mmr line 2)"},
        {{{"DCBZ", "1"}, {"DCBZ_BL_PDF_N", "3"}, {"DCBZ_BL_PDF_X", "1 2"}, {"DCBZ_BL_PDF_P", "0 0.5 1"}},
         "synCore L#2830 C0 DCBZ_BL_PDF_X and DCBZ_BL_PDF_P must hold DCBZ_BL_PDF_N (3) numbers each"},
        // A load that expects more beats than a line has, or none, never completes.
        {{{"reloadBeats", "5"}}, "synCore L#2330 C0 reloadBeats must be 1 to 4, not 5"},
        {{{"reloadBeats", "8"}}, "synCore L#2330 C0 reloadBeats must be 1 to 4, not 8"},
        {{{"reloadBeats", "0"}}, "synCore L#2330 C0 reloadBeats must be 1 to 4, not 0"},
        {{{"nCores", "-2147483648"}}, "synCore L#2396 C0 nCores must be positive, not -2147483648"},
    };
    for (auto &c : cases) {
        synCore &core = build(c.args);
        EXPECT_TRUE(core.failed) << c.message;
        // The comparison is with a one-element list, so a refusal must report exactly once and
        // messages of earlier rows must not linger.
        EXPECT_EQ(fatals(), std::vector<std::string>{c.message});
        // A failed core leaves the registry: the same core can be built again.
        core.end();
    }
    build({{"coreID", "3"}});
    EXPECT_FALSE(built.back()->core->failed);
    // The first core 3 has not been ended, so its number is still taken and the second is refused.
    EXPECT_TRUE(build({{"coreID", "3"}}).failed);
    EXPECT_EQ(fatals(), std::vector<std::string>{"synCore L#2364 C3 two cores with the same coreID 3.\n"});
    // The largest counts divide without overflow.
    synCore &big = build({{"coreID", "5"}, {"nCores", "2147483647"}, {"coresPerChip", "2147483647"},
                          {"coresPerLCOgroup", "1"}, {"chipsPerNode", "2147483647"}});
    EXPECT_FALSE(big.failed);
    // Rounding up by first adding coresPerChip - 1 would reach 4294967293, beyond a 32-bit int;
    // the result must still be one chip.
    EXPECT_EQ(big.nChips, 1);
    // An LCO group as large as the chip is accepted, while the first refusal row has a group of 2
    // on a chip of 1.
    EXPECT_EQ(build({{"coreID", "4"}, {"coresPerChip", "2"}, {"coresPerLCOgroup", "2"}}).coresPerLCOgroup, 2);
}
} // namespace
