// The kernel instance, ready queues, the dispatcher and the run entry.
#include "kernel_fixture.h"
#include "support/sink_capture.h"

namespace {

using DispatchTest = KernelTest;

proxy_s *record_service(proxy_s *self, void *argument, proxy_s *, uint64_t tick)
{
    // The proxy's owner carries the vector to append to and the argument carries the label, so one
    // function serves several proxies. The cast is unchecked: owner must point to exactly this
    // vector type.
    auto *record = static_cast<std::vector<std::pair<std::string, uint64_t>> *>(self->owner);
    record->emplace_back(static_cast<const char *>(argument), tick);
    return nullptr;
}

TEST_F(DispatchTest, EqualTickEntriesRunByPriorityThenArrival)
{
    Trace seen;
    proxy_s proxies[3];
    const char *names[] = {"p1", "p5a", "p5b"};
    // The lowest priority is inserted first, so plain arrival order would give p1, p5a, p5b. The
    // expected p5a, p5b, p1 shows that a larger number runs earlier and that equal numbers keep
    // their insertion order.
    int priorities[] = {1, 5, 5};
    for (int i = 0; i < 3; i++) {
        proxy_init_service(&proxies[i], tsim, record_service, (void *)names[i], &seen, priorities[i]);
        // The insertion takes no tick argument, so the tick has to be in the proxy before it is
        // queued.
        proxies[i].tick = 4;
        readyq_insert_by_priority(tsim, &proxies[i]);
    }
    run();
    EXPECT_EQ(seen, (Trace{{"p5a", 4}, {"p5b", 4}, {"p1", 4}}));
    EXPECT_EQ(tsim->now, 4u);
}

TEST_F(DispatchTest, EntryForPastTickRunsAtNow)
{
    counter_s *c = counter("c");
    // Nothing in this test raises the counter; only the waker's schedule call resumes this job.
    job_s *sleeper = spawn("sleeper", [&] {
        counter_stop(c);
        mark("sleeper");
    });
    spawn("waker", [&] {
        current_delay_ticks(100);
        // By now the time is 100, so tick 50 has passed. The sleeper is marked at 100: a late
        // entry doesn't turn the time back.
        job_schedule_to(sleeper, 50);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"sleeper", 100}}));
}

TEST_F(DispatchTest, EmptyKernelReturnsAtOnce)
{
    SinkCapture out;
    run();
    EXPECT_EQ(tsim->now, 0u);
    EXPECT_EQ(tsim_dispatch_version(tsim), 1u);
    EXPECT_EQ(tsim->running, 0);
    EXPECT_EQ(out.text(), "");
}

TEST_F(DispatchTest, StopWordReturnsAndNextRunContinuesThatJobFirst)
{
    spawn("a", [&] {
        job_s *b = spawn("b", [&] { mark("b"); });
        // With priority 9 the new job would normally go ahead, which makes the stopped job's place
        // at the front a real check.
        job_set_priority(b, 9);
        mark("a stops");
        stop = 1;
        // Setting the word doesn't interrupt the job; the run returns once this call gives up
        // control. The target is computed as 0 + 10 before the call, so the second run marks "a
        // continues" at 10, after b at 0.
        current_delay_to_tick(tsim->now + 10);
        mark("a continues");
    });
    run();
    EXPECT_EQ(trace, (Trace{{"a stops", 0}}));
    EXPECT_EQ(tsim->running, 0);
    // The stopped job is queued first at the current tick, ahead of the higher-priority job.
    proxy_s *first = peek_next_proxy(tsim);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(job_name(first->job), "a");

    stop = 0;
    run();
    EXPECT_EQ(trace, (Trace{{"a stops", 0}, {"b", 0}, {"a continues", 10}}));
}

TEST_F(DispatchTest, RunWhileRunningIsRefusedWithoutTouchingQueues)
{
    SinkCapture out;
    spawn("runner", [&] {
        proxy_s *next = peek_next_proxy(tsim);
        tsim_run(tsim, nullptr);
        EXPECT_EQ(peek_next_proxy(tsim), next);
        EXPECT_EQ(next->queue, tsim->ready);
        // The refused call must leave the outer run's flag set, as that run is still going on.
        EXPECT_EQ(tsim->running, 1);
        mark("after refused run");
    });
    spawn("other", [&] { mark("other"); });
    run();
    EXPECT_EQ(out.text(), "jobs : ERROR : jobs : test is already runningjobs : \n");
    EXPECT_EQ(trace, (Trace{{"after refused run", 0}, {"other", 0}}));
}

TEST(DispatchNoKernel, TicksUntilNextEventIsAllOnesWithoutKernel)
{
    // Plain TEST is used so that no fixture creates a kernel. A kernel left current by another
    // test would make the checks below meaningless, hence the assertion.
    ASSERT_EQ(tsim_last_sim, nullptr);
    EXPECT_EQ(ticks_until_next_event(), ~uint64_t(0));
    EXPECT_EQ(tsim_now(), ~uint64_t(0));
}

TEST_F(DispatchTest, TicksUntilNextEvent)
{
    EXPECT_EQ(ticks_until_next_event(), ~uint64_t(0)); // nothing ready
    spawn("a", [&] {
        job_s *b = spawn("b", [] {});
        job_schedule_at(b, tsim->now + 7);
        current_delay_ticks(3);
        // Job b is due at 0 + 7 and the time is now 3, which leaves 4. The running job itself
        // doesn't count as an event.
        EXPECT_EQ(ticks_until_next_event(), 4u);
    });
    run();
    EXPECT_EQ(tsim->now, 7u);
}

// An empty ready queue in the middle of the list is re-stamped for a tick between its
// neighbours instead of taking a new record.
TEST_F(DispatchTest, EmptyQueueInTheMiddleIsReused)
{
    struct Case {
        uint64_t emptied, wanted;
        std::vector<uint64_t> ticks_after;
    };
    const Case cases[] = {
        {20, 25, {10, 25, 30}}, // the last queue below the tick is empty
        {20, 15, {10, 15, 30}}, // its successor is empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted);
        tsim_s *k = tsim_new("ticks");
        Trace seen;
        proxy_s proxies[3];
        const uint64_t ticks[] = {10, 20, 30};
        jobq_s *emptied = nullptr;
        for (int i = 0; i < 3; i++) {
            proxy_init_service(&proxies[i], k, record_service, (void *)"x", &seen, 1);
            proxies[i].tick = ticks[i];
            readyq_insert_by_priority(k, &proxies[i]);
            // The queue is noted while its proxy is still linked, because the proxy is the way to
            // reach it.
            if (ticks[i] == c.emptied) emptied = proxies[i].queue;
        }
        // Each tick has a single entry, so unlinking the first one empties the queue while its
        // record stays in the list.
        proxy_unlink(emptied->first);
        // Getting the same pointer back proves reuse; the walk below then checks that the list is
        // still in tick order with no extra record.
        EXPECT_EQ(get_rq_for_tick(k, c.wanted), emptied);
        std::vector<uint64_t> listed;
        for (jobq_s *q = k->ready; q; q = q->next) listed.push_back(q->tick);
        EXPECT_EQ(listed, c.ticks_after);
        tsim_free(k);
    }
}

TEST_F(DispatchTest, CurrentCallRunsOnTheCallersStack)
{
    struct Seen {
        job_s *job = nullptr;
        bool on_job_stack = true;
    } seen;
    auto call = [](job_s *job, void *a, void *, void *, void *) {
        auto *s = static_cast<Seen *>(a);
        char local;
        s->job = job;
        // The address of a local variable tells which stack the callback is on. The test for a
        // null job comes first because the call outside a job passes none.
        s->on_job_stack = job && &local >= job->stack && &local < job->stack + job->stack_size;
    };
    job_s *caller = spawn("caller", [&] {
        current_call(call, &seen, nullptr, nullptr, nullptr);
        mark("resumed");
    });
    run();
    EXPECT_EQ(seen.job, caller);
    EXPECT_FALSE(seen.on_job_stack);
    EXPECT_EQ(trace, (Trace{{"resumed", 0}}));

    // The first call left the caller in seen.job, so finding null afterwards proves that this
    // second call really ran.
    current_call(call, &seen, nullptr, nullptr, nullptr); // outside a job: called directly
    EXPECT_EQ(seen.job, nullptr);
}

TEST_F(DispatchTest, AsynchronousQueueIsMovedToTheReadyList)
{
    spawn("server", [&] {
        current_block(&tsim->async_queue, 0);
        mark("served");
    });
    run();
    EXPECT_TRUE(trace.empty());
    // The first run has returned with the server still blocked. Time is set by hand so that the
    // mark at 40 shows the job entered the ready list in the second run.
    tsim->now = 40;
    tsim->async_flag = 1;
    run();
    EXPECT_EQ(trace, (Trace{{"served", 40}}));
    EXPECT_EQ(tsim->async_flag, 0);
}

TEST_F(DispatchTest, EmptyQueueServicesRunOnceWhenNothingIsReady)
{
    struct State {
        int calls = 0;
        job_s *job = nullptr;
    } state;
    proxy_s service;
    proxy_init_service(
        &service, tsim,
        [](proxy_s *self, void *, proxy_s *, uint64_t) -> proxy_s * {
            auto *s = static_cast<State *>(self->owner);
            s->calls++;
            // The service runs at tick 0, so the sleeper is due at 0 + 3. When that job ends
            // nothing is ready again, yet the count stays 1: one registration gives one call.
            job_schedule_delay(s->job, 3);
            return nullptr;
        },
        nullptr, &state, 1);
    counter_s *c = counter("c");
    // The job must be stored before the run, since the service reads it from the state.
    state.job = spawn("sleeper", [&] {
        counter_stop(c);
        mark("woken");
    });
    job_emptyq_add_service(tsim, &service);
    run();
    EXPECT_EQ(state.calls, 1);
    EXPECT_EQ(trace, (Trace{{"woken", 3}}));
}

// Between runs the time moves on to a later tick: what was ready before it runs there, ahead of
// what was ready there and in its own order; later entries keep their ticks; an earlier tick
// changes nothing.
TEST_F(DispatchTest, MovedTimeRunsEarlierEntriesAtTheNewTickInTheirOrder)
{
    spawn("a", [&] {
        spawn("b", [&] {
            current_delay_to_tick(15);
            mark("b");
        });
        spawn("c", [&] {
            current_delay_to_tick(5);
            mark("c");
        });
        spawn("d", [&] {
            current_delay_to_tick(30);
            mark("d");
        });
        // Waiting until tick 1 lets b, c and d start and reach their own delays before the run is
        // stopped.
        current_delay_to_tick(1);
        stop = 1;
        // This wait aims at 1 + 10 = 11, which the move to 15 passes, so a is marked at 15, behind
        // c (due at 5) and ahead of b.
        current_delay_ticks(10);
        mark("a");
    });
    run();
    EXPECT_EQ(tsim->now, 1u);
    // Tick 15 is b's own tick, so the earlier entries have to join one that is already waiting
    // there.
    tsim_move_time(tsim, 15);
    EXPECT_EQ(tsim->now, 15u);
    tsim_move_time(tsim, 3);
    EXPECT_EQ(tsim->now, 15u);
    stop = 0;
    run();
    EXPECT_EQ(trace, (Trace{{"c", 15}, {"a", 15}, {"b", 15}, {"d", 30}}));
}

} // namespace
