// Memory triggers: the sorted list, its summaries, adding, removing and the access check.
#include "exec/memory_triggers.h"

#include <initializer_list>

#include "exec/hooks/translator_triggers.h"
#include "exec/pc_triggers.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/watch_epoch.h"
#include "runtime/object_registry.h"

namespace
{

// Tokens are drawn by pre-increment, so the first one handed out is 1. Token 0 is left for
// triggers added through Trigger_Memory__Add, and the removers without a token argument look for
// exactly that 0. One counter serves all machines.
int32_t token_counter = 0;

TriggerTable *table_of(GenericMachine *machine)
{
    return machine ? machine->trigger_table : nullptr;
}

// Inserts by ascending start; an equal trigger of the same start takes the new one's place.
Memory_Trigger *insert(TriggerTable *table, Memory_Trigger *trigger)
{
    // The walk stops at the first trigger whose start is not below the new one, with previous left
    // one step behind so that the new trigger can be linked in a singly linked list.
    Memory_Trigger *previous = nullptr, *at = table->memory_head;
    while (at && at->start < trigger->start) {
        previous = at;
        at = at->next;
    }
    // Equal triggers must share a start, so only this run needs comparing. When none is equal, the
    // loop ends just past the run, and the new trigger lands behind older ones with the same
    // start.
    for (; at && at->start == trigger->start; previous = at, at = at->next) {
        if (Trigger_Memory__Equal(at, trigger)) {
            // Here the trigger passed in is freed and the older one stands for both. The caller
            // must go on with the returned pointer, as its own is no longer valid.
            at->count++;
            Trigger_Memory__Delete(trigger);
            return at;
        }
    }
    trigger->next = at;
    if (previous)
        previous->next = trigger;
    else
        table->memory_head = trigger;
    // With nothing behind the insertion point the new trigger is the last one, which also covers
    // the first insert into an empty list.
    if (!at) table->memory_tail = trigger;
    return trigger;
}

// Cheap test before the list is walked: true means that no trigger of this direction and address
// type can overlap. The bounds span all triggers of the class, gaps included, so false only means
// that the walk must decide. It needs len of at least 1, since len - 1 is added to get the last
// byte.
bool summary_rejects(const TriggerTable *table, uint64_t addr, int64_t len, int effective, bool read)
{
    // The four classes are indexed as 0 real write, 1 effective write, 2 real read and 3 effective
    // read. Trigger_Memory__Update_Summary must fill them by the same formula.
    const Memory_Trigger_Summary &summary = table->memory_summary[2 * (read ? 1 : 0) + (effective ? 1 : 0)];
    return summary.count == 0 || addr + (uint64_t)(len - 1) < summary.lowest_start ||
           summary.highest_end < addr;
}

Memory_Trigger *remove_by_token(GenericMachine *machine, int32_t effective, int32_t token)
{
    TriggerTable *table = table_of(machine);
    if (!table) return nullptr;
    for (Memory_Trigger *trigger = table->memory_head, *following; trigger; trigger = following) {
        // Read ahead of the removal, which clears the trigger's next pointer and may be followed
        // by its release.
        following = trigger->next;
        if (trigger->effective != effective || trigger->token != token) continue;
        // The copy is taken before the reference is dropped, so its count is the one from before:
        // a trigger with count 1 is reported with 1, not 0.
        table->memory_last_removed = *trigger;
        Trigger_Memory__Remove_From_List(table, trigger);
        if (trigger->count == 0) Trigger_Memory__Delete(trigger);
    }
    // The copy shares no storage with a released trigger.
    table->memory_last_removed.next = nullptr;
    table->memory_last_removed.hits = nullptr;
    table->memory_last_removed.hits_length = 0;
    tt_memtrigger_reset();
    // This points into the table itself: the caller must not delete it, and the next removal by
    // token overwrites it. When nothing matched, it holds whatever an earlier call left there.
    return &table->memory_last_removed;
}

} // namespace

Memory_Trigger *Trigger_Memory__Add_token(GenericMachine *machine, uint64_t start, uint64_t end,
                                          int32_t effective, uint32_t kinds, int32_t token,
                                          Trigger_Callback callback, void *data)
{
    TriggerTable *table = table_of(machine);
    if (!table) return nullptr;
    Memory_Trigger *result = nullptr;
    // Each requested direction gets a trigger of its own, so a request for both bits puts two
    // entries in the list. The order matters to callers, as the read trigger is then the one
    // returned.
    for (uint32_t kind : {MEMORY_TRIGGER_WRITE, MEMORY_TRIGGER_READ}) {
        if (!(kinds & kind)) continue;
        Memory_Trigger *trigger = QUARN_ZALLOC(1, Memory_Trigger);
        if (!trigger) continue;
        trigger->start = start;
        trigger->end = end;
        trigger->effective = effective;
        // Stored as exactly 0 or 1, which the summary index relies on when it multiplies this
        // field by 2.
        trigger->read = kind == MEMORY_TRIGGER_READ;
        trigger->count = 1;
        trigger->token = token;
        trigger->callback = callback;
        trigger->data = data;
        result = insert(table, trigger);
        tt_memtrigger_reset();
        Trigger_Memory__Update_Summary(table);
    }
    return result;
}

Memory_Trigger *Trigger_Memory__Add(GenericMachine *machine, uint64_t start, uint64_t end, int32_t effective,
                                    uint32_t kinds, int32_t, Trigger_Callback callback, void *data)
{
    return Trigger_Memory__Add_token(machine, start, end, effective, kinds, 0, callback, data);
}

Memory_Trigger *Trigger_Memory__Remove(GenericMachine *machine, uint64_t start, uint64_t end, uint32_t kinds)
{
    TriggerTable *table = table_of(machine);
    if (!table) return nullptr;
    for (Memory_Trigger *trigger = table->memory_head; trigger; trigger = trigger->next) {
        if (trigger->start != start || trigger->end != end) continue;
        if (!(kinds & (trigger->read ? MEMORY_TRIGGER_READ : MEMORY_TRIGGER_WRITE))) continue;
        // Only a reference is dropped here. If the count was 2 the returned trigger is still
        // linked with count 1, and deleting it would leave the list pointing at freed memory.
        Trigger_Memory__Remove_From_List(table, trigger);
        return trigger;
    }
    tt_memtrigger_reset();
    return nullptr;
}

void Trigger_Memory__Remove_From_List(TriggerTable *table, Memory_Trigger *trigger)
{
    if (!table || !trigger) return;
    Memory_Trigger *previous = nullptr, *at = table->memory_head;
    // The search is by address, not by equality, so a trigger from another machine's table is
    // reported below and keeps its count.
    while (at && at != trigger) {
        previous = at;
        at = at->next;
    }
    if (!at) {
        sim_warning(2, "Trigger_Memory__Remove_From_List: %s:%d: Did not find mtrig:<%p> in table", __FILE__,
                    __LINE__, (void *)trigger);
        return;
    }
    // A trigger added three times goes from count 3 to 2 here and stays linked. Only the drop to 0
    // unlinks it, and even then it is not freed, so the caller can still read it.
    if (--trigger->count <= 0) {
        trigger->count = 0;
        if (previous)
            previous->next = trigger->next;
        else
            table->memory_head = trigger->next;
        // If the last trigger goes, the tail moves back to its predecessor, or to null when the
        // list becomes empty.
        if (table->memory_tail == trigger) table->memory_tail = previous;
        trigger->next = nullptr;
    }
    Trigger_Memory__Update_Summary(table);
    tt_memtrigger_reset();
}

Memory_Trigger *Trigger_Memory_Effective__Remove_token(GenericMachine *machine, int32_t token)
{
    return remove_by_token(machine, 1, token);
}

Memory_Trigger *Trigger_Memory_Real__Remove_token(GenericMachine *machine, int32_t token)
{
    return remove_by_token(machine, 0, token);
}

Memory_Trigger *Trigger_Memory_Effective__Remove(GenericMachine *machine)
{
    // Token 0 selects the triggers that were added without a token.
    return remove_by_token(machine, 1, 0);
}

Memory_Trigger *Trigger_Memory_Real__Remove(GenericMachine *machine)
{
    return remove_by_token(machine, 0, 0);
}

void Trigger_Memory__Delete(Memory_Trigger *trigger)
{
    if (!trigger) return;
    QUARN_FREE(trigger->hits);
    QUARN_FREE(trigger);
}

Memory_Trigger *Trigger_Memory__First(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    Memory_Trigger *trigger = table ? table->memory_head : nullptr;
    while (trigger && trigger->disabled)
        trigger = trigger->next;
    return trigger;
}

Memory_Trigger *Trigger_Memory__Next(GenericMachine *, Memory_Trigger *trigger)
{
    // Continues from the trigger's own link, so the trigger must still be in the list: an unlinked
    // one has a null next and would end the walk early.
    trigger = trigger ? trigger->next : nullptr;
    while (trigger && trigger->disabled)
        trigger = trigger->next;
    return trigger;
}

// The count, the disabled flag and the recorded hits take no part. Adding an equal trigger again
// therefore raises the count of a disabled one without enabling it.
int Trigger_Memory__Equal(const Memory_Trigger *a, const Memory_Trigger *b)
{
    return a && b && a->start == b->start && a->end == b->end && a->effective == b->effective &&
           a->read == b->read && a->callback == b->callback && a->data == b->data && a->token == b->token;
}

int32_t Trigger_Memory__get_token(void)
{
    return ++token_counter;
}

// Rebuilds everything from the list instead of adjusting it, because removing the trigger that set
// a bound would require a new search for that bound anyway. It must run after each change to the
// list.
void Trigger_Memory__Update_Summary(TriggerTable *table)
{
    if (!table) return;
    Watch_Changed(); // cached data translations assume the memory triggers they saw
    // An empty class starts with the lowest start at the maximum and the highest end at 0, so its
    // first trigger replaces both.
    for (Memory_Trigger_Summary &summary : table->memory_summary)
        summary = {0, ~0ull, 0};
    table->memory_enabled = 0;
    for (Memory_Trigger *trigger = table->memory_head; trigger; trigger = trigger->next) {
        Memory_Trigger_Summary &summary =
            table->memory_summary[2 * trigger->read + (trigger->effective ? 1 : 0)];
        summary.count++;
        if (trigger->start < summary.lowest_start) summary.lowest_start = trigger->start;
        if (trigger->end > summary.highest_end) summary.highest_end = trigger->end;
        // Disabled triggers still widen the bounds but are not counted here. A table with only
        // disabled triggers thus ends the access check at its first test.
        if (!trigger->disabled) table->memory_enabled++;
    }
}

void Trigger_Memory__Free_All(TriggerTable *table)
{
    if (!table) return;
    for (Memory_Trigger *trigger = table->memory_head, *following; trigger; trigger = following) {
        following = trigger->next;
        // The data is released once per trigger, whatever its count, and while the callback that
        // identifies its release function can still be read.
        Trigger_Data_Release(trigger->callback, trigger->data);
        Trigger_Memory__Delete(trigger);
    }
    // The list must be emptied before the summary is rebuilt, since that walks the list and would
    // otherwise read freed triggers.
    table->memory_head = table->memory_tail = nullptr;
    Trigger_Memory__Update_Summary(table);
    tt_memtrigger_reset();
}

int32_t Trigger_Memory__Check_Addr(GenericMachine *machine, ThreadState *thread, uint64_t addr, int64_t len,
                                   int effective, uint32_t kind, uint32_t object_id, uint64_t stamp, int fire)
{
    TriggerTable *table = table_of(machine);
    // The kind here is 0 for a read and 1 for a write, unlike the request bits of add and remove,
    // where read is 1 and write is 2.
    if (!table || table->memory_enabled == 0 || kind > 1 || len <= 0) return 0;
    const bool read = kind == 0;
    if (summary_rejects(table, addr, len, effective, read)) return 0;

    int32_t result = 0;
    bool synced = false;
    const uint64_t last = addr + (uint64_t)(len - 1);
    for (Memory_Trigger *trigger = table->memory_head, *following; trigger; trigger = following) {
        following = trigger->next;
        if (trigger->disabled || (trigger->effective != 0) != (effective != 0) ||
            (trigger->read != 0) != read)
            continue;
        // Both ends are inclusive. For an access of 8 bytes at 0x1000 the last byte is 0x1007: a
        // trigger starting at 0x1004 overlaps, one starting at 0x1008 does not, and one ending at
        // 0xFFF does not.
        if (trigger->start > addr ? trigger->start > last : trigger->end < addr) continue;

        if (!synced && thread && THREAD_IN_CHUNK_MODE(thread)) {
            // Bringing the time up to date runs other jobs, which may change the triggers.
            Thread_sync_time(thread, "Trigger_Memory__Check_Addr");
            synced = true;
            table = table_of(machine);
            if (!table || table->memory_enabled == 0 || summary_rejects(table, addr, len, effective, read))
                return 0;
            // The trigger in hand may be gone after the time sync, so the walk restarts from the
            // head. The synced flag keeps this to one restart per call.
            following = table->memory_head;
            continue;
        }
        if (!fire) {
            result = 1;
            continue;
        }
        // Each object has its own stamp per trigger. After a hit at stamp 100, stamps 100 and 101
        // are skipped and 102 fires again. The separate test for all ones is needed because adding
        // 1 to it wraps to 0 and would suppress a hit at stamp 0. The stamp is also what stops the
        // restart from the head from firing the same trigger endlessly.
        uint64_t *slot = Trigger_Hit_Slot(&trigger->hits, &trigger->hits_length, (int32_t)object_id);
        // All ones marks a thread that never fired the trigger.
        if (!slot || (*slot != ~0ull && (*slot == stamp || *slot + 1 == stamp))) continue;
        *slot = stamp;
        trigger->last_hit_address = addr;
        trigger->last_hit_length = (int32_t)len;
        pturbo_zap_all_threads_now("Memory Trigger");
        if (BaseObject__IsPPC((int32_t)object_id)) {
            ThreadState *owner = thread ? thread : (ThreadState *)BaseObject__GetObj((int32_t)object_id);
            // Only a write hands a value to the callback, taken from the thread's last store; a
            // read passes 0.
            uint64_t value = !trigger->read && owner ? owner->last_store_value : 0;
            result = trigger->callback
                         ? trigger->callback(trigger->data, owner, trigger->last_hit_address,
                                             trigger->last_hit_length, trigger->effective, value)
                         : 0;
        } else {
            sim_warning(2, "C trigger callback don't work with non-ThreadState objects");
            result = 0;
        }
        // The callback may have added or removed triggers: walk again from the head.
        table = table_of(machine);
        // The result of the last callback that ran is the one returned, so a later trigger on the
        // same access replaces an earlier result.
        if (!table) return result;
        following = table->memory_head;
    }
    return result;
}
