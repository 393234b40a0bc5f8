// The programmable AFU's MMIO registers, reached through the event record.
#include <gtest/gtest.h>

#include "afu_harness.h"
#include "runtime/debug.h"
#include "support/sink_capture.h"

namespace
{

using AfuMmio = AfuSignals;

// Offsets count 32-bit words, so a doubleword register takes two of them: GPR 31 sits at 0x040 + 2
// * 31 = 0x07E.
TEST_F(AfuMmio, TwoWordWritesAssembleARegisterAndALoneSecondWordIsDropped)
{
    write(0x040, 0x11223344, false);
    EXPECT_EQ(reg_get_uint64(afu->GPR[0]), 0u) << "waits for the second word";
    write(0x041, 0x55667788, false);
    EXPECT_EQ(read(0x040, true), 0x1122334455667788ULL);
    EXPECT_EQ(read(0x041, false), 0x55667788u);
    // No first word is waiting at this point, so the register must keep the value assembled
    // earlier.
    write(0x041, 0xAAAAAAAA, false);
    EXPECT_EQ(reg_get_uint64(afu->GPR[0]), 0x1122334455667788ULL);
    write(0x07E, 0x0123456789ABCDEFULL, true);
    EXPECT_EQ(reg_get_uint64(afu->GPR[31]), 0x0123456789ABCDEFULL);
    write(0x0FC, 0x0102030405060708ULL, true); // first half of VECTOR31
    write(0x0FE, 0x090A0B0C0D0E0F10ULL, true);
    // Byte 0 is the most significant byte of the first half and byte 15 the least significant of
    // the second.
    EXPECT_EQ(afu->VECTOR[31]->value[0], 0x01);
    EXPECT_EQ(afu->VECTOR[31]->value[15], 0x10);
    EXPECT_EQ(read(0x0FE, true), 0x090A0B0C0D0E0F10ULL);
}

TEST_F(AfuMmio, UnalignedReadIsAnErrorAndMissingRegistersReadZero)
{
    write(0x040, 0x12345678, false);
    write(0x041, 0x9ABCDEF0, false);
    // The old level is put back by hand further down. The checks in between are EXPECTs, which do
    // not leave the test, so that line is still reached after a failure.
    const int saved = debug_state[46];
    debug_state[46] = 1;
    SinkCapture sink;
    EXPECT_EQ(read(0x041, true), 0u);
    EXPECT_NE(sink.text().find("Illegal MMIO read of 8 bytes to unaligned offset 0x41"), std::string::npos);
    EXPECT_EQ(read(0x00B, false), 0u);
    EXPECT_EQ(read(0x00A, true), 0u);
    write(0x00B, 5, false);
    EXPECT_NE(sink.text().find("ROM_Load_Address register not implemented!"), std::string::npos);
    EXPECT_EQ(read(0x4000, true), 0u);
    EXPECT_NE(sink.text().find("MMIO access to unsupported offset 0x4000"), std::string::npos);
    debug_state[46] = saved;
    // The descriptor area reaches the same map.
    ASSERT_EQ(psl_mmio_read(&record, 1, 0x040, 1), 0);
    afu->check_psl_interface();
    // The read helper passes 0 as the last argument of psl_mmio_read, so this request is made by
    // hand with 1. The expected value is the two words written at the start.
    EXPECT_EQ(record.mmio_rdata, 0x123456789ABCDEF0ULL);
}

TEST_F(AfuMmio, StatusWritesClearSetBitsAndNeverSetTheRunBits)
{
    // Bit 63 is the least significant, so bits 60, 61 and 63 make STATUS 0x8 + 0x4 + 0x1 = 0xD
    // before the first write.
    for (uint32_t bit : {60u, 61u, 63u})
        reg_set_bit(afu->STATUS, bit, 0);
    write(0x010, 0x4, true); // bit 61
    EXPECT_EQ(reg_get_uint64(afu->STATUS), 0x8u) << "61 cleared, 60 kept, 63 gone";
    write(0x010, 0x800, true); // bit 52
    EXPECT_EQ(reg_get_uint64(afu->STATUS), 0x808u) << "52 takes the data";
    // Bit 52 is 0 in this data, so it drops from 0x808, while the ones for 62 and 63 have no
    // effect and 0x8 remains.
    write(0x010, 0x3, true);
    EXPECT_EQ(reg_get_uint64(afu->STATUS), 0x8u) << "52 takes the data; 62 and 63 are not writable";
}

TEST_F(AfuMmio, GoStartsFetchingControlPausesAndStops)
{
    afu->decode_state = DECODE_HALT;
    reg_set_uint64(afu->PRNG_SEED, 7);
    write(0x008, 0, true);
    EXPECT_EQ(afu->decode_state, DECODE_WED);
    EXPECT_EQ(reg_get_uint64(afu->AFU_GO), 1u);
    EXPECT_EQ(reg_get_bit(afu->STATUS, 63), 1);
    // The first number drawn after AFU_GO must equal the first one after srand(7). This also fails
    // if anything calls rand() in between, so no step may be added there that does.
    const int after_go = rand();
    srand(7);
    EXPECT_EQ(after_go, rand()) << "AFU_GO seeds with PRNG_SEED";

    write(0x004, 0x2, true); // bit 62 alone
    EXPECT_EQ(reg_get_bit(afu->STATUS, 62), 1);
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
    // Cleared first, so that the 1 expected below can only come from the stop write.
    afu->done_pending = 0;
    write(0x004, 0x3, true);
    EXPECT_EQ(reg_get_bit(afu->STATUS, 59), 1);
    EXPECT_EQ(afu->done_pending, 1);
}

TEST_F(AfuMmio, StepNeedsAPausedAfuAndResumesAtIar)
{
    SinkCapture sink;
    write(0x006, 0x2, true);
    EXPECT_NE(
        sink.text().find("Write to AFU_STEP/RESUME register to Step while AFU not paused! (STATUS[62] != 1)"),
        std::string::npos);
    EXPECT_EQ(reg_get_uint64(afu->AFU_STEP), 0u);
    afu->pause();
    // The address is preset so that the fetch group's address shows where fetching resumes.
    reg_set_uint64(afu->IAR, 0x4100);
    write(0x006, 0x3, true);
    EXPECT_EQ(reg_get_uint64(afu->AFU_STEP), 0x3u);
    EXPECT_EQ(reg_get_bit(afu->STATUS, 63), 1);
    EXPECT_EQ(afu->decode_state, DECODE_GO);
    ASSERT_NE(afu->fetch_group, nullptr);
    EXPECT_EQ(afu->fetch_group->address, 0x4100u);
    // A resume does not leave Halt; AFU_GO does.
    afu->pause();
    afu->decode_state = DECODE_HALT;
    write(0x006, 0x4, true);
    EXPECT_EQ(afu->decode_state, DECODE_HALT);
    write(0x008, 1, true);
    EXPECT_EQ(afu->decode_state, DECODE_WED);
}

TEST_F(AfuMmio, ParityMaskWriteSwitchesCheckingAndIarKeepsItsLowBits)
{
    // 0x8000 is bit 48 in this numbering (63 - 15). The mask works inversely: setting the bit
    // turns par_enable off, and clearing it turns checking on again.
    write(0x030, 0x8000, true);
    EXPECT_EQ(afu->par_enable, 0);
    EXPECT_EQ(reg_get_bit(afu->PARITY_ERROR_MASK, 48), 1);
    write(0x030, 0, true);
    EXPECT_EQ(afu->par_enable, 1);
    // The two lowest bits of the written address are dropped and bit 2 survives: 0x4007 reads back
    // as 0x4004.
    write(0x13E, 0x4007, true);
    EXPECT_EQ(reg_get_uint64(afu->IAR), 0x4004u);
    write(0x106, 0x1234, true);
    EXPECT_EQ(reg_get_uint64(afu->TBR), 0u) << "TBR ignores writes";
}

} // namespace
