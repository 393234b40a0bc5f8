// The probability traffic model's rate file and request gaps.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "cache/cache_fixture.h"
#include "trace/prbb_model.h"

namespace
{
TEST(PrbbRates, RowsMatchAnySubstringWithoutCaseAndColumnsCountFromZero)
{
    std::ofstream("r.mmr") << "# LdMissL2 without a value\n"
                              "dLdMissL2 = 1.0, 2.0, 4.0\n"
                              "StMissL2 =  0.5,\n"
                              "xstmissl2 = 9, 8, 7\n"
                              "LdMem 3.0\n";
    prbbGlobalConfig.mmr_file = "r.mmr";
    const struct {
        const char *row;
        int column;
        double rate;
    } cases[] = {
        {"LdMissL2", 2, 0.04}, // the first line holding the row, its third value
        {"ldmissl2", 0, 0.01}, // case does not matter
        {"StMissL2", 2, 0.07}, // a line that ends first hands over to the next matching line
        {"LdMissL2", 5, 0.04}, // beyond the values: the last number read
        {"LdMem", 0, 0.0},     // no "=": skipped, nothing read
        {"NoSuchRow", 0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(prbb_read_rate(c.row, c.column), c.rate) << c.row << " " << c.column;
}

TEST(PrbbRates, MissingFileIsAFatalInternalError)
{
    prbbGlobalConfig.mmr_file = "nothere.mmr";
    EXPECT_FATAL(prbb_read_rate("LdMissL2", 0), "Couldn't open MMR file: nothere.mmr");
}

TEST(PrbbGaps, ExponentialGapsSaturateWithoutTraffic)
{
    EXPECT_EQ(prbb_gap(1.0, 0.5), 0u);
    EXPECT_EQ(prbb_gap(std::exp(-1.0), 0.5), 2u);
    EXPECT_EQ(prbb_gap(std::exp(-3.0), 0.06), 50u);
    EXPECT_EQ(prbb_gap(0.0, 0.5), 0xffffffffu);
    EXPECT_EQ(prbb_gap(0.5, 0.0), 0xffffffffu);
    EXPECT_EQ(prbb_gap(1e-300, 1e-9), 0xffffffffu);
}
} // namespace
