/* A freestanding big-endian program that fills a 1 MB array, zeroes every fourth 128-byte block
   with dcbz, writes every eighth block back with dcbst, and prints a checksum over the array
   computed with loads of every size. */
#include "support_calls.h"

#define BYTES (1024 * 1024)
static unsigned char array[BYTES] __attribute__((aligned(128)));

void _start(void)
{
    unsigned long *words = (unsigned long *)array;
    for (unsigned long i = 0; i < BYTES / 8; i++)
        words[i] = i * 0x9E3779B97F4A7C15ul;
    for (unsigned long block = 0; block < BYTES; block += 512)
        __asm__ volatile("dcbz 0,%0" : : "r"(array + block) : "memory");
    for (unsigned long block = 0; block < BYTES; block += 1024)
        __asm__ volatile("dcbst 0,%0" : : "r"(array + block) : "memory");
    for (unsigned long i = 3; i < BYTES; i += 4096)
        array[i] = (unsigned char)i;
    unsigned long sum = 0;
    for (unsigned long i = 0; i < BYTES / 8; i++)
        sum = (sum << 1 | sum >> 63) ^ words[i];
    unsigned int *halves = (unsigned int *)array;
    for (unsigned long i = 1; i < BYTES / 4; i += 7)
        sum += halves[i];
    for (unsigned long i = 5; i < BYTES; i += 13)
        sum += array[i];
    print_number("checksum ", (long)(sum & 0x7FFFFFFFFFFFFFFFul));
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
