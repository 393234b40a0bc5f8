// The programmable AFU attached to a slice: its creation, and programs it fetches, decodes and
// executes through the service layer of a whole machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/kepl_trace.h"
#include "accel/quezil_afu/psl.h"
#include "accel_fixture.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// Runs small machine-code programs on a simulated AFU and checks their effect on memory, the
// instruction trace and the slice's status register. The fixture builds a machine with an attached
// slice. Each of its tests stores a program in memory, lets start() describe and launch it, runs
// ticks, then reads results back. The creation test uses its own machine and calls the AFU's
// interface check directly.
constexpr uint64_t E = 0x1000000000000000ULL;
constexpr uint64_t AFU_GO_OFFSET = 0x2000020;

class QuezilRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the tests can use the machine
        // without checking it again.
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create(1));
        ASSERT_TRUE(m.attach(0, 1));
        unit = m.unit(1);
    }
    void TearDown() override { Start_The_Simulation(); }
    // Big-endian instruction words from the address on.
    void program(uint64_t address, const std::vector<uint32_t> &words)
    {
        // Words go out in pairs, the first in the high half so that it gets the lower address. An
        // odd count is padded: seven words make four stores, the last with a zero low half.
        for (size_t i = 0; i < words.size(); i += 2) {
            const uint64_t second = i + 1 < words.size() ? words[i + 1] : 0;
            m.store(address + 4 * i, (uint64_t)words[i] << 32 | second);
        }
    }
    // A descriptor list at 0x3000 of one entry, the slice enabled and AFU_GO written.
    void start(uint64_t entry, uint64_t length)
    {
        m.store(0x3000, entry);
        m.store(0x3008, length);
        // The list and its address go in before the enable, and ticks run before AFU_GO so that
        // the slice has time to become enabled.
        ASSERT_TRUE(m.p2_write(0xA0, 0x3000));
        ASSERT_TRUE(m.p2_write(0x90, E));
        m.run_ticks(1000);
        ASSERT_TRUE(m.p2_write(AFU_GO_OFFSET, 0));
    }

    AccelMachine m;
    KEPL *unit = nullptr;
};

TEST_F(QuezilRun, AProgramStoresItsResultAndStops)
{
    DebugLevel instructions(AFU_DBG_INSTRUCTIONS, 1);
    SinkCapture sink;
    // r3 = 5, r4 = r3 + 7 = 12, r5 = 0x6000, then r4 is stored at r5: hence the 0x0000000C below.
    program(0x4000, {0x38600005, 0x38830007, 0x38A06000, 0x90850000, 0x7C0004AC, 0x00000100});
    m.store(0x6000, 0xFFFFFFFFFFFFFFFFULL);
    start(0x4000, 24);
    m.run_ticks(200000);
    EXPECT_EQ(m.load(0x6000) >> 32, 0x0000000Cu);
    EXPECT_EQ(m.load(0x6000) & 0xFFFFFFFF, 0xFFFFFFFFu) << "only the word is written";
    const std::string text = sink.text();
    EXPECT_NE(text.find("AFX-0 Addr:\t0x0000000000004000:\taddi\tr3,r0,0x0005"), std::string::npos) << text;
    EXPECT_NE(text.find("AFX-0 Addr:\t0x000000000000400C:\tstw\tr4,0x0000(r5)\tTag:"), std::string::npos)
        << text;
    EXPECT_NE(text.find("AFX-0 Addr:\t0x0000000000004014:\tstop"), std::string::npos) << text;
}

TEST_F(QuezilRun, LoadAndReserveThenStoreConditionalIncrementsAWord)
{
    // addi r4,0,0x6000; lwarx r5,0,r4; addi r5,r5,1; stwcx. r5,0,r4; lwz r6,0(r4); sync; stop
    program(0x4000, {0x38806000, 0x7CA02028, 0x38A50001, 0x7CA0212D, 0x80C40000, 0x7C0004AC, 0x00000100});
    m.store(0x6000, 41ULL << 32);
    start(0x4000, 28);
    m.run_ticks(400000);
    // The program has no retry branch, so 42 also shows that the reservation held until the store.
    EXPECT_EQ(m.load(0x6000) >> 32, 42u);
}

TEST_F(QuezilRun, TheSliceResetsTheAfuAfterItsStop)
{
    program(0x4000, {0x00000100});
    start(0x4000, 4);
    EXPECT_EQ(m.p2(0x90), 0x9000000000000000u) << "ENABLED";
    m.run_ticks(200000);
    // Bit 60, written by start(), is set in both values; the top bit has cleared and bit 59 is now
    // set.
    EXPECT_EQ(m.p2(0x90), 0x1800000000000000u) << "done moved the slice through RESETTING to RESET";
    QuezilAFU *afu = m.quezil(0);
    ASSERT_NE(afu, nullptr);
    EXPECT_EQ(reg_get_uint64(afu->IAR), 0u) << "the reset restored the registers";
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
}

TEST(QuezilCreate, NamesSliceChecksAndTheFirstDoneReport)
{
    AccelMachine m;
    ASSERT_NE(m.machine, nullptr);
    ASSERT_TRUE(m.create(4));
    {
        SinkCapture sink;
        EXPECT_EQ(QuezilAFU::create(m.chip, nullptr, 4, 500000000), nullptr);
        EXPECT_NE(sink.text().find("AFU slice # must be [0-3]"), std::string::npos) << sink.text();
    }
    DebugLevel afu_category(AFU_DBG, 1);
    SinkCapture sink;
    ASSERT_TRUE(m.attach(2));
    EXPECT_NE(sink.text().find("Attached QUEZIL_AFU:2"), std::string::npos) << sink.text();
    QuezilAFU *afu = m.quezil(2);
    ASSERT_NE(afu, nullptr);
    EXPECT_STREQ(afu->name, "QUEZIL_AFU:2");
    ASSERT_NE(afu->job, nullptr);
    EXPECT_STREQ(job_name(afu->job), "QUEZIL_AFU:2");
    ASSERT_NE(afu->domain, nullptr);
    EXPECT_STREQ(afu->domain->name, "QUEZIL_AFU:2");

    // Construction leaves done pending: the first pass reports running 0, done 1.
    AFU_EVENT *event = m.unit(1)->afu[2]->event;
    afu->check_psl_interface();
    // The 9s can't pass for a reported 0 or 1, so outputs left unwritten would fail the checks.
    uint32_t running = 9, done = 9, ack, yield, tb, par, lat;
    uint64_t error;
    ASSERT_EQ(psl_get_aux2_change(event, &running, &done, &ack, &error, &yield, &tb, &par, &lat),
              PSL_SUCCESS);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(done, 1u);
    // There is no fixture here, so the test makes the call that QuezilRun leaves to TearDown.
    Start_The_Simulation();
}

} // namespace
