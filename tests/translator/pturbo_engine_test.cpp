// The parallel mode's engine: stop requests (a task is marked once and its next service finishes
// it, unmarked tasks wait; no stop of all tasks from inside a task), the budget of a service under a
// stop-after count (translated code run by the task's coroutine), and the controller's run-to ticks
// (a long gap covered in quanta, a task waiting for time released when its tick is reached).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/job.h"
#include "kernel/tsim.h"
#include "memory/reservations.h"
#include "support/sink_capture.h"
#include "translator/page_rig.h"
#include "translator/ptask.h"
#include "translator/pturbo_data.h"
#include "translator/pturbo_engine.h"
#include "translator/pturbo_locks.h"
#include "translator/pturbo_stats.h"
#include "translator/pturbo_workers.h"

namespace
{

constexpr uint32_t addi(int rt, int ra, int16_t si)
{
    return 14u << 26 | (uint32_t)rt << 21 | (uint32_t)ra << 16 | (uint16_t)si;
}

// Empties every list and table of the shared block the tests touch.
void reset_block(void)
{
    pturbo_data_s &d = pturbo_data;
    pturbo_data_init_once();
    for (int h = 0; h < PTURBO_MAX_HOST_THREADS; h++) {
        ptask_qheader_init(&d.new_list[h]);
        ptask_qheader_init(&d.pending_list[h]);
        ptask_qheader_init(&d.finished_list[h]);
    }
    ptask_qheader_init(&d.time_sync_queue);
    for (ptask_s *&entry : d.active)
        entry = nullptr;
    d.active_count = 0;
    d.stop_requests = 0;
    d.stop_all = 0;
    d.quiesce = 0;
    d.ticks_per_cycle = 1;
    pturbo_stats = {};
}

class PturboEngine : public PageRig
{
  public:
    PturboEngine()
    {
        reset_block();
        saved_serve_ = pturbo_serve;
        r.m.machine->mode = MODE_PTURBO;
        r.m.machine->turbo_minimum = 1; // as while the workers exist
        ptask_body = do_pturbo_go_internal;
    }
    ~PturboEngine() override
    {
        reset_block();
        pturbo_serve = saved_serve_;
        ptask_body = nullptr;
        t->turbo.in_pturbo = 0;
        t->turbo.ptask = nullptr;
        t->turbo.active = 0;
        run_to_tick = 0;
    }

    // A task of the thread made as pturbo_go makes it, at start tick 0.
    ptask_s *task_of(ThreadState *thread, ptask_s *task)
    {
        task->thread = thread;
        thread->turbo.ptask = task;
        thread->turbo.in_pturbo = 1;
        thread->turbo.pturbo_done = 0;
        thread->turbo.pc = thread->PC.value;
        task->start_tick = 0;
        pturbo_add_active_ptask(task);
        pturbo_data.active_count++;
        return task;
    }

    void (*saved_serve_)(ptask_s *);
};

TEST_F(PturboEngine, AStopRequestMarksATaskOnceAndItsNextServiceFinishesIt)
{
    auto other = std::make_unique<ThreadState>();
    other->x_threadState = CPU_RUNNING;
    ptask_s marked{}, waiting{};
    task_of(t, &marked);
    task_of(other.get(), &waiting);
    t->PC.value = pc_of(3);
    t->turbo.pc = pc_of(3);

    pturbo_zap_thread(t, "test");
    pturbo_zap_thread(t, "test");
    EXPECT_EQ(marked.stop, 1);
    EXPECT_EQ(pturbo_data.stop_requests, 1) << "marked once";

    service_ptask(&marked);
    service_ptask(&waiting);
    EXPECT_EQ(pturbo_data.finished_list[0].head, &marked);
    EXPECT_EQ(t->turbo.reason, EXIT_PTURBO_UNSAFE);
    EXPECT_EQ(t->PC.value, pc_of(3)) << "a task stopped before it ran keeps its PC";
    EXPECT_EQ(pturbo_data.pending_list[0].head, &waiting) << "an unmarked task waits";
    EXPECT_EQ(pturbo_data.finished_list[0].count, 1);
}

TEST_F(PturboEngine, NoTaskStopsEveryTaskOrAnotherThread)
{
    pturbo_data.started = 1;
    pturbo_execution_mode = 1;
    pturbo_executing_T = t;
    auto other = std::make_unique<ThreadState>();
    const uint64_t generation = pturbo_data.generation;
    const struct {
        const char *expected;
        void (*call)(ThreadState *self, ThreadState *other);
    } cases[] = {
        {"pturbo_zap_all_threads_now: Called from within a ptask for reason: inside",
         [](ThreadState *, ThreadState *) { pturbo_zap_all_threads_now("inside"); }},
        {"pturbo_zap_thread: Called for T != pturbo_executing_T. Reason: ScheduleException",
         [](ThreadState *, ThreadState *o) { pturbo_zap_thread(o, "ScheduleException"); }},
        {"pturbo_zap_thread: Call for self, but for Reason: Memory Trigger",
         [](ThreadState *self, ThreadState *) { pturbo_zap_thread(self, "Memory Trigger"); }},
        {"", [](ThreadState *self, ThreadState *) { pturbo_zap_thread(self, "ScheduleException"); }},
    };
    for (const auto &c : cases) {
        SinkCapture capture;
        c.call(t, other.get());
        if (*c.expected)
            EXPECT_NE(capture.text().find(c.expected), std::string::npos) << capture.text();
        else
            EXPECT_EQ(capture.text(), "");
        Start_The_Simulation();
    }
    EXPECT_EQ(pturbo_data.generation, generation) << "no nested dispatch";
    EXPECT_EQ(pturbo_data.stop_all, 0);
    EXPECT_EQ(pturbo_data.stop_requests, 0);
    pturbo_execution_mode = 0;
    pturbo_executing_T = nullptr;
    pturbo_data.started = 0;
}

TEST_F(PturboEngine, AStopAfterCountLimitsTheBudgetAndEndsWithLimit)
{
    for (int i = 0; i < 200; i++)
        word(i, addi(3, 3, 1));
    t->GPR[3].value = 0;
    t->Instruction_Number = 50;
    t->stop_after_instructions = 60;
    ptask_s *task = nullptr;
    in_job([&] {
        task = task_of(t, ptask_alloc(r.m.machine->tsim));
        run_to_tick = 1000;
        service_ptask(task);
        EXPECT_LE(t->turbo.pturbo_budget, 10u);
        EXPECT_EQ(pturbo_data.pending_list[0].head, task) << "the budget was used up";
        EXPECT_EQ(t->turbo.pturbo_done, (int64_t)t->GPR[3].value) << "what ran is counted";
        EXPECT_GT(t->turbo.pturbo_done, 0);
        EXPECT_LE(t->turbo.pturbo_done, 10);
        ptask_queue_remove_head_safe(&pturbo_data.pending_list[0]);
        // Served again until nothing is left of the 10.
        for (int i = 0; i < 10 && pturbo_data.finished_list[0].count == 0; i++) {
            service_ptask(task);
            ptask_queue_remove_head_safe(&pturbo_data.pending_list[0]);
        }
    });
    EXPECT_EQ(pturbo_data.finished_list[0].head, task);
    EXPECT_EQ(t->turbo.reason, EXIT_LIMIT);
    EXPECT_EQ(t->turbo.pturbo_togo, 0u);
    EXPECT_EQ(t->turbo.pturbo_done, 10);
    EXPECT_EQ(t->GPR[3].value, 10u);
    ptask_queue_remove_head_safe(&pturbo_data.finished_list[0]);
    ptask_release(task);
    t->stop_after_instructions = ~0ull;
}

// Another job due sooner than a translation's block away leaves the task waiting, its thread at the
// run-to tick, until its allowance covers a block; a stop count that close ends the task with
// "limit" for the interpreter.
TEST_F(PturboEngine, ABudgetBelowABlockWaitsUnlessAStopCountCutIt)
{
    for (int i = 0; i < 200; i++)
        word(i, addi(3, 3, 1));
    r.m.machine->turbo_minimum = 20; // the translations' block
    t->Instruction_Number = 50;
    const struct {
        const char *what;
        uint64_t stop_after;          // all ones: none
        std::vector<uint64_t> run_to; // of each service
        bool finished;
        int64_t done;
    } cases[] = {
        {"job due 5 cycles away", ~0ull, {5}, false, 0},
        {"then 19 away", ~0ull, {5, 19}, false, 0},
        {"then a block away: the budget is used up", ~0ull, {5, 20}, false, 20},
        {"stop count 5 away", 55, {100}, true, 0},
    };
    for (const auto &c : cases) {
        t->stop_after_instructions = c.stop_after;
        t->GPR[3].value = 0;
        t->PC.value = PAGE_PA;
        ptask_s *task = nullptr;
        in_job([&] {
            task = task_of(t, ptask_alloc(r.m.machine->tsim));
            for (size_t k = 0; k < c.run_to.size(); k++) {
                if (k > 0) {
                    ASSERT_EQ(ptask_queue_remove_head_safe(&pturbo_data.pending_list[0]), task) << c.what;
                }
                run_to_tick = c.run_to[k];
                service_ptask(task);
            }
        });
        ptask_queue_s *list = c.finished ? &pturbo_data.finished_list[0] : &pturbo_data.pending_list[0];
        EXPECT_EQ(ptask_queue_remove_head_safe(list), task) << c.what;
        EXPECT_EQ(t->turbo.pturbo_done, c.done) << c.what;
        EXPECT_EQ((int64_t)t->GPR[3].value, c.done) << c.what;
        if (c.finished) {
            EXPECT_EQ(t->turbo.reason, EXIT_LIMIT) << c.what;
            EXPECT_EQ(t->turbo.pturbo_togo, 5u) << c.what << ": left to the interpreter";
        } else {
            EXPECT_EQ(t->turbo.pturbo_run_to, c.run_to.back()) << c.what;
        }
        remove_active_ptask(task);
        pturbo_data.active_count--;
        ptask_release(task);
    }
    t->stop_after_instructions = ~0ull;
}

// Which host threads serve a dispatch's tasks (three workers): all the simulating thread when the
// work beside the longest task is less than a hand-off is worth, one each when the tasks run long.
TEST_F(PturboEngine, ADispatchSharesOnlyTasksThatRunLong)
{
    static int32_t served_by[4];
    pturbo_serve = [](ptask_s *task) {
        served_by[task->key] = pturbo_thread_id;
        ptask_queue_add_tail_safe(&pturbo_data.pending_list[pturbo_thread_id], task);
    };
    pturbo_start_workers(3);
    ASSERT_EQ(total_pturbo_threads, 4);
    std::vector<std::unique_ptr<ThreadState>> threads;
    ptask_s tasks[4]{};
    for (int i = 0; i < 4; i++) {
        threads.push_back(std::make_unique<ThreadState>());
        task_of(threads.back().get(), &tasks[i])->key = (uint64_t)i;
    }
    const struct {
        const char *what;
        uint32_t run_lengths[4];
        int64_t done; // of each task's call: 1,000 of 80,000 cycles left
        bool shared;
    } cases[] = {
        {"tasks that leave after a few instructions", {30, 30, 30, 30}, 0, false},
        {"one long task and short ones", {80000, 30, 30, 30}, 0, false},
        {"long tasks", {80000, 80000, 80000, 80000}, 0, true},
        {"long tasks near the run-to tick", {80000, 80000, 80000, 80000}, 79000, false},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 4; i++) {
            threads[(size_t)i]->turbo.pturbo_run_length = c.run_lengths[i];
            threads[(size_t)i]->turbo.pturbo_done = c.done;
            served_by[i] = -1;
        }
        // Left on the simulating thread's list, as pending tasks of a dispatch not shared are.
        for (ptask_s &task : tasks)
            ptask_queue_add_tail_safe(&pturbo_data.new_list[0], &task);
        run_to_tick = 80000;
        release_OPTthreadsx();
        EXPECT_EQ(pturbo_solo, c.shared ? 0 : 1) << c.what;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(served_by[i], c.shared ? i : 0) << c.what << ": task " << i;
        for (int h = 0; h < 4; h++)
            while (ptask_queue_remove_head_safe(&pturbo_data.new_list[h])) {
            }
    }
    pturbo_end_workers();
    pturbo_solo = 0;
}

// A guest page of data for the cache tests, the cache slot of its page, and a task run by one
// service up to run_to_tick; the task is left on its list.
class PturboCaches : public PturboEngine
{
  public:
    static constexpr uint64_t DATA_PA = 0x20000;
    static constexpr int SLOT = (DATA_PA >> 12) & (TURBO_XCACHE_ENTRIES - 1);

    PturboCaches()
    {
        install(DATA_PA, AXD_KIND_STORE);
        t->GPR[4].value = DATA_PA;
        t->x_threadState = CPU_RUNNING;
        memory = t->mcm->mbus->memory_map;
    }
    ~PturboCaches() override
    {
        pturbo_solo = 0;
        memory->pturbo_writer_count = 0;
    }
    bool read_cached() const { return t->turbo.xcache_read[SLOT].tag == DATA_PA; }
    bool write_cached() const { return t->turbo.xcache_write[SLOT].tag == DATA_PA; }
    void serve(ptask_s *task, uint64_t to)
    {
        in_job([&] {
            run_to_tick = to;
            service_ptask(task);
        });
    }
    // A new task of the thread from the page's start, served once up to tick 100 in a dispatch
    // served by one host thread (solo) or shared.
    ptask_s *serve_new_task(int solo)
    {
        pturbo_solo = solo;
        t->PC.value = PAGE_PA;
        ptask_s *task = nullptr;
        in_job([&] { task = task_of(t, ptask_alloc(r.m.machine->tsim)); });
        serve(task, 100);
        return task;
    }
    // Takes the task off the list it was left on and frees it.
    void drop(ptask_s *task, ptask_queue_s *list)
    {
        ASSERT_EQ(list->head, task);
        ptask_queue_remove_head_safe(list);
        remove_active_ptask(task);
        pturbo_data.active_count--;
        ptask_release(task);
    }

    MemoryMap *memory = nullptr;
};

// The only task of a dispatch fills the translation caches; it leaves the store's empty while
// another thread holds a reservation, even one cached by an earlier service, so that the store
// still revokes it; a task of a dispatch of several fills neither.
TEST_F(PturboCaches, OnlyTheOnlyTaskOfADispatchFillsThem)
{
    word(0, ppc::lwz(3, 4, 0));
    word(1, ppc::stw(5, 4, 8));
    word(2, 0); // leaves with "unknown": the task finishes
    MemoryClient *other = MemoryClientCreate(r.m.machine, t->mcm, "other", 99);
    const struct {
        const char *what;
        int solo;
        bool reserved;
        bool read, write;
    } cases[] = {
        {"only task", 1, false, true, true},
        {"only task, another thread's reservation", 1, true, true, false},
        {"one of several tasks", 0, false, false, false},
    };
    uint32_t value = 0x100;
    for (const auto &c : cases) {
        r.write(DATA_PA, 4, value);
        t->GPR[5].value = value + 1;
        if (c.reserved) {
            // As another thread's load-and-reserve in parallel mode leaves it.
            create_reservation(other, DATA_PA + 8, 8);
            memory->pturbo_writer_count = 1;
        }
        ptask_s *task = serve_new_task(c.solo);
        EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN) << c.what;
        EXPECT_EQ(t->GPR[3].value, value) << c.what;
        EXPECT_EQ(r.read(DATA_PA + 8, 4), value + 1) << c.what;
        EXPECT_EQ(read_cached(), c.read) << c.what;
        EXPECT_EQ(write_cached(), c.write) << c.what;
        if (c.reserved) {
            EXPECT_EQ(other->reservation_valid, 0) << c.what << ": the store revoked it";
        }
        memory->pturbo_writer_count = 0;
        drop(task, &pturbo_data.finished_list[0]);
        value += 0x100;
    }
    MemoryClientDelete(t->mcm, other);
}

// With workers, a store's epilogue clears the mark its writer routine set before the store (a
// load-and-reserve of any host thread waits until no mark is set) and lets go a page lock taken to
// revoke a reservation; without them stores have no epilogue, and a load-and-reserve does not wait
// on its own host thread's mark. A store followed in the same pass by lwarx and stwcx. on its page
// runs to the end: with a cached store, one through the writer routine each time, one revoking
// another thread's reservation, and without workers.
TEST_F(PturboCaches, AStoreLeavesNoMarkAndNoPageLockForTheLoadAndReserveAfterIt)
{
    word(0, ppc::stw(5, 4, 8));
    word(1, 31u << 26 | 3u << 21 | 4u << 16 | 20u << 1);       // lwarx r3, r4, 0
    word(2, 31u << 26 | 5u << 21 | 4u << 16 | 150u << 1 | 1u); // stwcx. r5, r4, 0
    word(3, ppc::stw(5, 4, 12));
    word(4, 0); // leaves with "unknown": the task finishes
    pturbo_host_thread_start(0);
    MemoryClient *other = MemoryClientCreate(r.m.machine, t->mcm, "other", 99);
    const struct {
        const char *what;
        int workers;
        int solo;
        bool reserved;
    } cases[] = {
        {"only task", 1, 1, false},
        {"one of several tasks", 1, 0, false},
        {"another thread's reservation", 1, 1, true},
        {"no workers", 0, 1, false},
        {"no workers, every store through the writer routine", 0, 0, false},
    };
    uint32_t value = 0x100;
    for (const auto &c : cases) {
        r.m.machine->pturbo_workers = c.workers;
        frame_drop_xlate(&frame); // translated for the worker count
        r.write(DATA_PA, 4, 7);
        t->GPR[5].value = value;
        if (c.reserved) create_reservation(other, DATA_PA + 8, 8);
        ptask_s *task = serve_new_task(c.solo);
        EXPECT_EQ(t->turbo.reason, EXIT_UNKNOWN) << c.what;
        EXPECT_EQ(t->turbo.pc, pc_of(4)) << c.what;
        EXPECT_EQ(t->GPR[3].value, 7u) << c.what;
        EXPECT_EQ(r.read(DATA_PA, 4), value) << c.what << ": the store-conditional stored";
        EXPECT_EQ(r.read(DATA_PA + 12, 4), value) << c.what;
        if (c.workers) {
            EXPECT_EQ(t->turbo.pturbo_written, 0) << c.what;
        }
        if (c.reserved) {
            EXPECT_EQ(other->reservation_valid, 0) << c.what;
        }
        drop(task, &pturbo_data.finished_list[0]);
        value += 0x100;
    }
    r.m.machine->pturbo_workers = 0;
    MemoryClientDelete(t->mcm, other);
}

// A task whose budget ran out keeps its caches into its next service unless the maps changed in
// between: then its next load walks the maps again and misses.
TEST_F(PturboCaches, AMapChangeBetweenServicesEmptiesThem)
{
    word(0, ppc::lwz(3, 4, 0));
    word(1, ppc::stw(5, 4, 8));
    word(2, addi(6, 6, 1));
    word(3, ppc::b(-12)); // four instructions: each budget of 100 ends before the load
    pturbo_solo = 1;
    ptask_s *task = nullptr;
    in_job([&] { task = task_of(t, ptask_alloc(r.m.machine->tsim)); });
    serve(task, 100);
    ASSERT_EQ(pturbo_data.pending_list[0].head, task) << "the budget was used up";
    ptask_queue_remove_head_safe(&pturbo_data.pending_list[0]);
    EXPECT_TRUE(read_cached());
    serve(task, 200);
    ASSERT_EQ(pturbo_data.pending_list[0].head, task) << "resumed with the caches kept";
    ptask_queue_remove_head_safe(&pturbo_data.pending_list[0]);
    EXPECT_EQ(t->turbo.pturbo_done, 200);

    // The data page's entry dropped while no task runs: only the map generation tells the task.
    segment_set_frame(emat_get_segment(GET_CURRENT_EMAT(t, t->MSR.value, 0), DATA_PA), nullptr, DATA_PA,
                      nullptr, 0);
    serve(task, 300);
    EXPECT_EQ(t->turbo.reason, EXIT_READ);
    EXPECT_EQ(t->turbo.pturbo_done, 200);
    drop(task, &pturbo_data.finished_list[0]);
}

// The controller over a kernel of its own with one job waiting at a later tick; a served task uses up
// its budget up to the run-to tick and waits on its pending list.
class PturboController : public PturboEngine
{
  public:
    PturboController()
    {
        tsim = tsim_new("controller-test");
        job = job_new(
            tsim, "later", [](void *) {}, nullptr);
        pturbo_serve = [](ptask_s *task) {
            served.push_back(run_to_tick);
            task->thread->turbo.pturbo_run_to = run_to_tick;
            ptask_queue_add_tail_safe(&pturbo_data.pending_list[pturbo_thread_id], task);
        };
        served.clear();
        total_pturbo_threads = 1;
    }
    ~PturboController() override { tsim_free(tsim); }
    void job_at(uint64_t tick)
    {
        job->proxy.tick = tick;
        tsim_schedule(&job->proxy);
    }

    tsim_s *tsim = nullptr;
    job_s *job = nullptr;
    static std::vector<uint64_t> served;
};
std::vector<uint64_t> PturboController::served;

TEST_F(PturboController, ALongGapIsCoveredInQuanta)
{
    job_at(200000);
    ptask_s task{};
    task_of(t, &task);
    ptask_distribute(pturbo_data.new_list, 1, &task);
    run_to_tick = 0;
    OPTController(tsim);
    EXPECT_EQ(served, (std::vector<uint64_t>{80000, 160000, 200000}));
    EXPECT_EQ(pturbo_stats.dispatches, 3);
    EXPECT_EQ(pturbo_stats.tasks_dispatched, 3);
    EXPECT_EQ(tsim->now, 0u) << "the kernel runs its job next";
}

TEST_F(PturboController, ATaskWaitingForTimeIsReleasedAtItsTickWithItsTimeBase)
{
    job_at(5000);
    ptask_s waiting{};
    task_of(t, &waiting);
    t->turbo.reason = EXIT_MFTB;
    t->turbo.pturbo_run_to = 1000;
    t->turbo.tb_at_entry[1] = 0xDEAD;
    waiting.key = 1000;
    ptask_queue_add_priority_safe(&pturbo_data.time_sync_queue, &waiting);
    run_to_tick = 0;
    OPTController(tsim);
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(served.front(), 5000u) << "released at 1000, served in the dispatch up to the job";
    EXPECT_EQ(tsim->now, 1000u);
    EXPECT_EQ(pturbo_stats.tb_supplied, 1);
    EXPECT_NE(t->turbo.tb_at_entry[1], 0xDEADu);
    EXPECT_EQ(pturbo_data.time_sync_queue.count, 0);
    EXPECT_EQ(pturbo_stats.dispatches, 2) << "up to 1000 (nothing to serve), then up to 5000";
}

} // namespace

namespace
{

TEST_F(PturboEngine, LeavingTheModeEndsTheWorkersAndRemovesTheHook)
{
    pturbo_data.saved_turbo_minimum = 20;
    pturbo_start_workers(2);
    ASSERT_EQ(pturbo_data.workers_started, 2);
    tsim_dispatch_controller = OPTController;
    pturbo_switch_mode(nullptr, r.m.machine, MODE_TURBO);
    EXPECT_EQ(pturbo_data.workers_started, 0);
    EXPECT_EQ(total_pturbo_threads, 1);
    EXPECT_EQ(pturbo_data.started, 0);
    EXPECT_EQ(pturbo_data.parked, 0);
    EXPECT_EQ(tsim_dispatch_controller, nullptr);
    EXPECT_EQ(r.m.machine->turbo_minimum, 20u);
}

} // namespace
