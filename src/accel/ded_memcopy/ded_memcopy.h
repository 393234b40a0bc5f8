// The memory-copy AFU: DedMemcopyAFU takes the service layer's job controls, MMIO requests,
// buffers, responses and room changes from the slice's AFU event record and posts its job status;
// its McDevice (mc_device.h) issues the commands that copy guest memory.
#pragma once

#include <cstdint>

#include "accel/base_afu.h"

class KEPL_AFU;
class McDevice;
struct AFU_EVENT;
struct MCM;

class DedMemcopyAFU : public BaseAFU
{
  public:
    // The model of a slice attached as "memcopy" with its job; null when it cannot be made.
    static BaseAFU *create(MCM *chip, KEPL_AFU *slice, AFU_EVENT *event, int32_t slice_number,
                           uint64_t frequency);
    DedMemcopyAFU(KEPL_AFU *slice, const char *name, AFU_EVENT *event);
    ~DedMemcopyAFU() override;
    // Posts a changed job status, then handles the service layer's signals.
    void check_psl_interface() override;
    void handle_psl_events(AFU_EVENT *record);
    // The job body: once per AFU cycle the signals, then one step of the copy.
    static void check_job(void *afu);
    void reset();
    void start();
    void advance();
    int mmio_write();
    int mmio_read();
    void buffer_read();
    void buffer_write();
    void response();
    void room_change();
    // Posts the job status (aux2); false while the slot still holds the last one.
    bool post_aux2();

    uint32_t last_room = 0;
    AFU_EVENT *event = nullptr;
    int32_t credits = 0;
    uint32_t copy_active = 0;
    uint32_t running = 0, done = 0, ack_llcmd = 0;
    uint64_t error = 0;
    uint32_t yield = 0, tb_request = 0, par_enable = 0;
    uint64_t mmio_reg = 0;
    uint64_t mmio_reg1 = 0; // register 1, kept apart from the buffers
    uint8_t buffers[256][128] = {};
    McDevice *device = nullptr;
};
