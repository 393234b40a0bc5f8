// Statistics boxes: open entries and their exits, the derived figures of the elapsed times, the
// report and the time-weighted count of the items inside.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cache/shared/stat_box.h"
#include "cache_fixture.h"

namespace
{

TEST(StatBoxDeathTest, EveryEntryAtATickNeedsItsOwnExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CurrentMachine current(0);
    stat_box *box = stat_box_alloc("two");
    stat_box_enter(box, 5);
    stat_box_enter(box, 5);
    stat_box_exit(box, 5, 8);
    stat_box_exit(box, 5, 9);
    EXPECT_TRUE(box->open.empty());
    EXPECT_EQ(box->counts->entries(), 2);
    EXPECT_EQ(box->counts->exits(), 2);
    EXPECT_EQ(box->counts->final(), 0);
    EXPECT_EQ(box->counts->max(), 2u);
    EXPECT_EQ(box->times->cnt(), 2);
    EXPECT_FATAL(stat_box_exit(box, 5, 10), "stat_box not entered at 5t or multiple exit calls.");
    EXPECT_FATAL(stat_box_exit(box, 7, 10), "stat_box not entered at 7t or multiple exit calls.");
    stat_box_free(box);
}

TEST(StatBox, DerivedFiguresOfTheElapsedTimes)
{
    stat_time_tbl one;
    one.record(4.0);
    EXPECT_EQ(one.mean(), 4.0);
    EXPECT_EQ(one.var(), 0.0);
    EXPECT_EQ(one.stddev(), 0.0);
    EXPECT_EQ(one.cv(), 0.0);

    // Equal observations whose squares do not add up exactly still have no spread.
    stat_time_tbl same;
    for (int i = 0; i < 5; i++)
        same.record(0.7);
    EXPECT_EQ(same.var(), 0.0);
    EXPECT_EQ(same.stddev(), 0.0);

    stat_time_tbl none;
    EXPECT_EQ(none.mean(), 0.0);
    EXPECT_TRUE(std::isnan(none.cv()));
}

TEST(StatBox, ReportOfThreeObservations)
{
    CurrentMachine current(0);
    stat_box *box = stat_box_alloc("lat");
    int32_t id = box->id;
    for (uint64_t t : {1, 2, 3}) {
        stat_box_enter(box, 100);
        stat_box_exit(box, 100, 100 + t);
    }
    testing::internal::CaptureStdout();
    stat_box_report(box);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BOX " + std::to_string(id) +
                  ": lat\n"
                  "      statistics on elapsed times\n\n"
                  "      minimum         1.000000          mean                    2.000000\n"
                  "      maximum         3.000000          variance                1.000000\n"
                  "      range           2.000000          standard deviation      1.000000\n"
                  "      observations           3          coefficient of var      0.500000\n");

    // Ids count up; the name is the box's own copy; a reset clears the figures, not open entries.
    stat_box *next = stat_box_alloc(nullptr);
    EXPECT_EQ(next->id, id + 1);
    EXPECT_STREQ(stat_box_name(next), "def");
    std::string name = "renamed";
    stat_box_set_name(next, name.c_str());
    name[0] = 'X';
    EXPECT_STREQ(stat_box_name(next), "renamed");
    stat_box_enter(box, 200);
    stat_box_reset(box);
    EXPECT_EQ(box->times->cnt(), 0);
    EXPECT_EQ(box->counts->entries(), 0);
    EXPECT_EQ(box->open.count(200), 1u);
    stat_box_free(next);
    stat_box_free(box);
    stat_box_free(nullptr);
}

// Two items inside for 10 ticks and none for the next 10: one item on average over 20 ticks.
TEST(StatBox, TimeWeightedCountOfTheItemsInside)
{
    CurrentMachine current(0);
    stat_box box("inside");
    box.enter(0);
    box.enter(0);
    box.exit(0, 10);
    box.exit(0, 10);
    current.set_now(20);
    EXPECT_DOUBLE_EQ(box.counts->mean(), 1.0);
    // After a reset at tick 20 the count starts from there.
    box.reset();
    box.enter(20);
    box.exit(20, 30);
    current.set_now(40);
    EXPECT_DOUBLE_EQ(box.counts->mean(), 0.5);
}

} // namespace
