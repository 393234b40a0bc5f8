/* A floating-point loop for the comparison of the cycle-level core with the functional engines:
   dependent double-precision arithmetic with divides and square roots, single-precision forms,
   conversions to integers, integer words loaded back into FPRs and compares feeding branches. The
   two final sums and an integer checksum are printed in hexadecimal through write, then exit. */
#include "system_call.h"

static void hex(unsigned long v, char *line)
{
    for (int i = 0; i < 16; i++)
        line[i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 0xF];
}

static volatile double seed = 1.25;

void _start(void)
{
    double x = seed, y = 0.5, s = 0.0, t = 1.0;
    unsigned long acc = 0;
    for (int i = 0; i < 10000; i++) {
        x = x * 1.0000001 + y / (i + 1.0);
        y = __builtin_sqrt(x * x + 1.0) - y * 0.25;
        s += x / (y + 3.0);
        t = t * 0.999 + (s - x) * 1e-6;
        if (s > t)
            acc += i;
        else
            acc ^= (unsigned long)i << 3;
        acc += (unsigned long)(long)(s * 1000.0);
        float f = (float)x;
        f = f * 1.5f - (float)y;
        acc ^= (unsigned long)(long)(f * 100.0f);
    }
    union {
        double d;
        unsigned long u;
    } a = {s}, b = {t};
    char line[51];
    hex(a.u, line);
    line[16] = ' ';
    hex(b.u, line + 17);
    line[33] = ' ';
    hex(acc, line + 34);
    line[50] = '\n';
    syscall3(4, 1, (long)line, 51);
    for (;;)
        syscall3(234, 0, 0, 0);
}
