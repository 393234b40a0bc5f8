// The generic prefetch engine on its own: the configuration of a slice's "pe_" keys, detection on
// misses, the stream rows, the issue queue and its job handing prefetches to a stand-in slice,
// scoring through line marks, and the configuration errors.
#include <gtest/gtest.h>

#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_trans.h"
#include "cache/shared/pe.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/delay.h"
#include "kernel/tsim.h"
#include "processor/run/modes.h"
#include "rig.h"
#include "support/sink_capture.h"
#include "runtime/message.h"

namespace
{

constexpr uint64_t A = 0x4000000; // 1 MB aligned
constexpr uint64_t LINE = 128;

// A slice that records the prefetches it is handed; lines listed in `present` need none.
struct Slice {
    std::vector<uint64_t> handed;
    std::vector<uint64_t> present;
};

int take(void *slice, uint32_t, uint64_t address, int)
{
    auto *s = static_cast<Slice *>(slice);
    s->handed.push_back(address);
    for (uint64_t p : s->present)
        if (p == address) return 1;
    return 0;
}

struct Gpe {
    CacheRig rig;
    Slice slice;
    GPEStats stats{};
    GenericPE *e;
    explicit Gpe(const CacheRig::Keys &keys = {}) : rig(keys)
    {
        rig.mode(MODE_FULL); // the rig's drain looks at the built hierarchy
        GPEConfig *c = GPE_config_init(rig.machine()->property_list, "cache/l2", 0);
        e = GPE_new(rig.machine(), &slice, c, &stats, take, nullptr);
    }
    ~Gpe() { GPE_delete(e); }
    uint64_t n(uint32_t i) const { return stats.counter[i]; }
    void miss(uint64_t pa) { GPE_recv_miss(e, 0, pa, 20, CACHE_REQ_DATA, CACHE_OP_LOAD); }
    // Runs the engine's job until it has handed out what is queued.
    void run()
    {
        rig.in_job([] { current_delay_ticks(1000); });
    }
};

} // namespace

// With the defaults a unit stride starts on the second miss in a region: one prefetch of the
// next address, then six from the next address, then five from five lines ahead, then one
// line nine ahead per hit.
TEST(GenericPrefetch, SequentialStreamRows)
{
    Gpe g;
    g.miss(A);
    g.miss(A + LINE);
    EXPECT_EQ(g.n(GPES_SEQ_STREAMS), 1u);
    g.run();
    ASSERT_EQ(g.slice.handed, std::vector<uint64_t>{A + 2 * LINE});
    struct Step {
        uint64_t first;
        size_t count;
    } steps[] = {{A + 3 * LINE, 6},
                 {A + 4 * LINE + 5 * LINE, 5},
                 {A + 5 * LINE + 9 * LINE, 1},
                 {A + 6 * LINE + 9 * LINE, 1}};
    for (const Step &s : steps) {
        g.slice.handed.clear();
        g.miss(A + 0x80000); // a miss in the stream's region steps it
        g.run();
        ASSERT_EQ(g.slice.handed.size(), s.count);
        EXPECT_EQ(g.slice.handed[0], s.first);
        EXPECT_EQ(g.slice.handed.back(), s.first + (s.count - 1) * LINE);
    }
    EXPECT_EQ(g.n(GPES_SEQ_HITS), 4u);
}

TEST(GenericPrefetch, StrideOnTheThirdMissAndSmallDeltasIgnored)
{
    {
        Gpe g;
        g.miss(A);
        g.miss(A + 512);
        EXPECT_EQ(g.n(GPES_STRIDE_STREAMS), 0u);
        g.miss(A + 1024 + 64); // aligned to A + 1024: a delta of 512 again
        EXPECT_EQ(g.n(GPES_STRIDE_STREAMS), 1u);
    }
    Gpe h;
    h.miss(A);
    GPEDTEntry before = h.e->dtables[0].entries[0];
    for (uint32_t k = 0; k < 4; k++)
        if (h.e->dtables[0].entries[k].key != ~0ull) before = h.e->dtables[0].entries[k];
    h.miss(A + 64); // same line: below the line size
    EXPECT_EQ(h.n(GPES_DT_HITS), 1u);
    bool unchanged = false;
    for (uint32_t k = 0; k < 16; k++) {
        const GPEDTEntry &x = h.e->dtables[0].entries[k];
        if (x.key == before.key)
            unchanged = x.last == before.last && x.touch == before.touch && x.stride == before.stride;
    }
    EXPECT_TRUE(unchanged);
}

// With every prefetch in flight, new ones are bumped, or overwrite a queued one with
// "pe_full_queue_bump"; a queued request the stream has passed ages out.
TEST(GenericPrefetch, FullEngineBumpsOrOverwritesAndPassedRequestsAgeOut)
{
    for (const char *bump : {"off", "on"}) {
        Gpe g(CacheRig::Keys{{"cache/l2/pe_full_queue_bump", bump}});
        g.miss(A);
        g.miss(A + LINE);
        g.miss(A + 0x80000); // seven requests queued: the job has not run
        g.e->in_flight = g.e->capacity;
        g.miss(A + 0x80000); // five more
        bool overwrite = bump[1] == 'n';
        EXPECT_EQ(g.n(GPES_BUMPED), overwrite ? 0u : 5u);
        EXPECT_EQ(g.n(GPES_OVERWRITTEN), overwrite ? 5u : 0u);
        // The stream moves past what is queued: those requests age out instead of being handed.
        for (uint32_t k = 0; k < 16; k++)
            if (g.e->streams[k].state) g.e->streams[k].address += 64 * LINE;
        g.run();
        EXPECT_TRUE(g.slice.handed.empty());
        EXPECT_EQ(g.n(GPES_AGED_OUT), 7u) << bump;
    }
}

// A prefetch the slice finds present stops the stream's issuing until its next miss.
TEST(GenericPrefetch, PresentLineStopsTheStreamUntilItsNextMiss)
{
    Gpe g;
    g.slice.present.push_back(A + 2 * LINE);
    g.miss(A);
    g.miss(A + LINE);
    g.run();
    GPE_record_finish(g.e, HIT_L2, 1);
    g.slice.handed.clear();
    GPE_recv_hit(g.e, 0, A + 0x80000, 20, 0); // a hit steps it, but it stays stopped
    g.run();
    EXPECT_TRUE(g.slice.handed.empty());
    g.miss(A + 0x80000); // a miss clears the stop
    g.run();
    EXPECT_FALSE(g.slice.handed.empty());
}

// "Dtable replaces" counts allocations that displaced a used entry.
TEST(GenericPrefetch, ScoringAndDtableReplaces)
{
    Gpe g;
    for (uint64_t r = 0; r < 5; r++)
        g.miss(A + (r << 22)); // five regions, one set of four entries
    EXPECT_EQ(g.n(GPES_DT_ALLOCATES), 5u);
    EXPECT_EQ(g.n(GPES_DT_ALLOCATES) - g.n(GPES_DT_FRESH), 1u);

    CacheLine line{};
    line.state = 3;
    line.tag = 77;
    GPE_record_insert(g.e, &line);
    GPE_record_victim(g.e, &line);
    EXPECT_EQ(g.n(GPES_ACCEPTED), 1u);
    EXPECT_EQ(g.n(GPES_NONHARMFUL_REPLACED), 1u);
    EXPECT_EQ(line.pref_addr, 77u);
}

TEST(GenericPrefetchConfig, BadValuesAreRefusedNamingTheirKeys)
{
    {
        // A distance of 0 is refused with the machine's definition.
        SinkCapture sink;
        CacheRig rig{{{"cache/l2/pe_min_pref_dist", "0"}}};
        EXPECT_EQ(rig.machine(), nullptr);
        EXPECT_NE(sink.text().find(
                      "GPE: minimum pref distance 0 is too small (cache/l2/pe_min_pref_dist \"0\" is not "
                      "a number from 1 to 65535)"),
                  std::string::npos)
            << sink.text();
    }
    // A table of 12 entries in 4 ways is refused when the hierarchy would be built.
    CacheRig rig{{{"cache/l2/use_private_pe", "on"}, {"cache/l2/pe_dtable0_entries", "12"}}};
    ASSERT_NE(rig.machine(), nullptr);
    rig.mode(MODE_FULL);
    EXPECT_EQ(rig.machine()->mode, (uint32_t)MODE_SIMPLE);
    EXPECT_STREQ(Mode_Change_Refusal(),
                 "GPE: number of dtable entries not a power of two (cache/l2/pe_dtable0_entries 12)");
}
