// Worker host threads of the parallel mode: the host-thread count of "pturbo_threads", one
// dispatch that serves every host thread's new list on that host thread, pending tasks back on the
// new list for the next dispatch, parking, and ending the workers.
#include <gtest/gtest.h>
#include <sched.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "translator/ptask.h"
#include "translator/pturbo_data.h"
#include "translator/pturbo_workers.h"

namespace
{

std::atomic<int> served{0};
int32_t served_by[16];

// Records the serving host thread; a task with a key of 1 uses up its budget once and waits on
// this host thread's pending list.
void serve(ptask_s *task)
{
    served++;
    served_by[task->stack_constant] = pturbo_thread_id;
    if (task->key == 1) {
        task->key = 0;
        ptask_queue_add_tail_safe(&pturbo_data.pending_list[pturbo_thread_id], task);
        return;
    }
    ptask_queue_add_tail_safe(&pturbo_data.finished_list[pturbo_thread_id], task);
}

// The ids of the process's threads.
std::set<int> process_threads()
{
    std::set<int> ids;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') ids.insert(atoi(entry->d_name));
        closedir(dir);
    }
    return ids;
}

// Whether thread `id` of the process sleeps in the kernel (state S), as a waiter does once its
// spin and yields are over; a spinning or yielding thread shows R.
bool asleep(int id)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

// Waits until every thread of `ids` sleeps; whether they all did before the deadline.
bool all_fall_asleep(const std::set<int> &ids)
{
    return test_deadline::wait_until(
        [&] {
            for (int id : ids)
                if (!asleep(id)) return false;
            return true;
        },
        std::chrono::milliseconds(1));
}

// Starts `workers` workers; the ids of their threads. A thread started and ended first brings up
// whatever helper thread a runtime starts with the first new thread (the thread checker's), so
// that only the workers are new.
std::set<int> start_workers(int32_t workers)
{
    std::thread([] {}).join();
    const std::set<int> before = process_threads();
    pturbo_start_workers(workers);
    std::set<int> started;
    for (int id : process_threads())
        if (!before.count(id)) started.insert(id);
    return started;
}

TEST(PturboWorkers, HostThreadsOfTheWorkerCount)
{
    const struct {
        int32_t workers, host_threads;
    } cases[] = {{0, 1}, {3, 4}, {62, 63}, {63, 64}, {99, 64}, {-1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(pturbo_host_threads_for(c.workers), c.host_threads) << c.workers;
}

TEST(PturboWorkers, ADispatchServesEveryListOnItsHostThread)
{
    void (*saved)(ptask_s *) = pturbo_serve;
    pturbo_serve = serve;
    pturbo_start_workers(3);
    ASSERT_EQ(total_pturbo_threads, 4);
    EXPECT_EQ(pturbo_data.workers_started, 3);

    std::vector<ptask_s> tasks(8);
    std::vector<int32_t> placed(tasks.size());
    for (size_t i = 0; i < tasks.size(); i++) {
        tasks[i].stack_constant = (int32_t)i; // the task's number for the record
        tasks[i].key = i == 5 ? 1 : 0;
        placed[i] = ptask_distribute(pturbo_data.new_list, total_pturbo_threads, &tasks[i]);
    }
    pturbo_release_workers();
    EXPECT_EQ(served, 8);
    for (size_t i = 0; i < tasks.size(); i++)
        EXPECT_EQ(served_by[i], placed[i]) << "task " << i;
    int finished = 0;
    for (int h = 0; h < total_pturbo_threads; h++)
        finished += pturbo_data.finished_list[h].count;
    EXPECT_EQ(finished, 7);
    EXPECT_EQ(pturbo_data.new_list[placed[5]].head, &tasks[5]) << "back on its new list";

    // Parked workers serve nothing; unparked, the next dispatch serves the waiting task.
    pturbo_park_workers();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pturbo_unpark_workers();
    pturbo_release_workers();
    EXPECT_EQ(served, 9);
    EXPECT_EQ(pturbo_data.new_list[placed[5]].count, 0);

    pturbo_end_workers();
    EXPECT_EQ(pturbo_data.workers_started, 0);
    EXPECT_EQ(total_pturbo_threads, 1);
    for (int h = 0; h < 4; h++)
        while (ptask_queue_remove_head_safe(&pturbo_data.finished_list[h])) {
        }
    pturbo_serve = saved;
}

// Workers that have gone to sleep between dispatches (a pause longer than their spin, until the
// kernel shows each of them asleep), and workers that outnumber the host processors (the process
// kept to one), are woken for every dispatch and serve their tasks; the simulating thread is woken
// by their reports. A lost wake-up would hang.
TEST(PturboWorkers, SleepingWorkersServeEveryDispatch)
{
    void (*saved)(ptask_s *) = pturbo_serve;
    pturbo_serve = serve;
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    for (bool kept_to_one : {false, true}) {
        if (kept_to_one) {
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        }
        served = 0;
        const std::set<int> workers = start_workers(3);
        ASSERT_EQ(total_pturbo_threads, 4);
        ASSERT_EQ(workers.size(), 3u);
        std::vector<ptask_s> tasks(4);
        constexpr int DISPATCHES = 50;
        int slept_before = 0;
        for (int d = 0; d < DISPATCHES; d++) {
            if (d % 10 == 0) slept_before += all_fall_asleep(workers);
            for (size_t i = 0; i < tasks.size(); i++) {
                tasks[i] = ptask_s{};
                tasks[i].stack_constant = (int32_t)i;
                ptask_distribute(pturbo_data.new_list, total_pturbo_threads, &tasks[i]);
            }
            pturbo_release_workers();
            for (int h = 0; h < total_pturbo_threads; h++)
                while (ptask_queue_remove_head_safe(&pturbo_data.finished_list[h])) {
                }
        }
        EXPECT_EQ(slept_before, DISPATCHES / 10) << "dispatches after every worker had gone to sleep";
        EXPECT_EQ(served, DISPATCHES * 4) << (kept_to_one ? "one host processor" : "every processor");
        for (size_t i = 0; i < tasks.size(); i++)
            EXPECT_EQ(served_by[i], (int32_t)i) << "task " << i << " on its own host thread";
        pturbo_end_workers();
        EXPECT_EQ(pturbo_data.workers_started, 0);
        if (kept_to_one) {
            ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        }
    }
    pturbo_serve = saved;
}

// The simulating thread's job may park the workers on one host thread and unpark them on another
// (its job contexts move between host threads): parking holds nothing that the parking thread must
// release. Parked workers sleep, serve nothing, and serve again once unparked. Under the thread
// checker, a lock taken by the one thread and released by the other is reported.
TEST(PturboWorkers, ParkedOnOneThreadUnparkedOnAnother)
{
    void (*saved)(ptask_s *) = pturbo_serve;
    pturbo_serve = serve;
    served = 0;
    const std::set<int> workers = start_workers(2);
    ASSERT_EQ(workers.size(), 2u);
    std::thread([] { pturbo_park_workers(); }).join();
    EXPECT_EQ(pturbo_data.parked, 1);
    EXPECT_TRUE(all_fall_asleep(workers)) << "parked workers sleep";
    EXPECT_EQ(served, 0);
    std::thread([] { pturbo_unpark_workers(); }).join();
    std::vector<ptask_s> tasks(3);
    std::vector<int32_t> placed(tasks.size());
    for (size_t i = 0; i < tasks.size(); i++) {
        tasks[i].stack_constant = (int32_t)i;
        placed[i] = ptask_distribute(pturbo_data.new_list, total_pturbo_threads, &tasks[i]);
    }
    pturbo_release_workers();
    EXPECT_EQ(served, 3);
    for (size_t i = 0; i < tasks.size(); i++)
        EXPECT_EQ(served_by[i], placed[i]) << "task " << i;
    // Parked again on another thread, they end from this one.
    std::thread([] { pturbo_park_workers(); }).join();
    pturbo_end_workers();
    EXPECT_EQ(pturbo_data.workers_started, 0);
    for (int h = 0; h < 3; h++)
        while (ptask_queue_remove_head_safe(&pturbo_data.finished_list[h])) {
        }
    pturbo_serve = saved;
}

// A dispatch whose tasks are all on the simulating thread's list serves them there and leaves the
// workers asleep: no new generation, no worker woken to report nothing done.
TEST(PturboWorkers, ADispatchOfTheSimulatingThreadsTasksLeavesTheWorkersAsleep)
{
    void (*saved)(ptask_s *) = pturbo_serve;
    pturbo_serve = serve;
    served = 0;
    const std::set<int> workers = start_workers(3);
    ASSERT_EQ(workers.size(), 3u);
    ASSERT_TRUE(all_fall_asleep(workers));
    const uint64_t generation = pturbo_data.generation;
    ptask_s tasks[2] = {};
    for (int i = 0; i < 2; i++) {
        tasks[i].stack_constant = 10 + i;
        served_by[10 + i] = -1;
        ptask_queue_add_tail_safe(&pturbo_data.new_list[0], &tasks[i]);
    }
    pturbo_release_workers();
    EXPECT_EQ(served, 2);
    EXPECT_EQ(served_by[10], 0);
    EXPECT_EQ(served_by[11], 0);
    EXPECT_EQ(pturbo_data.generation, generation) << "the workers were released";
    for (int id : workers)
        EXPECT_TRUE(asleep(id)) << "worker thread " << id;
    // A task on a worker's list releases them again.
    ptask_s other{};
    other.stack_constant = 12;
    ptask_queue_add_tail_safe(&pturbo_data.new_list[2], &other);
    pturbo_release_workers();
    EXPECT_EQ(served, 3);
    EXPECT_EQ(served_by[12], 2);
    EXPECT_EQ(pturbo_data.generation, generation + 1);
    pturbo_end_workers();
    for (int h = 0; h < 4; h++)
        while (ptask_queue_remove_head_safe(&pturbo_data.finished_list[h])) {
        }
    pturbo_serve = saved;
}

TEST(PturboWorkers, ParkedWorkersEnd)
{
    pturbo_start_workers(2);
    pturbo_park_workers();
    pturbo_end_workers();
    EXPECT_EQ(pturbo_data.workers_started, 0);
    EXPECT_EQ(pturbo_data.parked, 0);
}

} // namespace
