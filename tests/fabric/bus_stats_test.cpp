// Bus statistics report: an idle record, the per-request lines, fully retried requests, volume
// hidden for claims, repeated printing, per-agent retries; and the sentinel's age limit.
#include <gtest/gtest.h>

#include <string>

#include "fabric/bus_stats.h"
#include "support/sink_capture.h"

namespace
{

std::string print(const BusStats &s, uint64_t clock, const BusStatsAgents *agents = nullptr)
{
    SinkCapture sink;
    Bus_stats_print_record(&s, clock, agents);
    return sink.text();
}

TEST(BusStats, Report)
{
    BusStats s;
    Bus_stats_clear(&s);
    EXPECT_NE(print(s, 2).find("Never used"), std::string::npos);

    // One of the 4 reads is retried, which leaves 3 successes. Snoop time is averaged over
    // requests, 40 / 2 / 4 = 5.00, but arbitration over successes, 12 / 2 / 3 = 2.00.
    s.req[BREQ_READ][BUS_STAT_REQUESTS] = 4;
    s.req[BREQ_READ][BUS_STAT_RETRIES] = 1;
    s.req[BREQ_READ][BUS_STAT_BYTES] = 3 * 128 * 8; // 3 KB
    s.req[BREQ_READ][BUS_STAT_SNOOP] = 40;
    s.req[BREQ_READ][BUS_STAT_ARB] = 12;
    s.req[BREQ_READ][BUS_STAT_TOTAL] = 61; // 30 whole cycles over 3 successes
    // Both claims are retried, so there is no success to divide by and the averages must print as
    // 0.00. The 4096 bytes must show as 0 KB.
    s.req[BREQ_DCLAIM][BUS_STAT_REQUESTS] = 2;
    s.req[BREQ_DCLAIM][BUS_STAT_RETRIES] = 2;
    s.req[BREQ_DCLAIM][BUS_STAT_BYTES] = 4096;
    s.req[BREQ_DCLAIM][BUS_STAT_ARB] = 8;
    s.agent_retries[1] = 3; // core 1
    s.agent_retries[5] = 2; // the first SMP port (after 4 cores and 1 controller)
    BusStatsAgents agents{4, 0, 0, 1, 0, 1, 1, 0};
    std::string text = print(s, 2, &agents);
    for (const char *line :
         {"READs:", "3 KB", "Successes:", "3", "snoop cycles: 5.00", "arb cycles:   2.00",
          "total cycles: 10.00", "PAAM", "Cancels", "External requests: 0", "CORE-1: 3", "SMP-Port-0: 2"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Searching from the claim block onwards keeps figures in the READ block from satisfying these
    // checks.
    size_t claim = text.find("DCLAIMs:");
    ASSERT_NE(claim, std::string::npos);
    std::string rest = text.substr(claim);
    EXPECT_NE(rest.find("0 KB"), std::string::npos);
    EXPECT_NE(rest.find("arb cycles:   0.00"), std::string::npos);
    EXPECT_NE(rest.find("total cycles: 0.00"), std::string::npos);
    EXPECT_EQ(text.find("CORE-0"), std::string::npos);
    // Printing must leave the record as it was, so a second report is identical.
    EXPECT_EQ(print(s, 2, &agents), text);

    // Adding the same record twice to a cleared sum doubles it, for requests and agent retries
    // alike.
    BusStats sum;
    Bus_stats_clear(&sum);
    Bus_stats_add(&sum, &s);
    Bus_stats_add(&sum, &s);
    EXPECT_EQ(sum.req[BREQ_READ][BUS_STAT_REQUESTS], 8u);
    EXPECT_EQ(sum.agent_retries[5], 4u);
}

TEST(BusStats, SentinelLimitDoesNotWrap)
{
    EXPECT_EQ(Bus_sentinel_limit(2), 2000000u);
    // 5000 * 1000000 does not fit in 32 bits, so the product has to be formed in 64.
    EXPECT_EQ(Bus_sentinel_limit(5000), 5000000000ull);
    EXPECT_EQ(Bus_sentinel_limit(0), 0u);
}

} // namespace
