/* Helpers of the freestanding programs that change what an address means under code they run:
   calls of a routine at an address (bctrl there, blr back), summed, and a report line of a step's
   name and four numbers (its name written by put_name). Needs support_calls.h. */
#pragma once

/* Calls the routine at address rounds times: the sum of what it returned in r3. */
static long __attribute__((noinline)) call_at(unsigned long address, int rounds)
{
    long sum = 0;
    for (int i = 0; i < rounds; i++) {
        register long r3 __asm__("r3");
        __asm__ volatile("mtctr %1\n\tbctrl" : "=r"(r3) : "r"(address) : "ctr", "lr", "memory");
        sum += r3;
    }
    return sum;
}

/* Writes "NAME:" at the start of text: the length written. */
static int put_name(char *text, const char *name)
{
    int n = 0;
    while (name[n]) {
        text[n] = name[n];
        n++;
    }
    text[n++] = ':';
    return n;
}

/* "NAME: a b c d" */
static void report_step(const char *name, long a, long b, long c, long d)
{
    char text[128];
    int n = put_name(text, name);
    const long values[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) {
        text[n++] = ' ';
        n = put_number(text, n, values[k]);
    }
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}
