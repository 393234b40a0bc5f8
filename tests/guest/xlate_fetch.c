/* A freestanding program that runs as its own operating system (no system-call emulation) with
   relocation on, over a hashed page table and SLB of its own, and calls routines on other pages
   through a window many times (bctrl there, blr back: branches between pages), then changes what
   the window's address means and calls again: each change must reach the other code at once.

   The changes: the window's page table entry moved to another page (tlbie); its segment given
   another VSID (slbie and slbmte, slbia with the segments put back by the segment
   interrupt); instruction relocation turned off and on (the same address then names another
   page); the routine stored over (dcbst, icbi, isync); every translation dropped (a watchpoint
   register written); the byte order changed (a routine whose words mean one thing in either
   order, called from code of the other order). Each step prints one line of what the calls
   returned. The run ends through the simulator's support call. Interrupts come to the program's
   own handlers (own_vectors.h). */
#include "own_vectors.h"
#include "support_calls.h"
#include "own_page_table.h"
#include "window_steps.h"

/* No page of the program shares the code window's low page-number bits, so that a cache of fetch
   translations indexed by them keeps the window's entry. */
#define CODE_WINDOW 0x500F0000ul
#define STACK_LOW 0x1FFF0000ul /* the loader's stack: the 64 KB below 512 MB */
#define STACK_HIGH 0x20000000ul
#define ROUNDS 500
#define MSR_IR 0x20ul
#define MSR_LE 0x1ul

enum { VSID_LOW = 0x10, VSID_PROGRAM = 0x11, VSID_CODE = 0x50 };
enum { SLOT_CODE = 3 };

#define LI_R3(n) (0x38600000u | ((n)&0xFFFFu)) /* li 3,n */
#define BLR 0x4E800020u
/* A word in the other byte order. */
#define OTHER(w) __builtin_bswap32(w)

/* Pages 0 to 4 return 1 to 5. Page 5 returns 6 in the program's byte order and 7 in the other: its
   first word is "b .+12" in this order and a no-op trap (twi 0,0,0x48) in the other. The last page
   is a loop in the other order: r6 calls of the routine at r5, their sum in r4, then sc. */
static unsigned int code_pages[7][PAGE / sizeof(int)] __attribute__((aligned(PAGE))) = {
    {LI_R3(1), BLR},
    {LI_R3(2), BLR},
    {LI_R3(3), BLR},
    {LI_R3(4), BLR},
    {LI_R3(5), BLR},
    {0x4800000Cu, OTHER(LI_R3(7)), OTHER(BLR), LI_R3(6), BLR},
    {OTHER(0x7CA903A6u),  /* mtctr 5 */
     OTHER(0x4E800421u),  /* bctrl */
     OTHER(0x7C841A14u),  /* add 4,4,3 */
     OTHER(0x34C6FFFFu),  /* addic. 6,6,-1 */
     OTHER(0x4082FFF0u),  /* bne .-16 */
     OTHER(0x44000002u)}, /* sc */
};
enum { DUAL_PAGE = 5, OTHER_ORDER_LOOP = 6 };

static unsigned long page(int k)
{
    return (unsigned long)code_pages[k];
}

/* Set by a step before an interrupt it causes: slbia's segment fix (the VSID of the window's
   segment put back) and the way back from the other byte order. */
static volatile unsigned long slbia_fix_vsid;
static volatile unsigned long swap_resume;

unsigned long on_fault(unsigned long vector, unsigned long dar, unsigned long srr0, unsigned long srr1)
{
    if ((vector == 0x380 || vector == 0x480) && slbia_fix_vsid) {
        slb_set(0, 0, VSID_LOW);
        slb_set(1, 0x10000000, VSID_PROGRAM);
        slb_set(SLOT_CODE, CODE_WINDOW, slbia_fix_vsid);
        slbia_fix_vsid = 0;
        return srr0;
    }
    if (vector == 0xC00 && swap_resume) {
        const unsigned long resume = swap_resume;
        swap_resume = 0;
        __asm__ volatile("mtsrr1 %0" : : "r"(srr1 ^ MSR_LE));
        return resume;
    }
    print_number("unexpected interrupt ", (long)vector);
    print_number("  at ", (long)srr0);
    print_number("  dar ", (long)dar);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}

static long call_window(void)
{
    return call_at(CODE_WINDOW, ROUNDS);
}

/* The other byte order's loop calls the routine at address rounds times; sc comes back here. */
static long __attribute__((noinline)) call_in_other_order(unsigned long address)
{
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    register long sum __asm__("r4") = 0;
    register unsigned long target __asm__("r5") = address;
    register long rounds __asm__("r6") = ROUNDS;
    unsigned long scratch;
    __asm__ volatile("bl 1f\n1:\tmflr %[scratch]\n\taddi %[scratch],%[scratch],2f-1b\n\t"
                     "std %[scratch],0(%[resume])\n\t"
                     "mtsrr0 %[loop]\n\tmtsrr1 %[msr]\n\trfid\n2:"
                     : "+r"(sum), "+r"(target), "+r"(rounds), [scratch] "=&b"(scratch)
                     : [resume] "b"(&swap_resume), [loop] "r"(page(OTHER_ORDER_LOOP)), [msr] "r"(msr ^ MSR_LE)
                     : "r3", "lr", "ctr", "cr0", "xer", "memory");
    return sum;
}

static void set_msr(unsigned long msr)
{
    __asm__ volatile("mtmsrd %0\n\tisync" : : "r"(msr) : "memory");
}

static void run(void)
{
    page_table_empty();
    map_program(VSID_LOW, VSID_PROGRAM, STACK_LOW, STACK_HIGH);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE);
    /* The window onto page 0; under its other VSIDs onto pages 2, 0 and 2. */
    pte_insert(VSID_CODE, CODE_WINDOW, page(0));
    pte_insert(VSID_CODE + 1, CODE_WINDOW, page(2));
    pte_insert(VSID_CODE + 2, CODE_WINDOW, page(0));
    pte_insert(VSID_CODE + 3, CODE_WINDOW, page(2));
    /* Page 3's own address onto page 4 while instructions are relocated. */
    pte_move(VSID_PROGRAM, page(3), page(4));
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    msr |= 0x30; /* IR, DR */
    set_msr(msr);
    print("relocation on\n");

    long before = call_window();
    pte_move(VSID_CODE, CODE_WINDOW, page(1));
    __asm__ volatile("isync" ::: "memory");
    long old_page = call_at(page(0), ROUNDS);
    report_step("page moved (tlbie)", before, call_window(), old_page, 0);

    slb_remove(CODE_WINDOW);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE + 1);
    before = call_window();
    slb_remove(CODE_WINDOW);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE + 2);
    report_step("segment changed (slbie, slbmte)", before, call_window(), 0, 0);

    slbia_fix_vsid = VSID_CODE + 3;
    __asm__ volatile("slbia\n\tisync" ::: "memory");
    report_step("segments emptied (slbia)", call_window(), 0, 0, 0);

    before = call_at(page(3), ROUNDS);
    set_msr(msr & ~MSR_IR);
    long off = call_at(page(3), ROUNDS);
    set_msr(msr);
    report_step("instruction relocation off and on", before, off, call_at(page(3), ROUNDS), 0);

    code_pages[2][0] = LI_R3(8);
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%1\n\tsync\n\tisync"
                     :
                     : "r"(code_pages[2]), "r"(CODE_WINDOW)
                     : "memory");
    report_step("code stored over", call_window(), 0, 0, 0);

    /* A new watchpoint address drops every translation and frees the frames; another page runs
       before the window again. */
    before = call_window();
    __asm__ volatile("mtspr 180,%0" : : "r"(0x1000ul) : "memory"); /* DAWR0 */
    long other = call_at(page(0), ROUNDS);
    report_step("frames freed and made again", before, other, call_window(), 0);

    before = call_at(page(DUAL_PAGE), ROUNDS);
    long swapped = call_in_other_order(page(DUAL_PAGE));
    report_step("byte order changed and back", before, swapped, call_at(page(DUAL_PAGE), ROUNDS), 0);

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
