// Intake of AFU commands: parity checks, the commands answered at once, the queued reads, writes
// and line zeroings, the store lock, load-and-reserve and store-conditional, the writing of AFU
// data to memory, interrupt requests and the recording of parity errors.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "devices/interrupt_hook.h"
#include "kernel/gate.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "mmu/physical_access.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/htm.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Sorts AFU commands into immediate responses and entries on the AFU's command list, and gives the
// store path its writes, reservations and locking. kepl_take_command reads the event, checks
// parity, looks the code up in INTAKE and then answers or queues. KEPL::afu_write splits data into
// pieces of up to 8 bytes and stores them under the store lock. Lock state is shared between a
// flag per slice, the unit's lock_count and the global kepl_store_locked, which release_lock
// clears together. A failed write is recorded as a fault and requests interrupt level 0.
int kepl_store_locked = 0;

namespace
{

constexpr uint64_t DSISR_WRITE_FAULT = 0x0800000002000000ULL;

// How a command is taken in.
enum class Intake {
    Invalid,
    Interrupt,
    Done,
    FlushLock,
    Unlock,
    Read,
    ReadPE,
    ReadReserve,
    ReadLock,
    Write,
    WriteConditional,
    WriteUnlock,
    Zero,
};

// One row gives the treatment of a code for both kinds of attachment, as they may differ: 0x0140
// is answered at once in process but is invalid over a socket.
struct IntakeRow {
    uint32_t code;
    Intake in_process;
    Intake socket;
};

constexpr Intake I = Intake::Invalid, D = Intake::Done, R = Intake::Read, W = Intake::Write;
const IntakeRow INTAKE[] = {
    {0x0000, Intake::Interrupt, Intake::Interrupt},
    {0x0001, D, I},
    {0x0140, D, I},
    {0x0150, D, I},
    {0x0200, D, I},
    {0x0210, D, I},
    {0x0240, I, I},
    {0x0248, Intake::FlushLock, I},
    {0x0250, D, I},
    {0x0260, D, I},
    {0x0290, D, I},
    {0x02A0, D, I},
    {0x027B, Intake::Unlock, I},
    {0x02C0, D, I},
    {0x02E0, D, I},
    {0x02F0, D, I},
    {0x09C0, D, I},
    {0x09D0, D, I},
    {0x0A00, R, R},
    {0x0A50, R, R},
    {0x0A60, R, R},
    {0x0A90, R, R},
    {0x0AA0, R, R},
    {0x0AD0, R, R},
    {0x0AE0, R, R},
    {0x0AF0, R, R},
    {0x0E00, R, R},
    {0x0A52, Intake::ReadPE, Intake::ReadPE},
    {0x0A67, Intake::ReadReserve, I},
    {0x0A6B, Intake::ReadLock, Intake::ReadLock},
    {0x0D00, W, W},
    {0x0D10, W, W},
    {0x0D60, W, W},
    {0x0D70, W, W},
    {0x0DA0, W, W},
    {0x0D67, Intake::WriteConditional, I},
    {0x0D6B, Intake::WriteUnlock, Intake::WriteUnlock},
    {0x1160, Intake::Zero, I},
};

// Codes missing from the table count as invalid, the same as rows marked so, such as 0x0240.
Intake intake_of(uint32_t code, bool socket)
{
    for (const IntakeRow &row : INTAKE)
        if (row.code == code) return socket ? row.socket : row.in_process;
    return Intake::Invalid;
}

ThreadState *unit_thread(KEPL *unit)
{
    return unit && unit->iop ? unit->iop->thread : nullptr;
}

uint32_t mode_of(ThreadState *thread)
{
    return thread && thread->machine ? thread->machine->mode : MODE_SIMPLE;
}

MemoryMap *map_of(MCM *chip)
{
    return chip && chip->mbus ? chip->mbus->memory_map : nullptr;
}

// Revokes the other reservations on the address (untimed modes, when any is registered).
void revoke_others(KEPL *unit, MemoryClient *holder, uint64_t pa)
{
    MemoryMap *map = map_of(unit->chip);
    if (mode_of(unit_thread(unit)) <= MODE_NAMELESS && map && map->reservation_count > 0)
        revoke_core_reservations(unit->chip, holder, pa);
}

// The store-conditional test of an AFU write.
bool reservation_holds(KEPL *unit, AXD *axd, uint64_t pa, uint32_t n)
{
    ThreadState *thread = unit_thread(unit);
    // Without the new features the thread's own reservation test decides; with them the
    // reservation belongs to the unit's client and the tests below apply.
    if (!kepl_enable_new_features) return thread && stcx_has_proper_reservation(thread, axd);
    MemoryClient *client = unit->client;
    const char *name = client && client->name ? client->name : "";
    if (!client || !client->reservation_valid) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS, "%s: No reservation for stcx to 0x%016lX", name, (unsigned long)pa);
        return false;
    }
    // Dropped before the comparisons, so a store-conditional uses up the reservation even when one
    // of them then fails.
    clear_reservation_bit(client);
    const uint32_t *options = thread && thread->processor ? thread->processor->options : nullptr;
    const int32_t granule =
        unit->chip && unit->chip->reservation_granule > 0 ? unit->chip->reservation_granule : 1;
    // Rounds down to the granule, which must be a power of two for the mask to work: with 128,
    // 0x12B4 becomes 0x1280. The fallback of 1 leaves pa as it is.
    const uint64_t rounded = pa & ~(uint64_t)(granule - 1);
    const uint64_t held = client->reservation_address;
    // The held address is compared as stored, so it has to be granule-aligned already. With no
    // options array the three option tests are skipped and a valid reservation is enough.
    if (options && options[PO_STWCX_FAILS_IF_ADDRESSES_DIFFER] && held != rounded) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS,
                   "%s: Reservation addresses differ for stcx to 0x%016lX (0x%016lX) != reservation 0x%016lX",
                   name, (unsigned long)pa, (unsigned long)rounded, (unsigned long)held);
        return false;
    }
    // Pages are 4 KB here: 0x1FF8 and 0x2000 are neighbours but lie on different pages.
    if (options && options[PO_STWCX_FAILS_IF_ON_DIFFERENT_PAGES] && (held >> 12) != (pa >> 12)) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS,
                   "%s: Reservation (0x%016lX) on different page 0x%016lX from stcx to 0x%016lX (0x%016lX)",
                   name, (unsigned long)held, (unsigned long)(held >> 12), (unsigned long)pa,
                   (unsigned long)rounded);
        return false;
    }
    if (options && options[PO_STWCX_FAILS_IF_LENGTHS_DIFFER] && (int32_t)n != client->reservation_length) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS,
                   "%s: Reservation length differs for stcx to 0x%016lX: %d != reservation for %d", name,
                   (unsigned long)pa, (int)n, client->reservation_length);
        return false;
    }
    return true;
}

// Meant for a slice that holds the lock: kepl_store_unlock warns if the global lock is not taken.
// lock_count goes straight to 0, not down by one.
void release_lock(KEPL *unit, int32_t n)
{
    unit->lock_flags[n] = 0;
    unit->lock_count = 0;
    kepl_store_unlock(unit_thread(unit));
}

} // namespace

// Appends at the tail, so responses keep the order in which they were added. The zeroed allocation
// ends the list; if it fails, the response is dropped without a message.
void KEPL_add_response(KEPL_response **list, uint32_t code, uint32_t tag)
{
    KEPL_TRACE(KEPL_DBG_VERBOSE, "%s response == %d", "KEPL_add_response", (int)code);
    KEPL_response *response = QUARN_ZALLOC(1, KEPL_response);
    if (!response) return;
    response->tag = tag;
    response->code = code;
    while (*list)
        list = &(*list)->next;
    *list = response;
}

// Stores a private copy, so later changes to the caller's command have no effect. Flags such as
// hold_for_unlock, reservation and unlock must be set before the call.
void KEPL_add_command(KEPL_command **list, KEPL_command command)
{
    KEPL_command *copy = QUARN_ZALLOC(1, KEPL_command);
    if (!copy) return;
    *copy = command;
    // These fields start fresh whatever the caller had in them; a stale next would tie the new
    // tail to other entries.
    copy->buffer_read_sent = 0;
    copy->hold_for_xlate = 0;
    copy->next = nullptr;
    while (*list)
        list = &(*list)->next;
    *list = copy;
}

// Takes out the first command with this tag; a second one with the same tag stays, and an unknown
// tag changes nothing.
void KEPL_remove_command(KEPL_command **list, uint32_t tag)
{
    KEPL_TRACE(KEPL_DBG_VERBOSE, "%s removing tag %d", "KEPL_remove_command", (int)tag);
    for (; *list; list = &(*list)->next) {
        if ((*list)->tag != tag) continue;
        KEPL_command *gone = *list;
        *list = gone->next;
        QUARN_FREE(gone);
        return;
    }
}

// The lock does not nest: a second call warns and returns without entering the gate again, so one
// unlock is enough to free it.
void kepl_store_lock(ThreadState *thread)
{
    if (kepl_store_locked) {
        sim_warning(1, "KEPL: kepl_store_lock called more than once");
        return;
    }
    kepl_store_locked = 1;
    MemoryMap *map = thread ? map_of(thread->mcm) : nullptr;
    // The gate is entered just in modes up to MODE_NAMELESS and with a memory map. The matching
    // unlock must see the same map and mode, or entering and leaving the gate would not pair up.
    if (map && mode_of(thread) <= MODE_NAMELESS) gate_enter(&map->gate);
}

void kepl_store_unlock(ThreadState *thread)
{
    if (!kepl_store_locked) {
        sim_warning(1, "KEPL: kepl_store_unlock called when not locked");
        return;
    }
    kepl_store_locked = 0;
    MemoryMap *map = thread ? map_of(thread->mcm) : nullptr;
    if (map && mode_of(thread) <= MODE_NAMELESS) gate_leave(&map->gate);
}

void KEPL::larx(IOPDesc *record, uint64_t address, int32_t size)
{
    ThreadState *thread = record ? record->thread : nullptr;
    if (!thread || mode_of(thread) > MODE_NAMELESS) return;
    // This choice must match the one in afu_write and reservation_holds, or the store-conditional
    // would look for the reservation in another client.
    MemoryClient *holder = kepl_enable_new_features ? client : thread->memory_client;
    if (!holder) return;
    create_reservation(holder, address, size);
    AXD axd = INITIAL_AXD;
    axd.ea = axd.orig_ea = axd.pa = address;
    axd.size = (int16_t)size;
    axd.kind = AXD_KIND_LOAD;
    axd.iop = record;
    htm_record_reservation_taken_state(record, &axd);
    KEPL_TRACE(KEPL_DBG_RESERVATIONS, "KEPL Larx for %s to 0x%016lX", thread->name ? thread->name : "",
               (unsigned long)address);
}

int KEPL::afu_write(int32_t n, uint64_t pa, uint32_t size, const uint8_t *data, uint32_t reservation,
                    uint64_t ea, uint32_t unlock)
{
    // Pieces of 8 bytes go through recursive calls and the remainder falls through: 20 bytes make
    // 8, 8 and 4. A failing piece ends the write, and the pieces before it stay in memory.
    while (size > 8) {
        // The pieces are passed 0 for unlock, so that a held lock lasts until the final part has
        // been stored.
        const int result = afu_write(n, pa, 8, data, reservation, ea, 0);
        if (result) return result;
        pa += 8;
        ea += 8;
        data += 8;
        size -= 8;
    }
    ThreadState *thread = unit_thread(this);
    // An empty write stores nothing but still honours unlock; otherwise the slice would keep the
    // lock.
    if (size == 0) {
        if (unlock) release_lock(this, n);
        return 0;
    }
    AXD axd = INITIAL_AXD;
    axd.ea = axd.orig_ea = ea;
    axd.pa = pa;
    axd.size = (int16_t)size;
    axd.kind = AXD_KIND_STORE;
    axd.iop = iop;
    // A slice with its flag set is taken to own the store lock already. Taking it again would just
    // warn, and it must not be dropped at the end unless unlock asks for it.
    const bool holds = lock_flags[n] != 0;
    if (!holds) kepl_store_lock(thread);
    MemoryClient *holder = kepl_enable_new_features ? client : thread ? thread->memory_client : nullptr;
    if (reservation) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS, "KEPL Write with reservation");
        axd.access_origin = 2;
        if (!reservation_holds(this, &axd, pa, size)) {
            KEPL_TRACE(KEPL_DBG, "KEPL stcx reservation lost for 0x%016lX", (unsigned long)pa);
            // A lost reservation skips the store but still revokes the others on the address, and
            // the store lock goes back if it was taken above.
            revoke_others(this, holder, pa);
            if (!holds) kepl_store_unlock(thread);
            return KEPL_RESPONSE_NRES;
        }
        KEPL_TRACE(KEPL_DBG, "KEPL stcx reservation succeeded for 0x%016lX", (unsigned long)pa);
    }
    uint64_t value = 0;
    // The first byte ends up most significant: bytes 12 34 become 0x1234, right-aligned. At most 8
    // bytes get here, so nothing is shifted out.
    for (uint32_t i = 0; i < size; i++)
        value = value << 8 | data[i];
    KEPL_TRACE(KEPL_DBG, "AFU write : addr:0x%016lX size:%d value:0x%016lX", (unsigned long)ea, (int)size,
               (unsigned long)value);
    // Without an iop no store is tried and the write counts as failed.
    const bool written = iop && PA_Write_Memory_Effect(iop, value, &axd, 0) == MEM_DONE;
    // Done while the lock is still held, so no other store under that lock can come between the
    // write and the revocation.
    revoke_others(this, holder, pa);
    if (unlock)
        release_lock(this, n);
    else if (!holds)
        kepl_store_unlock(thread);
    if (!written) {
        KEPL_TRACE(KEPL_DBG, "PA_Write_Memory error PA=0x%016lX", (unsigned long)pa);
        // Reported after the store lock has been dealt with. Level 0 cannot come from an AFU
        // request, which is limited to 1 to 3.
        record_fault(n, "", DSISR_WRITE_FAULT, pa);
        send_interrupt(n, 0);
        return KEPL_RESPONSE_DERROR;
    }
    return 0;
}

// Works out the source number from one of two register layouts and hands it to the interrupt hook.
// Returns 1 once that is done, and 0 when the level has no source or the hook is not set up.
int KEPL::send_interrupt(int32_t n, int32_t level)
{
    char text[24];
    snprintf(text, sizeof text, "KEPL Level %d", level);
    uint64_t source = 0;
    // Fields are 16 bits wide and counted from the top: index 1 of 0x1111222233334444 is 0x2222.
    auto field = [](uint64_t reg, int index) { return (reg >> (48 - 16 * index)) & 0xFFFF; };
    if (!kepl_vemo_spec_011) {
        if (level < 0 || level > 3) return 0;
        source = field(p2[n].PSL_IVTE_An, level);
    } else {
        const uint64_t offsets = p1[n].PSL_IVTE_Offset_An, limits = p1[n].PSL_IVTE_Limit_An;
        // Level 0 takes the first offset without looking at the limits, so it works even when they
        // are all 0.
        bool found = level == 0;
        if (found) source = field(offsets, 0);
        int64_t base = 0;
        // Levels run through the ranges one after another, with base counting those already
        // passed. With limits 4 and 8 and offsets 0x100 and 0x200, level 5 is past the first
        // range, and the second gives 0x200 + (5 - 4) = 0x201.
        for (int r = 0; !found && level > 0 && r < 4; r++) {
            const uint64_t limit = field(limits, r);
            if ((r == 0 || limit != 0) && level < base + (int64_t)limit) {
                source = field(offsets, r) + (uint64_t)(level - base);
                found = true;
            }
            base += (int64_t)limit;
        }
        if (!found) {
            KEPL_TRACE(KEPL_DBG, "No IVTE generated for AFU_LISN %d from slice %d !!!!", level, n);
            KEPL_TRACE(KEPL_DBG, "Dumping Limit and Offset Registers:");
            for (int r = 0; r < 4; r++)
                KEPL_TRACE(KEPL_DBG, "  PSL_IVTE_Limit%d: 0x%016lX", r, (unsigned long)field(limits, r));
            for (int r = 0; r < 4; r++)
                KEPL_TRACE(KEPL_DBG, "  PSL_IVTE_Offset%d: 0x%016lX", r, (unsigned long)field(offsets, r));
            return 0;
        }
    }
    IntHandler *hook = chip ? chip->int_handler : nullptr;
    if (!hook || !IntHandler__isSetup(hook)) {
        KEPL_TRACE(KEPL_DBG, "interrupt controller not set yet");
        return 0;
    }
    IntHandler__Message(hook, 0, source);
    KEPL_TRACE(KEPL_DBG, "Interrupt level %d sent, isrc=0x%08X", level, (unsigned)source);
    return 1;
}

// Tag and address errors are reported and nothing more; a bad command code also sets a bit in
// PSL_DEBUG, and bad MMIO data sets bits in PSL_FIR2 and the slice's PSL_SERR_An. Answering the
// AFU is left to the caller.
void KEPL::logParityError(AFU_EVENT *event, int, int, int interface, uint64_t value, uint64_t parity,
                          int32_t n)
{
    const unsigned long v = (unsigned long)value, p = (unsigned long)parity;
    switch (interface) {
    case PSL_IF_COMMAND_TAG:
        KEPL_TRACE(KEPL_DBG, "Parity Error on %s: Slice %d Tag: 0x%016lX TagParity: 0x%016lX",
                   "ACCEL_CMD_INTERFACE_aXh_ctag", n, v, p);
        sim_warning(1, "KEPL: Parity Error on %s: Slice %d Tag: 0x%016lX TagParity: 0x%016lX",
                    "ACCEL_CMD_INTERFACE_aXh_ctag", n, v, p);
        break;
    case PSL_IF_COMMAND_CODE:
        KEPL_TRACE(KEPL_DBG, "Setting RX_Debug_aXh_compar_BIT: PSL_PRIV1_DEBUG[%d]=0x1", 51);
        // Bit 51 counted from the top is 1 << 12, which is 0x1000.
        PSL_DEBUG |= 0x1000;
        KEPL_TRACE(KEPL_DBG, "Parity Error on %s: Slice %d Command: 0x%016lX CommandParity: 0x%016lX",
                   "ACCEL_CMD_INTERFACE_aXh_com", n, v, p);
        sim_warning(1, "KEPL: Parity Error on %s: Slice %d Command:0x%016lX CommandParity: 0x%016lX",
                    "ACCEL_CMD_INTERFACE_aXh_com", n, v, p);
        break;
    case PSL_IF_COMMAND_ADDRESS:
        KEPL_TRACE(KEPL_DBG, "Parity Error on %s: Slice %d Address:0x%016lX AddressParity: 0x%016lX",
                   "ACCEL_CMD_INTERFACE_aXh_cea", n, v, p);
        sim_warning(1, "KEPL: Parity Error on %s: Slice %d Address:0x%016lX AddressParity: 0x%016lX",
                    "ACCEL_CMD_INTERFACE_aXh_cea", n, v, p);
        break;
    case PSL_IF_BUFFER_READ_DATA:
        // The strings are built just when the trace is on. They belong to this code and are freed
        // below; at most 128 data bytes are shown.
        if (kepl_debug_on(KEPL_DBG) && event) {
            char *data =
                data_to_hex_string(event->buffer_rdata,
                                   (int)(event->buffer_read_length > 128 ? 128 : event->buffer_read_length));
            char *parity_text = data_to_hex_string(event->buffer_rparity, 2);
            KEPL_TRACE(KEPL_DBG, "Parity Error on %s: ReadData: %s  ReadParity: %s",
                       "ACCEL_BUF_INTERFACE_aXh_brdata", data ? data : "", parity_text ? parity_text : "");
            free(data);
            free(parity_text);
        }
        break;
    case PSL_IF_MMIO_DATA:
        KEPL_TRACE(KEPL_DBG, "Setting MMIOERR: PSL_PRIV1_DEBUG[%d]=0x1", 0);
        PSL_FIR2 |= 0x8000000000000000ULL;
        KEPL_TRACE(KEPL_DBG, "Parity Error on %s: MMIOData:0x%016lX MMIOParity: 0x%016lX",
                   "ACCEL_MMIO_INTERFACE_aXh_mmdata", v, p);
        p1[n].PSL_SERR_An |= 0x0100000000000000ULL;
        if (p1[n].PSL_SERR_An & 0x4000000) sim_warning(1, "Not sending interrupt at this time.!!");
        break;
    case PSL_IF_LOAD_TAG:
        sim_warning(1, "ACCEL_CNTL_INTERFACE_aXh_ldtag not implemented!!!!");
        KEPL_TRACE(KEPL_DBG, "Parity Error on %s: Data:0x%016lX Parity: 0x%016lX",
                   "ACCEL_CNTL_INTERFACE_aXh_ldtag", v, p);
        break;
    default:
        break;
    }
}

// Takes one command from the event. With parity enabled, the code, tag and address are checked in
// that order, and the first error is answered as failed and ends the intake, so nothing damaged is
// queued.
void kepl_take_command(KEPL_AFU *afu, bool socket)
{
    KEPL *unit = afu->unit;
    AFU_EVENT *event = afu->event;
    const int32_t n = afu->slice;
    uint32_t code = 0, code_parity = 0, tag = 0, tag_parity = 0, size = 0, extra_a = 0, extra_b = 0;
    uint64_t address = 0, address_parity = 0;
    if (psl_get_command(event, &code, &code_parity, &tag, &tag_parity, &address, &address_parity, &size,
                        &extra_a, &extra_b) != PSL_SUCCESS) {
        sim_warning(1, "KEPL: psl_get_command returned an error");
        return;
    }
    KEPL_response **responses = &afu->responses;
    if (event->par_enable) {
        if (!detectoddParity(code, code_parity, 13, 0)) {
            unit->logParityError(event, 0, 0, PSL_IF_COMMAND_CODE, code, code_parity, n);
            KEPL_add_response(responses, KEPL_RESPONSE_FAILED, tag);
            return;
        }
        unit->PSL_DEBUG &= ~0x33ULL;
        if (!detectoddParity(tag, tag_parity, 8, 0)) {
            unit->logParityError(event, 0, 0, PSL_IF_COMMAND_TAG, tag, tag_parity, n);
            KEPL_add_response(responses, KEPL_RESPONSE_FAILED, tag);
            return;
        }
        if (!detectoddParity(address, address_parity, 64, 0)) {
            unit->logParityError(event, 0, 0, PSL_IF_COMMAND_ADDRESS, address, address_parity, n);
            KEPL_add_response(responses, KEPL_RESPONSE_FAILED, tag);
            return;
        }
    }
    KEPL_command command{};
    command.tag = tag;
    command.ea = address;
    command.size = size;
    // Both are snapshots from before the switch. locked speaks for the whole unit and holds for
    // this slice; together they tell its own lock from another slice's.
    const bool locked = unit->lock_count != 0, holds = unit->lock_flags[n] != 0;
    // Type 0 is a read, 1 a write and 2 a line zeroing. KEPL_add_command copies the command, so
    // its flags must be final before this is called.
    auto queue = [&](uint32_t type) {
        command.type = type;
        if (type == 0)
            KEPL_TRACE(KEPL_DBG, "AFU read event: EA:0x%016lX Bytes:%d Tag:%d", (unsigned long)command.ea,
                       (int)command.size, (int)tag);
        else if (type == 1)
            KEPL_TRACE(KEPL_DBG, "AFU write event: EA:0x%016lX Bytes:%d Tag:%d", (unsigned long)command.ea,
                       (int)command.size, (int)tag);
        KEPL_add_command(&afu->commands, command);
    };
    // A marked write is still queued, so it keeps its place among the AFU's commands.
    auto hold_write = [&](const char *message) {
        if (locked && !holds) {
            KEPL_TRACE(KEPL_DBG, "%s", message);
            command.hold_for_unlock = 1;
        }
    };
    switch (intake_of(code, socket)) {
    case Intake::Interrupt: {
        const int32_t level = (int32_t)address;
        // The full 64-bit address is tested, not the narrowed level: 0x100000001 would narrow to 1
        // but is refused.
        if (address < 1 || address > 3) {
            sim_warning(1, "KEPL: Invalid interrupt level, %d from AFU", level);
            KEPL_add_response(responses, KEPL_RESPONSE_FAILED, tag);
        } else if (unit->send_interrupt(n, level)) {
            KEPL_TRACE(KEPL_DBG, "AFU interrupt request. slice=%d level=%d", n, level);
            KEPL_add_response(responses, KEPL_RESPONSE_DONE, tag);
        } else {
            sim_warning(1, "KEPL: AFU Interrupt request failed");
            KEPL_add_response(responses, KEPL_RESPONSE_FAILED, tag);
        }
        break;
    }
    case Intake::Done:
        KEPL_add_response(responses, KEPL_RESPONSE_DONE, tag);
        break;
    case Intake::FlushLock:
        KEPL_TRACE(KEPL_DBG, "FLUSH_LCK command");
        if (!locked) {
            if (!holds)
                unit->lock_flags[n] = 1;
            else
                KEPL_TRACE(KEPL_DBG, "Lock called while locked");
        } else {
            KEPL_TRACE(KEPL_DBG, holds ? "Lock called while locked"
                                       : "Holding FLUSH_LCK command while locked by other AFU");
        }
        KEPL_add_response(responses, KEPL_RESPONSE_DONE, tag);
        break;
    case Intake::Unlock:
        KEPL_TRACE(KEPL_DBG, "UNLOCK command");
        if (holds)
            release_lock(unit, n);
        else
            KEPL_TRACE(KEPL_DBG, "Unlock called while not locked");
        KEPL_add_response(responses, KEPL_RESPONSE_DONE, tag);
        break;
    case Intake::Read:
        queue(0);
        break;
    case Intake::ReadPE:
    case Intake::ReadReserve:
        KEPL_TRACE(KEPL_DBG, "Read Process Element at RA of PSL_SPAP");
        // Two cases share this body, so the kind is looked up again; just the reserving read is
        // marked.
        if (intake_of(code, socket) == Intake::ReadReserve) command.reservation = 1;
        if (socket) {
            command.type = 0;
            KEPL_add_command(&afu->commands, command);
        } else {
            queue(0);
        }
        break;
    case Intake::ReadLock:
        KEPL_TRACE(KEPL_DBG, "Read with lock");
        if (!locked) {
            if (!holds) {
                unit->lock_flags[n] = 1;
                // Marks this read as the one that took the lock; a read by a slice that already
                // holds it is queued without the mark.
                command.lock_taken = 1;
            } else {
                KEPL_TRACE(KEPL_DBG, "Lock called while locked");
            }
        } else if (holds) {
            KEPL_TRACE(KEPL_DBG, "Lock called while locked");
        } else {
            KEPL_TRACE(KEPL_DBG, "Holding READ_CL_LCK command while locked");
            // The slice's lock flag is not set here, because the lock still belongs to another
            // slice.
            command.hold_for_unlock = 1;
        }
        queue(0);
        break;
    case Intake::WriteConditional:
        command.reservation = 1;
        [[fallthrough]];
    case Intake::Write:
        hold_write("Holding write command while locked by other AFU");
        queue(1);
        break;
    case Intake::WriteUnlock:
        KEPL_TRACE(KEPL_DBG, "Write with unlock");
        // Refused before anything is queued, so the data of this command is not written.
        if (!holds) {
            KEPL_TRACE(KEPL_DBG, "Write with unlock, when not locked");
            KEPL_add_response(responses, KEPL_RESPONSE_NLOCK, tag);
            break;
        }
        KEPL_TRACE(KEPL_DBG_VERBOSE, "Setting unlock flag on command");
        command.unlock = 1;
        hold_write("Holding write command while locked by other AFU");
        queue(1);
        break;
    case Intake::Zero:
        // The size given by the AFU is ignored: a whole 128-byte line is zeroed from its start, so
        // 0x10F3 becomes 0x1080.
        command.size = 128;
        command.ea &= ~127ULL;
        hold_write("Holding dcbz command while locked by other AFU");
        KEPL_TRACE(KEPL_DBG, "AFU dcbz event: EA:0x%016lX Tag:%d", (unsigned long)command.ea, (int)tag);
        queue(2);
        break;
    case Intake::Invalid:
        sim_warning(1, "KEPL: Invalid command code %x", code);
        break;
    }
}

int KEPL_AFU::process_event()
{
    kepl_take_command(this, false);
    return 0;
}

// Passing true selects the socket column of INTAKE, where several codes accepted in process are
// invalid.
int KEPL_SocketMemCpyDedAFU::process_event()
{
    kepl_take_command(this, true);
    return 0;
}
