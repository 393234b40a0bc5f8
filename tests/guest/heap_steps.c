/* Grows the heap in steps, some blocks from the program break and some from anonymous mappings,
   fills each with a pattern and prints a running hash after every step: a run stopped between two
   steps and resumed from a checkpoint must print the same lines, so the break, the mappings and the
   blocks already filled must all come back. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

enum { STEPS = 6, USED = 2048 };

static uint64_t hash = 0xcbf29ce484222325ull;

static void mix(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
}

int main(void)
{
    unsigned char *blocks[STEPS];
    size_t lengths[STEPS];
    for (unsigned s = 0; s < STEPS; s++) {
        /* Every third block lies above the mapping threshold; only its first pages are used. */
        lengths[s] = s % 3 == 2 ? 300000 : 1000 + 700 * s;
        blocks[s] = malloc(lengths[s]);
        if (!blocks[s]) {
            printf("step %u: malloc of %zu failed\n", s, lengths[s]);
            return 2;
        }
        size_t used = lengths[s] > USED ? USED : lengths[s];
        for (size_t i = 0; i < used; i++)
            blocks[s][i] = (unsigned char)(i * 13 + s);
        /* The blocks of the earlier steps are read again. */
        for (unsigned b = 0; b <= s; b++)
            mix(blocks[b], lengths[b] > USED ? USED : lengths[b]);
        printf("step %u: %016llx\n", s, (unsigned long long)hash);
        fflush(stdout);
    }
    return 0;
}
