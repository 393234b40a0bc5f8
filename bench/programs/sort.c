// (h) Integer sorting without callbacks: a heap sort and a bottom-up merge sort of 1 M words.
#include <stdio.h>
#include <stdlib.h>

#define COUNT (1024 * 1024)

// Here end is the last valid index, inclusive. Both subtrees below start must already be heaps;
// the value sinks by swapping with its larger child until neither child exceeds it.
static void sift(unsigned *a, long start, long end)
{
    long root = start;
    while (2 * root + 1 <= end) {
        long child = 2 * root + 1;
        if (child + 1 <= end && a[child] < a[child + 1]) child++;
        if (a[root] >= a[child]) return;
        unsigned t = a[root];
        a[root] = a[child];
        a[child] = t;
        root = child;
    }
}

static void heap_sort(unsigned *a, long n)
{
    // n / 2 - 1 is the last node with a child: for n = 8, node 3 has child 7.
    for (long start = n / 2 - 1; start >= 0; start--)
        sift(a, start, n - 1);
    // The largest value moves to a[end], and the heap then shrinks to exclude it.
    for (long end = n - 1; end > 0; end--) {
        unsigned t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift(a, 0, end - 1);
    }
}

// Each pass swaps the roles of the two buffers, so the caller's a holds the result only after an
// even number of passes. With n = 8 the widths 1, 2 and 4 make three passes, and the result would
// end in tmp.
static void merge_sort(unsigned *a, unsigned *tmp, long n)
{
    for (long width = 1; width < n; width *= 2) {
        for (long lo = 0; lo < n; lo += 2 * width) {
            // Clamping to n handles a short tail: n = 10, width 4, lo 8 gives mid = hi = 10, a
            // plain copy.
            long mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
            long i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = a[i] <= a[j] ? a[i++] : a[j++];
            while (i < mid)
                tmp[k++] = a[i++];
            while (j < hi)
                tmp[k++] = a[j++];
        }
        unsigned *t = a;
        a = tmp;
        tmp = t;
    }
}

static void fill(unsigned *a, long n, unsigned seed)
{
    for (long i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed >> 3;
    }
}

// Zero reports an out-of-order pair; otherwise the hash depends on the values and their order.
static unsigned long check(const unsigned *a, long n)
{
    unsigned long h = 0;
    for (long i = 0; i < n; i++) {
        if (i && a[i - 1] > a[i]) return 0;
        h = h * 31 + a[i];
    }
    return h;
}

int main(void)
{
    unsigned *a = malloc(COUNT * sizeof *a), *b = malloc(COUNT * sizeof *b);
    if (!a || !b) return 1;
    fill(a, COUNT, 7);
    heap_sort(a, COUNT);
    unsigned long h1 = check(a, COUNT);
    fill(a, COUNT, 11);
    merge_sort(a, b, COUNT); // 20 passes: the result ends in a
    unsigned long h2 = check(a, COUNT);
    printf("sort %lx %lx\n", h1, h2);
    free(a);
    free(b);
    return 0;
}
