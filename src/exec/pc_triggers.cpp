// Instruction-address, process-id, system-call and cycle triggers of a machine's trigger table.
#include "exec/pc_triggers.h"

#include <cstring>

#include "isa/hooks/syscall_trigger.h"
#include "memory/hooks/page_tables.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "mmu/hooks/translator_xlate.h"
#include "processor/hooks/emat_zap.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "runtime/alloc.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"
#include "runtime/object_registry.h"
#include "runtime/watch_epoch.h"

namespace
{

// A null machine and a machine without a table look the same to the callers, which then do nothing
// or report no trigger.
TriggerTable *table_of(GenericMachine *machine)
{
    return machine ? machine->trigger_table : nullptr;
}

// The count is tested first, so a class whose table exists but is empty costs no hash lookup. The
// cast from the hash entry works only while hash is the first member of every entry type.
template <typename Entry> Entry *search(HASH2_Table *table, int32_t count, uint64_t key)
{
    if (!table || count == 0) return nullptr;
    return (Entry *)HASH2_GetByValue(table, key, 0);
}

// Start of a walk over a class. A class that never had an entry has no table, and the walk ends at
// once.
template <typename Entry> Entry *first(HASH2_Table *table)
{
    return table ? (Entry *)table->first : nullptr;
}

// Follows the link inside the entry, so a caller that frees entries while walking must fetch the
// next one first.
template <typename Entry> Entry *next(HASH2_Table *table, Entry *entry)
{
    return table && entry ? (Entry *)entry->hash.next : nullptr;
}

// Unlinks the entry but does not free it: ownership passes to the caller. The table stays
// allocated even when the count reaches 0, ready for the next add.
template <typename Entry> Entry *remove(HASH2_Table *table, int32_t *count, uint64_t key)
{
    if (!table || *count == 0) return nullptr;
    Entry *entry = (Entry *)HASH2_RemoveEntry(table, key, 0);
    if (entry) (*count)--;
    Watch_Changed();
    return entry;
}

// Adds an entry to a class, making the class table on first use; false when that fails.
bool add(HASH2_Table **table, int32_t *count, HASH2_Entry *entry)
{
    // On failure nothing has been linked and the caller still owns the entry.
    if (!*table) *table = Trigger_Hash_Table_New();
    if (!*table) return false;
    // The entry itself is linked, not a copy, so it must stay allocated until it is removed from
    // the table.
    HASH2_AddEntry(*table, entry);
    (*count)++;
    Watch_Changed(); // the engines test for instruction triggers once per watch epoch
    return true;
}

// The address becomes the hash key. The allocation is zeroed, so the hit array starts as null with
// length 0 and is only allocated by Trigger_Hit_Slot when the trigger first fires.
PC_TriggerEntry *new_entry(uint64_t address, Trigger_Callback callback, void *data)
{
    PC_TriggerEntry *entry = QUARN_ZALLOC(1, PC_TriggerEntry);
    if (!entry) return nullptr;
    entry->hash.key0 = address;
    entry->callback = callback;
    entry->data = data;
    return entry;
}

// The device class number is looked up once and kept in the machine. A negative value means not
// known yet, so a failed lookup is tried again on the next call, and each_thread visits nothing
// meanwhile.
int32_t thread_class(GenericMachine *machine)
{
    if (!machine->device_manager) return -1;
    if (machine->thread_major < 0)
        machine->thread_major = DeviceMgr__GetDeviceMajorNum(machine->device_manager, "Thread");
    return machine->thread_major;
}

// Calls visit for every thread of the machine in index order.
template <typename Visit> void each_thread(GenericMachine *machine, Visit visit)
{
    int32_t major = thread_class(machine);
    if (major < 0) return;
    int32_t count = DeviceMgr__GetDeviceCount(machine->device_manager, major);
    for (int32_t i = 0; i < count; i++) {
        // Devices are fetched by minor number, which need not equal the index, hence the
        // translation from one to the other.
        int32_t minor = DeviceMgr__GetIndexMinor(machine->device_manager, major, i);
        ThreadState *thread = (ThreadState *)DeviceMgr__GetDevice(machine->device_manager, major, minor);
        // A missing thread is reported and skipped, so visit can rely on a non-null pointer and
        // the remaining threads are still reached.
        if (!thread) {
            sim_error("Machine thread %d (of %d) returned a NULL pointer", i, count);
            continue;
        }
        visit(thread);
    }
}

// Drops the translated code of the page that holds the physical address on every thread.
void discard_translations_for_pa(GenericMachine *machine, uint64_t address)
{
    if (!machine || !machine->mcms) return;
    ipt *page_table = nullptr;
    // The chips are asked in turn until one memory map knows the page. Chips without a bus or a
    // map are passed over.
    for (uint32_t i = 0; i < machine->num_mcms && !page_table; i++) {
        MCM *chip = machine->mcms[i];
        MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
        if (map) page_table = MemMap_GetIptForPA(map, address);
    }
    // An address that no chip maps has no page table to flush by, so nothing is done.
    if (!page_table) return;
    each_thread(machine, [&](ThreadState *thread) {
        turbo_xlate_flush_for_pa(address, page_table, thread->memory_client);
    });
}

// The entries are passed to release as PC_TriggerEntry whatever their real type. For other classes
// the release function must therefore do no more than free the pointer.
void free_class(HASH2_Table **table, int32_t *count, void (*release)(PC_TriggerEntry *))
{
    if (*table) {
        for (HASH2_Entry *entry = (*table)->first, *following; entry; entry = following) {
            // Read before release, which frees the entry that holds the link.
            following = entry->next;
            release((PC_TriggerEntry *)entry);
        }
        QUARN_FREE(*table);
    }
    *table = nullptr;
    *count = 0;
}

// The shared firing of both instruction-address classes: true when a trigger exists.
bool find_and_fire(GenericMachine *machine, bool real, uint64_t address, ThreadState *thread, int fire,
                   const char *reason, int *result)
{
    // The loop runs at most twice: once to find the trigger and sync the time, and once more to
    // look it up again, since the entry found first may no longer exist.
    bool synced = false;
    for (;;) {
        TriggerTable *table = table_of(machine);
        if (!table) return false;
        PC_TriggerEntry *entry = real ? search<PC_TriggerEntry>(table->realpc_table, table->realpc_count, address)
                                      : search<PC_TriggerEntry>(table->pc_table, table->pc_count, address);
        if (!entry) return false;
        // A pure query ends here, without syncing the time, recording a hit or calling back.
        if (!fire) return true;
        // Bringing the time up to date runs other jobs, which may change the triggers.
        if (!synced && thread && THREAD_IN_CHUNK_MODE(thread)) {
            Thread_sync_time(thread, reason);
            synced = true;
            continue;
        }
        int32_t id = thread ? (int32_t)thread->object_id : 0;
        uint64_t stamp = thread ? thread->Instruction_Number : 0;
        // A repeat for the same thread and instruction number skips the callback, leaving result
        // as the caller set it, but the function still reports that a trigger exists.
        if (Trigger_PC__Note_Hit(entry, id, stamp)) {
            pturbo_zap_all_threads_now(real ? "RealPC Trigger" : "PC Trigger");
            // The entry is not touched after this call, so a callback may remove and delete its
            // own trigger.
            if (entry->callback) *result = entry->callback(entry->data, thread, address, 4, 1, 0);
        }
        return true;
    }
}

} // namespace

namespace
{

// Ties a callback to the function that frees the data registered with it. A null callback marks a
// free slot.
struct DataRelease {
    Trigger_Callback callback;
    void (*release)(void *data);
};
// Few components own triggers: a small table serves.
constexpr int DATA_RELEASE_SLOTS = 8;
// Static storage starts zeroed, so every slot is free before the first registration.
DataRelease data_releases[DATA_RELEASE_SLOTS];

// Releases the entry's data and the entry, as a machine's quit or a clear-all does.
void release_with_data(PC_TriggerEntry *entry)
{
    // Must come first, because the data and the callback are read from the entry that the next
    // call frees.
    Trigger_Data_Release(entry->callback, entry->data);
    Trigger_PC__Delete(entry);
}

} // namespace

// Registers, replaces or, with a null release, withdraws the release function of a callback. The
// whole table is scanned for the callback before a free slot is used, because withdrawals leave
// gaps and a callback behind a gap would otherwise get a second slot.
void Trigger_Data_Release__Register(Trigger_Callback callback, void (*release)(void *data))
{
    if (!callback) return;
    DataRelease *free_slot = nullptr;
    for (DataRelease &slot : data_releases) {
        if (slot.callback == callback) {
            slot.release = release;
            if (!release) slot.callback = nullptr;
            return;
        }
        if (!slot.callback && !free_slot) free_slot = &slot;
    }
    // Withdrawing a callback that was never registered changes nothing.
    if (!release) return;
    // With 8 different callbacks registered, a ninth is refused with an error message, and
    // Trigger_Data_Release will then leave its data alone.
    if (!free_slot) {
        sim_error("trigger data release table full");
        return;
    }
    *free_slot = {callback, release};
}

void Trigger_Data_Release(Trigger_Callback callback, void *data)
{
    // Data whose callback has no registered release function is left untouched, so its owner has
    // to free it.
    if (!callback || !data) return;
    for (const DataRelease &slot : data_releases)
        if (slot.callback == callback) {
            // This pointer cannot be null, since registration with a null release also clears the
            // slot's callback.
            slot.release(data);
            return;
        }
}

// Gives the place of an object's last hit stamp, growing the array when needed. The returned
// pointer holds only until the next growth or until the trigger is deleted. Null means a negative
// id or a failed allocation, in which case the old array is kept as it was.
uint64_t *Trigger_Hit_Slot(uint64_t **hits, int32_t *length, int32_t object_id)
{
    if (object_id < 0) return nullptr;
    if (object_id >= *length) {
        int32_t size = BaseObject__GetMax();
        // The array is sized for all objects at once to avoid repeated growth, but at least up to
        // this id: with a maximum of 4 and id 5 the size becomes 6.
        if (size <= object_id) size = object_id + 1;
        uint64_t *grown = QUARN_MALLOC(size, uint64_t);
        if (!grown) return nullptr;
        // Old stamps are carried over, and the new slots get all ones, meaning that the object has
        // not hit this trigger yet.
        for (int32_t i = 0; i < size; i++)
            grown[i] = i < *length ? (*hits)[i] : ~0ull;
        QUARN_FREE(*hits);
        *hits = grown;
        *length = size;
    }
    return &(*hits)[object_id];
}

// Returns 1 when the trigger should fire. For one object, stamps 100, 100 and 101 give 1, 0 and 1.
// Unlike the memory check, the directly following stamp is not suppressed.
int Trigger_PC__Note_Hit(PC_TriggerEntry *entry, int32_t object_id, uint64_t stamp)
{
    uint64_t *slot = Trigger_Hit_Slot(&entry->hits, &entry->hits_length, object_id);
    // Without a slot the hit cannot be recorded, and firing is preferred to losing the trigger.
    if (!slot) return 1;
    if (*slot == stamp) return 0;
    *slot = stamp;
    return 1;
}

// ---- effective-address instruction triggers ----

void Trigger_PC__Add(GenericMachine *machine, uint64_t ea, Trigger_Callback callback, void *data)
{
    TriggerTable *table = table_of(machine);
    if (!table) return;
    PC_TriggerEntry *entry = new_entry(ea, callback, data);
    if (!entry) return;
    if (!add(&table->pc_table, &table->pc_count, &entry->hash)) {
        // A plain free is enough here, as the new entry has no hit array yet.
        QUARN_FREE(entry);
        return;
    }
    // Runs after the entry is in the table, so an address looked up again after the invalidation
    // already finds the trigger.
    each_thread(machine, [&](ThreadState *thread) { EMAT_INVALIDATE_EA(thread, ea, "PC_Trigger_Set"); });
    EMAT_ZAP_("tt_ea", __FILE__, __LINE__);
}

PC_TriggerEntry *Trigger_PC__Search(GenericMachine *machine, uint64_t ea)
{
    TriggerTable *table = table_of(machine);
    return table ? search<PC_TriggerEntry>(table->pc_table, table->pc_count, ea) : nullptr;
}

// The returned entry belongs to the caller, who should free it with Trigger_PC__Delete so that the
// hit array goes too. The callback's data is not released here.
PC_TriggerEntry *Trigger_PC__Remove(GenericMachine *machine, uint64_t ea)
{
    TriggerTable *table = table_of(machine);
    if (!table) return nullptr;
    PC_TriggerEntry *entry = remove<PC_TriggerEntry>(table->pc_table, &table->pc_count, ea);
    discard_translations_for_pa(machine, ea);
    return entry;
}

// Frees the entry and its hit array but neither unlinks it nor releases its data, so it must
// already be out of the table.
void Trigger_PC__Delete(PC_TriggerEntry *entry)
{
    if (!entry) return;
    QUARN_FREE(entry->hits);
    QUARN_FREE(entry);
}

// Unlike single removal, this also releases the data of each trigger through the function
// registered for its callback.
void Trigger_PC__Clear_All(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    if (table) free_class(&table->pc_table, &table->pc_count, release_with_data);
}

PC_TriggerEntry *Trigger_PC__First(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    return table ? first<PC_TriggerEntry>(table->pc_table) : nullptr;
}

PC_TriggerEntry *Trigger_PC__Next(GenericMachine *machine, PC_TriggerEntry *entry)
{
    TriggerTable *table = table_of(machine);
    return table ? next(table->pc_table, entry) : nullptr;
}

// Tells whether a trigger exists at the address. The callback's own result is dropped, in contrast
// to Trigger_RealPC__Find_And_Doit.
int Trigger_PC__Find(GenericMachine *machine, uint64_t ea, ThreadState *thread, int fire)
{
    int result = 0;
    return find_and_fire(machine, false, ea, thread, fire, "Trigger_PC__Find", &result) ? 1 : 0;
}

int Trigger_Has_PC_and_EA(GenericMachine *machine, uint64_t addr)
{
    return Trigger_PC__Find_OnPage(machine, addr, ~0xFFFull);
}

int Trigger_PC__Find_OnPage(GenericMachine *machine, uint64_t addr, uint64_t mask)
{
    TriggerTable *table = table_of(machine);
    if (!table || !table->pc_table || table->pc_count == 0) return 0;
    for (HASH2_Entry *entry = table->pc_table->first; entry; entry = entry->next)
        if (((entry->key0 ^ addr) & ~mask) == 0) return 1;
    return 0;
}

void Check_For_Triggers_Before_Next_Instr(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    // With side effects deferred the address comes from the fetch record, otherwise from the
    // thread's PC. It is taken before any callback runs, so the mark set below names the address
    // that was checked even if a callback moves the PC.
    uint64_t next_address = iop->defer_side_effects ? iop->fetch.ea : thread->PC.value;
    TriggerTable *table = table_of(thread->machine);
    // The count test spares the search on the common path, as this runs ahead of an instruction.
    if (table && table->pc_count != 0) Trigger_PC__Find(thread->machine, next_address, thread, 1);
    thread->pc_trigger_mark = next_address;
}

// ---- real-address instruction triggers ----

void Trigger_RealPC__Add(GenericMachine *machine, uint64_t pa, Trigger_Callback callback, void *data)
{
    TriggerTable *table = table_of(machine);
    if (!table) return;
    PC_TriggerEntry *entry = new_entry(pa, callback, data);
    if (!entry) return;
    if (!add(&table->realpc_table, &table->realpc_count, &entry->hash)) {
        QUARN_FREE(entry);
        return;
    }
    // Translated code for the page may have been made without the trigger, so it is dropped once
    // the entry is in the table.
    discard_translations_for_pa(machine, pa);
}

PC_TriggerEntry *Trigger_RealPC__Search(GenericMachine *machine, uint64_t pa)
{
    TriggerTable *table = table_of(machine);
    return table ? search<PC_TriggerEntry>(table->realpc_table, table->realpc_count, pa) : nullptr;
}

PC_TriggerEntry *Trigger_RealPC__Remove(GenericMachine *machine, uint64_t pa)
{
    TriggerTable *table = table_of(machine);
    if (!table) return nullptr;
    PC_TriggerEntry *entry = remove<PC_TriggerEntry>(table->realpc_table, &table->realpc_count, pa);
    // Only a real removal makes the existing translations outdated; an unknown address costs no
    // flush.
    if (entry) discard_translations_for_pa(machine, pa);
    return entry;
}

void Trigger_RealPC__Delete(PC_TriggerEntry *entry)
{
    // Both instruction-address classes use the same entry type, so they share its release.
    Trigger_PC__Delete(entry);
}

void Trigger_RealPC__Clear_All(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    if (table) free_class(&table->realpc_table, &table->realpc_count, release_with_data);
}

PC_TriggerEntry *Trigger_RealPC__First(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    return table ? first<PC_TriggerEntry>(table->realpc_table) : nullptr;
}

PC_TriggerEntry *Trigger_RealPC__Next(GenericMachine *machine, PC_TriggerEntry *entry)
{
    TriggerTable *table = table_of(machine);
    return table ? next(table->realpc_table, entry) : nullptr;
}

// Returns the callback's result. A 0 can also mean that no trigger exists, that it has no
// callback, or that it already fired for this instruction.
int Trigger_RealPC__Find_And_Doit(GenericMachine *machine, ThreadState *thread, uint64_t pa)
{
    int result = 0;
    find_and_fire(machine, true, pa, thread, 1, "Trigger_RealPC__Find_And_Doit", &result);
    return result;
}

// ---- process-id, system-call and cycle triggers ----

HASH2_Table *Trigger_Hash_Table_New(void)
{
    // The memory is not zeroed, so the table is unusable until HASH2_InitTable has run.
    HASH2_Table *table = QUARN_MALLOC(1, HASH2_Table);
    if (table) HASH2_InitTable(table);
    return table;
}

// The caller allocates the entry and sets its key beforehand. Once linked it may be freed by
// Trigger_Classes_Free, so it must come from the matching allocator.
void Trigger_PID__Add(GenericMachine *machine, PID_TrackEntry *entry)
{
    TriggerTable *table = table_of(machine);
    if (table && entry) add(&table->pid_table, &table->pid_count, &entry->hash);
}

PID_TrackEntry *Trigger_PID__Search(GenericMachine *machine, uint64_t pid)
{
    TriggerTable *table = table_of(machine);
    return table ? search<PID_TrackEntry>(table->pid_table, table->pid_count, pid) : nullptr;
}

// The caller takes over the entry that comes back; null means that the process id was not tracked.
PID_TrackEntry *Trigger_PID__Remove(GenericMachine *machine, uint64_t pid)
{
    TriggerTable *table = table_of(machine);
    return table ? remove<PID_TrackEntry>(table->pid_table, &table->pid_count, pid) : nullptr;
}

PID_TrackEntry *Trigger_PID__First(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    return table ? first<PID_TrackEntry>(table->pid_table) : nullptr;
}

PID_TrackEntry *Trigger_PID__Next(GenericMachine *machine, PID_TrackEntry *entry)
{
    TriggerTable *table = table_of(machine);
    return table ? next(table->pid_table, entry) : nullptr;
}

int Trigger_PID__Check(GenericMachine *machine, ThreadState *thread, uint64_t pid)
{
    PID_TrackEntry *entry = Trigger_PID__Search(machine, pid);
    // No entry, or one without a callback, yields 1 here, while Trigger_Syscall__Check yields 0 in
    // the same case. The two must not be merged without keeping these defaults.
    if (!entry || !entry->callback) return 1;
    return entry->callback(entry->data, thread, pid, 0, 0, 0);
}

// As with process ids, the caller supplies an entry whose key, here the system-call number, is
// already set.
void Trigger_Syscall__Add(GenericMachine *machine, Syscall_Trigger_Entry *entry)
{
    TriggerTable *table = table_of(machine);
    if (table && entry) add(&table->syscall_table, &table->syscall_count, &entry->hash);
}

Syscall_Trigger_Entry *Trigger_Syscall__Search(GenericMachine *machine, uint64_t number)
{
    TriggerTable *table = table_of(machine);
    return table ? search<Syscall_Trigger_Entry>(table->syscall_table, table->syscall_count, number) : nullptr;
}

Syscall_Trigger_Entry *Trigger_Syscall__Remove(GenericMachine *machine, uint64_t number)
{
    TriggerTable *table = table_of(machine);
    return table ? remove<Syscall_Trigger_Entry>(table->syscall_table, &table->syscall_count, number) : nullptr;
}

Syscall_Trigger_Entry *Trigger_Syscall__First(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    return table ? first<Syscall_Trigger_Entry>(table->syscall_table) : nullptr;
}

Syscall_Trigger_Entry *Trigger_Syscall__Next(GenericMachine *machine, Syscall_Trigger_Entry *entry)
{
    TriggerTable *table = table_of(machine);
    return table ? next(table->syscall_table, entry) : nullptr;
}

int Trigger_Syscall__Check(GenericMachine *machine, ThreadState *thread, uint64_t number)
{
    Syscall_Trigger_Entry *entry = Trigger_Syscall__Search(machine, number);
    if (!entry || !entry->callback) return 0;
    // The system-call number takes the address argument of the shared callback type, and the
    // length, address type and value are passed as 0.
    return entry->callback(entry->data, thread, number, 0, 0, 0);
}

void Trigger_Cycle__Add(GenericMachine *machine, Cycle_Trigger_Entry *entry)
{
    TriggerTable *table = table_of(machine);
    if (table && entry) add(&table->cycle_table, &table->cycle_count, &entry->hash);
}

Cycle_Trigger_Entry *Trigger_Cycle__Search(GenericMachine *machine, uint64_t key)
{
    TriggerTable *table = table_of(machine);
    return table ? search<Cycle_Trigger_Entry>(table->cycle_table, table->cycle_count, key) : nullptr;
}

Cycle_Trigger_Entry *Trigger_Cycle__Remove(GenericMachine *machine, uint64_t key)
{
    TriggerTable *table = table_of(machine);
    return table ? remove<Cycle_Trigger_Entry>(table->cycle_table, &table->cycle_count, key) : nullptr;
}

// Removes this very entry, compared by address and not by key, so another entry with an equal key
// stays in place. The entry itself is not freed.
void Trigger_Cycle__Remove_By_Entry(Cycle_Trigger_Entry *entry)
{
    // The machine pointer is cleared when the table is torn down, so a call made after that finds
    // no table and returns.
    TriggerTable *table = entry ? table_of(entry->machine) : nullptr;
    if (!table || !table->cycle_table) return;
    for (HASH2_Entry *e = table->cycle_table->first; e; e = e->next) {
        // Only an entry really found in the list is removed, which keeps the count right if the
        // call is repeated.
        if (e != &entry->hash) continue;
        HASH2_RemoveEntryByAddr(table->cycle_table, e);
        table->cycle_count--;
        return;
    }
}

Cycle_Trigger_Entry *Trigger_Cycle__First(GenericMachine *machine)
{
    TriggerTable *table = table_of(machine);
    return table ? first<Cycle_Trigger_Entry>(table->cycle_table) : nullptr;
}

Cycle_Trigger_Entry *Trigger_Cycle__Next(GenericMachine *machine, Cycle_Trigger_Entry *entry)
{
    TriggerTable *table = table_of(machine);
    return table ? next(table->cycle_table, entry) : nullptr;
}

void Trigger_Classes_Free(TriggerTable *table)
{
    if (!table) return;
    free_class(&table->pc_table, &table->pc_count, release_with_data);
    free_class(&table->realpc_table, &table->realpc_count, release_with_data);
    // Process-id and system-call entries are freed alone: their data is not passed to a release
    // function, unlike that of the two instruction-address classes.
    auto release = [](PC_TriggerEntry *entry) { QUARN_FREE(entry); };
    free_class(&table->pid_table, &table->pid_count, release);
    free_class(&table->syscall_table, &table->syscall_count, release);
    // Cycle entries are freed by their jobs when they wake; only the table goes.
    for (Cycle_Trigger_Entry *entry = first<Cycle_Trigger_Entry>(table->cycle_table); entry;
         entry = next(table->cycle_table, entry))
        entry->machine = nullptr;
    // The loop above must come first, as it starts from this table. Clearing each machine pointer
    // there keeps entries that outlive the table from reaching back into it through
    // Trigger_Cycle__Remove_By_Entry.
    QUARN_FREE(table->cycle_table);
    table->cycle_table = nullptr;
    table->cycle_count = 0;
}
