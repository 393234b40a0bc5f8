/* Writes "hello\n" to the descriptor its first argument names (1 by default, or 2) and reports the
   answer on the other standard stream; with a second argument "stdio" it writes the line to standard
   output through the C library, as a careful program does (a failed flush is "write error: ..." on
   standard error); with "empty" it writes no bytes, which a full device refuses too. The exit status
   is 1 when the write failed. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    int fd = argc > 1 ? argv[1][0] - '0' : 1;
    if (argc > 2 && strcmp(argv[2], "stdio") == 0) {
        fputs("hello\n", stdout);
        if (fflush(stdout) == 0) return 0;
        fprintf(stderr, "write error: %s\n", strerror(errno));
        return 1;
    }
    int other = fd == 1 ? 2 : 1;
    errno = 0;
    const int empty = argc > 2 && strcmp(argv[2], "empty") == 0;
    long n = write(fd, "hello\n", empty ? 0 : 6);
    char line[128];
    int length =
        snprintf(line, sizeof line, "write(%d): %ld, %s\n", fd, n, n < 0 ? strerror(errno) : "written");
    write(other, line, length);
    return n < 0;
}
