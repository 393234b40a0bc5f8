// Miss-rate files: the reader's forms and refusals, row access, writer and dump, reconcile and
// the two adjustment methods with their reports.
#include "trace/missrate_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
using Rows = std::vector<std::pair<std::string, std::vector<double>>>;

std::string fileText(const std::string &index, const Rows &rows,
                     const std::string &tail = "</miss rate file>\n")
{
    std::string t = "<miss rate file>\n<cache>\n<cache specification>\n  L2 512K 8-way\n<index>\n" + index +
                    "\n</index>\n<body>\n";
    for (auto &r : rows) {
        t += r.first + " = ";
        for (size_t i = 0; i < r.second.size(); i++) {
            char v[40];
            // Nine significant digits, in the form %g chooses: 2e5 is written as 200000, 1e-7 as
            // 1e-07.
            snprintf(v, sizeof v, "%s%.9g", i ? ", " : "", r.second[i]);
            t += v;
        }
        t += ";\n";
    }
    return t + "</body>\n" + tail;
}

void writeText(const char *path, const std::string &text)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a reader opened next sees the whole text.
    std::ofstream(path) << text;
}

std::string captureFile(const std::function<void(FILE *)> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(f);
    // buf and len are settled only by a flush or by this close, so the string has to be built
    // after it and before the free.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// A consistent file of the 90 rows that adj needs: the load components sum to dLdMissL2 +
// iLdMissL2 and the store components to StMissL2 in every column; column k is column 0 times k+1.
Rows consistentRows()
{
    std::map<std::string, double> v;
    const char *states[] = {"Mx", "Sx", "Tx"};
    const char *places[] = {"L2", "L3", "L4", "ChipL2", "ChipL3", "ChipL4"};
    // The numbers are chosen to add up. For dLd: 0.03 + 0.014 + 0.02 + 18 interventions of 0.002 =
    // 0.1, the miss value; for iLd: 0.01 + 0.0024 + 0.004 + 18 x 0.0002 = 0.02. Changing one
    // number needs a matching change in another.
    struct Kind {
        const char *k;
        double miss, missL3, hitL3, hitL4, mem, inv;
    } kinds[] = {{"dLd", 0.10, 0.05, 0.03, 0.014, 0.02, 0.002},
                 {"iLd", 0.02, 0.01, 0.01, 0.0024, 0.004, 0.0002}};
    for (auto &k : kinds) {
        std::string p = k.k;
        v[p + "MissL2"] = k.miss;
        v[p + "MissL3"] = k.missL3;
        v[p + "HitL3"] = k.hitL3;
        v[p + "HitL4"] = k.hitL4;
        v[p + "Mem"] = k.mem;
        for (auto pl : places)
            for (auto s : states)
                v[p + "MissHit" + pl + s] = k.inv;
    }
    // The store sum is StMem 0.008 + 18 interventions of 0.0005 + three StHitL3 rows of 0.01 +
    // three StHitL4 rows of 0.001 = 0.05, which is StMissL2. The StHitL2 rows stay out of it.
    v["StMissL2"] = 0.05;
    v["StMissL3"] = 0.02;
    v["StMem"] = 0.008;
    for (auto pl : places)
        for (auto s : states)
            v[std::string("StMissHit") + pl + s] = 0.0005;
    const double stHit[3][3] = {{0.5, 0.3, 0.1}, {0.01, 0.01, 0.01}, {0.001, 0.001, 0.001}};
    for (int l = 0; l < 3; l++)
        for (int s = 0; s < 3; s++)
            v[std::string("StHitL") + char('2' + l) + states[s]] = stHit[l][s];
    std::map<std::string, double> others = {
        {"CastoutL2", 0.04}, {"CastoutL2mod", 0.02}, {"CastoutL3", 0.01}, {"CastoutL3mod", 0.005},
        {"CastoutL4", 0},    {"CastoutL4mod", 0},    {"LCO", 0.003},      {"LCOnoData", 0.001},
        {"DCBZ", 0},         {"Prefetch", 0.01},     {"IOLd", 0},         {"IOSt", 0},
        {"DMALd", 0.001},    {"DMASt", 0.001}};
    v.insert(others.begin(), others.end());
    Rows rows;
    for (auto &e : v)
        rows.push_back({e.first, {e.second, 2 * e.second, 3 * e.second}});
    return rows;
}

// The 42 load components of adj: HitL3, HitL4, the 18 interventions and Mem of dLd and iLd.
double loadComponentSum(MMRfile &m, int col)
{
    double s = 0;
    for (auto &r : m.data) {
        const std::string &n = r.first;
        if (n.rfind("dLd", 0) != 0 && n.rfind("iLd", 0) != 0) continue;
        std::string tail = n.substr(3);
        // The test on the tail keeps out MissL2 and MissL3, totals that would count the same
        // misses again.
        if (tail == "HitL3" || tail == "HitL4" || tail == "Mem" || tail.rfind("MissHit", 0) == 0)
            s += r.second[col];
    }
    return s;
}

TEST(MissRateFile, ReaderForms)
{
    const Rows rows = {
        {"dLdMissL2", {1.5e-3, 2e5, 0, 1}}, {"StMem", {1, 2, 3, 4}}, {"dLdMissL2", {7, 7, 7, 7}}};
    writeText("plain.mmr", fileText("1 2 4 8", rows, "trailing words @@@ are never read"));
    writeText("comma.mmr", fileText("1, 2, 4, 8", rows));
    char plain[] = "plain.mmr", comma[] = "comma.mmr";
    MMRfile a(plain), b(comma);
    EXPECT_EQ(a.index, (std::vector<int>{1, 2, 4, 8}));
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(a.spec, "L2 512K 8-way\n");
    // A duplicated row keeps its later values and stays listed twice.
    EXPECT_EQ(a.names, (std::vector<std::string>{"dLdMissL2", "StMem", "dLdMissL2"}));
    EXPECT_EQ(a.data["dLdMissL2"], (std::vector<double>{7, 7, 7, 7}));
    // orig, the copy that the reports compare data with, also holds the later values of a
    // duplicated row.
    EXPECT_EQ(a.orig["dLdMissL2"], a.data["dLdMissL2"]);

    writeText("exp.mmr", fileText("1 2", {{"x", {1.5e-3, 2e5}}}));
    char exp[] = "exp.mmr";
    MMRfile e(exp);
    EXPECT_DOUBLE_EQ(e.data["x"][0], 0.0015);
    EXPECT_DOUBLE_EQ(e.data["x"][1], 200000);

    // The duplicated row is written twice with its later values.
    char out[] = "dup_out.mmr";
    EXPECT_EQ(a.writeMMR(out), 0);
    MMRfile back(out);
    EXPECT_EQ(back.names, a.names);
    EXPECT_EQ(back.data["dLdMissL2"], a.data["dLdMissL2"]);
}

TEST(MissRateFile, WriterOutputReadsBack)
{
    // The writer keeps six decimals, so the round trip is exact only to that precision: 0.1234567
    // comes back as 0.123457 and 1e-7 as 0.
    writeText("in.mmr",
              fileText("1, 2, 4", {{"StMem", {0.1234567, 2, 3}}, {"aLongerRowName", {0, 0.5, 1e-7}}}));
    char in[] = "in.mmr", out[] = "out.mmr";
    MMRfile m(in);
    ASSERT_EQ(m.writeMMR(out), 0);
    MMRfile r(out);
    EXPECT_EQ(r.spec, m.spec);
    EXPECT_EQ(r.index, m.index);
    EXPECT_EQ(r.names, m.names);
    EXPECT_EQ(r.data["StMem"], (std::vector<double>{0.123457, 2, 3}));
    EXPECT_EQ(r.data["aLongerRowName"], (std::vector<double>{0, 0.5, 0}));
    std::ifstream f(out);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A blank padded to the longest name (14), three blanks, then "%9d" entries.
    EXPECT_NE(all.find("<index>\n" + std::string(25, ' ') + "1,         2,         4 \n</index>\n"),
              std::string::npos)
        << all;
    // StMem is padded to the 14 characters of aLongerRowName, and each value takes nine columns
    // with six decimals.
    EXPECT_NE(all.find("StMem          =  0.123457,  2.000000,  3.000000;\n"), std::string::npos) << all;
}

TEST(MissRateFile, Dump)
{
    writeText("d.mmr", fileText("1 2", {{"dLdMem", {0.25, 1}}}));
    char d[] = "d.mmr";
    MMRfile m(d);
    EXPECT_EQ(captureFile([&](FILE *f) { m.dump(f); }), "index                        1         2 \n"
                                                        "dLdMem                0.250000  1.000000  \n");
}

// A file that cannot be read leaves no rows and a message naming the file and line; the process
// goes on.
TEST(MissRateFile, ReaderRefusals)
{
    // Several cases are edits of this text and depend on its exact form: the 16 characters removed
    // below are the description line with its line end.
    const std::string good = fileText("1 2", {{"a", {1, 2}}});
    struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"decimal index", fileText("1 2.0", {{"a", {1, 2}}}),
         "unexpected character in index integer '2.0'."},
        {"minus sign", fileText("1 2", {{"a", {1, -2}}}), "Unknown character '-' in MMRfile input."},
        {"missing semicolon", std::string(good).replace(good.find("2;"), 2, "2\nb = 3, 4;"),
         "Unexpected token 'b' (expected ,)."},
        {"empty cache description", std::string(good).replace(good.find("  L2 512K 8-way\n"), 16, ""),
         "Unexpected token '</index>' (expected <index>)."},
        {"short row", fileText("1 2", {{"a", {1}}}), "Row 'a' has 1 values but <index> has 2 entries."},
        {"junk before spec", "<miss rate file>\nword\n", "Unexpected token 'word' in MMRfile input."},
        {"missing body end", fileText("1 2", {{"a", {1, 2}}}).substr(0, good.find("</body>")),
         "Unexpected token '' (expected </body>)."},
    };
    for (auto &c : cases) {
        writeText("bad.mmr", c.text);
        char bad[] = "bad.mmr";
        MMRfile m(bad);
        // The reader's own text first, then where it was found.
        EXPECT_EQ(m.error.rfind(c.message, 0), 0u) << c.name << ": " << m.error;
        EXPECT_NE(m.error.find(" (bad.mmr line "), std::string::npos) << c.name << ": " << m.error;
        // This holds even for the missing body end, where row a was complete before the error:
        // rows already read are dropped.
        EXPECT_TRUE(m.data.empty()) << c.name;
    }
    // The line of the offending token.
    writeText("bad.mmr", fileText("1 2", {{"a", {1, -2}}}));
    char bad[] = "bad.mmr";
    const std::string text = fileText("1 2", {{"a", {1, -2}}});
    const int line = 1 + (int)std::count(text.begin(), text.begin() + (long)text.find(", -"), '\n');
    EXPECT_EQ(MMRfile(bad).error,
              "Unknown character '-' in MMRfile input. (bad.mmr line " + std::to_string(line) + ")");
    char missing[] = "nofile.mmr";
    EXPECT_EQ(MMRfile(missing).error, "Can't open .mmr file 'nofile.mmr'");
}

TEST(MissRateFile, RowAccess)
{
    writeText("alias.mmr",
              fileText("1 2", {{"dLdMissHitL2Sx", {0.3, 0.4}}, {"both", {1, 1}}, {"bothSh", {1, 1}}}));
    char p[] = "alias.mmr";
    MMRfile m(p);
    double v = -1;
    // The row exists under the second name only. Either name of the pair reaches it, and the write
    // below updates it without adding a row under the first name.
    m.rdAliasMmr(v, "dLdMissHitL2Sh", "dLdMissHitL2Sx", 1);
    EXPECT_EQ(v, 0.4);
    m.wrAliasMmr(0.9, "dLdMissHitL2Sh", "dLdMissHitL2Sx", 0);
    EXPECT_EQ(m.data["dLdMissHitL2Sx"][0], 0.9);
    // getvec asks whether a row exists without side effects; data[...] would create the missing
    // row.
    EXPECT_EQ(m.getvec("dLdMissHitL2Sh"), nullptr);
    // The try2 calls take a missing row as normal: the read gives 0, the write is dropped and no
    // error is recorded.
    m.try2rdMmr(v, "absent", 0);
    EXPECT_EQ(v, 0);
    m.try2wrMmr(5, "absent", 0);
    EXPECT_EQ(m.getvec("absent"), nullptr);
    // Rows missing or present twice leave the value and keep the first message.
    EXPECT_TRUE(m.error.empty());
    // No row holds -1, so finding it afterwards shows that both failed reads left v alone.
    v = -1;
    m.rdAliasMmr(v, "both", "bothSh", 0);
    m.rdMmr(v, "absent", 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(m.error, "MMRfile: row present under both names 'both' and 'bothSh'.");
}

TEST(MissRateAdjust, Reconcile)
{
    struct {
        double drift;
        int result;
        bool scaled;
    } cases[] = {{1.0005, 0, false}, {1.005, 0, true}, {1.02, 1, false}};
    // The entries sum to 1, so the target is itself the drift ratio. 1.0005 is close enough to
    // leave alone; 1.005 is removed by scaling each entry (0.3 to 0.3015, 0.7 to 0.7035); 1.02 is
    // refused with answer 1 and the entries untouched.
    for (auto c : cases) {
        double a = 0.3, b = 0.7;
        // The null pointer ends the list: reconcile is given no length.
        double *list[] = {&a, &b, nullptr};
        testing::internal::CaptureStdout();
        EXPECT_EQ(reconcile(list, c.drift, 1), c.result);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.scaled) {
            EXPECT_DOUBLE_EQ(a + b, c.drift);
            EXPECT_DOUBLE_EQ(a / b, 0.3 / 0.7);
        } else {
            EXPECT_EQ(a, 0.3);
            EXPECT_EQ(b, 0.7);
        }
        EXPECT_EQ(out.empty(), c.result == 0) << out;
        if (c.result) {
            EXPECT_EQ(
                out, "MMR ADJUSTMENT FAILURE: reconcile drift ratio is 1.0200 targetSum=1.0200 sum=1.0000\n");
        }
    }
    // A target of 0 against a sum of 1 is a ratio of 0, yet the answer is success. So it is for an
    // empty list with both sums 0, where the ratio would be 0/0.
    double z = 0;
    double *zeros[] = {&z, nullptr};
    EXPECT_EQ(reconcile(zeros, 0, 1), 0);
    double *none[] = {nullptr};
    EXPECT_EQ(reconcile(none, 0, 0), 0);
}

class MissRateAdjustTest : public testing::Test
{
  protected:
    // The index needs as many entries as each row has values, or the reader refuses the file. The
    // default suits the three columns of consistentRows; rows of one column need "1".
    MMRfile load(const Rows &rows, const char *index = "1, 2, 4")
    {
        writeText("adj.mmr", fileText(index, rows));
        char p[] = "adj.mmr";
        return MMRfile(p);
    }
};

TEST_F(MissRateAdjustTest, NoFactorsChangeNothing)
{
    MMRfile m = load(consistentRows());
    auto before = m.data;
    // Column -1 reports on all columns. A delta is the ratio of new to old, 1.0000 for an
    // unchanged cell, but a cell that is zero before and after shows 0.0000, as DCBZ does.
    std::string report = captureFile([&](FILE *f) { m.adj(0, 0, 0, 0, 0, f, -1, 0, 0, 0, 0); });
    EXPECT_EQ(m.data, before);
    EXPECT_EQ(report.rfind("MMRfile::adj(l2smt=0.000,l2mpl=0.000,l3smt=0.000,l3mpl=0.000,noL3=0)\n"
                           "MMR Adjustment deltas\n",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("dLdMissL2             1.0000  1.0000  1.0000  \n"), std::string::npos) << report;
    EXPECT_NE(report.find("DCBZ                  0.0000  0.0000  0.0000  \n"), std::string::npos) << report;
}

TEST_F(MissRateAdjustTest, L2GrowthKeepsComponentsConsistent)
{
    MMRfile m = load(consistentRows());
    auto before = m.data;
    testing::internal::CaptureStdout();
    // The two L2 factors add up: 1 + 0.06 + 0.04 = 1.1. In column 0 dLdMissL2 goes from 0.1 to
    // 0.11, and the extra 0.01 also lands in dLdMissL3, from 0.05 to 0.06. The L3 factors, 0.02 +
    // 0, bring CastoutL3 to 1.02 times its value.
    m.adj(0.06, 0.04, 0.02, 0.0, 0, nullptr, -1, 0, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // no reconcile warning
    for (int c = 0; c < 3; c++) {
        double d0 = before["dLdMissL2"][c];
        EXPECT_NEAR(m.data["dLdMissL2"][c], 1.1 * d0, 1e-12);
        EXPECT_NEAR(m.data["dLdMissL3"][c] - before["dLdMissL3"][c], 0.1 * d0, 1e-12);
        EXPECT_NEAR(loadComponentSum(m, c), m.data["dLdMissL2"][c] + m.data["iLdMissL2"][c], 1e-12) << c;
        EXPECT_NEAR(m.data["CastoutL2"][c], 1.1 * before["CastoutL2"][c], 1e-12);
        EXPECT_NEAR(m.data["CastoutL3"][c], 1.02 * before["CastoutL3"][c], 1e-12);
        EXPECT_EQ(m.data["StHitL2Mx"][c], before["StHitL2Mx"][c]);
        EXPECT_EQ(m.data["dLdMissHitL3Mx"][c], before["dLdMissHitL3Mx"][c]);
    }
    // adj changes data alone; orig has to stay as read, or the reports would have nothing to
    // compare with.
    EXPECT_EQ(m.orig, before);
}

TEST_F(MissRateAdjustTest, TargetsUseColumnZeroDeltas)
{
    MMRfile m = load(consistentRows());
    auto before = m.data;
    m.adj(0, 0, 0, 0, 0, nullptr, -1, 0, 0, 0.01, 0); // store target below column 0: nothing
    EXPECT_EQ(m.data, before);
    // The last four arguments are targets for column 0, with 0 for none. 0.08 against 0.10 gives a
    // delta of 0.02, and that amount, not the ratio, is taken from every column: 0.2 becomes 0.18
    // and 0.3 becomes 0.28. HitL3 gives up the same 0.02.
    m.adj(0, 0, 0, 0, 0, nullptr, -1, 0.08, 0, 0, 0);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(before["dLdMissL2"][c] - m.data["dLdMissL2"][c], 0.02, 1e-12) << c;
        EXPECT_NEAR(before["dLdHitL3"][c] - m.data["dLdHitL3"][c], 0.02, 1e-12) << c;
    }
}

TEST_F(MissRateAdjustTest, CellFromZeroShowsInfInBothReports)
{
    Rows rows = consistentRows();
    for (auto &r : rows)
        if (r.first == "CastoutL2mod") r.second = {0, 0, 0};
    MMRfile m = load(rows);
    // A report column of 0 selects the form for one column, with old value, new value and ratio.
    // The last target raises CastoutL2mod from 0 to 0.01, which has no finite ratio, and leaves
    // CastoutL2 at 0.04.
    std::string col = captureFile([&](FILE *f) { m.adj(0, 0, 0, 0, 0, f, 0, 0, 0, 0, 0.01); });
    EXPECT_NE(col.find("MMR Adjustment changes for index 1 (col 0)\n"
                       "Field                       MMR val   Adj val   delta\n"),
              std::string::npos)
        << col;
    EXPECT_NE(col.find("CastoutL2mod               0.000000  0.010000   inf.\n"), std::string::npos) << col;
    EXPECT_NE(col.find("CastoutL2                  0.040000  0.040000  1.0000\n"), std::string::npos) << col;
    // The summary is asked for after adj has returned. All three columns show inf. because the
    // delta found in column 0 is added to each.
    std::string sum = captureFile([&](FILE *f) { m.summarizeChanges(f); });
    EXPECT_NE(sum.find("CastoutL2mod            inf.  inf.  inf.\n"), std::string::npos) << sum;
}

TEST_F(MissRateAdjustTest, ZeroDivisorsLeaveGroupsFinite)
{
    Rows rows = consistentRows();
    // The dLd and store rows become zero while iLd keeps its values, so a share taken of a dLd or
    // store total would divide by zero without a guard.
    for (auto &r : rows)
        if (r.first.rfind("dLd", 0) == 0 || r.first.rfind("St", 0) == 0) r.second = {0, 0, 0};
    MMRfile m = load(rows);
    m.adj(0.1, 0, 0.1, 0, 0, nullptr, -1, 0, 0, 0, 0);
    for (auto &r : m.data)
        for (double v : r.second)
            EXPECT_TRUE(std::isfinite(v)) << r.first;
    EXPECT_EQ(m.data["dLdMissHitL2Sx"], (std::vector<double>{0, 0, 0}));
}

Rows oldNamingRows(double drift)
{
    // Ten load components per kind summing to the kind's total, 16 store components to StMissL2.
    Rows rows = {{"dLdMissL2", {0.1}},        {"iLdMissL2", {0.02}},      {"StMissL2", {0.05}},
                 {"CastoutL2", {0.04}},       {"CastoutL3", {0.01}},      {"dLdMissHitL2Sx", {0.01}},
                 {"iLdMissHitL2Sx", {0.002}}, {"StMissHitL2Sh", {0.005}}, {"dLdMissHitL3Sh", {0.01}},
                 {"iLdMissHitL3Sh", {0.002}}, {"StMissHitL3Sh", {0.005}}};
    // drift touches the MissHitChipL2 rows only. With 1.0, ten dLd rows of 0.01 make 0.1; with 3.0
    // they make 0.09 + 0.03 = 0.12 against the same total, too far apart to reconcile.
    for (std::string k : {"dLd", "iLd"}) {
        double unit = k == "dLd" ? 0.01 : 0.002;
        for (const char *t : {"MissHitL2M", "MissHitL2T", "HitL3", "MissHitL3M", "MissHitL3T", "Mem"})
            rows.push_back({k + t, {unit}});
        rows.push_back({k + "MissHitChipL2", {unit * drift}});
        rows.push_back({k + "MissHitChipL3", {unit}});
    }
    // With StMissHitL2Sh and StMissHitL3Sh above, these eight rows make 10 x 0.005 = 0.05, the
    // value of StMissL2.
    for (const char *t : {"StMissHitL2M", "StMissHitL2T", "StHitL3Mx", "StHitL3DClaim", "StHitL3BGkill",
                          "StMissHitL3M", "StMissHitL3T", "StMem"})
        rows.push_back({t, {0.005}});
    return rows;
}

TEST_F(MissRateAdjustTest, Adj2)
{
    MMRfile m = load(oldNamingRows(1.0), "1");
    auto before = m.data;
    std::string report = captureFile([&](FILE *f) { m.adj2(1, 1, 1, 1, f, -1); });
    for (auto &r : before)
        for (size_t c = 0; c < r.second.size(); c++)
            EXPECT_NEAR(m.data[r.first][c], r.second[c], 1e-15) << r.first;
    EXPECT_EQ(report.rfind("MMRfile::adj2(adjL2inv=1.000,adjL3hit=1.000,adjL3inv=1.000,adjMem=1.000)\n", 0),
              0u);
    EXPECT_EQ(m.getvec("dLdMissHitL2Sh"), nullptr); // written back under the name present

    // MissHitL2Sx, MissHitL2M, MissHitL2T and MissHitChipL2 hold 0.01 each for dLd, so doubling
    // them adds 0.04 to the 0.1 of dLdMissL2.
    m.adj2(2, 1, 1, 1, nullptr, -1);
    EXPECT_NEAR(m.data["dLdMissL2"][0], 0.14, 1e-12); // four L2 interventions doubled
    EXPECT_NEAR(m.data["dLdMissHitL2M"][0], 0.02, 1e-12);

    MMRfile bad = load(oldNamingRows(3.0), "1");
    bad.adj2(1, 1, 1, 1, nullptr, -1);
    EXPECT_EQ(bad.error, "MMRfile::adj2 : Reconcile of L2 Ld miss components failed (1)");
}
} // namespace
