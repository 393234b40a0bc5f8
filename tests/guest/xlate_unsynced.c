/* Code rewritten through each kind of store, then called many times before the icbi that makes
   instruction fetch see it. Until the icbi a call may return the routine's older "li 3,K" or its
   newer one, but once a call has returned the newer K no later call may return the older: a
   thread that ran the newer instruction must not go back to code made from the older. After
   dcbst, sync, icbi, sync, isync the call must return the newer K.

   The stores: a plain word store, a vector store of the routine's 16 bytes, a store-conditional,
   a plain word store whose icbi names the last word of the routine's 128-byte block, and in
   big-endian mode a store multiple and a store string. With THREADS 1 thread 0 stores and
   calls; with THREADS 2 thread 1 stores (and makes fetch see it) when thread 0 asks, and thread 0
   calls. Thread 0 prints one line per store, "unsynced: STORE: back N, after icbi new|stale", and
   exits with the number of calls that went back plus the stale ones. */
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 3000
#endif

static unsigned int routine[1024] __attribute__((aligned(4096))) = {LI_R3(1), BLR};
static unsigned int staged[4] __attribute__((aligned(16)));

/* The store multiple and store string forms run in big-endian mode only. */
enum { PLAIN, VECTOR, CONDITIONAL, PLAIN_ICBI_BLOCK, MULTIPLE, STRING };
#ifdef __LITTLE_ENDIAN__
#define STORES 4
#else
#define STORES 6
#endif
static const char *const store_names[] = {
    "word", "vector", "conditional", "word, icbi elsewhere in its block", "multiple", "string"};

/* Writes "li 3,k; blr" at the routine's start through the store kind; no icbi. */
static void store_routine(int kind, long k)
{
    unsigned int *at = &routine[0];
    switch (kind) {
    case PLAIN:
    case PLAIN_ICBI_BLOCK:
        *(volatile unsigned int *)at = LI_R3(k);
        break;
    case VECTOR:
        staged[0] = LI_R3(k);
        staged[1] = BLR;
        staged[2] = routine[2];
        staged[3] = routine[3];
        __asm__ volatile("lvx 0,0,%0\n\tstvx 0,0,%1" : : "r"(staged), "r"(at) : "v0", "memory");
        break;
    case CONDITIONAL: {
        unsigned int old;
        __asm__ volatile("1:\tlwarx %0,0,%1\n\t"
                         "stwcx. %2,0,%1\n\t"
                         "bne- 1b"
                         : "=&r"(old)
                         : "r"(at), "r"(LI_R3(k))
                         : "cr0", "memory");
        break;
    }
#ifndef __LITTLE_ENDIAN__
    case MULTIPLE: {
        register unsigned long r30 __asm__("r30") = LI_R3(k);
        register unsigned long r31 __asm__("r31") = BLR;
        __asm__ volatile("stmw 30,0(%0)" : : "b"(at), "r"(r30), "r"(r31) : "memory");
        break;
    }
    case STRING: {
        register unsigned long r30 __asm__("r30") = LI_R3(k);
        register unsigned long r31 __asm__("r31") = BLR;
        __asm__ volatile("stswi 30,%0,8" : : "b"(at), "r"(r30), "r"(r31) : "memory");
        break;
    }
#endif
    }
    __asm__ volatile("sync" ::: "memory");
}

static void make_fetch_see(int kind)
{
    const unsigned int *named = kind == PLAIN_ICBI_BLOCK ? &routine[31] : routine;
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%1\n\tsync\n\tisync"
                     :
                     : "r"(routine), "r"(named)
                     : "memory");
}

/* Calls the routine ROUNDS times; returns the calls that returned less than a K returned before.
   Free of branches on the values returned, so that every engine runs as many instructions. */
static long count_going_back(long last)
{
    long back = 0;
    for (int i = 0; i < ROUNDS; i++) {
        long k = call_code(routine);
        long below = (k - last) >> 63; /* all ones when k < last */
        back += below & 1;
        last += (k - last) & ~below;
    }
    return back;
}

#if THREADS > 1
static volatile long asked, stored, flush_asked, flushed;

void secondary_main(long id)
{
    if (id == 1) {
        for (long round = 1; round <= STORES; round++) {
            while (asked != round)
                __asm__ volatile("" ::: "memory");
            store_routine((int)round - 1, round + 1);
            stored = round;
            while (flush_asked != round)
                __asm__ volatile("" ::: "memory");
            make_fetch_see((int)round - 1);
            flushed = round;
        }
    }
    thread_done();
}
#else
void secondary_main(long id)
{
    (void)id;
    thread_done();
}
#endif

void _start(void)
{
    long total = 0;
    long last = call_code(routine);
    for (int kind = 0; kind < STORES; kind++) {
        const long k = kind + 2;
#if THREADS > 1
        asked = kind + 1;
        while (stored != kind + 1)
            __asm__ volatile("" ::: "memory");
        __asm__ volatile("isync" ::: "memory");
        long back = count_going_back(last);
        flush_asked = kind + 1;
        while (flushed != kind + 1)
            __asm__ volatile("" ::: "memory");
        __asm__ volatile("isync" ::: "memory");
#else
        store_routine(kind, k);
        long back = count_going_back(last);
        make_fetch_see(kind);
#endif
        last = call_code(routine);
        char line[96], *at = put_text(line, "unsynced: ");
        at = put_text(at, store_names[kind]);
        at = put_text(at, ": back ");
        at = put_decimal(at, back);
        at = put_text(at, last == k ? ", after icbi new\n" : ", after icbi stale\n");
        write_line(line, at);
        total += back + (last != k);
    }
#if THREADS > 1
    wait_for_others();
#endif
    exit_with(total);
}
