// A pointer chase: CHASE_BYTES bytes of 128-byte lines linked into one cycle whose steps have no
// fixed stride (line x holds the address of line (5x + 1) mod lines), then CHASE_STEPS dependent
// loads along it. The footprint chooses the level that serves the loads.
#include <stdio.h>
#include <stdlib.h>

#ifndef CHASE_BYTES
#define CHASE_BYTES (4u << 20)
#endif
#ifndef CHASE_STEPS
#define CHASE_STEPS 400000
#endif

int main(void)
{
    unsigned long lines = CHASE_BYTES / 128;
    char *nodes = malloc(CHASE_BYTES + 128);
    if (!nodes) return 1;
    nodes = (char *)(((unsigned long)nodes + 127) & ~127ul);
    for (unsigned long x = 0; x < lines; x++)
        *(char **)(nodes + x * 128) = nodes + ((5 * x + 1) & (lines - 1)) * 128;
    char *p = nodes;
    for (long i = 0; i < CHASE_STEPS; i++)
        p = *(char **)p;
    printf("chase %lu\n", (unsigned long)(p - nodes) / 128);
    return 0;
}
