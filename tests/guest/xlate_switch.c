/* A freestanding program that runs as its own operating system and switches, many times, between
   privileged state and problem state (rfid to problem state, "sc" back), both with relocation on,
   over a hashed page table and SLB of its own: each side runs loops long enough for translated
   code and its caches of translations to be warm, and the privileged side changes what problem
   state sees between two of its runs (page table entries moved with tlbie, the window's segment
   given to another VSID and back with slbie and slbmte, a segment removed and put in again by the
   data segment interrupt, code rewritten and its page moved). Each step prints
   what each side read, stored or ran.

   The program maps itself, its stack and the page table one to one (effective address = real
   address). The data window (0x40000000) lies in a segment of VSID A or B, each mapping it onto
   one of four data pages whose first word is 1, 2, 3 or 4; the code window (0x500F0000) onto one
   of two code pages, each a routine "li 3,K; blr". Interrupts come to the program's own handlers
   in real mode (own_vectors.h): a system call from problem state returns to privileged state with
   relocation on; a data segment interrupt that a step armed puts the segment in and returns.

   Built with -DTHREADS=2 (xlate_switch2, the second thread started at ".secondary", 0x10100000),
   a last step has the second thread read the data window in problem state and call the code
   window while the first moves both windows' pages: the second reads and runs the new pages. The threads take turns through flags, so that
   only one of them is in an interrupt handler at a time. */
#include "own_vectors.h"
#include "support_calls.h"
#include "own_page_table.h"
#include "c_call.h"
#include "window_steps.h"

#define DATA_WINDOW 0x40000000ul
/* No page of the program shares the code window's low page-number bits, so that a cache of fetch
   translations indexed by them keeps the window's entry. */
#define CODE_WINDOW 0x500F0000ul
#define STACK_LOW 0x1FFF0000ul /* the loader's stack: the 64 KB below 512 MB */
#define STACK_HIGH 0x20000000ul
#define ROUNDS 1000
#define MSR_PR 0x4000ul
#define MSR_IR_DR 0x30ul
#ifndef THREADS
#define THREADS 1
#endif

enum { VSID_LOW = 0x10, VSID_PROGRAM = 0x11, VSID_A = 0x40, VSID_B = 0x41, VSID_CODE = 0x50 };
enum { SLOT_DATA = 2, SLOT_CODE = 3 };

#define LI_R3(n) (0x38600000u | ((n)&0xFFFFu)) /* li 3,n */
#define BLR 0x4E800020u

/* Word 16 of each data page is 5: a dcbz of the window's second block clears it. */
static volatile long data_pages[4][PAGE / sizeof(long)]
    __attribute__((aligned(PAGE))) = {{1, [16] = 5}, {2, [16] = 5}, {3, [16] = 5}, {4, [16] = 5}};
static unsigned int code_pages[2][PAGE / sizeof(int)]
    __attribute__((aligned(PAGE))) = {{LI_R3(1), BLR}, {LI_R3(2), BLR}};

static volatile long calls_taken, segments_taken;
static volatile int segment_fix_armed;
static volatile unsigned long segment_fix_vsid;

/* A system call from problem state returns after the call in privileged state (relocation kept);
   an armed data segment interrupt puts the data window's segment in; anything else prints its
   vector and ends the run. */
unsigned long on_fault(unsigned long vector, unsigned long dar, unsigned long srr0, unsigned long srr1)
{
    if (vector == 0xC00 && (srr1 & MSR_PR)) {
        calls_taken++;
        __asm__ volatile("mtsrr1 %0" : : "r"(srr1 & ~MSR_PR));
        return srr0;
    }
    if (vector == 0x380 && segment_fix_armed && (dar & ~0xFFFFFFFul) == DATA_WINDOW) {
        segment_fix_armed = 0;
        segments_taken++;
        slb_set(SLOT_DATA, DATA_WINDOW, segment_fix_vsid);
        return srr0;
    }
    print_number("unexpected interrupt ", (long)vector);
    print_number("  at ", (long)srr0);
    print_number("  dar ", (long)dar);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}

/* To problem state at the next instruction, relocation and byte order kept. */
static void __attribute__((noinline)) to_problem(void)
{
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("bl 1f\n1:\tmflr 3\n\taddi 3,3,20\n\tmtsrr0 3\n\tmtsrr1 %0\n\trfid"
                     :
                     : "r"(msr | MSR_PR | MSR_IR_DR)
                     : "r3", "lr", "memory");
}

/* Back to privileged state through a system call. */
static void __attribute__((noinline)) to_privileged(void)
{
    __asm__ volatile("sc"
                     :
                     :
                     : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "cr0", "memory");
}

static long __attribute__((noinline)) read_window(int rounds)
{
    long sum = 0;
    for (int i = 0; i < rounds; i++)
        sum += *(volatile long *)DATA_WINDOW;
    return sum;
}

/* The window's first page and its page 5, weighed apart. */
static long __attribute__((noinline)) read_two_pages(int rounds)
{
    long sum = 0;
    for (int i = 0; i < rounds; i++)
        sum += *(volatile long *)DATA_WINDOW + 100 * *(volatile long *)(DATA_WINDOW + 5 * PAGE);
    return sum;
}

static void __attribute__((noinline)) store_window(int rounds, long value)
{
    for (int i = 0; i < rounds; i++)
        *(volatile long *)(DATA_WINDOW + 8) = value;
}

static long call_window(int rounds)
{
    return call_at(CODE_WINDOW, rounds);
}

/* Each runs its loop in problem state and comes back. */
static long problem_read(void)
{
    to_problem();
    long sum = read_window(ROUNDS);
    to_privileged();
    return sum;
}

static long problem_read_two_pages(void)
{
    to_problem();
    long sum = read_two_pages(ROUNDS);
    to_privileged();
    return sum;
}

static long problem_call(void)
{
    to_problem();
    long sum = call_window(ROUNDS);
    to_privileged();
    return sum;
}

static unsigned long data_page(int k)
{
    return (unsigned long)data_pages[k];
}

#if THREADS == 2
static volatile int second_go, second_warm, second_moved, second_done;
static volatile long second_before, second_after, second_called_before, second_called_after;
unsigned char second_stack[16384] __attribute__((aligned(16)));

void second_main(void);
#ifdef __LITTLE_ENDIAN__
/* The thread starts big-endian: to little-endian mode at 0x10100040 (hrfid). */
#define SECOND_TO_LITTLE                                                                             \
    BE_WORD("0x7D6000A6")     /* mfmsr 11 */                                                          \
    BE_WORD("0x616B0001")     /* ori 11,11,1 (LE) */                                                  \
    BE_WORD("0x7D7B4BA6")     /* mtspr 315,11 (HSRR1) */                                              \
    BE_WORD("0x3D801010")     /* lis 12,0x1010 */                                                     \
    BE_WORD("0x618C0040")     /* ori 12,12,0x40 */                                                    \
    BE_WORD("0x7D9A4BA6")     /* mtspr 314,12 (HSRR0) */                                              \
    BE_WORD("0x4C000224")     /* hrfid */                                                             \
    ".org 0x40\n"
#else
#define SECOND_TO_LITTLE ""
#endif
__asm__(".section \".secondary\", \"ax\"\n"
        "\t.align 2\n"
        SECOND_TO_LITTLE
        "\tlis 1, second_stack@ha\n"
        "\taddi 1, 1, second_stack@l\n"
        "\taddi 1, 1, 16384-256\n"
        "\tli 0, 0\n"
        "\tstd 0, 0(1)\n"
        CALL_C_FUNCTION(second_main)
        "2:\tb 2b\n"
        "\t.text\n");

/* The second thread: once the first has made the page table, the same SDR1 and segments, then the
   data window read in problem state and the code window called before and after the first thread
   moves their pages. */
void second_main(void)
{
    while (!second_go)
        ;
    __asm__ volatile("mtspr 25,%0\n\tslbia\n\tisync" : : "r"(HTAB) : "memory"); /* SDR1 */
    slb_set(0, 0, VSID_LOW);
    slb_set(1, 0x10000000, VSID_PROGRAM);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_A);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE);
    __asm__ volatile("mtspr 61,%0" : : "r"(0ul)); /* IAMR */
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsrd %0\n\tisync" : : "r"(msr | MSR_IR_DR) : "memory");
    second_before = problem_read();
    /* The code window is called in privileged state, which the thread keeps from before the move
       to after it: what its translations of the window kept must follow the other thread's tlbie. */
    second_called_before = call_window(ROUNDS);
    second_warm = 1;
    while (!second_moved)
        ;
    second_called_after = call_window(ROUNDS);
    second_after = problem_read();
    second_done = 1;
    for (;;)
        ;
}

/* The first thread's side: the windows' pages moved while the second thread's problem-state
   translations of them are warm. */
static void moved_under_the_other_thread(void)
{
    pte_move(VSID_A, DATA_WINDOW, data_page(1));
    second_go = 1;
    while (!second_warm)
        ;
    pte_move(VSID_A, DATA_WINDOW, data_page(2));
    pte_move(VSID_CODE, CODE_WINDOW, (unsigned long)code_pages[0]);
    second_moved = 1;
    while (!second_done)
        ;
    report_step("pages moved by the other thread", second_before, second_after, second_called_before,
           second_called_after);
}
#endif

static void run(void)
{
    page_table_empty();
    map_program(VSID_LOW, VSID_PROGRAM, STACK_LOW, STACK_HIGH);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_A);
    slb_set(SLOT_CODE, CODE_WINDOW, VSID_CODE);
    pte_insert(VSID_A, DATA_WINDOW, data_page(0));
    pte_insert(VSID_B, DATA_WINDOW, data_page(2));
    pte_insert(VSID_CODE, CODE_WINDOW, (unsigned long)code_pages[0]);
    __asm__ volatile("mtspr 61,%0" : : "r"(0ul)); /* IAMR: no key keeps problem state from fetching */
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsrd %0\n\tisync" : : "r"(msr | MSR_IR_DR) : "memory");
    print("relocation on\n");

    /* Both sides read the window; the privileged side moves its entry between two problem-state
       runs. */
    long privileged_before = read_window(ROUNDS);
    long before = problem_read();
    pte_move(VSID_A, DATA_WINDOW, data_page(1));
    long after = problem_read();
    report_step("page moved under problem state", before, after, privileged_before, read_window(ROUNDS));

    /* Two pages of the window in use on both sides; the privileged side moves page 5 alone, and
       invalidates page 7, which no entry maps, between two problem-state runs: page 5 reads its
       new page, page 0 still its own. */
    pte_insert(VSID_A, DATA_WINDOW + 5 * PAGE, data_page(2));
    privileged_before = read_two_pages(ROUNDS);
    before = problem_read_two_pages();
    pte_move(VSID_A, DATA_WINDOW + 5 * PAGE, data_page(3));
    pte_remove(VSID_A, DATA_WINDOW + 7 * PAGE);
    after = problem_read_two_pages();
    report_step("one page of two moved", before, after, privileged_before, read_two_pages(ROUNDS));

    /* Another address space: the window's segment given to VSID B (slbie, slbmte), A's entry moved
       while B is in force, then A again. */
    before = problem_read();
    slb_remove(DATA_WINDOW);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_B);
    long other = problem_read();
    pte_move(VSID_A, DATA_WINDOW, data_page(3));
    slb_remove(DATA_WINDOW);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_A);
    after = problem_read();
    report_step("address space switched and back", before, other, after, read_window(ROUNDS));

    /* The segment removed; problem state's read takes the data segment interrupt, whose handler
       puts in VSID B's; then A's again. */
    slb_remove(DATA_WINDOW);
    segment_fix_vsid = VSID_B;
    segment_fix_armed = 1;
    other = problem_read();
    slb_remove(DATA_WINDOW);
    slb_set(SLOT_DATA, DATA_WINDOW, VSID_A);
    after = problem_read();
    report_step("segment put in by its interrupt", other, after, segments_taken, 0);

    /* Problem-state stores and a dcbz, the entry moved between them. */
    to_problem();
    store_window(ROUNDS, 7);
    to_privileged();
    pte_move(VSID_A, DATA_WINDOW, data_page(0));
    to_problem();
    store_window(ROUNDS, 9);
    __asm__ volatile("dcbz 0,%0" : : "r"(DATA_WINDOW + 128) : "memory");
    to_privileged();
    report_step("stores around a move", data_pages[3][1], data_pages[0][1], data_pages[3][16], data_pages[0][16]);

    /* Code run in problem state, rewritten by the privileged side (through its one-to-one address,
       icbi through the window), then its page moved. */
    before = problem_call();
    code_pages[0][0] = LI_R3(5);
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%1\n\tsync\n\tisync"
                     :
                     : "r"(code_pages[0]), "r"(CODE_WINDOW)
                     : "memory");
    long rewritten = problem_call();
    pte_move(VSID_CODE, CODE_WINDOW, (unsigned long)code_pages[1]);
    __asm__ volatile("isync" ::: "memory");
    after = problem_call();
    report_step("code rewritten and moved", before, rewritten, after, 0);

#if THREADS == 2
    moved_under_the_other_thread();
#endif
    report_step("system calls", calls_taken, 0, 0, 0);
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
