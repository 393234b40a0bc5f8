// The eDRAM model: configuration and its checks, slice and bank selection, the ready ticks of
// arriving requests, the issue orders, bank and path occupancy, refresh and the statistics lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_q.h"
#include "cache/shared/edram.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"
#include "support/sink_capture.h"
#include "cache_fixture.h"

namespace
{

// The configuration read from a property list holding the given "cache/l4" keys.
EDramConfig read_config(const std::vector<std::pair<std::string, std::string>> &keys = {})
{
    PropertyList *list = PropertyList__New("edram-test");
    for (auto &[key, value] : keys)
        PropertyList__UpdatePropertyValue(list, ("cache/l4/" + key).c_str(), value.c_str(), "", 1);
    EDramConfig c;
    EDram_config_init(list, "cache/l4", 0, &c);
    PropertyList__Delete(list);
    return c;
}

EDramConfig fixed_config(const std::vector<std::pair<std::string, std::string>> &keys = {})
{
    EDramConfig c = read_config(keys);
    EDram_config_fix(&c, 128);
    return c;
}

} // namespace

TEST(EDramConfig, DefaultsAndDerivedValues)
{
    EDramConfig c = fixed_config();
    EXPECT_EQ(c.num_slices, 3);
    EXPECT_EQ(c.banks_per_slice, 16);
    EXPECT_EQ(c.hi_rd_q_size, 12);
    EXPECT_EQ(c.lo_wr_q_size, 0);
    EXPECT_EQ(c.tCMD, 3u);
    EXPECT_EQ(c.tC2D, 5u); // command included
    EXPECT_EQ(c.tC2W, 4u);
    EXPECT_EQ(c.tREFI, 2080u);
    EXPECT_EQ(c.transfer_ticks, 8u); // 128 / 16 beats of tCK
    QUARN_FREE(c.bank_delay);
}

// Slice and bank selection from the slice count and the banks of a set.
TEST(EDramConfig, SliceAndBankSelection)
{
    struct Case {
        const char *slices, *per_set;
        uint16_t slice_shift, slice_mask, bank_shift, group_mask, in_set_mask, banks_per_set;
    } cases[] = {
        {"3", "1", 0, 0, 7, 15, 0, 1},   // slice hash: no slice bits in the bank shift
        {"4", "1", 7, 3, 9, 15, 0, 1},   // two slice bits above the line
        {"4", "4", 7, 3, 7, 12, 3, 4},   // ways spread over four banks of a group
        {"1", "32", 7, 0, 3, 0, 15, 16}, // banks per set lowered to the banks per slice
    };
    for (const Case &k : cases) {
        EDramConfig c = fixed_config({{"edram_num_slices", k.slices}, {"edram_banks_per_set", k.per_set}});
        SCOPED_TRACE(std::string(k.slices) + " slices, " + k.per_set + " banks per set");
        EXPECT_EQ(c.slice_shift, k.slice_shift);
        EXPECT_EQ(c.slice_mask, k.slice_mask);
        EXPECT_EQ(c.bank_shift, k.bank_shift);
        EXPECT_EQ(c.bank_group_mask, k.group_mask);
        EXPECT_EQ(c.bank_in_set_mask, k.in_set_mask);
        EXPECT_EQ(c.banks_per_set, k.banks_per_set);
        QUARN_FREE(c.bank_delay);
    }
    EDramConfig three = fixed_config();
    for (uint64_t pa : {0x0ull, 0x80ull, 0x100ull, 0x12380ull, 0xfff80ull})
        EXPECT_EQ(EDram_slice_of(&three, pa), Cache_pa2slice_idx(pa, 7, 1)) << std::hex << pa;
    CacheLine line{};
    line.way = 6;
    EDramConfig four = fixed_config({{"edram_num_slices", "4"}, {"edram_banks_per_set", "4"}});
    // Group from address bits 9 up (times 4), way 6 & 3 within the group.
    EXPECT_EQ(EDram_bank_of(&four, 0x600, &line), (uint16_t)(12 & (0x600 >> 7)) + 2);
    EXPECT_EQ(EDram_slice_of(&four, 0x180), 3u);
    QUARN_FREE(three.bank_delay);
    QUARN_FREE(four.bank_delay);
}

TEST(EDramConfig, PortDataCyclesRemoveTheBeatsAndBankDelaysAreRead)
{
    EDramConfig c = fixed_config({{"edram_port_data_cycles", "1"}, {"edram_slice_2_bank_5_delay", "9"}});
    EXPECT_EQ(c.transfer_ticks, 0u);
    EXPECT_EQ(c.bank_delay[2 * 16 + 5], 9u);
    EXPECT_EQ(c.bank_delay[5], 0u);
    QUARN_FREE(c.bank_delay);
}

TEST(EDramConfig, ListingShowsCommandTimesWithoutTheCommand)
{
    EDramConfig c = fixed_config({{"edram_num_slices", "1"}, {"edram_banks_per_slice", "2"}});
    SinkCapture out;
    EDram_config_print(&c, "L2");
    std::string text = out.text();
    for (const char *line : {"--L2-EDRAM--", "num_slices", "slice_0_bank_1_delay"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Configuration lines are "key value"; the command times are shown without the command.
    auto value_of = [&](const std::string &key) {
        size_t at = text.find(" " + key + " ");
        size_t end = text.find('\n', at);
        size_t space = text.find_last_of(' ', end);
        return at == std::string::npos ? std::string() : text.substr(space + 1, end - space - 1);
    };
    EXPECT_EQ(value_of("tC2D"), "2") << text;
    EXPECT_EQ(value_of("tC2W"), "1") << text;
    EXPECT_EQ(text.find("slice_1_bank_0"), std::string::npos);
    QUARN_FREE(c.bank_delay);
}

TEST(EDramConfigDeathTest, BanksPerSliceMustBeAPowerOfTwo)
{
    EXPECT_FATAL(fixed_config({{"edram_banks_per_slice", "12"}}),
                 "EDRAM banks/slice (12) (0xC) must be a power of 2.");
}

TEST(EDramConfigDeathTest, QueuesTheCachesUseNeedRoom)
{
    EXPECT_FATAL(fixed_config({{"edram_wr_q_size", "0"}}), "edram_wr_q_size must be at least 1");
}

// A model on a kernel of its own, with requester jobs that record when their access returned.
class EDramRun : public ::testing::Test
{
  protected:
    void build(const std::vector<std::pair<std::string, std::string>> &keys)
    {
        tsim = tsim_new("edram");
        config = fixed_config(keys);
        EDram_stats_init(&stats, &config);
        top = EDram_new(&config, &stats, tsim);
    }
    void TearDown() override
    {
        EDram_delete(top);
        for (Request *r : requests)
            delete r;
        tsim_free(tsim);
    }

    struct Request {
        EDramRun *run;
        CacheQEntry entry{};
        CacheLine line{};
        uint64_t at = 0;
        std::function<void(CacheQEntry *)> call;
        uint64_t done = 0;
    };

    // A requester that calls the model at tick `at`.
    Request *request(uint64_t at, uint64_t pa, void (*call)(EDramTop *, CacheQEntry *, CacheLine *))
    {
        auto *r = new Request;
        r->run = this;
        r->at = at;
        r->entry.pa = pa;
        r->call = [this, call, r](CacheQEntry *e) { call(top, e, &r->line); };
        requests.push_back(r);
        r->entry.job = job_new(
            tsim, "requester",
            [](void *a) {
                auto *q = static_cast<Request *>(a);
                current_delay_to_tick(q->at);
                q->call(&q->entry);
                q->done = tsim_now();
            },
            r);
        return r;
    }
    void run() { tsim_run(tsim, &stop); }
    EDramSlice *slice(uint32_t n = 0) { return top->slices + n; }

    tsim_s *tsim = nullptr;
    EDramConfig config{};
    EDramStats stats{};
    EDramTop *top = nullptr;
    std::vector<Request *> requests;
    uint32_t stop = 0;
};

TEST_F(EDramRun, HighReadBypassesAnEmptyQueueOnly)
{
    build({{"edram_num_slices", "1"}, {"edram_bypass_delay", "2"}, {"edram_cc_delay", "6"}});
    Request *first = request(100, 0x0, EDram_recv_hi_rd);
    Request *second = request(100, 0x1000, EDram_recv_hi_rd);
    Request *read = request(100, 0x2000, EDram_recv_lo_rd);
    run();
    EXPECT_EQ(first->entry.since, 102u);
    EXPECT_EQ(second->entry.since, 106u);
    EXPECT_EQ(read->entry.since, 106u);
    EXPECT_EQ(stats.entry[EDRAM_HI_RD].count, 2u);
    EXPECT_EQ(stats.entry[EDRAM_HI_RD].queue_len_sum, 1u); // the second found one waiting
    EXPECT_EQ(stats.entry[EDRAM_LO_RD].count, 1u);
    EXPECT_NE(first->done, 0u);
}

// With the default timing a read holds its bank 5 cycles and the slice path 13 (5 + 8 beats);
// the requester wakes data_out_delay after the bank's access. A read of another bank arriving
// with it waits for the path: its data follows the first transfer.
TEST_F(EDramRun, ReadOccupiesBankAndPath)
{
    build({{"edram_num_slices", "1"}});
    Request *r = request(500, 0x0, EDram_recv_hi_rd);
    Request *next = request(500, 0x80, EDram_recv_hi_rd);
    run();
    uint64_t start = 506; // ready after arrival; bank and path long free
    EXPECT_EQ(slice()->banks[0].ready, start + 5);
    EXPECT_EQ(r->done, start + 5 + 7);
    EXPECT_EQ(next->entry.bank, 1u);
    uint64_t second = start + 13 - 5; // its data starts where the first transfer ends
    EXPECT_EQ(slice()->banks[1].ready, second + 5);
    EXPECT_EQ(slice()->busy_until, second + 13);
    EXPECT_EQ(next->done, second + 5 + 7);
    EXPECT_EQ(stats.entry[EDRAM_HI_RD].access_ticks, 10u);
    EXPECT_EQ(stats.entry[EDRAM_HI_RD].wait_ticks, second - 506);
}

// A cache machine keeps its own state in the entry's bank, since and elapsed fields: an access
// through EDram_access is timed as the plain request and leaves those fields as they were.
TEST_F(EDramRun, AccessKeepsTheMachinesEntryFields)
{
    build({{"edram_num_slices", "1"}});
    Request *r = request(
        500, 0x80, [](EDramTop *t, CacheQEntry *e, CacheLine *l) { EDram_access(t, EDRAM_HI_RD, e, l); });
    r->entry.bank = 0x1234;
    r->entry.since = 77;
    r->entry.elapsed = 5;
    run();
    EXPECT_EQ(r->done, 506u + 5 + 7);
    EXPECT_EQ(slice()->banks[1].ready, 506u + 5); // the bank the address selects did the access
    EXPECT_EQ(r->entry.bank, 0x1234u);
    EXPECT_EQ(r->entry.since, 77u);
    EXPECT_EQ(r->entry.elapsed, 5u);
    EXPECT_EQ(stats.entry[EDRAM_HI_RD].count, 1u);
}

TEST_F(EDramRun, PortDataCyclesFreeThePathAfterTheCommand)
{
    build({{"edram_num_slices", "1"}, {"edram_port_data_cycles", "1"}});
    request(500, 0x0, EDram_recv_hi_rd);
    run();
    EXPECT_EQ(slice()->busy_until, 506u + 5);
}

// Which of two requests of equal ready ticks goes first, by issue order.
TEST_F(EDramRun, EarliestFirstServesTheLowerQueueOnATie)
{
    build({{"edram_num_slices", "1"}, {"edram_high_group_size", "0"}});
    Request *write = request(100, 0x0, EDram_recv_wr);
    Request *read = request(100, 0x0, EDram_recv_lo_rd);
    run();
    EXPECT_LT(read->done, write->done);
}

TEST_F(EDramRun, TwoGroupOrderServesAWriteBeforeALowRead)
{
    build({{"edram_num_slices", "1"}, {"edram_low_group_size", "2"}});
    Request *read = request(100, 0x0, EDram_recv_lo_rd);
    Request *write = request(100, 0x0, EDram_recv_wr);
    run();
    EXPECT_LT(write->done, read->done);
}

TEST_F(EDramRun, HighGroupServesAnEarlierOtherRequestFirst)
{
    build({{"edram_num_slices", "1"}, {"edram_bypass_delay", "20"}, {"edram_cc_delay", "2"}});
    Request *hi = request(100, 0x0, EDram_recv_hi_rd);
    Request *lo = request(100, 0x80, EDram_recv_lo_rd);
    run();
    EXPECT_LT(lo->done, hi->done);
    EXPECT_EQ(slice()->do_hi_rd, 3); // the high read counted after the group was refilled
}

TEST_F(EDramRun, OverdueRefreshRunsOnceAndMovesPastNow)
{
    build({{"edram_num_slices", "1"}, {"edram_tREFI", "100"}, {"edram_tRFC", "20"}});
    EDramBank *bank = slice()->banks;
    ASSERT_EQ(bank->next_refresh, 100u);
    job_new(
        tsim, "late",
        [](void *a) {
            current_delay_to_tick(1050);
            auto *s = static_cast<EDramSlice *>(a);
            EDram_refresh(s, s->banks);
        },
        slice());
    run();
    // Due at 100, 200 ... 1000: one refresh starting at 1000, the next due at 1100.
    EXPECT_EQ(bank->next_refresh, 1100u);
    EXPECT_EQ(bank->ready, 1000u + 20);
    EXPECT_EQ(slice()->busy_until, 1000u + 3);
}

TEST_F(EDramRun, StatisticsLinesPerUsedQueue)
{
    build({{"edram_num_slices", "1"}});
    request(100, 0x0, EDram_recv_hi_rd);
    request(100, 0x80, EDram_recv_wr);
    run();
    SinkCapture out;
    Stat_print_set_tag("x");
    EDram_stats_print(&stats, &config, "L4");
    std::string text = out.text();
    EXPECT_NE(text.find("L4-EDRAM"), std::string::npos) << text;
    for (const char *line :
         {"L4-EDRAM::  hi-reads_count           1", "hi-reads_average-len     1.00",
          "hi-reads_access_cycles   5.00", "writes_count             1", "writes_wait_cycles"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("lo-reads"), std::string::npos);
    EDramStats sum{};
    EDram_stats_add(&sum, &stats);
    EDram_stats_add(&sum, &stats);
    EXPECT_EQ(sum.entry[EDRAM_WR].count, 2u);
    EDram_stats_reset(&stats, &config);
    EXPECT_EQ(stats.entry[EDRAM_HI_RD].count, 0u);
}
