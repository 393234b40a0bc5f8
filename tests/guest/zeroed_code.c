/* A freestanding program runs code from a page that the system zeroed under it: a routine in an
   anonymous mapping, called until it is translated; the page mapped afresh (MAP_FIXED), which
   reads as zeros, and refilled with another routine, called as often; then mapped afresh once
   more and called without any refill. That call must run the zeros: the program ends with an
   illegal instruction at the page's address. Translated code kept from the old bytes would answer
   instead: the program then says so and exits with status 1. Prints each check with "yes" or
   "NO". */
#include "call_checks.h"

#define PAGE 4096L
#define MAP_ANONYMOUS_PRIVATE 0x22
#define MAP_FIXED_ANONYMOUS_PRIVATE 0x32
#define LI_R3(n) (0x38600000u | (n)) /* li 3,n */
#define BLR 0x4E800020u
#define CALLS 200

static long run(unsigned int *code)
{
    register long r3 __asm__("r3");
    __asm__ volatile("mtctr %1\n\tbctrl" : "=r"(r3) : "r"(code) : "ctr", "lr", "memory");
    return r3;
}

/* The sum of CALLS calls of the routine at CODE. */
static long calls(unsigned int *code)
{
    long sum = 0;
    for (int i = 0; i < CALLS; i++)
        sum += run(code);
    return sum;
}

/* Writes "li 3,n; blr" at CODE with the architected sequence for code written by the program. */
static void fill(unsigned int *code, unsigned int n)
{
    code[0] = LI_R3(n);
    code[1] = BLR;
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tisync" : : "r"(code) : "memory");
}

/* The page mapped afresh over itself, read and writable and executable. */
static int remap(unsigned int *code)
{
    return answers(call6(90, (long)code, PAGE, 7, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0), (long)code);
}

void _start(void)
{
    struct outcome o = call6(90, 0, PAGE, 7, MAP_ANONYMOUS_PRIVATE, -1, 0);
    check("an anonymous page is mapped", !failed(o) && (o.r3 & (PAGE - 1)) == 0);
    unsigned int *code = (unsigned int *)o.r3;
    fill(code, 1);
    check("the routine in it answers 1, 200 times", calls(code) == CALLS);
    check("the page mapped afresh over itself", remap(code));
    check("it reads as zeros", code[0] == 0 && code[1] == 0);
    fill(code, 2);
    check("refilled, the new routine answers 2, 200 times", calls(code) == 2 * CALLS);
    check("the page mapped afresh again", remap(code));
    put("the zeroed page runs:\n");
    long answer = run(code);
    put(answer == 2 ? "it ran as the routine it held before: NO\n" : "it answered: NO\n");
    for (;;)
        call(1, 1, 0, 0);
}
