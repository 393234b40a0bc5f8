/* futex between hardware threads the simulator started (not through clone), freestanding, in
   either byte order. Thread 0 waits on a word that holds 0 until thread 1 sets it to 1, which thread
   1 does once thread 0's first wait has returned: while thread 1 runs, a wait returns at once with
   0 (a wake-up the caller takes as possibly spurious) and thread 0 looks at the word again; once it
   changed, the wait answers EAGAIN. Thread 0 prints what its waits answered (and not how many: that
   is the interleaving's) and exits with 0 when every answer was one of those two. With THREADS 1
   nothing could change the word or wake thread 0: its wait stops the run. */
#include "xlate_threads.h"

static volatile unsigned int word __attribute__((aligned(128)));
static volatile int waited __attribute__((aligned(128)));

/* futex(address, FUTEX_WAIT_PRIVATE, value, no time-out): 0, or minus the error number. */
static long futex_wait(volatile unsigned int *address, unsigned int value)
{
    register long r0 __asm__("r0") = 221;
    register long r3 __asm__("r3") = (long)address;
    register long r4 __asm__("r4") = 128; /* FUTEX_WAIT | FUTEX_PRIVATE_FLAG */
    register long r5 __asm__("r5") = value;
    register long r6 __asm__("r6") = 0;
    long cr;
    __asm__ volatile("sc\n\tmfcr %5"
                     : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "=r"(cr)
                     :
                     : "memory", "cr0", "r7", "r8", "r9", "r10", "r11", "r12");
    return (cr & 0x10000000) ? -r3 : r3;
}

void secondary_main(long id)
{
    (void)id;
    while (!waited)
        __asm__ volatile("" ::: "memory");
    word = 1;
    __asm__ volatile("sync" ::: "memory");
    thread_done();
}

void _start(void)
{
    long zeros = 0, again = 0, other = 0;
    while (!again && !other) {
        long answer = futex_wait(&word, 0);
        waited = 1;
        if (answer == 0)
            zeros++;
        else if (answer == -11)
            again++;
        else
            other++;
    }
    char line[128], *at = put_text(line, "futex_threads: ");
    at = put_text(at, zeros ? "0 while the word held the value" : "no 0");
    at = put_text(at, again ? ", then EAGAIN" : ", no EAGAIN");
    at = put_text(at, other ? ", and another answer\n" : "\n");
    write_line(line, at);
    wait_for_others();
    exit_with(other != 0);
}
