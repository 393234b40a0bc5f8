// Versioned values, wall-clock alarms, region spaces and the queue and stack dumps.
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/alarm.h"
#include "kernel/aval.h"
#include "kernel/queue_dump.h"
#include "kernel/storage.h"
#include "kernel_fixture.h"
#include "support/deadline.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"

namespace
{

// Checks several kernel services against exact ticks, addresses and printed text. Tests that need
// jobs take a fresh kernel from the fixture, spawn lambdas that record marks, let run() carry
// simulated time forward and then compare the trace. The region space and stack dump tests need no
// kernel and work on local arrays, so expected addresses can be computed from the array start.
// Reports are read through a SinkCapture, which has to exist before the call that prints. The
// helper here wraps a message in the fixed text that surrounds kernel errors.
std::string kernel_error(const std::string &text)
{
    return "jobs : ERROR : jobs : " + text + "jobs : \n";
}

using KernelExtrasTest = KernelTest;

TEST_F(KernelExtrasTest, AvalServesReadersWaitingForTheVersionThatIsSet)
{
    aval_s *av = aval_new(tsim, sizeof(uint64_t));
    ASSERT_NE(av, nullptr);
    counter_s *done = counter("done");
    // These are the targets of the registered reads. A later aval_set writes into them, so they
    // live outside the job body and outlast both jobs.
    uint64_t early = 0, late = 0, now_value = 0;
    spawn("reader", [&] {
        EXPECT_EQ(aval_get(av, 2, &early, done), 0); // not there yet: registered
        EXPECT_EQ(aval_get(av, 3, &late, nullptr), 0);
        // Only the read of version 2 was given the counter, so one read is outstanding although
        // two are registered.
        EXPECT_EQ(counter_get(done), 1);
        counter_sync(done);
        mark("version 2 arrived");
        EXPECT_EQ(aval_get(av, 2, &now_value, nullptr), 1);
    });
    spawn("writer", [&] {
        current_delay_ticks(4);
        uint64_t one = 111, two = 222;
        aval_set(av, 1, &one); // nobody waits for version 1
        EXPECT_EQ(aval_mine(av, 1), 1);
        current_delay_ticks(4);
        aval_set(av, 2, &two);
    });
    run();
    // The writer delays 4 ticks twice, so version 2 is set at 4 + 4 = 8 and that releases the
    // reader.
    EXPECT_EQ(trace, (Trace{{"version 2 arrived", 8}}));
    EXPECT_EQ(early, 222u);
    EXPECT_EQ(now_value, 222u);
    EXPECT_EQ(late, 0u);
    // Version 1 was held at tick 4; setting version 2 replaced it.
    EXPECT_EQ(aval_mine(av, 1), 0);
    SinkCapture out;
    aval_free(av); // the reader of version 3 is still registered
    EXPECT_EQ(out.text(), kernel_error("aval has readers"));

    // Values above 64 bytes take their own block.
    aval_s big;
    ASSERT_EQ(aval_init(&big, tsim, 200), 1);
    char data[200];
    memset(data, 0x5A, sizeof data);
    aval_set(&big, 9, data);
    char copy[200] = {};
    EXPECT_EQ(aval_get(&big, 9, copy, nullptr), 1);
    EXPECT_EQ(memcmp(copy, data, sizeof data), 0);
    aval_cleanup(&big);
}

// The alarm callback is a lambda without captures, passed as a plain function pointer with a null
// argument, so it counts in a variable at namespace scope.
int alarm_calls = 0;

TEST_F(KernelExtrasTest, AlarmsRunTheirJobAtTheNextDispatchAfterTheHostTimerExpires)
{
    // A null first argument makes sigaltstack a pure query. The state is taken before the alarm
    // exists, to compare with the state afterwards.
    stack_t before;
    ASSERT_EQ(sigaltstack(nullptr, &before), 0);
    alarm_calls = 0;
    alarm_s *alarm = alarm_new(
        tsim, 2000, 1, [](alarm_s *, void *) { alarm_calls++; }, nullptr);
    ASSERT_NE(alarm, nullptr);
    struct sigaction action;
    sigaction(SIGALRM, nullptr, &action);
    // SA_ONSTACK makes the handler run on the alternate signal stack, not on the stack of
    // whichever job the signal interrupts.
    EXPECT_NE(action.sa_flags & SA_ONSTACK, 0);
    stack_t after;
    sigaltstack(nullptr, &after);
    // Without an earlier alternate stack there is nothing to preserve, so the comparison is made
    // only if one was enabled.
    if (!(before.ss_flags & SS_DISABLE)) {
        EXPECT_EQ(after.ss_sp, before.ss_sp); // the fault stack stays
    }

    int expiries = 0;
    spawn("watcher", [&] {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        // Waiting on the timer counter dispatches, so the fired alarm's job gets to run.
        while (expiries < 2) {
            // The 1000 ticks are simulated time while the alarm follows host time. A wait that
            // times out therefore just goes round again until the signal has arrived.
            if (counter_wait(&alarm->timer, 1000) == 1) {
                expiries++;
                mark("expiry");
                current_delay_ticks(1); // let the alarm job set its counter back
            }
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Only whole seconds are compared, so the loop ends at the first pass where their
            // difference exceeds the limit. Without this exit an alarm that stays silent would
            // keep the loop running.
            if (now.tv_sec - start.tv_sec > test_deadline::LIMIT.count()) break; // a fault's deadline
        }
    });
    run();
    EXPECT_EQ(expiries, 2);
    // The host timer runs on independently of the watcher, so more than two calls are possible and
    // the check is a lower bound.
    EXPECT_GE(alarm_calls, 2);
    alarm_free(alarm);
    itimerval timer;
    getitimer(ITIMER_REAL, &timer);
    // The OR of seconds and microseconds is zero only if both are zero, which is how getitimer
    // shows a disarmed timer.
    EXPECT_EQ(timer.it_value.tv_sec | timer.it_value.tv_usec, 0); // the last alarm disarmed the timer
}

// Freeing a kernel must cancel an alarm that is still pending on it. The alarm structure belongs
// to the test, so its active field can still be read after the kernel is gone.
TEST_F(KernelExtrasTest, AlarmsOfAKernelAreCancelledAtItsCleanup)
{
    tsim_s *other = tsim_new("other");
    alarm_s alarm;
    ASSERT_EQ(alarm_init(&alarm, other, 1000000, 0, nullptr, nullptr), 1);
    tsim_free(other);
    EXPECT_EQ(alarm.active, 0);
    itimerval timer;
    getitimer(ITIMER_REAL, &timer);
    EXPECT_EQ(timer.it_value.tv_sec | timer.it_value.tv_usec, 0);
}

TEST(RegionSpace, BlocksAreCarvedFirstFitSplitAndMerged)
{
    {
        SinkCapture out;
        char tiny[16];
        EXPECT_EQ(space_new(tiny, sizeof tiny), nullptr);
        EXPECT_EQ(out.text(), kernel_error("16 is too small, need at least 24"));
    }
    // 24 bytes go to the space's own header and 4 * 48 = 192 are left for blocks. Blocks are cut
    // in steps of 8 bytes, hence the alignment.
    alignas(8) char area[24 + 4 * 48];
    space_s *space = space_new(area, sizeof area);
    ASSERT_NE(space, nullptr);
    // The 192 bytes form one free block, and its 32-byte header does not count as available: 192 -
    // 32 = 160.
    EXPECT_EQ(space_available(space), 4 * 48u - 32);
    char *a = static_cast<char *>(space_get(space, 0, __FILE__, __LINE__));  // 32 + 8
    char *b = static_cast<char *>(space_get(space, 13, __FILE__, __LINE__)); // 32 + 16
    char *c = static_cast<char *>(space_get(space, 16, __FILE__, __LINE__));
    ASSERT_TRUE(a && b && c);
    // Requests are rounded up to a multiple of 8 with a minimum of 8, so 0 becomes 8 and 13
    // becomes 16. Each block starts right after the previous one, and the caller's pointer lies 32
    // bytes into it.
    EXPECT_EQ(a, area + 24 + 32);
    EXPECT_EQ(b, a + 8 + 32);
    EXPECT_EQ(c, b + 16 + 32);
    // 192 - 40 - 48 - 48 = 56 bytes are left: one block of 24.
    EXPECT_EQ(space_available(space), 24u);
    char *d = static_cast<char *>(space_get(space, 20, __FILE__, __LINE__)); // 24: 0 would remain
    EXPECT_EQ(d, c + 16 + 32);
    EXPECT_EQ(space_available(space), 0u);
    {
        SinkCapture out;
        EXPECT_EQ(space_get(space, 1, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(out.text(), kernel_error("can't allocate 1 bytes from region space"));
    }
    // a and b are neighbours: freed, they merge into one block of 8 + 32 + 16.
    space_put(a);
    space_put(b);
    char *merged = static_cast<char *>(space_get(space, 56, __FILE__, __LINE__));
    // The header of b becomes part of the payload: 8 + 32 + 16 = 56 bytes, starting at the old
    // address of a.
    EXPECT_EQ(merged, a);
    // A block put twice is reported and listed once.
    space_put(c);
    {
        SinkCapture out;
        space_put(c);
        EXPECT_EQ(out.text(), "jobs : put, avail = 16\n");
    }
    EXPECT_EQ(space_get(space, 16, __FILE__, __LINE__), c);
    // Everything else is in use, so a second success here would mean that c had been listed twice.
    EXPECT_EQ(space_get(space, 16, __FILE__, __LINE__), nullptr);
    space_cleanup(space);
    space_free(space);

    // Pools and buffers work over a region space as over the default one.
    alignas(8) char pool_area[512];
    space_s *pool_space = space_new(pool_area, sizeof pool_area);
    heap_s pool;
    heap_init(&pool, pool_space, 24);
    void *element = heap_get(&pool);
    ASSERT_NE(element, nullptr);
    EXPECT_GT(static_cast<char *>(element), pool_area);
    EXPECT_LT(static_cast<char *>(element), pool_area + sizeof pool_area);
    heap_put(&pool, element);
    // The pool kept the element for reuse; the cleanup hands it back to the space, which makes it
    // count as available again.
    heap_cleanup(&pool);
    // Two free blocks again; they merge only when an allocation needs the room.
    EXPECT_EQ(space_available(pool_space), 512u - 24 - 2 * 32);
    // 456 bytes is the whole area less one space header and one block header. It fits only after
    // the two free blocks have become one.
    EXPECT_NE(space_get(pool_space, 512 - 24 - 32, __FILE__, __LINE__), nullptr);
}

TEST_F(KernelExtrasTest, QueuesAreWalkedAndDumped)
{
    // The gate starts closed, so both jobs stay blocked in its queue when run() returns.
    gate_s *gate = gate_new(tsim, 0);
    job_s *w1 = spawn("w1", [&] { gate_enter(gate); });
    spawn("w2", [&] { gate_enter(gate); });
    run();
    EXPECT_EQ(jobq_waiting_count(&gate->queue), 2);
    std::vector<std::string> names;
    auto collect = [](proxy_s *proxy, void *argument) {
        static_cast<std::vector<std::string> *>(argument)->push_back(proxy->job ? proxy->job->name : "?");
        return 0;
    };
    // A callback result of 0 continues the walk, and a walk that reaches the end returns null. The
    // next check stops at the first entry with 1 and gets that entry back.
    EXPECT_EQ(gate_waiting_iterator(gate, collect, &names), nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(jobq_iterator(
                  &gate->queue, [](proxy_s *, void *) { return 1; }, nullptr),
              &w1->proxy);

    SinkCapture out;
    jobq_dump(&gate->queue, "waiting at the gate");
    // A proxy without a job takes another path in the dump: it prints as JobProxy, with an empty
    // queue name and state 7 shown as unknown.
    proxy_s service = {};
    service.state = 7;
    service.tick = 12;
    proxy_dump(&service);
    stats_dump();
    std::vector<std::string> lines = out.lines();
    // One title, two jobs and one proxy make four lines, so stats_dump adds none here.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "jobs : waiting at the gate");
    // Job number, stack address and stack size differ between runs, so they are matched by
    // pattern.
    EXPECT_TRUE(text_matches(lines[1], "jobs :    #[0-9]+ \\[w1\\]\\[blocked\\], que = \\[gate "
                                       "queue\\], at = 0t, stack = [0-9a-f]+, stack_size = 0x[0-9A-F]+"))
        << lines[1];
    EXPECT_EQ(lines[3], "jobs :   JobProxy [*** unknown ***], que = [], at = 12t");
    gate_free(gate);
}

TEST(StackDump, WordsAreListedFourBytesAtATime)
{
    alignas(8) uint32_t words[3] = {0x11223344, 0, 0xCAFE};
    SinkCapture out;
    // The second address is exclusive: &words[3] is one past the end, and three words plus the
    // heading give four lines.
    printstack("area", &words[0], &words[3]);
    std::vector<std::string> lines = out.lines();
    ASSERT_EQ(lines.size(), 4u);
    char expected[128];
    snprintf(expected, sizeof expected, "jobs : area top: %p, bottom: %p", (void *)&words[0],
             (void *)&words[3]);
    EXPECT_EQ(lines[0], expected);
    snprintf(expected, sizeof expected, "jobs :    %p:  0x000000000011223344", (void *)&words[0]);
    EXPECT_EQ(lines[1], expected);
    // A zero word is printed as a null pointer, which glibc writes as (nil).
    snprintf(expected, sizeof expected, "jobs :    %p:                 (nil)", (void *)&words[1]);
    EXPECT_EQ(lines[2], expected);

    SinkCapture pair;
    // The ranges are listed side by side, one word of each per row. Two words each give two rows
    // below the heading, and the first row pairs words[0] with words[1].
    printstacks("one", &words[0], &words[2], "two", &words[1], &words[3]);
    lines = pair.lines();
    ASSERT_EQ(lines.size(), 3u);
    snprintf(expected, sizeof expected, "jobs :    0x%p:  0x0x11223344   0x%p:  0x(nil)", (void *)&words[0],
             (void *)&words[1]);
    EXPECT_EQ(lines[1], expected);
}

} // namespace
