/* A C-library program that starts no thread and uses what the library builds on futex: pthread_once
   (whose first call ends with a futex wake), mutexes that record their owner's thread id (robust and
   error-checking ones), and the futex calls themselves as a program whose threads were not started
   through clone meets them: a wake finds nobody, a wait on a word that differs answers EAGAIN, a
   timed wait that nothing can end times out. Prints what it sees; the exit status is 0. */
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int calls;
static pthread_once_t once = PTHREAD_ONCE_INIT;
static void init(void)
{
    calls++;
}

static uint32_t word = 7, other = 0x10;

static long futex(void *address, int op, uint32_t value, const struct timespec *timeout, void *address2,
                  uint32_t value3)
{
    errno = 0;
    long result = syscall(SYS_futex, address, op, value, timeout, address2, value3);
    return result < 0 ? -errno : result;
}

int main(void)
{
    pthread_once(&once, init);
    pthread_once(&once, init);
    printf("pthread_once: init ran %d time(s)\n", calls);

    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_t robust;
    pthread_mutex_init(&robust, &attributes);
    int a = pthread_mutex_lock(&robust), b = pthread_mutex_unlock(&robust), c = pthread_mutex_lock(&robust);
    printf("robust mutex: lock %d, unlock %d, lock again %d\n", a, b, c);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_STALLED);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_t checked;
    pthread_mutex_init(&checked, &attributes);
    a = pthread_mutex_lock(&checked);
    b = pthread_mutex_lock(&checked);
    c = pthread_mutex_unlock(&checked);
    printf("error-checking mutex: lock %d, lock again %s, unlock %d\n", a, b == EDEADLK ? "EDEADLK" : "?", c);
    printf("gettid is getpid: %d\n", (long)syscall(SYS_gettid) == (long)getpid());

    struct timespec soon = {0, 1000}, bad = {0, 1000000000};
    printf("wake: %ld\n", futex(&word, FUTEX_WAKE_PRIVATE, 1, 0, 0, 0));
    printf("wait on a word that differs: %ld (EAGAIN %d)\n", futex(&word, FUTEX_WAIT_PRIVATE, 8, 0, 0, 0),
           -EAGAIN);
    printf("timed wait nothing can end: %ld (ETIMEDOUT %d)\n",
           futex(&word, FUTEX_WAIT_PRIVATE, 7, &soon, 0, 0), -ETIMEDOUT);
    printf("wait with a bad time-out: %ld (EINVAL %d)\n", futex(&word, FUTEX_WAIT, 7, &bad, 0, 0), -EINVAL);
    printf("wait at an unaligned word: %ld\n", futex((char *)&word + 1, FUTEX_WAIT, 7, 0, 0, 0));
    printf("wait on the bits 0: %ld\n", futex(&word, FUTEX_WAIT_BITSET, 7, 0, 0, 0));
    printf("compare and requeue on a word that differs: %ld\n",
           futex(&word, FUTEX_CMP_REQUEUE, 1, 0, &other, 8));
    printf("compare and requeue: %ld\n", futex(&word, FUTEX_CMP_REQUEUE, 1, 0, &other, 7));
    long woken = futex(&word, FUTEX_WAKE_OP, 1, 0, &other, FUTEX_OP(FUTEX_OP_ADD, 5, FUTEX_OP_CMP_EQ, 0));
    printf("wake and add 5: %ld, the word now %u\n", woken, other);
    woken = futex(&word, FUTEX_WAKE_OP, 1, 0, &other, FUTEX_OP(FUTEX_OP_OR | FUTEX_OP_OPARG_SHIFT, 8, 0, 0));
    printf("wake and or 1 << 8: %ld, the word now 0x%x\n", woken, other);
    printf("lock with priority inheritance: %ld\n", futex(&word, FUTEX_LOCK_PI, 0, 0, 0, 0));
    return 0;
}
