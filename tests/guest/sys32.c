/* A freestanding 32-bit program (MSR[SF] clear) gets the 32-bit layouts Linux gives such a program:
   writev's vector holds 8-byte entries (a 4-byte address and a 4-byte length), and a length
   negative as a 32-bit size is EINVAL; gettimeofday writes two 4-byte fields. Prints each answer;
   exits with status 0 when all are right. Run with 512 MB of memory. */
#include "call_checks.h"

#define EINVAL 22

static const char first[] = "[first segment] ";
static const char second[] = "[second segment]\n";
static unsigned int vector[4];
static unsigned int timeval[3];

void _start(void)
{
    vector[0] = (unsigned int)first;
    vector[1] = sizeof first - 1;
    vector[2] = (unsigned int)second;
    vector[3] = sizeof second - 1;
    check("writev of two 8-byte entries writes both segments",
          answers(call(146, 1, (long)vector, 2), sizeof first + sizeof second - 2));
    vector[1] = 0x80000000u;
    check("writev of a length negative as a 32-bit size: EINVAL", refused(call(146, 1, (long)vector, 2), EINVAL));
    timeval[2] = 0x5A5A5A5Au;
    check("gettimeofday writes two 4-byte fields", answers(call(78, (long)timeval, 0, 0), 0) &&
                                                        timeval[1] < 1000000u && timeval[2] == 0x5A5A5A5Au);
    for (;;)
        call(1, wrong, 0, 0);
}
