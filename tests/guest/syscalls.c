/* A freestanding program that issues "sc" directly and prints, for each call, GPR3 and CR0[SO] as
   the call left them (SO is set before every call, so a served call must clear it): a served call
   (getpid), one the emulation does not serve below 325 (clock_getres, whose record must stay
   unwritten), a number above 324, gettimeofday, and writev with more entries than Linux takes.
   It then exits with status 3. */
#include "system_call_outcome.h"

static unsigned char record[32];
static unsigned long timeval[2];

void _start(void)
{
    report("getpid", call(20, 0, 0, 0));
    for (int i = 0; i < 32; i++)
        record[i] = 0xAA;
    report("clock_getres", call(247, 1, (long)record, 0));
    int untouched = 1;
    for (int i = 0; i < 32; i++)
        untouched &= record[i] == 0xAA;
    put(untouched ? "clock_getres record untouched\n" : "clock_getres record written\n");
    report("call 400", call(400, 0, 0, 0));
    report("gettimeofday", call(78, (long)timeval, 0, 0));
    report("writev of 0x7fffffff entries", call(146, 1, (long)record, 0x7fffffff));
    for (;;)
        call(1, 3, 0, 0);
}
