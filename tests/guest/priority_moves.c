/* The program priority register (PPR, SPR 896), the priority no-ops and the entries into problem
   state that drop priority 5 to medium, each run often enough that translated code takes it over.
   A freestanding program that runs as its own operating system in real mode (hypervisor state, the
   loader's MSR; no system-call emulation), its interrupts taken by its own vectors (own_vectors.h);
   problem state relocates through a page table of its own (own_page_table.h), and "sc" comes back
   to privileged real mode.

   Hypervisor state, ROUNDS times: PPR written with every priority in turn and read back (a write
   that lowers it below 3 halts the thread there), and each priority no-op that does not halt
   followed by a read. Then ROUNDS entries into problem state at priority 5, by rfid and by mtmsrd,
   with PSPB 0 (the entry drops the thread to medium, 4) and not (it stays at 5), each followed in
   problem state by a read, writes of 5 and of 2 (a halt) and the no-op or 2,2,2, each read back.
   Each count is of the reads that gave what the move asked for; the run ends through the
   simulator's support call. */
#include "own_vectors.h"
#include "support_calls.h"
#include "own_page_table.h"

#define ROUNDS 300
#define STACK_LOW 0x1FFF0000ul /* the loader's stack: the 64 KB below 512 MB */
#define STACK_HIGH 0x20000000ul
#define MSR_PR 0x4000ul
#define MSR_IR_DR 0x30ul

extern char __executable_start[], _end[];

static volatile long calls_taken;

/* "sc" from problem state comes back in privileged real mode after the call; anything else prints
   its vector and ends the run. */
unsigned long on_fault(unsigned long vector, unsigned long dar, unsigned long srr0, unsigned long srr1)
{
    if (vector == 0xC00 && (srr1 & MSR_PR)) {
        calls_taken++;
        __asm__ volatile("mtsrr1 %0" : : "r"(srr1 & ~(MSR_PR | MSR_IR_DR)));
        return srr0;
    }
    print_number("unexpected interrupt ", (long)vector);
    print_number("  at ", (long)srr0);
    print_number("  dar ", (long)dar);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}

static unsigned long read_priority(void)
{
    unsigned long ppr;
    __asm__ volatile("mfspr %0,896" : "=r"(ppr));
    return ppr >> 50;
}

static void hypervisor_moves(void)
{
    unsigned long written = 0, nops = 0;
    for (unsigned long i = 0; i < ROUNDS; i++) {
        const unsigned long p = i % 7 + 1; /* 1 after 7: a halt each seventh round */
        __asm__ volatile("mtspr 896,%0" : : "r"(p << 50 | (i & 0xFFFF)) : "memory");
        written += read_priority() == p;
        unsigned long seen = 0;
        __asm__ volatile("or 6,6,6" ::: "memory");
        seen += read_priority() == 3;
        __asm__ volatile("or 2,2,2" ::: "memory");
        seen += read_priority() == 4;
        __asm__ volatile("or 5,5,5" ::: "memory");
        seen += read_priority() == 5;
        __asm__ volatile("or 3,3,3" ::: "memory");
        seen += read_priority() == 6;
        __asm__ volatile("or 7,7,7" ::: "memory");
        seen += read_priority() == 7;
        nops += seen == 5;
    }
    print_number("hypervisor state: writes read back ", (long)written);
    print_number("  no-ops read back ", (long)nops);
}

static void problem_state_entries(void)
{
    page_table_empty();
    slb_set(0, 0, 0x10);
    slb_set(1, 0x10000000, 0x11);
    map_range(0x11, (unsigned long)__executable_start, (unsigned long)_end);
    map_range(0x11, STACK_LOW, STACK_HIGH);
    unsigned long entries = 0, moves = 0, msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    for (unsigned long i = 0; i < ROUNDS; i++) {
        const unsigned long pspb = (i & 1) ? 0 : 1000, expected = pspb ? 5 : 4;
        __asm__ volatile("mtspr 159,%0\n\tor 5,5,5" : : "r"(pspb) : "memory");
        if (i & 2)
            __asm__ volatile("mtmsrd %0" : : "r"(msr | MSR_PR | MSR_IR_DR) : "memory");
        else
            __asm__ volatile("bl 1f\n1:\tmflr 3\n\taddi 3,3,20\n\tmtsrr0 3\n\tmtsrr1 %0\n\trfid"
                             :
                             : "r"(msr | MSR_PR | MSR_IR_DR)
                             : "r3", "lr", "memory");
        entries += read_priority() == expected;
        unsigned long seen = 0;
        __asm__ volatile("mtspr 896,%0" : : "r"(5ul << 50) : "memory");
        seen += read_priority() == expected;
        __asm__ volatile("mtspr 896,%0" : : "r"(2ul << 50) : "memory");
        seen += read_priority() == 2;
        __asm__ volatile("or 2,2,2" ::: "memory");
        seen += read_priority() == 4;
        moves += seen == 3;
        __asm__ volatile("sc" : : : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "cr0",
                         "memory");
    }
    print_number("problem state: entries at their priority ", (long)entries);
    print_number("  moves read back ", (long)moves);
    print_number("  system calls ", calls_taken);
}

/* The stack stays the loader's; _start never returns. Both states may set priorities (TSCR); no
   decrementer interrupt comes while problem state enables them. */
void _start(void)
{
    __asm__ volatile("mtspr 921,%0\n\tmtspr 22,%1" : : "r"(0x18000ul), "r"(0x7FFFFFFFul));
    hypervisor_moves();
    problem_state_entries();
    print("done\n");
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
