/* A freestanding program that runs as its own operating system (no system-call emulation) with
   instruction and data relocation on, over a hashed page table and SLB of its own, and changes
   both under code it has run many times: translated code must follow each change.

   The program maps itself, its stack and the page table one to one (effective address = real
   address). Two windows are mapped elsewhere: the data window (0x40000000) onto one of four data
   pages whose first word is 1, 2, 3 or 4, and the code window (0x50000000) onto one of three code
   pages, each a routine "li 3,K; blr" with K 1, 2 or 3. Each step reads the data window (or calls
   the code window) many times, changes the page table entry (then ptesync, tlbie, eieio, tlbsync,
   ptesync), the segment (slbie, slbmte, isync) or the code (stores through the page's other
   address, then dcbst, sync, icbi through the window, sync, isync), and reads again.

   The storage interrupts come to the program's own handlers (real mode, 0x300 to 0x480): a step
   that empties the page table entry or the segment of a window arms a fix, and the handler of the
   data or instruction storage or segment interrupt that follows puts the entry in and returns to
   the instruction, which runs again. Each step prints one line with what it read and the
   interrupts it took; an interrupt no step asked for prints its vector and addresses and ends the
   run. The run ends through the simulator's support call. In either byte order: interrupts come
   in big-endian mode (the hypervisor's byte order here), so the little-endian build's vectors are
   big-endian words that switch to little-endian mode (hrfid) before the common part. */
#include "own_vectors.h"
#include "support_calls.h"
#include "own_page_table.h"
#include "window_steps.h"

#define DATA_WINDOW 0x40000000ul
#define CODE_WINDOW 0x50000000ul
#define STACK_LOW 0x1FFF0000ul  /* the loader's stack: the 64 KB below 512 MB */
#define STACK_HIGH 0x20000000ul
#define ROUNDS 1000

/* VSIDs: one per segment mapped one to one, and several for each window's segment. */
enum { VSID_LOW = 0x10, VSID_PROGRAM = 0x11, VSID_DATA = 0x40, VSID_CODE = 0x50 };
/* SLB slots: 0 and 1 the one-to-one segments, 2 the data window's, 3 the code window's. */
enum { SLOT_DATA = 2, SLOT_CODE = 3 };

#define LI_R3(n) (0x38600000u | ((n) & 0xFFFFu)) /* li 3,n */
#define BLR 0x4E800020u

static volatile long data_pages[4][PAGE / sizeof(long)] __attribute__((aligned(PAGE))) = {{1}, {2}, {3}, {4}};
static unsigned int code_pages[3][PAGE / sizeof(int)] __attribute__((aligned(PAGE))) = {
    {LI_R3(1), BLR}, {LI_R3(2), BLR}, {LI_R3(3), BLR}};

/* ---- the storage interrupt handlers ---- */

/* A fix the next storage or segment interrupt of its kind puts in: the page's entry (vsid, ea to
   ra) or the segment (ea's to vsid, in slot). */
struct fix {
    int armed, slot;
    unsigned long vsid, ea, ra;
};
/* Volatile: the handlers change them behind the compiler's back. */
static volatile struct fix page_fix, segment_fix;
static volatile long taken[4]; /* data storage, data segment, instruction storage, instruction segment */

static void put_hex(char *text, int *n, unsigned long value)
{
    text[(*n)++] = '0';
    text[(*n)++] = 'x';
    for (int shift = 28; shift >= 0; shift -= 4)
        text[(*n)++] = "0123456789ABCDEF"[(value >> shift) & 15];
}

/* Called in real mode by the vectors (own_vectors.h) with the vector, DAR and SRR0; returns where to
   go on. */
unsigned long on_fault(unsigned long vector, unsigned long dar, unsigned long srr0, unsigned long srr1)
{
    (void)srr1;
    const int kind = vector == 0x300 ? 0 : vector == 0x380 ? 1 : vector == 0x400 ? 2 : vector == 0x480 ? 3 : -1;
    const unsigned long ea = kind >= 2 ? srr0 : dar;
    if (kind == 0 || kind == 2) {
        if (page_fix.armed && (ea & ~(PAGE - 1)) == page_fix.ea) {
            page_fix.armed = 0;
            taken[kind]++;
            pte_insert(page_fix.vsid, page_fix.ea, page_fix.ra);
            return srr0;
        }
    } else if (kind == 1 || kind == 3) {
        if (segment_fix.armed && (ea & ~0xFFFFFFFul) == segment_fix.ea) {
            segment_fix.armed = 0;
            taken[kind]++;
            slb_set(segment_fix.slot, segment_fix.ea, segment_fix.vsid);
            return srr0;
        }
    }
    char text[80];
    int n = 0;
    for (const char *label = "unexpected interrupt "; *label; label++)
        text[n++] = *label;
    put_hex(text, &n, vector);
    text[n++] = ' ';
    put_hex(text, &n, srr0);
    text[n++] = ' ';
    put_hex(text, &n, dar);
    text[n++] = '\n';
    text[n] = 0;
    print(text);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}


static void arm(volatile struct fix *fix, int slot, unsigned long vsid, unsigned long ea, unsigned long ra)
{
    fix->slot = slot;
    fix->vsid = vsid;
    fix->ea = ea;
    fix->ra = ra;
    fix->armed = 1;
}

/* ---- the steps ---- */

/* Reads the data window's first word rounds times: the sum. */
static long __attribute__((noinline)) read_window(int rounds)
{
    long sum = 0;
    for (int i = 0; i < rounds; i++)
        sum += *(volatile long *)DATA_WINDOW;
    return sum;
}

/* Calls the code window rounds times: the sum of what it returned. */
static long call_window(int rounds)
{
    return call_at(CODE_WINDOW, rounds);
}

static unsigned long data_page(int k)
{
    return (unsigned long)data_pages[k];
}

static unsigned long code_page(int k)
{
    return (unsigned long)code_pages[k];
}

/* "NAME: a, b (interrupts d s i g)" */
static void report(const char *name, long a, long b)
{
    char text[128];
    int n = put_name(text, name);
    text[n++] = ' ';
    n = put_number(text, n, a);
    text[n++] = ',';
    text[n++] = ' ';
    n = put_number(text, n, b);
    const char *label = " (interrupts ";
    for (int i = 0; label[i]; i++)
        text[n++] = label[i];
    for (int k = 0; k < 4; k++) {
        n = put_number(text, n, taken[k]);
        text[n++] = k < 3 ? ' ' : ')';
    }
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}

static void run(void)
{
    /* The page table, the SLB, the mappings; then relocation on. */
    page_table_empty();
    map_program(VSID_LOW, VSID_PROGRAM, STACK_LOW, STACK_HIGH);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_DATA);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE);
    pte_insert(VSID_DATA, DATA_WINDOW, data_page(0));
    pte_insert(VSID_CODE, CODE_WINDOW, code_page(0));
    /* The other VSIDs of the windows, each onto a page of its own. */
    pte_insert(VSID_DATA + 1, DATA_WINDOW, data_page(2));
    pte_insert(VSID_DATA + 2, DATA_WINDOW, data_page(3));
    pte_insert(VSID_CODE + 1, CODE_WINDOW, code_page(2));
    pte_insert(VSID_CODE + 2, CODE_WINDOW, code_page(1));
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsrd %0\n\tisync" : : "r"(msr | 0x30) : "memory"); /* IR, DR */
    print("relocation on\n");

    /* Data: the page table entry moved to another page, then a store through the window. */
    long before = read_window(ROUNDS);
    pte_move(VSID_DATA, DATA_WINDOW, data_page(1));
    long after = read_window(ROUNDS);
    *(volatile long *)(DATA_WINDOW + 8) = 7;
    report("data page moved", before, after);
    report("store reached page", data_pages[1][1], data_pages[0][1]);

    /* Data: the window's segment given another VSID. */
    slb_remove(DATA_WINDOW);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_DATA + 1);
    report("data segment changed", read_window(ROUNDS), 0);

    /* Data: the entry emptied, put in by the data storage interrupt (twice). */
    pte_remove(VSID_DATA + 1, DATA_WINDOW);
    arm(&page_fix, 0, VSID_DATA + 1, DATA_WINDOW, data_page(3));
    before = read_window(ROUNDS);
    pte_remove(VSID_DATA + 1, DATA_WINDOW);
    arm(&page_fix, 0, VSID_DATA + 1, DATA_WINDOW, data_page(0));
    after = read_window(ROUNDS);
    report("data page emptied", before, after);

    /* Data: the segment removed, put in by the data segment interrupt with another VSID (twice). */
    slb_remove(DATA_WINDOW);
    arm(&segment_fix, SLOT_DATA, VSID_DATA + 2, DATA_WINDOW, 0);
    before = read_window(ROUNDS);
    slb_remove(DATA_WINDOW);
    arm(&segment_fix, SLOT_DATA, VSID_DATA + 1, DATA_WINDOW, 0);
    after = read_window(ROUNDS);
    report("data segment emptied", before, after);

    /* Data: the entry moved between every two reads of one loop. */
    long mixed = 0;
    for (int i = 0; i < 64; i++) {
        mixed = mixed * 3 + read_window(1);
        pte_move(VSID_DATA + 1, DATA_WINDOW, data_page(i & 3));
    }
    report("data page moved in a loop", mixed & 0xFFFFFFF, 0);

    /* Code: the page table entry moved to another routine. */
    before = call_window(ROUNDS);
    pte_move(VSID_CODE, CODE_WINDOW, code_page(1));
    __asm__ volatile("isync" ::: "memory");
    after = call_window(ROUNDS);
    report("code page moved", before, after);

    /* Code: the window's segment given another VSID. */
    slb_remove(CODE_WINDOW);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE + 1);
    report("code segment changed", call_window(ROUNDS), 0);

    /* Code: the routine rewritten through its one-to-one address, made visible through the window. */
    code_pages[2][0] = LI_R3(4);
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%1\n\tsync\n\tisync"
                     :
                     : "r"(code_pages[2]), "r"(CODE_WINDOW)
                     : "memory");
    report("code rewritten", call_window(ROUNDS), 0);

    /* Code: the entry emptied, put in by the instruction storage interrupt. */
    pte_remove(VSID_CODE + 1, CODE_WINDOW);
    arm(&page_fix, 0, VSID_CODE + 1, CODE_WINDOW, code_page(0));
    report("code page emptied", call_window(ROUNDS), 0);

    /* Code: the segment removed, put in by the instruction segment interrupt with another VSID. */
    slb_remove(CODE_WINDOW);
    arm(&segment_fix, SLOT_CODE, VSID_CODE + 2, CODE_WINDOW, 0);
    report("code segment emptied", call_window(ROUNDS), 0);

    print("done\n");
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}

/* The stack stays the loader's (mapped above); run never returns. */
void _start(void)
{
    run();
}
