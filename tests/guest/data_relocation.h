/* Data relocation for a freestanding standalone program: a hashed page table of 256 KB in the
   program's own memory, one segment (the program's, EA 0x10000000-0x1FFFFFFF, 4 KB pages) and
   pages mapped one to one, so that loads and stores translate through the data ERAT, TLB and page
   table, and a page's first access misses them. data_relocation_on maps the program's image (text,
   data and bss) and its stack and turns MSR[DR] on; data_relocation_off turns it off again (the
   system calls' buffers are then read as before). Instruction fetch stays untranslated. The
   program runs in hypervisor state, as a standalone program starts. */
#ifndef QUARN_GUEST_DATA_RELOCATION_H
#define QUARN_GUEST_DATA_RELOCATION_H

#define DR_VSID 0x5a3UL
#define DR_ESID 1UL
#define DR_GROUPS 2048UL /* page-table entry groups of 128 bytes: SDR1's HTABSIZE 0 */
#define DR_MSR_DR 0x10UL

static unsigned long dr_table[DR_GROUPS * 16] __attribute__((aligned(DR_GROUPS * 128)));
extern char __executable_start[], _end[];

/* The table is big-endian whatever the program's byte order. */
static unsigned long dr_big_endian(unsigned long v)
{
#ifdef __LITTLE_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
}

/* Maps the 4 KB page holding EA to the same real address, read and write, referenced and
   changed; in its primary group, else in its secondary one. Returns 0 when both are full. */
static int dr_map_page(unsigned long ea)
{
    unsigned long page = ea & ~0xFFFUL;
    unsigned long hash = (DR_VSID & 0x7FFFFFFFFFUL) ^ ((page >> 12) & 0xFFFF);
    unsigned long first = (DR_VSID << 12) | (((page >> 23) & 0x1F) << 7) | 1; /* AVA, V */
    unsigned long second = page | 0x100 | 0x80 | 0x10 | 0x2;                  /* RPN, R, C, M, PP 10 */
    for (int h = 0; h < 2; h++) {
        unsigned long *group = dr_table + 16 * ((h ? ~hash : hash) & (DR_GROUPS - 1));
        for (int slot = 0; slot < 8; slot++) {
            if (group[2 * slot]) continue;
            group[2 * slot + 1] = dr_big_endian(second);
            group[2 * slot] = dr_big_endian(first | (h ? 2 : 0)); /* H for the secondary group */
            return 1;
        }
    }
    return 0;
}

/* Maps [from, to) page by page; 0 when a page found no room. */
static int dr_map_range(unsigned long from, unsigned long to)
{
    for (unsigned long ea = from & ~0xFFFUL; ea < to; ea += 0x1000)
        if (!dr_map_page(ea)) return 0;
    return 1;
}

/* Maps the image and the 64 KB of stack below the stack pointer, then turns data relocation on;
   0 (relocation left off) when the table had no room. */
static int data_relocation_on(void)
{
    unsigned long sp;
    __asm__ volatile("mr %0,1" : "=r"(sp));
    if (!dr_map_range((unsigned long)__executable_start, (unsigned long)_end) ||
        !dr_map_range(sp - 0x10000, sp + 1))
        return 0;
    unsigned long msr;
    __asm__ volatile("ptesync" : : : "memory");
    __asm__ volatile("mtspr 25,%0" : : "r"((unsigned long)dr_table) : "memory"); /* SDR1, HTABSIZE 0 */
    __asm__ volatile("slbmte %0,%1\n\tisync" : : "r"(DR_VSID << 12), "r"((DR_ESID << 28) | 0x8000000UL)
                     : "memory");
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsrd %0\n\tisync" : : "r"(msr | DR_MSR_DR) : "memory");
    return 1;
}

static void data_relocation_off(void)
{
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsrd %0\n\tisync" : : "r"(msr & ~DR_MSR_DR) : "memory");
}

#endif
