// The XSCOM window: offset decode, access rules, scratch registers, the cores' scratch registers,
// the HMER outcome bits and the window's creation.
#include <gtest/gtest.h>

#include "coproc/nest/xscom.h"
#include "coproc_fixture.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t XSCOM_BASE = 0x800000000ULL;

// The window offset whose SCOM address is s.
uint64_t offset_of(uint32_t s)
{
    // The low 4 address bits go to offset bits 3 to 6 and the rest move up by 4, which leaves bit
    // 7 (0x80) clear: 0x201340A gives 0x20134000 | 0x50 = 0x20134050. The cast comes before the
    // shift because 0x7FFFFFFF becomes 0x7FFFFFF78, more than 32 bits.
    return ((uint64_t)(s & ~0xFu) << 4) | ((uint64_t)(s & 0xF) << 3);
}

// Goes through the window's registered read and write handlers, with a client that names the
// accessing thread, because the outcome is reported in that thread's HMER.
class Xscom
{
  public:
    explicit Xscom(const char *cpus = "1") : m([cpus](BuiltMachine &b) { b.set("cpus", cpus); })
    {
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure here does not
        // end the test; a caller that depends on the window has to check it.
        EXPECT_EQ(xscom_create(m.chip, XSCOM_BASE), 1);
        window = m.chip->xscom;
        client.thread = m.thread;
        access.client = &client;
    }
    bool read(uint64_t offset, uint64_t *value, int length = 8)
    {
        return G_MMAPI_XSCOM.read(&access, window, offset, value, length) != 0;
    }
    bool write(uint64_t offset, uint64_t value, int length = 8)
    {
        return G_MMAPI_XSCOM.write(&access, window, offset, value, length) != 0;
    }
    uint64_t hmer() { return m.thread->HMER.value; }
    CoprocMachine m;
    XSCOM_s *window = nullptr;
    MemoryClient client{};
    MMAPI_Access access{};
};

TEST(XscomWindow, OffsetDecode)
{
    const struct {
        uint64_t offset;
        uint32_t scom;
    } cases[] = {
        {0x8, 0x1},
        {0x78, 0xF},
        {0x100, 0x10},
        {0x20134050, 0x201340A},
        {0x20134148, 0x2013419},
        {0x110132818, 0x11013283},
        {0x7FFFFFF78, 0x7FFFFFFF},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xscom_scom_address(c.offset), c.scom) << std::hex << c.offset;
        // Encoding each address again checks offset_of too, which the tests below use to build
        // their offsets.
        EXPECT_EQ(offset_of(c.scom), c.offset) << std::hex << c.scom;
    }
}

TEST(XscomWindow, AccessesAndTheirHmerBits)
{
    Xscom x;
    ASSERT_NE(x.window, nullptr);
    // Valid scratch addresses run from 0x201340A to 0x2013419, 16 registers, and the cases probe
    // both ends and one step beyond each.
    const struct {
        uint64_t offset;
        int length;
        bool done;
        const char *why;
    } cases[] = {
        {0x8, 8, false, "SCOM 0x1 has no unit"},
        {0x80, 8, false, "offset bit 0x80"},
        {offset_of(0x201340A), 4, false, "4-byte access"},
        {offset_of(0x201340A) + 4, 8, false, "unaligned"},
        {offset_of(0x2013409), 8, false, "below the first scratch register"},
        {offset_of(0x201341A), 8, false, "above the last scratch register"},
        {offset_of(0x201340A), 8, true, "first scratch register"},
        {offset_of(0x2013419), 8, true, "last scratch register"},
    };
    for (const auto &c : cases) {
        // HMER is cleared before each access, so the exact comparison sees the outcome bit of that
        // access alone and not one left by the last.
        x.m.thread->HMER.value = 0;
        uint64_t value = 0x1234;
        EXPECT_EQ(x.read(c.offset, &value, c.length), c.done) << c.why;
        EXPECT_EQ(x.hmer(), c.done ? XSCOM_HMER_DONE : XSCOM_HMER_FAILED) << c.why;
        if (!c.done) {
            EXPECT_EQ(value, 0x1234u) << c.why; // left as it was
        }
        x.m.thread->HMER.value = 0;
        EXPECT_EQ(x.write(c.offset, 0x55, c.length), c.done) << c.why;
        EXPECT_EQ(x.hmer(), c.done ? XSCOM_HMER_DONE : XSCOM_HMER_FAILED) << c.why;
    }
    // A scratch register keeps what was stored.
    EXPECT_TRUE(x.write(offset_of(0x201340A), 0x0123456789ABCDEFULL));
    uint64_t value = 0;
    EXPECT_TRUE(x.read(offset_of(0x201340A), &value));
    EXPECT_EQ(value, 0x0123456789ABCDEFULL);
    EXPECT_EQ(x.window->scratch[0], 0x0123456789ABCDEFULL);
}

TEST(XscomWindow, CoreScratchRegistersByChiplet)
{
    const uint32_t scratch0 = 0x10010000 | 0x3283;
    const struct {
        const char *cpus;
        uint32_t chiplet;
        bool done;
    } cases[] = {
        {"2", 1, true}, {"1", 1, false}, {"2", 7, false}, {"2", 8, false}, {"2", 0, false},
    };
    for (const auto &c : cases) {
        Xscom x(c.cpus);
        // The chiplet number goes in from bit 24 up: chiplet 1 gives SCOM address 0x11013283. Only
        // chiplet 1 on a two-processor machine succeeds; with one processor there is no core 1
        // behind it.
        const uint64_t offset = offset_of(scratch0 | c.chiplet << 24);
        EXPECT_EQ(x.write(offset, 0xABCD), c.done) << c.cpus << " cpus, chiplet " << c.chiplet;
        uint64_t value = 0;
        EXPECT_EQ(x.read(offset, &value), c.done) << c.cpus << " cpus, chiplet " << c.chiplet;
        if (c.done) {
            EXPECT_EQ(value, 0xABCDu);
            // The value must land in the record of processor 1 itself, and not merely be readable
            // through the window.
            ProcessorState *core = GenericMachine__Processor(x.m.machine, 1);
            EXPECT_EQ(core->SCRATCH0.value, 0xABCDu);
            EXPECT_EQ(core->SCRATCH0.written, 1);
        }
    }
}

TEST(XscomWindow, CreationRoundsTheBaseAndRefusesLowBases)
{
    CoprocMachine m;
    EXPECT_EQ(xscom_create(m.chip, 0x800000001ULL), 1);
    MapListElement *element = MemMap_SearchByName(m.chip->mbus->memory_map, "XSCOM");
    ASSERT_NE(element, nullptr);
    // The base 0x800000001 is rounded down to 0x800000000. The window spans 32 GB, so its last
    // byte is 0xFFFFFFFFF.
    EXPECT_EQ(element->start, 0x800000000ULL);
    EXPECT_EQ(element->end, 0xFFFFFFFFFULL);
    SinkCapture sink;
    EXPECT_EQ(xscom_create(m.chip, 0x100), 0);
    EXPECT_NE(sink.text().find("XSCOM: Invalid base address for XSCOM!"), std::string::npos);
    // A refused creation returns 0 and leaves the window made earlier attached to the chip with
    // its base unchanged.
    EXPECT_EQ(m.chip->xscom->base, 0x800000000ULL);
}

} // namespace
