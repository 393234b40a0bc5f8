/* A hashed page table and SLB of a freestanding guest that runs as its own operating system:
   entries of 4 KB pages in 256 MB segments, read and write for either key (PP 10), put in, emptied
   (with tlbie) and moved; SLB entries set and removed. The table lies at HTAB (SDR1's HTABORG,
   HTABSIZE 0) and is big-endian in either byte order. Needs support_calls.h. */
#pragma once

#define PAGE 4096ul
#define HTAB 0x1000000ul /* 256 KB: 2048 groups of 8 entries (HTABSIZE 0) */
#define HTAB_GROUPS 2048ul

static inline volatile unsigned long *group_of(unsigned long vsid, unsigned long ea)
{
    unsigned long hash = (vsid ^ ((ea >> 12) & 0xFFFF)) & (HTAB_GROUPS - 1);
    return (volatile unsigned long *)(HTAB + (hash << 7));
}

/* The page table is big-endian in either byte order. */
static inline unsigned long big(unsigned long value)
{
#ifdef __LITTLE_ENDIAN__
    return __builtin_bswap64(value);
#else
    return value;
#endif
}

/* The first doubleword of a valid entry of a 4 KB page of a 256 MB segment. */
static inline unsigned long dw0_of(unsigned long vsid, unsigned long ea)
{
    return vsid << 12 | ((ea >> 16) & 0xF80) | 1;
}

static inline void ptesync(void)
{
    __asm__ volatile("ptesync" ::: "memory");
}

static inline void pte_insert(unsigned long vsid, unsigned long ea, unsigned long ra)
{
    volatile unsigned long *g = group_of(vsid, ea);
    for (int slot = 0; slot < 8; slot++) {
        if (big(g[2 * slot]) & 1) continue;
        g[2 * slot + 1] = big((ra & ~(PAGE - 1)) | 0x180 | 0x2); /* R, C; PP 10: read and write */
        __asm__ volatile("eieio" ::: "memory");
        g[2 * slot] = big(dw0_of(vsid, ea));
        ptesync();
        return;
    }
    print("page table group full\n");
    sim(31, 0, 0, 0, 0);
}

/* Empties the entry of the page and invalidates its translations everywhere. */
static inline void pte_remove(unsigned long vsid, unsigned long ea)
{
    volatile unsigned long *g = group_of(vsid, ea);
    const unsigned long dw0 = dw0_of(vsid, ea);
    for (int slot = 0; slot < 8; slot++)
        if (big(g[2 * slot]) == dw0) g[2 * slot] = 0;
    ptesync();
    register unsigned long rb __asm__("r9") = vsid << 28 | (ea & 0xFFFF000);
    __asm__ volatile(".long 0x7C004A64\n\t" /* tlbie 9,0 */
                     "eieio\n\ttlbsync\n\tptesync"
                     :
                     : "r"(rb)
                     : "memory");
}

static inline void pte_move(unsigned long vsid, unsigned long ea, unsigned long ra)
{
    pte_remove(vsid, ea);
    pte_insert(vsid, ea, ra);
}

static inline void slb_set(int slot, unsigned long ea, unsigned long vsid)
{
    unsigned long rb = (ea & ~0xFFFFFFFul) | 0x8000000 | (unsigned long)slot;
    unsigned long rs = vsid << 12 | 0x400; /* Kp: the keys do not matter with PP 10 */
    __asm__ volatile("slbmte %0,%1\n\tisync" : : "r"(rs), "r"(rb) : "memory");
}

static inline void slb_remove(unsigned long ea)
{
    __asm__ volatile("slbie %0\n\tisync" : : "r"(ea & ~0xFFFFFFFul) : "memory");
}

/* Every page of [low, high) mapped to itself. */
static inline void map_range(unsigned long vsid, unsigned long low, unsigned long high)
{
    for (unsigned long ea = low & ~(PAGE - 1); ea < high; ea += PAGE)
        pte_insert(vsid, ea, ea);
}

extern char __executable_start[], _end[];

/* The table itself (segment 0, vsid_low), the program and its stack (segment 1, vsid_program)
   mapped one to one, their segments in SLB slots 0 and 1. */
static inline void map_program(unsigned long vsid_low, unsigned long vsid_program, unsigned long stack_low,
                               unsigned long stack_high)
{
    slb_set(0, 0, vsid_low);
    slb_set(1, 0x10000000, vsid_program);
    map_range(vsid_low, HTAB, HTAB + HTAB_GROUPS * 128);
    map_range(vsid_program, (unsigned long)__executable_start, (unsigned long)_end);
    map_range(vsid_program, stack_low, stack_high);
}

/* An empty table in SDR1 and an empty SLB. */
static inline void page_table_empty(void)
{
    for (volatile unsigned long *p = (unsigned long *)HTAB; p < (unsigned long *)(HTAB + HTAB_GROUPS * 128); p++)
        *p = 0;
    __asm__ volatile("mtspr 25,%0\n\tslbia\n\tisync" : : "r"(HTAB) : "memory"); /* SDR1 */
}
