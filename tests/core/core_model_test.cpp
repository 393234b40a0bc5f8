// Building the core model: which units serve which threads, shared credit counters and commit
// jobs, the issue bypass ring, the stage jobs in the kernel, rebuilding and teardown.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/core_model.h"
#include "core/core_stats.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "runtime/message.h"
#include "core_machine.h"

namespace
{

// With a single thread there is only one possible owner, so index 0 of each unit array must be
// what the thread points to, and the units must point back at the same thread and dispatch queue.
TEST(CoreModel, OneThreadOwnsEveryUnit)
{
    CoreMachine m(1);
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(ccoreArray.cores, nullptr); // nothing before it is asked for
    m.fix();
    CCoreState *core = m.core();
    ASSERT_NE(core, nullptr);
    ThreadState *thread = m.thread(0, 0);
    CThreadState *c = thread->cthread;
    // The thread's core-model record is an element of the core's own array, not a separate
    // allocation, so the pointers are compared for identity. The ASSERT comes first because the
    // later lines dereference it.
    ASSERT_EQ(c, &core->threads[0]);
    EXPECT_EQ(c->thread, thread);
    EXPECT_EQ(c->core, core);
    EXPECT_EQ(thread->processor->ccore, core);
    EXPECT_EQ(thread->processor->ccore_config, core->config);
    EXPECT_EQ(thread->ccore_config, core->config);
    EXPECT_EQ(c->gct, &core->gct[0]);
    EXPECT_EQ(c->ifu, &core->ifu[0]);
    EXPECT_EQ(c->ifb, &core->ifu[0].ifbs[0]);
    EXPECT_EQ(c->dispatch_q, &core->dispatch_q[0]);
    EXPECT_EQ(c->mmu, &core->mmu[0]);
    EXPECT_EQ(core->ifu[0].n_threads, 1u);
    EXPECT_EQ(core->ifu[0].threads[0], c);
    EXPECT_EQ(core->ifu[0].ddq, c->dispatch_q);
    EXPECT_EQ(core->gct[0].ddq, c->dispatch_q);
    EXPECT_EQ(c->fetch_group_id, 1u);
    // Zero lies below the first sequence number a build hands out, which is 1, so nothing counts
    // as committed yet.
    EXPECT_EQ(c->last_committed_seq, 0u);
    ASSERT_NE(c->placeholder_iop, nullptr);
    EXPECT_EQ(c->placeholder_iop->valid, 1);
    EXPECT_EQ(c->placeholder_iop->use_slots, 1);
    // The buckets "kernel" then "user"; the active one follows MSR[PR].
    ASSERT_NE(c->buckets, nullptr);
    EXPECT_STREQ(c->buckets->name, "kernel");
    EXPECT_STREQ(c->buckets->next->name, "user");
    EXPECT_EQ(c->cur_stats, thread->problem_state ? c->buckets->next : c->buckets);
}

TEST(CoreModel, FetchUnitsTakeBlocksOrInterleavedThreads)
{
    // Four threads over two fetch units give two each. In blocks, unit 0 takes threads 0 and 1;
    // interleaved, it takes 0 and 2, which moves thread 1 to unit 1.
    const struct {
        const char *interleaved;
        int ifu0_second;
        int thread1_ifu;
    } cases[] = {{"off", 1, 0}, {"on", 2, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.interleaved);
        CoreMachine m(4, {{"core/num_ifus", "2"}, {"core/unit_thread_interleaved", k.interleaved}});
        m.fix();
        CCoreState *core = m.core();
        ASSERT_EQ(core->ifu[0].n_threads, 2u);
        EXPECT_EQ(core->ifu[0].threads[0], &core->threads[0]);
        EXPECT_EQ(core->ifu[0].threads[1], &core->threads[k.ifu0_second]);
        EXPECT_EQ(core->threads[1].ifu, &core->ifu[k.thread1_ifu]);
        EXPECT_EQ(core->ifu[1].icache, core->ifu[0].icache); // created by IFU 0 and shared
    }
}

TEST(CoreModel, CompletionTablesShareCreditsAndCommitJobs)
{
    // The pairs are the tables expected to share one credit counter. Four tables in two pools pair
    // up as neighbours (0 with 1) in block order and as alternate tables (0 with 2) when
    // interleaved.
    const struct {
        const char *interleaved;
        int pairs[2][2];
    } cases[] = {{"off", {{0, 1}, {2, 3}}}, {"on", {{0, 2}, {1, 3}}}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.interleaved);
        CoreMachine m(4, {{"core/gct_pools", "2"}, {"core/unit_thread_interleaved", k.interleaved}});
        m.fix();
        GCT *gct = m.core()->gct;
        // The pairs index tables up to 3, so the test stops here if the four-thread default ever
        // yields fewer.
        ASSERT_EQ(m.config()->count[CC_num_gcts], 4u);
        for (const auto &pair : k.pairs)
            EXPECT_EQ(gct[pair[0]].credits, gct[pair[1]].credits);
        EXPECT_NE(gct[k.pairs[0][0]].credits, gct[k.pairs[1][0]].credits);
        EXPECT_EQ(tagcount_peek(gct[0].credits), 10u); // 20 entries in two pools
        // Two completion slots: GCTs 2 and 3 use the commit jobs of 0 and 1.
        EXPECT_EQ(gct[2].commit_job, gct[0].commit_job);
        EXPECT_EQ(gct[3].commit_job, gct[1].commit_job);
        // Job sharing goes by table number in both cases, independently of the credit pools: with
        // interleaving off, tables 0 and 1 share credits yet keep separate commit jobs.
        EXPECT_NE(gct[0].commit_job, gct[1].commit_job);
    }
}

TEST(CoreModel, MultiCycleIssueQueuesGetABypassRing)
{
    // The mask is the ring size less one. 24 entries round up to the next power of two, 32, so the
    // mask is 31 and wraps an index with a plain AND.
    CoreMachine m(4);
    m.fix();
    // Three issue cycles, four non-branches per group: 24 entries, a ring of 32.
    EXPECT_EQ(m.core()->issue_q[0].bypass_mask, 31u);
    EXPECT_EQ(m.core()->issue_q[2].bypass_mask, 0u); // not multi-cycle
    EXPECT_EQ(m.core()->issue_q[0].pool_size, 2u * 24 + 4 + 20);
}

TEST(CoreModelDeathTest, ABypassRingAboveThirtyEntriesIsFatal)
{
    // The threadsafe style runs the statement in a freshly started copy of the test program, so
    // the aborted build leaves no half-made globals behind for later tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Death tests match only what the child writes to stderr, hence the redirected output file. At
    // the eight entries per issue cycle seen in the test above (24 over three), four stages need
    // 32, past the limit of thirty.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(4, {{"core/iq0_stages", "4"}});
            m.fix();
        },
        "Increase the bypass_iops array size");
}

// Name → (count, priorities seen) of the jobs of the machine's kernel.
std::map<std::string, std::pair<int, std::set<int>>> kernel_jobs(GenericMachine *machine)
{
    std::map<std::string, std::pair<int, std::set<int>>> jobs;
    for (job_s *job = machine->tsim->dynamic_head; job; job = job->dynamic_next) {
        // Unnamed jobs are gathered under the empty name. The first use of a name creates an entry
        // with count 0 and no priorities.
        auto &entry = jobs[job_name(job) ? job_name(job) : ""];
        entry.first++;
        // Being a set, this collapses equal priorities: fifteen jobs at one priority leave one
        // element, so a stray priority shows up as a second.
        entry.second.insert(job_get_priority(job));
    }
    return jobs;
}

TEST(CoreModel, EveryStageRunsAsAJobOfItsPriority)
{
    CoreMachine m(4);
    // The snapshot is taken between creating the machine and building the model, so that jobs the
    // machine already had are not credited to the model.
    auto before = kernel_jobs(m.machine);
    m.fix();
    auto after = kernel_jobs(m.machine);
    // The fifteen jobs in each of the "inst-rfq", "inst-eq" and "inst-wb" rows equal the default
    // lane count, and the two commit jobs the two completion slots. "IFUUpdater" has two jobs and
    // two priorities, so one job runs at each.
    const struct {
        const char *name;
        int count;
        std::set<int> priorities;
    } expected[] = {
        {"IFETCH", 1, {-159}},      {"BRSCAN", 1, {-154}},    {"IDU", 1, {-149}},
        {"inst-dq", 1, {-139}},     {"commit", 2, {-109}},    {"iq-wake", 4, {-137}},
        {"inst-select", 4, {-138}}, {"inst-rfq", 15, {-131}}, {"inst-eq", 15, {-130}},
        {"inst-wb", 15, {-129}},    {"lsq", 2, {-120}},       {"IQRelease", 1, {-98}},
        {"LRTags", 1, {-98}},       {"SRTags", 1, {-98}},     {"IFUUpdater", 2, {-153, -160}},
        {"flush", 4, {1}},          {"ifu_icache", 1, {1}},   {"TLB-access", 1, {1}},
        {"LRQ", 1, {-119}},         {"LRQ-SF", 1, {-118}},    {"SRQ", 1, {-119}},
        {"SRRemove", 1, {-121}},    {"stall watch", 1, {-109}},
    };
    int total = 0;
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(before.count(e.name), 0u);
        // This must stop the test on a missing name, since indexing the map below would quietly
        // insert an empty entry and distort the later comparison.
        ASSERT_EQ(after.count(e.name), 1u);
        EXPECT_EQ(after[e.name].first, e.count);
        EXPECT_EQ(after[e.name].second, e.priorities);
        total += e.count;
    }
    EXPECT_EQ(after.count("rename pool manager"), 0u); // one FPR rename pool
    // The rows add up to 77 jobs. Comparing that with the growth over the snapshot catches a job
    // whose name is not in the table, which the loop above cannot notice. A new stage therefore
    // needs a row here.
    int added = 0;
    for (const auto &[name, entry] : after)
        added += entry.first - (before.count(name) ? before[name].first : 0);
    EXPECT_EQ(added, total);

    // A second build changes nothing.
    CCoreState *core = m.core();
    // Building again must return early: the same core pointer and an identical job map show that
    // nothing was reallocated or registered twice.
    m.fix();
    EXPECT_EQ(m.core(), core);
    EXPECT_EQ(kernel_jobs(m.machine), after);
}

TEST(CoreModel, QuitReleasesTheModelAndRestartsSequenceNumbers)
{
    {
        // Never built: quit has nothing of the model to release.
        CoreMachine m(2);
        ASSERT_NE(m.machine, nullptr);
        EXPECT_EQ(ccoreArray.cores, nullptr);
    }
    // The configuration records exist from machine creation, so teardown has to clear them even
    // when no model was built.
    EXPECT_EQ(ccoreGlobalConfig.core_config, nullptr);
    {
        CoreMachine m(2);
        m.fix();
        // The build itself uses up sequence numbers, for the threads' placeholders, so the zero
        // checked after quitting is a real reset.
        EXPECT_GT(global_iop_seq_id, 0u);
        // Quitting explicitly also clears the helper's machine and list pointers, so its
        // destructor does not release them a second time. The checks that follow read globals
        // only.
        m.quit();
        EXPECT_EQ(ccoreArray.cores, nullptr);
        EXPECT_EQ(ccoreGlobalConfig.fixed, 0);
        EXPECT_EQ(ccoreGlobalConfig.core_config, nullptr);
        EXPECT_EQ(global_iop_seq_id, 0u);
    }
    // A second machine in the same process has to number its placeholders 1 and 2 in thread order.
    // Without the reset they would carry on from the previous build, and results would depend on
    // what ran earlier.
    CoreMachine again(2);
    again.fix();
    EXPECT_EQ(again.core()->threads[0].placeholder_iop->sequence_number, 1u);
    EXPECT_EQ(again.core()->threads[1].placeholder_iop->sequence_number, 2u);
}

} // namespace
