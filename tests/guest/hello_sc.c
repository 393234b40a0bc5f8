/* A freestanding program that talks to the system through "sc" alone: write(1, text, 18), then
   exit(0). The call number goes in r0, the arguments in r3..r5. */
#include "system_call.h"

static const char text[] = "hello, standalone\n";

void _start(void)
{
    syscall3(4, 1, (long)text, sizeof text - 1);
    for (;;)
        syscall3(1, 0, 0, 0);
}
