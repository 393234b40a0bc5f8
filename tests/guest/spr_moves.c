/* Special-register moves and the less common load and store forms, run often enough that
   translated code takes them over, then the same moves in problem state, where each privileged one
   must take its program interrupt. A freestanding program that runs as its own operating system in
   real mode (hypervisor state, the loader's MSR; no system-call emulation), its interrupts taken by
   its own vectors (own_vectors.h).

   Privileged state, ROUNDS times: HSPRG0 and HSPRG1 written and read back, IAMR likewise, SRR1
   written with every bit and read back (the processor's mask applies), CFAR, LR and CTR read after
   taken branches of each kind and an interrupt return (branch_kinds), the time base read twice
   through mfspr 268 (never going back) and the byte-reversed and update-indexed forms lhbrx,
   sthbrx, lhaux, stbux and sthux; the registers whose moves check a facility (VRSAVE, DSCR, TAR,
   EBBHR, EBBRR, BESCR) written and read back; stfiwx of a converted double, and subfc. and addc.
   with CR0 and XER (CA, SO) after each. Problem state (rfid
   with MSR[PR]), ROUNDS times: mfspr and mtspr of HSPRG1, mfspr of IAMR, SRR1 and CFAR, each a
   privileged-instruction interrupt that leaves its target alone (the handler steps over it), a read
   of TAR (FSCR allows it) and of EBBHR (FSCR does not: a facility-unavailable interrupt of cause 7
   that leaves the target alone), a move to and from VRSAVE, and a read of the time base, after the return's drop of priority 5 to medium; "sc" returns to privileged state. Problem state relocates (the program and
   its stack are mapped one to one through a page table of its own, own_page_table.h). Each part prints a line of what it saw;
   the run ends through the simulator's support call. */
#include "own_vectors.h"
#include "support_calls.h"
#include "own_page_table.h"

#define ROUNDS 300
#define STACK_LOW 0x1FFF0000ul /* the loader's stack: the 64 KB below 512 MB */
#define STACK_HIGH 0x20000000ul
#define MSR_PR 0x4000ul
#define MSR_IR_DR 0x30ul

extern char __executable_start[], _end[];

static volatile long privileged_taken, calls_taken, facility_taken, facility_cause;
static unsigned char bytes[64] __attribute__((aligned(64)));

/* Program interrupts from problem state are counted and stepped over; "sc" comes back in
   privileged state after the call; anything else prints its vector and ends the run. */
unsigned long on_fault(unsigned long vector, unsigned long dar, unsigned long srr0, unsigned long srr1)
{
    if (vector == 0x700 && (srr1 & MSR_PR) && (srr1 & 0x40000)) {
        privileged_taken++;
        return srr0 + 4;
    }
    if (vector == 0xF60 && (srr1 & MSR_PR)) {
        unsigned long fscr;
        __asm__ volatile("mfspr %0,153" : "=r"(fscr));
        facility_taken++;
        facility_cause = (long)(fscr >> 56);
        return srr0 + 4;
    }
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

static unsigned long mix(unsigned long hash, unsigned long value)
{
    return (hash ^ value) * 1099511628211ul;
}

static void report(const char *label, unsigned long hash)
{
    print_number(label, (long)(hash & 0xFFFFFFFFFFFFul));
}

static unsigned long time_base(void)
{
    unsigned long tb;
    __asm__ volatile("mfspr %0,268" : "=r"(tb));
    return tb;
}

/* Taken branches of each kind, each followed by reads of what it wrote; `here` is the address of
   the label after the first bl, the branch under test a fixed number of words after it. CFAR must
   hold the branch's own address, LR the word after a linking branch, CTR the count after a bdnz.
   The last one is a loop whose exit is mispredicted while a slow divide holds its condition back:
   its wrong path runs one more turn, where the other of two branches is taken. What was taken only
   there must not be seen in CFAR. Adds the wrong CFAR values to *cfar_wrong and the wrong LR and
   CTR values to *state_wrong. */
static void branch_kinds(unsigned long *cfar_wrong, unsigned long *state_wrong)
{
    unsigned long here, cfar, link, count, scratch;
    __asm__ volatile("bl 1f\n1:\tmflr %0\n\tcmpd %0,%0\n\tbeq 2f\n\tnop\n2:\tmfspr %1,28"
                     : "=&r"(here), "=r"(cfar) : : "lr", "cr0");
    *cfar_wrong += cfar != here + 8; /* beq */
    __asm__ volatile("bl 1f\n1:\tmflr %0\n\tli %2,2\n\tmtctr %2\n\tbdnz 2f\n\tnop\n2:\tmfspr %1,28\n\tmfctr %2"
                     : "=&r"(here), "=&r"(cfar), "=&r"(count) : : "lr", "ctr");
    *cfar_wrong += cfar != here + 12; /* bdnz */
    *state_wrong += count != 1;
    __asm__ volatile("bl 1f\n1:\tmflr %0\n\taddi %2,%0,20\n\tmtlr %2\n\tblrl\n\tnop\n2:\tmfspr %1,28\n\tmflr %2"
                     : "=&r"(here), "=&r"(cfar), "=&r"(link) : : "lr");
    *cfar_wrong += cfar != here + 12; /* blrl */
    *state_wrong += link != here + 16;
    __asm__ volatile("bl 1f\n1:\tmflr %0\n\taddi %2,%0,20\n\tmtctr %2\n\tbctrl\n\tnop\n2:\tmfspr %1,28\n\tmflr %2"
                     : "=&r"(here), "=&r"(cfar), "=&r"(link) : : "lr", "ctr");
    *cfar_wrong += cfar != here + 12; /* bctrl */
    *state_wrong += link != here + 16;
    __asm__ volatile("bl 1f\n1:\tmflr %0\n\tmfmsr %2\n\tmtsrr1 %2\n\taddi %2,%0,28\n\tmtsrr0 %2\n\trfid\n\tnop\n"
                     "2:\tmfspr %1,28"
                     : "=&r"(here), "=&r"(cfar), "=&r"(scratch) : : "lr", "memory");
    *cfar_wrong += cfar != here + 20; /* rfid */
    unsigned long turns, odd, one;
    __asm__ volatile("bl 4f\n4:\tmflr %0\n\tli %2,40\n\tli %3,0\n\tli %4,1\n"
                     "3:\tcmpdi %3,0\n\tbeq 1f\n\tb 1f\n" /* the b: here + 24, taken on odd turns */
                     "1:\txori %3,%3,1\n\taddi %2,%2,-1\n\tdivd %5,%2,%4\n\tdivd %5,%5,%4\n\tcmpdi 1,%5,0\n\tbne 1,3b\n"
                     "\tmfspr %1,28"
                     : "=&r"(here), "=&r"(cfar), "=&r"(turns), "=&r"(odd), "=&r"(one), "=&r"(scratch)
                     :
                     : "lr", "cr0", "cr1");
    *cfar_wrong += cfar != here + 24; /* the last turn's b */
}

static void privileged_moves(void)
{
    unsigned long hash = 14695981039346656037ul, backwards = 0, cfar_wrong = 0, state_wrong = 0;
    for (unsigned long i = 0; i < ROUNDS; i++) {
        unsigned long h0, h1, iamr, srr1, cfar;
        const unsigned long value = i * 0x9E3779B97F4A7C15ul;
        __asm__ volatile("mtspr 304,%2\n\tmtspr 305,%3\n\tmfspr %0,304\n\tmfspr %1,305"
                         : "=&r"(h0), "=&r"(h1)
                         : "r"(value), "r"(~value));
        __asm__ volatile("mtspr 61,%1\n\tmfspr %0,61" : "=r"(iamr) : "r"(value));
        __asm__ volatile("mtsrr1 %1\n\tmfsrr1 %0" : "=r"(srr1) : "r"(~0ul));
        /* CFAR holds the bl's own address, the word before the one its link names. */
        unsigned long link;
        __asm__ volatile("bl 1f\n1:\tmfspr %0,28\n\tmflr %1" : "=r"(cfar), "=r"(link) : : "lr");
        cfar_wrong += cfar != link - 4;
        branch_kinds(&cfar_wrong, &state_wrong);
        const unsigned long before = time_base();
        const unsigned long after = time_base();
        backwards += after < before;
        hash = mix(mix(mix(mix(hash, h0), h1), iamr), srr1);
    }
    __asm__ volatile("mtspr 61,%0" : : "r"(0ul)); /* IAMR: no key keeps problem state from fetching */
    report("privileged moves: ", hash);
    print_number("  time base backwards ", (long)backwards);
    print_number("  CFAR not the branch ", (long)cfar_wrong);
    print_number("  LR or CTR not the branch's ", (long)state_wrong);
}

static void load_store_forms(void)
{
    unsigned long hash = 14695981039346656037ul;
    for (unsigned long i = 0; i < ROUNDS; i++) {
        unsigned long base = (unsigned long)bytes, index = (i * 2) & 31, loaded, algebraic;
        const unsigned long value = 0x8000u | (i * 0x1357u & 0x7FFF);
        __asm__ volatile("sthbrx %1,%2,%3" : : "m"(bytes), "r"(value), "b"(base), "r"(index) : "memory");
        __asm__ volatile("lhbrx %0,%1,%2" : "=r"(loaded) : "b"(base), "r"(index), "m"(bytes));
        hash = mix(hash, loaded);
        unsigned long address = base;
        __asm__ volatile("lhaux %0,%1,%2" : "=r"(algebraic), "+b"(address) : "r"(index), "m"(bytes));
        hash = mix(mix(hash, algebraic), address - base);
        address = base;
        __asm__ volatile("stbux %2,%0,%1" : "+b"(address) : "r"(index + 32), "r"(value + i), "m"(bytes) : "memory");
        hash = mix(hash, address - base);
        address = base;
        __asm__ volatile("sthux %2,%0,%1" : "+b"(address) : "r"((index + 32) & 62), "r"(~value), "m"(bytes) : "memory");
        hash = mix(hash, address - base);
    }
    for (unsigned long k = 0; k < sizeof bytes; k++)
        hash = mix(hash, bytes[k]);
    report("load and store forms: ", hash);
}

/* The registers whose moves check a facility, then stfiwx and the record forms of the carrying
   add and subtract. */
static void facility_and_record_forms(void)
{
    unsigned long hash = 14695981039346656037ul, msr;
    __asm__ volatile("mfmsr %0\n\tori %0,%0,0x2000\n\tmtmsrd %0" : "=r"(msr)); /* MSR[FP] for stfiwx */
    for (unsigned long i = 0; i < ROUNDS; i++) {
        const unsigned long value = i * 0x9E3779B97F4A7C15ul;
        unsigned long vrsave, dscr, tar, ebbhr, ebbrr, bescr;
        __asm__ volatile("mtspr 256,%1\n\tmfspr %0,256" : "=r"(vrsave) : "r"(value));
        __asm__ volatile("mtspr 17,%1\n\tmfspr %0,17" : "=r"(dscr) : "r"(i & 0xF));
        __asm__ volatile("mtspr 815,%1\n\tmfspr %0,815" : "=r"(tar) : "r"(value));
        __asm__ volatile("mtspr 804,%1\n\tmfspr %0,804" : "=r"(ebbhr) : "r"(~value));
        __asm__ volatile("mtspr 805,%1\n\tmfspr %0,805" : "=r"(ebbrr) : "r"(value >> 3));
        /* BESCR without GE: no event-based branch can come. */
        __asm__ volatile("mtspr 806,%1\n\tmfspr %0,806" : "=r"(bescr) : "r"(value & 0x7FFFFFFFFFFFFFFFul));
        hash = mix(mix(mix(mix(mix(mix(hash, vrsave), dscr), tar), ebbhr), ebbrr), bescr);

        unsigned int word = 0;
        const double d = (double)(long)(value >> 40) - 1.25e6;
        double converted;
        __asm__ volatile("fctiwz %0,%1" : "=d"(converted) : "d"(d));
        __asm__ volatile("stfiwx %1,0,%2" : "=m"(word) : "d"(converted), "r"(&word));
        hash = mix(hash, word);

        /* Operands around zero and the carry: a - b of each sign, equal ones, and SO set in odd
           rounds (the record forms copy it into CR0). */
        const unsigned long a = (i % 3 == 0) ? value : (i % 3 == 1) ? ~value : (value >> 1);
        const unsigned long b = (i % 5 == 0) ? a : (value << 1);
        unsigned long difference, sum, cr_sub, cr_add = a, xer_sub, xer_add = b;
        __asm__ volatile("mtxer %6\n\tsubfc. %0,%4,%5\n\tmfcr %1\n\tmfxer %2\n\t"
                         "mtxer %6\n\taddc. %3,%4,%5\n\tmfcr %4\n\tmfxer %5"
                         : "=&r"(difference), "=&r"(cr_sub), "=&r"(xer_sub), "=&r"(sum), "+r"(cr_add),
                           "+r"(xer_add)
                         : "r"((i & 1) ? 0x80000000ul : 0ul)
                         : "cr0", "xer");
        hash = mix(mix(mix(mix(mix(mix(hash, difference), cr_sub >> 28), xer_sub), sum), cr_add >> 28), xer_add);
    }
    report("facility moves and record forms: ", hash);
}

/* In problem state (which relocates): each privileged move traps and leaves its target as it was. */
static void problem_state_moves(void)
{
    page_table_empty();
    slb_set(0, 0, 0x10);
    slb_set(1, 0x10000000, 0x11);
    map_range(0x11, (unsigned long)__executable_start, (unsigned long)_end);
    map_range(0x11, STACK_LOW, STACK_HIGH);
    unsigned long msr, unchanged = 0, tb_reads = 0, ppr, tar_reads = 0, ebb_unchanged = 0, vrsave_kept = 0;
    /* Every facility for problem state in HFSCR; FSCR lets it have TAR but not the event-based
       branch registers. */
    __asm__ volatile("mtspr 190,%0\n\tmtspr 153,%1\n\tmtspr 815,%2" : : "r"(~0ul), "r"(0x100ul), "r"(0x7770ul));
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    /* Priority 5 (or 5,5,5), which the return to problem state drops to medium while PSPB is 0. */
    __asm__ volatile("or 5,5,5\n\tbl 1f\n1:\tmflr 3\n\taddi 3,3,20\n\tmtsrr0 3\n\tmtsrr1 %0\n\trfid"
                     :
                     : "r"(msr | MSR_PR | MSR_IR_DR)
                     : "r3", "lr", "memory");
    __asm__ volatile("mfspr %0,896" : "=r"(ppr));
    for (unsigned long i = 0; i < ROUNDS; i++) {
        unsigned long a = 0x1111, b = 0x2222, c = 0x3333, d = 0x4444;
        __asm__ volatile("mfspr %0,305\n\tmtspr 305,%0\n\tmfspr %1,61\n\tmfspr %2,27\n\tmfspr %3,28"
                         : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
        unchanged += a == 0x1111 && b == 0x2222 && c == 0x3333 && d == 0x4444;
        unsigned long tar = 0, ebbhr = 0x5555, vrsave;
        __asm__ volatile("mfspr %0,815\n\tmfspr %1,804\n\tmtspr 256,%3\n\tmfspr %2,256"
                         : "+r"(tar), "+r"(ebbhr), "=r"(vrsave)
                         : "r"(i + 7));
        tar_reads += tar == 0x7770;
        ebb_unchanged += ebbhr == 0x5555;
        vrsave_kept += vrsave == i + 7;
        unsigned long tb = 0; /* stays 0 where the read traps */
        __asm__ volatile("mfspr %0,268" : "+r"(tb));
        tb_reads += tb != 0;
    }
    __asm__ volatile("sc" : : : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "cr0",
                     "memory");
    unsigned long h1;
    __asm__ volatile("mfmsr %0\n\tmfspr %1,305" : "=r"(msr), "=r"(h1));
    print_number("problem state: priority ", (long)((ppr >> 50) & 7));
    print_number("  privileged interrupts ", privileged_taken);
    print_number("  targets unchanged ", (long)unchanged);
    print_number("  TAR reads ", (long)tar_reads);
    print_number("  facility interrupts ", facility_taken);
    print_number("  facility cause ", facility_cause);
    print_number("  EBBHR targets unchanged ", (long)ebb_unchanged);
    print_number("  VRSAVE moves ", (long)vrsave_kept);
    print_number("  time base reads ", (long)tb_reads);
    print_number("  system calls ", calls_taken);
    print_number("  back in privileged real mode ", !(msr & (MSR_PR | MSR_IR_DR)));
    print_number("  HSPRG1 kept ", h1 == ~((ROUNDS - 1) * 0x9E3779B97F4A7C15ul));
}

/* The stack stays the loader's; _start never returns. */
void _start(void)
{
    privileged_moves();
    load_store_forms();
    facility_and_record_forms();
    problem_state_moves();
    print("done\n");
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
