// Stand-ins of the unit's command service, translation and AFU-area forwarding.
#include "accel/kepl.h"

// STAND-IN: the command service of the slices is not built: AFU commands are not taken, the
// event-check step does nothing (so STARTING and RESETTING are never completed by the AFU), no
// time base or reset is sent from it, reservations, interrupts and parity-error logging do nothing.
__attribute__((weak)) int KEPL_AFU::process_event()
{
    return 0;
}

__attribute__((weak)) int KEPL_SocketMemCpyDedAFU::process_event()
{
    return 0;
}

__attribute__((weak)) void KEPL_AFU::check_interface() {}

__attribute__((weak)) void KEPL::larx(IOPDesc *, uint64_t, int32_t) {}

__attribute__((weak)) void KEPL::send_interrupt(int32_t, int32_t) {}

__attribute__((weak)) void KEPL::logParityError(AFU_EVENT *, int, int, int, uint64_t, uint64_t, int32_t) {}

__attribute__((weak)) void KEPL::get_Timebase(int32_t) {}

__attribute__((weak)) void KEPL::reset_AFU(int32_t) {}

// STAND-IN: accelerator address translation is not built: nothing translates.
extern "C" __attribute__((weak)) int kepl_EA2PA(KEPL_s *, int32_t, uint64_t, uint64_t *)
{
    return 0;
}

// STAND-IN: the AFU descriptor and problem-state areas are not forwarded to the AFU: reads give 0,
// writes are ignored, and the access succeeds.
__attribute__((weak)) bool KEPL_AFU::afu_area_read(PA_offset, RegValue *value, int)
{
    *value = 0;
    return true;
}

__attribute__((weak)) bool KEPL_AFU::afu_area_write(PA_offset, RegValue, int)
{
    return true;
}
