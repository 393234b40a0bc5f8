// The stub AFU model (see stub_afu.h).
#include "accel/stub_afu.h"

#include "accel/kepl.h"
#include "accel/psl_interface.h"

// STAND-IN: the AFU models are not built; this stub only drains job controls and MMIO requests.
StubAFU::StubAFU(KEPL_AFU *slice, AFU_EVENT *event_, const char *text) : BaseAFU(slice, text), event(event_)
{
}

void StubAFU::check_psl_interface()
{
    checks++;
    if (!event) return;
    if (event->job_valid) {
        last_job_code = event->job_code;
        last_job_address = event->job_address;
        job_controls++;
        event->job_valid = 0;
    }
    if (event->mmio_valid && !event->mmio_ack) {
        last_mmio_address = event->mmio_address;
        mmio_requests++;
        psl_afu_mmio_ack(event, 0, genoddParitybitperbits(0, 64));
    }
}
