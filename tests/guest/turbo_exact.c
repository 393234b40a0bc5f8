/* Instructions whose translated fast forms differ from the architecture's results on purpose:
   mulhw (its result's upper word), rlwinm with a wrapping mask and add. (CR0 of an addition that
   overflows). Each runs many times over a table of operands, so that translated code runs them, and
   the program prints the combined results: TURBO outside bit-accurate mode prints other values
   than SIMPLE; in bit-accurate mode the same. */
#include <stdio.h>

static const unsigned long operands[] = {
    0, 1, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul, 0x123456789ABCDEF0ul, 0x8000000000000000ul,
    0x7FFFFFFFFFFFFFFFul, 0xFFFFFFFFFFFFFFFFul, 0xFEDCBA9876543210ul,
};
#define COUNT (sizeof operands / sizeof operands[0])

int main(void)
{
    unsigned long mulhw_sum = 0, rotate_sum = 0, cr_sum = 0;
    for (int round = 0; round < 200; round++) {
        for (unsigned i = 0; i < COUNT; i++) {
            for (unsigned j = 0; j < COUNT; j++) {
                unsigned long a = operands[i], b = operands[j], high, rotated, sum, cr;
                __asm__ volatile("mulhw %0,%1,%2" : "=r"(high) : "r"(a), "r"(b));
                __asm__ volatile("rlwinm %0,%1,3,28,3" : "=r"(rotated) : "r"(a));
                __asm__ volatile("add. %0,%2,%3\n\tmfcr %1" : "=r"(sum), "=r"(cr) : "r"(a), "r"(b) : "cr0");
                mulhw_sum = mulhw_sum * 31 + high;
                rotate_sum = rotate_sum * 31 + rotated;
                cr_sum = cr_sum * 31 + (cr >> 28) + sum;
            }
        }
    }
    printf("mulhw %016lx\nrlwinm %016lx\nadd. %016lx\n", mulhw_sum, rotate_sum, cr_sum);
    return 0;
}
