/* What a C program learns of a standard stream: fstat (the C library asks with newfstatat) and the
   kind of file, isatty and its errno, and a line through stdio with the errno the library leaves.
   The argument names the stream (1 by default, or 2); the report goes to the other one. Exits with
   status 0. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *kind(mode_t mode)
{
    return S_ISREG(mode)    ? "a file"
           : S_ISFIFO(mode) ? "a pipe"
           : S_ISCHR(mode)  ? "a character device"
                            : "other";
}

int main(int argc, char **argv)
{
    const int fd = argc > 1 ? atoi(argv[1]) : 1, other = fd == 1 ? 2 : 1;
    char line[512];
    int n = 0;
    struct stat status;
    errno = 0;
    int answer = fstat(fd, &status);
    n += snprintf(line + n, sizeof line - n, "fstat(%d): %d, %s", fd, answer,
                  answer == 0 ? kind(status.st_mode) : strerror(errno));
    errno = 0;
    answer = isatty(fd);
    n += snprintf(line + n, sizeof line - n, "; isatty(%d): %d, errno %d", fd, answer, errno);
    FILE *stream = fd == 1 ? stdout : stderr;
    errno = 0;
    int printed = fprintf(stream, "a line through stdio\n");
    int flushed = fflush(stream);
    n +=
        snprintf(line + n, sizeof line - n, "; fprintf: %d, fflush: %d, errno %d\n", printed, flushed, errno);
    write(other, line, n);
    return 0;
}
