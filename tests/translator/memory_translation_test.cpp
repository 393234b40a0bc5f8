// Guest memory in translated code and the maps behind it: misses that fault into exits and the
// slow path that fills them, the slots a store, load and fetch installation set, aliases,
// invalidation by terabyte, TLB invalidation of segment pages, the mapping limit, the translation
// modes of the routines, page-crossing and overflow tests, frames and their flushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sys/mman.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "memory/reservations.h"
#include "mmu/address_translate.h"
#include "mmu/ea_zero_page.h"
#include "processor/records/instruction_record.h"
#include "processor/regs/msr_rules.h"
#include "runtime/utils_mmap.h"
#include "support/sink_capture.h"
#include "translator/callouts.h"
#include "translator/emat_modes.h"
#include "translator/jit_stubs.h"
#include "translator/page_rig.h"
#include "translator/pturbo_engine.h"
#include "translator/run_boundary.h"
#include "translator/standalone_memory.h"
#include "translator/turbo_stats.h"

namespace
{

using namespace ppc;

std::vector<std::string> warnings;

class MemoryTranslation : public PageRig
{
  public:
    static constexpr uint64_t DATA_PA = 0x20000;

    MemoryTranslation()
    {
        warnings.clear();
        translator_warning_hook = [](const char *text) { warnings.push_back(text); };
    }
    ~MemoryTranslation() override { translator_warning_hook = nullptr; }

    emat_s *data_map() { return GET_CURRENT_EMAT(t, t->MSR.value, 0); }
    emat_s *fetch_map() { return GET_CURRENT_EMAT(t, t->MSR.value, 1); }
    emat_page_entry *entry(emat_s *map, uint64_t ea)
    {
        segment *seg = emat_get_segment(map, ea);
        return seg ? &seg->pages[(ea >> 12) & 0xFFFF] : nullptr;
    }
    // A translated (relocated) installation of EA at the physical address.
    void install_translated(uint64_t ea, uint64_t pa, uint16_t kind, uint64_t vsid = 0x123)
    {
        AXD axd = INITIAL_AXD;
        axd.kind = kind;
        axd.xlate_mode = 2;
        axd.ea = axd.xlate_ea = ea;
        axd.pa = pa;
        axd.vsid = vsid << 12;
        emat_add(kind == AXD_KIND_FETCH ? fetch_map() : data_map(), t, &axd);
    }
    // The slow path of a data access with the fill request of the exit, as the interpreter runs it.
    void slow_path(uint64_t ea, uint16_t kind, int32_t request)
    {
        t->emat_fill_request = request;
        AXD axd = INITIAL_AXD;
        axd.kind = kind;
        axd.ea = axd.orig_ea = ea;
        axd.size = 4;
        axd.iop = t->current_iop;
        ASSERT_EQ(PPC_MMU_AddressTranslate(0, t->current_iop, &axd), 0);
        EXPECT_EQ(t->emat_fill_request, 0);
    }
};

TEST_F(MemoryTranslation, AMissFaultsIntoAnExitAndTheSlowPathFillsTheMap)
{
    r.write(DATA_PA + 0x10, 4, 0xCAFEF00D);
    t->GPR[4].value = DATA_PA;
    t->GPR[5].value = 0x11223344;
    word(0, NOP);
    word(1, NOP);
    word(2, lwz(3, 4, 0x10));
    word(4, stw(5, 4, 0x20));
    EXPECT_EQ(enter(0, 100), 98u); // the third instruction is undone
    EXPECT_EQ(t->turbo.reason, EXIT_READ);
    EXPECT_EQ(t->turbo.pc, pc_of(2));

    slow_path(DATA_PA + 0x10, AXD_KIND_LOAD, EMAT_FILL_READ);
    EXPECT_EQ(enter(2, 100), 99u);
    EXPECT_EQ(t->GPR[3].value, 0xCAFEF00Du);
    EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN); // slot 3 holds a zero word

    // A store misses until a write installation; it then reaches guest memory.
    EXPECT_EQ(enter(4, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_WRITE);
    slow_path(DATA_PA + 0x20, AXD_KIND_STORE, EMAT_FILL_WRITE);
    EXPECT_EQ(enter(4, 100), 99u);
    EXPECT_EQ(r.read(DATA_PA + 0x20, 4), 0x11223344u);
}

TEST_F(MemoryTranslation, EachInstallationKindSetsItsSlots)
{
    install(DATA_PA, AXD_KIND_STORE);
    emat_page_entry *e = entry(data_map(), DATA_PA);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->store_frame, 0u);
    EXPECT_NE(e->read_page, 0u);
    EXPECT_EQ(e->fetch_frame, 0u);
    EXPECT_EQ(e->frame, e->store_frame);

    // A load now hits the read slot; a fetch still misses.
    r.write(DATA_PA, 4, 77);
    t->GPR[4].value = DATA_PA;
    word(0, lwz(3, 4, 0));
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(t->GPR[3].value, 77u);
    EXPECT_EQ(emat_xframe(fetch_map(), DATA_PA, 1), nullptr);
    install(DATA_PA, AXD_KIND_FETCH);
    EXPECT_NE(e->fetch_frame, 0u);
    EXPECT_NE(emat_xframe(fetch_map(), DATA_PA, 1), nullptr);
}

// A cache-inhibited load or store maps no data page, so that every access there goes to the
// interpreter with that storage's alignment rules; the same page mapped by a cacheable access is
// reached directly.
TEST_F(MemoryTranslation, CacheInhibitedAccessesMapNoDataPage)
{
    r.write(DATA_PA, 4, 77);
    t->GPR[4].value = DATA_PA;
    word(0, lwz(3, 4, 0));
    for (uint32_t wimg : {(uint32_t)(AXD_WIMG_I | AXD_WIMG_G), (uint32_t)AXD_WIMG_M}) {
        for (uint16_t kind : {AXD_KIND_LOAD, AXD_KIND_STORE})
            install(DATA_PA, kind, wimg);
        emat_page_entry *e = entry(data_map(), DATA_PA);
        const bool inhibited = wimg & AXD_WIMG_I;
        EXPECT_EQ(e && e->read_page != 0, !inhibited) << "wimg " << wimg;
        EXPECT_EQ(e && e->store_frame != 0, !inhibited) << "wimg " << wimg;
        t->GPR[3].value = 0;
        EXPECT_EQ(enter(0, 100), inhibited ? 100u : 99u) << "wimg " << wimg;
        if (inhibited)
            EXPECT_EQ(t->turbo.reason, EXIT_READ);
        else
            EXPECT_EQ(t->GPR[3].value, 77u);
    }
}

TEST_F(MemoryTranslation, AnAliasedEntryIsLeftEmpty)
{
    const uint64_t ea = 0x0000000740000000ull;
    install_translated(ea, DATA_PA, AXD_KIND_LOAD);
    ASSERT_NE(entry(data_map(), ea)->read_page, 0u);
    install_translated(ea, DATA_PA + 0x1000, AXD_KIND_LOAD);
    emat_page_entry *e = entry(data_map(), ea);
    EXPECT_EQ(e->read_page | e->store_frame | e->fetch_frame | e->frame, 0u);
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0].rfind("old frame = <", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("KNVB_vsid = 0x0020000000000123"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("    ea = 0x0000000740000000, axd->ea = ", 0), 0u) << warnings[1];
    EXPECT_EQ(warnings[2].rfind("    old->pa = 0x0000000000020000, old->ma = <", 0), 0u) << warnings[2];
    EXPECT_EQ(warnings[3].rfind("    new->pa = 0x0000000000021000, new->ma = <", 0), 0u) << warnings[3];
}

TEST_F(MemoryTranslation, InvalidatingAnEffectiveAddressDropsItsWholeTerabyte)
{
    const uint64_t same[] = {0x0000010000000000ull, 0x0000012345678000ull, 0x000001FFF0000000ull};
    const uint64_t other = 0x0000020000000000ull;
    for (uint64_t ea : same)
        install_translated(ea, DATA_PA, AXD_KIND_LOAD);
    install_translated(other, DATA_PA, AXD_KIND_LOAD);
    EMAT_INVALIDATE_EA(t, 0x0000012345678000ull, "test");
    for (uint64_t ea : same)
        EXPECT_EQ(emat_get_segment(data_map(), ea), nullptr) << std::hex << ea;
    EXPECT_NE(emat_get_segment(data_map(), other), nullptr);
    // The records went to the spare list and serve the next installation.
    ASSERT_NE(data_map()->free_regions, nullptr);
    install_translated(same[0], DATA_PA, AXD_KIND_LOAD);
    EXPECT_NE(emat_get_segment(data_map(), same[0]), nullptr);
}

TEST_F(MemoryTranslation, TlbInvalidationClearsThePagesOfItsRange)
{
    segtab *table = t->mcm->mbus->memory_map->segment_table;
    const uint64_t vsid = 0x4567;
    segment *seg = segtab_lookup(table, t, vsid, 0, 0, 0, 1, 0, 1);
    ASSERT_NE(seg, nullptr);
    // Entries written here, not by segment_set_frame, are past the segment's log of filled pages.
    auto fill = [&] {
        for (emat_page_entry &e : seg->pages)
            e = {1, 2, 3, 4};
        seg->filled = SEGMENT_FILL_LOG + 1;
    };
    auto cleared = [&] {
        int n = 0;
        for (const emat_page_entry &e : seg->pages)
            n += e.read_page == 0;
        return n;
    };
    struct Case {
        int shift;
        int cleared;
        size_t warnings;
    };
    const Case cases[] = {{24, 4096, 0}, {12, 1, 0}, {8, 1, 1}, {30, 65536, 1}};
    for (const Case &c : cases) {
        fill();
        warnings.clear();
        segtab_tlbie(table, t, vsid << 28 | 0x1234000, 20, c.shift, 0);
        EXPECT_EQ(cleared(), c.cleared) << c.shift;
        ASSERT_EQ(warnings.size(), c.warnings) << c.shift;
        if (c.warnings) {
            EXPECT_EQ(warnings[0], "offset_bits = " + std::to_string(c.shift));
        }
    }
    // The 16 MB pages from 0x1000000 on.
    fill();
    segtab_tlbie(table, t, vsid << 28 | 0x1234000, 20, 24, 0);
    EXPECT_EQ(seg->pages[0x1000].read_page, 0u);
    EXPECT_EQ(seg->pages[0x1FFF].read_page, 0u);
    EXPECT_EQ(seg->pages[0xFFF].read_page, 2u);
    EXPECT_EQ(seg->pages[0x2000].read_page, 2u);

    // IS != 0: every map of the machine is emptied and the segments go.
    install(DATA_PA, AXD_KIND_LOAD);
    ASSERT_NE(emat_get_segment(data_map(), DATA_PA), nullptr);
    segtab_tlbie(table, t, 0, 20, 12, 1);
    EXPECT_EQ(emat_get_segment(data_map(), DATA_PA), nullptr);
    EXPECT_EQ(table->first_nonempty, nullptr);
}

// A zap (a mode switch makes one) keeps a map's tables, empty, and the segments it removes come back
// to later installations with no entry left from before.
TEST_F(MemoryTranslation, AZapLeavesNoEntryInTheTablesAndSegmentsKept)
{
    install(DATA_PA, AXD_KIND_LOAD);
    install(DATA_PA + 0x3000, AXD_KIND_STORE);
    install_translated(0x40005000, DATA_PA + 0x6000, AXD_KIND_LOAD);
    ASSERT_NE(emat_get_segment(data_map(), DATA_PA), nullptr);
    const uint64_t *top = data_map()->top;
    EMAT_ZAP_("test", __FILE__, __LINE__);
    EXPECT_EQ(data_map()->top, top);
    EXPECT_EQ(emat_get_segment(data_map(), DATA_PA), nullptr);
    EXPECT_EQ(emat_get_segment(data_map(), 0x40005000), nullptr);
    EXPECT_EQ(emat_get_segment(fetch_map(), PAGE_PA), nullptr);

    install(DATA_PA + 0x5000, AXD_KIND_LOAD);
    install_translated(0x40001000, DATA_PA + 0x1000, AXD_KIND_LOAD);
    for (uint64_t ea : {(uint64_t)DATA_PA, (uint64_t)0x40001000}) {
        segment *seg = emat_get_segment(data_map(), ea);
        ASSERT_NE(seg, nullptr) << std::hex << ea;
        int filled = 0;
        for (const emat_page_entry &e : seg->pages)
            filled += e.frame || e.read_page || e.store_frame || e.fetch_frame;
        EXPECT_EQ(filled, 1) << std::hex << ea;
    }
}

// Host threads of the parallel mode fill entries of one segment at once: every fill must be in the
// segment's log, or a segment emptied by its log for reuse would keep that entry. Two threads fill
// 120 pages each, started together, round after round (a lost place shows in some round).
TEST_F(MemoryTranslation, FillsOfOneSegmentFromTwoHostThreadsAreAllLogged)
{
    install(DATA_PA, AXD_KIND_LOAD);
    segment *seg = emat_get_segment(data_map(), DATA_PA);
    ASSERT_NE(seg, nullptr);
    const uint64_t first = (DATA_PA >> 12) & (EMAT_SEGMENT_PAGES - 1);
    auto *frame = static_cast<frame_s *>(emat_unbias(seg->pages[first].frame));
    ASSERT_NE(frame, nullptr);
    const uint32_t before = seg->filled; // the installation's own fills
    constexpr int PER_THREAD = 120;
    for (int round = 0; round < 300; round++) {
        std::atomic<int> ready{0};
        auto fill = [&](int from) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (int i = from; i < from + PER_THREAD; i++)
                segment_set_frame(seg, frame, DATA_PA + 0x1000ull * (uint64_t)i, nullptr, 1);
        };
        std::thread a(fill, 1), b(fill, 1 + PER_THREAD);
        a.join();
        b.join();
        ASSERT_EQ(seg->filled, before + 2 * PER_THREAD) << "round " << round;
        std::vector<bool> logged(2 * PER_THREAD + 1);
        for (uint32_t k = before; k < seg->filled; k++) {
            const uint64_t page = seg->filled_pages[k] - first;
            ASSERT_TRUE(page >= 1 && page < logged.size()) << "round " << round;
            logged[page] = true;
        }
        EXPECT_EQ(std::count(logged.begin(), logged.end(), true), 2 * PER_THREAD) << "round " << round;
        // Empty the threads' pages again, as a segment's reuse does, for the next round.
        for (int i = 1; i <= 2 * PER_THREAD; i++)
            seg->pages[first + (uint64_t)i] = emat_page_entry{};
        seg->filled = before;
    }
}

TEST_F(MemoryTranslation, TheMappingLimitZapsEverything)
{
    r.m.machine->turbo_xlimit = 1;
    utils_leak_baseline = utils_mapping_count;
    const long long zaps = emat_zaps;
    install(DATA_PA, AXD_KIND_LOAD);
    EXPECT_EQ(r.m.machine->turbo_xlimit, 8u); // raised to 8 per thread first
    EXPECT_EQ(emat_zaps, zaps);
    // More than 8 mappings since the last limit zap: the next installation zaps everything first.
    utils_leak_baseline = utils_mapping_count - 9;
    install(DATA_PA + 0x1000, AXD_KIND_LOAD);
    EXPECT_EQ(emat_zaps, zaps + 1);
    EXPECT_EQ(entry(data_map(), DATA_PA)->read_page, 0u) << "the earlier installation is gone";
    EXPECT_NE(entry(data_map(), DATA_PA + 0x1000)->read_page, 0u);
}

TEST_F(MemoryTranslation, TheHypervisorOffsetIsAddedBelowBit63)
{
    r.core->HRMOR.value = 0x1000000;
    r.write(0x1002000, 8, 0x1111);
    r.write(0x2000, 8, 0x2222);
    install(0x1002000, AXD_KIND_LOAD);
    install(0x2000, AXD_KIND_LOAD);
    word(0, ld(3, 4, 0));
    t->GPR[4].value = 0x2000;
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(t->GPR[3].value, 0x1111u);
    t->GPR[4].value = 0x8000000000002000ull;
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(t->GPR[3].value, 0x2222u);
}

TEST_F(MemoryTranslation, AccessesThatCrossAPageLeaveWithAlign)
{
    install(DATA_PA, AXD_KIND_LOAD);
    install(DATA_PA + 0x1000, AXD_KIND_LOAD);
    word(0, lwz(3, 4, 0));
    word(1, lbz(3, 4, 0));
    struct Case {
        int slot;
        uint64_t offset;
        int32_t reason;
    };
    const Case cases[] = {{0, 0xFFD, EXIT_ALIGN}, {0, 0xFFC, EXIT_UNKNOWN}, {1, 0xFFF, EXIT_UNKNOWN}};
    for (const Case &c : cases) {
        t->GPR[4].value = DATA_PA + c.offset;
        enter(c.slot, 100);
        EXPECT_EQ(t->turbo.reason, c.reason) << std::hex << c.offset;
    }
}

// With both pages already in the translation cache, an access crossing from one into the other
// still leaves with the align exit (in either address width), and one ending on the page's last
// byte still runs.
TEST_F(MemoryTranslation, CrossingAccessesLeaveEvenWithBothPagesCached)
{
    install(DATA_PA, AXD_KIND_LOAD);
    install(DATA_PA + 0x1000, AXD_KIND_LOAD);
    r.write(DATA_PA + 0xFF8, 8, 0x0102030405060708ull);
    t->GPR[4].value = DATA_PA;
    t->GPR[6].value = DATA_PA + 0x1000;
    word(0, lwz(5, 6, 0));
    word(1, lwz(7, 4, 0));
    word(2, ld(8, 4, 0xFF8));
    word(3, lwz(3, 4, 0xFFD));
    word(4, ld(3, 4, 0xFFC));
    for (bool wide : {true, false}) {
        if (!wide) t->MSR.value &= ~MSR_SF;
        t->GPR[3].value = 0x77;
        EXPECT_EQ(enter(0, 100), 97u) << wide;
        EXPECT_EQ(t->turbo.reason, EXIT_ALIGN) << wide;
        EXPECT_EQ(t->turbo.pc, pc_of(3)) << wide;
        EXPECT_EQ(t->GPR[8].value, 0x0102030405060708ull) << wide;
        EXPECT_EQ(t->GPR[3].value, 0x77u) << wide;
        EXPECT_EQ(enter(4, 100), 100u) << wide;
        EXPECT_EQ(t->turbo.reason, EXIT_ALIGN) << wide;
    }
}

TEST_F(MemoryTranslation, ThirtyTwoBitModeTruncatesTheAddress)
{
    t->MSR.value &= ~MSR_SF;
    r.write(DATA_PA + 8, 4, 0x5A5A);
    install(DATA_PA, AXD_KIND_LOAD);
    word(0, lwz(3, 4, 8));
    word(1, lwz(5, 4, 8)); // the same page again, now from the translation cache
    t->GPR[4].value = 0x100000000ull | DATA_PA;
    EXPECT_EQ(enter(0, 100), 98u);
    EXPECT_EQ(t->GPR[3].value, 0x5A5Au);
    EXPECT_EQ(t->GPR[5].value, 0x5A5Au);
}

// Pages whose cache slots collide evict each other within a run and each access still reaches its
// own page; loads and stores keep their entries apart, so a page cached for loads still sends
// its first store to the slow path.
TEST_F(MemoryTranslation, TranslationCacheSlotsThatCollide)
{
    const uint64_t other = DATA_PA + (uint64_t)TURBO_XCACHE_ENTRIES * 0x1000;
    r.write(DATA_PA, 4, 0x1111);
    r.write(other, 4, 0x2222);
    install(DATA_PA, AXD_KIND_STORE);
    install(other, AXD_KIND_LOAD);
    t->GPR[4].value = DATA_PA;
    t->GPR[6].value = other;
    t->GPR[9].value = 0x3333;
    word(0, lwz(3, 4, 0));
    word(1, lwz(5, 6, 0));
    word(2, stw(9, 4, 4));
    word(3, lwz(7, 4, 0));
    word(4, lwz(8, 6, 0));
    word(5, stw(9, 6, 4));
    EXPECT_EQ(enter(0, 100), 95u);
    EXPECT_EQ(t->turbo.reason, EXIT_WRITE) << "no store installation of the other page";
    EXPECT_EQ(t->turbo.pc, pc_of(5));
    EXPECT_EQ(t->GPR[3].value, 0x1111u);
    EXPECT_EQ(t->GPR[5].value, 0x2222u);
    EXPECT_EQ(t->GPR[7].value, 0x1111u);
    EXPECT_EQ(t->GPR[8].value, 0x2222u);
    EXPECT_EQ(r.read(DATA_PA + 4, 4), 0x3333u);
    EXPECT_EQ(r.read(other + 4, 4), 0u);
}

// A translation cached by one run is not used after the maps change: the next access misses,
// and an effective page moved to another physical page reads the new one. A change while the
// thread runs translated code empties its caches at once.
TEST_F(MemoryTranslation, CachedTranslationsFollowTheMaps)
{
    const uint64_t ea = 0x0000000740000000ull, vsid = 0x123;
    segtab *table = t->mcm->mbus->memory_map->segment_table;
    auto tlbie = [&] { segtab_tlbie(table, t, vsid << 28 | (ea & 0x0FFFFFFF), 20, 12, 0); };
    const std::pair<const char *, std::function<void()>> drops[] = {
        {"invalidate", [&] { EMAT_INVALIDATE_EA(t, ea, "test"); }},
        {"tlbie", tlbie},
    };
    word(0, lwz(3, 4, 0));
    t->GPR[4].value = ea;
    r.write(DATA_PA, 4, 0xAAAA);
    r.write(DATA_PA + 0x1000, 4, 0xBBBB);
    for (const auto &[what, drop] : drops) {
        tlbie();
        install_translated(ea, DATA_PA, AXD_KIND_LOAD, vsid);
        EXPECT_EQ(enter(0, 100), 99u) << what;
        EXPECT_EQ(t->GPR[3].value, 0xAAAAu) << what;
        drop();
        EXPECT_EQ(enter(0, 100), 100u) << what;
        EXPECT_EQ(t->turbo.reason, EXIT_READ) << what;
    }
    install_translated(ea, DATA_PA + 0x1000, AXD_KIND_LOAD, vsid);
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(t->GPR[3].value, 0xBBBBu);
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    turbo_running_thread = t;
    EMAT_INVALIDATE_ALL(t, 0, "test");
    turbo_running_thread = nullptr;
    for (const turbo_xcache_entry &e : t->turbo.xcache_read)
        ASSERT_EQ(e.tag, TURBO_XCACHE_EMPTY);
}

// The caches list their fills so that a change of the maps clears those entries alone; more pages
// than the list holds between two changes run it over, and the change empties every entry.
TEST_F(MemoryTranslation, ACacheFilledPastItsListIsEmptiedWhole)
{
    const uint64_t ea = 0x0000000740000000ull, vsid = 0x123;
    const uint32_t pages = TURBO_XCACHE_FILL_LIST + 8;
    word(0, lwz(3, 4, 0));
    r.write(DATA_PA, 4, 0xAAAA);
    for (uint32_t k = 0; k < pages; k++)
        install_translated(ea + k * 0x1000ull, DATA_PA, AXD_KIND_LOAD, vsid);
    for (uint32_t k = 0; k < pages; k++) {
        t->GPR[4].value = ea + k * 0x1000ull;
        ASSERT_EQ(enter(0, 100), 99u) << k;
        ASSERT_EQ(t->GPR[3].value, 0xAAAAu) << k;
        ASSERT_EQ(t->turbo.xcache_fills[0], std::min(k + 1, TURBO_XCACHE_FILL_LIST)) << k;
    }
    turbo_running_thread = t;
    EMAT_INVALIDATE_ALL(t, 0, "test");
    turbo_running_thread = nullptr;
    for (const turbo_xcache_entry &e : t->turbo.xcache_read)
        ASSERT_EQ(e.tag, TURBO_XCACHE_EMPTY);
    EXPECT_EQ(t->turbo.xcache_fills[0], 0u);
}

// A change of key keeps the caches' entries for a return to the key they were filled under, while
// the generation holds; any other part of the key, a moved generation or the parallel mode's
// switch (keep off) puts nothing back, and at most half a fill list is put back.
TEST_F(MemoryTranslation, ACacheKeptForItsKeyComesBackOnlyUnderThatKey)
{
    turbo_s &turbo = t->turbo;
    int table_a = 0, table_b = 0;
    const emat_xcache_key a{emat_generation, 3, &table_a, ~0ull, 0, 0};
    const emat_xcache_key b{emat_generation, 2, &table_b, ~0ull, 0, 0};
    // Fills as translated code makes them: the entry, its offset listed, the caches not empty.
    auto fill = [&](uint32_t pages) {
        for (uint32_t k = 0; k < pages; k++) {
            const uint64_t ea = 0x10000000ull + k * 0x1000ull;
            const uint32_t offset = (uint32_t)((ea >> 8) & ((TURBO_XCACHE_ENTRIES - 1) << 4));
            turbo.xcache_read[offset / 16] = {ea, 0x1000};
            turbo.xcache_write[offset / 16] = {ea, 0x2000};
            for (int slot = 0; slot < 2; slot++)
                if (turbo.xcache_fills[slot] < TURBO_XCACHE_FILL_LIST)
                    turbo.xcache_filled[slot][turbo.xcache_fills[slot]++] = offset;
            turbo.xcache_empty = 0;
        }
    };
    auto held = [&](const turbo_xcache_entry *cache) {
        return (uint32_t)std::count_if(cache, cache + TURBO_XCACHE_ENTRIES, [](const turbo_xcache_entry &e) {
            return e.tag != TURBO_XCACHE_EMPTY;
        });
    };
    auto changed = [](emat_xcache_key key, int part) {
        static int other_table;
        switch (part) {
        case 0:
            key.generation++;
            break;
        case 1:
            key.index ^= XCACHE_SIMPLE_WRITER;
            break;
        case 2:
            key.table = &other_table;
            break;
        case 3:
            key.mask = 0xFFFFFFFFull;
            break;
        case 4:
            key.base = 1ull << 60;
            break;
        case 5:
            key.amr = 1ull << 62;
            break;
        }
        return key;
    };
    const char *const parts[] = {"generation", "routines", "table", "mask", "base", "amr"};

    emat_xcache_switch(t, a, true);
    fill(20);
    emat_xcache_switch(t, b, true);
    EXPECT_EQ(held(turbo.xcache_read), 0u);
    fill(5);
    emat_xcache_switch(t, a, true);
    EXPECT_EQ(held(turbo.xcache_read), 20u);
    EXPECT_EQ(held(turbo.xcache_write), 20u);
    EXPECT_EQ(turbo.xcache_read[(0x10003000ull >> 12) & (TURBO_XCACHE_ENTRIES - 1)].addend, 0x1000u);
    // What was put back is listed: the next change clears it alone.
    EXPECT_EQ(turbo.xcache_fills[0], 20u);
    emat_xcache_switch(t, b, true);
    EXPECT_EQ(held(turbo.xcache_read), 5u);

    for (int part = 0; part < 6; part++) {
        emat_xcache_switch(t, a, true);
        fill(20);
        emat_xcache_switch(t, b, true);
        emat_xcache_switch(t, changed(a, part), true);
        EXPECT_EQ(held(turbo.xcache_read), 0u) << parts[part];
        EXPECT_EQ(held(turbo.xcache_write), 0u) << parts[part];
    }

    emat_xcache_switch(t, a, true);
    fill(20);
    emat_xcache_switch(t, b, false);
    emat_xcache_switch(t, a, false);
    EXPECT_EQ(held(turbo.xcache_read), 0u) << "parallel mode";

    emat_xcache_switch(t, a, true);
    fill(TURBO_XCACHE_FILL_LIST);
    emat_xcache_switch(t, b, true);
    emat_xcache_switch(t, a, true);
    EXPECT_EQ(held(turbo.xcache_read), TURBO_XCACHE_FILL_LIST / 2);
    EXPECT_EQ(turbo.xcache_fills[1], TURBO_XCACHE_FILL_LIST / 2);
}

// A tlbie that drops a page's entries from the maps drops the translations of that page of a
// segment (the caches know effective addresses alone: the page where the walk looks them up with
// the key's mask and base) from the caches and saved sets of every thread on the memory map, and
// keeps the rest; in the parallel mode the generation moves.
TEST(TranslationCaches, ATlbieDropsItsPageFromEveryThreadsCaches)
{
    RunMachine r([](BuiltMachine &b) { b.set("processor/number_of_threads", "2"); });
    ASSERT_TRUE(r.ok());
    ThreadState *threads[2] = {&r.core->threads[0], &r.core->threads[1]};
    segtab *table = r.t->mcm->mbus->memory_map->segment_table;
    const uint64_t vsid = 0x4567;
    segment *seg = segtab_lookup(table, r.t, vsid, 0, 0, 0, 1, 0, 1);
    ASSERT_NE(seg, nullptr);
    int table_a = 0, table_b = 0;
    const emat_xcache_key a{emat_generation, 3, &table_a, ~0ull, 0, 0};
    const emat_xcache_key b{emat_generation, 2, &table_b, ~0ull, 0, 0};
    const emat_xcache_key based{emat_generation, 3, &table_a, ~0ull, 0x3000, 0};
    auto offset_of = [](uint64_t ea) { return (uint32_t)((ea >> 8) & ((TURBO_XCACHE_ENTRIES - 1) << 4)); };
    auto fill = [&](turbo_s &turbo, uint64_t ea) {
        const uint32_t offset = offset_of(ea);
        turbo.xcache_read[offset / 16] = {ea, 0x1000};
        turbo.xcache_write[offset / 16] = {ea, 0x2000};
        for (int slot = 0; slot < 2; slot++)
            turbo.xcache_filled[slot][turbo.xcache_fills[slot]++] = offset;
        turbo.xcache_empty = 0;
    };
    auto held = [&](const turbo_s &turbo, uint64_t ea) {
        const uint32_t index = offset_of(ea) / 16;
        return turbo.xcache_read[index].tag == ea && turbo.xcache_write[index].tag == ea;
    };
    const uint64_t pages[] = {0x40004000, 0x40005000, 0x40006000, 0x50015000};
    for (ThreadState *thread : threads) {
        for (const emat_xcache_key &key : {b, a}) {
            emat_xcache_switch(thread, key, true);
            for (uint64_t ea : pages)
                fill(thread->turbo, ea);
        }
    }
    auto tlbie = [&](uint64_t page) {
        seg->pages[page] = {1, 2, 3, 4};
        seg->filled = SEGMENT_FILL_LOG + 1; // written past the log of filled pages
        segtab_tlbie(table, threads[0], vsid << 28 | page << 12, 20, 12, 0);
    };

    tlbie(5);
    for (ThreadState *thread : threads) {
        for (const emat_xcache_key &key : {a, b}) {
            emat_xcache_switch(thread, key, true);
            EXPECT_TRUE(held(thread->turbo, 0x40004000)) << thread->device_number;
            EXPECT_FALSE(held(thread->turbo, 0x40005000)) << thread->device_number;
            EXPECT_TRUE(held(thread->turbo, 0x40006000)) << thread->device_number;
            EXPECT_TRUE(held(thread->turbo, 0x50015000)) << thread->device_number;
        }
    }
    // Filled under a base of 0x3000, 0x40002000 is page 3 of its segment in the map.
    emat_xcache_switch(threads[1], based, true);
    fill(threads[1]->turbo, 0x40002000);
    fill(threads[1]->turbo, 0x40004000); // page 7 there
    tlbie(3);
    EXPECT_FALSE(held(threads[1]->turbo, 0x40002000));
    EXPECT_TRUE(held(threads[1]->turbo, 0x40004000));

    // A 16 MB page: its 4096 pages from 0x1000 on.
    emat_xcache_switch(threads[1], a, true);
    fill(threads[1]->turbo, 0x41234000);
    fill(threads[1]->turbo, 0x40004000);
    seg->pages[0x1234] = {1, 2, 3, 4};
    seg->filled = SEGMENT_FILL_LOG + 1;
    segtab_tlbie(table, threads[0], vsid << 28 | 0x1234000, 20, 24, 0);
    EXPECT_FALSE(held(threads[1]->turbo, 0x41234000));
    EXPECT_TRUE(held(threads[1]->turbo, 0x40004000));

    r.m.machine->mode = MODE_PTURBO;
    const uint64_t generation = emat_generation;
    tlbie(6);
    EXPECT_NE(emat_generation, generation);
    r.m.machine->mode = MODE_TURBO;
}

TEST_F(MemoryTranslation, AFrameWithoutFastWriteSendsStoresToTheInterpreter)
{
    r.write(DATA_PA, 4, 5);
    install(DATA_PA, AXD_KIND_STORE);
    frame_s *data =
        ipt_lookup(chip_table(), reinterpret_cast<uint64_t>(Resolve_Mapped_Memory(t->memory_client, DATA_PA)),
                   0, 0, nullptr);
    ASSERT_NE(data, nullptr);
    data->fast_write = 0;
    t->GPR[4].value = DATA_PA;
    word(0, stw(5, 4, 0));
    word(1, lwz(3, 4, 0));
    EXPECT_EQ(enter(0, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_WRITE);
    EXPECT_EQ(enter(1, 100), 99u);
    EXPECT_EQ(t->GPR[3].value, 5u);
}

TEST_F(MemoryTranslation, TheOverflowTestOfTagsActiveMode)
{
    t->MSR.value |= 0x4000000000000000ull | MSR_DR;
    word(0, lwzx(3, 4, 5));
    t->GPR[4].value = 0x0FFFF000;
    t->GPR[5].value = 0x0001000000000000ull - 0x0FFFF000;
    EXPECT_EQ(enter(0, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_EAO_NEEDED);
    t->GPR[5].value = 0x100;
    EXPECT_EQ(enter(0, 100), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_READ); // past the test, a miss in the empty relocated map

    // After a run of slots whose steps are pending (standalone, where the loads defer theirs too)
    // those instructions count and the load is undone; without RA the base is RB, not GPR 0.
    word(0, ori(6, 6, 1));
    word(1, ori(6, 6, 2));
    word(2, lwzx(3, 4, 5));
    word(3, lwzx(3, 0, 5));
    t->GPR[0].value = 0x0FFFF000;
    t->GPR[5].value = 0x0001000000000000ull - 0x0FFFF000;
    for (int standalone : {0, 1}) {
        r.m.machine->turbo_standalone = standalone;
        r.m.machine->memory_alloc_size = 0;
        frame_drop_xlate(&frame);
        t->GPR[6].value = 0;
        EXPECT_EQ(enter(0, 100), 98u) << standalone;
        EXPECT_EQ(t->turbo.reason, EXIT_EAO_NEEDED) << standalone;
        EXPECT_EQ(t->turbo.pc, pc_of(2)) << standalone;
        EXPECT_EQ(t->GPR[6].value, 3u) << standalone;
        EXPECT_EQ(enter(3, 100), 100u) << standalone;
        EXPECT_EQ(t->turbo.reason, EXIT_READ) << standalone;
    }
    r.m.machine->turbo_standalone = 0;
}

TEST_F(MemoryTranslation, TheRoutineTablesAreFilledAndTheFetcherChainsPages)
{
    for (int i = 0; i < 32; i++) {
        for (uint64_t *table :
             {jit_readers, jit_fetchers, jit_simple_writers, jit_complex_writers, jit_pturbo_writers})
            EXPECT_NE(table[i], 0u) << i;
        EXPECT_EQ(jit_fetchers[i + 32], jit_fetchers[i]);
    }
    EXPECT_NE(jit_readers[2], jit_readers[3]);

    // A branch to another page continues there through the fetcher, within one pass.
    word(0, b(0x1000 + 8)); // to the third word of the next page
    uint8_t *next_page = Resolve_Mapped_Memory(t->memory_client, PAGE_PA + 0x1000);
    const uint32_t oris3 = __builtin_bswap32(oris(3, 3, 0x44));
    memcpy(next_page + 8, &oris3, 4);
    ASSERT_NE(install(PAGE_PA + 0x1000), nullptr); // translated as it is installed
    t->GPR[3].value = 0;
    EXPECT_EQ(go(100), 2u);
    EXPECT_EQ(t->GPR[3].value, 0x440000u);
    EXPECT_EQ(t->PC.value, PAGE_PA + 0x1000 + 12);
}

TEST_F(MemoryTranslation, StandaloneAccessesPastMemoryGoToTheInterpreter)
{
    r.m.machine->turbo_standalone = 1;
    r.m.machine->memory_alloc_size = 0;
    r.write(DATA_PA, 4, 0x99);
    word(0, lwz(3, 4, 0));
    t->GPR[4].value = DATA_PA;
    EXPECT_EQ(enter(0, 100), 99u); // direct addressing, no map needed
    EXPECT_EQ(t->GPR[3].value, 0x99u);
    // The bound: the last word of memory runs, a word running past it, an address far beyond
    // and one with the top bit set leave; in 32-bit mode only the low word counts.
    const uint64_t limit = turbo_standalone_limit(t->mcm);
    ASSERT_GT(limit, DATA_PA);
    r.write(limit - 4, 4, 0x1234);
    struct Case {
        uint64_t ea;
        bool wide, runs;
    };
    const Case cases[] = {{limit - 4, true, true},
                          {limit - 3, true, false},
                          {0x7FFFFFFFFFF0ull, true, false},
                          {0xFFFFFFFFFFFFFFF0ull, true, false},
                          {0xFFFFFFFF00000000ull | DATA_PA, false, true},
                          {limit - 3, false, false}};
    for (const Case &c : cases) {
        if (c.wide)
            t->MSR.value |= MSR_SF;
        else
            t->MSR.value &= ~MSR_SF;
        t->GPR[3].value = 0;
        t->GPR[4].value = c.ea;
        EXPECT_EQ(enter(0, 100), c.runs ? 99u : 100u) << std::hex << c.ea;
        if (c.runs)
            EXPECT_NE(t->GPR[3].value, 0u) << std::hex << c.ea;
        else
            EXPECT_EQ(t->turbo.reason, EXIT_READ) << std::hex << c.ea;
    }

    // A load or store leaving at the bound after a run of slots whose steps are still pending:
    // the earlier instructions count, the access is undone and the PC points at it.
    t->MSR.value |= MSR_SF;
    word(8, ori(5, 5, 1));
    word(9, ori(6, 6, 2));
    word(10, lwz(3, 4, 0));
    word(12, ori(7, 7, 4));
    word(13, stw(5, 4, 0));
    frame_drop_xlate(&frame);
    struct Run {
        int slot;
        uint64_t ea;
        uint32_t left;
        int32_t reason;
        int stop;
    };
    const Run runs[] = {{8, limit, 98, EXIT_READ, 10},
                        {12, limit - 3, 99, EXIT_WRITE, 13},
                        {8, DATA_PA, 97, EXIT_UNKNOWN, 11}}; // slot 11 holds a zero word
    for (const Run &run : runs) {
        for (int g : {3, 5, 6, 7})
            t->GPR[g].value = 0;
        t->GPR[4].value = run.ea;
        EXPECT_EQ(enter(run.slot, 100), run.left) << run.slot;
        EXPECT_EQ(t->turbo.reason, run.reason) << run.slot;
        EXPECT_EQ(t->turbo.pc, pc_of(run.stop)) << run.slot;
        EXPECT_EQ(t->GPR[run.slot == 8 ? 6 : 7].value, run.slot == 8 ? 2u : 4u);
    }
    EXPECT_EQ(t->GPR[3].value, 0x99u); // the last run loaded
    r.m.machine->turbo_standalone = 0;
}

// Cache touches in translated code are hints once the address is translated: an untouched page
// of guest memory stays unmapped (the store that usually follows maps it once, for writing). A
// touch past standalone memory still goes to the interpreter.
TEST_F(MemoryTranslation, CacheTouchesLeaveUntouchedPagesUnmapped)
{
    auto resident = [&](const uint8_t *host) {
        unsigned char v = 0;
        const auto page = reinterpret_cast<uintptr_t>(host) & ~uintptr_t{0xFFF};
        EXPECT_EQ(mincore(reinterpret_cast<void *>(page), 0x1000, &v), 0);
        return (v & 1) != 0;
    };
    const uint32_t touches[] = {xform(0, 4, 5, 278), xform(0, 4, 5, 246)}; // dcbt, dcbtst
    for (int standalone : {0, 1}) {
        r.m.machine->turbo_standalone = standalone;
        r.m.machine->memory_alloc_size = standalone ? 0 : r.m.machine->memory_alloc_size;
        const uint64_t limit = standalone ? turbo_standalone_limit(t->mcm) : 0;
        if (standalone) {
            ASSERT_GT(limit, 0x400000u);
        }
        for (int i = 0; i < 2; i++) {
            const uint64_t pa = (standalone ? limit - 0x100000 : 0x300000) - 0x2000ull * (uint64_t)i + 0x80;
            if (!standalone) install(pa, AXD_KIND_LOAD);
            const uint8_t *host = Resolve_Mapped_Memory(t->memory_client, pa);
            ASSERT_NE(host, nullptr);
            ASSERT_FALSE(resident(host)) << standalone << i;
            word(0, touches[i]);
            frame_drop_xlate(&frame);
            t->GPR[4].value = pa - 0x80;
            t->GPR[5].value = 0x80;
            EXPECT_EQ(enter(0, 100), 99u) << standalone << i;
            EXPECT_FALSE(resident(host)) << standalone << i;
            if (!standalone) continue;
            t->GPR[5].value = limit - t->GPR[4].value;
            EXPECT_EQ(enter(0, 100), 100u) << i;
            EXPECT_EQ(t->turbo.reason, EXIT_READ) << i;
        }
    }
    r.m.machine->turbo_standalone = 0;
}

TEST_F(MemoryTranslation, AStoreThroughTheComplexWriterRevokesOtherReservations)
{
    MemoryClient *other = MemoryClientCreate(r.m.machine, t->mcm, "other", 99);
    create_reservation(other, DATA_PA + 0x40, 8);
    install(DATA_PA, AXD_KIND_STORE);
    t->GPR[4].value = DATA_PA;
    t->GPR[5].value = 0x77;
    word(0, stw(5, 4, 0x40));
    enter(0, 100);
    EXPECT_EQ(t->turbo.simple_stores, 1); // nobody holds a reservation any more
    EXPECT_EQ(other->reservation_valid, 0);
    EXPECT_EQ(r.read(DATA_PA + 0x40, 4), 0x77u);
    EXPECT_EQ(t->turbo.writer, reinterpret_cast<void *>(jit_simple_writers[XMODE_HRMOR0 + 16]));
    MemoryClientDelete(t->mcm, other);
}

// Translated code probes the translation cache in line, ahead of the writer routine: once another
// client holds a reservation, a store whose page is cached still goes through the complex writer
// and revokes it.
TEST_F(MemoryTranslation, ACachedStoreStillRevokesAReservationTakenLater)
{
    install(DATA_PA, AXD_KIND_STORE);
    t->GPR[4].value = DATA_PA;
    t->GPR[5].value = 0x77;
    word(0, stw(5, 4, 0x40));
    turbo_update_simple_store_flag(t);
    ASSERT_EQ(t->turbo.simple_stores, 1);
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(enter(0, 100), 99u); // now a hit in the cache

    MemoryClient *other = MemoryClientCreate(r.m.machine, t->mcm, "other", 99);
    create_reservation(other, DATA_PA + 0x40, 8);
    turbo_update_simple_store_flag(t);
    ASSERT_EQ(t->turbo.simple_stores, 0);
    t->GPR[5].value = 0x88;
    EXPECT_EQ(enter(0, 100), 99u);
    EXPECT_EQ(other->reservation_valid, 0);
    EXPECT_EQ(r.read(DATA_PA + 0x40, 4), 0x88u);
    MemoryClientDelete(t->mcm, other);
}

TEST_F(MemoryTranslation, AnInstallationWithoutASegmentTableInstallsNothing)
{
    MemoryMap *memory = t->mcm->mbus->memory_map;
    segtab *table = memory->segment_table;
    ASSERT_NE(Resolve_Mapped_Memory(t->memory_client, DATA_PA + 0x10000000), nullptr);
    memory->segment_table = nullptr; // as after a failed mapping
    install(DATA_PA + 0x10000000, AXD_KIND_LOAD);
    EXPECT_EQ(emat_get_segment(data_map(), DATA_PA + 0x10000000), nullptr);
    memory->segment_table = table;
}

TEST_F(MemoryTranslation, FramesSharedByHostPageAndTheirTranslations)
{
    ipt *table = chip_table();
    uint64_t host = reinterpret_cast<uint64_t>(Resolve_Mapped_Memory(t->memory_client, DATA_PA));
    AXD first = INITIAL_AXD, second = INITIAL_AXD;
    first.pa = DATA_PA;
    second.pa = 0x40000000;
    frame_s *f = ipt_lookup(table, host, 1, 0, &first);
    EXPECT_EQ(ipt_lookup(table, host + 0x800, 1, 0, &second), f);
    EXPECT_EQ(f->pa, DATA_PA);

    EXPECT_NE(frame_xlate(f, 0), nullptr);
    const uint64_t narrow = f->xframe32;
    EXPECT_NE(frame_xlate(f, 1), nullptr);
    EXPECT_EQ(f->xframe32, narrow);
    EXPECT_NE(f->xframe64, 0u);
    f->fast_write = 0;
    frame_drop_xlate(f);
    EXPECT_EQ(f->xframe32 | f->xframe64, 0u);
    EXPECT_EQ(f->fast_write, host - reinterpret_cast<uint64_t>(EMAT_GET_BIAS()));

    // The register-trigger flush keeps unmarked frames; the whole flush drops them.
    frame_xlate(f, 1);
    frame_xlate(&frame, 1);
    frame.regtrigger_flush = 1;
    tt_regtrigger_xlate_flush(r.m.machine);
    EXPECT_NE(f->xframe64, 0u);
    EXPECT_EQ(frame.xframe64, 0u);
    turbo_xlate_flush(r.m.machine);
    EXPECT_EQ(f->xframe64, 0u);
}

// Walks over a page table reach every frame once, in chains of different words of its chain
// bitmap (the first and last chains included), and emptying the table frees them all.
int frames_visited = 0;
int count_frame(frame_s *)
{
    frames_visited++;
    return 0;
}

TEST(PageTable, WalksReachFramesInEveryUsedChain)
{
    ipt *table = ipt_new(nullptr);
    ASSERT_NE(table, nullptr);
    // Host pages whose chains are 0, 63, 64, 130, 0x7FFFF, 0xFFFFF and (again) 64.
    const uint64_t pages[] = {0x100000, 0x10003F, 0x100040, 0x100082, 0x17FFFF, 0x1FFFFF, 0x200040};
    for (uint64_t page : pages)
        ASSERT_NE(ipt_lookup(table, page << 12, 1, 0, nullptr), nullptr);
    EXPECT_EQ(table->frames, 7);
    frames_visited = 0;
    ipt_xflush_frames(table, count_frame);
    EXPECT_EQ(frames_visited, 7);
    // A frame taken out of its chain is no longer walked.
    ASSERT_NE(ipt_lookup(table, 0x10003Full << 12, 0, 1, nullptr), nullptr);
    frames_visited = 0;
    ipt_xflush_frames(table, count_frame);
    EXPECT_EQ(frames_visited, 6);
    ipt_remove_frames(table);
    EXPECT_EQ(table->frames, 0);
    for (uint64_t page : pages)
        EXPECT_EQ(ipt_lookup(table, page << 12, 0, 0, nullptr), nullptr);
    frames_visited = 0;
    ipt_xflush_frames(table, count_frame);
    EXPECT_EQ(frames_visited, 0);
    // Chains used before are used again.
    ASSERT_NE(ipt_lookup(table, 0x100040ull << 12, 1, 0, nullptr), nullptr);
    ipt_xflush_frames(table, count_frame);
    EXPECT_EQ(frames_visited, 1);
    ipt_free(table);
}

// A freed table is the next one made (no mapping again), and it comes back empty: no frame, no chain
// walked, no segment of the map that had it before.
TEST(PageTable, AFreedTableComesBackEmptyToTheNextMap)
{
    ipt *table = ipt_new(nullptr);
    ASSERT_NE(table, nullptr);
    for (uint64_t page : {0x100000ull, 0x100041ull, 0x1FFFFFull})
        ASSERT_NE(ipt_lookup(table, page << 12, 1, 0, nullptr), nullptr);
    ASSERT_NE(ipt_lookup(table, 0x100041ull << 12, 0, 1, nullptr), nullptr); // set aside
    ipt_free(table);
    const int64_t mappings = utils_mapping_count;
    ipt *again = ipt_new(nullptr);
    EXPECT_EQ(again, table);
    EXPECT_EQ(utils_mapping_count, mappings);
    EXPECT_EQ(again->frames, 0);
    EXPECT_EQ(again->set_aside, nullptr);
    uint64_t used = 0;
    for (uint64_t word : again->used_words)
        used |= word;
    for (uint64_t page : {0x100000ull, 0x100041ull, 0x1FFFFFull}) {
        EXPECT_EQ(ipt_lookup(again, page << 12, 0, 0, nullptr), nullptr);
        used |= again->used[((page & 0xFFFFF)) / 64];
    }
    EXPECT_EQ(used, 0u);
    frames_visited = 0;
    ipt_xflush_frames(again, count_frame);
    EXPECT_EQ(frames_visited, 0);
    ipt_free(again);

    segtab *segments = segtab_new();
    ASSERT_NE(segments, nullptr);
    ASSERT_NE(segtab_lookup(segments, nullptr, 0x123, 0, 0, 0, 1, 0, 1), nullptr);
    segtab_free(segments);
    segtab *next = segtab_new();
    EXPECT_EQ(next, segments);
    EXPECT_EQ(next->first_nonempty, nullptr);
    EXPECT_EQ(segtab_lookup(next, nullptr, 0x123, 0, 0, 0, 1, 0, 0), nullptr);
    segtab_free(next);
}

TEST_F(MemoryTranslation, FlushingAPhysicalPage)
{
    frame_xlate(&frame, 1);
    turbo_xlate_flush_for_pa(PAGE_PA + 0x44, chip_table(), t->memory_client);
    EXPECT_EQ(frame.xframe64, 0u);
    turbo_xlate_flush_for_pa(0x123000, nullptr, t->memory_client);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Ignoring attempt to flush frame at 0x0000000000123000, which does not have an IPT");
}

// A write, an icbi and an interpreted instruction name bytes of a page: its translations go only
// when they were made from other bytes there, and no other page's go.
TEST_F(MemoryTranslation, NamedBytesDropOnlyTranslationsMadeFromOtherBytes)
{
    constexpr uint32_t LI_R3_1 = 0x38600001, LI_R3_2 = 0x38600002, BLR = 0x4E800020;
    word(0, LI_R3_1);
    word(1, BLR);
    word(40, LI_R3_1); // in the second 128-byte block
    frame_s *other = install(DATA_PA);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(frame_xlate(other, 1), nullptr);
    ASSERT_NE(translation(), nullptr);
    ipt *table = chip_table();
    auto kept = [&] { return frame.xframe64 != 0; };

    // Nothing changed: every question finds the translation true to its bytes.
    turbo_xlate_flush_written(PAGE_PA, 4096, table, t->memory_client);
    EXPECT_TRUE(kept());
    EXPECT_EQ(jit_do_icbi(t, 0, host_of(40), 0), 0u);
    turbo_interpreted(t, host_of(40));
    EXPECT_TRUE(kept());

    // Slot 40 changes: the first block still reads as translated, the second does not.
    word(40, LI_R3_2);
    EXPECT_EQ(jit_do_icbi(t, 0, host_of(1), 0), 0u);
    EXPECT_EQ(jit_do_icbi(t, 0, host_of(33), 0), 1u);
    turbo_xlate_flush_written(PAGE_PA, 128, table, t->memory_client);
    turbo_interpreted(t, host_of(0));
    EXPECT_TRUE(kept());
    turbo_interpreted(t, host_of(40));
    EXPECT_FALSE(kept());
    EXPECT_NE(other->xframe64, 0u);

    // Translated anew from what is there now; a write of the same bytes keeps it, one of others
    // (through the memory map, reaching into the next page) drops it.
    ASSERT_NE(translation(), nullptr);
    turbo_xlate_flush_written(PAGE_PA + 160, 4, table, t->memory_client);
    EXPECT_TRUE(kept());
    word(1023, LI_R3_2);
    turbo_xlate_flush_written(PAGE_PA + 4092, 8, table, t->memory_client);
    EXPECT_FALSE(kept());
    EXPECT_NE(other->xframe64, 0u);
}

// A translation dropped while translated code may be running in it (here: during a dispatch of
// the parallel mode) is freed only once none can be.
TEST_F(MemoryTranslation, ATranslationDroppedWhileCodeMayRunIsFreedLater)
{
    word(0, 0x38600001);
    ASSERT_NE(translation(), nullptr);
    const int64_t freed = xframe_free_count;
    pturbo_execution_mode = 1;
    frame_drop_xlate(&frame);
    pturbo_execution_mode = 0;
    EXPECT_EQ(frame.xframe64, 0u);
    EXPECT_EQ(xframe_free_count, freed);
    xframe_free_retired();
    EXPECT_EQ(xframe_free_count, freed + 1);
    xframe_free_retired();
    EXPECT_EQ(xframe_free_count, freed + 1);
}

TEST_F(MemoryTranslation, StatisticsFragments)
{
    xframe_new_count = 3;
    xframe_free_count = 0;
    emat_zaps = 2;
    emat_pa_zaps = 0;
    utils_leak_baseline = 40;
    utils_leak_printed = 0;
    SinkCapture sink;
    XFRAME_KIPS();
    EMAT_KIPS();
    EMAT_KIPS();
    EXPECT_EQ(sink.text(), "===== xframe ======\n    xframe_new  = 3\n [2 Zaps  0 PA-Zaps] [40 leaks]");
    EXPECT_EQ(xframe_new_count, 0);
    EXPECT_EQ(emat_zaps, 0);
}

// Guest code that rewrites an instruction it then executes, run by the machine in TURBO mode.
TEST_F(MemoryTranslation, GuestSelfModificationIsSeen)
{
    // r4 = the address of slot 8; r5 = "li 3,42"; stw; then slot 8 ("li 3,7") runs.
    const uint32_t li3_7 = dform(14, 3, 0, 7), li3_42 = dform(14, 3, 0, 42);
    const uint32_t words[] = {addis(4, 0, (int32_t)(PAGE_PA >> 16)),
                              ori(4, 4, 32),
                              addis(5, 0, (int32_t)(li3_42 >> 16)),
                              ori(5, 5, li3_42 & 0xFFFF),
                              stw(5, 4, 0),
                              NOP,
                              NOP,
                              NOP,
                              li3_7,
                              b(0)};
    for (int i = 0; i < 10; i++)
        word(i, words[i]);
    install(PAGE_PA, AXD_KIND_STORE); // the store is done in translated code
    t->PC.value = PAGE_PA;
    const uint32_t xflushes = turbo_stats.counts.reasons[EXIT_XFLUSH];
    // Translated once before the store: the first pass runs the stale slot 8 until its check.
    r.run(1000); // the branch to itself at the end idles the rest
    EXPECT_EQ(t->GPR[3].value, 42u);
    EXPECT_GE(turbo_stats.counts.reasons[EXIT_XFLUSH], xflushes + 1);
}

// A write through the memory map drops the page's translation; the next run executes the new word.
TEST_F(MemoryTranslation, AWriteThroughTheMemoryMapDropsTheTranslation)
{
    word(0, ori(4, 4, 1));
    word(1, b(-4));
    t->GPR[4].value = 0;
    t->PC.value = PAGE_PA;
    r.run(100);
    EXPECT_EQ(t->GPR[4].value, 1u);
    ASSERT_NE(frame.xframe64, 0u);
    r.write(PAGE_PA, 4, ori(4, 4, 2));
    EXPECT_EQ(frame.xframe64, 0u);
    r.run(100);
    EXPECT_EQ(t->GPR[4].value, 3u);
}

// Zeroing pages drops the translations made from their old bytes, and only theirs.
TEST_F(MemoryTranslation, ZeroingAPageDropsItsTranslation)
{
    word(0, ori(4, 4, 1));
    word(1, b(-4));
    frame_s *other = install(DATA_PA);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(frame_xlate(other, 1), nullptr);
    ASSERT_NE(translation(), nullptr);
    EXPECT_EQ(EA_zero_page_exception(t, PAGE_PA + 0x10, 1, 0), 1u);
    EXPECT_EQ(r.read(PAGE_PA, 4), 0u);
    EXPECT_EQ(frame.xframe64, 0u);
    EXPECT_NE(other->xframe64, 0u);
}

} // namespace
