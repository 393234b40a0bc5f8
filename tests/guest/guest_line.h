/* A line of output built in a buffer and written to standard output with the write system call,
   for the freestanding guest programs. */
#ifndef QUARN_GUEST_LINE_H
#define QUARN_GUEST_LINE_H

#include "system_call.h"

static char line[96];
static int used;

static __attribute__((unused)) void put_text(const char *text)
{
    while (*text)
        line[used++] = *text++;
}

/* The value's last digits in hexadecimal. */
static __attribute__((unused)) void put_hex(unsigned long value, int digits)
{
    for (int i = digits - 1; i >= 0; i--)
        line[used++] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
}

/* Ends the line, writes it and starts the next. */
static __attribute__((unused)) void flush_line(void)
{
    line[used++] = '\n';
    syscall3(4, 1, (long)line, used);
    used = 0;
}

#endif
