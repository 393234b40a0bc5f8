// The timing models' tables that the script tests cannot reach in every state: the bus status by
// the machine's mode, and the trace model's "vuxo" table of its settings.
#include <string>

#include "command_fixture.h"
#include "fabric/hooks/bus_commands.h"
#include "processor/records/generic_machine.h"
#include "trace/hooks/traffic_commands.h"
#include "trace/vuxo_model.h"

namespace
{

// Checks the text that two per-machine command tables give back for a state the test sets itself.
// The fixture defines a machine through the command language and copies the global vuxo settings,
// which it puts back afterwards. Each test first attaches the table it needs to the machine's own
// table, then writes the mode or the settings directly and compares the answers.
class ModelTablesTest : public CommandLanguageTest
{
  protected:
    void SetUp() override
    {
        CommandLanguageTest::SetUp();
        ok("define machine myrrin alpha");
        machine = Find_Machine_By_Name("alpha");
        ASSERT_NE(machine, nullptr);
        saved = vuxoGlobalConfig;
    }
    void TearDown() override
    {
        vuxoGlobalConfig = saved;
        CommandLanguageTest::TearDown();
    }
    GenericMachine *machine = nullptr;
    vuxoGlobalConfig_s saved;
};

TEST_F(ModelTablesTest, BusStatusFollowsTheMode)
{
    connect_subtable(machine->command_table, "bus", Bus_build_cmd_table(nullptr), 0, nullptr);
    const int32_t mode = machine->mode;
    struct Case {
        int32_t mode;
        const char *text;
    } cases[] = {{MODE_SIMPLE, "Bus off"}, {MODE_WARMUP, "Bus on"}, {MODE_CYCLE, "Bus on"}};
    for (const Case &c : cases) {
        machine->mode = c.mode;
        EXPECT_EQ(ok("alpha bus display status"), c.text) << c.mode;
    }
    // The machine's own mode goes back before TearDown runs, so the rest of the fixture never sees
    // a mode forced by the loop.
    machine->mode = mode;
}

TEST_F(ModelTablesTest, VuxoSettings)
{
    connect_subtable(machine->command_table, "vuxo", Vuxoz_build_cmd_table(nullptr), 0, nullptr);
    vuxoGlobalConfig.format = VUXO_FORMAT_TEXT;
    vuxoGlobalConfig.type = VUXO_TYPE_L2C;
    vuxoGlobalConfig.loads = 2;
    vuxoGlobalConfig.stores = 8;
    vuxoGlobalConfig.ncs = 3;
    // Shown in decimal: 0xff reads back as mask 255.
    vuxoGlobalConfig.opmask = 0xff;
    vuxoGlobalConfig.start = 5;
    struct Case {
        const char *word, *text;
    } cases[] = {
        {"format", "Vuxoz format is text"},
        {"type", "Vuxoz type is l2c"},
        {"loads", "Set vuxo loads to 2"},
        {"stores", "Set vuxo stores to 8"},
        {"ncs", "Set vuxo uncacheables to 3"},
        {"opmask", "Only processing vuxo commands in mask 255\n"},
        {"start", "Starting vuxo processing at 5 steps\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ok(std::string("alpha vuxo display ") + c.word), c.text);
    // Leading zeros do not make the number octal: 0012 is 12, not 10.
    EXPECT_EQ(ok("alpha vuxo set steps 0012"), "Stepping vuxo processing 12 steps\n");
    EXPECT_EQ(vuxoGlobalConfig.steps, 12u);
    // Hexadecimal, negative, non-numeric and too large input (99999999999 is beyond 32 bits) is
    // refused, and steps keeps the 12 set before.
    for (const char *bad : {"0x10", "-1", "many", "99999999999"}) {
        EXPECT_EQ(fails(std::string("alpha vuxo set steps ") + bad),
                  std::string("Bad decimal number ") + bad);
        EXPECT_EQ(vuxoGlobalConfig.steps, 12u);
    }
    EXPECT_EQ(ok("alpha vuxo display steps"), "Stepping vuxo processing 12 steps\n");
}

} // namespace
