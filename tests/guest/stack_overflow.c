/* A recursion without end, each frame 256 bytes of locals: the stack grows until it passes its
   reserve, which ends the program as Linux ends it at its stack's limit (SIGSEGV). Prints "start"
   first. */
#include <stdio.h>

static int deeper(int n)
{
    volatile char frame[256];
    frame[0] = (char)n;
    return deeper(n + 1) + frame[0];
}

int main(void)
{
    puts("start");
    fflush(stdout);
    return deeper(0);
}
