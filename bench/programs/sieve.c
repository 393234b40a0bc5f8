// (g) Sieve of Eratosthenes over a byte array, repeated; prints the prime count and a checksum.
#include <stdio.h>
#include <string.h>

#define LIMIT 2000000
#define ROUNDS 60

static unsigned char composite[LIMIT + 1];

int main(void)
{
    unsigned long count = 0, sum = 0;
    for (int round = 0; round < ROUNDS; round++) {
        memset(composite, 0, sizeof composite);
        count = 0;
        sum = 0;
        for (unsigned long i = 2; i <= LIMIT; i++) {
            if (composite[i]) continue;
            count++;
            sum += i;
            for (unsigned long j = i * i; j <= LIMIT; j += i)
                composite[j] = 1;
        }
    }
    printf("sieve %lu %lu\n", count, sum);
    return 0;
}
