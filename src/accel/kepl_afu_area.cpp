// The AFU descriptor and problem-state areas of the privileged-2 window: a load or store there
// becomes one MMIO request to the slice's AFU, and the access waits, letting the AFU run, until
// the AFU acknowledges.
#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "runtime/message.h"

namespace
{

// Turns an offset into a slice, a process element and a word address, posts a read or write on
// that slice's event, and lets the AFU run until the answer arrives. Both entry points follow one
// path: decode splits the offset, open_access finds the target, the psl call posts the request and
// wait_acknowledge collects the reply. The target is the slice named by the offset, not
// necessarily the object the method was called on. A null target ends the access early: a read
// gives 0 and a write is dropped.
constexpr uint64_t DESCRIPTOR_START = 0x1000000;
constexpr uint64_t PSA_START = 0x2000000;
// Inclusive limit: 475 passes and 476 is refused. A slice's 32 MB holds 512 elements of 64 KB, so
// handles 476 to 511 can be decoded and need this check.
constexpr uint32_t MAX_PEHANDLE = 475;

// Where an access to one of the two areas goes.
struct AreaAccess {
    bool descriptor;
    int32_t slice;
    uint32_t handle; // problem-state area only
    uint64_t within; // offset inside the slice's descriptor area or process element
    uint32_t word;   // word address sent to the AFU
};

// Splits by shifts and masks and rejects nothing; slice_of and open_access do the range checks.
// Example: 0x1400010 is a descriptor access with slice 1, within 0x10 and word 4.
AreaAccess decode(PA_offset offset)
{
    AreaAccess a{};
    a.descriptor = offset < PSA_START;
    if (a.descriptor) {
        // An offset below DESCRIPTOR_START wraps in the unsigned subtraction and comes out as a
        // negative slice, which slice_of answers with null.
        a.slice = (int32_t)((offset - DESCRIPTOR_START) >> 22);
        a.within = offset & 0x3FFFFF;
        a.word = (uint32_t)((offset & 0x3FFFFF) >> 2);
    } else {
        a.slice = (int32_t)((offset - PSA_START) >> 25);
        const uint64_t w = offset - PSA_START - (uint64_t)a.slice * 0x2000000;
        a.handle = (uint32_t)(w >> 16);
        a.within = w - (uint64_t)a.handle * 0x10000;
        // The word address counts from the start of the slice, so the handle stays in it. Offset
        // 0x4030010 gives slice 1, handle 3, within 0x10 and word 0xC004. Masking the raw offset
        // works because PSA_START is a multiple of 32 MB.
        a.word = (uint32_t)((offset & 0x1FFFFFF) >> 2);
    }
    return a;
}

KEPL_AFU *slice_of(KEPL *unit, int32_t n)
{
    return n >= 0 && n < KEPL_MAX_SLICES && n < unit->slices ? unit->afu[n] : nullptr;
}

void trace_offsets(const AreaAccess &a)
{
    if (a.descriptor) {
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_AFUDESC_PBusRegAddr_Offset is: 0x%016lX", (unsigned long)a.within);
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_AFUDESC_PSLRegAddr_Offset  is: 0x%016lX",
                   (unsigned long)(a.within >> 2));
    } else {
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PSA_AFU_PE_PBusRegAddr_Offset is: 0x%016lX", (unsigned long)a.within);
        // Unlike the word address sent to the AFU, this value leaves the handle out: for handle 3
        // and within 0x10 it is 4, not 0xC004.
        KEPL_TRACE(KEPL_DBG_MMIO, "KEPL_PSA_AFU_PE_PSLRegAddr_Offset  is: 0x%016lX",
                   (unsigned long)(a.within >> 2));
    }
}

void trace_address(const AreaAccess &a, PA_offset offset)
{
    KEPL_TRACE(KEPL_DBG_MMIO,
               a.descriptor ? "Power Bus Address(1) is : 0x%016lX" : "Power Bus Address(2) is : 0x%016lX",
               (unsigned long)offset);
    KEPL_TRACE(KEPL_DBG_MMIO, "PSL MMIO Address  is : 0x%x", a.word);
}

// Waits for the acknowledgement of the pending request: 0 or 2 as psl_get_mmio_acknowledge
// answers, or -1 when the AFU side can no longer answer (no model, or a socket that failed).
int wait_acknowledge(KEPL_AFU *afu, uint64_t *data, uint32_t *parity)
{
    bool alive = afu->check_incoming_events() != 0;
    for (;;) {
        const int status = psl_get_mmio_acknowledge(afu->event, data, parity);
        if (status == PSL_SUCCESS || status == PSL_MMIO_PARITY_ERROR) return status;
        // Tested after the poll, so an acknowledgement that came in during the last round of
        // events is still taken even if the model has gone by then.
        if (!alive || afu->socket_failed) return -1;
        alive = afu->check_incoming_events() != 0;
    }
}

void report_lost(KEPL_AFU *afu, int32_t n)
{
    // The request can no longer be answered; it is withdrawn so that the slot is free again.
    afu->event->mmio_valid = 0;
    if (afu->socket_failed)
        sim_error("KEPL: AFU socket closed during MMIO access");
    else
        sim_error("KEPL: AFU%d cannot answer the MMIO access", n);
}

// Traces the access and finds the slice object it goes to (null for an unattached slice, with
// its warning); false for a process-element handle above the limit (fatal error).
bool open_access(KEPL *unit, const AreaAccess &a, PA_offset offset, int length, bool write, KEPL_AFU **target)
{
    const unsigned long off = (unsigned long)offset;
    if (a.descriptor)
        KEPL_TRACE(
            KEPL_DBG_MMIO,
            write ? "Asked to do mmio write to KEPL_AFU_Descriptor AREA  0x%016lX with length %d for slice %d"
                  : "Asked to do mmio read of KEPL_AFU_Descriptor AREA  0x%016lX with length %d for slice %d",
            off, length, a.slice);
    else
        KEPL_TRACE(
            KEPL_DBG_MMIO,
            write ? "Asked to do mmio write to KEPL_AFU_PSA AREA  0x%016lX with length %d for slice %d and "
                    "pehandle %d"
                  : "Asked to do mmio read from KEPL_AFU_PSA AREA  0x%016lX with length %d for slice %d and "
                    "pehandle %d",
            off, length, a.slice, (int)a.handle);
    *target = slice_of(unit, a.slice);
    // Checked ahead of the handle, so a bad handle on an unattached slice gives just the warning.
    // True with a null target tells the caller that the access is over, not failed.
    if (!*target) {
        sim_warning(1, write ? "KEPL: writing uninitialized AFU%d" : "KEPL: reading uninitialized AFU%d",
                    a.slice);
        return true;
    }
    if (!a.descriptor && a.handle > MAX_PEHANDLE) {
        sim_error("KEPL: Invalid pehandle %d!", (int)a.handle);
        *target = nullptr;
        return false;
    }
    trace_address(a, offset);
    return true;
}

} // namespace

bool KEPL_AFU::afu_area_read(PA_offset offset, RegValue *value, int length)
{
    const AreaAccess a = decode(offset);
    KEPL_AFU *target = nullptr;
    if (!open_access(unit, a, offset, length, false, &target)) return false;
    if (!target) {
        *value = 0;
        return true;
    }
    // An 8-byte read asks for a doubleword; other lengths use the word form. The last argument
    // marks descriptor space.
    psl_mmio_read(target->event, length == 8, a.word, a.descriptor ? 1 : 0);
    if (a.descriptor)
        KEPL_TRACE(KEPL_DBG_MMIO, "Requested MMIO read from Descriptor slice %u with offset 0x%x",
                   (unsigned)a.slice, a.word);
    else
        KEPL_TRACE(KEPL_DBG_MMIO,
                   "Requested MMIO read from AFU PSA slice %u and pehandle %u with offset 0x%x",
                   (unsigned)a.slice, a.handle, a.word);
    uint64_t data = 0;
    uint32_t parity = 0;
    const int status = wait_acknowledge(target, &data, &parity);
    // A lost request still counts as a completed access; the reader sees all ones.
    if (status < 0) {
        report_lost(target, a.slice);
        *value = ~0ULL;
        return true;
    }
    if (status == PSL_SUCCESS) {
        KEPL_TRACE(KEPL_DBG_MMIO, a.descriptor ? "Received MMIO acknowledge for AFU Descriptor read"
                                               : "Received MMIO acknowledge for AFU PSA read");
        KEPL_TRACE(KEPL_DBG_MMIO, "Received MMIO read data 0x%016lX with parity 0x%08X", (unsigned long)data,
                   parity);
    } else {
        // The top bit of the slice's PSL_RXCTL_An picks what replaces the bad data: the marker
        // when set, all ones when clear. The received value does not reach the caller.
        if (unit->p1[a.slice].PSL_RXCTL_An & 0x8000000000000000ULL) {
            data = 0xDEADB00FDEADB00FULL;
            sim_warning(
                1, "Parity Error Detected!!! PSL_RXCTL[deadb00f] =1 , force data to 0xDEADB00FDEADB00F and "
                   "report error in PSL_SERR");
        } else {
            data = ~0ULL;
            sim_warning(
                1, "Parity Error Detected!!! PSL_RXCTL[deadb00f] =0 , force data to all 1s and report error "
                   "in PSL_SERR");
        }
        unit->logParityError(target->event, 0, 0, PSL_IF_MMIO_DATA, data, parity, a.slice);
    }
    *value = data;
    trace_offsets(a);
    return true;
}

bool KEPL_AFU::afu_area_write(PA_offset offset, RegValue value, int length)
{
    const AreaAccess a = decode(offset);
    KEPL_AFU *target = nullptr;
    if (!open_access(unit, a, offset, length, true, &target)) return false;
    if (!target) return true;
    // A word write puts the low 32 bits in both halves of the doubleword: 0x12345678 goes out as
    // 0x1234567812345678. Any higher bits of value are masked off or shifted out.
    if (length == 8)
        psl_mmio_write(target->event, 1, a.word, value, a.descriptor ? 1 : 0);
    else
        psl_mmio_write(target->event, 0, a.word, (value & 0xFFFFFFFFULL) | (value << 32),
                       a.descriptor ? 1 : 0);
    if (a.descriptor)
        KEPL_TRACE(KEPL_DBG_MMIO, "Sent MMIO write to AFU Descriptor slice %u with offset 0x%x",
                   (unsigned)a.slice, a.word);
    else
        KEPL_TRACE(KEPL_DBG_MMIO, "Sent MMIO write to AFU PSA area slice %u with offset 0x%x",
                   (unsigned)a.slice, a.word);
    uint64_t data = 0;
    uint32_t parity = 0;
    if (wait_acknowledge(target, &data, &parity) < 0) {
        report_lost(target, a.slice);
        return true;
    }
    KEPL_TRACE(KEPL_DBG_MMIO, a.descriptor ? "Received MMIO acknowledge for AFU Descriptor write"
                                           : "Received MMIO acknowledge for AFU PSA area write(1)");
    trace_offsets(a);
    return true;
}
