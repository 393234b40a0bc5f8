// The processor-facing entry points through the rig: the roads by mode and job, splitting at the
// alignment block, fatal misuse, cache operations and barriers, and the memory-area lists.
#include <gtest/gtest.h>

#include "cache/cache_services.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/coherence.h"
#include "cache_fixture.h"
#include "decode/instr_info.h"
#include "isa/hooks/cache_entries.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/records/instruction_record.h"
#include "rig.h"

namespace
{

constexpr uint64_t BUFFER = 0x100000;

// Data-holding caches; the hierarchy built by WARMUP and the machine back in SIMPLE.
CacheRig::Keys data_holding = {{"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}};

void fill(uint8_t *bytes, int n, uint8_t first)
{
    for (int i = 0; i < n; i++)
        bytes[i] = (uint8_t)(first + i);
}

TEST(CacheEntries, NoEffectReadSeesTheL2CopyInsideAJobAndOutside)
{
    CacheRig rig(data_holding);
    rig.mode(MODE_WARMUP);
    rig.mode(MODE_SIMPLE);
    fill(rig.memory(BUFFER, 128), 128, 0x10);
    CacheLine *line = L2Cache_backdoor_insert(rig.l2(), BUFFER, CSTATE_M, 0);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->data, nullptr);
    fill(line->data, 128, 0xA0);
    uint64_t inside = 0, outside = 0;
    AXD a = CacheRig::axd(BUFFER + 8, 4);
    rig.in_job([&] { EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, &inside, 1, 0), 0u); });
    EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, &outside, 1, 0), 0u);
    EXPECT_EQ(inside, 0xA8A9AAABu); // the modified L2 copy, not memory's 0x18191A1B
    EXPECT_EQ(outside, inside);
}

TEST(CacheEntries, CrossingReadsSplitIntoPiecesAndEverySizeReturnsItsBytes)
{
    struct Case {
        uint64_t offset;
        int16_t size;
        uint64_t crossings, extra, value;
    };
    // Memory holds byte (i & 0xFF) at offset i of the buffer; the read alignment is 64.
    const Case cases[] = {
        {62, 4, 1, 3, 0x3E3F4041},         // not a multiple of 4: four 1-byte reads
        {60, 8, 1, 1, 0x3C3D3E3F40414243}, // two 4-byte reads, lower first
        {8, 3, 0, 0, 0x08090A},            // within a block: one read of 3 bytes
        {16, 7, 0, 0, 0x10111213141516},   // 7 bytes
        {0, 8, 0, 0, 0x0001020304050607},
    };
    CacheRig rig;
    rig.mode(MODE_SIMPLE_WARMUP);
    fill(rig.memory(BUFFER, 128), 128, 0);
    CacheStats *stats = rig.top()->stats;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        uint64_t crossings = stats->misc[3], extra = stats->misc[4], value = 0;
        AXD a = CacheRig::axd(BUFFER + c.offset, c.size);
        rig.in_job([&] { EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, &value, 1, 1), 0u); });
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(stats->misc[3] - crossings, c.crossings);
        EXPECT_EQ(stats->misc[4] - extra, c.extra);
        EXPECT_EQ(a.pa, BUFFER + c.offset); // the descriptor is restored
    }
    // Writes split the same way and land whole.
    AXD w = CacheRig::axd(BUFFER + 62, 4, AXD_KIND_STORE);
    rig.in_job([&] { EXPECT_EQ(Cache_PA_Write_Memory_Reg(rig.client(), &w, 0xCAFEF00D, 1), 0u); });
    EXPECT_EQ(memcmp(rig.memory(BUFFER + 62, 4), "\xCA\xFE\xF0\x0D", 4), 0);
    EXPECT_EQ(stats->misc[5], 1u);
    EXPECT_EQ(stats->misc[6], 3u);
}

TEST(CacheEntriesDeathTest, MisuseStopsTheSimulation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    IOPDesc iop;
    INITIAL_IOP(&iop, rig.thread());
    uint64_t value = 0;
    AXD larx = CacheRig::axd(BUFFER + 60, 8);
    InstrInfo row{}; // a load-and-reserve row
    row.class_flags = II_RESERVE;
    larx.row = &row;
    EXPECT_FATAL(Cache_PA_Read_Memory_Data(rig.client(), &larx, &value, 1, 1),
                 "Cache_top: LARX cannot cross line boundary.");
    AXD store = CacheRig::axd(BUFFER, 8, AXD_KIND_STORE);
    store.iop = &iop;
    iop.async_iop = 1;
    EXPECT_FATAL(Cache_PA_Write_Memory_Reg(rig.client(), &store, 0, 1),
                 "PA_Write: write with async_iop = 1.");
    EXPECT_FATAL(Cache_hph_op(rig.client(), nullptr, 0, 0xF00000000000ull, 0, 8),
                 "Received an AMO OP for an invalid pa 0x0000F00000000000");
}

TEST(CacheEntries, CacheOperationsByMode)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    AXD load = CacheRig::axd(BUFFER, 8);
    uint64_t value = 0;
    for (auto entry : {Cache_dcbf, Cache_dcbi}) {
        rig.in_job([&] { Cache_PA_Read_Memory_Data(rig.client(), &load, &value, 1, 1); });
        ASSERT_NE(rig.l1_line(BUFFER), nullptr);
        ASSERT_NE(rig.l2_line(0, BUFFER), nullptr);
        AXD op = CacheRig::axd(BUFFER, 128, AXD_KIND_CACHE_FLUSH);
        rig.in_job([&] { EXPECT_EQ(entry(rig.client(), &op), 0); });
        EXPECT_EQ(rig.l1_line(BUFFER), nullptr);    // the L1 lines of the L2 line dropped
        EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr); // an untimed flush of the system
    }
    // A barrier in WARMUP is counted and does nothing else.
    uint64_t count = cache_access_count;
    rig.in_job([&] { EXPECT_EQ(Cache_sync(rig.client(), nullptr), 0); });
    EXPECT_EQ(cache_access_count, count + 1);

    // In SIMPLE dcbf leaves the caches alone and dcbz zeroes the block in memory.
    rig.in_job([&] { Cache_PA_Read_Memory_Data(rig.client(), &load, &value, 1, 1); });
    rig.mode(MODE_SIMPLE);
    AXD op = CacheRig::axd(BUFFER + 0x20, 1, AXD_KIND_CACHE_FLUSH);
    rig.in_job([&] { Cache_dcbf(rig.client(), &op); });
    EXPECT_NE(rig.l2_line(0, BUFFER), nullptr);
    memset(rig.memory(BUFFER, 256), 0x55, 256);
    rig.in_job([&] { Cache_dcbz(rig.client(), &op); });
    EXPECT_EQ(rig.memory(BUFFER, 256)[0], 0);
    EXPECT_EQ(rig.memory(BUFFER, 256)[127], 0);
    EXPECT_EQ(rig.memory(BUFFER, 256)[128], 0x55);
}

TEST(CacheEntries, OperationsOfTheCoresInstructionsAreLeftToIt)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    IOPDesc iop;
    INITIAL_IOP(&iop, rig.thread());
    iop.async_iop = 1;
    AXD op = CacheRig::axd(BUFFER, 128, AXD_KIND_CACHE_FLUSH);
    op.iop = &iop;
    rig.in_job([&] { EXPECT_EQ(Cache_dcbst(rig.client(), &op), 7); });
    EXPECT_EQ(iop.core_rec.operation, CACHE_OP_DCBST);
    EXPECT_EQ(iop.core_rec.result, 7);
    rig.in_job([&] { EXPECT_EQ(Cache_lwsync(rig.client(), &iop), 0); });
    EXPECT_EQ(iop.core_rec.operation, CACHE_OP_LWSYNC);
    Cache_isync(nullptr, &iop, 0);
    EXPECT_EQ(iop.core_rec.operation, CACHE_OP_SYNC);
    EXPECT_EQ(iop.core_rec.result, 0);
}

TEST(CacheAreas, LocalityHintsAndHugePages)
{
    Cache_free_memory_areas();
    Cache_set_locality(nullptr, 0x1000, 0x100, 2);
    EXPECT_EQ(goodReuseMemoryAreas, nullptr);
    EXPECT_EQ(noReuseMemoryAreas, nullptr);
    Cache_set_locality(nullptr, 0x1000, 0x100, 1);
    Cache_set_locality(nullptr, 0x8000, 0x100, 0);
    EXPECT_TRUE(Cache_search_memory_areas(goodReuseMemoryAreas, 0x10FF));
    EXPECT_FALSE(Cache_search_memory_areas(goodReuseMemoryAreas, 0x1100));
    EXPECT_TRUE(Cache_search_memory_areas(noReuseMemoryAreas, 0x8000));

    Cache_set_PA_hugepage(0x2000000, 0x1000000);
    Cache_set_PA_hugepage(0x1000000, 0x1000000); // ends where the area starts: extends it down
    Cache_set_PA_hugepage(0x3000000, 0x1000000); // starts where it ends: extends it up
    Cache_set_PA_hugepage(0x1800000, 0x10);      // inside: nothing
    ASSERT_NE(PAhugePageAreas, nullptr);
    EXPECT_EQ(PAhugePageAreas->next, nullptr);
    EXPECT_EQ(PAhugePageAreas->start, 0x1000000u);
    EXPECT_EQ(PAhugePageAreas->end, 0x4000000u);
    Cache_set_PA_hugepage(0x9000000, 0x1000000); // elsewhere: a new area at the head
    EXPECT_EQ(PAhugePageAreas->start, 0x9000000u);
    EXPECT_TRUE(Cache_is_PA_huge_page(0x3FFFFFF));
    EXPECT_FALSE(Cache_is_PA_huge_page(0x4000000));
    Cache_free_memory_areas();
}

} // namespace
