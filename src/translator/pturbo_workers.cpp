// Worker host threads of the parallel mode and the hand-over of a dispatch.
#include "translator/pturbo_workers.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <climits>

#include "runtime/message.h"
#include "translator/ptask.h"
#include "translator/pturbo_data.h"

namespace
{

// Where host threads of the mode wait for one another: the workers for a new generation (or the
// park and exit flags), the simulating thread for the workers' reports. A waiter spins on the
// word's sequence number for a few microseconds (about 20,000 host cycles; only about 2,000 when
// the mode has more host threads than the process has host processors, where a spinning thread
// would take the processor from the thread it waits for), yields the processor a few times, then
// sleeps in the kernel until a waker moves the word. Other processes may keep the processors busy
// too: the yields let the thread waited for run soon after.
struct alignas(128) WakeWord {
    uint32_t sequence;
    int32_t sleepers;
};
WakeWord worker_wake; // moves with each generation and each change of the park or exit flag
WakeWord done_wake;   // moves as workers report done or leave

constexpr uint64_t SPIN_CYCLES_ENOUGH_PROCESSORS = 20000;
constexpr uint64_t SPIN_CYCLES_TOO_FEW = 2000;
constexpr int YIELDS = 4;
uint64_t spin_cycles = SPIN_CYCLES_ENOUGH_PROCESSORS;

int host_processors(void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// Chooses the spin for host_threads host threads of the mode.
void choose_spin(int32_t host_threads)
{
    spin_cycles = host_threads > host_processors() ? SPIN_CYCLES_TOO_FEW : SPIN_CYCLES_ENOUGH_PROCESSORS;
}

long futex(uint32_t *word, int op, uint32_t value)
{
    return syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

// Returns once w's sequence number is no longer seen (or at once when it has moved already).
void wait_for_move(WakeWord &w, uint32_t seen)
{
    const uint64_t start = __rdtsc();
    while (__atomic_load_n(&w.sequence, __ATOMIC_SEQ_CST) == seen) {
        if (__rdtsc() - start < spin_cycles) {
            __builtin_ia32_pause();
            continue;
        }
        for (int i = 0; i < YIELDS && __atomic_load_n(&w.sequence, __ATOMIC_SEQ_CST) == seen; i++)
            sched_yield();
        __atomic_add_fetch(&w.sleepers, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&w.sequence, __ATOMIC_SEQ_CST) == seen)
            futex(&w.sequence, FUTEX_WAIT_PRIVATE, seen);
        __atomic_sub_fetch(&w.sleepers, 1, __ATOMIC_SEQ_CST);
    }
}

// Moves w's sequence number (after the change the waiters look for) and wakes its sleepers.
void wake(WakeWord &w)
{
    __atomic_add_fetch(&w.sequence, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&w.sleepers, __ATOMIC_SEQ_CST) != 0) futex(&w.sequence, FUTEX_WAKE_PRIVATE, INT_MAX);
}

// Waits until the count of workers started reads `until`, or (done) the count of workers done
// reads the count started.
void wait_for_workers(bool done, int32_t until)
{
    pturbo_data_s &d = pturbo_data;
    for (;;) {
        const uint32_t seen = __atomic_load_n(&done_wake.sequence, __ATOMIC_SEQ_CST);
        const int32_t started = __atomic_load_n(&d.workers_started, __ATOMIC_SEQ_CST);
        if (done ? __atomic_load_n(&d.workers_done, __ATOMIC_SEQ_CST) == started : started == until) return;
        wait_for_move(done_wake, seen);
    }
}

void finish_here(ptask_s *task)
{
    ptask_queue_add_tail_safe(&pturbo_data.finished_list[pturbo_thread_id], task);
}

void *worker_main(void *argument)
{
    pturbo_data_s &d = pturbo_data;
    const auto id = (int32_t)(intptr_t)argument;
    pturbo_host_thread_start(id);
    uint64_t awaited = __atomic_load_n(&d.generation, __ATOMIC_ACQUIRE) + 1;
    __atomic_add_fetch(&d.workers_started, 1, __ATOMIC_SEQ_CST);
    wake(done_wake);
    for (;;) {
        const uint32_t seen = __atomic_load_n(&worker_wake.sequence, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&d.exit_requested, __ATOMIC_ACQUIRE)) {
            reservations_reader_count_ptr[id] = nullptr;
            __atomic_sub_fetch(&d.workers_started, 1, __ATOMIC_SEQ_CST);
            wake(done_wake);
            return nullptr;
        }
        if (__atomic_load_n(&d.parked, __ATOMIC_ACQUIRE)) {
            // Parked: sleep until an unpark or the end moves the wake word.
            wait_for_move(worker_wake, seen);
            continue;
        }
        if (__atomic_load_n(&d.generation, __ATOMIC_ACQUIRE) == awaited) {
            pturbo_serve_own_lists(id);
            __atomic_add_fetch(&d.workers_done, 1, __ATOMIC_SEQ_CST);
            wake(done_wake);
            awaited++;
            continue;
        }
        wait_for_move(worker_wake, seen);
    }
}

} // namespace

void (*pturbo_serve)(ptask_s *task) = finish_here;

void pturbo_serve_own_lists(int32_t id)
{
    while (ptask_s *task = ptask_queue_remove_head_safe(&pturbo_data.new_list[id]))
        pturbo_serve(task);
    while (ptask_s *task = ptask_queue_remove_head_safe(&pturbo_data.pending_list[id]))
        ptask_queue_add_tail_safe(&pturbo_data.new_list[id], task);
}

int32_t pturbo_host_threads_for(int32_t workers)
{
    if (workers < 0) workers = 0;
    if (workers >= PTURBO_MAX_HOST_THREADS) {
        sim_warning(2, "Max pturbo thread number reached!");
        return PTURBO_MAX_HOST_THREADS;
    }
    return workers + 1;
}

void pturbo_start_workers(int32_t workers)
{
    pturbo_data_s &d = pturbo_data;
    pturbo_data_init_once();
    total_pturbo_threads = pturbo_host_threads_for(workers);
    const int32_t count = total_pturbo_threads - 1;
    d.exit_requested = 0;
    d.parked = 0;
    choose_spin(total_pturbo_threads);
    int32_t made = 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    for (int32_t i = 1; i <= count; i++) {
        if (pthread_create(&d.workers[i - 1], &attributes, worker_main, (void *)(intptr_t)i) != 0) {
            sim_error("pturbo: cannot create worker %d", i);
            break;
        }
        made++;
    }
    pthread_attr_destroy(&attributes);
    total_pturbo_threads = made + 1;
    wait_for_workers(false, made);
    d.started = 1;
}

namespace
{
// Whether the current dispatch released the workers: one whose tasks are all the simulating
// thread's (a single active task, say) leaves them waiting, as they would find nothing to serve.
bool workers_released = false;

bool workers_have_tasks(void)
{
    pturbo_data_s &d = pturbo_data;
    for (int32_t id = 1; id < total_pturbo_threads && id < PTURBO_MAX_HOST_THREADS; id++)
        if (d.new_list[id].count > 0 || d.pending_list[id].count > 0) return true;
    return false;
}
} // namespace

void pturbo_release_begin(void)
{
    pturbo_data_s &d = pturbo_data;
    workers_released = workers_have_tasks();
    if (!workers_released) return;
    __atomic_store_n(&d.workers_done, 0, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&d.generation, 1, __ATOMIC_SEQ_CST);
    wake(worker_wake);
}

void pturbo_wait_workers(void)
{
    if (workers_released) wait_for_workers(true, 0);
    workers_released = false;
}

void pturbo_release_workers(void)
{
    pturbo_release_begin();
    pturbo_serve_own_lists(0);
    pturbo_wait_workers();
}

void pturbo_park_workers(void)
{
    pturbo_data_s &d = pturbo_data;
    if (d.parked) return;
    d.started = 0;
    __atomic_store_n(&d.parked, 1, __ATOMIC_RELEASE);
    wake(worker_wake);
}

void pturbo_unpark_workers(void)
{
    pturbo_data_s &d = pturbo_data;
    if (!d.parked) return;
    d.started = 1;
    __atomic_store_n(&d.parked, 0, __ATOMIC_RELEASE);
    wake(worker_wake);
}

void pturbo_end_workers(void)
{
    pturbo_data_s &d = pturbo_data;
    const int32_t count = total_pturbo_threads - 1;
    __atomic_store_n(&d.exit_requested, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&d.parked, 0, __ATOMIC_RELEASE);
    wake(worker_wake);
    wait_for_workers(false, 0);
    for (int32_t i = 0; i < count; i++)
        pthread_join(d.workers[i], nullptr);
    d.started = 0;
    d.exit_requested = 0;
    total_pturbo_threads = 1;
}
