// Cache queues: allocation and searches, machine jobs and their names, the occupancy histograms
// and the queue dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache_fixture.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "runtime/stat_print.h"
#include "support/sink_capture.h"

namespace
{

// A queue of zero entries is legal: no entry array exists, and searching or allocating yields null
// rather than touching memory.
TEST(CacheQueue, EmptyQueueHasNoEntries)
{
    CacheQ *q = Cache_q_new(nullptr, 0, 4, 128);
    EXPECT_EQ(q->entries, nullptr);
    EXPECT_EQ(Cache_q_search(q, 0), nullptr);
    EXPECT_EQ(Cache_q_alloc(q, nullptr), nullptr);
    Cache_q_delete(q, 1);
}

// Each entry's data and trans_list point into one block shared by the whole queue, with strides of
// 128 bytes and 3 pointers here, so entry 2's data starts 256 bytes after entry 0's.
TEST(CacheQueue, EntriesShareBlocksAndAllocateLowestFirst)
{
    int owner = 0;
    CacheQ *q = Cache_q_new(&owner, 4, 3, 128);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(q->entries[i].owner, &owner);
        EXPECT_EQ(q->entries[i].data, q->entries[0].data + 128 * i);
        EXPECT_EQ(q->entries[i].trans_list, q->entries[0].trans_list + 3 * i);
    }
    // One bucket per possible occupancy before a successful allocation, 0 to 3 for four entries.
    uint64_t *h = Cache_stats_q_new(4);
    std::vector<CacheQEntry *> e(4);
    for (int i = 0; i < 4; i++) {
        int index = -1;
        e[i] = Cache_q_alloc(q, h, &index);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(q->used, 4u);
    EXPECT_EQ(Cache_q_alloc(q, h), nullptr);
    // Freed out of order on purpose: the next allocations must go by index, entry 0 and then entry
    // 2, and not by which was freed first or last.
    Cache_q_free(q, e[2]);
    Cache_q_free(q, e[0]);
    Cache_q_free(q, e[3]);
    Cache_q_free(q, e[3]); // a second free changes nothing
    // Four busy less three distinct frees leaves entry 1. Had the repeated free of entry 3 been
    // counted, used would be 0 while an entry was still busy.
    EXPECT_EQ(q->used, 1u);
    int index = -1;
    EXPECT_EQ(Cache_q_alloc(q, h, &index), e[0]);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Cache_q_alloc(q, h), e[2]);
    // Occupancy before each allocation: 0, 1, 2, 3, then 1 and 2 again (the refused one counts 4
    // busy, beyond the histogram).
    const uint64_t expected[4] = {1, 2, 2, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(h[i], expected[i]) << i;
    Cache_stats_q_delete(h);
    Cache_q_delete(q, 1);
}

// Several entries match each key, so the results show both the lowest-index rule and that freed
// entries are skipped even though their old fields remain set.
TEST(CacheQueue, SearchesFindTheLowestBusyMatch)
{
    CacheQ *q = Cache_q_new(nullptr, 5, 0, 0);
    EXPECT_EQ(q->entries[0].data, nullptr);
    EXPECT_EQ(q->entries[0].trans_list, nullptr);
    std::vector<CacheQEntry *> e;
    for (int i = 0; i < 5; i++)
        e.push_back(Cache_q_alloc(q, nullptr));
    const uint64_t pas[] = {0x1000, 0x2080, 0x2000, 0x2080, 0x3000};
    // A made-up address that points to no object; the search by btrans has to compare pointers
    // without following them.
    BusTrans *bt = reinterpret_cast<BusTrans *>(0x40);
    for (int i = 0; i < 5; i++) {
        e[i]->pa = pas[i];
        // Odd entries get 0x101, so entries 1 and 3 share it; once entry 1 is freed, entry 3 is
        // the lowest busy match.
        e[i]->srcid = (uint16_t)(0x100 + i % 2);
    }
    e[3]->btrans = bt;
    EXPECT_EQ(Cache_q_search(q, 0x2080), e[1]);
    Cache_q_free(q, e[1]);
    EXPECT_EQ(Cache_q_search(q, 0x2080), e[3]); // free entries do not match
    EXPECT_EQ(Cache_q_search(q, 0x4000), nullptr);
    // The mask applies to both sides: 0x20FF becomes 0x2000, which matches entry 2 (0x2000) and
    // entry 3 (0x2080 masked), and the lower index wins.
    EXPECT_EQ(Cache_q_search_w_mask(q, 0x20FF, ~0xFFull), e[2]);
    EXPECT_EQ(Cache_q_search_by_srcid(q, 0x101), e[3]);
    EXPECT_EQ(Cache_q_search_by_btrans(q, bt), e[3]);
    EXPECT_EQ(Cache_q_search_by_btrans(q, reinterpret_cast<BusTrans *>(0x80)), nullptr);
    Cache_q_delete(q, 0);
}

TEST(CacheQueueStats, HistogramReport)
{
    // The lines as the statistics printer lays out these texts.
    auto printed = [](const std::vector<std::pair<int, std::string>> &lines) {
        SinkCapture out;
        for (auto &[column, text] : lines)
            Stat_print(column, "%s", text.c_str());
        return out.text();
    };
    // Bucket i counts allocations that made i + 1 entries busy, so the average is (2*1 + 1*2 + 0*3
    // + 1*4) / 4 = 2.00 and the maximum is 4, the highest bucket in use. Bucket 3 is empty and
    // gets no line.
    uint64_t h[4] = {2, 1, 0, 1};
    {
        SinkCapture out;
        Cache_stats_q_print(h, 4, "RCQ");
        std::string text = out.text();
        EXPECT_EQ(
            text,
            printed(
                {{25, "RCQ histogram: 4; average=2.00; max=4"}, {6, " 1: 2"}, {6, " 2: 1"}, {6, " 4: 1"}}));
        EXPECT_EQ(out.lines().size(), 4u);
    }
    {
        // With no samples the heading still appears, with an average of 0.00 instead of a division
        // by zero. A size of 0 prints nothing at all, while a size of -1 prints the heading alone.
        uint64_t zero[3] = {};
        SinkCapture out;
        Cache_stats_q_print(zero, 3, "RCQ");
        Cache_stats_q_print(zero, 0, "none");
        EXPECT_EQ(out.text(), printed({{25, "RCQ histogram: 0; average=0.00; max=0"}}));
        SinkCapture negative;
        Cache_stats_q_print(zero, -1, "CIQ");
        EXPECT_EQ(negative.text(), printed({{25, "CIQ histogram: 0; average=0.00; max=0"}}));
    }
    uint64_t sum[4] = {1, 1, 1, 1};
    Cache_stats_q_add(sum, h, 4);
    EXPECT_EQ(sum[0], 3u);
    EXPECT_EQ(sum[3], 2u);
    Cache_stats_q_reset(sum, 4);
    EXPECT_EQ(sum[0] + sum[1] + sum[2] + sum[3], 0u);
    EXPECT_EQ(Cache_stats_q_new(0), nullptr);
}

struct Owner {
    int number;
    int served;
    uint64_t last_pa;
};

int owner_number(void *owner)
{
    return static_cast<Owner *>(owner)->number;
}

// A machine as every queue machine runs: one use per wake-up, then free and stop.
CacheQ *machine_queue;
// The job survives between uses: counter_stop suspends it, and the next start resumes at the top
// of the loop. The pa is read before the free, since a freed entry may be allocated again, and the
// free comes before the stop, because nothing after the stop runs until another use begins.
void rc_machine(CacheQEntry *entry)
{
    for (;;) {
        Owner *o = static_cast<Owner *>(entry->owner);
        o->served++;
        o->last_pa = entry->pa;
        Cache_q_free(machine_queue, entry);
        counter_stop(&entry->job->counter);
    }
}

// Only its address matters here, as a machine without a registered name; the simulation is not run
// again after its job is created.
void unnamed_machine(CacheQEntry *entry)
{
    for (;;)
        counter_stop(&entry->job->counter);
}

TEST(CacheQueueJobs, AJobServesEveryUseOfItsEntryAndKeepsItsName)
{
    CurrentMachine m(0);
    Cache_q_register_machine(rc_machine, "L2-%d-RC", owner_number);
    Owner owner = {0, 0, 0};
    machine_queue = Cache_q_new(&owner, 2, 1, 0);
    struct Driver {
        CacheQ *q;
        job_s *first_job;
        job_s *second_job;
    } driver = {machine_queue, nullptr, nullptr};
    job_new(
        m.machine()->tsim, "driver",
        [](void *arg) {
            Driver *d = static_cast<Driver *>(arg);
            CacheQEntry *e = Cache_q_alloc(d->q, nullptr);
            e->pa = 0x1000;
            Cache_q_start_job(e, rc_machine);
            d->first_job = e->job;
            // Gives the machine time to serve and free entry 0. Without this wait the second
            // allocation would take entry 1, which would need a job of its own.
            current_delay_ticks(5);
            CacheQEntry *again = Cache_q_alloc(d->q, nullptr);
            again->pa = 0x2000;
            Cache_q_start_job(again, rc_machine);
            d->second_job = again->job;
            current_delay_ticks(5);
        },
        &driver);
    uint32_t stop = 0;
    tsim_run(m.machine()->tsim, &stop);
    EXPECT_EQ(owner.served, 2);
    EXPECT_EQ(owner.last_pa, 0x2000u);
    ASSERT_NE(driver.first_job, nullptr);
    EXPECT_EQ(driver.second_job, driver.first_job); // the entry's job was reused
    EXPECT_STREQ(driver.first_job->name, "L2-0-RC");
    EXPECT_EQ(machine_queue->used, 0u);
    // Entry 1 was never allocated, so it has no job yet: jobs are created on an entry's first
    // start, not with the queue.
    EXPECT_EQ(machine_queue->entries[1].job, nullptr);

    // A machine never registered names its jobs "Cache-Q".
    CacheQEntry *other = &machine_queue->entries[1];
    job_s *job = Cache_q_create_job(other, unnamed_machine);
    EXPECT_STREQ(job->name, "Cache-Q");
    Cache_q_delete(machine_queue, 1);
}

TEST(CacheQueueDump, BusyEntriesWithTheirRequests)
{
    CurrentMachine m(0);
    CacheQ *q = Cache_q_new(nullptr, 3, 0, 0);
    {
        // An idle queue prints nothing, not even its heading.
        SinkCapture out;
        Cache_q_dump(0, q, "RCQ");
        EXPECT_EQ(out.text(), "");
    }
    CacheQEntry *a = Cache_q_alloc(q, nullptr);
    CacheQEntry *b = Cache_q_alloc(q, nullptr);
    a->pa = 0x1280;
    a->breq = BREQ_RWITM;
    a->scyc = 12;
    a->coal = 2;
    a->ebits = 0x11;
    b->breq = 31; // above 30
    CacheTrans t{};
    t.ea = 0x2280;
    t.pa = 0x1280;
    t.size = 8;
    t.req_type = CACHE_REQ_DATA;
    t.op = 2;
    t.start_tick = 7;
    t.core = 1;
    t.slice = 2;
    // An entry with a transaction prints an extra line below its own, which makes four lines: the
    // heading, a, its transaction, and b, which has none.
    a->trans = &t;
    SinkCapture out;
    Cache_q_dump(1, q, "RCQ");
    std::vector<std::string> lines = out.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "  RCQ: used = 2");
    char expect[200];
    snprintf(expect, sizeof expect, "    <%p>:pa=0x0000000000001280,RWITM,scyc=12t,coal=2,ebits=0x11",
             (void *)a);
    EXPECT_EQ(lines[1], expect);
    snprintf(expect, sizeof expect,
             "      <%p>:0x0000000000002280/0x0000000000001280/8 Data-STORE  t=7t c=1/2", (void *)&t);
    EXPECT_EQ(lines[2], expect);
    EXPECT_NE(lines[3].find(",Invl,"), std::string::npos);
    Cache_q_delete(q, 0);
}

} // namespace
