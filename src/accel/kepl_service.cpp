// The service step of a slice, once per AFU cycle: the socket exchange, the store-lock time-out,
// command intake, the AFU's status signals through the AFU control states, the progress of the
// first queued command (translation, memory reads, requests for write data), the writing of the
// AFU's data and one response. Also the time-base and reset job controls.
#include <cstring>

#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// Moves one slice's AFU work forward a step at a time. check_interface sets the order: lock
// countdown, incoming events, a new command, status signals, the command at the head of the queue,
// and last one response that was already queued when the step began. get_next_command translates
// that command and either carries it out or asks the AFU for its data, which write_data stores
// once it arrives. A failed translation parks the command until the slice's PSL_TFC_An register
// asks for a retry or an error response. The lock count and time base belong to the unit, so its
// slices share them.
constexpr uint64_t TFC_RESTART = 0x100000000ULL;
constexpr uint64_t TFC_FAULT = 0x200000000ULL;
constexpr uint64_t TFC_CONTINUE = 0x400000000ULL;
constexpr uint64_t DSISR_AFU_ERROR = 0x0400000000000000ULL;
constexpr uint64_t DSISR_READ_FAULT = 0x0800000000000000ULL;
constexpr uint32_t JOB_TIMEBASE = 0x42, JOB_RESET = 0x80;

// Last bit of the ES field, which starts at bit 0 of AFU_Cntl_An: three bits wide with the spec
// 012 switch on, otherwise two. The ENABLED value written below follows this width.
uint32_t es_end()
{
    return kepl_vemo_spec_012_es ? 2 : 1;
}

ThreadState *unit_thread(KEPL *unit)
{
    return unit->iop ? unit->iop->thread : nullptr;
}

// Takes an address that is already translated, so the same value fills the effective and physical
// fields. Gives false without an instruction record as well as on a failed read.
bool read_doubleword(IOPDesc *iop, uint64_t pa, uint64_t *value)
{
    AXD axd = INITIAL_AXD;
    axd.ea = axd.orig_ea = axd.pa = pa;
    axd.size = 8;
    axd.kind = AXD_KIND_LOAD;
    axd.iop = iop;
    return iop && PA_Read_Memory_Effect(iop, value, &axd, 0) == MEM_DONE;
}

// Drops the commands held for translation or for the lock (the AFU reported its job done).
void drop_held(KEPL_AFU *afu)
{
    // Walks by the address of the link: after a removal it already leads to the next command, so
    // stepping on as well would skip one.
    KEPL_command **link = &afu->commands;
    while (*link) {
        KEPL_command *command = *link;
        if (command->hold_for_xlate || command->hold_for_unlock)
            KEPL_remove_command(link, command->tag);
        else
            link = &command->next;
    }
}

// Parks the command until PSL_TFC_An holds restart or continue. The register is overwritten with
// the fault bit alone, so a leftover restart or continue bit cannot release the new fault.
// with_old only picks the trace text.
void hold_for_translation(KEPL_AFU *afu, KEPL_command *command, bool with_old)
{
    KEPL *unit = afu->unit;
    const int32_t n = afu->slice;
    command->hold_for_xlate = 1;
    uint64_t &tfc = unit->p2[n].PSL_TFC_An;
    if (with_old)
        KEPL_TRACE(KEPL_DBG_VERBOSE, "KEPL_PRIV2_PSL_TFC_A%d[%s]: was 0x%016lX, set to 0x%016lX", n,
                   unit->name, (unsigned long)tfc, (unsigned long)TFC_FAULT);
    else
        KEPL_TRACE(KEPL_DBG_VERBOSE, "KEPL_PRIV2_PSL_TFC_A%d[%s]: set to 0x%016lX", n, unit->name,
                   (unsigned long)TFC_FAULT);
    tfc = TFC_FAULT;
}

// Starts the store lock and its time-out for a command marked as taking it. The mark is cleared at
// once, so a command retried over several steps does not start the count afresh each time.
void start_lock(KEPL_AFU *afu, KEPL_command *command, const char *trace)
{
    if (!command->lock_taken) return;
    KEPL *unit = afu->unit;
    command->lock_taken = 0;
    kepl_store_lock(unit_thread(unit));
    unit->lock_count = unit->lock_timeout;
    KEPL_TRACE(KEPL_DBG_VERBOSE, trace, "get_next_command");
}

// The AFU's status signals; false when the step ends here (a job error).
bool follow_aux2(KEPL_AFU *afu)
{
    KEPL *unit = afu->unit;
    const int32_t n = afu->slice;
    uint32_t running = 0, done = 0, ack = 0, yield = 0, tb_request = 0, par_enable = 0, read_lat = 0;
    uint64_t error = 0;
    if (psl_get_aux2_change(afu->event, &running, &done, &ack, &error, &yield, &tb_request, &par_enable,
                            &read_lat) != PSL_SUCCESS)
        return true;
    if (tb_request) unit->get_Timebase(n);
    KEPL_Priv2Slice &regs = unit->p2[n];
    uint64_t &cntl = regs.AFU_Cntl_An;
    // Both values are copies from before this signal change. The branches test the copies and
    // write the register, so one call makes at most one state change.
    const uint64_t es = ExtractField64(cntl, 0, es_end()), rs = ExtractField64(cntl, 4, 5);
    KEPL_TRACE(KEPL_DBG_AUX2,
               "aux2_change ES:%d RS:%d running:%d done:%d ack_llcmd:%d error:%ld yield:%d tb_request:%d "
               "par_enable:%d read_lat:%d",
               (int)es, (int)rs, (int)running, (int)done, (int)ack, (long)error, (int)yield, (int)tb_request,
               (int)par_enable, (int)read_lat);
    // States that set no condition of their own leave this true; the dropping of held commands at
    // the end depends on it.
    bool clean = true;
    if (KEPL::ES_check(RESETTING, es) && rs == 1) {
        clean = done != 0;
        if (done) {
            InsertField64(&cntl, 4, 5, 2);
            KEPL_TRACE(KEPL_DBG, "AFU CNTL - State change: RESETTING -> RESET - ES:%d RS:%d", (int)es, 2);
            regs.AFU_ERR_An = 0;
        }
    } else if (KEPL::ES_check(RESET, es) && rs == 2) {
        KEPL_TRACE(KEPL_DBG, "AFU CNTL - State: RESET - ES:%d RS:%d", 0, 2);
        // The lowest bit is the one the ENABLED branch sets on a job error.
        regs.AFU_ERR_An &= ~1ULL;
    } else if (KEPL::ES_check(STARTING, es) && rs == 0) {
        if (running) {
            const uint64_t enabled = kepl_vemo_spec_012_es ? 4 : 2;
            InsertField64(&cntl, 0, es_end(), enabled);
            KEPL_TRACE(KEPL_DBG, "AFU CNTL - State change: STARTING -> ENABLED - ES:%d RS:%d", (int)enabled,
                       0);
        }
    } else if (KEPL::ES_check(ENABLED, es) && rs == 0) {
        if (error) {
            regs.AFU_ERR_An |= 1;
            regs.PSL_DSISR_An |= DSISR_AFU_ERROR;
            KEPL_TRACE(KEPL_DBG, "AFU CNTL - State: ENABLED - job error detected - ES:%d RS:%d", 0, 1);
            KEPL_TRACE(KEPL_DBG, "Setting AFU_ERR_An[63] and PSL_DSISR[AE] bits. Not generating a level 0 "
                                 "interrupt at this time.");
            // The control state stays ENABLED, and the caller then neither advances a command nor
            // sends a response in this step.
            return false;
        }
        clean = done && !running;
        if (clean) {
            // Clearing two bits serves both widths: ENABLED is 4 in three bits or 2 in two, so its
            // one set bit is bit 0. RS becomes 1, which the RESETTING branch looks for.
            InsertField64(&cntl, 0, 1, 0);
            InsertField64(&cntl, 4, 5, 1);
            KEPL_TRACE(KEPL_DBG, "AFU CNTL - State change: ENABLED -> RESETTING - ES:%d RS:%d", 0, 1);
            unit->reset_AFU(n);
        }
    }
    // On the way out of ENABLED, reset_AFU has just cleared PSL_TFC_An, so a command held for
    // translation has lost the fault it was waiting on.
    if (clean && done && !running && error == 0) drop_held(afu);
    return true;
}

// The AFU's data for the first command (a write) arrived.
void write_data(KEPL_AFU *afu, KEPL_command *command)
{
    KEPL *unit = afu->unit;
    AFU_EVENT *event = afu->event;
    const int32_t n = afu->slice;
    uint8_t data[128] = {};
    uint16_t parity = 0;
    if (psl_get_buffer_read_data(event, data, &parity) != PSL_SUCCESS) {
        sim_warning(1, "psl_get_buffer_read returned an error");
        memset(data, 0, sizeof data);
    }
    KEPL_TRACE(KEPL_DBG, "AFU write data: Addr: 0x%016lX Bytes: %u Tag:%u", (unsigned long)command->ea,
               (unsigned)command->size, (unsigned)event->buffer_read_tag);
    if (event->par_enable && !detectoddParityBufferInterface(event, 128, data, parity, 0)) {
        // Data known to be corrupt is not written: one response 3, and the command ends.
        unit->logParityError(event, 0, 0, PSL_IF_BUFFER_READ_DATA, 0, 0, n);
        KEPL_add_response(&afu->responses, KEPL_RESPONSE_DERROR, event->buffer_read_tag);
        KEPL_remove_command(&afu->commands, command->tag);
        return;
    }
    // The data lies at its own place within a 128-byte line, so the low seven address bits give
    // the offset and the length stops at the end of the line. With pa 0x1070 and size 32, the
    // offset is 112 and 16 bytes are written.
    const uint32_t offset = (uint32_t)(command->pa & 127);
    const uint32_t size = command->size > 128 - offset ? 128 - offset : command->size;
    const int result = unit->afu_write(n, command->pa, size, data + offset, command->reservation, command->ea,
                                       command->unlock);
    // Copied first, so that nothing reads the command after its removal.
    const uint32_t tag = command->tag;
    KEPL_add_response(&afu->responses, (uint32_t)result, tag);
    KEPL_remove_command(&afu->commands, tag);
}

} // namespace

// Takes the command as far as it can go in one call. Type 1 is a write that needs AFU data, type 2
// writes zeros, and other types are reads. A return that leaves the command queued means the next
// step tries again; otherwise the command is gone and the caller must not touch it.
void KEPL_AFU::get_next_command(KEPL_command *command)
{
    KEPL *u = unit;
    const int32_t n = slice;
    uint64_t &tfc = u->p2[n].PSL_TFC_An;
    if (command->hold_for_unlock) {
        KEPL_TRACE(KEPL_DBG_VERBOSE, "%s hold_for_unlock == TRUE ", "get_next_command");
        if (u->lock_count == 0) command->hold_for_unlock = 0;
    }
    if (command->hold_for_xlate) {
        // Restart is tested first and wins if both bits are set. The retry then translates again
        // within this same call.
        if (tfc & TFC_RESTART) {
            KEPL_TRACE(KEPL_DBG_VERBOSE, "KEPL will retry last address translation (hold_for_xlate = FALSE)");
            command->hold_for_xlate = 0;
            tfc = 0;
            KEPL_TRACE(KEPL_DBG_VERBOSE, "KEPL_PRIV2_PSL_TFC_A%d[%s]: set to 0x%016lX", n, u->name, 0UL);
        } else if (tfc & TFC_CONTINUE) {
            tfc = 0;
            KEPL_TRACE(KEPL_DBG, "AERROR response for AFU command: Tag:%d", (int)command->tag);
            KEPL_add_response(&responses, KEPL_RESPONSE_AERROR, command->tag);
            KEPL_remove_command(&commands, command->tag);
            return;
        } else {
            KEPL_TRACE(KEPL_DBG_VERBOSE, "%s hold_for_xlate == TRUE; return", "get_next_command");
            return;
        }
    }
    uint64_t pa = 0;
    switch (command->type) {
    case 2: {
        if (!kepl_EA2PA(u, n, command->ea, &pa, command->size, 1)) {
            hold_for_translation(this, command, false);
            return;
        }
        command->pa = pa;
        // No data is asked of the AFU for this type; the result of writing the zeros becomes the
        // response code.
        static const uint8_t zeros[128] = {};
        const int result = u->afu_write(n, pa, command->size > 128 ? 128 : command->size, zeros,
                                        command->reservation, command->ea, 0);
        const uint32_t tag = command->tag;
        KEPL_add_response(&responses, (uint32_t)result, tag);
        KEPL_remove_command(&commands, tag);
        return;
    }
    case 1:
        // The request is already out and write_data will finish the command.
        if (command->buffer_read_sent) return;
        if (!kepl_EA2PA(u, n, command->ea, &pa, command->size, 1)) {
            hold_for_translation(this, command, false);
            return;
        }
        command->pa = pa;
        start_lock(this, command, "%s starting write lock timeout count");
        // If the request is not accepted, buffer_read_sent stays 0, so the next step translates
        // and asks again.
        if (psl_buffer_read(event, command->tag, (uint32_t)command->ea, command->size) != PSL_SUCCESS) return;
        KEPL_TRACE(KEPL_DBG, "AFU buffer read request: Addr: 0x%016lX Bytes: %u Tag: %u",
                   (unsigned long)command->ea, (unsigned)command->size, (unsigned)command->tag);
        command->buffer_read_sent = 1;
        return;
    default:
        break;
    }
    if (!kepl_EA2PA(u, n, command->ea, &pa, command->size, 0)) {
        KEPL_TRACE(KEPL_DBG_VERBOSE, "%s cmd type read, kepl_EA2PA() fail", "get_next_command");
        hold_for_translation(this, command, true);
        return;
    }
    start_lock(this, command, "%s starting read lock timeout count");
    // Address of the last byte; a size of zero is kept from wrapping in the subtraction.
    const uint64_t last = pa + (command->size ? command->size - 1 : 0);
    // Bit 0x40 differs between first and last byte when the access crosses a 64-byte boundary. For
    // pa 0x1038 and size 16 the last byte is 0x1047, so 128 bytes are read from 0x1000, although
    // 16 would fit in 64.
    const uint32_t bytes = (command->size > 64 || ((pa ^ last) & 0x40)) ? 128 : 64;
    command->size = bytes;
    command->pa = pa & ~(uint64_t)(bytes - 1);
    // Rounded like the physical address, so that the address given to the AFU matches the start of
    // the data. The command itself is changed, and a retry works with the widened values.
    command->ea &= ~(uint64_t)(bytes - 1);
    if (command->reservation) {
        KEPL_TRACE(KEPL_DBG_RESERVATIONS, "KEPL Read with reservation");
        u->larx(u->iop, command->pa, 8);
    }
    uint8_t data[128] = {};
    for (uint32_t i = 0; i < bytes / 8; i++) {
        uint64_t value = 0;
        if (!read_doubleword(u->iop, command->pa + 8 * i, &value)) {
            // The command ends here with one response 3: no partly filled buffer is offered.
            KEPL_TRACE(KEPL_DBG, "PA_Read_Memory error PA=0x%016lX", (unsigned long)(command->pa + 8 * i));
            u->record_fault(n, "", DSISR_READ_FAULT, command->pa + i);
            u->send_interrupt(n, 0);
            KEPL_TRACE(KEPL_DBG, "AFU read error");
            const uint32_t tag = command->tag;
            KEPL_add_response(&responses, KEPL_RESPONSE_DERROR, tag);
            KEPL_remove_command(&commands, tag);
            return;
        }
        KEPL_TRACE(KEPL_DBG, "Mem Read       : 0x%016lX", (unsigned long)value);
        // The most significant byte goes first: 0x0102030405060708 puts 0x01 in the lowest buffer
        // position and 0x08 in the highest.
        for (int b = 0; b < 8; b++)
            data[8 * i + b] = (uint8_t)(value >> (56 - 8 * b));
    }
    uint16_t parity = 0;
    // If the AFU side does not accept the buffer, the command stays queued without a response and
    // the whole read is repeated in the next step.
    if (psl_buffer_write(event, command->tag, (uint32_t)command->ea, bytes, data, &parity) != PSL_SUCCESS)
        return;
    KEPL_TRACE(KEPL_DBG, "AFU buffer write request: Addr: 0x%016lX Bytes: %u Tag: %u",
               (unsigned long)command->ea, (unsigned)bytes, (unsigned)command->tag);
    const uint32_t tag = command->tag;
    KEPL_add_response(&responses, KEPL_RESPONSE_DONE, tag);
    KEPL_remove_command(&commands, tag);
}

// Runs one step. An early return skips everything after it, including the response, which stays
// queued.
void KEPL_AFU::check_interface()
{
    if (!unit || !event) return;
    KEPL *u = unit;
    // Noted before any work, so a response created in this step waits at least until the next one.
    KEPL_response *noted = responses;
    const bool socket = uses_socket();
    if (socket) {
        // A socket slice stands still before its first job control is sent and after its
        // connection fails, and it does not count the lock down either.
        if (!job_control_sent || socket_failed) return;
        psl_signal_afu_model(event);
    }
    // Zero means no time-out is running. Each slice's step that gets here takes one off the shared
    // count, and on reaching zero the flags of all slices are cleared before the lock is released.
    if (u->lock_count != 0 && --u->lock_count == 0) {
        for (int32_t i = 0; i < KEPL_MAX_SLICES; i++)
            u->lock_flags[i] = 0;
        kepl_store_unlock(unit_thread(u));
        KEPL_TRACE(KEPL_DBG, "Lock Count Exceeded %d. Lock released", (int)u->lock_timeout);
    }
    if (socket && psl_get_afu_events(event) < 0) {
        KEPL_TRACE(KEPL_DBG, "TODO: Handle AFU socket error event");
        // The connection is given up: the slice exchanges nothing more.
        socket_failed = 1;
        sim_error("KEPL: AFU%d socket connection closed or broken", slice);
        return;
    }
    // Intake comes before command progress, so a command that arrives on an empty queue can start
    // in the same step.
    if (event->command_valid) process_event();
    if (event->aux2_change && !follow_aux2(this)) return;
    if (KEPL_command *first = commands) {
        get_next_command(first);
        // get_next_command may have removed the command, so the queue head is compared before
        // first is read again.
        if (event->buffer_rdata_valid && commands == first && !first->hold_for_xlate) write_data(this, first);
    } else if (event->buffer_rdata_valid) {
        if (!(socket && job_control_sent)) sim_error("AFU sent write data without a write command");
        return;
    }
    // A step run inside this one (a socket slice's job-control retry) may have sent it already.
    bool listed = false;
    // Compares pointers only, since the noted entry may already have been freed and must not be
    // read until it is found.
    for (KEPL_response *r = responses; r && !listed; r = r->next)
        listed = r == noted;
    if (!noted || !listed) return;
    // A response that is not accepted stays in the list for a later step.
    if (psl_response(event, noted->tag, noted->code, 1, 0, 0) != PSL_SUCCESS) return;
    KEPL_TRACE(KEPL_DBG, "Sent response for AFU command: Tag:%d", (int)noted->tag);
    for (KEPL_response **link = &responses; *link; link = &(*link)->next) {
        if ((*link)->tag != noted->tag) continue;
        KEPL_response *gone = *link;
        *link = gone->next;
        QUARN_FREE(gone);
        break;
    }
}

// With the low bit of PSL_CONTROL set, the time base goes up by one per request; otherwise it is
// set to zero. This happens even when the slice has no AFU to send it to.
void KEPL::get_Timebase(int32_t n)
{
    KEPL_AFU *afu = this->afu[n];
    if (PSL_CONTROL & 1) {
        const uint64_t old = PSL_TIMEBASE;
        PSL_TIMEBASE++;
        KEPL_TRACE(KEPL_DBG, "PSL_TIMEBASE old: 0x%016lX PSL_TIMEBASE new: 0x%016lX", (unsigned long)old,
                   (unsigned long)PSL_TIMEBASE);
    } else {
        PSL_TIMEBASE = 0;
    }
    if (!afu) return;
    kepl_job_control(afu, n, JOB_TIMEBASE, PSL_TIMEBASE);
    if (afu->uses_socket()) psl_signal_afu_model(afu->event);
}

// Sends PSL_WED_An along with the reset, then clears this slice's PSL_TFC_An and the time base of
// the whole unit, with or without an AFU.
void KEPL::reset_AFU(int32_t n)
{
    KEPL_AFU *afu = this->afu[n];
    if (afu) {
        kepl_job_control(afu, n, JOB_RESET, p2[n].PSL_WED_An);
        if (afu->uses_socket()) psl_signal_afu_model(afu->event);
    }
    KEPL_TRACE(KEPL_DBG, "Reset sent to AFU");
    p2[n].PSL_TFC_An = 0;
    PSL_TIMEBASE = 0;
}
