// The AFU control register: the enable/reset sequence from each state, the process-element path
// from RESET, the job controls sent to the AFU with their busy loop, and the class differences.
#include <gtest/gtest.h>

#include <string>

#include "accel/kepl_trace.h"
#include "accel_fixture.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// Writes the AFU control register at privileged-2 offset 0x90 of unit 1, then checks the state
// bits it leaves and the job control it posts. A posted job control first waits in the slice's
// event record; the recorder shows its code and address only after afu_runs() lets the stub take
// it. The job address comes from PSL_WED_An at offset 0xA0, so tests write that register before
// the control write. To begin in a given state, a test stores the state bits through cntl(),
// bypassing the write path.
constexpr uint64_t E = 0x1000000000000000ULL, RA = 0x0100000000000000ULL;
constexpr uint64_t RS_RESETTING = 0x0400000000000000ULL, RS_RESET = 0x0800000000000000ULL;
// The same register bits denote the same state in both enable-status forms. 0x4000000000000000 is
// 1 when the top two bits are read and 2 when the top three are read; 0x8000000000000000 is 2 and
// 4.
constexpr uint64_t ES_STARTING = 0x4000000000000000ULL, ES_ENABLED = 0x8000000000000000ULL;
constexpr uint64_t TFC_RESTART = 0x0000000100000000ULL;

class AfuControl : public ::testing::Test
{
  protected:
    void SetUp() override { start(1); }
    void TearDown() override { Start_The_Simulation(); }
    // A failed ASSERT leaves only this helper, with unit and event still null. It still counts as
    // a fatal failure of SetUp, so the test body does not run.
    void start(int32_t type)
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create());
        ASSERT_TRUE(m.attach(0, type));
        unit = m.unit(1);
        event = unit->afu[0]->event;
        // The switch is global and some tests here leave it at 1, so every test starts from the
        // two-bit form.
        kepl_vemo_spec_012_es = 0;
    }
    // Returns a reference so that tests can set ES and RS, which a write through the window takes
    // only from the state machine.
    uint64_t &cntl() { return unit->p2[0].AFU_Cntl_An; }
    void write(uint64_t value) { ASSERT_TRUE(m.p2_write(0x90, value)); }
    // Lets the stub take the job control waiting in the record.
    void afu_runs() { unit->afu[0]->check_incoming_events(); }
    AccelMachine m;
    KEPL *unit = nullptr;
    AFU_EVENT *event = nullptr;
};

TEST_F(AfuControl, ResetFromIdle)
{
    m.p2_write(0xA0, 0x2000);
    m.p2_write(0x78, TFC_RESTART);
    // RA rises while the state is IDLE, which is a transition. It therefore clears the restart bit
    // set just before and posts job control 0x80.
    write(RA);
    EXPECT_EQ(m.p2(0x90), RS_RESETTING) << "RS 1, RA cleared";
    EXPECT_EQ(unit->p2[0].PSL_TFC_An, 0u);
    EXPECT_EQ(event->job_valid, 1u);
    EXPECT_EQ(unit->afu[0]->job_control_sent, 1u);
    afu_runs();
    EXPECT_EQ(m.recorder(0)->last_job_code, 0x80u);
    EXPECT_EQ(m.recorder(0)->last_job_address, 0x2000u);
}

TEST_F(AfuControl, StartFromIdleInBothEnableStatusForms)
{
    for (int es012 : {0, 1}) {
        kepl_vemo_spec_012_es = es012;
        // Back to IDLE for the second form. The afu_runs() of the previous round has already
        // emptied the event record, so the new start is posted at once.
        cntl() = 0;
        m.p2_write(0xA0, 0x1000);
        m.p2_write(0x78, TFC_RESTART);
        write(E);
        // E (0x1000000000000000) plus STARTING (0x4000000000000000). The sum does not depend on
        // the switch, because both forms place STARTING on the same bit.
        EXPECT_EQ(m.p2(0x90), 0x5000000000000000u) << es012;
        EXPECT_EQ(unit->p2[0].PSL_TFC_An, 0u);
        afu_runs();
        EXPECT_EQ(m.recorder(0)->last_job_code, 0x90u);
        EXPECT_EQ(m.recorder(0)->last_job_address, 0x1000u);
    }
}

TEST_F(AfuControl, WritesThatChangeNothing)
{
    write(E);
    afu_runs();
    const uint32_t sent = m.recorder(0)->job_controls;
    // Written after the first start, whose transition would have cleared it, so that any further
    // transition would show up as a zero register.
    m.p2_write(0x78, TFC_RESTART);
    write(E); // E stays 1: no rising edge
    EXPECT_EQ(cntl(), E | ES_STARTING);
    EXPECT_EQ(event->job_valid, 0u);
    EXPECT_EQ(unit->p2[0].PSL_TFC_An, TFC_RESTART) << "no transition: PSL_TFC_An is kept";
    write(0); // STARTING without RA: only E is stored
    EXPECT_EQ(cntl(), ES_STARTING);
    afu_runs();
    EXPECT_EQ(m.recorder(0)->job_controls, sent);
    // Bits other than E and RA are never taken from the written value.
    cntl() = 0;
    // 0xCE sets bits of both status fields but leaves E (0x10) and RA (0x01) clear, so an IDLE
    // register must stay zero.
    write(0xCE00000000000000ULL);
    EXPECT_EQ(cntl(), 0u);
}

TEST_F(AfuControl, RaAndERisingTogetherInIdleOnlyReset)
{
    write(RA | E);
    // The reset wins, but E is stored all the same. Only one job control, 0x80, is sent and no
    // start follows it.
    EXPECT_EQ(cntl(), E | RS_RESETTING);
    afu_runs();
    EXPECT_EQ(m.recorder(0)->job_controls, 1u);
    EXPECT_EQ(m.recorder(0)->last_job_code, 0x80u);
}

TEST_F(AfuControl, ResettingOnlyStoresTheBits)
{
    cntl() = RS_RESETTING;
    m.p2_write(0x78, TFC_RESTART);
    write(RA | E);
    // RA stays set here, whereas a reset that is really started clears it.
    EXPECT_EQ(cntl(), RS_RESETTING | RA | E);
    EXPECT_EQ(event->job_valid, 0u);
    EXPECT_EQ(unit->p2[0].PSL_TFC_An, TFC_RESTART);
}

TEST_F(AfuControl, ResetStartsWithoutAProcessElementWhenSpapIsNotValid)
{
    cntl() = RS_RESET;
    m.p2_write(0xA0, 0x3000);
    write(E);
    EXPECT_EQ(cntl(), E | ES_STARTING);
    afu_runs();
    EXPECT_EQ(m.recorder(0)->last_job_code, 0x90u);
    EXPECT_EQ(m.recorder(0)->last_job_address, 0x3000u);
}

TEST_F(AfuControl, ResetFetchesTheProcessElementOfADedicatedSlice)
{
    const uint64_t area = 0x60000;
    // Numbers the 32-bit words of the element: word n holds 0x2000 + n, so a register's value
    // tells which words it was loaded from.
    for (uint32_t i = 0; i < 16; i++)
        m.store(area + 8 * i, ((uint64_t)(0x2000 + 2 * i) << 32) | (0x2000 + 2 * i + 1));
    m.p1_write(0x10088, area | 0x0F0 | 1); // SIZE 15, V
    m.p1_write(0x100A0, 1ULL << 32);       // PM 1: dedicated
    // A stale work element, which the fetch has to replace before the start is sent.
    m.p2_write(0xA0, 0x1111);
    cntl() = RS_RESET;
    write(E);
    EXPECT_EQ(cntl(), E | ES_STARTING);
    // Words 29 and 30, which lie in two different doublewords: 14 holds words 28 and 29, 15 holds
    // words 30 and 31.
    const uint64_t wed = ((uint64_t)0x201D << 32) | 0x201E;
    EXPECT_EQ(unit->p2[0].PSL_WED_An, wed);
    EXPECT_EQ(unit->p1[0].PSL_SR_An, ((uint64_t)0x2000 << 32) | 0x2001);
    afu_runs();
    EXPECT_EQ(m.recorder(0)->last_job_code, 0x90u);
    EXPECT_EQ(m.recorder(0)->last_job_address, wed) << "the start carries the new work element";
}

TEST_F(AfuControl, FailedProcessElementFetchResetsTheAfu)
{
    m.p1_write(0x10088, 0x30000000 | 0x0F0 | 1); // no memory there
    m.p1_write(0x100A0, 2ULL << 32);
    m.p2_write(0xA0, 0x1111);
    cntl() = RS_RESET;
    write(E);
    // The failed fetch turns the start into a reset. E stays stored, and the job control carries
    // address 0 instead of the 0x1111 in PSL_WED_An.
    EXPECT_EQ(cntl(), E | RS_RESETTING);
    EXPECT_EQ(unit->p2[0].PSL_DAR_An, 0x30000000u);
    afu_runs();
    EXPECT_EQ(m.recorder(0)->last_job_code, 0x80u);
    EXPECT_EQ(m.recorder(0)->last_job_address, 0u);
}

TEST_F(AfuControl, ResetFromStartingAndEnabled)
{
    for (uint64_t state : {ES_STARTING, ES_ENABLED}) {
        cntl() = state;
        m.p2_write(0xA0, 0x4000);
        m.p2_write(0x78, TFC_RESTART);
        write(RA);
        EXPECT_EQ(cntl(), RS_RESETTING) << std::hex << state;
        EXPECT_EQ(unit->p2[0].PSL_TFC_An, 0u);
        afu_runs();
        EXPECT_EQ(m.recorder(0)->last_job_code, 0x80u);
        EXPECT_EQ(m.recorder(0)->last_job_address, 0x4000u);
        write(0);
    }
    // ENABLED in the three-bit form is ES 4.
    kepl_vemo_spec_012_es = 1;
    cntl() = 0x8000000000000000ULL;
    write(RA);
    EXPECT_EQ(cntl(), RS_RESETTING);
}

TEST_F(AfuControl, BusyRecordLetsTheAfuRunUntilItTakesTheEarlierJobControl)
{
    psl_job_control(event, 0x42, 7); // an earlier job control still waits
    // Taken before the write, so that a higher count afterwards proves the AFU was run from inside
    // the register write.
    const uint32_t checks = m.recorder(0)->checks;
    write(E);
    EXPECT_GT(m.recorder(0)->checks, checks);
    EXPECT_EQ(m.recorder(0)->last_job_code, 0x42u) << "the stub took the earlier one";
    EXPECT_EQ(event->job_valid, 1u);
    EXPECT_EQ(event->job_code, 0x90u) << "the new one waits in the record";
}

TEST(AfuStates, EnableStatusOfEachStateInBothForms)
{
    SwitchGuard switches;
    // ES values 0..7 that denote each state, without and with the 0.12 switch.
    struct Case {
        int state;
        uint64_t es2;
        uint64_t es3;
    } cases[] = {{IDLE, 0, 0}, {RESETTING, 0, 0}, {RESET, 0, 0}, {STARTING, 1, 2}, {ENABLED, 2, 4}};
    for (int es012 : {0, 1}) {
        kepl_vemo_spec_012_es = es012;
        // IDLE, RESETTING and RESET share ES 0, so ES_check alone cannot tell them apart. Trying
        // all eight values also shows that the two-bit form rejects 4 to 7.
        for (const Case &c : cases)
            for (uint64_t es = 0; es < 8; es++)
                EXPECT_EQ(KEPL::ES_check(c.state, es), es == (es012 ? c.es3 : c.es2) ? 1 : 0)
                    << c.state << " " << es << " " << es012;
        // Numbers that denote no state give 0 even for ES 0, which three real states accept.
        EXPECT_EQ(KEPL::ES_check(5, 0), 0);
        EXPECT_EQ(KEPL::ES_check(-1, 0), 0);
    }
}

TEST(AfuControlClasses, MemoryCopyClassHasNoResettingTrace)
{
    for (int32_t type : {1, 2}) {
        AccelMachine m;
        ASSERT_TRUE(m.create());
        ASSERT_TRUE(m.attach(0, type));
        // In RESETTING a write only stores bits, so both classes must end with the same register
        // and differ only in their trace.
        m.unit(1)->p2[0].AFU_Cntl_An = RS_RESETTING;
        SinkCapture sink;
        DebugLevel mmio(KEPL_DBG_MMIO, 1);
        ASSERT_TRUE(m.p2_write(0x90, E));
        EXPECT_EQ(m.unit(1)->p2[0].AFU_Cntl_An, RS_RESETTING | E);
        const bool traced = sink.text().find("AFU CNTL - State: RESETTING: ES:0 RS:1") != std::string::npos;
        EXPECT_EQ(traced, type == 1) << sink.text();
        EXPECT_EQ(sink.text().find("KEPL MC asked to write priv2") != std::string::npos, type == 2);
    }
}

TEST(AfuControlClasses, SocketSliceUpdatesRoomAndNeverWaitsForAMissingAfu)
{
    AccelMachine m;
    ASSERT_TRUE(m.create());
    char host[] = "localhost";
    {
        SinkCapture sink;
        ASSERT_EQ(kepl_connect(m.chip, 0, 500000000, host, 1), 0);
        Start_The_Simulation();
    }
    KEPL *unit = m.unit(1);
    AFU_EVENT *event = unit->afu[0]->event;
    m.p2_write(0xA0, 0x5000);
    ASSERT_TRUE(m.p2_write(0x90, RA));
    EXPECT_EQ(event->aux1_change, 1u);
    EXPECT_EQ(event->room, 64u) << "PSL_RXCTL_An gives no room: 64";
    EXPECT_EQ(event->job_code, 0x80u);
    EXPECT_EQ(unit->p2[0].AFU_Cntl_An, RS_RESETTING);

    // A second job control while nothing can take the first ends with an error, not a hang.
    unit->p2[0].AFU_Cntl_An = 0;
    SinkCapture sink;
    ASSERT_TRUE(m.p2_write(0x90, E));
    EXPECT_NE(sink.text().find("FATAL ERROR: KEPL: AFU0 has no model to take job control 0x90"),
              std::string::npos)
        << sink.text();
    // The reset posted first is still in the record; the start that could not be delivered did not
    // overwrite it.
    EXPECT_EQ(event->job_code, 0x80u);
    Start_The_Simulation();
}

} // namespace
