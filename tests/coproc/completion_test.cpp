// Request completion: the status image, the completion methods, credits and channel matching.
#include <gtest/gtest.h>

#include "coproc/pbic_mmu_pa.h"
#include "engine_fixture.h"
#include "runtime/plugin_events.h"
#include "support/sink_capture.h"

using Completion = EngineTest;

namespace
{
struct NxCall {
    uint32_t type, instance;
    uint64_t data;
    int calls;
} nx_seen;

// Each call stores its arguments and adds one to the count already in nx_seen. The count therefore
// runs on from call to call, and a test has to zero nx_seen before the completion it wants to
// measure.
int nx_listener(uint32_t type, uint32_t instance, uint64_t data)
{
    nx_seen = {type, instance, data, nx_seen.calls + 1};
    return 1;
}

CCB_s ccb_of(uint8_t cm, uint64_t cv, uint64_t address)
{
    CCB_s ccb{};
    ccb.CM = cm;
    ccb.CV = cv;
    // CA holds the address in doublewords, so 0x28000 is kept as 0x5000. The low three bits are
    // lost, and callers must pass a multiple of 8.
    ccb.CA = address / 8;
    return ccb;
}
} // namespace

TEST_F(Completion, StatusImagePacksTheFields)
{
    csb = {};
    csb.V = 1;
    csb.F = 1;
    csb.CH = 2;
    csb.CS = 0x11;
    csb.CC = 0x1D3; // only the low byte is in the image
    csb.CE = 0x44;
    csb.RBC = 0x01020304;
    csb.AD = 0x1122334455667788ULL;
    EXPECT_EQ(Write_CSB_to_Memory(engine, &crb), 1);
    // The first byte joins three fields: V gives 0x80, F gives 0x04 and CH 2 gives 0x02, together
    // 0x86. CS, CC and CE take a byte each, then RBC and AD follow big-endian.
    EXPECT_EQ(to_hex(get(CSB_AT, 16)), "8611d344010203041122334455667788");

    // Read back into a fresh record.
    CSB_s back{};
    // Pointing the record at a zeroed CSB means the values checked below must come from guest
    // memory, not from what csb still holds.
    crb.csb = &back;
    EXPECT_EQ(Read_CSB_from_Memory(engine, &crb), 1);
    EXPECT_EQ(back.V, 1);
    EXPECT_EQ(back.F, 1);
    EXPECT_EQ(back.CH, 2);
    EXPECT_EQ(back.CC, 0xD3u);
    EXPECT_EQ(back.RBC, 0x01020304u);
    EXPECT_EQ(back.AD, 0x1122334455667788ULL);
}

TEST_F(Completion, AtClearRaisesTheCsbAccessFailure)
{
    // SetUp sets AT, so it is cleared here to make the write fail. The low bits of CCW are 0,
    // which is the fc in the message, while bit 16 carries type 1.
    crb.AT = 0;
    crb.CCW = 0x84010000;
    SinkCapture sink;
    EXPECT_EQ(Write_CSB_to_Memory(engine, &crb), 0);
    EXPECT_NE(sink.text().find("Attempt to deliver Interrupt in DravoPlus for unexpected failure while accessing "
                               "the 'CSB' for COP-Type: 1, COP-Instance: 1, fc: 0"),
              std::string::npos)
        << sink.text();
    EXPECT_EQ(get(CSB_AT, 16), Bytes(16, 0));
}

TEST_F(Completion, StoreMethodWritesTheValueBigEndian)
{
    CCB_s ccb = ccb_of(0, 0x0102030405060708ULL, 0x28000);
    crb.ccb = &ccb;
    completion_method(engine, &crb);
    EXPECT_EQ(to_hex(get(0x28000, 8)), "0102030405060708");

    // CM 2 and 3 do nothing; CM 4 on this engine kind cannot tell the last request, so nothing.
    put(0x28000, Bytes(8, 0));
    // The CCB keeps its nonzero CV and its address, so a store by one of these methods would show
    // in the area just cleared.
    for (uint8_t cm : {2, 3, 4}) {
        ccb.CM = cm;
        completion_method(engine, &crb);
    }
    EXPECT_EQ(get(0x28000, 8), Bytes(8, 0));
    EXPECT_EQ(cop_check_last_crb(engine, &crb), 0);
}

TEST_F(Completion, LastRequestCheckOfCompressionFollowsByteSixBitZero)
{
    COProcessorState *cmp = new_cop(pbic, COP_TYPE_CMP, 1, 0);
    ASSERT_NE(cmp, nullptr);
    EngineState *cmp_engine = cmp->engines;
    CCB_s ccb = ccb_of(4, 0xABCD, 0x28100);
    crb.ccb = &ccb;
    crb.cop = cmp;
    // CM 4 stores for the last request alone. The halfword 0x0000 leaves the low bit of byte 6
    // clear, so the area stays zero; 0x0100 sets that bit and the same CCB stores 0xABCD.
    crb.bytes_6_7 = 0x0000;
    completion_method(cmp_engine, &crb);
    EXPECT_EQ(get(0x28100, 8), Bytes(8, 0));
    crb.bytes_6_7 = 0x0100;
    completion_method(cmp_engine, &crb);
    EXPECT_EQ(to_hex(get(0x28100, 8)), "000000000000abcd");
}

TEST_F(Completion, InterruptMethodGoesToTheListenerOrFails)
{
    const uint8_t cv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(crb.image + 48, cv, sizeof cv);
    // The data is built from image bytes 48 to 55 with the first byte lowest: 1 and 2 fill the low
    // halfword, and 5, 6 and 7 fill bits 32 to 55. Bytes 3, 4 and 8 are dropped.
    EXPECT_EQ(cop_completion_data(&crb), 0x0007060500000201ULL);

    // CV is 0 here, yet the message and the listener still get the data above, because it is taken
    // from the raw image.
    CCB_s ccb = ccb_of(1, 0, 0);
    crb.ccb = &ccb;
    crb.CCW = 0x84010002; // fc 2
    {
        SinkCapture sink;
        completion_method(engine, &crb);
        EXPECT_NE(sink.text().find("No handler located for generating COP Completion interrupt for COP-Type: 1, "
                                   "COP-Instance: 1, fc: 2, ComplData: 0x0007060500000201"),
                  std::string::npos)
            << sink.text();
    }
    ASSERT_NE(RegisterListener("Event_Hvelo_Nx_Interrupt", (void *)nx_listener, nullptr), nullptr);
    nx_seen = {};
    {
        SinkCapture sink;
        completion_method(engine, &crb);
        EXPECT_EQ(sink.text(), "");
    }
    // Removed before the checks so that the listener does not stay registered for later tests.
    UnRegisterListener("Event_Hvelo_Nx_Interrupt", (void *)nx_listener);
    EXPECT_EQ(nx_seen.calls, 1);
    EXPECT_EQ(nx_seen.type, 1u);
    EXPECT_EQ(nx_seen.instance, 1u);
    EXPECT_EQ(nx_seen.data, 0x0007060500000201ULL);
}

TEST_F(Completion, CreditDebitWrapsAndKeepsTheOtherBits)
{
    uint64_t *tcr = engine->tcr_regs;
    ASSERT_NE(tcr, nullptr);
    tcr[0] = 0x0003000000000000ULL;
    Decrement_TCR(cop, 0);
    EXPECT_EQ(tcr[0], 0x0002000000000000ULL);
    // The count sits in the top 16 bits. Going down from 0 it becomes 0xFFFF, and the lower 48
    // bits must come through unchanged.
    tcr[1] = 0x00000000C0FFFFFFULL;
    Decrement_TCR(cop, 1);
    EXPECT_EQ(tcr[1], 0xFFFF0000C0FFFFFFULL);
    // Channels without a credit register debit nothing (the register after the four is another).
    const uint64_t after = tcr[4];
    // 4 is also what get_VF_channel returns when no register matches, so a debit on that result
    // must be harmless.
    Decrement_TCR(cop, 4);
    EXPECT_EQ(tcr[4], after);
}

TEST_F(Completion, ChannelMatchingByMode)
{
    uint64_t *tcr = engine->tcr_regs;
    auto reg = [](uint64_t mode, uint64_t pid, uint64_t lpid) { return mode << 30 | pid << 10 | lpid; };
    for (int i = 0; i < 4; i++)
        tcr[i] = reg(0, 5, 7);
    // Mode 0 matches nothing, even with both identifiers equal, so the answer is 4.
    EXPECT_EQ(get_VF_channel(cop, 5, 7), 4);
    tcr[1] = reg(3, 5, 8);
    tcr[2] = reg(2, 5, 0);
    tcr[3] = reg(1, 0, 7);
    // Mode 3 compares both identifiers, mode 2 the PID and mode 1 the LPID. For 5 and 7, register
    // 1 fails on LPID 8, while registers 2 and 3 both match and 2 is returned.
    EXPECT_EQ(get_VF_channel(cop, 5, 7), 2);
    EXPECT_EQ(get_VF_channel(cop, 5, 8), 1);
    EXPECT_EQ(get_VF_channel(cop, 6, 7), 3);
    EXPECT_EQ(get_VF_channel(cop, 6, 9), 4);
}

TEST_F(Completion, EngineLoopCompletesARequestWithoutCcbByCsbAndDebit)
{
    uint8_t block[128] = {};
    block[15] = 0x02; // CSB at 0x20000 (AT set), no CCB
    block[8 + 5] = 0x02;
    engine->tcr_regs[0] = 0x0005000000000000ULL;
    EXPECT_EQ(m.signal(0x0001000D, block), 0); // instance 1, fc 5: served without status
    // The signal leaves the request queued; the engine's job serves it while the kernel runs, so
    // the checks have to follow the ticks.
    m.run_ticks(2);
    EXPECT_EQ(get(CSB_AT, 16), Bytes(16, 0));
    EXPECT_EQ(engine->tcr_regs[0], 0x0004000000000000ULL);
}
