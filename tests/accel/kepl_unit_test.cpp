// The attach unit: creation and naming, the two-unit limit, the lock time-out, the switches from
// the processor options, slice placement and refusals, the windows' access check, the dump, the
// debug level and the event-check job's rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "accel/kepl_trace.h"
#include "accel_fixture.h"
#include "kernel/hooks/domain_ticks.h"
#include "memory/memory_bus.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// The lookup goes by full region name, so it can show both that a created unit registered its
// windows and that a refused one left none behind.
bool mapped(MCM *chip, const char *name)
{
    return MemMap_SearchByName(chip->mbus->memory_map, name) != nullptr;
}

// The steps build on one machine: the first create gives unit 1, the second unit 2, and the third
// attempt has to fail without disturbing either.
TEST(KeplUnit, CreationLimitsSlicesNamesUnitsAndRefusesAThird)
{
    AccelMachine m;
    ASSERT_TRUE(m.create(6));
    KEPL *first = m.unit(1);
    ASSERT_NE(first, nullptr);
    // Six slices were asked for and four are reported: a larger request is cut to four, not
    // refused.
    EXPECT_EQ(kepl_get_slices(first), 4);
    EXPECT_EQ(kepl_get_p1_base(first), P1_BASE);
    EXPECT_EQ(kepl_get_p2_base(first), P2_BASE);
    EXPECT_EQ(kepl_get_afudesc_base(first), 0u);
    EXPECT_STREQ(first->name, "KEPL1");
    EXPECT_EQ(first->unit_number, 1);
    EXPECT_TRUE(mapped(m.chip, "KEPL1_p1"));
    EXPECT_TRUE(mapped(m.chip, "KEPL1_p2"));
    // The end address is inclusive, so a p2 window of 0x10000000 bytes ends at its base plus
    // 0xFFFFFFF.
    EXPECT_EQ(MemMap_EndByName(m.chip->mbus->memory_map, "KEPL1_p2"), P2_BASE + 0xFFFFFFF);

    ASSERT_TRUE(m.create(2));
    EXPECT_STREQ(m.unit(2)->name, "KEPL2");
    EXPECT_EQ(m.unit(2)->unit_number, 2);
    EXPECT_TRUE(mapped(m.chip, "KEPL2_p1"));

    SinkCapture sink;
    // This calls kepl_create directly, with bases that differ from unit 1's, so the refusal comes
    // from the number of units and not from a clash with that unit's windows. The refusal is a
    // return value of 0.
    EXPECT_EQ(kepl_create(m.chip, 0x3FB000000000ULL, 0x3FA000000000ULL, 1), 0);
    EXPECT_NE(sink.text().find("FATAL ERROR: KEPL: max of two subsystems are supported"), std::string::npos)
        << sink.text();
    EXPECT_EQ(m.unit(1), first);
    // Neither the next unit number nor -1, which a failed search for a free place could yield, may
    // appear in a window name.
    EXPECT_FALSE(mapped(m.chip, "KEPL3_p1"));
    EXPECT_FALSE(mapped(m.chip, "KEPL-1_p1"));
    // The provoked fatal error stops the simulation, and this clears the stop so that it does not
    // carry over into later work.
    Start_The_Simulation();
}

TEST(KeplUnit, NamesCarryTheChipOnMachinesOfSeveralChips)
{
    AccelMachine m([](BuiltMachine &b) { b.set("number_of_MCMs", "2"); });
    ASSERT_NE(m.machine, nullptr);
    ASSERT_TRUE(m.create());
    // The chip's part of the name is left open: the test asks that the plain name is not used and
    // that the last six characters are ":KEPL1".
    const std::string name = m.unit(1)->name;
    EXPECT_NE(name, "KEPL1");
    EXPECT_EQ(name.substr(name.size() - 6), ":KEPL1");
}

// Three sources are tried from weakest to strongest: the configuration gives 502, a property set
// on the machine gives 77, and the environment gives 1000. The value is read after a create, so
// each block builds a new machine and unit.
TEST(KeplUnit, LockTimeoutFromPropertyAndEnvironment)
{
    {
        AccelMachine m; // the Ervik configuration's value
        ASSERT_TRUE(m.create());
        EXPECT_EQ(kepl_get_max_lock_timeout(m.unit(1)), 502);
    }
    {
        AccelMachine m([](BuiltMachine &b) { b.set("processor/KEPL_lock_timeout", "77"); });
        ASSERT_TRUE(m.create());
        EXPECT_EQ(kepl_get_max_lock_timeout(m.unit(1)), 77);
    }
    // The property stays at 77 in the next block, so a result of 1000 shows that the environment
    // wins over it.
    setenv("KEPL_lock_timeout", "1000", 1);
    {
        AccelMachine m([](BuiltMachine &b) { b.set("processor/KEPL_lock_timeout", "77"); });
        ASSERT_TRUE(m.create());
        EXPECT_EQ(kepl_get_max_lock_timeout(m.unit(1)), 1000);
    }
    // The environment belongs to the whole test process; left set, it would override the time-out
    // in later tests too.
    unsetenv("KEPL_lock_timeout");
}

TEST(KeplUnit, SwitchesFollowTheProcessorOptions)
{
    {
        AccelMachine m;
        // The switches are globals that outlive a machine. Three of them start here at the
        // opposite of what is expected, so the zeros below can only come from the create call
        // writing them, not from leftover state.
        kepl_enable_new_features = 1;
        kepl_sste_kyx_format = kepl_vemo_spec_011 = kepl_vemo_spec_012_es = 1;
        ASSERT_TRUE(m.create());
        EXPECT_EQ(kepl_enable_new_features, 1);
        EXPECT_EQ(kepl_sste_kyx_format, 0);
        EXPECT_EQ(kepl_vemo_spec_011, 0);
        EXPECT_EQ(kepl_vemo_spec_012_es, 0);
    }
    // Setting every option to TRUE does not turn every switch on: DISABLE_NEW_FEATURES is inverted
    // and leaves kepl_enable_new_features at 0, while the format and spec options give 1.
    AccelMachine m([](BuiltMachine &b) {
        for (const char *name : {"DISABLE_NEW_FEATURES", "REMOVE_RESETTING_STATE_IN_PSL083_SPEC",
                                 "SSTE_KYX_FORMAT", "VEMO_SPEC_011", "VEMO_SPEC_012_ES"})
            b.set((std::string("processor_option/KEPL_") + name).c_str(), "TRUE");
    });
    SinkCapture sink;
    {
        // The trace category is raised just around the create call, since the texts checked below
        // are written during creation.
        DebugLevel on(KEPL_DBG, 1);
        ASSERT_TRUE(m.create());
    }
    EXPECT_EQ(kepl_enable_new_features, 0);
    EXPECT_EQ(kepl_sste_kyx_format, 1);
    EXPECT_EQ(kepl_vemo_spec_011, 1);
    EXPECT_EQ(kepl_vemo_spec_012_es, 1);
    const std::string all = sink.text();
    for (const char *text :
         {"Created KEPL p1:0x00003FE000000000 p2:0x00003FF000000000 slices:4",
          "Removing Resetting state from AFU Control Flow - see PSL 083 Fig 11-7",
          "Setting Storage Segment Table format to KYX type per VEMO spec. 0.08.",
          "Enabling VEMO Spec. 0.11 changes. ", "Enabling VEMO Spec. 0.12 AFU_CNTL[ES] changes. "})
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    EXPECT_EQ(all.find("Enabling new KEPL Features"), std::string::npos) << all;
}

TEST(KeplSlices, FirstAfuGoesToUnitOneAndEveryLaterOneToUnitTwo)
{
    AccelMachine m;
    ASSERT_TRUE(m.create(2));
    ASSERT_TRUE(m.attach(0));
    // current_afu follows the latest successful attach to the unit.
    EXPECT_EQ(m.unit(1)->current_afu, m.unit(1)->afu[0]);
    EXPECT_EQ(m.unit(1)->afu[0]->unit_number, 1);
    EXPECT_NE(m.recorder(0), nullptr);
    EXPECT_NE(m.unit(1)->afu[0]->job, nullptr);

    SinkCapture sink;
    // Unit 1 has two slices and slice 1 is free, yet the attach fails: after the first AFU,
    // placement goes to unit 2, which does not exist at this point.
    EXPECT_FALSE(m.attach(1));
    EXPECT_NE(sink.text().find("FATAL ERROR: 1st KEPL is preconfigured for mcm; 2nd has not been created"),
              std::string::npos)
        << sink.text();
    EXPECT_EQ(m.unit(1)->afu[1], nullptr);
    Start_The_Simulation();

    ASSERT_TRUE(m.create(2));
    // The second argument is the AFU type; type 2 produces the KEPL_DedMemcopyAFU that the cast
    // below looks for. The slice number is kept, so the AFU lands in entry 1 of unit 2 and entry 1
    // of unit 1 stays empty.
    ASSERT_TRUE(m.attach(1, 2));
    EXPECT_EQ(m.unit(1)->afu[1], nullptr);
    ASSERT_NE(m.unit(2)->afu[1], nullptr);
    EXPECT_NE(dynamic_cast<KEPL_DedMemcopyAFU *>(m.unit(2)->afu[1]), nullptr);
    EXPECT_EQ(m.unit(2)->afu[1]->unit_number, 2);
    // Slice 0 of unit 1 is never reached again: a third AFU names slice 0 and lands in unit 2.
    ASSERT_TRUE(m.attach(0));
    EXPECT_NE(m.unit(2)->afu[0], nullptr);
    EXPECT_EQ(m.unit(2)->current_afu, m.unit(2)->afu[0]);
}

TEST(KeplSlices, RefusalsLeaveTheUnitAsItWas)
{
    AccelMachine m;
    SinkCapture sink;
    EXPECT_FALSE(m.attach(0));
    EXPECT_NE(sink.text().find("FATAL ERROR: No KEPL created for this mcm yet"), std::string::npos);
    ASSERT_TRUE(m.create(2));
    // With two slices the legal numbers are 0 and 1, so 2 is the first one too high. The bad types
    // use the legal slice 0, which leaves the type as the one reason for refusal.
    struct Case {
        int32_t slice;
        int32_t type;
        const char *message;
    } cases[] = {
        {2, 1, "AFU slice 2 is not legal, only 2 slices available"},
        {-1, 2, "is not legal, only 2 slices available"}, // negative slices never index the table
        {0, 3, "Invalid AFU type specified - KEPL not attached"},
        {0, 0, "Invalid AFU type specified - KEPL not attached"},
    };
    for (const Case &c : cases) {
        Start_The_Simulation();
        // A new capture for every case keeps a message from an earlier case from satisfying the
        // search.
        SinkCapture one;
        EXPECT_FALSE(m.attach(c.slice, c.type)) << c.message;
        EXPECT_NE(one.text().find(c.message), std::string::npos) << one.text();
        EXPECT_EQ(m.unit(1)->current_afu, nullptr) << c.message;
    }
    EXPECT_EQ(m.unit(1)->afu[0], nullptr);
    EXPECT_EQ(m.unit(1)->afu[1], nullptr);
    Start_The_Simulation();
}

TEST(KeplSlices, FailedConnectionKeepsTheSliceEnteredWithoutAJob)
{
    AccelMachine m;
    ASSERT_TRUE(m.create(2));
    SinkCapture sink;
    // A local array will do as the host name because this connection fails and the slice does not
    // keep the pointer, as the null host below confirms.
    char host[] = "localhost";
    // The test relies on nothing listening on port 1 of the local machine.
    EXPECT_EQ(kepl_connect(m.chip, 0, 500000000, host, 1), 0);
    EXPECT_NE(sink.text().find("FATAL ERROR: KEPL: could not connect to server socket"), std::string::npos);
    // The slice is entered in the table although the call returned 0, so a non-null entry does not
    // mean a working connection; the missing job tells the two apart.
    auto *slice = dynamic_cast<KEPL_SocketMemCpyDedAFU *>(m.unit(1)->afu[0]);
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(m.unit(1)->current_afu, slice);
    EXPECT_EQ(slice->job, nullptr);
    EXPECT_TRUE(slice->uses_socket());
    EXPECT_EQ(slice->host, nullptr) << "the caller keeps the host name of a failed connection";
    Start_The_Simulation();
}

// A slice that counts what reaches it.
class CountingAFU : public KEPL_AFU
{
  public:
    using KEPL_AFU::KEPL_AFU;
    int check_incoming_events() override { return 1; }
    void check_interface() override { checks++; }
    // The fixed result 0x1234 differs from the 0 the test puts in beforehand, so seeing it proves
    // that the value came through this slice. Offset and length are kept to show that they arrive
    // unchanged.
    bool priv1_mmio_read(PA_offset offset, RegValue *value, int length) override
    {
        reads++;
        last_offset = offset;
        last_length = length;
        *value = 0x1234;
        return true;
    }
    int checks = 0;
    int reads = 0;
    uint64_t last_offset = 0;
    int last_length = 0;
};

TEST(KeplWindows, AccessCheckAdmitsAlignedWordsAndDoublewordsOnly)
{
    AccelMachine m;
    ASSERT_TRUE(m.create());
    // The starting value is non-zero so that a read of 0 must have been written by the access and
    // cannot be what was there before.
    uint64_t value = 0xBAD;
    // No slice yet: nothing serves the windows, reads give 0 and writes are ignored.
    EXPECT_TRUE(m.p1_read(0x10000, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(m.p2_write(0xA0, 5));

    // Constructing the slice is enough to enter it in unit 1; no attach call is needed, and the
    // unit pointer is set on return.
    CountingAFU *afu = new CountingAFU(m.chip, 0);
    ASSERT_EQ(afu->unit, m.unit(1));
    // A length of 4 needs an offset divisible by 4, and a length of 8 one divisible by 8. So
    // 0x10004 passes with 4 but fails with 8, 0x10002 fails with 4, and lengths 1, 2 and 16 fail
    // on the length alone.
    struct Case {
        uint64_t offset;
        int length;
        bool reaches;
    } cases[] = {
        {0x10000, 8, true},  {0x10004, 4, true},  {0x10008, 4, true},  {0x10004, 8, false},
        {0x10000, 2, false}, {0x10002, 4, false}, {0x10001, 1, false}, {0x10000, 16, false},
    };
    for (const Case &c : cases) {
        const int before = afu->reads;
        value = 0;
        EXPECT_EQ(m.p1_read(c.offset, &value, c.length), c.reaches)
            << std::hex << c.offset << " " << c.length;
        EXPECT_EQ(afu->reads - before, c.reaches ? 1 : 0);
        if (c.reaches) {
            EXPECT_EQ(afu->last_offset, c.offset);
            EXPECT_EQ(afu->last_length, c.length);
            EXPECT_EQ(value, 0x1234u);
        }
    }
}

TEST(KeplDump, PrintsAllSlicesOneSliceOrRefusesAnIllegalOne)
{
    AccelMachine m;
    {
        SinkCapture sink;
        kepl_dump(m.chip, 0);
        EXPECT_NE(sink.text().find("FATAL ERROR: No KEPL created for this mcm yet"), std::string::npos);
        Start_The_Simulation();
    }
    ASSERT_TRUE(m.create(2));
    KEPL *unit = m.unit(1);
    // Lock state is written straight into the unit, so the dump can be checked without running a
    // lock sequence.
    unit->lock_flags[1] = 1;
    unit->lock_count = 37;
    // Slice 0 and negative numbers list all slices. The Y stands in the column of the slice whose
    // flag is set: under the 1 in the full list, and moved left when slice 1 is printed by itself.
    struct Case {
        int32_t slice;
        const char *text;
    } cases[] = {
        {0, "        0 1 \nLocked:   Y (37)\n"},
        {-3, "        0 1 \nLocked:   Y (37)\n"},
        {1, "        1 \nLocked: Y (37)\n"},
        {2, "FATAL ERROR: AFU slice 2 is not legal, only 2 slices available\n"},
    };
    for (const Case &c : cases) {
        SinkCapture sink;
        kepl_dump(m.chip, c.slice);
        // The whole text is compared, so spacing and line ends count as part of the dump's format.
        EXPECT_EQ(sink.text(), c.text) << c.slice;
        Start_The_Simulation();
    }
}

TEST(KeplDebug, LevelReachesTheCurrentModelOfEachUnit)
{
    AccelMachine m;
    {
        SinkCapture sink;
        kepl_debug(m.chip, 3);
        EXPECT_NE(sink.text().find("FATAL ERROR: KEPL AFU has not been setup for this mcm"),
                  std::string::npos);
        Start_The_Simulation();
    }
    ASSERT_TRUE(m.create());
    ASSERT_TRUE(m.create());
    EXPECT_EQ(kepl_debug(m.chip, 2), 0); // units without slices: nothing to set
    ASSERT_TRUE(m.attach(0));
    ASSERT_TRUE(m.attach(1));
    // One call has to reach both units: the first attach went to slice 0 of unit 1 and the second
    // to slice 1 of unit 2.
    kepl_debug(m.chip, 5);
    EXPECT_EQ(m.recorder(0, 1)->model->debug_level, 5u);
    EXPECT_EQ(m.recorder(1, 2)->model->debug_level, 5u);
}

TEST(KeplJob, EachSliceIsServicedOncePerAfuCycle)
{
    AccelMachine m;
    ASSERT_TRUE(m.create());
    CountingAFU *afu = new CountingAFU(m.chip, 0);
    ASSERT_NE(afu->unit, nullptr);
    // The constructor enters the slice in the unit; this call creates the periodic job, here for a
    // 250 MHz AFU clock.
    afu->init_tsim(m.chip, 0, 250000000);
    ASSERT_NE(afu->domain, nullptr);
    EXPECT_STREQ(afu->domain->name, "AFU0 event check");
    const uint64_t rate = m.machine->time_domains.tick_rate;
    // The division below must be exact, or the cut-off remainder would make the expected count
    // drift from the AFU clock.
    ASSERT_EQ(rate % 250000000, 0u) << "the tick rate includes the AFU clock";
    const uint64_t per_cycle = rate / 250000000;
    EXPECT_EQ(TD_ticks_per_cycle(afu->domain), per_cycle);
    // The extra half cycle keeps the end of the run away from a job edge. At a tick rate of 2 GHz,
    // for example, a cycle is 8 ticks and the run 804 ticks, which holds 100 checks.
    m.run_ticks(per_cycle * 100 + per_cycle / 2);
    EXPECT_EQ(afu->checks, 100);
}

} // namespace
