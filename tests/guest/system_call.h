/* The Linux system call of a freestanding guest program: number in r0, up to three arguments in
   r3-r5, the result (or the negated error number) in r3. */
#ifndef QUARN_GUEST_SYSTEM_CALL_H
#define QUARN_GUEST_SYSTEM_CALL_H

static long syscall3(long number, long a, long b, long c)
{
    register long r0 __asm__("r0") = number;
    register long r3 __asm__("r3") = a;
    register long r4 __asm__("r4") = b;
    register long r5 __asm__("r5") = c;
    __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5) : : "memory", "cr0", "r6", "r7", "r8",
                     "r9", "r10", "r11", "r12");
    return r3;
}

#endif
