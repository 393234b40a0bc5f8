/* Memory a program gives back is used again, as under Linux: 40 MB mapped and given back six
   times (mmap and munmap, 240 MB in all: more than the 128 MB machine of the cross-mode comparison
   holds, and no fallback to the break serves a round that finds no memory), then a C-library
   program allocates and frees 40 MB six times (the C library serves each block with mmap and gives
   it back with munmap: a block above its largest mapping threshold, 32 MB, is always mapped), each
   block cleared when it comes back (calloc trusts a fresh mapping to read as zeros: a word of every
   64 KB is looked at and written); three neighbouring mappings
   given back in turns make one range that a larger mapping takes; a page given back from the
   middle of a mapping comes back cleared; and munmap refuses an address off a page boundary and no
   length (EINVAL). Prints what it sees; the exit status is 0. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#define MB (1024L * 1024)
#define PAGE 4096L
#define BLOCK (40 * MB)
#define ROUNDS 6

static char *map(long size)
{
    char *p = mmap(0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? 0 : p;
}

int main(void)
{
    /* Mapped and given back directly: no fallback serves a round that finds no memory. */
    int mapped = 0, unclear = 0;
    for (int round = 1; round <= ROUNDS; round++) {
        char *block = map(BLOCK);
        if (!block) break;
        for (long at = 0; at < BLOCK; at += 16 * PAGE) {
            unclear += block[at] != 0;
            block[at] = (char)round;
        }
        if (munmap(block, BLOCK) != 0) break;
        mapped = round;
    }
    printf("%ld MB mapped and given back: %d rounds of %d, %d words not cleared\n", BLOCK / MB, mapped, ROUNDS,
           unclear);

    int rounds = 0, dirty = 0;
    for (int round = 1; round <= ROUNDS; round++) {
        char *block = calloc(BLOCK, 1);
        if (!block) break;
        for (long at = 0; at < BLOCK; at += 16 * PAGE) {
            dirty += block[at] != 0;
            block[at] = (char)round;
        }
        free(block);
        rounds = round;
    }
    printf("%ld MB allocated and freed: %d rounds of %d, %d words not cleared\n", BLOCK / MB, rounds, ROUNDS, dirty);

    char *a = map(8 * MB), *b = map(8 * MB), *c = map(8 * MB);
    char *lowest = a < b ? (a < c ? a : c) : (b < c ? b : c),
         *highest = a > b ? (a > c ? a : c) : (b > c ? b : c);
    int neighbours = a && b && c && highest == lowest + 16 * MB && b != lowest && b != highest;
    memset(a, 1, PAGE);
    memset(c, 3, PAGE);
    munmap(a, 8 * MB);
    munmap(c, 8 * MB);
    munmap(b, 8 * MB);
    char *joined = map(24 * MB);
    printf("three neighbours given back make one range: %s, read as zeros: %s\n",
           neighbours && joined == lowest ? "yes" : "no",
           joined && joined[0] == 0 && joined[16 * MB] == 0 ? "yes" : "no");

    char *pages = map(3 * PAGE);
    memset(pages, 7, 3 * PAGE);
    int middle = munmap(pages + PAGE, PAGE);
    char *again = map(PAGE);
    printf("a middle page given back: %d, mapped again there: %s, cleared: %s, its neighbours kept: %s\n",
           middle, again == pages + PAGE ? "yes" : "no",
           again && again[0] == 0 && again[PAGE - 1] == 0 ? "yes" : "no",
           pages[0] == 7 && pages[2 * PAGE] == 7 ? "yes" : "no");

    errno = 0;
    int odd = munmap(pages + 1, PAGE);
    printf("munmap off a page boundary: %d, errno %s\n", odd, errno == EINVAL ? "EINVAL" : "?");
    errno = 0;
    int none = munmap(pages, 0);
    printf("munmap of no length: %d, errno %s\n", none, errno == EINVAL ? "EINVAL" : "?");
    return 0;
}
