/* System calls of a freestanding guest program that report how each call ended: GPR3 and CR0[SO]
   (set before the call, so that a served call must clear it), and printing of those outcomes. */
#ifndef QUARN_GUEST_SYSTEM_CALL_OUTCOME_H
#define QUARN_GUEST_SYSTEM_CALL_OUTCOME_H

/* Each call returns its outcome by value, so report can print it through put, which makes system
   calls of its own, without losing the recorded registers. call passes zeros for the last three
   arguments of call6. */
struct outcome {
    long r3;
    unsigned long cr;
};

static struct outcome call6(long number, long a, long b, long c, long d, long e, long f)
{
    register long r0 __asm__("r0") = number;
    register long r3 __asm__("r3") = a;
    register long r4 __asm__("r4") = b;
    register long r5 __asm__("r5") = c;
    register long r6 __asm__("r6") = d;
    register long r7 __asm__("r7") = e;
    register long r8 __asm__("r8") = f;
    unsigned long so = 0x10000000, cr;
    /* One asm block keeps the compiler from placing an instruction that changes CR0 between
       setting SO, the call and mfcr. Mask 0x80 writes CR field 0 alone. */
    __asm__ volatile("mtcrf 0x80, %[so]\n\tsc\n\tmfcr %[cr]"
                     : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8), [cr] "=&r"(cr)
                     : [so] "r"(so)
                     : "memory", "cr0", "r9", "r10", "r11", "r12");
    struct outcome o = {r3, cr};
    return o;
}

static struct outcome call(long number, long a, long b, long c)
{
    return call6(number, a, b, c, 0, 0, 0);
}

static int failed(struct outcome o)
{
    /* A CR of 0x30000000 gives 1, 0x20000000 gives 0. */
    return (int)((o.cr >> 28) & 1);
}

static void put(const char *text)
{
    long n = 0;
    while (text[n])
        n++;
    call(4, 1, (long)text, n);
}

static void put_number(long value)
{
    char digits[24];
    int i = sizeof digits;
    digits[--i] = 0;
    /* Negating as unsigned keeps the most negative long defined; its 19 digits, sign and
       terminator fit in digits. */
    unsigned long v = value < 0 ? -(unsigned long)value : (unsigned long)value;
    do {
        digits[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) digits[--i] = '-';
    put(digits + i);
}

static void report(const char *what, struct outcome o)
{
    put(what);
    put(": r3=");
    put_number(o.r3);
    put(" so=");
    put_number(failed(o));
    put("\n");
}

#endif
