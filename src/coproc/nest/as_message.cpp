// The AS unit's message queue (see as.h).
#include "coproc/nest/as.h"
#include "runtime/alloc.h"

namespace
{

// Tags of one window count from the expected tag E: tag t ranks (t - E) mod 16.
bool goes_before(uint32_t t, uint32_t u, uint32_t expected)
{
    return t >= expected && (u < expected || t < u);
}

} // namespace

// A dot message goes to the tail. A non-dot one goes before the first queued non-dot message of
// its window that goes_before ranks after it, or to the tail if there is none.
void as_message_AddMessage(as_message_s **queue, uint32_t expected_tag, as_message_s *message)
{
    as_message_s **link = queue;
    if (!message->dot) {
        for (; *link; link = &(*link)->next) {
            const as_message_s *queued = *link;
            if (queued->window == message->window && !queued->dot &&
                goes_before(message->tag, queued->tag, expected_tag))
                break;
        }
    }
    while (message->dot && *link)
        link = &(*link)->next;
    message->next = *link;
    *link = message;
}

// Unlinks and frees, so a caller walking the queue must fetch next beforehand, as as_job_cycle
// does.
void as_message_Drop(as_message_s **queue, as_message_s *message)
{
    for (as_message_s **link = queue; *link; link = &(*link)->next) {
        if (*link != message) continue;
        *link = message->next;
        break;
    }
    QUARN_FREE(message);
}

as_message_s *as_message_Copy(const as_message_s *message)
{
    as_message_s *copy = QUARN_ZALLOC(1, as_message_s);
    *copy = *message;
    // The copy is not on a queue yet, whatever the original was linked to.
    copy->next = nullptr;
    return copy;
}

int as_message_Send_Busy(as_message_s *queue, int32_t window)
{
    for (; queue; queue = queue->next)
        if (queue->window == window) return 1;
    return 0;
}

// Pointers are resolved through the registers at the time of the call, and targets already served
// no longer count.
int as_message_Receive_Busy(as_s *as, as_message_s *queue, int32_t window)
{
    for (; queue; queue = queue->next)
        for (int32_t i = 0; i < 8; i++)
            if ((queue->targets & (AS_TOP_BIT >> i)) &&
                (int32_t)as_pointer_window(as, (uint32_t)queue->pointer_window, i) == window)
                return 1;
    return 0;
}

int as_message_Waiting(as_message_s *queue, int32_t window, uint32_t tag)
{
    bool any = false;
    for (; queue; queue = queue->next) {
        if (queue->window != window || queue->dot) continue;
        // A queued message with this tag means nothing is missing. An empty queue also gives 0,
        // because any stays false.
        if (queue->tag == tag) return 0;
        any = true;
    }
    return any;
}
