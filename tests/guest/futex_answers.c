/* A freestanding program checks futex's answers where Linux refuses a call or changes a word before
   it refuses: a wake or a requeue outside memory (EFAULT), counts negative as ints (EINVAL), the
   real-time clock on a plain wait (ENOSYS), and FUTEX_WAKE_OP, which does its operation on the
   second word before it looks at the comparison: comparisons 6 and 15 answer ENOSYS with the word
   changed, operation 5 answers ENOSYS with it unchanged. Prints each answer; the exit status is the
   number of wrong ones. */
#include "call_checks.h"

#define FUTEX 221
#define WAIT 0
#define WAKE 1
#define REQUEUE 3
#define CMP_REQUEUE 4
#define WAKE_OP 5
#define WAIT_BITSET 9
#define PRIVATE 128
#define REALTIME 256
#define NOWHERE 0x0000700000000000L /* no memory there */
#define EAGAIN 11
#define EFAULT 14
#define EINVAL 22
#define ENOSYS 38
#define NEGATIVE 0xFFFFFFFFL /* -1 as the int Linux reads a count as */

static unsigned int word = 5, word2 = 7;

static long wake_op(long op, long compare, long argument)
{
    return op << 28 | compare << 24 | argument << 12;
}

/* A futex call on the two words, set to 5 and 7 before it. */
static struct outcome futex(long address, long op, long value, long count, long address2, long value3)
{
    word = 5, word2 = 7;
    return call6(FUTEX, address, op, value, count, address2, value3);
}

void _start(void)
{
    long w = (long)&word, w2 = (long)&word2;
    check("wake outside memory: EFAULT", refused(futex(NOWHERE, WAKE, 1, 0, 0, 0), EFAULT));
    check("private wake outside memory: EFAULT", refused(futex(NOWHERE, WAKE | PRIVATE, 1, 0, 0, 0), EFAULT));
    check("wake: 0, nobody woken", answers(futex(w, WAKE | PRIVATE, 1, 0, 0, 0), 0));
    check("requeue of a negative count: EINVAL", refused(futex(w, REQUEUE, 1, NEGATIVE, w2, 0), EINVAL));
    check("requeue waking a negative count: EINVAL", refused(futex(w, REQUEUE, NEGATIVE, 1, w2, 0), EINVAL));
    check("compare-requeue of a negative count: EINVAL",
          refused(futex(w, CMP_REQUEUE, 1, NEGATIVE, w2, 5), EINVAL));
    check("requeue to outside memory: EFAULT", refused(futex(w, REQUEUE, 1, 1, NOWHERE, 0), EFAULT));
    check("compare-requeue to outside memory: EFAULT",
          refused(futex(w, CMP_REQUEUE | PRIVATE, 1, 1, NOWHERE, 5), EFAULT));
    check("compare-requeue of a word that differs: EAGAIN",
          refused(futex(w, CMP_REQUEUE, 1, 1, w2, 4), EAGAIN));
    check("plain wait on the real-time clock: ENOSYS",
          refused(futex(w, WAIT | REALTIME, 5, 0, 0, 0), ENOSYS));
    check("bitset wait on the real-time clock, a word that differs: EAGAIN",
          refused(futex(w, WAIT_BITSET | REALTIME, 4, 0, 0, -1), EAGAIN));
    struct outcome o = futex(w, WAKE_OP | PRIVATE, 1, 1, w2, wake_op(1, 6, 3));
    check("wake-op adding 3, comparison 6: ENOSYS, the word 10", refused(o, ENOSYS) && word2 == 10);
    o = futex(w, WAKE_OP, 1, 1, w2, wake_op(1, 15, 3));
    check("wake-op adding 3, comparison 15: ENOSYS, the word 10", refused(o, ENOSYS) && word2 == 10);
    o = futex(w, WAKE_OP, 1, 1, w2, wake_op(5, 0, 3));
    check("wake-op of operation 5: ENOSYS, the word 7", refused(o, ENOSYS) && word2 == 7);
    o = futex(w, WAKE_OP, 1, 1, w2, wake_op(8 | 4, 1, 1));
    check("wake-op xor 1 << 1, comparison 1: 0, the word 5", answers(o, 0) && word2 == 5);
    check("wake-op to outside memory: EFAULT",
          refused(futex(w, WAKE_OP, 1, 1, NOWHERE, wake_op(1, 0, 3)), EFAULT));
    for (;;)
        call(1, wrong, 0, 0);
}
