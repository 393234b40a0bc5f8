/* A freestanding program that makes the system calls Linux refuses and prints how each ended (GPR3
   and CR0[SO]): none may report a failure as success, write or read memory it was not given, or
   reach a descriptor the program did not open; a fixed mapping lies where asked or fails, the
   break stays out of the program, and gettimeofday writes the time zone. Run with 512 MB of
   memory (the last 4 bytes of it are the only readable ones of a writev whose lengths pass 2^31).
   Exits with status 0. */
#include "system_call_outcome.h"

#define NOWHERE 0x0000700000000000L /* no memory there */
#define MEMORY_END 0x20000000L
#define MAP_ANONYMOUS_PRIVATE 0x22
#define MAP_PRIVATE 0x2
#define MAP_ANONYMOUS 0x20
#define MAP_FIXED_ANONYMOUS_PRIVATE 0x32
#define FIXED_AT 0x18000000L /* inside memory, above the program and its heap */

static unsigned char record[512];
static const char text[] = "text";
static long vector[2 * 1024];
static unsigned int zone[2];
static unsigned long timeval[2];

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
    /* Nor does it go below the program's end, into its own data. */
    o = call(45, 0x1000, 0, 0);
    check("brk to 0x1000 keeps the break", o.r3 == brk && !failed(o));
    o = call(45, (long)record, 0, 0);
    check("brk into the program's data keeps the break", o.r3 == brk && !failed(o));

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
    vector[0] = (long)text, vector[1] = -2L; /* negative as a 64-bit size */
    report("writev of a negative length", call(146, 1, (long)vector, 1));
    report("uname to nowhere", call(122, NOWHERE, 0, 0));
    report("readlink to nowhere", call(85, (long)"/proc/self/exe", NOWHERE, 64));
    report("readlink with no room", call(85, (long)"/proc/self/exe", (long)record, 0));
    report("write of -1 bytes", call(4, 1, (long)text, -1));
    report("open of a missing file", call(5, (long)"/no/such/file", 0, 0));
    report("open to make a file", call(5, (long)"new.txt", 0101, 0644));
    report("open of no path", call(5, 0, 0, 0));
    report("openat of a missing file", call(286, -100, (long)"missing", 0));

    /* gettimeofday writes the time zone (Greenwich, no daylight saving) and leaves a null record. */
    zone[0] = zone[1] = 0xAAAAAAAA;
    o = call(78, (long)timeval, (long)zone, 0);
    check("gettimeofday writes the time zone", o.r3 == 0 && !failed(o) && zone[0] == 0 && zone[1] == 0);
    zone[0] = zone[1] = 0xAAAAAAAA;
    o = call(78, 0, (long)zone, 0);
    check("gettimeofday of the zone alone", o.r3 == 0 && !failed(o) && zone[0] == 0 && zone[1] == 0);
    report("gettimeofday to nowhere", call(78, NOWHERE, 0, 0));

    /* Mappings: no length is EINVAL; one the memory cannot hold ENOMEM, and the next mapping
       still gets memory of its own. */
    report("mmap of nothing", call6(90, 0, 0, 3, MAP_ANONYMOUS_PRIVATE, -1, 0));
    long first = call6(90, 0, 4096, 3, MAP_ANONYMOUS_PRIVATE, -1, 0).r3;
    report("file mmap of a huge length", call6(90, 0, -4096L, 3, MAP_PRIVATE, 1, 0));
    report("anonymous mmap past memory", call6(90, 0, 1L << 40, 3, MAP_ANONYMOUS_PRIVATE, -1, 0));
    long second = call6(90, 0, 4096, 3, MAP_ANONYMOUS_PRIVATE, -1, 0).r3;
    check("the next mapping is new memory", second >= first + 4096);
    /* A descriptor the program does not have is EBADF; neither a shared nor a private mapping, or
       an offset off a page boundary, EINVAL. */
    report("mmap of descriptor -1 without MAP_ANONYMOUS", call6(90, 0, 4096, 3, MAP_PRIVATE, -1, 0));
    report("mmap of descriptor 7, never opened", call6(90, 0, 4096, 3, MAP_PRIVATE, 7, 0));
    report("mmap with MAP_ANONYMOUS alone", call6(90, 0, 4096, 3, MAP_ANONYMOUS, -1, 0));
    report("mmap at an unaligned offset", call6(90, 0, 4096, 3, MAP_ANONYMOUS_PRIVATE, -1, 100));
    /* MAP_FIXED: the mapping lies at the address asked, or fails. Memory mapped again reads as
       zeros. */
    o = call6(90, FIXED_AT, 8192, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0);
    check("fixed mapping at its address", o.r3 == FIXED_AT && !failed(o));
    ((volatile char *)first)[0] = 'x';
    o = call6(90, first, 4096, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0);
    check("fixed mapping over a mapping, cleared",
          o.r3 == first && !failed(o) && ((volatile char *)first)[0] == 0);
    report("fixed mapping past memory", call6(90, 0x30000000L, 4096, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0));
    report("fixed mapping off a page boundary",
           call6(90, FIXED_AT + 8, 4096, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0));
    long third = call6(90, 0, 4096, 3, MAP_ANONYMOUS_PRIVATE, -1, 0).r3;
    check("the next mapping is new memory again", third >= FIXED_AT + 8192);

    /* A number above 32 bits is no call. */
    report("call 0x100000004", call(0x100000004L, 1, (long)text, 4));
    for (;;)
        call(1, 0, 0, 0);
}
