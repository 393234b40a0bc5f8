// The bus reports on a built bus: configuration print by mode, statistics of an idle and a used
// bus (requests, retries, per-agent retries, release figures), reset.
#include <gtest/gtest.h>

#include <string>

#include "fabric/bus.h"
#include "fabric/bus_config.h"
#include "fabric/bus_stats.h"
#include "processor/records/generic_machine.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"

namespace
{

// Captures the printed bus reports and searches them for expected text. The statistics are
// followed through three states of one bus: idle, with figures written in by hand, and after a
// reset.
class BusReportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        bus = Bus_new(&m.machine, 0, 0, 0x10000, 4, 1, 0);
    }
    void TearDown() override { Bus_free(bus); }
    // Prints into a capture that lasts for this one call, so a result holds a single report and
    // two results can be compared.
    std::string stats()
    {
        SinkCapture sink;
        Bus_stats_print(nullptr, &m.machine, 0, 1);
        return sink.text();
    }
    TestMachine m{"busreport", 1};
    BusModel *bus = nullptr;
};

TEST_F(BusReportTest, ConfigurationByMode)
{
    m.machine.mode = MODE_SIMPLE;
    {
        // The block ends this capture before the next print is captured, so the texts of the two
        // modes are checked apart.
        SinkCapture sink;
        Bus_config_print(nullptr, &m.machine);
        EXPECT_NE(sink.text().find(":::Bus was turned off:::"), std::string::npos);
        EXPECT_EQ(sink.text().find("Bus-0"), std::string::npos);
    }
    m.machine.mode = MODE_FULL;
    SinkCapture sink;
    Bus_config_print(nullptr, &m.machine);
    std::string text = sink.text();
    for (const char *part : {":::Bus-0 configuration:::", "-----------------------------", " Type", "x-bar",
                             " Frequency", "1/2"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(BusReportTest, IdleUsedAndReset)
{
    EXPECT_EQ(Bus_alive_trans(bus), 0);
    std::string idle = stats();
    EXPECT_NE(idle.find("******Start of bus statistics******"), std::string::npos) << idle;
    EXPECT_NE(idle.find("Bus-summary"), std::string::npos) << idle;
    EXPECT_NE(idle.find("Never used"), std::string::npos) << idle;

    // The counters are written directly, with no traffic: 2048 bytes have to come out as "2 KB",
    // and entry 2 of agent_retries as "CORE-2: 1".
    bus->bus_stats->req[BREQ_RWITM][BUS_STAT_REQUESTS] = 2;
    bus->bus_stats->req[BREQ_RWITM][BUS_STAT_RETRIES] = 1;
    bus->bus_stats->req[BREQ_RWITM][BUS_STAT_BYTES] = 2048; // booked by the releases
    bus->bus_stats->req[BREQ_RWITM][BUS_STAT_TOTAL] = 200;
    bus->bus_stats->agent_retries[2] = 1;
    std::string used = stats();
    for (const char *part : {"RWITMs:", "2 KB", "Successes:", "Retries:", "CORE-2: 1", "PAAM", "Cancels"})
        EXPECT_NE(used.find(part), std::string::npos) << part << "\n" << used;
    EXPECT_EQ(used.find("Never used"), std::string::npos);
    // Printing must not change the figures, so a second report reads the same.
    EXPECT_EQ(stats(), used);

    Bus_stats_reset(nullptr, &m.machine);
    EXPECT_NE(stats().find("Never used"), std::string::npos);
    // Looks at the record itself, since the report alone would not show that the byte count went
    // back to zero.
    EXPECT_EQ(bus->bus_stats->req[BREQ_RWITM][BUS_STAT_BYTES], 0u);
}

} // namespace
