/*
 * Exercises the map that turns a physical address into a device: its ordering, its search, and the
 * reads, writes, page lookups, copies and fills that go through it. Most tests define probe
 * devices, which log each access they receive, and compare that log with the expected calls.
 * Elements are kept sorted by end address, so the innermost of nested devices is met first, and
 * the overflow element stands outside that list. The later tests cover the lifetime of clients,
 * maps, segment tables and segments.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <map>
#include <string>
#include <tcl.h>
#include <vector>

#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "memory/overflow_agent.h"
#include "processor/records/thread_state.h"
#include "support/sink_capture.h"
#include "support/test_machine.h"
#include "translator/emat.h"

namespace
{

// A device that keeps its bytes in a std::map and records every call. Offsets at or above
// `phantom_from` are phantom registers: the device marks the access and fails it.
struct ProbeDevice {
    // Byte keys are offsets from the device's start, not physical addresses. The default phantom
    // limit keeps ordinary offsets from counting as phantom.
    uint64_t start = 0, end = 0;
    std::map<uint64_t, uint8_t> bytes;
    std::vector<std::string> calls;
    uint64_t phantom_from = UINT64_MAX;
    int quits = 0;
};
// Holds the probes in order of creation and owns them, so a test can still read a probe's log and
// quit count after its element is deleted.
std::vector<ProbeDevice *> probes;

void *probe_init(const char *, PropertyList *, InstanceLink *, uint64_t start, uint64_t end)
{
    ProbeDevice *probe = new ProbeDevice;
    probe->start = start;
    probe->end = end;
    probes.push_back(probe);
    return probe;
}
// Only counts the call. Freeing the probe here would take the count away from the test and make
// TearDown delete it twice.
void probe_quit(void *instance)
{
    static_cast<ProbeDevice *>(instance)->quits++;
}
int probe_read(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t *value, int length)
{
    ProbeDevice *probe = static_cast<ProbeDevice *>(instance);
    // The call is logged before the phantom check, so refused accesses appear as well. An 8-byte
    // read at offset 0 is "r0/8".
    probe->calls.push_back("r" + std::to_string(offset) + "/" + std::to_string(length));
    // A status of 1 together with the result 0 tells the caller that this is a phantom register
    // and not a plain failure.
    if (offset >= probe->phantom_from) {
        access->status = 1;
        return 0;
    }
    uint64_t out = 0;
    // Builds the value with the lowest offset as its most significant byte: bytes 01 02 give
    // 0x0102. A byte never written reads as 0, because the map creates it on access.
    for (int i = 0; i < length; i++)
        out = out << 8 | probe->bytes[offset + (uint64_t)i];
    *value = out;
    return 1;
}
int probe_write(MMAPI_Access *access, void *instance, uint64_t offset, uint64_t value, int length)
{
    ProbeDevice *probe = static_cast<ProbeDevice *>(instance);
    probe->calls.push_back("w" + std::to_string(offset) + "/" + std::to_string(length));
    if (offset >= probe->phantom_from) {
        access->status = 1;
        return 0;
    }
    // The reverse of the read: the first offset gets the most significant byte, so writing
    // 0x01020304 stores 01 first.
    for (int i = 0; i < length; i++)
        probe->bytes[offset + (uint64_t)i] = (uint8_t)(value >> (8 * (length - 1 - i)));
    return 1;
}
uint8_t probe_page[4096];
// The same page comes back for every address, so tests can recognise it by its pointer.
uint8_t *probe_resolve(MemoryClient *, void *, uint64_t)
{
    return probe_page;
}
MMAPIentry_s PROBE = {MMAPI_VERSION, probe_init, probe_quit, probe_read,
                      probe_write,   nullptr,    nullptr,    probe_resolve};

// Gives each test one chip with its map, a client for accesses and a bare thread for the fills
// that take a thread. The thread has just the chip, machine and client set.
class MemoryMapTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m.create_chips();
        client = MemoryClientCreate(&m.machine, m.chip(), "client", 7);
        thread.mcm = m.chip();
        thread.machine = &m.machine;
        thread.memory_client = client;
    }
    void TearDown() override
    {
        // Deleting elements calls probe_quit, which writes to the probes, so this must come before
        // they are freed.
        MemMap_DeleteAll(m.map()); // quits the probes before they go
        for (ProbeDevice *probe : probes)
            delete probe;
        probes.clear();
    }
    ProbeDevice *define(const char *name, uint64_t start, uint64_t end)
    {
        return static_cast<ProbeDevice *>(MemMap_Define(m.chip(), name, &PROBE, start, end, nullptr));
    }
    MapList *list() { return m.map()->map_list; }
    std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (MapListElement *e = MapList_First(list()); e; e = e->next)
            names.push_back(e->name);
        return names;
    }
    uint64_t read(uint64_t address, int length, int *ok = nullptr)
    {
        // The start value differs from what a device would deliver, so a value the read did not
        // set stands out.
        uint64_t value = 0xDEAD;
        int result = Read_Mapped_Memory_Reg(client, address, length, &value, 0, 1);
        if (ok) *ok = result;
        return value;
    }

    TestMachine m{"map", 1};
    MemoryClient *client = nullptr;
    ThreadState thread{};
};

TEST_F(MemoryMapTest, ElementsSortByEndWithNestedOnesFirst)
{
    ProbeDevice *ram = define("RAM0", 0, 0x3FFFFFFF);
    ProbeDevice *console = define("CONSOLE", 0x37FFF570, 0x37FFF577);
    define("HIGH", 0x40000000, 0x4000FFFF);
    define("LOW", 0, 0xFF); // shares RAM0's start, ends first
    // The ends are 0xFF, 0x37FFF577, 0x3FFFFFFF and 0x4000FFFF. Sorting by them puts CONSOLE,
    // which lies within RAM0, ahead of it, so a search from the front finds the nested device
    // first.
    EXPECT_EQ(order(), (std::vector<std::string>{"LOW", "CONSOLE", "RAM0", "HIGH"}));
    EXPECT_EQ(list()->count, 4);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x37FFF574)->instance, console);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x37FFF578)->instance, ram);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x50000000), nullptr);
    EXPECT_EQ(MemMap_StartByName(m.map(), "HIGH"), 0x40000000u);
    EXPECT_EQ(MemMap_EndByName(m.map(), "HIGH"), 0x4000FFFFu);
    // An unknown name gives 0, which is also a possible address, so the result alone does not
    // prove that a name is missing.
    EXPECT_EQ(MemMap_EndByName(m.map(), "NONE"), 0u);
    // Moving an element re-sorts it.
    MLE_set_range(MemMap_SearchByName(m.map(), "HIGH"), 0x100, 0x10);
    EXPECT_EQ(order(), (std::vector<std::string>{"LOW", "HIGH", "CONSOLE", "RAM0"}));
    // The range call takes a start and a length: 0x100 plus 0x10 bytes ends at 0x10F, just after
    // LOW's end at 0xFF.
    EXPECT_EQ(MemMap_EndByName(m.map(), "HIGH"), 0x10Fu);
}

// The search remembers its last element; an element added or removed later changes the answer.
TEST_F(MemoryMapTest, LastHitGivesWayToChangesOfTheList)
{
    ProbeDevice *ram = define("RAM0", 0, 0xFFFF);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x180)->instance, ram);
    ProbeDevice *nested = define("NESTED", 0x100, 0x1FF);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x180)->instance, nested);
    // RAM0 found outside the nested element must not answer for an address inside it.
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x300)->instance, ram);
    // The searches alternate between the devices and use the first and last nested byte and the
    // byte after it, so a remembered RAM0 is wrong at each return to the nested range.
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x100)->instance, nested);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x200)->instance, ram);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x1FF)->instance, nested);
    MemMap_Delete(m.map(), "NESTED");
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x180)->instance, ram);
    // Moved away, an element no longer answers for its old range.
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x20)->instance, ram);
    MLE_set_range(MemMap_SearchByName(m.map(), "RAM0"), 0x10000, 0x100);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x20), nullptr);
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x10020)->instance, ram);
}

TEST_F(MemoryMapTest, AccessesMustEndInsideTheirElement)
{
    ProbeDevice *a = define("A", 0x1000, 0x1003);
    define("B", 0x1004, 0x1007);
    int ok = -1;
    Write_Mapped_Memory_Reg(client, 0x1000, 4, 0x01020304, 0);
    // The eight bytes begin in A and end in B. The access is refused, not split, and A never sees
    // it.
    read(0x1000, 8, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(a->calls.empty() || a->calls.back() != "r0/8");
    EXPECT_EQ(read(0x1000, 4, &ok), 0x01020304u);
    EXPECT_EQ(ok, 1);
    // Four bytes from 0x1002 end at 0x1005, two past A's end.
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x1002, 4, 0, 0), 0);
    // The last byte of an access may not wrap past 2^64 - 1 either.
    ProbeDevice *top = define("TOP", 0xFFFFFFFFFFFFF000, 0xFFFFFFFFFFFFFFFF);
    // The last byte would be at 0xFFFFFFFFFFFFFFFC + 7, which wraps to 3. Comparing that wrapped
    // end with the element's end would wrongly accept the access.
    read(0xFFFFFFFFFFFFFFFC, 8, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0xFFFFFFFFFFFFFFFE, 4, 0, 0), 0);
    EXPECT_TRUE(top->calls.empty());
    // This write ends exactly on the last address and must still work.
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0xFFFFFFFFFFFFFFF8, 8, 7, 0), 1);
    EXPECT_EQ(read(0xFFFFFFFFFFFFFFF8, 8), 7u);
    // No element and no overflow element: unknown addresses fail.
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x9000, 1, 0, 0), 0);
    read(0x9000, 1, &ok);
    EXPECT_EQ(ok, 0);
}

TEST_F(MemoryMapTest, OverflowElementCatchesEveryOtherAddress)
{
    define("DEV", 0x1000, 0x1FFF);
    EXPECT_EQ(MemMap_ValidAddr(m.map(), 0x5000), 0);
    void *agent = MemMap_Define_Overflow(list(), m.machine.property_list, "MEMORY_OVERFLOW",
                                         &G_MMAPI_MEMORY_OVERFLOW, 0, UINT64_MAX);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(MemMap_ValidAddr(m.map(), 0x5000), 1);
    // The overflow element is the answer only because no listed element covers 0x5000. DEV keeps
    // its own range.
    EXPECT_EQ(MemMap_SearchByAddr(m.map(), 0x5000), list()->overflow);
    EXPECT_EQ(MemMap_GetIptForPA(m.map(), 0x5000), m.map()->page_table);
    EXPECT_EQ(list()->count, 1); // the overflow element is not counted
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x10000000, 8, 0x1122334455667788, 0), 1);
    EXPECT_EQ(read(0x10000000, 8), 0x1122334455667788u);
    // Offset 4 of the stored bytes 11 22 33 44 55 66 77 88 holds 55 66.
    EXPECT_EQ(read(0x10000004, 2), 0x5566u);
}

TEST_F(MemoryMapTest, RedefinitionReturnsTheInstanceOrAddsAnElement)
{
    ProbeDevice *first = define("DEV", 0x1000, 0x1FFF);
    // The same name and range give back the existing instance. No second probe is created, as the
    // probe count below shows.
    EXPECT_EQ(define("DEV", 0x1000, 0x1FFF), first);
    EXPECT_EQ(list()->count, 1);
    EXPECT_EQ(probes.size(), 1u);
    ProbeDevice *second = define("DEV", 0x3000, 0x3FFF); // (silent) duplicate-name warning
    EXPECT_NE(second, first);
    EXPECT_EQ(list()->count, 2);
    // The second "DEV" is found by the overlap check, past the first one of that name.
    EXPECT_EQ(define("DEV", 0x3000, 0x3FFF), second);
    EXPECT_EQ(list()->count, 2);
    // Another name over the same range overlaps (silently) and is added all the same.
    EXPECT_NE(define("OTHER", 0x1000, 0x1FFF), first);
    EXPECT_EQ(list()->count, 3);
    // A given instance is added as a duplicate element that quitting leaves alone.
    int shared = 0;
    EXPECT_EQ(MemMap_Define(m.chip(), "SHARED", &PROBE, 0x8000, 0x8FFF, &shared), &shared);
    MapListElement *dup = MemMap_SearchByName(m.map(), "SHARED");
    ASSERT_NE(dup, nullptr);
    // The instance here is a plain int, so calling probe_quit on it would write outside it. The
    // duplicate mark is what keeps deletion from doing so.
    EXPECT_EQ(dup->duplicate, 1);
    MemMap_Delete(m.map(), "SHARED");
    EXPECT_EQ(MemMap_SearchByName(m.map(), "SHARED"), nullptr);
}

TEST_F(MemoryMapTest, DeletingQuitsInstancesOnce)
{
    ProbeDevice *dev = define("DEV", 0x1000, 0x1FFF);
    // Deleting a name that is not in the map changes nothing.
    MemMap_Delete(m.map(), "UNKNOWN");
    EXPECT_EQ(list()->count, 1);
    EXPECT_EQ(dev->quits, 0);
    MemMap_Delete(m.map(), "DEV");
    EXPECT_EQ(list()->count, 0);
    EXPECT_EQ(dev->quits, 1);

    ProbeDevice *a = define("A", 0, 0xFFF);
    MemMap_Define(m.chip(), "A-COPY", &PROBE, 0x2000, 0x2FFF, a);
    MemMap_Define_Overflow(list(), nullptr, "PROBE_OVERFLOW", &PROBE, 0, UINT64_MAX);
    // Defining the overflow element made the newest probe, so it is the last one in the list.
    ProbeDevice *overflow = probes.back();
    MemMap_DeleteAll(m.map());
    EXPECT_EQ(a->quits, 1); // not again for its duplicate
    EXPECT_EQ(overflow->quits, 1);
    EXPECT_EQ(list()->first, nullptr);
    EXPECT_EQ(list()->overflow, nullptr);
    EXPECT_EQ(list()->count, 0);
}

TEST_F(MemoryMapTest, UniqueSearchAndResolve)
{
    define("A", 0x1000, 0x17FF);
    define("B", 0x1800, 0x1FFF);
    ProbeDevice *c = define("C", 0x2000, 0x2FFF);
    // The page 0x1000 to 0x1FFF is shared by A and B, so no single element can answer for all 4096
    // bytes. Page 0x2000 lies wholly in C.
    EXPECT_EQ(MapList_SearchForUniqueByAddr(list(), 0x1000, 4096), nullptr);
    EXPECT_EQ(MapList_SearchForUniqueByAddr(list(), 0x2000, 4096)->instance, c);
    EXPECT_EQ(MapList_SearchForUniqueByAddr(list(), 0x3000, 4096), nullptr);
    EXPECT_EQ(Resolve_Mapped_Memory(client, 0x2ABC), probe_page);
    EXPECT_EQ(Resolve_Mapped_Memory(client, 0x1ABC), nullptr);
    // A device without a resolve operation gives none.
    static MMAPIentry_s no_resolve = PROBE;
    no_resolve.resolve = nullptr;
    MemMap_Define(m.chip(), "PLAIN", &no_resolve, 0x6000, 0x6FFF, nullptr);
    EXPECT_EQ(Resolve_Mapped_Memory(client, 0x6000), nullptr);
    // The overflow element serves a page only when it covers it.
    MemMap_Define_Overflow(list(), nullptr, "MEMORY_OVERFLOW", &G_MMAPI_MEMORY_OVERFLOW, 0, 0xFFFFFFFF);
    EXPECT_NE(MapList_SearchForUniqueByAddr(list(), 0x10000, 4096), nullptr);
    // This page starts one byte past the overflow element's last address 0xFFFFFFFF.
    EXPECT_EQ(MapList_SearchForUniqueByAddr(list(), 0x100000000, 4096), nullptr);
}

TEST_F(MemoryMapTest, PhantomWritesAreReadBackWhenEnabled)
{
    ProbeDevice *dev = define("REGS", 0x1000, 0x1FFF);
    // Offset 0x800 is address 0x1800, so the upper half of the device is phantom.
    dev->phantom_from = 0x800;
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x1800, 8, 0xABCD, 0), 0);
    m.machine.phantom_mmio = 1;
    EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x1800, 8, 0xABCD, 0), 1);
    EXPECT_EQ(m.chip()->mbus->phantom_value, 0xABCDu);
    int ok = 0;
    // The read uses another phantom address than the write and still gets 0xABCD: the bus keeps
    // one value, not one for each register.
    EXPECT_EQ(read(0x1900, 4, &ok), 0xABCDu);
    EXPECT_EQ(ok, 1);
    // Ordinary registers are unaffected.
    Write_Mapped_Memory_Reg(client, 0x1000, 2, 0x4242, 0);
    EXPECT_EQ(read(0x1000, 2), 0x4242u);
}

TEST_F(MemoryMapTest, ListingsInTheInterpreterAndOnTheOutput)
{
    define("RAM0", 0, 0xFFFF);
    define("PHB", 0x10000, 0x1FFFF);
    MemMap_SearchByName(m.map(), "PHB")->extra = (char *)"bridge";
    Tcl_Interp *interp = Tcl_CreateInterp();
    MapList_TCL_Print(list(), interp, "NAME: %10s START:0x%016lX END:0x%016lX DESC:%s\n");
    EXPECT_STREQ(Tcl_GetStringResult(interp),
                 "NAME:       RAM0 START:0x0000000000000000 END:0x000000000000FFFF DESC:\n"
                 "NAME:        PHB START:0x0000000000010000 END:0x000000000001FFFF DESC:bridge\n");
    MemMap_Define_Overflow(list(), nullptr, "MEMORY_OVERFLOW", &G_MMAPI_MEMORY_OVERFLOW, 0, UINT64_MAX);
    // Empties the result, so the comparison below sees the second listing alone.
    Tcl_ResetResult(interp);
    // The lookup ignores case: the list is named "MemoryMap for map".
    MapList_TCL_Dump_Map_By_Name(interp, "memorymap for MAP", "{NAME {%s} START 0x%016lX END 0x%016lX} ");
    EXPECT_STREQ(Tcl_GetStringResult(interp),
                 "LIST: MemoryMap for map (Overflow: MEMORY_OVERFLOW)\n"
                 "{NAME {RAM0} START 0x0000000000000000 END 0x000000000000FFFF} "
                 "{NAME {PHB} START 0x0000000000010000 END 0x000000000001FFFF} \n");
    Tcl_DeleteInterp(interp);
    // The text is a string literal, so it is detached before TearDown deletes the element.
    MemMap_SearchByName(m.map(), "PHB")->extra = nullptr;

    SinkCapture capture;
    MapList_Print(list());
    EXPECT_EQ(capture.text(), "RAM0: start: 0x0000000000000000, end: 0x000000000000FFFF\n"
                              "PHB: start: 0x0000000000010000, end: 0x000000000001FFFF\n"
                              "MEMORY_OVERFLOW (Overflow Agent): start: 0x0000000000000000, end: "
                              "0xFFFFFFFFFFFFFFFF\n");
}

// A copy into RAM stores it a run at a time: a device nested in the RAM still takes its own bytes
// one write each, and a copy running past the RAM's end stores what lies inside and fails.
TEST_F(MemoryMapTest, CopiesIntoRamLeaveNestedDevicesTheirBytes)
{
    void *ram = MemMap_Define(m.chip(), "RAM", &G_MMAPI_MEMORY, 0, 0xFFFF, nullptr);
    MEMORY_SETUP_FUNCTION(&m.machine, ram, 0);
    ProbeDevice *device = define("DEV", 0x1000, 0x1003);
    uint8_t source[0x20];
    for (int i = 0; i < 0x20; i++)
        source[i] = (uint8_t)(i + 1);
    // Of the 32 bytes, 16 lie in RAM below the device, four go to the device as single writes and
    // the last 12 land in RAM again.
    EXPECT_EQ(PA_copy_buffer_directly_to_memory(client, 0x0FF0, source, 0x20, 0), 1);
    EXPECT_EQ(device->calls, (std::vector<std::string>{"w0/1", "w1/1", "w2/1", "w3/1"}));
    for (int i = 0; i < 0x20; i++)
        EXPECT_EQ(read(0x0FF0 + (uint64_t)i, 1), (uint64_t)(i + 1)) << "byte " << i;
    // Only two of the four bytes fit below 0x10000. They are stored although the call returns 0,
    // so a failed copy may have changed memory.
    EXPECT_EQ(PA_copy_buffer_directly_to_memory(client, 0xFFFE, source, 4, 0), 0);
    EXPECT_EQ(read(0xFFFE, 2), 0x0102u);
}

TEST_F(MemoryMapTest, ByteWiseCopiesTurnFailedReadsIntoZeros)
{
    define("DEV", 0x1000, 0x1003);
    const uint8_t source[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(PA_copy_buffer_directly_to_memory(client, 0x1000, source, 4, 0), 1);
    uint8_t out[6];
    // A pattern other than zero shows that the zeros found later were written by the copy.
    memset(out, 0xEE, sizeof out);
    // 0x0FFF and 0x1004 are not mapped: their bytes come back as zeros and the copy goes on.
    EXPECT_EQ(PA_copy_buffer_directly_from_memory(client, 0x0FFF, out, 6, 0), 0);
    const uint8_t expected[6] = {0, 0x11, 0x22, 0x33, 0x44, 0};
    EXPECT_EQ(memcmp(out, expected, 6), 0);
    // The destination comes before the source. The unmapped byte at 0x0FFF is copied as 0 and the
    // next as 0x11, so bytes 2 and 3 become 00 11, and the call still returns 1.
    EXPECT_EQ(PA_copy_memory_directly_to_memory(client, 0x1002, 0x0FFF, 2, 0), 1);
    EXPECT_EQ(read(0x1000, 4), 0x11220011u);
    // Nothing for a length of 0 or less.
    EXPECT_EQ(PA_copy_buffer_directly_to_memory(client, 0x1000, source, -1, 0), 0);
    EXPECT_EQ(read(0x1000, 4), 0x11220011u);
}

TEST_F(MemoryMapTest, GatedFillsWriteEightBytesThenTheTail)
{
    ProbeDevice *dev = define("DEV", 0x1000, 0x1FFF);
    PA_set_memory_directly(&thread, 0x1100, 19, 0xAB, 1);
    // 0x1110 lies 16 bytes into the fill, in the tail after the two full doublewords.
    EXPECT_EQ(read(0x1110, 2), 0xABABu);
    dev->calls.clear();
    // 19 bytes are 8 + 8 + 3, written at offsets 256, 264 and 272. The tail is one 3-byte write.
    EXPECT_EQ(PA_clear_memory_directly(&thread, 0x1100, 19, 1), 1);
    EXPECT_EQ(dev->calls, (std::vector<std::string>{"w256/8", "w264/8", "w272/3"}));
    EXPECT_EQ(read(0x1110, 2), 0u);
    EXPECT_EQ(m.map()->gate.count, 0u); // left again
    dev->calls.clear();
    PA_set_memory_directly(&thread, 0x1200, 3, 1, 1);
    // Setting three bytes takes three single writes, whereas the clear above wrote its 3-byte tail
    // at once.
    EXPECT_EQ(dev->calls, (std::vector<std::string>{"w512/1", "w513/1", "w514/1"}));
    // No client or chip: nothing to fill.
    ThreadState bare{};
    EXPECT_EQ(PA_clear_memory_directly(&bare, 0x1100, 8, 1), 0);
}

TEST_F(MemoryMapTest, ClientsJoinAndLeaveTheirMap)
{
    MemoryClient *second = MemoryClientCreate(&m.machine, m.chip(), "second", 9);
    // New clients join at the head of the list, so the newest one is found first.
    EXPECT_EQ(m.map()->clients, second);
    EXPECT_EQ(second->next, client);
    EXPECT_STREQ(second->name, "second");
    EXPECT_EQ(second->id, 9u);
    // The client is put on the reservation list by hand, to show that deletion unlinks it from
    // there as well as from the client list.
    second->reservation_next = nullptr;
    m.map()->reservations = second;
    MemoryClientDelete(m.chip(), second);
    EXPECT_EQ(m.map()->clients, client);
    EXPECT_EQ(m.map()->reservations, nullptr);
    // A client of no chip's list is not freed.
    MemoryClient *loose = MemoryClientCreate(&m.machine, nullptr, "loose", 1);
    MemoryClientDelete(m.chip(), loose);
    // Reading the name is valid because the client was not freed. The test then has to release the
    // name and the client itself, the name first since the client holds its pointer.
    EXPECT_STREQ(loose->name, "loose");
    loose->mcm = nullptr;
    FORGET_STRING(loose->name);
    QUARN_FREE(loose);
}

TEST_F(MemoryMapTest, DatalessMachinesMapOnlyRegionStarts)
{
    m.machine.memory_region_count = 1;
    // A region number is the address shifted right by 32, so 0x100000000 belongs to region 1 while
    // just region 0 is set up.
    m.machine.memory_region_id_shift = 32;
    m.machine.memory_regions[0] = {0, 0x3FFFFFF, 0x4000000};
    memoryDataless = 1;
    // 0x1000 lies inside region 0 but is not its start, so the definition is refused with null.
    EXPECT_EQ(define("DEV", 0x1000, 0x1FFF), nullptr);
    EXPECT_NE(define("MEMORY-REGION-0", 0, 0x3FFFFFF), nullptr);
    EXPECT_EQ(define("FAR", 0x100000000, 0x100000FFF), nullptr); // region 1 does not exist
    // The flag is global. The checks above are EXPECTs, which do not leave the test, so this line
    // is reached even when one fails.
    memoryDataless = 0;
    EXPECT_EQ(order(), (std::vector<std::string>{"MEMORY-REGION-0"}));
}

TEST(MemoryMaps, DistributedMachinesGiveEachChipItsOwnMap)
{
    TestMachine m("dsmp", 2);
    // Must be set before the chips are created, since that is when their maps are made.
    m.machine.distributed_smp = 1;
    m.create_chips();
    EXPECT_NE(m.map(0), m.map(1));
    EXPECT_STREQ(m.map(0)->name, "MemoryMap for dsmp:0");
    EXPECT_STREQ(m.map(1)->map_list->name, "MemoryMap for dsmp:1");
    // Creating a map for a chip that already has one returns the existing map.
    EXPECT_EQ(MemMap_Create(m.chip(1)), m.map(1));
    EXPECT_EQ(m.machine.memory_maps, m.map(1)); // newest first
    EXPECT_EQ(m.machine.memory_maps->next, m.map(0));
    MemoryMap *bare = MemMap_New(nullptr, nullptr);
    EXPECT_STREQ(bare->name, "MemoryMap for <null>");
    MemMap_DeleteMap(bare);
}

// A map's segment table goes with it: a process that makes and quits machines one after another
// keeps one table per live map.
TEST(MemoryMaps, DeletingAMapReleasesItsSegmentTable)
{
    // Walks the global list comparing addresses and never reads through its argument, so it can be
    // asked about a table that has already been freed.
    auto listed = [](const segtab *table) {
        for (const segtab *t = all_segment_tables; t; t = t->next)
            if (t == table) return true;
        return false;
    };
    MemoryMap *first = MemMap_New(nullptr, nullptr), *second = MemMap_New(nullptr, nullptr);
    // Both pointers are taken while the maps exist, because the map can no longer be asked for its
    // table once it is deleted.
    segtab *table = first->segment_table, *kept = second->segment_table;
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(listed(table));
    MemMap_DeleteMap(first);
    EXPECT_FALSE(listed(table));
    EXPECT_TRUE(listed(kept));
    MemMap_DeleteMap(second);
    EXPECT_FALSE(listed(kept));
}

// A segment that a thread's translation map still points at when its memory map goes (the threads
// of a machine go after its maps) stays until that map lets go of it, and no longer.
TEST(MemoryMaps, ASegmentStillMappedByAThreadGoesWhenTheThreadLetsGo)
{
    // Asks the kernel whether the page is still mapped, which works for freed memory that must not
    // be touched. mincore needs a page-aligned address, so the low 12 bits are cleared first.
    auto mapped = [](const void *address) {
        unsigned char present;
        void *page = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(address) & ~(uintptr_t)4095);
        return mincore(page, 4096, &present) == 0;
    };
    MemoryMap *map = MemMap_New(nullptr, nullptr);
    segment *held = segtab_lookup(map->segment_table, nullptr, 0x123, 0, 0, 0, 0, 0, 1);
    segment *free_one = segtab_lookup(map->segment_table, nullptr, 0x456, 0, 0, 0, 0, 0, 1);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(free_one, nullptr);
    emat_s *thread_map = emat_new(0, nullptr);
    // Entering the segment in the thread's map takes the one reference that keeps it alive. The
    // other segment has none.
    emat_set_segment(thread_map, 0x10000000, held);
    EXPECT_EQ(held->reference_count, 1);
    MemMap_DeleteMap(map);
    EXPECT_FALSE(mapped(free_one));
    ASSERT_TRUE(mapped(held));
    // The mark records that the owning table is gone, so whoever drops the last reference must
    // release the segment.
    EXPECT_EQ(held->orphaned, 1);
    // Replacing the entry with null drops that last reference, and the segment's memory goes at
    // once, before the thread's map is freed.
    emat_set_segment(thread_map, 0x10000000, nullptr);
    EXPECT_FALSE(mapped(held));
    emat_free(thread_map);
}

} // namespace
