// Guest locks, gates and barriers of the sim-support call.
#include "guest/guest_locks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "isa/hooks/cache_entries.h"
#include "core/cycle_core_guest.h"
#include "guest/sim_support.h"
#include "isa/semantics_helpers.h"
#include "kernel/counter.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

// Serves the lock, gate, barrier and stall-time requests that a guest makes through the
// sim-support call, using the gates and counters of the simulation kernel. A service reads its
// argument from the call, turns it into a table entry, and then enters, leaves or syncs on the
// object there. User locks are indexed directly, kernel locks are found by hashing an id, and
// free-standing gates are reached by handle. The tables are shared by the whole process, while
// each gate or counter is bound to the kernel of the caller that set it up. Locks and the barrier
// set themselves up on first use, so an explicit setup call is optional.
user_lock_s *user_locks = nullptr;
kernel_lock_s *kernel_locks = nullptr;
// Entry i holds the id that owns kernel_locks[i]; 0 marks a slot that no id has claimed.
int32_t *kernel_lock_ids = nullptr;
guest_barrier_s guest_barrier;
// Totals in units of the kernel clock, indexed by thread number; SimSupport_StallEnd adds to them.
uint64_t total_lock_stall[GUEST_STALL_THREADS];
uint64_t total_barrier_stall[GUEST_STALL_THREADS];

namespace
{

// The error value handed to the guest, with all 64 bits set, so it reads as -1 when taken as
// signed.
constexpr uint64_t MINUS_ONE = ~0ull;

// Handle n lives in entry n - 1, and a null entry is free for SimSupport_GateNew.
gate_s *guest_gates[GUEST_GATE_COUNT];
uint64_t lock_stall_start[GUEST_STALL_THREADS];
uint64_t barrier_stall_start[GUEST_STALL_THREADS];

uint64_t arg(IOPDesc *iop, uint32_t n)
{
    return SimSupport_Arg(iop, n);
}

// Gives the guest its value and returns 1 as the completion flag. Errors pass through here too:
// the call still completes, and only the value tells the guest that it failed.
int result(IOPDesc *iop, uint64_t value)
{
    SimSupport_Result(iop, value);
    return 1;
}

tsim_s *kernel_of(IOPDesc *iop)
{
    return iop->thread->machine ? iop->thread->machine->tsim : nullptr;
}

// The lock tables, made zeroed on first use.
bool tables_ready()
{
    // Each table is checked separately, so a call after a failed allocation retries only what is
    // missing. Zeroed memory is required: in_use 0 makes the first taker set the lock up, and id 0
    // means an empty slot.
    if (!user_locks) user_locks = (user_lock_s *)calloc(GUEST_LOCK_COUNT, sizeof(user_lock_s));
    if (!kernel_locks) kernel_locks = (kernel_lock_s *)calloc(GUEST_LOCK_COUNT, sizeof(kernel_lock_s));
    if (!kernel_lock_ids) kernel_lock_ids = (int32_t *)calloc(GUEST_LOCK_COUNT, sizeof(int32_t));
    return user_locks && kernel_locks && kernel_lock_ids;
}

// A gate holding jobs must not be initialised again: its queue still links them.
bool gate_idle(const gate_s *gate)
{
    return gate->count == 0 && !gate->queue.first;
}

// The user-lock index, or -1 when it names no entry (negative or above 16383).
int32_t user_index(uint64_t value)
{
    int64_t index = (int64_t)value;
    // The range is tested before tables_ready, so a bad index allocates nothing. A failed
    // allocation also gives -1 and is reported to the guest like a bad index.
    return index >= 0 && index < GUEST_LOCK_COUNT && tables_ready() ? (int32_t)index : -1;
}

// Binds the lock's gate to the caller's kernel with room for one job. A repeated setup starts an
// idle lock afresh but is ignored while a job holds it or waits for it.
void user_setup(IOPDesc *iop, user_lock_s *lock)
{
    if (lock->in_use && !gate_idle(&lock->gate)) return;
    gate_init(&lock->gate, kernel_of(iop), 1);
    lock->in_use = 1;
}

// Follows the same rule as user_setup, and also sets the owner to -1, meaning that no thread holds
// the lock.
void kernel_setup(IOPDesc *iop, kernel_lock_s *lock)
{
    if (lock->in_use && !gate_idle(&lock->gate)) return;
    gate_init(&lock->gate, kernel_of(iop), 1);
    lock->in_use = 1;
    lock->owner = -1;
}

// The kernel lock of the id in GPR4, or null after the too-many error.
kernel_lock_s *kernel_lock(IOPDesc *iop, int32_t *slot)
{
    // Only the low 32 bits count, so two values that differ only in their upper halves name the
    // same lock.
    int32_t id = (int32_t)arg(iop, 4);
    *slot = tables_ready() ? Kernel_Lock_Slot(id) : -1;
    if (*slot < 0) {
        sim_error("You have allocated too many kernel-level locks.  Maximum is %d\n", GUEST_LOCK_COUNT);
        result(iop, MINUS_ONE);
        return nullptr;
    }
    return &kernel_locks[*slot];
}

void record_owner(IOPDesc *iop, kernel_lock_s *lock)
{
    lock->address = IOP_Current_Address(iop);
    lock->owner = SimSupport_Thread_Number(iop->thread);
}

// The gate of a handle of code 132, or null after the error.
gate_s *gate_of(IOPDesc *iop)
{
    uint64_t handle = arg(iop, 4);
    // Handles start at 1, so 0 is invalid. A handle in range whose gate was never made or has been
    // freed finds a null entry and takes the same error path.
    gate_s *gate = handle >= 1 && handle <= (uint64_t)GUEST_GATE_COUNT ? guest_gates[handle - 1] : nullptr;
    if (!gate) {
        sim_error("Access to an invalid gate (%ld)\n", (long)handle);
        result(iop, MINUS_ONE);
    }
    return gate;
}

// Does its work once; later calls return at once, so threads already waiting keep their counters.
// GuestLocks_Quit_Machine clears set_up, after which the next caller binds the barrier to its own
// kernel.
void barrier_setup(IOPDesc *iop)
{
    if (guest_barrier.set_up) return;
    for (guest_barrier_slot_s &slot : guest_barrier.slots) {
        counter_init(&slot.counter, kernel_of(iop), "barrier");
        slot.arrivals = 0;
    }
    guest_barrier.current = 0;
    guest_barrier.set_up = 1;
}

uint64_t stall_now()
{
    GenericMachine *machine = currentMachine;
    if (!machine || !machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    return machine->tsim->now;
}

} // namespace

// Multiplicative hashing: the fractional part of the product is scaled to the table size. With
// 16384 slots, id 1 at probe 0 gives 0.618034 and slot 10125; probe 1 hashes 5477, giving
// 3384.972156 and slot 15927. Subtracting the floor keeps the fraction non-negative for negative
// ids too, and the last line keeps a value rounded up to the table size in range.
int32_t Kernel_Lock_Probe_Slot(int32_t id, int32_t probe)
{
    double x = ((double)id + 5476.0 * (double)probe) * 0.6180339887;
    double fraction = x - std::floor(x);
    int32_t slot = (int32_t)std::floor((double)GUEST_LOCK_COUNT * fraction);
    return slot < GUEST_LOCK_COUNT ? slot : GUEST_LOCK_COUNT - 1;
}

// Probes until the id or an empty slot turns up; should a long run of probes meet only other ids,
// a walk over every slot decides, so that a full table gives -1 instead of probing forever.
int32_t Kernel_Lock_Slot(int32_t id)
{
    if (!tables_ready()) return -1;
    constexpr int32_t PROBE_LIMIT = GUEST_LOCK_COUNT * 64;
    for (int32_t probe = 0; probe < PROBE_LIMIT; probe++) {
        int32_t slot = Kernel_Lock_Probe_Slot(id, probe);
        if (kernel_lock_ids[slot] == id) return slot;
        if (kernel_lock_ids[slot] == 0) {
            kernel_lock_ids[slot] = id;
            return slot;
        }
    }
    // The whole table is searched for the id before an empty slot is claimed. An id placed by the
    // walk below may lie off its own probe path, and claiming first could give it a second lock.
    for (int32_t slot = 0; slot < GUEST_LOCK_COUNT; slot++)
        if (kernel_lock_ids[slot] == id) return slot;
    for (int32_t slot = 0; slot < GUEST_LOCK_COUNT; slot++)
        if (kernel_lock_ids[slot] == 0) {
            kernel_lock_ids[slot] = id;
            return slot;
        }
    return -1;
}

void Guest_Stall_Reset(void)
{
    memset(total_lock_stall, 0, sizeof total_lock_stall);
    memset(total_barrier_stall, 0, sizeof total_barrier_stall);
}

// Drops what belongs to the kernel of the machine that is going away and leaves other machines'
// objects alone. It must run while machine->tsim is still set, since that pointer is how the
// objects are recognised. Kernel lock ids stay in their table, so an id keeps its slot and its
// lock is set up again on next use.
void GuestLocks_Quit_Machine(GenericMachine *machine)
{
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    if (!tsim) return;
    for (gate_s *&gate : guest_gates)
        if (gate && gate->tsim == tsim) {
            gate_free(gate);
            gate = nullptr;
        }
    for (int32_t i = 0; user_locks && i < GUEST_LOCK_COUNT; i++)
        if (user_locks[i].in_use && user_locks[i].gate.tsim == tsim)
            memset(&user_locks[i], 0, sizeof user_locks[i]);
    for (int32_t i = 0; kernel_locks && i < GUEST_LOCK_COUNT; i++)
        if (kernel_locks[i].in_use && kernel_locks[i].gate.tsim == tsim)
            memset(&kernel_locks[i], 0, sizeof kernel_locks[i]);
    // barrier_setup binds all slots to one kernel, so testing the first is enough. The counters
    // are cleaned up before the memset, which would wipe the state that the cleanup works on.
    if (guest_barrier.set_up && guest_barrier.slots[0].counter.tsim == tsim) {
        for (guest_barrier_slot_s &slot : guest_barrier.slots)
            counter_force_cleanup(&slot.counter);
        memset(&guest_barrier, 0, sizeof guest_barrier);
    }
}

// ---- gates ----

int SimSupport_GateNew(IOPDesc *iop)
{
    int capacity = (int)arg(iop, 4);
    for (int32_t i = 0; i < GUEST_GATE_COUNT; i++) {
        if (guest_gates[i]) continue;
        guest_gates[i] = gate_new(kernel_of(iop), capacity);
        // The guest gets the index plus one, so the first entry is handle 1. If gate_new fails,
        // the entry stays null and can be used again.
        return result(iop, guest_gates[i] ? (uint64_t)i + 1 : MINUS_ONE);
    }
    sim_error("You have allocated too many gates.  Maximum is %d\n", GUEST_GATE_COUNT);
    return result(iop, MINUS_ONE);
}

int SimSupport_GateFree(IOPDesc *iop)
{
    gate_s *gate = gate_of(iop);
    if (!gate) return 1;
    // The argument can be read again because gate_of has already checked it. The entry is cleared
    // before the gate is freed, so the handle no longer resolves and can be given out anew.
    guest_gates[arg(iop, 4) - 1] = nullptr;
    gate_free(gate);
    return 1;
}

int SimSupport_GateEnter(IOPDesc *iop)
{
    if (gate_s *gate = gate_of(iop)) gate_enter(gate);
    return 1;
}

int SimSupport_GateLeave(IOPDesc *iop)
{
    if (gate_s *gate = gate_of(iop)) gate_leave(gate);
    return 1;
}

// ---- user locks ----

int SimSupport_UserLockSetup(IOPDesc *iop)
{
    int32_t index = user_index(arg(iop, 4));
    if (index < 0) {
        sim_error("You have allocated too many user-level locks.  Maximum is %d\n", GUEST_LOCK_COUNT);
        return result(iop, MINUS_ONE);
    }
    user_setup(iop, &user_locks[index]);
    return 1;
}

int SimSupport_UserLockTake(IOPDesc *iop)
{
    uint64_t value = arg(iop, 4);
    int32_t index = user_index(value);
    if (index < 0) {
        sim_error("1: Access to an invalid user-level lock (%d)\n", (int)value);
        return result(iop, MINUS_ONE);
    }
    user_lock_s *lock = &user_locks[index];
    if (!lock->in_use) user_setup(iop, lock);
    gate_enter(&lock->gate);
    return 1;
}

int SimSupport_UserLockTry(IOPDesc *iop)
{
    uint64_t value = arg(iop, 4);
    int32_t index = user_index(value);
    if (index < 0) {
        sim_error("2: Access to an invalid user-level lock (%d)\n", (int)value);
        return result(iop, MINUS_ONE);
    }
    user_lock_s *lock = &user_locks[index];
    if (!lock->in_use) user_setup(iop, lock);
    return result(iop, gate_try(&lock->gate) ? 1 : 0);
}

int SimSupport_UserLockRelease(IOPDesc *iop)
{
    uint64_t value = arg(iop, 4);
    // The sync comes before gate_leave, so it has returned before the lock is passed on. It also
    // runs when the index turns out to be invalid.
    Cache_sync(iop->thread->memory_client, iop);
    int32_t index = user_index(value);
    if (index < 0 || !user_locks[index].in_use) {
        sim_error("3: Access to an invalid user-level lock (%d)\n", (int)value);
        return result(iop, MINUS_ONE);
    }
    gate_leave(&user_locks[index].gate);
    return 1;
}

// ---- kernel locks ----

int SimSupport_KernelLockSetup(IOPDesc *iop)
{
    int32_t slot;
    if (kernel_lock_s *lock = kernel_lock(iop, &slot)) kernel_setup(iop, lock);
    return 1;
}

int SimSupport_KernelLockTake(IOPDesc *iop)
{
    int32_t slot;
    kernel_lock_s *lock = kernel_lock(iop, &slot);
    if (!lock) return 1;
    if (!lock->in_use) kernel_setup(iop, lock);
    gate_enter(&lock->gate);
    SIM_PRINT("LOCK: Entered lock %d, proc %d, PC 0x%016lX\n", slot, SimSupport_Thread_Number(iop->thread),
              (unsigned long)IOP_Current_Address(iop));
    // Recorded only after gate_enter returns. That call may wait, and writing earlier would
    // overwrite the details of the thread that still holds the lock.
    record_owner(iop, lock);
    return 1;
}

int SimSupport_KernelLockTry(IOPDesc *iop)
{
    int32_t slot;
    kernel_lock_s *lock = kernel_lock(iop, &slot);
    if (!lock) return 1;
    if (!lock->in_use) kernel_setup(iop, lock);
    if (gate_try(&lock->gate)) {
        SIM_PRINT("TRY LOCK: Entered lock %d, proc %d, PC 0x%016lX\n", slot,
                  SimSupport_Thread_Number(iop->thread), (unsigned long)IOP_Current_Address(iop));
        record_owner(iop, lock);
        return result(iop, 1);
    }
    SIM_PRINT("TRY LOCK: Failed to get lock %d, proc %d, PC 0x%016lX\n", slot,
              SimSupport_Thread_Number(iop->thread), (unsigned long)IOP_Current_Address(iop));
    return result(iop, 0);
}

int SimSupport_KernelLockRelease(IOPDesc *iop)
{
    int32_t slot;
    kernel_lock_s *lock = kernel_lock(iop, &slot);
    if (!lock) return 1;
    if (!lock->in_use) {
        // The number printed is the table slot, not the id that the guest passed.
        sim_error("3: Access to an invalid kernel-level lock (%d)\n", slot);
        return result(iop, MINUS_ONE);
    }
    gate_leave(&lock->gate);
    SIM_PRINT("UNLOCK: Exited lock %d, proc %d, PC 0x%016lX\n", slot, SimSupport_Thread_Number(iop->thread),
              (unsigned long)IOP_Current_Address(iop));
    lock->address = 0;
    lock->owner = -1;
    return 1;
}

// ---- barrier ----

int SimSupport_BarrierSetup(IOPDesc *iop)
{
    barrier_setup(iop);
    return 1;
}

// A wait before the barrier was set up sets it up first.
int SimSupport_BarrierWait(IOPDesc *iop)
{
    ThreadState *thread = iop->thread;
    int32_t participants = (int32_t)arg(iop, 4);
    barrier_setup(iop);
    int32_t current = guest_barrier.current;
    guest_barrier_slot_s *slot = &guest_barrier.slots[current];
    slot->arrivals++;
    GenericMachine *machine = thread->machine;
    // With several threads per processor in cycle mode, the core handles the wait and is told
    // which arrival this is. The last arrival zeroes the count for the next round; the slot is not
    // switched on this path.
    if (machine && machine->mode == MODE_CYCLE && thread->processor && thread->processor->num_threads > 1) {
        CycleCore_barrier(thread, participants, slot->arrivals);
        if (slot->arrivals == participants) slot->arrivals = 0;
        return 1;
    }
    // The first arrival sets the counter for the others and syncs on it; each later one counts it
    // down and syncs too. With 4 participants the counter starts at 3 and the other three bring it
    // to 0.
    if (slot->arrivals == 1) {
        counter_set(&slot->counter, participants - 1);
        counter_sync(&slot->counter);
        // Switched only after the sync, because later arrivals of this round must still find this
        // slot with a count above 1. The next round then uses the other slot's counter, apart from
        // threads still leaving this one.
        guest_barrier.current = current ^ 1;
        slot->arrivals = 0;
    } else {
        counter_down(&slot->counter);
        counter_sync(&slot->counter);
    }
    return 1;
}

// ---- stall statistics ----

int SimSupport_StallStart(IOPDesc *iop)
{
    uint64_t kind = arg(iop, 4);
    uint64_t now = stall_now();
    int32_t n = SimSupport_Thread_Number(iop->thread);
    // The thread number indexes fixed arrays, so threads outside them are left out of the
    // statistics without an error.
    if (n < 0 || n >= GUEST_STALL_THREADS) return 1;
    (kind ? lock_stall_start : barrier_stall_start)[n] = now;
    return 1;
}

// Adds the time since the same thread's last SimSupport_StallStart of the same kind; nonzero means
// lock, zero means barrier. A start at 1000 and an end at 1250 add 250. There is one start time
// per thread and kind, so a second start replaces the first.
int SimSupport_StallEnd(IOPDesc *iop)
{
    uint64_t kind = arg(iop, 4);
    uint64_t now = stall_now();
    int32_t n = SimSupport_Thread_Number(iop->thread);
    if (n < 0 || n >= GUEST_STALL_THREADS) return 1;
    if (kind)
        total_lock_stall[n] += now - lock_stall_start[n];
    else
        total_barrier_stall[n] += now - barrier_stall_start[n];
    return 1;
}
