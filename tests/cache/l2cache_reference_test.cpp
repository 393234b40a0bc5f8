// The timed L1 and L2 against an inclusive reference hierarchy: one core's random loads and
// stores through the real entry points, each load's hit place (L1, L2, memory) compared with the
// reference's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cache/cache_top.h"
#include "mmu/hooks/cache_data_path.h"
#include "l2_rig.h"
#include "refcache.h"

using namespace l2rig;

namespace
{

struct L2Reference : L2Full {
    L2Reference()
        : L2Full({{"cache/l2/num_slices", "1"},
                  {"cache/l2/size", "512k"},
                  {"cache/l2/associativity", "8"},
                  {"cache/l2/rep_mode", "LRU"}})
    {
    }
};

// The reference: a write-through L1 that does not allocate on stores, inside an inclusive L2
// whose evictions remove the L1 copy.
struct Reference {
    refcache::Array l1{64, 4, refcache::Policy::TreeLru};
    refcache::Array l2{512, 8, refcache::Policy::TreeLru};

    // The place a load is served from: 0 L1, 1 L2, 2 memory.
    int load(uint64_t pa)
    {
        if (l1.contains(pa)) return l1.access(pa) ? 0 : -1;
        int place = reach_l2(pa);
        l1.access(pa);
        return place;
    }
    void store(uint64_t pa) { reach_l2(pa); }

  private:
    int reach_l2(uint64_t pa)
    {
        uint32_t set = (uint32_t)((pa >> 7) % 512);
        std::vector<uint64_t> before = l2.resident(set);
        bool hit = l2.access(pa);
        std::vector<uint64_t> after = l2.resident(set);
        for (uint64_t line : before)
            if (line && std::find(after.begin(), after.end(), line) == after.end()) l1.remove(line << 7);
        return hit ? 1 : 2;
    }
};

} // namespace

TEST_F(L2Reference, LoadsAreServedWhereTheInclusiveReferenceServesThem)
{
    ASSERT_EQ(rig.top()->l1->array->config->assoc, 4u);
    ASSERT_EQ(rig.top()->l1->array->config->set_mask + 1, 64u);
    Reference ref;
    std::mt19937_64 random(2024);
    // 512 lines over 16 sets of each level: both levels evict, and the L2's evictions reach the L1.
    std::uniform_int_distribution<uint64_t> pick(0, 511), hot(0, 15), percent(0, 99);
    CachesTop *top = rig.top();
    const uint32_t places[3] = {HIT_L1, HIT_L2, HIT_LMEM};
    int mismatches = 0, counts[3] = {};
    in_machine(rig, [&] {
        for (int i = 0; i < 20000 && mismatches < 5; i++) {
            uint64_t n = percent(random) < 40 ? hot(random) : pick(random);
            uint64_t pa = BUFFER + (n % 16) * 128 + (n / 16) * 0x10000 + (i & 7) * 8;
            bool is_store = percent(random) < 25;
            AXD a = CacheRig::axd(pa, 8, is_store ? AXD_KIND_STORE : AXD_KIND_LOAD);
            if (is_store) {
                Cache_PA_Write_Memory_Reg(rig.client(), &a, (uint64_t)i, 1);
                ref.store(pa);
                rig.drain(); // the store reaches the L2 before the next access
                continue;
            }
            uint64_t before[3];
            for (int p = 0; p < 3; p++)
                before[p] = data_cell(top, CACHE_OP_LOAD, places[p]).count;
            uint64_t value = 0;
            Cache_PA_Read_Memory_Data(rig.client(), &a, &value, 1, 1);
            rig.drain(); // the L1 installs the line after "reload2use_delay"
            int expected = ref.load(pa), got = -1;
            for (int p = 0; p < 3; p++)
                if (data_cell(top, CACHE_OP_LOAD, places[p]).count != before[p]) got = p;
            counts[expected]++;
            if (got != expected) {
                ADD_FAILURE() << "load " << i << " of 0x" << std::hex << pa << std::dec << ": served at "
                              << got << ", the reference " << expected;
                mismatches++;
            }
        }
    });
    EXPECT_EQ(mismatches, 0);
    for (int p = 0; p < 3; p++)
        EXPECT_GT(counts[p], 500) << p; // every level serves a share
}
