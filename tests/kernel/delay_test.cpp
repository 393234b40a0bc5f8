// Delays, yields and blocking.
#include <algorithm>
#include <deque>

#include "kernel_fixture.h"
#include "runtime/common.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"

namespace {

using DelayTest = KernelTest;

TEST_F(DelayTest, DelayWithNothingDueEarlierDoesNotSwitch)
{
    job_s *later = nullptr;
    spawn("delayer", [&] {
        job_schedule_at(later, 20);
        uint64_t dispatches = tsim_dispatch_version(tsim);
        current_delay_ticks(10);
        EXPECT_EQ(tsim_dispatch_version(tsim), dispatches);
        // The job's own tick moved with the clock: a reschedule from it resumes the job now.
        EXPECT_EQ(tsim_active_job->proxy.tick, tsim->now);
        mark("delayed");
    });
    later = spawn("later", [&] { mark("later"); });
    run();
    EXPECT_EQ(trace, (Trace{{"delayed", 10}, {"later", 20}}));
}

TEST_F(DelayTest, DelayOntoAnOccupiedTickQueuesByPriority)
{
    struct Case {
        int other_priority;
        Trace expected;
    };
    const Case cases[] = {
        {5, {{"other", 10}, {"delayer", 10}}},
        {9, {{"other", 10}, {"delayer", 10}}},
        {1, {{"delayer", 10}, {"other", 10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.other_priority);
        trace.clear();
        tsim->now = 0;
        job_s *other = spawn("other", [&] { mark("other"); }, c.other_priority);
        spawn(
            "delayer",
            [&] {
                current_delay_ticks(10);
                mark("delayer");
            },
            5);
        job_schedule_at(other, 10); // the delayer runs alone at 0
        run();
        EXPECT_EQ(trace, c.expected);
    }
}

TEST_F(DelayTest, DelayZeroLetsEqualPriorityRunFirst)
{
    spawn("a", [&] {
        mark("a1");
        current_delay_ticks(0);
        mark("a2");
    });
    spawn("b", [&] { mark("b"); });
    run();
    EXPECT_EQ(trace, (Trace{{"a1", 0}, {"b", 0}, {"a2", 0}}));
}

TEST_F(DelayTest, NiceWithOnlyLowerPrioritiesReadyKeepsRunning)
{
    spawn(
        "high",
        [&] {
            mark("high1");
            current_nice();
            mark("high2");
        },
        5);
    spawn("low", [&] { mark("low"); }, 1);
    run();
    EXPECT_EQ(trace, (Trace{{"high1", 0}, {"high2", 0}, {"low", 0}}));
}

TEST_F(DelayTest, DelayToAPastTickDoesNotMoveTimeBackward)
{
    uint32_t saved_stop = stop_simulation; // the trace is a fatal report
    SinkCapture out;
    spawn("j", [&] {
        current_delay_ticks(10);
        current_delay_to_tick(5);
        mark("after");
    });
    run();
    EXPECT_EQ(trace, (Trace{{"after", 10}}));
    // The stack trace comes first: its innermost frame is the delay itself.
    EXPECT_TRUE(text_matches(out.text(),
                             "FATAL ERROR: jobs : #0\t0x[0-9a-f]+ in <[^>]*current_delay_to_tick[^>]*>.*\n"
                             "(FATAL ERROR: jobs : #[1-9][0-9]*\t.*\n)*jobs : ERROR : jobs : qTSIM going "
                             "backward\njobs : \n"))
        << out.text();
    stop_simulation = saved_stop;
}

// Near the end of the tick range a delay or time-out that wraps never comes: the job is not run
// again at now (where a periodic job would starve every other one), and the others run on.
TEST_F(DelayTest, WaitsBeyondTheEndOfTimeNeverCome)
{
    SinkCapture out;
    const uint64_t end = ~uint64_t(0);
    tsim->now = end - 100;
    counter_s *cnt = counter("c");
    counter_set(cnt, 1);
    spawn("periodic", [&] {
        for (int i = 0; i < 3; i++) {
            mark("tick");
            current_delay_ticks(60);
        }
        mark("ran past the end");
    });
    spawn("waiter", [&] {
        mark(counter_wait(cnt, 200) ? "released" : "timed out");
    });
    spawn("worker", [&] {
        current_delay_ticks(90);
        mark("worker");
        current_delay_ticks(10); // to the very last tick
        counter_set(cnt, 0);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"tick", end - 100}, {"tick", end - 40}, {"worker", end - 10}, {"released", end}}));
    EXPECT_EQ(out.text(), "jobs : ERROR : jobs : time has overflowed: now=-41, delay by 60 give 19jobs : \n");

    // Nobody releases the counter: the run ends instead of timing out at the last tick forever.
    trace.clear();
    counter_set(cnt, 1);
    spawn("waiter", [&] {
        mark(counter_wait(cnt, 5) ? "released" : "timed out");
    });
    run();
    EXPECT_EQ(trace, Trace{});
    EXPECT_EQ(jobq_count(&cnt->queue), 1);
    counter_set(cnt, 0);
    run();
    EXPECT_EQ(trace, (Trace{{"released", end}}));
}

TEST_F(DelayTest, TimedCounterWaitReportsWhichEntryWokeTheJob)
{
    struct Case {
        uint64_t release_at; // 0: never
        int result;
        uint64_t returns_at;
    };
    const Case cases[] = {{5, 1, 5}, {20, 0, 10}, {0, 0, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.release_at);
        trace.clear();
        tsim->now = 0;
        counter_s *cnt = counter("c");
        counter_set(cnt, 1);
        counter_s *later = counter("later");
        spawn("waiter", [&] {
            int result = counter_wait(cnt, 10);
            mark(result ? "released" : "timed out");
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(jobq_count(&cnt->queue), 0); // left the counter's queue either way
            job_s *self = tsim_active_job;
            EXPECT_EQ(self->proxies, &self->proxy); // and no other entry of it is left anywhere
            counter_stop(later);                    // a stale time-out must not end this wait
            mark("woken again");
        });
        if (c.release_at)
            spawn("releaser", [&] {
                current_delay_ticks(c.release_at);
                counter_set(cnt, 0);
            });
        run();
        EXPECT_EQ(trace, (Trace{{c.result ? "released" : "timed out", c.returns_at}}));
    }
}

TEST_F(DelayTest, WakingAJobDirectlyWithdrawsItsTimeOut)
{
    counter_s *cnt = counter("c");
    counter_set(cnt, 1);
    counter_s *later = counter("later");
    job_s *waiter = spawn("waiter", [&] {
        EXPECT_EQ(counter_wait(cnt, 10), 1);
        mark("woken");
        counter_stop(later);
        mark("woken again");
    });
    spawn("waker", [&] {
        current_delay_ticks(3);
        job_schedule_to(waiter, tsim->now);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"woken", 3}}));
    EXPECT_EQ(jobq_count(&cnt->queue), 0);
}

TEST_F(DelayTest, DispatchControllerSeesEveryAdvanceOfTime)
{
    static int calls;
    calls = 0;
    tsim_dispatch_controller = [](tsim_s *) { calls++; };
    spawn("j", [&] {
        int before = calls;
        current_delay_ticks(10);
        EXPECT_GT(calls, before);
        before = calls;
        current_delay_to_tick(30);
        EXPECT_GT(calls, before);
        mark("done");
    });
    run();
    tsim_dispatch_controller = nullptr;
    EXPECT_EQ(trace, (Trace{{"done", 30}}));
}

TEST_F(DelayTest, ChunkyJobCannotDelay)
{
    SinkCapture out;
    spawn("chunky", [&] {
        tsim_active_job->chunky = 1;
        current_delay_ticks(5);
        mark("not delayed");
    });
    run();
    EXPECT_EQ(trace, (Trace{{"not delayed", 0}}));
    EXPECT_NE(out.text().find("chunky job #0[chunky] called current_delay_ticks rather than Thread_delay_cycles."),
              std::string::npos);
}

TEST_F(DelayTest, PriorityBlockOrdersByDescendingKey)
{
    jobq_s queue;
    jobq_init(&queue, "keyed", 1);
    const std::pair<const char *, uint32_t> waiters[] = {{"a", 5}, {"b", 9}, {"c", 5}, {"d", 0xFFFFFFFF}};
    for (auto [name, key] : waiters)
        spawn(name, [&, name, key] {
            current_pblock(&queue, 0, key);
            mark(name);
        });
    spawn("releaser", [&] {
        while (proxy_s *p = jobq_pop(&queue)) tsim_schedule(p);
    });
    run();
    EXPECT_EQ(trace, (Trace{{"d", 0}, {"b", 0}, {"a", 0}, {"c", 0}}));
}

// A poller that looks every 10 ticks and finds something at tick `until`, or once `flag` is set
// (or at `shorten_to`, set by another job), parked or delayed plainly: its turns that run, and
// every other job's, come at the same ticks in the same order either way.
TEST_F(DelayTest, ParkedTurnsKeepThePlacesOfPlainDelays)
{
    enum Change { NONE, UNPARK, SHORTEN };
    struct Case {
        const char *name;
        Change change;
        Trace expected;
    };
    const Case cases[] = {
        // Inserted into the found tick's queue before the poller's last turn (c at 0, g at 45)
        // come before it, d (at 55) after.
        {"until",
         NONE,
         {{"p looks", 0}, {"e", 50}, {"f", 50}, {"g", 50}, {"c", 60}, {"p found", 60}, {"g", 60}, {"d", 60}}},
        {"unpark at 35",
         UNPARK,
         {{"p looks", 0}, {"b", 35}, {"h", 40}, {"p found", 40}, {"i", 40}, {"e", 50}, {"f", 50}, {"g", 50},
          {"c", 60}, {"g", 60}, {"d", 60}}},
        {"shortened to 45 at 35",
         SHORTEN,
         {{"p looks", 0}, {"b", 35}, {"h", 40}, {"i", 40}, {"e", 50}, {"f", 50}, {"p found", 50}, {"g", 50},
          {"c", 60}, {"g", 60}, {"d", 60}}},
    };
    enum Way { PLAIN, PARKED, PASSES };
    for (const Case &c : cases)
        for (Way way : {PLAIN, PARKED, PASSES}) {
            const bool parked = way != PLAIN;
            SCOPED_TRACE(std::string(c.name) + (way == PLAIN ? ", plain" : way == PARKED ? ", parked" : ", passes"));
            trace.clear();
            tsim->now = 0;
            bool flag = false;
            uint64_t until = c.change == NONE ? 60 : 1000, shorten_to = ~0ull;
            int looks = 0;
            job_s *poller = nullptr;
            auto at = [&](uint64_t tick) { current_delay_to_tick(tick); };
            spawn("e", [&] { at(50), mark("e"); });
            // As a loop of passes run by the dispatcher, each asking for the park.
            std::function<uint64_t()> pass = [&]() -> uint64_t {
                looks++;
                uint64_t now = tsim->now;
                if (flag || now >= until || now >= shorten_to) {
                    mark("p found");
                    return ~0ull;
                }
                if (now == 0) mark("p looks");
                return job_pass_park(10, std::min(until, shorten_to));
            };
            counter_s *idle = way == PASSES ? counter("idle") : nullptr;
            poller = spawn("p", [&] {
                if (way == PASSES)
                    current_run_passes(
                        idle, [](void *f) { return (*static_cast<std::function<uint64_t()> *>(f))(); }, &pass,
                        nullptr);
                for (;;) {
                    looks++;
                    uint64_t now = tsim->now;
                    if (flag || now >= until || now >= shorten_to) break;
                    if (now == 0) mark("p looks");
                    if (parked)
                        current_park_ticks(10, std::min(until, shorten_to));
                    else
                        current_delay_ticks(10);
                }
                mark("p found");
            });
            spawn("f", [&] { at(50), mark("f"); });
            spawn("c", [&] { at(60), mark("c"); });
            spawn("d", [&] { at(55), at(60), mark("d"); });
            spawn("g", [&] { at(45), at(50), mark("g"), at(60), mark("g"); });
            if (c.change != NONE) {
                spawn("h", [&] { at(40), mark("h"); });
                spawn("b", [&] {
                    at(35);
                    mark("b");
                    if (c.change == UNPARK) {
                        flag = true;
                        job_park_shorten(poller, 0); // a tick past: its next turn runs it
                    } else {
                        shorten_to = 45;
                        job_park_shorten(poller, 45);
                    }
                    at(40);
                    spawn("i", [&] { mark("i"); });
                });
            }
            run();
            // Ticks order the trace; equal ticks keep the order the jobs ran in.
            std::stable_sort(trace.begin(), trace.end(),
                             [](const auto &x, const auto &y) { return x.second < y.second; });
            EXPECT_EQ(trace, c.expected);
            // Parked, the poller ran only for its first look and its find.
            if (parked) {
                EXPECT_EQ(looks, 2);
            }
        }
}

// A job that repeats a pass over a list of items, each due at a tick: the pass takes the first
// one when due, waits for it, polls every 10 ticks while the list is held, and sleeps on a counter
// while the list is empty. Fed and held by other jobs, beside another job of its priority that
// shares its ticks: its passes that act, and every other job's turns, come at the same ticks in
// the same order whether the dispatcher previews its turns or not, and when the dispatcher runs
// the passes itself (current_run_passes); previewed, no pass that finds nothing to do follows a
// switch to the job (the job still runs on by itself when nothing else is due before its tick);
// run by the dispatcher, no pass after the first runs on the job's own stack.
TEST_F(DelayTest, PreviewedTurnsKeepThePlacesOfTheJobsOwnWaits)
{
    struct State {
        std::deque<uint64_t> items;
        uint64_t held_until = 0;
        uint64_t now = 0;
    };
    // What the pass would find: 0 when it takes the first item.
    static auto waits = [](const State *s) -> uint64_t {
        if (s->items.empty()) return JOB_PEEK_IDLE;
        if (s->now < s->held_until) return s->now + 10;
        return s->items.front() > s->now ? s->items.front() : JOB_PEEK_RUN;
    };
    Trace expected;
    enum Way { RUN, PREVIEW, PASSES };
    for (Way way : {RUN, PREVIEW, PASSES}) {
        const bool preview = way != RUN;
        SCOPED_TRACE(way == RUN ? "run" : way == PREVIEW ? "previewed" : "passes");
        trace.clear();
        tsim->now = 0;
        State state;
        int takes = 0, idle_after_switch = 0, on_own_stack = 0;
        bool switched = true;
        job_s *p = nullptr;
        counter_s *idle = counter("idle");
        counter_set(idle, 1);
        std::function<uint64_t()> pass = [&]() -> uint64_t {
            char probe;
            on_own_stack += &probe >= p->stack && &probe < p->stack + p->stack_size;
            state.now = tsim->now;
            if (uint64_t wait = waits(&state)) {
                idle_after_switch += switched;
                return wait;
            }
            state.items.pop_front();
            takes++;
            mark("p takes");
            return tsim->now + 10;
        };
        auto peek = [](void *s) {
            State *state = static_cast<State *>(s);
            state->now = tsim_now();
            return waits(state);
        };
        p = spawn("p", [&] {
            if (way == PASSES) {
                struct Passes {
                    std::function<uint64_t()> *pass;
                    State *state;
                } passes{&pass, &state};
                current_run_passes(
                    idle, [](void *a) { return (*static_cast<Passes *>(a)->pass)(); }, &passes,
                    [](void *a) {
                        State *state = static_cast<Passes *>(a)->state;
                        state->now = tsim_now();
                        return waits(state);
                    });
            }
            if (preview) job_set_peek(tsim_active_job, peek, &state, idle);
            for (;;) {
                uint64_t next = pass();
                uint64_t dispatches = tsim_dispatch_version(tsim);
                if (next == JOB_PEEK_IDLE) {
                    counter_set(idle, 1);
                    counter_sync_between_passes(idle);
                } else {
                    current_delay_to_tick_between_passes(next);
                }
                switched = tsim_dispatch_version(tsim) != dispatches;
            }
        });
        auto at = [&](uint64_t tick) { current_delay_to_tick(tick); };
        // The same priority as p, on p's ticks.
        spawn("q", [&] {
            for (uint64_t t : {25, 35, 45, 55, 60, 70, 85})
                at(t), mark("q");
        });
        // Feeds items (waking p at once, or at the item's tick while p waits for another) and holds
        // the list.
        spawn(
            "feeder",
            [&] {
                at(5), state.items.push_back(25), counter_set(idle, 0), mark("feeds");
                at(12), state.held_until = 38, mark("holds");
                at(50), state.items.push_back(50), state.items.push_back(70), counter_set(idle, 0),
                    mark("feeds");
                at(62), state.items.push_back(85), counter_reset_to(idle, 85), mark("feeds");
            },
            3);
        run();
        std::stable_sort(trace.begin(), trace.end(),
                         [](const auto &x, const auto &y) { return x.second < y.second; });
        EXPECT_EQ(takes, 4);
        EXPECT_TRUE(state.items.empty());
        if (way == RUN) {
            expected = trace;
            EXPECT_EQ(idle_after_switch, 5); // at 0, 5, 25, 35 and 65
        } else {
            EXPECT_EQ(trace, expected);
        }
        if (way == PREVIEW) {
            EXPECT_EQ(idle_after_switch, 1); // the first pass
        }
        if (way == PASSES) {
            EXPECT_EQ(on_own_stack, 1);
        }
    }
}

// The body of a job that repeats a pass: run by the dispatcher (current_run_passes), or as the
// job's own loop of the same passes and waits.
[[noreturn]] void repeat_pass(bool by_dispatcher, counter_s *idle, uint64_t (*pass)(void *), void *argument)
{
    if (by_dispatcher) current_run_passes(idle, pass, argument, nullptr);
    job_s *self = tsim_active_job;
    for (;;) {
        uint64_t next = pass(argument);
        if (next == ~0ull) {
            counter_set(idle, 1);
            counter_sync_between_passes(idle);
        } else if (next == JOB_PASS_SYNC) {
            counter_sync(self->pass_wait_counter);
        } else if (next == JOB_PASS_WAIT) {
            self->pass_wait_value = counter_wait(self->pass_wait_counter, self->pass_wait_timeout);
        } else if (next == JOB_PASS_BLOCK) {
            current_block(self->pass_wait_queue, 0);
        } else {
            current_delay_to_tick_between_passes(next);
        }
    }
}

// Passes that end in the waits of counter_sync and counter_wait: the dispatcher runs them with the
// same waits (none on a counter at 0, a wait released by the counter, one ended by its time-out) at
// the same places among the other jobs' turns, and hands the answers of the timed waits on; only
// the first pass and those after a time-out (up to the job's next wait) run on its own stack.
TEST_F(DelayTest, PassesThatWaitOnCountersKeepTheirPlacesAndAnswers)
{
    struct Passes {
        Trace *trace;
        job_s *job;
        counter_s *gate, *flag;
        int count, on_own_stack;
    };
    static auto pass = [](void *a) -> uint64_t {
        Passes *p = static_cast<Passes *>(a);
        char probe;
        p->on_own_stack += &probe >= p->job->stack && &probe < p->job->stack + p->job->stack_size;
        int n = p->count++;
        std::string what = "p" + std::to_string(n);
        if (n == 2 || n == 3) what += job_pass_wait_result() ? " released" : " timed out";
        p->trace->emplace_back(what, tsim_now());
        switch (n) {
        case 0: return job_pass_sync(p->gate); // released at 10
        case 1: return job_pass_wait(p->flag, 15); // released at 20
        case 2: return job_pass_wait(p->flag, 15); // raised again at once: times out at 35
        case 3: return job_pass_sync(p->gate); // at 0 already: no wait
        case 4: return job_pass_wait(p->flag, 15); // still raised: ends at 50 ...
        case 5: return tsim_now() + 5; // ... where the pass answers a delay
        default: return ~0ull;
        }
    };
    Trace expected;
    for (bool by_dispatcher : {false, true}) {
        SCOPED_TRACE(by_dispatcher ? "run by the dispatcher" : "own loop");
        trace.clear();
        tsim->now = 0;
        counter_s *gate = counter("gate"), *flag = counter("flag"), *idle = counter("idle");
        counter_set(gate, 1);
        counter_set(flag, 1);
        Passes passes{&trace, nullptr, gate, flag, 0, 0};
        passes.job = spawn("p", [&passes, idle, by_dispatcher] {
            repeat_pass(by_dispatcher, idle, pass, &passes);
        });
        spawn("q", [this, gate, flag] {
            current_delay_to_tick(10), counter_set(gate, 0), mark("q");
            current_delay_to_tick(20), counter_set(flag, 0), mark("q"), counter_set(flag, 1);
            for (uint64_t t : {35, 50, 55}) current_delay_to_tick(t), mark("q");
        });
        run();
        EXPECT_EQ(passes.count, 7);
        if (!by_dispatcher) {
            expected = trace;
            EXPECT_EQ(trace, (Trace{{"p0", 0}, {"q", 10}, {"p1", 10}, {"q", 20}, {"p2 released", 20}, {"q", 35},
                                    {"p3 timed out", 35}, {"p4", 35}, {"q", 50}, {"p5", 50}, {"q", 55},
                                    {"p6", 55}}));
        } else {
            EXPECT_EQ(trace, expected);
            EXPECT_EQ(passes.on_own_stack, 4); // the first, and those up to the next wait after a time-out
        }
    }
}

// A pass that sets the stop word: the run ends, and the next one finishes the delay the pass asked
// for before any other turn, as the job's own loop would; also when the stop comes in the first
// pass, which runs on the job's own stack.
TEST_F(DelayTest, PassesRunByTheDispatcherStopAndResumeAsTheJobWould)
{
    struct Passes {
        Trace *trace;
        uint32_t *stop;
        int count, stop_at;
    };
    static auto pass = [](void *a) -> uint64_t {
        Passes *p = static_cast<Passes *>(a);
        p->trace->emplace_back("p", tsim_now());
        if (++p->count == p->stop_at) *p->stop = 1;
        return p->count < 5 ? tsim_now() + 10 : ~0ull;
    };
    for (int stop_at : {1, 3}) {
        Trace expected[2];
        for (bool by_dispatcher : {false, true}) {
            SCOPED_TRACE(std::string(by_dispatcher ? "run by the dispatcher" : "own loop") + ", stop in pass " +
                         std::to_string(stop_at));
            trace.clear();
            tsim->now = 0;
            Passes passes{&trace, &stop, 0, stop_at};
            counter_s *idle = counter("idle");
            job_s *p = spawn("p", [&passes, idle, by_dispatcher] {
                repeat_pass(by_dispatcher, idle, pass, &passes);
            });
            job_s *q = spawn("q", [this] {
                for (uint64_t t : {20, 30, 40}) current_delay_to_tick(t), mark("q");
            });
            run();
            Trace first = trace;
            stop = 0;
            trace.clear();
            run();
            EXPECT_EQ(passes.count, 5);
            if (!by_dispatcher) {
                expected[0] = first;
                expected[1] = trace;
            } else {
                EXPECT_EQ(first, expected[0]);
                EXPECT_EQ(trace, expected[1]);
            }
            job_free(p);
            job_free(q);
        }
        EXPECT_EQ(expected[0].size(), stop_at == 1 ? 1u : 4u);
    }
}

// A pass that may block hands its turn to the job's own stack before it does anything: every other
// job keeps its turns, and the passes come at the same ticks in the same order as in the job's own
// loop; only those passes run on the job's stack (and the first).
TEST_F(DelayTest, APassThatMayBlockGoesOnOnTheJobsOwnStack)
{
    struct Passes {
        Trace *trace;
        job_s *job;
        int count, on_own_stack;
    };
    static auto pass = [](void *a) -> uint64_t {
        Passes *p = static_cast<Passes *>(a);
        bool blocks = p->count % 3 == 2;
        if (blocks && job_pass_on_dispatcher()) return JOB_PASS_OWN_STACK;
        char probe;
        p->on_own_stack += &probe >= p->job->stack && &probe < p->job->stack + p->job->stack_size;
        p->count++;
        p->trace->emplace_back("p", tsim_now());
        if (blocks) {
            current_delay_ticks(3);
            p->trace->emplace_back("p blocked", tsim_now());
        }
        return p->count < 7 ? tsim_now() + 10 : ~0ull;
    };
    Trace expected;
    for (bool by_dispatcher : {false, true}) {
        SCOPED_TRACE(by_dispatcher ? "run by the dispatcher" : "own loop");
        trace.clear();
        tsim->now = 0;
        Passes passes{&trace, nullptr, 0, 0};
        counter_s *idle = counter("idle");
        passes.job = spawn("p", [&passes, idle, by_dispatcher] {
            repeat_pass(by_dispatcher, idle, pass, &passes);
        });
        spawn("q", [this] {
            for (uint64_t t = 5; t < 90; t += 7) current_delay_to_tick(t), mark("q");
        });
        run();
        EXPECT_EQ(passes.count, 7);
        if (!by_dispatcher) {
            expected = trace;
        } else {
            EXPECT_EQ(trace, expected);
            EXPECT_EQ(passes.on_own_stack, 3); // the first pass, and the two that block
        }
    }
}

// A pass that syncs on a tag counter step by step (tagcount_sync_step) waits as tagcount_sync
// does: behind the counter's other waiter, for a pending release, or until a release wakes it; the
// passes and the other jobs keep their turns, and passes after the first run off the job's stack.
TEST_F(DelayTest, APassSyncsOnATagCounterAsTheJobWould)
{
    struct Passes {
        Trace *trace;
        tagcount_s *credits;
        bool by_dispatcher;
        uint8_t entered;
        int count;
        int waits[3]; // behind the other waiter, for a pending release, until a release wakes it
    };
    static auto pass = [](void *a) -> uint64_t {
        Passes *p = static_cast<Passes *>(a);
        if (p->by_dispatcher) {
            if (uint64_t wait = tagcount_sync_step(p->credits, 3, &p->entered)) {
                p->waits[wait == JOB_PASS_BLOCK ? 0 : wait == JOB_PASS_SYNC ? 2 : 1]++;
                return wait;
            }
        } else {
            tagcount_sync(p->credits, 3);
        }
        p->trace->emplace_back("p", tsim_now());
        EXPECT_EQ(tagcount_try(p->credits, 3), 3u); // r gives them back
        return ++p->count < 8 ? tsim_now() + 1 : ~0ull;
    };
    Trace expected;
    for (bool by_dispatcher : {false, true}) {
        SCOPED_TRACE(by_dispatcher ? "run by the dispatcher" : "own loop");
        trace.clear();
        tsim->now = 0;
        tagcount_s *credits = tagcount("credits", 3);
        counter_s *idle = counter("idle");
        Passes passes{&trace, credits, by_dispatcher, 0, 0, {0, 0, 0}};
        spawn("p", [&passes, idle, by_dispatcher] { repeat_pass(by_dispatcher, idle, pass, &passes); });
        spawn(
            "q",
            [this, credits] { // at 30, takes 2
                current_delay_to_tick(30);
                tagcount_sync(credits, 2);
                mark("q");
                tagcount_try(credits, 2);
            },
            3);
        spawn(
            "r",
            [this, credits] { // gives credits back: at once, or as releases due later
                struct Give {
                    uint64_t at, n, delay;
                } gives[] = {{10, 3, 0}, {20, 3, 0}, {30, 3, 0}, {40, 3, 0}, {50, 3, 0},
                             {52, 2, 6}, {53, 1, 0}, {70, 3, 0}, {80, 3, 0}, {90, 3, 0}};
                for (const Give &g : gives) {
                    current_delay_to_tick(g.at);
                    if (g.delay)
                        tagcount_release(credits, (uint32_t)g.n, g.delay);
                    else
                        tagcount_release_immd(credits, (uint32_t)g.n);
                    mark("r");
                }
            },
            5);
        run();
        EXPECT_EQ(passes.count, 8);
        if (!by_dispatcher) {
            expected = trace;
        } else {
            EXPECT_EQ(trace, expected);
            for (int kind = 0; kind < 3; kind++) EXPECT_GT(passes.waits[kind], 0) << kind;
        }
    }
}

// The dispatcher runs a pass on the stack it is on only while that has room: a turn due while a
// job with a small stack dispatches from deep in it goes to the pass job's own stack.
TEST_F(DelayTest, PassesGoToTheirOwnStackWhenTheDispatchersStackIsLow)
{
    struct Passes {
        job_s *job;
        int count, on_own_stack;
    };
    static auto pass = [](void *a) -> uint64_t {
        Passes *p = static_cast<Passes *>(a);
        char probe;
        p->on_own_stack += &probe >= p->job->stack && &probe < p->job->stack + p->job->stack_size;
        return ++p->count < 4 ? tsim_now() + 10 : ~0ull;
    };
    // Waits with most of its 24 KB stack in use.
    static auto deep = [](void *) {
        volatile char fill[14 * 1024];
        fill[0] = 1;
        fill[sizeof fill - 1] = 1;
        for (uint64_t t : {5, 15, 25, 35}) current_delay_to_tick(t);
        (void)fill[0];
    };
    Passes passes{nullptr, 0, 0};
    counter_s *idle = counter("idle");
    passes.job = spawn("p", [&passes, idle] { repeat_pass(true, idle, pass, &passes); });
    ASSERT_NE(job_new_stack(tsim, "deep", deep, nullptr, 24 * 1024), nullptr);
    run();
    EXPECT_EQ(passes.count, 4);
    // The first pass, and the three that came due while "deep" waited at 5, 15 and 25.
    EXPECT_EQ(passes.on_own_stack, 4);
}

// A pass may not block: it runs on the dispatcher's stack, so a wait there ends the process with
// the job's name.
TEST_F(DelayTest, APassThatDelaysEndsTheProcess)
{
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            spawn("blocker", [] {
                current_run_passes(
                    nullptr,
                    [](void *) -> uint64_t {
                        current_delay_ticks(5);
                        return tsim_now() + 10;
                    },
                    nullptr, nullptr);
            });
            spawn("other", [] {
                for (;;) current_delay_ticks(3);
            });
            run();
        },
        "job 'blocker' blocked or delayed within a pass");
}

} // namespace
