// The untimed roads through the rig: warm-up loads and stores, no-effect writes across L2s, range
// flushes, whole-array synchronisation, the memory print, the untimed L2 paths, the contents dump
// and the access-trace line.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "cache/cache_debug.h"
#include "cache/cache_flush.h"
#include "cache/cache_services.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache_fixture.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "mmu/hooks/cache_data_path.h"
#include "refcache.h"
#include "rig.h"
#include "runtime/common.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"

namespace
{

// Line number 0x2000, a multiple of the 64 L1 sets, so the line at BUFFER + 128 * n falls into L1
// set n for n below 64. Line number 0 is never used, which lets the reference test take 0 as an
// empty way.
constexpr uint64_t BUFFER = 0x100000;

// For tests that compare bytes. Warm-up still makes the caches dataless, so lines with data can be
// set up only after leaving that mode.
CacheRig::Keys data_holding = {{"cache/l1_dataless", "false"}, {"cache/l2_dataless", "false"}};

// The pattern is a regular expression, so parentheses meant literally have to be escaped by the
// caller.
int count_of(const std::string &text, const std::string &pattern)
{
    return TextPattern(pattern).count_in(text);
}

TEST(CacheWarmUp, LoadMissAllocatesTheL1LineAndAsksTheL2)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    CachesTop *top = rig.top();
    Cache_nodelay_l1_load(top, BUFFER + 0x88, BUFFER + 0x88, 8, CACHE_OP_LOAD, 0);
    CacheLine *l1 = rig.l1_line(BUFFER + 0x80);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->state, CSTATE_S);
    // The load was at offset 0x88, but the record keeps the address of the line's start, 0x80.
    EXPECT_EQ(l1->line_ea, BUFFER + 0x80);
    EXPECT_EQ(l1->data, nullptr); // dataless in warm-up: no data moves
    CacheLine *l2 = rig.l2_line(0, BUFFER + 0x80);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->state, CSTATE_Sl); // a READ answered LPC_ACK
    // The second load hits the L1; a store hits it without allocating elsewhere and makes the L2
    // line modified.
    Cache_nodelay_l1_load(top, BUFFER + 0x80, BUFFER + 0x80, 8, CACHE_OP_LOAD, 0);
    Cache_nodelay_l1_store(top, BUFFER + 0x80, BUFFER + 0x80, 8, CACHE_OP_STORE, 0);
    EXPECT_EQ(l2->state, CSTATE_M);
    const CacheStatsHalf &h = top->stats->half[0];
    // One load was served by memory and one by the L1. The L2 had no copy at the first load, so
    // that load is not counted as an L2 hit although it left a line there.
    EXPECT_EQ(h.by_hit[CACHE_REQ_DATA][CACHE_OP_LOAD][HIT_LMEM].count, 1u);
    EXPECT_EQ(h.by_hit[CACHE_REQ_DATA][CACHE_OP_LOAD][HIT_L1].count, 1u);
    EXPECT_EQ(h.by_hit[CACHE_REQ_DATA][CACHE_OP_STORE][HIT_L2].count, 0u); // a claim of an Sl line
    // A store to a cold line allocates no L1 line.
    Cache_nodelay_l1_store(top, BUFFER + 0x400, BUFFER + 0x400, 8, CACHE_OP_STORE, 0);
    EXPECT_EQ(rig.l1_line(BUFFER + 0x400), nullptr);
    EXPECT_NE(rig.l2_line(0, BUFFER + 0x400), nullptr);
}

TEST(CacheWarmUp, EightLoadedLinesAreWhatTheContentsDumpShows)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    for (int i = 0; i < 8; i++) {
        // One 8-byte read per line, for eight neighbouring lines, so each lands in a different L1
        // set. The reads go through the data path's own entry and must run inside a job of the
        // rig.
        AXD a = CacheRig::axd(BUFFER + 128 * (uint64_t)i, 8);
        uint64_t value = 0;
        rig.in_job([&] { Cache_PA_Read_Memory_Data(rig.client(), &a, &value, 1, 1); });
    }
    SinkCapture out;
    // The mask selects the levels to print: 0x4 is the L2, and adding 0x2 brings in the L1 data
    // cache. The instruction cache is not selected, which the count of zero below confirms.
    Cache_dump_contents(rig.machine(), 0x6, 0);
    std::string text = out.text();
    // The text is cut at the first L2 heading so that each level is counted by itself. Without
    // such a heading the second part would be empty and the L2 counts would fail.
    std::string l1 = text.substr(0, text.find(":::Contents of L2"));
    std::string l2 = text.substr(l1.size());
    EXPECT_EQ(count_of(l1, ":::Contents of L1 cache 0:::"), 1);
    EXPECT_EQ(count_of(text, ":::Contents of ICache"), 0);
    EXPECT_EQ(count_of(l1, ": S , "), 8);
    for (int i = 0; i < 8; i++) {
        uint64_t address = BUFFER + 128 * (uint64_t)i;
        char line[96];
        // The label is set and way, followed by two addresses that are equal here as effective and
        // real address match. For the fourth line, 0x100180, the set is (0x100180 >> 7) & 63 = 3;
        // the way is 0 because each set gets its first line.
        snprintf(line, sizeof line, " %d-0: S , 0x%016lX, 0x%016lX", (int)((address >> 7) & 63),
                 (unsigned long)address, (unsigned long)address);
        EXPECT_NE(l1.find(line), std::string::npos) << line;
    }
    EXPECT_GE(count_of(l2, ":::Contents of L2 cache 0 \\(slice \\d+\\):::"), 1);
    EXPECT_EQ(count_of(l2, ": Sl, "), 8);
    EXPECT_EQ(count_of(l2, ": (S |T |M |Me|Mu|Te|TE|Tn), "), 0);
}

class TwoL2s : public ::testing::Test
{
  protected:
    // Two cores, each with an L2 of its own, so that a line can have two copies. Both levels are
    // configured to hold data, as the first test compares bytes.
    CacheRig rig{{{"cache/l1_dataless", "false"},
                  {"cache/l2_dataless", "false"},
                  {"cores_per_chip", "2"},
                  {"cache/l1s_per_l2", "1"}}};
};

TEST_F(TwoL2s, NoEffectStoreUpdatesEveryCopyAndMemoryAndKillsReservations)
{
    // Entering warm-up builds the hierarchy but makes it dataless. The switch to SIMPLE restores
    // the configured setting, so that the lines inserted next have data to fill.
    rig.mode(MODE_WARMUP);
    rig.mode(MODE_SIMPLE);
    ASSERT_EQ(cacheGlobalConfig.num_l2s, 2u);
    // Both L2s start with a zeroed shared copy and a valid reservation on the same line, which the
    // store must find without any bus traffic being timed.
    for (int k = 0; k < 2; k++) {
        CacheLine *line = L2Cache_backdoor_insert(rig.l2(k), BUFFER, CSTATE_S, 0);
        ASSERT_NE(line, nullptr);
        memset(line->data, 0, 128);
        rig.l2(k)->reservations[0] = {1, BUFFER};
    }
    memset(rig.memory(BUFFER, 128), 0, 128);
    AXD a = CacheRig::axd(BUFFER + 4, 4, AXD_KIND_STORE);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    Cache_noeffect_store(rig.client(), &a, bytes, CACHE_OP_STORE);
    for (int k = 0; k < 2; k++) {
        // The store covers bytes 4 to 7 of the line, and both copies and memory must show them.
        // Updating just the L2 of the storing thread would leave the other one stale.
        EXPECT_EQ(memcmp(rig.l2_line(k, BUFFER)->data + 4, bytes, 4), 0) << "L2 " << k;
        EXPECT_EQ(rig.l2(k)->reservations[0].valid, 0) << "L2 " << k;
    }
    EXPECT_EQ(memcmp(rig.memory(BUFFER + 4, 4), bytes, 4), 0);
}

TEST_F(TwoL2s, UntimedStoreTakesTheLineFromTheOtherL2)
{
    rig.mode(MODE_WARMUP);
    Cache_nodelay_l1_load(rig.top(0), BUFFER, BUFFER, 8, CACHE_OP_LOAD, 0);
    uint32_t second = rig.top(1) ? 1 : 0;
    ASSERT_EQ(second, 1u);
    // The second reader gets a copy without taking away the first one, so both L2s hold the line
    // before the store.
    Cache_nodelay_l1_load(rig.top(1), BUFFER, BUFFER, 8, CACHE_OP_LOAD, 0);
    EXPECT_NE(rig.l2_line(0, BUFFER), nullptr);
    EXPECT_NE(rig.l2_line(1, BUFFER), nullptr);
    Cache_nodelay_l1_store(rig.top(1), BUFFER, BUFFER, 8, CACHE_OP_STORE, 0);
    CacheLine *owner = rig.l2_line(1, BUFFER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->state, CSTATE_M);
    CacheLine *other = rig.l2_line(0, BUFFER);
    // A lost copy may show up in two ways: the lookup finds no record, or it finds one in a state
    // below the shared one.
    EXPECT_TRUE(other == nullptr || other->state < CSTATE_S) << "the other L2 keeps a copy";
    EXPECT_EQ(rig.l1_line(BUFFER, 0), nullptr); // its L1 copy went with it
}

TEST(CacheFlush, RangeFlushesOneAddressPerCoherenceBlock)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    for (uint64_t offset : {0, 128, 256})
        ASSERT_NE(L2Cache_backdoor_insert(rig.l2(), BUFFER + offset, CSTATE_S, 0), nullptr);
    // The length of 0x100 makes two steps of 128 bytes from the given start, at offsets 0x10 and
    // 0x90. They fall into the first and second line, so the third one stays.
    Cache_Flush_Lines_For_Range(rig.machine(), BUFFER + 0x10, 0x100);
    EXPECT_EQ(rig.l2_line(0, BUFFER), nullptr);
    EXPECT_EQ(rig.l2_line(0, BUFFER + 128), nullptr);
    EXPECT_NE(rig.l2_line(0, BUFFER + 256), nullptr);
    // Nothing is flushed in SIMPLE.
    rig.mode(MODE_SIMPLE);
    Cache_Flush_Lines_For_Range(rig.machine(), BUFFER + 256, 1);
    EXPECT_NE(rig.l2_line(0, BUFFER + 256), nullptr);
}

TEST(CacheSync, WriteBackRefreshAndInvalidate)
{
    CacheRig rig(data_holding);
    // Warm-up first, to have the hierarchy built, then SIMPLE, where the lines carry data again.
    rig.mode(MODE_WARMUP);
    rig.mode(MODE_SIMPLE);
    CacheLine *dirty = L2Cache_backdoor_insert(rig.l2(), BUFFER, CSTATE_M, 0);
    CacheLine *clean = L2Cache_backdoor_insert(rig.l2(), BUFFER + 128, CSTATE_S, 0);
    ASSERT_TRUE(dirty && clean);
    memset(dirty->data, 0xDD, 128);
    memset(clean->data, 0xCC, 128);
    // Three different fill values, 0xDD, 0xCC and 0x11, tell afterwards which copy each byte came
    // from.
    memset(rig.memory(BUFFER, 256), 0x11, 256);
    Cache_sync_all(rig.machine(), CACHE_SYNC_WRITE_BACK, 0);
    EXPECT_EQ(rig.memory(BUFFER, 256)[0], 0xDD);   // dirty written back
    EXPECT_EQ(rig.memory(BUFFER, 256)[128], 0x11); // clean not
    memset(rig.memory(BUFFER, 256), 0x22, 256);
    Cache_sync_all(rig.machine(), CACHE_SYNC_REFRESH, 0);
    // A refresh goes from memory to the cache and overwrites the modified line as well. A caller
    // that wants to keep modified data has to write it back first.
    EXPECT_EQ(dirty->data[5], 0x22);
    EXPECT_EQ(clean->data[5], 0x22);
    // The last argument asks for the lines to be invalidated. No data is moved in either direction
    // by this call, since the sync kind is NONE.
    Cache_sync_all(rig.machine(), CACHE_SYNC_NONE, 1);
    EXPECT_EQ(dirty->state, CSTATE_I);
    EXPECT_EQ(clean->state, CSTATE_I);
}

// A device that records the writes it receives.
struct Write {
    uint64_t offset, value;
    int length;
};
// A global, because the device's entry points are plain functions and its instance pointer is
// null. Tests clear it before each write they look at.
std::vector<Write> device_writes;
void *recorder_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    return nullptr;
}
void recorder_quit(void *) {}
int recorder_read(MMAPI_Access *, void *, uint64_t, uint64_t *value, int)
{
    *value = 0;
    return 1;
}
int recorder_write(MMAPI_Access *, void *, uint64_t offset, uint64_t value, int length)
{
    device_writes.push_back({offset, value, length});
    return 1;
}
// The entries are matched by position: version, then init, quit, read and write. The three
// optional slots at the end are left null.
MMAPIentry_s RECORDER = {MMAPI_VERSION,  recorder_init, recorder_quit, recorder_read,
                         recorder_write, nullptr,       nullptr,       nullptr};

TEST(CacheMovers, WritesOutsideMemoryReachTheDeviceInBigEndianPieces)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    const uint64_t device = 0x40000000;
    // The test needs an address with no memory behind it, otherwise the write would be stored
    // there and never be sent to the device.
    ASSERT_EQ(rig.memory(device, 1), nullptr);
    MemMap_Define(rig.thread()->mcm, "recorder", &RECORDER, device, device + 0xFFF, nullptr);
    device_writes.clear();
    const uint8_t bytes[11] = {0x12, 0x34, 0x56, 1, 2, 3, 4, 5, 6, 7, 8};
    // Three bytes go out as a single access of length 3. The first byte in memory becomes the most
    // significant, so 12 34 56 arrives as 0x123456 whatever the byte order of the host.
    Cache_write_to_mem(rig.top(), device + 8, device + 8, 3, bytes);
    ASSERT_EQ(device_writes.size(), 1u);
    EXPECT_EQ(device_writes[0].offset, 8u);
    EXPECT_EQ(device_writes[0].length, 3);
    EXPECT_EQ(device_writes[0].value, 0x123456u);
    // Eleven bytes: a piece of 8, then one of 3.
    device_writes.clear();
    Cache_write_to_mem(rig.top(), device, device, 11, bytes);
    ASSERT_EQ(device_writes.size(), 2u);
    EXPECT_EQ(device_writes[0].length, 8);
    EXPECT_EQ(device_writes[0].value, 0x1234560102030405u);
    EXPECT_EQ(device_writes[1].offset, 8u);
    // The second piece goes on where the first ended, both in the data, with bytes 6, 7 and 8, and
    // in the address, at offset 8.
    EXPECT_EQ(device_writes[1].value, 0x060708u);
}

// Lines warmed without data, kept through SIMPLE (which writes memory behind the caches), must
// not serve stale bytes once a data-holding timed mode starts.
TEST(CacheSync, TimedModeAfterSimpleReadsWhatMemoryHolds)
{
    CacheRig rig(data_holding);
    rig.mode(MODE_WARMUP);
    // Leaves a valid L2 line that has no bytes, because warm-up is dataless even though the
    // configuration is not.
    Cache_nodelay_l1_load(rig.top(), BUFFER, BUFFER, 8, CACHE_OP_LOAD, 0);
    ASSERT_NE(rig.l2_line(0, BUFFER), nullptr);
    rig.mode(MODE_SIMPLE);
    // Written straight into memory, past the caches, so the line kept from warm-up knows nothing
    // about it.
    memcpy(rig.memory(BUFFER), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // Entering the timed mode has to bring the caches into agreement with memory. If the line were
    // kept as it is, the read below would hit it and return something other than these eight
    // bytes.
    rig.mode(MODE_FULL);
    uint64_t value = 0;
    AXD a = CacheRig::axd(BUFFER, 8);
    rig.in_job([&] { EXPECT_EQ(Cache_PA_Read_Memory_Data(rig.client(), &a, &value, 1, 1), 0u); });
    EXPECT_EQ(value, 0x0102030405060708u);
}

TEST(CacheReadMemory, BeforeTheHierarchyOnlyTheMemoryLine)
{
    CacheRig rig;
    memcpy(rig.memory(BUFFER), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    SinkCapture out;
    // No mode switch has happened, so there are no caches to look through and the print has just
    // the one line for memory.
    uint8_t *host = Read_memory(rig.machine(), BUFFER);
    std::string text = out.text();
    EXPECT_EQ(host, rig.memory(BUFFER));
    // The word is printed in the order of the little-endian host, so the bytes 01 to 08 appear
    // reversed. The host address differs from run to run and is matched by a pattern.
    EXPECT_TRUE(text_matches(text, "Mem-0x0000000000100000: 0x0807060504030201 <0x[0-9a-f]+>\n")) << text;
}

TEST(CacheL2Untimed, StoreConditionalWithoutTheLineFails)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    L2Cache *l2 = rig.l2();
    l2->reservations[0] = {1, BUFFER};
    // The last argument makes the store conditional. A matching reservation is not enough: with
    // the line absent the result is -1, and the reservation is used up by the failed attempt as
    // well.
    EXPECT_EQ(L2Cache_nodelay_store(rig.top(), BUFFER, BUFFER, 8, CACHE_OP_STORE, 1), -1);
    EXPECT_EQ(l2->reservations[0].valid, 0);
    // A load-and-reserve then lets it succeed.
    L2Cache_nodelay_load(rig.top(), BUFFER, BUFFER, 8, CACHE_OP_LOAD, 1, 0);
    // The load before brought in the line and set the reservation, the two things that were not
    // both there in the first attempt. Success is 1 and leaves the line modified.
    EXPECT_EQ(L2Cache_nodelay_store(rig.top(), BUFFER, BUFFER, 8, CACHE_OP_STORE, 1), 1);
    EXPECT_EQ(rig.l2_line(0, BUFFER)->state, CSTATE_M);
}

TEST(CacheL2Untimed, SnoopNeverAnswersARetry)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    ASSERT_NE(L2Cache_backdoor_insert(rig.l2(), BUFFER, CSTATE_S, 0), nullptr);
    // The snoop table is global, so the cell is saved before it is overwritten and put back before
    // the last check.
    CoherenceCell saved = l2cInDomainSnpTable[BREQ_READ][CSTATE_S];
    // Walks the response codes from 0 up to the last retry and turns each into RESP_NULL. An
    // untimed request is finished in one call and cannot come back later, so a retry must not
    // reach it.
    for (int16_t resp = 0; resp <= RESP_RTY_OTHER; resp++) {
        l2cInDomainSnpTable[BREQ_READ][CSTATE_S] = {resp, CSTATE_S};
        EXPECT_EQ(L2Cache_nodelay_snoop(rig.l2(), BUFFER, BREQ_READ), RESP_NULL) << resp;
    }
    l2cInDomainSnpTable[BREQ_READ][CSTATE_S] = {RESP_EARLY_DATA, CSTATE_S};
    // A response outside the retry range is passed on unchanged, which shows that the snoop does
    // not simply drop what the table says.
    EXPECT_EQ(L2Cache_nodelay_snoop(rig.l2(), BUFFER, BREQ_READ), RESP_EARLY_DATA);
    l2cInDomainSnpTable[BREQ_READ][CSTATE_S] = saved;
    EXPECT_EQ(L2Cache_nodelay_snoop(rig.l2(), BUFFER + 0x1000, BREQ_READ), RESP_NULL); // no copy
}

// The untimed L2 reload lets a victim leave as the timed castout machine would: a clean victim
// goes to the L3 under "co_policy" "all" (not only the dirty ones) and stays out under
// "modified-only"; either way the warm-up counts no castout statistics.
TEST(CacheL2Untimed, CleanVictimGoesToTheL3ByThePolicyRatherThanDroppedAndCountsNothing)
{
    for (const char *policy : {"all", "modified-only"}) {
        SCOPED_TRACE(policy);
        // One slice keeps the choice of slice out of the address arithmetic. The L3 is four times
        // the L2, so the single victim cannot be pushed out of it again.
        CacheRig rig(CacheRig::Keys{{"cache/l2/co_policy", policy},
                                    {"cache/l2/size", "64K"},
                                    {"cache/l2/num_slices", "1"},
                                    {"cache/l2/associativity", "8"},
                                    {"cache/l2/rep_mode", "TREE_LRU"},
                                    {"cache/l3/size", "256K"},
                                    {"cache/l3/num_slices", "1"},
                                    {"cache/l3/associativity", "8"}});
        rig.mode(MODE_WARMUP);
        L2Cache *l2 = rig.l2();
        ASSERT_NE(l2->config, nullptr);
        const uint64_t assoc = l2->config->core.assoc, way = l2->config->core.size / assoc;
        // A way is 64K / 8 = 8K, and addresses that far apart share an L2 set. Nine loads into
        // eight ways, hence the "up to and including", force exactly one line out. They are plain
        // loads, so the victim is clean.
        for (uint64_t k = 0; k <= assoc; k++)
            L2Cache_nodelay_load(rig.top(), BUFFER + k * way, BUFFER + k * way, 8, CACHE_OP_LOAD, 0, 0);
        auto *l3 = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
        uint32_t evicted = 0, in_l3 = 0;
        // Stops before the ninth address, which was loaded last and must still be in the L2.
        for (uint64_t k = 0; k < assoc; k++) {
            uint64_t pa = BUFFER + k * way;
            if (rig.l2_line(0, pa)) continue;
            evicted++;
            CacheLine *first = nullptr;
            CacheLine *sector = L3Cache_sector_of(l3, pa, &first);
            // A lookup that returns a record does not prove that the data is there. The sector's
            // bit in the first record's valid mask must be set, at the index given by the pointer
            // difference, and its state must be above CSTATE_Ig.
            if (sector && (first->valid_sectors & (1u << (uint32_t)(sector - first))) &&
                sector->state > CSTATE_Ig)
                in_l3++;
        }
        EXPECT_EQ(evicted, 1u);
        EXPECT_EQ(in_l3, strcmp(policy, "all") == 0 ? 1u : 0u);
        EXPECT_EQ(l2->stats.clean_not_co, 0u);
        EXPECT_EQ(l2->stats.ignored_cos, 0u);
    }
}

TEST(CacheL2UntimedDeathTest, ReloadIntoAStateWithoutData)
{
    // In this style gtest starts the test program again for the death statement, so the setup,
    // including the changed table cell, is run once more in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CacheRig rig(CacheRig::Keys{{"cache/l3s_per_chip", "0"}});
    rig.mode(MODE_WARMUP);
    // Makes a READ answered by LPC_ACK end in a state that has no data. The table is indexed from
    // the first combined response, hence the subtraction. The reload must refuse such an outcome
    // and not install the line.
    l2cGResp2State[BREQ_READ][RESP_LPC_ACK - COH_CRESP_FIRST].state = CSTATE_Ig;
    L2Cache *l2 = rig.l2();
    L2CSlice *slice = l2->slices + L2Cache_pa2slice(l2->config, BUFFER);
    EXPECT_FATAL(L2Cache_nodelay_reload(l2, slice, BUFFER, BUFFER, nullptr, CACHE_OP_LOAD, 0),
                 "L2Cache_nodelay_reload: invalid resp LPC_ACK for 0x0000000000100000(READ)");
}

TEST(CacheDebug, TraceLines)
{
    struct Case {
        int time_stamps;
        uint32_t req_type, op, hit;
        int32_t size;
        std::string expect; // a regular expression for the whole line
    };
    const uint8_t data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const std::string fields = "pc=0x0000000000000010/ea=0x0000000000001000/pa=0x0000000000002000/sz=";
    // The value is printed from the first bytes of the data, most significant first, so size 2
    // gives 1234. Size 3 is not an integer width and prints 0. The store at the L2 and the DCBF
    // have no value, and uncached requests have no hit place. The leading 7 is the tick, present
    // when time stamps are on.
    const Case cases[] = {
        {0, CACHE_REQ_DATA, CACHE_OP_LOAD, HIT_L1, 4, " Data-LOAD   L1   " + fields + "4/tid=0 v=12345678"},
        {1, CACHE_REQ_DATA, CACHE_OP_LOAD, CACHE_HIT_MISS_L1, 2,
         "7 Data-LOAD   MiL1 " + fields + "2/tid=0 v=1234"},
        {0, CACHE_REQ_DATA, CACHE_OP_STORE, HIT_L2, 8, " Data-STORE  L2   " + fields + "8/tid=0"},
        {0, CACHE_REQ_DATA, CACHE_OP_STORE, HIT_L1, 1, " Data-STORE  L1   " + fields + "1/tid=0 v=12"},
        {0, CACHE_REQ_DATA, CACHE_OP_LOAD, HIT_L1, 3, " Data-LOAD   L1   " + fields + "3/tid=0 v=0"},
        {0, CACHE_REQ_UNCACHED, CACHE_OP_UC_LD, HIT_L1, 8,
         " Unca-UC_LD  " + fields + "8/tid=0 v=123456789ABCDEF0"},
        {0, CACHE_REQ_DATA, CACHE_OP_DCBF, HIT_L1, 8, " Data-DCBF   L1   " + fields + "8/tid=0"},
    };
    // The print flags and the clock are globals that other tests use, so both are saved here and
    // restored after the loop.
    int saved = quarn_common.print_flags;
    time_domain *clock = cacheGlobalConfig.clock;
    cacheGlobalConfig.clock = nullptr; // one tick per cycle
    for (const Case &c : cases) {
        quarn_common.print_flags = c.time_stamps ? PRINT_FLAG_SIM_TIME : 0;
        char text[256];
        Cache_debug_line(text, sizeof text, nullptr, 0x10, 0x1000, 0x2000, c.size, data, c.req_type, c.op,
                         c.hit, 7);
        EXPECT_EQ(std::string(text), c.expect);
    }
    quarn_common.print_flags = saved;
    cacheGlobalConfig.clock = clock;
}

TEST(CacheDebug, DumpOfTheL2SlicesAlone)
{
    CacheRig rig(CacheRig::Keys{{"cache/l2/num_slices", "2"},
                                {"cache/l2/size", "512K"},
                                {"cache/l2/associativity", "8"},
                                {"cache/l2/rep_mode", "TREE_LRU"}});
    rig.mode(MODE_WARMUP);
    SinkCapture out;
    Cache_dump_contents(rig.machine(), 0x4, 0);
    std::string text = out.text();
    // Mask 0x4 prints the L2 alone, one heading for each of the two slices, so a third heading
    // would mean that another level was printed too.
    EXPECT_EQ(count_of(text, ":::Contents of"), 2);
    size_t first = text.find(":::Contents of L2 cache 0 (slice 0):::");
    size_t second = text.find(":::Contents of L2 cache 0 (slice 1):::");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST(CacheDebug, MonitorWalkReportsRequestsOlderThanTheLimit)
{
    CacheRig rig;
    rig.mode(MODE_WARMUP);
    L2Cache *l2 = rig.l2();
    ASSERT_NE(l2->trans_pool, nullptr);
    // Two million cycles, turned into ticks with the L2's clock; without a clock a cycle is one
    // tick.
    uint64_t limit = 2000000 * (l2->config->domain ? l2->config->domain->ticks_per_cycle : 1);
    CacheTrans *old = Cache_trans_get(l2->trans_pool);
    CacheTrans *young = Cache_trans_get(l2->trans_pool);
    old->top = young->top = rig.top();
    old->ea = old->pa = 0x1230;
    old->size = 8;
    old->req_type = CACHE_REQ_DATA;
    old->op = CACHE_OP_LOAD;
    old->start_tick = 5;
    young->start_tick = 100;
    // The ages are limit + 45 for the request started at tick 5 and limit - 50 for the one started
    // at tick 100, so the limit lies between them and exactly one is reported.
    rig.machine()->tsim->now = limit + 50; // the old one is over the limit, the young one not
    SinkCapture out;
    EXPECT_EQ(Cache_check_stuck_requests(Cache_now()), 1u);
    EXPECT_NE(out.text().find(":0x0000000000001230/0x0000000000001230/8 Data-LOAD   t=5t c=0/0"),
              std::string::npos)
        << out.text();
    // Sets the kernel back to tick 0 and returns both requests to their pool, so that nothing
    // appears to be in flight when the rig is taken down.
    rig.machine()->tsim->now = 0;
    Cache_trans_put(l2->trans_pool, old);
    Cache_trans_put(l2->trans_pool, young);
}

// A targeted pattern and 20,000 random loads through the warm-up path leave the reference hierarchy's tags in
// every set of the L1 and of the (inclusive) L2.
TEST(CacheReferenceWarmUp, RandomLoadsLeaveTheReferenceTags)
{
    for (const char *slices : {"1", "4"}) {
        SCOPED_TRACE(slices);
        // Switches off what the reference does not model, the L3 and prefetching, and gives the L2
        // the tree replacement that the reference arrays use.
        CacheRig rig({{"cache/l3s_per_chip", "0"},
                      {"cache/prefetch", "OFF"},
                      {"cache/l2/rep_mode", "TREE_LRU"},
                      {"cache/l2/associativity", "8"},
                      {"cache/l2/size", "256K"},
                      {"cache/l2/num_slices", slices}});
        rig.mode(MODE_WARMUP);
        CachesTop *top = rig.top();
        CacheCore *l1 = top->l1->array;
        L2Cache *l2 = rig.l2();
        const CacheCoreConfig &c1 = *l1->config;
        const CacheCoreConfig &c2 = l2->slices[0].array->config[0];
        ASSERT_EQ(c2.assoc, 8u);
        uint32_t l1_sets = c1.set_mask + 1, l2_sets = c2.set_mask + 1;
        uint32_t nslices = l2->config->num_slices;
        refcache::Array ref_l1(l1_sets, c1.assoc, refcache::Policy::TreeLru, c1.line_shift);
        std::vector<refcache::Array> ref_l2;
        for (uint32_t s = 0; s < nslices; s++)
            ref_l2.emplace_back(l2_sets, c2.assoc, refcache::Policy::TreeLru, c2.line_shift);
        // The reference L2 set of an address: the model's slice, then the index bits above it.
        auto l2_key = [&](uint64_t pa) {
            uint64_t line = pa >> c2.line_shift;
            uint64_t set = (pa >> c2.index_shift) & c2.set_mask;
            return ((line / l2_sets) * l2_sets + set) << c2.line_shift;
        };
        // A key cannot be turned back into an address because its low part was replaced, so the
        // address behind each key is remembered for each slice. The L1 copy of an L2 victim is
        // found through it.
        std::vector<std::map<uint64_t, uint64_t>> address_of(nslices);
        // The fixed seed makes the trace the same on each run, so a failing access number can be
        // reproduced.
        std::mt19937_64 random(2026);
        // Picks among 8192 lines, 1 MB in all. That is four times the L2, so evictions are
        // frequent while some loads still hit the L1.
        std::uniform_int_distribution<uint64_t> pick(0, (1u << 20) / 128 - 1);
        int l1_hits = 0, l2_evictions = 0;
        // First a line kept hot in the L1 while eight others of its L2 set push it out of the
        // L2 (inclusion then drops its L1 copy), then the random loads.
        std::vector<uint64_t> trace;
        // The hot line is loaded before each of the eight others and hits the L1, so the L2 sees
        // it once and takes it for the oldest. The eighth other line is the ninth in an 8-way set
        // and pushes it out, and the last load of the hot line must then miss the L1.
        for (uint64_t k = 1; k <= 8; k++) {
            trace.push_back(BUFFER);
            trace.push_back(BUFFER + k * 0x20000);
        }
        trace.push_back(BUFFER);
        // The mask keeps an 8-byte aligned offset from 0 to 120, so a load never crosses into the
        // next line.
        for (int i = 0; i < 20000; i++)
            trace.push_back(BUFFER + (pick(random) << 7) + (uint64_t)(i & 0x78));
        for (size_t i = 0; i < trace.size(); i++) {
            uint64_t pa = trace[i];
            // The lookup comes before the load, because afterwards the line would be present in
            // either case.
            bool l1_hit = Cache_search_tag(l1, pa, pa) != nullptr;
            l1_hits += l1_hit;
            Cache_nodelay_l1_load(top, pa, pa, 8, CACHE_OP_LOAD, 0);
            // Compared at each access and asserted, so the first difference stops the test and
            // names the access that caused it.
            ASSERT_EQ(l1_hit, ref_l1.access(pa)) << "access " << i;
            // The reference L2 is touched on L1 misses only. Hits do not reach the model's L2, and
            // updating the reference for them would change its replacement order.
            if (!l1_hit) {
                uint32_t s = L2Cache_pa2slice(l2->config, pa);
                uint64_t key = l2_key(pa);
                uint32_t set = (uint32_t)((key >> c2.line_shift) % l2_sets);
                // The array does not report its victim, so the set is copied before and after the
                // access. A way that held a line before and holds a different one now has lost it;
                // 0 marks a way that was empty.
                std::vector<uint64_t> before = ref_l2[s].resident(set);
                ref_l2[s].access(key);
                address_of[s][key >> c2.line_shift] = pa & ~(uint64_t)127;
                std::vector<uint64_t> after = ref_l2[s].resident(set);
                // Inclusion: an L2 victim takes its L1 copy with it.
                for (size_t w = 0; w < before.size(); w++)
                    if (before[w] && before[w] != after[w]) {
                        l2_evictions++;
                        ref_l1.remove(address_of[s][before[w]]);
                    }
            }
        }
        // The trace exercises hits, misses and inclusive evictions alike.
        EXPECT_GT(l1_hits, 200);
        // Guards the test itself: with few evictions the inclusion rule would hardly be exercised
        // and equal tags would prove little.
        EXPECT_GT(l2_evictions, 5000);
        for (uint32_t set = 0; set < l1_sets; set++) {
            std::vector<uint64_t> want = ref_l1.resident(set);
            for (uint32_t w = 0; w < c1.assoc; w++) {
                const CacheLine &line = Cache_set_records(l1, set)[w];
                // Turns the stored tag back into a line number as the reference keeps it. Records
                // with a state of 2 or below count as empty and compare as 0. The comparison is
                // way by way, so a line in the right set but the wrong way fails too.
                uint64_t got = line.state > 2 ? (line.tag << c1.tag_shift) >> c1.line_shift : 0;
                ASSERT_EQ(got, want[w]) << "L1 set " << set << " way " << w;
            }
        }
        for (uint32_t s = 0; s < nslices; s++) {
            CacheCore *array = l2->slices[s].array;
            for (uint32_t set = 0; set < l2_sets; set++) {
                std::vector<uint64_t> want = ref_l2[s].resident(set);
                for (uint32_t w = 0; w < c2.assoc; w++) {
                    const CacheLine &line = Cache_set_records(array, set)[w];
                    // The tag goes through the same key mapping as the accesses did, otherwise the
                    // numbers would not be comparable with the reference L2.
                    uint64_t got = line.state > 2 ? l2_key(line.tag << c2.tag_shift) >> c2.line_shift : 0;
                    ASSERT_EQ(got, want[w]) << "L2 slice " << s << " set " << set << " way " << w;
                }
            }
        }
    }
}

} // namespace
