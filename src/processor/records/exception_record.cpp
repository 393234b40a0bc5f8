// Exception records: pools, hand-out and reset, freeing, discarding, lookup and names.
#include "processor/records/exception_record.h"

#include <cstdio>

#include "processor/hooks/interrupt_hooks.h"
#include "processor/hooks/pturbo_locks.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

thread_local PowerPCException *Free_Exception_Pool_Head = nullptr;

void Init_ExceptionPool(PowerPCException **pool)
{
    // Drops the head without freeing what it links to, so it suits a pool that holds no records
    // yet.
    if (pool) *pool = nullptr;
}

void Init_GlobalExceptionPool(void)
{
    Init_ExceptionPool(&Free_Exception_Pool_Head);
}

void Quit_ExceptionPool(PowerPCException **pool)
{
    if (!pool) return;
    // The head moves on before the record is freed, because its link is gone afterwards.
    while (PowerPCException *exception = *pool) {
        *pool = exception->next;
        QUARN_FREE(exception);
    }
}

void Quit_GlobalExceptionPool(void)
{
    Quit_ExceptionPool(&Free_Exception_Pool_Head);
}

void Quit_Thread_Exceptions(ThreadState *thread)
{
    if (!thread) return;
    // Pending records are pushed on the thread's free list, so the one Quit_ExceptionPool call
    // below frees both groups.
    while (PowerPCException *record = thread->interrupt_queue.head) {
        thread->interrupt_queue.head = record->next;
        record->next = thread->exception_pool;
        thread->exception_pool = record;
    }
    // Cleared, not freed: persistent records still queued have just moved to the free list, and
    // freeing them here too would free them twice.
    for (PowerPCException *&record : thread->persistent_exceptions)
        record = nullptr;
    Quit_ExceptionPool(&thread->exception_pool);
}

PowerPCException *Get_Exception_From_Pool(ThreadState *thread, PowerPCException **pool)
{
    PowerPCException **source = nullptr;
    if (thread && thread->exception_pool)
        source = &thread->exception_pool;
    else if (pool && *pool)
        source = pool;
    if (source) {
        PowerPCException *exception = *source;
        *source = exception->next;
        // Only the link is reset here; a reused record keeps the other values of its last use
        // until GetException clears them.
        exception->next = nullptr;
        return exception;
    }
    PowerPCException *exception = QUARN_ZALLOC(1, PowerPCException);
    if (!exception) sim_error("Could not allocate exception structures.");
    return exception;
}

PowerPCException *GetException(ThreadState *thread)
{
    PowerPCException *exception = Get_Exception_From_Pool(thread, &Free_Exception_Pool_Head);
    if (!exception) return nullptr;
    // Type and subtype survive the reset, so a reused record still carries those of its last use
    // and the caller must set both.
    int32_t type = exception->type;
    int32_t subtype = exception->subtype;
    *exception = PowerPCException{};
    exception->type = type;
    exception->subtype = subtype;
    exception->thread = thread;
    // All ones stands for "none", since 0 is a possible address.
    exception->instruction_address = ~0ull;
    exception->msr_at_instruction = ~0ull;
    return exception;
}

// The caller must unlink the record first, as its next link is overwritten here, and must not free
// it twice, which would make the free list circular.
void FreeException(PowerPCException *exception, const char *, int)
{
    if (!exception) return;
    exception->detail = nullptr;
    exception->prev = nullptr;
    // The record's owner picks the list, not the pool it was drawn from, so records from the
    // global pool can end up on a thread's list.
    PowerPCException **pool =
        exception->thread ? &exception->thread->exception_pool : &Free_Exception_Pool_Head;
    exception->next = *pool;
    *pool = exception;
}

const char *Exception_Name(PowerPCException *exception)
{
    static char text[256];
    // A known subtype text wins and leaves out the detail; a subtype without text falls through to
    // the type name.
    if (exception->subtype != 0)
        if (const char *subtype = est_string(exception->subtype)) return subtype;
    const char *type = Exception_Type_Name(exception->type);
    if (!type) type = "unknown";
    if (!exception->detail) return type;
    snprintf(text, sizeof text, "%s (%s)", type, exception->detail);
    return text;
}

void Discard_Instruction_Bound_Exceptions(IOPDesc *iop, int report)
{
    while (PowerPCException *exception = iop->exceptions) {
        iop->exceptions = exception->next;
        if (iop->exceptions) iop->exceptions->prev = nullptr;
        exception->next = nullptr;
        exception->prev = nullptr;
        // The name is built before FreeException, which clears the detail text it may use.
        if (report) SIM_INFO("instruction discarded exception of type %s", Exception_Name(exception));
        FreeException(exception, __FILE__, __LINE__);
    }
}

PowerPCException *FindException_ByType(ThreadState *thread, int32_t type)
{
    // Read once, so that the unlock matches the lock even if the flag changes during the search.
    bool locked = thread->turbo.in_pturbo != 0;
    if (locked) pturbo_spin_lock(&thread->raise_lock);
    PowerPCException *found = thread->interrupt_queue.head;
    while (found && found->type != type)
        found = found->next;
    if (locked) pturbo_spin_unlock(&thread->raise_lock);
    return found;
}

void interrupt_FPAssist(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // Only reports the error; no exception record is made or queued. Without a thread the name is
    // empty and the address 0.
    sim_error("[%s]: FP Assist interrupt at 0x%016lX", thread && thread->name ? thread->name : "",
              (unsigned long)(thread ? thread->PC.value : 0));
}
