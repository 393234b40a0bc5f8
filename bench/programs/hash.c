// (i) An open-addressing hash table of 64-bit keys: inserts, hits and misses, repeated.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BITS 20
#define SIZE (1ul << BITS)
// Half the slots stay empty, 524288 of 1048576. The probe loops in insert and find have no other
// bound, so a full table would leave them spinning on an absent key.
#define KEYS (SIZE / 2)
#define ROUNDS 24

// A zero key marks an empty slot, so zero can't be stored; the caller sets the low bit of each key
// for this reason.
static unsigned long keys[SIZE], values[SIZE];

static unsigned long mix(unsigned long x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdul;
    x ^= x >> 33;
    return x;
}

static void insert(unsigned long key, unsigned long value)
{
    unsigned long slot = mix(key) & (SIZE - 1);
    while (keys[slot] && keys[slot] != key)
        slot = (slot + 1) & (SIZE - 1);
    keys[slot] = key;
    // A repeated key adds to its value, which starts at zero after the memset.
    values[slot] += value;
}

static long find(unsigned long key)
{
    unsigned long slot = mix(key) & (SIZE - 1);
    while (keys[slot]) {
        if (keys[slot] == key) return (long)values[slot];
        slot = (slot + 1) & (SIZE - 1);
    }
    return -1;
}

int main(void)
{
    unsigned long total = 0, misses = 0;
    for (int round = 0; round < ROUNDS; round++) {
        memset(keys, 0, sizeof keys);
        memset(values, 0, sizeof values);
        unsigned long seed = 88172645463325252ul + (unsigned long)round;
        for (unsigned long i = 0; i < KEYS; i++) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            insert((seed & 0xffffffful) | 1, i);
        }
        for (unsigned long i = 1; i < 2 * KEYS; i += 2) {
            long v = find(i);
            // Stored values are sums of insertion indices and can't go negative here, so -1 is
            // unambiguous.
            if (v < 0)
                misses++;
            else
                total += (unsigned long)v;
        }
    }
    printf("hash %lu %lu\n", total, misses);
    return 0;
}
