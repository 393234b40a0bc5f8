// I/O bridge: device loads and stores (register and block devices, cut and refused accesses,
// zero fill), and the bridge's snoop answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/io_bridge.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "support/test_machine.h"

namespace
{

// A device of 256 bytes; the block form is offered only by BLOCK.
struct Bytes {
    uint8_t b[256];
};
// Byte i starts as 0x10 + i modulo 256, so offset 4 holds 0x14 and offset 0xF0 wraps to 0. The
// tests work out their expected values from this. The allocation is freed by dev_quit.
void *dev_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    Bytes *d = new Bytes;
    for (int i = 0; i < 256; i++)
        d->b[i] = (uint8_t)(0x10 + i);
    return d;
}
void dev_quit(void *instance)
{
    delete static_cast<Bytes *>(instance);
}
// Shifts the lowest address in first, making it the most significant byte: offset 4, length 4
// gives 0x14151617. Offset plus length must stay within the 256 bytes.
int dev_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    uint64_t v = 0;
    for (int i = 0; i < length; i++)
        v = v << 8 | static_cast<Bytes *>(instance)->b[offset + i];
    *value = v;
    return 1;
}
// The inverse of dev_read: for 0xA1B2C3 with length 3 the shifts are 16, 8 and 0, so A1 goes to
// the lowest address.
int dev_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    for (int i = 0; i < length; i++)
        static_cast<Bytes *>(instance)->b[offset + i] = (uint8_t)(value >> (8 * (length - 1 - i)));
    return 1;
}
int dev_block_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t length, void *to)
{
    std::memcpy(to, static_cast<Bytes *>(instance)->b + offset, length);
    return 1;
}
int dev_block_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t length, const void *from)
{
    std::memcpy(static_cast<Bytes *>(instance)->b + offset, from, length);
    return 1;
}
// With null block functions, this device can only be reached through dev_read and dev_write.
MMAPIentry_s REG = {MMAPI_VERSION, dev_init, dev_quit, dev_read, dev_write, nullptr, nullptr, nullptr};
MMAPIentry_s BLOCK = {MMAPI_VERSION, dev_init,       dev_quit,        dev_read,
                      dev_write,     dev_block_read, dev_block_write, nullptr};

const uint64_t REG_AT = 0x200000, BLOCK_AT = 0x300000;

class IOBridgeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        // MemMap_Define hands back the instance made by dev_init, so the tests can look at the
        // device's bytes directly, behind the bridge. The end address is inclusive, hence + 255.
        reg = static_cast<Bytes *>(MemMap_Define(m.chip(), "REG", &REG, REG_AT, REG_AT + 255, nullptr));
        block =
            static_cast<Bytes *>(MemMap_Define(m.chip(), "BLOCK", &BLOCK, BLOCK_AT, BLOCK_AT + 255, nullptr));
    }
    void TearDown() override { MemMap_DeleteAll(m.map()); }
    TestMachine m{"iou", 1};
    Bytes *reg = nullptr, *block = nullptr;
};

TEST_F(IOBridgeTest, RegisterDevicesAreBigEndian)
{
    uint8_t buffer[8];
    // 0xEE marks bytes the bridge has not touched: the fifth byte must keep it after a 4-byte
    // load.
    std::memset(buffer, 0xEE, sizeof(buffer));
    ASSERT_EQ(IOU_load(&m.machine, REG_AT + 4, 4, buffer), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{0x14, 0x15, 0x16, 0x17, 0xEE}));

    const uint8_t three[3] = {0xA1, 0xB2, 0xC3};
    ASSERT_EQ(IOU_store(&m.machine, REG_AT + 9, 3, three), 1);
    // The neighbours at offsets 8 and 12 keep 0x18 and 0x1C, which shows that exactly three bytes
    // were stored.
    EXPECT_EQ(std::vector<uint8_t>(reg->b + 8, reg->b + 13),
              (std::vector<uint8_t>{0x18, 0xA1, 0xB2, 0xC3, 0x1C}));

    // A line on a register device is refused, and the buffer holds no stale bytes.
    uint8_t line[128];
    std::memset(line, 0xEE, sizeof(line));
    EXPECT_EQ(IOU_load(&m.machine, REG_AT, 128, line), 0);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 128), std::vector<uint8_t>(128, 0));
    // The refused load left the line all zero, so a store that got through would turn the device's
    // first byte from 0x10 into 0.
    EXPECT_EQ(IOU_store(&m.machine, REG_AT, 128, line), 0);
    EXPECT_EQ(reg->b[0], 0x10);
}

TEST_F(IOBridgeTest, BlockDevicesCutAtTheirEndAndUnmappedAddressesReadZero)
{
    uint8_t line[128];
    std::memset(line, 0xEE, sizeof(line));
    // 128 bytes starting 64 before the device's end: 64 transferred, the rest zero.
    ASSERT_EQ(IOU_load(&m.machine, BLOCK_AT + 192, 128, line), 1);
    // Offset 192 holds 0xD0 and offset 255 holds 0x0F, as the pattern passes 0xFF on the way; the
    // cast applies the same wrap to the expected value.
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(line[i], (uint8_t)(0x10 + 192 + i)) << i;
    for (int i = 64; i < 128; i++)
        ASSERT_EQ(line[i], 0) << i;

    std::vector<uint8_t> ones(128, 0x5A);
    ASSERT_EQ(IOU_store(&m.machine, BLOCK_AT + 192, 128, ones.data()), 1);
    // The store is cut in the same way: the device's last byte is written, while byte 191, just
    // before the start, keeps 0xCF.
    EXPECT_EQ(block->b[255], 0x5A);
    EXPECT_EQ(block->b[191], (uint8_t)(0x10 + 191));

    // The line is marked again so that its zeros must come from this load. Unlike a cut access,
    // which returns 1, an unmapped one returns 0.
    std::memset(line, 0xEE, sizeof(line));
    EXPECT_EQ(IOU_load(&m.machine, 0x900000, 128, line), 0);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(IOU_store(&m.machine, 0x900000, 4, line), 0);
}

TEST_F(IOBridgeTest, SnoopAnswers)
{
    struct Case {
        uint16_t breq;
        uint32_t resp;
    };
    // The address is the same in each case, so the answer depends on the command alone:
    // acknowledge, null or reject.
    const Case cases[] = {
        {BREQ_READ, RESP_LPC_ACK},       {BREQ_RWNITC, RESP_LPC_ACK}, {BREQ_CASTOUT, RESP_LPC_ACK},
        {BREQ_AMO_OP, RESP_LPC_ACK},     {BREQ_DCLAIM, RESP_NULL},    {BREQ_DCLAIMZ, RESP_NULL},
        {BREQ_CLEAN, RESP_NULL},         {BREQ_SYNC, RESP_NULL},      {BREQ_PREF_INJECT, RESP_REJECT},
        {BREQ_KILL_INJECT, RESP_REJECT},
    };
    for (const Case &k : cases)
        EXPECT_EQ(IOU_snoop_response(&m.machine, REG_AT, k.breq), k.resp) << ID2Name(breqName, k.breq);

    // standalone_mode is a global, so it is put back at the end. The checks in between are
    // EXPECTs, which do not leave the test early and skip that.
    int saved = standalone_mode;
    standalone_mode = 1;
    // In standalone mode the window covers 0x100000 bytes: offset 0xfffff still answers null and
    // 0x100000 is acknowledged. With the mode off, even its first address is acknowledged.
    EXPECT_EQ(IOU_snoop_response(&m.machine, IOU_STANDALONE_WINDOW + 0xfffff, BREQ_READ), RESP_NULL);
    EXPECT_EQ(IOU_snoop_response(&m.machine, IOU_STANDALONE_WINDOW + 0x100000, BREQ_READ), RESP_LPC_ACK);
    standalone_mode = 0;
    EXPECT_EQ(IOU_snoop_response(&m.machine, IOU_STANDALONE_WINDOW, BREQ_READ), RESP_LPC_ACK);
    standalone_mode = saved;
}

} // namespace
