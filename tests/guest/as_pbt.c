/* A freestanding program that sends two messages through the chip's AS unit (its register window
   at 0x80000000, made by the script before the run): it programs class 0 to take route A, window 1
   to send with one receive pointer to window 5, and window 5 to receive into a 4 KB FIFO in its own
   memory without a wake-up or interrupt; then each "pbt." hands the unit a 128-byte message, and
   the program polls window 1's delivered counter until the unit's job has copied the message into
   the FIFO. It prints what it finds; exit status 0 when both messages arrived intact. Without a
   unit (as in the cross-mode runs) it says so and ends. */
#include "system_call.h"

#define AS 0x80000000ul
#define TOP 0x8000000000000000ul
#define GLOBAL(r) (AS + (r))
#define SEND(w, r) (AS + 0x10000 + 0x200 * (w) + (r))
#define RECEIVE(w, r) (AS + 0x20000 + 0x200 * (w) + (r))

static unsigned char message[128] __attribute__((aligned(128)));
static unsigned char fifo[4096] __attribute__((aligned(4096)));

static void put(unsigned long address, unsigned long value)
{
    *(volatile unsigned long *)address = value;
}

static unsigned long get(unsigned long address)
{
    return *(volatile unsigned long *)address;
}

static void print(const char *text)
{
    long n = 0;
    while (text[n])
        n++;
    syscall3(4, 1, (long)text, n);
}

static void print_number(const char *label, unsigned long value)
{
    char text[64];
    int n = 0;
    while (label[n]) {
        text[n] = label[n];
        n++;
    }
    char digits[24];
    int d = 0;
    do {
        digits[d++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (d)
        text[n++] = digits[--d];
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}

/* pbt. r3,0,r5: RS = 0 (key 0, tag 0, class 0, no completion, no notify); answers CR0. */
static unsigned long pbt_dot(const void *what)
{
    register unsigned long rs __asm__("r3") = 0;
    register const void *rb __asm__("r5") = what;
    unsigned long cr;
    __asm__ volatile(".long 0x7C00045D | (3 << 21) | (5 << 11)\n\tmfcr %0"
                     : "=r"(cr)
                     : "r"(rs), "r"(rb)
                     : "cr0", "memory");
    return cr >> 28;
}

/* Sends the message filled with `seed` and waits until window 1 has delivered `count` messages;
   answers the polls, 0 when it never arrived. */
static unsigned long send(unsigned char seed, unsigned long count)
{
    for (int i = 0; i < 128; i++)
        message[i] = (unsigned char)(seed + i);
    unsigned long cr0 = pbt_dot(message);
    print(cr0 == 8 ? "pbt. accepted (CR0 LT)\n" : "pbt. not accepted\n");
    for (unsigned long polls = 1; polls < 1000000; polls++)
        if ((get(SEND(1, 0x48)) >> 56) == count) return polls;
    return 0;
}

static int arrived(unsigned long at, unsigned char seed)
{
    for (int i = 0; i < 128; i++)
        if (fifo[at + i] != (unsigned char)(seed + i)) return 0;
    return 1;
}

void _start(void)
{
    /* A unit answers its first allocation pick with window 127; without one the program stops. */
    if (get(GLOBAL(0x30)) != 127ul << 56) {
        print("no AS unit at 0x80000000\n");
        for (;;)
            syscall3(1, 0, 0, 0);
    }
    put(GLOBAL(0x08), TOP);        /* class 0: route A */
    put(GLOBAL(0x20), 4ul << 57);  /* up to 4 dot messages in the unit */
    put(SEND(1, 0x00), TOP);       /* window 1 valid, index mode 0 */
    put(SEND(1, 0x80), 5ul << 56); /* its receive pointer 0: window 5 */
    put(SEND(1, 0x60), TOP);       /* pointer 0 valid */
    put(RECEIVE(5, 0x00), TOP);    /* window 5 valid */
    put(RECEIVE(5, 0x08), (unsigned long)fifo);
    put(RECEIVE(5, 0x38), TOP | TOP >> 1); /* no wake-up, no interrupt */

    int ok = 1;
    unsigned long polls = send(0x10, 1);
    print(polls ? "first message delivered\n" : "first message lost\n");
    ok &= polls != 0 && arrived(0, 0x10);
    print(arrived(0, 0x10) ? "FIFO entry 0 holds it\n" : "FIFO entry 0 differs\n");
    polls = send(0x80, 2);
    ok &= polls != 0 && arrived(128, 0x80);
    print(arrived(128, 0x80) ? "FIFO entry 1 holds the second\n" : "FIFO entry 1 differs\n");
    print_number("receive offset: ", get(RECEIVE(5, 0x18)));
    for (;;)
        syscall3(1, ok ? 0 : 1, 0, 0);
}
