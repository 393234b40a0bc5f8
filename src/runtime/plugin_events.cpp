// The plug-in events: the event table with its listener rings, registration and the firing
// functions; the instruction-trace plug-in's flags.
#include "runtime/plugin_events.h"

#include <cstring>

#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/watch_epoch.h"

// Connects named simulator events to plug-in functions through one circular list of listeners per
// event. Registration looks the name up and links a record at the tail of that event's ring;
// firing skips the lookup, indexes the ring by EventIndex and calls each record's function with
// the event's arguments. Listeners may unregister while a ring is being walked: the record is
// unlinked at once but freed only when the outermost firing on that thread ends. The rings take no
// lock. The flags and the pool of the trace plug-in are kept here too.
int qtPluginOn = 0;
int jqRampedUp = 0;
FastMalloc *jqAXDPool = nullptr;

namespace
{

// The rings' heads, in event order; each starts empty (linked to itself) with its event's name.
constexpr const char *event_names[PE_EVENT_COUNT] = {
    "Event_Instruction_PreExecution",
    "Event_Instruction_Commit",
    "Event_Pipeline_Flush_Begin",
    "Event_Instruction_Flush",
    "Event_PTE_Access",
    "Event_Attn_Inst",
    "Event_Sleep_Enter_Inst",
    "Event_Sleep_Exit_Inst",
    "Event_Winkle_Enter_Inst",
    "Event_Winkle_Exit_Inst",
    "Event_Magic_Inst",
    "Event_Core_Exception",
    "Event_Core_Mode_Change",
    "Event_Core_Sync_Instruction",
    "Event_Core_Exception_Return",
    "Event_MFSPR",
    "Event_MTSPR",
    "Event_DCBZ_Start_End",
    "Event_Clear_Pages",
    "Event_Hvelo_Nx_Interrupt",
};

// The values index both event_names and rings.heads, so the order must match the names above:
// EV_MFSPR is 15, and so is the position of "Event_MFSPR". A new event needs an entry in both
// lists, a row in PE_Desc_Table and a higher PE_EVENT_COUNT.
enum EventIndex {
    EV_PRE_EXECUTION,
    EV_COMMIT,
    EV_PIPELINE_FLUSH_BEGIN,
    EV_INSTRUCTION_FLUSH,
    EV_PTE_ACCESS,
    EV_ATTN,
    EV_SLEEP_ENTER,
    EV_SLEEP_EXIT,
    EV_WINKLE_ENTER,
    EV_WINKLE_EXIT,
    EV_MAGIC,
    EV_CORE_EXCEPTION,
    EV_CORE_MODE_CHANGE,
    EV_CORE_SYNC,
    EV_CORE_EXCEPTION_RETURN,
    EV_MFSPR,
    EV_MTSPR,
    EV_DCBZ,
    EV_CLEAR_PAGES,
    EV_HVELO_NX,
};

struct Rings {
    Listener heads[PE_EVENT_COUNT];
    constexpr Rings() : heads{}
    {
        // Each head points at itself, so linking and unlinking need no case for an empty ring. The
        // null function is never called, since the walks stop on reaching the head.
        for (int i = 0; i < PE_EVENT_COUNT; i++)
            heads[i] = {&heads[i], &heads[i], nullptr, const_cast<char *>(event_names[i])};
    }
};
// Set up at compile time, so a static constructor elsewhere can register a listener before main
// without depending on initialisation order.
constinit Rings rings;

constexpr PE_Desc make_row(int i)
{
    return {event_names[i], &rings.heads[i]};
}

int find_event(const char *event_name)
{
    // The null test matters because strcmp may not be given a null pointer.
    if (!event_name) return -1;
    for (int i = 0; i < PE_EVENT_COUNT; i++)
        if (strcmp(event_names[i], event_name) == 0) return i;
    return -1;
}

// A listener unregistered while a ring fires on this host thread (from inside a listener) is
// freed when the outermost firing ends, so that the walk never follows a freed record. Retired
// records are chained through `previous`, which the walks do not read.
thread_local int firing_depth = 0;
// One list serves all rings of the thread, since firings of different events can nest.
thread_local Listener *retired = nullptr;

struct Firing {
    Firing() { firing_depth++; }
    ~Firing()
    {
        // Only the outermost firing frees. If a listener of one event fires a second event, the
        // depth goes 1, 2, 1, 0, and the records are released at 0, when no walk on this thread
        // can still stand on one.
        if (--firing_depth) return;
        while (Listener *listener = retired) {
            // The link is read before the record that holds it is freed.
            retired = listener->previous;
            QUARN_FREE(listener);
        }
    }
    Firing(const Firing &) = delete;
    Firing &operator=(const Firing &) = delete;
};

// The walks of a ring with listeners, out of line: the usual case, a ring without any, is a test
// inside the firing function.
template <typename F, typename... Args> [[gnu::noinline]] int walk_last(Listener *head, Args... args)
{
    // Must be in place before the first call, so that UnRegisterListener sees a non-zero depth
    // from inside a listener.
    Firing firing;
    int result = 0;
    // next is read after the listener returns, so a listener appended to this ring during the walk
    // is still called in the same firing. The cast trusts the registered function to have exactly
    // the type F; nothing checks it at run time.
    for (Listener *l = head->next; l != head; l = l->next)
        result = reinterpret_cast<F>(l->function)(args...);
    // Earlier results are dropped, though their listeners did run: results 1, 0 and 2 give 2.
    return result;
}

template <typename F, typename... Args> [[gnu::noinline]] int walk_sum(Listener *head, Args... args)
{
    Firing firing;
    int sum = 0;
    for (Listener *l = head->next; l != head; l = l->next)
        sum += reinterpret_cast<F>(l->function)(args...);
    // Results 1, 0 and 2 give 3, so a zero from the last listener does not hide an earlier answer.
    return sum;
}

template <typename F, typename... Args> [[gnu::noinline]] void walk_notice(Listener *head, Args... args)
{
    Firing firing;
    for (Listener *l = head->next; l != head; l = l->next)
        reinterpret_cast<F>(l->function)(args...);
}

// Calls every listener of the ring as type F; returns the last result (0 with none).
template <typename F, typename... Args> [[gnu::always_inline]] inline int fire_last(EventIndex event, Args... args)
{
    Listener *head = &rings.heads[event];
    return head->next == head ? 0 : walk_last<F>(head, args...);
}

// Calls every listener of the ring as type F; returns the sum of the results.
template <typename F, typename... Args> [[gnu::always_inline]] inline int fire_sum(EventIndex event, Args... args)
{
    Listener *head = &rings.heads[event];
    return head->next == head ? 0 : walk_sum<F>(head, args...);
}

// Calls every listener of the ring as type F; their results are not used.
template <typename F, typename... Args> [[gnu::always_inline]] inline void fire_notice(EventIndex event, Args... args)
{
    Listener *head = &rings.heads[event];
    if (head->next != head) walk_notice<F>(head, args...);
}

} // namespace

// The rows point into rings, so walking this table shows the live listeners. The null row lets a
// reader stop without knowing the count.
PE_Desc PE_Desc_Table[PE_EVENT_COUNT + 1] = {
    make_row(0),  make_row(1),  make_row(2),  make_row(3),  make_row(4),  make_row(5),  make_row(6),
    make_row(7),  make_row(8),  make_row(9),  make_row(10), make_row(11), make_row(12), make_row(13),
    make_row(14), make_row(15), make_row(16), make_row(17), make_row(18), make_row(19), {nullptr, nullptr},
};

// Does not look for duplicates: a function registered twice gets two records and is called twice
// per firing.
Listener *RegisterListener(const char *event_name, void *function, void *owner)
{
    int event = find_event(event_name);
    if (event < 0) {
        sim_warning(2, "Attempt to register listener to unknown event (%s)", event_name ? event_name : "");
        return nullptr;
    }
    Listener *listener = QUARN_MALLOC(1, Listener);
    if (!listener) {
        sim_error("Failed to allocate space for listener (%s)", event_name);
        return nullptr;
    }
    Listener *head = &rings.heads[event];
    Watch_Changed();
    listener->function = function;
    listener->owner = owner;
    listener->next = head;
    // The old tail must be read here, before head->previous is overwritten below. In an empty ring
    // the old tail is the head itself, so head->next and head->previous both end up at the new
    // record.
    listener->previous = head->previous;
    head->previous->next = listener;
    head->previous = listener;
    return listener;
}

int UnRegisterListener(const char *event_name, void *function)
{
    int event = find_event(event_name);
    if (event < 0) {
        sim_warning(2, "Attempt to unregister listener to unknown event (%s)", event_name ? event_name : "");
        return 0;
    }
    Listener *head = &rings.heads[event];
    for (Listener *l = head->next; l != head; l = l->next) {
        if (l->function != function) continue;
        Watch_Changed();
        l->previous->next = l->next;
        l->next->previous = l->previous;
        // Inside a firing, the walk may be standing on this record and will read its next, which
        // stays intact; only previous is reused to chain it for ~Firing.
        if (firing_depth) {
            l->previous = retired;
            retired = l;
        } else {
            QUARN_FREE(l);
        }
        // Stops at the first match, so a function registered twice needs two calls. Going on would
        // also read a record that may just have been freed.
        return 1;
    }
    return 0;
}

Listener *FindListener(const char *event_name)
{
    int event = find_event(event_name);
    // Gives the head, not a listener: callers start at its next and stop on coming back to it.
    return event < 0 ? nullptr : &rings.heads[event];
}

int AnyoneListening(const char *event_name)
{
    Listener *head = FindListener(event_name);
    return head && head->next != head;
}

int Event_Instruction_PreExecution(IOPDesc *iop)
{
    return fire_last<PE_IOP_Listener>(EV_PRE_EXECUTION, iop);
}

int Event_Instruction_Commit(IOPDesc *iop)
{
    return fire_last<PE_IOP_Listener>(EV_COMMIT, iop);
}

int Event_Pipeline_Flush_Begin(ThreadState *thread, uint32_t word, uint64_t value)
{
    return fire_last<PE_Thread_Word_Value_Listener>(EV_PIPELINE_FLUSH_BEGIN, thread, word, value);
}

int Event_Instruction_Flush(IOPDesc *iop)
{
    return fire_last<PE_IOP_Listener>(EV_INSTRUCTION_FLUSH, iop);
}

int Event_PTE_Access(IOPDesc *iop, void *pte)
{
    return fire_last<PE_IOP_Pointer_Listener>(EV_PTE_ACCESS, iop, pte);
}

void Event_Attn_Inst(ThreadState *thread, uint32_t code)
{
    // Attention listeners return void, so they cannot influence the caller; the notice type must
    // match that signature.
    fire_notice<PE_Thread_Word_Notice_Listener>(EV_ATTN, thread, code);
}

void Event_Sleep_Enter_Inst(ThreadState *thread)
{
    fire_notice<PE_Thread_Notice_Listener>(EV_SLEEP_ENTER, thread);
}

void Event_Sleep_Exit_Inst(ThreadState *thread)
{
    fire_notice<PE_Thread_Notice_Listener>(EV_SLEEP_EXIT, thread);
}

void Event_Winkle_Enter_Inst(ThreadState *thread)
{
    fire_notice<PE_Thread_Notice_Listener>(EV_WINKLE_ENTER, thread);
}

void Event_Winkle_Exit_Inst(ThreadState *thread)
{
    fire_notice<PE_Thread_Notice_Listener>(EV_WINKLE_EXIT, thread);
}

int Event_Magic_Inst(ThreadState *thread, uint32_t code, uint64_t value)
{
    return fire_last<PE_Thread_Word_Value_Listener>(EV_MAGIC, thread, code, value);
}

int Event_Core_Exception(ThreadState *thread, uint32_t type)
{
    return fire_last<PE_Thread_Word_Listener>(EV_CORE_EXCEPTION, thread, type);
}

int Event_Core_Mode_Change(ThreadState *thread, uint32_t mode, uint64_t value)
{
    return fire_last<PE_Thread_Word_Value_Listener>(EV_CORE_MODE_CHANGE, thread, mode, value);
}

int Event_Core_Sync_Instruction(ThreadState *thread, uint32_t kind)
{
    return fire_last<PE_Thread_Word_Listener>(EV_CORE_SYNC, thread, kind);
}

int Event_Core_Exception_Return(ThreadState *thread)
{
    return fire_last<PE_Thread_Listener>(EV_CORE_EXCEPTION_RETURN, thread);
}

void Event_MFSPR(ThreadState *thread, uint32_t spr, uint64_t value)
{
    fire_notice<PE_Thread_Word_Value_Notice_Listener>(EV_MFSPR, thread, spr, value);
}

void Event_MTSPR(ThreadState *thread, uint32_t spr, uint64_t value)
{
    fire_notice<PE_Thread_Word_Value_Notice_Listener>(EV_MTSPR, thread, spr, value);
}

int Event_DCBZ_Start_End(ThreadState *thread, uint64_t ea, uint64_t pa, uint32_t size)
{
    // Summed rather than last, so a non-zero answer from one listener is not replaced by a later
    // zero.
    return fire_sum<PE_Thread_Range_Listener>(EV_DCBZ, thread, ea, pa, size);
}

int Event_Clear_Pages(ThreadState *thread, uint64_t first, uint64_t last, uint32_t count)
{
    return fire_sum<PE_Thread_Range_Listener>(EV_CLEAR_PAGES, thread, first, last, count);
}

int Event_Hvelo_Nx_Interrupt(uint32_t type, uint32_t instance, uint64_t value)
{
    return fire_sum<PE_Nx_Listener>(EV_HVELO_NX, type, instance, value);
}

void Quarn_Lumo_Plugin_Start(void)
{
    // Leaves an existing pool in place; only the flags change.
    qtPluginOn = 1;
    jqRampedUp = 0;
}

void Quarn_Lumo_Plugin_Stop(void)
{
    qtPluginOn = 0;
    if (jqAXDPool) {
        FastMalloc_Free(jqAXDPool);
        // Lets Stop be called again without a second free, and marks the pool as absent for
        // whoever next needs it.
        jqAXDPool = nullptr;
    }
}
