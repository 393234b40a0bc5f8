// STAND-IN: the model that the programmable AFU's create operation hands out until that model
// exists. It takes every job control and acknowledges every MMIO request with 0, so
// that the service layer's busy loops end, and keeps what it saw.
#pragma once

#include <cstdint>

#include "accel/base_afu.h"

struct AFU_EVENT;

class StubAFU : public BaseAFU
{
  public:
    StubAFU(KEPL_AFU *slice, AFU_EVENT *event, const char *name);
    void check_psl_interface() override;

    AFU_EVENT *event;
    uint32_t job_controls = 0; // job controls taken
    uint32_t last_job_code = 0;
    uint64_t last_job_address = 0;
    uint32_t mmio_requests = 0; // MMIO requests acknowledged
    uint32_t last_mmio_address = 0;
    uint32_t checks = 0; // calls of check_psl_interface
};
