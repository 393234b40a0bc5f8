/* Memory-ordering litmus tests on several hardware threads, each counting the outcomes the
   architecture forbids. The threads form instances of the test's participants (thread id / PARTS;
   threads left over only count themselves done). The round tests start each round at a barrier
   of their instance, on lines used by no other round. Thread 0 prints one line for the test and
   exits with the number of forbidden outcomes. One test per build, chosen with -DLITMUS_NAME:
   - CORR: one thread stores 1, 2, ... ROUNDS * 4 to X; the other reads X with two back-to-back
     loads until it sees the last value; a read older than the one before it is forbidden.
   - SB: "X=1; sync; a=Y" against "Y=1; sync; b=X"; a == b == 0 is forbidden.
   - R: "X=1; sync; Y=1" against "Y=2; sync; a=X"; Y ending 2 with a == 0 is forbidden.
   - RWC: "X=1" against "a=X; sync; b=Y" and "Y=1; sync; c=X"; a == 1, b == c == 0 is forbidden.
   - MP: a ring of RING messages (value, its hash, sender written, lwsync, head raised) against a
     reader (head read, lwsync, message read, lwsync, tail raised); a torn message is forbidden.
   THREADS and ROUNDS come from -D. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 400
#endif

#if defined(LITMUS_CORR)
#define NAME "corr"
#define PARTS 2
#elif defined(LITMUS_SB)
#define NAME "sb+syncs"
#define PARTS 2
#elif defined(LITMUS_R)
#define NAME "r+syncs"
#define PARTS 2
#elif defined(LITMUS_RWC)
#define NAME "rwc+syncs"
#define PARTS 3
#elif defined(LITMUS_MP)
#define NAME "mp+lwsyncs"
#define PARTS 2
#else
#error "no litmus test chosen"
#endif

#define INSTANCES (THREADS / PARTS)
#if INSTANCES < 1
#error "fewer threads than the test's participants"
#endif
#define RING 8

/* One variable on a cache line of its own. */
struct line {
    volatile long v;
    long pad[15];
} __attribute__((aligned(128)));

static struct line arrived[INSTANCES];
static long forbidden[THREADS], runs[THREADS];

#define SYNC() __asm__ volatile("sync" ::: "memory")
#define LWSYNC() __asm__ volatile("lwsync" ::: "memory")

static void atomic_add(volatile long *word, long n)
{
    long old;
    __asm__ volatile("sync\n"
                     "1:\tldarx %0,0,%1\n\t"
                     "add %0,%0,%2\n\t"
                     "stdcx. %0,0,%1\n\t"
                     "bne- 1b"
                     : "=&r"(old)
                     : "r"(word), "r"(n)
                     : "cr0", "memory");
}

/* A few idle turns, 0 to 15 from a random step, so that the participants' accesses meet at
   different offsets from round to round. */
static void jitter(unsigned long *seed)
{
    unsigned long x = *seed;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    *seed = x;
    for (long n = (long)(x & 15); n > 0; n--)
        __asm__ volatile("" ::: "memory");
}

/* Stores to lines of the thread's own, fewer than BACKLOG of them from the random step, so that the test's
   store behind them waits in the store queue for a while. */
#if defined(LITMUS_RWC)
#define BACKLOG 16 /* the test wants "Y=1" late */
#else
#define BACKLOG 8
#endif
static struct line backlog_lines[THREADS][BACKLOG];
static void backlog(long id, unsigned long seed)
{
    for (long n = (long)((seed >> 8) & (BACKLOG - 1)); n > 0; n--)
        backlog_lines[id][n].v = n;
}

/* The instance's barrier number k (from 1): its counter only grows, so a stale read delays. */
static void barrier(int instance, long k)
{
    atomic_add(&arrived[instance].v, 1);
    while (arrived[instance].v < k * PARTS)
        __asm__ volatile("" ::: "memory");
    __asm__ volatile("isync" ::: "memory");
}

#if defined(LITMUS_CORR)
static struct line x[INSTANCES];

static void run_role(int instance, int role, long id)
{
    long last = ROUNDS * 4;
    volatile long *word = &x[instance].v;
    barrier(instance, 1);
    if (role == 0) {
        /* A few idle turns between the stores, so that the reader sees most values. */
        for (long i = 1; i <= last; i++) {
            *word = i;
            for (long n = i & 7; n > 0; n--)
                __asm__ volatile("" ::: "memory");
        }
        return;
    }
    long previous = 0, bad = 0, reads = 0;
    while (previous != last) {
        /* The first load's address waits for two multiplies (giving 0): the second load,
           ready at once, may read first. */
        long zero = 0;
        __asm__ volatile("mulld %0,%0,%0\n\tmulld %0,%0,%0" : "+r"(zero));
        long a = word[zero];
        long b = *word;
        bad += (a < previous) + (b < a);
        previous = b;
        reads++;
    }
    forbidden[id] = bad;
    runs[id] = reads;
}
#elif defined(LITMUS_MP)
struct message {
    volatile long value, hash, sender;
    long pad[13];
} __attribute__((aligned(128)));
static struct message ring[INSTANCES][RING];
static struct line head[INSTANCES], tail[INSTANCES];

static long hash_of(long v)
{
    return (v * 0x9E3779B97F4A7C15L) ^ (v >> 7);
}

static void run_role(int instance, int role, long id)
{
    struct message *slots = ring[instance];
    barrier(instance, 1);
    if (role == 0) {
        for (long i = 0; i < ROUNDS; i++) {
            while (i - tail[instance].v >= RING)
                __asm__ volatile("" ::: "memory");
            LWSYNC();
            struct message *m = &slots[i % RING];
            long v = (id << 32) + i * 7 + 1;
            m->value = v;
            m->hash = hash_of(v);
            m->sender = id;
            LWSYNC();
            head[instance].v = i + 1;
        }
        return;
    }
    long bad = 0, writer = instance; /* the instance's role 0 */
    for (long i = 0; i < ROUNDS; i++) {
        while (head[instance].v <= i)
            __asm__ volatile("" ::: "memory");
        LWSYNC();
        struct message *m = &slots[i % RING];
        long v = m->value, h = m->hash, s = m->sender;
        bad += v != (writer << 32) + i * 7 + 1 || h != hash_of(v) || s != writer;
        LWSYNC();
        tail[instance].v = i + 1;
    }
    forbidden[id] = bad;
    runs[id] = ROUNDS;
}
#else
/* Per round and instance, the test's variables (fresh lines every round) and the results. */
static struct line x[INSTANCES][ROUNDS], y[INSTANCES][ROUNDS];
static long result[PARTS][INSTANCES][ROUNDS];

static void run_role(int instance, int role, long id)
{
    unsigned long seed = 0x9E3779B97F4A7C15ul * (unsigned long)(id + 1);
    for (long r = 0; r < ROUNDS; r++) {
        volatile long *X = &x[instance][r].v, *Y = &y[instance][r].v;
        /* The round's lines in the caches first, so that the loads read them at once. */
        (void)*X;
        (void)*Y;
        barrier(instance, r + 1);
#if defined(LITMUS_RWC)
        /* X's store after 0 to 31 idle turns, the round's number: a sweep over the other
           participants' loads. */
        if (role == 0)
            for (long n = r & 31; n > 0; n--)
                __asm__ volatile("" ::: "memory");
        else
#endif
            jitter(&seed);
#if defined(LITMUS_SB)
        backlog(id, seed);
        if (role == 0) {
            *X = 1;
            SYNC();
            result[0][instance][r] = *Y;
        } else {
            *Y = 1;
            SYNC();
            result[1][instance][r] = *X;
        }
#elif defined(LITMUS_R)
        if (role == 0) {
            *X = 1;
            SYNC();
            *Y = 1;
        } else {
            backlog(id, seed);
            *Y = 2;
            SYNC();
            result[1][instance][r] = *X;
        }
#elif defined(LITMUS_RWC)
        if (role == 0) {
            *X = 1;
        } else if (role == 1) {
            /* X's address waits for a chain of multiplies (giving 0), so that "a" often reads
               after "b". */
            long zero = 0;
            for (int k = 0; k < 4; k++)
                __asm__ volatile("mulld %0,%0,%0\n\tmulld %0,%0,%0\n\tmulld %0,%0,%0\n\t"
                                 "mulld %0,%0,%0\n\tmulld %0,%0,%0\n\tmulld %0,%0,%0\n\t"
                                 "mulld %0,%0,%0\n\tmulld %0,%0,%0"
                                 : "+r"(zero));
            long a = X[zero];
            SYNC();
            result[1][instance][r] = *Y;
            result[0][instance][r] = a;
        } else {
            backlog(id, seed);
            *Y = 1;
            SYNC();
            result[2][instance][r] = *X;
        }
#endif
    }
    barrier(instance, ROUNDS + 1);
    if (role != 0) return;
    long bad = 0;
    for (long r = 0; r < ROUNDS; r++) {
        long *res = &result[0][instance][r];
        long stride = INSTANCES * ROUNDS;
#if defined(LITMUS_SB)
        bad += res[0] == 0 && res[stride] == 0;
#elif defined(LITMUS_R)
        bad += y[instance][r].v == 2 && res[stride] == 0;
#elif defined(LITMUS_RWC)
        bad += res[0] == 1 && res[stride] == 0 && res[2 * stride] == 0;
#endif
    }
    forbidden[id] = bad;
    runs[id] = ROUNDS;
}
#endif

/* Instance k takes threads k, k + INSTANCES, ...: on a machine of several cores the participants
   of an instance are then on different cores as well as on one. */
static void run_thread(long id)
{
    if (id < INSTANCES * PARTS) run_role((int)(id % INSTANCES), (int)(id / INSTANCES), id);
}

static long report_all(void)
{
    long total = 0;
    for (int id = 0; id < THREADS; id++)
        total += forbidden[id];
    char line[128], *at = put_text(line, NAME ": ");
    at = put_decimal(at, INSTANCES);
    at = put_text(at, INSTANCES == 1 ? " instance, " : " instances, ");
    at = put_decimal(at, ROUNDS);
    at = put_text(at, " rounds each, ");
    at = put_decimal(at, total);
    at = put_text(at, " forbidden\n");
    write_line(line, at);
    return total;
}
