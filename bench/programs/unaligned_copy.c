// (zlib-like) The copies of a compression library's window and matches: runs of 16-byte memcpy
// between two buffers at the byte offsets given (source and destination, default 1 and 1), which
// the compiler makes lxvd2x/stxvd2x at -mcpu=power8, with a little arithmetic between the runs so
// that nothing folds them into one call; a third argument gives the rounds (default 3000, some 5,600
// instructions each). Offset 0 copies between 16-byte-aligned addresses.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WINDOW 32768

static unsigned char window[WINDOW + 64] __attribute__((aligned(16)));
static unsigned char output[WINDOW + 64] __attribute__((aligned(16)));

// One match: len bytes (a multiple of 16) in 16-byte steps, as inflate's chunked copy makes it.
static __attribute__((noinline)) void chunk_copy(unsigned char *to, const unsigned char *from, int len)
{
    for (int i = 0; i < len; i += 16)
        memcpy(to + i, from + i, 16);
}

int main(int argc, char **argv)
{
    const int from = argc > 1 ? atoi(argv[1]) & 15 : 1;
    const int to = argc > 2 ? atoi(argv[2]) & 15 : from;
    const int rounds = argc > 3 ? atoi(argv[3]) : 3000;
    for (int i = 0; i < WINDOW + 64; i++)
        window[i] = (unsigned char)(i * 131 + 7);
    unsigned long sum = 0;
    for (int round = 0; round < rounds; round++) {
        // Matches of 64 to 1024 bytes at places that move with the round.
        for (int at = 0; at + 1024 <= WINDOW; at += 1024) {
            const int len = 64 + ((round + at / 1024) & 15) * 60 / 16 * 16;
            chunk_copy(output + to + at, window + from + at, len);
            sum += output[to + at + len - 1];
        }
        window[from + (round & (WINDOW - 1))] ^= (unsigned char)sum;
    }
    printf("unaligned_copy %d %d: %lx\n", from, to, sum);
    return 0;
}
