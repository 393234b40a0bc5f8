// Counters and tag counters.
#include "kernel_fixture.h"

namespace {

using CounterTest = KernelTest;

TEST_F(CounterTest, CountingDownToZeroWakesEveryWaiterInPriorityOrder)
{
    counter_s *c = counter("c");
    counter_set(c, 2);
    const std::pair<const char *, int> waiters[] = {{"w1", 1}, {"w3", 3}, {"w2", 2}};
    for (auto [name, priority] : waiters)
        spawn(
            name,
            [&, name] {
                counter_sync(c);
                mark(name);
            },
            priority);
    spawn(
        "main",
        [&] {
            current_delay_ticks(1);
            EXPECT_EQ(counter_down(c), 1);
            current_delay_ticks(1); // nobody was woken: nothing is due before tick 2
            mark("main");
            EXPECT_EQ(counter_down(c), 0);
        },
        9);
    run();
    EXPECT_EQ(trace, (Trace{{"main", 2}, {"w3", 2}, {"w2", 2}, {"w1", 2}}));
}

TEST_F(CounterTest, AddWakesOnlyWhenANegativeStepReachesZeroOrBelow)
{
    struct Case {
        int start, n, value;
        bool wakes;
    };
    const Case cases[] = {{-10, 5, -5, false}, {1, -1, 0, true}, {-3, 0, -3, false}, {5, -7, -2, true}, {2, -1, 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.n);
        trace.clear();
        counter_s *cnt = counter("c");
        spawn("waiter", [&] {
            current_block(&cnt->queue, 0); // waits whatever the value
            mark("woken");
        });
        spawn("adder", [&] {
            cnt->value = c.start;
            EXPECT_EQ(counter_add(cnt, c.n), c.value);
        });
        run();
        EXPECT_EQ(trace.size(), c.wakes ? 1u : 0u);
        counter_force_cleanup(cnt);
    }
}

TEST_F(CounterTest, StoppedJobResumesAtTheTickOfTheRelease)
{
    counter_s *c = counter("c");
    spawn("stopped", [&] {
        counter_stop(c);
        mark("resumed");
    });
    spawn("releaser", [&] {
        current_delay_ticks(7);
        EXPECT_EQ(counter_get(c), 1);
        counter_set(c, 0);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"resumed", 7}}));
}

TEST_F(CounterTest, WaitOnAReleasedCounterReturnsAtOnce)
{
    counter_s *c = counter("c");
    spawn("waiter", [&] {
        uint64_t dispatches = tsim_dispatch_version(tsim);
        EXPECT_EQ(counter_wait(c, 100), 1);
        EXPECT_EQ(tsim_dispatch_version(tsim), dispatches);
        mark("done");
    });
    run();
    EXPECT_EQ(trace, (Trace{{"done", 0}}));
}

TEST_F(CounterTest, ResetWakesAtTheGivenTick)
{
    counter_s *c = counter("c");
    counter_set(c, 3);
    spawn("waiter", [&] {
        counter_sync(c);
        mark("woken");
    });
    spawn("resetter", [&] {
        current_delay_ticks(2);
        counter_reset_delay(c, 4);
        EXPECT_EQ(counter_get(c), 0);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"woken", 6}}));
}

// A waiter whose turn now would only wait for tick D goes straight to D where that keeps its place
// among the jobs of its priority; otherwise it wakes now. Either way the turns at D come in the
// order a wake now gives.
TEST_F(CounterTest, WakeWhenDueKeepsTheOrderOfAWakeNow)
{
    constexpr uint64_t D = 5;
    // How a peer of the waiter's priority gets to D: by its own delays; woken by the waker just
    // before the waiter; or put at D by a job that runs between the waker and the waiter.
    enum Peer { DELAYS, WOKEN_FIRST, PUT_AT_D_BETWEEN };
    struct Case {
        const char *what;
        int waker_priority;
        Peer peer;
        uint64_t woke_at; // where the waiter's wake takes it
    };
    const Case cases[] = {
        {"waker after the waiter, nobody of its priority in line", 3, DELAYS, D},
        {"a job of the waiter's priority woken first", 3, WOKEN_FIRST, 1},
        {"waker ahead of the waiter", 7, PUT_AT_D_BETWEEN, 1},
    };
    for (const Case &c : cases) {
        for (bool when_due : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (when_due ? ", woken when due" : ", woken now"));
            trace.clear();
            const uint64_t t0 = tsim->now; // the cases run one after another on one kernel
            counter_s *idle = counter("idle");
            counter_s *peer_idle = counter("peer idle");
            counter_set(idle, 1);
            counter_set(peer_idle, c.peer == DELAYS ? 0 : 1);
            uint64_t woke = 0;
            spawn(
                "waiter",
                [&] {
                    counter_sync(idle);
                    woke = tsim->now - t0;
                    if (tsim->now < t0 + D) current_delay_to_tick(t0 + D);
                    mark("waiter");
                },
                5);
            spawn(
                "peer",
                [&] {
                    counter_sync(peer_idle);
                    if (c.peer == DELAYS) current_delay_ticks(1);
                    if (tsim->now < t0 + D) current_delay_to_tick(t0 + D);
                    mark("peer");
                },
                5);
            spawn(
                "waker",
                [&] {
                    current_delay_ticks(1);
                    if (c.peer == WOKEN_FIRST) counter_set(peer_idle, 0);
                    if (when_due)
                        counter_reset_when_due(idle, t0 + D);
                    else
                        counter_set(idle, 0);
                },
                c.waker_priority);
            if (c.peer == PUT_AT_D_BETWEEN)
                spawn(
                    "mover",
                    [&] {
                        current_delay_ticks(1);
                        counter_reset_to(peer_idle, t0 + D);
                    },
                    6);
            run();
            EXPECT_EQ(woke, when_due ? c.woke_at : 1u);
            for (auto &[what, tick] : trace) tick -= t0;
            EXPECT_EQ(trace, (Trace{{"peer", D}, {"waiter", D}}));
        }
    }
}

using TagcountTest = KernelTest;

TEST_F(TagcountTest, NobodyOvertakesAWaitingJob)
{
    tagcount_s *tc = tagcount("credits", 2);
    spawn("big", [&] {
        tagcount_alloc(tc, 3); // waits: only 2 credits
        mark("big got 3");
    });
    spawn("small", [&] {
        EXPECT_EQ(tagcount_peek(tc), 2u);
        EXPECT_EQ(tagcount_try(tc, 1), 0u); // credits are there, but "big" waits
        tagcount_alloc(tc, 1);              // queued behind "big"
        mark("small got 1");
    });
    spawn("releaser", [&] {
        current_delay_ticks(4);
        tagcount_release_immd(tc, 1);
        current_delay_ticks(4);
        tagcount_release_immd(tc, 1);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"big got 3", 4}, {"small got 1", 8}}));
    EXPECT_EQ(tagcount_peek(tc), 0u);
}

// A job that looks for a credit every 10 ticks may park while none is free: each kind of release
// (one pending from before, a delayed one, one at a given tick, an immediate one made at one of
// its turns' ticks, before and after its turn there) ends the park so that it finds the credit at
// the turn a plain poller would.
TEST_F(TagcountTest, ParkedPollerFindsTheCreditAtThePlainPollersTurn)
{
    enum Kind { PENDING, DELAYED, AT_TICK, BEFORE_TURN, AFTER_TURN };
    for (Kind kind : {PENDING, DELAYED, AT_TICK, BEFORE_TURN, AFTER_TURN}) {
        uint64_t found[2] = {0, 0};
        int looks[2] = {0, 0};
        for (bool parked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << (parked ? " parked" : " plain"));
            tsim->now = 0;
            tagcount_s *tc = tagcount("credits", 0);
            if (kind == PENDING) tagcount_release(tc, 1, 33);
            job_s *poller = spawn("poller", [&] {
                for (;;) {
                    looks[parked]++;
                    if (tagcount_peek(tc)) break;
                    uint64_t due = tagcount_peek_next_available_tick(tc);
                    // Bounded at 200, so that a release that fails to end the park shows.
                    if (parked)
                        current_park_ticks(10, due && due < 200 ? due : 200);
                    else
                        current_delay_ticks(10);
                }
                found[parked] = tsim->now;
            });
            if (parked) tc->poller = poller;
            spawn("releaser", [&] {
                current_delay_ticks(5);
                if (kind == DELAYED) tagcount_release(tc, 1, 42); // free at 47
                if (kind == AT_TICK) tagcount_release_at(tc, 1, 61);
                // Queued for 30 before the poller's turn there (at 5) or after it (at 25).
                if (kind == AFTER_TURN) current_delay_ticks(20);
                current_delay_to_tick(30);
                if (kind == BEFORE_TURN || kind == AFTER_TURN) tagcount_release_immd(tc, 1);
            });
            run();
            tc->poller = nullptr;
        }
        const uint64_t expected[] = {40, 50, 70, 30, 40};
        EXPECT_EQ(found[0], expected[kind]) << "kind " << kind;
        EXPECT_EQ(found[1], found[0]) << "kind " << kind;
        EXPECT_LE(looks[1], 3) << "kind " << kind;
        EXPECT_GT(looks[0], looks[1]) << "kind " << kind;
    }
}

TEST_F(TagcountTest, DelayedReleaseCountsExactlyAtItsTick)
{
    tagcount_s *tc = tagcount("credits", 0);
    spawn("j", [&] {
        tagcount_release(tc, 1, 10);
        EXPECT_EQ(tagcount_peek_next_available_tick(tc), 10u);
        EXPECT_EQ(tagcount_used(tc), -1); // capacity 0, the pending credit counts
        current_delay_ticks(9);
        EXPECT_EQ(tagcount_peek(tc), 0u);
        current_delay_ticks(1);
        EXPECT_EQ(tagcount_peek(tc), 1u);
        EXPECT_EQ(tagcount_peek_next_available_tick(tc), 0u);
        mark("checked");
    });
    run();
    EXPECT_EQ(trace, (Trace{{"checked", 10}}));
}

TEST_F(TagcountTest, PendingReleasesStaySortedAndMergeByTick)
{
    tagcount_s *tc = tagcount("credits", 0);
    spawn("j", [&] {
        tagcount_release(tc, 1, 10);
        tagcount_release(tc, 2, 10);
        tagcount_release(tc, 4, 30);
        tagcount_release(tc, 8, 20);
        tagcount_release(tc, 16, 5);
        tagcount_release_at(tc, 32, 20);
    });
    run();
    std::vector<std::pair<uint64_t, uint32_t>> records;
    for (tagcount_release_s *r = tc->first; r; r = r->next) records.emplace_back(r->tick, r->count);
    EXPECT_EQ(records, (std::vector<std::pair<uint64_t, uint32_t>>{{5, 16}, {10, 3}, {20, 40}, {30, 4}}));
    EXPECT_EQ(tc->last->tick, 30u);
}

TEST_F(TagcountTest, EarlierReleaseMovesTheWaiterForward)
{
    tagcount_s *tc = tagcount("credits", 0);
    spawn("waiter", [&] {
        tagcount_release(tc, 1, 20);
        tagcount_alloc(tc, 1); // sleeps until tick 20
        mark("got 1");
    });
    spawn("releaser", [&] { tagcount_release(tc, 1, 5); });
    run();
    EXPECT_EQ(trace, (Trace{{"got 1", 5}}));
}

} // namespace
