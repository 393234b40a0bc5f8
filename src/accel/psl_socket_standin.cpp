// Stand-ins of the AFU event protocol over TCP.
#include "accel/psl_interface.h"

// STAND-IN: the TCP protocol to an AFU program is not built: no socket can be set up (status 16,
// "socket set-up failure"), and nothing is sent to a socket AFU.
extern "C" __attribute__((weak)) int psl_init_afu_event(AFU_EVENT *, const char *, int)
{
    return PSL_TRANSMISSION_ERROR;
}

extern "C" __attribute__((weak)) int psl_signal_afu_model(AFU_EVENT *)
{
    return PSL_SUCCESS;
}
