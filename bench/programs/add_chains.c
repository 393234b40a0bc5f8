// Four independent add chains: each iteration adds the loop counter into four registers, with no
// loads, stores or data-dependent branches (the compute-bound case of the timed modes).
#include <stdio.h>

int main(void)
{
    unsigned long a = 1, b = 2, c = 3, d = 4;
    for (unsigned long i = 0; i < 2000000; i++)
        __asm__ volatile("add %0,%0,%4\n\tadd %1,%1,%4\n\tadd %2,%2,%4\n\tadd %3,%3,%4"
                         : "+r"(a), "+r"(b), "+r"(c), "+r"(d)
                         : "r"(i));
    printf("add_chains %lx\n", a ^ b ^ c ^ d);
    return 0;
}
