// The AS unit's pending-interrupt list (see as.h).
#include "coproc/nest/as.h"
#include "runtime/alloc.h"

// Appends at the tail, so as_job_cycle, which raises and drops the head entry, serves interrupts
// in arrival order.
void as_interrupt_Add(as_interrupt_s **list, as_interrupt_s *interrupt)
{
    interrupt->next = nullptr;
    while (*list)
        list = &(*list)->next;
    *list = interrupt;
}

void as_interrupt_Drop(as_interrupt_s **list, as_interrupt_s *interrupt)
{
    for (; *list; list = &(*list)->next) {
        if (*list != interrupt) continue;
        *list = interrupt->next;
        break;
    }
    // Freed even when the list did not hold it.
    QUARN_FREE(interrupt);
}
