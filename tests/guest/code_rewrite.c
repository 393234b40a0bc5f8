/* A freestanding program that rewrites instructions it has run, with the architected sequence
   (store, dcbst, sync, icbi, isync), and runs them again: a routine in a page of its own, called
   often enough to be translated, then an instruction in the page of the code that rewrites it.
   Prints NEW for each rewritten instruction that runs as stored, STALE otherwise, and exits with
   the number of stale ones. */
#include "system_call.h"

#define LI_R3(n) (0x38600000u | (n)) /* li 3,n */
#define BLR 0x4E800020u

static unsigned int routine[1024] __attribute__((aligned(4096))) = {LI_R3(1), BLR};

static void put(const char *text)
{
    long n = 0;
    while (text[n])
        n++;
    syscall3(4, 1, (long)text, n);
}

static long call(unsigned int *code)
{
    register long r3 __asm__("r3");
    __asm__ volatile("mtctr %1\n\tbctrl" : "=r"(r3) : "r"(code) : "ctr", "lr", "memory");
    return r3;
}

static void rewrite(unsigned int *word, unsigned int value)
{
    *word = value;
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tisync" : : "r"(word) : "memory");
}

/* The rewritten "li 3,n" sits between the sequence and its use, in the same page. */
static long rewrite_in_place(long n)
{
    long r3;
    __asm__ volatile("bl 1f\n"
                     "1:\tmflr 4\n\t"
                     "addi 4,4,2f-1b\n\t"
                     "stw %1,0(4)\n\t"
                     "dcbst 0,4\n\t"
                     "sync\n\t"
                     "icbi 0,4\n\t"
                     "isync\n"
                     "2:\tli 3,0\n\t"
                     "mr %0,3"
                     : "=r"(r3)
                     : "r"(LI_R3(n))
                     : "r3", "r4", "lr", "memory");
    return r3;
}

void _start(void)
{
    long stale = 0, sum = 0;
    for (int i = 0; i < 200; i++)
        sum += call(routine);
    rewrite(&routine[0], LI_R3(2));
    long value = call(routine);
    put(value == 2 && sum == 200 ? "NEW\n" : "STALE\n");
    stale += value != 2;
    for (long n = 1; n <= 50; n++) {
        value = rewrite_in_place(n);
        if (value != n) break;
    }
    put(value == 50 ? "NEW\n" : "STALE\n");
    stale += value != 50;
    for (;;)
        syscall3(1, stale, 0, 0);
}
