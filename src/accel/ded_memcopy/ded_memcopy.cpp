// The memory-copy AFU (see ded_memcopy.h).
#include "accel/ded_memcopy/ded_memcopy.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "accel/ded_memcopy/mc_device.h"
#include "accel/kepl.h"
#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "kernel/delay.h"
#include "kernel/hooks/domain_ticks.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "runtime/message.h"

namespace
{

constexpr uint32_t JOB_RESET = 0x80, JOB_START = 0x90;

} // namespace

BaseAFU *DedMemcopyAFU::create(MCM *chip, KEPL_AFU *slice, AFU_EVENT *event, int32_t n, uint64_t hz)
{
    if (n < 0 || n > 3) {
        sim_error("AFU slice # must be [0-3]");
        return nullptr;
    }
    char name[40];
    if (n == 0)
        snprintf(name, sizeof name, "DED_MEMCOPY_AFU");
    else
        snprintf(name, sizeof name, "DED_MEMCOPY_AFU:%d", n);
    DedMemcopyAFU *afu = new (std::nothrow) DedMemcopyAFU(slice, name, event);
    if (!afu) return nullptr;
    afu->device = McDevice::create(afu);
    if (!afu->device) {
        delete afu;
        return nullptr;
    }
    KEPL_TRACE(AFU_DBG, "Attached %s", name);
    // Started last, as check_job() uses the device from its first pass on.
    afu->run_at(chip, hz, check_job);
    return afu;
}

DedMemcopyAFU::DedMemcopyAFU(KEPL_AFU *slice, const char *text, AFU_EVENT *record)
    : BaseAFU(slice, text), event(record)
{
}

// The device goes first, then the job, then the time domain the job runs in. Each may be absent,
// as when create() gives up after a failed device.
DedMemcopyAFU::~DedMemcopyAFU()
{
    delete device;
    if (job) job_free(job);
    if (domain) TD_undeclare_time_domain(domain);
}

bool DedMemcopyAFU::post_aux2()
{
    return psl_afu_aux2_change(event, running, done, ack_llcmd, error, yield, tb_request, par_enable, 1) ==
           PSL_SUCCESS;
}

void DedMemcopyAFU::check_psl_interface()
{
    if (!event) return;
    // Posts when the model and the record differ. If the slot refuses, the difference remains and
    // the next cycle tries again; if it accepts, done falls to 0 here and a record still showing 1
    // leads to a second posting that ends the pulse.
    if (running != event->job_running || done != event->job_done || ack_llcmd != event->job_ack_llcmd ||
        error != event->job_error || yield != event->job_yield || tb_request != event->tb_request ||
        par_enable != event->par_enable) {
        if (done) running = 0;
        // done and error are pulses: cleared once the service layer has them.
        if (post_aux2()) done = 0, error = 0;
    }
    handle_psl_events(event);
}

// Each flag is cleared after its handler has read the record; left set, the same request would be
// handled again next cycle. A job code other than reset or start is dropped the same way.
void DedMemcopyAFU::handle_psl_events(AFU_EVENT *record)
{
    if (record->job_valid) {
        if (record->job_code == JOB_RESET)
            reset();
        else if (record->job_code == JOB_START)
            start();
        record->job_valid = 0;
    }
    if (record->mmio_valid) {
        if (record->mmio_read)
            mmio_read();
        else
            mmio_write();
        record->mmio_valid = 0;
    }
    if (record->buffer_read) {
        buffer_read();
        record->buffer_read = 0;
    }
    // Comes before the response so that data arriving in the same round is in its buffer when the
    // device copies from it.
    if (record->buffer_write) {
        buffer_write();
        record->buffer_write = 0;
    }
    if (record->response_valid) {
        response();
        record->response_valid = 0;
    }
    if (record->aux1_change) {
        room_change();
        record->aux1_change = 0;
    }
}

void DedMemcopyAFU::check_job(void *argument)
{
    // run_at() passes the model as a BaseAFU pointer, so the cast back goes through that type.
    DedMemcopyAFU *afu = static_cast<DedMemcopyAFU *>(static_cast<BaseAFU *>(argument));
    for (;;) {
        current_delay_ticks(afu->domain ? TD_ticks_per_cycle(afu->domain) : 1);
        afu->check_psl_interface();
        afu->advance();
    }
}

void DedMemcopyAFU::reset()
{
    credits = 0;
    copy_active = 0;
    running = 0;
    error = 0;
    done = 1;
    ack_llcmd = yield = tb_request = par_enable = 0;
    post_aux2();
    device->reset();
}

// last_room and credits begin equal, so room_change() has a base to subtract from. The device just
// keeps the address; copying waits for a write to MMIO register 0.
void DedMemcopyAFU::start()
{
    last_room = 64;
    credits = 64;
    running = 1;
    done = 0;
    error = 0;
    post_aux2();
    device->start(event->job_address);
}

void DedMemcopyAFU::advance()
{
    // done is seen for one posting: once the record carries it, it is taken back.
    if (done && event->job_done) {
        done = 0;
        post_aux2();
    }
    device->advance();
}

// The address counts 32-bit words: 0 and 1 are the upper and lower half of register 0, 2 and 3
// those of register 1. On a zero register, 0x11223344 to word 0 gives 0x1122334400000000. An
// address above 3 is acknowledged too, without a change.
int DedMemcopyAFU::mmio_write()
{
    const uint32_t a = event->mmio_address;
    if (a > 3) {
        sim_warning(1, "%s: invalid register", "mmio_write");
        psl_afu_mmio_ack(event, 0, 0);
        return 1;
    }
    uint64_t &reg = a / 2 == 0 ? mmio_reg : mmio_reg1;
    const uint64_t data = event->mmio_wdata;
    if (event->mmio_double)
        reg = data;
    else if (a % 2 == 0)
        reg = (reg & 0xFFFFFFFFULL) | (data << 32);
    else
        reg = (reg & ~0xFFFFFFFFULL) | (data & 0xFFFFFFFFULL);
    // Told after the merge, because the device takes the copy size from mmio_reg.
    device->mmio_write(a / 2);
    psl_afu_mmio_ack(event, 0, 0);
    return 1;
}

int DedMemcopyAFU::mmio_read()
{
    const uint32_t a = event->mmio_address;
    if (a > 3) {
        sim_warning(1, "%s: invalid register", "mmio_read");
        psl_afu_mmio_ack(event, 0, 0);
        return 1;
    }
    uint64_t value = a / 2 == 0 ? mmio_reg : mmio_reg1;
    if (!event->mmio_double) {
        // A 32-bit read returns its half twice: word 1 of 0x1122334455667788 reads as
        // 0x5566778855667788.
        const uint64_t half = a % 2 == 0 ? value >> 32 : value & 0xFFFFFFFFULL;
        value = half << 32 | half;
    }
    psl_afu_mmio_ack(event, value, 0);
    return 1;
}

void DedMemcopyAFU::buffer_read()
{
    static const uint8_t no_parity[2] = {0, 0};
    psl_afu_read_buffer_data(event, 128, buffers[event->buffer_read_tag & 0xFF], no_parity);
}

void DedMemcopyAFU::buffer_write()
{
    memcpy(buffers[event->buffer_write_tag & 0xFF], event->buffer_wdata, 128);
}

void DedMemcopyAFU::response()
{
    credits += (int32_t)event->response_credits;
    device->response(event->response_tag, event->response_code);
}

void DedMemcopyAFU::room_change()
{
    // Applies just the difference, which keeps account of commands in flight: room going from 64
    // to 32 turns 60 credits into 28.
    credits += (int32_t)event->room - (int32_t)last_room;
    last_room = event->room;
}
