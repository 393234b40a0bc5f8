/* Runs until it is stopped: a loop without end over a little memory, for the endings of a run that
   a signal or a limit cuts short. Freestanding. */
static volatile unsigned long words[64];

void _start(void)
{
    for (unsigned long i = 0;; i++)
        words[i & 63] += i;
}
