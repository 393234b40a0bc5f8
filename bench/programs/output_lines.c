/* Writes BYTES bytes (the argument; 2048 by default) to standard output through stdio: lines of 64
   bytes, as a program that prints its results does, then "output_lines BYTES" on standard error. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    long bytes = argc > 1 ? atol(argv[1]) : 2048, written = 0;
    for (long line = 0; written + 64 <= bytes; line++)
        written += printf("line %08ld: the quick brown fox jumps over the lazy dog ....\n", line);
    for (; written < bytes; written++)
        putchar('.');
    fflush(stdout);
    fprintf(stderr, "output_lines %ld\n", written);
    return 0;
}
