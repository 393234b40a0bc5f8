// Agent registration on the chip bus: limits and their messages, the missing data handler, the
// name cut, and which agents are snooped.
#include <gtest/gtest.h>

#include <string>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/bus_stats.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "runtime/fast_malloc.h"
#include "support/test_machine.h"

namespace
{

// Checks what the chip bus does when agents are registered, first past its configured limits and
// then within them. The limit cases register one agent too many in a death test and match the
// message. The traffic case registers four agents, sends a single request from a kernel job and
// counts the handler calls in each Unit. A handler gets its Unit back as the first argument and
// finds its own response slot through the agent pointer, so registration has to fill that pointer
// before the kernel runs.
struct Unit {
    int snoops = 0, cresps = 0;
    uint32_t answer = RESP_NULL;
    BusAgent *agent = nullptr;
};
void on_snoop(void *unit, BusTrans *trans)
{
    Unit *u = static_cast<Unit *>(unit);
    u->snoops++;
    // BusTrans_resp yields an assignable slot picked by bus and agent number, so a unit writes its
    // own answer and leaves the others alone.
    BusTrans_resp(trans, u->agent->bus, u->agent->number) = u->answer;
}
void on_cresp(void *unit, BusTrans *)
{
    static_cast<Unit *>(unit)->cresps++;
}
void on_data(void *, BusTrans *, uint32_t) {}

class BusRegisterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        bus = Bus_new(&m.machine, 0, 0, 0x10000, 2, 1, 0);
    }
    void TearDown() override { Bus_free(bus); }
    TestMachine m{"busreg", 1};
    BusModel *bus = nullptr;
};

using Register = int (*)(BusModel *, void *, const char *, int, int, BusAgent **, BusSnoopFunc, int,
                         BusCrespFunc, int, BusDataFunc, int, BusDoneFunc);

TEST_F(BusRegisterTest, LimitsAndTheirMessages)
{
    struct Case {
        Register reg;
        int allowed; // configured: cores 2, l3cs 1, l4cs 0, ious 3, mcs 1, nmps 0, sports 1
        const char *message;
    };
    const Case cases[] = {
        {Bus_register_core, 2,
         "Bus_register_core: registering too many cores on bus\\. Use\n    quarn config bus cores <number>\n "
         " to "
         "set the number of cores attached to a bus\\.\n  The current value is 2\\."},
        {Bus_register_l3c, 1,
         "Bus_register_l3c: registering too many l3c on bus\\. Use\n    quarn config bus l3cs"},
        {Bus_register_l4c, 0,
         "Bus_register_l4c: registering too many l4c on bus\\..*The current value is 0\\."},
        {Bus_register_iou, 3, "Bus_register_ious: registering too many ious on bus\\."},
        {Bus_register_mu, 1, "Bus_register_mcs: registering too many mcs\\."},
        {Bus_register_nmp, 0, "Bus_register_nmp: registering too many NMPs\\."},
        {Bus_register_sport, 1, "Bus_register_sport: registering too many smp ports\\."},
        {Bus_register_hub, 1, "Bus_register_sport: registering too many smp ports\\."},
    };
    // The inner loop runs one past the allowance: for cores i is 0, 1, 2 and the third call dies,
    // for the l4cs the first one does. EXPECT_DEATH runs its block in a child process, so these
    // registrations do not pile up on the parent's bus. Output goes to stderr because that is the
    // text the macro matches.
    for (const Case &k : cases) {
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                for (int i = 0; i <= k.allowed; i++)
                    k.reg(bus, nullptr, "a", 1, 1, nullptr, nullptr, 0, nullptr, 0, on_data, 0, nullptr);
            },
            k.message);
    }
    // No core is registered in this process yet, so the limit of 2 is not reached and the missing
    // data handler is what ends the call.
    EXPECT_DEATH((Quarn_Output_File = stderr, Bus_register_core(bus, nullptr, "a", 1, 1, nullptr, nullptr, 0,
                                                                nullptr, 0, nullptr, 0, nullptr)),
                 "Bus_register: data_func is NULL\\.");
    // The hub's port counts against the SMP ports.
    Bus_register_hub(bus, nullptr, "hub", 1, 1, nullptr, nullptr, 0, nullptr, 0, on_data, 0, nullptr);
    // The hub was registered outside a death test, so it stays on the bus and holds the one SMP
    // place. Already the first SMP port is one too many.
    EXPECT_DEATH((Quarn_Output_File = stderr, Bus_register_sport(bus, nullptr, "sp", 1, 1, nullptr, nullptr,
                                                                 0, nullptr, 0, on_data, 0, nullptr)),
                 "too many smp ports");
}

struct Driver {
    BusModel *bus;
    BusAgent *requester;
};
void send_one(void *argument)
{
    Driver *r = static_cast<Driver *>(argument);
    BusTrans *trans = static_cast<BusTrans *>(FastMalloc_Get(r->bus->busTransPool));
    trans->bus = r->bus;
    trans->refs = 1;
    trans->breq = BREQ_RWITM;
    trans->flags = BUS_REQ_CHIP_SCOPE; // the SMP port would carry a wider one to other chips
    trans->addr = 0x100;
    trans->size = 128;
    trans->agent = r->requester->number;
    trans->start = 0;
    port_send_ptr(r->requester->cmd_port, nullptr, trans);
}

TEST_F(BusRegisterTest, NamesAndWhoIsSnooped)
{
    Unit requester, snooper, silent, port;
    const std::string long_name(40, 'n');
    Bus_register_core(bus, &requester, long_name.c_str(), 1, 1, &requester.agent, on_snoop, 0, on_cresp, 0,
                      on_data, 0, nullptr);
    // The 40-character name is kept as its first 31 characters.
    EXPECT_EQ(std::string(requester.agent->name), long_name.substr(0, 31));
    Bus_register_core(bus, &snooper, "L2", 1, 1, &snooper.agent, on_snoop, 0, on_cresp, 0, on_data, 0,
                      nullptr);
    // With null snoop and combined-response handlers this agent has nothing to call, and the
    // request below has to complete all the same.
    Bus_register_l3c(bus, &silent, "L3", 1, 1, &silent.agent, nullptr, 0, nullptr, 0, on_data, 0, nullptr);
    Bus_register_sport(bus, &port, "SP", 1, 1, &port.agent, on_snoop, 0, on_cresp, 0, on_data, 0, nullptr);
    port.answer = RESP_RTY_RWITM; // would force a retry if it were snooped

    Driver run{bus, requester.agent};
    // The job gets a pointer to a local, which holds because tsim_run finishes the work before the
    // test returns.
    job_new(m.machine.tsim, "driver", send_one, &run);
    uint32_t stop = 0;
    tsim_run(m.machine.tsim, &stop);
    EXPECT_EQ(snooper.snoops, 1);
    EXPECT_EQ(snooper.cresps, 1);
    EXPECT_EQ(requester.snoops, 1); // the requester snoops its own request
    EXPECT_EQ(requester.cresps, 1);
    // The port did register both handlers; the chip-scope flag set in send_one is what keeps the
    // request from it.
    EXPECT_EQ(port.snoops, 0);
    EXPECT_EQ(port.cresps, 0);
    EXPECT_EQ(bus->bus_stats->req[BREQ_RWITM][0], 1u);
}

} // namespace
