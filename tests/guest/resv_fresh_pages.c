/* Load-and-reserve and store-conditional as the first accesses to pages never touched before, with
   data relocation on (data_relocation.h), so that both miss the data ERAT and the TLB: an atomic
   add of the page's number + 1 to a doubleword of each of PAGES pages with ldarx (the
   exclusive-access hint set) and stdcx., then of twice the number + 1 to a word of each of the
   next PAGES pages with lwarx and stwcx.; the values are read back once every page's add is done,
   so that no load of the same page follows a load-and-reserve closely enough to fill the
   translation for it (a miss the core mishandles shows only where its timing lets it: hence many).
   Prints the sums and the count of wrong words; freestanding, in either byte order. */
#include "data_relocation.h"
#include "guest_line.h"

#define PAGES 256
#define STRIDE 4096

static unsigned char area[2 * PAGES * STRIDE] __attribute__((aligned(STRIDE)));

static unsigned long add_doubleword(volatile unsigned long *p, unsigned long v)
{
    unsigned long old, sum;
    __asm__ volatile("1:\tldarx %0,0,%2,1\n\t"
                     "add %1,%0,%3\n\t"
                     "stdcx. %1,0,%2\n\t"
                     "bne- 1b"
                     : "=&r"(old), "=&r"(sum)
                     : "b"(p), "r"(v)
                     : "cr0", "memory");
    return old;
}

static unsigned int add_word(volatile unsigned int *p, unsigned int v)
{
    unsigned int old, sum;
    __asm__ volatile("1:\tlwarx %0,0,%2\n\t"
                     "add %1,%0,%3\n\t"
                     "stwcx. %1,0,%2\n\t"
                     "bne- 1b"
                     : "=&r"(old), "=&r"(sum)
                     : "b"(p), "r"(v)
                     : "cr0", "memory");
    return old;
}

static void put_decimal(unsigned long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        line[used++] = digits[--n];
}

void _start(void)
{
    unsigned long sum = 0, old_sum = 0, wrong = 0;
    if (!data_relocation_on()) {
        put_text("resv_fresh: the page table has no room");
        flush_line();
        for (;;)
            syscall3(1, 2, 0, 0);
    }
    /* Doublewords at offset 0x100 of each of the first PAGES pages, words in the next PAGES. */
    for (int k = 0; k < PAGES; k++) {
        volatile unsigned long *d = (volatile unsigned long *)(area + (unsigned long)k * STRIDE + 0x100);
        old_sum += add_doubleword(d, (unsigned long)k + 1);
    }
    for (int k = 0; k < PAGES; k++) {
        volatile unsigned long *d = (volatile unsigned long *)(area + (unsigned long)k * STRIDE + 0x100);
        if (*d != (unsigned long)k + 1) wrong++;
        sum += *d;
    }
    for (int k = 0; k < PAGES; k++) {
        volatile unsigned int *w = (volatile unsigned int *)(area + (unsigned long)(PAGES + k) * STRIDE + 0x100);
        old_sum += add_word(w, (unsigned int)(2 * k + 1));
    }
    for (int k = 0; k < PAGES; k++) {
        volatile unsigned int *w = (volatile unsigned int *)(area + (unsigned long)(PAGES + k) * STRIDE + 0x100);
        if (*w != (unsigned int)(2 * k + 1)) wrong++;
        sum += *w;
    }
    data_relocation_off();
    put_text("resv_fresh: sum ");
    put_decimal(sum);
    put_text(", old values ");
    put_decimal(old_sum);
    put_text(", ");
    put_decimal(wrong);
    put_text(" wrong");
    flush_line();
    for (;;)
        syscall3(1, (long)wrong, 0, 0);
}
