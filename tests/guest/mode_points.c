/* A small program for switching simulation modes while it runs: rounds of work that leave state in
   the places a mode switch must carry over (a load-and-reserve before its store-conditional, stores
   still queued, a call chain, the CR read whole, divides, floating point, a load across a line),
   each round ending at a mode point: the Tcl command "mode_point" evaluated for the program by the
   support call (code 86; a command that fails changes nothing but r3, so the program runs alike
   where none is defined). Prints a hash per round and exits with status 42 when its own checks
   hold. Freestanding, write and exit through "sc". */
#include "system_call.h"

#define ROUNDS 6

static unsigned long counter;
static unsigned int word_counter;
static unsigned char bytes[512] __attribute__((aligned(128)));
static double values[16];

static void put(const char *s, long n)
{
    syscall3(4, 1, (long)s, n);
}

static void mode_point(void)
{
    static const char command[] = "mode_point";
    register long r3 __asm__("r3") = 86;
    register long r4 __asm__("r4") = (long)command;
    register long r5 __asm__("r5") = sizeof command - 1;
    __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5) : "memory", "cr0");
}

/* Adds to both counters through load-and-reserve and store-conditional, retrying on failure as a
   lock would: a reservation lost at a switch shows as extra instructions. */
static void atomic_add(unsigned long add)
{
    unsigned long old;
    unsigned int w;
    __asm__ volatile("1: ldarx %0,0,%2\n\tadd %0,%0,%3\n\tstdcx. %0,0,%2\n\tbne- 1b"
                     : "=&r"(old), "+m"(counter)
                     : "b"(&counter), "r"(add)
                     : "cr0", "memory");
    __asm__ volatile("1: lwarx %0,0,%2\n\taddi %0,%0,1\n\tstwcx. %0,0,%2\n\tbne- 1b"
                     : "=&r"(w), "+m"(word_counter)
                     : "b"(&word_counter)
                     : "cr0", "memory");
}

static unsigned long __attribute__((noinline)) chain(unsigned long depth, unsigned long x)
{
    if (depth == 0) return x * 2654435761ul;
    return chain(depth - 1, x + depth) ^ (x << 3);
}

static unsigned long read_cr(unsigned long a, unsigned long b)
{
    unsigned long cr;
    __asm__ volatile("cmpd 7,%1,%2\n\tcmpd 1,%2,%1\n\tmfcr %0" : "=r"(cr) : "r"(a), "r"(b) : "cr1", "cr7");
    return cr;
}

static unsigned long round_work(unsigned long round, unsigned long hash)
{
    for (int i = 0; i < 24; i++) {
        bytes[(round * 24 + i) % sizeof bytes] = (unsigned char)(hash >> (i % 8));
        hash = hash * 31 + bytes[(round * 7 + i * 5) % sizeof bytes];
    }
    atomic_add(round + 1);
    hash ^= chain(6 + round % 3, hash);
    hash += read_cr(hash, round);
    hash ^= (hash / (round + 3)) + (unsigned long)((long)hash % (long)(round + 5));
    values[round % 16] = values[(round + 15) % 16] * 1.5 + (double)(hash & 0xFFFF) / (double)(round + 1);
    hash += (unsigned long)(long)values[round % 16];
    /* A doubleword across the 128-byte line boundary, stored and read back. */
    unsigned long *across = (unsigned long *)(void *)(bytes + 124);
    *across = hash;
    hash ^= *across >> 7;
    return hash;
}

static void report(unsigned long round, unsigned long hash)
{
    char line[40] = "round N hash 0x";
    line[6] = (char)('0' + round);
    int n = 15;
    for (int i = 15; i >= 0; i--) {
        int d = (int)((hash >> (4 * i)) & 15);
        line[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
    }
    line[n++] = '\n';
    put(line, n);
}

void _start(void)
{
    unsigned long hash = 0x9E3779B97F4A7C15ul;
    values[15] = 1.0;
    for (unsigned long round = 0; round < ROUNDS; round++) {
        hash = round_work(round, hash);
        report(round, hash);
        mode_point();
    }
    /* 1 + 2 + ... + ROUNDS through the doubleword counter, one per round through the word. */
    int ok = counter == ROUNDS * (ROUNDS + 1) / 2 && word_counter == ROUNDS;
    syscall3(1, ok ? 42 : 1, 0, 0);
    for (;;) {
    }
}
