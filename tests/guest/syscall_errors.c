/* A freestanding program that makes the system calls Linux refuses and prints how each ended (GPR3
   and CR0[SO]): none may report a failure as success, write or read memory it was not given, or
   reach a descriptor the program did not open. Run with 512 MB of memory (the last 4 bytes of it
   are the only readable ones of a writev whose lengths pass 2^31). Exits with status 0. */
#include "system_call_outcome.h"

#define NOWHERE 0x0000700000000000L /* no memory there */
#define MEMORY_END 0x20000000L
#define MAP_ANONYMOUS_PRIVATE 0x22
#define MAP_PRIVATE 0x2

static unsigned char record[512];
static const char text[] = "text";
static long vector[2 * 1024];

static void check(const char *what, int ok)
{
    put(what);
    put(ok ? ": yes\n" : ": NO\n");
}

void _start(void)
{
    /* brk beyond memory keeps the break: the C library reads a break below the one asked for as
       ENOMEM. */
    long brk = call(45, 0, 0, 0).r3;
    struct outcome o = call(45, 1L << 40, 0, 0);
    check("brk beyond memory keeps the break", o.r3 == brk && !failed(o));

    /* Only the program's own descriptors reach the host. */
    report("fstat of descriptor 5", call(108, 5, (long)record, 0));
    report("fstat64 of descriptor 4", call(197, 4, (long)record, 0));
    o = call(108, 1, (long)record, 0);
    check("fstat of standard output served", o.r3 == 0 && !failed(o));

    /* Lengths past 2^31: the 4 readable bytes are written and counted, nothing else. */
    char *end = (char *)(MEMORY_END - 4);
    end[0] = 'E', end[1] = 'N', end[2] = 'D', end[3] = '\n';
    vector[0] = (long)end, vector[1] = 0x7FFFFFF0, vector[2] = (long)text, vector[3] = 4;
    report("writev past 2^31", call(146, 1, (long)vector, 2));

    /* Bad pointers: nothing written, EFAULT. */
    report("write from nowhere", call(4, 1, NOWHERE, 16));
    for (int i = 0; i < 1024; i++)
        vector[2 * i] = NOWHERE, vector[2 * i + 1] = 4096;
    report("writev of 1024 segments from nowhere", call(146, 1, (long)vector, 1024));
    report("writev of a vector from nowhere", call(146, 1, NOWHERE, 2));
    vector[0] = (long)text, vector[1] = -2L & 0xFFFFFFFFL;
    report("writev of a negative length", call(146, 1, (long)vector, 1));
    report("uname to nowhere", call(122, NOWHERE, 0, 0));
    report("readlink to nowhere", call(85, (long)"/proc/self/exe", NOWHERE, 64));
    report("readlink with no room", call(85, (long)"/proc/self/exe", (long)record, 0));

    /* Mappings: no length is EINVAL; one the memory cannot hold ENOMEM, and the next mapping
       still gets memory of its own. */
    report("mmap of nothing", call6(90, 0, 0, 3, MAP_ANONYMOUS_PRIVATE, -1, 0));
    long first = call6(90, 0, 4096, 3, MAP_ANONYMOUS_PRIVATE, -1, 0).r3;
    report("file mmap of a huge length", call6(90, 0, -4096L, 3, MAP_PRIVATE, 3, 0));
    report("anonymous mmap past memory", call6(90, 0, 1L << 40, 3, MAP_ANONYMOUS_PRIVATE, -1, 0));
    long second = call6(90, 0, 4096, 3, MAP_ANONYMOUS_PRIVATE, -1, 0).r3;
    check("the next mapping is new memory", second >= first + 4096);

    /* A number above 32 bits is no call. */
    report("call 0x100000004", call(0x100000004L, 1, (long)text, 4));
    for (;;)
        call(1, 0, 0, 0);
}
