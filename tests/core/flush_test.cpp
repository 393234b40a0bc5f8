// Flush requests (which of several wins, start delays and the "flush" job), what a flush leaves
// (nothing of the thread from seq on, the other thread's groups in a shared completion table, the
// commit block, the refetch address and resume tick) and the stall codes' unstall rules.
#include <gtest/gtest.h>

#include <vector>

#include "core/core_pipeline.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core_rig.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

namespace
{

constexpr uint32_t ADD = 0x7C642A14; // add r3,r4,r5

// Builds a program of `adds` add words followed by a relative branch back to the first of them.
// The mask keeps the branch's offset field and leaves its absolute and link bits clear. For adds =
// 63 the branch sits 252 bytes past the start, so its offset is -252 (0xFFFFFF04), masked to
// 0x03FFFF04, and the word is 0x4BFFFF04.
std::vector<uint32_t> add_loop(size_t adds)
{
    std::vector<uint32_t> words(adds, ADD);
    words.push_back(0x48000000 | ((uint32_t)(-4 * (int64_t)adds) & 0x03FFFFFC));
    return words;
}

// The thread's IOPs in the completion table and the dispatch queues, oldest first.
std::vector<IOPDesc *> iops_in_flight(CCoreState *core, CThreadState *t)
{
    std::vector<IOPDesc *> iops;
    auto walk = [&](InstGroup *g) {
        for (; g; g = g->next)
            if (g->thread == t)
                for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
                    iops.push_back(iop);
    };
    // The table is walked before the dispatch queues because its groups were dispatched earlier;
    // the other order would break the oldest-first result. The thread test in walk matters when
    // threads share a table.
    walk(t->gct->head);
    for (uint32_t k = 0; k < core->config->count[CC_num_ddqs]; k++)
        walk(core->dispatch_q[k].head);
    return iops;
}

// The same walk as iops_in_flight, but it copies out sequence numbers. A list taken before a flush
// can then be compared with one taken after it without touching records the flush may have given
// back.
std::vector<uint64_t> in_flight(CCoreState *core, CThreadState *t)
{
    std::vector<uint64_t> seqs;
    auto walk = [&](InstGroup *g) {
        for (; g; g = g->next)
            if (g->thread == t)
                for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
                    seqs.push_back(iop->sequence_number);
    };
    walk(t->gct->head);
    for (uint32_t k = 0; k < core->config->count[CC_num_ddqs]; k++)
        walk(core->dispatch_q[k].head);
    return seqs;
}

// A rig with a loop of adds in flight on every thread.
struct Busy : CoreRig {
    // Every thread runs the same 64-word loop at 0x1000, so no thread runs off the end of the
    // program. The stall code is cleared because a stalled thread is not selected for fetch, and
    // the 30 cycles then fill the pipeline before the test body starts.
    explicit Busy(CoreMachine::Keys keys = {}, int threads = 1) : CoreRig(keys, threads)
    {
        write(0x1000, add_loop(63));
        for (int k = 0; k < threads; k++) {
            core->threads[k].thread->PC.value = 0x1000;
            core->threads[k].stall_reason = 0;
        }
        run(30);
    }
    // An IOP in the middle of what the thread has in flight, or the k-th before it.
    IOPDesc *middle(CThreadState *c, size_t before = 0)
    {
        std::vector<IOPDesc *> iops = iops_in_flight(core, c);
        EXPECT_GT(iops.size(), 4u);
        // `before` must not exceed half the list, since the unsigned index would wrap. With the
        // smallest expected list of 5 entries, middle(c) takes index 2 and middle(c, 1) takes
        // index 1.
        return iops[iops.size() / 2 - before];
    }
};

TEST(Flush, TheOldestRequestAndThenTheLowerKindWinsAndTheJobPerformsItAfterTheStart)
{
    Busy r({{"core/BR_flush_start", "3"}, {"core/NPC_flush_start", "3"}, {"core/SRZ_flush_start", "3"}});
    // Both IOPs are picked before the first request, so they are neighbours in one and the same
    // list, with `older` directly ahead of `iop`.
    IOPDesc *iop = r.middle(r.t), *older = r.middle(r.t, 1);
    uint64_t seq = iop->sequence_number, pc = iop->fetch.ea;
    FlushState &fs = r.t->flush_state;
    EXPECT_EQ(IPipe_flush(r.t, seq, pc, FLUSH_NPC), 1);
    EXPECT_EQ(IPipe_flush(r.t, seq, pc + 4, FLUSH_BR), 1); // lower kind for the same IOP
    // The pending BR request has the lower kind for this sequence number, so this one returns 0
    // and must leave the recorded kind and address alone: pc + 4 stays, not pc + 8.
    EXPECT_EQ(IPipe_flush(r.t, seq, pc + 8, FLUSH_NPC), 0);
    EXPECT_EQ(fs.pending_flush_kind, FLUSH_BR);
    EXPECT_EQ(fs.pending_flush_addr, pc + 4);
    EXPECT_EQ(IPipe_flush(r.t, seq + 1, pc, FLUSH_BR), 0); // a younger IOP
    seq = older->sequence_number;
    pc = older->fetch.ea;
    // Age is compared before kind: the older IOP displaces the pending BR request, and its own
    // sequence number, kind and address are the ones the job later acts on.
    EXPECT_EQ(IPipe_flush(r.t, seq, pc, FLUSH_SRZ), 1); // an older IOP replaces it
    EXPECT_EQ(fs.pending_flush_seq, seq);
    EXPECT_EQ(fs.pending_flush_kind, FLUSH_SRZ);
    uint64_t start = r.now();
    EXPECT_GE(r.t->resume_tick, start + 3 * r.T);
    // Nothing happens before the start; the job flushes at it.
    r.run(2, false);
    // Two cycles fall short of the three-cycle start, and the next two pass it, so the flush has
    // to happen between the two checks.
    EXPECT_TRUE(fs.pending);
    r.run(2, false);
    EXPECT_FALSE(fs.pending);
    // All ones, above every real sequence number, marks that no request is pending.
    EXPECT_EQ(fs.pending_flush_seq, ~0ull);
    EXPECT_EQ(r.t->last_flush_kind, FLUSH_SRZ);
    // Strictly less: the IOP named in the request is removed too, and is fetched again from pc.
    for (uint64_t s : in_flight(r.core, r.t))
        EXPECT_LT(s, seq);
    EXPECT_EQ(r.t->thread->PC.value, pc);
    EXPECT_GT(r.counter((int)CST_FLUSHES + FLUSH_SRZ), 0u);
    // A flush is counted by kind when it is performed, so the BR request that was accepted and
    // then replaced leaves no count.
    EXPECT_EQ(r.counter((int)CST_FLUSHES + FLUSH_BR), 0u);
}

TEST(Flush, AtOnceWithoutAStartFetchResumesAfterTheDelayButNotBeforeTheCacheLatency)
{
    // The wait is the larger of the two settings: delay 20 with latency 2 gives 20 cycles, 0 with
    // 4 gives 4, and 3 with 9 gives 9.
    struct Case {
        const char *delay, *latency;
        uint64_t cycles; // resume after
    } cases[] = {{"20", "2", 20}, {"0", "4", 4}, {"3", "9", 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay);
        Busy r({{"core/NPC_flush_delay", c.delay}, {"core/icache_latency", c.latency}});
        IOPDesc *iop = r.middle(r.t);
        // Copied first because, with no start delay set, the flush removes this IOP inside the
        // IPipe_flush call itself.
        uint64_t seq = iop->sequence_number, pc = iop->fetch.ea;
        uint64_t now = r.now();
        EXPECT_EQ(IPipe_flush(r.t, seq, pc, FLUSH_NPC), 1);
        EXPECT_FALSE(r.t->flush_state.pending);
        EXPECT_EQ(r.t->resume_tick, now + c.cycles * r.T);
        EXPECT_EQ(r.t->last_decode_tick, r.t->resume_tick);
        EXPECT_EQ(r.t->thread->PC.value, pc);
        EXPECT_EQ(r.t->stall_reason, 0);
        for (uint64_t s : in_flight(r.core, r.t))
            EXPECT_LT(s, seq);
        // The pipeline runs on from the refetch address.
        uint64_t committed = r.counter(CST_COMMITTED_IOPS);
        // Forty cycles outlast the longest wait, 20, and leave enough time for more than 20
        // further commits.
        r.run(40);
        EXPECT_GT(r.counter(CST_COMMITTED_IOPS), committed + 20);
    }
}

TEST(Flush, CommitOfTheTableIsBlockedByKind)
{
    // Expected first blocked cycle for each kind. A BR flush blocks commit one cycle sooner than
    // the other two.
    struct Case {
        uint8_t kind;
        uint64_t from_cycles; // after now, with one commit stage
    } cases[] = {{FLUSH_BR, 2}, {FLUSH_NPC, 3}, {FLUSH_RETRY, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.kind);
        Busy r({{"core/commit_stages", "1"},
                {"core/brp_flush_cmpl_delay", "6"},
                {"core/lsu_flush_cmpl_delay", "9"}});
        uint64_t now = r.now();
        IOPDesc *iop = r.middle(r.t);
        IPipe_flush(r.t, iop->sequence_number, iop->fetch.ea, c.kind);
        GCT *gct = r.t->gct;
        EXPECT_EQ(gct->flush_block_tick, now + c.from_cycles * r.T);
        // The length of the block comes from a different setting for each group of kinds: BR takes
        // brp_flush_cmpl_delay, while NPC and RETRY take lsu_flush_cmpl_delay. The values 6 and 9
        // differ so that a mix-up would show.
        EXPECT_EQ(gct->flush_block_delay, (c.kind == FLUSH_BR ? 6 : 9) * r.T);
    }
}

TEST(Flush, ASharedCompletionTableKeepsTheOtherThreadsGroups)
{
    Busy r({{"core/num_gcts", "1"}}, 2);
    CThreadState *a = &r.core->threads[0], *b = &r.core->threads[1];
    ASSERT_EQ(a->gct, b->gct);
    uint32_t b_groups = b->groups_in_gct;
    ASSERT_GT(a->groups_in_gct, 0);
    ASSERT_GT(b_groups, 0u);
    std::vector<uint64_t> kept = in_flight(r.core, b);
    IOPDesc *first = iops_in_flight(r.core, a).front();
    // Flushing from the thread's oldest IOP must remove everything it has in flight, both in the
    // shared table and in the dispatch queues.
    IPipe_flush(a, first->sequence_number, first->fetch.ea, FLUSH_QUARN);
    EXPECT_TRUE(in_flight(r.core, a).empty());
    EXPECT_EQ(a->groups_in_gct, 0);
    EXPECT_EQ(a->in_flight, 0);
    EXPECT_EQ(in_flight(r.core, b), kept);
    EXPECT_EQ(b->groups_in_gct, b_groups);
    uint32_t n = 0;
    // Removing one thread's groups from the middle of a shared list can damage its links, so the
    // walk checks the owner and back link of each remaining group, and then that the table's own
    // count agrees.
    for (InstGroup *g = a->gct->head; g; g = g->next) {
        EXPECT_EQ(g->thread, b);
        if (g->next) {
            EXPECT_EQ(g->next->prev, g);
        }
        n++;
    }
    EXPECT_EQ(n, a->gct->n_groups);
    // Both threads go on committing.
    uint64_t a_done = a->cur_stats->counter[CST_COMMITTED_IOPS],
             b_done = b->cur_stats->counter[CST_COMMITTED_IOPS];
    r.run(60);
    EXPECT_GT(a->cur_stats->counter[CST_COMMITTED_IOPS], a_done);
    EXPECT_GT(b->cur_stats->counter[CST_COMMITTED_IOPS], b_done);
}

TEST(Stall, TryUnstallActsByTheStallCode)
{
    // Codes 3, 7, 11 and 12 can be released here; the others listed are refused. Codes 8, 10 and
    // 15 are absent because asking about them is fatal, as the death test below checks.
    struct Case {
        uint8_t code;
        int result;
    } cases[] = {{0, 0}, {1, 0}, {3, 1}, {4, 0}, {5, 0}, {7, 1}, {9, 0}, {11, 1}, {12, 1}, {13, 0}, {14, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.code);
        CoreRig r(CoreMachine::Keys{{"core/icache_latency", "3"}});
        r.t->stall_reason = c.code;
        r.t->thread->PC.value = 0x2000;
        r.t->in_flight = 1;
        // Groups in flight refuse the release whatever the code, even for those that succeed once
        // in_flight is 0.
        EXPECT_EQ(IPipe_try_unstall(r.t, 0x3000, 0), 0); // groups in flight
        r.t->in_flight = 0;
        EXPECT_EQ(IPipe_try_unstall(r.t, 0x3000, 0), c.result);
        if (c.result) {
            EXPECT_EQ(r.t->stall_reason, 0);
            EXPECT_EQ(r.t->prev_stall_reason, c.code);
            EXPECT_EQ(r.t->thread->PC.value, 0x3000u);
            // A released thread restarts at the new address but still waits for the instruction
            // cache, here 3 cycles.
            EXPECT_EQ(r.t->resume_tick, r.now() + 3 * r.T);
        } else {
            EXPECT_EQ(r.t->stall_reason, c.code);
            EXPECT_EQ(r.t->thread->PC.value, 0x2000u);
        }
    }
}

TEST(StallDeathTest, UnusedStallCodesAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int code : {8, 10, 15, 255}) {
        // The expected text is matched against the child process's stderr, so the message output
        // is sent there first. The assignment is made in the child and does not affect other
        // tests.
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                CoreRig r;
                r.t->stall_reason = (uint8_t)code;
                IPipe_try_unstall(r.t, 0, 0);
            },
            "IPipe_try_unstall: bad type " + std::to_string(code) + "\\.");
    }
    // Code 6 needs an IOP recorded as the cause of the exception. A fresh rig has none, so the
    // call ends with its own message and not with "bad type".
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreRig r;
            r.t->stall_reason = 6;
            IPipe_try_unstall(r.t, 0, 1);
        },
        "IPipe_try_unstall: No exception_iop\\.");
}

} // namespace
