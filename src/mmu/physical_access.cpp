// Physical accesses with side effects: one piece of at most 8 bytes, the buffer forms and the
// memory-tag write of a descriptor.
#include "mmu/physical_access.h"

#include "decode/instr_info.h"
#include "memory/memory_map.h"
#include "memory/memory_tags.h"
#include "memory/overflow_agent.h"
#include "mmu/data_path_hooks.h"
#include "mmu/ea_access.h"
#include "mmu/ha_table_touch.h"
#include "mmu/hooks/cache_data_path.h"
#include "mmu/hooks/pc_triggers.h"
#include "mmu/load_store_path.h"
#include "processor/hooks/htm.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/smt.h"
#include "processor/spr/spr_services.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"

namespace
{

// Carries out one physical access of at most 8 bytes for a descriptor, and builds longer buffer
// accesses from such pieces. A read or write first passes the assist-thread check and the memory
// triggers. One of three routes then moves the data: the transactional footprint, the cache model
// when the machine's mode is above 5, or the memory map. A completed transfer goes on to the
// optional cache checkers and the trace. Writes log the dirty address before the data moves and
// reads after it, and a write ends by clearing the memory tags it covers, except for quadword
// stores.
constexpr int DEBUG_MEM_REFS = 77;
constexpr uint64_t TAG_GRANULE = 16;
// Both bits of the transaction-state field: non-zero means transactional or suspended. MSR_TS_T is
// the transactional value alone, so comparing the masked field with it excludes the suspended
// state.
constexpr uint64_t MSR_TS_BITS = 0x0000000600000000ull;
constexpr uint64_t MSR_TS_T = 0x0000000400000000ull;
constexpr int MODE_THROUGH_CACHE = 5; // modes above this reach memory through the cache model

uint32_t stop_word()
{
    return __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST);
}

// An assist thread may make only coherent accesses (or write-through, inhibited and guarded ones).
bool assist_thread_stopped(ThreadState *thread, const AXD *axd)
{
    if ((axd->wimg & AXD_WIMG_M) || (axd->wimg & 0xD) == 0xD) return false;
    if (!thread || !We_are_Assist_Thread(thread)) return false;
    Stop_One_Assist_Thread(thread, thread);
    return true;
}

// After an access that failed: true when the memory overflow agent could not make a page for it
// meanwhile (past its limit, or out of host memory), which stopped the run with an error. The
// failure is then the simulator's, not the machine's: no machine check is raised and the
// instruction is left undone, as in every engine.
bool overflow_refused(uint64_t before)
{
    // The count must be sampled before the access: the test only sees whether it moved since then.
    return Overflow_Pages_Refused() != before;
}

// The memory triggers of the physical range; true when they stopped the simulation.
bool triggers_stopped(GenericMachine *machine, ThreadState *thread, const AXD *axd)
{
    // No enabled memory trigger: nothing to check (the common case, without the call).
    if (!machine || !machine->trigger_table || machine->trigger_table->memory_enabled == 0) return false;
    // Only a stop that appears across the call counts. If the simulation was already stopping, the
    // result is false and the access goes ahead.
    uint32_t before = stop_word();
    Trigger_Memory__Check_Addr(machine, thread, axd->pa, axd->size, 0, axd->kind, thread ? thread->object_id : 0,
                               thread ? thread->Instruction_Number : 0, 1);
    return before == 0 && stop_word() != 0;
}

uint64_t mask_to_size(uint64_t value, int size)
{
    // A shift by 64 is undefined, so 8 bytes or more return the value whole. Size 2 gives the mask
    // 0xFFFF.
    return size >= 8 ? value : value & ((1ull << (size * 8)) - 1);
}

void trace(ThreadState *thread, char letter, const AXD *axd, uint64_t value, int effects)
{
    if (debug_state[DEBUG_MEM_REFS] <= 0) return;
    sim_do_debug("MEM_REFS", nullptr, thread, "thread %d: %c/0x%016lX/0x%016lX w=0x%X s=%d v=0x%016lX e=%d",
                 thread ? thread->device_number : 0, letter, (unsigned long)axd->ea, (unsigned long)axd->pa,
                 axd->wimg, axd->size, (unsigned long)mask_to_size(value, axd->size), effects);
}

bool in_transaction_state(IOPDesc *iop)
{
    return (iGET_MSR(iop) & MSR_TS_BITS) != 0;
}

// The transactional footprint takes the access (otherwise the memory map does).
bool goes_transactional(GenericMachine *machine, IOPDesc *iop, const AXD *axd, int effects)
{
    // The count is machine-wide, so while one thread is in a transaction, cacheable accesses of
    // the other threads take this route too. Quiet accesses and those of origin 1 stay out of it.
    if (!machine || machine->threads_in_transaction <= 0 || !effects || axd->access_origin == 1) return false;
    // A cache-inhibited access goes this way only when the accessing thread's own state is
    // transactional or suspended.
    return !(axd->wimg & AXD_WIMG_I) || in_transaction_state(iop);
}

void dirty_table_after(ThreadState *thread, AXD *axd, uint64_t value, bool write)
{
    // A hit on a registered table ends the step here, so an access to the table is not itself
    // logged as an ordinary address.
    if (mc_scom_registers_s *table = thread ? mc_dirty_table_hit(thread, axd->pa) : nullptr) {
        ha_table_touch(thread, value, table);
        return;
    }
    // Accesses made with MSR[HV] set and cache-inhibited ones are not tracked.
    if (!thread || (thread->MSR.value & MSR_HV) || (axd->wimg & AXD_WIMG_I)) return;
    if (!ha_tracking_enabled(thread)) return;
    if (write)
        ha_add_dirty_address(thread, axd);
    else
        ha_read_address(thread, axd);
}

// stq and stqcx. set their tags themselves.
bool quadword_store(const IOPDesc *iop)
{
    const InstrInfo *row = iop ? iop->row : nullptr;
    return row && (row->class_flags & (II_STORE | II_DCBZ)) && (row->class_flags & II_QUAD);
}

uint64_t load_bytes(const uint8_t *bytes, int count)
{
    // The first byte ends up most significant: bytes 0x12, 0x34 give 0x1234. A count above 8 would
    // shift the earliest bytes out.
    uint64_t value = 0;
    for (int i = 0; i < count; i++)
        value = (value << 8) | bytes[i];
    return value;
}

void store_bytes(uint8_t *bytes, int count, uint64_t value)
{
    // Fills from the last byte backwards, taking the low byte each time, which makes it the
    // inverse of load_bytes.
    for (int i = count - 1; i >= 0; i--, value >>= 8)
        bytes[i] = (uint8_t)value;
}

} // namespace

uint32_t PA_Read_Memory_Effect(IOPDesc *iop, uint64_t *value, AXD *axd, int effects)
{
    ThreadState *thread = iop ? iop->thread : nullptr;
    GenericMachine *machine = thread ? thread->machine : nullptr;
    MemoryClient *client = thread ? thread->memory_client : nullptr;

    // Comes before the triggers, so an access that is dropped with its assist thread does not fire
    // any.
    if (assist_thread_stopped(thread, axd)) return MEM_NOT_DONE;
    if (triggers_stopped(machine, thread, axd)) return MEM_RUN_STOPPED;

    uint32_t result = MEM_DONE;
    uint64_t read = 0;
    bool checks = true;
    // The cache model keeps no transactional footprint: a transaction's accesses take the
    // transactional path in every mode, so an aborted transaction's stores never reach memory.
    bool transactional = goes_transactional(machine, iop, axd, effects);
    if (machine && machine->mode > MODE_THROUGH_CACHE && !transactional) {
        uint64_t before = Overflow_Pages_Refused();
        uint32_t status = Cache_PA_Read_Memory_Data(client, axd, &read, effects, 1);
        // Returns with *value untouched and without the dirty-table step.
        if (status == MEM_LEFT_TO_CORE) return status;
        // These codes go back to the caller as they are, with no interrupt. Clearing checks keeps
        // *value unwritten and skips the checkers and the trace.
        if (status == MEM_STORE_REFUSED || status == MEM_RUN_STOPPED) {
            result = status;
            checks = false;
        } else if (status != MEM_DONE) {
            // Must precede the interrupt, or a page the simulator could not make would reach the
            // guest as a bad address.
            if (overflow_refused(before)) return MEM_RUN_STOPPED;
            interrupt_BadAddress(iop, axd->pa, 0);
            return status;
        }
    } else if (transactional) {
        if (!HTM_PA_Read_Memory_Reg(iop, axd, &read)) {
            if (effects) interrupt_BadAddress(iop, axd->pa, 0);
            return MEM_NOT_DONE;
        }
    } else {
        uint64_t before = Overflow_Pages_Refused();
        if (!Read_Mapped_Memory_Reg(client, axd->pa, axd->size, &read, 0, effects)) {
            if (overflow_refused(before)) return MEM_RUN_STOPPED;
            if (effects) interrupt_BadAddress(iop, axd->pa, 0);
            return MEM_NOT_DONE;
        }
    }
    if (checks) {
        *value = read;
        // Fetches are tested first, so a cache-inhibited fetch goes to the checker rather than to
        // the error. The last argument of cc_CheckAccess is 1 for a fetch, 2 for a read and 4 for
        // a write.
        if (machine && machine->cache_contained_checker) {
            if (axd->kind == AXD_KIND_FETCH)
                cc_CheckAccess(iop, axd, 1);
            else if (axd->wimg & AXD_WIMG_I)
                sim_error("Cache-Inhibited read from physical address: 0x%016lX", (unsigned long)axd->pa);
            else
                cc_CheckAccess(iop, axd, 2);
        }
        if (machine && machine->page_cache_mode_checker && thread && thread->processor)
            PageCheckCacheableAccess(thread->processor->name, axd);
        trace(thread, axd->kind == AXD_KIND_FETCH ? 'I' : 'R', axd, read, effects);
    }
    dirty_table_after(thread, axd, read, false);
    return result;
}

uint32_t PA_Write_Memory_Effect(IOPDesc *iop, uint64_t value, AXD *axd, int effects)
{
    ThreadState *thread = iop ? iop->thread : nullptr;
    GenericMachine *machine = thread ? thread->machine : nullptr;

    if (assist_thread_stopped(thread, axd)) return MEM_NOT_DONE;
    // Recorded before the trigger check, so it holds the value even when a trigger stops the
    // store, but not when the assist thread was stopped.
    if (thread) thread->last_store_value = value;
    if (triggers_stopped(machine, thread, axd)) return MEM_RUN_STOPPED;
    // Runs before the data moves, so a store that fails afterwards has already been through this
    // step.
    dirty_table_after(thread, axd, value, true);
    return PA_Write_Memory_Effect2(iop, value, axd, effects);
}

uint32_t PA_Write_Memory_Effect2(IOPDesc *iop, uint64_t value, AXD *axd, int effects)
{
    ThreadState *thread = iop ? iop->thread : nullptr;
    GenericMachine *machine = thread ? thread->machine : nullptr;
    MemoryClient *client = thread ? thread->memory_client : nullptr;

    // The watchpoint check uses the effective address, so ea must be right in the descriptor, not
    // only pa.
    if (axd->kind != AXD_KIND_FETCH && axd->access_origin != 1) CheckDAWR(iop, axd->ea, axd, 0);

    uint32_t result = MEM_DONE;
    bool checks = true;
    bool transactional = goes_transactional(machine, iop, axd, effects);
    if (machine && machine->mode > MODE_THROUGH_CACHE && !transactional) {
        uint64_t before = Overflow_Pages_Refused();
        uint32_t status = Cache_PA_Write_Memory_Reg(client, axd, value, effects);
        if (status == MEM_STORE_REFUSED || status == MEM_RUN_STOPPED) {
            result = status;
            checks = false;
        } else if (status != MEM_DONE) {
            if (overflow_refused(before)) return MEM_RUN_STOPPED;
            interrupt_BadAddress(iop, axd->pa, 1);
            return status;
        }
    } else if (transactional) {
        if (!HTM_PA_Write_Memory_Reg(iop, axd, value)) return MEM_NOT_DONE;
    } else {
        uint64_t before = Overflow_Pages_Refused();
        if (!Write_Mapped_Memory_Reg(client, axd->pa, axd->size, value, 0)) {
            if (overflow_refused(before)) return MEM_RUN_STOPPED;
            interrupt_BadAddress(iop, axd->pa, 1);
            return MEM_NOT_DONE;
        }
    }
    if (checks) {
        if (machine && machine->cache_contained_checker) {
            if (axd->wimg & AXD_WIMG_I)
                sim_error("Cache-Inhibited write to physical address: 0x%016lX", (unsigned long)axd->pa);
            else
                cc_CheckAccess(iop, axd, 4);
        }
        if (machine && machine->page_cache_mode_checker && thread && thread->processor)
            PageCheckCacheableAccess(thread->processor->name, axd);
        trace(thread, 'W', axd, value, effects);
    }
    // Clearing here would undo the tag such an instruction sets for itself.
    if (quadword_store(iop) && axd->access_origin != 1) return result;
    // Tag 0 over the range: even a one-byte store drops the tag of its whole 16-byte granule.
    PA_Write_Memory_Tag_AXD(iop, axd, 0, 1);
    return result;
}

uint32_t PA_Read_Memory_BigEndian_Buffer(IOPDesc *iop, uint8_t *buffer, AXD *axd, int effects)
{
    // Works on a copy whose size and addresses change from piece to piece. A size of 20 gives
    // pieces of 8, 8 and 4; a size of 0 or less makes no access and returns MEM_DONE.
    AXD piece = *axd;
    for (int done = 0; done < axd->size;) {
        int count = axd->size - done < 8 ? axd->size - done : 8;
        piece.size = (int16_t)count;
        uint64_t value = 0;
        uint32_t result = PA_Read_Memory_Effect(iop, &value, &piece, effects);
        // The first failing piece ends the read with its code; bytes of the earlier pieces are
        // already in the buffer.
        if (result) return result;
        store_bytes(buffer + done, count, value);
        // Both addresses advance together, so the whole range must be contiguous in physical
        // memory as well.
        piece.ea += (uint64_t)count;
        piece.pa += (uint64_t)count;
        done += count;
    }
    return MEM_DONE;
}

uint32_t PA_Write_Memory_BigEndian_Buffer(IOPDesc *iop, const uint8_t *buffer, AXD *axd, int effects)
{
    AXD piece = *axd;
    for (int done = 0; done < axd->size;) {
        int count = axd->size - done < 8 ? axd->size - done : 8;
        piece.size = (int16_t)count;
        uint32_t result = PA_Write_Memory_Effect(iop, load_bytes(buffer + done, count), &piece, effects);
        // Earlier pieces are not undone here: a failure in the second piece leaves the first 8
        // bytes stored.
        if (result) return result;
        piece.ea += (uint64_t)count;
        piece.pa += (uint64_t)count;
        done += count;
    }
    return MEM_DONE;
}

void PA_Write_Memory_Tag_AXD(IOPDesc *iop, AXD *axd, int tag, int transactional)
{
    ThreadState *thread = iop ? iop->thread : nullptr;
    if (!thread || axd->size <= 0) return;
    GenericMachine *machine = thread->machine;
    // The start is rounded down and the end up to 16. With pa 0x100C and size 8, first is 0x1000
    // and end is 0x1020, so the granules 0x1000 and 0x1010 are both written.
    uint64_t first = axd->pa & ~(TAG_GRANULE - 1);
    uint64_t end = (axd->pa + (uint64_t)axd->size + TAG_GRANULE - 1) & ~(TAG_GRANULE - 1);
    for (uint64_t granule = first; granule < end; granule += TAG_GRANULE) {
        uint64_t msr = iGET_MSR(iop);
        // Only the transactional state sends the tag to the transaction. A suspended thread,
        // origin 1 or a caller passing transactional 0 writes it directly.
        if (machine && machine->threads_in_transaction > 0 && transactional && axd->access_origin != 1 &&
            (msr & MSR_TS_BITS) == MSR_TS_T) {
            // The copy describes one whole aligned granule, leaving the caller's pa and size
            // alone; its ea stays that of the original access.
            AXD piece = *axd;
            piece.pa = granule;
            piece.size = (int16_t)TAG_GRANULE;
            HTM_PA_Write_Memory_TAG(iop, &piece, tag);
        } else {
            PA_Write_Memory_Tag(thread, granule, TAG_GRANULE, tag & 0xFF);
        }
    }
}
