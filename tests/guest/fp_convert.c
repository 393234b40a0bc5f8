/* Every conversion between binary floating point and integers, over the edge values of each
   width (zeros, infinities, NaNs, 2^31, 2^32, 2^63, 2^64 and the doubles just below and above
   them, halves, a denormal), in each of the four rounding modes: the results' bit patterns, one
   line a value. The instructions are written out, so that every row runs whatever the compiler
   would choose. Run in every engine, the lines must agree. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint64_t bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

static double from_bits(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

/* One instruction from an FPR to an FPR, its result as a bit pattern; the VSX scalar forms name the
   FPRs as VSRs 0-31 (%x). */
#define CONVERSION(name, text)                                                                     \
    static uint64_t name(double b)                                                                 \
    {                                                                                              \
        double t;                                                                                  \
        __asm__ volatile(text : "=d"(t) : "d"(b));                                                 \
        return bits(t);                                                                            \
    }

CONVERSION(fctid, "fctid %0,%1")
CONVERSION(fctidz, "fctidz %0,%1")
CONVERSION(fctiw, "fctiw %0,%1")
CONVERSION(fctiwz, "fctiwz %0,%1")
CONVERSION(fctidu, "fctidu %0,%1")
CONVERSION(fctiduz, "fctiduz %0,%1")
CONVERSION(fctiwu, "fctiwu %0,%1")
CONVERSION(fctiwuz, "fctiwuz %0,%1")
CONVERSION(fcfid, "fcfid %0,%1")
CONVERSION(fcfidu, "fcfidu %0,%1")
CONVERSION(fcfids, "fcfids %0,%1")
CONVERSION(fcfidus, "fcfidus %0,%1")
CONVERSION(frsp, "frsp %0,%1")
CONVERSION(xscvdpsxds, "xscvdpsxds %x0,%x1")
CONVERSION(xscvdpsxws, "xscvdpsxws %x0,%x1")
CONVERSION(xscvdpuxds, "xscvdpuxds %x0,%x1")
CONVERSION(xscvdpuxws, "xscvdpuxws %x0,%x1")
CONVERSION(xscvsxddp, "xscvsxddp %x0,%x1")
CONVERSION(xscvuxddp, "xscvuxddp %x0,%x1")

/* The vector forms on the value as a single in every word (word 0 printed), scale 0 and 4. */
#define VMX_TO_INT(name, text)                                                                     \
    static uint32_t name(float f)                                                                  \
    {                                                                                              \
        __vector float v = {f, f, f, f};                                                           \
        __vector unsigned int t;                                                                   \
        __asm__ volatile(text : "=v"(t) : "v"(v));                                                 \
        return t[0];                                                                               \
    }
VMX_TO_INT(vctsxs0, "vctsxs %0,%1,0")
VMX_TO_INT(vctuxs0, "vctuxs %0,%1,0")
VMX_TO_INT(vctsxs4, "vctsxs %0,%1,4")
VMX_TO_INT(vctuxs4, "vctuxs %0,%1,4")

/* Sets FPSCR[RN] (0 nearest, 1 toward zero, 2 toward +infinity, 3 toward -infinity). */
static void rounding(int mode)
{
    switch (mode) {
    case 0: __asm__ volatile("mtfsfi 7,0"); break;
    case 1: __asm__ volatile("mtfsfi 7,1"); break;
    case 2: __asm__ volatile("mtfsfi 7,2"); break;
    default: __asm__ volatile("mtfsfi 7,3"); break;
    }
}

static const double two31 = 2147483648.0, two32 = 4294967296.0, two63 = 9223372036854775808.0,
                    two64 = 18446744073709551616.0;

/* The doubles next to x: below (toward zero) and above (away from zero). */
static double below(double x)
{
    return from_bits(bits(x) - 1);
}
static double above(double x)
{
    return from_bits(bits(x) + 1);
}

/* The integers fcfid and its kin take: edges of each width and values that round. */
static const uint64_t integers[] = {
    0, 1, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000001ull,
    0x20000000000001ull, 0x20000000000003ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
    0x8000000000000401ull, 0xFFFFFFFFFFFFFC01ull, 0x1000001ull, 0xFFFFFFFFFEFFFFFFull,
};

/* A line of text and hexadecimal fields, written with fputs: the C library's printf would take
   most of the program's instructions. */
static char line[256];
static int used;
static void text(const char *t)
{
    while (*t)
        line[used++] = *t++;
}
static void hex(uint64_t value, int digits)
{
    for (int i = digits - 1; i >= 0; i--)
        line[used++] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
}
static void field(const char *name, uint64_t value, int digits)
{
    text(name);
    hex(value, digits);
}
static void end_line(void)
{
    line[used++] = '\n';
    line[used] = '\0';
    fputs(line, stdout);
    used = 0;
}

int main(void)
{
    double values[64];
    int n = 0;
    values[n++] = 0.0;
    values[n++] = -0.0;
    values[n++] = from_bits(0x7FF0000000000000ull); /* +infinity */
    values[n++] = from_bits(0xFFF0000000000000ull); /* -infinity */
    values[n++] = from_bits(0x7FF8000000000000ull); /* quiet NaN */
    values[n++] = from_bits(0xFFF4000000000001ull); /* signalling NaN, negative */
    values[n++] = from_bits(1);                     /* the least denormal */
    values[n++] = 0.5;
    values[n++] = -0.5;
    values[n++] = 1.5;
    values[n++] = -2.5;
    const double edges[] = {two31, two32, two63, two64};
    for (int e = 0; e < 4; e++) {
        double x = edges[e];
        const double near[] = {x, below(x), above(x), x - 0.5, x + 1.5};
        for (int i = 0; i < 5; i++) {
            values[n++] = near[i];
            values[n++] = -near[i];
        }
    }
    values[n++] = 3e9;
    values[n++] = 9.3e18;
    values[n++] = 1e300;
    values[n++] = -1e19;

    for (int mode = 0; mode < 4; mode++) {
        rounding(mode);
        text("rounding mode ");
        hex((uint64_t)mode, 1);
        end_line();
        for (int i = 0; i < n; i++) {
            volatile double x = values[i];
            hex(bits(x), 16);
            field(": fctid ", fctid(x), 16);
            field(" fctidz ", fctidz(x), 16);
            field(" fctiw ", fctiw(x), 16);
            field(" fctiwz ", fctiwz(x), 16);
            end_line();
            field("  fctidu ", fctidu(x), 16);
            field(" fctiduz ", fctiduz(x), 16);
            field(" fctiwu ", fctiwu(x), 16);
            field(" fctiwuz ", fctiwuz(x), 16);
            field(" frsp ", frsp(x), 16);
            end_line();
            field("  xscvdpsxds ", xscvdpsxds(x), 16);
            field(" xscvdpsxws ", xscvdpsxws(x), 16);
            field(" xscvdpuxds ", xscvdpuxds(x), 16);
            field(" xscvdpuxws ", xscvdpuxws(x), 16);
            end_line();
            volatile float f = (float)x;
            field("  vctsxs ", vctsxs0(f), 8);
            field(" ", vctsxs4(f), 8);
            field(" vctuxs ", vctuxs0(f), 8);
            field(" ", vctuxs4(f), 8);
            end_line();
        }
        for (unsigned i = 0; i < sizeof integers / sizeof integers[0]; i++) {
            volatile double x = from_bits(integers[i]);
            hex(integers[i], 16);
            field(": fcfid ", fcfid(x), 16);
            field(" fcfidu ", fcfidu(x), 16);
            field(" fcfids ", fcfids(x), 16);
            field(" fcfidus ", fcfidus(x), 16);
            field(" xscvsxddp ", xscvsxddp(x), 16);
            field(" xscvuxddp ", xscvuxddp(x), 16);
            end_line();
        }
    }
    rounding(0);
    return 0;
}
