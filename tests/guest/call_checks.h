/* Checks of system-call answers for freestanding guest programs: each check prints its name and
   "yes" or "NO" and counts the wrong ones, which the program gives as its exit status. */
#ifndef QUARN_GUEST_CALL_CHECKS_H
#define QUARN_GUEST_CALL_CHECKS_H

#include "system_call_outcome.h"

static int wrong;

static void check(const char *what, int ok)
{
    put(what);
    put(ok ? ": yes\n" : ": NO\n");
    wrong += !ok;
}

/* Served with VALUE in GPR3 and CR0[SO] clear. */
static int answers(struct outcome o, long value)
{
    return !failed(o) && o.r3 == value;
}

/* Failed with ERROR in GPR3 and CR0[SO] set. */
static int refused(struct outcome o, long error)
{
    return failed(o) && o.r3 == error;
}

#endif
