// The service step of a slice: read transfer sizes, one response per step, the lock time-out
// across slices, commands held across translation faults, the AFU's status signals through the
// AFU control states, the time base, and read and write-data errors.
#include <gtest/gtest.h>

#include "accel_fixture.h"
#include "afu_player.h"
#include "runtime/stop.h"

namespace kepl_service_test
{

namespace
{

constexpr uint32_t RESTART = 0x0001, READ_CL_NA = 0x0A00, READ_CL_LCK = 0x0A6B, WRITE_NA = 0x0D00;
constexpr uint64_t ES_ENABLED = 0x8000000000000000ULL;
using Responses = std::vector<std::pair<uint32_t, uint32_t>>;

class Service : public SliceTest
{
  protected:
    void SetUp() override
    {
        SliceTest::SetUp();
        for (uint64_t a = 0x1000; a < 0x1100; a += 8)
            m.store(a, 0x0101010101010101ULL * ((a - 0x1000) / 8 + 1));
    }
    void aux2(uint32_t running, uint32_t done, uint64_t error, uint32_t tb_request = 0)
    {
        ASSERT_EQ(psl_afu_aux2_change(afu->event, running, done, 0, error, 0, tb_request, 0, 1), PSL_SUCCESS);
    }
};

TEST_F(Service, ReadsMoveWholeLinesOfSixtyFourOrOneHundredTwentyEightBytes)
{
    for (uint32_t size : {8u, 16u}) {
        SCOPED_TRACE(size);
        memset(player->read_data, 0, sizeof player->read_data);
        player->command(READ_CL_NA, 5, 0x1038, size);
        player->steps(2);
        EXPECT_EQ(player->take(), (Responses{{5, 0}}));
        const uint32_t bytes = size == 8 ? 64 : 128;
        EXPECT_EQ(player->read_length, bytes);
        for (uint32_t i = 0; i < bytes; i++)
            ASSERT_EQ(player->read_data[i], i / 8 + 1) << i;
    }
}

TEST_F(Service, QueuedResponsesLeaveOnePerStepInOrder)
{
    player->command(RESTART, 1, 0, 0);
    kepl_take_command(afu, false);
    player->command(RESTART, 2, 0, 0);
    kepl_take_command(afu, false);
    player->steps(1);
    EXPECT_EQ(player->take(), (Responses{{1, 0}}));
    player->steps(1);
    EXPECT_EQ(player->take(), (Responses{{2, 0}}));
}

TEST_F(Service, LockTimeOutCountsTheStepsOfAllSlicesOfTheUnit)
{
    // Slices 0 and 1 of the second unit (every AFU after a chip's first goes there).
    ASSERT_TRUE(m.create(2));
    ASSERT_TRUE(m.attach(0, 1));
    ASSERT_TRUE(m.attach(1, 1));
    KEPL *second = m.unit(2);
    second->lock_timeout = 3;
    AfuPlayer a(second->afu[0]), b(second->afu[1]);
    a.command(READ_CL_LCK, 1, 0x1000, 64);
    a.steps(1);
    EXPECT_EQ(second->lock_count, 3u);
    EXPECT_TRUE(second->lock_flags[0]);
    EXPECT_EQ(kepl_store_locked, 1);
    b.steps(1);
    a.steps(1);
    EXPECT_TRUE(second->lock_flags[0]) << "two steps of the unit's slices";
    b.steps(1);
    EXPECT_FALSE(second->lock_flags[0]) << "broken after the third";
    EXPECT_EQ(second->lock_count, 0u);
    EXPECT_EQ(kepl_store_locked, 0);
}

TEST_F(Service, TranslationFaultHoldsTheCommandUntilContinueOrRestart)
{
    unit->p1[0].PSL_SR_An = 0x10; // relocation on, no valid segment table
    player->command(READ_CL_NA, 1, 0x1000, 64);
    player->steps(3);
    ASSERT_NE(afu->commands, nullptr);
    EXPECT_TRUE(afu->commands->hold_for_xlate);
    EXPECT_EQ(unit->p2[0].PSL_TFC_An, 0x200000000u);
    EXPECT_TRUE(player->take().empty());

    // Continue: address error for the held command; the next one proceeds.
    ASSERT_TRUE(m.p2_write(0x78, 0x400000000));
    unit->p1[0].PSL_SR_An = 0;
    player->command(READ_CL_NA, 2, 0x1000, 64);
    player->steps(4);
    EXPECT_EQ(player->take(), (Responses{{1, 1}, {2, 0}}));

    // Restart: the translation is tried again.
    unit->p1[0].PSL_SR_An = 0x10;
    player->command(READ_CL_NA, 3, 0x1000, 64);
    player->steps(2);
    EXPECT_TRUE(afu->commands && afu->commands->hold_for_xlate);
    unit->p1[0].PSL_SR_An = 0;
    ASSERT_TRUE(m.p2_write(0x78, 0x100000000));
    player->steps(3);
    EXPECT_EQ(player->take(), (Responses{{3, 0}}));
    EXPECT_EQ(unit->p2[0].PSL_TFC_An, 0u);
}

TEST_F(Service, StatusSignalsMoveTheControlStates)
{
    uint64_t &cntl = unit->p2[0].AFU_Cntl_An;
    // With the 0.12 switch, STARTING (ES 2) and running gives ES 4.
    kepl_vemo_spec_012_es = 1;
    cntl = 0x4000000000000000ULL;
    aux2(1, 0, 0);
    player->steps(1);
    EXPECT_EQ(cntl, 0x8000000000000000ULL);

    // A job error in ENABLED: AFU_ERR_An and PSL_DSISR_An bits, and no response this step.
    kepl_vemo_spec_012_es = 0;
    cntl = ES_ENABLED;
    player->command(RESTART, 7, 0, 0);
    kepl_take_command(afu, false);
    aux2(1, 0, 5);
    player->steps(1);
    EXPECT_EQ(unit->p2[0].AFU_ERR_An & 1, 1u);
    EXPECT_EQ(unit->p2[0].PSL_DSISR_An, 0x0400000000000000u);
    EXPECT_TRUE(player->take().empty());
    EXPECT_EQ(cntl, ES_ENABLED);
    player->steps(1);
    EXPECT_EQ(player->take(), (Responses{{7, 0}}));

    // Done without running: ENABLED -> RESETTING with a reset sent; done again: RESET.
    aux2(0, 1, 0);
    player->steps(1);
    EXPECT_EQ(cntl, 0x0400000000000000ULL);
    EXPECT_EQ(m.recorder(0)->last_job_code, 0u) << "the reset still waits in the record";
    EXPECT_EQ(afu->event->job_code, 0x80u);
    aux2(0, 1, 0);
    player->steps(1);
    EXPECT_EQ(cntl, 0x0800000000000000ULL);
}

TEST_F(Service, TimeBaseCountsRequestsWhileEnabled)
{
    unit->PSL_CONTROL = 1;
    for (int i = 0; i < 2; i++) {
        aux2(1, 0, 0, 1);
        player->steps(1);
    }
    EXPECT_EQ(unit->PSL_TIMEBASE, 2u);
    EXPECT_EQ(afu->event->job_code, 0x42u);
    EXPECT_EQ(afu->event->job_address, 2u);
    EXPECT_EQ(m.recorder(0)->last_job_address, 1u) << "the first was taken to make room";
    unit->PSL_CONTROL = 0;
    aux2(1, 0, 0, 1);
    player->steps(1);
    EXPECT_EQ(unit->PSL_TIMEBASE, 0u);
}

// A device of 64 bytes whose reads give 0: the line it starts has no memory behind its upper half.
int half_line_read(MMAPI_Access *, void *, uint64_t, uint64_t *value, int)
{
    *value = 0;
    return 1;
}
int half_line_write(MMAPI_Access *, void *, uint64_t, uint64_t, int)
{
    return 1;
}
void half_line_quit(void *) {}
MMAPIentry_s HALF_LINE = {MMAPI_VERSION,   nullptr, half_line_quit, half_line_read,
                          half_line_write, nullptr, nullptr,        nullptr};

TEST_F(Service, ReadErrorAnswersOnceWithoutOfferingData)
{
    constexpr uint64_t LINE = 0x7F0000000000ULL;
    static int instance;
    MemMap_Define(m.chip, "half_line", &HALF_LINE, LINE, LINE + 63, &instance);
    player->read_tag = 0xEE;
    player->command(READ_CL_NA, 4, LINE + 0x38, 16); // 128 bytes from the line; doubleword 8 fails
    player->steps(4);
    EXPECT_EQ(player->take(), (Responses{{4, 3}}));
    EXPECT_EQ(player->read_tag, 0xEEu) << "no buffer was offered";
    EXPECT_EQ(unit->p2[0].PSL_DSISR_An, 0x0800000000000000u);
    EXPECT_EQ(unit->p2[0].PSL_DAR_An, LINE + 8) << "the line plus the failing doubleword's index";
    EXPECT_EQ(afu->commands, nullptr);
}

TEST_F(Service, WritesAndCorruptWriteData)
{
    memset(player->write_data, 0x5A, sizeof player->write_data);
    player->command(WRITE_NA, 1, 0x1040, 16);
    player->steps(3);
    EXPECT_EQ(player->take(), (Responses{{1, 0}}));
    EXPECT_EQ(m.load(0x1040), 0x5A5A5A5A5A5A5A5AULL);
    EXPECT_EQ(m.load(0x1048), 0x5A5A5A5A5A5A5A5AULL);
    EXPECT_EQ(m.load(0x1050), 0x0B0B0B0B0B0B0B0BULL);

    // Write data whose parity is wrong is not written: one response 3.
    afu->event->par_enable = 1;
    player->command(WRITE_NA, 2, 0x1080, 8);
    afu->check_interface();
    ASSERT_TRUE(afu->event->buffer_read);
    uint8_t bad[2] = {0, 0};
    psl_afu_read_buffer_data(afu->event, 128, player->write_data, bad);
    afu->event->buffer_read = 0;
    player->steps(3);
    EXPECT_EQ(player->take(), (Responses{{2, 3}}));
    EXPECT_EQ(m.load(0x1080), 0x1111111111111111ULL);
    EXPECT_EQ(afu->commands, nullptr);
}

} // namespace

} // namespace kepl_service_test
