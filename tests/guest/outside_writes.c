/* A freestanding program whose code is rewritten by writes that are not its own stores: a routine
   in a page of its own, called often enough to be translated, is rewritten by each way in turn and
   called again. The Tcl ways are asked for through the support call that evaluates a command
   ("outside_write WAY ADDRESS VALUE", which the script defines: it must make the routine's first
   word VALUE); "read" and "read_icbi" read the file "code.bin" (the routine's new two words) over
   the routine through the support calls of the implicit host file, read_icbi followed by dcbst,
   sync, icbi and isync as a program that loads code does. Prints "WAY NEW" when the routine then
   returns the new value, "WAY STALE" when it returns the old one, "WAY FAILED" when the command
   failed, and exits with the number of ways that did not print NEW. */
#include "system_call.h"

#define LI_R3(n) (0x38600000u | (n)) /* li 3,n */
#define BLR 0x4E800020u

static unsigned int routine[1024] __attribute__((aligned(4096))) = {LI_R3(1), BLR};

static long length(const char *text)
{
    long n = 0;
    while (text[n])
        n++;
    return n;
}

static void put(const char *text)
{
    syscall3(4, 1, (long)text, length(text));
}

static long support(long code, long a, long b)
{
    register long r3 __asm__("r3") = code;
    register long r4 __asm__("r4") = a;
    register long r5 __asm__("r5") = b;
    __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5) : "memory", "cr0");
    return r3;
}

static long call(unsigned int *code)
{
    register long r3 __asm__("r3");
    __asm__ volatile("mtctr %1\n\tbctrl" : "=r"(r3) : "r"(code) : "ctr", "lr", "memory");
    return r3;
}

static void sync_code(unsigned int *word)
{
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tisync" : : "r"(word) : "memory");
}

static char *append(char *at, const char *text)
{
    while (*text)
        *at++ = *text++;
    return at;
}

static char *append_hex(char *at, unsigned long value)
{
    at = append(at, "0x");
    for (int shift = 60; shift >= 0; shift -= 4)
        *at++ = "0123456789abcdef"[(value >> shift) & 15];
    return at;
}

/* Asks the script to write VALUE as the routine's first word by WAY; 1 when the command succeeded. */
static long outside_write(const char *way, unsigned int value)
{
    char command[128];
    char *at = append(command, "outside_write ");
    at = append(at, way);
    at = append(at, " ");
    at = append_hex(at, (unsigned long)routine);
    at = append(at, " ");
    at = append_hex(at, value);
    *at = 0;
    return support(86, (long)command, at - command + 1);
}

/* Reads code.bin over the routine through the implicit host file. */
static long read_code(void)
{
    static const char path[] = "code.bin";
    if (support(16, (long)path, 'r') != 0) return 0;
    long got = support(18, (long)routine, 0);
    support(17, 0, 0);
    return got == 8;
}

/* How a way reaches the routine: a command evaluated for the program, or a read of code.bin,
   followed or not by the program's own dcbst, sync, icbi and isync. */
enum reach { COMMAND, READ, READ_ICBI };

void _start(void)
{
    static const struct {
        const char *name;
        enum reach reach;
    } ways[] = {
        {"set", COMMAND},     {"fread", COMMAND}, {"fread_restore", COMMAND}, {"freadcmp_restore", COMMAND},
        {"freadgz", COMMAND}, {"read", READ},     {"read_icbi", READ_ICBI}};
    long bad = 0;
    for (unsigned i = 0; i < sizeof ways / sizeof ways[0]; i++) {
        /* The routine as the program stores it, translated from these bytes by many calls. */
        routine[0] = LI_R3(1);
        routine[1] = BLR;
        sync_code(routine);
        long sum = 0;
        for (int n = 0; n < 200; n++)
            sum += call(routine);
        long done = ways[i].reach == COMMAND ? outside_write(ways[i].name, LI_R3(2)) : read_code();
        if (ways[i].reach == READ_ICBI) sync_code(routine);
        const long result = call(routine);
        const int fine = done && sum == 200;
        put(ways[i].name);
        put(!fine ? " FAILED\n" : result == 2 ? " NEW\n" : " STALE\n");
        bad += !fine || result != 2;
    }
    for (;;)
        syscall3(1, bad, 0, 0);
}
