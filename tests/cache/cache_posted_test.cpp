// Posted stores of dataless L1s through the rig (two cores, an L2 each, FULL): another core's L1
// copy keeps the line's old bytes until the store is performed and the copy taken, while memory
// and the storing core hold the new ones; a write that memory takes behind the table's back (a
// system call's) stands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cache/cache_posted.h"
#include "kernel/delay.h"
#include "mmu/hooks/cache_data_path.h"
#include "processor/run/modes.h"
#include "l2_rig.h"

namespace
{

constexpr uint64_t X = 0x200000;

uint64_t load(CacheRig &rig, int thread)
{
    AXD a = CacheRig::axd(X, 8);
    uint64_t value = 0;
    EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(thread), &a, &value, 1, 1), 0u);
    return value;
}

void store(CacheRig &rig, int thread, uint64_t value)
{
    AXD a = CacheRig::axd(X, 8, AXD_KIND_STORE);
    EXPECT_EQ(Cache_PA_Write_Memory_Reg(rig.client(thread), &a, value, 1), 0u);
}

// From inside a job: thread's loads until one reads the value (each a few cycles after the last),
// at most 1,000; the value read last.
uint64_t load_until(CacheRig &rig, int thread, uint64_t value)
{
    uint64_t read = load(rig, thread);
    for (int i = 0; i < 1000 && read != value; i++) {
        current_delay_ticks(16);
        read = load(rig, thread);
    }
    return read;
}

uint64_t in_memory(CacheRig &rig)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value = value << 8 | rig.memory(X)[i];
    return value;
}

// Two cores of one chip with an L2 each, on the chip's bus, in FULL mode; both L1s hold the line.
struct TwoCores {
    explicit TwoCores(const char *l1_dataless)
        : rig(keys({{"cores_per_chip", "2"},
                    {"cache/l1s_per_l2", "1"},
                    {"cache/l1_dataless", l1_dataless},
                    {"cache/l2_dataless", l1_dataless}}))
    {
        rig.mode(MODE_FULL);
        rig.in_job([&] {
            load(rig, 0);
            load(rig, 1);
        });
        EXPECT_NE(rig.l1_line(X, 0), nullptr);
        EXPECT_NE(rig.l1_line(X, 1), nullptr);
    }
    BusRegistration bus;
    CacheRig rig;
};

TEST(PostedStores, AnotherCoresCopyKeepsTheOldBytesUntilTheStoreIsPerformed)
{
    // The same observations with tag-only caches as with caches that keep data.
    for (const char *dataless : {"on", "off"}) {
        SCOPED_TRACE(std::string("l1_dataless ") + dataless);
        auto machine = std::make_unique<TwoCores>(dataless);
        CacheRig *rig = &machine->rig;
        uint64_t before = 0, own = 0, memory = 0, after = 0;
        rig->in_job([&] {
            store(*rig, 0, 0x1111);
            memory = in_memory(*rig);
            before = load(*rig, 1);
            own = load(*rig, 0);
            rig->drain();
            // The store's invalidation reaches the other L2, and its L1, after the store is done.
            after = load_until(*rig, 1, 0x1111);
        });
        if (!strcmp(dataless, "on")) {
            EXPECT_EQ(memory, 0x1111u); // written when the L1 took it
        }
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(own, 0x1111u);
        EXPECT_EQ(after, 0x1111u);
        EXPECT_EQ(Cache_posted_blocks(), 0u);
    }
}

TEST(PostedStores, AWriteBehindTheTableStands)
{
    auto machine = std::make_unique<TwoCores>("on");
    CacheRig *rig = &machine->rig;
    uint64_t seen = 0, later = 0;
    rig->in_job([&] {
        store(*rig, 0, 0x2222);
        const uint8_t outside[8] = {0, 0, 0, 0, 0, 0, 0x33, 0x33};
        std::memcpy(rig->memory(X), outside, 8);
        seen = load(*rig, 1);
        rig->drain();
        later = load_until(*rig, 1, 0x3333);
    });
    EXPECT_EQ(seen, 0x3333u);
    EXPECT_EQ(later, 0x3333u);
    EXPECT_EQ(in_memory(*rig), 0x3333u);
    EXPECT_EQ(Cache_posted_blocks(), 0u);
}

} // namespace
