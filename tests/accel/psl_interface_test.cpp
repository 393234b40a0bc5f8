// The AFU event record: odd parity of values and buffers, the busy and "none" rules of the slots,
// the MMIO acknowledge's parity check, the buffer-read copy, the command names and the traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "accel_fixture.h"
#include "support/sink_capture.h"

namespace
{

TEST(PslParity, BitsOfValues)
{
    // The parity bit makes the total number of ones odd. So 0 needs a 1, 1 needs a 0, and 0x1FF
    // cut to 8 bits has eight ones and needs a 1. With n of 0 no bit is counted, which gives 1 as
    // for a zero value.
    struct Case {
        uint64_t value;
        int n;
        uint32_t parity;
    } cases[] = {
        {0, 8, 1},
        {1, 8, 0},
        {3, 8, 1},
        {0x100, 8, 1}, // bits above n do not count
        {0x1FF, 8, 1},
        {0xFFFFFFFFFFFFFFFF, 64, 1},
        {0x8000000000000000, 64, 0},
        {0xFF, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(genoddParitybitperbits(c.value, c.n), c.parity)
            << std::hex << c.value << " n " << std::dec << c.n;
    // detectoddParity: good when value and parity bit hold an odd number of ones.
    EXPECT_EQ(detectoddParity(0x3, 1, 8, 0), 1);
    EXPECT_EQ(detectoddParity(0x3, 0, 8, 0), 0);
    EXPECT_EQ(detectoddParity(0x1, 0, 8, 1), 1);
}

TEST(PslParity, BufferForm)
{
    uint8_t data[128] = {};
    // The result is a 16-bit value but is examined as two bytes in memory order, so the
    // expectations do not depend on the host's byte order.
    uint16_t parity = 0;
    uint8_t bytes[2];
    genoddParityBufferInterface(nullptr, 128, data, &parity, 0);
    memcpy(bytes, &parity, 2);
    // There is one parity bit for each doubleword. All 16 doublewords are zero and need a 1, which
    // fills both bytes.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    genoddParityBufferInterface(nullptr, 64, data, &parity, 0);
    memcpy(bytes, &parity, 2);
    EXPECT_EQ(bytes[0], 0xFF);
    // Sixty-four bytes are eight doublewords and use up the first parity byte. The second is
    // written as 0, although the call before had left 0xFF in it.
    EXPECT_EQ(bytes[1], 0x00);
    // One bit in doubleword 9 (bytes 72-79): its parity bit, bit 6 of byte 1, clears.
    data[79] = 0x01;
    genoddParityBufferInterface(nullptr, 128, data, &parity, 0);
    memcpy(bytes, &parity, 2);
    EXPECT_EQ(bytes[0], 0xFF);
    // Bits are counted from the most significant end: doubleword 8 owns bit 7 of byte 1 and
    // doubleword 9 owns bit 6, so 0xFF loses 0x40 and becomes 0xBF.
    EXPECT_EQ(bytes[1], 0xBF);
    EXPECT_EQ(detectoddParityBufferInterface(nullptr, 128, data, parity, 0), 1);
    data[0] = 0x80; // doubleword 0 changes without its parity bit
    EXPECT_EQ(detectoddParityBufferInterface(nullptr, 128, data, parity, 0), 0);
    // Only the doublewords below the length are checked: the last eight alone hold the odd one.
    EXPECT_EQ(detectoddParityBufferInterface(nullptr, 64, data + 64, parity, 1), 0);
}

TEST(PslSlots, SettersAreBusyWhileTheirSlotIsOccupied)
{
    const uint8_t data[128] = {1};
    const uint8_t parity[2] = {0, 0};
    uint16_t out = 0;
    // Each setter, its second call, and a field that must keep the first call's value.
    struct Case {
        const char *name;
        // Each lambda passes the value to a parameter that the matching field lambda can read
        // back: a tag, an address, a length or data, depending on the setter.
        std::function<int(AFU_EVENT *, uint32_t)> set;
        std::function<uint32_t(AFU_EVENT *)> field;
    } cases[] = {
        {"job control", [](AFU_EVENT *e, uint32_t v) { return psl_job_control(e, v, 0); },
         [](AFU_EVENT *e) { return e->job_code; }},
        {"mmio read", [](AFU_EVENT *e, uint32_t v) { return psl_mmio_read(e, 1, v, 0); },
         [](AFU_EVENT *e) { return e->mmio_address; }},
        {"mmio write", [](AFU_EVENT *e, uint32_t v) { return psl_mmio_write(e, 1, v, 5, 0); },
         [](AFU_EVENT *e) { return e->mmio_address; }},
        {"response", [](AFU_EVENT *e, uint32_t v) { return psl_response(e, v, 0, 1, 0, 0); },
         [](AFU_EVENT *e) { return e->response_tag; }},
        {"buffer read", [](AFU_EVENT *e, uint32_t v) { return psl_buffer_read(e, v, 0, 64); },
         [](AFU_EVENT *e) { return e->buffer_read_tag; }},
        {"buffer write", [&](AFU_EVENT *e, uint32_t v) { return psl_buffer_write(e, v, 0, 128, data, &out); },
         [](AFU_EVENT *e) { return e->buffer_write_tag; }},
        {"aux1", [](AFU_EVENT *e, uint32_t v) { return psl_aux1_change(e, v); },
         [](AFU_EVENT *e) { return e->room; }},
        {"afu command",
         [](AFU_EVENT *e, uint32_t v) { return psl_afu_command(e, v, 0, 0x0A00, 0, 0, 0, 64, 0, 0); },
         [](AFU_EVENT *e) { return e->command_tag; }},
        {"afu mmio ack",
         [](AFU_EVENT *e, uint32_t v) {
             // The acknowledge stores its data for a read, not for a write, so the request kind is
             // set by hand; otherwise the field would not take the first value.
             e->mmio_read = 1;
             return psl_afu_mmio_ack(e, v, 0);
         },
         [](AFU_EVENT *e) { return (uint32_t)e->mmio_rdata; }},
        {"afu buffer data",
         [&](AFU_EVENT *e, uint32_t v) { return psl_afu_read_buffer_data(e, v, data, parity); },
         [](AFU_EVENT *e) { return e->buffer_read_length; }},
        {"afu aux2", [](AFU_EVENT *e, uint32_t v) { return psl_afu_aux2_change(e, 1, 0, 0, 0, 0, 0, 0, v); },
         [](AFU_EVENT *e) { return e->read_lat; }},
    };
    for (const Case &c : cases) {
        // Every setter gets its own zeroed record, so a busy result can only come from its own
        // first call.
        AFU_EVENT event{};
        // The value also serves as the byte count for the AFU buffer data, so both 64 and 128 have
        // to be lengths that the 128-byte array can supply.
        EXPECT_EQ(c.set(&event, 64), 0) << c.name;
        EXPECT_EQ(c.set(&event, 128), 1) << c.name;
        EXPECT_EQ(c.field(&event), 64u) << c.name;
    }
}

TEST(PslSlots, SetterFillsParityAndGettersEmptyTheirSlots)
{
    AFU_EVENT event{};
    uint32_t a, b, c, d, e, f, g;
    uint64_t x, y;
    uint8_t buffer[128];
    uint16_t parity;
    // Each getter has its own code for an empty slot: 32 for commands, 4 for MMIO acknowledges, 8
    // for buffer read data and 256 for aux2. Callers cannot test for one common value.
    EXPECT_EQ(psl_get_command(&event, &a, &b, &c, &d, &x, &y, &e, &f, &g), 32);
    EXPECT_EQ(psl_get_mmio_acknowledge(&event, &x, &a), 4);
    EXPECT_EQ(psl_get_buffer_read_data(&event, buffer, &parity), 8);
    EXPECT_EQ(psl_get_aux2_change(&event, &a, &b, &c, &x, &d, &e, &f, &g), 256);

    ASSERT_EQ(psl_job_control(&event, 0x90, 0x1000), 0);
    // 0x90 has two ones, so its parity bit is 1; the address 0x1000 on the next line has a single
    // one and gets 0.
    EXPECT_EQ(event.job_code_parity, genoddParitybitperbits(0x90, 8));
    EXPECT_EQ(event.job_address_parity, 0u); // one bit set: odd already

    ASSERT_EQ(psl_afu_command(&event, 7, 0, 0x0D00, 1, 0x2000, 0, 128, 0, 0), 0);
    // The getter's order of values differs from the setter's: the tag 7 went in first but comes
    // out third, after the command code and its parity.
    ASSERT_EQ(psl_get_command(&event, &a, &b, &c, &d, &x, &y, &e, &f, &g), 0);
    EXPECT_EQ(a, 0x0D00u);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(x, 0x2000u);
    EXPECT_EQ(e, 128u);
    EXPECT_EQ(event.command_valid, 0u);

    ASSERT_EQ(psl_afu_aux2_change(&event, 1, 1, 0, 5, 0, 1, 1, 3), 0);
    ASSERT_EQ(psl_get_aux2_change(&event, &a, &b, &c, &x, &d, &e, &f, &g), 0);
    // Four one-bit flags were set to 1 and are checked together by their sum.
    EXPECT_EQ(a + b + e + f, 4u);
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(g, 3u);
    // The getter above emptied the slot, so the same call now reports that nothing is there.
    EXPECT_EQ(psl_get_aux2_change(&event, &a, &b, &c, &x, &d, &e, &f, &g), 256);
}

TEST(PslSlots, MmioAcknowledgeChecksReadParityOnlyWhenEnabled)
{
    const uint64_t data = 0x0123456789ABCDEF;
    // Flipping the computed bit gives a parity that is wrong whatever the data is.
    const uint32_t wrong = genoddParitybitperbits(data, 64) ^ 1;
    for (uint32_t enabled : {1u, 0u}) {
        AFU_EVENT event{};
        event.par_enable = enabled;
        ASSERT_EQ(psl_mmio_read(&event, 1, 0x4002, 0), 0);
        ASSERT_EQ(psl_afu_mmio_ack(&event, data, wrong), 0);
        uint64_t got = 0;
        // 9 is no possible parity bit, so the getter must have overwritten it for the check below
        // to pass.
        uint32_t parity = 9;
        EXPECT_EQ(psl_get_mmio_acknowledge(&event, &got, &parity), enabled ? 2 : 0);
        // On a parity error the data is replaced by all ones, while the received parity bit is
        // still passed on as it came.
        EXPECT_EQ(got, enabled ? ~0ULL : data);
        EXPECT_EQ(parity, wrong);
        EXPECT_EQ(event.mmio_valid, 0u) << "the slot is free for the next request";
        EXPECT_EQ(psl_mmio_write(&event, 0, 1, 2, 1), 0);
    }
    // A write acknowledge carries no data and is never a parity error.
    AFU_EVENT event{};
    event.par_enable = 1;
    // This marker shows that a write acknowledge leaves the read data field alone: the getter
    // returns 0x77 and not the data handed to the acknowledge.
    event.mmio_rdata = 0x77;
    ASSERT_EQ(psl_mmio_write(&event, 1, 0x10, 0x1122334411223344, 1), 0);
    ASSERT_EQ(psl_afu_mmio_ack(&event, data, wrong), 0);
    uint64_t got = 0;
    uint32_t parity = 0;
    EXPECT_EQ(psl_get_mmio_acknowledge(&event, &got, &parity), 0);
    EXPECT_EQ(got, 0x77u);
}

TEST(PslSlots, BufferReadDataCopiesAll128BytesAfterA64ByteSupply)
{
    AFU_EVENT event{};
    // The fill marks bytes the supply does not touch. After 64 bytes of 0x11 arrive, the getter
    // still copies all 128, so its upper half shows the old 0xAB; a caller has to know how much of
    // the result is meaningful.
    memset(event.buffer_rdata, 0xAB, sizeof event.buffer_rdata);
    // The second parity byte is a marker too: it must not be taken for a supply of 64 bytes.
    uint8_t supply[128], parity[2] = {0x5A, 0x77};
    memset(supply, 0x11, sizeof supply);
    ASSERT_EQ(psl_buffer_read(&event, 3, 0, 64), 0);
    ASSERT_EQ(psl_afu_read_buffer_data(&event, 64, supply, parity), 0);
    uint8_t out[128];
    uint16_t out_parity = 0;
    ASSERT_EQ(psl_get_buffer_read_data(&event, out, &out_parity), 0);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(out[i], i < 64 ? 0x11 : 0xAB) << i;
    uint8_t bytes[2];
    memcpy(bytes, &out_parity, 2);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[1], 0x00) << "one parity byte for 64 bytes";
    EXPECT_EQ(event.buffer_read, 0u);
    EXPECT_EQ(event.buffer_rdata_valid, 0u);

    // Lengths beyond the 128-byte buffers are cut to them: the fields behind stay untouched.
    uint8_t big[256];
    memset(big, 0x22, sizeof big);
    // A copy for 256 bytes would need four parity bytes. With the length cut to 128, two are
    // taken, and the values 3 and 4 must not turn up in the fields that follow.
    uint8_t big_parity[4] = {1, 2, 3, 4};
    AFU_EVENT cut{};
    ASSERT_EQ(psl_afu_read_buffer_data(&cut, 256, big, big_parity), 0);
    EXPECT_EQ(cut.buffer_read_length, 128u);
    EXPECT_EQ(cut.buffer_write_tag_parity, 0u);
    EXPECT_EQ(cut.buffer_rparity[1], 2);
    // A different fill separates the two directions: the write buffer must end in 0x33 while the
    // read buffer keeps its 0x22.
    memset(big, 0x33, sizeof big);
    out_parity = 0;
    ASSERT_EQ(psl_buffer_write(&cut, 1, 0, 256, big, &out_parity), 0);
    EXPECT_EQ(cut.buffer_wdata[127], 0x33);
    EXPECT_EQ(cut.buffer_rdata[0], 0x22);
}

TEST(PslSlots, ResetClearsSlotsAndSetsTheProtocolLevel)
{
    AFU_EVENT event{};
    psl_job_control(&event, 0x80, 0);
    psl_response(&event, 1, 0, 1, 2, 3);
    event.par_enable = 1;
    event.response_tag = 9;
    psl_event_reset(&event);
    // The fields are unsigned, so a sum of 0 stands for all five being cleared.
    EXPECT_EQ(event.job_valid + event.response_valid + event.response_credits + event.response_extra_a +
                  event.par_enable,
              0u);
    // Reset clears the valid flags, credits and parity enable but leaves payload such as the tag
    // and response_extra_b in place. Payload therefore has meaning only while its slot is marked
    // valid.
    EXPECT_EQ(event.response_tag, 9u);
    EXPECT_EQ(event.response_extra_b, 3u);
    EXPECT_EQ(event.protocol_minor, 9908u);
}

TEST(PslNames, ThirtyEightCommandCodesHaveNames)
{
    int named = 0;
    // The whole range up to 0x1FFF is scanned, so a name added or lost changes the count even if
    // the samples below still match.
    for (uint32_t code = 0; code < 0x2000; code++)
        named += strcmp(psl_afu_command_name(code), "UNKNOWN") != 0;
    EXPECT_EQ(named, 38);
    EXPECT_STREQ(psl_afu_command_name(0x0000), "INTREQ");
    EXPECT_STREQ(psl_afu_command_name(0x0A67), "READ_CL_RES");
    EXPECT_STREQ(psl_afu_command_name(0x0D6B), "WRITE_UNLOCK");
    EXPECT_STREQ(psl_afu_command_name(0x1160), "ZERO_M");
}

TEST(PslTraces, ParityTextsNameTheSideAndHexStrings)
{
    const uint8_t bytes[] = {0x01, 0xAB, 0x00};
    // The string is allocated for the caller, who has to free it. Every byte takes two upper-case
    // digits, leading zeros included, so three bytes give six digits after the 0x.
    char *text = data_to_hex_string(bytes, 3);
    EXPECT_STREQ(text, "0x01AB00");
    free(text);
    SinkCapture sink;
    {
        DebugLevel on(KEPL_DBG, 1);
        // The last argument selects the side in the text: 0 gives "PSL" with "aXh", 1 gives "AFU"
        // with "haX". 0x3 has two ones, so parity 1 is good and parity 0 is bad.
        detectoddParity(0x3, 1, 8, 0);
        detectoddParity(0x3, 0, 8, 1);
    }
    // This is bad parity on the PSL side, a combination not used while the category was on, so its
    // text in the capture would prove that the trace ignored the switch.
    detectoddParity(0x3, 0, 8, 0); // category off: nothing
    const std::string all = sink.text();
    EXPECT_NE(
        all.find("PSL: Detected good aXh parity for data 0x0000000000000003 and parity 0x0000000000000001"),
        std::string::npos)
        << all;
    EXPECT_NE(all.find("AFU: Found bad haX parity for data 0x0000000000000003 and parity 0x0000000000000000"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("PSL: Found bad"), std::string::npos) << all;
}

} // namespace
