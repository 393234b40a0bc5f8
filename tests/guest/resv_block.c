/* Whether another thread's block store ends a reservation on every granule it touches, with
   reservation granules of GRANULE bytes, smaller than the cache block (the script sets the
   machine's granule to match). Thread 0 takes a reservation with lwarx on a word X; the storer
   (the thread that takes number 1) then stores a block over a range of several granules, and
   syncs. Where X lies in the range's first granule ("first") or its last ("later"), thread 0's
   stwcx. must fail and the storer's bytes stay; where X lies in the cache block after the range
   ("next": the timed modes reserve whole cache blocks), the reservation stays and the stwcx.
   stores. The stores: stmw, stswi and stswx (whose length the XER gives at run time) of eight
   registers from a place inside a granule (big-endian only: string and multiple instructions are
   not little-endian ones), dcbz of the cache block at the start of the area, a plain stw across
   the end of a granule, stvx of a quadword (over two granules where they are 8 bytes), and
   stxvd2x and a misaligned stfd across the end of a granule. Each case runs ROUNDS times; after
   each round every byte of the area must be the storer's in the range, the stwcx.'s at X where
   it stored, and the fill elsewhere. Thread 0 prints one line per store kind, "resv KIND: first
   M later M | next kept" (M '-' where every round was right, 'X' otherwise; "next lost" when
   that case went wrong).
   Exits with the number of wrong cases. THREADS, ROUNDS and GRANULE come from -D. */
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2
#endif

#ifndef GRANULE
#define GRANULE 32
#endif
#define BLOCK 128        /* the machine's cache block */
#define AREA (2 * BLOCK) /* the dcbz block and the next one */
#define FILL 0x01        /* every byte of the area before a round */
#define OTHER 0x55       /* every byte the storer stores, but for dcbz's zeros */
#define STCX_VALUE 0x77777777u
#define STRING_START 20 /* the register stores' range: 32 bytes over granules 0 and 1 */
#define STRING_BYTES 32
#define WORD_START 30 /* the stw's bytes: 30 to 33, over granules 0 and 1 */
#define QUAD_START 32 /* the stvx's bytes: 32 to 47 */
#define VSX_START 56  /* the stxvd2x's bytes: 56 to 71, over granules 1 and 2 */
#define FP_START 60   /* the stfd's bytes: 60 to 67, over granules 1 and 2 */

static volatile unsigned char area[AREA] __attribute__((aligned(BLOCK)));
/* What the vector and floating-point stores store. */
static const unsigned char other_quad[16]
    __attribute__((aligned(16))) = {OTHER, OTHER, OTHER, OTHER, OTHER, OTHER, OTHER, OTHER,
                                    OTHER, OTHER, OTHER, OTHER, OTHER, OTHER, OTHER, OTHER};
/* The hand-shake words, each in a cache block of its own. */
static volatile long go __attribute__((aligned(BLOCK)));
static volatile long ack __attribute__((aligned(BLOCK)));

enum { STMW, STSWI, STSWX, DCBZ, STW, STVX, STXVD2X, STFD, KINDS };
enum { FIRST, LATER, NEXT, PLACES };

static const char *const kind_names[KINDS] = {"stmw", "stswi", "stswx",   "dcbz",
                                              "stw",  "stvx",  "stxvd2x", "stfd"};

struct range {
    int start, bytes;
};

/* The bytes each kind stores. */
static const struct range ranges[KINDS] = {
    [STMW] = {STRING_START, STRING_BYTES},
    [STSWI] = {STRING_START, STRING_BYTES},
    [STSWX] = {STRING_START, STRING_BYTES},
    [DCBZ] = {0, BLOCK},
    [STW] = {WORD_START, 4},
    [STVX] = {QUAD_START, 16},
    [STXVD2X] = {VSX_START, 16},
    [STFD] = {FP_START, 8},
};

static struct range stored_range(int kind)
{
    return ranges[kind];
}

/* X: the word of the range's first byte (in its first granule), the first word of its last
   granule, or a word in the next cache block. */
static int x_offset(int kind, int place)
{
    struct range r = stored_range(kind);
    switch (place) {
    case FIRST:
        return r.start & ~3;
    case LATER:
        return (r.start + r.bytes - 1) / GRANULE * GRANULE;
    default:
        return BLOCK + 8;
    }
}

/* r24..r31 all OTHER in every byte of their low words. */
#define OTHER_REGISTERS                                                                                      \
    "lis 24,0x5555\n\tori 24,24,0x5555\n\tmr 25,24\n\tmr 26,24\n\tmr 27,24\n\tmr 28,24\n\t"                  \
    "mr 29,24\n\tmr 30,24\n\tmr 31,24\n\t"
#define REGISTER_CLOBBERS "r24", "r25", "r26", "r27", "r28", "r29", "r30", "r31", "memory"

static void block_store(int kind)
{
    volatile unsigned char *at = area + stored_range(kind).start;
    switch (kind) {
#ifndef __LITTLE_ENDIAN__
    case STMW:
        __asm__ volatile(OTHER_REGISTERS "stmw 24,0(%0)" : : "b"(at) : REGISTER_CLOBBERS);
        break;
    case STSWI:
        __asm__ volatile(OTHER_REGISTERS "stswi 24,%0,32" : : "b"(at) : REGISTER_CLOBBERS);
        break;
    case STSWX:
        __asm__ volatile(OTHER_REGISTERS "mtxer %1\n\tstswx 24,0,%0"
                         :
                         : "r"(at), "r"((long)STRING_BYTES)
                         : "xer", REGISTER_CLOBBERS);
        break;
#endif
    case DCBZ:
        __asm__ volatile("dcbz 0,%0" : : "r"(at) : "memory");
        break;
    case STW:
        *(volatile unsigned int *)at = 0x55555555u;
        break;
    case STVX:
        __asm__ volatile("lvx 0,0,%1\n\tstvx 0,0,%0" : : "r"(at), "r"(other_quad) : "v0", "memory");
        break;
    case STXVD2X:
        __asm__ volatile("lxvd2x 0,0,%1\n\tstxvd2x 0,0,%0" : : "r"(at), "r"(other_quad) : "vs0", "memory");
        break;
    case STFD:
        __asm__ volatile("lfd 0,0(%1)\n\tstfd 0,0(%0)" : : "b"(at), "b"(other_quad) : "fr0", "memory");
        break;
    }
}

static int run_kind(int kind)
{
#ifdef __LITTLE_ENDIAN__
    return kind >= DCBZ;
#else
    (void)kind;
    return 1;
#endif
}

#define CASES (KINDS * PLACES)

/* The storer: for each round of each case, waits for thread 0's go, stores, syncs and acks. */
static void storer(void)
{
    for (long round = 1; round <= (long)CASES * ROUNDS; round++) {
        while (go != round)
            __asm__ volatile("" ::: "memory");
        int kind = (int)((round - 1) / ROUNDS) / PLACES;
        if (run_kind(kind)) block_store(kind);
        __asm__ volatile("sync" ::: "memory");
        ack = round;
    }
}

/* 1 when the store-conditional stored. */
static int store_conditional(volatile void *p, unsigned int v)
{
    unsigned long cr;
    __asm__ volatile("stwcx. %1,0,%2\n\tmfcr %0" : "=r"(cr) : "r"(v), "r"(p) : "cr0", "memory");
    return (int)((cr >> 29) & 1);
}

/* Thread 0's side of one round: 1 when the outcome is right. */
static int reserve_round(long round, int kind, int place)
{
    for (int i = 0; i < AREA; i++)
        area[i] = FILL;
    __asm__ volatile("sync" ::: "memory");
    const int x = x_offset(kind, place);
    unsigned int old;
    __asm__ volatile("lwarx %0,0,%1" : "=r"(old) : "r"(area + x) : "memory");
    go = round;
    while (ack != round)
        __asm__ volatile("" ::: "memory");
    __asm__ volatile("isync" ::: "memory");
    const int stored = store_conditional(area + x, STCX_VALUE);
    if (stored != (place == NEXT)) return 0;
    const struct range r = stored_range(kind);
    const unsigned char in_range = kind == DCBZ ? 0 : OTHER;
    for (int i = 0; i < AREA; i++) {
        unsigned char expected = i >= r.start && i < r.start + r.bytes ? in_range : FILL;
        if (stored && i >= x && i < x + 4) expected = STCX_VALUE & 0xFF;
        if (area[i] != expected) return 0;
    }
    return 1;
}

void secondary_main(long id)
{
    if (id == 1) storer();
    thread_done();
}

void _start(void)
{
    int wrong_cases = 0;
    long round = 0;
    for (int kind = 0; kind < KINDS; kind++) {
        char line[128], *at = put_text(line, "resv ");
        at = put_text(at, kind_names[kind]);
        at = put_text(at, ":");
        for (int place = 0; place < PLACES; place++) {
            int right = 1;
            for (int r = 0; r < ROUNDS; r++) {
                round++;
                if (run_kind(kind))
                    right &= reserve_round(round, kind, place);
                else {
                    go = round; /* the storer skips it too */
                    while (ack != round)
                        __asm__ volatile("" ::: "memory");
                }
            }
            wrong_cases += !right;
            if (place == NEXT)
                at = put_text(at, right ? " | next kept" : " | next lost");
            else
                at = put_text(at, place == FIRST ? (right ? " first -" : " first X")
                                                 : (right ? " later -" : " later X"));
        }
        at = put_text(at, "\n");
        if (run_kind(kind)) write_line(line, at);
    }
    wait_for_others();
    exit_with(wrong_cases);
}
