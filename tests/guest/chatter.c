/* Writes numbered lines on standard output (or, with a second argument "2", standard error) until
   it has written as many as its first argument asks (0: without end), then exits with status 0:
   a program whose reader goes away before the end. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    long count = argc > 1 ? atol(argv[1]) : 0;
    int fd = argc > 2 && strcmp(argv[2], "2") == 0 ? 2 : 1;
    char line[64];
    for (long i = 1; count == 0 || i <= count; i++) {
        int n = snprintf(line, sizeof line, "line %ld of the chatter\n", i);
        if (write(fd, line, (size_t)n) != n) return 3; /* a write that failed (EPIPE) */
    }
    return 0;
}
