/* A statically linked C-library program that asks for the time three ways and prints how each
   ended: time() and clock_gettime() reach system calls the standalone emulation does not serve
   (they fail with ENOSYS), gettimeofday() is served with the simulated time since the run began. */
#include <errno.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

int main(void)
{
    errno = 0;
    time_t now = time(NULL);
    printf("time: %ld, errno %d\n", (long)now, errno);
    struct timespec spec;
    errno = 0;
    int result = clock_gettime(CLOCK_REALTIME, &spec);
    printf("clock_gettime: %d, errno %d\n", result, errno);
    struct timeval value;
    errno = 0;
    result = gettimeofday(&value, NULL);
    printf("gettimeofday: %d, errno %d, under a second since the start: %d\n", result, errno,
           value.tv_sec == 0);
    return 0;
}
