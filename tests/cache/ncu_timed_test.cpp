// The non-cacheable unit on the chip's bus: uncached loads inside and outside memory, store
// gathering and its drain, guarded stores, barriers and invalidations as bus commands.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/cache_init.h"
#include "cache/cache_stat.h"
#include "cache/icache.h"
#include "cache/ncu.h"
#include "cache/ncu_timed.h"
#include "fabric/bus_requests.h"
#include "fabric/bus_stats.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "l2_rig.h"
#include "runtime/tables.h"

namespace ncu_timed_test
{

namespace
{

constexpr uint64_t UNCACHED = 0x300000;

struct Ncu : L2Full {
    NCU *ncu() { return rig.top()->ncu; }
    uint64_t requests(uint16_t breq) { return l2()->bus->bus_stats->req[breq][BUS_STAT_REQUESTS]; }
    uint64_t bytes(uint16_t breq) { return l2()->bus->bus_stats->req[breq][BUS_STAT_BYTES]; }
    CacheStatCell &uncached(uint32_t op)
    {
        return rig.top()->stats->half[0].uncached_ops[op - CACHE_OP_UC_LD];
    }

    AXD axd(uint64_t pa, int16_t size, bool guarded = false)
    {
        AXD a = CacheRig::axd(pa, size, AXD_KIND_STORE);
        a.wimg = AXD_WIMG_I | (guarded ? (uint32_t)AXD_WIMG_G : 0u);
        return a;
    }
    void store(uint64_t pa, uint64_t value, bool guarded = false)
    {
        AXD a = axd(pa, 8, guarded);
        while (!NCU_recv_store(rig.top(), &a, reinterpret_cast<const uint8_t *>(&value)))
            current_delay_ticks(1);
    }
};

} // namespace

// Outside simulated memory a load is served in the caller's job at once; inside it travels
// through the load queue and the bus as RWNITC.
TEST_F(Ncu, LoadOutsideMemoryTakesNoTimeInsideGoesOnTheBus)
{
    const uint64_t value = 0x1122334455667788ull;
    memcpy(rig.memory(UNCACHED), &value, 8);
    uint64_t outside_ticks = ~0ull, inside_ticks = 0, got = 0;
    in_machine(rig, [&] {
        uint8_t buffer[8];
        AXD far = CacheRig::axd(0x40000000000ull, 8);
        uint64_t start = tsim_now();
        EXPECT_EQ(NCU_recv_load(rig.thread(), &far, buffer), 1);
        outside_ticks = tsim_now() - start;
        AXD near = CacheRig::axd(UNCACHED, 8);
        start = tsim_now();
        EXPECT_EQ(NCU_recv_load(rig.thread(), &near, reinterpret_cast<uint8_t *>(&got)), 1);
        inside_ticks = tsim_now() - start;
    });
    EXPECT_EQ(outside_ticks, 0u);
    EXPECT_GT(inside_ticks, 0u);
    EXPECT_EQ(got, value);
    EXPECT_EQ(requests(BREQ_RWNITC), 1u);
    EXPECT_EQ(uncached(CACHE_OP_UC_LD).count, 1u);
}

// Consecutive non-guarded stores gather within one block and drain in pieces of at most
// "wr_size" aligned to their size; the operation records the entry's whole size.
TEST_F(Ncu, StoresGatherAndDrainInAlignedPieces)
{
    struct Case {
        uint64_t first;
        int stores;
        uint64_t writes, merges;
    };
    const Case cases[] = {
        {UNCACHED, 2, 1, 1},        // one 16-byte write
        {UNCACHED, 3, 2, 2},        // 24 bytes at 0 mod 16: 16 + 8
        {UNCACHED + 8, 3, 2, 2},    // 24 bytes at 8 mod 16: 8 + 16
        {UNCACHED + 0x30, 3, 2, 1}, // the entry reached the block's end; the third opens another
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.first);
        uint64_t before = requests(BREQ_WR_FLUSH), bytes_before = bytes(BREQ_WR_FLUSH);
        uint64_t merges = ncu()->stats.merges;
        uint64_t ops = uncached(CACHE_OP_UC_STR).bytes;
        in_machine(rig, [&] {
            for (int i = 0; i < k.stores; i++)
                store(k.first + 8 * (uint64_t)i, i);
            current_delay_ticks(10000);
        });
        EXPECT_EQ(requests(BREQ_WR_FLUSH) - before, k.writes);
        EXPECT_EQ(bytes(BREQ_WR_FLUSH) - bytes_before, 8u * (uint64_t)k.stores);
        EXPECT_EQ(ncu()->stats.merges - merges, k.merges);
        // Each merged store records its bytes, the drained entry all it gathered.
        EXPECT_EQ(uncached(CACHE_OP_UC_STR).bytes - ops, 8u * (k.merges + (uint64_t)k.stores));
        EXPECT_EQ(counter_get(ncu()->stb_busy), 0);
    }
}

// A guarded store drains the open entries first and goes out alone.
TEST_F(Ncu, GuardedStoreDrainsTheGatheringBufferAndIsNeverMerged)
{
    in_machine(rig, [&] {
        store(UNCACHED, 1);
        store(UNCACHED + 8, 2, true);
    });
    EXPECT_EQ(ncu()->stats.merges, 0u);
    EXPECT_EQ(ncu()->stats.flushes, 1u);
    EXPECT_EQ(requests(BREQ_WR_FLUSH), 2u);
}

// Barriers and invalidations become their bus commands; lwsync puts nothing on the bus.
TEST_F(Ncu, SpecialOperationsBecomeTheirBusCommands)
{
    struct Case {
        uint32_t op;
        uint16_t breq; // BREQ_INVL: nothing on the bus
    };
    const Case cases[] = {{CACHE_OP_SYNC, BREQ_SYNC},
                          {CACHE_OP_PTESYN, BREQ_TLBSYNC},
                          {CACHE_OP_EIEIO, BREQ_EIEIO},
                          {CACHE_OP_ICBI, BREQ_IKILL},
                          {CACHE_OP_LWSYNC, BREQ_INVL}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.op);
        uint64_t total = 0;
        for (uint16_t b = 0; b < BREQ_COUNT; b++)
            total += requests(b);
        uint64_t before = k.breq != BREQ_INVL ? requests(k.breq) : 0;
        in_machine(rig, [&] {
            AXD a = CacheRig::axd(UNCACHED, 8);
            EXPECT_EQ(NCU_recv_special_op(rig.top(), k.op == CACHE_OP_ICBI ? &a : nullptr, nullptr, k.op), 1);
        });
        uint64_t after = 0;
        for (uint16_t b = 0; b < BREQ_COUNT; b++)
            after += requests(b);
        if (k.breq != BREQ_INVL) {
            EXPECT_EQ(requests(k.breq) - before, 1u);
            EXPECT_EQ(after - total, 1u);
        } else {
            EXPECT_EQ(after, total);
        }
        EXPECT_EQ(uncached(k.op).count, 1u);
    }
}

// An icbi's IKILL drops the line from the instruction caches of the L2.
TEST_F(Ncu, InstructionKillInvalidatesTheInstructionCaches)
{
    CachesTop *top = rig.top();
    ICache_preload(top, UNCACHED, UNCACHED);
    ASSERT_NE(Cache_search_tag(top->icache->array, UNCACHED, UNCACHED), nullptr);
    in_machine(rig, [&] {
        AXD a = CacheRig::axd(UNCACHED, 8);
        NCU_recv_special_op(top, &a, nullptr, CACHE_OP_ICBI);
    });
    EXPECT_EQ(Cache_search_tag(top->icache->array, UNCACHED, UNCACHED), nullptr);
}

// A full store queue refuses at once; with room the caller waits "pre_delay" even for an address
// outside simulated memory.
TEST_F(Ncu, StoreRefusedAtOnceWhenFullElseDelayed)
{
    uint64_t refused = ~0ull, outside = 0;
    int answer = -1;
    in_machine(rig, [&] {
        FifoQ *q = ncu()->store_q;
        int32_t saved = q->count;
        q->count = q->capacity;
        AXD a = axd(UNCACHED, 8);
        uint64_t value = 1, start = tsim_now();
        answer = NCU_recv_store(rig.top(), &a, reinterpret_cast<const uint8_t *>(&value));
        refused = tsim_now() - start;
        q->count = saved;
        AXD far = axd(0x40000000000ull, 8);
        start = tsim_now();
        EXPECT_EQ(NCU_recv_store(rig.top(), &far, reinterpret_cast<const uint8_t *>(&value)), 1);
        outside = tsim_now() - start;
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(outside, (uint64_t)ncu()->config->pre_delay);
    EXPECT_GT(outside, 0u);
}

// A load overlapping an open gathering entry counts a conflict and a flush, and its RWNITC goes
// out after the entry's write, so it reads the stored bytes.
TEST_F(Ncu, LoadOverlappingAGatheringEntryWaitsForItsWrite)
{
    const uint64_t value = 0x0A0B0C0D0E0F1011ull;
    uint64_t got = 0;
    in_machine(rig, [&] {
        store(UNCACHED, value);
        AXD a = CacheRig::axd(UNCACHED, 8);
        EXPECT_EQ(NCU_recv_load(rig.thread(), &a, reinterpret_cast<uint8_t *>(&got)), 1);
    });
    EXPECT_EQ(got, value);
    EXPECT_EQ(ncu()->stats.conflicts, 1u);
    EXPECT_EQ(ncu()->stats.flushes, 1u);
    EXPECT_EQ(requests(BREQ_WR_FLUSH), 1u);
}

// With every gathering entry open, another store closes the oldest and waits for a free entry.
TEST_F(Ncu, StoreWithEveryEntryBusyClosesTheOldest)
{
    uint32_t entries = ncu()->config->sb_entries;
    in_machine(rig, [&] {
        for (uint32_t i = 0; i <= entries; i++)
            store(UNCACHED + 0x100 * i, i);
        current_delay_ticks(10000);
    });
    EXPECT_EQ(ncu()->stats.stb_fulls, 1u);
    EXPECT_EQ(ncu()->stats.merges, 0u);
    EXPECT_EQ(requests(BREQ_WR_FLUSH), (uint64_t)entries + 1);
    EXPECT_EQ(counter_get(ncu()->stb_busy), 0);
}

} // namespace ncu_timed_test
