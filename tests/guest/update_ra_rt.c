/* A load with update whose RA is RT (lwzu 9,16(9), a word the assembler refuses to write), an
   invalid form the processor runs: with SUPPORTS_Dravo_LD_ST_UPDATE the register gets the base
   (16) plus the word loaded, which the program prints before it exits. The load runs 100 times, so
   that translated code takes it over. Freestanding, write and exit through "sc". */
#include "system_call.h"

static unsigned int cells[8] __attribute__((aligned(64))) = {1, 2, 3, 4, 5, 6, 7, 8};

void _start(void)
{
    register unsigned long r9 __asm__("r9");
    for (int i = 0; i < 100; i++) {
        r9 = (unsigned long)cells;
        __asm__ volatile(".long 0x85290010" : "+r"(r9) : : "memory");
    }
    char line[] = "RA = RT: 0x00\n";
    line[11] = (char)"0123456789abcdef"[(r9 >> 4) & 15];
    line[12] = (char)"0123456789abcdef"[r9 & 15];
    syscall3(4, 1, (long)line, sizeof line - 1);
    syscall3(1, r9 > 0xFF ? 1 : 0, 0, 0);
    for (;;) {
    }
}
