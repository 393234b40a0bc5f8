/* Whether another thread's plain store ends a reservation. Thread 0 takes a reservation on X with
   lbarx, lharx, lwarx or ldarx; the storer (the thread that takes number 1) then stores into X's
   granule with stb, sth, stw or std, of the value X already holds ("same"), of another value
   ("other"), or at another doubleword of the granule ("near"), and syncs; thread 0's
   store-conditional must then fail and the storer's bytes stay. A store into the next granule
   ("next") must leave the reservation, and thread 0's store-conditional succeeds. Each case runs
   ROUNDS times. Thread 0 prints one line per reservation size: for each store kind three marks
   (same, other, near), '-' where every store-conditional failed and the storer's bytes stayed, 'X'
   where one succeeded or the bytes are not the storer's; then "next kept" or "next lost".
   Other threads (numbers 2 on) only count themselves done. Exits with the number of wrong cases.
   THREADS and ROUNDS come from -D. */
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2
#endif

#define GRANULE 128
#define X_OFFSET 16    /* X within its granule */
#define NEAR_OFFSET 64 /* another doubleword of the granule */
#define FILL 0x01      /* every byte of the granule before a round */
#define OTHER 0x55     /* the storer's other value, in every byte */
#define STCX_VALUE 0x77

enum { SAME, OTHER_VALUE, NEAR, NEXT, PLACES };

/* Two granules: X's and the next one. */
static volatile unsigned char area[2 * GRANULE] __attribute__((aligned(GRANULE)));
/* The hand-shake words, each in a granule of its own. */
static volatile long go __attribute__((aligned(GRANULE)));
static volatile long ack __attribute__((aligned(GRANULE)));

/* A case: reservation size, store width and place. */
struct store_case {
    int larx_size;
    int store_size;
    int place;
};

static unsigned long repeated(int byte, int size)
{
    unsigned long v = 0;
    for (int i = 0; i < size; i++)
        v = (v << 8) | (unsigned long)byte;
    return v;
}

static unsigned long load_reserve(int size, volatile void *p)
{
    unsigned long v;
    switch (size) {
    case 1:
        __asm__ volatile(".machine push\n\t.machine power8\n\tlbarx %0,0,%1\n\t.machine pop"
                         : "=r"(v)
                         : "r"(p)
                         : "memory");
        break;
    case 2:
        __asm__ volatile(".machine push\n\t.machine power8\n\tlharx %0,0,%1\n\t.machine pop"
                         : "=r"(v)
                         : "r"(p)
                         : "memory");
        break;
    case 4:
        __asm__ volatile("lwarx %0,0,%1" : "=r"(v) : "r"(p) : "memory");
        break;
    default:
        __asm__ volatile("ldarx %0,0,%1" : "=r"(v) : "r"(p) : "memory");
        break;
    }
    return v;
}

/* 1 when the store-conditional stored. */
static int store_conditional(int size, volatile void *p, unsigned long v)
{
    unsigned long cr;
    switch (size) {
    case 1:
        __asm__ volatile(".machine push\n\t.machine power8\n\tstbcx. %1,0,%2\n\tmfcr %0\n\t.machine pop"
                         : "=r"(cr)
                         : "r"(v), "r"(p)
                         : "cr0", "memory");
        break;
    case 2:
        __asm__ volatile(".machine push\n\t.machine power8\n\tsthcx. %1,0,%2\n\tmfcr %0\n\t.machine pop"
                         : "=r"(cr)
                         : "r"(v), "r"(p)
                         : "cr0", "memory");
        break;
    case 4:
        __asm__ volatile("stwcx. %1,0,%2\n\tmfcr %0" : "=r"(cr) : "r"(v), "r"(p) : "cr0", "memory");
        break;
    default:
        __asm__ volatile("stdcx. %1,0,%2\n\tmfcr %0" : "=r"(cr) : "r"(v), "r"(p) : "cr0", "memory");
        break;
    }
    return (int)((cr >> 29) & 1);
}

/* The plain store of a case, of `size` bytes at p. */
static void plain_store(int size, volatile void *p, unsigned long v)
{
    switch (size) {
    case 1:
        *(volatile unsigned char *)p = (unsigned char)v;
        break;
    case 2:
        *(volatile unsigned short *)p = (unsigned short)v;
        break;
    case 4:
        *(volatile unsigned int *)p = (unsigned int)v;
        break;
    default:
        *(volatile unsigned long *)p = v;
        break;
    }
}

static const int sizes[4] = {1, 2, 4, 8};
#define CASES_PER_SIZE (4 * 3 + 1)
#define CASES (4 * CASES_PER_SIZE)

static struct store_case case_of(int n)
{
    struct store_case c;
    c.larx_size = sizes[n / CASES_PER_SIZE];
    int k = n % CASES_PER_SIZE;
    if (k == 4 * 3) {
        c.store_size = 4;
        c.place = NEXT;
    } else {
        c.store_size = sizes[k / 3];
        c.place = k % 3;
    }
    return c;
}

static volatile unsigned char *store_address(const struct store_case *c)
{
    switch (c->place) {
    case NEAR:
        return area + NEAR_OFFSET;
    case NEXT:
        return area + GRANULE + X_OFFSET;
    default:
        return area + X_OFFSET;
    }
}

static unsigned long store_value(const struct store_case *c)
{
    return repeated(c->place == SAME ? FILL : OTHER, c->store_size);
}

/* The storer: for each round of each case, waits for thread 0's go, stores, syncs and acks. */
static void storer(void)
{
    for (long round = 1; round <= (long)CASES * ROUNDS; round++) {
        while (go != round)
            __asm__ volatile("" ::: "memory");
        struct store_case c = case_of((int)((round - 1) / ROUNDS));
        plain_store(c.store_size, store_address(&c), store_value(&c));
        __asm__ volatile("sync" ::: "memory");
        ack = round;
    }
}

/* Thread 0's side of one round: 1 when the outcome is right (the reservation ended, with the
   storer's bytes in place, or, for the next granule, it stayed and the store-conditional stored). */
static int reserve_round(long round, const struct store_case *c)
{
    for (int i = 0; i < 2 * GRANULE; i++)
        area[i] = FILL;
    __asm__ volatile("sync" ::: "memory");
    volatile unsigned char *x = area + X_OFFSET;
    load_reserve(c->larx_size, x);
    go = round;
    while (ack != round)
        __asm__ volatile("" ::: "memory");
    __asm__ volatile("isync" ::: "memory");
    int stored = store_conditional(c->larx_size, x, repeated(STCX_VALUE, c->larx_size));
    if (c->place == NEXT) return stored && x[0] == STCX_VALUE;
    if (stored) return 0;
    volatile unsigned char *at = store_address(c);
    unsigned char expected = c->place == SAME ? FILL : OTHER;
    for (int i = 0; i < c->store_size; i++)
        if (at[i] != expected) return 0;
    return 1;
}

static const char *const larx_names[4] = {"lbarx", "lharx", "lwarx", "ldarx"};
static const char *const store_names[4] = {"stb", "sth", "stw", "std"};

void secondary_main(long id)
{
    if (id == 1) storer();
    thread_done();
}

void _start(void)
{
    int wrong_cases = 0;
    long round = 0;
    for (int s = 0; s < 4; s++) {
        char line[128], *at = put_text(line, "resv ");
        at = put_text(at, larx_names[s]);
        at = put_text(at, ":");
        for (int k = 0; k < CASES_PER_SIZE; k++) {
            struct store_case c = case_of(s * CASES_PER_SIZE + k);
            int right = 1;
            for (int r = 0; r < ROUNDS; r++)
                right &= reserve_round(++round, &c);
            wrong_cases += !right;
            if (c.place == NEXT) {
                at = put_text(at, right ? " | next kept" : " | next lost");
            } else {
                if (c.place == SAME) {
                    at = put_text(at, " ");
                    at = put_text(at, store_names[k / 3]);
                    at = put_text(at, " ");
                }
                at = put_text(at, right ? "-" : "X");
            }
        }
        at = put_text(at, "\n");
        write_line(line, at);
    }
    wait_for_others();
    exit_with(wrong_cases);
}
