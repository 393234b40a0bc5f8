/* A statically linked C-library program that ends with the fault its argument names, after one
   line of output: "trap" (a trap instruction), "illegal" (an instruction word no processor
   defines), "far-jump" (a branch to far beyond the machine's memory, which reads as zeros),
   "device-load" (a load that no device answers), "far-load" (a load from far beyond the machine's
   memory, a store there and the load again, printed, then exit 0), "spin" (a loop that never
   ends), "abort" (the C library's abort), "runaway" (a recursion without end, each call taking a
   page of stack), "stderr" (a line on standard error between two on standard output, then exit
   0). With no argument it exits with status 7. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each call touches a page of its own stack and recurses: the stack runs down through memory. */
static long runaway(long depth)
{
    volatile char page[4096];
    page[0] = (char)depth;
    page[4095] = (char)depth;
    return runaway(depth + 1) + page[0] + page[4095];
}

/* A load from far beyond the machine's memory, a store there and the load again. */
static __attribute__((noinline)) int far_load(void)
{
    volatile long *far = (volatile long *)0x7FFF000000000ul;
    long before = *far;
    *far = 42;
    printf("far-load: read %ld, after a store %ld\n", before, *far);
    return 0;
}

int main(int argc, char **argv)
{
    const char *kind = argc > 1 ? argv[1] : "";
    printf("before %s\n", kind);
    fflush(stdout);
    if (strcmp(kind, "trap") == 0) __builtin_trap();
    if (strcmp(kind, "illegal") == 0) __asm__ volatile(".long 0");
    if (strcmp(kind, "device-load") == 0) {
        volatile long *device = (volatile long *)0x0003FFFF80000003ul;
        return (int)*device;
    }
    if (strcmp(kind, "far-jump") == 0) {
        void (*far)(void) = (void (*)(void))0x7000000000ul;
        __asm__ volatile("mtctr %0; bctrl" : : "r"(far) : "lr", "ctr", "memory");
    }
    if (strcmp(kind, "abort") == 0) abort();
    if (strcmp(kind, "runaway") == 0) return (int)runaway(0);
    if (strcmp(kind, "stderr") == 0) {
        fprintf(stderr, "to standard error\n");
        printf("after\n");
        return 0;
    }
    if (strcmp(kind, "spin") == 0)
        for (;;)
            __asm__ volatile("" ::: "memory");
    if (strcmp(kind, "far-load") == 0) return far_load();
    return 7;
}
